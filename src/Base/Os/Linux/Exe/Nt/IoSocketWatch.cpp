// The watcher "NtListen": the epoll set of every socket, whose readiness it posts to the pool,
// and the connect list in deadline order, whose late connects it fails.
#include "Base/Os/Linux/Exe/Nt/IoSocketPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Log.h"

#include <cerrno>
#include <mutex>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

constexpr u32 WATCH_PERIOD_MS = 250;
constexpr int WATCH_BATCH = 64;

CCritSect       s_socketListLock;  // the connect list and the watcher's state
TList<NtOp>     s_connectList(LINK_OFFSET(NtOp, link));
// Taken under a socket's lock, so it is the innermost lock of the layer.
CCritSect       s_releaseLock;
TList<NtSocket> s_releaseList(LINK_OFFSET(NtSocket, releaseLink));
bool            s_releaseOpen;     // the watcher will still drain the release list
ExeThreadHandle s_thread;
int             s_epoll = -1;
int             s_watchWakeFd = -1;
bool            s_running;
bool            s_stopped;

void Wake() {
    u64 one = 1;
    while (write(s_watchWakeFd, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
}

// Under s_socketListLock: fails every listed connect whose deadline has passed; returns the
// milliseconds until the next deadline, at most WATCH_PERIOD_MS.
u32 ExpireConnects() {
    u32 now = ExeTimeGetMs();
    while (NtConnectOp* op = static_cast<NtConnectOp*>(s_connectList.Head())) {
        i32 left = (i32)(op->deadline - now);
        if (left > 0)
            return (u32)left < WATCH_PERIOD_MS ? (u32)left : WATCH_PERIOD_MS;
        // Off the list first: the shut posts the op, and its procedure may run at once.
        op->link.Unlink();
        NtSocketShut(op->sock);
    }
    return WATCH_PERIOD_MS;
}

void OnReady(NtSocket* sock, u32 events) {
    NtOp* posts[2] = {};
    {
        std::lock_guard<CCritSect> hold(sock->critSect);
        if (!sock->watched)
            return;
        if (events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) {
            if (sock->armedConnect) {
                posts[0] = sock->armedConnect;
                sock->armedConnect = nullptr;
            } else if (sock->armedWrite) {
                posts[0] = sock->armedWrite;
                sock->armedWrite = nullptr;
            } else {
                sock->writeReady = true;
            }
        }
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) {
            if (sock->readArmed) {
                sock->readArmed = false;
                posts[1] = &sock->opRead;
            } else {
                sock->readReady = true;
            }
        }
    }
    for (NtOp* op : posts) {
        if (op) {
            op->overlapped.status = 0;
            IoHandlePost(sock, op, 0);
        }
    }
}

void DrainReleases(bool last) {
    TList<NtSocket> releases(LINK_OFFSET(NtSocket, releaseLink));
    {
        std::lock_guard<CCritSect> hold(s_releaseLock);
        releases.Splice(&s_releaseList);
        if (last)
            s_releaseOpen = false;
    }
    while (NtSocket* sock = releases.Head()) {
        releases.Unlink(sock);
        NtSocketMemRelease(sock);
    }
}

u32 WatchProc(ExeThread*) {
    epoll_event events[WATCH_BATCH];
    for (;;) {
        u32 waitMs;
        {
            std::lock_guard<CCritSect> hold(s_socketListLock);
            waitMs = ExpireConnects();
            if (!s_running)
                break;
        }
        int count = epoll_wait(s_epoll, events, WATCH_BATCH, (int)waitMs);
        for (int index = 0; index < count; ++index) {
            if (!events[index].data.ptr) {
                u64 value;
                while (read(s_watchWakeFd, &value, sizeof(value)) < 0 && errno == EINTR) {
                }
                continue;
            }
            OnReady(static_cast<NtSocket*>(events[index].data.ptr), events[index].events);
        }
        // Only now can no event of this batch name a socket whose registration went.
        DrainReleases(false);
    }
    // Connects still pending at the end fail.
    {
        std::lock_guard<CCritSect> hold(s_socketListLock);
        while (NtConnectOp* op = static_cast<NtConnectOp*>(s_connectList.Head())) {
            op->link.Unlink();
            NtSocketShut(op->sock);
        }
    }
    DrainReleases(true);
    return 0;
}

// Under s_socketListLock.
void StartWatcher() {
    if (s_running)
        return;
    if (s_epoll < 0) {
        s_epoll = epoll_create1(EPOLL_CLOEXEC);
        if (s_epoll < 0)
            ExeFatal("epoll_create %#x", errno);
        s_watchWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_MSG(s_watchWakeFd >= 0, "s_listenEvent");
        epoll_event wake = {};
        wake.events = EPOLLIN;
        wake.data.ptr = nullptr;
        if (epoll_ctl(s_epoll, EPOLL_CTL_ADD, s_watchWakeFd, &wake) < 0)
            ExeFatal("epoll_ctl %#x", errno);
    }
    s_running = true;
    {
        std::lock_guard<CCritSect> hold(s_releaseLock);
        s_releaseOpen = true;
    }
    s_thread = ExeThreadCreate(WatchProc, nullptr, u"NtListen");
}

}  // namespace

bool NtWatchAdd(NtSocket* sock, NtConnectOp* op) {
    {
        std::lock_guard<CCritSect> hold(s_socketListLock);
        if (s_stopped)
            return false;
        StartWatcher();
        NtOp* before = s_connectList.Head();
        while (before && (i32)(static_cast<NtConnectOp*>(before)->deadline - op->deadline) <= 0)
            before = s_connectList.Next(before);
        if (before)
            s_connectList.Link(op, LIST_LINK_BEFORE, before);
        else
            s_connectList.LinkTail(op);
    }
    // The connect is armed before the registration: the first readiness finds it.
    bool added = false;
    {
        std::lock_guard<CCritSect> hold(sock->critSect);
        // A deadline or a cancel may have failed it while it was being listed: then nothing
        // may wait for it.
        if (!sock->closed.load(std::memory_order_relaxed)) {
            sock->armedConnect = op;
            sock->memRefs.fetch_add(1, std::memory_order_relaxed);
            sock->watched = true;
            epoll_event event = {};
            event.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
            event.data.ptr = sock;
            added = epoll_ctl(s_epoll, EPOLL_CTL_ADD, sock->sysHandle, &event) == 0;
            if (!added) {
                sock->watched = false;
                sock->armedConnect = nullptr;
                sock->memRefs.fetch_sub(1, std::memory_order_relaxed);
            }
        }
    }
    if (!added)
        NtWatchUnlistConnect(op);
    return added;
}

void NtWatchUnlistConnect(NtConnectOp* op) {
    std::lock_guard<CCritSect> hold(s_socketListLock);
    if (op->link.IsLinked())
        op->link.Unlink();
}

void NtSocketUnwatch(NtSocket* sock) {
    if (!sock->watched)
        return;
    sock->watched = false;
    epoll_ctl(s_epoll, EPOLL_CTL_DEL, sock->sysHandle, nullptr);
    bool later;
    {
        std::lock_guard<CCritSect> hold(s_releaseLock);
        later = s_releaseOpen;
        if (later)
            s_releaseList.LinkTail(sock);
    }
    // Without a watcher no batch can still name it. The owner's reference is still held here.
    if (!later)
        sock->memRefs.fetch_sub(1, std::memory_order_acq_rel);
}

void NtWatchCancel(IoSocketNotifyProc notify, u32 cancelId) {
    std::lock_guard<CCritSect> hold(s_socketListLock);
    NtOp* next;
    for (NtOp* op = s_connectList.Head(); op; op = next) {
        next = s_connectList.Next(op);
        NtConnectOp* connect = static_cast<NtConnectOp*>(op);
        if (connect->notify != notify || (cancelId && connect->cancelId != cancelId))
            continue;
        op->link.Unlink();
        NtSocketShut(connect->sock);
    }
}

void NtWatchStop(u32 waitMs) {
    ExeThreadHandle thread;
    {
        std::lock_guard<CCritSect> hold(s_socketListLock);
        s_stopped = true;
        if (!s_running)
            return;
        s_running = false;
        thread = s_thread;
        s_thread = nullptr;
        Wake();
    }
    if (!ExeThreadJoinTimed(thread, waitMs))
        LogMsg(LOG_ERROR, "NtListen did not end within %u ms", waitMs);
}
