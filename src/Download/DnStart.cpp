// The downloader's start and stop on the main thread.
#include "Download/Dn.h"
#include "Download/DnPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Os/Instance.h"
#include "Base/Os/OsPatch.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Const/ConstTxtEmb.h"

#include <atomic>

namespace {

// Written on the main thread during start and shutdown.
std::atomic<bool> s_started;
bool              s_startFailed;

}  // namespace

bool DownloadOpenArchive() {
    ASSERT_MSG(PropIsDefault(), "PropIsDefault()");
    s_startFailed = false;
    // A staged copy of a new program writes itself over the program and starts that: this
    // process ends without a failure and without the archive.
    if (!OsPatchStartup()) {
        DnArchiveOpen(false);  // counted without opening: DownloadDestroy releases it
        return false;
    }
    int failed = 0;
    if (OsCheckSingleInstance(DN_WINDOW_TITLE, &failed)) {
        DnArchiveOpen(false);  // counted without opening: DownloadDestroy releases it
        if (failed) {
            // The error window comes with the dialog layer; the text goes to the log meanwhile.
            LogMsg(LOG_ERROR, "%s", ConstTxtEmbGetText(TXTEMB_ALREADY_RUNNING));
            s_startFailed = true;
        }
        return false;
    }
    if (!DnArchiveOpen(true)) {
        s_startFailed = true;
        return false;
    }
    return true;
}

bool DownloadOpenArchiveFailed() {
    return s_startFailed;
}

void DnMarkStarted() {
    s_started = true;
}

bool DnIsStarted() {
    return s_started;
}

void DownloadDestroy() {
    ASSERT_MSG(PropIsDefault(), "PropIsDefault()");
    OsCloseInstanceListener();
    // The file client finishes its queued archive work before the archive goes.
    DnFileClientStop();
    DnArchiveRelease();
    DnApiFreeAll();
}

u32 DnInstallChoiceRun(const char16_t* installedPath, u32 uninstall, u32 flags) {
    ASSERT(installedPath);
    LogMsg(LOG_ERROR, "Install dialog is not available in this build; running from here (installed at %S)",
           installedPath);
    return DN_INSTALL_RUN_HERE;
}
