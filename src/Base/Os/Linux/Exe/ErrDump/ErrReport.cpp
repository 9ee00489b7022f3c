// The crash report's text: its buffer in virtual memory, the formatted writer and the sections.
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Used when the system has no memory left for the report's own block.
ErrReport s_fallbackReport;

// The sections of ErrReportSection: one reservation of virtual memory, appended to under the
// lock and read by reports through the published length only.
constexpr u32         EXTRA_BYTES = ERR_TEXT_BYTES;
// Null until the first ErrReportSection maps the block, which then stays mapped for good, so a
// report may use the pointer without the lock.
std::atomic<char*>    s_extra{nullptr};
std::atomic<u32>      s_extraLength{0};
// Held only by those who append. A report never takes it, since the failed thread may have stopped
// while holding it.
std::mutex            s_extraLock;

// The calling thread's own section (ErrSetThreadSection).
constexpr u32                     THREAD_SECTION_CHARS = 512;
// Kept as a pointer, not copied: the string has to live as long as the thread may report.
thread_local const char*          t_sectionTitle;
thread_local ErrThreadSectionProc t_sectionProc;

// The title is written only after the callback has delivered text, so a thread without a section,
// or one that declines, leaves no empty heading.
void ThreadSection(ErrReport* report) {
    char text[THREAD_SECTION_CHARS];
    if (!t_sectionProc || !t_sectionProc(text, sizeof(text)))
        return;
    text[sizeof(text) - 1] = 0;
    ErrReportPrintf(report, "*--> %s <--*\r\n%s\r\n", t_sectionTitle ? t_sectionTitle : "", text);
}

// The last four messages listed under "Error Logs".
constexpr u32 LOG_REPEAT_WINDOW = 4;
char16_t      s_lastLogs[LOG_REPEAT_WINDOW][LOG_CHARS];

void Title(ErrReport* report, const char* title) {
    ErrReportPrintf(report, "*--> %s <--*\r\n", title);
}

// The local calendar time from the real-time clock and the offset taken ahead of time.
void LocalTime(int* month, int* day, int* year, int* hour, int* minute, int* second) {
    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    // The offset was taken beforehand because localtime is not async-signal-safe.
    i64 t = (i64)now.tv_sec + ErrSystemGet()->utcOffsetSec;
    // Rounds down for times before 1970 too: t = -1 gives days -1 and secs 86399, which is
    // 23:59:59 of the day before.
    i64 days = t >= 0 ? t / 86400 : (t - 86399) / 86400;
    i64 secs = t - days * 86400;
    *hour = (int)(secs / 3600);
    *minute = (int)(secs / 60 % 60);
    *second = (int)(secs % 60);
    // Civil date from days since 1970-01-01 (proleptic Gregorian).
    i64 z = days + 719468;
    // The shift by 719468 starts the count at 1 March of year 0, so a leap day is the last day of
    // its year. An era is 400 years, 146097 days, after which the calendar repeats.
    i64 era = (z >= 0 ? z : z - 146096) / 146097;
    i64 doe = z - era * 146097;
    i64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    i64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so January and February belong to the year before and get 1
    // added back in the year. Day 0 (1 January 1970) gives era 4, yoe 369, doy 306 and mp 10,
    // hence day 1, month 1 and year 369 + 1600 + 1.
    i64 mp = (5 * doy + 2) / 153;
    *day = (int)(doy - (153 * mp + 2) / 5 + 1);
    *month = (int)(mp < 10 ? mp + 3 : mp - 9);
    *year = (int)(yoe + era * 400 + (*month <= 2));
}

u64 Reg(const ErrThreadState& thread, int reg) {
    return (u64)thread.uc.uc_mcontext.gregs[reg];
}

void Registers(ErrReport* report, const ErrThreadState& thread) {
    // cs, gs, fs and ss lie in this one value from the low 16 bits up; ds and es are not saved and
    // are read from the reporting thread.
    u64 csgsfs = Reg(thread, REG_CSGSFS);
    ErrReportPrintf(report,
                    "rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx rsi=%016llx rdi=%016llx\r\n"
                    "rip=%016llx rsp=%016llx rbp=%016llx\r\n"
                    "r8=%016llx r9=%016llx r10=%016llx r11=%016llx r12=%016llx r13=%016llx r14=%016llx r15=%016llx\r\n"
                    "cs=%04x ss=%04x ds=%04x es=%04x fs=%04x gs=%04x efl=%08x\r\n\r\n",
                    Reg(thread, REG_RAX), Reg(thread, REG_RBX), Reg(thread, REG_RCX), Reg(thread, REG_RDX),
                    Reg(thread, REG_RSI), Reg(thread, REG_RDI), Reg(thread, REG_RIP), Reg(thread, REG_RSP),
                    Reg(thread, REG_RBP), Reg(thread, REG_R8), Reg(thread, REG_R9), Reg(thread, REG_R10),
                    Reg(thread, REG_R11), Reg(thread, REG_R12), Reg(thread, REG_R13), Reg(thread, REG_R14),
                    Reg(thread, REG_R15), (u32)(csgsfs & 0xFFFF), (u32)(csgsfs >> 48), (u32)ErrReadDs(),
                    (u32)ErrReadEs(), (u32)((csgsfs >> 32) & 0xFFFF), (u32)((csgsfs >> 16) & 0xFFFF),
                    (u32)Reg(thread, REG_EFL));
}

void RegisterMemory(ErrReport* report, const ErrThreadState& thread) {
    static const struct {
        const char* name;
        int         reg;
    } s_regs[] = {{"rax", REG_RAX}, {"rbx", REG_RBX}, {"rcx", REG_RCX},
                  {"rdx", REG_RDX}, {"rsi", REG_RSI}, {"rdi", REG_RDI}};
    for (const auto& r : s_regs) {
        u64 v = Reg(thread, r.reg) & ~3ull;
        // Six rows of 16 bytes, from 32 below the register's aligned value to 63 above it. The
        // negative offsets work through unsigned wrap-around.
        for (int offset = -32; offset <= 48; offset += 16) {
            u32 words[4];
            if (ErrSafeRead(words, v + (u64)(i64)offset, sizeof(words)) != sizeof(words))
                continue;
            ErrReportPrintf(report, "%s%+ 3d %p  %08x %08x %08x %08x \r\n", r.name, offset,
                            (void*)(v + (u64)(i64)offset), words[0], words[1], words[2], words[3]);
        }
    }
    ErrReportPrintf(report, "\r\n");
}

// The 16 bytes as characters when at least 17 bytes of the text are left.
void Chars(ErrReport* report, const u8* bytes) {
    if (ERR_TEXT_BYTES - report->length < 17)
        return;
    char text[17];
    for (int i = 0; i < 16; ++i)
        text[i] = bytes[i] >= 0x20 && bytes[i] <= 0x7E ? (char)bytes[i] : '.';
    text[16] = 0;
    ErrReportAppendRaw(report, text, 16);
}

void Code(ErrReport* report, const ErrThreadState& thread) {
    Title(report, "Code");
    // Starts two rows early, so rip is the first byte of the third row.
    u64 at = Reg(thread, REG_RIP) - 32;
    for (int line = 0; line < 6; ++line, at += 16) {
        u8 b[16];
        // Goes on after an unreadable row: the page before rip may be missing while its own page
        // is there.
        if (ErrSafeRead(b, at, sizeof(b)) != sizeof(b))
            continue;
        ErrReportPrintf(report,
                        "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x ",
                        (void*)at, b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                        b[12], b[13], b[14], b[15]);
        Chars(report, b);
        ErrReportPrintf(report, "\r\n");
    }
    ErrReportPrintf(report, "\r\n");
}

void WalkStack(ErrReport* report, const ErrThreadState& thread) {
    // libunwind takes the context as its own copy; it is not changed here.
    ucontext_t uc = thread.uc;
    unw_cursor_t cursor;
    // In a signal frame ip is the interrupted instruction itself; elsewhere libunwind treats it as
    // a return address and looks up the code just before it.
    int result = thread.signalFrame ? unw_init_local2(&cursor, &uc, UNW_INIT_SIGNAL_FRAME)
                                    : unw_init_local(&cursor, &uc);
    if (result < 0)
        return;
    unw_word_t ip = 0, sp = 0;
    unw_get_reg(&cursor, UNW_REG_IP, &ip);
    unw_get_reg(&cursor, UNW_REG_SP, &sp);
    for (int frame = 0; frame < 100; ++frame) {
        // Steps before printing, because a frame's row also shows where it returns to. From here
        // the cursor is one frame ahead of ip and sp.
        int step = unw_step(&cursor);
        unw_word_t nextIp = 0, nextSp = 0;
        // The first 32 bytes at the caller's stack pointer, not decoded arguments: on x86-64 the
        // first integer arguments travel in registers. What cannot be read stays 0.
        u64 args[4] = {};
        if (step > 0) {
            unw_get_reg(&cursor, UNW_REG_IP, &nextIp);
            unw_get_reg(&cursor, UNW_REG_SP, &nextSp);
            ErrSafeRead(args, nextSp, sizeof(args));
        }
        ErrReportPrintf(report, "Pc:%016llx Fr:%016llx Rt:%016llx Arg:%016llx %016llx %016llx %016llx \r\n",
                        (u64)ip, (u64)sp, (u64)nextIp, args[0], args[1], args[2], args[3]);
        // Checked after the row is written, so the outermost frame is listed too, with a return
        // address of 0.
        if (step <= 0)
            break;
        ip = nextIp;
        sp = nextSp;
    }
}

void Stack(ErrReport* report, const ErrThreadState& thread) {
    Title(report, "Stack");
    u64 at = Reg(thread, REG_RSP);
    for (u32 done = 0; done < 1024; done += 16, at += 16) {
        u8 b[16];
        if (ErrSafeRead(b, at, sizeof(b)) != sizeof(b))
            break;
        u32 w[4];
        // The same 16 bytes appear twice in a row, as little-endian words and as characters: 41 42
        // 43 44 shows as 44434241 and ABCD.
        std::memcpy(w, b, sizeof(w));
        ErrReportPrintf(report, "%p  %08x %08x %08x %08x ", (void*)at, w[0], w[1], w[2], w[3]);
        Chars(report, b);
        ErrReportPrintf(report, "\r\n");
    }
    ErrReportPrintf(report, "\r\n");
}

void ListLogs(ErrReport* report, LogQueue* queue) {
    // kept limits the comparison to messages listed in this call. With A B A C D E A the second A
    // is dropped, but E takes A's slot, so the last A is listed again.
    u32 kept = 0, next = 0;
    u32 severity;
    while (const char16_t* text = LogQueueRead(queue, &severity)) {
        bool repeated = false;
        for (u32 i = 0; i < kept && !repeated; ++i)
            repeated = StrCmp(s_lastLogs[i], text) == 0;
        if (repeated)
            continue;
        ErrReportPrintf(report, "(%u) %S\r\n", severity, text);
        StrCopy(s_lastLogs[next], text, LOG_CHARS);
        next = (next + 1) % LOG_REPEAT_WINDOW;
        if (kept < LOG_REPEAT_WINDOW)
            ++kept;
    }
}

}  // namespace

// ---- Buffer ----------------------------------------------------------------------------------------
ErrReport* ErrReportTake() {
    // mmap instead of the heap, which the failed program may have left damaged or locked.
    void* block = mmap(nullptr, sizeof(ErrReport), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // There is one fallback block, so no two reports may use it at once, and it may still hold an
    // earlier text, which the lines below reset.
    ErrReport* report = block == MAP_FAILED ? &s_fallbackReport : (ErrReport*)block;
    report->length = 0;
    report->logPath[0] = 0;
    report->text[0] = 0;
    return report;
}

void ErrReportRelease(ErrReport* report) {
    if (report != &s_fallbackReport)
        munmap(report, sizeof(ErrReport));
}

void ErrReportPrintf(ErrReport* report, const char* format, ...) {
    u32 start = report->length;
    if (start >= ERR_TEXT_BYTES)
        return;
    va_list args;
    va_start(args, format);
    // The + 1 is the terminator's place beyond ERR_TEXT_BYTES. The result has to count the
    // characters stored, not those a longer text would have needed, or length would pass the end.
    u32 written = StrPrintfV(report->text + start, ERR_TEXT_BYTES - start + 1, format, args);
    va_end(args);
    report->length = start + written;
    // The check for a CR reaches back into the previous call's text, so a CR LF split over two
    // calls stays whole. "a", LF, "b" becomes "a b".
    for (u32 i = start; i < report->length; ++i) {
        if (report->text[i] == '\n' && (i == 0 || report->text[i - 1] != '\r'))
            report->text[i] = ' ';
    }
}

void ErrReportAppendRaw(ErrReport* report, const char* text, u32 bytes) {
    u32 room = ERR_TEXT_BYTES - report->length;
    if (bytes > room)
        bytes = room;
    std::memcpy(report->text + report->length, text, bytes);
    report->length += bytes;
    report->text[report->length] = 0;
}

u32 ErrWriteAll(int fd, const void* data, u64 bytes) {
    const u8* p = (const u8*)data;
    while (bytes) {
        ssize_t n = write(fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        p += n;
        bytes -= (u64)n;
    }
    return 1;
}

void ErrReportAppendToLog(const ErrReport* report) {
    if (!report->logPath[0])
        return;
    // The report holds memory around the registers and of the stack: the log is the user's alone.
    int fd = open(report->logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    // The mode given to open applies only to a new file; this narrows a log that already existed.
    fchmod(fd, 0600);
    ErrWriteAll(fd, report->text, report->length);
    close(fd);
}

// ---- Sections --------------------------------------------------------------------------------------
void ErrReportHead(ErrReport* report, const ErrCauseInfo& cause, const char* dumpFileName) {
    Title(report, "Crash");
    switch (cause.cause) {
        case ErrCause::Assertion:
            ErrReportPrintf(report, "%s: %s\r\n%s(%d)\r\n", "Assertion", cause.expression, cause.sourceFile, cause.line);
            break;
        case ErrCause::Signal:
            ErrReportPrintf(report, "%s: %08x %s\r\n", "Exception", (u32)cause.signo, "");
            // For these two signals address is that of the failed access; for others the line
            // would mislead.
            if (cause.signo == SIGSEGV || cause.signo == SIGBUS)
                ErrReportPrintf(report, "Memory at address %08llx could not be %s\r\n", cause.address,
                                cause.writeFault ? "written" : "read");
            break;
        case ErrCause::Deadlock:
            ErrReportPrintf(report, "Check Deadlock\r\n");
            break;
    }

    const ErrModuleList* modules = ErrModulesGet();
    void* base = modules->count ? (void*)modules->modules[0].base : nullptr;
    int month, day, year, hour, minute, second;
    LocalTime(&month, &day, &year, &hour, &minute, &second);
    ErrReportPrintf(report,
                    "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\nWhen: %d/%d/%d %02d:%02d:%02d\r\n"
                    "Flags: %#x\r\nDumpFile: %s\r\n\r\n",
                    "Vy.exe", base, ProductGetProgramId(), ProductGetBuild(), month, day, year, hour, minute,
                    second, 0u, dumpFileName);

    const ErrSystemFacts* sys = ErrSystemGet();
    Title(report, "System");
    // cpuVendor has no terminator, so the precision of 12 ends it. A cpuSignature of 0x6EA prints
    // as 6:14:10.
    ErrReportPrintf(report, "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\nOSVersion: %d.%d (%s bit)\r\n\r\n",
                    sys->hostName, sys->ipAddr, sys->processors, 12, sys->cpuVendor,
                    (int)((sys->cpuSignature >> 8) & 15), (int)((sys->cpuSignature >> 4) & 15),
                    (int)(sys->cpuSignature & 15), (int)sys->osMajor, (int)sys->osMinor,
                    sizeof(void*) == 8 ? "64" : "32");

    if (modules->count) {
        Title(report, "DllList");
        for (u32 i = 0; i < modules->count; ++i) {
            const ErrModule& module = modules->modules[i];
            if (module.nameBytes)
                ErrReportPrintf(report, "%p - %s\r\n", (void*)module.base, ErrModuleName(modules, module));
            else
                ErrReportPrintf(report, "(unnamed module %p)\r\n", (void*)module.base);
        }
        ErrReportPrintf(report, "\r\n");
    }
}

void ErrReportThread(ErrReport* report, const ErrThreadState& thread, bool withMemory) {
    ErrReportPrintf(report, "*--> %SThread %#x <--*\r\n", thread.name, (u32)thread.tid);
    if (!thread.captured) {
        ErrReportPrintf(report, "Thread did not stop; no registers\r\n\r\n");
        return;
    }
    Registers(report, thread);
    if (withMemory) {
        RegisterMemory(report, thread);
        Code(report, thread);
    }
    Title(report, "Trace");
    // Only the walk needs the jump: libunwind follows what may be a damaged stack, while the
    // memory rows go through ErrSafeRead. Rows written before a fault stay in the report.
    ERR_GUARDED(WalkStack(report, thread));
    ErrReportPrintf(report, "\r\n");
    Stack(report, thread);
}

void ErrReportLogs(ErrReport* report) {
    Title(report, "Error Logs");
    alignas(LogQueue) static unsigned char s_queue[sizeof(LogQueue)];
    LogQueue* queue = (LogQueue*)s_queue;
    LogQueueOpenInPlace(queue, LOG_QUEUE_FLAG_OLDEST);
    ERR_GUARDED(ListLogs(report, queue));
    // Outside the guard, so the queue is closed also when a fault cut the listing short.
    LogQueueClose(queue);
    ErrReportPrintf(report, "\r\n");
}

void ErrReportExtra(ErrReport* report) {
    // Pairs with the release stores in ErrReportSection: bytes covered by the length read here are
    // already written.
    const char* extra = s_extra.load(std::memory_order_acquire);
    u32 bytes = s_extraLength.load(std::memory_order_acquire);
    if (extra && bytes)
        ErrReportAppendRaw(report, extra, bytes);
    // Runs the program's own callback, so it comes last and under the guard: a fault in it costs
    // only this section.
    ERR_GUARDED(ThreadSection(report));
}

void ErrSetThreadSection(const char* title, ErrThreadSectionProc proc) {
    t_sectionTitle = title;
    t_sectionProc = proc;
}

void ErrReportSection(const char* title, const char* text) {
    // Takes a lock and refreshes the module list, so this must not be called from a signal
    // handler.
    std::lock_guard<std::mutex> guard(s_extraLock);
    char* extra = s_extra.load(std::memory_order_relaxed);
    if (!extra) {
        void* block = mmap(nullptr, EXTRA_BYTES + 1, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (block == MAP_FAILED)
            return;
        extra = (char*)block;
        s_extra.store(extra, std::memory_order_release);
    }
    u32 length = s_extraLength.load(std::memory_order_relaxed);
    if (length < EXTRA_BYTES)
        length += StrPrintf(extra + length, EXTRA_BYTES - length + 1, "*--> %s <--*\r\n", title ? title : "");
    if (length < EXTRA_BYTES)
        length += StrPrintf(extra + length, EXTRA_BYTES - length + 1, "%s\r\n", text ? text : "");
    // Published after both pieces, so a report sees either nothing of the section or all that was
    // stored of it.
    s_extraLength.store(length, std::memory_order_release);
    ErrModulesRefresh();
}
