// The district selector: the items it offers for a district and its counts, the counts fetched
// when the list opens, the choice reported to the parent, and districts from the servers it
// refuses.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtlDistrict.h"
#include "Ui/Services/UiDistrictCounts.h"
#include "Ui/Services/UiServices.h"

#include "Base/Rtl/Log.h"
#include "Const/ConstMission.h"
#include "Engine/Controls/CtlDropList.h"
#include "Net/Cli/GcEvents.h"
#include "Net/Cli/NetGameClient.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliPrivate.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Const/ConstUiMsgIds.h"

#include <vector>

namespace {

using namespace uitest;

// The four names keep the expected lists below short; an item of kind ANY carries no number, while
// one of kind NUM does.
constexpr u32 ANY = UI_CTL_DISTRICT_KIND_ANY, NUM = UI_CTL_DISTRICT_KIND_NUMBERED;
constexpr u32 MORE = UI_CTL_DISTRICT_MORE_VALUE;
// The more item has one fixed value: territory 7, language 18 and number 0 passed with its kind
// leave no trace in it, so it can be looked up without knowing the district.
static_assert(UiCtlDistrictItemValue(7, 18, UI_CTL_DISTRICT_KIND_MORE, 0) == MORE);
// Territories are signed but items are u32. The international territory -2 has to come back out of
// the packed value as -2, not as a large positive number.
static_assert(UiCtlDistrictItemTerritory(UiCtlDistrictItemValue(-2, 0, 0, 0)) == -2);

// The number defaults to 0 for the items of any district, matching the instance 0 that such an
// item reports when chosen.
u32 Item(i32 territory, u32 language, u32 kind, u32 number = 0) {
    return UiCtlDistrictItemValue(territory, language, kind, number);
}

// A record of no district, with each field outside its range: map CONST_MISSIONS, territory 7 and
// language 18 are values the selector refuses in a district it is told to show. As the shown
// district it adds no item.
constexpr UiDistrict NONE{CONST_MISSIONS, 7, 18, -1};

// Calls the list builder directly, without frames or counts service, so each rule about what is
// offered can be set up from plain values.
TEST(UiCtlDistrictItems, TheListFollowsCountsLanguagesAndTheTerritoriesTheAccountMayUse) {
    // The current district is where the player is; the shown one may differ and then adds an item
    // of its own. In the rows the second value of the environment is the district count, the third
    // the text language, the fourth the account's territory, and the last two the territory and
    // language last visited, where territory 7 means no valid visit.
    const struct {
        const char*      name;
        UiDistrict       current, shown;
        UiCtlDistrictEnv env;
        // Order matters as well as content: the current district's items come first, other
        // languages next, then the way to or from the international territory, and the more item
        // last. With 3 counted and the player in number 5 the numbers are 1, 2, 3 and 5; 4 is left
        // out because it is neither counted nor current.
        std::vector<u32> expected;
    } rows[] = {
        {"no counts: one numbered district; the international and more items", {10, 0, 0, 1}, NONE,
         {0, 0, 0, 0, false, 7, 0},
         {Item(0, 0, ANY), Item(0, 0, NUM, 1), Item(-2, 0, ANY), MORE}},
        {"three counted", {10, 0, 0, 1}, NONE, {1, 3, 0, 0, false, 7, 0},
         {Item(0, 0, ANY), Item(0, 0, NUM, 1), Item(0, 0, NUM, 2), Item(0, 0, NUM, 3), Item(-2, 0, ANY), MORE}},
        {"a larger current number is kept", {10, 0, 0, 5}, NONE, {2, 3, 0, 0, false, 7, 0},
         {Item(0, 0, ANY), Item(0, 0, NUM, 1), Item(0, 0, NUM, 2), Item(0, 0, NUM, 3), Item(0, 0, NUM, 5), Item(-2, 0, ANY), MORE}},
        {"a shown district of another language; English and the text language of territory 2",
         {10, 2, 3, 1}, {10, 2, 9, 0}, {1, 0, 4, 2, false, 7, 0},
         {Item(2, 3, ANY), Item(2, 3, NUM, 1), Item(2, 9, ANY), Item(2, 0, ANY), Item(2, 4, ANY), Item(-2, 0, ANY), MORE}},
        {"only its own territory and language: nothing more", {10, 5, 0, 1}, NONE, {0, 0, 0, 5, false, 7, 0},
         {Item(5, 0, ANY), Item(5, 0, NUM, 1)}},
        {"international: the last visited district", {10, -2, 0, 1}, NONE, {0, 0, 0, 1, false, 2, 3},
         {Item(-2, 0, ANY), Item(-2, 0, NUM, 1), Item(2, 3, ANY), MORE}},
        {"international without a valid last visit: the account's territory in the text language",
         {10, -2, 0, 1}, NONE, {0, 0, 3, 2, false, 7, 3},
         {Item(-2, 0, ANY), Item(-2, 0, NUM, 1), Item(2, 3, ANY), MORE}},
        {"international, the last visit's language not of its territory", {10, -2, 0, 1}, NONE,
         {0, 0, 3, 0, false, 1, 3},
         {Item(-2, 0, ANY), Item(-2, 0, NUM, 1), Item(0, 0, ANY), MORE}},
        {"a map of international districts offers no more", {10, 0, 0, 1}, NONE, {0, 0, 0, 0, true, 7, 0},
         {Item(0, 0, ANY), Item(0, 0, NUM, 1)}},
    };
    // The comparison covers the whole vector, so a missing, doubled or misplaced item fails, and
    // the row's name says which case it was.
    for (const auto& row : rows)
        EXPECT_EQ(UiCtlDistrictBuildItems(row.current, row.shown, row.env), row.expected) << row.name;
}

// One entry for each counts query sent, as {kind, map, territory}; tests read the map at index 1
// and the territory at index 2. It is global because the net procedures are plain function
// pointers and cannot capture the fixture.
std::vector<std::vector<u32>> g_queries;
u32                           g_refusals;

// A log sink that counts errors naming the district selector. Other severities and other errors
// pass uncounted, so noise from the rest of the client does not disturb the expected numbers.
void CountRefusals(u32 severity, const char16_t* text) {
    const std::u16string line(text);
    if (severity == LOG_ERROR && line.find(u"District selector") != std::u16string::npos)
        ++g_refusals;
}

// Holds a selector under a scripted parent, with the network replaced by a recorder. A query gets
// no answer by itself: a test posts the answer as an event when it wants the waiting to end, which
// makes the time in between observable.
class UiCtlDistrictTest : public UiTest {
protected:
    // The base fixture has to run first because the frames made here hang under its root, and the
    // counts service has to exist before a selector can ask it for anything.
    void SetUp() override {
        UiTest::SetUp();
        // The vector is global and would otherwise still hold the queries of the test before.
        g_queries.clear();
        // Static storage keeps the table alive after SetUp returns, as the service is handed a
        // pointer to it and TearDown takes it away again. The first procedure returns a constant
        // 1, and the last records the query without answering.
        static const DistrictCountsNetProcs net = {
            [] { return 1u; }, nullptr, [](u32 kind, u32 map, u32 territory) { g_queries.push_back({kind, map, territory}); }};
        DistrictCountsSetNetProcs(&net);
        DistrictCountsContextCreate();
        parent = Plain(root, 0, {0, 0}, {1920, 1080});
        // Style 0 makes a selector that reports the choice to its parent. The tests of the
        // travelling kind create a second one with UI_CTL_DISTRICT_STYLE_TRAVEL.
        selector = FrameCreate(parent, 0, 4, UiCtlDistrictProc, nullptr, nullptr);
        const float2 pos{100, 100}, size{300, 30};
        FramePlace(selector, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        // Child 0 of a selector is its drop list. While they are open, child 1 is the selection
        // dialog and child 2 the travel question.
        list = FrameGetChild(selector, 0);
        // The district is copied out of the message at once, so the checks made later do not
        // depend on the sender's memory. Tests of the travelling selector replace this script with
        // their own, and chosen then stays empty.
        Scripts()[parent] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == UI_CTL_DISTRICT_NOTIFY_CHOSEN)
                chosen.push_back(*(const UiDistrict*)((const FrameMsgNotify*)p1)->p1);
            return 0;
        };
    }
    // Undone in the reverse order of SetUp: the selector goes while the counts service it uses
    // still exists, and the service goes before its network procedures.
    void TearDown() override {
        FrameDestroy(selector);
        DistrictCountsContextDestroy();
        DistrictCountsSetNetProcs(nullptr);
        UiTest::TearDown();
    }
    // Reads the list through the control's public calls, so the tests see the items in the order
    // the player would.
    std::vector<u32> Items() const {
        std::vector<u32> out;
        for (u32 i = 0, n = CtlDropListGetCount(list); i < n; ++i)
            out.push_back(CtlDropListGetItemValue(list, i));
        return out;
    }
    // An absent value gives the item count, one past the last index, so presence is tested by
    // comparing with Items().size(). The index holds for the list as it is now; a refill may shift
    // it.
    u32 IndexOf(u32 value) const {
        const auto items = Items();
        return (u32)(std::find(items.begin(), items.end(), value) - items.begin());
    }
    FrameId                 parent = 0, selector = 0, list = 0;
    // The districts reported to the parent, oldest first. A test that loops over several cases
    // clears it itself.
    std::vector<UiDistrict> chosen;
};

// Follows one list through its whole cycle: filled without counts, emptied and disabled while the
// query is out, refilled by the answer, reopened without asking, and used for two choices.
TEST_F(UiCtlDistrictTest, OpeningAsksForCountsWhileTheListWaitsThenOffersEachDistrictAndReportsTheChoice) {
    const UiDistrict here{10, 0, 0, 1};
    FrameSendMessage(selector, UI_CTL_DISTRICT_MSG_SET, (void*)&here, nullptr);
    // Being told the district sends no query, so just number 1 is offered until the list is
    // opened.
    EXPECT_EQ(Items(), (std::vector<u32>{Item(0, 0, ANY), Item(0, 0, NUM, 1), Item(-2, 0, ANY), MORE}));
    EXPECT_EQ(CtlDropListGetSelection(list), 1u);  // district 1, where the player is

    // The notification is sent in the list's name, which stands in for the player opening it.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    ASSERT_EQ(g_queries.size(), 1u);
    EXPECT_EQ(g_queries[0][1], 10u);
    EXPECT_FALSE(FrameIsEnabled(list));  // waiting for the counts
    // The old items are removed as well as disabled, so nothing can be chosen from outdated
    // counts.
    EXPECT_EQ(CtlDropListGetCount(list), 0u);

    // The third and fourth values are the map and territory the answer belongs to. They match the
    // query for map 10, territory 0, and the answer raises the numbered items from one to three.
    DistrictCountsAnswer answer{0, 0, 10, 0, 3, {3}};
    // The event is queued; the list changes during the Pump that follows.
    EventPost(context, 0, GC_EVENT_DISTRICT_COUNTS, &answer, sizeof(answer));
    Pump();
    EXPECT_TRUE(FrameIsEnabled(list));
    EXPECT_EQ(Items(), (std::vector<u32>{Item(0, 0, ANY), Item(0, 0, NUM, 1), Item(0, 0, NUM, 2), Item(0, 0, NUM, 3),
                                         Item(-2, 0, ANY), MORE}));
    // Open again within the fresh time: no new query.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    EXPECT_EQ(g_queries.size(), 1u);

    // The list reports an index, passed in the pointer argument. It is looked up by value because
    // the international item moved from index 2 to index 4 when the counts came.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)IndexOf(Item(0, 0, NUM, 3)), nullptr);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)IndexOf(Item(-2, 0, ANY)), nullptr);
    ASSERT_EQ(chosen.size(), 2u);
    EXPECT_EQ(chosen[0], (UiDistrict{10, 0, 0, 3}));
    // An item of any district reports instance 0, and the map stays the current one although the
    // territory changes to -2.
    EXPECT_EQ(chosen[1], (UiDistrict{10, -2, 0, 0}));
}

// The player moves while the list waits for the counts of the district left (another map, or the
// international territory of the same map): their answer, or none, no longer keeps the list
// waiting; the new district's counts are asked when it opens again.
TEST_F(UiCtlDistrictTest, AListWaitingForCountsOfTheDistrictLeftIsFreedByTheMove) {
    const UiDistrict here{10, 0, 0, 1};
    // The two moves differ from the start in one part of the counts key each: the first in the map
    // (10 to 11), the second in the territory (0 to -2). Comparing just the map would leave the
    // second list waiting.
    for (const UiDistrict moved : {UiDistrict{11, 0, 0, 2}, UiDistrict{10, -2, 0, 0}}) {
        FrameSendMessage(selector, UI_CTL_DISTRICT_MSG_SET, (void*)&here, nullptr);
        // Counts fetched in the round before would still be fresh and opening would send no query,
        // so the waiting state under test would not arise.
        DistrictCountsReset();
        g_queries.clear();
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
        ASSERT_EQ(g_queries.size(), 1u);
        EXPECT_FALSE(FrameIsEnabled(list));
        // The move alone has to free the list, before any answer arrives, since the answer for the
        // old district might not come.
        FrameSendMessage(selector, UI_CTL_DISTRICT_MSG_SET, (void*)&moved, nullptr);
        EXPECT_TRUE(FrameIsEnabled(list)) << moved.mission << " " << moved.territory;
        // A late answer for map 10, territory 0, which the player has left. It must neither
        // disable the list again nor change what is selected.
        DistrictCountsAnswer answer{0, 0, 10, 0, 3, {3}};
        EventPost(context, 0, GC_EVENT_DISTRICT_COUNTS, &answer, sizeof(answer));
        Pump();
        EXPECT_TRUE(FrameIsEnabled(list));
        // A positive instance is shown as its number, instance 0 as any district: the first move
        // selects number 2 in territory 0, the second the any item of territory -2.
        const u32 shown = moved.instance > 0 ? Item(moved.territory, moved.language, NUM, (u32)moved.instance)
                                             : Item(moved.territory, moved.language, ANY);
        EXPECT_EQ(CtlDropListGetItemValue(list, CtlDropListGetSelection(list)), shown);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
        // The list was cleared at the top of the round, so the two entries are the query for the
        // district left and the one for the new district.
        ASSERT_EQ(g_queries.size(), 2u);
        EXPECT_EQ(g_queries[1][1], moved.mission);
        // The query carries the territory as u32, so -2 travels as 0xFFFFFFFE and has to be cast
        // back before it is compared.
        EXPECT_EQ((i32)g_queries[1][2], moved.territory);
        // Its answer ends the new wait.
        DistrictCountsAnswer next{0, 0, moved.mission, (u32)moved.territory, 3, {3}};
        // This answer bears the new map and territory, so unlike the late one it belongs to the
        // query now open.
        EventPost(context, 0, GC_EVENT_DISTRICT_COUNTS, &next, sizeof(next));
        Pump();
        EXPECT_TRUE(FrameIsEnabled(list));
    }
}

// Choosing the more item opens a dialog with three dependent lists: the region decides the
// languages, and the OK button turns the three selections into the district reported.
TEST_F(UiCtlDistrictTest, MoreDistrictsOpensTheSelectionDialogWhoseListsFollowRegionAndLanguage) {
    const UiDistrict here{10, 0, 0, 1};
    FrameSendMessage(selector, UI_CTL_DISTRICT_MSG_SET, (void*)&here, nullptr);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)IndexOf(MORE), nullptr);
    // The dialog appears as child 1 during the notification itself, so no Pump is needed before
    // looking it up.
    const FrameId dialog = FrameGetChild(selector, 1);
    ASSERT_NE(dialog, 0u);
    EXPECT_FALSE(FrameIsEnabled(list));  // waiting for the dialog
    // The children are taken by their ids in the dialog: 4 for regions, 3 for languages, 2 for
    // districts, and 0, used below, for the OK button.
    const FrameId regions = FrameGetChild(dialog, 4), languages = FrameGetChild(dialog, 3), districts = FrameGetChild(dialog, 2);
    auto values = [](FrameId l) {
        std::vector<u32> out;
        for (u32 i = 0, n = CtlDropListGetCount(l); i < n; ++i)
            out.push_back(CtlDropListGetItemValue(l, i));
        return out;
    };
    // Imitates a player's pick: the selection is set first, so that the dialog finds the new item
    // when the notification makes it refill the lists that depend on it.
    auto select = [](FrameId l, u32 value) {
        for (u32 i = 0, n = CtlDropListGetCount(l); i < n; ++i)
            if (CtlDropListGetItemValue(l, i) == value) {
                CtlDropListSetSelection(l, i);
                FrameNotifyParent(l, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)i, nullptr);
                return;
            }
        // Reached when no item has the value; a pick that silently did nothing would make the
        // checks after it misleading.
        ADD_FAILURE() << "no item " << value;
    };
    // An account of territory 0 may use territories 0-4 and the international districts.
    EXPECT_EQ(values(regions), (std::vector<u32>{0, 4, 3, 5}));
    EXPECT_EQ(CtlDropListGetItemValue(regions, CtlDropListGetSelection(regions)), 0u);
    // With no counts fetched the list holds 0 for any district and number 1, the same rule as in
    // the selector's own list.
    EXPECT_EQ(values(districts), (std::vector<u32>{0, 1}));
    EXPECT_EQ(CtlDropListGetItemValue(districts, CtlDropListGetSelection(districts)), 0u);  // any district

    select(regions, 3);  // territories 1, 3 and 4 by their languages
    EXPECT_EQ(values(languages), (std::vector<u32>{1, 6, 8}));
    EXPECT_TRUE(FrameIsShown(languages));
    select(regions, 5);  // international: language 0 only, its list hidden
    EXPECT_EQ(values(languages), (std::vector<u32>{0}));
    EXPECT_FALSE(FrameIsShown(languages));

    // Notification 7 from child 0 stands for a press of the button.
    FrameNotifyParent(FrameGetChild(dialog, 0), 7, nullptr, nullptr);  // OK
    EXPECT_FALSE(FrameIsValid(dialog));
    ASSERT_EQ(chosen.size(), 1u);
    // The region value 5 is not a territory number: the dialog translates it to territory -2, with
    // the single language 0 and any district as instance 0.
    EXPECT_EQ(chosen[0], (UiDistrict{10, -2, 0, 0}));
    EXPECT_TRUE(FrameIsEnabled(list));
}

// Each refused district must leave three things behind: one logged error, the old items, and the
// old district as the base of the next choice.
TEST_F(UiCtlDistrictTest, ADistrictOutsideTheTablesIsRefusedAndTheSelectorKeepsItsOwn) {
    g_refusals = 0;
    LogSinkRegister(CountRefusals);
    const UiDistrict here{10, 0, 0, 1};
    FrameSendMessage(selector, UI_CTL_DISTRICT_MSG_SET, (void*)&here, nullptr);
    // Taken after the valid district was accepted, so it is the state the refused ones must not
    // disturb.
    const auto before = Items();
    // The last: a number the items cannot hold (4096 would be shown and picked as number 0).
    const UiDistrict bad[] = {{10, 7, 0, 1}, {10, -3, 0, 1}, {10, 0, 18, 1}, {10, 2, 11, 1}, {CONST_MISSIONS, 0, 0, 1},
                              {10, 0, 0, 4096}};
    // Sent one after another without restoring the good district in between; if one were accepted,
    // the items or the number of errors would be off at the end.
    for (const UiDistrict& d : bad)
        FrameSendMessage(selector, UI_CTL_DISTRICT_MSG_SET, (void*)&d, nullptr);
    // Removed before the checks, so an assertion that leaves the test early cannot leave the sink
    // registered.
    LogSinkUnregister(CountRefusals);
    EXPECT_EQ(g_refusals, 6u);
    EXPECT_EQ(Items(), before);
    // Index 0 is the any item. The reported record still names map 10 and territory 0, which shows
    // that the district kept inside was not overwritten either, beyond what the items can show.
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)0, nullptr);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], (UiDistrict{10, 0, 0, 0}));
}

// The dialog's district list is emptied while it waits for the counts it asked for: an OK pressed
// before they come names no district, so it does nothing; the answer refills the list and OK then
// answers the district chosen.
TEST_F(UiCtlDistrictTest, AnOkWhileTheDialogWaitsForCountsChoosesNothingUntilTheyCome) {
    const UiDistrict here{10, 0, 0, 1};
    FrameSendMessage(selector, UI_CTL_DISTRICT_MSG_SET, (void*)&here, nullptr);
    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)IndexOf(MORE), nullptr);
    const FrameId dialog = FrameGetChild(selector, 1);
    ASSERT_NE(dialog, 0u);
    const FrameId districts = FrameGetChild(dialog, 2);
    // The dialog's own district list asks for counts on opening just as the selector's list does,
    // and is emptied meanwhile.
    FrameNotifyParent(districts, CTL_DROPLIST_NOTIFY_OPENED, nullptr, nullptr);
    ASSERT_EQ(g_queries.size(), 1u);
    EXPECT_EQ(CtlDropListGetCount(districts), 0u);

    FrameNotifyParent(FrameGetChild(dialog, 0), 7, nullptr, nullptr);  // OK
    // The dialog stays open, so the player can press OK again once the list is filled.
    EXPECT_TRUE(FrameIsValid(dialog));
    EXPECT_TRUE(chosen.empty());

    DistrictCountsAnswer answer{0, 0, 10, 0, 3, {3}};
    EventPost(context, 0, GC_EVENT_DISTRICT_COUNTS, &answer, sizeof(answer));
    Pump();
    // Any district plus the numbers 1 to 3, which makes index 2 the district number 2 expected
    // below.
    ASSERT_EQ(CtlDropListGetCount(districts), 4u);
    CtlDropListSetSelection(districts, 2);
    FrameNotifyParent(FrameGetChild(dialog, 0), 7, nullptr, nullptr);  // OK
    EXPECT_FALSE(FrameIsValid(dialog));
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0], (UiDistrict{10, 0, 0, 2}));
}

// The servers may place the player in a district the account could not pick (territory 5 for an
// account of territory 0, or a language territory 0 does not have): its selection dialog starts
// from a region and language it offers, logged, and its OK answers a district of its lists.
TEST_F(UiCtlDistrictTest, TheDialogOfADistrictTheAccountCannotPickStartsFromOneItOffers) {
    // The first two rows have a territory the account may not use, the third a language that
    // territory 0 lacks, and the fourth a usable territory 2 with a language it lacks.
    const UiDistrict rows[] = {{10, 5, 0, 1}, {10, 6, 0, 1}, {10, 0, 5, 1}, {10, 2, 1, 1}};
    for (const UiDistrict& here : rows) {
        SCOPED_TRACE(testing::Message() << "territory " << here.territory << ", language " << here.language);
        chosen.clear();
        g_refusals = 0;
        // The sink covers both the district being set and the dialog being opened. One error in
        // total means that the district itself is accepted and the dialog logs its fallback once.
        LogSinkRegister(CountRefusals);
        FrameSendMessage(selector, UI_CTL_DISTRICT_MSG_SET, (void*)&here, nullptr);
        ASSERT_NE(IndexOf(MORE), Items().size());
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)IndexOf(MORE), nullptr);
        LogSinkUnregister(CountRefusals);
        EXPECT_EQ(g_refusals, 1u);
        const FrameId dialog = FrameGetChild(selector, 1);
        ASSERT_NE(dialog, 0u);
        FrameNotifyParent(FrameGetChild(dialog, 0), 7, nullptr, nullptr);  // OK
        ASSERT_EQ(chosen.size(), 1u);
        // As much as possible is kept: {10, 2, 1, 1} keeps territory 2 and just its language falls
        // back to 0, while {10, 5, 0, 1} falls back to territory 0. The instance is 0 because the
        // dialog starts on any district.
        const UiDistrict expected{10, here.territory == 2 ? 2 : 0, 0, 0};
        EXPECT_EQ(chosen[0], expected);
    }
}

}  // namespace

namespace {

// The self-contained selector asks before it travels, never to where the player already is, and
// its list waits for the travel to end.
TEST_F(UiCtlDistrictTest, TheTravellingSelectorAsksFirstAndNeverTravelsToWhereThePlayerIs) {
    std::vector<UiDistrict> travels;
    // Takes the place of the fixture's script. The travelling selector sends a message of its own
    // with the district as its first argument, not a notification with the choice inside.
    Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == UI_MSG_DISTRICT_TRAVEL)
            travels.push_back(*(const UiDistrict*)p1);
        return 0;
    };
    // The travel goes out as a broadcast, which reaches frames registered for it.
    FrameRegisterMessage(parent, UI_MSG_DISTRICT_TRAVEL);
    const FrameId travelling = FrameCreate(parent, UI_CTL_DISTRICT_STYLE_TRAVEL, 5, UiCtlDistrictProc, nullptr, nullptr);
    const float2 pos{100, 200}, size{300, 30};
    FramePlace(travelling, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const FrameId own = FrameGetChild(travelling, 0);
    // Where the mission client and the game connection say the player is: district 2 of map 10.
    MissionCliGetContext()->mapId = 10;
    MissionCliGetContext()->districtNumber = 2;
    MissionCliSetDistrictLanguageForTest(0);
    // Built from the same getters the client offers rather than from constants, since the
    // territory comes from the game connection, which this test does not set.
    const UiDistrict here{MissionCliGetMapId(), (i32)NetGameClientGetRegion(), MissionCliGetDistrictLanguage(),
                          MissionCliGetDistrictNumber()};
    FrameSendMessage(travelling, UI_CTL_DISTRICT_MSG_SET, (void*)&here, nullptr);
    // Searches the travelling selector's list, where the fixture's IndexOf reads the plain
    // selector's, and gives ~0u for a missing value.
    auto indexOf = [&](u32 value) -> u32 {
        for (u32 i = 0, n = CtlDropListGetCount(own); i < n; ++i)
            if (CtlDropListGetItemValue(own, i) == value)
                return i;
        return ~0u;
    };
    const u32 same = here.instance > 0 ? Item(here.territory, here.language, NUM, (u32)here.instance)
                                       : Item(here.territory, here.language, ANY);
    ASSERT_NE(indexOf(same), ~0u);
    // Choosing the district the player is in opens no question and leaves the list usable at once.
    FrameNotifyParent(own, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)indexOf(same), nullptr);
    EXPECT_FALSE(FrameGetChild(travelling, 2)) << "no question for the district the player is in";
    EXPECT_TRUE(FrameIsEnabled(own));

    const u32 international = Item(-2, 0, ANY);
    ASSERT_NE(indexOf(international), ~0u);
    // Declined: no travel, the list shows the current district again.
    FrameNotifyParent(own, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)indexOf(international), nullptr);
    ASSERT_TRUE(FrameGetChild(travelling, 2));
    EXPECT_FALSE(FrameIsEnabled(own));
    // Button 4 declines the question and button 6 accepts it.
    FrameNotifyParent(FrameGetChild(travelling, 2), DLG_MSG_NOTIFY_BTN4, nullptr, nullptr);
    EXPECT_TRUE(travels.empty());
    EXPECT_TRUE(FrameIsEnabled(own));
    EXPECT_EQ(CtlDropListGetItemValue(own, CtlDropListGetSelection(own)), same);
    // Accepted: the travel goes out and the list waits until it ended.
    FrameNotifyParent(own, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)indexOf(international), nullptr);
    ASSERT_TRUE(FrameGetChild(travelling, 2));
    FrameNotifyParent(FrameGetChild(travelling, 2), DLG_MSG_NOTIFY_BTN6, nullptr, nullptr);
    ASSERT_EQ(travels.size(), 1u);
    EXPECT_EQ(travels[0], (UiDistrict{here.mission, -2, 0, 0}));
    EXPECT_FALSE(FrameIsEnabled(own));
    // Stands for the end of the travel. The mission client still names the old district here, so
    // the list goes back to showing that one.
    FrameBroadcast(UI_MSG_PREGAME_LEAVE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(own));
    EXPECT_EQ(CtlDropListGetItemValue(own, CtlDropListGetSelection(own)), same);
    FrameDestroy(travelling);
    // The mission context outlives the selector, so it is put back to no district: a map past the
    // last, number -1 and a language past the last.
    MissionCliGetContext()->mapId = CONST_MISSIONS;
    MissionCliGetContext()->districtNumber = -1;
    MissionCliSetDistrictLanguageForTest(MISSION_LANGUAGES);
}

// The servers place the player elsewhere while the question is open: a yes still travels to the
// district asked about, not to the record of no district (whose map the game frame's travel
// looks up in the map table, a fatal assertion).
TEST_F(UiCtlDistrictTest, AYesAfterTheDistrictChangedUnderTheQuestionTravelsWhereItAsked) {
    std::vector<UiDistrict> travels;
    Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == UI_MSG_DISTRICT_TRAVEL)
            travels.push_back(*(const UiDistrict*)p1);
        return 0;
    };
    FrameRegisterMessage(parent, UI_MSG_DISTRICT_TRAVEL);
    const FrameId travelling = FrameCreate(parent, UI_CTL_DISTRICT_STYLE_TRAVEL, 5, UiCtlDistrictProc, nullptr, nullptr);
    const FrameId own = FrameGetChild(travelling, 0);
    // The two differ just in the number, 2 and 3, so the final selection tells which one the list
    // follows.
    const UiDistrict here{10, 0, 0, 2}, moved{10, 0, 0, 3};
    FrameSendMessage(travelling, UI_CTL_DISTRICT_MSG_SET, (void*)&here, nullptr);
    u32 index = ~0u;
    for (u32 i = 0, n = CtlDropListGetCount(own); i < n; ++i)
        if (CtlDropListGetItemValue(own, i) == Item(-2, 0, ANY))
            index = i;
    ASSERT_NE(index, ~0u);
    FrameNotifyParent(own, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)index, nullptr);
    ASSERT_TRUE(FrameGetChild(travelling, 2));
    // Arrives between the question and its answer. The selector must remember the district asked
    // about separately from the one it shows.
    FrameSendMessage(travelling, UI_CTL_DISTRICT_MSG_SET, (void*)&moved, nullptr);
    FrameNotifyParent(FrameGetChild(travelling, 2), DLG_MSG_NOTIFY_BTN6, nullptr, nullptr);
    ASSERT_EQ(travels.size(), 1u);
    EXPECT_EQ(travels[0], (UiDistrict{10, -2, 0, 0}));
    // The travel ended: the list shows where the player is now.
    FrameBroadcast(UI_MSG_PREGAME_LEAVE, nullptr, nullptr);
    EXPECT_TRUE(FrameIsEnabled(own));
    // The move received under the question was not lost: the list shows number 3, not the 2 it was
    // opened from.
    EXPECT_EQ(CtlDropListGetItemValue(own, CtlDropListGetSelection(own)), Item(0, 0, NUM, 3));
    FrameDestroy(travelling);
    // The script refers to local variables, so it is removed before they end and TearDown destroys
    // the remaining frames.
    Scripts().erase(parent);
    FrameUnregisterMessage(parent, UI_MSG_DISTRICT_TRAVEL);
}

// The window of a travelling selector may close as the travel goes out (a handler of the travel
// broadcast destroys it): the selector touches nothing of its own after, whether the travel came
// from the question or from the selection dialog.
TEST_F(UiCtlDistrictTest, ATravellingSelectorDestroyedByTheTravelBroadcastTouchesNothingAfter) {
    // Captured by reference, so the handler destroys the selector of the current round, not the
    // one that existed when the script was set.
    FrameId travelling = 0;
    u32 travels = 0;
    Scripts()[parent] = [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == UI_MSG_DISTRICT_TRAVEL) {
            ++travels;
            FrameDestroy(travelling);
        }
        return 0;
    };
    FrameRegisterMessage(parent, UI_MSG_DISTRICT_TRAVEL);
    const UiDistrict here{10, 0, 0, 2};
    // The first round answers the question with yes, the second takes the district from the
    // selection dialog; these are two separate paths to the same broadcast.
    for (const bool fromDialog : {false, true}) {
        travelling = FrameCreate(parent, UI_CTL_DISTRICT_STYLE_TRAVEL, 5, UiCtlDistrictProc, nullptr, nullptr);
        const FrameId own = FrameGetChild(travelling, 0);
        FrameSendMessage(travelling, UI_CTL_DISTRICT_MSG_SET, (void*)&here, nullptr);
        const u32 pick = fromDialog ? MORE : Item(-2, 0, ANY);
        u32 index = ~0u;
        for (u32 i = 0, n = CtlDropListGetCount(own); i < n; ++i)
            if (CtlDropListGetItemValue(own, i) == pick)
                index = i;
        ASSERT_NE(index, ~0u) << fromDialog;
        FrameNotifyParent(own, CTL_DROPLIST_NOTIFY_SELECT, (void*)(uintptr_t)index, nullptr);
        if (fromDialog) {
            const FrameId dialog = FrameGetChild(travelling, 1);
            ASSERT_TRUE(dialog);
            UiDistrict d{10, -2, 0, 0};
            // Sent in the dialog's name with the district as its argument, which skips the lists
            // and the OK button and goes straight to the selector's handling of a chosen district.
            FrameNotifyParent(dialog, 85, &d, nullptr);
        } else {
            ASSERT_TRUE(FrameGetChild(travelling, 2));
            FrameNotifyParent(FrameGetChild(travelling, 2), DLG_MSG_NOTIFY_BTN6, nullptr, nullptr);
        }
        // The handler ran inside the notification above, so the frame is already gone when that
        // call returns.
        EXPECT_FALSE(FrameIsValid(travelling)) << fromDialog;
    }
    // One travel from each round; a selector that sent again after its destruction would raise the
    // count.
    EXPECT_EQ(travels, 2u);
    Scripts().erase(parent);
    FrameUnregisterMessage(parent, UI_MSG_DISTRICT_TRAVEL);
}

}  // namespace
