// The mission client on a real game connection: a game-request result starts the network client's
// connection to msg_peer.py on loopback (the mission client's own calls, no recording seam), the
// peer sends the instance info, and the ready message that the connection result triggers
// reaches the peer, decoded there from the mission client's send layouts.
#include "Support/GcTestKit.h"

#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliTest.h"

#include "Const/ConstMission.h"
#include "Const/ConstTest.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"
#include "Net/Msg/MsgConn.h"

#include <vector>

namespace {

class MissionLoopback : public gctest::GcTestBase {};

}  // namespace

TEST_F(MissionLoopback, ResultConnectsAndTheReadyMessageReachesThePeer) {
    std::vector<MissionClientData> maps(30);
    maps[20].mapType = 5;
    ConstMissionSetTableForTest(maps.data(), (u32)maps.size());
    PrefStoreStart();
    PrefSetValue(PREF_VALUE_LANGUAGE, 4);
    PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, 2);

    // 0x199 {u32 player, u16 map, u8 kind, u32 district, u8 language, u8 observer} as the peer
    // encodes it; the client's ready message 0x91 {u8 text, u8 audio} and 0x89 as it decodes them.
    gctest::CPeer peer;
    // The layouts in descriptor words (u32 0, u8 260, u16 516, block(n) 5 | n << 8, string(n)
    // 23 | n << 8), with the client report (10, 11) that the connection sends first.
    ASSERT_TRUE(StartPeer(peer, R"({"hello": 64, "decode": true, "layouts": {
        "10": [10, 4101, 0, 0, 0, 3077, 0, 0, 0, 0, 0, 0, 0, 16407, 5143],
        "11": [11, 4101, 0, 0, 0, 0, 4119, 32791],
        "137": [137], "145": [145, 260, 260],
        "409": [409, 0, 516, 260, 0, 260, 260]},
        "send": [{"id": 409, "values": [77, 20, 0, 3, 4, 0]}]})"));
    MissionCliStartTravel();

    // The network client's game-request result: result 0, map 20, the peer's address.
    std::vector<u8> result(84, 0);
    result[4] = 20;
    result[8] = 0x31;  // connectValue
    const NetAddress address = gctest::Loopback(1, peer.Port());
    memcpy(result.data() + 56, &address, sizeof(address));
    EventPost(m_context, 0, GC_EVENT_MAP_TRAVEL, result.data(), (u32)result.size());
    ASSERT_FALSE(PeerLine(peer, "hello ").empty());
    ASSERT_TRUE(PumpUntil([] { return MissionCliIsConnected() != 0; }));
    EXPECT_EQ(MissionCliGetMapId(), 20u);
    EXPECT_EQ(MissionCliGetPlayerId(), 77u);
    EXPECT_EQ(MissionCliGetDistrictNumber(), 3);

    // The frame loop's flush, which this test has no frame loop for.
    ASSERT_NE(GcGameCmdGetConn(), nullptr);
    MsgConnFlushPending(GcGameCmdGetConn());
    std::string ready;
    for (int n = 0; n < 4 && ready.empty(); ++n) {  // the client report comes first
        const std::string line = PeerLine(peer, "recv ");
        ASSERT_FALSE(line.empty());
        if (line.rfind("{\"id\": 145,", 0) == 0)
            ready = line;
    }
    EXPECT_EQ(ready, "{\"id\": 145, \"values\": [4, 2]}");

    MissionCliStopTravel();
    PrefStoreStop();
    ConstMissionSetTableForTest(nullptr, 0);
}
