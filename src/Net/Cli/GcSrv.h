// The switchboard: the game thread's handler of the events that the connection manager posts
// from network threads (GcConn.h).
//
//   GcSrvRegister      handles EVENT_POST (priority 1) in the active context
//   GcSrvUnregister    stops handling it
//   GcSrvSetHandler    the protocol handler of protocol 0 (game) or 3 (authentication)
//   GcSrvCloseAll      drops the socket of every live connection (network shutdown)
//   GcSrvDestroyAll    destroys every entry (network shutdown)
//
// The switchboard keeps a table of live server connections by connection id and calls, for
// each event, the handler of the connection's protocol; then it pumps the transactions. Game
// thread only.
#pragma once

#include "Base/Os/Types.h"

struct NtSocket;

// Codes of a protocol handler's calls.
constexpr u32 GC_HANDLER_CONNECT_FAILED = 0;
constexpr u32 GC_HANDLER_CONNECTED      = 1;  // data GcConnConnected (bytes its size); 0 drops the socket
constexpr u32 GC_HANDLER_CLOSED         = 2;
constexpr u32 GC_HANDLER_DESTROY        = 3;
constexpr u32 GC_HANDLER_DATA           = 4;  // 0 drops the socket

// int handler(code, socket, bytes, data, &session): session is the entry's, kept between calls.
using GcSrvHandler = int (*)(u32 code, NtSocket* socket, u32 bytes, const void* data, void** session);

void GcSrvRegister();
void GcSrvUnregister();
// Installs the handler of a protocol (null: events of that protocol are a broken invariant).
// The authentication and game commands install theirs when they register.
void GcSrvSetHandler(u32 protocol, GcSrvHandler handler);
void GcSrvCloseAll();
void GcSrvDestroyAll();
