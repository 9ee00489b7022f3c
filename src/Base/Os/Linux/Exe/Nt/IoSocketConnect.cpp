// Connects: the socket record, the non-blocking connect with its deadline, the connect data and
// the outcome; the layer's registration with the pool.
#include "Base/Os/Linux/Exe/Nt/IoSocketPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Mem.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Log.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constinit std::atomic<u32> s_nextConnectCancelId{1};
std::once_flag             s_socketRegisterOnce;

u32 ProtocolOf(const u8* data, u32 bytes) {
    if (!bytes)
        return 0;
    if (!data[0] && bytes > 11)
        return data[1];
    return data[0];
}

// Makes, sizes and binds the socket and starts its connect; false when any step failed
// (errno set). *connected tells that the connect already stands.
bool StartConnect(NtSocket* sock, const NetAddress* remote, u32 bindAddress, u16 bindPort, u32 sendBufferBytes,
                  u32 receiveBufferBytes, bool* connected) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    sock->sysHandle = fd;
    int size = (int)sendBufferBytes;
    if (sendBufferBytes && setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size)) < 0)
        return false;
    size = (int)receiveBufferBytes;
    if (receiveBufferBytes && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size)) < 0)
        return false;
    if (bindAddress || bindPort) {
        sockaddr_in local = {};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = bindAddress;
        local.sin_port = htons(bindPort);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) < 0) {
            int error = errno;
            LogMsg(LOG_ERROR, "Connect bind(port=%u) failed (err=%u)", (u32)bindPort, (u32)error);
            errno = error;
            return false;
        }
    }
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = remote->port;
    peer.sin_addr.s_addr = remote->address;
    if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) == 0) {
        *connected = true;
        return true;
    }
    *connected = false;
    return errno == EINPROGRESS;
}

// The connect stands when the socket reports no error and has a peer.
bool ConnectStands(NtSocket* sock) {
    int error = 0;
    socklen_t length = sizeof(error);
    if (getsockopt(sock->sysHandle, SOL_SOCKET, SO_ERROR, &error, &length) < 0 || error)
        return false;
    sockaddr_in peer;
    length = sizeof(peer);
    return getpeername(sock->sysHandle, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

void SocketStop(u32 waitMs) {
    NtWatchStop(waitMs);
    // The connects that the watcher failed at its end finish on the workers.
    for (u32 waited = 0; IoPerfGet(IOPERF_CONNECTS_PENDING) > 0 && waited < waitMs && waited < 5000; waited += 10)
        IoSleep(10);
    ASSERT_MSG(IoPerfGet(IOPERF_CONNECTS_PENDING) <= 0, "!s_connectList.Head()");
}

}  // namespace

void NtSocketRegister() {
    std::call_once(s_socketRegisterOnce, [] {
        IoSetOpProc(OP_SOCKET_CONNECT, NtSocketConnectProc);
        IoSetOpProc(OP_SOCKET_READ, NtSocketReadProc);
        IoSetOpProc(OP_SOCKET_WRITE, NtSocketWriteProc);
        IoSetOpProc(OP_QUEUED_SOCKET_WRITE, NtSocketQueuedWriteProc);
        IoSetCloseProc(NT_SOCKET, NtSocketCloseProc);
        IoLayerProcs procs = {};
        procs.stop = SocketStop;
        IoSetLayerProcs(IO_LAYER_SOCKET, procs);
    });
}

void IoSocketConnect(u32* cancelId, const NetAddress* remote, IoSocketNotifyProc notify, u32 userValue,
                     const void* data, u32 bytes, u32 timeoutMs, u32 bindAddress, u16 bindPort,
                     u32 sendBufferBytes, u32 receiveBufferBytes) {
    ASSERT(cancelId);
    ASSERT(remote);
    ASSERT(notify);
    ASSERT(data || !bytes);
    ExeIoInit();
    NtSocketRegister();

    NtSocket* sock = ::new (ALLOC(sizeof(NtSocket))) NtSocket(userValue);
    sock->notifyProc = reinterpret_cast<IoNotifyProc>(notify);
    sock->protocol = ProtocolOf(static_cast<const u8*>(data), bytes);
    sock->created = ExeTimeGetMs();
    IoPerfAdd(IOPERF_SOCKETS_ALIVE, 1);

    // The socket's first reference belongs to the connect.
    NtConnectOp* op = ::new (ALLOC((u32)sizeof(NtConnectOp) + bytes)) NtConnectOp();
    op->opType = OP_SOCKET_CONNECT;
    op->cancelId = s_nextConnectCancelId.fetch_add(2, std::memory_order_relaxed);
    ASSERT_MSG(op->cancelId & 1, "s_nextConnectCancelId & 1");
    op->remote = *remote;
    op->notify = notify;
    op->userValue = userValue;
    op->deadline = sock->created + (timeoutMs ? timeoutMs : IO_SOCKET_CONNECT_TIMEOUT);
    op->bytes = bytes;
    op->sock = sock;
    if (bytes)
        memcpy(op->Data(), data, bytes);
    *cancelId = op->cancelId;
    IoPerfAdd(IOPERF_CONNECTS_PENDING, 1);
    IoPerfAdd(IOPERF_CONNECTS_STARTED, 1);

    bool connected = false;
    if (!StartConnect(sock, remote, bindAddress, bindPort, sendBufferBytes, receiveBufferBytes, &connected)) {
        op->overlapped.status = errno ? (u32)errno : NT_SOCKET_ABORTED;
        IoHandlePost(sock, op, 0);
        return;
    }
    if (!NtWatchAdd(sock, op)) {
        op->overlapped.status = NT_SOCKET_ABORTED;
        IoHandlePost(sock, op, 0);
        return;
    }
    // The watcher posts the connect on its first readiness; a connect that already stands
    // reports writable at the registration.
    (void)connected;
}

void IoSocketConnectCancel(IoSocketNotifyProc notify, u32 cancelId) {
    ASSERT(notify);
    NtWatchCancel(notify, cancelId);
}

bool NtSocketConnectProc(IoHandle* handle, NtOp* op, u32) {
    NtSocket* sock = static_cast<NtSocket*>(handle);
    NtConnectOp* connect = static_cast<NtConnectOp*>(op);
    NtWatchUnlistConnect(connect);

    IoSocketConnectRecord record = {};
    record.userValue = connect->userValue;
    record.remote = connect->remote;
    record.protocol = sock->protocol;

    bool stands = !op->overlapped.status && !sock->closed.load(std::memory_order_acquire) && ConnectStands(sock);
    // The connect data counts as sent with the connect: it goes out before the owner hears of it.
    if (stands && connect->bytes && !NtSocketSendBytes(sock, connect->Data(), connect->bytes))
        stands = false;
    if (stands) {
        IoSocketNotifyProc notify = reinterpret_cast<IoSocketNotifyProc>(sock->notifyProc);
        if (notify(sock, IO_SOCKET_NOTIFY_CONNECTED, &record, sock->userValue)) {
            std::lock_guard<CCritSect> hold(sock->critSect);
            NtSocketIssueRead(sock);
        }
    } else {
        NtSocketShut(sock);
        connect->notify(nullptr, IO_SOCKET_NOTIFY_CONNECT_FAILED, &record, 0);
        // The owner never saw the socket: the record goes with its last reference.
        std::lock_guard<CCritSect> hold(sock->critSect);
        sock->notifyProc = nullptr;
    }
    ASSERT_MSG(!op->link.IsLinked(), "!op->link.IsLinked()");
    ASSERT_MSG(!op->signalComplete, "!op->signalComplete");
    OsSecureZero(connect->Data(), connect->bytes);  // connect data may hold a login's key
    FREE(op);
    IoPerfAdd(IOPERF_CONNECTS_PENDING, -1);
    IoHandleRelease(sock);
    return false;
}
