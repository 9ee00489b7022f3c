/*
 * Splits element coordinates into a block index and a position inside that block; both public
 * seeks share this arithmetic and differ only in element size.
 */
#include "Engine/Map/Services/MapBlockCursor.h"

#include "Base/Os/Err.h"

namespace {

void Seek(MapBlockCursor* c, u32 x, u32 y, u32 elementBytes) {
    ASSERT(c && c->blocks && c->blocksPerRow);
    u32 slot = (x >> MAP_BLOCK_DIM_LOG2) + (y >> MAP_BLOCK_DIM_LOG2) * c->blocksPerRow;
    // Column needs its own test: an x past the row's last block would otherwise yield the slot of
    // a block in the next row.
    if ((x >> MAP_BLOCK_DIM_LOG2) >= c->blocksPerRow || slot >= c->blockCount) {
        x = y = 0;
        slot  = 0;
    }
    ASSERT(slot < c->blockCount && c->blocks[slot]);
    const u32 bx     = x & (MAP_BLOCK_DIM - 1);
    const u32 by     = y & (MAP_BLOCK_DIM - 1);
    const u32 toEdge = MAP_BLOCK_DIM - bx;
    c->x             = x;
    c->y             = y;
    c->slot          = slot;
    // With x = 30 and x1 = 40 the block edge is 2 elements away, so run is 2 and the rest needs a
    // seek to x = 32.
    c->run           = x < c->x1 ? (c->x1 - x < toEdge ? c->x1 - x : toEdge) : 0;
    c->element       = c->blocks[slot] + elementBytes * (MAP_BLOCK_DIM * by + bx);
    c->runLast       = c->run ? c->element + elementBytes * (c->run - 1) : c->element;
}

}  // namespace

void BitArray2dSeek(MapBlockCursor* cursor, u32 x, u32 y) { Seek(cursor, x, y, 4); }

void MapIterSeekBytes(MapBlockCursor* cursor, u32 x, u32 y) { Seek(cursor, x, y, 1); }
