// The root frame: keys, web addresses with their confirmation, and the play-time reminder.
#include "Ui/UiRoot.h"

#include "Base/Os/Err.h"
#include "Base/Os/Stress.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Chat/Chat.h"
#include "Comm/Comm.h"
#include "Const/ConstKey.h"
#include "Const/ConstUiMsgIds.h"
#include "Const/Programmer/ConstTime.h"
#include "Download/Dn.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtIds.h"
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
#include "Pref/Pref.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlMsgBox.h"
#include "Ui/DnStat.h"
#include "Ui/Dialog/DlgOptions.h"
#include "Ui/Services/UiLanguage.h"
#include "Ui/UiContext.h"
#include "Ui/UiGame.h"
#include "Ui/Services/UiServices.h"
#include "Ui/Services/UiState.h"
#include "Ui/Ui.h"
#include "Ui/UiScreen.h"
#include "Ui/UiStartServices.h"

#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr u32 URL_BOX_STYLE = 0x2B000;  // buttons 2 and 5, the check box, icon 2
constexpr u32 CHAT_CHANNEL_REMINDER = 2;

constexpr u32 STYLE_OPTIONS_GAME  = 0x20;
constexpr u32 STYLE_OPTIONS       = 0x1020;
constexpr u32 STYLE_OPTIONS_KEY   = 0x2020;
constexpr u32 OPTIONS_DLG_FLAGS   = 0x59;
constexpr u32 OPTIONS_DLG_FLAGS_MOBILE = 0x259;
constexpr int2 OPTIONS_FORM_SIZE{800, 600};
// Centred, the window leaves 40 units at each side and 20 above and below of the 800 x 600 form.
constexpr FrameFormControl OPTIONS_FORM_CONTROL{UI_ROOT_CHILD_OPTIONS, 0, 0, 720, 560,
                                                FRAME_FORM_HCENTER | FRAME_FORM_VCENTER, 0, 0};
constexpr u32 SCREEN_SMALL_WIDTH  = 800, SCREEN_SMALL_HEIGHT = 600;
constexpr u32 GRAPH_NET = 0, GRAPH_PING = 1, GRAPH_SERVER = 2, GRAPHS = 3;
constexpr u32 ACCOUNT_TYPE_SERVER_GRAPH = 1;

constexpr u32 ART_WINDOW_BUTTONS   = 143762;  // 6 images of 21 x 21 on a 128 x 32 page
constexpr u32 ART_RATING           = 106033;  // 256 x 128
constexpr u32 ART_MSG_BOX_ICONS    = 144535;  // 3 icons of 64 x 64 on a 256 x 64 page
constexpr u32 STYLE_BTN            = 0x40000;
constexpr u32 STYLE_BTN_MIN        = 0x1000000;
constexpr u32 STYLE_BTN_RESTORE    = 0x2000000;
constexpr u32 STYLE_EXIT_MENU      = 0x30;
constexpr u32 STYLE_MOCK_DEVICE    = 0x400;
// Share of the free space that goes before a piece, across and then down the rectangle: 0 puts it
// at the start, 0.5 in the middle and 1 at the end. Entry 4 is the centre.
constexpr f32 MOCK_ANCHORS[UI_MOCK_DEVICE_ART][2] = {{0.0f, 1.0f}, {0.5f, 1.0f}, {1.0f, 1.0f}, {0.0f, 0.5f}, {0.5f, 0.5f},
                                                     {1.0f, 0.5f}, {0.0f, 0.0f}, {0.5f, 0.0f}, {1.0f, 0.0f}};
constexpr u32 STYLE_RATING         = 0x20;
constexpr u32 STYLE_RELOG_BOX      = 0x89000;
constexpr u32 PREF_FLAG_RATING_NOTICE = 18;
constexpr i32 TERRITORY_RATING     = 1;
constexpr f32 RATING_PERIOD        = 3600.0f;
constexpr f32 RATING_SHOWN         = 3.5f;
constexpr f32 FADE_SECONDS         = 0.25f;
constexpr u32 FADE_IN = 4, FADE_OUT = 1;
constexpr f32 EXIT_BUTTON_WIDTH    = 150.0f, EXIT_BUTTON_HEIGHT = 28.0f, EXIT_MARGIN = 10.0f;

// The standard cursors: art file and hotspot.
constexpr struct {
    u32 art;
    i32 x, y;
} CURSORS[] = {{8957, 0, 0}, {134682, 8, 0}, {134688, 16, 16}, {134690, 16, 16}, {134692, 16, 16}, {134694, 16, 16}};

u32     s_count;
// Set by the prompt message or by an accepted prompt, and handed out to whoever sends the query.
u32     s_relogPrompt;
HFrameImageList s_windowButtons;
bool    s_rootInterfaceHidden;
// True while the root is registered for the end of the rendered frame, so a second key press does
// not register it again.
bool    s_captureDue;
// Whether the display is on; the graphs themselves stay in existence after it is switched off.
bool    s_graphsShown;
// The network graph is made first, so its handle tells whether the set exists. The other two can
// stay null.
HGrPerfGraph s_graphs[GRAPHS];
UiRootProcs  s_procs;
bool         s_procsSet;
std::string s_urlCopy;  // the address the confirmation box asks about
u32 OpenInBrowser(const char* url) {
    return UrlOpen(url);
}
// Every launch goes through this pointer, which lets a test take the browser's place.
u32 (*s_urlOpen)(const char*) = OpenInBrowser;

u32 DefaultFlushInterval() {
    return MissionCliGetConfigValue("MsgQueueFlushMs", UI_ROOT_FLUSH_DEFAULT_MS);
}
void DefaultSoundUpdate() {
    SndUpdate();
}
// Leaves full screen before reporting the failure.
void DefaultStressFail() {
    if (GrDeviceGetMode(nullptr) == GR_MODE_FULLSCREEN)
        GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    OsStressFail();
}
UiRootProcs RootDefaults() {
    // Zeroed first, so a member without a default below is null.
    UiRootProcs p = {};
    p.downloadFrameStep = DownloadPump;
    p.textUpdate = TextCacheUpdate;
    p.netFlush = NetGameClientFlush;
    p.flushInterval = DefaultFlushInterval;
    p.soundUpdate = DefaultSoundUpdate;
    p.stressTest = OsStressTest;
    p.stressFail = DefaultStressFail;
    // The three network sources report zero until UiRootSetProcs supplies real ones, so the graphs
    // can sample them at any time.
    p.netTraffic = [](f32* in, f32* out) { *in = *out = 0.0f; };
    p.netLatency = [](f32* current, f32* average) { *current = *average = 0.0f; };
    p.netServerLoad = [](f32* cpu, f32* tick) { *cpu = *tick = 0.0f; };
    p.isGameMaster = MissionCliIsGameMaster;
    p.accountType = NetGameClientGetAccountType;
    p.chatLogSetReady = [](u32 ready) {
        if (ready)
            ChatLogSetDeliver(1);
        else
            ChatLogHoldWhispers();
    };
    p.missionCancelConnecting = MissionCliCancelConnect;
    p.options = DlgOptionsProc;
    p.commClearCache = CommCliClearHistory;
    p.chatLogStart = ChatStart;
    p.chatClearAll = ChatClearAll;
    // The arguments change places: the chat log takes the text before the channel.
    p.chatLogAddLine = [](u32 channel, const char16_t* codedText) { ChatLogAdd(codedText, channel); };
    p.playerName = CharCliPlayerGetName;
    return p;
}

// Fills in the defaults on first use, so the table works even when UiRootSetProcs has not been
// called.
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

// The question and its check box both find their preference here, so ticking the box silences the
// same kind of address that was asked about.
u32 WarningPref(const char* url) {
    return IsWiki(url) ? PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI : PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC;
}

// The receivers get the caller's pointer, so the address must stay alive until the broadcast
// returns.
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
    // A failed start is announced as a refusal; the sender of the request hears either opened or
    // declined.
    if (result != URL_OPEN_STARTED) {
        LogMsg(LOG_ERROR, "Web address: the browser could not be started (%u)", result);
        Decline(url);
        return;
    }
    FrameBroadcast(UI_MSG_URL_OPENED, (void*)url, nullptr);
}

void Confirm(FrameId root, const char* url) {
    // The old box has to go before the new address is stored: its destroyed notice clears
    // s_urlCopy.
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
    // The box starts unticked, so the warning stays on unless the player asks otherwise.
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECKED, nullptr, nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECK_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_URL_CHECK), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN5_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_OK), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN2_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_CANCEL), nullptr);
}

// Unacceptable addresses are declined at once. For the rest the preference decides between the
// question and opening directly.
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
        // A copy of its own, because the box may be destroyed while the address is still in use,
        // and that clears s_urlCopy.
        const std::string url = s_urlCopy;
        u32 checked = 0;
        FrameSendMessage(box, DLG_MSG_MSG_GET_CHECKED, nullptr, &checked);
        // Ticking the box switches off later warnings for this kind of address. The tick counts
        // only together with the OK button.
        if (checked)
            PrefSetFlag(WarningPref(url.c_str()), 0);
        OpenNow(url.c_str());
    } else if (notifyId == DLG_MSG_NOTIFY_BTN2) {
        const std::string url = s_urlCopy;
        Decline(url.c_str());
    } else if (notifyId == FRAME_NOTIFY_DESTROYED) {
        // The question is over, however the box was closed, and the address is no longer needed.
        s_urlCopy.clear();
    }
}

// Hiding the interface resumes the agent view and showing it suspends the view again; either
// service may be absent.
void ToggleInterface() {
    s_rootInterfaceHidden = !s_rootInterfaceHidden;
    const UiStartServices& services = UiGetStartServices();
    if (s_rootInterfaceHidden) {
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
    // First index the series, second the graph: values[1][GRAPH_PING] is the average ping.
    f32 values[2][GRAPHS] = {};
    Procs().netTraffic(&values[0][GRAPH_NET], &values[1][GRAPH_NET]);
    Procs().netLatency(&values[0][GRAPH_PING], &values[1][GRAPH_PING]);
    Procs().netServerLoad(&values[0][GRAPH_SERVER], &values[1][GRAPH_SERVER]);
    // The load arrives as a fraction and the graph runs to 100, so 0.25 is drawn as 25. The second
    // series is left as it comes.
    values[0][GRAPH_SERVER] *= 100.0f;
    for (u32 g = 0; g < GRAPHS; ++g) {
        if (!s_graphs[g])
            continue;
        const f32 pair[2] = {values[0][g], values[1][g]};
        GrPerfGraphSetValues(s_graphs[g], pair);
    }
}

// Every graph has two series on one scale that runs from zero to high.
HGrPerfGraph MakeGraph(const char16_t* title, const char16_t* a, const char16_t* b, u32 colorA, u32 colorB,
                       f32 high) {
    const char16_t* names[2] = {a, b};
    const u32       colors[2] = {colorA, colorB};
    const f32       range[2] = {0.0f, high};
    return GrPerfGraphCreate(title, 2, names, colors, range, 0, nullptr);
}

// Graphs are made the first time they are shown and kept until the root goes. Switching off
// changes the device's debug mode alone, and the sampling timer keeps running.
void ToggleGraphs(FrameId root) {
    s_graphsShown = !s_graphsShown;
    GrDeviceSetDebugMode(nullptr, s_graphsShown ? GR_DEBUG_PERF_HUD : 0);
    // Done when hiding, or when an earlier showing has already made the graphs and started their
    // timer.
    if (!s_graphsShown || s_graphs[GRAPH_NET])
        return;
    s_graphs[GRAPH_NET] = MakeGraph(u"Network Traffic", u"Bytes in", u"Bytes out", 0xFFCDCD00, 0xFF00CDCD, 2000.0f);
    // Made for game masters only, as the next is for one account type. SampleGraphs skips the
    // graphs that were not made.
    if (Procs().isGameMaster())
        s_graphs[GRAPH_PING] = MakeGraph(u"Ping (ms)", u"Current", u"Average", 0xFF00CDCD, 0xFFFFFF00, 1000.0f);
    if (Procs().accountType() == ACCOUNT_TYPE_SERVER_GRAPH)
        s_graphs[GRAPH_SERVER] =
            MakeGraph(u"Srv Context Cpu", u"Last CPU", u"Last Tick Rate", 0xFFCDCD00, 0xFF00C8E1, 100.0f);
    FrameSetTimer(root, UI_ROOT_TIMER_GRAPHS, 1.0f);
    // The first values are taken now instead of a second later.
    SampleGraphs();
}

// Does nothing when the graphs were never shown, as then there is no timer either.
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
    // The coded texts handed out during the frame before are done with: their buffers go back to
    // the text service's pool, which would otherwise grow by every text encoded while it runs.
    TextRecycleBuffers();
    const UiRootProcs& p = Procs();
    p.downloadFrameStep();
    // Seconds become rounded milliseconds: 0.0166 gives 16.6 + 0.5, cut to 17. Without frame data
    // the time is 0.
    p.textUpdate(frame ? (u32)(frame->smoothed * 1000.0f + 0.5f) : 0);
    // The interval is asked for on every frame, so a changed configuration value takes effect
    // without a restart.
    p.netFlush(p.flushInterval());
    p.soundUpdate();
    // A value of zero turns the stress test off.
    if (const u32 budget = ParamGetValue(PARAM_VALUE_STRESS)) {
        if (!p.stressTest(budget))
            p.stressFail();
    }
}

// Writes to the store only on a real change, since layout and window moves call this again and
// again with the same values.
void SetValueIfChanged(u32 pref, i32 value) {
    if (PrefGetValue(pref) != value)
        PrefSetValue(pref, value);
}

// The preferences follow what the player made of the window.
void Layout() {
    // In any other device mode there is no size worth remembering.
    const u32 mode = GrDeviceGetMode(nullptr);
    if (mode != GR_MODE_FULLSCREEN && mode != GR_MODE_WINDOWED)
        return;
    PrefSetFlag(PREF_FLAG_WINDOWED, mode == GR_MODE_WINDOWED ? 1 : 0);
    SetValueIfChanged(PREF_VALUE_SCREEN_BORDERLESS, (i32)GrDeviceGetMetric(nullptr, GR_METRIC_BORDERLESS));
    const i32 width = (i32)GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH);
    const i32 height = (i32)GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT);
    // A window without an area is not recorded, so the last real size stays in the preferences.
    if (!width || !height)
        return;
    // Windowed and full-screen sizes have separate preferences, so switching modes does not
    // overwrite the other one's size.
    SetValueIfChanged(mode == GR_MODE_WINDOWED ? PREF_VALUE_WINDOW_SIZE_X : PREF_VALUE_SCREEN_SIZE_X, width);
    SetValueIfChanged(mode == GR_MODE_WINDOWED ? PREF_VALUE_WINDOW_SIZE_Y : PREF_VALUE_SCREEN_SIZE_Y, height);
}

// The scale last handed to the service. INT32_MIN stands for none and makes the first request go
// through.
i32 s_uiScaleApplied = INT32_MIN;

// Works out the wanted scale from the screen and the platform, and calls the service only when it
// differs from the last one.
void UiScaleChanged() {
    if (UiGetMockDevice())
        return;
    const u32 mode = GrDeviceGetMode(nullptr);
    // Without a valid mode the size counts as zero and so falls under the small-screen case.
    const u32 width = mode < GR_MODES ? GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH) : 0;
    const u32 height = mode < GR_MODES ? GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT) : 0;
    i32       wanted;
    u32       flag = 0;
    // One small side is enough: 1280 x 600 gets -1, because the height is not above 600. This goes
    // before any preference, on the Steam Deck too.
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
    // Opens the window or, if it is open, closes it. While loading or without a state the keys do
    // nothing.
    const u32 state = UiGetState();
    if (state == UI_STATE_LOADING || state == UI_STATE_NONE)
        return;
    u32 style;
    // In the game both keys work and differ in style. Elsewhere only the options key does, and the
    // other one is ignored.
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
    // The mobile flags are the usual ones plus 0x200.
    const u32 flags = UiClientFeatureIsEnabled(CLIENT_FEATURE_MOBILE_HUD) ? OPTIONS_DLG_FLAGS_MOBILE : OPTIONS_DLG_FLAGS;
    FrameAddClass(options, UiCtlDlgProc, flags);
    FrameSetTitle(options, TextEncodeId(DLG_OPTIONS_TEXT_TITLE));
    // The title shows the first key bound to the options key.
    u32 enumIndex = 0, osKey = 0;
    if (FrameKeyEnumOsKeys(UI_ROOT_KEY_OPTIONS, &enumIndex, &osKey))
        FrameSetTitleHotkey(options, ConstKeyGetName(osKey));
    // The form files' "UiOptions" places it; without one, the built-in form centres it.
    FrameSetFormControls(root, u"UiOptions", &OPTIONS_FORM_SIZE, 1, &OPTIONS_FORM_CONTROL);
}

// ---- Chat lines -----------------------------------------------------------------------------------
constexpr u32 CHAT_MESSAGES[] = {UI_MSG_CHAT_POST, UI_MSG_CHAT_NAMED, UI_MSG_CHAT_TAGGED, UI_MSG_CHAT_PLAYER};

// The layout that senders of the four chat messages must match; the message decides how the third
// member is read.
struct ChatPayload {
    u32             channel;
    const char16_t* message;
    const void*     third;   // coded sender, plain sender, or the player id
    // Read for the tagged message only, where null or empty means no tag.
    const char16_t* tag;
};

// A sender or tag from a server's record becomes literal text.
bool ChatLiteral(const char16_t* text) {
    return !TextFindControlUnit(text);
}

// Turns each kind of chat message into one coded line for the log. A line without a message text
// is dropped.
void OnChat(u32 msg, const ChatPayload* chat) {
    if (!chat || !chat->message)
        return;
    const UiRootProcs& p = Procs();
    switch (msg) {
    case UI_MSG_CHAT_POST: p.chatLogAddLine(chat->channel, chat->message); break;
    case UI_MSG_CHAT_NAMED:
        // The sender comes from a server's record: one that is no coded text cannot be its parameter.
        if (!TextValidateCoded((const char16_t*)chat->third)) {
            LogMsg(LOG_ERROR, "UiRoot: a chat line whose sender is no coded text is dropped");
            return;
        }
        p.chatLogAddLine(chat->channel, TextEncodeIdParams(UI_ROOT_TEXT_CHAT_LINE,
                                                           {{TEXT_PARAM_CODED_1, (const char16_t*)chat->third},
                                                            {TEXT_PARAM_CODED_1 + 1, chat->message}}));
        break;
    case UI_MSG_CHAT_TAGGED: {
        // A missing sender becomes an empty one, so the check and the encoding below need no null
        // case.
        const char16_t* sender = chat->third ? (const char16_t*)chat->third : u"";
        if (!ChatLiteral(sender) || (chat->tag && !ChatLiteral(chat->tag))) {
            LogMsg(LOG_ERROR, "UiRoot: a chat line whose sender or tag holds a control unit is dropped");
            return;
        }
        if (chat->tag && *chat->tag) {
            // Two steps: sender and tag are joined first, and the result is itself a coded text
            // that takes the sender's place in the ordinary line.
            const char16_t* tagged = TextEncodeIdParams(
                UI_ROOT_TEXT_CHAT_TAGGED, {{TEXT_PARAM_LITERAL_1, sender}, {TEXT_PARAM_LITERAL_1 + 1, chat->tag}});
            p.chatLogAddLine(chat->channel, TextEncodeIdParams(UI_ROOT_TEXT_CHAT_LINE,
                                                               {{TEXT_PARAM_CODED_1, tagged},
                                                                {TEXT_PARAM_CODED_1 + 1, chat->message}}));
        } else {
            p.chatLogAddLine(chat->channel, TextEncodeIdParams(UI_ROOT_TEXT_CHAT_LINE,
                                                               {{TEXT_PARAM_LITERAL_1, sender},
                                                                {TEXT_PARAM_CODED_1 + 1, chat->message}}));
        }
        break;
    }
    case UI_MSG_CHAT_PLAYER: {
        const char16_t* name = p.playerName((u32)(uintptr_t)chat->third);
        // Without a name for this player there is no line to build, so the message is dropped.
        if (!name)
            return;
        // The special wording needs both the observed channel and a player who is observing;
        // otherwise the ordinary line is used.
        const u32 text = chat->channel == UI_ROOT_CHAT_CHANNEL_OBSERVED && MissionCliIsObserver()
                             ? UI_ROOT_TEXT_CHAT_OBSERVED
                             : UI_ROOT_TEXT_CHAT_LINE;
        p.chatLogAddLine(chat->channel, TextEncodeIdParams(text, {{TEXT_PARAM_CODED_1, name},
                                                                  {TEXT_PARAM_CODED_1 + 1, chat->message}}));
        break;
    }
    default: break;
    }
}

// ---- Window buttons, return prompt, rating notice, exit menu --------------------------------------
void OnWindowMove(const EventInfo*, const void*) {
    // Positions are remembered for windowed mode alone; full-screen moves must not overwrite them.
    if (GrDeviceGetMode(nullptr) != GR_MODE_WINDOWED)
        return;
    SetValueIfChanged(PREF_VALUE_WINDOW_POS_X, (i32)GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_X));
    SetValueIfChanged(PREF_VALUE_WINDOW_POS_Y, (i32)GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y));
}

// The buttons stand in for a missing window frame: they show in full screen and in a borderless
// window, but not in a bordered one or on a Steam Deck.
void ShowWindowButtons(FrameId root) {
    const u32 mode = GrDeviceGetMode(nullptr);
    const bool show = !GcPlatformIsSteamDeck() &&
                      (mode == GR_MODE_FULLSCREEN ||
                       (mode == GR_MODE_WINDOWED && GrDeviceGetMetric(nullptr, GR_METRIC_BORDERLESS) != 0));
    for (u32 code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
        if (const FrameId button = FrameGetChild(root, code))
            FrameShow(button, show ? 1 : 0);
}

void OnWindowButton(u32 code) {
    if (code == UI_ROOT_CHILD_BTN_EXIT) {
        EventPostQuit();
    } else if (code == UI_ROOT_CHILD_BTN_RESTORE) {
        // Restoring takes one step at a time: a borderless window gets its border back, while full
        // screen becomes a window.
        if (GrDeviceGetMode(nullptr) == GR_MODE_WINDOWED)
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0);
        else
            GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    } else if (const auto minimize = UiGetStartServices().windowMinimize) {
        minimize();
    }
}

// Replaces a prompt that is still open. The answer comes back to UiRootProc, where OK starts the
// logout.
void ShowRelogPrompt(FrameId root) {
    if (const FrameId old = FrameGetChild(root, UI_ROOT_CHILD_RELOG))
        FrameDestroy(old);
    UiMsgBoxCreate create{{TextEncodeId(UI_ROOT_TEXT_RELOG)}, nullptr, nullptr};
    const FrameId  box = FrameCreate(root, STYLE_RELOG_BOX, UI_ROOT_CHILD_RELOG, UiMsgBoxProc, &create, nullptr);
    if (!FrameIsValid(box))
        return;
    FrameAddClass(box, UiCtlDlgProc, 0);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN5_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_OK), nullptr);
    FrameSendMessage(box, DLG_MSG_MSG_SET_BTN2_TEXT, (void*)TextEncodeId(UI_ROOT_TEXT_CANCEL), nullptr);
}

// Receivers read the second word to choose between character select and login. The words live on
// the stack and are gone after the broadcast.
void RequestLogout(u32 toCharacterSelect) {
    u32 words[2] = {1, toCharacterSelect};
    FrameBroadcast(UI_MSG_LOGOUT, words, nullptr);
}

void ShowRating(FrameId root) {
    // Set again before the tests, so the hourly round goes on when the notice is not due and picks
    // up a later change of the preference.
    FrameSetTimer(root, UI_ROOT_TIMER_RATING, RATING_PERIOD);
    if (UiGetAccountTerritory() != (u32)TERRITORY_RATING || !PrefGetFlag(PREF_FLAG_RATING_NOTICE))
        return;
    // A notice from an earlier hour has only faded out and is still there, so it is faded in again
    // instead of being made twice.
    FrameId notice = FrameGetChild(root, UI_ROOT_CHILD_RATING);
    if (!notice)
        notice = FrameCreate(root, STYLE_RATING, UI_ROOT_CHILD_RATING, UiRatingProc, nullptr, u"RatingKorea");
    if (!FrameIsValid(notice))
        return;
    FrameSetDepth(notice, 1);
    FrameFadeOpacity(notice, 0.0f, 1.0f, FADE_SECONDS, FADE_IN);
    // This timer belongs to the notice, whose own procedure answers it by fading out after 3.5
    // seconds.
    FrameSetTimer(notice, 0, RATING_SHOWN);
    // The form is applied again so that a notice made just now gets its place.
    FrameSetForm(root, u"UiRoot");
}

// Refused in states with no place for the menu, and when one is already open.
void OpenExitMenu(FrameId root) {
    const u32 state = UiGetState();
    if (state == UI_STATE_ACCOUNT || state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING ||
        state == UI_STATE_GAME_LEAVING || FrameGetChild(root, UI_ROOT_CHILD_EXIT_MENU))
        return;
    FrameCreate(root, STYLE_EXIT_MENU, UI_ROOT_CHILD_EXIT_MENU, UiExitMenuProc, (void*)(uintptr_t)state, nullptr);
}

// The answers 7 to 10 are resume, character select, logout and quit, as numbered by
// UiExitMenuProc.
void OnExitMenu(FrameId root, FrameId menu, u32 notifyId) {
    const u32 state = UiGetState();
    // The state may have changed while the menu was open, so it is tested again before acting.
    if (state == UI_STATE_PREGAME_LOGIN || state == UI_STATE_LOADING || state == UI_STATE_GAME_LEAVING)
        return;
    switch (notifyId) {
    case 7: FrameDestroy(menu); break;
    case 8:
    case 9:
        FrameDestroy(menu);
        if (notifyId == 8) {
            MissionCliResetChapterAccess();
        } else {
            // A full logout also forgets the last login method and turns automatic platform login
            // off; going to character select leaves both alone.
            PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 0);
            PrefSetFlag(PREF_FLAG_PLATFORM_AUTO_LOGIN, 0);
        }
        RequestLogout(notifyId == 8 ? 1 : 0);
        // The options window is a child of the root and would otherwise stay open over the next
        // screen.
        if (const FrameId options = FrameGetChild(root, UI_ROOT_CHILD_OPTIONS))
            FrameDestroy(options);
        break;
    case 10: EventPostQuit(); break;
    default: break;
    }
}

void OnKeyDown(FrameId root, const FrameMsgKey* key) {
    switch (key->key) {
    case UI_ROOT_KEY_SCREENSHOT:
        UiScreenshotRequest((key->modifiers & FRAME_MODIFIER_SHIFT) != 0);
        // The picture is taken once the frame has been drawn. Shift is passed on to the request,
        // which is why the hotkey accepts any modifiers.
        if (!s_captureDue) {
            s_captureDue = true;
            FrameRegisterMessage(root, FRAME_MSG_RENDER_END);
        }
        break;
    case UI_ROOT_KEY_LANGUAGE: UiLanguageToggle(); break;
    case UI_ROOT_KEY_HIDE_UI:
        // The modifiers must match exactly; one more held key and nothing happens.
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
    // The timer restarts on each entry into the game, but this mark lives in the UI context, so
    // the spacing holds across visits.
    if (now - context->lastReminderMinutes < UI_ROOT_REMINDER_MINUTES)
        return;
    context->lastReminderMinutes = now;
    const u32 played = now - context->startMinutes;
    const u32 text = played <= UI_ROOT_REMINDER_LONG_MINUTES ? UI_ROOT_TEXT_PLAYED : UI_ROOT_TEXT_PLAYED_LONG;
    // The duration is formatted from seconds: 90 minutes go in as 5400.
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

// The root's own handling comes first, and each message then goes on to the base procedure.
// Several messages are registered only for part of the root's life, so the order of events decides
// what arrives here.
u32 UiRootProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        ASSERT_MSG(!s_count++, "!s_count++");
        s_rootInterfaceHidden = false;
        s_captureDue = false;
        // Priority hotkeys; the last two name their modifiers, while the first two fire with any.
        FrameAddHotkey(id, UI_ROOT_KEY_SCREENSHOT, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_LANGUAGE, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_HIDE_UI, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_CTRL | FRAME_HOTKEY_SHIFT);
        FrameAddHotkey(id, UI_ROOT_KEY_GRAPHS, FRAME_HOTKEY_PRIORITY | FRAME_HOTKEY_SHIFT);
        s_graphsShown = false;
        // A new root has to apply the scale afresh, even if it equals the last one.
        s_uiScaleApplied = INT32_MIN;
        OsStressSetCaption("Vyrelm Morrowen");
        s_relogPrompt = 0;
        EventRegisterHandler(EVENT_WINDOW_MOVE, OnWindowMove, 0);
        {
            // The message boxes' icons: the box keeps its own reference.
            const u32 imageDims[2] = {64, 64}, artDims[2] = {256, 64};
            char16_t  path[FILE_ID_PATH_CHARS];
            MakeArchiveFilePath(ART_MSG_BOX_ICONS, path);
            const HFrameImageList icons = FrameImageListCreateFromArt(0, 7, 0, imageDims, artDims, path, 3);
            DlgMsgSetImageList(icons);
            HandleCloseSafe(icons);
        }
        // A cursor's position in the table is its system number, so the order of the entries
        // matters.
        for (u32 i = 0; i < sizeof(CURSORS) / sizeof(CURSORS[0]); ++i) {
            char16_t   path[FILE_ID_PATH_CHARS];
            const int2 hotspot = {CURSORS[i].x, CURSORS[i].y};
            MakeArchiveFilePath(CURSORS[i].art, path);
            FrameSetSystemCursor(i, path, &hotspot);
        }
        // The chat messages are not among these: they are registered on entering the game.
        for (u32 msg : {UI_MSG_AGENT_INIT_REPORTING, UI_MSG_AGENT_FOCUS_MARKER, UI_MSG_IN_GAME_CHANGED, UI_MSG_LOGOUT,
                        UI_MSG_PREGAME_CHAR_SELECT, UI_MSG_PREGAME_LOGIN, UI_MSG_RELOG_PROMPT,
                        UI_MSG_RELOG_PROMPT_QUERY, FRAME_MSG_RENDER_BEGIN})
            FrameRegisterMessage(id, msg);
        DnStatSetEnabled(1);
        // The create parameter, when given, is the mock device to draw.
        if (p1 && *(void* const*)p1)
            FrameCreate(id, STYLE_MOCK_DEVICE, UI_ROOT_CHILD_MOCK_DEVICE, UiMockDeviceProc, *(void* const*)p1,
                        u"MockDevice");
        // The three buttons share one procedure; the style bits tell it which pictures to use.
        FrameCreate(id, STYLE_BTN, UI_ROOT_CHILD_BTN_EXIT, UiWindowBtnProc, nullptr, u"BtnExit");
        FrameCreate(id, STYLE_BTN | STYLE_BTN_RESTORE, UI_ROOT_CHILD_BTN_RESTORE, UiWindowBtnProc, nullptr,
                    u"BtnRestore");
        FrameCreate(id, STYLE_BTN | STYLE_BTN_MIN, UI_ROOT_CHILD_BTN_MIN, UiWindowBtnProc, nullptr, u"BtnMin");
        FrameSetDepth(FrameCreate(id, 0, UI_ROOT_CHILD_GAME, UiGameProc, nullptr, u"Game"), -1);
        // A second procedure on the same frame: it handles the options window and the exit menu
        // and passes everything else on.
        FrameAddClass(id, UiRootMenuProc, 0);
        // The form file places the children made above: the Game frame, whose screens fill it.
        FrameSetForm(id, u"UiRoot");
        FrameRegisterMessage(id, UI_MSG_OPEN_URL);
        FrameRegisterMessage(id, FRAME_MSG_UI_SCALE);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(!--s_count, "!--s_count");
        s_urlCopy.clear();
        // Before the flag is reset, the graphs and their timer go, so a later root starts with
        // none.
        ReleaseGraphs(id);
        s_graphsShown = false;
        Procs().chatClearAll();
        EventUnregisterHandler(EVENT_WINDOW_MOVE, OnWindowMove);
        break;
    case FRAME_MSG_KEY_DOWN:
        OnKeyDown(id, (const FrameMsgKey*)p1);
        break;
    // Ends the temporary change of language when its key is let go.
    case FRAME_MSG_KEY_UP:
        if (((const FrameMsgKey*)p1)->key == UI_ROOT_KEY_LANGUAGE)
            UiLanguageEndTemporary();
        break;
    case FRAME_MSG_RENDER_END:
        if (s_captureDue) {
            s_captureDue = false;
            // Registered for a single frame by the key press; without this the root would hear
            // every later frame end.
            FrameUnregisterMessage(id, FRAME_MSG_RENDER_END);
            if (UiScreenshotIsPending())
                UiScreenshotCapture();
        }
        break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        if (n->childCode == UI_ROOT_CHILD_URL_CONFIRM) {
            // Passes the box itself along, since its check box is read from there.
            OnConfirmAnswer(n->frameId, n->notifyId);
        } else if (n->childCode >= UI_ROOT_CHILD_BTN_EXIT && n->childCode <= UI_ROOT_CHILD_BTN_MIN &&
                   n->notifyId == CTLBTN_NOTIFY_CLICKED) {
            OnWindowButton(n->childCode);
        } else if (n->childCode == UI_ROOT_CHILD_RELOG && n->notifyId == DLG_MSG_NOTIFY_BTN5) {
            // Accepting the prompt sets the flag again and takes the same route as character
            // select in the exit menu.
            s_relogPrompt = 1;
            MissionCliResetChapterAccess();
            RequestLogout(1);
        }
        break;
    }
    case FRAME_MSG_TIMER:
        if (((const FrameMsgTimer*)p1)->code == UI_ROOT_TIMER_REMINDER)
            Remind(id);
        else if (((const FrameMsgTimer*)p1)->code == UI_ROOT_TIMER_RATING)
            ShowRating(id);
        else if (((const FrameMsgTimer*)p1)->code == UI_ROOT_TIMER_GRAPHS) {
            // The graph timer is started again on each tick, as the other two handlers do with
            // theirs.
            FrameSetTimer(id, UI_ROOT_TIMER_GRAPHS, 1.0f);
            SampleGraphs();
        }
        break;
    case FRAME_MSG_RENDER_BEGIN: RenderBegin((const FrameMsgRenderBegin*)p1); break;
    case FRAME_MSG_LAYOUT:
        // A layout follows a change of the window, so the buttons are adapted and the preferences
        // brought up to date together.
        ShowWindowButtons(id);
        Layout();
        break;
    case UI_MSG_PREGAME_CHAR_SELECT:
        // A restart: the hourly round of an earlier visit (a game left for the character select)
        // goes, or each visit would add a round of its own for the rest of the session.
        FrameKillTimer(id, UI_ROOT_TIMER_RATING);
        // The first notice is due one second after arriving; ShowRating then changes to the hourly
        // period.
        FrameSetTimer(id, UI_ROOT_TIMER_RATING, 1.0f);
        break;
    case UI_MSG_PREGAME_LOGIN: FrameKillTimer(id, UI_ROOT_TIMER_RATING); break;
    case UI_MSG_RELOG_PROMPT:
        s_relogPrompt = (u32)(uintptr_t)p1;
        if (s_relogPrompt)
            ShowRelogPrompt(id);
        break;
    case UI_MSG_RELOG_PROMPT_QUERY:
        if (p2)
            *(u32*)p2 = s_relogPrompt;
        break;
    case FRAME_MSG_UI_SCALE: UiScaleChanged(); break;
    // The world is loading: its frames are paced by the game view until a logout.
    case UI_MSG_AGENT_INIT_REPORTING:
    case UI_MSG_AGENT_FOCUS_MARKER:
        // Both messages end the root's frame work. It also stops listening to the pair, so the
        // second one does not repeat the step; the logout registers all three again.
        for (u32 msg : {FRAME_MSG_RENDER_BEGIN, UI_MSG_AGENT_INIT_REPORTING, UI_MSG_AGENT_FOCUS_MARKER})
            FrameUnregisterMessage(id, msg);
        Procs().chatLogSetReady(1);
        break;
    case UI_MSG_LOGOUT:
        Procs().chatLogSetReady(0);
        // The root hears the logout before the Game frame: the preferences the character changed
        // travel on the game connection, so they go ahead of the goodbye of the close below.
        PrefSendServerData();
        Procs().missionCancelConnecting();
        // Takes back what was dropped when the world loaded, so the root paces the frames again.
        for (u32 msg : {FRAME_MSG_RENDER_BEGIN, UI_MSG_AGENT_INIT_REPORTING, UI_MSG_AGENT_FOCUS_MARKER})
            FrameRegisterMessage(id, msg);
        break;
    case UI_MSG_IN_GAME_CHANGED: {
        Procs().commClearCache();
        // Stopped on every change and started again below only for a game, so one round at most is
        // running.
        FrameKillTimer(id, UI_ROOT_TIMER_REMINDER);
        const u32* words = (const u32*)p1;
        // Two zero words, or none at all, leave the timer stopped and start no chat log.
        if (words && (words[0] || words[1])) {
            Procs().chatLogStart();
            for (u32 msg : CHAT_MESSAGES)
                FrameRegisterMessage(id, msg);
            FrameSetTimer(id, UI_ROOT_TIMER_REMINDER, UI_ROOT_REMINDER_SECONDS);
        }
        break;
    }
    case UI_MSG_CHAT_POST:
    case UI_MSG_CHAT_NAMED:
    case UI_MSG_CHAT_TAGGED:
    case UI_MSG_CHAT_PLAYER: OnChat(hdr->msgId, (const ChatPayload*)p1); break;
    case UI_MSG_OPEN_URL:
        OpenUrl(id, (const char*)p1);
        break;
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Starts from the defaults each time: null restores them all, and a null member keeps its default.
// Members set by an earlier call do not survive.
void UiRootSetProcs(const UiRootProcs* procs) {
    s_procs = RootDefaults();
    s_procsSet = true;
    if (!procs)
        return;
    // Treats the table as a plain array of pointers, so each member of UiRootProcs has to be a
    // function pointer; another kind of member would break the count and the copy.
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
        // These keys have no priority flag, unlike those of UiRootProc; the destroy case must name
        // the same flags to remove them.
        FrameAddHotkey(id, UI_ROOT_KEY_OPTIONS_GAME, FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_OPTIONS, FRAME_HOTKEY_ANY_MODIFIERS);
        FrameAddHotkey(id, UI_ROOT_KEY_EXIT_MENU, FRAME_HOTKEY_ANY_MODIFIERS);
        for (u32 msg : {UI_MSG_GAME_CONNECTING, UI_MSG_OPEN_EXIT_MENU, UI_MSG_OPEN_OPTIONS})
            FrameRegisterMessage(id, msg);
        break;
    case FRAME_MSG_DESTROY:
        for (u32 msg : {UI_MSG_GAME_CONNECTING, UI_MSG_OPEN_EXIT_MENU, UI_MSG_OPEN_OPTIONS})
            FrameUnregisterMessage(id, msg);
        FrameRemoveHotkey(id, UI_ROOT_KEY_OPTIONS_GAME, FRAME_HOTKEY_ANY_MODIFIERS);
        FrameRemoveHotkey(id, UI_ROOT_KEY_OPTIONS, FRAME_HOTKEY_ANY_MODIFIERS);
        FrameRemoveHotkey(id, UI_ROOT_KEY_EXIT_MENU, FRAME_HOTKEY_ANY_MODIFIERS);
        break;
    case FRAME_MSG_KEY_DOWN: {
        const u32 key = ((const FrameMsgKey*)p1)->key;
        if (key == UI_ROOT_KEY_OPTIONS || key == UI_ROOT_KEY_OPTIONS_GAME)
            ToggleOptions(id, key);
        else if (key == UI_ROOT_KEY_EXIT_MENU)
            OpenExitMenu(id);
        break;
    }
    case UI_MSG_OPEN_EXIT_MENU: OpenExitMenu(id); break;
    // Counts as a press of the options key, so it works outside the game as well and closes a
    // window that is open.
    case UI_MSG_OPEN_OPTIONS: ToggleOptions(id, UI_ROOT_KEY_OPTIONS); break;
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        // The exit menu reports 7 to 10; other notices from it are not answers.
        if (n->childCode == UI_ROOT_CHILD_EXIT_MENU && n->notifyId >= 7 && n->notifyId <= 10)
            OnExitMenu(id, n->frameId, n->notifyId);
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

u32 UiWindowBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    // Names the ordinary button as the base, which receives whatever this procedure does not
    // finish itself.
    case FRAME_MSG_CLASS_CREATE: *((FrameMsgClassCreate*)p1)->baseProc = CtlBtnProc; return 0;
    case FRAME_MSG_CLASS_INIT: {
        ASSERT_MSG(!s_windowButtons, "!s_windowButtons");
        const u32 imageDims[2] = {21, 21}, artDims[2] = {128, 32};
        char16_t  path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(ART_WINDOW_BUTTONS, path);
        // One list serves all three buttons and lasts until the class shuts down.
        s_windowButtons = FrameImageListCreateFromArt(0, 7, 0, imageDims, artDims, path, 6);
        break;
    }
    case FRAME_MSG_CLASS_SHUTDOWN:
        HandleCloseSafe(s_windowButtons);
        s_windowButtons = nullptr;
        break;
    case FRAME_MSG_CONTENT_UPDATE: {
        // The pushed picture follows each one of the button.
        const u32 first = FrameTestStyles(id, STYLE_BTN_RESTORE) ? 2u : FrameTestStyles(id, STYLE_BTN_MIN) ? 4u : 0u;
        // Each button has two neighbouring pictures: exit 0 and 1, restore 2 and 3, minimise 4 and
        // 5. A pushed restore button gets 2 + 1 = 3.
        const u32 index = first + ((CtlBtnGetPushed(id) & 4) ? 1u : 0u);
        // The user data keeps the index plus one, so zero means that no picture is set yet. The
        // image is replaced only when it differs.
        if (FrameGetUserData(id) != index + 1) {
            FrameSetUserData(id, index + 1);
            CtlBtnSetImage(id, s_windowButtons, index);
        }
        break;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

u32 UiRatingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: FrameSetMouseFlags(id, 0, 0xFFFFFFFF); break;
    // The timer was set by ShowRating; the notice turns transparent but is not destroyed.
    case FRAME_MSG_TIMER: FrameFadeOpacity(id, 1.0f, 0.0f, FADE_SECONDS, FADE_OUT); break;
    case FRAME_MSG_CONTENT_UPDATE: {
        const u32 art[2] = {256, 128}, pos[2] = {0, 0};
        char16_t  path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(ART_RATING, path);
        const float4 rect = {0.0f, 0.0f, 256.0f, 128.0f};
        FrameContentAddArt(id, &rect, path, art, pos, art, 7, 0, 0, nullptr);
        break;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// A column: the question, then the buttons; each click tells the root which one (7 to 10).
u32 UiExitMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // The root passes its state as a pointer-sized value; it decides whether character select
        // is offered.
        const u32 state = p1 ? (u32)(uintptr_t)*(void* const*)p1 : UI_STATE_NONE;
        const struct {
            u32 code, text, style;
        } buttons[] = {{1, UI_ROOT_TEXT_EXIT_RESUME, 0x642000},
                       {2, UI_ROOT_TEXT_EXIT_SELECT, 0x640000},
                       {3, UI_ROOT_TEXT_EXIT_LOGOUT, 0x644000},
                       {4, UI_ROOT_TEXT_EXIT_QUIT, 0x648000}};
        f32 y = EXIT_MARGIN;
        // Places are counted from the bottom edge, so the table is walked backwards to put quit
        // lowest and resume on top.
        for (auto it = std::rbegin(buttons); it != std::rend(buttons); ++it) {
            if (it->code == 2 && state != UI_STATE_GAME)
                continue;
            const FrameId button = FrameCreate(id, it->style, it->code, UiCtlBtnProc, nullptr, nullptr);
            CtlBtnSetText(button, TextEncodeId(it->text));
            const float2 pos = {EXIT_MARGIN, y}, size = {EXIT_BUTTON_WIDTH, EXIT_BUTTON_HEIGHT};
            FramePlace(button, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
            // Grows only for a button that was made, so a missing one leaves no hole. The four
            // stand at 10, 48, 86 and 124; without character select, resume moves down to 86.
            y += EXIT_BUTTON_HEIGHT + EXIT_MARGIN;
        }
        FrameSetTitle(id, TextEncodeId(UI_ROOT_TEXT_EXIT_TITLE));
        FrameAddClass(id, UiCtlDlgProc, UI_CTL_DLG_TITLE | UI_CTL_DLG_CLOSE);
        break;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        // Child codes 1 to 4 become notices 7 to 10, the numbers that OnExitMenu expects.
        if (n->notifyId == CTLBTN_NOTIFY_CLICKED && n->childCode >= 1 && n->childCode <= 4)
            return FrameNotifyParent(id, 6 + n->childCode, nullptr, nullptr);
        break;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Scales a piece by the ratio of frame to device and anchors it. For a 1000 x 500 device in a 500
// x 250 frame, a 200 x 100 piece at entry 4 becomes 100 x 50 and the rectangle is 200.5, 100.5,
// 300.5, 150.5. The device's width and height must not be zero.
void UiMockDeviceArtRect(const UiMockDevice* device, u32 index, f32 frameWidth, f32 frameHeight, f32 rect[4]) {
    ASSERT(device && device->art && index < UI_MOCK_DEVICE_ART);
    const UiMockDeviceArt& entry = device->art[index];
    const f32 w = frameWidth / (f32)device->width * (f32)entry.width;
    const f32 h = frameHeight / (f32)device->height * (f32)entry.height;
    rect[0] = (frameWidth - w + 1.0f) * MOCK_ANCHORS[index][0];
    rect[1] = (frameHeight - h + 1.0f) * MOCK_ANCHORS[index][1];
    rect[2] = rect[0] + w;
    rect[3] = rect[1] + h;
}

// Keeps the device's pointer in the frame's parameter without copying the record, so the device
// must outlive the frame.
u32 UiMockDeviceProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetUserData(id, 0);
        *hdr->param = p1 ? *(void* const*)p1 : nullptr;
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        break;
    case FRAME_MSG_DESTROY: *hdr->param = nullptr; break;
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* device = (const UiMockDevice*)*hdr->param;
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        // A zero width or height would be a divisor in UiMockDeviceArtRect.
        if (!device || !device->art || !device->width || !device->height)
            break;
        for (u32 i = 0; i < UI_MOCK_DEVICE_ART; ++i) {
            // Entries without art or size are skipped, and the others keep their anchors because
            // these go by index.
            const UiMockDeviceArt& entry = device->art[i];
            if (!entry.art || !entry.width || !entry.height)
                continue;
            f32 r[4];
            UiMockDeviceArtRect(device, i, msg->width, msg->height, r);
            // The page is the smallest power of two that holds the piece on each side: 300 x 128
            // needs 512 x 128.
            u32 page[2] = {1, 1};
            while (page[0] < entry.width)
                page[0] <<= 1;
            while (page[1] < entry.height)
                page[1] <<= 1;
            const u32 pos[2] = {0, 0}, size[2] = {entry.width, entry.height};
            char16_t  path[FILE_ID_PATH_CHARS];
            MakeArchiveFilePath(entry.art, path);
            const float4 rect = {r[0], r[1], r[2], r[3]};
            FrameContentAddArt(id, &rect, path, page, pos, size, 7, 0, 0, nullptr);
        }
        break;
    }
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
