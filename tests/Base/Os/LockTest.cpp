/*
 * Drives CLock, a reader-writer lock, from several threads and reads its status word to see who
 * holds it and who waits. The word counts holding readers from bit 0, waiting readers from bit 10
 * and waiting writers from bit 20, and its top bit is set while a writer holds. Tests that depend
 * on order start a blocked thread in a Runner, then use WaitForStatus to be sure it is queued
 * before the next step. A final test runs eight threads without such steps and checks the data
 * they share.
 */
#include "Base/Os/Lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Waits (up to 10 s) until the lock's status word reads expected.
bool WaitForStatus(const CLock& lock, u32 expected) {
    // The limit turns a lock that never gets there into a failed test. Polling once a millisecond
    // can miss short states, so callers should wait only for one that lasts until they act.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (lock.Status() != expected) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A thread that runs body and records when it got past it.
struct Runner {
    // Declared before thread because members are initialised in that order, and the new thread may
    // write it at once.
    std::atomic<bool> done{false};
    std::thread       thread;
    template <class F>
    explicit Runner(F body) : thread([this, body] { body(); done = true; }) {}
    // Destroying a thread that is still joinable ends the process; the check allows for tests that
    // have joined it themselves.
    ~Runner() {
        if (thread.joinable())
            thread.join();
    }
};

}  // namespace

TEST(Lock, ReadersEnterTogetherWithoutBlocking) {
    CLock lock;
    constexpr int READERS = 8;
    std::atomic<int> inside{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < READERS; ++i) {
        threads.emplace_back([&] {
            lock.EnterRead();
            ++inside;
            // All readers hold the lock at the same time: none leaves before all are in.
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (inside.load() < READERS && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            lock.LeaveRead();
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(inside.load(), READERS);
    EXPECT_EQ(lock.Status(), 0u);
}

TEST(Lock, StatusWordFollowsTheBitLayout) {
    CLock lock;
    struct Step {
        void (*op)(CLock&);
        u32 status;
    };
    // The steps share one lock, so each expected word builds on the step before and the order
    // matters.
    const Step steps[] = {
        {[](CLock& l) { l.EnterRead(); }, 0x1},
        {[](CLock& l) { l.EnterRead(); }, 0x2},
        {[](CLock& l) { l.LeaveRead(); }, 0x1},
        {[](CLock& l) { l.LeaveRead(); }, 0x0},
        {[](CLock& l) { l.EnterWrite(); }, 0x80000000},
        {[](CLock& l) { l.LeaveWrite(); }, 0x0},
    };
    for (const Step& step : steps) {
        step.op(lock);
        EXPECT_EQ(lock.Status(), step.status);
    }
}

TEST(Lock, WaitingWriterKeepsNewReadersOutAndGoesFirst) {
    CLock lock;
    std::atomic<bool> letGo{false};
    lock.EnterRead();
    Runner writer([&] {
        lock.EnterWrite();
        // Keeps the writer inside until the test has seen the state in which it holds and the
        // reader waits.
        while (!letGo)
            std::this_thread::yield();
        lock.LeaveWrite();
    });
    // The writer must be queued before the reader starts, or the reader would simply join the
    // first one.
    ASSERT_TRUE(WaitForStatus(lock, 0x00100001));  // one reader holds, one writer waits
    Runner reader([&] {
        lock.EnterRead();
        lock.LeaveRead();
    });
    ASSERT_TRUE(WaitForStatus(lock, 0x00100401));  // the new reader registered as waiting
    EXPECT_FALSE(reader.done);
    lock.LeaveRead();                              // the last reader out wakes the writer
    ASSERT_TRUE(WaitForStatus(lock, 0x80000400));  // the writer holds, the reader still waits
    EXPECT_FALSE(reader.done);
    letGo = true;
    writer.thread.join();
    reader.thread.join();
    EXPECT_TRUE(reader.done);
    EXPECT_EQ(lock.Status(), 0u);
}

TEST(Lock, WriterExcludesReadersAndWritersThenReleasesAllWaitingReaders) {
    CLock lock;
    lock.EnterWrite();
    // The bodies end while still holding the lock; the test thread releases it for them further
    // down.
    Runner r1([&] { lock.EnterRead(); });
    Runner r2([&] { lock.EnterRead(); });
    ASSERT_TRUE(WaitForStatus(lock, 0x80000800));  // two readers wait
    Runner w([&] { lock.EnterWrite(); });
    ASSERT_TRUE(WaitForStatus(lock, 0x80100800));  // and one writer
    lock.LeaveWrite();                             // the writer goes first
    // Ownership passed straight to the waiting writer: the top bit stays set, the writer count is
    // gone, and two readers (2 * 0x400) still wait.
    ASSERT_TRUE(WaitForStatus(lock, 0x80000800));
    EXPECT_FALSE(r1.done);
    EXPECT_FALSE(r2.done);
    // The second writer leaves from this thread: ownership is not tied to a thread.
    lock.LeaveWrite();
    ASSERT_TRUE(WaitForStatus(lock, 0x2));  // both readers moved to holding
    r1.thread.join();
    r2.thread.join();
    lock.LeaveRead();
    lock.LeaveRead();
    EXPECT_EQ(lock.Status(), 0u);
}

TEST(Lock, LastReaderOutLetsTheWriterIn) {
    CLock lock;
    lock.EnterRead();
    lock.EnterRead();
    Runner writer([&] { lock.EnterWrite(); });
    ASSERT_TRUE(WaitForStatus(lock, 0x00100002));
    lock.LeaveRead();
    // Gives a writer let in too early time to set done.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(writer.done);  // one reader still holds
    lock.LeaveRead();
    ASSERT_TRUE(WaitForStatus(lock, 0x80000000));
    lock.LeaveWrite();
}

TEST(LockDeathTest, MisuseAsserts) {
    EXPECT_EXIT(
        {
            CLock lock;
            lock.LeaveRead();
        },
        testing::ExitedWithCode(1), "CLock: reader not owned");
    EXPECT_EXIT(
        {
            CLock lock;
            lock.LeaveWrite();
        },
        testing::ExitedWithCode(1), "CLock: writer not owned");
    // Nothing releases the lock before the block ends, so its destructor finds a status other than
    // zero.
    EXPECT_EXIT(
        {
            CLock lock;
            lock.EnterRead();
        },
        testing::ExitedWithCode(1), "!m_status");
}

TEST(Lock, GlobalLockIsFree) {
    EXPECT_EQ(OsLock().Status(), 0u);
    OsLock().EnterRead();
    OsLock().LeaveRead();
    EXPECT_EQ(OsLock().Status(), 0u);
}

TEST(LockConcurrency, ReadersSeeOnlyWholeWritesUnderEightThreads) {
    CLock lock;
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 20000;
    u64 a = 0, b = 0;  // plain data: the lock alone keeps them equal
    // Counted apart from the lock, so an overlap shows even if the lock's own state looks right.
    std::atomic<int> readers{0}, writers{0};
    std::atomic<bool> bad{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i) {
                // One round in eight writes, shifted by thread number so that writers and readers
                // mix. Each thread writes 20000 / 8 = 2500 times, which makes 20000 in all.
                if ((i + t) % 8 == 0) {
                    lock.EnterWrite();
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        bad = true;
                    ++a;
                    ++b;
                    // Must drop before the lock is released, or the next holder could see a writer
                    // that is already leaving.
                    writers.fetch_sub(1);
                    lock.LeaveWrite();
                } else {
                    lock.EnterRead();
                    readers.fetch_add(1);
                    if (writers.load() != 0 || a != b)
                        bad = true;
                    readers.fetch_sub(1);
                    lock.LeaveRead();
                }
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_FALSE(bad.load());
    // Increments lost to two writers overlapping would leave a below this total.
    EXPECT_EQ(a, (u64)THREADS * ROUNDS / 8);
    EXPECT_EQ(a, b);
    EXPECT_EQ(lock.Status(), 0u);
}
