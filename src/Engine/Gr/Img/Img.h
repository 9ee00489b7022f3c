// Image blocks: one heap block holding a table of level pointers, an optional palette and the
// pixels of every mip level, smallest level first; cube images of six such faces.
//
//   IMG_MEM_*                 slot, palette and cube-head sizes of the layout
//   ImgMemCalcLevels          the level count an allocation, resize or test settles on
//   ImgMemCalcLayout          bytes of table, palette and level data
//   ImgMemFillTable           writes the level pointers of a layout
//   ImgMemAllocLayout, ImgMemAlloc            a plain image block (optionally with palette)
//   ImgMemAllocCubeLayout, ImgMemAllocCube    a cube image block
//   ImgMemResizeLayout, ImgMemResize          changes the number of levels, in place when it can
//   ImgMemCheckLayout, ImgMemCheck            is a heap block exactly such an image?
//   ImgMemCheckCubeLayout, ImgMemCheckCube    the same for cube blocks
//   ImgBltCalcPitches         row pitch of every level
//
// Layout of a block of n levels: levelSlots = max(n + 5, 12) pointers (entry k < n points at
// level k, the rest are null), then the 1024-byte palette when there is one, then level n - 1,
// n - 2, ..., 0, each starting at a multiple of 4 bytes from the block start. The block is
// handed out as the address of its table; the owner frees it with MemFree. Because the small
// levels come first, levels can be added or removed at the large end without moving the rest.
// A cube block starts with six face pointers, then six faces (table and levels, no palette)
// back to back. Slots are pointer-sized (8 bytes here).
//
// Sizes are computed in 64 bits: a layout beyond the heap's largest block ends the process as
// out of memory. The Check functions never assert on the block they test; any mismatch is false.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Img/ImgFormat.h"

constexpr u32 IMG_MEM_SLOT_BYTES      = (u32)sizeof(void*);  // one level-table slot
constexpr u32 IMG_MEM_MIN_SLOTS       = 12;                  // smallest table of an allocation
constexpr u32 IMG_MEM_EXTRA_SLOTS     = 5;                   // slots beyond the levels (levels + 5)
constexpr u32 IMG_MEM_PALETTE_ENTRIES = 256;
constexpr u32 IMG_MEM_PALETTE_BYTES   = IMG_MEM_PALETTE_ENTRIES * 4;
constexpr u32 IMG_MEM_LEVEL_ALIGN     = 4;                   // every level starts at a multiple of this
constexpr u32 IMG_MEM_CUBE_FACES      = 6;
constexpr u32 IMG_MEM_CUBE_HEAD_BYTES = IMG_MEM_CUBE_FACES * IMG_MEM_SLOT_BYTES;  // the face pointers
constexpr u32 IMG_MEM_CHECK_SLACK     = 4096;                // heap bytes a checked block may have beyond its layout

// The level count for dims: c = ImgCalcLevelCount(dims); a request of 0 or above c gives c.
// Asserts "dims.x", "dims.y".
u32 ImgMemCalcLevels(const Coord2u* dims, u32 levels);

// Bytes of the table (slot bytes x levelSlots), the palette (1024 or 0) and the aligned level
// data of `levels` levels. Asserts "levelSlots > levels"; a total beyond the heap's largest
// block ends the process as out of memory.
void ImgMemCalcLayout(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels, u32 levelSlots,
                      bool hasPalette, u32* tableBytes, u32* paletteBytes, u32* pixelBytes);

// Writes the level pointers: the smallest level at firstOffset bytes from table, each next one
// after the previous rounded up to 4 bytes; entries levels .. levelSlots - 1 become null.
void ImgMemFillTable(void** table, u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels,
                     u32 levelSlots, u32 firstOffset);

// Allocates a block (not zero-filled) for the settled level count. With palette given, the
// block gets a palette area right after the table and *palette receives its address.
// Asserts "MathIsPow2(blockSize.x)", "MathIsPow2(blockSize.y)".
void** ImgMemAllocLayout(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels, void** palette);
// ImgMemAllocLayout for a format; palette given for a non-paletted format receives null and no
// palette area is made. Asserts "format < GR_FORMATS".
void** ImgMemAlloc(u32 format, const Coord2u* dims, u32 levels, void** palette);

// Allocates a cube block; returns the address of its six face pointers (each face a level
// table as above, no palette).
void** ImgMemAllocCubeLayout(u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels);
// Asserts "format < GR_FORMATS" and "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)".
void** ImgMemAllocCube(u32 format, const Coord2u* dims, u32 levels);

// Changes the number of levels of a block; dims are the level-0 dims after the change. When
// the table has room the heap block is resized (in place when growing; shrinking gives the
// bytes back and may move the block); otherwise the shared levels are copied into a new block
// and the old one is freed. New large levels are left unfilled. Returns the block to use from
// now on. Asserts "prevLevels" (the table has a level).
void** ImgMemResizeLayout(void** table, u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels);
// Asserts "format < GR_FORMATS" and "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)".
void** ImgMemResize(void** table, u32 format, const Coord2u* dims, u32 levels);

// True when the heap block table is exactly an image block of this layout (level pointers,
// null slots, heap size within IMG_MEM_CHECK_SLACK of the layout). table must be null or a
// heap block; its contents are not trusted.
bool ImgMemCheckLayout(void** table, u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels,
                       bool hasPalette);
// ImgMemCheckLayout for a format; hasPalette counts only for a paletted format.
// Asserts "format < GR_FORMATS".
bool ImgMemCheck(void** table, u32 format, const Coord2u* dims, u32 levels, bool hasPalette);
// The same for cube blocks (table = the address of the face pointers).
bool ImgMemCheckCubeLayout(void** table, u32 bitCount, const Coord2u* blockSize, const Coord2u* dims, u32 levels);
// Asserts "format < GR_FORMATS" and "!(ImgFmtClassify(format) & IMG_FMT_PALETTED)".
bool ImgMemCheckCube(void** table, u32 format, const Coord2u* dims, u32 levels);

// pitches[k] = bytes of one row of blocks of level k (k < levels) for level-0 width `width`.
// Asserts "multiple" and "MathIsPow2(multiple)" on the format's block width, and that a pitch
// fits 32 bits.
void ImgBltCalcPitches(u32 format, u32 width, u32 levels, u32 pitches[]);
