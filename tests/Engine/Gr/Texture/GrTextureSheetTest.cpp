// Texture sheets: where the packer puts rectangles, merging on free, the fit test, the sheet's
// texture and its rectangle textures (also after the sheet is gone), and glyph pixels copied in.
#include "Support/GrTestDevice.h"

#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTextureSheet.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/Img.h"

#include <random>

namespace {

using SheetRect = std::vector<u32>;

class GrTextureSheetTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrDeviceTest::SetUp();
        m_liveBefore = IGrTextureGetLiveCount();
    }
    void TearDown() override {
        EXPECT_EQ(IGrTextureGetLiveCount(), m_liveBefore);
        GrDeviceTest::TearDown();
    }

    // Allocates w x h; the rectangle, or an empty one when it did not fit.
    static SheetRect Alloc(HGrTextureSheet sheet, u32 w, u32 h, std::vector<HGrTexture>* keep) {
        const u32 dims[2] = {w, h};
        u32       rect[4] = {};
        HGrTexture tex    = GrTextureSheetAlloc(sheet, dims, rect);
        if (!tex)
            return {};
        keep->push_back(tex);
        return {rect[0], rect[1], rect[2], rect[3]};
    }
    static bool CanFit(HGrTextureSheet sheet, u32 w, u32 h) {
        const u32 dims[2] = {w, h};
        return GrTextureSheetCanFit(sheet, dims);
    }
    static HGrTextureSheet Sheet(u32 size) {
        const u32 dims[2] = {size, size};
        return GrTextureSheetCreate(dims);
    }
    static void CloseAll(std::vector<HGrTexture>* textures) {
        for (HGrTexture tex : *textures)
            HandleClose(tex);
        textures->clear();
    }

    u32 m_liveBefore = 0;
};

TEST_F(GrTextureSheetTest, RectanglesArePackedRowByRow) {
    struct Row {
        u32  w, h;
        SheetRect want;
    } rows[] = {
        {64, 64, {0, 0, 64, 64}},       {64, 64, {64, 0, 128, 64}},     {64, 64, {128, 0, 192, 64}},
        // Another height opens a row below; its own height then fills that row.
        {64, 32, {0, 64, 64, 96}},      {64, 32, {64, 64, 128, 96}},    {128, 16, {0, 96, 128, 112}},
        {256, 200, {}},                 {128, 16, {128, 96, 256, 112}}, {64, 64, {192, 0, 256, 64}},
        {1, 1, {0, 112, 1, 113}},
    };
    HGrTextureSheet         sheet = Sheet(256);
    std::vector<HGrTexture> keep;
    for (const Row& row : rows)
        EXPECT_EQ(Alloc(sheet, row.w, row.h, &keep), row.want) << row.w << "x" << row.h;
    CloseAll(&keep);
    HandleClose(sheet);
}

TEST_F(GrTextureSheetTest, AWholeSheetFitsOnceAndFreeingMergesBackToOneLeaf) {
    HGrTextureSheet         sheet = Sheet(256);
    std::vector<HGrTexture> keep;
    EXPECT_EQ(Alloc(sheet, 256, 256, &keep), (SheetRect{0, 0, 256, 256}));
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    EXPECT_EQ(Alloc(sheet, 1, 1, &keep), SheetRect{});
    EXPECT_FALSE(CanFit(sheet, 1, 1));
    CloseAll(&keep);
    EXPECT_FALSE(GrTextureSheetIsFull(sheet));

    // Many shapes, then every one freed (in a shuffled order): one leaf again.
    std::mt19937 random(3);
    for (u32 i = 0; i < 200; ++i)
        Alloc(sheet, 4u << (random() % 4), 4u << (random() % 4), &keep);
    EXPECT_GT(keep.size(), 50u);
    std::shuffle(keep.begin(), keep.end(), random);
    CloseAll(&keep);
    EXPECT_EQ(Alloc(sheet, 256, 256, &keep), (SheetRect{0, 0, 256, 256}));
    CloseAll(&keep);
    HandleClose(sheet);
}

TEST_F(GrTextureSheetTest, CanFitTriesWithoutTakingAndTrustsTheAreaForLargeRequests) {
    HGrTextureSheet         sheet = Sheet(256);
    std::vector<HGrTexture> keep;
    for (u32 i = 0; i < 16; ++i)
        Alloc(sheet, 64, 64, &keep);
    ASSERT_TRUE(GrTextureSheetIsFull(sheet));
    // Free four cells on a diagonal: a quarter of the sheet is free, but in no 128 x 128 shape.
    std::vector<HGrTexture> rest;
    for (u32 i = 0; i < 16; ++i)
        if (i % 5 == 0)
            HandleClose(keep[i]);
        else
            rest.push_back(keep[i]);
    keep.swap(rest);
    struct Row {
        u32  w, h;
        bool canFit;
    } rows[] = {
        {128, 128, true},  // a quarter of the area: answered from the free texels alone
        {256, 128, false}, // more than is free
        {64, 128, false},  // tried: no such hole
        {32, 32, true},    // tried: the split it made is merged again
        {16, 8, true},
    };
    for (const Row& row : rows)
        EXPECT_EQ(CanFit(sheet, row.w, row.h), row.canFit) << row.w << "x" << row.h;
    EXPECT_EQ(Alloc(sheet, 128, 128, &keep), SheetRect{});
    // Every hole is whole again: four 64 x 64 fill the sheet.
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(Alloc(sheet, 64, 64, &keep).size(), 4u) << i;
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    CloseAll(&keep);
    HandleClose(sheet);
}

// Texel counts are 64-bit: a 65536 x 65536 sheet has 2^32 texels, which in 32 bits is none (the
// sheet was full from the start and every request was refused).
TEST_F(GrTextureSheetTest, ASheetOfTwoToTheThirtyTwoTexelsCountsThemAll) {
    HGrTextureSheet         sheet = Sheet(65536);
    std::vector<HGrTexture> keep;
    EXPECT_FALSE(GrTextureSheetIsFull(sheet));
    EXPECT_TRUE(CanFit(sheet, 65536, 32768));
    EXPECT_EQ(Alloc(sheet, 65536, 32768, &keep), (SheetRect{0, 0, 65536, 32768}));
    EXPECT_EQ(Alloc(sheet, 1, 1, &keep), (SheetRect{0, 32768, 1, 32769}));
    EXPECT_FALSE(CanFit(sheet, 65536, 32768)) << "one texel fewer than half is free";
    CloseAll(&keep);
    EXPECT_EQ(Alloc(sheet, 65536, 65536, &keep), (SheetRect{0, 0, 65536, 65536}));
    EXPECT_TRUE(GrTextureSheetIsFull(sheet));
    CloseAll(&keep);
    HandleClose(sheet);
}

// Random allocations and frees against an independent check: live rectangles stay inside the
// sheet and never overlap, and the free area is the sheet minus what is live.
TEST_F(GrTextureSheetTest, LiveRectanglesNeverOverlap) {
    HGrTextureSheet sheet = Sheet(128);
    struct Live {
        HGrTexture tex;
        SheetRect  rect;
    };
    std::vector<Live> live;
    std::mt19937      random(5);
    u32               liveArea = 0;
    for (u32 step = 0; step < 3000; ++step) {
        if (!live.empty() && random() % 3 == 0) {
            const u32 i = random() % live.size();
            liveArea -= (live[i].rect[2] - live[i].rect[0]) * (live[i].rect[3] - live[i].rect[1]);
            HandleClose(live[i].tex);
            live.erase(live.begin() + i);
            continue;
        }
        const u32 w = 1 + random() % 40, h = 1 + random() % 40;
        const u32 dims[2] = {w, h};
        u32       rect[4] = {};
        const bool fits   = GrTextureSheetCanFit(sheet, dims);
        HGrTexture tex    = GrTextureSheetAlloc(sheet, dims, rect);
        if (!tex) {
            // A refusal after a positive trial would mean the trial changed the tree.
            ASSERT_FALSE(fits && (u64)w * h * 4 < 128 * 128) << step;
            continue;
        }
        const SheetRect r = {rect[0], rect[1], rect[2], rect[3]};
        ASSERT_EQ(r[2] - r[0], w);
        ASSERT_EQ(r[3] - r[1], h);
        ASSERT_LE(r[2], 128u);
        ASSERT_LE(r[3], 128u);
        for (const Live& other : live) {
            const bool apart = r[2] <= other.rect[0] || other.rect[2] <= r[0] || r[3] <= other.rect[1] ||
                               other.rect[3] <= r[1];
            ASSERT_TRUE(apart) << step;
        }
        live.push_back({tex, r});
        liveArea += w * h;
        const bool full = liveArea == 128 * 128;
        ASSERT_EQ(GrTextureSheetIsFull(sheet), full);
    }
    for (const Live& l : live)
        HandleClose(l.tex);
    std::vector<HGrTexture> keep;
    EXPECT_EQ(Alloc(sheet, 128, 128, &keep), (SheetRect{0, 0, 128, 128}));
    CloseAll(&keep);
    HandleClose(sheet);
}

TEST_F(GrTextureSheetTest, RectangleTexturesShareTheSheetsTextureAndMayOutliveTheSheet) {
    HGrTextureSheet         sheet = Sheet(128);
    std::vector<HGrTexture> keep;
    Alloc(sheet, 32, 32, &keep);
    Alloc(sheet, 32, 32, &keep);
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    const u32  id    = IGrTextureGetId(IGrTextureFromHandle(whole));
    for (HGrTexture tex : keep)
        EXPECT_EQ(IGrTextureGetId(IGrTextureFromHandle(tex)), id);
    u32 dims[2], levels, flags;
    DdiTextureGetDesc(id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 128u);
    EXPECT_EQ(levels, 1u);
    EXPECT_EQ(flags & 0x10110u, 0x10110u);  // a render target
    EXPECT_EQ(IGrTexture2dData(IGrTextureFromHandle(whole))->m_format, (u32)GR_FORMAT_A8R8G8B8);

    // The sheet goes first; its rectangles and texture live on, and closing them frees only
    // their records (the address sanitizer watches) and, with the last, the texture's data.
    HandleClose(sheet);
    HandleClose(whole);
    EXPECT_EQ(IGrTextureGetLiveCount(), m_liveBefore + 1);
    CloseAll(&keep);
}

// A font sheet: glyph pixels copied into the rectangles, the rest cleared, changes reported.
TEST_F(GrTextureSheetTest, FontSheetsCopyGlyphPixelsIntoTheirRectangles) {
    const u32           sheetDims[2] = {64, 64};
    CIGrRectangleSheet* sheet        = IGrTextureSheetCreate(sheetDims, GR_FORMAT_A8R8G8B8, GR_TEXTURE_NO_MIPS);
    // A 16 x 16 glyph image whose used area is 8 x 4.
    const u32 imageDims[2] = {16, 16}, glyph[2] = {8, 4};
    void**    image        = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, imageDims, 1, nullptr);
    for (u32 i = 0; i < 256; ++i)
        ((u32*)image[0])[i] = 0xFF000000u | i;
    u32          rect[4];
    CIGrTexture* first = IGrTextureSheetAllocData(sheet, glyph, image, GR_FORMAT_A8R8G8B8, imageDims, 1, rect);
    ASSERT_TRUE(first);
    EXPECT_EQ(SheetRect(rect, rect + 4), (SheetRect{0, 0, 8, 4}));
    CIGrTexture2dData* data = IGrTexture2dData(first);
    auto pixel = [&](u32 x, u32 y) { return ((const u32*)data->m_bits[0])[y * 64 + x]; };
    EXPECT_EQ(pixel(7, 3), 0xFF000000u | (3 * 16 + 7));
    EXPECT_EQ(pixel(8, 0), 0u);  // beyond the glyph: cleared, not heap bytes
    EXPECT_EQ(pixel(0, 4), 0u);

    // The back end holds the sheet: a second glyph is one rectangle update, no release.
    auto handle = (HGrTexture)HandleCreate(first, "HGrTexture", GR_HANDLE_KEY_TEXTURE, nullptr, nullptr);
    GrDeviceCopyBackBuffer(m_device, handle);
    HandleClose(handle);
    u32 descDims[2], descLevels, descFlags;
    DdiTextureGetDesc(data->m_id, descDims, &descLevels, &descFlags);
    GrRecordClearBlocks();
    CIGrTexture* second = IGrTextureSheetAllocData(sheet, glyph, image, GR_FORMAT_A8R8G8B8, imageDims, 1, rect);
    EXPECT_EQ(SheetRect(rect, rect + 4), (SheetRect{8, 0, 16, 4}));
    EXPECT_EQ(pixel(8, 0), 0xFF000000u);
    GrDeviceFlush(m_device);
    std::vector<SheetRect> updates;
    for (const Rec& rec : Records())
        if (rec.type == DDI_CMD_TEXTURE_CREATE) {
            const auto u = Payload<DdiCmdTextureCreate>(rec);
            updates.push_back({u.rect[0], u.rect[1], u.rect[2], u.rect[3]});
        } else {
            EXPECT_NE(rec.type, (u32)DDI_CMD_RELEASE);
        }
    EXPECT_EQ(updates, (std::vector<SheetRect>{{8, 0, 16, 4}}));

    // Given back directly, the rectangle is free at once and the texture does not give it back
    // a second time when it goes.
    IGrTextureSheetFree(static_cast<CIGrSheetAlloc*>(first->m_releaseCallbackData));
    CIGrTexture* third = IGrTextureSheetAllocData(sheet, glyph, image, GR_FORMAT_A8R8G8B8, imageDims, 1, rect);
    EXPECT_EQ(SheetRect(rect, rect + 4), (SheetRect{0, 0, 8, 4}));
    IGrTextureRelease(first);
    CIGrTexture* fourth = IGrTextureSheetAllocData(sheet, glyph, image, GR_FORMAT_A8R8G8B8, imageDims, 1, rect);
    EXPECT_EQ(SheetRect(rect, rect + 4), (SheetRect{16, 0, 24, 4}));
    IGrTextureRelease(second);
    IGrTextureSheetDestroy(sheet);
    IGrTextureRelease(third);
    IGrTextureRelease(fourth);
    IGrTextureSheetDestroy(nullptr);
    GrImageFree(image);
}

}  // namespace
