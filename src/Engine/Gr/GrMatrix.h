// The graphics core's 3x4 matrix: building, combining, classifying, inverting and stripping.
//
//   GrMatrix               three rows of four floats and classification flags
//   GR_MATRIX_*            the flags; GR_STRIP_* the parts GrMatrixStrip removes
//   Building    GrMatrixIdentity, GrMatrixSetRows, GrMatrixSet2D, GrMatrixLookAtFrame
//   Products    GrMatrixMultiply, GrMatrixMultiplyRows, GrMatrixMultiplyByRows,
//               GrMatrixAddTranslation, GrMatrixPreTranslate
//   Inverses    GrMatrixInvert, GrMatrixInvertRigid, GrMatrixInvTransformPoint,
//               GrMatrixInvTransformVector
//   Other       GrMatrixGetMaxScale, GrMatrixStrip, GrMatrixTransformPoint
//   Export      GrMatrixExportOrtho, GrMatrixExportPerspective (4x4 row-vector form)
//
// Points are column vectors: p' = M p with an implied fourth row (0, 0, 0, 1); element [i][3] is
// the translation of row i. Flags only accumulate: a product carries the flags of both factors.
// Square roots here are the core library's table approximations (MathSqrt, MathRecipSqrt).
// Output pointers may alias the inputs.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

struct GrMatrix {
    float m[3][4];
    u32   flags;
};
static_assert(sizeof(GrMatrix) == 52);

constexpr u32 GR_MATRIX_ROTATE            = 0x1;   // off-diagonal elements may be non-zero
constexpr u32 GR_MATRIX_SCALE             = 0x2;   // rows may not be of unit length
constexpr u32 GR_MATRIX_NON_UNIFORM_SCALE = 0x4;   // row lengths may differ
constexpr u32 GR_MATRIX_SHEAR             = 0x8;   // not a scaled rotation
constexpr u32 GR_MATRIX_ORTHO             = 0x10;  // an orthographic projection

constexpr u32 GR_STRIP_TRANSLATION = 0x1;
constexpr u32 GR_STRIP_ROTATION    = 0x2;
constexpr u32 GR_STRIP_SCALE       = 0x4;

// Below this |determinant| GrMatrixInvert gives the zero matrix.
constexpr float GR_MATRIX_SINGULAR = 1e-8f;

void GrMatrixIdentity(GrMatrix* m);
// Copies the rows; ROTATE when an off-diagonal element of the 3x3 part is not 0, SCALE when a
// row's squared length differs from 1 by more than 0.01, then NON_UNIFORM_SCALE when row 0's
// squared length differs from row 1's or row 2's by more than 0.01.
void GrMatrixSetRows(GrMatrix* m, const float r0[4], const float r1[4], const float r2[4]);
// The 2-D affine map (a0, a1, 0, a2), (b0, b1, 0, b2), (0, 0, 1, 0) of texture matrices.
void GrMatrixSet2D(GrMatrix* m, const float a[3], const float b[3]);
// World to a frame whose z axis runs along dir (not rescaled) from origin; flags ROTATE.
void GrMatrixLookAtFrame(GrMatrix* m, const Vec3* origin, const Vec3* dir, const Vec3* up);

void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b);  // a x b: b applies first
void GrMatrixMultiplyRows(GrMatrix* out, const float r0[4], const float r1[4], const float r2[4], u32 flags,
                          const GrMatrix* m);  // R x m
void GrMatrixMultiplyByRows(GrMatrix* out, const GrMatrix* m, const float r0[4], const float r1[4],
                            const float r2[4], u32 flags);  // m x R
void GrMatrixAddTranslation(GrMatrix* out, const Vec3* offset, const GrMatrix* m);  // translation(offset) x m
void GrMatrixPreTranslate(GrMatrix* out, const GrMatrix* m, const Vec3* offset);    // m x translation(offset)

float GrMatrixGetMaxScale(const GrMatrix* m);  // 1 without SCALE; else the longest row (row 0 when uniform)

// General inverse in place from the cofactors of the 3x3 part, mirrors included; a matrix whose
// |determinant| is at most GR_MATRIX_SINGULAR becomes zero. The flags stay.
void GrMatrixInvert(GrMatrix* m);
// Inverse of a scaled rotation in place; asserts "!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))".
void GrMatrixInvertRigid(GrMatrix* m);
// out := R^T (p - t) / s^2 (s^2 the squared length of column 0 with SCALE, else 1); asserts
// "!(flags & GR_MATRIX_NON_UNIFORM_SCALE)". The vector form leaves out the translation.
void GrMatrixInvTransformPoint(const GrMatrix* m, Vec3* out, float x, float y, float z);
void GrMatrixInvTransformVector(const GrMatrix* m, Vec3* out, float x, float y, float z);
void GrMatrixTransformPoint(const GrMatrix* m, Vec3* out, const Vec3* p);   // out := M p
void GrMatrixTransformVector(const GrMatrix* m, Vec3* out, const Vec3* v);  // out := R v

void GrMatrixStrip(GrMatrix* m, u32 strip);  // GR_STRIP_* bits

// The 4x4 row-vector form the back ends take (clip = (x, y, z, 1) x M, stored row by row).
// Views and orthographic projections: the transpose with column 3 = (0, 0, 0, 1).
void GrMatrixExportOrtho(const GrMatrix* m, float out[16]);
// Perspective projections: w = z', depth 0 at z' = 1/1024 and 1 at z' = 1, normalised so that
// out[11] is exactly 1. Asserts "m[2][3]" (a zero z scale) and the shape of the fourth column.
void GrMatrixExportPerspective(const GrMatrix* m, float out[16]);
