// 2-D textures: level rules, ownership, owners, the placeholder, the device formats and the
// protocol with a back end (description, blits, releases and rectangle updates).
#include "GrTextureKit.h"

#include <string>

namespace {

// A full chain halves the side down to 1: 64, 32, 16, 8, 4, 2, 1 gives the 7 levels of the first
// row, and 16 gives the 5 of the last. The count is read back through the texture's id rather than
// taken from the create call.
TEST_F(GrTextureTest, LevelCountFollowsTheFlags) {
    struct Row {
        u32 size, levels, flags, wantLevels;
    } rows[] = {
        {64, 2, 0, 7},                                                        // full chain, 2-6 generated
        {64, 2, GR_TEXTURE_FORCE_MIP_LEVELS, 2},                              // kept
        {64, 2, GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_NO_MIPS, 2},         // forced wins
        {64, 5, GR_TEXTURE_NO_MIPS, 1},
        {32, 3, GR_TEXTURE_CURSOR, 1},                                        // cursors have one level
        {16, 1, GR_TEXTURE_TRANSFER_OWNERSHIP, 5},
    };
    for (const Row& row : rows) {
        const u32  dims[2] = {row.size, row.size};
        // Five colours cover the row with the most source levels; rows with fewer levels leave the
        // rest of the list unused. Each level has its own colour, so a generated level shows which
        // one it was made from.
        void*      bits    = MakeImage(dims, row.levels, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000, 0xFFFFFFFF});
        HGrTexture tex     = GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, dims, row.levels, row.flags);
        // With the transfer flag the texture has taken the block, and freeing it here would free
        // it twice. Without the flag the block still belongs to the test and goes at once, so the
        // pixel reads below can only succeed on a copy.
        if (!(row.flags & GR_TEXTURE_TRANSFER_OWNERSHIP))
            GrImageFree(bits);
        CIGrTexture2dData* data = IGrTexture2dData(IGrTextureFromHandle(tex));
        const Desc desc = DescOf(data->m_id);
        EXPECT_EQ(desc.levels, row.wantLevels) << row.size << " " << row.flags;
        EXPECT_TRUE(data->IsReady());
        // The transfer bit matters only while creating and must not show up in the description.
        EXPECT_FALSE(desc.flags & GR_TEXTURE_TRANSFER_OWNERSHIP);
        // Only the first row reaches 7 levels, with 2 supplied and 5 generated.
        if (row.wantLevels == 7) {
            // The generated levels come from level 1 (green), not from level 0 (red).
            for (u32 level = 2; level < 7; ++level)
                EXPECT_EQ(((const u32*)data->m_bits[level])[0], 0xFF00FF00u) << level;
        }
        HandleClose(tex);
    }
}

// The expected values are exact, so a rule that sets or drops one bit too many fails here.
TEST_F(GrTextureTest, FlagsAreNormalisedInOrder) {
    // Ownership says who frees the pixels, not what the texture is, so this bit alone normalises
    // to nothing.
    EXPECT_EQ(CIGrTexture2dData::NormaliseFlags(GR_TEXTURE_TRANSFER_OWNERSHIP), 0u);
    EXPECT_EQ(CIGrTexture2dData::NormaliseFlags(GR_TEXTURE_CURSOR), 0x34u);
    EXPECT_EQ(CIGrTexture2dData::NormaliseFlags(DDI_TEXTURE_RENDER_TARGET | 0x110), 0x10130u);
    EXPECT_EQ(CIGrTexture2dData::NormaliseFlags(GR_TEXTURE_ENABLE_MODIFICATION), 0x42u);
}

TEST_F(GrTextureTest, OwnershipAdoptsOwnBlocksAndCopiesOthers) {
    const u32 dims[2] = {8, 8};
    // A full-chain block of the same format and size is adopted as it is.
    void*      own = MakeImage(dims, 0, {0xFF112233});
    // The level count passed is 1, but without a no-mips flag an 8 x 8 texture wants 8, 4, 2, 1.
    // The block already has those four levels, so its layout matches.
    HGrTexture a   = GrTextureCreate(own, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    // m_bits is the image block itself, with the level pointers at its start, so equal addresses
    // prove that nothing was copied. From here the texture frees it, which is why the test never
    // does.
    EXPECT_EQ((void*)IGrTexture2dData(IGrTextureFromHandle(a))->m_bits, own);
    // A block of another layout (a full chain for a one-level texture) is copied and freed: the
    // sanitizer reports it if it leaks or is freed twice.
    void*      other = MakeImage(dims, 0, {0xFF445566});
    HGrTexture b     = GrTextureCreate(other, GR_FORMAT_A8R8G8B8, dims, 1,
                                       GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_NO_MIPS);
    CIGrTexture2dData* data = IGrTexture2dData(IGrTextureFromHandle(b));
    EXPECT_NE((void*)data->m_bits, other);
    // Index 63 is 7 * 8 + 7, the last pixel of level 0, so the copy has to reach the end of the
    // level.
    EXPECT_EQ(((const u32*)data->m_bits[0])[63], 0xFF445566u);
    HandleClose(a);
    HandleClose(b);
}

// Creation does not fail on a bad cursor size: the caller gets a valid handle to a texture that
// has no pixels, plus a log message. The block was handed over all the same, so the texture must
// free it although it never uses it.
TEST_F(GrTextureTest, CursorOfWrongSizeStaysEmptyAndFreesTheBlock) {
    const u32  dims[2] = {16, 16};
    void*      bits    = MakeImage(dims, 1, {0xFFFFFFFF});
    HGrTexture tex     = GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, dims, 1,
                                         GR_TEXTURE_CURSOR | GR_TEXTURE_TRANSFER_OWNERSHIP);
    ASSERT_NE(tex, nullptr);
    CIGrTexture* ptr = IGrTextureFromHandle(tex);
    EXPECT_FALSE(IGrTextureIsReady(ptr));
    EXPECT_NE(g_log.find(u"Cursor dimensions must be 32x32"), std::u16string::npos);
    const Desc desc = DescOf(IGrTextureGetId(ptr));  // shows the placeholder
    // The size is the placeholder's 4, not the 16 that was asked for.
    EXPECT_EQ(desc.dims[0], 4u);
    EXPECT_EQ(desc.levels, 1u);
    HandleClose(tex);
}

TEST_F(GrTextureTest, DuplicateSharesDataOnlyWhenModifiable) {
    const u32  dims[2] = {8, 8};
    void*      bits    = MakeImage(dims, 1, {0xFF000000});
    HGrTexture fixed   = GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, dims, 1, 0);
    GrImageFree(bits);
    // For fixed data a duplicate is a second handle to the same texture object. The data therefore
    // still has one owner, yet both handles must be closed.
    HGrTexture fixedCopy = GrTextureDuplicate(fixed);
    EXPECT_EQ(IGrTextureFromHandle(fixed), IGrTextureFromHandle(fixedCopy));
    EXPECT_EQ(IGrTexture2dData(IGrTextureFromHandle(fixed))->OwnerCount(), 1u);

    // A texture created without pixels can still be modified, so its duplicate is a new texture
    // object over the same data, and each object counts as an owner.
    HGrTexture empty     = GrTextureCreateEmpty(GR_FORMAT_A8R8G8B8, dims, 0, 0);
    HGrTexture emptyCopy = GrTextureDuplicate(empty);
    CIGrTexture* one = IGrTextureFromHandle(empty);
    CIGrTexture* two = IGrTextureFromHandle(emptyCopy);
    EXPECT_NE(one, two);
    EXPECT_EQ(one->m_data, two->m_data);
    EXPECT_EQ(IGrTexture2dData(one)->OwnerCount(), 2u);
    // Closing the copy destroys the second object, so two must not be used after this. The data
    // stays because one still owns it.
    HandleClose(emptyCopy);
    EXPECT_EQ(IGrTexture2dData(one)->OwnerCount(), 1u);

    // A second owner of data that cannot be modified is a fault of the caller.
    CIGrTextureData* data = IGrTextureFromHandle(fixed)->m_data;
    // The death test runs the statement in a child process, so the failed attempt leaves the owner
    // count and the handles of this process as they were.
    EXPECT_DEATH(IGrTextureNew(data, false), "!m_ownerCount");
    HandleClose(fixed);
    HandleClose(fixedCopy);
    HandleClose(empty);
}

TEST_F(GrTextureTest, PlaceholderBlitsOneTransparentBlock) {
    const u32  dims[2] = {64, 64};
    HGrTexture tex     = GrTextureCreateEmpty(GR_FORMAT_A8R8G8B8, dims, 0, 0);
    const u32  id      = IGrTextureGetId(IGrTextureFromHandle(tex));
    u32        format = 0, bpp = 0;
    ASSERT_TRUE(DdiTextureEnumFormats(id, 0, &format, &bpp));
    EXPECT_EQ(format, (u32)GR_FORMAT_DXT1);  // what a texture without pixels shows
    // The placeholder is 4 x 4, so level 0 writes 16 pixels. Level 3 would have a side of 4 >> 3 =
    // 0, which is raised to 1, so one pixel is written.
    struct Row {
        u32 level, side;
    } rows[] = {{0, 4}, {3, 1}};
    for (const Row& row : rows) {
        u32 dest[32];
        // The fill has a non-zero alpha byte, so a pixel the blit skipped cannot pass for a
        // transparent one, and a write past the level shows as a changed value.
        std::fill(std::begin(dest), std::end(dest), 0xABABABABu);
        // The pitch is in bytes: 4 per pixel times the side, so the rows lie without gaps and the
        // written pixels come first in dest.
        DdiTextureBlt(id, dest, GR_FORMAT_A8R8G8B8, 4 * row.side, row.level);
        for (u32 i = 0; i < 32; ++i) {
            if (i < row.side * row.side)
                EXPECT_EQ(dest[i] >> 24, 0u) << row.level << " " << i;  // transparent
            else
                EXPECT_EQ(dest[i], 0xABABABABu) << row.level << " " << i;  // untouched
        }
    }
    HandleClose(tex);
}

// The order of each list is checked as well as its contents. A format may appear twice, as A8L8
// does, so the enumeration is not free of duplicates and callers must not count on that.
TEST_F(GrTextureTest, DeviceFormatCandidates) {
    struct Row {
        u32              format;
        std::vector<u32> want;
    } rows[] = {
        {GR_FORMAT_V8U8, {GR_FORMAT_V8U8, GR_FORMAT_RG8_SNORM}},
        {GR_FORMAT_A8L8, {GR_FORMAT_A8L8, GR_FORMAT_A8L8, GR_FORMAT_A4R4G4B4, GR_FORMAT_A8R8G8B8, GR_FORMAT_A8B8G8R8}},
        {GR_FORMAT_A8R8G8B8, {GR_FORMAT_A8R8G8B8, GR_FORMAT_A4R4G4B4, GR_FORMAT_A8B8G8R8}},
        {GR_FORMAT_DXTA, {GR_FORMAT_DXTA, GR_FORMAT_DXT5, GR_FORMAT_A4R4G4B4, GR_FORMAT_A8R8G8B8, GR_FORMAT_A8B8G8R8}},
    };
    for (const Row& row : rows) {
        const u32  dims[2] = {4, 4};
        void*      bits    = GrImageAlloc(row.format, dims, 1, nullptr);
        HGrTexture tex     = GrTextureCreate(bits, row.format, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
        const u32  id      = IGrTextureGetId(IGrTextureFromHandle(tex));
        std::vector<u32> got;
        u32              format = 0, bpp = 0;
        // The number of formats collected so far is the next index to ask for, so the loop walks
        // 0, 1, 2 and so on until the call returns false.
        while (DdiTextureEnumFormats(id, (u32)got.size(), &format, &bpp)) {
            EXPECT_EQ(bpp, ImgFmtGetBitCount(format));
            got.push_back(format);
        }
        EXPECT_EQ(got, row.want) << row.format;
        // The call that ends the list also overwrites its outputs, with GR_FORMATS and 0 bits, so
        // the last real format does not linger in them.
        EXPECT_EQ(format, GR_FORMATS);
        EXPECT_EQ(bpp, 0u);
        HandleClose(tex);
    }
}

// One pixel differs from an otherwise uniform image. It marks which parts of the generated levels
// depend on it and whether a rectangle copy puts pixels in the right place.
TEST_F(GrTextureTest, BlitsConvertTheLevelsForTheBackEnd) {
    const u32 dims[2] = {8, 8};
    void*     bits    = MakeImage(dims, 1, {0x80102030});
    ((u32*)((void**)bits)[0])[9] = 0xFF405060;  // pixel (1, 1)
    HGrTexture tex = GrTextureCreate(bits, GR_FORMAT_A8R8G8B8, dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    const u32  id  = IGrTextureGetId(IGrTextureFromHandle(tex));
    const Desc desc = DescOf(id);
    ASSERT_EQ(desc.levels, 4u);

    u32 level1[16] = {};
    DdiTextureBlt(id, level1, GR_FORMAT_A8B8G8R8, 16, 1);
    // Pixel 15 of the 4 x 4 level is (3, 3), made from source pixels 6 and 7 in both directions,
    // far from the odd pixel at (1, 1). The colour stays 0x80102030, and swapping red and blue
    // gives 0x80302010.
    EXPECT_EQ(level1[15], 0x80302010u);  // generated from a uniform corner, channels swapped

    // A rectangle into a copy that holds every level one after another.
    std::vector<u32> copy(64 + 16 + 4 + 1, 0);
    const u32 pos[2] = {0, 0}, rect[4] = {0, 0, 4, 4};
    // The pitch of 32 bytes is 8 pixels of 4 bytes for level 0, and the last argument is the
    // number of levels to update. The levels start at pixels 0, 64, 80 and 84 of copy, 85 pixels
    // in all.
    DdiTextureBltRect(id, copy.data(), GR_FORMAT_A8R8G8B8, pos, dims, 32, rect, 4);
    EXPECT_EQ(copy[9], 0xFF405060u);
    // Index 27 is pixel (3, 3), the last one inside the rectangle; its right and bottom edges at 4
    // are exclusive.
    EXPECT_EQ(copy[3 * 8 + 3], 0x80102030u);
    EXPECT_EQ(copy[4], 0u);           // outside the rectangle
    EXPECT_NE(copy[64], 0u);          // level 1's corner block, rebuilt
    DdiTextureBltRect(0xFFFF, copy.data(), GR_FORMAT_A8R8G8B8, pos, dims, 32, rect, 4);  // unknown id: nothing
    HandleClose(tex);
}

// Changes to a texture pass through two states. While the back end's copy is current, dirty
// rectangles collect until a flush; once it is stale, a release replaces them and new rectangles
// are pointless, as the whole texture will be fetched again.
TEST_F(GrTextureTest, DirtyRectanglesMergeUntilTheFlushAndInvalidationDropsThem) {
    const u32  dims[2] = {16, 16};
    HGrTexture tex     = GrTextureCreateEmpty(GR_FORMAT_A8R8G8B8, dims, 0, 0);
    Use(tex);
    CIGrTexture2dData* data = IGrTexture2dData(IGrTextureFromHandle(tex));
    const u32          id   = data->m_id;
    DescOf(id);  // the back end builds its copy: no longer stale
    ASSERT_FALSE(data->IsStale());

    const u32 a[4] = {0, 0, 4, 4}, b[4] = {8, 8, 16, 16};
    // Two opposite corners are marked. The update is their bounding box, smallest left and top and
    // largest right and bottom, so {0, 0, 4, 4} and {8, 8, 16, 16} become {0, 0, 16, 16},
    // including the corners nobody touched.
    data->MarkDirty(a);
    data->MarkDirty(b);
    GrDeviceFlush(m_device);
    auto recs = TextureRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, DDI_CMD_TEXTURE_CREATE);
    EXPECT_EQ(recs[0].queue, GR_QUEUE_TEXTURE);
    const auto update = Payload<DdiCmdTextureCreate>(recs[0]);
    EXPECT_EQ(update.textureId, id);
    EXPECT_EQ(std::vector<u32>(update.rect, update.rect + 4), (std::vector<u32>{0, 0, 16, 16}));

    // Without clearing, the update of the first flush would still be among the records and the
    // check for an empty list would fail.
    GrRecordClearBlocks();
    GrDeviceFlush(m_device);
    EXPECT_TRUE(TextureRecords().empty());  // the list was emptied

    // This rectangle is pending when the invalidation comes, so it must be dropped: the flush
    // below may show the release and nothing else.
    data->MarkDirty(a);
    data->Invalidate();
    data->MarkDirty(b);  // stale: ignored until the back end asks again
    GrDeviceFlush(m_device);
    recs = TextureRecords();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, DDI_CMD_RELEASE);
    EXPECT_EQ(recs[0].queue, GR_QUEUE_RELEASE);
    EXPECT_EQ(Payload<DdiCmdRelease>(recs[0]).id, id);
    // Giving the copy up also ends the back end's hold on the id, so the next use has to request
    // the texture afresh.
    EXPECT_FALSE(GrRecordHoldsId(m_id, DDI_ID_TEXTURE, id));
    HandleClose(tex);
}

// A render target keeps its id when it is resized. The back end learns of the new size by being
// told to release its copy and then asking for the description again.
TEST_F(GrTextureTest, RenderTargetsDescribeThemselvesAndResizeByRelease) {
    const u32  dims[2] = {128, 64};
    HGrTexture target  = GrTextureCreateRenderTargetEx(dims, GR_FORMAT_X8R8G8B8, true);
    Use(target);
    const u32 id   = IGrTextureGetId(IGrTextureFromHandle(target));
    Desc      desc = DescOf(id);
    EXPECT_EQ(desc.dims[0], 128u);
    EXPECT_EQ(desc.levels, 1u);
    EXPECT_EQ(desc.flags, 0x10330u);
    u32 format = 0, bpp = 0;
    DdiTextureEnumFormats(id, 0, &format, &bpp);
    EXPECT_EQ(format, (u32)GR_FORMAT_X8R8G8B8);
    EXPECT_EQ(DdiTextureGetType(id), DDI_TEXTURE_2D);
    EXPECT_TRUE(DdiTextureIsValid(id));

    const u32 bigger[2] = {256, 256};
    GrTextureResizeRenderTarget(target, bigger, GR_FORMAT_A8R8G8B8);
    GrDeviceFlush(m_device);
    const auto recs = TextureRecords();
    // A single release and no rectangle update: the old copy has the wrong size, so there is
    // nothing in it to update.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].type, DDI_CMD_RELEASE);
    desc = DescOf(id);
    EXPECT_EQ(desc.dims[0], 256u);
    DdiTextureEnumFormats(id, 0, &format, &bpp);
    EXPECT_EQ(format, (u32)GR_FORMAT_A8R8G8B8);
    HandleClose(target);
    // The id was saved before the handle was closed, since the texture can no longer be asked for
    // it. Closing the last handle retires the id.
    EXPECT_FALSE(DdiTextureIsValid(id));
}

TEST_F(GrTextureTest, ReleaseCallbackRunsWhenTheTextureGoes) {
    const u32  dims[2] = {4, 4};
    HGrTexture tex     = GrTextureCreateEmpty(GR_FORMAT_A8R8G8B8, dims, 0, 0);
    static int calls   = 0;
    // The counter is static and keeps its value when the test body runs again in the same process,
    // so it is reset first.
    calls              = 0;
    // A lambda without captures converts to a plain function pointer, so the counter has to travel
    // through the data argument.
    IGrTextureSetReleaseCallback(
        IGrTextureFromHandle(tex), [](CIGrTexture*, void* data) { *(int*)data += 1; }, &calls);
    HandleClose(tex);
    EXPECT_EQ(calls, 1);
}

}  // namespace
