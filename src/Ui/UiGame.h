// The "Game" frame (child 2 of the root): it holds the screen the player sees (pregame, account
// screens, character creation, store, loading screen or game view) with the dialogs of the moves
// between them, and answers the UI state (UiGetState, Ui/Services/UiState.h). The mission and
// network clients' events reach it as UI messages; the children's notifications and the player's
// travel requests become moves between screens and mission-client or party requests.
//
//   UiGameProc             frame procedure (made by the root)
//   CONTROL_*              its children
//   UiTravelRequest        a destination; UI_TRAVEL_*, its kinds
//   PREGAME_MSG_*          what it sends the pregame frame; PREGAME_NOTIFY_* what it hears
//   UiAccountRecord        the login's record (pregame notification 12)
//   UiCharacterRecord      a character to enter the world with (pregame 13, creation 9)
//   UiGameSummary          the character summary the frame keeps and saves
//   UiGameScreenProcs      the screens' frame procedures, filled by the screens' modules
//   UiGameServices         the game clients' operations it calls; unfilled entries are the
//                          landed modules' calls or do nothing (docs/stand-ins.md)
//
// One Game frame at a time ("!s_instance++"). Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

// Children of the Game frame.
constexpr u32 CONTROL_LOADING            = 0;
constexpr u32 CONTROL_ACCOUNT_CREATE     = 1;
constexpr u32 CONTROL_ACCOUNT            = 2;
constexpr u32 CONTROL_CHAR_CREATE        = 3;
constexpr u32 CONTROL_STORE              = 4;
constexpr u32 CONTROL_PREGAME            = 5;
constexpr u32 CONTROL_GAME_VIEW          = 6;
constexpr u32 CONTROL_SKILL_TEXT_OFFER   = 7;
constexpr u32 CONTROL_NET_CANCEL         = 8;   // the creation connection's wait
constexpr u32 CONTROL_RECONNECT          = 9;   // after a lost game
constexpr u32 CONTROL_RECONNECT_ACCOUNT  = 10;  // at login
constexpr u32 CONTROL_MSG_OK             = 11;
constexpr u32 CONTROL_MSG_CONFIRM        = 12;
constexpr u32 CONTROL_NET_CANCEL_TRAVEL  = 13;  // a travel's wait
constexpr u32 CONTROL_NOTICE             = 14;
constexpr u32 CONTROL_OTHER_DIALOG       = 15;  // made by other screens: 7 logs out, 8 back to the pregame
constexpr u32 CONTROL_ERROR              = 16;
constexpr u32 CONTROL_NOTICE_LATE        = 17;
constexpr u32 CONTROL_GAME_CHILDREN      = 18;

// Messages to the pregame frame (its class answers them from 85 up).
constexpr u32 PREGAME_MSG_CREATE_END     = 85;
constexpr u32 PREGAME_MSG_CREATE_BEGIN   = 86;
constexpr u32 PREGAME_MSG_GET_STATE      = 93;  // p2 = u32*: 1 login, 2 character select, 3 kind page, 5 none
constexpr u32 PREGAME_MSG_LOGIN          = 94;  // p1 = const UiPregameLogin*
constexpr u32 PREGAME_MSG_LOGIN_DONE     = 95;  // p1 = const UiAccountRecord*
constexpr u32 PREGAME_MSG_REFRESH_SELECT = 97;
constexpr u32 PREGAME_MSG_SHOW           = 98;  // p1 = show (0 or 1, as a pointer-sized value)

// The automatic login handed to the pregame.
struct UiPregameLogin {
    const char16_t* accountName;
    const char16_t* password;
    const char16_t* characterName;
};

// Notifications of the pregame frame to the Game frame.
constexpr u32 PREGAME_NOTIFY_ACCOUNT_CREATE        = 7;   // p1: the creation screen's parameter
constexpr u32 PREGAME_NOTIFY_ACCOUNT               = 8;
constexpr u32 PREGAME_NOTIFY_ACCOUNT_CREATE_SIMPLE = 9;
constexpr u32 PREGAME_NOTIFY_ACCOUNT_LINKED        = 10;
constexpr u32 PREGAME_NOTIFY_STORE                 = 11;  // p1: three words for the store
constexpr u32 PREGAME_NOTIFY_LOGGED_IN             = 12;  // p1: const UiAccountRecord*
constexpr u32 PREGAME_NOTIFY_PLAY                  = 13;  // p1: const UiCharacterRecord*
constexpr u32 PREGAME_NOTIFY_ACCOUNT_NAME          = 14;  // p1: the account name (coded text)
constexpr u32 PREGAME_NOTIFY_CREATE_CONNECT        = 15;  // p1: the creation kind, or null

// UI states of the pregame (its answer to PREGAME_MSG_GET_STATE) are UI_STATE_PREGAME_*.

struct UiAccountRecord {
    u32             accountKey[4];
    const char16_t* email;
    i32             territory;     // -1: none chosen yet
    u32             accountState[4];
};

struct UiCharacterRecord {
    u8              charId[16];
    const char16_t* name;
    u32             mapId;         // CONST_MISSIONS (880): the character's own
    u32             friendStatus;
    u32             summaryType;
    u32             summaryBytes;
    const u8*       summary;
};

constexpr u32 UI_TRAVEL_KEY    = 0;
constexpr u32 UI_TRAVEL_MAP    = 1;
constexpr u32 UI_TRAVEL_RETURN = 2;
constexpr u32 UI_TRAVEL_NONE   = 3;

constexpr i32 UI_TRAVEL_REGION_ANY           = -3;
constexpr i32 UI_TRAVEL_REGION_INTERNATIONAL = -2;
constexpr i32 UI_TRAVEL_LANGUAGE_ANY         = -1;

struct UiTravelRequest {
    u8  key[16];   // kind UI_TRAVEL_KEY; zero otherwise
    u32 district;  // 0: any
    i32 language;  // -1: any
    u32 map;       // CONST_MISSIONS: none
    i32 region;    // -3: any, -2: international
    u32 kind;      // UI_TRAVEL_*
};

// The character summary the frame decodes when a character enters and saves when the world is
// left: the last map with its key and position, the character's professions and flags, and the
// equipment.
constexpr u32 UI_SUMMARY_ITEMS       = 11;
constexpr u32 UI_SUMMARY_PROFESSIONS = 11;  // professions 0..10
struct UiGameSummary {
    u32 profession;       // primary
    u32 secondProfession;
    u32 mapId;
    u8  key[16];          // a keyed destination, zero for a plain map
    u32 positionValid;
    u32 mapKind;
    u32 instanceValue;
    u32 characterFlags;
    u32 playerFlags;      // bits 0, 1 and 2
    u32 itemCount;
    u32 items[UI_SUMMARY_ITEMS];  // composite ids of the equipment
};

constexpr u32 UI_GAME_FIXED_MAP        = 549;
constexpr u32 UI_GAME_TEXT_OK          = 23;
constexpr u32 UI_GAME_TEXT_YES         = 25;
constexpr u32 UI_GAME_TEXT_NO          = 26;
constexpr u32 UI_GAME_TEXT_RECONNECT_ACCOUNT = 47344;
constexpr u32 UI_GAME_TEXT_RECONNECT_LOST    = 47342;
constexpr u32 UI_GAME_TEXT_RECONNECT_ERROR   = 47343;
constexpr u32 UI_GAME_TEXT_RECONNECT_FAILED  = 47358;
constexpr u32 UI_GAME_TEXT_LANGUAGE_CHANGED  = 1382;  // {coded 1}: the old language's name
constexpr u32 UI_GAME_TEXT_ACCOUNT_BLOCKED   = 1260;
constexpr u32 UI_GAME_ERROR_KIND_CONNECT = 29;
constexpr u32 UI_GAME_ERROR_KIND_LEFT    = 31;
constexpr u32 UI_GAME_SUPPORT_LINK_ACCOUNT = 48;
constexpr u32 UI_GAME_SUPPORT_LINK_SIGNUP  = 26;

// Download priority modes.
constexpr u32 UI_DOWNLOAD_MODE_PREGAME = 1;
constexpr u32 UI_DOWNLOAD_MODE_SCREEN  = 2;  // character creation or the store
constexpr u32 UI_DOWNLOAD_MODE_LOADING = 3;
constexpr u32 UI_DOWNLOAD_MODE_GAME    = 4;

u32 UiGameProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The screens' frame procedures; an unfilled one is an empty frame class (the screen is not built).
struct UiGameScreenProcs {
    FrameProc accountCreate;
    FrameProc account;
    FrameProc charCreate;     // create parameter: const UiCharCreateParam*
    FrameProc store;          // create parameter: const u32[3]
    FrameProc pregame;        // create parameter: the account name (coded text) or null
    FrameProc gameView;       // create parameter: the map load's connect flags (u32, pointer-sized)
    FrameProc skillTextOffer;
};
struct UiCharCreateParam {
    u32     kindGiven;  // the creation connection was started with a kind
    FrameId pregame;
};
void UiSetGameScreenProcs(const UiGameScreenProcs* procs);  // replaces the table; null empties it

// A map load as the mission client hands it over (MissionMapLoadMsg), read for the camera start.
struct UiMapBringUp {
    u32   mapId;
    f32   position[2];
    f32   facing;  // radians
};

struct UiGameServices {
    // Mission client (Mission/Cli): unfilled, the landed calls.
    void (*missionStartIntake)();                 // its network results: MissionCliStartTravel
    void (*missionStopIntake)();                  // MissionCliStopTravel
    void (*missionSetAccountName)(const char16_t* name);
    const char16_t* (*missionGetAccountName)();
    void (*missionSetCharacter)(const u8 charId[16], const char16_t* name);
    u32 (*missionRoutesTravelThroughParty)();     // mission flag bit 1; unfilled 0
    u32 (*missionIsObserver)();
    u32 (*missionUsesPvpAccess)();
    u32 (*missionGetPlayerMapId)();
    void (*missionTravelToMap)(u32 mapId, u32 pvpVariant, i32 region, u32 district, i32 language);
    void (*missionEnterByKey)(const u8 key[16]);
    void (*missionReturnTravel)();
    void (*missionStopConnection)();              // MissionCliCancelTravel, then MissionCliCancelConnect
    u32 (*missionIsConnecting)();                 // MissionCliIsTravelling
    void (*missionStartCreateConnection)(const void* kind);  // unfilled: nothing (not built)
    void (*missionRetry)();                       // MissionCliRetryRequest
    u32 (*missionReconnect)();                    // 1: a saved game started a connection
    u32 (*missionHasReconnectGame)();             // for the current character
    void (*missionDeleteSavedGame)();             // archive file 11
    // The current map instance: kind (MISSION_MAP_*), map type, district language and region.
    void (*missionGetDistrict)(u32* mapKind, u32* mapType, u32* language, i32* region);
    // Game connection, chat, friends, guilds, crash reports.
    void (*netDisconnect)();                      // NetGameClientDisconnect
    void (*netSendGame)(u32 bytes, const void* record);  // party travel; unfilled: logged, not sent
    u32 (*netGetAccountData)(u32* bytes, const void** data);  // the login's account blob
    void (*chatClearAll)();
    void (*friendSetStatus)(u32 status);
    void (*friendStartIntake)();
    void (*friendStopIntake)();
    void (*guildResetAccount)();
    void (*crashSetEmail)(const char16_t* email);  // ErrSetReplyAddress
    // The current character's summary: taken from the composite (0: none), decoded from bytes
    // (0: not decoded), sent to the network client, taken from the network client's list.
    u32 (*summaryTake)(UiGameSummary* out);
    u32 (*summaryDecode)(u32 type, u32 bytes, const u8* data, UiGameSummary* out);
    void (*summarySend)(const UiGameSummary* summary, u32 value);
    u32 (*summaryItemIsKnown)(u32 compositeId);
    void (*summaryFromNetwork)(u8 charId[16], const char16_t** name);
    // Map, sound, models and fonts.
    u32 (*mapCreate)(const char16_t* path);       // MapLoad with no options; 1 when a map was made
    u32 (*mapIsCreated)();
    void (*mapDestroy)();                         // MapUnload
    void (*mapBringUp)(const UiMapBringUp* load); // the map's id, then its first camera
    void (*soundStopAll)(u32 fadeMs);
    void (*soundSetMap)(u32 mapId, u32 missionMap);
    void (*compositeResetDefault)();
    void (*agentViewResetMap)();                  // AvResetMap: the old map's agents go, kind and row follow
    void (*fontsPurge)(u32 unusedSeconds);
    void (*releaseModelViews)();                  // FrameReleaseModelViews
    void (*iconCacheAddRef)();
    void (*iconCacheRelease)();
    void (*iconCacheTrim)();
    void (*iconPreload)(u32 count, const u32* fileIds);
    // Downloader and its indicator.
    void (*downloadSetMode)(u32 mode);
    void (*downloadRestartManifests)();
    void (*downloadCancelAll)();
    void (*downloadStatsEnable)(int on);          // DnStatSetEnabled
    void (*districtCountsPurge)();
    void (*openSupportLink)(u32 link);            // UiOpenUrlId
};
// Replaces the table (unfilled entries take their defaults); null restores every default.
void UiSetGameServices(const UiGameServices* services);
