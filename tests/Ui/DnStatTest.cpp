// The connection and download indicator (latency grades, tooltip lines, the download watch with
// its shared tracking) and the clock label (modes, server time in universal time, the refresh
// when the mode changes), on the recording back end with fake sources.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/DnStat.h"
#include "Ui/StClock.h"

#include "Base/Os/ExeAddr.h"
#include "Base/Os/OsTime.h"
#include "Base/Rtl/Exe/File.h"
#include "Const/ConstUiMsgIds.h"
#include "Const/Programmer/ConstTime.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Text/Text.h"
#include "Pref/Store/PrefStore.h"

#include <arpa/inet.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ctltest;

// Tests the indicator and the clock label by feeding them values from this one global record,
// which the source tables below read. A test writes a field, pumps frames so that the controls
// read it, then compares tooltips, layers and child visibility with texts it encodes itself. Calls
// to start or stop tracking come back through the same record, in order. SetUp resets it before a
// test, so nothing carries over from the one before.
struct Fake {
    u32              latency = 0, average = 0;
    u8               address[24] = {};
    bool             busy = false;
    u32              bytes = 0;
    std::vector<int> tracking;  // 1 start, 0 stop
    u64              local = 0, server = 0;
} g_fake;

// The entries are lambdas without captures, as plain function pointers need, so they reach their
// values through the global record. The initialisers are positional and must keep the order of the
// struct's fields.
const DnStatSources kSources = {
    [](u32* current, u32* average) { *current = g_fake.latency, *average = g_fake.average; },
    [](u8 address[24]) { std::memcpy(address, g_fake.address, 24); },
    [] { return g_fake.busy; },
    [] { g_fake.tracking.push_back(1); },
    [] { g_fake.tracking.push_back(0); },
    [] { return g_fake.bytes; },
};
const StClockSources kClocks = {[] { return g_fake.local; }, [] { return g_fake.server; }};

class DnStatTest : public CtlTest {
protected:
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-dnstat");
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        // The record is reset and both source tables are installed before the base class starts,
        // so no control made later can read real latency, download or clock values.
        g_fake = Fake();
        DnStatSetSourcesForTest(&kSources);
        StClockSetSourcesForTest(&kClocks);
        CtlTest::SetUp();
        PrefStoreStart();
    }
    void TearDown() override {
        PrefStoreStop();
        CtlTest::TearDown();
        // The fakes are taken out after the base class has ended, so whatever still runs during
        // its teardown keeps reading them.
        DnStatSetSourcesForTest(nullptr);
        StClockSetSourcesForTest(nullptr);
        vytest::CloseTestArchive(archive, archivePath);
    }
    FrameId MakeStat() { return Control(root, 3, DnStatProc, {100, 100}, {16, 16}); }
    // The frame's tooltip parameter is read as coded text. A frame without one gives an empty
    // string, which cannot match in TooltipIs because the frame rate line is expected there.
    static std::u16string Tooltip(FrameId id) {
        const auto* text = (const char16_t*)FrameGetTooltipParamForTest(id);
        return text ? std::u16string(text) : std::u16string();
    }
    // The tooltip the lines make: each line a coded text, two breaks between lines.
    static std::u16string Lines(const std::vector<std::u16string>& lines) {
        std::u16string out;
        for (const std::u16string& line : lines) {
            // The two breaks go in before a line when something precedes it, so one line has none
            // and the text does not end with a break.
            if (!out.empty())
                out = std::u16string(TextConcatId(TextConcatId(out.c_str(), DNSTAT_TEXT_BREAK), DNSTAT_TEXT_BREAK));
            out = out.empty() ? line : std::u16string(TextConcatCoded(out.c_str(), line.c_str()));
        }
        return out;
    }
    static std::u16string FrameLine(u32 perSecond) {
        return TextEncodeIdParams(DNSTAT_TEXT_FRAME_RATE, {{TEXT_PARAM_VALUE_1, perSecond}});
    }
    // The tooltip against lines after the frame counter's line: the counter moves with every
    // drawn frame, so any value it had is taken.
    static testing::AssertionResult TooltipIs(FrameId id, const std::vector<std::u16string>& rest) {
        const std::u16string tooltip = Tooltip(id);
        // Tries the rates 0 to 1999 and rebuilds the whole expected tooltip for each one. A
        // mismatch in the other lines therefore fails after 2000 tries, and a rate of 2000 or more
        // would fail as well.
        for (u32 perSecond = 0; perSecond < 2000; ++perSecond) {
            std::vector<std::u16string> lines = {FrameLine(perSecond)};
            lines.insert(lines.end(), rest.begin(), rest.end());
            if (Lines(lines) == tooltip)
                return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "tooltip of " << tooltip.size() << " characters is not the frame line and "
                                           << rest.size() << " more";
    }
    static bool PictureShown(FrameId id) { return FrameIsShown(FrameGetChild(id, DNSTAT_CHILD_DOWNLOAD)) != 0; }

    std::filesystem::path archivePath;
    HArchive              archive = nullptr;
};

TEST_F(DnStatTest, LatencyGradesAndTheirLineOnTheSecondTimer) {
    // The grade follows the current latency: 249 is still grade 0, 250 starts grade 1 and 750
    // starts grade 2. The average does not move it, as 250 with an average of 100 is grade 1. It
    // does count as knowledge, though: 0 with an average of 40 gives grade 0 and a line, while 0
    // with 0 gives neither.
    const struct {
        u32 current, average;
        u32 grade;  // DNSTAT_GRADE_NONE: no picture and no line
    } rows[] = {
        {0, 0, DNSTAT_GRADE_NONE}, {0, 40, 0}, {249, 249, 0}, {250, 100, 1}, {749, 749, 1}, {750, 700, 2}, {4000, 0, 2},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.current);
        const FrameId stat = MakeStat();
        EXPECT_EQ(LayerCount(stat, 0), 0u);  // nothing known before the first timer
        g_fake.latency = row.current, g_fake.average = row.average;
        // The first pump carries the one-second timer that reads the sources. The second gives the
        // changed layer a frame to be built before it is counted.
        Pump(1000);
        Pump();
        const bool line = row.grade != DNSTAT_GRADE_NONE;
        EXPECT_EQ(LayerCount(stat, 0), line ? 1u : 0u);
        if (line) {
            EXPECT_EQ(DnStatLatencyGrade(row.current), row.grade);
        }
        std::vector<std::u16string> lines;
        if (line)
            lines.push_back(TextEncodeIdParams(DNSTAT_TEXT_LATENCY,
                                               {{TEXT_PARAM_VALUE_1, row.current}, {TEXT_PARAM_VALUE_1 + 1, row.average}}));
        EXPECT_TRUE(TooltipIs(stat, lines));
        FrameDestroy(stat);
    }
}

TEST_F(DnStatTest, DownloadedAmountInKilobytesThenMegabytesWithOneDecimal) {
    // Kilobytes are bytes / 1024 rounded down, and from 1000 of them the text turns to megabytes
    // of 1000 kilobytes. So 5347737 bytes are 5222 KB, shown as 5 and 222 / 100 = 2. The largest
    // u32 is 4194303 KB, giving 4194 and 3. Zero bytes give no line, but 1023 bytes give one that
    // says 0.
    const struct {
        u32                     bytes;
        std::vector<u32>        numbers;  // empty: no line
    } rows[] = {
        {0, {}}, {1023, {0}}, {1023999, {999}}, {1024000, {1, 0}}, {5347737, {5, 2}}, {0xFFFFFFFF, {4194, 3}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.bytes);
        g_fake.bytes = row.bytes;  // read once at creation
        const FrameId stat = MakeStat();
        std::vector<std::u16string> lines;
        if (!row.numbers.empty()) {
            const std::u16string amount =
                row.numbers.size() == 1
                    ? TextEncodeIdParams(DNSTAT_TEXT_KILOBYTES, {{TEXT_PARAM_VALUE_1, row.numbers[0]}})
                    : TextEncodeIdParams(DNSTAT_TEXT_MEGABYTES,
                                         {{TEXT_PARAM_VALUE_1, row.numbers[0]}, {TEXT_PARAM_VALUE_1 + 1, row.numbers[1]}});
            // The amount is a coded text of its own, nested in the line as a coded parameter, so
            // it has to stay alive while the line is encoded.
            lines.push_back(TextEncodeIdParams(DNSTAT_TEXT_LINE, {{TEXT_PARAM_CODED_1, amount.c_str()}}));
        }
        EXPECT_TRUE(TooltipIs(stat, lines));
        FrameDestroy(stat);
    }
}

TEST_F(DnStatTest, ServerAddressLineOnlyWithAnAddress) {
    NetAddress address = {};
    address.family = NET_ADDRESS_FAMILY_IPV4;
    address.port = htons(6112);
    address.address = htonl(0x0A010203);
    std::memcpy(g_fake.address, &address, 24);
    FrameId stat = MakeStat();
    EXPECT_TRUE(TooltipIs(stat, {TextEncodeIdParams(DNSTAT_TEXT_SERVER, {{TEXT_PARAM_LITERAL_1, u"10.1.2.3"}})}));
    FrameDestroy(stat);
    g_fake.address[0] = 0;  // no connection: the first byte is zero
    // The address is read at creation, so a new indicator is made. The other address bytes are
    // still set, which shows that the first byte alone decides.
    stat = MakeStat();
    EXPECT_TRUE(TooltipIs(stat, {}));
}

TEST_F(DnStatTest, PictureShowsWhileDownloadingAndGoesMoreThanThreeSecondsAfterTheLastBytes) {
    const FrameId stat = MakeStat();
    Pump();
    EXPECT_FALSE(PictureShown(stat));
    EXPECT_TRUE(g_fake.tracking.empty());

    // The change to busy is noticed on the next frame, which starts tracking and shows the picture
    // together. Before it, an idle indicator has not started tracking at all.
    g_fake.busy = true;
    Pump();
    EXPECT_EQ(g_fake.tracking, std::vector<int>{1});
    EXPECT_TRUE(PictureShown(stat));
    // The new byte count reaches the tooltip on the next frame while tracking runs: 2048 / 1024 =
    // 2 kilobytes. It also restarts the wait that hides the picture.
    g_fake.bytes = 2048;
    Pump();
    const std::u16string kilobytes = TextEncodeIdParams(DNSTAT_TEXT_KILOBYTES, {{TEXT_PARAM_VALUE_1, 2}});
    EXPECT_TRUE(TooltipIs(stat, {TextEncodeIdParams(DNSTAT_TEXT_LINE, {{TEXT_PARAM_CODED_1, kilobytes.c_str()}})}));
    g_fake.busy = false;  // the last bytes arrived
    for (int i = 0; i < 5; ++i)
        Pump(500);  // 2.5 s after the change
    EXPECT_TRUE(PictureShown(stat));
    // 2.5 s and 0.6 s make 3.1 s without new bytes, just past the limit of 3 s. The picture goes
    // and tracking stops in the same update.
    Pump(600);
    EXPECT_FALSE(PictureShown(stat));
    EXPECT_EQ(g_fake.tracking, (std::vector<int>{1, 0}));
    EXPECT_FALSE(DnStatIsTrackingForTest());
    // Another busy period starts tracking again (one start for all indicators).
    const FrameId second = MakeStat();
    g_fake.busy = true;
    Pump();
    EXPECT_EQ(g_fake.tracking, (std::vector<int>{1, 0, 1}));
    EXPECT_TRUE(PictureShown(stat));
    EXPECT_TRUE(PictureShown(second));
}

TEST_F(DnStatTest, DisablingStopsTrackingAtOnceAndThePictureGoesOnTheNextFrame) {
    const FrameId stat = MakeStat();
    g_fake.busy = true;
    Pump();
    ASSERT_TRUE(PictureShown(stat));
    // The stop callback runs inside this call, but the picture is hidden by the indicator's own
    // frame update, so it is still shown until the next pump.
    DnStatSetEnabled(0);
    EXPECT_EQ(g_fake.tracking, (std::vector<int>{1, 0}));
    EXPECT_TRUE(PictureShown(stat));
    Pump();
    EXPECT_FALSE(PictureShown(stat));
    EXPECT_EQ(g_fake.tracking, (std::vector<int>{1, 0}));  // stopped once
    // Disabling again is a repeat of the same state and must not send a second stop.
    DnStatSetEnabled(0);
    EXPECT_EQ(g_fake.tracking.size(), 2u);
    // The source has stayed busy throughout, so the next frame after enabling starts tracking
    // again without a new download.
    DnStatSetEnabled(1);
    Pump();
    EXPECT_EQ(g_fake.tracking, (std::vector<int>{1, 0, 1}));
    EXPECT_TRUE(PictureShown(stat));
}

TEST_F(DnStatTest, IndicatorMeasuresSixteenAndCentresItsPicture) {
    const FrameId stat = MakeStat();
    float2 size;
    FrameMeasure(&size, stat);
    EXPECT_EQ(size.x, 16.0f);
    EXPECT_EQ(size.y, 16.0f);
    // The picture keeps its 16 by 16 size in a larger frame: 40 by 30 leaves margins of 12 at the
    // sides and 7 above and below.
    const float2 pos{100, 100}, big{40, 30};
    FramePlace(stat, &pos, &big, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Pump();
    const float4 outer = RectOf(stat), inner = RectOf(FrameGetChild(stat, DNSTAT_CHILD_DOWNLOAD));
    EXPECT_FLOAT_EQ(inner.x1 - inner.x0, 16.0f);
    EXPECT_FLOAT_EQ(inner.y1 - inner.y0, 16.0f);
    EXPECT_FLOAT_EQ(inner.x0 - outer.x0, outer.x1 - inner.x1);
    EXPECT_FLOAT_EQ(inner.y0 - outer.y0, outer.y1 - inner.y1);
}

// ---- Clock ------------------------------------------------------------------------------------------

class StClockTest : public DnStatTest {
protected:
    // Asks the label child for its coded text through a message that fills an array. An empty
    // array becomes an empty string without its pointer being read.
    static std::u16string Shown(FrameId clock) {
        TArray<char16_t> coded;
        FrameSendMessage(FrameGetChild(clock, STCLOCK_CHILD_LABEL), CTLTEXT_MSG_GET_CODED, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static bool LabelShown(FrameId clock) { return FrameIsShown(FrameGetChild(clock, STCLOCK_CHILD_LABEL)) != 0; }
    // Stores the value first and then broadcasts the change, since the clock reads the stored mode
    // when it refreshes. The broadcast has to be sent by hand: further down, storing alone leaves
    // the label as it was.
    static void SetMode(i32 mode) {
        PrefSetValue(PREF_VALUE_CLOCK_MODE, mode);
        PrefChange change = {PREF_VALUE_CLOCK_MODE, (uintptr_t)mode};
        FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, &change, nullptr);
    }
};

TEST_F(StClockTest, ModesShowLocalOrServerTimeAndAChangeShowsAtOnce) {
    g_fake.local = 133000000000000000ull;
    // The times count steps of 100 ns, so 36000000000 of them make 3600 s.
    g_fake.server = 133000000000000000ull + 36000000000ull;  // an hour later
    // The style comes from the system running the test, so the expected texts follow its clock
    // format instead of a fixed one.
    const u32 style = OsTimeGetClockStyle();
    SetMode(STCLOCK_MODE_LOCAL);
    const FrameId clock = Control(root, 16, StClockProc, {10, 10}, {120, 20}, 0x800);
    Pump(1000);
    Pump();
    EXPECT_TRUE(LabelShown(clock));
    EXPECT_EQ(Shown(clock), std::u16string(ConstTimeFormatClock(g_fake.local, style)));

    // A change of the mode shows at the next frame, not a second later.
    SetMode(STCLOCK_MODE_SERVER);
    Pump();
    EXPECT_TRUE(LabelShown(clock));
    // Server time is formatted with the universal flag, so the local time zone does not shift it.
    EXPECT_EQ(Shown(clock), std::u16string(ConstTimeFormatClock(g_fake.server, style | CONST_TIME_CLOCK_UNIVERSAL)));

    SetMode(STCLOCK_MODE_OFF);
    Pump();
    EXPECT_FALSE(LabelShown(clock));
    // Turning the clock off hides the label and still refreshes its text, with a time of 0.
    EXPECT_EQ(Shown(clock), std::u16string(ConstTimeFormatClock(0, style)));

    // Other preferences change nothing; the label still refreshes every second.
    SetMode(STCLOCK_MODE_LOCAL);
    Pump();
    ASSERT_TRUE(LabelShown(clock));
    // The stored mode becomes off, but the broadcast names a different preference. The label stays
    // until the one-second refresh reads the stored mode and hides it.
    PrefSetValue(PREF_VALUE_CLOCK_MODE, STCLOCK_MODE_OFF);
    PrefChange other = {PREF_VALUE_CLOCK_MODE + 1, 0};
    FrameBroadcast(UI_MSG_PREF_VALUE_CHANGED, &other, nullptr);
    Pump();
    EXPECT_TRUE(LabelShown(clock));
    Pump(1000);
    Pump();
    EXPECT_FALSE(LabelShown(clock));
}

}  // namespace
