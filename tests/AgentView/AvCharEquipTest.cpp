// Character attachments: link objects wait for their models' fade before they go, the water's wake
// follows the focus character alone, carried objects and re-equips from the API.
#include "AvTestKit.h"

#include "AgentView/AvChar.h"
#include "AgentView/AvCharAnim.h"
#include "Base/Rtl/Exe/File.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliPresent.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Model/MdlInstance.h"
#include "Support/MapFiles.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using namespace avtest;

struct BareChar : CAvChar {
    BareChar(u32 agentId, u32 allegiance) : CAvChar(agentId, allegiance, BareView{}) {}
};

class AvCharEquip : public AvTest {
protected:
    CAvChar* AddChar(AgentId id, float x, float y, u32 allegiance = 1) {
        AddAgent(id, x, y);
        auto* view = new BareChar(id, allegiance);
        ManagerAddAgent(view);
        return view;
    }
    // A model registered under the archive path of a file id, so the views find it by id.
    HModel FileModel(u32 fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        return MakeModel(path, {{1, 0, 100000}});
    }
};

TEST_F(AvCharEquip, ALinkObjectWhoseModelStillFadesGoesWhenTheFadeEnds) {
    CAvChar* view = AddChar(1, 1000, 1000);
    view->SetModel(MakeModel(u"body", {{1, 0, 100000}}, {}, {{0x8EBF, 0, 0, -50}}));
    FileModel(7001);
    ASSERT_NE(view->AttachLink(1, 5, 7001, 1, 0x3), nullptr);
    ASSERT_NE(view->m_linkObjects.Head(), nullptr);
    // Asked again with bit 0: the one there is answered.
    EXPECT_EQ(view->AttachLink(1, 5, 7001, 1, 0x3), view->m_linkObjects.Head());

    ModelSetFadeTimeForTest([](HModel, u32) { return 0.7f; });
    view->DetachLink(1, 5);
    ASSERT_NE(view->m_linkObjects.Head(), nullptr);
    EXPECT_EQ(view->m_linkObjects.Head()->pending, 1u);
    ModelSetFadeTimeForTest([](HModel, u32) { return 0.0f; });
    TriggerUpdate(0.65f);
    EXPECT_NE(view->m_linkObjects.Head(), nullptr);
    TriggerUpdate(0.1f);
    EXPECT_EQ(view->m_linkObjects.Head(), nullptr);

    // Nothing attaches to the dead.
    view->m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
    EXPECT_EQ(view->AttachLink(1, 5, 7001, 1, 0x3), nullptr);
}

TEST_F(AvCharEquip, OnlyTheFocusCharacterGetsTheWakeOfItsWater) {
    FileModel(143790);
    Map().water     = -10;  // z grows downwards: the ground at 0 lies 10 under the surface
    Map().waterType = 3;    // a wake, no splash
    CAvChar* focus = AddChar(1, 1000, 1000);
    CAvChar* other = AddChar(2, 1200, 1000);
    focus->SetFocus(true);
    const u32 before = GhostGetLiveCount();
    focus->Update(0.01f);
    other->Update(0.01f);
    EXPECT_TRUE(focus->m_charFlags & AV_CHAR_FLAG_IN_WATER);
    EXPECT_TRUE(other->m_charFlags & AV_CHAR_FLAG_IN_WATER);
    EXPECT_FALSE(focus->m_charFlags & AV_CHAR_FLAG_DEEP_WATER);  // not more than 24 below the surface
    Map().water = -30;
    focus->Update(0.01f);
    EXPECT_TRUE(focus->m_charFlags & AV_CHAR_FLAG_DEEP_WATER);
    EXPECT_EQ(GhostGetLiveCount(), before + 1);  // still the one wake
    EXPECT_EQ(GhostGetLiveCount(), before + 1);
    ASSERT_NE(GhostFindWaterEffect(1), nullptr);
    EXPECT_EQ(GhostFindWaterEffect(2), nullptr);
    // Out of the water: the wake ends at once.
    Map().water = 10;
    focus->Update(0.01f);
    EXPECT_FALSE(focus->m_charFlags & AV_CHAR_FLAG_IN_WATER);
    EXPECT_EQ(GhostFindWaterEffect(1), nullptr);
}

}  // namespace

// The API's carried objects: a kind of the carried table goes into the visible status (bits
// 16-23); with empty hands only kind 5 shows a model (14392 as link type 9, letter set 2); the
// removal clears bits 16-30 and takes the model away. A kind past the status field is refused.
TEST_F(AvCharEquip, CarriedObjectsShownAndRemovedFromTheApi) {
    constexpr AgentId ID = 3;
    CAvChar* view = AddChar(ID, 1000, 1000);
    view->SetModel(MakeModel(u"body", {{1, 0, 100000}}, {}, {{0x5F19EA9B, 0, 0, -50}}));
    FileModel(14392);
    EXPECT_EQ(AvCharIsCarrying(ID), 0u);

    AvCharSetCarried(ID, 2);  // empty hands: nothing to replace
    EXPECT_EQ(AvCharIsCarrying(ID), 1u);
    EXPECT_EQ(view->m_dataVisible.status & 0x7FFF0000, 0x20000u);
    EXPECT_EQ(view->m_linkObjects.Head(), nullptr);

    AvCharSetCarried(ID, 5);
    EXPECT_EQ(view->m_dataVisible.status & 0x7FFF0000, 0x50000u);
    const IAgentView::LinkObject* link = view->m_linkObjects.Head();
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->type, 9u);
    EXPECT_EQ(view->m_letterSet, 2u);

    MapLogCapture log;
    AvCharSetCarried(ID, 0x100);
    EXPECT_EQ(log.Take().size(), 1u);
    EXPECT_EQ(view->m_dataVisible.status & 0x7FFF0000, 0x50000u);

    view->m_dataVisible.status |= 0x1000000;  // an off-hand kind goes too
    AvCharClearCarried(ID);
    EXPECT_EQ(AvCharIsCarrying(ID), 0u);
    EXPECT_EQ(view->m_dataVisible.status & 0x7FFF0000, 0u);
    TriggerUpdate(0.01f);
    EXPECT_EQ(view->m_linkObjects.Head(), nullptr);

    // Without a character view: nothing, and nothing carried.
    AvCharSetCarried(ID + 1, 5);
    AvCharClearCarried(ID + 1);
    EXPECT_EQ(AvCharIsCarrying(ID + 1), 0u);
    EXPECT_TRUE(log.Take().empty());
}

// A re-equip queues the character client's hand items (the weapons message's record slots 0 and
// 1; an empty hand queues nothing), with clear the unequipping of both hands; the end of a
// cinematic queues the hand items of every character again.
TEST_F(AvCharEquip, ReequipAndTheEndOfACinematicQueueTheHandItems) {
    constexpr AgentId ID = 4;
    // A character agent of a monster class: the character client keeps a record of it.
    AgentRegisterDef(AGENT_DEF_CHAR, ChCliBaseFactory);
    for (u32 world = 0; world < WORLD_COUNT; ++world) {
        AgentCreateParams p{};
        p.world          = world;
        p.id             = ID;
        p.classValue     = CHAR_CLASS_MONSTER_BASE + 1;
        p.kind           = AGENT_DEF_CHAR;
        p.position       = AgentPointMake(1000, 1000);
        p.direction      = {1, 0};
        p.maxSpeed       = 100;
        p.moveSpeed      = 1;
        p.boundingRadius = 20;
        p.pointTime      = AgGetContext()->world[world].timerQueue.GetTime();
        p.targetPoint    = AgentPointNone();
        p.segmentPoint   = AgentPointNone();
        ASSERT_NE(AgAgentCreate(p), nullptr);
    }
    AgentAdvance(0);
    CAvChar* view = new BareChar(ID, 1);
    ManagerAddAgent(view);
    auto queued = [&] {
        std::vector<std::array<u32, 3>> actions;
        for (const IAgentView::ActionChar* a = view->m_actionQueue.Head(); a; a = view->m_actionQueue.Next(a))
            actions.push_back({a->code, a->payload[0], a->payload[1]});
        return actions;
    };
    using Actions = std::vector<std::array<u32, 3>>;

    AvCharReequip(ID, 0);  // the character client knows no hand items
    EXPECT_TRUE(queued().empty());

    const u32 weapons[2] = {13, 0};
    CharCliAgentSetWeapons(ID, weapons);
    EXPECT_EQ(CharCliGetAgentHandItem(ID, 0), 13u);
    EXPECT_EQ(CharCliGetAgentHandItem(ID, 2), 0u);
    AvCharReequip(ID, 0);
    EXPECT_EQ(queued(), (Actions{{ACTION_CHAR_EQUIP, 0, 13}}));
    view->ProcessActions();  // unknown items: logged and ignored

    const u32 both[2] = {13, 14};
    CharCliAgentSetWeapons(ID, both);
    AvCinematicBegin();
    AvCinematicEnd();
    EXPECT_EQ(queued(), (Actions{{ACTION_CHAR_EQUIP, 0, 13}, {ACTION_CHAR_EQUIP, 1, 14}}));
    view->ProcessActions();  // unknown items: logged and ignored

    view->SetHands(5, 6);
    AvCharReequip(ID, 1);
    EXPECT_EQ(queued(), (Actions{{ACTION_CHAR_UNEQUIP_HAND, 0, 0}, {ACTION_CHAR_UNEQUIP_HAND, 1, 0}}));
    view->ProcessActions();
    EXPECT_EQ(view->m_mainHandItem, 0u);
    EXPECT_EQ(view->m_offHandItem, 0u);

    AvCharReequip(ID + 1, 1);  // no view: nothing
}

// A carried model hangs at the hand point (link type 9); a body whose animation set lacks that
// point takes it at the default point 0x8EBF.
TEST_F(AvCharEquip, CarriedModelsHangAtTheHandPointOrTheDefault) {
    FileModel(14392);
    const HModel full = MakeModel(u"full", {{1, 0, 100000}}, {},
                                  {{0x8EBF, 0, 0, -50}, {0x5F19EA9B, 10, 0, -40}, {0x0932B878, 0, -5, -60}});
    const HModel bare = MakeModel(u"bare", {{1, 0, 100000}}, {}, {{0x8EBF, 0, 0, -50}, {0x0932B878, 0, -5, -60}});
    const struct {
        HModel body;
        u32    point;  // index of the point the carried model hangs at
    } cases[] = {{full, 1}, {bare, 0}};
    AgentId id = 5;
    for (const auto& c : cases) {
        CAvChar* view = AddChar(id, 1000, 1000);
        view->SetModel(c.body);
        view->m_animSet = AvCharAnimAcquire(c.body, false);  // the points it has decide; the view releases it
        AvCharSetCarried(id, 5);
        const IAgentView::LinkObject* link = view->m_linkObjects.Head();
        ASSERT_NE(link, nullptr);
        const CModelInstance* body = MdlFromHandle(c.body);
        for (u32 i = 0; i < body->m_actionPoints.size(); ++i) {
            const auto* children = body->m_actionPoints[i].children;
            const bool  holds = children && std::find(children->begin(), children->end(), MdlFromHandle(link->models[0])) !=
                                                children->end();
            EXPECT_EQ(holds, i == c.point) << "point " << i;
        }
        ++id;
    }
}
