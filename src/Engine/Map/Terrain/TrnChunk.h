// The terrain's chunks: one record per 32 x 32-tile chunk that exists around the camera, the
// manager that keeps them in a grid and reuses released records, and the iterator over a
// rectangle of the grid.
//
//   CHUNK_FLAG_*         the chunk's state bits (build, tasks, detail, install)
//   TrnChunkCoord        a chunk's grid position
//   TrnChunkRect         a rectangle of chunks, tiles or grid points {x0, y0, x1, y1}, x1 and y1
//                        exclusive
//   CTrnChunk            one chunk: place, neighbours, level-of-detail state (two box maps, the
//                        peak and error fields, forced-split lists), pending and installed
//                        graphics handles
//   CTrnChunkMgr         the chunk grid, the free-chunk list and the shared buffer of chain links
//   CTrnChunkIter        walks the entries of a rectangle of the grid row by row
//   ChunkIsBuilt         the chunk exists and carries CHUNK_FLAG_BUILT
//   TrnChunkStackAlloc, TrnChunkStackGet, TrnChunkStackFree
//                        the four scratch stacks that the terrain's traversals take one at a time
//
// A record is made on the first request of its chunk, released when the chunk leaves the
// active rectangle and kept on the free-chunk list for reuse; records are freed only when the
// whole chunk manager is destroyed. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Terrain/TrnChunkBox.h"
#include "Engine/Map/Terrain/TrnGrid.h"
#include "Engine/Map/Terrain/TrnMapMgr.h"
#include "Engine/Map/Terrain/TrnSplitPool.h"
#include "Engine/Map/Terrain/TrnTable.h"

constexpr u32 CHUNK_FLAG_DETAIL_ENTERED          = 0x1;
constexpr u32 CHUNK_FLAG_AWAITING_TRIANGULATION  = 0x2;
constexpr u32 CHUNK_FLAG_AWAITING_MODELING       = 0x4;
constexpr u32 CHUNK_FLAG_AWAITING_INSTALL        = 0x8;
constexpr u32 CHUNK_FLAG_BUILT                   = 0x10;
constexpr u32 CHUNK_FLAG_AWAITING_GEOSET         = 0x20;
constexpr u32 CHUNK_FLAG_LIGHTING                = 0x40;
constexpr u32 CHUNK_FLAG_TEXTURING               = 0x80;
constexpr u32 CHUNK_FLAG_DESTROYED               = 0x100;
constexpr u32 CHUNK_FLAG_FIRST_BUILD             = 0x200;
constexpr u32 CHUNK_FLAG_MODEL_FULL              = 0x400;
constexpr u32 CHUNK_FLAG_NEW                     = 0x800;
constexpr u32 CHUNK_FLAG_GEOSET_CHANGED          = 0x1000;
constexpr u32 CHUNK_FLAG_FULL_DETAIL             = 0x2000;
constexpr u32 CHUNK_FLAG_ALL_SPLIT               = 0x4000;
constexpr u32 CHUNK_FLAG_GEOSET_FULL             = 0x8000;
constexpr u32 CHUNK_FLAG_MATERIAL_FULL           = 0x10000;
constexpr u32 CHUNK_FLAG_BUILD_QUEUED            = 0x20000;
constexpr u32 CHUNK_FLAG_LIGHT_QUEUED            = 0x40000;
constexpr u32 CHUNK_FLAG_PREDECIMATE_QUEUED      = 0x80000;
constexpr u32 CHUNK_FLAG_TEXTURE_QUEUED          = 0x100000;

constexpr u32 DIRECTIONS              = TRN_DIRECTIONS;
constexpr u32 TRN_CHUNK_UNITS         = CHUNK_SIZE * XY_DIST;  // 3072 world units
constexpr u32 TRN_TEXTURE_LEVEL_NONE  = 0xFFFFFFFFu;
constexpr u32 TRN_PEAK_BLOCK_BYTES    = 1023;                  // 341 u16 peaks, then 341 error bytes
constexpr u32 TRN_CHUNK_STACKS        = 4;
constexpr u32 TRN_CHUNK_STACK_BYTES   = 16376;

struct TrnChunkCoord {
    u32 x;
    u32 y;
};

struct TrnChunkRect {
    u32 x0, y0, x1, y1;
    bool Empty() const { return x0 >= x1 || y0 >= y1; }
    bool Contains(u32 x, u32 y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

class CTrnChunkMgr;
struct TrnTerrain;

class CTrnChunk {
public:
    CTrnChunk();  // a new record: no peak block, both box maps made, four empty forced-split lists
    CTrnChunk(const CTrnChunk&)            = delete;
    CTrnChunk& operator=(const CTrnChunk&) = delete;

    void Reset(CTrnChunkMgr* mgr);  // a fresh chunk: flags 0xA00, one unsplit box, no handles
    void Release();                 // closes the handles, frees pending indices, CHUNK_FLAG_DESTROYED
    void SetCoord(TrnChunkCoord coord, const TrnRect& rect);
    void SetCornerHeights(float nw, float ne, float sw, float se);
    // Each closes the handle held before and keeps a duplicate of the given one (the caller
    // keeps and closes its own).
    void SetPendingGeoset(HGrGeoset geoset);
    void SetPendingMaterial(HGrMaterial material);
    void SetTexture(HGrTexture texture);

    // Level of detail (TrnLod.cpp): evaluates the current box map from the camera; returns the
    // TRN_EDGE_* bits of the edges whose boxes changed and sets *changed when the map did.
    u32  EvaluateBoxes(const Vec3& camera, bool* changed);
    // The predecimate task's work: marks the chunk, and neighbours across changed edges, for
    // triangulation.
    void Predecimate(TrnTerrain* terrain, const Vec3& camera);

    // Triangulation (TrnTriangulate.cpp).
    void Triangulate(TrnTerrain* terrain);
    void QueueSplitNotices(TrnTerrain* terrain);
    void SendSplits(TrnTerrain* terrain, CTrnChunk* neighbour, u32 direction);
    void BuildIndexBuffer();

    // Geometry (TrnGeometry.cpp): swaps pending geometry, material and indices into the model.
    void Install(TrnTerrain* terrain);

    bool FlagTest(u32 flags) const { return (m_flags & flags) != 0; }
    void FlagSet(u32 flags) { m_flags |= flags; }
    void FlagClear(u32 flags) { m_flags &= ~flags; }

    TrnChunkCoord m_coord;
    float         m_origin[2];                 // west edge x, north edge y
    CTrnChunk*    m_neighbours[DIRECTIONS];    // built neighbours west, east, north, south
    float         m_scaledDistance;
    float         m_cornerHeights[4];          // north-west, north-east, south-west, south-east
    u8*           m_errorField;                // 341 roughness bytes, inside the peak block
    u32           m_indexCount;
    u32           m_vertexLimit;
    struct {
        u16* indices;                          // pending 16-bit index buffer (heap) or null
    } m_indexBuffer;
    u16*          m_peakField;                 // the peak block (TRN_PEAK_BLOCK_BYTES)
    float         m_lowest;                    // largest sample value
    float         m_highest;                   // smallest sample value
    CTrnChunkBox  m_currentBoxes;
    CTrnChunkBox  m_previousBoxes;
    CTrnChunkBox* m_boxes;                     // the map the index buffer is built from
    u32           m_flags;
    u32           m_textureLevel;              // wanted, 0..3
    u32           m_builtTextureLevel;         // the level the texture task last started with
    u32           m_triangleCount;
    TrnSplitList  m_splits[DIRECTIONS];        // forced splits on the far side of each edge
    u8            m_neighbourSplitBits;        // bit d: the neighbour d holds splits on our edge
    u8            m_splitsToBeSent;            // bit d: a split notice toward d is queued
    HGrGeoset     m_installedGeoset;
    HGrGeoset     m_pendingGeoset;
    HGrMaterial   m_installedMaterial;
    HGrMaterial   m_pendingMaterial;
    HGrModel      m_model;
    HGrTexture    m_texture;
    HGrModel      m_debugModel;
    TLink<CTrnChunk> m_freeLink;
};

inline bool ChunkIsBuilt(const CTrnChunk* chunk) { return chunk && chunk->FlagTest(CHUNK_FLAG_BUILT); }

class CTrnChunkIter;

class CTrnChunkMgr {
public:
    CTrnChunkMgr();
    ~CTrnChunkMgr();
    CTrnChunkMgr(const CTrnChunkMgr&)            = delete;
    CTrnChunkMgr& operator=(const CTrnChunkMgr&) = delete;

    void       Create(const TrnDims& dims);  // an empty grid of dims / 32 chunks
    void       Destroy();                    // frees every record, the table and the chain buffer
    CTrnChunk* GetChunk(TrnChunkCoord coord) const;  // null when the chunk does not exist
    CTrnChunk* GetChunkOrNull(u32 x, u32 y) const;   // null also outside the grid
    CTrnChunk* CreateChunk(CTrnChunkIter* iter);     // the chunk at the iterator, made if missing
    void       DestroyChunk(TrnChunkCoord coord);    // releases it onto the free-chunk list

    u16 AllocLinks(u32 itemCount) { return m_chunkBuffer.AllocLinks(itemCount); }
    void FreeLinks(u16 first) { m_chunkBuffer.FreeLinks(first); }

    TrnChunkCoord    GridDims() const { return m_gridDims; }
    u32              FreeCount() const { return m_freeList.Count(); }
    CTrnChainBuffer* ChainBuffer() { return &m_chunkBuffer; }

private:
    friend class CTrnChunkIter;
    static void DeleteRecord(CTrnChunk* chunk);

    CTrnChainBuffer   m_chunkBuffer;
    TArray<CTrnChunk*> m_table;
    u32               m_count = 0;
    TrnChunkCoord     m_gridDims{0, 0};
    TList<CTrnChunk>  m_freeList;
};

// Walks the (x1 - x0) * (y1 - y0) table entries of a rectangle row by row; entries may be null.
class CTrnChunkIter {
public:
    void        Init(CTrnChunkMgr* mgr, const TrnChunkRect& rect);
    u32         X() const { return m_x; }
    u32         Y() const { return m_y; }
    CTrnChunk** Entry() const { return m_ptr; }
    CTrnChunk*  Chunk() const { return *m_ptr; }
    u32         Count() const { return m_total; }
    void        Next();

private:
    u32           m_x = 0, m_y = 0;
    CTrnChunk**   m_rowEnd = nullptr;
    CTrnChunkMgr* m_mgr = nullptr;
    CTrnChunk**   m_ptr = nullptr;
    u32           m_rowWidth = 0;
    u32           m_x0 = 0;
    u32           m_total = 0;
};

// Calls f(iter) for every entry of the rectangle, null entries included.
template <typename F>
void TrnForEachEntry(CTrnChunkMgr* mgr, const TrnChunkRect& rect, F&& f) {
    CTrnChunkIter iter;
    iter.Init(mgr, rect);
    for (u32 i = 0, n = iter.Count(); i < n; ++i) {
        f(iter);
        if (i + 1 < n)
            iter.Next();
    }
}

// Scratch stacks 0..3 of 16376 bytes from the scratch-buffer pool, taken and given back around a
// traversal. Alloc asserts when the slot is taken; Get and Free when it is empty.
void  TrnChunkStackAlloc(u32 index);
void* TrnChunkStackGet(u32 index);
void  TrnChunkStackFree(u32 index);
