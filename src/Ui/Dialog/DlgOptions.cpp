// The options window: the build label and the page control with its pages, the page used last,
// the placement previews' visibility and the window's placement preference.
#include "Ui/Dialog/DlgOptions.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Product.h"
#include "Alert/Alert.h"
#include "Const/ConstTxtEmb.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Event/Event.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndThread.h"
#include "Net/Cli/GcPlatform.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Net/Cli/ClientFeature.h"
#include "Net/Cli/GcConn.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Services/UiServices.h"

#include <cstdint>

namespace {

// Runs the options window through one frame procedure, DlgOptionsProc, which passes creation, page
// selection, layout and the end of a move or resize to the helpers above it. Creation adds the
// pages, picks the one to show and restores the stored placement. Page procedures come from
// DlgOptionsPageProc, where a test can replace them. The pages reach the rest of the program
// through a table of services that starts with defaults and can be replaced. The last page, the
// service table and the test procedures are static, so they outlive a single window.
constexpr u32 PAGE_CONTROL_STYLE = 0x20000;
constexpr u32 VIEW_PAGE_STYLE = 0x20000;
constexpr u32 GAMEPAD_FLAG = 8;
constexpr u32 BUILD_TEXT_FONT_FLAGS = 16;
constexpr u32 LAYOUT_PLACE = 0x105;
constexpr u32 PLACEMENT_FLAGS = 12;           // left and top edges kept
constexpr u32 PLACEMENT_ANCHORS = 0x12;       // FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP
constexpr u32 PAGE_ITEM_CODE = 0;             // the page in its scrolling view's list

// Rows are indexed by page code, so their order must follow the DLG_OPTIONS_PAGE values. A
// scrolled page is wrapped in a view with a list, while the others are put straight into the page
// control.
struct PageRow {
    u32  titleText;
    bool scrolled;
    bool outsideGame;  // present when opened outside the game
};
constexpr PageRow PAGES[DLG_OPTIONS_PAGES] = {
    {38697, true, true}, {38700, true, true}, {38701, true, true},
    {38699, false, false}, {38698, false, false}, {79605, true, true},
};

// Held in memory only, so each run of the program starts at the General page.
u32       s_lastPage = DLG_OPTIONS_PAGE_GENERAL;
// Tells a replaced procedure from an untouched one. The pointer alone can't do so, because null is
// a valid replacement that makes the page disabled.
bool      s_testProcSet[DLG_OPTIONS_PAGES];
FrameProc s_testProc[DLG_OPTIONS_PAGES];

constexpr u32 ALERT_LINK_DRIVER = 6;  // the support page on display drivers

// Gives every service a working fallback, so pages can call an entry without testing it first.
// Building the table only stores the entries; preferences and the sound engine are read when an
// entry is called.
DlgOptionsServices Defaults() {
    DlgOptionsServices s{};
    // Only preference 0 has a real source here, the shadow quality. Every other number reads as 0,
    // and the matching setter does nothing.
    s.avGetPref = [](u32 pref) -> u32 { return pref == 0 ? (u32)PrefGetEnum(PREF_ENUM_SHADOW_QUALITY) : 0u; };
    s.avSetPref = [](u32, u32) {};
    s.uiScaleGetSetting = [] { return PrefGetEnum(PREF_ENUM_UI_SCALE); };
    s.uiScaleIsAutomatic = []() -> u32 { return 0; };
    s.uiScaleSetSetting = [](i32) {};
    s.frameRateChanged = [] {};
    s.alertShow = [](u32 text) { AlertShow(ConstTxtEmbGetText(text), ALERT_LINK_DRIVER); };
    s.postQuit = [] { EventPostQuit(); };
    s.isSteamDeck = GcPlatformIsSteamDeck;
    // This fallback can only switch the gamepad on; a call with 0 has no effect.
    s.gamepadEnable = [](u32 on) {
        if (on)
            FrameGamepadEnable();
    };
    // A preference outside the range from SND_DEVICE_FMOD to SND_DEVICE_NONE becomes 0, which the
    // Sound page shows with its text for an unknown output.
    s.sndGetDeviceKind = []() -> u32 {
        const u32 pref = SndGetDevicePreference();
        return pref >= SND_DEVICE_FMOD && pref <= SND_DEVICE_NONE ? pref : 0;
    };
    s.sndGetMusicEngineState = []() -> u32 { return (u32)SndGetMusicEngineState(); };
    s.setCameraFov = [](float) {};
    s.setCameraRotationSpeed = [](float) {};
    return s;
}

DlgOptionsServices s_services = Defaults();

// Windows opened in the game and outside it store their placement under separate preferences.
// CreateOptions and SavePlacement must both pick it here, so that each reads back what the other
// wrote.
u32 WindowPref(u32 style) {
    return (style & DLG_OPTIONS_STYLE_OUTSIDE_GAME) ? DLG_OPTIONS_WINDOW_PREF_OUTSIDE : DLG_OPTIONS_WINDOW_PREF_GAME;
}

void ShowPreviews(u32 show) {
    FrameBroadcast(UI_MSG_PLACEMENT_PREVIEW_SHOW, &show, nullptr);
}

// Adds one page in one of three forms: wrapped in a scrolling view, placed directly, or, when proc
// is null, added and then disabled. The last form keeps the page's title in the control, even for
// a row marked as scrolled.
void AddPage(FrameId pages, u32 code, FrameProc proc) {
    const PageRow& row = PAGES[code];
    const char16_t* title = TextEncodeId(row.titleText);
    if (proc && row.scrolled) {
        const CtlPageAddPageParams params{pages, title, VIEW_PAGE_STYLE, (i32)code, UiCtlViewProc, nullptr};
        const FrameId view = CtlPageAddPage(&params);
        if (!FrameIsValid(view))
            return;
        // The page itself becomes the single item of a list that is the view's content, so the
        // view scrolls the list and the page needs no scrolling code.
        CtlViewCreateContent(view, 0, CtlFrameListProc, nullptr);
        if (const FrameId list = CtlViewGetContent(view))
            CtlFrameListAddItem(list, 0, PAGE_ITEM_CODE, proc, nullptr);
        return;
    }
    const CtlPageAddPageParams params{pages, title, 0, (i32)code, proc, nullptr};
    CtlPageAddPage(&params);
    if (!proc)
        FrameSendMessage(pages, CTL_PAGE_MSG_DISABLE_PAGE, CtlArg(code), nullptr);
}

// Builds the window's children, then chooses the page, then restores the placement. The page must
// come after the loop, since a page can be selected only once it has been added.
void CreateOptions(FrameId id, u32 style) {
    FrameGamepadSetFlags(id, GAMEPAD_FLAG, 0);
    const char16_t* build = TextEncodeIdParams(
        DLG_OPTIONS_TEXT_BUILD, {{TEXT_PARAM_VALUE_1, GC_BUILD_NUMBER}, {TEXT_PARAM_LITERAL_1, ProductGetShortName()}});
    const FrameId label = FrameCreate(id, 0, DLG_OPTIONS_CHILD_BUILD, CtlTextProc, (void*)build, nullptr);
    if (label)
        FrameSendMessage(label, CTLTEXT_MSG_SET_FONT_FLAGS, CtlArg(BUILD_TEXT_FONT_FLAGS), nullptr);
    const FrameId pages = FrameCreate(id, PAGE_CONTROL_STYLE, DLG_OPTIONS_CHILD_PAGES, UiCtlPageProc, nullptr, nullptr);
    if (!FrameIsValid(pages))
        return;
    const bool outside = (style & DLG_OPTIONS_STYLE_OUTSIDE_GAME) != 0;
    for (u32 code = 0; code < DLG_OPTIONS_PAGE_GAMEPAD; ++code) {
        // Outside the game, rows without outsideGame get a null procedure, which AddPage turns
        // into a disabled page.
        FrameProc proc = outside && !PAGES[code].outsideGame ? nullptr : DlgOptionsPageProc(code);
        AddPage(pages, code, proc);
        // Creating a page runs that page's own code, so the window is checked again before the
        // next one is added.
        if (!FrameIsValid(id))
            return;
    }
    // The gamepad page is left out altogether without its feature or a procedure, unlike the pages
    // above, which are added but disabled.
    if (UiClientFeatureIsEnabled(CLIENT_FEATURE_GAMEPAD) && DlgOptionsPageProc(DLG_OPTIONS_PAGE_GAMEPAD))
        AddPage(pages, DLG_OPTIONS_PAGE_GAMEPAD, DlgOptionsPageProc(DLG_OPTIONS_PAGE_GAMEPAD));

    // The first page.
    if (style & DLG_OPTIONS_STYLE_CUSTOMIZE) {
        CtlMsgSend92(pages, CtlArg(DLG_OPTIONS_PAGE_CUSTOMIZE));
        ShowPreviews(1);
    } else if (CtlPageGetPage(pages, (i32)s_lastPage) && CtlPageIsPageEnabled(pages, (i32)s_lastPage)) {
        CtlMsgSend92(pages, CtlArg(s_lastPage));
        ShowPreviews(s_lastPage == DLG_OPTIONS_PAGE_CUSTOMIZE ? 1 : 0);
    }
    if (!FrameIsValid(id))
        return;

    // The placement the player left it at.
    PrefWindow window;
    PrefGetWindow(WindowPref(style), &window);
    // Apart from the visible bit, the flags must equal PLACEMENT_FLAGS exactly. Otherwise the
    // stored edges are ignored and the window stays where it was created.
    if ((window.flags & ~PREF_WINDOW_VISIBLE) == PLACEMENT_FLAGS) {
        const FramePlacement placement{PLACEMENT_ANCHORS, window.x0, window.y0, window.x1, window.y1};
        FrameSetPlacement(id, &placement);
    }
}

// Stores the window's edges as distances from the parent's left and top, in the form CreateOptions
// passes to FrameSetPlacement. The geometry has y growing upwards, hence the subtractions. With a
// parent 1000 high, a window at y 300 and 400 high gives y1 = 1000 - 700 = 300 and y0 = 1000 - 300
// = 700.
void SavePlacement(FrameId id, u32 style) {
    const u32 pref = WindowPref(style);
    float2 pos{0, 0}, size{0, 0}, parentSize{0, 0};
    FrameGetGeometry(id, &pos, &size, &parentSize, nullptr);
    PrefWindow stored;
    PrefGetWindow(pref, &stored);
    PrefWindow window;
    // The visible and toggle bits are carried over from the stored entry, because moving the
    // window must not change them.
    window.flags = PLACEMENT_FLAGS | (stored.flags & (PREF_WINDOW_VISIBLE | PREF_WINDOW_TOGGLE));
    window.x0 = pos.x;
    window.y1 = parentSize.y - (pos.y + size.y);  // the top edge's distance below the parent's top
    window.x1 = pos.x + size.x;
    window.y0 = parentSize.y - pos.y;             // the bottom edge's
    PrefSetWindow(pref, &window);
}

// Gives the build label and the page control the same full client area; they overlap and are not
// stacked. An empty client area is skipped.
void LayoutOptions(FrameId id, const FrameMsgLayout* msg) {
    const float w = msg->clientSize.x, h = msg->clientSize.y;
    if (w == 0 || h == 0)
        return;
    float4 rect{0, 0, w, h};
    FrameMarginsPlace(FrameGetChild(id, DLG_OPTIONS_CHILD_BUILD), LAYOUT_PLACE, &rect, nullptr);
    // The rectangle is passed by address in the first call, so it is set afresh to let the page
    // control start from the whole area.
    rect = {0, 0, w, h};
    FrameMarginsParams params{FrameMarginsParams::INPUT_HEIGHT, 0, h, 0, 0, 0, 0};
    FrameMarginsPlace(FrameGetChild(id, DLG_OPTIONS_CHILD_PAGES), LAYOUT_PLACE, &rect, &params);
}

}  // namespace

// Replaces the service table. Null restores all defaults, and a partly filled table gets the
// default for each empty entry, so one that sets only postQuit still has the other services. The
// table is copied, so the caller's own need not be kept.
void DlgOptionsSetServices(const DlgOptionsServices* services) {
    const DlgOptionsServices d = Defaults();
    s_services = services ? *services : d;
    auto fill = [](auto& entry, auto fallback) {
        if (!entry)
            entry = fallback;
    };
    // A service added to the structure needs a line here and an entry in Defaults, or a table that
    // leaves it out would keep it empty.
    fill(s_services.avGetPref, d.avGetPref);
    fill(s_services.avSetPref, d.avSetPref);
    fill(s_services.uiScaleGetSetting, d.uiScaleGetSetting);
    fill(s_services.uiScaleIsAutomatic, d.uiScaleIsAutomatic);
    fill(s_services.uiScaleSetSetting, d.uiScaleSetSetting);
    fill(s_services.frameRateChanged, d.frameRateChanged);
    fill(s_services.alertShow, d.alertShow);
    fill(s_services.postQuit, d.postQuit);
    fill(s_services.isSteamDeck, d.isSteamDeck);
    fill(s_services.gamepadEnable, d.gamepadEnable);
    fill(s_services.sndGetDeviceKind, d.sndGetDeviceKind);
    fill(s_services.sndGetMusicEngineState, d.sndGetMusicEngineState);
    fill(s_services.setCameraFov, d.setCameraFov);
    fill(s_services.setCameraRotationSpeed, d.setCameraRotationSpeed);
}

// Returns a reference to the live table, so a reference that is kept sees later calls of
// DlgOptionsSetServices.
const DlgOptionsServices& DlgOptionsGetServices() {
    return s_services;
}

// Finds the procedure for a page. A test replacement wins even when it is null, and callers treat
// null as a page that can't be opened.
FrameProc DlgOptionsPageProc(u32 pageCode) {
    ASSERT_MSG(pageCode < DLG_OPTIONS_PAGES, "pageCode < DLG_OPTIONS_PAGES");
    if (s_testProcSet[pageCode])
        return s_testProc[pageCode];
    switch (pageCode) {
    case DLG_OPTIONS_PAGE_GENERAL: return DlgOptGeneralProc;
    case DLG_OPTIONS_PAGE_GRAPHICS: return DlgOptGrProc;
    case DLG_OPTIONS_PAGE_SOUND: return DlgOptSoundProc;
    case DLG_OPTIONS_PAGE_KEYS: return DlgKeyProc;
    case DLG_OPTIONS_PAGE_CUSTOMIZE: return DlgCustomizeProc;
    case DLG_OPTIONS_PAGE_GAMEPAD: return DlgOptGamepadProc;
    default: return nullptr;
    }
}

u32 DlgOptionsLastPage() {
    return s_lastPage;
}

// Puts back the page memory and the page procedures. The service table is left alone and needs
// DlgOptionsSetServices(nullptr).
void DlgOptionsResetForTest() {
    s_lastPage = DLG_OPTIONS_PAGE_GENERAL;
    for (u32 i = 0; i < DLG_OPTIONS_PAGES; ++i)
        s_testProcSet[i] = false, s_testProc[i] = nullptr;
}

// The replacement stays in force until DlgOptionsResetForTest. It affects windows created
// afterwards, since CreateOptions asks for the procedures while it adds the pages.
void DlgOptionsSetPageProcForTest(u32 pageCode, FrameProc proc) {
    ASSERT_MSG(pageCode < DLG_OPTIONS_PAGES, "pageCode < DLG_OPTIONS_PAGES");
    s_testProcSet[pageCode] = true;
    s_testProc[pageCode] = proc;
}

u32 DlgOptionsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        CreateOptions(id, hdr->style);
        return 0;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->childCode == DLG_OPTIONS_CHILD_PAGES && n->notifyId == CTL_PAGE_NOTIFY_SELECT) {
            const u32 page = (u32)(uintptr_t)n->p1;
            // A window opened for customizing is forced to that page, so its selections don't
            // overwrite the page remembered for normal use.
            if (!(hdr->style & DLG_OPTIONS_STYLE_CUSTOMIZE)) {
                i32 current = -1;
                FrameSendMessage(n->frameId, CTL_PAGE_MSG_GET_CURRENT, nullptr, &current);
                // The control is asked for its current page, and -1, meaning none, falls back to
                // General. The cast is made only after that test, so a negative number is never
                // stored as a page code.
                s_lastPage = current < 0 ? DLG_OPTIONS_PAGE_GENERAL : (u32)current;
            }
            ShowPreviews(page == DLG_OPTIONS_PAGE_CUSTOMIZE ? 1 : 0);
        }
        return 0;
    }
    case FRAME_MSG_LAYOUT:
        LayoutOptions(id, (const FrameMsgLayout*)p1);
        return 0;
    case FRAME_MSG_NC_MOVE_END:
    // The placement is saved once, when a move or resize ends, and not at each step on the way.
    case FRAME_MSG_NC_SIZE_END:
        SavePlacement(id, hdr->style);
        return 0;
    default:
        return 0;
    }
}

// Opens the layout containers for an options page and returns whether the two-column form is in
// use. The caller must close them: one End for the single column when false. When true it ends
// this half-width column, adds a second one, and then ends that column and the row.
bool DlgOptBeginPageColumn(Ui::CLayout& layout) {
    const u32  L = 0, F = 3, T = 0;  // placement codes: left or top, fill
    const bool mobile = UiClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD) != 0;
    if (mobile) {
        layout.BeginRow(F, T, true);
        layout.BeginColumn(L, T, true)->SetDims({0.5f, 0}, Ui::CLayout::DIMS_FRACTION);
    } else {
        layout.BeginColumn(F, T, true);
    }
    return mobile;
}
