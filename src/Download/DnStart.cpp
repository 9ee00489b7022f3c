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
            DnErrorShow(ConstTxtEmbGetText(TXTEMB_ALREADY_RUNNING));
            s_startFailed = true;
        }
        return false;
    }
    // A quit request during the open (a repair it stopped among them) ends the start as a quit.
    bool quit = false;
    if (!DnArchiveOpen(true, &quit)) {
        s_startFailed = !quit;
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
    DnSplashDestroyLeft();
    // The file client finishes its queued archive work before the archive goes.
    DnFileClientStop();
    DnArchiveRelease();
    DnApiFreeAll();
}
