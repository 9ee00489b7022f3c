// The device: back-end choice, metrics and settings, frames, fog, the callbacks of the device's
// slots, frame time, resets, and broken preconditions.
#include "Support/GrTestDevice.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <functional>
#include <string>

namespace {

using GrSettingsTest = GrDeviceTest;

// The settings mask the device sends next (0 when nothing is pending).
u32 NextSettings(HGrDevice device) {
    // Dropping the earlier records first makes the mask cover this apply only. The call also uses
    // up what was pending, so a second call in a row gives 0, and tests call it just to drain the
    // device before the step they want to measure.
    GrRecordClearBlocks();
    EXPECT_TRUE(GrDeviceApplySettings(device));
    // The masks are combined with OR over all blocks, so settings split over several update
    // records would still show up as one value.
    u32 mask = 0;
    for (const GrRecordBlock& block : GrRecordGetBlocks())
        for (const DdiCmd* cmd : GrRecordRecords(block))
            if (cmd->type == DDI_CMD_UPDATE_SETTINGS)
                mask |= DdiAs<DdiCmdValue>(cmd)->value;
    return mask;
}

// ---- Choosing the back end -------------------------------------------------------------------------
u32 s_probed[GR_INTERFACES];
// A fake back end whose answer sits in the template arguments, since an entry is a plain function
// pointer and can't carry data. Interface ids start at 1, so s_probed[0] is free to count the
// probes while s_probed[Id] takes the 1-based position of this one; 0 means never asked. Probing
// 3, then 1, then 2 leaves {3, 2, 3, 1}.
template <u32 Id, u32 Result, u32 Flags>
u32 ProbeEntry(u32 context, u32, const DdiCmd* cmd) {
    EXPECT_EQ(context, 0u);
    EXPECT_EQ(cmd->type, DDI_CMD_GET_ADAPTER_INFO);
    s_probed[Id] = ++s_probed[0];
    const auto* info = DdiAs<DdiCmdGetAdapterInfo>(cmd);
    EXPECT_EQ(info->adapter, 0u);
    EXPECT_EQ(info->name, nullptr);
    // The output pointers of an adapter query are optional, so the flags are written only when the
    // caller asked for them.
    if (info->flags)
        *info->flags = Flags;
    return Result;
}

// Result 0 means the back end answered. The probe order is 3, 1, 2, and it stops at the first
// adapter that answers with acceptable flags. Flags 0x80000 and 0x80001 rule an adapter out, while
// 0x7FFFF, with all the lower bits set, still passes. When nothing qualifies the choice is
// Direct3D 9, so that value alone doesn't prove the back end answered.
TEST(GrChooseInterface, ProbesNullThenDirect3DThenGlesAndFallsBackToDirect3D) {
    const struct {
        // Indexed by interface id. A null entry puts the product's own entry back.
        DdiExecuteProc entry[GR_INTERFACES];  // [0] unused
        u32            choice;
        // 0 turns the order check off, because the product entries don't count themselves in
        // s_probed.
        u32            probedLast;  // interface probed last
    } rows[] = {
        {{nullptr, nullptr, nullptr, nullptr}, GR_INTERFACE_DIRECT3D9, 0},  // product entries: none qualifies
        {{nullptr, ProbeEntry<1, 5, 0>, ProbeEntry<2, 0, 0>, ProbeEntry<3, 7, 0>}, GR_INTERFACE_GLES3, 2},
        {{nullptr, ProbeEntry<1, 0, 0>, ProbeEntry<2, 0, 0>, ProbeEntry<3, 7, 0>}, GR_INTERFACE_DIRECT3D9, 1},
        {{nullptr, ProbeEntry<1, 0, 0>, ProbeEntry<2, 0, 0>, ProbeEntry<3, 0, 0>}, GR_INTERFACE_NULL, 3},
        {{nullptr, ProbeEntry<1, 0, 0x80000>, ProbeEntry<2, 0, 0x80001>, ProbeEntry<3, 4, 0>},
         GR_INTERFACE_DIRECT3D9, 2},  // unusable adapters are passed over; none left: 1
        {{nullptr, ProbeEntry<1, 0, 0x80000>, ProbeEntry<2, 0, 0x7FFFF>, ProbeEntry<3, 4, 0>},
         GR_INTERFACE_GLES3, 2},
    };
    for (const auto& row : rows) {
        for (u32 id = 1; id < GR_INTERFACES; ++id)
            GrDeviceSetBackEndForTest(id, row.entry[id]);
        for (u32& probed : s_probed)
            probed = 0;
        // The choice outlives the row that made it. Without this reset each later row would get
        // the first row's answer and its entries would never be probed.
        GrDeviceResetChoiceForTest();
        EXPECT_EQ(GrDeviceChooseInterface(), row.choice);
        if (row.probedLast) {
            EXPECT_EQ(s_probed[3], 1u);  // the null back end first
            // The last probed position equals the total count, which proves that probing stopped
            // there. In the second row interface 2 is asked third: s_probed[2] and s_probed[0] are
            // both 3. In the fourth row the null back end is accepted at once and both are 1.
            EXPECT_EQ(s_probed[row.probedLast], s_probed[0]);
        }
        // The choice is cached: no second probe.
        const u32 probes = s_probed[0];
        EXPECT_EQ(GrDeviceChooseInterface(), row.choice);
        EXPECT_EQ(s_probed[0], probes);
    }
    // Entries and cached choice are shared by the whole process, so both are put back for the
    // tests that run after this one.
    for (u32 id = 1; id < GR_INTERFACES; ++id)
        GrDeviceSetBackEndForTest(id, nullptr);
    GrDeviceResetChoiceForTest();
}

TEST(GrAdapterQueries, OutputsAreClearedAndANameBufferOfNoCharactersIsLeftAlone) {
    GrRecordInstall(GR_INTERFACE_GLES3);
    char16_t name[8];
    // The filler makes an untouched buffer visible: with a capacity of 0 not even a terminator may
    // be written.
    std::fill(std::begin(name), std::end(name), u'#');
    u32 flags = 9, extra = 9;
    EXPECT_TRUE(GrDeviceGetAdapterInfo(GR_INTERFACE_GLES3, 0, 0, name, &flags, &extra));
    EXPECT_EQ(name[0], u'#');
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(extra, 0u);
    // A capacity of 8 counts the terminator, so the recorder's longer name is cut to seven
    // characters. The null flag pointers show that a caller may ask for the name alone.
    EXPECT_TRUE(GrDeviceGetAdapterInfo(GR_INTERFACE_GLES3, 0, 8, name, nullptr, nullptr));
    EXPECT_EQ(std::u16string(name), u"Recordi");
    // Only the GLES3 recorder is installed, so this query fails. The name must still come back as
    // an empty string, not as the text left by the call before.
    EXPECT_FALSE(GrDeviceGetAdapterInfo(GR_INTERFACE_NULL, 0, 8, name, &flags, nullptr));
    EXPECT_EQ(name[0], 0);

    u32 width = 1, height = 1, bits = 1, rate = 1;
    EXPECT_TRUE(GrDeviceGetDisplayMode(GR_INTERFACE_GLES3, 0, 0, &width, &height, &bits, &rate));
    EXPECT_EQ(width, 640u);
    // A refused mode query must zero all four outputs. They still hold the values of the
    // successful call, so leftovers would show in the sum.
    EXPECT_FALSE(GrDeviceGetDisplayMode(GR_INTERFACE_GLES3, 0, 1, &width, &height, &bits, &rate));
    EXPECT_EQ(width + height + bits + rate, 0u);
    // Adapter queries need no device: the recorder sees context 0, and GR_QUEUES, one past the
    // last real queue, marks a command that went through no queue.
    for (const GrRecordBlock& block : GrRecordGetBlocks()) {
        EXPECT_EQ(block.context, 0u);
        EXPECT_EQ(block.queue, GR_QUEUES);  // sent directly
    }
    GrRecordUninstall(GR_INTERFACE_GLES3);
}

// ---- Metrics and settings --------------------------------------------------------------------------
TEST_F(GrSettingsTest, NewDeviceHasShaderQualityThreeInEveryModeAndNoOtherMetric) {
    // GR_MODES, one past the last valid mode, stands for "no mode chosen". The device starts
    // there, which is why the current-mode lookup below gives 0 although each mode already holds
    // shader quality 3.
    EXPECT_EQ(GrDeviceGetMode(m_device), GR_MODES);
    for (u32 mode = 0; mode < GR_MODES; ++mode)
        for (u32 metric = 0; metric < GR_METRICS; ++metric)
            EXPECT_EQ(GrDeviceGetModeMetric(m_device, mode, metric), metric == GR_METRIC_SHADER_QUALITY ? 3u : 0u)
                << mode << " " << metric;
    EXPECT_EQ(GrDeviceGetShaderQualityById(m_id), 3u);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_SHADER_QUALITY), 0u);  // no mode chosen yet
    GrDeviceSetMode(m_device, GR_MODE_HIDDEN);
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_SHADER_QUALITY), 3u);
}

TEST_F(GrSettingsTest, EachMetricMarksItsOwnSettingsBitInTheCurrentModeOnly) {
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    // A new device with a fresh mode has everything pending. The first flush takes it all and the
    // second proves that nothing is left, so the masks in the loop come from the metric alone.
    ASSERT_EQ(NextSettings(m_device), GR_SETTINGS_ALL);
    ASSERT_EQ(NextSettings(m_device), 0u);
    // Indexed by metric. Several metrics share a bit, such as 0x400 and 0x2000, and the last one
    // marks three at once: 0x82400 is 0x80000 + 0x2000 + 0x400. The entries of the two skipped
    // metrics only keep the indices aligned.
    const u32 bits[GR_METRICS] = {0x1,    0x4,   0x8,     0x10,  0x20, 0x100, 0x400, 0x400, 0x800,
                                  0x1000, 0x2000, 0x2000, 0x4000, 0x8000, 0x20000, 0x800, 0x82400};
    for (u32 metric = 0; metric < GR_METRICS; ++metric) {
        // GrDeviceSetModeMetric asserts on these two, so they can't be set this way; the
        // precondition test below covers that.
        if (metric == GR_METRIC_TEXTURE_MAX_CX || metric == GR_METRIC_TEXTURE_MAX_CY)
            continue;
        // The two modes get different values, 5 and 6, so that the reads at the end of the loop
        // can tell a per-mode store from a shared one.
        GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, metric, 5);
        EXPECT_EQ(NextSettings(m_device), 0u) << "another mode, metric " << metric;
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, metric, 6);
        // The mask has to be read before GrDeviceGetMetric, since outside a frame that query sends
        // the pending settings itself and would leave 0 here.
        EXPECT_EQ(NextSettings(m_device), bits[metric]) << "metric " << metric;
        EXPECT_EQ(GrDeviceGetMetric(m_device, metric), 6u);
        EXPECT_EQ(GrDeviceGetModeMetric(m_device, GR_MODE_FULLSCREEN, metric), 5u);
    }
}

TEST_F(GrSettingsTest, ModeChangeMarksEverythingButTheSameModeChangesNothing) {
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    // Creation and the first mode change leave everything pending; draining it lets the repeated
    // mode be seen to mark nothing.
    NextSettings(m_device);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    EXPECT_EQ(NextSettings(m_device), 0u);
    GrDeviceSetMode(m_device, GR_MODE_FULLSCREEN);
    EXPECT_EQ(NextSettings(m_device), GR_SETTINGS_ALL);
    GrDeviceSetTitle(m_device, u"Game");
    EXPECT_EQ(NextSettings(m_device), GR_SETTING_TITLE);
}

TEST_F(GrSettingsTest, RefusedSettingsStayPendingForTheNextFlush) {
    // The recorder keeps answering with this result until it is set again, so it has to go back to
    // OK before the retry.
    GrRecordSetResult(DDI_CMD_UPDATE_SETTINGS, DDI_RESULT_NO_DEVICE);
    EXPECT_FALSE(GrDeviceApplySettings(m_device));
    GrRecordSetResult(DDI_CMD_UPDATE_SETTINGS, DDI_RESULT_OK);
    // The refused flush must not clear the pending mask. If it did, the back end would never hear
    // of settings it had turned down.
    EXPECT_EQ(NextSettings(m_device), GR_SETTINGS_ALL);
    EXPECT_EQ(NextSettings(m_device), 0u);
}

TEST_F(GrSettingsTest, QueriesOutsideAFrameSendPendingSettingsFirst) {
    // The value doesn't matter here. The query is made for its side effect: a new device has
    // pending settings, and they go out before the metric is read.
    GrDeviceGetMetric(m_device, GR_METRIC_WIDTH);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, DDI_CMD_UPDATE_SETTINGS);
    GrRecordClearBlocks();
    const u32 color = 0;
    // The clear opens a frame and stays queued. From here on the changed width and mode are left
    // pending and the queries send nothing, so no settings update lands in the middle of drawing.
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &color);  // now in a frame
    GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 7);
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceGetMode(m_device);
    GrDeviceGetMetric(m_device, GR_METRIC_WIDTH);
    EXPECT_TRUE(Records().empty());
}

// ---- The device's core callbacks --------------------------------------------------------------------
TEST_F(GrSettingsTest, DeviceSlotsOfTheCallbackTable) {
    // The back end reads and writes the device by id through this table. A getter with nothing to
    // report returns 0 and leaves its output alone, which the odd start values 77 and 55 make
    // visible.
    const DdiCoreCallbacks* cb = GrRecordGetCallbacks(m_id);
    ASSERT_NE(cb, nullptr);
    u32 mode = 77;
    EXPECT_EQ(cb->DeviceGetMode(m_id, &mode), 0u);  // no mode yet
    EXPECT_EQ(mode, 77u);
    EXPECT_STREQ(cb->DeviceGetTitle(m_id), "Untitled");
    // Titles are set as UTF-16 and handed to the back end as UTF-8, so the single unit 00FC has to
    // come back as the two bytes C3 BC.
    GrDeviceSetTitle(m_device, u"Vyrelm \u00fc");
    EXPECT_STREQ(cb->DeviceGetTitle(m_id), "Vyrelm \xc3\xbc");
    EXPECT_EQ(cb->DeviceGetParentWindow(m_id), nullptr);

    cb->DeviceSetMode(m_id, GR_MODE_WINDOWED, 0);
    EXPECT_EQ(cb->DeviceGetMode(m_id, &mode), 1u);
    EXPECT_EQ(mode, GR_MODE_WINDOWED);
    // Only a drain: the settings pending since creation are mixed in, so the mask would say
    // nothing about the callback. The next mode change starts from a clean state.
    NextSettings(m_device);
    cb->DeviceSetMode(m_id, GR_MODE_FULLSCREEN, 1);
    EXPECT_EQ(NextSettings(m_device), GR_SETTINGS_ALL);

    u32 value = 55;
    EXPECT_EQ(cb->DeviceGetMetric(m_id, GR_METRIC_WIDTH, &value), 0u);
    EXPECT_EQ(value, 55u);
    cb->DeviceSetMetric(m_id, GR_MODE_WINDOWED, GR_METRIC_WIDTH, 800, 1);  // another mode
    EXPECT_EQ(NextSettings(m_device), 0u);
    // The last argument decides whether the change is marked for sending. With 0 the value is
    // stored silently, and the read of 1024 further down shows that it did arrive.
    cb->DeviceSetMetric(m_id, GR_MODE_FULLSCREEN, GR_METRIC_WIDTH, 1024, 0);  // not marked
    EXPECT_EQ(NextSettings(m_device), 0u);
    cb->DeviceSetMetric(m_id, GR_MODE_FULLSCREEN, GR_METRIC_HEIGHT, 768, 1);
    // The callback marks the same bit as GrDeviceSetModeMetric does for this metric, given as
    // 0x2000 in the table of the metric test.
    EXPECT_EQ(NextSettings(m_device), 0x2000u);
    EXPECT_EQ(cb->DeviceGetMetric(m_id, GR_METRIC_WIDTH, &value), 1u);
    EXPECT_EQ(value, 1024u);
    cb->DeviceSetMetric(m_id, GR_MODE_FULLSCREEN, GR_METRIC_DESKTOP_REFRESH, 75, 1);
    EXPECT_EQ(NextSettings(m_device), 0u);  // reported metrics mark nothing
    EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_DESKTOP_REFRESH), 75u);

    const float constant[4] = {1, 2, 3, 4};
    // Setting constant 2 on a device without constants grows the list to three entries. The
    // skipped entries 0 and 1 must read as zeros, not as leftover memory.
    GrDeviceSetShaderConstant(m_device, 2, constant);
    u32                count  = 0;
    const float(*values)[4] = nullptr;
    cb->DeviceGetConstants(m_id, &count, &values);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(values[0][3], 0.0f);
    EXPECT_EQ(values[2][2], 3.0f);
    // The slot does nothing that is checked here, but it has to hold a function that can be
    // called.
    cb->NullProc();
}

TEST_F(GrSettingsTest, ReportedResetIsCountedAndCarriedByTheNextPresentOnly) {
    const DdiCoreCallbacks* cb = GrRecordGetCallbacks(m_id);
    // The back end reports the reset here, while GrDeviceReset further down is the application
    // asking for one. Both raise the same counter, so it ends at 2.
    cb->DeviceNotifyReset(m_id);
    EXPECT_EQ(GrDeviceGetResetCount(m_device), 1u);
    std::vector<u32> flags;
    for (int frame = 0; frame < 2; ++frame) {
        GrRecordClearBlocks();
        // Ending a frame sends the present, whose value says whether a reset was reported since
        // the last one. Sending it clears the flag, hence 1 for the first frame and 0 for the
        // second.
        GrDeviceEndFrame(m_device);
        for (const Rec& rec : Records())
            if (rec.type == DDI_CMD_PRESENT)
                flags.push_back(Payload<DdiCmdValue>(rec).value);
    }
    EXPECT_EQ(flags, (std::vector<u32>{1, 0}));
    GrRecordClearBlocks();
    GrDeviceReset(m_device);
    EXPECT_EQ(GrDeviceGetResetCount(m_device), 2u);
    auto& blocks = GrRecordGetBlocks();
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].queue, GR_QUEUES);  // straight to the back end
    EXPECT_EQ(blocks[0].context, m_id);
    EXPECT_EQ(Types(), (std::vector<u32>{DDI_CMD_RESET}));
}

// ---- Frames, fog, viewport and clip planes ------------------------------------------------------------
TEST_F(GrSettingsTest, StateSetOutsideAFrameIsMarkedPendingAndInsideItIsNot) {
    // Each row runs its setter twice: outside a frame, where the setter's bit must turn up in the
    // next settings mask, and inside one, where the queued record alone carries the state and the
    // record's in-frame word is 1.
    const u32   grey = 0xFF808080;
    const float viewport[4] = {0, 0, 1, 1};
    const struct {
        const char*           name;
        std::function<void()> set;
        u32                   bit;
    } rows[] = {
        {"fog", [&] { GrDeviceSetFog(m_device, &grey, 1, 2); }, GR_SETTING_FOG},
        {"haze", [&] { GrDeviceSetHaze(m_device, 1, 2); }, GR_SETTING_FOG},
        {"viewport", [&] { GrDeviceSetViewport(m_device, viewport); }, GR_SETTING_VIEWPORT},
        {"clip planes", [&] { GrDeviceSetClipPlanes(m_device, 0, nullptr); }, GR_SETTING_CLIP_PLANES},
    };
    // Clears what creation left pending, so that the first row sees its own bit alone.
    NextSettings(m_device);
    for (const auto& row : rows) {
        row.set();
        EXPECT_EQ(NextSettings(m_device), row.bit) << row.name;
        GrRecordClearBlocks();
        // The clear opens the frame, which puts the setter's record at index 1 once the frame is
        // ended and its queue reaches the recorder.
        GrDeviceClear(m_device, GR_CLEAR_COLOR, &grey);
        row.set();
        GrDeviceEndFrame(m_device);
        auto recs = Records();
        ASSERT_GE(recs.size(), 2u);
        const Rec& set = recs[1];  // after the clear
        // The fog, haze and viewport records end with their in-frame word, so one read of the last
        // four bytes serves all three. The clip plane record is read through its named field
        // instead.
        const u32  inFrame = *(const u32*)((const u8*)set.cmd + set.bytes - 4);
        EXPECT_EQ(set.type == DDI_CMD_SET_CLIP_PLANES ? DdiAs<DdiCmdSetClipPlanes>(set.cmd)->inFrame : inFrame, 1u)
            << row.name;
        EXPECT_EQ(NextSettings(m_device), 0u) << row.name;
    }
}

TEST_F(GrSettingsTest, PoppingFogResendsTheEntryBelowAsFogThenHaze) {
    // Starts the fog test with nothing pending, so the final mask can be exactly GR_SETTING_FOG.
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    const u32 red = 0xFFFF0000, blue = 0xFF0000FF;
    GrDeviceSetFog(m_device, &red, 10, 20);
    GrDeviceSetHaze(m_device, 30, 40);
    // The push keeps the red fog and its haze below while the blue values are set on the new top
    // entry. The pop must bring back both halves, since they share one stack entry.
    GrDevicePushFog(m_device);
    GrDeviceSetFog(m_device, &blue, 1, 2);
    GrDeviceSetHaze(m_device, 3, 4);
    // Sends the blue values now. Left pending, their records would mix with those caused by the
    // pop.
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    GrRecordClearBlocks();
    GrDevicePopFog(m_device);
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    // Fog set outside a frame is sent again with the settings: the records come first.
    auto recs = Records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[2].type, DDI_CMD_UPDATE_SETTINGS);
    EXPECT_EQ(Payload<DdiCmdValue>(recs[2]).value, GR_SETTING_FOG);
    const Rec* fog  = &recs[0];
    const Rec* haze = &recs[1];
    ASSERT_EQ(fog->type, DDI_CMD_SET_FOG);
    ASSERT_EQ(haze->type, DDI_CMD_SET_HAZE);
    const auto f = Payload<DdiCmdSetFog>(*fog);
    EXPECT_EQ(f.argbColor, red);
    EXPECT_EQ(f.start, 10.0f);
    EXPECT_EQ(f.end, 20.0f);
    const auto h = Payload<DdiCmdSetHaze>(*haze);
    EXPECT_EQ(h.start, 30.0f);
    EXPECT_EQ(h.end, 40.0f);
    // After the pop only the bottom entry is left, and it can't be popped. EXPECT_EXIT runs the
    // call in a child process, so the assertion leaves this test's device as it was. The text is a
    // regular expression, hence the escaped brackets.
    EXPECT_EXIT(GrDevicePopFog(m_device), testing::ExitedWithCode(1), "m_fog.Count\\(\\) > 1");
}

TEST_F(GrSettingsTest, FlushAndEndFrameLeaveTheFrameAndTheSubFrame) {
    const u32 black = 0;
    // One clear enters both states: the frame, and the sub-frame that lasts as long as drawing is
    // queued. A flush ends the sub-frame, while GrDeviceEndFrame ends the frame as well.
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &black);
    // Calls that must not interleave with queued drawing refuse while it waits.
    EXPECT_EXIT(GrDeviceApplySettings(m_device), testing::ExitedWithCode(1), "!ptr->InSubFrame\\(\\)");
    EXPECT_EXIT(GrDeviceGetWindow(m_device), testing::ExitedWithCode(1), "!ptr->InSubFrame\\(\\)");
    EXPECT_TRUE(GrDeviceFlush(m_device));
    EXPECT_TRUE(GrDeviceApplySettings(m_device));  // out of the sub-frame now
    GrDeviceEndFrame(m_device);
    // The recorder has no window, so null is the expected answer; the type of the last record
    // shows that the question did reach the back end.
    EXPECT_EQ(GrDeviceGetWindow(m_device), nullptr);
    EXPECT_EQ(Types().back(), DDI_CMD_GET_WINDOW);
}

// ---- Frame time --------------------------------------------------------------------------------------
u64              s_fileTime;
// The last graph sample: index 0 is the measured frame time, index 1 the smoothed one, both in
// milliseconds.
std::vector<float> s_graphValues;
// Stands in for the system clock and counts in units of 100 ns, so one second is 10,000,000 steps.
u64 TestFileTime() {
    return s_fileTime;
}
// Called with the commands as they arrive. The two values are copied, so the checks made after the
// frame don't depend on the command's memory.
void CaptureGraph(u32, const DdiCmd* cmd) {
    if (cmd->type != DDI_CMD_PERF_GRAPH)
        return;
    const auto* graph = DdiAs<DdiCmdPerfGraph>(cmd);
    s_graphValues.assign(graph->values, graph->values + 2);
}

TEST_F(GrSettingsTest, FrameTimeIsSmoothedBelowAQuarterSecondAndPassedThroughAbove) {
    GrDeviceSetClockForTest(TestFileTime);
    GrRecordSetObserver(CaptureGraph);
    s_fileTime = 1000000000;
    GrDeviceEndFrame(m_device);  // from the creation's real clock: a long frame, carry 0
    // An independent model of the rule in double precision.
    double smooth = 0.03, carry = 0;
    // The steps sit on both sides of the limit: 0.25 is already passed through, 0.2499 is still
    // smoothed. Long steps after short ones check that the carried time is paid out and then
    // cleared.
    const double steps[] = {0.1, 0.1, 0.3, 0.25, 0.2499, 0.016, 0.016, 1.0, 0.05};
    for (double step : steps) {
        // Adding 0.5 rounds to the nearest tick. Plain truncation could lose one when the product
        // falls just below a whole number.
        s_fileTime += (u64)(step * 1e7 + 0.5);
        GrDeviceEndFrame(m_device);
        double out;
        // Time held back by smoothing is carried and paid out later, so none is lost. The first
        // step of 0.1 gives smooth 0.03875, out 0.03875 and carry 0.06125. The second gives smooth
        // 0.04640625, out 0.0540625 and carry 0.1071875. The step of 0.3 then pays out 0.4071875
        // and clears the carry, leaving smooth as it was.
        if (step < 0.25) {
            smooth += (step - smooth) * 0.125;
            out = smooth + 0.125 * carry;
            carry += step - out;
        } else {
            out   = step + carry;
            carry = 0;
        }
        ASSERT_EQ(s_graphValues.size(), 2u);
        EXPECT_NEAR(s_graphValues[0], step * 1000, 1e-3) << step;
        // The tolerance is ten times wider than for the raw time, as small differences between the
        // device's arithmetic and this model can add up from frame to frame.
        EXPECT_NEAR(s_graphValues[1], out * 1000, 1e-2) << step;
    }
}

TEST_F(GrSettingsTest, FrameGraphIsNamedAndReadableThroughTheCallbacks) {
    // The graph's id is learned from the command sent at the end of the frame; the callbacks below
    // take only that id, not the device's.
    GrDeviceEndFrame(m_device);
    u32 graphId = DDI_INVALID_ID;
    for (const Rec& rec : Records())
        if (rec.type == DDI_CMD_PERF_GRAPH)
            graphId = Payload<DdiCmdPerfGraph>(rec).graphId;
    ASSERT_NE(graphId, DDI_INVALID_ID);
    EXPECT_TRUE(GrRecordHoldsId(m_id, DDI_ID_PERF_GRAPH, graphId));  // the recorder asked for it
    EXPECT_TRUE(GrIdIsRequested(m_id, DDI_ID_PERF_GRAPH, graphId));
    const DdiCoreCallbacks* cb = GrRecordGetCallbacks(m_id);
    const char16_t*        title = nullptr;
    const char16_t* const* names = nullptr;
    const char16_t* const* toggles = nullptr;
    const u32*             colors = nullptr;
    // The count starts at 9 so that the 0 expected for a graph without toggles must have been
    // written by the callback.
    u32                    series = 0, toggleCount = 9, toggleState = 0;
    float                  range[2] = {};
    cb->PerfGraphGetData(graphId, &title, &series, &names, &colors, range, &toggleCount, &toggles, &toggleState);
    EXPECT_EQ(std::u16string(title), u"Frame Time (ms)");
    ASSERT_EQ(series, 2u);
    EXPECT_EQ(std::u16string(names[0]), u"Time");
    EXPECT_EQ(std::u16string(names[1]), u"Smooth time");
    EXPECT_EQ(colors[0], 0xFF4040FFu);
    EXPECT_EQ(colors[1], 0xFFFFFF00u);
    EXPECT_EQ(range[0], 0.0f);
    EXPECT_EQ(range[1], 100.0f);
    EXPECT_EQ(toggleCount, 0u);
    // The toggle state starts with all bits set, even with no toggles, and the back end may
    // replace it through PerfGraphSetState.
    EXPECT_EQ(toggleState, 0xFFFFFFFFu);
    cb->PerfGraphSetState(graphId, 5);
    cb->PerfGraphGetData(graphId, &title, &series, &names, &colors, range, &toggleCount, &toggles, &toggleState);
    EXPECT_EQ(toggleState, 5u);
}

// ---- Templates, defaults and destruction -------------------------------------------------------------
TEST_F(GrSettingsTest, TemplateDeviceLendsItsMetricsModeAndTitle) {
    GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
    GrDeviceSetModeMetric(m_device, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA, 12);
    GrDeviceSetTitle(m_device, u"Copied");
    // The settings have to be made before this call, because the new device takes them over from
    // the template while it is created. Both the explicit gamma and the default shader quality
    // must come across.
    HGrDevice second = GrDeviceCreate(GR_INTERFACE_GLES3, 1, m_device);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(IGrDeviceGetCount(), 2u);
    EXPECT_EQ(GrDeviceGetDefaultId(), m_id);  // the first stays the default
    EXPECT_EQ(GrDeviceGetModeMetric(second, GR_MODE_FULLSCREEN, GR_METRIC_GAMMA), 12u);
    EXPECT_EQ(GrDeviceGetModeMetric(second, GR_MODE_HIDDEN, GR_METRIC_SHADER_QUALITY), 3u);
    EXPECT_EQ(GrDeviceGetMode(second), GR_MODE_WINDOWED);
    // Making the second device the default is how the test learns its id, and it also sets up the
    // check that closing the default leaves none, without falling back to the first device.
    GrDeviceSetDefault(second);
    const u32 secondId = GrDeviceGetDefaultId();
    EXPECT_NE(secondId, m_id);
    EXPECT_STREQ(GrRecordGetCallbacks(secondId)->DeviceGetTitle(secondId), "Copied");
    HandleClose(second);
    EXPECT_EQ(GrDeviceExists(), 0u);  // the default went with it
    EXPECT_FALSE(GrRecordHasContext(secondId));
    EXPECT_EQ(IGrDeviceGetCount(), 1u);
}

TEST_F(GrSettingsTest, DestroyingTheDeviceFreesItsContextAndReleasesItsGraph) {
    // A frame has to end first, so that the back end has been sent the graph and there is
    // something to release.
    GrDeviceEndFrame(m_device);
    GrRecordClearBlocks();
    HandleClose(m_device);
    // The handle is closed, so the fixture's pointer is cleared to keep it from being used again.
    m_device = nullptr;
    // Destroying the context is the one command expected: the graph's end isn't announced by a
    // release record of its own.
    EXPECT_EQ(Types(), (std::vector<u32>{DDI_CMD_DESTROY_CONTEXT}));
    EXPECT_FALSE(GrRecordHasContext(m_id));
    EXPECT_EQ(GrDeviceExists(), 0u);
    EXPECT_EQ(GrDeviceGetDefaultId(), DDI_INVALID_ID);
    EXPECT_FALSE(IGrIdExists(DDI_ID_DEVICE, m_id));
}

// ---- Broken preconditions -------------------------------------------------------------------------------
struct CWrongObject : CIGrIdObject {
    // Registers under the perf graph kind, so a handle made from it points to a real object of the
    // wrong type. That gets past the null check and reaches the type check.
    CWrongObject() : CIGrIdObject(DDI_ID_PERF_GRAPH) {}
};

TEST(GrDevicePreconditions, EveryDeviceCallWithoutADeviceAssertsPtr) {
    const float viewport[4] = {0, 0, 1, 1};
    const u32   color = 0, dims[2] = {1, 1}, hotspot[2] = {0, 0};
    u32         pixel = 0;
    const std::function<void()> calls[] = {
        [] { GrDeviceGetMode(nullptr); },
        [] { GrDeviceSetMode(nullptr, 0); },
        [] { GrDeviceGetMetric(nullptr, 0); },
        [] { GrDeviceGetModeMetric(nullptr, 0, 0); },
        [] { GrDeviceSetModeMetric(nullptr, 0, 0, 0); },
        [] { GrDeviceApplySettings(nullptr); },
        [] { GrDeviceSetTitle(nullptr, u"x"); },
        [] { GrDeviceGetWindow(nullptr); },
        [] { GrDeviceGetInterface(nullptr); },
        [&] { GrDeviceClear(nullptr, 1, &color); },
        [&] { GrDeviceSetViewport(nullptr, viewport); },
        [] { GrDeviceSetClipPlanes(nullptr, 0, nullptr); },
        [&] { GrDeviceSetFog(nullptr, &color, 0, 1); },
        [] { GrDeviceSetHaze(nullptr, 0, 1); },
        [] { GrDevicePushFog(nullptr); },
        [] { GrDevicePopFog(nullptr); },
        [&] { GrDeviceSetShaderConstant(nullptr, 0, viewport); },
        [&] { GrDeviceReadPixels(nullptr, 0, dims, &pixel); },
        [&] { GrDeviceSetCursor(nullptr, nullptr, hotspot); },
        [] { GrDeviceUseTextures(nullptr, 0, nullptr); },
        [] { GrDeviceFlush(nullptr); },
        [] { GrDeviceEndFrame(nullptr); },
        [] { GrDeviceReset(nullptr); },
        [] { GrDeviceGetResetCount(nullptr); },
        [] { GrDeviceSetDebugMode(nullptr, 0); },
        [] { GrDeviceGetDebugMode(nullptr); },
        [] { GrDeviceDisableCaps(nullptr, 0); },
        [] { GrDeviceImeCommand(nullptr, 0, 0, 0); },
        [] { GrPerfGraphSetValues(nullptr, nullptr); },
    };
    // GrDevicePrepareMaterial takes a null device as the default one, so the calls are made with
    // no device alive and null has nothing to stand for.
    ASSERT_EQ(GrDeviceExists(), 0u);
    for (const auto& call : calls)
        EXPECT_EXIT(call(), testing::ExitedWithCode(1), "ptr");
}

TEST(GrDevicePreconditions, BrokenArgumentsAssertWithTheirExpression) {
    GrRecordInstall(GR_INTERFACE_GLES3);
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    ASSERT_NE(device, nullptr);
    // Corners in the order x0, y0, x1, y1. Each row breaks one rule and keeps those checked before
    // it: x0 below 0, x0 0.5 past x1 0.4, x1 above 1, y0 0.6 past y1 0.5.
    const float bad[4][4] = {{-0.1f, 0, 1, 1}, {0.5f, 0, 0.4f, 1}, {0, 0, 1.1f, 1}, {0, 0.6f, 1, 0.5f}};
    // The text is matched as a regular expression, which is why the bars of the render target row
    // are escaped; bare, they would mean "or" and match anything.
    const struct {
        const char*           text;
        std::function<void()> call;
    } rows[] = {
        {"mode < GR_MODES", [&] { GrDeviceSetMode(device, GR_MODES); }},
        {"metric < GR_METRICS", [&] { GrDeviceGetMetric(device, GR_METRICS); }},
        {"metric != GR_METRIC_TEXTURE_MAX_CX", [&] { GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CX, 1); }},
        {"metric != GR_METRIC_TEXTURE_MAX_CY", [&] { GrDeviceSetModeMetric(device, 0, GR_METRIC_TEXTURE_MAX_CY, 1); }},
        {"debugMode < GR_DEBUGS", [&] { GrDeviceSetDebugMode(device, GR_DEBUGS); }},
        {"type < GR_QUEUES", [&] { GrDeviceQueueAllocById(GrDeviceGetDefaultId(), GR_QUEUES, 8); }},
        {"viewport.x0 >= 0", [&] { GrDeviceSetViewport(device, bad[0]); }},
        {"viewport.x0 <= viewport.x1", [&] { GrDeviceSetViewport(device, bad[1]); }},
        {"viewport.x1 <= 1", [&] { GrDeviceSetViewport(device, bad[2]); }},
        {"viewport.y0 <= viewport.y1", [&] { GrDeviceSetViewport(device, bad[3]); }},
        {"title", [&] { GrDeviceSetTitle(device, nullptr); }},
        {"texture \\|\\| useDepthBuffer", [&] { GrDeviceSetRenderTarget(device, nullptr, false, nullptr); }},
        {"No valid case for switch variable 'interfaceId'", [] { GrDeviceCreate(7, 0, nullptr); }},
        {"ptr->m_type == type", [] {
             // The cast only satisfies the parameter type. The object behind the handle is a
             // CWrongObject, so the stored type disagrees with the one the device call expects.
             GrDeviceGetMode((HGrDevice)HandleCreate(new CWrongObject, "HGrDevice", 0, nullptr, nullptr));
         }},
        {"ptr", [] { GrDeviceGetShaderQualityById(999); }},
    };
    // Each call dies in its own child process, so the rows can't disturb one another and the
    // device is still there to be closed afterwards.
    for (const auto& row : rows)
        EXPECT_EXIT(row.call(), testing::ExitedWithCode(1), row.text) << row.text;
    HandleClose(device);
    GrRecordUninstall(GR_INTERFACE_GLES3);
}

}  // namespace

namespace {

// ---- Texture handles -------------------------------------------------------------------------------
using GrTextureTargetTest = GrDeviceTest;

TEST_F(GrTextureTargetTest, RenderTargetCopyCursorAndUseCarryTheTextureIds) {
    const u32    dims[2]     = {64, 32};
    HGrTexture   color       = GrTextureCreateRenderTarget(dims, true);
    HGrTexture   depth       = GrTextureCreateRenderTargetEx(dims, GR_FORMAT_DEPTH, false);
    CIGrTexture* colorObject = IGrTextureFromHandle(color);
    const u32    colorId = IGrTextureGetId(colorObject), depthId = IGrTextureGetId(IGrTextureFromHandle(depth));

    GrDeviceSetRenderTarget(m_device, color, true, depth);
    // The device holds a reference of its own while the texture is the target, so closing the
    // handle in the middle of drawing couldn't free it.
    EXPECT_EQ(colorObject->RefCount(), 2);  // the handle and the device
    auto recs = Records();
    ASSERT_FALSE(recs.empty());
    EXPECT_EQ(recs[0].type, DDI_CMD_UPDATE_SETTINGS);  // pending settings go first
    const u32 black = 0;
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &black);  // drawing into the target
    GrRecordClearBlocks();
    // Leaving the texture target submits the queued work without an explicit flush: the switch to
    // the texture, the clear, then the switch back, in that order.
    GrDeviceSetRenderTarget(m_device, nullptr, true, nullptr);  // back to the back buffer: submitted at once
    recs = Records();
    ASSERT_EQ(recs.size(), 3u);
    EXPECT_EQ(recs[0].type, DDI_CMD_SET_RENDER_TARGET);
    const auto toTarget = Payload<DdiCmdSetRenderTarget>(recs[0]);
    EXPECT_EQ(toTarget.colorTextureId, colorId);
    EXPECT_EQ(toTarget.depthTextureId, depthId);
    EXPECT_EQ(toTarget.useDepthBuffer, 1u);
    EXPECT_EQ(recs[1].type, DDI_CMD_CLEAR);
    const auto toBackBuffer = Payload<DdiCmdSetRenderTarget>(recs[2]);
    EXPECT_EQ(toBackBuffer.colorTextureId, DDI_INVALID_ID);
    EXPECT_EQ(toBackBuffer.depthTextureId, DDI_INVALID_ID);
    EXPECT_EQ(colorObject->RefCount(), 1);  // the device let go
    // Dropping the device's reference is not a release at the back end: the recorder goes on
    // holding the id until the texture itself goes away.
    EXPECT_TRUE(GrRecordHoldsId(m_id, DDI_ID_TEXTURE, colorId));
    GrDeviceEndFrame(m_device);

    GrRecordClearBlocks();
    EXPECT_TRUE(GrDeviceCopyBackBuffer(m_device, color));
    // The refusal must come back as false, yet the command is still recorded, which is why two
    // copies are expected.
    GrRecordSetResult(DDI_CMD_COPY_BACK_BUFFER, DDI_RESULT_NO_DEVICE);
    EXPECT_FALSE(GrDeviceCopyBackBuffer(m_device, color));
    EXPECT_EQ(Types(), (std::vector<u32>{DDI_CMD_COPY_BACK_BUFFER, DDI_CMD_COPY_BACK_BUFFER}));

    GrRecordClearBlocks();
    const u32 hotspot[2] = {5, 6};
    GrDeviceSetCursor(m_device, color, hotspot);
    EXPECT_TRUE(GrRecordGetBlocks().empty());  // queued, not flushed
    // Using textures flushes. The cursor was queued first but comes out second, because the
    // texture queue goes ahead of it.
    GrDeviceUseTextures(m_device, 1, &depth);
    recs = Records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].type, DDI_CMD_TEXTURE_UPDATE);
    EXPECT_EQ(recs[0].queue, GR_QUEUE_TEXTURE);
    // After 12 bytes the record holds a bit per texture id, packed in 32-bit words. Id 37 would be
    // word 1, bit 5.
    const u32* words = (const u32*)((const u8*)recs[0].cmd + 12);
    EXPECT_EQ((words[depthId / 32] >> (depthId % 32)) & 1, 1u);
    const auto cursor = Payload<DdiCmdSetCursor>(recs[1]);
    EXPECT_EQ(cursor.textureId, colorId);
    EXPECT_EQ(cursor.hotspotY, 6u);

    // Dropping the texture while the back end holds it tells the back end.
    GrDeviceSetCursor(m_device, nullptr, hotspot);
    GrRecordClearBlocks();
    HandleClose(color);
    // The release waits in a queue, so it takes a flush to see it. The null cursor set before may
    // go out too, hence a lower bound on the record count and a check of the first record only.
    GrDeviceFlush(m_device);
    recs = Records();
    ASSERT_GE(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, DDI_CMD_RELEASE);
    EXPECT_EQ(Payload<DdiCmdRelease>(recs[0]).id, colorId);
    HandleClose(depth);
}

// Preparing a material has the back end build its shader at once: the shader id goes out on the
// drawing queue and is flushed, and the flush result is the answer.
TEST_F(GrDeviceTest, PreparingAMaterialSendsItsShaderIdAndAnswersWithTheFlush) {
    const u32   argb     = 0xFF336699;
    HGrMaterial material = GrMaterialCreateColor(&argb);
    u32         shaderId = 0, shaderFlags = 0, setId = 0, flags = 0, sortOrder = 0;
    // Only the shader id is used below; the other variables are there because the function fills
    // them all.
    GrMaterialGetRenderInfo(IGrMaterialFromHandle(material), &shaderId, &shaderFlags, &setId, &flags, &sortOrder);
    // Picks out the prepare records, so the counts hold even when settings or other commands are
    // sent along with them.
    const auto prepares = [] {
        std::vector<Rec> out;
        for (const Rec& rec : Records())
            if (rec.type == DDI_CMD_PREPARE_MATERIAL)
                out.push_back(rec);
        return out;
    };

    GrRecordClearBlocks();
    EXPECT_TRUE(GrDevicePrepareMaterial(m_device, material));
    std::vector<Rec> sent = prepares();  // already at the back end: flushed
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].queue, GR_QUEUE_DRAW);
    // The record is a header and a single id, read here through the texture payload type because
    // that has the same shape.
    EXPECT_EQ(sent[0].bytes, 12u);
    EXPECT_EQ(Payload<DdiCmdTexture>(sent[0]).id, shaderId);

    // The back end's refusal is the answer; a null device is the default one.
    GrRecordClearBlocks();
    GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_NO_DEVICE);
    EXPECT_FALSE(GrDevicePrepareMaterial(nullptr, material));
    EXPECT_EQ(prepares().size(), 1u);
    GrRecordSetResult(DDI_CMD_PREPARE_MATERIAL, DDI_RESULT_OK);

    // Material data without its properties makes a material that is not valid: nothing to build,
    // nothing sent.
    const char  junk[] = "none";
    // Four bytes of shapeless data and no properties still give a handle, so the refusal has to
    // come from the prepare call and not from a null handle.
    HGrMaterial broken = GrMaterialCreateFromData(4, junk, 0, nullptr, 0, nullptr, 0);
    GrRecordClearBlocks();
    EXPECT_FALSE(GrDevicePrepareMaterial(m_device, broken));
    EXPECT_TRUE(prepares().empty());

    // Not while drawing waits in a sub-frame.
    const u32 black = 0;
    // Queues drawing to enter the sub-frame. Preparing flushes, which would cut into the waiting
    // work, so the call asserts.
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &black);
    EXPECT_EXIT(GrDevicePrepareMaterial(m_device, material), testing::ExitedWithCode(1),
                "!devicePtr->InSubFrame\\(\\)");
    // Leaves the frame before the materials are closed, so no queued drawing is pending when they
    // go.
    GrDeviceEndFrame(m_device);
    HandleClose(broken);
    HandleClose(material);
}

}  // namespace
