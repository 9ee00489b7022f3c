// The 4 x 4 matrix operations of the render back ends' draw code: row-major float matrices used
// with row vectors (v' = v x M). The OpenGL ES 3 back end names them GlMatrix*, the Direct3D 9
// back end DxMatrix*; both use these.
//
//   GrMatrix4Multiply    out = a x b (out may alias a or b)
//   GrMatrix4Invert      in place by cofactors; the zero matrix when |determinant| <= 1e-8
//   GrMatrix4Transpose   in place
#pragma once

constexpr float GR_MATRIX4_SINGULAR = 1e-8f;

void GrMatrix4Multiply(float out[16], const float a[16], const float b[16]);
// A mirroring matrix (negative determinant) is inverted like any other.
void GrMatrix4Invert(float m[16]);
void GrMatrix4Transpose(float m[16]);
