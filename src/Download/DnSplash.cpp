// The start-up update in a window: the splash window of a normal start or the install window of
// a fresh install, over the phases of the update (servers, new program, discs, start-up files).
#include "Download/Dn.h"
#include "Download/DnDlg.h"
#include "Download/DnPrivate.h"
#include "Download/DnTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/InFolder.h"
#include "Base/Os/Install.h"
#include "Base/Os/Io.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstManifest.h"
#include "Engine/Event/Event.h"

#include <cmath>

namespace {

// Phases of the update in a window.
constexpr u32 PHASE_SERVERS    = 0;
constexpr u32 PHASE_PROGRAM    = 1;
constexpr u32 PHASE_PROGRAM_IN = 2;  // the new program is in the archive
constexpr u32 PHASE_DISCS      = 3;
constexpr u32 PHASE_STARTUP    = 4;
constexpr u32 PHASE_DONE       = 5;
constexpr u32 PHASE_FAILED     = 6;

DnDlg* s_window;  // game thread: the splash or install window while it is open
bool   s_failed;  // game thread: the last update ended on its failure screen
int    s_halfSizeForTest = -1;

void CloseWindow() {
    DnWindowDestroy(s_window);
    s_window = nullptr;
}

// Whether the splash must take half its size: the screen is narrower or lower than the full
// window at the display's scale.
bool HalfSize() {
    if (s_halfSizeForTest >= 0)
        return s_halfSizeForTest != 0;
    u32 screen[2];
    if (!OsGetScreenSize(screen))
        return false;
    const float scale = OsGetDpiScale();
    return screen[0] < (u32)std::ceil(DN_SPLASH_WIDTH * scale) || screen[1] < (u32)std::ceil(DN_SPLASH_HEIGHT * scale);
}

void ReplaceExtension(char16_t* path, u32 chars, const char16_t* ext) {
    char16_t* dot = (char16_t*)PathGetExtension(path);
    if (dot && *dot)
        *dot = 0;
    StrCat(path, ext, chars);
}

// Whether the program's folder takes a new program: "Vy.tmp" (then "Vy.000") beside the program
// is opened for writing. False when the folder refuses and the rights check ends the start.
bool ProbeProgramFolder() {
    char16_t path[MAX_PATH];
    DnPatchTarget(path, ARRAY_COUNT(path));
    ReplaceExtension(path, ARRAY_COUNT(path), u".tmp");
    for (u32 attempt = 0; attempt < 2; ++attempt) {
        u32 error = 0;
        if (HFile file = FileOpen(path, FILE_OPEN_WRITE, &error)) {
            HandleClose(file);
            OsFileSetOpenSecurity(path);
            return true;
        }
        if (error == FILE_RESULT_ACCESS)
            return InCheckAdministrator() != 0;
        char16_t ext[8];
        StrPrintf(ext, ARRAY_COUNT(ext), u".%03u", attempt);
        ReplaceExtension(path, ARRAY_COUNT(path), ext);
    }
    return true;
}

// The state of an open request after a pump, read again when the client moved on meanwhile.
u32 RequestState(u32 request, FcProgress* progress) {
    FcApiPoll();
    u32 state = request ? FcApiGetTaskState(request) : FILECLI_STATE_DONE;
    if (FcApiGetProgress(progress) > FILECLI_STATE_CONNECTED && state < FILECLI_STATE_DONE)
        state = FcApiGetTaskState(request);
    return state;
}

}  // namespace

bool DownloadRunSplash(bool installMode, bool image, bool installFromDiscs, u32 launchFlag, u32 fqdn) {
    DnAssertMainContext();
    LogMsg(LOG_DEBUG, "Download: splash update (not installed %u, image %u, update %u, fqdn %u)", installMode, image,
           installFromDiscs, fqdn);
    s_failed = false;
    if (DnApiIsDisabled())
        return true;
    DnStartFileClient(fqdn);
    if (DnArchiveGetSnapshot())
        installMode = false;
    else if (installMode && !InCheckAdministrator())
        return false;
    char16_t folder[MAX_PATH];
    InFolderGetDefault(ARRAY_COUNT(folder), folder);

    u32        phase = PHASE_SERVERS;
    u32        state = ~0u;
    u32        request = 0;
    u32        programFileId = 0;
    FcProgress progress = {};
    for (;;) {
        // A quit request (a termination signal) ends the update as closing the window does.
        if (EventIsQuitPosted()) {
            CloseWindow();
            return false;
        }
        for (bool again = true; again;) {
            again = false;
            switch (phase) {
            case PHASE_SERVERS: {
                FcApiPoll();
                state = FcApiGetProgramFileId(&programFileId);
                if (FcApiGetProgress(&progress) >= FILECLI_STATE_DONE && state <= FILECLI_STATE_CONNECTED)
                    FcApiGetProgramFileId(&programFileId);
                if (state == FILECLI_STATE_CONNECT_FAILURE) {
                    phase = PHASE_FAILED;
                } else if (state == FILECLI_STATE_DONE) {
                    // Servers that announce no program give nothing to start from.
                    if (!programFileId) {
                        LogMsg(LOG_ERROR, "Download: the file servers announced no program");
                        phase = PHASE_FAILED;
                        break;
                    }
                    const bool newProgram = programFileId != ConstManifestGetVersion();
                    if (newProgram && !ProbeProgramFolder()) {
                        CloseWindow();
                        return false;
                    }
                    phase = (!installMode && !newProgram) ? PHASE_DISCS : PHASE_PROGRAM;
                    again = true;
                }
                break;
            }
            case PHASE_PROGRAM: {
                if (!request) {
                    DnApiSetActive();
                    request = FcApiRequestProgram();
                }
                const u32 requestState = RequestState(request, &progress);
                if (requestState >= FILECLI_STATE_CONNECT_FAILURE)
                    phase = PHASE_FAILED;
                else if (requestState == FILECLI_STATE_DONE)
                    phase = PHASE_PROGRAM_IN;
                if (requestState >= FILECLI_STATE_DONE)
                    request = 0;
                break;
            }
            case PHASE_DISCS:
                if (installMode || installFromDiscs) {
                    CloseWindow();
                    if (!DnArchiveInstallFromDiscs())
                        return false;
                }
                phase = PHASE_STARTUP;
                again = true;
                break;
            case PHASE_STARTUP: {
                if (!request)
                    request = DnRequestStartupFilesFor(image);
                const u32 requestState = RequestState(request, &progress);
                if (requestState >= FILECLI_STATE_CONNECT_FAILURE)
                    phase = PHASE_FAILED;
                else if (requestState == FILECLI_STATE_DONE)
                    phase = PHASE_DONE;
                if (requestState >= FILECLI_STATE_DONE)
                    request = 0;
                break;
            }
            default:
                break;
            }
        }

        if (!s_window) {
            ASSERT_MSG(state != ~0u, "state != (EFileCliState)-1");
            s_window = installMode ? DnInstallWindowCreate(folder) : DnSplashCreate(HalfSize());
        }
        // A failed request, or a new program that was refused, shows as the failure to connect:
        // the window's failure screen, whose OK ends the program.
        const u32 shown = phase == PHASE_FAILED && !installMode ? FILECLI_STATE_CONNECT_FAILURE : state;
        if (!s_window->Step(shown, progress)) {
            s_failed = phase == PHASE_FAILED;
            CloseWindow();
            return false;
        }
        DnWindowTestHook(s_window, DN_WINDOW_UPDATE);
        if (phase == PHASE_PROGRAM_IN && s_window->Ready()) {
            const bool written =
                DnWriteNewExecutable(programFileId, launchFlag, installMode ? DnInstallWindowFolder(s_window) : nullptr);
            if (written) {
                CloseWindow();
                return false;  // the new program takes over
            }
            if (installMode)
                DnInstallWindowShowFailure(s_window);
            phase = PHASE_FAILED;
        }
        if (phase == PHASE_DONE) {
            // The window goes before the game makes its own: a splash left open beside the game
            // window until the game starts (DownloadCloseSplash) made the game miss the loss of
            // its display connection now and then (the game-window test under load).
            s_window->Redraw();
            CloseWindow();
            return !image;
        }
        IoSleep(10);
    }
}

bool DownloadSplashFailed() {
    return s_failed;
}

void DownloadCloseSplash() {
    CloseWindow();
    LogMsg(LOG_DEBUG, "Download: game started");
}

void DnSplashDestroyLeft() {
    CloseWindow();
}

void DnSplashSetHalfSizeForTest(int half) {
    s_halfSizeForTest = half;
}
