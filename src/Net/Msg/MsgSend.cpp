// Encoding of outgoing messages straight into the connection's send buffer, from a word list or
// from a packed record. Both inputs come from our own callers: a value or a size that does not
// match the layout is a programming error.
#include "Net/Msg/MsgConnPriv.h"

#include "Base/Os/Err.h"

#include <cstdio>
#include <cstring>

namespace {

// Turns one outgoing message into wire bytes in the connection's send buffer, guided by the field
// layout that the channel holds for its id. Both entry points drop the message unless the
// connection is encrypted, then write the header through StartSend and walk the layout with SArgs
// (a word list) or SRecord (a packed record). Every byte passes through Append, which flushes
// whenever the buffer fills, so a long message may leave in pieces. The input must be used up
// exactly, or DefError ends the send; only then does the connection join its flush queue.
[[noreturn]] void DefError(u32 id) {
    static char s_text[32];
    std::snprintf(s_text, sizeof(s_text), "MsgDefErr: %u", id);
    ErrAssert(s_text, __FILE__, __LINE__);
}

// Relies on sendPos being below the buffer's end on entry, which the flush at the exact end keeps
// true. MsgConnFlush has to make room again, or the loop would not advance. With 10 bytes of room,
// 25 bytes go in as 10, a flush, then the rest. Zero bytes never touch data, so it may be null
// then.
void Append(MsgConn* mc, const void* data, u32 bytes) {
    const u8* src = static_cast<const u8*>(data);
    while (bytes) {
        const u32 room = (u32)(mc->sendBuffer + MSGCONN_SEND_BUFFER_BYTES - mc->sendPos);
        const u32 take = bytes < room ? bytes : room;
        std::memcpy(mc->sendPos, src, take);
        mc->sendPos += take;
        src += take;
        bytes -= take;
        if (mc->sendPos == mc->sendBuffer + MSGCONN_SEND_BUFFER_BYTES)
            MsgConnFlush(mc);
    }
}

// Writes the low bytes first whatever the host's byte order: 0x0102 in 2 bytes goes out as 02 01.
// Higher bytes are dropped without a check, and bytes may be at most 4.
void AppendLow(MsgConn* mc, u32 value, u32 bytes) {
    u8 le[4] = {(u8)value, (u8)(value >> 8), (u8)(value >> 16), (u8)(value >> 24)};
    Append(mc, le, bytes);
}

u32 StrLen16(const char16_t* text) {
    u32 length = 0;
    while (text[length])
        ++length;
    return length;
}

// ---- Word list ---------------------------------------------------------------------------------
struct SArgs {
    MsgConn*         mc;
    u32              id;
    const uintptr_t* next;
    const uintptr_t* end;
    // Carries the byte length from a VARCOUNT field to the VAR field that follows it.
    u32              varBytes;

    uintptr_t Take() {
        if (next == end)
            DefError(id);
        return *next++;
    }

    // Takes words strictly in layout order; blocks, arrays and strings each use one word, holding
    // their address.
    void Fields(const u32* cmd, const u32* cmdEnd) {
        for (; cmd < cmdEnd; ++cmd) {
            const u32 kind = MSG_FIELD_KIND_GET(*cmd);
            const u32 count = MSG_FIELD_COUNT_GET(*cmd);
            switch (kind) {
            case MSG_FIELD_U32:
            case MSG_FIELD_U32B:
                AppendLow(mc, (u32)Take(), 4);
                break;
            case MSG_FIELD_U32X2:
            case MSG_FIELD_U32X3:
                for (u32 n = kind == MSG_FIELD_U32X2 ? 2 : 3; n; --n)
                    AppendLow(mc, (u32)Take(), 4);
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INTB:
                AppendLow(mc, (u32)Take(), count);
                break;
            case MSG_FIELD_BLOCK:
            case MSG_FIELD_BLOCKB: {
                const void* data = (const void*)Take();
                ASSERT(data);
                Append(mc, data, count);
                break;
            }
            case MSG_FIELD_VARCOUNT: {
                const uintptr_t value = Take();
                ASSERT_MSG(value <= MSG_FIELD_COUNT_GET(*cmd), "*msg <= MSG_FIELD_COUNT_GET(*cmd)");
                AppendLow(mc, (u32)value, 2);
                // The wire carries the element count, while the data is measured in bytes: 3
                // elements with index 2 make 3 << 2 = 12 bytes.
                varBytes = (u32)value << MSG_FIELD_INDEX_GET(*cmd);
                break;
            }
            case MSG_FIELD_VAR:
            case MSG_FIELD_VARB: {
                const void* data = (const void*)Take();
                // An empty array may come with a null address, since Append copies nothing for it.
                ASSERT(data || !varBytes);
                Append(mc, data, varBytes);
                varBytes = 0;
                break;
            }
            case MSG_FIELD_STRING: {
                const char16_t* text = (const char16_t*)Take();
                ASSERT(text);
                const u32 strLen = StrLen16(text);
                // The maximum counts the terminator, so a count of 20 admits at most 19 units. The
                // terminator itself is not sent; the prefix gives the length in units, not bytes.
                ASSERT(strLen < MSG_FIELD_COUNT_GET(*cmd));
                AppendLow(mc, strLen, 2);
                Append(mc, text, strLen * 2);
                break;
            }
            case MSG_FIELD_STRUCT: {
                const uintptr_t structCount = Take();
                ASSERT(structCount <= MSG_FIELD_COUNT_GET(*cmd));
                AppendLow(mc, (u32)structCount, 1);
                // The rest of the layout describes one element, so it is walked again for each
                // element and keeps taking words from the same list.
                for (uintptr_t n = 0; n < structCount; ++n)
                    Fields(cmd + 1, cmdEnd);
                return;  // the array ends the message
            }
            default:
                ErrAssert("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
            }
        }
    }
};

// ---- Packed record -----------------------------------------------------------------------------
struct SRecord {
    MsgConn*  mc;
    u32       id;
    const u8* next;
    const u8* end;
    u32       varBytes;
    u32       maxVarBytes;

    // Compares against the bytes left before moving, so next never passes end.
    const u8* Take(u32 bytes) {
        if ((u32)(end - next) < bytes)
            DefError(id);
        const u8* at = next;
        next += bytes;
        return at;
    }
    u32 TakeU32() {
        u32 value;
        // Copied rather than cast, because a field in the record need not be aligned.
        std::memcpy(&value, Take(4), 4);
        return value;
    }

    // Record bytes of the fields (an array element's room).
    static u32 Room(const u32* cmd, const u32* cmdEnd) {
        // lastMax remembers the largest array a VARCOUNT allows, as the following VAR takes that
        // much room however few elements are used. U32, VARCOUNT (count 8, index 1) and VAR give 4
        // + 4 + 16 = 24 bytes.
        u32 bytes = 0, lastMax = 0;
        for (; cmd < cmdEnd; ++cmd) {
            const u32 count = MSG_FIELD_COUNT_GET(*cmd);
            switch (MSG_FIELD_KIND_GET(*cmd)) {
            case MSG_FIELD_U32X2: bytes += 8; break;
            case MSG_FIELD_U32X3: bytes += 12; break;
            case MSG_FIELD_BLOCK:
            case MSG_FIELD_BLOCKB: bytes += count; break;
            case MSG_FIELD_STRING: bytes += count * 2; break;
            case MSG_FIELD_VARCOUNT:
                lastMax = count << MSG_FIELD_INDEX_GET(*cmd);
                bytes += 4;
                break;
            case MSG_FIELD_VAR:
            case MSG_FIELD_VARB: bytes += lastMax; break;
            default: bytes += 4; break;
            }
        }
        return bytes;
    }

    void Fields(const u32* cmd, const u32* cmdEnd) {
        for (; cmd < cmdEnd; ++cmd) {
            const u32 kind = MSG_FIELD_KIND_GET(*cmd);
            const u32 count = MSG_FIELD_COUNT_GET(*cmd);
            switch (kind) {
            case MSG_FIELD_U32:
            case MSG_FIELD_U32B:
                Append(mc, Take(4), 4);
                break;
            case MSG_FIELD_U32X2:
                Append(mc, Take(8), 8);
                break;
            case MSG_FIELD_U32X3:
                Append(mc, Take(12), 12);
                break;
            case MSG_FIELD_INT:
            case MSG_FIELD_INTB:
                // The record keeps a whole 4-byte word here, even when fewer bytes are sent.
                AppendLow(mc, TakeU32(), count);
                break;
            case MSG_FIELD_BLOCK:
            case MSG_FIELD_BLOCKB:
                Append(mc, Take(count), count);
                break;
            case MSG_FIELD_VARCOUNT: {
                const u32 value = TakeU32();
                const u32 index = MSG_FIELD_INDEX_GET(*cmd);
                maxVarBytes = count << index;
                // Shifted in 64 bits so that a huge count cannot wrap past the check: 0x40000001
                // << 2 would become 4 in 32 bits.
                const u64 wide = (u64)value << index;
                ASSERT_MSG(wide <= maxVarBytes, "varBytes <= maxVarBytes");
                varBytes = (u32)wide;
                AppendLow(mc, value, 2);
                break;
            }
            case MSG_FIELD_VAR:
            case MSG_FIELD_VARB:
                // Steps over the full room but sends only the used part: with room for 16 bytes
                // and 6 used, the next field still starts 16 bytes on.
                Append(mc, Take(maxVarBytes), varBytes);
                varBytes = maxVarBytes = 0;
                break;
            case MSG_FIELD_STRING: {
                const u8* room = Take(count * 2);
                u32 strLen = 0;
                // The search stays inside the field's room; without a terminator strLen reaches
                // count and fails the assert below.
                for (; strLen < count; ++strLen) {
                    char16_t unit;
                    std::memcpy(&unit, room + strLen * 2, 2);
                    if (!unit)
                        break;
                }
                ASSERT(strLen < MSG_FIELD_COUNT_GET(*cmd));
                AppendLow(mc, strLen, 2);
                Append(mc, room, strLen * 2);
                break;
            }
            case MSG_FIELD_STRUCT: {
                const u32 structCount = TakeU32();
                ASSERT(structCount <= MSG_FIELD_COUNT_GET(*cmd));
                AppendLow(mc, structCount, 1);
                const u32 element = Room(cmd + 1, cmdEnd);
                // Taking the whole array first proves that the record holds it; next is then moved
                // back to read the elements. With 8-byte elements, a maximum of 5 and 2 in use, 40
                // bytes are claimed and 16 read.
                const u8* arrayEnd = Take(element * count) + element * count;
                next -= element * count;
                for (u32 n = 0; n < structCount; ++n)
                    Fields(cmd + 1, cmdEnd);
                next = arrayEnd;  // the array's room is its maximum count
                return;
            }
            default:
                ErrAssert("No valid case for switch variable '*cmd'", __FILE__, __LINE__);
            }
        }
    }
};

const MsgSendDef* StartSend(MsgConn* mc, u32 id) {
    const MsgSendDef* sendMsg = MsgChannelGetSendDef(mc->channel, id);
    // The header is the id's low 15 bits with the top bit set: id 5 becomes 0x8005, sent as 05 80.
    AppendLow(mc, (id & 0x7FFF) | 0x8000, 2);
    return sendMsg;
}

void JoinQueue(MsgConn* mc);

}  // namespace

// msg[0] is the message id and count includes it.
void MsgConnSendArgs(MsgConn* mc, const uintptr_t* msg, u32 count) {
    ASSERT(mc);
    ASSERT(msg);
    ASSERT(count);
    if (mc->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    const u32 id = (u32)msg[0];
    const MsgSendDef* def = StartSend(mc, id);
    SArgs args = {mc, id, msg + 1, msg + count, 0};
    // Entry 0 of the layout is skipped, though def->count includes it.
    args.Fields(def->fields + 1, def->fields + def->count);
    if (args.next != args.end)
        DefError(id);
    JoinQueue(mc);
}

void MsgConnSend(MsgConn* mc, u32 bytes, const void* data) {
    ASSERT(mc);
    ASSERT(data);
    ASSERT_MSG(bytes >= 4, "bytes >= sizeof(dword)");
    if (mc->mode != MSGCONN_MODE_ENCRYPTED)
        return;
    u32 id;
    std::memcpy(&id, data, 4);
    const MsgSendDef* def = StartSend(mc, id);
    const u8* record = static_cast<const u8*>(data);
    SRecord input = {mc, id, record + 4, record + bytes, 0, 0};
    input.Fields(def->fields + 1, def->fields + def->count);
    // Catches a record longer than its layout; Take has already caught a shorter one.
    if (input.next != input.end)
        DefError(id);
    JoinQueue(mc);
}

namespace {

void JoinQueue(MsgConn* mc) {
    // Without a queue, bytes that Append has not flushed simply stay in the send buffer.
    if (mc->queue)
        MsgQueueJoin(mc->queue, mc);
}

}  // namespace
