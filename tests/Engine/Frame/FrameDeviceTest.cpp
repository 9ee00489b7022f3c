// The frame system started with a graphics device on the recording back end: the device is bound
// to the context, and each drawn frame applies the pending settings, clears the back buffer after
// a size or DPI change and ends the device's frame.
#include "FrameTestUtil.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"

#include <algorithm>

using namespace frametest;

namespace {

class FrameDeviceTest : public FrameTest {
protected:
    void StartFrames() override {
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
        device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
        ASSERT_NE(device, nullptr);
        FrameInit(device);
        HandleClose(device);  // the frame system and the context keep references of their own
        device = nullptr;
        GrRecordClearBlocks();
    }
    void AfterContext() override {
        GrRecordUninstall(GR_INTERFACE_GLES3);
        GrDeviceResetChoiceForTest();
    }

    static std::vector<u32> Types() {
        std::vector<u32> types;
        for (const GrRecordBlock& block : GrRecordGetBlocks())
            for (const DdiCmd* cmd : GrRecordRecords(block))
                types.push_back(cmd->type);
        return types;
    }
    static size_t Count(const std::vector<u32>& types, u32 type) {
        return (size_t)std::count(types.begin(), types.end(), type);
    }

    HGrDevice device = nullptr;
};

TEST_F(FrameDeviceTest, DrawnFramesEndTheDevicesFrameAndClearAfterASizeChange) {
    EXPECT_TRUE(FrameIsInitialized());
    Pump(16);
    std::vector<u32> first = Types();
    EXPECT_EQ(Count(first, DDI_CMD_PRESENT), 1u);
    EXPECT_EQ(Count(first, DDI_CMD_CLEAR), 0u);  // no size change yet

    u32 size[2] = {800, 600};
    Queue(EVENT_WINDOW_SIZE, size, 8);
    GrRecordClearBlocks();
    Pump(16);
    std::vector<u32> resized = Types();
    EXPECT_EQ(Count(resized, DDI_CMD_CLEAR), 1u);
    EXPECT_EQ(Count(resized, DDI_CMD_PRESENT), 1u);
    EXPECT_LT(std::find(resized.begin(), resized.end(), DDI_CMD_CLEAR) - resized.begin(),
              std::find(resized.begin(), resized.end(), DDI_CMD_PRESENT) - resized.begin());

    GrRecordClearBlocks();
    Pump(16);
    EXPECT_EQ(Count(Types(), DDI_CMD_CLEAR), 0u);  // once per change

    u32 dpi[2] = {144, 144};
    Queue(EVENT_DPI_CHANGED, dpi, 8);
    GrRecordClearBlocks();
    Pump(16);
    EXPECT_EQ(Count(Types(), DDI_CMD_CLEAR), 1u);

    // A minimised window draws nothing: no frame reaches the device.
    u32 none[2] = {0, 0};
    Queue(EVENT_WINDOW_SIZE, none, 8);
    Pump(16);
    GrRecordClearBlocks();
    Pump(16);
    EXPECT_EQ(Count(Types(), DDI_CMD_PRESENT), 0u);
}

TEST_F(FrameDeviceTest, InitAssertsWithoutADeviceOrWhenStartedTwice) {
    EXPECT_EXIT(FrameInit(EvtGetGrDevice()), testing::ExitedWithCode(1), Asserts("!s_initialized"));
    FrameShutdown();
    EXPECT_EXIT(FrameInit(nullptr), testing::ExitedWithCode(1), Asserts("device"));
    FrameInitForTest(1);
}

}  // namespace
