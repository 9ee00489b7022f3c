#include "Ui/Ui.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

namespace {

bool    s_started;
u32     s_startResultForTest;
FrameId s_rootFrame;

}  // namespace

u32 UiStart(LogQueue* logQueue, const MainCliLoginInfo* login) {
    (void)logQueue;
    (void)login;
    if (s_startResultForTest) {
        s_started = true;
        // The frame system without a device: frames, layout, timers and broadcasts run, nothing draws.
        FrameInitForTest(1);
        LogMsg(LOG_DEBUG, "UI: start (test)");
        return s_startResultForTest;
    }
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
    if (!device) {
        LogMsg(LOG_ERROR, "UI start failed: the graphics device could not be created (back end %u)",
               GrDeviceChooseInterface());
        return 0;
    }
    // The device stands; the UI shell (fonts, text styles, forms, screens) does not exist in this
    // build yet.
    HandleClose(device);
    LogMsg(LOG_ERROR, "UI start failed: the UI shell does not exist in this build");
    return 0;
}

void UiShutdown() {
    LogMsg(LOG_DEBUG, "UI: shutdown%s", s_started ? "" : " (not started)");
    FrameShutdown();
    s_rootFrame = 0;
    s_started = false;
}

void UiCreateRoot() {
    // "Root" fills the frame system's root, which is the screen.
    s_rootFrame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, nullptr, nullptr, u"Root");
    LogMsg(LOG_DEBUG, "UI: root frame %u", s_rootFrame);
}

FrameId UiGetRootFrame() {
    return s_rootFrame;
}

void UiSetStartResultForTest(u32 result) {
    s_startResultForTest = result;
}
