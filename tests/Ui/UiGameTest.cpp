// The "Game" frame with test screens that record what they hear and a recording table of the game
// clients: the UI states through a whole session, the answers of UiGetState, travel by the mission
// client or by the party's game messages, map loads, leaving, logout and connection errors, the
// download mode's delay, and the server data that must not reach an assertion.
#include "Support/CtlTestUtil.h"
#include "Support/LogErrorLines.h"
#include "Support/MapFiles.h"
#include "Support/TestArchive.h"
#include "Support/GlyphStreams.h"
#include "Support/TempDir.h"

#include "Ui/UiContext.h"
#include "Ui/UiGame.h"
#include "Ui/UiPrivate.h"
#include "Ui/UiStartInfo.h"

#include "AgentView/AvMap.h"
#include "Base/Os/Install.h"
#include "Char/Cli/ChCliTest.h"
#include "Composite/Composite.h"
#include "Composite/CompositeTest.h"
#include "Base/Rtl/Exe/File.h"
#include "Const/ConstMission.h"
#include "Download/Dn.h"
#include "Engine/Agent/AgPrivate.h"
#include "Engine/Gr/Font/GrFont.h"
#include "Engine/Gr/Font/GrFontPriv.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFeatures.h"
#include "Engine/Model/MdlInstance.h"
#include "Ui/Loading/LdFrame.h"
#include "Const/ConstUiMsgIds.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Mission/Cli/MissionCliTest.h"
#include "Net/Cli/GcEvents.h"
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/Services/UiServices.h"
#include "Ui/Services/UiState.h"
#include "Base/Os/SysInfo.h"
#include "Engine/Text/Text.h"
#include "Lang/Lang.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

using namespace ctltest;

std::vector<std::string> g_gameCalls;  // the services' calls in order
std::vector<std::string> g_screens;    // "<code>:<message>" the test screens heard (85 and up, create)
u32                      g_pregameState = UI_STATE_PREGAME_LOGIN;
u32                      g_routeThroughParty, g_hasReconnect, g_connecting, g_mapResult = 1, g_mapCreated;
int                      g_createActive;
u32                      g_stateSeenByDestroyedView = 99;
std::vector<std::vector<u8>> g_sent;  // party travel messages
UiGameSummary            g_summary;
u32                      g_haveSummary;
u32                      g_district[4];  // map kind, map type, language, region
bool                     g_passwordSeenByPregame;

void GameCall(const std::string& s) {
    g_gameCalls.push_back(s);
}

bool Called(const std::string& s) {
    for (const std::string& c : g_gameCalls)
        if (c == s)
            return true;
    return false;
}

int IndexOf(const std::string& s) {
    for (size_t i = 0; i < g_gameCalls.size(); ++i)
        if (g_gameCalls[i] == s)
            return (int)i;
    return -1;
}

u32 ScreenProc(u32 code, const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        g_screens.push_back(std::to_string(code) + ":create");
    if (hdr->msgId >= 85 && hdr->msgId < 0x10000000)
        g_screens.push_back(std::to_string(code) + ":" + std::to_string(hdr->msgId));
    return FrameCallBaseProc(hdr, p1, p2);
}

const UiGameScreenProcs kScreens = {
    [](const FrameMsgHdr* h, void* p1, void* p2) { return ScreenProc(CONTROL_ACCOUNT_CREATE, h, p1, p2); },
    [](const FrameMsgHdr* h, void* p1, void* p2) { return ScreenProc(CONTROL_ACCOUNT, h, p1, p2); },
    [](const FrameMsgHdr* h, void* p1, void* p2) {
        if (h->msgId == FRAME_MSG_CREATE)
            FrameRegisterMessage(h->frameId, UI_MSG_CHAR_CREATE_QUERY_ACTIVE);
        if (h->msgId == UI_MSG_CHAR_CREATE_QUERY_ACTIVE)
            *(int*)p2 = g_createActive;
        return ScreenProc(CONTROL_CHAR_CREATE, h, p1, p2);
    },
    [](const FrameMsgHdr* h, void* p1, void* p2) { return ScreenProc(CONTROL_STORE, h, p1, p2); },
    [](const FrameMsgHdr* h, void* p1, void* p2) {
        if (h->msgId == PREGAME_MSG_GET_STATE)
            *(u32*)p2 = g_pregameState;
        if (h->msgId == PREGAME_MSG_LOGIN) {
            const auto* login = (const UiPregameLogin*)p1;
            g_passwordSeenByPregame = login->password && std::u16string(login->password) == u"secret";
        }
        return ScreenProc(CONTROL_PREGAME, h, p1, p2);
    },
    [](const FrameMsgHdr* h, void* p1, void* p2) {
        if (h->msgId == FRAME_MSG_DESTROY)
            g_stateSeenByDestroyedView = UiGetState();
        return ScreenProc(CONTROL_GAME_VIEW, h, p1, p2);
    },
    [](const FrameMsgHdr* h, void* p1, void* p2) { return ScreenProc(CONTROL_SKILL_TEXT_OFFER, h, p1, p2); },
};

UiGameServices Recording() {
    UiGameServices s = {};
    s.missionStartIntake = [] { GameCall("mission start"); };
    s.missionStopIntake = [] { GameCall("mission stop"); };
    s.missionSetAccountName = [](const char16_t*) { GameCall("account name"); };
    s.missionGetAccountName = []() -> const char16_t* { return u""; };
    s.missionSetCharacter = [](const u8*, const char16_t*) { GameCall("character"); };
    s.missionRoutesTravelThroughParty = [] { return g_routeThroughParty; };
    s.missionIsObserver = [] { return 0u; };
    s.missionUsesPvpAccess = [] { return 0u; };
    s.missionGetPlayerMapId = [] { return 77u; };
    s.missionTravelToMap = [](u32 map, u32 pvp, i32 region, u32 district, i32 language) {
        GameCall("travel " + std::to_string(map) + " " + std::to_string(pvp) + " " + std::to_string(region) + " " +
             std::to_string(district) + " " + std::to_string(language));
    };
    s.missionEnterByKey = [](const u8* key) { GameCall("key " + std::to_string(key[0])); };
    s.missionReturnTravel = [] { GameCall("return"); };
    s.missionStopConnection = [] { GameCall("stop connection"); };
    s.missionIsConnecting = [] { return g_connecting; };
    s.missionStartCreateConnection = [](const void*) { GameCall("create connection"); };
    s.missionRetry = [] { GameCall("retry"); };
    s.missionReconnect = [] {
        GameCall("reconnect");
        return 1u;
    };
    s.missionHasReconnectGame = [] { return g_hasReconnect; };
    s.missionDeleteSavedGame = [] { GameCall("delete saved game"); };
    s.missionGetDistrict = [](u32* kind, u32* type, u32* language, i32* region) {
        *kind = g_district[0], *type = g_district[1], *language = g_district[2], *region = (i32)g_district[3];
    };
    s.netDisconnect = [] { GameCall("disconnect"); };
    s.netSendGame = [](u32 bytes, const void* record) {
        g_sent.emplace_back((const u8*)record, (const u8*)record + bytes);
    };
    s.netGetAccountData = [](u32*, const void**) { return 0u; };
    s.chatClearAll = [] { GameCall("chat clear"); };
    s.friendSetStatus = [](u32 status) { GameCall("friend " + std::to_string(status)); };
    s.friendStartIntake = [] {};
    s.friendStopIntake = [] {};
    s.guildResetAccount = [] {};
    s.crashSetEmail = [](const char16_t*) {};
    s.summaryTake = [](UiGameSummary* out) {
        *out = g_summary;
        return g_haveSummary;
    };
    s.summaryDecode = [](u32, u32, const u8*, UiGameSummary*) { return 0u; };
    s.summarySend = [](const UiGameSummary* summary, u32) { GameCall("summary " + std::to_string(summary->mapId)); };
    s.summaryItemIsKnown = [](u32 id) { return id != 666 ? 1u : 0u; };
    s.summaryFromNetwork = [](u8*, const char16_t**) {};
    s.mapCreate = [](const char16_t*) {
        GameCall("map create");
        return g_mapResult;
    };
    s.mapIsCreated = [] { return g_mapCreated; };
    s.mapDestroy = [] {
        GameCall("map destroy");
        g_mapCreated = 0;
    };
    s.mapBringUp = [](const UiMapBringUp* load) {
        GameCall("bring up " + std::to_string(load->mapId) + " " + std::to_string((int)load->position[0]));
    };
    s.soundStopAll = [](u32 ms) { GameCall("sound stop " + std::to_string(ms)); };
    s.soundSetMap = [](u32, u32) {};
    s.compositeResetDefault = [] {};
    s.agentViewResetMap = [] {};
    s.fontsPurge = [](u32) {};
    s.releaseModelViews = [] { GameCall("release model views"); };
    s.iconCacheAddRef = [] {};
    s.iconCacheRelease = [] {};
    s.iconCacheTrim = [] {};
    s.iconPreload = [](u32, const u32*) {};
    s.downloadSetMode = [](u32 mode) { GameCall("download mode " + std::to_string(mode)); };
    s.downloadRestartManifests = [] { GameCall("manifests"); };
    s.downloadCancelAll = [] { GameCall("download cancel"); };
    s.downloadStatsEnable = [](int on) { GameCall("stats " + std::to_string(on)); };
    s.districtCountsPurge = [] {};
    s.openSupportLink = [](u32 link) { GameCall("link " + std::to_string(link)); };
    return s;
}

u32 g_accountPuts;

// The login records the account's territory with the installation's values: they live in a home
// of this process's own.
void InitInstallation() {
    if (InIsInitialized())
        return;
    const std::string home =
        (std::filesystem::path(testing::TempDir()) / ("ui-game-home-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(home + "/.config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    static const char* texts[IN_TEXTS] = {};
    static const Guid  id = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    InInit(texts, &id);
}

class UiGameTest : public CtlTest {
protected:
    void SetUp() override {
        g_gameCalls.clear(), g_screens.clear(), g_sent.clear();
        g_pregameState = UI_STATE_PREGAME_LOGIN;
        g_routeThroughParty = g_hasReconnect = g_connecting = 0;
        g_mapResult = 1;
        g_mapCreated = 0;
        g_createActive = 0;
        g_stateSeenByDestroyedView = 99;
        g_summary = {};
        g_haveSummary = 0;
        std::memset(g_district, 0, sizeof(g_district));
        g_district[0] = MISSION_MAP_GAME;
        g_accountPuts = 0;
        archivePath = vytest::TempArchivePath("vy-uigame");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
        DownloadCreate(false);  // no downloader: the loading screen's requests are dropped
        LdSetTrackSourceForTest([](LdTrackStatus* out) { *out = LdTrackStatus{1, 0, 0, 0, 0, ~0u}; },
                                [] { return 5000u; });
        PrefStoreStart();
        UiContextCreate();
        const UiGameServices services = Recording();
        UiSetGameServices(&services);
        UiSetGameScreenProcs(&kScreens);
        game = FrameCreate(root, 0, 2, UiGameProc, nullptr, u"Game");
        Pump();
    }
    void TearDown() override {
        if (FrameIsValid(game))
            FrameDestroy(game);
        UiSetGameScreenProcs(nullptr);
        UiSetGameServices(nullptr);
        PrefSetServiceProcs(nullptr);
        UiContextDestroy();
        CtlTest::TearDown();
        PrefStoreStop();
        LdSetTrackSourceForTest(nullptr, nullptr);
        DownloadCreate(true);
        vytest::CloseTestArchive(archive, archivePath);
    }
    FrameId Child(u32 code) const { return FrameGetChild(game, code); }
    u32     ChildCount(u32 code) const {
        u32 count = 0;
        for (FrameId child = FrameGetRelative(game, FRAME_RELATION_FIRST_CHILD, 0); child;
             child = FrameGetRelative(game, FRAME_RELATION_NEXT_CHILD, child))
            count += FrameGetChildCode(child) == code ? 1 : 0;
        return count;
    }
    void    Notify(u32 code, u32 notifyId, void* p1 = nullptr) {
        const FrameId child = Child(code);
        ASSERT_TRUE(child) << code;
        FrameNotifyParent(child, notifyId, p1, nullptr);
    }
    static void Send(u32 msg, void* p1 = nullptr) { FrameBroadcast(msg, p1, nullptr); }
    static void Connecting(u32 map) {
        u32 words[3] = {map, 0, 0};
        Send(UI_MSG_GAME_CONNECTING, words);
    }
    static u32 LoadMap(u32 map, u32 connectFlags) {
        u32               result = 0;
        const f32         x = 1234.0f, y = -5.0f;
        MissionMapLoadMsg load = {u"map", map, MISSION_MAP_OUTPOST, 0, 0, 0.5f, connectFlags, &result};
        std::memcpy(&load.x, &x, 4);
        std::memcpy(&load.y, &y, 4);
        Send(UI_MSG_MAP_LOAD, &load);
        return result;
    }
    static void Logout(u32 request, u32 toSelect) {
        u32 words[2] = {request, toSelect};
        Send(UI_MSG_LOGOUT, words);
    }
    static void Left(u32 reason) { Send(UI_MSG_GAME_DISCONNECTED, &reason); }
    static void ConnectError(u32 code) {
        u32 words[8] = {code};
        Send(UI_MSG_TRAVEL_RESULT, words);
    }

    FrameId               game = 0;
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

TEST_F(UiGameTest, ASessionWalksTheStatesFromLoginThroughCreationAndTheGameBackToLogin) {
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);
    EXPECT_TRUE(Child(CONTROL_PREGAME));

    // The kind page asks for the creation connection; its answer starts character creation.
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_CREATE_CONNECT, (void*)1);
    EXPECT_TRUE(Child(CONTROL_NET_CANCEL));
    EXPECT_FALSE(FrameIsEnabled(Child(CONTROL_PREGAME)));
    EXPECT_TRUE(Called("create connection"));
    g_pregameState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    Send(UI_MSG_MISSION_QUERY_ANSWERED);
    EXPECT_FALSE(Child(CONTROL_NET_CANCEL));
    ASSERT_TRUE(Child(CONTROL_CHAR_CREATE));
    EXPECT_EQ(UiGetState(), UI_STATE_CHAR_CREATE);
    EXPECT_TRUE(Called("download cancel"));

    // The new character enters the world: the travel goes to the mission client with a wait box.
    const u8          id[16] = {1};
    UiCharacterRecord record = {{}, u"Ayla", 12, 4, 0, 0, nullptr};
    std::memcpy(record.charId, id, 16);
    Notify(CONTROL_CHAR_CREATE, 9, &record);
    EXPECT_TRUE(Called("character"));
    EXPECT_TRUE(Called("friend 1"));
    EXPECT_TRUE(Called("travel 12 1 -3 0 -1")) << g_gameCalls.back();
    EXPECT_TRUE(Child(CONTROL_NET_CANCEL_TRAVEL));

    Connecting(12);
    EXPECT_EQ(UiGetState(), UI_STATE_LOADING);
    EXPECT_TRUE(Child(CONTROL_LOADING));
    EXPECT_FALSE(Child(CONTROL_CHAR_CREATE));
    EXPECT_FALSE(Child(CONTROL_PREGAME));

    EXPECT_EQ(LoadMap(12, 0), 1u);
    EXPECT_TRUE(Called("sound stop 500"));
    EXPECT_TRUE(Called("download mode 4"));
    EXPECT_TRUE(Called("bring up 12 1234"));
    Send(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME);
    EXPECT_TRUE(Called("stats 1"));

    Logout(1, 0);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME_LEAVING);
    g_gameCalls.clear();
    g_pregameState = UI_STATE_PREGAME_LOGIN;  // a new pregame starts at its login
    Left(0);
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);
    EXPECT_FALSE(Child(CONTROL_GAME_VIEW));
    EXPECT_TRUE(Child(CONTROL_PREGAME));
    EXPECT_TRUE(Called("disconnect")) << "a logout without the pregame's character select";
    EXPECT_FALSE(Child(CONTROL_NOTICE_LATE));
}

// Agents the server made on a map, in both worlds of the agent layer; their smoothed copies
// report their destruction, with whether the map was still there.
std::vector<u32> g_agentsGone, g_agentsGoneWithoutMap;

u32 NoteAgentGone(const AgentNotification* n) {
    if (n->code == AGENT_NOTIFY_DESTROYED)
        (g_mapCreated ? g_agentsGone : g_agentsGoneWithoutMap).push_back(n->agent);
    return 0;
}

void MakeAgents(std::initializer_list<AgentId> ids) {
    AgentRegisterDef(AGENT_DEF_CINEMATIC, [](AgentId, u32, u32, AgentNotifyFunc* notify, u32*, float[3], u32[3]) {
        *notify = NoteAgentGone;
    });
    for (const AgentId id : ids) {
        for (u32 world = 0; world < WORLD_COUNT; ++world) {
            AgentCreateParams p{};
            p.world = world, p.id = id, p.kind = AGENT_DEF_CINEMATIC, p.direction = {1, 0};
            p.position = AgentPointMake(100.0f * (float)id, 200.0f);
            p.maxSpeed = 100, p.moveSpeed = 1, p.boundingRadius = 20;
            p.pointTime = AgGetContext()->world[world].timerQueue.GetTime();
            p.targetPoint = p.segmentPoint = AgentPointNone();
            ASSERT_NE(AgAgentCreate(p), nullptr) << id;
        }
    }
}

bool AgentsAreGone(std::initializer_list<AgentId> ids) {
    for (const AgentId id : ids)
        if (AgFind(WORLD_SYNC, id) || AgFind(WORLD_ASYNC, id))
            return false;
    return true;
}

TEST_F(UiGameTest, AMapLeftOrReplacedTakesItsAgentsAndTheAgentViewFollowsTheNewMap) {
    UiGameServices services = Recording();
    services.agentViewResetMap = nullptr;  // the program's own
    UiSetGameServices(&services);
    g_agentsGone.clear(), g_agentsGoneWithoutMap.clear();
    const float4 rect{0, 0, 5000, 5000};
    AgentSetWorldRect(&rect);  // the map load's, which the recording table does not make

    // A load reads the map's kind and row for the views; agents of the map before, which the
    // server clears only after the load, go at once.
    MakeAgents({3, 4});
    Connecting(12);
    MissionCliSetMapForTest(MISSION_MAP_GAME, 12);
    ASSERT_EQ(LoadMap(12, 0), 1u);
    g_mapCreated = 1;
    EXPECT_EQ(AvMapGetKind(), MISSION_MAP_GAME);
    EXPECT_EQ(AvMapGetRow(), ConstMissionGetClientData(12));
    EXPECT_TRUE(AgentsAreGone({3, 4}));
    EXPECT_EQ(g_agentsGoneWithoutMap, (std::vector<u32>{4, 3}));
    g_agentsGoneWithoutMap.clear();

    // Leaving the map: its agents go, their notifications out, before the map is destroyed.
    MakeAgents({5, 6});
    Send(UI_MSG_AGENT_INIT_REPORTING);
    Logout(1, 0);
    Left(0);
    EXPECT_TRUE(Called("map destroy"));
    EXPECT_TRUE(AgentsAreGone({5, 6}));
    EXPECT_EQ(g_agentsGone, (std::vector<u32>{6, 5}));
    EXPECT_TRUE(g_agentsGoneWithoutMap.empty());

    // The next map is an outpost of another row: the views follow it.
    Connecting(13);
    MissionCliSetMapForTest(MISSION_MAP_OUTPOST, 13);
    ASSERT_EQ(LoadMap(13, 0), 1u);
    EXPECT_EQ(AvMapGetKind(), MISSION_MAP_OUTPOST);
    EXPECT_EQ(AvMapGetRow(), ConstMissionGetClientData(13));
    MissionCliSetMapForTest(MISSION_MAPS, CONST_MISSIONS);
    AvMapShutdown();
}

// A server that sends a second map load on one connection has the loaded map left first (its
// agents, then the map), and says so in the log.
TEST_F(UiGameTest, ASecondMapLoadLeavesTheLoadedMapFirst) {
    UiGameServices services = Recording();
    services.agentViewResetMap = [] { GameCall("agent view reset"); };
    UiSetGameServices(&services);
    Connecting(12);
    ASSERT_EQ(LoadMap(12, 0), 1u);
    EXPECT_FALSE(Called("map destroy"));
    g_mapCreated = 1;
    g_gameCalls.clear();
    vytest::ErrorLines errors;
    ASSERT_EQ(LoadMap(13, 0), 1u);
    ASSERT_GE(IndexOf("agent view reset"), 0);
    EXPECT_LT(IndexOf("agent view reset"), IndexOf("map destroy"));
    EXPECT_LT(IndexOf("map destroy"), IndexOf("map create"));
    EXPECT_EQ(errors.Count(u"a map load came while a map was loaded"), 1u);
}

// Leaving the game lets the default composite go (the character's, set by its view): it no
// longer answers for the next character's item icons and appearance, nor keeps its model.
TEST_F(UiGameTest, LeavingLetsTheDefaultCompositeGo) {
    UiGameServices services = Recording();
    services.compositeResetDefault = nullptr;  // the program's own
    UiSetGameServices(&services);
    const float at[3]   = {0, 0, 0};
    HComposite  monster = CompositeCreateMonsterFromFiles(0x6101, 0, at, nullptr, nullptr);
    CompositeSetDefault(monster);
    HandleClose(monster);
    u32 live = 0, pending = 0;
    CompositeGetLiveCountForTest(&live, &pending);
    ASSERT_EQ(live, 1u);

    Connecting(12);
    ASSERT_EQ(LoadMap(12, 0), 1u);
    Send(UI_MSG_AGENT_INIT_REPORTING);
    Logout(1, 0);
    Left(0);
    CompositeGetLiveCountForTest(&live, &pending);
    EXPECT_EQ(live, 0u);
}

// Leaving a game purges the fonts: glyph data unused for five minutes is freed.
TEST_F(UiGameTest, LeavingUnloadsTheFontRangesIdleForFiveMinutes) {
    UiGameServices services = Recording();
    services.fontsPurge = nullptr;  // the program's own
    UiSetGameServices(&services);
    static u32 s_now;
    s_now = 1000;
    GrFontSetClockForTest([] { return s_now; });
    const std::string path = ::testing::TempDir() + "uigame_font_" + std::to_string(getpid()) + ".fnt";
    const std::vector<uint8_t> glyph = GlyphFromRows(2, {"###", "#.#"});
    std::ofstream(path, std::ios::binary).write((const char*)glyph.data(), (std::streamsize)glyph.size());
    const u32 size[2] = {8, 16};
    HGrFont font = GrFontCreate(0, size);
    GrFontAddFileRange(font, '0', '1', vytest::Wide(path).c_str());
    float width = 0;
    GrFontMeasureText(font, u"0", 1, 1000, 16, 0, nullptr, &width);
    EXPECT_EQ(IGrFontFromHandle(font)->m_ranges[0]->state, GR_FONT_RANGE_LOADED);
    s_now += 300001;
    GrFontEndFrame();

    Connecting(12);
    ASSERT_EQ(LoadMap(12, 0), 1u);
    Send(UI_MSG_AGENT_INIT_REPORTING);
    Logout(1, 0);
    Left(0);
    EXPECT_EQ(IGrFontFromHandle(font)->m_ranges[0]->state, GR_FONT_RANGE_UNLOADED);
    HandleClose(font);
    GrFontSetClockForTest(nullptr);
    std::remove(path.c_str());
}

// The program's own first look at a new map: the models it meets count as ready, in both passes,
// and their detail is chosen from the first camera's eye, 500 behind the position along the facing
// and 300 above.
struct FirstLookSeen {
    u32  pass;
    bool forced;
    Vec3 eye;
};
std::vector<FirstLookSeen> g_firstLook;

TEST_F(UiGameTest, TheFirstLookAtANewMapCountsItsModelsReadyFromTheFirstEye) {
    UiGameServices services = Recording();
    services.mapCreate = nullptr;
    services.mapIsCreated = nullptr;
    services.mapDestroy = nullptr;
    services.mapBringUp = nullptr;
    UiSetGameServices(&services);
    MapFeatureProcs procs{};
    procs.props.collect = [](void*, u32 pass, f32, u32, TArray<HGrModel>*, TArray<HGrModel>*) {
        const MdlViewEntry& view = MdlViewTop();
        g_firstLook.push_back({pass, s_forceMaterialsReady > 0, {view.eye[0], view.eye[1], view.eye[2]}});
    };
    procs.environment.getWaterReflects = [](void*) { return 1u; };
    procs.environment.getReflectFlags = [](void*) { return 7u; };
    MapSetFeatureProcs(&procs);
    const u32 reflections = MapGetPref(MAP_PREF_REFLECTIONS);
    MapSetPref(MAP_PREF_REFLECTIONS, 3);  // the props join the reflection pass
    g_firstLook.clear();

    Connecting(12);
    u32               result = 0;
    const f32         x = 1000.0f, y = 2000.0f;
    MissionMapLoadMsg load = {u"(null)", 12, MISSION_MAP_OUTPOST, 0, 0, 0.0f, 0, &result};
    std::memcpy(&load.x, &x, 4);
    std::memcpy(&load.y, &y, 4);
    Send(UI_MSG_MAP_LOAD, &load);
    ASSERT_EQ(result, 1u);
    ASSERT_EQ(g_firstLook.size(), 2u);
    EXPECT_EQ(g_firstLook[0].pass, 1u);
    EXPECT_EQ(g_firstLook[1].pass, 0u);
    for (const FirstLookSeen& seen : g_firstLook) {
        EXPECT_TRUE(seen.forced) << seen.pass;
    }
    EXPECT_FLOAT_EQ(g_firstLook[1].eye.x, 500.0f);
    EXPECT_FLOAT_EQ(g_firstLook[1].eye.y, 2000.0f);
    EXPECT_FLOAT_EQ(g_firstLook[1].eye.z, -300.0f);
    EXPECT_EQ(s_forceMaterialsReady, 0) << "the first look leaves the models to their own readiness";

    MapUnload();
    MapSetPref(MAP_PREF_REFLECTIONS, reflections);
    MapSetFeatureProcs(nullptr);
}

TEST_F(UiGameTest, LeavingForTheCharacterSelectKeepsTheLoginAndAReasonShowsTheError) {
    Connecting(3);
    LoadMap(3, 0);
    Send(UI_MSG_AGENT_INIT_REPORTING);
    Logout(1, 1);
    EXPECT_EQ(UiGetState(), UI_STATE_GAME_LEAVING);
    g_pregameState = UI_STATE_PREGAME_CHAR_SELECT;
    Left(9);
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_CHAR_SELECT);
    EXPECT_FALSE(Called("disconnect"));
    EXPECT_TRUE(Called("friend 0"));
    EXPECT_TRUE(Child(CONTROL_NOTICE_LATE)) << "reason 9 shows the error dialog";
    // A logout request of 0 changes nothing.
    Logout(0, 0);
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_CHAR_SELECT);
}

TEST_F(UiGameTest, TheStateCountsOnlyLiveChildrenInItsOrder) {
    // The store over the pregame answers the store.
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_STORE);
    EXPECT_TRUE(Child(CONTROL_PREGAME));
    EXPECT_EQ(UiGetState(), UI_STATE_STORE);
    Notify(CONTROL_STORE, 7);
    FrameDestroy(Child(CONTROL_STORE));
    EXPECT_EQ(UiGetState(), UI_STATE_PREGAME_LOGIN);

    // A game view being destroyed beside a new loading screen: loading.
    Connecting(3);
    LoadMap(3, 0);
    Send(UI_MSG_AGENT_INIT_REPORTING);
    ASSERT_TRUE(Child(CONTROL_GAME_VIEW));
    Connecting(4);
    EXPECT_EQ(g_stateSeenByDestroyedView, UI_STATE_LOADING);
}

TEST_F(UiGameTest, ConnectionErrorsCloseTheWaitAskToReconnectOrShowTheError) {
    const struct {
        u32         code;
        u32         reconnectable;
        u32         child;  // what shows; 0 none
        bool        savedGameDeleted;
    } rows[] = {
        {0, 0, 0, false},
        {187, 1, CONTROL_RECONNECT, false},
        {5, 1, CONTROL_RECONNECT, false},
        {187, 0, CONTROL_ERROR, true},
        {106, 0, CONTROL_NOTICE, true},
        {42, 0, CONTROL_ERROR, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        g_gameCalls.clear();
        g_hasReconnect = row.reconnectable;
        Send(UI_MSG_TRAVEL_FIXED_MAP);
        ASSERT_TRUE(Child(CONTROL_NET_CANCEL_TRAVEL));
        ConnectError(row.code);
        EXPECT_FALSE(Child(CONTROL_NET_CANCEL_TRAVEL));
        for (u32 code : {CONTROL_RECONNECT, CONTROL_ERROR, CONTROL_NOTICE})
            EXPECT_EQ(Child(code) != 0, code == row.child) << code;
        EXPECT_EQ(Child(CONTROL_ACCOUNT) != 0, row.code == 106);
        EXPECT_EQ(Called("delete saved game"), row.savedGameDeleted);
        EXPECT_TRUE(FrameIsEnabled(Child(CONTROL_PREGAME)));
        for (u32 code : {CONTROL_RECONNECT, CONTROL_ERROR, CONTROL_NOTICE, CONTROL_ACCOUNT})
            if (Child(code))
                FrameDestroy(Child(code));
    }
}

// The player may travel again while the last travel's error is still up: the new one takes its
// place, so that one answer closes it and no older answer is left to log out or retry later.
TEST_F(UiGameTest, ASecondConnectionErrorReplacesTheDialogsOfTheFirstInsteadOfStackingThem) {
    const struct {
        u32 code;
        u32 dialog;
    } rows[] = {{42, CONTROL_ERROR}, {106, CONTROL_NOTICE}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.code);
        for (int i = 0; i < 2; ++i) {
            Send(UI_MSG_TRAVEL_FIXED_MAP);
            ConnectError(row.code);
        }
        EXPECT_EQ(ChildCount(row.dialog), 1u);
        EXPECT_EQ(ChildCount(CONTROL_ACCOUNT), row.code == 106 ? 1u : 0u);
        for (u32 code : {row.dialog, CONTROL_ACCOUNT})
            while (const FrameId child = Child(code))
                FrameDestroy(child);
    }
}

TEST_F(UiGameTest, TravelGoesToTheMissionClientOrAsTheParty_sGameMessages) {
    Send(UI_MSG_TRAVEL_FIXED_MAP);
    EXPECT_TRUE(Called("travel 549 1 -3 0 -1"));
    EXPECT_TRUE(Called("release model views")) << "the pregame's models go before travel";
    u32 district[4] = {120, 2, 3, 4};  // map, region, language, district
    Send(UI_MSG_DISTRICT_TRAVEL, district);
    EXPECT_TRUE(Called("travel 120 1 2 4 3"));
    Send(UI_MSG_TRAVEL_RETURN);
    EXPECT_TRUE(Called("return"));
    u8 key[16] = {9};
    Send(UI_MSG_TRAVEL_BY_KEY, key);
    EXPECT_TRUE(Called("key 9"));
    Send(UI_MSG_TRAVEL_PLAYER_MAP);
    EXPECT_TRUE(Called("travel 77 1 -3 0 -1"));
    EXPECT_TRUE(g_sent.empty());

    // Through the party: messages 176-178 with the party flag.
    g_routeThroughParty = 1;
    Send(UI_MSG_DISTRICT_TRAVEL, district);
    Send(UI_MSG_TRAVEL_RETURN);
    Send(UI_MSG_TRAVEL_BY_KEY, key);
    ASSERT_EQ(g_sent.size(), 3u);
    const std::vector<u8> travelMap = {177, 0, 0, 0, 120, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(g_sent[0], travelMap);
    EXPECT_EQ(g_sent[1], (std::vector<u8>{178, 0, 0, 0, 1, 0, 0, 0}));
    ASSERT_EQ(g_sent[2].size(), 24u);
    EXPECT_EQ(g_sent[2][0], 176);
    EXPECT_EQ(g_sent[2][4], 9);
    EXPECT_EQ(g_sent[2][20], 1);

    // The confirm box's yes travels again with the last request, party flag 0.
    g_sent.clear();
    const char16_t* text = TextEncodeId(5);
    struct {
        u32             value;
        const char16_t* text;
    } box = {0, text};
    Send(UI_MSG_PARTY_NOTICE, &box);
    Notify(CONTROL_MSG_CONFIRM, 12);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0][0], 176);
    EXPECT_EQ(g_sent[0][20], 0);
}

TEST_F(UiGameTest, TheDownloadModeIsAppliedOnTheSecondUpdateAfterAScreenChange) {
    g_gameCalls.clear();
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_STORE);
    EXPECT_FALSE(Called("download mode 2"));
    Pump();
    EXPECT_FALSE(Called("download mode 2")) << "the first update only counts";
    Pump();
    EXPECT_TRUE(Called("download mode 2"));
    g_gameCalls.clear();
    Pump();
    EXPECT_TRUE(g_gameCalls.empty()) << "applied once";

    // The pregame's mode restarts the manifests.
    Notify(CONTROL_STORE, 7);
    Connecting(3);
    Left(0);
    Pump(), Pump();
    EXPECT_GE(IndexOf("manifests"), 0);
    EXPECT_LT(IndexOf("download mode 1"), IndexOf("manifests"));
}

TEST_F(UiGameTest, ShowLoadingIsIgnoredDuringACreationConnection) {
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_CREATE_CONNECT);
    Connecting(3);
    EXPECT_FALSE(Child(CONTROL_LOADING));
    EXPECT_TRUE(Child(CONTROL_PREGAME));
}

// The player's cancel stops the creation connection: a game entered afterwards is no creation's.
TEST_F(UiGameTest, AGameEnteredAfterACancelledCreationConnectionShowsItsLoadingScreen) {
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_CREATE_CONNECT, (void*)1);
    Notify(CONTROL_NET_CANCEL, 8);
    EXPECT_TRUE(Called("stop connection"));
    EXPECT_FALSE(Child(CONTROL_NET_CANCEL));
    EXPECT_TRUE(FrameIsEnabled(Child(CONTROL_PREGAME)));

    g_pregameState = UI_STATE_PREGAME_CHAR_SELECT;
    UiCharacterRecord record = {{7}, u"Ayla", CONST_MISSIONS, 1, 0, 0, nullptr};
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_PLAY, &record);
    Connecting(3);
    EXPECT_TRUE(Child(CONTROL_LOADING));
    EXPECT_EQ(UiGetState(), UI_STATE_LOADING);
    LoadMap(3, 0);
    Send(UI_MSG_AGENT_INIT_REPORTING);

    // Leaving goes back to the character select, without a logout.
    g_gameCalls.clear();
    Left(0);
    EXPECT_FALSE(Called("disconnect"));
    EXPECT_TRUE(Child(CONTROL_PREGAME));
}

// The player's cancel of a travel ends the game request that the wait is for, not only a connection
// to a game server: a request left running would still connect and load the game turned down.
TEST_F(UiGameTest, CancellingTheTravelWaitCancelsTheGameRequestStillPending) {
    static std::vector<std::string> s_net;
    s_net.clear();
    MissionCliNetProcs net = {};
    net.requestGame = [](u32, u32 mapId, u32, u32, const char16_t*, const u8*, const u8*, u32) {
        s_net.push_back("request " + std::to_string(mapId));
    };
    net.cancel = [](u32 kind) { s_net.push_back("cancel " + std::to_string(kind)); };
    net.disconnectGame = [](u32) { s_net.push_back("disconnect game"); };
    MissionCliSetNetProcsForTest(&net);
    UiGameServices services = Recording();
    services.missionTravelToMap = nullptr;  // the mission client's own travel and stop
    services.missionStopConnection = nullptr;
    UiSetGameServices(&services);

    Send(UI_MSG_TRAVEL_FIXED_MAP);
    ASSERT_TRUE(Child(CONTROL_NET_CANCEL_TRAVEL));
    Notify(CONTROL_NET_CANCEL_TRAVEL, 8);
    EXPECT_EQ(s_net, (std::vector<std::string>{"request 549", "cancel 15", "disconnect game"}));
    EXPECT_FALSE(Child(CONTROL_NET_CANCEL_TRAVEL));

    // The cancelled request answers with code 1, which ends it without a word.
    u32 result[21] = {1};
    MissionCliOnPostForTest(GC_EVENT_MAP_TRAVEL, result, sizeof(result));
    EXPECT_FALSE(MissionCliIsTravelling());
    EXPECT_FALSE(Child(CONTROL_LOADING));
    MissionCliSetNetProcsForTest(nullptr);
}

// A logout from the pregame (the exit menu stays open to it while a wait is up) returns to the login,
// whose disconnect cancels the request waited for: no wait is left over the disabled login screen.
TEST_F(UiGameTest, ALogoutFromThePregameEndsItsWaitForATravelOrACreationConnection) {
    g_pregameState = UI_STATE_PREGAME_CHAR_SELECT;
    UiCharacterRecord record = {{7}, u"Ayla", CONST_MISSIONS, 1, 0, 0, nullptr};
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_PLAY, &record);
    ASSERT_TRUE(Child(CONTROL_NET_CANCEL_TRAVEL));
    Logout(1, 0);
    EXPECT_FALSE(Child(CONTROL_NET_CANCEL_TRAVEL));
    EXPECT_TRUE(FrameIsEnabled(Child(CONTROL_PREGAME)));

    // The creation connection's wait goes too, and with it the creation: the next game entered shows
    // its loading screen.
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_CREATE_CONNECT, (void*)1);
    ASSERT_TRUE(Child(CONTROL_NET_CANCEL));
    Logout(1, 0);
    EXPECT_FALSE(Child(CONTROL_NET_CANCEL));
    EXPECT_TRUE(FrameIsEnabled(Child(CONTROL_PREGAME)));
    Connecting(3);
    EXPECT_TRUE(Child(CONTROL_LOADING));
}

// A screen asked for again while it is up (the pregame's button pressed twice) takes the place of the
// one up, as the dialogs do, instead of a second copy under the same child id.
TEST_F(UiGameTest, AScreenAskedForTwiceIsUpOnce) {
    const struct {
        u32 notifyId, child;
    } rows[] = {
        {PREGAME_NOTIFY_ACCOUNT_CREATE, CONTROL_ACCOUNT_CREATE},
        {PREGAME_NOTIFY_ACCOUNT_CREATE_SIMPLE, CONTROL_ACCOUNT_CREATE},
        {PREGAME_NOTIFY_ACCOUNT, CONTROL_ACCOUNT},
        {PREGAME_NOTIFY_ACCOUNT_LINKED, CONTROL_ACCOUNT},
        {PREGAME_NOTIFY_STORE, CONTROL_STORE},
    };
    for (const auto& row : rows) {
        Notify(CONTROL_PREGAME, row.notifyId);
        Notify(CONTROL_PREGAME, row.notifyId);
        EXPECT_EQ(ChildCount(row.child), 1u) << row.notifyId;
        while (const FrameId child = Child(row.child))
            FrameDestroy(child);
    }
}

// Server data arriving in an order or with values the frame cannot use is logged, never asserted.
TEST_F(UiGameTest, ServerOrderAndValuesThatCannotBeUsedAreLogged) {
    MapLogCapture log;
    // The controlled agent, then the init report: one game view.
    Connecting(3);
    LoadMap(3, 0);
    u32 marker[5] = {};
    Send(UI_MSG_AGENT_FOCUS_MARKER, marker);
    const FrameId view = Child(CONTROL_GAME_VIEW);
    ASSERT_TRUE(view);
    Send(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_EQ(Child(CONTROL_GAME_VIEW), view);

    // The init report without a loading screen.
    FrameDestroy(view);
    FrameDestroy(Child(CONTROL_LOADING));
    log.Take();
    Send(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_TRUE(log.Has("UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen"));
    EXPECT_TRUE(Child(CONTROL_GAME_VIEW));

    // Character creation started outside the kind page.
    FrameDestroy(Child(CONTROL_GAME_VIEW));
    Left(0);
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_CREATE_CONNECT);
    g_pregameState = UI_STATE_PREGAME_CHAR_SELECT;
    log.Take();
    Send(UI_MSG_MISSION_QUERY_ANSWERED);
    EXPECT_FALSE(Child(CONTROL_CHAR_CREATE));
    EXPECT_TRUE(log.Has("character creation start in UI state 2 ignored"));
    // ... and a second start while the creation screen exists.
    g_pregameState = UI_STATE_PREGAME_CHAR_CREATE_PREPARE;
    Send(UI_MSG_MISSION_QUERY_ANSWERED);
    const FrameId create = Child(CONTROL_CHAR_CREATE);
    ASSERT_TRUE(create);
    log.Take();
    Send(UI_MSG_MISSION_QUERY_ANSWERED);
    EXPECT_EQ(Child(CONTROL_CHAR_CREATE), create);
    EXPECT_TRUE(log.Has("ignored"));
}

TEST_F(UiGameTest, TheLastDistrictIsStoredOnlyForOutpostsAndValuesInRange) {
    const struct {
        u32  kind, type, language;
        i32  region;
        bool stored, nonInternational;
    } rows[] = {
        {MISSION_MAP_OUTPOST, 0, 3, 2, true, true},     {MISSION_MAP_OUTPOST, 0, 4, -2, true, false},
        {MISSION_MAP_OUTPOST, 4, 3, 2, false, false},   {MISSION_MAP_OUTPOST, 19, 3, 2, false, false},
        {MISSION_MAP_GAME, 0, 3, 2, false, false},      {MISSION_MAP_OUTPOST, 0, 18, 2, false, false},
        {MISSION_MAP_OUTPOST, 0, 3, 7, false, false},   {MISSION_MAP_OUTPOST, 0, 17, 6, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.language) + " " + std::to_string(row.region) + " type " +
                     std::to_string(row.type));
        for (u32 pref : {3u, 4u, 5u, 6u})
            PrefSetValue(pref, pref == 3 || pref == 5 ? 1 : 0);
        g_district[0] = row.kind, g_district[1] = row.type, g_district[2] = row.language, g_district[3] = (u32)row.region;
        MapLogCapture log;
        Connecting(3);
        Send(UI_MSG_AGENT_INIT_REPORTING);
        EXPECT_EQ(PrefGetValue(3), row.stored ? (i32)row.language : 1);
        EXPECT_EQ(PrefGetValue(4), row.stored ? row.region : 0);
        EXPECT_EQ(PrefGetValue(5), row.nonInternational ? (i32)row.language : 1);
        EXPECT_EQ(log.Has("out of range"), row.language >= 18 || row.region >= 7);
    }
}

TEST_F(UiGameTest, ASummaryTheServerWouldRefuseIsNotSent) {
    const struct {
        u32  profession;
        u32  item;
        bool sent;
    } rows[] = {{3, 100, true}, {10, 0, true}, {11, 100, false}, {3, 666, false}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.profession);
        g_gameCalls.clear();
        g_haveSummary = 1;
        g_summary = {};
        g_summary.profession = row.profession;
        g_summary.itemCount = 1;
        g_summary.items[0] = row.item;
        MapLogCapture log;
        u32 words[3] = {42, 0, 7};
        Send(UI_MSG_CHAR_SUMMARY_SAVE, words);
        EXPECT_EQ(Called("summary 42"), row.sent);
        EXPECT_EQ(log.Has("Character summary"), !row.sent);
    }
}

TEST_F(UiGameTest, LogoutSendsDirtyServerPreferencesBeforeTheDisconnect) {
    static const PrefServiceProcs procs = {[](u32, const void*) {
                                               GameCall("account prefs");
                                               return 1u;
                                           },
                                           [] { return 0u; }, nullptr};
    PrefStopForTest();
    PrefInit();
    PrefResetAccount();  // logged in
    PrefSetServiceProcs(&procs);
    PrefSetValue(3, 5);  // the last district's language: an account preference
    ASSERT_TRUE(PrefIsDirty(PREF_LOCATION_ACCT));
    g_gameCalls.clear();
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_CREATE_CONNECT);
    Send(UI_MSG_MISSION_QUERY_ANSWERED);  // state 1: ignored
    FrameCreate(game, 0, CONTROL_OTHER_DIALOG, TestProc, nullptr, nullptr);
    Notify(CONTROL_OTHER_DIALOG, 7);
    ASSERT_GE(IndexOf("disconnect"), 0);
    ASSERT_GE(IndexOf("account prefs"), 0);
    EXPECT_LT(IndexOf("account prefs"), IndexOf("disconnect"));
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));
    PrefStopForTest();
    PrefStoreStart();
}

// Account preferences the logout could not send go with the session: none is left to be sent
// over the next login's session, and changes made before that login stay unsent.
TEST_F(UiGameTest, ALogoutDropsTheAccountPreferencesItCouldNotSend) {
    static const PrefServiceProcs procs = {[](u32, const void*) {
                                               GameCall("account prefs refused");
                                               return 0u;
                                           },
                                           [] { return 0u; }, nullptr};
    InitInstallation();
    PrefStopForTest();
    PrefInit();
    PrefResetAccount();  // logged in
    PrefSetServiceProcs(&procs);
    PrefSetValue(3, 5);
    g_gameCalls.clear();
    FrameCreate(game, 0, CONTROL_OTHER_DIALOG, TestProc, nullptr, nullptr);
    Notify(CONTROL_OTHER_DIALOG, 7);
    ASSERT_GE(IndexOf("account prefs refused"), 0);
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));
    PrefSetValue(3, 6);  // at the login screen
    EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_ACCT));
    UiAccountRecord record = {{1, 2, 3, 4}, u"player@example.org", 0, {1, 0, 0, 0}};
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_LOGGED_IN, &record);
    PrefSetValue(3, 5);
    EXPECT_TRUE(PrefIsDirty(PREF_LOCATION_ACCT));
    PrefStopForTest();
    PrefStoreStart();
}

// The character's preferences are sent on its own connection: the next game server hands its
// stored copy back over what the store holds, and after a leave there is no character to send with.
TEST_F(UiGameTest, TheCharacter_sChangedPreferencesLeaveBeforeItsGameConnection) {
    static std::vector<std::vector<u8>> s_charBlobs;
    ChCliSetSendPrefsProcForTest([](u32 bytes, const void* data) {
        s_charBlobs.emplace_back((const u8*)data, (const u8*)data + bytes);
        return 1u;
    });
    PrefStopForTest();
    PrefInit();
    PrefResetAccount();  // logged in
    const struct {
        const char* name;
        void (*leave)();
    } rows[] = {
        {"travel to another map", [] { Connecting(4); }},
        {"logout to the character select", [] { Logout(1, 1); }},
        {"logout", [] { Logout(1, 0); }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Connecting(3);
        LoadMap(3, 0);
        Send(UI_MSG_AGENT_INIT_REPORTING);
        ASSERT_EQ(UiGetState(), UI_STATE_GAME);
        s_charBlobs.clear();
        PrefSetFlag(11, PrefGetFlag(11) ? 0 : 1);  // a character preference
        TArray<u8> changed;
        PrefBlobBuild(PREF_LOCATION_CHAR, &changed);
        row.leave();
        ASSERT_EQ(s_charBlobs.size(), 1u);
        EXPECT_EQ(s_charBlobs[0], std::vector<u8>(changed.Ptr(), changed.Ptr() + changed.Count()));
        EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_CHAR));
        Left(0);
    }
    ChCliSetSendPrefsProcForTest(nullptr);
    PrefStopForTest();
    PrefStoreStart();
}

// An account the server keeps no preferences for: the blob is empty, though the network client's
// buffer has an address. The account's defaults stay and nothing asserts.
TEST_F(UiGameTest, AnEmptyAccountBlobAtLoginLeavesTheAccountDefaults) {
    InitInstallation();
    PrefStopForTest();
    PrefInit();
    UiGameServices services = Recording();
    services.netGetAccountData = [](u32* bytes, const void** data) {
        static const u8 s_buffer[16] = {};
        *bytes = 0;
        *data = s_buffer;
        return 1u;
    };
    UiSetGameServices(&services);
    PrefSetFlag(0, 1);
    UiAccountRecord record = {{1, 2, 3, 4}, u"player@example.org", 0, {1, 0, 0, 0}};
    Notify(CONTROL_PREGAME, PREGAME_NOTIFY_LOGGED_IN, &record);
    EXPECT_EQ(PrefGetFlag(0), 0u);
    PrefStopForTest();
    PrefStoreStart();
}

// The text language after the login follows the account's territory: a refused language is
// replaced, and so is none (an installation of territory 5 or 6 accepts no text language before
// the login), which the language service spreads to the preferences and the text service.
i32 g_loginInstallTerritory;
u32 g_loginAccountTerritory;

TEST_F(UiGameTest, TheLoginReplacesATextLanguageTheAccountsTerritoryRefusesOrNoneAtAll) {
    InitInstallation();
    PrefStopForTest();
    PrefInit();
    static const UiLanguageProcs languageProcs = {[] { return 0u; }, [] { return g_loginInstallTerritory; }};
    UiLanguageSetProcs(&languageProcs);
    static const UiNetProcs net = {nullptr, [] { return g_loginAccountTerritory; }, nullptr};
    UiSetNetProcs(&net);
    // The replacement: the system's language when the territory takes it, else the first it
    // takes of 0..10, else the system's language all the same.
    const i32 osDefault = (i32)OsGetDefaultLanguage();
    const i32 outsideRegional = osDefault == 7 ? 0 : osDefault;
    const struct {
        i32  install;
        u32  account;
        i32  before;  // the text language the start chose, -1 for none
        i32  after;
        bool replaced;
    } rows[] = {
        {5, 0, -1, outsideRegional, true},
        {5, 5, -1, osDefault, true},
        {6, 6, -1, osDefault, true},
        {0, 5, 3, osDefault, true},
        {0, 0, 3, 3, false},
    };
    g_pregameState = UI_STATE_PREGAME_CHAR_SELECT;  // the pregame's state once the login is done
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.install) + " " + std::to_string(row.account) + " " + std::to_string(row.before));
        UiLanguageResetForTest();
        g_loginInstallTerritory = row.install;
        g_loginAccountTerritory = row.account;
        if (row.before != UI_LANGUAGE_NONE) {
            UiLanguageStore(row.before, UI_LANGUAGE_TEXT);
        }
        UiAccountRecord record = {{1, 2, 3, 4}, u"player@example.org", (i32)row.account, {1, 0, 0, 0}};
        Notify(CONTROL_PREGAME, PREGAME_NOTIFY_LOGGED_IN, &record);
        EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), row.after);
        EXPECT_EQ(TextGetLanguage(), (u32)row.after);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), row.after);
        EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO),
                  row.replaced ? (i32)LangGetValidAudio((u32)row.after) : UI_LANGUAGE_NONE);
    }
    UiLanguageResetForTest();
    UiSetNetProcs(nullptr);
    UiLanguageSetProcs(nullptr);
    PrefStopForTest();
    PrefStoreStart();
}

TEST_F(UiGameTest, TheAutomaticLoginIsHandedToThePregameAndItsPasswordWiped) {
    MainCliLoginInfo* start = IUiGetStartInfoForLogin();
    std::memcpy(start->password, u"secret", 14);
    std::memcpy(start->securityCharacterName, u"Ayla", 10);
    UiGameServices services = Recording();
    services.missionGetAccountName = []() -> const char16_t* { return u"player@example.org"; };
    UiSetGameServices(&services);
    g_passwordSeenByPregame = false;
    Logout(1, 0);
    FrameCreate(game, 0, CONTROL_OTHER_DIALOG, TestProc, nullptr, nullptr);
    Notify(CONTROL_OTHER_DIALOG, 7);
    EXPECT_TRUE(g_passwordSeenByPregame);
    EXPECT_EQ(start->password[0], 0);
    std::memset(start->securityCharacterName, 0, sizeof(start->securityCharacterName));
}

TEST_F(UiGameTest, ASecondGameFrameAsserts) {
    EXPECT_DEATH(FrameCreate(root, 0, 3, UiGameProc, nullptr, nullptr), Asserts("!s_instance++"));
}

}  // namespace
