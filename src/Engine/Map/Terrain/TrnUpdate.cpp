/*
 * Keeps a rectangle of terrain chunks around the camera and works through the tasks that build,
 * decimate, light and texture them, within a unit budget. SetCamera turns movement into half-cell
 * and cell changes: a new cell releases the chunks left behind and queues those that enter, and a
 * new half-cell asks for a re-evaluation of detail. Run then steps the active task until the units
 * run out or a step refuses. Finished chunks wait in m_installList and are installed when the task
 * manager's active value changes. Chunk flags record queued and half-done work, so they must
 * change together with the tasks.
 */
#include "Engine/Map/Terrain/TrnUpdate.h"

#include "Engine/Map/Terrain/TrnSteps.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Math.h"

#include <cmath>

namespace {

// Shared by all terrains and kept at 1 or more by TrnSetDetailScale. SetActiveRect reads it when
// called, so a change moves no chunk by itself.
u32 s_detailMultiplier = 1;

constexpr u32 HALF_CELL_UNITS = TRN_CHUNK_UNITS / 2;  // 1536
// Levels count thousands of units: 3000 lets a Run spend 3,000,000.
constexpr u32 BUDGET_LEVELS[MAP_TERRAIN_BUDGETS] = {3000, 5000, 5000000};

// Floor of a distance in units of a cell, kept within the i32 range (non-finite: far west).
i32 CellOf(float distance, float cell) {
    const double c = std::floor((double)distance / cell);
    // Written as a negated test so that NaN, which fails every comparison, ends here too and never
    // reaches the integer cast.
    if (!(c > -1073741824.0))
        return -1073741824;
    if (c > 1073741824.0)
        return 1073741824;
    return (i32)c;
}

// Plain division rounds toward zero and would put half-cell -1 into cell 0. Here -1 and -2 both
// give -1, and -3 gives -2.
i32 FloorHalf(i32 v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); }

i64 ClampI64(i64 v, i64 lo, i64 hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

// ---- Entry points ----

void TrnUpdate(TrnTerrain* terrainPtr, const Vec3& camera, const void* /*view*/, u32 run) {
    TrnCheckTerrain(terrainPtr);
    terrainPtr->update.SetCamera(terrainPtr, camera, run != 0);
    // Budget 0 lets Run take the greater of the budget level and the motion factor.
    if (run)
        terrainPtr->update.Run(terrainPtr, 0);
}

void TrnSetBudget(TrnTerrain* terrainPtr, u32 budget) {
    TrnCheckTerrain(terrainPtr);
    ASSERT(budget < MAP_TERRAIN_BUDGETS);
    terrainPtr->update.m_budgetLevel = BUDGET_LEVELS[budget];
}

void TrnEnableUpdates(TrnTerrain* terrainPtr, bool enable) {
    // The flag stops Run only. The camera is still followed and tasks are still queued, and
    // WaitChunk lifts the flag for its own runs.
    TrnCheckTerrain(terrainPtr);
    if (enable)
        terrainPtr->update.m_flags &= ~TRN_UPDATE_OFF;
    else
        terrainPtr->update.m_flags |= TRN_UPDATE_OFF;
}

void TrnGetRenderModels(TrnTerrain* terrainPtr, u32 view, TArray<HGrModel>* models) {
    TrnCheckTerrain(terrainPtr);
    ASSERT(models);
    TrnSteps().getRenderModels(terrainPtr, view, models);
}

void TrnSetDetailScale(u32 multiplier) { s_detailMultiplier = multiplier ? multiplier : 1; }

u32 TrnGetDetailScale() { return s_detailMultiplier; }

// ---- State ----

void CTrnUpdate::Init() {
    // Both vertex buffer pointers are overwritten without being freed, so a second Init needs a
    // Free before it.
    m_lastValue         = 0;
    m_activeRect        = {0, 0, 0, 0};
    m_generation        = 0;
    m_motionFactor      = TRN_MOTION_REST;
    m_budgetLevel       = 3;
    m_lodVertexChunk    = {0xFFFFFFFFu, 0xFFFFFFFFu};
    m_camera            = {-50000.0f, 50000.0f, 0.0f};
    // This lies outside the range CellOf can return, so the first SetCamera sees a new half-cell
    // and a new cell and sets the active rectangle.
    m_cameraCell[0]     = m_cameraCell[1] = (i32)0x80000000u;
    m_cameraHalfCell[0] = m_cameraHalfCell[1] = (i32)0x80000000u;
    m_flags             = 0;
    m_modelingCursor = m_splitCursor = m_triangulationCursor = 0;
    m_installList.Clear();
    m_modelingList.Clear();
    m_splitNotices.Clear();
    m_triangulationList.Clear();
    m_lodVertices  = (u8*)MemAlloc(TRN_VERT_COUNT * TRN_LOD_VERTEX_BYTES, MEM_FLAG_ZERO, __FILE__, __LINE__);
    m_fullVertices    = nullptr;
    m_fullVertexChunk = {0xFFFFFFFFu, 0xFFFFFFFFu};
    m_detailRadius    = MathRoundU(8.138021f);
}

void CTrnUpdate::Free() {
    m_splitNotices.Free();
    m_triangulationList.Free();
    m_modelingList.Free();
    m_installList.Free();
    MemFree(m_lodVertices);
    MemFree(m_fullVertices);
    m_lodVertices  = nullptr;
    m_fullVertices = nullptr;
}

void CTrnUpdate::SetDetailDistance(float distance) {
    // Map data gives the distance: anything but a finite positive one keeps the least radius.
    const float cells = distance / (float)TRN_CHUNK_UNITS;
    // The cap is applied before rounding, so the result fits a u32. With 3072 units to a chunk,
    // 30720 gives radius 10, while 3072 gives 1 and is raised to 3 below.
    u32         r     = (std::isfinite(cells) && cells > 0) ? (cells < 1e6f ? MathRoundU(cells) : 1000000u) : 0;
    m_detailRadius    = r < 3 ? 3 : r;
}

void CTrnUpdate::MarkForInstall(CTrnChunk* chunk) {
    // A build and a texture pass can both finish before the next install; the flag keeps the chunk
    // in the list once. The list holds coordinates, and ReleaseRect takes the entry out before the
    // chunk is destroyed.
    if (ChunkIsBuilt(chunk) && !chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
        chunk->FlagSet(CHUNK_FLAG_AWAITING_INSTALL);
        m_installList.Add(chunk->m_coord);
    }
}

// ---- Camera ----

void CTrnUpdate::SetCamera(TrnTerrain* terrain, const Vec3& position, bool run) {
    const TrnRect& rect = terrain->rect;
    const i32 hx = CellOf(position.x - rect.x0, (float)HALF_CELL_UNITS);
    // Rows count from the y1 edge downward, so a greater world y gives a smaller row.
    const i32 hy = CellOf(rect.y1 - position.y, (float)HALF_CELL_UNITS);

    // 1. The four chunks that meet at the outer corner of the camera's quadrant.
    bool nearDetail = false;
    if (hx >= 0 && hy >= 0) {
        // One row per quadrant: bit 0 is the half with greater x, bit 1 the half with the greater
        // row. Half-cell (5, 2) is cell (2, 1) in quadrant 1, so cells (2, 0), (3, 0), (3, 1) and
        // (2, 1) are tested.
        static const i32 s_offsets[4][4][2] = {
            {{-1, -1}, {0, -1}, {-1, 0}, {0, 0}},
            {{0, -1}, {1, -1}, {1, 0}, {0, 0}},
            {{-1, 0}, {-1, 1}, {0, 1}, {0, 0}},
            {{1, 0}, {0, 1}, {1, 1}, {0, 0}},
        };
        const i32 cx = hx / 2, cy = hy / 2;
        const u32 quadrant = (u32)(hx % 2 + 2 * (hy % 2));
        for (const auto& d : s_offsets[quadrant]) {
            const i32 x = cx + d[0], y = cy + d[1];
            // A negative cell would become a huge unsigned coordinate in the call below.
            if (x < 0 || y < 0)
                continue;
            const CTrnChunk* chunk = terrain->chunkMgr.GetChunkOrNull((u32)x, (u32)y);
            if (chunk && chunk->FlagTest(CHUNK_FLAG_DETAIL_ENTERED))
                nearDetail = true;
        }
    }
    if (nearDetail)
        m_flags |= TRN_UPDATE_NEAR_DETAIL;
    else
        m_flags &= ~TRN_UPDATE_NEAR_DETAIL;

    // 2. Motion factor.
    const float dx     = position.x - m_camera.x;
    // m_camera still holds the previous position here; it may be replaced only after the distance
    // is taken.
    const float dy     = position.y - m_camera.y;
    // A move of more than half a chunk, 1536 units, is a jump. The test is negated so that a NaN
    // distance counts as a jump too.
    u32         factor = !(dx * dx + dy * dy <= (float)(HALF_CELL_UNITS * HALF_CELL_UNITS))
                             ? TRN_MOTION_JUMP
                             : (m_flags & TRN_UPDATE_NEAR_DETAIL) ? TRN_MOTION_DETAIL : TRN_MOTION_REST;
    // The previous call came without a run, so its factor is kept if it is greater. Larger motion
    // thus lasts until a call that does run.
    if (m_flags & TRN_UPDATE_MOVED) {
        m_flags &= ~TRN_UPDATE_MOVED;
        if (m_motionFactor > factor)
            factor = m_motionFactor;
    }
    m_motionFactor = factor;
    if (!run)
        m_flags |= TRN_UPDATE_MOVED;

    // 3. Another half-cell: a new generation; another chunk cell: another active rectangle.
    if (hx != m_cameraHalfCell[0] || hy != m_cameraHalfCell[1]) {
        // Raised before SetActiveRect, so the tasks queued there carry the new generation.
        ++m_generation;
        m_cameraHalfCell[0] = hx;
        m_cameraHalfCell[1] = hy;
        // Going from half-cell 5 to 6 changes the cell from 2 to 3 and moves the rectangle. Going
        // from 6 to 7 stays in cell 3 and only asks for a re-evaluation.
        const i32 cx = FloorHalf(hx), cy = FloorHalf(hy);
        if (cx != m_cameraCell[0] || cy != m_cameraCell[1]) {
            m_cameraCell[0] = cx;
            m_cameraCell[1] = cy;
            SetActiveRect(terrain, cx, cy);
        }
        m_flags |= TRN_UPDATE_REEVALUATE;
    }

    // 4.
    m_camera = position;
}

// ---- Area operations ----

void CTrnUpdate::QueueChunk(TrnTerrain* terrain, CTrnChunk* chunk, u32 x, u32 y, u32 extraFlags) {
    CTrnTaskMgr& tasks = terrain->taskMgr;
    // Callers test these flags to avoid queueing work twice, and ReleaseRect uses them to find the
    // queues that hold the chunk. The decimate task is left to the caller, which adds one for its
    // whole rectangle.
    chunk->FlagSet(CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_TEXTURE_QUEUED | extraFlags);
    tasks.AddTask(TASK_BUILD, m_generation, x, y);
    tasks.AddTask(TASK_PREDECIMATE, m_generation, x, y);
    tasks.AddTask(TASK_TEXTURE, m_generation, x, y);
}

void CTrnUpdate::RequestRect(TrnTerrain* terrain, const TrnChunkRect& rect, u32 flags) {
    bool queued = false;
    TrnForEachEntry(&terrain->chunkMgr, rect, [&](CTrnChunkIter& iter) {
        CTrnChunk* chunk = terrain->chunkMgr.CreateChunk(&iter);
        // A chunk whose build is still queued gets no second set of tasks.
        if (chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED))
            return;
        u32 extra = 0;
        // This flag makes phase 1 of BuildStep compute the chunk's fields before it makes the
        // geoset.
        if (flags & TRN_AREA_REBUILD)
            extra |= CHUNK_FLAG_FIRST_BUILD;
        if (flags & TRN_AREA_LIGHT)
            extra |= CHUNK_FLAG_LIGHT_QUEUED;
        QueueChunk(terrain, chunk, iter.X(), iter.Y(), extra);
        if (flags & TRN_AREA_LIGHT)
            terrain->taskMgr.AddTask(TASK_LIGHT, m_generation, iter.X(), iter.Y());
        queued = true;
    });
    if (queued)
        terrain->taskMgr.AddDecimateTask(TASK_DECIMATE, m_generation);
}

void CTrnUpdate::InvalidateRect(TrnTerrain* terrain, const TrnChunkRect& rect, u32 flags) {
    // Unlike RequestRect this creates no chunks: entries that are not built are passed over.
    bool builds = false;
    TrnForEachEntry(&terrain->chunkMgr, rect, [&](CTrnChunkIter& iter) {
        CTrnChunk* chunk = iter.Chunk();
        if (!ChunkIsBuilt(chunk))
            return;
        if (flags & TRN_AREA_LIGHT)
            terrain->taskMgr.AddTask(TASK_LIGHT, m_generation, iter.X(), iter.Y());
        // Only full-detail chunks are rebuilt. Other chunks, and those whose build is already
        // queued, need at most a texture task.
        if ((flags & TRN_AREA_REBUILD) && chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL) &&
            !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
            QueueChunk(terrain, chunk, iter.X(), iter.Y(), 0);
            builds = true;
        } else if (!chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
            chunk->FlagSet(CHUNK_FLAG_TEXTURE_QUEUED);
            terrain->taskMgr.AddTask(TASK_TEXTURE, m_generation, iter.X(), iter.Y());
        }
    });
    if (builds)
        terrain->taskMgr.AddDecimateTask(TASK_DECIMATE, m_generation);
}

// Takes each chunk out of its half-done step, the queues, the install list and its neighbours'
// links before destroying it, since all of these would otherwise lead to a chunk that is gone.
void CTrnUpdate::ReleaseRect(TrnTerrain* terrain, const TrnChunkRect& rect) {
    const TrnStepTable& steps = TrnSteps();
    CTrnTaskMgr&        tasks = terrain->taskMgr;
    // A decimate pass in progress reads the chunks' neighbours: it is finished first.
    while (tasks.ActiveTask() == TASK_DECIMATE) {
        // A fresh allowance for each step, not charged to the budget of any Run.
        i64 units = 5000000;
        steps.decimateStep(terrain, &units);
    }
    // Forgets the remembered coordinate, so that a chunk created later in the same place does not
    // match it.
    if (rect.Contains(m_lodVertexChunk.x, m_lodVertexChunk.y))
        m_lodVertexChunk.x = 0xFFFFFFFFu;
    TrnChunkCoord& texChunk = terrain->texMgr.m_cornerChunk;
    if (rect.Contains(texChunk.x, texChunk.y))
        texChunk.x = 0xFFFFFFFFu;

    TrnForEachEntry(&terrain->chunkMgr, rect, [&](CTrnChunkIter& iter) {
        CTrnChunk* chunk = iter.Chunk();
        if (!chunk)
            return;
        const u32 x = iter.X(), y = iter.Y();
        // The chunk is between the two build phases. Phase 0 has already cleared BUILD_QUEUED, so
        // the removal by flag below would miss this task; it is still the head of its queue and is
        // popped here.
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_GEOSET)) {
            const TrnTask* head = tasks.Head(TASK_BUILD);
            ASSERT(head && head->x == x && head->y == y);
            tasks.PopTask(TASK_BUILD);
            chunk->FlagClear(CHUNK_FLAG_AWAITING_GEOSET);
        } else if (chunk->FlagTest(CHUNK_FLAG_TEXTURING)) {
            // Likewise TEXTURE_QUEUED was cleared when texturing began. The pass is cancelled and
            // its buffers freed while the chunk still exists.
            const TrnTask* head = tasks.Head(TASK_TEXTURE);
            ASSERT(head && head->x == x && head->y == y);
            steps.textureCancel(terrain, chunk);
            steps.textureFreeBuffers(terrain);
            tasks.PopTask(TASK_TEXTURE);
            chunk->FlagClear(CHUNK_FLAG_TEXTURING);
        }
        if (chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED))
            tasks.RemoveChunkTasks(TASK_BUILD, x, y);
        if (chunk->FlagTest(CHUNK_FLAG_PREDECIMATE_QUEUED))
            tasks.RemoveChunkTasks(TASK_PREDECIMATE, x, y);
        if (chunk->FlagTest(CHUNK_FLAG_LIGHT_QUEUED))
            tasks.RemoveChunkTasks(TASK_LIGHT, x, y);
        if (chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED))
            tasks.RemoveChunkTasks(TASK_TEXTURE, x, y);
        chunk->FlagClear(CHUNK_FLAG_BUILD_QUEUED | CHUNK_FLAG_PREDECIMATE_QUEUED | CHUNK_FLAG_LIGHT_QUEUED |
                         CHUNK_FLAG_TEXTURE_QUEUED);
        if (chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)) {
            u32 i = 0;
            while (i < m_installList.Count() && (m_installList[i].x != x || m_installList[i].y != y))
                ++i;
            ASSERT_MSG(i < m_installList.Count(), "ptr != term");
            m_installList.DeleteOrdered(i);
        }
        // Directions come in opposite pairs, 0 with 1 and 2 with 3, so d ^ 1 is the side on which
        // the neighbour sees this chunk. Its split bit goes too, because the lists behind it
        // belong to this chunk.
        for (u32 d = 0; d < DIRECTIONS; ++d) {
            CTrnChunk* n = chunk->m_neighbours[d];
            if (!ChunkIsBuilt(n))
                continue;
            n->m_neighbours[d ^ 1] = nullptr;
            n->m_neighbourSplitBits &= (u8) ~(1u << (d ^ 1));
        }
        terrain->chunkMgr.DestroyChunk({x, y});
    });
}

void CTrnUpdate::SetActiveRect(TrnTerrain* terrain, i32 cellX, i32 cellY) {
    // Multiplied in 64 bits so that a large scale cannot overflow before the cap.
    u64 r = (u64)m_detailRadius * s_detailMultiplier;
    if (r > TRN_MAX_RADIUS)
        r = TRN_MAX_RADIUS;
    const TrnChunkCoord grid = terrain->chunkMgr.GridDims();
    // The end is exclusive, hence the + 1. For cell 2, radius 8 and a grid 64 wide, the range is 0
    // to 11, which is columns 0 to 10. As r is unsigned, 2 - 8 wraps, and becomes -6 again when
    // converted to ClampI64's i64 parameter.
    const i64 x0 = ClampI64((i64)cellX - r, 0, grid.x), x1 = ClampI64((i64)cellX + r + 1, 0, grid.x);
    const i64 y0 = ClampI64((i64)cellY - r, 0, grid.y), y1 = ClampI64((i64)cellY + r + 1, 0, grid.y);
    TrnChunkRect next = {(u32)x0, (u32)y0, (u32)x1, (u32)y1};
    // With the camera far off the grid both ends clamp to the same edge. One form for every empty
    // rectangle lets the comparison below treat them as equal.
    if (next.Empty())
        next = {0, 0, 0, 0};
    const TrnChunkRect old = m_activeRect;
    if (next.x0 == old.x0 && next.y0 == old.y0 && next.x1 == old.x1 && next.y1 == old.y1)
        return;

    // The parts of a that lie outside b, as up to four rectangles: the rows above and below b,
    // then the columns west and east of b within b's rows.
    auto outside = [](const TrnChunkRect& a, const TrnChunkRect& b, auto&& f) {
        if (a.Empty())
            return;
        const bool overlap = !b.Empty() && a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
        if (!overlap) {
            f(a);
            return;
        }
        // The rows shared by a and b. For a = (0, 0, 10, 10) and b = (2, 3, 12, 13) they are 3 to
        // 10, and the parts left are rows 0 to 3 at full width and columns 0 to 2 of rows 3 to 10.
        // The parts never overlap, so no chunk is visited twice.
        const u32 midY0 = a.y0 > b.y0 ? a.y0 : b.y0, midY1 = a.y1 < b.y1 ? a.y1 : b.y1;
        const TrnChunkRect parts[4] = {
            {a.x0, a.y0, a.x1, midY0},
            {a.x0, midY1, a.x1, a.y1},
            {a.x0, midY0, b.x0 > a.x0 ? b.x0 : a.x0, midY1},
            {b.x1 < a.x1 ? b.x1 : a.x1, midY0, a.x1, midY1},
        };
        for (const TrnChunkRect& p : parts)
            if (!p.Empty())
                f(p);
    };
    // Chunks inside both rectangles are touched by neither pass and keep their state and tasks.
    outside(old, next, [&](const TrnChunkRect& part) { ReleaseRect(terrain, part); });
    outside(next, old, [&](const TrnChunkRect& part) { RequestRect(terrain, part, 0); });
    m_activeRect = next;
}

void CTrnUpdate::Reevaluate(TrnTerrain* terrain, const Vec3& camera, const TrnChunkRect& active) {
    const TrnStepTable& steps = TrnSteps();
    CTrnTaskMgr&        tasks = terrain->taskMgr;
    m_flags &= ~TRN_UPDATE_REEVALUATE;
    bool seen = false;
    TrnForEachEntry(&terrain->chunkMgr, active, [&](CTrnChunkIter& iter) {
        CTrnChunk* chunk = iter.Chunk();
        if (!ChunkIsBuilt(chunk))
            return;
        seen           = true;
        const u32 x = iter.X(), y = iter.Y();
        // Bit 0x1 asks for a rebuild and bit 0x2 for a new texture only. The rebuild is tested
        // first because QueueChunk queues the texture as well.
        const u32 change = steps.classifyChunk(terrain, chunk, camera);
        if ((change & 0x1) && !chunk->FlagTest(CHUNK_FLAG_BUILD_QUEUED)) {
            QueueChunk(terrain, chunk, x, y, 0);
        } else if ((change & 0x2) && !chunk->FlagTest(CHUNK_FLAG_TEXTURE_QUEUED)) {
            chunk->FlagSet(CHUNK_FLAG_TEXTURE_QUEUED);
            tasks.AddTask(TASK_TEXTURE, m_generation, x, y);
        }
        // Predecimation depends on the camera, so each built chunk gets it even when its detail is
        // unchanged. Those that just went through QueueChunk already have the flag.
        if (!chunk->FlagTest(CHUNK_FLAG_PREDECIMATE_QUEUED)) {
            chunk->FlagSet(CHUNK_FLAG_PREDECIMATE_QUEUED);
            tasks.AddTask(TASK_PREDECIMATE, m_generation, x, y);
        }
    });
    if (seen)
        tasks.AddDecimateTask(TASK_DECIMATE, m_generation);
}

void CTrnUpdate::Invalidate(TrnTerrain* terrain, const TrnChunkRect& rect, u32 flags) {
    TrnCheckTerrain(terrain);
    ++m_generation;
    InvalidateRect(terrain, rect, flags);
}

void CTrnUpdate::Refresh(TrnTerrain* terrain, const TrnChunkRect& rect, u32 flags) {
    TrnCheckTerrain(terrain);
    ++m_generation;
    RequestRect(terrain, rect, flags);
    const TrnChunkRect& a = m_activeRect;
    // With rect.x1 = 6 and an active rectangle ending at 20, the strip is columns 6 and 7. Rows
    // are cut to those that rect shares with the active rectangle.
    if (rect.x1 < a.x1) {
        // The up to two columns east of the rectangle, within the active rectangle.
        TrnChunkRect east = {rect.x1 > a.x0 ? rect.x1 : a.x0, rect.y0 > a.y0 ? rect.y0 : a.y0,
                             rect.x1 + 2 < a.x1 ? rect.x1 + 2 : a.x1, rect.y1 < a.y1 ? rect.y1 : a.y1};
        if (!east.Empty())
            InvalidateRect(terrain, east, TRN_AREA_REBUILD);
    }
}

void CTrnUpdate::Flush(TrnTerrain* terrain) {
    // A single Run of 5,000,000 units, so a long queue may keep some tasks.
    if (terrain->taskMgr.TaskCount())
        Run(terrain, 5000);
}

void CTrnUpdate::WaitChunk(TrnTerrain* terrain, CTrnChunk* chunk, u32 budget) {
    TrnCheckTerrain(terrain);
    ASSERT(chunk);
    // Run returns at once while updates are off, so the loop below would never end. The caller's
    // setting is put back afterwards.
    const u32 off = m_flags & TRN_UPDATE_OFF;
    m_flags &= ~TRN_UPDATE_OFF;
    if (m_motionFactor == TRN_MOTION_JUMP) {
        Run(terrain, 5000);
    } else {
        // Only queued tasks can triangulate the chunk: with none left the wait is over.
        while (chunk->FlagTest(CHUNK_FLAG_NEW) && !chunk->FlagTest(CHUNK_FLAG_DESTROYED) &&
               terrain->taskMgr.TaskCount())
            Run(terrain, budget);
    }
    m_flags = (m_flags & ~TRN_UPDATE_OFF) | off;
}

// ---- Run ----

void CTrnUpdate::InstallAll(TrnTerrain* terrain) {
    const TrnStepTable& steps = TrnSteps();
    for (u32 i = 0; i < m_installList.Count(); ++i) {
        CTrnChunk* chunk = terrain->chunkMgr.GetChunk(m_installList[i]);
        ASSERT_MSG(ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL),
                   "ChunkIsBuilt(chunk) && chunk->FlagTest(CHUNK_FLAG_AWAITING_INSTALL)");
        steps.install(terrain, chunk);
        // Clearing the install flag lets MarkForInstall list the chunk again. Clearing
        // DETAIL_ENTERED stops SetCamera from counting it as near detail.
        chunk->FlagClear(CHUNK_FLAG_DETAIL_ENTERED | CHUNK_FLAG_AWAITING_INSTALL);
    }
    m_installList.Clear();
}

// Runs one phase of the head task. When the units do not cover the cost it returns false with
// nothing changed, so a later Run repeats the same phase.
bool CTrnUpdate::BuildStep(TrnTerrain* terrain, i64* units) {
    const TrnStepTable& steps = TrnSteps();
    CTrnTaskMgr&        tasks = terrain->taskMgr;
    TrnTask*            task  = tasks.Head(TASK_BUILD);
    ASSERT(task);
    const TrnChunkCoord coord = {task->x, task->y};
    CTrnChunk*          chunk = terrain->chunkMgr.GetChunk(coord);
    ASSERT(chunk);
    const bool full = chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL);
    switch (task->phase) {
    case 0: {
        const i64 cost = full ? 1000 : 120;
        if (*units < cost)
            return false;
        *units -= cost;
        // Only a chunk's first build sets up its position, links and corner heights; a rebuild
        // goes straight to the vertices.
        if (!ChunkIsBuilt(chunk)) {
            chunk->SetCoord(coord, terrain->rect);
            // Neighbour links, with the forced-split bits of the shared edges.
            static const i32 s_step[DIRECTIONS][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
            for (u32 d = 0; d < DIRECTIONS; ++d) {
                const i64 nx = (i64)coord.x + s_step[d][0], ny = (i64)coord.y + s_step[d][1];
                CTrnChunk* n = nx < 0 || ny < 0 ? nullptr : terrain->chunkMgr.GetChunkOrNull((u32)nx, (u32)ny);
                // An unbuilt neighbour is not linked yet. When its own build comes, it sets the
                // link on both sides.
                if (!ChunkIsBuilt(n)) {
                    chunk->m_neighbours[d] = nullptr;
                    continue;
                }
                chunk->m_neighbours[d]   = n;
                n->m_neighbours[d ^ 1]   = chunk;
                if (chunk->m_splits[d].count)
                    n->m_neighbourSplitBits |= (u8)(1u << (d ^ 1));
                // Bit d says that the neighbour across side d has forced splits on the shared
                // edge. For the east neighbour, d = 1, these are in its list 0, and they set bit 1
                // here.
                if (n->m_splits[d ^ 1].count)
                    chunk->m_neighbourSplitBits |= (u8)(1u << d);
            }
            const CTrnMapArray<float>& h = terrain->mapMgr.Heights();
            // The last column and row are also the first of the next chunk, so neighbours read the
            // same heights along their shared border.
            const u32 x0 = CHUNK_SIZE * coord.x, y0 = CHUNK_SIZE * coord.y;
            chunk->SetCornerHeights(h.At(x0, y0), h.At(x0 + CHUNK_SIZE, y0), h.At(x0, y0 + CHUNK_SIZE),
                                    h.At(x0 + CHUNK_SIZE, y0 + CHUNK_SIZE));
            steps.classifyChunk(terrain, chunk, m_camera);
            chunk->FlagSet(CHUNK_FLAG_BUILT);
        }
        steps.buildVertices(terrain, chunk);
        chunk->FlagClear(CHUNK_FLAG_BUILD_QUEUED);
        // Takes over from BUILD_QUEUED: the task stays at the head for phase 1, and a new build
        // may be queued meanwhile.
        chunk->FlagSet(CHUNK_FLAG_AWAITING_GEOSET);
        task->phase = 1;
        return true;
    }
    case 1: {
        ASSERT(ChunkIsBuilt(chunk));
        const bool first = chunk->FlagTest(CHUNK_FLAG_FIRST_BUILD);
        // Computing the fields accounts for 870 units in either case: 1000 against 130 at full
        // detail, 970 against 100 otherwise.
        const i64  cost  = first ? (full ? 1000 : 970) : (full ? 130 : 100);
        if (*units < cost)
            return false;
        *units -= cost;
        if (first) {
            steps.computeFields(terrain, chunk);
            chunk->FlagClear(CHUNK_FLAG_FIRST_BUILD);
        }
        steps.makeGeoset(terrain, chunk);
        chunk->FlagClear(CHUNK_FLAG_AWAITING_GEOSET);
        chunk->FlagSet(CHUNK_FLAG_GEOSET_CHANGED);
        MarkForInstall(chunk);
        tasks.PopTask(TASK_BUILD);
        return true;
    }
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'task->phase'");
        return false;
    }
}

bool CTrnUpdate::TextureStep(TrnTerrain* terrain, i64* units) {
    const TrnStepTable& steps = TrnSteps();
    CTrnTaskMgr&        tasks = terrain->taskMgr;
    TrnTask*            task  = tasks.Head(TASK_TEXTURE);
    ASSERT(task);
    CTrnChunk* chunk = terrain->chunkMgr.GetChunk({task->x, task->y});
    switch (task->phase) {
    case 0:
        if (ChunkIsBuilt(chunk)) {
            // The level is recorded when the pass starts. TEXTURE_QUEUED is cleared at the same
            // time, so another texture task can be queued while this one runs.
            chunk->m_builtTextureLevel = chunk->m_textureLevel;
            chunk->FlagClear(CHUNK_FLAG_TEXTURE_QUEUED);
            chunk->FlagSet(CHUNK_FLAG_TEXTURING);
            steps.textureStart(terrain, chunk);
            task->phase = 1;
            task->zero  = 0;
        } else {
            tasks.PopTask(TASK_TEXTURE);
        }
        return true;
    case 1:
    case 2:
    case 3:
    case 4: {
        ASSERT(chunk);
        u32        phase = task->phase;
        // The step advances the phase, its progress value and the units through the pointers. Once
        // the phase reaches 5, the next call finishes the texture.
        const bool ran   = steps.texturePhase(terrain, chunk, &phase, &task->zero, units);
        ASSERT(phase <= 5);
        task->phase = phase;
        return ran;
    }
    case 5:
        ASSERT(chunk);
        // On false the task stays in phase 5 and the finish is tried again later.
        if (!steps.textureFinish(terrain, chunk, units))
            return false;
        MarkForInstall(chunk);
        chunk->FlagClear(CHUNK_FLAG_TEXTURING);
        tasks.PopTask(TASK_TEXTURE);
        return true;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'task->phase'");
        return false;
    }
}

void CTrnUpdate::Run(TrnTerrain* terrain, u32 budget) {
    if (m_flags & TRN_UPDATE_OFF)
        return;
    const TrnStepTable& steps = TrnSteps();
    CTrnTaskMgr&        tasks = terrain->taskMgr;
    // An empty queue has no task to work on, so a pending re-evaluation is made here to fill it.
    // With tasks left, it waits for the active value to change.
    if (!tasks.TaskCount() && (m_flags & TRN_UPDATE_REEVALUATE)) {
        Reevaluate(terrain, m_camera, m_activeRect);
        if (!tasks.TaskCount())
            return;
    }

    // Units in 64 bits: the largest budget level is 5 x 10^9 units.
    u32 b = budget;
    // The motion factor is read before it decays below, so a jump raises the budget of one Run and
    // smaller factors fade by one each Run.
    if (!b)
        b = m_budgetLevel > m_motionFactor ? m_budgetLevel : m_motionFactor;
    // Any nonzero budget gives at least 1000 units, enough for the dearest single build or light
    // step.
    i64 units = (i64)b * 1000;
    if (m_motionFactor == TRN_MOTION_JUMP)
        m_motionFactor = TRN_MOTION_REST;
    else if (m_motionFactor > TRN_MOTION_REST)
        --m_motionFactor;
    if (units <= 0)
        return;

    for (;;) {
        const u32 value = tasks.GetActiveValue();
        // The chunks finished under the previous value are installed together, before any step of
        // the new one.
        if (value != m_lastValue) {
            InstallAll(terrain);
            m_lastValue = value;
            if (m_flags & TRN_UPDATE_REEVALUATE)
                Reevaluate(terrain, m_camera, m_activeRect);
        }
        bool ran = false;
        switch (tasks.ActiveTask()) {
        case TASK_BUILD:
            ran = BuildStep(terrain, &units);
            break;
        case TASK_PREDECIMATE:
            // A task costs 45 units and is popped even when its chunk is not built, so it cannot
            // hold up the queue.
            if (units > 44) {
                units -= 45;
                const TrnTask* task  = tasks.Head(TASK_PREDECIMATE);
                CTrnChunk*     chunk = terrain->chunkMgr.GetChunk({task->x, task->y});
                if (ChunkIsBuilt(chunk)) {
                    chunk->FlagClear(CHUNK_FLAG_PREDECIMATE_QUEUED);
                    steps.predecimate(terrain, chunk, m_camera);
                }
                tasks.PopTask(TASK_PREDECIMATE);
                ran = true;
            }
            break;
        case TASK_DECIMATE:
            ran = steps.decimateStep(terrain, &units);
            break;
        case TASK_LIGHT:
            if (units > 999) {
                units -= 1000;
                const TrnTask* task  = tasks.Head(TASK_LIGHT);
                CTrnChunk*     chunk = terrain->chunkMgr.GetChunk({task->x, task->y});
                if (ChunkIsBuilt(chunk)) {
                    chunk->FlagClear(CHUNK_FLAG_LIGHT_QUEUED);
                    chunk->FlagSet(CHUNK_FLAG_LIGHTING);
                    // The exclusive end reaches one past the shared border. With 32 tiles to a
                    // side, chunk 2 gives 64 to 97, which includes column 96, the first of chunk
                    // 3.
                    const TrnChunkRect tiles = {CHUNK_SIZE * task->x, CHUNK_SIZE * task->y,
                                                CHUNK_SIZE * task->x + CHUNK_SIZE + 1,
                                                CHUNK_SIZE * task->y + CHUNK_SIZE + 1};
                    steps.relight(terrain, tiles);
                    chunk->FlagClear(CHUNK_FLAG_LIGHTING);
                }
                tasks.PopTask(TASK_LIGHT);
                ran = true;
            }
            break;
        case TASK_TEXTURE:
            ran = TextureStep(terrain, &units);
            break;
        case TASK_NONE:
            return;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'taskType'");
        }
        // Generations start again from 0 once the queue is empty. Resetting m_lastValue keeps a
        // reused number from being taken for the one handled last.
        if (!tasks.TaskCount()) {
            m_generation = 0;
            m_lastValue  = 0xFFFFFFFFu;
        }
        // A refused step ends the Run rather than giving way to another task, which keeps the
        // order set by the task manager.
        if (units < 1 || !ran)
            return;
    }
}
