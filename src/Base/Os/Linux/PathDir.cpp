// Creating and removing directories, single files and the free space of a volume.
#include "Base/Os/Linux/PathSys.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsError.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Str.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The full path of path in the system's form, or of its directory part with dirOfPath (an
// empty directory part is the current directory). False with the system error.
bool FullSysPath(const char16_t* path, bool dirOfPath, char* out, u32 outBytes) {
    char16_t dir[PATH_SYS_BYTES];
    if (dirOfPath) {
        u32 chars = (u32)(PathGetFileName(path) - path);
        if (chars >= ARRAY_COUNT(dir)) {
            errno = ENAMETOOLONG;
            return false;
        }
        StrCopy(dir, chars ? path : u".", chars ? chars + 1 : 2);
        path = dir;
    }
    char16_t full[PATH_SYS_BYTES];
    return PathFromString(full, path, ARRAY_COUNT(full)) && PathToSys(out, full, outBytes);
}

bool SysPathIsDirectory(const char* sysPath, bool* isDir) {
    struct stat info;
    if (stat(sysPath, &info) != 0)
        return false;
    *isDir = S_ISDIR(info.st_mode);
    return true;
}

}  // namespace

u32 PathCreateDirectory(const char16_t* path, u32 flags) {
    ASSERT(path);
    char sys[PATH_SYS_BYTES];
    if (!FullSysPath(path, (flags & PATH_CREATE_DIR_OF_PATH) != 0, sys, sizeof(sys))) {
        u32 error = OsGetLastError();
        return (flags & PATH_CREATE_SYSTEM_ERRORS) ? (error ? error : (u32)ENOENT) : PATH_CREATE_ERROR;
    }

    // Only the result of the last creation counts: the components before it usually exist.
    u32 error = EEXIST;  // the root alone exists
    u32 len = StrLen(sys);
    u32 lastEnd = len;
    while (lastEnd > 1 && sys[lastEnd - 1] == '/')
        --lastEnd;
    bool parents = (flags & PATH_CREATE_PARENTS) != 0;
    const mode_t mode = (flags & PATH_CREATE_PRIVATE) ? 0700 : 0777;
    for (u32 end = parents ? 1 : lastEnd; end <= lastEnd; ++end) {
        if ((end < len && sys[end] != '/') || sys[end - 1] == '/')
            continue;
        char saved = sys[end];
        sys[end] = 0;
        error = mkdir(sys, mode) == 0 ? 0 : OsGetLastError();
        sys[end] = saved;
    }
    if (!error)
        return 0;

    bool isDir = false;
    if (flags & PATH_CREATE_SYSTEM_ERRORS) {
        if (error == ERROR_ALREADY_EXISTS && SysPathIsDirectory(sys, &isDir) && isDir && !(flags & PATH_CREATE_FAIL_EXISTING))
            return 0;
        OsSetLastError(error);
        return error;
    }
    if (OsErrorIsAccessDenied(error))
        return PATH_CREATE_DENIED;
    if (error != ERROR_ALREADY_EXISTS)
        return PATH_CREATE_ERROR;
    if (!SysPathIsDirectory(sys, &isDir))
        return PATH_CREATE_ERROR;
    if (isDir)
        return (flags & PATH_CREATE_FAIL_EXISTING) ? PATH_CREATE_EXISTED : 0;
    return PATH_CREATE_NOT_DIR;
}

void PathRemoveDirectory(const char16_t* path, u32 flags) {
    ASSERT(path);
    // A bare file name has no directory part to remove: never the current directory.
    if ((flags & PATH_REMOVE_DIR_OF_PATH) && PathGetFileName(path) == path)
        return;
    char sys[PATH_SYS_BYTES];
    if (!FullSysPath(path, (flags & PATH_REMOVE_DIR_OF_PATH) != 0, sys, sizeof(sys)))
        return;
    // With a trailing separator lstat would follow a link and remove its target.
    u32 len = StrLen(sys);
    while (len > 1 && sys[len - 1] == '/')
        sys[--len] = 0;
    for (;;) {
        struct stat info;
        if (lstat(sys, &info) != 0 || !S_ISDIR(info.st_mode) || rmdir(sys) != 0)
            return;
        if (!(flags & PATH_REMOVE_PARENTS))
            return;
        u32 cut = len;
        while (cut && sys[cut - 1] != '/')
            --cut;
        while (cut && sys[cut - 1] == '/')
            --cut;
        if (!cut || cut >= len)
            return;
        len = cut;
        sys[len] = 0;
    }
}

bool PathIsFile(const char16_t* path) {
    ASSERT(path);
    CPathSys sys(path);
    struct stat info;
    return sys.Valid() && stat(sys.Get(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool PathDeleteFile(const char16_t* path) {
    ASSERT(path);
    CPathSys sys(path);
    return sys.Valid() && unlink(sys.Get()) == 0;
}

u64 OsGetDiskFreeBytes(const char16_t* path) {
    ASSERT(path);
    CPathSys sys(path);
    struct statvfs info;
    if (!sys.Valid() || statvfs(sys.Get(), &info) != 0)
        return 0;
    u64 blocks = info.f_bavail < info.f_bfree ? info.f_bavail : info.f_bfree;
    return blocks * info.f_frsize;
}
