// The connection manager: TCP connections to the authentication server and to game servers.
//
//   Start, stop   GcConnInit, GcConnStop, GcConnWait
//   Connecting    GcConnSetFixedAddress, GcConnAuthConnect, GcConnGameConnect
//   Records       GcConnDrop, GcConnClaim, GcConnRelease, GcConnTakeSecret, GcConnState
//   Posted codes  GC_POST_* and the connected record GcConnConnected
//
// The authentication server is found by a name lookup (or a fixed address), the address that
// worked last time is preferred, a failed connect is retried once (a game connect twice), and the
// connection's hello record goes out as its first bytes. The manager never touches game state:
// its socket, connect and lookup notifications run on I/O workers and the lookup thread, under
// the manager's one lock, and only post events (EventPost) into the event context that started
// it, where the switchboard (GcSrv.h) handles them. Connection ids tie those events to the
// switchboard's table.
#pragma once

#include "Base/Os/ExeAddr.h"
#include "Base/Os/Types.h"

#include <cstddef>

struct NtSocket;
struct GcConnRecord;

constexpr u32 GC_PROTOCOL_GAME = 0;
constexpr u32 GC_PROTOCOL_AUTH = 3;

constexpr u32 GC_BUILD_NUMBER = 38097;
constexpr u32 GC_PROGRAM_ID   = 1;

constexpr u32 GC_AUTH_HELLO_BYTES = 16;  // {0x000C0400, build, program id, 4}
constexpr u32 GC_SECRET_BYTES     = 20;

// Lookup choices.
constexpr u32 GC_LOOKUP_AUTH = 0;  // the authentication server's name
constexpr u32 GC_LOOKUP_KEEP = 1;  // "none" after start; as an argument: keep the current choice

// Codes of the events the manager posts (EventPostHeader::code).
constexpr u32 GC_POST_CONNECT_FAILED = 4;  // data u32 protocol
constexpr u32 GC_POST_CONNECTED      = 5;  // data GcConnConnected
constexpr u32 GC_POST_CLOSED         = 6;  // target the connection id
constexpr u32 GC_POST_DESTROY        = 7;  // target the connection id (posted by the switchboard)
constexpr u32 GC_POST_DATA           = 8;  // target the connection id, data the received bytes
constexpr u32 GC_POST_LOOKUP_DONE    = 9;  // no data

// Connection-manager states of GcConnState (and the result codes they become).
constexpr i32 GC_CONN_STATE_PENDING  = -1;
constexpr u32 GC_CONN_STATE_NO_ADDR  = 26;  // no authentication server address is known
constexpr u32 GC_CONN_STATE_NO_CONN  = 58;  // addresses known, no connection

// Data of GC_POST_CONNECTED. The record holds one reference for the event, which the
// switchboard claims (GcConnClaim) and releases with its entry (GcConnRelease). The secret for
// the key agreement is not in the event (every handled event may be written to an event log): it
// stays in the record until GcConnTakeSecret, and this field is always zero.
struct GcConnConnected {
    NtSocket*     socket;
    GcConnRecord* record;
    NetAddress    address;
    u32           protocol;
    u32           connId;
    u8            secret[GC_SECRET_BYTES];
};
static_assert(offsetof(GcConnConnected, address) == 16);
static_assert(offsetof(GcConnConnected, protocol) == 40);
static_assert(offsetof(GcConnConnected, connId) == 44);
static_assert(offsetof(GcConnConnected, secret) == 48);

// Starts the manager on the active event context with the servers' port; seeds its generator
// from the random pool. Asserts "!s_context" (not running).
void GcConnInit(u16 port);
// The authentication server's address list becomes {address} for good: no lookup, and the
// preferred address no longer changes it.
void GcConnSetFixedAddress(const NetAddress* address);
void GcConnClearFixedAddress();  // name lookups again (the fixed address is forgotten)
// Changes the lookup choice (GC_LOOKUP_KEEP keeps it) and connects to the authentication server
// unless a connection is pending; 1 when a new choice started a new connection, else 0. The
// preferred address (may be null: none) is used when it is one of the server's addresses.
u32 GcConnAuthConnect(u32 choice, const NetAddress* preferred);
// Connects to a game server at address with the manager's port; hello goes out first. Nothing
// while the manager's event context replays a log. Asserts "hello" and "helloBytes".
void GcConnGameConnect(u32 protocol, const NetAddress* address, const void* hello, u32 helloBytes);
// Drops every connected socket of the protocol (hard close) and cancels every connect of it.
void GcConnDrop(u32 protocol);
// The handler of a connected event takes over the event's reference: false when the record
// (found by connId, never dereferenced before) is gone or the stop let go of it first; the event
// is then dropped without touching its socket or record.
bool GcConnClaim(GcConnRecord* record, u32 connId);
void GcConnRelease(GcConnRecord* record);  // one reference less; deleted at zero
// Copies the record's key-agreement secret to secret and wipes the record's copy; false (secret
// zeroed) when it was taken before. Asserts "record".
bool GcConnTakeSecret(GcConnRecord* record, u8 secret[GC_SECRET_BYTES]);
// -1 while a lookup or the authentication connect is pending, else 58 when addresses are known,
// else 26.
i32 GcConnState();
// Cancels every pending connect and lookup, leaves the event context and drops or cancels every
// record; their notifications still come, but post nothing. Connected events still unclaimed
// give their references back.
void GcConnStop();
// After GcConnStop (asserts "!s_context"): waits in 10 ms steps until no record is alive and no
// lookup runs, so that no callback of the manager is left running.
void GcConnWait();
