// The data folder store. The crash reporter reads it from signal handlers, so the folder is
// also kept in the system's form, published with a release store and never changed again.
#include "Base/Os/Path.h"
#include "Base/Os/DataFolder.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <atomic>
#include <mutex>

namespace {

CCritSect        s_dataFolderLock;
char16_t         s_folder[OS_DATA_FOLDER_CHARS];
char             s_folderSys[PATH_SYS_BYTES];
std::atomic<u32> s_stored{0};  // 1: s_folder holds the folder; 2: s_folderSys holds it too

// Under s_dataFolderLock, while nothing is stored.
void StoreLocked(const char16_t* path) {
    StrCopy(s_folder, path, ARRAY_COUNT(s_folder));
    u32 state = 1;
    char16_t full[OS_DATA_FOLDER_CHARS];
    if (s_folder[0] && PathFromString(full, s_folder, ARRAY_COUNT(full)) &&
        PathToSys(s_folderSys, full, sizeof(s_folderSys)))
        state = 2;
    s_stored.store(state, std::memory_order_release);
    // The user's own folder (crash reports, chat dumps, screenshots): what it makes of it is the
    // user's alone, as the base folders' rules ask of a folder made for the user's data.
    if (s_folder[0])
        PathCreateDirectory(s_folder, PATH_CREATE_PARENTS | PATH_CREATE_PRIVATE);
}

}  // namespace

void OsSetDataFolder(const char16_t* path) {
    ASSERT(path);
    std::lock_guard<CCritSect> guard(s_dataFolderLock);
    if (!s_stored.load(std::memory_order_relaxed))
        StoreLocked(path);
}

void OsGetDataFolder(u32 dstChars, char16_t* dst) {
    ASSERT(dst);
    ASSERT(dstChars);
    std::lock_guard<CCritSect> guard(s_dataFolderLock);
    if (!s_stored.load(std::memory_order_relaxed)) {
        char16_t exeDir[OS_DATA_FOLDER_CHARS];
        PathGetExeDir(exeDir, ARRAY_COUNT(exeDir));
        StoreLocked(exeDir);
    }
    StrCopy(dst, s_folder, dstChars);
}

const char* ErrDataFolderSys() {
    return s_stored.load(std::memory_order_acquire) == 2 ? s_folderSys : nullptr;
}
