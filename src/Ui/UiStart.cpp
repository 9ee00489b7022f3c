#include "Ui/Ui.h"

#include "Engine/Gr/Gr.h"

namespace {

bool s_started;
u32  s_startResultForTest;

}  // namespace

u32 UiStart(LogQueue* logQueue, const MainCliLoginInfo* login) {
    (void)logQueue;
    (void)login;
    if (s_startResultForTest) {
        s_started = true;
        LogMsg(LOG_DEBUG, "UI: start (test)");
        return s_startResultForTest;
    }
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
    if (!device) {
        LogMsg(LOG_ERROR, "UI start failed: the graphics device could not be created (back end %u)",
               GrDeviceChooseInterface());
        return 0;
    }
    // The device stands; the frames and windows of the interface do not exist in this build yet.
    HandleClose(device);
    LogMsg(LOG_ERROR, "UI start failed: the interface frames do not exist in this build");
    return 0;
}

void UiShutdown() {
    LogMsg(LOG_DEBUG, "UI: shutdown%s", s_started ? "" : " (not started)");
    s_started = false;
}

void UiCreateRoot() {
    LogMsg(LOG_DEBUG, "UI: root frame: no frame system in this build");
}

void UiSetStartResultForTest(u32 result) {
    s_startResultForTest = result;
}
