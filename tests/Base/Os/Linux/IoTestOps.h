// Test helpers of the worker pool: operation records and kind procedures that tests install
// for the duration of one test.
#pragma once

#include "Base/Os/Io.h"
#include "Base/Os/Mem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <new>
#include <thread>

namespace vytest {

// An operation with the test's own fields; the pool frees it (MemFree) when it completes.
struct TestOp : NtOp {
    u32 index;  // the test's sequence number of the op on its handle
};

inline TestOp* NewTestOp(u32 opType, u32 index) {
    TestOp* op = new (ALLOCZERO(sizeof(TestOp))) TestOp();
    op->opType = opType;
    op->index = index;
    return op;
}

// Links op at the tail of handle's list with the next ioId, as a layer issues it.
inline u32 IssueOp(IoHandle* handle, NtOp* op) {
    std::lock_guard<CCritSect> hold(handle->critSect);
    return IoHandleLinkOp(handle, op);
}

// Installs a kind procedure for one test and puts the previous one back.
class ScopedOpProc {
public:
    ScopedOpProc(u32 opType, IoOpProc proc) : m_opType(opType), m_previous(IoSetOpProc(opType, proc)) {}
    ~ScopedOpProc() { IoSetOpProc(m_opType, m_previous); }

private:
    u32      m_opType;
    IoOpProc m_previous;
};

class ScopedCloseProc {
public:
    ScopedCloseProc(u32 ioType, IoCloseProc proc) : m_ioType(ioType), m_previous(IoSetCloseProc(ioType, proc)) {}
    ~ScopedCloseProc() { IoSetCloseProc(m_ioType, m_previous); }

private:
    u32         m_ioType;
    IoCloseProc m_previous;
};

// Polls cond every millisecond for up to 10 s; true when it became true.
template <class F>
bool WaitUntil(F cond) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vytest
