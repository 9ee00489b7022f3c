// Delayed saves on an event context's clock: one save per burst of changes, sends that cannot go
// are tried again unasked, and logout and quit send what waits.
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"

#include "Char/Cli/ChCliTest.h"
#include "Support/EvtTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace evttest;

struct Send {
    u32 location;
    u32 atMs;  // since the test's start
    bool operator==(const Send&) const = default;
};
std::vector<Send> g_sends;
u32               g_startMs;
u32               g_refusals;  // sends answered "not possible now" before they are taken

u32 RecordSend(u32 location) {
    g_sends.push_back({location, TimeGetMs() - g_startMs});
    if (g_refusals) {
        --g_refusals;
        return 0;
    }
    return 1;
}
u32 PutAccountData(u32, const void*) {
    return RecordSend(PREF_LOCATION_ACCT);
}
u32 SendCharacter(u32, const void*) {
    return RecordSend(PREF_LOCATION_CHAR);
}

class PrefFlush : public EvtTest {
protected:
    void SetUp() override {
        EvtTest::SetUp();
        m_context = EventContextCreate(OnStartNothing, 0, nullptr, nullptr);
        ASSERT_NE(m_context, nullptr);
        m_now = m_context->createTime;
        ASSERT_EQ(EventContextPump(m_context, m_now), 1u);
        g_startMs = m_now;
        g_sends.clear();
        g_refusals = 0;
        ActiveScope active(m_context);
        Start();
        PrefResetAccount();  // logged in
        ChCliSetSendPrefsProcForTest(SendCharacter);
    }
    static void Start() {
        PrefStopForTest();
        PrefInit();
        static const PrefServiceProcs procs = {PutAccountData, nullptr, nullptr};
        PrefSetServiceProcs(&procs);
    }
    void TearDown() override {
        {
            ActiveScope active(m_context);
            PrefStopForTest();
            EventContextClose();
        }
        PropContextSet(nullptr);
        EventContextPump(m_context, m_now);
        ChCliSetSendPrefsProcForTest(nullptr);
        EvtTest::TearDown();
    }
    // Pumps in 100 ms steps up to ms after the start.
    void RunTo(u32 ms) {
        while (m_now - g_startMs < ms) {
            m_now += 100;
            ASSERT_EQ(EventContextPump(m_context, m_now), 1u);
        }
    }
    void At(u32 ms, const std::function<void()>& change) {
        RunTo(ms);
        ActiveScope active(m_context);
        change();
    }

    EventContext* m_context = nullptr;
    u32           m_now = 0;
};

void MoveWindow5() {
    PrefWindow window;
    PrefGetWindow(5, &window);
    window.x0 += 10;
    PrefSetWindow(5, &window);
}
void ToggleFlag2() {
    PrefSetFlag(2, !PrefGetFlag(2));
}

TEST_F(PrefFlush, ABurstOfChangesIsSavedOnceAtItsDeadline) {
    struct Change {
        u32                   atMs;
        std::function<void()> change;
    };
    struct Row {
        const char*         name;
        std::vector<Change> changes;
        u32                 refusals;
        std::vector<Send>   expected;
    };
    const Row rows[] = {
        {"two flags 1 s apart", {{0, ToggleFlag2}, {1000, ToggleFlag2}}, 0, {{PREF_LOCATION_ACCT, 3000}}},
        {"a window, then a flag 20 s later", {{0, MoveWindow5}, {20000, ToggleFlag2}}, 0, {{PREF_LOCATION_ACCT, 23000}}},
        {"window, flag, window", {{0, MoveWindow5}, {1000, ToggleFlag2}, {2500, MoveWindow5}}, 0,
         {{PREF_LOCATION_ACCT, 3000}}},
        {"a window alone", {{0, MoveWindow5}}, 0, {{PREF_LOCATION_ACCT, 30000}}},
        {"refused twice, sent again unasked", {{0, ToggleFlag2}}, 2,
         {{PREF_LOCATION_ACCT, 3000}, {PREF_LOCATION_ACCT, 6000}, {PREF_LOCATION_ACCT, 12000}}},
        {"a character flag", {{500, [] { PrefSetFlag(11, 0); }}}, 0, {{PREF_LOCATION_CHAR, 3500}}},
        {"a new burst after a save", {{0, ToggleFlag2}, {10000, ToggleFlag2}}, 0,
         {{PREF_LOCATION_ACCT, 3000}, {PREF_LOCATION_ACCT, 13000}}},
    };
    for (const Row& row : rows) {
        TearDown();
        SetUp();
        g_refusals = row.refusals;
        for (const Change& change : row.changes)
            At(change.atMs, change.change);
        RunTo(60000);
        EXPECT_EQ(g_sends, row.expected) << row.name;
        ActiveScope active(m_context);
        EXPECT_EQ(PrefIsDirty(PREF_LOCATION_ACCT) + PrefIsDirty(PREF_LOCATION_CHAR), 0u) << row.name;
    }
}

TEST_F(PrefFlush, LogoutAndQuitSendWhatWaitsAndNothingIsSentTwice) {
    At(0, [] { PrefSetFlag(11, 0); });
    At(500, ToggleFlag2);
    At(1000, [] { PrefSendServerData(); });
    RunTo(10000);
    EXPECT_EQ(g_sends, (std::vector<Send>{{PREF_LOCATION_ACCT, 1000}, {PREF_LOCATION_CHAR, 1000}}));
    g_sends.clear();
    g_refusals = 1;
    At(11000, ToggleFlag2);
    At(11500, [] { PrefSave(); });  // the quit: refused, so it stays dirty
    At(11600, [] { EXPECT_EQ(PrefIsDirty(PREF_LOCATION_ACCT), 1u); });
    EXPECT_EQ(g_sends, (std::vector<Send>{{PREF_LOCATION_ACCT, 11500}}));
}

// Account and character changes outside a session (at the login screen before the first login,
// or after a logout whose sends were refused) are never sent, not even once a session takes sends
// again: that is the session of the account logging in next, before its login resets the store.
TEST_F(PrefFlush, ChangesOutsideASessionNeverReachTheNextOne) {
    At(0, [] {
        Start();  // the program's start: nobody logged in yet
        g_refusals = 1;
        ToggleFlag2();
    });
    At(7000, [] {
        PrefResetAccount();  // the login
        ToggleFlag2();
        PrefSetFlag(11, 0);
    });
    At(8000, [] {
        g_refusals = 2;
        PrefSendServerData();  // the logout, the session already gone
        PrefDropServerData();
    });
    At(9000, ToggleFlag2);
    At(9000, [] { PrefSetFlag(12, 0); });
    RunTo(70000);
    EXPECT_EQ(g_sends, (std::vector<Send>{{PREF_LOCATION_ACCT, 8000}, {PREF_LOCATION_CHAR, 8000}}));
    At(70000, [] {
        EXPECT_EQ(PrefIsDirty(PREF_LOCATION_ACCT) + PrefIsDirty(PREF_LOCATION_CHAR), 0u);
        PrefResetAccount();  // the next login
        ToggleFlag2();
    });
    RunTo(80000);
    EXPECT_EQ(g_sends, (std::vector<Send>{{PREF_LOCATION_ACCT, 8000}, {PREF_LOCATION_CHAR, 8000}, {PREF_LOCATION_ACCT, 73000}}));
}

TEST_F(PrefFlush, LoadsAndDefaultsMarkNothing) {
    At(0, [] {
        PrefResetAccount();
        TArray<u8> blob;
        PrefBlobBuild(PREF_LOCATION_ACCT, &blob);
        PrefLoadAccount(blob.Count(), blob.Ptr());
        PrefLoadCharacter(0, nullptr);
    });
    RunTo(40000);
    EXPECT_TRUE(g_sends.empty());
    ActiveScope active(m_context);
    for (u32 location = 0; location < PREF_LOCATION_COUNT; ++location)
        EXPECT_EQ(PrefIsDirty(location), 0u) << location;
}

}  // namespace
