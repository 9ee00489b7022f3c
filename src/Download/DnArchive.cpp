// The archives of the file layer: the data archive beside the program, read-write and the
// default, and the optional read-only snapshot beside it, searched when the data archive misses.
#include "Base/Os/Err.h"
#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Download/Dn.h"
#include "Download/DnPrivate.h"
#include "Download/DnTest.h"
#include "Download/DnDlg.h"
#include "Const/ConstTxtEmb.h"

namespace {

constexpr u32 DN_ARCHIVE_ATTEMPTS   = 10;
constexpr u32 DN_ARCHIVE_RETRY_MS   = 500;
constexpr u32 TXTEMB_CANNOT_OPEN    = 10;  // "Unable To Open Archive File ... %S ..."
constexpr u32 DN_SNAPSHOT_OPEN_FLAGS = FILE_OPEN_READ | FILE_OPEN_READ_SHARED;
constexpr u32 DN_DATA_OPEN_FLAGS     = FILE_OPEN_READ | FILE_OPEN_WRITE;

// Main thread only: opened during the start, closed by the shutdown body.
u32         s_archiveRefCount;
HArchive    s_dataArchive;
HArchive    s_snapshotArchive;
CIoArchive* s_dataObject;
CIoArchive* s_snapshotObject;
char16_t    s_testFolder[MAX_PATH];  // DnArchiveSetFolderForTest
DnDlg*      s_repairWindow;          // while the archive layer repairs the archive

// The archive file beside the program, or in the test's folder.
void DnArchivePath(char16_t* path, u32 chars, const char16_t* ext) {
    PathGetProductFile(path, chars, ext);
    if (s_testFolder[0]) {
        char16_t name[MAX_PATH];
        PathGetNameExt(name, path, ARRAY_COUNT(name));
        PathCombine(path, s_testFolder, name, chars);
    }
}

void CloseRepairWindow() {
    delete s_repairWindow;
    s_repairWindow = nullptr;
}

// The archive layer's repair progress: the repair window while done != total.
void DnArchiveProgress(u32 done, u32 total) {
    if (done == 0 || done == total)
        LogMsg(LOG_DEBUG, "Archive repair: %u of %u", done, total);
    // Without a display no one would see the window: it is not made.
    if (done != total) {
        if (!OsWindowHasDisplay())
            return;
        if (!s_repairWindow)
            s_repairWindow = DnRepairWindowCreate();
        DnRepairWindowSet(s_repairWindow, (u32)((u64)done * 4096 / total));
    } else if (s_repairWindow) {
        DnRepairWindowSet(s_repairWindow, 4096);
        CloseRepairWindow();
    }
}

// The snapshot: a read-only archive that another program may hold for a moment.
HArchive DnOpenSnapshot(const char16_t* path, u32* error) {
    for (u32 attempt = 1;; ++attempt) {
        HArchive archive = ArchiveOpen(path, DN_SNAPSHOT_OPEN_FLAGS, error, nullptr);
        if (archive || *error != FILE_RESULT_SHARING || attempt == DN_ARCHIVE_ATTEMPTS)
            return archive;
        IoSleep(DN_ARCHIVE_RETRY_MS);
    }
}

// The data archive: ten attempts 500 ms apart for any failure; after the first failure the
// rights check may end the start at once. A quit request (a termination signal, which also
// stops a repair under way) ends the attempts at once: *quit then tells the start to end as a
// quit does.
HArchive DnOpenData(const char16_t* path, u32* error, bool* stop, bool* quit) {
    *stop = false;
    *quit = false;
    for (u32 attempt = 1;; ++attempt) {
        HArchive archive = ArchiveOpen(path, DN_DATA_OPEN_FLAGS, error, DnArchiveProgress);
        if (archive)
            return archive;
        if (IoQuitRequested()) {
            *quit = true;
            return nullptr;
        }
        if (attempt == DN_ARCHIVE_ATTEMPTS)
            return nullptr;
        if (attempt == 1 && !InCheckAdministrator()) {
            *stop = true;
            return nullptr;
        }
        IoSleep(DN_ARCHIVE_RETRY_MS);
    }
}

}  // namespace

bool DnArchiveOpen(bool open, bool* quit) {
    if (quit)
        *quit = false;
    ++s_archiveRefCount;
    if (!open || s_dataArchive)
        return true;
    ASSERT(PropIsDefault());

    char16_t snapshotPath[MAX_PATH];
    DnArchivePath(snapshotPath, ARRAY_COUNT(snapshotPath), u"snapshot");
    if (PathIsFile(snapshotPath)) {
        u32 error = 0;
        s_snapshotArchive = DnOpenSnapshot(snapshotPath, &error);
        if (!s_snapshotArchive)
            LogMsg(LOG_ERROR, "Unable to open snapshot archive %S: error %u", snapshotPath, error);
    }

    char16_t dataPath[MAX_PATH];
    DnArchivePath(dataPath, ARRAY_COUNT(dataPath), u"dat");
    u32 error = 0;
    bool stop = false;
    bool quitRequested = false;
    s_dataArchive = DnOpenData(dataPath, &error, &stop, &quitRequested);
    // A repair that failed or was stopped never reached its last progress, which closes it.
    CloseRepairWindow();
    if (!s_dataArchive && quitRequested) {
        LogMsg(LOG_PERF, "Archive %S not opened: quit requested", dataPath);
        DnArchiveCloseAll();
        if (quit)
            *quit = true;
        return false;
    }
    if (!s_dataArchive) {
        LogMsg(LOG_ERROR, "Unable to open archive %S: error %u", dataPath, error);
        DnArchiveCloseAll();
        if (!stop) {
            // The path as the system writes it; the text's %S takes it wide.
            char shown[MAX_PATH * 3];
            char16_t shownWide[MAX_PATH];
            if (PathToSys(shown, dataPath, sizeof(shown)))
                StrUtf8Decode(shownWide, shown, ARRAY_COUNT(shownWide));
            else
                StrCopy(shownWide, dataPath, ARRAY_COUNT(shownWide));
            char text[520 * 3];
            StrPrintf(text, sizeof(text), ConstTxtEmbGetText(TXTEMB_CANNOT_OPEN), shownWide);
            DnErrorShow(text);
        }
        return false;
    }
    OsFileSetOpenSecurity(dataPath);

    ArchiveSetDefault(s_dataArchive);
    s_dataObject = FileGetManagerObject(s_dataArchive);
    if (s_snapshotArchive) {
        ArchiveAddSearch(s_snapshotArchive);
        s_snapshotObject = FileGetManagerObject(s_snapshotArchive);
    }
    return true;
}

void DnArchiveRelease() {
    ASSERT_MSG(s_archiveRefCount, "s_archiveRefCount");
    if (--s_archiveRefCount == 0)
        DnArchiveCloseAll();
}

u32 DnArchiveFlush(u32 wait) {
    ASSERT_MSG(s_dataArchive, "s_archive");
    ASSERT_MSG(s_archiveRefCount, "s_archiveRefCount");
    return FileArchiveFlush(s_dataArchive, wait);
}

CIoArchive* DnArchiveGetInterface() {
    ASSERT_MSG(s_dataObject, "s_archiveInterface");
    ASSERT_MSG(s_archiveRefCount, "s_archiveRefCount");
    return s_dataObject;
}

CIoArchive* DnArchiveGetInterfaceOrNull() {
    return s_archiveRefCount ? s_dataObject : nullptr;
}

CIoArchive* DnArchiveGetSnapshot() {
    ASSERT_MSG(s_archiveRefCount, "s_archiveRefCount");
    return s_snapshotObject;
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

void DnArchiveSetFolderForTest(const char16_t* folder) {
    s_testFolder[0] = 0;
    if (folder)
        StrCopy(s_testFolder, folder, ARRAY_COUNT(s_testFolder));
}
