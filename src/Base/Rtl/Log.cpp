// Formats log messages; the sinks arrive shortly.
#include "Base/Rtl/Log.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

#include <cstdarg>

namespace {
constexpr u32 LOG_CHARS = 1024;
}

void LogMsg(u32 severity, const char* format, ...) {
    ASSERT(format);
    ASSERT_MSG(severity < LOG_NUM_LOGTYPES, "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    char text[LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, LOG_CHARS, format, args);
    va_end(args);
}

void LogMsgW(u32 severity, const char16_t* format, ...) {
    ASSERT(format);
    ASSERT_MSG(severity < LOG_NUM_LOGTYPES, "severity >= 0 && severity < LOG_NUM_LOGTYPES");
    char16_t text[LOG_CHARS];
    va_list args;
    va_start(args, format);
    StrPrintfV(text, LOG_CHARS, format, args);
    va_end(args);
}
