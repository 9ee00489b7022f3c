// The worker pool's completion queue on its own: wake-ups come one at a time, and deferred
// posts wake nobody, so every entry must still find a waiter however posts and sleeps
// interleave.
#include "Base/Os/Linux/Exe/Nt/NtQueue.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr u32 WAITERS = 6;

// Each entry's param counts it taken.
void CountTaken(const NtEntry& entry) {
    static_cast<std::atomic<u32>*>(entry.param)->fetch_add(1);
}

// Waiter threads that hand every entry they take to take, until each takes an empty one.
struct Waiters {
    explicit Waiters(CNtQueue* queue, u32 timeoutMs, u32 count = WAITERS,
                     std::function<void(const NtEntry&)> take = CountTaken) {
        for (u32 i = 0; i < count; ++i) {
            threads.emplace_back([queue, timeoutMs, take] {
                for (;;) {
                    NtEntry entry;
                    if (!queue->Wait(&entry, timeoutMs))
                        continue;
                    if (entry.kind == NT_ENTRY_EMPTY)
                        return;
                    take(entry);
                }
            });
        }
    }
    void Stop(CNtQueue* queue) {
        for (size_t i = 0; i < threads.size(); ++i)
            queue->Post(NtEntry{});
        for (std::thread& thread : threads)
            thread.join();
    }
    std::vector<std::thread> threads;
};

NtEntry Counted(std::atomic<u32>* taken) {
    NtEntry entry{};
    entry.kind = NT_ENTRY_CALLBACK;
    entry.param = taken;
    return entry;
}

// The entry of read op n: a made-up handle shared by all, and an op address of its own.
NtEntry ConcurrentOpEntry(u32 n) {
    NtEntry entry{};
    entry.kind   = NT_ENTRY_OP;
    entry.bytes  = n;
    entry.handle = reinterpret_cast<IoHandle*>(0x1000);
    entry.op     = reinterpret_cast<NtOp*>(0x1000 + 0x40 * (unsigned_ptr)n);
    return entry;
}

// True once taken reaches count, false after two seconds: a wake-up that went missing leaves
// every waiter asleep beside an entry.
bool TakenWithin(const std::atomic<u32>& taken, u32 count) {
    const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
    while (taken.load() < count) {
        if (Clock::now() > until)
            return false;
        std::this_thread::yield();
    }
    return true;
}

}  // namespace

// Lone posts, each waited for, with pauses that let the waiters fall asleep between them, some
// of them in pairs so that a waiter leaves with an entry while a wake is on its way to it: every
// entry is taken, also by waiters that sleep without a time-out. Deferred posts wake nobody,
// and nobody takes them back here: the watch alone must bring each to a waiter.
TEST(NtQueueConcurrency, LonePostsAndPairsAlwaysFindAWaiter) {
    struct Row {
        bool deferred;
        u32  timeoutMs;
        u32  rounds;  // fewer for deferred posts: each may wait a whole watch
    } rows[] = {{false, IO_INFINITE, 3000}, {false, 1, 3000}, {true, IO_INFINITE, 600}, {true, 1, 600}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.deferred ? "deferred" : "posted");
        CNtQueue queue;
        Waiters waiters(&queue, row.timeoutMs);
        std::atomic<u32> taken{0};
        std::mt19937 rng(row.timeoutMs);
        u32 posted = 0;
        for (u32 round = 0; round < row.rounds; ++round) {
            const u32 count = 1 + rng() % 2;
            for (u32 i = 0; i < count; ++i)
                ASSERT_TRUE(row.deferred ? queue.PostDeferred(Counted(&taken)) : queue.Post(Counted(&taken)));
            posted += count;
            ASSERT_TRUE(TakenWithin(taken, posted)) << "round " << round << ", timeout " << row.timeoutMs;
            if (rng() % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 200));
        }
        waiters.Stop(&queue);
        EXPECT_EQ(posted, taken.load());
    }
}

// A reader that posts deferred entries and takes each back before it would wait for it, with a
// little work between files, while a waiter sleeps: the posts wake the waiter about once per
// watch, never once per entry. A deferred post wakes only to ask for a new watch, after the one
// before has ended: NT_QUEUE_WATCH_MS after it began, or early through a wake of its own; and
// the waiter takes an entry first (the take-back misses it) only when it is awake.
TEST(NtQueueConcurrency, DeferredPostsTakenBackWakeAboutOncePerWatch) {
    constexpr u32 ENTRIES = 2000;
    CNtQueue queue;
    std::atomic<u32> ran{0};
    Waiters waiter(&queue, IO_INFINITE, 1, [&ran](const NtEntry&) { ran.fetch_add(1); });
    while (!queue.GetSleeperCount())
        std::this_thread::yield();
    u32 missed = 0;
    const Clock::time_point start = Clock::now();
    for (u32 n = 0; n < ENTRIES; ++n) {
        const NtEntry entry = ConcurrentOpEntry(n);
        ASSERT_TRUE(queue.PostDeferred(entry));
        NtEntry out;
        if (!queue.TakeBack(entry.handle, entry.op, &out))
            ++missed;
        // The reader's own work on the file, long enough for a woken waiter to fall asleep again.
        for (const Clock::time_point until = Clock::now() + std::chrono::microseconds(20); Clock::now() < until;) {
        }
    }
    const u32 wakes = queue.GetWakeCount();
    const u32 elapsedMs = (u32)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    waiter.Stop(&queue);
    EXPECT_EQ(ran.load(), missed);  // what the waiter took was not taken back
    EXPECT_LE(wakes + missed, 4 + 3 * elapsedMs / NT_QUEUE_WATCH_MS)
        << wakes << " wakes, " << missed << " entries the waiter took first, " << elapsedMs << " ms";
    RecordProperty("wakes", (int)wakes);
    RecordProperty("missed", (int)missed);
    RecordProperty("ms", (int)elapsedMs);
}

// Deferred entries that nobody takes back, posted at every moment of a watch, while waiters
// sleep: each reaches a waiter, and only after it has waited a whole watch, so an entry whose
// issuer takes it back within a watch is never taken from it, however the posts fall.
TEST(NtQueueConcurrency, DeferredEntriesReachWaitersOnlyAfterAWholeWatch) {
    constexpr u32 ENTRIES = 300;
    struct Posted {
        Clock::time_point at;
        Clock::duration   waited{};
        std::atomic<u32>* taken;
    };
    CNtQueue queue;
    std::atomic<u32> taken{0};
    std::vector<Posted> posted(ENTRIES, Posted{Clock::time_point(), Clock::duration(), &taken});
    Waiters waiters(&queue, IO_INFINITE, 2, [](const NtEntry& entry) {
        Posted* record = static_cast<Posted*>(entry.param);
        record->waited = Clock::now() - record->at;
        record->taken->fetch_add(1);
    });
    std::mt19937 rng(3);
    for (Posted& record : posted) {
        record.at = Clock::now();
        NtEntry entry{};
        entry.kind = NT_ENTRY_CALLBACK;
        entry.param = &record;
        ASSERT_TRUE(queue.PostDeferred(entry));
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
    }
    EXPECT_TRUE(TakenWithin(taken, ENTRIES));
    waiters.Stop(&queue);
    Clock::duration least = Clock::duration::max();
    for (const Posted& record : posted)
        least = std::min(least, record.waited);
    EXPECT_GE(least, std::chrono::milliseconds(NT_QUEUE_WATCH_MS))
        << std::chrono::duration_cast<std::chrono::microseconds>(least).count() << " us";
}

// Several threads post bursts at once: every entry is taken exactly once.
TEST(NtQueueConcurrency, BurstsFromManyPostersAreTakenOnce) {
    CNtQueue queue;
    Waiters waiters(&queue, IO_INFINITE);
    std::atomic<u32> taken{0};
    constexpr u32 POSTERS = 4, BURSTS = 200, BURST = 50;
    std::vector<std::thread> posters;
    for (u32 p = 0; p < POSTERS; ++p) {
        posters.emplace_back([&queue, &taken, p] {
            std::mt19937 rng(p);
            for (u32 b = 0; b < BURSTS; ++b) {
                for (u32 i = 0; i < BURST; ++i)
                    queue.Post(Counted(&taken));
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 300));
            }
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    EXPECT_TRUE(TakenWithin(taken, POSTERS * BURSTS * BURST));
    waiters.Stop(&queue);
    EXPECT_EQ(POSTERS * BURSTS * BURST, taken.load());
}

// Entries that their poster takes back while waiters run, as a thread about to wait for its own
// read does: every entry runs exactly once, on a waiter or on the poster, and none is stranded.
TEST(NtQueueConcurrency, TakenBackEntriesRunOnceAndNoneIsStranded) {
    for (const bool deferred : {false, true}) {
        SCOPED_TRACE(deferred ? "deferred" : "posted");
        constexpr u32 ENTRIES = 20000;
        CNtQueue queue;
        std::vector<std::atomic<u32>> runs(ENTRIES);
        std::atomic<u32> total{0};
        Waiters waiters(&queue, IO_INFINITE, WAITERS, [&runs, &total](const NtEntry& entry) {
            runs[entry.bytes].fetch_add(1);
            total.fetch_add(1);
        });
        std::mt19937 rng(17);
        u32 takenBack = 0;
        for (u32 n = 0; n < ENTRIES; ++n) {
            const NtEntry entry = ConcurrentOpEntry(n);
            ASSERT_TRUE(deferred ? queue.PostDeferred(entry) : queue.Post(entry));
            // Take back this one or one a few posts older, as a reader a few files ahead would.
            const u32 back = n >= 8 ? n - rng() % 8 : n;
            if (rng() % 2) {
                NtEntry out;
                if (queue.TakeBack(entry.handle, ConcurrentOpEntry(back).op, &out)) {
                    ASSERT_EQ(out.bytes, back);
                    runs[back].fetch_add(1);
                    total.fetch_add(1);
                    ++takenBack;
                }
            }
        }
        // Before the empty posts that end the waiters, which would also wake them for a stranded one.
        EXPECT_TRUE(TakenWithin(total, ENTRIES));
        waiters.Stop(&queue);
        for (u32 n = 0; n < ENTRIES; ++n)
            ASSERT_EQ(runs[n].load(), 1u) << "entry " << n;
        RecordProperty(deferred ? "takenBackDeferred" : "takenBack", (int)takenBack);
    }
}

// A waiter whose time-out runs out just as a wake reaches it, and which leaves with nothing
// because a thread that was awake took the entry, goes away for good (a pool worker at
// shutdown). The wake token must not leave with it: the next post still wakes the waiter that
// sleeps without a time-out. To make the wake meet the time-out, the leaving waiter shares one
// processor with the posting thread at the lowest priority: its time-out passes while the poster
// runs on, which then posts (the wake finds the waiter still queued) and takes the entry itself.
TEST(NtQueueConcurrency, AWaiterLeavingAtItsTimeOutTakesNoWakeWithIt) {
    // Left to a sleeper that missed its wake, which never returns.
    CNtQueue& queue = *new CNtQueue;
    Waiters   sleeper(&queue, IO_INFINITE, 1);  // made before the poster binds itself: it may run anywhere
    cpu_set_t before;
    ASSERT_EQ(0, sched_getaffinity(0, sizeof before, &before));
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));  // the leaving waiters inherit it
    std::atomic<u32> taken{0};
    u32 posted = 0;
    for (u32 round = 0; round < 200; ++round) {
        std::atomic<i64> started{0};
        std::thread leaving([&] {
            setpriority(PRIO_PROCESS, (id_t)gettid(), 19);
            started = Clock::now().time_since_epoch().count();
            NtEntry entry;
            if (queue.Wait(&entry, 1))
                CountTaken(entry);
        });
        while (!started.load())
            std::this_thread::yield();
        const Clock::time_point start = Clock::time_point(Clock::duration(started.load()));
        // An entry for the sleeper first: it goes back to sleep behind the leaving waiter, so
        // that the next wake is the leaving waiter's.
        while (Clock::now() < start + std::chrono::microseconds(300)) {
        }
        ASSERT_TRUE(queue.Post(Counted(&taken)));
        ++posted;
        while (Clock::now() < start + std::chrono::microseconds(1300)) {
        }
        ASSERT_TRUE(queue.Post(Counted(&taken)));
        ++posted;
        NtEntry entry;
        if (queue.Wait(&entry, 0))
            CountTaken(entry);
        leaving.join();
        EXPECT_TRUE(TakenWithin(taken, posted)) << "round " << round;
        // Only the sleeper without a time-out is left to take this one.
        ASSERT_TRUE(queue.Post(Counted(&taken)));
        ++posted;
        if (!TakenWithin(taken, posted)) {
            ADD_FAILURE() << "round " << round << ": the sleeper missed its wake";
            sched_setaffinity(0, sizeof before, &before);
            sleeper.threads[0].detach();
            return;
        }
    }
    sched_setaffinity(0, sizeof before, &before);
    sleeper.Stop(&queue);
    EXPECT_EQ(posted, taken.load());
    delete &queue;
}

// Two posts at a random moment while one waiter sleeps with a short time-out (its wait ends
// about when the posts' wake arrives) and another without one; each waiter ends at the first
// entry it takes. The second entry must still reach the second waiter: a waiter that is woken
// and finds its time up in the same moment leaves with an entry, and the wake's token must not
// leave with it, or its pass-on wake and every later post's wake are taken for one still on its
// way.
TEST(NtQueueConcurrency, WaiterWokenAsItsTimeEndsPassesTheWakeOn) {
    constexpr u32 ROUNDS = 500;
    std::mt19937 rng(7);
    u32 stranded = 0;
    for (u32 round = 0; round < ROUNDS && !stranded; ++round) {
        CNtQueue queue;
        std::atomic<u32> ended{0};
        auto waiter = [&queue, &ended](u32 timeoutMs) {
            NtEntry entry;
            while (!queue.Wait(&entry, timeoutMs)) {
            }
            ended.fetch_add(1);
        };
        std::thread shortWaits(waiter, 1);
        std::thread longWait(waiter, IO_INFINITE);
        while (queue.GetSleeperCount() < 2)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 1000));
        queue.Post(NtEntry{});
        queue.Post(NtEntry{});
        const Clock::time_point until = Clock::now() + std::chrono::seconds(2);
        while (ended.load() < 2 && Clock::now() < until)
            std::this_thread::yield();
        if (ended.load() < 2) {
            stranded = round + 1;
            // Frees the stranded waiter: four entries waiting make a post wake at all events.
            for (u32 i = 0; i < 4; ++i)
                queue.Post(NtEntry{});
        }
        shortWaits.join();
        longWait.join();
    }
    EXPECT_EQ(stranded, 0u) << "a waiter stranded in round " << stranded;
}
