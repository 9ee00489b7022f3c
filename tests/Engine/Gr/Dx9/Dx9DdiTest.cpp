// The entry of the Direct3D 9 back end: the walk over a block with its results, the context table
// with its trim and the owner thread, and the records that end the process.
#include "Dx9TestDevice.h"

#include <thread>

namespace {

using Dx9DdiTest = Dx9TestEnvironment;

TEST_F(Dx9DdiTest, EmptyBlockAndLastResults) {
    Install();
    EXPECT_EQ(Dx9DdiExecute(0, 0, nullptr), DDI_RESULT_OK);
    ASSERT_EQ(Dx9Run(Dx9Create()), DDI_RESULT_OK);
    // No device yet: read pixels answers 4, present 4 (no device) -- the last record decides.
    struct Case {
        const char* name;
        Dx9Block    block;
        u32         expected;
    };
    const auto fog = [] {
        auto cmd = DdiMakeRecord<DdiCmdSetFog>();
        cmd.end  = 10;
        return cmd;
    }();
    Case cases[] = {
        {"last 4", Dx9Block().Add(fog).Add(Dx9ReadPixels()), DDI_RESULT_NO_DEVICE},
        {"4 then 0", Dx9Block().Add(Dx9ReadPixels()).Add(fog), DDI_RESULT_OK},
        {"type 19 answers 9", Dx9Block().Add(DdiCmd{8, 19}), DDI_RESULT_NOT_SUPPORTED},
        {"type 35 answers 9", Dx9Block().Add(DdiCmd{8, 35}), DDI_RESULT_NOT_SUPPORTED},
        {"draw state outside a batch answers 9", Dx9Block().Add(DdiMakeRecord<DdiCmdDrawState>()), DDI_RESULT_NOT_SUPPORTED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.block.Execute(), c.expected) << c.name;

}

TEST_F(Dx9DdiTest, ContextTableTrimAndOwnerThread) {
    Install();
    ASSERT_EQ(Dx9Run(Dx9Create(), 0), DDI_RESULT_OK);
    ASSERT_EQ(Dx9Run(Dx9Create(), 2), DDI_RESULT_OK);
    EXPECT_EQ(Dx9DdiContextSlots(), 3u);
    EXPECT_EQ(Dx9DdiContext(1), nullptr);
    EXPECT_NE(Dx9DdiOwnerThread(), 0u);
    Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT, 2);
    EXPECT_EQ(Dx9DdiContextSlots(), 1u);
    Dx9RunPlain(DDI_CMD_DESTROY_CONTEXT, 0);
    EXPECT_EQ(Dx9DdiContextSlots(), 0u);
    EXPECT_EQ(Dx9DdiOwnerThread(), 0u);
    EXPECT_EQ(IDxBindRefCount(), 0u);

    // Adapter info for id 5 leaves the table empty and the thread free; a display mode for id 5
    // leaves six empty slots and the thread bound.
    auto info = DdiMakeRecord<DdiCmdGetAdapterInfo>();
    EXPECT_EQ(Dx9Run(info, 5), DDI_RESULT_OK);
    EXPECT_EQ(Dx9DdiContextSlots(), 0u);
    EXPECT_EQ(Dx9DdiOwnerThread(), 0u);
    u32  w, h, bits, rate;
    auto mode        = DdiMakeRecord<DdiCmdGetDisplayMode>();
    mode.width       = &w;
    mode.height      = &h;
    mode.colorBits   = &bits;
    mode.refreshRate = &rate;
    EXPECT_EQ(Dx9Run(mode, 5), DDI_RESULT_OK);
    EXPECT_EQ(Dx9DdiContextSlots(), 6u);
    EXPECT_NE(Dx9DdiOwnerThread(), 0u);
    // Another thread may not enter while this one holds the back end.
    EXPECT_DEATH(std::thread([] { Dx9DdiExecute(0, 0, nullptr); }).join(), "s_threadId == threadId");
    Dx9Run(info, 0);  // trims the six empty slots
    EXPECT_EQ(Dx9DdiOwnerThread(), 0u);
}

TEST_F(Dx9DdiTest, RecordsThatEndTheProcess) {
    Install();
    ASSERT_EQ(Dx9Run(Dx9Create()), DDI_RESULT_OK);
    // Dispatched directly: a forked child's thread is not the owner the entry checks.
    Dx9Context* context  = Dx9DdiContext(0);
    const auto  dispatch = [context](const DdiCmd* record, u32 bytes) {
        u32 advance = 0;
        return Dx9DdiDispatch(0, context, record, bytes, &advance);
    };
    auto release = DdiMakeRecord<DdiCmdRelease>();
    release.kind = 5;
    EXPECT_DEATH(dispatch(&release.hdr, sizeof(release)), "No valid case for switch variable 'cmd.type'");
    auto draw = DdiMakeRecord<DdiCmdDraw>(DDI_CMD_DRAW_DYNAMIC);
    EXPECT_DEATH(dispatch(&draw.hdr, sizeof(draw)), "Encountered draw command outside of draw batch");
    // A record that claims more bytes than the block holds is our own broken invariant.
    DdiCmd bad = DdiMakeRecord<DdiCmd>(DDI_CMD_RESET);
    bad.bytes  = 64;
    EXPECT_DEATH(dispatch(&bad, sizeof(bad)), "record->bytes");
    release.kind = DDI_ID_GEOSET;
    release.id   = 12;
    EXPECT_EQ(Dx9Run(release), DDI_RESULT_OK);  // a geoset the device never held
}

}  // namespace
