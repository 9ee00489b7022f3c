// Assertions and crash reports: the one way the program ends on a broken invariant or a fault.
//
//   ErrAssert            reports a failed assertion and ends the process with exit code 1
//   ASSERT, ASSERT_MSG   call ErrAssert with the expression text (or a message), file and line
//   ErrReportSection     adds a titled section to every later crash report
//   ErrSetThreadSection  a section the calling thread writes into a report of its own failure
//   ErrSetReportFolder   where "Crash.dmp" goes (first call only; created with its parents)
//   ErrSetDialogText     the ten texts of the crash dialog
//   ErrSetReplyAddress   the user's address for the report mail
//   ErrThreadInfo        a thread of the deadlock check report
//   ErrDeadlockReport    writes a report of the given threads; the process goes on
//   ErrThreadInit        gives the calling thread the alternate stack its crash report runs on
//
// A crash report is appended to "Quillfen.log" in the data folder (DataFolder.h) and a minidump
// "Crash.dmp" is written to the report folder. Processor faults (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGABRT) are reported the same way by signal handlers installed before the program's
// entry; a lone break instruction (SIGTRAP) is stepped over (OsBreak.h). SIGPIPE, caught there
// too, ends nothing: a write to a pipe or socket whose reader has gone fails with EPIPE (the
// programs this one starts get the default back). The report path takes no heap
// memory and no lock that the failing thread may hold; a report not written within 30 seconds
// ends the process all the same (exit code 1), and only the crash dialog's wait for the user is
// without limit.
//
// Assertions stay on in every build. They guard the program's own invariants; outside data
// (files, messages, the command line) is checked and rejected, never asserted.
#pragma once

#include "Base/Os/Types.h"

#include <sys/types.h>

constexpr u32 ERR_DIALOG_TEXTS         = 10;   // ErrSetDialogText indexes 0..9
constexpr u32 ERR_REPLY_ADDRESS_CHARS  = 128;  // reply address, narrow, terminator included
constexpr u32 ERR_THREAD_NAME_CHARS    = 16;

// Never returns. A null sourceFile stands for the reporter's own source.
[[noreturn]] void ErrAssert(const char* expression, const char* sourceFile, int line);

#define ASSERT(expr) ((expr) ? (void)0 : ErrAssert(#expr, __FILE__, __LINE__))
#define ASSERT_MSG(expr, message) ((expr) ? (void)0 : ErrAssert(message, __FILE__, __LINE__))

// Appends "*--> title <--*" and the text, each as a CR LF line, to the sections every later
// report ends with. Any thread, any time; text beyond the report's size is dropped.
void ErrReportSection(const char* title, const char* text);
// While set, a report of a failure on the calling thread (an assertion, a fault, an abort) ends
// with the section "title" whose text proc writes into out (at most chars, terminated; returns
// the characters written, 0 for no section). proc runs on the crash path: it may take no lock
// and no heap memory. A null proc clears the calling thread's section.
using ErrThreadSectionProc = u32 (*)(char* out, u32 chars);
void ErrSetThreadSection(const char* title, ErrThreadSectionProc proc);
// Only the first call counts: a relative path is taken from the executable's directory. The
// folder is created with its missing parents.
void ErrSetReportFolder(const char16_t* path);
void ErrSetDialogText(u32 index, const char* text);   // index >= ERR_DIALOG_TEXTS is ignored; cut to 1023 bytes
void ErrSetReplyAddress(const char16_t* address);      // kept as UTF-8, cut to 127 bytes

struct ErrThreadInfo {
    pid_t    tid;                          // kernel thread id (gettid)
    char16_t name[ERR_THREAD_NAME_CHARS];  // shown before "Thread" in its block
};

// The deadlock check report: each listed thread is stopped by a signal while its registers
// and stack are read, then released; "Check Deadlock" with every thread's block is appended
// to the crash log and the minidump holds every thread. No dialog; the process goes on. A
// thread that does not stop within a second is listed without registers.
void ErrDeadlockReport(const ErrThreadInfo* threads, u32 count);

// Installs the calling thread's alternate signal stack (so that a stack overflow can still be
// reported) and records its stack bounds for the minidump. Named threads call it at their start;
// the main thread has it before the program's entry. Undone when the thread ends.
void ErrThreadInit();
