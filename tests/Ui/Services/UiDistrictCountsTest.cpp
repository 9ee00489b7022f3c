// District counts on the event context's clock, with the network calls recorded and the answers
// posted as the network client posts them.
#include "UiErrorLines.h"
#include "Support/CtlTestUtil.h"
#include "Support/UiMsgRecorder.h"

#include "Ui/Services/UiDistrictCounts.h"

#include "Base/Rtl/Log.h"
#include "Const/ConstUiMsgIds.h"
#include "Net/Cli/GcEvents.h"

#include <string>
#include <vector>

using uisvctest::ErrorSink;
using uisvctest::g_errors;

namespace {

using namespace ctltest;

// Runs the district count cache against recorded network calls and a clock the tests move by hand.
// A request lands in g_sent; Answer posts the reply as an event, and Advance moves the time and
// pumps the context, which delivers it. The tests then look at the state, the counts, the update
// messages and the error lines. The recording variables are globals because the network procedures
// are plain functions without a context argument, so SetUp resets them for each test.
struct Sent {
    u32 gameKind, map, territory;
};
std::vector<Sent>        g_sent;
// Read by the first network procedure and set by the login one, so a login here takes effect at
// once.
u32                      g_loggedIn;
u32                      g_logins;
class DistrictCountsTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        g_sent.clear();
        g_loggedIn = 1;
        g_logins = 0;
        g_errors.clear();
        // Static, so the table stays valid after SetUp returns.
        static const DistrictCountsNetProcs procs = {
            [] { return g_loggedIn; },
            [](const char16_t* a, const char16_t* p, const char16_t* c) -> u32 {
                EXPECT_TRUE(!a && !p && !c);
                ++g_logins;
                g_loggedIn = 1;
                return 1;
            },
            [](u32 kind, u32 map, u32 territory) { g_sent.push_back({kind, map, territory}); },
        };
        // The procedures are in place before the context is created and are taken away only after
        // it is destroyed.
        DistrictCountsSetNetProcs(&procs);
        DistrictCountsContextCreate();
        LogSinkRegister(ErrorSink);
    }
    void TearDown() override {
        LogSinkUnregister(ErrorSink);
        DistrictCountsContextDestroy();
        DistrictCountsSetNetProcs(nullptr);
        CtlTest::TearDown();
    }
    // The network client's posted answer, handled at the next pump.
    void Answer(u32 map, i32 territory, u32 status, u32 first, u32 bytes = sizeof(DistrictCountsAnswer)) {
        // Language i gets first + i, so with first = 5 language 10 reads 15. A smaller bytes value
        // posts the same answer cut short.
        DistrictCountsAnswer answer = {status, 0, map, (u32)territory, 0, {}};
        for (u32 i = 0; i < DISTRICT_COUNT_LANGUAGES; ++i)
            answer.counts[i] = first + i;
        EventPost(context, 0, GC_EVENT_DISTRICT_COUNTS, &answer, bytes);
        // Delivering the answer costs one millisecond of test time, which the age sums in the
        // tests have to include.
        Advance(1);
    }
    void Advance(u32 ms) {
        now += ms;
        EventContextPump(context, now);
    }
};

TEST_F(DistrictCountsTest, StatesFollowTheAnswerAndItsAgeAndOneQueryGoesOutWhileFresh) {
    uimsg::UiMsgRecorder recorder({{UI_MSG_DISTRICT_COUNTS_UPDATED, 2}});
    EXPECT_EQ(DistrictCountsGetState(10, 2), DISTRICT_COUNTS_NONE);
    DistrictCountsRequest(10, 2);
    // A record that still waits for its first answer already counts as fresh.
    EXPECT_EQ(DistrictCountsGetState(10, 2), DISTRICT_COUNTS_FRESH);
    DistrictCountsRequest(10, 2);  // pending: nothing more
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].map, 10u);
    EXPECT_EQ(g_sent[0].territory, 2u);

    Answer(10, 2, 0, 5);
    EXPECT_EQ(DistrictCountsGetState(10, 2), DISTRICT_COUNTS_FRESH);
    EXPECT_EQ(DistrictCountsGetCount(10, 2, 0), 5u);
    EXPECT_EQ(DistrictCountsGetCount(10, 2, 10), 15u);
    ASSERT_EQ(recorder.Count(UI_MSG_DISTRICT_COUNTS_UPDATED), 1u);
    EXPECT_EQ(recorder.Of(UI_MSG_DISTRICT_COUNTS_UPDATED)[0].words, (std::vector<u32>{10, 2}));

    Advance(30000);
    DistrictCountsRequest(10, 2);  // within 31 s of the answer
    EXPECT_EQ(g_sent.size(), 1u);
    // The answer is now exactly 31000 ms old, and at that age it is already stale; at 30000 ms the
    // request above still sent nothing.
    Advance(1000);
    EXPECT_EQ(DistrictCountsGetState(10, 2), DISTRICT_COUNTS_STALE);
    DistrictCountsRequest(10, 2);
    EXPECT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(DistrictCountsGetState(10, 2), DISTRICT_COUNTS_FRESH);
    EXPECT_EQ(DistrictCountsGetCount(10, 2, 3), 8u);  // the old counts until the new answer

    Answer(10, 2, 0, 100);
    EXPECT_EQ(DistrictCountsGetCount(10, 2, 3), 103u);
    EXPECT_EQ(g_logins, 0u);
}

TEST_F(DistrictCountsTest, AFailedAnswerEndsTheWaitKeepsTheCountsAndTheNextRequestAsksAgain) {
    uimsg::UiMsgRecorder recorder({{UI_MSG_DISTRICT_COUNTS_UPDATED, 2}});
    DistrictCountsRequest(3, -2);
    // A status other than 0 marks a failure. With no earlier answer to fall back on, the record
    // returns to having no counts.
    Answer(3, -2, 7, 1);
    EXPECT_EQ(recorder.Count(UI_MSG_DISTRICT_COUNTS_UPDATED), 1u);  // the waiting selector is told
    EXPECT_EQ(DistrictCountsGetState(3, -2), DISTRICT_COUNTS_NONE);
    EXPECT_EQ(DistrictCountsGetCount(3, -2, 0), 0u);
    DistrictCountsRequest(3, -2);
    EXPECT_EQ(g_sent.size(), 2u);
    Answer(3, -2, 0, 4);
    // Takes the good answer past its fresh time, as otherwise the next request would send nothing
    // and no refresh could fail.
    Advance(40000);
    DistrictCountsRequest(3, -2);
    Answer(3, -2, 9, 50);  // a failed refresh keeps the answer it had
    EXPECT_EQ(DistrictCountsGetCount(3, -2, 0), 4u);
    // The age still runs from the last good answer, so the failed one does not make the counts
    // fresh again.
    EXPECT_EQ(DistrictCountsGetState(3, -2), DISTRICT_COUNTS_STALE);
}

TEST_F(DistrictCountsTest, AnswersNobodyAskedForShortPostsAndOtherEventsAreLeftAlone) {
    uimsg::UiMsgRecorder recorder({{UI_MSG_DISTRICT_COUNTS_UPDATED, 2}});
    Answer(4, 1, 0, 1);  // no record
    EXPECT_EQ(DistrictCountsGetState(4, 1), DISTRICT_COUNTS_NONE);
    DistrictCountsRequest(4, 1);
    Answer(4, 1, 0, 1, sizeof(DistrictCountsAnswer) - 4);  // cut short
    // The short post does not end the wait: the record still counts as fresh because its query is
    // pending. It leaves one error line.
    EXPECT_EQ(DistrictCountsGetState(4, 1), DISTRICT_COUNTS_FRESH);
    ASSERT_EQ(g_errors.size(), 1u);
    u32 other[16] = {};
    // Map 4 and territory 1 sit in the same words as in a counts answer, so the event id is what
    // has to tell the two apart.
    other[2] = 4, other[3] = 1;
    EventPost(context, 0, GC_EVENT_MAP_TRAVEL, other, sizeof(other));
    Advance(1);
    Answer(4, 2, 0, 1);  // another territory
    // None of the four posts so far may announce an update; the matching answer that follows finds
    // the record still waiting.
    EXPECT_EQ(recorder.Count(UI_MSG_DISTRICT_COUNTS_UPDATED), 0u);
    Answer(4, 1, 0, 1);
    EXPECT_EQ(recorder.Count(UI_MSG_DISTRICT_COUNTS_UPDATED), 1u);
}

// The selector lists every district of a language by its number, which has 12 bits: an answer
// with a count past that is refused as a failed one, with an Error line.
TEST_F(DistrictCountsTest, CountsPastTheLargestDistrictNumberAreRefused) {
    struct Row {
        u32  count;
        bool kept;
    };
    // The first two rows straddle the limit. The last has all bits set, which a signed comparison
    // would take for -1 and let through.
    const Row rows[] = {{DISTRICT_COUNT_MAX, true}, {DISTRICT_COUNT_MAX + 1, false}, {0xFFFFFFFF, false}};
    for (const Row& row : rows) {
        uimsg::UiMsgRecorder recorder({{UI_MSG_DISTRICT_COUNTS_UPDATED, 2}});
        g_errors.clear();
        // The rows share one context, so the record of the row before has to go first.
        DistrictCountsReset();
        DistrictCountsRequest(6, 0);
        Answer(6, 0, 0, 2);  // counts 2..12
        // Ages the first answer until the next request really sends a query; the answer under test
        // needs a record that waits for it.
        Advance(DISTRICT_COUNTS_FRESH_MS);
        DistrictCountsRequest(6, 0);
        DistrictCountsAnswer answer = {0, 0, 6, 0, 0, {}};
        // The other counts stay 0, so the first language tells which answer is held: 0 from the
        // new one, 2 from the old one. The last language was 2 + 10 = 12 before.
        answer.counts[DISTRICT_COUNT_LANGUAGES - 1] = row.count;
        EventPost(context, 0, GC_EVENT_DISTRICT_COUNTS, &answer, sizeof(answer));
        Advance(1);
        // One message for the first answer and one for the second, refused or not.
        EXPECT_EQ(recorder.Count(UI_MSG_DISTRICT_COUNTS_UPDATED), 2u) << row.count;  // no one waits on
        EXPECT_EQ(DistrictCountsGetCount(6, 0, DISTRICT_COUNT_LANGUAGES - 1), row.kept ? row.count : 12u) << row.count;
        EXPECT_EQ(DistrictCountsGetCount(6, 0, 0), row.kept ? 0u : 2u) << row.count;
        EXPECT_EQ(DistrictCountsGetState(6, 0), row.kept ? DISTRICT_COUNTS_FRESH : DISTRICT_COUNTS_STALE) << row.count;
        EXPECT_EQ(g_errors.size(), row.kept ? 0u : 1u) << row.count;
    }
}

TEST_F(DistrictCountsTest, APurgeDropsOldAndUnansweredRecordsAndAResetDropsAll) {
    DistrictCountsRequest(1, 0);  // never answered
    DistrictCountsRequest(2, 0);
    Answer(2, 0, 0, 1);
    Advance(200000);
    DistrictCountsRequest(5, 0);
    Answer(5, 0, 0, 1);
    // The sum is 200000 + 1 for the delivery of record 5's answer + 100998 = 300999. One
    // millisecond more makes 301000, the age at which the purge drops a record.
    Advance(100998);  // record 2 is now exactly 300999 ms old: kept
    DistrictCountsPurge();
    EXPECT_EQ(DistrictCountsGetState(1, 0), DISTRICT_COUNTS_NONE);
    EXPECT_EQ(DistrictCountsGetState(2, 0), DISTRICT_COUNTS_STALE);
    Advance(1);
    DistrictCountsPurge();
    EXPECT_EQ(DistrictCountsGetState(2, 0), DISTRICT_COUNTS_NONE);
    // Record 5 is 100999 ms old here: past its fresh time, but far from the purge's limit.
    EXPECT_EQ(DistrictCountsGetState(5, 0), DISTRICT_COUNTS_STALE);
    DistrictCountsReset();
    EXPECT_EQ(DistrictCountsGetState(5, 0), DISTRICT_COUNTS_NONE);
}

TEST_F(DistrictCountsTest, ARequestLogsInFirstWhenNeededAndNamesTheMapsGameKind) {
    g_loggedIn = 0;
    DistrictCountsRequest(0, 1);
    EXPECT_EQ(g_logins, 1u);
    // The query goes out in the same call as the login, without a second request.
    ASSERT_EQ(g_sent.size(), 1u);
    DistrictCountsRequest(0, 3);
    EXPECT_EQ(g_logins, 1u);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[0].gameKind, g_sent[1].gameKind);  // the same map, the same kind
}

}  // namespace
