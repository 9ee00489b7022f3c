// Cursors over blocked 2-D arrays: a map of elements laid out in blocks of 32 x 32, each block
// a separate heap block of 32 rows, the blocks listed row by row. A cursor walks the elements of
// one span of a row; seeking puts it on an element and tells how many elements of the span are
// left before the block's right edge, so a caller reads them with plain pointer steps.
//
//   MapBlockCursor     the array (block table, blocks per row, block count), the span's end x1,
//                      and the position: x, y, block slot, run left, element, run's last element
//   BitArray2dSeek     seeks in an array of 32-bit elements
//   MapIterSeekBytes   seeks in an array of bytes
//
// Seeking to an element whose block lies outside the table puts the cursor on (0, 0).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 MAP_BLOCK_DIM_LOG2 = 5;
constexpr u32 MAP_BLOCK_DIM      = 1u << MAP_BLOCK_DIM_LOG2;

struct MapBlockCursor {
    // The array and the span; set by the caller.
    u8* const* blocks;        // blockCount pointers, row-major
    u32        blocksPerRow;
    u32        blockCount;
    u32        x1;            // the span ends before this x
    // The position; set by a seek.
    u32 x;
    u32 y;
    u32 slot;                 // index of the element's block
    u32 run;                  // elements left from x to the span's end or the block's right edge
    u8* element;              // the element at (x, y)
    u8* runLast;              // the last element of the run (the element itself when run is 0)
};

void BitArray2dSeek(MapBlockCursor* cursor, u32 x, u32 y);
void MapIterSeekBytes(MapBlockCursor* cursor, u32 x, u32 y);
