// A chunk's geometry: its vertices, the geometry sets and models it is drawn with, the install
// of a generation's pending geometry, material and indices, the models handed to the renderer
// and the border fences.
//
//   TrnLodVertex, TrnFullVertex      the vertex layouts (formats 261 and 3845)
//   TrnGridNormal                    the unnormalised normal at a grid point of the terrain
//   TrnMakeGeoset                    the second build phase's geoset, set pending
//   TrnGetRenderModelsForView        the visible chunks' models, with their fences
//   TrnMakeFlatMaterial              the one-colour material chunks draw with until their
//                                    textures are made
//   CTrnUpdate::BuildLodVertices, BuildFullVertices, ComputePeaks and CTrnChunk::Install are
//   defined here.
//
// One LOD vertex buffer serves a terrain (its owner chunk is remembered); the full-detail buffer
// goes to its geoset without a copy. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/Terrain/TrnChunk.h"

struct TrnTerrain;

constexpr u32 TRN_FVF_LOD            = 261;   // position, normal, one texture coordinate pair
constexpr u32 TRN_FVF_FULL           = 3845;  // position, normal, six blend words, texture coordinates
constexpr u32 TRN_RENDER_CATEGORY    = 5;
constexpr u32 TRN_FENCE_COLOR        = 0x6000FF00u;
constexpr u32 TRN_WALL_COLOR         = 0x600F0FFFu;
constexpr float TRN_FENCE_HEIGHT     = 50.0f;
constexpr float TRN_FENCE_HALF_WIDTH = 12.0f;

struct TrnLodVertex {
    float pos[3];
    float normal[3];
    float uv[2];
};
static_assert(sizeof(TrnLodVertex) == 32);

struct TrnFullVertex {
    float pos[3];
    float normal[3];
    u32   blend[6];  // written by the texture manager
    float uv[2];
};
static_assert(sizeof(TrnFullVertex) == 56);

Vec3 TrnGridNormal(const TrnTerrain* terrain, u32 x, u32 y);
void TrnMakeGeoset(TrnTerrain* terrain, CTrnChunk* chunk);
void TrnGetRenderModelsForView(TrnTerrain* terrain, u32 view, TArray<HGrModel>* models);
HGrMaterial TrnMakeFlatMaterial();
