// The poll: OS input records become input events with normalised positions, held keys and
// buttons, the modifiers and the cursor lock; SDL events pushed into SDL's queue go the whole
// way through the pump of an interactive context.
#include "Engine/Event/EvtOs.h"

#include "Support/EvtTestUtil.h"
#include "Support/SdlVirtualPad.h"

#include "Base/Os/Ime.h"
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"
#include "Base/Os/OsTest.h"
#include "Engine/Event/EvtTest.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <string>

namespace {

using evttest::ActiveScope;
using evttest::Journal;
using evttest::Seen;

// SetUp attaches Note to these ids, so an event whose id is absent here gets no Note handler from
// this fixture, and a test that expects it in the journal fails. A new kind of event under test
// has to be added here. EVENT_QUIT is in the list, but the loop in SetUp skips it.
constexpr u32 kIds[] = {EVENT_CHAR,       EVENT_KEY_DOWN,   EVENT_KEY_UP,      EVENT_MOUSE_DOWN,
                        EVENT_MOUSE_UP,   EVENT_MOUSE_MOVE, EVENT_MOUSE_WHEEL, EVENT_MOUSE_MOVE_RELATIVE,
                        EVENT_WINDOW_SIZE, EVENT_TOUCH_DOWN, EVENT_TOUCH_UP,   EVENT_CURSOR_SHOW,
                        EVENT_FOCUS_LOST, EVENT_FOCUS_GAINED, EVENT_ACTIVATE_APP, EVENT_QUIT,
                        EVENT_DPI_CHANGED, EVENT_WINDOW_MOVE, EVENT_OS_SIGNAL,
                        EVENT_GAMEPAD_CONNECT, EVENT_GAMEPAD_DISCONNECT, EVENT_GAMEPAD_AXIS,
                        EVENT_GAMEPAD_BUTTON_DOWN, EVENT_GAMEPAD_BUTTON_UP, EVENT_IME_COMP_TEXT};

// Each test runs on its own context and its own clock. Input goes in through Give, which calls the
// translation directly, or through SDL's queue once a test has set EventOsPoll as the collect
// procedure. Either way the handlers see the events during a pump, and the tests read them from
// Journal() in order of delivery.
class EvtOsTest : public evttest::EvtTest {
protected:
    // The resets come first because the held keys, buttons and dispatched state live outside the
    // context and would carry over from the test before. Handlers are registered inside an
    // ActiveScope, since EventRegisterHandler takes no context and works on the active one. The
    // closing pump lets the new context deliver its start-up events, and clearing the journal
    // after it lets a test count its own events from index 0.
    void SetUp() override {
        evttest::EvtTest::SetUp();
        EventOsResetForTest();
        EventResetDispatchedStateForTest();
        OsInputResetForTest();
        m_context = EventContextCreate(evttest::OnStartNothing, 0, nullptr, nullptr);
        ASSERT_NE(m_context, nullptr);
        ActiveScope active(m_context);
        for (u32 id : kIds)
            if (id != EVENT_QUIT)
                EventRegisterHandler(id, evttest::Note, 0);
        // Pump adds 16 before it passes the time on, so the first pump runs at createTime + 16.
        m_now = m_context->createTime;
        Pump();
        Journal().clear();
    }
    // The collect procedure goes first, so that the closing pumps no longer poll SDL, whose window
    // and video subsystem the test has shut down by now. EventContextClose acts on the active
    // context and only starts the end; PumpToEnd then carries it through on the same clock.
    void TearDown() override {
        EventSetInputCollectProc(nullptr);
        if (m_context) {
            {
                ActiveScope active(m_context);
                EventContextClose();
            }
            evttest::PumpToEnd(m_context, &m_now, 16, 4);
        }
        EventOsResetForTest();
        evttest::EvtTest::TearDown();
    }
    // A return of 1 means the context lives on. The assertion leaves only this helper when it
    // fails, and a test that expects the context to end has to call EventContextPump itself.
    void Pump() { ASSERT_EQ(EventContextPump(m_context, m_now += 16), 1u); }
    // The message goes straight to the translation, past SDL and the collect procedure. Several
    // calls may precede one Pump, and their events are then delivered in the order given.
    void Give(u32 type, i32 a = 0, i32 b = 0, u32 code = 0, u32 flags = 0) {
        OsMsg msg = {type, a, b, code, flags, nullptr};
        EventOsTranslate(&msg, m_context);
    }
    std::vector<u32> Ids() {
        std::vector<u32> ids;
        for (const Seen& seen : Journal())
            ids.push_back(seen.id);
        return ids;
    }
    // Reads the i-th 32-bit word of the payload. Nothing checks the length, so the payload must
    // hold at least (i + 1) * 4 bytes; memcpy makes the read independent of the buffer's
    // alignment.
    static u32 Word(const Seen& seen, u32 i) {
        u32 v;
        std::memcpy(&v, seen.payload.data() + i * 4, 4);
        return v;
    }
    static EventMouse Mouse(const Seen& seen) {
        EventMouse m;
        std::memcpy(&m, seen.payload.data(), sizeof(m));
        return m;
    }

    // Null once a test has seen its context end; TearDown then skips the close and the last pumps.
    EventContext* m_context = nullptr;
    u32           m_now     = 0;
};

// A release without a press gives a press and a release for this key, both with key code 16 in
// word 0. Key 65 arrives in the same way and gives nothing, so the made-up press is not the
// general rule for stray releases.
TEST_F(EvtOsTest, PrintScreenReleaseAloneGivesItsPressFirst) {
    Give(OS_MSG_KEY_UP, 0, 0, OS_KEY_PRINT_SCREEN, OS_MSG_FLAG_REPEAT);
    Give(OS_MSG_KEY_UP, 0, 0, 65, OS_MSG_FLAG_REPEAT);  // not held: dropped
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_KEY_DOWN, EVENT_KEY_UP}));
    EXPECT_EQ(Word(Journal()[0], 0), 16u);
    EXPECT_EQ(Word(Journal()[0], 1), 0u);
    EXPECT_EQ(Word(Journal()[1], 0), 16u);
}

// The releases follow the key codes, not the order of the presses: 87 went down first, yet Shift
// with code 2 comes up before it. Both releases carry 0 in the modifier word, even the one for 87,
// so Shift's bit is gone before the first release is built.
TEST_F(EvtOsTest, DeactivationReleasesHeldKeysInOrderWithoutModifiers) {
    Give(OS_MSG_KEY_DOWN, 0, 0, 87);
    Give(OS_MSG_KEY_DOWN, 0, 0, OS_KEY_SHIFT);
    Give(OS_MSG_ACTIVATE, 0, 0, 1);  // activation itself gives nothing
    Give(OS_MSG_ACTIVATE, 0, 0, 0);
    // Deactivation has already cleared key 87, so this late release finds nothing held and must
    // not give a second EVENT_KEY_UP.
    Give(OS_MSG_KEY_UP, 0, 0, 87, OS_MSG_FLAG_REPEAT);  // released already
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_KEY_DOWN, EVENT_KEY_DOWN, EVENT_KEY_UP, EVENT_KEY_UP}));
    EXPECT_EQ(Word(Journal()[1], 2), 4u);  // Shift's modifier bit with its own press
    EXPECT_EQ(Word(Journal()[2], 0), 2u);
    EXPECT_EQ(Word(Journal()[3], 0), 87u);
    EXPECT_EQ(Word(Journal()[2], 2), 0u);
    EXPECT_EQ(Word(Journal()[3], 2), 0u);
    EXPECT_EQ(EventIsKeyDown(87), 0u);
}

// With 640 by 800 pixels, x is 320 / 640 = 0.5. For y the row is counted from the bottom: row 0
// gives (799 - 0) / 800 = 0.99875 and row 799 gives 0, so y stays below 1. The press lands on a
// new pixel, but its position travels in the press itself and no separate move is expected.
TEST_F(EvtOsTest, PositionsAreNormalisedWithYUpAndRepeatedPixelsAreDropped) {
    Give(OS_MSG_WINDOW_SIZE, 640, 800);
    Give(OS_MSG_MOUSE_MOVE, 320, 0);
    Give(OS_MSG_MOUSE_MOVE, 320, 0);
    Give(OS_MSG_MOUSE_DOWN, 0, 799, 0, 1);
    Give(OS_MSG_MOUSE_DOWN, 0, 799, 0, 0);  // held already
    Give(OS_MSG_MOUSE_UP, 639, 400, 0);
    // The wheel step is signed but travels in the unsigned code field; the translation has to read
    // it as signed again to arrive at -120.0.
    Give(OS_MSG_MOUSE_WHEEL, 0, 0, (u32)-120);
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_WINDOW_SIZE, EVENT_MOUSE_MOVE, EVENT_MOUSE_DOWN, EVENT_MOUSE_UP,
                                       EVENT_MOUSE_WHEEL}));
    const EventMouse move = Mouse(Journal()[1]);
    EXPECT_FLOAT_EQ(move.x, 0.5f);
    EXPECT_FLOAT_EQ(move.y, 0.99875f);
    const EventMouse down = Mouse(Journal()[2]);
    EXPECT_EQ(down.flags, 1u);
    EXPECT_FLOAT_EQ(down.y, 0.0f);
    EXPECT_EQ(down.buttonState, 1u);
    EXPECT_EQ(Mouse(Journal()[3]).buttonState, 0u);
    float delta;
    std::memcpy(&delta, &Journal()[4].payload[0], 4);
    EXPECT_EQ(delta, -120.0f);
}

// Buttons are released from the lowest number up, so 0 comes before 2 although 2 was pressed
// first. Both releases already report buttonState 0: the state is cleared as a whole before the
// events are built, not one bit per event.
TEST_F(EvtOsTest, CaptureLossReleasesEveryHeldButtonInOrder) {
    Give(OS_MSG_WINDOW_SIZE, 100, 100);
    Give(OS_MSG_MOUSE_DOWN, 10, 10, 2);
    Give(OS_MSG_MOUSE_DOWN, 10, 10, 0);
    Give(OS_MSG_CAPTURE_LOST);
    Give(OS_MSG_MOUSE_UP, 10, 10, 0);  // nothing held any more
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_WINDOW_SIZE, EVENT_MOUSE_DOWN, EVENT_MOUSE_DOWN, EVENT_MOUSE_UP,
                                       EVENT_MOUSE_UP}));
    EXPECT_EQ(Mouse(Journal()[3]).button, 0u);
    EXPECT_EQ(Mouse(Journal()[4]).button, 2u);
    EXPECT_EQ(Mouse(Journal()[3]).buttonState, 0u);
    EXPECT_EQ(Mouse(Journal()[4]).buttonState, 0u);
}

// touchState has one bit per slot, so after slots 3 and 5 go down it is 8 + 32 = 40. The repeated
// press of slot 3 and the one for slot 40 leave no event. Release-all gives one EVENT_TOUCH_UP per
// active slot, lowest first, and the last one reports an empty state.
TEST_F(EvtOsTest, TouchSlotsAreTakenOnceAndReleasedAll) {
    Give(OS_MSG_WINDOW_SIZE, 100, 100);
    Give(OS_MSG_TOUCH_DOWN, 0, 0, 3);
    Give(OS_MSG_TOUCH_DOWN, 0, 0, 3);   // active already
    Give(OS_MSG_TOUCH_DOWN, 0, 0, 40);  // beyond the slots: dropped
    Give(OS_MSG_TOUCH_DOWN, 50, 50, 5);
    Give(OS_MSG_TOUCH_RELEASE_ALL, 0, 99);
    Give(OS_MSG_TOUCH_UP, 0, 0, 3);     // released already
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_WINDOW_SIZE, EVENT_TOUCH_DOWN, EVENT_TOUCH_DOWN, EVENT_TOUCH_UP,
                                       EVENT_TOUCH_UP}));
    EventTouch t;
    std::memcpy(&t, Journal()[2].payload.data(), sizeof(t));
    EXPECT_EQ(t.touchState, (1u << 3) | (1u << 5));
    std::memcpy(&t, Journal()[4].payload.data(), sizeof(t));
    EXPECT_EQ(t.slot, 5u);
    EXPECT_EQ(t.touchState, 0u);
}

TEST_F(EvtOsTest, MouseLockSendsRelativeMotionAndShowsTheCursorAtTheRelease) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_Window* window = SDL_CreateWindow("lock", 0, 0, 200, 100, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    // The focus event is pumped and wiped from the journal before the part that counts, so the
    // expected list can start with the window size.
    SDL_Event focus       = {};
    focus.window.type     = SDL_WINDOWEVENT;
    focus.window.windowID = SDL_GetWindowID(window);
    focus.window.event    = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_PushEvent(&focus);
    EventSetInputCollectProc(EventOsPoll);
    Pump();
    Journal().clear();
    Give(OS_MSG_WINDOW_SIZE, 200, 100);
    // Button 2 must be held before the lock, because its release is what ends the lock further
    // down.
    Give(OS_MSG_MOUSE_DOWN, 100, 50, 2);
    Pump();
    {
        ActiveScope active(m_context);
        EventMouseLock(2);
        EventMouseLock(2);  // locked already: no second hide
    }
    Give(OS_MSG_MOUSE_MOVE, 120, 40);  // while locked: relative to the window
    Give(OS_MSG_MOUSE_WHEEL, 0, 0, 120);  // ignored while locked
    // Releasing the button named in EventMouseLock ends the lock. The cursor is shown before the
    // release is delivered, so the expected list has EVENT_CURSOR_SHOW ahead of EVENT_MOUSE_UP.
    Give(OS_MSG_MOUSE_UP, 0, 0, 2);
    Pump();
    EXPECT_EQ(OsInputIsLockedForTest(), 0);
    // The unlock puts the cursor back where it was locked, which the next pump reports.
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_WINDOW_SIZE, EVENT_MOUSE_DOWN, EVENT_CURSOR_SHOW, EVENT_MOUSE_MOVE_RELATIVE,
                                       EVENT_CURSOR_SHOW, EVENT_MOUSE_UP, EVENT_MOUSE_MOVE}));
    EXPECT_EQ(Word(Journal()[2], 0), 0u);
    EXPECT_EQ(Word(Journal()[4], 0), 1u);
    const EventMouse rel = Mouse(Journal()[3]);
    // Relative motion is scaled by the window size without the bottom-row step used for positions:
    // 120 / 200 = 0.6 and -40 / 100 = -0.4, with y pointing up.
    EXPECT_FLOAT_EQ(rel.x, 0.6f);
    EXPECT_FLOAT_EQ(rel.y, -0.4f);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// The real path: SDL events in SDL's queue, pumped by the context's input step.
TEST_F(EvtOsTest, PumpedSdlEventsReachTheHandlersAndTheQuitRequestEndsTheContext) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_Window* window = SDL_CreateWindow("pump", 0, 0, 640, 800, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    EventSetInputCollectProc(EventOsPoll);
    Pump();
    Journal().clear();
    // The size is posted as a raw message ahead of the SDL events, so that it is known when the
    // button's position is normalised. Row 0 of 800 then gives 0.99875 for the press.
    const OsQueuedMsg size = {SDL_GetWindowID(window), OS_RAW_SIZE, 0, OsInputPackPos(640, 800), nullptr};
    OsInputPostMessage(&size);
    SDL_Event e            = {};
    e.key.type             = SDL_KEYDOWN;
    e.key.windowID         = SDL_GetWindowID(window);
    e.key.keysym.scancode  = SDL_SCANCODE_A;
    SDL_PushEvent(&e);
    // SDL_Event is a union, so it is cleared between uses to keep bytes of the previous event from
    // being read as fields of the next one. SDL_PushEvent copies the event, which makes the reuse
    // possible.
    e                      = {};
    e.text.type            = SDL_TEXTINPUT;
    e.text.windowID        = SDL_GetWindowID(window);
    std::strcpy(e.text.text, "\xC3\xA9");
    SDL_PushEvent(&e);
    e                      = {};
    e.button.type          = SDL_MOUSEBUTTONDOWN;
    e.button.windowID      = SDL_GetWindowID(window);
    e.button.button        = SDL_BUTTON_LEFT;
    e.button.clicks        = 1;
    e.button.y             = 0;
    SDL_PushEvent(&e);
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_WINDOW_SIZE, EVENT_KEY_DOWN, EVENT_CHAR, EVENT_MOUSE_DOWN}));
    EXPECT_EQ(Word(Journal()[1], 0), 65u);
    // The two UTF-8 bytes C3 A9 become one UTF-16 unit, 0xE9. Only the low half of the word is
    // compared.
    EXPECT_EQ(Word(Journal()[2], 0) & 0xFFFF, 0xE9u);
    EXPECT_FLOAT_EQ(Mouse(Journal()[3]).y, 0.99875f);
    EXPECT_EQ(EventIsKeyDown(65), 1u);
    e      = {};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
    // Called directly because Pump asserts a return of 1. The context is gone after this, so the
    // pointer is set to null to keep TearDown from closing it again.
    EXPECT_EQ(EventContextPump(m_context, m_now += 16), 0u);  // EVENT_QUIT ends the context
    m_context = nullptr;
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// Gamepads through SDL's virtual game controllers: the poll's connect, changes and disconnect.
TEST_F(EvtOsTest, PadsConnectChangeAndDisconnectWithTheirHeldButtonsReleased) {
    OsInputGamepadResetForTest();
    ASSERT_EQ(OsInputGamepadGetSupport(0), 2u) << SDL_GetError();
    VirtualPad pad;

    EventSetInputCollectProc(EventOsPoll);
    Pump();
    Pump();  // nothing changed: nothing more
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_GAMEPAD_CONNECT}));
    EXPECT_EQ(Word(Journal()[0], 0), 0u);
    Journal().clear();

    // SDL's stick y grows downwards, so -32768 is fully up. The right stick is pushed into a
    // corner on purpose, to leave the unit circle.
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, -32768);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768);
    pad.Trigger(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 129);  // byte 1
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_GAMEPAD_AXIS, EVENT_GAMEPAD_AXIS, EVENT_GAMEPAD_AXIS,
                                       EVENT_GAMEPAD_BUTTON_DOWN, EVENT_GAMEPAD_BUTTON_DOWN,
                                       EVENT_GAMEPAD_BUTTON_DOWN}));
    // The float counterpart of Word. In an axis event word 1 is the axis index and words 2 and 3
    // are its values; a trigger uses only the first value.
    auto f = [](const Seen& seen, u32 i) {
        f32 v;
        std::memcpy(&v, seen.payload.data() + i * 4, 4);
        return v;
    };
    EXPECT_EQ(Word(Journal()[0], 1), 0u);  // left stick first
    // A centred stick does not give exactly 0: the range -32768 to 32767 has no middle value, and
    // 0 comes out near 1 / 65535.
    EXPECT_NEAR(f(Journal()[0], 2), 0.0000153f, 2e-6);
    EXPECT_NEAR(f(Journal()[0], 3), 1.0f, 2e-5);
    EXPECT_EQ(Word(Journal()[1], 1), 1u);
    // The corner (1, 1) has length 1.414 and is scaled back to length 1, which leaves 0.7071 on
    // each axis.
    EXPECT_NEAR(f(Journal()[1], 2), 0.7071068f, 2e-6);
    EXPECT_NEAR(f(Journal()[1], 3), 0.7071068f, 2e-6);
    EXPECT_EQ(Word(Journal()[2], 1), 3u);  // the right trigger
    EXPECT_FLOAT_EQ(f(Journal()[2], 2), 1.0f / 255.0f);
    EXPECT_EQ(f(Journal()[2], 3), 0.0f);
    // Buttons lowest bit first: A (1), the right trigger (10), D-pad up (15).
    EXPECT_EQ((std::vector<u32>{Word(Journal()[3], 0), Word(Journal()[3], 1), Word(Journal()[4], 1), Word(Journal()[5], 1)}),
              (std::vector<u32>{0, 1, 10, 15}));
    Journal().clear();

    // This release happens while the pad is still attached, so the detach below has only A and the
    // right trigger left to release.
    pad.Button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_GAMEPAD_BUTTON_UP}));
    EXPECT_EQ(Word(Journal()[0], 1), 15u);
    Journal().clear();

    // Detached with A held: everything returns to rest, then the disconnect.
    pad.Detach();
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_GAMEPAD_AXIS, EVENT_GAMEPAD_AXIS, EVENT_GAMEPAD_AXIS,
                                       EVENT_GAMEPAD_BUTTON_UP, EVENT_GAMEPAD_BUTTON_UP, EVENT_GAMEPAD_DISCONNECT}));
    EXPECT_EQ(Word(Journal()[3], 1), 1u);
    EXPECT_EQ(Word(Journal()[4], 1), 10u);
    EXPECT_EQ(Word(Journal()[5], 0), 0u);
    EXPECT_EQ(f(Journal()[2], 2), 0.0f);
    OsInputGamepadResetForTest();
}

// The input method's composition and result through the pump: composition events carry the
// whole mirror text; the result gives no characters, ordinary text does.
TEST_F(EvtOsTest, CompositionsReachTheQueueAsCompositionEventsAndOnlyPlainTextAsCharacters) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
    SDL_Window* window = SDL_CreateWindow("ime", 0, 0, 200, 100, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    ImeResetForTest();
    ImeInit();
    ImeEnable(SDL_GetWindowID(window));  // an edit asked for the input method
    EventSetInputCollectProc(EventOsPoll);
    Pump();
    Journal().clear();
    OsInputImeSetText(u"ab", 2);
    // The caret sits between a and b, so the composition is expected inside the mirror text, not
    // after it.
    OsInputImeSetSelection(1, 1, 1);
    SDL_Event e     = {};
    e.edit.type     = SDL_TEXTEDITING;
    e.edit.windowID = SDL_GetWindowID(window);
    std::strcpy(e.edit.text, "\u306b\u307b\u3093\u3054");
    e.edit.start = 2;
    SDL_PushEvent(&e);
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_IME_COMP_TEXT}));
    std::vector<u32> header;
    for (u32 i = 0; i < 9; ++i)
        header.push_back(Word(Journal()[0], i));
    // The four composed characters start at 1 and end at 1 + 4 = 5, and the caret stands at 1 + 2
    // = 3. The value 14 matches the six characters of the whole text and a terminator at two bytes
    // each. These nine words take 36 bytes, which is where the text begins.
    EXPECT_EQ(header, (std::vector<u32>{1, 5, 3, 1, 0, 0, 14, 0, 14}));
    EXPECT_EQ(std::u16string((const char16_t*)(Journal()[0].payload.data() + 36), 6), u"a\u306b\u307b\u3093\u3054b");
    Journal().clear();

    e               = {};
    e.text.type     = SDL_TEXTINPUT;
    e.text.windowID = SDL_GetWindowID(window);
    std::strcpy(e.text.text, "\u65e5\u672c\u8a9e");
    SDL_PushEvent(&e);
    // Only the text changes; type and window stay from the event before, which SDL has already
    // copied.
    std::strcpy(e.text.text, "x");
    SDL_PushEvent(&e);  // after the result: an ordinary character
    Pump();
    ASSERT_EQ(Ids(), (std::vector<u32>{EVENT_IME_COMP_TEXT, EVENT_IME_COMP_TEXT, EVENT_CHAR}));
    // The result of three characters replaces the composition, so start and end meet behind it at
    // 1 + 3 = 4, and word 3, which was 1 during the composition, is back at 0.
    EXPECT_EQ(Word(Journal()[0], 0), 4u);
    EXPECT_EQ(Word(Journal()[0], 1), 4u);
    EXPECT_EQ(Word(Journal()[0], 3), 0u);
    EXPECT_EQ(std::u16string((const char16_t*)(Journal()[0].payload.data() + 36), 5), u"a\u65e5\u672c\u8a9eb");
    EXPECT_EQ(Word(Journal()[2], 0), (u32)'x');
    ImeResetForTest();
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
