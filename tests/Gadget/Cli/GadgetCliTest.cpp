// The gadget client: kinds from the server's messages, a record for every gadget agent with its
// view made and removed through the recorded up table, the commands to gadgets and to the map's
// props (through fake feature rows of a loaded default map), and the team painter.
#include "Gadget/Cli/GadgetCli.h"
#include "Gadget/Cli/GadgetCliMsg.h"
#include "Gadget/Cli/GadgetCliProcs.h"
#include "Gadget/Cli/GadgetCliTest.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstEmblem.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Agent/AgPrivate.h"
#include "Support/AgentSpawn.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFeatures.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliTest.h"
#include "Net/Msg/MsgChannel.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string>& Calls() {
    static std::vector<std::string> calls;
    return calls;
}
std::vector<std::string>& Errors() {
    static std::vector<std::string> errors;
    return errors;
}
void Call(const std::string& text) {
    Calls().push_back(text);
}
std::string N(u32 v) {
    return std::to_string(v);
}
std::vector<std::string> Take() {
    std::vector<std::string> out;
    out.swap(Calls());
    return out;
}

GuildTabard s_tabard{};
f32         s_colour[5] = {};

MapFeatureProcs FakeMapProcs() {
    MapFeatureProcs p{};
    p.props.findByKey    = [](void*, u32 key) { return key == 77 ? 3 : -1; };
    p.props.playSequence = [](void*, u32 index, u32 key, u32 flags) {
        Call("play " + N(index) + " " + N(key) + " " + N(flags));
    };
    p.props.updateTexture = [](void*, u32 index, u32 slot) { Call("restore " + N(index) + " " + N(slot)); };
    p.props.setColor      = [](void*, u32 index, const f32 values[5]) {
        std::memcpy(s_colour, values, sizeof(s_colour));
        Call("colour " + N(index));
    };
    p.props.setPaint = [](void*, u32 index, u32 value, MapPropPaintProc proc) {
        Call("paint " + N(index) + " " + N(value) + (proc == GadgetCliPaintTeam ? " team" : proc ? " other" : " none"));
    };
    p.path.getPropPlane    = [](void*, u32 index, u32 layer) { return 10 * index + layer + 1; };
    p.path.setPlaneEnabled = [](void*, u32 plane, bool on) { Call("plane " + N(plane) + (on ? " open" : " blocked")); };
    p.sight.setState       = [](void*, u32 key, u32 state) { Call("sight " + N(key) + " " + N(state)); };
    return p;
}

const GadgetCliUpProcs s_up = {
    [](u32 agent, u32 kind) { Call("create " + N(agent) + " " + N(kind)); },
    [](u32 agent) { Call("destroy " + N(agent)); },
    [](u32 agent) { Call("launch " + N(agent)); },
    [](u32 agent, u32 flags) { Call("activate " + N(agent) + " " + N(flags)); },
    [](u32 agent, u32 flags) { Call("idle " + N(agent) + " " + N(flags)); },
    [](u32 agent, u32 on) { Call("unselectable " + N(agent) + " " + N(on)); },
    [](u32 agent, u32 colour) { Call("setcolour " + N(agent) + " " + N(colour)); },
    [](u32 agent, u32 token) { Call("team " + N(agent) + " " + N(token)); },
    [](HGrTexture texture, u32 resolution, const GuildTabard* tabard, u32 team) {
        s_tabard = *tabard;
        Call("emblem " + N(texture != nullptr) + " " + N(resolution) + " " + N(team));
    },
};

void OnLog(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::string line;
    for (; *text; ++text)
        line += (char)*text;
    Errors().push_back(line);
}

// The mission client's team messages, decoded as the channel hands them over.
#pragma pack(push, 4)
struct TeamParty {  // 0x1ad
    u32      id, partyId, teamToken, flags, team, extra;
    char16_t name[20];
};
struct TeamGuild {  // 0x1ae
    u32      id, partyId;
    u8       tabard[28];
    u32      value1, value2;
    char16_t name[32];
    char16_t tag[6];
};
#pragma pack(pop)

class GadgetCliTest : public testing::Test {
protected:
    void SetUp() override {
        m_prop = PropContextCreate(0);
        PropContextSet(m_prop);
        Calls().clear();
        Errors().clear();
        LogSinkRegister(OnLog);
        GadgetCliSetUpProcs(&s_up);
        // Characters stand for the agents that are not gadgets.
        AgentRegisterDef(AGENT_DEF_CHAR, [](AgentId, u32, u32, AgentNotifyFunc* notify, u32* classData, float[3],
                                            u32[3]) {
            *notify    = [](const AgentNotification*) -> u32 { return 0; };
            *classData = 1;
        });
        float4 rect{0, 0, 20000, 20000};
        AgentSetWorldRect(&rect);
    }
    void TearDown() override {
        AgentClearAll(true);
        GadgetCliSetUpProcs(nullptr);
        if (MapGet()) {
            MapSetFeatureProcs(nullptr);
            MapUnload();
        }
        LogSinkUnregister(OnLog);
        PropContextSet(nullptr);
        PropContextDestroy(m_prop);
    }

    // A gadget (or other) agent in both worlds; its created notification is delivered.
    void AddAgent(AgentId id, u32 classValue, u32 kind = AGENT_DEF_GADGET) {
        ASSERT_TRUE(SpawnTestAgent(id, kind, classValue, 100.0f * id, 100));
    }
    void RemoveAgent(AgentId id) {
        for (u32 world = 0; world < WORLD_COUNT; ++world)
            AgAgentDestroy(AgFind(world, id));
        AgentAdvance(0);
    }
    static GadgetCliRecordView Record(u32 agent) {
        GadgetCliRecordView view{};
        EXPECT_TRUE(GadgetCliGetRecordForTest(agent, &view)) << agent;
        return view;
    }
    static void Recv(const void* record, u32 id) {
        u32         largest = 0;
        MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &largest);
        ASSERT_NE(channel, nullptr);
        ASSERT_EQ(MsgChannelGetRecvDef(channel, id)->dispatch(record, nullptr), 1) << std::hex << id;
        MsgChannelRelease(channel);
    }
    // A party of the game map's team table with a team colour, and for a guild its tabard.
    static void AddTeamParty(u32 partyId, u32 token, u32 team, bool guild) {
        TeamParty party{0x1ad, partyId, token, guild ? 0x2u : 0u, team, 0, u"Team"};
        Recv(&party, 0x1ad);
        if (guild) {
            TeamGuild g{0x1ae, partyId, {}, 1, 2, u"Guild", u"TAG"};
            for (u32 i = 0; i < 28; ++i)
                g.tabard[i] = (u8)(i + 1);
            Recv(&g, 0x1ae);
        }
    }

    PropContext* m_prop = nullptr;
};

TEST_F(GadgetCliTest, KindsFollowTheMessagesAndRefuseIdsPastTheLimit) {
    GadgetCliSetKindHidden(5);  // 0x108 before 0x107
    ASSERT_EQ(GadgetCliGetKindCount(), 16u);
    EXPECT_EQ(GadgetCliGetKind(5)->flags, 1u);
    EXPECT_EQ(GadgetCliGetKind(5)->name, nullptr);
    EXPECT_EQ(GadgetCliGetKind(4)->flags, 0u);  // grown entries are zero
    GadgetCliSetKind(5, 900, 6, 150, u"");
    EXPECT_EQ(GadgetCliGetKind(5)->name, nullptr);  // an empty name keeps it nameless
    EXPECT_EQ(GadgetCliGetKind(5)->modelFileId, 900u);
    EXPECT_EQ(GadgetCliGetKind(5)->flags, 6u);
    EXPECT_EQ(GadgetCliGetKind(5)->scale, 150u);
    GadgetCliSetKind(5, 900, 6, 150, u"Chest");
    GadgetCliSetKind(5, 901, 2, 100, u"");
    EXPECT_EQ(std::u16string(GadgetCliGetKind(5)->name), u"Chest");  // kept by the empty name
    EXPECT_EQ(GadgetCliGetKind(5)->modelFileId, 901u);
    GadgetCliSetKind(16, 1, 0, 100, u"");
    EXPECT_EQ(GadgetCliGetKindCount(), 32u);

    // Kind ids size the table: the last one passes, the next is refused.
    EXPECT_TRUE(Errors().empty());
    GadgetCliSetKind(GADGET_KIND_LIMIT, 1, 0, 100, u"Far");
    GadgetCliSetKindHidden(0xFFFFFFFF);
    EXPECT_EQ(Errors().size(), 2u);
    EXPECT_EQ(GadgetCliGetKindCount(), 32u);
    GadgetCliSetKindHidden(GADGET_KIND_LIMIT - 1);
    EXPECT_EQ(GadgetCliGetKindCount(), GADGET_KIND_LIMIT);
}

TEST_F(GadgetCliTest, RecordsMakeViewsOnlyForKindsWithOneAndFollowTheCommands) {
    GadgetCliSetKind(1, 900, 2, 100, u"Chest");
    GadgetCliSetKindHidden(2);
    AddAgent(10, 1);
    AddAgent(11, 2);
    AddAgent(12, 40);  // a kind never defined
    AddAgent(13, 1, AGENT_DEF_CHAR);
    EXPECT_EQ(Take(), (std::vector<std::string>{"create 10 1"}));
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("kind 40"), std::string::npos) << Errors()[0];
    EXPECT_EQ(Record(12).flags, GADGET_KIND_FLAG_HIDDEN);
    EXPECT_EQ(Record(10).flags, 2u);
    EXPECT_EQ(GadgetCliGetRecordCountForTest(), 3u);

    // States: bit 0 activates or idles, a change of bit 5 switches selection.
    for (u32 state : {1u, 0x20u, 0x21u, 0x21u, 0u})
        GadgetCliSetState(10, state);
    EXPECT_EQ(Take(), (std::vector<std::string>{"activate 10 1", "idle 10 32", "unselectable 10 1", "activate 10 33",
                                                "activate 10 33", "idle 10 0", "unselectable 10 0"}));
    GadgetCliSetState(10, 0x21);
    GadgetCliLaunch(10);
    EXPECT_EQ(Record(10).state, 0x20u);  // launching clears bit 0
    GadgetCliSetColor(10, 3);
    EXPECT_EQ(Take(), (std::vector<std::string>{"activate 10 33", "unselectable 10 1", "launch 10", "setcolour 10 3"}));

    // Hidden kinds, kinds never defined and other agents: nothing reaches a view; a gadget
    // still keeps its state.
    for (u32 agent : {11u, 12u, 13u, 99u}) {
        GadgetCliSetState(agent, 0x21);
        GadgetCliLaunch(agent);
        GadgetCliSetColor(agent, 2);
        GadgetCliSetName(agent, u"Name");
    }
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Record(11).state, 0x21u);
    EXPECT_EQ(Record(12).state, 0x21u);
    GadgetCliRecordView none{};
    EXPECT_FALSE(GadgetCliGetRecordForTest(13, &none));

    // Names: the gadget's own, else its kind's; an empty name changes nothing.
    EXPECT_EQ(std::u16string(GadgetCliGetName(10)), u"Chest");
    GadgetCliSetName(10, u"Lid");
    GadgetCliSetName(10, u"");
    EXPECT_EQ(std::u16string(GadgetCliGetName(10)), u"Lid");
    EXPECT_EQ(std::u16string(GadgetCliGetName(11)), u"Name");
    EXPECT_DEATH(GadgetCliGetName(13), "agentDef == VY_AGENTDEF_GADGET");

    // A kind redefined later keeps the flags the record copied.
    GadgetCliSetKindHidden(1);
    GadgetCliSetState(10, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"idle 10 0", "unselectable 10 0"}));

    RemoveAgent(10);
    RemoveAgent(11);
    RemoveAgent(12);
    EXPECT_EQ(Take(), (std::vector<std::string>{"destroy 10"}));
    EXPECT_EQ(GadgetCliGetRecordCountForTest(), 0u);
    AddAgent(14, 1);  // a freed slot is used again
    EXPECT_EQ(Record(14).kind, 1u);
    EXPECT_EQ(Record(14).flags, 1u);
    EXPECT_TRUE(Take().empty());
}

TEST_F(GadgetCliTest, TeamTokensWithoutATeamEntryAreRefused) {
    GadgetCliSetKind(1, 900, 2, 100, u"Flag");
    AddAgent(10, 1);
    Take();
    GadgetCliSetTeam(10, 0x55);  // not a game map
    MissionCliSetMapForTest(MISSION_MAP_GAME, 1);
    GadgetCliSetTeam(10, 0x55);  // no entry
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(Errors().size(), 2u);
    AddTeamParty(4, 0x55, 2, false);
    GadgetCliSetTeam(10, 0x55);
    GadgetCliSetTeam(99, 0x55);
    EXPECT_EQ(Take(), (std::vector<std::string>{"team 10 85"}));
    EXPECT_EQ(Errors().size(), 2u);
}

TEST_F(GadgetCliTest, PropCommandsReachTheMapsPropsPathsAndSight) {
    GadgetCliPropPlay(77, 1, 0);  // no map loaded: dropped
    EXPECT_EQ(Errors().size(), 1u);
    ASSERT_TRUE(MapLoad(u"(null)", 0, nullptr, nullptr));
    const MapFeatureProcs procs = FakeMapProcs();
    MapSetFeatureProcs(&procs);

    const struct {
        u32 sequence, flags;
        std::vector<std::string> calls;
    } plays[] = {
        {0, 0, {"play 3 0 0"}},  // the null key
        {1, 1, {"play 3 904310313 3"}},
        {13, 2, {"play 3 1858019780 4"}},
        {25, 3, {"play 3 1125315335 7"}},
        {26, 3, {}},   // past the table: nothing, an Error line
        {255, 0, {}},
    };
    for (const auto& row : plays) {
        GadgetCliPropPlay(77, row.sequence, row.flags);
        EXPECT_EQ(Take(), row.calls) << row.sequence;
    }
    EXPECT_EQ(Errors().size(), 3u);
    GadgetCliPropPlay(78, 1, 0);  // a prop the map lacks
    EXPECT_TRUE(Take().empty());

    // Changed 0b101, open 0b001: index 0 opens (sight 2), index 2 blocks (sight 1), lowest first.
    GadgetCliPropBlocking(77, 0b001, 0b101);
    EXPECT_EQ(Take(), (std::vector<std::string>{"plane 31 open", "sight 77 2", "plane 33 blocked", "sight 77 1"}));
    GadgetCliPropBlocking(77, 0xFFFFFFFF, 0x80000000);
    EXPECT_EQ(Take(), (std::vector<std::string>{"plane 62 open", "sight 77 2"}));

    GadgetCliPropColor(77, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"restore 3 1", "restore 3 2"}));
    GadgetCliPropColor(77, 3);
    EXPECT_EQ(Take(), (std::vector<std::string>{"colour 3"}));
    const ConstColorAdjust* info = ConstColorGetGuildColorInfo(3);
    EXPECT_EQ(std::vector<f32>(s_colour, s_colour + 5),
              (std::vector<f32>{info->brightness, info->contrast, info->hue, info->saturation, info->value}));

    GadgetCliPropTeamTexture(77, 0x55);
    GadgetCliPropTeamTexture(77, 0);
    EXPECT_EQ(Take(), (std::vector<std::string>{"paint 3 85 team", "paint 3 0 none"}));
}

TEST_F(GadgetCliTest, ThePainterDrawsTheTabardOfAGuildPartyWhenAskedAndSkipsTokensWithoutAnEntry) {
    MissionCliSetMapForTest(MISSION_MAP_GAME, 1);
    AddTeamParty(4, 0x55, 2, true);
    HGrTexture texture = (HGrTexture)&s_tabard;  // never read: the emblem procedure records it
    GadgetCliPaintTeam(texture, 0x55, 1);
    EXPECT_EQ(Take(), (std::vector<std::string>{"emblem 1 0 2"}));
    const u8* bytes = (const u8*)&s_tabard;
    for (u32 i = 0; i < 28; ++i)
        EXPECT_EQ(bytes[i], i + 1);
    GadgetCliPaintTeam(texture, 0x77, 1);  // no entry: left alone
    GadgetCliPaintTeam(nullptr, 0x55, 1);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(Errors().empty());
}

// A long text whose pieces came from a game server the client then left is not finished by the
// next server's pieces: the leave-game reset empties it.
TEST_F(GadgetCliTest, LeavingAGameServerDropsTheUnfinishedLongText) {
    GadgetCliMsgLink();
    static std::vector<std::u16string> shown;
    shown.clear();
    GadgetCliSetBroadcastProcForTest([](u32 msgId, const void* p1, const void*) {
        const auto* text = (const GadgetCliUiText*)p1;
        if (msgId == UI_MSG_GADGET_LONG_TEXT)
            shown.push_back(text->text ? text->text : u"<null>");
    });
    const auto piece = [](const char16_t* text) {
        GadgetCliRecv10B m{};
        m.id = 0x10b;
        std::memcpy(m.text, text, (std::char_traits<char16_t>::length(text) + 1) * 2);
        Recv(&m, 0x10b);
    };
    const GadgetCliRecv10C show{0x10c, 1};
    piece(u"old server, ");
    MissionCliLeaveGameForTest();
    EXPECT_EQ(GadgetCliPendingTextLengthForTest(), 0u);
    Recv(&show, 0x10c);
    piece(u"new");
    Recv(&show, 0x10c);
    EXPECT_EQ(shown, (std::vector<std::u16string>{u"<null>", u"new"}));
    GadgetCliSetBroadcastProcForTest(nullptr);
}

}  // namespace
