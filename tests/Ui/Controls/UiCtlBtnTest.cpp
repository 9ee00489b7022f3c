// The game button's art, margins, check images, text colours and widths; the angled button's
// slant; the separator, the hint box and the panel.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlBtn.h"

namespace {

using namespace uitest;

// Buttons here stand on one 800 by 600 parent frame. Tests destroy a button before they build the
// next at the same place, so layer counts and mouse hits belong to a single button.
class UiCtlBtnTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    // Style bits go to the engine button at creation, while classFlags reach just the skin class
    // added over it. The button covers x 100 to 200 and y 100 to 140, measured from the lower left
    // corner, so the tests' mouse point 150, 120 is its centre; changing the placement means
    // changing those points too.
    FrameId Btn(u32 style, u32 classFlags = 0, FrameProc proc = UiCtlBtnProc) {
        // The skin's class flags come with FrameAddClass: build the button, then the skin over it.
        const FrameId b = FrameCreate(parent, style, 1, CtlBtnProc, nullptr, nullptr);
        FrameAddClass(b, proc, classFlags);
        const float2 pos{100, 100}, size{100, 40};
        FramePlace(b, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        return b;
    }
    FrameId parent = 0;
};

// Margins are left, bottom, right, top. The checked state gives the pressed look: the large skin
// goes from 10, 11, 10, 9 to 11, 10, 9, 10, which moves the content one unit right and one down
// while the sums stay at 20 and 20. The small skin moves it down only, from 5 and 6 to 4 and 7.
// Without the art style the margins stay zero, whatever the size flag or the state.
TEST_F(UiCtlBtnTest, MarginsComeOnlyWithTheArtStyleAndShiftWhenPressed) {
    const u32 ART = UI_CTL_BTN_STYLE_ART;
    struct Row {
        u32    style, flags;
        int    checked;
        float4 margins;
    } rows[] = {
        {0, 0, 0, {0, 0, 0, 0}},
        {0, UI_CTL_BTN_SMALL, 1, {0, 0, 0, 0}},
        {ART, 0, 0, {10, 11, 10, 9}},
        {ART, 0, 1, {11, 10, 9, 10}},
        {ART, UI_CTL_BTN_SMALL, 0, {6, 5, 8, 6}},
        {ART, UI_CTL_BTN_SMALL, 1, {6, 4, 8, 7}},
    };
    // The checkbox style is added to each row here, because the rows list only the style bits that
    // bear on the margins. Both r.style and r.flags matter: one turns the margins on, the other
    // picks the small set.
    for (const Row& r : rows) {
        const FrameId b = Btn(r.style | CTLBTN_STYLE_CHECKBOX, r.flags);
        CtlBtnSetChecked(b, r.checked);
        EXPECT_PRED2(SameRect, r.margins, Margins(b)) << r.style << " " << r.flags << " " << r.checked << " "
                                                      << Str(Margins(b));
        FrameDestroy(b);
    }
}

// Disabled wins over checked: the row with enabled 0 and checked 1 expects 134703, not the checked
// art 134704. The ALT styles replace art by state, and ALT_A and ALT_B share 134702 while
// unchecked. The small skin has its own three images for disabled, checked and normal.
TEST_F(UiCtlBtnTest, TheBackgroundArtFollowsSkinStateAndStyle) {
    const u32 ART = UI_CTL_BTN_STYLE_ART, CB = CTLBTN_STYLE_CHECKBOX;
    struct Row {
        u32  style, flags;
        int  enabled, checked;
        u32  art;
    } rows[] = {
        {ART | CB, UI_CTL_BTN_SMALL, 0, 0, 134707},
        {ART | CB, UI_CTL_BTN_SMALL, 1, 1, 134708},
        {ART | CB, UI_CTL_BTN_SMALL, 1, 0, 134709},
        {ART | CB, 0, 0, 1, 134703},
        {ART | CB | UI_CTL_BTN_STYLE_ALT_A, 0, 1, 1, 195338},
        {ART | CB | UI_CTL_BTN_STYLE_ALT_A, 0, 1, 0, 134702},
        {ART | CB | UI_CTL_BTN_STYLE_ALT_B, 0, 1, 0, 134702},
        {ART | CB | UI_CTL_BTN_STYLE_ALT_C, 0, 1, 1, 382137},
        {ART | CB | UI_CTL_BTN_STYLE_ALT_C, 0, 1, 0, 382135},
        {ART | CB, 0, 1, 1, 134704},
        {ART | CB, 0, 1, 0, 134705},
    };
    for (const Row& r : rows) {
        const FrameId b = Btn(r.style, r.flags);
        CtlBtnSetChecked(b, r.checked);
        FrameEnable(b, r.enabled);
        // The background is built when the frame redraws, so the state must be set before the pump
        // and the layer read after it. The mouse has not been moved yet, so one model is expected
        // in layer 0 and no glow.
        Pump();
        ASSERT_EQ(1u, LayerCount(b, 0)) << r.art;
        EXPECT_EQ(Art(r.art), ArtOf(LayerModel(b, 0, 0))) << r.art;
        FrameDestroy(b);
    }
    // The glow under the mouse; none without the art style.
    const FrameId b = Btn(ART);
    Pump();
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 120, 0);
    Pump();
    EXPECT_TRUE(FrameHasMouseFocus(b));
    // The glow is a second model in the background layer, after the button's art at index 0. Code
    // that reads the layer by index relies on this order.
    ASSERT_EQ(2u, LayerCount(b, 0));
    EXPECT_EQ(Art(134700), ArtOf(LayerModel(b, 0, 1)));
    FrameDestroy(b);
    const FrameId plain = Btn(0);
    Pump();
    EXPECT_EQ(0u, LayerCount(plain, 0));
}

// While enabled, the image number is twice the checked state plus the pushed state: checked 1 and
// pushed 1 give 2 + 1 = 3. Disabled buttons break the pattern, with 4 for checked and 5 for
// unchecked. The art style is left out on purpose of the row styles, since the check image in
// layer 4 must not depend on it.
TEST_F(UiCtlBtnTest, CheckImagesFollowStateAndAButtonWithoutArtStillShowsThem) {
    struct Row {
        int enabled, checked, pushed;
        u32 image;
    } rows[] = {{1, 0, 0, 0}, {1, 0, 1, 1}, {1, 1, 0, 2}, {1, 1, 1, 3}, {0, 1, 0, 4}, {0, 0, 0, 5}};
    for (const Row& r : rows) {
        const FrameId b = Btn(CTLBTN_STYLE_CHECKBOX);
        CtlBtnSetChecked(b, r.checked);
        FrameEnable(b, r.enabled);
        Pump();
        // The press comes after the first pump and lands inside the button, 10 units from its left
        // edge. The matching release below is at 500, 500, well outside it, so the mouse is up
        // again before the button is destroyed.
        if (r.pushed) {
            Press(110, 120);
        }
        ASSERT_EQ(1u, LayerCount(b, 4)) << r.image;
        EXPECT_EQ(r.image, ImageOf(LayerModel(b, 4, 0), 21, 128)) << r.enabled << r.checked << r.pushed;
        const float4 q = QuadRect(LayerModel(b, 4, 0));
        EXPECT_FLOAT_EQ(18, q.x1 - q.x0) << "the metrics' box";
        if (r.pushed)
            Release(500, 500);
        FrameDestroy(b);
    }
}

// Lines laid out by the test font.
std::vector<u32> s_colours;
// Records the colour of a line the layout asks the font to draw and returns no model, so the
// colours can be checked without real glyphs. The list grows with each call, so a test clears it
// before the pump it wants to look at.
HGrModel BtnCapture(const char16_t*, u32, const float4&, u32 argb, u32) {
    s_colours.push_back(argb);
    return nullptr;
}

// The expected vectors hold exactly one colour, so each pump must draw the text once: a missing
// redraw after the mouse move or after disabling fails as surely as a wrong colour. The second
// half measures the same two letters under different minimum width flags.
TEST_F(UiCtlBtnTest, TextIsWhiteUnderTheMouseTooAndGreyWhenDisabledAndWidthsHaveFloors) {
    const TextLayoutFontForTest font{16, FiveWide, BtnCapture};
    TextLayoutSetFontForTest(&font);
    const FrameId b = Btn(UI_CTL_BTN_STYLE_ART);
    CtlBtnSetLiteral(b, u"OK");
    s_colours.clear();
    Pump();
    EXPECT_EQ(std::vector<u32>{0xFFFFFFFF}, s_colours);
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 120, 0);
    s_colours.clear();
    Pump();
    EXPECT_EQ(std::vector<u32>{0xFFFFFFFF}, s_colours) << "unchanged under the mouse";
    FrameEnable(b, 0);
    s_colours.clear();
    Pump();
    EXPECT_EQ(std::vector<u32>{0xFFA0A0A0}, s_colours);
    FrameDestroy(b);

    // Two letters at five units each give the 10 of the first row, which has no minimum. The other
    // rows must reach their floor.
    struct Row {
        u32   flags;
        float width;
    } rows[] = {{0, 10}, {UI_CTL_BTN_MIN_100, 100}, {UI_CTL_BTN_MIN_120, 120}};
    for (const Row& r : rows) {
        const FrameId w = Btn(0, r.flags);
        CtlBtnSetLiteral(w, u"OK");
        float2 size;
        const float2 available{0, 0};
        // Measuring with no room available shows that the floor comes from the class flag and not
        // from the space offered.
        FrameMeasureIn(&size, w, &available);
        EXPECT_LE(r.width, size.x) << r.flags;
        // With a floor, the width must also stay less than 10 above it: for the 100 flag, from 100
        // up to but not including 110. The floor therefore replaces the text's width and is not
        // added on top of a larger one.
        if (r.flags) {
            EXPECT_GT(r.width + 10, size.x) << r.flags;
        }
        FrameDestroy(w);
    }
    // The layout was given a pointer to a font on this function's stack, so it must be taken back
    // before the function returns.
    TextLayoutSetFontForTest(nullptr);
}

// With y growing upwards, corner 0 keeps the upper left side of the diagonal, 1 the upper right, 2
// the lower left and 3 the lower right. For corner 0 in a 100 by 100 box, the point 50, 40 is
// outside at offset 0.5 and inside at 0.6, so a larger offset widens the hit area. The last row
// has a corner number past 3 and gives a miss at the centre.
TEST(UiCtlAngledBtn, TheSlantDependsOnTheCornerAndTheOffset) {
    struct Row {
        u32   corner;
        float t, x, y;
        bool  inside;
    } rows[] = {
        {0, 0.5f, 20, 80, true}, {0, 0.5f, 80, 20, false},
        {1, 0.5f, 80, 80, true}, {1, 0.5f, 20, 20, false},
        {2, 0.5f, 20, 20, true}, {2, 0.5f, 80, 80, false},
        {3, 0.5f, 80, 20, true}, {3, 0.5f, 20, 80, false},
        {0, 0.5f, 50, 40, false}, {0, 0.6f, 50, 40, true},  // the offset moves the edge
        {3, 0.5f, 50, 50, true}, {0, 0.5f, 50, 50, false},  // on the edge: only C < 0 counts it
        {4, 0.5f, 50, 50, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.inside, UiCtlAngledBtnHit(r.x, r.y, 100, 100, r.corner, r.t)) << r.corner << " " << r.t << " "
                                                                                  << r.x << ", " << r.y;
}

// The button sends its own frame a message to learn the slant, so a class added over it can change
// the hit area without a new button type. The point 30, 80 lies in the upper left half: corner 0
// takes it, and corner 2, the lower left half, does not.
TEST_F(UiCtlBtnTest, TheAngledButtonAsksItsFrameForTheSlant) {
    struct Slant {
        static u32 Proc(const FrameMsgHdr* hdr, void* p1, void* p2) {
            // The answer goes through p1 and the handler stops there. Other messages must go on to
            // the base class, or the button beneath would stop working.
            if (hdr->msgId == UI_CTL_ANGLED_MSG_GET_SLANT) {
                *(UiCtlAngledSlant*)p1 = {2, 0.5f};
                return 0;
            }
            return FrameCallBaseProc(hdr, p1, p2);
        }
    };
    const FrameId b = FrameCreate(parent, 0, 1, UiCtlAngledBtnProc, nullptr, nullptr);
    // Neither 0 nor 1, so the first check passes only if the hit test really wrote its answer.
    int result = -1;
    FrameMsgHitTest hit{30, 80, 100, 100, &result};
    FrameDispatch(FrameGet(b), FRAME_MSG_HIT_TEST_CLIENT, &hit, nullptr);
    EXPECT_EQ(1, result) << "corner 0 when nobody answers";
    FrameAddClass(b, Slant::Proc, 0);
    FrameDispatch(FrameGet(b), FRAME_MSG_HIT_TEST_CLIENT, &hit, nullptr);
    EXPECT_EQ(0, result) << "corner 2";
    // The fields start with nonzero values to tell what the button overwrites from what it leaves
    // alone: the box height 7 and gap 9 survive, while the image mode becomes 1 and the checked
    // margins become 0.
    CtlBtnMetrics m{7, 8, 9, 5, 5, 5, 5, 5};
    FrameSendMessage(b, CTLBTN_MSG_GET_METRICS, nullptr, &m);
    EXPECT_EQ(7, m.boxHeight);
    EXPECT_EQ(9, m.boxGap);
    EXPECT_EQ(1u, m.imageMode);
    EXPECT_EQ(0, m.marginLeft);
    EXPECT_EQ(0, m.marginBottom);
}

// A plain line is 1 thick and keeps its distance through margins; the thick one is 12 and has
// none. The vertical flag swaps the axis of both margins and thickness, but the art depends on the
// thick flag alone.
TEST_F(UiCtlBtnTest, SeparatorMarginsAndThicknessFollowItsStyle) {
    struct Row {
        u32    style;
        float4 margins;
        float2 size;
    } rows[] = {
        {0, {0, 3, 0, 4}, {0, 1}},
        {UI_CTL_SEPARATOR_VERTICAL, {3, 0, 3, 0}, {1, 0}},
        {UI_CTL_SEPARATOR_THICK, {0, 0, 0, 0}, {0, 12}},
        {UI_CTL_SEPARATOR_THICK | UI_CTL_SEPARATOR_VERTICAL, {0, 0, 0, 0}, {12, 0}},
    };
    for (const Row& r : rows) {
        const FrameId s = Control(parent, 1, UiCtlSeparatorProc, {0, 0}, {200, 10}, r.style);
        EXPECT_PRED2(SameRect, r.margins, Margins(s)) << r.style;
        // Starting from -1 shows that the separator writes both values itself, including the 0
        // along its length, although 300 by 300 is on offer.
        float2 size{-1, -1};
        FrameMsgMeasure msg{300, 300, &size};
        FrameDispatch(FrameGet(s), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_EQ(r.size.x, size.x) << r.style;
        EXPECT_EQ(r.size.y, size.y) << r.style;
        Pump();
        ASSERT_EQ(1u, LayerCount(s, 0)) << r.style;
        const std::u16string art = ArtOf(LayerModel(s, 0, 0));
        EXPECT_EQ(Art((r.style & UI_CTL_SEPARATOR_THICK) ? 294789 : 143760), art) << r.style;
        FrameDestroy(s);
    }
}

// In the 200 by 100 box the close zone takes x from 182 up to but not including 198, and y from 74
// up to but not including 90: the points 182, 74 and 197.99, 89.99 hit it, while 198 or 90 is
// already outside. The close flag also raises the top margin from 12 to 26.
TEST_F(UiCtlBtnTest, TheHintBoxHasItsCloseZoneAndMarginsOnlyWithTheCloseFlag) {
    struct Row {
        u32   flags;
        float x, y;
        int   zone;
        float top;
    } rows[] = {
        {UI_CTL_HINT_CLOSE, 200 - 18, 100 - 26, 2, 26},
        {UI_CTL_HINT_CLOSE, 200 - 2.01f, 100 - 10.01f, 2, 26},
        {UI_CTL_HINT_CLOSE, 200 - 2, 100 - 20, 1, 26},
        {UI_CTL_HINT_CLOSE, 200 - 10, 100 - 10, 1, 26},
        {0, 200 - 10, 100 - 20, 1, 12},
    };
    for (const Row& r : rows) {
        const FrameId h = Control(parent, 1, nullptr, {0, 0}, {200, 100});
        FrameAddClass(h, UiCtlHintProc, r.flags);
        // 1 is the answer expected outside the close zone and 2 the answer inside it. The last row
        // tests a point within the zone's area, but without the flag, and so expects 1.
        int result = 1;
        FrameMsgHitTest hit{r.x, r.y, 200, 100, &result};
        FrameDispatch(FrameGet(h), FRAME_MSG_HIT_TEST, &hit, nullptr);
        EXPECT_EQ(r.zone, result) << r.x << ", " << r.y;
        EXPECT_PRED2(SameRect, (float4{10, 12, 10, r.top}), Margins(h));
        Pump();
        // The close image has layer 2 to itself and exists only with the flag; the box art in
        // layer 1 is there either way.
        EXPECT_EQ(r.flags ? 1u : 0u, LayerCount(h, 2));
        ASSERT_EQ(1u, LayerCount(h, 1));
        EXPECT_EQ(Art(151817), ArtOf(LayerModel(h, 1, 0)));
        FrameDestroy(h);
    }
}

// Only flag 0x8 changes the margins along with the art; the other art flags keep those of the
// plain panel.
TEST_F(UiCtlBtnTest, PanelsChooseTheirArtAndMarginsByFlag) {
    struct Row {
        u32    flags;
        u32    art;
        float4 margins;
    } rows[] = {
        {0, 134698, {6, 4, 6, 4}},
        {0x2, 134696, {6, 4, 6, 4}},
        {0x4, 134697, {6, 4, 6, 4}},
        {0x8, 156340, {4, 9, 4, 10}},
        {0x10, 191395, {6, 4, 6, 4}},
    };
    for (const Row& r : rows) {
        const FrameId p = Control(parent, 1, nullptr, {0, 0}, {200, 100});
        FrameAddClass(p, UiCtlPanelProc, r.flags);
        Pump();
        ASSERT_EQ(1u, LayerCount(p, 0)) << r.flags;
        EXPECT_EQ(Art(r.art), ArtOf(LayerModel(p, 0, 0))) << r.flags;
        EXPECT_PRED2(SameRect, r.margins, Margins(p)) << r.flags;
        FrameDestroy(p);
    }
    const FrameId tinted = Control(parent, 1, nullptr, {0, 0}, {200, 100});
    FrameAddClass(tinted, UiCtlPanelProc, 0x20);
    Pump();
    // Flag 0x20 changes the model's colour: white at alpha 0x80, about half opacity, so the art
    // keeps its hues and lets what is behind show through.
    EXPECT_EQ(0x80FFFFFFu, IGrModelFromHandle(LayerModel(tinted, 0, 0))->m_submodel[0].argbColor);
}

}  // namespace

namespace {

using namespace uitest;

// The mobile HUD flag belongs to the whole UI and not to a frame, so it would outlive a test.
// Clearing it in TearDown also covers a test that leaves early through a failed ASSERT.
class UiCtlSkinTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    void TearDown() override {
        UiCtlSetFlags(0, UI_CTL_FLAG_MOBILE_HUD);
        UiTest::TearDown();
    }
    FrameId parent = 0;
};

TEST_F(UiCtlSkinTest, ScrollBarsTakeTheTouchVariantWhileTheMobileHudFlagIsSet) {
    struct Row {
        bool   mobile;
        float2 metrics;
        u32    thumbArt;
    } rows[] = {{false, {16, 16}, 134727}, {true, {8, -1}, 386888}};
    for (const Row& r : rows) {
        // The first argument names the flags to set and the second those to clear, so each row
        // fixes the state whatever the row before it left. The flag is set before the bar is
        // created.
        UiCtlSetFlags(r.mobile ? UI_CTL_FLAG_MOBILE_HUD : 0, r.mobile ? 0 : UI_CTL_FLAG_MOBILE_HUD);
        EXPECT_EQ(r.mobile ? 1u : 0u, UiCtlTestFlags(UI_CTL_FLAG_MOBILE_HUD));
        const FrameId bar = Control(parent, 1, UiCtlScrollProc, {100, 100}, {16, 200});
        const CtlScrollRange range{0, 100};
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
        FrameSendMessage(bar, CTL_SCROLL_MSG_SET_PAGE, CtlArg(10), nullptr);
        float2 m{0, 0};
        FrameSendMessage(bar, CTL_SCROLL_MSG_GET_METRICS, &m, nullptr);
        EXPECT_EQ(r.metrics.x, m.x) << r.mobile;
        EXPECT_EQ(r.metrics.y, m.y) << r.mobile;
        Pump();
        ASSERT_EQ(1u, LayerCount(bar, 5)) << r.mobile;
        EXPECT_EQ(Art(r.thumbArt), ArtOf(LayerModel(bar, 5, 0))) << r.mobile;
        FrameDestroy(bar);
    }
    // Arrows: image 1 forward and 0 back, 3 and 2 while pressed.
    UiCtlSetFlags(0, UI_CTL_FLAG_MOBILE_HUD);
    // The loop ended on its touch row, so the flag has just been cleared and this bar gets the
    // normal skin with its arrows.
    const FrameId bar = Control(parent, 1, UiCtlScrollProc, {100, 100}, {16, 200});
    const CtlScrollRange range{0, 100};
    FrameSendMessage(bar, CTL_SCROLL_MSG_SET_RANGE, (void*)&range, nullptr);
    Pump();
    std::vector<u32> images;
    for (u32 i = 0; i < LayerCount(bar, 4); ++i) {
        const HGrModel model = LayerModel(bar, 4, i);
        // Layer 4 may hold models other than the arrows, so they are picked out by their art. The
        // images are then sorted, because the drawing order of the two arrows is not part of the
        // check.
        if (ArtOf(model) == Art(134723))
            images.push_back(ImageOf(model, 16, 64));
    }
    std::sort(images.begin(), images.end());
    EXPECT_EQ((std::vector<u32>{0, 1}), images);
    // The bar covers y 100 to 300, so 105 is five units above its lower end. Pressing adds 2 to
    // that arrow's image, 1 to 3, and the other stays at 0.
    Press(108, 105);  // the forward arrow at the bottom
    images.clear();
    for (u32 i = 0; i < LayerCount(bar, 4); ++i) {
        const HGrModel model = LayerModel(bar, 4, i);
        if (ArtOf(model) == Art(134723))
            images.push_back(ImageOf(model, 16, 64));
    }
    std::sort(images.begin(), images.end());
    EXPECT_EQ((std::vector<u32>{0, 3}), images);
    Release(108, 105);
}

// The drop list and the slider hand their measures to the engine controls by answering messages,
// and draw their art in their own layers. Disabling swaps the art, for the slider in both layers 4
// and 5, and shows after the next pump.
TEST_F(UiCtlSkinTest, DropListsAndSlidersDrawTheirArtAndAnswerTheirQueries) {
    const FrameId list = Control(parent, 1, UiCtlDropListProc, {100, 100}, {200, 32});
    EXPECT_PRED2(SameRect, (float4{14, 9, 36, 11}), Margins(list));
    CtlDropListPopupInfo info{};
    FrameSendMessage(list, CTL_DROPLIST_MSG_GET_POPUP_INFO, nullptr, &info);
    EXPECT_EQ((FrameProc)UiCtlDropListFrameProc, info.popupProc);
    EXPECT_EQ(4, info.left);
    EXPECT_EQ(-5, info.above);
    Pump();
    ASSERT_GE(LayerCount(list, 0), 1u);
    EXPECT_EQ(Art(134713), ArtOf(LayerModel(list, 0, 0)));
    FrameEnable(list, 0);
    Pump();
    EXPECT_EQ(Art(300838), ArtOf(LayerModel(list, 0, 0)));

    const CtlSliderRange range{0, 10};
    const FrameId slider = Control(parent, 2, UiCtlSliderProc, {100, 300}, {200, 32}, 0, (void*)&range);
    CtlSliderMetrics m{};
    FrameSendMessage(slider, CTL_SLIDER_MSG_GET_METRICS, &m, nullptr);
    EXPECT_EQ(16, m.trackThickness);
    EXPECT_EQ(32, m.thumbWidth);
    Pump();
    ASSERT_EQ(1u, LayerCount(slider, 4));
    EXPECT_EQ(Art(134729), ArtOf(LayerModel(slider, 4, 0)));
    ASSERT_EQ(1u, LayerCount(slider, 5));
    EXPECT_EQ(Art(134730), ArtOf(LayerModel(slider, 5, 0)));
    FrameEnable(slider, 0);
    Pump();
    EXPECT_EQ(Art(205451), ArtOf(LayerModel(slider, 4, 0)));
    EXPECT_EQ(Art(205452), ArtOf(LayerModel(slider, 5, 0)));
}

// The view lets its class name the scroll bar to create. The null start value means that the
// scroll class can only come from the answer.
TEST_F(UiCtlSkinTest, AViewsScrollBarsAreTheGames) {
    const FrameId view = Control(parent, 1, UiCtlViewProc, {100, 100}, {200, 200});
    FrameProc proc = nullptr;
    FrameSendMessage(view, CTL_VIEW_MSG_SCROLL_CLASS, nullptr, &proc);
    EXPECT_EQ((FrameProc)UiCtlScrollProc, proc);
}

}  // namespace

namespace {

using namespace uitest;

std::vector<u32> s_textColours;
HGrModel CaptureColour(const char16_t*, u32, const float4&, u32 argb, u32) {
    s_textColours.push_back(argb);
    return nullptr;
}
// A line breaker with letters five units wide. If the whole text fits, it takes count letters,
// otherwise as many whole letters as the width holds: three letters in 12 units need 15, so two
// are taken and the width is 10.
void FixedWidth(const char16_t*, u32 count, float maxWidth, u32* chars, float* width) {
    const u32 n = maxWidth >= 5.0f * count ? count : (u32)(maxWidth / 5);
    *chars = n;
    *width = 5.0f * n;
}

// The layout keeps using the font through a pointer, so the font is a member that lives as long as
// the test, and TearDown takes the pointer back before the fixture goes away. The colour list is
// shared by the tests and starts empty in each.
class UiCtlEngineSkinTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        TextLayoutSetFontForTest(&font);
        s_textColours.clear();
    }
    void TearDown() override {
        TextLayoutSetFontForTest(nullptr);
        UiTest::TearDown();
    }
    const TextLayoutFontForTest font{16, FixedWidth, CaptureColour};
    FrameId                     parent = 0;
};

// The first argument of the metrics message tells whether the tab row is hidden. With 0 the answer
// names the classes that skin tabs and panels, with 1 it names none and the row height is 0.
TEST_F(UiCtlEngineSkinTest, PagesSkinTheirTabsAndPanelsUnlessTheTabsAreHidden) {
    const FrameId pages = Control(parent, 1, UiCtlPageProc, {100, 100}, {300, 200});
    EXPECT_PRED2(SameRect, (float4{0, 0, 0, 0}), Margins(pages));
    CtlPageMetrics m{};
    FrameSendMessage(pages, CTL_PAGE_MSG_GET_METRICS, CtlArg(0), &m);
    EXPECT_EQ((FrameProc)UiCtlPagePanelProc, m.pageClass);
    EXPECT_EQ((FrameProc)UiCtlPageTabProc, m.buttonClass);
    EXPECT_EQ(8, m.left);
    EXPECT_EQ(-2, m.gap);
    EXPECT_EQ(26, m.rowHeight);
    // The same struct is passed again with the first answer still in it, so the null classes and
    // the zero height must be written and cannot be leftovers.
    FrameSendMessage(pages, CTL_PAGE_MSG_GET_METRICS, CtlArg(1), &m);
    EXPECT_EQ(nullptr, m.pageClass) << "no skin for a hidden tab row";
    EXPECT_EQ(nullptr, m.buttonClass);
    EXPECT_EQ(0, m.rowHeight);

    // A tab: its art and margins by its checked state; a panel: its art and margins.
    const FrameId tab = FrameCreate(parent, CTLBTN_STYLE_CHECKBOX, 2, CtlBtnProc, nullptr, nullptr);
    FrameAddClass(tab, UiCtlPageTabProc, 0);
    const float2 pos{100, 400}, size{80, 30};
    FramePlace(tab, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    EXPECT_PRED2(SameRect, (float4{16, 2, 16, 14}), Margins(tab));
    Pump();
    ASSERT_EQ(1u, LayerCount(tab, 0));
    EXPECT_EQ(Art(134722), ArtOf(LayerModel(tab, 0, 0)));
    CtlBtnSetChecked(tab, 1);
    // Checking a tab moves its content up by two units: bottom and top go from 2 and 14 to 4 and
    // 12, with the sum still 16. The margins already follow the new state here, while the art is
    // read only after the redraw below.
    EXPECT_PRED2(SameRect, (float4{16, 4, 16, 12}), Margins(tab));
    FrameContentInvalidate(tab);
    Pump();
    ASSERT_EQ(1u, LayerCount(tab, 0));
    EXPECT_EQ(Art(134721), ArtOf(LayerModel(tab, 0, 0)));
    const FrameId panel = Plain(parent, 3, {400, 400}, {100, 100});
    FrameAddClass(panel, UiCtlPagePanelProc, 0);
    EXPECT_PRED2(SameRect, (float4{8, 8, 8, 12}), Margins(panel));
    Pump();
    ASSERT_EQ(1u, LayerCount(panel, 0));
    EXPECT_EQ(Art(134720), ArtOf(LayerModel(panel, 0, 0)));
}

TEST_F(UiCtlEngineSkinTest, ListsAnswerTheGamesStyleAndColourTheirTexts) {
    const FrameId list = Control(parent, 1, UiCtlListProc, {100, 100}, {300, 200});
    CtlListMetrics m{};
    FrameSendMessage(list, CTL_LIST_MSG_GET_METRICS, nullptr, &m);
    EXPECT_EQ((FrameProc)UiCtlScrollProc, m.scrollProc);
    EXPECT_EQ(4, m.leftBorder);
    EXPECT_EQ(2, m.columnSpacing);
    struct Row {
        u32 msgId, colour;
    } rows[] = {{CTL_LIST_MSG_TEXT, 0xFFF0F0F0}, {CTL_LIST_MSG_TEXT_DISABLED, 0xFFA0A0A0},
                {CTL_LIST_MSG_TEXT_SELECTED, 0xFFFFEAB8}};
    for (const Row& r : rows) {
        s_textColours.clear();
        Scripts()[parent] = nullptr;
        // Text requests only work while the list rebuilds: ask from its content update.
        const FrameId probe = Plain(parent, 9, {500, 100}, {100, 40});
        FrameAddClass(probe, UiCtlListProc, 0);
        // The script runs inside the pump, during the probe's content update, and sends one text
        // request to the probe itself. The row is captured by value, and the font hook then
        // records the colour the list class chose for that message.
        Scripts()[probe] = [&, r](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
                const float4 rect{0, 0, 100, 40};
                FrameSendTextMessage(hdr->frameId, r.msgId, u"row", 3, &rect, 0, 0, 0, nullptr, nullptr);
            }
            return 0;
        };
        Pump();
        EXPECT_EQ(std::vector<u32>{r.colour}, s_textColours) << r.msgId;
        FrameDestroy(probe);
    }
}

// Pushing moves the content two units right and two down, from 10 on each side to 12, 8, 8, 12.
// The button stays under one mouse point throughout, so the release completes a click and the
// checkbox style turns it into a checked entry.
TEST_F(UiCtlEngineSkinTest, MenuButtonsLightUnderTheMouseAndShiftWhenPushed) {
    const FrameId b = Control(parent, 1, UiCtlMenuBtnProc, {100, 100}, {120, 30}, CTLBTN_STYLE_CHECKBOX);
    EXPECT_PRED2(SameRect, (float4{10, 10, 10, 10}), Margins(b));
    CtlBtnMetrics m{};
    FrameSendMessage(b, CTLBTN_MSG_GET_METRICS, nullptr, &m);
    EXPECT_EQ(32, m.boxHeight);
    EXPECT_EQ(8, m.boxGap);
    Pump();
    // Unlike the game button, an idle menu entry has an empty background layer; art appears there
    // only under the mouse or while pushed.
    EXPECT_EQ(0u, LayerCount(b, 0)) << "nothing behind an idle entry";
    Mouse(EVENT_MOUSE_MOVE, 0, 150, 110, 0);
    Pump();
    ASSERT_EQ(1u, LayerCount(b, 0));
    EXPECT_EQ(Art(134696), ArtOf(LayerModel(b, 0, 0)));
    Mouse(EVENT_MOUSE_DOWN, 0, 150, 110, 1);
    Pump();
    EXPECT_EQ(Art(134698), ArtOf(LayerModel(b, 0, 0))) << "pushed";
    EXPECT_PRED2(SameRect, (float4{12, 8, 8, 12}), Margins(b));
    Mouse(EVENT_MOUSE_UP, 0, 150, 110, 0);
    Pump();
    EXPECT_EQ(1u, CtlBtnGetChecked(b));
    ASSERT_EQ(1u, LayerCount(b, 4));
    EXPECT_EQ(Art(157942), ArtOf(LayerModel(b, 4, 0))) << "the check mark of a checked entry";
}

// The pad style adds half the font height below and above the label and nothing at the sides, so
// the padding follows the font and is not a fixed number.
TEST_F(UiCtlEngineSkinTest, LabelsPadHalfALineWithTheirStyleAndSelectableTextTakesTheGamesColours) {
    const FrameId plain = Control(parent, 1, UiCtlLabelProc, {100, 100}, {120, 30});
    const FrameId padded = Control(parent, 2, UiCtlLabelProc, {100, 200}, {120, 30}, UI_CTL_LABEL_PAD);
    EXPECT_PRED2(SameRect, (float4{0, 0, 0, 0}), Margins(plain));
    const float half = FrameGetFontHeight(padded) / 2;
    EXPECT_GT(half, 0);
    EXPECT_PRED2(SameRect, (float4{0, half, 0, half}), Margins(padded));

    const FrameId sel = Control(parent, 3, UiCtlTextSelectableProc, {300, 100}, {120, 30});
    EXPECT_PRED2(SameRect, (float4{1, 0, 1, 2}), Margins(sel));
    FrameSendMessage(sel, CTL_TEXTSELECTABLE_MSG_SET_TEXT, (void*)u"pick", nullptr);
    FrameSendMessage(sel, CTL_TEXTSELECTABLE_MSG_SET_SELECTABLE, CtlArg(1), nullptr);
    s_textColours.clear();
    Pump();
    ASSERT_FALSE(s_textColours.empty());
    // Only the last recorded colour is compared, as the text may be drawn in more than one call.
    // The emptiness check before it is needed because back() on an empty vector is undefined.
    EXPECT_EQ(0xFFF0F0F0u, s_textColours.back());
    FrameSendMessage(sel, CTL_TEXTSELECTABLE_MSG_SELECT, nullptr, nullptr);
    FrameContentInvalidate(sel);
    s_textColours.clear();
    Pump();
    ASSERT_FALSE(s_textColours.empty());
    EXPECT_EQ(0xFFFFEAB8u, s_textColours.back()) << "selected";
    // The text is still selected when the frame is disabled, so the grey expected below shows that
    // disabled wins over selected.
    FrameEnable(sel, 0);
    FrameContentInvalidate(sel);
    s_textColours.clear();
    Pump();
    ASSERT_FALSE(s_textColours.empty());
    EXPECT_EQ(0xFFA0A0A0u, s_textColours.back()) << "disabled";
}

}  // namespace

namespace {

using namespace uitest;

class UiCtlTitleTest : public UiTest {};

// The title answers the text control's colour query through the second pointer and sets text style
// 8 on its own frame. Its band is drawn in layer 2, so a change of layer would break the last two
// checks.
TEST_F(UiCtlTitleTest, TheTitleTextIsWhiteInStyleEightOverItsBandArt) {
    const FrameId parent = Plain(root, 0, {0, 0}, {800, 600});
    const FrameId title = Control(parent, 1, UiCtlTitleProc, {100, 100}, {300, 40});
    EXPECT_PRED2(SameRect, (float4{12, 8, 12, 8}), Margins(title));
    u32 colour = 0;
    FrameSendMessage(title, CTLTEXT_MSG_GET_COLOR, nullptr, &colour);
    EXPECT_EQ(0xFFFFFFFFu, colour);
    EXPECT_EQ(8u, FrameGet(title)->textStyle);
    Pump();
    ASSERT_EQ(1u, LayerCount(title, 2));
    EXPECT_EQ(Art(164469), ArtOf(LayerModel(title, 2, 0)));
}

}  // namespace
