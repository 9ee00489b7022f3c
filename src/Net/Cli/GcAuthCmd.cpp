// Authentication sessions, the channel-3 tables and the server's messages.
#include "Net/Cli/GcAuthCmd.h"

#include "Net/Cli/GcAuthReply.h"

#include "Net/Cli/GcClient.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcEvents.h"
#include "Net/Cli/GcLayout.h"
#include "Net/Cli/GcSrv.h"
#include "Net/Cli/GcState.h"
#include "Net/Cli/GcTest.h"
#include "Net/Cli/GcTrans.h"

#include "Base/Compress/Decompress.h"
#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/IoSocket.h"
#include "Base/Os/Mem.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/OsTime.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Event/Event.h"
#include "Net/GameLib/GmRandom.h"
#include "Net/Msg/MsgConn.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// ---- Layouts -------------------------------------------------------------------------------------
using namespace gclayout;

// Client messages.
GC_LAYOUT(authC0, 0, U32);
// A sender passes one word for the message number and then one word per listed field, with Str and
// Block fields given as pointers. The Status callback fills this one with {1, user, computer}.
GC_LAYOUT(authC1, 1, Str(32), Str(32));
GC_LAYOUT(authC2, 2, U32, Block(16));
GC_LAYOUT(authC4, 4, U32);
GC_LAYOUT(authC5, 5, U32, U32, Block(20), Block(20), Str(64));
GC_LAYOUT(authC7, 7, U32, Str(20));
// Count and VAR are two fields and take two words, the length first and then the pointer to the
// data. GcAuthCmdSendCharacterCreate asserts the same bound of 64 before it sends.
GC_LAYOUT(authC9, 9, U32, Str(20), Count(64), VAR);
GC_LAYOUT(authC10, 10, U32, Str(20));
GC_LAYOUT(authC11, 11, U32, U32, U32, U32);
GC_LAYOUT(authC12, 12, U32, U32, Block(16));
GC_LAYOUT(authC13, 13, U32);
GC_LAYOUT(authC14, 14, U32);
GC_LAYOUT(authC17, 17, Str(256));
GC_LAYOUT(authC22, 22, U32);
GC_LAYOUT(authC23, 23, U32);
GC_LAYOUT(authC24, 24, U32, Str(64));
GC_LAYOUT(authC25, 25, U32, U32, Block(20), Block(20));
GC_LAYOUT(authC26, 26, U32, U32, Str(20), Str(20));
GC_LAYOUT(authC27, 27, U32, Block(16), Str(20));
GC_LAYOUT(authC32, 32, U32, Count(512), VAR);
GC_LAYOUT(authC33, 33, U32, U32);
GC_LAYOUT(authC35, 35, U32);
GC_LAYOUT(authC37, 37, U32, U32, U32, U32, U32, Block(16));
GC_LAYOUT(authC38, 38, U8);
GC_LAYOUT(authC39, 39, U32);
GC_LAYOUT(authC41, 41, U32, U32, U32, U32, U32, U32);
GC_LAYOUT(authC42, 42, U32, Str(20), Str(20));
// Both variable arrays carry their own count, so GcAuthCmdSendShopCheckout passes the same count
// twice, once before the items and once before the quantities.
GC_LAYOUT(authC44, 44, U32, Block(8), U32, Count32(128), VAR, Count32(128), VAR);
GC_LAYOUT(authC45, 45, U32);
GC_LAYOUT(authC53, 53, U32);
GC_LAYOUT(authC55, 55, U32, Str(20), Str(20));
GC_LAYOUT(authC56, 56, U32, Block(16), Block(16), Str(20), Str(32));

// Server messages.
GC_LAYOUT(authS0, 0, U32);
GC_LAYOUT(authS1, 1, U32, U32);
GC_LAYOUT(authS2, 2, U32, U32);
GC_LAYOUT(authS3, 3, U32, U32);
GC_LAYOUT(authS4, 4, U32, Str(2048));
GC_LAYOUT(authS7, 7, U32, Block(16), U32, Str(20), Count(64), VAR);
GC_LAYOUT(authS8, 8, U32, U32, Block(24), U32);
GC_LAYOUT(authS9, 9, U32, U32, U32, Block(24), U32);
GC_LAYOUT(authS10, 10, U32, U32, Block(16), Str(20));
GC_LAYOUT(authS11, 11, U32, Block(16), Str(20), Str(20));
GC_LAYOUT(authS12, 12, U32, Str(20), Str(256));
GC_LAYOUT(authS13, 13, U32, U32, Str(256), Str(256));
GC_LAYOUT(authS16, 16, U32, U32, Block(16), Str(20), Str(20), Str(256));
GC_LAYOUT(authS17, 17, U32, U32, U32, Block(8), Block(8), Block(16), Block(16), U32, Count(200), VAR, U8, U32);
GC_LAYOUT(authS18, 18, U32, U32, Block(16), Str(20), Str(20), Str(256));
GC_LAYOUT(authS19, 19, U32);
GC_LAYOUT(authS20, 20, U32, U32);
GC_LAYOUT(authS22, 22, U32, Count(2048), VAR);
GC_LAYOUT(authS23, 23, Count(4096), VAR);
GC_LAYOUT(authS24, 24, U32, Block(8), Block(8), Count(200), VAR);
// The middle field is a structure word built directly with MsgFieldWord. RecvReply hands the whole
// decoded record to the transaction, so this file has no struct for it.
GC_LAYOUT(authS26, 26, U32, MsgFieldWord(MSG_FIELD_STRUCT, 0, 11), U8, U8);
GC_LAYOUT(authS27, 27, U32, U32, U32, U32);
GC_LAYOUT(authS28, 28, U32, U32);
GC_LAYOUT(authS29, 29, U32, U32, U32);
// Messages 32 and 33 have the same fields and share the receiver RecvPlayer, which tells them
// apart by the id at the front of the record. A change to one layout must be made to the other and
// to R32.
GC_LAYOUT(authS32, 32, U32, U16, U8, U8, Str(20));
GC_LAYOUT(authS33, 33, U32, U16, U8, U8, Str(20));
GC_LAYOUT(authS35, 35, U32, U32, Block(16));
GC_LAYOUT(authS38, 38, U32, U32);

// ---- Decoded records (u32 id first; fields packed) -------------------------------------------------
#pragma pack(push, 1)
struct RTrans {
    u32 id, transId;
};
// The receivers cast the decoded record straight to these structs, so member order and sizes must
// follow the matching GC_LAYOUT line exactly, with the message number in front.
struct R1 {
    u32 id, challenge, value;
};
struct R2 {
    u32 id, transId, value;
};
struct R4 {
    // A Str field takes its full declared width in the decoded record, so the array length here
    // has to equal the one in authS4.
    u32      id, transId;
    char16_t text[2048];
};
struct R8 {
    u32 id, transId, region;
    u8  address[24];
    u32 code;
};
struct R10 {
    u32      id, transId, value;
    u8       friendId[16];
    char16_t friendName[20];
};
struct R11 {
    u32      id, value;
    u8       key[16];
    char16_t name1[20], name2[20];
};
struct R12 {
    u32      id, value;
    char16_t name[20], text[256];
};
struct R13 {
    u32      id, value1, value2;
    char16_t text1[256], text2[256];
};
struct R16 {
    u32      id, value, packedTime;
    u8       key[16];
    char16_t name1[20], name2[20], text[256];
};
// A Count and VAR pair decodes to a u32 length followed by room for the largest size, here 4096
// bytes. Just the first `bytes` bytes of data belong to the message.
struct R23 {
    u32 id, bytes;
    u8  data[4096];
};
struct R24 {
    u32 id, value;
    u8  major[8], minor[8];
    u32 featureBytes;
    u8  features[200];
};
// The U16 and the two U8 fields of the layout are widened to u32 when decoded, which is why five
// u32 members stand before the name.
struct R32 {
    u32      id, value, value16, value8a, value8b;
    char16_t name[20];
};
#pragma pack(pop)

// ---- Posted records ----------------------------------------------------------------------------------
struct EvFriend {  // event 38
    // RecvFriend fills value, friendId and friendName. The zero member and characterName keep the
    // zeros of the initialiser.
    u32      zero, value;
    u8       friendId[16];
    char16_t characterName[20], friendName[20];
};
// The struct is posted as raw bytes with its sizeof, so its size is part of the event's format: 8
// + 16 + 40 + 40 = 104.
static_assert(sizeof(EvFriend) == 104);
struct EvInvite {  // event 44
    u8       key[16];
    char16_t name1[20], name2[20];
    u32      value;
};
static_assert(sizeof(EvInvite) == 100);
// The texts have room for 512 characters although authS13 delivers at most 256 each, so the event
// is 8 + 1024 + 1024 = 2056 bytes whatever the text length.
struct EvServerMessage {  // event 46
    u32      value1, value2;
    char16_t text1[512], text2[512];
};
static_assert(sizeof(EvServerMessage) == 2056);
struct EvPlayer {  // events 40, 41
    char16_t name[20];
    u32      value, value8a, value8b, value16;
};
static_assert(sizeof(EvPlayer) == 56);

// ---- State ---------------------------------------------------------------------------------------------
constexpr u32 FLAG_AWAIT_HELLO = 1;
// Set by RecvLoginDone. Cleared by logout, by loss of the connection and by the session's
// destruction.
constexpr u32 FLAG_LOGGED_IN = 4;

// One per accepted connection: GcAuthCmdHandler allocates it on CONNECTED, keeps it through the
// caller's session pointer and frees it on DESTROY. Several can exist while their hellos are
// pending, but at most one is s_current.
struct GcAuthSession {
    u32                  connId = 0;
    TLink<GcAuthSession> link;
    NtSocket*            socket = nullptr;
    MsgConn*             conn = nullptr;
    // Taken from the server's hello and mixed into the password proof by SendProof, so a proof
    // fits just the connection it was made for.
    u32                  challenge = 0;
    u32                  flags = 0;
    // Collects the pieces of message 23 until a piece of zero bytes ends the file.
    TArray<u8>           fileBuffer{256};
    bool                 fileOverflow = false;
};

struct Notice {
    u32      value, packedTime;
    u8       key[16];
    char16_t name1[20], name2[20], text[256];
};

TList<GcAuthSession> s_sessions(LINK_OFFSET(GcAuthSession, link));
// The session that the senders use. It is null until a hello arrives, and the first session to
// receive one takes the place. It does not own the session.
GcAuthSession*       s_current;
// Number of sessions that have FLAG_AWAIT_HELLO set. It must change together with that flag,
// because GcAuthCmdQueryServerError reports -1 while it is above zero.
u32                  s_awaitingHello;
u32                  s_language;
// Opened for reading at registration and held until the first hello has computed the CRC from it.
// It must be closed before the same file is written or deleted.
HFile                s_serverFile;
// Sent to the server in message 35 after the hello. It stays 0 when no file could be opened and
// none has been received.
u32                  s_serverFileCrc;
// GcAuthCmdGetServerHello returns this cast to i32, so the initial value reads as -1 until a hello
// sets it to 0.
u32                  s_serverHelloState = 0xFFFFFFFF;
u32                  s_serverHelloValue;
i32                  s_serverFileState = -1;  // NET_PENDING until a server-kept file has ended
bool                 s_addressWritten;  // this process wrote the remembered address
NetAddress           s_address;         // as last written or read
bool                 s_machineIdMade;
u8                   s_machineId[16];
TArray<Notice>       s_notices;
bool                 s_noticesDropped;  // the bound's line was logged since the last clear
// Goes through a pointer so that GcTestSetClock can replace the time used to stamp and age the
// remembered address.
u32                  (*s_clock)() = TimeGetSeconds;

MsgQueue* FlushQueue() {
    return GcClientGetFlushQueue();
}

MsgConn* CurrentConn() {
    ASSERT_MSG(s_current && s_current->conn, "s_current");
    return s_current->conn;
}

// The first word is the message number. A current session is required: CurrentConn asserts, so
// public senders must not be called before the hello or after the connection is lost.
void Send(const uintptr_t* words, u32 count) {
    MsgConn* conn = CurrentConn();
    MsgConnSendArgs(conn, words, count);
}
// Builds the word array and derives its length from the number of arguments, so an argument left
// out shortens the message. CCut arguments turn into pointers here. They are locals of the sender,
// so their text outlives the Send call.
#define SEND_WORDS(...)                                                   \
    do {                                                                  \
        const uintptr_t words_[] = {__VA_ARGS__};                         \
        Send(words_, (u32)(sizeof(words_) / sizeof(words_[0])));          \
    } while (0)

// Strings go out cut to the field's characters - 1, never between the halves of a pair.
struct CCut {
    // `chars` is the field size in the layout, terminator included: for Str(20) the caller passes
    // 20 and at most 19 characters go out. A null text is sent as an empty string.
    CCut(const char16_t* text, u32 chars) {
        ASSERT(chars <= ARRAY_COUNT(m_text));
        StrCopyWhole(m_text, text ? text : u"", chars);
    }
    // Yields a pointer into this object, so the CCut must be a named local that is still alive
    // when the message is sent.
    operator uintptr_t() const { return (uintptr_t)m_text; }
    char16_t m_text[257];
};

// ---- Archive files -------------------------------------------------------------------------------------
bool ReadStream(u32 fileId, u32 stream, void* out, u32 bytes) {
    // The caller gets nothing but success or failure; the reason for a failed open is dropped,
    // since a missing record is an ordinary case on a first run.
    u32 error = 0;
    HFile file = FileOpenStream(nullptr, fileId, stream, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    u32 size = 0;
    void* data = FileLock(file, &size);
    // The size must match exactly. A shorter or longer stream counts as no record, and `out` is
    // then left untouched.
    const bool ok = size == bytes;
    if (ok)
        memcpy(out, data, bytes);
    FileUnlock(file, data);
    HandleClose(file);
    return ok;
}

void WriteStream(u32 fileId, u32 stream, const void* data, u32 bytes) {
    u32 error = 0;
    HFile file = FileOpenStream(nullptr, fileId, stream, FILE_OPEN_WRITE, &error);
    // A failed write is logged and otherwise ignored: callers keep their value in memory and go
    // on, and just the copy for the next run is lost.
    if (!file) {
        LogMsg(LOG_ERROR, "Network client: archive file %u stream %u cannot be written (%u)", fileId, stream, error);
        return;
    }
    FileWrite(file, data, bytes);
    HandleClose(file);
}

#pragma pack(push, 1)
// Stored as raw bytes, as is MachineRecord below. ReadStream rejects any other size, so a changed
// layout makes existing records unreadable.
struct AddressRecord {
    NetAddress address;
    u32        seconds;
};
struct MachineRecord {
    u8  id[16];
    u32 count;
    u32 nameHash;
};
#pragma pack(pop)
static_assert(sizeof(AddressRecord) == 28);
static_assert(sizeof(MachineRecord) == 24);

void RememberAddress(const NetAddress* address) {
    // An address already written by this process is not written again, and its stored time is then
    // not renewed either. A different address, including the all-zero one after a failed connect,
    // replaces both.
    if (s_addressWritten && !memcmp(&s_address, address, sizeof(NetAddress)))
        return;
    s_address = *address;
    s_addressWritten = true;
    AddressRecord record = {*address, s_clock()};
    WriteStream(GC_FILE_ID_MACHINE, GC_STREAM_ADDRESS, &record, sizeof(record));
}

// Settles the id once per process. A stored id is reused if the computer name still has the same
// hash or if three ids have already been made; otherwise a new GUID is created and stored.
void MakeMachineId() {
    if (s_machineIdMade)
        return;
    // Set before the work is done, so a failed attempt is not repeated in this process.
    s_machineIdMade = true;
    char16_t name[256];
    OsGetComputerName(ARRAY_COUNT(name), name);
    const u32 hash = StrHashI(name);
    MachineRecord stored = {};
    const bool have = ReadStream(GC_FILE_ID_MACHINE, GC_STREAM_MACHINE_ID, &stored, sizeof(stored));
    // The count limits how often a rename brings a new id. The first run stores count 1, a renamed
    // computer gets count 2, another rename count 3, and from then on the stored id stays whatever
    // the name is.
    if (have && (stored.nameHash == hash || stored.count >= 3)) {
        memcpy(s_machineId, stored.id, 16);
        return;
    }
    Guid guid;
    if (!OsGuidCreate(&guid)) {
        // Without a GUID the id is all zeros for this process. Nothing is written, so the next run
        // tries again.
        memset(s_machineId, 0, 16);
        return;
    }
    memcpy(s_machineId, &guid, 16);
    MachineRecord record = {};
    memcpy(record.id, &guid, 16);
    record.count = (have ? stored.count : 0) + 1;
    record.nameHash = hash;
    WriteStream(GC_FILE_ID_MACHINE, GC_STREAM_MACHINE_ID, &record, sizeof(record));
}

void AuthPost(u32 code, const void* data, u32 bytes) {
    GcStatePost(code, data, bytes);
}

// ---- Sessions ------------------------------------------------------------------------------------------
void StopAwaiting(GcAuthSession* session) {
    // The flag check makes repeated calls harmless. Hello, loss and destruction can all reach the
    // same session, and the counter must drop just once for it.
    if (session->flags & FLAG_AWAIT_HELLO) {
        session->flags &= ~FLAG_AWAIT_HELLO;
        --s_awaitingHello;
    }
}

void KeepAlive(const EventInfo*, const void* payload);

void SendKeepAlive(GcAuthSession* session) {
    // Message 0 with the millisecond clock. The low bit is forced on so that the value is never
    // zero: 1000 goes out as 1001, and 1001 stays 1001.
    const uintptr_t words[] = {0, (uintptr_t)(ExeTimeGetMs() | 1)};
    MsgConnSendArgs(session->conn, words, 2);
    MsgConnFlushPending(session->conn);
}

void KeepAlive(const EventInfo*, const void* payload) {
    u32 connId;
    // The payload is the connId that was given to EventTimerAdd. An id is used and not a session
    // pointer, so a late timer cannot touch a freed session.
    memcpy(&connId, payload, sizeof(connId));
    if (!s_current || s_current->connId != connId)
        return;
    SendKeepAlive(s_current);
    // The timer adds itself again after each send, so the chain ends as soon as the session is no
    // longer current.
    EventTimerAdd((float)GC_AUTH_KEEPALIVE_SECONDS, KeepAlive, connId);
}

// Clears s_current and stops its timer, and does nothing for other sessions. The session itself
// stays allocated, and no waiting session is promoted in its place.
void DropCurrent(GcAuthSession* session) {
    if (s_current != session)
        return;
    s_current = nullptr;
    EventTimerRemove(KeepAlive, session->connId);
}

// Runs on close and on a failed feed. The flag and s_current are cleared before the state is
// posted, so code that then asks GcAuthCmdIsLoggedIn gets 0. A session that was not logged in
// posts nothing.
void Lose(GcAuthSession* session) {
    StopAwaiting(session);
    DropCurrent(session);
    if (session->flags & FLAG_LOGGED_IN) {
        session->flags &= ~FLAG_LOGGED_IN;
        LogMsg(LOG_DEBUG, "Login server connection lost");
        GcPostConnectionState();
    }
}

// Callback given to MsgConnCreate. On status 0 it sends the opening messages in order: names, then
// build number and machine id, then the language. It writes to session->conn directly, because the
// session does not become current until the server's hello.
int Status(void* userArg, u32 status) {
    GcAuthSession* session = static_cast<GcAuthSession*>(userArg);
    if (status)
        return 0;
    // 32 characters each, matching the Str(32) fields of authC1.
    char16_t user[32], computer[32];
    OsGetUserName(ARRAY_COUNT(user), user);
    OsGetComputerName(ARRAY_COUNT(computer), computer);
    const uintptr_t hello[] = {1, (uintptr_t)user, (uintptr_t)computer};
    MsgConnSendArgs(session->conn, hello, 3);
    MakeMachineId();
    const uintptr_t build[] = {2, GC_BUILD_NUMBER, (uintptr_t)s_machineId};
    MsgConnSendArgs(session->conn, build, 3);
    // Zero means that no language has been set, and message 22 is then left out.
    // GcAuthCmdSetLanguage sends it later if a choice is made while connected.
    if (s_language) {
        const uintptr_t language[] = {22, s_language};
        MsgConnSendArgs(session->conn, language, 2);
    }
    MsgConnFlushPending(session->conn);
    MsgConnSetNagle(session->conn, 0);
    // The shared flush queue is attached after the opening messages have been flushed explicitly.
    MsgConnSetQueue(session->conn, FlushQueue());
    return 1;
}

// ---- Server-kept file -------------------------------------------------------------------------------
void ServerFileEnd(GcAuthSession* session) {
    // The collected bytes start with the unpacked size and the CRC of the unpacked data, 4 bytes
    // each, followed by the packed data. A buffer of 108 bytes thus holds 100 packed bytes. Fewer
    // than 8 bytes store nothing and log nothing.
    const u8* data = session->fileBuffer.Ptr();
    const u32 bytes = session->fileBuffer.Count();
    if (session->fileOverflow) {
        LogMsg(LOG_ERROR, "Server-kept file longer than %u bytes: discarded", GC_AUTH_SERVER_FILE_MAX);
    } else if (bytes >= 8) {
        u32 size, crc;
        memcpy(&size, data, 4);
        memcpy(&crc, data + 4, 4);
        const u32 packed = bytes - 8;
        // The size comes from the server, so it is bounded before it decides an allocation. Packed
        // data longer than its stated result is refused as well.
        if (size > GC_AUTH_SERVER_FILE_MAX_SIZE || packed > size) {
            LogMsg(LOG_ERROR, "Server-kept file of %u bytes (%u packed): discarded", size, packed);
        } else {
            // An empty file still gets one byte, so the allocation size is never zero.
            u8* plain = (u8*)ALLOC(size ? size : 1);
            if (!CmpDecompress(plain, size, data + 8, packed, nullptr, 0)) {
                LogMsg(LOG_ERROR, "Server-kept file does not decompress: discarded");
            } else if (CrcCompute(0, plain, size) != crc) {
                LogMsg(LOG_ERROR, "Server-kept file fails its CRC: discarded");
            } else {
                // Releases the read handle first, since the same archive file is about to be
                // replaced or deleted.
                if (s_serverFile) {
                    HandleClose(s_serverFile);
                    s_serverFile = nullptr;
                }
                // A valid file of size 0 is the server's way to remove the kept copy, so the
                // archive file is deleted.
                if (size)
                    WriteStream(GC_FILE_ID_SERVER_FILE, 0, plain, size);
                else
                    FileDelete(nullptr, GC_FILE_ID_SERVER_FILE);
                // Updated just for an accepted file. A discarded one leaves the old file and its
                // CRC, and the next hello reports that CRC again.
                s_serverFileCrc = crc;
            }
            FREE(plain);
        }
    }
    // The state and the event are set for accepted, discarded and too-short files alike: they say
    // that the transfer has ended, not that a file was stored.
    s_serverFileState = 0;
    AuthPost(GC_EVENT_SERVER_FILE, nullptr, 0);
    session->fileBuffer.Clear();
    session->fileOverflow = false;
}

// ---- Receivers ------------------------------------------------------------------------------------------
int RecvIgnore(const void*, void*) {
    return 1;
}

// Takes the challenge and, if no session is current yet, makes this one current: keep-alive is
// started, the kept file's CRC is reported and the wait ends. The hello state is recorded and
// posted in either case.
int RecvHello(const void* record, void* userArg) {
    const R1* r = static_cast<const R1*>(record);
    GcAuthSession* session = static_cast<GcAuthSession*>(userArg);
    session->challenge = r->challenge;
    if (!s_current) {
        s_current = session;
        SendKeepAlive(session);
        EventTimerAdd((float)GC_AUTH_KEEPALIVE_SECONDS, KeepAlive, session->connId);
        // The CRC of the file found at registration is computed once, at the first hello, and the
        // handle is closed. Later hellos use s_serverFileCrc, which ServerFileEnd keeps up to
        // date.
        if (s_serverFile) {
            u32 bytes = 0;
            void* data = FileLock(s_serverFile, &bytes);
            s_serverFileCrc = CrcCompute(0, data, bytes);
            FileUnlock(s_serverFile, data);
            HandleClose(s_serverFile);
            s_serverFile = nullptr;
        }
        const uintptr_t crc[] = {35, s_serverFileCrc};
        MsgConnSendArgs(session->conn, crc, 2);
        MsgConnFlushPending(session->conn);
        StopAwaiting(session);
    }
    s_serverHelloState = 0;
    s_serverHelloValue = r->value;
    AuthPost(GC_EVENT_SERVER_HELLO, &r->value, sizeof(r->value));
    return 1;
}

int RecvBetaCount(const void*, void*) {
    LogMsg(LOG_PERF, "%S", u"Gc::RecvAuthSrv_BetaInviteCount");
    LogMsg(LOG_PERF, "%S", u"Gc::IGcApiAuth_RecvBetaInviteCount");
    return 1;
}

// Ends a transaction by its id; the state checks of ReplyTarget are not applied here.
int RecvComplete(const void* record, void*) {
    const R2* r = static_cast<const R2*>(record);
    GcTransComplete(r->transId, r->value);
    return 1;
}

int RecvName(const void* record, void*) {
    const R4* r = static_cast<const R4*>(record);
    GcTransRecvName(r->transId, r->text);
    return 1;
}

int RecvServer(const void* record, void*) {
    const R8* r = static_cast<const R8*>(record);
    NetAddress address;
    // Copied out because the address lies in a packed record as plain bytes.
    memcpy(&address, r->address, sizeof(address));
    GcTransRecvServer(r->transId, &address, r->region, r->code);
    return 1;
}

// Replies that fill a kind's data: the transaction, in state 3 unless anyState, of the kind.
GcTrans* ReplyTarget(const void* record, u32 kind, bool anyState) {
    // The transaction id follows the message number directly, at byte 4, in each record that comes
    // through here. A layout with another second field must not be routed to this function.
    u32 transId;
    memcpy(&transId, (const u8*)record + 4, 4);
    GcTrans* trans = GcTransFind(transId);
    // Kind 0 accepts a transaction of any kind. Unless anyState is set, the transaction must still
    // be in the sent state, so a reply after its end finds no target.
    if (!trans || (!anyState && trans->m_state != GC_TRANS_STATE_SENT) || (kind && !GcTransIsKind(trans, kind)))
        return nullptr;
    return trans;
}

// One receiver for the replies that need no more than a lookup; the transaction decodes the record
// itself. A reply without a matching transaction is dropped and still returns 1.
template <u32 Kind, bool AnyState>
int RecvReply(const void* record, void*) {
    if (GcTrans* trans = ReplyTarget(record, Kind, AnyState))
        trans->OnRecvReply(record);
    return 1;
}

int RecvFriend(const void* record, void*) {
    const R10* r = static_cast<const R10*>(record);
    // The transaction is just checked for being in the sent state. It is neither filled nor
    // finished here, so several friend messages can arrive for one request.
    if (!ReplyTarget(record, 0, false))
        return 1;
    EvFriend ev = {};
    ev.value = r->value;
    memcpy(ev.friendId, r->friendId, 16);
    StrCopy(ev.friendName, r->friendName, 20);
    AuthPost(GC_EVENT_FRIEND, &ev, sizeof(ev));
    return 1;
}

int RecvInvite(const void* record, void*) {
    const R11* r = static_cast<const R11*>(record);
    // The event holds the value last, while the record has it second, so the fields are copied one
    // by one and not as a block.
    EvInvite ev = {};
    memcpy(ev.key, r->key, 16);
    StrCopy(ev.name1, r->name1, 20);
    StrCopy(ev.name2, r->name2, 20);
    ev.value = r->value;
    AuthPost(GC_EVENT_INVITE, &ev, sizeof(ev));
    return 1;
}

int RecvWhisper(const void* record, void*) {
    const R12* r = static_cast<const R12*>(record);
    struct {
        u32      value;
        char16_t name[20];
        char16_t text[256];
    } ev = {};
    ev.value = r->value;
    StrCopy(ev.name, r->name, 20);
    StrCopy(ev.text, r->text, 256);
    // Just the used part of the text is posted, with its terminator. For "hi" that is 4 + 40 + 3 *
    // 2 = 50 bytes, so a reader must not expect the full struct.
    const u32 bytes = 4 + 40 + (StrLen(ev.text) + 1) * 2;
    AuthPost(GC_EVENT_WHISPER, &ev, bytes);
    return 1;
}

void PostServerMessage(u32 value1, u32 value2, const char16_t* text1, const char16_t* text2) {
    EvServerMessage ev = {};
    ev.value1 = value1;
    ev.value2 = value2;
    StrCopy(ev.text1, text1, 512);
    StrCopy(ev.text2, text2, 512);
    AuthPost(GC_EVENT_SERVER_MESSAGE, &ev, sizeof(ev));
}

int RecvServerMessage(const void* record, void*) {
    const R13* r = static_cast<const R13*>(record);
    PostServerMessage(r->value1, r->value2, r->text1, r->text2);
    return 1;
}

// A server can send notices without end: past the bound they are dropped (one Error line until
// the notices are cleared). False when this one was dropped.
bool AddNotice(const R16* r) {
    // With the limit reached the list stays as it is: the oldest notices are kept and the new one
    // is lost. Keys are not compared, so a repeated notice takes another place.
    if (s_notices.Count() >= GC_AUTH_NOTICES_MAX) {
        if (!s_noticesDropped)
            LogMsg(LOG_ERROR, "Account notices: %u are held; further notices are dropped", GC_AUTH_NOTICES_MAX);
        s_noticesDropped = true;
        return false;
    }
    Notice notice = {};
    notice.value = r->value;
    notice.packedTime = r->packedTime;
    memcpy(notice.key, r->key, 16);
    StrCopy(notice.name1, r->name1, 20);
    StrCopy(notice.name2, r->name2, 20);
    StrCopy(notice.text, r->text, 256);
    s_notices.Add(notice);
    return true;
}

// Stores the notice silently; the count is announced later by RecvNoticeState. RecvNoticeNew
// instead posts each stored notice by its key, which GcAuthCmdGetNotice accepts.
int RecvNotice(const void* record, void*) {
    AddNotice(static_cast<const R16*>(record));
    return 1;
}

int RecvNoticeNew(const void* record, void*) {
    const R16* r = static_cast<const R16*>(record);
    if (AddNotice(r))
        AuthPost(GC_EVENT_NOTICE_ADDED, r->key, 16);
    return 1;
}

int RecvNoticeState(const void* record, void*) {
    const R2* r = static_cast<const R2*>(record);  // {id, value}
    // Message 19 has a single field after the id, which lies where R2 has transId. The third
    // member of R2 is beyond this record and must not be read.
    const u32 value = r->transId;
    // A nonzero value is passed on as a server message with empty texts. Zero posts the number of
    // notices held, and nothing at all if there are none.
    if (value) {
        PostServerMessage(value, 0, u"", u"");
    } else if (s_notices.Count()) {
        const u32 count = s_notices.Count();
        AuthPost(GC_EVENT_NOTICE_COUNT, &count, sizeof(count));
    }
    return 1;
}

int RecvLoginDone(const void* record, void* userArg) {
    if (GcTrans* trans = ReplyTarget(record, 0, false)) {
        // Login and character play both end with message 17, so two kinds are accepted here and
        // others are ignored.
        if (GcTransIsKind(trans, GC_TRANS_KIND_LOGIN) || GcTransIsKind(trans, GC_TRANS_KIND_CHARACTER_PLAY))
            trans->OnRecvReply(record);
    }
    // Set even when no transaction matched: the login state belongs to the connection and not to
    // the request that asked for it.
    static_cast<GcAuthSession*>(userArg)->flags |= FLAG_LOGGED_IN;
    return 1;
}

int RecvServerFile(const void* record, void* userArg) {
    const R23* r = static_cast<const R23*>(record);
    GcAuthSession* session = static_cast<GcAuthSession*>(userArg);
    if (!r->bytes) {
        ServerFileEnd(session);
        return 1;
    }
    // A file of exactly the maximum is still accepted. Once it is exceeded, the flag makes later
    // pieces be dropped until the empty piece arrives, and ServerFileEnd then logs the discard and
    // resets the flag.
    if (session->fileOverflow || session->fileBuffer.Count() + r->bytes > GC_AUTH_SERVER_FILE_MAX) {
        session->fileOverflow = true;
        session->fileBuffer.Clear();
        return 1;
    }
    session->fileBuffer.Append(r->data, r->bytes);
    return 1;
}

int RecvRights(const void* record, void*) {
    const R24* r = static_cast<const R24*>(record);
    LogMsg(LOG_PERF, "%S", u"Gc::RecvAuthSrv_AccountRightsUpdated");
    u64 major, minor;
    memcpy(&major, r->major, 8);
    memcpy(&minor, r->minor, 8);
    GcStateSetContent(major, minor);
    // The length is cut to the 200 bytes that the record has room for, so the copy cannot read
    // past it.
    GcStateSetFeatures(r->features, std::min<u32>(r->featureBytes, sizeof(r->features)));
    AuthPost(GC_EVENT_RIGHTS_UPDATED, nullptr, 0);
    return 1;
}

int RecvFinished(const void* record, void*) {
    const GcReplyFinished* r = static_cast<const GcReplyFinished*>(record);
    if (GcTrans* trans = ReplyTarget(record, 0, false)) {
        // Transactions of any kind are marked done with the server's code, but just a login also
        // gets the record. State and error are set first, so its handler sees the final values.
        trans->m_state = GC_TRANS_STATE_DONE;
        trans->m_error = r->code;
        if (GcTransIsKind(trans, GC_TRANS_KIND_LOGIN))
            trans->OnRecvReply(record);
    }
    return 1;
}

// The log lines come before the lookup, so a status whose transaction is already gone still leaves
// a trace.
int RecvShopStatus(const void* record, void* arg) {
    const GcReplyValue* r = static_cast<const GcReplyValue*>(record);
    LogMsg(LOG_PERF, "%S", u"Gc::RecvAuthSrv_ShopStatusResponse");
    LogMsg(LOG_PERF, "%S trans %u statusNum %u", u"Gc::IGcApiAuth_RecvShopStatus", r->transId, r->value);
    return RecvReply<GC_TRANS_KIND_SHOP_CHECKOUT, false>(record, arg);
}

int RecvShopCatalog(const void* record, void* arg) {
    const GcReplyCatalog* r = static_cast<const GcReplyCatalog*>(record);
    LogMsg(LOG_PERF, "%S", u"Gc::RecvAuthSrv_ShopCatalogGenResponse");
    LogMsg(LOG_PERF, "%S transId %u currency = %u", u"Gc::IGcApiAuth_RecvShopGenCatalog", r->transId, r->currency);
    return RecvReply<GC_TRANS_KIND_SHOP_CATALOG, false>(record, arg);
}

int RecvPlayer(const void* record, void*) {
    const R32* r = static_cast<const R32*>(record);
    EvPlayer ev = {};
    StrCopy(ev.name, r->name, 20);
    ev.value = r->value;
    ev.value8a = r->value8a;
    ev.value8b = r->value8b;
    ev.value16 = r->value16;
    // Both messages share this receiver, and the message number in the record selects between the
    // online and the offline event.
    AuthPost(r->id == 32 ? GC_EVENT_PLAYER_ONLINE : GC_EVENT_PLAYER_OFFLINE, &ev, sizeof(ev));
    return 1;
}

int RecvPromotionBits(const void* record, void* arg) {
    const R2* r = static_cast<const R2*>(record);
    LogMsg(LOG_PERF, "%S bits = %0x", u"Gc::IGcApiAuth_RecvShopPromotionBits", r->value);
    return RecvReply<GC_TRANS_KIND_SHOP_PROMOTION_BITS, false>(record, arg);
}

// Holds the client messages given to MsgChannelRegister. A new client message needs a GC_LAYOUT
// line and an entry here as well as its sender.
const MsgSendDef s_sendDefs[] = {
    GC_SEND(authC0),  GC_SEND(authC1),  GC_SEND(authC2),  GC_SEND(authC4),  GC_SEND(authC5),  GC_SEND(authC7),
    GC_SEND(authC9),  GC_SEND(authC10), GC_SEND(authC11), GC_SEND(authC12), GC_SEND(authC13), GC_SEND(authC14),
    GC_SEND(authC17), GC_SEND(authC22), GC_SEND(authC23), GC_SEND(authC24), GC_SEND(authC25), GC_SEND(authC26),
    GC_SEND(authC27), GC_SEND(authC32), GC_SEND(authC33), GC_SEND(authC35), GC_SEND(authC37), GC_SEND(authC38),
    GC_SEND(authC39), GC_SEND(authC41), GC_SEND(authC42), GC_SEND(authC44), GC_SEND(authC45), GC_SEND(authC53),
    GC_SEND(authC55), GC_SEND(authC56),
};

// Map travel and district counts pass true and so take replies in any transaction state; the
// others require the sent state. The extra parentheses keep the comma of the template arguments
// from splitting the macro's argument.
const MsgRecvDef s_recvDefs[] = {
    GC_RECV(authS0, RecvIgnore),
    GC_RECV(authS1, RecvHello),
    GC_RECV(authS2, RecvBetaCount),
    GC_RECV(authS3, RecvComplete),
    GC_RECV(authS4, RecvName),
    GC_RECV(authS7, (RecvReply<GC_TRANS_KIND_LOGIN, false>)),
    GC_RECV(authS8, RecvServer),
    GC_RECV(authS9, (RecvReply<GC_TRANS_KIND_MAP_TRAVEL, true>)),
    GC_RECV(authS10, RecvFriend),
    GC_RECV(authS11, RecvInvite),
    GC_RECV(authS12, RecvWhisper),
    GC_RECV(authS13, RecvServerMessage),
    GC_RECV(authS16, RecvNotice),
    GC_RECV(authS17, RecvLoginDone),
    GC_RECV(authS18, RecvNoticeNew),
    GC_RECV(authS19, RecvNoticeState),
    GC_RECV(authS20, (RecvReply<GC_TRANS_KIND_LOGIN, false>)),
    GC_RECV(authS22, (RecvReply<GC_TRANS_KIND_LOGIN, false>)),
    GC_RECV(authS23, RecvServerFile),
    GC_RECV(authS24, RecvRights),
    GC_RECV(authS26, (RecvReply<GC_TRANS_KIND_DISTRICT_COUNTS, true>)),
    GC_RECV(authS27, RecvFinished),
    GC_RECV(authS28, RecvShopStatus),
    GC_RECV(authS29, RecvShopCatalog),
    GC_RECV(authS32, RecvPlayer),
    GC_RECV(authS33, RecvPlayer),
    GC_RECV(authS35, (RecvReply<GC_TRANS_KIND_SHOP_CATALOG, false>)),
    GC_RECV(authS38, RecvPromotionBits),
};

}  // namespace

// ---- Registration and the handler --------------------------------------------------------------
void GcAuthCmdRegister() {
    // The message tables are registered before the handler is set, so they are in place when a
    // connection is made with MSG_PROTOCOL_AUTH.
    MsgChannelRegister(MSG_PROTOCOL_AUTH, nullptr, s_sendDefs, ARRAY_COUNT(s_sendDefs), s_recvDefs,
                       ARRAY_COUNT(s_recvDefs));
    GcSrvSetHandler(GC_PROTOCOL_AUTH, GcAuthCmdHandler);
    u32 error = 0;
    // The check keeps a second registration from leaking a handle that is still open. A file that
    // cannot be opened is no error: the CRC then keeps its current value.
    if (!s_serverFile)
        s_serverFile = FileOpenId(GC_FILE_ID_SERVER_FILE, FILE_OPEN_READ, &error);
}

void GcAuthCmdUnregister() {
    MsgChannelUnregister(MSG_PROTOCOL_AUTH, nullptr);
    GcSrvSetHandler(GC_PROTOCOL_AUTH, nullptr);
    if (s_serverFile) {
        HandleClose(s_serverFile);
        s_serverFile = nullptr;
    }
}

// Receives the connection's events. The session lives in *sessionPtr between calls: CONNECTED
// creates it, DATA and CLOSED use it, DESTROY frees it. The last three do nothing when no session
// was made, as after a refused connect.
int GcAuthCmdHandler(u32 code, NtSocket* socket, u32 bytes, const void* data, void** sessionPtr) {
    GcAuthSession* session = sessionPtr ? static_cast<GcAuthSession*>(*sessionPtr) : nullptr;
    switch (code) {
    case GC_HANDLER_CONNECT_FAILED: {
        // Overwrites the remembered address with zeros, so the next run does not start from one
        // that could not be reached.
        const NetAddress zero = {};
        RememberAddress(&zero);
        return 0;
    }
    case GC_HANDLER_CONNECTED: {
        // With a session already current, a further connection is refused before anything is
        // allocated. Until a hello arrives, several attempts may run side by side.
        if (s_current)
            return 0;
        ASSERT(bytes >= sizeof(GcConnConnected));
        GcConnConnected connected;
        memcpy(&connected, data, sizeof(connected));
        // Stays all zero when the connection brings no record; the connection is created with
        // these bytes either way.
        u8 secret[GC_SECRET_BYTES] = {};
        if (connected.record)
            GcConnTakeSecret(connected.record, secret);
        // Placement new on ALLOC memory, so the end must be an explicit destructor call followed
        // by FREE, as DESTROY does.
        session = ::new (ALLOC(sizeof(GcAuthSession))) GcAuthSession();
        session->connId = connected.connId;
        session->socket = socket;
        session->flags = FLAG_AWAIT_HELLO;
        ++s_awaitingHello;
        s_sessions.LinkTail(session);
        *sessionPtr = session;
        u32 blockBytes = 0;
        const void* block = MsgGetKeyBlock(&blockBytes);
        session->conn = MsgConnCreate(socket, MSG_PROTOCOL_AUTH, Status, blockBytes, block, GC_SECRET_BYTES, secret);
        // Wipes the stack copy once the connection has been created with it.
        OsSecureZero(secret, sizeof(secret));
        RememberAddress(&connected.address);
        return 1;
    }
    case GC_HANDLER_CLOSED:
        if (!session)
            return 0;
        // The session is marked as lost but not freed, because the caller still holds the pointer
        // until DESTROY.
        Lose(session);
        return 0;
    case GC_HANDLER_DESTROY:
        if (!session)
            return 0;
        // Repeats the clean-up of Lose for a session destroyed without a CLOSED event, but posts
        // no connection state.
        StopAwaiting(session);
        DropCurrent(session);
        session->flags &= ~FLAG_LOGGED_IN;
        if (session->conn)
            MsgConnClose(session->conn, 0, 0);
        // Must come before the memory is freed, or s_sessions would keep a link into it.
        session->link.Unlink();
        session->~GcAuthSession();
        FREE(session);
        *sessionPtr = nullptr;
        return 0;
    case GC_HANDLER_DATA:
        if (!session || !session->conn)
            return 0;
        // The session is passed along as the userArg that Status and the receivers cast back. If
        // feeding fails, the session is treated as lost at once.
        if (MsgConnFeed(session->conn, data, bytes, session))
            return 1;
        Lose(session);
        return 0;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'code'");
        return 0;
    }
}

// ---- Queries ----------------------------------------------------------------------------------------
i32 GcAuthCmdQueryServerError(u32* connId) {
    // Returns 0 and the connection's id when a session is current, -1 while a hello is awaited,
    // and otherwise the state from GcConnState. That last state must not be zero, since zero would
    // claim a connection.
    ASSERT(connId);
    i32 result;
    if (s_current) {
        *connId = s_current->connId;
        return 0;
    }
    *connId = 0;
    if (s_awaitingHello) {
        result = -1;
    } else {
        result = GcConnState();
        ASSERT_MSG(result, "error");
    }
    if (result != 0 && result != -1)
        LogMsg(LOG_PERF, "%S returned %u", u"Gc::GcAuthCmdQueryServerError", (u32)result);
    return result;
}

u32 GcAuthCmdIsLoggedIn() {
    return s_current && (s_current->flags & FLAG_LOGGED_IN) ? 1 : 0;
}

void GcAuthCmdLogout(u32 value) {
    if (!s_current) {
        u32 connId;
        GcAuthCmdQueryServerError(&connId);
        return;
    }
    SEND_WORDS(13, value);
    // Cleared at once, without waiting for an answer. Because of that, a later loss of this
    // connection posts no connection state.
    s_current->flags &= ~FLAG_LOGGED_IN;
}

void GcAuthCmdSetLanguage(u32 value) {
    // A value above the maximum is stored as 0, which means unset: nothing is sent now or with the
    // next connection's opening messages.
    s_language = value <= GC_AUTH_LANGUAGE_MAX ? value : 0;
    if (s_current && s_language)
        SEND_WORDS(22, s_language);
}

void GcAuthCmdGetRememberedAddress(NetAddress* address) {
    ASSERT(address);
    // An address written by this process is returned without an age check. Otherwise the archive
    // is read, and if no record is found s_address is returned as it stands.
    if (!s_addressWritten) {
        AddressRecord record;
        if (ReadStream(GC_FILE_ID_MACHINE, GC_STREAM_ADDRESS, &record, sizeof(record))) {
            const u32 now = s_clock();
            // The subtraction is unsigned, so a record from the future counts as far too old: now
            // 100 and stored 160 give 4294967236. An expired record yields a zero address.
            if (now - record.seconds <= GC_AUTH_ADDRESS_MAX_AGE)
                s_address = record.address;
            else
                memset(&s_address, 0, sizeof(s_address));
        }
    }
    *address = s_address;
}

void GcAuthCmdGetMachineId(u8 id[16]) {
    MakeMachineId();
    memcpy(id, s_machineId, 16);
}

u32 GcAuthCmdGetNoticeCount() {
    return s_notices.Count();
}

i32 GcAuthCmdGetServerHello(u32* value) {
    ASSERT(value);
    *value = s_serverHelloValue;
    return (i32)s_serverHelloState;
}

i32 GcAuthCmdGetServerFileState() {
    return s_serverFileState;
}

// Looks a notice up by its 16-byte key and copies it out. With repeated keys the earliest stored
// one is returned; on failure `notice` is left unchanged.
bool GcAuthCmdGetNotice(const u8 key[16], GcAccountNotice* notice) {
    ASSERT(key && notice);
    for (const Notice& entry : s_notices) {
        if (memcmp(entry.key, key, 16))
            continue;
        memset(notice, 0, sizeof(*notice));
        memcpy(notice->key, entry.key, 16);
        notice->value = entry.value;
        StrCopy(notice->name1, entry.name1, 20);
        StrCopy(notice->name2, entry.name2, 20);
        notice->time = OsTimeFromDayMinute(entry.packedTime);
        StrCopy(notice->text, entry.text, 256);
        return true;
    }
    return false;
}

// Also puts the hello and the server-kept file back to pending, so their getters return -1 until
// the server reports them again.
void GcAuthCmdClearNotices() {
    s_notices.Clear();
    s_noticesDropped = false;
    s_serverHelloState = 0xFFFFFFFF;
    s_serverHelloValue = 0;
    s_serverFileState = -1;
}

// Makes room for a new connection without freeing the old session, which still gets its own CLOSED
// and DESTROY events.
void GcAuthCmdDropCurrent() {
    if (s_current)
        DropCurrent(s_current);
}

// ---- Senders ------------------------------------------------------------------------------------------
void GcAuthCmdSendStoreInit(u32 transId) {
    SEND_WORDS(4, transId);
}

namespace {
// Proves knowledge of the old password without sending its digest: the proof is computed from a
// fresh random nonce, the server's challenge and the old digest, and goes out with the nonce. The
// new digest is sent as it is.
void SendProof(u32 id, u32 transId, const u8* oldDigest, const u8* newDigest, const char16_t* newName) {
    u32 nonce = 0;
    GmRandomBytes(4, &nonce);
    u8 proof[GM_DIGEST_BYTES];
    GmPasswordChallenge(nonce, s_current ? s_current->challenge : 0, oldDigest, proof);
    // Message 5 also carries the new account name. For message 25 the name is not read, so its
    // caller passes null.
    if (id == 5) {
        CCut name(newName, 64);
        SEND_WORDS(5, transId, nonce, (uintptr_t)proof, (uintptr_t)newDigest, name);
    } else {
        SEND_WORDS(25, transId, nonce, (uintptr_t)proof, (uintptr_t)newDigest);
    }
    OsSecureZero(proof, sizeof(proof));
}
}  // namespace

void GcAuthCmdSendAccountChangeName(u32 transId, const u8 oldDigest[GM_DIGEST_BYTES],
                                    const u8 newDigest[GM_DIGEST_BYTES], const char16_t* newName) {
    LogMsg(LOG_PERF, "%S", u"Gc::GcAuthCmdSendAccountChangeName");
    SendProof(5, transId, oldDigest, newDigest, newName);
}

void GcAuthCmdSendAccountChangePass(u32 transId, const u8 oldDigest[GM_DIGEST_BYTES],
                                    const u8 newDigest[GM_DIGEST_BYTES]) {
    LogMsg(LOG_PERF, "%S", u"Gc::GcAuthCmdSendAccountChangePass");
    SendProof(25, transId, oldDigest, newDigest, nullptr);
}

void GcAuthCmdSendAccountResendEmail(u32 transId) {
    LogMsg(LOG_PERF, "%S", u"Gc::GcAuthCmdSendAccountResendEmail");
    SEND_WORDS(23, transId);
}

void GcAuthCmdSendAccountResetPass(u32 transId, const char16_t* accountName) {
    LogMsg(LOG_PERF, "%S", u"Gc::GcAuthCmdSendAccountResetPass");
    CCut name(accountName, 64);
    SEND_WORDS(24, transId, name);
}

void GcAuthCmdSendCharacterDelete(u32 transId, const char16_t* name) {
    CCut cut(name, 20);
    SEND_WORDS(7, transId, cut);
}

void GcAuthCmdSendCharacterCreate(u32 transId, const char16_t* name, u32 summaryBytes, const void* summary) {
    // The summary's bound is that of the variable field in authC9. It is asserted here and not
    // cut, unlike the name.
    ASSERT_MSG(summaryBytes <= 64, "summaryBytes <= 64");
    CCut cut(name, 20);
    SEND_WORDS(9, transId, cut, summaryBytes, (uintptr_t)summary);
}

void GcAuthCmdSendCharacterPlay(u32 transId, const char16_t* name) {
    CCut cut(name, 20);
    SEND_WORDS(10, transId, cut);
}

void GcAuthCmdSendDistrictCounts(u32 transId, u32 developerFlag, u32 territory, u32 mission) {
    SEND_WORDS(11, transId, developerFlag, territory, mission);
}

void GcAuthCmdSendFriendUpdate(u32 transId, u32 value, const u8 friendId[16]) {
    char16_t id[40];
    Guid guid;
    memcpy(&guid, friendId, 16);
    // The text form of the id is made just for the log line; the message carries the 16 raw bytes.
    GuidToString(&guid, ARRAY_COUNT(id), id);
    LogMsg(LOG_DEBUG, "GcAuthCmdSendFriendUpdate trans %u; user you; friend %S; new state %u", transId, id, value);
    SEND_WORDS(12, transId, value, (uintptr_t)friendId);
}

void GcAuthCmdSendFriendUpdateByName(u32 transId, u32 value, const char16_t* characterName,
                                     const char16_t* friendName) {
    CCut character(characterName, 20), friendCut(friendName, 20);
    SEND_WORDS(26, transId, value, character, friendCut);
}

void GcAuthCmdSendFriendById(u32 transId, const u8 friendId[16], const char16_t* friendName) {
    CCut cut(friendName, 20);
    SEND_WORDS(27, transId, (uintptr_t)friendId, cut);
}

void GcAuthCmdSendFriendStatus(u32 status) {
    SEND_WORDS(14, status);
}

void GcAuthCmdSendText(const char16_t* text) {
    CCut cut(text, 256);
    SEND_WORDS(17, cut);
}

void GcAuthCmdSendLoginChoice(u32 value) {
    // The field in authC38 is a U8, so the value is cut to its low byte: 0x102 goes out as 2.
    SEND_WORDS(38, value & 0xFF);
}

void GcAuthCmdSendAccountData(u32 transId, u32 bytes, const void* data) {
    ASSERT_MSG(bytes <= 2048, "bytes <= 2048");
    ASSERT(data || !bytes);
    // Announces the total length first, so that the pieces which follow can be counted against it.
    SEND_WORDS(33, transId, bytes);
    u32 at = 0;
    // The body runs at least once, so empty data still sends one piece of 0 bytes. With a piece
    // size of 512, for example, 1100 bytes would go out as 512, 512 and 76.
    do {
        const u32 piece = std::min(bytes - at, GC_AUTH_DATA_PIECE_BYTES);
        SEND_WORDS(32, transId, piece, (uintptr_t)((const u8*)data + at));
        at += piece;
    } while (at < bytes);
}

void GcAuthCmdSendMapTravel(u32 transId, u32 missionWord, u32 value1, u32 value2, u32 region, u32 value) {
    SEND_WORDS(41, transId, missionWord, value1, value2, region, value);
}

// Differs from GcAuthCmdSendMapTravel in the last field alone: a 16-byte id, sent as a block,
// stands in place of a number.
void GcAuthCmdSendMapTravelById(u32 transId, u32 missionWord, u32 value1, u32 value2, u32 region,
                                const u8 id[16]) {
    SEND_WORDS(37, transId, missionWord, value1, value2, region, (uintptr_t)id);
}

void GcAuthCmdSendShopGetCatalog(u32 transId) {
    SEND_WORDS(39, transId);
}

void GcAuthCmdSendCharacterRename(u32 transId, const char16_t* oldName, const char16_t* newName) {
    LogMsg(LOG_PERF, "%S", u"Gc::GcAuthCmdSendCharacterRename");
    CCut oldCut(oldName, 20), newCut(newName, 20);
    SEND_WORDS(42, transId, oldCut, newCut);
}

void GcAuthCmdSendCharacterPaidRename(u32 transId, const char16_t* oldName, const char16_t* newName) {
    LogMsg(LOG_PERF, "%S", u"Gc::GcAuthCmdSendCharacterPaidRename");
    CCut oldCut(oldName, 20), newCut(newName, 20);
    SEND_WORDS(55, transId, oldCut, newCut);
}

void GcAuthCmdSendShopCheckout(u32 transId, const u8 platformAccountId[8], u32 value, u32 count, const u32* items,
                               const u32* quantities) {
    ASSERT_MSG(count <= 128, "count <= 128");
    LogMsg(LOG_PERF, "%S transId %u", u"Gc::GcAuthCmdSendShopCheckout", transId);
    // The two arrays run in parallel, and both must hold `count` entries. Each is preceded by its
    // own count, as authC44 requires.
    SEND_WORDS(44, transId, (uintptr_t)platformAccountId, value, count, (uintptr_t)items, count,
               (uintptr_t)quantities);
}

void GcAuthCmdSendShopEnd(u32 transId) {
    LogMsg(LOG_PERF, "%S", u"Gc::GcAuthCmdSendShopEnd");
    SEND_WORDS(45, transId);
}

void GcAuthCmdSendShopGetPromotionBits(u32 transId) {
    LogMsg(LOG_PERF, "%S", u"Gc::GcAuthCmdSendShopGetPromotionBits");
    SEND_WORDS(53, transId);
}

void GcAuthCmdSendLogin(u32 transId, const u8 userId[16], const u8 token[16], const char16_t* characterName,
                        const char16_t* provider) {
    // The cut lengths 20 and 32 repeat the field sizes of authC56 and have to change with them.
    CCut character(characterName, 20), providerCut(provider, 32);
    SEND_WORDS(56, transId, (uintptr_t)userId, (uintptr_t)token, character, providerCut);
}

// ---- Test control ----------------------------------------------------------------------------------------
void GcTestSetClock(u32 (*seconds)()) {
    // Passing null brings the real clock back.
    s_clock = seconds ? seconds : TimeGetSeconds;
}

void GcTestAuthReset() {
    // Sessions must be destroyed before the reset, because live ones would go on using the state
    // that is cleared here.
    ASSERT_MSG(!s_sessions.Head(), "!s_sessions.Head()");
    // Lets the next MakeMachineId read the archive again, as a fresh process would.
    s_machineIdMade = false;
    memset(s_machineId, 0, sizeof(s_machineId));
    s_addressWritten = false;
    memset(&s_address, 0, sizeof(s_address));
    s_language = 0;
    s_serverFileCrc = 0;
    s_notices.Clear();
    s_noticesDropped = false;
}

#undef SEND_WORDS
