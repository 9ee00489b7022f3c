// Log: the program's one diagnostic channel. A message is formatted with a severity and the
// finished wide text is handed to up to four sinks: the in-memory queue (kept for readers such
// as the crash reporter) and the text files.
//
//   Severities    LOG_DEBUG, LOG_PERF, LOG_ERROR, LOG_FATAL (LOG_NUM_LOGTYPES of them), LogTypeName
//   Logging       LogMsg, LogMsgW, LogMsgV
//   Once only     LogMsgOnce, LogMsgOnceW: the same text from the same place at most once in 10 s
//   Sinks         LogSink, LogSinkRegister, LogSinkUnregister
//   Queue         LogQueueOpen, LogQueueOpenInPlace, LogQueueRead, LogQueueClose
//   Text files    LogFileOpen, LogFileClose
//
// Formats follow StrPrintf (Windows meanings of %s and %S); a text is cut at LOG_CHARS - 1
// characters and narrow text becomes wide as UTF-8. Any thread may log: formatting runs without
// the log lock, the sinks and the queue and file functions take it (it is re-entrant).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"

#include <cstdarg>

constexpr u32 LOG_DEBUG = 0, LOG_PERF = 1, LOG_ERROR = 2, LOG_FATAL = 3, LOG_NUM_LOGTYPES = 4;

constexpr u32 LOG_CHARS               = 1024;   // message buffer, terminator included
constexpr u32 LOG_ONCE_WINDOW_MS      = 10000;  // LogMsgOnce suppresses repeats this long
constexpr u32 LOG_ONCE_RECORDS        = 1024;   // of at most this many texts; the oldest go first
constexpr u32 LOG_QUEUE_FLAG_OLDEST   = 1;      // LogQueueOpen: start at the oldest kept message
constexpr u32 LOG_SINK_SLOTS          = 4;
// The queue keeps messages that a reader has not read up to this many bytes of message blocks
// (record and text); past it the oldest go, except one that a reader was just given.
constexpr u32 LOG_QUEUE_BYTES         = 2u << 20;

using LogSink = void (*)(u32 severity, const char16_t* text);

// A queued message or a reader's place in the message list (a queue is its reader's marker).
// Message text follows the record in the same heap block. Callers only hold LogQueue pointers,
// or provide the storage of one to LogQueueOpenInPlace; the fields are the log's own.
struct LogNode {
    TLink<LogNode> m_link;
    u32            m_severity;  // LOG_NUM_LOGTYPES marks a reader
    u32            m_flags;
    u32            m_bytes;     // a message's block, counted against LOG_QUEUE_BYTES
};
using LogQueue = LogNode;

const char* LogTypeName(u32 severity);  // "Debug", "Perf", "Error", "Fatal"; severity < LOG_NUM_LOGTYPES

// ---- Logging -----------------------------------------------------------------------------------
void LogMsg(u32 severity, const char* format, ...);                 // format, convert to wide, hand to every sink in slot order
void LogMsgW(u32 severity, const char16_t* format, ...);            // the same with a wide format
void LogMsgV(u32 severity, const char16_t* format, va_list argListPtr);

// Logs unless the same text was logged from the same sourceFile pointer (identity, not content)
// and sourceLine within the last LOG_ONCE_WINDOW_MS of TimeGetMs. The text reaches the sinks as
// formatted, never formatted again.
void LogMsgOnce(u32 severity, const char* sourceFile, u32 sourceLine, const char* format, ...);
void LogMsgOnceW(u32 severity, const char* sourceFile, u32 sourceLine, const char16_t* format, ...);

// ---- Sinks -------------------------------------------------------------------------------------
bool LogSinkRegister(LogSink sink);    // takes the first empty slot; false when all are taken
void LogSinkUnregister(LogSink sink);  // clears the slot holding sink; an unknown sink is ignored

// ---- Queue -------------------------------------------------------------------------------------
// A reader of the in-memory queue. Flag LOG_QUEUE_FLAG_OLDEST starts at the oldest message still
// kept, else the reader sees only later messages. Messages stay in memory while some reader may
// still read them, the newest LOG_QUEUE_BYTES of them: a reader that lags further loses the
// oldest. The first open queue registers the queue sink, the last close unregisters it.
LogQueue*       LogQueueOpen(u32 flags);                      // allocates the reader's marker
void            LogQueueOpenInPlace(LogQueue* logQ, u32 flags);  // caller's storage, no allocation (crash path)
// The next message for this reader, or null with *severity = LOG_NUM_LOGTYPES when none is left.
// The text stays valid until this reader's next read or close. Never allocates.
const char16_t* LogQueueRead(LogQueue* logQ, u32* severity);
void            LogQueueClose(LogQueue* logQ);                // asserts "logQ"; frees what LogQueueOpen allocated

// ---- Text files --------------------------------------------------------------------------------
// Creates or truncates the file at path (UTF-8 at the system boundary); lines "<Severity>: <text>"
// flushed one by one. Returns the file's number (1-based), or 0 when it cannot be opened.
u32  LogFileOpen(const char16_t* path);
// Closes a file; the last open file takes over its number. Numbers outside 1..count are ignored.
void LogFileClose(u32 fileNumber);
