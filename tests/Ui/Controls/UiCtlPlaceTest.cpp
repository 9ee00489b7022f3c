// Placement previews: zones and drag rules, a preview over its window that moves and sizes it and
// writes its placement preference, waits for a missing window and follows changes made
// elsewhere; stat lines' number texts.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtlPlace.h"

#include "Const/ConstUiMsgIds.h"
#include "Pref/Pref.h"
#include "Pref/Store/PrefStore.h"

#include <cstdint>
#include <string>

using uitest::BroadcastPref;

namespace {

using namespace ctltest;

constexpr u32 WINDOW_CODE = 5;
constexpr u32 PREVIEW_CODE = 40;
constexpr u32 PREF = 10;

TEST(UiCtlPlaceRules, ZonesOfAPreview) {
    struct Row {
        float x, y;
        u32   zone;
    };
    // A 100 x 50 preview: corners, edge middles, the body and just outside.
    const Row rows[] = {
        {0, 50, 4},   {100, 50, 5}, {100, 0, 6},  {0, 0, 7},    {50, 50, 8},  {100, 25, 9},
        {50, 0, 10},  {0, 25, 11},  {-4, 46, 4},  {3.9f, 53.9f, 4}, {30, 30, 12}, {10, 49, 12},
        {-5, 25, 0},  {50, 55, 0},  {104.5f, 25, 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UiCtlPlaceHitZone(r.x, r.y, 100, 50), r.zone) << r.x << ", " << r.y;
    const float4 h = UiCtlPlaceHandleRect(9, 100, 50);
    EXPECT_EQ((std::vector<float>{h.x0, h.y0, h.x1, h.y1}), (std::vector<float>{96, 21, 104, 29}));
}

TEST(UiCtlPlaceRules, LeftHandlesKeepTheRightEdgeAndTopHandlesTheBottom) {
    // The preview at (100, 200) sized 80 x 60; the window only wants 50 x 40 of it.
    const float2 pos{100, 200}, size{80, 60}, want{50, 40};
    struct Row {
        u32   zone;
        float x, y;
    };
    const Row rows[] = {
        {4, 130, 200},   // top left: right and bottom edges stay
        {5, 100, 200},   // top right: left and bottom
        {6, 100, 220},   // bottom right: left and top
        {7, 130, 220},   // bottom left: right and top
        {8, 100, 200},   {9, 100, 220}, {10, 100, 220}, {11, 130, 220},
        {12, 100, 220},  // the body: left and top
    };
    for (const Row& r : rows) {
        const float2 at = UiCtlPlaceTargetPos(r.zone, pos, size, want);
        EXPECT_EQ(at.x, r.x) << r.zone;
        EXPECT_EQ(at.y, r.y) << r.zone;
    }
}

class UiCtlPlaceTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        PrefStoreStart();
        PrefStoreProcs procs{};
        procs.broadcast = BroadcastPref;
        PrefStoreSetProcs(&procs);
        parent = Plain(root, 1, {0, 0}, {1000, 800});
    }
    void TearDown() override {
        PrefStoreSetProcs(nullptr);
        PrefStoreStop();
        CtlTest::TearDown();
    }
    FrameId Window(float2 pos, float2 size) {
        const FrameId id = Plain(parent, WINDOW_CODE, pos, size);
        FrameSetTitle(id, TextEncodeIdParams(8, {{TEXT_PARAM_LITERAL_1, u"Bag"}}));
        return id;
    }
    FrameId Preview() {
        const UiCtlPlaceCreate create{WINDOW_CODE, PREF};
        return FrameCreate(parent, 0, PREVIEW_CODE, UiCtlPlaceProc, (void*)&create, nullptr);
    }
    // A preview finds its window's position on the update after the window's first layout.
    void Settle() {
        for (int i = 0; i < 3; ++i)
            Pump();
    }
    static float4 Placed(u32 pref) {
        PrefWindow w;
        PrefGetWindow(pref, &w);
        return {w.x0, w.y0, w.x1, w.y1};
    }
    FrameId parent = 0;
};

TEST_F(UiCtlPlaceTest, APreviewLiesOverItsWindowAndDrawsItsOutline) {
    Window({100, 200}, {300, 150});
    const FrameId preview = Preview();
    Settle();
    const float4 w = RectOf(FrameGetChild(parent, WINDOW_CODE)), p = RectOf(preview);
    EXPECT_EQ((std::vector<float>{p.x0, p.y0, p.x1, p.y1}), (std::vector<float>{w.x0, w.y0, w.x1, w.y1}));
    // The outline of the window (no focus: the plain colour) and no handles.
    ASSERT_EQ(LayerCount(preview, 0), 1u);
    const float4 outline = QuadRect(LayerModel(preview, 0, 0));
    EXPECT_EQ((std::vector<float>{outline.x0, outline.y0, outline.x1, outline.y1}), (std::vector<float>{0, 0, 300, 150}));
    // With the keyboard focus: the outline and the eight handles.
    ASSERT_TRUE(FrameSetKeyFocus(preview));
    Pump();
    EXPECT_EQ(LayerCount(preview, 0), 9u);
}

TEST_F(UiCtlPlaceTest, WithoutAWindowAPreviewWaitsAndDrawsNothingThenFollowsItOnceItExists) {
    const FrameId preview = Preview();
    Settle();
    EXPECT_EQ(LayerCount(preview, 0), 0u);
    // A window of zero size is no target either.
    const FrameId window = Window({50, 60}, {0, 0});
    Pump();
    EXPECT_EQ(LayerCount(preview, 0), 0u);
    const float2 pos{50, 60}, size{200, 100};
    FramePlace(window, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Pump();
    Pump();
    const float4 p = RectOf(preview);
    EXPECT_EQ((std::vector<float>{p.x0, p.y0, p.x1, p.y1}), (std::vector<float>{50, 60, 250, 160}));
}

TEST_F(UiCtlPlaceTest, ArrowKeysMoveTheWindowByOneUnitAndSaveEachTime) {
    const FrameId window = Window({100, 200}, {300, 150});
    const FrameId preview = Preview();
    Settle();
    ASSERT_TRUE(FrameSetKeyFocus(preview));
    u32 changes = 0;
    Scripts()[parent] = [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        changes += hdr->msgId == UI_MSG_PREF_WINDOW_CHANGED;
        return 0;
    };
    FrameRegisterMessage(parent, UI_MSG_PREF_WINDOW_CHANGED);
    struct Row {
        u32   key;
        float x, y;
    };
    const Row rows[] = {{UI_CTL_PLACE_KEY_RIGHT, 101, 200}, {UI_CTL_PLACE_KEY_UP, 101, 201},
                        {UI_CTL_PLACE_KEY_LEFT, 100, 201},  {UI_CTL_PLACE_KEY_DOWN, 100, 200},
                        {UI_CTL_PLACE_KEY_DOWN, 100, 199}};
    u32 expected = 0;
    for (const Row& r : rows) {
        Key(r.key);
        Pump();
        const float4 w = RectOf(window), p = RectOf(preview);
        EXPECT_EQ(w.x0, r.x) << r.key;
        EXPECT_EQ(w.y0, r.y) << r.key;
        EXPECT_EQ(p.x0, r.x) << r.key;
        EXPECT_EQ(p.y0, r.y) << r.key;
        // The stored window: the placement in the parent's coordinates, y1 the top's distance.
        FramePlacement placement;
        FrameGetPlacement(window, &placement);
        const float4 stored = Placed(PREF);
        EXPECT_EQ((std::vector<float>{stored.x0, stored.y0, stored.x1, stored.y1}),
                  (std::vector<float>{placement.x0, placement.y0, placement.x1, placement.y1}))
            << r.key;
        EXPECT_EQ(changes, ++expected) << r.key;
    }
}

TEST_F(UiCtlPlaceTest, DraggingTheLeftHandleSizesTheWindowAndKeepsItsRightEdge) {
    const FrameId window = Window({100, 200}, {300, 150});
    const FrameId preview = Preview();
    Settle();
    // The left middle handle (zone 11) at (100, 275) in the root, which is the parent's space.
    Press(100, 275);
    Drag(70, 275);
    Drag(40, 275);
    Release(40, 275);
    Pump();
    const float4 w = RectOf(window);
    EXPECT_EQ(w.x1, 400);  // the right edge stays
    EXPECT_EQ(w.x0, 40);
    EXPECT_EQ(w.y0, 200);
    EXPECT_EQ(w.y1, 350);
    // The move's end saved the window's placement.
    FramePlacement placement;
    FrameGetPlacement(window, &placement);
    const float4 stored = Placed(PREF);
    EXPECT_EQ(stored.x0, placement.x0);
    EXPECT_EQ(stored.x1, placement.x1);
    const float4 p = RectOf(preview);
    EXPECT_EQ(p.x0, 40);
    EXPECT_EQ(p.x1, 400);
}

TEST_F(UiCtlPlaceTest, APreviewFollowsAPreferenceChangeOnTheNextFrameAndClosesOnTheBroadcast) {
    const FrameId window = Window({100, 200}, {300, 150});
    const FrameId preview = Preview();
    Settle();
    // Elsewhere the window moves and its preference is written.
    const float2 pos{500, 100}, size{300, 150};
    FramePlace(window, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FramePlacement placement;
    FrameGetPlacement(window, &placement);
    PrefWindow stored;
    PrefBuildWindow(PREF, &placement, &stored);
    PrefSetWindow(PREF, &stored);
    // The window is placed but not laid out yet: the preview must not settle on its old place.
    Pump();
    EXPECT_EQ(RectOf(preview).x0, 500);
    EXPECT_EQ(RectOf(preview).y0, 100);

    u32 hide = 0;
    FrameBroadcast(UI_MSG_PLACEMENT_PREVIEW_SHOW, &hide, nullptr);
    EXPECT_FALSE(FrameIsShown(preview));
    u32 show = 1;
    FrameBroadcast(UI_MSG_PLACEMENT_PREVIEW_SHOW, &show, nullptr);
    EXPECT_TRUE(FrameIsShown(preview));
    FrameBroadcast(UI_MSG_PLACEMENT_PREVIEW_CLOSE, nullptr, nullptr);
    EXPECT_FALSE(FrameIsValid(preview));
    EXPECT_TRUE(FrameIsValid(window));
}

// A double click on the body stores the placement the preview opened with again; a single click
// leaves what was stored since.
TEST_F(UiCtlPlaceTest, ADoubleClickOnTheBodyStoresTheOpeningPlacementAgain) {
    const FrameId window = Window({100, 200}, {300, 150});
    FramePlacement placement;
    FrameGetPlacement(window, &placement);
    PrefWindow stored;
    PrefBuildWindow(PREF, &placement, &stored);
    PrefSetWindow(PREF, &stored);
    const FrameId preview = Preview();
    Settle();
    const float4 opened = Placed(PREF);
    ASSERT_TRUE(FrameSetKeyFocus(preview));
    Key(UI_CTL_PLACE_KEY_RIGHT);
    Pump();
    const float4 moved = Placed(PREF);
    ASSERT_NE(moved.x0, opened.x0);
    const float2 ui = FrameSys().uiSize;
    for (const u32 flags : {0u, (u32)FRAME_MOUSE_FLAG_DOUBLE}) {
        const EventMouse down{0, flags, 250 / ui.x, 275 / ui.y, 1, 0}, up{0, 0, 250 / ui.x, 275 / ui.y, 0, 0};
        Queue(EVENT_MOUSE_DOWN, &down, sizeof(down));
        Queue(EVENT_MOUSE_UP, &up, sizeof(up));
        Pump();
        EXPECT_EQ(Placed(PREF).x0, flags ? opened.x0 : moved.x0) << flags;
    }
}

// The preview may go while it writes a preference (the customize dialog closes every preview when
// it goes) or while it lays the frames out from its update; it touches nothing of its own after.
TEST_F(UiCtlPlaceTest, APreviewClosedWhileItWritesOrLaysOutTouchesNothingOfItsOwnAfter) {
    // A press on the body with flag bit 0 of the non-client record puts back the placement the
    // preview opened with, then its visibility; a handler of the first change closes the previews.
    {
        Window({100, 200}, {300, 150});
        const FrameId preview = Preview();
        Settle();
        ASSERT_TRUE(FrameSetKeyFocus(preview));
        Key(UI_CTL_PLACE_KEY_RIGHT);  // the stored placement now differs from the opening one
        Pump();
        PrefSetWindowVisible(PREF, true);
        Scripts()[parent] = [](const FrameMsgHdr* hdr, void*, void*) -> u32 {
            if (hdr->msgId == UI_MSG_PREF_WINDOW_CHANGED)
                FrameBroadcast(UI_MSG_PLACEMENT_PREVIEW_CLOSE, nullptr, nullptr);
            return 0;
        };
        FrameRegisterMessage(parent, UI_MSG_PREF_WINDOW_CHANGED);
        FrameMsgNcHot hot{0x1, 1u << UI_CTL_PLACE_ZONE_BODY, UI_CTL_PLACE_ZONE_BODY, UI_CTL_PLACE_ZONE_BODY};
        FrameDispatch(FrameGet(preview), FRAME_MSG_NC_HOT, &hot, nullptr);
        EXPECT_FALSE(FrameIsValid(preview));
        EXPECT_TRUE(PrefGetWindowVisible(PREF));
        Scripts().erase(parent);
        FrameUnregisterMessage(parent, UI_MSG_PREF_WINDOW_CHANGED);
        FrameDestroy(FrameGetChild(parent, WINDOW_CODE));
    }
    // A preview waiting for its window lays the frames out from its update; the parent's layout
    // destroys it.
    {
        const FrameId preview = Preview();
        Settle();
        bool armed = true;
        Scripts()[parent] = [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_LAYOUT && armed) {
                armed = false;
                FrameDestroy(preview);
            }
            return 0;
        };
        const FrameId window = Window({50, 60}, {200, 100});
        // The window's own update (subscribed before the preview's) asks for the parent's layout.
        Scripts()[window] = [this](const FrameMsgHdr* hdr, void*, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_UPDATE)
                FrameInvalidateLayout(parent);
            return 0;
        };
        FrameRegisterMessage(window, FRAME_MSG_UPDATE);
        FrameUnregisterMessage(preview, FRAME_MSG_UPDATE);
        FrameRegisterMessage(preview, FRAME_MSG_UPDATE);
        Pump();
        EXPECT_FALSE(armed);
        EXPECT_FALSE(FrameIsValid(preview));
        Pump();
        Scripts().erase(parent);
        Scripts().erase(window);
    }
}

TEST_F(UiCtlPlaceTest, AStatLineShowsNumbersWithTheirSignText) {
    const FrameId stat = Control(parent, 3, UiCtlStatProc, {0, 0}, {200, 20});
    const FrameId value = FrameGetChild(stat, 1);
    ASSERT_TRUE(value);
    struct Row {
        i32 n;
        u32 text, shown;
    };
    for (const Row& r : {Row{-5, UI_CTL_STAT_TEXT_NEGATIVE, 5}, Row{0, UI_CTL_STAT_TEXT_NUMBER, 0},
                         Row{12, UI_CTL_STAT_TEXT_NUMBER, 12}}) {
        FrameSendMessage(stat, UI_CTL_STAT_MSG_SET_NUMBER, (void*)(intptr_t)r.n, nullptr);
        TArray<char16_t> coded;
        FrameSendMessage(value, CTLTEXT_MSG_GET_CODED, nullptr, &coded);
        const std::u16string want = TextEncodeIdParams(r.text, {{TEXT_PARAM_VALUE_1, r.shown}});
        EXPECT_EQ(std::u16string(coded.Ptr()), want) << r.n;
    }
    // The value box is at least 23 wide and sits at the right, the name at the left.
    Pump();
    const float4 v = RectOf(value), n = RectOf(FrameGetChild(stat, 0));
    EXPECT_GE(v.x1 - v.x0, 23);
    EXPECT_EQ(v.x1, 200);
    EXPECT_EQ(n.x0, 0);
    EXPECT_LE(n.x1, v.x0);
}

}  // namespace
