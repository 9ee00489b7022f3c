// Message connections: one encrypted message stream over one socket of the platform layer.
//
//   Life        MsgConnCreate (key agreement, the client's key record), MsgConnClose
//   Receive     MsgConnFeed: handshake records, then decryption and the resumable decoder that
//               hands each whole message to the dispatch routine of its receive definition
//   Send        MsgConnSendArgs (a word list), MsgConnSend (a packed record): encoded straight
//               into the 1,460-byte send buffer, encrypted and sent by MsgConnFlush
//   Options     MsgConnSetNagle, MsgConnSetQueue, MsgConnGetMode, MsgConnGetError
//   Key block   MsgGetKeyBlock: the key-agreement block from the configuration store
//
// A connection starts in handshake mode (1): plain records {u8 type, u8 length, payload}, the
// length counting the whole record. The client sends type 0 with its public value; the server
// answers with type 1 (20 bytes of key material, 22 in all) or refuses with type 2 {u32 status}.
// After the key record every byte in both directions is RC4-encrypted (mode 2,
// MSGCONN_MODE_ENCRYPTED) and carries messages: a u16 header (the id; the client sets bit 15)
// followed by the fields of the layout (MsgField.h).
//
// Everything the server sends is outside data: a malformed record or message makes the feed
// return 0 and switches receiving off for good; the owner then drops the connection. No log
// line carries key material or message contents.
//
// A connection has no lock: all calls on one connection come from one thread at a time.
#pragma once

#include "Net/Msg/MsgChannel.h"

#include <cstdint>

struct MsgConn;
struct MsgQueue;
struct NtSocket;

constexpr u32 MSGCONN_MODE_HANDSHAKE = 1;
constexpr u32 MSGCONN_MODE_ENCRYPTED = 2;

constexpr u32 MSGCONN_SEND_BUFFER_BYTES = 1460;  // one TCP segment
constexpr u32 MSGCONN_TRAFFIC_OVERHEAD  = 52;    // counted per socket chunk (IP and TCP headers)
constexpr u32 MSG_KEY_BLOCK_BYTES       = 136;   // {u32 version 1, u32 g, 64-byte p, 64-byte Y}
constexpr u32 MSG_SECRET_BYTES          = 20;

// Error codes of MsgConnGetError.
constexpr u32 MSGCONN_ERROR_NONE     = 0;
constexpr u32 MSGCONN_ERROR_DISPATCH = 1;  // a dispatch routine returned 0
constexpr u32 MSGCONN_ERROR_RANGE    = 2;  // a count, string length or struct count above its maximum
constexpr u32 MSGCONN_ERROR_ID       = 3;  // a message id without a receive definition

// int callback(userArg, status): status 0 when the key exchange has completed, else the server's
// refusal status. The result is the handshake step's (0 fails the feed).
using MsgConnStatusProc = int (*)(void* userArg, u32 status);

// Acquires the protocol's channel (null when none is registered), runs the key agreement over
// keyBlock (MsgGetKeyBlock) with the client's secret bytes (at most 20 count; 0 bytes: 20 fresh
// random bytes) and, with a socket, sends the client's key record. The caller's secret is not
// changed; the connection's copy is wiped.
MsgConn* MsgConnCreate(NtSocket* socket, u32 protocol, MsgConnStatusProc callback, u32 keyBlockBytes,
                       const void* keyBlock, u32 secretBytes, const void* secret);
// Releases the channel, deletes the socket when deleteSocket is set, clears the per-player
// entry (property slot 9) when playerId is nonzero, leaves the flush queue, frees the connection.
void MsgConnClose(MsgConn* mc, u32 deleteSocket, u32 playerId);

// One received chunk of any size: 1 keeps the connection, 0 drops it. userArg goes to the
// status callback and to every dispatch routine.
u32 MsgConnFeed(MsgConn* mc, const void* data, u32 bytes, void* userArg);

// Encodes one message into the send buffer; nothing before the key exchange has completed.
// words[0] is the message id, then the fields' words (MsgField.h: pointers for kinds 5, 6, 7, 9
// and 10). A word list or record that does not match its layout is a programming error
// ("MsgDefErr: <id>").
void MsgConnSendArgs(MsgConn* mc, const uintptr_t* words, u32 count);
// The same from a packed record (u32 id, then the fields in record form, exactly the layout's
// room, a struct array with the room of its maximum count).
void MsgConnSend(MsgConn* mc, u32 bytes, const void* msg);
// Encrypts and sends the buffered bytes (asserts "mc->mode == MSGCONN_MODE_ENCRYPTED").
void MsgConnFlush(MsgConn* mc);
void MsgConnFlushPending(MsgConn* mc);  // MsgConnFlush when bytes are buffered

void MsgConnSetNagle(MsgConn* mc, u32 enable);        // enable 0: no-delay on the socket
void MsgConnSetQueue(MsgConn* mc, MsgQueue* queue);   // the flush queue joined on every send
u32  MsgConnGetMode(const MsgConn* mc);               // MSGCONN_MODE_*
u32  MsgConnGetError(const MsgConn* mc);              // MSGCONN_ERROR_* of the last failure
u32  MsgConnGetPendingBytes(const MsgConn* mc);       // bytes waiting in the send buffer

// The key-agreement block: the hex value "MsgKeyBlock" of the program's key in the
// configuration store (272 hex digits), in a buffer of the calling thread that stays valid
// until its next call. Null with *bytes 0 when it is missing or malformed (logged once, Error);
// a connection then agrees on zeros.
const void* MsgGetKeyBlock(u32* bytes);

// ---- Flush queue ---------------------------------------------------------------------------
// Connections with unsent data wait in the queue until the per-frame flush.
MsgQueue* MsgQueueCreate(u32 intervalMs);       // the first flush is due at once
void      MsgQueueDestroy(MsgQueue* queue);     // unlinks every member
void      MsgQueueSetInterval(MsgQueue* queue, u32 ms);
float     MsgQueueTimeToFlush(const MsgQueue* queue);  // seconds; +infinity when nothing waits
void      MsgQueueFlush(MsgQueue* queue);       // flushes and unlinks every member in order

// ---- Traffic counters ----------------------------------------------------------------------
constexpr u32 MSG_PERF_RECV = 0;
constexpr u32 MSG_PERF_SEND = 1;
void MsgPerfAdd(u32 counter, u32 bytes);  // any thread
u32  MsgPerfGetRate(u32 counter);         // bytes per second over the last 4 s; asserts "counter < arrsize(s_tables)"
