// Mission client: the client's record of the map instance it is in, the server's named values,
// travel between instances with the reconnect record, manifests and the mission preload.
//
//   Instance     MissionCliGetMap, MissionCliGetMapId, MissionCliGetPlayerMapId,
//                MissionCliGetDistrictNumber, MissionCliGetDistrictLanguage, MissionCliGetPlayerId,
//                MissionCliIsConnected, MissionCliIsDeveloper, MissionCliIsGameMaster,
//                MissionCliIsObserver, MissionCliUsesPvpAccess, MissionCliIsTravelling,
//                MissionCliGetMapType, MissionCliGetMapRegion, MissionCliGetMapFlags,
//                MissionCliIsMapChapter5, MissionCliGetGameType, MissionCliIsChatRuleMap,
//                MissionCliIsAltEffectTerritory, MissionCliGetServerTime, MissionCliGetSummaryValue
//   Named values MissionCliGetConfigValue, MissionCliGetConfigFlag (and the client features of
//                Net/Cli/ClientFeature.h, which read them)
//   Account      MissionCliGetChapterAccess, MissionCliGetOwnChapterAccess,
//                MissionCliGetPvpChapterAccess, MissionCliResetChapterAccess, MissionCliGetCharId,
//                MissionCliSetCharId, MissionCliSetCharName, MissionCliSetAccountName,
//                MissionCliGetCharName, MissionCliGetAccountName, MissionCliSendCreateCharacter
//   Teams        MissionCliGetPartyName, MissionCliGetPartyTeam, MissionCliGetPartyTabard,
//                MissionCliGetPartyIdValue, MissionCliGetPartyIdValue2, MissionCliGetPartyExtra,
//                MissionCliGetTeamCount, MissionCliGetAgentTeam, MissionCliValidateTeam,
//                MissionCliGetTeamKeys
//   Travel       MissionCliStartTravel, MissionCliStopTravel, MissionCliEnterGame,
//                MissionCliRequestGameByKey, RedirectMission, MissionCliRetryRequest,
//                MissionCliCancelConnect, MissionCliCancelTravel, MissionCliReconnect,
//                MissionCliHasReconnectRecord, MissionCliGetReconnectAddress,
//                MissionCliDropReconnectRecord, MissionCliGetServerAddress
//   Downloads    MissionCliSetTextLanguage, MissionCliSetAudioLanguage,
//                MissionCliBuildSkillFileSet, MissionCliResetDownloads
//   Tournaments  MissionCliGetTournament, MissionCliNextTournament, MissionCliGetTournamentCount,
//                MissionCliGetRegistrationValue, MissionCliGetStandingEntry,
//                MissionCliGetStandingCount, MissionCliRequestTournamentStage,
//                MissionCliUpdateTournamentNotice
//
// The state lives in property-context slot 17 and is touched on the game thread only. Game
// messages reach it through the mission channel's receive table (registered at static
// initialisation); a message that breaks a rule the client relies on (a map id beyond the map
// table, a malformed manifest) is logged with severity "Error", changes nothing and fails the
// connection. Requests leave only while a game connection exists; without one they are logged and
// dropped. Results of the game-client API arrive as EVENT_POST records (codes 29, 30 and 31).
#pragma once

#include "Base/Os/Types.h"
#include "Net/Cli/ClientFeature.h"

#include <memory>
#include <vector>

constexpr u32 MISSION_MAP_OUTPOST = 0;
constexpr u32 MISSION_MAP_GAME    = 1;
constexpr u32 MISSION_MAPS        = 2;  // no map

constexpr u32 PLAYER_FLAG_CONNECTED = 0x2;
constexpr u32 GAME_TYPES = 17;
constexpr u32 MISSION_LANGUAGES = 18;  // districtLanguage: none
constexpr u32 MISSION_CLIENT_FEATURES = CLIENT_FEATURES;
constexpr u32 MISSION_ADDRESS_BYTES = 24;

// ---- Instance ----------------------------------------------------------------------------------
u32 MissionCliGetMap();              // MISSION_MAP_*
u32 MissionCliGetMapId();            // CONST_MISSIONS when none
u32 MissionCliGetPlayerMapId();      // the map of the player's own character
i32 MissionCliGetDistrictNumber();   // -1 none
u32 MissionCliGetDistrictLanguage(); // MISSION_LANGUAGES none
u32 MissionCliGetPlayerId();
u32 MissionCliIsConnected();
u32 MissionCliIsDeveloper();
u32 MissionCliIsGameMaster();
u32 MissionCliIsObserver();
u32 MissionCliUsesPvpAccess();
u32 MissionCliIsTravelling();        // a game request or a game-server connection is pending
// The map type, the world (not the region) and the map flags of the current map's row.
// Asserts "context->mapId < MISSIONS".
u32 MissionCliGetMapType();
u32 MissionCliGetMapRegion();
u32 MissionCliGetMapFlags();
u32 MissionCliIsMapChapter5();
u32 MissionCliGetGameType(u32 mapId, u32 pvp);  // GAME_TYPES when the map's type has none
u32 MissionCliIsChatRuleMap();
u32 MissionCliIsAltEffectTerritory();              // the network client's territory is 5 or 6
u32 MissionCliIsAltEffectTerritory(u32 territory);  // territory is 5 or 6
u64 MissionCliGetServerTime();     // local system time (100 ns) plus the server's offset
u32 MissionCliGetSummaryValue();

// ---- Named values ------------------------------------------------------------------------------
// Each of the three tables (integers 0x183, texts 0x184, tunables 0x185) holds at most
// MISSION_CONFIG_NAMES names for the life of the context: a new name past that fails the
// connection, while a value for a held name still replaces it.
constexpr u32 MISSION_CONFIG_NAMES = 4096;
u32 MissionCliGetConfigValue(const char* name, u32 defaultValue);  // the tunable, or defaultValue
u32 MissionCliGetConfigFlag(const char* name, u32 defaultValue);   // 1 when the tunable is nonzero

// ---- Account and character ---------------------------------------------------------------------
u32 MissionCliGetChapterAccess();     // extra OR own, computed on first use
u32 MissionCliGetOwnChapterAccess();
u32 MissionCliGetPvpChapterAccess();
void MissionCliResetChapterAccess();  // recomputed on next use
const u8* MissionCliGetCharId();      // 16 bytes
void MissionCliSetCharId(const u8 id[16]);
void MissionCliSetCharName(const char16_t* name);     // at most 19 characters kept
void MissionCliSetAccountName(const char16_t* name);  // at most 63 characters kept
const char16_t* MissionCliGetCharName();
const char16_t* MissionCliGetAccountName();
// Message 0x8b {name (at most 19 characters), 8 bytes of creation data, value}.
void MissionCliSendCreateCharacter(const char16_t* name, const u8 data[8], u32 value);

// ---- Teams of a game map (each asserts "context->map == MISSION_MAP_GAME" but the check) ------
// The coded name of a game party: its player's (text 8), its guild's (text 2654) or its own (text
// 2656); text 3 without an entry. The text stays valid until the next call.
const char16_t* MissionCliGetPartyName(u32 partyId);
u32 MissionCliGetPartyTeam(u32 partyId);
const u8* MissionCliGetPartyTabard(u32 partyId);  // 28 bytes, or null
u32 MissionCliGetPartyIdValue(u32 partyId);       // 0 while the party's record has not arrived
u32 MissionCliGetPartyIdValue2(u32 partyId);
u32 MissionCliGetPartyExtra(u32 partyId);         // 7 without an entry
u32 MissionCliGetTeamCount();
u32 MissionCliGetAgentTeam(u32 teamToken, u32 n);  // 0 when absent
u32 MissionCliValidateTeam(u32 teamToken);
void MissionCliGetTeamKeys(std::vector<u32>* keys);  // appends

// ---- Travel ------------------------------------------------------------------------------------
void MissionCliStartTravel();  // the network results' handler (EVENT_POST, priority 0)
void MissionCliStopTravel();   // unregisters it; leaves the game when connected; drops the record
void MissionCliEnterGame(const void* characterRecord);
void MissionCliRequestGameByKey(u32 gameType, const u8 key[16]);
// A game request of kind 3; region -3 (as u32) is the current region. A game type of
// GAME_TYPES or more is logged ("RedirectMission: %d %08x") and nothing is requested.
void RedirectMission(u32 gameType, u32 mapId, u32 region, u32 district, u32 value);
void MissionCliRetryRequest();
void MissionCliCancelConnect();
void MissionCliCancelTravel();
u32  MissionCliReconnect();  // 1 when a valid reconnect record started a connection
u32  MissionCliHasReconnectRecord(const u8 charId[16]);
void MissionCliGetReconnectAddress(u8 out[MISSION_ADDRESS_BYTES]);  // zeros without a valid record
void MissionCliDropReconnectRecord();
void MissionCliGetServerAddress(u8 out[MISSION_ADDRESS_BYTES]);

// ---- Downloads ---------------------------------------------------------------------------------
void MissionCliSetTextLanguage(u32 language);   // up to 10: tells the server when connected, clears the preload mask
void MissionCliSetAudioLanguage(u32 language);
void MissionCliBuildSkillFileSet();
void MissionCliResetDownloads();

// The payload of UI_MSG_MAP_LOAD: the game view loads the map and sets *result (nonzero on
// success) during the broadcast.
struct MissionMapLoadMsg {
    const char16_t* path;  // the map file's archive path
    u32             mapId;
    u32             map;
    u32             x, y;
    float           facing;  // radians
    u32             value;
    u32*            result;
};

// ---- Mission status ------------------------------------------------------------------------------
// The mission clock, up to 32 progress bars that fill at the server's rates, the score counters,
// texts assembled from pieces, and the announcements of game events. A progress-bar message that
// breaks the server's rules (an id of 32 or more, a second bar under an id in use, a change of an
// absent bar) fails the connection with an Error line; clock and score messages without a clock
// or counter are ignored. Text pieces gather up to MISSION_TEXT_UNITS units until a text takes
// them: a piece past that fails the connection, the pieces before it kept.
constexpr u32 MISSION_PROGRESS_BARS = 32;
constexpr u32 MISSION_TEXT_UNITS = 65536;
constexpr u32 MISSION_COLOR_GREEN = 0xff00ff00;
constexpr u32 MISSION_COLOR_RED   = 0xffff0000;
constexpr u32 MISSION_COLOR_WHITE = 0xffffffff;

struct MissionCliClockMsg {  // UI_MSG_MISSION_CLOCK_CHANGED
    u32             flag0, flag1;  // the server's display flags
    const char16_t* caption;
};

struct MissionCliProgressBar {  // MissionCliGetProgressBar
    u32             id;
    const char16_t* title;  // null: none
    const char16_t* text;   // null: none
    i32             value;
    f32             rate;  // fill change per second
    f32             fill;  // 0..1
    u32             word1, word2;
};

struct MissionCliAnnouncement {  // UI_MSG_ANNOUNCEMENT
    const char16_t* text;     // coded
    const char16_t* subtext;  // coded, or null
    u32             zero;
    f32             seconds;  // -1: the window's own duration
    u32             colour;   // 0xAARRGGBB
};

struct MsnScoreEntry;
struct MissionCliScoreMsg {  // UI_MSG_SCORE_SET
    u32                  index;
    const MsnScoreEntry* entry;
};

struct MissionCliTeamRecordMsg {  // UI_MSG_MISSION_TEAM_RECORD (message 0x188)
    u32             block[4];
    const char16_t* name;
    u32             value;
    u32             bytes;
    const u8*       data;
};

// 0 and *out 0 without a clock; else 1 and the elapsed milliseconds (counting up) or those left
// (counting down, 0 once past the limit).
u32  MissionCliGetClockTime(u32* out);
// 1 and the bar; 0 and a zeroed record for an absent bar.
u32  MissionCliGetProgressBar(u32 id, MissionCliProgressBar* out);
void MissionCliUpdate(f32 seconds);  // each frame: every bar's fill moves at its rate, within 0..1
u32  MissionCliGetScoreTime(u32 index);

// ---- Feat board --------------------------------------------------------------------------------
struct MissionCliFeatRow {
    u32                   board, valueByte, page, row, value;
    const char16_t*       text;
    u32                   nameCount;  // 0..8
    const char16_t*       names[8];   // null for a missing name
    std::vector<char16_t> block;      // the text, then each name, each terminated
};
// The board keeps at most MISSION_FEAT_PAGES pages until the context resets: a row of a new page
// past that fails the connection.
constexpr u32 MISSION_FEAT_PAGES = 4096;
// A page completed less than 60 s ago answers at once with UI_MSG_FEAT_PAGE; otherwise message
// 0x8d asks the server for it.
void                     MissionCliRequestFeatPage(u32 board, u32 page);
const MissionCliFeatRow* MissionCliGetFeatRow(u32 board, u32 page, u32 row);  // null when absent

// ---- Observable games ------------------------------------------------------------------------------
struct MissionCliObservedTeam {
    u32             value;     // the group's second byte
    u32             flagA;     // bit 0 of its first byte
    u32             flagB;     // bit 1 of its first byte
    u32             bytes[5];
    u32             word;      // its u16
    u32             last;      // its last byte
    const char16_t* name;
};
struct MissionCliObservableGame {
    u32                    gameKey;
    u32                    a, b;     // the message's two u16
    u32                    c, d, e;  // its three bytes
    u32                    teamCount;  // 0..2; the entries beyond it are zero
    MissionCliObservedTeam teams[2];
    std::vector<char16_t>  names;
};
// A list gathers at most MISSION_OBSERVABLE_GAMES games until the server completes it: a game past
// that fails the connection, the games before it kept.
constexpr u32 MISSION_OBSERVABLE_GAMES = 4096;
// Message 0x8f at most every 15 s; sooner, UI_MSG_OBSERVABLE_GAMES tells the list is current.
void                            MissionCliRequestObservableGames();
u32                             MissionCliGetObservableGameCount();
const MissionCliObservableGame* MissionCliGetObservableGame(u32 index);    // null beyond the count
const MissionCliObservableGame* MissionCliFindObservableGame(u32 gameKey);  // null when absent
void MissionCliObserveGame(u32 gameKey);  // message 0x8e; the key must be one of the list

// ---- Tournaments ---------------------------------------------------------------------------------
// Tournament lists arrive in batches (messages 0x16f ... 0x170) that replace the current set at
// once; registrations and committed standings come beside them. Tournament ids lie below
// MISSION_TOURNAMENT_IDS and stage numbers below MISSION_TOURNAMENT_STAGES: a message beyond them
// fails the connection, as does one that nests or ends a batch out of turn or names an absent
// tournament. The client holds at most MISSION_TOURNAMENT_REGISTRATIONS registrations and collects
// at most MISSION_TOURNAMENT_STANDINGS standings for a stage: a message past either fails the
// connection too.
constexpr u32 MISSION_TOURNAMENT_IDS = 65536;
constexpr u32 MISSION_TOURNAMENT_STAGES = 1024;
constexpr u32 MISSION_TOURNAMENT_REGISTRATIONS = 65536;
constexpr u32 MISSION_TOURNAMENT_STANDINGS = 65536;

struct MissionCliStanding {  // one row of a stage's standings (message 0x178)
    u32      g1;
    char16_t name[32];
    char16_t tag[6];  // at most 4 characters
    i32      g4;      // -1 for the wire's 0xffff
    u32      g5, g6, g7, g8, g10, g9, g11, g12, g13, g14, g16, g15, g17, g18, g19;
    u32      position;  // 1-based order within its stage
    u32      g20;
};

struct MissionCliTournamentStage {
    u32                                              requestTime;  // TimeGetMs of the last request
    u32                                              value;
    std::vector<std::unique_ptr<MissionCliStanding>> entries;
};

struct MissionCliTournament {  // message 0x171 or 0x174
    u32 id;
    u32 type;        // 1: its notice shows in maps of type 4, 0: of type 15, else both
    u32 nameTextId;
    u32 f4, serverTime, f6, startTime, f8, f9, f10, formatKind, f12, f13, f14, f15, f16, f17;
    u32 f18, f21, f20, f22;
    u32 period;  // 0..5
    u32 f19;
    u32 offset;  // TimeGetSeconds at arrival minus serverTime
    std::vector<std::unique_ptr<MissionCliTournamentStage>> stages;  // by stage number; absent null
};

struct MissionCliRegistration {
    u32      tournamentId;
    u32      value;
    u32      status;
    char16_t name[32];
};

// The payload of UI_MSG_TOURNAMENT_NOTICE (all zero: no notice).
struct MissionCliTournamentNotice {
    const char16_t* text;  // coded
    u32             icon;
    u32             tournamentId;
    u32             remainingSeconds;
};

const MissionCliTournament* MissionCliGetTournament(u32 id);         // current set; null when absent
const MissionCliTournament* MissionCliNextTournament(u32* cursor);   // from *cursor on; advances it
u32                         MissionCliGetTournamentCount();
u32                         MissionCliGetRegistrationValue(u32 id);  // first registration's; 0 none
const MissionCliStanding*   MissionCliGetStandingEntry(u32 id, u32 stage, u32 index);
u32                         MissionCliGetStandingCount(u32 id, u32 stage);
// Message 0x96 for a tournament of the current set: 0 when sent; the milliseconds since the last
// request when that was less than 2,000 ms ago (nothing sent); 0 and nothing sent for an absent
// tournament.
u32  MissionCliRequestTournamentStage(u32 id, u32 stage);
void MissionCliUpdateTournamentNotice();

// The handler of a server text shown to the windows (message 0x19c here; the party client's
// table takes it for its message 0x1d4): broadcasts UI_MSG_MISSION_SERVER_TEXT {text}.
int MissionCliOnServerText(const void* record, void*);
