// The root frame: web addresses (refused forms, the warning preferences, the confirmation box, a
// launcher that fails), the interface hidden and shown, the screenshot key taken at the frame's
// end, and the play-time reminder, with a fake launcher and recording agent-view entries.
#include "Support/CtlTestUtil.h"
#include "Support/LogErrorLines.h"
#include "Support/MapFiles.h"
#include "Support/MsgTestPeer.h"
#include "Support/TestArchive.h"

#include "Ui/UiContext.h"
#include "Ui/UiRoot.h"
#include "Ui/Ui.h"
#include "Ui/UiScreen.h"
#include "Ui/Services/UiState.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Controls/CtlBtn.h"
#include "Ui/UiStartServices.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Url.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/ChCliTest.h"
#include "Comm/Comm.h"
#include "Const/ConstKey.h"
#include "Const/ConstUiMsgIds.h"
#include "Const/Programmer/ConstTime.h"
#include "Base/Os/OsInput.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextInt.h"
#include "Pref/Pref.h"
#include "Pref/PrefTest.h"
#include "Pref/Store/PrefStore.h"
#include "Net/Cli/GcPlatform.h"
#include "Platform/StorePlatform/StorePlatform.h"
#include "Ui/Services/UiLanguage.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ctltest;

// The fakes below capture nothing, so what they record goes into these file-scope lists. SetUp
// empties them and puts g_launchResult back before each test, so a test may change either without
// undoing it.
std::vector<std::string> g_launched, g_opened, g_declined, g_rootAgentView;
u32                      g_launchResult = URL_OPEN_STARTED;
// The listener's view of the UI_MSG_CHAT_POST payload: it casts p1 to this struct, so the order
// and types of the fields must match what the root sends.
struct RootChatPost {
    u32             commType;
    const char16_t* text;
};
// Pairs of the post's type and its text. The text is copied because a coded text lives only until
// the next frame, while the reminder test reads its entries after many.
std::vector<std::pair<u32, std::u16string>> g_rootChat;

// One list shared by the frame steps, the connection, the chat log and the window service, so that
// a test can check the order between different kinds of work and not just that each was done.
std::vector<std::string> g_frameWork;
std::vector<std::pair<u32, std::u16string>> g_lines;  // the chat log's lines
// The setting passed to every setUiScale call; its second argument is ignored.
std::vector<i32>         g_uiScales;
// Counts the calls of isGameMaster, which the graphs test reads as the number of times the graphs
// were made.
u32                      g_graphMakes;

// Filled by a lambda run at once, so that the object can be const and the entries not named here
// stay null.
const UiStartServices kRootServices = [] {
    UiStartServices s = {};
    s.agentViewResume = [] { g_rootAgentView.push_back("resume"); };
    s.agentViewSuspend = [] { g_rootAgentView.push_back("suspend"); };
    s.setUiScale = [](i32 setting, u32) { g_uiScales.push_back(setting); };
    s.windowMinimize = [] { g_frameWork.push_back("minimize"); };
    return s;
}();

// The root's outside calls, replaced by entries that record themselves. flushInterval answers 16,
// which comes back as the argument of netFlush, so a frame's flush is recorded as "flush 16".
const UiRootProcs kRootProcs = [] {
    UiRootProcs p = {};
    p.downloadFrameStep = [] { g_frameWork.push_back("download"); };
    p.textUpdate = [](u32) { g_frameWork.push_back("text"); };
    p.netFlush = [](u32 ms) { g_frameWork.push_back("flush " + std::to_string(ms)); };
    p.flushInterval = [] { return 16u; };
    p.soundUpdate = [] { g_frameWork.push_back("sound"); };
    p.isGameMaster = [] {
        ++g_graphMakes;
        return 1u;
    };
    p.accountType = [] { return 1u; };
    p.chatLogSetReady = [](u32 ready) { g_frameWork.push_back("chat ready " + std::to_string(ready)); };
    p.missionCancelConnecting = [] { g_frameWork.push_back("cancel connecting"); };
    p.chatLogAddLine = [](u32 channel, const char16_t* text) { g_lines.emplace_back(channel, text); };
    // Player 5 has a name, coded text 900; any other number gives null, which the chat test uses
    // for a sender nobody knows.
    p.playerName = [](u32 id) -> const char16_t* { return id == 5 ? TextEncodeId(900) : nullptr; };
    return p;
}();

// Builds a whole root frame on the control test base, with its own data directory, preference
// store and archive, and a sibling frame that listens to what the root broadcasts.
class UiRootTest : public CtlTest {
protected:
    // The order matters: the data directory and the fakes are in place before the base, the
    // preferences and the context start, and the root frame is made last because it needs all of
    // them. A failed ASSERT here skips the test body but not TearDown.
    void SetUp() override {
        // The process number keeps test processes running side by side out of each other's
        // directory; what an earlier test or run left under the same name is removed first.
        data = std::filesystem::temp_directory_path() / ("vy-uiroot-" + std::to_string(getpid()));
        std::filesystem::remove_all(data);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        std::filesystem::create_directories(data);
        ASSERT_TRUE(vytest::OpenDefaultArchive(data / "test.dat", &archive));
        g_launched.clear(), g_opened.clear(), g_declined.clear(), g_rootAgentView.clear(), g_rootChat.clear();
        g_launchResult = URL_OPEN_STARTED;
        UiSetStartServices(&kRootServices);
        UiRootSetProcs(&kRootProcs);
        g_frameWork.clear(), g_uiScales.clear(), g_lines.clear();
        g_graphMakes = 0;
        // Records the address before it answers, so a failed launch is still seen as an attempt.
        // g_launchResult is read at the call, which lets a test choose the outcome after SetUp.
        UiRootSetUrlOpenForTest([](const char* url) {
            g_launched.push_back(url);
            return g_launchResult;
        });
        CtlTest::SetUp();
        PrefStoreStart();
        UiContextCreate();
        // Child 1 of the test's root frame. Later tests find it again with FrameGetChild(root, 1)
        // and give it another script, which then replaces the recording set up here.
        const FrameId listener = Plain(root, 1, {0, 0}, {10, 10});
        for (u32 msg : {UI_MSG_URL_OPENED, UI_MSG_URL_DECLINED, UI_MSG_CHAT_POST})
            FrameRegisterMessage(listener, msg);
        // What p1 points to depends on the message: the address as a C string for the two URL
        // messages, a RootChatPost for a chat post. All of it is copied, so nothing relies on the
        // sender's memory afterwards.
        Scripts()[listener] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == UI_MSG_URL_OPENED)
                g_opened.push_back((const char*)p1);
            else if (hdr->msgId == UI_MSG_URL_DECLINED)
                g_declined.push_back((const char*)p1);
            else if (hdr->msgId == UI_MSG_CHAT_POST)
                g_rootChat.emplace_back(((const RootChatPost*)p1)->commType, ((const RootChatPost*)p1)->text);
            return 0;
        };
        // Pump runs one frame after the creation, so tests start with a root that has been laid
        // out; that frame's work is already in g_frameWork when a test body begins.
        uiRoot = FrameCreate(root, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, nullptr, u"Root");
        Pump();
    }
    // Undoes SetUp from the inside out: the context and frames go while the fakes are still
    // installed, then the store and the fakes, and the archive is closed before its directory is
    // deleted.
    void TearDown() override {
        UiContextDestroy();
        CtlTest::TearDown();
        PrefStoreStop();
        UiRootSetUrlOpenForTest(nullptr);
        UiRootSetProcs(nullptr);
        UiSetStartServices(nullptr);
        // Still null when SetUp stopped at opening the archive.
        if (archive)
            HandleClose(archive);
        std::filesystem::remove_all(data);
        unsetenv("XDG_DATA_HOME");
    }
    // The broadcast is handled before it returns, so callers check the launcher, the lists and the
    // box straight after it without a Pump.
    static void Open(const char* url) { FrameBroadcast(UI_MSG_OPEN_URL, (void*)url, nullptr); }
    // The root's frame key through an OS key the key map turns into it, with the modifiers held.
    void KeyDown(u32 key, u32 modifiers) {
        // The identity map with one change: F1 gives the wanted frame key. The map stays installed
        // after the call, and the options title test relies on that to have F1 bound to the
        // options key.
        u32 remap[FRAME_KEYS];
        for (u32 i = 0; i < FRAME_KEYS; ++i)
            remap[i] = i;
        remap[OS_KEY_F1] = key;
        FrameSetKeyRemap(FRAME_KEYS, remap);
        Key(OS_KEY_F1, modifiers);
        Pump();
    }
    // The confirmation box, or 0 when no address is waiting for an answer.
    FrameId Box() const { return FrameGetChild(uiRoot, UI_ROOT_CHILD_URL_CONFIRM); }

    std::filesystem::path data;
    HArchive              archive = nullptr;
    FrameId               uiRoot = 0;
};

TEST(UiRootUrl, OnlyAbsoluteHttpAndHttpsAddressesAreAcceptable) {
    const struct {
        const char* url;
        bool        ok;
    } rows[] = {
        {"http://wiki.example/x", true}, {"HTTPS://example.org/a?b=c", true}, {"hTTp://a", true},
        {"file:///etc/passwd", false},   {"javascript:x", false},             {"", false},
        {"http://", false},              {"http:///etc/passwd", false},       {"http://a b", false},
        {"http://a\x01" "b", false},     {"http://a\x7f", false},             {"ftp://example.org", false},
        {"//example.org", false},        {"http:example.org", false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(UiRootIsUrlAcceptable(row.url), row.ok) << row.url;
    // Null stands apart from the table: it must answer false and not be read as a string.
    EXPECT_FALSE(UiRootIsUrlAcceptable(nullptr));
}

// The generic warning is switched on, so an address that got past the check would open the
// confirmation box. An empty Box() therefore shows that the refusal comes before the warning is
// consulted.
TEST_F(UiRootTest, RefusedAddressesAreDeclinedWithAnErrorAndNeverReachTheLauncher) {
    MapLogCapture log;
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
    for (const char* url : {"file:///etc/passwd", "javascript:x", "http://a\x01" "b", ""}) {
        SCOPED_TRACE(url);
        Open(url);
        EXPECT_TRUE(log.Has("Web address refused"));
        // Takes the captured lines away, so the next address has to log a refusal of its own.
        log.Take();
        // Stops the test on an empty list, because back() on an empty vector is undefined.
        ASSERT_FALSE(g_declined.empty());
        EXPECT_EQ(g_declined.back(), url);
        EXPECT_EQ(Box(), 0u);
    }
    EXPECT_TRUE(g_launched.empty());
    EXPECT_TRUE(g_opened.empty());
}

TEST_F(UiRootTest, WikiAndOtherAddressesConsultTheirOwnWarning) {
    // The two warnings are set to opposite values, so consulting the wrong one would give the
    // opposite result for both addresses.
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 0);
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
    Open("http://wiki.example/x");  // its warning is off: opened at once
    EXPECT_EQ(g_launched, std::vector<std::string>{"http://wiki.example/x"});
    EXPECT_EQ(g_opened, std::vector<std::string>{"http://wiki.example/x"});
    EXPECT_EQ(Box(), 0u);
    Open("https://example.org/a");  // its warning is on: asked first
    // Still the one launch from the wiki address: the second waits for the box's answer.
    EXPECT_EQ(g_launched.size(), 1u);
    ASSERT_NE(Box(), 0u);
}

TEST_F(UiRootTest, ConfirmingWithTheTickClearsOnlyThatWarning) {
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI, 1);
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 1);
    Open("http://wiki.example/x");
    const FrameId box = Box();
    ASSERT_NE(box, 0u);
    // Starts at 1 so that a box that does not answer the query fails the check as surely as one
    // that opens with its tick set.
    u32 checked = 1;
    FrameSendMessage(box, DLG_MSG_MSG_GET_CHECKED, nullptr, &checked);
    EXPECT_EQ(checked, 0u);
    // The tick is set first and the answer given after it, since the state of the tick at the
    // moment of confirming decides whether the warning is cleared. In this box button 5 confirms
    // and button 2 cancels.
    FrameSendMessage(box, DLG_MSG_MSG_SET_CHECKED, (void*)1, nullptr);
    FrameNotifyParent(box, DLG_MSG_NOTIFY_BTN5, nullptr, nullptr);
    EXPECT_EQ(g_launched, std::vector<std::string>{"http://wiki.example/x"});
    EXPECT_EQ(g_opened, std::vector<std::string>{"http://wiki.example/x"});
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI), 0u);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 1u);

    // Cancelled: declined, nothing opened; confirmed without the tick: the warning stays.
    Open("https://example.org/a");
    // The box is looked up again for each address, as the earlier one belonged to a question
    // already answered.
    FrameNotifyParent(Box(), DLG_MSG_NOTIFY_BTN2, nullptr, nullptr);
    EXPECT_EQ(g_declined, std::vector<std::string>{"https://example.org/a"});
    Open("https://example.org/b");
    FrameNotifyParent(Box(), DLG_MSG_NOTIFY_BTN5, nullptr, nullptr);
    EXPECT_EQ(g_launched.back(), "https://example.org/b");
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC), 1u);
}

// With the warning off the launcher is reached at once. The attempt is recorded, but the result
// URL_OPEN_NOT_FOUND must turn into a declined message and a log line, not an opened message.
TEST_F(UiRootTest, ALauncherThatFailsDeclinesInsteadOfReportingOpened) {
    MapLogCapture log;
    PrefSetFlag(PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC, 0);
    g_launchResult = URL_OPEN_NOT_FOUND;
    Open("https://example.org/a");
    EXPECT_EQ(g_launched.size(), 1u);
    EXPECT_TRUE(g_opened.empty());
    EXPECT_EQ(g_declined, std::vector<std::string>{"https://example.org/a"});
    EXPECT_TRUE(log.Has("Web address: the browser could not be started"));
}

TEST_F(UiRootTest, CtrlShiftHTwiceRestoresTheInterfaceAndBalancesTheAgentView) {
    // Ctrl without Shift must not hide anything, nor leave a "resume" in the list compared at the
    // end.
    KeyDown(UI_ROOT_KEY_HIDE_UI, FRAME_MODIFIER_CTRL);  // not the exact modifiers: nothing
    EXPECT_TRUE(FrameIsUiShown());
    KeyDown(UI_ROOT_KEY_HIDE_UI, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT);
    EXPECT_FALSE(FrameIsUiShown());
    KeyDown(UI_ROOT_KEY_HIDE_UI, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT);
    EXPECT_TRUE(FrameIsUiShown());
    // Hiding resumes the agent view and showing suspends it again, so two presses leave exactly
    // one of each, in that order.
    EXPECT_EQ(g_rootAgentView, (std::vector<std::string>{"resume", "suspend"}));
}

TEST_F(UiRootTest, ScreenshotKeyTakesTheShotAtTheEndOfTheFrame) {
    // Both modes get a small 32 by 16 picture, and the settings are applied before the key so that
    // the shot is taken at that size.
    for (u32 mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED}) {
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_WIDTH, 32);
        GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_HEIGHT, 16);
    }
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    GrDeviceApplySettings(nullptr);
    const std::filesystem::path screens = data / "Vyrelm" / "Screens";
    KeyDown(UI_ROOT_KEY_SCREENSHOT, 0);  // one frame: the key, the drawing, the shot at its end
    // One Pump inside KeyDown is enough for the whole sequence: the request is no longer pending,
    // the interface is back and the file is written.
    EXPECT_FALSE(UiScreenshotIsPending());
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_TRUE(std::filesystem::exists(screens / "vy001.jpg"));
    // Without Shift the interface was left out: hidden with the agent view resumed, then back.
    EXPECT_EQ(g_rootAgentView, (std::vector<std::string>{"resume", "suspend"}));
    // The file number moves on to the next free one, vy002. The agent view list stays at its two
    // entries from the first shot, as with Shift the interface remains in the picture.
    KeyDown(UI_ROOT_KEY_SCREENSHOT, FRAME_MODIFIER_SHIFT);
    EXPECT_TRUE(std::filesystem::exists(screens / "vy002.jpg"));
    EXPECT_EQ(g_rootAgentView.size(), 2u);  // with Shift nothing was hidden
    // Another frame without the key: a request that was not cleared would write vy003 here.
    Pump();
    EXPECT_FALSE(std::filesystem::exists(screens / "vy003.jpg"));  // one shot a key
}

// Pump's argument is in milliseconds. The first 400000 pass outside a game and post nothing
// although 61 minutes are on record. After entering, 299000 is just short of the five-minute check
// and 2000 more make 301000, which passes it and posts one reminder.
TEST_F(UiRootTest, PlayTimeReminderEveryHourWhileInAGame) {
    const u32 now = TimeGetMinutes();
    UiContext* context = UiContextGet();
    context->startMinutes = now - 61;
    context->lastReminderMinutes = now - 61;
    Pump(400000);  // not in a game: no reminder
    EXPECT_TRUE(g_rootChat.empty());
    const u32 inGame[2] = {1, 0};
    FrameBroadcast(UI_MSG_IN_GAME_CHANGED, (void*)inGame, nullptr);
    Pump(299000);
    EXPECT_TRUE(g_rootChat.empty());
    Pump(2000);
    ASSERT_EQ(g_rootChat.size(), 1u);
    // Recomputed from the clock instead of taken as 61, since a minute may have turned meanwhile.
    // The text gets the duration in seconds: 61 minutes become 61 x 60 = 3660.
    const u32 played = TimeGetMinutes() - context->startMinutes;
    EXPECT_LE(played, 120u);
    EXPECT_EQ(g_rootChat[0].first, 2u);
    EXPECT_EQ(g_rootChat[0].second, std::u16string(TextEncodeIdParams(
                                    UI_ROOT_TEXT_PLAYED, {{TEXT_PARAM_CODED_1, ConstTimeFormatDuration(played * 60)}})));
    Pump(301000);  // within the hour: nothing more
    EXPECT_EQ(g_rootChat.size(), 1u);
    // Sixty minutes since the last reminder make the next one due, and 121 minutes played pass the
    // limit of 120, where the text changes to the long form.
    context->lastReminderMinutes = TimeGetMinutes() - 60;
    context->startMinutes = TimeGetMinutes() - 121;
    Pump(301000);
    ASSERT_EQ(g_rootChat.size(), 2u);
    const u32 playedLong = TimeGetMinutes() - context->startMinutes;
    EXPECT_GT(playedLong, 120u);
    EXPECT_EQ(g_rootChat[1].second,
              std::u16string(TextEncodeIdParams(UI_ROOT_TEXT_PLAYED_LONG,
                                                {{TEXT_PARAM_CODED_1, ConstTimeFormatDuration(playedLong * 60)}})));
    // Leaving the game stops it.
    const u32 left[2] = {0, 0};
    FrameBroadcast(UI_MSG_IN_GAME_CHANGED, (void*)left, nullptr);
    // The reminder is made due once more, so that the silence after this Pump can come only from
    // having left the game.
    context->lastReminderMinutes = TimeGetMinutes() - 60;
    Pump(301000);
    EXPECT_EQ(g_rootChat.size(), 2u);
}

// Each entry to the character select (after the login, after each game left) restarts the
// rating notice's hourly timer: one round runs, however many games were left.
TEST_F(UiRootTest, EachEntryToTheCharacterSelectRestartsTheOneRatingTimer) {
    // Walks the root frame's own timer list and adds one for each node with the rating code, so a
    // second timer left running would show as 2.
    const auto ratingTimers = [this] {
        u32 count = 0;
        const TList<FrameTimerNode>& timers = FrameGet(uiRoot)->timers;
        for (const FrameTimerNode* node = timers.Head(); node; node = timers.Next(node))
            count += node->code == UI_ROOT_TIMER_RATING;
        return count;
    };
    // If an entry added a timer without removing the one before, the count would be 2 on the
    // second pass and 3 on the third.
    for (u32 entry = 0; entry < 3; ++entry) {
        FrameBroadcast(UI_MSG_PREGAME_CHAR_SELECT, nullptr, nullptr);
        Pump(2000);  // the notice's second came: the timer waits for the hour
        EXPECT_EQ(ratingTimers(), 1u) << "entry " << entry;
    }
    // Going back to the login screen removes the timer altogether, without waiting for a frame.
    FrameBroadcast(UI_MSG_PREGAME_LOGIN, nullptr, nullptr);
    EXPECT_EQ(ratingTimers(), 0u);
}

TEST_F(UiRootTest, ShiftF10ShowsAndHidesTheGraphsMadeOnce) {
    KeyDown(UI_ROOT_KEY_GRAPHS, 0);  // without Shift: nothing
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 0u);
    // The debug mode expected after each press: on, off, on. Three presses with one call counted
    // show that hiding the graphs does not discard them.
    const std::vector<u32> shown = {1, 0, 1};
    for (u32 on : shown) {
        KeyDown(UI_ROOT_KEY_GRAPHS, FRAME_MODIFIER_SHIFT);
        EXPECT_EQ(GrDeviceGetDebugMode(nullptr), on);
    }
    EXPECT_EQ(g_graphMakes, 1u) << "the graphs are made at the first press only";
    // The fourth press turns the graphs off, so the debug mode ends at 0 as it began.
    KeyDown(UI_ROOT_KEY_GRAPHS, FRAME_MODIFIER_SHIFT);
}

// Unlike KeyDown, which binds F1 to a wanted key, this goes through the default map. The game
// frame's hotkeys accept any modifiers, so it would also take Shift+F10 and Ctrl+Shift+H if the
// root did not get its chords first.
TEST_F(UiRootTest, TheDefaultKeyMapBringsTheRootItsKeys) {
    // The program's own key map, and a frame that takes the actions F10 and H are bound to, as
    // the game's views do: the root's chords still reach the root, the plain keys the actions.
    constexpr u32 F10 = 41, F11 = 42, F12 = 43, H = 72, HANJA = 113, RIGHT_CTRL = 115;  // OS keys
    FrameSetKeyRemap(FRAME_KEYS, ConstDefaultKeysGet());
    std::vector<u32> taken;
    const FrameId game = FrameGetChild(root, 1);
    for (u32 osKey : {F10, H})
        FrameAddHotkey(game, ConstDefaultKeysGet()[osKey], FRAME_HOTKEY_ANY_MODIFIERS);
    // Replaces SetUp's script for this frame. It touches the local list on a key message alone.
    Scripts()[game] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_KEY_DOWN)
            taken.push_back(((const FrameMsgKey*)p1)->key);
        return 0;
    };
    const auto press = [&](u32 osKey, u32 modifiers) {
        Key(osKey, modifiers);
        Pump();
    };
    press(F10, FRAME_MODIFIER_SHIFT);  // Shift+F10: the graphs
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 1u);
    press(H, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT);  // Ctrl+Shift+H: no interface
    EXPECT_FALSE(FrameIsUiShown());
    press(H, FRAME_MODIFIER_CTRL | FRAME_MODIFIER_SHIFT);
    EXPECT_TRUE(FrameIsUiShown());
    EXPECT_TRUE(taken.empty());
    // Without modifiers the same two keys belong to the game frame: it receives the mapped keys,
    // and the debug mode stays at 1 because the root does not act.
    press(F10, 0);
    press(H, 0);
    EXPECT_EQ(taken, (std::vector<u32>{ConstDefaultKeysGet()[F10], ConstDefaultKeysGet()[H]}));
    EXPECT_EQ(GrDeviceGetDebugMode(nullptr), 1u);
    press(F11, 0);  // F11: the options window
    EXPECT_TRUE(FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS));
    press(F11, 0);
    EXPECT_FALSE(FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS));
    // The Hanja/Kanji key and the right Ctrl key show the other language while held.
    static const UiLanguageProcs gameMaster = {[] { return 1u; }, [] { return 0; }};  // any language
    UiLanguageSetProcs(&gameMaster);
    // Language 2 is the stored choice; while one of the two keys is held the effective language
    // must differ from it, and on release it must be 2 again.
    UiLanguageStore(2, UI_LANGUAGE_TEXT);
    for (u32 osKey : {HANJA, RIGHT_CTRL}) {
        SCOPED_TRACE(osKey);
        // Down and up are queued as separate events with a frame between them, so the language can
        // be read while the key is still held.
        const u32 down[3] = {osKey, 0, 0};
        Queue(EVENT_KEY_DOWN, down, sizeof(down));
        Pump();
        EXPECT_NE(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 2);
        Queue(EVENT_KEY_UP, down, sizeof(down));
        Pump();
        EXPECT_EQ(UiLanguageGetEffective(UI_LANGUAGE_TEXT), 2);
    }
    press(F12, 0);  // F12: the exit menu (modal: last)
    EXPECT_TRUE(FrameGetChild(uiRoot, UI_ROOT_CHILD_EXIT_MENU));
    // Still the two plain presses from before: neither the window keys nor the language keys ended
    // up with the game frame.
    EXPECT_EQ(taken.size(), 2u);
    // The language entries and the stored choice outlast the frames, so both are put back for the
    // tests that follow.
    UiLanguageSetProcs(nullptr);
    UiLanguageResetForTest();
}

TEST_F(UiRootTest, TheFrameWorkRunsUntilTheWorldLoadsAndAgainAfterALogout) {
    // Drops what SetUp's own frame recorded, so the list holds the work of a single frame.
    g_frameWork.clear();
    Pump();
    EXPECT_EQ(g_frameWork, (std::vector<std::string>{"download", "text", "flush 16", "sound"}));
    // This message marks the chat log ready and ends the root's per-frame work, so the next Pump
    // records nothing.
    FrameBroadcast(UI_MSG_AGENT_INIT_REPORTING, nullptr, nullptr);
    EXPECT_EQ(g_frameWork.back(), "chat ready 1");
    g_frameWork.clear();
    Pump();
    EXPECT_TRUE(g_frameWork.empty());
    // Logging out takes the ready mark back and cancels the connection in that order, both inside
    // the broadcast. The next frame does its four steps again.
    u32 logout[2] = {1, 0};
    FrameBroadcast(UI_MSG_LOGOUT, logout, nullptr);
    EXPECT_EQ(g_frameWork, (std::vector<std::string>{"chat ready 0", "cancel connecting"}));
    g_frameWork.clear();
    Pump();
    EXPECT_EQ(g_frameWork.size(), 4u);
}

// The root's logout closes the game connection with its goodbye: the character's changed
// preferences, which travel on that connection, go ahead of it, whichever way the logout came.
TEST_F(UiRootTest, ALogoutSendsTheCharacter_sPreferencesBeforeTheGameConnectionCloses) {
    // Writes into the same list as the root's fakes, which is what lets the test see the
    // preferences go out before "cancel connecting". The answer 1 tells the caller that they were
    // sent.
    ChCliSetSendPrefsProcForTest([](u32, const void*) {
        g_frameWork.push_back("character prefs");
        return 1u;
    });
    // Starts the preferences afresh in the logged-in state, which the character's preferences need
    // before they can be sent.
    PrefStopForTest();
    PrefInit();
    PrefResetAccount();  // logged in
    for (const u32 toCharacterSelect : {0u, 1u}) {
        SCOPED_TRACE(toCharacterSelect);
        // Flips the flag whatever its value, so both rounds have a real change: storing the same
        // value again might leave nothing to send. The second round follows a cleared dirty mark
        // and needs a new change.
        PrefSetFlag(11, PrefGetFlag(11) ? 0 : 1);  // a character preference
        ASSERT_TRUE(PrefIsDirty(PREF_LOCATION_CHAR));
        g_frameWork.clear();
        u32 logout[2] = {1, toCharacterSelect};
        FrameBroadcast(UI_MSG_LOGOUT, logout, nullptr);
        EXPECT_EQ(g_frameWork, (std::vector<std::string>{"chat ready 0", "character prefs", "cancel connecting"}));
        EXPECT_FALSE(PrefIsDirty(PREF_LOCATION_CHAR));
    }
    ChCliSetSendPrefsProcForTest(nullptr);
    PrefStopForTest();
    // The preferences were stopped above, so the store is started again for TearDown's
    // PrefStoreStop to find it as SetUp left it.
    PrefStoreStart();
}

// The coded texts of a frame live until the next one: a session that encodes texts frame after
// frame keeps a pool of buffers, not one buffer per text ever encoded.
TEST_F(UiRootTest, EachFrameGivesTheCodedTextsOfTheFrameBeforeBackToThePool) {
    // The texts themselves are not used, just the context's counts: at least 500 in use after the
    // loop, below 100 once a frame has passed. The bound is not 0 because the frame may encode
    // texts of its own. The limit of 16 on the free list keeps it from growing by what each frame
    // gives back.
    const TextContext* context = TextGetContext();
    for (u32 frame = 0; frame < 3; ++frame) {
        for (u32 i = 0; i < 500; ++i)
            TextEncodeIdParams(1000, {{TEXT_PARAM_VALUE_1, i}});
        EXPECT_GE(context->m_usedCount, 500u);
        Pump();
        EXPECT_LT(context->m_usedCount, 100u) << "frame " << frame;
        EXPECT_LE(context->m_freeCount, 16u);
    }
}

// A width of 800 or a height of 600 is small enough to force -1, the automatic scale, while 801 by
// 601 keeps the preference's 2. The large size is repeated between the small ones to show that the
// preference itself is not overwritten.
TEST_F(UiRootTest, ASmallScreenForcesTheAutomaticInterfaceScale) {
    PrefSetEnum(PREF_ENUM_UI_SCALE, 2);
    const struct {
        u32 width, height;
        i32 scale;
    } rows[] = {{1920, 1080, 2}, {800, 1080, -1}, {1920, 1080, 2}, {1920, 600, -1}, {801, 601, 2}};
    GrDeviceSetMode(nullptr, GR_MODE_WINDOWED);
    for (const auto& row : rows) {
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_WIDTH, row.width);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, row.height);
        GrDeviceApplySettings(nullptr);
        g_uiScales.clear();
        // One more than the device's metrics in both directions. For the 800 wide row the message
        // says 801, yet -1 is expected: the decision rests on the device's metrics, not on the
        // reported size.
        const u32 size[2] = {row.width + 1, row.height + 1};  // a change the frame system reports
        FrameUpdateUiScale(size, 1.0f);
        ASSERT_EQ(g_uiScales.size(), 1u) << row.width;
        EXPECT_EQ(g_uiScales[0], row.scale);
    }
}

TEST_F(UiRootTest, TheOptionsKeysFollowTheState) {
    // The Game frame's empty pregame answers "no pregame screen" (5): F11 opens and closes the
    // options, the game-only key does nothing.
    ASSERT_EQ(UiGetState(), UI_STATE_PREGAME_NONE);
    KeyDown(UI_ROOT_KEY_OPTIONS_GAME, 0);
    EXPECT_FALSE(FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS));
    KeyDown(UI_ROOT_KEY_OPTIONS, 0);
    const FrameId options = FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS);
    ASSERT_TRUE(options);
    // Compares the low 16 style bits as a whole, so an extra style fails the test as well as a
    // missing one.
    EXPECT_EQ(FrameTestStyles(options, 0xFFFF), 0x1020u);
    // Without the form files' "UiOptions" the built-in form centres it on the screen.
    Pump();
    Pump();
    const float4 rect = FrameGet(options)->rect;
    float2 screen;
    FrameGetScreenSize(&screen);
    // A frame without any size could pass the centring checks too, so the width is tested first.
    // The tolerance of 1 below allows for rounding to whole pixels.
    EXPECT_GT(rect.x1 - rect.x0, 0);
    EXPECT_NEAR((rect.x0 + rect.x1) / 2, screen.x / 2, 1);
    EXPECT_NEAR((rect.y0 + rect.y1) / 2, screen.y / 2, 1);
    KeyDown(UI_ROOT_KEY_OPTIONS, 0);
    EXPECT_FALSE(FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS));
    // The loading screen closes it and keeps it closed.
    KeyDown(UI_ROOT_KEY_OPTIONS, 0);
    // The options are opened again beforehand so that the loading screen has something to close.
    // It closes within the broadcast, and the state is then UI_STATE_LOADING, in which the key
    // does nothing.
    u32 connecting[3] = {3, 0, 0};
    FrameBroadcast(UI_MSG_GAME_CONNECTING, connecting, nullptr);
    EXPECT_FALSE(FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS));
    EXPECT_EQ(UiGetState(), UI_STATE_LOADING);
    KeyDown(UI_ROOT_KEY_OPTIONS, 0);
    EXPECT_FALSE(FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS));
}

TEST_F(UiRootTest, TheOptionsTitleNamesTheFirstKeyBoundToTheOptionsKey) {
    // Strings of our own: the function keys' name (text 1553) reads "Fkey".
    std::vector<std::u16string> strings(1554, u"");
    strings[1553] = u"Fkey";
    UseStringFiles({strings}, &stringFiles);
    KeyDown(UI_ROOT_KEY_OPTIONS, 0);  // F1 is bound to the options key
    FrameId options = FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS);
    ASSERT_TRUE(options);
    // Texts are decoded through requests that have to be served before the title's hotkey can be
    // read.
    ServeTextRequests();
    EXPECT_EQ(std::u16string(FrameGetTitleHotkey(options)), u"Fkey");
    KeyDown(UI_ROOT_KEY_OPTIONS, 0);
    // The window must be closed before the map changes, because the second half checks the title
    // of a newly opened one.
    ASSERT_FALSE(FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS));
    // No key bound to it: no hotkey text.
    u32 remap[FRAME_KEYS];
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        remap[i] = i;
    FrameSetKeyRemap(FRAME_KEYS, remap);
    // With no key left for it, the options are opened by message.
    FrameBroadcast(UI_MSG_OPEN_OPTIONS, nullptr, nullptr);
    options = FrameGetChild(uiRoot, UI_ROOT_CHILD_OPTIONS);
    ASSERT_TRUE(options);
    ServeTextRequests();
    EXPECT_EQ(std::u16string(FrameGetTitleHotkey(options)), u"");
}

// The buttons replace the frame a full-screen or borderless window lacks, so an ordinary window
// hides them. Their visibility is read after a new layout of the root.
TEST_F(UiRootTest, WindowButtonsShowOverAFullScreenOrBorderlessWindowAndAct) {
    const struct {
        u32  mode, borderless;
        bool shown;
    } rows[] = {{GR_MODE_WINDOWED, 0, false}, {GR_MODE_WINDOWED, 2, true}, {GR_MODE_FULLSCREEN, 0, true}};
    for (const auto& row : rows) {
        GrDeviceSetMode(nullptr, row.mode);
        GrDeviceSetModeMetric(nullptr, row.mode, GR_METRIC_BORDERLESS, row.borderless);
        GrDeviceApplySettings(nullptr);
        FrameInvalidateLayout(uiRoot);
        Pump();
        for (u32 code : {UI_ROOT_CHILD_BTN_EXIT, UI_ROOT_CHILD_BTN_RESTORE, UI_ROOT_CHILD_BTN_MIN})
            EXPECT_EQ(FrameIsShown(FrameGetChild(uiRoot, code)) != 0, row.shown) << row.mode << " " << row.borderless;
    }
    // Restore: full screen becomes a window, a borderless window a framed one.
    FrameNotifyParent(FrameGetChild(uiRoot, UI_ROOT_CHILD_BTN_RESTORE), CTLBTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_EQ(GrDeviceGetMode(nullptr), GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 2);
    FrameNotifyParent(FrameGetChild(uiRoot, UI_ROOT_CHILD_BTN_RESTORE), CTLBTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS), 0u);
    g_frameWork.clear();
    FrameNotifyParent(FrameGetChild(uiRoot, UI_ROOT_CHILD_BTN_MIN), CTLBTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_EQ(g_frameWork, std::vector<std::string>{"minimize"});
}

TEST_F(UiRootTest, OnTheHandheldTheWindowButtonsStayHiddenAndTheMobileScaleApplies) {
    // The entries are positional: their order must follow the members of StorePlatformProcs. The
    // table is static, so it stays valid for as long as it is installed.
    static const StorePlatformProcs handheld = {
        [] { return 1u; },
        [] {},
        [] { return (u64)76561197960287930ull; },
        [] { return "Tester"; },
        [] { return 1u; },
        [] { return 1u; },
        [] { return 0u; },
        [](const char*) { return 0u; },
        [](u32) {},
        [](i32, i32, i32, i32) { return 0u; },
        [] {},
        [](StoreCallbackProc, void*) {},
    };
    StorePlatformSetProcs(&handheld);
    u32 error = 0;
    // The platform entries must be installed before this call, and at the end the client is shut
    // down before they are removed.
    ASSERT_EQ(GcPlatformInit(&error, [](const GcPlatformTicket*, void*) {}, nullptr), 1u);
    GrDeviceSetMode(nullptr, GR_MODE_FULLSCREEN);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1280);
    GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 800);
    GrDeviceApplySettings(nullptr);
    FrameInvalidateLayout(uiRoot);
    Pump();
    // The same full-screen mode shows this button in the previous test, so hiding it here comes
    // from the handheld.
    EXPECT_FALSE(FrameIsShown(FrameGetChild(uiRoot, UI_ROOT_CHILD_BTN_EXIT)));
    // The two preferences differ so that the result tells which was used: 1 is the mobile scale, 2
    // the ordinary one. At 1280 by 800 the small-screen rule, which would give -1, does not apply.
    PrefSetValue(PREF_VALUE_MOBILE_UI_SCALE, 1);
    PrefSetEnum(PREF_ENUM_UI_SCALE, 2);
    g_uiScales.clear();
    const u32 size[2] = {1281, 801};
    FrameUpdateUiScale(size, 1.0f);
    EXPECT_EQ(g_uiScales, std::vector<i32>{1});
    GcPlatformShutdown();
    StorePlatformSetProcs(nullptr);
}

TEST_F(UiRootTest, TheReturnPromptLogsOutToTheCharacterSelect) {
    std::vector<std::vector<u32>> logouts;
    const FrameId listener = FrameGetChild(root, 1);
    FrameRegisterMessage(listener, UI_MSG_LOGOUT);
    // Copies the two words of the logout payload: the second is 1 for the character select and 0
    // for a full logout.
    Scripts()[listener] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == UI_MSG_LOGOUT)
            logouts.push_back({((const u32*)p1)[0], ((const u32*)p1)[1]});
        return 0;
    };
    // The message's value decides: 0 opens no box, 1 does.
    FrameBroadcast(UI_MSG_RELOG_PROMPT, (void*)0, nullptr);
    EXPECT_FALSE(FrameGetChild(uiRoot, UI_ROOT_CHILD_RELOG));
    FrameBroadcast(UI_MSG_RELOG_PROMPT, (void*)1, nullptr);
    const FrameId box = FrameGetChild(uiRoot, UI_ROOT_CHILD_RELOG);
    ASSERT_TRUE(box);
    // Any value other than 0 and 1 would do: it shows that the query was answered and not left as
    // it was.
    u32 flag = 7;
    FrameBroadcast(UI_MSG_RELOG_PROMPT_QUERY, nullptr, &flag);
    EXPECT_EQ(flag, 1u);
    FrameNotifyParent(box, DLG_MSG_NOTIFY_BTN5, nullptr, nullptr);
    EXPECT_EQ(logouts, (std::vector<std::vector<u32>>{{1, 1}}));
}

TEST_F(UiRootTest, TheExitMenuOffersItsButtonsByStateAndLogsOut) {
    std::vector<std::vector<u32>> logouts;
    const FrameId listener = FrameGetChild(root, 1);
    FrameRegisterMessage(listener, UI_MSG_LOGOUT);
    Scripts()[listener] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == UI_MSG_LOGOUT)
            logouts.push_back({((const u32*)p1)[0], ((const u32*)p1)[1]});
        return 0;
    };
    // Set to a value other than 0 so that the reset by the logout button can be seen.
    PrefSetValue(PREF_VALUE_LAST_LOGIN_METHOD, 2);
    KeyDown(UI_ROOT_KEY_EXIT_MENU, 0);
    const FrameId menu = FrameGetChild(uiRoot, UI_ROOT_CHILD_EXIT_MENU);
    ASSERT_TRUE(menu);
    // In this menu child 1 resumes, child 2 goes to the character select and child 3 logs out.
    // Child 2 is missing here because the test is not in a game.
    EXPECT_TRUE(FrameGetChild(menu, 1));
    EXPECT_FALSE(FrameGetChild(menu, 2)) << "the character select button is the game's";
    FrameNotifyParent(FrameGetChild(menu, 3), CTLBTN_NOTIFY_CLICKED, nullptr, nullptr);
    EXPECT_FALSE(FrameGetChild(uiRoot, UI_ROOT_CHILD_EXIT_MENU));
    EXPECT_EQ(logouts, (std::vector<std::vector<u32>>{{1, 0}}));
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LAST_LOGIN_METHOD), 0);
    // Resume closes it and nothing more.
    FrameBroadcast(UI_MSG_OPEN_EXIT_MENU, nullptr, nullptr);
    ASSERT_TRUE(FrameGetChild(uiRoot, UI_ROOT_CHILD_EXIT_MENU));
    FrameNotifyParent(FrameGetChild(FrameGetChild(uiRoot, UI_ROOT_CHILD_EXIT_MENU), 1), CTLBTN_NOTIFY_CLICKED, nullptr,
                      nullptr);
    EXPECT_FALSE(FrameGetChild(uiRoot, UI_ROOT_CHILD_EXIT_MENU));
    EXPECT_EQ(logouts.size(), 1u);
}

// Picture 0 is 100 by 50, scaled to 150 by 75. Its anchor is left and bottom: x0 = 0 and y0 = 1200
// - 75 + 1 = 1126. Picture 4 becomes 300 by 150 and is centred: x0 = (1920 - 300 + 1) / 2 = 810.5,
// y0 = (1200 - 150 + 1) / 2 = 525.5. Picture 8 becomes 96 by 96 at the right and top: x0 = 1920 -
// 96 + 1 = 1825, y0 = 0.
TEST(UiRootMockDevice, TheBezelPicturesScaleWithTheFrameAndSitAtTheirAnchors) {
    UiMockDeviceArt art[UI_MOCK_DEVICE_ART] = {};
    art[0] = {1, 100, 50};
    art[4] = {2, 200, 100};
    art[8] = {3, 64, 64};
    const UiMockDevice device = {u"Test", 1280, 800, 96, 0, 0, art};
    // A 1920 x 1200 frame scales by 1.5: x0 = (frame width - w + 1) x anchor x, likewise in y.
    const struct {
        u32 index;
        f32 rect[4];
    } rows[] = {{0, {0.0f, 1126.0f, 150.0f, 1201.0f}},
                {4, {810.5f, 525.5f, 1110.5f, 675.5f}},
                {8, {1825.0f, 0.0f, 1921.0f, 96.0f}}};
    for (const auto& row : rows) {
        f32 rect[4];
        UiMockDeviceArtRect(&device, row.index, 1920.0f, 1200.0f, rect);
        for (u32 i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(rect[i], row.rect[i]) << row.index << " " << i;
    }
}

TEST_F(UiRootTest, TheMockBezelDrawsItsPicturesAndLetsTheMouseThrough) {
    UiMockDeviceArt art[UI_MOCK_DEVICE_ART] = {};
    art[4] = {2, 200, 100};
    const UiMockDevice device = {u"Test", 1280, 800, 96, 0, 0, art};
    // The frame gets the address of a local device whose art is local too, so it is destroyed
    // before the test returns.
    const FrameId bezel = FrameCreate(root, 0x400 | FRAME_STYLE_FILL_PARENT, 3, UiMockDeviceProc, (void*)&device, nullptr);
    Pump();
    // No bits are given to change, so the result is read as the frame's present mouse flags: none.
    EXPECT_EQ(FrameSetMouseFlags(bezel, 0, 0), 0u);
    // The real row has no pictures: nothing to draw, nothing to fail.
    const FrameId plain = FrameCreate(root, 0x400 | FRAME_STYLE_FILL_PARENT, 4, UiMockDeviceProc,
                                      (void*)UiMockDeviceFind(u"SteamDeck"), nullptr);
    Pump();
    EXPECT_TRUE(FrameIsValid(plain));
    FrameDestroy(bezel);
    FrameDestroy(plain);
}

// The root binds itself to the form "UiRoot" when it is made, so that the form file places its
// children: here the Game frame, stretched over the whole root as the screens need it (the
// pregame's backdrop, the loading screen and the game view fill the Game frame).
TEST_F(UiRootTest, TheFormUiRootPlacesTheGameFrameFromTheStart) {
    const std::filesystem::path form = data / "forms.ini";
    // The Game frame covers the whole 100 by 100 design area and is tied to all four edges, so it
    // must grow with the root.
    std::ofstream(form, std::ios::binary) << "[UiRoot]\r\nDefSize=100,100\r\nGame=0,0,100,100,LRTB\r\n";
    // The form loader is given a wide path with backslashes. Widening one char at a time is right
    // for ASCII paths.
    std::u16string wide;
    for (char c : form.string())
        wide += c == '/' ? u'\\' : (char16_t)c;
    FrameLoadFormFile(wide.c_str());
    // SetUp's root was made before the form was loaded, and a second root beside it would break
    // the one-root invariant, so the old one has to go first.
    FrameDestroy(uiRoot);
    Pump();
    uiRoot = FrameCreate(root, FRAME_STYLE_FILL_PARENT, 0, UiRootProc, nullptr, u"Root");
    Pump();
    const float4 whole = FrameGet(uiRoot)->client, game = FrameGet(FrameGetChild(uiRoot, UI_ROOT_CHILD_GAME))->rect;
    // At exactly 100 by 100 an unstretched frame would match as well, so the root must be larger
    // for the comparison to prove anything.
    ASSERT_GT(whole.x1 - whole.x0, 100.0f);
    ASSERT_GT(whole.y1 - whole.y0, 100.0f);
    EXPECT_FLOAT_EQ(game.x0, whole.x0);
    EXPECT_FLOAT_EQ(game.y0, whole.y0);
    EXPECT_FLOAT_EQ(game.x1, whole.x1);
    EXPECT_FLOAT_EQ(game.y1, whole.y1);
}

TEST_F(UiRootTest, ChatLinesReachTheLogOnlyInAGameWithTheirSenders) {
    // One payload shape for three messages, where the third field changes its meaning: a coded
    // text for a named sender, plain characters for a tagged one and a number stored in the
    // pointer for a player.
    struct {
        u32             channel;
        const char16_t* message;
        const void*     third;
        const char16_t* tag;
    } named = {3, TextEncodeId(901), TextEncodeId(902), nullptr}, tagged = {4, TextEncodeId(901), u"Ayla", u"TAG"},
      untagged = {4, TextEncodeId(901), u"Ayla", u""}, player = {6, TextEncodeId(901), (const void*)5, nullptr},
      stranger = {6, TextEncodeId(901), (const void*)6, nullptr};
    FrameBroadcast(UI_MSG_CHAT_NAMED, &named, nullptr);
    EXPECT_TRUE(g_lines.empty()) << "not in a game";
    const u32 inGame[2] = {0, 1};
    FrameBroadcast(UI_MSG_IN_GAME_CHANGED, (void*)inGame, nullptr);
    // The message is chosen by which payload the pointer refers to. Five payloads are sent and
    // four lines expected, as player 6 has no name.
    for (auto* chat : {&named, &tagged, &untagged, &player, &stranger})
        FrameBroadcast(chat == &named      ? UI_MSG_CHAT_NAMED
                       : chat == &player || chat == &stranger ? UI_MSG_CHAT_PLAYER
                                                               : UI_MSG_CHAT_TAGGED,
                       chat, nullptr);
    const std::u16string message = TextEncodeId(901);
    // Text 1643 is the line, with the message as parameter 11. A coded sender goes in as
    // TEXT_PARAM_CODED_1 and a plain one as literal parameter 7. With a tag, name and tag are
    // first joined by text 2067, whose result is a coded sender; an empty tag leaves the plain
    // name.
    const std::vector<std::pair<u32, std::u16string>> expected = {
        {3, TextEncodeIdParams(1643, {{TEXT_PARAM_CODED_1, TextEncodeId(902)}, {11, message.c_str()}})},
        {4, TextEncodeIdParams(1643, {{TEXT_PARAM_CODED_1, TextEncodeIdParams(2067, {{7, u"Ayla"}, {8, u"TAG"}})},
                                      {11, message.c_str()}})},
        {4, TextEncodeIdParams(1643, {{7, u"Ayla"}, {11, message.c_str()}})},
        {6, TextEncodeIdParams(1643, {{TEXT_PARAM_CODED_1, TextEncodeId(900)}, {11, message.c_str()}})},
    };
    EXPECT_EQ(g_lines, expected) << "an unknown player's line is dropped";
}

// Without a test entry a player's name is the character client's display name.
TEST_F(UiRootTest, APlayersChatLineNamesThePlayerTheCharacterClientKnows) {
    UiRootProcs procs = kRootProcs;
    // With this entry null the root asks the character client, so the name set below must appear
    // wrapped in text 2729 instead of text 900.
    procs.playerName = nullptr;
    UiRootSetProcs(&procs);
    CharCliPlayerSetName(5, u"Orla");
    const u32 inGame[2] = {0, 1};
    FrameBroadcast(UI_MSG_IN_GAME_CHANGED, (void*)inGame, nullptr);
    struct {
        u32             channel;
        const char16_t* message;
        const void*     third;
        const char16_t* tag;
    } player = {6, TextEncodeId(901), (const void*)5, nullptr};
    FrameBroadcast(UI_MSG_CHAT_PLAYER, &player, nullptr);
    const std::u16string name = TextEncodeIdParams(2729, {{7, u"Orla"}});
    const std::u16string message = TextEncodeId(901);
    ASSERT_EQ(g_lines.size(), 1u);
    EXPECT_EQ(g_lines[0].second,
              std::u16string(TextEncodeIdParams(1643, {{TEXT_PARAM_CODED_1, name.c_str()}, {11, message.c_str()}})));
}

// Entering or leaving a game frees the lines the communication client kept for the
// authentication server.
TEST_F(UiRootTest, AGameChangeFreesTheSentChatHistory) {
    UiRootProcs procs = kRootProcs;
    procs.commClearCache = nullptr;
    UiRootSetProcs(&procs);
    msgtest::CSent sent;
    msgtest::CServer server;
    const msgtest::Bytes block = msgtest::UnitKeyBlock(), record = server.KeyRecord();
    // Static because the entries in s_comm capture nothing and still have to hand out this
    // connection.
    static MsgConn* s_conn;
    s_conn = MsgConnCreate(nullptr, MSG_PROTOCOL_GAME, nullptr, (u32)block.size(), block.data(), 0, nullptr);
    ASSERT_NE(s_conn, nullptr);
    // The connection has to take the server's key record before the chat line is sent over it.
    ASSERT_EQ(1u, MsgConnFeed(s_conn, record.data(), (u32)record.size(), nullptr));
    static const CommCliProcs s_comm = {[] { return s_conn; }, [](const char16_t*) { return 0; },
                                        [](u32) -> const char16_t* { return nullptr; }};
    CommCliSetProcs(&s_comm);
    CommCliSendChat(u"line", 0);
    // The line must be in the history first, or finding none after the game change would prove
    // nothing.
    EXPECT_NE(CommCliGetHistoryForTest(0), nullptr);
    const u32 inGame[2] = {1, 0};
    FrameBroadcast(UI_MSG_IN_GAME_CHANGED, (void*)inGame, nullptr);
    EXPECT_EQ(CommCliGetHistoryForTest(0), nullptr);
    CommCliResetHistory();
    // The entries are removed before the connection closes, so the chat client cannot be handed a
    // closed one.
    CommCliSetProcs(nullptr);
    MsgConnClose(s_conn, 0, 0);
}

// A plain sender or tag becomes literal text of the line, which holds no unit below 10, and a
// coded sender a parameter of it: a line with one that cannot be either is dropped with an Error
// line.
TEST_F(UiRootTest, ChatLinesWhoseSenderOrTagCannotBeShownAreDropped) {
    const u32 inGame[2] = {0, 1};
    FrameBroadcast(UI_MSG_IN_GAME_CHANGED, (void*)inGame, nullptr);
    struct Payload {
        u32             channel;
        const char16_t* message;
        const void*     third;
        const char16_t* tag;
    };
    // Of the tagged rows, the first has a tab (9) in the name, the second a 1 in the tag and the
    // third a 2 in a name without a tag. The named rows need a coded sender and get plain text, an
    // empty text and null.
    struct {
        u32     msg;
        Payload payload;
    } rows[] = {{UI_MSG_CHAT_TAGGED, {4, TextEncodeId(901), u"Ay\tla", u"TAG"}},
                {UI_MSG_CHAT_TAGGED, {4, TextEncodeId(901), u"Ayla", u"T\x01G"}},
                {UI_MSG_CHAT_TAGGED, {4, TextEncodeId(901), u"Ay\x02la", u""}},
                {UI_MSG_CHAT_NAMED, {3, TextEncodeId(901), u"Ayla", nullptr}},
                {UI_MSG_CHAT_NAMED, {3, TextEncodeId(901), u"", nullptr}},
                {UI_MSG_CHAT_NAMED, {3, TextEncodeId(901), nullptr, nullptr}}};
    for (auto& row : rows) {
        // A new capture for every row, so each must log exactly one Error line and a double report
        // cannot make up for a silent drop.
        vytest::ErrorLines errors;
        FrameBroadcast(row.msg, &row.payload, nullptr);
        EXPECT_EQ(errors.Count(), 1u);
    }
    EXPECT_TRUE(g_lines.empty());
}

// SetUp's root already holds the count, so this creation trips the assertion. EXPECT_DEATH runs
// the statement in a child process, which leaves the count here unchanged, and its pattern is a
// regular expression, hence the escaped plus signs.
TEST_F(UiRootTest, ASecondRootIsABrokenInvariant) {
    EXPECT_DEATH(FrameCreate(root, 0, 5, UiRootProc, nullptr, nullptr), "!s_count\\+\\+");
}

}  // namespace
