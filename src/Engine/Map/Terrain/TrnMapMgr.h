// The terrain's tile map: per grid point heights, tile ids and intensity bytes in blocked
// arrays, the tile tables, per-chunk height bounds, per-chunk shadow data and 2 bits per tile.
//
//   CTrnMapArray<T>   grid points 0..dims.x by 0..dims.y in blocks of 32 x 32; the points of the
//                     east column (x = dims.x) and the south row (y = dims.y) live in shared,
//                     zero-filled edge blocks
//   CTrnMapCursor<T>  walks a rectangle of a blocked array row by row
//   CTrnMapMgr        the tile map of one terrain
//
// The shadow store keeps each chunk's shadow plane (272 rows of 272 bits) in its run-length
// code, and a 128-byte block per chunk. Its stored form, per chunk in row-major order: u32 code
// size, the code, the 128-byte block.
#pragma once

#include "Engine/Map/Services/MapBlockCursor.h"
#include "Engine/Map/Terrain/TrnGrid.h"

#include "Base/Os/Types.h"

#include <memory>
#include <vector>

constexpr u32 TRN_SHADOW_BLOCK_BYTES = 128;

template <typename T>
class CTrnMapArray {
public:
    void Create(const TrnDims& dims);
    void Destroy();

    TrnDims Dims() const { return m_dims; }
    u32     BlocksX() const { return m_blocksX; }
    u32     BlocksY() const { return m_blocksY; }
    u32     EdgeBlockCount() const { return m_edgeBlocks; }
    u8* const* BlockTable() const { return m_blocks.data(); }

    // Element (x, y), x <= dims.x, y <= dims.y.
    T&       At(u32 x, u32 y);
    const T& At(u32 x, u32 y) const { return const_cast<CTrnMapArray*>(this)->At(x, y); }

private:
    TrnDims              m_dims{};
    u32                  m_blocksX = 0, m_blocksY = 0, m_edgeBlocks = 0;
    std::vector<u8*>     m_blocks;   // row-major block pointers
    std::unique_ptr<T[]> m_storage;  // full blocks, then the edge blocks
};

// Walks the rectangle [x0, x1) x [y0, y1) of an array: Valid() until every element was visited.
template <typename T>
class CTrnMapCursor {
public:
    void Begin(const CTrnMapArray<T>& array, u32 x0, u32 y0, u32 x1, u32 y1);
    bool Valid() const { return m_valid; }
    T&   Get() const { return *reinterpret_cast<T*>(m_cursor.element); }
    u32  X() const { return m_cursor.x; }
    u32  Y() const { return m_cursor.y; }
    void Next();

private:
    void Seek(u32 x, u32 y);

    MapBlockCursor m_cursor{};
    u32            m_x0 = 0, m_y1 = 0;
    bool           m_valid = false;
};

struct TrnChunkBounds {
    float lowest;   // smallest sample value
    float highest;  // largest sample value
};

struct TrnChunkBox {
    float x0, y0, x1, y1;
    float lowest, highest;
};

struct TrnRect {
    float x0, y0, x1, y1;
};

class CTrnMapMgr {
public:
    void Create(const TrnDims& dims);
    void Destroy();

    TrnDims Dims() const { return m_dims; }
    u32     ChunksX() const { return m_dims.x / CHUNK_SIZE; }
    u32     ChunksY() const { return m_dims.y / CHUNK_SIZE; }

    CTrnMapArray<float>&       Heights() { return m_heights; }
    const CTrnMapArray<float>& Heights() const { return m_heights; }
    CTrnMapArray<u8>&          TileIds() { return m_tileIds; }
    const CTrnMapArray<u8>&    TileIds() const { return m_tileIds; }
    CTrnMapArray<u8>&          Intensity() { return m_intensity; }
    const CTrnMapArray<u8>&    Intensity() const { return m_intensity; }

    // Tile tables. The tile count is the byte table's count; a tile id past the value table
    // (but within the count) has value 0.
    void SetTileValues(u32 count, const u32* values);
    void SetTileBytes(u32 count, const u8* bytes);
    u32  GetTileCount() const { return (u32)m_tileBytes.size(); }
    u32  GetTileValue(u32 tileId) const;
    const u32* TileValues() const { return m_tileValues.data(); }
    u32        TileValueCount() const { return (u32)m_tileValues.size(); }
    const u8*  TileBytes() const { return m_tileBytes.data(); }

    // 2 bits per tile.
    u32  GetTileBits(u32 x, u32 y) const;
    bool ReadTileBits(const u8** cursor, const u8* end);

    // Chunk bounds.
    void                  UpdateBounds(u32 cx0, u32 cy0, u32 cx1, u32 cy1);  // chunks [cx0, cx1) x [cy0, cy1)
    void                  UpdateAllBounds() { UpdateBounds(0, 0, ChunksX(), ChunksY()); }
    const TrnChunkBounds& Bounds(u32 cx, u32 cy) const;

    // Shadow store.
    void BuildDefaultShadows();
    bool DecodeShadows(u32 cx, u32 cy, u8* plane) const;  // TRN_SHADOW_PLANE_BYTES
    void WriteShadows(std::vector<u8>* out) const;
    bool ReadShadows(const u8** cursor, const u8* end);
    u8*  ShadowBlock(u32 cx, u32 cy);

    // The dims.x * dims.y samples of x < dims.x, y < dims.y, row by row.
    void CopyHeights(std::vector<float>* out) const;

private:
    struct ShadowRecord {
        u32 size;
        u32 offset;  // into m_shadowCode
    };

    TrnDims                     m_dims{};
    CTrnMapArray<float>         m_heights;
    std::vector<TrnChunkBounds> m_bounds;
    CTrnMapArray<u8>            m_tileIds;
    std::vector<u32>            m_tileValues;
    std::vector<u8>             m_tileBytes;
    CTrnMapArray<u8>            m_intensity;
    std::vector<ShadowRecord>   m_shadowRecords;
    std::vector<u8>             m_shadowBlocks;  // 128 bytes per chunk
    std::vector<u8>             m_shadowCode;
    std::vector<u8>             m_tileBits;
};

// A chunk's world box: 3072 units square from the terrain rectangle, with its bounds.
TrnChunkBox TrnGetChunkBox(const CTrnMapMgr& map, u32 cx, u32 cy, const TrnRect& rect);
