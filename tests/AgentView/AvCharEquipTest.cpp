// Character attachments: link objects wait for their models' fade before they go, the water's wake
// follows the focus character alone, carried objects and re-equips from the API; hands holding
// items the item client knows (letter sets and weapon sounds, sheathed weapons, carried objects).
#include "AvTestKit.h"

#include "AgentView/AvChar.h"
#include "AgentView/AvCharAnim.h"
#include "Base/Rtl/Exe/File.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliPresent.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Model/MdlInstance.h"
#include "Support/ItemFeed.h"
#include "Support/MapFiles.h"
#include "Support/AgentSpawn.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace avtest;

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

// A wake still waiting for its file when the character leaves the water is dropped: made once the
// file was read, it followed the character over dry land for good, and each entry into the water
// while the file was read added one more.
TEST_F(AvCharEquip, AWakeWaitingForItsFileIsDroppedWhenTheCharacterLeavesTheWater) {
    FileModel(143790);
    Map().water     = -10;
    Map().waterType = 3;
    const u32 before = GhostGetLiveCount();
    CAvChar*  focus  = AddChar(1, 1000, 1000);
    focus->SetFocus(true);
    // In the water, the wake waiting as the queue leaves it while its file is read.
    focus->m_charFlags |= AV_CHAR_FLAG_IN_WATER;
    IAgentView::PendingGhost* wake =
        CAvChar::NewPendingGhost(focus, 143790, 0xC45A93E0, std::numeric_limits<float>::infinity(), 0);
    wake->ghostFlags = GHOST_FLAG_WATER_EFFECT;
    wake->modelFlags = 10;
    wake->target     = 1;
    AvCharModule().pendingGhosts.LinkTail(wake);

    Map().water = 10;  // out of the water before the read ends
    focus->Update(0.01f);
    AvCharLoadPendingGhosts();
    EXPECT_EQ(GhostFindWaterEffect(1), nullptr);
    EXPECT_EQ(GhostGetLiveCount(), before);
    EXPECT_EQ(AvCharModule().pendingGhosts.Head(), nullptr);
}

// The wake of a character whose view goes while it stands in the water goes with it: it was left
// on the water for the rest of the map (a wake lives until it is ended) and was taken as the
// wake of the next view under that agent id.
TEST_F(AvCharEquip, TheWakeEndsWithItsCharactersView) {
    FileModel(143790);
    Map().water     = -10;
    Map().waterType = 3;
    const u32 before = GhostGetLiveCount();
    CAvChar*  focus  = AddChar(1, 1000, 1000);
    focus->SetFocus(true);
    focus->Update(0.01f);
    ASSERT_NE(GhostFindWaterEffect(1), nullptr);
    ASSERT_EQ(GhostGetLiveCount(), before + 1);

    ManagerRemoveAgent(focus);
    EXPECT_EQ(GhostFindWaterEffect(1), nullptr);
    TriggerUpdate(0.01f);
    EXPECT_EQ(GhostGetLiveCount(), before);

    // A view made later under the id, on dry land, has no wake to end or follow.
    Map().water = 10;
    auto* next  = new BareChar(1, 1);
    ManagerAddAgent(next);
    next->SetFocus(true);
    next->Update(0.01f);
    EXPECT_EQ(GhostFindWaterEffect(1), nullptr);
    EXPECT_EQ(GhostGetLiveCount(), before);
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
    ASSERT_TRUE(SpawnTestAgent(ID, AGENT_DEF_CHAR, CHAR_CLASS_MONSTER_BASE + 1, 1000, 1000));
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

// ---- Hands with items the item client knows ---------------------------------------------------------

namespace {

using itemtest::ItemCode;
using itemtest::ItemDesc;
using itemtest::ItemFeed;

constexpr u32 KEY_DEFAULT = 0x8EBF, KEY_HAND = 0x5F19EA9B, KEY_BACK = 0x0932B878, KEY_OFF_HAND = 0x002AE38F;

// Character views whose hands hold items reported to the item client through its messages.
class AvCharHands : public AvCharEquip {
protected:
    void SetUp() override {
        AvCharEquip::SetUp();
        m_items = std::make_unique<ItemFeed>();
    }
    void TearDown() override {
        m_items.reset();
        AvCharEquip::TearDown();
    }
    // A view over a body with the default, hand, back and off-hand points, whose animation set
    // has them too.
    CAvChar* AddBody(AgentId id) {
        CAvChar* view = AddChar(id, 1000, 1000);
        std::u16string name = u"body";
        for (AgentId n = id; n; n /= 10)
            name += (char16_t)(u'0' + n % 10);
        const HModel body = MakeModel(name, {{1, 0, 100000}}, {},
                                      {{KEY_DEFAULT, 0, 0, -50}, {KEY_HAND, 10, 0, -40}, {KEY_BACK, 0, -5, -60},
                                       {KEY_OFF_HAND, -10, 0, -40}});
        view->SetModel(body);
        view->m_animSet = AvCharAnimAcquire(body, false);  // the view releases it
        return view;
    }
    // The view's link objects: {link type, file id of each model, the point each model hangs at}.
    struct Link {
        u32              type;
        std::vector<u32> files, points;
        bool operator==(const Link&) const = default;
    };
    static std::vector<Link> Links(CAvChar* view) {
        static constexpr u32 POINTS[] = {KEY_DEFAULT, KEY_HAND, KEY_BACK, KEY_OFF_HAND};
        const CModelInstance* body = MdlFromHandle(view->m_model);
        std::vector<Link>     out;
        for (const IAgentView::LinkObject* link = view->m_linkObjects.Head(); link;
             link = view->m_linkObjects.Next(link)) {
            if (link->pending)
                continue;
            Link row{link->type, {}, {}};
            for (HModel model : link->models) {
                if (!model)
                    continue;
                char16_t name[FILE_ID_PATH_CHARS];
                ModelGetFileName(model, name, FILE_ID_PATH_CHARS);
                u32 file = 0;
                for (u32 id : s_files) {
                    char16_t path[FILE_ID_PATH_CHARS];
                    MakeArchiveFilePath(id, path);
                    if (std::u16string(path) == name)
                        file = id;
                }
                row.files.push_back(file);
                u32 point = 0;
                for (u32 i = 0; i < body->m_actionPoints.size(); ++i) {
                    const auto* children = body->m_actionPoints[i].children;
                    if (children && std::find(children->begin(), children->end(), MdlFromHandle(model)) != children->end())
                        point = POINTS[i];
                }
                row.points.push_back(point);
            }
            out.push_back(row);
        }
        return out;
    }
    // The models of the carried and sheathed tables, under their archive paths.
    void TableModels() {
        for (u32 id : s_files)
            FileModel(id);
    }
    static constexpr u32 s_files[] = {369360, 369359, 369356, 14392, 158394, 175885, 230701, 153621, 164529, 265607};

    std::unique_ptr<ItemFeed> m_items;
};

}  // namespace

// The main hand's item type chooses the letter set and the weapon sound class (a wand by its view
// flag, the two kinds of 22 and 26 by the item's colour); an off-hand item of type 24 makes it 1
// unless the main hand holds a type 22 or 36; an item the item client does not know counts as an
// empty hand.
TEST_F(AvCharHands, TheItemsInTheHandsChooseTheLetterSetAndWeaponSound) {
    const struct {
        ItemDesc main;
        u32      offType;  // 0: nothing in the off hand
        u32      letter, sound;
    } cases[] = {
        {{2}, 0, 2, 2},
        {{5}, 0, 4, 1},
        {{6, 0, 0, {ItemCode(itemtest::ITEM_MOD_VIEW_FLAG, 1)}}, 0, 3, 0},
        {{6}, 0, 6, 0},
        {{15}, 0, 3, 3},
        {{22, 0, 0, {ItemCode(itemtest::ITEM_MOD_COLOR, 4 << 8)}}, 0, 7, 12},
        {{26, 0, 0, {ItemCode(itemtest::ITEM_MOD_COLOR, 8 << 8)}}, 0, 8, 14},
        {{26}, 0, 8, 3},  // no colour
        {{27}, 0, 2, 7},
        {{28}, 0, 5, 0},
        {{42}, 0, 5, 0},
        {{32}, 0, 9, 4},
        {{35}, 0, 10, 5},
        {{36}, 0, 11, 6},
        {{12}, 0, 0, 0},
        {{2}, 24, 1, 2},
        {{22, 0, 0, {ItemCode(itemtest::ITEM_MOD_COLOR, 3 << 8)}}, 24, 7, 9},
        {{36}, 24, 11, 6},
        {{32}, 12, 9, 4},
    };
    CAvChar* view = AddChar(6, 1000, 1000);
    u32      item = 100;
    for (const auto& c : cases) {
        const u32 main = item++, off = item++;
        m_items->Item(main, c.main);
        if (c.offType)
            m_items->Item(off, {c.offType});
        view->SetHands((u16)main, c.offType ? (u16)off : 0);
        EXPECT_EQ(view->m_mainHandType, c.main.type) << "main type " << c.main.type;
        EXPECT_EQ(view->m_letterSet, c.letter) << "main type " << c.main.type << " off " << c.offType;
        EXPECT_EQ(view->m_weaponSound, c.sound) << "main type " << c.main.type << " off " << c.offType;
    }
    // An off-hand type 24 alone: letter set 1. An item never reported: an empty hand.
    m_items->Item(item, {24});
    view->SetHands(0, (u16)item);
    EXPECT_EQ(view->m_letterSet, 1u);
    view->SetHands((u16)(item + 1), 0);
    EXPECT_EQ(view->m_mainHandType, AV_HAND_EMPTY_TYPE);
    EXPECT_EQ(view->m_offHandType, AV_HAND_EMPTY_TYPE);
    EXPECT_EQ(view->m_letterSet, 0u);

    // General data again (0x15e) drops an item's detail until the server sends it anew: the wand
    // and the two kinds chosen by colour then count as without those modifiers, instead of asking
    // the item client's detail queries, which assert.
    const struct {
        u32 type, letter, sound;
    } plain[] = {{6, 6, 0}, {22, 7, 3}, {26, 8, 3}};
    for (const auto& c : plain) {
        item += 2;  // past the item never reported
        const u32 main = item;
        const u32 codes[] = {ItemCode(itemtest::ITEM_MOD_VIEW_FLAG, 1), ItemCode(itemtest::ITEM_MOD_COLOR, 4 << 8)};
        m_items->Item(main, {c.type, 0, 0, {codes[0], codes[1]}});
        itemtest::Wire general(0x15e);
        general.U32(main).U32(0x5000 + main).U8(c.type).U8(3).U16(0).U16(0).U8(0).U32(0).U32(10);
        ASSERT_EQ(1u, m_items->Recv(general));
        ASSERT_EQ(ItemCliIsDetailHigh(main), 0u);
        view->SetHands((u16)main, 0);
        EXPECT_EQ(view->m_mainHandType, c.type);
        EXPECT_EQ(view->m_letterSet, c.letter) << "main type " << c.type;
        EXPECT_EQ(view->m_weaponSound, c.sound) << "main type " << c.type;
    }
}

// The item client keeps ids past 16 bits: a hand holds the item of its whole id, not the one whose
// id has the same low 16 bits (nor an empty hand for an id of 65,536).
TEST_F(AvCharHands, AHandHoldsAnItemOfAnIdPastSixteenBits) {
    m_items->Item(100, {2});
    m_items->Item(0x10000 + 100, {36});
    m_items->Item(0x10000, {24});
    CAvChar* view = AddChar(7, 1000, 1000);
    view->Equip(0, 0x10000 + 100);
    view->Equip(1, 0x10000);
    EXPECT_EQ(view->m_mainHandItem, 0x10000u + 100);
    EXPECT_EQ(view->m_offHandItem, 0x10000u);
    EXPECT_EQ(view->m_mainHandType, 36u);
    EXPECT_EQ(view->m_offHandType, 24u);
    EXPECT_EQ(view->m_letterSet, 11u);
}

// Status 0x8000 sheathes the main hand's weapon: a type 32 hangs as two models of 164529 at the
// back and the hand (link type 7), a type 2 as 153621 at the hand point (type 9), a type 35 as
// 265607 at the back (type 8); other types and wands stay in the hand. Unsheathing takes the models
// away; a weapon equipped while sheathed is sheathed at once.
TEST_F(AvCharHands, SheathedWeaponsHangAsTheirTablesModels) {
    TableModels();
    const struct {
        u32               type;
        std::vector<Link> links;
    } cases[] = {
        {32, {{7, {164529, 164529}, {KEY_BACK, KEY_HAND}}}},
        {2, {{9, {153621}, {KEY_HAND}}}},
        {35, {{8, {265607}, {KEY_BACK}}}},
        {12, {}},
        {6, {}},
    };
    AgentId id = 20;
    u32     item = 200;
    for (const auto& c : cases) {
        CAvChar* view = AddBody(id);
        m_items->Item(item, {c.type});
        view->Equip(0, item);
        EXPECT_TRUE(Links(view).empty());
        view->ShowStatus(view->m_dataVisible.status | 0x8000);
        EXPECT_EQ(Links(view), c.links) << "type " << c.type;
        view->ShowStatus(view->m_dataVisible.status & ~0x8000u);
        EXPECT_TRUE(Links(view).empty()) << "type " << c.type;
        ++id, ++item;
    }
    // Equipped while sheathed: sheathed at once; an emptied hand takes the model away.
    CAvChar* view = AddBody(id);
    view->ShowStatus(0x8000);
    m_items->Item(item, {32});
    view->Equip(0, item);
    EXPECT_EQ(Links(view), (std::vector<Link>{{7, {164529, 164529}, {KEY_BACK, KEY_HAND}}}));
    view->ClearHand(0);
    EXPECT_TRUE(Links(view).empty());
}

// Carried objects with items in the hands: kind 2 replaces both hands (369359 in the hand, 369356 at
// the off-hand point, letter set 1), kind 4 likewise (14392, 158394 at the back, letter set 9),
// kind 3 only a sword's or an axe's main hand; off-hand kind 1 adds 175885, kind 2 with a sword
// 230701 and letter set 9. A wand in the main hand keeps both items in the hands. Dropping the
// object gives the hands their items and letter set back.
TEST_F(AvCharHands, CarriedObjectsReplaceTheHeldItems) {
    TableModels();
    const struct {
        u32               carried, offKind, mainType;
        std::vector<Link> links;
        u32               letter;
    } cases[] = {
        {2, 0, 2, {{9, {369359}, {KEY_HAND}}, {10, {369356}, {KEY_OFF_HAND}}}, 1},
        {4, 0, 2, {{9, {14392}, {KEY_HAND}}, {8, {158394}, {KEY_BACK}}}, 9},
        {4, 0, 32, {{9, {14392}, {KEY_HAND}}, {8, {158394}, {KEY_BACK}}}, 9},
        {3, 0, 2, {{9, {14392}, {KEY_HAND}}}, 1},
        {3, 0, 5, {}, 4},
        {1, 1, 5, {{9, {369360}, {KEY_HAND}}, {8, {175885}, {KEY_BACK}}}, 11},
        {0, 2, 2, {{8, {230701}, {KEY_BACK}}}, 9},
        {0, 2, 5, {}, 4},
        {2, 0, 6, {}, 6},
    };
    AgentId id = 40;
    u32     item = 300;
    for (const auto& c : cases) {
        CAvChar* view = AddBody(id);
        m_items->Item(item, {c.mainType});
        m_items->Item(item + 1, {12});
        view->Equip(0, item);
        view->Equip(1, item + 1);
        const u32 letter = view->m_letterSet;
        view->ShowStatus(c.carried << 16 | c.offKind << 24);
        EXPECT_EQ(Links(view), c.links) << "carried " << c.carried << " off " << c.offKind << " type " << c.mainType;
        EXPECT_EQ(view->m_letterSet, c.letter) << "carried " << c.carried << " off " << c.offKind << " type "
                                               << c.mainType;
        EXPECT_EQ(view->m_mainHandItem, item);
        view->ShowStatus(0);
        EXPECT_TRUE(Links(view).empty());
        EXPECT_EQ(view->m_letterSet, letter);
        ++id, item += 2;
    }
}
