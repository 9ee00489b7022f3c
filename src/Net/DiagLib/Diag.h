// Network diagnostic tool: six connectivity tests run one after another in a small dialog, with
// everything they find collected into a text report the player can send to support.
//
//   DiagGetReportName   the report's file name, "NetworkDiag.log"
//   DiagSettings        the build number and the host names the tests reach
//   DiagSetSettings, DiagGetSettings
//   DiagRun             shows the dialog, runs the tests and returns when it is closed
#pragma once

#include "Base/Os/Types.h"

constexpr u32 DIAG_HOST_BYTES = 128;  // a host name in UTF-8, terminator included; "host:port" allowed

struct DiagSettings {
    u32  build;                         // the program's build number, in the report's first line
    u32  fqdn;                          // the file and authentication servers' names end with the root's dot
    char addressHost[DIAG_HOST_BYTES];  // a web page that answers with the caller's external address
    char diagHost[DIAG_HOST_BYTES];     // the maker's diagnostic host (connects)
    char gatewayHost[DIAG_HOST_BYTES];  // a regional publisher's gateway (connects)
    char routeHost[DIAG_HOST_BYTES];    // the host the route is traced to
};

const char16_t* DiagGetReportName();
void                DiagSetSettings(const DiagSettings& settings);  // before DiagRun
const DiagSettings& DiagGetSettings();  // defaults: build 0, names under "vyrelm.example"

// Runs the tool with its report at reportPath: the dialog lists the tests and their status while
// a worker runs them; Cancel stops after the current test, "&View results" ends the dialog, and
// then the report is opened with the desktop's opener. Returns 1 when the results were viewed,
// else 0. Without a display the tests run without the dialog and the report is written (0); a
// quit request (IoRequestQuit) cancels them as Cancel does.
// Asserts "reportPath".
int DiagRun(const char16_t* reportPath);
