// The terrain's update: keeps the chunks of the active rectangle around the camera, queues the
// tasks that build and refine them by generation and runs those tasks within a budget of work
// units a frame, installing each generation's results together.
//
//   TrnUpdate, TrnSetBudget, TrnEnableUpdates, TrnGetRenderModels, TrnSetDetailScale
//                        the map's calls
//   CTrnUpdate           the update state (the last field of the terrain record)
//     SetCamera, Run     a frame: the camera's cell, the motion factor, the area; the tasks
//     Flush, WaitChunk   run everything queued now, or until a chunk is triangulated
//     Invalidate, Refresh
//                        rebuild textures, lights or whole chunks of an area
//     RequestRect, InvalidateRect, ReleaseRect, SetActiveRect, Reevaluate
//                        the area operations
//
// Work units: first build phase 120 (1000 full detail), second 100 (130 full detail, 970 on the
// first build, 1000 full detail on the first build), predecimate 45, light 1000; the decimate
// and texture steps charge their own. A step whose cost exceeds what is left does nothing and
// ends the run. A run gets the budget given, or (0) the larger of the budget level and the
// motion factor, times 1000, in 64 bits: the largest budget level gives 5 x 10^9 units.
//
// A camera west or north of the terrain (a negative cell) looks at no chunks for the full-detail
// factor; its active rectangle is clipped at 0. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Terrain/TrnChunk.h"

struct TrnTerrain;

constexpr u32 MAP_TERRAIN_BUDGETS = 3;

// Update flags.
constexpr u32 TRN_UPDATE_NEAR_DETAIL = 0x1;  // the camera is near a chunk that just entered full detail
constexpr u32 TRN_UPDATE_OFF         = 0x2;  // updating is switched off
constexpr u32 TRN_UPDATE_REEVALUATE  = 0x4;  // a level-of-detail re-evaluation is wanted
constexpr u32 TRN_UPDATE_MOVED       = 0x8;  // the camera moved without a run since

// Flags of the area operations.
constexpr u32 TRN_AREA_REBUILD = 0x1;  // request: first build; invalidate: rebuild full-detail chunks
constexpr u32 TRN_AREA_LIGHT   = 0x2;  // queue light tasks

constexpr u32 TRN_MOTION_REST   = 3;
constexpr u32 TRN_MOTION_DETAIL = 10;
constexpr u32 TRN_MOTION_JUMP   = 5000;
constexpr u32 TRN_MAX_RADIUS    = 12;  // at most 25 x 25 active chunks
constexpr u32 TRN_LOD_VERTEX_BYTES = 32;
constexpr u32 TRN_FULL_VERTEX_BYTES = 56;
constexpr u32 TRN_FULL_VERTEX_COUNT = 4096;

struct TrnSplitNotice {
    u32 x, y, direction;
};

class CTrnUpdate {
public:
    void Init();
    void Free();  // the split notices, the triangulation, modeling and install lists, the buffers

    void SetCamera(TrnTerrain* terrain, const Vec3& position, bool run);
    void Run(TrnTerrain* terrain, u32 budget);
    void SetDetailDistance(float distance);  // radius = round(distance / 3072), at least 3
    void Invalidate(TrnTerrain* terrain, const TrnChunkRect& rect, u32 flags);
    void Refresh(TrnTerrain* terrain, const TrnChunkRect& rect, u32 flags);
    void Flush(TrnTerrain* terrain);                             // runs 5000 x 1000 units when tasks wait
    void WaitChunk(TrnTerrain* terrain, CTrnChunk* chunk, u32 budget);  // until it has lost CHUNK_FLAG_NEW

    void RequestRect(TrnTerrain* terrain, const TrnChunkRect& rect, u32 flags);
    void InvalidateRect(TrnTerrain* terrain, const TrnChunkRect& rect, u32 flags);
    void ReleaseRect(TrnTerrain* terrain, const TrnChunkRect& rect);
    void SetActiveRect(TrnTerrain* terrain, i32 cellX, i32 cellY);
    void Reevaluate(TrnTerrain* terrain, const Vec3& camera, const TrnChunkRect& active);

    // Marks a built chunk for the next install pass (once).
    void MarkForInstall(CTrnChunk* chunk);

    // Geometry (TrnGeometry.cpp): the LOD vertex buffer for a chunk (kept while the same chunk
    // owns it), a new full-detail vertex buffer, the chunk's peak field and vertical extent.
    void BuildLodVertices(TrnTerrain* terrain, TrnChunkCoord coord);
    void BuildFullVertices(TrnTerrain* terrain, TrnChunkCoord coord);
    void ComputePeaks(TrnTerrain* terrain, TrnChunkCoord coord);

    u32              m_lastValue;
    TrnChunkRect     m_activeRect;
    u32              m_generation;
    u32              m_motionFactor;
    u32              m_budgetLevel;
    TrnChunkCoord    m_lodVertexChunk;
    Vec3             m_camera;
    i32              m_cameraCell[2];
    i32              m_cameraHalfCell[2];
    u32              m_flags;
    u32              m_modelingCursor;
    u32              m_splitCursor;
    u32              m_triangulationCursor;
    TArray<TrnChunkCoord>  m_installList{32};
    TArray<TrnChunkCoord>  m_modelingList{32};
    TArray<TrnSplitNotice> m_splitNotices{21};
    TArray<TrnChunkCoord>  m_triangulationList{32};
    u8*              m_lodVertices;   // 1089 vertices of 32 bytes
    u8*              m_fullVertices;  // 4096 vertices of 56 bytes, or null
    TrnChunkCoord    m_fullVertexChunk;  // the chunk m_fullVertices were built for
    u32              m_detailRadius;

private:
    void InstallAll(TrnTerrain* terrain);
    bool BuildStep(TrnTerrain* terrain, i64* units);
    bool TextureStep(TrnTerrain* terrain, i64* units);
    void QueueChunk(TrnTerrain* terrain, CTrnChunk* chunk, u32 x, u32 y, u32 extraFlags);
};

// The map's calls. Each asserts "terrainPtr" and "terrainPtr->type == TERRAIN_TYPE_CLIENT".
void TrnUpdate(TrnTerrain* terrain, const Vec3& camera, const void* view, u32 run);  // the view is not read
void TrnSetBudget(TrnTerrain* terrain, u32 budget);       // 0, 1, 2: levels 3000, 5000, 5000000
void TrnEnableUpdates(TrnTerrain* terrain, bool enable);
void TrnGetRenderModels(TrnTerrain* terrain, u32 view, TArray<HGrModel>* models);
void TrnSetDetailScale(u32 multiplier);                   // the detail multiplier of every terrain (0 acts as 1)

// The visibility rows the drawn chunks are chosen by: the map's MapVisGetBits, which the map
// hands over at start (TrnGetRenderModels reads level 4). Without one (a terrain without a map,
// as in the terrain's own tests) every chunk counts as visible.
using TrnVisBitsProc = const u32* (*)(u32 view, u32 level, const u32** end);
void TrnSetVisBitsProc(TrnVisBitsProc proc);
u32  TrnGetDetailScale();
