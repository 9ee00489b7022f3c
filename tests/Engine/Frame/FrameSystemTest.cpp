// The frame system's cycle: the frame clock, renders with and without a usable window, frame
// timers, the UI scale from window size, DPI, language and text size, posted records.
#include "FrameTestUtil.h"

#include "Support/PythonOracle.h"
#include "Engine/Frame/FrameTest.h"

#include <cmath>
#include <random>
#include <sstream>

using namespace frametest;

namespace {

using FrameSystemTest = FrameTest;

// A frame subscribed to the given broadcasts; every delivery lands in SeenLog().
struct Delivery {
    u32   msgId;
    // What a and b hold depends on the message: two floats for an update or render begin, one for
    // a prepare, language and temporary flag for a language change. For other messages both stay
    // 0, so only the number of deliveries tells anything.
    float a, b;
};
// One log serves the whole test program. Tests clear it just before the pump they want to look at,
// so that counts and index 0 refer to that pump alone.
std::vector<Delivery>& SeenLog() {
    static std::vector<Delivery> s;
    return s;
}

// Clears the log, creates the frame and subscribes it, then installs the script. A second call in
// one test would drop what the first listener had logged.
FrameId Listener(std::initializer_list<u32> ids) {
    SeenLog().clear();
    FrameId f = Make(0, "Listener");
    for (u32 id : ids)
        FrameRegisterMessage(f, id);
    // The script does not filter by the registered ids: whatever message reaches the frame is
    // logged, and SeenOf picks out the kind a test asks for.
    Scripts()[f] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        Delivery s{hdr->msgId, 0, 0};
        if (hdr->msgId == FRAME_MSG_UPDATE || hdr->msgId == FRAME_MSG_RENDER_BEGIN) {
            s.a = ((float*)p1)[0];
            s.b = ((float*)p1)[1];
        } else if (hdr->msgId == FRAME_MSG_PREPARE) {
            s.a = *(float*)p1;
        } else if (hdr->msgId == FRAME_MSG_LANGUAGE) {
            s.a = (float)((FrameMsgLanguage*)p1)->language;
            s.b = (float)((FrameMsgLanguage*)p1)->temporary;
        }
        SeenLog().push_back(s);
        return 0;
    };
    return f;
}

// Returns copies in order of delivery, so a result stays usable after the log is cleared. Callers
// that expect a delivery use at(0), which throws on an empty result where [0] would read past the
// end.
std::vector<Delivery> SeenOf(u32 msgId) {
    std::vector<Delivery> out;
    for (const Delivery& s : SeenLog())
        if (s.msgId == msgId)
            out.push_back(s);
    return out;
}

float F32(double v) {
    return (float)v;
}

void ExpectRectNear(const float4& r, float x0, float y0, float x1, float y1) {
    EXPECT_NEAR(r.x0, x0, 1e-3f);
    EXPECT_NEAR(r.y0, y0, 1e-3f);
    EXPECT_NEAR(r.x1, x1, 1e-3f);
    EXPECT_NEAR(r.y1, y1, 1e-3f);
}

// ---- The frame clock ------------------------------------------------------------------------------
TEST_F(FrameSystemTest, SmoothingAgreesWithASinglePrecisionRunOfTheRecurrence) {
    // The listener must exist before the first pump: the script starts from an average of 0.03 and
    // a carry of 0, so the clock has to be at its starting state too.
    Listener({FRAME_MSG_UPDATE});
    // The script rounds to single precision after each step, as float arithmetic does. Traced for
    // a first frame of 16 ms: average 0.03 + (0.016 - 0.03) / 8 = 0.02825, smoothed the same since
    // the carry is 0, and the new carry 0.016 - 0.02825 = -0.01225. An eighth of that carry goes
    // into the next smoothed time.
    std::vector<std::string> out = PythonOracleRun(R"(
import random, struct
def f(x): return struct.unpack('<f', struct.pack('<f', x))[0]
random.seed(24)
average, carry = f(0.03), f(0.0)
for i in range(10000):
    ms = random.choice([random.randint(1, 40), random.randint(1, 40), random.randint(0, 400)])
    elapsed = f(f(ms) / 1000.0)
    if elapsed < f(0.25):
        average = f(average + f(f(elapsed - average) * 0.125))
        smoothed = f(average + f(carry * 0.125))
        carry = f(carry + f(elapsed - smoothed))
    else:
        smoothed = f(elapsed + carry)
        carry = f(0.0)
    print(ms, repr(smoothed))
)");
    ASSERT_EQ(out.size(), 10000u);
    for (size_t i = 0; i < out.size(); ++i) {
        std::istringstream line(out[i]);
        u32 ms;
        double expected;
        line >> ms >> expected;
        SeenLog().clear();
        // Every line of the script needs its pump, in order, even where no update is expected:
        // average and carry run on from frame to frame, so one skipped step would shift the later
        // results.
        Pump(ms);
        std::vector<Delivery> updates = SeenOf(FRAME_MSG_UPDATE);
        // A negative carry can cancel a long frame: the script adds the whole carry to an elapsed
        // time of 0.25 s or more, and the sum may be 0 or less.
        if (expected <= 0) {
            ASSERT_TRUE(updates.empty()) << i;  // no update broadcast for a smoothed time of 0
            continue;
        }
        ASSERT_EQ(updates.size(), 1u) << i;
        ASSERT_NEAR(updates[0].a, expected, 1e-6) << "update " << i << " of " << ms << " ms";
        // The second float is the frame's raw time, without smoothing.
        ASSERT_FLOAT_EQ(updates[0].b, F32(ms) / 1000.0f);
    }
}

TEST_F(FrameSystemTest, LongFramePaysTheWholeCarryAndKeepsTheAverage) {
    Listener({FRAME_MSG_UPDATE});
    // By the recurrence these four frames leave a carry of about -0.0105 s, so the 300 ms frame
    // below should report about 0.2895 s.
    for (u32 ms : {16u, 16u, 50u, 16u})
        Pump(ms);
    float carry = FrameGetCarryForTest();
    // With a carry of 0 the next check would pass even if the long frame ignored it.
    ASSERT_NE(carry, 0.0f);
    SeenLog().clear();
    Pump(300);
    EXPECT_FLOAT_EQ(SeenOf(FRAME_MSG_UPDATE).at(0).a, 0.3f + carry);
    EXPECT_EQ(FrameGetCarryForTest(), 0.0f);
    // The average did not move: the next short frame smooths as if the long one never came.
    SeenLog().clear();
    Pump(16);
    float smoothedAfter = SeenOf(FRAME_MSG_UPDATE).at(0).a;
    // About 0.0264 s is expected. Had the 300 ms entered the average, it would have risen by some
    // 0.034 s and the result would exceed the upper bound.
    EXPECT_GT(smoothedAfter, 0.016f);
    EXPECT_LT(smoothedAfter, 0.03f);
}

TEST_F(FrameSystemTest, MinimisedWindowDrawsNothingAndTheFirstDrawnFrameGetsTheTimeMeanwhile) {
    Listener({FRAME_MSG_RENDER_BEGIN, FRAME_MSG_PREPARE, FRAME_MSG_RENDER_END});
    Pump(16);
    EXPECT_EQ(SeenOf(FRAME_MSG_PREPARE).size(), 1u);
    // A client size of 0 x 0 stands for the minimised window.
    u32 none[2] = {0, 0};
    Queue(EVENT_WINDOW_SIZE, none, 8);
    SeenLog().clear();
    Pump(16);
    for (int i = 0; i < 10; ++i)
        Pump(20);
    // One pump of 16 ms and ten of 20 ms make eleven. Render begin is still broadcast without a
    // usable window; prepare and render end are not.
    EXPECT_EQ(SeenOf(FRAME_MSG_RENDER_BEGIN).size(), 11u);
    EXPECT_TRUE(SeenOf(FRAME_MSG_PREPARE).empty());
    EXPECT_TRUE(SeenOf(FRAME_MSG_RENDER_END).empty());
    // The expected time is summed from what the broadcasts reported, not from the 216 ms pumped.
    // It stays well below one second, so the cap plays no part until the second half of the test.
    float accumulated = 0;
    for (const Delivery& s : SeenOf(FRAME_MSG_RENDER_BEGIN))
        accumulated += s.a;
    u32 back[2] = {1920, 1080};
    Queue(EVENT_WINDOW_SIZE, back, 8);
    SeenLog().clear();
    Pump(20);
    ASSERT_EQ(SeenOf(FRAME_MSG_PREPARE).size(), 1u);
    // The size event is handled before the render of its pump, which draws with the time that
    // passed while nothing was drawn.
    EXPECT_NEAR(SeenOf(FRAME_MSG_PREPARE)[0].a, std::min(accumulated, 1.0f), 1e-5);
    // Long enough minimised, the first drawn frame gets one second at most.
    Queue(EVENT_WINDOW_SIZE, none, 8);
    Pump(16);
    // These pumps add up to about 4 s, far over the cap.
    for (int i = 0; i < 100; ++i)
        Pump(40);
    Queue(EVENT_WINDOW_SIZE, back, 8);
    SeenLog().clear();
    Pump(40);
    EXPECT_FLOAT_EQ(SeenOf(FRAME_MSG_PREPARE).at(0).a, 1.0f);
}

// ---- Timers -----------------------------------------------------------------------------------------
TEST_F(FrameSystemTest, TimersFireOnTheStepThatReachesTheirTime) {
    FrameId f = Make(0, "F");
    // Static storage lets the handler reach the list without capturing it. It outlives the test,
    // hence the clear before use.
    static std::vector<std::pair<u32, float>> fired;
    fired.clear();
    Scripts()[f] = [f](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_TIMER) {
            auto* t = (FrameMsgTimer*)p1;
            fired.push_back({t->code, t->elapsed});
            if (t->code == 3)
                FrameSetTimer(f, 4, 0);  // set from the handler: not advanced in this step
        }
        return 0;
    };
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 2, 0.5f);
    FrameSetTimer(f, 3, 0.2f);
    FrameSetTimer(f, 9, 0.3f);
    FrameKillTimer(f, 9);
    // Timer 1 has no delay and timer 3 is reached exactly at 0.2 s, so equality counts as due.
    // Timer 2 still waits and timer 9 was killed.
    Pump(200);
    ASSERT_EQ(fired.size(), 2u);
    EXPECT_EQ(fired[0].first, 1u);
    // Timers run on raw time: the smoothed time of a first 200 ms frame would be only 0.03 + 0.17
    // / 8 = 0.05125 s.
    EXPECT_FLOAT_EQ(fired[0].second, 0.2f);
    EXPECT_EQ(fired[1].first, 3u);
    Pump(200);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2].first, 4u);  // the timer set in the handler, one step later
    Pump(200);
    ASSERT_EQ(fired.size(), 4u);
    EXPECT_EQ(fired[3].first, 2u);  // 0.5 s in steps of 0.2 s: the third step, at 0.6 s
    EXPECT_NEAR(fired[3].second, 0.6f, 1e-6);
    Pump(200);
    // Each timer fires once. With none left, the frame must also leave the list of frames that
    // have timers.
    EXPECT_EQ(fired.size(), 4u);
    EXPECT_TRUE(FrameSys().timerFrames.IsEmpty());
}

TEST_F(FrameSystemTest, FrameDestroyedInItsTimerHandlerEndsItsWalk) {
    FrameId f = Make(0, "F");
    FrameId g = Make(0, "G");
    static int firedG;
    firedG = 0;
    // The handler destroys its own frame while the timers are being walked. Timer 2 is due in the
    // same step and timer 3 is still pending, so the walk must not go on with f's timers, yet must
    // still reach g.
    Scripts()[f] = [f](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_TIMER)
            FrameDestroy(f);
        return 0;
    };
    Scripts()[g] = [](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        firedG += hdr->msgId == FRAME_MSG_TIMER;
        return 0;
    };
    FrameSetTimer(f, 1, 0);
    FrameSetTimer(f, 2, 0);
    FrameSetTimer(f, 3, 5);
    FrameSetTimer(g, 1, 0);
    Pump(16);
    EXPECT_FALSE(FrameIsValid(f));
    EXPECT_EQ(firedG, 1);
    // Nothing is checked after this pump; it runs one more step now that f is gone while timer 3
    // was pending.
    Pump(16);
}

// ---- UI scale -------------------------------------------------------------------------------------------
struct ScaleCase {
    // Window size in pixels, then the expected scale and the screen size in UI units.
    u32   w, h;
    float scale, uiW, uiH;
};

TEST_F(FrameSystemTest, UiScaleFromTheScreenSize) {
    // 800 x 600 is large enough but its diagonal is under 1280 pixels, so the interface shrinks to
    // 0.9: scale 1 / 0.9, width 800 / 0.9 = 888.9. Below 792 x 536 the screen is stretched instead
    // and the scale stays 1: 900 x 500 gives 500 / 536 = 0.9328, hence 900 / 0.9328 = 964.8 by
    // 536.
    const ScaleCase cases[] = {
        {800, 600, 1.1111112f, 888.8889f, 666.6667f},
        {900, 500, 1, 964.8f, 536},
        {640, 480, 1, 792, 594},
        {1920, 1080, 1, 1920, 1080},
        {1024, 768, 1, 1024, 768},  // a diagonal of exactly 1280 pixels
        {1280, 1024, 1, 1280, 1024},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        u32 size[2] = {c.w, c.h};
        FrameUpdateUiScale(size, 0.5f);  // a DPI scale below 1 counts as 1
        float2 screen;
        FrameGetScreenSize(&screen);
        EXPECT_NEAR(FrameGetUiScale(), c.scale, 1e-4);
        EXPECT_NEAR(screen.x, c.uiW, 0.05);
        EXPECT_NEAR(screen.y, c.uiH, 0.05);
    }
}

TEST_F(FrameSystemTest, UiScaleIsAnnouncedForANewScreenSizeOnly) {
    Listener({FRAME_MSG_UI_SCALE});
    u32 size[2] = {800, 600};
    Queue(EVENT_WINDOW_SIZE, size, 8);
    Pump(16);
    EXPECT_EQ(SeenOf(FRAME_MSG_UI_SCALE).size(), 1u);
    // The same size again must not be announced a second time.
    Queue(EVENT_WINDOW_SIZE, size, 8);
    Pump(16);
    EXPECT_EQ(SeenOf(FRAME_MSG_UI_SCALE).size(), 1u);
    u32 dpi[2] = {144, 144};
    FrameSetDpiScaling(1, 0);
    Queue(EVENT_DPI_CHANGED, dpi, 8);
    Pump(16);
    EXPECT_EQ(SeenOf(FRAME_MSG_UI_SCALE).size(), 1u);  // a DPI change alone: nothing
    // The layout follows: a frame anchored to the top right keeps its distances.
    FrameId f = Make(0, "F");
    FrameLayoutPass();
    float2 screen, pos, sz{10, 10};
    FrameGetScreenSize(&screen);
    // Positions are in UI units with y growing upwards, so this is 20 units in from the right and
    // top edges of the small screen. At 1920 x 1080 with scale 1 the corner lands on 1900, 1060,
    // and the size of 10 stays.
    pos = {screen.x - 20, screen.y - 20};
    FramePlace(f, &pos, &sz, FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP);
    u32 bigger[2] = {1920, 1080};
    Queue(EVENT_WINDOW_SIZE, bigger, 8);
    Pump(16);
    EXPECT_EQ(SeenOf(FRAME_MSG_UI_SCALE).size(), 2u);
    ExpectRectNear(RectOf(f), 1900, 1060, 1910, 1070);
}

// Font levels whose first font is 16, 20, 24 and 32 pixels high: the DPI scale picks one.
void RegisterLevels() {
    // Relative to the first level these heights stand for scales of 1, 1.25, 1.5 and 2.
    const u32 heights[4] = {16, 20, 24, 32};
    for (u32 level = 0; level < 4; ++level) {
        u32 extents[2] = {8, heights[level]};
        FrameFontRegister(0, level, 0, 0, extents, 0, nullptr, nullptr, 0);
    }
}

TEST_F(FrameSystemTest, DpiScaleChoosesTheFontLevel) {
    RegisterLevels();
    struct Row {
        int enable;
        u32 dpi, override_;
        i32 level;
    };
    const Row rows[] = {
        {0, 144, 0, 0},   // scaling off: 1
        {1, 144, 0, 2},   // 1.5
        {1, 96, 120, 1},  // the override counts, whatever the window says: 1.25
        {1, 48, 0, 0},    // 0.5 counts as 1
        {1, 0, 0, 0},     // no DPI: 96
        {1, 192, 0, 3},   // 2
    };
    // At this size no adjustment for small screens applies, so the UI scale at the end depends on
    // the font level alone.
    u32 window[2] = {1920, 1080};
    Queue(EVENT_WINDOW_SIZE, window, 8);
    Pump(16);
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.dpi) + " dpi, override " + std::to_string(r.override_));
        FrameSetDpiScaling(0, 7);  // a change, so that the next call recomputes
        u32 dpi[2] = {r.dpi, r.dpi + 10};
        Queue(EVENT_DPI_CHANGED, dpi, 8);
        Pump(16);
        // The DPI event was handled while scaling was off, so this call must work from the
        // remembered DPI.
        FrameSetDpiScaling(r.enable, r.override_);
        EXPECT_EQ(FrameFontGetScaleLevel(), r.level);
    }
    // The last row left level 3 with these same settings. Here the event alone has to bring the
    // level down to 2.
    FrameSetDpiScaling(1, 0);
    u32 dpi[2] = {144, 144};
    Queue(EVENT_DPI_CHANGED, dpi, 8);
    Pump(16);
    EXPECT_EQ(FrameFontGetScaleLevel(), 2);
    EXPECT_NEAR(FrameGetUiScale(), 16.0f / 24.0f, 1e-6);  // the larger fonts shrink the UI size
}

TEST_F(FrameSystemTest, UiScaleAgreesWithASinglePrecisionScript) {
    RegisterLevels();
    // The nearest level wins and a tie keeps the lower one: 1.125 lies 0.125 from both 1 and 1.25
    // and gives level 0. Traced for 800 x 600 at DPI scale 1.5: level 2, e = 24 / 16 x 0.9 = 1.35,
    // scale 1 / 1.35 = 0.7407, screen 592.6 x 444.4. A width or height of 0 makes k 0, and the
    // size is then left undivided.
    std::vector<std::string> out = PythonOracleRun(R"(
import math, random, struct
def f(x): return struct.unpack('<f', struct.pack('<f', x))[0]
heights = [16, 20, 24, 32]
def level_for(x):
    best, dist = 0, f(abs(f(1.0) - x))
    for level in range(1, len(heights)):
        ratio = f(f(heights[level]) / f(heights[0]))
        if f(abs(f(ratio - x))) < dist:
            best, dist = level, f(abs(f(ratio - x)))
        if ratio > x:
            break
    return best
random.seed(139)
for i in range(10000):
    w = random.choice([random.randint(0, 900), random.randint(700, 1400), random.randint(0, 5000)])
    h = random.choice([random.randint(0, 700), random.randint(500, 1100), random.randint(0, 3000)])
    dpi = f(random.uniform(0.25, 2.5))
    x = max(dpi, f(1.0))
    level = level_for(x)
    e = f(1.0) if level == 0 else f(float(int(f(1.0) * heights[level])) / heights[0])
    sw, sh = f(w), f(h)
    if w < 792 or h < 536:
        k = min(f(f(h) / f(536.0)), f(f(w) / f(792.0)))
        if k > 0:
            sw, sh = f(sw / k), f(sh / k)
    else:
        d2 = w * w + h * h
        if d2 < 913936:
            g = f(math.sqrt(f(f(913936.0) / f(d2))))
            sw, sh, e = f(sw * g), f(sh * g), f(e * f(0.9))
        elif d2 < 1638400:
            e = f(e * f(0.9))
    s = f(1.0 / e)
    print(w, h, repr(dpi), repr(s), repr(f(sw * s)), repr(f(sh * s)))
)");
    ASSERT_EQ(out.size(), 10000u);
    for (const std::string& row : out) {
        std::istringstream line(row);
        u32 size[2];
        double dpi, s, uiW, uiH;
        line >> size[0] >> size[1] >> dpi >> s >> uiW >> uiH;
        FrameUpdateUiScale(size, (float)dpi);
        float2 screen;
        FrameGetScreenSize(&screen);
        ASSERT_NEAR(FrameGetUiScale(), s, 1e-6) << row;
        // For very flat windows this tolerance asks for the identical float: 5000 x 1 at scale 1
        // becomes 2,680,000 units wide, where neighbouring floats lie 0.25 apart.
        ASSERT_NEAR(screen.x, uiW, 0.001) << row;
        ASSERT_NEAR(screen.y, uiH, 0.001) << row;
    }
}

// ---- Language, text size, posted records ---------------------------------------------------------------
TEST_F(FrameSystemTest, LanguageChangesFontsAndLayoutUnlessTemporary) {
    Listener({FRAME_MSG_LANGUAGE});
    FrameId f = Make(0, "F");
    FrameLayoutPass();
    // The frame must be positioned first, or losing that state below would prove nothing.
    ASSERT_TRUE(FrameGet(f)->state & FRAME_STATE_POSITIONED);
    FrameSetLanguage(4, 1 | 2);  // temporary: fonts and layout stay
    EXPECT_TRUE(FrameGet(f)->state & FRAME_STATE_POSITIONED);
    FrameSetLanguage(5, 0);
    EXPECT_FALSE(FrameGet(f)->state & FRAME_STATE_POSITIONED);  // laid out again at the next pass
    std::vector<Delivery> seen = SeenOf(FRAME_MSG_LANGUAGE);
    // Both changes are broadcast, the temporary one too. Its second argument of 3 arrives as a
    // temporary value of 1, so the field does not carry the raw flags.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].a, 4);
    EXPECT_EQ(seen[0].b, 1);
    EXPECT_EQ(seen[1].a, 5);
    EXPECT_EQ(seen[1].b, 0);

    // Needed for the positive text size below, which picks a larger font level.
    RegisterLevels();
    FrameSetTextSize(-3);
    EXPECT_EQ(FrameGetTextSize(), -3);
    EXPECT_NEAR(FrameGetUiScale(), 1 / 0.7f, 1e-5);  // 1 + 0.1 x -3, at 1920 x 1080
    FrameSetTextSize(2);
    // A positive size does not follow the 0.1 rule, which would give 1 / 1.2 = 0.833. The expected
    // value is that of the 24 pixel level.
    EXPECT_NEAR(FrameGetUiScale(), 16.0f / 24.0f, 1e-6);
}

TEST_F(FrameSystemTest, PostedRecordsAndSignalsReachSubscribers) {
    FrameId f = Make(0, "F");
    FrameRegisterMessage(f, FRAME_MSG_POST);
    FrameRegisterMessage(f, FRAME_MSG_OS_SIGNAL);
    static std::vector<std::string> got;
    got.clear();
    Scripts()[f] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_POST) {
            auto* post = (FrameMsgPost*)p1;
            // The text is built from the byte count, since the record is posted as five bytes
            // without a terminator.
            got.push_back(std::to_string(post->target) + "/" + std::to_string(post->code) + "/" +
                          std::string((const char*)post->data, post->bytes));
        } else if (hdr->msgId == FRAME_MSG_OS_SIGNAL) {
            got.push_back("signal");
        }
        return 0;
    };
    // The record reaches f through its subscription; target and code are merely read back from it.
    // The post comes before the signal, and the expected list holds them to that order.
    ASSERT_EQ(EventPost(context, 7, 99, "hello", 5), 1u);
    Queue(EVENT_OS_SIGNAL, nullptr, 0);
    Pump(16);
    EXPECT_EQ(got, (std::vector<std::string>{"7/99/hello", "signal"}));
}

TEST_F(FrameSystemTest, DispatchedInputStateFollowsHandledEvents) {
    u32 key[3] = {87, 0, 0};
    Queue(EVENT_KEY_DOWN, key, 12);
    // The state is a mask with bit n for button n: 0x5 sets bits 0 and 2, so one event reports two
    // buttons down and button 1 up.
    EventMouse mouse{0, 0, 0.5f, 0.5f, 0x5, 0};
    Queue(EVENT_MOUSE_DOWN, &mouse, sizeof(mouse));
    Pump(16);
    EXPECT_EQ(FrameIsKeyDown(87), 1);
    EXPECT_EQ(FrameIsKeyDown(2), 0);
    EXPECT_EQ(FrameIsButtonDown(0), 1);
    EXPECT_EQ(FrameIsButtonDown(1), 0);
    EXPECT_EQ(FrameIsButtonDown(2), 1);
    Queue(EVENT_KEY_UP, key, 12);
    // An empty mask releases every button, whichever one the event was for.
    mouse.buttonState = 0;
    Queue(EVENT_MOUSE_UP, &mouse, sizeof(mouse));
    u32 bogus[3] = {500, 0, 0};  // a key beyond the table, as a damaged log may hold: ignored
    Queue(EVENT_KEY_DOWN, bogus, 12);
    Pump(16);
    EXPECT_EQ(FrameIsKeyDown(87), 0);
    EXPECT_EQ(FrameIsButtonDown(0), 0);
}

}  // namespace
