// The game connection against msg_peer.py's game protocol: the 64-byte hello, the client report
// once per process, the base messages, the polite close and the server's own error code.
#include "Support/GcTestKit.h"

#include "Base/Os/SysInfo.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameTest.h"
#include "Support/FreedSecret.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

using namespace gctest;

namespace {

class GcGame : public GcTestBase {
protected:
    void SetUp() override {
        GcTestBase::SetUp();
        CGameConnect::Results().clear();
    }
    // Starts the peer with the scenario and the game-connect request to it.
    void Connect(CPeer& peer, const std::string& scenario, GcGameHello* sentHello = nullptr) {
        ASSERT_TRUE(StartPeer(peer, scenario));
        GcGameHello hello = {GC_GAME_HELLO_MAGIC, GC_BUILD_NUMBER, GC_PROGRAM_ID, 11, 12, 14, {}, {}, 15, 16};
        for (u32 n = 0; n < 16; ++n) {
            hello.sessionKey[n] = (u8)(0x30 + n);
            hello.characterId[n] = (u8)(0x50 + n);
        }
        if (sentHello)
            *sentHello = hello;
        RequestGameConnect(hello);
    }
};

std::string Widened(const char* text, size_t bytes) {
    std::string out;
    for (size_t n = 0; n < bytes && text[n]; ++n)
        out += text[n];
    return out;
}

// The hello at its offsets, the report with the system information, 12 answered by 9, pings,
// the goodbye once and the drop 4 s later; a second connection sends no second report.
TEST_F(GcGame, ConnectionReportsOnceAnswersAndClosesPolitely) {
    CPeer peer;
    GcGameHello hello;
    Connect(peer,
            R"({"protocol": "game", "hello": 64, "send": [{"id": 12, "values": []}, {"id": 13, "values": [6000]},)"
            R"( {"id": 13, "values": [30]}], "decode": true})",
            &hello);
    EXPECT_EQ(PeerLine(peer, "hello "), BytesHex(&hello, sizeof(hello)));
    const std::string hex = BytesHex(&hello, sizeof(hello));
    EXPECT_EQ(hex.substr(0, 8), "00050c00");
    EXPECT_EQ(hex.substr(24, 8), "0b000000");   // +12 argument 1
    EXPECT_EQ(hex.substr(112, 8), "0f000000");  // +56 argument 5
    ASSERT_TRUE(PumpUntil([] { return CGameConnect::Results().size() == 1; }));
    EXPECT_EQ(CGameConnect::Results()[0], 0u);
    EXPECT_NE(GcGameCmdGetConn(), nullptr);
    EXPECT_EQ(AgGetContext()->connection, GcGameCmdGetConn());  // the agent layer sends on it

    OsSysInfo info;
    OsGetSysInfo(&info);
    const std::string report = PeerLine(peer, "recv ");
    const std::string expected = std::string("\", ") + std::to_string(info.osMajor) + ", " +
                                 std::to_string(info.osMinor) + ", " + std::to_string(info.osBuild) + ", \"" +
                                 BytesHex(info.cpuVendor, 12) + "\", " +
                                 std::to_string(info.cpuSignature & 0xFFF) + ", " +
                                 std::to_string(info.processors) + ", " + std::to_string(info.memoryMb) + ", 0, " +
                                 std::to_string(info.videoDeviceId) + ", " + std::to_string(info.videoVendorId) +
                                 ", " + std::to_string(info.videoMemoryMb) + ", \"" +
                                 Widened(info.videoDescription, 64) + "\", \"" + Widened(info.videoDriver, 20) + "\"]}";
    ASSERT_EQ(report.rfind("{\"id\": 10, \"values\": [\"", 0), 0u) << report;
    EXPECT_EQ(report.substr(23 + 32), expected);
    const std::string reportId = report.substr(23, 32);
    EXPECT_EQ(PeerLine(peer, "recv "), "{\"id\": 11, \"values\": [\"" + reportId + "\", 0, 0, " +
                                           std::to_string(info.memoryMb) + ", " + std::to_string(info.processors) +
                                           ", \"Windows\", \"Vy/38097.0 (Win32)\"]}");
    EXPECT_EQ(PeerLine(peer, "recv "), "{\"id\": 9, \"values\": [40, 0]}");
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_PING) == 2; }));
    EXPECT_EQ(GcGameCmdGetPing(0), 30u);
    EXPECT_EQ(GcGameCmdGetPing(1), 0u);

    GcGameCmdClose(0);
    Advance(3000);
    GcGameCmdClose(0);  // no second goodbye, no second timer
    Advance(900);
    EXPECT_NE(GcGameCmdGetConn(), nullptr);  // still open within the 4 s
    Advance(200);
    EXPECT_EQ(PeerLine(peer, "closed"), "");
    u32 goodbyes = 0;
    for (const std::string& line : peer.Seen())
        goodbyes += line == "recv {\"id\": 8, \"values\": []}";
    EXPECT_EQ(goodbyes, 1u);
    ASSERT_TRUE(PumpUntil([] { return GcGameCmdGetConn() == nullptr; }));
    EXPECT_EQ(GcGameCmdGetError(), GC_GAME_ERROR_CLOSED);
    EXPECT_EQ(AgGetContext()->connection, nullptr);

    // Again in the same process: the frame-time answer comes first, no report; input now comes
    // from a gamepad.
    FrameGamepadEnable();
    FrameSetGamepadActive(1, 0);
    CPeer second;
    Connect(second, R"({"protocol": "game", "hello": 64, "send": [{"id": 12, "values": []}], "decode": true})");
    EXPECT_EQ(PeerLine(second, "recv "), "{\"id\": 9, \"values\": [40, 1]}");
    FrameGamepadResetForTest();
}

// The server's message 11 drops the connection and its code stays the error word; a loss after
// the key exchange posts event 31 with it, a refused key exchange posts none.
TEST_F(GcGame, ServerCodeSurvivesTheDropAndLossIsReportedOnlyAfterTheKeyExchange) {
    const struct {
        const char* scenario;
        u32         error;
        u32         lostEvents;
        u32         result;
    } rows[] = {
        {R"({"protocol": "game", "hello": 64, "send": [{"id": 11, "values": [9]}], "decode": true})", 9, 1, 0},
        {R"({"protocol": "game", "hello": 64, "refuse": 3})", GC_GAME_ERROR_LOST, 0, 3},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.scenario);
        Journal().clear();
        CGameConnect::Results().clear();
        CPeer peer;
        Connect(peer, row.scenario);
        ASSERT_TRUE(PumpUntil([] { return CGameConnect::Results().size() == 1; }));
        EXPECT_EQ(CGameConnect::Results()[0], row.result);
        ASSERT_TRUE(PumpUntil([] { return GcGameCmdGetConn() == nullptr && GcGameCmdGetError() != 0; }));
        Pump(100);
        EXPECT_EQ(GcGameCmdGetError(), row.error);
        EXPECT_EQ(Count(GC_EVENT_GAME_LOST), row.lostEvents);
        if (row.lostEvents) {
            u32 code;
            memcpy(&code, Last(GC_EVENT_GAME_LOST)->data.data(), 4);
            EXPECT_EQ(code, row.error);
        }
    }
}

// A game connection that the client closes before its connected event is handled (the request
// cancelled in the same turn) is refused when the event comes; the next game-connect request then
// connects instead of waiting for good behind the refused connection's request.
TEST_F(GcGame, ConnectionClosedBeforeItsEventDoesNotHoldTheNextRequest) {
    CPeer peer;
    ASSERT_TRUE(StartPeer(peer, R"({"protocol": "game", "hello": 64})"));
    // A plain listener on 127.0.0.2 with the peer's port takes the first connection.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at = {};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(0x7F000002);
    at.sin_port = htons(peer.Port());
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof(at)), 0);
    ASSERT_EQ(listen(listener, 4), 0);

    const GcGameHello hello = {GC_GAME_HELLO_MAGIC, GC_BUILD_NUMBER, GC_PROGRAM_ID, 1, 2, 3, {}, {}, 4, 5};
    CGameConnect::Results().clear();
    GcTransCreate<CGameConnect>(Loopback(2, 1), hello);
    GcTransCancel(GC_TRANS_CANCEL_GAME_CLOSE);
    ASSERT_TRUE(PumpUntil([] { return CGameConnect::Results().size() == 1; }));
    EXPECT_EQ(CGameConnect::Results()[0], NET_ERROR_CANCELLED);

    GcTransCreate<CGameConnect>(Loopback(1, 1), hello);
    EXPECT_TRUE(PumpUntil([] { return CGameConnect::Results().size() == 2; }));
    if (CGameConnect::Results().size() == 2) {
        EXPECT_EQ(CGameConnect::Results()[1], 0u);
    }
    EXPECT_NE(GcGameCmdGetConn(), nullptr);
    close(listener);
}

// The game hello carries the session key to the game server: once the connection is gone, no
// copy of the hello that the connection manager or the socket layer kept for the connect goes
// back to the allocator still holding the key.
TEST_F(GcGame, ConnectFreesNoCopyOfTheSessionKey) {
    if (!vytest::FreedSecret::Available())
        GTEST_SKIP() << "needs AddressSanitizer's free hook";
    CPeer peer;
    ASSERT_TRUE(StartPeer(peer, R"({"protocol": "game", "hello": 64, "send": [{"id": 11, "values": [9]}]})"));
    static const u8 s_key[16] = {0xA7, 0x1C, 0x5E, 0x93, 0x42, 0xD8, 0x0F, 0x6B,
                                 0xE1, 0x37, 0x9A, 0xC4, 0x28, 0x7D, 0xB5, 0x60};
    memcpy(GcState().sessionKey, s_key, sizeof(s_key));
    std::vector<std::string> needles = {std::string((const char*)s_key, sizeof(s_key))};
    vytest::FreedSecret freed(std::move(needles));  // armed after the list's own copy is gone
    const NetAddress server = Loopback(1, 1);  // the manager's port replaces 1
    NetGameClientGameConnect(1, 2, &server, 4, 5, 6);
    EXPECT_EQ(PeerLine(peer, "hello ").substr(48, 32), BytesHex(s_key, sizeof(s_key)));
    // The server's message 11 drops the connection: the records go with its destruction.
    ASSERT_TRUE(PumpUntil([] { return Count(GC_EVENT_GAME_CONNECT) == 1 && !GcGameCmdGetConn(); }));
    EXPECT_EQ(GcGameCmdGetError(), 9u);
    Pump(100);
    freed.Disarm();
    EXPECT_EQ(freed.Count(0), 0u) << "blocks freed holding the session key";
}

}  // namespace
