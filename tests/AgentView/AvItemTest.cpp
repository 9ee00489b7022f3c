// The item view: items held back by their dropper fall with the drop animation and land with
// their sound; reserved items' names and filters; pick-ups by a character; markers and the
// cinematic filter. Items are entered into the item client as its messages would enter them;
// sounds come through the sound module's recorder, broadcasts through the UI message recorder.
#include "AvTestKit.h"

#include "AgentView/AvItem.h"
#include "AgentView/AvTrigger.h"
#include "Char/Cli/CharCli.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCliContext.h"
#include "Support/UiMsgRecorder.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace avtest;

constexpr u32 ITEM_FILE = 3000, DROP_SEQUENCE_TICKS = 50000;  // the drop animation lasts 0.5 s

std::vector<std::u16string>& ItemPlays() {
    static std::vector<std::u16string> s_plays;
    return s_plays;
}
const SndTestRecorder& ItemRecorder() {
    static const SndTestRecorder recorder = {
        [](const char16_t* file, u32, const f32[3], f32, HSound) { ItemPlays().push_back(file); }, nullptr, nullptr};
    return recorder;
}

class AvItemTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        ItemPlays().clear();
        SndTestSetRecorder(&ItemRecorder());
        ItemCliReset();
        MakeModel(FileIdPath(ITEM_FILE), {{AV_ITEM_SEQUENCE, 0, 100000}});
        MakeModel(FileIdPath(AV_ITEM_MARKER_FILE), {{0, 0, 100000}});
        MakeModel(FileIdPath(AV_ITEM_DROP_FILE), {{0, 0, DROP_SEQUENCE_TICKS}}, {}, {{AV_ITEM_DROP_POINT, 0, 0, -10}});
    }
    void TearDown() override {
        AvShutdown();
        ItemCliReset();
        SndTestSetRecorder(nullptr);
        AvTest::TearDown();
    }
    // An item of the item client with its detail, as messages 0x161 enter one.
    static void Item(u32 itemId, u32 type, u32 flags = 0) {
        ItemClient::SetGeneral(itemId, ITEM_FILE, type, 0, 0, 0, 0, flags, 10);
        ItemClient::SetDetail(itemId, 1, 1, TextEncodeId(5000), 0, nullptr);
    }
    // An item view over a new agent at (x, y).
    CAvItem* AddItem(u32 agentId, u32 itemId, float x = 500, float y = 500) {
        AddAgent(agentId, x, y);
        AvCreateItem(agentId, itemId);
        return static_cast<CAvItem*>(ManagerFindItem(agentId));
    }
    static bool Shown(const CAvItem* view) { return view->m_flags & AV_ITEM_FLAG_SHOWN; }
    static u32 Count(const std::u16string& file) {
        u32 n = 0;
        for (const auto& played : ItemPlays())
            n += played == file;
        return n;
    }
};

// Items a character drops wait hidden until it lets them go; then they fall with the drop
// animation and land with the type's sound when the animation ends. Items of another dropper stay.
TEST_F(AvItemTest, DroppedItemsWaitFallAndLand) {
    Item(1, 20);
    Item(2, 20);
    Item(3, 99);
    AddView(10, 300, 300);
    AddView(11, 900, 900);
    for (u32 agent : {20u, 21u})
        AvDropItem(agent, 10);
    AvDropItem(22, 11);
    AvDropItem(23, 99);  // a dropper without a view holds nothing back
    CAvItem* first = AddItem(20, 1);
    CAvItem* second = AddItem(21, 2);
    CAvItem* other = AddItem(22, 3);
    CAvItem* free = AddItem(23, 3);
    EXPECT_FALSE(Shown(first));
    EXPECT_FALSE(Shown(second));
    EXPECT_FALSE(Shown(other));
    EXPECT_TRUE(Shown(free));
    EXPECT_NE(free->m_marker, nullptr);
    EXPECT_EQ(ItemPlays(), std::vector<std::u16string>{FileIdPath(AvItemDropSound(99))});
    EXPECT_EQ(AvItemDropSound(99), 91607u);  // a type without a row: the default
    ItemPlays().clear();

    AvCharReleaseOwnedItems(10);
    for (CAvItem* view : {first, second}) {
        EXPECT_TRUE(Shown(view));
        EXPECT_NE(view->m_dropModel, nullptr);
        EXPECT_EQ(view->m_marker, nullptr);
    }
    EXPECT_FALSE(Shown(other));
    EXPECT_TRUE(ItemPlays().empty());
    TriggerUpdate(0.49f);
    EXPECT_TRUE(ItemPlays().empty());
    TriggerUpdate(0.02f);
    for (CAvItem* view : {first, second}) {
        EXPECT_EQ(view->m_dropModel, nullptr);
        EXPECT_NE(view->m_marker, nullptr);
    }
    // type 20's drop sound
    EXPECT_EQ(ItemPlays(), (std::vector<std::u16string>{FileIdPath(91606), FileIdPath(91606)}));
    EXPECT_FALSE(Shown(other));
    EXPECT_EQ(AvItemGetItemId(22), 3u);

    // A view that goes while falling takes its drop event with it: a later view under the same
    // agent id lands once, when it is created, and not again.
    AvCharReleaseOwnedItems(11);
    EXPECT_NE(other->m_dropModel, nullptr);
    const u32 queued = TriggerGetQueuedCount();
    AvRemoveItem(22);
    EXPECT_EQ(TriggerGetQueuedCount(), queued - 1);
    ItemPlays().clear();
    AvCreateItem(22, 3);
    TriggerUpdate(1.0f);
    EXPECT_EQ(ItemPlays().size(), 1u);
}

// The server's drop report repeated for one item keeps one waiting entry and one pair: the item
// falls once when its dropper lets it go, and a later view under the same agent id that no drop
// report names is shown at once (a left-over entry hid it), however often the report came.
TEST_F(AvItemTest, RepeatedDropReportsHoldTheItemBackOnce) {
    Item(1, 20);
    Item(2, 20);
    AddView(10, 300, 300);
    AddView(11, 900, 900);
    for (u32 i = 0; i < 1000; ++i)
        AvDropItem(30, 10);
    AvDropItem(30, 11);  // the last report names the dropper
    EXPECT_EQ(AvCharModule().ownedItems.Count(), 1u);
    CAvItem* view = AddItem(30, 1);
    EXPECT_FALSE(Shown(view));
    AvCharReleaseOwnedItems(10);
    EXPECT_FALSE(Shown(view));
    AvCharReleaseOwnedItems(11);
    EXPECT_TRUE(Shown(view));
    EXPECT_EQ(AvCharModule().ownedItems.Count(), 0u);
    TriggerUpdate(1.0f);
    EXPECT_NE(view->m_marker, nullptr);

    AvRemoveItem(30);
    AvCreateItem(30, 2);
    const auto* later = static_cast<const CAvItem*>(ManagerFindItem(30));
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(Shown(later));
}

// A dropper that lets its items go before their views come, or whose view goes while it lives,
// holds nothing back: the views show (one left hidden for good before), and no pair outlives its
// dropper's view to release a later item under the same agent id when a later view of the same
// agent dies.
TEST_F(AvItemTest, ADroppersItemsShowWhenItLetsThemGoEarlyOrItsViewGoes) {
    Item(1, 20);
    Item(2, 20);
    AddView(10, 300, 300);
    AddView(11, 900, 900);
    AvDropItem(30, 10);
    AvCharReleaseOwnedItems(10);  // the dropper dies before the item's view is made
    EXPECT_TRUE(Shown(AddItem(30, 1)));

    AvDropItem(31, 11);
    CAvItem* held = AddItem(31, 2);
    EXPECT_FALSE(Shown(held));
    AvDestroyChar(11);  // a living dropper leaves
    EXPECT_TRUE(Shown(held));
    EXPECT_EQ(AvCharModule().ownedItems.Count(), 0u);

    TriggerUpdate(1.0f);
    AvRemoveItem(31);
    ManagerAddAgent(new TestView(11, 20, 80));  // a later view of the same agent
    AvCreateItem(31, 2);
    const auto* later = static_cast<const CAvItem*>(ManagerFindItem(31));
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(Shown(later));
    AvCharReleaseOwnedItems(11);
    EXPECT_EQ(later->m_dropModel, nullptr);  // no second fall
}

// A drop report for an item whose view already lies on the ground leaves no waiting entry behind
// once its dropper lets it go: the next view made under that agent id, which no report names, is
// shown at once instead of being hidden for good.
TEST_F(AvItemTest, ADropReportAfterTheItemsViewCameLeavesNothingWaiting) {
    Item(1, 20);
    Item(2, 20);
    AddView(10, 300, 300);
    CAvItem* view = AddItem(40, 1);
    EXPECT_TRUE(Shown(view));
    AvDropItem(40, 10);
    AvCharReleaseOwnedItems(10);
    TriggerUpdate(1.0f);
    EXPECT_NE(view->m_marker, nullptr);

    AvRemoveItem(40);
    AvCreateItem(40, 2);
    const auto* later = static_cast<const CAvItem*>(ManagerFindItem(40));
    ASSERT_NE(later, nullptr);
    EXPECT_TRUE(Shown(later));
}

// Sound rows: a row with a drop sound gives its pick-up sound; others use both defaults.
TEST_F(AvItemTest, SoundTable) {
    const struct {
        u32 type, drop, pickUp;
    } rows[] = {{0, 91602, 91603}, {19, 91602, 91603}, {24, 91612, 91613}, {32, 91617, 91618}, {26, 91626, 91627},
                {7, 91604, 91605}, {10, 91619, 91620}, {20, 91606, 91611}, {1, 91607, 91614}, {255, 91607, 91614}};
    for (const auto& row : rows) {
        EXPECT_EQ(AvItemDropSound(row.type), row.drop) << row.type;
        EXPECT_EQ(AvItemPickUpSound(row.type), row.pickUp) << row.type;
    }
}

// An item reserved for another player: grey name, the owner in its info text, no proximity tag,
// refused by the own-items filter; its owner sees it as any item.
TEST_F(AvItemTest, ReservedForAnotherPlayer) {
    Item(1, 2);
    AddView(10, 300, 300);  // the focus character
    AddView(11, 900, 900);  // the owner
    AvSetFocusAgent(10);
    CAvItem* view = AddItem(20, 1);
    EXPECT_FALSE(view->m_flags & AV_AGENT_FLAG_NAME_SUPPRESSED);
    AvSetItemOwner(20, 11);
    EXPECT_TRUE(view->m_flags & AV_AGENT_FLAG_NAME_SUPPRESSED);
    AvNameInfo primary{}, secondary{};
    secondary.fullDisplay = 5;
    secondary.dimColour = 6;
    view->GetNameInfo(&primary, &secondary);
    EXPECT_EQ(primary.colour, 0xFF808080u);
    EXPECT_EQ(primary.dimColour, 0xFF808080u);
    EXPECT_EQ(primary.fullDisplay, 1u);
    EXPECT_EQ(std::u16string(primary.text), std::u16string(ItemCliGetName(1, 254, 0)));
    ASSERT_NE(secondary.text, nullptr);
    const std::u16string got = secondary.text;
    const char16_t* ownerName = CharCliAgentGetName(11);
    EXPECT_EQ(got, std::u16string(TextEncodeIdParams(2502, {{TEXT_PARAM_CODED_1, ownerName ? ownerName : u""}})));
    EXPECT_EQ(secondary.colour, 0u);
    EXPECT_EQ(secondary.fullDisplay, 5u);  // left as the caller set it
    EXPECT_EQ(secondary.dimColour, 6u);
    EXPECT_EQ(AvAgentTestFilter(20, AV_TYPE_ITEM), 1u);
    EXPECT_EQ(AvAgentTestFilter(20, AV_TYPE_ITEM | AV_ITEM_FILTER_OWN), 0u);
    EXPECT_EQ(AvAgentTestFilter(20, AV_TYPE_GADGET), 0u);

    // The owner becomes the focus: the name is its own again.
    AvSetFocusAgent(11);
    EXPECT_FALSE(view->m_flags & AV_AGENT_FLAG_NAME_SUPPRESSED);
    view->GetNameInfo(&primary, nullptr);
    EXPECT_EQ(primary.colour, 0xFFFFFF00u);
    EXPECT_EQ(AvAgentTestFilter(20, AV_TYPE_ITEM | AV_ITEM_FILTER_OWN), 1u);

    // An item whose detail new general data dropped (0x15e) has no name until the detail comes
    // again: both records are cleared, as for an item the client does not know.
    ItemClient::SetGeneral(1, ITEM_FILE, 2, 0, 0, 0, 0, 0, 10);
    primary.text = secondary.text = u"kept";
    view->GetNameInfo(&primary, &secondary);
    EXPECT_EQ(primary.text, nullptr);
    EXPECT_EQ(secondary.text, nullptr);
    Item(1, 2);
    view->GetNameInfo(&primary, nullptr);
    EXPECT_EQ(std::u16string(primary.text), std::u16string(ItemCliGetName(1, 255, 0)));

    // An item the item client no longer knows clears both records.
    ItemCliReset();
    view->GetNameInfo(&primary, &secondary);
    EXPECT_EQ(primary.text, nullptr);
    EXPECT_EQ(secondary.fullDisplay, 0u);
}

// The owner takes several items at once: each view goes; only the focus agent's pick-ups play
// sounds and broadcast. A picker without a character view removes the item at once.
TEST_F(AvItemTest, PickUpsByCharacters) {
    uimsg::UiMsgRecorder rec({{UI_MSG_ITEM_ACQUIRED, 1}});
    Item(1, 20);
    Item(2, 7);
    Item(3, 7);
    AddView(10, 300, 300);
    AddView(11, 900, 900);
    AvSetFocusAgent(10);
    AddItem(20, 1);
    AddItem(21, 2);
    AddItem(22, 3);
    AddItem(23, 3);
    ItemPlays().clear();
    AvPickUpItem(20, 10);
    AvPickUpItem(21, 10);
    AvPickUpItem(22, 11);
    // Marked items stay drawn but are neither pickable nor removed by their agent's end.
    EXPECT_EQ(AvAgentTestFilter(20, AV_TYPE_ITEM), 0u);
    AvRemoveItem(20);
    ASSERT_NE(ManagerFindItem(20), nullptr);
    AvPickUpItem(23, 99);
    EXPECT_EQ(ManagerFindItem(23), nullptr);

    AvItemPickedUp(11);
    EXPECT_EQ(ManagerFindItem(22), nullptr);
    EXPECT_TRUE(ItemPlays().empty());
    EXPECT_TRUE(rec.all.empty());
    AvItemPickedUp(10);
    EXPECT_EQ(ManagerFindItem(20), nullptr);
    EXPECT_EQ(ManagerFindItem(21), nullptr);
    EXPECT_EQ(Count(FileIdPath(91611)), 1u);  // type 20
    EXPECT_EQ(Count(FileIdPath(91605)), 1u);  // type 7
    ASSERT_EQ(rec.all.size(), 2u);
    std::vector<u32> items = {rec.all[0].words[0], rec.all[1].words[0]};
    std::sort(items.begin(), items.end());
    EXPECT_EQ(items, (std::vector<u32>{1, 2}));
}

// A pick-up reported again for an item being picked up, by the same or another character, keeps
// one pair, with the picker named last: that one's pick-up takes the item, and the first picker's
// later pick-up leaves alone a new item view made under the same agent id (a left-over pair took
// it, with the sound and the broadcast of an item the focus agent never picked up).
TEST_F(AvItemTest, RepeatedPickUpReportsKeepOnePair) {
    uimsg::UiMsgRecorder rec({{UI_MSG_ITEM_ACQUIRED, 1}});
    Item(1, 20);
    Item(2, 7);
    AddView(10, 300, 300);
    AddView(11, 900, 900);
    AvSetFocusAgent(10);
    AddItem(20, 1);
    for (u32 report = 0; report < 100; ++report)
        AvPickUpItem(20, 10);
    AvPickUpItem(20, 11);
    AvItemPickedUp(11);
    EXPECT_EQ(ManagerFindItem(20), nullptr);
    AvCreateItem(20, 2);
    ASSERT_NE(ManagerFindItem(20), nullptr);
    ItemPlays().clear();
    AvItemPickedUp(10);
    EXPECT_NE(ManagerFindItem(20), nullptr);
    EXPECT_TRUE(ItemPlays().empty());
    EXPECT_TRUE(rec.all.empty());
}

// A picker whose view goes before its pick-up finishes (it left or died mid-animation) takes its
// items with it, quietly, as a picker without a view does: the item's view, held back from its
// agent's removal by the pick-up, no longer stays drawn for good, and a later view of the picker
// finds no pair of its own.
TEST_F(AvItemTest, APickerWhoseViewGoesTakesItsItemsWithIt) {
    uimsg::UiMsgRecorder rec({{UI_MSG_ITEM_ACQUIRED, 1}});
    Item(1, 20);
    Item(2, 7);
    AddView(10, 300, 300);
    AddView(11, 900, 900);
    AvSetFocusAgent(10);
    AddItem(20, 1);
    AddItem(21, 2);
    AvPickUpItem(20, 10);
    AvPickUpItem(21, 11);
    AvRemoveItem(20);  // the item client's removal, held back by the pick-up
    ItemPlays().clear();
    AvDestroyChar(10);
    EXPECT_EQ(ManagerFindItem(20), nullptr);
    EXPECT_NE(ManagerFindItem(21), nullptr) << "another picker's item stays";
    EXPECT_TRUE(ItemPlays().empty());
    EXPECT_TRUE(rec.all.empty());

    AvCreateItem(20, 2);  // a later item under the same agent id
    ManagerAddAgent(new TestView(10, 20, 80));  // and a later view of the picker
    AvItemPickedUp(10);
    EXPECT_NE(ManagerFindItem(20), nullptr);
    AvItemPickedUp(11);
    EXPECT_EQ(ManagerFindItem(21), nullptr);
}

// Markers and the cinematic filter; a view being rebuilt keeps its item.
TEST_F(AvItemTest, MarkersAndCinematicDrawing) {
    Item(1, 6);
    Item(2, 5, 0x2000);
    CAvItem* six = AddItem(20, 1);
    CAvItem* five = AddItem(21, 2);
    EXPECT_NE(six->m_marker, nullptr);
    EXPECT_EQ(five->m_marker, nullptr);  // flag 0x2000: no sparkle
    TArray<HGrModel> list;
    EXPECT_TRUE(six->Render(false, 0, &list));
    EXPECT_TRUE(five->Render(false, 0, &list));
    EXPECT_FALSE(six->Render(true, 0, &list));
    AvCinematicBegin();
    EXPECT_TRUE(six->Render(false, 0, &list));
    EXPECT_FALSE(five->Render(false, 0, &list));
    AvCinematicEnd();
    AvRebuildItem(20);
    EXPECT_NE(six->m_model, nullptr);
    EXPECT_EQ(AvItemGetItemId(20), 1u);
    list.Free();
}

}  // namespace
