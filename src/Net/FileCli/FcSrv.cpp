/*
 * Finds file servers by host lookups, connects to a few per data centre, keeps the one with the
 * best ping as current and exchanges packets with it. A timer tick drives lookups, connection
 * attempts, keep-alives and the silence limit; socket and lookup callbacks move each server record
 * from attempt to connected, ready, lost and back to idle. All state is guarded by s_lock. Calls
 * to the API's handlers are queued as notices under the lock and made by Deliver after it is
 * released, one at a time and in order. FcSrvStart comes first, and FcSrvStop waits until every
 * callback has come in.
 */
#include "Net/FileCli/FcSrv.h"

#include "Base/Os/CritSect.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Io.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Rand.h"
#include "Base/Services/Profile.h"
#include "Base/Services/Url.h"
#include "Const/ConstFileIds.h"
#include "Net/FileCli/FcBytes.h"

#include <cstring>
#include <mutex>

namespace {

// ---- Records -----------------------------------------------------------------------------------

struct FcServer {
    NetAddress addr;           // the port is that of the next or current connection
    u32        id;             // the socket's and the connect's user value
    u32        dc;             // data centre 0-2
    u32        flags;          // FCSRV_FLAG_*
    u32        connectId;      // of the pending connection attempt, 0 when none
    bool       attempting;
    bool       tried;          // lastTry is valid
    bool       lost;           // the connection was given up; waits for its disconnect
    bool       testPeer;       // attached by a test: no socket, sends are kept
    NtSocket*  sock;
    u32        conn;           // serial of the latest connection, unique in the run
    // Milliseconds from the start of the attempt to the server's info packet, so the time to
    // connect is included.
    u32        ping;
    u32        lastTry;        // the last attempt or reset
    u32        order;          // place in its data centre's list (smaller first)
    u32        lastRecv;
    u32        lastKeepAlive;
    u32        info[3];        // program file id, dependency table file id, server value
    // The client steps its number only when the server has caught up with it, so at most one step
    // is open and its answer can be timed.
    u8         clientSeq;
    u8         serverSeq;
    u32        seqTime;        // the client's last sequence step
    // Answers in a row that were quick or late; AdaptChunk never leaves both nonzero.
    u32        fast;
    u32        slow;
    // The size the server was last told, or the starting size on a new connection.
    u32        chunkSent;
    // One adapted size per mode, indexed by s_mode, so that a switch of mode comes back to what
    // was learned before.
    u32        chunkMode[2];
    u32        unacked;        // data bytes since the last acknowledgement
    u8*        msg;            // reassembly buffer of long packets
    u32        msgFill;
    u32        msgEnd;         // 0 while no packet is being reassembled
};

// A call into the API, delivered after the lock is left.
enum : u32 { NOTICE_SERVER, NOTICE_FILE, NOTICE_CANCEL_REPLY };
// For a server a to c are its info words, all 0 when the server was lost. For a file a to d are
// file id, check value, output bytes and compressed bytes, and data is owned by the notice until
// the handler gets it. A cancel reply uses a alone.
struct Notice {
    u32       kind;
    u32       a, b, c, d;
    u8*       data;
    u32       serverId;
    u32       conn;  // the connection a file came on (FcServer::conn)
};

// At most one file arrives at a time, and only from the current server. received never exceeds
// compressedBytes, the size of data.
struct FileInArrival {
    u32 fileId;
    u32 outputBytes;
    u32 compressedBytes;
    u32 checkValue;
    u8* data;       // null while no file arrives
    u32 received;
};

// ---- State -------------------------------------------------------------------------------------

constexpr u8  s_dns2dc[FC_HOSTS] = {0, 1, 2, 0, 0, 0, 2, 2, 2, 1, 1, 1};
constexpr u32 SEQ_START          = 0xF1;
constexpr u32 CHUNK_MODE0_START  = 16384;
// Ticks from a change of port to its write: the count is set to 17, each tick takes one off, and
// the 17th writes. Another change in between starts the count again, so only the last port is
// written.
constexpr u32 PROFILE_SAVE_TICKS = 17;

CCritSect          s_lock;
TArray<FcServer*>  s_servers(16);
FcServer*          s_currSrv;
u32                s_nextServerId;
u32                s_nextConn;
u32                s_order;
u32                s_mode;
u32                s_shortTimeout;
u32                s_attempts;                 // connection attempts in progress
u32                s_dcCount[FC_DATA_CENTRES]; // attempts and open connections
u32                s_lookupPending;            // bit per host index
u32                s_hostResolved;             // bit per host index
u32                s_lastLookup;
bool               s_lookedUp;
u32                s_nameFlags;
u16                s_clientPort = FC_PORT_PRIMARY;
u32                s_profileSave;
bool               s_srvStarted;
bool               s_shutdown;
ExeTimer*          s_srvTimer;
FileInArrival      s_file;
u64                s_totalBytes;
FcSrvHandlers      s_handlers;
TArray<Notice>     s_notices(16);
bool               s_delivering;
TArray<u8>         s_testSent(256);
u32                s_testServerId;

u16               s_portPrimary = FC_PORT_PRIMARY;
u16               s_portAlternate = FC_PORT_ALTERNATE;
u32               (*s_clock)() = ExeTimeGetMs;
const char16_t*   s_profilePathTest;
char16_t          s_profilePathBuf[260];

u32 Now() { return s_clock(); }
// Unsigned subtraction gives the right span also when the millisecond clock wraps between the two
// times.
u32 Since(u32 then) { return Now() - then; }

void WrHeader(u8* p, u8 seq, u8 type, u16 bytes) {
    p[0] = seq, p[1] = type, p[2] = (u8)bytes, p[3] = (u8)(bytes >> 8);
}

// The returned path may lie in a shared buffer, so callers hold the lock while they use it.
const char16_t* ProfilePath() {
    if (s_profilePathTest)
        return s_profilePathTest;
    MakeArchiveFilePath(CONST_FILE_ID_NET_PROFILE, s_profilePathBuf);
    return s_profilePathBuf;
}

// Callbacks carry the id and not a pointer, so one that comes in after its record was freed finds
// nothing instead of stale memory.
FcServer* FindById(u32 id) {
    for (FcServer* s : s_servers)
        if (s->id == id)
            return s;
    return nullptr;
}

void Queue(const Notice& n) { s_notices.Add(n); }

// A change of server the API has not heard of yet: it still schedules for the server it knows,
// and it asks the new one again for everything outstanding once told, so a request made now
// would reach the new server twice.
bool ServerNoticeWaiting() {
    for (const Notice& n : s_notices)
        if (n.kind == NOTICE_SERVER)
            return true;
    return false;
}

// Frees a partly received file. A complete one must not come through here, because its buffer has
// moved to a notice.
void DropFileInArrival() {
    if (s_file.data)
        FREE(s_file.data);
    s_file = {};
}

// Data for a connection that was given up, or for a record without a socket, is dropped without a
// report to the caller.
void Send(FcServer* s, const void* data, u32 bytes) {
    if (s->lost)
        return;
    if (s->testPeer) {
        s_testSent.Append((const u8*)data, bytes);
        return;
    }
    if (s->sock)
        IoSocketSend(s->sock, data, bytes);
}

void Choose();
void Attempt(int onlyDc);
void LoseConnection(FcServer* s, bool rechoose);

// Clears the ready bit and stamps the time; losing the current server tells the API.
void ResetServer(FcServer* s) {
    s->flags &= ~FCSRV_FLAG_READY;
    // The stamp also keeps Attempt from picking this server again for the next 9999 ms.
    s->lastTry = Now();
    s->tried = true;
    if (s == s_currSrv) {
        // Cleared before anything else can choose, and the partial file goes too, since no other
        // connection can continue it. The notice of zeros tells the API that there is no server.
        s_currSrv = nullptr;
        DropFileInArrival();
        Queue({NOTICE_SERVER, 0, 0, 0, 0, nullptr, 0, 0});
    }
}

// Does nothing for a connection already given up or a record that has none, so callers need not
// check. After the close, sock stays set until the disconnect notification, which keeps the record
// from being connected or freed too early.
void CloseConn(FcServer* s, bool rechoose = true) {
    if (s->lost || (!s->sock && !s->testPeer))
        return;
    if (s->sock)
        IoSocketClose(s->sock);
    LoseConnection(s, rechoose);
}

// The bookkeeping of a connection that ended, ours or the peer's doing; the socket itself is
// deleted at its disconnect notification.
void LoseConnection(FcServer* s, bool rechoose) {
    // A connection closed from this side comes here again at its disconnect notification;
    // returning now keeps the count of its data centre from dropping twice.
    if (s->lost)
        return;
    s->lost = true;
    // Must be read before ResetServer clears the ready bit. A connection that ended before its
    // server was ready counts as failed, and the next attempt takes the other port.
    if (!(s->flags & FCSRV_FLAG_READY))
        s->flags |= FCSRV_FLAG_FAILED;
    if (s->msg)
        FREE(s->msg);
    s->msg = nullptr;
    s->msgFill = s->msgEnd = 0;
    ResetServer(s);
    if (s_dcCount[s->dc])
        --s_dcCount[s->dc];
    if (s->testPeer) {  // nothing to wait for
        s->testPeer = false;
        s->lost = false;
    }
    // Choose and the shutdown pass false: the first must not re-enter itself from its own loops,
    // the second wants no new attempts.
    if (rechoose) {
        Attempt((int)s->dc);
        Choose();
    }
}

// Sends the size of the present mode only when it differs from what the server was told last. A
// new connection starts with 16384 on record, so in mode 0 the first call sends nothing.
void SendChunkSize(FcServer* s) {
    const u32 size = s->chunkMode[s_mode];
    if (size == s->chunkSent)
        return;
    s->chunkSent = size;
    u8 pkt[12];
    WrHeader(pkt, s->clientSeq, FC_PKT_CHUNK_SIZE, 12);
    FcWr32(pkt + 4, 4);
    FcWr32(pkt + 8, size);
    Send(s, pkt, sizeof(pkt));
}

// Without an answer to the previous step the number stays, and seqTime keeps the start of the step
// being timed.
void SequenceStep(FcServer* s) {
    if (s->clientSeq != s->serverSeq)
        return;
    ++s->clientSeq;
    s->seqTime = Now();
}

// Writes an acknowledgement of the unacknowledged bytes into pkt (8 bytes).
void BuildAck(FcServer* s, u8* pkt) {
    WrHeader(pkt, s->clientSeq, FC_PKT_ACK, 8);
    FcWr32(pkt + 4, s->unacked);
    s->unacked = 0;
}

// ---- Choosing ----------------------------------------------------------------------------------

void Choose() {
    // Runs after each event that may change the ranking. It takes the ready server with the
    // smallest ping in each data centre, then the smallest of those, and decides whether that one
    // replaces the current server.
    if (s_shutdown)
        return;
    const u32 now = Now();
    FcServer* best = nullptr;
    bool allSettled = true;
    for (u32 dc = 0; dc < FC_DATA_CENTRES; ++dc) {
        FcServer* dcBest = nullptr;
        u32 servers = 0, counted = 0;
        for (FcServer* s : s_servers) {
            if (s->dc != dc)
                continue;
            ++servers;
            const bool ready = (s->flags & FCSRV_FLAG_READY) != 0;
            if (ready && (!dcBest || s->ping < dcBest->ping))
                dcBest = s;
            const u32 ago = now - s->lastTry;
            // An attempt between 3001 and 9999 ms old has had its time to answer, so the choice no
            // longer waits for it.
            if (ready || (s->tried && ago >= 3001 && ago <= 9999))
                ++counted;
        }
        // A data centre is settled when it has a ready server, has no servers at all, or when two
        // of its attempts (one if it has a single server) are old enough.
        const bool settled = dcBest || !servers || counted >= (servers < 2 ? servers : 2);
        if (!settled)
            allSettled = false;
        if (dcBest && (!best || dcBest->ping < best->ping))
            best = dcBest;
    }
    if (!best)
        return;
    if (best == s_currSrv) {
        // Servers that became ready after the choice and did not win are not kept.
        for (FcServer* s : s_servers)
            if (s != best && (s->flags & FCSRV_FLAG_READY))
                CloseConn(s, false);
        return;
    }
    // A ping under 200 ms is good enough to take at once; a slower server waits until no data
    // centre can be expected to offer a better one soon.
    if (best->ping >= 200 && !allSettled)
        return;
    FcServer* old = s_currSrv;
    if (old) {
        // A change must gain at least 50 ms. With the current server at 180, one at 140 is not
        // taken (180 < 190), one at 130 is.
        if (old->ping < best->ping + 50)
            return;
        // Done while the old server is still current, so that its loss is queued ahead of the
        // notice of the new one and its partial file is dropped.
        ResetServer(old);
    }
    s_currSrv = best;
    // Only the new current server stays connected among the ready ones (and the old one);
    // servers still in their handshake may yet prove faster.
    for (u32 i = 0; i < s_servers.Count(); ++i) {
        FcServer* s = s_servers[i];
        // The old server has lost its ready bit in ResetServer by now, so it has to be named here
        // to be closed.
        if (s != best && (s == old || (s->flags & FCSRV_FLAG_READY)))
            CloseConn(s, false);
    }
    best->lastRecv = best->lastKeepAlive = now;
    SendChunkSize(best);
    const u16 port = ExeAddrGetPort(&best->addr);
    // The port that worked is used for later lookups and, after the countdown, saved for the next
    // start.
    if (port != s_clientPort) {
        s_clientPort = port;
        s_profileSave = PROFILE_SAVE_TICKS;
    }
    Queue({NOTICE_SERVER, best->info[0], best->info[1], best->info[2], 0, nullptr, 0, 0});
}

// ---- Connecting --------------------------------------------------------------------------------

u32 Notify(NtSocket* sock, u32 code, const void* record, u32 userValue);

// Whatever is not the primary port leads back to the primary one.
u16 OtherPort(u16 port) {
    return port == s_portPrimary ? s_portAlternate : s_portPrimary;
}

// Moves the server to the end of its data centre's order, so the others get their turn first.
// After a failure the port alternates with each further attempt.
void StartAttempt(FcServer* s) {
    s->order = ++s_order;
    s->lastTry = Now();
    s->tried = true;
    if (s->flags & FCSRV_FLAG_FAILED)
        ExeAddrSetPort(&s->addr, OtherPort(ExeAddrGetPort(&s->addr)));
    // The attempt is counted before the connect call. s_attempts drops when the attempt ends
    // either way, while s_dcCount stays up for as long as a resulting connection is open.
    ++s_attempts;
    ++s_dcCount[s->dc];
    s->attempting = true;
    s->lost = false;
    // One byte 0x01 and four zero bytes, then a hello packet of 16 bytes whose first word is the
    // program id; bytes not set here go out as 0.
    u8 preamble[FC_PREAMBLE_BYTES] = {};
    preamble[0] = 0x01;
    WrHeader(preamble + 5, SEQ_START, FC_PKT_HELLO, 16);
    FcWr32(preamble + 9, ProductGetProgramId());
    NetAddress addr = s->addr;
    IoSocketConnect(&s->connectId, &addr, Notify, s->id, preamble, sizeof(preamble), 0, 0, 0, 0, 0);
}

// Starts connection attempts in one data centre (onlyDc) or in all three (-1).
void Attempt(int onlyDc) {
    // Nothing is started while there is a current server. Otherwise a new attempt needs fewer than
    // five under way in all and fewer than two attempts or connections in its data centre.
    if (s_currSrv || s_shutdown || !s_srvStarted)
        return;
    const u32 now = Now();
    for (u32 dc = 0; dc < FC_DATA_CENTRES; ++dc) {
        if (onlyDc >= 0 && (u32)onlyDc != dc)
            continue;
        if (s_attempts > 4)
            return;
        if (s_dcCount[dc] > 1)
            continue;
        bool recent = false;
        FcServer* pick = nullptr;
        for (FcServer* s : s_servers) {
            if (s->dc != dc)
                continue;
            // Starts within one data centre are at least 5000 ms apart; any server tried more
            // recently holds back the whole centre.
            if (s->tried && now - s->lastTry < 5000)
                recent = true;
            // Picks the server that has waited longest by order among those with no attempt, no
            // socket and no try in the last 9999 ms.
            if (!s->attempting && !s->sock && !s->testPeer && (!s->tried || now - s->lastTry > 9999) &&
                (!pick || s->order < pick->order))
                pick = s;
        }
        if (!recent && pick)
            StartAttempt(pick);
    }
}

// Takes the attempt out of both counts and sets the failed flag, which makes the next attempt use
// the other port. An id without a running attempt is ignored, so nothing is counted down twice.
void ConnectFailed(u32 id) {
    FcServer* s = FindById(id);
    if (!s || !s->attempting)
        return;
    s->attempting = false;
    s->connectId = 0;
    s->flags |= FCSRV_FLAG_FAILED;
    --s_attempts;
    if (s_dcCount[s->dc])
        --s_dcCount[s->dc];
    Attempt((int)s->dc);
    Choose();
}

// Turns a counted attempt into a fresh connection, with the state of the previous one wiped. The
// result is false during a shutdown, and the caller then has to close the socket.
bool Connected(FcServer* s, NtSocket* sock) {
    s->attempting = false;
    s->connectId = 0;
    --s_attempts;
    s->sock = sock;
    // A new serial lets Deliver tell this connection from an earlier one of the same record.
    s->conn = ++s_nextConn;
    s->lost = false;
    s->flags &= ~(FCSRV_FLAG_FAILED | FCSRV_FLAG_READY);
    s->info[0] = s->info[1] = s->info[2] = 0;
    s->clientSeq = s->serverSeq = SEQ_START;
    s->lastRecv = s->lastKeepAlive = s->seqTime = Now();
    s->fast = s->slow = 0;
    s->chunkSent = s->chunkMode[0] = CHUNK_MODE0_START;
    s->chunkMode[1] = FC_CHUNK_MIN;
    s->unacked = 0;
    return !s_shutdown;
}

// ---- Receiving ---------------------------------------------------------------------------------

void AdaptChunk(FcServer* s, u32 rt) {
    // rt is the time the server took to follow a sequence step. In mode 1, up to 500 ms is fast,
    // from 1000 ms is slow and anything between resets both counts; in mode 0 the limits are 10000
    // and 20000.
    const u32 e = s_mode ? 500 : 10000;
    u32& size = s->chunkMode[s_mode];
    if (rt < 2 * e && rt <= e) {
        // An answer of the opposite kind only resets the counts and is not counted itself. After
        // two fast answers it thus takes five slow ones in a row to halve the size.
        if (s->slow) {
            s->fast = s->slow = 0;
        } else if (++s->fast >= 4) {
            s->fast = s->slow = 0;
            // Doubled after four fast answers, and kept within FC_CHUNK_MAX.
            size = size * 2 > FC_CHUNK_MAX ? FC_CHUNK_MAX : size * 2;
            if (s == s_currSrv)
                SendChunkSize(s);
        }
    } else if (rt < 2 * e) {
        s->fast = s->slow = 0;
    } else if (s->fast) {
        s->fast = s->slow = 0;
    } else if (++s->slow >= 4) {
        s->fast = s->slow = 0;
        // Halved after four slow answers, and kept at FC_CHUNK_MIN or above.
        size = size / 2 < FC_CHUNK_MIN ? FC_CHUNK_MIN : size / 2;
        if (s == s_currSrv)
            SendChunkSize(s);
    }
}

// 0 refuses the packet, which closes the connection.
bool Dispatch(FcServer* s, const u8* pkt, u32 bytes) {
    // bytes is the whole packet with its 4-byte header, which Receive guarantees to be present.
    // The file and cancel packets are accepted only from the current server, so one that is merely
    // ready cannot deliver anything.
    const u8 type = pkt[1];
    const bool current = s == s_currSrv;
    switch (type) {
    case FC_PKT_IGNORED1:
        return bytes >= 8;
    case FC_PKT_SERVER_INFO: {
        if (bytes < 32)
            return false;
        // The word at 28 takes precedence for the program file; when it is 0 the word at 12 is
        // used.
        const u32 program = FcRd32(pkt + 28) ? FcRd32(pkt + 28) : FcRd32(pkt + 12);
        const u32 table = FcRd32(pkt + 8);
        // The program file and the dependency table are what the client asks for first: a server
        // that names either as no file it could send (0, or a kept id) serves nothing. Taken as
        // current, it would leave the API without a server (a program id of 0 says the server is
        // lost) or without a table, while this side kept it and looked for no other.
        if ((i32)program <= 0 || (i32)table <= 0) {
            LogMsg(LOG_ERROR, "File server named program file %#x and dependency table %#x", program, table);
            return false;
        }
        s->info[0] = program;
        s->info[1] = table;
        s->info[2] = FcRd32(pkt + 4);
        s->flags |= FCSRV_FLAG_READY;
        s->ping = Now() - s->lastTry;
        // The choice may close this very server, which is why Receive looks at lost after each
        // packet.
        Choose();
        return true;
    }
    case FC_PKT_FILE_HEADER: {
        if (bytes < 20 || !current)
            return false;
        // A file has to be complete before the next header. Otherwise the partial file is dropped
        // and the connection refused.
        if (s_file.data) {
            LogMsg(LOG_ERROR, "File server sent a header for %#x while %#x was arriving", FcRd32(pkt + 4),
                   s_file.fileId);
            DropFileInArrival();
            return false;
        }
        const u32 output = FcRd32(pkt + 8), compressed = FcRd32(pkt + 12);
        // The sizes are bounded before the buffer is allocated. A compressed size of 0 could never
        // finish, since completion is noticed only when data comes in.
        if (!output || output > FC_FILE_MAX_BYTES || !compressed || compressed > FC_FILE_MAX_BYTES) {
            LogMsg(LOG_ERROR, "File server sent file %#x with sizes %u and %u", FcRd32(pkt + 4), output, compressed);
            return false;
        }
        s_file.fileId = FcRd32(pkt + 4);
        s_file.outputBytes = output;
        s_file.compressedBytes = compressed;
        s_file.checkValue = FcRd32(pkt + 16);
        s_file.received = 0;
        s_file.data = (u8*)ALLOC(compressed);
        return true;
    }
    case FC_PKT_FILE_DATA: {
        if (bytes < 5 || !current || !s_file.data)
            return false;
        const u32 n = bytes - 4;
        // Compared with the room that is left, so the sum cannot overflow: with 900 of 1000 bytes
        // received, a packet with 101 is refused.
        if (n > s_file.compressedBytes - s_file.received)
            return false;
        std::memcpy(s_file.data + s_file.received, pkt + 4, n);
        s_file.received += n;
        s->unacked += n;
        s_totalBytes += n;
        const bool complete = s_file.received == s_file.compressedBytes;
        if (complete) {
            // The buffer now belongs to the notice, so the arrival state is cleared without
            // freeing it, and the next header can follow at once.
            Queue({NOTICE_FILE, s_file.fileId, s_file.checkValue, s_file.outputBytes, s_file.compressedBytes,
                   s_file.data, s->id, s->conn});
            s_file = {};
        }
        u8 ack[8];
        // While a file is incomplete, or with the short timeout on, bytes are acknowledged only
        // when a full chunk has gathered; a remainder goes out ahead of the next request. With the
        // short timeout off, the end of a file is acknowledged at once and without a sequence
        // step.
        if (s_shortTimeout || !complete) {
            if (s->unacked >= s->chunkMode[s_mode]) {
                SequenceStep(s);
                BuildAck(s, ack);
                Send(s, ack, sizeof(ack));
            }
        } else {
            BuildAck(s, ack);
            Send(s, ack, sizeof(ack));
        }
        return true;
    }
    case FC_PKT_IGNORED9:
        return current;
    case FC_PKT_CANCEL:
        if (bytes < 8 || !current)
            return false;
        Queue({NOTICE_CANCEL_REPLY, FcRd32(pkt + 4), 0, 0, 0, nullptr, 0, 0});
        return true;
    default:
        return false;
    }
}

// Runs the bytes of one socket chunk; *consumed is what was taken. 0 when the connection closed.
u32 Receive(FcServer* s, const u8* buf, u32 bytes, u32* consumed) {
    *consumed = 0;
    // Bytes that still arrive after the connection was given up are not looked at.
    if (s->lost)
        return 0;
    // Any bytes count as a sign of life, and they put off the next keep-alive as well.
    s->lastRecv = s->lastKeepAlive = Now();
    u32 pos = 0;
    for (;;) {
        // A long packet is gathered here across as many socket chunks as it takes, header
        // included.
        if (s->msgEnd) {
            u32 n = s->msgEnd - s->msgFill;
            if (n > bytes - pos)
                n = bytes - pos;
            std::memcpy(s->msg + s->msgFill, buf + pos, n);
            s->msgFill += n;
            pos += n;
            if (s->msgFill < s->msgEnd)
                break;
            const u32 end = s->msgEnd;
            // Reset before the dispatch, which may end the connection and free the buffer; end
            // keeps the length.
            s->msgEnd = s->msgFill = 0;
            if (!Dispatch(s, s->msg, end)) {
                CloseConn(s);
                *consumed = bytes;
                return 0;
            }
            if (s->lost) {
                *consumed = bytes;
                return 0;
            }
            continue;
        }
        if (bytes - pos < 4)
            break;
        const u8* pkt = buf + pos;
        const u8 seq = pkt[0];
        // The cast makes 255 step to 0. The number is taken over even if the rest of the packet
        // has not arrived; when the same header is read again it equals serverSeq, so the step is
        // timed only once.
        if (seq == (u8)(s->serverSeq + 1)) {
            s->serverSeq = seq;
            AdaptChunk(s, Now() - s->seqTime);
        } else if (seq != s->serverSeq) {
            LogMsg(LOG_ERROR, "File server sent sequence %u after %u", seq, s->serverSeq);
            CloseConn(s);
            *consumed = bytes;
            return 0;
        }
        const u32 length = (u32)pkt[2] | (u32)pkt[3] << 8;
        // The length includes the header. A value under 4 is refused, as a 0 would leave pos where
        // it is and the loop would never end.
        if (length < 4 || length > FC_PACKET_MAX) {
            LogMsg(LOG_ERROR, "File server sent a packet of %u bytes", length);
            CloseConn(s);
            *consumed = bytes;
            return 0;
        }
        if (length > FC_PACKET_IN_PLACE_MAX) {
            // Allocated at the full packet size on first need and kept for later long packets
            // until the connection ends.
            if (!s->msg)
                s->msg = (u8*)ALLOC(FC_PACKET_MAX);
            s->msgEnd = length;
            s->msgFill = 0;
            // pos still points at the header, so the gathering above copies the header into the
            // buffer too.
            continue;
        }
        // A short packet is handled in place, so its incomplete bytes are left unconsumed and must
        // be offered again with the rest.
        if (bytes - pos < length)
            break;
        if (!Dispatch(s, pkt, length)) {
            LogMsg(LOG_ERROR, "File server packet of type %u and %u bytes refused", pkt[1], length);
            CloseConn(s);
            *consumed = bytes;
            return 0;
        }
        pos += length;
        if (s->lost) {
            *consumed = bytes;
            return 0;
        }
    }
    *consumed = pos;
    return 1;
}

// ---- Delivery of notices -----------------------------------------------------------------------

void Deliver() {
    {
        std::lock_guard<CCritSect> hold(s_lock);
        // One thread delivers at a time, which keeps the notices in order. Others may leave at
        // once: the running loop clears the flag only under the lock and with the list empty, so
        // it picks up what they queued.
        if (s_delivering || !s_notices.Count())
            return;
        s_delivering = true;
    }
    for (;;) {
        Notice n;
        FcSrvHandlers handlers;
        {
            std::lock_guard<CCritSect> hold(s_lock);
            if (!s_notices.Count()) {
                s_delivering = false;
                return;
            }
            n = s_notices[0];
            s_notices.DeleteOrdered(0);
            // The handlers are copied under the lock and called without it, so they may call back
            // into the request and mode functions.
            handlers = s_handlers;
        }
        switch (n.kind) {
        case NOTICE_SERVER:
            if (handlers.onServer)
                handlers.onServer(n.a, n.b, n.c);
            break;
        case NOTICE_FILE: {
            // The data passes to the handler whatever it returns. Without a handler it is freed
            // here and the file counts as refused.
            const u32 taken = handlers.onFile ? handlers.onFile(n.a, n.b, n.c, n.d, n.data) : (FREE(n.data), 0u);
            if (!taken) {
                std::lock_guard<CCritSect> hold(s_lock);
                // Only the connection the file came on: once it ended, the record may be connected
                // again, and a new socket can even take the old one's address.
                FcServer* s = FindById(n.serverId);
                if (s && s->conn == n.conn && !s->lost) {
                    LogMsg(LOG_ERROR, "File %#x was refused; closing its server", n.a);
                    CloseConn(s);
                }
            }
            break;
        }
        case NOTICE_CANCEL_REPLY:
            if (handlers.onCancelReply)
                handlers.onCancelReply(n.a);
            break;
        default:
            break;
        }
    }
}

void DeliverProc(void*) { Deliver(); }

// After a call from the API: notices it left are delivered by a worker, never inside the call.
void DeliverLater() {
    bool pending;
    {
        std::lock_guard<CCritSect> hold(s_lock);
        // A delivery under way will reach the new notices itself, so a worker is needed only when
        // there is none.
        pending = s_notices.Count() && !s_delivering;
    }
    if (pending)
        IoPostCallback(DeliverProc, nullptr);
}

// ---- Notifications -----------------------------------------------------------------------------

u32 NotifyLocked(NtSocket* sock, u32 code, const void* record, u32 userValue) {
    switch (code) {
    case IO_SOCKET_NOTIFY_CONNECT_FAILED:
        ConnectFailed(static_cast<const IoSocketConnectRecord*>(record)->userValue);
        return 0;
    case IO_SOCKET_NOTIFY_CONNECTED: {
        FcServer* s = FindById(userValue);
        // The attempt is no longer wanted or its record is gone. The socket is closed here and
        // deleted at its own disconnect notification, where it matches no record.
        if (!s || !s->attempting) {
            IoSocketClose(sock);
            return 0;
        }
        if (!Connected(s, sock)) {
            CloseConn(s, false);
            return 0;
        }
        return 1;
    }
    case IO_SOCKET_NOTIFY_DISCONNECTED: {
        FcServer* s = FindById(userValue);
        if (!s || s->sock != sock) {
            IoSocketDelete(sock);
            return 0;
        }
        // Runs while sock is still set, so the new attempts it may start cannot pick this record.
        // Once sock and lost are cleared below, the record is idle and may be connected again or
        // freed.
        LoseConnection(s, true);
        s->sock = nullptr;
        s->lost = false;
        IoSocketDelete(sock);
        return 0;
    }
    case IO_SOCKET_NOTIFY_READ: {
        auto* read = static_cast<IoSocketReadRecord*>(const_cast<void*>(record));
        FcServer* s = FindById(userValue);
        if (!s || s->sock != sock) {
            // Data of a socket that no longer belongs to its record is reported as consumed and
            // thereby discarded.
            read->consumed = read->bytes;
            return 0;
        }
        return Receive(s, read->buffer, read->bytes, &read->consumed);
    }
    default:
        return 0;
    }
}

// The result is settled under the lock. The notices are delivered after it is released, still on
// the thread of the callback.
u32 Notify(NtSocket* sock, u32 code, const void* record, u32 userValue) {
    u32 result;
    {
        std::lock_guard<CCritSect> hold(s_lock);
        result = NotifyLocked(sock, code, record, userValue);
    }
    Deliver();
    return result;
}

// ---- Host lookups ------------------------------------------------------------------------------

void LookupDone(u32 index, const char16_t*, u32 count, const NetAddress* addresses) {
    {
        std::lock_guard<CCritSect> hold(s_lock);
        ASSERT_MSG(index < FC_HOSTS, "dnsIndex < arrsize(s_dns2dc)");
        s_lookupPending &= ~(1u << index);
        // A lookup that finds nothing leaves its host unresolved, so a later round asks again. The
        // pending bit goes in either case, because FcSrvStop waits for it.
        if (count && !s_shutdown) {
            const u32 dc = s_dns2dc[index];
            for (u32 i = 0; i < count; ++i) {
                bool known = false;
                for (FcServer* s : s_servers)
                    known = known || ExeAddrSameHost(&s->addr, &addresses[i]);
                if (known)
                    continue;
                auto* s = new (ALLOCZERO(sizeof(FcServer))) FcServer{};
                s->addr = addresses[i];
                s->id = ++s_nextServerId;
                s->dc = dc;
                s->order = ++s_order;
                s_servers.Add(s);
            }
            s_hostResolved |= 1u << index;
            Attempt((int)dc);
        }
        Choose();
    }
    Deliver();
}

// Asks for the hosts not resolved yet, in random order, and skips those whose lookup is still
// running. Once all are resolved it only renews the time stamp.
void StartLookups() {
    s_lastLookup = Now();
    s_lookedUp = true;
    u32 indices[FC_HOSTS];
    u32 n = 0;
    for (u32 i = 0; i < FC_HOSTS; ++i)
        if (!(s_hostResolved & (1u << i)))
            indices[n++] = i;
    if (!n)
        return;
    CRandom rng;
    rng.Seed(ExeTimeGetMs());
    for (u32 swap = 0; swap < 2 * n; ++swap) {
        const u32 a = rng.Next() % n, b = rng.Next() % n;
        const u32 t = indices[a];
        indices[a] = indices[b];
        indices[b] = t;
    }
    u32 dnsFlags = 0;
    if (s_nameFlags & FCSRV_NAME_FQDN)
        dnsFlags |= DNS_NAME_FQDN;
    if (s_nameFlags & FCSRV_NAME_INDEX)
        dnsFlags |= DNS_NAME_INDEX;
    for (u32 k = 0; k < n; ++k) {
        const u32 index = indices[k];
        if (s_lookupPending & (1u << index))
            continue;
        s_lookupPending |= 1u << index;
        char16_t name[EXE_ADDR_NAME_CHARS];
        // Host names count from 1 and the indices from 0; the plain index goes along as the user
        // value and selects the data centre in LookupDone.
        DnsNameBuild(0, u"File", index + 1, (s32)ProductGetProgramId(), EXE_ADDR_NAME_CHARS, name, dnsFlags);
        u32 cancelId = 0;
        ExeAddrLookup(&cancelId, LookupDone, name, s_clientPort, index);
    }
}

// ---- Timer -------------------------------------------------------------------------------------

void TickLocked() {
    // Counts down ahead of the shutdown test, so a port waiting to be saved does not depend on the
    // state of the connections.
    if (s_profileSave) {
        if (s_profileSave == 1)
            ProfileWriteInt(ProfilePath(), u"File", u"ClientPort", s_clientPort, 0);
        --s_profileSave;
    }
    if (s_shutdown)
        return;
    if (FcServer* s = s_currSrv) {
        if (Since(s->lastKeepAlive) > FC_KEEP_ALIVE_MS - 1) {
            s->lastKeepAlive = Now();
            u8 pkt[4];
            WrHeader(pkt, s->clientSeq, FC_PKT_KEEP_ALIVE, 4);
            Send(s, pkt, sizeof(pkt));
        }
        // The limit depends on the short timeout setting. Closing the server also tells the API
        // and lets the choice start again.
        if (Since(s->lastRecv) >= (s_shortTimeout ? FC_TIMEOUT_SHORT_MS : FC_TIMEOUT_LONG_MS)) {
            LogMsg(LOG_ERROR, "File server silent for %u ms; closing it", Since(s->lastRecv));
            CloseConn(s);
        }
        // With a current server at the start of the tick, neither lookups nor attempts are made;
        // they resume on the next tick after a loss.
        return;
    }
    if (!s_srvStarted)
        return;
    if (!s_lookedUp || Since(s_lastLookup) >= FC_LOOKUP_RETRY_MS)
        StartLookups();
    Attempt(-1);
    Choose();
}

// Runs on the timer's context and returns the same interval that FcSrvStart gave the timer.
u32 FcSrvTimerProc(void*) {
    {
        std::lock_guard<CCritSect> hold(s_lock);
        TickLocked();
    }
    Deliver();
    return FC_TIMER_MS;
}

// The record must have been reset, disconnected and relieved of its message buffer, and the caller
// removes it from s_servers.
void FreeServer(FcServer* s) {
    ASSERT_MSG(s_currSrv != s, "s_currSrv != this");
    ASSERT_MSG(!s->sock, "!sock");
    ASSERT_MSG(!s->msg, "!msgAlloc");
    s->~FcServer();
    FREE(s);
}

}  // namespace

// ---- Interface ---------------------------------------------------------------------------------

void FcSrvSetHandlers(const FcSrvHandlers* handlers) {
    std::lock_guard<CCritSect> hold(s_lock);
    // Null removes the handlers. A delivery that has already copied the old ones may still call
    // one of them after this returns.
    s_handlers = handlers ? *handlers : FcSrvHandlers{};
}

// Must not be called twice without FcSrvStop between. Resets the state of a run, reads the saved
// port and starts the first lookups before the timer exists.
void FcSrvStart(u32 nameFlags, PropContext* timerContext) {
    {
        std::lock_guard<CCritSect> hold(s_lock);
        ASSERT_MSG(!s_srvStarted, "!s_started");
        s_srvStarted = true;
        s_shutdown = false;
        s_nameFlags = nameFlags;
        s_mode = 0;
        s_shortTimeout = 0;
        s_totalBytes = 0;
        s_lookedUp = false;
        s_hostResolved = 0;
        const s32 port = ProfileReadInt(ProfilePath(), u"File", u"ClientPort", s_portPrimary, 0);
        // A saved value outside 1 to 65535 is replaced by the primary port.
        s_clientPort = port > 0 && port < 65536 ? (u16)port : s_portPrimary;
        // Maps the two regular ports to the ones in force, which differ only when a test has set
        // others.
        if (s_clientPort == FC_PORT_PRIMARY)
            s_clientPort = s_portPrimary;
        else if (s_clientPort == FC_PORT_ALTERNATE)
            s_clientPort = s_portAlternate;
        StartLookups();
    }
    ExeTimerCreate(&s_srvTimer, FcSrvTimerProc, FC_TIMER_MS, nullptr, timerContext);
    Deliver();
}

// The shutdown flag goes up first, so nothing new is started while the rest is taken down. Must
// not be called from a handler: its delivery would stay marked as running and the loop at the end
// would never finish.
void FcSrvStop() {
    ExeTimer* timer;
    {
        std::lock_guard<CCritSect> hold(s_lock);
        s_shutdown = true;
        timer = s_srvTimer;
        s_srvTimer = nullptr;
    }
    // The wait is done without the lock, because the timer procedure needs it to finish. The two
    // cancels below are made without it as well.
    if (timer)
        ExeTimerDelete(timer, EXE_TIMER_DELETE_WAIT);
    {
        // A port chosen less than its ticks ago is written now: no tick comes to write it, and
        // the next start would try the old port first again.
        std::lock_guard<CCritSect> hold(s_lock);
        if (s_profileSave && s_srvStarted)
            ProfileWriteInt(ProfilePath(), u"File", u"ClientPort", s_clientPort, 0);
        s_profileSave = 0;
    }
    IoSocketConnectCancel(Notify, 0);
    ExeAddrLookupCancel(LookupDone, 0);
    {
        std::lock_guard<CCritSect> hold(s_lock);
        if (s_currSrv)
            ResetServer(s_currSrv);
        for (u32 i = 0; i < s_servers.Count(); ++i)
            CloseConn(s_servers[i], false);
    }
    for (;;) {
        {
            std::lock_guard<CCritSect> hold(s_lock);
            if (!s_delivering) {
                // Notices nobody is delivering are dropped, and the file data they own is freed
                // with them.
                for (Notice& n : s_notices)
                    if (n.data)
                        FREE(n.data);
                s_notices.Clear();
            }
            // Goes from the end, so that a deletion does not disturb the indices still to be
            // visited. A record with an attempt or a socket stays until its notification has come
            // in.
            for (u32 i = s_servers.Count(); i-- > 0;) {
                FcServer* s = s_servers[i];
                if (!s->attempting && !s->sock && !s->testPeer && s != s_currSrv) {
                    if (s->msg)
                        FREE(s->msg);
                    s->msg = nullptr;
                    FreeServer(s);
                    s_servers.DeleteUnordered(i);
                }
            }
            // Lookups and a running delivery use the state as well, so it is released only after
            // the last of them.
            if (!s_servers.Count() && !s_lookupPending && !s_delivering && !s_notices.Count()) {
                DropFileInArrival();
                s_totalBytes = 0;
                s_attempts = 0;
                std::memset(s_dcCount, 0, sizeof(s_dcCount));
                s_hostResolved = 0;
                s_srvStarted = false;
                s_servers.Free();
                s_testSent.Free();
                return;
            }
        }
        // Sleeps with the lock released, since the awaited callbacks have to take it.
        IoSleep(10);
    }
}

// Sends 1 to FC_REQUEST_MAX pairs of file id and delta base in one packet. Without a current
// server, or while a change of server is still to be told, the request is dropped and the caller
// learns nothing of it here.
void FcSrvRequest(u32 count, const FcSrvRequestEntry* entries) {
    ASSERT(entries);
    ASSERT(count && count <= FC_REQUEST_MAX);
    {
        std::lock_guard<CCritSect> hold(s_lock);
        FcServer* s = s_currSrv;
        if (!s || ServerNoticeWaiting())
            return;
        u8 pkt[8 + 4 + 8 * FC_REQUEST_MAX];
        u32 at = 0;
        // Outstanding bytes are acknowledged in front of the request and under the old sequence
        // number. With three entries the request takes 28 bytes, and 36 are sent in all.
        if (s->unacked) {
            BuildAck(s, pkt);
            at = 8;
        }
        SequenceStep(s);
        WrHeader(pkt + at, s->clientSeq, FC_PKT_REQUEST, (u16)(4 + 8 * count));
        for (u32 i = 0; i < count; ++i) {
            FcWr32(pkt + at + 4 + 8 * i, entries[i].fileId);
            FcWr32(pkt + at + 8 + 8 * i, entries[i].deltaBase);
        }
        Send(s, pkt, at + 4 + 8 * count);
    }
    DeliverLater();
}

// Only asks the server to cancel: a file in arrival stays and goes on being received, and the
// reply comes back as a notice.
void FcSrvCancel() {
    std::lock_guard<CCritSect> hold(s_lock);
    if (FcServer* s = s_currSrv) {
        u8 pkt[4];
        WrHeader(pkt, s->clientSeq, FC_PKT_CANCEL, 4);
        Send(s, pkt, sizeof(pkt));
    }
}

// Selects which of the two chunk sizes applies, and tells the current server at once if that
// differs from what it knows.
void FcSrvSetMode(u32 mode) {
    ASSERT(mode < 2);
    std::lock_guard<CCritSect> hold(s_lock);
    s_mode = mode;
    if (s_currSrv)
        SendChunkSize(s_currSrv);
}

void FcSrvSetShortTimeout(u32 on) {
    std::lock_guard<CCritSect> hold(s_lock);
    s_shortTimeout = on ? 1 : 0;
    // Silence that was fine under the long limit must not count against the short one, so the time
    // starts again.
    if (on && s_currSrv)
        s_currSrv->lastRecv = s_currSrv->lastKeepAlive = Now();
}

// Gives up the current server and looks for another. The loss reaches the API through a worker,
// not inside this call.
void FcSrvDisconnect() {
    {
        std::lock_guard<CCritSect> hold(s_lock);
        if (s_currSrv)
            CloseConn(s_currSrv);
    }
    DeliverLater();
}

// Tests from the most to the least advanced state, so known servers count as connecting even while
// lookups are pending or no attempt is running.
u32 FcSrvGetState() {
    std::lock_guard<CCritSect> hold(s_lock);
    if (s_currSrv)
        return FCSRV_STATE_CONNECTED;
    if (s_servers.Count())
        return FCSRV_STATE_CONNECTING;
    return s_lookupPending ? FCSRV_STATE_LOOKUP : FCSRV_STATE_NO_SERVER;
}

// Both file values are 0 between files. The total counts received data bytes as sent, before any
// decompression.
void FcSrvGetProgress(FcSrvProgress* progress) {
    ASSERT(progress);
    std::lock_guard<CCritSect> hold(s_lock);
    progress->fileBytes = s_file.data ? s_file.received : 0;
    progress->fileExpected = s_file.data ? s_file.compressedBytes : 0;
    progress->totalBytes = s_totalBytes;
}

u32 FcSrvGetClientPort() {
    std::lock_guard<CCritSect> hold(s_lock);
    return s_clientPort;
}

// ---- Test seams --------------------------------------------------------------------------------

void FcSrvTestSetPorts(u16 primary, u16 alternate) {
    std::lock_guard<CCritSect> hold(s_lock);
    // A 0 brings back the regular port. A change does not touch addresses already known or the
    // client port read at the start.
    s_portPrimary = primary ? primary : FC_PORT_PRIMARY;
    s_portAlternate = alternate ? alternate : FC_PORT_ALTERNATE;
}

void FcSrvTestSetClock(u32 (*clock)()) {
    std::lock_guard<CCritSect> hold(s_lock);
    s_clock = clock ? clock : ExeTimeGetMs;
}

// Does one timer step with its delivery, without a timer.
void FcSrvTestTick() {
    {
        std::lock_guard<CCritSect> hold(s_lock);
        TickLocked();
    }
    Deliver();
}

void FcSrvTestSetProfilePath(const char16_t* path) {
    std::lock_guard<CCritSect> hold(s_lock);
    // Keeps the pointer and not a copy, so the string must stay valid until another path or null
    // is set.
    s_profilePathTest = path;
}

// Makes a record that looks like a connected server without a socket. The attempt is counted first
// because Connected counts it down again. The record is not ready until a server info packet is
// fed in.
void FcSrvTestAttach() {
    {
        std::lock_guard<CCritSect> hold(s_lock);
        auto* s = new (ALLOCZERO(sizeof(FcServer))) FcServer{};
        s->addr.family = NET_ADDRESS_FAMILY_IPV4;
        s->addr.address = 0x0100007F;
        ExeAddrSetPort(&s->addr, s_portPrimary);
        s->id = ++s_nextServerId;
        s->order = ++s_order;
        s->tried = true;
        s->lastTry = Now();
        s->attempting = true;
        ++s_attempts;
        ++s_dcCount[0];
        s_servers.Add(s);
        Connected(s, nullptr);
        s->testPeer = true;
        s_testServerId = s->id;
        s_shutdown = false;
    }
}

// Connects the attached record again under a new serial, as after a real loss. Gives 0 if the
// record is gone or not idle.
u32 FcSrvTestReconnect() {
    std::lock_guard<CCritSect> hold(s_lock);
    FcServer* s = FindById(s_testServerId);
    if (!s || s->testPeer || s->sock || s->lost || s->attempting)
        return 0;
    s->tried = true;
    s->lastTry = Now();
    s->attempting = true;
    ++s_attempts;
    ++s_dcCount[s->dc];
    Connected(s, nullptr);
    s->testPeer = true;
    return 1;
}

// Passes bytes through the same receive path as a socket and delivers the notices before it
// returns. The result is 0 when the peer is not attached or its connection closed.
u32 FcSrvTestFeed(const void* data, u32 bytes, u32* consumed) {
    ASSERT(consumed);
    u32 open;
    {
        std::lock_guard<CCritSect> hold(s_lock);
        FcServer* s = FindById(s_testServerId);
        *consumed = 0;
        open = s && s->testPeer ? Receive(s, (const u8*)data, bytes, consumed) : 0;
    }
    Deliver();
    return open;
}

// Empties the store on each call; bytes beyond max are lost.
u32 FcSrvTestTakeSent(u8* out, u32 max) {
    std::lock_guard<CCritSect> hold(s_lock);
    const u32 bytes = s_testSent.Count() < max ? s_testSent.Count() : max;
    if (bytes)
        std::memcpy(out, s_testSent.Ptr(), bytes);
    s_testSent.Clear();
    return bytes;
}

// Returns the number of all servers, which may exceed max, while only max entries are filled.
u32 FcSrvTestInfo(FcSrvServerInfo* out, u32 max) {
    std::lock_guard<CCritSect> hold(s_lock);
    for (u32 i = 0; i < s_servers.Count() && i < max; ++i) {
        const FcServer* s = s_servers[i];
        FcSrvServerInfo& o = out[i];
        // Reverses the byte order of the address: 0x04030201 becomes 0x01020304.
        o.address = ((s->addr.address & 0xFF) << 24) | ((s->addr.address & 0xFF00) << 8) |
                    ((s->addr.address >> 8) & 0xFF00) | (s->addr.address >> 24);
        o.port = ExeAddrGetPort(&s->addr);
        o.dataCentre = (u8)s->dc;
        o.current = s == s_currSrv;
        o.flags = s->flags;
        o.ping = s->ping;
        o.connected = (s->sock && !s->lost) || s->testPeer;
        o.chunkSent = s->chunkSent;
        o.chunkMode[0] = s->chunkMode[0];
        o.chunkMode[1] = s->chunkMode[1];
    }
    return s_servers.Count();
}
