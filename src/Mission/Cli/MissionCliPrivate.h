// The mission client's context and the helpers its files share.
#pragma once

#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Mission/Cli/MissionCliTest.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/IdCache.h"
#include "Const/ConstMission.h"
#include "Engine/Text/Text.h"
#include "Mission/MsnScore.h"
#include "Mission/MsnTeam.h"

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

struct MsgConn;

constexpr u32 MISSION_PROP_SLOT = 17;
constexpr u32 MANIFEST_PHASE_NONE = 2;
constexpr u32 MANIFEST_TYPES = 4;
constexpr u32 MISSION_MASK_BYTES = 112;
constexpr u32 MISSION_CONFIG_NAME_CHARS = 128;
constexpr u32 MISSION_CONFIG_TEXT_CHARS = 256;
constexpr u32 MISSION_LANGUAGE_MAX = 10;  // the highest language index

// Travel bits of stateFlags.
constexpr u32 STATE_PVP_RULES        = 0x001;
constexpr u32 STATE_CANCEL_CONNECT   = 0x002;
constexpr u32 STATE_CANCEL_REQUEST   = 0x004;
constexpr u32 STATE_RECONNECT_SAVING = 0x008;
constexpr u32 STATE_TRANSFER_WAITING = 0x010;
constexpr u32 STATE_CONNECT_PENDING  = 0x020;
constexpr u32 STATE_READY_CONNECTION = 0x040;
constexpr u32 STATE_READY_INSTANCE   = 0x080;
constexpr u32 STATE_REQUEST_PENDING  = 0x200;

constexpr u32 PLAYER_FLAG_SERVER1   = 0x01;
constexpr u32 PLAYER_FLAG_DEVELOPER = 0x04;
constexpr u32 PLAYER_FLAG_GM        = 0x08;
constexpr u32 PLAYER_FLAG_OBSERVER  = 0x10;

constexpr u32 PRELOAD_FLAG_DIRTY  = 0x2;
constexpr u32 PRELOAD_FLAG_LOADED = 0x4;

struct MissionConnectParams {
    u32 connectValue;
    u32 mapId;
    u32 pvp;
    u8  address[MISSION_ADDRESS_BYTES];
    u32 connectArg;
    u32 guildId;
    u32 connectFlag;
};

struct MissionGameRequest {  // the last game request, kept to retry it
    u32 kind;  // 1 enter the game, 2 a game of a type by key, 3 redirect
    u32 gameType;
    u32 mapId;
    u8  key[16];
    u32 region;
    u32 district;
    u32 value;
    u32 enterFlag;
};
static_assert(sizeof(MissionGameRequest) == 44);

struct MissionPreload {
    u32 versions[CONST_MISSIONS];
    u32 flags;
    u64 time;  // 100-ns system time when the mask was last cleared
    u8  mask[MISSION_MASK_BYTES];
};

struct MissionDownload {
    u32                  phase = MANIFEST_PHASE_NONE;
    std::vector<u8>      buffers[2];
    u32                  type = MANIFEST_TYPES;
    u32                  mission = CONST_MISSIONS;
    u32                  version = 0;
    std::deque<u32>      preloadQueue;
    IdCache              skillFiles = {};
    bool                 skillFilesBuilt = false;
    std::vector<u32>     arrivedSkillFiles;
};

struct MissionTournamentSet {
    std::vector<std::unique_ptr<MissionCliTournament>> byId;  // absent ids null
    u32                                                count = 0;  // non-null entries
};

struct MissionTournaments {
    MissionTournamentSet sets[2];
    u32                  current = 0, building = 0;  // indexes of sets; they differ during a batch
    u32                  noticeFlags = 0;            // bit 1: a notice is shown
    std::vector<std::unique_ptr<MissionCliRegistration>> registrations;  // in arrival order
    std::vector<std::unique_ptr<MissionCliStanding>>     pendingStandings;
    bool IsBatching() const { return current != building; }
};
constexpr u32 TOURNAMENT_NOTICE_SHOWN = 0x2;

struct MissionClock {
    u32            limit = 0;  // ms; 0 counts up
    u32            time = 0;   // running: TimeGetMs when the clock stood at 0; stopped: the elapsed ms
    u32            flags = 0;  // bits 0 and 1 the server's display flags; MISSION_CLOCK_RUNNING
    std::u16string text;
};
constexpr u32 MISSION_CLOCK_RUNNING = 0x4;

struct MissionProgressBarState {
    i32            value = 0;
    u32            word1 = 0, word2 = 0;
    std::u16string title, text;  // empty: none
    u32            id = 0;
    f32            rate = 0, fill = 0;
};

struct MissionFeatPage {
    u32 key = 0, board = 0, page = 0;
    std::vector<std::unique_ptr<MissionCliFeatRow>> rows;  // by row number; absent null
    u32 complete = 0;
    u32 completionTime = 0;  // TimeGetMs
};

struct MissionObserveTable {
    std::vector<std::unique_ptr<MissionCliObservableGame>> games;  // in arrival order
    std::unordered_map<u32, const MissionCliObservableGame*> byKey;  // the first game of a key
    std::vector<std::unique_ptr<MissionCliObservableGame>> pending;
};

struct MissionStatus {
    std::unique_ptr<MissionClock> clock;
    std::unique_ptr<MissionProgressBarState> bars[MISSION_PROGRESS_BARS];  // by id
    std::vector<u32> barOrder;  // ids in creation order
    std::u16string textBuffer;  // pieces without terminators
    std::unordered_map<u32, std::unique_ptr<MissionFeatPage>> featPages;  // by page | board << 16
    MissionObserveTable observe;
    u32 lastObserveRequest = 0;  // TimeGetMs; 0 none
};

struct MsCliContext {
    u32 chapterAccessExtra = ~0u, chapterAccessFourth = ~0u, chapterAccessOwn = ~0u, chapterAccessPvp = ~0u;
    u8       charId[16] = {};
    char16_t charName[20] = {};
    std::unordered_map<std::string, u32>            configInts;
    std::unordered_map<std::string, u32>            configTunables;
    std::unordered_map<std::string, std::u16string> configTexts;
    u32             eventValue = 0;
    MissionDownload download;
    u32             stateFlags = 0;
    MissionConnectParams connect = {};
    MissionConnectParams deferred = {};
    MissionGameRequest   lastRequest = {};
    i32 districtNumber = -1;
    u32 districtLanguage = MISSION_LANGUAGES;
    u32 mapId = CONST_MISSIONS;
    u32 playerMapId = CONST_MISSIONS;
    u32 map = MISSION_MAPS;
    u32 playerMapKind = MISSION_MAPS;
    u32 playerFlags = 0;
    u32 playerId = 0;
    MissionPreload preload = {};
    i64 timeOffset = 0;
    u32 summaryValue = 0;
    MsnTeam teams;
    char16_t accountName[64] = {};
    std::u16string partyNameText;  // the last coded party name handed out
    MissionTournaments tournaments;
    MissionStatus status;  // clock, bars, text buffer, feat board, observable games
    MsnScore scores;
};

MsCliContext* MissionCliGetContext();  // the context of the calling thread's property context
void          MissionCliResetContext(MsCliContext* context);

// The procedure tables in force.
const MissionCliUpProcs&  MissionCliUp();
const MissionCliNetProcs& MissionCliNet();

// Sends a record on the game connection; without one, logs the message id and sends nothing.
void MissionCliSend(u32 bytes, const void* record);
void MissionCliBroadcast(u32 msgId, void* payload);

// Travel and downloads, between the files.
void MissionCliReadinessCheck(MsCliContext* context);
void MissionCliLeaveGame(MsCliContext* context);
void MissionCliStopReconnectSaving(MsCliContext* context);  // bit 0x008 cleared, its 60-second timer removed
void MissionCliLoadMap(MsCliContext* context, u32 mapFileId, u32 x, u32 y, u32 angle, u32 value, bool notify);
void MissionCliPreloadContinue(MsCliContext* context);
void MissionCliPreloadSave(MsCliContext* context);
int  MissionCliFail(u32 messageId, const char* what, u32 value);  // logs, returns 0

// Appends a terminated text to a block; the offset where it starts.
inline size_t MissionCliAppendText(std::vector<char16_t>& block, const char16_t* text) {
    const size_t at = block.size();
    for (; *text; ++text)
        block.push_back(*text);
    block.push_back(0);
    return at;
}

// Whether a name shows as literal text: no unit of the coded-text syntax.
inline bool MissionCliPlainName(const char16_t* name) {
    return !TextFindControlUnit(name);
}

// Receive handlers of the travel and download files (MsgDispatchProc).
int MissionCliOnReadyRules(const void* record, void*);      // 0x189
int MissionCliOnQuery(const void* record, void*);           // 0x18a
int MissionCliOnReconnectStart(const void* record, void*);  // 0x18e
int MissionCliOnErrorRedirect(const void* record, void*);   // 0x191
int MissionCliOnMapLoad(const void* record, void*);         // 0x195
int MissionCliOnInstanceInfo(const void* record, void*);    // 0x199
int MissionCliOnInstanceLoad(const void* record, void*);    // 0x1a4
int MissionCliOnTransfer(const void* record, void*);        // 0x1a5
int MissionCliOnManifestData(const void* record, void*);    // 0x196
int MissionCliOnManifestDone(const void* record, void*);    // 0x197
int MissionCliOnManifestPhase(const void* record, void*);   // 0x198
int MissionCliOnVersions(const void* record, void*);        // 0x19f
// Receive handlers of the tournaments (0x16f-0x179) and their reset.
int  MissionCliOnTournamentBatchBegin(const void* record, void*);
int  MissionCliOnTournamentBatchEnd(const void* record, void*);
int  MissionCliOnTournamentAdd(const void* record, void*);
int  MissionCliOnTournamentRemove(const void* record, void*);
int  MissionCliOnTournamentClear(const void* record, void*);
int  MissionCliOnTournamentReplace(const void* record, void*);
int  MissionCliOnRegistrationAdd(const void* record, void*);
int  MissionCliOnRegistrationRemove(const void* record, void*);
int  MissionCliOnRegistrationUpdate(const void* record, void*);
int  MissionCliOnStandingAdd(const void* record, void*);
int  MissionCliOnStandingCommit(const void* record, void*);
void MissionCliTournamentsReset(MsCliContext* context);
// Receive handlers of the mission status (MissionCliStatus.cpp), the feat board
// (MissionCliFeat.cpp) and the observable games (MissionCliObserve.cpp), and their reset.
int  MissionCliOnAnnounceText(const void* record, void*);   // 0x17a
int  MissionCliOnWindowText(const void* record, void*);     // 0x17b
int  MissionCliOnClockRemove(const void* record, void*);    // 0x17e
int  MissionCliOnClockCorrect(const void* record, void*);   // 0x17f
int  MissionCliOnClockStart(const void* record, void*);     // 0x180
int  MissionCliOnClockStop(const void* record, void*);      // 0x181
int  MissionCliOnClockCaption(const void* record, void*);   // 0x182
int  MissionCliOnEvent(const void* record, void*);          // 0x190
int  MissionCliOnBarAdd(const void* record, void*);         // 0x1a0
int  MissionCliOnBarRemove(const void* record, void*);      // 0x1a1
int  MissionCliOnBarUpdate(const void* record, void*);      // 0x1a2
int  MissionCliOnBarTexts(const void* record, void*);       // 0x1a3
int  MissionCliOnScoreSet(const void* record, void*);       // 0x1a6
int  MissionCliOnScoreRemove(const void* record, void*);    // 0x1a7
int  MissionCliOnScoreStart(const void* record, void*);     // 0x1a8
int  MissionCliOnScoreStop(const void* record, void*);      // 0x1a9
int  MissionCliOnTextPiece(const void* record, void*);      // 0x1af
int  MissionCliOnFeatRow(const void* record, void*);        // 0x192
int  MissionCliOnFeatDone(const void* record, void*);       // 0x193
int  MissionCliOnObservableGame(const void* record, void*); // 0x19d
int  MissionCliOnObservableDone(const void* record, void*); // 0x19e
void MissionCliStatusReset(MsCliContext* context);

// Message ids.
constexpr u32 MSG_C_MANIFEST_DONE   = 0x88;
constexpr u32 MSG_C_READY_PVP       = 0x89;
constexpr u32 MSG_C_QUERY_ANSWER    = 0x8a;
constexpr u32 MSG_C_CREATE_CHAR     = 0x8b;
constexpr u32 MSG_C_MAP_LOAD_FAILED = 0x8c;
constexpr u32 MSG_C_MAP_LOADED      = 0x90;
constexpr u32 MSG_C_READY           = 0x91;
constexpr u32 MSG_C_MISSION_MASK    = 0x92;
constexpr u32 MSG_C_MANIFEST_ASK    = 0x93;
constexpr u32 MSG_C_TEXT_LANGUAGE   = 0x94;
constexpr u32 MSG_C_AUDIO_LANGUAGE  = 0x95;
constexpr u32 MSG_C_TOURNAMENT_STAGE = 0x96;
constexpr u32 MSG_C_FEAT_PAGE        = 0x8d;
constexpr u32 MSG_C_OBSERVE_GAME     = 0x8e;
constexpr u32 MSG_C_OBSERVE_LIST     = 0x8f;

// Records as the message layer hands them over and takes them (u32 id first, integers as u32,
// strings and blocks inline).
#pragma pack(push, 1)
struct MsgRecId {
    u32 id;
};
struct MsgRecWord {
    u32 id, value;
};
struct MsgRecMapLoad {  // 0x195
    u32 id, mapFileId, x, y, unused, angle, value;
    u8  serverTime[8];
};
struct MsgRecInstanceInfo {  // 0x199
    u32 id, playerId, mapId, mapKind, districtNumber, districtLanguage, observer;
};
struct MsgRecInstanceLoad {  // 0x1a4
    u32      id, playerId, mapId, mapKind, districtNumber, districtLanguage, observer;
    u32      mapFileId, x, y, unused, angle, value;
    char16_t name[20];
    u8       serverTime[8];
};
struct MsgRecTransfer {  // 0x1a5
    u32 id;
    u8  address[MISSION_ADDRESS_BYTES];
    u32 value, region, mapId, pvp, arg;
};
struct MsgRecManifestData {  // 0x196
    u32 id, bytes;
    u8  data[1024];
};
struct MsgRecManifestDone {  // 0x197
    u32 id, type, mission, version;
};
struct MsgRecVersions {  // 0x19f
    u32 id, count;
    struct {
        u32 mission, version;
    } pairs[16];
};
struct MsgRecMask {  // 0x92
    u32 id, bytes;
    u8  mask[MISSION_MASK_BYTES];
};
#pragma pack(pop)
