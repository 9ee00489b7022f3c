// The flush queue, the traffic counters and the test seams of the message layer.
#include "Net/Msg/MsgConnPriv.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Mem.h"

#include <atomic>
#include <limits>
#include <mutex>
#include <new>

// Gathers connections with unsent data in a list that MsgQueueFlush empties from the head, and
// keeps two traffic counters as rings of time buckets. Both read MsgClockMs, so a clock set by a
// test moves flush deadlines and traffic rates together. The queue has no lock of its own; the
// counters use atomics and s_perfLock.
struct MsgQueue {
    TList<MsgConn> list{LINK_OFFSET(MsgConn, queueLink)};  // connections with unsent data
    u32            lastFlush = 0;                          // ms
    u32            interval = 0;                           // ms
};

namespace {

std::atomic<u32 (*)()>          s_clock{nullptr};
std::atomic<MsgTestSendProc>    s_sendProc{nullptr};

}  // namespace

u32 MsgClockMs() {
    u32 (*clock)() = s_clock.load(std::memory_order_relaxed);
    return clock ? clock() : ExeTimeGetMs();
}

void MsgSendHook(MsgConn* mc, const void* data, u32 bytes) {
    // Loaded once into a local, so a concurrent reset to null cannot fall between the test and the
    // call.
    if (MsgTestSendProc proc = s_sendProc.load(std::memory_order_relaxed))
        proc(mc, data, bytes);
}

void MsgTestSetSendProc(MsgTestSendProc proc) {
    s_sendProc.store(proc);
}

void MsgTestSetClock(u32 (*clock)()) {
    s_clock.store(clock);
}

// ---- Flush queue -------------------------------------------------------------------------------
MsgQueue* MsgQueueCreate(u32 intervalMs) {
    MsgQueue* queue = new (MemAlloc(sizeof(MsgQueue), 0, __FILE__, __LINE__)) MsgQueue;
    queue->interval = intervalMs;
    // Already one millisecond overdue: interval 50 at clock 1000 gives 949, and 949 + 50 - 1000 is
    // -1.
    queue->lastFlush = MsgClockMs() - intervalMs - 1;
    return queue;
}

void MsgQueueDestroy(MsgQueue* queue) {
    ASSERT(queue);
    queue->list.UnlinkAll();
    queue->~MsgQueue();
    MemFree(queue);
}

void MsgQueueSetInterval(MsgQueue* queue, u32 ms) {
    ASSERT(queue);
    queue->interval = ms;
}

float MsgQueueTimeToFlush(const MsgQueue* queue) {
    ASSERT(queue);
    if (queue->list.IsEmpty())
        return std::numeric_limits<float>::infinity();
    // The u32 arithmetic may wrap with the clock; the signed cast turns an overdue flush into a
    // negative time, not a huge wait.
    return (float)(i32)(queue->lastFlush + queue->interval - MsgClockMs()) * 0.001f;
}

void MsgQueueFlush(MsgQueue* msgQ) {
    ASSERT(msgQ);
    // An empty queue keeps its old lastFlush, so a connection that joins after an idle spell
    // longer than the interval is due immediately.
    if (msgQ->list.IsEmpty())
        return;
    msgQ->lastFlush = MsgClockMs();
    while (MsgConn* mc = msgQ->list.Head()) {
        MsgConnFlushPending(mc);
        msgQ->list.Unlink(mc);
    }
}

void MsgQueueJoin(MsgQueue* queue, MsgConn* mc) {
    if (mc->queueLink.IsLinked())
        mc->queueLink.Unlink();
    queue->list.LinkTail(mc);
}

// ---- Traffic counters --------------------------------------------------------------------------
namespace {

constexpr u32 PERF_BUCKETS   = 8;
constexpr u32 PERF_WINDOW_MS = 4096;

struct SPerfTable {
    std::atomic<u32> index{0};
    struct {
        std::atomic<u32> time{0};
        std::atomic<u32> bytes{0};  // cumulative
    } buckets[PERF_BUCKETS];
};

SPerfTable s_tables[2];
CCritSect  s_perfLock;

}  // namespace

void MsgPerfAdd(u32 counter, u32 bytes) {
    ASSERT_MSG(counter < 2, "counter < arrsize(s_tables)");
    SPerfTable& table = s_tables[counter];
    const u32 now = MsgClockMs() & ~511u;
    if (table.buckets[table.index.load()].time.load() != now) {
        std::lock_guard<CCritSect> hold(s_perfLock);
        const u32 old = table.index.load();
        if (table.buckets[old].time.load() != now) {
            const u32 next = (old + 1) % PERF_BUCKETS;
            if (table.buckets[next].time.load() != now) {
                // The running total is carried over and the time set before index moves here, so a
                // thread reading index without the lock finds the bucket prepared.
                table.buckets[next].bytes.store(table.buckets[old].bytes.load());
                table.buckets[next].time.store(now);
            }
            table.index.store(next);
        }
    }
    table.buckets[table.index.load()].bytes.fetch_add(bytes);
}

u32 MsgPerfGetRate(u32 counter) {
    ASSERT_MSG(counter < 2, "counter < arrsize(s_tables)");
    SPerfTable& table = s_tables[counter];
    std::lock_guard<CCritSect> hold(s_perfLock);
    const u32 now = MsgClockMs() & ~511u;
    const u32 current = table.index.load();
    for (u32 k = 1; k <= PERF_BUCKETS; ++k) {
        const u32 bucket = (current + k) % PERF_BUCKETS;
        const u32 time = table.buckets[bucket].time.load();
        if (now - time > PERF_WINDOW_MS)
            continue;
        // Only the current bucket is in the window, which leaves no time span to divide by.
        if (time == now)
            return 0;
        // The search starts at the oldest bucket, after the current one. Totals of 10,000 and
        // 13,584 taken 3,584 ms apart give 1,000 bytes per second. The u32 difference survives a
        // wrap of the totals.
        const u64 bytes = (u64)(table.buckets[current].bytes.load() - table.buckets[bucket].bytes.load());
        return (u32)(bytes * 1000 / (now - time));
    }
    return 0;
}
