// Reading the back buffer back: the overlap converts into the caller's format (rows handed
// bottom-up arrive the right way up), and without pixels exactly the caller's buffer is cleared
// (width x height x bits / 8 bytes, not x 4).
#include "Support/GrTestDevice.h"

#include "Engine/Gr/Img/ImgFormat.h"

#include <memory>

namespace {

using GrReadPixelsTest = GrDeviceTest;

TEST_F(GrReadPixelsTest, SmallerSourceConvertsOnlyTheOverlap) {
    // 3 x 2 R5G6B5 pixels whose expansion has one answer: full or empty fields. A back end may
    // hand them top row first, or bottom-up as they lie (the top row's address, a negative pitch):
    // the caller gets them the right way up either way.
    const u16 source[2][3] = {{0xF800, 0x07E0, 0x001F}, {0x0000, 0xFFFF, 0xF81F}};
    const u16 bottomUp[2][3] = {{0x0000, 0xFFFF, 0xF81F}, {0xF800, 0x07E0, 0x001F}};
    const u32 expected[2][3] = {{0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, {0xFF000000, 0xFFFFFFFF, 0xFFFF00FF}};
    const i32 pitch = sizeof(source[0]);
    for (bool up : {false, true}) {
        SCOPED_TRACE(up ? "bottom-up" : "top row first");
        GrRecordClearBlocks();
        GrRecordSetReadPixels(up ? bottomUp[1] : source[0], GR_FORMAT_R5G6B5, 3, 2, up ? -pitch : pitch);
        u32 dest[4][4];
        for (auto& row : dest)
            for (u32& pixel : row)
                pixel = 0xDEADBEEF;
        const u32 dims[2] = {4, 4};
        GrDeviceReadPixels(m_device, GR_FORMAT_A8R8G8B8, dims, dest);
        for (u32 y = 0; y < 4; ++y)
            for (u32 x = 0; x < 4; ++x)
                EXPECT_EQ(dest[y][x], (y < 2 && x < 3) ? expected[y][x] : 0xDEADBEEF) << x << "," << y;
        auto recs = Records();
        ASSERT_FALSE(recs.empty());
        EXPECT_EQ(recs.back().type, DDI_CMD_READ_PIXELS);
        EXPECT_EQ(recs.back().bytes, 36u);
    }
}

TEST_F(GrReadPixelsTest, LargerSourceFillsTheWholeDestination) {
    u32 source[3][5];
    for (u32 y = 0; y < 3; ++y)
        for (u32 x = 0; x < 5; ++x)
            source[y][x] = 0xFF000000 | (y << 8) | x;
    GrRecordSetReadPixels(source, GR_FORMAT_A8R8G8B8, 5, 3, sizeof(source[0]));
    u32       dest[2][2] = {};
    const u32 dims[2]    = {2, 2};
    GrDeviceReadPixels(m_device, GR_FORMAT_A8R8G8B8, dims, dest);
    EXPECT_EQ(dest[1][1], 0xFF000101u);
    EXPECT_EQ(dest[0][1], 0xFF000001u);
}

TEST_F(GrReadPixelsTest, WithoutPixelsExactlyTheDestinationIsCleared) {
    GrRecordSetReadPixels(nullptr, 0, 0, 0, 0);
    const u32 dims[2] = {4, 4};
    // An exact 32-byte heap block: a clear of 4 bytes a pixel would run past it under ASan.
    std::unique_ptr<u8[]> exact(new u8[32]);
    std::memset(exact.get(), 0xCD, 32);
    GrDeviceReadPixels(m_device, GR_FORMAT_R5G6B5, dims, exact.get());
    for (u32 i = 0; i < 32; ++i)
        EXPECT_EQ(exact[i], 0) << i;
    // With room behind it, the bytes after the 32 stay as they were.
    u8 guarded[64];
    std::memset(guarded, 0xCD, sizeof(guarded));
    GrDeviceReadPixels(m_device, GR_FORMAT_R5G6B5, dims, guarded);
    for (u32 i = 0; i < 64; ++i)
        EXPECT_EQ(guarded[i], i < 32 ? 0 : 0xCD) << i;
}

TEST_F(GrReadPixelsTest, ReadingInsideASubFrameSubmitsTheQueuedDrawingFirst) {
    const u32 black = 0;
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &black);
    GrRecordClearBlocks();
    u32       pixel   = 0;
    const u32 dims[2] = {1, 1};
    GrDeviceReadPixels(m_device, GR_FORMAT_A8R8G8B8, dims, &pixel);
    EXPECT_EQ(Types(), (std::vector<u32>{DDI_CMD_CLEAR, DDI_CMD_READ_PIXELS}));
    EXPECT_EQ(GrRecordGetBlocks().size(), 2u);
    EXPECT_EXIT(GrDeviceReadPixels(m_device, GR_FORMAT_DXT1, dims, &pixel), testing::ExitedWithCode(1),
                "IMG_FMT_COMPRESSED");
}

}  // namespace
