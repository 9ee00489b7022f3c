// What the files of the socket layer share: the socket record, its operations and the watcher.
//
// Readiness: every socket is registered edge-triggered with the watcher's epoll set. An
// operation that waits for readiness is "armed" on its socket (under the socket's lock); the
// watcher posts an armed operation to the pool when its readiness comes, and otherwise only
// remembers that the socket is ready, so that the next operation runs at once. Closing takes
// the armed operations and posts them with an error, so each one finishes exactly once.
//
// Lifetime: the handle's reference count (Io.h) counts the connect, the read and the queued
// sends; when it reaches 0 the descriptor is closed and the owner is told (code 2). The memory
// has a second count: one for the owner (dropped by IoSocketDelete, or at once when the owner
// never saw the socket) and one for the epoll registration, dropped by the watcher only after
// it has finished the batch of events that might still name the socket.
#pragma once

#include "Base/Os/IoSocket.h"
#include "Base/Os/Linux/Exe/Nt/NtPool.h"

#include <atomic>

struct NtSocket : IoHandle {
    explicit NtSocket(u32 value) : IoHandle(NT_SOCKET, -1, value) {}

    u32              protocol = 0;
    u32              created = 0;        // ExeTimeGetMs at creation
    u32              buffered = 0;       // unconsumed bytes at the start of buffer
    u32              minQueueBlock = 0;  // least capacity of a new send-queue block
    std::atomic<u32> closed{0};          // no new operation starts; set under critSect
    std::atomic<u32> memRefs{1};         // owner + epoll registration
    // Under critSect:
    bool             watched = false;    // registered with epoll
    bool             readReady = false;  // readiness came while nothing was armed
    bool             writeReady = false;
    bool             readArmed = false;  // opRead waits for readiness
    NtOp*            armedWrite = nullptr;
    NtOp*            armedConnect = nullptr;
    NtOp             opRead = {};        // never on opList: reads finish on their own
    TLink<NtSocket>  releaseLink;        // on the watcher's release list
    u8               buffer[IO_SOCKET_BUFFER_BYTES];
};

// The connect (opType OP_SOCKET_CONNECT); waits on the connect list by deadline through its
// link. The connect data follows the record.
struct NtConnectOp : NtOp {
    u32                cancelId;
    NetAddress         remote;
    IoSocketNotifyProc notify;
    u32                userValue;
    u32                deadline;  // ExeTimeGetMs time
    u32                bytes;     // of connect data
    NtSocket*          sock;
    u8*                Data() { return reinterpret_cast<u8*>(this + 1); }
};

// A send-queue block (OP_QUEUED_SOCKET_WRITE while it waits, OP_SOCKET_WRITE once issued), on
// the socket's opList in order. The bytes follow the record.
struct NtSendOp : NtOp {
    u32 created;   // ExeTimeGetMs when the block was opened
    u32 capacity;
    u32 bytes;
    u32 sent;
    u8* Data() { return reinterpret_cast<u8*>(this + 1); }
};

constexpr u32 NT_SOCKET_ABORTED = 103;  // overlapped.status of an operation ended by a close (ECONNABORTED)

void NtSocketRegister();               // op kinds, close procedure and layer procedures, once
void NtSocketMemRelease(NtSocket* sock);
// Marks the socket closed and ends its armed operations with NT_SOCKET_ABORTED. Once only;
// any thread, no lock held.
void NtSocketShut(NtSocket* sock);
// Under sock->critSect: takes the socket off the epoll set and hands its registration reference
// to the watcher, which drops it after the current batch.
void NtSocketUnwatch(NtSocket* sock);
// Under sock->critSect: adds a handle reference for the read and runs it, or arms it.
void NtSocketIssueRead(NtSocket* sock);
// Sends or queues under the rules of IoSocketSend; the connect data goes this way too.
u32 NtSocketSendBytes(NtSocket* sock, const void* data, u32 bytes);

// Watcher (IoSocketWatch.cpp).
bool NtWatchAdd(NtSocket* sock, NtConnectOp* op);  // starts the watcher, lists op, registers sock; false when stopped
void NtWatchUnlistConnect(NtConnectOp* op);        // off the connect list (when still on it)
void NtWatchCancel(IoSocketNotifyProc notify, u32 cancelId);
void NtWatchStop(u32 waitMs);

// Operation kinds (IoSocketConnect.cpp, IoSocketIo.cpp).
bool NtSocketConnectProc(IoHandle* handle, NtOp* op, u32 bytes);
bool NtSocketReadProc(IoHandle* handle, NtOp* op, u32 bytes);
bool NtSocketWriteProc(IoHandle* handle, NtOp* op, u32 bytes);
bool NtSocketQueuedWriteProc(IoHandle* handle, NtOp* op, u32 bytes);
void NtSocketCloseProc(IoHandle* handle);
