// The Direct3D 9 draw batch and what it builds on: the light slots, the cached shader-constant
// writes and the 4 x 4 matrix operations.
//
//   IDxDrawBatch                                      DDI_CMD_DRAW_BATCH: its items pass by pass
//   IDxDrawResetSelected, IDxDrawForgetFormat         the cached draw state forgotten
//   IDxDrawSetLight                                   DDI_CMD_SET_LIGHT into its slot
//   Dx9DrawSetGroupMatrixSource                       the items' group matrices (tests script them)
//   IDxSetVertexConstant, IDxSetVertexConstants, IDxSetPixelConstant   writes only what differs
//   DxMatrixMultiply, DxMatrixInverse, DxMatrixTranspose   row-major, row vectors (v' = v x M)
//
// Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"

struct Dx9Context;

// 0, 2 (lost), 3 (a reset is wanted) or 4 (no device).
u32  IDxDrawBatch(Dx9Context* context, const DdiCmdDrawBatch* cmd);
void IDxDrawResetSelected(Dx9Context* context);  // the cached draw state is unknown again
void IDxDrawForgetFormat(Dx9Context* context);   // the vertex format in force is unknown again
u32  IDxDrawSetLight(Dx9Context* context, const DdiCmdSetLight* cmd);

// Where a drawn item's group matrices come from: count x 3 rows of 4 floats (the first three
// columns of each group's object-to-world matrix). The core's DdiModelGetGroupMatrices3x4, which
// has no slot in the callback table, is called directly; tests that script the core put their
// own source in its place (null: the core's again).
using Dx9GroupMatricesProc = void (*)(u32 modelId, u32 submodel, u32* count, const float** rows);
void Dx9DrawSetGroupMatrixSource(Dx9GroupMatricesProc source);

// Registers past the device's (a material's constant table names them) are never written: the
// shader reads zero there.
// One register: c0 to c52 only when it differs (bit for bit) from the cache, higher ones always.
void IDxSetVertexConstant(Dx9Context* context, u32 reg, const float value[4]);
// A register word (first register in the low 16 bits, count in the high 16): from c53 on written
// at once; below, all rows in one call when any differs from the cache (or the word runs on past
// c52), else nothing. -1: nothing.
void IDxSetVertexConstants(Dx9Context* context, u32 registerWord, const float (*rows)[4]);
// c0 to c7 compared as values with the cache; higher registers written every time.
void IDxSetPixelConstant(Dx9Context* context, u32 reg, const float value[4]);

void DxMatrixMultiply(float out[16], const float a[16], const float b[16]);  // out = a x b; out may alias
// In place by cofactors in double precision; false, and zeros in m, for a singular matrix (a zero
// determinant, or an inverse past the float range). A tiny determinant inverts like any other.
bool DxMatrixInverse(float m[16]);
void DxMatrixTranspose(float m[16]);
