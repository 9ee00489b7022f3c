// Self-patching on Linux: replacement by temporary file and rename, starts through posix_spawn,
// the patch lock as an flock in the runtime folder.
#include "Base/Os/OsPatch.h"

#include "Base/Os/Err.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/RuntimeDir.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsStr.h"
#include "Base/Os/OsTest.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

// Installs a new program image and passes control from one process to the next. OsPatchInstall
// checks the image, writes it beside the program under a staging name and starts it; that copy's
// OsPatchStartup sees its own extension, writes itself over the program and starts the result,
// whose own startup clears the leftovers. The patch lock in s_mutex orders these steps: a process
// that has started its successor keeps the lock until it ends, and the successor waits for it
// first. OsPatchSetArgFilter must have been called before a start if arguments are to be passed
// on.
extern char** environ;

namespace {

// All copies must use the same name, since only processes that lock the same file wait for each
// other.
constexpr char MUTEX_NAME[]       = "QF-Mutex-OsPatch";
constexpr u32  PIECE_BYTES        = 65536;
constexpr u32  RETRY_STEP_MS      = 50;
constexpr u32  STAGE_NAMES        = 1000;  // ".000" .. ".999" after ".tmp"
constexpr u32  LEFTOVER_NAMES     = 100;   // ".000" .. ".099" cleared at a normal start
// How long a staged copy retries a busy rename over the program: at 50 ms a step, at most 40
// waits.
constexpr u32  STARTUP_WAIT_MS    = 2000;

int            s_mutex = -1;  // the lock file while the lock is held
// Points at the caller's table without copying it, so the table must live as long as programs may
// be started.
const CmdDef*  s_argDefs;
u32            s_argDefCount;
u32            s_argSecretId;
// Also borrowed: the key bytes must stay valid until another key, or null, is set.
const u8*      s_testKey;
bool           s_testKeySet;

// An empty result counts as failure too. dst must hold PATH_SYS_BYTES.
bool ToSys(char* dst, const char16_t* path) {
    return PathToSys(dst, path, PATH_SYS_BYTES) && dst[0];
}

// The errors that can pass with time, such as a program file still being executed; others end the
// attempt at once.
bool IsBusy(int error) {
    return error == ETXTBSY || error == EBUSY;
}

// Sleeps one retry step while waitMs lasts; false when it is used up.
bool WaitStep(u32* waitMs) {
    if (!*waitMs)
        return false;
    // The last step is cut to what remains: 120 ms is slept as 50, 50 and 20.
    u32 step = *waitMs < RETRY_STEP_MS ? *waitMs : RETRY_STEP_MS;
    usleep(step * 1000);
    *waitMs -= step;
    return true;
}

// A staged copy's extension: ".tmp" or a dot and three digits.
bool IsStagingExtension(const char16_t* ext) {
    if (!StrCmpI(ext, u".tmp"))
        return true;
    // Exactly three digits: ".007" passes, ".07" and ".0007" do not.
    if (ext[0] != u'.' || StrLen(ext) != 4)
        return false;
    for (u32 i = 1; i < 4; ++i) {
        if (ext[i] < u'0' || ext[i] > u'9')
            return false;
    }
    return true;
}

// False when the name had to be cut to fit: it would be another file's.
bool NumberedName(char16_t* dst, const char16_t* path, u32 n) {
    // Room for a dot, the digits and the terminator: 7 becomes ".007".
    char16_t ext[8];
    StrPrintf(ext, ARRAY_COUNT(ext), u".%03u", n);
    return PathSetExt(dst, path, ext, MAX_PATH);
}

// Writes in pieces of at most 64 KiB: 150000 bytes go out as 65536, 65536 and 18928. Zero bytes
// succeed without a write, which the clearing of a staged image relies on.
bool PatchWriteAll(int fd, const u8* data, u32 bytes) {
    while (bytes) {
        u32 piece = bytes < PIECE_BYTES ? bytes : PIECE_BYTES;
        ssize_t put = write(fd, data, piece);
        if (put < 0 && errno == EINTR)
            continue;
        // A short write sets no errno, so it is reported as a full disk.
        if (put != (ssize_t)piece) {
            LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", put < 0 ? (u32)errno : (u32)ENOSPC);
            return false;
        }
        data += piece;
        bytes -= piece;
    }
    return true;
}

// A rename changes the folder, so the folder needs its own fsync for the new name to survive a
// power loss. Failure is ignored, as the replacement has already happened.
void SyncFolderOf(const char* sysPath) {
    std::string dir(sysPath);
    size_t slash = dir.rfind('/');
    // "/opt/a" gives "/opt", "/a" gives "/", and a bare "a" gives ".".
    dir = slash == std::string::npos ? "." : slash ? dir.substr(0, slash) : "/";
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

const u8* PatchKey() {
    return s_testKeySet ? s_testKey : OsPatchGetReleaseKey();
}

struct ArgCollector {
    std::vector<std::string> args;
};

void KeepArg(const char16_t* token, void* param) {
    // Three bytes per UTF-16 unit are enough, as a surrogate pair needs four for its two units;
    // the extra one is for the terminator. The string is then cut to the encoded length.
    std::string utf8(StrLen(token) * 3 + 1, '\0');
    utf8.resize(StrUtf8EncodeWhole(utf8.data(), token, (u32)utf8.size()));
    ((ArgCollector*)param)->args.push_back(std::move(utf8));
}

// Overwrites the argument copies, so argv must not be used after this.
void WipeArgs(ArgCollector* collector) {
    for (std::string& arg : collector->args)
        OsSecureZero(arg.data(), arg.size());
}

// Closing the descriptor drops the flock. Does nothing when no lock is held.
void PatchUnlock() {
    if (s_mutex >= 0)
        close(s_mutex);
    s_mutex = -1;
}

}  // namespace

u32 OsPatchCheckReleaseImage(const void* image, u32 imageBytes) {
    return OsPatchCheckImage(image, imageBytes, PatchKey());
}

void OsPatchSetArgFilter(const CmdDef* def, u32 count, u32 secretId) {
    s_argDefs = def;
    s_argDefCount = count;
    s_argSecretId = secretId;
}

// Null brings the release key back into use.
void OsPatchSetKeyForTest(const u8* publicKey) {
    s_testKey = publicKey;
    s_testKeySet = publicKey != nullptr;
}

void OsPatchUnlockForTest() {
    PatchUnlock();
}

void OsPatchLock() {
    // A second flock through a new descriptor would wait for this process's own lock, so a lock
    // already held is kept.
    if (s_mutex >= 0)
        return;
    char dir[PATH_SYS_BYTES];
    char path[PATH_SYS_BYTES];
    int fd = -1;
    // O_CLOEXEC matters here: a flock belongs to the open file, so a child that inherited the
    // descriptor would keep the lock alive after this process ended.
    if (OsGetRuntimeDir(dir, sizeof(dir)) && snprintf(path, sizeof(path), "%s/%s", dir, MUTEX_NAME) < (int)sizeof(path))
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // The folder comes from the environment (or is a name in the shared temporary folder that
    // another user may have taken): without a lock the exchange goes on unordered, which a
    // replacement by rename survives.
    int error = fd < 0 ? errno : 0;
    // Waits without a time limit until the holder closes the file or ends.
    while (fd >= 0 && flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR)
            continue;
        error = errno;
        close(fd);
        fd = -1;
    }
    if (fd < 0) {
        LogMsg(LOG_ERROR, "OsPatch: the patch lock cannot be taken (errno %d); going on without it", error);
        return;
    }
    s_mutex = fd;
}

// Returns a descriptor that the caller must close, or -1. waitMs is spent only on busy errors; an
// interrupted open is repeated without using it up.
int OsPatchOpen(const char16_t* path, int forWrite, u32 waitMs) {
    char sys[PATH_SYS_BYTES];
    if (!ToSys(sys, path))
        return -1;
    for (;;) {
        int fd = forWrite ? open(sys, O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : open(sys, O_RDONLY | O_CLOEXEC);
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (!IsBusy(errno) || !WaitStep(&waitMs))
            return -1;
    }
}

// Replaces the file in one step: whoever opens the path finds the whole old content or the whole
// new one. A program that is running from the old file keeps it. Returns 1 once the rename is
// done, and 0 with the temporary file removed.
int OsPatch(const char16_t* path, const void* data, u32 bytes, u32 waitMs) {
    char sys[PATH_SYS_BYTES];
    if (!ToSys(sys, path))
        return 0;
    // Made in the target's own folder because rename does not work across file systems.
    std::string temp = std::string(sys) + ".part-XXXXXX";
    int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", (u32)errno);
        return 0;
    }
    const u8* bytesIn = (const u8*)data;
    static const u8 elf[] = {0x7F, 'E', 'L', 'F'};
    // An ELF header makes the file executable; other data, and an empty file, get 0644. The mode
    // must be set because mkostemp creates the file for its owner alone.
    bool program = bytes >= sizeof(elf) && !std::memcmp(bytesIn, elf, sizeof(elf));
    bool ok = PatchWriteAll(fd, bytesIn, bytes);
    if (ok && fchmod(fd, program ? 0755 : 0644) != 0) {
        LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", (u32)errno);
        ok = false;
    }
    // Has to come before the rename, or a crash could leave the new name on content that never
    // reached the disk.
    if (ok && fsync(fd) != 0) {
        LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", (u32)errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        LogMsg(LOG_ERROR, "OsPatch: close failed [%u]", (u32)errno);
        ok = false;
    }
    while (ok && rename(temp.c_str(), sys) != 0) {
        int error = errno;
        if (error == EINTR || (IsBusy(error) && WaitStep(&waitMs)))
            continue;
        LogMsg(LOG_ERROR, "OsPatch: replacing %s failed [%u]", sys, (u32)error);
        ok = false;
    }
    if (!ok) {
        unlink(temp.c_str());
        return 0;
    }
    SyncFolderOf(sys);
    return 1;
}

// Returns 1 once the new process has started and does not wait for it to end. imageFlag adds
// "-image" as the last argument.
int OsPatchRun(const char16_t* path, int imageFlag) {
    char sys[PATH_SYS_BYTES];
    if (!ToSys(sys, path)) {
        LogMsg(LOG_ERROR, "CreateProcess(%S) failed [%u]", path, (u32)ENAMETOOLONG);
        return 0;
    }
    ArgCollector collector;
    collector.args.emplace_back(sys);
    if (s_argDefs)
        CmdRemoveOption(s_argDefs, s_argDefCount, s_argSecretId, nullptr, KeepArg, &collector);
    else
        LogMsg(LOG_DEBUG, "OsPatch: no argument filter, %s starts without this process's arguments", sys);
    if (imageFlag)
        collector.args.emplace_back("-image");

    std::vector<char*> argv;
    // These pointers lead into the collector's strings, so no argument may be added or changed
    // between here and the start.
    for (std::string& arg : collector.args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    // The new program keeps only standard input, output and error.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals would carry over into the new program, so it starts with none
    // blocked and all at their defaults.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid;
    int error = posix_spawn(&pid, sys, &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (error) {
        std::string line;
        for (size_t i = 0; i < collector.args.size(); ++i)
            line += (i ? " \"" : "\"") + collector.args[i] + "\"";
        LogMsg(LOG_ERROR, "CreateProcess(%s) failed [%u]", line.c_str(), (u32)error);
        OsSecureZero(line.data(), line.size());
    }
    WipeArgs(&collector);
    return error ? 0 : 1;
}

int OsPatchInstall(const void* image, u32 imageBytes, const char16_t* path, int imageFlag) {
    u32 programBytes = 0;
    if (imageBytes) {
        // The check gives the number of bytes to write, 0 for a refused image. It runs before the
        // lock is taken, so a refusal leaves nothing to undo.
        programBytes = OsPatchCheckReleaseImage(image, imageBytes);
        if (!programBytes) {
            LogMsg(LOG_ERROR, "OsPatch: image refused");
            return 0;
        }
    }
    OsPatchLock();

    char16_t stage[MAX_PATH];
    // Uses path only if it names an existing file; otherwise this program's own path. With
    // imageBytes 0, that file is simply started as it is.
    if (path && path[0] && PathIsFile(path))
        StrCopy(stage, path, ARRAY_COUNT(stage));
    else
        PathGetProgramPath(stage, ARRAY_COUNT(stage));

    if (imageBytes) {
        char16_t base[MAX_PATH];
        StrCopy(base, stage, ARRAY_COUNT(base));
        // A program whose path leaves no room for the staging extension (or cannot be read)
        // stages nothing: a cut name would be another file's.
        if (!base[0] || !PathSetExt(stage, base, u".tmp", ARRAY_COUNT(stage))) {
            LogMsg(LOG_ERROR, "OsPatch: no staging name fits beside '%S'", base);
            PatchUnlock();
            return 0;
        }
        // Tries ".tmp", then ".000", ".001" and so on up to ".999", without waiting for a busy
        // name. Going on makes sense only if the failed name exists; if it does not, the folder
        // itself refuses the write and other numbers would fail too.
        for (u32 n = 0; !OsPatch(stage, image, programBytes, 0); ++n) {
            char sys[PATH_SYS_BYTES];
            struct stat info;
            if (n >= STAGE_NAMES || !ToSys(sys, stage) || lstat(sys, &info) != 0) {
                char text[MAX_PATH * 3 + 64];
                StrPrintf(text, sizeof(text), "Unable to write patch file '%S'", stage);
                ErrAssert(text, __FILE__, __LINE__);
            }
            NumberedName(stage, base, n);
        }
    }

    if (!OsPatchRun(stage, imageFlag)) {
        char text[MAX_PATH * 3 + 64];
        StrPrintf(text, sizeof(text), "Unable to execute patch file '%S'", stage);
        ErrAssert(text, __FILE__, __LINE__);
    }
    // The lock stays held on purpose: the started copy waits in OsPatchStartup until this process
    // ends.
    return 1;
}

int OsPatchRestart() {
    // The new copy's start waits for the patch lock, which this process holds until its end, as
    // for a patch: so the copy finds the instance free, instead of asking this quitting instance
    // to show itself and stopping on its answer.
    OsPatchLock();
    char16_t self[MAX_PATH];
    PathGetProgramPath(self, ARRAY_COUNT(self));
    if (OsPatchRun(self, 0))
        return 1;
    // No copy is coming and this process lives on, so others must not be kept waiting.
    PatchUnlock();
    return 0;
}

// Returns 0 when the replaced program has been started and this process should end, 1 when it
// should run on as the program.
int OsPatchStartup() {
    OsPatchLock();
    char16_t self[MAX_PATH];
    PathGetProgramPath(self, ARRAY_COUNT(self));

    if (IsStagingExtension(PathGetExtension(self))) {
        // A staged copy: write this file over the program and start that.
        char16_t target[MAX_PATH];
        // Both "game.tmp" and "game.003" lead back to "game".
        PathStripExt(target, self, ARRAY_COUNT(target));
        TArray<u8> data;
        bool done = false;
        int fd = OsPatchOpen(self, 0, 0);
        if (fd >= 0) {
            struct stat info;
            bool read = fstat(fd, &info) == 0;
            if (read) {
                data.SetCount((u32)info.st_size, __FILE__, __LINE__);
                u32 at = 0;
                while (read && at < data.Count()) {
                    ssize_t got = ::read(fd, data.Ptr() + at, data.Count() - at);
                    if (got < 0 && errno == EINTR)
                        continue;
                    // An end of file before the size from fstat counts as failure, so a file that
                    // shrank meanwhile is not installed.
                    read = got > 0;
                    at += read ? (u32)got : 0;
                }
            }
            close(fd);
            // The order matters: the program is started only after it has been replaced
            // completely.
            done = read && OsPatch(target, data.Ptr(), data.Count(), STARTUP_WAIT_MS) && OsPatchRun(target, 0);
        }
        // Returns without unlocking, so the new program waits until this staged copy has ended.
        if (done)
            return 0;
        LogMsg(LOG_ERROR, "OsPatch: the staged copy %S could not replace %S", self, target);
    } else {
        // A normal start: the staged image of an earlier patch is cut to nothing, the leftovers go.
        // Names cut to fit would be other files': with no room for them nothing was staged.
        char16_t leftover[MAX_PATH];
        if (self[0] && PathSetExt(leftover, self, u".tmp", ARRAY_COUNT(leftover))) {
            OsPatch(leftover, nullptr, 0, 0);
            for (u32 n = 0; n < LEFTOVER_NAMES; ++n) {
                // Staging hands out numbers upwards from ".000", so the first name that cannot be
                // deleted ends the clearing.
                if (!NumberedName(leftover, self, n) || !PathDeleteFile(leftover))
                    break;
            }
        }
    }

    PatchUnlock();
    return 1;
}
