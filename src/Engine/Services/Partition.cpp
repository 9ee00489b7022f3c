// The spatial partition: grid creation, tag bookkeeping, cell queries and incremental updates.
#include "Engine/Services/Partition.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The map's visibility grid: a partition cell spans a power of two of its tiles.
constexpr u32 MAP_VIS_TILES_PER_BIT_XY_LOG2 = 1;
constexpr u32 MAP_VIS_TILES_PER_BIT_XY      = 1u << MAP_VIS_TILES_PER_BIT_XY_LOG2;
constexpr u32 MAP_VIS_MIP_LEVELS            = 5;
constexpr float PARTITION_TILE_UNITS        = 96.0f;
// The map's visibility window: 400 level-0 cells a side, chunks of 32 tiles, the camera's chunk
// 12 chunks from the window's first.
constexpr s32 MAP_VIS_CELLS        = 400;
constexpr s32 MAP_VIS_CHUNK_LOG2   = 5;
constexpr s32 MAP_VIS_CAMERA_CHUNK = 12;

bool IsEmpty(const PartitionCellRect& r) {
    return r.x0 >= r.x1 || r.y0 >= r.y1;
}

bool Contains(const PartitionCellRect& outer, const PartitionCellRect& inner) {
    return outer.x0 <= inner.x0 && outer.y0 <= inner.y0 && outer.x1 >= inner.x1 && outer.y1 >= inner.y1;
}

bool Overlaps(const PartitionCellRect& a, const PartitionCellRect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

// The strips of `from` that lie outside `cut`: above, below, then left and right in the rows both share.
u32 Difference(const PartitionCellRect& from, const PartitionCellRect& cut, PartitionCellRect out[4]) {
    // Each strip is built as if the rectangles crossed and is dropped when it comes out empty, so
    // at most four remain and they never overlap. {0, 0, 4, 4} cut by {1, 1, 3, 3} gives {0, 0, 4,
    // 1}, {0, 3, 4, 4}, {0, 1, 1, 3} and {3, 1, 4, 3}: 12 cells, the 16 less the 4 cut.
    u32 count = 0;
    auto add = [&](u32 x0, u32 y0, u32 x1, u32 y1) {
        PartitionCellRect r{x0, y0, x1, y1};
        if (!IsEmpty(r))
            out[count++] = r;
    };
    const u32 midY0 = std::max(from.y0, cut.y0);
    const u32 midY1 = std::min(from.y1, cut.y1);
    add(from.x0, from.y0, from.x1, std::min(from.y1, cut.y0));
    add(from.x0, std::max(from.y0, cut.y1), from.x1, from.y1);
    add(from.x0, midY0, std::min(from.x1, cut.x0), midY1);
    add(std::max(from.x0, cut.x1), midY0, from.x1, midY1);
    return count;
}

// Packed rectangle 0 unpacks to an empty one, which makes the next UpdateRect tag the object from
// scratch. The tag list is left alone, so the caller has to empty it.
void ResetRecord(PartitionObjectRecord* record) {
    record->rect     = 0;
    record->stamp[0] = -1;
    record->stamp[1] = -1;
}

}  // namespace

PartitionObjectRecord::PartitionObjectRecord() : tags(LINK_OFFSET(IPartition::Tag, objectLink)) {}

CPartition::Cell::Cell() : tags(LINK_OFFSET(IPartition::Tag, cellLink)) {}

u32 PartitionPackRect(const PartitionCellRect& r) {
    ASSERT(r.x0 < 256 && r.y0 < 256 && r.x1 < 256 && r.y1 < 256);
    // {1, 2, 3, 5} packs to 0x05030201. A rectangle that is not empty has an x1 of at least 1, so
    // it never packs to 0, the value that stands for no tags.
    return r.x0 | (r.y0 << 8) | (r.x1 << 16) | (r.y1 << 24);
}

PartitionCellRect PartitionUnpackRect(u32 packed) {
    return {packed & 0xFF, (packed >> 8) & 0xFF, (packed >> 16) & 0xFF, packed >> 24};
}

CPartition::~CPartition() {
    Clear();
    FreeCells();
}

void CPartition::FreeCells() {
    // Counts the cells by m_dims, so Create calls it before setting new dimensions, and after
    // Clear has unlinked the tags from the cells' lists.
    if (!m_cells)
        return;
    const u32 count = m_dims.x * m_dims.y;
    for (u32 i = 0; i < count; ++i)
        m_cells[i].~Cell();
    MemFree(m_cells);
    m_cells = nullptr;
}

void CPartition::Create(const float world[4], u32 chunkTilesXy) {
    ASSERT(MathIsPow2(chunkTilesXy));
    ASSERT(chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY);
    ASSERT(chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 + MAP_VIS_MIP_LEVELS)));
    if (m_created)
        Clear();
    FreeCells();
    // The results point into the cell array just freed.
    m_results.SetCount(0);

    m_chunkTiles  = chunkTilesXy;
    m_cellSize    = PARTITION_TILE_UNITS * (float)chunkTilesXy;
    m_invCellSize = 1.0f / m_cellSize;
    std::copy(world, world + 4, m_world);
    // Rounding keeps a float error from losing a column: 12288 units in cells of 1536 give 8, even
    // if the division lands just under it.
    m_dims.x = MathRoundU((world[2] - world[0]) / m_cellSize);
    m_dims.y = MathRoundU((world[3] - world[1]) / m_cellSize);
    ASSERT(m_dims.x < 256);
    ASSERT(m_dims.y < 256);

    const u32 count = m_dims.x * m_dims.y;
    m_cells = (Cell*)MemAlloc(std::max(count, 1u) * (u32)sizeof(Cell), 0, __FILE__, __LINE__);
    for (u32 row = 0; row < m_dims.y; ++row) {
        for (u32 column = 0; column < m_dims.x; ++column) {
            Cell* cell    = new (&m_cells[row * m_dims.x + column]) Cell;
            cell->rect[0] = world[0] + (float)column * m_cellSize;
            cell->rect[1] = world[3] - (float)(row + 1) * m_cellSize;
            cell->rect[2] = world[0] + (float)(column + 1) * m_cellSize;
            cell->rect[3] = world[3] - (float)row * m_cellSize;
        }
    }
    m_created = true;
}

// Goes through the cells because the partition keeps no list of its objects. It writes into the
// record of each tagged object, so those objects must still exist, also when the destructor calls
// it.
void CPartition::Clear() {
    if (!m_created)
        return;
    const u32 count = m_dims.x * m_dims.y;
    for (u32 i = 0; i < count; ++i) {
        while (IPartition::Tag* tag = m_cells[i].tags.Head()) {
            ResetRecord(RecordOf(tag->object));
            tag->cellLink.Unlink();
            tag->objectLink.Unlink();
            tag->~Tag();
            m_tagPool.Delete(tag);
        }
    }
}

// Start edges round down and end edges round up, so a partly covered cell counts. The y axis
// flips: the upper edge gives the first row. In a world of 0 to 6144 both ways with cells of 1536,
// {1000, 1000, 2000, 2000} gives the cell rectangle {0, 2, 2, 4}.
PartitionCellRect CPartition::GetCellRect(const float r[4]) const {
    const float x0 = std::max(r[0], m_world[0]);
    const float y0 = std::max(r[1], m_world[1]);
    const float x1 = std::min(r[2], m_world[2]);
    const float y1 = std::min(r[3], m_world[3]);
    // NaN coordinates fail both comparisons and give the empty rectangle.
    if (!(x0 < x1) || !(y0 < y1))
        return {0, 0, 0, 0};
    PartitionCellRect out{MathFloorU((x0 - m_world[0]) * m_invCellSize), MathFloorU((m_world[3] - y1) * m_invCellSize),
                          MathCeilU((x1 - m_world[0]) * m_invCellSize), MathCeilU((m_world[3] - y0) * m_invCellSize)};
    // The world's far edge may round a hair past the last cell.
    out.x1 = std::min(out.x1, m_dims.x);
    out.y1 = std::min(out.y1, m_dims.y);
    out.x0 = std::min(out.x0, out.x1);
    out.y0 = std::min(out.y0, out.y1);
    return out;
}

// The results are cells, not objects, so an object with tags in several of them is met once in
// each.
void CPartition::QueryCells(const PartitionCellRect& q) {
    ASSERT(m_created);
    m_results.SetCount(0);
    m_resultMarks.SetCount(0);
    const PartitionCellRect c{std::min(q.x0, m_dims.x), std::min(q.y0, m_dims.y), std::min(q.x1, m_dims.x),
                              std::min(q.y1, m_dims.y)};
    if (IsEmpty(c))
        return;
    for (u32 row = c.y0; row < c.y1; ++row)
        for (u32 column = c.x0; column < c.x1; ++column)
            if (Cell* cell = GetCell(column, row); !cell->tags.IsEmpty())
                m_results.Add(cell);
}

void CPartition::QueryVisible(const float centre[2], const u32* normalBits, const u32* reflectionBits) {
    ASSERT(m_created);
    // Only when both grids have equal cells can a column and row index the bits directly: level 3
    // goes with chunks of 16 tiles.
    ASSERT_MSG(m_visLevel < MAP_VIS_MIP_LEVELS && (MAP_VIS_TILES_PER_BIT_XY << m_visLevel) == m_chunkTiles,
               "(MAP_VIS_TILES_PER_BIT_XY << m_visLevel) == m_chunkTilesXy");
    m_results.SetCount(0);
    m_resultMarks.SetCount(0);
    if (!m_dims.x || !m_dims.y)
        return;
    // The centre, clamped into the world as the map's visibility update clamps the camera.
    const float x  = std::isnan(centre[0]) ? m_world[0] : std::clamp(centre[0], m_world[0], m_world[2]);
    const float y  = std::isnan(centre[1]) ? m_world[3] : std::clamp(centre[1], m_world[1], m_world[3]);
    // A centre on the world's far edge would otherwise land one past the last column.
    const s32   cx = std::min((s32)std::floor((x - m_world[0]) * m_invCellSize), (s32)m_dims.x - 1);
    const s32   cy = std::min((s32)std::floor((m_world[3] - y) * m_invCellSize), (s32)m_dims.y - 1);
    // The window's first cell: its first chunk lies 12 chunks before the centre's, and a chunk
    // holds 2^shift cells of the level each way.
    const s32 shift   = MAP_VIS_CHUNK_LOG2 - (s32)MAP_VIS_TILES_PER_BIT_XY_LOG2 - (s32)m_visLevel;
    const s32 tileX   = (s32)std::floor((x - m_world[0]) / PARTITION_TILE_UNITS);
    const s32 tileY   = (s32)std::floor((m_world[3] - y) / PARTITION_TILE_UNITS);
    // At level 3 a chunk is 2 cells wide, so tile 500 lies in chunk 15 and the origin is (15 - 12)
    // * 2 = 6. Near the world's first edge the origin is negative, tile 0 giving -24; multiplying
    // avoids a left shift of a negative value.
    const s32 originX = ((tileX >> MAP_VIS_CHUNK_LOG2) - MAP_VIS_CAMERA_CHUNK) * (1 << shift);
    const s32 originY = ((tileY >> MAP_VIS_CHUNK_LOG2) - MAP_VIS_CAMERA_CHUNK) * (1 << shift);
    const s32 cells   = MAP_VIS_CELLS >> m_visLevel;
    const s32 words   = (cells + 31) >> 5;
    // The grid has fewer than 256 cells each way, so the cap loses nothing and keeps cx + range
    // from overflowing.
    const s32 range   = (s32)std::min(m_queryRange, 255u);
    const s32 row1 = std::min(cy + range, (s32)m_dims.y - 1), column1 = std::min(cx + range, (s32)m_dims.x - 1);
    for (s32 row = std::max(cy - range, 0); row <= row1; ++row) {
        for (s32 column = std::max(cx - range, 0); column <= column1; ++column) {
            Cell* cell = GetCell((u32)column, (u32)row);
            if (cell->tags.IsEmpty())
                continue;
            const s32 vx = column - originX, vy = row - originY;
            // Cells outside the window have no bit, and their index would fall outside the rows or
            // into a neighbouring one.
            if (vx < 0 || vy < 0 || vx >= cells || vy >= cells)
                continue;
            const s32 word = vy * words + (vx >> 5);
            const u32 bit  = 1u << (vx & 31);
            const u8  mark = (u8)((normalBits && (normalBits[word] & bit) ? 1 : 0) |
                                 (reflectionBits && (reflectionBits[word] & bit) ? 2 : 0));
            if (mark) {
                m_results.Add(cell);
                m_resultMarks.Add(mark);
            }
        }
    }
}

// Neither looks for tags already there nor sets record->rect, so the caller passes only untagged
// cells and stores the packed rectangle itself.
void CPartition::AddTags(void* object, PartitionObjectRecord* record, const PartitionCellRect& r) {
    for (u32 row = r.y0; row < r.y1; ++row) {
        for (u32 column = r.x0; column < r.x1; ++column) {
            auto* tag   = new (m_tagPool.New(sizeof(IPartition::Tag), "IPartition::Tag")) IPartition::Tag;
            tag->object = object;
            tag->column = (u8)column;
            tag->row    = (u8)row;
            GetCell(column, row)->tags.LinkTail(tag);
            record->tags.LinkTail(tag);
        }
    }
}

void CPartition::RemoveTags(PartitionObjectRecord* record, const PartitionCellRect& r) {
    IPartition::Tag* next = nullptr;
    for (IPartition::Tag* tag = record->tags.Head(); tag; tag = next) {
        next = record->tags.Next(tag);
        if (tag->column >= r.x0 && tag->column < r.x1 && tag->row >= r.y0 && tag->row < r.y1) {
            tag->cellLink.Unlink();
            tag->objectLink.Unlink();
            tag->~Tag();
            m_tagPool.Delete(tag);
        }
    }
    if (record->tags.IsEmpty())
        ResetRecord(record);
}

void CPartition::Remove(void* object) {
    ASSERT(m_created);
    PartitionObjectRecord* record = RecordOf(object);
    while (IPartition::Tag* tag = record->tags.Head()) {
        tag->cellLink.Unlink();
        tag->objectLink.Unlink();
        tag->~Tag();
        m_tagPool.Delete(tag);
    }
    ResetRecord(record);
}

// Leaves the tags alone when the packed rectangle is unchanged. Tags afresh when the object has no
// tags, has moved clear of its old cells or now covers them all, and otherwise touches only the
// strips that differ.
u32 CPartition::UpdateRect(void* object, const float r[4]) {
    ASSERT(m_created);
    const PartitionCellRect n = GetCellRect(r);
    if (IsEmpty(n)) {
        Remove(object);
        return 0;
    }
    PartitionObjectRecord*  record  = RecordOf(object);
    const u32               packed  = PartitionPackRect(n);
    if (packed == record->rect)
        return packed;
    const PartitionCellRect current = PartitionUnpackRect(record->rect);
    if (IsEmpty(current) || !Overlaps(n, current) || Contains(n, current)) {
        Remove(object);
        AddTags(object, record, n);
    } else {
        PartitionCellRect strips[4];
        // Moving {2, 2, 6, 6} to {3, 2, 7, 6} frees column 2 and adds column 6, 4 tags each, and
        // keeps the other 12. The rectangles overlap here, so the object never runs out of tags in
        // between and its stamps survive, while Remove resets them.
        const u32 lost = Difference(current, n, strips);
        for (u32 i = 0; i < lost; ++i)
            RemoveTags(record, strips[i]);
        const u32 gained = Difference(n, current, strips);
        for (u32 i = 0; i < gained; ++i)
            AddTags(object, record, strips[i]);
    }
    // Set last, since Remove zeroes it and AddTags does not write it.
    record->rect = packed;
    return packed;
}

// Cells at the square's corners get tags even where the circle does not reach them.
u32 CPartition::UpdateCircle(void* object, float cx, float cy, float radius) {
    const float square[4] = {cx - radius, cy - radius, cx + radius, cy + radius};
    return UpdateRect(object, square);
}

void PartitionWindowRect(const s32 rect[4], const s32 origin[2], u32 level, s32 out[4]) {
    ASSERT(level <= 4);
    const u32 shift = 4 - level;
    const s32 mask  = (1 << shift) - 1;
    for (u32 axis = 0; axis < 2; ++axis) {
        const s32 start   = rect[axis];
        // The coarse index is rebased and the remainder within the coarse cell is kept. At level
        // 2, start 53 with origin 10 gives 13 - 10 + 12 = 15, then 1 + 15 * 4 = 61.
        const s32 coarse  = (start >> shift) - origin[axis] + 12;
        const s32 moved   = std::max((start & mask) + coarse * (1 << shift), 0);
        out[axis]         = moved;
        out[axis + 2]     = rect[axis + 2] + moved - start;
    }
}
