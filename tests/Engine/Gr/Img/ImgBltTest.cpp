/*
 * Tests the image converters from the registry up to rectangle copies across mip levels. The
 * registry is compared with a hand-written set of triples; whole images, single levels and
 * rectangles are then converted and checked against single kernels, pixel formulas or brute-force
 * references. Random images come from fixed seeds, so a failure repeats. The pass count shows
 * whether a conversion needed an intermediate image, guard bytes reveal writes past the
 * destination, and the death tests match the message of the precondition that stops the call.
 */
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Gr/Img/ImgPalette.h"
#include "Engine/Gr/Img/ImgTables.h"

#include "BltImages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

using Triple = std::tuple<u32, u32, u32>;  // destination, source, flags

// Every registration: the copy, pack, DXT and reversed-order families (flags 0, 2, 4 and the
// blends that are plain copies) and the 52 blends.
std::set<Triple> OwnedTriples() {
    std::set<Triple> out;
    // A8B8G8R8, B8G8R8 and RG8_SNORM are absent because they have no same-format copy.
    const u32 copies[] = {GR_FORMAT_A8R8G8B8, GR_FORMAT_X8R8G8B8, GR_FORMAT_A4R4G4B4, GR_FORMAT_A1R5G5B5,
                          GR_FORMAT_R8G8B8,   GR_FORMAT_R5G6B5,   GR_FORMAT_X1R5G5B5, GR_FORMAT_R32F,
                          GR_FORMAT_A8L8,     GR_FORMAT_A4L4,     GR_FORMAT_AL8,      GR_FORMAT_L8,
                          GR_FORMAT_A8,       GR_FORMAT_P8,       GR_FORMAT_V8U8,     GR_FORMAT_DXT1,
                          GR_FORMAT_DXT2,     GR_FORMAT_DXT3,     GR_FORMAT_DXT4,     GR_FORMAT_DXT5,
                          GR_FORMAT_DXTA,     GR_FORMAT_DXTL,     GR_FORMAT_DXTN};
    for (u32 f : copies)
        out.insert({f, f, 0});
    // The two A8R8G8B8 lists are not mirror images: R32F is only unpacked and B8G8R8 is only
    // packed, so each list has to be kept by hand.
    const u32 into[] = {GR_FORMAT_A4R4G4B4, GR_FORMAT_A1R5G5B5, GR_FORMAT_R8G8B8, GR_FORMAT_R5G6B5, GR_FORMAT_X1R5G5B5,
                        GR_FORMAT_A8L8,     GR_FORMAT_A4L4,     GR_FORMAT_AL8,    GR_FORMAT_L8,     GR_FORMAT_A8,
                        GR_FORMAT_R32F,     GR_FORMAT_P8,       GR_FORMAT_V8U8,   GR_FORMAT_DXT1,   GR_FORMAT_DXT2,
                        GR_FORMAT_DXT3,     GR_FORMAT_DXT4,     GR_FORMAT_DXT5,   GR_FORMAT_DXTA,   GR_FORMAT_DXTL,
                        GR_FORMAT_DXTN,     GR_FORMAT_X8R8G8B8, GR_FORMAT_A8B8G8R8};
    for (u32 f : into)
        out.insert({GR_FORMAT_A8R8G8B8, f, 0});
    const u32 outOf[] = {GR_FORMAT_X8R8G8B8, GR_FORMAT_A4R4G4B4, GR_FORMAT_A1R5G5B5, GR_FORMAT_R8G8B8, GR_FORMAT_R5G6B5,
                         GR_FORMAT_X1R5G5B5, GR_FORMAT_A8L8,     GR_FORMAT_A4L4,     GR_FORMAT_AL8,    GR_FORMAT_L8,
                         GR_FORMAT_A8,       GR_FORMAT_P8,       GR_FORMAT_DXT1,     GR_FORMAT_DXT2,   GR_FORMAT_DXT3,
                         GR_FORMAT_DXT4,     GR_FORMAT_DXT5,     GR_FORMAT_DXTA,     GR_FORMAT_DXTL,   GR_FORMAT_DXTN,
                         GR_FORMAT_V8U8,     GR_FORMAT_A8B8G8R8, GR_FORMAT_B8G8R8};
    for (u32 f : outOf)
        out.insert({f, GR_FORMAT_A8R8G8B8, 0});
    const std::pair<u32, u32> direct[] = {
        {GR_FORMAT_R8G8B8, GR_FORMAT_P8},       {GR_FORMAT_R5G6B5, GR_FORMAT_DXT1},     {GR_FORMAT_L8, GR_FORMAT_DXT1},
        {GR_FORMAT_A4R4G4B4, GR_FORMAT_A8},     {GR_FORMAT_DXT5, GR_FORMAT_DXT1},       {GR_FORMAT_DXT1, GR_FORMAT_DXT3},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT5},       {GR_FORMAT_DXT1, GR_FORMAT_DXTL},       {GR_FORMAT_R5G6B5, GR_FORMAT_L8},
        {GR_FORMAT_A8, GR_FORMAT_DXT1},         {GR_FORMAT_A1R5G5B5, GR_FORMAT_DXT1},   {GR_FORMAT_A4R4G4B4, GR_FORMAT_DXT2},
        {GR_FORMAT_A4R4G4B4, GR_FORMAT_DXT3},   {GR_FORMAT_A4R4G4B4, GR_FORMAT_DXT4},   {GR_FORMAT_A4R4G4B4, GR_FORMAT_DXT5},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT1},       {GR_FORMAT_DXT5, GR_FORMAT_DXTA},       {GR_FORMAT_R5G6B5, GR_FORMAT_DXTL},
        {GR_FORMAT_A4R4G4B4, GR_FORMAT_DXTA},   {GR_FORMAT_DXT5, GR_FORMAT_A4R4G4B4},   {GR_FORMAT_A8B8G8R8, GR_FORMAT_P8},
        {GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT1},   {GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT2},   {GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT3},
        {GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT4},   {GR_FORMAT_A8B8G8R8, GR_FORMAT_DXT5},   {GR_FORMAT_A8B8G8R8, GR_FORMAT_DXTA},
        {GR_FORMAT_A8B8G8R8, GR_FORMAT_DXTL},   {GR_FORMAT_A8B8G8R8, GR_FORMAT_DXTN},   {GR_FORMAT_B8G8R8, GR_FORMAT_DXT1},
        {GR_FORMAT_B8G8R8, GR_FORMAT_DXT2},     {GR_FORMAT_A8B8G8R8, GR_FORMAT_A4R4G4B4}, {GR_FORMAT_B8G8R8, GR_FORMAT_R8G8B8},
        {GR_FORMAT_RG8_SNORM, GR_FORMAT_V8U8},
    };
    for (auto [d, s] : direct)
        out.insert({d, s, 0});
    // The one converter that keeps destination alpha without blending; the others that keep alpha
    // are listed with GR_BLT_BLEND further down.
    out.insert({GR_FORMAT_DXT1, GR_FORMAT_A8R8G8B8, GR_BLT_PRESERVE_DEST_ALPHA});
    const std::pair<u32, u32> keepRgb[] = {
        {GR_FORMAT_DXT3, GR_FORMAT_DXT3},     {GR_FORMAT_DXT5, GR_FORMAT_DXT5}, {GR_FORMAT_DXT3, GR_FORMAT_A8R8G8B8},
        {GR_FORMAT_DXT5, GR_FORMAT_A8R8G8B8}, {GR_FORMAT_DXT1, GR_FORMAT_A8R8G8B8}, {GR_FORMAT_DXT1, GR_FORMAT_DXT1},
        {GR_FORMAT_DXT3, GR_FORMAT_DXTA},     {GR_FORMAT_DXT5, GR_FORMAT_DXTA},
    };
    for (auto [d, s] : keepRgb)
        out.insert({d, s, GR_BLT_PRESERVE_DEST_RGB});
    for (u32 f : {GR_FORMAT_R8G8B8, GR_FORMAT_R5G6B5, GR_FORMAT_X1R5G5B5, GR_FORMAT_L8, GR_FORMAT_V8U8, GR_FORMAT_DXTA,
                  GR_FORMAT_DXTL})
        out.insert({f, f, GR_BLT_BLEND});

    // The 52 blends start here: 14 same-format, 19 from A8R8G8B8, 4 between other pairs, then 5 +
    // 7 + 2 that keep destination alpha and 1 that keeps destination colour.
    for (u32 f : {GR_FORMAT_A8R8G8B8, GR_FORMAT_X8R8G8B8, GR_FORMAT_A4R4G4B4, GR_FORMAT_A1R5G5B5, GR_FORMAT_A8L8,
                  GR_FORMAT_A4L4, GR_FORMAT_AL8, GR_FORMAT_A8, GR_FORMAT_P8, GR_FORMAT_DXT1, GR_FORMAT_DXT2,
                  GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5})
        out.insert({f, f, GR_BLT_BLEND});
    for (u32 f : {GR_FORMAT_X8R8G8B8, GR_FORMAT_A4R4G4B4, GR_FORMAT_A1R5G5B5, GR_FORMAT_R8G8B8, GR_FORMAT_R5G6B5,
                  GR_FORMAT_X1R5G5B5, GR_FORMAT_A8L8, GR_FORMAT_A4L4, GR_FORMAT_AL8, GR_FORMAT_L8, GR_FORMAT_A8,
                  GR_FORMAT_P8, GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5,
                  GR_FORMAT_DXTA, GR_FORMAT_DXTL})
        out.insert({f, GR_FORMAT_A8R8G8B8, GR_BLT_BLEND});
    for (auto [d, s] : {std::pair<u32, u32>{GR_FORMAT_DXT3, GR_FORMAT_DXT2}, {GR_FORMAT_DXT1, GR_FORMAT_DXT2},
                        {GR_FORMAT_DXT1, GR_FORMAT_DXT3}, {GR_FORMAT_DXT5, GR_FORMAT_A4R4G4B4}})
        out.insert({d, s, GR_BLT_BLEND});
    const u32 keepAlpha = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
    for (u32 f : {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5})
        out.insert({f, f, keepAlpha});
    for (u32 f : {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5, GR_FORMAT_DXTA,
                  GR_FORMAT_DXTL})
        out.insert({f, GR_FORMAT_A8R8G8B8, keepAlpha});
    out.insert({GR_FORMAT_DXT3, GR_FORMAT_DXT2, keepAlpha});
    out.insert({GR_FORMAT_DXT1, GR_FORMAT_DXT5, keepAlpha});
    out.insert({GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB});
    return out;
}

bool BltIsDxt(u32 f) { return ImgFmtClassify(f) & IMG_FMT_COMPRESSED; }

TEST(ImgBltRegistry, HoldsExactlyTheOwnedConverters) {
    std::set<Triple> owned = OwnedTriples();
    // Checks the table itself before it is used: a set drops repeats, so a triple listed twice
    // would lower the count. The sum is 3 * 23 for the copies and the two A8R8G8B8 lists, 34
    // direct pairs, 1 + 8 with a preserve flag alone, 7 blends that are copies and 52 blends. A
    // converter added to the registry needs its triple above and this number raised.
    ASSERT_EQ(owned.size(), 171u);
    std::set<Triple> registered;
    for (u32 i = 0; i < ImgBltConverterCount(); ++i) {
        const CImgConverter* c = ImgBltGetConverter(i);
        registered.insert({c->m_destFormat, c->m_sourceFormat, c->m_bltFlags});
        // The lookup must return this very entry. If two entries shared a triple, one of them
        // could never be found and would fail here.
        EXPECT_EQ(ImgBltFindConverter(c->m_destFormat, c->m_sourceFormat, c->m_bltFlags), c);
    }
    EXPECT_EQ(registered.size(), ImgBltConverterCount()) << "a triple registered twice";
    EXPECT_EQ(registered, owned);
    for (const Triple& t : registered) {
        auto [d, s, f] = t;
        EXPECT_NE(d, GR_FORMAT_DEPTH);
        EXPECT_NE(s, GR_FORMAT_DEPTH);
        // B8G8R8 and RG8_SNORM are destinations only; nothing may read them as a source.
        EXPECT_NE(s, GR_FORMAT_B8G8R8);
        EXPECT_NE(s, GR_FORMAT_RG8_SNORM);
        if (f & (GR_BLT_PRESERVE_DEST_ALPHA | GR_BLT_PRESERVE_DEST_RGB)) {
            EXPECT_TRUE(BltIsDxt(d)) << "preserve flags into uncompressed format " << d;
        }
    }
    // GR_FORMATS is used here as a format no converter has; the lookup must answer null for it
    // instead of some entry.
    EXPECT_EQ(ImgBltFindConverter(GR_FORMATS, 0, 0), nullptr);
}

TEST(ImgBltImage, SameFormatCopiesInOnePass) {
    std::mt19937 rng(1);
    BltImage source(GR_FORMAT_A8R8G8B8, {8, 4}, 3), dest(GR_FORMAT_A8R8G8B8, {8, 4}, 3);
    source.Randomise(rng);
    const CImgConverter *one, *two;
    // When one kernel does the whole job the second pointer comes back null, which is how a single
    // pass is told from two.
    ImgBltChooseConverters(GR_FORMAT_A8R8G8B8, GR_FORMAT_A8R8G8B8, 0, true, &one, &two);
    EXPECT_EQ(one, ImgBltFindConverter(GR_FORMAT_A8R8G8B8, GR_FORMAT_A8R8G8B8, 0));
    EXPECT_EQ(two, nullptr);
    EXPECT_EQ(BltWhole(dest, source), 1u);
    EXPECT_TRUE(dest.SameLevels(source));
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltImage, PalettedCopyTakesTwoPassesOnlyForAnotherPalette) {
    std::mt19937 rng(2);
    BltImage source(GR_FORMAT_P8, {16, 16}, 2), dest(GR_FORMAT_P8, {16, 16}, 2);
    source.Randomise(rng);
    // The 5:6:5 key used below has no room for alpha, so every entry is made opaque, as the
    // destination palette's entries are.
    for (u32& e : source.palette)
        e |= 0xFF000000u;

    // One palette shared by both images: the indices are copied.
    auto d = dest.Pointers();
    auto s = source.ConstPointers();
    u32 passes = 0;
    // Both palette arguments are the same pointer, so an index means the same colour on both sides
    // and dest.palette plays no part.
    ImgBltImage(d.data(), source.palette.data(), GR_FORMAT_P8, nullptr, s.data(), source.palette.data(), GR_FORMAT_P8,
                nullptr, &source.dims, 2, 0, &passes);
    EXPECT_EQ(passes, 1u);
    EXPECT_TRUE(dest.SameLevels(source));

    // Another palette: through the source colours and the destination palette's inverse table.
    for (u32 i = 0; i < 256; ++i)
        dest.palette[i] = 0xFF000000u | (i * 0x010101u);
    // The destination palette is now a grey ramp, entry 0x80 being 0xFF808080, so copying the
    // indices would give the wrong colours and a second pass is needed.
    EXPECT_EQ(BltWhole(dest, source), 2u);
    u8* lookup = ImgPalCreateInverse(dest.palette.data());
    for (u32 k = 0; k < 2; ++k)
        for (u32 i = 0; i < source.LevelBytes(k); ++i) {
            const u32 c = source.palette[source.bits[k][i]];
            // The key packs red, green and blue into 5, 6 and 5 bits, at most 0xFFFF, and the
            // inverse table maps it to a destination index. Several source colours can share a key
            // and so the same index, which is why the check goes through the table and does not
            // search for the nearest colour itself.
            const u32 key = (EQ_DN(5, 8, (c >> 16) & 0xFF) << 11) | (EQ_DN(6, 8, (c >> 8) & 0xFF) << 5) |
                            EQ_DN(5, 8, c & 0xFF);
            ASSERT_EQ(dest.bits[k][i], lookup[key]) << "level " << k << " pixel " << i;
        }
    ImgPalFreeInverse(lookup);
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltImage, PairsWithoutDirectKernelGoThroughA8R8G8B8) {
    std::mt19937 rng(3);
    BltImage source(GR_FORMAT_A4R4G4B4, {8, 8}, 4), viaHub(GR_FORMAT_A8R8G8B8, {8, 8}, 4),
        dest(GR_FORMAT_A1R5G5B5, {8, 8}, 4), expected(GR_FORMAT_A1R5G5B5, {8, 8}, 4);
    source.Randomise(rng);
    // Two passes in one call must equal the two single conversions made by hand through viaHub.
    // The counts 2, 1 and 1 also prove that the reference does not itself take the route under
    // test.
    EXPECT_EQ(BltWhole(dest, source), 2u);
    EXPECT_EQ(BltWhole(viaHub, source), 1u);
    EXPECT_EQ(BltWhole(expected, viaHub), 1u);
    EXPECT_TRUE(dest.SameLevels(expected));
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltImage, AcceptsEveryLevelOfTheLargestTexture) {
    // 16384 x 2 has 15 levels, as 16384 x 16384 has.
    BltImage source(GR_FORMAT_R5G6B5, {16384, 2}, 15), dest(GR_FORMAT_A8R8G8B8, {16384, 2}, 15);
    source.Fill(0xFF);
    EXPECT_EQ(BltWhole(dest, source), 1u);
    // Level 14 is a single pixel. All-ones R5G6B5 is white, and since the format has no alpha the
    // conversion has to supply 255, hence 0xFFFFFFFF.
    EXPECT_EQ(BltLoad32(dest.bits[14].data()), 0xFFFFFFFFu);
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltImageDeathTest, BrokenPreconditions) {
    BltImage a(GR_FORMAT_A8R8G8B8, {4, 4}, 1), b(GR_FORMAT_A8R8G8B8, {4, 4}, 1);
    // No converter is registered from A8R8G8B8 to itself with GR_BLT_PRESERVE_DEST_ALPHA, so no
    // pair of passes can be chosen and the call must exit with code 1.
    EXPECT_EXIT(BltWhole(a, b, GR_BLT_PRESERVE_DEST_ALPHA), testing::ExitedWithCode(1), "\\*passTwo");
    BltImage p(GR_FORMAT_P8, {4, 4}, 1);
    auto d = a.Pointers();
    auto s = p.ConstPointers();
    // Indices cannot be turned into colours without a palette, so a null one for a P8 source must
    // stop the call.
    EXPECT_EXIT(ImgBltImage(d.data(), nullptr, GR_FORMAT_A8R8G8B8, nullptr, s.data(), nullptr, GR_FORMAT_P8, nullptr,
                            &p.dims, 1, 0, nullptr),
                testing::ExitedWithCode(1), "sourcePalette");
    // All levels may point at one small buffer, because the level count has to be refused before a
    // pixel is touched.
    std::vector<void*> many(MAX_LEVEL_COUNT, a.bits[0].data());
    std::vector<const void*> manySource(MAX_LEVEL_COUNT, b.bits[0].data());
    const Coord2u big = {1u << 15, 1};
    EXPECT_EXIT(ImgBltImage(many.data(), nullptr, GR_FORMAT_A8R8G8B8, nullptr, manySource.data(), nullptr,
                            GR_FORMAT_A8R8G8B8, nullptr, &big, MAX_LEVEL_COUNT, 0, nullptr),
                testing::ExitedWithCode(1), "levels < MAX_LEVEL_COUNT");
}

// ---- One level with signed pitches ----------------------------------------------------------

// An image's rows stored bottom-up: the same bytes with the row order reversed.
std::vector<u8> BltRowsReversed(const u8* rows, u32 pitch, u32 height) {
    // Row y lands at height - 1 - y, so with 5 rows row 0 becomes row 4. Applying the function
    // twice restores the input, and the test below uses it both to store an image bottom-up and to
    // read it back.
    std::vector<u8> out((size_t)pitch * height);
    for (u32 y = 0; y < height; ++y)
        std::memcpy(out.data() + (size_t)(height - 1 - y) * pitch, rows + (size_t)y * pitch, pitch);
    return out;
}

// A side whose pitch is negative is stored bottom-up; the result, read the right way up, must
// equal ImgBltImage's of the same images stored top-down. Odd widths run the vector kernels'
// tails; the blend reads the destination through its pitch too.
TEST(ImgBltLevel, NegativePitchesWalkTheRowsBottomUp) {
    struct Row {
        const char* name;
        u32         dest, source, flags;
        bool        destUp, sourceUp;  // stored bottom-up
    } const rows[] = {
        {"read-back: swap kernel, source bottom-up", GR_FORMAT_A8R8G8B8, GR_FORMAT_A8B8G8R8, 0, false, true},
        {"two passes, source bottom-up", GR_FORMAT_A1R5G5B5, GR_FORMAT_A4R4G4B4, 0, false, true},
        {"destination bottom-up", GR_FORMAT_A8R8G8B8, GR_FORMAT_R5G6B5, 0, true, false},
        {"both bottom-up", GR_FORMAT_A8B8G8R8, GR_FORMAT_A8R8G8B8, 0, true, true},
        {"blend into a bottom-up destination", GR_FORMAT_A8R8G8B8, GR_FORMAT_A8R8G8B8, GR_BLT_BLEND, true, false},
    };
    std::mt19937 rng(17);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // 37 pixels are nine groups of four and one left over, or four groups of eight and five
        // left over, so a vector loop of either width has a tail to finish.
        const Coord2u dims = {37, 5};
        BltImage source(row.source, dims, 1), start(row.dest, dims, 1), expected(row.dest, dims, 1);
        source.Randomise(rng);
        start.Randomise(rng);
        // A blend depends on what the destination already holds, so both destinations must begin
        // with the same bytes.
        expected.bits = start.bits;
        BltWhole(expected, source, row.flags);

        const u32 sourcePitch = source.pitches[0], destPitch = start.pitches[0];
        std::vector<u8> sourceStored = row.sourceUp ? BltRowsReversed(source.bits[0].data(), sourcePitch, dims.y)
                                                    : std::vector<u8>(source.bits[0].begin(), source.bits[0].end());
        std::vector<u8> destStored = row.destUp ? BltRowsReversed(start.bits[0].data(), destPitch, dims.y)
                                                : std::vector<u8>(start.bits[0].begin(), start.bits[0].end());
        // The reversed copy holds only the rows, so the guard is appended here. It follows the
        // last stored row, which for a bottom-up image is the top row of the picture.
        destStored.resize((size_t)destPitch * dims.y + BLT_GUARD_BYTES, BLT_GUARD);
        // The pointer handed over is the picture's top row, which a bottom-up image stores last.
        // With 5 rows of 148 bytes it starts at 4 * 148 = 592, and a pitch of -148 then walks down
        // to row 4 at offset 0. Passing the start of the buffer with a negative pitch would step
        // in front of it.
        const u8* sourceTop = sourceStored.data() + (row.sourceUp ? (size_t)(dims.y - 1) * sourcePitch : 0);
        u8*       destTop   = destStored.data() + (row.destUp ? (size_t)(dims.y - 1) * destPitch : 0);
        ImgBltLevel(destTop, nullptr, row.dest, row.destUp ? -(i32)destPitch : (i32)destPitch, sourceTop, nullptr,
                    row.source, row.sourceUp ? -(i32)sourcePitch : (i32)sourcePitch, &dims, row.flags);

        // Turned the right way up again so that it can be compared with the top-down result; the
        // guard is checked afterwards in destStored, since the reversed copy does not carry it.
        std::vector<u8> got = row.destUp ? BltRowsReversed(destStored.data(), destPitch, dims.y) : destStored;
        EXPECT_EQ(0, std::memcmp(got.data(), expected.bits[0].data(), (size_t)destPitch * dims.y));
        for (u32 i = 0; i < BLT_GUARD_BYTES; ++i)
            ASSERT_EQ(destStored[(size_t)destPitch * dims.y + i], BLT_GUARD) << "guard byte " << i;
    }
}

TEST(ImgBltLevelDeathTest, BlockRowsCannotBeWalkedBottomUp) {
    BltImage dxt(GR_FORMAT_DXT1, {8, 8}, 1), pixels(GR_FORMAT_A8R8G8B8, {8, 8}, 1);
    const Coord2u dims = {8, 8};
    // An 8x8 DXT1 image is two rows of two 8-byte blocks, hence the 16. Walking block rows
    // backwards would still leave the four pixel rows inside each block in their old order, so the
    // call has to refuse instead of giving a scrambled picture.
    EXPECT_EXIT(ImgBltLevel(pixels.bits[0].data(), nullptr, GR_FORMAT_A8R8G8B8, 32, dxt.bits[0].data() + 8, nullptr,
                            GR_FORMAT_DXT1, -16, &dims, 0),
                testing::ExitedWithCode(1), "bottom-up rows of blocks");
}

// ---- Rectangles --------------------------------------------------------------------------

// Random level 0 and every lower level made from the one above, so that exact conversions of
// lower levels and rebuilding them agree wherever the pixels line up.
void MipChain(BltImage& image, std::mt19937& rng) {
    image.Randomise(rng);
    auto bits = image.Pointers();
    const u32 dims[2] = {image.dims.x, image.dims.y};
    // Replaces the random bytes of levels 1 and up with ones derived from level 0.
    ImgMipGenerate(bits.data(), image.format, dims, image.pitches.data(), 1, image.levels);
}

// Pixel formats count as 1x1 blocks and DXT formats as 4x4, which lets the rectangle code below
// use one set of formulas for both.
Coord2u BlockOf(u32 format) {
    Coord2u b;
    ImgFmtGetBlockSize(&b, format);
    return b;
}

// The brute-force answer for a same-format rectangle: level 0 copied, then the whole area the
// rectangle touches on every lower level rebuilt from the level above.
void RectReference(BltImage& dest, const BltImage& source, Coord2u pos, Rect2u rect) {
    const Coord2u block = BlockOf(dest.format);
    // Bits per pixel times pixels per block: DXT5 gives 8 * 16 / 8 = 16 bytes and A8R8G8B8 gives
    // 32 * 1 / 8 = 4.
    const u32 blockBytes = ImgFmtGetBitCount(dest.format) * block.x * block.y / 8;
    // Clips the right and bottom edges to the destination. At x = 12 in a 16-pixel image a
    // rectangle 8 wide keeps min(8, 4) = 4 columns, so x1 is 16. pos must lie inside the image, or
    // the unsigned subtraction wraps.
    const u32 x1 = pos.x + std::min(rect.x1 - rect.x0, dest.dims.x - pos.x);
    const u32 y1 = pos.y + std::min(rect.y1 - rect.y0, dest.dims.y - pos.y);
    for (u32 by = pos.y / block.y; by < y1 / block.y; ++by)
        for (u32 bx = pos.x / block.x; bx < x1 / block.x; ++bx) {
            // The block's offset from pos is added to the rectangle's first source block. Adding
            // bx before subtracting keeps the unsigned result from wrapping, as bx starts at pos.x
            // / block.x.
            const u32 sx = rect.x0 / block.x + bx - pos.x / block.x, sy = rect.y0 / block.y + by - pos.y / block.y;
            std::memcpy(&dest.bits[0][by * dest.pitches[0] + bx * blockBytes],
                        &source.bits[0][sy * source.pitches[0] + sx * blockBytes], blockBytes);
        }
    // Levels go from large to small because each is rebuilt from the one just finished.
    for (u32 level = 1; level < dest.levels; ++level) {
        // One block of this level covers bw x bh pixels of level 0. The start is rounded down and
        // the end up, so a partly touched block is rebuilt whole: for DXT5 at level 1 bw is 8, and
        // columns 4 to 12 touch blocks 0 and 1.
        const u32 bw = block.x << level, bh = block.y << level;
        const u32 bx0 = pos.x / bw, by0 = pos.y / bh, bx1 = (x1 + bw - 1) / bw, by1 = (y1 + bh - 1) / bh;
        const Coord2u upper = dest.LevelDims(level - 1);
        // Each block here is made from 2x2 blocks of the level above, so the area starts at twice
        // the block index, measured in pixels of that upper level.
        const u32 ux = 2 * bx0 * block.x, uy = 2 * by0 * block.y;
        // Near the end of the chain the upper level is smaller than two blocks. For a DXT5 image
        // 32 wide, level 4 reads level 3, which is 4 pixels wide, so 2 * 1 * 4 = 8 is cut to 4.
        const u32 dims[2] = {std::min(2 * (bx1 - bx0) * block.x, upper.x - ux),
                             std::min(2 * (by1 - by0) * block.y, upper.y - uy)};
        // Treats the touched area as a two-level image of its own, with the upper area as level 0.
        // The pitches remain those of the full images, so rows step correctly inside them.
        void* chain[2] = {&dest.bits[level - 1][uy / block.y * dest.pitches[level - 1] + ux / block.x * blockBytes],
                          &dest.bits[level][by0 * dest.pitches[level] + bx0 * blockBytes]};
        const u32 pitches[2] = {dest.pitches[level - 1], dest.pitches[level]};
        ImgMipGenerate(chain, dest.format, dims, pitches, 1, 2);
    }
}

// The rectangle is in source pixels and pos is where its top left corner lands in the destination;
// the size is the rectangle's own, clipped by ImgBltRect. The pass count is returned so that tests
// can check the route as well as the pixels.
u32 BltRect(BltImage& dest, const BltImage& source, Coord2u pos, Rect2u rect, u32 levels) {
    auto d = dest.Pointers();
    auto s = source.ConstPointers();
    u32 passes = 0;
    ImgBltRect(d.data(), dest.Palette(), dest.format, &pos, &dest.dims, dest.pitches.data(), s.data(),
               source.Palette(), source.format, &rect, &source.dims, source.pitches.data(), levels, 0, &passes);
    return passes;
}

TEST(ImgBltRect, AlignedSourceConvertsEveryLevelExactly) {
    // {4, 4, 12, 12} starts at 2 and 1 on levels 1 and 2: whole pixels, so the source's own
    // lower levels are copied even though they are unrelated random pixels here.
    std::mt19937 rng(4);
    BltImage source(GR_FORMAT_A8R8G8B8, {16, 16}, 3), dest(GR_FORMAT_A8R8G8B8, {16, 16}, 3);
    source.Randomise(rng);
    dest.Randomise(rng);
    // Taken before the call, as the pixels outside the rectangle must keep these values.
    BltImage before = dest;
    EXPECT_EQ(BltRect(dest, source, {0, 0}, {4, 4, 12, 12}, 3), 1u);
    for (u32 level = 0; level < 3; ++level) {
        // On levels 0, 1 and 2 the rectangle is 8, 4 and 2 pixels wide, starts at 4, 2 and 1 in
        // the source, and lies in an image 16, 8 and 4 wide.
        const u32 side = 8 >> level, at = 4 >> level, w = 16 >> level;
        for (u32 y = 0; y < w; ++y)
            for (u32 x = 0; x < w; ++x) {
                const u32 got = BltLoad32(&dest.bits[level][4 * (y * w + x)]);
                const bool inside = x < side && y < side;
                const u32 want = inside ? BltLoad32(&source.bits[level][4 * ((y + at) * w + x + at)])
                                        : BltLoad32(&before.bits[level][4 * (y * w + x)]);
                ASSERT_EQ(got, want) << "level " << level << " at " << x << "," << y;
            }
    }
}

TEST(ImgBltRect, HalfPixelEdgeRebuildsTheLevelFromAbove) {
    // {2, 2, 10, 10}: the edge falls on half a pixel at level 2, which is rebuilt over
    // blocks {0, 0, 2, 2} from the destination's level 1.
    std::mt19937 rng(5);
    BltImage source(GR_FORMAT_A8R8G8B8, {16, 16}, 3), dest(GR_FORMAT_A8R8G8B8, {16, 16}, 3);
    source.Randomise(rng);
    dest.Randomise(rng);
    BltImage before = dest;
    EXPECT_EQ(BltRect(dest, source, {0, 0}, {2, 2, 10, 10}, 3), 1u);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            const u32 got = BltLoad32(&dest.bits[1][4 * (y * 8 + x)]);
            // The source corner 2 becomes 1 on level 1, still a whole pixel, so this level is
            // copied with an offset of one pixel. Only level 2 would start at 2 / 4 = 0.5.
            ASSERT_EQ(got, BltLoad32(&source.bits[1][4 * ((y + 1) * 8 + x + 1)])) << x << "," << y;
        }
    // Starting from the result itself, level 2 is built again from level 1. If that changes
    // nothing, the blit made its 2x2 pixels from the destination's own level 1 and did not take
    // the source's unrelated level 2.
    BltImage expected = dest;
    {
        void* chain[2] = {expected.bits[1].data(), expected.bits[2].data()};
        const u32 dims[2] = {4, 4}, pitches[2] = {32, 16};
        ImgMipGenerate(chain, GR_FORMAT_A8R8G8B8, dims, pitches, 1, 2);
    }
    EXPECT_TRUE(dest.SameLevels(expected));
    // The comparison above started from dest and so cannot notice a stray write on level 2 outside
    // the rebuilt pixels; those are compared with the snapshot here.
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x)
            if (x >= 2 || y >= 2) {
                EXPECT_EQ(BltLoad32(&dest.bits[2][4 * (y * 4 + x)]), BltLoad32(&before.bits[2][4 * (y * 4 + x)]));
            }
}

TEST(ImgBltRect, ClippedDestinationConvertsOnlyWhatFits) {
    std::mt19937 rng(6);
    BltImage source(GR_FORMAT_R5G6B5, {16, 16}, 1), dest(GR_FORMAT_A8R8G8B8, {16, 16}, 1);
    source.Randomise(rng);
    dest.Fill(0x11);
    // An 8x8 rectangle at {12, 14} would reach 20 and 22 in a 16x16 image, so only 4 columns and 2
    // rows fit.
    EXPECT_EQ(BltRect(dest, source, {12, 14}, {0, 0, 8, 8}, 1), 1u);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
            const u32 got = BltLoad32(&dest.bits[0][4 * (y * 16 + x)]);
            if (x >= 12 && y >= 14) {
                const u8* s = &source.bits[0][2 * ((y - 14) * 16 + x - 12)];
                const u32 v = s[0] | (s[1] << 8);
                // Each R5G6B5 channel is widened to 8 bits and alpha is set to 255. The two bytes
                // are read low first.
                const u32 want = 0xFF000000u | (EQ_UP(8, 5, v >> 11) << 16) | (EQ_UP(8, 6, (v >> 5) & 0x3F) << 8) |
                                 EQ_UP(8, 5, v & 0x1F);
                ASSERT_EQ(got, want) << x << "," << y;
            } else {
                ASSERT_EQ(got, 0x11111111u) << x << "," << y;
            }
        }
    EXPECT_TRUE(dest.GuardsIntact());
}

TEST(ImgBltRect, TwoPassesThroughTheRectangleBuffer) {
    // A4R4G4B4 into A1R5G5B5 has no direct kernel: the rectangle goes through A8R8G8B8 in a
    // buffer of its own size, and lands where the whole-image conversion puts the same pixels.
    std::mt19937 rng(9);
    BltImage source(GR_FORMAT_A4R4G4B4, {16, 16}, 1), dest(GR_FORMAT_A1R5G5B5, {16, 16}, 1),
        whole(GR_FORMAT_A1R5G5B5, {16, 16}, 1);
    source.Randomise(rng);
    dest.Fill(0x77);
    EXPECT_EQ(BltWhole(whole, source), 2u);
    // The 6x9 rectangle at {10, 4} covers columns 10 to 15 and rows 4 to 12. It ends exactly at
    // the right edge, which is why the test for inside needs no upper limit on x.
    EXPECT_EQ(BltRect(dest, source, {10, 4}, {2, 6, 8, 15}, 1), 2u);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
            const bool inside = x >= 10 && y >= 4 && y < 13;
            const u8* got = &dest.bits[0][2 * (y * 16 + x)];
            // Destination pixel {10, 4} corresponds to source pixel {2, 6}, hence the added 6 and
            // 2. Outside the rectangle the pointer stays null and is not read, as the filler
            // 0x7777 is expected there.
            const u8* want = inside ? &whole.bits[0][2 * ((y - 4 + 6) * 16 + x - 10 + 2)] : nullptr;
            ASSERT_EQ(got[0] | (got[1] << 8), inside ? (want[0] | (want[1] << 8)) : 0x7777) << x << "," << y;
        }
    EXPECT_TRUE(dest.GuardsIntact());
}

// Random rectangles and positions against the brute-force reference, for pixel and block
// formats and images of different sizes and shapes.
TEST(ImgBltRect, RandomRectanglesMatchConvertThenRebuild) {
    struct Shape {
        u32 format;
        Coord2u destDims, sourceDims;
    };
    const Shape shapes[] = {
        {GR_FORMAT_A8R8G8B8, {32, 32}, {32, 32}}, {GR_FORMAT_A8R8G8B8, {64, 16}, {16, 64}},
        {GR_FORMAT_A8R8G8B8, {16, 16}, {64, 64}}, {GR_FORMAT_DXT5, {64, 64}, {32, 32}},
        {GR_FORMAT_DXT5, {32, 16}, {16, 32}},
    };
    std::mt19937 rng(8);
    for (const Shape& shape : shapes) {
        // Both images must have every level that is converted, so the shorter chain decides: 16x16
        // against 64x64 gives min(5, 7) = 5.
        const u32 levels = std::min(ImgCalcLevelCount(&shape.destDims), ImgCalcLevelCount(&shape.sourceDims));
        const Coord2u block = BlockOf(shape.format);
        for (u32 round = 0; round < 60; ++round) {
            BltImage source(shape.format, shape.sourceDims, levels), dest(shape.format, shape.destDims, levels);
            // The reference rebuilds lower levels that the blit may copy from the source, so the
            // two agree only if both images hold true mip chains; plain random levels would
            // differ.
            MipChain(source, rng);
            MipChain(dest, rng);
            // Yields a multiple of step from 0 to limit inclusive: limit 32 and step 4 give nine
            // values, 0 to 32. Corners therefore fall on block edges, which block formats require.
            auto pick = [&rng](u32 limit, u32 step) { return (u32)(rng() % (limit / step + 1)) * step; };
            Rect2u rect;
            // Corners may come out in either order and are swapped into place; equal ones are
            // drawn again, because an empty rectangle breaks a precondition.
            do {
                rect.x0 = pick(shape.sourceDims.x, block.x);
                rect.x1 = pick(shape.sourceDims.x, block.x);
                rect.y0 = pick(shape.sourceDims.y, block.y);
                rect.y1 = pick(shape.sourceDims.y, block.y);
                if (rect.x0 > rect.x1)
                    std::swap(rect.x0, rect.x1);
                if (rect.y0 > rect.y1)
                    std::swap(rect.y0, rect.y1);
            } while (rect.x0 == rect.x1 || rect.y0 == rect.y1);
            // Leaves at least one block inside the destination, while the rectangle may still hang
            // over the right or bottom edge, so clipping is exercised too.
            const Coord2u pos = {pick(shape.destDims.x - block.x, block.x), pick(shape.destDims.y - block.y, block.y)};
            // Copied after the chain is built and before either conversion, so the pixels that
            // stay untouched match from the start.
            BltImage expected = dest;
            RectReference(expected, source, pos, rect);
            EXPECT_EQ(BltRect(dest, source, pos, rect, levels), 1u);
            for (u32 k = 0; k < levels; ++k)
                ASSERT_EQ(0, std::memcmp(dest.bits[k].data(), expected.bits[k].data(), dest.LevelBytes(k)))
                    << "format " << shape.format << " level " << k << " rect " << rect.x0 << "," << rect.y0 << ","
                    << rect.x1 << "," << rect.y1 << " at " << pos.x << "," << pos.y;
            ASSERT_TRUE(dest.GuardsIntact());
        }
    }
}

TEST(ImgBltRectDeathTest, BrokenPreconditions) {
    BltImage a(GR_FORMAT_A8R8G8B8, {16, 16}, 1), dxt(GR_FORMAT_DXT1, {16, 16}, 1);
    // Zero width: x0 and x1 are both 0.
    EXPECT_EXIT(BltRect(a, a, {0, 0}, {0, 0, 0, 4}, 1), testing::ExitedWithCode(1), "level");
    // Column 2 lies inside a 4x4 block, as 2 & 3 is not 0, and part of a block cannot be written.
    EXPECT_EXIT(BltRect(dxt, dxt, {2, 0}, {0, 0, 4, 4}, 1), testing::ExitedWithCode(1), "destRect.x0 & destBlockMaskX");
    // Clipping applies to the destination only; a rectangle reaching to 20 in a source 16 wide is
    // an error.
    EXPECT_EXIT(BltRect(a, a, {0, 0}, {0, 0, 20, 4}, 1), testing::ExitedWithCode(1), "sourceRect->x1 <= sourceDims->x");
    // 12 is not a power of two, and destination sides have to be, even when a single level is
    // converted.
    BltImage odd(GR_FORMAT_A8R8G8B8, {12, 16}, 1);
    EXPECT_EXIT(BltRect(odd, a, {0, 0}, {0, 0, 4, 4}, 1), testing::ExitedWithCode(1), "MathIsPow2\\(destDims->x\\)");
}

}  // namespace
