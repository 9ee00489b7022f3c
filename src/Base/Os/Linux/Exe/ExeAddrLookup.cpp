// Host-name lookups: getaddrinfo_a started by the caller, collected by the thread "ExeLookup".
//
// While requests are in flight the thread looks at them every few milliseconds; while none
// are it sleeps on its wake-up event. (gai_suspend is not used: when it returns after its time
// limit it can leave its wait entry, on its own stack, on a request whose result is stored but
// not yet announced, and the resolver then writes through it.)
//
// ThreadSanitizer cannot follow the threads that glibc starts inside getaddrinfo_a (they do not
// pass its pthread_create hook, and the first allocation on one of them crashes the checker).
// The thread-sanitizer build therefore resolves each request with getaddrinfo on a thread of its
// own; everything else, records, cancels and answers, is the same code. A cancelled record is answered at once with count 0, but its request may already
// run inside the resolver, which still writes into the record: such a record stays on the list,
// answered, until the resolver lets go of it, and its late result is dropped.
#include "Base/Os/ExeAddr.h"
#include "Base/Os/ExeAddrTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/Io.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <new>
#include <signal.h>
#include <strings.h>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#define EXE_LOOKUP_OWN_THREADS 1
#else
#define EXE_LOOKUP_OWN_THREADS 0
#endif

namespace {

// While requests are in flight the thread also looks for new and cancelled ones this often.
constexpr u32 LOOKUP_POLL_MS = 10;
constexpr u32 LOOKUP_RESULTS_MAX = 64;        // addresses handed to one callback

struct LookupRec {
    TLink<LookupRec>  link;
    u32               cancelId;
    bool              cancelled;  // answer with count 0
    bool              answered;   // the procedure ran; waits only for the resolver to let go
    bool              started;    // the resolver holds the request
    bool              resultReady;  // the resolver let go; request holds its outcome
    int               resultCode;   // getaddrinfo's result once resultReady
    std::atomic<bool> ownDone;      // EXE_LOOKUP_OWN_THREADS: the resolving thread has finished
    bool              fromTable;    // answered from the test host table
    u32               tableCount;
    u32               tableAddrs[64];  // network order
    ExeAddrLookupProc proc;
    u32               userValue;
    u16               port;
    char16_t          name[EXE_ADDR_NAME_CHARS];
    char              host[EXE_ADDR_HOST_BYTES];
    addrinfo          hints;
    gaicb             request;
};

CCritSect              s_lookupLock;
// The test host table (ExeAddrTest.h), under the lock.
constexpr u32          TEST_HOSTS_MAX = 64;
struct TestHost {
    char name[EXE_ADDR_HOST_BYTES];
    u32  address;  // network order
};
TestHost               s_testHosts[TEST_HOSTS_MAX];
u32                    s_testHostCount;
bool                   s_testHostsSet;
bool                   s_testHold;  // table answers held back (ExeAddrTestHoldAnswers)
TList<LookupRec>       s_lookupList(LINK_OFFSET(LookupRec, link));
ExeThreadHandle        s_lookupThread;
bool                   s_quit;
bool                   s_exitRegistered;
u32                    s_nextLookupCancelId = 3;
constinit CIoEvent     s_wake;

// Under the lock: whether the resolver is done with the record's request. The resolver stores
// the result before it takes its own lock to let go of the request, so a result alone does not
// say that it no longer touches the record; a cancel that finds nothing left to cancel does
// (it waits for that lock).
bool ResolverDone(LookupRec* rec) {
    if (!rec->started)
        return true;
#if EXE_LOOKUP_OWN_THREADS
    if (!rec->ownDone.load(std::memory_order_acquire))
        return false;
#else
    if (gai_error(&rec->request) == EAI_INPROGRESS || gai_cancel(&rec->request) != EAI_ALLDONE)
        return false;
    rec->resultCode = gai_error(&rec->request);
#endif
    rec->started = false;
    rec->resultReady = true;
    return true;
}

// Equal host names ignoring ASCII case and one trailing dot on either side.
bool SameHostName(const char* a, const char* b) {
    size_t la = strlen(a), lb = strlen(b);
    if (la && a[la - 1] == '.')
        --la;
    if (lb && b[lb - 1] == '.')
        --lb;
    return la == lb && !strncasecmp(a, b, la);
}

// Under the lock: hands the request to the resolver; false when it did not take it. With a
// test host table the answer is ready at once and the resolver is never asked.
bool ResolverStart(LookupRec* rec) {
    if (s_testHostsSet) {
        rec->fromTable = true;
        for (u32 n = 0; n < s_testHostCount; ++n) {
            if (SameHostName(s_testHosts[n].name, rec->host))
                rec->tableAddrs[rec->tableCount++] = s_testHosts[n].address;
        }
        return false;
    }
#if EXE_LOOKUP_OWN_THREADS
    std::thread([rec] {
        addrinfo* result = nullptr;
        rec->resultCode = getaddrinfo(rec->host, nullptr, &rec->hints, &result);
        rec->request.ar_result = result;
        rec->ownDone.store(true, std::memory_order_release);
    }).detach();
    return true;
#else
    gaicb* list[1] = {&rec->request};
    sigevent none = {};
    none.sigev_notify = SIGEV_NONE;
    return getaddrinfo_a(GAI_NOWAIT, list, 1, &none) == 0;
#endif
}

void FreeRec(LookupRec* rec) {
    ASSERT_MSG(!rec->link.IsLinked(), "!lookup->link.IsLinked()");
    if (rec->resultReady && rec->request.ar_result)
        freeaddrinfo(rec->request.ar_result);
    rec->~LookupRec();
    FREE(rec);
}

void Answer(LookupRec* rec, bool withResult) {
    NetAddress addresses[LOOKUP_RESULTS_MAX];
    u32 count = 0;
    for (u32 n = 0; withResult && rec->fromTable && n < rec->tableCount; ++n) {
        NetAddress& addr = addresses[count++];
        memset(&addr, 0, sizeof(addr));
        addr.family = NET_ADDRESS_FAMILY_IPV4;
        addr.port = htons(rec->port);
        addr.address = rec->tableAddrs[n];
    }
    if (withResult && !rec->fromTable && rec->resultReady && rec->resultCode == 0) {
        for (addrinfo* info = rec->request.ar_result; info && count < LOOKUP_RESULTS_MAX; info = info->ai_next) {
            if (info->ai_family != AF_INET || info->ai_addrlen < sizeof(sockaddr_in))
                continue;
            NetAddress& addr = addresses[count++];
            memset(&addr, 0, sizeof(addr));
            addr.family = NET_ADDRESS_FAMILY_IPV4;
            addr.port = htons(rec->port);
            addr.address = reinterpret_cast<const sockaddr_in*>(info->ai_addr)->sin_addr.s_addr;
        }
    }
    rec->proc(rec->userValue, rec->name, count, count ? addresses : nullptr);
    IoPerfAdd(IOPERF_LOOKUPS_PENDING, -1);
}

u32 LookupProc(ExeThread*) {
    for (;;) {
        s_wake.Reset();
        TList<LookupRec> answers(LINK_OFFSET(LookupRec, link));
        TList<LookupRec> cancels(LINK_OFFSET(LookupRec, link));
        u32 waitCount = 0;
        bool quit;
        {
            std::lock_guard<CCritSect> hold(s_lookupLock);
            LookupRec* next;
            for (LookupRec* rec = s_lookupList.Head(); rec; rec = next) {
                next = s_lookupList.Next(rec);
                bool done = ResolverDone(rec) && !(s_testHold && rec->fromTable && !rec->cancelled);
                if (!rec->answered && (rec->cancelled || done)) {
                    rec->answered = true;
                    if (done) {
                        s_lookupList.Unlink(rec);
                        (rec->cancelled ? cancels : answers).LinkTail(rec);
                        continue;
                    }
                    // Answered now; the record waits for the resolver to let go.
                    LookupRec* copy = ::new (ALLOC(sizeof(LookupRec))) LookupRec();
                    copy->proc = rec->proc;
                    copy->userValue = rec->userValue;
                    memcpy(copy->name, rec->name, sizeof(copy->name));
                    cancels.LinkTail(copy);
                } else if (rec->answered && done) {
                    s_lookupList.Unlink(rec);
                    FreeRec(rec);
                    continue;
                }
                if (!done)
                    ++waitCount;
            }
            // Requests the resolver still holds after their answer stay listed (and so reachable)
            // when the thread ends at exit; nothing waits for a slow name server.
            quit = s_quit;
            for (LookupRec* rec = s_lookupList.Head(); rec && quit; rec = s_lookupList.Next(rec))
                quit = rec->answered;
        }
        // Oldest first, one at a time, outside the lock.
        while (LookupRec* rec = cancels.Head()) {
            cancels.Unlink(rec);
            Answer(rec, false);
            FreeRec(rec);
        }
        while (LookupRec* rec = answers.Head()) {
            answers.Unlink(rec);
            Answer(rec, true);
            FreeRec(rec);
        }
        if (quit)
            break;
        s_wake.Wait(waitCount ? LOOKUP_POLL_MS : IO_INFINITE);
    }
    return 0;
}

void ExitShutdown() {
    // Every record left is cancelled and answered at once, so the thread ends promptly.
    ExeAddrShutdown(EXE_WAIT_INFINITE);
}

// Under the lock.
void StartThread() {
    if (s_lookupThread)
        return;
    s_quit = false;
    if (!s_exitRegistered) {
        // Registered after the pool's teardown, so it runs before it.
        s_exitRegistered = true;
        std::atexit(ExitShutdown);
    }
    s_lookupThread = ExeThreadCreate(LookupProc, nullptr, u"ExeLookup");
}

// Under the lock: marks the record cancelled and takes its request back from the resolver when
// it has not started.
void CancelRec(LookupRec* rec) {
    if (rec->answered || rec->cancelled)
        return;
    rec->cancelled = true;
    if (!rec->started || EXE_LOOKUP_OWN_THREADS)
        return;
    int result = gai_cancel(&rec->request);
    if (result == EAI_CANCELED || result == EAI_ALLDONE) {
        rec->started = false;
        rec->resultReady = result == EAI_ALLDONE;  // only its addresses to free
        rec->resultCode = gai_error(&rec->request);
    }
}

}  // namespace

#if VY_TEST_HOSTS_FROM_ENV
namespace {

// Builds with the test programs: the tests of the whole program put their loopback peers in
// place of host names through VY_TEST_HOSTS ("name=127.a.b.c;..."), read before the first
// lookup. Only loopback addresses are taken; anything else is logged and left out.
void LoadTestHostsFromEnvironment() {
    const char* text = getenv("VY_TEST_HOSTS");
    if (!text || !*text)
        return;
    static ExeAddrTestHost hosts[TEST_HOSTS_MAX];
    static char            names[TEST_HOSTS_MAX][EXE_ADDR_HOST_BYTES];
    u32 count = 0;
    for (const char* at = text; *at && count < TEST_HOSTS_MAX;) {
        const char* end = strchr(at, ';');
        const size_t len = end ? (size_t)(end - at) : strlen(at);
        const char* eq = (const char*)memchr(at, '=', len);
        char address[32] = {};
        in_addr parsed = {};
        const size_t nameLen = eq ? (size_t)(eq - at) : 0;
        const size_t addrLen = eq ? len - nameLen - 1 : 0;
        if (eq && nameLen && nameLen < EXE_ADDR_HOST_BYTES) {
            memcpy(address, eq + 1, addrLen < sizeof(address) ? addrLen : sizeof(address) - 1);
            if (addrLen < sizeof(address) && inet_pton(AF_INET, address, &parsed) == 1 && (ntohl(parsed.s_addr) >> 24) == 127) {
                memcpy(names[count], at, nameLen);
                names[count][nameLen] = 0;
                hosts[count] = {names[count], ntohl(parsed.s_addr)};
                ++count;
            } else {
                LogMsg(LOG_ERROR, "VY_TEST_HOSTS: '%s' is not a loopback address", address);
            }
        }
        at += len + (end ? 1 : 0);
    }
    if (count)
        ExeAddrTestSetHosts(hosts, count);
}

}  // namespace
#endif

void ExeAddrLookup(u32* cancelId, ExeAddrLookupProc proc, const char16_t* name, u16 defaultPort, u32 userValue) {
    ASSERT_MSG(proc, "lookupProc");
    ASSERT(name);
    ASSERT(cancelId);
#if VY_TEST_HOSTS_FROM_ENV
    static std::once_flag s_testHostsOnce;
    std::call_once(s_testHostsOnce, LoadTestHostsFromEnvironment);
#endif
    ExeIoInit();
    IoPerfAdd(IOPERF_LOOKUPS_PENDING, 1);
    IoPerfAdd(IOPERF_LOOKUPS_STARTED, 1);

    LookupRec* rec = ::new (ALLOC(sizeof(LookupRec))) LookupRec();
    rec->proc = proc;
    rec->userValue = userValue;
    StrCopy(rec->name, name, EXE_ADDR_NAME_CHARS);
    ExeAddrSplitName(name, defaultPort, rec->host, sizeof(rec->host), &rec->port);
    rec->hints.ai_family = AF_INET;
    rec->hints.ai_socktype = SOCK_STREAM;
    rec->request.ar_name = rec->host;
    rec->request.ar_request = &rec->hints;

    std::lock_guard<CCritSect> hold(s_lookupLock);
    StartThread();
    s_lookupList.LinkTail(rec);
    ASSERT_MSG(s_nextLookupCancelId & 1, "s_nextLookupCancelId & 1");
    rec->cancelId = s_nextLookupCancelId;
    s_nextLookupCancelId += 2;
    if (s_nextLookupCancelId == 1)
        s_nextLookupCancelId = 3;
    *cancelId = rec->cancelId;
    // A request that does not start fails through the thread like any other (or is answered from
    // the test host table).
    rec->started = ResolverStart(rec);
    s_wake.Set();
}

void ExeAddrLookupCancel(ExeAddrLookupProc proc, u32 cancelId) {
    ASSERT_MSG(proc, "lookupProc");
    std::lock_guard<CCritSect> hold(s_lookupLock);
    for (LookupRec* rec = s_lookupList.Head(); rec; rec = s_lookupList.Next(rec)) {
        if (rec->proc == proc && (!cancelId || rec->cancelId == cancelId))
            CancelRec(rec);
    }
    s_wake.Set();
}

void ExeAddrShutdown(u32 waitMs) {
    ExeThreadHandle thread;
    {
        std::lock_guard<CCritSect> hold(s_lookupLock);
        thread = s_lookupThread;
        if (!thread)
            return;
        s_lookupThread = nullptr;
        s_quit = true;
        for (LookupRec* rec = s_lookupList.Head(); rec; rec = s_lookupList.Next(rec))
            CancelRec(rec);
        s_wake.Set();
    }
    ExeThreadJoinTimed(thread, waitMs);
}

void ExeAddrTestHoldAnswers(bool on) {
    std::lock_guard<CCritSect> hold(s_lookupLock);
    s_testHold = on;
    s_wake.Set();
}

void ExeAddrTestSetHosts(const ExeAddrTestHost* hosts, u32 count) {
    ASSERT_MSG(count <= TEST_HOSTS_MAX, "count <= TEST_HOSTS_MAX");
    std::lock_guard<CCritSect> hold(s_lookupLock);
    s_testHostsSet = hosts && count;
    s_testHostCount = 0;
    for (u32 n = 0; s_testHostsSet && n < count; ++n) {
        ASSERT_MSG((hosts[n].address >> 24) == 127, "address in 127.0.0.0/8");
        ASSERT_MSG(hosts[n].name && strlen(hosts[n].name) < EXE_ADDR_HOST_BYTES, "name");
        TestHost& row = s_testHosts[s_testHostCount++];
        StrCopy(row.name, hosts[n].name, EXE_ADDR_HOST_BYTES);
        row.address = htonl(hosts[n].address);
    }
}
