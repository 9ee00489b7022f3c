#include "Base/Os/OsFileWrite.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/PathSys.h"
#include "Base/Os/OsError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/random.h>
#include <unistd.h>

namespace {

int FileWriteAll(int fd, const u8* data, u32 bytes) {
    while (bytes) {
        const ssize_t done = write(fd, data, bytes);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        data += done;
        bytes -= (u32)done;
    }
    return 0;
}

constexpr u32 TEMP_NAME_ATTEMPTS = 16;

// Makes a new temporary file beside target under a name no one can know beforehand; a name
// that exists already (a link put there among them) is never opened, only passed over. -1 with
// errno on failure.
int MakeTempBeside(const std::string& target, mode_t mode, std::string* temp) {
    for (u32 attempt = 0; attempt < TEMP_NAME_ATTEMPTS; ++attempt) {
        // A short suffix: a long name keeps within the system's limit for one name beside it.
        u32 random = 0;
        if (getrandom(&random, sizeof(random), 0) != (ssize_t)sizeof(random))
            return -1;
        char suffix[16];
        snprintf(suffix, sizeof(suffix), ".%08x.tmp", random);
        *temp = target + suffix;
        const int fd = open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Syncs the directory holding path, so that the rename itself is on the disk.
void SyncDirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

}  // namespace

bool OsFileWriteReplace(const char16_t* path, const void* data, u32 bytes, u32 flags) {
    ASSERT(path);
    ASSERT(data || !bytes);
    ASSERT(!(flags & ~OS_FILE_WRITE_PRIVATE));
    std::string target;
    {
        CPathSys sys(path);
        if (!sys.Valid()) {
            OsSetLastError(ENAMETOOLONG);
            return false;
        }
        target = sys.Get();
    }
    // The folder may be one others can write to: the temporary file is always a new one.
    std::string temp;
    const int fd = MakeTempBeside(target, (flags & OS_FILE_WRITE_PRIVATE) ? 0600 : 0644, &temp);
    if (fd < 0) {
        OsSetLastError((u32)errno);
        return false;
    }
    int error = FileWriteAll(fd, (const u8*)data, bytes);
    if (!error && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && !error)
        error = errno;
    if (!error && rename(temp.c_str(), target.c_str()) != 0)
        error = errno;
    if (error) {
        unlink(temp.c_str());
        OsSetLastError((u32)error);
        return false;
    }
    SyncDirectoryOf(target);
    return true;
}
