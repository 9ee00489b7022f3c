// Log: the program's one diagnostic channel. Formats a message with a severity and hands the
// finished wide text to the registered sinks.
//
//   Severities    LOG_DEBUG, LOG_PERF, LOG_ERROR, LOG_FATAL (LOG_NUM_LOGTYPES of them)
//   Logging       LogMsg, LogMsgW
#pragma once

#include "Base/Os/Types.h"

constexpr u32 LOG_DEBUG = 0, LOG_PERF = 1, LOG_ERROR = 2, LOG_FATAL = 3, LOG_NUM_LOGTYPES = 4;

void LogMsg(u32 severity, const char* format, ...);        // printf-style narrow format (Windows %s/%S); text cut at 1023 characters
void LogMsgW(u32 severity, const char16_t* format, ...);   // the same with a wide format
