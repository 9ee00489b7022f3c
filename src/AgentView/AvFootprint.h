// Footprints and the controlled character's trail.
//
// Each footstep becomes a small textured quad laid on the ground under the foot, cut along the
// terrain's triangle edges (cells of 96 units split by the diagonal along x = y) so that every
// piece lies in one terrain triangle, and appended to the dynamic set of its 3072-unit map square.
// A square holds at most 512 vertices and then reuses them as a ring, print by print; at most 256
// squares exist (the least recently drawn goes first); the 3 x 3 squares around the camera are
// drawn. The trail keeps at most one mark per 1152-unit cell of the map, the marks at least 1152
// units apart; the map display reads the grid (AvGetFootprintState).
//
//   AvFootprintInit, AvFootprintShutdown   agent view start-up and shutdown
//   AvFootprintAdd       a print at a footstep (map point, position, facing, scale, kind 0-3)
//   AvFootprintCollect   appends the drawn squares' models (per rendered frame)
//   AvFootprintMark      a trail mark where the controlled character passes
//   AvFootprintGetMarks  the trail grid: width, height and the first cell
//
//   AvFootprintClip      the quad cut into pieces inside terrain triangles (the print's geometry)
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Map/Services/AgentPoint.h"

constexpr float AV_FOOTPRINT_SQUARE        = 3072.0f;
constexpr float AV_FOOTPRINT_CELL          = 96.0f;
constexpr u32   AV_FOOTPRINT_VERTICES_MAX  = 512;
constexpr u32   AV_FOOTPRINT_SQUARES_MAX   = 256;
constexpr float AV_FOOTPRINT_SPACING       = 3.0f;
constexpr float AV_FOOTPRINT_LENGTH        = 7.0f;  // half the print's length, times its scale
constexpr float AV_FOOTPRINT_HALF_WIDTH    = 3.5f;
constexpr u32   AV_FOOTPRINT_FVF_PLAIN     = 257;   // position, one texture pair
constexpr u32   AV_FOOTPRINT_FILE_PLAIN    = 87548;
constexpr u32   AV_FOOTPRINT_FVF_LIT       = 309;   // position, normal, side, back, one texture pair
constexpr u32   AV_FOOTPRINT_FILE_LIT      = 191423;
constexpr u32   AV_FOOTPRINT_LIT_CAPS_MASK = 0x2008200;  // device metric 19: lit when the mask
constexpr u32   AV_FOOTPRINT_LIT_CAPS      = 0x2008000;  // gives this (shaders, no bit 0x200)
constexpr float AV_FOOTPRINT_MARK_CELL     = 1152.0f;
constexpr u16   AV_FOOTPRINT_MARK_SET      = 0x8000;

struct AvFootprintVertex {
    float x, y, z, u, v;
};
static_assert(sizeof(AvFootprintVertex) == 20);

// A lit vertex: the ground's normal and the print's side and back vectors (scaled by the surface's
// tangent scale) for the lit material's relief.
struct AvFootprintLitVertex {
    float x, y, z;
    Vec3  normal, side, back;
    float u, v;
};
static_assert(sizeof(AvFootprintLitVertex) == 56);

void AvFootprintInit();
void AvFootprintShutdown();
void AvFootprintAdd(const AgentPoint* point, const f32 position[3], const f32 direction[2], f32 size, u32 kind);
void AvFootprintCollect(TArray<HGrModel>* list);
void AvFootprintMark(const f32 point[2]);
const u16* AvFootprintGetMarks(u32 size[2]);

// Cuts the quad of corners vertices[0..3] (a convex polygon in that order) along the terrain's
// cell lines and diagonals; appends the intersection vertices to vertices and the pieces'
// triangles (fans, each index plus baseIndex) to indices. Altitudes of new vertices come from the
// map (on plane 0, one unit above the ground).
void AvFootprintClip(TArray<AvFootprintVertex>* vertices, TArray<u16>* indices, u32 baseIndex);

// What a square holds, for tests and diagnostics; false when the square does not exist.
struct AvFootprintSquareInfo {
    u32        vertexCount, vertexIndex, indexCount, prints, freeVertices;
    float      lowZ, highZ;
    HGrDynaset dynaset;
    HGrModel   model;
};
bool AvFootprintGetSquare(i32 squareX, i32 squareY, AvFootprintSquareInfo* info);
u32  AvFootprintGetSquareCount();
bool AvFootprintIsLit();  // the mode chosen at start-up
