// The options window and its pages.
//
//   DlgOptionsProc        the window "Options": a build label and a page control with the General,
//                         Graphics, Sound, Keys, Customize and (with client feature "Gamepad")
//                         Gamepad pages; remembers the page used last; saves its placement in
//                         window preference 72 (73 when opened outside the game)
//   DlgOptionsPageProc    the procedure of a page code (null for a page this build lacks)
//   DlgOptionsLastPage, DlgOptionsResetForTest   the page used last
//   DlgOptionsServices    what the pages ask of subsystems above this one (agent view, interface
//                         scale, alert, quit), filled by the UI start
//   DlgOptGrProc          the Graphics page; DlgOptGrAdvancedProc its advanced quality panel
//   DlgKeyProc            the Keys page; DlgKeyCaptureProc its key capture field
//
// Every change on a page goes to its preference and takes effect at once. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FrameRecords.h"

#include <vector>

namespace Ui {
class CLayout;
}

// Opens a page's first column: the page's whole width, or on the mobile interface its left half in
// a row beside the second column. Answers whether the interface is the mobile one.
bool DlgOptBeginPageColumn(Ui::CLayout& layout);

// Style bits the opener passes.
constexpr u32 DLG_OPTIONS_STYLE_OUTSIDE_GAME = 0x1000;  // no Keys or Customize page; window preference 73
constexpr u32 DLG_OPTIONS_STYLE_CUSTOMIZE    = 0x2000;  // opens on Customize; the last page is left alone

constexpr u32 DLG_OPTIONS_CHILD_BUILD = 0;  // the build label
constexpr u32 DLG_OPTIONS_CHILD_PAGES = 1;  // the page control

constexpr u32 DLG_OPTIONS_PAGE_GENERAL   = 0;
constexpr u32 DLG_OPTIONS_PAGE_GRAPHICS  = 1;
constexpr u32 DLG_OPTIONS_PAGE_SOUND     = 2;
constexpr u32 DLG_OPTIONS_PAGE_KEYS      = 3;
constexpr u32 DLG_OPTIONS_PAGE_CUSTOMIZE = 4;
constexpr u32 DLG_OPTIONS_PAGE_GAMEPAD   = 5;
constexpr u32 DLG_OPTIONS_PAGES          = 6;

constexpr u32 DLG_OPTIONS_WINDOW_PREF_GAME    = 72;
constexpr u32 DLG_OPTIONS_WINDOW_PREF_OUTSIDE = 73;

constexpr u32 DLG_OPTIONS_TEXT_BUILD = 1346;  // {build number, the product's short name}
constexpr u32 DLG_OPTIONS_TEXT_TITLE = 1345;

u32 DlgOptionsProc(const FrameMsgHdr* hdr, void* p1, void* p2);
FrameProc DlgOptionsPageProc(u32 pageCode);  // asserts "pageCode < DLG_OPTIONS_PAGES"
u32  DlgOptionsLastPage();
void DlgOptionsResetForTest();  // the page used last back to General, the built pages' procedures
// A page's procedure in place of the built one (null: the page is missing), until the reset.
void DlgOptionsSetPageProcForTest(u32 pageCode, FrameProc proc);

// ---- Services of other subsystems -------------------------------------------------------------------
struct DlgOptionsServices {
    u32  (*avGetPref)(u32 pref);              // agent-view setting (0: shadow quality)
    void (*avSetPref)(u32 pref, u32 value);
    i32  (*uiScaleGetSetting)();              // the frame system's interface scale setting
    u32  (*uiScaleIsAutomatic)();             // nonzero while the scale follows the screen
    void (*uiScaleSetSetting)(i32 setting);
    void (*frameRateChanged)();               // the UI computes its frame-rate limit again
    void (*alertShow)(u32 embeddedText);      // the alert window, until it is closed
    void (*postQuit)();                       // asks the program to end
    u32  (*isSteamDeck)();
    void (*gamepadEnable)(u32 on);            // the frame system's gamepad input
    u32  (*sndGetDeviceKind)();               // the sound output in use: 1..4, else unknown
    u32  (*sndGetMusicEngineState)();         // the outside music engine: 1..3, else none
    void (*setCameraFov)(float fov);           // the game view's camera
    void (*setCameraRotationSpeed)(float speed);
};
// Replaces the table (null: the defaults). Unfilled entries: shadow quality from its preference
// and nothing set; scale setting from the preference "UiScale", never automatic, nothing set;
// no frame-rate work; AlertShow with the embedded text; EventPostQuit; GcPlatformIsSteamDeck;
// gamepad input turned on (FrameGamepadEnable; never off); the sound output from the sound
// device preference (FMOD, DirectSound, mute, none as kinds 1-4); the outside music engine's
// state from the sound system (SndGetMusicEngineState); the camera settings go nowhere.
void DlgOptionsSetServices(const DlgOptionsServices* services);
const DlgOptionsServices& DlgOptionsGetServices();  // every entry filled

// ---- The Graphics page --------------------------------------------------------------------------------
u32 DlgOptGrProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 DlgOptGrAdvancedProc(const FrameMsgHdr* hdr, void* p1, void* p2);

constexpr u32 DLG_OPT_GR_ADVANCED_MSG_REFRESH = 85;  // the panel reads the settings again
constexpr u32 DLG_OPT_GR_NOTIFY_APPLIED       = 7;   // from the panel after each change
constexpr u32 DLG_OPT_GR_MULTISAMPLE_ROWS     = 6;

struct DlgOptGrMode {  // a display mode the device lists
    u32 width, height, colorBits, refreshRate;
};
struct DlgOptGrRes {  // a row of the resolution list
    u32 mode;          // GR_MODE_WINDOWED or GR_MODE_FULLSCREEN
    u32 borderless;    // 0..2, windowed rows only
    u32 width, height;
    u32 refreshStart;  // into the refresh list
    u32 refreshCount;
};
// The windowed, two borderless and the full-screen rows: modes of at least 24 bits and 800 x 600,
// one row a size (sorted by width, then height) with the default rate 0 and the size's rates in
// ascending order, each once.
void DlgOptGrBuildResolutions(const std::vector<DlgOptGrMode>& modes, std::vector<DlgOptGrRes>* res,
                              std::vector<u32>* refresh);
// The quality slider's position 0..3 from the map's terrain and reflections, post-processing and
// the shadow quality; a terrain quality outside 1..3 reads as the nearer end.
u32  DlgOptGrReadQuality();
// Writes quality level 0..3 to the map, the device, the agent view and their preferences.
void DlgOptGrSetQuality(u32 level);
// Gamma slider position 0..1000 (gamma 0.5..3.5) to the device's 16.16 metric and back (metric 0
// reads as gamma 1.0; positions outside the slider's range are clamped into it).
u32 DlgOptGrGammaMetricFromSlider(u32 position);
u32 DlgOptGrGammaSliderFromMetric(u32 metric);

// ---- The Gamepad page -----------------------------------------------------------------------------------
u32 DlgOptGamepadProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// The slider's range: the stored forms of the first and the third preset, the smaller first.
CtlSliderRange DlgOptGamepadSliderRange();

// ---- The Customize page ---------------------------------------------------------------------------------
// What the game view answers to UI_MSG_CUSTOMIZE_QUERY_WINDOWS (p2): its customisable windows. The
// arrays stay valid until the page has copied them while it is made.
constexpr u32 WINDOW_LIST_NO_BOX   = 0x1;  // no visibility box for the window
constexpr u32 WINDOW_LIST_LEAVE_OUT = 0x2; // not on the page at all
struct WindowListQuery {
    FrameId    parent;            // the frame holding the windows; the previews are made in it
    u32        count;
    const u32* codes;             // child code of each window in the parent
    const u32* flags;             // WINDOW_LIST_*
    const u32* windowPrefs;       // the window preference of each
    u32        firstPreviewCode;  // child code of the first preview; the others follow
};
u32 DlgCustomizeProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 DlgCustomizeListProc(const FrameMsgHdr* hdr, void* p1, void* p2);  // createParam: const WindowListQuery*

// ---- The Sound page --------------------------------------------------------------------------------------
u32 DlgOptSoundProc(const FrameMsgHdr* hdr, void* p1, void* p2);
constexpr u32 DLG_OPT_SOUND_MUSIC_ART = 0x01025AE9;  // the music engine's state pictures, 64 x 64 on 128 x 128

// ---- The Keys page ---------------------------------------------------------------------------------------
// One page at a time (a second is a broken invariant): the key map as it was when the page opened
// is what undo returns to.
u32 DlgKeyProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// The key capture field (base UiCtlEditProc): a key pressed in it is shown by name and notified
// to the parent as DLG_KEY_CAPTURE_NOTIFY_KEY with the OS key (-1: the field was cleared with
// Backspace). Characters are swallowed; keys from CONST_KEY_NONE up, and Escape, Enter and Tab
// while a key shows, go on to the edit. While it has the focus, Escape and F1-F12 reach it as
// hotkeys. Emptying its text clears the captured key.
u32 DlgKeyCaptureProc(const FrameMsgHdr* hdr, void* p1, void* p2);
constexpr u32 DLG_KEY_CAPTURE_NOTIFY_KEY = 13;

// ---- The General page ------------------------------------------------------------------------------------
u32 DlgOptGeneralProc(const FrameMsgHdr* hdr, void* p1, void* p2);
