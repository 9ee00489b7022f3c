// Private to the crash reporter: the report buffer and its writer, facts collected ahead of
// time (modules, system, thread stacks), safe memory reads, and the minidump writer.
//
// Everything reachable from a signal handler here is async-signal-safe: no heap, no locks of
// the program, only system calls and the program's own non-allocating formatter.
#pragma once

#include "Base/Os/Types.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/types.h>
#include <ucontext.h>

#include <atomic>
#include <climits>

// ---- Report buffer -----------------------------------------------------------------------------
constexpr u32 ERR_TEXT_BYTES = 0x80000;  // 524,288 bytes of report text; more is cut

struct ErrReport {
    u32  length;                  // bytes of text, without the terminator
    char logPath[PATH_MAX];       // the crash log in the system's form; empty: not written
    char text[ERR_TEXT_BYTES + 1];
};

ErrReport* ErrReportTake();                  // from virtual memory (a static block when that fails)
void       ErrReportRelease(ErrReport* report);
// Formats into the free rest of the text; a line feed not after a carriage return becomes a space.
void ErrReportPrintf(ErrReport* report, const char* format, ...);
void ErrReportAppendRaw(ErrReport* report, const char* text, u32 bytes);  // as much as fits, unchanged
void ErrReportAppendToLog(const ErrReport* report);                       // O_APPEND write of the text

// ---- A thread's captured state -----------------------------------------------------------------
struct ErrThreadState {
    pid_t       tid;
    char16_t    name[16];
    bool        captured;     // uc and fp hold the thread's registers
    bool        signalFrame;  // uc came from a signal (the first frame's rip is not a return address)
    bool        hasFp;
    ucontext_t  uc;
    struct _libc_fpstate fp;
    u64         stackLo;      // the stack bytes [stackLo, stackHi) put into the minidump
    u64         stackHi;
};

// Fills stackLo/stackHi: from just below rsp (the red zone) up to the thread's known stack top,
// or as far as memory is readable, at most maxBytes.
void ErrThreadFindStack(ErrThreadState* state, u64 maxBytes);

// ---- Report sections (ErrReport.cpp) -----------------------------------------------------------
enum class ErrCause { Assertion, Signal, Deadlock };

struct ErrCauseInfo {
    ErrCause    cause;
    const char* expression;  // Assertion
    const char* sourceFile;
    int         line;
    int         signo;       // Signal
    int         code;        // si_code
    u64         address;     // si_addr
    bool        writeFault;  // SIGSEGV/SIGBUS from a write
};

void ErrReportHead(ErrReport* report, const ErrCauseInfo& cause, const char* dumpFileName);  // sections 1 to 5
void ErrReportThread(ErrReport* report, const ErrThreadState& thread, bool withMemory);     // one thread block
void ErrReportLogs(ErrReport* report);    // "Error Logs" from the in-memory log
void ErrReportExtra(ErrReport* report);   // the sections of ErrReportSection

// ---- Facts collected ahead of time (ErrSnapshot.cpp) -------------------------------------------
constexpr u32 ERR_MAX_MODULES       = 1024;
constexpr u32 ERR_BUILD_ID_BYTES    = 32;

struct ErrModule {
    u64 base;          // lowest loaded address of the object
    u64 size;          // bytes from base to the end of its last loaded segment
    u32 nameOffset;    // into ErrModuleList::names
    u32 nameBytes;     // without terminator
    u32 buildIdBytes;  // 0: no build id note
    u8  buildId[ERR_BUILD_ID_BYTES];
};

struct ErrModuleList {
    u32       count;
    u64       adds, subs;  // the loader's counters when the list was taken
    ErrModule modules[ERR_MAX_MODULES];
    u32       namesUsed;
    char      names[256 * 1024];
};

// The latest list (the program first). Never null after the static initialiser.
const ErrModuleList* ErrModulesGet();
void ErrModulesRefresh();  // asks the loader again when it has loaded or unloaded since; not from signal handlers
inline const char* ErrModuleName(const ErrModuleList* list, const ErrModule& module) {
    return list->names + module.nameOffset;
}

struct ErrSystemFacts {
    char hostName[129];    // "*unknown*" when unreadable
    char ipAddr[257];      // IPv4 addresses separated by single spaces
    u32  processors;
    char cpuVendor[12];    // not terminated
    u32  cpuSignature;     // family, model, stepping in bits 8-11, 4-7, 0-3
    u32  cpuLeaf1Eax, cpuLeaf1Edx;
    u32  osMajor, osMinor, osBuild;
    char osText[192];      // kernel name, release and version
    long utcOffsetSec;     // local time minus UTC when last refreshed
    char exePath[PATH_MAX];  // the program's file, system form
};

const ErrSystemFacts* ErrSystemGet();
void ErrSystemRefresh(bool addresses);  // local time offset, and the addresses (uses the heap); not from signal handlers

// Stack bounds of threads that called ErrThreadInit (and the main thread).
void ErrStackRegister(pid_t tid, u64 lo, u64 hi);
void ErrStackUnregister(pid_t tid);
bool ErrStackFind(pid_t tid, u64* lo, u64* hi);

// Copies up to bytes from address src of this process into dst without faulting; returns the
// bytes copied from the start (fewer when a page is unreadable).
u64 ErrSafeRead(void* dst, u64 src, u64 bytes);

// ---- Files -------------------------------------------------------------------------------------
const char* ErrDataFolderSys();   // the data folder in the system's form, or null while unset (DataFolder.cpp)
void ErrLogPath(char* dst, u32 dstBytes);   // data folder (or the executable's directory) + "/Quillfen.log"
void ErrDumpPath(char* dst, u32 dstBytes);  // report folder + "/Crash.dmp"; "Crash.dmp" while unset
u32  ErrWriteAll(int fd, const void* data, u64 bytes);  // write(2) until done; 0 on failure

// ---- Minidump (ErrMiniDump.cpp) ----------------------------------------------------------------
struct ErrDumpException {
    u32 threadIndex;  // into the thread array
    u32 signo;
    u32 code;
    u64 address;
};

// Writes "Crash.dmp": system info, the exception (when given), the threads with their captured
// registers and stacks, the modules and the stack memory. Best effort.
void ErrWriteMiniDump(const char* path, const ErrThreadState* threads, u32 count, const ErrDumpException* exception);

// ---- Watchdog (ErrError.cpp) -------------------------------------------------------------------
// A fatal report runs under a watchdog that ends the process when the report takes too long;
// the crash path stops it before it waits for the user's answer to the dialog.
void ErrReportWatchdogStop();

// ---- Dialog (ErrDialog.cpp) --------------------------------------------------------------------
// The crash path's dialog: starts the program's dialog copy (ErrDialog.cpp) and waits for it;
// nothing without a display. Async-signal-safe. Returns 0.
u32 ErrShowCrashDialog(const char* moduleName, const char* title, const char* sourceFile, int line,
                       u32 textCapacity, const char* text);
const char* ErrGetDialogText(u32 index);  // the current text; index < ERR_DIALOG_TEXTS
const char* ErrGetReplyAddress();         // UTF-8; the sender address until one is set
// Shows the crash dialog in this process and returns when it closes (the mail, when sent, uses
// the end of text's textCapacity bytes). Returns 0.
u32 ErrCrashDialog(const char* moduleName, const char* title, const char* sourceFile, int line, u32 textCapacity,
                   char* text);
// In the dialog's process: hides the crashed process's full-screen and always-on-top windows
// (X11), which would cover the dialog.
void ErrHideCrashedWindows(pid_t pid);

// ---- Recovery from a fault inside the report -----------------------------------------------------
// Steps that follow pointers the failed program left behind (the stack walk, the log's list)
// arm this jump; a fault while it is armed abandons the step and the report goes on after it.
extern sigjmp_buf        g_errRecover;
extern std::atomic<bool> g_errRecoverArmed;

#define ERR_GUARDED(statement)                                  \
    do {                                                        \
        if (sigsetjmp(g_errRecover, 1) == 0) {                  \
            g_errRecoverArmed.store(true);                      \
            statement;                                          \
        }                                                       \
        g_errRecoverArmed.store(false);                         \
    } while (0)

// ---- Registers -----------------------------------------------------------------------------------
// Completes a context taken by getcontext, which leaves out rax, the flags and the segments.
void ErrCompleteOwnContext(ucontext_t* uc);
u16  ErrReadDs();
u16  ErrReadEs();
