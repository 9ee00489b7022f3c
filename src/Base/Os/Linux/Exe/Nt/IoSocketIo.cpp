// Reading, sending, closing and freeing connected sockets.
//
// A read or a send runs the system call on the worker that holds it; when the call would block,
// the operation is armed and the watcher posts it again at the next readiness. Send-queue
// blocks sit on the socket's operation list, so the ordered completion of the pool issues each
// next block only after the one before it has gone out whole.
#include "Base/Os/Linux/Exe/Nt/IoSocketPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"

#include <cerrno>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A worker gives up a socket that keeps delivering after this many reads in a row, so that
// one busy socket cannot hold it from the rest of the queue.
constexpr u32 READS_PER_TURN = 16;

IoSocketNotifyProc NotifyOf(NtSocket* sock) {
    return reinterpret_cast<IoSocketNotifyProc>(sock->notifyProc);
}

bool WouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

NtSendOp* MakeBlock(NtSocket* sock, u32 bytes) {
    u32 capacity = bytes > IO_SOCKET_QUEUE_BLOCK_BYTES ? bytes : IO_SOCKET_QUEUE_BLOCK_BYTES;
    if (capacity < sock->minQueueBlock)
        capacity = sock->minQueueBlock;
    NtSendOp* block = ::new (ALLOC((u32)sizeof(NtSendOp) + capacity)) NtSendOp();
    block->opType = OP_QUEUED_SOCKET_WRITE;
    block->created = ExeTimeGetMs();
    block->capacity = capacity;
    return block;
}

// Under sock->critSect: the block at the front becomes a write and waits for writability (or
// runs at once when the socket was found writable meanwhile).
void IssueBlock(NtSocket* sock, NtSendOp* block) {
    block->opType = OP_SOCKET_WRITE;
    IoPerfAdd(IOPERF_SOCKET_QUEUED_BYTES, -(i32)block->bytes);
    IoPerfAdd(IOPERF_SOCKET_WRITE_BYTES, (i32)block->bytes);
    if (sock->writeReady) {
        sock->writeReady = false;
        block->overlapped.status = 0;
        IoHandlePost(sock, block, 0);
    } else {
        sock->armedWrite = block;
    }
}

// A block that will not go out: its bytes leave the counters and the socket is shut.
bool FailBlock(NtSocket* sock, NtSendOp* block) {
    IoPerfAdd(block->opType == OP_SOCKET_WRITE ? IOPERF_SOCKET_WRITE_BYTES : IOPERF_SOCKET_QUEUED_BYTES,
              -(i32)block->bytes);
    block->opType = OP_SOCKET_WRITE;
    NtSocketShut(sock);
    return true;
}

}  // namespace

void NtSocketMemRelease(NtSocket* sock) {
    if (sock->memRefs.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    IoPerfAdd(IOPERF_SOCKETS_ALIVE, -1);
    sock->~NtSocket();
    FREE(sock);
}

void NtSocketShut(NtSocket* sock) {
    NtOp* posts[3] = {};
    {
        std::lock_guard<CCritSect> hold(sock->critSect);
        if (sock->closed.load(std::memory_order_relaxed))
            return;
        sock->closed.store(1, std::memory_order_release);
        posts[0] = sock->armedConnect;
        posts[1] = sock->armedWrite;
        posts[2] = sock->readArmed ? &sock->opRead : nullptr;
        sock->armedConnect = nullptr;
        sock->armedWrite = nullptr;
        sock->readArmed = false;
        NtSocketUnwatch(sock);
    }
    for (NtOp* op : posts) {
        if (op) {
            op->overlapped.status = NT_SOCKET_ABORTED;
            IoHandlePost(sock, op, 0);
        }
    }
}

void NtSocketIssueRead(NtSocket* sock) {
    if (sock->closed.load(std::memory_order_relaxed))
        return;
    sock->refCount.fetch_add(1, std::memory_order_relaxed);
    sock->opRead.opType = OP_SOCKET_READ;
    if (sock->readReady) {
        sock->readReady = false;
        sock->opRead.overlapped.status = 0;
        IoHandlePost(sock, &sock->opRead, 0);
    } else {
        sock->readArmed = true;
    }
}

bool NtSocketReadProc(IoHandle* handle, NtOp* op, u32) {
    NtSocket* sock = static_cast<NtSocket*>(handle);
    for (u32 turn = 0; !op->overlapped.status; ++turn) {
        if (sock->closed.load(std::memory_order_acquire))
            break;
        if (turn == READS_PER_TURN) {
            IoHandlePost(sock, op, 0);
            return false;
        }
        ssize_t got = recv(sock->sysHandle, sock->buffer + sock->buffered, IO_SOCKET_BUFFER_BYTES - sock->buffered,
                           MSG_DONTWAIT);
        if (got < 0) {
            int error = errno;
            if (error == EINTR)
                continue;
            if (!WouldBlock(error)) {
                NtSocketShut(sock);
                break;
            }
            std::lock_guard<CCritSect> hold(sock->critSect);
            if (sock->closed.load(std::memory_order_relaxed))
                break;
            if (sock->readReady) {
                sock->readReady = false;
                continue;
            }
            sock->readArmed = true;
            return false;
        }
        if (!got) {
            // The peer is done sending: reading stops, nothing is dispatched. What this side
            // still has queued goes on until it is sent or fails; the disconnect follows the
            // last reference.
            break;
        }
        sock->buffered += (u32)got;
        IoSocketReadRecord record = {0, 0, sock->buffer, sock->buffered, 0};
        if (!NotifyOf(sock)(sock, IO_SOCKET_NOTIFY_READ, &record, sock->userValue))
            break;
        u32 consumed = record.consumed;
        if (consumed == sock->buffered) {
            sock->buffered = 0;
            continue;
        }
        u32 rest = sock->buffered - consumed;
        if (rest > IO_SOCKET_BUFFER_BYTES || sock->buffered > IO_SOCKET_BUFFER_BYTES) {
            LogMsg(LOG_ERROR, "SocketDispatchRead error for %p: %d %d %d\r\n", reinterpret_cast<void*>(NotifyOf(sock)),
                   (int)rest, (int)sock->buffered, (int)consumed);
            break;
        }
        memmove(sock->buffer, sock->buffer + consumed, rest);
        sock->buffered = rest;
        if (rest == IO_SOCKET_BUFFER_BYTES)
            break;  // full and nothing taken: reading stops
    }
    IoHandleRelease(sock);
    return false;
}

u32 NtSocketSendBytes(NtSocket* sock, const void* data, u32 bytes) {
    const u8* at = static_cast<const u8*>(data);
    bool shut = false;
    bool stalled = false;
    {
        std::lock_guard<CCritSect> hold(sock->critSect);
        if (sock->closed.load(std::memory_order_relaxed))
            return 0;
        u32 now = ExeTimeGetMs();
        NtSendOp* oldest = static_cast<NtSendOp*>(sock->opList.Head());
        if (!oldest) {
            for (;;) {
                ssize_t sent = send(sock->sysHandle, at, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (sent >= 0) {
                    at += sent;
                    bytes -= (u32)sent;
                    if (!bytes)
                        return 1;
                    continue;
                }
                if (errno == EINTR)
                    continue;
                if (WouldBlock(errno)) {
                    sock->writeReady = false;
                    break;
                }
                shut = true;
                break;
            }
        } else if (now - oldest->created >= IO_SOCKET_STALL_QUEUE_MS &&
                   now - sock->created >= IO_SOCKET_STALL_SOCKET_MS) {
            // Both stamps lie in the past, so the unsigned differences are the ages (a signed one
            // would make a socket past half the counter's range, some 25 days, young again).
            // A stalled queue closes the socket, but the data is still taken: it waits behind the
            // queue and fails with it, and the owner hears of it through the disconnect.
            IoPerfAdd(IOPERF_CLOSED_STUCK_SEND, 1);
            if (sock->protocol)
                LogMsg(LOG_PERF, "Backlog, c:%u q:%u, i:%u", sock->protocol, now - oldest->created, now - sock->created);
            stalled = true;
        }
        if (!shut) {
            const bool wasEmpty = !oldest;
            IoPerfAdd(IOPERF_SOCKET_QUEUED_BYTES, (i32)bytes);
            NtSendOp* tail = static_cast<NtSendOp*>(sock->opList.Tail());
            if (tail && tail->opType == OP_QUEUED_SOCKET_WRITE && tail->bytes < tail->capacity) {
                u32 fill = tail->capacity - tail->bytes < bytes ? tail->capacity - tail->bytes : bytes;
                memcpy(tail->Data() + tail->bytes, at, fill);
                tail->bytes += fill;
                at += fill;
                bytes -= fill;
            }
            if (bytes) {
                NtSendOp* block = MakeBlock(sock, bytes);
                memcpy(block->Data(), at, bytes);
                block->bytes = bytes;
                IoHandleLinkOp(sock, block);
            }
            if (wasEmpty)
                IssueBlock(sock, static_cast<NtSendOp*>(sock->opList.Head()));
            if (!stalled)
                return 1;
        }
    }
    NtSocketShut(sock);
    return stalled ? 1 : 0;
}

bool NtSocketWriteProc(IoHandle* handle, NtOp* op, u32) {
    NtSocket* sock = static_cast<NtSocket*>(handle);
    NtSendOp* block = static_cast<NtSendOp*>(op);
    while (!op->overlapped.status && !sock->closed.load(std::memory_order_acquire)) {
        ssize_t sent = send(sock->sysHandle, block->Data() + block->sent, block->bytes - block->sent,
                            MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            block->sent += (u32)sent;
            if (block->sent == block->bytes) {
                IoPerfAdd(IOPERF_SOCKET_WRITE_BYTES, -(i32)block->bytes);
                return true;
            }
            continue;
        }
        int error = errno;
        if (error == EINTR)
            continue;
        if (!WouldBlock(error))
            break;
        std::lock_guard<CCritSect> hold(sock->critSect);
        if (sock->closed.load(std::memory_order_relaxed))
            break;
        if (sock->writeReady) {
            sock->writeReady = false;
            continue;
        }
        sock->armedWrite = op;
        return false;
    }
    return FailBlock(sock, block);
}

bool NtSocketQueuedWriteProc(IoHandle* handle, NtOp* op, u32) {
    NtSocket* sock = static_cast<NtSocket*>(handle);
    NtSendOp* block = static_cast<NtSendOp*>(op);
    {
        std::lock_guard<CCritSect> hold(sock->critSect);
        if (!sock->closed.load(std::memory_order_relaxed)) {
            block->opType = OP_SOCKET_WRITE;
            IoPerfAdd(IOPERF_SOCKET_QUEUED_BYTES, -(i32)block->bytes);
            IoPerfAdd(IOPERF_SOCKET_WRITE_BYTES, (i32)block->bytes);
        }
    }
    if (block->opType != OP_SOCKET_WRITE)
        return FailBlock(sock, block);
    block->overlapped.status = 0;
    return NtSocketWriteProc(handle, op, 0);
}

void NtSocketCloseProc(IoHandle* handle) {
    NtSocket* sock = static_cast<NtSocket*>(handle);
    int fd;
    IoSocketNotifyProc notify;
    {
        std::lock_guard<CCritSect> hold(sock->critSect);
        sock->closed.store(1, std::memory_order_release);
        NtSocketUnwatch(sock);
        fd = sock->sysHandle;
        sock->sysHandle = -1;
        notify = NotifyOf(sock);
        sock->notifyProc = nullptr;
    }
    if (fd >= 0) {
        linger abortive = {1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof(abortive));
        close(fd);
    }
    if (notify) {
        notify(sock, IO_SOCKET_NOTIFY_DISCONNECTED, nullptr, sock->userValue);
    } else {
        sock->ioType = NT_SOCKET_DELETED;
        NtSocketMemRelease(sock);
    }
}

u32 IoSocketSend(NtSocket* sock, const void* data, u32 bytes) {
    ASSERT(sock);
    ASSERT(data);
    ASSERT(bytes);
    return NtSocketSendBytes(sock, data, bytes);
}

void IoSocketClose(NtSocket* sock) {
    ASSERT(sock);
    NtSocketShut(sock);
}

void IoSocketDelete(NtSocket* sock) {
    ASSERT(sock);
    if (sock->ioType != NT_SOCKET || sock->refCount.load(std::memory_order_acquire)) {
        LogMsg(LOG_ERROR, "NtSocketDelete %u %p", sock->ioType, reinterpret_cast<void*>(sock->notifyProc));
        return;
    }
    sock->ioType = NT_SOCKET_DELETED;
    NtSocketMemRelease(sock);
}

void IoSocketSetNoDelay(NtSocket* sock, u32 coalesce) {
    ASSERT(sock);
    std::lock_guard<CCritSect> hold(sock->critSect);
    if (sock->closed.load(std::memory_order_relaxed) || sock->sysHandle < 0)
        return;
    int noDelay = coalesce ? 0 : 1;
    setsockopt(sock->sysHandle, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}
