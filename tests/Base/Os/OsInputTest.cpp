// The OS input layer over SDL: events pushed into SDL's own queue are pumped, queued and read
// back as OS input records, as the game window's input is.
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"

#include "Base/Os/Mem.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Window ids in the order they were closed. It is a global because the close callback gets nothing
// but the id.
std::vector<u32> s_closedWindows;
void OnClose(u32 window) {
    s_closedWindows.push_back(window);
}

// Gives a test a hidden 640 by 800 window and an input layer without leftovers. The helpers build
// events stamped with that window's id, Push hands them to SDL, and Read pumps them through the
// layer and collects the records. The window size matters to the touch test, whose positions are
// fractions of it.
class OsInputTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        m_window = SDL_CreateWindow("input", 0, 0, 640, 800, SDL_WINDOW_HIDDEN);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        m_id = SDL_GetWindowID(m_window);
        // Creating the window queues events of its own, so they are pumped away before the layer
        // is reset. The close list is emptied after that, and the callbacks go in last, so nothing
        // from the setup is counted.
        Drain();
        OsInputResetForTest();
        s_closedWindows.clear();
        // Static storage keeps the address valid after SetUp returns, until TearDown puts null in
        // its place.
        static const OsInputWindowProcs procs = {nullptr, OnClose};
        OsInputSetWindowProcs(&procs);
    }
    void TearDown() override {
        OsInputResetForTest();
        OsInputSetWindowProcs(nullptr);
        // TearDown also runs when SetUp stopped early, in which case there may be no window.
        if (m_window)
            SDL_DestroyWindow(m_window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    // Pumps everything SDL holds (the window's own creation events included) and drops it.
    void Drain() {
        int quit = 0;
        // A quit request does not end this loop, unlike the one in Read, so events behind it are
        // dropped too.
        while (OsInputPumpMessage(&quit)) {
        }
        OsMsg msg;
        // The reader of a record owns its data, so dropping the record means freeing it. MemFree
        // accepts null, so a record without data needs no check.
        while (OsInputGetMsg(&msg))
            MemFree(msg.data);
    }

    // SDL copies the event and answers 1 once it is queued; 0 means a filter dropped it. The
    // ASSERT returns from this helper only, so the calling test goes on after a failure.
    void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

    // Pumps what was pushed and reads every record it gave.
    std::vector<OsMsg> Read(int* quitOut = nullptr) {
        int quit = 0;
        // Pumping stops at a quit request, and whatever lies behind it stays in SDL's queue. The
        // records queued up to then are still read below.
        while (!quit && OsInputPumpMessage(&quit)) {
        }
        if (quitOut)
            *quitOut = quit;
        std::vector<OsMsg> out;
        OsMsg msg;
        while (OsInputGetMsg(&msg))
            out.push_back(msg);
        return out;
    }

    // Pushing an event does not change SDL's own modifier state, so a test that wants Alt or Ctrl
    // held has to say so in mod.
    SDL_Event Key(u32 type, SDL_Scancode scancode, u16 mod = 0, u8 repeat = 0) {
        SDL_Event e         = {};
        e.key.type          = type;
        e.key.windowID      = m_id;
        e.key.repeat        = repeat;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym    = SDL_GetKeyFromScancode(scancode);
        e.key.keysym.mod    = mod;
        return e;
    }
    // clicks is SDL's running count for quick presses in a row, so 2 is the second press of a
    // double click.
    SDL_Event Button(u32 type, u8 button, int x, int y, u8 clicks = 1) {
        SDL_Event e       = {};
        e.button.type     = type;
        e.button.windowID = m_id;
        e.button.button   = button;
        e.button.clicks   = clicks;
        e.button.x        = x;
        e.button.y        = y;
        return e;
    }
    SDL_Event Window(u8 event) {
        SDL_Event e       = {};
        e.window.type     = SDL_WINDOWEVENT;
        e.window.windowID = m_id;
        e.window.event    = event;
        return e;
    }
    // SDL gives touch positions as fractions of the window: 0.5 and 0.25 of 640 by 800 is the
    // point 320, 200. The touch device is the same throughout, so fingers differ by their id
    // alone.
    SDL_Event Finger(u32 type, SDL_FingerID finger, float x, float y) {
        SDL_Event e         = {};
        e.tfinger.type      = type;
        e.tfinger.touchId   = 7;
        e.tfinger.fingerId  = finger;
        e.tfinger.x         = x;
        e.tfinger.y         = y;
        e.tfinger.windowID  = m_id;
        return e;
    }

    SDL_Window* m_window = nullptr;
    u32         m_id     = 0;
};

struct KeyRow {
    SDL_Scancode scancode;
    u32          key;
};

TEST_F(OsInputTest, PhysicalKeysGiveTheirNumbersWhateverTheLayout) {
    // The mapping cannot be reversed, as some keys share a number: both shifts give 2, and left
    // GUI, Pause and Scroll Lock give 116. Left and right Alt and Ctrl stay apart, with 0 and 1 on
    // the left and 114 and 115 on the right.
    const KeyRow rows[] = {
        {SDL_SCANCODE_A, 65},           {SDL_SCANCODE_Z, 90},         {SDL_SCANCODE_F5, 36},
        {SDL_SCANCODE_KP_7, 102},       {SDL_SCANCODE_KP_0, 95},      {SDL_SCANCODE_KP_ENTER, 105},
        {SDL_SCANCODE_KP_MINUS, 106},   {SDL_SCANCODE_KP_PERIOD, 92}, {SDL_SCANCODE_PRINTSCREEN, 16},
        {SDL_SCANCODE_LGUI, 116},       {SDL_SCANCODE_PAUSE, 116},    {SDL_SCANCODE_SCROLLLOCK, 116},
        {SDL_SCANCODE_LSHIFT, 2},       {SDL_SCANCODE_RSHIFT, 2},     {SDL_SCANCODE_RALT, 114},
        {SDL_SCANCODE_RCTRL, 115},      {SDL_SCANCODE_LALT, 0},       {SDL_SCANCODE_LCTRL, 1},
        {SDL_SCANCODE_LANG1, 112},      {SDL_SCANCODE_INTERNATIONAL2, 112}, {SDL_SCANCODE_LANG2, 113},
        {SDL_SCANCODE_0, 48},           {SDL_SCANCODE_9, 57},         {SDL_SCANCODE_GRAVE, 17},
        {SDL_SCANCODE_ESCAPE, 9},       {SDL_SCANCODE_UP, 31},        {SDL_SCANCODE_F12, 43},
    };
    for (const KeyRow& row : rows) {
        Push(Key(SDL_KEYDOWN, row.scancode));
        Push(Key(SDL_KEYUP, row.scancode));
        const std::vector<OsMsg> got = Read();
        ASSERT_EQ(got.size(), 2u) << row.scancode;
        EXPECT_EQ(got[0].type, OS_MSG_KEY_DOWN);
        EXPECT_EQ(got[0].code, row.key) << SDL_GetScancodeName(row.scancode);
        EXPECT_EQ(got[0].flags, 0u);
        EXPECT_EQ(got[1].type, OS_MSG_KEY_UP);
        EXPECT_EQ(got[1].code, row.key);
        // The release has the repeat flag although its event was pushed with repeat 0. The flag
        // means an auto-repeat only together with a key-down type.
        EXPECT_EQ(got[1].flags, OS_MSG_FLAG_REPEAT);
    }
}

TEST_F(OsInputTest, AltEnterAndAltF4StayWithTheWindowButTheirReleasesPass) {
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_RETURN, KMOD_LALT));
    Push(Key(SDL_KEYUP, SDL_SCANCODE_RETURN, KMOD_LALT));
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT));
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_F4, KMOD_LALT | KMOD_LCTRL));  // with Ctrl it is an ordinary key
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_F5, KMOD_LALT, 1));
    const std::vector<OsMsg> got = Read();
    // Five events give three records, because the presses of Alt+Enter and of Alt+F4 without Ctrl
    // are kept back.
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, OS_MSG_KEY_UP);
    EXPECT_EQ(got[0].code, OS_KEY_ENTER);
    EXPECT_EQ(got[1].type, OS_MSG_KEY_DOWN);
    EXPECT_EQ(got[1].code, OS_KEY_F4);
    EXPECT_EQ(got[2].code, 36u);
    EXPECT_EQ(got[2].flags, OS_MSG_FLAG_REPEAT);  // an auto-repeat
}

TEST_F(OsInputTest, TextBecomesUtf16CharactersWithoutControlCharacters) {
    SDL_Event text      = {};
    text.text.type      = SDL_TEXTINPUT;
    text.text.windowID  = m_id;
    std::strcpy(text.text.text, "a\xC3\xA9\x01\x7F\xF0\x9F\x98\x80");  // a, e acute, two controls, U+1F600
    Push(text);
    // SDL's text event has no repeat field, so the flag has to come from the key press pumped just
    // before the text. Swapping these two pushes would break the link.
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_B, 0, 1));
    std::strcpy(text.text.text, "b");
    Push(text);
    std::vector<OsMsg> got = Read();
    std::vector<u32> chars, flags;
    for (const OsMsg& msg : got) {
        // The key press may have a record in the list as well, so characters are picked out by
        // type.
        if (msg.type == OS_MSG_CHAR) {
            chars.push_back(msg.code);
            flags.push_back(msg.flags);
        }
    }
    // U+1F600 is past U+FFFF and takes two units. Less 0x10000 it is 0xF600; its upper bits, 0x3D,
    // are added to 0xD800 and its lower ten, 0x200, to 0xDC00, which gives 0xD83D and 0xDE00.
    EXPECT_EQ(chars, (std::vector<u32>{'a', 0xE9, 0xD83D, 0xDE00, 'b'}));
    EXPECT_EQ(flags, (std::vector<u32>{0, 0, 0, 0, OS_MSG_FLAG_REPEAT}));  // b came from a repeated key
}

TEST_F(OsInputTest, ButtonsCaptureFromTheFirstDownToTheLastUp) {
    // Listed in SDL's own numbering, which starts at 1, so the code of a record is SDL's button
    // number less one.
    const u8 sdlButtons[] = {SDL_BUTTON_LEFT, SDL_BUTTON_MIDDLE, SDL_BUTTON_RIGHT, SDL_BUTTON_X1, SDL_BUTTON_X2};
    for (u32 i = 0; i < 5; ++i) {
        Push(Button(SDL_MOUSEBUTTONDOWN, sdlButtons[i], 10, 20));
        std::vector<OsMsg> got = Read();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, OS_MSG_MOUSE_DOWN);
        EXPECT_EQ(got[0].code, i);
        EXPECT_EQ(got[0].a, 10);
        EXPECT_EQ(got[0].b, 20);
        // The held buttons form a mask with bit i for code i. After the third press, i is 2 and
        // the mask is (2 << 2) - 1 = 7.
        EXPECT_EQ(OsInputHeldButtonsForTest(), (2u << i) - 1);
    }
    for (u32 i = 0; i < 5; ++i) {
        Push(Button(SDL_MOUSEBUTTONUP, sdlButtons[i], 11, 21));
        std::vector<OsMsg> got = Read();
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, OS_MSG_MOUSE_UP);
        EXPECT_EQ(got[0].code, i);
    }
    EXPECT_EQ(OsInputHeldButtonsForTest(), 0u);
    // Double clicks are the even click counts.
    const u8 clicks[] = {1, 2, 3, 4};
    // Four quick clicks read as two double clicks, at counts 2 and 4. The release has the same
    // count as its press but does not get the flag.
    const u32 flag[]  = {0, 1, 0, 1};
    for (u32 i = 0; i < 4; ++i) {
        Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 0, 0, clicks[i]));
        Push(Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 0, 0, clicks[i]));
        std::vector<OsMsg> got = Read();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].flags, flag[i]) << "clicks " << (int)clicks[i];
        EXPECT_EQ(got[1].flags, 0u);
    }
}

TEST_F(OsInputTest, FocusChangesActivateAndLoseTheCaptureOnlyWithButtonsHeld) {
    Push(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
    std::vector<OsMsg> got = Read();
    // The order is checked along with the records: on a gain the application comes before the
    // window, and on a loss the window comes before the application.
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, OS_MSG_ACTIVATE_APP);
    EXPECT_EQ(got[0].code, 1u);
    EXPECT_EQ(got[1].type, OS_MSG_ACTIVATE);
    EXPECT_EQ(got[1].code, 1u);
    EXPECT_EQ(got[2].type, OS_MSG_FOCUS_GAINED);
    EXPECT_EQ(got[3].type, OS_MSG_IME_STATE);  // the input-method state, told again

    Push(Window(SDL_WINDOWEVENT_FOCUS_LOST));  // no button held: no capture record
    got = Read();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].type, OS_MSG_ACTIVATE);
    EXPECT_EQ(got[0].code, 0u);
    EXPECT_EQ(got[1].type, OS_MSG_ACTIVATE_APP);
    EXPECT_EQ(got[1].code, 0u);
    EXPECT_EQ(got[2].type, OS_MSG_FOCUS_LOST);

    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 1, 1));
    Push(Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 1, 1));
    Push(Window(SDL_WINDOWEVENT_FOCUS_LOST));
    got = Read();
    // Two presses, one capture record and the three records of a focus loss make six. A single
    // capture record stands for both buttons and clears the held mask, so a reader must not wait
    // for their releases.
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[2].type, OS_MSG_CAPTURE_LOST);
    EXPECT_EQ(OsInputHeldButtonsForTest(), 0u);
    // The window's close request is a record of its own; the quit request ends the pump.
    Push(Window(SDL_WINDOWEVENT_CLOSE));
    SDL_Event quit = {};
    quit.type      = SDL_QUIT;
    // The quit has to be pushed after the close, since Read stops pumping there and would leave a
    // later close in SDL's queue.
    Push(quit);
    int sawQuit = 0;
    got = Read(&sawQuit);
    // Reading the close record runs the close callback instead of returning the record, so the
    // list stays empty while the window id shows up below.
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(sawQuit, 1);
    EXPECT_EQ(s_closedWindows, std::vector<u32>{m_id});
}

TEST_F(OsInputTest, WheelCountsNotchesOf120AndHorizontalTurnsGiveNothing) {
    struct Row {
        float preciseY, preciseX;
        u32   direction;
        i32   code;  // 0: no record
    };
    // The code is preciseY times 120, with its sign turned for the flipped direction: half a notch
    // gives 60.
    const Row rows[] = {
        {1, 0, SDL_MOUSEWHEEL_NORMAL, 120},  {-1, 0, SDL_MOUSEWHEEL_NORMAL, -120},
        {1, 0, SDL_MOUSEWHEEL_FLIPPED, -120}, {0.5f, 0, SDL_MOUSEWHEEL_NORMAL, 60},
        {0, 1, SDL_MOUSEWHEEL_NORMAL, 0},
    };
    for (const Row& row : rows) {
        SDL_Event e        = {};
        e.wheel.type       = SDL_MOUSEWHEEL;
        e.wheel.windowID   = m_id;
        e.wheel.preciseY   = row.preciseY;
        e.wheel.preciseX   = row.preciseX;
        // The whole-notch field is cut towards zero, so for 0.5 it holds 0 and the expected 60 can
        // only come from preciseY.
        e.wheel.y          = (Sint32)row.preciseY;
        e.wheel.direction  = row.direction;
        e.wheel.mouseX     = 33;
        e.wheel.mouseY     = 44;
        Push(e);
        std::vector<OsMsg> got = Read();
        if (!row.code) {
            EXPECT_TRUE(got.empty());
            continue;
        }
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, OS_MSG_MOUSE_WHEEL);
        // The turn is a signed amount, so the code is cast before the comparison; a turn the other
        // way reads as -120.
        EXPECT_EQ((i32)got[0].code, row.code);
        EXPECT_EQ(got[0].a, 33);
        EXPECT_EQ(got[0].b, 44);
    }
}

TEST_F(OsInputTest, FingersTakeTheFirstFreeSlotAndAThirtyThirdIsIgnored) {
    Push(Finger(SDL_FINGERDOWN, 100, 0.5f, 0.25f));
    Push(Finger(SDL_FINGERDOWN, 101, 0, 0));
    Push(Finger(SDL_FINGERUP, 100, 0.5f, 0.25f));
    Push(Finger(SDL_FINGERDOWN, 102, 1, 1));
    Push(Finger(SDL_FINGERMOTION, 999, 1, 1));  // never went down
    std::vector<OsMsg> got = Read();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].type, OS_MSG_TOUCH_DOWN);
    EXPECT_EQ(got[0].code, 0u);
    EXPECT_EQ(got[0].a, 320);
    EXPECT_EQ(got[0].b, 200);
    EXPECT_EQ(got[1].code, 1u);
    EXPECT_EQ(got[2].type, OS_MSG_TOUCH_UP);
    EXPECT_EQ(got[2].code, 0u);
    EXPECT_EQ(got[3].type, OS_MSG_TOUCH_DOWN);
    EXPECT_EQ(got[3].code, 0u);  // the first free slot again
    // Fingers 101 and 102 still hold slots 1 and 0, so these thirty take 2 to 31.
    for (SDL_FingerID finger = 200; finger < 230; ++finger)
        Push(Finger(SDL_FINGERDOWN, finger, 0, 0));
    got = Read();
    ASSERT_EQ(got.size(), 30u);
    EXPECT_EQ(got.back().code, 31u);
    Push(Finger(SDL_FINGERDOWN, 300, 0, 0));  // no slot is free
    EXPECT_TRUE(Read().empty());
}

TEST_F(OsInputTest, RelativeMotionOnlyWhileLockedAndAbsoluteOnlyWhileNot) {
    SDL_Event motion      = {};
    motion.motion.type    = SDL_MOUSEMOTION;
    motion.motion.windowID = m_id;
    motion.motion.x       = 5;
    motion.motion.y       = 6;
    motion.motion.xrel    = -3;
    motion.motion.yrel    = 4;
    // The event carries a position and a relative step together. Which pair reaches the record
    // depends on the cursor lock, so the same event is pushed again once the cursor is locked.
    Push(motion);
    std::vector<OsMsg> got = Read();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, OS_MSG_MOUSE_MOVE);
    EXPECT_EQ(got[0].a, 5);
    EXPECT_EQ(got[0].b, 6);

    EXPECT_EQ(OsInputCursorLock(), 0);  // no window has the focus
    Push(Window(SDL_WINDOWEVENT_FOCUS_GAINED));
    // The layer learns of the focus by pumping the event, so this has to come before the lock can
    // succeed.
    Read();
    ASSERT_EQ(OsInputCursorLock(), 1);
    // Locks are not counted: asking again answers 1, and the single unlock below ends both.
    EXPECT_EQ(OsInputCursorLock(), 1);
    Push(motion);
    got = Read();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].type, OS_MSG_MOUSE_MOVE_RELATIVE);
    EXPECT_EQ(got[0].a, -3);
    EXPECT_EQ(got[0].b, 4);
    OsInputCursorUnlock();
    EXPECT_EQ(OsInputIsLockedForTest(), 0);
}

TEST_F(OsInputTest, UnreadRecordsLiveTwoTrimsAndAnUnreadCloseClosesAtTheThird) {
    Push(Window(SDL_WINDOWEVENT_CLOSE));
    int quit = 0;
    // Pumped but deliberately not read, so that the close record stays in the layer's queue.
    while (OsInputPumpMessage(&quit)) {
    }
    ASSERT_EQ(OsInputQueuedForTest(), 1u);
    OsInputTrimQueue(0);
    OsInputTrimQueue(0);
    EXPECT_EQ(OsInputQueuedForTest(), 1u);
    EXPECT_TRUE(s_closedWindows.empty());
    // The third trim drops the record and runs the close callback for it, so a close request still
    // takes effect when nobody reads the queue.
    OsInputTrimQueue(0);
    EXPECT_EQ(OsInputQueuedForTest(), 0u);
    EXPECT_EQ(s_closedWindows, std::vector<u32>{m_id});
    // A close that is read closes once, at the read.
    s_closedWindows.clear();
    Push(Window(SDL_WINDOWEVENT_CLOSE));
    EXPECT_TRUE(Read().empty());
    for (int i = 0; i < 3; ++i)
        OsInputTrimQueue(0);
    // Had the record stayed queued after the read, the three trims would have added the id a
    // second time.
    EXPECT_EQ(s_closedWindows, std::vector<u32>{m_id});
}

TEST_F(OsInputTest, KeyCharacterIsTheLayoutsUnshiftedCharacterInCapitals) {
    EXPECT_EQ(OsInputGetKeyChar(65), (u32)'A');
    EXPECT_EQ(OsInputGetKeyChar(90), (u32)'Z');
    EXPECT_EQ(OsInputGetKeyChar(49), (u32)'1');
    EXPECT_EQ(OsInputGetKeyChar(OS_KEY_SPACE), (u32)' ');
    // 0 means no character. F1 has none, and the number 500 gets the same answer rather than an
    // assert.
    EXPECT_EQ(OsInputGetKeyChar(OS_KEY_F1), 0u);
    EXPECT_EQ(OsInputGetKeyChar(OS_KEY_OTHER), 0u);
    EXPECT_EQ(OsInputGetKeyChar(500), 0u);
}

TEST_F(OsInputTest, PumpedKeyStateAnswersWithoutAnXServer) {
    const char*       display = std::getenv("DISPLAY");
    // The value is copied because the pointer from getenv may not outlive a change to the
    // environment.
    const std::string saved   = display ? display : "";
    unsetenv("DISPLAY");
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_LSHIFT));
    Push(Key(SDL_KEYDOWN, SDL_SCANCODE_LCTRL));
    Read();
    EXPECT_EQ(OsInputIsKeyDown(OS_KEY_SHIFT), 1);
    // With DISPLAY unset, the asynchronous query has to agree with the state built from the pumped
    // events.
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_SHIFT), 1);
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_CTRL), 1);
    EXPECT_EQ(OsInputIsKeyDownAsync(OS_KEY_ALT), 0);
    Push(Window(SDL_WINDOWEVENT_FOCUS_LOST));  // SDL lets the keys go with the focus
    Read();
    EXPECT_EQ(OsInputIsKeyDown(OS_KEY_SHIFT), 0);
    // Put back only if it was set, so later tests find the environment as it was.
    if (display)
        setenv("DISPLAY", saved.c_str(), 1);
}

// ---- Providers ----------------------------------------------------------------------------------------
std::vector<int> s_polled;

// A provider that leaves traces: Poll notes its tag and sends one record, and OskShow returns the
// tag, so the caller's answer tells which provider was picked. m_shown keeps rect[2] as proof that
// the rectangle arrived.
class TestProvider final : public OsInputProvider {
public:
    TestProvider(int tag, int available) : m_tag(tag), m_available(available) {}
    void Poll(OsInputCallback callback, void* context) override {
        s_polled.push_back(m_tag);
        OsMsg msg = {};
        msg.type  = OS_MSG_OSK_DISMISSED;
        callback(&msg, context);
    }
    int  OskIsAvailable() override { return m_available; }
    int  OskShow(const float rect[4]) override {
        m_shown = rect[2];
        return m_tag;
    }
    void OskHide() override { ++m_hidden; }

    int   m_tag, m_available;
    float m_shown  = 0;
    int   m_hidden = 0;
};

// context points to the caller's int counter, which must outlive the poll.
void CountRecord(const OsMsg* msg, void* context) {
    if (msg->type == OS_MSG_OSK_DISMISSED)
        ++*(int*)context;
}

TEST(OsInputProviders, PolledByDescendingPriorityAndTheFirstAvailableShowsTheKeyboard) {
    const float rect[4] = {1, 2, 3, 4};
    // With no provider registered, showing answers 0 and hiding has to return quietly.
    EXPECT_EQ(OsInputOskShow(rect), 0);
    OsInputOskHide();
    TestProvider a(1, 0), b(2, 1), c(3, 1);
    OsInputAddProvider(&a, 1000);
    OsInputAddProvider(&b, 1000);
    OsInputAddProvider(&c, 2000);
    s_polled.clear();
    int records = 0;
    OsInputPollProviders(CountRecord, &records);
    // The one with priority 2000 goes first although it was added last; the two with 1000 keep the
    // order in which they were added.
    EXPECT_EQ(s_polled, (std::vector<int>{3, 1, 2}));
    EXPECT_EQ(records, 3);
    EXPECT_EQ(OsInputOskShow(rect), 3);
    EXPECT_EQ(c.m_shown, 3.0f);
    OsInputRemoveProvider(&c);
    EXPECT_EQ(OsInputOskShow(rect), 2);  // a is not available
    OsInputOskHide();
    // The hide goes to the provider that showed the keyboard, not to the one ahead of it in the
    // order.
    EXPECT_EQ(b.m_hidden, 1);
    EXPECT_EQ(a.m_hidden, 0);
    // The providers are locals of this test, so they must be taken out before it returns, or a
    // later poll would call through dangling pointers.
    OsInputRemoveProvider(&a);
    OsInputRemoveProvider(&b);
    OsInputRemoveProvider(&b);  // gone already: nothing
    s_polled.clear();
    OsInputPollProviders(CountRecord, &records);
    EXPECT_TRUE(s_polled.empty());
}

}  // namespace
