// Idle procedures: a list under its own lock, run from a copy so that procedures may add or
// remove procedures while they run.
#include "Base/Os/ExeTimer.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/ExeThreadPrivate.h"
#include "Base/Os/Linux/Exe/ExeTimerPrivate.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"

namespace {

constexpr u32 IDLE_STACK_PROCS = 32;  // copies of more procedures go to the heap

struct IdleState {
    CCritSect           lock;
    TArray<ExeIdleProc> procs{16};
};

IdleState& IdleGlobals() {
    return ExeLasting<IdleState>();
}

}  // namespace

void ExeIdleProcAdd(ExeIdleProc proc) {
    ASSERT(proc);
    ExeIoInit();
    IdleState& st = IdleGlobals();
    st.lock.Enter();
    st.procs.Add(proc);
    st.lock.Leave();
}

void ExeIdleProcRemove(ExeIdleProc proc) {
    IdleState& st = IdleGlobals();
    st.lock.Enter();
    for (u32 i = 0; i < st.procs.Count(); ++i) {
        if (st.procs[i] == proc) {
            st.procs.DeleteUnordered(i);
            break;
        }
    }
    st.lock.Leave();
}

u32 ExeIdleRun(u32 nowMs, u32 workerNumber) {
    PropContextSet(nullptr);
    IdleState& st = IdleGlobals();
    ExeIdleProc local[IDLE_STACK_PROCS];
    ExeIdleProc* procs = local;
    st.lock.Enter();
    const u32 count = st.procs.Count();
    if (count > IDLE_STACK_PROCS)
        procs = (ExeIdleProc*)ALLOC(count * (u32)sizeof(ExeIdleProc));
    ArrayCopyElements(procs, st.procs.Ptr(), count);
    st.lock.Leave();

    // Idle procedures may wait and sleep; a worker carries the mark again afterwards (any
    // other caller gets back the state it came with).
    const bool marked = IoCannotWait();
    IoSetCannotWait(false);
    u32 result = EXE_IDLE_NO_WISH;
    for (u32 i = 0; i < count; ++i) {
        u32 wish = procs[i](nowMs, workerNumber);
        if (wish < result)
            result = wish;
    }
    IoSetCannotWait(marked);
    PropContextSet(nullptr);
    if (procs != local)
        FREE(procs);
    return result;
}

void ExeIdleAssertNoneLeft() {
    IdleState& st = IdleGlobals();
    st.lock.Enter();
    const u32 count = st.procs.Count();
    st.lock.Leave();
    ASSERT_MSG(!count, "!s_idleProcs.Count()");
}
