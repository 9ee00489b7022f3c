// The start-up update: the file client's start, the check of the program file the file servers
// announce, the start-up files of manifest 0, and the headless poll that the main context runs
// every 0.01 s with the option "nopatchui".
#include "Download/Dn.h"
#include "Download/DnBloat.h"
#include "Download/DnPrivate.h"
#include "Download/DnTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/Install.h"
#include "Base/Os/OsPatch.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstManifest.h"
#include "Net/FileCli/FcArchive.h"

namespace {

// Game thread only; the file client's start flag is also read by the shutdown on the main thread
// after the game thread has ended.
bool s_fileClientStarted;
u32  s_pollState;
u32  s_request;  // sequence of the open file-client request, 0 none
bool s_image;
char16_t s_testTarget[MAX_PATH];  // DnSetPatchTargetForTest

}  // namespace

void DnPatchTarget(char16_t* path, u32 chars) {
    if (s_testTarget[0])
        StrCopy(path, s_testTarget, chars);
    else
        PathGetProgramPath(path, chars);
}

void DnAssertMainContext() {
    ASSERT_MSG(!PropIsDefault(), "!PropIsDefault()");
    ASSERT_MSG(PropIsInteractive(), "PropIsInteractive()");
}

// Steps 1 and 2 of both start-up paths: the file client with the archive and the snapshot.
void DnStartFileClient(u32 fqdn) {
    if (!s_fileClientStarted) {
        DnBloatInstall(true);
        FcApiInit(DnArchiveGetInterface(), DnArchiveGetSnapshot(), fqdn);
        s_fileClientStarted = true;
    }
    DownloadFlushBatch();
    DownloadSetMode(0);
    FcApiSetMode(1);
}

// The file servers' program differs from this one: the program file fetched into the archive is
// handed to the self-patching module, which stages and starts it with the launch flag. The file
// came over plain TCP with only a check value, so the module accepts it only with the release
// signature; a refused image leaves this program in place and the update fails (the next start
// fetches it again). The target is this program: a start from another copy than the recorded
// installation has handed over to it, or chosen to run from here, before the update. In install
// mode (installFolder given) the installer writes it into that folder, with the same signature
// check, and starts it there.
bool DnWriteNewExecutable(u32 programFileId, u32 launchFlag, const char16_t* installFolder) {
    u32 error = 0;
    HFile file = FileOpenId(FC_BASE_PROGRAM, FILE_OPEN_READ, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "New program file %#x cannot be opened: error %u", programFileId, error);
        return false;
    }
    char16_t target[MAX_PATH];
    DnPatchTarget(target, ARRAY_COUNT(target));
    if (installFolder)
        PathCombine(target, installFolder, u"Vy", ARRAY_COUNT(target));
    u32 bytes = 0;
    void* data = FileLock(file, &bytes);
    int started = 0;
    if (bytes)
        started = installFolder ? InInstall(data, bytes, target, (int)launchFlag) : OsPatchInstall(data, bytes, target, (int)launchFlag);
    FileUnlock(file, data);
    HandleClose(file);
    if (!started)
        LogMsg(LOG_ERROR, "New program file %#x (launch flag %u) refused", programFileId, launchFlag);
    return started != 0;
}

u32 DnRequestStartupFilesFor(bool image) {
    u32 count = 0;
    const u32* ids = ConstManifestGet(CONST_MANIFEST_STARTUP, &count);
    const u32 word = image ? (FC_REQUEST_ALL | 2) : 2;
    if (!count && !(word & FC_REQUEST_ALL))
        return 0;  // nothing to fetch
    static const u32 s_none = 0;
    DnApiSetActive();
    return FcApiRequest(ids ? ids : &s_none, count, word);
}

namespace {

u32 DnRequestStartupFiles() {
    return DnRequestStartupFilesFor(s_image);
}

// The state of the open request: done when none is open.
u32 DnRequestState() {
    return s_request ? FcApiGetTaskState(s_request) : FILECLI_STATE_DONE;
}

}  // namespace

bool DnFileClientStarted() {
    return s_fileClientStarted;
}

void DnFileClientStop() {
    if (s_fileClientStarted) {
        FcApiShutdown();
        DnBloatInstall(false);
    }
    s_fileClientStarted = false;
    s_pollState = DN_STATE_IDLE;
    s_request = 0;
}

void DownloadStartHeadless(bool image, u32 fqdn) {
    DnAssertMainContext();
    s_image = image;
    s_pollState = DN_STATE_IDLE;
    s_request = 0;
    if (DnApiIsDisabled()) {
        s_pollState = DN_STATE_COMPLETE;
        return;
    }
    DnStartFileClient(fqdn);
}

u32 DownloadPoll() {
    DnAssertMainContext();
    if (!s_fileClientStarted)
        return s_pollState;
    FcApiPoll();
    switch (s_pollState) {
        case DN_STATE_IDLE: {
            FcApiPoll();
            u32 programFileId = 0;
            if (FcApiGetProgramFileId(&programFileId) > FILECLI_STATE_CONNECTED) {
                if (!programFileId) {
                    s_pollState = DN_STATE_FAILED;
                } else if (programFileId != ConstManifestGetVersion()) {
                    DnApiSetActive();
                    s_request = FcApiRequestProgram();
                    s_pollState = DN_STATE_EXECUTABLE;
                } else {
                    s_request = DnRequestStartupFiles();
                    s_pollState = DN_STATE_MANIFEST;
                }
                FcApiPoll();
            }
            break;
        }
        case DN_STATE_EXECUTABLE: {
            const u32 state = DnRequestState();
            if (state > FILECLI_STATE_CONNECTED) {
                u32 programFileId = 0;
                FcApiGetProgramFileId(&programFileId);
                if (state >= FILECLI_STATE_CONNECT_FAILURE || !DnWriteNewExecutable(programFileId, s_image ? 1 : 0, nullptr))
                    s_pollState = DN_STATE_FAILED;
                else
                    s_pollState = DN_STATE_PATCHED;
                s_request = 0;
            }
            break;
        }
        case DN_STATE_MANIFEST: {
            const u32 state = DnRequestState();
            if (state >= FILECLI_STATE_CONNECT_FAILURE)
                s_pollState = DN_STATE_FAILED;
            else if (state == FILECLI_STATE_DONE)
                s_pollState = DN_STATE_COMPLETE;
            if (s_pollState != DN_STATE_MANIFEST)
                s_request = 0;
            break;
        }
        default:
            break;
    }
    return s_pollState;
}

void DnSetPatchTargetForTest(const char16_t* path) {
    StrCopy(s_testTarget, path ? path : u"", ARRAY_COUNT(s_testTarget));
}
