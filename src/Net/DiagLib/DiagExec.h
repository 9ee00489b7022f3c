// Running a command of the diagnostic tool: the words of the command line (split at blanks) are
// started directly, never through a shell, with standard output and error copied into a report
// in whole lines by two reader threads.
#pragma once

#include "Base/Os/Types.h"

class DiagCancel;
class DiagReport;

constexpr u32 DIAG_READ_BYTES = 8192;  // one read of a reader; a longer line is cut here

// Adds "*--> command <--*", runs the command and adds its output; outputFile (system path, or
// null) takes standard output instead of the report. A set cancel kills the command (and what it
// started) and counts as exit code 1; a nonzero exit code of a command that ended by itself adds
// "'command' exit code N" without a newline. Failures to start are added as text.
void DiagExec(DiagReport& report, const char* command, const DiagCancel* cancel, const char* outputFile);
