// The "Game" frame: the screen children, the UI state, travel, map loads, leaving and logout.
#include "Ui/UiGame.h"

#include "AgentView/AgentView.h"
#include "Base/Os/Err.h"
#include "Base/Os/Install.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Chat/Chat.h"
#include "Composite/Composite.h"
#include "Const/ConstMission.h"
#include "Const/ConstUiMsgIds.h"
#include "Download/Dn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Gr/Font/GrFont.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Friend/FriendCli.h"
#include "Guild/Cli/GuildCli.h"
#include "Lang/Lang.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/GameLib/GmDistrict.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlMsgBox.h"
#include "Ui/Dialog/UiDialog.h"
#include "Ui/Dialog/UiError.h"
#include "Ui/Dialog/UiReconnect.h"
#include "Ui/DnStat.h"
#include "Ui/Game/Controls/GmCtlSkImage.h"
#include "Ui/Loading/LdFrame.h"
#include "Ui/Services/UiDistrictCounts.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/Services/UiServices.h"
#include "Ui/Services/UiState.h"
#include "Ui/Ui.h"
#include "Ui/UiContext.h"
#include "Ui/UiPrivate.h"

#include <cmath>
#include <cstring>

namespace {

// s_flags
constexpr u32 FLAG_CREATE_CONNECTION = 0x1;  // a character-creation connection is under way
constexpr u32 FLAG_CREATE_KIND       = 0x2;  // ... started with a creation kind
constexpr u32 FLAG_TO_LOGIN          = 0x4;  // leaving ends at the login screen
// While this is set, StateOf reports the game view as leaving. ShowLoading, ShowPregame and
// BackToPregame clear it together with the other flags.
constexpr u32 FLAG_LEAVING           = 0x8;  // a leave of the game was requested

constexpr u32 CONNECT_FLAG_HOLD_LOADING = 0x1;  // the loading screen stays until UI_MSG_CINEMATIC_START

constexpr u32 STYLE_LOADING      = 0x80;
constexpr u32 STYLE_CHAR_CREATE  = 0x80;
constexpr u32 STYLE_STORE        = 0x40;
constexpr u32 STYLE_PREGAME      = 0x80;
constexpr u32 STYLE_GAME_VIEW    = 0x80;
constexpr u32 STYLE_RECONNECT    = 0x20;
constexpr u32 STYLE_ACCOUNT_NEW  = 0x4000;   // account screen for an account without a territory
constexpr u32 STYLE_ACCOUNT_SIMPLE = 0x8000;
constexpr u32 STYLE_ACCOUNT_LINKED = 0x2000;
constexpr u32 STYLE_MSG_OK       = 0x288000;
constexpr u32 STYLE_MSG_CONFIRM  = 0x294000;

constexpr u32 MAP_TYPE_GUILD_HALL   = 4;
constexpr u32 MAP_TYPE_NO_DISTRICT  = 19;
constexpr u32 MAP_TYPE_START        = 21;
constexpr u32 FRIEND_STATUS_OFFLINE = 0;
constexpr u32 FRIEND_STATUS_ONLINE  = 1;
constexpr u32 FRIEND_STATUS_ENTER   = 4;  // becomes online
constexpr u32 PREF_FLAG_SKILL_TEXT_OFFER = 37;
constexpr u32 MUSIC_MODE_MISSION = 1, MUSIC_MODE_OUTPOST = 2;
constexpr u32 SOUND_FADE_MS   = 500;
constexpr u32 FONT_PURGE_SECONDS = 300;
constexpr i32 LANGUAGES      = (i32)MISSION_LANGUAGES;  // 18
constexpr i32 TERRITORIES    = 7;

// Party travel requests on the game connection.
constexpr u32 GAME_MSG_TRAVEL_KEY    = 176;
constexpr u32 GAME_MSG_TRAVEL_MAP    = 177;
constexpr u32 GAME_MSG_TRAVEL_RETURN = 178;

// The state below belongs to the process and not to a frame, so UiGameProc asserts that only one
// Game frame lives at a time.
u32             s_instance;
u32             s_flags;
// Taken from the value of the last map load that succeeded. CreateGameView and the
// UI_MSG_CINEMATIC_START case both test the hold bit in it, so exactly one of them closes the
// loading screen.
u32             s_missionConnectFlags;
// The mode waiting to be handed to the download service. SetDownloadMode stores it and OnUpdate
// applies it; LoadMap sets the game mode without the wait.
u32             s_downloadMode = UI_DOWNLOAD_MODE_PREGAME;
u32             s_downloadModeFrameCount;
// The last request given to Travel, kept so that the confirm box can repeat it. Its kind is
// UI_TRAVEL_NONE until the first travel.
UiTravelRequest s_lastTravel;
UiGameSummary   s_summary;

UiGameScreenProcs s_screens;
UiGameServices    s_gameServices;  // filled by UiSetGameServices or at the first creation

// ---- Defaults of the services --------------------------------------------------------------------
void Nothing() {}
u32  Zero() { return 0; }

void DefaultSetCharacter(const u8 charId[16], const char16_t* name) {
    MissionCliSetCharId(charId);
    MissionCliSetCharName(name);
}
// Region and language are signed in a request and unsigned here; the casts keep the bits, so a
// language of -1 passes as 0xFFFFFFFF.
void DefaultTravelToMap(u32 mapId, u32 pvpVariant, i32 region, u32 district, i32 language) {
    RedirectMission(MissionCliGetGameType(mapId, pvpVariant), mapId, (u32)region, district, (u32)language);
}
void DefaultEnterByKey(const u8 key[16]) {
    MissionCliRequestGameByKey(1, key);
}
void DefaultReturnTravel() {
    RedirectMission(1, 0, (u32)UI_TRAVEL_REGION_ANY, 0, (u32)-1);
}
// A stop ends whatever the wait is for: the game request still with the authentication server as
// well as a connection to the game server it led to.
void DefaultStopConnection() {
    MissionCliCancelTravel();
    MissionCliCancelConnect();
}
// The lookup goes by the character id the mission client holds at the time of the call.
u32 DefaultHasReconnect() {
    return MissionCliHasReconnectRecord(MissionCliGetCharId());
}
void DefaultGetDistrict(u32* mapKind, u32* mapType, u32* language, i32* region) {
    *mapKind = MissionCliGetMap();
    // An id at or past CONST_MISSIONS has no mission row, so it reports type 0 instead of being
    // looked up.
    const u32 mapId = MissionCliGetMapId();
    *mapType = mapId < CONST_MISSIONS ? ConstMissionGetClientData(mapId)->mapType : 0;
    *language = MissionCliGetDistrictLanguage();
    *region = (i32)NetGameClientGetRegion();
}
// Sends nothing and only logs the message id, read from the first word of the record. At most 4
// bytes are copied, so a shorter record is not read past its end. Travel gets here only when a
// replaced missionRoutesTravelThroughParty answers nonzero while this entry keeps its default.
void DefaultNetSendGame(u32 bytes, const void* record) {
    u32 id = 0;
    std::memcpy(&id, record, bytes < 4 ? bytes : 4);
    LogMsg(LOG_DEBUG, "Game: party travel message %u not sent (no party client)", id);
}
// On failure neither output is written, so the caller has to start them at zero and null, as
// AccountReady does.
u32 DefaultGetAccountData(u32* bytes, const void** data) {
    NetGameClientAccountData blob = {};
    if (!NetGameClientGetAccountData(&blob))
        return 0;
    *bytes = blob.bytes;
    *data = blob.data;
    return 1;
}
// 0 means that no summary is at hand: SaveCharacterSummary stops there, so with the defaults
// nothing is stored or sent.
u32 DefaultSummaryTake(UiGameSummary*) {
    return 0;
}
// 0 makes EnterWorld treat the character as one without a summary, which leads to map 0 unless the
// caller named a map or a key.
u32 DefaultSummaryDecode(u32, u32, const u8*, UiGameSummary*) {
    return 0;
}
void DefaultSummarySend(const UiGameSummary*, u32) {}
u32  DefaultItemIsKnown(u32) {
    return 1;
}
void DefaultSummaryFromNetwork(u8 charId[16], const char16_t** name) {
    // Static because the name handed back comes from this entry and is used after the return. The
    // next call overwrites it; the id is copied out.
    static GcCharacterEntry s_entry;
    NetGameClientGetCharacterSummary(nullptr, &s_entry);
    std::memcpy(charId, s_entry.id, 16);
    *name = s_entry.name;
}
u32 DefaultMapCreate(const char16_t* path) {
    return MapLoad(path, 0, nullptr, nullptr) ? 1 : 0;
}
u32 DefaultMapIsCreated() {
    return MapIsCreated() ? 1 : 0;
}

// The first camera of a new map: brought up once to it and rendered into a list that is thrown
// away, so that its textures and visibility are ready before the first frame shows. The models
// this first look meets count as ready whatever their textures, so that they show at once when the
// loading screen goes instead of fading in, and their detail is chosen from that eye.
void DefaultMapBringUp(const UiMapBringUp* load) {
    MapSetMissionId(load->mapId);
    constexpr f32 EYE_DISTANCE = 500.0f, EYE_HEIGHT = 300.0f;
    const f32     dx = std::cos(load->facing), dy = std::sin(load->facing);
    const Vec3    target = {load->position[0], load->position[1], 0.0f};
    // The eye stands 500 behind the target along the facing and 300 above it; up is negative z.
    // For a position of (1000, 2000) and a facing of 0, dx is 1 and dy is 0, so the target is
    // (1000, 2000, 0) and the eye is (500, 2000, -300).
    const Vec3    eye = {target.x - dx * EYE_DISTANCE, target.y - dy * EYE_DISTANCE, -EYE_HEIGHT};
    const Vec3    up = {0.0f, 0.0f, -1.0f};
    Vec3          view = {};
    // Has to run before ModelViewSet, which needs the view vector this call fills in.
    MapUpdate(0.0f, &eye, &target, &up, &view);
    // Paired with the call that passes false below. Code put between the two must not return
    // early, or materials would go on counting as ready in later frames.
    ModelForceMaterialsReady(true);
    MapRenderReflection(0.0f, 0, nullptr);
    ModelViewSet(eye.x, eye.y, eye.z, view.x, view.y, view.z);
    TArray<HGrModel> scratch;
    MapRender(0.0f, &scratch, nullptr, nullptr, nullptr);
    ModelForceMaterialsReady(false);
    GrDeviceFlush(nullptr);
}

void DefaultSoundSetMap(u32, u32 missionMap) {
    SndSetMusicState(missionMap ? MUSIC_MODE_MISSION : MUSIC_MODE_OUTPOST, 0);
}
// The fonts' rule is fixed: glyph data unused for five minutes (the caller's 300 seconds).
void DefaultFontsPurge(u32) {
    GrFontUnloadIdleRanges();
}
void DefaultDownloadSetMode(u32 mode) {
    DownloadSetMode(mode);
}
void DefaultDownloadStats(int on) {
    DnStatSetEnabled(on);
}

// Callers go through Svc() without testing for null, so an entry added to UiGameServices needs a
// default here as well.
UiGameServices Defaults() {
    UiGameServices s = {};
    s.missionStartIntake = MissionCliStartTravel;
    s.missionStopIntake = MissionCliStopTravel;
    s.missionSetAccountName = MissionCliSetAccountName;
    s.missionGetAccountName = MissionCliGetAccountName;
    s.missionSetCharacter = DefaultSetCharacter;
    // With 0 here, Travel takes its direct route through the mission client and builds no party
    // message.
    s.missionRoutesTravelThroughParty = Zero;
    s.missionIsObserver = MissionCliIsObserver;
    s.missionUsesPvpAccess = MissionCliUsesPvpAccess;
    s.missionGetPlayerMapId = MissionCliGetPlayerMapId;
    s.missionTravelToMap = DefaultTravelToMap;
    s.missionEnterByKey = DefaultEnterByKey;
    s.missionReturnTravel = DefaultReturnTravel;
    s.missionStopConnection = DefaultStopConnection;
    s.missionIsConnecting = MissionCliIsTravelling;
    s.missionStartCreateConnection = [](const void*) {};
    s.missionRetry = MissionCliRetryRequest;
    s.missionReconnect = MissionCliReconnect;
    s.missionHasReconnectGame = DefaultHasReconnect;
    s.missionDeleteSavedGame = MissionCliDropReconnectRecord;
    s.missionGetDistrict = DefaultGetDistrict;
    s.netDisconnect = NetGameClientDisconnect;
    s.netSendGame = DefaultNetSendGame;
    s.netGetAccountData = DefaultGetAccountData;
    s.chatClearAll = ChatClearAll;
    s.friendSetStatus = [](u32 status) {
        if (status < FRIEND_STATUSES)
            FriendSetMyStatus(status);
        else
            LogMsg(LOG_ERROR, "Game: friend status %u is no status; the status stays", status);
    };
    s.friendStartIntake = FriendCliStart;
    s.friendStopIntake = FriendCliStop;
    s.guildResetAccount = GuildCliPrepareReconnect;
    s.crashSetEmail = ErrSetReplyAddress;
    s.summaryTake = DefaultSummaryTake;
    s.summaryDecode = DefaultSummaryDecode;
    s.summarySend = DefaultSummarySend;
    s.summaryItemIsKnown = DefaultItemIsKnown;
    s.summaryFromNetwork = DefaultSummaryFromNetwork;
    s.mapCreate = DefaultMapCreate;
    s.mapIsCreated = DefaultMapIsCreated;
    s.mapDestroy = MapUnload;
    s.mapBringUp = DefaultMapBringUp;
    s.soundStopAll = SndStopAll;
    s.soundSetMap = DefaultSoundSetMap;
    s.compositeResetDefault = [] { CompositeSetDefault(nullptr); };
    s.agentViewResetMap = AvResetMap;
    s.fontsPurge = DefaultFontsPurge;
    s.releaseModelViews = Nothing;
    s.iconCacheAddRef = Controls::SkillImage::AcquireIconCache;
    s.iconCacheRelease = Controls::SkillImage::ReleaseIconCache;
    s.iconCacheTrim = Controls::SkillImage::TrimIconCache;
    s.iconPreload = Controls::SkillImage::PreloadIcons;
    s.downloadSetMode = DefaultDownloadSetMode;
    s.downloadRestartManifests = Nothing;
    s.downloadCancelAll = DownloadCancelAll;
    s.downloadStatsEnable = DefaultDownloadStats;
    s.districtCountsPurge = DistrictCountsPurge;
    s.openSupportLink = UiOpenUrlId;
    return s;
}

const UiGameServices& Svc() {
    return s_gameServices;
}

// ---- Screens -------------------------------------------------------------------------------------
u32 EmptyScreenProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

// A screen without a procedure still gets a frame that does nothing of its own, so child lookups
// and StateOf work the same whether or not the screens were registered.
FrameProc ScreenProc(FrameProc proc) {
    return proc ? proc : EmptyScreenProc;
}

// A child counts while it exists and is not being destroyed.
FrameId LiveChild(FrameId frame, u32 code) {
    const FrameId child = FrameGetChild(frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// The order of the tests is the order of precedence, because several children can be up at once.
// The pregame stays alive behind the creation screen and the store, so it is asked last; the
// loading screen can still be closing when the game view exists, so the game view is tested before
// it.
u32 StateOf(FrameId frame) {
    if (LiveChild(frame, CONTROL_CHAR_CREATE))
        return UI_STATE_CHAR_CREATE;
    if (LiveChild(frame, CONTROL_STORE))
        return UI_STATE_STORE;
    if (LiveChild(frame, CONTROL_GAME_VIEW))
        return s_flags & FLAG_LEAVING ? UI_STATE_GAME_LEAVING : UI_STATE_GAME;
    if (LiveChild(frame, CONTROL_LOADING))
        return UI_STATE_LOADING;
    if (LiveChild(frame, CONTROL_ACCOUNT))
        return UI_STATE_ACCOUNT;
    if (const FrameId pregame = LiveChild(frame, CONTROL_PREGAME)) {
        // Preset so that a pregame frame that leaves the message unanswered, such as an empty one,
        // reports no page.
        u32 state = UI_STATE_PREGAME_NONE;
        FrameSendMessage(pregame, PREGAME_MSG_GET_STATE, nullptr, &state);
        return state;
    }
    return UI_STATE_NONE;
}

void DestroyChild(FrameId frame, u32 code) {
    if (const FrameId child = FrameGetChild(frame, code))
        FrameDestroy(child);
}

// A screen asked for again while it is up (its button pressed twice) takes the place of the one up,
// as the dialogs below do: one child under each code.
FrameId Create(FrameId frame, u32 style, u32 code, FrameProc proc, void* param, int depth = 0) {
    DestroyChild(frame, code);
    // ShowLoading, StartCharacterCreation and OpenStore pass a local variable as param, so a
    // screen must take what it needs while it is being created and must not keep the pointer.
    const FrameId child = FrameCreate(frame, style, code, proc, param, nullptr);
    // 0 leaves the depth the frame was created with. The creation screen asks for 1 and the game
    // view for -1.
    if (depth)
        FrameSetDepth(child, depth);
    return child;
}

// Covers the screens that must not react while a network wait is up. ShowNetWait turns them off,
// and the cancelling or destruction of the wait turns them on again in OnNotify.
void EnableScreens(FrameId frame, int enable) {
    for (u32 code : {CONTROL_CHAR_CREATE, CONTROL_PREGAME, CONTROL_GAME_VIEW})
        if (const FrameId child = FrameGetChild(frame, code))
            FrameEnable(child, enable);
}

void SendPregame(FrameId frame, u32 msg, void* p1) {
    if (const FrameId pregame = FrameGetChild(frame, CONTROL_PREGAME))
        FrameSendMessage(pregame, msg, p1, nullptr);
}

// A question nobody answers leaves 0, so callers read silence as no.
int Ask(u32 msg) {
    int answer = 0;
    FrameBroadcast(msg, nullptr, &answer);
    return answer;
}

void BroadcastInGame(u32 inGame) {
    u32 words[2] = {inGame, 0};
    FrameBroadcast(UI_MSG_IN_GAME_CHANGED, words, nullptr);
}

// ---- Download mode -------------------------------------------------------------------------------
void SetDownloadMode(FrameId frame, u32 mode) {
    // A second call before OnUpdate has applied the first replaces its mode and starts the wait
    // again, so only the latest mode reaches the download service.
    s_downloadMode = mode;
    s_downloadModeFrameCount = 0;
    FrameRegisterMessage(frame, FRAME_MSG_UPDATE);
}

// The mode waits a frame, so that the new screen's own requests come first.
void OnUpdate(FrameId frame) {
    // The first update raises the count from 0 to 1 and returns. The second applies the mode and
    // unregisters, so the frame gets no updates once nothing is waiting.
    if (s_downloadModeFrameCount < 1) {
        ++s_downloadModeFrameCount;
        return;
    }
    Svc().downloadSetMode(s_downloadMode);
    if (s_downloadMode == UI_DOWNLOAD_MODE_PREGAME)
        Svc().downloadRestartManifests();
    FrameUnregisterMessage(frame, FRAME_MSG_UPDATE);
}

// ---- Message boxes -------------------------------------------------------------------------------
void ShowMessage(FrameId frame, const char16_t* text) {
    DestroyChild(frame, CONTROL_MSG_OK);
    UiMsgBoxCreate create{{text}, nullptr, nullptr};
    const FrameId box = FrameCreate(frame, STYLE_MSG_OK, CONTROL_MSG_OK, UiMsgBoxProc, &create, nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN5_TEXT, (void*)TextEncodeId(UI_GAME_TEXT_OK), nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
}

// The answer comes back to OnNotify under CONTROL_MSG_CONFIRM: button 6 repeats s_lastTravel and
// button 4 broadcasts UI_MSG_PREGAME_LEAVE.
void ShowConfirm(FrameId frame, const char16_t* text) {
    DestroyChild(frame, CONTROL_MSG_CONFIRM);
    UiMsgBoxCreate create{{text}, TextEncodeId(UI_GAME_TEXT_YES), TextEncodeId(UI_GAME_TEXT_NO)};
    const FrameId box = FrameCreate(frame, STYLE_MSG_CONFIRM, CONTROL_MSG_CONFIRM, UiMsgBoxProc, &create, nullptr);
    FrameAddClass(box, UiCtlDlgProc, 0);
}

// The code decides what a refusal does in OnNotify. Under CONTROL_RECONNECT it drops the saved
// game and logs out; under CONTROL_RECONNECT_ACCOUNT it only drops the saved game and the player
// stays logged in.
void ShowReconnect(FrameId frame, u32 code, u32 timed, u32 text) {
    DestroyChild(frame, code);
    UiReconnectCreate create{timed, TextEncodeId(text)};
    FrameCreate(frame, STYLE_RECONNECT, code, UiReconnectProc, &create, nullptr);
}

// A notice or an error under the Game frame takes the place of one still up under its code: the
// player may travel again before answering the last one. The language notice has no parent.
void ShowNotice(FrameId parent, u32 code, const char16_t* text) {
    if (parent)
        DestroyChild(parent, code);
    UiCreateNotice(parent, code, text, 0, 0);
}

void ShowError(FrameId frame, u32 code, u32 kind, const UiErrorRecord* record) {
    DestroyChild(frame, code);
    UiCreateError(frame, code, kind, record);
}

void ShowNetWait(FrameId frame, u32 code) {
    DestroyChild(frame, code);
    FrameCreate(frame, 0, code, DlgNetCancelProc, nullptr, nullptr);
    // Comes last because the destruction of an earlier wait enables the screens again through
    // OnNotify.
    EnableScreens(frame, 0);
}

// ---- Summary -------------------------------------------------------------------------------------
// A summary the server would refuse is not sent: it keeps the last good one.
void SaveCharacterSummary(u32 map, u32 value) {
    UiGameSummary summary = {};
    if (!Svc().summaryTake(&summary))
        return;
    if (summary.profession >= UI_SUMMARY_PROFESSIONS || summary.secondProfession >= UI_SUMMARY_PROFESSIONS) {
        LogMsg(LOG_ERROR, "Character summary profession invalid (%u, %u): not saved", summary.profession,
               summary.secondProfession);
        return;
    }
    // The count is bounded by the array size too, so a count that is too large reads nothing past
    // the items. A 0 entry is an empty slot and passes unchecked.
    for (u32 i = 0; i < summary.itemCount && i < UI_SUMMARY_ITEMS; ++i) {
        if (summary.items[i] && !Svc().summaryItemIsKnown(summary.items[i])) {
            LogMsg(LOG_ERROR, "Character summary item invalid (%u): not saved", summary.items[i]);
            return;
        }
    }
    // CONST_MISSIONS stands for the map the player is on: the id, map kind and instance value then
    // come from the mission client, and nothing is saved if that id is out of range. For a map
    // given by the caller, the kind, instance value and position flag stay as summaryTake filled
    // them.
    if (map == CONST_MISSIONS) {
        map = MissionCliGetMapId();
        if (map >= CONST_MISSIONS)
            return;
        summary.mapKind = MissionCliGetMap();
        summary.instanceValue = MissionCliGetSummaryValue();
        const u32 mapType = ConstMissionGetClientData(map)->mapType;
        // The position counts only on a map with a nonzero type that is not a game map. Type 4 on
        // an outpost gives 1; type 0, or a map kind of MISSION_MAP_GAME, gives 0.
        summary.positionValid = mapType != 0 && summary.mapKind != MISSION_MAP_GAME ? 1 : 0;
    }
    summary.mapId = map;
    s_summary = summary;
    Svc().summarySend(&summary, value);
}

// ---- Moves ---------------------------------------------------------------------------------------
// The loaded map goes, its agents before it (their views hold overlays on it); false without one.
bool DestroyMap() {
    if (!Svc().mapIsCreated())
        return false;
    Svc().agentViewResetMap();
    Svc().mapDestroy();
    return true;
}

// Shared by LeaveGame and the destruction of the Game frame, and may run with no map loaded. The
// summary is skipped while a character is being created, whether its connection is still under way
// or the creation screen answers that it is active.
void LeaveCleanup() {
    if (!(s_flags & FLAG_CREATE_CONNECTION) && !Ask(UI_MSG_CHAR_CREATE_QUERY_ACTIVE))
        SaveCharacterSummary(CONST_MISSIONS, 0);
    Svc().compositeResetDefault();
    DestroyMap();
    Svc().fontsPurge(FONT_PURGE_SECONDS);
}

// Starts over at the login: it clears the flags, destroys the children and makes a new pregame
// with the known account name, or null for an empty one. If the start info also holds a password
// and a security character name, the login is sent at once. Wiping the password makes that happen
// one time only, so a later logout comes back here and waits for the player.
void ShowPregame(FrameId frame) {
    s_flags = 0;
    SetDownloadMode(frame, UI_DOWNLOAD_MODE_PREGAME);
    FrameDestroyChildren(frame);
    const char16_t* name = Svc().missionGetAccountName();
    const FrameId   pregame =
        Create(frame, STYLE_PREGAME, CONTROL_PREGAME, ScreenProc(s_screens.pregame), (void*)(name && *name ? name : nullptr));
    if (name && *name && FrameIsValid(pregame)) {
        if (MainCliLoginInfo* start = IUiGetStartInfoForLogin()) {
            if (start->password[0] && start->securityCharacterName[0]) {
                UiPregameLogin login{name, start->password, start->securityCharacterName};
                FrameSendMessage(pregame, PREGAME_MSG_LOGIN, &login, nullptr);
                // The automatic login is handed over: the password is not kept any longer.
                OsSecureZero(start->password, sizeof(start->password));
            }
        }
    }
    FrameBroadcast(UI_MSG_PREGAME_LOGIN, nullptr, nullptr);
}

// Unlike Logout, this keeps the chat and the network session. The new pregame gets no account
// name, and no automatic login is tried.
void BackToPregame(FrameId frame) {
    Svc().friendSetStatus(FRIEND_STATUS_OFFLINE);
    BroadcastInGame(0);
    s_flags = 0;
    SetDownloadMode(frame, UI_DOWNLOAD_MODE_PREGAME);
    FrameDestroyChildren(frame);
    Create(frame, STYLE_PREGAME, CONTROL_PREGAME, ScreenProc(s_screens.pregame), nullptr);
}

// Ends in ShowPregame, which destroys the children of the Game frame. A caller that is handling a
// child's notification must not use that child afterwards, and a box meant to stay up has to be
// made after this returns.
void Logout(FrameId frame) {
    Svc().chatClearAll();
    Svc().friendSetStatus(FRIEND_STATUS_OFFLINE);
    // What the player changed in the account and character preferences leaves before the session;
    // what could not go is dropped with it rather than sent later over the next login's session.
    PrefSendServerData();
    Svc().netDisconnect();
    PrefDropServerData();
    BroadcastInGame(0);
    ShowPregame(frame);
}

bool IsPvpMapType(u32 mapType) {
    return mapType == 2 || mapType == 14 || mapType == 18;
}

// Takes one of two routes. The direct one puts up the cancel wait and calls the mission client; it
// is used when the party does not route travel, and for observers and PvP access even when it
// does. The party route only sends a message on the game connection and shows no wait. partyFlag
// travels in those messages and has no effect on the direct route.
void Travel(FrameId frame, const UiTravelRequest* request, u32 partyFlag) {
    if (FrameGetChild(frame, CONTROL_PREGAME))
        Svc().releaseModelViews();
    s_lastTravel = *request;
    if (!Svc().missionRoutesTravelThroughParty() || Svc().missionIsObserver() || Svc().missionUsesPvpAccess()) {
        ShowNetWait(frame, CONTROL_NET_CANCEL_TRAVEL);
        switch (request->kind) {
        case UI_TRAVEL_MAP: {
            // The range is tested before the lookup; a map id without client data is passed on as
            // not PvP.
            const u32 pvp = request->map < CONST_MISSIONS && IsPvpMapType(ConstMissionGetClientData(request->map)->mapType);
            Svc().missionTravelToMap(request->map, pvp ? 1 : 0, request->region, request->district, request->language);
            break;
        }
        case UI_TRAVEL_KEY: Svc().missionEnterByKey(request->key); break;
        case UI_TRAVEL_RETURN: Svc().missionReturnTravel(); break;
        default: break;
        }
        return;
    }
    switch (request->kind) {
    case UI_TRAVEL_KEY: {
        // Sent as raw bytes, so the layout is the message: id at 0, key at 4 and flag at 20, 24
        // bytes in all with no hidden padding.
        struct {
            u32 id;
            u8  key[16];
            u32 partyFlag;
        } m = {GAME_MSG_TRAVEL_KEY, {}, partyFlag};
        std::memcpy(m.key, request->key, 16);
        Svc().netSendGame(sizeof(m), &m);
        break;
    }
    case UI_TRAVEL_MAP: {
        // The explicit pad keeps the flag at offset 20 and makes the three bytes after the
        // language go out as zeros; the record is 24 bytes. The language is cut to one byte, so -1
        // is sent as 255.
        struct {
            u32 id, map;
            i32 region;
            u32 district;
            u8  language;
            u8  pad[3];
            u32 partyFlag;
        } m = {GAME_MSG_TRAVEL_MAP, request->map, request->region, request->district, (u8)request->language, {}, partyFlag};
        Svc().netSendGame(sizeof(m), &m);
        break;
    }
    case UI_TRAVEL_RETURN: {
        const u32 m[2] = {GAME_MSG_TRAVEL_RETURN, partyFlag};
        Svc().netSendGame(sizeof(m), m);
        break;
    }
    default: break;
    }
}

// Language and region are both i32, so the compiler does not notice when they are swapped. The
// order here is map, district, language, region, which differs from the order in
// missionTravelToMap.
UiTravelRequest MapRequest(u32 map, u32 district, i32 language, i32 region) {
    UiTravelRequest r = {};
    r.kind = UI_TRAVEL_MAP;
    r.map = map;
    r.district = district;
    r.language = language;
    r.region = region;
    return r;
}

// The key alone names the destination; CONST_MISSIONS marks the map as not given.
UiTravelRequest KeyRequest(const u8 key[16]) {
    UiTravelRequest r = MapRequest(CONST_MISSIONS, 0, UI_TRAVEL_LANGUAGE_ANY, UI_TRAVEL_REGION_ANY);
    r.kind = UI_TRAVEL_KEY;
    std::memcpy(r.key, key, 16);
    return r;
}

bool IsZeroKey(const u8 key[16]) {
    for (u32 i = 0; i < 16; ++i)
        if (key[i])
            return false;
    return true;
}

// Picks the destination in a fixed order: a map given by the caller, then a key given by the
// caller, then map 0 if the reset parameter is set or no summary could be decoded, then the
// summary's own key, and at last the summary's map. The in-game broadcast and the friend status go
// out before the travel request.
void EnterWorld(FrameId frame, u32 map, const u8 key[16], u32 friendStatus, u32 summaryType, u32 summaryBytes,
                const u8* summaryData) {
    BroadcastInGame(1);
    Svc().friendSetStatus(friendStatus == FRIEND_STATUS_ENTER ? FRIEND_STATUS_ONLINE : friendStatus);
    UiGameSummary summary = {};
    // Without summary data the decoder is not called and the result is 0, the same as for data it
    // cannot read.
    const u32     decoded = summaryData ? Svc().summaryDecode(summaryType, summaryBytes, summaryData, &summary) : 0;
    if (decoded)
        s_summary = summary;
    UiTravelRequest request;
    if (map != CONST_MISSIONS) {
        request = MapRequest(map, 0, UI_TRAVEL_LANGUAGE_ANY, UI_TRAVEL_REGION_ANY);
    } else if (key && !IsZeroKey(key)) {
        request = KeyRequest(key);
    } else if (ParamGetFlag(PARAM_FLAG_RESETMAP) || !decoded) {
        request = MapRequest(0, 0, UI_TRAVEL_LANGUAGE_ANY, UI_TRAVEL_REGION_ANY);
    } else if (!IsZeroKey(summary.key)) {
        request = KeyRequest(summary.key);
    } else {
        request = MapRequest(summary.mapId, 0, UI_TRAVEL_LANGUAGE_ANY, UI_TRAVEL_REGION_ANY);
        i32 territory = UI_TRAVEL_REGION_ANY;
        u32 language = 0;
        if (summary.mapId < CONST_MISSIONS) {
            UiGetPreferredDistrict(summary.mapId, &territory, &language);
            // Region and language are taken over together or not at all. If the account's
            // territory does not allow the preferred region, both stay on any.
            if (GmTerritoryAllowsRegion(NetGameClientGetTerritory(), territory)) {
                request.region = territory;
                request.language = (i32)language;
            }
        }
    }
    // Checks whichever branch made the request, so a stale summary map and a bad map from the
    // caller both end at map 0. A summary map equal to CONST_MISSIONS, for example, becomes 0. Key
    // requests are exempt because they carry CONST_MISSIONS on purpose.
    if (request.kind == UI_TRAVEL_MAP &&
        (request.map >= CONST_MISSIONS || ConstMissionGetClientData(request.map)->mapType == MAP_TYPE_START))
        request = MapRequest(0, 0, UI_TRAVEL_LANGUAGE_ANY, UI_TRAVEL_REGION_ANY);
    Travel(frame, &request, 0);
}

void EnterWithCharacter(FrameId frame, const UiCharacterRecord* record, u32 map, u32 friendStatus) {
    if (!record) {
        LogMsg(LOG_ERROR, "Game: a character entry without its record was ignored");
        return;
    }
    // The character has to be set first, since EnterWorld issues the travel request within the
    // same call.
    Svc().missionSetCharacter(record->charId, record->name);
    static const u8 s_zeroKey[16] = {};
    EnterWorld(frame, map, s_zeroKey, friendStatus, record->summaryType, record->summaryBytes, record->summary);
}

void AccountReady(FrameId frame, const UiAccountRecord* record) {
    if (!record) {
        LogMsg(LOG_ERROR, "Game: a login without its account record was ignored");
        return;
    }
    UiContextSetAccount(record->accountKey);
    // Comes before PrefLoadAccount, so that an account without stored preferences does not inherit
    // those of the account before it.
    PrefResetAccount();
    Svc().guildResetAccount();
    Svc().missionSetAccountName(record->email);
    Svc().crashSetEmail(record->email);
    u32         bytes = 0;
    const void* data = nullptr;
    // An account the server keeps no preferences for has an empty blob in a buffer that still has
    // an address: no blob.
    if (Svc().netGetAccountData(&bytes, &data))
        PrefLoadAccount(bytes, bytes ? data : nullptr);
    SendPregame(frame, PREGAME_MSG_LOGIN_DONE, (void*)record);
    // The four state words are combined with OR, so one nonzero word is enough to keep the screen
    // away. It opens only for a territory of -1 with all four words 0.
    if (record->territory == -1 && !(record->accountState[0] | record->accountState[1] | record->accountState[2] |
                                     record->accountState[3]))
        Create(frame, STYLE_ACCOUNT_NEW, CONTROL_ACCOUNT, ScreenProc(s_screens.account), nullptr);
    InSetTerritory(record->territory);
    // The account's territory decides the text language from here on. A language it refuses is
    // replaced, and so is none at all: an installation of a regional territory accepts no text
    // language before the login. Only a language the player had is named in the notice.
    const i32 language = UiLanguageGet(UI_LANGUAGE_TEXT);
    u32       reason = 0;
    if (!UiLanguageCanSet(language, UI_LANGUAGE_TEXT, &reason)) {
        UiLanguageReset();
        if (language != UI_LANGUAGE_NONE && reason == UI_LANGUAGE_REASON_TERRITORY)
            ShowNotice(0, 0,
                       TextEncodeIdParams(UI_GAME_TEXT_LANGUAGE_CHANGED,
                                          {{TEXT_PARAM_CODED_1, TextEncodeId(LangGetTextId((u32)language))}}));
    }
    if (Svc().missionHasReconnectGame())
        ShowReconnect(frame, CONTROL_RECONNECT_ACCOUNT, 0, UI_GAME_TEXT_RECONNECT_ACCOUNT);
    if (PrefGetFlag(PREF_FLAG_SKILL_TEXT_OFFER))
        Create(frame, 0, CONTROL_SKILL_TEXT_OFFER, ScreenProc(s_screens.skillTextOffer), nullptr);
}

void CreateGameView(FrameId frame) {
    // The controlled agent and the init report both announce the world: the second one finds the
    // view made.
    if (FrameGetChild(frame, CONTROL_GAME_VIEW))
        return;
    // Goes by control code: a new child whose code lies from CONTROL_ACCOUNT_CREATE up to, but not
    // including, CONTROL_GAME_CHILDREN disappears when the world shows.
    for (u32 code = CONTROL_ACCOUNT_CREATE; code < CONTROL_GAME_CHILDREN; ++code)
        if (code != CONTROL_GAME_VIEW)
            DestroyChild(frame, code);
    Create(frame, STYLE_GAME_VIEW, CONTROL_GAME_VIEW, ScreenProc(s_screens.gameView),
           (void*)(uintptr_t)s_missionConnectFlags, -1);
    // With the hold bit set, the loading screen stays up here and is closed by the
    // UI_MSG_CINEMATIC_START case.
    if (!(s_missionConnectFlags & CONNECT_FLAG_HOLD_LOADING)) {
        if (const FrameId loading = FrameGetChild(frame, CONTROL_LOADING))
            FrameSendMessage(loading, LD_FRAME_MSG_CLOSE, nullptr, nullptr);
        else
            LogMsg(LOG_ERROR,
                   "UI_MSG_AGENT_INIT_REPORTING was received while there was no load screen. (s_flags = %u) "
                   "(s_missionConnectFlags = %u)",
                   s_flags, s_missionConnectFlags);
    }
    Svc().downloadStatsEnable(1);
    // The starting kind is no outpost, so a service that fills nothing in leaves the stored
    // district alone.
    u32 mapKind = MISSION_MAPS, mapType = 0, language = 0;
    i32 region = 0;
    Svc().missionGetDistrict(&mapKind, &mapType, &language, &region);
    // From here on the district is remembered as the last one visited, which makes sense only for
    // outposts that have districts to choose from.
    if (mapKind != MISSION_MAP_OUTPOST || mapType == MAP_TYPE_GUILD_HALL || mapType == MAP_TYPE_NO_DISTRICT)
        return;
    // Languages run from 0 to 17 and regions from UI_TRAVEL_REGION_INTERNATIONAL to 6, so language
    // 18 or region 7 is refused. The cast makes the language test unsigned.
    if (language >= (u32)LANGUAGES || region >= TERRITORIES || region < UI_TRAVEL_REGION_INTERNATIONAL) {
        LogMsg(LOG_ERROR, "Game: district language %u or region %d out of range; the last district is kept", language,
               region);
        return;
    }
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, language);
    PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2, (u32)region);
    // The second pair keeps the last regional district. After a visit to region 2 and then to an
    // international district, the first pair holds the international one and the second still
    // holds region 2.
    if (region != UI_TRAVEL_REGION_INTERNATIONAL) {
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE, language);
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_NON_INTERNATIONAL_LANGUAGE_2, (u32)region);
    }
}

void LoadMap(FrameId frame, MissionMapLoadMsg* load) {
    if (!load || !load->result) {
        LogMsg(LOG_ERROR, "Game: a map load without its record was ignored");
        return;
    }
    // ShowLoading may have left its loading mode waiting for OnUpdate. Without this, that late
    // update would hand the download service a mode again after the map load has already set one.
    FrameUnregisterMessage(frame, FRAME_MSG_UPDATE);
    s_downloadMode = UI_DOWNLOAD_MODE_GAME;
    Svc().downloadSetMode(UI_DOWNLOAD_MODE_GAME);
    Svc().soundStopAll(SOUND_FADE_MS);
    // A game connection loads one map, after the last one was left; a server that sends another
    // has the loaded one left first, as a leave does, so that neither its agents nor its lights
    // meet the new map.
    if (DestroyMap())
        LogMsg(LOG_ERROR, "Game: a map load came while a map was loaded; the loaded map was left first");
    *load->result = load->path ? Svc().mapCreate(load->path) : 0;
    // The sender learns of the failure through *result, which is also 0 for a null path. The
    // connect flags keep the value of the last good load.
    if (!*load->result)
        return;
    s_missionConnectFlags = load->value;
    Svc().soundSetMap(load->mapId, load->map == MISSION_MAP_OUTPOST ? 1 : 0);
    // Needed here as well, because DestroyMap resets the agent views only when a map was loaded.
    Svc().agentViewResetMap();
    UiMapBringUp bringUp = {load->mapId, {}, load->facing};
    // The coordinates are copied bit for bit, 4 bytes each, with no numeric conversion.
    std::memcpy(&bringUp.position[0], &load->x, 4);
    std::memcpy(&bringUp.position[1], &load->y, 4);
    Svc().mapBringUp(&bringUp);
}

// Takes the game apart first and then decides where the player goes: nowhere while a hold or
// another connection is active, back from character creation to the pregame, to a reconnect
// prompt, to the login, or to a fresh pregame. The flags set by OnLogoutRequest are read here,
// once the connection has ended.
void LeaveGame(FrameId frame, u32 reason) {
    DestroyChild(frame, CONTROL_GAME_VIEW);
    Svc().iconCacheTrim();
    Svc().districtCountsPurge();
    LeaveCleanup();
    if (Ask(UI_MSG_CHAR_CREATE_QUERY_HOLD))
        return;
    // A travel ends one game connection while the next is being made. The new game brings its own
    // screens, so no pregame is built in between.
    if (Svc().missionIsConnecting())
        return;
    if (Ask(UI_MSG_CHAR_CREATE_QUERY_ACTIVE)) {
        const FrameId createFrame = FrameGetChild(frame, CONTROL_CHAR_CREATE);
        ASSERT_MSG(createFrame, "createFrame");
        FrameDestroy(createFrame);
        // The pregame was kept alive behind the creation screen, so it is told that the creation
        // ended and is not made anew.
        const FrameId pregameFrame = FrameGetChild(frame, CONTROL_PREGAME);
        ASSERT_MSG(pregameFrame, "pregameFrame");
        FrameSendMessage(pregameFrame, PREGAME_MSG_CREATE_END, nullptr, nullptr);
        SetDownloadMode(frame, UI_DOWNLOAD_MODE_PREGAME);
    } else if (reason == 7 && Svc().missionHasReconnectGame()) {
        ShowReconnect(frame, CONTROL_RECONNECT, 0, UI_GAME_TEXT_RECONNECT_LOST);
        // Returns before the error box below, since the prompt already tells the player about the
        // lost connection.
        return;
    } else if (s_flags & (FLAG_CREATE_CONNECTION | FLAG_TO_LOGIN)) {
        s_flags &= ~(FLAG_CREATE_CONNECTION | FLAG_TO_LOGIN);
        Logout(frame);
    } else {
        BackToPregame(frame);
    }
    // Reasons 0 and 1 end without a message. The box is made last because Logout and BackToPregame
    // destroy the children of the frame, and it would go with them.
    if (reason != 0 && reason != 1) {
        UiErrorRecord record = {};
        record.code = reason;
        ShowError(frame, CONTROL_NOTICE_LATE, UI_GAME_ERROR_KIND_LEFT, &record);
    }
}

void ShowLoading(FrameId frame, const u32* words) {
    // A connection for character creation keeps the pregame up and gets no loading screen;
    // StartCharacterCreation takes over from there.
    if (s_flags & FLAG_CREATE_CONNECTION)
        return;
    // The connection being left is still up: what the character changed in its preferences goes
    // with it, before the next game server hands its stored copy back over it.
    PrefSendServerData();
    // Drops the marks of an earlier leave. If FLAG_TO_LOGIN stayed set, the end of the next game
    // would log the player out instead of returning to the pregame.
    s_flags = 0;
    Svc().downloadStatsEnable(0);
    FrameDestroyChildren(frame);
    LdFrameCreate create = {};
    if (words)
        create = {words[0], words[1], words[2]};
    Create(frame, STYLE_LOADING, CONTROL_LOADING, LdFrameProc, &create);
    SetDownloadMode(frame, UI_DOWNLOAD_MODE_LOADING);
}

void StartCharacterCreation(FrameId frame) {
    // The wait goes even if the answer turns out to be unwanted, and its destruction enables the
    // screens again.
    DestroyChild(frame, CONTROL_NET_CANCEL);
    if (!(s_flags & FLAG_CREATE_CONNECTION))
        return;
    // The server decides when this arrives: outside the kind page, or with a creation screen
    // already made, it changes nothing.
    const u32 state = StateOf(frame);
    if (FrameGetChild(frame, CONTROL_CHAR_CREATE) || state != UI_STATE_PREGAME_CHAR_CREATE_PREPARE) {
        LogMsg(LOG_ERROR, "Game: character creation start in UI state %u ignored", state);
        return;
    }
    Svc().downloadCancelAll();
    SetDownloadMode(frame, UI_DOWNLOAD_MODE_SCREEN);
    // Exists at this point, because the state tested above can only have come from a live pregame
    // child.
    const FrameId pregame = FrameGetChild(frame, CONTROL_PREGAME);
    FrameSendMessage(pregame, PREGAME_MSG_CREATE_BEGIN, nullptr, nullptr);
    UiCharCreateParam param = {s_flags & FLAG_CREATE_KIND ? 1u : 0u, pregame};
    Create(frame, STYLE_CHAR_CREATE, CONTROL_CHAR_CREATE, ScreenProc(s_screens.charCreate), &param, 1);
}

// Handles the result of a travel or connection request. The tests run from the special codes to
// the general error box, and each nonzero code that does not lead to the reconnect prompt drops
// the saved game first.
void ConnectError(FrameId frame, const u32* words) {
    DestroyChild(frame, CONTROL_NET_CANCEL_TRAVEL);
    // 0, or no payload at all, means success: only the travel wait is removed.
    const u32 code = words ? words[0] : 0;
    if (code == 0)
        return;
    DestroyChild(frame, CONTROL_NET_CANCEL);
    // Both conditions are needed. Without a saved game, codes 5 and 187 fall through to the
    // ordinary error box.
    if ((code == 5 || code == 187) && Svc().missionHasReconnectGame()) {
        ShowReconnect(frame, CONTROL_RECONNECT, 1, UI_GAME_TEXT_RECONNECT_ERROR);
        return;
    }
    Svc().missionDeleteSavedGame();
    // Logs out without a message, and does nothing further while a creation connection is under
    // way.
    if (code == 1) {
        if (!(s_flags & FLAG_CREATE_CONNECTION))
            Logout(frame);
    } else if (code == 106 || code == 116) {
        Create(frame, STYLE_ACCOUNT_NEW, CONTROL_ACCOUNT, ScreenProc(s_screens.account), nullptr);
        ShowNotice(frame, CONTROL_NOTICE, TextEncodeId(UI_GAME_TEXT_ACCOUNT_BLOCKED));
    } else {
        UiErrorRecord record = {};
        record.code = code;
        // The payload is eight words: the code in word 0, 24 bytes of address in words 1 to 6 and
        // the territory in word 7. The copy is held to the smaller of 24 bytes and the size of the
        // field.
        std::memcpy(&record.address, &words[1], sizeof(record.address) < 24 ? sizeof(record.address) : 24);
        record.territory = words[7];
        ShowError(frame, CONTROL_ERROR, UI_GAME_ERROR_KIND_CONNECT, &record);
    }
}

void OpenStore(FrameId frame, const u32* words) {
    Svc().downloadCancelAll();
    SetDownloadMode(frame, UI_DOWNLOAD_MODE_SCREEN);
    if (const FrameId pregame = FrameGetChild(frame, CONTROL_PREGAME)) {
        // The pregame is hidden and its 3D rendering stopped, but it is not destroyed.
        // Notification 7 from the store undoes both in OnNotify, so a change here needs its
        // counterpart there.
        FrameEnableRender3d(pregame, 0);
        FrameSendMessage(pregame, PREGAME_MSG_SHOW, (void*)0, nullptr);
    }
    // The store gets three words in every case, all zero when the message carried none.
    u32 param[3] = {};
    if (words)
        std::memcpy(param, words, sizeof(param));
    Create(frame, STYLE_STORE, CONTROL_STORE, ScreenProc(s_screens.store), param);
}

// The type behind p1 depends on the notification: store words, an account record, a character
// record, a name or an opaque creation value. Each case casts it for itself, so a new notification
// must agree on its type with the pregame that sends it.
void OnPregameNotify(FrameId frame, const FrameMsgNotify* n) {
    switch (n->notifyId) {
    case PREGAME_NOTIFY_ACCOUNT_CREATE:
        Create(frame, 0, CONTROL_ACCOUNT_CREATE, ScreenProc(s_screens.accountCreate), n->p1);
        // Hidden until the account screen reports 7 to OnNotify, which shows the pregame again.
        // The simple variant below leaves the pregame visible.
        SendPregame(frame, PREGAME_MSG_SHOW, (void*)0);
        break;
    case PREGAME_NOTIFY_ACCOUNT: Create(frame, 0, CONTROL_ACCOUNT, ScreenProc(s_screens.account), nullptr); break;
    case PREGAME_NOTIFY_ACCOUNT_CREATE_SIMPLE:
        Create(frame, STYLE_ACCOUNT_SIMPLE, CONTROL_ACCOUNT_CREATE, ScreenProc(s_screens.accountCreate), n->p1);
        break;
    case PREGAME_NOTIFY_ACCOUNT_LINKED:
        Create(frame, STYLE_ACCOUNT_LINKED, CONTROL_ACCOUNT, ScreenProc(s_screens.account), nullptr);
        break;
    case PREGAME_NOTIFY_STORE: OpenStore(frame, (const u32*)n->p1); break;
    case PREGAME_NOTIFY_LOGGED_IN: AccountReady(frame, (const UiAccountRecord*)n->p1); break;
    case PREGAME_NOTIFY_PLAY: {
        const auto* record = (const UiCharacterRecord*)n->p1;
        // CONST_MISSIONS leaves the choice of map to EnterWorld. Only the friend status needs a
        // guard here, since EnterWithCharacter logs and ignores a null record.
        EnterWithCharacter(frame, record, CONST_MISSIONS, record ? record->friendStatus : 0);
        break;
    }
    case PREGAME_NOTIFY_ACCOUNT_NAME:
        Svc().missionSetAccountName((const char16_t*)n->p1);
        Svc().crashSetEmail((const char16_t*)n->p1);
        break;
    case PREGAME_NOTIFY_CREATE_CONNECT:
        ShowNetWait(frame, CONTROL_NET_CANCEL);
        // Set before the connection starts, because StartCharacterCreation ignores an answer that
        // arrives without this flag.
        s_flags |= FLAG_CREATE_CONNECTION | (n->p1 ? FLAG_CREATE_KIND : 0);
        Svc().missionStartCreateConnection(n->p1);
        break;
    default: break;
    }
}

// Tells notifications apart by child first and by id second. The ids 7, 8 and 9 have a separate
// meaning for each child, so they cannot be handled across children.
void OnNotify(FrameId frame, const FrameMsgNotify* n) {
    switch (n->childCode) {
    case CONTROL_ACCOUNT_CREATE:
    case CONTROL_ACCOUNT:
        if (n->notifyId == 7)
            SendPregame(frame, PREGAME_MSG_SHOW, (void*)1);
        else if (n->notifyId == 8 && n->childCode == CONTROL_ACCOUNT)
            Svc().openSupportLink(UI_GAME_SUPPORT_LINK_ACCOUNT);
        break;
    case CONTROL_CHAR_CREATE:
        if (n->notifyId == 7) {
            Logout(frame);
        } else if (n->notifyId == 8) {
            s_flags &= ~FLAG_CREATE_CONNECTION;
            // The first word is 0, so OnLogoutRequest returns at once when this reaches the Game
            // frame itself; the broadcast is meant for the other listeners.
            u32 words[2] = {0, 0};
            FrameBroadcast(UI_MSG_LOGOUT, words, nullptr);
        } else if (n->notifyId == 9) {
            // Cleared before the world is entered; otherwise ShowLoading would return early and
            // the new character would get no loading screen.
            s_flags &= ~FLAG_CREATE_CONNECTION;
            const auto* record = (const UiCharacterRecord*)n->p1;
            EnterWithCharacter(frame, record, record ? record->mapId : CONST_MISSIONS, FRIEND_STATUS_ENTER);
        }
        break;
    case CONTROL_STORE:
        if (n->notifyId == 7) {
            // Undoes what OpenStore did to the pregame, and then has it refresh its selection.
            if (const FrameId pregame = FrameGetChild(frame, CONTROL_PREGAME)) {
                FrameEnableRender3d(pregame, 1);
                FrameSendMessage(pregame, PREGAME_MSG_SHOW, (void*)1, nullptr);
                FrameSendMessage(pregame, PREGAME_MSG_REFRESH_SELECT, nullptr, nullptr);
            }
        }
        break;
    case CONTROL_PREGAME: OnPregameNotify(frame, n); break;
    case CONTROL_NET_CANCEL:
    case CONTROL_NET_CANCEL_TRAVEL:
        if (n->notifyId == 8) {
            Svc().missionStopConnection();
            // A stopped creation connection is no longer under way: the next game entered shows
            // its loading screen, saves its summary and returns to the character select.
            if (n->childCode == CONTROL_NET_CANCEL)
                s_flags &= ~(FLAG_CREATE_CONNECTION | FLAG_CREATE_KIND);
            EnableScreens(frame, 1);
            DestroyChild(frame, n->childCode);
            if (n->childCode == CONTROL_NET_CANCEL_TRAVEL)
                FrameBroadcast(UI_MSG_PREGAME_LEAVE, nullptr, nullptr);
        } else if (n->notifyId == FRAME_NOTIFY_DESTROYED) {
            // ConnectError, StartCharacterCreation and OnLogoutRequest remove a wait without the
            // player cancelling it, so the screens have to be enabled on destruction too. After a
            // cancel this merely repeats the call.
            EnableScreens(frame, 1);
        }
        break;
    case CONTROL_RECONNECT:
        if (n->notifyId == RECONNECT_NOTIFY_NO) {
            Svc().missionDeleteSavedGame();
            Logout(frame);
        } else if (n->notifyId == RECONNECT_NOTIFY_YES) {
            DestroyChild(frame, CONTROL_RECONNECT);
            // If the attempt cannot even start, the session is ended with the same steps as in
            // Logout.
            if (!Svc().missionReconnect()) {
                Svc().chatClearAll();
                Svc().friendSetStatus(FRIEND_STATUS_OFFLINE);
                PrefSendServerData();
                Svc().netDisconnect();
                PrefDropServerData();
                BroadcastInGame(0);
                ShowPregame(frame);
                // Made after ShowPregame, which destroys the children of the frame and would take
                // the notice along.
                ShowNotice(frame, CONTROL_NOTICE_LATE, TextEncodeId(UI_GAME_TEXT_RECONNECT_FAILED));
            }
        }
        break;
    case CONTROL_RECONNECT_ACCOUNT:
        if (n->notifyId == RECONNECT_NOTIFY_NO) {
            DestroyChild(frame, CONTROL_RECONNECT_ACCOUNT);
            Svc().missionDeleteSavedGame();
        } else if (n->notifyId == RECONNECT_NOTIFY_YES) {
            DestroyChild(frame, CONTROL_RECONNECT_ACCOUNT);
            u8              charId[16] = {};
            const char16_t* name = u"";
            // No character was picked in the pregame at this point, so its id and name come from
            // the network client and are set before the reconnect is tried.
            Svc().summaryFromNetwork(charId, &name);
            Svc().missionSetCharacter(charId, name);
            BroadcastInGame(1);
            Svc().friendSetStatus(FRIEND_STATUS_ONLINE);
            if (!Svc().missionReconnect())
                ShowNotice(frame, CONTROL_NOTICE_LATE, TextEncodeId(UI_GAME_TEXT_RECONNECT_FAILED));
        }
        break;
    case CONTROL_MSG_CONFIRM:
        if (n->notifyId == DLG_MSG_NOTIFY_BTN6) {
            // A copy, so that Travel does not read its request from the same object it stores
            // into.
            const UiTravelRequest again = s_lastTravel;
            Travel(frame, &again, 0);
        } else if (n->notifyId == DLG_MSG_NOTIFY_BTN4) {
            FrameBroadcast(UI_MSG_PREGAME_LEAVE, nullptr, nullptr);
        }
        break;
    case CONTROL_OTHER_DIALOG:
        if (n->notifyId == 7)
            Logout(frame);
        else if (n->notifyId == 8)
            BackToPregame(frame);
        break;
    case CONTROL_ERROR:
        if (n->notifyId == 7) {
            Logout(frame);
            FrameBroadcast(UI_MSG_PREGAME_LEAVE, nullptr, nullptr);
        } else if (n->notifyId == 8) {
            // The wait goes up before the request is repeated, and ConnectError removes it when
            // the result comes.
            ShowNetWait(frame, CONTROL_NET_CANCEL_TRAVEL);
            Svc().missionRetry();
        }
        break;
    default: break;
    }
}

// Only records what should happen: the game itself is left when UI_MSG_GAME_DISCONNECTED reaches
// LeaveGame. A first word of 0 is no request and changes nothing.
void OnLogoutRequest(FrameId frame, const u32* words) {
    if (!words || !words[0])
        return;
    // The character's own preferences go while its game connection is still up: after the leave
    // there is no character to send them with.
    PrefSendServerData();
    s_flags |= FLAG_LEAVING;
    // Words {1, 0} set FLAG_TO_LOGIN, and LeaveGame ends in Logout. Words {1, 1} clear it, and
    // LeaveGame goes back to the pregame with the session kept.
    if (words[1])
        s_flags &= ~FLAG_TO_LOGIN;
    else
        s_flags |= FLAG_TO_LOGIN;
    // From the pregame the logout returns to the login, whose disconnect cancels a travel or a
    // creation connection still waited for: their wait goes with it (its end enables the screens),
    // rather than staying up over the login for an answer that never comes.
    if (FrameGetChild(frame, CONTROL_PREGAME)) {
        DestroyChild(frame, CONTROL_NET_CANCEL_TRAVEL);
        DestroyChild(frame, CONTROL_NET_CANCEL);
        s_flags &= ~(FLAG_CREATE_CONNECTION | FLAG_CREATE_KIND);
    }
}

// Enters without the pregame. The start info's email serves as both the account name and the
// character name. Neither a map nor a summary is passed on, so EnterWorld asks for map 0.
void EnterWorldDirect(FrameId frame) {
    const MainCliLoginInfo* start = UiGetStartInfo();
    const char16_t*         email = start ? start->email : u"";
    Svc().missionSetAccountName(email);
    const u8 zero[16] = {};
    Svc().missionSetCharacter(zero, email);
    Svc().crashSetEmail(email);
    EnterWorld(frame, CONST_MISSIONS, zero, FRIEND_STATUS_ENTER, 0, 0, nullptr);
}

// The broadcasts the Game frame registers for when it is created; a new broadcast case in
// UiGameProc needs its entry here. FRAME_MSG_UPDATE is left out because it is registered only
// while a download mode waits.
constexpr u32 SUBSCRIBED[] = {
    UI_MSG_AGENT_INIT_REPORTING, UI_MSG_AGENT_FOCUS_MARKER,   UI_MSG_CINEMATIC_START,     UI_MSG_GAME_CONNECT_CANCEL,
    UI_MSG_MISSION_QUERY_ANSWERED, UI_MSG_MAP_LOAD,          UI_MSG_CHAR_SUMMARY_SAVE,   UI_MSG_LOGOUT,
    UI_MSG_MISSION_SERVER_TEXT,  UI_MSG_GAME_DISCONNECTED,   UI_MSG_GAME_CONNECTING,     UI_MSG_TRAVEL_RESULT,
    UI_MSG_SKILL_FILES_ARRIVED,  UI_MSG_PARTY_NOTICE,         UI_MSG_ENTER_WORLD_DIRECT,  UI_MSG_GET_STATE,
    UI_MSG_TRAVEL_FIXED_MAP,     UI_MSG_TRAVEL_BY_KEY,       UI_MSG_TRAVEL_PLAYER_MAP,   UI_MSG_TRAVEL_RETURN,
    UI_MSG_DISTRICT_TRAVEL,
};

}  // namespace

// The table is copied, so the caller need not keep it. Screens already up keep their procedures;
// the new ones are used from the next creation on.
void UiSetGameScreenProcs(const UiGameScreenProcs* procs) {
    s_screens = procs ? *procs : UiGameScreenProcs{};
}

void UiSetGameServices(const UiGameServices* services) {
    // Starts from the defaults each time, so entries given by an earlier call do not carry over,
    // and null restores the defaults.
    s_gameServices = Defaults();
    if (!services)
        return;
    // Every filled entry replaces its default.
    constexpr size_t COUNT = sizeof(UiGameServices) / sizeof(void*);
    // Both tables are walked as arrays of pointers, so UiGameServices must hold nothing but
    // function pointers. If given[2] is null, mine[2] keeps its default.
    void* const*     given = (void* const*)services;
    void**           mine = (void**)&s_gameServices;
    for (size_t i = 0; i < COUNT; ++i)
        if (given[i])
            mine[i] = given[i];
}

// Dispatches each message to its handler and then passes it on to the base procedure, so no case
// may return on its own.
u32 UiGameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(!s_instance++, "!s_instance++");
        // missionStartIntake serves as the sign that the table was filled. UiSetGameServices
        // leaves it set even when given null, so services installed before the first frame are not
        // overwritten here.
        if (!s_gameServices.missionStartIntake)
            s_gameServices = Defaults();
        s_flags = 0;
        s_missionConnectFlags = 0;
        s_lastTravel = MapRequest(CONST_MISSIONS, 0, UI_TRAVEL_LANGUAGE_ANY, UI_TRAVEL_REGION_ANY);
        s_lastTravel.kind = UI_TRAVEL_NONE;
        // The friend intake starts before the mission intake, and destruction stops them in the
        // opposite order.
        Svc().friendStartIntake();
        Svc().missionStartIntake();
        ASSERT_MSG(!Svc().mapIsCreated(), "!MapIsCreated()");
        for (u32 msg : SUBSCRIBED)
            FrameRegisterMessage(frame, msg);
        const MainCliLoginInfo* start = UiGetStartInfo();
        const char16_t*         email = start ? start->email : u"";
        // Has to come before ShowPregame, which reads the name back from the mission client for
        // the login page and the automatic login.
        Svc().missionSetAccountName(email);
        Svc().crashSetEmail(email);
        Svc().iconCacheAddRef();
        ShowPregame(frame);
        break;
    }
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(!--s_instance, "!--s_instance");
        // Runs before the intakes stop, because saving the summary still asks the mission client
        // for the current map.
        LeaveCleanup();
        Svc().missionStopIntake();
        Svc().friendStopIntake();
        Svc().iconCacheRelease();
        break;
    case FRAME_MSG_UPDATE: OnUpdate(frame); break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        OnNotify(frame, n);
        break;
    }
    case UI_MSG_AGENT_INIT_REPORTING: CreateGameView(frame); break;
    case UI_MSG_AGENT_FOCUS_MARKER:  // the controlled agent arrived
        if (!FrameGetChild(frame, CONTROL_GAME_VIEW))
            CreateGameView(frame);
        break;
    case UI_MSG_CINEMATIC_START:  // the map is ready to be seen
        // Without the hold bit, CreateGameView has already sent the close message.
        if (s_missionConnectFlags & CONNECT_FLAG_HOLD_LOADING)
            if (const FrameId loading = FrameGetChild(frame, CONTROL_LOADING))
                FrameSendMessage(loading, LD_FRAME_MSG_CLOSE, nullptr, nullptr);
        break;
    case UI_MSG_GAME_CONNECT_CANCEL: Svc().missionStopConnection(); break;
    case UI_MSG_MISSION_QUERY_ANSWERED: StartCharacterCreation(frame); break;
    case UI_MSG_MAP_LOAD: LoadMap(frame, (MissionMapLoadMsg*)p1); break;
    case UI_MSG_CHAR_SUMMARY_SAVE: {
        const u32* words = (const u32*)p1;
        // Word 0 is the map and word 2 the value; word 1 is not read. No payload means the current
        // map and a value of 0.
        SaveCharacterSummary(words ? words[0] : CONST_MISSIONS, words ? words[2] : 0);
        break;
    }
    case UI_MSG_LOGOUT: OnLogoutRequest(frame, (const u32*)p1); break;
    case UI_MSG_MISSION_SERVER_TEXT: {
        const char16_t* const* text = (const char16_t* const*)p1;
        if (text && *text)
            ShowMessage(frame, *text);
        break;
    }
    // A disconnect without a payload counts as reason 0, which shows no error.
    case UI_MSG_GAME_DISCONNECTED: LeaveGame(frame, p1 ? *(const u32*)p1 : 0); break;
    case UI_MSG_GAME_CONNECTING: ShowLoading(frame, (const u32*)p1); break;
    case UI_MSG_TRAVEL_RESULT: ConnectError(frame, (const u32*)p1); break;
    case UI_MSG_SKILL_FILES_ARRIVED: {
        // Mirrors the payload of this message as its sender lays it out, so both have to change
        // together. The same holds for Box below.
        struct Preload {
            u32        count;
            const u32* ids;
        };
        if (const auto* preload = (const Preload*)p1)
            Svc().iconPreload(preload->count, preload->ids);
        break;
    }
    case UI_MSG_PARTY_NOTICE: {
        struct Box {
            u32             value;
            const char16_t* text;
        };
        const auto* box = (const Box*)p1;
        if (box && box->text)
            ShowConfirm(frame, box->text);
        break;
    }
    case UI_MSG_ENTER_WORLD_DIRECT: EnterWorldDirect(frame); break;
    case UI_MSG_GET_STATE:
        ASSERT_MSG(p2, "state");
        *(u32*)p2 = StateOf(frame);
        break;
    case UI_MSG_TRAVEL_FIXED_MAP: {
        const UiTravelRequest r = MapRequest(UI_GAME_FIXED_MAP, 0, UI_TRAVEL_LANGUAGE_ANY, UI_TRAVEL_REGION_ANY);
        Travel(frame, &r, 1);
        break;
    }
    case UI_MSG_TRAVEL_BY_KEY:
        if (p1) {
            const UiTravelRequest r = KeyRequest((const u8*)p1);
            Travel(frame, &r, 1);
        }
        break;
    case UI_MSG_TRAVEL_PLAYER_MAP: {
        const u32 map = Svc().missionGetPlayerMapId();
        // An id out of range means there is no map to follow the player to, and the request is
        // dropped without a message.
        if (map < CONST_MISSIONS) {
            const UiTravelRequest r = MapRequest(map, 0, UI_TRAVEL_LANGUAGE_ANY, UI_TRAVEL_REGION_ANY);
            Travel(frame, &r, 0);
        }
        break;
    }
    case UI_MSG_TRAVEL_RETURN: {
        UiTravelRequest r = MapRequest(CONST_MISSIONS, 0, UI_TRAVEL_LANGUAGE_ANY, UI_TRAVEL_REGION_ANY);
        r.kind = UI_TRAVEL_RETURN;
        Travel(frame, &r, 1);
        break;
    }
    case UI_MSG_DISTRICT_TRAVEL:
        if (const u32* w = (const u32*)p1) {
            // The payload order is map, region, language, district, while MapRequest takes the
            // district second. Words {55, 2, 5, 3} ask for map 55, district 3, language 5 and
            // region 2.
            const UiTravelRequest r = MapRequest(w[0], w[3], (i32)w[2], (i32)w[1]);
            Travel(frame, &r, 1);
        }
        break;
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
