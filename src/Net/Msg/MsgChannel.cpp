// The channel registry, the layout rules and the lookups by message id.
#include "Net/Msg/MsgChannel.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"

#include <mutex>
#include <new>

// Keeps one set of message tables per (protocol, ownerKey) pair in a locked process-wide list,
// with a reference count deciding when a channel is freed. Registration checks each layout and
// stores it at the index equal to its message id, so a lookup is plain indexing. Connections
// acquire and release channels, and one that is unregistered meanwhile lives on until its last
// holder releases it. The lookups by id take no lock, so registration insists that no connection
// holds the channel before it changes the tables.
struct MsgChannel {
    u32                 refCount = 1;  // the registry's, plus one per connection
    TLink<MsgChannel>   link;
    u32                 protocol = 0;
    const void*         ownerKey = nullptr;
    // Covers receive layouts only; MsgConnCreate sizes a connection's decode buffer from it.
    u32                 largestDecodedSize = 0;
    TArray<MsgSendDef>  m_sendMsgs{32};
    TArray<MsgRecvDef>  m_recvMsgs{21};
    TArray<u32>         m_recvSizes{21};  // decoded size per receive id
};

namespace {

// The registry and its lock, made on the first registration or lookup, so that static
// initialisers of any module may register; the destructor at exit releases every channel.
struct SRegistry {
    CCritSect        lock;
    TList<MsgChannel> channels{LINK_OFFSET(MsgChannel, link)};

    // Each pass unlinks the head first, so the loop ends even if a connection still holds a
    // channel and its count stays above zero.
    ~SRegistry() {
        std::lock_guard<CCritSect> hold(lock);
        while (MsgChannel* channel = channels.Head()) {
            channels.Unlink(channel);
            if (--channel->refCount == 0)
                DeleteChannel(channel);
        }
    }

    // The channel was built by placement new in MemAlloc memory, so its destructor is run by hand
    // before MemFree.
    static void DeleteChannel(MsgChannel* channel) {
        channel->~MsgChannel();
        MemFree(channel);
    }

    // The caller must hold the lock. Owner keys are compared as pointers, and a null key is a
    // valid key of its own.
    MsgChannel* Find(u32 protocol, const void* ownerKey) {
        for (MsgChannel* channel = channels.Head(); channel; channel = channels.Next(channel))
            if (channel->protocol == protocol && channel->ownerKey == ownerKey)
                return channel;
        return nullptr;
    }
};

SRegistry& Registry() {
    // A function-local static is constructed once, on the first call, even when several threads
    // arrive together.
    static SRegistry s_registry;
    return s_registry;
}

u32 RecvFieldLimit(u32 protocol, const void* ownerKey) {
    // Mirrors SendFieldLimit: protocol 0 without an owner receives under the large limit and sends
    // under the small one, and with an owner the two swap. Bit 0x80 gives the large limit in both
    // directions.
    return ownerKey && !(protocol & 0x80) ? MSG_FIELD_LIMIT_SMALL : MSG_FIELD_LIMIT_LARGE;
}

u32 SendFieldLimit(u32 protocol, const void* ownerKey) {
    return ownerKey || (protocol & 0x80) ? MSG_FIELD_LIMIT_LARGE : MSG_FIELD_LIMIT_SMALL;
}

}  // namespace

// Walks the descriptor words once and adds up the decoded size. Two variables carry state between
// words: the byte size announced by a count field that still awaits its data, and the offset where
// the repeated struct's elements begin.
u32 MsgChannelValidate(const u32* cmds, u32 count, u32 maxFieldBytes) {
    ASSERT(cmds);
    ASSERT(count);
    u32 bytes = sizeof(u32);  // the message id
    u32 lastFieldMaxVarBytes = 0;
    u32 structCmdStartBytes = 0;
    u32 structMaxCount = 0;
    for (u32 i = 1; i < count; ++i) {
        const u32 kind = MSG_FIELD_KIND_GET(cmds[i]);
        if (kind == MSG_FIELD_VAR || kind == MSG_FIELD_VARB) {
            // Variable data must directly follow its count field, which supplied the maximum size;
            // clearing that size stops a second data field from reusing it.
            ASSERT(lastFieldMaxVarBytes && (lastFieldMaxVarBytes <= maxFieldBytes));
            bytes += lastFieldMaxVarBytes;
            lastFieldMaxVarBytes = 0;
            continue;
        }
        // A different field between a count and its data breaks the layout.
        ASSERT(!lastFieldMaxVarBytes);
        switch (kind) {
        case MSG_FIELD_U32:
        case MSG_FIELD_U32B:
            bytes += 4;
            break;
        case MSG_FIELD_U32X2:
            bytes += 8;
            break;
        case MSG_FIELD_U32X3:
            bytes += 12;
            break;
        case MSG_FIELD_INT:
        case MSG_FIELD_INTB: {
            const u32 cmdBytes = MSG_FIELD_COUNT_GET(cmds[i]);
            ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
            ASSERT_MSG(cmdBytes <= 4, "cmdBytes <= sizeof(dword)");
            // Integers of 1 to 4 bytes each take a full 4 bytes once decoded, so a 2-byte one
            // still adds 4.
            bytes += 4;
            break;
        }
        case MSG_FIELD_BLOCK:
        case MSG_FIELD_BLOCKB: {
            const u32 cmdBytes = MSG_FIELD_COUNT_GET(cmds[i]);
            ASSERT(cmdBytes && (cmdBytes <= maxFieldBytes));
            bytes += cmdBytes;
            break;
        }
        case MSG_FIELD_STRING: {
            const u32 strChars = MSG_FIELD_COUNT_GET(cmds[i]);
            // The index is the base-2 logarithm of the element size, so a string of 2-byte units
            // must have index 1.
            ASSERT_MSG(1u << MSG_FIELD_INDEX_GET(cmds[i]) == 2, "1 << MSG_FIELD_INDEX_GET(cmds[i]) == sizeof(wchar)");
            ASSERT_MSG(strChars && (strChars <= maxFieldBytes / 2), "strChars && (strChars <= maxFieldBytes / sizeof(wchar))");
            // An even number of units keeps the size a multiple of 4: 20 units add 40 bytes.
            ASSERT_MSG(!(strChars & 1), "! (strChars & (sizeof(dword) / sizeof(wchar) - 1))");
            bytes += strChars * 2;
            break;
        }
        case MSG_FIELD_VARCOUNT: {
            const u32 index = MSG_FIELD_INDEX_GET(cmds[i]);
            // The 64-bit product keeps high bits that a 32-bit shift would drop, and the clamp
            // makes any oversize value fail the check below. With a limit of 4096, a count of 2000
            // at index 2 gives 8000, clamped to 4097.
            const u64 wide = (u64)MSG_FIELD_COUNT_GET(cmds[i]) << index;
            const u32 currFieldMaxVarBytes = wide > maxFieldBytes ? maxFieldBytes + 1 : (u32)wide;
            ASSERT(currFieldMaxVarBytes && (currFieldMaxVarBytes <= maxFieldBytes));
            lastFieldMaxVarBytes = currFieldMaxVarBytes;
            bytes += 4;
            break;
        }
        case MSG_FIELD_STRUCT:
            // The offset starts at zero and is at least 8 once set, so nonzero means a struct was
            // already seen. A layout may hold one struct, and all fields after it belong to its
            // element.
            ASSERT(!structCmdStartBytes);
            structMaxCount = MSG_FIELD_COUNT_GET(cmds[i]);
            ASSERT(structMaxCount && (structMaxCount <= MSG_FIELD_MAX_STRUCT_COUNT));
            bytes += 4;
            structCmdStartBytes = bytes;
            break;
        default:
            ErrAssert("No valid case for switch variable 'cmds[i]'", __FILE__, __LINE__);
        }
    }
    // A layout may not end on a count whose data never follows.
    ASSERT(!lastFieldMaxVarBytes);
    if (structCmdStartBytes) {
        // For an id, a struct of at most 10 and two u32 fields, the elements start at 8 and bytes
        // is 16. One element is thus 8 bytes, and the result is 16 + 8 * 10 = 96.
        const u32 structItemBytes = bytes - structCmdStartBytes;
        ASSERT(structItemBytes);
        // Room for one element more than can be received.
        bytes += structItemBytes * structMaxCount;
    }
    ASSERT_MSG(bytes <= MSG_MAX_BUFFER_SIZE, "bytes <= MSG_MAX_BUFFER_SIZE");
    return bytes;
}

// May be called several times for one pair, each call adding to the same tables. The lock is held
// throughout, so no connection can acquire a half-filled channel.
void MsgChannelRegister(u32 protocol, const void* ownerKey, const MsgSendDef* msgs, u32 sendCount,
                        const MsgRecvDef* recvDefs, u32 recvCount) {
    ASSERT(msgs || !sendCount);
    ASSERT(recvDefs || !recvCount);
    SRegistry& registry = Registry();
    std::lock_guard<CCritSect> hold(registry.lock);

    MsgChannel* channel = registry.Find(protocol, ownerKey);
    if (!channel) {
        channel = new (MemAlloc(sizeof(MsgChannel), 0, __FILE__, __LINE__)) MsgChannel;
        channel->protocol = protocol;
        channel->ownerKey = ownerKey;
        registry.channels.LinkTail(channel);
    }
    // A count of 1 is the registry's own reference. With a connection attached, growing the tables
    // would race with its unlocked lookups.
    ASSERT_MSG(channel->refCount == 1, "channel->GetRefCount() == 1");

    const u32 sendLimit = SendFieldLimit(protocol, ownerKey);
    for (u32 i = 0; i < sendCount; ++i) {
        ASSERT(msgs[i].count);
        const u32 id = msgs[i].fields[0];
        MsgSendDef* dst = channel->m_sendMsgs.GrowTo(id, true);
        // A zero count marks an unused entry, so a nonzero one here means the id was registered
        // before.
        ASSERT(!dst->count);
        *dst = msgs[i];
        MsgChannelValidate(msgs[i].fields, msgs[i].count, sendLimit);
    }

    const u32 recvLimit = RecvFieldLimit(protocol, ownerKey);
    for (u32 i = 0; i < recvCount; ++i) {
        const MsgRecvDef* src = &recvDefs[i];
        ASSERT_MSG(src->count, "msgs[i].count");
        ASSERT(src->dispatch);
        const u32 id = src->fields[0];
        MsgRecvDef* dst = channel->m_recvMsgs.GrowTo(id, true);
        ASSERT(!dst->count);
        *dst = *src;
        // The size is stored under the same id as the definition, so both tables are indexed
        // alike.
        const u32 size = MsgChannelValidate(src->fields, src->count, recvLimit);
        *channel->m_recvSizes.GrowTo(id, true) = size;
        if (size > channel->largestDecodedSize)
            channel->largestDecodedSize = size;
    }
}

void MsgChannelUnregister(u32 protocol, const void* ownerKey) {
    SRegistry& registry = Registry();
    std::lock_guard<CCritSect> hold(registry.lock);
    MsgChannel* channel = registry.Find(protocol, ownerKey);
    if (!channel)
        return;
    // Once unlinked, the channel can't be found or acquired again, though present holders keep
    // using it. Registering the same pair later builds a new channel.
    registry.channels.Unlink(channel);
    if (--channel->refCount == 0)
        SRegistry::DeleteChannel(channel);
}

MsgChannel* MsgChannelAcquire(u32 protocol, const void* ownerKey, u32* largestDecodedSize) {
    SRegistry& registry = Registry();
    std::lock_guard<CCritSect> hold(registry.lock);
    MsgChannel* channel = registry.Find(protocol, ownerKey);
    if (!channel)
        return nullptr;
    // Counting under the same lock as the search keeps an unregistration from deleting the channel
    // in between.
    ++channel->refCount;
    if (largestDecodedSize)
        *largestDecodedSize = channel->largestDecodedSize;
    return channel;
}

void MsgChannelRelease(MsgChannel* channel) {
    ASSERT(channel);
    SRegistry& registry = Registry();
    std::lock_guard<CCritSect> hold(registry.lock);
    const u32 prevCount = channel->refCount;
    ASSERT(prevCount);
    channel->refCount = prevCount - 1;
    // The registry drops its reference only after unlinking, so a count that reaches zero here
    // belongs to a channel already out of the list.
    if (prevCount == 1)
        SRegistry::DeleteChannel(channel);
}

const MsgSendDef* MsgChannelGetSendDef(const MsgChannel* channel, u32 messageId) {
    ASSERT(channel);
    ASSERT(messageId < channel->m_sendMsgs.Count());
    const MsgSendDef* sendMsg = &channel->m_sendMsgs[messageId];
    ASSERT(sendMsg->count);
    return sendMsg;
}

const MsgRecvDef* MsgChannelGetRecvDef(const MsgChannel* channel, u32 id) {
    ASSERT(channel);
    if (id >= channel->m_recvMsgs.Count())
        return nullptr;
    const MsgRecvDef* def = &channel->m_recvMsgs[id];
    // Ids between registered ones have empty entries, which are reported like ids past the end.
    return def->count ? def : nullptr;
}

u32 MsgChannelGetRecvSize(const MsgChannel* channel, u32 id) {
    ASSERT(channel);
    // A registered layout is never 0, since the message id alone counts 4 bytes.
    return id < channel->m_recvSizes.Count() ? channel->m_recvSizes[id] : 0;
}
