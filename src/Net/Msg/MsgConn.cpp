// Connections: creation with the key agreement, the handshake records, the receive path and the
// send buffer's flush.
#include "Net/Msg/MsgConnPriv.h"

#include "Base/Crypt/BigNum.h"
#include "Base/Os/Err.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsReg.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

constexpr u32 HANDSHAKE_CLIENT_KEY = 0;
constexpr u32 HANDSHAKE_SERVER_KEY = 1;
constexpr u32 HANDSHAKE_REFUSAL    = 2;
constexpr u32 SERVER_KEY_RECORD_BYTES = 2 + MSG_SECRET_BYTES;
constexpr u32 KEY_NUMBER_BYTES = 64;

// ---- Per-player table (property slot 9) --------------------------------------------------------
// Nothing in the client adds entries; MsgConnClose clears one when given a player id.
struct MsgProp {
    TArray<MsgConn*> msgConns{64};
};

void* MsgPropCreate() {
    return new (MemAlloc(sizeof(MsgProp), 0, __FILE__, __LINE__)) MsgProp;
}

void MsgPropDestroy(void* value) {
    MsgProp* prop = static_cast<MsgProp*>(value);
    prop->~MsgProp();
    MemFree(prop);
}

struct SMsgPropRegistrar {
    SMsgPropRegistrar() {
        PropRegisterSlot(PROP_SLOT_MSG, MsgPropCreate);
        PropRegisterSlotFree(PROP_SLOT_MSG, MsgPropDestroy);
    }
} s_msgPropRegistrar;

void WipeNumber(CBigNum& number) {
    if (number.Count())
        OsSecureZero(const_cast<CBigNum::Val*>(number.Words()), number.Count() * sizeof(CBigNum::Val));
}

void FreshSecret(u8* secret) {
    u32 got = 0;
    while (got < MSG_SECRET_BYTES) {
        const ssize_t read = getrandom(secret + got, MSG_SECRET_BYTES - got, 0);
        if (read > 0)
            got += (u32)read;
        else
            ASSERT_MSG(errno == EINTR, "getrandom");
    }
}

// Key agreement: x from the secret, keyBytes := the low 20 bytes of Y^x mod p, X := g^x mod p.
// Returns the byte count of X written to publicValue (at most 64); 0 without a valid block.
u32 AgreeKey(MsgConn* mc, const u8* block, u32 blockBytes, const u8* secret, u32 secretBytes, u8* publicValue) {
    u32 version = 0, generator = 0;
    if (blockBytes == MSG_KEY_BLOCK_BYTES) {
        std::memcpy(&version, block, 4);
        std::memcpy(&generator, block + 4, 4);
    }
    CBigNum modulus;
    if (version == 1)
        modulus.FromBytes(KEY_NUMBER_BYTES, block + 8);
    if (version != 1 || !modulus.Count()) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "MsgConn: no valid key-agreement block; the key agreement gives zeros");
        return 0;
    }
    CBigNum serverValue(KEY_NUMBER_BYTES, block + 8 + KEY_NUMBER_BYTES);
    CBigNum seed(secretBytes, secret);
    CBigNum exponent;
    exponent.Random(512, &seed);
    CBigNum shared, clientValue;
    CBigNum::PowMod(&shared, serverValue, exponent, modulus);
    CBigNum::PowMod(&clientValue, CBigNum(generator), exponent, modulus);

    // A value of zero has no words (and no byte pointer): its key bytes stay zero, its record empty.
    u32 bytes = 0;
    const u8* sharedBytes = static_cast<const u8*>(shared.AsBytes(&bytes));
    if (bytes)
        std::memcpy(mc->keyBytes, sharedBytes, bytes < MSG_SECRET_BYTES ? bytes : MSG_SECRET_BYTES);
    u32 publicBytes = 0;
    const void* publicData = clientValue.AsBytes(&publicBytes);
    ASSERT(publicBytes <= KEY_NUMBER_BYTES);  // X < p < 2^512
    if (publicBytes)
        std::memcpy(publicValue, publicData, publicBytes);
    WipeNumber(seed);
    WipeNumber(exponent);
    WipeNumber(shared);
    return publicBytes;
}

void SendRaw(MsgConn* mc, const void* data, u32 bytes) {
    MsgSendHook(mc, data, bytes);
    if (mc->socket && bytes)
        IoSocketSend(mc->socket, data, bytes);
}

// The handshake record in mc->handshake: 1 to go on, 0 to fail the feed.
int HandleRecord(MsgConn* mc, void* userArg) {
    const u8* record = mc->handshake;
    const u32 length = record[1];
    switch (record[0]) {
    case HANDSHAKE_SERVER_KEY: {
        if (mc->mode != MSGCONN_MODE_HANDSHAKE || length != SERVER_KEY_RECORD_BYTES)
            return 0;
        u8 key[MSG_SECRET_BYTES];
        for (u32 n = 0; n < MSG_SECRET_BYTES; ++n)
            key[n] = record[2 + n] ^ mc->keyBytes[n];
        MsgRc4Init(&mc->recvCipher, MSG_SECRET_BYTES, key);
        OsSecureZero(key, sizeof(key));
        OsSecureZero(mc->keyBytes, sizeof(mc->keyBytes));
        mc->mode = MSGCONN_MODE_ENCRYPTED;
        mc->sendCipher = mc->recvCipher;
        return mc->callback ? mc->callback(userArg, 0) : 1;
    }
    case HANDSHAKE_REFUSAL:
        if (mc->mode == MSGCONN_MODE_HANDSHAKE && length > 5 && mc->callback) {
            u32 status;
            std::memcpy(&status, record + 2, 4);
            // Status 0 tells the callback that the key exchange completed: a refusal naming it
            // is refused without being passed on.
            if (status)
                mc->callback(userArg, status);
            else
                LogMsg(LOG_ERROR, "MsgConn: a refusal of protocol %u names status 0", mc->protocol);
        }
        return 0;
    default:  // a client key record from the server, or an unknown type
        return 0;
    }
}

// A record head that no complete record could make pass fails at once, so that the feed never
// waits for the rest of a record it will refuse: a record holds at least its head, the server
// sends only key records of exactly 22 bytes and refusals that hold their status.
bool HeadCanPass(u32 type, u32 length) {
    switch (type) {
    case HANDSHAKE_SERVER_KEY:
        return length == SERVER_KEY_RECORD_BYTES;
    case HANDSHAKE_REFUSAL:
        return length > 5;  // a refusal fails the feed anyway, after its status reached the callback
    default:
        return false;
    }
}

// Collects handshake records from the chunk, keeping a partial record for the next feed.
// Returns 0 to fail, 1 when the chunk is used up, 2 when encrypted data follows at *data.
u32 FeedHandshake(MsgConn* mc, const u8** data, const u8* end, void* userArg) {
    const u8* next = *data;
    while (mc->mode == MSGCONN_MODE_HANDSHAKE) {
        u32 want = mc->handshakeBytes < 2 ? 2 : mc->handshake[1];
        while (mc->handshakeBytes < want) {
            const u32 have = (u32)(end - next);
            if (!have)
                return 1;
            const u32 take = want - mc->handshakeBytes < have ? want - mc->handshakeBytes : have;
            std::memcpy(mc->handshake + mc->handshakeBytes, next, take);
            mc->handshakeBytes += take;
            next += take;
            if (mc->handshakeBytes == 2) {
                want = mc->handshake[1];
                if (!HeadCanPass(mc->handshake[0], want))
                    return 0;
            }
        }
        const int result = HandleRecord(mc, userArg);
        OsSecureZero(mc->handshake, mc->handshakeBytes);
        mc->handshakeBytes = 0;
        if (!result)
            return 0;
    }
    *data = next;
    return next == end ? 1 : 2;
}

}  // namespace

MsgConn* MsgConnCreate(NtSocket* socket, u32 protocol, MsgConnStatusProc callback, u32 keyBlockBytes,
                       const void* keyBlock, u32 secretBytes, const void* secret) {
    ASSERT(keyBlock || !keyBlockBytes);
    ASSERT(secret || !secretBytes);
    u32 largest = 0;
    MsgChannel* channel = MsgChannelAcquire(protocol, nullptr, &largest);
    if (!channel)
        return nullptr;
    const u32 decodedBytes = largest < 4 ? 4 : largest;
    void* block = MemAlloc(sizeof(MsgConn) + decodedBytes, MEM_FLAG_ZERO, __FILE__, __LINE__);
    MsgConn* mc = static_cast<MsgConn*>(block);
    new (&mc->queueLink) TLink<MsgConn>;
    mc->socket = socket;
    mc->protocol = protocol;
    mc->channel = channel;
    mc->receiving = 1;
    mc->mode = MSGCONN_MODE_HANDSHAKE;
    mc->callback = callback;
    mc->decodedBytes = decodedBytes;
    mc->sendPos = mc->sendBuffer;

    u8 seed[MSG_SECRET_BYTES];
    if (secretBytes) {
        secretBytes = secretBytes < MSG_SECRET_BYTES ? secretBytes : MSG_SECRET_BYTES;
        std::memcpy(seed, secret, secretBytes);
    } else {
        FreshSecret(seed);
        secretBytes = MSG_SECRET_BYTES;
    }
    u8 record[2 + KEY_NUMBER_BYTES];
    const u32 publicBytes =
        AgreeKey(mc, static_cast<const u8*>(keyBlock), keyBlockBytes, seed, secretBytes, record + 2);
    OsSecureZero(seed, sizeof(seed));
    record[0] = HANDSHAKE_CLIENT_KEY;
    record[1] = (u8)(publicBytes + 2);
    if (socket)
        SendRaw(mc, record, publicBytes + 2);
    else
        MsgSendHook(mc, record, publicBytes + 2);
    return mc;
}

void MsgConnClose(MsgConn* mc, u32 deleteSocket, u32 playerId) {
    ASSERT(mc);
    MsgChannelRelease(mc->channel);
    if (deleteSocket && mc->socket)
        IoSocketClose(mc->socket);  // the disconnect notification follows; its owner deletes the record
    if (playerId) {
        MsgProp* prop = static_cast<MsgProp*>(PropGetSlot(PROP_SLOT_MSG));
        ASSERT(prop);
        MsgConn* const msgConn = mc;
        ASSERT(playerId < prop->msgConns.Count() && prop->msgConns[playerId] == msgConn);
        prop->msgConns[playerId] = nullptr;
    }
    mc->queueLink.Unlink();
    mc->queueLink.~TLink<MsgConn>();
    OsSecureZero(mc, sizeof(MsgConn) + mc->decodedBytes);
    MemFree(mc);
}

u32 MsgConnFeed(MsgConn* mc, const void* dataVoid, u32 bytes, void* userArg) {
    ASSERT(mc);
    ASSERT(dataVoid || !bytes);
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_RECV, bytes + MSGCONN_TRAFFIC_OVERHEAD);
    if (!mc->receiving)
        return 0;
    const u8* data = static_cast<const u8*>(dataVoid);
    const u8* end = data + bytes;
    if (mc->mode == MSGCONN_MODE_HANDSHAKE) {
        const u32 result = FeedHandshake(mc, &data, end, userArg);
        if (result != 2) {
            if (!result)
                mc->receiving = 0;
            return result;
        }
    }
    // Received bytes are decrypted and decoded in pieces of the connection's own buffer.
    while (data < end) {
        const u32 piece = (u32)(end - data) < MSGCONN_CRYPT_BYTES ? (u32)(end - data) : MSGCONN_CRYPT_BYTES;
        MsgRc4Process(&mc->recvCipher, mc->crypt, data, piece);
        data += piece;
        mc->readNext = mc->crypt;
        mc->readEnd = mc->crypt + piece;
        if (!MsgDecode(mc, userArg)) {
            mc->receiving = 0;
            mc->readNext = mc->readEnd = nullptr;
            return 0;
        }
    }
    mc->readNext = mc->readEnd = nullptr;
    return 1;
}

void MsgConnFlush(MsgConn* mc) {
    ASSERT(mc);
    ASSERT(mc->mode == MSGCONN_MODE_ENCRYPTED);
    const u32 bytes = (u32)(mc->sendPos - mc->sendBuffer);
    if (!bytes)
        return;
    MsgRc4Process(&mc->sendCipher, mc->sendBuffer, mc->sendBuffer, bytes);
    SendRaw(mc, mc->sendBuffer, bytes);
    mc->sendPos = mc->sendBuffer;
    if (PropIsInteractive())
        MsgPerfAdd(MSG_PERF_SEND, bytes + MSGCONN_TRAFFIC_OVERHEAD);
}

void MsgConnFlushPending(MsgConn* mc) {
    ASSERT(mc);
    if (mc->sendPos != mc->sendBuffer)
        MsgConnFlush(mc);
}

void MsgConnSetNagle(MsgConn* mc, u32 enable) {
    ASSERT(mc);
    if (mc->socket)
        IoSocketSetNoDelay(mc->socket, enable);
}

void MsgConnSetQueue(MsgConn* mc, MsgQueue* queue) {
    ASSERT(mc);
    mc->queue = queue;
}

u32 MsgConnGetMode(const MsgConn* mc) {
    ASSERT(mc);
    return mc->mode;
}

u32 MsgConnGetError(const MsgConn* mc) {
    ASSERT(mc);
    return mc->error;
}

u32 MsgConnGetPendingBytes(const MsgConn* mc) {
    ASSERT(mc);
    return (u32)(mc->sendPos - mc->sendBuffer);
}

// ---- Key-agreement block -----------------------------------------------------------------------
const void* MsgGetKeyBlock(u32* bytes) {
    ASSERT(bytes);
    thread_local u8 s_block[MSG_KEY_BLOCK_BYTES];
    char16_t program[OS_REG_NAME_CHARS];
    StrCopy(program, u"Quillfen\\", OS_REG_NAME_CHARS);
    StrCat(program, ProductGetName(), OS_REG_NAME_CHARS);
    char16_t hex[MSG_KEY_BLOCK_BYTES * 2 + 2] = {};  // no pair is read from unset units behind a short value
    OsRegGetProgramString(program, u"MsgKeyBlock", hex, (u32)(sizeof(hex) / sizeof(hex[0])));
    auto digit = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'a' && c <= u'f')
            return c - u'a' + 10;
        if (c >= u'A' && c <= u'F')
            return c - u'A' + 10;
        return -1;
    };
    bool valid = true;
    for (u32 n = 0; n < MSG_KEY_BLOCK_BYTES && valid; ++n) {
        const int high = digit(hex[2 * n]), low = digit(hex[2 * n + 1]);
        valid = high >= 0 && low >= 0;
        s_block[n] = (u8)(high * 16 + low);
    }
    if (!valid || hex[MSG_KEY_BLOCK_BYTES * 2]) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "MsgGetKeyBlock: the setting \"MsgKeyBlock\" is missing or malformed");
        *bytes = 0;
        return nullptr;
    }
    *bytes = MSG_KEY_BLOCK_BYTES;
    return s_block;
}
