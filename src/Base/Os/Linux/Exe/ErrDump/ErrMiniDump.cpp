// "Crash.dmp" in the public minidump format, written with system calls only: a first pass lays
// out every record at its file offset, a second writes them there with pwrite(2). Stack memory
// is copied through ErrSafeRead in page-sized pieces.
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"
#include "Base/Os/Linux/Exe/ErrDump/MiniDump.h"

#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

// Captured threads beyond this number are left out of the dump; it also sizes the static offset
// tables.
constexpr u32 MAX_DUMP_THREADS = 256;
constexpr u32 NAME_CHARS = PATH_MAX;

// Layout of one dump; reports are written one at a time, so it can be static.
struct Layout {
    u32 streams;
    // Offsets in the file, which the format calls RVAs; exception is 0 when the dump has no such
    // stream.
    u32 systemInfo, csdVersion, miscInfo, exception, threadList, moduleList, memoryList;
    u32 dumpedThreads;
    u32 threadIndex[MAX_DUMP_THREADS];   // of the captured threads, in dump order
    // This table and stackRva are indexed by place in the dump, not by the caller's thread index;
    // threadIndex leads from one to the other.
    u32 contextRva[MAX_DUMP_THREADS];
    u32 stackRva[MAX_DUMP_THREADS];
    u32 nameRva[ERR_MAX_MODULES];
    u32 cvRva[ERR_MAX_MODULES];
    u32 end;
};
Layout   s_layout;
char16_t s_dumpName[NAME_CHARS];
u8       s_chunk[4096];

// to must be a power of two: Align(13, 8) is 20 with the low three bits cleared, 16.
u32 Align(u32 offset, u32 to) {
    return (offset + to - 1) & ~(to - 1);
}

// Bytes of a string record: its byte count, the UTF-16 text and a terminator.
u32 StringRecordBytes(u32 chars) {
    // Three characters take 4 + 6 + 2 = 12 bytes. PutString writes exactly this much, so a change
    // to one needs the other.
    return 4 + chars * 2 + 2;
}

// pwrite takes the offset with each call, so records can go out in any order and a failed one does
// not shift the rest. A short write continues where it stopped.
bool Put(int fd, u32 rva, const void* data, u64 bytes) {
    const u8* p = (const u8*)data;
    while (bytes) {
        ssize_t n = pwrite(fd, p, bytes, rva);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        rva += (u32)n;
        bytes -= (u64)n;
    }
    return true;
}

// A name of the system (a module's path, the system's text) as the dump's UTF-16, a character
// outside the basic plane as its surrogate pair; the units in s_dumpName.
u32 DecodeName(const char* utf8) {
    return StrUtf8DecodeWhole(s_dumpName, utf8, STR_UNBOUNDED, NAME_CHARS);
}

void PutString(int fd, u32 rva, const char* utf8) {
    u32 chars = DecodeName(utf8);
    u32 bytes = chars * 2;
    Put(fd, rva, &bytes, 4);
    Put(fd, rva + 4, s_dumpName, (u64)bytes + 2);
}

void FillContext(MdContextAmd64* ctx, const ErrThreadState& thread) {
    std::memset(ctx, 0, sizeof(*ctx));
    const greg_t* g = thread.uc.uc_mcontext.gregs;
    ctx->contextFlags = MD_CONTEXT_CONTROL | MD_CONTEXT_INTEGER | MD_CONTEXT_SEGMENTS;
    // One 64-bit slot packs four selectors: 0x002b000000000033 gives cs 0x33, gs 0, fs 0 and ss
    // 0x2b.
    u64 csgsfs = (u64)g[REG_CSGSFS];
    ctx->segCs = (u16)csgsfs;
    ctx->segGs = (u16)(csgsfs >> 16);
    ctx->segFs = (u16)(csgsfs >> 32);
    ctx->segSs = (u16)(csgsfs >> 48);
    // The saved registers have no ds or es, so these are read in the thread that writes the dump,
    // for each dumped thread alike.
    ctx->segDs = ErrReadDs();
    ctx->segEs = ErrReadEs();
    ctx->eFlags = (u32)g[REG_EFL];
    ctx->rax = (u64)g[REG_RAX];
    ctx->rcx = (u64)g[REG_RCX];
    ctx->rdx = (u64)g[REG_RDX];
    ctx->rbx = (u64)g[REG_RBX];
    ctx->rsp = (u64)g[REG_RSP];
    ctx->rbp = (u64)g[REG_RBP];
    ctx->rsi = (u64)g[REG_RSI];
    ctx->rdi = (u64)g[REG_RDI];
    ctx->r8 = (u64)g[REG_R8];
    ctx->r9 = (u64)g[REG_R9];
    ctx->r10 = (u64)g[REG_R10];
    ctx->r11 = (u64)g[REG_R11];
    ctx->r12 = (u64)g[REG_R12];
    ctx->r13 = (u64)g[REG_R13];
    ctx->r14 = (u64)g[REG_R14];
    ctx->r15 = (u64)g[REG_R15];
    ctx->rip = (u64)g[REG_RIP];
    // Without floating-point state the flag stays clear and the area zero, so a reader does not
    // take the zeros for register values.
    if (thread.hasFp) {
        static_assert(sizeof(thread.fp) == sizeof(ctx->fltSave));
        ctx->contextFlags |= MD_CONTEXT_FLOATING_POINT;
        ctx->mxCsr = thread.fp.mxcsr;
        std::memcpy(ctx->fltSave, &thread.fp, sizeof(ctx->fltSave));
    }
}

void FillSystemInfo(MdSystemInfo* info) {
    const ErrSystemFacts* sys = ErrSystemGet();
    std::memset(info, 0, sizeof(*info));
    u32 eax = sys->cpuLeaf1Eax;
    u32 family = (eax >> 8) & 15;
    u32 model = (eax >> 4) & 15;
    // The extended family counts only for family 15, the extended model for 6 and from 15 up.
    // 0x000906EA gives family 6, model 0x9E and revision 0x9EA; 0x00800F11 gives family 15 + 8 =
    // 23 and model 1.
    if (family == 15)
        family += (eax >> 20) & 0xFF;
    if (family == 6 || family >= 15)
        model |= ((eax >> 16) & 15) << 4;
    info->processorArchitecture = MD_CPU_ARCHITECTURE_AMD64;
    info->processorLevel = (u16)family;
    info->processorRevision = (u16)((model << 8) | (eax & 15));
    // The field is one byte: 300 processors are stored as 255 instead of wrapping to 44.
    info->numberOfProcessors = (u8)(sys->processors > 255 ? 255 : sys->processors);
    info->productType = 1;  // a workstation
    info->majorVersion = sys->osMajor;
    info->minorVersion = sys->osMinor;
    info->buildNumber = sys->osBuild;
    info->platformId = MD_OS_LINUX;
    std::memcpy(info->vendorId, sys->cpuVendor, sizeof(info->vendorId));
    info->versionInformation = eax;
    info->featureInformation = sys->cpuLeaf1Edx;
}

// Moves one running offset over all records in file order and writes nothing to the file. Each
// size added here must equal what ErrWriteMiniDump later puts there, or records would overlap.
void Plan(const ErrThreadState* threads, u32 count, const ErrModuleList* modules, bool exception) {
    Layout& l = s_layout;
    l.dumpedThreads = 0;
    for (u32 i = 0; i < count && l.dumpedThreads < MAX_DUMP_THREADS; ++i) {
        if (threads[i].captured)
            l.threadIndex[l.dumpedThreads++] = i;
    }
    l.streams = exception ? 6 : 5;
    // With the format's 32-byte header and 12-byte entries, five streams end at 92 and the first
    // record starts at 96.
    u32 off = Align((u32)sizeof(MdHeader) + l.streams * (u32)sizeof(MdDirectory), 8);
    l.systemInfo = off;
    off += sizeof(MdSystemInfo);
    l.csdVersion = off;
    off = Align(off + StringRecordBytes(DecodeName(ErrSystemGet()->osText)), 8);
    l.miscInfo = off;
    off += sizeof(MdMiscInfo);
    l.exception = exception ? off : 0;
    if (exception)
        off += sizeof(MdExceptionStream);
    // Each list is a 4-byte count with its records right behind it, so record t lies at the list's
    // offset + 4 + t times the record size.
    l.threadList = off = Align(off, 8);
    off += 4 + l.dumpedThreads * (u32)sizeof(MdThread);
    l.moduleList = off = Align(off, 8);
    off += 4 + modules->count * (u32)sizeof(MdModule);
    l.memoryList = off = Align(off, 8);
    off += 4 + l.dumpedThreads * (u32)sizeof(MdMemoryDescriptor);
    for (u32 i = 0; i < modules->count; ++i) {
        const ErrModule& module = modules->modules[i];
        l.nameRva[i] = off = Align(off, 4);
        off += StringRecordBytes(DecodeName(ErrModuleName(modules, module)));
        l.cvRva[i] = off = Align(off, 4);
        if (module.buildIdBytes)
            off += 4 + module.buildIdBytes;
    }
    for (u32 t = 0; t < l.dumpedThreads; ++t) {
        l.contextRva[t] = off = Align(off, 16);
        off += sizeof(MdContextAmd64);
    }
    // Offsets have 32 bits, so the stacks together must stay below 4 GiB: 256 threads of 16 MiB
    // each would already be too much. The maxBytes given to ErrThreadFindStack is the bound per
    // thread.
    for (u32 t = 0; t < l.dumpedThreads; ++t) {
        const ErrThreadState& thread = threads[l.threadIndex[t]];
        l.stackRva[t] = off = Align(off, 16);
        off += (u32)(thread.stackHi - thread.stackLo);
    }
    l.end = off;
}

void CopyMemory(int fd, u32 rva, u64 from, u64 bytes) {
    while (bytes) {
        u64 piece = bytes < sizeof(s_chunk) ? bytes : sizeof(s_chunk);
        u64 got = ErrSafeRead(s_chunk, from, piece);
        // An unreadable rest becomes zeros and the copy goes on with the next piece, so later
        // bytes keep their place: 1000 bytes read of 4096 leave 3096 zeros.
        if (got < piece)
            std::memset(s_chunk + got, 0, piece - got);
        if (!Put(fd, rva, s_chunk, piece))
            return;
        rva += (u32)piece;
        from += piece;
        bytes -= piece;
    }
}

}  // namespace

void ErrWriteMiniDump(const char* path, const ErrThreadState* threads, u32 count, const ErrDumpException* exception) {
    // Taken once, so that the layout and the module records are made from the same list.
    const ErrModuleList* modules = ErrModulesGet();
    // The exception's thread has to be in the dump.
    if (exception && (exception->threadIndex >= count || !threads[exception->threadIndex].captured))
        exception = nullptr;
    Plan(threads, count, modules, exception != nullptr);
    const Layout& l = s_layout;

    // The dump holds the threads' stacks, which may hold what the user typed: it is the user's
    // alone, also when an earlier one was readable by others.
    int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    fchmod(fd, 0600);

    timespec now = {};
    clock_gettime(CLOCK_REALTIME, &now);
    MdHeader header = {MD_SIGNATURE, MD_VERSION, l.streams, (u32)sizeof(MdHeader), 0, (u32)now.tv_sec, 0};
    Put(fd, 0, &header, sizeof(header));

    MdDirectory dir[6];
    u32 d = 0;
    dir[d++] = {MD_STREAM_SYSTEM_INFO, {sizeof(MdSystemInfo), l.systemInfo}};
    dir[d++] = {MD_STREAM_MISC_INFO, {sizeof(MdMiscInfo), l.miscInfo}};
    if (exception)
        dir[d++] = {MD_STREAM_EXCEPTION, {sizeof(MdExceptionStream), l.exception}};
    dir[d++] = {MD_STREAM_THREAD_LIST, {4 + l.dumpedThreads * (u32)sizeof(MdThread), l.threadList}};
    dir[d++] = {MD_STREAM_MODULE_LIST, {4 + modules->count * (u32)sizeof(MdModule), l.moduleList}};
    dir[d++] = {MD_STREAM_MEMORY_LIST, {4 + l.dumpedThreads * (u32)sizeof(MdMemoryDescriptor), l.memoryList}};
    Put(fd, sizeof(MdHeader), dir, d * sizeof(MdDirectory));

    MdSystemInfo info;
    FillSystemInfo(&info);
    // Set after FillSystemInfo, which clears the whole record.
    info.csdVersionRva = l.csdVersion;
    Put(fd, l.systemInfo, &info, sizeof(info));
    PutString(fd, l.csdVersion, ErrSystemGet()->osText);

    // The flag declares only the process id valid; the fields after it stay 0.
    MdMiscInfo misc = {sizeof(MdMiscInfo), MD_MISC1_PROCESS_ID, (u32)getpid(), 0, 0, 0};
    Put(fd, l.miscInfo, &misc, sizeof(misc));

    // There is one memory descriptor for each dumped thread, its stack, so both lists have the
    // same count.
    u32 threadCount = l.dumpedThreads;
    Put(fd, l.threadList, &threadCount, 4);
    Put(fd, l.memoryList, &threadCount, 4);
    for (u32 t = 0; t < l.dumpedThreads; ++t) {
        u32 index = l.threadIndex[t];
        const ErrThreadState& thread = threads[index];
        u32 stackBytes = (u32)(thread.stackHi - thread.stackLo);
        MdThread record = {};
        record.threadId = (u32)thread.tid;
        record.stack = {thread.stackLo, {stackBytes, l.stackRva[t]}};
        record.threadContext = {sizeof(MdContextAmd64), l.contextRva[t]};
        Put(fd, l.threadList + 4 + t * (u32)sizeof(MdThread), &record, sizeof(record));
        // The same descriptor goes into the memory list: the stack bytes lie in the file once and
        // are referred to twice.
        Put(fd, l.memoryList + 4 + t * (u32)sizeof(MdMemoryDescriptor), &record.stack, sizeof(record.stack));

        MdContextAmd64 ctx;
        FillContext(&ctx, thread);
        Put(fd, l.contextRva[t], &ctx, sizeof(ctx));
        CopyMemory(fd, l.stackRva[t], thread.stackLo, stackBytes);

        // threadIndex counts in the caller's array, so it is compared with index, not with t. The
        // stream points at the context already written for this thread.
        if (exception && index == exception->threadIndex) {
            MdExceptionStream stream = {};
            stream.threadId = (u32)thread.tid;
            stream.exceptionRecord.exceptionCode = exception->signo;
            stream.exceptionRecord.exceptionFlags = exception->code;
            stream.exceptionRecord.exceptionAddress = exception->address;
            stream.threadContext = record.threadContext;
            Put(fd, l.exception, &stream, sizeof(stream));
        }
    }

    Put(fd, l.moduleList, &modules->count, 4);
    for (u32 i = 0; i < modules->count; ++i) {
        const ErrModule& module = modules->modules[i];
        MdModule record = {};
        record.baseOfImage = module.base;
        record.sizeOfImage = (u32)module.size;
        record.moduleNameRva = l.nameRva[i];
        // Without a build id cvRecord stays zero, which tells a reader that there is none.
        if (module.buildIdBytes) {
            record.cvRecord = {4 + module.buildIdBytes, l.cvRva[i]};
            u32 signature = MD_CV_SIGNATURE_ELF_BUILD_ID;
            Put(fd, l.cvRva[i], &signature, 4);
            Put(fd, l.cvRva[i] + 4, module.buildId, module.buildIdBytes);
        }
        Put(fd, l.moduleList + 4 + i * (u32)sizeof(MdModule), &record, sizeof(record));
        PutString(fd, l.nameRva[i], ErrModuleName(modules, module));
    }
    // Gives the file its planned length even when the last stack could not be written in full, so
    // offsets and sizes in the directory stay inside it.
    if (l.end && ftruncate(fd, l.end) != 0) {
        // The records are all written; only the length is not final.
    }
    close(fd);
}
