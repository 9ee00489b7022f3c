// Network diagnostic tool: connectivity tests in their own windows and a written report.
//
//   DiagGetReportName  the report's file name, "NetworkDiag.log"
//   DiagRun            runs the tool and returns when it is closed
#pragma once

#include "Base/Os/Types.h"

const char16_t* DiagGetReportName();
// Runs the tool with its report at reportPath. The tests and their windows are not part of this
// build yet: it logs (severity Error) that the tool is not available and returns at once,
// writing no report. Asserts "reportPath".
void DiagRun(const char16_t* reportPath);
