/*
 * Brings the interface up and down around one graphics device. UiStart copies the login record,
 * creates and checks the device, starts the frame system on it, and then applies languages, scale,
 * map, sound, font and gamepad settings; UiCreateRoot afterwards builds the root frame from what
 * was loaded. The static state is shared by all these steps: the record supplies the settings,
 * while the table of start services supplies optional calls into other subsystems, and an unfilled
 * entry is skipped or replaced by a direct call. UiStop releases things and clears the per-start
 * state, but keeps the services, the start procedure and the record without its password.
 */
#include "Ui/Ui.h"
#include "Ui/UiPrivate.h"

#include "Alert/Alert.h"
#include "Base/Os/OsWindow.h"
#include "Base/Os/SecureZero.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Sound/Snd.h"
#include "Param/Param.h"
#include "Pref/Pref.h"
#include "Base/Rtl/Exe/File.h"
#include "Const/ConstFont.h"
#include "Const/ConstKey.h"
#include "Const/ConstTxtEmb.h"
#include "Engine/Frame/FrameFont.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Map/Map.h"
#include "Net/Cli/ClientFeature.h"
#include "Net/Cli/GcPlatform.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Services/UiInput.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/Services/UiServices.h"
#include "Ui/UiContext.h"
#include "Ui/UiRoot.h"
#include "Ui/UiStartServices.h"

#include <cstring>

namespace {

// Tells UiStop whether the services' start calls have been reached; after a failed start it stays
// false and their stop calls are left out.
bool                s_started;
// Kept apart from s_started because the handler is registered midway through UiStart, after the
// device checks that can end it early.
bool                s_driverErrorHandler;
// When set, it replaces everything in UiStart after the context and the record.
UiStartProc         s_startProc;
FrameId             s_rootFrame;
MainCliLoginInfo    s_startInfo;
// Null when no mock device was found for the parameter; chosen anew by each full start.
const UiMockDevice* s_mockDevice;
UiStartServices     s_startServices;

// Capabilities the "noshaders" switch takes from the device: every shader path.
constexpr u32 UI_NO_SHADER_CAPS = 0x3008000;

// Embedded texts and support links of the alerts.
constexpr u32 UI_TEXT_CONTINUE_QUESTION = 56, UI_TEXT_UNSUPPORTED_HARDWARE = 57, UI_TEXT_DRIVER_ERROR = 58,
              UI_TEXT_NO_3D_OUTPUT = 59;
constexpr u32 UI_LINK_NO_3D_OUTPUT = 1, UI_LINK_UNSUPPORTED_HARDWARE = 2, UI_LINK_DRIVER_ERROR = 6;

constexpr u32 UI_FILE_MODEL_EFFECTS = 206255;
constexpr u32 UI_FILE_INLINE_IMAGE  = 192402;
constexpr u32 UI_FILE_FORMS         = 96337;
constexpr u32 UI_FILE_GAMEPAD_CURSOR = 382127;
constexpr u32 UI_KEY_GAMEPAD_MODIFIERS[OS_GAMEPAD_MODIFIER_COUNT] = {0, 307, 308};

// Map preference 2 (terrain texture quality) takes 1..3.
constexpr u32 UI_TERRAIN_QUALITY_MIN = 1, UI_TERRAIN_QUALITY_MAX = 3;

// Both ends of the range belong to it, so a single device has first equal to last.
struct UiPciRange {
    u32 vendor, first, last;
};
// Adapters in this list bring up the question at every start, whatever the saved device id says.
constexpr UiPciRange s_alwaysWarned[] = {
    {0x10DE, 0x0020, 0x0020}, {0x10DE, 0x0028, 0x002D}, {0x10DE, 0x002E, 0x002F},
    {0x10DE, 0x00A0, 0x00A0}, {0x5333, 0x8A26, 0x8A26}, {0x5333, 0x8D04, 0x8D04},
};
// Adapters in this list bring up the question only when the device id differs from the one saved
// at an earlier start.
constexpr UiPciRange s_warnedFirstSeen[] = {
    {0x1002, 0x4337, 0x4337}, {0x1002, 0x4C59, 0x4C5A}, {0x1002, 0x4C57, 0x4C57}, {0x1002, 0x5159, 0x515A},
    {0x1002, 0x5144, 0x5144}, {0x1002, 0x5157, 0x5157}, {0x8086, 0x7800, 0x7800}, {0x8086, 0x7120, 0x712A},
    {0x8086, 0x1132, 0x1132}, {0x8086, 0x2562, 0x2562}, {0x8086, 0x3582, 0x3582}, {0x8086, 0x2572, 0x2572},
    {0x10DE, 0x0100, 0x010F}, {0x10DE, 0x0110, 0x011F}, {0x10DE, 0x0150, 0x015F},
};

template <size_t N>
bool InList(const UiPciRange (&list)[N], u32 vendor, u32 device) {
    // A row matches on the vendor and the inclusive device range: 0x8086 with 0x7125 falls within
    // 0x7120..0x712A, while 0x712B does not.
    for (const UiPciRange& row : list)
        if (row.vendor == vendor && device >= row.first && device <= row.last)
            return true;
    return false;
}

// The alert windows, unless a test stands in for them.
void ShowAlert(u32 text, u32 link) {
    if (s_startServices.alertShow)
        s_startServices.alertShow(text, link);
    else
        AlertShow(ConstTxtEmbGetText(text), link);
}

u32 AskAlert(u32 text, u32 question, u32 link) {
    if (s_startServices.alertAsk)
        return s_startServices.alertAsk(text, question, link);
    // The answer is reduced to 1 or 0, where 1 means go on.
    return AlertAsk(ConstTxtEmbGetText(text), ConstTxtEmbGetText(question), link) ? 1 : 0;
}

// The game window goes out of the way of the alert and comes back after it.
void MinimiseGameWindow() {
    if (s_startServices.windowMinimize)
        s_startServices.windowMinimize();
    else if (GrDeviceExists())
        OsWindowMinimize(OsWindowIdOf(GrDeviceGetWindow(nullptr)));
}

void RestoreGameWindow() {
    if (s_startServices.windowRestore)
        s_startServices.windowRestore();
    else if (GrDeviceExists())
        OsWindowRestore(OsWindowIdOf(GrDeviceGetWindow(nullptr)));
}

// A graphics driver that failed beyond repair ends the program.
void UiOnDriverError(const EventInfo*, const void*) {
    // The alert comes before the event context is closed, so the player learns the reason before
    // the program winds down.
    ShowAlert(UI_TEXT_DRIVER_ERROR, UI_LINK_DRIVER_ERROR);
    LogMsg(LOG_ERROR, "Driver internal error encountered.");
    EventContextClose();
}

// 1 to go on: an unsupported adapter was accepted by the player (or was not warned about).
u32 CheckHardware(HGrDevice device) {
    const u32 vendor = GrDeviceGetMetric(device, GR_METRIC_ADAPTER_VENDOR_ID);
    const u32 deviceId = GrDeviceGetMetric(device, GR_METRIC_ADAPTER_DEVICE_ID);
    bool warn = InList(s_alwaysWarned, vendor, deviceId);
    // For an adapter that is not in the first list, the saved id decides. A device 0x7125 seen for
    // the first time is saved and looked up in the second list; at the next start the ids are
    // equal, the lookup is skipped and the start goes on unasked.
    if (!warn && (u32)PrefGetValue(PREF_VALUE_LAST_DEVICE) != deviceId) {
        PrefSetValue(PREF_VALUE_LAST_DEVICE, (i32)deviceId);
        warn = InList(s_warnedFirstSeen, vendor, deviceId);
    }
    if (!warn)
        return 1;
    // The window is minimised before the question because it could cover the alert.
    MinimiseGameWindow();
    // A refusal returns at once without restoring the window, since UiStart then closes the
    // device.
    if (!AskAlert(UI_TEXT_UNSUPPORTED_HARDWARE, UI_TEXT_CONTINUE_QUESTION, UI_LINK_UNSUPPORTED_HARDWARE))
        return 0;
    RestoreGameWindow();
    // After the minimise and restore the device's settings are applied again; if that fails, the
    // start ends just as it does for a refusal.
    return GrDeviceApplySettings(device) ? 1 : 0;
}

// The text language from the preference, else the first accepted of 0..10; the audio language
// the same way from the text language or its own preference.
void ChooseLanguages() {
    // The wanted language is tried first, then 0 upwards until one is accepted. If 7 is refused
    // and 0 is accepted, 0 is used; if none is accepted, the choice is left as it was.
    auto choose = [](i32 wanted, u32 use) {
        if (UiLanguageSet(wanted, use, nullptr))
            return;
        for (i32 language = 0; language <= (i32)UI_LANGUAGE_GAME_MAX; ++language)
            if (UiLanguageSet(language, use, nullptr))
                return;
    };
    const i32 text = PrefGetValue(PREF_VALUE_LANGUAGE);
    choose(text, UI_LANGUAGE_TEXT);
    // With the match flag the audio choice starts from the text preference itself, not from the
    // language the text search may have fallen back to.
    choose(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT) ? text : PrefGetValue(PREF_VALUE_LANGUAGE_AUDIO),
           UI_LANGUAGE_AUDIO);
    // Applied once, after both the text and the audio language are chosen.
    UiLanguageApply();
}

void ApplyUiScale() {
    i32 setting;
    u32 flag;
    // A mock device outranks the real platform, so its own scale setting and flag are used even on
    // a Steam Deck. The setting and the flag must come from the same branch.
    if (s_mockDevice) {
        setting = (i32)s_mockDevice->uiScaleSetting;
        flag = s_mockDevice->uiScaleFlag;
    } else if (GcPlatformIsSteamDeck()) {
        setting = PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE);
        flag = 1;
    } else {
        setting = PrefGetEnum(PREF_ENUM_UI_SCALE);
        flag = 0;
    }
    if (s_startServices.setUiScale)
        s_startServices.setUiScale(setting, flag);
}

// What the options' pages ask of the subsystems the UI start hands settings to.
void InstallOptionsServices() {
    // The lambdas capture nothing and read s_startServices or the game procedures when called, so
    // services installed later are used without installing these again.
    DlgOptionsServices services{};
    services.avGetPref = [](u32 pref) -> u32 {
        // Preference 0 is the shadow quality and the only one answered here; others read as 0, and
        // avSetPref ignores them. Without the service the saved preference is reported.
        if (pref != 0)
            return 0;
        return s_startServices.agentViewGetShadowQuality ? s_startServices.agentViewGetShadowQuality()
                                                     : (u32)PrefGetEnum(PREF_ENUM_SHADOW_QUALITY);
    };
    services.avSetPref = [](u32 pref, u32 value) {
        if (pref == 0 && s_startServices.agentViewSetShadowQuality)
            s_startServices.agentViewSetShadowQuality(value);
    };
    // The flag follows the platform test of ApplyUiScale, so a change made in the options is read
    // on the same scale as the one set at the start.
    services.uiScaleSetSetting = [](i32 setting) {
        if (s_startServices.setUiScale)
            s_startServices.setUiScale(setting, GcPlatformIsSteamDeck() ? 1 : 0);
    };
    services.alertShow = [](u32 text) { ShowAlert(text, UI_LINK_DRIVER_ERROR); };
    services.gamepadEnable = [](u32 on) {
        if (s_startServices.gamepadInputEnable)
            s_startServices.gamepadInputEnable(on);
        else if (on)
            FrameGamepadEnable();
    };
    services.setCameraFov = [](float fov) {
        if (UiGetGameProcs().setCameraFov)
            UiGetGameProcs().setCameraFov(fov);
    };
    services.setCameraRotationSpeed = [](float speed) {
        if (UiGetGameProcs().setCameraRotationSpeed)
            UiGetGameProcs().setCameraRotationSpeed(speed);
    };
    DlgOptionsSetServices(&services);
}

void InstallGamepad() {
    // With the feature off neither bindings nor modifier keys are set, and the gamepad preference
    // is not passed on.
    if (!UiClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD))
        return;
    FrameGamepadEnable();
    for (u32 layer = 0; layer < UI_GAMEPAD_LAYERS; ++layer) {
        // Each layer has its own default table; every button's three values are copied in order
        // into the form the frame system takes.
        const UiGamepadLayerBindings* defaults = UiInputGetDefaultBindings(layer);
        FrameGamepadBinding buttons[UI_GAMEPAD_BUTTONS];
        for (u32 b = 0; b < UI_GAMEPAD_BUTTONS; ++b)
            buttons[b] = {defaults->buttons[b][0], defaults->buttons[b][1], defaults->buttons[b][2]};
        FrameGamepadSetBindings(layer, buttons, UI_GAMEPAD_BUTTONS, defaults->axes, UI_GAMEPAD_AXES);
    }
    FrameGamepadSetModifierKeys(OS_GAMEPAD_MODIFIER_COUNT, UI_KEY_GAMEPAD_MODIFIERS);
    // The feature decides whether a gamepad can be used at all, the player's preference whether
    // its input starts switched on.
    if (s_startServices.gamepadInputEnable)
        s_startServices.gamepadInputEnable(PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD));
}

void ApplyMapPrefs() {
    MapSetPref(MAP_PREF_REFLECTIONS, s_startInfo.reflections);
    u32 terrain = s_startInfo.terrainQuality;
    // The preference offers 0..4, the map takes 1..3: a saved 0 or 4 would stop the program.
    if (terrain < UI_TERRAIN_QUALITY_MIN || terrain > UI_TERRAIN_QUALITY_MAX) {
        // The value is known to be out of range here, so one test finds the nearer end: 0 becomes
        // 1 and 4 becomes 3.
        const u32 clamped = terrain < UI_TERRAIN_QUALITY_MIN ? UI_TERRAIN_QUALITY_MIN : UI_TERRAIN_QUALITY_MAX;
        LogMsg(LOG_ERROR, "UI: terrain quality %u is outside %u..%u, %u is used", terrain, UI_TERRAIN_QUALITY_MIN,
               UI_TERRAIN_QUALITY_MAX, clamped);
        terrain = clamped;
    }
    MapSetPref(MAP_PREF_TEX_QUALITY, terrain);
    MapSetPref(MAP_PREF_FULL_DETAIL, s_startInfo.noLod ? 1 : 0);
    // The three preferences are set first and then applied together.
    MapApplyPrefs();
}

void ApplySound() {
    // Volumes are stored as percentages and passed on as fractions: 75 becomes 0.75.
    SndSetMasterVolume((f32)s_startInfo.volMaster / 100.0f);
    // Each row pairs a sound type number with its percentage from the login record; the order of
    // the rows does not matter, the pairing does.
    const struct {
        u32 type, percent;
    } volumes[] = {
        {3, s_startInfo.volMusic}, {0, s_startInfo.volBackground}, {1, s_startInfo.volEffect},
        {4, s_startInfo.volDialog}, {2, s_startInfo.volUi},
    };
    for (const auto& v : volumes)
        SndSetTypeVolume(v.type, (f32)v.percent / 100.0f);
    SndSetQuality((i32)s_startInfo.soundQuality);
    SndSetForceStereo(s_startInfo.soundOptimizeStereo);
    SndSetHardware3d(s_startInfo.soundHardware3d);
    SndSetEax(s_startInfo.soundEax);
    SndSetSoftware3d(s_startInfo.soundSoftware3d);
    SndSetGlobalFocus(s_startInfo.soundGlobalFocus);
}

// The font rows that name files (the others are free slots) and every text style, opaque.
void RegisterFontsAndStyles() {
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges();
    u32 charRanges[CONST_FONT_RANGES][2];
    for (u32 r = 0; r < CONST_FONT_RANGES; ++r)
        charRanges[r][0] = ranges[r].first, charRanges[r][1] = ranges[r].last;
    for (u32 index = 0; index < CONST_FONTS; ++index) {
        const ConstFontInfo* font = ConstFontGetInfo(index);
        // Counts the leading file slots that are filled. Counting stops at the first empty one, so
        // a font's files must stand at the front of its row without gaps; a row that starts empty
        // is a free slot and is skipped.
        u32 files = 0;
        while (files < CONST_FONT_RANGES && font->files[files])
            ++files;
        if (!files)
            continue;
        FrameFontRegister(font->naming[0], font->naming[1], font->naming[2], font->value, font->sizes, files,
                          font->files, charRanges, (i32)font->naming[3]);
    }
    // The old styles are dropped before the table is registered, so a second start does not add to
    // those of the first.
    TextStyleClear();
    for (u32 index = 0; index < CONST_TEXT_STYLES; ++index) {
        const ConstTextStyle* style = ConstTextStyleGet(index);
        // Each channel is cut to 8 bits and put under a full alpha byte: red 0x12, green 0x34 and
        // blue 0x56 give 0xFF123456.
        const u32 colour = 0xFF000000u | (style->red & 0xFF) << 16 | (style->green & 0xFF) << 8 | (style->blue & 0xFF);
        TextStyleRegister(style->styleId, style->fontIndex, style->flags, &colour,
                          style->name && style->name[0] ? style->name : nullptr);
    }
}

void ArchivePath(u32 fileId, char16_t (&path)[FILE_ID_PATH_CHARS]) {
    MakeArchiveFilePath(fileId, path);
}

// The interface's settings once the frame system stands (steps after the frames' start).
void ApplySettings() {
    ChooseLanguages();
    ApplyUiScale();
}

// Runs after UiStart has closed its device handle, so the device calls in here pass null for the
// default device, which must have been set by then.
void ApplyLateSettings() {
    // The "noui" switch hides the interface with the same pair of calls as a screenshot request
    // without it.
    if (ParamGetFlag(PARAM_FLAG_NOUI)) {
        FrameShowUi(0);
        if (s_startServices.agentViewResume)
            s_startServices.agentViewResume();
    }
    FrameSetKeyRemap(CONST_KEY_PHYSICAL, ConstDefaultKeysGet());
    InstallGamepad();
    if (s_startInfo.postProcess && s_startServices.postProcInit)
        s_startServices.postProcInit(PrefGetPostProcMask());
    ApplyMapPrefs();
    const UiGameProcs& game = UiGetGameProcs();
    // The field of view is passed as stored, while the rotation speed below is a percentage: 150
    // becomes 1.5.
    if (game.setCameraFov)
        game.setCameraFov((f32)PrefGetValue(PREF_VALUE_CAMERA_FOV));
    if (game.setCameraRotationSpeed)
        game.setCameraRotationSpeed((f32)PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED) / 100.0f);
    if (s_startServices.agentViewSetShadowQuality)
        s_startServices.agentViewSetShadowQuality(s_startInfo.shadowQuality);
    ApplySound();
    if (GrDeviceExists()) {
        // Both modes get the same texture detail, so it does not change when the player switches
        // between window and full screen.
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_TEXTURE_LOD, s_startInfo.textureLod);
        GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_TEXTURE_LOD, s_startInfo.textureLod);
    }
    if (s_startServices.impostorsStart)
        s_startServices.impostorsStart();
    if (s_startServices.modelEffectsStart)
        s_startServices.modelEffectsStart(UI_FILE_MODEL_EFFECTS);
    RegisterFontsAndStyles();
    if (s_startServices.markupSetInlineImage) {
        // The 16 by 16 size is passed twice, with a zero position between, and the last argument
        // shifts the picture by 3 on the second axis.
        const u32 size[2] = {16, 16}, pos[2] = {0, 0};
        const i32 offset[2] = {0, 3};
        s_startServices.markupSetInlineImage(UI_FILE_INLINE_IMAGE, size, pos, size, offset);
    }
    char16_t path[FILE_ID_PATH_CHARS];
    ArchivePath(UI_INPUT_TUNING_FILE_ID, path);
    // The tuning must be loaded before UiCreateRoot, which takes the gamepad cursor's sizes from
    // it. The path buffer is then reused for the form file, where UiCreateRoot's "SCREEN" form is
    // looked up.
    UiInputLoadTuning(path);
    ArchivePath(UI_FILE_FORMS, path);
    FrameLoadFormFile(path);
}

}  // namespace

u32 UiStart(LogQueue* logQueue, const MainCliLoginInfo* login) {
    (void)logQueue;
    ASSERT(login);
    UiContextCreate();
    // Copied before the start procedure is tried, so UiGetStartInfo returns this login's record in
    // either case. The caller's record is not referred to afterwards.
    std::memcpy(&s_startInfo, login, sizeof(s_startInfo));
    if (s_startProc) {
        // Set before the procedure runs, whatever it returns; its result goes straight back to the
        // caller.
        s_started = true;
        return s_startProc();
    }
    s_mockDevice = UiMockDeviceFind(ParamGetString(PARAM_STRING_MOCK));

    HGrDevice device = nullptr;
    // A failed creation may still leave a device handle behind, which is why the log line asks it
    // for its back end when it is there and the handle is closed below.
    if (!UiCreateDevice(&device, s_startInfo.safeMode, s_mockDevice)) {
        LogMsg(LOG_ERROR, "UI start failed: the graphics device could not be created (back end %u)",
               device ? GrDeviceGetInterface(device) : GrDeviceChooseInterface());
        // As with a driver error, the alert is shown before the event context is closed.
        ShowAlert(UI_TEXT_NO_3D_OUTPUT, UI_LINK_NO_3D_OUTPUT);
        HandleCloseSafe(device);
        EventContextClose();
        return UI_START_FAILED;
    }
    if (!CheckHardware(device)) {
        // The alert answers a quit request as its close box: that is the player's quit, not a No.
        const bool quit = EventIsQuitPosted();
        if (quit)
            LogMsg(LOG_DEBUG, "UI: start ended by a quit request during the unsupported-adapter question");
        else
            LogMsg(LOG_ERROR, "UI start failed: the unsupported graphics adapter was declined or could not be set up");
        HandleClose(device);
        EventContextClose();
        return quit ? UI_START_QUIT : UI_START_FAILED;
    }

    // Registered only once the device has passed its checks, and noted in the flag so that UiStop
    // takes back exactly what was done.
    EventRegisterHandler(EVENT_DRIVER_ERROR, UiOnDriverError, 0);
    s_driverErrorHandler = true;
    // From here on a null handle means this device; the later steps and the screenshot code depend
    // on that.
    GrDeviceSetDefault(device);
    if (ParamGetFlag(PARAM_FLAG_NOSHADERS))
        GrDeviceDisableCaps(device, UI_NO_SHADER_CAPS);
    // The frame system keeps a reference of its own, and the event context one more while it runs:
    // the device lives until both are gone, so this handle is closed once the frames stand.
    FrameInit(device);
    // Gamepad procedures and options services are in place before any setting is applied and
    // before a root frame exists.
    IUiInstallGamepadProcs();
    InstallOptionsServices();
    // A mock device always scales by its own dpi; otherwise the preference decides and 0 is passed
    // as the dpi.
    if (s_mockDevice)
        FrameSetDpiScaling(1, s_mockDevice->dpi);
    else
        FrameSetDpiScaling(PrefGetFlag(PREF_FLAG_DPI_SCALING) ? 1 : 0, 0);
    ApplySettings();
    // The sound devices attach to the game window.
    SndSetWindow(GrDeviceGetWindow(device));
    HandleClose(device);
    ApplyLateSettings();
    s_started = true;
    LogMsg(LOG_DEBUG, "UI: start on back end %u", GrDeviceGetInterface(nullptr));
    return UI_START_DONE;
}

void UiStop() {
    LogMsg(LOG_DEBUG, "UI: stop%s", s_started ? "" : " (not started)");
    // The services' stop calls run only after a start that got far enough, each only if its entry
    // is filled.
    if (s_started && s_startServices.markupReleaseInlineImage)
        s_startServices.markupReleaseInlineImage();
    UiInputReleaseImages();
    // The handler is removed only if it was registered and a property context is still current;
    // UiContextDestroy below depends on the same context.
    if (s_driverErrorHandler && PropContextGet())
        EventUnregisterHandler(EVENT_DRIVER_ERROR, UiOnDriverError);
    s_driverErrorHandler = false;
    // Sound lets go of the game window before FrameShutdown gives up the frame system's hold on
    // the device that owns it.
    SndSetWindow(nullptr);
    if (s_started && s_startServices.postProcShutdown)
        s_startServices.postProcShutdown();
    if (s_started && s_startServices.impostorsStop)
        s_startServices.impostorsStop();
    // The input images, the inline image and the impostors are released while the frame system
    // still stands.
    FrameShutdown();
    if (PropContextGet())
        UiContextDestroy();
    // Zeroed so that UiGetRootFrame does not return an id from the frame system that was just shut
    // down.
    s_rootFrame = 0;
    s_mockDevice = nullptr;  // the next start chooses again
    s_started = false;
    // The record stays for UiGetStartInfo; the password in it is no longer needed.
    OsSecureZero(s_startInfo.password, sizeof(s_startInfo.password));
}

// Points at the static record itself: the pointer stays valid, but the contents change with the
// next UiStart, and the password is blank after UiStop.
const MainCliLoginInfo* UiGetStartInfo() {
    return &s_startInfo;
}

// Null before a start, after UiStop and whenever no mock device is in use.
const UiMockDevice* UiGetMockDevice() {
    return s_mockDevice;
}

void UiCreateRoot() {
    // The cursor's sizes come from the tuning file: without them (no file) there is no cursor.
    const UiGamepadTuning* tuning = UiInputGetTuning();
    // Both sizes must be non-zero. The hotspot is the middle of the picture, rounded down: a
    // diameter of 33 puts it at 16, 16.
    if (FrameGamepadIsEnabled() && tuning->cursorDiameter && tuning->cursorOverlaySize) {
        const u32 d = tuning->cursorDiameter;
        const u32 dims[2] = {d, d}, hotspot[2] = {d / 2, d / 2};
        char16_t path[FILE_ID_PATH_CHARS];
        ArchivePath(UI_FILE_GAMEPAD_CURSOR, path);
        FrameGamepadSetPointer(path, dims, hotspot, tuning->cursorOverlaySize);
    }
    if (UiClientFeatureIsEnabled(CLIENT_FEATURE_ON_SCREEN_KEYBOARD)) {
        if (s_startServices.onScreenKeyboardEnable)
            s_startServices.onScreenKeyboardEnable();
        else
            CtlEditEnableOnScreenKeyboard(1);
    }
    // "Root" fills the frame system's root, which is the screen.
    s_rootFrame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, (void*)s_mockDevice, u"Root");
    // The screen takes the form "SCREEN" of the form file, when it has one.
    FrameSetForm(0, u"SCREEN");
    LogMsg(LOG_DEBUG, "UI: root frame %u", s_rootFrame);
}

// Returns 0 until UiCreateRoot has run, and again after UiStop.
FrameId UiGetRootFrame() {
    return s_rootFrame;
}

// The table is copied, so the caller's may go away; null empties every entry. Entries used during
// the start must be set before UiStart.
void UiSetStartServices(const UiStartServices* services) {
    s_startServices = services ? *services : UiStartServices{};
}

// Returns a reference to the live table, so a holder sees later changes; callers must test an
// entry before calling it.
const UiStartServices& UiGetStartServices() {
    return s_startServices;
}

// Takes effect at the next UiStart; null brings back the full start.
void IUiSetStartProc(UiStartProc proc) {
    s_startProc = proc;
}

// Gives write access to the record that UiGetStartInfo exposes read-only. UiStart overwrites the
// whole record, so anything written before it is lost.
MainCliLoginInfo* IUiGetStartInfoForLogin() {
    return &s_startInfo;
}
