// The root frame: keys, web addresses with their confirmation, and the play-time reminder.
#include "Ui/UiRoot.h"

#include "Base/Os/Err.h"
#include "Base/Os/Stress.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Comm/Comm.h"
#include "Const/ConstUiMsgIds.h"
#include "Const/Programmer/ConstTime.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Sound/Snd.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Cli/GcPlatform.h"
#include "Net/Cli/NetGameClient.h"
#include "Param/Param.h"
#include "Engine/Text/Text.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlMsgBox.h"
#include "Ui/DnStat.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/UiContext.h"
#include "Ui/UiGame.h"
#include "Ui/Services/UiServices.h"
#include "Ui/Services/UiState.h"
#include "Ui/Ui.h"
#include "Ui/UiScreen.h"
#include "Ui/UiStartServices.h"

#include <cstring>
#include <string>

namespace {

constexpr u32 URL_BOX_STYLE = 0x2B000;  // buttons 2 and 5, the check box, icon 2
constexpr u32 CHAT_CHANNEL_REMINDER = 2;

constexpr u32 STYLE_OPTIONS_GAME  = 0x20;
constexpr u32 STYLE_OPTIONS       = 0x1020;
constexpr u32 STYLE_OPTIONS_KEY   = 0x2020;
constexpr u32 OPTIONS_DLG_FLAGS   = 0x59;
constexpr u32 OPTIONS_DLG_FLAGS_MOBILE = 0x259;
constexpr u32 TEXT_OPTIONS_TITLE  = 1345;
constexpr u32 SCREEN_SMALL_WIDTH  = 800, SCREEN_SMALL_HEIGHT = 600;
constexpr u32 GRAPH_NET = 0, GRAPH_PING = 1, GRAPH_SERVER = 2, GRAPHS = 3;
constexpr u32 ACCOUNT_TYPE_SERVER_GRAPH = 1;

u32     s_count;
bool    s_interfaceHidden;
bool    s_captureDue;
bool    s_graphsShown;
HGrPerfGraph s_graphs[GRAPHS];
UiRootProcs  s_procs;
bool         s_procsSet;
std::string s_urlCopy;  // the address the confirmation box asks about
u32 OpenInBrowser(const char* url) {
    return UrlOpen(url);
}
u32 (*s_urlOpen)(const char*) = OpenInBrowser;

u32 DefaultFlushInterval() {
    return MissionCliGetConfigValue("MsgQueueFlushMs", UI_ROOT_FLUSH_DEFAULT_MS);
}
void DefaultSoundUpdate() {
    SndUpdate();
}
void DefaultStressFail() {
    if (GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN)
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    OsStressFail();
}
u32 EmptyOptionsProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameCallBaseProc(hdr, p1, p2);
}

UiRootProcs RootDefaults() {
    UiRootProcs p = {};
    p.downloadFrameStep = [] {};
    p.textUpdate = TextCacheUpdate;
    p.netFlush = NetGameClientFlush;
    p.flushInterval = DefaultFlushInterval;
    p.soundUpdate = DefaultSoundUpdate;
    p.stressTest = OsStressTest;
    p.stressFail = DefaultStressFail;
    p.netTraffic = [](f32* in, f32* out) { *in = *out = 0.0f; };
    p.netLatency = [](f32* current, f32* average) { *current = *average = 0.0f; };
    p.netServerLoad = [](f32* cpu, f32* tick) { *cpu = *tick = 0.0f; };
    p.isGameMaster = MissionCliIsGameMaster;
    p.accountType = NetGameClientGetAccountType;
    p.chatLogSetReady = [](u32) {};
    p.missionCancelConnecting = MissionCliCancelConnect;
    p.options = EmptyOptionsProc;
    return p;
}

const UiRootProcs& Procs() {
    if (!s_procsSet) {
        s_procs = RootDefaults();
        s_procsSet = true;
    }
    return s_procs;
}

bool IsWiki(const char* url) {
    return std::strstr(url, "wiki.") != nullptr;
}

u32 WarningPref(const char* url) {
    return IsWiki(url) ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC;
}

void Decline(const char* url) {
    FrameBroadcast(UI_MSG_URL_DECLINED, (void*)url, nullptr);
}

// Hands the address to the browser; a full-screen game first steps aside.
void OpenNow(const char* url) {
    if (GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN) {
        const UiStartServices& services = UiGetStartServices();
        if (services.windowMinimize)
            services.windowMinimize();
    }
    const u32 result = s_urlOpen(url);
    if (result != URL_OPEN_STARTED) {
        LogMsg(LOG_ERROR, "Web address: the browser could not be started (%u)", result);
        Decline(url);
        return;
    }
    FrameBroadcast(UI_MSG_URL_OPENED, (void*)url, nullptr);
}

void Confirm(FrameId root, const char* url) {
    if (const FrameId old = FrameGetChild(root, UI_ROOT_CHILD_URL_CONFIRM))
        FrameDestroy(old);
    s_urlCopy = url;
    const char16_t* text = TextEncodeId(UI_ROOT_TEXT_URL_QUESTION);
    if (IsWiki(url))
        text = TextConcatId(TextConcatId(text, UI_ROOT_TEXT_URL_SEPARATOR), UI_ROOT_TEXT_URL_WIKI);
    UiMsgBoxCreate create{{text}, nullptr, nullptr};
    const FrameId box = FrameCreate(root, URL_BOX_STYLE, UI_ROOT_CHILD_URL_CONFIRM, UiMsgBoxProc, &create, nullptr);
    if (!FrameIsValid(box))
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECKED, nullptr, nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECK_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_URL_CHECK), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN5_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_OK), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN2_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_CANCEL), nullptr);
}

void OpenUrl(FrameId root, const char* url) {
    if (!UiRootIsUrlAcceptable(url)) {
        LogMsg(LOG_ERROR, "Web address refused: only http and https addresses are opened");
        Decline(url ? url : "");
        return;
    }
    if (PrefGetFlag(WarningPref(url)))
        Confirm(root, url);
    else
        OpenNow(url);
}

void OnConfirmAnswer(FrameId box, u32 notifyId) {
    if (notifyId == DLG_MSG_NOTIFY_BTN5) {
        ASSERT_MSG(!s_urlCopy.empty(), "urlCopy");
        const std::string url = s_urlCopy;
        u32 checked = 0;
        FrameSendMessage(box, DLG_MSG_MSG_GET_CHECKED, nullptr, &checked);
        if (checked)
            PrefSetFlag(WarningPref(url.c_str()), 0);
        OpenNow(url.c_str());
    } else if (notifyId == DLG_MSG_NOTIFY_BTN2) {
        const std::string url = s_urlCopy;
        Decline(url.c_str());
    } else if (notifyId == FRAME_NOTIFY_DESTROYED) {
        s_urlCopy.clear();
    }
}

void ToggleInterface() {
    s_interfaceHidden = !s_interfaceHidden;
    const UiStartServices& services = UiGetStartServices();
    if (s_interfaceHidden) {
        FrameShowUi(0);
        if (services.agentViewResume)
            services.agentViewResume();
    } else {
        FrameShowUi(1);
        if (services.agentViewSuspend)
            services.agentViewSuspend();
    }
}

// ---- Performance graphs -----------------------------------------------------------------------------
void SampleGraphs() {
    f32 values[2][GRAPHS] = {};
    Procs().netTraffic(&values[0][GRAPH_NET], &values[1][GRAPH_NET]);
    Procs().netLatency(&values[0][GRAPH_PING], &values[1][GRAPH_PING]);
    Procs().netServerLoad(&values[0][GRAPH_SERVER], &values[1][GRAPH_SERVER]);
    values[0][GRAPH_SERVER] *= 100.0f;
    for (u32 g = 0; g < GRAPHS; ++g) {
        if (!s_graphs[g])
            continue;
        const f32 pair[2] = {values[0][g], values[1][g]};
        GrPerfGraphSetValues(s_graphs[g], pair);
    }
}

HGrPerfGraph MakeGraph(const char16_t* title, const char16_t* a, const char16_t* b, u32 colorA, u32 colorB,
                       f32 high) {
    const char16_t* names[2] = {a, b};
    const u32       colors[2] = {colorA, colorB};
    const f32       range[2] = {0.0f, high};
    return GrPerfGraphCreate(title, 2, names, colors, range, 0, nullptr);
}

void ToggleGraphs(FrameId root) {
    s_graphsShown = !s_graphsShown;
    GrDeviceSetDebugMode(nullptr, s_graphsShown ? GR_DEBUG_PERF_HUD : 0);
    if (!s_graphsShown || s_graphs[GRAPH_NET])
        return;
    s_graphs[GRAPH_NET] = MakeGraph(u"Network Traffic", u"Bytes in", u"Bytes out", 0xFFCDCD00, 0xFF00CDCD, 2000.0f);
    if (Procs().isGameMaster())
        s_graphs[GRAPH_PING] = MakeGraph(u"Ping (ms)", u"Current", u"Average", 0xFF00CDCD, 0xFFFFFF00, 1000.0f);
    if (Procs().accountType() == ACCOUNT_TYPE_SERVER_GRAPH)
        s_graphs[GRAPH_SERVER] =
            MakeGraph(u"Srv Context Cpu", u"Last CPU", u"Last Tick Rate", 0xFFCDCD00, 0xFF00C8E1, 100.0f);
    FrameSetTimer(root, UI_ROOT_TIMER_GRAPHS, 1.0f);
    SampleGraphs();
}

void ReleaseGraphs(FrameId root) {
    if (!s_graphs[GRAPH_NET])
        return;
    for (HGrPerfGraph& graph : s_graphs) {
        if (graph)
            HandleClose(graph);
        graph = nullptr;
    }
    FrameKillTimer(root, UI_ROOT_TIMER_GRAPHS);
}

// ---- Once a rendered frame ----------------------------------------------------------------------------
void RenderBegin(const FrameMsgRenderBegin* frame) {
    const UiRootProcs& p = Procs();
    p.downloadFrameStep();
    p.textUpdate(frame ? (u32)(frame->smoothed * 1000.0f + 0.5f) : 0);
    p.netFlush(p.flushInterval());
    p.soundUpdate();
    if (const u32 budget = ParamGetValue(PARAM_VALUE_STRESS)) {
        if (!p.stressTest(budget))
            p.stressFail();
    }
}

void SetValueIfChanged(u32 pref, i32 value) {
    if (PrefGetValue(pref) != value)
        PrefSetValue(pref, value);
}

// The preferences follow what the player made of the window.
void Layout() {
    const u32 mode = GrDeviceGetMode(nullptr);
    if (mode != GR_MODE_FULLSCREEN && mode != GR_MODE_WINDOWED)
        return;
    PrefSetFlag(PREF_FLAG_WINDOWED, mode == GR_MODE_WINDOWED ? 1 : 0);
    SetValueIfChanged(PREF_VALUE_SCREEN_BORDERLESS, (i32)GrDeviceGetMetric(nullptr, GR_METRIC_BORDERLESS));
    const i32 width = (i32)GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const i32 height = (i32)GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    if (!width || !height)
        return;
    SetValueIfChanged(mode == GR_MODE_WINDOWED ? PREF_VALUE_WINDOW_SIZE_X : PREF_VALUE_SCREEN_SIZE_X, width);
    SetValueIfChanged(mode == GR_MODE_WINDOWED ? PREF_VALUE_WINDOW_SIZE_Y : PREF_VALUE_SCREEN_SIZE_Y, height);
}

i32 s_uiScaleApplied = INT32_MIN;

void UiScaleChanged() {
    if (UiGetMockDevice())
        return;
    const u32 mode = GrDeviceGetMode(nullptr);
    const u32 width = mode < GR_MODES ? GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH) : 0;
    const u32 height = mode < GR_MODES ? GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT) : 0;
    i32       wanted;
    u32       flag = 0;
    if (width <= SCREEN_SMALL_WIDTH || height <= SCREEN_SMALL_HEIGHT) {
        wanted = -1;
    } else if (GcPlatformIsSteamDeck()) {
        wanted = PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE);
        flag = 1;
    } else {
        wanted = PrefGetEnum(PREF_ENUM_UI_SCALE);
    }
    if (wanted == s_uiScaleApplied)
        return;
    s_uiScaleApplied = wanted;
    if (const auto set = UiGetStartServices().setUiScale)
        set(wanted, flag);
}

// ---- Second class: the options window and the exit menu -------------------------------------------
void ToggleOptions(FrameId root, u32 key) {
    const u32 state = UiGetState();
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    u32 style;
    if (state == UI_STATE_GAME)
        style = key == UI_ROOT_KEY_OPTIONS ? STYLE_OPTIONS_GAME : STYLE_OPTIONS_KEY;
    else if (key == UI_ROOT_KEY_OPTIONS)
        style = STYLE_OPTIONS;
    else
        return;
    if (const FrameId open = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS)) {
        FrameDestroy(open);
        return;
    }
    const FrameId options = FrameCreate(root, style, UI_ROOT_CHILD_OPTIONS, Procs().options, nullptr, u"Options");
    if (!FrameIsValid(options))
        return;
    const u32 flags = UiClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD) ? OPTIONS_DLG_FLAGS_MOBILE : OPTIONS_DLG_FLAGS;
    FrameAddClass(options, UiCtlDlgProc, flags);
    FrameSetTitle(options, TextEncodeId(TEXT_OPTIONS_TITLE));
    FrameSetForm(root, u"UiOptions");
}

void OnKeyDown(FrameId root, const FrameMsgKey* key) {
    switch (key->key) {
    case UI_ROOT_KEY_SCREENSHOT:
        UiScreenshotRequest((key->modifiers & FRAME_MODIFIER_SHIFT) != 0);
        if (!s_captureDue) {
            s_captureDue = true;
            FrameRegisterMessage(root, FRAME_MSG_RENDER_END);
        }
        break;
    case UI_ROOT_KEY_LANGUAGE: UiLanguageToggle(); break;
    case UI_ROOT_KEY_HIDE_UI:
        if (key->modifiers == (FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT))
            ToggleInterface();
        break;
    case UI_ROOT_KEY_GRAPHS:
        if (key->modifiers == FRAME_MODIFIER_SHIFT)
            ToggleGraphs(root);
        break;
    default: break;
    }
}

// Once an hour of play: the time played since the account's start, in the chat.
void Remind(FrameId root) {
    FrameSetTimer(root, UI_ROOT_TIMER_REMINDER, UI_ROOT_REMINDER_SECONDS);
    UiContext* context = UiContextGet();
    const u32  now = TimeGetMinutes();
    if (now - context->lastReminderMinutes < UI_ROOT_REMINDER_MINUTES)
        return;
    context->lastReminderMinutes = now;
    const u32 played = now - context->startMinutes;
    const u32 text = played <= UI_ROOT_REMINDER_LONG_MINUTES ? UI_ROOT_TEXT_PLAYED : UI_ROOT_TEXT_PLAYED_LONG;
    CommCliPostMessage(CHAT_CHANNEL_REMINDER,
                       TextEncodeIdParams(text, {{TEXT_PARAM_CODED_1, ConstTimeFormatDuration(played * 60)}}));
}

}  // namespace

bool UiRootIsUrlAcceptable(const char* url) {
    if (!url)
        return false;
    const char* rest = nullptr;
    for (const char* scheme : {"http://", "https://"}) {
        const size_t length = std::strlen(scheme);
        bool same = true;
        for (size_t i = 0; i < length && same; ++i) {
            const char c = url[i];
            same = c && (char)(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c) == scheme[i];
        }
        if (same)
            rest = url + length;
    }
    if (!rest || !*rest || *rest == '/')
        return false;
    for (const char* c = url; *c; ++c)
        if ((unsigned char)*c <= 0x20 || *c == 0x7F)
            return false;
    return true;
}

void UiRootSetUrlOpenForTest(u32 (*open)(const char* url)) {
    s_urlOpen = open ? open : OpenInBrowser;
}

u32 UiRootProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!s_count++, "!s_count++");
        s_interfaceHidden = false;
        s_captureDue = false;
        FrameAddHotkey(id, UI_ROOT_KEY_SCREENSHOT, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_LANGUAGE, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_HIDE_UI, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_CTRL | FRAME_HOTKEY_SHIFT);
        FrameAddHotkey(id, UI_ROOT_KEY_GRAPHS, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_SHIFT);
        s_graphsShown = false;
        s_uiScaleApplied = INT32_MIN;
        OsStressSetCaption("Vyrelm Morrowen");
        for (u32 msg : {UI_MSG_AGENT_INIT_REPORTING, UI_MSG_AGENT_FOCUS_MARKER, UI_MSG_IN_GAME_CHANGED, UI_MSG_LOGOUT,
                        FRAME_MSG_RENDER_BEGIN})
            FrameRegisterMessage(id, msg);
        DnStatSetEnabled(1);
        FrameSetDepth(FrameCreate(id, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game"), -1);
        FrameAddClass(id, UiRootMenuProc, 0);
        FrameRegisterMessage(id, UI_MSG_OPEN_URL);
        FrameRegisterMessage(id, FRAME_MSG_UI_SCALE);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(!--s_count, "!--s_count");
        s_urlCopy.clear();
        ReleaseGraphs(id);
        s_graphsShown = false;
        break;
    case FRAME_MSG_KEY_DOWN:
        OnKeyDown(id, (const FrameMsgKey*)p1);
        break;
    case FRAME_MSG_KEY_UP:
        if (((const FrameMsgKey*)p1)->key == UI_ROOT_KEY_LANGUAGE)
            UiLanguageEndTemporary();
        break;
    case FRAME_MSG_RENDER_END:
        if (s_captureDue) {
            s_captureDue = false;
            FrameUnregisterMessage(id, FRAME_MSG_RENDER_END);
            if (UiScreenshotIsPending())
                UiScreenshotCapture();
        }
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->childCode == UI_ROOT_CHILD_URL_CONFIRM)
            OnConfirmAnswer(n->frameId, n->notifyId);
        break;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)p1)->code == UI_ROOT_TIMER_REMINDER)
            Remind(id);
        else if (((const FrameMsgTimer*)p1)->code == UI_ROOT_TIMER_GRAPHS) {
            FrameSetTimer(id, UI_ROOT_TIMER_GRAPHS, 1.0f);
            SampleGraphs();
        }
        break;
    case FRAME_MSG_RENDER_BEGIN: RenderBegin((const FrameMsgRenderBegin*)p1); break;
    case FRAME_MSG_LAYOUT: Layout(); break;
    case FRAME_MSG_UI_SCALE: UiScaleChanged(); break;
    // The world is loading: its frames are paced by the game view until a logout.
    case UI_MSG_AGENT_INIT_REPORTING:
    case UI_MSG_AGENT_FOCUS_MARKER:
        for (u32 msg : {FRAME_MSG_RENDER_BEGIN, UI_MSG_AGENT_INIT_REPORTING, UI_MSG_AGENT_FOCUS_MARKER})
            FrameUnregisterMessage(id, msg);
        Procs().chatLogSetReady(1);
        break;
    case UI_MSG_LOGOUT:
        Procs().chatLogSetReady(0);
        Procs().missionCancelConnecting();
        for (u32 msg : {FRAME_MSG_RENDER_BEGIN, UI_MSG_AGENT_INIT_REPORTING, UI_MSG_AGENT_FOCUS_MARKER})
            FrameRegisterMessage(id, msg);
        break;
    case UI_MSG_IN_GAME_CHANGED: {
        FrameKillTimer(id, UI_ROOT_TIMER_REMINDER);
        const u32* words = (const u32*)p1;
        if (words && (words[0] || words[1]))
            FrameSetTimer(id, UI_ROOT_TIMER_REMINDER, UI_ROOT_REMINDER_SECONDS);
        break;
    }
    case UI_MSG_OPEN_URL:
        OpenUrl(id, (const char*)p1);
        break;
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void UiRootSetProcs(const UiRootProcs* procs) {
    s_procs = RootDefaults();
    s_procsSet = true;
    if (!procs)
        return;
    constexpr size_t COUNT = sizeof(UiRootProcs) / sizeof(void*);
    void* const*     given = (void* const*)procs;
    void**           mine = (void**)&s_procs;
    for (size_t i = 0; i < COUNT; ++i)
        if (given[i])
            mine[i] = given[i];
}

u32 UiRootMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameAddHotkey(id, UI_ROOT_KEY_OPTIONS_GAME, FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_OPTIONS, FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_EXIT_MENU, FRAME_HOTKEY_ANY_MODIFIERS);
        FrameRegisterMessage(id, UI_MSG_GAME_CONNECTING);
        break;
    case FRAME_MSG_DESTROY:
        FrameRemoveHotkey(id, UI_ROOT_KEY_OPTIONS_GAME, FRAME_HOTKEY_ANY_MODIFIERS);
        FrameRemoveHotkey(id, UI_ROOT_KEY_OPTIONS, FRAME_HOTKEY_ANY_MODIFIERS);
        FrameRemoveHotkey(id, UI_ROOT_KEY_EXIT_MENU, FRAME_HOTKEY_ANY_MODIFIERS);
        break;
    case FRAME_MSG_KEY_DOWN: {
        const u32 key = ((const FrameMsgKey*)p1)->key;
        if (key == UI_ROOT_KEY_OPTIONS || key == UI_ROOT_KEY_OPTIONS_GAME)
            ToggleOptions(id, key);
        break;
    }
    case UI_MSG_GAME_CONNECTING:  // the loading screen: no options window or exit menu over it
        for (u32 child : {UI_ROOT_CHILD_EXIT_MENU, UI_ROOT_CHILD_OPTIONS})
            if (const FrameId open = FrameGetChild(id, child))
                FrameDestroy(open);
        break;
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
