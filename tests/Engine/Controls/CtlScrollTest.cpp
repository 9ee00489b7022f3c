// The scroll bar: clamping, thumb sizes, arrow repeat, keys, ensure-visible requests, reversed
// drags, smooth scrolling against the closed-form critically damped spring, and its colours.
#include "Support/CtlTestUtil.h"

#include "Engine/Controls/CtlTest.h"

#include <cmath>

namespace {

using namespace ctltest;

// Models the contract between bar and owner: the bar asks for a position by notification, and the
// parent sends it back with message 93. The scripts record what was asked, so tests can check
// requests apart from the resulting position.
class CtlScrollTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        // The parent applies every requested position, as a list or a view does.
        Scripts()[parent] = [this](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId != FRAME_MSG_NOTIFY)
                return 0;
            const auto* n = (const FrameMsgNotify*)p1;
            // Ids below FRAME_NOTIFY_EX are dropped, so the recorded list holds the control's own
            // notifications and not those of the frame system.
            if (n->notifyId < FRAME_NOTIFY_EX)
                return 0;
            heard.push_back(n->notifyId);
            if (n->notifyId == CTL_SCROLL_NOTIFY_POSITION) {
                positions.push_back((u32)(unsigned_ptr)n->p1);
                // With apply off the request is recorded but the bar stays where it was.
                if (apply)
                    CtlMsgSend93(n->frameId, n->p1);
            }
            return 0;
        };
    }
    // A vertical bar 12 wide whose lower-left corner is at (100, 100), with a range and page.
    FrameId Bar(float length, u32 max, u32 page, u32 style = 0) {
        const float2 size = (style & CTL_SCROLL_STYLE_HORIZONTAL) ? float2{length, 12} : float2{12, length};
        const FrameId id = Control(parent, 3, CtlScrollProc, {100, 100}, size, style);
        CtlScrollRange range{0, max};
        CtlMsgSend94(id, &range);
        CtlMsgSend92(id, CtlArg(page));
        return id;
    }
    static u32 Pos(FrameId id) { return CtlBtnGetPushed(id); }  // 88 has one shape for every kind
    // Finds the control's own state, the parameter of its slot among the frame's classes, which
    // CtlScrollGetSmoothForTest takes. Gives null if the frame has no such class.
    static const void* Object(FrameId id) {
        for (u32 i = 0; i < FrameGet(id)->classCount; ++i)
            if (const FrameClassSlot* slot = &FrameClassAt(FrameGet(id), i); slot->proc == CtlScrollProc)
                return slot->param;
        return nullptr;
    }
    // Screen y of a distance t from the top of a bar at y 100.
    static float Y(float length, float t) { return 100 + length - t; }

    FrameId          parent = 0;
    bool             apply = true;
    std::vector<u32> heard, positions;
};

// The highest position is max - page + 1: 99 - 10 + 1 = 90, and 20 - 5 + 1 = 16. A page as long as
// the range or longer leaves just the minimum. The last rows check that the full u32 range does
// not overflow.
TEST_F(CtlScrollTest, SettersClampThePositionAndThePageIsAtLeastOne) {
    struct Row {
        u32 min, max, page, pos, want;
    } rows[] = {
        {0, 99, 10, 95, 90},   {0, 99, 10, 50, 50},     {0, 99, 100, 50, 0},   {0, 99, 200, 7, 0},
        {10, 20, 5, 0, 10},    {10, 20, 5, 99, 16},     {0, 0xFFFFFFFF, 1, 0xFFFFFFFF, 0xFFFFFFFF},
        {0, 0xFFFFFFFF, 0x10, 0xFFFFFFFF, 0xFFFFFFF0},
    };
    const FrameId id = Bar(124, 0, 1);
    for (const Row& r : rows) {
        CtlScrollRange range{r.min, r.max};
        CtlMsgSend94(id, &range);
        CtlMsgSend92(id, CtlArg(r.page));
        // The position goes last because it is clamped against the range and page just set; the
        // bar is reused from row to row.
        CtlMsgSend93(id, CtlArg(r.pos));
        EXPECT_EQ(r.want, Pos(id)) << r.min << ".." << r.max << " page " << r.page << " pos " << r.pos;
        // Widened to u64 because the full range has 0x100000000 lines, which would wrap to 0 in
        // u32.
        EXPECT_EQ(r.page < (u64)r.max - r.min + 1, CtlScrollIsNeeded(id) != 0);
    }
    for (u32 page : {0u, 1u}) {
        CtlMsgSend92(id, CtlArg(page));
        EXPECT_EQ(1u, CtlBtnGetChecked(id)) << "87 reads the page: " << page << " gives 1";
    }
    CtlScrollRange out;
    CtlScrollGetRange(&out, id);
    EXPECT_EQ(0xFFFFFFFFu, out.max);
}

// In proportion, 10 of 1000 lines would give thumbs of 1 and 0.5. The expected 32 is a lower
// limit, and on the track of 50 the thumb is 25, half of it.
TEST_F(CtlScrollTest, AThousandLinePageOfTenGivesThumbsOfThirtyTwoAndTwentyFive) {
    for (float length : {124.0f, 74.0f}) {  // tracks of 100 and 50 between the 12-long arrows
        const FrameId id = Bar(length, 999, 10);
        Pump();
        // Layer 5 holds the thumb alone, and layer 4 the track followed by the arrows.
        ASSERT_EQ(1u, LayerCount(id, 5));
        const float4 thumb = QuadRect(LayerModel(id, 5, 0));
        EXPECT_FLOAT_EQ(thumb.y1 - thumb.y0, length > 100 ? 32.0f : 25.0f);
        EXPECT_FLOAT_EQ(thumb.y1, length - 12) << "at the top: position 0";
        EXPECT_PRED2(NearColour, 0xFF808080u, ColourOfLayer(id, 5));
        ASSERT_EQ(3u, LayerCount(id, 4)) << "track and two arrows";
        EXPECT_PRED2(NearColour, 0xFFC8C8C8u, ColourOfLayer(id, 4, 0));
        EXPECT_PRED2(NearColour, 0xFF606060u, ColourOfLayer(id, 4, 1));
        EXPECT_PRED2(NearColour, 0xFF606060u, ColourOfLayer(id, 4, 2));
        FrameDestroy(id);
    }
    const FrameId fits = Bar(124, 9, 10);
    Pump();
    const float4 thumb = QuadRect(LayerModel(fits, 5, 0));
    EXPECT_FLOAT_EQ(thumb.y1 - thumb.y0, 100) << "a page covering the range fills the track";
}

TEST_F(CtlScrollTest, HoldingAnArrowRepeatsAfterHalfASecondThenEveryTenthUntilThePointerLeaves) {
    const FrameId id = Bar(124, 999, 10);
    Pump();
    // The lower arrow covers x 100..112 and y 100..112, so this point is inside it.
    Mouse(EVENT_MOUSE_MOVE, 0, 106, 106, 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 106, 106, 1);  // the forward arrow at the bottom
    Pump(10);
    EXPECT_EQ(std::vector<u32>{CTL_SCROLL_NOTIFY_LINE_FORWARD}, heard);
    EXPECT_EQ(CTL_SCROLL_ELEMENT_LINE_FORWARD, CtlScrollGetElement(id));
    std::vector<float> times;
    size_t seen = heard.size();
    // Starts at 10 because the press was pumped for 10 ms already. The last pump ends at 0.76 s,
    // after the repeats at 0.5, 0.6 and 0.7 and before the one due at 0.8.
    for (int ms = 10; ms < 760; ms += 10) {
        Pump(10);
        if (heard.size() != seen) {
            times.push_back((ms + 10) / 1000.0f);
            seen = heard.size();
        }
    }
    // Seen at 10 ms steps; each repeat is armed when the last one ran.
    ASSERT_EQ(3u, times.size());
    EXPECT_NEAR(times[0], 0.5f, 0.02f);
    EXPECT_NEAR(times[1] - times[0], 0.1f, 0.015f);
    EXPECT_NEAR(times[2] - times[1], 0.1f, 0.015f);
    // The button stays down, so the pointer's position alone has to stop the repeat. The 0.3 s
    // pumped next would hold about three more; the count stays at one press and three repeats.
    Mouse(EVENT_MOUSE_MOVE, 0, 300, 300, 1);  // away from the arrow
    for (int i = 0; i < 30; ++i)
        Pump(10);
    EXPECT_EQ(4u, heard.size()) << "the repeat stops while the pointer is elsewhere";
    Mouse(EVENT_MOUSE_UP, 0, 300, 300, 0);
    Pump();
    EXPECT_EQ(CTL_SCROLL_ELEMENT_NONE, CtlScrollGetElement(id));
}

TEST_F(CtlScrollTest, KeysNotifyTheirDirectionsAndReverseSwapsThem) {
    for (u32 style : {0u, CTL_SCROLL_STYLE_REVERSE}) {
        const FrameId id = Bar(124, 99, 10, style);
        // Drops whatever the previous style left, so the comparison sees one style's keys.
        heard.clear();
        for (u32 key : {CTL_KEY_DOWN, CTL_KEY_RIGHT, CTL_KEY_UP, CTL_KEY_LEFT, CTL_KEY_PAGE_DOWN, CTL_KEY_PAGE_UP,
                        CTL_KEY_SPACE}) {
            FrameMsgKey msg{key, 0, 0};
            // Dispatched straight to the frame, so the test does not depend on keyboard focus.
            FrameDispatch(FrameGet(id), FRAME_MSG_KEY_DOWN, &msg, nullptr);
        }
        // Seven keys give six ids: the space key sends nothing. Reversing swaps 7 with 8 and 9
        // with 10.
        const std::vector<u32> want = style ? std::vector<u32>{8, 8, 7, 7, 10, 9} : std::vector<u32>{7, 7, 8, 8, 9, 10};
        EXPECT_EQ(want, heard) << style;
        FrameDestroy(id);
    }
}

// Each wanted value is the position 10 clamped between last - page and first. For 25..28 that is
// 18..25, giving 18; for 15..40 it is 15..30, giving 15. For 5..30 it is 5..20, which already
// contains 10, so nothing is asked.
TEST_F(CtlScrollTest, EnsureVisibleAsksForTheNearestPositionShowingTheSpan) {
    struct Row {
        u32 first, last;
        i64 want;  // -1: no request
    } rows[] = {
        {12, 15, -1}, {10, 20, -1}, {5, 30, -1}, {0, 25, -1}, {5, 8, 5}, {25, 28, 18}, {0, 15, 5}, {15, 40, 15}, {0, 3, 0},
        {95, 99, 89},
    };
    const FrameId id = Bar(124, 99, 10);
    apply = false;
    for (const Row& r : rows) {
        // Puts the bar back at 10 for each row; the list is cleared afterwards so that it holds
        // the answer to the message alone.
        CtlMsgSend93(id, CtlArg(10));
        positions.clear();
        CtlScrollRange span{r.first, r.last};
        FrameSendMessage(id, CTL_SCROLL_MSG_ENSURE_VISIBLE, &span, nullptr);
        if (r.want < 0)
            EXPECT_TRUE(positions.empty()) << r.first << ".." << r.last;
        else
            EXPECT_EQ(std::vector<u32>{(u32)r.want}, positions) << r.first << ".." << r.last;
    }
}

TEST_F(CtlScrollTest, AReversedThumbDragsToTheMirroredPosition) {
    // Range 0..99, page 10, track 100: a thumb of 32 and 68 / 90 units a line.
    const float step = 68.0f / 90;
    const FrameId normal = Bar(124, 99, 10);
    Pump();
    // At position 0 the thumb covers distances 12..44 from the top, so 20 grabs it. Moving 50
    // steps down must then give position 50.
    Mouse(EVENT_MOUSE_MOVE, 0, 106, Y(124, 20), 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 106, Y(124, 20), 1);
    Pump();
    EXPECT_EQ(CTL_SCROLL_ELEMENT_THUMB, CtlScrollGetElement(normal));
    Mouse(EVENT_MOUSE_MOVE, 0, 106, Y(124, 20 + 50 * step), 1);
    Mouse(EVENT_MOUSE_UP, 0, 106, Y(124, 20 + 50 * step), 0);
    Pump();
    EXPECT_EQ(std::vector<u32>{50}, positions);
    // The second bar takes the same place and child code, so the first must go.
    FrameDestroy(normal);
    positions.clear();

    const FrameId reversed = Bar(124, 99, 10, CTL_SCROLL_STYLE_REVERSE);
    Pump();
    const float4 thumb = QuadRect(LayerModel(reversed, 5, 0));
    EXPECT_FLOAT_EQ(thumb.y0, 12) << "position 0 of a reversed bar sits at the forward end";
    // The reversed thumb covers y 12..44 of the bar, distances 80..112 from the top. 88 is inside
    // it, and dragging up now raises the position.
    Mouse(EVENT_MOUSE_MOVE, 0, 106, Y(124, 88), 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 106, Y(124, 88), 1);
    Pump();
    Mouse(EVENT_MOUSE_MOVE, 0, 106, Y(124, 88 - 50 * step), 1);
    Mouse(EVENT_MOUSE_UP, 0, 106, Y(124, 88 - 50 * step), 0);
    Pump();
    EXPECT_EQ(std::vector<u32>{50}, positions);
}

// x(t) = target + (c + omega c t) e^(-omega t), c the start minus the target, omega = 2 / 0.08.
double Spring(double target, double c, double t) {
    const double omega = 25;
    // At t = 0 this gives the start, and its slope there is 0: the scroll begins at rest.
    return target + (c + omega * c * t) * std::exp(-omega * t);
}

TEST_F(CtlScrollTest, SmoothScrollingFollowsTheCriticallyDampedSpringAndStopsItself) {
    struct Row {
        float step, tolerance;
    } rows[] = {{0.001f, 0.01f}, {1.0f / 60, 0.5f}};
    for (const Row& row : rows) {
        const FrameId id = Bar(124, 1000, 10);
        positions.clear();
        // The parent answers each step with message 93 while the animation runs, and that must not
        // end it, or the last position would fall short of 100.
        FrameSendMessage(id, CTL_SCROLL_MSG_SCROLL_BY, CtlArg(100), nullptr);
        float state[4];
        ASSERT_EQ(1, CtlScrollGetSmoothForTest(Object(id), state));
        EXPECT_FLOAT_EQ(state[2], 100);
        double t = 0, worst = 0;
        int steps = 0;
        // The limit on steps keeps an animation that does not end from hanging the test.
        while (CtlScrollGetSmoothForTest(Object(id), state) && steps < 10000) {
            // The update is broadcast by hand so that its step is exactly the one the formula is
            // evaluated with.
            float times[2] = {row.step, row.step};
            FrameBroadcastInternal(FRAME_MSG_UPDATE, times, nullptr);
            t += row.step;
            ++steps;
            // Asked again because the update may have ended the animation, and then state holds no
            // new position to compare.
            if (CtlScrollGetSmoothForTest(Object(id), state))
                worst = std::max(worst, std::fabs(state[1] - Spring(100, -100, t)));
        }
        EXPECT_LE(worst, row.tolerance) << "step " << row.step;
        // At 0.3 s the remaining distance is 100 x (1 + 7.5) x e^-7.5, about 0.47, so the position
        // first rounds to 100 near that time.
        EXPECT_NEAR(t, 0.3, 0.05) << "freed once the rounded position reached the target";
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(100u, positions.back());
        EXPECT_EQ(100u, Pos(id));
        for (size_t i = 1; i < positions.size(); ++i)
            EXPECT_LE(positions[i - 1], positions[i]) << "no overshoot";
        FrameDestroy(id);
    }
}

TEST_F(CtlScrollTest, ATargetBelowTheMinimumStopsAtTheMinimum) {
    const FrameId id = Bar(124, 1000, 10);
    CtlMsgSend93(id, CtlArg(2));
    // The i32 is sign-extended into the pointer-sized argument. From 2 the sum is -3, which has to
    // be clamped as a signed value.
    FrameSendMessage(id, CTL_SCROLL_MSG_SCROLL_BY, CtlArg((unsigned_ptr)(i32)-5), nullptr);
    float state[4];
    ASSERT_EQ(1, CtlScrollGetSmoothForTest(Object(id), state));
    EXPECT_FLOAT_EQ(state[2], 0) << "not a wrap to the end";
    FrameSendMessage(id, CTL_SCROLL_MSG_SCROLL_BY, CtlArg((unsigned_ptr)(i32)-2000000000), nullptr);
    CtlScrollGetSmoothForTest(Object(id), state);
    EXPECT_FLOAT_EQ(state[2], 0);
    // Sent while the animation still runs, so it moves the existing target; 1000 - 10 + 1 = 991 is
    // the limit.
    FrameSendMessage(id, CTL_SCROLL_MSG_SCROLL_BY, CtlArg((unsigned_ptr)(i32)2000000000), nullptr);
    CtlScrollGetSmoothForTest(Object(id), state);
    EXPECT_FLOAT_EQ(state[2], 991) << "the last page";
    // A press stops the animation.
    Pump();
    // A distance of 60 lies between the arrows, which end at 12 and begin at 112.
    Mouse(EVENT_MOUSE_MOVE, 0, 106, Y(124, 60), 0);
    Mouse(EVENT_MOUSE_DOWN, 0, 106, Y(124, 60), 1);
    Mouse(EVENT_MOUSE_UP, 0, 106, Y(124, 60), 0);
    Pump();
    EXPECT_EQ(0, CtlScrollGetSmoothForTest(Object(id), state));
}

TEST_F(CtlScrollTest, MeasuringGivesTheThicknessAndStretchesAlongTheAxis) {
    const FrameId bar = Bar(124, 99, 10);
    const FrameId arrows = Control(parent, 4, CtlScrollProc, {0, 0}, {40, 12},
                                   CTL_SCROLL_STYLE_HORIZONTAL | CTL_SCROLL_STYLE_ARROWS_ONLY);
    for (FrameId id : {bar, arrows}) {
        float2 size{0, 0};
        // Offers 300 by 200. The vertical bar takes the full 200 and not its present 124, while
        // the bar with arrows alone asks for two arrows of 12 and ignores both the 300 and its
        // present 40.
        FrameMsgMeasure msg{300, 200, &size};
        FrameDispatch(FrameGet(id), FRAME_MSG_MEASURE, &msg, nullptr);
        if (id == bar) {
            EXPECT_FLOAT_EQ(size.x, 12);
            EXPECT_FLOAT_EQ(size.y, 200);
        } else {
            EXPECT_FLOAT_EQ(size.x, 24);
            EXPECT_FLOAT_EQ(size.y, 12);
        }
    }
}

using CtlScrollDeathTest = CtlScrollTest;

// The smallest valid range has min equal to max and holds one line. Each death runs in a child
// process, so the same bar serves all three checks.
TEST_F(CtlScrollDeathTest, InvertedRangesAndMissingOutputsAssert) {
    const FrameId id = Bar(124, 99, 10);
    CtlScrollRange bad{5, 4};
    EXPECT_DEATH(CtlMsgSend94(id, &bad), Asserts("range.max >= range.min"));
    EXPECT_DEATH(FrameSendMessage(id, CTL_SCROLL_MSG_ENSURE_VISIBLE, &bad, nullptr), Asserts("range.max >= range.min"));
    EXPECT_DEATH(FrameSendMessage(id, CTL_SCROLL_MSG_GET_POS, nullptr, nullptr), Asserts("pos"));
}

}  // namespace
