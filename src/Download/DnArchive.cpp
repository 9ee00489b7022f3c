// The archives of the file layer: the data archive beside the program, read-write and the
// default, and the optional read-only snapshot beside it, searched when the data archive misses.
#include "Base/Os/Err.h"
#include "Base/Os/Io.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Download/Dn.h"
#include "Download/DnPrivate.h"

namespace {

constexpr u32 DN_ARCHIVE_RETRIES    = 10;
constexpr u32 DN_ARCHIVE_RETRY_MS   = 500;
constexpr u32 DN_SNAPSHOT_OPEN_FLAGS = FILE_OPEN_READ | FILE_OPEN_READ_SHARED;
constexpr u32 DN_DATA_OPEN_FLAGS     = FILE_OPEN_READ | FILE_OPEN_WRITE;

// Main thread only: opened during the start, closed by the shutdown body.
HArchive    s_dataArchive;
HArchive    s_snapshotArchive;
CIoArchive* s_dataObject;
CIoArchive* s_snapshotObject;

void DnArchiveProgress(u32 done, u32 total) {
    if (done == 0 || done == total)
        LogMsg(LOG_DEBUG, "Archive repair: %u of %u", done, total);
}

// Another program may hold the archive for a moment (a copy, a backup): a sharing conflict is
// tried again; any other failure would only repeat itself.
HArchive DnOpenWithRetries(const char16_t* path, u32 flags, ArchiveOpenProgressProc progress, u32* error) {
    for (u32 attempt = 0;; ++attempt) {
        HArchive archive = ArchiveOpen(path, flags, error, progress);
        if (archive || *error != FILE_RESULT_SHARING || attempt == DN_ARCHIVE_RETRIES)
            return archive;
        IoSleep(DN_ARCHIVE_RETRY_MS);
    }
}

}  // namespace

u32 DnArchiveOpen(u32 open) {
    if (!open || s_dataArchive)
        return 1;
    ASSERT(PropIsDefault());

    char16_t snapshotPath[MAX_PATH];
    PathGetProductFile(snapshotPath, ARRAY_COUNT(snapshotPath), u"snapshot");
    if (PathIsFile(snapshotPath)) {
        u32 error = 0;
        s_snapshotArchive = DnOpenWithRetries(snapshotPath, DN_SNAPSHOT_OPEN_FLAGS, nullptr, &error);
        if (!s_snapshotArchive)
            LogMsg(LOG_ERROR, "Unable to open snapshot archive %S: error %u", snapshotPath, error);
    }

    char16_t dataPath[MAX_PATH];
    PathGetProductFile(dataPath, ARRAY_COUNT(dataPath), u"dat");
    u32 error = 0;
    s_dataArchive = DnOpenWithRetries(dataPath, DN_DATA_OPEN_FLAGS, DnArchiveProgress, &error);
    if (!s_dataArchive) {
        LogMsg(LOG_ERROR, "Unable to open archive %S: error %u", dataPath, error);
        DnArchiveCloseAll();
        return 0;
    }

    ArchiveSetDefault(s_dataArchive);
    s_dataObject = FileGetManagerObject(s_dataArchive);
    if (s_snapshotArchive) {
        ArchiveAddSearch(s_snapshotArchive);
        s_snapshotObject = FileGetManagerObject(s_snapshotArchive);
    }
    return 1;
}

void DnArchiveCloseAll() {
    s_snapshotObject = nullptr;
    s_dataObject = nullptr;
    if (s_snapshotArchive) {
        HandleClose(s_snapshotArchive);
        s_snapshotArchive = nullptr;
    }
    if (s_dataArchive) {
        // What the game wrote reaches the disk before the program ends.
        FileArchiveFlush(s_dataArchive, 1);
        HandleClose(s_dataArchive);
        s_dataArchive = nullptr;
    }
}
