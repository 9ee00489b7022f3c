// The archive update as the main context sees it. Updating needs the file servers, which come
// with the network client: until then an update has nothing to download and ends complete.
#include "Download/Dn.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Download/DnTest.h"

#include <algorithm>
#include <atomic>

namespace {

constexpr u32 DN_SCRIPT_STEPS = 64;

// Game thread only (the main context calls every function here).
std::atomic<u32> s_state;
// These three are reported while no test script runs. Nothing here sets them to anything but zero.
u32              s_stage;
u32              s_percent;
u32              s_filesRemaining;
bool             s_gameStarted;

DnProgressStepForTest s_script[DN_SCRIPT_STEPS];
u32                   s_scriptCount;
// Index of the step that the next DnGetState hands out; it stops at the last step.
u32                   s_scriptNext;
// The step DnGetState handed out last, null until its first call after a script is set.
const DnProgressStepForTest* s_scriptStep;

void DnAssertMainContext() {
    ASSERT(!PropIsDefault());
    ASSERT(PropIsInteractive());
}

}  // namespace

// Ends at once: the arguments are only logged, the state becomes complete and 1 is returned.
u32 DnSplashRun(u32 notInstalled, u32 image, u32 updateOrRepair, u32 reserved, u32 fqdn) {
    DnAssertMainContext();
    (void)reserved;
    LogMsg(LOG_DEBUG,
           "Download: splash update (not installed %u, image %u, update %u, fqdn %u): nothing to download "
           "in this build, the archive is used as it is",
           notInstalled, image, updateOrRepair, fqdn);
    s_state = DN_STATE_COMPLETE;
    return 1;
}

// Leaves the same complete state as DnSplashRun, but has no result to return.
void DnStartHeadless(u32 image, u32 reserved) {
    DnAssertMainContext();
    (void)reserved;
    LogMsg(LOG_DEBUG, "Download: headless update (image %u): nothing to download in this build", image);
    s_state = DN_STATE_COMPLETE;
}

// Does not touch a running test script or the state.
void DnTrackReset(u32 a, u32 b) {
    (void)a;
    (void)b;
    s_stage = 0;
    s_percent = 0;
    s_filesRemaining = 0;
}

// With a script each call moves one step on and then repeats the last: three steps are read as 0,
// 1, 2, 2. Polling more often therefore runs through the script faster.
u32 DnGetState() {
    if (s_scriptCount) {
        s_scriptStep = &s_script[s_scriptNext];
        s_scriptNext = std::min(s_scriptNext + 1, s_scriptCount - 1);
        return s_scriptStep->state;
    }
    return s_state;
}

// Never advances the script, so its values belong to the state read just before. Until DnGetState
// has been called, the unscripted values are given. Null outputs are skipped.
void DnGetProgress(u32* stage, u32* percent, u32* kind, u32* a, u32* b, u32* filesRemaining) {
    const bool scripted = s_scriptCount && s_scriptStep;
    if (stage)
        *stage = scripted ? s_scriptStep->stage : s_stage;
    if (percent)
        *percent = scripted ? s_scriptStep->percent : s_percent;
    if (kind)
        *kind = 0;
    if (a)
        *a = 0;
    if (b)
        *b = 0;
    if (filesRemaining)
        *filesRemaining = scripted ? s_scriptStep->filesRemaining : s_filesRemaining;
}

void DnGameStarted() {
    s_gameStarted = true;
    LogMsg(LOG_DEBUG, "Download: game started, background downloading has nothing to do in this build");
}

// The steps are copied, so the caller's array need not outlive the call. A count of 0 ends the
// script and brings back the real state.
void DnSetProgressScriptForTest(const DnProgressStepForTest* steps, u32 count) {
    ASSERT(count <= DN_SCRIPT_STEPS);
    std::copy(steps, steps + count, s_script);
    s_scriptCount = count;
    s_scriptNext = 0;
    s_scriptStep = nullptr;
}
