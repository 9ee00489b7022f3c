// Gamepad buttons through the frame system: tap and hold keys, modifier layers, the focused
// control's actions, button messages to the frames that ask for them, the gamepad-active state,
// and replayed records the tables have no room for.
#include "Engine/Frame/FrameInput.h"

#include "FrameDrawTestUtil.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Log.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrameRoute.h"

#include <mutex>
#include <string>
#include <vector>

using frametest::Lines;
using frametest::Make;
using frametest::Scripts;

namespace {

// The values matter only in that they differ: each recorded "down" or "up" line carries the key
// number, so it shows which table entry fired. KEY_A and KEY_LAYER1_A belong to the same button in
// two layers, which lets 70 and 71 tell the layers apart.
constexpr u32 KEY_T = 65, KEY_H = 66, KEY_A = 70, KEY_M1 = 100, KEY_M2 = 101, KEY_LAYER1_A = 71;

std::mutex               s_logLock;
std::vector<std::string> s_errors;
// Collects error texts for the case that counts them, and drops the other severities. The lock
// guards s_errors against a log call made while the list is read. Each character is cut to one
// byte, which is enough because the case uses the number of entries and not their text.
void Sink(u32 severity, const char16_t* text) {
    if (severity != LOG_ERROR)
        return;
    std::lock_guard<std::mutex> lock(s_logLock);
    std::string narrow;
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back((char)*p);
    s_errors.push_back(narrow);
}

// Fixture with one focused frame whose script turns the messages it gets into short text lines. A
// case queues button events, pumps frames to have them handled, and compares the lines from Take()
// with the expected list, so both the messages and their order are checked.
class FrameGamepadBindTest : public frametest::FrameDrawTest {
protected:
    // The focus frame needs the key focus before a case starts, since key messages and focus
    // actions go to it. The layer and active messages are registered for separately, as they are
    // sent to frames that ask for them.
    void SetUp() override {
        FrameDrawTest::SetUp();
        FrameGamepadEnable();
        focus = Make(root, "focus");
        const float2 pos{10, 10}, size{100, 100};
        FramePlace(focus, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        ASSERT_EQ(FrameSetKeyFocus(focus), 1);
        FrameRegisterMessage(focus, FRAME_MSG_GAMEPAD_LAYER);
        FrameRegisterMessage(focus, FRAME_MSG_GAMEPAD_ACTIVE);
        // The script answers 0 to every message. For a focus action the answer that counts is the
        // one written through p2: takeActions 1 says the control handled the button, 0 lets the
        // button go on to its key binding.
        Scripts()[focus] = [this](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
            switch (hdr->msgId) {
                case FRAME_MSG_KEY_DOWN: seen.push_back("down " + std::to_string(((FrameMsgKey*)p1)->key)); break;
                case FRAME_MSG_KEY_UP: seen.push_back("up " + std::to_string(((FrameMsgKey*)p1)->key)); break;
                case FRAME_MSG_GAMEPAD_LAYER: {
                    auto* l = (FrameMsgGamepadLayer*)p1;
                    seen.push_back("layer " + std::to_string(l->modifier) + " " + std::to_string(l->on));
                    break;
                }
                case FRAME_MSG_GAMEPAD_ACTIVE: {
                    auto* a = (FrameMsgGamepadActive*)p1;
                    seen.push_back("active " + std::to_string(a->pad) + " " + std::to_string(a->active));
                    break;
                }
                case FRAME_MSG_GAMEPAD_FOCUS_BUTTON:
                    seen.push_back("action " + std::to_string(((FrameMsgGamepadFocusButton*)p1)->action));
                    *(int*)p2 = takeActions;
                    break;
                default: break;
            }
            return 0;
        };
        // Each entry holds the key pressed directly, the key of a tap and the key of a hold, in
        // that order. X = {0, 65, 66} therefore gives 65 for a short press and 66 for a long one.
        // Buttons not set below stay all zero and press no key.
        FrameGamepadBinding table[GAMEPAD_BUTTON_COUNT] = {};
        table[OS_GAMEPAD_A]              = {KEY_A, 0, 0};
        table[OS_GAMEPAD_X]              = {0, KEY_T, KEY_H};
        table[OS_GAMEPAD_Y]              = {0, 0, KEY_H};
        table[OS_GAMEPAD_B]              = {0, KEY_T, 0};
        table[OS_GAMEPAD_LEFT_SHOULDER]  = {KEY_M1, 0, 0};
        table[OS_GAMEPAD_RIGHT_SHOULDER] = {KEY_M2, 0, 0};
        const u32 axes[GAMEPAD_AXIS_COUNT] = {0, 9, 0, 0, 0, 0};
        FrameGamepadSetBindings(0, table, GAMEPAD_BUTTON_COUNT, axes, GAMEPAD_AXIS_COUNT);
        // Layer 1 binds A alone, to 71 where the base table has 70, so a press of A shows which
        // layer was in force.
        FrameGamepadBinding layer1[GAMEPAD_BUTTON_COUNT] = {};
        layer1[OS_GAMEPAD_A] = {KEY_LAYER1_A, 0, 0};
        const u32 noAxes[GAMEPAD_AXIS_COUNT] = {};
        FrameGamepadSetBindings(1, layer1, GAMEPAD_BUTTON_COUNT, noAxes, GAMEPAD_AXIS_COUNT);
        // The index is the modifier number: holding the button bound to KEY_M1 turns modifier 1
        // on, KEY_M2 modifier 2. Entry 0 stands for no modifier and has no key.
        const u32 keys[3] = {0, KEY_M1, KEY_M2};
        FrameGamepadSetModifierKeys(3, keys);
        Pump(16);
        Button(OS_GAMEPAD_START, true);  // the gamepad becomes active once, before the cases
        Pump(16);
        Button(OS_GAMEPAD_START, false);
        Pump(16);
        // Drops the "active 0 1" line of the START press above, so a case's first Take() starts
        // from an empty record.
        seen.clear();
    }

    // Only queues the event; nothing reacts until the next Pump. The payload is the pad first,
    // then the button.
    void Button(u32 button, bool down, u32 pad = 0) {
        const u32 payload[2] = {pad, button};
        Queue(down ? EVENT_GAMEPAD_BUTTON_DOWN : EVENT_GAMEPAD_BUTTON_UP, payload, sizeof(payload));
    }
    // A press, held over pumps of stepMs for heldMs, then released.
    void Hold(u32 button, u32 heldMs, u32 stepMs = 50) {
        // The press goes in before the first pump, so the button is down for heldMs rounded up to
        // whole steps, and for one step at least. Held 250 with steps of 50 makes five pumps
        // before the release is queued; held 16 with a step of 16 makes one.
        Button(button, true);
        Pump(stepMs);
        for (u32 t = stepMs; t < heldMs; t += stepMs)
            Pump(stepMs);
        Button(button, false);
        Pump(stepMs);
    }
    // Swapping empties the record, so each expectation covers just what happened since the
    // previous Take().
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(seen);
        return out;
    }

    FrameId                  focus = 0;
    int                      takeActions = 0;
    std::vector<std::string> seen;
};

// The limit lies at 250 ms. The 200 ms row is the close one: its release is queued ahead of the
// fifth 50 ms pump and must still count as a tap, while the 250 ms row gets its fifth pump with
// the button down and becomes a hold.
TEST_F(FrameGamepadBindTest, TapAndHoldKeysByHowLongTheButtonIsHeld) {
    struct Row {
        u32   button;
        u32   heldMs;
        Lines want;
    } rows[] = {
        {OS_GAMEPAD_X, 100, {"down 65", "up 65"}},   // tapped: T down and up at the release
        {OS_GAMEPAD_X, 200, {"down 65", "up 65"}},
        {OS_GAMEPAD_X, 250, {"down 66", "up 66"}},   // the frame that reaches 250 ms presses H
        {OS_GAMEPAD_X, 300, {"down 66", "up 66"}},   // held: H from the first frame at 250 ms
        {OS_GAMEPAD_Y, 100, {}},                     // hold-only, short
        {OS_GAMEPAD_Y, 400, {"down 66", "up 66"}},
        {OS_GAMEPAD_B, 400, {}},                     // tap-only, long (B is no action with a control that ignores it)
        {OS_GAMEPAD_B, 50, {"action 2", "down 65", "up 65"}},
    };
    for (const Row& r : rows) {
        Hold(r.button, r.heldMs);
        Lines got = Take();
        // "action 2" is removed from both lists, so the rows compare keys alone, whether or not B
        // is also offered to the control as an action.
        std::erase(got, "action 2");
        Lines want = r.want;
        std::erase(want, "action 2");
        EXPECT_EQ(got, want) << r.button << " held " << r.heldMs;
    }
    // The hold key goes down at the render that reaches 250 ms, not at the release.
    Button(OS_GAMEPAD_X, true);
    for (int i = 0; i < 5; ++i)
        Pump(50);
    EXPECT_EQ(Take(), (Lines{"down 66"}));
    Button(OS_GAMEPAD_X, false);
    Pump(50);
    EXPECT_EQ(Take(), (Lines{"up 66"}));
}

TEST_F(FrameGamepadBindTest, ModifierLayersLatchedAndHeld) {
    // Held: the newest held modifier is the active one.
    Button(OS_GAMEPAD_LEFT_SHOULDER, true);
    Pump(16);
    Button(OS_GAMEPAD_RIGHT_SHOULDER, true);
    Pump(16);
    EXPECT_EQ(FrameGamepadIsModifierActive(2), 1);
    EXPECT_EQ(FrameGamepadIsModifierActive(1), 0);
    Button(OS_GAMEPAD_RIGHT_SHOULDER, false);
    Pump(16);
    Button(OS_GAMEPAD_LEFT_SHOULDER, false);
    Pump(16);
    // Pressing the right shoulder turns 1 off before 2 goes on. Releasing it brings 1 back because
    // the left shoulder is still down, and the last release ends 1. At no point are two layers
    // reported on together.
    EXPECT_EQ(Take(), (Lines{"layer 1 1", "layer 1 0", "layer 2 1", "layer 2 0", "layer 1 1", "layer 1 0"}));

    // Latched: a press turns its modifier on, a second press off; another modifier replaces it.
    FrameGamepadSetModifierLatch(1);
    // Hold presses and releases, yet one line is expected: with the latch set, the release of a
    // modifier button changes nothing.
    Hold(OS_GAMEPAD_LEFT_SHOULDER, 16, 16);
    EXPECT_EQ(Take(), (Lines{"layer 1 1"}));
    // With a modifier on, A is no action: it presses its key of that layer.
    takeActions = 1;
    Hold(OS_GAMEPAD_A, 16, 16);
    EXPECT_EQ(Take(), (Lines{"down 71", "up 71"}));
    Hold(OS_GAMEPAD_LEFT_SHOULDER, 16, 16);
    EXPECT_EQ(Take(), (Lines{"layer 1 0"}));
    Hold(OS_GAMEPAD_LEFT_SHOULDER, 16, 16);
    Hold(OS_GAMEPAD_RIGHT_SHOULDER, 16, 16);
    // The first press latches 1. The second, on the other shoulder, lets 1 go before it latches 2,
    // and 2 is left on for the step below.
    EXPECT_EQ(Take(), (Lines{"layer 1 1", "layer 1 0", "layer 2 1"}));
    // Ending the latch mode lets go of the modifier that is still latched. The line is expected
    // without a Pump, so the message has to be sent from within this call.
    FrameGamepadSetModifierLatch(0);
    EXPECT_EQ(Take(), (Lines{"layer 2 0"}));
    EXPECT_EQ(FrameGamepadGetModifierKey(1), KEY_M1);
}

TEST_F(FrameGamepadBindTest, ActionsGoToTheFocusedControlAndButtonsToTheDeepestFrameFirst) {
    // A focus that does not take actions: A presses its key.
    Hold(OS_GAMEPAD_A, 16, 16);
    EXPECT_EQ(Take(), (Lines{"down 70", "up 70"}));
    // One that takes them and handles A: no key, and the release is swallowed.
    FrameGamepadSetFlags(focus, FRAME_GAMEPAD_FOCUS_BUTTON, 0);
    takeActions = 1;
    Hold(OS_GAMEPAD_A, 16, 16);
    EXPECT_EQ(Take(), (Lines{"action 1"}));
    // The control is still asked first, hence "action 1", but its answer 0 sends the button on to
    // its binding, key 70.
    takeActions = 0;
    Hold(OS_GAMEPAD_A, 16, 16);
    EXPECT_EQ(Take(), (Lines{"action 1", "down 70", "up 70"}));

    // Button messages: by descending depth until one handles; the key is pressed all the same.
    std::vector<std::string> order;
    // Makes a script that notes button messages under a name and answers with a fixed result. The
    // scripts hold a reference to the local order list, so no button may be pumped for these
    // frames after the test body has ended.
    auto taker = [&order](const char* name, int handles) {
        return [&order, name, handles](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
            if (hdr->msgId == FRAME_MSG_GAMEPAD_BUTTON_DOWN || hdr->msgId == FRAME_MSG_GAMEPAD_BUTTON_UP) {
                order.push_back(std::string(name) + (hdr->msgId == FRAME_MSG_GAMEPAD_BUTTON_DOWN ? " down " : " up ") +
                                std::to_string(((FrameMsgGamepadButton*)p1)->button));
                *(int*)p2 = handles;
            }
            return 0;
        };
    };
    // The frame "none" asks for axes and not for buttons. Its script would handle a button, so if
    // it were offered one, its name would appear in the order.
    const FrameId low = Make(root, "low"), high = Make(root, "high"), none = Make(root, "none");
    FrameSetDepth(low, 1);
    FrameSetDepth(high, 5);
    Scripts()[low]  = taker("low", 1);
    Scripts()[high] = taker("high", 0);
    Scripts()[none] = taker("none", 1);
    FrameGamepadSetFlags(low, FRAME_GAMEPAD_BUTTONS, 0);
    FrameGamepadSetFlags(high, FRAME_GAMEPAD_BUTTONS, 0);
    FrameGamepadSetFlags(none, FRAME_GAMEPAD_AXES, 0);
    Hold(OS_GAMEPAD_X, 16, 16);
    EXPECT_EQ(order, (Lines{"high down 3", "low down 3", "high up 3", "low up 3"}));
    // "low" handled both messages, and still the 16 ms press counts as a tap of X and gives key
    // 65: handling a button message does not hold back the binding.
    EXPECT_EQ(Take(), (Lines{"down 65", "up 65"}));
}

TEST_F(FrameGamepadBindTest, ActiveStateDisconnectsAndRecordsWithoutRoom) {
    EXPECT_EQ(FrameIsGamepadActive(), 1);
    EXPECT_EQ(FrameGamepadGetActivePad(), 0);
    // Pad 0 has been active since SetUp, so this press moves the active state to pad 1 and gives
    // "active 1 1". The loss of pad 1 further down leaves no active pad, reported as pad -1 with
    // state 0.
    Button(OS_GAMEPAD_START, true, 1);  // another pad takes over
    Pump(16);
    const u32 pad1 = 1, pad0 = 0;
    Queue(EVENT_GAMEPAD_DISCONNECT, &pad0, 4);  // not the active one: only broadcast
    Pump(16);
    EXPECT_EQ(FrameGamepadGetActivePad(), 1);
    Queue(EVENT_GAMEPAD_DISCONNECT, &pad1, 4);
    Pump(16);
    EXPECT_EQ(Take(), (Lines{"active 1 1", "active -1 0"}));
    EXPECT_EQ(FrameIsGamepadActive(), 0);

    s_errors.clear();
    ASSERT_TRUE(LogSinkRegister(Sink));
    // Three records that fit no table: a button number too high, a pad number too high and an axis
    // past the last one. Each must log one error and have no other effect; the A press on pad 4 in
    // particular may neither press key 70 nor make that pad active.
    Button(21, true);
    Button(OS_GAMEPAD_A, true, 4);
    const u32 axis[4] = {0, 6, 0, 0};
    Queue(EVENT_GAMEPAD_AXIS, axis, sizeof(axis));
    Pump(16);
    // Unregistered before the count is read, so errors logged later by the teardown do not reach
    // the list.
    LogSinkUnregister(Sink);
    EXPECT_TRUE(Take().empty());
    std::lock_guard<std::mutex> lock(s_logLock);
    EXPECT_EQ(s_errors.size(), 3u);
}

TEST_F(FrameGamepadBindTest, BecomingActiveTakesTheTooltipAway) {
    const FrameId owner = Make(root, "owner");
    const float2 pos{200, 200}, size{50, 50};
    FramePlace(owner, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // Static because the tooltip's procedure is a plain function pointer, which a lambda with
    // captures cannot become. It outlives the test body and is therefore cleared first.
    static std::vector<u32> tipMessages;
    tipMessages.clear();
    FrameSetTooltip(owner, 0, [](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_CREATE || hdr->msgId == FRAME_MSG_DESTROY)
            tipMessages.push_back(hdr->msgId);
        return 0;
    }, nullptr, 0);
    // SetUp left the gamepad active. It has to be inactive here, as the tooltip is taken away by
    // the change to active and not by each button press.
    FrameSetGamepadActive(0, 0);
    FrameTooltipHover(FrameGet(owner));
    ASSERT_EQ(tipMessages, (std::vector<u32>{FRAME_MSG_CREATE}));
    Button(OS_GAMEPAD_START, true);
    Pump(16);
    EXPECT_EQ(tipMessages, (std::vector<u32>{FRAME_MSG_CREATE, FRAME_MSG_DESTROY}));
    Button(OS_GAMEPAD_START, false);  // active already: nothing more
    Pump(16);
    EXPECT_EQ(tipMessages.size(), 2u);
}

// The descriptor is both the place where the search starts and its result. Raising field after a
// hit steps past it: X with field 2 becomes field 3, beyond the three fields, so the search moves
// on to the next button and finds Y. Without that step the same entry would be found again.
TEST_F(FrameGamepadBindTest, BindingSearchWalksModifiersButtonsAndFields) {
    FrameGamepadBindingDesc desc{};
    ASSERT_EQ(FrameGamepadFindBinding(KEY_H, &desc), 1);
    EXPECT_EQ(desc.key, KEY_H);
    EXPECT_EQ(desc.modifier, 0u);
    EXPECT_EQ(desc.button, OS_GAMEPAD_X);
    EXPECT_EQ(desc.field, 2u);
    desc.field++;
    ASSERT_EQ(FrameGamepadFindBinding(KEY_H, &desc), 1);
    EXPECT_EQ(desc.button, OS_GAMEPAD_Y);
    desc.field++;
    // After the last match the search returns 0 and clears the key, which marks the descriptor as
    // empty.
    EXPECT_EQ(FrameGamepadFindBinding(KEY_H, &desc), 0);
    EXPECT_EQ(desc.key, 0u);
    // A cleared descriptor starts again from modifier 0. Key 71 is absent from the base table, so
    // the search has to go on into layer 1 to find it.
    desc = {};
    ASSERT_EQ(FrameGamepadFindBinding(KEY_LAYER1_A, &desc), 1);
    EXPECT_EQ(desc.modifier, 1u);
    EXPECT_EQ(desc.button, OS_GAMEPAD_A);
    EXPECT_EQ(desc.field, 0u);
}

}  // namespace
