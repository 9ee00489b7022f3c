// Hit tests over the draw list, depth order, popups and overlays.
#include "FrameTestUtil.h"

using namespace frametest;

namespace {

using FrameHitTests = FrameTest;

FrameId Box(FrameId parent, const std::string& name, float x, float y, float w, float h, u32 style = 0) {
    FrameId f = Make(parent, name, style);
    float2 pos{x, y}, size{w, h};
    FramePlaceBottomLeft(f, &pos, &size);
    return f;
}

std::vector<std::string> Drawn() {
    std::vector<std::string> names;
    u32 count;
    const FrameDrawEntry* list = FrameDrawListGet(&count);
    for (u32 i = 0; i < count; ++i)
        names.push_back(NameOf(list[i].id));
    return names;
}

FrameId At(float x, float y, u32 flags = 0) {
    int result = 0;
    float2 point{x, y};
    return FrameFindAtPoint(&point, flags, &result);
}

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
    FrameSetDepth(second, 1);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Root", "First", "Third", "Second", "SecondChild"}));  // drawn last
    EXPECT_EQ(FrameGetRelative(0, FRAME_RELATION_LAST_DEPTH, 0), second);
    EXPECT_EQ(FrameGetRelative(0, FRAME_RELATION_FIRST_CHILD, 0), first);
    EXPECT_EQ(FrameGetRelative(0, FRAME_RELATION_NEXT_CHILD, first), second);
}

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
    FrameId row = Box(list, "Row", 0, 90, 200, 40);  // reaches 30 units above the list
    FrameLayoutPass();
    EXPECT_EQ(At(150, 195), row);
    EXPECT_EQ(At(150, 215), root);  // inside the row, outside the list's clip
    EXPECT_EQ(::FrameHitTest(row, &scroll), 0);
    float2 outside{150, 215};
    EXPECT_EQ(::FrameHitTest(row, &outside), 0);
}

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
    float2 near{665, 30};
    EXPECT_EQ(FrameFindNearest(&near, 10, 0, &result), button);  // the container does not take its place
    EXPECT_EQ(result, 1);
    float2 far{700, 150};
    EXPECT_EQ(FrameFindNearest(&far, 10, 0, &result), panel);
}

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
    At(1, 1);
    u32 rebuilds = FrameSys().drawGeneration;
    for (int i = 0; i < 10; ++i)
        At(1, 1);
    float2 pos{5, 5};
    FrameMoveTo(FrameGetRelative(0, FRAME_RELATION_FIRST_CHILD, 0), &pos);
    FrameLayoutPass();
    At(1, 1);
    EXPECT_EQ(FrameSys().drawGeneration, rebuilds);  // placement is not an invalidation
    Box(0, "B", 0, 0, 1, 1);
    At(1, 1);
    EXPECT_EQ(FrameSys().drawGeneration, rebuilds + 1);
}

// ---- Popups --------------------------------------------------------------------------------------
TEST_F(FrameHitTests, PopupActivationOrder) {
    Logged() = {FRAME_MSG_ACTIVATE};
    FrameId a = Box(0, "A", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    FrameId b = Box(0, "B", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    // A new popup is entered and activated before its classes exist: nobody hears it.
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(FrameGetActivePopup(), b);
    FrameId inA = Box(a, "InA", 0, 0, 1, 1);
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
    EXPECT_EQ(FrameGetActivePopup(), a);
    Log().clear();
    FrameDestroy(b);  // not the active one: nothing
    EXPECT_TRUE(Log().empty());
    FrameId c = Box(0, "C", 0, 0, 10, 10, FRAME_STYLE_POPUP);
    EXPECT_EQ(FrameGetActivePopup(), c);
    Log().clear();
    FrameDestroy(c);  // the active one: the popup below becomes active
    EXPECT_EQ(Log(), (std::vector<std::string>{"C" + m + " 0", "A" + m + " 0", "A" + m + " 1"}));
    EXPECT_EQ(FrameGetActivePopup(), a);
}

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
    FrameActivate(a);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"Root", "B", "A", "Tip", "Drag"}));
    (void)b;
}

}  // namespace
