// Inside of the named threads, the watchdog and the timer thread: state that outlives static
// destruction, an auto-reset event, joins with a time limit and the deadlock report of the
// thread list. (The tests' seam, the report's replacement, is in Base/Os/OsTest.h.)
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

// A module's state, built on first use and never destroyed: threads still running while the
// process exits (a stuck named thread, the exit teardown) may still use it.
template <class T>
T& ExeLasting() {
    alignas(T) static unsigned char s_storage[sizeof(T)];
    static T* s_object = ::new ((void*)s_storage) T();
    return *s_object;
}

// Auto-reset event: a signal wakes one wait (or the next one to come) and is consumed by it.
class CExeEvent {
public:
    void Signal() {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_signaled = true;
        }
        m_cond.notify_one();
    }
    // True when signalled within waitMs (EXE_WAIT_INFINITE: no limit), false on time-out.
    bool Wait(u32 waitMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        auto signaled = [this] { return m_signaled; };
        if (waitMs == 0xFFFFFFFF)
            m_cond.wait(lock, signaled);
        else if (!m_cond.wait_for(lock, std::chrono::milliseconds(waitMs), signaled))
            return false;
        m_signaled = false;
        return true;
    }
    void Reset() {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_signaled = false;
    }

private:
    std::mutex              m_mutex;
    std::condition_variable m_cond;
    bool                    m_signaled = false;
};

// Waits up to waitMs (EXE_WAIT_INFINITE: no limit) for thread to end; true when it did.
// A thread still running afterwards is detached, so that it releases itself when it ends.
bool ExeJoinPthread(pthread_t thread, u32 waitMs);

// Under the thread-list lock: when the list holds a thread, or always with evenWhenEmpty, logs
// errorText (severity "Error", unless null) and hands the listed threads to the deadlock check
// report. Returns whether it reported.
bool ExeThreadReportDeadlock(bool evenWhenEmpty, const char* errorText);
