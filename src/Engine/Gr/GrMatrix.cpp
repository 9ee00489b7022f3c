// The 3x4 matrix operations of the graphics core.
#include "Engine/Gr/GrMatrix.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMathPriv.h"

#include <cmath>
#include <cstring>

namespace {

// The single-precision value nearest 1024/1023: stretches z' in [1/1024, 1] onto depth [0, 1].
constexpr float GR_DEPTH_STRETCH = 1.0009775f;


// Derives the flags from the elements alone. Off-diagonal elements are compared with exactly 0,
// squared lengths with a tolerance of 0.01. Non-uniform scale is tested only once some row is off
// unit length: squared lengths 1.008, 0.995 and 1 set neither scale flag, although the first two
// differ by 0.013.
u32 ClassifyRows(const float (&m)[3][4]) {
    u32 flags = 0;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            if (i != j && m[i][j] != 0.0f)
                flags |= GR_MATRIX_ROTATE;
    const float len0 = IGrRowLengthSq(m[0]);
    const float len1 = IGrRowLengthSq(m[1]);
    const float len2 = IGrRowLengthSq(m[2]);
    if (std::fabs(len0 - 1.0f) > 0.01f || std::fabs(len1 - 1.0f) > 0.01f || std::fabs(len2 - 1.0f) > 0.01f) {
        flags |= GR_MATRIX_SCALE;
        if (std::fabs(len0 - len1) > 0.01f || std::fabs(len0 - len2) > 0.01f)
            flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
    return flags;
}

// out := a x b on the raw elements (fourth rows implied).
void Product(float (&out)[3][4], const float (&a)[3][4], const float (&b)[3][4]) {
    // Built apart and copied at the end, because out may be a or b.
    float r[3][4];
    for (u32 i = 0; i < 3; ++i) {
        for (u32 j = 0; j < 4; ++j)
            r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
        // The implied fourth row of b is (0, 0, 0, 1), so a's translation enters column 3 alone.
        r[i][3] += a[i][3];
    }
    std::memcpy(out, r, sizeof(r));
}


float TableRecipSqrt(float x) {
    return MathRecipSqrt(&x);
}

}  // namespace

void GrMatrixIdentity(GrMatrix* m) {
    *m = GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
}

void GrMatrixSetRows(GrMatrix* m, const float r0[4], const float r1[4], const float r2[4]) {
    // Gathered first, so that the rows may point into m itself, in any order.
    float rows[3][4];
    std::memcpy(rows[0], r0, sizeof(rows[0]));
    std::memcpy(rows[1], r1, sizeof(rows[1]));
    std::memcpy(rows[2], r2, sizeof(rows[2]));
    std::memcpy(m->m, rows, sizeof(rows));
    // Replaces the old flags instead of adding to them.
    m->flags = ClassifyRows(m->m);
}

void GrMatrixSet2D(GrMatrix* m, const float a[3], const float b[3]) {
    // Read before the assignment, as a and b may lie inside m.
    const float a0 = a[0], a1 = a[1], a2 = a[2], b0 = b[0], b1 = b[1], b2 = b[2];
    *m = GrMatrix{{{a0, a1, 0, a2}, {b0, b1, 0, b2}, {0, 0, 1, 0}}, 0};
    if (a1 != 0.0f || b0 != 0.0f)
        m->flags |= GR_MATRIX_ROTATE;
    // The third elements are translations and stay out of the lengths. A scale of 2 on both axes
    // gives 4 and 4, hence SCALE without NON_UNIFORM_SCALE.
    const float lenA = a0 * a0 + a1 * a1;
    const float lenB = b0 * b0 + b1 * b1;
    if (std::fabs(lenA - 1.0f) > 0.01f || std::fabs(lenB - 1.0f) > 0.01f) {
        m->flags |= GR_MATRIX_SCALE;
        if (std::fabs(lenA - lenB) > 0.01f)
            m->flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
}

// The x axis is perpendicular to up and dir, and y to dir and x. Both are normalised, so the
// length of dir shows only in the z row. Each translation is minus the row's dot product with
// origin, which sends origin to zero. up must not be parallel to dir, or their cross product is
// zero and x has no direction.
void GrMatrixLookAtFrame(GrMatrix* m, const Vec3* origin, const Vec3* dir, const Vec3* up) {
    const Vec3 o = *origin, d = *dir, u = *up;
    Vec3 x, y;
    MathCross(&x, &u, &d);
    MathNormalizeFast(&x, &x);
    MathCross(&y, &d, &x);
    MathNormalizeFast(&y, &y);
    const auto dot = [&o](const Vec3& v) { return v.x * o.x + v.y * o.y + v.z * o.z; };
    *m = GrMatrix{{{x.x, x.y, x.z, -dot(x)}, {y.x, y.y, y.z, -dot(y)}, {d.x, d.y, d.z, -dot(d)}}, GR_MATRIX_ROTATE};
}

void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b) {
    // The union can overstate: a rotation times its inverse still carries ROTATE. Code that reads
    // the flags may take a clear bit as a promise, but not a set one.
    const u32 flags = a->flags | b->flags;
    Product(out->m, a->m, b->m);
    out->flags = flags;
}

// The caller vouches for the flags of the loose rows; they are not classified here.
void GrMatrixMultiplyRows(GrMatrix* out, const float r0[4], const float r1[4], const float r2[4], u32 flags,
                          const GrMatrix* m) {
    float rows[3][4];
    std::memcpy(rows[0], r0, sizeof(rows[0]));
    std::memcpy(rows[1], r1, sizeof(rows[1]));
    std::memcpy(rows[2], r2, sizeof(rows[2]));
    const u32 outFlags = flags | m->flags;
    Product(out->m, rows, m->m);
    out->flags = outFlags;
}

void GrMatrixMultiplyByRows(GrMatrix* out, const GrMatrix* m, const float r0[4], const float r1[4],
                            const float r2[4], u32 flags) {
    float rows[3][4];
    std::memcpy(rows[0], r0, sizeof(rows[0]));
    std::memcpy(rows[1], r1, sizeof(rows[1]));
    std::memcpy(rows[2], r2, sizeof(rows[2]));
    const u32 outFlags = flags | m->flags;
    Product(out->m, m->m, rows);
    out->flags = outFlags;
}

void GrMatrixAddTranslation(GrMatrix* out, const Vec3* offset, const GrMatrix* m) {
    const Vec3 o = *offset;
    // The copy also brings the flags, which a translation leaves as they are.
    if (out != m)
        *out = *m;
    out->m[0][3] += o.x;
    out->m[1][3] += o.y;
    out->m[2][3] += o.z;
}

// The offset passes through the 3x3 part before it is added. With a scale of 2 and a translation
// of 5 on x, an offset of 3 gives 5 + 2 * 3 = 11, where GrMatrixAddTranslation gives 8.
void GrMatrixPreTranslate(GrMatrix* out, const GrMatrix* m, const Vec3* offset) {
    const Vec3 o = *offset;
    if (out != m)
        *out = *m;
    for (u32 i = 0; i < 3; ++i)
        out->m[i][3] += out->m[i][0] * o.x + out->m[i][1] * o.y + out->m[i][2] * o.z;
}

// Relies on the flags, so they must not understate the matrix. Squared lengths are compared, which
// leaves a single square root for the end.
float GrMatrixGetMaxScale(const GrMatrix* m) {
    if (!(m->flags & GR_MATRIX_SCALE))
        return 1.0f;
    float lenSq = IGrRowLengthSq(m->m[0]);
    if (m->flags & GR_MATRIX_NON_UNIFORM_SCALE) {
        const float len1 = IGrRowLengthSq(m->m[1]);
        const float len2 = IGrRowLengthSq(m->m[2]);
        lenSq = len1 > lenSq ? len1 : lenSq;
        lenSq = len2 > lenSq ? len2 : lenSq;
    }
    return IGrTableSqrt(lenSq);
}

void GrMatrixInvert(GrMatrix* m) {
    const float (&a)[3][4] = m->m;
    const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    // Written as a negation so that a NaN determinant also ends here. The determinant goes with
    // the cube of a uniform scale: 0.002 gives 8e-9 and a zero matrix, 0.003 gives 2.7e-8 and is
    // inverted.
    if (!(std::fabs(det) > GR_MATRIX_SINGULAR)) {
        std::memset(m->m, 0, sizeof(m->m));
        return;
    }
    const float inv = 1.0f / det;
    // a still refers to m, so the result must be complete before it is copied over.
    float r[3][4];
    r[0][0] = c00 * inv;
    r[1][0] = c01 * inv;
    r[2][0] = c02 * inv;
    r[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    // The inverse translation is -(R^-1 t), so it needs the finished 3x3 part.
    for (u32 i = 0; i < 3; ++i)
        r[i][3] = -(r[i][0] * a[0][3] + r[i][1] * a[1][3] + r[i][2] * a[2][3]);
    std::memcpy(m->m, r, sizeof(r));
}

void GrMatrixInvertRigid(GrMatrix* m) {
    const u32 flags = m->flags;
    ASSERT(!(flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR)));
    const float (&a)[3][4] = m->m;
    // For a rotation times s the inverse is the transpose over s squared, and row 0 supplies s
    // squared. With a scale of 2, an element 2 becomes 2 / 4 = 0.5.
    const float inv = 1.0f / IGrRowLengthSq(a[0]);
    float r[3][4];
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            r[i][j] = a[j][i] * inv;
    for (u32 i = 0; i < 3; ++i)
        r[i][3] = -(r[i][0] * a[0][3] + r[i][1] * a[1][3] + r[i][2] * a[2][3]);
    std::memcpy(m->m, r, sizeof(r));
}

void GrMatrixInvTransformVector(const GrMatrix* m, Vec3* out, float x, float y, float z) {
    const u32 flags = m->flags;
    ASSERT(!(flags & GR_MATRIX_NON_UNIFORM_SCALE));
    const float (&a)[3][4] = m->m;
    float s = 1.0f;
    // Under uniform scale column 0 is as long as any row, so its squared length serves as s
    // squared. Without the flag the division is skipped.
    if (flags & GR_MATRIX_SCALE)
        s = 1.0f / (a[0][0] * a[0][0] + a[1][0] * a[1][0] + a[2][0] * a[2][0]);
    *out = {(a[0][0] * x + a[1][0] * y + a[2][0] * z) * s, (a[0][1] * x + a[1][1] * y + a[2][1] * z) * s,
            (a[0][2] * x + a[1][2] * y + a[2][2] * z) * s};
}

void GrMatrixInvTransformPoint(const GrMatrix* m, Vec3* out, float x, float y, float z) {
    // The translation was applied last, so it is taken off first, before rotation and scale are
    // undone.
    GrMatrixInvTransformVector(m, out, x - m->m[0][3], y - m->m[1][3], z - m->m[2][3]);
}

void GrMatrixTransformPoint(const GrMatrix* m, Vec3* out, const Vec3* p) {
    // Copied because out may be p.
    const Vec3 v = *p;
    const float (&a)[3][4] = m->m;
    *out = {a[0][0] * v.x + a[0][1] * v.y + a[0][2] * v.z + a[0][3],
            a[1][0] * v.x + a[1][1] * v.y + a[1][2] * v.z + a[1][3],
            a[2][0] * v.x + a[2][1] * v.y + a[2][2] * v.z + a[2][3]};
}

void GrMatrixTransformVector(const GrMatrix* m, Vec3* out, const Vec3* v) {
    const Vec3 w = *v;
    const float (&a)[3][4] = m->m;
    *out = {a[0][0] * w.x + a[0][1] * w.y + a[0][2] * w.z, a[1][0] * w.x + a[1][1] * w.y + a[1][2] * w.z,
            a[2][0] * w.x + a[2][1] * w.y + a[2][2] * w.z};
}

// Strips by row. Removing rotation alone leaves the row lengths on the diagonal, so a row (0, -3,
// 0) at index 0 becomes (3, 0, 0) and signs are lost. Removing scale alone divides each row by its
// length and keeps its direction; removing both gives the identity. Translation is independent of
// the two.
void GrMatrixStrip(GrMatrix* m, u32 strip) {
    float (&a)[3][4] = m->m;
    if (strip & GR_STRIP_ROTATION) {
        if (strip & GR_STRIP_SCALE) {
            for (u32 i = 0; i < 3; ++i)
                for (u32 j = 0; j < 3; ++j)
                    a[i][j] = i == j ? 1.0f : 0.0f;
        } else {
            float len[3];
            for (u32 i = 0; i < 3; ++i)
                len[i] = IGrTableSqrt(IGrRowLengthSq(a[i]));
            for (u32 i = 0; i < 3; ++i)
                for (u32 j = 0; j < 3; ++j)
                    a[i][j] = i == j ? len[i] : 0.0f;
        }
        m->flags &= ~GR_MATRIX_ROTATE;
    } else if (strip & GR_STRIP_SCALE) {
        for (u32 i = 0; i < 3; ++i) {
            const float k = TableRecipSqrt(IGrRowLengthSq(a[i]));
            a[i][0] *= k;
            a[i][1] *= k;
            a[i][2] *= k;
        }
    }
    if (strip & GR_STRIP_SCALE)
        m->flags &= ~(GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    if (strip & GR_STRIP_TRANSLATION)
        a[0][3] = a[1][3] = a[2][3] = 0.0f;
}

void GrMatrixExportOrtho(const GrMatrix* m, float out[16]) {
    const float (&a)[3][4] = m->m;
    for (u32 r = 0; r < 4; ++r) {
        for (u32 c = 0; c < 3; ++c)
            out[r * 4 + c] = a[c][r];
        out[r * 4 + 3] = r == 3 ? 1.0f : 0.0f;
    }
}

void GrMatrixExportPerspective(const GrMatrix* m, float out[16]) {
    const float (&a)[3][4] = m->m;
    float e[4][4];
    for (u32 r = 0; r < 4; ++r) {
        e[r][0] = a[0][r];
        e[r][1] = a[1][r];
        // The near fraction comes off the constant term only, which sits in row 3. At z' = 1 this
        // gives 1023/1024 * 1024/1023 = 1, and at z' = 1/1024 it gives 0.
        e[r][2] = (r == 3 ? a[2][r] - IGR_NEAR_FRACTION : a[2][r]) * GR_DEPTH_STRETCH;
        e[r][3] = a[2][r];
    }
    if (e[2][3] != 1.0f) {
        // Needs a copy, as the loop overwrites e[2][3] itself. Dividing all sixteen elements by
        // one number leaves the position after the divide by w unchanged.
        const float scale = e[2][3];
        ASSERT_MSG(scale != 0.0f, "m[2][3]");
        for (auto& row : e)
            for (float& v : row)
                v /= scale;
        e[2][3] = 1.0f;
    }
    // Together these demand that w depends on z alone: the source's third row must be (0, 0, k,
    // 0), with no tilt and no z translation.
    ASSERT_MSG(e[0][3] == 0.0f, "m[0][3] == 0");
    ASSERT_MSG(e[1][3] == 0.0f, "m[1][3] == 0");
    ASSERT_MSG(e[2][3] == 1.0f, "m[2][3] == 1");
    ASSERT_MSG(e[3][3] == 0.0f, "m[3][3] == 0");
    std::memcpy(out, e, sizeof(e));
}
