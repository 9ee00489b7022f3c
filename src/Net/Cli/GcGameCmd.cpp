// The game connection, its base messages and the client report.
#include "Net/Cli/GcGameCmd.h"

#include "Net/Cli/GcClient.h"
#include "Net/Cli/GcConn.h"
#include "Net/Cli/GcEvents.h"
#include "Net/Cli/GcLayout.h"
#include "Net/Cli/GcSrv.h"
#include "Net/Cli/GcTest.h"
#include "Net/Cli/GcTrans.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsCred.h"
#include "Base/Os/SecureZero.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Event/Event.h"
#include "Engine/Gr/Gr.h"
#include "Net/Msg/MsgConn.h"

#include <cstring>

namespace {

using namespace gclayout;

// Message 8 has no fields; it is the goodbye that a polite close sends before the delayed drop.
GC_LAYOUT(gameC8, 8);
// The reply to message 12: milliseconds per frame, then whether a gamepad is active.
GC_LAYOUT(gameC9, 9, U32, U32);
// The client report.
GC_LAYOUT(gameC10, 10, Block(16), U32, U32, U32, Block(12), U32, U32, U32, U32, U32, U32, U32, Str(64), Str(20));
GC_LAYOUT(gameC11, 11, Block(16), U32, U32, U32, U32, Str(16), Str(128));

GC_LAYOUT(gameS10, 10, U32, U32);
GC_LAYOUT(gameS11, 11, U32);
GC_LAYOUT(gameS12, 12);
GC_LAYOUT(gameS13, 13, U32);
GC_LAYOUT(gameS14, 14, U32, U32, Str(256), Str(256));

#pragma pack(push, 1)
// Passed to MsgConnSend as raw bytes, so the field order and sizes must follow gameC10: 4 + 16 +
// 12 + 12 + 28 + 128 + 40 = 240. Change the layout, the struct and the assert together.
struct RReport {  // message 10 as sent
    u32      id;
    u8       reportId[16];
    u32      osMajor, osMinor, osBuild;
    char     cpuVendor[12];
    u32      cpuSignature, processors, memoryMb, directX, videoDevice, videoVendor, videoMemoryMb;
    char16_t description[64];
    char16_t driver[20];
};
static_assert(sizeof(RReport) == 240);
struct RPlatform {  // message 11 as sent
    u32      id;
    u8       reportId[16];
    u32      handheld, gamepads, memoryMb, processors;
    char16_t platform[16];
    char16_t userAgent[128];
};
static_assert(sizeof(RPlatform) == 324);
struct RComplete {
    u32 id, transId, code;
};
// Shared by messages 11 and 13, which both carry one value: an error code or a ping.
struct RCode {
    u32 id, code;
};
struct RText {
    u32      id, value1, value2;
    char16_t text1[256], text2[256];
};
#pragma pack(pop)

MsgConn* s_conn;
u32      s_connId;
// Nonzero from GcGameCmdConnect until the connect fails, arrives after an early close, or its
// entry is destroyed. It stays set while the connection is up, since GameStatus does not clear it.
u32      s_transId;
u32      s_error;
bool     s_connected;
bool     s_goodbye;
// True only while CloseTimer is queued, so at most one timer exists and the destroy step knows
// whether to remove it.
bool     s_closeTimer;
// All zero until the first accepted connection; it then outlives reconnects, so the report goes
// out once rather than per connection.
u8       s_reportId[16];
u32      s_pings[GC_GAME_PINGS];

// The first error wins. If the server sends code 42, the close that follows offers
// GC_GAME_ERROR_LOST, but the word stays 42.
void SetError(u32 code) {
    if (!s_error)
        s_error = code;
}

void CloseTimer(const EventInfo*, const void*) {
    s_closeTimer = false;
    GcConnDrop(GC_PROTOCOL_GAME);
}

// Stops at the terminator, at srcBytes or at chars - 1, so an unterminated source is never overrun
// and dst always ends in zero; chars must be at least 1. The cast through u8 prevents sign
// extension: byte 0xE9 becomes 0x00E9, not 0xFFE9.
void WidenTo(char16_t* dst, const char* src, u32 srcBytes, u32 chars) {
    u32 n = 0;
    for (; n + 1 < chars && n < srcBytes && src[n]; ++n)
        dst[n] = (char16_t)(u8)src[n];
    dst[n] = 0;
}

void SendReport() {
    OsSysInfo info;
    OsGetSysInfo(&info);
    RReport report = {};
    report.id = 10;
    memcpy(report.reportId, s_reportId, 16);
    report.osMajor = info.osMajor;
    report.osMinor = info.osMinor;
    report.osBuild = info.osBuild;
    memcpy(report.cpuVendor, info.cpuVendor, 12);
    // Only the low 12 bits are reported: 0x000906EA goes out as 0x6EA.
    report.cpuSignature = info.cpuSignature & 0xFFF;
    report.processors = info.processors;
    report.memoryMb = info.memoryMb;
    report.directX = info.directXLevel;
    report.videoDevice = info.videoDeviceId;
    report.videoVendor = info.videoVendorId;
    report.videoMemoryMb = info.videoMemoryMb;
    WidenTo(report.description, info.videoDescription, sizeof(info.videoDescription), 64);
    WidenTo(report.driver, info.videoDriver, sizeof(info.videoDriver), 20);
    MsgConnSend(s_conn, sizeof(report), &report);

    RPlatform platform = {};
    platform.id = 11;
    memcpy(platform.reportId, s_reportId, 16);
    platform.handheld = GcClientIsHandheld();
    platform.gamepads = GcClientGamepadCount();
    platform.memoryMb = info.memoryMb;
    platform.processors = info.processors;
    StrCopy(platform.platform, platform.handheld ? u"Steam Deck" : u"Windows", 16);
    StrPrintf(platform.userAgent, 128, u"%s/%u.0 (Win32)", ProductGetShortName(), ProductGetBuild());
    MsgConnSend(s_conn, sizeof(platform), &platform);
}

// Completing the transaction comes first: if that fails, s_connected stays false, so a later close
// posts no GC_EVENT_GAME_LOST, and s_goodbye stays false, so no goodbye is sent.
int GameStatus(void*, u32 status) {
    if (!GcTransComplete(s_transId, status))
        return 0;
    MsgConnSetNagle(s_conn, 0);
    MsgConnSetQueue(s_conn, GcClientGetFlushQueue());
    s_connected = true;
    s_goodbye = true;
    AgentSetMsgConn(s_conn);
    static const u8 s_zero[16] = {};
    if (!memcmp(s_reportId, s_zero, 16)) {
        Guid guid;
        OsGuidCreate(&guid);
        // The id must be stored before SendReport, which copies it into both messages so that they
        // can be matched.
        memcpy(s_reportId, &guid, 16);
        SendReport();
    }
    return 1;
}

// The result of GcTransComplete is ignored, so a completion it does not accept leaves the
// connection up.
int GameRecvComplete(const void* record, void*) {
    const RComplete* r = static_cast<const RComplete*>(record);
    GcTransComplete(r->transId, r->code);
    return 1;
}

int RecvError(const void* record, void*) {
    SetError(static_cast<const RCode*>(record)->code);
    return 0;  // fails the feed: the connection is dropped and keeps the server's code
}

int RecvFrameTime(const void*, void*) {
    if (!s_conn)  // a decode outside the game connection (the fuzz targets' own connections)
        return 1;
    const u32 frames = GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND);
    // Integer division: 60 frames give 16 ms, and more than 1000 give 0. With no frames counted,
    // 40 is sent, which also avoids dividing by zero.
    const uintptr_t words[] = {9, frames ? 1000 / frames : 40, GcClientIsGamepadActive()};
    MsgConnSendArgs(s_conn, words, 3);
    return 1;
}

int RecvPing(const void* record, void*) {
    const u32 ping = static_cast<const RCode*>(record)->code;
    // A ping above the limit leaves the history alone, yet the event below is still posted. A kept
    // one shifts nine entries (36 bytes) up, dropping the oldest, and becomes index 0.
    if (ping <= GC_GAME_PING_MAX) {
        memmove(s_pings + 1, s_pings, sizeof(s_pings) - sizeof(s_pings[0]));
        s_pings[0] = ping;
    }
    EventPost(EventContextGetActive(), 0, GC_EVENT_PING, nullptr, 0);
    return 1;
}

int GameRecvServerMessage(const void* record, void*) {
    const RText* r = static_cast<const RText*>(record);
    // The texts have twice the room of the received ones: 8 + 1024 + 1024 = 2056 bytes. Zeroing
    // the record keeps stray stack contents out of the posted event.
    struct {
        u32      value1, value2;
        char16_t text1[512], text2[512];
    } ev = {};
    static_assert(sizeof(ev) == 2056);
    ev.value1 = r->value1;
    ev.value2 = r->value2;
    StrCopy(ev.text1, r->text1, 512);
    StrCopy(ev.text2, r->text2, 512);
    EventPost(EventContextGetActive(), 0, GC_EVENT_SERVER_MESSAGE, &ev, sizeof(ev));
    return 1;
}

const MsgSendDef s_gameSendDefs[] = {GC_SEND(gameC8), GC_SEND(gameC9), GC_SEND(gameC10), GC_SEND(gameC11)};
const MsgRecvDef s_gameRecvDefs[] = {
    GC_RECV(gameS10, GameRecvComplete), GC_RECV(gameS11, RecvError),
    GC_RECV(gameS12, RecvFrameTime),    GC_RECV(gameS13, RecvPing),
    GC_RECV(gameS14, GameRecvServerMessage),
};

// The game channel is shared with every module that speaks on the game connection (the agent
// layer registers its layouts the same way), so the base tables join it at static
// initialisation and stay: taking the channel out at the network's stop would take the other
// modules' layouts with it.
struct CGameCmdRegistrar {
    CGameCmdRegistrar() {
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_gameSendDefs, ARRAY_COUNT(s_gameSendDefs), s_gameRecvDefs,
                           ARRAY_COUNT(s_gameRecvDefs));
    }
} s_registrar;

}  // namespace

void GcGameCmdRegister() {
    GcSrvSetHandler(GC_PROTOCOL_GAME, GcGameCmdHandler);
}

void GcGameCmdUnregister() {
    GcSrvSetHandler(GC_PROTOCOL_GAME, nullptr);
}

void GcGameCmdConnect(u32 transId, const NetAddress* address, u32 helloBytes, const void* hello) {
    ASSERT_MSG(!s_transId, "!s_transId");
    s_transId = transId;
    // Must be cleared before connecting, because the handler refuses a connected event while an
    // error is set.
    s_error = 0;
    GcConnGameConnect(GC_PROTOCOL_GAME, address, hello, helloBytes);
}

u32 GcGameCmdIsConnecting() {
    return s_transId ? 1 : 0;
}

u32 GcGameCmdGetError() {
    return s_error;
}

MsgConn* GcGameCmdGetConn() {
    return s_conn;
}

void GcGameCmdClose(u32 reason) {
    SetError(reason ? GC_GAME_ERROR_LOST : GC_GAME_ERROR_CLOSED);
    // Cleared on the first close, so repeated calls send at most one goodbye.
    if (s_goodbye) {
        s_goodbye = false;
        if (!reason && s_conn) {
            const uintptr_t words[] = {8};
            MsgConnSendArgs(s_conn, words, 1);
            MsgConnFlushPending(s_conn);
        }
    }
    // Without a message connection there is nobody to say goodbye to, so a connect still pending
    // is cancelled at once. Otherwise the drop waits 4000 / 1000 = 4 seconds, and further polite
    // closes do not restart the timer.
    if (!s_conn || reason) {
        GcConnDrop(GC_PROTOCOL_GAME);
    } else if (!s_closeTimer) {
        s_closeTimer = true;
        EventTimerAdd(GC_GAME_CLOSE_DELAY_MS / 1000.0f, CloseTimer, 0);
    }
}

u32 GcGameCmdGetPing(u32 index) {
    return index < GC_GAME_PINGS ? s_pings[index] : 0;
}

void GcGameCmdClearPings() {
    memset(s_pings, 0, sizeof(s_pings));
}

// The entry that holds the game connection marks its session word; a second connection that was
// refused has none and its close and destruction touch nothing.
int GcGameCmdHandler(u32 code, NtSocket* socket, u32 bytes, const void* data, void** session) {
    // Only its address matters, as a non-null mark in the session word.
    static u8 s_owner;
    switch (code) {
    case GC_HANDLER_CONNECT_FAILED:
        SetError(GC_GAME_ERROR_CONNECT);
        s_transId = 0;
        return 0;
    case GC_HANDLER_CONNECTED: {
        if (s_error || s_conn) {
            // A connect that the client closed before this event came (the error word is set and
            // no connection was made) ends here: its entry has no session word, so no later event
            // would clear the request it was made for, and every later game connect would wait.
            if (s_error && !s_conn)
                s_transId = 0;
            return 0;
        }
        ASSERT(bytes >= sizeof(GcConnConnected));
        GcConnConnected connected;
        // Copied out so that the fields can be read whatever the alignment of the event data.
        memcpy(&connected, data, sizeof(connected));
        u8 secret[GC_SECRET_BYTES] = {};
        if (connected.record)
            GcConnTakeSecret(connected.record, secret);
        s_connId = connected.connId;
        u32 blockBytes = 0;
        const void* block = MsgGetKeyBlock(&blockBytes);
        s_conn = MsgConnCreate(socket, MSG_PROTOCOL_GAME, GameStatus, blockBytes, block, GC_SECRET_BYTES, secret);
        // The stack copy is wiped as soon as MsgConnCreate has had the secret.
        OsSecureZero(secret, sizeof(secret));
        *session = &s_owner;
        return 1;
    }
    case GC_HANDLER_CLOSED:
        if (!*session)
            return 0;
        // Leaves an earlier cause in place, so the lost event carries the server's code or the
        // client's own close if one came first. s_conn stays until the destroy code.
        SetError(GC_GAME_ERROR_LOST);
        if (s_connected)
            EventPost(EventContextGetActive(), 0, GC_EVENT_GAME_LOST, &s_error, sizeof(s_error));
        return 0;
    case GC_HANDLER_DESTROY:
        if (!*session)
            return 0;
        *session = nullptr;
        if (s_conn)
            MsgConnClose(s_conn, 0, 0);
        s_conn = nullptr;
        s_connId = 0;
        s_transId = 0;
        s_connected = false;
        s_goodbye = false;
        // GcConnDrop acts on the whole protocol, so a timer left over from this connection could
        // cut off the next one.
        if (s_closeTimer) {
            EventTimerRemove(CloseTimer, 0);
            s_closeTimer = false;
        }
        AgentSetMsgConn(nullptr);
        return 0;
    case GC_HANDLER_DATA: {
        if (!s_conn || !*session)
            return 0;
        void* args[2] = {};
        // A failed feed returns 0; RecvError relies on this to end the connection.
        return MsgConnFeed(s_conn, data, bytes, args) ? 1 : 0;
    }
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'code'");
        return 0;
    }
}

// Clearing the report id makes the next accepted connection send the client report again. The
// connection, its transaction and its timer are untouched.
void GcTestGameReset() {
    memset(s_reportId, 0, sizeof(s_reportId));
    GcGameCmdClearPings();
    s_error = 0;
}
