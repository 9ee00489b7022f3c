// 4 x 4 matrix product, inverse by cofactors and transposition.
#include "Engine/Gr/Buffer/GrMatrix4.h"

#include <cmath>
#include <cstring>
#include <utility>

// Row-major 4 x 4 matrix arithmetic on plain float arrays, with no state shared between calls. The
// product is built in a local array and copied out last, so no input is overwritten while it is
// still being read. The inverse and the transpose replace their argument.
void GrMatrix4Multiply(float out[16], const float a[16], const float b[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4 + 0] * b[0 * 4 + j] + a[i * 4 + 1] * b[1 * 4 + j] + a[i * 4 + 2] * b[2 * 4 + j] +
                           a[i * 4 + 3] * b[3 * 4 + j];
    std::memcpy(out, r, sizeof r);
}

void GrMatrix4Invert(float m[16]) {
    // Cofactors from the 2 x 2 minors of the upper and lower row pairs, in double precision.
    double a[16];
    for (int i = 0; i < 16; ++i)
        a[i] = m[i];
    // s0 to s5 take rows 0 and 1 over the column pairs 01, 02, 03, 12, 13, 23; c0 to c5 take rows
    // 2 and 3 in the same order.
    const double s0 = a[0] * a[5] - a[4] * a[1], s1 = a[0] * a[6] - a[4] * a[2], s2 = a[0] * a[7] - a[4] * a[3];
    const double s3 = a[1] * a[6] - a[5] * a[2], s4 = a[1] * a[7] - a[5] * a[3], s5 = a[2] * a[7] - a[6] * a[3];
    const double c5 = a[10] * a[15] - a[14] * a[11], c4 = a[9] * a[15] - a[13] * a[11],
                 c3 = a[9] * a[14] - a[13] * a[10], c2 = a[8] * a[15] - a[12] * a[11],
                 c1 = a[8] * a[14] - a[12] * a[10], c0 = a[8] * a[13] - a[12] * a[9];
    // Each upper minor meets the lower minor of the other two columns, such as s0 (01) with c5
    // (23).
    const double det = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    // The negated test also catches a NaN determinant. A uniform scale of 0.01 has determinant
    // 1e-6 and is inverted; 0.001 gives 1e-9 and yields zeros.
    if (!(std::fabs(det) > (double)GR_MATRIX4_SINGULAR)) {
        std::memset(m, 0, 16 * sizeof(float));
        return;
    }
    const double k = 1.0 / det;
    const double r[16] = {
        (a[5] * c5 - a[6] * c4 + a[7] * c3) * k,   (-a[1] * c5 + a[2] * c4 - a[3] * c3) * k,
        (a[13] * s5 - a[14] * s4 + a[15] * s3) * k, (-a[9] * s5 + a[10] * s4 - a[11] * s3) * k,
        (-a[4] * c5 + a[6] * c2 - a[7] * c1) * k,  (a[0] * c5 - a[2] * c2 + a[3] * c1) * k,
        (-a[12] * s5 + a[14] * s2 - a[15] * s1) * k, (a[8] * s5 - a[10] * s2 + a[11] * s1) * k,
        (a[4] * c4 - a[5] * c2 + a[7] * c0) * k,   (-a[0] * c4 + a[1] * c2 - a[3] * c0) * k,
        (a[12] * s4 - a[13] * s2 + a[15] * s0) * k, (-a[8] * s4 + a[9] * s2 - a[11] * s0) * k,
        (-a[4] * c3 + a[5] * c1 - a[6] * c0) * k,  (a[0] * c3 - a[1] * c1 + a[2] * c0) * k,
        (-a[12] * s3 + a[13] * s1 - a[14] * s0) * k, (a[8] * s3 - a[9] * s1 + a[10] * s0) * k,
    };
    for (int i = 0; i < 16; ++i)
        m[i] = (float)r[i];
}

void GrMatrix4Transpose(float m[16]) {
    // Starting j above the diagonal swaps each pair once; a full loop would swap everything back.
    for (int i = 0; i < 4; ++i)
        for (int j = i + 1; j < 4; ++j)
            std::swap(m[i * 4 + j], m[j * 4 + i]);
}
