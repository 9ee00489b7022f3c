// The network diagnostic tool's entry. Its connectivity tests need the socket layer and its
// windows the dialog layer; until those stand, a start with "diag" says so and ends.
#include "Net/DiagLib/Diag.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

const char16_t* DiagGetReportName() {
    return u"NetworkDiag.log";
}

void DiagRun(const char16_t* reportPath) {
    ASSERT(reportPath);
    LogMsg(LOG_ERROR, "Network diagnostic tool is not available in this build; no report written to %S", reportPath);
}
