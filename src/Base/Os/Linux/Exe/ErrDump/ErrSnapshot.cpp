// Facts a crash report needs but a signal handler may not ask for: the loaded objects (the
// loader's list is behind its lock), the host's name and addresses (the heap), the local time
// offset (the time zone file) and the threads' stack bounds. Taken at start and refreshed from
// ordinary code; the handler only reads them.
#include "Base/Os/Linux/Exe/ErrDump/ErrPrivate.h"

#include "Base/Os/Linux/SysInfoLinux.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Str.h"

#include <arpa/inet.h>
#include <elf.h>
#include <ifaddrs.h>
#include <link.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// Two lists: a refresh fills the one not published, then publishes it. A handler that
// interrupts a refresh reads the previous list, which is not being written.
ErrModuleList*               s_lists[2];
std::atomic<ErrModuleList*>  s_current{nullptr};
std::mutex                   s_refreshLock;  // refreshers only; never taken by a handler

ErrSystemFacts s_system;

struct StackEntry {
    std::atomic<pid_t> tid;
    u64                lo, hi;
};
constexpr u32 STACK_ENTRIES = 512;
StackEntry    s_stacks[STACK_ENTRIES];

struct CollectState {
    ErrModuleList* list;
    bool           first;
};

void CopyBuildId(const dl_phdr_info* info, ErrModule* module) {
    for (u32 i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE)
            continue;
        const u8* p = (const u8*)(info->dlpi_addr + ph.p_vaddr);
        const u8* end = p + ph.p_memsz;
        while (p + sizeof(ElfW(Nhdr)) <= end) {
            const ElfW(Nhdr)* note = (const ElfW(Nhdr)*)p;
            const u8* name = p + sizeof(ElfW(Nhdr));
            const u8* desc = name + ((note->n_namesz + 3) & ~3u);
            const u8* next = desc + ((note->n_descsz + 3) & ~3u);
            if (next > end)
                break;
            if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0) {
                u32 bytes = note->n_descsz < ERR_BUILD_ID_BYTES ? note->n_descsz : ERR_BUILD_ID_BYTES;
                std::memcpy(module->buildId, desc, bytes);
                module->buildIdBytes = bytes;
                return;
            }
            p = next;
        }
    }
}

int CollectModule(dl_phdr_info* info, size_t, void* param) {
    CollectState* st = (CollectState*)param;
    ErrModuleList* list = st->list;
    if (st->first) {
        st->first = false;
        list->adds = info->dlpi_adds;
        list->subs = info->dlpi_subs;
    }
    if (list->count >= ERR_MAX_MODULES)
        return 1;
    u64 lo = ~0ull, hi = 0;
    for (u32 i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        if (ph.p_vaddr < lo)
            lo = ph.p_vaddr;
        if (ph.p_vaddr + ph.p_memsz > hi)
            hi = ph.p_vaddr + ph.p_memsz;
    }
    if (lo >= hi)
        return 0;
    ErrModule& module = list->modules[list->count];
    std::memset(&module, 0, sizeof(module));
    u64 page = (u64)sysconf(_SC_PAGESIZE);
    module.base = (info->dlpi_addr + lo) & ~(page - 1);
    module.size = info->dlpi_addr + hi - module.base;
    // The program itself has no name in the loader's list.
    const char* name = info->dlpi_name && info->dlpi_name[0] ? info->dlpi_name
                       : list->count == 0                    ? s_system.exePath
                                                             : "";
    u32 bytes = (u32)std::strlen(name);
    if (list->namesUsed + bytes + 1 > sizeof(list->names))
        bytes = 0;
    module.nameOffset = list->namesUsed;
    module.nameBytes = bytes;
    std::memcpy(list->names + list->namesUsed, name, bytes);
    list->names[list->namesUsed + bytes] = 0;
    list->namesUsed += bytes + 1;
    CopyBuildId(info, &module);
    ++list->count;
    return 0;
}

// The loader's counters, read through its first entry only.
int ReadCounters(dl_phdr_info* info, size_t, void* param) {
    u64* counters = (u64*)param;
    counters[0] = info->dlpi_adds;
    counters[1] = info->dlpi_subs;
    return 1;
}

void CollectAddresses() {
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0)
        return;
    char text[sizeof(s_system.ipAddr)] = {};
    u32 used = 0;
    // Loopback addresses only when the host has no other.
    for (int pass = 0; pass < 2 && !used; ++pass) {
        for (ifaddrs* a = all; a; a = a->ifa_next) {
            if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
                continue;
            if (pass == 0 && (a->ifa_flags & IFF_LOOPBACK))
                continue;
            char one[INET_ADDRSTRLEN];
            if (!inet_ntop(AF_INET, &((sockaddr_in*)a->ifa_addr)->sin_addr, one, sizeof(one)))
                continue;
            u32 bytes = (u32)std::strlen(one);
            if (used + (used ? 1 : 0) + bytes > sizeof(text) - 1)
                break;
            if (used)
                text[used++] = ' ';
            std::memcpy(text + used, one, bytes);
            used += bytes;
        }
    }
    freeifaddrs(all);
    std::memcpy(s_system.ipAddr, text, sizeof(text));
}

void CollectTime() {
    time_t now = time(nullptr);
    tm local;
    if (localtime_r(&now, &local))
        s_system.utcOffsetSec = local.tm_gmtoff;
}

void CollectSystem() {
    ssize_t n = readlink("/proc/self/exe", s_system.exePath, sizeof(s_system.exePath) - 1);
    s_system.exePath[n > 0 ? n : 0] = 0;

    char host[HOST_NAME_MAX + 1] = {};
    if (gethostname(host, sizeof(host) - 1) == 0 && host[0])
        StrCopy(s_system.hostName, host, sizeof(s_system.hostName));
    else
        StrCopy(s_system.hostName, "*unknown*", sizeof(s_system.hostName));

    long processors = sysconf(_SC_NPROCESSORS_ONLN);
    s_system.processors = processors > 0 ? (u32)processors : 1;

    OsCpuId ids;
    OsCpuIdProbe(&ids);
    OsSysInfo info = {};
    OsCpuIdDecode(ids, &info);
    std::memcpy(s_system.cpuVendor, info.cpuVendor, sizeof(s_system.cpuVendor));
    s_system.cpuSignature = info.cpuSignature;
    s_system.cpuLeaf1Eax = ids.leaf1[0];
    s_system.cpuLeaf1Edx = ids.leaf1[3];

    utsname name;
    if (uname(&name) == 0) {
        u8 major = 0, minor = 0;
        OsKernelReleaseParse(name.release, &major, &minor, &s_system.osBuild);
        s_system.osMajor = major;
        s_system.osMinor = minor;
        StrPrintf(s_system.osText, sizeof(s_system.osText), "%s %s %s", name.sysname, name.release, name.version);
    }
    CollectTime();
    CollectAddresses();
}

void* MapZeroed(size_t bytes) {
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

// Empty lists so that readers never see null, even when memory ran out at start.
ErrModuleList s_emptyList;

}  // namespace

const ErrModuleList* ErrModulesGet() {
    ErrModuleList* list = s_current.load(std::memory_order_acquire);
    return list ? list : &s_emptyList;
}

void ErrModulesRefresh() {
    std::unique_lock<std::mutex> guard(s_refreshLock, std::try_to_lock);  // best effort: a refresher is at work
    if (!guard.owns_lock())
        return;
    if (!s_lists[0]) {
        s_lists[0] = (ErrModuleList*)MapZeroed(sizeof(ErrModuleList));
        s_lists[1] = (ErrModuleList*)MapZeroed(sizeof(ErrModuleList));
        if (!s_lists[0] || !s_lists[1])
            return;
        if (!s_system.exePath[0])
            CollectSystem();
    }
    ErrModuleList* current = s_current.load(std::memory_order_relaxed);
    if (current) {
        u64 counters[2] = {};
        dl_iterate_phdr(ReadCounters, counters);
        if (counters[0] == current->adds && counters[1] == current->subs)
            return;
    }
    ErrModuleList* next = current == s_lists[0] ? s_lists[1] : s_lists[0];
    next->count = 0;
    next->namesUsed = 0;
    CollectState st = {next, true};
    dl_iterate_phdr(CollectModule, &st);
    s_current.store(next, std::memory_order_release);
}

const ErrSystemFacts* ErrSystemGet() {
    return &s_system;
}

void ErrSystemRefresh(bool addresses) {
    std::unique_lock<std::mutex> guard(s_refreshLock, std::try_to_lock);  // best effort: a refresher is at work
    if (!guard.owns_lock())
        return;
    if (!s_system.exePath[0])
        CollectSystem();
    CollectTime();
    if (addresses)
        CollectAddresses();
}

void ErrStackRegister(pid_t tid, u64 lo, u64 hi) {
    for (StackEntry& entry : s_stacks) {
        pid_t expected = 0;
        if (entry.tid.load(std::memory_order_relaxed) == tid ||
            entry.tid.compare_exchange_strong(expected, -1, std::memory_order_acquire)) {
            entry.lo = lo;
            entry.hi = hi;
            entry.tid.store(tid, std::memory_order_release);
            return;
        }
    }
}

void ErrStackUnregister(pid_t tid) {
    for (StackEntry& entry : s_stacks) {
        if (entry.tid.load(std::memory_order_relaxed) == tid) {
            entry.tid.store(0, std::memory_order_release);
            return;
        }
    }
}

bool ErrStackFind(pid_t tid, u64* lo, u64* hi) {
    for (StackEntry& entry : s_stacks) {
        if (entry.tid.load(std::memory_order_acquire) == tid) {
            *lo = entry.lo;
            *hi = entry.hi;
            return true;
        }
    }
    return false;
}

u64 ErrSafeRead(void* dst, u64 src, u64 bytes) {
    // The kernel copies and stops at the first unreadable page instead of faulting; the raw
    // system call keeps the sanitizers' checks off memory the program does not own. It does not
    // split one remote piece, so the pieces end at page boundaries.
    constexpr u64 PAGE = 4096;
    constexpr u32 PIECES = 64;
    u64 done = 0;
    while (done < bytes) {
        iovec remote[PIECES];
        u32 pieces = 0;
        u64 asked = 0;
        for (u64 at = src + done; pieces < PIECES && done + asked < bytes; ++pieces) {
            u64 len = PAGE - (at & (PAGE - 1));
            if (len > bytes - done - asked)
                len = bytes - done - asked;
            remote[pieces] = {(void*)at, (size_t)len};
            at += len;
            asked += len;
        }
        iovec local = {(u8*)dst + done, (size_t)asked};
        long n = syscall(SYS_process_vm_readv, (long)getpid(), &local, 1L, remote, (long)pieces, 0L);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (u64)n;
        if ((u64)n < asked)
            break;
    }
    return done;
}

// <elf.h>'s note kind of this name would hide the I/O layer's handle kind in later files.
#undef NT_FILE
