// The worker pool's completion queue on one thread: first in, first out (deferred posts too),
// and an op entry taken back from the middle leaves the others in their order and their count.
// A deferred entry is no waiter's to take until it has waited a whole watch.
#include "Base/Os/Linux/Exe/Nt/NtQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Op entries told apart by their op address alone; the queue never reads through it.
IoHandle* const HANDLE = reinterpret_cast<IoHandle*>(0x1000);

NtEntry OpEntry(u32 n) {
    NtEntry entry{};
    entry.kind = NT_ENTRY_OP;
    entry.bytes = n;
    entry.handle = HANDLE;
    entry.op = reinterpret_cast<NtOp*>(0x2000 + 0x40 * (unsigned_ptr)n);
    return entry;
}

std::vector<u32> Drain(CNtQueue* queue) {
    std::vector<u32> out;
    NtEntry entry;
    while (queue->Wait(&entry, 0))
        out.push_back(entry.bytes);
    return out;
}

}  // namespace

TEST(NtQueue, TakeBackRemovesOneUnclaimedEntryAndKeepsTheOrder) {
    struct Row {
        const char*      name;
        u32              posted;   // entries 1..posted
        u32              claimed;  // entries taken by waiters before the take-back
        u32              target;   // entry to take back (0: one that was never posted)
        bool             taken;
        std::vector<u32> rest;     // what the waiters take afterwards
    } rows[] = {
        {"head", 4, 0, 1, true, {2, 3, 4}},
        {"middle", 4, 0, 3, true, {1, 2, 4}},
        {"tail", 4, 0, 4, true, {1, 2, 3}},
        {"already run by a waiter", 4, 2, 2, false, {3, 4}},
        {"behind entries already run", 4, 2, 4, true, {3}},
        {"never posted", 3, 0, 0, false, {1, 2, 3}},
        {"every entry run", 2, 2, 1, false, {}},
    };
    for (const bool deferred : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            SCOPED_TRACE(deferred ? "deferred posts" : "posts");
            CNtQueue queue;
            for (u32 n = 1; n <= row.posted; ++n)
                ASSERT_TRUE(deferred ? queue.PostDeferred(OpEntry(n)) : queue.Post(OpEntry(n)));
            NtEntry entry;
            if (deferred && row.posted) {
                // A poll finds nothing: the entries wait for the threads that posted them. A
                // waiter that sleeps watches, and takes them when its watch is over.
                EXPECT_FALSE(queue.Wait(&entry, 0));
                if (row.claimed) {
                    ASSERT_TRUE(queue.Wait(&entry, IO_INFINITE));
                    EXPECT_EQ(entry.bytes, 1u);
                }
            }
            for (u32 n = deferred && row.claimed ? 1 : 0; n < row.claimed; ++n)
                ASSERT_TRUE(queue.Wait(&entry, 0));
            const NtEntry target = OpEntry(row.target ? row.target : 99);
            NtEntry out{};
            EXPECT_EQ(queue.TakeBack(target.handle, target.op, &out), row.taken);
            if (row.taken) {
                EXPECT_EQ(out.bytes, row.target);
            }
            if (deferred)
                queue.Close();  // hands what is still deferred to the drain
            EXPECT_EQ(Drain(&queue), row.rest);
            EXPECT_EQ(queue.GetWakeCount(), 0u);  // nobody slept but the lone waiter itself
        }
    }
}

// A ring that wrapped and grew: the take-back finds the entry across the wrap.
TEST(NtQueue, TakeBackAcrossTheRingsWrapAndGrowth) {
    CNtQueue queue;
    NtEntry  entry;
    for (u32 n = 1; n <= 200; ++n)
        ASSERT_TRUE(queue.Post(OpEntry(n)));
    for (u32 n = 1; n <= 200; ++n)
        ASSERT_TRUE(queue.Wait(&entry, 0));
    std::vector<u32> expected;
    for (u32 n = 201; n <= 600; ++n) {
        ASSERT_TRUE(queue.Post(OpEntry(n)));
        if (n != 260 && n != 590)
            expected.push_back(n);
    }
    for (u32 n : {590u, 260u}) {
        const NtEntry target = OpEntry(n);
        ASSERT_TRUE(queue.TakeBack(target.handle, target.op, &entry));
        EXPECT_EQ(entry.bytes, n);
    }
    EXPECT_EQ(Drain(&queue), expected);
}

// A closed queue refuses deferred posts as it refuses posts; what was queued stays to be taken.
TEST(NtQueue, ClosedQueueRefusesDeferredPosts) {
    CNtQueue queue;
    ASSERT_TRUE(queue.PostDeferred(OpEntry(1)));
    queue.Close();
    EXPECT_FALSE(queue.PostDeferred(OpEntry(2)));
    EXPECT_FALSE(queue.Post(OpEntry(3)));
    EXPECT_EQ(Drain(&queue), std::vector<u32>{1});
}
