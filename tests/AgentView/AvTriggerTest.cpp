// The trigger queue against a multimap reference, its clock, delivery and the record pools.
#include "AvTestKit.h"

#include "Base/Rtl/Rand.h"

#include <algorithm>
#include <random>

namespace {

using namespace avtest;
using IAgentView::CTrigger;

// Trigger callbacks append each trigger's value to one static vector, and the tests compare that
// vector with the expected firing order. The fixture empties it before each test, since it
// outlives them all. Time moves when a test passes elapsed seconds to TriggerUpdate, so creations
// must come before the update that is to fire them. The first test checks long random runs against
// a reference; the later ones take up clock resets, handlers that change the queue, delivery to
// views, and the unlinking of pooled records.
std::vector<u32>& Fired() {
    static std::vector<u32> s_fired;
    return s_fired;
}
void Record(CTrigger* t) {
    Fired().push_back(t->value);
}

class AvTriggerTest : public AvTest {
protected:
    void SetUp() override {
        AvTest::SetUp();
        Fired().clear();
    }
};

// 10^5 random steps: creations at random delays, destructions of random pending triggers and
// updates by random times. The reference keeps every pending trigger by its float fire time; each
// update must fire exactly the due ones, in fire-time order (equal times in any order).
TEST_F(AvTriggerTest, FiresTheSameTriggersInFireTimeOrderAsAReference) {
    // The fixed seed makes a run repeatable, so the step number in a failure message leads back to
    // the same sequence of operations.
    std::mt19937                       rng(1234);
    std::multimap<float, u32>          reference;  // fire time -> value
    std::map<u32, CTrigger*>           live;       // value -> trigger
    // Entries stay here after a trigger fires or is destroyed: the checks below look up fire times
    // by value once the trigger itself is gone from live.
    std::map<u32, float>               times;
    // The sum is kept in double. About 40000 updates averaging 0.1 bring it near 4000, where
    // neighbouring floats lie 1/4096 apart, so a float sum would drift and could put a trigger on
    // the wrong side of the due test.
    double                             clock = 0;
    u32                                next  = 1;
    std::uniform_real_distribution<float> delay(0.0f, 3.0f), step(0.0f, 0.2f);
    for (u32 i = 0; i < 100000; ++i) {
        const u32 what = rng() % 10;
        if (what < 5) {
            const u32 value = next++;
            CTrigger* t     = TriggerCreateCallback(9, delay(rng), value, nullptr, Record);
            // The reference takes the fire time the queue stored instead of adding the delay
            // itself, so both sides hold the same rounded float and can be compared exactly.
            reference.insert({t->fireTime, value});
            live[value]  = t;
            times[value] = t->fireTime;
        } else if (what < 6 && !live.empty()) {
            auto it = live.begin();
            std::advance(it, (long)(rng() % live.size()));
            TriggerDestroy(it->second);
            // Several triggers can share one fire time, so erasing by key would drop all of them.
            // The walk removes the single entry with the matching value and stops at once, because
            // the erase invalidates r.
            auto range = reference.equal_range(times[it->first]);
            for (auto r = range.first; r != range.second; ++r)
                if (r->second == it->first) {
                    reference.erase(r);
                    break;
                }
            live.erase(it);
        } else {
            const float elapsed = step(rng);
            clock += elapsed;
            Fired().clear();
            TriggerUpdate(elapsed);
            std::vector<std::pair<float, u32>> due;
            while (!reference.empty() && (double)reference.begin()->first <= clock) {
                due.push_back(*reference.begin());
                // Fired triggers leave live here, so the destroy branch cannot pick a pointer
                // whose trigger has already been delivered.
                live.erase(reference.begin()->second);
                reference.erase(reference.begin());
            }
            // This one is an ASSERT because the loop below indexes Fired() up to due.size().
            ASSERT_EQ(Fired().size(), due.size()) << "step " << i;
            for (size_t k = 0; k < due.size(); ++k) {
                // Times are compared rather than values: two triggers due at the same instant may
                // come out swapped, and that is allowed.
                EXPECT_EQ(times[Fired()[k]], due[k].first) << "step " << i << " fire " << k;
                if (k) {
                    EXPECT_LE(times[Fired()[k - 1]], times[Fired()[k]]);
                }
            }
        }
    }
    EXPECT_EQ(TriggerGetQueuedCount(), reference.size());
}

// The fire time equals the clock here, so the due test has to include equality; an update with no
// elapsed time is enough.
TEST_F(AvTriggerTest, DelayZeroAfterAClockResetFiresAtTheNextUpdateEvenWithElapsedZero) {
    TriggerUpdate(5.0f);
    TriggerClockReset();
    TriggerCreateCallback(9, 0.0f, 1, nullptr, Record);
    TriggerUpdate(0.0f);
    EXPECT_EQ(Fired(), std::vector<u32>{1});
}

// A reset does not shift fire times already queued. With a clock that starts at 0 the trigger is
// due at 10: after the reset the clock reads 7, then 10.5, and it fires at the second. Had the 4
// seconds before the reset still counted, 4 + 7 = 11 would have fired it too early.
TEST_F(AvTriggerTest, AnOldTriggerWaitsForTheNewClockAfterAReset) {
    TriggerCreateCallback(9, 10.0f, 1, nullptr, Record);
    TriggerUpdate(4.0f);
    TriggerClockReset();
    TriggerUpdate(7.0f);
    EXPECT_TRUE(Fired().empty());
    TriggerUpdate(3.5f);
    EXPECT_EQ(Fired(), std::vector<u32>{1});
}

// The destroying handler is a lambda without captures, so it reaches its victim through this
// variable, which must be set before the update runs.
CTrigger* s_victim = nullptr;

TEST_F(AvTriggerTest, ATriggerDestroyedInsideAnotherHandlerNeverFires) {
    TriggerCreateCallback(9, 1.0f, 1, nullptr, [](CTrigger* t) {
        Record(t);
        TriggerDestroy(s_victim);
    });
    s_victim = TriggerCreateCallback(9, 1.0f, 2, nullptr, Record);
    // Due later than the pair but within the same update, so it comes last in either order and
    // shows that firing goes on after a handler has destroyed a trigger.
    TriggerCreateCallback(9, 1.5f, 3, nullptr, Record);
    TriggerUpdate(2.0f);
    // The two due at 1.0 come out in heap order: either the destroyer first (the victim never
    // fires) or the victim first (then it fired before its destruction was asked for).
    if (Fired().front() == 1) {
        EXPECT_EQ(Fired(), (std::vector<u32>{1, 3}));
    } else {
        EXPECT_EQ(Fired(), (std::vector<u32>{2, 1, 3}));
    }
}

TEST_F(AvTriggerTest, AHandlerMayCreateTriggersThatFireInTheSameUpdateWhenDue) {
    TriggerCreateCallback(9, 1.0f, 1, nullptr, [](CTrigger* t) {
        Record(t);
        // Its fire time is no later than the 1.5 the clock has reached, so it belongs to the
        // running update. A list of due triggers gathered before the first handler ran would miss
        // it.
        TriggerCreateCallback(9, 0.0f, 2, nullptr, Record);
        TriggerCreateCallback(9, 5.0f, 3, nullptr, Record);
    });
    TriggerUpdate(1.5f);
    EXPECT_EQ(Fired(), (std::vector<u32>{1, 2}));
    EXPECT_EQ(TriggerGetQueuedCount(), 1u);
}

TEST_F(AvTriggerTest, ATriggerOfAnAgentReachesItsViewAndIsDroppedWithoutOne) {
    TestView* view = AddView(5, 100, 100);
    TriggerCreate(14, 0.5f, 77, nullptr, 5);
    TriggerCreate(14, 0.5f, 78, nullptr, 6);  // agent 6 has no view
    TriggerUpdate(1.0f);
    EXPECT_EQ(view->m_triggers, std::vector<u32>{77});
    // Zero shows that the trigger for agent 6 was removed as well, not kept waiting for a view to
    // appear.
    EXPECT_EQ(TriggerGetQueuedCount(), 0u);
}

TEST_F(AvTriggerTest, TriggerFireDeliversOutOfOrderAndTheOwnerListLetsGo) {
    TList<CTrigger> owned(TRIGGER_LIST_OFFSET);
    CTrigger*       t = TriggerCreateCallback(9, 100.0f, 4, nullptr, Record);
    owned.LinkTail(t);
    // No update runs, so the delay of 100 never passes; the direct call alone must deliver the
    // trigger, take it off the queue and unlink it from the owner's list.
    TriggerFire(t);
    EXPECT_EQ(Fired(), std::vector<u32>{4});
    EXPECT_TRUE(owned.IsEmpty());
    EXPECT_EQ(TriggerGetQueuedCount(), 0u);
}

TEST_F(AvTriggerTest, FreeingAnActionUnlinksItsEffectsAndItsTrigger) {
    IAgentView::ActionChar* action = ActionCharCreate();
    IAgentView::EffectChar* a      = EffectCharCreate();
    IAgentView::EffectChar* b      = EffectCharCreate();
    action->effects.LinkTail(a);
    action->effects.LinkTail(b);
    CTrigger* t = TriggerCreateCallback(9, 1.0f, 0, nullptr, nullptr);
    t->actions.LinkTail(action);
    // The free only unlinks the effects. They still belong to the test, which frees them itself
    // below, as it does the trigger.
    ActionCharFree(action);
    EXPECT_TRUE(t->actions.IsEmpty());
    EXPECT_FALSE(a->effectLink.IsLinked());
    EXPECT_FALSE(b->effectLink.IsLinked());
    EffectCharFree(a);
    EffectCharFree(b);
    TriggerDestroy(t);
}

TEST_F(AvTriggerTest, TheTypeTableHoldsTheFlushAndEventColumns) {
    struct Row {
        u32 type, event, animFlags, flushFire;
    };
    // Rows that share event 22 differ in the other columns (type 3 has 0x40 and 1, type 10 has
    // 0x80 and 0), so neither column can be derived from the event.
    const Row rows[] = {{0, 1, 0, 0}, {3, 22, 0x40, 1}, {10, 22, 0x80, 0}, {12, 22, 0, 0}, {18, 18, 0, 1}, {21, 22, 0, 1}};
    for (const Row& r : rows) {
        const TriggerInfo& info = TriggerGetInfo(r.type);
        EXPECT_EQ(info.event, r.event) << r.type;
        EXPECT_EQ(info.animFlags, r.animFlags) << r.type;
        EXPECT_EQ(info.flushFire, r.flushFire) << r.type;
    }
}

}  // namespace
