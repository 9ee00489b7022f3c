#include "Ui/Ui.h"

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
    LogMsg(LOG_ERROR, "UI start failed: no graphics device exists in this build");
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
