// Instance travel: game requests, connections to game servers, readiness, instance info, map
// loads, server transfers and redirects, the reconnect record and the leave-game reset.
#include "Mission/Cli/MissionCliPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Product.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstFileIds.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Event/Event.h"
#include "Lang/Lang.h"
#include "Mission/Msn.h"
#include "Net/Cli/GcEvents.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"

#include <cstddef>
#include <cstring>

namespace {

// The three kinds go into lastRequest.kind so that MissionCliRetryRequest can issue the same
// request again. Kind 0 matches none of them, and a retry then does nothing.
constexpr u32 REQUEST_ENTER = 1;
constexpr u32 REQUEST_BY_KEY = 2;
constexpr u32 REQUEST_REDIRECT = 3;
constexpr u32 REGION_CURRENT = (u32)-3;
constexpr u32 CANCEL_REQUEST_KIND = 15;
constexpr u32 CANCEL_CONNECT_KIND = 16;
constexpr u32 RESULT_OK = 0;
constexpr u32 RESULT_QUIET = 1;
constexpr u32 RESULT_REDIRECT = 20;
constexpr u32 REASON_SELF = 7;
constexpr float RECONNECT_SAVE_SECONDS = 60.0f;
constexpr u32 RECONNECT_VERSION = 1;
constexpr u32 RECONNECT_MAX_MINUTES = 10;

#pragma pack(push, 1)
// Written to and read from the file as raw bytes, so the packing is part of the format. The
// version byte and four words take 17 bytes, the address 24 (17 to 41), two words 8 (to 49), the
// character id 16 (to 65), and minutes and crc 4 each, 73 in all. The crc stays last because it
// covers every byte before it.
struct ReconnectRecord {
    u8  version;
    u32 build;
    u32 connectValue;
    u32 mapId;
    u32 pvp;
    u8  address[MISSION_ADDRESS_BYTES];
    u32 connectArg;
    u32 connectFlag;
    u8  charId[16];
    u32 minutes;
    u32 crc;
};
#pragma pack(pop)
// A change to the layout stops the build here. ReadRecord refuses a file of another size, but
// fields swapped within the same 73 bytes would only be caught by a new version number or another
// build.
static_assert(sizeof(ReconnectRecord) == 73);
static_assert(offsetof(ReconnectRecord, address) == 17 && offsetof(ReconnectRecord, charId) == 49);
static_assert(offsetof(ReconnectRecord, minutes) == 65 && offsetof(ReconnectRecord, crc) == 69);

// The records the network client posts (GcTransKinds.cpp): each begins with the result word.
constexpr u32 TRAVEL_RECORD_BYTES = 84;   // code 29
// The names ending in WORD count 4-byte words and are multiplied by 4 when read; those ending in
// OFFSET are already bytes. The 24 address bytes at 56 end at 80, where the connect argument
// starts, and its 4 bytes end the 84-byte record.
constexpr u32 TRAVEL_MAP_WORD = 1;        // the server's map id
constexpr u32 TRAVEL_VALUE_WORD = 2;      // connectValue
constexpr u32 TRAVEL_DETAIL_WORD = 4;     // the region the server answered for
constexpr u32 TRAVEL_ADDRESS_OFFSET = 56;
constexpr u32 TRAVEL_ARG_OFFSET = 80;     // connectArg
constexpr u32 CONNECT_RECORD_BYTES = 48;  // code 30: six detail words follow the result

// The answer becomes the pvp field of the connect parameters, which decides whether
// SaveReconnectRecord keeps a record at all.
bool IsPvpMapType(u32 mapType) {
    return mapType == 2 || mapType == 14 || mapType == 18;
}

// Copies instead of casting, so the offset need not be aligned. There is no bounds check here:
// callers compare the record's size first.
u32 ReadWord(const void* data, u32 offset) {
    u32 v;
    memcpy(&v, (const u8*)data + offset, 4);
    return v;
}

// ---- Connect -------------------------------------------------------------------------------------
void Connect(MsCliContext* context, const MissionConnectParams& params, u32 broadcastValue) {
    // The middle word is 1 only when the target is the map the client already stands in, that map
    // is created, it is an outpost and pvp is 1. It has to be worked out against the context's
    // present map.
    u32 payload[3] = {params.mapId,
                      MissionCliNet().mapIsCreated() && params.mapId == context->mapId &&
                              context->map == MISSION_MAP_OUTPOST && params.pvp == 1
                          ? 1u
                          : 0u,
                      broadcastValue};
    MissionCliBroadcast(UI_MSG_GAME_CONNECTING, payload);
    // Held until OnConnectResult clears it. While it is set, MissionCliOnTransfer defers a new
    // transfer and the cancel functions have something to cancel.
    context->stateFlags |= STATE_CONNECT_PENDING;
    context->connect = params;
    // Whatever guild id the parameters carried is replaced by the current one, or by 0 when the
    // guild module has no such procedure. This is why the reconnect record needs no guild field.
    context->connect.guildId = MissionCliUp().guildGetGuildId ? MissionCliUp().guildGetGuildId() : 0;
    EventContextSetMapId(params.mapId);
    NetAddress address;
    memcpy(&address, context->connect.address, sizeof(address));
    MissionCliNet().connectGame(params.connectValue, params.mapId, &address, params.connectArg,
                                context->connect.guildId, params.connectFlag);
}

// ---- The reconnect record ------------------------------------------------------------------------
void DeleteRecord() {
    FileDelete(nullptr, CONST_FILE_ID_RECONNECT);
}

// Runs on the timer, when saving starts and on a self-made disconnection. A game without pvp, or
// one under the rules of message 0x189, removes the file instead, so a record of an earlier game
// cannot outlive the switch.
void SaveReconnectRecord(MsCliContext* context) {
    if (!context->connect.pvp || (context->stateFlags & STATE_PVP_RULES)) {
        DeleteRecord();
        return;
    }
    // Starts from zeros, and the packed layout has no padding, so the checksum depends on the
    // stored fields alone.
    ReconnectRecord record = {};
    record.version = RECONNECT_VERSION;
    record.build = ProductGetBuild();
    record.connectValue = context->connect.connectValue;
    record.mapId = context->connect.mapId;
    record.pvp = context->connect.pvp;
    memcpy(record.address, context->connect.address, MISSION_ADDRESS_BYTES);
    record.connectArg = context->connect.connectArg;
    record.connectFlag = context->connect.connectFlag;
    memcpy(record.charId, context->charId, 16);
    // Each save renews the time, so the ten-minute limit counts from the latest save and not from
    // the start of the game.
    record.minutes = TimeGetMinutes();
    // The offset of crc is 69, so bytes 0 to 68 are summed. ReadRecord must use the same start
    // value and length.
    record.crc = CrcCompute(0, &record, offsetof(ReconnectRecord, crc));
    u32 error = 0;
    HFile file = FileOpenId(CONST_FILE_ID_RECONNECT, FILE_OPEN_WRITE, &error);
    if (!file) {
        LogMsg(LOG_ERROR, "Mission: the reconnect record could not be written (%u)", error);
        return;
    }
    FileWrite(file, &record, sizeof(record));
    HandleClose(file);
}

// The stored record when it is valid: this build's, its CRC right, written 0 to 10 minutes ago
// (the minute counts wrap: their difference decides). Otherwise all zeros and false.
bool ReadRecord(ReconnectRecord* out) {
    // Cleared before anything can fail: MissionCliGetReconnectAddress ignores the result and
    // relies on getting zeros.
    memset(out, 0, sizeof(*out));
    u32 error = 0;
    HFile file = FileOpenId(CONST_FILE_ID_RECONNECT, FILE_OPEN_READ, &error);
    if (!file)
        return false;
    u32 bytes = 0;
    const void* data = FileLock(file, &bytes);
    // The bytes are copied out while the file is locked, so the checks below no longer need the
    // locked view after it is released.
    ReconnectRecord record = {};
    const bool sized = data && bytes == sizeof(record);
    if (sized)
        memcpy(&record, data, sizeof(record));
    FileUnlock(file, data);
    HandleClose(file);
    if (!sized || record.version != RECONNECT_VERSION || record.build != ProductGetBuild() ||
        record.crc != CrcCompute(0, &record, offsetof(ReconnectRecord, crc)))
        return false;
    // Unsigned subtraction survives the wrap: a record from minute 0xFFFFFFFE read at minute 5 has
    // age 7 and passes. One stamped 103 and read at 100 gives 0xFFFFFFFD, negative as a signed
    // number, and is refused.
    const u32 age = TimeGetMinutes() - record.minutes;
    if ((i32)age < 0 || age > RECONNECT_MAX_MINUTES)
        return false;
    *out = record;
    return true;
}

// Adds itself again after every save, which renews the record once a minute for as long as saving
// is on. With the flag off it neither saves nor starts another round.
void OnReconnectTimer(const EventInfo*, const void*) {
    MsCliContext* context = MissionCliGetContext();
    if (!(context->stateFlags & STATE_RECONNECT_SAVING))
        return;
    SaveReconnectRecord(context);
    EventTimerAdd(RECONNECT_SAVE_SECONDS, OnReconnectTimer, 0);
}

// ---- Requests ------------------------------------------------------------------------------------
void BeginRequest(MsCliContext* context, u32 kind) {
    // Clears the whole request, not just the kind, because OnTravelResult reads enterFlag and
    // mapId whatever the kind. An enterFlag of 1 left from an earlier request would otherwise
    // become the connectFlag of this one.
    context->lastRequest = {};
    context->lastRequest.kind = kind;
    context->stateFlags |= STATE_REQUEST_PENDING;
}

// The key must not point into context->lastRequest, since BeginRequest clears that before the key
// is copied.
void RequestByKey(MsCliContext* context, u32 gameType, const u8 key[16]) {
    BeginRequest(context, REQUEST_BY_KEY);
    context->lastRequest.gameType = gameType;
    memcpy(context->lastRequest.key, key, 16);
    MissionCliNet().requestGame(gameType, 0, 0, REGION_CURRENT, context->charName, context->charId, key, (u32)-1);
}

// The flag is not sent with the request. It waits in lastRequest until OnTravelResult passes it to
// the game server connection as connectFlag.
void EnterGame(MsCliContext* context, u32 enterFlag) {
    BeginRequest(context, REQUEST_ENTER);
    context->lastRequest.enterFlag = enterFlag;
    MissionCliNet().requestEnterGame();
}

// ---- Network results -----------------------------------------------------------------------------
void OnTravelResult(MsCliContext* context, const void* data, u32 bytes) {
    // Cleared before the size check, so that even a result too short to read ends the request and
    // a later one can be cancelled again.
    context->stateFlags &= ~(STATE_CANCEL_REQUEST | STATE_REQUEST_PENDING);
    if (bytes < TRAVEL_RECORD_BYTES) {
        LogMsg(LOG_ERROR, "Mission: game-request result of %u bytes ignored", bytes);
        return;
    }
    const u32 result = ReadWord(data, 0);
    if (result == RESULT_OK) {
        MissionConnectParams params = {};
        params.mapId = ReadWord(data, 4 * TRAVEL_MAP_WORD);
        // Checked before the map id is used to look up the mission's client data below.
        if (params.mapId >= CONST_MISSIONS) {
            LogMsg(LOG_ERROR, "Mission: game-request result names map %u", params.mapId);
            return;
        }
        params.connectValue = ReadWord(data, 4 * TRAVEL_VALUE_WORD);
        params.pvp = IsPvpMapType(ConstMissionGetClientData(params.mapId)->mapType) ? 1 : 0;
        memcpy(params.address, (const u8*)data + TRAVEL_ADDRESS_OFFSET, MISSION_ADDRESS_BYTES);
        params.connectArg = ReadWord(data, TRAVEL_ARG_OFFSET);
        params.connectFlag = context->lastRequest.enterFlag;
        Connect(context, params, 1);
        return;
    }
    // Asks again with game type 1 and no map. That new request has the redirect kind and map 0, so
    // a second redirect answer fails this test and is broadcast, which keeps the two sides from
    // looping. An enter request also has map 0 and is reported at once.
    if (result == RESULT_REDIRECT &&
        (context->lastRequest.kind == REQUEST_BY_KEY || context->lastRequest.mapId != 0)) {
        RedirectMission(1, 0, REGION_CURRENT, 0, (u32)-1);
        return;
    }
    if (result == RESULT_QUIET)
        return;
    // Eight words: the result, the 24 address bytes in words 1 to 6, then the detail word.
    // OnConnectResult broadcasts the same message with six detail words and a zero at the end.
    u32 payload[8] = {result};
    memcpy(&payload[1], (const u8*)data + TRAVEL_ADDRESS_OFFSET, MISSION_ADDRESS_BYTES);
    payload[7] = ReadWord(data, 4 * TRAVEL_DETAIL_WORD);
    MissionCliBroadcast(UI_MSG_TRAVEL_RESULT, payload);
}

void OnConnectResult(MsCliContext* context, const void* data, u32 bytes) {
    // As with travel results, the pending state ends before the size is checked; otherwise a short
    // record would leave every later transfer deferred.
    context->stateFlags &= ~(STATE_CANCEL_CONNECT | STATE_CONNECT_PENDING);
    if (bytes < CONNECT_RECORD_BYTES) {
        LogMsg(LOG_ERROR, "Mission: connection result of %u bytes ignored", bytes);
        return;
    }
    const u32 result = ReadWord(data, 0);
    if (result == RESULT_OK) {
        // The previous server's disconnection normally comes first; a network client that
        // reports the new connection before it is logged, not trusted blindly.
        if (context->playerFlags & PLAYER_FLAG_CONNECTED)
            LogMsg(LOG_ERROR, "Mission: a game connection was reported while one was up");
        // Marks that there is a game to leave. OnDisconnected and MissionCliStopTravel run the
        // leave-game reset only when it is set, and clear it afterwards.
        context->playerFlags |= PLAYER_FLAG_CONNECTED;
        if (MissionCliUp().guildOnGameConnected)
            MissionCliUp().guildOnGameConnected();
        MissionCliBuildSkillFileSet();
    }
    u32 payload[8] = {result};
    memcpy(&payload[1], (const u8*)data + 4, 6 * 4);
    MissionCliBroadcast(UI_MSG_TRAVEL_RESULT, payload);
    // A transfer came in while this connection was being made. It is followed whether the
    // connection succeeded or not, and the return skips the readiness check, so no ready message
    // goes out on this path. The flag is cleared first so that the transfer is followed once.
    if (context->stateFlags & STATE_TRANSFER_WAITING) {
        context->stateFlags &= ~STATE_TRANSFER_WAITING;
        Connect(context, context->deferred, 1);
        return;
    }
    context->stateFlags |= STATE_READY_CONNECTION;
    MissionCliReadinessCheck(context);
}

void OnDisconnected(MsCliContext* context, const void* data, u32 bytes) {
    // A payload too short for a reason counts as reason 0, which deletes the record like any
    // reason other than REASON_SELF.
    const u32 reason = bytes >= 4 ? ReadWord(data, 0) : 0;
    context->stateFlags |= STATE_READY_CONNECTION;
    // Must come before MissionCliStopReconnectSaving, which clears the flag tested here. In the
    // other order the record would be deleted every time.
    if (reason == REASON_SELF && (context->stateFlags & STATE_RECONNECT_SAVING))
        SaveReconnectRecord(context);
    else
        DeleteRecord();
    MissionCliStopReconnectSaving(context);
    u32 payload = reason;
    // Sent before the reset below, so receivers can still read the state of the game that ended.
    MissionCliBroadcast(UI_MSG_GAME_DISCONNECTED, &payload);
    if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
        MissionCliLeaveGame(context);
        context->playerFlags &= ~PLAYER_FLAG_CONNECTED;
    }
}

void OnPost(const EventInfo* info, const void* payload) {
    // The size test comes first because the subtraction further down is unsigned and would wrap
    // for a payload smaller than the header.
    if (info->bytes < sizeof(EventPostHeader))
        return;
    const EventPostHeader* header = (const EventPostHeader*)payload;
    if (header->target != 0 || header->bytes > info->bytes - sizeof(EventPostHeader))
        return;
    MissionCliOnPostForTest(header->code, header + 1, header->bytes);
}

// ---- Instance info and map loads -----------------------------------------------------------------
// The rules every instance-info message keeps; false after logging the broken one.
bool CheckInstance(u32 messageId, u32 mapId) {
    if (mapId >= CONST_MISSIONS)
        return MissionCliFail(messageId, "map id", mapId) != 0;
    return true;
}

bool CheckMapFile(u32 messageId, u32 mapFileId) {
    if (mapFileId == 0 || mapFileId > FILE_ID_MAX)
        return MissionCliFail(messageId, "map file id", mapFileId) != 0;
    return true;
}

// An observer's map is stored as the current one only. playerMapId and playerMapKind keep the last
// map entered as a player, so watching a game does not overwrite them.
void SetIdentity(MsCliContext* context, u32 playerId, u32 mapId, u32 mapKind, u32 districtNumber,
                 u32 districtLanguage, u32 observer) {
    context->playerId = playerId;
    context->mapId = mapId;
    context->map = mapKind;
    context->districtNumber = (i32)districtNumber;
    context->districtLanguage = districtLanguage;
    if (observer) {
        context->playerFlags |= PLAYER_FLAG_OBSERVER;
    } else {
        context->playerFlags &= ~PLAYER_FLAG_OBSERVER;
        context->playerMapId = mapId;
        context->playerMapKind = mapKind;
    }
}

// Server time minus local time, to be added to the local clock. With the server at 1000 and the
// client at 1200 the unsigned difference wraps, and the cast turns it into -200.
i64 ServerTimeOffset(const u8 serverTime[8]) {
    u64 server;
    memcpy(&server, serverTime, 8);
    return (i64)(server - TimeGetFileTime());
}

// Files the client writes for itself under ids of the same space as map files. MissionCliLoadMap
// asks here before each deletion.
bool IsOwnRecordFile(u32 fileId) {
    return fileId == CONST_FILE_ID_LOCAL_PREFS || fileId == CONST_FILE_ID_MISSION_PRELOAD ||
           fileId == CONST_FILE_ID_SERVER_FILE || fileId == CONST_FILE_ID_RECONNECT;
}

}  // namespace

// ---- Shared with the other files -----------------------------------------------------------------
void MissionCliOnPostForTest(u32 code, const void* data, u32 bytes) {
    MsCliContext* context = MissionCliGetContext();
    switch (code) {
        case GC_EVENT_MAP_TRAVEL: OnTravelResult(context, data, bytes); break;
        case GC_EVENT_GAME_CONNECT: OnConnectResult(context, data, bytes); break;
        case GC_EVENT_GAME_LOST: OnDisconnected(context, data, bytes); break;
        default: break;
    }
}

// Does nothing when saving is off, so callers need not check. It leaves the file alone; whether
// the record stays is the caller's decision.
void MissionCliStopReconnectSaving(MsCliContext* context) {
    if (!(context->stateFlags & STATE_RECONNECT_SAVING))
        return;
    context->stateFlags &= ~STATE_RECONNECT_SAVING;
    EventTimerRemove(OnReconnectTimer, 0);
}

void MissionCliReconnectTimerForTest() {
    OnReconnectTimer(nullptr, nullptr);
}

void MissionCliLeaveGameForTest() {
    MissionCliLeaveGame(MissionCliGetContext());
}

// The connection and the instance can become ready in either order. Each handler sets its own bit
// and calls this, and the ready message goes out on the call that finds both bits set.
void MissionCliReadinessCheck(MsCliContext* context) {
    const u32 ready = STATE_READY_CONNECTION | STATE_READY_INSTANCE;
    if ((context->stateFlags & ready) != ready)
        return;
    if (context->stateFlags & STATE_PVP_RULES) {
        const MsgRecId r = {MSG_C_READY_PVP};
        MissionCliSend(sizeof(r), &r);
        return;
    }
    // The language preferences are read only when the store has been started; until then both
    // languages count as 0.
    const bool prefs = PrefStoreIsStarted() != 0;
    const u32 text = prefs ? (u32)PrefGetValue(PREF_VALUE_LANGUAGE) : 0;
    const u32 audio = prefs ? (u32)PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO) : 0;
    const struct {
        // Text and audio are judged separately, and each falls back to 0 when it is out of range
        // or not available. The range test comes first, so the availability calls see only values
        // up to MISSION_LANGUAGE_MAX.
        u32 id, text, audio;
    } r = {MSG_C_READY, text <= MISSION_LANGUAGE_MAX && LangTextIsAvailable(text) ? text : 0,
           audio <= MISSION_LANGUAGE_MAX && LangIsAudioAvailable(audio) ? audio : 0};
    MissionCliSend(sizeof(r), &r);
}

// Leaves PLAYER_FLAG_CONNECTED to the callers, which clear it after this returns.
void MissionCliLeaveGame(MsCliContext* context) {
    MissionCliResetDownloads();
    MissionCliResetContext(context);
    const MissionCliUpProcs& up = MissionCliUp();
    // Modules that supplied no procedure are skipped.
    for (void (*reset)() : {up.accountReset, up.cinematicReset, up.commResetHistory, up.partyReset, up.charReset,
                            up.itemReset, up.guildLeaveMap, up.tradeReset, up.gadgetReset}) {
        if (reset)
            reset();
    }
}

// The load is done by whoever handles the broadcast, which must report success through the result
// pointer before the broadcast returns: both result and path live on this stack frame. If nobody
// answers, result stays 0 and the load counts as failed.
void MissionCliLoadMap(MsCliContext* context, u32 mapFileId, u32 x, u32 y, u32 angle, u32 value, bool notify) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(mapFileId, path);
    u32 result = 0;
    // The angle comes in steps of 1/255 of a full turn: 255 gives 2 pi, and 51 gives 102 * pi /
    // 255, about 1.257 radians.
    MissionMapLoadMsg msg = {path, context->mapId, context->map, x, y,
                             (float)((double)(angle * 2) * 3.1415927 / 255.0), value, &result};
    MissionCliBroadcast(UI_MSG_MAP_LOAD, &msg);
    if (!result) {
        // The stored file goes so that it is fetched again; the client's own records never do.
        if (IsOwnRecordFile(mapFileId)) {
            LogMsg(LOG_ERROR, "Mission: map file %u failed to load; it is a record of the client's, kept", mapFileId);
        } else {
            // Both stay 0 if no range is found, and the loop then deletes nothing.
            u32 lowest = 0, highest = 0;
            FileGetIdRange(nullptr, mapFileId, &lowest, &highest);
            // A file can be known by two ids. When lowest and highest are equal the second entry
            // becomes 0 and is skipped, so the file is deleted once.
            for (u32 id : {lowest, highest == lowest ? 0 : highest}) {
                if (!id)
                    continue;
                // The test above covered only the id the server named; the ids of the range can
                // differ from it and need their own.
                if (IsOwnRecordFile(id)) {
                    LogMsg(LOG_ERROR, "Mission: map file %u failed to load; record file %u kept", mapFileId, id);
                    continue;
                }
                FileDelete(nullptr, id);
            }
        }
        const MsgRecId r = {MSG_C_MAP_LOAD_FAILED};
        MissionCliSend(sizeof(r), &r);
        return;
    }
    // Only success is optional to report. A failed load has already been answered above, whatever
    // notify says.
    if (notify) {
        struct {
            u32 id;
            u8  clientId[16];
        } r = {MSG_C_MAP_LOADED, {}};
        MissionCliNet().getClientId(r.clientId);
        MissionCliSend(sizeof(r), &r);
    }
}

// ---- Receive handlers ----------------------------------------------------------------------------
int MissionCliOnReadyRules(const void*, void*) {  // 0x189
    MsCliContext* context = MissionCliGetContext();
    // Stands in for the instance info on this path. The rules flag must be set before the check,
    // which picks the short pvp ready message by it; it also makes SaveReconnectRecord delete
    // instead of write.
    context->stateFlags |= STATE_PVP_RULES | STATE_READY_INSTANCE;
    MissionCliReadinessCheck(context);
    return 1;
}

int MissionCliOnQuery(const void*, void*) {  // 0x18a
    const MsgRecId r = {MSG_C_QUERY_ANSWER};
    MissionCliSend(sizeof(r), &r);
    MissionCliBroadcast(UI_MSG_MISSION_QUERY_ANSWERED, nullptr);
    return 1;
}

int MissionCliOnReconnectStart(const void*, void*) {  // 0x18e
    MsCliContext* context = MissionCliGetContext();
    if (context->map == MISSION_MAP_OUTPOST && !(context->playerFlags & PLAYER_FLAG_OBSERVER))
        MissionCliPreloadContinue(context);
    // A repeated start message would otherwise leave two timers running, each adding itself again.
    if (context->stateFlags & STATE_RECONNECT_SAVING)
        EventTimerRemove(OnReconnectTimer, 0);
    context->stateFlags |= STATE_RECONNECT_SAVING;
    // Saves at once, so that a record exists during the first minute too.
    SaveReconnectRecord(context);
    EventTimerAdd(RECONNECT_SAVE_SECONDS, OnReconnectTimer, 0);
    return 1;
}

// The server names only a map. Its type gives the pvp flag, and both together give the game type
// to request. A pair without a game type is logged and the message still counts as handled, unlike
// a bad map id, which returns 0.
int MissionCliOnErrorRedirect(const void* record, void*) {  // 0x191
    const u32 mapId = ((const MsgRecWord*)record)->value;
    if (!CheckInstance(0x191, mapId))
        return 0;
    const u32 mapType = ConstMissionGetClientData(mapId)->mapType;
    const u32 pvp = IsPvpMapType(mapType) ? 1 : 0;
    const u32 gameType = MsnGetGameType(pvp, mapType);
    if (gameType >= GAME_TYPES) {
        LogMsg(LOG_ERROR, "OnErrorRedirect: ms%d mp%d", mapId, pvp);
        return 1;
    }
    RedirectMission(gameType, mapId, REGION_CURRENT, 0, (u32)-1);
    return 1;
}

int MissionCliOnMapLoad(const void* record, void*) {  // 0x195
    const MsgRecMapLoad* r = (const MsgRecMapLoad*)record;
    if (!CheckMapFile(0x195, r->mapFileId))
        return 0;
    MsCliContext* context = MissionCliGetContext();
    // Set before the load, so that handlers of the map broadcast already see the new server's
    // time.
    context->timeOffset = ServerTimeOffset(r->serverTime);
    MissionCliLoadMap(context, r->mapFileId, r->x, r->y, r->angle, r->value, true);
    return 1;
}

int MissionCliOnInstanceInfo(const void* record, void*) {  // 0x199
    const MsgRecInstanceInfo* r = (const MsgRecInstanceInfo*)record;
    if (!CheckInstance(0x199, r->mapId))
        return 0;
    MsCliContext* context = MissionCliGetContext();
    SetIdentity(context, r->playerId, r->mapId, r->mapKind, r->districtNumber, r->districtLanguage, r->observer);
    context->stateFlags |= STATE_READY_INSTANCE;
    MissionCliReadinessCheck(context);
    return 1;
}

// Both ids are checked before anything is stored, so a bad message leaves the context as it was.
// Unlike 0x199 it does not mark the instance ready, and a successful load is not reported to the
// server.
int MissionCliOnInstanceLoad(const void* record, void*) {  // 0x1a4
    const MsgRecInstanceLoad* r = (const MsgRecInstanceLoad*)record;
    if (!CheckInstance(0x1a4, r->mapId) || !CheckMapFile(0x1a4, r->mapFileId))
        return 0;
    MsCliContext* context = MissionCliGetContext();
    // Has to precede the load, which takes the map id and kind from the context and not from the
    // message.
    SetIdentity(context, r->playerId, r->mapId, r->mapKind, r->districtNumber, r->districtLanguage, r->observer);
    context->timeOffset = ServerTimeOffset(r->serverTime);
    StrCopy(context->charName, r->name, 20);
    MissionCliLoadMap(context, r->mapFileId, r->x, r->y, r->angle, r->value, false);
    return 1;
}

int MissionCliOnTransfer(const void* record, void*) {  // 0x1a5
    const MsgRecTransfer* r = (const MsgRecTransfer*)record;
    if (!CheckInstance(0x1a5, r->mapId))
        return 0;
    // The region is one signed byte, widened with its sign: 0xFF becomes -1, that is 0xFFFFFFFF,
    // not 255.
    MissionCliNet().setRegion((u32)(i32)(int8_t)(u8)r->region);
    MsCliContext* context = MissionCliGetContext();
    MissionConnectParams params = {};
    params.connectValue = r->value;
    params.mapId = r->mapId;
    params.pvp = r->pvp;
    memcpy(params.address, r->address, MISSION_ADDRESS_BYTES);
    params.connectArg = r->arg;
    params.connectFlag = 0;
    // Only one connection is attempted at a time. During an attempt the transfer is parked in
    // deferred, where a newer one replaces it, and OnConnectResult starts it when the attempt
    // ends.
    if (!(context->stateFlags & STATE_CONNECT_PENDING)) {
        Connect(context, params, 1);
        return 1;
    }
    params.guildId = MissionCliUp().guildGetGuildId ? MissionCliUp().guildGetGuildId() : 0;
    context->deferred = params;
    context->stateFlags |= STATE_TRANSFER_WAITING;
    return 1;
}

// ---- Travel operations ---------------------------------------------------------------------------
void MissionCliStartTravel() {
    EventRegisterHandler(EVENT_POST, OnPost, 0);
}

void MissionCliStopTravel() {
    // Unregistered first, so a disconnection posted from here on cannot run the leave-game reset a
    // second time through OnPost.
    EventUnregisterHandler(EVENT_POST, OnPost);
    MsCliContext* context = MissionCliGetContext();
    if (context->playerFlags & PLAYER_FLAG_CONNECTED) {
        MissionCliLeaveGame(context);
        context->playerFlags &= ~PLAYER_FLAG_CONNECTED;
    }
    DeleteRecord();
}

// Only whether the pointer is null matters; the record itself is not read.
void MissionCliEnterGame(const void* characterRecord) {
    EnterGame(MissionCliGetContext(), characterRecord ? 1 : 0);
}

void MissionCliRequestGameByKey(u32 gameType, const u8 key[16]) {
    ASSERT(key);
    RequestByKey(MissionCliGetContext(), gameType, key);
}

void RedirectMission(u32 gameType, u32 mapId, u32 region, u32 district, u32 value) {
    // Checked before BeginRequest, so a refused game type leaves the last request and the pending
    // flag untouched.
    if (gameType >= GAME_TYPES) {
        LogMsg(LOG_ERROR, "RedirectMission: %d %08x", mapId, gameType);
        return;
    }
    MsCliContext* context = MissionCliGetContext();
    BeginRequest(context, REQUEST_REDIRECT);
    MissionGameRequest& request = context->lastRequest;
    request.gameType = gameType;
    request.mapId = mapId;
    request.region = region;
    request.district = district;
    request.value = value;
    const u8 zeros[16] = {};
    MissionCliNet().requestGame(gameType, mapId, district, region, context->charName, context->charId, zeros, value);
}

void MissionCliRetryRequest() {
    MsCliContext* context = MissionCliGetContext();
    // A copy, not a reference: each of the calls below clears lastRequest before filling it again,
    // and the key is passed on by pointer.
    const MissionGameRequest request = context->lastRequest;
    switch (request.kind) {
        case REQUEST_ENTER: EnterGame(context, request.enterFlag); break;
        case REQUEST_BY_KEY: RequestByKey(context, request.gameType, request.key); break;
        case REQUEST_REDIRECT:
            RedirectMission(request.gameType, request.mapId, request.region, request.district, request.value);
            break;
        default: break;
    }
}

void MissionCliCancelConnect() {
    MsCliContext* context = MissionCliGetContext();
    // The cancel flag stays set until the result arrives, so repeated calls send a single cancel
    // for one attempt.
    if ((context->stateFlags & STATE_CONNECT_PENDING) && !(context->stateFlags & STATE_CANCEL_CONNECT)) {
        context->stateFlags |= STATE_CANCEL_CONNECT;
        MissionCliNet().cancel(CANCEL_CONNECT_KIND);
    }
    // Called even when nothing is pending, so a connection already made is dropped too.
    // MissionCliCancelTravel leaves such a connection up and cancels only what is still under way.
    MissionCliNet().disconnectGame(0);
}

void MissionCliCancelTravel() {
    MsCliContext* context = MissionCliGetContext();
    if ((context->stateFlags & STATE_REQUEST_PENDING) && !(context->stateFlags & STATE_CANCEL_REQUEST)) {
        context->stateFlags |= STATE_CANCEL_REQUEST;
        MissionCliNet().cancel(CANCEL_REQUEST_KIND);
    }
    if ((context->stateFlags & STATE_CONNECT_PENDING) && !(context->stateFlags & STATE_CANCEL_CONNECT)) {
        context->stateFlags |= STATE_CANCEL_CONNECT;
        MissionCliNet().cancel(CANCEL_CONNECT_KIND);
    }
}

// Returns 1 once the attempt has started, not when it succeeds; the outcome comes later through
// OnConnectResult.
u32 MissionCliReconnect() {
    ReconnectRecord record;
    if (!ReadRecord(&record))
        return 0;
    // A correct checksum says only that the bytes are as they were written, so the map id is still
    // checked against the table's size.
    if (record.mapId >= CONST_MISSIONS) {
        LogMsg(LOG_ERROR, "Mission: the reconnect record names map %u", record.mapId);
        return 0;
    }
    // Has to run before Connect, which asks the guild module for the guild id.
    if (MissionCliUp().guildPrepareReconnect)
        MissionCliUp().guildPrepareReconnect();
    MissionConnectParams params = {};
    params.connectValue = record.connectValue;
    params.mapId = record.mapId;
    params.pvp = record.pvp;
    memcpy(params.address, record.address, MISSION_ADDRESS_BYTES);
    params.connectArg = record.connectArg;
    params.connectFlag = record.connectFlag;
    Connect(MissionCliGetContext(), params, 0);
    return 1;
}

u32 MissionCliHasReconnectRecord(const u8 charId[16]) {
    ASSERT(charId);
    ReconnectRecord record;
    return ReadRecord(&record) && !memcmp(record.charId, charId, 16) ? 1 : 0;
}

// Fills the output with zeros when there is no valid record.
void MissionCliGetReconnectAddress(u8 out[MISSION_ADDRESS_BYTES]) {
    ASSERT(out);
    ReconnectRecord record;
    ReadRecord(&record);
    memcpy(out, record.address, MISSION_ADDRESS_BYTES);
}

void MissionCliDropReconnectRecord() {
    DeleteRecord();
}

// The address of the latest Connect, which is stored when the attempt starts, so it may belong to
// a server that has not answered yet.
void MissionCliGetServerAddress(u8 out[MISSION_ADDRESS_BYTES]) {
    ASSERT(out);
    memcpy(out, MissionCliGetContext()->connect.address, MISSION_ADDRESS_BYTES);
}
