// The slider (dragging, snapping, the walk towards a track click on the frame clock, keys, a zero
// range, a full 32-bit range) and the progress bar (counting, automatic texts, vertical fill, stale
// decodings), and parents that destroy them from their notifications.
#include "Support/CtlTestUtil.h"

#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Model/GrModel.h"

#include <climits>

namespace {

using namespace ctltest;

// Notifications with their p1: "<id>:<p1>".
std::vector<std::string>& Heard() {
    // Lives as long as the process, so what one test leaves behind would still be there in the
    // next; SetUp empties it.
    static std::vector<std::string> s_heard;
    return s_heard;
}

// Fixture for the slider tests and, by inheritance, for the progress bar ones. Its parent frame
// has a script that writes down what the controls notify, and the tests compare that list. The
// mouse helpers queue an event and then pump a single millisecond, so hardly any time passes for
// the slider's walk.
class CtlSliderTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        Heard().clear();
        parent = Plain(root, 0, {0, 0}, {800, 600});
        // Ids below FRAME_NOTIFY_EX are skipped, so the framework's own notifications do not mix
        // with the controls' ones. p1 is narrowed to a signed 32-bit number, which makes a value
        // of -4 read "8:-4".
        Scripts()[parent] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            const auto* n = (const FrameMsgNotify*)p1;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId >= FRAME_NOTIFY_EX)
                Heard().push_back(std::to_string(n->notifyId) + ":" + std::to_string((i32)(intptr_t)n->p1));
            return 0;
        };
    }
    // Swapping hands over the list and leaves Heard empty, so a following call sees just what came
    // after this one. The base fixture's notes are dropped as well.
    NoteList TakeHeard() {
        NoteList out;
        out.swap(Heard());
        Notes().clear();
        return out;
    }
    // A slider 108 x 20 at {100, 100} over the range.
    FrameId Slider(i32 min, i32 max, u32 style = 0, float2 size = {108, 20}) {
        CtlSliderRange range{min, max};
        const FrameId id = Control(parent, 1, CtlSliderProc, {100, 100}, size, style, &range);
        Pump();
        return id;
    }
    // The answer comes back through p1; the progress bar's Curr gets its answer through p2.
    static i32 Value(FrameId id) {
        i32 value = 0;
        FrameSendMessage(id, CTL_SLIDER_MSG_GET_VALUE, &value, nullptr);
        return value;
    }
    // The thumb model's translation (x, y).
    static float2 ThumbOffset(FrameId id) {
        EXPECT_EQ(LayerCount(id, 5), 1u);
        const GrMatrix* m = IGrModelGetWorldTransform(IGrModelFromHandle(LayerModel(id, 5, 0)), 0);
        return {m->m[0][3], m->m[1][3]};
    }
    // The move without a button comes first, so the pointer is already over the slider when the
    // button goes down. The last argument of Mouse is the button state: 1 while held, 0 otherwise.
    void Press(float x, float y) {
        Mouse(EVENT_MOUSE_MOVE, 0, x, y, 0);
        Mouse(EVENT_MOUSE_DOWN, 0, x, y, 1);
        Pump(1);
    }
    void Drag(float x, float y) {
        Mouse(EVENT_MOUSE_MOVE, 0, x, y, 1);
        Pump(1);
    }
    void Release(float x, float y) {
        Mouse(EVENT_MOUSE_UP, 0, x, y, 0);
        Pump(1);
    }
    // Goes straight to the frame's procedure, so the slider needs no key focus and no pump for the
    // key to act.
    static void KeyDown(FrameId id, u32 key) {
        FrameMsgKey k{key, 0, 0};
        FrameDispatch(FrameGet(id), FRAME_MSG_KEY_DOWN, &k, nullptr);
    }
    FrameId parent = 0;
};

// 108 wide with an 8-wide thumb: a 100-unit track, 10 units a value; a release snaps.
TEST_F(CtlSliderTest, TheThumbMovesInStepsOfTenAndAReleaseSnapsToTheNearerValue) {
    // The slider's left edge is at x = 100 and half the thumb is 4, so the thumb's centre is at
    // 104 for value 0, and a pointer at 104 + d stands for the fraction d / 100.
    const FrameId s = Slider(0, 10);
    EXPECT_NEAR(ThumbOffset(s).x, 0.0f, 1e-3);
    Press(104, 110);  // on the thumb's centre: grab 0
    // The p1 of a press is 0 and not the value: the second press below is made at value 3 and also
    // reads "7:0".
    EXPECT_EQ(TakeHeard(), (NoteList{"7:0"}));
    Drag(104 + 33, 110);  // fraction 0.33: value 3
    EXPECT_EQ(Value(s), 3);
    EXPECT_NEAR(ThumbOffset(s).x, 30.0f, 1e-3) << "at the integer value's place";
    // 0.36 x 10 = 3.6 rounds to 4, and the thumb goes to 40, the place of the value, rather than
    // to 36 under the pointer.
    Drag(104 + 36, 110);  // 0.36: value 4
    EXPECT_EQ(TakeHeard(), (NoteList{"8:3", "8:4"}));
    EXPECT_NEAR(ThumbOffset(s).x, 40.0f, 1e-3);
    Drag(104 + 37, 110);  // still 4: no notification
    EXPECT_EQ(TakeHeard(), NoteList{});
    // The last drag left the value at 4. The release works it out again from its own position,
    // 0.34 x 10 = 3.4, and reports the 3 in the release notification alone.
    Release(104 + 34, 110);  // 0.34: the nearer value is 3, no change notification
    EXPECT_EQ(Value(s), 3);
    EXPECT_NEAR(ThumbOffset(s).x, 30.0f, 1e-3);
    EXPECT_EQ(TakeHeard(), (NoteList{"9:3"}));
    // The thumb's centre is now at 134 and the press at 136. The grab of 2 is kept during the
    // drag; without it the thumb would jump to the pointer at the first move.
    Press(104 + 30 + 2, 110);  // 2 right of the thumb's centre: grab 2, nothing moves
    // (336 - 2 - 104) / 100 = 2.3 lies beyond the track, so the value stops at the maximum, 10.
    Drag(104 + 30 + 2 + 200, 110);
    EXPECT_EQ(Value(s), 10);
    Release(104 + 30 + 2 + 200, 110);
    EXPECT_EQ(TakeHeard(), (NoteList{"7:0", "8:10", "9:10"}));
    float2 size;
    const float2 available{0, 0};
    // Nothing is available, yet the slider still asks for its natural size: 8 units of width for
    // each of the 10 steps, 80 in all, and a height of 16.
    FrameMeasureIn(&size, s, &available);
    EXPECT_EQ(size.x, 10 * 16 / 2.0f);
    EXPECT_EQ(size.y, 16.0f);
}

// Holding the button on the track walks one value at once, again after 0.25 s, then every 0.1 s
// (1 / (max - min)) until the thumb reaches the pointer; the release stops it.
TEST_F(CtlSliderTest, HoldingOnTheTrackWalksAtOnceAfterAQuarterSecondThenEveryTenth) {
    const FrameId s = Slider(0, 10);
    // The thumb's centre is at 104, so x = 180 is on the bare track and starts a walk instead of a
    // drag.
    Press(104 + 76, 110);  // target 0.76: the walk ends at 8 (nearer than 7)
    EXPECT_EQ(Value(s), 1);
    // The steps fall at 0, 250, 350, 450 ms and so on up to 850 ms. The rows look 50 ms away from
    // a step, so the frame length cannot shift a result. The row at 1500 shows that the walk has
    // ended.
    struct Row {
        u32 ms;  // since the press
        i32 value;
    } rows[] = {{200, 1}, {300, 2}, {400, 3}, {500, 4}, {600, 5}, {700, 6}, {800, 7}, {900, 8}, {1500, 8}};
    // Starts at 1 because Press has already pumped one millisecond.
    u32 elapsed = 1;
    for (const Row& row : rows) {
        while (elapsed < row.ms) {
            Pump(2);
            elapsed += 2;
        }
        EXPECT_EQ(Value(s), row.value) << row.ms << " ms";
    }
    // The walk has already brought the value to 8, so the release reports 8 and adds no change.
    Release(104 + 76, 110);
    NoteList expect{"7:0"};
    for (int v = 1; v <= 8; ++v)
        expect.push_back("8:" + std::to_string(v));
    expect.push_back("9:8");
    EXPECT_EQ(TakeHeard(), expect);
    // A release during the walk stops it.
    Press(104, 110 - 9);  // below the thumb, on the track's row: a track click towards 0
    // The first step of the new walk comes with the press: from 8 to 7.
    EXPECT_EQ(Value(s), 7);
    // A release that ends a walk does not snap to the pointer. Its fraction is 0 here, and the
    // value must still stay at 7.
    Release(104, 101);
    // 600 ms, well past the first wait of 250 ms: a walk still running would have made its steps
    // at 250, 350, 450 and 550 ms.
    for (int i = 0; i < 300; ++i)
        Pump(2);
    EXPECT_EQ(Value(s), 7);
}

TEST_F(CtlSliderTest, ArrowKeysMoveOneValueAndVerticalValuesGrowAlongY) {
    // A negative minimum shows that a new slider starts at min and not at 0.
    const FrameId s = Slider(-5, 5);
    EXPECT_EQ(Value(s), -5);
    // Right and down both add one, left and up both take one away, whatever the slider's
    // direction: this one is horizontal.
    KeyDown(s, CTL_KEY_RIGHT);
    KeyDown(s, CTL_KEY_DOWN);
    EXPECT_EQ(Value(s), -3);
    KeyDown(s, CTL_KEY_LEFT);
    EXPECT_EQ(Value(s), -4);
    // The value is -4, so the first key reaches -5 and the second has nowhere to go. The list
    // below has four changes for five keys: a clamped key does not notify.
    KeyDown(s, CTL_KEY_UP);
    KeyDown(s, CTL_KEY_UP);
    EXPECT_EQ(Value(s), -5) << "clamped";
    EXPECT_EQ(TakeHeard(), (NoteList{"8:-4", "8:-3", "8:-4", "8:-5"}));
    FrameDestroy(s);
    // Along y the thumb takes 16 of the 116 units, which leaves 100. Value 3 of 4 is then 0.75 x
    // 100 = 75, growing with y.
    const FrameId v = Slider(0, 4, CTL_SLIDER_STYLE_VERTICAL, {20, 116});  // 100-unit track along y
    FrameSendMessage(v, CTL_SLIDER_MSG_SET_VALUE, CtlArg(3), nullptr);
    Pump();
    EXPECT_NEAR(ThumbOffset(v).y, 75.0f, 1e-3);
    EXPECT_NEAR(ThumbOffset(v).x, 0.0f, 1e-3);
    EXPECT_EQ(TakeHeard(), NoteList{}) << "setting the value does not notify";
}

// A zero range holds its minimum; keys, clicks, drags and the timer change nothing. A full 32-bit
// range takes its differences in 64 bits.
TEST_F(CtlSliderTest, AZeroRangeHoldsItsMinimumAndAFullRangeWorks) {
    // max - min is 0, so a fraction or a walk interval taken as a quotient of it would divide by
    // zero.
    const FrameId z = Slider(7, 7);
    EXPECT_EQ(Value(z), 7);
    KeyDown(z, CTL_KEY_RIGHT);
    Press(104 + 80, 110);
    Drag(104 + 90, 110);
    // One second with the button held on the track, in which an ordinary slider would have walked
    // several steps.
    for (int i = 0; i < 50; ++i)
        Pump(20);
    Release(104 + 90, 110);
    EXPECT_EQ(Value(z), 7);
    EXPECT_NEAR(ThumbOffset(z).x, 0.0f, 1e-3);
    // The press and the release are still reported, the latter with the minimum; what is missing
    // is any change notification.
    EXPECT_EQ(TakeHeard(), (NoteList{"7:0", "9:7"}));
    float2 size;
    const float2 available{0, 0};
    FrameMeasureIn(&size, z, &available);
    // The natural width follows the number of steps, and there are none.
    EXPECT_EQ(size.x, 0.0f);
    FrameSendMessage(z, CTL_SLIDER_MSG_SET_VALUE, CtlArg(7), nullptr);
    EXPECT_EQ(Value(z), 7);
    FrameDestroy(z);

    // INT_MAX - INT_MIN is 4294967295, which does not fit 32 signed bits.
    const FrameId full = Slider(INT_MIN, INT_MAX);
    // 0 comes last on purpose for the check below: 2147483648 / 4294967295 is as good as one half,
    // so the thumb must be at 50 of 100.
    for (i32 value : {INT_MAX, INT_MIN, 0}) {
        // Going through intptr_t widens a negative value with its sign before it becomes unsigned.
        FrameSendMessage(full, CTL_SLIDER_MSG_SET_VALUE, CtlArg((unsigned_ptr)(intptr_t)value), nullptr);
        EXPECT_EQ(Value(full), value);
    }
    Pump();
    EXPECT_NEAR(ThumbOffset(full).x, 50.0f, 1e-3);
    CtlSliderRange bad{3, 2};
    // A death test runs its statement in a child process, so the failed assertion does not end
    // this one and the slider here keeps its range.
    EXPECT_DEATH(FrameSendMessage(full, CTL_SLIDER_MSG_SET_RANGE, &bad, nullptr), Asserts("max >= min"));
    EXPECT_DEATH(FrameSendMessage(full, CTL_SLIDER_MSG_GET_VALUE, nullptr, nullptr), Asserts("value"));
}

TEST_F(CtlSliderTest, TrackAndThumbColours) {
    const FrameId s = Slider(0, 10);
    // Layer 4 holds the track and layer 5 the thumb. An ASSERT stops the test here if the track is
    // absent, before its model 0 is asked for below.
    ASSERT_EQ(LayerCount(s, 4), 1u);
    EXPECT_TRUE(NearColour(0xFFC8C8C8, ColourOfLayer(s, 4)));
    EXPECT_TRUE(NearColour(0xFF808080, ColourOfLayer(s, 5)));
    // The track spans the slider's whole width but is only 4 of its 20 units high, unlike the
    // thumb's travel, which is 8 shorter than the width.
    const float4 track = QuadRect(LayerModel(s, 4, 0));
    EXPECT_EQ(track.y1 - track.y0, 4.0f);
    EXPECT_EQ(track.x1 - track.x0, 108.0f);
    // A disabled slider draws its thumb in the track's colour. The content is invalidated by hand
    // so that the next pump draws it anew.
    FrameEnable(s, 0);
    FrameContentInvalidate(s);
    Pump();
    EXPECT_TRUE(NearColour(0xFFC8C8C8, ColourOfLayer(s, 5)));
}

// Takes over the recording parent of the slider tests. The bar's done notification has the number
// 7 too, so "7:0" here means done and not a press.
class CtlProgressTest : public CtlSliderTest {
protected:
    // Unlike Slider this does not pump, so a test can set value and maximum before the first
    // drawing. SpyProc goes on top of the bar's own class and therefore sees its messages first.
    FrameId Bar(u32 style = 0, float2 size = {200, 30}) {
        const FrameId id = Control(parent, 2, CtlProgressProc, {100, 300}, size, style);
        FrameAddClass(id, SpyProc, 0);
        return id;
    }
    static u32 Curr(FrameId id) {
        u32 v = 0;
        FrameSendMessage(id, CTL_PROGRESS_MSG_GET_VALUE, nullptr, &v);
        return v;
    }
    // Hands the bar a time step directly, without the frame clock, so that the number of updates
    // can be counted exactly.
    static void Update(FrameId id, float dt) {
        const float times[2] = {dt, dt};
        FrameDispatch(FrameGet(id), FRAME_MSG_UPDATE, (void*)times, nullptr);
    }
    // The texts the bar adds, through a class above it.
    static std::vector<std::u16string>& Texts() {
        static std::vector<std::u16string> s_texts;
        return s_texts;
    }
    // Records a copy of the text and then passes the message on; without the call to the base
    // procedure the bar would not work as usual.
    static u32 SpyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
        if (hdr->msgId == CTL_PROGRESS_MSG_ADD_TEXT)
            Texts().push_back(((const FrameMsgText*)p1)->text);
        return FrameCallBaseProc(hdr, p1, p2);
    }
};

// A rate of 10 per second in steps of 0.1 s moves the value by one per update, hence about 100
// updates. The tolerance of one allows for 0.1 having no exact binary form.
TEST_F(CtlProgressTest, CountingAtRateTenToOneHundredTakesTenSecondsAndIsDoneOnce) {
    struct Row {
        float rate;
        u32   start;
        u32   end;
    } rows[] = {{10, 0, 100}, {-10, 100, 0}};
    for (const Row& row : rows) {
        const FrameId bar = Bar();
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, CtlArg(row.start), nullptr);
        // The maximum is not set, so the first row also relies on it being 100 by default.
        CtlProgressSetRate(bar, row.rate);
        // Empties the list, because the loop below takes the first notification as the end of the
        // counting.
        TakeHeard();
        u32 updates = 0;
        // The limit of 200 turns a bar that never finishes into a failed test instead of an
        // endless one.
        while (Heard().empty() && updates < 200) {
            Update(bar, 0.1f);
            ++updates;
            if (updates == 50) {
                EXPECT_NEAR((double)Curr(bar), 50.0, 1.0);
            }
        }
        EXPECT_NEAR((double)updates, 100.0, 1.0);
        EXPECT_EQ(Curr(bar), row.end);
        for (int i = 0; i < 20; ++i)
            Update(bar, 0.1f);
        EXPECT_EQ(TakeHeard(), (NoteList{"7:0"})) << "done once";
        FrameDestroy(bar);
    }
    // Past the maximum: done at the next update; counting never passes 0 or max.
    const FrameId bar = Bar();
    // A value above the maximum of 100 is accepted as it is. Counting up from there is done at
    // once and leaves the 150 alone.
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, CtlArg(150), nullptr);
    CtlProgressSetRate(bar, 5);
    Update(bar, 1);
    EXPECT_EQ(TakeHeard(), (NoteList{"7:0"}));
    EXPECT_EQ(Curr(bar), 150u);
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, CtlArg(3), nullptr);
    // One update would take the unsigned value from 3 to far below 0; it must stop at 0 and not
    // wrap.
    CtlProgressSetRate(bar, -1e9f);
    Update(bar, 1);
    EXPECT_EQ(Curr(bar), 0u);
    EXPECT_EQ(TakeHeard(), (NoteList{"7:0"}));
}

TEST_F(CtlProgressTest, AutomaticTextsRows) {
    struct Row {
        u32            style, curr, max;
        std::u16string text;
    } rows[] = {
        {CTL_PROGRESS_STYLE_PERCENT, 37, 200, u"18%"},
        {CTL_PROGRESS_STYLE_PERCENT, 5, 0, u"0%"},
        {CTL_PROGRESS_STYLE_PERCENT, 0xFFFFFFFF, 0xFFFFFFFF, u"100%"},  // curr x 100 in 64 bits
        {CTL_PROGRESS_STYLE_FRACTION, 37, 200, u"37 / 200"},
    };
    // The percentage is cut, not rounded: 37 x 100 / 200 = 18.5 gives "18%". A maximum of 0 gives
    // "0%" without a division by it.
    for (const Row& row : rows) {
        const FrameId bar = Bar(row.style);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, CtlArg(row.max), nullptr);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, CtlArg(row.curr), nullptr);
        // Just the texts of the next pump are to count, one for the one drawing.
        Texts().clear();
        Pump();
        ASSERT_EQ(Texts().size(), 1u);
        EXPECT_EQ(Texts()[0], row.text);
        FrameDestroy(bar);
    }
    // Percent of max in 64 bits.
    const FrameId bar = Bar();
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_MAX, CtlArg(0xFFFFFFFFu), nullptr);
    // Half of 4294967295 is 2147483647.5, cut to 0x7FFFFFFF.
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_PERCENT, CtlArg(50), nullptr);
    EXPECT_EQ(Curr(bar), 0x7FFFFFFFu);
    EXPECT_EQ(CtlProgressGetMax(bar), 0xFFFFFFFFu);
    EXPECT_DEATH(FrameSendMessage(Bar(CTL_PROGRESS_STYLE_PERCENT), CTL_PROGRESS_MSG_SET_TEXT, (void*)u"x", nullptr),
                 Asserts("!FrameTestStyles(hdr.frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)"));
}

// The fill is a share of the client rectangle's width; a bar taller than wide fills from its bottom.
TEST_F(CtlProgressTest, AHorizontalBarFillsFromTheLeftAndATallOneFromTheBottom) {
    // A value of 25 of the default 100 fills a quarter: 50 of 200 across, or 25 of 100 upwards.
    // The bottom edge is y = 0, so y grows upwards in these coordinates.
    struct Row {
        float2 size;
        float4 filled;  // where the fill ends up in the bar's coordinates
    } rows[] = {{{200, 30}, {0, 0, 50, 30}}, {{20, 100}, {0, 0, 20, 25}}};
    for (const Row& row : rows) {
        const FrameId bar = Bar(0, row.size);
        FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_VALUE, CtlArg(25), nullptr);
        Pump();
        ASSERT_EQ(LayerCount(bar, 4), 1u);
        const HGrModel model = LayerModel(bar, 4, 0);
        const float4 q = QuadRect(model);
        // The quad alone does not tell where the fill is drawn: the model's transform still has to
        // be applied to it, and for a tall bar that includes a turn.
        const GrMatrix* m = IGrModelGetWorldTransform(IGrModelFromHandle(model), 0);
        // Both corners through the model transform.
        auto apply = [m](float x, float y) {
            return float2{m->m[0][0] * x + m->m[0][1] * y + m->m[0][3], m->m[1][0] * x + m->m[1][1] * y + m->m[1][3]};
        };
        // A turn can swap which corner is the lower one, so the checks take the minimum and
        // maximum of the two.
        const float2 a = apply(q.x0, q.y0), b = apply(q.x1, q.y1);
        EXPECT_NEAR(std::min(a.x, b.x), row.filled.x0, 1e-4);
        EXPECT_NEAR(std::min(a.y, b.y), row.filled.y0, 1e-4);
        EXPECT_NEAR(std::max(a.x, b.x), row.filled.x1, 1e-4);
        EXPECT_NEAR(std::max(a.y, b.y), row.filled.y1, 1e-4);
        FrameDestroy(bar);
    }
    // The turn maps (x, y) to (y, -x): the corner (20, 100) becomes (100, -20), and the result is
    // ordered again so that y0 <= y1.
    float4 r{0, 0, 20, 100};
    CtlProgressRotateRect(&r);
    EXPECT_EQ(r.x0, 0.0f);
    EXPECT_EQ(r.y0, -20.0f);
    EXPECT_EQ(r.x1, 100.0f);
    EXPECT_EQ(r.y1, 0.0f);
}

TEST_F(CtlProgressTest, ACodedTextShowsAfterDecodingAndStaleAnswersAreDropped) {
    // One list per language, 0 and then 1. Ids count from 0, so id 1 is "Loading" in the first and
    // "Chargement" in the second.
    UseStrings({{u"zero", u"Loading"}, {u"nul", u"Chargement"}});
    const std::u16string coded = TextEncodeId(1);
    const FrameId bar = Bar();
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_TEXT, (void*)coded.c_str(), nullptr);
    ServeText();
    Texts().clear();
    Pump();
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"Loading"}));
    // The request has been answered already, so this second answer must not replace the text.
    FrameMsgTextReady ready{0, u"stale"};
    FrameDispatch(FrameGet(bar), FRAME_MSG_TEXT_READY, &ready, nullptr);
    // A null text clears the bar. The same answer then arrives with nothing waiting for it.
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_TEXT, nullptr, nullptr);
    FrameDispatch(FrameGet(bar), FRAME_MSG_TEXT_READY, &ready, nullptr);
    Texts().clear();
    // Forces a new drawing; without one the empty list would prove nothing.
    FrameContentInvalidate(bar);
    Pump();
    EXPECT_EQ(Texts(), std::vector<std::u16string>{}) << "no text after clearing, stale answers dropped";
    FrameSendMessage(bar, CTL_PROGRESS_MSG_SET_TEXT, (void*)coded.c_str(), nullptr);
    ServeText();
    // The bar is not given the text again: it has to keep the coded form and ask for a new
    // decoding when the language changes.
    TextSetLanguage(1);
    FrameSetLanguage(1, 1 | 2);
    ServeText();
    Texts().clear();
    Pump();
    EXPECT_EQ(Texts(), (std::vector<std::u16string>{u"Chargement"}));
    TextRecycleBuffers();
}

TEST_F(CtlSliderTest, AParentMayDestroyTheSliderOrTheBarFromTheirNotifications) {
    for (u32 destroyOn : {CTL_SLIDER_NOTIFY_PRESS, CTL_SLIDER_NOTIFY_CHANGE, CTL_SLIDER_NOTIFY_RELEASE}) {
        for (int how = 0; how < 3; ++how) {  // drag the thumb, walk on the track, keys
            const FrameId s = Slider(0, 10);
            // Takes the place of the recording script from SetUp, so nothing reaches Heard in this
            // test; what counts is whether the slider survives.
            Scripts()[parent] = [s, destroyOn](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
                if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == destroyOn)
                    FrameDestroy(s);
                return 0;
            };
            if (how == 2) {
                KeyDown(s, CTL_KEY_RIGHT);
            } else {
                // 104 is the thumb's centre and starts a drag, 180 is on the track and starts a
                // walk. The walk's first step comes with the press, so a change can destroy the
                // slider right there.
                Press(how == 0 ? 104 : 180, 110);
                if (FrameIsValid(s))
                    Drag(150, 110);
                // Up to 400 ms, enough for the walk to make steps from the clock too.
                for (int i = 0; i < 200 && FrameIsValid(s); ++i)
                    Pump(2);
                // Sent even when the slider is gone, so that the button is not still held in the
                // next round.
                Release(150, 110);
            }
            // A key changes the value without a press or a release, so with keys just the change
            // notification can destroy the slider.
            const bool expectGone = how == 2 ? destroyOn == CTL_SLIDER_NOTIFY_CHANGE : true;
            EXPECT_EQ(!FrameIsValid(s), expectGone) << destroyOn << " " << how;
            // The script goes first: it still holds this round's id. Then the sliders that
            // survived are removed, which leaves id 1 free for the next round.
            Scripts()[parent] = nullptr;
            FrameDestroyChildren(parent);
            Pump();
        }
    }
    const FrameId bar = Control(parent, 2, CtlProgressProc, {100, 300}, {200, 30});
    Scripts()[parent] = [bar](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_NOTIFY && ((const FrameMsgNotify*)p1)->notifyId == CTL_PROGRESS_NOTIFY_DONE)
            FrameDestroy(bar);
        return 0;
    };
    // 1000 per second reaches the maximum of 100 within the first pump of 100 ms. The bar is
    // therefore destroyed from inside its own update.
    CtlProgressSetRate(bar, 1000);
    for (int i = 0; i < 10 && FrameIsValid(bar); ++i)
        Pump(100);
    EXPECT_FALSE(FrameIsValid(bar));
}

}  // namespace
