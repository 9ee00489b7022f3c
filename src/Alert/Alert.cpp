// The alerts' run loop.
#include "Alert/Alert.h"
#include "Alert/AlertCtl.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Log.h"

namespace {

bool Run(const char* message, const char* question, u32 urlId) {
    ASSERT(message);
    if (!OsWindowHasDisplay()) {
        LogMsg(LOG_ERROR, "Alert (no display to show it): %s", message);
        return false;
    }
    AlertDlg alert(message, question, urlId);
    // A quit request (a termination signal) ends the alert as closing it does.
    while (!alert.Done() && !OsWindowIsQuitPosted() && alert.Pump(true)) {
    }
    return alert.Answer();
}

}  // namespace

void AlertShow(const char* message, u32 urlId) {
    Run(message, nullptr, urlId);
}

bool AlertAsk(const char* message, const char* question, u32 urlId) {
    ASSERT(question);
    return Run(message, question, urlId);
}
