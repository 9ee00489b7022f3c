// The switchboard's table of live server connections and its EVENT_POST handler.
#include "Net/Cli/GcSrv.h"

#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcTrans.h"

#include "Base/Os/Err.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/Event.h"

#include <cstring>
#include <new>

namespace {

// Turns posted connection events into calls of the handler registered for the connection's
// protocol, with one table entry per connection, keyed by connection id. A connected event creates
// the entry and copies the protocol's handler into it; data and closed events find the entry by
// the event's target. Closing takes two steps: the closed event tells the handler and posts a
// destroy event, which frees the entry. Handler calls for an entry also get the address of its
// session pointer, where the protocol's module can keep its own state between calls.
struct SrvEntry : THashKeyVal<u32> {
    THashLink<SrvEntry> hashLink;
    NtSocket*           socket = nullptr;
    GcConnRecord*       record = nullptr;
    void*               session = nullptr;
    GcSrvHandler        handler = nullptr;
};

THash<SrvEntry, THashKeyVal<u32>> s_entries(LINK_OFFSET(SrvEntry, hashLink));
GcSrvHandler                      s_handlers[2];  // game, authentication

GcSrvHandler HandlerOf(u32 protocol) {
    switch (protocol) {
    case GC_PROTOCOL_GAME:
        return s_handlers[0];
    case GC_PROTOCOL_AUTH:
        return s_handlers[1];
    default:
        return nullptr;
    }
}

// The handler of an event's protocol. A live event names a protocol whose module registered
// (our own invariant); a replayed one comes from an event log file, which is outside data: an
// unknown protocol there is logged and the event dropped.
GcSrvHandler RequireHandler(const EventInfo* info, u32 protocol) {
    GcSrvHandler handler = HandlerOf(protocol);
    if (!handler && (info->flags & EVENT_INFO_REPLAYED)) {
        LogMsg(LOG_ERROR, "Network switchboard: replayed event for protocol %u without a handler: dropped", protocol);
        return nullptr;
    }
    ASSERT_MSG(handler, "No valid case for switch variable 'protocol'");
    return handler;
}

// Asks only for the socket to close; the entry stays in the table until DestroyEntry. A replayed
// connection has a null socket, so nothing happens for it.
void Drop(SrvEntry* entry) {
    if (entry->socket)
        IoSocketClose(entry->socket);
}

// The handler runs first, while record and session are still in place; this is its last call for
// the entry. The entry was built by placement new on ALLOC memory, hence the explicit destructor
// and FREE.
void DestroyEntry(SrvEntry* entry) {
    entry->handler(GC_HANDLER_DESTROY, entry->socket, 0, nullptr, &entry->session);
    if (entry->record)
        GcConnRelease(entry->record);
    s_entries.Unlink(entry);
    entry->~SrvEntry();
    FREE(entry);
}

void SrvOnPost(const EventInfo* info, const void* payload) {
    if (info->bytes < sizeof(EventPostHeader))
        return;
    EventPostHeader head;
    memcpy(&head, payload, sizeof(head));
    const u8* data = (const u8*)payload + sizeof(head);
    // Limits the header's length to what the event really holds: with 10 bytes after the header
    // and head.bytes 50, bytes is 10. The size check above keeps the subtraction from wrapping.
    const u32 bytes = head.bytes <= info->bytes - sizeof(head) ? head.bytes : info->bytes - (u32)sizeof(head);
    SrvEntry* entry = nullptr;
    switch (head.code) {
    case GC_POST_CONNECT_FAILED: {
        if (bytes < sizeof(u32))
            return;
        u32 protocol;
        memcpy(&protocol, data, sizeof(protocol));
        if (GcSrvHandler handler = RequireHandler(info, protocol))
            handler(GC_HANDLER_CONNECT_FAILED, nullptr, 0, nullptr, nullptr);
        break;
    }
    case GC_POST_CONNECTED: {
        if (bytes < sizeof(GcConnConnected))
            return;
        GcConnConnected connected;
        memcpy(&connected, data, sizeof(connected));
        // Pointers read from an event log mean nothing in this process, so a replayed connection
        // runs with null socket and record.
        if (info->flags & EVENT_INFO_REPLAYED) {
            connected.socket = nullptr;
            connected.record = nullptr;
        } else if (!connected.record || !GcConnClaim(connected.record, connected.connId)) {
            break;  // the manager stopped before this event came: the connection is gone
        }
        GcSrvHandler handler = RequireHandler(info, connected.protocol);
        if (!handler)
            break;
        entry = ::new (ALLOC(sizeof(SrvEntry))) SrvEntry();
        entry->SetKey(connected.connId);
        entry->socket = connected.socket;
        entry->record = connected.record;
        entry->handler = handler;
        s_entries.Add(entry, entry->GetHash());
        // The entry is already in the table when the handler runs. A false return closes the
        // socket but keeps the entry.
        if (!entry->handler(GC_HANDLER_CONNECTED, entry->socket, sizeof(connected), &connected, &entry->session))
            Drop(entry);
        break;
    }
    case GC_POST_CLOSED:
        entry = s_entries.Find(head.target);
        if (entry) {
            entry->handler(GC_HANDLER_CLOSED, entry->socket, 0, nullptr, &entry->session);
            // Destruction follows the events already queued for the connection.
            EventPost(EventContextGetActive(), head.target, GC_POST_DESTROY, nullptr, 0);
        }
        break;
    case GC_POST_DESTROY:
        entry = s_entries.Find(head.target);
        // A repeated destroy event finds no entry and does nothing.
        if (entry)
            DestroyEntry(entry);
        break;
    case GC_POST_DATA:
        entry = s_entries.Find(head.target);
        if (entry && !entry->handler(GC_HANDLER_DATA, entry->socket, bytes, data, &entry->session))
            Drop(entry);
        break;
    case GC_POST_LOOKUP_DONE:
        break;
    default:
        return;  // not the switchboard's
    }
    // Reached even when no entry matched; payloads that are too short and foreign codes returned
    // earlier, leaving the stop flag alone.
    if (info->stop)
        *info->stop = 1;
    GcTransPump();
}

}  // namespace

void GcSrvRegister() {
    EventRegisterHandler(EVENT_POST, SrvOnPost, 1);
}

void GcSrvUnregister() {
    EventUnregisterHandler(EVENT_POST, SrvOnPost);
}

// Affects later connections only, since existing entries keep the handler they copied.
void GcSrvSetHandler(u32 protocol, GcSrvHandler handler) {
    ASSERT_MSG(protocol == GC_PROTOCOL_GAME || protocol == GC_PROTOCOL_AUTH, "No valid case for switch variable 'protocol'");
    s_handlers[protocol == GC_PROTOCOL_GAME ? 0 : 1] = handler;
}

void GcSrvCloseAll() {
    for (SrvEntry* entry = s_entries.Head(); entry; entry = s_entries.Next(entry))
        Drop(entry);
}

void GcSrvDestroyAll() {
    // Takes the head anew each time, because DestroyEntry frees the entry that Next would need.
    // Handlers get the destroy call here without a closed call before it.
    while (SrvEntry* entry = s_entries.Head())
        DestroyEntry(entry);
}
