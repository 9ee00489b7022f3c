// The UI's test start: the frame system without a device in place of the device start.
#include "Ui/UiTest.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameTest.h"
#include "Ui/UiPrivate.h"

namespace {

u32 s_startResult;

u32 StartWithoutDevice() {
    FrameInitForTest(1);
    LogMsg(LOG_DEBUG, "UI: start (test)");
    return s_startResult;
}

}  // namespace

void UiSetStartResultForTest(u32 result) {
    s_startResult = result;
    IUiSetStartProc(result ? StartWithoutDevice : nullptr);
}
