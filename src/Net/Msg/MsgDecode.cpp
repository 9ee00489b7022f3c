// The resumable decoder of received messages: it may stop inside any field when the chunk runs
// out and goes on at the same byte with the next one. Every length, count and id comes from the
// server and is checked before it moves the write position; the decoded message never grows
// beyond the room that its layout's validation computed.
#include "Net/Msg/MsgConnPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <cstring>

namespace {

enum class EStep { Done, More, Fail };

// Reads the little-endian head of `bytes` bytes into recvAccum; false when the chunk ran out.
bool ReadHead(MsgConn* mc, u32 bytes) {
    while (mc->recvFieldOffset < bytes) {
        if (mc->readNext == mc->readEnd)
            return false;
        mc->recvAccum |= (u32)*mc->readNext++ << (8 * mc->recvFieldOffset);
        ++mc->recvFieldOffset;
    }
    return true;
}

// Copies the rest of `total` bytes to `dst` (offset recvFieldOffset); false when the chunk ran out.
bool ReadBytes(MsgConn* mc, u8* dst, u32 total) {
    const u32 want = total - mc->recvFieldOffset;
    const u32 have = (u32)(mc->readEnd - mc->readNext);
    const u32 take = want < have ? want : have;
    std::memcpy(dst + mc->recvFieldOffset, mc->readNext, take);
    mc->readNext += take;
    mc->recvFieldOffset += take;
    return mc->recvFieldOffset == total;
}

void EndField(MsgConn* mc) {
    mc->recvFieldOffset = 0;
    mc->recvAccum = 0;
    mc->recvPhase = 0;
}

EStep RangeError(MsgConn* mc) {
    mc->error = MSGCONN_ERROR_RANGE;
    LogMsg(LOG_ERROR, "MsgConn: a count or length of message %u is above its maximum", mc->recvMsgId);
    return EStep::Fail;
}

void StoreU32(u8* dst, u32 value) {
    std::memcpy(dst, &value, 4);
}

EStep DecodeField(MsgConn* mc, u32 cmd) {
    const u32 kind = MSG_FIELD_KIND_GET(cmd);
    const u32 count = MSG_FIELD_COUNT_GET(cmd);
    switch (kind) {
    case MSG_FIELD_U32:
    case MSG_FIELD_U32B:
    case MSG_FIELD_U32X2:
    case MSG_FIELD_U32X3: {
        const u32 total = kind == MSG_FIELD_U32X2 ? 8 : kind == MSG_FIELD_U32X3 ? 12 : 4;
        if (!ReadBytes(mc, mc->recvOut, total))
            return EStep::More;
        mc->recvOut += total;
        break;
    }
    case MSG_FIELD_INT:
    case MSG_FIELD_INTB:
        if (!ReadHead(mc, count))
            return EStep::More;
        StoreU32(mc->recvOut, mc->recvAccum);
        mc->recvOut += 4;
        break;
    case MSG_FIELD_BLOCK:
    case MSG_FIELD_BLOCKB:
        if (!ReadBytes(mc, mc->recvOut, count))
            return EStep::More;
        mc->recvOut += count;
        break;
    case MSG_FIELD_VARCOUNT: {
        if (!ReadHead(mc, 2))
            return EStep::More;
        const u32 received = mc->recvAccum;
        if (received > count)
            return RangeError(mc);
        const u32 index = MSG_FIELD_INDEX_GET(cmd);
        StoreU32(mc->recvOut, received);
        mc->recvOut += 4;
        mc->recvFieldBytes = received << index;  // validated: count << index <= the field limit
        mc->recvFieldMaxBytes = count << index;
        break;
    }
    case MSG_FIELD_VAR:
    case MSG_FIELD_VARB:
        if (!ReadBytes(mc, mc->recvOut, mc->recvFieldBytes))
            return EStep::More;
        std::memset(mc->recvOut + mc->recvFieldBytes, 0, mc->recvFieldMaxBytes - mc->recvFieldBytes);
        mc->recvOut += mc->recvFieldMaxBytes;
        mc->recvFieldBytes = 0;
        mc->recvFieldMaxBytes = 0;
        break;
    case MSG_FIELD_STRING:
        if (mc->recvPhase == 0) {
            if (!ReadHead(mc, 2))
                return EStep::More;
            const u32 chars = mc->recvAccum;
            if (chars >= count)  // no room for the terminator
                return RangeError(mc);
            mc->recvFieldBytes = chars * 2;
            mc->recvFieldMaxBytes = count * 2;
            mc->recvPhase = 1;
            mc->recvFieldOffset = 0;
            mc->recvAccum = 0;
        }
        if (!ReadBytes(mc, mc->recvOut, mc->recvFieldBytes))
            return EStep::More;
        std::memset(mc->recvOut + mc->recvFieldBytes, 0, mc->recvFieldMaxBytes - mc->recvFieldBytes);
        mc->recvOut += mc->recvFieldMaxBytes;
        mc->recvFieldBytes = 0;
        mc->recvFieldMaxBytes = 0;
        break;
    case MSG_FIELD_STRUCT: {
        if (!ReadHead(mc, 1))
            return EStep::More;
        const u32 elements = mc->recvAccum;
        if (elements > count)
            return RangeError(mc);
        StoreU32(mc->recvOut, elements);
        mc->recvOut += 4;
        mc->recvStructFields = mc->recvField + 1;
        // Elements after the one that starts now; an empty array ends the message at once.
        mc->recvStructCount = elements ? elements - 1 : 0;
        if (!elements)
            mc->recvField = mc->recvMsg->fields + mc->recvMsg->count - 1;
        break;
    }
    default:
        ErrAssert("No valid case for switch variable 'MsgField'", __FILE__, __LINE__);
    }
    EndField(mc);
    return EStep::Done;
}

// Starts the message whose id is in recvAccum; false when the id has no receive definition.
bool StartMessage(MsgConn* mc) {
    const u32 id = mc->recvAccum;
    EndField(mc);
    mc->recvMsgId = id;
    const MsgRecvDef* def = MsgChannelGetRecvDef(mc->channel, id);
    if (!def) {
        mc->error = MSGCONN_ERROR_ID;
        LogMsg(LOG_ERROR, "MsgConn: message %u has no receive definition", id);
        return false;
    }
    ASSERT(!mc->recvFieldOffset);
    ASSERT(!mc->recvFieldBytes);
    ASSERT(!mc->recvFieldMaxBytes);
    ASSERT(!mc->recvStructCount);
    const u32 size = MsgChannelGetRecvSize(mc->channel, id);
    ASSERT(size >= 4 && size <= mc->decodedBytes);
    u8* decoded = mc->Decoded();
    std::memset(decoded, 0, size);
    StoreU32(decoded, id);
    mc->recvOut = decoded + 4;
    mc->recvMsg = def;
    mc->recvField = def->fields + 1;
    mc->recvStructFields = nullptr;
    return true;
}

}  // namespace

bool MsgDecode(MsgConn* mc, void* userArg) {
    for (;;) {
        if (!mc->recvMsg) {
            if (mc->readNext == mc->readEnd)
                return true;
            if (!ReadHead(mc, 2))
                return true;
            if (!StartMessage(mc))
                return false;
        }
        const u32* end = mc->recvMsg->fields + mc->recvMsg->count;
        for (;;) {
            if (mc->recvField == end) {
                if (!mc->recvStructCount)
                    break;
                --mc->recvStructCount;
                mc->recvField = mc->recvStructFields;
            }
            const EStep step = DecodeField(mc, *mc->recvField);
            if (step == EStep::More)
                return true;
            if (step == EStep::Fail)
                return false;
            ++mc->recvField;
        }
        const MsgRecvDef* def = mc->recvMsg;
        mc->recvMsg = nullptr;
        mc->recvField = nullptr;
        mc->recvStructFields = nullptr;
        if (!def->dispatch(mc->Decoded(), userArg)) {
            mc->error = MSGCONN_ERROR_DISPATCH;
            LogMsg(LOG_ERROR, "DispatchStream - msgId = {%u}", mc->recvMsgId);
            return false;
        }
    }
}
