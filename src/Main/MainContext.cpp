// The main event context's handlers and the game start.
#include "Main/MainContext.h"

#include "AgentView/AgentView.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/Err.h"
#include "Base/Os/Instance.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Composite/Composite.h"
#include "Const/ConstFileIds.h"
#include "Const/ConstTxtEmbTable.h"
#include "Download/Dn.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Locations/Loc.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/PathEngine/PathEngine.h"
#include "Engine/Map/Sound/MapSound.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Shore/Shore.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/Model.h"
#include "Engine/Model/Qmet/Qmet.h"
#include "Engine/Services/PostProc/PostProc.h"
#include "Engine/Sound/Ds/DsDevice.h"
#include "Engine/Sound/OpenAL/OpenAL.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndRoomEffect.h"
#include "Engine/Text/Text.h"
#include "Main/Main.h"
#include "Account/Cli/AccountCli.h"
#include "Char/Cli/CharCli.h"
#include "Cinematic/CiMsg.h"
#include "Cinematic/Cli/CinematicCli.h"
#include "Friend/FriendCli.h"
#include "Guild/Cli/GuildCli.h"
#include "Gadget/Cli/GadgetCliMsg.h"
#include "Mission/Cli/MissionCli.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/FileCli/FcApi.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Pregame/UiPregame.h"
#include "Ui/Services/UiServices.h"
#include "Ui/Ui.h"
#include "Ui/UiGame.h"
#include "Ui/UiStartServices.h"

#include <cstring>

namespace {

// Touched only by the thread that pumps the main context.
bool s_gameStarted;
bool s_focused;
u32  s_lastDownloadPhaseWord;

void MainDownloadPollTimer(const EventInfo*, const void*) {
    MainDownloadPoll();
}

u32 MainReadPayloadU32(const void* payload) {
    u32 value;
    memcpy(&value, payload, sizeof(value));
    return value;
}

u32 MainHashU32(u32 value) {
    const u8 bytes[4] = {(u8)value, (u8)(value >> 8), (u8)(value >> 16), (u8)(value >> 24)};
    return BlockHash(bytes, sizeof(bytes));
}

// The seed mixes the clock so that two starts in one 100-ns tick still differ in both halves.
void MainSeedRandom() {
    const u64 t = TimeGetFileTime();
    const u32 lo = (u32)t;
    const u32 hi = (u32)(t >> 32);
    const u32 a = (u32)(t >> 10) ^ ~lo;
    const u32 b = ~hi ^ lo;
    RandSeed(MainHashU32(a), MainHashU32(b));
}

bool MainIsModifierChordHeld() {
    return OsInputIsKeyDownAsync(OS_KEY_ALT) && OsInputIsKeyDownAsync(OS_KEY_CTRL) && OsInputIsKeyDownAsync(OS_KEY_SHIFT);
}

void MainSelectSound() {
    if (ParamGetFlag(PARAM_FLAG_NOSOUND)) {
        SndSetDevicePreference(SND_DEVICE_NONE);
    } else if (ParamGetFlag(PARAM_FLAG_MUTE)) {
        SndSetDevicePreference(SND_DEVICE_MUTE);
    } else if (ParamGetFlag(PARAM_FLAG_DSOUND)) {
        SndSetDevicePreference(SND_DEVICE_DSOUND);
    } else if (ParamGetFlag(PARAM_FLAG_SNDASIO)) {
        SndSetKeyValue(SND_KEY_ASIO, 1);
        SndSetDevicePreference(SND_DEVICE_FMOD);
    } else if (ParamGetFlag(PARAM_FLAG_SNDWINMM)) {
        SndSetKeyValue(SND_KEY_WINMM, 1);
        SndSetDevicePreference(SND_DEVICE_FMOD);
    } else if (ParamGetFlag(PARAM_FLAG_SNDFASTBUF)) {
        SndSetKeyValue(SND_KEY_FASTBUF, 1);
    } else if (ParamGetFlag(PARAM_FLAG_FMOD)) {
        SndSetDevicePreference(SND_DEVICE_FMOD);
    }
}

// A corrupt dependency table from the file servers ends the program through its normal
// shutdown, with exit code 1; the next start fetches the table again.
void MainFileClientQuit() {
    MainSetFailed();
    EventPostQuit();
}

void MainFocus(bool focused) {
    s_focused = focused;
    SndSetAppFocus(focused ? 1 : 0);
    UiSetFrameRate(focused ? MAIN_FRAME_RATE_FOCUSED : MAIN_FRAME_RATE_UNFOCUSED);
}

}  // namespace

void MainOnStart(const EventInfo*, const void*) {
    EventRegisterHandler(EVENT_QUIT, MainOnQuit, 0);
    EventRegisterHandler(EVENT_ACTIVATE_APP, MainOnActivateApp, 0);
    EventRegisterHandler(EVENT_FOCUS_GAINED, MainOnFocusGained, 0);
    EventRegisterHandler(EVENT_FOCUS_LOST, MainOnFocusLost, 0);
    // Priority 1: the game's own update runs before the update handlers of priority 0.
    EventRegisterHandler(EVENT_UPDATE, MainOnUpdate, 1);
    EventSetFrameRate(MAIN_FRAME_RATE_START);

    MainSeedRandom();
    TextSetEncryptedStrings(CONST_TXTEMB_STRINGS, ConstTxtEmbGetStringTable());
    ModelSetKeepUnused(1);
    if (EventContextIsPlayback())
        ModelDisableImpostors(1);

    const u32 image = ParamGetFlag(PARAM_FLAG_IMAGE);
    const u32 update = ParamGetFlag(PARAM_FLAG_UPDATE);
    const u32 repair = ParamGetFlag(PARAM_FLAG_REPAIR);
    const u32 noPatchUi = ParamGetFlag(PARAM_FLAG_NOPATCHUI);
    const u32 fqdn = ParamGetFlag(PARAM_FLAG_FQDN);
    const bool installed = MainInstIsInstalled();

    // The update loads the dependency table first: its file client quits through here from the
    // start, not only once the game runs.
    FcApiSetQuitProc(MainFileClientQuit);
    if (noPatchUi) {
        DownloadStartHeadless(image != 0, 0);
        DownloadTrackBegin(false, false);
        LogMsg(LOG_DEBUG, "Download progress: connecting");
        MainDownloadPoll();
    } else if (!DownloadRunSplash(!installed, image != 0, update || repair, 0, fqdn)) {
        // An update that failed in its window ends the program with exit code 1, as it does
        // without the window.
        if (DownloadSplashFailed())
            MainSetFailed();
        EventPostQuit();
    } else {
        MainGameStart();
    }
}

void MainDownloadPoll() {
    const u32 state = DownloadPoll();
    switch (state) {
        case DN_STATE_FAILED:
            // The game could not start: the process ends with exit code 1, as a failed archive
            // open does, so that a caller of the headless update sees the failure.
            LogMsg(LOG_ERROR, "Download failed, shutting down.");
            MainSetFailed();
            EventPostQuit();
            return;
        case DN_STATE_PATCHED:
            LogMsg(LOG_ERROR, "Executable patched, shutting down.");
            EventPostQuit();
            return;
        case DN_STATE_COMPLETE:
            MainGameStart();
            return;
        case DN_STATE_EXECUTABLE:
        case DN_STATE_MANIFEST: {
            u32 phaseWord = 0, percent = 0, filesRemaining = 0;
            DownloadGetProgress(&phaseWord, &percent, nullptr, nullptr, nullptr, &filesRemaining);
            // While the file client still expands the request, the remaining count is not known
            // (-1): the manifest line waits for it rather than printing the marker as a count.
            const bool countKnown = state == DN_STATE_EXECUTABLE || filesRemaining != ~0u;
            if (countKnown && (phaseWord != s_lastDownloadPhaseWord || percent == 100)) {
                s_lastDownloadPhaseWord = phaseWord;
                if (state == DN_STATE_EXECUTABLE)
                    LogMsg(LOG_DEBUG, "Download executable progress: %u%%", percent);
                else
                    LogMsg(LOG_DEBUG, "Download manifest progress: %u files remaining (%u%%)", filesRemaining, percent);
            }
            break;
        }
        case DN_STATE_IDLE:
            break;
        default:
            return;
    }
    EventTimerAdd(MAIN_DOWNLOAD_POLL_SECONDS, MainDownloadPollTimer, 0);
}

void MainGameStart() {
    s_gameStarted = true;
    CompositeInitialize();
    // The map layers built so far take their rows in the map core before any map loads.
    MapTerrainInstall();
    MapCubeMapInstall();
    PathInstall();
    LocInstall();
    PeInstall();
    MapSoundInstall();
    ZnInstall();
    PrInstall();
    OccludersInstall();
    ShrInstall();
    StInstall();
    MapWaterInstall();
    EnvInstall();
    // The account and character clients lie below the mission client: their leave-game resets
    // reach its table from here.
    MissionCliUpProcs clientResets = {};
    clientResets.accountReset      = AccountCliReset;
    clientResets.charReset         = CharCliContextReset;
    MissionCliSetUpProcs(&clientResets);
    // The cinematic and gadget message tables join the game protocol with the character client's;
    // the cinematic client fills the cinematic table and its leave-game reset.
    CinematicMsgLink();
    CinematicCliLink();
    GadgetCliMsgLink();
    // The friend lists answer the character client's ignore test.
    FriendCliLink();
    // The guild messages join the game protocol and fill the mission client's guild entries.
    GuildCliLink();
    AvInstallProcs();

    if (!NetGameClientInit(FcApiGetClientPort())) {
        EventPostQuit();
        return;
    }

    // The preferences and the interface's services reach the network client and the frame
    // system's key remapping through their tables, filled before the defaults install a key map.
    static const PrefServiceProcs s_prefServices = {NetGameClientPutAccountData, NetGameClientGetTerritory,
                                                    FrameSetKeyRemap};
    PrefSetServiceProcs(&s_prefServices);
    static const UiNetProcs s_uiNet = {
        [] { return (i32)NetGameClientGetRegion(); }, NetGameClientGetTerritory,
        [](u32 feature) { return feature < MISSION_CLIENT_FEATURES ? ClientFeatureIsEnabled(feature) : 0u; }};
    UiSetNetProcs(&s_uiNet);
    PrefInit();
    PrefStoreSetMappingProc(UiPrefStoreMapping);
    // The back ends live above the graphics core and the UI: the core learns their entries here,
    // before the UI start makes the device.
    // The Direct3D 9 back end finds no runtime here and answers 5, so the probe picks OpenGL ES 3.
    GrDeviceInstallBackEnd(GR_INTERFACE_DIRECT3D9, Dx9DdiExecute);
    GrDeviceInstallBackEnd(GR_INTERFACE_GLES3, GlDdiExecute);
    // The UI start loads the model effects and starts the impostors and post-processing (all lie below
    // the UI).
    UiStartServices uiServices   = UiGetStartServices();
    uiServices.modelEffectsStart = [](u32 fileId) { MdlTexInitEffects(fileId, nullptr); };
    uiServices.impostorsStart    = MdlImpostorInit;
    uiServices.impostorsStop     = MdlImpostorShutdown;
    uiServices.postProcInit      = PostProcInit;
    uiServices.postProcShutdown  = PostProcShutdown;
    // The agent view's shadow quality is its preference 0.
    uiServices.agentViewSetShadowQuality = [](u32 quality) { AvPrefSet(AV_PREF_SHADOW_TYPE, quality); };
    uiServices.agentViewGetShadowQuality = [] { return AvPrefGet(AV_PREF_SHADOW_TYPE); };
    UiSetStartServices(&uiServices);
    // The Game frame's screens: the pregame; the front-end screens and the game view join the
    // table when they are built.
    UiGameScreenProcs screens = {};
    screens.pregame           = UiPregameProc;
    UiSetGameScreenProcs(&screens);
    MainCliLoginInfo login;
    MainCliGetLoginInfo(&login);
    const u32 uiStarted = UiStart(MainGetLogQueue(), &login);
    OsSecureZero(&login, sizeof(login));
    // A failed UI start has reported itself and closed the context: the program ends with exit
    // code 1. One that a quit request ended ends as the quit does.
    if (uiStarted != UI_START_DONE) {
        if (uiStarted == UI_START_FAILED)
            MainSetFailed();
        return;
    }

    MainSelectSound();
    // The OpenAL device resolves its calls in the library the network client loaded.
    SndOpenALSetLibrary(GcOpenALGetLibrary());
    SndSetOpenALDevice(SndOpenALGetDevice());
    SndSetDsDevice(SndDsGetDevice());
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(CONST_FILE_ID_SOUND_CATEGORIES, path);
    SndLoadCategoryFile(path);
    MakeArchiveFilePath(CONST_FILE_ID_SOUND_REVERBS, path);
    SndLoadRoomEffectFile(path);
    SndInit(0);
    // Interface sounds play without a handle (their flags carry SND_FLAG_NO_HANDLE).
    static const UiSoundProcs s_soundProcs = {[](const char16_t* fileName, u32 flags) -> u32 {
        if (HSound sound = SndPlay(fileName, flags))
            HandleClose(sound);
        return 0;
    }};
    UiSetSoundProcs(&s_soundProcs);

    UiCreateRoot();
    if (ParamGetFlag(PARAM_FLAG_LODFULL)) {
        ModelForceFullLod(1);
        ModelDisableImpostors(1);
    }
    DownloadCloseSplash();
}

void MainOnUpdate(const EventInfo*, const void* payload) {
    if (!s_gameStarted)
        return;
    UiSetFrameRate(s_focused ? MAIN_FRAME_RATE_FOCUSED : MAIN_FRAME_RATE_UNFOCUSED);
    AgentAdvance((i32)MainReadPayloadU32(payload));
}

void MainOnActivateApp(const EventInfo*, const void* payload) {
    if (GrDeviceExists() && GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN)
        MainSetAppFocus(MainReadPayloadU32(payload));
}

void MainSetAppFocus(u32 focused) {
    if (s_focused == (focused != 0))
        return;
    MainFocus(focused != 0);
}

void MainOnFocusGained(const EventInfo*, const void*) {
    if (!s_focused)
        MainFocus(true);
}

void MainOnFocusLost(const EventInfo*, const void*) {
    if (s_focused)
        MainFocus(false);
}

void MainOnQuit(const EventInfo*, const void*) {
    // A start made from here on waits for this process's end (the instance lock), instead of
    // asking this instance to show itself: it would answer, and the new start stop, while the
    // window it was to raise goes.
    OsCloseInstanceListener();
    // Dirty preferences are the store's to know; it skips the save during playback itself.
    PrefSave();
    UiStop();
    AgentClearAll(true);
    NetGameClientShutdown();
    CompositeDestroy();
    ModelShutdown();
    SndShutdown();
}

void MainCliGetLoginInfo(MainCliLoginInfo* out) {
    memset(out, 0, sizeof(*out));
    out->flags = 0;
    out->soundEax = PrefGetFlag(PREF_FLAG_SOUND_EAX);
    out->soundOptimizeStereo = PrefGetFlag(PREF_FLAG_SOUND_OPTIMIZE_STEREO);

    const char16_t* email = ParamGetString(PARAM_STRING_EMAIL);
    ASSERT(email);
    if (!email[0]) {
        email = PrefGetString(PREF_STRING_EMAIL);
        ASSERT(email);
    }
    StrCopy(out->email, email, ARRAY_COUNT(out->email));

    out->safeMode = MainIsModifierChordHeld() ? 1 : 0;
    out->postProcess = PrefGetFlag(PREF_FLAG_POST_PROCESS);
    out->soundGlobalFocus = PrefGetFlag(PREF_FLAG_SOUND_GLOBAL_FOCUS);
    out->soundHardware3d = PrefGetFlag(PREF_FLAG_SOUND_HARDWARE_3D);
    out->soundSoftware3d = (!ParamGetFlag(PARAM_FLAG_FMOD) && PrefGetFlag(PREF_FLAG_SOUND_SOFTWARE_3D)) ? 1 : 0;
    // The login record is the password's one home from here: other local users can read a
    // process's arguments, and nothing else needs the option.
    StrCopy(out->password, ParamGetString(PARAM_STRING_PASSWORD), ARRAY_COUNT(out->password));
    ParamWipeString(PARAM_STRING_PASSWORD);

    const char16_t* securityCharacterName = ParamGetString(PARAM_STRING_CHARACTER);
    ASSERT(securityCharacterName);
    if (!securityCharacterName[0]) {
        securityCharacterName = PrefGetString(PREF_STRING_SECURITY_CHARACTER_NAME);
        ASSERT(securityCharacterName);
    }
    StrCopy(out->securityCharacterName, securityCharacterName, ARRAY_COUNT(out->securityCharacterName));

    out->reflections = PrefGetEnum(PREF_ENUM_REFLECTIONS);
    out->shadowQuality = PrefGetEnum(PREF_ENUM_SHADOW_QUALITY);
    out->terrainQuality = PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY);
    out->textureLod = PrefGetValue(PREF_VALUE_TEXTURE_LOD);
    out->noLod = PrefGetFlag(PREF_FLAG_NO_LOD);
    out->volMaster = PrefGetValue(PREF_VALUE_VOL_MASTER);
    out->volMusic = PrefGetValue(PREF_VALUE_VOL_MUSIC);
    out->volBackground = PrefGetValue(PREF_VALUE_VOL_BACKGROUND);
    out->volDialog = PrefGetValue(PREF_VALUE_VOL_DIALOG);
    out->volEffect = PrefGetValue(PREF_VALUE_VOL_EFFECT);
    out->volUi = PrefGetValue(PREF_VALUE_VOL_UI);
    out->soundQuality = PrefGetValue(PREF_VALUE_SOUND_QUALITY);
}
