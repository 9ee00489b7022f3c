// The graphics core's image front: reading by probing with and without pixels and palettes,
// writers chosen by extension, mip completion through A8R8G8B8, whole-file replacement (also
// against a writer killed at any moment) and the stepped completion of downloaded textures.
#include "Engine/Gr/GrImage.h"

#include "Base/Os/Mem.h"
#include "Base/Os/MemStats.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgQtex.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// Writes an image of format and dims through GrImageWriteMemory.
Bytes Write(const char16_t* name, u32 format, const u32 dims[2], u32 levels, const u8* pixels, const u32* palette) {
    void* pal = nullptr;
    // GrImageAlloc hands back a table of level pointers, indexed by level. The palette pointer is
    // asked for only when the caller has a palette; without one pal stays null and goes to the
    // writer as null.
    void** bits = (void**)GrImageAlloc(format, dims, levels, palette ? &pal : nullptr);
    const Coord2u d{dims[0], dims[1]};
    // Each level is filled from the start of pixels, so the buffer needs no more than level 0's
    // size. The loop runs on levels as given: a count of 0 would fill nothing, and one beyond the
    // chain would index past the table.
    for (u32 n = 0; n < levels; ++n)
        std::memcpy(bits[n], pixels, ImgCalcFormatLevelSize(format, &d, n));
    if (palette)
        std::memcpy(pal, palette, 1024);
    TArray<u8> out;
    const bool ok = GrImageWriteMemory(&out, name, bits, pal, format, dims, levels);
    GrImageFree(bits);
    // A failed write comes back as an empty vector, which callers test for.
    return ok ? Bytes(out.begin(), out.end()) : Bytes{};
}

// Writes the same P8 image three times and reads it with no palette pointer, which asks for
// expansion. The format must follow the palette's alpha: 24-bit when it is all opaque or not
// stored, 32-bit when one entry is translucent.
TEST(GrImage, PalettedFilesWithoutPaletteAreExpandedByAlpha) {
    const u32 dims[2] = {4, 2};
    const u8 pixels[8] = {0, 1, 2, 3, 3, 2, 1, 0};
    u32 palette[256];
    // Entry 1 is 0xFF102030 and entry 2 is 0xFF204060. For large i the product carries past bit
    // 23, but the or with 0xFF000000 keeps every entry opaque.
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | i * 0x00102030u;
    struct Row {
        const char16_t* name;
        bool translucent;
        u32 format;
    };
    // PCX palettes carry no alpha; a TGA colour map carries it.
    for (const Row& row : {Row{u"a.pcx", false, GR_FORMAT_R8G8B8}, Row{u"a.tga", false, GR_FORMAT_R8G8B8},
                           Row{u"a.tga", true, GR_FORMAT_A8R8G8B8}}) {
        // The copy keeps a translucent entry set for one row out of the shared palette.
        u32 pal[256];
        std::memcpy(pal, palette, sizeof(pal));
        if (row.translucent)
            pal[2] = 0x80112233u;
        const Bytes file = Write(row.name, GR_FORMAT_P8, dims, 1, pixels, pal);
        ASSERT_FALSE(file.empty());
        void* bits = nullptr;
        u32 format = 0, levels = 0, d[2] = {};
        ASSERT_TRUE(GrImageReadMemory((u32)file.size(), file.data(), &bits, nullptr, &format, d, &levels));
        EXPECT_EQ(format, row.format);
        EXPECT_EQ(levels, 1u);
        const u8* p = (const u8*)((void**)bits)[0];
        // Pixel 2 of the top row has index 2, so the expanded word must be that whole palette
        // entry, alpha included.
        if (format == GR_FORMAT_A8R8G8B8) {
            EXPECT_EQ(((const u32*)p)[2], 0x80112233u);
        } else {
            // R8G8B8 pixels lie in memory as blue, green, red, so byte 5 is the red of pixel 1.
            // Its index is 1, and red of 0xFF102030 is 0x10.
            EXPECT_EQ(p[3 * 1 + 2], (u8)(pal[1] >> 16));
        }
        GrImageFree(bits);

        // Format and dims alone: no pixels kept, the same answer.
        u32 onlyFormat = 0;
        ASSERT_TRUE(GrImageReadMemory((u32)file.size(), file.data(), nullptr, nullptr, &onlyFormat, d, nullptr));
        EXPECT_EQ(onlyFormat, row.format);
        EXPECT_EQ(d[0], 4u);

        // With a palette asked for, the image stays paletted.
        void* keep = nullptr;
        void* keepPalette = nullptr;
        ASSERT_TRUE(GrImageReadMemory((u32)file.size(), file.data(), &keep, &keepPalette, &format, d, &levels));
        EXPECT_EQ(format, GR_FORMAT_P8);
        // The entry read back must carry the alpha the row gave it, 0x80 in the translucent case
        // and 0xFF otherwise.
        EXPECT_EQ(((const u32*)keepPalette)[2], pal[2]);
        GrImageFree(keep);
    }

    // The outputs start with values that are not their cleared state, so the checks below prove
    // that a failing read resets them rather than leaves them alone.
    void* bits = (void*)1;
    u32 format = 0, levels = 9, d[2] = {7, 7};
    const u8 junk[40] = {};
    EXPECT_FALSE(GrImageReadMemory(sizeof(junk), junk, &bits, nullptr, &format, d, &levels));
    EXPECT_EQ(bits, nullptr);
    EXPECT_EQ(format, GR_FORMATS);
    // The or is 0 only if both dims and the level count are all 0.
    EXPECT_EQ(d[0] | d[1] | levels, 0u);
    // A length of 0 must fail even though the pointer is valid.
    EXPECT_FALSE(GrImageReadMemory(0, junk, &bits, nullptr, &format, d, &levels));
}

// The allocation counter stands in for timing: a read that asks for no pixels may not allocate at
// all, yet must give the format, dims and level count of a full read.
TEST(GrImage, SizeOnlyReadOfPalettedFilesDecodesNoPixels) {
    // Large enough that a decode would show; the answer must match a full read's.
    const u32 dims[2] = {512, 256};
    std::vector<u8> pixels(dims[0] * dims[1]);
    // 7 is odd, so the indices run through all 256 values before repeating, and neighbours differ,
    // which leaves the run-length writers no runs to shorten.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (u8)(i * 7);
    u32 palette[256];
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u | i * 0x00010203u;
    // With one translucent entry the size-only read has to look at the palette's alpha where the
    // format stores it, as a TGA colour map does; guessing an opaque format would then differ from
    // the full read.
    palette[9] = 0x40102030u;
    for (const char16_t* name : {u"a.bmp", u"a.rle", u"a.pcx", u"a.dcx", u"a.psd", u"a.tga"}) {
        // Characters 2 to 4 are the three letters after "a."; they are ASCII, so the cast to char
        // loses nothing.
        SCOPED_TRACE(testing::Message() << (char)name[2] << (char)name[3] << (char)name[4]);
        const Bytes file = Write(name, GR_FORMAT_P8, dims, 1, pixels.data(), palette);
        ASSERT_FALSE(file.empty());
        void* bits = nullptr;
        u32 fullFormat = 0, d[2] = {}, levels = 0;
        ASSERT_TRUE(GrImageReadMemory((u32)file.size(), file.data(), &bits, nullptr, &fullFormat, d, &levels));
        GrImageFree(bits);

        u32 format = 0;
        // Taken after the full read, so that read's own allocations stay out of the comparison.
        const u64 allocations = MemGetAllocCount();
        ASSERT_TRUE(GrImageReadMemory((u32)file.size(), file.data(), nullptr, nullptr, &format, d, &levels));
        EXPECT_EQ(MemGetAllocCount(), allocations);
        EXPECT_EQ(format, fullFormat);
        EXPECT_EQ(d[0], dims[0]);
        EXPECT_EQ(d[1], dims[1]);
        EXPECT_EQ(levels, 1u);
    }
}

// The rows fix how the extension is found: case does not matter, a bare "dds" counts as one, the
// last dot decides in "a.b.tga", and a dot in a directory name does not count. A known extension
// can still refuse a format, as jpg does with A8R8G8B8 while it takes X8R8G8B8.
TEST(GrImage, WriterByExtension) {
    const u32 dims[2] = {4, 4};
    u8 pixels[64];
    // 64 bytes are enough for the largest row, 4 x 4 pixels of 4 bytes. For L8 the raw file begins
    // with these very values: 0, 5, 10, 15.
    for (u32 i = 0; i < 64; ++i)
        pixels[i] = (u8)(i * 5);
    struct Row {
        const char16_t* name;
        u32 format;
        const char* magic;  // the first bytes, or null when the write must fail
    };
    const Row rows[] = {
        {u"shot.BMP", GR_FORMAT_R8G8B8, "BM"},
        {u"dds", GR_FORMAT_R8G8B8, "DDS "},
        {u"a.b.tga", GR_FORMAT_R8G8B8, "\0\0\2"},
        {u"C:\\dir.psd\\name", GR_FORMAT_R8G8B8, nullptr},
        {u"x.psd", GR_FORMAT_A8R8G8B8, "8BPS"},
        {u"x.qtex", GR_FORMAT_DXT1, "QTEXDXT1"},
        {u"x.QTTX", GR_FORMAT_DXT1, "QTTXDXT1"},
        {u"x.jpg", GR_FORMAT_X8R8G8B8, "\xFF\xD8\xFF"},
        {u"x.jpg", GR_FORMAT_A8R8G8B8, nullptr},
        {u"x.pcx", GR_FORMAT_R8G8B8, "\x0A\x05\x01\x08"},
        {u"x.raw", GR_FORMAT_L8, "\0\5\x0A\x0F"},
        {u"x.xyz", GR_FORMAT_R8G8B8, nullptr},
        {u"x.", GR_FORMAT_R8G8B8, nullptr},
    };
    for (const Row& row : rows) {
        const Bytes file = Write(row.name, row.format, dims, 1, pixels, nullptr);
        // Write reports failure as an empty vector, so that is all a row without magic can check.
        if (!row.magic) {
            EXPECT_TRUE(file.empty());
            continue;
        }
        // strlen would give 0 for a magic that starts with a zero byte, and the comparison would
        // pass on anything. Those rows compare three bytes instead: 0, 0, 2 for the TGA and 0, 5,
        // 10 for the raw file.
        const size_t n = row.magic[0] ? std::strlen(row.magic) : 3;
        // Stops the test here if the file is shorter than the magic, since memcmp would read past
        // its end.
        ASSERT_GE(file.size(), n);
        EXPECT_EQ(std::memcmp(file.data(), row.magic, n), 0);
    }
    // Level counts: 0 or too many write the full chain.
    const u32 wide[2] = {8, 8};
    u8 big[256] = {};
    for (u32 levels : {0u, 9u}) {
        // The image gets its full chain of 8, 4, 2 and 1 pixels a side, because the writer is
        // expected to read all four levels whatever count it is told. Write cannot be used: it
        // takes levels as its loop count, and 9 would run past the table.
        void** bits = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, wide, 0, nullptr);
        // The levels take 256, 64, 16 and 4 bytes, so the 256 bytes of big cover the largest.
        for (u32 n = 0; n < 4; ++n)
            std::memcpy(bits[n], big, 4u * (8 >> n) * (8 >> n));
        TArray<u8> out;
        ASSERT_TRUE(GrImageWriteMemory(&out, u"m.dds", bits, nullptr, GR_FORMAT_A8R8G8B8, wide, levels));
        u32 count;
        // The mip count of a DDS file is at byte 28: 4 bytes of magic, then 24 bytes into the
        // header.
        std::memcpy(&count, out.Ptr() + 28, 4);
        EXPECT_EQ(count, 4u);
        GrImageFree(bits);
    }
}

// Takes a good file of each format and overwrites only its width field, so a refusal can be put
// down to the size. The widths are 0, one above 16384, and the largest that two bytes hold.
TEST(GrImage, CraftedSizesAreRefusedInEveryFormat) {
    const u32 dims[2] = {8, 4};
    u8 pixels[8 * 4 * 4] = {};
    struct Row {
        const char16_t* name;
        u32 format;
        u32 offset;  // of the width field
        u32 bytes;   // 2 or 4
        bool bigEndian;
    };
    // The offsets follow from the headers. In a DDS the magic, header size, flags and height come
    // first, 4 bytes each, so the width is at 16. In a PSD 14 bytes and a 4-byte height precede
    // it, and its numbers are big-endian.
    const Row rows[] = {
        {u"a.bmp", GR_FORMAT_R8G8B8, 18, 4, false}, {u"a.dds", GR_FORMAT_A8R8G8B8, 16, 4, false},
        {u"a.psd", GR_FORMAT_R8G8B8, 18, 4, true},  {u"a.tga", GR_FORMAT_R8G8B8, 12, 2, false},
        {u"a.qtex", GR_FORMAT_DXT5, 8, 2, false},
    };
    for (const Row& row : rows) {
        const Bytes good = Write(row.name, row.format, dims, 1, pixels, nullptr);
        u32 format;
        // The untouched file must read, or the refusals below would prove nothing.
        ASSERT_TRUE(GrImageReadMemory((u32)good.size(), good.data(), nullptr, nullptr, &format, nullptr, nullptr));
        for (u32 width : {0u, 16385u, 65535u}) {
            Bytes file = good;
            // Byte i of the width, lowest first, goes to place i, or to the mirrored place for
            // big-endian. 16385 is 0x4001: the BMP gets 01 at 18 and 40 at 19, the PSD 40 at 20
            // and 01 at 21. The remaining bytes of a 4-byte field become 0.
            for (u32 i = 0; i < row.bytes; ++i)
                file[row.offset + (row.bigEndian ? row.bytes - 1 - i : i)] = (u8)(width >> (8 * i));
            void* bits = nullptr;
            EXPECT_FALSE(GrImageReadMemory((u32)file.size(), file.data(), &bits, nullptr, &format, nullptr, nullptr))
                << row.format << " " << width;
        }
    }
    // A 21-byte texture file claiming 65535 x 65535 DXT5.
    const u8 claim[21] = {'Q', 'T', 'E', 'X', 'D', 'X', 'T', '5', 0xFF, 0xFF, 0xFF, 0xFF, 9, 0, 0, 0, 0, 0, 0, 0, 0};
    u32 format;
    // 65535 pixels round up to 16384 blocks a side. 16384 x 16384 blocks of 16 bytes are exactly
    // 2^32 bytes, which is 0 in 32 bits, so a size worked out in a u32 would make this tiny file
    // look complete.
    EXPECT_FALSE(GrImageReadMemory(sizeof(claim), claim, nullptr, nullptr, &format, nullptr, nullptr));
}

// Level 0 must stay the same byte for byte. Decoding and encoding random DXT1 blocks again would
// be likely to change them, so the comparison shows that level 0 is read as the source and not
// written back.
TEST(GrImage, GenerateMipsThroughArgbLeavesLevelZero) {
    const u32 dims[2] = {16, 16};
    void** bits = (void**)GrImageAlloc(GR_FORMAT_DXT1, dims, 0, nullptr);
    // The fixed seed gives the same blocks on every run.
    std::mt19937 rng(1);
    // 16 x 16 pixels are 4 x 4 blocks of 8 bytes, 128 bytes in all.
    for (u32 i = 0; i < 128; ++i)
        ((u8*)bits[0])[i] = (u8)rng();
    // Marks the first block of levels 1 to 4. Levels 2 to 4 have just that one block; level 1 has
    // four, and its other three are neither marked nor checked.
    for (u32 n = 1; n < 5; ++n)
        std::memset(bits[n], 0xAB, 8);
    const Bytes level0((u8*)bits[0], (u8*)bits[0] + 128);
    GrImageGenerateMips(bits, nullptr, GR_FORMAT_DXT1, dims, 1, 0, 0.5f);
    EXPECT_EQ(Bytes((u8*)bits[0], (u8*)bits[0] + 128), level0);
    // Any change to the marker shows that the level was written; the colours themselves are not
    // judged here.
    for (u32 n = 1; n < 5; ++n)
        EXPECT_NE(std::memcmp(bits[n], "\xAB\xAB\xAB\xAB\xAB\xAB\xAB\xAB", 8), 0) << n;
    GrImageFree(bits);
}

// ---- Pixels: flips, rectangles and scaling ----------------------------------------------------------
namespace {

// An A8R8G8B8 image of the full chain whose pixel (x, y) of level n is 0xFF000000 | n << 16 | y << 8 | x.
void** Numbered(const u32 dims[2]) {
    void** bits = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 0, nullptr);
    const Coord2u d{dims[0], dims[1]};
    for (u32 n = 0; n < ImgCalcLevelCount(&d); ++n) {
        // A side halves per level but does not fall below 1: 4 x 2 gives 2 x 1 and then 1 x 1.
        const u32 w = std::max(1u, dims[0] >> n), h = std::max(1u, dims[1] >> n);
        // x and y have 8 bits each in the word, so the numbering is unique only up to 256 pixels a
        // side.
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x)
                ((u32*)bits[n])[y * w + x] = 0xFF000000u | n << 16 | y << 8 | x;
    }
    return bits;
}

// The A8R8G8B8 word 0xAARRGGBB as A8B8G8R8 holds it.
u32 Swapped(u32 argb) {
    // Alpha and green stay, red and blue change places: 0xFF336699 becomes 0xFF996633. Applying it
    // twice gives the word back, so it serves for both directions of conversion.
    return (argb & 0xFF00FF00u) | (argb >> 16 & 0xFF) | (argb & 0xFF) << 16;
}

}  // namespace

// Each pixel holds its own level and position, so after a flip its value tells where it came from.
// The cases show that a maxLevels of 0 turns the whole chain and that no flags turn nothing.
TEST(GrImage, FlipTurnsTheLevelsItIsGivenInPlace) {
    const u32 dims[2] = {4, 2};
    struct Case {
        u32 flags, maxLevels;
        u32 levelsFlipped;  // of the three
    } cases[] = {{GR_IMAGE_FLIP_HORIZONTAL, 0, 3}, {GR_IMAGE_FLIP_VERTICAL, 0, 3},
                 {GR_IMAGE_FLIP_HORIZONTAL | GR_IMAGE_FLIP_VERTICAL, 0, 3}, {GR_IMAGE_FLIP_HORIZONTAL, 1, 1},
                 {GR_IMAGE_FLIP_VERTICAL, 2, 2}, {0, 0, 0}};
    for (const Case& c : cases) {
        void** bits = Numbered(dims);
        GrImageFlip(bits, GR_FORMAT_A8R8G8B8, dims, c.maxLevels, c.flags);
        // 4 x 2 has the three levels 4 x 2, 2 x 1 and 1 x 1.
        for (u32 n = 0; n < 3; ++n) {
            const u32  w = std::max(1u, dims[0] >> n), h = std::max(1u, dims[1] >> n);
            const bool flipped = n < c.levelsFlipped;
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x) {
                    // The pixel expected at x is the one mirrored within this level's own width:
                    // at level 0, x 0 wants the pixel from 3; at level 1, from 1. On the 1 x 1
                    // level a flip changes nothing.
                    const u32 sx = flipped && (c.flags & GR_IMAGE_FLIP_HORIZONTAL) ? w - 1 - x : x;
                    const u32 sy = flipped && (c.flags & GR_IMAGE_FLIP_VERTICAL) ? h - 1 - y : y;
                    EXPECT_EQ(((u32*)bits[n])[y * w + x], 0xFF000000u | n << 16 | sy << 8 | sx)
                        << "flags " << c.flags << " max " << c.maxLevels << " level " << n << " at " << x << ", " << y;
                }
        }
        GrImageFree(bits);
    }
}

TEST(GrImage, BltRectCopiesTheRectangleOfEveryLevelConvertingAndLeavesTheRestAlone) {
    const u32 sourceDims[2] = {8, 8}, destDims[2] = {16, 8};
    struct Case {
        u32 rect[4];
        u32 pos[2];
        u32 maxLevels, levels;
    } cases[] = {{{2, 4, 6, 8}, {8, 0}, 1, 1}, {{0, 0, 8, 8}, {4, 0}, 3, 3}, {{4, 0, 8, 4}, {0, 4}, 2, 2},
                 {{0, 0, 8, 8}, {8, 0}, 0, 4}};  // all levels: the source's chain of 4, not the destination's 5
    for (const Case& c : cases) {
        void** source = Numbered(sourceDims);
        // The destination has the other channel order, so a plain memory copy would fail, and one
        // more level than the source: 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x 1.
        void** dest   = (void**)GrImageAlloc(GR_FORMAT_A8B8G8R8, destDims, 0, nullptr);
        for (u32 n = 0; n < 5; ++n)
            std::fill_n((u32*)dest[n], std::max(1u, 16u >> n) * std::max(1u, 8u >> n), 0x12345678u);
        GrImageBltRect(dest, nullptr, GR_FORMAT_A8B8G8R8, c.pos, destDims, source, nullptr, GR_FORMAT_A8R8G8B8, c.rect,
                       sourceDims, c.maxLevels, 0);
        // Level n copies the rectangle shifted right by n to the position shifted right by n.
        for (u32 n = 0; n < 5; ++n) {
            const u32 w = std::max(1u, 16u >> n), h = std::max(1u, 8u >> n);
            for (u32 y = 0; y < h; ++y)
                for (u32 x = 0; x < w; ++x) {
                    // Maps a destination pixel back to the source. In the first case, position 8,
                    // 0 and rectangle from 2, 4, destination 9, 1 wants source 3, 5. The sum is
                    // signed because pixels left of or above the position come out below the
                    // rectangle's start.
                    const i32  sx = (i32)x - (i32)(c.pos[0] >> n) + (i32)(c.rect[0] >> n);
                    const i32  sy = (i32)y - (i32)(c.pos[1] >> n) + (i32)(c.rect[1] >> n);
                    // A pixel is expected to be copied if its level is and its source lies in the
                    // shifted rectangle. In the last case level 3 is a single pixel that lands at
                    // x 1 of the 2 x 1 destination level; level 4 is past the source's chain and
                    // keeps the filler.
                    const bool in = n < c.levels && sx >= (i32)(c.rect[0] >> n) && sx < (i32)std::max(c.rect[0] >> n, c.rect[2] >> n) &&
                                    sy >= (i32)(c.rect[1] >> n) && sy < (i32)std::max(c.rect[1] >> n, c.rect[3] >> n);
                    const u32 want = in ? Swapped(0xFF000000u | n << 16 | (u32)sy << 8 | (u32)sx) : 0x12345678u;
                    EXPECT_EQ(((u32*)dest[n])[y * w + x], want) << "level " << n << " at " << x << ", " << y;
                }
        }
        GrImageFree(source);
        GrImageFree(dest);
    }
}

// A uniform image stays uniform at any size, through every format path (the source converted to
// A8R8G8B8 first, the result converted to the destination's format last).
TEST(GrImage, ScaleResamplesLevelZeroThroughA8R8G8B8) {
    // The same raw word fills the source whatever its format, so the wanted word is swapped
    // exactly where the two formats differ. The sizes cover growing one side while shrinking the
    // other, and sides that are no power of two.
    struct Case {
        u32 sourceFormat, destFormat;
        u32 sourceDims[2], destDims[2];
        u32 want;  // every destination word
    } cases[] = {
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_A8R8G8B8, {4, 4}, {8, 2}, 0xFF336699u},
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_A8B8G8R8, {4, 4}, {3, 5}, Swapped(0xFF336699u)},
        {GR_FORMAT_A8B8G8R8, GR_FORMAT_A8R8G8B8, {8, 8}, {2, 2}, Swapped(0xFF336699u)},
        {GR_FORMAT_A8B8G8R8, GR_FORMAT_A8B8G8R8, {2, 8}, {16, 1}, 0xFF336699u},
    };
    for (const Case& c : cases) {
        void** source = (void**)GrImageAlloc(c.sourceFormat, c.sourceDims, 1, nullptr);
        std::fill_n((u32*)source[0], c.sourceDims[0] * c.sourceDims[1], 0xFF336699u);
        void** dest = (void**)GrImageAlloc(c.destFormat, c.destDims, 1, nullptr);
        GrImageScale(dest, nullptr, c.destFormat, c.destDims, source, nullptr, c.sourceFormat, c.sourceDims, 0.5f);
        for (u32 i = 0; i < c.destDims[0] * c.destDims[1]; ++i)
            EXPECT_EQ(((u32*)dest[0])[i], c.want) << c.sourceFormat << " to " << c.destFormat << ", word " << i;
        GrImageFree(source);
        GrImageFree(dest);
    }
    // Scaling keeps where things are: a left half black and a right half white come out dark on
    // the left and light on the right.
    const u32 sourceDims[2] = {8, 8}, destDims[2] = {4, 4};
    void**    source = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, sourceDims, 1, nullptr);
    // i % 8 is the column; every row is the same, so only the horizontal filter can change a
    // value.
    for (u32 i = 0; i < 64; ++i)
        ((u32*)source[0])[i] = i % 8 < 4 ? 0xFF000000u : 0xFFFFFFFFu;
    void** dest = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, destDims, 1, nullptr);
    GrImageScale(dest, nullptr, GR_FORMAT_A8R8G8B8, destDims, source, nullptr, GR_FORMAT_A8R8G8B8, sourceDims, 0.5f);
    // Only the outer columns are checked. With the taps given for the next test at sharpness 0.5,
    // column 0 comes to 255 x -1/16, clamped to 0, and column 3 to 255 x 17/16, clamped to 255;
    // the bounds leave wide room around both.
    for (u32 y = 0; y < 4; ++y) {
        EXPECT_LT(((u32*)dest[0])[y * 4] & 0xFF, 0x40u) << y;
        EXPECT_GT(((u32*)dest[0])[y * 4 + 3] & 0xFF, 0xC0u) << y;
    }
    GrImageFree(source);
    GrImageFree(dest);
}

// Halving runs the cubic taps 2x - 1 .. 2x + 2 (wrapped) with the weights -s/8, 1/2 + s/8,
// 1/2 + s/8, -s/8 of the caller's sharpness s. Columns 0, 0, 0, 0, 80, 80, 80, 80 (rows alike)
// halve to 80 + 10 s at columns 2 and 3, and to -10 s, clamped to 0, at columns 0 and 1.
TEST(GrImage, ScaleUsesTheCallersSharpness) {
    const u32 sourceDims[2] = {8, 2}, destDims[2] = {4, 1};
    for (const float sharpness : {0.5f, 1.0f}) {
        void** source = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, sourceDims, 1, nullptr);
        for (u32 i = 0; i < 16; ++i)
            ((u32*)source[0])[i] = 0xFF000000u | (i % 8 < 4 ? 0u : 80u);
        void** dest = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, destDims, 1, nullptr);
        GrImageScale(dest, nullptr, GR_FORMAT_A8R8G8B8, destDims, source, nullptr, GR_FORMAT_A8R8G8B8, sourceDims,
                     sharpness);
        // 85 for sharpness 0.5 and 90 for 1.0. The tolerance of 1 below allows for rounding but
        // still tells the two apart, so a fixed sharpness would fail one of the rounds.
        const float want[4] = {0, 0, 80 + 10 * sharpness, 80 + 10 * sharpness};
        for (u32 x = 0; x < 4; ++x) {
            const u32 word = ((u32*)dest[0])[x];
            EXPECT_NEAR((float)(word & 0xFF), want[x], 1.0f) << "sharpness " << sharpness << ", column " << x;
            // Red and green must stay 0 and alpha 255: the weights add up to 1, and an overshoot
            // in blue may not spill into its neighbours.
            EXPECT_EQ(word & 0xFFFFFF00u, 0xFF000000u) << "sharpness " << sharpness << ", column " << x;
        }
        GrImageFree(source);
        GrImageFree(dest);
    }
}

// A result of 0 means the data is not for this call; a texture file is completed over repeated
// calls that carry their progress in state.
TEST(GrImage, QtexStepOnlyForTextureFiles) {
    TArray<u8> out;
    QtexBloatState* state = nullptr;
    // Three bytes are too short for the four-letter tag, and a QTTX file has the wrong one. Both
    // must leave state null, as nothing was begun.
    EXPECT_EQ(GrImageQtexStep(3, "QTE", &out, &state), 0);
    EXPECT_EQ(GrImageQtexStep(20, "QTTXDXT1............", &out, &state), 0);
    EXPECT_EQ(state, nullptr);

    const u32 dims[2] = {8, 8};
    u8 blocks[32];
    // 8 x 8 DXT1 is four blocks of 8 bytes, the whole of level 0.
    for (u32 i = 0; i < 32; ++i)
        blocks[i] = (u8)(i * 11);
    const Bytes thin = Write(u"t.qtex", GR_FORMAT_DXT1, dims, 1, blocks, nullptr);
    TArray<u8> stepped;
    // Declared outside the loop because the last call's result is the one that counts. The loop
    // must run at least once, since state is null before the first call and null again when the
    // work is done.
    int result;
    do
        result = GrImageQtexStep((u32)thin.size(), thin.data(), &stepped, &state);
    while (state);
    EXPECT_EQ(result, 1);
    TArray<u8> once;
    // Without a state pointer the same work is done in one call, and the stepped result must match
    // it byte for byte.
    EXPECT_EQ(ImgQtexBloat((u32)thin.size(), thin.data(), &once, nullptr), 1);
    EXPECT_EQ(Bytes(stepped.begin(), stepped.end()), Bytes(once.begin(), once.end()));
    void* bits = nullptr;
    u32 format, levels, d[2];
    ASSERT_TRUE(GrImageReadMemory(once.Count(), once.Ptr(), &bits, nullptr, &format, d, &levels));
    // The thin file had one level; the completed one has the full chain of 8, 4, 2 and 1.
    EXPECT_EQ(levels, 4u);
    GrImageFree(bits);
}

class GrImageFile : public vytest::TempDirTest {};

// A file that cannot be opened gives an empty vector and no error; the test of the killed writer
// relies on that.
Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

TEST_F(GrImageFile, WriteReplacesWholeAndReadsBack) {
    // Three pixels of 3 bytes make rows of 9 bytes, which a BMP pads to 12. The 18 bytes compare
    // equal only if the padding is added on writing and dropped again on reading.
    const u32 dims[2] = {3, 2};
    void** bits = (void**)GrImageAlloc(GR_FORMAT_R8G8B8, dims, 1, nullptr);
    for (u32 i = 0; i < 18; ++i)
        ((u8*)bits[0])[i] = (u8)(i * 9);
    const std::u16string path = WidePath("shot.bmp");
    { std::ofstream(Path("shot.bmp")) << "an older, longer file that must be replaced whole........"; }
    ASSERT_TRUE(GrImageWriteFile(path.c_str(), bits, nullptr, GR_FORMAT_R8G8B8, dims, 1));
    void* back = nullptr;
    u32 format, levels, d[2];
    ASSERT_TRUE(GrImageReadFile(path.c_str(), &back, nullptr, &format, d, &levels));
    EXPECT_EQ(format, GR_FORMAT_R8G8B8);
    EXPECT_EQ(std::memcmp(((void**)back)[0], bits[0], 18), 0);
    GrImageFree(back);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Path("")), {}), 1);  // no temporary left

    // A missing directory, an unknown extension and a missing file must each be reported as
    // failure. The image is still needed for these writes, so it is freed after them.
    EXPECT_FALSE(GrImageWriteFile(WidePath("missing/dir/shot.bmp").c_str(), bits, nullptr, GR_FORMAT_R8G8B8, dims, 1));
    EXPECT_FALSE(GrImageWriteFile(WidePath("shot.xyz").c_str(), bits, nullptr, GR_FORMAT_R8G8B8, dims, 1));
    EXPECT_FALSE(GrImageReadFile(WidePath("none.bmp").c_str(), &back, nullptr, &format, d, &levels));
    GrImageFree(bits);
}

TEST_F(GrImageFile, KilledWriterNeverLeavesATruncatedFile) {
    // A child rewrites a 1 MB image in a loop, alternating two contents; the parent kills it at
    // once or after a random number of completed writes and finds one of the two files whole.
    const u32 dims[2] = {512, 512};
    const std::u16string path = WidePath("big.tga");
    std::vector<Bytes> expected;
    for (u32 variant = 0; variant < 2; ++variant) {
        std::vector<u8> pixels(512 * 512 * 4);
        // Variant 0 multiplies by 13 and variant 1 by 7, as the child does for even and odd n; the
        // two formulas must stay alike. i >> 11 adds the row number, since a row is 512 x 4 = 2048
        // bytes.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (u8)(i * (variant ? 7 : 13) + (i >> 11));
        expected.push_back(Write(u"big.tga", GR_FORMAT_A8R8G8B8, dims, 1, pixels.data(), nullptr));
    }
    std::mt19937 rng(3);
    for (u32 round = 0; round < 12; ++round) {
        // The child sends one byte for each completed write, so the parent can wait for a given
        // number of them without sleeping.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            void** bits = (void**)GrImageAlloc(GR_FORMAT_A8R8G8B8, dims, 1, nullptr);
            for (u32 n = 0;; ++n) {
                std::vector<u8> pixels(512 * 512 * 4);
                for (size_t i = 0; i < pixels.size(); ++i)
                    pixels[i] = (u8)(i * (n % 2 ? 7 : 13) + (i >> 11));
                std::memcpy(bits[0], pixels.data(), pixels.size());
                // _exit ends the child without running the exit handlers and buffers it inherited
                // from the test process.
                if (!GrImageWriteFile(path.c_str(), bits, nullptr, GR_FORMAT_A8R8G8B8, dims, 1))
                    _exit(2);
                const char one = 1;
                (void)!write(ready[1], &one, 1);  // one completed write
            }
        }
        // With its own copy of the write end closed, the parent's read returns 0 if the child dies
        // early, and the assert fails instead of waiting for ever.
        close(ready[1]);
        const u32 writes = rng() % 4;  // 0: kill while the first write of the round runs
        char byte;
        for (u32 i = 0; i < writes; ++i)
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
        // SIGKILL cannot be caught, so the child gets no chance to tidy up a half-written file.
        kill(child, SIGKILL);
        int status;
        // Waits until the child is really gone, so nothing can write to the file while it is read
        // below.
        waitpid(child, &status, 0);
        close(ready[0]);
        const Bytes file = ReadBytes(Path("big.tga").string());
        if (file.empty() && round == 0 && writes == 0)
            continue;  // nothing written yet
        // Either content is accepted, because the child may have finished further writes between
        // its last counted byte and the kill.
        EXPECT_TRUE(file == expected[0] || file == expected[1]) << "round " << round << ", " << file.size() << " bytes";
    }
}

}  // namespace
