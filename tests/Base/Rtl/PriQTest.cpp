/*
 * Checks a priority queue whose elements carry their own link: each record holds its priority, the
 * queue it is in and its heap index. The queue is told the member's offset at construction and so
 * reaches the link from an element pointer. Random runs are compared with standard containers, and
 * ExpectHeap checks links and order from outside. Smaller tests fix how ties, wrapping times,
 * removal and destruction behave. The queue doesn't own its elements; here they live in locals,
 * vectors or unique pointers.
 */
#include "Base/Rtl/PriQ.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <queue>
#include <random>
#include <set>
#include <vector>

namespace {

struct Timer {
    u32 serial = 0;
    TPriorityTime m_priority;
};

struct Sound {
    TPriorityU32 m_priority;
};

struct Step {
    u32 serial = 0;
    TPriorityCost m_priority;
};

struct Agent {
    TPriorityTimeId m_priority;
};

// Every record knows its place and no child is strictly higher than its parent.
template <class T, class P>
void ExpectHeap(const TPriQ<T, P>& queue, P T::*member) {
    // Index i has its parent at (i - 1) / 2, so 5 and 6 both compare with 2. Equal values pass,
    // because the test only rejects a child that is strictly higher.
    for (u32 i = 0; i < queue.Count(); ++i) {
        const P& record = queue.At(i)->*member;
        ASSERT_EQ(record.m_queue, &queue);
        ASSERT_EQ(record.m_index, i);
        if (i) {
            ASSERT_FALSE(record.IsHigher(queue.At((i - 1) / 2)->*member)) << i;
        }
    }
}

}  // namespace

TEST(TPriQ, OrderMatchesAStdPriorityQueueWithRemovalsFromTheMiddle) {
    std::mt19937 random(5);
    TPriQ<Sound, TPriorityU32> queue(LINK_OFFSET(Sound, m_priority));
    // Elements are held by pointer, so each keeps its address while the queue links to it.
    std::vector<std::unique_ptr<Sound>> sounds(2000);
    std::multiset<u32> oracle;
    for (auto& sound : sounds) {
        sound = std::make_unique<Sound>();
        // 2000 elements share 500 values, so duplicates are certain.
        sound->m_priority.Set(random() % 500);
        queue.Add(sound.get());
        oracle.insert(sound->m_priority.Get());
    }
    ExpectHeap(queue, &Sound::m_priority);
    for (int i = 0; i < 700; ++i) {  // removal at arbitrary heap indexes
        Sound* removed = queue.Remove(random() % queue.Count());
        EXPECT_FALSE(removed->m_priority.IsLinked());
        EXPECT_EQ(removed->m_priority.m_index, 0u);
        // Erasing through the iterator drops one copy; erasing by value would drop every equal
        // priority and put the oracle out of step.
        oracle.erase(oracle.find(removed->m_priority.Get()));
        if (i % 50 == 0)
            ExpectHeap(queue, &Sound::m_priority);
    }
    // The default std::priority_queue yields the largest value first, which is the order
    // TPriorityU32 must follow. Only values are compared, since equal elements may leave in either
    // order.
    std::priority_queue<u32> reference(oracle.begin(), oracle.end());
    while (Sound* top = queue.Dequeue()) {
        ASSERT_EQ(top->m_priority.Get(), reference.top());
        reference.pop();
    }
    EXPECT_TRUE(reference.empty());
    EXPECT_EQ(queue.Dequeue(), nullptr);
}

TEST(TPriQ, TimersCompareByWrappingDifference) {
    std::mt19937 random(11);
    TPriQ<Timer, TPriorityTime> queue(LINK_OFFSET(Timer, m_priority));
    std::vector<Timer> timers(500);
    const u32 now = 0xFFFFFF00u;  // the 32-bit counter wraps in the middle of the range
    for (u32 i = 0; i < timers.size(); ++i) {
        timers[i].serial = i;
        timers[i].m_priority.Set(now + (u32)(random() % 0x400));
        queue.Add(&timers[i]);
    }
    // Oracle: the same times as 64-bit values that never wrap.
    std::priority_queue<u64, std::vector<u64>, std::greater<u64>> reference;
    for (const Timer& timer : timers)
        reference.push((u64)now + (u32)(timer.m_priority.Get() - now));
    while (Timer* top = queue.Dequeue()) {
        ASSERT_EQ(top->m_priority.Get(), (u32)reference.top());
        reference.pop();
    }
}

TEST(TPriQ, ATimeJustAfterTheWrapIsLater) {
    TPriQ<Timer, TPriorityTime> queue(LINK_OFFSET(Timer, m_priority));
    Timer before, after;
    before.m_priority.Set(0xFFFFFFF0u);
    after.m_priority.Set(0x10u);
    // The later time goes in first, so the earlier one has to climb past it. 0x10 - 0xFFFFFFF0 is
    // 0x20 in 32 bits, a small step forward, although the plain value is smaller.
    queue.Add(&after);
    queue.Add(&before);
    EXPECT_EQ(queue.Top(), &before);
}

TEST(TPriQ, EqualPrioritiesDoNotMove) {
    TPriQ<Step, TPriorityCost> queue(LINK_OFFSET(Step, m_priority));
    std::vector<Step> steps(7);
    for (u32 i = 0; i < steps.size(); ++i) {
        steps[i].serial = i;
        steps[i].m_priority.Set(2.5f);
        queue.Add(&steps[i]);
        EXPECT_EQ(steps[i].m_priority.m_index, i);  // no swap with an equal parent
    }
    Step cheaper;
    cheaper.m_priority.Set(1.0f);  // lower cost is higher
    // It enters at index 7 and climbs through 3, 1 and 0, and each parent moves down one place:
    // steps[3] to 7, steps[1] to 3 and steps[0] to 1.
    queue.Add(&cheaper);
    EXPECT_EQ(queue.Top(), &cheaper);
    queue.Dequeue();
    // steps[3] was pushed to the last place by the cheaper step; it fills the hole at the top
    // and does not sink past its equal children.
    EXPECT_EQ(queue.Top(), &steps[3]);
    queue.Clear();
}

TEST(TPriQ, TimeTiesGoToTheSmallerId) {
    TPriQ<Agent, TPriorityTimeId> queue(LINK_OFFSET(Agent, m_priority));
    Agent a, b, c;
    a.m_priority.Set({100, 9});
    b.m_priority.Set({100, 3});
    // Its id is the largest of the three, yet it leaves first: the id counts only between equal
    // times.
    c.m_priority.Set({0xFFFFFFFFu, 50});  // before 100 across the wrap
    queue.Add(&a);
    queue.Add(&b);
    queue.Add(&c);
    EXPECT_EQ(queue.Dequeue(), &c);
    EXPECT_EQ(queue.Dequeue(), &b);
    EXPECT_EQ(queue.Dequeue(), &a);
}

// F64Early and I32Low rank the smaller value higher, F32 and I32High the larger. Equal values are
// not higher than each other, which is what keeps ties in place.
TEST(TPriQ, FurtherPriorityKinds) {
    TPriorityF64Early early(1.5), late(2.5);
    EXPECT_TRUE(early.IsHigher(late));
    TPriorityF32 big(3.0f), small(-1.0f);
    EXPECT_TRUE(big.IsHigher(small));
    TPriorityI32High high(-1), low(-5);
    EXPECT_TRUE(high.IsHigher(low));
    TPriorityI32Low first(-5), second(-1);
    EXPECT_TRUE(first.IsHigher(second));
    EXPECT_FALSE(first.IsHigher(TPriorityI32Low(-5)));  // strictly
}

TEST(TPriQ, RemovingTheOnlyNodeEmptiesTheQueue) {
    TPriQ<Timer, TPriorityTime> queue(LINK_OFFSET(Timer, m_priority));
    Timer timer;
    queue.Add(&timer);
    EXPECT_TRUE(timer.m_priority.IsLinked());
    EXPECT_EQ(queue.Dequeue(), &timer);
    EXPECT_EQ(queue.Count(), 0u);
    EXPECT_EQ(queue.Top(), nullptr);
    EXPECT_FALSE(timer.m_priority.IsLinked());
}

TEST(TPriQ, ChangingAPriorityIsUnlinkThenAdd) {
    TPriQ<Timer, TPriorityTime> queue(LINK_OFFSET(Timer, m_priority));
    std::vector<Timer> timers(10);
    for (u32 i = 0; i < 10; ++i) {
        timers[i].m_priority.Set(100 + i);
        queue.Add(&timers[i]);
    }
    // The element leaves the heap before its value changes; a new value under a linked element
    // could break the order between parent and child. Add then finds its place from the new value,
    // here from 107 to 5 and so to the top.
    queue.Unlink(&timers[7]);
    timers[7].m_priority.Set(5);
    queue.Add(&timers[7]);
    EXPECT_EQ(queue.Top(), &timers[7]);
    ExpectHeap(queue, &Timer::m_priority);
    queue.Clear();
    for (Timer& timer : timers)
        EXPECT_TRUE(!timer.m_priority.IsLinked() && timer.m_priority.m_index == 0);
}

TEST(TPriQ, DestroyedNodesAndQueuesLetGoOfEachOther) {
    // Declared outside the queue's scope so that it outlives the queue, while gone below dies
    // first, still linked.
    Timer survivor;
    survivor.m_priority.Set(50);
    {
        TPriQ<Timer, TPriorityTime> queue(LINK_OFFSET(Timer, m_priority));
        queue.Add(&survivor);
        {
            Timer gone;
            gone.m_priority.Set(10);
            queue.Add(&gone);
            EXPECT_EQ(queue.Top(), &gone);
        }
        // The destroyed element must have removed itself, or the queue would still count it and
        // hold a pointer to a dead object.
        EXPECT_EQ(queue.Count(), 1u);
        EXPECT_EQ(queue.Top(), &survivor);
    }
    // The queue's destruction has to clear the link, since the survivor would otherwise keep
    // pointing at a queue that no longer exists.
    EXPECT_FALSE(survivor.m_priority.IsLinked());
}

TEST(TPriQDeathTest, MisuseAsserts) {
    TPriQ<Timer, TPriorityTime> queue(LINK_OFFSET(Timer, m_priority));
    Timer timer;
    queue.Add(&timer);
    // An element has a single link, so it can't be added twice. The misuse happens in a child
    // process and leaves this queue unchanged.
    EXPECT_EXIT(queue.Add(&timer), testing::ExitedWithCode(1), "!priority->IsLinked\\(\\)");
    // The offset may be set once only, and the constructor has already done it.
    EXPECT_EXIT(queue.SetLinkOffset(0), testing::ExitedWithCode(1), "m_linkOffset == LINK_OFFSET_UNINIT");
    queue.Clear();
}
