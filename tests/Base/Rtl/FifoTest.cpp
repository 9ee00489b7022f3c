/*
 * Checks a ring-buffer queue for element order, indexing, growth of its allocation and the
 * assertion on an empty pop. Random operations are mirrored in a std::deque, while the growth
 * tests call Resize directly with the wanted allocation and the number of elements queued.
 */
#include "Base/Rtl/Fifo.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

TEST(TFifo, PushAndPopMatchADequeAcrossWrapsAndGrowth) {
    std::mt19937 random(21);
    TFifo<u32> fifo(16);
    std::deque<u32> oracle;
    for (int step = 0; step < 20000; ++step) {
        // About three steps in five push, so the queue keeps growing while its head moves on. An
        // empty queue must push, since Pop asserts on it.
        if (random() % 5 < 3 || oracle.empty()) {
            u32 value = (u32)random();
            fifo.Push(value);
            oracle.push_back(value);
        } else {
            ASSERT_EQ(fifo.Peek(), oracle.front());
            ASSERT_EQ(fifo.Pop(), oracle.front());
            oracle.pop_front();
        }
        ASSERT_EQ(fifo.Count(), oracle.size());
        if (step % 500 == 0) {
            for (u32 i = 0; i < oracle.size(); ++i)
                ASSERT_EQ(fifo[i], oracle[i]);
        }
    }
}

TEST(TFifo, GrowthDoublesBelowSixtyFourThenAddsTheChunk) {
    struct Row {
        u32 alloc, allocMin, expected;
    };
    // With a chunk of 16, 8 doubles to 16 but 64 grows to 80. A request for 200 exceeds that step
    // and is met exactly.
    const Row rows[] = {{0, 1, 1}, {1, 2, 2}, {8, 9, 16}, {32, 33, 64}, {64, 65, 80}, {80, 81, 96},
                        {64, 200, 200}};
    for (const Row& row : rows) {
        TFifo<u32> fifo(16);
        fifo.Resize(row.alloc, 0);
        ASSERT_EQ(fifo.Alloc(), row.alloc);
        fifo.Resize(row.allocMin, 0);
        EXPECT_EQ(fifo.Alloc(), row.expected) << row.alloc << " " << row.allocMin;
    }
}

TEST(TFifo, AWrappedQueueStaysInOrderWhenItGrows) {
    // A full ring whose head is at every possible place, grown by a little and by a lot.
    for (u32 extra : {1u, 100u}) {
        for (u32 head = 0; head < 8; ++head) {
            TFifo<u32> fifo(4);
            fifo.Resize(8, 0);
            for (u32 i = 0; i < head; ++i) {
                fifo.Push(0);
                fifo.Pop();
            }
            for (u32 i = 0; i < 8; ++i)
                fifo.Push(i);
            // Elements past the wrap point must still follow those at the old end of the ring;
            // enlarging the buffer alone would put a gap between them.
            fifo.Resize(8 + extra, 8);
            ASSERT_GE(fifo.Alloc(), 8 + extra);
            for (u32 i = 0; i < 8; ++i)
                ASSERT_EQ(fifo.Pop(), i) << head << " " << extra;
        }
    }
}

TEST(TFifoDeathTest, PopOfAnEmptyQueueAsserts) {
    TFifo<u32> fifo;
    EXPECT_EXIT(fifo.Pop(), testing::ExitedWithCode(1), "m_count");
}
