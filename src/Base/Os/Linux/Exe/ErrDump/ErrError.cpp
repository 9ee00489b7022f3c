// The crash reporter's entries: assertions, the fault handlers, the deadlock check report, the
// alternate signal stacks and the report folder.
//
// One report is written at a time: the first thread to fail owns the reporter and ends the
// process; any other thread that fails meanwhile waits for that end. A fault inside the report
// either returns to a guarded step (ERR_GUARDED) or ends the process at once, and a report that
// is not written within the watchdog's time (a step that waits on a lock the failed program
// holds, a file that does not answer) ends it too: a failure always ends the process.
#include "Base/Os/Path.h"
#include "Base/Os/Err.h"
#include "Base/Os/OsTest.h"
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"

#include "Base/Os/OsBreak.h"
#include "Base/Os/PathFile.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>

sigjmp_buf        g_errRecover;
std::atomic<bool> g_errRecoverArmed{false};

extern "C" __attribute__((weak)) int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size);

namespace {

constexpr int    CRASH_SIGNALS[]        = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr size_t ALT_STACK_BYTES        = 256 * 1024;  // the report itself runs on it
constexpr size_t GUARD_BYTES            = 4096;
constexpr u64    CRASH_STACK_BYTES      = 1024 * 1024; // stack memory of the failing thread in the dump
constexpr u64    DEADLOCK_STACK_BYTES   = 256 * 1024;  // of each thread in the deadlock report
constexpr u64    OVERFLOW_REACH         = 64 * 1024;   // a fault this close below rsp is a stack overflow
constexpr u32    SUSPEND_WAIT_MS        = 1000;
constexpr u32    MAX_REPORT_THREADS     = 256;
constexpr char   CRASH_LOG_NAME[]       = "Quillfen.log";
constexpr char   CRASH_DUMP_NAME[]      = "Crash.dmp";
constexpr u32    REPORT_WATCHDOG_SECONDS = 30;  // far beyond a report's usual fraction of a second

// The thread that is writing a report, 0 when none is.
std::atomic<pid_t> s_reporter{0};

std::atomic<u32> s_watchdogSeconds{REPORT_WATCHDOG_SECONDS};

// Report folder: wide as given, and the system form read by the handlers once published.
std::mutex       s_folderLock;
bool             s_folderSet;
char16_t         s_reportFolder[MAX_PATH];
char             s_reportFolderSys[PATH_SYS_BYTES];
std::atomic<u32> s_reportFolderReady{0};

ErrThreadState s_crashThread;

// Deadlock check: the listed threads answer the suspend signal in their slot and wait there
// until the release generation reaches the one they were stopped in.
struct SuspendSlot {
    std::atomic<pid_t> tid;
    std::atomic<u32>   gen;
    std::atomic<u32>   stopped;
    ucontext_t         uc;
    _libc_fpstate      fp;
    bool               hasFp;
};
SuspendSlot      s_slots[MAX_REPORT_THREADS];
std::atomic<u32> s_slotCount{0};
std::atomic<u32> s_suspendGen{0};
std::atomic<u32> s_releaseGen{0};

pid_t Tid() {
    return (pid_t)syscall(SYS_gettid);
}

int SuspendSignal() {
    return SIGRTMAX - 3;
}

void FutexWait(std::atomic<u32>* word, u32 value, long timeoutNs) {
    timespec timeout = {timeoutNs / 1000000000, timeoutNs % 1000000000};
    syscall(SYS_futex, (u32*)word, FUTEX_WAIT_PRIVATE, value, timeoutNs ? &timeout : nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<u32>* word) {
    syscall(SYS_futex, (u32*)word, FUTEX_WAKE_PRIVATE, 0x7FFFFFFF, nullptr, nullptr, 0);
}

u64 ErrNowMs() {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (u64)now.tv_sec * 1000 + (u64)now.tv_nsec / 1000000;
}

void ErrSleepMs(long ms) {
    timespec t = {ms / 1000, (ms % 1000) * 1000000};
    nanosleep(&t, nullptr);
}

void WriteStderr(const char* text) {
    ErrWriteAll(2, text, StrLen(text));
}

void ReportWatchdogExpired(int) {
    WriteStderr("Crash report not finished in time: the process ends without the rest of it\n");
    _exit(1);
}

// From here until ErrReportWatchdogStop, the process ends with exit code 1 when the report is not
// done in time. The alarm is the process's; this thread lets it in, so that some thread takes it
// even when every other one blocks it.
void StartReportWatchdog() {
    struct sigaction action = {};
    action.sa_handler = ReportWatchdogExpired;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    sigaction(SIGALRM, &action, nullptr);
    sigset_t alarmOnly;
    sigemptyset(&alarmOnly);
    sigaddset(&alarmOnly, SIGALRM);
    pthread_sigmask(SIG_UNBLOCK, &alarmOnly, nullptr);
    alarm(s_watchdogSeconds.load());
}

// False when this thread is already writing a report (a failure inside the report).
bool AcquireReporter() {
    pid_t me = Tid();
    for (;;) {
        pid_t expected = 0;
        if (s_reporter.compare_exchange_strong(expected, me))
            return true;
        if (expected == me)
            return false;
        ErrSleepMs(1);
    }
}

const char* ModuleName() {
    const char* path = ErrSystemGet()->exePath;
    const char* slash = StrRChr(path, '/');
    return slash ? slash + 1 : path;
}

// Writes the report of a failed assertion or a fault, the minidump and the crash log; ends the
// process with exit code 1.
[[noreturn]] void FatalReport(const ErrCauseInfo& cause, ErrThreadState* thread, bool withMemory,
                              const ErrDumpException* exception, const char* title, const char* file, int line) {
    ErrReport* report = ErrReportTake();
    ErrLogPath(report->logPath, sizeof(report->logPath));
    char dumpPath[PATH_SYS_BYTES];
    ErrDumpPath(dumpPath, sizeof(dumpPath));
    ErrReportHead(report, cause, CRASH_DUMP_NAME);
    ErrReportThread(report, *thread, withMemory);
    ErrReportLogs(report);
    ErrReportExtra(report);
    ErrWriteMiniDump(dumpPath, thread, 1, exception);
    ErrReportAppendToLog(report);
    ErrShowCrashDialog(ModuleName(), title, file, line, ERR_TEXT_BYTES, report->text);
    ErrReportRelease(report);
    _exit(1);
}

bool IsReadable(u64 address) {
    u8 byte;
    return ErrSafeRead(&byte, address, 1) == 1;
}

void CrashHandler(int signo, siginfo_t* info, void* context) {
    // A lone break instruction has already been passed over: execution goes on behind it.
    if (signo == SIGTRAP && OsFilterBreak(info, (const ucontext_t*)context) < 0)
        return;
    if (s_reporter.load() == Tid()) {
        if (g_errRecoverArmed.exchange(false))
            siglongjmp(g_errRecover, 1);
        WriteStderr("Fault while writing the crash report\n");
        _exit(1);
    }
    if (!AcquireReporter())
        _exit(1);
    StartReportWatchdog();

    ucontext_t* uc = (ucontext_t*)context;
    ErrThreadState* thread = &s_crashThread;
    std::memset(thread, 0, sizeof(*thread));
    thread->tid = Tid();
    thread->captured = true;
    thread->signalFrame = true;
    thread->uc = *uc;
    if (uc->uc_mcontext.fpregs) {
        thread->fp = *uc->uc_mcontext.fpregs;
        thread->hasFp = true;
    }
    u64 address = (u64)info->si_addr;
    // A break instruction's trap carries no address: it is the byte before the saved pointer.
    if (signo == SIGTRAP && info->si_code == SI_KERNEL && !address && uc->uc_mcontext.gregs[REG_RIP])
        address = (u64)uc->uc_mcontext.gregs[REG_RIP] - 1;
    u64 rsp = (u64)uc->uc_mcontext.gregs[REG_RSP];
    bool overflow = signo == SIGSEGV && address < rsp + 4096 && address + OVERFLOW_REACH >= rsp && !IsReadable(address);
    ErrThreadFindStack(thread, CRASH_STACK_BYTES);

    char line[160];
    StrPrintf(line, sizeof(line), "Exception: signal %d code %d at address %p\n", signo, info->si_code, (void*)address);
    WriteStderr(line);

    ErrCauseInfo cause = {};
    cause.cause = ErrCause::Signal;
    cause.signo = signo;
    cause.code = info->si_code;
    cause.address = address;
    cause.writeFault = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0;
    ErrDumpException exception = {0, (u32)signo, (u32)info->si_code, address};
    FatalReport(cause, thread, !overflow, &exception, "Exception", __FILE__, __LINE__);
}

void SuspendHandler(int, siginfo_t*, void* context) {
    int savedErrno = errno;
    u32 gen = s_suspendGen.load(std::memory_order_acquire);
    pid_t me = Tid();
    ucontext_t* uc = (ucontext_t*)context;
    bool mine = false;
    u32 count = s_slotCount.load(std::memory_order_acquire);
    for (u32 i = 0; i < count && s_releaseGen.load() < gen; ++i) {
        SuspendSlot& slot = s_slots[i];
        if (slot.tid.load() != me || slot.gen.load() != gen)
            continue;
        slot.uc = *uc;
        slot.hasFp = uc->uc_mcontext.fpregs != nullptr;
        if (slot.hasFp)
            slot.fp = *uc->uc_mcontext.fpregs;
        slot.stopped.store(1, std::memory_order_release);
        FutexWakeAll(&slot.stopped);
        mine = true;
        break;
    }
    while (mine) {
        u32 released = s_releaseGen.load(std::memory_order_acquire);
        if (released >= gen)
            break;
        FutexWait(&s_releaseGen, released, 0);
    }
    errno = savedErrno;
}

// Per thread: the alternate stack, restored to what was there before when the thread ends.
struct AltStack {
    void*   block = nullptr;
    stack_t previous = {};
    pid_t   tid = 0;
    ~AltStack() {
        if (!block)
            return;
        sigaltstack(&previous, nullptr);
        munmap(block, ALT_STACK_BYTES + GUARD_BYTES);
        ErrStackUnregister(tid);
    }
};
thread_local AltStack t_altStack;

// A fuzz program (one that defines the fuzzer's entry, linked or not) leaves faults, aborts and
// failed assertions to the fuzzer and its sanitizers, which keep the input that caused them; a
// crash report there would end the run with exit code 1 and lose it.
bool IsFuzzProgram() {
    return &LLVMFuzzerTestOneInput != nullptr;
}

// Caught rather than ignored: an ignored signal stays ignored in the programs this one starts,
// a caught one goes back to its default there.
void BrokenPipeHandler(int) {}

void InstallHandlers() {
    // A write to a pipe or socket whose reader has gone (a display server that ended, a helper
    // program or a peer that closed) fails with EPIPE, which the writer handles, instead of
    // ending the process: the display connection's loss must reach its orderly end.
    struct sigaction brokenPipe = {};
    brokenPipe.sa_handler = BrokenPipeHandler;
    brokenPipe.sa_flags   = SA_RESTART;
    sigemptyset(&brokenPipe.sa_mask);
    sigaction(SIGPIPE, &brokenPipe, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = CrashHandler;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    if (!IsFuzzProgram()) {
        for (int signo : CRASH_SIGNALS)
            sigaction(signo, &action, nullptr);
    }

    struct sigaction suspend = {};
    suspend.sa_sigaction = SuspendHandler;
    suspend.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&suspend.sa_mask);
    sigaction(SuspendSignal(), &suspend, nullptr);
}

// Before the program's entry, and before the other modules' globals are built.
__attribute__((constructor(101))) void ErrInstall() {
    ErrSystemRefresh(true);
    ErrModulesRefresh();
    ErrThreadInit();
    InstallHandlers();
}

}  // namespace

void ErrReportWatchdogStop() {
    alarm(0);
}

void ErrReportWatchdogSetForTest(u32 seconds) {
    s_watchdogSeconds.store(seconds ? seconds : REPORT_WATCHDOG_SECONDS);
}

// ---- Registers -------------------------------------------------------------------------------------
u16 ErrReadDs() {
    u16 value;
    asm volatile("mov %%ds, %0" : "=r"(value));
    return value;
}

u16 ErrReadEs() {
    u16 value;
    asm volatile("mov %%es, %0" : "=r"(value));
    return value;
}

void ErrCompleteOwnContext(ucontext_t* uc) {
    u64 flags;
    u16 cs, ss, fs, gs;
    asm volatile("pushfq\n\tpopq %0" : "=r"(flags));
    asm volatile("mov %%cs, %0" : "=r"(cs));
    asm volatile("mov %%ss, %0" : "=r"(ss));
    asm volatile("mov %%fs, %0" : "=r"(fs));
    asm volatile("mov %%gs, %0" : "=r"(gs));
    uc->uc_mcontext.gregs[REG_EFL] = (greg_t)flags;
    uc->uc_mcontext.gregs[REG_CSGSFS] = (greg_t)((u64)cs | ((u64)gs << 16) | ((u64)fs << 32) | ((u64)ss << 48));
}

void ErrThreadFindStack(ErrThreadState* thread, u64 maxBytes) {
    constexpr u64 PAGE = 4096;
    u64 rsp = (u64)thread->uc.uc_mcontext.gregs[REG_RSP];
    u64 lo = (rsp - 128) & ~15ull;  // the red zone below rsp holds live data too
    u64 knownLo = 0, knownHi = 0;
    u64 hi = lo + maxBytes;
    if (ErrStackFind(thread->tid, &knownLo, &knownHi) && rsp >= knownLo && rsp <= knownHi && knownHi < hi)
        hi = knownHi;
    // After a stack overflow rsp may lie in the guard page: start at the first readable page.
    for (u32 i = 0; i < 16 && lo < hi && !IsReadable(lo); ++i)
        lo = (lo | (PAGE - 1)) + 1;
    u64 end = lo;
    while (end < hi && IsReadable(end)) {
        u64 next = (end | (PAGE - 1)) + 1;
        end = next < hi ? next : hi;
    }
    thread->stackLo = lo;
    thread->stackHi = end > lo ? end : lo;
}

// ---- Paths -----------------------------------------------------------------------------------------
void ErrLogPath(char* dst, u32 dstBytes) {
    const char* folder = ErrDataFolderSys();
    if (folder) {
        StrPrintf(dst, dstBytes, "%s/%s", folder, CRASH_LOG_NAME);
        return;
    }
    // The executable's directory: where OsGetDataFolder would put the log.
    const char* exe = ErrSystemGet()->exePath;
    const char* slash = StrRChr(exe, '/');
    if (!slash) {
        dst[0] = 0;
        return;
    }
    StrPrintf(dst, dstBytes, "%.*s/%s", (int)(slash - exe), exe, CRASH_LOG_NAME);
}

void ErrDumpPath(char* dst, u32 dstBytes) {
    if (s_reportFolderReady.load(std::memory_order_acquire))
        StrPrintf(dst, dstBytes, "%s/%s", s_reportFolderSys, CRASH_DUMP_NAME);
    else
        StrCopy(dst, CRASH_DUMP_NAME, dstBytes);
}

void ErrSetReportFolder(const char16_t* path) {
    ASSERT(path);
    std::lock_guard<std::mutex> guard(s_folderLock);
    if (s_folderSet)
        return;
    s_folderSet = true;
    char16_t full[MAX_PATH];
    if (PathIsRelative(path)) {
        char16_t exeDir[MAX_PATH];
        PathGetExeDir(exeDir, ARRAY_COUNT(exeDir));
        PathCombine(full, exeDir, path, ARRAY_COUNT(full));
        PathFromString(full, full, ARRAY_COUNT(full));
    } else if (!PathFromString(full, path, ARRAY_COUNT(full))) {
        full[0] = 0;
    }
    StrCopy(s_reportFolder, full, ARRAY_COUNT(s_reportFolder));
    if (!s_reportFolder[0])
        return;
    PathCreateDirectory(s_reportFolder, PATH_CREATE_PARENTS | PATH_CREATE_PRIVATE);
    // "/" alone would give "//Crash.dmp"; the root's system form is kept without its separator.
    if (PathToSys(s_reportFolderSys, s_reportFolder, sizeof(s_reportFolderSys))) {
        u32 len = StrLen(s_reportFolderSys);
        if (len && s_reportFolderSys[len - 1] == '/')
            s_reportFolderSys[len - 1] = 0;
        s_reportFolderReady.store(1, std::memory_order_release);
    }
    ErrSystemRefresh(true);
}

// ---- Entries ---------------------------------------------------------------------------------------
void ErrAssert(const char* expression, const char* sourceFile, int line) {
    // First, so that the stack walk starts in this routine.
    ucontext_t uc;
    getcontext(&uc);
    if (!sourceFile)
        sourceFile = __FILE__;
    if (!expression)
        expression = "";
    if (!AcquireReporter()) {
        WriteStderr("Assertion failed while writing the crash report: ");
        WriteStderr(expression);
        WriteStderr("\n");
        _exit(1);
    }
    char text[1024];
    StrPrintf(text, sizeof(text), "Assertion failed: %s\n  at %s(%d)\n", expression, sourceFile, line);
    WriteStderr(text);
    if (IsFuzzProgram())
        abort();
    StartReportWatchdog();

    // Ordinary code: the loader's list and the clock's offset can still be asked for.
    ErrModulesRefresh();
    ErrSystemRefresh(false);

    ErrThreadState* thread = &s_crashThread;
    std::memset(thread, 0, sizeof(*thread));
    thread->tid = Tid();
    thread->captured = true;
    thread->uc = uc;
    ErrCompleteOwnContext(&thread->uc);
    if (uc.uc_mcontext.fpregs) {
        thread->fp = *uc.uc_mcontext.fpregs;
        thread->hasFp = true;
    }
    ErrThreadFindStack(thread, CRASH_STACK_BYTES);

    ErrCauseInfo cause = {};
    cause.cause = ErrCause::Assertion;
    cause.expression = expression;
    cause.sourceFile = sourceFile;
    cause.line = line;
    FatalReport(cause, thread, true, nullptr, "Assertion", sourceFile, line);
}

void ErrDeadlockReport(const ErrThreadInfo* threads, u32 listed) {
    ucontext_t own;
    getcontext(&own);
    ErrCompleteOwnContext(&own);
    ErrModulesRefresh();
    ErrSystemRefresh(false);
    if (!AcquireReporter())
        return;
    const u32 count = listed < MAX_REPORT_THREADS ? listed : MAX_REPORT_THREADS;
    size_t statesBytes = sizeof(ErrThreadState) * (count ? count : 1);
    void* block = mmap(nullptr, statesBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        s_reporter.store(0);
        return;
    }
    ErrThreadState* states = (ErrThreadState*)block;

    ErrReport* report = ErrReportTake();
    ErrLogPath(report->logPath, sizeof(report->logPath));
    char dumpPath[PATH_SYS_BYTES];
    ErrDumpPath(dumpPath, sizeof(dumpPath));
    ErrCauseInfo cause = {};
    cause.cause = ErrCause::Deadlock;
    ErrReportHead(report, cause, CRASH_DUMP_NAME);

    // Stop every listed thread.
    u32 gen = s_suspendGen.fetch_add(1) + 1;
    pid_t me = Tid();
    pid_t pid = getpid();
    for (u32 i = 0; i < count; ++i) {
        s_slots[i].tid.store(threads[i].tid);
        s_slots[i].stopped.store(0);
        s_slots[i].gen.store(gen);
    }
    s_slotCount.store(count, std::memory_order_release);
    for (u32 i = 0; i < count; ++i) {
        if (threads[i].tid != me && syscall(SYS_tgkill, pid, threads[i].tid, SuspendSignal()) != 0)
            s_slots[i].tid.store(0);
    }
    u64 deadline = ErrNowMs() + SUSPEND_WAIT_MS;
    for (u32 i = 0; i < count; ++i) {
        if (threads[i].tid == me || !s_slots[i].tid.load())
            continue;
        while (!s_slots[i].stopped.load(std::memory_order_acquire)) {
            u64 now = ErrNowMs();
            if (now >= deadline)
                break;
            FutexWait(&s_slots[i].stopped, 0, (long)(deadline - now) * 1000000);
        }
    }

    for (u32 i = 0; i < count; ++i) {
        ErrThreadState& state = states[i];
        std::memset(&state, 0, sizeof(state));
        state.tid = threads[i].tid;
        StrCopy(state.name, threads[i].name, ARRAY_COUNT(state.name));
        if (threads[i].tid == me) {
            state.uc = own;
            state.captured = true;
        } else if (s_slots[i].stopped.load(std::memory_order_acquire)) {
            state.uc = s_slots[i].uc;
            state.hasFp = s_slots[i].hasFp;
            state.fp = s_slots[i].fp;
            state.captured = true;
            state.signalFrame = true;
        }
        if (state.captured)
            ErrThreadFindStack(&state, DEADLOCK_STACK_BYTES);
        ErrReportThread(report, state, true);
    }
    ErrWriteMiniDump(dumpPath, states, count, nullptr);

    // Release them; a thread that answers only now sees the release and goes on at once.
    s_slotCount.store(0, std::memory_order_release);
    s_releaseGen.store(gen, std::memory_order_release);
    FutexWakeAll(&s_releaseGen);

    ErrReportAppendToLog(report);
    ErrReportRelease(report);
    munmap(block, statesBytes);
    s_reporter.store(0);
}

void ErrThreadInit() {
    AltStack& alt = t_altStack;
    if (alt.block)
        return;
    void* block = mmap(nullptr, ALT_STACK_BYTES + GUARD_BYTES, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (block == MAP_FAILED)
        return;
    mprotect(block, GUARD_BYTES, PROT_NONE);
    stack_t stack = {};
    stack.ss_sp = (u8*)block + GUARD_BYTES;
    stack.ss_size = ALT_STACK_BYTES;
    if (sigaltstack(&stack, &alt.previous) != 0) {
        munmap(block, ALT_STACK_BYTES + GUARD_BYTES);
        return;
    }
    alt.block = block;
    alt.tid = Tid();

    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* low = nullptr;
        size_t bytes = 0;
        if (pthread_attr_getstack(&attr, &low, &bytes) == 0)
            ErrStackRegister(alt.tid, (u64)low, (u64)low + bytes);
        pthread_attr_destroy(&attr);
    }
    ErrModulesRefresh();
}
