// Performance counters and graphs.
#include "Support/GrTestDevice.h"

#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <functional>
#include <string>

namespace {

// Drives the performance counters through frames timed by a hand-set clock, then checks the
// conversion warnings and the graphs sent to a device. Counter tests add to the current frame,
// advance s_ms and call GrPerfEndFrame, which closes the frame at that time; the periods are read
// back afterwards. The clock and the counters are shared by the whole process, so the fixture
// resets both before each counter test. The graph test instead flushes a recording device and
// inspects the commands it received.
u32 s_ms;
u32 TestMs() {
    return s_ms;
}

class GrPerfTest : public testing::Test {
protected:
    void SetUp() override {
        s_ms = 5000;
        GrPerfSetClockForTest(TestMs);
        GrPerfResetForTest();
    }
    // Takes TestMs out again, so that later tests in the process do not run on a clock that stands
    // still.
    void TearDown() override { GrPerfSetClockForTest(nullptr); }
};

TEST_F(GrPerfTest, BeforeTheFirstFrameEndsTheLastFrameIsZeroAndTheAverageAsserts) {
    IGrPerfAdd(GR_COUNTER_TRIANGLES, 5);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_FRAME), 0u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_CURRENT), 5u);
    // The total covers finished frames, so the 5 triangles of the open frame are not in it yet.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_TOTAL), 0u);
    // With no finished frame the average would have zero as its divisor.
    EXPECT_EXIT(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_FRAME_AVERAGE), testing::ExitedWithCode(1),
                "frames");
}

TEST_F(GrPerfTest, FramesATenthOfASecondApartGiveTenOverTheLastSecond) {
    for (int frame = 0; frame < 30; ++frame) {
        s_ms += 100;
        IGrPerfAdd(GR_COUNTER_TRIANGLES, 2);
        GrPerfEndFrame();
    }
    // The clock runs from 5000 to 8000 ms. The last 1000 ms hold 10 frames of 2 triangles each,
    // hence 10 and 20, while the total keeps all 30 frames.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 10u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_SECOND), 20u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_LAST_FRAME), 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_TOTAL), 30u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_FRAME_AVERAGE), 2u);
    // A gap longer than a second leaves the newest record a second old as the oldest.
    s_ms += 5000;
    GrPerfEndFrame();
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 1u);
    // Uneven frames: the window spans a second or a little more.
    for (u32 step : {300u, 300u, 300u, 150u}) {
        s_ms += step;
        GrPerfEndFrame();
    }
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_FRAMES, GR_PERIOD_LAST_SECOND), 4u);  // 1050 ms
}

TEST_F(GrPerfTest, FrameAverageRoundsToNearest) {
    const struct {
        u32 triangles[3];
        u32 frames;
        u32 average;
    } rows[] = {
        {{3, 4, 0}, 2, 4},  // 7 over 2 frames
        {{2, 3, 0}, 2, 3},  // 5 over 2: 2.5 rounds up
        {{1, 0, 1}, 3, 1},  // 2 over 3: 0.67
        {{1, 0, 0}, 3, 0},  // 1 over 3: 0.33
    };
    for (const auto& row : rows) {
        // The average runs over the frames since the reset, so without it a row would include the
        // frames of the rows before.
        GrPerfResetForTest();
        // Rows of two frames pad their third entry with 0, which is never added.
        for (u32 f = 0; f < row.frames; ++f) {
            IGrPerfAdd(GR_COUNTER_TRIANGLES, row.triangles[f]);
            s_ms += 16;
            GrPerfEndFrame();
        }
        EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_TRIANGLES, GR_PERIOD_FRAME_AVERAGE), row.average);
    }
}

TEST_F(GrPerfTest, BackEndsMayAddOnlyToTheirOwnCounters) {
    for (u32 counter = 0; counter < GR_COUNTERS; ++counter) {
        // These are the bare values of the counter constants. Inserting or moving a counter shifts
        // them, and this list has to follow.
        const bool theirs = counter == 2 || counter == 6 || counter == 7 || (counter >= 14 && counter <= 17);
        if (theirs) {
            GrPerfAddCounter(counter, 3);
            // Back ends may also take away: 3 - 1 leaves 2.
            GrPerfAddCounter(counter, -1);
            EXPECT_EQ(GrPerfGetCounter(counter, GR_PERIOD_CURRENT), 2u) << counter;
        } else {
            // The refused call runs in a child process, so its exit leaves the counters of this
            // process as they were.
            EXPECT_EXIT(GrPerfAddCounter(counter, 1), testing::ExitedWithCode(1), "GR_COUNTER_DRAW_CALLS")
                << counter;
        }
    }
    // GR_COUNTERS and GR_PERIODS are one past the last valid index, the smallest values that must
    // be refused.
    EXPECT_EXIT(GrPerfGetCounter(GR_COUNTERS, 0), testing::ExitedWithCode(1), "counter < GR_COUNTERS");
    EXPECT_EXIT(GrPerfGetCounter(0, GR_PERIODS), testing::ExitedWithCode(1), "period < GR_PERIODS");
}

TEST(GrPerfConversion, WarningNamesBothFormatsAndTheFlags) {
    std::string argb, rgb565;
    // The format names are 16-bit strings and the warning is a narrow one. Cutting each character
    // to a char keeps ASCII names intact.
    for (char16_t c : std::u16string(ImgFmtGetName(GR_FORMAT_A8R8G8B8)))
        argb += (char)c;
    for (char16_t c : std::u16string(ImgFmtGetName(GR_FORMAT_R5G6B5)))
        rgb565 += (char)c;
    const struct {
        u32         flags;
        const char* suffix;
    } rows[] = {
        {0, ""},
        {0x1, " (blending)"},
        {0x2, " (preserve alpha)"},
        {0x4, " (preserve rgb)"},
        {0x7, " (blending) (preserve rgb) (preserve alpha)"},
    };
    for (const auto& row : rows) {
        char text[256];
        // The destination format comes first in the arguments but last in the text: R5G6B5 is
        // passed first and appears after "to".
        GrPerfFormatConversion(text, sizeof(text), "Texture", GR_FORMAT_R5G6B5, GR_FORMAT_A8R8G8B8, row.flags);
        EXPECT_EQ(std::string(text),
                  "Texture: No direct blitter for conversion from " + argb + " to " + rgb565 + row.suffix);
        // Its output is not examined; the call just has to return for each combination of flags.
        GrPerfReportConversion(__FILE__, __LINE__, "Texture", GR_FORMAT_R5G6B5, GR_FORMAT_A8R8G8B8, row.flags);
    }
}

using GrPerfGraphTest = GrDeviceTest;

TEST_F(GrPerfGraphTest, GraphValuesGoToTheDefaultDeviceAndAReleasedGraphReadsAsEmpty) {
    const char16_t* series[3]  = {u"a", u"b", u"c"};
    const u32       colors[3]  = {1, 2, 3};
    const char16_t* toggles[1] = {u"Show"};
    const float     range[2]   = {-1, 1};
    HGrPerfGraph graph = GrPerfGraphCreate(u"Load", 3, series, colors, range, 1, toggles);
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    // Drops what the setup recorded, so that the values command is the one record left to count.
    GrRecordClearBlocks();
    const float values[3] = {0.25f, 0.5f, 0.75f};
    GrPerfGraphSetValues(graph, values);
    GrDeviceFlush(m_device);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    const auto cmd = Payload<DdiCmdPerfGraph>(recs[0]);
    // The 8-byte header and the 4-byte id leave 8 bytes, a pointer to the values. Three floats
    // stored inline would make 24.
    EXPECT_EQ(cmd.hdr.bytes, 20u);
    const u32 graphId = cmd.graphId;
    EXPECT_EQ(cmd.values[2], 0.75f);  // the graph's own copy

    const DdiCoreCallbacks* cb = GrRecordGetCallbacks(m_id);
    const char16_t*        title = nullptr;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggleNames = nullptr;
    const u32*             seriesColors = nullptr;
    u32                    count = 0, toggleCount = 0, state = 0;
    float                  r[2] = {};
    cb->PerfGraphGetData(graphId, &title, &count, &names, &seriesColors, r, &toggleCount, &toggleNames, &state);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(toggleCount, 1u);
    EXPECT_EQ(std::u16string(toggleNames[0]), u"Show");
    EXPECT_EQ(r[0], -1.0f);

    GrRecordClearBlocks();
    HandleClose(graph);  // the recorder held the id: it is told
    GrDeviceFlush(m_device);
    recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, DDI_CMD_RELEASE);
    EXPECT_EQ(Payload<DdiCmdRelease>(recs[0]).kind, DDI_ID_PERF_GRAPH);
    EXPECT_FALSE(GrRecordHoldsId(m_id, DDI_ID_PERF_GRAPH, graphId));
    // Marker values tell written results from untouched ones: for a released graph the counts must
    // become 0 while the title is left alone.
    title = u"unchanged";
    count = toggleCount = 9;
    cb->PerfGraphGetData(graphId, &title, &count, &names, &seriesColors, r, &toggleCount, &toggleNames, &state);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(toggleCount, 0u);
    EXPECT_EQ(std::u16string(title), u"unchanged");
}

TEST(GrPerfGraphPreconditions, MissingArgumentsAssert) {
    const char16_t* series[1] = {u"a"};
    const u32       colors[1] = {1};
    const float     range[2]  = {0, 1};
    const char16_t* toggles[33] = {};
    // Each row spoils one argument and keeps the others valid, so the assert text shows which
    // check fired. The lambdas delay the calls until EXPECT_EXIT runs them in a child process.
    const struct {
        const char*           text;
        std::function<void()> call;
    } rows[] = {
        {"title", [&] { GrPerfGraphCreate(nullptr, 1, series, colors, range, 0, nullptr); }},
        {"seriesCount", [&] { GrPerfGraphCreate(u"t", 0, series, colors, range, 0, nullptr); }},
        {"seriesName", [&] { GrPerfGraphCreate(u"t", 1, nullptr, colors, range, 0, nullptr); }},
        {"seriesColor", [&] { GrPerfGraphCreate(u"t", 1, series, nullptr, range, 0, nullptr); }},
        {"toggleCount <= 32", [&] { GrPerfGraphCreate(u"t", 1, series, colors, range, 33, toggles); }},
    };
    for (const auto& row : rows)
        EXPECT_EXIT(row.call(), testing::ExitedWithCode(1), row.text) << row.text;
}

}  // namespace
