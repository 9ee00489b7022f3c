// The program's start routine and shutdown body.
#include "Main/Main.h"

#include "Base/Os/DataFolder.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/Path.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Product.h"
#include "Base/Services/Url.h"
#include "Const/ConstTxtEmb.h"
#include "Download/Dn.h"
#include "Engine/Event/Event.h"
#include "Main/MainContext.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/DiagLib/Diag.h"
#include "Param/Param.h"

#include <atomic>

namespace {

// Written during start, read during shutdown, all on the main thread.
LogQueue* s_logQueue;
u32       s_logFile;
bool      s_downloadStarted;
std::atomic<bool> s_startFailed;  // set on the main thread during start, or on the game thread

}  // namespace

void MainStartQuit(bool failed) {
    if (failed)
        s_startFailed = true;
    IoRequestQuit();
}

void MainSetFailed() {
    s_startFailed = true;
}

bool MainStartFailed() {
    return s_startFailed;
}

void MainStartup() {
    PathSetCurrentDirToExe();

    UrlSetLanguage((s32)OsGetDefaultLanguage());

    for (u32 i = 0; i < TXTEMB_CRASH_COUNT; ++i)
        ErrSetDialogText(i, ConstTxtEmbGetText(TXTEMB_CRASH_FIRST + i));

    ExeWatchdogConfig(EXE_WATCHDOG_CHORD, 0);
    ParamParseCommandLine();
    s_logQueue = LogQueueOpen(0);

    // The program's files beside it (the log, the archive, the snapshot) are named in MAX_PATH
    // buffers: a folder with no room for their names is refused before any of them is made.
    char16_t exeDir[MAX_PATH];
    const bool exeDirWhole = PathGetExeDir(exeDir, ARRAY_COUNT(exeDir));
    // A program path that cannot be named (a '\' in a folder's name) leaves no folder: the
    // program's files would be named relative to wherever it was started from.
    if (!exeDir[0]) {
        LogMsg(LOG_ERROR, "The program's folder cannot be named in the program's paths");
        MainStartQuit(true);
        return;
    }
    if (!exeDirWhole || !PathFolderHasRoom(exeDir)) {
        LogMsgW(LOG_ERROR, u"The program's folder is too long for the names of its files: %s", exeDir);
        MainStartQuit(true);
        return;
    }

    if (ParamGetFlag(PARAM_FLAG_LOG)) {
        char16_t path[MAX_PATH];
        PathGetProductFile(path, ARRAY_COUNT(path), u"log");
        s_logFile = LogFileOpen(path);
    }

    // A response file that could not be read ended the parse: the options after it were never
    // read, so the start does not go on with half a command line.
    if (const char16_t* error = ParamGetParseError()) {
        LogMsgW(LOG_ERROR, u"%s", error);
        MainStartQuit(true);
        return;
    }

    if (ParamGetFlag(PARAM_FLAG_EXIT)) {
        MainStartQuit(false);
        return;
    }

    MainInstSetTexts();
    char16_t userData[MAX_PATH];
    // A folder too long for the names of its files (logged there) ends the start; without any
    // user folder the data folder falls back to the program's own folder.
    if (!InGetUserDataPath(userData, ARRAY_COUNT(userData))) {
        MainStartQuit(true);
        return;
    }
    if (userData[0]) {
        OsSetDataFolder(userData);
        ErrSetReportFolder(userData);
    }

    if (ParamGetFlag(PARAM_FLAG_DIAG)) {
        char16_t folder[MAX_PATH];
        char16_t report[MAX_PATH];
        OsGetDataFolder(ARRAY_COUNT(folder), folder);
        if (!PathCombine(report, folder, DiagGetReportName(), ARRAY_COUNT(report))) {
            LogMsgW(LOG_ERROR, u"The report's path is too long: %s", report);
            MainStartQuit(true);
            return;
        }
        DiagSettings settings = DiagGetSettings();
        settings.build        = GC_BUILD_NUMBER;
        settings.fqdn         = ParamGetFlag(PARAM_FLAG_FQDN) ? 1 : 0;
        DiagSetSettings(settings);
        DiagRun(report);
        MainStartQuit(false);
        return;
    }

    if (!MainInstCheck(0)) {
        MainStartQuit(false);
        return;
    }

    const char16_t* authServer = ParamGetString(PARAM_STRING_AUTHSRV);
    if (authServer && authServer[0])
        NetGameClientSetAuthServer(authServer);

    s_downloadStarted = true;
    DownloadCreate(true);

    if (!DownloadOpenArchive()) {
        MainStartQuit(DownloadOpenArchiveFailed());
        return;
    }

    DnMarkStarted();
    EventContextCreate(MainOnStart, 0, nullptr, nullptr);
}

void MainShutdown() {
    if (s_downloadStarted) {
        s_downloadStarted = false;
        DownloadDestroy();
    }
    if (s_logQueue) {
        LogQueueClose(s_logQueue);
        s_logQueue = nullptr;
    }
    if (s_logFile) {
        LogFileClose(s_logFile);
        s_logFile = 0;
    }
    // "mce" hands over to a Media Center shell and an elevated relaunch restarts the program
    // as administrator: neither exists here (installs are per user), so both steps are empty.
}

LogQueue* MainGetLogQueue() {
    return s_logQueue;
}
