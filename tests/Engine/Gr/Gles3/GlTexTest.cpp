// GL textures with a scripted core on Mesa: formats chosen among the candidates, pixels read back
// from GL level by level, counted sizes, texture units and shared depth textures.
#include "Engine/Gr/Gles3/GlTex.h"
#include "Base/Rtl/Log.h"

#include "GlCallShim.h"
#include "Support/Gl/GlScriptedCore.h"
#include "Support/Gl/GlTestContext.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <vector>

namespace {

// Each test scripts textures into the core by id, drives the GlTexture functions on m_context, and
// then checks the context's record, the core's call log, the GL call log or the pixels GL holds.
// The core is one shared object, while googletest builds a new fixture, and so a new m_context,
// for each test.
class GlTexTest : public GlTest {
protected:
    // The order matters: the shared core is reset first so no textures or calls from an earlier
    // test remain, and the device id and callbacks are in place before the rebuild uses the
    // context. The GL log is cleared last, so a test counts only its own calls.
    void SetUp() override {
        GlTest::SetUp();
        core().Reset();
        m_context.deviceId  = 3;
        m_context.callbacks = core().Callbacks();
        GlTextureRebuild(&m_context);
        glGenFramebuffers(1, &m_readFramebuffer);
        GlShimClear();
    }
    // The textures and the framebuffer are deleted before the base class tears down, because
    // deleting GL objects needs the context still current.
    void TearDown() override {
        GlTextureDestroyAll(&m_context);
        glDeleteFramebuffers(1, &m_readFramebuffer);
        GlTest::TearDown();
    }
    static GlScriptedCore& core() { return GlScriptedCore::Get(); }

    // Null covers both an id past the end of the array and an id whose record was released. After
    // a release and a new creation the record must be looked up again, since an old pointer no
    // longer stands for the id.
    CGlTexture* Record(u32 id) { return id < m_context.texArray.size() ? m_context.texArray[id] : nullptr; }

    // The pixels of a level of a GL texture as A8B8G8R8 words.
    std::vector<u32> ReadLevel(GLuint texture, u32 level, u32 width, u32 height, GLenum target = GL_TEXTURE_2D) {
        // OpenGL ES 3 has no call that reads a texture image directly, so the level is attached to
        // a framebuffer of the fixture's own and read with glReadPixels. That requires a format GL
        // can render to, which the completeness check confirms.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, (GLint)level);
        EXPECT_EQ(glCheckFramebufferStatus(GL_READ_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
        std::vector<u32> pixels(width * height);
        glReadPixels(0, 0, (GLsizei)width, (GLsizei)height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // Detaching keeps the helper's framebuffer from holding on to a texture that the test
        // deletes later, and the next line gives reads back to the test context's framebuffer.
        glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, 0, 0);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, m_gl.Framebuffer());
        return pixels;
    }
    // What the core writes into a level, as GL should hold it (RGB formats read back opaque).
    static std::vector<u32> Expected(u32 seed, u32 level, u32 width, u32 height, bool rgb, u32 face = 0) {
        std::vector<u32> pixels;
        // Rows run from y = 0 with x fastest, the order in which glReadPixels fills its buffer, so
        // the two vectors compare element by element.
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                pixels.push_back(GlScriptedCore::Pixel(seed, x, y, level, face) | (rgb ? 0xFF000000u : 0));
        return pixels;
    }
    // GL answers the binding query for the active unit only, so the unit is switched and then put
    // back to the one the context believes active; otherwise the context's later binds would land
    // on the wrong unit. The switches are logged by the shim too, so a test that compares calls
    // clears the log after using this.
    GLint Bound(u32 unit) {
        GLint name = 0;
        glActiveTexture(GL_TEXTURE0 + unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        glActiveTexture(GL_TEXTURE0 + m_context.texActiveUnit);
        return name;
    }

    GlContext m_context;
    GLuint    m_readFramebuffer = 0;
};

}  // namespace

TEST_F(GlTexTest, SupportedFormatsAreTheFiveGlTakes) {
    // A format's number is its bit position in the masks. R32F and RG8_SNORM can be sampled but
    // are absent from the render target mask below, which decides which candidates a target may
    // take.
    const u32 formats = (1u << GR_FORMAT_R32F) | (1u << GR_FORMAT_DEPTH) | (1u << GR_FORMAT_A8B8G8R8) |
                        (1u << GR_FORMAT_B8G8R8) | (1u << GR_FORMAT_RG8_SNORM);
    EXPECT_EQ(m_context.texSupportedFormats, formats);
    EXPECT_EQ(m_context.texSupportedRenderTargets,
              (1u << GR_FORMAT_DEPTH) | (1u << GR_FORMAT_A8B8G8R8) | (1u << GR_FORMAT_B8G8R8));
    EXPECT_EQ(GlTexFormatGet(GR_FORMAT_DXT1).flags, GL_TEX_FORMAT_COMPRESSED);
    EXPECT_EQ(GlTexFormatGet(GR_FORMAT_DXTA).format, GL_TEX_UNSUPPORTED);
}

TEST_F(GlTexTest, Dxt5OfferedAsA8B8G8R8BecomesRgba8FilledLevelByLevel) {
    // The fields are type, width, height, level count, flags, the candidate formats with their
    // bits per pixel, and the seed of the pixels the core writes. The five levels are 16x8, 8x4,
    // 4x2, 2x1 and 1x1.
    core().textures[5] = {DDI_TEXTURE_2D, 16, 8, 5, 0, {{GR_FORMAT_DXT5, 8}, {GR_FORMAT_A8B8G8R8, 32}}, 1};
    GlTextureCreate(&m_context, 5);
    ASSERT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    CGlTexture* texture = Record(5);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->m_format, GR_FORMAT_A8B8G8R8);
    ASSERT_EQ(GlShimCount("glTexStorage2D"), 1u);
    for (const GlCall& call : GlShimCalls()) {
        if (call.Is("glTexStorage2D")) {
            EXPECT_EQ(call.args[2], (u64)GL_RGBA8);
        }
    }
    // One blit per level into A8B8G8R8 with rows of the level's width.
    std::vector<std::vector<u32>> blits;
    for (const GlScriptedCall& call : core().calls)
        if (call.name == "TextureBlt")
            blits.push_back({call.id, call.a, call.b, call.c});
    // Each row is id, format, bytes per row and level. At 4 bytes a pixel, widths 16, 8, 4, 2 and
    // 1 give 64, 32, 16, 8 and 4, so the blits must be tightly packed and come in level order.
    const std::vector<std::vector<u32>> expected = {{5, GR_FORMAT_A8B8G8R8, 64, 0}, {5, GR_FORMAT_A8B8G8R8, 32, 1},
                                                    {5, GR_FORMAT_A8B8G8R8, 16, 2}, {5, GR_FORMAT_A8B8G8R8, 8, 3},
                                                    {5, GR_FORMAT_A8B8G8R8, 4, 4}};
    EXPECT_EQ(blits, expected);
    for (u32 level = 0; level < 5; ++level) {
        // A side stops at 1 once the shift has used it up: at level 4 the height is 8 >> 4 = 0,
        // which becomes 1.
        const u32 w = std::max(1u, 16u >> level), h = std::max(1u, 8u >> level);
        EXPECT_EQ(ReadLevel(texture->m_texture, level, w, h), Expected(1, level, w, h, false)) << level;
    }
    // The core was told, and keeps its pixels (a CPU copy stays here for partial updates).
    EXPECT_EQ(core().Count("IdRequest"), 1u);
    // The request must be the last thing the core hears, after the blits, and it carries the
    // device id 3 given in SetUp.
    EXPECT_EQ(core().calls.back().a, DDI_ID_TEXTURE);
    EXPECT_EQ(core().calls.back().b, 3u);
    EXPECT_NE(texture->m_buffer, nullptr);
    EXPECT_EQ(core().Count("TextureDiscardBits"), 0u);
}

TEST_F(GlTexTest, RgbLevelsWithRowsOfOddBytesReadBackWhole) {
    // The levels are 3x5, 1x2 and 1x1, with rows of 9, 3 and 3 bytes. GL's default unpack
    // alignment of 4 would look for the second row of level 0 at byte 12 instead of 9, so an
    // upload that ignored this would shear the picture.
    core().textures[2] = {DDI_TEXTURE_2D, 3, 5, 3, 0, {{GR_FORMAT_B8G8R8, 24}}, 4};
    GlTextureCreate(&m_context, 2);
    CGlTexture* texture = Record(2);
    ASSERT_NE(texture->m_texture, 0u);
    for (u32 level = 0; level < 3; ++level) {
        const u32 w = std::max(1u, 3u >> level), h = std::max(1u, 5u >> level);
        EXPECT_EQ(ReadLevel(texture->m_texture, level, w, h), Expected(4, level, w, h, true)) << level;
    }
}

TEST_F(GlTexTest, AFormatGlCannotHoldGetsTheFourByFourPlaceholder) {
    core().textures[1] = {DDI_TEXTURE_2D, 64, 64, 7, DDI_TEXTURE_RENDER_TARGET, {{GR_FORMAT_A4R4G4B4, 16}}, 0};
    core().textures[4] = {DDI_TEXTURE_CUBE, 8, 8, 1, 0, {{GR_FORMAT_P8, 8}}, 0};
    GlTextureCreate(&m_context, 1);
    GlTextureCreate(&m_context, 4);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    EXPECT_EQ(Record(1)->m_format, GR_FORMAT_A4R4G4B4);
    // The placeholder is not usable as a target, so the record loses the flag even though the core
    // asked for one.
    EXPECT_EQ(Record(1)->m_flags & DDI_TEXTURE_RENDER_TARGET, 0u);
    EXPECT_NE(Record(1)->m_texture, 0u);
    EXPECT_EQ(Record(1)->m_buffer, nullptr);
    // Each entry is target, level, internal format and width. The 2D texture is made first and
    // gives one image; the cube needs one for each of its six faces, as a cube with a face left
    // out is incomplete and cannot be sampled.
    std::vector<std::vector<u64>> images;
    for (const GlCall& call : GlShimCalls())
        if (call.Is("glTexImage2D"))
            images.push_back({call.args[0], call.args[1], call.args[2], call.args[3]});
    std::vector<std::vector<u64>> expected = {{GL_TEXTURE_2D, 0, GL_RGBA4, 4}};
    for (u32 face = 0; face < 6; ++face)
        expected.push_back({GL_TEXTURE_CUBE_MAP_POSITIVE_X + face, 0, GL_RGBA4, 4});
    EXPECT_EQ(images, expected);
    // The placeholder holds none of the core's pixels, so neither kind of blit may be asked for,
    // although the core offers 64x64 and 8x8 images.
    EXPECT_EQ(core().Count("TextureBlt") + core().Count("TextureCubeBlt"), 0u);
    EXPECT_EQ(GlShimCount("glTexStorage2D"), 0u);
}

TEST_F(GlTexTest, CubeFacesComeFromTheCubeBlit) {
    core().textures[6] = {DDI_TEXTURE_CUBE, 4, 4, 2, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 9};
    GlTextureCreate(&m_context, 6);
    CGlTexture* texture = Record(6);
    ASSERT_NE(texture->m_texture, 0u);
    EXPECT_EQ(texture->m_buffer, nullptr);
    // Six faces times two levels, 4x4 and 2x2, make 12 blits. The read-back below tells the faces
    // apart because the face number is part of the core's pixel pattern.
    EXPECT_EQ(core().Count("TextureCubeBlt"), 12u);
    for (u32 face = 0; face < 6; ++face)
        for (u32 level = 0; level < 2; ++level) {
            const u32 size = 4u >> level;
            EXPECT_EQ(ReadLevel(texture->m_texture, level, size, size, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                      Expected(9, level, size, size, false, face))
                << face << " " << level;
        }
}

TEST_F(GlTexTest, TransferredTexturesDropTheCoresPixelsAndKeepNoCopy) {
    core().textures[7] = {DDI_TEXTURE_2D, 8, 8, 4, DDI_TEXTURE_TRANSFER_DEVICE, {{GR_FORMAT_A8B8G8R8, 32}}, 2};
    GlTextureCreate(&m_context, 7);
    EXPECT_EQ(Record(7)->m_buffer, nullptr);
    // The discard may come only once GL has the pixels, since with no copy kept here either they
    // could not be fetched again. The read of level 2, which is 8 >> 2 = 2 texels wide, shows they
    // arrived.
    EXPECT_EQ(core().Count("TextureDiscardBits"), 1u);
    EXPECT_EQ(ReadLevel(Record(7)->m_texture, 2, 2, 2), Expected(2, 2, 2, 2, false));
    // A render target gets neither pixels nor a discard.
    core().textures[8] = {DDI_TEXTURE_2D, 8, 8, 1, DDI_TEXTURE_RENDER_TARGET | DDI_TEXTURE_TRANSFER_DEVICE,
                          {{GR_FORMAT_A8B8G8R8, 32}}, 2};
    GlTextureCreate(&m_context, 8);
    // The counts run on from texture 7: its one discard and its four blits, one per level, with
    // nothing added by the render target.
    EXPECT_EQ(core().Count("TextureDiscardBits"), 1u);
    EXPECT_EQ(core().Count("TextureBlt"), 4u);
}

TEST_F(GlTexTest, RenderTargetsTakeTheFirstTargetFormatOfMoreThan16Bits) {
    // The candidates are tried in order: R32F has 32 bits but is no target format, A8B8G8R8 is a
    // target format but is offered at only 16 bits, and B8G8R8 at 24 bits is the first to pass
    // both conditions.
    core().textures[3] = {DDI_TEXTURE_2D, 32, 32, 1, DDI_TEXTURE_RENDER_TARGET,
                          {{GR_FORMAT_R32F, 32}, {GR_FORMAT_A8B8G8R8, 16}, {GR_FORMAT_B8G8R8, 24}}, 0};
    GlTextureCreate(&m_context, 3);
    EXPECT_EQ(Record(3)->m_format, GR_FORMAT_B8G8R8);
    EXPECT_EQ(Record(3)->m_bits, 24u);
}

TEST_F(GlTexTest, CountedSizesFollowTheMipSkip) {
    core().textures[1] = {DDI_TEXTURE_2D, 256, 256, 9, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    core().textures[2] = {DDI_TEXTURE_2D, 256, 256, 9, DDI_TEXTURE_LEVEL_SKIP_LESS, {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    core().textures[3] = {DDI_TEXTURE_2D, 64, 32, 1, 0, {{GR_FORMAT_B8G8R8, 24}}, 0};
    for (u32 id = 1; id <= 3; ++id)
        GlTextureCreate(&m_context, id);
    // A texture with a mip chain counts as its first level times 4/3 in whole numbers: 256 * 256 *
    // 4 = 262144 bytes, times 4 / 3 is 349525. A texture of one level counts without the factor:
    // 64 * 32 * 3 = 6144.
    EXPECT_EQ(Record(1)->m_size, 349525u);
    EXPECT_EQ(Record(2)->m_size, 349525u);
    EXPECT_EQ(Record(3)->m_size, 6144u);
    GlTextureSetMipSkip(&m_context, 1);
    // With one level skipped the count starts at 128x128: 65536 bytes times 4 / 3 is 87381. Only
    // the counted size changes, and setting the skip back to 0 below restores the full figure.
    EXPECT_EQ(Record(1)->m_size, 87381u);
    EXPECT_EQ(Record(2)->m_size, 349525u);  // one level fewer skipped
    EXPECT_EQ(Record(3)->m_size, 6144u);    // one level: nothing to skip
    // A skip beyond the chain stops at its last level. Nine levels end at 256 >> 8 = 1 texel, so
    // the size is 4 * 4 / 3 = 5 bytes rather than zero or the result of an overlong shift.
    GlTextureSetMipSkip(&m_context, 20);
    EXPECT_EQ(Record(1)->m_size, 1u * 4 * 4 / 3);  // the last level
    GlTextureSetMipSkip(&m_context, 0);
    EXPECT_EQ(Record(1)->m_size, 349525u);
    // A texture made under a skip counts from its skipped level at once.
    GlTextureSetMipSkip(&m_context, 2);
    core().textures[4] = core().textures[1];
    GlTextureCreate(&m_context, 4);
    // 256 >> 2 is 64, so the count is 16384 bytes times 4 / 3, or 21845.
    EXPECT_EQ(Record(4)->m_size, 64u * 64 * 4 * 4 / 3);
}

TEST_F(GlTexTest, DrawsUnbindTheUnitsTheyLeaveOut) {
    for (u32 id = 10; id < 14; ++id)
        core().textures[id] = {DDI_TEXTURE_2D, 4, 4, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, id};
    const u32 four[] = {10, 11, 12, 13};
    GlTextureBindStages(&m_context, 4, four, 5.0f);
    for (u32 unit = 0; unit < 4; ++unit)
        EXPECT_EQ(Bound(unit), (GLint)Record(10 + unit)->m_texture) << unit;
    // The Bound calls above switch units and are logged, so the log is emptied before the draw
    // whose calls are compared.
    GlShimClear();
    const u32 two[] = {10, 11};
    GlTextureBindStages(&m_context, 2, two, 5.0f);
    std::vector<std::vector<u64>> calls;
    // A 1 marks a unit switch and a 2 marks the other logged call, here the bind. Units 0 and 1
    // already hold textures 10 and 11 and so cost no call; the two units left out are emptied from
    // the highest down.
    for (const GlCall& call : GlShimCalls())
        calls.push_back({call.Is("glActiveTexture") ? 1u : 2u, call.args[0], call.args[1]});
    const std::vector<std::vector<u64>> expected = {{1, GL_TEXTURE3, 0}, {2, GL_TEXTURE_2D, 0},
                                                    {1, GL_TEXTURE2, 0}, {2, GL_TEXTURE_2D, 0}};
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(Bound(2), 0);
    EXPECT_EQ(Bound(3), 0);
    EXPECT_EQ(Bound(1), (GLint)Record(11)->m_texture);
    // The same draw again costs nothing; -1 empties a unit.
    GlShimClear();
    GlTextureBindStages(&m_context, 2, two, 5.0f);
    EXPECT_TRUE(GlShimCalls().empty());
    // The invalid id empties unit 0 without shifting the later ids: texture 11 stays on unit 1.
    const u32 holes[] = {DDI_INVALID_ID, 11};
    GlTextureBindStages(&m_context, 2, holes, 5.0f);
    EXPECT_EQ(Bound(0), 0);
    EXPECT_EQ(Bound(1), (GLint)Record(11)->m_texture);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST_F(GlTexTest, MakingATextureLeavesTheOtherUnitsBindingsAlone) {
    core().textures[20] = {DDI_TEXTURE_2D, 4, 4, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 1};
    core().textures[21] = {DDI_TEXTURE_2D, 4, 4, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 2};
    core().textures[22] = {DDI_TEXTURE_2D, 4, 4, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 3};
    const u32 first[] = {20, 21};
    GlTextureBindStages(&m_context, 2, first, 1.0f);
    // Unit 0 changes to a texture made on the way, while unit 1 (the active one) keeps its texture.
    const u32 second[] = {22, 21};
    GlTextureBindStages(&m_context, 2, second, 1.0f);
    EXPECT_EQ(Bound(1), (GLint)Record(21)->m_texture);
    EXPECT_EQ(Bound(0), (GLint)Record(22)->m_texture);
    // A texture made outside a draw leaves the active unit as it was too.
    core().textures[23] = core().textures[20];
    GlTextureCreate(&m_context, 23);
    EXPECT_EQ(Bound(0), (GLint)Record(22)->m_texture);
}

TEST_F(GlTexTest, AReleasedIdMadeAgainIsBoundAgain) {
    core().textures[30] = {DDI_TEXTURE_2D, 4, 4, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 1};
    const u32 ids[] = {30};
    GlTextureBindStages(&m_context, 1, ids, 1.0f);
    // Deleting a GL texture also unbinds it, so the context must forget that unit 0 held id 30. If
    // it kept the id, the next draw would see no change, skip the bind and sample nothing.
    GlTextureRelease(&m_context, 30);
    EXPECT_EQ(Record(30), nullptr);
    GlTextureRelease(&m_context, 30);  // no record: nothing
    core().textures[30].seed = 2;
    GlTextureBindStages(&m_context, 1, ids, 1.0f);
    ASSERT_NE(Record(30), nullptr);
    EXPECT_EQ(Bound(0), (GLint)Record(30)->m_texture);
    // And after every unit was unbound.
    GlTextureUnbindAll(&m_context);
    EXPECT_EQ(Bound(0), 0);
    GlTextureBindStages(&m_context, 1, ids, 1.0f);
    EXPECT_EQ(Bound(0), (GLint)Record(30)->m_texture);
}

TEST_F(GlTexTest, FrameBytesCountEachTextureOncePerFrame) {
    core().textures[1] = {DDI_TEXTURE_2D, 16, 16, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    core().textures[2] = {DDI_TEXTURE_2D, 8, 8, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    core().textures[33] = {DDI_TEXTURE_2D, 4, 4, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    const u32 a[] = {1, 2}, b[] = {2, 1};
    GlTextureBindStages(&m_context, 2, a, 9.0f);
    // 16 * 16 * 4 = 1024 and 8 * 8 * 4 = 256 bytes. The second draw uses the same two textures in
    // swapped units in the same frame and must add nothing.
    EXPECT_EQ(m_context.texFrameBytes, 1024u + 256u);
    GlTextureBindStages(&m_context, 2, b, 4.0f);
    EXPECT_EQ(m_context.texFrameBytes, 1024u + 256u);
    // The priority is that of the latest draw, 4, and not the higher 9 of the draw before.
    EXPECT_EQ(Record(1)->m_priority, 4.0f);
    // Touch makes what is missing, counts it and moves it to the recently used end.
    const u32 bits[2] = {0x2, 0x2};  // ids 1 and 33
    GlTextureTouch(&m_context, 2, bits);
    ASSERT_NE(Record(33), nullptr);
    // Only the new 4x4 texture adds its 64 bytes, as texture 1 was counted earlier in this frame.
    // Both move to the end of the list in id order, which leaves 33 last with 1 before it.
    EXPECT_EQ(m_context.texFrameBytes, 1024u + 256u + 64u);
    EXPECT_EQ(m_context.texList.Tail(), Record(33));
    EXPECT_EQ(m_context.texList.Prev(Record(33)), Record(1));
    // A changed frame counter is what makes a texture count again. The byte total is a separate
    // field, which the test clears by hand.
    ++m_context.frameCounter;
    m_context.texFrameBytes = 0;
    // With a count of one word only ids 0 to 31 are looked at, so texture 33 adds nothing this
    // time.
    GlTextureTouch(&m_context, 1, bits);
    EXPECT_EQ(m_context.texFrameBytes, 1024u);
}

TEST_F(GlTexTest, RenderTargetsOfOneSizeShareADepthTexture) {
    core().textures[1] = {DDI_TEXTURE_2D, 512, 512, 1, DDI_TEXTURE_RENDER_TARGET, {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    core().textures[2] = core().textures[1];
    core().textures[3] = {DDI_TEXTURE_2D, 256, 512, 1, DDI_TEXTURE_RENDER_TARGET, {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    u32    format = 0, dims[2] = {};
    GLuint color[3] = {}, depth[3] = {};
    for (u32 id = 1; id <= 3; ++id)
        EXPECT_EQ(GlTextureGetTarget(&m_context, id, false, true, &format, dims, &color[id - 1], &depth[id - 1]),
                  GL_TEX_TARGET_OK);
    // Both dimensions must match for sharing: the two 512x512 targets get one depth texture, while
    // the 256x512 one gets its own, which makes two in the context's list.
    EXPECT_EQ(depth[0], depth[1]);
    EXPECT_NE(depth[0], depth[2]);
    EXPECT_EQ(m_context.texDepthTextures.size(), 2u);
    EXPECT_TRUE(glIsTexture(depth[0]));
    // A target with its depth texture draws.
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color[0], 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth[0], 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), (GLenum)GL_FRAMEBUFFER_COMPLETE);
    glBindFramebuffer(GL_FRAMEBUFFER, m_gl.Framebuffer());
    glDeleteFramebuffers(1, &fbo);
    // The shared depth texture lives as long as one target uses it: releasing target 1 leaves it
    // for target 2, and releasing target 2 deletes it. The one entry left belongs to the 256x512
    // target.
    GlTextureRelease(&m_context, 1);
    EXPECT_TRUE(glIsTexture(depth[0]));
    GlTextureRelease(&m_context, 2);
    EXPECT_FALSE(glIsTexture(depth[0]));
    EXPECT_EQ(m_context.texDepthTextures.size(), 1u);
}

TEST_F(GlTexTest, TargetQueriesAnswerWhatTheTextureCanBe) {
    core().textures[1] = {DDI_TEXTURE_2D, 8, 8, 1, DDI_TEXTURE_RENDER_TARGET, {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    core().textures[2] = {DDI_TEXTURE_2D, 8, 4, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    core().textures[3] = {DDI_TEXTURE_2D, 4, 4, 5, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0};  // too many levels
    u32    format = 0, dims[2] = {};
    GLuint texture = 99;
    // With the second flag set a plain texture is refused, and with the first flag set a render
    // target is refused. A refusal still fills in the size and clears the texture name, which is
    // why it starts at 99.
    EXPECT_EQ(GlTextureGetTarget(&m_context, 2, false, true, &format, dims, &texture, nullptr), GL_TEX_TARGET_REFUSED);
    EXPECT_EQ(texture, 0u);
    EXPECT_EQ(dims[0], 8u);
    EXPECT_EQ(dims[1], 4u);
    EXPECT_EQ(GlTextureGetTarget(&m_context, 1, true, false, &format, dims, &texture, nullptr), GL_TEX_TARGET_REFUSED);
    EXPECT_EQ(GlTextureGetTarget(&m_context, 2, true, false, &format, dims, &texture, nullptr), GL_TEX_TARGET_OK);
    EXPECT_EQ(texture, Record(2)->m_texture);
    // GL refuses the storage: no GL texture, answered 8, made again by the rebuild.
    EXPECT_EQ(GlTextureGetTarget(&m_context, 3, false, false, &format, dims, &texture, nullptr),
              GL_TEX_TARGET_NO_STORE);
    // A 4x4 texture has at most three levels (4, 2, 1), so GL rejects storage for five. The record
    // stays with texture name 0, and the GL error has been taken off the queue so that it cannot
    // be blamed on a later call.
    EXPECT_EQ(Record(3)->m_texture, 0u);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
    u32 size[2] = {1, 1};
    // The size comes from the record and needs no GL storage. An id without a record answers false
    // and writes zeros over the 4 left by this call.
    EXPECT_TRUE(GlTextureGetSize(&m_context, 3, size));
    EXPECT_FALSE(GlTextureGetSize(&m_context, 40, size));
    EXPECT_EQ(size[0], 0u);
    core().textures[3].levels = 3;
    // Correcting the level count in the core is enough: the rebuild reads the description again
    // and makes storage for the record that has none.
    GlTextureRebuild(&m_context);
    EXPECT_NE(Record(3)->m_texture, 0u);
    EXPECT_EQ(ReadLevel(Record(3)->m_texture, 2, 1, 1), Expected(0, 2, 1, 1, false));
}

TEST_F(GlTexTest, RebuildMakesTargetsFirstThenEarlyOnesThenTheLargest) {
    // Each row is id, flags and side length. The ids are created in the order 1 to 5, so the
    // expected order 4, 2, 3, 5, 1 can come only from sorting: the target, the early one, then
    // sides 32, 16 and 8.
    const u32 order[][3] = {{1, 0, 8}, {2, DDI_TEXTURE_REBUILD_EARLY, 8}, {3, 0, 32}, {4, DDI_TEXTURE_RENDER_TARGET, 8},
                            {5, 0, 16}};
    for (const auto& row : order)
        core().textures[row[0]] = {DDI_TEXTURE_2D, row[2], row[2], 1, row[1], {{GR_FORMAT_A8B8G8R8, 32}}, 0};
    for (const auto& row : order)
        GlTextureCreate(&m_context, row[0]);
    // Every record lost its GL storage (as after a failed storage call).
    for (const auto& row : order) {
        glDeleteTextures(1, &Record(row[0])->m_texture);
        Record(row[0])->m_texture = 0;
    }
    // The requests made by the first creation are dropped, so the ids gathered below are those of
    // the rebuild alone, one request per texture made.
    core().calls.clear();
    GlTextureRebuild(&m_context);
    std::vector<u32> made;
    for (const GlScriptedCall& call : core().calls)
        if (call.name == "IdRequest")
            made.push_back(call.id);
    EXPECT_EQ(made, (std::vector<u32>{4, 2, 3, 5, 1}));
}

TEST_F(GlTexTest, PartialUpdatesSendTheRectangleOfEveryLevel) {
    core().textures[9] = {DDI_TEXTURE_2D, 8, 8, 4, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 1};
    GlTextureCreate(&m_context, 9);
    CGlTexture* texture = Record(9);
    core().textures[9].seed = 2;
    GlShimClear();
    // Off the grid of the smaller levels: each of them takes every texel over a changed pixel.
    GlTextureUpdateRect(&m_context, 9, 1, 4, 6, 100);  // bottom clamped to 8
    EXPECT_EQ(core().Count("TextureBltRect"), 1u);
    std::vector<std::vector<u64>> uploads;
    for (const GlCall& call : GlShimCalls())
        if (call.Is("glTexSubImage2D"))
            uploads.push_back({call.args[1], call.args[2], call.args[3]});
    // The triples are level, width and height. Level 0 sends 6 - 1 = 5 by 8 - 4 = 4 texels; at
    // level 1, x runs from 0 to 3 and y from 2 to 4, which gives 3 by 2.
    EXPECT_EQ(uploads, (std::vector<std::vector<u64>>{{0, 5, 4}, {1, 3, 2}, {2, 2, 1}, {3, 1, 1}}));
    for (u32 level = 0; level < 4; ++level) {
        const u32 size = 8u >> level;
        const u32 x0 = 1 >> level, y0 = 4 >> level;
        // The end is found by shifting the last changed pixel and adding one. Shifting the
        // exclusive end itself would lose a texel: at level 2, 6 >> 2 = 1 would leave out texel 1,
        // which covers pixels 4 and 5.
        const u32 x1 = ((6 - 1) >> level) + 1, y1 = ((8 - 1) >> level) + 1;
        const std::vector<u32> pixels = ReadLevel(texture->m_texture, level, size, size);
        for (u32 y = 0; y < size; ++y)
            for (u32 x = 0; x < size; ++x) {
                // Texels outside the rectangle must still show seed 1, so an update that resent
                // whole levels with new pixels, or put the rectangle in the wrong place, fails
                // here.
                const bool inside = x >= x0 && x < x1 && y >= y0 && y < y1;
                ASSERT_EQ(pixels[y * size + x], GlScriptedCore::Pixel(inside ? 2 : 1, x, y, level))
                    << level << " " << x << "," << y;
            }
    }
    GLint rowLength = -1;
    // The row length is GL state that outlives the call. Left nonzero, it would make the next full
    // upload read its rows at the wrong distance.
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);
    // Empty rectangles and unknown ids send nothing.
    GlShimClear();
    // The first rectangle has equal left and right edges. The second starts at 9, past the 8 pixel
    // width, so it is empty after clamping. No record exists for id 50.
    GlTextureUpdateRect(&m_context, 9, 5, 0, 5, 8);
    GlTextureUpdateRect(&m_context, 9, 9, 0, 20, 8);
    GlTextureUpdateRect(&m_context, 50, 0, 0, 1, 1);
    EXPECT_TRUE(GlShimCalls().empty());
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}

TEST(GlTexPreconditions, BrokenCallsAssert) {
    // This style runs the test binary anew for each expected death instead of only forking, which
    // matters in a process that may have threads. The context is a bare one without the fixture,
    // as the asserts must fire before GL is needed.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GlContext context;
    const u32 eight[8] = {};
    const struct {
        const char*           text;
        std::function<void()> call;
    } rows[] = {
        {"samplerCount <= SHADER_MAX_STAGES", [&] { GlTextureBindStages(&context, 8, eight, 0); }},
        {"No valid case for switch variable 'type'", [&] { GlTextureBind(&context, 0, 5, 0); }},
        {"format < GR_FORMATS", [] { GlTexFormatGet(GR_FORMATS); }},
    };
    // Each call must end its process with exit code 1, and the text is matched as a regular
    // expression against what the process wrote to stderr.
    for (const auto& row : rows)
        EXPECT_EXIT(row.call(), testing::ExitedWithCode(1), row.text) << row.text;
}

namespace {

// The log sink is a plain function with no user pointer, so the count lives at file scope and each
// test sets it to zero before the step it measures.
u32  s_errorLines = 0;
void CountErrors(u32 severity, const char16_t*) {
    s_errorLines += severity == LOG_ERROR;
}

}  // namespace

// Sizes are 64-bit products: 16384 x 8192 at 32 bits is 2^32 bits, which wrapped to an empty
// buffer that the core's blit then overran. The core offers DXT1 (held as 32-bit colour here).
TEST_F(GlTexTest, A16384By8192TextureHeldAs32BitsIsCopiedWhole) {
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize < 16384)
        GTEST_SKIP() << "GL_MAX_TEXTURE_SIZE " << maxSize;
    // The last field makes the core fill each row with one value, this base plus the row number,
    // so a row that is missing, shifted or cut short shows up in the comparison.
    core().textures[4] = {DDI_TEXTURE_2D, 16384, 8192, 1, 0, {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_A8B8G8R8, 32}}, 0,
                          0xFF000000u};
    GlTextureCreate(&m_context, 4);
    CGlTexture* texture = Record(4);
    ASSERT_NE(texture->m_texture, 0u);
    // The product is 2^14 * 2^13 * 2^2 = 2^29 bytes. The counted size below is equal to it, since
    // one level adds no mip factor.
    EXPECT_EQ(texture->LevelBytes(0), 16384ull * 8192 * 4);
    EXPECT_EQ(texture->m_size, 16384ull * 8192 * 4);
    EXPECT_EQ(core().Count("TextureBlt"), 1u);
    // The first, middle and last rows arrived whole (the core writes row y as 0xFF000000 + y).
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_readFramebuffer);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->m_texture, 0);
    // Single rows are read, as reading the whole level back would take another 512 MiB.
    for (u32 y : {0u, 4097u, 8191u}) {
        std::vector<u32> row(16384);
        glReadPixels(0, (GLint)y, 16384, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
        EXPECT_EQ(row, std::vector<u32>(16384, 0xFF000000u + y)) << y;
    }
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_gl.Framebuffer());
}

// What the device cannot hold is refused before any pixels are allocated or asked of the core:
// the record has no GL storage (drawn unbound) and one error line says why.
TEST_F(GlTexTest, TexturesLargerThanTheDeviceHoldsAreRefusedWithALogLine) {
    GLint maxSize = 0, maxCube = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxCube);
    const u32 over = (u32)maxSize + 1;
    struct Case {
        GlScriptedTexture texture;
        const char*       why;
    };
    // The cases fail for different reasons: one side past GL's limit, a copy too large although
    // the 15 levels are the right chain for 16384, a level count past the chain, and a cube
    // checked against its own limit. The second also carries the transfer flag, so it would show a
    // discard of pixels that were never copied.
    const Case cases[] = {
        {{DDI_TEXTURE_2D, over, 4, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0}, "wider than GL takes"},
        {{DDI_TEXTURE_2D, 4, over, 1, DDI_TEXTURE_TRANSFER_DEVICE, {{GR_FORMAT_A8B8G8R8, 32}}, 0}, "taller"},
        {{DDI_TEXTURE_2D, 0x80000000u, 0x80000000u, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0}, "2^66 bits"},
        {{DDI_TEXTURE_2D, 16384, 16384, 15, 0, {{GR_FORMAT_DXT1, 4}, {GR_FORMAT_A8B8G8R8, 32}}, 0}, "1.33 GiB copy"},
        {{DDI_TEXTURE_2D, 64, 64, 40, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0}, "more levels than 32-bit sizes have"},
        {{DDI_TEXTURE_CUBE, (u32)maxCube * 2, (u32)maxCube * 2, 1, 0, {{GR_FORMAT_A8B8G8R8, 32}}, 0}, "cube"},
        {{DDI_TEXTURE_2D, over, over, 1, DDI_TEXTURE_RENDER_TARGET, {{GR_FORMAT_A8B8G8R8, 32}}, 0}, "target"},
    };
    ASSERT_TRUE(LogSinkRegister(CountErrors));
    for (u32 index = 0; index < std::size(cases); ++index) {
        const Case& c  = cases[index];
        const u32   id = 10 + index;
        // Both logs and the error count start empty for each case, so the zero counts and the
        // single error line below belong to this texture alone.
        core().calls.clear();
        GlShimClear();
        s_errorLines       = 0;
        core().textures[id] = c.texture;
        GlTextureCreate(&m_context, id);
        CGlTexture* texture = Record(id);
        ASSERT_NE(texture, nullptr) << c.why;
        EXPECT_EQ(texture->m_texture, 0u) << c.why;
        EXPECT_EQ(texture->m_buffer, nullptr) << c.why;
        EXPECT_EQ(s_errorLines, 1u) << c.why;
        EXPECT_EQ(core().Count("TextureBlt") + core().Count("TextureCubeBlt"), 0u) << c.why;
        EXPECT_EQ(core().Count("TextureDiscardBits"), 0u) << c.why;
        EXPECT_EQ(GlShimCount("glTexStorage2D"), 0u) << c.why;
        // The target query is made for 2D textures only. For them, a record without storage must
        // answer that it has no store, also when the core asked for a render target.
        if (c.texture.type == DDI_TEXTURE_2D) {
            u32    format = 0, dims[2] = {};
            GLuint name   = 1;
            EXPECT_EQ(GlTextureGetTarget(&m_context, id, false, false, &format, dims, &name, nullptr),
                      GL_TEX_TARGET_NO_STORE)
                << c.why;
        }
    }
    LogSinkUnregister(CountErrors);
    // A record without storage binds nothing to its unit.
    const u32 ids[1] = {10};
    GlTextureBindStages(&m_context, 1, ids, 1.0f);
    EXPECT_EQ(Bound(0), 0);
}

// GL refusing the storage (here levels beyond the chain of a 4 x 4 texture, as it refuses what it
// has no memory for) gives the same: no GL texture, no copy, nothing asked of the core, one error
// line; the core keeps its pixels for a later rebuild.
TEST_F(GlTexTest, StorageThatGlRefusesIsLoggedAndCopiesNothing) {
    // With the transfer flag a successful creation would tell the core to discard its pixels.
    // After a refusal the core's pixels are the only ones left, so this flag must not lead to a
    // discard here.
    const u32 flags[] = {0, DDI_TEXTURE_TRANSFER_DEVICE};
    ASSERT_TRUE(LogSinkRegister(CountErrors));
    for (u32 index = 0; index < std::size(flags); ++index) {
        const u32 id = 20 + index;
        core().calls.clear();
        s_errorLines        = 0;
        core().textures[id] = {DDI_TEXTURE_2D, 4, 4, 5, flags[index], {{GR_FORMAT_A8B8G8R8, 32}}, 0};
        GlTextureCreate(&m_context, id);
        CGlTexture* texture = Record(id);
        ASSERT_NE(texture, nullptr) << index;
        EXPECT_EQ(texture->m_texture, 0u) << index;
        EXPECT_EQ(texture->m_buffer, nullptr) << index;
        EXPECT_EQ(s_errorLines, 1u) << index;
        EXPECT_EQ(core().Count("TextureBlt"), 0u) << index;
        EXPECT_EQ(core().Count("TextureDiscardBits"), 0u) << index;
    }
    LogSinkUnregister(CountErrors);
    EXPECT_EQ(glGetError(), (GLenum)GL_NO_ERROR);
}
