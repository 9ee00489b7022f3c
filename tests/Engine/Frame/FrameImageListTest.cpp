// Frame image lists: index reuse, the page size and texture coordinates of an image, placement
// on art pages, the page material and the content quad of an image.
#include "FrameDrawTestUtil.h"

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Gr/Material/GrMaterialPriv.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/ImgFormat.h"

using namespace frametest;

namespace {

using FrameImageListTest = FrameDrawTest;

// Goes straight to the first texture of the material's texture set with no checks, so the handle
// must be open and its set must hold a texture. The tests compare the returned pointers to tell
// whether two images share a page, and do so before closing the materials.
const CIGrTexture* PageOf(HGrMaterial material) {
    const CIGrMaterial* m = IGrMaterialFromHandle(material);
    return m->m_textureSet->m_textures[0];
}

TEST_F(FrameImageListTest, FreedIndexesComeBackFirst) {
    const u32 dims[2] = {48, 48};
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_A8R8G8B8, 7, 0, dims);
    EXPECT_EQ(FrameImageListAlloc(list), 0u);
    EXPECT_EQ(FrameImageListAlloc(list), 1u);
    FrameImageListFree(list, 0);
    // Index 0 was given back, so it is handed out again before the count moves on to 2.
    EXPECT_EQ(FrameImageListAlloc(list), 0u);
    EXPECT_EQ(FrameImageListAlloc(list), 2u);
    FrameImageListFree(list, 1);
    // EXPECT_EXIT runs its statement in a child process, so the assert ends only that process and
    // this list stays usable for the checks that follow.
    EXPECT_EXIT(FrameImageListFree(list, 1), testing::ExitedWithCode(1), Asserts("index != *ptr")) << "freed twice";
    // 0, 1 and 2 have been handed out, which makes 3 the first index out of range.
    EXPECT_EXIT(FrameImageListFree(list, 3), testing::ExitedWithCode(1), Asserts("index < m_nextIndex"))
        << "never handed out";
    // One side over the limit is enough: 513 fails although 16 is fine.
    const u32 big[2] = {513, 16};
    EXPECT_EXIT(FrameImageListCreate(GR_FORMAT_A8R8G8B8, 7, 0, big), testing::ExitedWithCode(1),
                Asserts("imgDims <= 512"));
    HandleClose(list);
}

TEST_F(FrameImageListTest, ImagesSitOnPowerOfTwoPagesWithHalfTexelCoordinates) {
    const u32 dims[2] = {48, 48};
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_A8R8G8B8, 7, 0, dims);
    const u32 first = FrameImageListAlloc(list), second = FrameImageListAlloc(list);
    float2 texDims, texPos;
    HGrMaterial a = FrameImageListGetImage(list, first, &texDims, &texPos);
    // A side of 48 rounds up to a page of 64. The coordinates start at 0.5/64 and span 47/64,
    // ending at 47.5/64, so they run from the centre of the first texel to the centre of the last.
    EXPECT_FLOAT_EQ(texDims.x, 47.0f / 64);
    EXPECT_FLOAT_EQ(texDims.y, 47.0f / 64);
    EXPECT_FLOAT_EQ(texPos.x, 0.5f / 64);
    EXPECT_FLOAT_EQ(texPos.y, 0.5f / 64);
    HGrMaterial b = FrameImageListGetImage(list, second, &texDims, &texPos);
    EXPECT_FLOAT_EQ(texPos.x, 0.5f / 64) << "one image a page";
    // Both images have the same coordinates, so only the page textures can show that they are
    // apart.
    EXPECT_NE(PageOf(a), PageOf(b));
    float2 size;
    FrameImageListGetImageDims(&size, list);
    EXPECT_EQ(size.x, 48);
    // The separate texture of an image: power-of-two sides, its own coordinates.
    HGrTexture own = FrameImageListCreateTexture(list, first, &texDims, &texPos);
    EXPECT_NE(own, nullptr);
    EXPECT_FLOAT_EQ(texDims.x, 47.0f / 64);
    EXPECT_FLOAT_EQ(texPos.y, 0.5f / 64);
    for (HGrMaterial m : {a, b})
        HandleClose(m);
    HandleClose(own);
    HandleClose(list);
}

TEST_F(FrameImageListTest, ArtPagesHoldTheirImagesRowByRow) {
    const u32 dims[2] = {64, 64}, art[2] = {256, 256};
    // A 256 page holds 256 / 64 = 4 images a side, so the 16 images of the art fill it exactly.
    HFrameImageList list = FrameImageListCreateFromArt(GR_FORMAT_A8R8G8B8, 7, 0, dims, art, u"ui\\icons.tga", 16);
    EXPECT_EQ(FrameImageListAlloc(list), 16u) << "the art's own images come first";
    float2 texDims, texPos;
    HGrMaterial five = FrameImageListGetImage(list, 5, &texDims, &texPos);
    // With 4 images a row, image 5 is in column 1 of row 1. Its corner is at texel 64 both ways,
    // plus the half texel.
    EXPECT_FLOAT_EQ(texPos.x, 64.5f / 256);
    EXPECT_FLOAT_EQ(texPos.y, 64.5f / 256);
    EXPECT_FLOAT_EQ(texDims.x, 63.0f / 256);
    HGrMaterial zero = FrameImageListGetImage(list, 0, &texDims, &texPos);
    // This call overwrites texPos, so the check below is about image 16: the first place on its
    // page, hence 0.5/256.
    HGrMaterial sixteen = FrameImageListGetImage(list, 16, &texDims, &texPos);
    EXPECT_EQ(PageOf(five), PageOf(zero)) << "page 0 is the art";
    EXPECT_NE(PageOf(sixteen), PageOf(zero)) << "image 16 is on page 1";
    EXPECT_FLOAT_EQ(texPos.x, 0.5f / 256);
    for (HGrMaterial m : {five, zero, sixteen})
        HandleClose(m);
    HandleClose(list);
}

TEST_F(FrameImageListTest, AFrameShowsAnImageAsAQuadOfItsPage) {
    const u32 dims[2] = {32, 32};
    HFrameImageList list = FrameImageListCreate(GR_FORMAT_A8R8G8B8, 7, 0, dims);
    static HFrameImageList s_list;
    // Must be set before Pump, since the handler below reads the list from here and captures only
    // the frame and the index.
    s_list = list;
    const u32 index = FrameImageListAlloc(list);
    // Fill the image from a texture of one colour.
    const u32 red = 0xFFFF0000;
    HGrTexture colour = GrTextureCreateColor(&red);
    const u32 at[2] = {0, 0};
    FrameImageListSetImage(list, index, colour, at, 0, 0);
    HandleClose(colour);
    FrameId id = Make(root, "F");
    const float2 pos{0, 0}, size{100, 100};
    FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    Scripts()[id] = [id, index](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_CONTENT_UPDATE) {
            const float4 r{0, 0, 32, 32};
            FrameContentAddImage(id, &r, s_list, index, 5, nullptr);
        }
        return 0;
    };
    Pump(16);
    // An assertion that stops the test, because the next line reads model 0 of this layer.
    ASSERT_EQ(LayerCount(id, 5), 1u);
    std::vector<V> v = Vertices(LayerModel(id, 5, 0));
    EXPECT_FLOAT_EQ(v[0].u, 0.5f / 32);
    // 32 is already a power of two, so the page is 32 wide and the right edge is at 31.5/32.
    EXPECT_FLOAT_EQ(v[1].u, 0.5f / 32 + 31.0f / 32);
    HandleClose(list);
}

}  // namespace
