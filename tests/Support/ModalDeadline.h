// A deadline for tests that drive a modal window of the platform layer from outside (xdotool):
// when the input never arrives, every window gets the close request at the deadline, so the
// modal loop ends (as cancelled) and the test fails instead of hanging with its X server.
#pragma once

#include <SDL2/SDL.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class ModalDeadline {
public:
    explicit ModalDeadline(int seconds)
        : m_thread([this, seconds] {
              std::unique_lock<std::mutex> hold(m_lock);
              if (m_wake.wait_for(hold, std::chrono::seconds(seconds), [this] { return m_done; }))
                  return;
              m_fired = true;
              // SDL_PushEvent may be called from any thread; window ids are small numbers.
              for (unsigned id = 1; id < 256; ++id) {
                  SDL_Event close;
                  SDL_zero(close);
                  close.type            = SDL_WINDOWEVENT;
                  close.window.event    = SDL_WINDOWEVENT_CLOSE;
                  close.window.windowID = id;
                  SDL_PushEvent(&close);
              }
          }) {}
    ~ModalDeadline() {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_done = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    bool Fired() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_fired;
    }

private:
    std::mutex              m_lock;
    std::condition_variable m_wake;
    bool                    m_done  = false;
    bool                    m_fired = false;
    std::thread             m_thread;
};
