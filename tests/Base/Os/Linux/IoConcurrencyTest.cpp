#include "Base/Os/Io.h"

#include "IoTestOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace vytest;

namespace {

constexpr u32 HANDLES = 8;
constexpr u32 OPS_PER_HANDLE = 12500;  // 100,000 in all
constexpr u32 BATCH = 16;              // issued together, posted last first
constexpr u32 MARK_EVERY = 8;          // every 8th op is a deferred mark

// One handle of the ordering test with what its ops saw.
struct OrderedFile : IoHandle {
    OrderedFile() : IoHandle(NT_FILE, 3, 0), finished(new std::atomic<bool>[OPS_PER_HANDLE]) {
        for (u32 i = 0; i < OPS_PER_HANDLE; ++i)
            finished[i] = false;
    }
    std::unique_ptr<std::atomic<bool>[]> finished;  // by op index: its kind procedure ran
    std::atomic<u32> finishedCount{0};
    std::atomic<u32> outOfOrder{0};    // ops whose transfer ended before an earlier op's
    std::atomic<u32> highestEnded{0};  // index + 1 of the highest op that ended
    std::atomic<u32> marksRun{0};
    std::atomic<u32> lastMark{0};      // index + 1 of the last mark that ran
    std::atomic<u32> violations{0};    // a mark that ran before an earlier op, or out of order
    std::atomic<u32> issued{0};        // ops issued so far
};

void NoteFinished(OrderedFile* file, u32 index) {
    for (u32 high = file->highestEnded.load(); high < index + 1;) {
        if (file->highestEnded.compare_exchange_weak(high, index + 1))
            break;
    }
    if (file->highestEnded.load() > index + 1)
        ++file->outOfOrder;
    file->finished[index] = true;
    ++file->finishedCount;
}

bool WriteEnded(IoHandle* handle, NtOp* op, u32 bytes) {
    OrderedFile* file = static_cast<OrderedFile*>(handle);
    NoteFinished(file, static_cast<TestOp*>(op)->index);
    return bytes == 1;  // the ordered completion follows
}

// A mark starts only at the front of its handle: every earlier op has finished by then.
bool MarkReached(IoHandle* handle, NtOp* op, u32) {
    OrderedFile* file = static_cast<OrderedFile*>(handle);
    u32 index = static_cast<TestOp*>(op)->index;
    for (u32 i = index > BATCH * 2 ? index - BATCH * 2 : 0; i < index; ++i) {
        if (!file->finished[i])
            ++file->violations;
    }
    if (file->lastMark.exchange(index + 1) > index + 1)
        ++file->violations;
    ++file->marksRun;
    NoteFinished(file, index);
    return true;
}

void IssueAll(OrderedFile* file) {
    TestOp* batch[BATCH];
    for (u32 first = 0; first < OPS_PER_HANDLE; first += BATCH) {
        u32 count = std::min(BATCH, OPS_PER_HANDLE - first);
        std::vector<TestOp*> postNow;
        {
            std::lock_guard<CCritSect> hold(file->critSect);
            for (u32 i = 0; i < count; ++i) {
                u32 index = first + i;
                bool mark = index % MARK_EVERY == MARK_EVERY - 1;
                batch[i] = NewTestOp(mark ? OP_FILE_MARK : OP_FILE_WRITE, index);
                // A deferred kind that lands at the front has nobody before it to start it.
                bool front = file->opList.IsEmpty();
                IoHandleLinkOp(file, batch[i]);
                if (!mark || front)
                    postNow.push_back(batch[i]);
            }
        }
        file->issued = first + count;
        // Last issued first: transfers end out of order on purpose.
        for (auto op = postNow.rbegin(); op != postNow.rend(); ++op)
            IoHandlePost(file, *op, 1);
    }
}

// Waits for ids already issued and checks that everything up to each one has finished.
void WatchInOrder(OrderedFile* file, std::atomic<u32>* late) {
    for (u32 index = 100; index < OPS_PER_HANDLE; index += 997) {
        while (file->issued.load() <= index)
            std::this_thread::yield();
        if (!IoHandleWaitId(file, index + 1, 30000))
            ++*late;
        for (u32 i = 0; i <= index; ++i) {
            if (!file->finished[i])
                ++*late;
        }
    }
}

}  // namespace

TEST(IoConcurrency, HundredThousandOpsAcrossEightHandlesCompleteInIssueOrder) {
    ExeIoInit();
    ScopedOpProc write(OP_FILE_WRITE, WriteEnded);
    ScopedOpProc mark(OP_FILE_MARK, MarkReached);
    std::vector<std::unique_ptr<OrderedFile>> files;
    for (u32 i = 0; i < HANDLES; ++i)
        files.push_back(std::make_unique<OrderedFile>());

    std::atomic<u32> late{0};
    std::vector<std::thread> threads;
    for (auto& file : files) {
        threads.emplace_back(IssueAll, file.get());
        threads.emplace_back(WatchInOrder, file.get(), &late);
    }
    for (std::thread& thread : threads)
        thread.join();

    u32 outOfOrder = 0;
    for (auto& file : files) {
        EXPECT_EQ(IoHandleWaitId(file.get(), OPS_PER_HANDLE, 30000), 1u);
        EXPECT_EQ(file->finishedCount.load(), OPS_PER_HANDLE);
        EXPECT_EQ(file->marksRun.load(), OPS_PER_HANDLE / MARK_EVERY);
        EXPECT_EQ(file->violations.load(), 0u);
        // The worker that finished the last op lets go of the handle just after it signalled.
        EXPECT_TRUE(WaitUntil([&] { return file->refCount.load() == 1; }));
        std::lock_guard<CCritSect> hold(file->critSect);
        EXPECT_EQ(file->lastCompleteId, OPS_PER_HANDLE);
        EXPECT_TRUE(file->opList.IsEmpty());
        outOfOrder += file->outOfOrder.load();
    }
    EXPECT_EQ(late.load(), 0u);
    EXPECT_GT(outOfOrder, 0u);  // the order was really restored, not merely kept
}

TEST(IoConcurrency, CallbacksPostedFromManyThreadsEachRunOnce) {
    constexpr u32 THREADS = 8, EACH = 20000;
    static std::atomic<u32> runs[THREADS];
    for (auto& run : runs)
        run = 0;
    std::vector<std::thread> posters;
    for (u32 t = 0; t < THREADS; ++t) {
        posters.emplace_back([t] {
            for (u32 i = 0; i < EACH; ++i)
                IoPostCallback([](void* param) { ++runs[(unsigned_ptr)param]; }, (void*)(unsigned_ptr)t);
        });
    }
    for (std::thread& poster : posters)
        poster.join();
    ASSERT_TRUE(WaitUntil([] {
        for (auto& run : runs) {
            if (run.load() != EACH)
                return false;
        }
        return true;
    }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (auto& run : runs)
        EXPECT_EQ(run.load(), EACH);
}
