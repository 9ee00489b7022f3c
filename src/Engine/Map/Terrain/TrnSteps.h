// The terrain update's table of step bodies: the level-of-detail, geometry and texturing work
// that the scheduler (TrnUpdate.h) runs inside its tasks. The scheduler owns queues, flags,
// budgets, generations and install order; a row owns what is done to one chunk.
//
//   TrnStepTable      one pointer per step body
//   TrnSteps          the rows in use
//   TrnStepsDefault   the module's own rows
//   TrnStepsSet       replaces the rows in use (null: the module's own); for tests
//
// Rows that charge units take the units left (64-bit) and return false, charging nothing, when
// those do not cover their cost. The module's own level-of-detail and geometry rows are
// TrnLod.h's, TrnTriangulate.h's and TrnGeometry.h's; the texture phases 1 and 2 make the
// chunk's light map (TrnLightMap.h), 3 and 4 its blend texture (TrnBlend.h), and the finish its
// textures and material (TrnMaterial.h); the light row relights the tile map
// (TrnIntensityRelight).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Terrain/TrnChunk.h"

struct TrnTerrain;

struct TrnStepTable {
    // Detail class and texture level from the camera: bits 0x1 geometry, 0x2 texture to rebuild.
    u32 (*classifyChunk)(TrnTerrain* terrain, CTrnChunk* chunk, const Vec3& camera);
    // The predecimate task's work: evaluates the chunk's boxes into the triangulation list.
    void (*predecimate)(TrnTerrain* terrain, CTrnChunk* chunk, const Vec3& camera);
    // One step of the decimate task at the head of its queue; pops it when done.
    bool (*decimateStep)(TrnTerrain* terrain, i64* units);
    // First build phase: the chunk's vertices (full detail or level of detail).
    void (*buildVertices)(TrnTerrain* terrain, CTrnChunk* chunk);
    // Second build phase of a first build: the error field and the peak field.
    void (*computeFields)(TrnTerrain* terrain, CTrnChunk* chunk);
    // Second build phase: the geoset, set pending on the chunk.
    void (*makeGeoset)(TrnTerrain* terrain, CTrnChunk* chunk);
    // Swaps the pending geoset, material and indices into the chunk's model.
    void (*install)(TrnTerrain* terrain, CTrnChunk* chunk);
    // Appends the models of the visible chunks of a view.
    void (*getRenderModels)(TrnTerrain* terrain, u32 view, TArray<HGrModel>* models);
    // Light task: recomputes the intensity of the tiles [x0, x1) x [y0, y1).
    void (*relight)(TrnTerrain* terrain, const TrnChunkRect& tiles);
    // Texture phase 0: the texture manager starts the chunk's texture.
    void (*textureStart)(TrnTerrain* terrain, CTrnChunk* chunk);
    // Texture phases 1..4: one step; charges its cost and sets *phase and the task's step word
    // (*step, 0 when a phase starts) to what runs next.
    bool (*texturePhase)(TrnTerrain* terrain, CTrnChunk* chunk, u32* phase, u32* step, i64* units);
    // Texture phase 5: makes the texture and the pending material.
    bool (*textureFinish)(TrnTerrain* terrain, CTrnChunk* chunk, i64* units);
    // A texture in progress is given up (its chunk is released).
    void (*textureCancel)(TrnTerrain* terrain, CTrnChunk* chunk);
    // Frees the texture task's buffers.
    void (*textureFreeBuffers)(TrnTerrain* terrain);
};

const TrnStepTable& TrnSteps();
const TrnStepTable& TrnStepsDefault();
void                TrnStepsSet(const TrnStepTable* table);
