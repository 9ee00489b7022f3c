// Image blocks: layout, allocation, cube blocks, level resizing, ownership tests and pitches.
#include "Engine/Gr/Img/Img.h"

#include "Base/Os/Mem.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Slot size, kept short because the expected offsets below are written as a number of table slots
// plus pixel bytes.
constexpr u32 S = IMG_MEM_SLOT_BYTES;

// The pointer table sits at the very start of the block, so the distance from it is the offset
// within the whole allocation.
u32 Offset(void** table, u32 level) {
    return (u32)(static_cast<u8*>(table[level]) - reinterpret_cast<u8*>(table));
}

// Fills every level with bytes that name the level and the position, so moved levels can be told apart.
void FillLevels(void** table, u32 format, const Coord2u& dims, u32 levels, u8 salt) {
    // Byte i of level k becomes salt + 31 * k + i, cut to 8 bits. With salt 1, level 0 starts with
    // 1 and level 1 with 32, so a level copied to the wrong place is noticed at its first byte.
    for (u32 k = 0; k < levels; ++k) {
        const u32 bytes = ImgCalcFormatLevelSize(format, &dims, k);
        u8* p = static_cast<u8*>(table[k]);
        for (u32 i = 0; i < bytes; ++i)
            p[i] = (u8)(salt + 31 * k + i);
    }
}

// Here oldLevel is the index the level had when FillLevels wrote it, which differs from its
// present index once a resize has added or removed larger levels.
bool LevelHolds(void* level, u32 bytes, u32 oldLevel, u8 salt) {
    const u8* p = static_cast<const u8*>(level);
    for (u32 i = 0; i < bytes; ++i)
        if (p[i] != (u8)(salt + 31 * oldLevel + i))
            return false;
    return true;
}

// Levels lie smallest first, 4-aligned and without overlap; returns the end of level 0.
u32 ExpectSoundLayout(void** table, u32 format, const Coord2u& dims, u32 levels, u32 firstOffset) {
    u32 expected = firstOffset;
    // Testing before decrementing lets the unsigned counter visit level 0 and stop without
    // wrapping.
    for (u32 k = levels; k-- > 0;) {
        EXPECT_EQ(Offset(table, k), expected) << "level " << k;
        EXPECT_EQ(expected % 4, 0u);
        expected = expected + ImgCalcFormatLevelSize(format, &dims, k);
        // Level 0 is last, so no padding follows it. For L8 at 3 x 1 the levels start at 0, 4 and
        // 8 and the end is 11, not 12.
        if (k)
            expected = (expected + 3) & ~3u;
    }
    return expected;
}

TEST(ImgMem, AllocationLaysOutTableThenPaletteThenLevelsSmallestFirst) {
    struct Row {
        u32 format;
        Coord2u dims;
        u32 levels;
        bool palette;
        u32 settledLevels;
        u32 slots;
        std::vector<u32> offsets;  // levels n - 1 .. 0
        u32 total;
    };
    // For the first row the levels take 4, 16 and 64 bytes, smallest first, so they start at 0, 4
    // and 20 past the table and end at 84. A level count of 0 asks for the full chain. The last
    // row needs 13 levels, more than 12 slots can hold, and so gets a table of 18; its empty
    // offsets and zero total skip the exact comparisons.
    const Row rows[] = {
        {GR_FORMAT_A8R8G8B8, {4, 4}, 0, false, 3, 12, {12 * S, 12 * S + 4, 12 * S + 20}, 12 * S + 84},
        {GR_FORMAT_P8, {2, 2}, 2, true, 2, 12, {12 * S + 1024, 12 * S + 1028}, 12 * S + 1032},
        {GR_FORMAT_DXT1, {8, 8}, 4, false, 4, 12, {12 * S, 12 * S + 8, 12 * S + 16, 12 * S + 24}, 12 * S + 56},
        {GR_FORMAT_L8, {3, 1}, 9, false, 3, 12, {12 * S, 12 * S + 4, 12 * S + 8}, 12 * S + 11},  // 9 settle to 3
        {GR_FORMAT_R5G6B5, {4096, 4096}, 0, false, 13, 18, {}, 0},
    };
    for (const Row& row : rows) {
        // A non-null starting value, so a palette pointer that was never written can't pass for a
        // result.
        void* palette = reinterpret_cast<void*>(1);
        void** table = ImgMemAlloc(row.format, &row.dims, row.levels, row.palette ? &palette : nullptr);
        u32 n = 0;
        // The table ends with a null slot, which is how the number of levels can be read back from
        // it. This relies on there being more slots than levels.
        while (table[n])
            ++n;
        EXPECT_EQ(n, row.settledLevels) << row.format;
        for (u32 slot = n; slot < row.slots; ++slot)
            EXPECT_EQ(table[slot], nullptr);
        EXPECT_EQ(Offset(table, n - 1), row.slots * S + (row.palette ? 1024 : 0));
        for (size_t i = 0; i < row.offsets.size(); ++i)
            EXPECT_EQ(Offset(table, n - 1 - (u32)i), row.offsets[i]);
        if (row.palette) {
            EXPECT_EQ(palette, reinterpret_cast<u8*>(table) + row.slots * S);
        }
        u32 tableBytes, paletteBytes, pixelBytes;
        Coord2u block;
        ImgFmtGetBlockSize(&block, row.format);
        ImgMemCalcLayout(ImgFmtGetBitCount(row.format), &block, &row.dims, n, row.slots, row.palette, &tableBytes,
                         &paletteBytes, &pixelBytes);
        if (row.total) {
            EXPECT_EQ(tableBytes + paletteBytes + pixelBytes, row.total);
        }
        // The heap may hand out more than was asked for, so the end of level 0 is compared with
        // the block's size as an upper bound only.
        EXPECT_LE(ExpectSoundLayout(table, row.format, row.dims, n, tableBytes + paletteBytes), MemSize(table));
        FillLevels(table, row.format, row.dims, n, 7);  // the whole layout is writable
        // The check is given the requested level count, not the settled one, so it has to settle 0
        // or 9 in the same way as the allocation did.
        EXPECT_TRUE(ImgMemCheck(table, row.format, &row.dims, row.levels, row.palette));
        MemFree(table);
    }
    // A palette asked for a format without one receives null.
    void* palette = reinterpret_cast<void*>(1);
    const Coord2u dims = {4, 4};
    void** table = ImgMemAlloc(GR_FORMAT_A8R8G8B8, &dims, 1, &palette);
    EXPECT_EQ(palette, nullptr);
    EXPECT_EQ(Offset(table, 0), 12 * S);
    MemFree(table);
}

TEST(ImgMem, CheckAnswersTrueOnlyForTheExactLayout) {
    const Coord2u dims = {16, 8};
    const u32 format = GR_FORMAT_A8R8G8B8;
    void** table = ImgMemAlloc(format, &dims, 3, nullptr);
    const Coord2u otherDims = {16, 16};
    EXPECT_TRUE(ImgMemCheck(table, format, &dims, 3, false));
    EXPECT_TRUE(ImgMemCheck(table, format, &dims, 3, true));      // palette ignored for non-paletted formats
    EXPECT_FALSE(ImgMemCheck(table, format, &dims, 2, false));    // allocated with one more level than asked
    EXPECT_FALSE(ImgMemCheck(table, format, &dims, 4, false));
    EXPECT_FALSE(ImgMemCheck(table, format, &otherDims, 3, false));
    EXPECT_FALSE(ImgMemCheck(table, GR_FORMAT_R5G6B5, &dims, 3, false));
    EXPECT_FALSE(ImgMemCheck(nullptr, format, &dims, 3, false));
    table[5] = table[0];  // a stray pointer in a slot that must be null
    EXPECT_FALSE(ImgMemCheck(table, format, &dims, 3, false));
    MemFree(table);

    // The same layout built by hand in blocks with some or too much heap to spare.
    u32 tableBytes, paletteBytes, pixelBytes;
    const Coord2u block = {1, 1};
    ImgMemCalcLayout(32, &block, &dims, 3, 12, false, &tableBytes, &paletteBytes, &pixelBytes);
    const u32 total = tableBytes + pixelBytes;
    for (u32 extra : {0u, 100u, 4096u, 4200u, 20000u}) {
        void** spare = static_cast<void**>(MemAlloc(total + extra, 0, __FILE__, __LINE__));
        ImgMemFillTable(spare, 32, &block, &dims, 3, 12, tableBytes);
        // The expected answer comes from the size the heap reports, not from extra, because the
        // heap may round a request up. A block passes as long as its surplus stays within the
        // slack.
        const bool expected = MemSize(spare) <= total + IMG_MEM_CHECK_SLACK;
        EXPECT_EQ(ImgMemCheck(spare, format, &dims, 3, false), expected) << extra;
        MemFree(spare);
    }

    // Paletted blocks are told apart by the palette area.
    void* palette = nullptr;
    void** paletted = ImgMemAlloc(GR_FORMAT_P8, &dims, 0, &palette);
    // Writes the whole palette area, so the check that follows also shows that the colours play no
    // part in recognising the layout.
    for (u32 i = 0; i < IMG_MEM_PALETTE_ENTRIES; ++i)
        static_cast<u32*>(palette)[i] = 0xFF000000u | i;
    EXPECT_TRUE(ImgMemCheck(paletted, GR_FORMAT_P8, &dims, 0, true));
    // Without a palette the levels would have to start right after the table, but here they start
    // behind the palette area, so the layout doesn't match.
    EXPECT_FALSE(ImgMemCheck(paletted, GR_FORMAT_P8, &dims, 0, false));
    MemFree(paletted);
}

// Blocks of arbitrary bytes, including pointers into and around themselves, never assert and
// never read outside the block (the sanitizers watch).
TEST(ImgMem, CheckNeverTrustsTheBlockContents) {
    const Coord2u dims = {8, 8};
    // A fixed seed makes every run build the same blocks, so a failure can be repeated.
    std::mt19937 rng(11);
    for (u32 round = 0; round < 2000; ++round) {
        // Many of these sizes are too small for the table or the pixels, so the check has to
        // compare the block's size before it reads a slot.
        const u32 bytes = 1 + rng() % 700;
        u8* block = static_cast<u8*>(MemAlloc(bytes, 0, __FILE__, __LINE__));
        // Only whole 8-byte words are written, so up to 7 bytes at the end of a block keep
        // whatever the heap left there.
        for (u32 i = 0; i + 8 <= bytes; i += 8) {
            u64 word = ((u64)rng() << 32) | rng();
            switch (rng() % 4) {
            case 0: word = (u64)(uintptr_t)block + rng() % (2 * bytes); break;  // inside or past the end
            case 1: word = (u64)(uintptr_t)block - rng() % 64; break;          // before the start
            case 2: word = 0; break;
            default: break;
            }
            std::memcpy(block + i, &word, 8);
        }
        void** table = reinterpret_cast<void**>(block);
        const u32 levels = rng() % 5;
        EXPECT_FALSE(ImgMemCheck(table, GR_FORMAT_A8R8G8B8, &dims, levels, false));
        EXPECT_FALSE(ImgMemCheck(table, GR_FORMAT_P8, &dims, levels, true));
        EXPECT_FALSE(ImgMemCheckCube(table, GR_FORMAT_DXT5, &dims, levels));
        MemFree(block);
    }
}

TEST(ImgMem, ResizeKeepsTheSharedLevelsInPlaceOrInANewBlock) {
    const u32 format = GR_FORMAT_A8R8G8B8;
    const Coord2u small = {64, 64}, large = {128, 128};
    void** table = ImgMemAlloc(format, &small, 3, nullptr);
    FillLevels(table, format, small, 3, 1);

    // The result replaces the old pointer because a resize may move the block. Going from 64 to
    // 128 adds one larger level in front, so old levels 0 to 2 become levels 1 to 3. Level 0 is
    // new, and its contents are not compared.
    table = ImgMemResize(table, format, &large, 4);
    ASSERT_TRUE(ImgMemCheck(table, format, &large, 4, false));
    for (u32 k = 1; k < 4; ++k)
        EXPECT_TRUE(LevelHolds(table[k], ImgCalcFormatLevelSize(format, &large, k), k - 1, 1)) << k;

    // Shrinking gives the bytes back, so the block still passes the ownership test.
    table = ImgMemResize(table, format, &small, 3);
    // Dropping back to 64 removes the largest level and shifts the rest down by one, so each level
    // returns to the index it was filled at.
    ASSERT_TRUE(ImgMemCheck(table, format, &small, 3, false));
    for (u32 k = 0; k < 3; ++k)
        EXPECT_TRUE(LevelHolds(table[k], ImgCalcFormatLevelSize(format, &small, k), k, 1)) << k;
    EXPECT_EQ(table[3], nullptr);

    // Equal counts change nothing.
    EXPECT_EQ(ImgMemResize(table, format, &small, 3), table);
    MemFree(table);
}

TEST(ImgMem, ResizeGrowsInPlaceWhenTheHeapBlockHasRoom) {
    const u32 format = GR_FORMAT_DXT5;
    const Coord2u small = {16, 16}, large = {64, 64};
    Coord2u block;
    ImgFmtGetBlockSize(&block, format);
    const u32 bits = ImgFmtGetBitCount(format);
    u32 tableBytes, paletteBytes, pixelBytes;
    // Sizes the block for 7 levels of 64 x 64 with 12 slots. The 5-level table is then built in
    // that larger block by hand, which leaves a known amount of room to grow into.
    ImgMemCalcLayout(bits, &block, &large, 7, 12, false, &tableBytes, &paletteBytes, &pixelBytes);
    // A block big enough for the grown image, laid out for the small one.
    void** table = static_cast<void**>(MemAlloc(tableBytes + pixelBytes, 0, __FILE__, __LINE__));
    ImgMemFillTable(table, bits, &block, &small, 5, 12, tableBytes);
    FillLevels(table, format, small, 5, 9);

    void** grown = ImgMemResize(table, format, &large, 7);
    // An unchanged pointer is the proof that the levels were moved within the block and not copied
    // to another one.
    ASSERT_EQ(grown, table);
    EXPECT_TRUE(ImgMemCheck(grown, format, &large, 7, false));
    // Two larger levels, 64 and 32 pixels wide, were added in front, so the pattern of old level k
    // - 2 is now found at level k.
    for (u32 k = 2; k < 7; ++k)
        EXPECT_TRUE(LevelHolds(grown[k], ImgCalcFormatLevelSize(format, &large, k), k - 2, 9)) << k;

    // Beyond the table's 12 slots a new block with a larger table is needed.
    const Coord2u huge = {4096, 4096};
    // The chain for 4096 has 13 levels. Six more were added in front, so the original 16 x 16
    // level moves from index 2 to index 8.
    void** moved = ImgMemResize(grown, format, &huge, 13);
    EXPECT_TRUE(ImgMemCheck(moved, format, &huge, 13, false));
    EXPECT_EQ(Offset(moved, 12), 18 * S);
    for (u32 k = 8; k < 13; ++k)
        EXPECT_TRUE(LevelHolds(moved[k], ImgCalcFormatLevelSize(format, &huge, k), k - 8, 9)) << k;

    // Shrinking to one level keeps only the smallest.
    const Coord2u one = {1, 1};
    moved = ImgMemResize(moved, format, &one, 1);
    EXPECT_TRUE(ImgMemCheck(moved, format, &one, 1, false));
    // The original 16 x 16 chain had its 1 x 1 level at index 4. In DXT5 that level is a single
    // block of 16 bytes.
    EXPECT_TRUE(LevelHolds(moved[0], 16, 4, 9));
    EXPECT_EQ(moved[1], nullptr);
    MemFree(moved);
}

TEST(ImgMem, CubeBlocksHoldSixAlignedFacesAndPassTheirCheck) {
    struct Row {
        u32 format;
        Coord2u dims;
        u32 levels;
    };
    const Row rows[] = {{GR_FORMAT_A8R8G8B8, {8, 8}, 0}, {GR_FORMAT_L8, {2, 1}, 0}, {GR_FORMAT_DXT1, {16, 4}, 2}};
    for (const Row& row : rows) {
        void** faces = ImgMemAllocCube(row.format, &row.dims, row.levels);
        // A request for 0 levels means the full chain, so the count is worked out here before the
        // layout is checked.
        const u32 n = (row.levels ? row.levels : ImgCalcLevelCount(&row.dims));
        u8* base = reinterpret_cast<u8*>(faces);
        EXPECT_EQ(static_cast<u8*>(faces[0]), base + IMG_MEM_CUBE_HEAD_BYTES);
        // The spacing is measured between the first two faces and then required of all six, so
        // every face must take up the same number of bytes.
        const size_t faceBytes = static_cast<u8*>(faces[1]) - static_cast<u8*>(faces[0]);
        for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f) {
            void** face = static_cast<void**>(faces[f]);
            EXPECT_EQ(static_cast<u8*>(faces[f]) - base, (ptrdiff_t)(IMG_MEM_CUBE_HEAD_BYTES + f * faceBytes));
            EXPECT_EQ(reinterpret_cast<uintptr_t>(face) % alignof(void*), 0u);
            // A face is laid out like an image block of its own, with a 12-slot table followed by
            // its levels, so the offsets are measured from the start of the face and not of the
            // cube block.
            ExpectSoundLayout(face, row.format, row.dims, n, 12 * S);
            FillLevels(face, row.format, row.dims, n, (u8)f);
        }
        // Runs only after all six faces are filled, so that a write that spilled into another face
        // would show. Level 0 is compared because it lies at the end of its face, next to the
        // following one.
        for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f)  // faces do not overlap
            EXPECT_TRUE(LevelHolds(static_cast<void**>(faces[f])[0], ImgCalcFormatLevelSize(row.format, &row.dims, 0),
                                   0, (u8)f));
        EXPECT_TRUE(ImgMemCheckCube(faces, row.format, &row.dims, row.levels));
        // Picks a wrong count that is still valid for the size: one more level if the chain allows
        // it, otherwise one fewer. The 8 x 8 row has all 4 levels and is tried with 3; the 16 x 4
        // row has 2 of 5 and is tried with 3.
        EXPECT_FALSE(ImgMemCheckCube(faces, row.format, &row.dims, n + 1 <= ImgCalcLevelCount(&row.dims) ? n + 1 : n - 1));
        EXPECT_FALSE(ImgMemCheck(faces, row.format, &row.dims, row.levels, false));
        // Each face is still sound by itself after the swap, so only a check of where each face
        // must lie can refuse this block.
        std::swap(faces[2], faces[3]);
        EXPECT_FALSE(ImgMemCheckCube(faces, row.format, &row.dims, row.levels));
        MemFree(faces);
    }
}

TEST(ImgMem, PitchesAreOneRowOfBlocksPerLevel) {
    struct Row {
        u32 format;
        u32 width;
        std::vector<u32> pitches;
    };
    // A DXT5 image 20 pixels wide has 5 blocks of 16 bytes per row, or 80; at width 10 it has 3,
    // at 5 it has 2, and from then on 1. R8G8B8 at width 3 gives 9, so rows aren't padded to 4
    // bytes. A width of 0 counts as 1.
    const Row rows[] = {
        {GR_FORMAT_A8R8G8B8, 5, {20, 8, 4, 4}},
        {GR_FORMAT_R8G8B8, 3, {9, 3}},
        {GR_FORMAT_DXT1, 8, {16, 8, 8, 8}},
        {GR_FORMAT_DXT5, 20, {80, 48, 32, 16, 16}},
        {GR_FORMAT_L8, 0, {1, 1}},
    };
    for (const Row& row : rows) {
        // Filled with a value no row expects, so a level the function skipped would fail the
        // comparison.
        std::vector<u32> pitches(row.pitches.size(), 0xDEAD);
        ImgBltCalcPitches(row.format, row.width, (u32)pitches.size(), pitches.data());
        EXPECT_EQ(pitches, row.pitches) << row.format;
    }
}

TEST(ImgMem, ContractViolationsAssert) {
    const Coord2u dims = {4, 4};
    // A cube can't be paletted; the request has to stop at the assertion instead of returning a
    // block.
    EXPECT_EXIT(ImgMemAllocCube(GR_FORMAT_P8, &dims, 0), testing::ExitedWithCode(1),
                "!\\(ImgFmtClassify\\(format\\) & IMG_FMT_PALETTED\\)");
    EXPECT_EXIT(ImgMemAlloc(GR_FORMATS, &dims, 0, nullptr), testing::ExitedWithCode(1), "format < GR_FORMATS");
    u32 a, b, c;
    const Coord2u block = {1, 1};
    // Twelve levels would fill all 12 slots and leave none for the null that ends the table.
    EXPECT_EXIT(ImgMemCalcLayout(32, &block, &dims, 12, 12, false, &a, &b, &c), testing::ExitedWithCode(1),
                "levelSlots > levels");
    const Coord2u block3 = {3, 4};
    EXPECT_EXIT(ImgMemAllocLayout(32, &block3, &dims, 0, nullptr), testing::ExitedWithCode(1),
                "MathIsPow2\\(blockSize.x\\)");
}

}  // namespace
