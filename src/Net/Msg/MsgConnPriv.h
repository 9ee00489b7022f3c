// The connection record, shared by the connection, the decoder and the flush queue.
#pragma once

#include "Net/Msg/MsgConn.h"
#include "Net/Msg/MsgRc4.h"
#include "Net/Msg/MsgTest.h"

#include "Base/Rtl/List.h"

constexpr u32 MSGCONN_CRYPT_BYTES     = 4096;  // received bytes are decrypted in pieces of this size
constexpr u32 MSGCONN_HANDSHAKE_BYTES = 255;   // the longest handshake record

struct MsgConn {
    NtSocket*         socket;
    u32               protocol;
    MsgChannel*       channel;
    TLink<MsgConn>    queueLink;
    MsgQueue*         queue;
    // Decoder progress (between messages recvMsg is null and the rest is zero).
    const MsgRecvDef* recvMsg;
    const u32*        recvField;         // current descriptor word
    const u32*        recvStructFields;  // first descriptor word of the repeated element
    u32               recvStructCount;   // elements still to decode after the current one
    u32               recvFieldOffset;   // bytes of the current field (or its head) read
    u32               recvFieldBytes;    // byte length of the current variable field
    u32               recvFieldMaxBytes; // its room in the decoded message
    u32               recvPhase;         // 0 reading a head (id, count, length), 1 reading data
    u32               recvAccum;         // the head's bytes read so far
    u32               receiving;
    u8*               recvOut;
    u8*               sendPos;
    const u8*         readNext;
    const u8*         readEnd;
    u32               error;
    u32               recvMsgId;
    u32               mode;
    MsgConnStatusProc callback;
    u32               handshakeBytes;  // of a partial handshake record
    u32               decodedBytes;    // room of the decoded message
    u8                keyBytes[MSG_SECRET_BYTES];
    MsgRc4            recvCipher;
    MsgRc4            sendCipher;
    u8                handshake[MSGCONN_HANDSHAKE_BYTES];
    u8                sendBuffer[MSGCONN_SEND_BUFFER_BYTES];
    u8                crypt[MSGCONN_CRYPT_BYTES];
    // The decoded message follows the record (u32 id, then the fields).
    u8* Decoded() { return reinterpret_cast<u8*>(this + 1); }
};
static_assert(sizeof(MsgConn) % 8 == 0, "the decoded message after the record stays aligned");

u32  MsgClockMs();                                 // the clock of the counters and the queue
void MsgSendHook(MsgConn* mc, const void* data, u32 bytes);
bool MsgDecode(MsgConn* mc, void* userArg);        // false on a failure (mc->error set)
void MsgQueueJoin(MsgQueue* queue, MsgConn* mc);   // moves the connection to the queue's tail
