// Commands of the diagnostic tool as child processes: pipes for the three standard streams, the
// child in a process group of its own (so that a cancel ends whatever it started), readers on
// named threads.
#include "Net/DiagLib/DiagExec.h"
#include "Net/DiagLib/DiagTests.h"

#include "Base/Os/ExeThread.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr u32 POLL_MS = 20;

struct Reader {
    int         fd;
    DiagReport* report;
};

// Copies what comes in whole lines; a full buffer without a newline goes as it is; the rest at the end.
u32 ReadLines(ExeThread* thread) {
    Reader* reader = (Reader*)thread->data;
    char    buffer[DIAG_READ_BYTES];
    size_t  held = 0;
    for (;;) {
        const ssize_t got = read(reader->fd, buffer + held, sizeof(buffer) - held);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        held += (size_t)got;
        size_t lineEnd = held;
        while (lineEnd && buffer[lineEnd - 1] != '\n')
            --lineEnd;
        if (!lineEnd && held == sizeof(buffer))
            lineEnd = held;
        if (lineEnd) {
            reader->report->AddBytes(buffer, lineEnd);
            std::memmove(buffer, buffer + lineEnd, held - lineEnd);
            held -= lineEnd;
        }
    }
    if (held)
        reader->report->AddBytes(buffer, held);
    close(reader->fd);
    return 0;
}

void Failed(DiagReport& report, const char* what, int error) {
    report.Add("%s() failed %u\n%s\n", what, (u32)error, std::strerror(error));
}

bool MakePipe(DiagReport& report, int fds[2]) {
    if (pipe2(fds, O_CLOEXEC) == 0)
        return true;
    Failed(report, "CreatePipe", errno);
    return false;
}

void ClosePipe(int fds[2]) {
    for (int i = 0; i < 2; ++i)
        if (fds[i] >= 0) {
            close(fds[i]);
            fds[i] = -1;
        }
}

}  // namespace

void DiagExec(DiagReport& report, const char* command, const DiagCancel* cancel, const char* outputFile) {
    report.Add("*--> %s <--*\n", command);

    std::vector<std::string> words;
    for (const char* at = command; *at;) {
        while (*at == ' ')
            ++at;
        const char* end = at;
        while (*end && *end != ' ')
            ++end;
        if (end > at)
            words.emplace_back(at, end);
        at = end;
    }
    if (words.empty())
        return;
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (!MakePipe(report, in) || !MakePipe(report, out) || !MakePipe(report, err)) {
        ClosePipe(in), ClosePipe(out), ClosePipe(err);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    if (outputFile)
        posix_spawn_file_actions_addopen(&actions, 1, outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The child holds its ends; ours go. Its standard input ends at once.
    close(in[0]), close(in[1]), close(out[1]), close(err[1]);
    if (rc) {
        close(out[0]), close(err[0]);
        Failed(report, "Exec", rc);
        return;
    }

    Reader readers[2] = {{out[0], &report}, {err[0], &report}};
    ExeThreadHandle threads[2];
    for (u32 i = 0; i < 2; ++i)
        threads[i] = ExeThreadCreate(ReadLines, &readers[i], u"Reader");

    bool cancelled = false;
    int  status    = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR) {
            report.Add("'%s' failed to end\n", command);
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            cancelled = true;  // no exit code of its own
            break;
        }
        if (cancel ? cancel->Wait(POLL_MS) : (usleep(POLL_MS * 1000), false)) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            cancelled = true;  // exit code 1
            break;
        }
    }
    // What the command started in the background may still hold the pipes: the group goes with it.
    kill(-pid, SIGKILL);
    for (ExeThreadHandle thread : threads)
        ExeThreadJoin(thread);
    if (cancelled)
        return;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 0;
    if (code)
        report.Add("'%s' exit code %d", command, code);
}
