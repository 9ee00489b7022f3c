// Termination signals become a quit request. The request takes locks and may allocate, which a
// signal handler must not do, so the handler only writes the signal's number into a pipe that a
// named thread reads.
#include "Main/Main.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr u8 MAIN_SIGNAL_STOP = 0;  // MainSignalStop's byte; signal numbers are never 0

int             s_pipe[2] = {-1, -1};
ExeThreadHandle s_thread;

void MainSignalHandler(int signalNumber) {
    const int savedErrno = errno;
    const u8 byte = (u8)signalNumber;
    // A full pipe already holds a pending request; nothing is lost by dropping this byte.
    (void)!write(s_pipe[1], &byte, 1);
    errno = savedErrno;
}

u32 MainSignalThread(ExeThread*) {
    bool quitRequested = false;
    for (;;) {
        u8 byte = 0;
        const ssize_t got = read(s_pipe[0], &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || byte == MAIN_SIGNAL_STOP)
            return 0;
        // A second signal while the quit runs changes nothing.
        if (quitRequested)
            continue;
        quitRequested = true;
        LogMsg(LOG_PERF, "Signal %u: quit requested", byte);
        EventPostQuit();
    }
}

}  // namespace

void MainSignalStart() {
    ASSERT(!s_thread);
    if (pipe2(s_pipe, O_CLOEXEC))
        ASSERT_MSG(false, "pipe2");
    // The handler must never block, whatever the reader does.
    fcntl(s_pipe[1], F_SETFL, fcntl(s_pipe[1], F_GETFL) | O_NONBLOCK);
    s_thread = ExeThreadCreate(MainSignalThread, nullptr, u"MainSignal");

    struct sigaction action = {};
    action.sa_handler = MainSignalHandler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

void MainSignalStop() {
    if (!s_thread)
        return;
    // Signals that still arrive go into the pipe, which stays open and is never read again.
    const u8 byte = MAIN_SIGNAL_STOP;
    while (write(s_pipe[1], &byte, 1) < 0 && errno == EINTR) {
    }
    ExeThreadJoin(s_thread);
    s_thread = nullptr;
}
