// A private X server for tests that need a real display: Xvfb on a free display number, with
// DISPLAY and SDL's video driver pointed at it while it runs; its end gives both back as they were.
// The server also ends when the process that started it dies (a crash ends a test with _exit).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

// A private X server for the test: Xvfb picks a free display and tells its number. It must not
// reset when its last client leaves, or a connection right after the readiness check can fail.
class XServer {
public:
    // screen: the size and depth of its one screen, as Xvfb's -screen option takes them; dpi
    // (optional) the resolution it reports. A server that fails to start or to take a connection
    // is ended and started again, up to three times (on a busy machine one may lose the race for
    // its display number, or be slow to answer).
    bool Start(const char* screen = "1024x768x24", const char* dpi = nullptr) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (StartOnce(screen, dpi))
                return true;
            Stop();
        }
        return false;
    }
    // Ends the server now, as a display server that goes away; DISPLAY and SDL's video driver
    // stay pointed at it until the end of this object. A server still going 10 s after it was
    // asked to end is killed: the test goes on rather than waiting for it without end.
    void Stop() {
        if (m_pid <= 0)
            return;
        kill(m_pid, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pid_t      ended = 0;
        while ((ended = waitpid(m_pid, nullptr, WNOHANG)) == 0 &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (ended == 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        m_pid = 0;
    }
    ~XServer() {
        Stop();
        if (m_pointed)
            for (const Saved& saved : m_saved) {
                if (saved.set)
                    setenv(saved.name, saved.value.c_str(), 1);
                else
                    unsetenv(saved.name);
            }
    }

private:
    bool StartOnce(const char* screen, const char* dpi) {
        int fds[2];
        if (pipe(fds))
            return false;
        const char* argv[] = {"Xvfb",  "-displayfd", "3",   "-screen",  "0",     screen,
                              "-nolisten", "tcp", "-noreset", dpi ? "-dpi" : nullptr, dpi, nullptr};
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            // The server ends with the test's process even when that dies without this object's
            // end (a crash ends it with _exit): no server is left behind.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent)
                _exit(127);
            if (fds[0] != 3)
                close(fds[0]);
            if (fds[1] != 3) {
                dup2(fds[1], 3);
                close(fds[1]);
            }
            // Nothing of the test's output goes to the server: a server left behind by a test
            // that ended early would keep a reader of that output waiting.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execvp("Xvfb", (char* const*)argv);
            _exit(127);
        }
        close(fds[1]);
        if (m_pid < 0) {
            m_pid = 0;
            close(fds[0]);
            return false;
        }
        // The number ends with a newline, which may come in a write of its own: the pipe stays
        // open until it is read, or the server fails on the closed pipe.
        // A server that tells nothing within the bound is ended and the start fails.
        char   number[32] = {};
        size_t have       = 0;
        while (have + 1 < sizeof(number) && !std::memchr(number, '\n', have)) {
            pollfd readable = {fds[0], POLLIN, 0};
            if (poll(&readable, 1, 30000) <= 0)
                break;
            ssize_t got = read(fds[0], number + have, sizeof(number) - 1 - have);
            if (got <= 0)
                break;
            have += (size_t)got;
        }
        close(fds[0]);
        if (!have || !std::memchr(number, '\n', have)) {
            Stop();
            return false;
        }
        m_display = ":" + std::to_string(std::atoi(number));
        if (!m_pointed)
            for (Saved& saved : m_saved) {
                const char* value = std::getenv(saved.name);
                saved.set         = value != nullptr;
                saved.value       = value ? value : "";
            }
        m_pointed = true;
        setenv("DISPLAY", m_display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        // Ready when the display's socket takes a connection. Only a connection is made: an X
        // client of a server that fails in the middle of a request would end the test's process
        // (Xlib exits on a broken connection, and its writes may raise SIGPIPE), where a start
        // that fails is tried again.
        for (int i = 0; i < 200; ++i) {
            if (Listens())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool Listens() const {
        sockaddr_un address = {};
        address.sun_family  = AF_UNIX;
        std::snprintf(address.sun_path, sizeof(address.sun_path), "/tmp/.X11-unix/X%s", m_display.c_str() + 1);
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        const bool listens = connect(fd, (const sockaddr*)&address, sizeof(address)) == 0;
        close(fd);
        return listens;
    }
    struct Saved {
        const char* name;
        bool        set = false;
        std::string value;
    };
    pid_t       m_pid = 0;
    std::string m_display;
    bool        m_pointed  = false;
    Saved       m_saved[2] = {{"DISPLAY", false, ""}, {"SDL_VIDEODRIVER", false, ""}};
};

