// CCritSect: the lock of every module; re-entrant for the thread that holds it.
#pragma once

#include <mutex>

class CCritSect {
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }

    // So that std::lock_guard and std::unique_lock can hold it.
    void lock() { Enter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};
