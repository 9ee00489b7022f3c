// The skill image's overlays: each overlay's art and image, the charge fill with its clamping and
// blinking countdown, the progress bar and the recharge clock on server times (the mended rows
// among them), the requirement marks, the download placeholder, the hot-key label's opacity and
// the broken invariants.
#include "Support/UiCtlTestUtil.h"

#include "Base/Rtl/Exe/File.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Ui/Controls/UiCtlProgress.h"
#include "Ui/Game/Controls/GmClock.h"
#include "Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Ui/Services/UiInput.h"

#include <cmath>
#include <limits>
#include <vector>

using uitest::UiTest;

namespace {

using namespace Controls;

// Sent as a server time that does not run down: the progress bar stands still at full and the
// recharge clock does not end.
constexpr float INF = std::numeric_limits<float>::infinity();

// Fixture for one overlay at a time under a scripted parent. Overlays are driven in two ways: Pump
// runs the whole frame system, with layout, drawing and fades, while Update hands a time step to
// the overlay's class alone. The tests that need exact times use Update and read the overlay's
// object directly.
class GmCtlSkImageEffectTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        // Counts the notifications by which an overlay reports its end. The p1 pointer is cast up
        // front but is read only after the message id shows that it is a notification.
        ctltest::Scripts()[parent] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            const auto* n = (const FrameMsgNotify*)p1;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == FRAME_NOTIFY_EX)
                ++ended;
            return 0;
        };
    }
    // Places the overlay at (100, 100); the expected bar position in the progress test is worked
    // out from that.
    FrameId Overlay(FrameProc proc, void* createParam = nullptr, float2 size = {64, 64}) {
        return Control(parent, 1, proc, {100, 100}, size, 0, createParam);
    }
    template <class T>
    static T* ObjectOf(FrameId id) {
        // Unchecked cast: T has to be the class in the frame's slot 0, as it is for frames made by
        // Overlay.
        return (T*)FrameClassAt(FrameGet(id), 0).param;
    }
    // A frame-system message to the overlay's class, as the frame system delivers its broadcasts.
    static void Deliver(FrameId id, u32 msgId, void* p1) {
        // Calls the class's procedure directly, with a header that points at the slot's own
        // parameter, so the handler works on the live object. No other frame hears the message.
        FrameClassSlot& slot = FrameClassAt(FrameGet(id), 0);
        const FrameMsgHdr hdr{id, msgId, &slot.param, 0, slot.flags, 0};
        slot.proc(&hdr, p1, nullptr);
    }
    static void Update(FrameId id, float dt) {
        // Both floats of the update record carry the same time step.
        float record[2] = {dt, dt};
        Deliver(id, FRAME_MSG_UPDATE, record);
    }
    // The smallest texture coordinates of a quad: its image's corner on the art page.
    static float2 TexCorner(HGrModel model) {
        // Starts from 1, the far end of the texture range, so that the vertices can only lower it.
        float2 c{1, 1};
        for (const V& v : Vertices(model))
            c.x = std::min(c.x, v.u), c.y = std::min(c.y, v.v);
        return c;
    }
    // The colour of the first submodel. The tests read a tint or a flash from it.
    static u32 ColourOf(HGrModel model) { return IGrModelFromHandle(model)->m_submodel[0].argbColor; }
    static u32 BarValue(FrameId bar) {
        u32 value = 0;
        FrameSendMessage(bar, CTL_PROGRESS_MSG_GET_VALUE, nullptr, &value);
        return value;
    }

    FrameId parent = 0;
    // Runs up over a whole test; the recharge test sets it back to 0 for each row.
    int     ended  = 0;
};

// Art and texture corner together identify the image. The hot-key flag and state B share one art,
// so only the corner tells them apart.
TEST_F(GmCtlSkImageEffectTest, EachOverlayShowsItsImageOfItsArtInLayerZero) {
    const struct {
        const char* name;
        FrameProc   proc;
        u32         art;
        float       artSize, imageW, imageH;
        u32         col, row;  // of the image shown
    } rows[] = {
        {"hot-key flag", SkillImageHotkeyFlagEffect::FrameProc, 157942, 64, 32, 32, 1, 1},
        {"overlay 5", SkillImageOverlay5Effect::FrameProc, 265557, 64, 56, 56, 0, 0},
        {"hover", SkillImageHoverEffect::FrameProc, 144753, 64, 64, 64, 0, 0},
        {"state B", SkillImageStateBEffect::FrameProc, 157942, 64, 32, 32, 1, 0},
        {"idle glow", SkillImageIdleGlowEffect::FrameProc, 143776, 64, 64, 64, 0, 0},
        {"selected", SkillImageSelectedEffect::FrameProc, 265562, 64, 56, 56, 0, 0},
    };
    for (const auto& row : rows) {
        const FrameId id = Overlay(row.proc);
        Pump();
        ASSERT_EQ(1u, LayerCount(id, 0)) << row.name;
        const HGrModel model = LayerModel(id, 0, 0);
        // The row's file id is turned into an art by Art, so what is compared is the art in use
        // and not the number.
        EXPECT_EQ(Art(row.art), ArtOf(model)) << row.name;
        const float4 r = QuadRect(model);
        EXPECT_FLOAT_EQ(0, r.x0) << row.name;
        EXPECT_FLOAT_EQ(64, r.x1) << row.name;
        const float2 corner = TexCorner(model);
        const float halfTexel = 0.5f / row.artSize + 1e-4f;  // quads may sample half a texel in
        // The expected corner is the cell's offset over the art's size: for the hot-key flag 1 *
        // 32 / 64 = 0.5 both ways, for state B 0.5 across and 0 down. Half a texel of a 64 wide
        // art is about 0.008, too little to confuse two cells.
        EXPECT_NEAR(row.col * row.imageW / row.artSize, corner.x, halfTexel) << row.name;
        EXPECT_NEAR(row.row * row.imageH / row.artSize, corner.y, halfTexel) << row.name;
        FrameDestroy(id);
    }
    // The disabled veil is its own list's image 0, tinted.
    const FrameId disabled = Overlay(SkillImageDisabledEffect::FrameProc);
    Pump();
    ASSERT_EQ(1u, LayerCount(disabled, 0));
    // White at alpha 0x80, about half opaque.
    EXPECT_EQ(0x80FFFFFFu, ColourOf(LayerModel(disabled, 0, 0)));
}

// Sends fractions in and out of range and checks both the stored value and the two quads that show
// it.
TEST_F(GmCtlSkImageEffectTest, ChargeFillIsClampedAndARepeatedFractionDrawsNothingNew) {
    const FrameId id = Overlay(SkillImageChargeEffect::FrameProc, nullptr, {56, 56});
    auto*         charge = ObjectOf<SkillImageChargeEffect>(id);
    // The starting frame and timer are checked only for their range, one of 16 frames and less
    // than one step, so the test does not depend on where the animation begins.
    EXPECT_LT(charge->m_frame, 16u);
    EXPECT_LT(charge->m_frameTimer, SKILL_IMAGE_ANIM_STEP);
    const struct {
        float sent, stored, level;
    } rows[] = {{0.25f, 0.25f, 14}, {-3, 0, 0}, {0.5f, 0.5f, 28}, {7, 1, 56}, {NAN, 0, 0}};
    // The overlay is 56 units high, so the level is the fraction times 56: 0.25 gives 14. Out of
    // range values go to the nearer end, so 7 becomes 1, and NaN becomes 0.
    for (const auto& row : rows) {
        FrameSendMessage(id, SKILL_IMAGE_CHARGE_MSG_SET_FRACTION, (void*)&row.sent, nullptr);
        EXPECT_EQ(row.stored, charge->m_fraction) << row.sent;
        Pump();
        // There are two quads even at the ends: at level 0 the fill has no height, and at 56 the
        // stretched row has none.
        ASSERT_EQ(2u, LayerCount(id, 0));
        EXPECT_FLOAT_EQ(row.level, QuadRect(LayerModel(id, 0, 0)).y0) << "the stretched row from the level up";
        EXPECT_FLOAT_EQ(56, QuadRect(LayerModel(id, 0, 0)).y1);
        EXPECT_FLOAT_EQ(row.level, QuadRect(LayerModel(id, 0, 1)).y1) << "the fill below it";
    }
    const HGrModel before = LayerModel(id, 0, 1);
    // A reference, so the later check sees the live state. Bit 0 stands for layer 0 and is clear
    // once that layer is drawn.
    const FrameContentPart& content = FrameGet(id)->content;
    EXPECT_EQ(0u, content.dirtyLayers & 1) << "drawn";
    // Equal to what the last row stored, as NaN was turned into 0.
    const float again = 0;
    FrameSendMessage(id, SKILL_IMAGE_CHARGE_MSG_SET_FRACTION, (void*)&again, nullptr);
    EXPECT_EQ(0u, content.dirtyLayers & 1) << "the stored fraction again asks for no redraw";
    // The same model handle, so the layer was not rebuilt.
    EXPECT_EQ(before, LayerModel(id, 0, 1));
}

// Compares the overlay's blinking with a separate model of the rule, stepped at the same rate. A
// step of 1/64 s has an exact binary form, so adding up steps brings no rounding error to the
// comparison.
TEST_F(GmCtlSkImageEffectTest, ACountdownKeepsTheFillThenBlinksFasterAndHidesIt) {
    // The rule simulated independently in double precision: toggles once the countdown reaches
    // the threshold, each phase an eighth of what is left, between a sixteenth and a third.
    constexpr float DT = 1.0f / 64;
    std::vector<double> expected;
    {
        // Blinking starts when 4 of the 10 seconds are left, which puts the first toggle at 6 s.
        double countdown = 10, threshold = 4;
        for (int i = 1; countdown > 0; ++i) {
            countdown -= DT;
            // The end of the countdown is left out: there the fill is hidden for good, and that is
            // no blink.
            if (countdown > 0 && countdown <= threshold) {
                expected.push_back(i * (double)DT);
                // The next toggle is due one phase lower. At 4 s left an eighth is 0.5, capped to
                // 1/3, so the next one falls at about 3.67 s left. Below half a second left the
                // floor of 1/16 applies.
                threshold = std::max(countdown - std::clamp(countdown * 0.125, 0.0625, 1.0 / 3), 0.0);
            }
        }
    }
    const FrameId id     = Overlay(SkillImageChargeEffect::FrameProc);
    auto*         charge = ObjectOf<SkillImageChargeEffect>(id);
    const float   ten    = 10;
    FrameSendMessage(id, SKILL_IMAGE_CHARGE_MSG_SET_COUNTDOWN, (void*)&ten, nullptr);
    std::vector<double> toggles;
    u32                 hidden = 0;
    // 12 seconds of steps, 2 more than the countdown, so the hidden state is also seen to last
    // after the end.
    for (int i = 1; i <= 12 * 64; ++i) {
        Update(id, DT);
        // Matches the simulation by leaving out the change made when the countdown runs out.
        if (charge->m_hidden != hidden && charge->m_countdown > 0)
            toggles.push_back(i * (double)DT);
        hidden = charge->m_hidden;
    }
    EXPECT_EQ(1u, charge->m_hidden) << "hidden once the countdown ran out";
    ASSERT_FALSE(toggles.empty());
    EXPECT_NEAR(6.0, toggles.front(), DT) << "steady for the first 6 s";
    // Must hold before the loop below, which uses one index for both lists.
    ASSERT_EQ(expected.size(), toggles.size());
    for (size_t i = 0; i < toggles.size(); ++i)
        EXPECT_NEAR(expected[i], toggles[i], DT) << i;
    EXPECT_NEAR(1.0 / 3, toggles[1] - toggles[0], DT) << "the first phase a third of a second";
    EXPECT_NEAR(1.0 / 16, toggles.back() - toggles[toggles.size() - 2], DT) << "the last a sixteenth";

    // A new countdown shows the fill again; one of 0 or less never blinks.
    const float none = -2;
    // The fill is still hidden from the countdown before, so m_hidden at 0 shows that the message
    // itself brings it back.
    FrameSendMessage(id, SKILL_IMAGE_CHARGE_MSG_SET_COUNTDOWN, (void*)&none, nullptr);
    EXPECT_EQ(0u, charge->m_hidden);
    for (int i = 0; i < 64; ++i) {
        Update(id, DT);
        EXPECT_EQ(0u, charge->m_hidden);
    }
}

// Feeds one progress overlay a series of times, valid and not. The order of the rows matters: a
// flash depends on whether the new value is above the one the row before left on the bar.
TEST_F(GmCtlSkImageEffectTest, ProgressBarTakesServerTimesWithoutAsserting) {
    const FrameId id = Overlay(SkillImageProgressEffect::FrameProc, nullptr, {200, 100});
    // A flash is recognised by the bar turning white, so its normal colour has to be something
    // else.
    const u32     black = 0xFF000000;
    FrameSendMessage(id, SKILL_IMAGE_PROGRESS_MSG_SET_COLOR, (void*)&black, nullptr);
    Pump();
    const FrameId bar = FrameGetChild(id, 0);
    ASSERT_NE(0u, bar);
    EXPECT_EQ(SKILL_IMAGE_PROGRESS_BAR_MAX, CtlProgressGetMax(bar));
    const float4 r = RectOf(bar);
    // 0.85 of 200 is 170. The 30 units left over are split evenly, which puts the bar 15 units in
    // from the overlay's edge at 100.
    EXPECT_FLOAT_EQ(170, r.x1 - r.x0) << "0.85 of the width";
    EXPECT_FLOAT_EQ(115, r.x0) << "centred";
    EXPECT_FLOAT_EQ(104, r.y0) << "4 units up";

    const struct {
        // The value is the share of time left on a scale of 10000: 2 of 4 seconds give 5000 and 3
        // of 4 give 7500.
        float remaining, total;
        u32   value;
        // Expected where the value rises: 2500 to 7500 flashes, 5000 to 2500 does not.
        bool  flash;
        bool  runs;
    } rows[] = {
        {INF, 5, 10000, true, false},   // full and still, flashing up from empty
        {INF, 5, 10000, false, false},  // full again: no flash
        {3, 0, 0, false, false},        // no total: empty and still
        {2, 4, 5000, true, true},       // a restart above the empty bar flashes
        {1, 4, 2500, false, true},
        {3, 4, 7500, true, true},       // a longer time left flashes
        {-1, 5, 0, false, false},       // mended: nothing left
        {7, 5, 10000, true, true},      // mended: clamped to the total
        {3, -2, 0, false, false},       // mended: no time to run
        {NAN, 5, 0, false, false},
        {3, NAN, 0, false, false},
        {3e38f, 3e38f, 10000, true, false},  // the maximum times the time left is past any float
        {3e38f, INF, 0, false, false},
    };
    for (const auto& row : rows) {
        Pump();  // the bar's own fade settles
        // The colour is taken before the message because a bar that is already white could not
        // show a new flash.
        const HGrModel foreground = LayerModel(bar, 1, 0);
        const u32      colourBefore = ColourOf(foreground);
        const float    times[2] = {row.remaining, row.total};
        FrameSendMessage(id, SKILL_IMAGE_PROGRESS_MSG_SET_TIME, (void*)times, nullptr);
        EXPECT_EQ(row.value, BarValue(bar)) << row.remaining << "/" << row.total;
        const bool flashed = ColourOf(LayerModel(bar, 1, 0)) == 0xFFFFFFFFu && colourBefore != 0xFFFFFFFFu;
        EXPECT_EQ(row.flash, flashed) << row.remaining << "/" << row.total;
        for (int i = 0; i < 20; ++i)
            Pump();  // let a flash fade and the bar run
        if (row.runs)
            EXPECT_LT(BarValue(bar), row.value) << "runs down by itself";
        else
            EXPECT_EQ(row.value, BarValue(bar)) << "stays";
        // A running bar has moved on by now. Putting the row's value back and stopping it gives
        // the next row a known start; otherwise a bar that had run below 2500 would flash in the
        // row that expects no flash.
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, (void*)(uintptr_t)row.value, nullptr);
        CtlProgressSetRate(bar, 0);  // the next row starts from the value this one set
    }
}

// The clock starts with total minus remaining seconds elapsed, after the total is raised to at
// least 0 and the remaining time is kept between 0 and the total. So 4 of 8 starts at 4, 12 of 8
// at 0, and -1 of 5 at 5, already over. With both infinite the elapsed time is 0, not the NaN of a
// plain subtraction.
TEST_F(GmCtlSkImageEffectTest, RechargeClockRunsOnServerTimesAndNotifiesItsEnd) {
    const struct {
        float remaining, total;
        float elapsed, seconds;  // the clock's start
        bool  ends;              // within 10 s
    } rows[] = {
        {INF, INF, 0, INF, false}, {4, 8, 4, 8, true}, {8, 8, 0, 8, true}, {12, 8, 0, 8, true},
        {-1, 5, 5, 5, true},       {7, 5, 0, 5, true}, {3, 0, 0, 0, true}, {3, -2, 0, 0, true},
        {NAN, 5, 5, 5, true},
    };
    for (const auto& row : rows) {
        // Cleared for each row, as the parent's script adds to it across overlays.
        ended             = 0;
        const FrameId id  = Overlay(SkillImageRechargeEffect::FrameProc);
        auto*         rec = ObjectOf<SkillImageRechargeEffect>(id);
        const float   times[2] = {row.remaining, row.total};
        FrameSendMessage(id, SKILL_IMAGE_RECHARGE_MSG_START, (void*)times, nullptr);
        EXPECT_EQ(row.elapsed, rec->m_clock->m_elapsedSeconds) << row.remaining << "/" << row.total;
        EXPECT_EQ(row.seconds, rec->m_clock->m_seconds) << row.remaining << "/" << row.total;
        Pump();
        ASSERT_EQ(1u, LayerCount(id, 0));
        // Up to 10 seconds in steps of 0.1, enough for the longest finite row of 8. It stops at
        // the first notification.
        for (int i = 0; i < 100 && !ended; ++i)
            Update(id, 0.1f);
        EXPECT_EQ(row.ends ? 1 : 0, ended) << row.remaining << "/" << row.total;
        // Runs the real frame updates after the end, to show that a finished clock does not notify
        // again.
        for (int i = 0; i < 3; ++i)
            Pump(100);
        EXPECT_EQ(row.ends ? 1 : 0, ended) << "notified once: the ended clock hears no more updates";
        FrameDestroy(id);
    }
}

// The side of 70 keeps the expected numbers whole: 4/7 of it is 40, so a mark at the right starts
// at 30, and a seventh is 10.
TEST_F(GmCtlSkImageEffectTest, RequirementMarksSitInTheirCornersAndAWeaponHidesTheCombo) {
    const FrameId id = Overlay(SkillImageRequirementsEffect::FrameProc, nullptr, {70, 70});
    u32           failed = 7;
    FrameSendMessage(id, SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED, nullptr, &failed);
    EXPECT_EQ(1u, failed) << "marked failed until told";

    const struct {
        // In these rows a 6 in the first or second field leaves out that field's mark, and a 9 in
        // the third leaves out the weapon's. The third row has the same second field as the row
        // before it, but its weapon takes the place of the combo mark.
        SkillImageRequirements state;
        u32                    layer5;
        bool                   weapon;    // the second mark is the weapon's
        u32                    firstArt;  // of layer 5's first mark
    } rows[] = {
        {{1, 6, 9, 0}, 1, false, 164476},
        {{6, 2, 9, 1}, 1, false, 164477},
        {{6, 2, 4, 1}, 1, true, 158160},
        {{5, 4, 8, 1}, 2, true, 164476},
        {{0, 0, 9, 0}, 2, false, 164476},
    };
    // Each row differs from the state before it, and the first differs from the initial failed
    // state, so the first send must report a change.
    for (const auto& row : rows) {
        u32 changed = 9;
        FrameSendMessage(id, SKILL_IMAGE_REQUIREMENTS_MSG_SET, (void*)&row.state, &changed);
        EXPECT_EQ(1u, changed);
        Pump();
        // Layer 0 is drawn only while the requirements are failed; the marks of layer 5 do not
        // depend on that.
        EXPECT_EQ(row.state.requirementsFailed ? 1u : 0u, LayerCount(id, 0));
        ASSERT_EQ(row.layer5, LayerCount(id, 5));
        EXPECT_EQ(Art(row.firstArt), ArtOf(LayerModel(id, 5, 0)));
        for (u32 i = 0; i < row.layer5; ++i) {
            const HGrModel model = LayerModel(id, 5, i);
            const float4   r     = QuadRect(model);
            // Chosen by art and not by index, because the rows put different marks first.
            if (ArtOf(model) == Art(164476)) {
                EXPECT_FLOAT_EQ(30, r.x0) << "4/7 square at the top right";
                EXPECT_FLOAT_EQ(30, r.y0);
                EXPECT_FLOAT_EQ(70, r.x1);
            } else if (ArtOf(model) == Art(164477)) {
                EXPECT_FLOAT_EQ(0, r.x0) << "4/7 square at the top left";
                EXPECT_FLOAT_EQ(40, r.x1);
                EXPECT_FLOAT_EQ(30, r.y0);
            } else {
                EXPECT_TRUE(row.weapon);
                EXPECT_EQ(Art(158160), ArtOf(model));
                EXPECT_FLOAT_EQ(-10, r.y0) << "reaching a seventh below the bottom";
                EXPECT_NEAR(26.25, r.x1, 1);
            }
        }
        u32 again = 9;
        FrameSendMessage(id, SKILL_IMAGE_REQUIREMENTS_MSG_SET, (void*)&row.state, &again);
        EXPECT_EQ(0u, again) << "the same state again changes nothing";
        // The pump has drawn the layers already, so a dirty bit here could only come from the
        // repeated message.
        EXPECT_EQ(0u, FrameGet(id)->content.dirtyLayers);
        FrameSendMessage(id, SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED, nullptr, &failed);
        EXPECT_EQ(row.state.requirementsFailed, failed);
    }
}

// Follows the placeholder from a missing file to its arrival, its fade and its own removal.
TEST_F(GmCtlSkImageEffectTest, DownloadPlaceholderFadesOnceItsFileArrives) {
    constexpr u32 ICON = 70001;
    // The file id itself travels in the pointer argument; it is not an address.
    const FrameId id = Overlay(SkillImageDownloadEffect::FrameProc, (void*)(uintptr_t)ICON);
    Pump();
    ASSERT_EQ(1u, LayerCount(id, 0));
    EXPECT_EQ(Art(257172), ArtOf(LayerModel(id, 0, 0)));
    // 2.5 seconds without the file: the placeholder must neither fade nor go away.
    for (int i = 0; i < 10; ++i)
        Pump(250);
    EXPECT_TRUE(FrameIsValid(id));
    EXPECT_FLOAT_EQ(1, FrameGetOpacity(id)) << "polling while the file is missing";

    HFile file = FileOpenStream(archive, ICON, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_NE(file, nullptr);
    // One byte is no usable icon, so it is the presence of the file that starts the fade and not
    // its content.
    const u8 byte = 1;
    FileWrite(file, &byte, 1);
    HandleClose(file);
    float lowest = 1;
    for (int i = 0; i < 40 && FrameIsValid(id); ++i) {
        Pump(100);
        // Checked again after the pump, which may have removed the frame since the loop's own
        // check.
        if (FrameIsValid(id))
            lowest = std::min(lowest, FrameGetOpacity(id));
    }
    EXPECT_LT(lowest, 1.0f) << "fading";
    EXPECT_FALSE(FrameIsValid(id)) << "gone once faded";
}

// The binding that FindBinding hands out. It sits outside the fixture because the finder is a
// plain function without a context argument.
UiGamepadBinding s_binding;
// Finds a binding for whatever key is asked and echoes that key into the result.
u32 FindBinding(u32 frameKey, UiGamepadBinding* out) {
    *out          = s_binding;
    out->frameKey = frameKey;
    return 1;
}

// Replaces the gamepad input with stubs, so the label's key is known and the test can move its
// binding between modifier layers.
TEST_F(GmCtlSkImageEffectTest, HotkeyLabelOfAnInactiveModifierIsHalfOpaque) {
    UiInputProcs procs{};
    procs.gamepadGetActive   = [] { return (i32)0; };
    procs.gamepadGetFamily   = [](i32) { return 1u; };
    procs.gamepadFindBinding = FindBinding;
    UiInputSetProcs(&procs);
    const FrameId id = Overlay(SkillImageHotkeyEffect::FrameProc, nullptr, {24, 24});
    Pump();
    EXPECT_EQ(0u, LayerCount(id, 0)) << "no key yet";
    const struct {
        u32   layer;
        float opacity;
    } rows[] = {{0, 1.0f}, {1, 0.5f}, {2, 0.5f}, {0, 1.0f}};
    // The last row returns to layer 0, so the label must also get back to full opacity after being
    // dimmed.
    for (const auto& row : rows) {
        // Set before the two messages, because the lookup reads it through the stub. The third
        // value is the layer under test.
        s_binding = {0, 3, row.layer, 0};
        Deliver(id, FRAME_MSG_GAMEPAD_LAYER, nullptr);
        FrameSendMessage(id, SKILL_IMAGE_HOTKEY_MSG_SET_ACTION, (void*)(uintptr_t)CONST_KEY_FIRST, nullptr);
        Pump();
        EXPECT_EQ(1u, LayerCount(id, 0)) << row.layer;
        EXPECT_FLOAT_EQ(row.opacity, FrameGetOpacity(id)) << row.layer;
    }
    float2       size;
    // The width of 100 is more than the label needs and leaves it at 24, while the height of 10 is
    // less and cuts it down to 10.
    const float2 room{100, 10};
    FrameMeasureIn(&size, id, &room);
    EXPECT_FLOAT_EQ(24, size.x);
    EXPECT_FLOAT_EQ(10, size.y);
    FrameSendMessage(id, SKILL_IMAGE_HOTKEY_MSG_SET_ACTION, nullptr, nullptr);
    Pump();
    EXPECT_EQ(0u, LayerCount(id, 0)) << "action 0 shows nothing";
    // Takes the stubs out again so that they do not reach later tests.
    UiInputSetProcs(nullptr);
    UiInputReleaseImages();
}

// Each bad input must stop at an assertion. The death tests run in child processes, so the
// overlays made here stay usable from one check to the next.
TEST_F(GmCtlSkImageEffectTest, BrokenInvariants) {
    const FrameId hotkey = Overlay(SkillImageHotkeyEffect::FrameProc);
    // CONST_KEY_TERM lies outside the accepted actions, unlike 0, which the label takes as no
    // action.
    EXPECT_DEATH(FrameSendMessage(hotkey, SKILL_IMAGE_HOTKEY_MSG_SET_ACTION, (void*)(uintptr_t)CONST_KEY_TERM, nullptr),
                 "actionId >= CONST_KEY_FIRST");
    const FrameId requirements = Overlay(SkillImageRequirementsEffect::FrameProc);
    // The query writes its answer through the second pointer, so a null one is refused.
    EXPECT_DEATH(FrameSendMessage(requirements, SKILL_IMAGE_REQUIREMENTS_MSG_GET_FAILED, nullptr, nullptr),
                 "requirementsFailed");
    // The 10 is one more than the largest weapon type used in the rows of the requirements test.
    const SkillImageRequirements bad{6, 6, 10, 0};
    EXPECT_DEATH(FrameSendMessage(requirements, SKILL_IMAGE_REQUIREMENTS_MSG_SET, (void*)&bad, nullptr),
                 "msg.requiredWeaponType <= SKILL_STIPULATIONS_WEAPON_TYPES");
    // Without a create parameter the file id is 0, and there is nothing to wait for.
    EXPECT_DEATH(Overlay(SkillImageDownloadEffect::FrameProc), "m_pendingFileId");
}

}  // namespace
