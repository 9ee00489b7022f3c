// Listing directories by a wildcard pattern, optionally through their subdirectories.
#include "Base/Os/Linux/PathSys.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/ExeTimePrivate.h"
#include "Base/Os/OsError.h"
#include "Base/Os/PathFile.h"
#include "Base/Os/PathFold.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct FindItem {
    u32  sysName;   // offset in CFindDir::m_sysNames
    u32  wideName;  // offset in CFindDir::m_wideNames
    u8   type;      // d_type
};

// One directory's names, read once for both the matches and the descent.
struct CFindDir {
    TArray<FindItem> m_items;
    TArray<char>     m_sysNames;
    TArray<char16_t> m_wideNames;

    const char*     SysName(const FindItem& item) const { return m_sysNames.Ptr() + item.sysName; }
    const char16_t* WideName(const FindItem& item) const { return m_wideNames.Ptr() + item.wideName; }
};

// The walk's shared state: the directory being listed is m_dir[0, dirChars) in the program's
// form, ending in '\' unless empty.
struct CFindWalk {
    TArray<PathFileEntry>* m_entries;
    const char16_t*        m_namePattern;
    u32                    m_flags;
    char16_t               m_dir[MAX_PATH];
};

// '*' matches any run and '?' one character; letters by ASCII case. Greedy with one
// backtrack point, so linear in practice.
bool MatchWildcards(const char16_t* pattern, u32 patternChars, const char16_t* name) {
    u32 p = 0;
    const char16_t* n = name;
    u32 starP = ~0u;
    const char16_t* starN = nullptr;
    while (*n) {
        if (p < patternChars && pattern[p] == u'*') {
            starP = ++p;
            starN = n;
        } else if (p < patternChars && (pattern[p] == u'?' || FoldAscii(pattern[p]) == FoldAscii(*n))) {
            ++p;
            ++n;
        } else if (starN) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < patternChars && pattern[p] == u'*')
        ++p;
    return p == patternChars;
}

// A pattern ending in ".*" also takes names without any dot, as the program's patterns
// ("*.*") expect.
bool MatchName(const char16_t* pattern, const char16_t* name) {
    u32 chars = StrLen(pattern);
    if (MatchWildcards(pattern, chars, name))
        return true;
    return chars >= 2 && pattern[chars - 2] == u'.' && pattern[chars - 1] == u'*' && !StrChr(name, u'.') &&
           MatchWildcards(pattern, chars - 2, name);
}

void LogFailure(const CFindWalk& walk, u32 dirChars, u32 error) {
    char16_t pattern[2 * MAX_PATH];
    StrCopy(pattern, walk.m_dir, dirChars + 1 < ARRAY_COUNT(pattern) ? dirChars + 1 : ARRAY_COUNT(pattern));
    StrCat(pattern, walk.m_namePattern, ARRAY_COUNT(pattern));
    LogMsg(LOG_ERROR, "PathFindFiles(%S) failed %#x", pattern, error);
    OsSetLastError(error);
}

// A name that the program's form cannot carry back to the system unchanged (a '\' in it, or
// bytes the converter does not keep) would name another file: it is left out, like a name
// whose path does not fit an entry.
bool ConvertName(const char* sysName, char16_t* wide, u32 wideChars) {
    u32 bytes = StrLen(sysName);
    if (bytes >= wideChars || std::memchr(sysName, '\\', bytes))
        return false;
    StrUtf8DecodeWhole(wide, sysName, STR_UNBOUNDED, wideChars);
    char back[3 * 256 + 1];
    return StrUtf8EncodeWhole(back, wide, sizeof(back)) == bytes && !std::memcmp(back, sysName, bytes);
}

// Reads the directory (closing fd). False with errno when reading failed.
bool ReadDirectory(int fd, u32 dirChars, CFindDir* out) {
    DIR* dir = fdopendir(fd);
    if (!dir) {
        close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        errno = 0;
        dirent* ent = readdir(dir);
        if (!ent) {
            ok = errno == 0;
            break;
        }
        const char* name = ent->d_name;
        if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])))
            continue;
        char16_t wide[256];
        if (!ConvertName(name, wide, ARRAY_COUNT(wide)) || dirChars + StrLen(wide) + 1 > MAX_PATH)
            continue;
        FindItem item{out->m_sysNames.Count(), out->m_wideNames.Count(), ent->d_type};
        out->m_sysNames.Append(name, StrLen(name) + 1);
        out->m_wideNames.Append(wide, StrLen(wide) + 1);
        out->m_items.Add(item);
    }
    int error = errno;
    // Listing order of the file system is arbitrary; the program expects a stable one.
    std::sort(out->m_items.begin(), out->m_items.end(), [out](const FindItem& a, const FindItem& b) {
        int order = StrCmpI(out->WideName(a), out->WideName(b));
        return order ? order < 0 : StrCmp(out->WideName(a), out->WideName(b)) < 0;
    });
    closedir(dir);
    errno = error;
    return ok;
}

u64 StatFileTime(const struct stat& info) {
    return FILETIME_UNIX_EPOCH + (u64)(i64)info.st_mtim.tv_sec * 10000000ull + (u64)info.st_mtim.tv_nsec / 100;
}

void AddMatches(CFindWalk& walk, u32 dirChars, int dirFd, const CFindDir& list) {
    // Room for every name at once: one move of the entries per directory at most.
    u32 count = walk.m_entries->Count();
    walk.m_entries->Resize(count + list.m_items.Count(), count, __FILE__, __LINE__);
    for (const FindItem& item : list.m_items) {
        const char16_t* name = list.WideName(item);
        if (!MatchName(walk.m_namePattern, name))
            continue;
        struct stat info;
        if (fstatat(dirFd, list.SysName(item), &info, 0) != 0 &&
            fstatat(dirFd, list.SysName(item), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone since the listing
        bool isDir = S_ISDIR(info.st_mode);
        bool hidden = name[0] == u'.';
        bool system = !isDir && !S_ISREG(info.st_mode);
        if (!(walk.m_flags & (isDir ? PATH_FIND_DIRS : PATH_FIND_FILES)))
            continue;
        if ((hidden && !(walk.m_flags & PATH_FIND_HIDDEN)) || (system && !(walk.m_flags & PATH_FIND_SYSTEM)))
            continue;
        PathFileEntry* entry = walk.m_entries->New();
        entry->kind = (isDir ? PATH_KIND_DIR : PATH_KIND_FILE) | (hidden ? PATH_KIND_HIDDEN : 0) |
                      (system ? PATH_KIND_SYSTEM : 0);
        entry->reserved = 0;
        entry->size = isDir ? 0 : (u64)info.st_size;
        entry->lastWrite = StatFileTime(info);
        StrCopy(entry->path, walk.m_dir, dirChars + 1);
        StrCopy(entry->path + dirChars, name, MAX_PATH - dirChars);
    }
}

// Lists the directory open as dirFd (closed here), whose name is walk.m_dir[0, dirChars).
void FindInDir(CFindWalk& walk, u32 dirChars, int dirFd) {
    CFindDir list;
    int keepFd = dup(dirFd);  // the listing consumes one descriptor, the stat and descent use the other
    if (keepFd < 0 || !ReadDirectory(dirFd, dirChars, &list)) {
        u32 error = OsGetLastError();
        if (keepFd < 0)
            close(dirFd);
        else
            close(keepFd);
        LogFailure(walk, dirChars, error);
        return;
    }
    AddMatches(walk, dirChars, keepFd, list);

    if (walk.m_flags & PATH_FIND_RECURSE) {
        for (const FindItem& item : list.m_items) {
            const char16_t* name = list.WideName(item);
            u32 nameChars = StrLen(name);
            // Links are not entered: a link to a parent would never end.
            if (item.type != DT_DIR) {
                struct stat info;
                if (item.type != DT_UNKNOWN || fstatat(keepFd, list.SysName(item), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
                    !S_ISDIR(info.st_mode))
                    continue;
            }
            if (name[0] == u'.' && !(walk.m_flags & PATH_FIND_HIDDEN))
                continue;
            u32 subChars = dirChars + nameChars + 1;
            if (subChars + 2 > MAX_PATH)  // no entry below would fit
                continue;
            StrCopy(walk.m_dir + dirChars, name, MAX_PATH - dirChars);
            walk.m_dir[subChars - 1] = u'\\';
            walk.m_dir[subChars] = 0;
            int subFd = openat(keepFd, list.SysName(item), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (subFd >= 0)
                FindInDir(walk, subChars, subFd);
            else if (errno != ENOENT && errno != ENOTDIR)
                LogFailure(walk, subChars, OsGetLastError());
            walk.m_dir[dirChars] = 0;
        }
    }
    close(keepFd);
}

}  // namespace

void PathFindFiles(TArray<PathFileEntry>* entries, const char16_t* pattern, u32 flags) {
    ASSERT(entries);
    ASSERT(pattern);
    if (entries->Chunk() < 64)
        entries->SetChunk(64);

    const char16_t* namePattern = pattern;
    for (const char16_t* at = pattern; *at; ++at) {
        if (PathIsSlash(*at))
            namePattern = at + 1;
    }
    if (StrStr(pattern, u"**"))
        flags |= PATH_FIND_RECURSE;

    CFindWalk walk{entries, namePattern, flags, {}};
    u32 dirChars = (u32)(namePattern - pattern);
    if (dirChars + 2 > MAX_PATH) {  // no entry could hold a name
        OsSetLastError(ENAMETOOLONG);
        return;
    }
    for (u32 i = 0; i < dirChars; ++i)
        walk.m_dir[i] = pattern[i] == u'/' ? u'\\' : pattern[i];
    walk.m_dir[dirChars] = 0;

    int dirFd;
    {
        CPathSys dir(dirChars ? walk.m_dir : u".");
        dirFd = dir.Valid() ? open(dir.Get(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    }
    if (dirFd < 0) {
        u32 error = OsGetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
            LogFailure(walk, dirChars, error);
        OsSetLastError(error);
        return;
    }
    FindInDir(walk, dirChars, dirFd);
}
