#include "Ui/Ui.h"
#include "Ui/UiPrivate.h"

#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Sound/Snd.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Services/UiInput.h"

#include <cstring>

namespace {

bool                s_started;
bool                s_driverErrorHandler;
UiStartProc         s_startProc;
FrameId             s_rootFrame;
MainCliLoginInfo    s_startInfo;
const UiMockDevice* s_mockDevice;

// Capabilities the "noshaders" switch takes from the device: every shader path.
constexpr u32 UI_NO_SHADER_CAPS = 0x3008000;

// A graphics driver that failed beyond repair ends the program.
void UiOnDriverError(const EventInfo*, const void*) {
    LogMsg(LOG_ERROR, "Driver internal error encountered.");
    EventContextClose();
}

}  // namespace

u32 UiStart(LogQueue* logQueue, const MainCliLoginInfo* login) {
    (void)logQueue;
    ASSERT(login);
    std::memcpy(&s_startInfo, login, sizeof(s_startInfo));
    if (s_startProc) {
        s_started = true;
        return s_startProc();
    }
    s_mockDevice = UiMockDeviceFind(ParamGetString(PARAM_STRING_MOCK));

    HGrDevice device = nullptr;
    if (!UiCreateDevice(&device, s_startInfo.safeMode, s_mockDevice)) {
        LogMsg(LOG_ERROR, "UI start failed: the graphics device could not be created (back end %u)",
               device ? GrDeviceGetInterface(device) : GrDeviceChooseInterface());
        HandleCloseSafe(device);
        EventContextClose();
        return 0;
    }

    EventRegisterHandler(EVENT_DRIVER_ERROR, UiOnDriverError, 0);
    s_driverErrorHandler = true;
    GrDeviceSetDefault(device);
    if (ParamGetFlag(PARAM_FLAG_NOSHADERS))
        GrDeviceDisableCaps(device, UI_NO_SHADER_CAPS);
    // The frame system keeps a reference of its own, and the event context one more while it runs:
    // the device lives until both are gone, so this handle is closed once the frames stand.
    FrameInit(device);
    IUiInstallGamepadProcs();
    // The sound devices attach to the game window.
    SndSetWindow(GrDeviceGetWindow(device));
    if (s_mockDevice)
        FrameSetDpiScaling(1, s_mockDevice->dpi);
    else
        FrameSetDpiScaling(PrefGetFlag(PREF_FLAG_DPI_SCALING) ? 1 : 0, 0);
    HandleClose(device);
    if (ParamGetFlag(PARAM_FLAG_NOUI))
        FrameShowUi(0);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_LOD, s_startInfo.textureLod);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_LOD, s_startInfo.textureLod);
    s_started = true;
    LogMsg(LOG_DEBUG, "UI: start on back end %u", GrDeviceGetInterface(nullptr));
    return 1;
}

void UiStop() {
    LogMsg(LOG_DEBUG, "UI: stop%s", s_started ? "" : " (not started)");
    if (s_driverErrorHandler && PropContextGet())
        EventUnregisterHandler(EVENT_DRIVER_ERROR, UiOnDriverError);
    s_driverErrorHandler = false;
    UiInputReleaseImages();
    SndSetWindow(nullptr);
    FrameShutdown();
    s_rootFrame = 0;
    s_started = false;
    // The record stays for UiGetStartInfo; the password in it is no longer needed.
    OsSecureZero(s_startInfo.password, sizeof(s_startInfo.password));
}

const MainCliLoginInfo* UiGetStartInfo() {
    return &s_startInfo;
}

const UiMockDevice* UiGetMockDevice() {
    return s_mockDevice;
}

void UiCreateRoot() {
    // "Root" fills the frame system's root, which is the screen.
    s_rootFrame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, nullptr, nullptr, u"Root");
    LogMsg(LOG_DEBUG, "UI: root frame %u", s_rootFrame);
}

FrameId UiGetRootFrame() {
    return s_rootFrame;
}

void IUiSetStartProc(UiStartProc proc) {
    s_startProc = proc;
}
