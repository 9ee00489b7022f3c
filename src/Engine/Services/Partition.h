// Spatial partition: a uniform grid of square cells over a world rectangle. Objects (lights, props,
// zone placements, agent views) register the rectangle they cover and get one tag in each cell of
// it; a query lists the non-empty cells of a rectangle, through whose tags the caller reaches the
// objects.
//
//   CPartition              the grid, its cells and the tag pool
//   IPartition::Tag         one object's entry in one cell (linked into the cell and the object)
//   PartitionObjectRecord   what every registered object embeds at the partition's record offset
//   PartitionCellRect       a rectangle of cells {x0, y0, x1, y1}, end exclusive
//   PartitionWindowRect     moves a rectangle of fine cells into a coarse window
//
// Visibility: the map's visibility rows (Engine/Map/MapVis.h) hold one bit per cell of a level
// whose cells are the partition's when the level is log2(chunk tiles) - 1 (a level-L cell spans
// 2 << L tiles); QueryVisible reads them around the camera.
//
// Rows count from the top: row 0 lies at the world's y1. Cell coordinates are bytes, so a grid
// stays below 256 cells each way. The partition frees nothing of the objects; their owners keep
// them registered only while they live. One thread at a time.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Spare.h"

// The most tags the objects of one map layer (the lights of a Light chunk, the zones of an
// Environment chunk, the props or the zones of their layers) may take in a partition together:
// some 200 MB, the whole of the largest map 264 times over in cells of 1536 units, so that a few thousand objects that
// each cover a large map cannot fill the memory. Each importer refuses a layer past it with an
// Error line of its own.
constexpr u64 PARTITION_FILINGS_MAX = 1u << 22;

struct PartitionCellRect {
    u32 x0, y0, x1, y1;
};

struct IPartition {
    struct Tag {
        void*     object;
        u8        column;
        u8        row;
        TLink<Tag> objectLink;  // in the object's tag list
        TLink<Tag> cellLink;    // in the cell's tag list
    };
};

// Embedded in every object the partition holds, at CPartition::m_objectRecordOffset.
struct PartitionObjectRecord {
    PartitionObjectRecord();
    TList<IPartition::Tag> tags;
    u32                    rect = 0;  // cell rectangle, bytes x0, y0, x1, y1 from the low byte up; 0: no tags
    s32                    stamp[2] = {-1, -1};  // the users' visit stamps; -1 after removal
};

u32               PartitionPackRect(const PartitionCellRect& rect);  // asserts each coordinate < 256
PartitionCellRect PartitionUnpackRect(u32 packed);

class CPartition {
public:
    struct Cell {
        Cell();
        TList<IPartition::Tag> tags;
        float                  rect[4];  // x0, y0, x1, y1 of the cell in the world
    };

    CPartition() = default;
    ~CPartition();
    CPartition(const CPartition&) = delete;
    CPartition& operator=(const CPartition&) = delete;

    // Builds the grid over world {x0, y0, x1, y1} with cells of 96 x chunkTilesXy units;
    // chunkTilesXy is a power of two from 2 to 32 ("MathIsPow2(chunkTilesXy)",
    // "chunkTilesXy >= MAP_VIS_TILES_PER_BIT_XY", "chunkTilesXy < (1 << (MAP_VIS_TILES_PER_BIT_XY_LOG2 +
    // MAP_VIS_MIP_LEVELS))"); the grid must stay below 256 cells each way. A created partition
    // is cleared first.
    void Create(const float world[4], u32 chunkTilesXy);
    // Removes every tag (each owner's record gets rectangle 0 and stamps -1); the grid stays.
    void Clear();
    // The cells a world rectangle touches (clipped to the world); {0, 0, 0, 0} when empty.
    PartitionCellRect GetCellRect(const float rect[4]) const;
    // The results become the non-empty cells of the rectangle (clamped to the grid), row by row.
    void QueryCells(const PartitionCellRect& rect);
    // The results become, row by row, the non-empty cells within m_queryRange cells of the
    // centre's cell (clamped to the grid) whose bit is set in the normal or the reflection rows of
    // visibility level m_visLevel (either may be null: nothing visible in that view); each result
    // gets a mark (GetResultMarks): bit 0 normal, bit 1 reflection. The rows are the map's
    // window around the same centre: 25 chunks with the centre's chunk the 13th each way.
    // Asserts that the level's cells are the partition's.
    void QueryVisible(const float centre[2], const u32* normalBits, const u32* reflectionBits);
    // Tags the object in exactly the cells of the rectangle (clipped to the world; outside it
    // the object is removed and the result is 0), changing only the cells that differ. Returns
    // the new packed cell rectangle, which the object's record holds too.
    u32 UpdateRect(void* object, const float rect[4]);
    u32 UpdateCircle(void* object, float cx, float cy, float radius);  // the square around the circle
    // Takes every tag of the object away and resets its record.
    void Remove(void* object);
    // One tag per cell of the rectangle, rows outer, at the tail of the cell's and object's lists.
    void AddTags(void* object, PartitionObjectRecord* record, const PartitionCellRect& rect);
    // Frees the object's tags in the rectangle; an object left without tags gets rectangle 0 and stamps -1.
    void RemoveTags(PartitionObjectRecord* record, const PartitionCellRect& rect);

    PartitionObjectRecord* RecordOf(void* object) const {
        return (PartitionObjectRecord*)((u8*)object + m_objectRecordOffset);
    }
    bool  IsCreated() const { return m_created; }
    u32   GetColumns() const { return m_dims.x; }
    u32   GetRows() const { return m_dims.y; }
    Cell* GetCell(u32 column, u32 row) const { return &m_cells[row * m_dims.x + column]; }
    const TArray<Cell*>& GetResults() const { return m_results; }
    const TArray<u8>&    GetResultMarks() const { return m_resultMarks; }  // QueryVisible's, one a result

    u32 m_objectRecordOffset = 0;  // set by the user before the first update
    s32 m_queryStamp         = 0;  // the users': raised before walking a query's results
    u32 m_queryRange         = 0;  // QueryVisible's reach in cells each way from the centre's cell
    u32 m_visLevel           = 0;  // QueryVisible's visibility level

private:
    void FreeCells();

    bool          m_created = false;
    struct {
        u32 x = 0, y = 0;
    } m_dims;  // columns, rows
    float         m_invCellSize = 0.0f;
    float         m_cellSize    = 0.0f;
    float         m_world[4]    = {};
    Cell*         m_cells       = nullptr;
    CSpare        m_tagPool;
    u32           m_chunkTiles  = 0;
    TArray<Cell*> m_results{64};
    TArray<u8>    m_resultMarks{64};
};

// With shift = 4 - level (a coarse cell is 2^shift fine cells): moves the fine-cell rectangle
// {x0, y0, x1, y1} into a window whose coarse origin lies 12 coarse cells before origin; the
// start corner is clamped at 0 and the size kept.
void PartitionWindowRect(const s32 rect[4], const s32 origin[2], u32 level, s32 out[4]);
