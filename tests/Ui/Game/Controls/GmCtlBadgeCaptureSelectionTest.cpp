// The badge list's measure and layout with its kept texts, the capture flash's fade, spin and
// end, and the selection frame's border.
#include "Support/UiCtlTestUtil.h"

#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FramePrivate.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Ui/Game/Controls/GmCtlBadgeList.h"
#include "Ui/Game/Controls/GmCtlSelection.h"
#include "Ui/Game/Controls/GmCtlSkCapture.h"

#include <cmath>
#include <numbers>
#include <vector>

using uitest::UiTest;

namespace {

// Tests three small controls by sending them messages and then looking at what they made: child
// rectangles and tooltips for the badge list, the model's colour and transforms for the flash, and
// layer counts for the selection frame. Most checks pump frames so that layout and drawing take
// place. The flash is stepped by hand instead, because its values depend on the exact time passed.
class GmCtlSmallTest : public UiTest {
protected:
    // Calls the procedure of the frame's first class directly, with a header built from that
    // class's slot. The message does not go through the frame system, so a test decides the exact
    // time step the control receives.
    static void Deliver(FrameId id, u32 msgId, void* p1) {
        FrameClassSlot&   slot = FrameClassAt(FrameGet(id), 0);
        const FrameMsgHdr hdr{id, msgId, &slot.param, 0, slot.flags, 0};
        slot.proc(&hdr, p1, nullptr);
    }
    // Starts from the first child and asks for the next one after the last found, until 0 ends the
    // walk.
    static std::vector<FrameId> Children(FrameId id) {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, c))
            out.push_back(c);
        return out;
    }
};

TEST_F(GmCtlSmallTest, BadgeListMeasuresAndPlacesItsBadges) {
    // A full list wants 64 for each badge, so bits 5 with two badges want 128. A compact one wants
    // 64 plus 16 for each further badge: 80 for two and 96 for three. Bit value 8 lies beyond the
    // three slots and adds nothing.
    const struct {
        u32   bits;
        bool  compact;
        float width;
    } widths[] = {{0, false, 0}, {0, true, 0}, {1, false, 64}, {5, false, 128}, {7, false, 192},
                  {1, true, 64},  {6, true, 80}, {7, true, 96},   {8, false, 0}};
    for (const auto& row : widths)
        EXPECT_FLOAT_EQ(row.width, GmCtlBadgeListMeasure(row.bits, row.compact)) << row.bits << row.compact;

    // Badges are scaled by the tighter of width and height, never above 64. They are placed 3/4 of
    // a side apart, or 1/4 when compact, so neighbours overlap. In the row of 96 by 100 the scale
    // is 96 / 192 = 0.5, giving side 32, step 24 and y = (100 - 32) / 2 = 34.
    const struct {
        u32   bits;
        bool  compact;
        float2 size;
        u32   children;
        float side, step, y;
    } rows[] = {
        {7, false, {300, 64}, 3, 64, 48, 0},
        {7, true, {300, 64}, 3, 64, 16, 0},
        {3, false, {300, 32}, 2, 32, 24, 0},
        {7, false, {96, 100}, 3, 32, 24, 34},  // narrower than the 192 wanted: half size, centred
        {0, false, {300, 64}, 0, 0, 0, 0},
    };
    for (const auto& row : rows) {
        const FrameId list = Control(root, 1, GmCtlBadgeListProc, {10, 10}, row.size, 0, (void*)(uintptr_t)row.bits);
        FrameSendMessage(list, GM_CTL_BADGE_LIST_MSG_SET_COMPACT, (void*)(uintptr_t)row.compact, nullptr);
        Pump();
        const std::vector<FrameId> children = Children(list);
        ASSERT_EQ(row.children, children.size()) << row.bits;
        for (size_t i = 0; i < children.size(); ++i) {
            const float4 r = RectOf(children[i]);
            const float4 l = RectOf(list);
            EXPECT_FLOAT_EQ(row.step * i, r.x0 - l.x0) << row.bits << " badge " << i;
            EXPECT_FLOAT_EQ(row.side, r.x1 - r.x0);
            EXPECT_FLOAT_EQ(row.y, r.y0 - l.y0);
        }
        float2 measured;
        // Measured without a limit, the list reports the width it wants and not the one it was
        // placed with, so the narrow row still gives 192.
        FrameMeasure(&measured, list);
        EXPECT_FLOAT_EQ(GmCtlBadgeListMeasure(row.bits, row.compact), measured.x) << row.bits;
        FrameDestroy(list);
    }
    const FrameId list = Control(root, 1, GmCtlBadgeListProc, {10, 10}, {200, 64}, 0, (void*)(uintptr_t)1);
    const float2  room{96, 32};
    float2        measured;
    // The list was created with one badge, so the new bits must change the wanted width from 64 to
    // 192 before the room is applied.
    FrameSendMessage(list, GM_CTL_BADGE_LIST_MSG_SET_BITS, (void*)(uintptr_t)7, nullptr);
    FrameMeasureIn(&measured, list, &room);
    EXPECT_FLOAT_EQ(96, measured.x) << "scaled by min(96 / 192, 32 / 64, 1)";
    EXPECT_FLOAT_EQ(32, measured.y);
}

TEST_F(GmCtlSmallTest, ABadgeTextIsKeptForItsSlotUntilTheSlotShows) {
    const FrameId list = Control(root, 1, GmCtlBadgeListProc, {10, 10}, {200, 64}, 0, (void*)(uintptr_t)1);
    const GmCtlBadgeText text{2, u"Third"};
    // Slot 2 has no badge yet, since the bits are 1. The text must be stored without creating a
    // child for it.
    FrameSendMessage(list, GM_CTL_BADGE_LIST_MSG_SET_TEXT, (void*)&text, nullptr);
    ASSERT_EQ(1u, Children(list).size());
    EXPECT_EQ(0, FrameHasTooltip(FrameGetChild(list, 0))) << "slot 0 has no text and icon value 0";
    // Bits 5 show slots 0 and 2. A child's id is its slot number and not its position, so the
    // second badge is found as child 2.
    FrameSendMessage(list, GM_CTL_BADGE_LIST_MSG_SET_BITS, (void*)(uintptr_t)5, nullptr);
    ASSERT_EQ(2u, Children(list).size());
    EXPECT_NE(0, FrameHasTooltip(FrameGetChild(list, 2))) << "the kept text is the badge's tooltip";
    EXPECT_EQ(0, FrameHasTooltip(FrameGetChild(list, 0)));
    // Slots run from 0 to 2, so index 3 breaks the bound that the message checks.
    const GmCtlBadgeText bad{3, u"x"};
    EXPECT_DEATH(FrameSendMessage(list, GM_CTL_BADGE_LIST_MSG_SET_TEXT, (void*)&bad, nullptr),
                 "badgeIndex < CHAR_BADGES");
}

TEST_F(GmCtlSmallTest, CaptureFlashFadesInSpinsAndEndsAfterThreeSeconds) {
    const FrameId flash = Control(root, 2, GmCtlSkCaptureProc, {100, 100}, {40, 60});
    Pump();
    ASSERT_EQ(1u, LayerCount(flash, GM_CTL_SK_CAPTURE_LAYER));
    const HGrModel model = LayerModel(flash, GM_CTL_SK_CAPTURE_LAYER, 0);
    const CIGrModel* m = IGrModelFromHandle(model);
    EXPECT_EQ(GM_CTL_SK_CAPTURE_CATEGORY, m->m_category);
    auto* capture = (GmCtlSkCapture*)FrameClassAt(FrameGet(flash), 0).param;
    // The pump above has already moved the flash on by some time. Setting it back to 0 makes the
    // times in the table exact.
    capture->m_elapsed = 0;

    // Where group g's transform takes the quad's corner (1, 0): its distance from the centre
    // and its angle, clockwise.
    auto corner = [&](u32 group, double* distance, double* angle) {
        // Loads the group's transform as the world transform, which the point is then taken
        // through in place. The centre (20, 30) is half of the 40 by 60 frame.
        GrModelLoadTransform(model, group);
        Vec3 p{1, 0, 0};
        GrTransformPoints(GR_TRANSFORM_WORLD, false, 1, &p);
        const double dx = p.x - 20, dy = p.y - 30;
        *distance = std::hypot(dx, dy);
        *angle    = std::atan2(-dy, dx);
    };
    // With p = at / 3, alpha rises over the first tenth and falls over the last, so 0.15 s (p =
    // 0.05) and 2.85 s (p = 0.95) both give half, 127. Groups 0 and 1 shrink by 1 - p / 4 and
    // group 2 by 1.5 (1 - p / 2): at 1.5 s these are 0.875 and 1.125.
    const struct {
        float  at;     // seconds, each step from the last
        u32    alpha;  // the model colour's byte
        double scale0, scale2;
    } rows[] = {
        {0.15f, 127, 1 - 0.25 * 0.05, 1.5 * (0.95 * 0.5 + 0.5)},
        {0.3f, 255, 0.975, 1.5 * 0.95},
        {1.5f, 255, 0.875, 1.125},
        {2.7f, 255, 0.775, 1.5 * 0.55},
        {2.85f, 127, 0.7625, 1.5 * 0.525},
        {3.0f, 0, 0.75, 0.75},
    };
    float  at = 0;
    double s  = 0;  // the sense of turning, taken from the first row
    for (const auto& row : rows) {
        // The control adds up the steps it is given, so it gets the difference from the previous
        // row, not the time itself.
        float step = row.at - at;
        at         = row.at;
        Deliver(flash, FRAME_MSG_PREPARE, &step);
        ASSERT_TRUE(FrameIsValid(flash));
        const u32 colour = m->m_submodel[0].argbColor;
        EXPECT_NEAR((int)row.alpha, (int)(colour & 0xFF), 1) << row.at;
        EXPECT_EQ(colour & 0xFF, colour >> 24) << "every channel";
        // The base distance is 0.8 of the mean side: (40 + 60) / 2 = 50, times 0.8 gives 40. A
        // row's scales are multiplied by it.
        const double p = row.at / 3.0, d = (40 + 60) / 2.0 * 0.8;
        double dist0, ang0, dist1, ang1, dist2, ang2;
        corner(0, &dist0, &ang0);
        corner(1, &dist1, &ang1);
        corner(2, &dist2, &ang2);
        EXPECT_NEAR(d * row.scale0, dist0, 1e-3) << row.at;
        EXPECT_NEAR(d * row.scale0, dist1, 1e-3) << row.at;
        EXPECT_NEAR(d * row.scale2, dist2, 1e-3) << row.at;
        // One sense of turning s for all three: group 0 by pi p, group 1 the other way by
        // 3 pi p / 5, group 2 by pi p / 2.
        auto wrap = [](double a) { return std::remainder(a, 2 * std::numbers::pi); };
        if (!s)
            s = std::fabs(wrap(ang0 - std::numbers::pi * p)) < 1e-3 ? 1 : -1;
        EXPECT_NEAR(0, wrap(ang0 - s * std::numbers::pi * p), 1e-3) << "group 0 turns by pi p at " << row.at;
        EXPECT_NEAR(0, wrap(ang1 + s * 3 * std::numbers::pi * p / 5), 1e-3) << "group 1 the other way at " << row.at;
        EXPECT_NEAR(0, wrap(ang2 - s * std::numbers::pi * p / 2), 1e-3) << row.at;
    }
    // At exactly 3 s the frame was still valid with alpha 0. The next step, however small, takes
    // it past the end and it destroys itself.
    float step = 0.01f;
    Deliver(flash, FRAME_MSG_PREPARE, &step);
    EXPECT_FALSE(FrameIsValid(flash)) << "gone after 3 s";
    // Progress below 0 and above 1 is included, so the alpha must stay within its range even for a
    // step that overshoots.
    for (float p : {-0.1f, 0.0f, 0.05f, 0.1f, 0.5f, 0.9f, 0.95f, 1.0f, 1.2f})
        EXPECT_TRUE(GmCtlSkCaptureAlpha(p) >= 0 && GmCtlSkCaptureAlpha(p) <= 1) << p;
}

TEST_F(GmCtlSmallTest, SelectionFrameDrawsItsBorderOnlyWhenMarked) {
    const FrameId cell = Control(root, 3, GmCtlSelectionProc, {50, 50}, {100, 40});
    Pump();
    EXPECT_EQ(0u, LayerCount(cell, 0)) << "neither selected nor highlighted";
    // The steps build on one another. The border appears with the highlight, stays when selection
    // is added, survives the highlight going because the cell is still selected, and disappears
    // once both are off.
    const struct {
        u32  msg;
        bool on;
        u32  layer0;
    } rows[] = {{GM_CTL_SELECTION_MSG_HIGHLIGHT, true, 1}, {GM_CTL_SELECTION_MSG_SELECT, true, 1},
                {GM_CTL_SELECTION_MSG_HIGHLIGHT, false, 1}, {GM_CTL_SELECTION_MSG_SELECT, false, 0}};
    for (const auto& row : rows) {
        FrameSendMessage(cell, row.msg, (void*)(uintptr_t)row.on, nullptr);
        // Read before the pump, since drawing the frame clears the dirty layers. The repeated
        // message after the pump must then leave them at 0.
        EXPECT_NE(0u, FrameGet(cell)->content.dirtyLayers) << "a change redraws";
        Pump();
        EXPECT_EQ(row.layer0, LayerCount(cell, 0)) << row.msg << row.on;
        FrameSendMessage(cell, row.msg, (void*)(uintptr_t)row.on, nullptr);
        EXPECT_EQ(0u, FrameGet(cell)->content.dirtyLayers) << "the same state again draws nothing new";
    }
    EXPECT_EQ(0u, FrameGet(cell)->mouseFlags) << "transparent to the mouse";
}

}  // namespace
