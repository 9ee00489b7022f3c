// Named threads over pthreads: the global thread list, the start gate and the deadlock report
// of the listed threads.
#include "Base/Os/ExeThread.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ExeThreadPrivate.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsTest.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

struct ExeThreadOpaque {
    pthread_t thread;
};

namespace {

// The new thread announces itself (kernel id known, counted) and waits at the gate, which is
// the thread-list lock: its creator holds the lock from before the start until the record is
// linked.
constexpr u32 START_PENDING   = 0;
constexpr u32 START_ANNOUNCED = 1;

struct ExeThreadRec {
    ExeThread        thread;
    std::atomic<u32> start{START_PENDING};
};

struct ThreadListState {
    CCritSect         lock;
    TList<ExeThread>  list{LINK_OFFSET(ExeThread, link)};
    std::atomic<ExeDeadlockReportProc> report{nullptr};
};

ThreadListState& ThreadGlobals() {
    return ExeLasting<ThreadListState>();
}

// pthread names hold 15 bytes; the encoder writes whole characters only.
void SetSystemName(const char16_t* name) {
    char utf8[EXE_THREAD_NAME_CHARS];
    StrUtf8Encode(utf8, name, sizeof(utf8));
    pthread_setname_np(pthread_self(), utf8);
}

void* ExeThreadEntry(void* arg) {
    ExeThreadRec* rec = (ExeThreadRec*)arg;
    ExeThread* thread = &rec->thread;
    thread->tid = gettid();
    SetSystemName(thread->name);
    IoPerfAdd(IOPERF_THREADS_STARTED, 1);
    IoPerfAdd(IOPERF_THREADS_RUNNING, 1);
    // Sequentially consistent on both sides, as the wake of CLock's event (Lock.cpp): the notify
    // reads the library's count of waiters after this store.
    rec->start.store(START_ANNOUNCED, std::memory_order_seq_cst);
    rec->start.notify_one();

    ThreadListState& st = ThreadGlobals();
    st.lock.Enter();  // the gate: open once the creator has linked the record
    st.lock.Leave();
    ErrThreadInit();  // after the gate, so that the creator holds the list lock only briefly

    u32 result = thread->proc(thread);

    st.lock.Enter();
    st.list.Unlink(thread);
    st.lock.Leave();
    rec->~ExeThreadRec();
    FREE(rec);
    IoPerfAdd(IOPERF_THREADS_RUNNING, -1);
    return (void*)(unsigned_ptr)result;
}

}  // namespace

ExeThreadHandle ExeThreadCreate(ExeThreadProc proc, void* data, const char16_t* name) {
    ASSERT(proc);
    ExeThreadRec* rec = ::new (ALLOC(sizeof(ExeThreadRec))) ExeThreadRec;
    ExeThread* thread = &rec->thread;
    thread->proc = proc;
    thread->tid = 0;
    thread->data = data;
    StrCopy(thread->name, name ? name : u"", EXE_THREAD_NAME_CHARS);
    ExeThreadOpaque* handle = (ExeThreadOpaque*)ALLOC(sizeof(ExeThreadOpaque));

    ThreadListState& st = ThreadGlobals();
    st.lock.Enter();
    int error = pthread_create(&handle->thread, nullptr, ExeThreadEntry, rec);
    if (error) {
        st.lock.Leave();
        LogMsg(LOG_ERROR, "%s (%u)", __FILE__, (u32)error);
        ErrAssert("_beginthreadex", __FILE__, __LINE__);
    }
    rec->start.wait(START_PENDING, std::memory_order_seq_cst);
    st.list.LinkTail(thread);
    st.lock.Leave();
    return handle;
}

bool ExeJoinPthread(pthread_t thread, u32 waitMs) {
    if (waitMs)  // a zero wait only polls
        AssertCanWait();
    if (waitMs == EXE_WAIT_INFINITE) {
        int error = pthread_join(thread, nullptr);
        ASSERT(!error);
        return true;
    }
    timespec deadline;  // on the monotonic clock, so that a change of the system time cannot stretch it
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += waitMs / 1000;
    deadline.tv_nsec += (long)(waitMs % 1000) * 1000000;
    if (deadline.tv_nsec >= 1000000000) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000;
    }
    int error = pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &deadline);
    if (!error)
        return true;
    ASSERT(error == ETIMEDOUT);
    pthread_detach(thread);
    return false;
}

void ExeThreadJoin(ExeThreadHandle thread) {
    ExeThreadJoinTimed(thread, EXE_WAIT_INFINITE);
}

bool ExeThreadJoinTimed(ExeThreadHandle thread, u32 waitMs) {
    ASSERT(thread);
    bool ended = ExeJoinPthread(thread->thread, waitMs);
    FREE(thread);
    return ended;
}

bool ExeThreadReportDeadlock(bool evenWhenEmpty, const char* errorText) {
    ThreadListState& st = ThreadGlobals();
    // Held through the report: a named thread cannot end (and free its record) while the
    // reporter stops it, and no listed thread can be holding the lock when it is stopped.
    st.lock.Enter();
    u32 count = st.list.Count();
    if (!count && !evenWhenEmpty) {
        st.lock.Leave();
        return false;
    }
    if (errorText)
        LogMsg(LOG_ERROR, "%s", errorText);
    TArray<ErrThreadInfo> threads;
    threads.Resize(count, 0);
    for (const ExeThread* thread = st.list.Head(); thread; thread = st.list.Next(thread)) {
        ErrThreadInfo* info = threads.New();
        info->tid = thread->tid;
        StrCopy(info->name, thread->name, ARRAY_COUNT(info->name));
    }
    ExeDeadlockReportProc report = st.report.load(std::memory_order_acquire);
    if (report)
        report(threads.Ptr(), threads.Count());
    else
        ErrDeadlockReport(threads.Ptr(), threads.Count());
    st.lock.Leave();
    return true;
}

void ExeThreadSetReportForTest(ExeDeadlockReportProc report) {
    ThreadGlobals().report.store(report, std::memory_order_release);
}
