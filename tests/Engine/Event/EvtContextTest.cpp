/*
 * Drives event contexts from creation to their last pump and checks what their handlers, timers,
 * posts and device binding do on the way. Most tests create a context, queue input or posts, and
 * call EventContextPump with a time of their own choosing, so elapsed times are exact and nothing
 * waits for a real clock. Handlers are plain functions and report through Journal() or file-level
 * globals, which a test has to clear before the part it measures. Calls that take no context
 * argument need a current one, which ActiveScope or PropContextSet supplies. A pump returns 1
 * while its context lives on and 0 when it ends, so tests close their context and expect that 0
 * last.
 */
#include "Support/EvtTestUtil.h"
#include "Support/FreedSecret.h"

#include "Base/Os/ExeTime.h"
#include "Base/Os/Io.h"
#include "Base/Rtl/Handle.h"

#include <algorithm>
#include <functional>
#include <random>
#include <string>

using namespace evttest;

namespace {

using EventContextTest = EvtTest;

// ---- Handler order -------------------------------------------------------------------------------
// Handlers are plain functions: a bank of them, each writing its own index into the order list.
std::vector<int> g_order;
// A handler is told nothing about which registration it came from, so the index is part of the
// type. Each instantiation is a function of its own with its own address, and that address is what
// EventUnregisterHandler is given to find it again.
template <int N>
void Slot(const EventInfo*, const void*) {
    g_order.push_back(N);
}
// The pack expansion fills the table with Slot<0>, Slot<1> and so on, which turns a run-time index
// into one of the compile-time functions. The index is not checked, so it must lie within the
// sequence.
template <int... N>
constexpr EventHandler kSlotsOf(std::integer_sequence<int, N...>, int index) {
    constexpr EventHandler table[] = {Slot<N>...};
    return table[index];
}
// The bank holds 16 handlers because the longest row of the order test has 16 priorities. A longer
// row needs a longer sequence here.
EventHandler SlotHandler(int index) {
    return kSlotsOf(std::make_integer_sequence<int, 16>{}, index);
}

// One context serves all the rows. Each row registers its handlers, sends one event through them,
// compares the order with the oracle and removes them again.
TEST_F(EventContextTest, HandlersRunByDescendingPriorityThenRegistrationOrder) {
    EventContext* context = EventContextCreate(OnStartNothing, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    // The fixed seed gives the same rows on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    // Hand-made rows cover ties, a single handler, negative priorities and an empty list. {1, 5,
    // 1} must run 1, 0, 2, and {-3, 7, -3, 7, 0, 0} must run 1, 3, 4, 5, 0, 2.
    std::vector<std::vector<i32>> rows = {{1, 5, 1}, {0}, {-3, 7, -3, 7, 0, 0}, {}};
    for (int r = 0; r < 4; ++r) {
        std::vector<i32> row;
        // Priorities run from -2 to 2. Sixteen handlers over five values always share some, so
        // every random row tests the order among equals. The cast comes before the subtraction to
        // keep it signed.
        for (int i = 0; i < 16; ++i)
            row.push_back((i32)(rng() % 5) - 2);
        rows.push_back(row);
    }
    u32 now = ExeTimeGetMs();
    for (const std::vector<i32>& priorities : rows) {
        {
            // Registration needs a current context. The block ends the scope before the pump,
            // which is handed its context as an argument.
            ActiveScope active(context);
            for (size_t i = 0; i < priorities.size(); ++i)
                EventRegisterHandler(EVENT_ACTIVATE_APP, SlotHandler((int)i), priorities[i]);
        }
        // The oracle: a stable sort by descending priority keeps registration order among equals.
        std::vector<int> expected(priorities.size());
        // Fills in the indices in registration order, which the stable sort then keeps wherever
        // two priorities are equal.
        for (size_t i = 0; i < expected.size(); ++i)
            expected[i] = (int)i;
        std::stable_sort(expected.begin(), expected.end(),
                         [&](int a, int b) { return priorities[a] > priorities[b]; });
        g_order.clear();
        u32 active = 1;
        ASSERT_EQ(EventQueueInput(context, EVENT_ACTIVATE_APP, &active, 4), 1u);
        // In the first round this is also the pump that starts the context, and the record queued
        // before it must still be handled in the same call.
        ASSERT_EQ(EventContextPump(context, now += 16), 1u);
        EXPECT_EQ(g_order, expected);
        // Handlers left registered would run again in the next row and spoil its order.
        ActiveScope active2(context);
        for (size_t i = 0; i < priorities.size(); ++i)
            EventUnregisterHandler(EVENT_ACTIVATE_APP, SlotHandler((int)i));
    }
    ActiveScope active(context);
    EventContextClose();
    // The scope above is still open here, so the current context is cleared by hand before the
    // pump that ends it. Other tests close inside an inner block instead.
    PropContextSet(nullptr);
    EXPECT_EQ(EventContextPump(context, now + 16), 0u);
}

// ---- Changes to a list while it is dispatched -----------------------------------------------------
struct Reentry {
    const char*                 name;
    // An empty function means that the row changes nothing.
    std::function<void(int)>    action;    // runs inside handler `at` (index of the handler)
    int                         at;
    std::vector<int>            expected;  // handlers called, in order
};

// The action waiting to run and the index of the handler that runs it, set for each row before its
// pump.
std::function<void(int)> g_action;
int                      g_actionAt;
// Notes its index before it acts, so the list shows the handler itself ahead of whatever its
// action causes.
template <int N>
void Acting(const EventInfo* info, const void*) {
    g_order.push_back(N);
    if (N == g_actionAt && g_action) {
        // The action runs from a local copy, because clearing g_action destroys the stored
        // function, which must not happen while that function is executing.
        auto action = g_action;
        g_action = nullptr;  // once: a nested dispatch must not repeat it
        action(N);
        (void)info;
    }
}
// Index 4 is registered only by rows that add a handler during the dispatch. The index is not
// checked and must be 0 to 5, the range the clean-up loop walks.
EventHandler ActingHandler(int index) {
    static constexpr EventHandler table[] = {Acting<0>, Acting<1>, Acting<2>, Acting<3>, Acting<4>, Acting<5>};
    return table[index];
}
// Ends the dispatch it runs in by writing through info->stop. It suits only dispatches that supply
// that pointer; timer calls pass null there, as TimerNote checks.
void Stopper(const EventInfo* info, const void*) {
    g_order.push_back(9);
    *info->stop = 1;
}

// Each row lets one handler change the list in the middle of a dispatch. What counts is the place
// of the change relative to the running handler. While handler 1 runs at priority 30, a handler
// added at 15 falls between 20 and 10 and is still reached, giving 0, 1, 2, 4, 3. One added at 35
// falls on the part already walked and misses this event. The stopper added at 25 is reached after
// handler 1 and cuts off 2 and 3.
TEST_F(EventContextTest, HandlersMayChangeTheListTheyAreDispatchedFrom) {
    EventContext* context = EventContextCreate(OnStartNothing, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    // Handlers 0..3 at priorities 40, 30, 20, 10.
    const std::vector<Reentry> rows = {
        {"nothing", nullptr, 0, {0, 1, 2, 3}},
        {"unregister the next", [](int) { EventUnregisterHandler(EVENT_ACTIVATE_APP, ActingHandler(2)); }, 1, {0, 1, 3}},
        {"unregister itself", [](int) { EventUnregisterHandler(EVENT_ACTIVATE_APP, ActingHandler(1)); }, 1, {0, 1, 2, 3}},
        {"unregister an earlier one", [](int) { EventUnregisterHandler(EVENT_ACTIVATE_APP, ActingHandler(0)); }, 2, {0, 1, 2, 3}},
        {"register behind the marker", [](int) { EventRegisterHandler(EVENT_ACTIVATE_APP, ActingHandler(4), 15); }, 1, {0, 1, 2, 4, 3}},
        {"register ahead of the marker", [](int) { EventRegisterHandler(EVENT_ACTIVATE_APP, ActingHandler(4), 35); }, 1, {0, 1, 2, 3}},
        {"stop", [](int) { EventRegisterHandler(EVENT_ACTIVATE_APP, Stopper, 25); }, 0, {0, 1, 9}},
        // A nested dispatch of the same id walks on from the inner place and stops at the outer
        // marker; the outer dispatch then goes on behind its own place.
        {"nested dispatch", [context](int) {
             // g_action is already empty by now, so the inner calls of 0 and 1 only note
             // themselves. The order is 0 and 1 from outside, 0 and 1 from inside, then 2 and 3
             // from the outer dispatch.
             u32 active = 0;
             EvtDispatch(context, 0, EVENT_ACTIVATE_APP, 4, &active, nullptr);
         }, 1, {0, 1, 0, 1, 2, 3}},
    };
    u32 now = ExeTimeGetMs();
    for (const Reentry& row : rows) {
        {
            ActiveScope active(context);
            for (int i = 0; i < 4; ++i)
                EventRegisterHandler(EVENT_ACTIVATE_APP, ActingHandler(i), 40 - 10 * i);
        }
        g_order.clear();
        // Acting clears this copy when it uses it; the row keeps its own.
        g_action = row.action;
        g_actionAt = row.at;
        u32 active = 1;
        EventQueueInput(context, EVENT_ACTIVATE_APP, &active, 4);
        ASSERT_EQ(EventContextPump(context, now += 16), 1u);
        EXPECT_EQ(g_order, row.expected) << row.name;
        ActiveScope scope(context);
        // Goes through all six whatever the row did, so this also unregisters handlers that were
        // never added or are already gone, and that has to be harmless.
        for (int i = 0; i < 6; ++i)
            EventUnregisterHandler(EVENT_ACTIVATE_APP, ActingHandler(i));
        EventUnregisterHandler(EVENT_ACTIVATE_APP, Stopper);
        // Each row must begin with an empty list, as a leftover handler would show up in the next
        // row's order.
        EXPECT_TRUE(context->handler[EVENT_ACTIVATE_APP].IsEmpty()) << row.name;
    }
    ActiveScope active(context);
    EventContextClose();
    PropContextSet(nullptr);
    EXPECT_EQ(EventContextPump(context, now + 16), 0u);
}

// ---- The pump ------------------------------------------------------------------------------------
void RegisterJournal(const EventInfo* info, const void* payload) {
    // Used as the start handler: it journals the start itself, then has Note called for the five
    // ids below. Events of other ids leave no trace in the journal, so the journal sizes checked
    // later count these ids only.
    Note(info, payload);
    for (u32 id : {EVENT_UPDATE, EVENT_RENDER, EVENT_POST, EVENT_QUIT, EVENT_KEY_DOWN})
        EventRegisterHandler(id, Note, 0);
}

TEST_F(EventContextTest, FirstPumpStartsLaterPumpsUpdateHandleQueuedRecordsAndRender) {
    // sizeof counts the terminating zero, so seven bytes travel with the start and can be read
    // back as a string.
    const char extra[] = "extra!";
    u32 before = ExeTimeGetMs();
    u64 fileTimeBefore = ExeTimeGetFileTime();
    EventContext* context = EventContextCreate(RegisterJournal, sizeof(extra), extra, nullptr);
    ASSERT_NE(context, nullptr);
    u64 fileTimeAfter = ExeTimeGetFileTime();
    u32 created = context->createTime;
    // The difference is taken unsigned and then read as signed, so the check holds even if the
    // millisecond counter wraps between the two readings.
    EXPECT_GE((i32)(created - before), 0);

    ASSERT_EQ(EventContextPump(context, created + 5), 1u);
    ASSERT_EQ(Journal().size(), 1u);  // the start alone: no update or render before it
    const Seen& start = Journal()[0];
    EXPECT_EQ(start.id, EVENT_START);
    EXPECT_EQ(start.flags, EVENT_INFO_SOURCE);
    ASSERT_EQ(start.payload.size(), sizeof(EventStartHeader) + sizeof(extra));
    EventStartHeader header;
    // The payload is a plain byte vector, so the header is copied out rather than read through a
    // cast pointer.
    std::memcpy(&header, start.payload.data(), sizeof(header));
    // The file time was read just before and just after the creation, and the start time must lie
    // between the two.
    EXPECT_GE(header.startTime, fileTimeBefore);
    EXPECT_LE(header.startTime, fileTimeAfter);
    EXPECT_EQ(header.startMs, created);
    EXPECT_EQ(header.extraBytes, sizeof(extra));
    EXPECT_STREQ((const char*)start.payload.data() + sizeof(header), extra);
    // The pump ran at created + 5, yet game time still stands at the creation time. It moves on
    // only by the elapsed time of later pumps.
    EXPECT_EQ(start.gameTime, created);

    Journal().clear();
    u32 key[3] = {42, 0, 4};
    EventQueueInput(context, EVENT_KEY_DOWN, key, sizeof(key));
    ASSERT_EQ(EventContextPump(context, created + 25), 1u);
    // Measured from the previous pump, not from the creation: 25 - 5 = 20.
    const u32 elapsed = 20;
    // The update comes first and has already advanced game time, so all three events carry created
    // + 20.
    std::vector<Seen> expected = {
        {EVENT_UPDATE, EVENT_INFO_SOURCE, BytesOf(elapsed), created + 20},
        {EVENT_KEY_DOWN, EVENT_INFO_SOURCE, BytesOf(key), created + 20},
        {EVENT_RENDER, EVENT_INFO_SOURCE, BytesOf(elapsed), created + 20},
    };
    EXPECT_EQ(Journal(), expected);

    ActiveScope active(context);
    EventContextClose();
    PropContextSet(nullptr);
    Journal().clear();
    ASSERT_EQ(EventContextPump(context, created + 30), 0u);
    // The quitting pump updates and handles the quit but renders no more.
    ASSERT_EQ(Journal().size(), 2u);
    EXPECT_EQ(Journal()[0].id, EVENT_UPDATE);
    EXPECT_EQ(Journal()[1].id, EVENT_QUIT);
}

// The rows share one context, and each gap is counted from the pump of the row before.
TEST_F(EventContextTest, ElapsedTimeIsClampedToTenMinutesAndNeverNegative) {
    const struct {
        // Held in 64 bits so that a row can state both negative gaps and 0x80000000.
        i64 gap;       // real ms since the previous pump
        u32 elapsed;   // reported by update and render
    } rows[] = {{16, 16}, {0, 0}, {-5, 0}, {-600001, 0}, {600000, 600000}, {600001, 600000},
                {0x7FFFFFFF, 600000}, {0x80000000ll, 0}};
    EventContext* context = EventContextCreate(RegisterJournal, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    u32 now = context->createTime;
    ASSERT_EQ(EventContextPump(context, now), 1u);
    for (const auto& row : rows) {
        Journal().clear();
        // The cast wraps, so a negative gap sets the clock back. 0x7FFFFFFF is the largest gap
        // that still counts as forward and is cut to 600000, while 0x80000000 reads as negative
        // and gives 0. A pump that goes back must still become the new reference: after -5 and
        // -600001, the next row expects its full 600000.
        now += (u32)row.gap;
        ASSERT_EQ(EventContextPump(context, now), 1u);
        // Nothing is queued, so a pump gives one update and one render, and both must report the
        // same elapsed time.
        ASSERT_EQ(Journal().size(), 2u);
        EXPECT_EQ(Journal()[0].payload, BytesOf(row.elapsed)) << row.gap;
        EXPECT_EQ(Journal()[1].payload, BytesOf(row.elapsed)) << row.gap;
    }
    ActiveScope active(context);
    EventContextClose();
    PropContextSet(nullptr);
    EXPECT_EQ(EventContextPump(context, now), 0u);
}

// ---- Timers ----------------------------------------------------------------------------------------
struct Fired {
    u32   param;
    // Time since the timer was set, not the delay asked for. Timer 2 asks for 0.0195 s but runs at
    // the render at +20 and reports 0.020.
    float seconds;
    u32   gameTime;
    u32   render;  // the render it ran in
};
std::vector<Fired> g_fired;
// Raised by RenderCount, a render handler. Timers run ahead of the render handlers, so a timer
// sees the number of renders before its own: one that fires in the second render notes 1.
u32                g_timerRenders;
// The eight payload bytes are the parameter followed by the seconds as a float. The null stop
// pointer shows that a timer call cannot be stopped the way a dispatch can.
void TimerNote(const EventInfo* info, const void* payload) {
    EXPECT_EQ(info->id, EVENT_TIMER);
    EXPECT_EQ(info->bytes, 8u);
    EXPECT_EQ(info->stop, nullptr);
    Fired fired;
    std::memcpy(&fired.param, payload, 4);
    std::memcpy(&fired.seconds, (const u8*)payload + 4, 4);
    fired.gameTime = TimeGetMs();
    fired.render = g_timerRenders;
    g_fired.push_back(fired);
    if (fired.param == 100)  // chains a timer due at once: it runs in this pass
        EventTimerAdd(0, TimerNote, 101);
}
void RenderCount(const EventInfo*, const void*) {
    ++g_timerRenders;
    if (g_timerRenders == 1)  // due at once, but this render's timers already ran
        EventTimerAdd(0, TimerNote, 100);
}
// Runs as the start handler, so the context is current and all delays count from the same game
// time. Timers 1 and 3 share function and delay. Removing 3 must leave 1 in place, so a removal
// has to match the parameter as well as the function.
void StartWithTimers(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_RENDER, RenderCount, 0);
    EventTimerAdd(0.05f, TimerNote, 1);
    EventTimerAdd(0.0195f, TimerNote, 2);  // 19 ms (truncated)
    EventTimerAdd(0.05f, TimerNote, 3);
    EventTimerAdd(0.03f, TimerNote, 4);
    EventTimerRemove(TimerNote, 3);
    EventTimerRemove(TimerNote, 77);  // none: no error
}

TEST_F(EventContextTest, TimersFireInDueOrderAtRendersWithTheirSecondsAndChainInOnePass) {
    // These globals outlive a test, so a repeated run in the same process would otherwise begin
    // with old entries.
    g_fired.clear();
    g_timerRenders = 0;
    EventContext* context = EventContextCreate(StartWithTimers, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    u32 now = context->createTime;
    u32 start = now;
    ASSERT_EQ(EventContextPump(context, now), 1u);       // start: timers set at game time `start`
    for (u32 step : {10u, 10u, 10u, 25u}) {               // renders at +10, +20, +30, +55
        now += step;
        ASSERT_EQ(EventContextPump(context, now), 1u);
    }
    // Render 1 (+10) adds timer 100 after its timers ran; render 2 (+20) runs 100 (due +10), 2
    // (due +19) and the 101 that 100 chained (due +20); render 3 (+30) runs 4; render 4 (+55)
    // runs 1. Timer 3 was removed.
    const struct {
        u32   param;
        u32   render;
        u32   gameTime;
        float seconds;
    } expected[] = {{100, 1, start + 20, 0.010f}, {2, 1, start + 20, 0.020f}, {101, 1, start + 20, 0.0f},
                    {4, 2, start + 30, 0.030f}, {1, 3, start + 55, 0.055f}};
    // Must stop the test on a mismatch, because the loop below indexes the expected table by the
    // number of fired timers.
    ASSERT_EQ(g_fired.size(), std::size(expected));
    for (size_t i = 0; i < g_fired.size(); ++i) {
        EXPECT_EQ(g_fired[i].param, expected[i].param) << i;
        EXPECT_EQ(g_fired[i].render, expected[i].render) << i;  // counted before this render's handlers
        EXPECT_EQ(g_fired[i].gameTime, expected[i].gameTime) << i;
        EXPECT_FLOAT_EQ(g_fired[i].seconds, expected[i].seconds) << i;
    }
    ActiveScope active(context);
    EventContextClose();
    PropContextSet(nullptr);
    EXPECT_EQ(EventContextPump(context, now), 0u);
}

// ---- Posts and quitting --------------------------------------------------------------------------
TEST_F(EventContextTest, PostCarriesCodeTargetAndDataUntilTheCloseQueuesTheQuit) {
    // Posts made before the close must still arrive, in order and ahead of the quit, while one
    // made after it is refused.
    EventContext* context = EventContextCreate(RegisterJournal, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    u32 now = context->createTime;
    ASSERT_EQ(EventContextPump(context, now), 1u);
    Journal().clear();

    const char data[] = "abcde";
    EXPECT_EQ(EventPost(context, 7, 0x1234, data, 5), 1u);
    // A post without data is valid and arrives as the twelve header bytes alone.
    EXPECT_EQ(EventPost(context, 0, 9, nullptr, 0), 1u);
    {
        ActiveScope active(context);
        EventContextClose();
    }
    EXPECT_EQ(EventPost(context, 7, 1, data, 5), 0u);
    ASSERT_EQ(EventContextPump(context, now + 16), 0u);

    // The payload holds the target, the code and the byte count as little-endian words, then the
    // data. The target comes first although EventPost takes the code first: 0x1234 becomes 34 12
    // 00 00, followed by 7 and 5.
    std::vector<u8> first = {0x34, 0x12, 0, 0, 7, 0, 0, 0, 5, 0, 0, 0, 'a', 'b', 'c', 'd', 'e'};
    std::vector<u8> second = {9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(Journal().size(), 4u);
    EXPECT_EQ(Journal()[0].id, EVENT_UPDATE);
    // The game time is taken from the entry itself, which leaves it out of the comparison.
    EXPECT_EQ(Journal()[1], (Seen{EVENT_POST, EVENT_INFO_SOURCE, first, Journal()[1].gameTime}));
    EXPECT_EQ(Journal()[2], (Seen{EVENT_POST, EVENT_INFO_SOURCE, second, Journal()[2].gameTime}));
    EXPECT_EQ(Journal()[3].id, EVENT_QUIT);
}

// Only the first context is closed, yet the second must end too.
TEST_F(EventContextTest, ClosingTheInteractiveContextEndsEveryOtherContext) {
    EventContext* first = EventContextCreate(RegisterJournal, 0, nullptr, nullptr);
    EventContext* second = EventContextCreate(RegisterJournal, 0, nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    u32 now = first->createTime;
    ASSERT_EQ(EventContextPump(first, now), 1u);
    ASSERT_EQ(EventContextPump(second, now), 1u);
    {
        ActiveScope active(first);
        EventContextClose();
    }
    ASSERT_EQ(EventContextPump(first, now + 16), 0u);
    // Both contexts write to the same journal, so the entries of the first are dropped before the
    // second is pumped.
    Journal().clear();
    // The second one was not closed; its next pump handles the quit of everything, renderless.
    ASSERT_EQ(EventContextPump(second, now + 16), 0u);
    // A context that is closed itself still updates before its quit. One ended by the quit of
    // everything sees the quit alone.
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].id, EVENT_QUIT);
    EXPECT_EQ(Journal()[0].flags, EVENT_INFO_SOURCE);
    // Every context is gone: a new one is not made while the program quits.
    EXPECT_EQ(EventContextCreate(RegisterJournal, 0, nullptr, nullptr), nullptr);
}

TEST_F(EventContextTest, PostQuitWithoutContextEndsTheIoRunAtOnce) {
    // The quit has to come before IoRun, and the return from IoRun is the whole check.
    EventPostQuit();
    IoRun();  // would block for ever without the quit event
    SUCCEED();
}

TEST_F(EventContextTest, PostQuitMakesEveryContextQuitAtItsNextPump) {
    EventContext* context = EventContextCreate(RegisterJournal, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    u32 now = context->createTime;
    ASSERT_EQ(EventContextPump(context, now), 1u);
    EventPostQuit();
    // Unlike EventContextClose, EventPostQuit does not make the queue refuse posts. Even so, this
    // post is accepted and never handled: the journal below holds only the quit.
    EXPECT_EQ(EventPost(context, 1, 1, nullptr, 0), 1u);  // the queue itself stays open
    Journal().clear();
    ASSERT_EQ(EventContextPump(context, now + 16), 0u);
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].id, EVENT_QUIT);
}

// A post with a secret that a quit of everything leaves unhandled (the context ends without
// reading its queue) goes with the queue wiped: no block goes back to the allocator holding it.
TEST_F(EventContextTest, SecretOfAPostLeftUnhandledAtTheQuitIsWipedWithTheQueue) {
    // Looking into blocks as they are freed depends on that hook, so without it the test could not
    // observe anything.
    if (!vytest::FreedSecret::Available())
        GTEST_SKIP() << "needs AddressSanitizer's free hook";
    EventContext* context = EventContextCreate(RegisterJournal, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    u32 now = context->createTime;
    ASSERT_EQ(EventContextPump(context, now), 1u);
    // The last two arguments of EventPostSecret mark the secret part inside the record: it begins
    // after the five bytes of "head<" and is 15 bytes long.
    const char record[] = "head<S3CR3T-K3Y-B1T5>tail";
    // Set up before the post, so that the watch covers the queue's blocks from the moment the
    // secret enters them until the pump that ends the context.
    vytest::FreedSecret freed({std::string("S3CR3T-K3Y-B1T5")});
    ASSERT_EQ(EventPostSecret(context, 0, 99, record, sizeof(record), 5, 15), 1u);
    EventPostQuit();
    Journal().clear();
    ASSERT_EQ(EventContextPump(context, now + 16), 0u);
    freed.Disarm();
    ASSERT_EQ(Journal().size(), 1u);
    EXPECT_EQ(Journal()[0].id, EVENT_QUIT) << "the post was never handled";
    EXPECT_EQ(freed.Count(0), 0u) << "blocks freed holding the secret";
}

// ---- Graphics device binding ---------------------------------------------------------------------
struct CFakeDevice : CRefObject {};
// Counts the calls of ApplyOk, to show that one bind applies the device exactly once.
u32 g_applied;
u32 ApplyOk(HGrDevice) {
    ++g_applied;
    return 1;
}
// Returning 0 refuses the device, which makes EventBindGrDevice exit with its validation message.
u32 ApplyRefuses(HGrDevice) {
    return 0;
}

TEST_F(EventContextTest, BoundDeviceIsReferencedUntilTheInteractiveContextEnds) {
    // Has to be installed before the bind, which asserts when there is no apply function.
    EventSetGrApplyProc(ApplyOk);
    g_applied = 0;
    auto* object = new CFakeDevice;
    HGrDevice device = (HGrDevice)HandleCreate(object, "GrDevice", 0, nullptr, nullptr);
    EventContext* context = EventContextCreate(OnStartNothing, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    {
        ActiveScope active(context);
        EventBindGrDevice(device);
    }
    EXPECT_EQ(g_applied, 1u);
    HGrDevice own = EvtGetGrDevice();
    ASSERT_NE(own, nullptr);
    // The context holds a handle of its own to the same object, so the caller may close the one it
    // passed in.
    EXPECT_NE(own, device);
    HandleClose(device);  // the context's own reference keeps the object
    EXPECT_EQ(HandleGetObject(own, 0), object);
    {
        ActiveScope active(context);
        EventContextClose();
    }
    // This is the context's first pump. A context closed before it ever started must end just the
    // same, and its handle must go with it.
    ASSERT_EQ(EventContextPump(context, context->createTime + 1), 0u);
    EXPECT_EQ(EvtGetGrDevice(), nullptr);
    // The function was set without a context and does not go away with one, so it is removed for
    // the tests that follow.
    EventSetGrApplyProc(nullptr);
}

TEST_F(EventContextTest, GameContextTextShowsMapFlagsAndElapsedTime) {
    EventContext* context = EventContextCreate(OnStartNothing, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    char text[EVENT_GAME_CONTEXT_CHARS];
    // Asked before the scope below opens: the result is length 0, not an assert.
    EXPECT_EQ(EventFormatGameContext(text, sizeof(text), 0), 0u);  // no context on this thread
    ActiveScope active(context);
    EventContextSetMapId(7);
    // Written directly so that the text has a known hexadecimal value to show. An ordinary value
    // is put back before the close.
    context->flags = 0x241;
    // 3723 s is 1 h, 2 min and 3 s. The extra 999 ms must be cut off, not rounded up to 01:02:04.
    const u32 now = context->createTime + 3723 * 1000 + 999;
    EventFormatGameContext(text, sizeof(text), now);
    EXPECT_STREQ(text, "MapId: 7\r\nFlags: 0x241\r\nElapsedTime: 01:02:03\r\n");
    context->flags = EVENT_CONTEXT_INTERACTIVE;
    EventContextClose();
    PropContextSet(nullptr);
    EXPECT_EQ(EventContextPump(context, context->createTime), 0u);
}

// ---- Broken preconditions -------------------------------------------------------------------------
void NoContextRegister() {
    EventRegisterHandler(EVENT_RENDER, Note, 0);
}

// EXPECT_EXIT runs each row in a child process, which must exit with code 1 and print the text.
// Contexts, handles and apply functions set up there vanish with the child, so the rows cannot
// affect each other and need no clean-up.
TEST_F(EventContextTest, BrokenPreconditionsAssertWithTheirExpression) {
    const struct {
        // A regular expression, so the parentheses of an asserted expression are escaped.
        const char*           text;
        std::function<void()> call;
        // Gives the child a current context before the call, so that the assert under test is
        // reached rather than the one for a missing context.
        bool                  inContext;
    } rows[] = {
        {"context", NoContextRegister, false},
        {"context", [] { EventTimerAdd(1, Note, 0); }, false},
        {"context", [] { EventPost(nullptr, 0, 0, nullptr, 0); }, false},
        {"context", [] { EventSignal(nullptr, 1); }, false},
        {"PropContextGet\\(\\)", [] { EventContextGetActive(); }, false},
        {"createHandler", [] { EventContextCreate(nullptr, 0, nullptr, nullptr); }, false},
        {"recordFilename", [] { EventContextCreatePlayback(Note, nullptr); }, false},
        {"!PropContextGet\\(\\)", [] { EventContextCreate(Note, 0, nullptr, nullptr); }, true},
        {"id < EVENTS", [] { EventRegisterHandler(EVENTS, Note, 0); }, true},
        {"id != EVENT_TIMER", [] { EventRegisterHandler(EVENT_TIMER, Note, 0); }, true},
        {"id != EVENT_TIMER", [] { EventUnregisterHandler(EVENT_TIMER, Note); }, true},
        {"handler", [] { EventRegisterHandler(EVENT_RENDER, nullptr, 0); }, true},
        {"handler", [] { EventTimerAdd(1, nullptr, 0); }, true},
        {"device", [] { EventBindGrDevice(nullptr); }, true},
        {"id < arrsize\\(m_handler\\)", [] { EvtDispatch(EventContextGetActive(), 0, EVENTS, 0, nullptr, nullptr); }, true},
        {"threadId", [] { EventSchedulerIdleProc(0, 0); }, false},
        {"apply", [] {
             EventSetGrApplyProc(nullptr);
             EventBindGrDevice((HGrDevice)HandleCreate(new CFakeDevice, "GrDevice", 0, nullptr, nullptr));
         }, true},
        {"Failed to validate Gr device", [] {
             EventSetGrApplyProc(ApplyRefuses);
             EventBindGrDevice((HGrDevice)HandleCreate(new CFakeDevice, "GrDevice", 0, nullptr, nullptr));
         }, true},
    };
    for (const auto& row : rows) {
        EXPECT_EXIT(
            {
                if (row.inContext) {
                    EventContext* context = EventContextCreate(OnStartNothing, 0, nullptr, nullptr);
                    // Set directly rather than through an ActiveScope, which would end with this
                    // block, before the call below.
                    PropContextSet(context->prop);
                }
                row.call();
            },
            testing::ExitedWithCode(1), row.text)
            << row.text;
    }
}

}  // namespace

// Marks made in one context must not show in the other: 7 is done only in a, and 5 only in b.
TEST_F(EventContextTest, DoneSequencesAreKeptPerContext) {
    EventContext* a = EventContextCreate(OnStartNothing, 0, nullptr, nullptr);
    EventContext* b = EventContextCreate(OnStartNothing, 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Out of order, with 7 given twice and the largest u32 among them, none of which may disturb
    // the other marks.
    const u32 sequences[] = {7, 1, 0xFFFFFFFF, 7, 300, 2};
    for (u32 seq : sequences)
        EventSetSequenceDone(a, seq);
    EventSetSequenceDone(b, 5);
    for (u32 seq : {1u, 2u, 7u, 300u, 0xFFFFFFFFu})
        EXPECT_EQ(EventIsSequenceDone(a, seq), 1u) << seq;
    // Includes 0 and the direct neighbours of marked values, 299 and 0xFFFFFFFE, so a mark must
    // cover exactly its own number.
    for (u32 seq : {0u, 3u, 5u, 299u, 0xFFFFFFFEu})
        EXPECT_EQ(EventIsSequenceDone(a, seq), 0u) << seq;
    EXPECT_EQ(EventIsSequenceDone(b, 5), 1u);
    EXPECT_EQ(EventIsSequenceDone(b, 7), 0u);
    u32 now = ExeTimeGetMs();
    for (EventContext* context : {a, b}) {
        ActiveScope active(context);
        EventContextClose();
        PropContextSet(nullptr);
        EXPECT_EQ(EventContextPump(context, now += 16), 0u);
    }
}
