// Gadget views: made by the gadget client's agent records through the agent view's entries, with
// a test gadget model (activation, idle and launch sequences, the execute event, action point
// 0x884E); activation and the drop table, launches and projectiles with the two kept behaviours,
// awaited impacts with the sink view, selection, names, colours and the flush.
#include "AvTestKit.h"

#include "AgentView/AvGadget.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvProj.h"
#include "Const/ConstTables.h"
#include "Const/ConstTest.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCliContext.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Msg/MsgChannel.h"
#include "Gadget/Cli/GadgetCli.h"
#include "Gadget/Cli/GadgetCliProcs.h"
#include "Gadget/Cli/GadgetCliTest.h"
#include "Support/AgentSpawn.h"

#include <cmath>

namespace {

using avtest::AvTest;
using avtest::Map;

constexpr u32 GADGET_FILE = 4100;
constexpr u32 BARE_FILE   = 4101;  // a model without the gadget's sequences
constexpr u32 ARROW_FILE  = 4102;
constexpr u32 EFFECT      = 7;     // the effect row whose model is ARROW_FILE
constexpr u32 KIND_CHEST  = 1;     // selectable, scale 150
constexpr u32 KIND_PLAIN  = 2;     // not selectable
constexpr u32 KIND_BARE   = 3;
constexpr u32 KIND_HIDDEN = 4;

constexpr float ACTIVATE_EVENT = 0.5f;  // the activation sequence's event 1
constexpr float LAUNCH_EVENT   = 0.3f;  // the launch sequence's execute event

std::u16string FilePath(u32 fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return path;
}

// The key of the sequence a model plays (0 none) and its play flags.
u32 Playing(HModel model, u32* flags = nullptr) {
    const MdlCursor& cursor = MdlFromHandle(model)->m_seq;
    if (flags)
        *flags = cursor.flags;
    return cursor.seq ? cursor.seq->key : 0;
}

std::vector<ConstEffect>& Effects() {
    static std::vector<ConstEffect> rows(CONST_EFFECT_ROWS);
    return rows;
}

class AvGadgetTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        static const GadgetCliUpProcs procs = {
            AvCreateGadget, AvDestroyGadget,         AvGadgetLaunch,   AvGadgetActivate,       AvGadgetIdle,
            AvGadgetSetUnselectable, AvGadgetSetColor, AvGadgetApplyTeamColor, CompositeDrawTeamEmblem,
        };
        GadgetCliSetUpProcs(&procs);
        for (u32 i = 0; i < CONST_EFFECT_ROWS; ++i)
            Effects()[i] = {i, 0, 0, 0};
        Effects()[EFFECT].fileId = ARROW_FILE;
        ConstEffectSetForTest(Effects().data());
        // Sequences in key order, in ticks of 1/100000 s; events in seconds from the sequence's start.
        MakeModel(FilePath(GADGET_FILE),
                  {{AV_GADGET_SEQ_ACTIVATE, 100000, 200000, {{ACTIVATE_EVENT, 1}}},
                   {AV_GADGET_SEQ_IDLE, 0, 100000},
                   {AV_GADGET_SEQ_LAUNCH, 200000, 300000, {{LAUNCH_EVENT, 1}}}},
                  {}, {{AV_GADGET_POINT_LAUNCH, 0, 0, -50}});
        MakeModel(FilePath(BARE_FILE), {{0x1234, 0, 100000}});
        MakeModel(FilePath(ARROW_FILE), {{AV_PROJ_SEQ_FLIGHT, 0, 1000}});
        GadgetCliSetKind(KIND_CHEST, GADGET_FILE, 2, 150, u"Chest");
        GadgetCliSetKind(KIND_PLAIN, GADGET_FILE, 0, 100, u"Plain");
        GadgetCliSetKind(KIND_BARE, BARE_FILE, 4, 100, u"Bare");
        GadgetCliSetKindHidden(KIND_HIDDEN);
        LogSinkRegister(OnLog);
        Errors().clear();
    }
    void TearDown() override {
        LogSinkUnregister(OnLog);
        AvTest::TearDown();
        GadgetCliSetUpProcs(nullptr);
        ConstEffectSetForTest(nullptr);
    }

    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static void OnLog(u32 severity, const char16_t* text) {
        if (severity != LOG_ERROR)
            return;
        std::string line;
        for (; *text; ++text)
            line += (char)*text;
        Errors().push_back(line);
    }
    static bool Logged(const std::string& text) {
        for (const std::string& line : Errors())
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // A gadget agent of a kind in both worlds; the gadget client's record makes its view.
    CAvGadget* AddGadget(AgentId id, u32 kind, float x = 1000, float y = 1000) {
        EXPECT_TRUE(SpawnTestAgent(id, AGENT_DEF_GADGET, kind, x, y));
        return static_cast<CAvGadget*>(ManagerFindGadget(id));
    }
    void RemoveAgent(AgentId id) {
        for (u32 world = 0; world < WORLD_COUNT; ++world)
            AgAgentDestroy(AgFind(world, id));
        AgentAdvance(0);
    }
    // The flat ground between the gadget and a target, so that arcs plan.
    static void Ground(float x0, float y0, float x1, float y1) {
        Map().profile = {{x0, y0, 0}, {(x0 + x1) / 2, (y0 + y1) / 2, 0}, {x1, y1, 0}};
    }
    static u32 Awaiting(u32 key) {
        u32 count = 0;
        CAvChar* sink = AvCharSink();
        for (auto* queue : {&sink->m_actionQueue, &sink->m_actionSidelineQueue})
            for (IAgentView::ActionChar* a = queue->Head(); a; a = queue->Next(a))
                count += a->code == ACTION_CHAR_AWAIT_IMPACT && a->payload[0] == key;
        return count;
    }
};

TEST_F(AvGadgetTest, ViewsFollowTheKindsModelScaleNameAndSelection) {
    CAvGadget* chest = AddGadget(10, KIND_CHEST);
    CAvGadget* plain = AddGadget(11, KIND_PLAIN, 1200);
    AddGadget(12, KIND_HIDDEN, 1400);
    ASSERT_NE(chest, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(AvAgentGetType(12), 0u);  // a hidden kind has no view
    ASSERT_NE(chest->m_model, nullptr);
    EXPECT_FLOAT_EQ(chest->m_scale, 1.5f);
    EXPECT_FLOAT_EQ(plain->m_scale, 1.0f);
    EXPECT_EQ(chest->m_kindFlags, 2u);
    EXPECT_EQ(AvGadgetGetKind(10), GadgetCliGetKind(KIND_CHEST));
    EXPECT_EQ(Playing(chest->m_model), AV_GADGET_SEQ_IDLE);

    AvNameInfo primary{}, secondary{u"x", 5, 6, 7, 8};
    chest->GetNameInfo(&primary, &secondary);
    EXPECT_EQ(std::u16string(primary.text), u"Chest");
    EXPECT_EQ(primary.colour, 0xFFFFFF00u);
    EXPECT_EQ(primary.dimColour, 0xC0FFFF00u);
    EXPECT_EQ(secondary.text, nullptr);
    EXPECT_EQ(secondary.colour, 6u);  // untouched
    GadgetCliSetName(10, u"Old chest");
    chest->GetNameInfo(&primary, nullptr);
    EXPECT_EQ(std::u16string(primary.text), u"Old chest");
    AvHighlight ring{};
    chest->GetHighlight(true, &ring);
    EXPECT_EQ(ring.colour, 0xFF00FF00u);
    chest->GetHighlight(false, &ring);
    EXPECT_EQ(ring.colour, 0x6000FF00u);
    EXPECT_EQ(ring.art, 1u);

    // Selectable only with kind bit 1 or 2 and while not made unselectable (state bit 5).
    EXPECT_EQ(AvAgentTestFilter(10, AV_TYPE_GADGET), 1u);
    EXPECT_EQ(AvAgentTestFilter(10, AV_TYPE_ITEM), 0u);
    EXPECT_EQ(AvAgentTestFilter(11, AV_TYPE_GADGET), 0u);
    chest->SetTargeted(true);
    GadgetCliSetState(10, 0x20);
    EXPECT_EQ(AvAgentTestFilter(10, AV_TYPE_GADGET), 0u);
    EXPECT_FALSE(chest->m_flags & AV_AGENT_FLAG_TARGET);
    GadgetCliSetState(10, 0);
    EXPECT_EQ(AvAgentTestFilter(10, AV_TYPE_GADGET), 1u);

    // The agent's end removes the view; a view left without an agent layer's gadget is refused.
    RemoveAgent(10);
    EXPECT_EQ(ManagerFindGadget(10), nullptr);
    AvGadgetLaunch(10);
    EXPECT_TRUE(Logged("no gadget view"));
}

TEST_F(AvGadgetTest, ActivationReleasesTheGadgetsDropsAtItsEventAndIdleEndsTheBusyState) {
    CAvGadget* chest = AddGadget(10, KIND_CHEST);
    AddGadget(11, KIND_CHEST, 1500);
    for (u32 item : {20u, 21u, 22u})
        AvGadgetAddDrop(item, 10);
    AvGadgetAddDrop(23, 11);
    GadgetCliSetState(10, 1);
    EXPECT_TRUE(chest->m_flags & AV_GADGET_FLAG_BUSY);
    EXPECT_EQ(Playing(chest->m_model), AV_GADGET_SEQ_ACTIVATE);
    AvUpdate(ACTIVATE_EVENT - 0.1f);
    EXPECT_EQ(AvGadgetGetDropCountForTest(), 4u);  // before the event
    AvUpdate(0.2f);
    EXPECT_EQ(AvGadgetGetDropCountForTest(), 1u);  // the other gadget's item stays
    GadgetCliSetState(10, 0);
    EXPECT_FALSE(chest->m_flags & AV_GADGET_FLAG_BUSY);
    EXPECT_EQ(Playing(chest->m_model), AV_GADGET_SEQ_IDLE);

    // A model without the activation sequence releases at the next trigger update; without an
    // idle sequence only the busy state ends.
    CAvGadget* bare = AddGadget(12, KIND_BARE, 2000);
    AvGadgetAddDrop(24, 12);
    GadgetCliSetState(12, 1);
    AvUpdate(0.01f);
    EXPECT_EQ(AvGadgetGetDropCountForTest(), 1u);
    GadgetCliSetState(12, 0);
    EXPECT_FALSE(bare->m_flags & AV_GADGET_FLAG_BUSY);
}

TEST_F(AvGadgetTest, ProjectilesShareALaunchTriggerOnlyTheFirstFliesAndUnlinkedTriggersEachFly) {
    AddGadget(10, KIND_CHEST);
    Ground(1000, 1000, 1600, 1000);
    const AgentPoint target = AgentPointMake(1600, 1000);

    // Queued before any launch: a trigger of delay 0 outside the gadget's list, flying at the
    // next trigger update. Two such get a trigger each and both fly.
    CAvGadget* gadget = static_cast<CAvGadget*>(ManagerFindGadget(10));
    AvGadgetQueueProjectile(10, &target, 1.0f, EFFECT, 1);
    AvGadgetQueueProjectile(10, &target, 1.0f, EFFECT, 2);
    EXPECT_EQ(gadget->m_triggers.Count(), 0u);
    EXPECT_EQ(gadget->m_actions.Count(), 2u);
    AvUpdate(0.01f);
    EXPECT_EQ(AvProjGetCount(), 2u);
    EXPECT_EQ(gadget->m_actions.Count(), 0u);
    EXPECT_EQ(gadget->m_triggers.Count(), 2u);  // their impacts
    AvUpdate(1.1f);
    EXPECT_EQ(gadget->m_triggers.Count(), 0u);
    TArray<HGrModel> list;
    AvProjRenderAll(1.2f, &list);
    EXPECT_EQ(AvProjGetCount(), 0u);

    // After a launch two projectiles share its trigger: at the execute event only the first
    // flies; the second waits in the gadget's actions until the gadget flushes.
    GadgetCliLaunch(10);
    EXPECT_EQ(gadget->m_triggers.Count(), 1u);
    AvGadgetQueueProjectile(10, &target, 1.0f, EFFECT, 3);
    AvGadgetQueueProjectile(10, &target, 1.0f, EFFECT, 4);
    AvUpdate(LAUNCH_EVENT - 0.1f);
    EXPECT_EQ(AvProjGetCount(), 0u);
    AvUpdate(0.2f);
    EXPECT_EQ(AvProjGetCount(), 1u);
    EXPECT_EQ(gadget->m_actions.Count(), 1u);
    gadget->FlushPending();
    EXPECT_EQ(gadget->m_actions.Count(), 0u);
    EXPECT_EQ(gadget->m_triggers.Count(), 0u);
    EXPECT_EQ(AvProjGetCount(), 1u);

    // Flight times and targets that are not finite are dropped; a negative time lands at once.
    AvGadgetQueueProjectile(10, &target, NAN, EFFECT, 5);
    const AgentPoint far = AgentPointMake(INFINITY, 1000);
    AvGadgetQueueProjectile(10, &far, 1.0f, EFFECT, 6);
    EXPECT_EQ(gadget->m_actions.Count(), 0u);
    EXPECT_TRUE(Logged("not finite"));
    AvGadgetQueueProjectile(10, &target, -3.0f, EFFECT, 7);
    float flight = 1;
    std::memcpy(&flight, &gadget->m_actions.Head()->payload[1], 4);
    EXPECT_EQ(flight, 0.0f);
}

TEST_F(AvGadgetTest, AnAwaitedImpactRunsOnTheSinkWhenTheProjectileArrives) {
    AddGadget(10, KIND_CHEST);
    Ground(1000, 1000, 1600, 1000);
    const AgentPoint target = AgentPointMake(1600, 1000);
    CAvGadget* gadget = static_cast<CAvGadget*>(ManagerFindGadget(10));
    ASSERT_NE(AvCharSink(), nullptr);
    AvGadgetQueueProjectile(10, &target, 0.8f, EFFECT, 0x51);
    AvUpdate(0.01f);  // flies; its impact trigger joins the gadget's list
    ASSERT_EQ(gadget->m_triggers.Count(), 1u);
    AvGadgetQueueImpact(10, 0x51, 9);
    EXPECT_EQ(gadget->m_triggers.Head()->actions.Count(), 1u);
    EXPECT_EQ(Awaiting(0x51), 1u);
    AvUpdate(0.5f);
    EXPECT_EQ(Awaiting(0x51), 1u);
    AvUpdate(0.4f);  // arrived
    EXPECT_EQ(Awaiting(0x51), 0u);
    EXPECT_EQ(gadget->m_actions.Count(), 0u);

    // An impact with no impact trigger in the list gets one of delay 0 outside it.
    AvGadgetQueueImpact(10, 0x52, 9);
    EXPECT_EQ(gadget->m_triggers.Count(), 0u);
    EXPECT_EQ(Awaiting(0x52), 1u);
    AvUpdate(0.01f);
    EXPECT_EQ(Awaiting(0x52), 0u);
}

TEST_F(AvGadgetTest, LaunchesWithoutTheSequenceOrItsEventAreLoggedAndLeaveAtOnce) {
    AddGadget(12, KIND_BARE);
    Ground(1000, 1000, 1600, 1000);
    const AgentPoint target = AgentPointMake(1600, 1000);
    GadgetCliLaunch(12);
    EXPECT_TRUE(Logged("Gadget lacks launch animation"));
    EXPECT_TRUE(Logged("Gadget launch animation lacks execute trigger"));
    AvGadgetQueueProjectile(12, &target, 1.0f, EFFECT, 1);
    AvUpdate(0.01f);
    EXPECT_EQ(AvProjGetCount(), 1u);
}

TEST_F(AvGadgetTest, AFlushFiresTheLaunchTriggerAndDropsTheActivation) {
    AddGadget(10, KIND_CHEST);
    Ground(1000, 1000, 1600, 1000);
    const AgentPoint target = AgentPointMake(1600, 1000);
    AvGadgetAddDrop(20, 10);
    GadgetCliSetState(10, 1);
    GadgetCliLaunch(10);
    AvGadgetQueueProjectile(10, &target, 1.0f, EFFECT, 1);
    RemoveAgent(10);  // the view flushes and goes
    EXPECT_EQ(AvProjGetCount(), 1u);       // the launch fired in the flush
    EXPECT_EQ(AvGadgetGetDropCountForTest(), 0u);  // the activation was dropped; the view's drops go with it
    AvUpdate(2.0f);
    EXPECT_EQ(TriggerGetQueuedCount(), 0u);
}

// A grey 8 x 8 texture that may be changed, as a model's blit texture.
HGrTexture GreyTexture() {
    const u32 dims[2] = {8, 8};
    void**    bits    = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
    for (u32 i = 0; i < 64; ++i)
        ((u32*)bits[0])[i] = 0xFF808080;
    return GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, dims, 1,
                           GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
}

TEST_F(AvGadgetTest, ColoursTintTheBlitTextureAndTeamTokensNeedATeamEntry) {
    CAvGadget* chest = AddGadget(10, KIND_CHEST);
    // Without a blit texture nothing is tinted.
    IGrTextureResetFrameCost();
    AvGadgetSetColor(10, 3);
    EXPECT_EQ(IGrTextureGetFrameCost(), 0u);

    HGrTexture texture = GreyTexture();
    ModelSetBlitTexture(chest->m_model, 1, texture);
    IGrTextureResetFrameCost();
    AvGadgetSetColor(10, 3);
    EXPECT_EQ(IGrTextureGetFrameCost(), 1u);  // one adjustment
    IGrTextureResetFrameCost();
    AvGadgetSetColor(10, 0);  // restored only
    EXPECT_EQ(IGrTextureGetFrameCost(), 0u);

    // A token without a team entry paints nothing; one of a party without a guild takes its
    // team's colour.
    AvGadgetApplyTeamColor(10, 0x99);
    EXPECT_TRUE(Logged("names no team entry"));
    EXPECT_EQ(IGrTextureGetFrameCost(), 0u);
#pragma pack(push, 4)
    struct TeamParty {  // 0x1ad as the mission channel decodes it
        u32      id, partyId, teamToken, flags, team, extra;
        char16_t name[20];
    } party{0x1ad, 4, 0x99, 0, 2, 0, u"Team"};
#pragma pack(pop)
    u32         largest = 0;
    MsgChannel* channel = MsgChannelAcquire(MSG_PROTOCOL_GAME, nullptr, &largest);
    ASSERT_NE(channel, nullptr);
    ASSERT_EQ(MsgChannelGetRecvDef(channel, 0x1ad)->dispatch(&party, nullptr), 1);
    MsgChannelRelease(channel);
    GadgetCliSetTeam(10, 0x99);
    EXPECT_EQ(IGrTextureGetFrameCost(), 1u);

    // The props' painter: the team colour for a party without a guild, with or without the
    // tabard wish; nothing for a token without an entry.
    IGrTextureResetFrameCost();
    GadgetCliPaintTeam(texture, 0x98, 1);
    EXPECT_EQ(IGrTextureGetFrameCost(), 0u);
    GadgetCliPaintTeam(texture, 0x99, 0);
    GadgetCliPaintTeam(texture, 0x99, 1);
    EXPECT_EQ(IGrTextureGetFrameCost(), 2u);
    HandleClose(texture);
}

// A chest with items dropped into it: they wait hidden until its activation event, then fall with
// the drop animation and land with their drop sound when it ends; an item of another gadget stays.
class AvGadgetDropTest : public AvGadgetTest {
protected:
    static constexpr u32 ITEM_FILE = 3000;
    static std::vector<std::u16string>& Plays() {
        static std::vector<std::u16string> s_plays;
        return s_plays;
    }
    void SetUp() override {
        AvGadgetTest::SetUp();
        static const SndTestRecorder recorder = {
            [](const char16_t* file, u32, const f32[3], f32, HSound) { Plays().push_back(file); }, nullptr, nullptr};
        Plays().clear();
        SndTestSetRecorder(&recorder);
        ItemCliReset();
        MakeModel(FilePath(ITEM_FILE), {{AV_ITEM_SEQUENCE, 0, 100000}});
        MakeModel(FilePath(AV_ITEM_MARKER_FILE), {{0, 0, 100000}});
        MakeModel(FilePath(AV_ITEM_DROP_FILE), {{0, 0, 50000}}, {}, {{AV_ITEM_DROP_POINT, 0, 0, -10}});  // 0.5 s
    }
    void TearDown() override {
        AvShutdown();
        ItemCliReset();
        SndTestSetRecorder(nullptr);
        AvGadgetTest::TearDown();
    }
    CAvItem* AddItem(u32 agentId, u32 itemId) {
        ItemClient::SetGeneral(itemId, ITEM_FILE, 20, 0, 0, 0, 0, 0, 10);
        ItemClient::SetDetail(itemId, 1, 1, TextEncodeId(5000), 0, nullptr);
        AddAgent(agentId, 1000, 1000);
        AvCreateItem(agentId, itemId);
        return static_cast<CAvItem*>(ManagerFindItem(agentId));
    }
    static bool Shown(const CAvItem* view) { return view->m_flags & AV_ITEM_FLAG_SHOWN; }
};

TEST_F(AvGadgetDropTest, AChestReleasesExactlyItsItemsAtItsActivationEvent) {
    AddGadget(10, KIND_CHEST);
    AddGadget(11, KIND_CHEST, 1500);
    for (u32 agent : {20u, 21u, 22u})
        for (u32 report = 0; report < 100; ++report)  // a repeated report holds the item back once
            AvDropItem(agent, 10);
    AvDropItem(23, 11);
    EXPECT_EQ(AvGadgetGetDropCountForTest(), 4u);
    std::vector<CAvItem*> mine;
    for (u32 i = 0; i < 3; ++i)
        mine.push_back(AddItem(20 + i, 1 + i));
    CAvItem* other = AddItem(23, 4);
    for (CAvItem* view : mine)
        ASSERT_NE(view, nullptr);
    for (CAvItem* view : {mine[0], mine[1], mine[2], other})
        EXPECT_FALSE(Shown(view));

    GadgetCliSetState(10, 1);
    AvUpdate(ACTIVATE_EVENT - 0.1f);
    EXPECT_FALSE(Shown(mine[0]));
    AvUpdate(0.2f);  // the event: each falls with the drop animation
    for (CAvItem* view : mine) {
        EXPECT_TRUE(Shown(view));
        EXPECT_NE(view->m_dropModel, nullptr);
    }
    EXPECT_FALSE(Shown(other));
    EXPECT_EQ(AvGadgetGetDropCountForTest(), 1u);
    AvUpdate(0.49f);  // the drop animation lasts 0.5 s from the update that reached the event
    EXPECT_TRUE(Plays().empty());
    AvUpdate(0.02f);
    for (CAvItem* view : mine) {
        EXPECT_EQ(view->m_dropModel, nullptr);
        EXPECT_NE(view->m_marker, nullptr);
    }
    EXPECT_EQ(Plays(), (std::vector<std::u16string>(3, FilePath(AvItemDropSound(20)))));
    EXPECT_FALSE(Shown(other));
}

TEST_F(AvGadgetDropTest, ItemsShowWhenTheChestLetsThemGoEarlyOrItsViewGoes) {
    AddGadget(10, KIND_CHEST);
    AddGadget(11, KIND_CHEST, 1500);
    AvDropItem(30, 10);
    GadgetCliSetState(10, 1);
    AvUpdate(ACTIVATE_EVENT + 0.1f);  // the chest opens before the item's view is made
    EXPECT_TRUE(Shown(AddItem(30, 1)));

    AvDropItem(31, 11);
    CAvItem* held = AddItem(31, 2);
    EXPECT_FALSE(Shown(held));
    AvDestroyGadget(11);  // the chest's view goes before it opens
    EXPECT_TRUE(Shown(held));
    EXPECT_EQ(AvGadgetGetDropCountForTest(), 0u);
}

}  // namespace
