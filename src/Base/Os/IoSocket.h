// Asynchronous TCP sockets on the worker pool (Io.h): outgoing connections that carry their
// first bytes, a deadline for every connect, one receive buffer per socket handed to the owner
// as data arrives, and sends that go out at once when they can and otherwise queue in order.
//
//   IoSocketConnect        makes a socket and starts its connect; the outcome comes by notify
//   IoSocketConnectCancel  fails the pending connects of a notify procedure (one id or all)
//   IoSocketSend           sends or queues bytes behind those already queued
//   IoSocketClose          closes; pending operations end and the disconnect follows
//   IoSocketDelete         frees the record after the disconnect notification
//   IoSocketSetNoDelay     switches send coalescing
//
// Notifications run on pool workers, never under a lock of the layer; the data notifications
// of one socket never overlap. The thread "NtListen" watches every socket through epoll, posts
// readiness to the pool as completions and fails connects whose deadline has passed. Every
// socket is closed abortively (SO_LINGER {1, 0}); sends never raise SIGPIPE.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"

#include <cstddef>

struct NtSocket;

constexpr u32 IO_SOCKET_NOTIFY_CONNECT_FAILED = 0;  // sock null, userValue 0, record IoSocketConnectRecord
constexpr u32 IO_SOCKET_NOTIFY_CONNECTED      = 1;  // record IoSocketConnectRecord; nonzero result starts reading
constexpr u32 IO_SOCKET_NOTIFY_DISCONNECTED   = 2;  // no record; the owner then calls IoSocketDelete
constexpr u32 IO_SOCKET_NOTIFY_READ           = 4;  // record IoSocketReadRecord; zero result stops reading

constexpr u32 IO_SOCKET_BUFFER_BYTES      = 1460;    // receive buffer of a socket
constexpr u32 IO_SOCKET_CONNECT_TIMEOUT   = 10000;   // ms, when IoSocketConnect is given 0
constexpr u32 IO_SOCKET_QUEUE_BLOCK_BYTES = 4096;    // least capacity of a send-queue block
constexpr u32 IO_SOCKET_STALL_QUEUE_MS    = 120000;  // a send queued this long ...
constexpr u32 IO_SOCKET_STALL_SOCKET_MS   = 180000;  // ... on a socket this old closes it

// u32 notify(sock, code, record, userValue): see the codes above.
using IoSocketNotifyProc = u32 (*)(NtSocket* sock, u32 code, const void* record, u32 userValue);

struct IoSocketConnectRecord {
    u32        userValue;  // of the connect call
    u32        zero;
    NetAddress local;      // zero
    NetAddress remote;     // as passed to IoSocketConnect
    u32        protocol;   // first byte of the connect data (see IoSocketConnect)
};

struct IoSocketReadRecord {
    u32 zero0;
    u32 zero1;
    u8* buffer;    // the unconsumed bytes, oldest first
    u32 bytes;
    u32 consumed;  // set by the owner: bytes taken from the start of buffer
};

// Starts a connect to remote (IPv4) and returns at once; writes the connect's cancel id (odd)
// to *cancelId. data (bytes, may be 0) is sent as soon as the connection stands, before the
// notification of code 1. timeoutMs 0 means IO_SOCKET_CONNECT_TIMEOUT. A zero bindAddress and
// bindPort bind nothing; zero buffer sizes keep the system's. The outcome always arrives through
// notify: code 1 with the socket, or code 0. The protocol byte of the record is the first byte
// of data, or its second when the first is 0 and data is longer than 11 bytes; 0 without data.
void IoSocketConnect(u32* cancelId, const NetAddress* remote, IoSocketNotifyProc notify, u32 userValue,
                     const void* data, u32 bytes, u32 timeoutMs, u32 bindAddress, u16 bindPort,
                     u32 sendBufferBytes, u32 receiveBufferBytes);
// Fails every pending connect of notify with cancelId (every one of notify with 0): each is
// reported once with code 0.
void IoSocketConnectCancel(IoSocketNotifyProc notify, u32 cancelId);
// 1 when the bytes were sent or queued behind earlier ones, 0 when the socket is closed or the
// send failed (which closes it). A queue whose oldest block waits IO_SOCKET_STALL_QUEUE_MS on a
// socket at least IO_SOCKET_STALL_SOCKET_MS old closes the socket; the bytes are still queued
// behind it (and fail with it) and the result is 1: the disconnect tells the owner. A peer that
// closes its side stops the reading only; queued sends go on until they are sent or fail.
// Asserts "sock", "data", "bytes".
u32 IoSocketSend(NtSocket* sock, const void* data, u32 bytes);
void IoSocketClose(NtSocket* sock);
// After code 2 only. A record that is not an open socket logs "NtSocketDelete %u %p" (Error).
void IoSocketDelete(NtSocket* sock);
void IoSocketSetNoDelay(NtSocket* sock, u32 coalesce);  // TCP_NODELAY := !coalesce while open
