// The file-server side of the file client: finds the file servers by host lookups, keeps the
// ready one with the lowest ping as the current server and runs the file-server protocol with it
// over TCP (requests, header and data packets, acknowledgements, an adaptive chunk size).
//
//   FcPacketHeader        the 4-byte head of every packet
//   FcSrvHandlers         what the side tells the API (server changed, file received, cancel reply)
//   FcSrvStart, FcSrvStop start and stop (stop waits until every record is gone)
//   FcSrvRequest, FcSrvCancel, FcSrvSetMode, FcSrvSetShortTimeout, FcSrvDisconnect
//   FcSrvGetState, FcSrvGetProgress, FcSrvGetClientPort
//   Test seams            FcSrvTestSetPorts, FcSrvTestSetClock, FcSrvTestTick, FcSrvTestInfo,
//                         FcSrvTestAttach, FcSrvTestReconnect, FcSrvTestFeed, FcSrvTestTakeSent
//
// Lock: one critical section for the whole side, taken by the timer thread, the socket and
// lookup notifications and the API. The handlers are never called with it held: notices are
// queued under the lock and delivered in order by one thread at a time after it is released
// (a call from the API that leaves notices behind hands their delivery to a pool worker), so the
// API may call back into this side from a handler.
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>

struct PropContext;

struct FcPacketHeader {
    u8  seq;
    u8  type;
    u16 bytes;  // the whole packet, header included
};
static_assert(sizeof(FcPacketHeader) == 4);
static_assert(offsetof(FcPacketHeader, bytes) == 2);

// Packet types.
constexpr u8 FC_PKT_HELLO        = 0;   // client: u32 program id, u32 0, u32 0 (in the preamble)
constexpr u8 FC_PKT_IGNORED1     = 1;   // server: at least 8 bytes, no effect
constexpr u8 FC_PKT_SERVER_INFO  = 2;   // server: at least 32 bytes
constexpr u8 FC_PKT_REQUEST      = 3;   // client: n x {u32 file id, u32 delta base}
constexpr u8 FC_PKT_FILE_HEADER  = 5;   // server: file id, output bytes, compressed bytes, check value
constexpr u8 FC_PKT_FILE_DATA    = 6;   // server: the next compressed bytes
constexpr u8 FC_PKT_ACK          = 7;   // client: u32 bytes since the previous acknowledgement
constexpr u8 FC_PKT_KEEP_ALIVE   = 8;   // client: no body
constexpr u8 FC_PKT_IGNORED9     = 9;   // server: no effect (current server only)
constexpr u8 FC_PKT_CANCEL       = 15;  // client: no body; server: u32 last file it still sends
constexpr u8 FC_PKT_CHUNK_SIZE   = 16;  // client: u32 4, u32 chunk size

constexpr u32 FC_PACKET_MAX          = 32772;   // longest packet, header included
constexpr u32 FC_PACKET_IN_PLACE_MAX = 1460;    // longer packets are reassembled in a buffer
constexpr u32 FC_FILE_MAX_BYTES      = 66060288;  // 63 MiB: largest output or compressed size
constexpr u32 FC_REQUEST_MAX         = 16;      // entries of one request packet
constexpr u32 FC_PREAMBLE_BYTES      = 21;      // 0x01, u32 0, then the hello packet
constexpr u32 FC_CHUNK_MIN           = 512;
constexpr u32 FC_CHUNK_MAX           = 32768;
constexpr u16 FC_PORT_PRIMARY        = 6112;
constexpr u16 FC_PORT_ALTERNATE      = 80;
constexpr u32 FC_HOSTS               = 12;      // host names "File1" to "File12"
constexpr u32 FC_DATA_CENTRES        = 3;
constexpr u32 FC_TIMER_MS            = 300;
constexpr u32 FC_TIMEOUT_SHORT_MS    = 30000;
constexpr u32 FC_TIMEOUT_LONG_MS     = 360000;
constexpr u32 FC_KEEP_ALIVE_MS       = 300000;
constexpr u32 FC_LOOKUP_RETRY_MS     = 30000;

constexpr u32 FCSRV_STATE_LOOKUP     = 0;  // host lookups pending
constexpr u32 FCSRV_STATE_CONNECTING = 1;  // servers known, none current
constexpr u32 FCSRV_STATE_CONNECTED  = 2;  // a current server
constexpr u32 FCSRV_STATE_NO_SERVER  = 4;  // no lookup pending and no server known

constexpr u32 FCSRV_NAME_FQDN  = 1;  // FcSrvStart: host names end with the root's dot
constexpr u32 FCSRV_NAME_INDEX = 2;  // FcSrvStart: host names always carry the program id

struct FcSrvRequestEntry {
    u32 fileId;
    u32 deltaBase;  // file id of the version held, 0 for the whole file
};
static_assert(sizeof(FcSrvRequestEntry) == 8);

struct FcSrvHandlers {
    // A new current server's info values, or all 0 when the current server was lost.
    void (*onServer)(u32 programFileId, u32 depTableFileId, u32 serverValue);
    // A complete file; data (MemAlloc'd, compressedBytes long) passes to the handler, which frees
    // it. 0 refuses the file and closes the connection it came on.
    u32 (*onFile)(u32 fileId, u32 checkValue, u32 outputBytes, u32 compressedBytes, u8* data);
    void (*onCancelReply)(u32 fileId);  // the last requested file that the server still sends
};

struct FcSrvProgress {
    u32 fileBytes;      // received of the file now arriving (0 when none)
    u32 fileExpected;   // its compressed size (0 when none)
    u64 totalBytes;     // data bytes received since the start
};

// The handlers (copied; null entries drop their notices). Call before FcSrvStart.
void FcSrvSetHandlers(const FcSrvHandlers* handlers);
// Reads the client port from the kept profile, starts the host lookups and the 300 ms timer
// (in timerContext, null = the default context). Asserts that the side is stopped.
void FcSrvStart(u32 nameFlags, PropContext* timerContext);
// Stops the timer, closes every connection, ends the lookups and waits (10 ms sleeps) until every
// server record is freed; queued notices are dropped (files freed). Not from a notification.
void FcSrvStop();
void FcSrvRequest(u32 count, const FcSrvRequestEntry* entries);  // to the current server; 1 to 16 entries
void FcSrvCancel();                     // a cancel packet to the current server
void FcSrvSetMode(u32 mode);            // transfer mode 0 or 1: picks the chunk size in use
void FcSrvSetShortTimeout(u32 on);      // 30 s instead of 360 s of silence closes the current server
void FcSrvDisconnect();                 // closes the current server's connection; another is chosen
u32  FcSrvGetState();                   // FCSRV_STATE_*
void FcSrvGetProgress(FcSrvProgress* progress);
u32  FcSrvGetClientPort();              // the port in use: the kept profile's or FC_PORT_PRIMARY

// ---- Test seams --------------------------------------------------------------------------------
// The two ports that stand for 6112 and 80 (0, 0 restores them), so that tests use their own.
void FcSrvTestSetPorts(u16 primary, u16 alternate);
// The clock of every time-out and spacing (null restores ExeTimeGetMs).
void FcSrvTestSetClock(u32 (*clock)());
void FcSrvTestTick();  // runs the timer's work once now, on the calling thread
// The kept profile's path (null restores the archive file); a test keeps its port there.
void FcSrvTestSetProfilePath(const char16_t* path);

// A connected server record without a socket (data centre 0, attempt begun now), as a test peer:
// bytes reach it through FcSrvTestFeed and what it would send is kept for FcSrvTestTakeSent.
// FcSrvStop frees it.
void FcSrvTestAttach();
// Connects the attached record again, as a new test peer, once its last connection has ended: a
// reconnect of the same server. 0 while it is still connected.
u32  FcSrvTestReconnect();
// Runs bytes through the attached record's receive path as one socket chunk; *consumed is what
// it took (the socket layer keeps the rest). 0 once the connection is closed.
u32  FcSrvTestFeed(const void* data, u32 bytes, u32* consumed);
u32  FcSrvTestTakeSent(u8* out, u32 max);  // the bytes sent to the attached record since the last call

struct FcSrvServerInfo {
    u32 address;     // IPv4, host order
    u16 port;        // host order, the port of the next or current connection
    u8  dataCentre;
    u8  current;
    u32 flags;       // FCSRV_FLAG_*
    u32 ping;
    u32 connected;   // a socket is open
    u32 chunkSent;   // chunk size last sent on this connection
    u32 chunkMode[2];
};
constexpr u32 FCSRV_FLAG_READY  = 1;  // server info received
constexpr u32 FCSRV_FLAG_FAILED = 4;  // the last connection attempt failed
// Copies up to max records into out; returns how many there are.
u32 FcSrvTestInfo(FcSrvServerInfo* out, u32 max);
