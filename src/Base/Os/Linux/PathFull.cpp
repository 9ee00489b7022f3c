// Full paths, the current directory and the files of the program and its libraries.
#include "Base/Os/Linux/PathSys.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsError.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <mutex>
#include <unistd.h>

namespace {

// Held while the current directory is borrowed (PathFromStringInDir) and while a relative
// path is resolved or handed to the system.
CCritSect s_currentDirLock;

constexpr u32 PATH_STACK_CHARS = 1024;

// Appends the components of text[0, chars) to the full path out[0, *len), which starts with
// its root separator: "." is dropped, ".." removes the last component (never the root).
void AppendComponents(char16_t* out, u32* len, const char16_t* text, u32 chars) {
    u32 at = 0;
    while (at < chars) {
        while (at < chars && PathIsSlash(text[at]))
            ++at;
        u32 start = at;
        while (at < chars && !PathIsSlash(text[at]))
            ++at;
        u32 compChars = at - start;
        if (!compChars || (compChars == 1 && text[start] == u'.'))
            continue;
        if (compChars == 2 && text[start] == u'.' && text[start + 1] == u'.') {
            while (*len > 1 && out[*len - 1] != u'\\')
                --*len;
            if (*len > 1)
                --*len;
            continue;
        }
        if (out[*len - 1] != u'\\')
            out[(*len)++] = u'\\';
        for (u32 i = 0; i < compChars; ++i)
            out[(*len)++] = text[start + i];
    }
}

// The file of a loaded object in the system's form; the program's own map has no name.
bool LinkMapFileName(const link_map* map, char* out, u32 outBytes) {
    if (map && map->l_name && map->l_name[0]) {
        if (StrLen(map->l_name) + 1 > outBytes) {
            errno = ENAMETOOLONG;
            return false;
        }
        StrCopy(out, map->l_name, outBytes);
        return true;
    }
    ssize_t bytes = readlink("/proc/self/exe", out, outBytes - 1);
    if (bytes <= 0) {
        if (!bytes)
            errno = ENOENT;
        return false;
    }
    if ((u32)bytes >= outBytes - 1) {  // readlink cuts silently
        errno = ENAMETOOLONG;
        return false;
    }
    out[bytes] = 0;
    return true;
}

void ModulePathFromMap(const link_map* map, bool mapValid, char16_t* dst, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    dst[0] = 0;
    char name[PATH_SYS_BYTES];
    char16_t wide[PATH_SYS_BYTES];
    if (!mapValid || !LinkMapFileName(map, name, sizeof(name)) || !PathFromSys(wide, name, ARRAY_COUNT(wide))) {
        u32 error = mapValid ? OsGetLastError() : (u32)EINVAL;
        LogMsg(LOG_ERROR, "GetModuleName() failed %#x", error);
        OsSetLastError(error);
        return;
    }
    if (!PathFromString(dst, wide, dstChars)) {
        u32 error = OsGetLastError();
        LogMsg(LOG_ERROR, "GetFullPathName() failed %#x", error);
        OsSetLastError(error);
    }
}

}  // namespace

static_assert(PATH_SYS_BYTES == PATH_MAX);

bool PathToSys(char* dst, const char16_t* src, u32 dstBytes) {
    if (StrUtf8Bytes(src) > dstBytes) {
        if (dstBytes)
            dst[0] = 0;
        errno = ENAMETOOLONG;
        return false;
    }
    StrUtf8EncodeWhole(dst, src, dstBytes);
    for (char* at = dst; *at; ++at) {
        if (*at == '\\')
            *at = '/';
    }
    return true;
}

bool PathFromSys(char16_t* dst, const char* src, u32 dstChars) {
    // A '\\' is part of a name to the system but a separator to the program: on the way back
    // it would name another file, so such a path is refused, as a listing leaves such names out.
    if (std::strchr(src, '\\')) {
        if (dstChars)
            dst[0] = 0;
        errno = EINVAL;
        return false;
    }
    // Every unit comes from at least one byte: a source of fewer bytes than dst holds always
    // fits, a longer one is decoded aside first so that a cut is seen.
    u32 bytes = StrLen(src);
    if (bytes < dstChars) {
        StrUtf8DecodeWhole(dst, src, STR_UNBOUNDED, dstChars);
    } else {
        char16_t stackWide[PATH_SYS_BYTES];
        char16_t* wide = bytes < PATH_SYS_BYTES
                             ? stackWide
                             : (char16_t*)MemAlloc((bytes + 1) * sizeof(char16_t), 0, __FILE__, __LINE__);
        u32 chars = StrUtf8DecodeWhole(wide, src, STR_UNBOUNDED, bytes + 1);
        bool fits = chars < dstChars;
        if (fits)
            StrCopy(dst, wide, dstChars);
        if (wide != stackWide)
            MemFree(wide);
        if (!fits) {
            if (dstChars)
                dst[0] = 0;
            errno = ENAMETOOLONG;
            return false;
        }
    }
    for (char16_t* at = dst; *at; ++at) {
        if (*at == u'/')
            *at = u'\\';
    }
    return true;
}

bool PathGetCurrentDir(char16_t* dst, u32 dstChars) {
    char dir[PATH_SYS_BYTES];
    if (!getcwd(dir, sizeof(dir))) {
        dst[0] = 0;
        return false;
    }
    return PathFromSys(dst, dir, dstChars);
}

CPathSys::CPathSys(const char16_t* path) : m_locked(path[0] && !PathIsSlash(path[0])) {
    if (m_locked)
        s_currentDirLock.Enter();
    m_valid = PathToSys(m_path, path, sizeof(m_path));
}

CPathSys::~CPathSys() {
    if (m_locked)
        s_currentDirLock.Leave();
}

bool PathFromString(char16_t* dst, const char16_t* src, u32 dstChars) {
    ASSERT(dst);
    ASSERT(dstChars);
    ASSERT(src);
    u32 srcChars = StrLen(src);
    if (!srcChars) {
        dst[0] = 0;
        errno = ENOENT;
        return false;
    }

    char16_t cwd[PATH_SYS_BYTES];
    u32 cwdChars = 0;
    if (!PathIsSlash(src[0])) {
        std::lock_guard lock(s_currentDirLock);
        if (!PathGetCurrentDir(cwd, ARRAY_COUNT(cwd))) {
            dst[0] = 0;
            return false;
        }
        cwdChars = StrLen(cwd);
    }

    // ".." may shorten a path that is too long on its way, so the work buffer holds it all.
    u32 workChars = cwdChars + srcChars + 3;
    char16_t stackWork[PATH_STACK_CHARS];
    char16_t* work = workChars <= PATH_STACK_CHARS
                         ? stackWork
                         : (char16_t*)MemAlloc(workChars * sizeof(char16_t), 0, __FILE__, __LINE__);
    u32 len = 1;
    work[0] = u'\\';
    AppendComponents(work, &len, cwd, cwdChars);
    AppendComponents(work, &len, src, srcChars);
    if (PathIsSlash(src[srcChars - 1]) && len > 1)
        work[len++] = u'\\';
    work[len] = 0;

    bool fits = len < dstChars;
    if (fits)
        StrCopy(dst, work, dstChars);
    else {
        dst[0] = 0;
        errno = ENAMETOOLONG;
    }
    if (work != stackWork)
        MemFree(work);
    return fits;
}

bool PathFromStringInDir(char16_t* dst, const char16_t* src, u32 dstChars, const char16_t* baseDir) {
    ASSERT(dst);
    ASSERT(dstChars);
    ASSERT(src);
    ASSERT(baseDir);
    std::lock_guard lock(s_currentDirLock);

    // A directory descriptor restores the directory even when its name is unreadable.
    int saved = open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (saved < 0) {
        // Without a way back the current directory must not move.
        u32 error = OsGetLastError();
        LogMsg(LOG_ERROR, "GetDir() failed %#x", error);
        dst[0] = 0;
        OsSetLastError(error);
        return false;
    }

    bool resolved = false;
    {
        CPathSys base(baseDir);
        if (base.Valid() && chdir(base.Get()) == 0)
            resolved = PathFromString(dst, src, dstChars);
        else
            dst[0] = 0;
    }
    u32 error = OsGetLastError();
    if (fchdir(saved) != 0)
        LogMsg(LOG_ERROR, "GetDir() failed %#x", OsGetLastError());
    close(saved);
    OsSetLastError(error);
    return resolved;
}

void PathGetModulePath(void* module, char16_t* dst, u32 dstChars) {
    link_map* map = nullptr;
    bool valid = !module || dlinfo(module, RTLD_DI_LINKMAP, &map) == 0;
    ModulePathFromMap(map, valid, dst, dstChars);
}

void PathGetProgramPath(char16_t* dst, u32 dstChars) {
    PathGetModulePath(nullptr, dst, dstChars);
}

void PathGetOwnModulePath(char16_t* dst, u32 dstChars) {
    Dl_info info;
    link_map* map = nullptr;
    bool valid = dladdr1((const void*)&PathGetOwnModulePath, &info, (void**)&map, RTLD_DL_LINKMAP) != 0;
    ModulePathFromMap(map, valid, dst, dstChars);
}

void PathSetCurrentDirToExe() {
    char16_t program[PATH_SYS_BYTES];
    PathGetProgramPath(program, ARRAY_COUNT(program));
    if (!program[0])
        return;
    *const_cast<char16_t*>(PathGetFileName(program)) = 0;
    std::lock_guard lock(s_currentDirLock);
    CPathSys dir(program);
    if (dir.Valid())
        (void)chdir(dir.Get());
}

// <link.h> brings <elf.h>, whose note kind of this name would hide the I/O layer's handle kind in
// later files.
#undef NT_FILE
