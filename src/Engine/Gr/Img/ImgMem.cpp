/*
 * Keeps a whole mip chain in one heap block: a table of level pointers, an optional palette, then
 * the pixels from the smallest level up to level 0. A cube block starts with face pointers,
 * followed by one table-and-pixels layout per face. Allocation sizes the layout in 64 bits, takes
 * the block and fills in the pointers, while the check functions rebuild the same layout from a
 * finished block and compare. The slot count is stored nowhere, so resizing and checking recover
 * it from the smallest level's offset. A separate helper computes row pitches.
 */
#include "Engine/Gr/Img/Img.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr u64 SLOT = IMG_MEM_SLOT_BYTES;

// Rounds up with a mask, which is correct only for a power-of-two alignment: with 16, offset 17
// becomes 32 and 32 stays 32.
u64 AlignLevel(u64 offset) {
    return (offset + IMG_MEM_LEVEL_ALIGN - 1) & ~(u64)(IMG_MEM_LEVEL_ALIGN - 1);
}

// Face starts stay pointer-aligned so that every face table is a properly aligned array.
u64 AlignSlot(u64 offset) {
    return (offset + SLOT - 1) & ~(SLOT - 1);
}

// The test compares against the room left above b, because a + b itself could already have
// wrapped.
u64 SatAdd(u64 a, u64 b) {
    return a > ~0ull - b ? ~0ull : a + b;
}

// The spare slots beyond the level count stay null. They end the table for CountLevels and let
// ImgMemResizeLayout add levels later without moving the pixels.
u32 SlotsFor(u32 levels) {
    return levels + IMG_MEM_EXTRA_SLOTS > IMG_MEM_MIN_SLOTS ? levels + IMG_MEM_EXTRA_SLOTS : IMG_MEM_MIN_SLOTS;
}

void CheckBlockSize(const Coord2u* blockSize) {
    ASSERT_MSG(MathIsPow2(blockSize->x), "MathIsPow2(blockSize.x)");
    ASSERT_MSG(MathIsPow2(blockSize->y), "MathIsPow2(blockSize.y)");
}

// Bytes from the smallest level's start to the end of level 0, with every level start
// aligned; saturates instead of wrapping.
u64 PixelBytes64(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels) {
    // With level sizes 64, 16 and 4 and an alignment of 16, end runs 4, then 16 + 16 = 32, then 32
    // + 64 = 96. The end of level 0 is not rounded up.
    u64 end = 0;
    for (u32 k = levels; k-- > 0;)
        end = SatAdd(AlignLevel(end), ImgCalcLevelSize64(bitCount, blockSize, dims, k));
    return end;
}

// A layout larger than the heap's largest block can never be allocated: that is running out
// of memory, not a broken contract.
u32 RequireHeapBytes(u64 bytes) {
    // The limit is tested on the 64-bit value, before the cast below could drop high bits.
    if (bytes > MAX_ALLOC)
        MemOutOfMemory(__FILE__, __LINE__);
    return (u32)bytes;
}

// The level count a block's level table holds: the non-null entries at its head.
u32 CountLevels(void* const* table) {
    // Relies on at least one null slot after the last level; without it the loop would read on
    // into the palette or pixels.
    u32 count = 0;
    while (table[count])
        ++count;
    return count;
}

// The table's own layout claims must hold: level pointers as computed, the rest null. Reads
// only slots below slotCount, which the caller has proven lie inside the block.
bool TableMatches(void* const* table, u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels,
                  u64 slotCount, u64 firstOffset) {
    const u8* base = reinterpret_cast<const u8*>(table);
    u64 offset = firstOffset;
    // Walks in the order ImgMemFillTable writes, smallest level first, so both arrive at the same
    // offsets.
    for (u32 k = levels; k-- > 0;) {
        if (table[k] != base + offset)
            return false;
        offset = AlignLevel(offset + ImgCalcLevelSize64(bitCount, blockSize, dims, k));
    }
    // A table holding more levels than the caller claims fails here, at its first extra pointer.
    for (u64 slot = levels; slot < slotCount; ++slot) {
        if (table[slot])
            return false;
    }
    return true;
}

// Offset of p from base when p lies inside the block's size bytes, else ~0.
u64 OffsetInside(const void* base, const void* p, u64 size) {
    const uintptr_t b = reinterpret_cast<uintptr_t>(base);
    const uintptr_t q = reinterpret_cast<uintptr_t>(p);
    // q < b has to be tested first, since the unsigned difference would otherwise wrap to a huge
    // value.
    if (q < b || q - b > size)
        return ~0ull;
    return q - b;
}

}  // namespace

u32 ImgMemCalcLevels(const Coord2u* dims, u32 levels) {
    // Zero levels asks for the full chain, and a request beyond the full chain is cut down to it.
    const u32 count = ImgCalcLevelCount(dims);
    ASSERT_MSG(count, "levels");
    return (levels == 0 || levels > count) ? count : levels;
}

void ImgMemCalcLayout(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels, u32 levelSlots,
                      bool hasPalette, u32* tableBytes, u32* paletteBytes, u32* pixelBytes) {
    // Strictly more slots than levels guarantees the null terminator that CountLevels stops at.
    ASSERT(levelSlots > levels);
    const u64 table = SLOT * levelSlots;
    const u64 palette = hasPalette ? IMG_MEM_PALETTE_BYTES : 0;
    const u64 pixels = PixelBytes64(bitCount, blockSize, dims, levels);
    // Checks the combined size before the three parts are narrowed to 32 bits for the caller.
    RequireHeapBytes(SatAdd(table + palette, pixels));
    *tableBytes = (u32)table;
    *paletteBytes = (u32)palette;
    *pixelBytes = (u32)pixels;
}

void ImgMemFillTable(void** table, u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels,
                     u32 levelSlots, u32 firstOffset) {
    u8* base = reinterpret_cast<u8*>(table);
    // Offsets count from the table itself. With firstOffset 64, alignment 16 and level sizes 64,
    // 16 and 4, level 2 lands at 64, level 1 at 80 (68 rounded up) and level 0 at 96.
    u64 offset = firstOffset;
    for (u32 k = levels; k-- > 0;) {
        table[k] = base + offset;
        offset = AlignLevel(offset + ImgCalcLevelSize64(bitCount, blockSize, dims, k));
    }
    for (u32 slot = levels; slot < levelSlots; ++slot)
        table[slot] = nullptr;
}

void** ImgMemAllocLayout(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels, void** palette) {
    CheckBlockSize(blockSize);
    const u32 n = ImgMemCalcLevels(dims, levels);
    // Slots are chosen from the clamped count n, not from the caller's levels, which may be 0.
    const u32 slots = SlotsFor(n);
    u32 tableBytes, paletteBytes, pixelBytes;
    ImgMemCalcLayout(bitCount, blockSize, dims, n, slots, palette != nullptr, &tableBytes, &paletteBytes,
                     &pixelBytes);
    const u32 total = RequireHeapBytes((u64)tableBytes + paletteBytes + pixelBytes);
    void** table = static_cast<void**>(MemAlloc(total, 0, __FILE__, __LINE__));
    // The pixels begin after the palette, so the first offset includes paletteBytes, which is 0
    // when no palette was asked for.
    ImgMemFillTable(table, bitCount, blockSize, dims, n, slots, tableBytes + paletteBytes);
    if (palette)
        *palette = reinterpret_cast<u8*>(table) + tableBytes;
    return table;
}

void** ImgMemAlloc(u32 format, const Coord2u* dims, u32 levels, void** palette) {
    ASSERT(format < GR_FORMATS);
    Coord2u blockSize;
    ImgFmtGetBlockSize(&blockSize, format);
    // A caller may ask for a palette with any format. For a format without one it gets null back,
    // and clearing the local pointer keeps palette space out of the layout.
    if (palette && !(ImgFmtClassify(format) & IMG_FMT_PALETTED)) {
        *palette = nullptr;
        palette = nullptr;
    }
    return ImgMemAllocLayout(ImgFmtGetBitCount(format), &blockSize, dims, levels, palette);
}

void** ImgMemAllocCubeLayout(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels) {
    CheckBlockSize(blockSize);
    const u32 n = ImgMemCalcLevels(dims, levels);
    const u32 slots = SlotsFor(n);
    u32 tableBytes, paletteBytes, pixelBytes;
    ImgMemCalcLayout(bitCount, blockSize, dims, n, slots, false, &tableBytes, &paletteBytes, &pixelBytes);
    ASSERT(!paletteBytes);
    // Rounding a face up to whole slots keeps the next face's pointer table aligned, as faces
    // follow each other at this stride.
    const u64 faceBytes = AlignSlot((u64)tableBytes + pixelBytes);
    const u32 total = RequireHeapBytes(IMG_MEM_CUBE_HEAD_BYTES + IMG_MEM_CUBE_FACES * faceBytes);
    void** faces = static_cast<void**>(MemAlloc(total, 0, __FILE__, __LINE__));
    u8* base = reinterpret_cast<u8*>(faces);
    for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f) {
        void** face = reinterpret_cast<void**>(base + IMG_MEM_CUBE_HEAD_BYTES + f * faceBytes);
        // The offset passed is tableBytes alone because ImgMemFillTable measures from the face's
        // own table, not from the start of the block.
        ImgMemFillTable(face, bitCount, blockSize, dims, n, slots, tableBytes);
        faces[f] = face;
    }
    return faces;
}

void** ImgMemAllocCube(u32 format, const Coord2u* dims, u32 levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    Coord2u blockSize;
    ImgFmtGetBlockSize(&blockSize, format);
    return ImgMemAllocCubeLayout(ImgFmtGetBitCount(format), &blockSize, dims, levels);
}

void** ImgMemResizeLayout(void** table, u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels) {
    CheckBlockSize(blockSize);
    const u32 n = ImgMemCalcLevels(dims, levels);
    // The old level count comes from the table; dims and levels describe the image after the
    // resize.
    const u32 prevLevels = CountLevels(table);
    ASSERT(prevLevels);
    if (n == prevLevels)
        return table;

    // In a block without a palette the smallest level directly follows the table, so its offset
    // divided by the slot size is the slot count. A palette in between would be counted as slots.
    const u64 firstOffset = static_cast<u8*>(table[prevLevels - 1]) - reinterpret_cast<u8*>(table);
    const u64 slots = firstOffset / SLOT;
    // Equality is not enough: one slot has to remain null after n levels.
    if (slots > n) {
        const u64 bytes = SLOT * slots + PixelBytes64(bitCount, blockSize, dims, n);
        // The smaller levels keep their offsets from the block start, so the block may keep
        // its place or move: only the pointers need writing again. Shrinking takes the ordinary
        // resize because this heap's in-place-only resize never gives bytes back, and a block
        // with more than IMG_MEM_CHECK_SLACK to spare would fail the ownership test.
        void* resized = nullptr;
        if (n < prevLevels)
            resized = MemRealloc(table, RequireHeapBytes(bytes), 0, __FILE__, __LINE__);
        else if (bytes <= MAX_ALLOC)
            resized = MemRealloc(table, (u32)bytes, MEM_FLAG_IN_PLACE, __FILE__, __LINE__);
        // A null result sends growth to the copying path below, which still reads the old levels
        // through table.
        if (resized) {
            table = static_cast<void**>(resized);
            ImgMemFillTable(table, bitCount, blockSize, dims, n, (u32)slots, (u32)(SLOT * slots));
            return table;
        }
    }

    void** resized = ImgMemAllocLayout(bitCount, blockSize, dims, n, nullptr);
    // Both images share every level of the smaller count; shifting by the count difference
    // pairs the same pixel sizes.
    if (n > prevLevels) {
        // Growing from 3 levels to 4 gives shift 1: old level 0 becomes new level 1, and new level
        // 0 is left unwritten for the caller to fill.
        const u32 shift = n - prevLevels;
        for (u32 j = 0; j < prevLevels; ++j)
            std::memcpy(resized[j + shift], table[j], ImgCalcLevelSize(bitCount, blockSize, dims, j + shift));
    } else {
        // Shrinking from 4 levels to 3 gives shift 1: old level 1 becomes new level 0, and the old
        // largest level is dropped.
        const u32 shift = prevLevels - n;
        for (u32 k = 0; k < n; ++k)
            std::memcpy(resized[k], table[k + shift], ImgCalcLevelSize(bitCount, blockSize, dims, k));
    }
    // The old block can go only after the copies, since its table and pixels are their source.
    MemFree(table);
    return resized;
}

void** ImgMemResize(void** table, u32 format, const Coord2u* dims, u32 levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    Coord2u blockSize;
    ImgFmtGetBlockSize(&blockSize, format);
    return ImgMemResizeLayout(table, ImgFmtGetBitCount(format), &blockSize, dims, levels);
}

bool ImgMemCheckLayout(void** table, u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels,
                       bool hasPalette) {
    if (!table)
        return false;
    CheckBlockSize(blockSize);
    const u32 n = ImgMemCalcLevels(dims, levels);
    const u64 size = MemSize(table);
    // Proves that n level slots and one terminator fit in the block, so table[n - 1] can be read
    // next.
    if (size <= SLOT * n + SLOT)
        return false;

    // The smallest level's offset tells the table size the block was made with.
    const u64 paletteBytes = hasPalette ? IMG_MEM_PALETTE_BYTES : 0;
    const u64 firstOffset = OffsetInside(table, table[n - 1], size);
    if (firstOffset == ~0ull || firstOffset < paletteBytes)
        return false;
    const u64 slotCount = (firstOffset - paletteBytes) / SLOT;
    if (slotCount <= n)
        return false;

    const u64 layoutBytes = SatAdd(SLOT * slotCount + paletteBytes, PixelBytes64(bitCount, blockSize, dims, n));
    // The lower bound proves that slotCount slots lie inside the block, which TableMatches needs;
    // the upper bound allows the heap a limited amount of extra space.
    if (size < layoutBytes || size > SatAdd(layoutBytes, IMG_MEM_CHECK_SLACK))
        return false;
    // The offset is rebuilt from slotCount instead of passing firstOffset, so a smallest level
    // that does not sit on a whole slot fails the comparison.
    return TableMatches(table, bitCount, blockSize, dims, n, slotCount, SLOT * slotCount + paletteBytes);
}

bool ImgMemCheck(void** table, u32 format, const Coord2u* dims, u32 levels, bool hasPalette) {
    ASSERT(format < GR_FORMATS);
    Coord2u blockSize;
    ImgFmtGetBlockSize(&blockSize, format);
    // The palette flag counts only for paletted formats, matching ImgMemAlloc, which reserves no
    // palette space for the others.
    const bool palette = hasPalette && (ImgFmtClassify(format) & IMG_FMT_PALETTED);
    return ImgMemCheckLayout(table, ImgFmtGetBitCount(format), &blockSize, dims, levels, palette);
}

bool ImgMemCheckCubeLayout(void** table, u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels) {
    if (!table)
        return false;
    CheckBlockSize(blockSize);
    const u32 n = ImgMemCalcLevels(dims, levels);
    const u64 size = MemSize(table);
    // Covers the face pointers plus face 0's n slots and terminator, so that face0[n - 1] is
    // readable.
    if (size <= SLOT * n + SLOT + IMG_MEM_CUBE_HEAD_BYTES)
        return false;

    u8* base = reinterpret_cast<u8*>(table);
    void** face0 = reinterpret_cast<void**>(base + IMG_MEM_CUBE_HEAD_BYTES);
    if (table[0] != face0)
        return false;
    // This offset is measured from the block start, so the cube head is subtracted before dividing
    // into slots.
    const u64 levelOffset = OffsetInside(base, face0[n - 1], size);
    if (levelOffset == ~0ull || levelOffset < IMG_MEM_CUBE_HEAD_BYTES)
        return false;
    const u64 slotCount = (levelOffset - IMG_MEM_CUBE_HEAD_BYTES) / SLOT;
    if (slotCount <= n)
        return false;

    const u64 faceBytes = AlignSlot(SatAdd(SLOT * slotCount, PixelBytes64(bitCount, blockSize, dims, n)));
    // The limit is tested by division because the multiplication could itself overflow.
    const u64 layoutBytes = faceBytes > (~0ull - IMG_MEM_CUBE_HEAD_BYTES) / IMG_MEM_CUBE_FACES
                                ? ~0ull
                                : IMG_MEM_CUBE_HEAD_BYTES + IMG_MEM_CUBE_FACES * faceBytes;
    if (size < layoutBytes || size > SatAdd(layoutBytes, IMG_MEM_CHECK_SLACK))
        return false;
    // Face 0 supplied the slot count; the faces must repeat that layout at a fixed stride of
    // faceBytes.
    for (u32 f = 0; f < IMG_MEM_CUBE_FACES; ++f) {
        void** face = reinterpret_cast<void**>(base + IMG_MEM_CUBE_HEAD_BYTES + f * faceBytes);
        if (table[f] != face || !TableMatches(face, bitCount, blockSize, dims, n, slotCount, SLOT * slotCount))
            return false;
    }
    return true;
}

bool ImgMemCheckCube(void** table, u32 format, const Coord2u* dims, u32 levels) {
    ASSERT(format < GR_FORMATS);
    ASSERT(!(ImgFmtClassify(format) & IMG_FMT_PALETTED));
    Coord2u blockSize;
    ImgFmtGetBlockSize(&blockSize, format);
    return ImgMemCheckCubeLayout(table, ImgFmtGetBitCount(format), &blockSize, dims, levels);
}

void ImgBltCalcPitches(u32 format, u32 width, u32 levels, u32 pitches[]) {
    ASSERT(format < GR_FORMATS);
    Coord2u blockSize;
    ImgFmtGetBlockSize(&blockSize, format);
    const u64 bitCount = ImgFmtGetBitCount(format);
    ASSERT_MSG(blockSize.x, "multiple");
    ASSERT_MSG(MathIsPow2(blockSize.x), "MathIsPow2(multiple)");
    u64 w = width ? width : 1;
    for (u32 k = 0; k < levels; ++k) {
        // A partly covered block still takes a whole block's storage. With 4x4 blocks at 4 bits
        // per pixel, width 10 becomes 12 columns and a pitch of 12 * 4 * 4 / 8 = 24 bytes.
        const u64 columns = (w + blockSize.x - 1) & ~(u64)(blockSize.x - 1);
        const u64 pitch = columns * blockSize.y * bitCount / 8;
        // The product is formed in 64 bits so that this test sees the true value before it is
        // narrowed.
        ASSERT(pitch <= 0xFFFFFFFF);
        pitches[k] = (u32)pitch;
        // Sides halve rounding down and stop at 1, so a width of 5 goes 5, 2, 1, 1.
        w = w > 1 ? w / 2 : 1;
    }
}
