// The public minidump file format, as far as "Crash.dmp" uses it: little-endian records at
// fixed offsets, located by 32-bit file offsets (RVAs).
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>

// Describes the bytes of a minidump as plain structs, with no code that reads or writes them. A
// reader goes from MdHeader to an array of MdDirectory entries, and each entry's type and
// MdLocation lead to one stream. Stream records point onwards by file offset to stacks, contexts
// and names. The file records are packed to 4 bytes while the thread context keeps natural
// alignment, and the asserts at the end pin both layouts at compile time.
constexpr u32 MD_SIGNATURE = 0x504D444D;  // "MDMP"
constexpr u32 MD_VERSION   = 0xA793;

constexpr u32 MD_STREAM_THREAD_LIST = 3;
constexpr u32 MD_STREAM_MODULE_LIST = 4;
constexpr u32 MD_STREAM_MEMORY_LIST = 5;
constexpr u32 MD_STREAM_EXCEPTION   = 6;
constexpr u32 MD_STREAM_SYSTEM_INFO = 7;
constexpr u32 MD_STREAM_MISC_INFO   = 15;

constexpr u16 MD_CPU_ARCHITECTURE_AMD64 = 9;
constexpr u32 MD_OS_LINUX               = 0x8201;

constexpr u32 MD_CONTEXT_AMD64          = 0x00100000;
// Each group flag carries the architecture bit, so ORing groups keeps it: all four give
// 0x0010000F.
constexpr u32 MD_CONTEXT_CONTROL        = MD_CONTEXT_AMD64 | 1;
constexpr u32 MD_CONTEXT_INTEGER        = MD_CONTEXT_AMD64 | 2;
constexpr u32 MD_CONTEXT_SEGMENTS       = MD_CONTEXT_AMD64 | 4;
constexpr u32 MD_CONTEXT_FLOATING_POINT = MD_CONTEXT_AMD64 | 8;

// The quoted text reads from the high byte down; stored little-endian, the bytes are 4C 45 70 42.
constexpr u32 MD_CV_SIGNATURE_ELF_BUILD_ID = 0x4270454C;  // "BpEL"
constexpr u32 MD_MISC1_PROCESS_ID          = 1;

#pragma pack(push, 4)

struct MdLocation {
    u32 dataSize;
    u32 rva;
};

struct MdHeader {
    u32 signature;
    u32 version;
    u32 numberOfStreams;
    u32 streamDirectoryRva;
    u32 checkSum;
    u32 timeDateStamp;
    u64 flags;
};

struct MdDirectory {
    u32        streamType;
    MdLocation location;
};

struct MdMemoryDescriptor {
    // The address is 64 bits wide, but the size and file offset beside it are 32, so one
    // descriptor covers less than 4 GiB.
    u64        startOfMemoryRange;
    MdLocation memory;
};

struct MdThread {
    u32                threadId;
    u32                suspendCount;
    u32                priorityClass;
    u32                priority;
    u64                teb;
    MdMemoryDescriptor stack;
    MdLocation         threadContext;
};

// Thirteen u32 make 52 bytes, which puts MdModule's cvRecord at 24 + 52 = 76.
struct MdFixedFileInfo {
    u32 signature, strucVersion, fileVersionMs, fileVersionLs, productVersionMs, productVersionLs;
    u32 fileFlagsMask, fileFlags, fileOs, fileType, fileSubtype, fileDateMs, fileDateLs;
};

struct MdModule {
    u64             baseOfImage;
    u32             sizeOfImage;
    u32             checkSum;
    u32             timeDateStamp;
    u32             moduleNameRva;
    MdFixedFileInfo versionInfo;
    MdLocation      cvRecord;
    MdLocation      miscRecord;
    // Offset 92 is no multiple of 8. Without the 4-byte packing this field would move to 96 and
    // the record would grow from 108 to 112 bytes, shifting every later entry of a module array.
    u64             reserved0;
    u64             reserved1;
};

struct MdException {
    u32 exceptionCode;
    u32 exceptionFlags;
    u64 exceptionRecord;
    u64 exceptionAddress;
    u32 numberParameters;
    u32 unusedAlignment;
    u64 exceptionInformation[15];
};

struct MdExceptionStream {
    u32         threadId;
    u32         alignment;
    MdException exceptionRecord;
    MdLocation  threadContext;
};

struct MdSystemInfo {
    u16 processorArchitecture;
    u16 processorLevel;
    u16 processorRevision;
    // One byte: a count of 256 narrowed into it becomes 0, so larger counts need a clamp first.
    u8  numberOfProcessors;
    u8  productType;
    u32 majorVersion;
    u32 minorVersion;
    u32 buildNumber;
    u32 platformId;
    u32 csdVersionRva;
    u16 suiteMask;
    u16 reserved2;
    u32 vendorId[3];
    u32 versionInformation;
    u32 featureInformation;
    u32 amdExtendedCpuFeatures;
};

struct MdMiscInfo {
    u32 sizeOfInfo;
    u32 flags1;
    u32 processId;
    u32 processCreateTime;
    u32 processUserTime;
    u32 processKernelTime;
};

#pragma pack(pop)

// The AMD64 thread context.
struct alignas(16) MdContextAmd64 {
    u64 p1Home, p2Home, p3Home, p4Home, p5Home, p6Home;
    u32 contextFlags;
    u32 mxCsr;
    u16 segCs, segDs, segEs, segFs, segGs, segSs;
    u32 eFlags;
    u64 dr0, dr1, dr2, dr3, dr6, dr7;
    // This order is part of the format. Swapping rcx and rdx would still pass the asserts below,
    // yet readers would show the wrong values.
    u64 rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
    u64 r8, r9, r10, r11, r12, r13, r14, r15;
    u64 rip;
    u8  fltSave[512];  // the FXSAVE area
    // 26 * 16 = 416 bytes after fltSave's end at 768, so vectorControl lands at 1184.
    u8  vectorRegister[26 * 16];
    u64 vectorControl;
    u64 debugControl, lastBranchToRip, lastBranchFromRip, lastExceptionToRip, lastExceptionFromRip;
};

static_assert(sizeof(MdHeader) == 32);
static_assert(sizeof(MdDirectory) == 12);
static_assert(sizeof(MdMemoryDescriptor) == 16);
static_assert(sizeof(MdThread) == 48);
static_assert(sizeof(MdModule) == 108);
static_assert(offsetof(MdModule, cvRecord) == 76);
static_assert(offsetof(MdModule, reserved0) == 92);
static_assert(sizeof(MdException) == 152);
static_assert(sizeof(MdExceptionStream) == 168);
static_assert(sizeof(MdSystemInfo) == 56);
static_assert(offsetof(MdSystemInfo, vendorId) == 32);
static_assert(sizeof(MdMiscInfo) == 24);
static_assert(sizeof(MdContextAmd64) == 1232);
static_assert(offsetof(MdContextAmd64, contextFlags) == 48);
static_assert(offsetof(MdContextAmd64, segCs) == 56);
static_assert(offsetof(MdContextAmd64, eFlags) == 68);
static_assert(offsetof(MdContextAmd64, rax) == 120);
static_assert(offsetof(MdContextAmd64, rip) == 248);
static_assert(offsetof(MdContextAmd64, fltSave) == 256);
static_assert(offsetof(MdContextAmd64, vectorControl) == 1184);
