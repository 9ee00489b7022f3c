// Writes whose reader has gone: the process goes on with EPIPE, as the connection to a display
// server that ended (Xlib writes its requests with writev, which cannot ask for MSG_NOSIGNAL) and
// the standard input of a helper program that ended need; the programs it starts keep the default
// action.
#include "Support/RunCommand.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* BrokenPipeErrorName(ssize_t result, int error) {
    return result >= 0 ? "sent" : error == EPIPE ? "EPIPE" : "other";
}

// In the death test's child: one write to a pipe and one to a socket, each without its reader.
[[noreturn]] void WriteWithoutReaders() {
    int pipeFds[2];
    int socketFds[2];
    if (pipe(pipeFds) || socketpair(AF_UNIX, SOCK_STREAM, 0, socketFds))
        std::_Exit(2);
    close(pipeFds[0]);
    close(socketFds[0]);
    const ssize_t written     = write(pipeFds[1], "x", 1);
    const int     pipeError   = errno;
    char          byte        = 'x';
    iovec         piece       = {&byte, 1};
    const ssize_t sent        = writev(socketFds[1], &piece, 1);
    const int     socketError = errno;
    std::fprintf(stderr, "pipe %s, socket %s\n", BrokenPipeErrorName(written, pipeError),
                 BrokenPipeErrorName(sent, socketError));
    std::_Exit(0);
}

TEST(ErrBrokenPipeDeathTest, AWriteWhoseReaderWentFailsWithEpipeAndTheProcessGoesOn) {
    EXPECT_EXIT(WriteWithoutReaders(), testing::ExitedWithCode(0), "pipe EPIPE, socket EPIPE");

    // A shell started from here does not ignore SIGPIPE (bit 12 of its ignored set).
    const std::string status = vytest::RunCommand("grep '^SigIgn:' /proc/self/status");
    ASSERT_EQ(status.rfind("SigIgn:", 0), 0u) << status;
    const unsigned long long ignored = std::strtoull(status.c_str() + 7, nullptr, 16);
    EXPECT_EQ(ignored & (1ull << (SIGPIPE - 1)), 0u) << status;
}

}  // namespace
