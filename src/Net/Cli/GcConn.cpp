// The connection manager. Every notification of the socket layer and of the lookups runs on a
// network thread and takes s_connLock; the game thread's calls take it too. Records are found by
// connection id (the user value of their connects), so a late notification of a record that is
// gone finds nothing.
#include "Net/Cli/GcConn.h"

#include "Net/Cli/GcTest.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/Mem.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Base/Services/Url.h"
#include "Engine/Event/Event.h"
#include "Net/GameLib/GmRandom.h"
#include "Param/Param.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

// One connection attempt and the socket it leads to. References belong to the table, to an
// unclaimed connected event and to whoever claimed that event. Dropping the table's reference does
// not unlink the record: Find still returns it until the last reference goes, so callers check
// inTable as well.
struct GcConnRecord : THashKeyVal<u32> {
    THashLink<GcConnRecord> hashLink;
    std::atomic<u32>        refCount{1};  // the table's
    u32                     protocol = 0;
    u32                     choice = 0;
    u32                     connectId = 0;  // cancel id of the pending connect; 0 once connected
    NtSocket*               socket = nullptr;
    u32                     retries = 0;
    NetAddress              address = {};
    u8*                     hello = nullptr;
    u32                     helloBytes = 0;
    u8                      secret[GC_SECRET_BYTES] = {};
    bool                    secretTaken = false;
    bool                    inTable = true;  // the table's reference is still held
    bool                    eventHeld = false;  // a posted connected event holds a reference, unclaimed
    bool                    dropped = false;    // dropped by the client: a failed connect is not tried again
};

namespace {

constexpr u32 HELLO_AUTH[4] = {0x000C0400, GC_BUILD_NUMBER, GC_PROGRAM_ID, 4};
constexpr u32 ADDRESSES_MAX = 64;
constexpr u32 HOST_NAME_CHARS = 128;

CCritSect                                  s_connLock;
EventContext*                              s_context;
bool                                       s_playback;    // the context replays an event log
u16                                        s_connPort;
u32                                        s_choice = GC_LOOKUP_KEEP;
u32                                        s_lookupMask;  // bit per choice with a lookup running
// A successful connect does not clear this. It stays set until the connection ends or is dropped,
// which keeps ConnectAuth from opening a second one and GcConnState at pending.
GcConnRecord*                              s_connPending; // the authentication connect in progress
NetAddress                                 s_addresses[ADDRESSES_MAX];
u32                                        s_addressCount;
// Tried first when it is in s_addresses; all zeros when there is no preference.
NetAddress                                 s_preferred;
// The address list came from GcConnSetFixedAddress, so a change of choice or a stop leaves it in
// place.
bool                                       s_fixed;
CRandom                                    s_random;
u32                                        s_lastId;
// Live records plus running lookups; GcConnWait waits for it to reach 0.
std::atomic<u32>                           s_outstanding;
THash<GcConnRecord, THashKeyVal<u32>>      s_records(LINK_OFFSET(GcConnRecord, hashLink));
void                                       (*s_secretProc)(const u8* secret);  // test seam

u32 Notify(NtSocket* sock, u32 code, const void* record, u32 userValue);
void LookupDone(u32 choice, const char16_t* name, u32 count, const NetAddress* addresses);

GcConnRecord* Find(u32 id) {
    return s_records.Find(id);
}

// Under the lock: an id that no live record holds, never 0.
u32 NextId() {
    do {
        // After 0xFFFFFFFF the increment gives 0, which becomes 1. Events that belong to no single
        // connection are posted to target 0, so no record may have that id.
        if (++s_lastId == 0)
            s_lastId = 1;
    } while (Find(s_lastId));
    return s_lastId;
}

// Runs once the count is 0. ReleaseTableRef gets here with s_connLock held and GcConnRelease
// without it, so the lock has to be re-entrant.
void DeleteRecord(GcConnRecord* rec) {
    ASSERT_MSG(!rec->refCount.load(), "!m_refCount");
    {
        std::lock_guard<CCritSect> hold(s_connLock);
        s_records.Unlink(rec);
        if (s_connPending == rec)
            s_connPending = nullptr;
    }
    // The socket lives as long as the record, so a holder of a reference can still use the pointer
    // after a disconnect.
    if (rec->socket)
        IoSocketDelete(rec->socket);
    OsSecureZero(rec->secret, sizeof(rec->secret));
    if (rec->hello) {
        OsSecureZero(rec->hello, rec->helloBytes);  // a game hello holds the session key
        FREE(rec->hello);
    }
    rec->~GcConnRecord();
    FREE(rec);
    // Counted down last, so that when GcConnWait returns the record's socket and memory are
    // already gone.
    s_outstanding.fetch_sub(1);
}

void Release(GcConnRecord* rec) {
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    if (rec->refCount.fetch_sub(1) == 1)
        DeleteRecord(rec);
}

// Under the lock: drops the table's reference once.
void ReleaseTableRef(GcConnRecord* rec) {
    // The flag makes a second call harmless. The release may free the record, so callers must not
    // touch it afterwards.
    if (!rec->inTable)
        return;
    rec->inTable = false;
    Release(rec);
}

// Call under the lock. The record starts with the table's reference only, and the caller still has
// to start the connect.
GcConnRecord* CreateRecord(u32 protocol, u32 choice, u32 retries, const NetAddress* address, const void* hello,
                           u32 helloBytes) {
    GcConnRecord* rec = ::new (ALLOC(sizeof(GcConnRecord))) GcConnRecord();
    rec->protocol = protocol;
    rec->choice = choice;
    rec->retries = retries;
    rec->address = *address;
    // The record keeps its own copy because a retry sends the hello again, long after the caller's
    // buffer may be gone.
    rec->hello = (u8*)ALLOC(helloBytes);
    rec->helloBytes = helloBytes;
    memcpy(rec->hello, hello, helloBytes);
    GmRandomBytes(GC_SECRET_BYTES, rec->secret);
    if (s_secretProc)
        s_secretProc(rec->secret);
    // The key comes before Add, which files the record under the hash of that key.
    rec->SetKey(NextId());
    s_records.Add(rec, rec->GetHash());
    s_outstanding.fetch_add(1);
    return rec;
}

// Under the lock.
void StartConnect(GcConnRecord* rec) {
    // The user value is the id and not the pointer, so a notification can be checked against the
    // table. The caller's lock holds back notifications from other threads until connectId is
    // written.
    IoSocketConnect(&rec->connectId, &rec->address, Notify, rec->GetKey(), rec->hello, rec->helloBytes, 0, 0, 0,
                    0, 0);
}

// Under the lock: connects to the authentication server when nothing is pending and addresses
// are known.
void ConnectAuth() {
    if (s_connPending || !s_addressCount)
        return;
    const NetAddress* address = nullptr;
    // A preferred address counts only if it is in the current list; one that has left the list is
    // passed over.
    for (u32 n = 0; n < s_addressCount && !address; ++n) {
        if (!memcmp(&s_addresses[n], &s_preferred, sizeof(NetAddress)))
            address = &s_addresses[n];
    }
    // Picks at random to spread clients over the servers: with 3 addresses, a draw of 7 gives
    // index 1.
    if (!address)
        address = &s_addresses[s_random.Next() % s_addressCount];
    // One retry, so two attempts at the same address before the failure is reported.
    s_connPending = CreateRecord(GC_PROTOCOL_AUTH, s_choice, 1, address, HELLO_AUTH, sizeof(HELLO_AUTH));
    StartConnect(s_connPending);
}

// Under the lock.
bool ConnPost(u32 target, u32 code, const void* data, u32 bytes) {
    // False once GcConnStop has cleared the context; from then on nothing is posted.
    return s_context && EventPost(s_context, target, code, data, bytes);
}

// Under the lock.
void DropLocked(u32 protocol) {
    // Only asks for the end of each connection. The table's reference goes later, when the failure
    // or disconnect notification arrives, so the record stays findable until then.
    for (GcConnRecord* rec = s_records.Head(); rec; rec = s_records.Next(rec)) {
        if (rec->protocol != protocol || !rec->inTable)
            continue;
        rec->dropped = true;
        // A connect made now (a login after the cancelled one) is a new one, not this.
        if (s_connPending == rec)
            s_connPending = nullptr;
        if (rec->socket)
            IoSocketClose(rec->socket);
        else if (rec->connectId)
            IoSocketConnectCancel(Notify, rec->connectId);
    }
}

// Returns 1 only when a connected or data event was posted.
u32 Notify(NtSocket* sock, u32 code, const void* record, u32 userValue) {
    std::lock_guard<CCritSect> hold(s_connLock);
    switch (code) {
    case IO_SOCKET_NOTIFY_CONNECT_FAILED: {
        // For a failure the id is read from the connect record; the other cases take it from
        // userValue.
        GcConnRecord* rec = Find(static_cast<const IoSocketConnectRecord*>(record)->userValue);
        if (!rec || !rec->inTable)
            return 0;
        rec->connectId = 0;
        if (s_connPending == rec)
            s_connPending = nullptr;
        // The failure of a connect that a drop cancelled is its end, not a failure to retry: tried
        // again, the connection the client dropped would be made after all.
        if (s_context && rec->retries && !rec->dropped) {
            --rec->retries;
            LogMsg(LOG_ERROR, "Retrying %s server connection", rec->protocol == GC_PROTOCOL_AUTH ? "auth" : "game");
            // The slot was emptied above. The retry takes it back unless another authentication
            // connect holds it.
            if (rec->protocol == GC_PROTOCOL_AUTH && !s_connPending)
                s_connPending = rec;
            // Reuses the record, so address, hello, id and secret are the same as in the first
            // attempt.
            StartConnect(rec);
            return 0;
        }
        if (s_context) {
            const u32 protocol = rec->protocol;
            ConnPost(0, GC_POST_CONNECT_FAILED, &protocol, sizeof(protocol));
        }
        // Forgets the preference, so that the next authentication connect does not go straight
        // back to it unless the caller names it again.
        memset(&s_preferred, 0, sizeof(s_preferred));
        ReleaseTableRef(rec);
        return 0;
    }
    case IO_SOCKET_NOTIFY_CONNECTED: {
        GcConnRecord* rec = Find(userValue);
        if (!rec || !rec->inTable) {
            IoSocketClose(sock);  // a record that is gone: nobody owns the socket
            return 0;
        }
        // From here the socket belongs to the record and is deleted with it.
        rec->socket = sock;
        rec->connectId = 0;
        GcConnConnected connected = {};
        connected.socket = sock;
        connected.record = rec;
        connected.address = rec->address;
        connected.protocol = rec->protocol;
        connected.connId = rec->GetKey();
        // The event carries a raw pointer to the record, so it gets its own reference before it is
        // posted. GcConnClaim hands that reference to the handler.
        rec->refCount.fetch_add(1);
        if (ConnPost(rec->GetKey(), GC_POST_CONNECTED, &connected, sizeof(connected))) {
            rec->eventHeld = true;
            return 1;
        }
        rec->refCount.fetch_sub(1);  // the table still holds it
        IoSocketClose(sock);
        return 0;
    }
    case IO_SOCKET_NOTIFY_DISCONNECTED: {
        GcConnRecord* rec = Find(userValue);
        if (!rec) {
            // With no record left to own the socket it is deleted here; otherwise DeleteRecord
            // does it.
            IoSocketDelete(sock);
            return 0;
        }
        if (s_connPending == rec)
            s_connPending = nullptr;
        // Posted before the release, which may free the record and its key with it.
        ConnPost(rec->GetKey(), GC_POST_CLOSED, nullptr, 0);
        ReleaseTableRef(rec);
        return 0;
    }
    case IO_SOCKET_NOTIFY_READ: {
        auto* read = static_cast<IoSocketReadRecord*>(const_cast<void*>(record));
        GcConnRecord* rec = Find(userValue);
        if (!rec)
            return 0;
        const u32 bytes = read->bytes;
        // Takes the whole buffer every time, whether or not the post below succeeds.
        read->consumed = bytes;
        return ConnPost(rec->GetKey(), GC_POST_DATA, read->buffer, bytes) ? 1 : 0;
    }
    default:
        return 0;
    }
}

void LookupDone(u32 choice, const char16_t*, u32 count, const NetAddress* addresses) {
    {
        std::lock_guard<CCritSect> hold(s_connLock);
        s_lookupMask &= ~(1u << choice);
        // An answer for a choice that has since changed, or one arriving after GcConnStop, only
        // clears its bit and lowers the count.
        if (choice == s_choice && s_context) {
            // Of 80 addresses the first 64 are kept. With 0, ConnectAuth does nothing, but the
            // done event is still posted.
            s_addressCount = count < ADDRESSES_MAX ? count : ADDRESSES_MAX;
            if (s_addressCount)
                memcpy(s_addresses, addresses, s_addressCount * sizeof(NetAddress));
            ConnectAuth();
            ConnPost(0, GC_POST_LOOKUP_DONE, nullptr, 0);
        }
    }
    s_outstanding.fetch_sub(1);
}

}  // namespace

// Needs an active event context on the calling thread, and a GcConnStop before any second call.
// The choice starts at GC_LOOKUP_KEEP, so the first real choice counts as a change.
void GcConnInit(u16 port) {
    EventContext* context = EventContextGetActive();
    u32 seed = 0;
    GmRandomWord(&seed);
    std::lock_guard<CCritSect> hold(s_connLock);
    ASSERT_MSG(!s_context, "!s_context");
    s_context = context;
    s_playback = EventContextIsPlayback();
    s_connPort = port;
    s_random.Seed(seed);
    s_choice = GC_LOOKUP_KEEP;
}

// Replaces the list with one entry. As the list is then not empty, GcConnAuthConnect connects
// without a lookup.
void GcConnSetFixedAddress(const NetAddress* address) {
    ASSERT(address);
    std::lock_guard<CCritSect> hold(s_connLock);
    s_addresses[0] = *address;
    s_addressCount = 1;
    s_fixed = true;
}

void GcConnClearFixedAddress() {
    std::lock_guard<CCritSect> hold(s_connLock);
    // Addresses that came from a lookup are left alone.
    if (s_fixed)
        s_addressCount = 0;
    s_fixed = false;
}

// Returns 1 when the choice changed, which drops the existing authentication connections, and 0
// otherwise. The choice must be below 32 because it is a bit number in s_lookupMask.
u32 GcConnAuthConnect(u32 choice, const NetAddress* preferred) {
    ASSERT_MSG(choice < 32, "choice < 32");
    NetAddress none = {};
    if (!preferred)
        preferred = &none;
    std::lock_guard<CCritSect> hold(s_connLock);
    u32 result = 0;
    if (choice == s_choice || choice == GC_LOOKUP_KEEP) {
        if (!s_fixed)
            s_preferred = *preferred;
    } else {
        s_choice = choice;
        s_connPending = nullptr;
        DropLocked(GC_PROTOCOL_AUTH);
        if (!s_fixed) {
            s_addressCount = 0;
            s_preferred = *preferred;
        }
        result = 1;
    }
    if (s_addressCount) {
        // Does nothing while an authentication connection is pending or up, so repeated calls with
        // the same choice are harmless.
        ConnectAuth();
    } else if (s_choice != GC_LOOKUP_KEEP && !(s_lookupMask & (1u << s_choice))) {
        // The bit allows one lookup per choice at a time; LookupDone clears it.
        s_lookupMask |= 1u << s_choice;
        ASSERT_MSG(s_choice == GC_LOOKUP_AUTH, "No valid case for switch variable 'dns'");
        char16_t name[HOST_NAME_CHARS];
        DnsNameBuild(0, u"Auth", 1, (s32)GC_PROGRAM_ID, HOST_NAME_CHARS, name,
                     ParamGetFlag(PARAM_FLAG_FQDN) ? DNS_NAME_FQDN : 0);
        // Counted before the lookup starts, since LookupDone takes it off again.
        s_outstanding.fetch_add(1);
        u32 cancelId = 0;
        ExeAddrLookup(&cancelId, LookupDone, name, s_connPort, s_choice);
    }
    return result;
}

void GcConnGameConnect(u32 protocol, const NetAddress* address, const void* hello, u32 helloBytes) {
    ASSERT(address);
    ASSERT(hello);
    ASSERT(helloBytes);
    std::lock_guard<CCritSect> hold(s_connLock);
    // In playback no real connection is made.
    if (s_playback)
        return;
    NetAddress target = *address;
    // The port in the caller's address is ignored in favour of the one given to GcConnInit.
    ExeAddrSetPort(&target, s_connPort);
    // Two retries, so up to three attempts.
    GcConnRecord* rec = CreateRecord(protocol, GC_LOOKUP_KEEP, 2, &target, hello, helloBytes);
    StartConnect(rec);
}

void GcConnDrop(u32 protocol) {
    std::lock_guard<CCritSect> hold(s_connLock);
    DropLocked(protocol);
}

// On true the event's reference passes to the caller, who must end it with GcConnRelease. A second
// claim of the same event returns false.
bool GcConnClaim(GcConnRecord* record, u32 connId) {
    ASSERT(record);
    std::lock_guard<CCritSect> hold(s_connLock);
    GcConnRecord* rec = Find(connId);
    // The pointer may be stale, so it is only compared with what the id finds and never followed.
    if (rec != record || !rec->eventHeld)
        return false;
    rec->eventHeld = false;
    return true;
}

void GcConnRelease(GcConnRecord* record) {
    ASSERT(record);
    Release(record);
}

// Gives the secret out once. A later call returns false and zeros, as the record's copy has been
// wiped. The caller must hold a reference.
bool GcConnTakeSecret(GcConnRecord* record, u8 secret[GC_SECRET_BYTES]) {
    ASSERT(record);
    std::lock_guard<CCritSect> hold(s_connLock);
    const bool fresh = !record->secretTaken;
    memcpy(secret, record->secret, GC_SECRET_BYTES);
    if (!fresh)
        memset(secret, 0, GC_SECRET_BYTES);
    OsSecureZero(record->secret, sizeof(record->secret));
    record->secretTaken = true;
    return fresh;
}

i32 GcConnState() {
    std::lock_guard<CCritSect> hold(s_connLock);
    // A running lookup or a held connection outranks the rest. Otherwise the answer tells whether
    // there are addresses to try.
    if (s_lookupMask || s_connPending)
        return GC_CONN_STATE_PENDING;
    return s_addressCount ? (i32)GC_CONN_STATE_NO_CONN : (i32)GC_CONN_STATE_NO_ADDR;
}

void GcConnStop() {
    std::lock_guard<CCritSect> hold(s_connLock);
    // Cleared first, so the failures caused by the cancels below are neither retried nor posted.
    s_context = nullptr;
    IoSocketConnectCancel(Notify, 0);
    ExeAddrLookupCancel(LookupDone, 0);
    GcConnRecord* next;
    for (GcConnRecord* rec = s_records.Head(); rec; rec = next) {
        // Read before the release below, which may free this record.
        next = s_records.Next(rec);
        // Without the table's reference, the connection has already failed or ended.
        if (rec->socket && rec->inTable)
            IoSocketClose(rec->socket);
        // A connected event still queued may never be handled (the stop runs inside an event
        // handler, the quit's): its reference goes now, and the event, if handled after all,
        // finds its record unclaimable.
        if (rec->eventHeld) {
            rec->eventHeld = false;
            Release(rec);
        }
    }
    s_connPending = nullptr;
    s_choice = GC_LOOKUP_KEEP;
    s_lookupMask = 0;
    s_addressCount = s_fixed ? s_addressCount : 0;
}

// Call after GcConnStop. Claimed records count too, so this does not return until their holders
// have called GcConnRelease.
void GcConnWait() {
    {
        std::lock_guard<CCritSect> hold(s_connLock);
        ASSERT_MSG(!s_context, "!s_context");
    }
    // The lock is not held while sleeping, because the network threads need it to finish the
    // records.
    while (s_outstanding.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

void GcTestConnReset() {
    std::lock_guard<CCritSect> hold(s_connLock);
    ASSERT_MSG(!s_context && !s_outstanding.load(), "!s_context && !s_outstanding");
    // A fixed address survives GcConnStop, so tests clear it here.
    s_fixed = false;
    s_addressCount = 0;
    memset(&s_preferred, 0, sizeof(s_preferred));
    s_choice = GC_LOOKUP_KEEP;
}

// The procedure is called under the lock, from CreateRecord, with each new record's secret; null
// turns it off.
void GcTestSetSecretProc(void (*proc)(const u8* secret)) {
    std::lock_guard<CCritSect> hold(s_connLock);
    s_secretProc = proc;
}
