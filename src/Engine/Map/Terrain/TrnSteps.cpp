#include "Engine/Map/Terrain/TrnSteps.h"

#include "Engine/Map/Terrain/TrnIntensity.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

namespace {

// ---- Until the level-of-detail bodies exist: one unsplit box at texture level 3 ----

constexpr u32 STAND_IN_TEXTURE_LEVEL = 3;

u32 ClassifyChunk(TrnTerrain*, CTrnChunk* chunk, const Vec3&) {
    const u32 old = chunk->m_textureLevel;
    chunk->m_textureLevel = STAND_IN_TEXTURE_LEVEL;
    chunk->FlagClear(CHUNK_FLAG_DETAIL_ENTERED | CHUNK_FLAG_FULL_DETAIL | CHUNK_FLAG_ALL_SPLIT);
    return old != STAND_IN_TEXTURE_LEVEL ? 0x2 : 0;
}

// The box map never splits, so only a new chunk or new geometry needs a triangulation.
void Predecimate(TrnTerrain* terrain, CTrnChunk* chunk, const Vec3&) {
    const bool changed = chunk->FlagTest(CHUNK_FLAG_GEOSET_CHANGED | CHUNK_FLAG_NEW);
    chunk->FlagClear(CHUNK_FLAG_GEOSET_CHANGED);
    if (changed && !chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION)) {
        chunk->FlagSet(CHUNK_FLAG_AWAITING_TRIANGULATION);
        terrain->update.m_triangulationList.Add(chunk->m_coord);
    }
}

// The decimate task's passes over the triangulation and modeling lists with their costs; the
// triangulation of one unsplit box needs no forced split and makes no index buffer.
bool DecimateStep(TrnTerrain* terrain, i64* units) {
    CTrnUpdate& u    = terrain->update;
    TrnTask*    task = terrain->taskMgr.Head(TASK_DECIMATE);
    ASSERT(task);
    switch (task->phase) {
    case 0:
        for (; u.m_triangulationCursor < u.m_triangulationList.Count(); ++u.m_triangulationCursor) {
            const TrnChunkCoord c     = u.m_triangulationList[u.m_triangulationCursor];
            CTrnChunk*          chunk = terrain->chunkMgr.GetChunk(c);
            if (!ChunkIsBuilt(chunk) || !chunk->FlagTest(CHUNK_FLAG_AWAITING_TRIANGULATION))
                continue;
            i64 cost = ((i64)chunk->m_currentBoxes.LeafCount() * 1433 + 204800) >> 10;
            if (cost > 1000)
                cost = 1000;
            if (*units < cost)
                return false;
            *units -= cost;
            chunk->FlagClear(CHUNK_FLAG_NEW | CHUNK_FLAG_AWAITING_TRIANGULATION);
            chunk->m_boxes = &chunk->m_currentBoxes;
            if (!chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING)) {
                chunk->FlagSet(CHUNK_FLAG_AWAITING_MODELING);
                u.m_modelingList.Add(c);
            }
            u.MarkForInstall(chunk);
        }
        task->phase = 2;
        return true;
    case 2:
        for (; u.m_modelingCursor < u.m_modelingList.Count(); ++u.m_modelingCursor) {
            CTrnChunk* chunk = terrain->chunkMgr.GetChunk(u.m_modelingList[u.m_modelingCursor]);
            if (!ChunkIsBuilt(chunk) || !chunk->FlagTest(CHUNK_FLAG_AWAITING_MODELING))
                continue;
            i64 cost = (i64)chunk->m_currentBoxes.LeafCount() + 100;
            if (cost > 1000)
                cost = 1000;
            if (*units < cost)
                return false;
            *units -= cost;
            chunk->FlagClear(CHUNK_FLAG_AWAITING_MODELING);
        }
        terrain->taskMgr.PopTask(TASK_DECIMATE);
        u.m_splitNotices.Clear();
        u.m_triangulationList.Clear();
        u.m_modelingList.Clear();
        u.m_modelingCursor = u.m_splitCursor = u.m_triangulationCursor = 0;
        return true;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'phase'");
        return false;
    }
}

void NoChunkWork(TrnTerrain*, CTrnChunk*) {}

// Nothing is drawn yet: pending indices are never made, and no geometry or material is.
void Install(TrnTerrain*, CTrnChunk* chunk) {
    MemFree(chunk->m_indexBuffer.indices);
    chunk->m_indexBuffer.indices = nullptr;
}

void GetRenderModels(TrnTerrain*, u32, TArray<HGrModel>*) {}

void Relight(TrnTerrain* terrain, const TrnChunkRect& tiles) {
    TrnIntensityRelight(terrain->texMgr.m_lightDir, &terrain->mapMgr, tiles.x0, tiles.y0, tiles.x1, tiles.y1);
}

bool TexturePhase(TrnTerrain*, CTrnChunk*, u32* phase, i64*) {
    *phase = 5;
    return true;
}

bool TextureFinish(TrnTerrain*, CTrnChunk*, i64*) { return true; }

void TextureFreeBuffers(TrnTerrain*) {}

const TrnStepTable s_default = {
    ClassifyChunk, Predecimate,  DecimateStep,  NoChunkWork, NoChunkWork, NoChunkWork,       Install,
    GetRenderModels, Relight,    NoChunkWork,   TexturePhase, TextureFinish, NoChunkWork, TextureFreeBuffers,
};

const TrnStepTable* s_steps = &s_default;

}  // namespace

const TrnStepTable& TrnSteps() { return *s_steps; }

const TrnStepTable& TrnStepsDefault() { return s_default; }

void TrnStepsSet(const TrnStepTable* table) { s_steps = table ? table : &s_default; }
