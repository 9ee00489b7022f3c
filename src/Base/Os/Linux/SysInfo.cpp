#include "Base/Os/SysInfo.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Linux/SysInfoLinux.h"
#include "Base/Rtl/Str.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#define SYSINFO_HAS_CPUID 1
#else
#define SYSINFO_HAS_CPUID 0
#endif

namespace {

constexpr u32 CPU_EAX = 0;
constexpr u32 CPU_EBX = 1;
constexpr u32 CPU_ECX = 2;
constexpr u32 CPU_EDX = 3;

constexpr u32 CPU_EXT_BASE  = 0x80000000;
constexpr u32 CPU_EXT_LEAF1 = 0x80000001;

constexpr u32 CLOCK_MEASURE_MS = 100;

struct FeatureBit {
    u8  reg;      // CPU_ECX or CPU_EDX of leaf 1
    u8  bit;
    u16 feature;
};

const FeatureBit s_leaf1Features[] = {
    {CPU_EDX, 15, OS_CPU_FEATURE_CMOV},
    {CPU_ECX, 7,  OS_CPU_FEATURE_EIST},
    {CPU_EDX, 28, OS_CPU_FEATURE_HTT},
    {CPU_EDX, 23, OS_CPU_FEATURE_MMX},
    {CPU_EDX, 18, OS_CPU_FEATURE_PSN},
    {CPU_EDX, 25, OS_CPU_FEATURE_SSE},
    {CPU_EDX, 26, OS_CPU_FEATURE_SSE2},
    {CPU_ECX, 0,  OS_CPU_FEATURE_SSE3},
    {CPU_EDX, 4,  OS_CPU_FEATURE_TSC},
};

// The descriptions are written once by the device start-up and read by any thread making a
// record; the lock keeps a record from catching a description half written.
struct Descriptions {
    CCritSect lock;
    OsSysInfoVideo video;
    char soundName[24];
    char soundText[16];
    u32  soundNumbers;
};

Descriptions& GetDescriptions() {
    static Descriptions s_descriptions{};
    return s_descriptions;
}

// Copies at most srcChars characters of a text that need not be terminated, cut to fit
// dstChars with its terminator.
void CopyBounded(char* dst, u32 dstChars, const char* src, u32 srcChars) {
    u32 chars = 0;
    while (chars < srcChars && chars + 1 < dstChars && src[chars])
        ++chars;
    std::memcpy(dst, src, chars);
    std::memset(dst + chars, 0, dstChars - chars);
}

// Raises the calling thread to the highest real-time priority for its lifetime when the
// system permits it, so that no other thread runs between a clock tick and the counter
// read. Other threads and the process keep their scheduling.
class CRealTimeScope {
public:
    CRealTimeScope() {
        m_thread = pthread_self();
        if (pthread_getschedparam(m_thread, &m_policy, &m_param) != 0)
            return;
        sched_param raised{};
        raised.sched_priority = sched_get_priority_max(SCHED_FIFO);
        m_raised = pthread_setschedparam(m_thread, SCHED_FIFO, &raised) == 0;
    }
    ~CRealTimeScope() {
        if (m_raised)
            pthread_setschedparam(m_thread, m_policy, &m_param);
    }
    CRealTimeScope(const CRealTimeScope&) = delete;
    CRealTimeScope& operator=(const CRealTimeScope&) = delete;

private:
    pthread_t   m_thread{};
    int         m_policy = SCHED_OTHER;
    sched_param m_param{};
    bool        m_raised = false;
};

void SysSleepMs(u32 ms) {
    timespec delay{(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &delay, &delay) == EINTR) {
    }
}

// Time-stamp counter ticks over at least 100 ms of the millisecond clock. Both counter reads
// follow a tick of the clock as closely as the scheduler allows; the wait between them sleeps
// except for its last milliseconds, which spin to catch the tick.
u16 MeasureCpuMhz() {
#if SYSINFO_HAS_CPUID
    CRealTimeScope realTime;

    u32 start = ExeTimeGetMs();
    u32 now;
    while ((now = ExeTimeGetMs()) == start) {
    }
    start = now;
    u64 counterStart = __rdtsc();

    i32 elapsed;
    while ((elapsed = (i32)(ExeTimeGetMs() - start)) < (i32)CLOCK_MEASURE_MS) {
        i32 remaining = (i32)CLOCK_MEASURE_MS - elapsed;
        if (remaining > 2)
            SysSleepMs((u32)(remaining - 2));
    }
    u64 counterEnd = __rdtsc();

    u64 ms = (u64)elapsed;
    u64 mhz = (counterEnd - counterStart + 100 * ms) / (1000 * ms);
    return (u16)mhz;
#else
    return 0;
#endif
}

u16 CountProcessors() {
    long count = sysconf(_SC_NPROCESSORS_ONLN);
    if (count < 1)
        return 1;
    return count > 0xFFFF ? (u16)0xFFFF : (u16)count;
}

u32 PhysicalMemoryMb() {
    struct sysinfo info;
    if (sysinfo(&info) != 0)
        return 0;
    u64 unit = info.mem_unit ? info.mem_unit : 1;
    u64 mb = ((u64)info.totalram * unit) >> 20;
    return mb > 0xFFFFFFFF ? 0xFFFFFFFF : (u32)mb;
}

}  // namespace

// ---- Processor ---------------------------------------------------------------------------------
void OsCpuIdProbe(OsCpuId* out) {
    ASSERT(out);
    std::memset(out, 0, sizeof(*out));
#if SYSINFO_HAS_CPUID
#if defined(__x86_64__)
    // Every 64-bit processor has the instruction.
#else
    // Toggles the ID flag of EFLAGS; a processor without the instruction answers 0.
    if (__get_cpuid_max(0, nullptr) == 0)
        return;
#endif
    u32* l0 = out->leaf0;
    __cpuid(0, l0[CPU_EAX], l0[CPU_EBX], l0[CPU_ECX], l0[CPU_EDX]);
    out->present = true;
    if (l0[CPU_EAX] >= 1) {
        u32* l1 = out->leaf1;
        __cpuid(1, l1[CPU_EAX], l1[CPU_EBX], l1[CPU_ECX], l1[CPU_EDX]);
    }
    u32* e0 = out->ext0;
    __cpuid(CPU_EXT_BASE, e0[CPU_EAX], e0[CPU_EBX], e0[CPU_ECX], e0[CPU_EDX]);
    // Processors without extended leaves answer with unrelated data; a highest extended leaf
    // outside the extended range means there are none.
    if (e0[CPU_EAX] >= CPU_EXT_LEAF1 && e0[CPU_EAX] < CPU_EXT_BASE + 0x10000) {
        u32* e1 = out->ext1;
        __cpuid(CPU_EXT_LEAF1, e1[CPU_EAX], e1[CPU_EBX], e1[CPU_ECX], e1[CPU_EDX]);
    }
#endif
}

void OsCpuIdDecode(const OsCpuId& ids, OsSysInfo* info) {
    ASSERT(info);
    std::memset(info->cpuVendor, 0, sizeof(info->cpuVendor));
    info->cpuSignature = 0;
    info->cpuFeatures = 0;
    if (!ids.present)
        return;

    std::memcpy(info->cpuVendor + 0, &ids.leaf0[CPU_EBX], 4);
    std::memcpy(info->cpuVendor + 4, &ids.leaf0[CPU_EDX], 4);
    std::memcpy(info->cpuVendor + 8, &ids.leaf0[CPU_ECX], 4);

    u16 features = 0;
    if (ids.leaf0[CPU_EAX] >= 1) {
        info->cpuSignature = (u16)(ids.leaf1[CPU_EAX] & 0xFFF);
        for (const FeatureBit& f : s_leaf1Features) {
            if (ids.leaf1[f.reg] & (1u << f.bit))
                features |= f.feature;
        }
    }
    // Bit 31 of the extended feature word means 3DNow! only in AMD's definition of it.
    if (ids.ext0[CPU_EAX] >= CPU_EXT_LEAF1 && (ids.ext1[CPU_EDX] & 0x80000000u) &&
        std::memcmp(info->cpuVendor, "AuthenticAMD", 12) == 0)
        features |= OS_CPU_FEATURE_3DNOW;
    info->cpuFeatures = features;
}

// ---- Hardware record ---------------------------------------------------------------------------
void OsGetSysInfo(OsSysInfo* out) {
    ASSERT(out);
    std::memset(out, 0, sizeof(*out));
    out->version = OS_SYSINFO_VERSION;
    out->bytes = (u16)sizeof(OsSysInfo);
    out->processors = CountProcessors();

    OsCpuId ids;
    OsCpuIdProbe(&ids);
    OsCpuIdDecode(ids, out);
    if (out->cpuFeatures & OS_CPU_FEATURE_TSC)
        out->cpuMhz = MeasureCpuMhz();

    struct utsname name;
    if (uname(&name) == 0) {
        name.release[sizeof(name.release) - 1] = 0;
        OsKernelReleaseParse(name.release, &out->osMajor, &out->osMinor, &out->osBuild);
    }

    out->memoryMb = PhysicalMemoryMb();
    out->directXLevel = OS_DIRECTX_NONE;

    Descriptions& d = GetDescriptions();
    std::lock_guard<CCritSect> hold(d.lock);
    out->videoVendorId = d.video.vendorId;
    out->videoDeviceId = d.video.deviceId;
    out->videoMemoryMb = d.video.videoMemoryMb;
    CopyBounded(out->videoDescription, sizeof(out->videoDescription), d.video.description,
                sizeof(d.video.description));
    CopyBounded(out->videoDriver, sizeof(out->videoDriver), d.video.driver, sizeof(d.video.driver));
    std::memcpy(out->soundName, d.soundName, sizeof(out->soundName));
    std::memcpy(out->soundText, d.soundText, sizeof(out->soundText));
    out->soundNumbers = d.soundNumbers;
}

// ---- Device descriptions -----------------------------------------------------------------------
void OsSysInfoSetVideo(const OsSysInfoVideo* video) {
    ASSERT(video);
    Descriptions& d = GetDescriptions();
    std::lock_guard<CCritSect> hold(d.lock);
    d.video = *video;
}

void OsSysInfoSetSound(const char* name, const char* text, u32 a, u32 b, u32 c) {
    ASSERT(name);
    ASSERT(text);
    Descriptions& d = GetDescriptions();
    std::lock_guard<CCritSect> hold(d.lock);
    StrCopy(d.soundName, name, sizeof(d.soundName));
    StrCopy(d.soundText, text, sizeof(d.soundText));
    d.soundNumbers = c + ((a + (b << 12)) << 4);
}

// ---- Files -------------------------------------------------------------------------------------
void OsGetFileVersion(const char* file, u32 out[2]) {
    ASSERT(file);
    ASSERT(out);
    out[0] = 0;
    out[1] = 0;
}

// ---- Kernel release ----------------------------------------------------------------------------
namespace {

// Reads a decimal number at *p and moves past it; saturates at limit. No digits give 0.
u32 SysReadNumber(const char*& p, u32 limit) {
    u32 value = 0;
    while (*p >= '0' && *p <= '9') {
        u32 digit = (u32)(*p - '0');
        value = value > (limit - digit) / 10 ? limit : value * 10 + digit;
        ++p;
    }
    return value;
}

}  // namespace

void OsKernelReleaseParse(const char* release, u8* major, u8* minor, u32* patch) {
    ASSERT(major);
    ASSERT(minor);
    ASSERT(patch);
    *major = 0;
    *minor = 0;
    *patch = 0;
    if (!release)
        return;
    const char* p = release;
    *major = (u8)SysReadNumber(p, 0xFF);
    if (*p != '.')
        return;
    ++p;
    *minor = (u8)SysReadNumber(p, 0xFF);
    if (*p != '.')
        return;
    ++p;
    *patch = SysReadNumber(p, 0xFFFFFFFF);
}
