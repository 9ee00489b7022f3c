// A device of the graphics core on the OpenGL ES 3 back end: what the core queues reaches GL, the
// core's read-back gives GL's pixels top row first in the caller's format (each pixel as GL reads
// it), and a texture of the largest size reaches GL whole.
#include "Support/Gl/GlTestScene.h"

#include "Engine/Gr/Gles3/GlTex.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"

#include <SDL.h>

#include <cstring>

namespace {

using GlCoreDeviceTest = GrGlDeviceTest;

TEST_F(GlCoreDeviceTest, TheCoresClearReachesGlAndReadsBackInTheCallersFormat) {
    const u32 blue = 0xFF336699;
    GrDeviceClear(m_device, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &blue);
    std::vector<u32> pixels = ReadBack();
    for (size_t i = 0; i < pixels.size(); ++i)
        ASSERT_EQ(pixels[i], blue) << "pixel " << i;

    // GL's lower half (rows 0..23 from the bottom) cleared in red: the bottom rows of the picture.
    GrDeviceEndFrame(m_device);
    const u32 red = 0xFFCC2211;
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &blue);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, (GLsizei)m_width, (GLsizei)m_height / 2);
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &red);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    glDisable(GL_SCISSOR_TEST);
    pixels = ReadBack();
    for (u32 y = 0; y < m_height; ++y)
        ASSERT_EQ(pixels[(size_t)y * m_width + 5], y < m_height / 2 ? blue : red) << "row " << y;

    // Every pixel against GL's own read of the same frame, turned over here: a third colour in
    // the top rows of the left quarter tells rows and columns apart.
    const u32 green = 0xFF22AA44;
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, (GLint)(m_height - m_height / 4), (GLsizei)m_width / 4, (GLsizei)m_height / 4);
    GrDeviceClear(m_device, GR_CLEAR_COLOR, &green);
    ASSERT_TRUE(GrDeviceFlush(m_device));
    glDisable(GL_SCISSOR_TEST);
    std::vector<u8> rgba((size_t)m_width * m_height * 4);
    glReadPixels(0, 0, (GLsizei)m_width, (GLsizei)m_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    pixels = ReadBack();
    EXPECT_EQ(pixels[0], green);
    for (u32 y = 0; y < m_height; ++y)
        for (u32 x = 0; x < m_width; ++x) {
            const u8* p = &rgba[((size_t)(m_height - 1 - y) * m_width + x) * 4];
            const u32 expected = (u32)p[3] << 24 | (u32)p[0] << 16 | (u32)p[1] << 8 | p[2];
            ASSERT_EQ(pixels[(size_t)y * m_width + x], expected) << x << ", " << y;
        }
}

// A fill chosen while the device runs (the display list of the options sets the windowed fill
// alone, with its own settings bit) is applied: a borderless window takes the whole monitor (fill
// 2) or its work area (fill 1), as at the start, instead of keeping the framed window's size.
TEST_F(GlCoreDeviceTest, AFillChosenWhileTheDeviceRunsTakesTheMonitor) {
    SDL_Rect monitor{}, work{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &monitor), 0);
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &work), 0);
    ASSERT_GT((u32)work.w, m_width);
    struct Row {
        u32      fill;
        SDL_Rect rect;
    };
    for (const Row& row : {Row{2, monitor}, Row{1, work}}) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, row.fill);
        ASSERT_TRUE(GrDeviceApplySettings(m_device));
        EXPECT_EQ(Context()->backBufferSize[0], (u32)row.rect.w) << "fill " << row.fill;
        EXPECT_EQ(Context()->backBufferSize[1], (u32)row.rect.h) << "fill " << row.fill;
        EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_WIDTH), (u32)row.rect.w) << "fill " << row.fill;
        EXPECT_EQ(GrDeviceGetMetric(m_device, GR_METRIC_HEIGHT), (u32)row.rect.h) << "fill " << row.fill;
        // Framed again at the fixture's size.
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_BORDERLESS, 0);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_WIDTH, m_width);
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_HEIGHT, m_height);
        ASSERT_TRUE(GrDeviceApplySettings(m_device));
        EXPECT_EQ(Context()->backBufferSize[0], m_width) << "framed after fill " << row.fill;
        EXPECT_EQ(Context()->backBufferSize[1], m_height) << "framed after fill " << row.fill;
    }
}

// A DXT1 texture of the core is held as 32-bit colour on this back end: 16384 x 8192 texels take
// 64 MiB as DXT1 and 512 MiB expanded, 2^32 bits, a size that once wrapped to an empty buffer
// which the core's expanding blit then overran. Each 4 x 4 block is one colour of eight (every
// channel none or full, exact in 5:6:5), chosen by the block's column and row, so that a row
// put in the wrong place or cut short reads back wrong.
class GlCoreLargeTexture : public GrGlSceneTest {};

TEST_F(GlCoreLargeTexture, A16384By8192Dxt1TextureIsExpandedWhole) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize < 16384)
        GTEST_SKIP() << "GL_MAX_TEXTURE_SIZE " << maxSize;
    constexpr u32 W = 16384, H = 8192;
    const u16     RGB565[8] = {0x0000, 0xF800, 0x07E0, 0xFFE0, 0x001F, 0xF81F, 0x07FF, 0xFFFF};
    auto          word      = [](u32 bx, u32 by) {  // A8B8G8R8 as GL reads it back
        const u32 k = (bx + 3 * by) % 8;
        return 0xFF000000u | (k & 1 ? 0xFFu : 0) | (k & 2 ? 0xFF00u : 0) | (k & 4 ? 0xFF0000u : 0);
    };
    const u32 dims[2] = {W, H};
    void**    levels  = (void**)GrImageAlloc(GR_FORMAT_DXT1, dims, 1, nullptr);
    u8*       block   = (u8*)levels[0];
    for (u32 by = 0; by < H / 4; ++by)
        for (u32 bx = 0; bx < W / 4; ++bx, block += 8) {
            const u16 colour0 = RGB565[(bx + 3 * by) % 8];
            std::memcpy(block, &colour0, 2);
            std::memset(block + 2, 0, 6);  // colour 1 black, every texel index 0: colour 0, opaque
        }
    HGrTexture texture = GrTextureCreate(levels, GR_FORMAT_DXT1, dims, 1,
                                         GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_NO_MIPS);

    // Drawn once, so that the back end makes its texture.
    const u32   op = GR_TEXOP_LOAD, flags = 0;
    const s32   array = 0, transform = -1;
    const float all[4] = {-1, -1, 1, 1};
    const u32   white  = 0xFFFFFFFF;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, &array, &transform, GR_MATERIAL_DISABLE_CULLING, GR_SORT_DEFAULT);
    HGrGeoset quad  = Quad(all, 5, white);
    HGrModel  model = GrModelCreate(1, &quad, &material, nullptr, nullptr);
    GrModelSetColor(model, &white);
    GrModelSetTransform(model, 0);
    GrModelSetFrustum(model);
    GrDeviceRenderModels(m_device, 1, &model, 0);
    ASSERT_TRUE(GrDeviceFlush(m_device));

    const u32   id     = IGrTextureGetId(IGrTextureFromHandle(texture));
    GlContext*  gl     = Context();
    CGlTexture* record = id < gl->texArray.size() ? gl->texArray[id] : nullptr;
    ASSERT_NE(record, nullptr);
    ASSERT_NE(record->m_texture, 0u);
    EXPECT_EQ(record->m_format, GR_FORMAT_A8B8G8R8);
    EXPECT_EQ(record->m_levels, 1u);
    EXPECT_EQ(record->LevelBytes(0), (u64)W * H * 4);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, record->m_texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_READ_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    std::vector<u32> row(W), want(W);
    for (u32 y : {0u, 3u, 4097u, 6150u, H - 1}) {
        glReadPixels(0, (GLint)y, W, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        for (u32 x = 0; x < W; ++x)
            want[x] = word(x / 4, y / 4);
        EXPECT_EQ(row, want) << "row " << y;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);

    GrDeviceEndFrame(m_device);
    for (const void* handle : {(const void*)model, (const void*)quad, (const void*)material, (const void*)texture})
        HandleClose(handle);
}

}  // namespace
