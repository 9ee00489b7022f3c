#include "Engine/Map/Terrain/TrnSteps.h"

#include "Engine/Map/Terrain/TrnIntensity.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

namespace {

u32 ClassifyChunk(TrnTerrain* terrain, CTrnChunk* chunk, const Vec3& camera) {
    return TrnClassifyChunk(chunk, terrain, camera);
}

void Predecimate(TrnTerrain* terrain, CTrnChunk* chunk, const Vec3& camera) { chunk->Predecimate(terrain, camera); }

void ComputeFields(TrnTerrain* terrain, CTrnChunk* chunk) {
    TrnChunkComputeErrorField(terrain, chunk->m_coord);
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
    ClassifyChunk, Predecimate,  TrnDecimateStep, NoChunkWork, ComputeFields, NoChunkWork,   Install,
    GetRenderModels, Relight,    NoChunkWork,   TexturePhase, TextureFinish, NoChunkWork, TextureFreeBuffers,
};

const TrnStepTable* s_steps = &s_default;

}  // namespace

const TrnStepTable& TrnSteps() { return *s_steps; }

const TrnStepTable& TrnStepsDefault() { return s_default; }

void TrnStepsSet(const TrnStepTable* table) { s_steps = table ? table : &s_default; }
