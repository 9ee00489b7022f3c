// The command stream: queues, their order in a flush, the flush result, and the recording back
// end's own checks.
#include "Support/GrTestDevice.h"

#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrTest.h"

namespace {

using GrStreamTest = GrDeviceTest;

void QueueValue(u32 deviceId, u32 queue, u32 type, u32 value) {
    QueueRecord<DdiCmdValue>(deviceId, queue, type)->value = value;
}

TEST_F(GrStreamTest, FlushWithEmptyQueuesCallsNoBackEndAndSucceeds) {
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    GrRecordClearBlocks();
    EXPECT_TRUE(GrDeviceFlush(m_device));
    EXPECT_TRUE(GrRecordGetBlocks().empty());
}

TEST_F(GrStreamTest, QueuesReachTheBackEndAsReleasesTexturesThenDrawing) {
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    GrRecordClearBlocks();
    QueueValue(m_id, GR_QUEUE_DRAW, DDI_CMD_DISABLE_CAPS, 3);
    QueueValue(m_id, GR_QUEUE_TEXTURE, DDI_CMD_PERF_HUD, 1);
    QueueValue(m_id, GR_QUEUE_RELEASE, DDI_CMD_DISABLE_CAPS, 1);
    QueueValue(m_id, GR_QUEUE_DRAW, DDI_CMD_DISABLE_CAPS, 4);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    const auto& blocks = GrRecordGetBlocks();
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[0].queue, GR_QUEUE_RELEASE);
    EXPECT_EQ(blocks[1].queue, GR_QUEUE_TEXTURE);
    EXPECT_EQ(blocks[2].queue, GR_QUEUE_DRAW);
    EXPECT_EQ(blocks[2].bytes.size(), 24u);  // both drawing records, in order
    auto recs = Records();
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(Payload<DdiCmdValue>(recs[2]).value, 3u);
    EXPECT_EQ(Payload<DdiCmdValue>(recs[3]).value, 4u);
    GrRecordClearBlocks();
    ASSERT_TRUE(GrDeviceFlush(m_device));
    EXPECT_TRUE(GrRecordGetBlocks().empty());  // queues are empty after a flush
}

// A record allocated for the queue being flushed (here by a back end's callback) goes into the
// next queue: for queue 2 that is queue 0, which reaches the back end with the next flush.
u32 s_deviceForObserver;
void QueueDuringFlush(u32, const DdiCmd* cmd) {
    if (cmd->type == DDI_CMD_DISABLE_CAPS && DdiAs<DdiCmdValue>(cmd)->value == 7)
        QueueValue(s_deviceForObserver, GR_QUEUE_DRAW, DDI_CMD_DISABLE_CAPS, 8);
}

TEST_F(GrStreamTest, DrawRecordQueuedWhileItsQueueFlushesLandsInTheReleaseQueue) {
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    GrRecordClearBlocks();
    s_deviceForObserver = m_id;
    GrRecordSetObserver(QueueDuringFlush);
    QueueValue(m_id, GR_QUEUE_DRAW, DDI_CMD_DISABLE_CAPS, 7);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    GrRecordSetObserver(nullptr);
    ASSERT_EQ(GrRecordGetBlocks().size(), 1u);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    const auto& blocks = GrRecordGetBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[1].queue, GR_QUEUE_RELEASE);
    EXPECT_EQ(Payload<DdiCmdValue>(Records()[1]).value, 8u);
}

TEST_F(GrStreamTest, FlushResultIsTheAnswerToTheLastNonEmptyQueue) {
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    const struct {
        u32  releaseAnswer;  // answer to the record in queue 0
        u32  drawAnswer;     // answer to the record in queue 2 (none when 0xFF)
        bool result;
    } rows[] = {
        {DDI_RESULT_OK, DDI_RESULT_OK, true},
        {DDI_RESULT_NO_DEVICE, DDI_RESULT_OK, true},  // only the last queue counts
        {DDI_RESULT_OK, DDI_RESULT_NO_DEVICE, false},
        {DDI_RESULT_OK, DDI_RESULT_NULL, false},
        {DDI_RESULT_OK, DDI_RESULT_DEVICE_LOST, true},  // a lost device counts as success
        {DDI_RESULT_OK, DDI_RESULT_LOST_RESET, true},
        {DDI_RESULT_NO_DEVICE, 0xFF, false},  // queue 0 is the last non-empty one
    };
    for (const auto& row : rows) {
        GrRecordSetResult(DDI_CMD_PERF_HUD, row.releaseAnswer);
        GrRecordSetResult(DDI_CMD_DISABLE_CAPS, row.drawAnswer == 0xFF ? DDI_RESULT_OK : row.drawAnswer);
        QueueValue(m_id, GR_QUEUE_RELEASE, DDI_CMD_PERF_HUD, 0);
        if (row.drawAnswer != 0xFF)
            QueueValue(m_id, GR_QUEUE_DRAW, DDI_CMD_DISABLE_CAPS, 0);
        EXPECT_EQ(GrDeviceFlush(m_device), row.result) << row.releaseAnswer << " " << row.drawAnswer;
    }
}

TEST_F(GrStreamTest, ClipPlaneRecordsAreSixteenBytesPlusSixteenAPlane) {
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    GrRecordClearBlocks();
    const float planes[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    GrDeviceSetClipPlanes(m_device, 0, nullptr);
    GrDeviceSetClipPlanes(m_device, 2, planes);
    GrDeviceFlush(m_device);
    auto recs = Records();
    ASSERT_EQ(recs.size(), 3u);  // and the settings that mark them again
    EXPECT_EQ(recs[2].type, DDI_CMD_UPDATE_SETTINGS);
    EXPECT_EQ(recs[0].bytes, 16u);
    EXPECT_EQ(recs[1].bytes, 48u);
    const auto* cmd = DdiAs<DdiCmdSetClipPlanes>(recs[1].cmd);
    EXPECT_EQ(cmd->count, 2u);
    EXPECT_EQ(std::memcmp((const u8*)cmd + 16, planes, sizeof(planes)), 0);
}

TEST(GrStream, NoDeviceCanBeMadeOnTheNullBackEnd) {
    GrDeviceResetChoiceForTest();
    EXPECT_EQ(GrDeviceCreate(GR_INTERFACE_NULL, 0, nullptr), nullptr);
    EXPECT_EQ(GrDeviceExists(), 0u);
    EXPECT_EQ(IGrDeviceGetCount(), 0u);
}

TEST(GrStream, RefusedContextDestroysTheDevice) {
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrRecordSetResult(DDI_CMD_CREATE_CONTEXT, DDI_RESULT_NO_DEVICE);
    EXPECT_EQ(GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr), nullptr);
    EXPECT_EQ(IGrDeviceGetCount(), 0u);
    EXPECT_EQ(GrDeviceExists(), 0u);
    const auto& blocks = GrRecordGetBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(DdiRecordsAt(blocks[1].bytes.data())->type, DDI_CMD_DESTROY_CONTEXT);
    GrRecordUninstall(GR_INTERFACE_GLES3);
}

// A back end steps from record to record by `bytes`: a record shorter than its header, or one that
// runs past its block, ends the process instead of looping or reading beyond the block.
TEST_F(GrStreamTest, RecordingBackEndRejectsRecordsThatCannotBeStepped) {
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    const struct {
        u32         bytes;
        const char* text;
    } rows[] = {
        {0, "cmd->bytes >= sizeof\\(DdiCmd\\)"},
        {4, "cmd->bytes >= sizeof\\(DdiCmd\\)"},
        {16, "cmd->bytes <= bytes - offset"},
    };
    for (const auto& row : rows) {
        auto broken = [&] {
            auto* cmd      = QueueRecord<DdiCmdValue>(m_id, GR_QUEUE_DRAW, DDI_CMD_DISABLE_CAPS);
            cmd->hdr.bytes = row.bytes;  // broken on purpose
            GrDeviceFlush(m_device);
        };
        EXPECT_EXIT(broken(), testing::ExitedWithCode(1), row.text);
    }
}

// Every record is written with its size and a type of its struct's own; a variable record counts
// its fixed part and the elements after it.
TEST_F(GrStreamTest, QueuedRecordsCarryTheirSizeAndType) {
    ASSERT_TRUE(GrDeviceApplySettings(m_device));
    GrRecordClearBlocks();
    QueueRecord<DdiCmdClear>(m_id, GR_QUEUE_DRAW)->clearFlags = 0;
    auto* planes  = QueueRecord<DdiCmdSetClipPlanes>(m_id, GR_QUEUE_DRAW, 2 * 16);
    planes->count = 2;
    QueueRecord<DdiCmdTextureUpdate>(m_id, GR_QUEUE_DRAW)->wordCount = 0;
    QueueRecord<DdiCmdValue>(m_id, GR_QUEUE_DRAW, DDI_CMD_PERF_HUD)->value = 0;
    QueueRecord<DdiCmd>(m_id, GR_QUEUE_DRAW, DDI_CMD_RESET);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    const auto recs = Records();
    const std::vector<std::pair<u32, u32>> expected = {
        {DDI_CMD_CLEAR, 16}, {DDI_CMD_SET_CLIP_PLANES, 48}, {DDI_CMD_TEXTURE_UPDATE, 12}, {DDI_CMD_PERF_HUD, 12},
        {DDI_CMD_RESET, 8}};
    ASSERT_EQ(recs.size(), expected.size());
    for (size_t i = 0; i < recs.size(); ++i) {
        EXPECT_EQ(recs[i].type, expected[i].first) << i;
        EXPECT_EQ(recs[i].bytes, expected[i].second) << i;
    }
}

// A struct and a type that do not belong together, or a record shorter than its struct's fixed
// part, are broken invariants of our own code: writing or reading them ends the process.
TEST_F(GrStreamTest, RecordsOfTheWrongTypeOrSizeAreRefused) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    alignas(8) u8 bytes[64] = {};
    EXPECT_DEATH(DdiInitRecord<DdiCmdValue>(bytes, DDI_CMD_CLEAR), "DdiHasType<T>\\(type\\)");
    EXPECT_DEATH(DdiInitRecord<DdiCmd>(bytes, DDI_CMD_PRESENT), "DdiHasType<T>\\(type\\)");
    const DdiCmd* clear = &DdiInitRecord<DdiCmdClear>(bytes)->hdr;
    EXPECT_EQ(DdiAs<DdiCmdClear>(clear)->hdr.bytes, 16u);
    EXPECT_DEATH(DdiAs<DdiCmdValue>(clear), "DdiHasType<T>\\(record->type\\)");
    EXPECT_DEATH(DdiAs<DdiCmdDraw>(&DdiInitRecord<DdiCmdSetFog>(bytes)->hdr), "DdiHasType<T>\\(record->type\\)");
    DdiCmd* shortDraw = &DdiInitRecord<DdiCmdDraw>(bytes, DDI_CMD_DRAW_GEOSET)->hdr;
    EXPECT_EQ(DdiAs<DdiCmdDraw>(shortDraw)->hdr.type, DDI_CMD_DRAW_GEOSET);
    shortDraw->bytes = sizeof(DdiCmdDraw) - 4;
    EXPECT_DEATH(DdiAs<DdiCmdDraw>(shortDraw), "record->bytes >= DdiFixedBytes<T>\\(\\)");
    // A clip-plane record without planes is whole: its fixed part is 16 bytes.
    DdiCmd* planes = &DdiInitRecord<DdiCmdSetClipPlanes>(bytes)->hdr;
    EXPECT_EQ(DdiAs<DdiCmdSetClipPlanes>(planes)->hdr.bytes, 16u);
    planes->bytes = 12;
    EXPECT_DEATH(DdiAs<DdiCmdSetClipPlanes>(planes), "record->bytes >= DdiFixedBytes<T>\\(\\)");
}

}  // namespace
