// Hit tests over the draw list, depth order, popups and overlays.
#include "FrameTestUtil.h"

using namespace frametest;

namespace {

using FrameHitTests = FrameTest;

// The position is the lower-left corner measured from the parent's client corner, with y growing
// upwards, and a parent of 0 puts the frame under the root. The tests run FrameLayoutPass after
// their boxes are made and before they hit-test by position.
FrameId Box(FrameId parent, const std::string& name, float x, float y, float w, float h, u32 style = 0) {
    FrameId f = Make(parent, name, style);
    float2 pos{x, y}, size{w, h};
    FramePlaceBottomLeft(f, &pos, &size);
    return f;
}

// Names run from the bottom of the stack to the top, so the last one is drawn above the rest. A
// change of depth or activation shows up here without another layout pass.
std::vector<std::string> Drawn() {
    std::vector<std::string> names;
    u32 count;
    const FrameDrawEntry* list = FrameDrawListGet(&count);
    for (u32 i = 0; i < count; ++i)
        names.push_back(NameOf(list[i].id));
    return names;
}

// Drops the result flag and returns just the frame found, or 0 when the search ends without one.
// Tests that check the flag call the search functions directly.
FrameId At(float x, float y, u32 flags = 0) {
    int result = 0;
    float2 point{x, y};
    return FrameFindAtPoint(&point, flags, &result);
}

// Second is made after First but has the lower depth, so it is drawn earlier and takes its child
// along. First and Third share depth 1 and keep the order in which they were made.
TEST_F(FrameHitTests, SiblingsDrawInDepthOrderAndAGreaterDepthGoesAboveEverythingBefore) {
    FrameId first = Box(0, "First", 0, 0, 100, 100);
    FrameSetDepth(first, 1);
    FrameId second = Box(0, "Second", 0, 0, 100, 100);
    Box(second, "SecondChild", 0, 0, 10, 10);
    FrameId third = Box(0, "Third", 0, 0, 100, 100);
    FrameSetDepth(third, 1);
    FrameLayoutPass();
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Root", "Second", "SecondChild", "First", "Third"}));
    EXPECT_EQ(At(50, 50), third);
    // Second now ties with First and Third at depth 1, and the frame whose depth was just set goes
    // behind its equals in the list, thus on top of them.
    FrameSetDepth(second, 1);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Root", "First", "Third", "Second", "SecondChild"}));  // drawn last
    // Depth order and child order are separate: Second is last by depth, yet the walk over
    // children still gives First, then Second, as they were made.
    EXPECT_EQ(FrameGetRelative(0, FRAME_RELATION_LAST_DEPTH, 0), second);
    EXPECT_EQ(FrameGetRelative(0, FRAME_RELATION_FIRST_CHILD, 0), first);
    EXPECT_EQ(FrameGetRelative(0, FRAME_RELATION_NEXT_CHILD, first), second);
}

// Overlay2 is made first but has the greater depth, so it ends above Overlay1. Popup is made
// before Child and still comes after it, because a popup leaves its parent's place in the tree
// order.
TEST_F(FrameHitTests, PopupsDrawAboveTheTreeAndOverlaysAboveThePopups) {
    FrameId o2 = Box(0, "Overlay2", 0, 0, 10, 10, FRAME_STYLE_OVERLAY);
    FrameSetDepth(o2, 2);
    Box(0, "Overlay1", 0, 0, 10, 10, FRAME_STYLE_OVERLAY);
    FrameId host = Box(0, "Host", 0, 0, 10, 10);
    Box(host, "Popup", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    Box(host, "Child", 0, 0, 10, 10);
    FrameLayoutPass();
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Root", "Host", "Child", "Popup", "Overlay1", "Overlay2"}));
}

TEST_F(FrameHitTests, ClippedRowsOfAScrolledListNeverHit) {
    FrameId list = Box(0, "List", 100, 100, 200, 100);
    float2 scroll{0, 0};
    FrameSetScrollOffset(list, &scroll);
    // With a zero scroll offset the row covers y from 100 + 90 = 190 to 230, while the list ends
    // at 200. A point at 195 is in both, one at 215 in the row alone.
    FrameId row = Box(list, "Row", 0, 90, 200, 40);  // reaches 30 units above the list
    FrameLayoutPass();
    EXPECT_EQ(At(150, 195), row);
    EXPECT_EQ(At(150, 215), root);  // inside the row, outside the list's clip
    EXPECT_EQ(::FrameHitTest(row, &scroll), 0);
    float2 outside{150, 215};
    EXPECT_EQ(::FrameHitTest(row, &outside), 0);
}

// The search goes from the topmost frame down. Corner lies above Dialog and is reached first; a
// point that misses both ends at Dialog, so neither Under nor the root is returned.
TEST_F(FrameHitTests, ModalFramesStopTheSearchAndHandlersCanDeclineAHit) {
    FrameId under = Box(0, "Under", 0, 0, 500, 500);
    FrameId dialog = Box(0, "Dialog", 100, 100, 100, 100, FRAME_STYLE_MODAL);
    FrameId corner = Box(0, "Corner", 400, 400, 50, 50);
    FrameLayoutPass();
    EXPECT_EQ(At(420, 420), corner);
    EXPECT_EQ(At(150, 150), dialog);
    EXPECT_EQ(At(10, 10), 0u);  // below the modal frame nothing is found
    FrameDestroy(dialog);
    EXPECT_EQ(At(10, 10), under);

    // The point arrives relative to the frame's lower-left corner: 440 - 400 = 40 is past 25 and
    // declined, 410 - 400 = 10 is kept. The answer travels through the result pointer, not through
    // the return value.
    Scripts()[corner] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        auto* test = (FrameMsgHitTest*)p1;
        if (hdr->msgId == FRAME_MSG_HIT_TEST && test->x > 25 && test->y > 25)
            *test->result = 0;  // a transparent corner
        return 0;
    };
    EXPECT_EQ(At(440, 440), under);
    EXPECT_EQ(At(410, 410), corner);

    FrameId panel = Box(0, "Panel", 600, 0, 200, 200);
    FrameId button = Box(panel, "Button", 10, 10, 50, 50);
    FrameLayoutPass();
    int result = 0;
    // Button spans x from 610 to 660, so the point is 5 units to its right, within the reach of
    // 10, and at the same time inside Panel. The near button wins over the panel that contains the
    // point.
    float2 near{665, 30};
    EXPECT_EQ(FrameFindNearest(&near, 10, 0, &result), button);  // the container does not take its place
    EXPECT_EQ(result, 1);
    // This point is 40 units right of the button and 90 above it, out of reach, so the containing
    // panel is the answer.
    float2 far{700, 150};
    EXPECT_EQ(FrameFindNearest(&far, 10, 0, &result), panel);
}

// Over is found for the left button without any flags being set, so new frames take it by default.
// The right button has to be asked for, which lets the search pass through Over to Under.
TEST_F(FrameHitTests, MouseFlagsFilterTheSearch) {
    FrameId under = Box(0, "Under", 0, 0, 100, 100);
    FrameId over = Box(0, "Over", 0, 0, 100, 100);
    FrameLayoutPass();
    EXPECT_EQ(At(5, 5, FRAME_MOUSE_LEFT), over);
    FrameSetMouseFlags(under, FRAME_MOUSE_RIGHT, 0);
    EXPECT_EQ(At(5, 5, FRAME_MOUSE_RIGHT), under);
    FrameShow(under, 0);
    EXPECT_EQ(At(5, 5, FRAME_MOUSE_RIGHT), 0u);  // hidden frames are not in the draw list
}

TEST_F(FrameHitTests, DrawListIsRebuiltOnlyAfterAnInvalidation) {
    Box(0, "A", 0, 0, 100, 100);
    FrameLayoutPass();
    // This search uses up the invalidation left by making the frame, so the counter read next is a
    // settled starting value.
    At(1, 1);
    u32 rebuilds = FrameSys().drawGeneration;
    for (int i = 0; i < 10; ++i)
        At(1, 1);
    float2 pos{5, 5};
    FrameMoveTo(FrameGetRelative(0, FRAME_RELATION_FIRST_CHILD, 0), &pos);
    FrameLayoutPass();
    At(1, 1);
    EXPECT_EQ(FrameSys().drawGeneration, rebuilds);  // placement is not an invalidation
    // A new frame does invalidate the list, but the rebuild waits for the next search, and the
    // counter goes up by exactly one.
    Box(0, "B", 0, 0, 1, 1);
    At(1, 1);
    EXPECT_EQ(FrameSys().drawGeneration, rebuilds + 1);
}

// ---- Popups --------------------------------------------------------------------------------------
TEST_F(FrameHitTests, PopupActivationOrder) {
    // Each log entry is the frame's name, the message id and the argument, where 0 means
    // deactivated and 1 activated. The log is cleared between steps so that each check sees the
    // messages of one action.
    Logged() = {FRAME_MSG_ACTIVATE};
    FrameId a = Box(0, "A", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    FrameId b = Box(0, "B", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    // A new popup is entered and activated before its classes exist: nobody hears it.
    EXPECT_TRUE(Log().empty());
    // The popup made last becomes the active one without a call to FrameActivate.
    EXPECT_EQ(FrameGetActivePopup(), b);
    FrameId inA = Box(a, "InA", 0, 0, 1, 1);
    // Activating a frame inside a popup activates the popup that holds it. The old popup hears its
    // 0 before the new one hears its 1.
    FrameActivate(inA);
    std::string m = " " + std::to_string(FRAME_MSG_ACTIVATE);
    EXPECT_EQ(Log(), (std::vector<std::string>{"B" + m + " 0", "A" + m + " 1"}));
    EXPECT_EQ(FrameGetActivePopup(), a);
    Log().clear();
    FrameActivate(a);  // the active popup itself: 0, then 1
    EXPECT_EQ(Log(), (std::vector<std::string>{"A" + m + " 0", "A" + m + " 1"}));
    Log().clear();
    FrameId outside = Box(0, "Outside", 0, 0, 1, 1);
    FrameActivate(outside);  // a press outside every popup only deactivates
    EXPECT_EQ(Log(), (std::vector<std::string>{"A" + m + " 0"}));
    // A has been told it is inactive but keeps its place as the active popup, so
    // FrameGetActivePopup alone does not tell whether its last message was 0 or 1.
    EXPECT_EQ(FrameGetActivePopup(), a);
    Log().clear();
    FrameDestroy(b);  // not the active one: nothing
    EXPECT_TRUE(Log().empty());
    FrameId c = Box(0, "C", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    EXPECT_EQ(FrameGetActivePopup(), c);
    Log().clear();
    // B is gone by now, so A is the popup below. It gets the same 0 and 1 pair as a popup
    // activated again while already active.
    FrameDestroy(c);  // the active one: the popup below becomes active
    EXPECT_EQ(Log(), (std::vector<std::string>{"C" + m + " 0", "A" + m + " 0", "A" + m + " 1"}));
    EXPECT_EQ(FrameGetActivePopup(), a);
}

// The tooltip and drag roles outrank the order of activation: Tip is activated after Drag and
// still stays below it.
TEST_F(FrameHitTests, DragFrameAboveTooltipAboveTheActivePopup) {
    FrameId a = Box(0, "A", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    FrameId tip = Box(0, "Tip", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    FrameSetTooltipFrame(FrameGet(tip));
    FrameId drag = Box(0, "Drag", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    FrameSetDragFrame(FrameGet(drag));
    FrameActivate(drag);
    FrameActivate(tip);
    FrameId b = Box(0, "B", 0, 0, 10, 10, FRAME_STYLE_POPUP);  // enters at the end, then moves below
    FrameLayoutPass();
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Root", "A", "B", "Tip", "Drag"}));
    // Activation lifts A above B, the other ordinary popup, but not past the tooltip or the drag
    // frame.
    FrameActivate(a);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Root", "B", "A", "Tip", "Drag"}));
    (void)b;
}

// ---- Edges, touch, coordinates and the pixel grid -------------------------------------------------------
TEST_F(FrameHitTests, HitTestsAreHalfOpenAndTheParentClipIsSnappedOutwards) {
    // A scale of 1 puts the grid lines on whole units; the expected edges below hold for that
    // scale alone.
    ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    FrameId parent = Box(0, "Parent", 0, 0, 200.3f, 100, FRAME_STYLE_VIEWPORT);  // clips to its client
    // The child spans x from 100 to 250, so at 201 it is the parent's clip and not the child's own
    // edge that refuses the point.
    FrameId child = Box(parent, "Child", 100, 0, 150, 50);  // reaches out of the parent
    FrameLayoutPass();
    struct Row {
        float x, y;
        int   hit;
    } rows[] = {
        {100, 0, 1},      // the lower-left corner is inside
        {99.99f, 10, 0},  // left of it
        {150, 49.99f, 1},
        {150, 50, 0},     // the top edge is outside
        {200.9f, 10, 1},  // the parent's clip 200.3 is snapped out to 201
        {201, 10, 0},     // its end is outside
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
        const float2 point{r.x, r.y};
        EXPECT_EQ(FrameHitTest(child, &point), r.hit);
    }
}

// The parent's clip rectangle {10.4, 20.4, 200.3, 100.3} is snapped outwards on every side, to
// {10, 20, 201, 101}; the child reaches out of it on every side.
TEST_F(FrameHitTests, ParentClipIsSnappedOutwardsOnEverySide) {
    ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
    FrameId parent = Box(0, "Parent", 10.4f, 20.4f, 189.9f, 79.9f, FRAME_STYLE_VIEWPORT);
    // Relative to the parent, this covers x from -9.6 to 290.4 and y from -9.6 to 190.4, past the
    // snapped clip on all four sides. Each miss in the table is therefore the clip's doing.
    FrameId child = Box(parent, "Child", -20, -30, 300, 200);
    FrameLayoutPass();
    struct Row {
        float x, y;
        int   hit;
    } rows[] = {
        {10, 50, 1},    {9.99f, 50, 0},   // left
        {50, 20, 1},    {50, 19.99f, 0},  // bottom
        {200.99f, 50, 1}, {201, 50, 0},   // right
        {50, 100.99f, 1}, {50, 101, 0},   // top
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
        const float2 point{r.x, r.y};
        EXPECT_EQ(FrameHitTest(child, &point), r.hit);
    }
}

// FRAME_MSG_HIT_TEST gets the point and size of the frame rectangle, FRAME_MSG_HIT_TEST_CLIENT
// those of the client rectangle; either may turn the answer down.
TEST_F(FrameHitTests, HitTestMessagesTakeTheFrameThenTheClientRectangle) {
    FrameId under = Box(0, "Under", 0, 0, 500, 500);
    FrameId f = Box(0, "F", 100, 50, 200, 100);
    // The script is a lambda without captures, so what it records and answers must be static.
    // Statics outlive a run of the test, hence the clearing before use.
    static std::vector<FrameMsgHitTest> frameTests, clientTests;
    static int frameAnswer, clientAnswer;
    frameTests.clear();
    clientTests.clear();
    frameAnswer = clientAnswer = 1;
    Scripts()[f] = [](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_GET_MARGINS)
            *(float4*)p2 = {5, 7, 15, 13};  // client 180 x 80 at (105, 57)
        if (hdr->msgId == FRAME_MSG_HIT_TEST) {
            frameTests.push_back(*(FrameMsgHitTest*)p1);
            *((FrameMsgHitTest*)p1)->result = frameAnswer;
        }
        if (hdr->msgId == FRAME_MSG_HIT_TEST_CLIENT) {
            clientTests.push_back(*(FrameMsgHitTest*)p1);
            *((FrameMsgHitTest*)p1)->result = clientAnswer;
        }
        return 0;
    };
    FrameLayoutPass();
    EXPECT_EQ(At(110, 60), f);
    // One search sends each message once. These are ASSERTs because the lines below index the
    // first element.
    ASSERT_EQ(frameTests.size(), 1u);
    ASSERT_EQ(clientTests.size(), 1u);
    // The point (110, 60) is (10, 10) from the frame corner at (100, 50), and (5, 3) from the
    // client corner at (105, 57).
    EXPECT_FLOAT_EQ(frameTests[0].x, 10);
    EXPECT_FLOAT_EQ(frameTests[0].y, 10);
    EXPECT_FLOAT_EQ(frameTests[0].width, 200);
    EXPECT_FLOAT_EQ(frameTests[0].height, 100);
    EXPECT_FLOAT_EQ(clientTests[0].x, 5);
    EXPECT_FLOAT_EQ(clientTests[0].y, 3);
    EXPECT_FLOAT_EQ(clientTests[0].width, 180);
    EXPECT_FLOAT_EQ(clientTests[0].height, 80);
    clientAnswer = 0;  // the client turns it down: the frame below gets it
    EXPECT_EQ(At(110, 60), under);
    frameAnswer = 0;  // the frame turns it down: its client is not asked
    clientAnswer = 1;
    clientTests.clear();
    EXPECT_EQ(At(110, 60), under);
    EXPECT_TRUE(clientTests.empty());
}

// From the top the stack is Neither, MouseOnly, TakeOnly, TouchOnly. The flag setters take the
// bits to set and then those to clear, so ~0u as the last argument removes them all, the default
// mouse flags included.
TEST_F(FrameHitTests, TouchSearchTakesFramesByTouchFlagsOrByMouseFlags) {
    FrameId touchOnly = Box(0, "TouchOnly", 0, 0, 100, 100);
    FrameId takeOnly = Box(0, "TakeOnly", 0, 0, 100, 100);  // one touch flag of the two
    FrameId mouseOnly = Box(0, "MouseOnly", 0, 0, 100, 100);
    FrameId neither = Box(0, "Neither", 0, 0, 100, 100);  // the topmost
    FrameSetTouchFlags(touchOnly, FRAME_TOUCH_TAKE | FRAME_TOUCH_MULTI, 0);
    FrameSetTouchFlags(takeOnly, FRAME_TOUCH_TAKE, 0);
    FrameSetMouseFlags(takeOnly, 0, ~0u);
    FrameSetMouseFlags(mouseOnly, FRAME_MOUSE_RIGHT, 0);
    FrameSetMouseFlags(neither, 0, ~0u);
    FrameLayoutPass();
    const float2 point{5, 5};
    struct Row {
        u32     touch, mouse;
        FrameId found;
    } rows[] = {
        {FRAME_TOUCH_TAKE, 0, takeOnly},                     // by touch flags
        {FRAME_TOUCH_TAKE | FRAME_TOUCH_MULTI, 0, touchOnly},  // all of them
        {FRAME_TOUCH_MULTI, FRAME_MOUSE_RIGHT, mouseOnly},   // mouse flags first where given
        {FRAME_TOUCH_MULTI, FRAME_MOUSE_WHEEL_H, touchOnly},  // nobody takes the wheel: touch decides
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.touch << " " << r.mouse);
        // Starting from -1 shows that the search writes the flag itself, 1 on a find and 0 on a
        // miss.
        int result = -1;
        EXPECT_EQ(FrameFindAtTouch(&point, r.touch, r.mouse, &result), r.found);
        EXPECT_EQ(result, 1);
    }
    FrameSetTouchFlags(touchOnly, 0, ~0u);
    FrameSetTouchFlags(takeOnly, 0, ~0u);
    int result = -1;
    EXPECT_EQ(FrameFindAtTouch(&point, FRAME_TOUCH_TAKE, 0, &result), 0u);
    EXPECT_EQ(result, 0);
}

TEST_F(FrameHitTests, PointsMapBetweenClientAreasAndTheNormalisedSpace) {
    FrameId a = Box(0, "A", 100, 50, 200, 100);
    FrameId b = Box(0, "B", 300, 200, 40, 40);
    Scripts()[a] = [](const FrameMsgHdr* hdr, void*, void* p2) -> u32 {
        if (hdr->msgId == FRAME_MSG_GET_MARGINS)
            *(float4*)p2 = {5, 7, 15, 13};  // left, bottom, right, top: client 180 x 80 at (105, 57)
        return 0;
    };
    FrameLayoutPass();
    const float2 p{10, 20};
    float2 out;
    // The point is moved by the source's client corner and back by the target's: (10 + 105 - 300,
    // 20 + 57 - 200) = (-185, -123). B has no margins, so its client begins at its frame corner.
    FrameMapPoint(&out, a, &p, b);
    EXPECT_FLOAT_EQ(out.x, 10 + 105 - 300);
    EXPECT_FLOAT_EQ(out.y, 20 + 57 - 200);
    FrameMapPoint(&out, 0, &p, a);  // from the root
    EXPECT_FLOAT_EQ(out.x, 10 - 105);
    EXPECT_FLOAT_EQ(out.y, 20 - 57);
    FrameMapPoint(&out, a, &p, 0);
    EXPECT_FLOAT_EQ(out.x, 115);
    EXPECT_FLOAT_EQ(out.y, 77);
    // Mapping a frame to itself is a caller error that ends the process; EXPECT_EXIT runs it in a
    // child process, so the checks below still run.
    EXPECT_EXIT(FrameMapPoint(&out, a, &p, a), testing::ExitedWithCode(1), Asserts("srcFrameId != dstFrameId"));

    // The normalised space runs from -1 to 1 across the client area, with y upwards: (0.5 + 1) / 2
    // * 180 = 135 and (-0.5 + 1) / 2 * 80 = 20. The reverse gives 45 / 180 * 2 - 1 = -0.5.
    const float2 n{0.5f, -0.5f};
    FrameNormalizedToLocal(&out, a, &n);
    EXPECT_FLOAT_EQ(out.x, 135);  // 3/4 of 180
    EXPECT_FLOAT_EQ(out.y, 20);   // 1/4 of 80
    const float2 local{45, 80};
    FrameLocalToNormalized(&out, a, &local);
    EXPECT_FLOAT_EQ(out.x, -0.5f);
    EXPECT_FLOAT_EQ(out.y, 1.0f);

    float2 screen;
    FrameGetScreenSize(&screen);
    ASSERT_FLOAT_EQ(screen.x, 1920);
    ASSERT_FLOAT_EQ(screen.y, 1080);
    // Unlike the normalised space, screen units run from 0 to 1: 480 / 1920 = 0.25 and 810 / 1080
    // = 0.75, with y not flipped.
    const float2 sp{480, 810};
    FrameScreenToUnit(&out, &sp);
    EXPECT_FLOAT_EQ(out.x, 0.25f);
    EXPECT_FLOAT_EQ(out.y, 0.75f);
}

TEST_F(FrameHitTests, SnappingRoundsLengthsAndRectanglesUpAndPointsToTheNearestLine) {
    FrameSys().uiScale = 0.5f;  // a grid line every half unit
    // In grid steps 1.2 is 2.4, which goes up to 3 and gives 1.5. The tolerance counts in steps
    // too: 1.004 is 2.008 and falls back to 2, while 1.01 is 2.02 and goes up to 3.
    EXPECT_FLOAT_EQ(FrameSnapToUiScale(1.2f), 1.5f);
    EXPECT_FLOAT_EQ(FrameSnapToUiScale(1.004f), 1.0f);  // within the 0.01 grid tolerance
    EXPECT_FLOAT_EQ(FrameSnapToUiScale(1.01f), 1.5f);
    // Points round to the nearest step instead: 2.4 goes down to 2 and 2.6 up to 3.
    const float2 point{1.2f, 1.3f};
    float2 snapped;
    FrameSnapPointToUiScale(&snapped, &point);
    EXPECT_FLOAT_EQ(snapped.x, 1.0f);
    EXPECT_FLOAT_EQ(snapped.y, 1.5f);
    // All four edges go up, the lower-left ones too: 0.1 becomes 0.5. This differs from the clip
    // rectangle of a hit test, whose lower-left corner is snapped down.
    const float4 rect{0.1f, 2.0f, 2.6f, 3.004f};
    float4 r;
    FrameSnapRectToUiScale(&r, &rect);
    EXPECT_FLOAT_EQ(r.x0, 0.5f);
    EXPECT_FLOAT_EQ(r.y0, 2.0f);
    EXPECT_FLOAT_EQ(r.x1, 3.0f);
    EXPECT_FLOAT_EQ(r.y1, 3.0f);
}

}  // namespace
