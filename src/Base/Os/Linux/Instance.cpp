// The single-instance lock and the raise request between two starts of the program.
#include "Base/Os/Instance.h"

#include "Base/Os/Linux/RuntimeDir.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/Io.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr char MUTEX_PREFIX[]      = "QF-Mutex-Window-";
constexpr u32  MUTEX_NAME_CHARS    = 256;  // at most 255 characters, as the system's object names
constexpr u32  FILE_STEM_CHARS     = 250;  // leaves room for ".lock" within a file name's 255 bytes
constexpr u32  SOCKET_STEM_CHARS   = 64;   // longer stems take a hashed socket name (sun_path is short)
constexpr int  REPLY_TIMEOUT_MS    = 1000;
constexpr int  REQUEST_TIMEOUT_MS  = 1000;
constexpr u32  LOCK_POLL_MS        = 10;
constexpr char REPLY_ACTIVATED     = 1;

// The process's only instance: the lock stays open (and held) until the process ends.
CCritSect                           s_instanceLock;
int                                 s_lockFd = -1;
int                                 s_listenFd = -1;
int                                 s_instanceWakeFd = -1;
ExeThreadHandle                     s_listenThread;
char                                s_mutexName[MUTEX_NAME_CHARS];
char                                s_socketPath[PATH_MAX];
std::atomic<OsInstanceActivateProc> s_activateProc;

void BuildName(char* name, const char* title) {
    StrCopy(name, MUTEX_PREFIX, MUTEX_NAME_CHARS);
    StrCat(name, title, MUTEX_NAME_CHARS);
}

// The name as one component of a file name: no separators, within the stem's length.
void BuildStem(char* stem, const char* name, u32 stemChars) {
    StrCopy(stem, name, stemChars);
    for (char* at = stem; *at; ++at) {
        if (*at == '/')
            *at = '_';
    }
}

bool IsPrivateDir(const char* path) {
    struct stat info;
    return !lstat(path, &info) && S_ISDIR(info.st_mode) && info.st_uid == geteuid() &&
           !(info.st_mode & (S_IRWXG | S_IRWXO));
}

bool BuildFilePath(char* out, u32 outBytes, const char* dir, const char* stem, const char* ext) {
    int written = snprintf(out, outBytes, "%s/%s%s", dir, stem, ext);
    if (written < 0 || (u32)written >= outBytes) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

// The socket's path: beside the lock. sun_path holds only 108 bytes, so a long folder is
// reached through this process's descriptor of it (the caller keeps *dirFd open while it
// binds or connects), and a long title through a hash of the name.
bool BuildSocketAddress(sockaddr_un* addr, const char* dir, const char* name, int* dirFd, char* filePath,
                        u32 filePathBytes) {
    char stem[FILE_STEM_CHARS + 1];
    if (StrLen(name) < SOCKET_STEM_CHARS)
        BuildStem(stem, name, sizeof(stem));
    else
        snprintf(stem, sizeof(stem), "QF-Window-%08x", CrcCompute(0, name, StrLen(name)));
    if (!BuildFilePath(filePath, filePathBytes, dir, stem, ".sock"))
        return false;
    addr->sun_family = AF_UNIX;
    if (StrLen(filePath) < sizeof(addr->sun_path)) {
        StrCopy(addr->sun_path, filePath, sizeof(addr->sun_path));
        return true;
    }
    *dirFd = open(dir, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (*dirFd < 0)
        return false;
    int written = snprintf(addr->sun_path, sizeof(addr->sun_path), "/proc/self/fd/%d/%s.sock", *dirFd, stem);
    if (written < 0 || (u32)written >= sizeof(addr->sun_path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    return true;
}

void CloseFd(int* fd) {
    if (*fd >= 0)
        close(*fd);
    *fd = -1;
}

bool WaitReadable(int fd, int timeoutMs) {
    pollfd entry = {fd, POLLIN, 0};
    int result;
    while ((result = poll(&entry, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    return result > 0;
}

// Reads one request line "<mutex name>\n" within REQUEST_TIMEOUT_MS; the peer is another start
// of the program, but a stuck or odd peer must not hold the listener.
bool ReadRequest(int client, char* line, u32 lineBytes) {
    u32 used = 0;
    while (used + 1 < lineBytes) {
        if (!WaitReadable(client, REQUEST_TIMEOUT_MS))
            return false;
        ssize_t got = recv(client, line + used, lineBytes - 1 - used, 0);
        if (got <= 0)
            return false;
        used += (u32)got;
        line[used] = 0;
        if (char* end = StrChr(line, '\n', used)) {
            *end = 0;
            return true;
        }
    }
    return false;
}

void AnswerRequest(int client) {
    char line[MUTEX_NAME_CHARS + 1];
    if (!ReadRequest(client, line, sizeof(line)) || StrCmp(line, s_mutexName))
        return;
    char reply = REPLY_ACTIVATED;
    if (send(client, &reply, 1, MSG_NOSIGNAL) != 1)
        return;
    LogMsg(LOG_PERF, "Another start of the program asked this instance to raise its window");
    if (OsInstanceActivateProc proc = s_activateProc.load())
        proc();
}

u32 ListenThreadProc(ExeThread* thread) {
    pollfd entries[2] = {{s_listenFd, POLLIN, 0}, {s_instanceWakeFd, POLLIN, 0}};
    for (;;) {
        if (poll(entries, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            LogMsg(LOG_ERROR, "Instance listener poll() failed with errno %x", errno);
            break;
        }
        if (entries[1].revents)
            break;
        if (!entries[0].revents)
            continue;
        int client = accept4(s_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        AnswerRequest(client);
        close(client);
    }
    return 0;
}

// Runs while the lock is held: any socket file left by an instance that died is stale.
void StartListener(const char* dir) {
    sockaddr_un addr = {};
    int dirFd = -1;
    bool ok = BuildSocketAddress(&addr, dir, s_mutexName, &dirFd, s_socketPath, sizeof(s_socketPath));
    if (ok) {
        unlink(s_socketPath);
        s_listenFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok = s_listenFd >= 0 && !bind(s_listenFd, (const sockaddr*)&addr, sizeof(addr)) && !listen(s_listenFd, 8);
    }
    if (ok) {
        s_instanceWakeFd = eventfd(0, EFD_CLOEXEC);
        ok = s_instanceWakeFd >= 0;
    }
    int error = errno;
    CloseFd(&dirFd);
    if (!ok) {
        LogMsg(LOG_ERROR, "Instance listener failed with errno %x", error);
        CloseFd(&s_listenFd);
        CloseFd(&s_instanceWakeFd);
        s_socketPath[0] = 0;
        return;
    }
    s_listenThread = ExeThreadCreate(ListenThreadProc, nullptr, u"OsInstance");
}

bool TryLock(int fd) {
    return !flock(fd, LOCK_EX | LOCK_NB);
}

void InstanceSleepMs(u32 ms) {
    timespec delay = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &delay, &delay) == EINTR) {
    }
}

// Waits up to OS_INSTANCE_STEP_MS for the lock: it comes free when the running instance ends.
// A quit request ends the wait at once.
bool WaitForLock(int fd) {
    AssertCanWait();
    for (u32 waited = 0; waited < OS_INSTANCE_STEP_MS && !IoQuitRequested(); waited += LOCK_POLL_MS) {
        InstanceSleepMs(LOCK_POLL_MS);
        if (TryLock(fd))
            return true;
    }
    return false;
}

u32 MonotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (u32)now.tv_sec * 1000u + (u32)(now.tv_nsec / 1000000);
}

}  // namespace

int OsCheckSingleInstance(const char* title, int* failed) {
    ASSERT(title);
    ASSERT(failed);
    *failed = 0;
    std::lock_guard<CCritSect> guard(s_instanceLock);
    if (s_lockFd >= 0)
        return 0;

    char name[MUTEX_NAME_CHARS];
    BuildName(name, title);
    char stem[FILE_STEM_CHARS + 1];
    BuildStem(stem, name, sizeof(stem));
    char dir[PATH_MAX] = "";
    char lockPath[PATH_MAX] = "";
    int fd = -1;
    if (OsGetRuntimeDir(dir, sizeof(dir)) && BuildFilePath(lockPath, sizeof(lockPath), dir, stem, ".lock"))
        fd = open(lockPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        LogMsg(LOG_ERROR, "CreateMutexA() failed with GetLastError() %x", errno);
        // A lock file made by this user but not writable still serves: flock needs no write access.
        if (dir[0] && lockPath[0])
            fd = open(lockPath, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            LogMsg(LOG_ERROR, "OpenMutexA() failed with GetLastError() %x", errno);
            *failed = 1;
            return 1;
        }
    }

    bool owned = TryLock(fd);
    if (!owned && errno != EWOULDBLOCK) {
        LogMsg(LOG_ERROR, "CreateMutexA() failed with GetLastError() %x", errno);
        close(fd);
        *failed = 1;
        return 1;
    }
    for (u32 start = MonotonicMs(); !owned;) {
        // A quit request (a termination signal) ends the start without an error.
        if (IoQuitRequested()) {
            close(fd);
            return 1;
        }
        if (OsActivateInstanceWindow(title)) {
            close(fd);
            return 1;
        }
        owned = WaitForLock(fd);
        if (!owned && MonotonicMs() - start >= OS_INSTANCE_WAIT_MS) {
            close(fd);
            *failed = 1;
            return 1;
        }
    }
    s_lockFd = fd;
    StrCopy(s_mutexName, name, sizeof(s_mutexName));
    StartListener(dir);
    return 0;
}

bool OsActivateInstanceWindow(const char* title) {
    ASSERT(title);
    AssertCanWait();
    char name[MUTEX_NAME_CHARS];
    BuildName(name, title);
    char dir[PATH_MAX];
    if (!OsGetRuntimeDir(dir, sizeof(dir)))
        return false;
    sockaddr_un addr = {};
    int dirFd = -1;
    char socketPath[PATH_MAX];
    bool activated = false;
    if (BuildSocketAddress(&addr, dir, name, &dirFd, socketPath, sizeof(socketPath))) {
        // Non-blocking connect: a full backlog fails at once instead of stalling the wait loop.
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && !connect(fd, (const sockaddr*)&addr, sizeof(addr))) {
            char request[MUTEX_NAME_CHARS + 1];
            u32 bytes = StrPrintf(request, sizeof(request), "%s\n", name);
            char reply = 0;
            activated = send(fd, request, bytes, MSG_NOSIGNAL) == (ssize_t)bytes &&
                        WaitReadable(fd, REPLY_TIMEOUT_MS) && recv(fd, &reply, 1, 0) == 1 &&
                        reply == REPLY_ACTIVATED;
        }
        if (fd >= 0)
            close(fd);
    }
    CloseFd(&dirFd);
    return activated;
}

void OsSetInstanceActivateProc(OsInstanceActivateProc proc) {
    s_activateProc.store(proc);
}

void OsCloseInstanceListener() {
    std::lock_guard<CCritSect> guard(s_instanceLock);
    if (s_listenFd < 0)
        return;
    if (s_listenThread) {
        u64 one = 1;
        if (write(s_instanceWakeFd, &one, sizeof(one)) != (ssize_t)sizeof(one))
            LogMsg(LOG_ERROR, "Instance listener wake failed with errno %x", errno);
        ExeThreadJoin(s_listenThread);
        s_listenThread = nullptr;
    }
    CloseFd(&s_listenFd);
    CloseFd(&s_instanceWakeFd);
    unlink(s_socketPath);
    s_socketPath[0] = 0;
}

bool OsGetRuntimeDir(char* out, u32 outBytes) {
    const char* env = getenv("XDG_RUNTIME_DIR");
    if (env && env[0] == '/' && StrLen(env) < outBytes && IsPrivateDir(env)) {
        StrCopy(out, env, outBytes);
        return true;
    }
    const char* tmp = getenv("TMPDIR");
    if (!tmp || tmp[0] != '/')
        tmp = "/tmp";
    int written = snprintf(out, outBytes, "%s/vyrelm-runtime-%u", tmp, (unsigned)geteuid());
    if (written < 0 || (u32)written >= outBytes) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (mkdir(out, 0700) && errno != EEXIST)
        return false;
    if (!IsPrivateDir(out)) {
        errno = EACCES;
        return false;
    }
    return true;
}
