// The file-server protocol of one connected server, without a socket: server bytes go in as
// socket chunks (the unconsumed rest kept as the socket layer keeps it), the client's packets
// come out, and a clock of the test's own drives response times, keep-alives and time-outs.
// The packets are built here from the byte layouts.
#include "Support/FcTestKit.h"

#include "Net/FileCli/FcSrv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace fctest;

namespace {

class FcSrvPacket : public ::testing::Test {
protected:
    void SetUp() override {
        m_rec.Install();
        FcSrvTestSetClock(&TestClock::Now);
        TestClock::Set(100000);
        FcSrvTestAttach();
        Open(Feed(ServerInfo(0xF1, 77, 0x1001, 0x2002, 0)));
        ASSERT_EQ(FcSrvGetState(), FCSRV_STATE_CONNECTED);
        Sent();  // the chunk size is the default: nothing was sent
    }
    void TearDown() override {
        FcSrvStop();
        FcSrvSetHandlers(nullptr);
        FcSrvTestSetClock(nullptr);
    }

    // Feeds bytes as the socket layer would hand them: at most 1,460 unconsumed bytes at a time.
    u32 Feed(const std::vector<u8>& bytes, u32 piece = 1460) {
        u32 open = 1;
        for (size_t at = 0; at < bytes.size() && open;) {
            const size_t room = 1460 - m_pending.size();
            size_t n = bytes.size() - at;
            n = n < piece ? n : piece;
            n = n < room ? n : room;
            m_pending.insert(m_pending.end(), bytes.begin() + (long)at, bytes.begin() + (long)(at + n));
            at += n;
            u32 consumed = 0;
            open = FcSrvTestFeed(m_pending.data(), (u32)m_pending.size(), &consumed);
            EXPECT_LE(consumed, m_pending.size());
            m_pending.erase(m_pending.begin(), m_pending.begin() + consumed);
        }
        return open;
    }
    void Open(u32 open) { ASSERT_EQ(open, 1u); }
    std::vector<u8> Sent() {
        std::vector<u8> out(65536);
        out.resize(FcSrvTestTakeSent(out.data(), (u32)out.size()));
        return out;
    }

    Recorder        m_rec;
    std::vector<u8> m_pending;
};

}  // namespace

TEST_F(FcSrvPacket, ServerInfoHandsItsValuesOverAndALaterProgramIdWins) {
    ASSERT_EQ(m_rec.servers.size(), 1u);
    EXPECT_EQ(m_rec.servers[0], (ServerNotice{0x2002, 0x1001, 77}));
    // A second info on the same connection: the u32 at 28 replaces the program file id.
    Open(Feed(ServerInfo(0xF1, 78, 0x1003, 0x2004, 0x3005)));
    FcSrvServerInfo info[4];
    ASSERT_EQ(FcSrvTestInfo(info, 4), 1u);
    EXPECT_TRUE(info[0].current);
    EXPECT_EQ(info[0].ping, 0u);
}

TEST_F(FcSrvPacket, BadPacketsCloseTheConnectionAndLoseTheServer) {
    struct Row {
        const char*     what;
        std::vector<u8> bytes;
    };
    const std::vector<u8> header = FileHeader(0xF1, 0x500, 100, 10, 1);
    auto cat = [](std::vector<u8> a, const std::vector<u8>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Row rows[] = {
        {"sequence two ahead", Packet(0xF3, FC_PKT_IGNORED9, {})},
        {"sequence behind", Packet(0xF0, FC_PKT_IGNORED9, {})},
        {"length 3", {0xF1, FC_PKT_IGNORED9, 3, 0}},
        {"length 32773", {0xF1, FC_PKT_FILE_DATA, 0x05, 0x80}},
        {"unknown type 4", Packet(0xF1, 4, {0, 0, 0, 0})},
        {"type beyond the table", Packet(0xF1, 200, {0, 0, 0, 0})},
        {"short ignored packet", Packet(0xF1, FC_PKT_IGNORED1, {1, 2, 3})},
        {"short server info", Packet(0xF1, FC_PKT_SERVER_INFO, std::vector<u8>(27))},
        {"short file header", Packet(0xF1, FC_PKT_FILE_HEADER, std::vector<u8>(15))},
        {"empty data", Packet(0xF1, FC_PKT_FILE_DATA, {})},
        {"short cancel reply", Packet(0xF1, FC_PKT_CANCEL, {})},
        {"data without a header", Packet(0xF1, FC_PKT_FILE_DATA, {1})},
        {"second header", cat(header, header)},
        {"data past the size", cat(header, Packet(0xF1, FC_PKT_FILE_DATA, std::vector<u8>(11)))},
        {"output size 0", FileHeader(0xF1, 0x500, 0, 10, 1)},
        {"compressed size 0", FileHeader(0xF1, 0x500, 10, 0, 1)},
        {"output size over 63 MiB", FileHeader(0xF1, 0x500, FC_FILE_MAX_BYTES + 1, 10, 1)},
        {"compressed size over 63 MiB", FileHeader(0xF1, 0x500, 10, FC_FILE_MAX_BYTES + 1, 1)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        m_rec.Clear();
        EXPECT_EQ(Feed(row.bytes), 0u);
        EXPECT_EQ(FcSrvGetState(), FCSRV_STATE_CONNECTING);
        ASSERT_EQ(m_rec.servers.size(), 1u);
        EXPECT_EQ(m_rec.servers[0], (ServerNotice{0, 0, 0}));
        EXPECT_TRUE(m_rec.files.empty());
        FcSrvServerInfo info[2];
        ASSERT_EQ(FcSrvTestInfo(info, 2), 1u);
        EXPECT_EQ(info[0].flags & FCSRV_FLAG_READY, 0u);
        EXPECT_FALSE(info[0].connected);
        // The next row gets a fresh connection.
        FcSrvStop();
        FcSrvTestAttach();
        m_pending.clear();
        Open(Feed(ServerInfo(0xF1, 77, 0x1001, 0x2002, 0)));
    }
}

// The program file and the dependency table are what the client asks a server for first: a
// server that names either as no file it could send (0, or a kept id with bit 31 set) serves
// nothing, and its info is refused before it can become the current server.
TEST_F(FcSrvPacket, AServerInfoWithoutAProgramFileOrTableIsRefused) {
    struct Row {
        const char* what;
        u32         depTable, program, program2;
    };
    const Row rows[] = {
        {"program file 0", 0x1001, 0, 0},
        {"dependency table 0", 0, 0x2002, 0},
        {"program file a kept id", 0x1001, 0x80002002, 0},
        {"later program file a kept id", 0x1001, 0x2002, 0x80002002},
        {"dependency table a kept id", 0x80001001, 0x2002, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        FcSrvStop();
        FcSrvTestAttach();
        m_pending.clear();
        m_rec.Clear();
        EXPECT_EQ(Feed(ServerInfo(0xF1, 77, row.depTable, row.program, row.program2)), 0u);
        EXPECT_NE(FcSrvGetState(), FCSRV_STATE_CONNECTED);
        EXPECT_TRUE(m_rec.servers.empty());
    }
}

TEST_F(FcSrvPacket, TheSameSequenceByteAgainAndTheNextOneAreAccepted) {
    Open(Feed(Packet(0xF1, FC_PKT_IGNORED9, {})));
    Open(Feed(Packet(0xF2, FC_PKT_IGNORED1, {0, 0, 0, 0})));
    Open(Feed(Packet(0xF2, FC_PKT_IGNORED9, {})));
    // wraps from 0xFF to 0x00
    for (u32 seq = 0xF3; seq <= 0x101; ++seq)
        Open(Feed(Packet((u8)seq, FC_PKT_IGNORED9, {})));
    EXPECT_EQ(FcSrvGetState(), FCSRV_STATE_CONNECTED);
}

TEST_F(FcSrvPacket, ALongPacketInManyChunksIsDispatchedOnce) {
    const std::vector<u8> payload = Payload(32768, 5);
    for (u32 piece : {1u, 7u, 100u, 1460u}) {
        SCOPED_TRACE(piece);
        m_rec.Clear();
        const u32 id = 0x600 + piece;
        Open(Feed(FileHeader(0xF1, id, 40000, 32768, 0xABCD)));
        std::vector<u8> pkt = Packet(0xF1, FC_PKT_FILE_DATA, payload);
        ASSERT_EQ(pkt.size(), FC_PACKET_MAX);
        Open(Feed(pkt, piece));
        ASSERT_EQ(m_rec.files.size(), 1u);
        EXPECT_EQ(m_rec.files[0].fileId, id);
        EXPECT_EQ(m_rec.files[0].outputBytes, 40000u);
        EXPECT_EQ(m_rec.files[0].checkValue, 0xABCDu);
        EXPECT_EQ(m_rec.files[0].data, payload);
    }
    FcSrvProgress progress;
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.totalBytes, 4u * 32768);
    EXPECT_EQ(progress.fileExpected, 0u);
}

TEST_F(FcSrvPacket, FilesArriveInDataPacketsAndAreAcknowledged) {
    // Long time-out: a finished file is acknowledged at once, without a sequence step.
    const std::vector<u8> payload = Payload(3000, 9);
    Open(Feed(FileHeader(0xF1, 0x700, 5000, 3000, 7)));
    Open(Feed(Packet(0xF1, FC_PKT_FILE_DATA, std::vector<u8>(payload.begin(), payload.begin() + 1000))));
    FcSrvProgress progress;
    FcSrvGetProgress(&progress);
    EXPECT_EQ(progress.fileBytes, 1000u);
    EXPECT_EQ(progress.fileExpected, 3000u);
    EXPECT_TRUE(Sent().empty());
    Open(Feed(Packet(0xF1, FC_PKT_FILE_DATA, std::vector<u8>(payload.begin() + 1000, payload.end()))));
    ASSERT_EQ(m_rec.files.size(), 1u);
    EXPECT_EQ(m_rec.files[0].data, payload);
    EXPECT_EQ(Sent(), Ack(0xF1, 3000));

    // Short time-out (requests outstanding): acknowledged only once a chunk (16,384) is in, after
    // a sequence step.
    FcSrvSetShortTimeout(1);
    Open(Feed(FileHeader(0xF1, 0x701, 20000, 20000, 7)));
    for (u32 i = 0; i < 16; ++i)
        Open(Feed(Packet(0xF1, FC_PKT_FILE_DATA, std::vector<u8>(1000, (u8)i))));
    EXPECT_TRUE(Sent().empty());
    Open(Feed(Packet(0xF1, FC_PKT_FILE_DATA, std::vector<u8>(1000, 1))));
    EXPECT_EQ(Sent(), Ack(0xF2, 17000));
    // The step waits for the server to catch up: no second step before it echoes 0xF2.
    Open(Feed(Packet(0xF1, FC_PKT_FILE_DATA, std::vector<u8>(3000, 2))));
    ASSERT_EQ(m_rec.files.size(), 2u);
    EXPECT_TRUE(Sent().empty());  // 3,000 unacknowledged ride along with the next request
    const FcSrvRequestEntry entries[2] = {{0x800, 0}, {0x801, 0x401}};
    FcSrvRequest(2, entries);
    std::vector<u8> expect = Ack(0xF2, 3000);
    const std::vector<u8> request = Request(0xF2, {{0x800, 0}, {0x801, 0x401}});
    expect.insert(expect.end(), request.begin(), request.end());
    EXPECT_EQ(Sent(), expect);
}

TEST_F(FcSrvPacket, RequestsStepTheSequenceAndCarryUpToSixteenFiles) {
    std::vector<FcSrvRequestEntry> entries;
    std::vector<std::pair<u32, u32>> pairs;
    for (u32 i = 0; i < FC_REQUEST_MAX; ++i) {
        entries.push_back({0x1000 + i, i});
        pairs.push_back({0x1000 + i, i});
    }
    FcSrvRequest(FC_REQUEST_MAX, entries.data());
    EXPECT_EQ(Sent(), Request(0xF2, pairs));
    FcSrvRequest(1, entries.data());  // the server has not answered 0xF2: no second step
    EXPECT_EQ(Sent(), Request(0xF2, {pairs[0]}));
    Open(Feed(Packet(0xF2, FC_PKT_IGNORED9, {})));
    FcSrvRequest(1, entries.data());
    EXPECT_EQ(Sent(), Request(0xF3, {pairs[0]}));
    FcSrvCancel();
    EXPECT_EQ(Sent(), Packet(0xF3, FC_PKT_CANCEL, {}));
}

TEST_F(FcSrvPacket, FastAndSlowResponsesMoveTheChunkSize) {
    // Each round: a request steps the sequence at the test clock, the answer comes rt later.
    u8 seq = 0xF1;
    auto round = [&](u32 rt) {
        const FcSrvRequestEntry entry = {0x900, 0};
        FcSrvRequest(1, &entry);
        Sent();
        TestClock::Advance(rt);
        ++seq;
        Open(Feed(Packet(seq, FC_PKT_IGNORED9, {})));
    };
    auto chunk = [] {
        FcSrvServerInfo info[2];
        FcSrvTestInfo(info, 2);
        return info[0].chunkMode[0];
    };
    struct Row {
        std::vector<u32> rts;
        u32              chunk;
    };
    const Row rows[] = {
        {{100, 100, 100}, 16384},
        {{100, 100, 100, 100}, 32768},
        {{100, 100, 100, 100, 100, 100, 100, 100}, 32768},  // at most 32,768
        {{100, 100, 100, 25000, 100, 100, 100}, 16384},      // a slow one starts again
        {{100, 100, 15000, 100, 100, 100}, 16384},           // between e and 2e: starts again
        {{20000, 20000, 20000, 20000}, 8192},
        {{20000, 20000, 20000, 100, 20000, 20000, 20000}, 16384},
    };
    for (const Row& row : rows) {
        // A fresh connection for each row.
        FcSrvStop();
        FcSrvTestAttach();
        m_pending.clear();
        seq = 0xF1;
        Open(Feed(ServerInfo(0xF1, 1, 2, 3, 0)));
        Sent();
        for (u32 rt : row.rts)
            round(rt);
        EXPECT_EQ(chunk(), row.chunk) << ::testing::PrintToString(row.rts);
    }
    // The change went out as a chunk-size packet.
    FcSrvStop();
    FcSrvTestAttach();
    m_pending.clear();
    seq = 0xF1;
    Open(Feed(ServerInfo(0xF1, 1, 2, 3, 0)));
    for (int i = 0; i < 3; ++i)
        round(10);
    const FcSrvRequestEntry entry = {0x900, 0};
    FcSrvRequest(1, &entry);
    Sent();
    Open(Feed(Packet(++seq, FC_PKT_IGNORED9, {})));
    EXPECT_EQ(Sent(), ChunkSize(seq, 32768));
    // Mode 1 starts at 512 and is sent when the mode changes.
    FcSrvSetMode(1);
    EXPECT_EQ(Sent(), ChunkSize(seq, 512));
    FcSrvSetMode(0);
    EXPECT_EQ(Sent(), ChunkSize(seq, 32768));
}

TEST_F(FcSrvPacket, KeepAlivesAndTimeOutsRunOnTheModulesClock) {
    struct Row {
        u32  shortTimeout;
        u32  silence;
        bool closed;
    };
    const Row rows[] = {
        {0, 359999, false}, {0, 360000, true}, {1, 29999, false}, {1, 30000, true},
    };
    for (const Row& row : rows) {
        FcSrvStop();
        FcSrvTestAttach();
        m_pending.clear();
        Open(Feed(ServerInfo(0xF1, 1, 2, 3, 0)));
        FcSrvSetShortTimeout(row.shortTimeout);
        m_rec.Clear();
        Sent();
        TestClock::Advance(row.silence);
        FcSrvTestTick();
        EXPECT_EQ(FcSrvGetState(), row.closed ? FCSRV_STATE_CONNECTING : FCSRV_STATE_CONNECTED)
            << row.shortTimeout << " " << row.silence;
        EXPECT_EQ(m_rec.servers.size(), row.closed ? 1u : 0u);
    }
    FcSrvSetShortTimeout(0);
    FcSrvStop();
    FcSrvTestAttach();
    m_pending.clear();
    Open(Feed(ServerInfo(0xF1, 1, 2, 3, 0)));
    Sent();
    TestClock::Advance(FC_KEEP_ALIVE_MS - 1);
    FcSrvTestTick();
    EXPECT_TRUE(Sent().empty());
    TestClock::Advance(1);
    FcSrvTestTick();
    EXPECT_EQ(Sent(), Packet(0xF1, FC_PKT_KEEP_ALIVE, {}));
    TestClock::Advance(1000);
    FcSrvTestTick();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(FcSrvPacket, CancelRepliesAndRefusedFilesReachTheApi) {
    Open(Feed(Packet(0xF1, FC_PKT_CANCEL, {0x34, 0x12, 0, 0})));
    EXPECT_EQ(m_rec.cancelReplies, std::vector<u32>{0x1234});
    m_rec.refuse = true;
    m_rec.Clear();
    EXPECT_EQ(Feed(FileHeader(0xF1, 0x55, 4, 4, 0)), 1u);
    Feed(Packet(0xF1, FC_PKT_FILE_DATA, {1, 2, 3, 4}));
    ASSERT_EQ(m_rec.files.size(), 1u);
    EXPECT_EQ(FcSrvGetState(), FCSRV_STATE_CONNECTING);
    ASSERT_EQ(m_rec.servers.size(), 1u);
    EXPECT_EQ(m_rec.servers[0], (ServerNotice{0, 0, 0}));
}

namespace {

// The API's handler runs with the side's lock released, so the connection a file came on can end
// and the server connect again before the handler answers (another thread's work, done here from
// the handler itself).
class FcSrvPacketConcurrency : public FcSrvPacket {
protected:
    static u32 RefuseAfterReconnect(u32, u32, u32, u32, u8* data) {
        FREE(data);
        FcSrvDisconnect();
        s_reconnected = FcSrvTestReconnect();
        u32 consumed = 0;
        const std::vector<u8> info = ServerInfo(0xF1, 78, 0x1001, 0x2002, 0);
        s_reconnected &= FcSrvTestFeed(info.data(), (u32)info.size(), &consumed);
        return 0;
    }
    static inline u32 s_reconnected;
};

}  // namespace

TEST_F(FcSrvPacketConcurrency, ARefusalClosesOnlyTheConnectionTheFileCameOn) {
    const FcSrvHandlers handlers = {&Recorder::OnServer, &RefuseAfterReconnect, &Recorder::OnCancelReply};
    FcSrvSetHandlers(&handlers);
    s_reconnected = 0;
    Open(Feed(FileHeader(0xF1, 0x55, 4, 4, 0)));
    Feed(Packet(0xF1, FC_PKT_FILE_DATA, {1, 2, 3, 4}));
    ASSERT_EQ(s_reconnected, 1u);
    EXPECT_EQ(FcSrvGetState(), FCSRV_STATE_CONNECTED);
    FcSrvServerInfo info[2];
    ASSERT_EQ(FcSrvTestInfo(info, 2), 1u);
    EXPECT_EQ(info[0].connected, 1u);
    EXPECT_EQ(info[0].current, 1u);
}
