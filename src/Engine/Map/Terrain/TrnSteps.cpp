/*
 * Binds the terrain's chunk work to the function table that the scheduler calls through. Most rows
 * are thin adapters that fit a member function or a differently ordered argument list to the row's
 * signature; others point straight at the module functions. Callers reach the rows through
 * TrnSteps, which follows one shared pointer that TrnStepsSet can redirect.
 */
#include "Engine/Map/Terrain/TrnSteps.h"

#include "Engine/Map/Terrain/TrnBlend.h"
#include "Engine/Map/Terrain/TrnGeometry.h"
#include "Engine/Map/Terrain/TrnIntensity.h"
#include "Engine/Map/Terrain/TrnLightMap.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnMaterial.h"
#include "Engine/Map/Terrain/TrnTriangulate.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"

namespace {

u32 ClassifyChunk(TrnTerrain* terrain, CTrnChunk* chunk, const Vec3& camera) {
    return TrnClassifyChunk(chunk, terrain, camera);
}

void Predecimate(TrnTerrain* terrain, CTrnChunk* chunk, const Vec3& camera) { chunk->Predecimate(terrain, camera); }

void ComputeFields(TrnTerrain* terrain, CTrnChunk* chunk) {
    TrnChunkComputeErrorField(terrain, chunk->m_coord);
    terrain->update.ComputePeaks(terrain, chunk->m_coord);
}

void BuildVertices(TrnTerrain* terrain, CTrnChunk* chunk) {
    if (chunk->FlagTest(CHUNK_FLAG_FULL_DETAIL))
        terrain->update.BuildFullVertices(terrain, chunk->m_coord);
    else
        terrain->update.BuildLodVertices(terrain, chunk->m_coord);
}

void Install(TrnTerrain* terrain, CTrnChunk* chunk) { chunk->Install(terrain); }

// Fills the textureStart and textureCancel rows, so they can be called without a null check.
void NoChunkWork(TrnTerrain*, CTrnChunk*) {}

void Relight(TrnTerrain* terrain, const TrnChunkRect& tiles) {
    TrnIntensityRelight(terrain->texMgr.m_lightDir, &terrain->mapMgr, tiles.x0, tiles.y0, tiles.x1, tiles.y1);
}

// Only phases 1 to 4 belong here; 0 and 5 have rows of their own. The step function receives phase
// and step by pointer and moves them on itself.
bool TexturePhase(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units) {
    switch (*phase) {
    case 1:
        return TrnLightShadowStep(terrain, chunk, phase, step, units);
    case 2:
        return TrnLightStep(terrain, chunk, phase, step, units);
    case 3:
        return TrnBlendStep(terrain, chunk, phase, step, units);
    default:
        ASSERT_MSG(*phase == 4, "No valid case for switch variable 'task->phase'");
        return TrnBlendMipStep(terrain, chunk, phase, step, units);
    }
}

bool TextureFinish(TrnTerrain* terrain, CTrnChunk* chunk, i64* units) { return TrnMaterialStep(terrain, chunk, units); }

void TextureFreeBuffers(TrnTerrain* terrain) { terrain->texMgr.FreeTaskBuffers(); }

// Entries are matched by position to TrnStepTable's fields. Several rows share one signature, so
// swapping BuildVertices and Install, for example, would still compile.
const TrnStepTable s_default = {
    ClassifyChunk, Predecimate,  TrnDecimateStep, BuildVertices, ComputeFields, TrnMakeGeoset, Install,
    TrnGetRenderModelsForView, Relight,    NoChunkWork,   TexturePhase, TextureFinish, NoChunkWork, TextureFreeBuffers,
};

const TrnStepTable* s_steps = &s_default;

}  // namespace

const TrnStepTable& TrnSteps() { return *s_steps; }

const TrnStepTable& TrnStepsDefault() { return s_default; }

// Stores the pointer without copying, so the table must outlive its use; null restores the
// default, which keeps s_steps from ever being null.
void TrnStepsSet(const TrnStepTable* table) { s_steps = table ? table : &s_default; }
