// Input routing: keys, characters, mouse, non-client zones, tooltips and touch, as events
// queued into the event context and handled by the frame system's handlers.
#include "FrameDrawTestUtil.h"

#include "Base/Os/OsInput.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameTest.h"

#include <cmath>
#include <cstring>
#include <sstream>

using frametest::Lines;
using frametest::Make;
using frametest::Scripts;

namespace {

u32 s_clock = 0;
u32 InputTestClock() {
    return s_clock;
}

// On the recording device: a modal frame draws its dimming quad.
class FrameInputTest : public frametest::FrameDrawTest {
protected:
    void SetUp() override {
        FrameDrawTest::SetUp();
        FrameInputSetClockForTest(InputTestClock);
        s_clock = 5000;
        seen.clear();
    }
    void TearDown() override {
        FrameInputSetClockForTest(nullptr);
        FrameDrawTest::TearDown();
    }

    // A frame at {x, y} (lower-left, UI units) of size {w, h} under parent, watched.
    FrameId Box(FrameId parent, const std::string& name, float x, float y, float w, float h, u32 style = 0) {
        const FrameId id = Make(parent, name, style);
        const float2 pos{x, y}, size{w, h};
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        Watch(id);
        return id;
    }
    // Records what the frame hears of the input in seen, one line a message.
    void Watch(FrameId id, std::function<u32(const FrameMsgHdr*, void*, void*)> then = nullptr) {
        Scripts()[id] = [this, then](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
            const std::string name = frametest::NameOf(hdr->frameId);
            std::ostringstream line;
            switch (hdr->msgId) {
                case FRAME_MSG_KEY_DOWN:
                case FRAME_MSG_KEY_UP: {
                    auto* k = (const FrameMsgKey*)p1;
                    line << name << (hdr->msgId == FRAME_MSG_KEY_DOWN ? " down " : " up ") << k->key;
                    if (k->param && hdr->msgId == FRAME_MSG_KEY_DOWN)
                        line << " repeat";
                    break;
                }
                case FRAME_MSG_CHAR: line << name << " char " << (char)((const FrameMsgChar*)p1)->character; break;
                case FRAME_MSG_KEY_FOCUS: line << name << " focus " << (int)(intptr_t)p1; break;
                case FRAME_MSG_MOUSE_DOWN:
                case FRAME_MSG_MOUSE_UP:
                case FRAME_MSG_MOUSE_MOVE: {
                    auto* m = (const FrameMsgMouse*)p1;
                    line << name
                         << (hdr->msgId == FRAME_MSG_MOUSE_DOWN ? " press "
                             : hdr->msgId == FRAME_MSG_MOUSE_UP ? " release "
                                                                : " move ")
                         << m->button << " over " << m->over << " held " << m->buttonState;
                    if (m->flags & FRAME_MOUSE_FLAG_DOUBLE)
                        line << " double";
                    break;
                }
                case FRAME_MSG_MOUSE_WHEEL: line << name << " wheel"; break;
                case FRAME_MSG_DRAG_END: line << name << " drag-end " << ((const FrameMsgDrag*)p1)->acceptedValue; break;
                case FRAME_MSG_DROP: line << name << " drop"; break;
                case FRAME_MSG_NC_MOVE_BEGIN: line << name << " move-begin"; break;
                case FRAME_MSG_NC_MOVE_END: line << name << " move-end"; break;
                case FRAME_MSG_NC_SIZE_BEGIN: line << name << " size-begin"; break;
                case FRAME_MSG_NC_SIZE_END: line << name << " size-end"; break;
                case FRAME_MSG_TOUCH_DOWN:
                case FRAME_MSG_TOUCH_UP: {
                    auto* t = (const FrameMsgTouch*)p1;
                    line << name << (hdr->msgId == FRAME_MSG_TOUCH_DOWN ? " touch-down " : " touch-up ") << t->index
                         << " delegated " << t->delegated;
                    break;
                }
                case FRAME_MSG_DESTROY: line << name << " destroyed"; break;
                default: break;
            }
            if (!line.str().empty())
                seen.push_back(line.str());
            return then ? then(hdr, p1, p2) : 0;
        };
    }
    // A hit-test answer for the frame: elements by point (relative to its lower-left corner).
    void Zones(FrameId id, std::function<int(float x, float y)> zone) {
        auto old = Scripts()[id];
        Scripts()[id] = [old, zone](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
            if (hdr->msgId == FRAME_MSG_HIT_TEST) {
                auto* test = (FrameMsgHitTest*)p1;
                if (*test->result)
                    *test->result = zone(test->x, test->y);
            }
            return old ? old(hdr, p1, p2) : 0;
        };
    }

    void Key(u32 id, u32 key, u32 param = 0, u32 modifiers = 0) {
        const u32 payload[3] = {key, param, modifiers};
        Queue(id, payload, sizeof(payload));
    }
    void Char(char16_t c, u32 flags = 0) {
        const u32 payload[3] = {c, flags, 0};
        Queue(EVENT_CHAR, payload, sizeof(payload));
    }
    // A mouse event at {x, y} in UI units.
    void Mouse(u32 id, u32 button, float x, float y, u32 buttons, u32 flags = 0) {
        const float2 ui = FrameSys().uiSize;
        const EventMouse m{button, flags, x / ui.x, y / ui.y, buttons, 0};
        Queue(id, &m, sizeof(m));
    }
    void Touch(u32 id, u32 slot, float x, float y) {
        const float2 ui = FrameSys().uiSize;
        const EventTouch t{slot, x / ui.x, y / ui.y, 0, 0};
        Queue(id, &t, sizeof(t));
    }
    void Step() { Pump(16); }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }
    // What the frames heard but the hover's moves (a drag's end makes the hover follow again).
    std::vector<std::string> TakeWithoutMoves() {
        std::vector<std::string> out;
        for (const std::string& line : Take())
            if (line.find(" move ") == std::string::npos)
                out.push_back(line);
        return out;
    }

    std::vector<std::string> seen;
};

// ---- Keyboard -----------------------------------------------------------------------------------------
TEST_F(FrameInputTest, FunctionKeyHotkeyBeatsTheFocusButALetterHotkeyDoesNot) {
    const FrameId window = Box(root, "window", 0, 0, 100, 100);
    const FrameId edit = Box(window, "edit", 10, 10, 50, 20);
    FrameAddHotkey(window, 36, 0);  // F5
    FrameAddHotkey(window, 65, 0);  // A
    ASSERT_EQ(FrameSetKeyFocus(edit), 1);
    EXPECT_EQ(FrameSetKeyFocus(edit), 0);
    Step();
    Take();
    Key(EVENT_KEY_DOWN, 36);
    Key(EVENT_KEY_UP, 36, 0x4000);
    Key(EVENT_KEY_DOWN, 65);
    Char(u'a');
    Key(EVENT_KEY_UP, 65, 0x4000);
    Step();
    EXPECT_EQ(Take(), (Lines{"window down 36", "window up 36", "edit down 65", "edit char a", "edit up 65"}));
}

TEST_F(FrameInputTest, RemappedKeyReachesTheHotkeyOfItsTargetAndTheFocusStillGetsItsOwn) {
    const FrameId panel = Box(root, "panel", 0, 0, 100, 100);
    const FrameId edit = Box(root, "edit", 200, 0, 50, 20);
    u32 table[FRAME_KEYS];
    FrameGetKeyRemap(FRAME_KEYS, table);
    table[65] = 66;  // A acts as B
    FrameSetKeyRemap(FRAME_KEYS, table);
    u32 index = 0, osKey = 0;
    ASSERT_EQ(FrameKeyEnumOsKeys(66, &index, &osKey), 1);
    EXPECT_EQ(osKey, 65u);
    ASSERT_EQ(FrameKeyEnumOsKeys(66, &index, &osKey), 1);
    EXPECT_EQ(osKey, 66u);
    EXPECT_EQ(FrameKeyEnumOsKeys(66, &index, &osKey), 0);
    FrameAddHotkey(panel, 66, 0);
    Key(EVENT_KEY_DOWN, 65);
    Key(EVENT_KEY_UP, 65);
    Step();
    EXPECT_EQ(Take(), (Lines{"panel down 66", "panel up 66"}));
    FrameSetKeyFocus(edit);
    Take();
    Key(EVENT_KEY_DOWN, 67);
    Key(EVENT_KEY_UP, 67);
    Step();
    EXPECT_EQ(Take(), (Lines{"edit down 67", "edit up 67"}));
}

TEST_F(FrameInputTest, RepeatsReachAHotkeyOnlyWithTheRepeatFlagAndTheReleaseFollowsThePress) {
    const FrameId plain = Box(root, "plain", 0, 0, 10, 10);
    const FrameId repeat = Box(root, "repeat", 20, 0, 10, 10);
    const FrameId edit = Box(root, "edit", 40, 0, 10, 10);
    FrameAddHotkey(plain, 70, 0);
    FrameAddHotkey(repeat, 71, FRAME_HOTKEY_REPEAT);
    Key(EVENT_KEY_DOWN, 70);
    Key(EVENT_KEY_DOWN, 70, 0x4000);
    Key(EVENT_KEY_DOWN, 71);
    Key(EVENT_KEY_DOWN, 71, 0x4000);
    Step();
    EXPECT_EQ(Take(), (Lines{"plain down 70", "repeat down 71", "repeat down 71 repeat"}));
    FrameSetKeyFocus(edit);  // the focus moves while the keys are down
    Char(u'f');              // its key went to a hotkey: the focus hears nothing
    Key(EVENT_KEY_UP, 70);
    Key(EVENT_KEY_UP, 71);
    Step();
    EXPECT_EQ(Take(), (Lines{"edit focus 1", "plain up 70", "repeat up 71"}));
}

TEST_F(FrameInputTest, HotkeyModifiersMustMatchUnlessAnyModifiersAreTaken) {
    const FrameId a = Box(root, "a", 0, 0, 10, 10);
    FrameAddHotkey(a, 83, FRAME_HOTKEY_CTRL);
    Key(EVENT_KEY_DOWN, 83);  // no Ctrl
    Key(EVENT_KEY_UP, 83);
    Key(EVENT_KEY_DOWN, 83, 0, FRAME_MODIFIER_CTRL);
    Key(EVENT_KEY_UP, 83, 0, FRAME_MODIFIER_CTRL);
    Step();
    EXPECT_EQ(Take(), (Lines{"a down 83", "a up 83"}));
    // Any-modifiers replaces the Ctrl-only registration: one node that takes every chord.
    FrameAddHotkey(a, 83, FRAME_HOTKEY_ANY_MODIFIERS);
    FrameAddHotkey(a, 83, FRAME_HOTKEY_SHIFT);  // an any-modifier node is there: nothing added
    FrameRemoveHotkey(a, 83, FRAME_HOTKEY_CTRL);  // gone already
    Key(EVENT_KEY_DOWN, 83, 0, FRAME_MODIFIER_SHIFT | FRAME_MODIFIER_ALT);
    Key(EVENT_KEY_UP, 83);
    Step();
    EXPECT_EQ(Take(), (Lines{"a down 83", "a up 83"}));
    FrameRemoveHotkey(a, 83, FRAME_HOTKEY_ANY_MODIFIERS);
    Key(EVENT_KEY_DOWN, 83);
    Key(EVENT_KEY_UP, 83);
    Step();
    EXPECT_TRUE(Take().empty());
}

TEST_F(FrameInputTest, ModalFrameConfinesTheKeyboardAndRestoresTheFocusAtItsEnd) {
    const FrameId back = Box(root, "back", 0, 0, 100, 100);
    const FrameId edit = Box(back, "edit", 0, 0, 10, 10);
    FrameAddHotkey(back, 72, 0);
    FrameSetKeyFocus(edit);
    Take();
    const FrameId dialog = Box(root, "dialog", 200, 0, 100, 100, FRAME_STYLE_MODAL);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    FrameAddHotkey(dialog, 73, 0);
    EXPECT_EQ(FrameSetKeyFocus(edit), 1);  // a frame outside the modal frame may take the focus
    FrameSetKeyFocus(0);
    Key(EVENT_KEY_DOWN, 72);  // the hotkey outside the modal frame stops working
    Key(EVENT_KEY_UP, 72);
    Key(EVENT_KEY_DOWN, 73);
    Key(EVENT_KEY_UP, 73);
    Step();
    EXPECT_EQ(Take(), (Lines{"edit focus 0", "edit focus 1", "edit focus 0", "dialog down 73", "dialog up 73"}));
    const FrameId field = Box(dialog, "field", 0, 0, 10, 10);
    FrameSetKeyFocus(field);
    FrameDestroy(dialog);  // the focus found at its creation comes back
    EXPECT_EQ(FrameGetKeyFocus(), edit);
    FrameSetKeyFocus(0);
    Take();
    Key(EVENT_KEY_DOWN, 72);
    Step();
    EXPECT_EQ(Take(), (Lines{"back down 72"}));
}

TEST_F(FrameInputTest, ClosingAModalFrameGivesBackTheFocusItFound) {
    const FrameId edit = Box(root, "edit", 0, 0, 10, 10);
    FrameSetKeyFocus(edit);
    const FrameId dialog = Box(root, "dialog", 200, 0, 100, 100, FRAME_STYLE_MODAL);
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
    FrameDestroy(dialog);
    EXPECT_EQ(FrameGetKeyFocus(), edit);
    EXPECT_EQ(Take(), (Lines{"edit focus 1", "edit focus 0", "edit focus 1", "dialog destroyed"}));
}

TEST_F(FrameInputTest, DestroyedAndDisabledFramesLetTheirKeysGo) {
    const FrameId a = Box(root, "a", 0, 0, 10, 10);
    const FrameId b = Box(root, "b", 20, 0, 10, 10);
    FrameAddHotkey(a, 80, 0);
    FrameAddHotkey(b, 81, 0);
    Key(EVENT_KEY_DOWN, 80);
    Key(EVENT_KEY_DOWN, 81);
    Step();
    Take();
    FrameEnable(a, 0);
    FrameDestroy(b);
    EXPECT_EQ(Take(), (Lines{"a up 80", "b up 81", "b destroyed"}));
    Key(EVENT_KEY_UP, 80);
    Key(EVENT_KEY_UP, 81);
    Step();
    EXPECT_TRUE(Take().empty());
}

// Hiding or disabling a frame lets go of the focus, keys and buttons held in it; a handler of that
// may destroy the frame, which then hears no more of the change.
TEST_F(FrameInputTest, FrameDestroyedByWhatItsHidingOrDisablingLetsGoHearsNoMore) {
    enum Held { FOCUS_OF_CHILD, KEY, BUTTON };
    struct Case {
        Held  held;
        bool  hide;
        Lines heard;
    };
    const Case cases[] = {
        {FOCUS_OF_CHILD, true, {"edit focus 0", "edit destroyed", "window destroyed"}},
        {KEY, false, {"window up 80", "edit destroyed", "window destroyed"}},
        {BUTTON, false, {"window release 0 over 0 held 0", "edit destroyed", "window destroyed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        const FrameId window = Box(root, "window", 0, 0, 50, 50);
        const FrameId edit = Box(window, "edit", 0, 0, 10, 10);
        Step();
        if (c.held == KEY) {
            FrameAddHotkey(window, 80, 0);
            Key(EVENT_KEY_DOWN, 80);
        } else if (c.held == BUTTON) {
            Mouse(EVENT_MOUSE_DOWN, 0, 30, 30, 1);
        } else {
            FrameSetKeyFocus(edit);
        }
        Step();
        Take();
        const auto destroyWindow = [window](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            const bool letGo = hdr->msgId == FRAME_MSG_KEY_UP || hdr->msgId == FRAME_MSG_MOUSE_UP ||
                               (hdr->msgId == FRAME_MSG_KEY_FOCUS && !p1);
            if (letGo && FrameIsValid(window))
                FrameDestroy(window);
            return 0;
        };
        Watch(c.held == FOCUS_OF_CHILD ? edit : window, destroyWindow);
        if (c.hide)
            FrameShow(window, 0);
        else
            FrameEnable(window, 0);
        EXPECT_EQ(TakeWithoutMoves(), c.heard);
        EXPECT_FALSE(FrameIsValid(window));
        EXPECT_EQ(FrameGetKeyFocus(), 0u);
        Key(EVENT_KEY_UP, 80);
        Mouse(EVENT_MOUSE_UP, 0, 30, 30, 0);
        Step();
        EXPECT_TRUE(TakeWithoutMoves().empty());
    }
}

// A handler that reaches a frame by its id while the frame is being taken down (its own class
// hearing of its destruction, after its input went; its parent hearing of the size the going
// child leaves, after its timers went) sets no timer, hotkey, character capture, gamepad flags,
// bindings or margin, or tooltip on it: the frame that goes next keeps none of them (no input part
// made anew leaks with it), and later steps, keys and the list of gamepad frames reach nothing of it.
TEST_F(FrameInputTest, TimersHotkeysAndCapturesSetOnAFrameBeingTakenDownGoWithIt) {
    FrameGamepadEnable();
    for (const bool byParent : {false, true}) {
        SCOPED_TRACE(byParent ? "the parent's size notification" : "the frame's own destruction");
        const FrameId parent = Box(root, "parent", 0, 0, 50, 50);
        const FrameId child = Box(parent, "child", 0, 0, 10, 10, FRAME_STYLE_PARENT_RESIZE);
        int armed = 0;
        const auto arm = [child, &armed] {
            ++armed;
            FrameSetTimer(child, 1, 0);
            FrameAddHotkey(child, 80, 0);
            FrameCaptureChars(child, 0);
            FrameGamepadSetFlags(child, FRAME_GAMEPAD_BUTTONS, 0);
            FrameGamepadRegister(child);
            FrameSetKeyFocus(child);
            static const FrameGamepadFrameBinding binding{1, 80};
            FrameGamepadSetFrameBindings(child, 1, &binding);
            FrameGamepadSetMargin(child, 2);
            FrameSetTooltip(child, 0, frametest::TestProc, nullptr, 0);
            FrameSetTooltipPlacement(child, 1, 1, nullptr);
        };
        if (byParent) {
            Watch(parent, [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
                if (hdr->msgId == FRAME_MSG_NOTIFY_SELF && ((FrameMsgNotify*)p1)->notifyId == FRAME_NOTIFY_SIZE &&
                    FrameIsValid(child) && FrameIsDestroying(child))
                    arm();
                return 0;
            });
        } else {
            Watch(child, [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
                if (hdr->msgId == FRAME_MSG_DESTROY)
                    arm();
                return 0;
            });
        }
        FrameDestroy(child);
        EXPECT_EQ(armed, 1);
        EXPECT_FALSE(FrameIsValid(child));
        EXPECT_EQ(FrameGetKeyFocus(), 0u);
        Take();
        Step();  // the timers' step
        Key(EVENT_KEY_DOWN, 80);
        Char(u'x');
        Key(EVENT_KEY_UP, 80);
        Step();
        EXPECT_TRUE(Take().empty());
        FrameId listed[4] = {};
        EXPECT_EQ(FrameGamepadGetFrames(listed, 4), 0u);
        FrameDestroy(parent);
        Take();
    }
    FrameGamepadResetForTest();
}

// The focus a modal frame found comes back at its end only to a frame that still lives.
TEST_F(FrameInputTest, ModalFrameGivesNoFocusBackToAFrameDestroyedAtItsEnd) {
    const FrameId edit = Box(root, "edit", 0, 0, 10, 10);
    FrameSetKeyFocus(edit);
    const FrameId dialog = Box(root, "dialog", 200, 0, 100, 100, FRAME_STYLE_MODAL);
    FrameSetKeyFocus(dialog);
    Watch(dialog, [edit](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_KEY_FOCUS && !p1 && FrameIsValid(edit))
            FrameDestroy(edit);
        return 0;
    });
    Take();
    FrameDestroy(dialog);
    EXPECT_EQ(Take(), (Lines{"dialog focus 0", "edit destroyed", "dialog destroyed"}));
    EXPECT_EQ(FrameGetKeyFocus(), 0u);
}

TEST_F(FrameInputTest, CharacterCaptureTakesTypedCharactersBeforeTheFocus) {
    const FrameId list = Box(root, "list", 0, 0, 10, 10);
    const FrameId edit = Box(root, "edit", 20, 0, 10, 10);
    FrameSetKeyFocus(edit);
    FrameCaptureChars(list, 0);
    Take();
    Key(EVENT_KEY_DOWN, 88);
    Char(u'x');
    Char(u'x', 0x4000);  // a repeat: the capture lacks the repeat flag
    Key(EVENT_KEY_UP, 88);
    Step();
    EXPECT_EQ(Take(), (Lines{"edit down 88", "list char x", "edit up 88"}));
    FrameReleaseChars(list);
    Key(EVENT_KEY_DOWN, 88);
    Char(u'y');
    Step();
    EXPECT_EQ(Take(), (Lines{"edit down 88", "edit char y"}));
}

// Replayed logs are outside data: keys and buttons out of range are dropped.
TEST_F(FrameInputTest, OutOfRangeKeysButtonsTouchesAndWheelsAreDropped) {
    const FrameId edit = Box(root, "edit", 0, 0, 10, 10);
    FrameSetMouseFlags(edit, FRAME_MOUSE_WHEEL, 0);
    FrameSetKeyFocus(edit);
    Step();
    Take();
    Key(EVENT_KEY_DOWN, 117);
    Key(EVENT_KEY_DOWN, 0xFFFFFFFF);
    Mouse(EVENT_MOUSE_DOWN, 5, 1, 1, 1);
    Mouse(EVENT_MOUSE_MOVE_RELATIVE, 5, 1, 1, 0);  // no button held
    Touch(EVENT_TOUCH_DOWN, 32, 1, 1);
    // A second press of a held button: the one press is released once.
    Mouse(EVENT_MOUSE_DOWN, 0, 5, 5, 1);
    Mouse(EVENT_MOUSE_DOWN, 0, 5, 5, 1);
    Mouse(EVENT_MOUSE_UP, 0, 5, 5, 0);
    // A wheel turns by a whole 32-bit count: NaN, infinite or beyond the count is no turn.
    for (const float delta : {NAN, INFINITY, -3e9f, 2147483648.0f, 120.0f}) {
        u32 bits;
        std::memcpy(&bits, &delta, 4);
        Mouse(EVENT_MOUSE_WHEEL, bits, 5, 5, 0);
    }
    Step();
    EXPECT_EQ(Take(), (Lines{"edit press 0 over 1 held 1", "edit release 0 over 1 held 0", "edit wheel"}));
}

// Input-method blocks come from replayed logs too: counts that disagree with the bytes drop them.
TEST_F(FrameInputTest, CompositionBlocksWhoseCountsDisagreeWithTheirBytesAreDropped) {
    const FrameId edit = Box(root, "edit", 0, 0, 10, 10);
    std::vector<std::string> texts;
    Watch(edit, [&texts](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_IME_COMP_TEXT) {
            auto* comp = (const FrameMsgImeComp*)p1;
            texts.push_back(std::to_string(comp->length) + "/" + std::to_string(comp->clauseCount));
        }
        return 0;
    });
    FrameSetKeyFocus(edit);
    // {start, end, caret, composing, korean, clause count, text bytes, clause bytes, sum} + text + clauses
    auto comp = [&](u32 clauses, u32 textBytes, u32 clauseBytes, u32 sum, u32 payloadBytes) {
        std::vector<u8> payload(36 + payloadBytes, 0);
        const u32 words[9] = {0, 2, 2, 1, 0, clauses, textBytes, clauseBytes, sum};
        std::memcpy(payload.data(), words, sizeof(words));
        Queue(EVENT_IME_COMP_TEXT, payload.data(), (u32)payload.size());
    };
    comp(1, 4, 12, 16, 16);   // two characters and one clause: delivered
    comp(0, 3, 0, 3, 3);      // odd text bytes
    comp(2, 4, 12, 16, 16);   // the clause bytes are not 12 a clause
    comp(1, 4, 12, 16, 8);    // past the end
    comp(0, 4, 0, 99, 4);     // a sum that is not the sum
    Step();
    EXPECT_EQ(texts, (std::vector<std::string>{"2/1"}));
}

// ---- Mouse -----------------------------------------------------------------------------------------------
TEST_F(FrameInputTest, PressedFrameKeepsTheButtonUntilItsRelease) {
    const FrameId button = Box(root, "button", 0, 0, 50, 50);
    const FrameId other = Box(root, "other", 100, 0, 50, 50);
    Step();
    Mouse(EVENT_MOUSE_MOVE, 5, 10, 10, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 10, 10, 1);
    Mouse(EVENT_MOUSE_MOVE, 5, 120, 10, 1);
    Mouse(EVENT_MOUSE_UP, 0, 120, 10, 0);
    Step();
    EXPECT_EQ(Take(), (Lines{"button move 5 over 1 held 0", "button press 0 over 1 held 1", "button move 5 over 0 held 1",
                             "button release 0 over 0 held 0"}));
    EXPECT_EQ(FrameGetMouseFocus(), button);
    Mouse(EVENT_MOUSE_MOVE, 5, 121, 10, 0);  // no button: the hover follows
    Step();
    EXPECT_EQ(Take(), (Lines{"other move 5 over 1 held 0"}));
    EXPECT_EQ(FrameGetMouseFocus(), other);
    EXPECT_EQ(FrameHasMouseFocus(other), 1);
}

TEST_F(FrameInputTest, SecondButtonGoesToTheFirstPressesFrameAndEachReleaseToItsPress) {
    FrameSetMouseFlags(root, 0, 0xFFFFFFFF);
    const FrameId a = Box(root, "a", 0, 0, 50, 50);
    const FrameId b = Box(root, "b", 100, 0, 50, 50);
    FrameSetMouseFlags(a, FRAME_MOUSE_RIGHT, 0);
    FrameSetMouseFlags(b, FRAME_MOUSE_RIGHT, 0);
    Step();
    Mouse(EVENT_MOUSE_DOWN, 0, 10, 10, 1);
    Mouse(EVENT_MOUSE_DOWN, 2, 110, 10, 5);
    Mouse(EVENT_MOUSE_UP, 0, 110, 10, 4);
    Mouse(EVENT_MOUSE_UP, 2, 110, 10, 0);
    Step();
    EXPECT_EQ(Take(), (Lines{"a press 0 over 1 held 1", "a press 2 over 1 held 5", "a release 0 over 0 held 4",
                             "a release 2 over 0 held 0"}));
    EXPECT_EQ(FrameGetMouseFocus(), a);
    (void)b;
}

TEST_F(FrameInputTest, ExtraButtonsReachTheFocusAsKeys) {
    const FrameId edit = Box(root, "edit", 0, 0, 10, 10);
    FrameSetKeyFocus(edit);
    Take();
    Mouse(EVENT_MOUSE_DOWN, 3, 500, 500, 8);
    Mouse(EVENT_MOUSE_UP, 3, 500, 500, 0);
    Mouse(EVENT_MOUSE_DOWN, 4, 500, 500, 16);
    Mouse(EVENT_MOUSE_UP, 4, 500, 500, 0);
    Step();
    EXPECT_EQ(Take(), (Lines{"edit down 110", "edit up 110", "edit down 111", "edit up 111"}));
}

// An extra button held while the pointer turns to touch or to the gamepad (used a moment ago,
// within the second that keeps the mouse's presses and releases out): its release still reaches
// the frame its press went to, as a key's release always does, instead of the key staying down
// until the button is pressed and released again.
TEST_F(FrameInputTest, AnExtraButtonHeldAcrossAChangeOfPointerModeIsReleased) {
    const FrameId edit = Box(root, "edit", 0, 0, 10, 10);
    FrameSetKeyFocus(edit);
    for (u32 mode : {FRAME_POINTER_TOUCH, FRAME_POINTER_GAMEPAD}) {
        Take();
        Mouse(EVENT_MOUSE_DOWN, 4, 500, 500, 16);
        const u32 pad[2] = {0, OS_GAMEPAD_X};
        Queue(EVENT_GAMEPAD_BUTTON_DOWN, pad, sizeof(pad));
        Queue(EVENT_GAMEPAD_BUTTON_UP, pad, sizeof(pad));
        Step();
        FrameSetPointerMode(mode);
        Mouse(EVENT_MOUSE_UP, 4, 500, 500, 0);
        Step();
        EXPECT_EQ(Take(), (Lines{"edit down 111", "edit up 111"})) << mode;
        FrameSetPointerMode(FRAME_POINTER_MOUSE);
    }
}

TEST_F(FrameInputTest, EphemeralMenuClosesOnAPressOutsideButNotOnItsParent) {
    const FrameId bar = Box(root, "bar", 0, 0, 300, 20);
    const FrameId menu = Box(bar, "menu", 0, 30, 80, 100, FRAME_STYLE_EPHEMERAL);
    Step();
    Mouse(EVENT_MOUSE_DOWN, 0, 200, 10, 1);  // on the bar, the menu's parent
    Mouse(EVENT_MOUSE_UP, 0, 200, 10, 0);
    Step();
    EXPECT_TRUE(FrameIsValid(menu));
    Take();
    Mouse(EVENT_MOUSE_DOWN, 0, 500, 500, 1);  // elsewhere
    Step();
    EXPECT_FALSE(FrameIsValid(menu));
    EXPECT_EQ(Take(), (Lines{"menu destroyed"}));
    // Escape closes the current ephemeral frame and goes no further.
    const FrameId menu2 = Box(bar, "menu2", 0, 30, 80, 100, FRAME_STYLE_EPHEMERAL);
    const FrameId edit = Box(root, "edit", 400, 0, 10, 10);
    FrameSetKeyFocus(edit);
    Take();
    Key(EVENT_KEY_DOWN, 9);
    Step();
    EXPECT_FALSE(FrameIsValid(menu2));
    EXPECT_EQ(Take(), (Lines{"menu2 destroyed"}));
}

TEST_F(FrameInputTest, ClickToDropDragEndsAtTheNextPressAndEscapeCancels) {
    const FrameId source = Box(root, "source", 0, 0, 50, 50);
    const FrameId target = Box(root, "target", 100, 0, 50, 50);
    const FrameId refuser = Box(root, "refuser", 200, 0, 50, 50);
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    FrameSetMouseFlags(refuser, FRAME_MOUSE_DROP, 0);
    Step();
    Watch(target, [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_DRAG_OVER)
            *((FrameMsgDrag*)p1)->accepted = 1;
        return 0;
    });
    const u32 item = 42;
    FrameDragStart(source, 0, 1, 7, &item, sizeof(item));
    EXPECT_EQ(FrameIsDragging(), 1);
    Mouse(EVENT_MOUSE_MOVE, 5, 110, 10, 0);
    Step();
    EXPECT_EQ(FrameGetDragTarget(), target);
    Take();
    Mouse(EVENT_MOUSE_DOWN, 0, 110, 10, 1);  // the drop
    Step();
    EXPECT_EQ(TakeWithoutMoves(), (Lines{"target drop", "source drag-end 1"}));
    EXPECT_EQ(FrameIsDragging(), 0);
    Mouse(EVENT_MOUSE_UP, 0, 110, 10, 0);
    // A target that does not accept gets no drop.
    FrameDragStart(source, 0, 1, 7, nullptr, 0);
    Mouse(EVENT_MOUSE_MOVE, 5, 210, 10, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 210, 10, 1);
    Step();
    EXPECT_EQ(TakeWithoutMoves(), (Lines{"source drag-end 0"}));
    Mouse(EVENT_MOUSE_UP, 0, 210, 10, 0);
    // Escape ends a drag unaccepted.
    FrameDragStart(source, 0, 1, 7, nullptr, 0);
    Mouse(EVENT_MOUSE_MOVE, 5, 110, 10, 0);
    Key(EVENT_KEY_DOWN, 9);
    Step();
    EXPECT_EQ(TakeWithoutMoves(), (Lines{"source drag-end 0"}));
    EXPECT_EQ(FrameIsDragging(), 0);
}

// A frame that becomes disabled lets the mouse go: a drag it is the source of ends unaccepted
// (nothing is dropped at the next press), it stops being the drop target, and the hover leaves it.
TEST_F(FrameInputTest, DisabledFrameEndsItsDragAndLosesTheHover) {
    const FrameId source = Box(root, "source", 0, 0, 50, 50);
    const FrameId target = Box(root, "target", 100, 0, 50, 50);
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    Step();
    Watch(target, [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_DRAG_OVER)
            *((FrameMsgDrag*)p1)->accepted = 1;
        return 0;
    });
    FrameDragStart(source, 0, 1, 7, nullptr, 0);
    Mouse(EVENT_MOUSE_MOVE, 5, 110, 10, 0);
    Step();
    ASSERT_EQ(FrameGetDragTarget(), target);
    FrameEnable(target, 0);
    EXPECT_EQ(FrameGetDragTarget(), 0u);
    FrameEnable(target, 1);
    Mouse(EVENT_MOUSE_MOVE, 5, 120, 10, 0);
    Step();
    ASSERT_EQ(FrameGetDragTarget(), target);
    Take();
    FrameEnable(source, 0);
    EXPECT_EQ(TakeWithoutMoves(), (Lines{"source drag-end 0"}));
    EXPECT_EQ(FrameIsDragging(), 0);
    EXPECT_EQ(FrameGetDragTarget(), 0u);
    Mouse(EVENT_MOUSE_DOWN, 0, 120, 10, 1);
    Mouse(EVENT_MOUSE_UP, 0, 120, 10, 0);
    Step();
    for (const std::string& line : Take())
        EXPECT_EQ(line.find("drop"), std::string::npos) << line;
    Mouse(EVENT_MOUSE_MOVE, 5, 125, 10, 0);
    Step();
    ASSERT_EQ(FrameGetMouseFocus(), target);
    FrameEnable(target, 0);
    EXPECT_EQ(FrameGetMouseFocus(), 0u);
}

// A drag that the source begins when it hears of the end of the drag before keeps its own data.
TEST_F(FrameInputTest, DragBegunByTheSourceAtTheEndOfTheOneBeforeKeepsItsData) {
    const FrameId source = Box(root, "source", 0, 0, 50, 50);
    const FrameId target = Box(root, "target", 100, 0, 50, 50);
    FrameSetMouseFlags(target, FRAME_MOUSE_DROP, 0);
    Step();
    const u32 first = 42, second = 43;
    bool again = true;
    Watch(source, [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_DRAG_END && again) {
            again = false;
            FrameDragStart(source, 0, 1, 8, &second, sizeof(second));
        }
        return 0;
    });
    std::vector<u32> dropped;
    Watch(target, [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        auto* drag = (FrameMsgDrag*)p1;
        if (hdr->msgId == FRAME_MSG_DRAG_OVER)
            *drag->accepted = 1;
        if (hdr->msgId == FRAME_MSG_DROP)
            dropped.push_back(drag->data ? drag->dragType * 1000 + *(const u32*)drag->data : 0);
        return 0;
    });
    FrameDragStart(source, 0, 1, 7, &first, sizeof(first));
    FrameDragCancel();
    EXPECT_EQ(FrameIsDragging(), 1);
    Mouse(EVENT_MOUSE_MOVE, 5, 110, 10, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 110, 10, 1);
    Step();
    EXPECT_EQ(dropped, (std::vector<u32>{8043}));
    EXPECT_EQ(TakeWithoutMoves(), (Lines{"source drag-end 0", "target drop", "source drag-end 1"}));
    EXPECT_EQ(FrameIsDragging(), 0);
}

// A drag whose source the end of the running drag destroyed does not begin.
TEST_F(FrameInputTest, DragWhoseSourceTheEndOfTheRunningDragDestroyedDoesNotBegin) {
    const FrameId first = Box(root, "first", 0, 0, 50, 50);
    const FrameId second = Box(root, "second", 100, 0, 50, 50);
    Watch(first, [second](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_DRAG_END && FrameIsValid(second))
            FrameDestroy(second);  // the window rebuilds its slots
        return 0;
    });
    Step();
    FrameDragStart(first, 0, 1, 7, nullptr, 0);
    FrameDragStart(second, 0, 1, 7, nullptr, 0);
    EXPECT_EQ(Take(), (Lines{"first drag-end 0", "second destroyed"}));
    EXPECT_EQ(FrameIsDragging(), 0);
    Mouse(EVENT_MOUSE_MOVE, 5, 20, 20, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 20, 20, 1);
    Mouse(EVENT_MOUSE_UP, 0, 20, 20, 0);
    Step();
    EXPECT_EQ(TakeWithoutMoves(), (Lines{"first press 0 over 1 held 1", "first release 0 over 1 held 0"}));
}

// A source being taken down that begins a drag (as its teardown ends the drag it is the source
// of, or as its class hears of its destruction) begins none: the drag would keep the freed
// record as its source.
TEST_F(FrameInputTest, DragThatASourceBeingTakenDownBeginsDoesNotBegin) {
    for (const bool onEnd : {true, false}) {
        SCOPED_TRACE(onEnd ? "the end of the drag it was the source of" : "its destruction");
        const FrameId slot = Box(root, "slot", 0, 0, 50, 50);
        int begun = 0;
        Watch(slot, [slot, onEnd, &begun](const FrameMsgHdr* hdr, void*, void*) -> u32 {
            if (hdr->msgId == (onEnd ? FRAME_MSG_DRAG_END : FRAME_MSG_DESTROY) && FrameIsValid(slot) &&
                FrameIsDestroying(slot)) {
                ++begun;
                FrameDragStart(slot, 0, 1, 7, nullptr, 0);
            }
            return 0;
        });
        Step();
        if (onEnd)
            FrameDragStart(slot, 0, 1, 7, nullptr, 0);
        FrameDestroy(slot);
        EXPECT_EQ(begun, 1);
        EXPECT_EQ(FrameIsDragging(), 0);
        Mouse(EVENT_MOUSE_MOVE, 5, 20, 20, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, 20, 20, 1);
        Mouse(EVENT_MOUSE_UP, 0, 20, 20, 0);
        Step();
        EXPECT_EQ(FrameIsDragging(), 0);
        Take();
    }
}

// A target that begins the next drag when the item is dropped on it, or when it is asked about
// the drop (a slot handing over the item it held), leaves that drag running: the drop check
// ends only its own drag, and the new one ends at the next press of its button.
TEST_F(FrameInputTest, DragBegunByTheTargetAtTheDropGoesOnUntilItsOwnDrop) {
    const FrameId source = Box(root, "source", 0, 0, 50, 50);
    const FrameId slot = Box(root, "slot", 100, 0, 50, 50);
    const FrameId other = Box(root, "other", 200, 0, 50, 50);
    FrameSetMouseFlags(slot, FRAME_MOUSE_DROP, 0);
    FrameSetMouseFlags(other, FRAME_MOUSE_DROP, 0);
    Step();
    const u32 first = 42, held = 43;
    std::vector<std::string> dropped;
    auto drops = [&dropped](const FrameMsgHdr* hdr, void* p1) {
        auto* drag = (FrameMsgDrag*)p1;
        if (hdr->msgId == FRAME_MSG_DRAG_OVER)
            *drag->accepted = 1;
        if (hdr->msgId == FRAME_MSG_DROP)
            dropped.push_back(frametest::NameOf(hdr->frameId) + " " +
                              std::to_string(drag->dragType * 1000 + *(const u32*)drag->data));
    };
    Watch(other, [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        drops(hdr, p1);
        return 0;
    });
    struct Case {
        u32 handOverAt;
        Lines atTheDrop;
    };
    const Case cases[] = {
        {FRAME_MSG_DROP, {"slot drop", "source drag-end 0"}},
        {FRAME_MSG_DRAG_OVER, {"source drag-end 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handOverAt);
        bool handOver = false;
        Watch(slot, [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            drops(hdr, p1);
            if (hdr->msgId == c.handOverAt && handOver) {
                handOver = false;
                FrameDragStart(slot, 0, 1, 8, &held, sizeof(held));
            }
            return 0;
        });
        dropped.clear();
        FrameDragStart(source, 0, 1, 7, &first, sizeof(first));
        Mouse(EVENT_MOUSE_MOVE, 5, 110, 10, 0);
        Step();
        Take();
        handOver = true;
        Mouse(EVENT_MOUSE_DOWN, 0, 110, 10, 1);
        Mouse(EVENT_MOUSE_UP, 0, 110, 10, 0);
        Step();
        EXPECT_EQ(TakeWithoutMoves(), c.atTheDrop);
        EXPECT_EQ(FrameIsDragging(), 1);
        Mouse(EVENT_MOUSE_MOVE, 5, 210, 10, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, 210, 10, 1);
        Mouse(EVENT_MOUSE_UP, 0, 210, 10, 0);
        Step();
        EXPECT_EQ(TakeWithoutMoves(), (Lines{"other drop", "slot drag-end 1"}));
        EXPECT_EQ(FrameIsDragging(), 0);
        const std::vector<std::string> wanted = c.handOverAt == FRAME_MSG_DROP
                                                    ? std::vector<std::string>{"slot 7042", "other 8043"}
                                                    : std::vector<std::string>{"other 8043"};
        EXPECT_EQ(dropped, wanted);
    }
}

// ---- Non-client zones ------------------------------------------------------------------------------------------
TEST_F(FrameInputTest, TitleMovesOnlyPastFourUnitsAndTheLeftEdgeResizesWithTheRightEdgeKept) {
    const FrameId window = Box(root, "window", 100, 100, 40, 60);
    // The title bar is the top 10 units, the left edge the first 3, the rest the client.
    Zones(window, [](float x, float y) { return x < 3 ? 11 : y >= 50 ? 12 : 1; });
    Step();
    Mouse(EVENT_MOUSE_DOWN, 0, 120, 155, 1);
    Mouse(EVENT_MOUSE_MOVE, 5, 123, 157, 1);  // 3.6 units
    Mouse(EVENT_MOUSE_UP, 0, 123, 157, 0);
    Step();
    Lines lines = Take();
    for (const std::string& line : lines)
        EXPECT_EQ(line.find("move-"), std::string::npos) << line;
    EXPECT_EQ(frametest::RectOf(window).x0, 100);
    Mouse(EVENT_MOUSE_DOWN, 0, 120, 155, 1);
    Mouse(EVENT_MOUSE_MOVE, 5, 150, 145, 1);
    Mouse(EVENT_MOUSE_UP, 0, 150, 145, 0);
    Step();
    EXPECT_EQ(Take(), (Lines{"window move-begin", "window move-end"}));
    float4 r = frametest::RectOf(window);
    EXPECT_FLOAT_EQ(r.x0, 130);
    EXPECT_FLOAT_EQ(r.y1, 150);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 40);
    // The left edge dragged 50 to the right: at least 10 wide, the right edge where it was.
    Mouse(EVENT_MOUSE_DOWN, 0, 131, 110, 1);
    Mouse(EVENT_MOUSE_MOVE, 5, 181, 110, 1);
    Mouse(EVENT_MOUSE_UP, 0, 181, 110, 0);
    Step();
    EXPECT_EQ(Take(), (Lines{"window size-begin", "window size-end"}));
    r = frametest::RectOf(window);
    EXPECT_FLOAT_EQ(r.x1 - r.x0, 10);
    EXPECT_FLOAT_EQ(r.x1, 170);
    u32 click = 9, track = 9;
    FrameGetNonclientElements(window, &click, &track);
    EXPECT_EQ(click, 0u);
}

// A frame whose non-client hover ends may destroy the frame the pointer went to, which then takes
// no non-client hover.
TEST_F(FrameInputTest, FrameDestroyedWhenTheNonClientHoverLeavesItsNeighbourTakesNoHover) {
    const FrameId window = Box(root, "window", 100, 100, 40, 60);
    const FrameId hint = Box(root, "hint", 300, 100, 40, 60);
    Watch(window, [hint](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_NC_HOT && !((FrameMsgNcHot*)p1)->trackElement && FrameIsValid(hint))
            FrameDestroy(hint);
        return 0;
    });
    Zones(window, [](float, float y) { return y >= 50 ? 12 : 1; });
    Step();
    Mouse(EVENT_MOUSE_MOVE, 5, 120, 155, 0);  // over the title
    Step();
    Mouse(EVENT_MOUSE_DOWN, 0, 320, 130, 1);  // a tap lands there without a move first
    Mouse(EVENT_MOUSE_UP, 0, 320, 130, 0);
    Step();
    EXPECT_FALSE(FrameIsValid(hint));
    EXPECT_EQ(TakeWithoutMoves(), (Lines{"hint destroyed"}));
    Mouse(EVENT_MOUSE_MOVE, 5, 120, 155, 0);  // the window's hover still works
    Step();
    u32 click = 9, track = 9;
    FrameGetNonclientElements(window, &click, &track);
    EXPECT_EQ(track, 12u);
}

// A non-client resize is lowered to the frame's maximum size (0: no limit), keeping the edge
// opposite the dragged one where it was.
TEST_F(FrameInputTest, ResizeStopsAtTheMaximumSize) {
    struct Row {
        const char* name;
        float       pressX, pressY, toX, toY;
        int2        maxSize;
        float4      rect;
    } rows[] = {
        {"left edge, no limit", 101, 120, 51, 120, {0, 0}, {50, 100, 140, 160}},
        {"left edge to the maximum width", 101, 120, 51, 120, {60, 0}, {80, 100, 140, 160}},
        {"left edge, a maximum height only", 101, 120, 51, 120, {0, 70}, {50, 100, 140, 160}},
        {"top edge to the maximum height", 120, 159, 120, 209, {0, 80}, {100, 100, 140, 180}},
        {"top-right corner to both", 139, 159, 189, 209, {70, 75}, {100, 100, 170, 175}},
        {"top-right corner within both", 139, 159, 149, 169, {70, 75}, {100, 100, 150, 170}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const FrameId window = Box(root, "window", 100, 100, 40, 60);
        // The left edge is the first 3 units, the top edge the top 3, their corner on the right the
        // top-right one.
        Zones(window, [](float x, float y) { return x >= 37 && y >= 57 ? 5 : x < 3 ? 11 : y >= 57 ? 8 : 1; });
        FrameSetMaxSize(window, &r.maxSize);
        Step();
        Mouse(EVENT_MOUSE_DOWN, 0, r.pressX, r.pressY, 1);
        Mouse(EVENT_MOUSE_MOVE, 5, r.toX, r.toY, 1);
        Mouse(EVENT_MOUSE_UP, 0, r.toX, r.toY, 0);
        Step();
        EXPECT_EQ(Take(), (Lines{"window size-begin", "window size-end"}));
        const float4 got = frametest::RectOf(window);
        EXPECT_FLOAT_EQ(got.x0, r.rect.x0);
        EXPECT_FLOAT_EQ(got.y0, r.rect.y0);
        EXPECT_FLOAT_EQ(got.x1, r.rect.x1);
        EXPECT_FLOAT_EQ(got.y1, r.rect.y1);
        FrameDestroy(window);
        Step();
        Take();
    }
}

// The hover message of a press carries the pointer's flags as the press's mouse message does,
// with its double click; moves and releases carry none.
TEST_F(FrameInputTest, NonClientHoverOfADoubleClickPressCarriesTheDoubleClick) {
    const FrameId window = Box(root, "window", 100, 100, 40, 60);
    std::vector<std::vector<u32>> hot;  // {click element, track element, flags}
    Watch(window, [&hot](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_NC_HOT) {
            const auto* m = (const FrameMsgNcHot*)p1;
            hot.push_back({m->clickElement, m->trackElement, m->flags});
        }
        return 0;
    });
    Zones(window, [](float, float y) { return y >= 50 ? 12 : 1; });
    Step();
    Mouse(EVENT_MOUSE_MOVE, 5, 120, 155, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 120, 155, 1);
    Mouse(EVENT_MOUSE_UP, 0, 120, 155, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 120, 155, 1, FRAME_MOUSE_FLAG_DOUBLE);
    Mouse(EVENT_MOUSE_UP, 0, 120, 155, 0);
    Step();
    EXPECT_EQ(hot, (std::vector<std::vector<u32>>{{0, 12, 0}, {12, 12, 0}, {0, 12, 0}, {12, 12, 1}, {0, 12, 0}}));
}

TEST_F(FrameInputTest, CloseZoneClosesOnlyWhenReleasedOnIt) {
    const FrameId window = Box(root, "window", 100, 100, 40, 60);
    Zones(window, [](float x, float y) { return x >= 30 && y >= 50 ? 2 : 1; });
    Step();
    Mouse(EVENT_MOUSE_DOWN, 0, 135, 155, 1);
    Mouse(EVENT_MOUSE_MOVE, 5, 110, 110, 1);
    Mouse(EVENT_MOUSE_UP, 0, 110, 110, 0);
    Step();
    EXPECT_TRUE(FrameIsValid(window));
    Mouse(EVENT_MOUSE_DOWN, 0, 135, 155, 1);
    Mouse(EVENT_MOUSE_UP, 0, 135, 155, 0);
    Step();
    EXPECT_FALSE(FrameIsValid(window));
}

// ---- Tooltips -------------------------------------------------------------------------------------------------
// A tooltip 30 x 10 with a child over all of it that takes the pointer.
u32 TipProc(const FrameMsgHdr* hdr, void* p1, void*) {
    if (hdr->msgId == FRAME_MSG_MEASURE)
        *((FrameMsgMeasure*)p1)->size = float2{30, 10};
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameCreate(hdr->frameId, FRAME_STYLE_FILL_PARENT, 1, frametest::TestProc, nullptr, nullptr);
    return 0;
}

TEST_F(FrameInputTest, TooltipStaysOverItselfAndGoesOnAChildWithoutOne) {
    const FrameId owner = Box(root, "owner", 100, 100, 100, 50);
    const FrameId child = Box(owner, "child", 50, 0, 20, 20);
    FrameSetTooltip(owner, 0, TipProc, nullptr, 0);
    EXPECT_EQ(FrameHasTooltip(owner), 1);
    Step();
    Mouse(EVENT_MOUSE_MOVE, 5, 110, 110, 0);
    Step();
    const FrameId tip = FrameGetTooltipFrame();
    ASSERT_NE(tip, 0u);
    Step();
    // The defaults put its lower-left corner on the owner's upper-right corner.
    const float4 r = frametest::RectOf(tip);
    EXPECT_FLOAT_EQ(r.x0, 200);
    EXPECT_FLOAT_EQ(r.y0, 150);
    // The tooltip takes no pointer: the owner stays under it, and the tooltip stays.
    Mouse(EVENT_MOUSE_MOVE, 5, 205, 152, 0);
    Step();
    EXPECT_EQ(FrameGetTooltipFrame(), tip);
    Mouse(EVENT_MOUSE_MOVE, 5, 155, 105, 0);  // the child has none: tooltips are not inherited
    Step();
    EXPECT_EQ(FrameGetTooltipFrame(), 0u);
    EXPECT_FALSE(FrameIsValid(tip));
    (void)child;
}

// The hover goes on without a frame that a tooltip's making or ending destroyed: the owner by a
// listener of the tooltip broadcast (hovered, or a drop target during a drag), and the newly hovered
// frame by the old tooltip's end.
FrameId s_tipDestroys = 0;
u32 DestroyingTipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_DESTROY && s_tipDestroys && FrameIsValid(s_tipDestroys))
        FrameDestroy(s_tipDestroys);
    return TipProc(hdr, p1, p2);
}

TEST_F(FrameInputTest, HoverGoesOnWithoutAFrameThatItsTooltipDestroyed) {
    enum Way { LISTENER, LISTENER_DURING_DRAG, TOOLTIP_END };
    for (Way way : {LISTENER, LISTENER_DURING_DRAG, TOOLTIP_END}) {
        SCOPED_TRACE(way);
        const FrameId first = Box(root, "first", 100, 100, 100, 50);
        const FrameId doomed = Box(root, "doomed", 300, 100, 100, 50);
        FrameSetMouseFlags(doomed, FRAME_MOUSE_DROP, 0);
        const FrameId listener = Box(root, "listener", 500, 500, 10, 10);
        if (way == TOOLTIP_END) {
            s_tipDestroys = doomed;
            FrameSetTooltip(first, 0, DestroyingTipProc, nullptr, 0);
        } else {
            FrameSetTooltip(doomed, 0, TipProc, nullptr, 0);
            FrameRegisterMessage(listener, FRAME_MSG_TOOLTIP);
            Watch(listener, [doomed](const FrameMsgHdr* hdr, void*, void*) -> u32 {
                if (hdr->msgId == FRAME_MSG_TOOLTIP && FrameIsValid(doomed))
                    FrameDestroy(doomed);
                return 0;
            });
        }
        Step();
        Mouse(EVENT_MOUSE_MOVE, 5, 110, 110, 0);
        Step();
        if (way == LISTENER_DURING_DRAG)
            FrameDragStart(first, 0, 1, 7, nullptr, 0);
        Mouse(EVENT_MOUSE_MOVE, 5, 310, 110, 0);
        Step();
        EXPECT_FALSE(FrameIsValid(doomed));
        EXPECT_EQ(FrameGetTooltipFrame(), 0u);
        EXPECT_EQ(FrameGetDragTarget(), 0u);
        Mouse(EVENT_MOUSE_MOVE, 5, 110, 110, 0);
        Step();
        EXPECT_EQ(FrameIsValid(FrameGetTooltipFrame()), way == TOOLTIP_END ? 1 : 0);
        FrameDragCancel();
        s_tipDestroys = 0;
        FrameDestroy(first);
        FrameDestroy(listener);
        Step();
        Take();
    }
}

// Clearing or changing the tooltip of its owner ends the tooltip shown, whose end may destroy
// the owner: the change then stops there.
TEST_F(FrameInputTest, TooltipChangeStopsWhenTheOldTooltipsEndDestroysItsOwner) {
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear);
        const FrameId owner = Box(root, "owner", 100, 100, 100, 50);
        FrameSetTooltip(owner, 0, DestroyingTipProc, nullptr, 0);
        Step();
        Mouse(EVENT_MOUSE_MOVE, 5, 110, 110, 0);
        Step();
        ASSERT_NE(FrameGetTooltipFrame(), 0u);
        s_tipDestroys = owner;
        if (clear)
            FrameClearTooltip(owner);
        else
            FrameSetTooltip(owner, 0, TipProc, nullptr, 0);
        s_tipDestroys = 0;
        EXPECT_FALSE(FrameIsValid(owner));
        EXPECT_EQ(FrameGetTooltipFrame(), 0u);
        Mouse(EVENT_MOUSE_MOVE, 5, 300, 300, 0);
        Step();
        Take();
    }
}

// ---- Touch -------------------------------------------------------------------------------------------------------
TEST_F(FrameInputTest, TapsUnder500MsApartDoubleClickTheEmulatedMouse) {
    Box(root, "pad", 0, 0, 100, 100);
    struct Row {
        u32  gap;
        bool doubled;
    };
    const Row rows[] = {{499, true}, {500, false}};
    for (const Row& row : rows) {
        s_clock += 10000;
        Touch(EVENT_TOUCH_DOWN, 0, 10, 10);
        Touch(EVENT_TOUCH_UP, 0, 10, 10);
        Step();
        Take();
        s_clock += row.gap;
        Touch(EVENT_TOUCH_DOWN, 0, 10, 10);
        Touch(EVENT_TOUCH_UP, 0, 10, 10);
        Step();
        const Lines lines = Take();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0], std::string("pad press 0 over 1 held 1") + (row.doubled ? " double" : "")) << row.gap;
    }
    EXPECT_EQ(FrameIsTouchPointer(), 1);
}

TEST_F(FrameInputTest, SecondFingerNeedsMultiTouchAndALabelDelegatesToItsPanel) {
    const FrameId single = Box(root, "single", 0, 0, 100, 100);
    const FrameId multi = Box(root, "multi", 200, 0, 100, 100);
    FrameSetTouchFlags(single, FRAME_TOUCH_TAKE, 0);
    FrameSetTouchFlags(multi, FRAME_TOUCH_TAKE | FRAME_TOUCH_MULTI, 0);
    FrameSetMouseFlags(single, 0, 0xFFFFFFFF);
    FrameSetMouseFlags(multi, 0, 0xFFFFFFFF);
    Step();
    Touch(EVENT_TOUCH_DOWN, 0, 10, 10);
    Touch(EVENT_TOUCH_DOWN, 1, 20, 20);
    Touch(EVENT_TOUCH_DOWN, 2, 210, 10);
    Touch(EVENT_TOUCH_DOWN, 3, 220, 20);
    Step();
    EXPECT_EQ(Take(), (Lines{"single touch-down 0 delegated 0", "multi touch-down 2 delegated 0",
                             "multi touch-down 3 delegated 0"}));
    for (u32 slot = 0; slot < 4; ++slot)
        Touch(EVENT_TOUCH_UP, slot, 0, 0);
    Step();
    Take();
    // A label that takes no touches inside a panel that does.
    const FrameId panel = Box(root, "panel", 400, 0, 100, 100);
    const FrameId label = Box(panel, "label", 10, 10, 20, 20);
    FrameSetTouchFlags(panel, FRAME_TOUCH_TAKE, 0);
    FrameSetMouseFlags(panel, 0, 0xFFFFFFFF);
    Step();
    Touch(EVENT_TOUCH_DOWN, 5, 415, 15);
    Step();
    const Lines lines = Take();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "panel touch-down 5 delegated 1");
    (void)label;
}

TEST_F(FrameInputTest, HandledTouchKeepsTheEmulatedMouseStill) {
    const FrameId pad = Box(root, "pad", 0, 0, 100, 100);
    FrameSetTouchFlags(pad, FRAME_TOUCH_TAKE, 0);
    Watch(pad, [](const FrameMsgHdr* hdr, void*, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_TOUCH_DOWN)
            *(int*)p2 = 1;
        return 0;
    });
    Step();
    Touch(EVENT_TOUCH_DOWN, 0, 10, 10);
    Touch(EVENT_TOUCH_UP, 0, 10, 10);
    Step();
    EXPECT_EQ(Take(), (Lines{"pad touch-down 0 delegated 0", "pad touch-up 0 delegated 0"}));
    EXPECT_EQ(FrameIsTouchPointer(), 0);
}

}  // namespace
