// The tip box, the tip button, the text and dynamic tooltips and the mode icon.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlAnimSelection.h"
#include "Ui/Controls/UiCtlTest.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiTip.h"

namespace {

using namespace uitest;

// Checks the tip box, the button and tooltips built on it, the mode icon and, in a second fixture,
// the animated selection ring. Messages such as hit test, measure and timer are sometimes
// dispatched straight to a frame, which isolates one answer from layout and from the clock;
// elsewhere real mouse input and pumping take the whole route. Drawing is judged by the models
// found in numbered layers after a pump. The dynamic tip owns its content object, so that test
// follows it through shared counters, which it resets first.
class UiCtlTipTest : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    // The box class is added to a plain frame placed at (100, 100), so a point in the box is the
    // screen point less 100 on both axes.
    FrameId Tip(u32 flags, float w = 200, float h = 100) {
        const FrameId id = Plain(parent, 1, {100, 100}, {w, h});
        FrameAddClass(id, UiCtlTipProc, flags);
        return id;
    }
    FrameId parent = 0;
};

TEST_F(UiCtlTipTest, MarginsAndTheCloseZoneComeWithTheCloseFlag) {
    // The close zone covers 180 to 196 by 80 to 96 of a 200 x 100 box. The low edges belong to it
    // and the high ones do not: 195.9 hits, 196 misses.
    struct Row {
        u32   flags;
        float x, y;
        int   zone;
    } rows[] = {
        {UI_CTL_TIP_CLOSE, 180, 80, 2}, {UI_CTL_TIP_CLOSE, 195.9f, 95.9f, 2}, {UI_CTL_TIP_CLOSE, 196, 90, 1},
        {UI_CTL_TIP_CLOSE, 190, 79, 1}, {0, 190, 90, 1},
    };
    for (const Row& r : rows) {
        const FrameId t = Tip(r.flags);
        // Starts as the ordinary zone, so a row that expects 1 passes whether the handler writes 1
        // or leaves the value alone.
        int result = 1;
        FrameMsgHitTest hit{r.x, r.y, 200, 100, &result};
        FrameDispatch(FrameGet(t), FRAME_MSG_HIT_TEST, &hit, nullptr);
        EXPECT_EQ(r.zone, result) << r.x << ", " << r.y;
        // The close flag raises the last margin from 9 to 20, and 100 - 20 = 80 is just where the
        // close zone begins, so the content stays clear of it.
        EXPECT_PRED2(SameRect, (float4{7, 9, 7, r.flags ? 20.0f : 9.0f}), Margins(t));
        FrameDestroy(t);
    }
}

TEST_F(UiCtlTipTest, TheBorderArtAndColourFieldFollowTheColoursAlpha) {
    const FrameId t = Tip(UI_CTL_TIP_CLOSE);
    Pump();
    ASSERT_EQ(1u, LayerCount(t, 1));
    EXPECT_EQ(Art(143005), ArtOf(LayerModel(t, 1, 0))) << "no colour";
    EXPECT_EQ(0u, LayerCount(t, 0));
    // The top byte is the alpha: 0x00 here, 0x80 in the red below. A colour with alpha 0 has to
    // act like no colour at all, even though its other bytes are set.
    const u32 clear = 0x00112233;
    FrameSendMessage(t, UI_CTL_DLG_MSG_SET_COLOR, (void*)&clear, nullptr);
    Pump();
    EXPECT_EQ(Art(143005), ArtOf(LayerModel(t, 1, 0))) << "alpha 0 keeps the plain art";
    EXPECT_EQ(0u, LayerCount(t, 0)) << "and draws no field";
    const u32 red = 0x80FF0000;
    FrameSendMessage(t, UI_CTL_DLG_MSG_SET_COLOR, (void*)&red, nullptr);
    Pump();
    EXPECT_EQ(Art(284000), ArtOf(LayerModel(t, 1, 0)));
    ASSERT_EQ(1u, LayerCount(t, 0));
    EXPECT_PRED2(NearColour, red, ColourOfLayer(t, 0));
    // The field is inset by 2 on every side of the 200 x 100 box, under the border art.
    EXPECT_PRED2(SameRect, (float4{2, 2, 198, 98}), QuadRect(LayerModel(t, 0, 0)));
    // Keeps the model's handle: setting an equal colour must leave this very model in the layer,
    // not put an identical new one there.
    const HGrModel border = LayerModel(t, 1, 0);
    FrameSendMessage(t, UI_CTL_DLG_MSG_SET_COLOR, (void*)&red, nullptr);
    Pump();
    EXPECT_EQ(border, LayerModel(t, 1, 0)) << "the same colour redraws nothing";

    ASSERT_EQ(1u, LayerCount(t, 2));
    EXPECT_PRED2(SameRect, (float4{180, 80, 196, 96}), QuadRect(LayerModel(t, 2, 0)));
    EXPECT_EQ(0u, ImageOf(LayerModel(t, 2, 0), 16, 128));
    // (290, 190) is (190, 90) within the box, inside the close zone; (200, 150) further down is
    // (100, 50), outside it.
    Mouse(EVENT_MOUSE_MOVE, 0, 290, 190, 0);
    Pump();
    EXPECT_EQ(1u, ImageOf(LayerModel(t, 2, 0), 16, 128)) << "hovered";
    Mouse(EVENT_MOUSE_DOWN, 0, 290, 190, 1);
    Pump();
    EXPECT_EQ(2u, ImageOf(LayerModel(t, 2, 0), 16, 128)) << "pressed";
    Mouse(EVENT_MOUSE_MOVE, 0, 200, 150, 1);
    Pump();
    EXPECT_EQ(0u, ImageOf(LayerModel(t, 2, 0), 16, 128)) << "pressed, the pointer elsewhere";
    // Let go away from the close zone, so the press ends without a click on it.
    Mouse(EVENT_MOUSE_UP, 0, 200, 150, 0);
    Pump();
}

TEST_F(UiCtlTipTest, TheTipButtonPassesItsMessagesToTheButtonAndItsNotificationsUp) {
    const FrameId t = Control(parent, 3, UiCtlTipBtnProc, {100, 100}, {120, 40}, 0x40000 | 0x10000 | 0x100);
    const FrameId button = FrameGetChild(t, 0);
    ASSERT_NE(0u, button);
    EXPECT_TRUE(FrameHasClass(button, UiCtlBtnProc));
    // Of 0x50100, the bits above 0xFFF (0x50000) pass to the inner button, 0x100 is dropped, and
    // 0x280 is added: 0x50280.
    EXPECT_EQ(0x40000u | 0x10000u | 0x280u, FrameTestStyles(button, 0xFFFFFFFF))
        << "the style bits above 0xFFF and 0x280";
    EXPECT_PRED2(SameRect, (float4{5, 7, 5, 7}), Margins(t));
    // Sent to the outer frame on purpose. The outer and inner frames must then report the same
    // state, since the button is the one that holds it.
    CtlBtnSetChecked(t, 1);
    EXPECT_EQ(1u, CtlBtnGetChecked(button)) << "85 and up go to the button";
    EXPECT_EQ(1u, CtlBtnGetChecked(t));
    EXPECT_PRED2(SameRect, (float4{6, 4, 8, 7}), Margins(button)) << "the small skin, checked";
    Pump();
    Press(160, 120);
    Release(160, 120);
    const std::vector<std::string> notes = TakeNotes();
    // Looks for the note among the others instead of comparing the whole list, as the press may
    // bring further notifications. The 3 is the tip button's own code, so the inner button's click
    // was passed on under the outer frame's name.
    EXPECT_NE(std::find(notes.begin(), notes.end(), "3:7"), notes.end()) << "the click, from the tip button";
    FrameEnable(t, 0);
    EXPECT_FALSE(FrameIsEnabled(button));
    // With both arguments 0 the call changes nothing and serves to read the flags. Disabling must
    // clear them on both frames, and enabling must bring 0x11 back on the outer one.
    EXPECT_EQ(0u, FrameSetMouseFlags(button, 0, 0));
    EXPECT_EQ(0u, FrameSetMouseFlags(t, 0, 0));
    FrameEnable(t, 1);
    EXPECT_EQ(0x11u, FrameSetMouseFlags(t, 0, 0));
}

TEST(UiTip, WidthLimitsByStyle) {
    EXPECT_EQ(200, UiTipWidthLimit(UI_TIP_STYLE_NARROW));
    // Narrow wins when both styles are set.
    EXPECT_EQ(200, UiTipWidthLimit(UI_TIP_STYLE_NARROW | UI_TIP_STYLE_WIDE));
    EXPECT_EQ(600, UiTipWidthLimit(UI_TIP_STYLE_WIDE));
    EXPECT_EQ(400, UiTipWidthLimit(0));
}

TEST_F(UiCtlTipTest, ATextTipIsAsWideAsItsTextWithinTheLimit) {
    UseStrings({{u"", u"A long tip text that has to wrap onto several lines in any of the widths tried here "
                      u"because it goes on and on and on for more than a thousand units at five a character and "
                      u"then some more words to be sure of it"}});
    // A fixed five units a character makes the widths below independent of any real font.
    const TextLayoutFontForTest font{16, FiveWide, nullptr};
    TextLayoutSetFontForTest(&font);
    // The expected width is the smaller of the space available and the style's limit: 150 stays
    // 150, while 900 is cut to 200, 400 or 600. An available width of 0 means no restriction, so
    // the wide limit of 600 applies.
    struct Row {
        u32   style;
        float available, width;
    } rows[] = {{UI_TIP_STYLE_NARROW, 150, 150}, {UI_TIP_STYLE_NARROW, 900, 200}, {0, 900, 400},
                {UI_TIP_STYLE_WIDE, 900, 600}, {UI_TIP_STYLE_WIDE, 0, 600}};
    for (const Row& r : rows) {
        const FrameId tip = FrameCreate(parent, r.style, 0, UiTipTextProc, (void*)TextEncodeId(1), nullptr);
        ASSERT_NE(0u, FrameGetChild(tip, 0));
        ServeText();
        float2 size{0, 0};
        FrameMsgMeasure msg{r.available, 1000, &size};
        FrameDispatch(FrameGet(tip), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_LE(size.x, r.width) << r.style << " " << r.available;
        // Wrapping falls between words, so the lines may end short of the limit; 40 units allow
        // for eight characters.
        EXPECT_GT(size.x, r.width - 40) << "filled but for a word: " << r.style << " " << r.available;
        EXPECT_GT(size.y, 16) << "several lines";
        FrameDestroy(tip);
    }
    // The font is a local of this test, so the override is taken back before it goes out of scope.
    TextLayoutSetFontForTest(nullptr);
}

// A dynamic tip's content: counts what the tip asks of it.
struct Counts {
    int made = 0, destroyed = 0, texts = 0, messages = 0;
    bool changed = false;
};
// Global because the content deletes itself with its tip: the counts must still be readable after
// the object is gone.
Counts s_counts;
constexpr u32 TIP_BROADCAST = 0x10000FF0;

class CCountingContent final : public UiTipContent {
public:
    // The object frees itself, so it has to come from new, and nothing may touch it after this
    // call.
    void Destroy() override {
        ++s_counts.destroyed;
        delete this;
    }
    // Each call counts, which makes texts the number of times the tip fetched its text anew.
    const char16_t* GetText() override {
        ++s_counts.texts;
        return TextEncodeId(1);
    }
    // Returning true tells the tip to fetch its text again. The result depends on the changed
    // flag, so the test can send the same message with and without that effect.
    bool OnMessage(const FrameMsgHdr* hdr, void*, void*) override {
        if (hdr->msgId == TIP_BROADCAST)
            ++s_counts.messages;
        return hdr->msgId == TIP_BROADCAST && s_counts.changed;
    }
    void GetMessages(TArray<u32>* ids) override { ids->Add(TIP_BROADCAST); }
};

// The tip is handed just a pointer to this record. The factory comes first, where the tip can find
// it without knowing the rest, and it receives the same pointer to read its own data behind it.
struct CountingRecord {
    UiTipContentFactory factory;
    u32                 extra;
};

UiTipContent* MakeCounting(const void* record) {
    EXPECT_EQ(7u, ((const CountingRecord*)record)->extra) << "the factory gets the record itself";
    ++s_counts.made;
    return new CCountingContent;
}

TEST_F(UiCtlTipTest, ADynamicTipAsksItsContentAndKeepsItsTextUntilTheContentSaysItChanged) {
    s_counts = {};
    CountingRecord record{MakeCounting, 7};
    const FrameId tip = FrameCreate(parent, 0, 0, UiTipDynamicProc, &record, nullptr);
    // Both counts are due right after creation, before any pump: the content is made and asked for
    // its text while the frame is being created.
    EXPECT_EQ(1, s_counts.made);
    EXPECT_EQ(1, s_counts.texts);
    EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
    FrameBroadcast(TIP_BROADCAST, nullptr, nullptr);
    EXPECT_EQ(1, s_counts.messages) << "subscribed to what the content named";
    EXPECT_EQ(1, s_counts.texts) << "unchanged: the text stays";
    // From here the content answers the same broadcast with true, so one more fetch is expected: 1
    // becomes 2.
    s_counts.changed = true;
    FrameBroadcast(TIP_BROADCAST, nullptr, nullptr);
    EXPECT_EQ(2, s_counts.texts);
    FrameDestroy(tip);
    EXPECT_EQ(1, s_counts.destroyed);
}

TEST_F(UiCtlTipTest, TheTooltipMechanismShowsATextTipInTheTipBox) {
    const FrameId owner = Plain(parent, 4, {300, 300}, {50, 50});
    const char16_t* coded = TextEncodeId(1);
    u32 chars = 0;
    while (coded[chars])
        ++chars;
    // The size is in bytes and includes the terminating zero: ten characters would give 11 * 2 =
    // 22.
    FrameSetTooltip(owner, UI_TIP_STYLE_NARROW, UiTipTextProc, (void*)coded, (chars + 1) * (u32)sizeof(char16_t));
    Pump();
    Mouse(EVENT_MOUSE_MOVE, 0, 320, 320, 0);
    // Waits up to 60 * 50 ms = 3 s for the tooltip delay and stops as soon as a tip appears, so
    // the exact delay is not fixed here.
    for (int i = 0; i < 60 && !FrameGetTooltipFrame(); ++i)
        Pump(50);
    const FrameId tip = FrameGetTooltipFrame();
    ASSERT_NE(0u, tip);
    EXPECT_TRUE(FrameHasClass(tip, UiTipTextProc));
    EXPECT_TRUE(FrameHasClass(tip, UiCtlTipProc));
    EXPECT_NE(0u, FrameGetChild(tip, 0));
}

TEST_F(UiCtlTipTest, ModeIconsShowTheirImageAndOnlyModesWithATextSetATooltip) {
    // Image order differs from mode order: modes 0 to 3 show images 2, 3, 0 and 1. Mode 2 has an
    // image but no text, so asking for its tooltip sets none. UI_MODE_ICONS, one past the last
    // mode, must draw nothing and set no tooltip.
    struct Row {
        u32  mode;
        int  image;  // -1 none
        bool tooltip;
    } rows[] = {{0, 2, true}, {1, 3, true}, {2, 0, false}, {3, 1, true}, {UI_MODE_ICONS, -1, false}};
    for (const Row& r : rows) {
        const FrameId icon = Control(parent, 1, UiCtlModeIconProc, {0, 0}, {64, 64}, 0, CtlArg(r.mode));
        FrameSendMessage(icon, UI_CTL_MODE_ICON_MSG_TOOLTIP, CtlArg(1), nullptr);
        EXPECT_EQ(r.tooltip, (bool)FrameHasTooltip(icon)) << r.mode;
        Pump();
        ASSERT_EQ(r.image < 0 ? 0u : 1u, LayerCount(icon, 4)) << r.mode;
        if (r.image >= 0) {
            EXPECT_EQ((u32)r.image, ImageOf(LayerModel(icon, 4, 0), 64, 256)) << r.mode;
        }
        FrameSendMessage(icon, UI_CTL_MODE_ICON_MSG_TOOLTIP, CtlArg(0), nullptr);
        EXPECT_FALSE(FrameHasTooltip(icon));
        FrameDestroy(icon);
    }
    const FrameId icon = Control(parent, 1, UiCtlModeIconProc, {0, 0}, {100, 40}, 0, CtlArg(0));
    Pump();
    // The square's side is the smaller dimension, 40, and it starts at (100 - 40) / 2 = 30.
    EXPECT_PRED2(SameRect, (float4{30, 0, 70, 40}), QuadRect(LayerModel(icon, 4, 0))) << "a centred square";
    float2 size;
    // The width is capped at 40, while 0 leaves the height unrestricted, so it comes out as the
    // icon's natural 64.
    const float2 available{40, 0};
    FrameMeasureIn(&size, icon, &available);
    EXPECT_EQ(40, size.x);
    EXPECT_EQ(64, size.y);
}

}  // namespace

namespace {

using namespace uitest;

class UiCtlAnimSelectionTest : public UiTest {};

TEST_F(UiCtlAnimSelectionTest, TheRingRunsRoundAtItsSpeedAndItsOffsetStaysWithinOneTextureLength) {
    const FrameId parent = Plain(root, 0, {0, 0}, {800, 600});
    const FrameId a = Control(parent, 1, UiCtlAnimSelectionProc, {100, 100}, {77, 77});
    const FrameId thin = Control(parent, 2, UiCtlAnimSelectionProc, {300, 100}, {154, 77}, UI_CTL_ANIM_SELECTION_THIN);
    // The ring keeps its state in the parameter of the frame's first class entry, and the test
    // accessor reads the offset from there.
    auto offset = [](FrameId id) { return UiCtlAnimSelectionOffsetForTest(FrameClassAt(FrameGet(id), 0).param); };
    Pump();
    const float a0 = offset(a), t0 = offset(thin);
    for (int i = 0; i < 20; ++i)
        Pump(50);
    // The offset wraps at 1, so the plain difference can be negative, and fmod would keep the
    // sign. Adding 1 first cures that: from 0.8 to 0.3 gives -0.5 + 1 = 0.5.
    EXPECT_NEAR(0.5f, std::fmod(offset(a) - a0 + 1, 1.0f), 0.03f) << "half a length a second";
    EXPECT_NEAR(0.2f, std::fmod(offset(thin) - t0 + 1, 1.0f), 0.03f) << "a fifth with the thin style";

    // The ring in the unit square: outer corners and inner ones 10/77 (4/77) in, scaled to the frame.
    ASSERT_EQ(1u, LayerCount(a, 9));
    const HGrModel ring = LayerModel(a, 9, 0);
    const std::vector<V> v = Vertices(ring);
    ASSERT_EQ(10u, v.size());
    EXPECT_FLOAT_EQ(1, v[1].x);
    EXPECT_FLOAT_EQ(1, v[1].y);
    EXPECT_NEAR(10.0f / 77.0f, v[5].x, 1e-6);
    EXPECT_NEAR(1 - 10.0f / 77.0f, v[5].y, 1e-6);
    // The thin ring's frame is 154 wide, yet its inset is still 4/77 of the unit square: the
    // proportions are set before the scaling to the frame.
    EXPECT_NEAR(4.0f / 77.0f, Vertices(LayerModel(thin, 9, 0))[8].x, 1e-6);
    EXPECT_EQ(2u, IGrModelFromHandle(ring)->m_submodel.Count()) << "two parts";

    // However long it runs and whatever the tick, the offset stays in [0, 1).
    FrameMsgTimer tick{0, 0};
    // A fixed seed makes the sequence of ticks the same in every run, so a failure at a given step
    // can be repeated.
    u32 seed = 12345;
    for (int i = 0; i < 10000; ++i) {
        seed = seed * 1103515245 + 12345;
        // The upper 24 bits of the seed over 2^24 give a fraction in [0, 1). Ticks are thus below
        // 0.05 s, but each hundredth can be nearly 1000 s, some 500 texture lengths at once, which
        // subtracting a single length could not bring back into range.
        tick.elapsed = (float)(seed >> 8) / (float)(1u << 24) * (i % 100 == 0 ? 1000.0f : 0.05f);
        FrameDispatch(FrameGet(a), FRAME_MSG_TIMER, &tick, nullptr);
        const float o = offset(a);
        ASSERT_TRUE(o >= 0 && o < 1) << o << " after " << i;
    }
}

}  // namespace
