// The transform stacks and their multiplications.
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/GrTest.h"

#include <cmath>

namespace {

constexpr u32 PUSH_COUNT   = GR_TRANSFORM_PUSH_COUNT;
constexpr u32 MATRIX_COUNT = GR_TRANSFORM_MATRIX_COUNT;
// The hidden stack sits one past the numbers that Get accepts, so callers cannot move it on its
// own; Stacks holds GR_TRANSFORMS + 1 entries to make room for it.
constexpr u32 HIDDEN       = GR_TRANSFORMS;  // the inverse of the projection stack

// Matrices lie in consecutive slots, and each push level remembers which slot was on top when it
// was pushed. A push copies no matrix, it just marks the slot, so code that writes in place must
// check TopIsPushed first or a later pop would bring back a changed matrix. Level 0 marks slot 0,
// the identity, which is protected in the same way.
struct Stack {
    u32      push[PUSH_COUNT];
    u32      m_pushIndex;
    GrMatrix matrices[MATRIX_COUNT];
    u32      m_matrixIndex;

    void Reset() {
        m_matrixIndex = 0;
        GrMatrixIdentity(&matrices[0]);
        m_pushIndex = 0;
        push[0]     = 0;
    }
    GrMatrix* Top() { return &matrices[m_matrixIndex]; }
    // The slot after the top, which becomes the top.
    GrMatrix* Next() {
        // The local shadows the member, hence the this-> on the store. The last usable slot is
        // MATRIX_COUNT - 1.
        const u32 m_matrixIndex = this->m_matrixIndex + 1;
        ASSERT(m_matrixIndex != MATRIX_COUNT);
        this->m_matrixIndex = m_matrixIndex;
        return &matrices[m_matrixIndex];
    }
    bool TopIsPushed() const { return m_matrixIndex == push[m_pushIndex]; }
};

// The stacks are built on the first call, so they are ready even for a caller that runs during
// static initialisation.
Stack* Stacks() {
    static Stack* stacks = [] {
        static Stack all[GR_TRANSFORMS + 1];
        for (Stack& stack : all)
            stack.Reset();
        return all;
    }();
    return stacks;
}

// The way in for changes. Projection is 0 and view is 1, so one comparison covers both stacks that
// a transform state captures; dropping the state here makes the next GrTransformGetState capture
// the new matrices. Code that just reads goes to Stacks() directly.
Stack& Get(u32 transform) {
    ASSERT(transform < GR_TRANSFORMS);
    if (transform <= GR_TRANSFORM_VIEW)
        IGrTransformDropState();
    return Stacks()[transform];
}

Stack& Hidden() {
    return Stacks()[HIDDEN];
}

// top := old top x M on the stack; on the projection stack the hidden one gets inv(M) x old.
void MultiplyOn(u32 transform, Stack& stack, const GrMatrix& mat, const GrMatrix& inverse) {
    const GrMatrix old = *stack.Top();
    GrMatrixMultiply(stack.Next(), &old, &mat);
    // The inverse of P x M is inverse(M) x inverse(P), so the new factor goes on the left here,
    // not on the right. For the other stacks the inverse argument is not read, which lets callers
    // pass a placeholder.
    if (transform == GR_TRANSFORM_PROJECTION) {
        Stack&         hidden = Hidden();
        const GrMatrix h      = *hidden.Top();
        GrMatrixMultiply(hidden.Next(), &inverse, &h);
    }
}

// A row is three coefficients followed by the translation. The flags are not worked out from the
// numbers: the caller has to describe the matrix correctly, because GrTransformPopInverse chooses
// its inversion by them.
GrMatrix Rows(float a0, float a1, float a2, float a3, float b0, float b1, float b2, float b3, float c0, float c1,
              float c2, float c3, u32 flags) {
    return GrMatrix{{{a0, a1, a2, a3}, {b0, b1, b2, b3}, {c0, c1, c2, c3}}, flags};
}

void PushOne(Stack& stack) {
    const u32 m_pushIndex = stack.m_pushIndex + 1;
    ASSERT(m_pushIndex != PUSH_COUNT);
    stack.m_pushIndex            = m_pushIndex;
    stack.push[m_pushIndex]      = stack.m_matrixIndex;
}

// The slot marked by the oldest popped level becomes the top again. With push = {0, 3, 5} and
// level 2 current, popping 2 takes push[1], so slot 3 is the top and level 0 is current. Slots
// above it are reused by later products.
void PopLevels(Stack& stack, u32 popCount) {
    const u32 m_pushIndex = stack.m_pushIndex;
    ASSERT(popCount);
    ASSERT(m_pushIndex >= popCount);
    stack.m_matrixIndex = stack.push[m_pushIndex - popCount + 1];
    stack.m_pushIndex   = m_pushIndex - popCount;
}

// Gives the result of a pop followed by a push without storing the mark again: the level reached
// already marks the right slot. From level 3 with popCount 2, the extra push makes level 4, 4 - 2
// gives level 2, and the top becomes push[2], just as popping to level 1 and pushing that slot
// would.
void PopPushLevels(Stack& stack, u32 popCount) {
    PushOne(stack);
    const u32 m_pushIndex = stack.m_pushIndex;
    ASSERT(popCount);
    ASSERT(m_pushIndex >= popCount);
    stack.m_pushIndex   = m_pushIndex - popCount;
    stack.m_matrixIndex = stack.push[stack.m_pushIndex];
}

// Writes the slot right after the pushed one, so the pushed matrix survives for the pop. With the
// mark at slot 5 and the top at 9, the top becomes 6 and slots 7 to 9 are free again. Without a
// matrix to load, the identity is written.
void IdentityOn(Stack& stack, const GrMatrix* load) {
    const u32 m_matrixIndex = stack.push[stack.m_pushIndex] + 1;
    ASSERT(m_matrixIndex != MATRIX_COUNT);
    stack.m_matrixIndex = m_matrixIndex;
    if (load)
        stack.matrices[m_matrixIndex] = *load;
    else
        GrMatrixIdentity(&stack.matrices[m_matrixIndex]);
}

// A pushed top is first copied to the next slot and stripped there, so that the pop still finds
// the full matrix.
void StripOn(Stack& stack, u32 strip) {
    if (stack.TopIsPushed()) {
        const GrMatrix top = *stack.Top();
        *stack.Next()      = top;
    }
    GrMatrixStrip(stack.Top(), strip);
}

// The view stack must stay free of scale because GrTransformMultiplyInverseView inverts its top
// with the rigid routine.
void CheckScale(u32 transform, const Vec3& scale) {
    ASSERT(scale.x > 0);
    ASSERT(scale.y > 0);
    ASSERT(scale.z > 0);
    ASSERT(transform != GR_TRANSFORM_VIEW);
}

// Small differences count as uniform. The limit applies to the sum of squared differences and is
// absolute: (1, 1, 1.005) gives 0.000025 and stays uniform, (1, 1, 1.02) gives 0.0004 and is
// flagged non-uniform. Comparing x with z is not needed, since both are compared with y.
u32 ScaleFlags(const Vec3& s) {
    const float spread = (s.x - s.y) * (s.x - s.y) + (s.y - s.z) * (s.y - s.z);
    return spread < 0.0001f ? GR_MATRIX_SCALE : GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}

void InverseScaleArgs(const Vec3& scale) {
    ASSERT(scale.x);
    ASSERT(scale.y);
    ASSERT(scale.z);
}

}  // namespace

// The loop runs up to and including GR_TRANSFORMS, so the hidden stack is reset with the
// projection stack.
void GrTransformResetForTest() {
    IGrTransformDropState();
    for (u32 i = 0; i <= GR_TRANSFORMS; ++i)
        Stacks()[i].Reset();
}

u32 GrTransformGetMatrixIndexForTest(u32 transform) {
    ASSERT(transform <= GR_TRANSFORMS);
    return Stacks()[transform].m_matrixIndex;
}

const GrMatrix* IGrTransformGetInverseProjection() {
    return Hidden().Top();
}

// The hidden stack takes the same step, which keeps its levels and marks matched to the
// projection's for later pops.
void GrTransformIdentity(u32 transform) {
    IdentityOn(Get(transform), nullptr);
    if (transform == GR_TRANSFORM_PROJECTION)
        IdentityOn(Hidden(), nullptr);
}

// Goes round Get, so a state captured earlier stays current with the matrices it already holds.
void GrTransformLoad(u32 transform, const GrMatrix* matrix) {
    ASSERT(transform < GR_TRANSFORMS);
    IdentityOn(Stacks()[transform], matrix);
}

// Must not go through Get: CIGrTransformState::Build calls this while its state is already the
// current one, and dropping it there would put the state on the spare list in the middle of being
// built.
GrMatrix* GrTransformGetTop(u32 transform) {
    ASSERT(transform < GR_TRANSFORMS);
    return Stacks()[transform].Top();
}

void GrTransformPush(u32 transform) {
    PushOne(Get(transform));
    if (transform == GR_TRANSFORM_PROJECTION)
        PushOne(Hidden());
}

void GrTransformPop(u32 transform, u32 popCount) {
    PopLevels(Get(transform), popCount);
    if (transform == GR_TRANSFORM_PROJECTION)
        PopLevels(Hidden(), popCount);
}

void GrTransformPopPush(u32 transform, u32 popCount) {
    PopPushLevels(Get(transform), popCount);
    if (transform == GR_TRANSFORM_PROJECTION)
        PopPushLevels(Hidden(), popCount);
}

// T and its inverse are copied before the pop because the product may land in the slot T occupied:
// with the push at slot 3 and T in slot 4, the pop returns to 3 and Next writes 4.
void GrTransformPopInverse(u32 transform) {
    Stack&         stack = Get(transform);
    const GrMatrix top   = *stack.Top();
    GrMatrix       inverse;
    if (transform == GR_TRANSFORM_PROJECTION) {
        // The hidden stack already holds this inverse, so nothing has to be inverted for the
        // projection.
        inverse = *Hidden().Top();
    } else {
        inverse = top;
        if (top.flags & (GR_MATRIX_NON_UNIFORM_SCALE | GR_MATRIX_SHEAR))
            GrMatrixInvert(&inverse);
        else
            GrMatrixInvertRigid(&inverse);
    }
    PopLevels(stack, 1);
    const GrMatrix restored = *stack.Top();
    GrMatrixMultiply(stack.Next(), &inverse, &restored);
    if (transform == GR_TRANSFORM_PROJECTION) {
        Stack& hidden = Hidden();
        PopLevels(hidden, 1);
        // The new top is I x R, so its inverse is inverse(R) x T.
        const GrMatrix restoredInverse = *hidden.Top();
        GrMatrixMultiply(hidden.Next(), &restoredInverse, &top);
    }
}

void GrTransformMultiply(u32 transform, const float row0[4], const float row1[4], const float row2[4]) {
    Stack&         stack = Get(transform);
    const GrMatrix mat   = Rows(row0[0], row0[1], row0[2], row0[3], row1[0], row1[1], row1[2], row1[3], row2[0],
                                row2[1], row2[2], row2[3], GR_MATRIX_ROTATE);
    // For a rigid matrix the inverse rotation is the transpose, and the loop below sets the
    // translation to minus the transpose times the old one. Rows (0, -1, 0, 5), (1, 0, 0, 0), (0,
    // 0, 1, 0) send the origin to (5, 0, 0); the inverse translation comes out as (0, 5, 0), and
    // its second row takes that point back with -1 x 5 + 5 = 0.
    GrMatrix inverse = Rows(row0[0], row1[0], row2[0], 0, row0[1], row1[1], row2[1], 0, row0[2], row1[2], row2[2], 0,
                            GR_MATRIX_ROTATE);
    for (u32 i = 0; i < 3; ++i)
        inverse.m[i][3] = -(inverse.m[i][0] * row0[3] + inverse.m[i][1] * row1[3] + inverse.m[i][2] * row2[3]);
    MultiplyOn(transform, stack, mat, inverse);
}

void GrTransformTranslate(u32 transform, const Vec3* offset) {
    Stack&     stack = Get(transform);
    const Vec3 o     = *offset;
    const Vec3 minus = {-o.x, -o.y, -o.z};
    const bool pushed = stack.TopIsPushed();
    if (pushed) {
        const GrMatrix old = *stack.Top();
        GrMatrixPreTranslate(stack.Next(), &old, &o);
    } else {
        GrMatrixPreTranslate(stack.Top(), stack.Top(), &o);
    }
    // The inverse of P x translate(o) is translate(-o) x inverse(P), so the hidden matrix has -o
    // added on its output side. It makes its own check for a pushed top, for the same reason as
    // the visible stack.
    if (transform == GR_TRANSFORM_PROJECTION) {
        Stack& hidden = Hidden();
        if (hidden.TopIsPushed()) {
            const GrMatrix old = *hidden.Top();
            GrMatrixAddTranslation(hidden.Next(), &minus, &old);
        } else {
            GrMatrixAddTranslation(hidden.Top(), &minus, hidden.Top());
        }
    }
}

void GrTransformRotate(u32 transform, float angle, const Vec3* axis) {
    Stack&      stack = Get(transform);
    const float x = axis->x, y = axis->y, z = axis->z;
    const float magSq = x * x + y * y + z * z;
    // The axis is not normalised here; the formula below relies on unit length. A quarter turn
    // about z has c = 0, s = 1, k = 1 and sends (1, 0, 0) to (0, -1, 0).
    ASSERT(fabs(magSq - 1.0f) < 0.02f);
    const float c = std::cos(angle), s = std::sin(angle), k = 1.0f - c;
    const GrMatrix mat = Rows(c + k * x * x, k * x * y + s * z, k * x * z - s * y, 0,  //
                              k * x * y - s * z, c + k * y * y, k * y * z + s * x, 0,  //
                              k * x * z + s * y, k * y * z - s * x, c + k * z * z, 0, GR_MATRIX_ROTATE);
    const GrMatrix inverse = Rows(mat.m[0][0], mat.m[1][0], mat.m[2][0], 0, mat.m[0][1], mat.m[1][1], mat.m[2][1], 0,
                                  mat.m[0][2], mat.m[1][2], mat.m[2][2], 0, GR_MATRIX_ROTATE);
    MultiplyOn(transform, stack, mat, inverse);
}

void GrTransformScale(u32 transform, const Vec3* scale) {
    Stack&     stack = Get(transform);
    const Vec3 s     = *scale;
    // The two texture stacks may take zero or negative scales; elsewhere each factor must be
    // positive.
    if (transform != GR_TRANSFORM_TEXTURE && transform != GR_TRANSFORM_TEXARRAY)
        CheckScale(transform, s);
    if (transform == GR_TRANSFORM_PROJECTION)
        InverseScaleArgs(s);
    const u32 flags = ScaleFlags(s);
    const GrMatrix mat = Rows(s.x, 0, 0, 0, 0, s.y, 0, 0, 0, 0, s.z, 0, flags);
    // The reciprocals are taken for the projection alone, so a zero texture scale is never divided
    // by. On the other stacks mat merely fills the argument.
    const GrMatrix inverse =
        transform == GR_TRANSFORM_PROJECTION ? Rows(1 / s.x, 0, 0, 0, 0, 1 / s.y, 0, 0, 0, 0, 1 / s.z, 0, flags) : mat;
    MultiplyOn(transform, stack, mat, inverse);
}

void GrTransformScaleUniform(u32 transform, float scale) {
    Stack& stack = Get(transform);
    if (transform != GR_TRANSFORM_TEXTURE) {
        ASSERT(scale > 0);
        ASSERT(scale < 10000.0f);
        ASSERT(transform != GR_TRANSFORM_VIEW);
    }
    if (transform == GR_TRANSFORM_PROJECTION)
        ASSERT(scale);
    const float    s   = scale;
    const GrMatrix mat = Rows(s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, GR_MATRIX_SCALE);
    const GrMatrix inverse =
        transform == GR_TRANSFORM_PROJECTION ? Rows(1 / s, 0, 0, 0, 0, 1 / s, 0, 0, 0, 0, 1 / s, 0, GR_MATRIX_SCALE) : mat;
    MultiplyOn(transform, stack, mat, inverse);
}

void GrTransformScaleTranslate(u32 transform, const Vec3* scale, const Vec3* offset) {
    Stack&     stack = Get(transform);
    const Vec3 s = *scale, o = *offset;
    if (transform != GR_TRANSFORM_TEXTURE)
        CheckScale(transform, s);
    if (transform == GR_TRANSFORM_PROJECTION)
        InverseScaleArgs(s);
    const u32      flags = ScaleFlags(s);
    const GrMatrix mat   = Rows(s.x, 0, 0, o.x, 0, s.y, 0, o.y, 0, 0, s.z, o.z, flags);
    // Undoing x' = s x + o gives x = x' / s - o / s, hence the divided offset. With s = 2 and o =
    // 6, 1 goes to 8 and 8 / 2 - 3 is 1 again.
    const GrMatrix inverse =
        transform == GR_TRANSFORM_PROJECTION
            ? Rows(1 / s.x, 0, 0, -o.x / s.x, 0, 1 / s.y, 0, -o.y / s.y, 0, 0, 1 / s.z, -o.z / s.z, flags)
            : mat;
    MultiplyOn(transform, stack, mat, inverse);
}

void GrTransformLookAt(u32 transform, const Vec3* eye, const Vec3* target, const Vec3* up) {
    Stack&      stack = Get(transform);
    const Vec3  e = *eye, t = *target, u0 = *up;
    const float upMag = std::sqrt(u0.x * u0.x + u0.y * u0.y + u0.z * u0.z);
    ASSERT(fabs(upMag - 1.0f) < 0.01f);
    // Builds the side vector from up and forward, then up again from those two, so the given up
    // need not be perpendicular to the view direction. It must not be parallel to it, though, and
    // target must differ from eye, or a zero vector reaches the normalisation.
    Vec3 f = {t.x - e.x, t.y - e.y, t.z - e.z}, s, u;
    MathNormalizeInPlace(&f);
    MathCross(&s, &u0, &f);
    MathNormalizeInPlace(&s);
    MathCross(&u, &f, &s);
    MathNormalizeInPlace(&u);
    const auto     dot = [&e](const Vec3& v) { return v.x * e.x + v.y * e.y + v.z * e.z; };
    const GrMatrix mat = Rows(s.x, s.y, s.z, -dot(s), u.x, u.y, u.z, -dot(u), f.x, f.y, f.z, -dot(f), GR_MATRIX_ROTATE);
    // The axes become columns and the eye is the translation, since the inverse sends the view
    // origin back to the eye.
    const GrMatrix inverse = Rows(s.x, u.x, f.x, e.x, s.y, u.y, f.y, e.y, s.z, u.z, f.z, e.z, GR_MATRIX_ROTATE);
    MultiplyOn(transform, stack, mat, inverse);
}

void GrTransformFrustum(u32 transform, const float rect[4], float depth) {
    Stack& stack = Get(transform);
    ASSERT(transform != GR_TRANSFORM_VIEW);
    const float L = rect[0], B = rect[1], R = rect[2], T = rect[3];
    // The off-centre part is put in the z column so that it grows with distance and survives
    // division by z'. For L = -1, R = 3, depth = 10 the x row is (0.5, 0, -0.05): x = 3 at z = 10
    // gives 1 over z' = 1, and x = 1.5 at z = 5 gives 0.5 over 0.5, the same edge.
    const float zx = -(R + L) / (depth * (R - L));
    const float zy = -(T + B) / (depth * (T - B));
    u32         flags = GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    if (zx != 0.0f || zy != 0.0f)
        flags |= GR_MATRIX_SHEAR;
    const GrMatrix mat     = Rows(2 / (R - L), 0, zx, 0, 0, 2 / (T - B), zy, 0, 0, 0, 1 / depth, 0, flags);
    const GrMatrix inverse = Rows((R - L) / 2, 0, (R + L) / 2, 0, 0, (T - B) / 2, (T + B) / 2, 0, 0, 0, depth, 0, flags);
    MultiplyOn(transform, stack, mat, inverse);
}

void GrTransformOrtho(u32 transform, const float rect[4], float depth) {
    Stack&      stack = Get(transform);
    const float L = rect[0], B = rect[1], R = rect[2], T = rect[3];
    // The ortho flag is what CIGrTransformState::Build and DdiFrustumGetData test to tell a
    // parallel volume from a perspective one. Here the off-centre part is a plain translation, as
    // no division by z' follows.
    const u32   flags = GR_MATRIX_ORTHO | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
    const GrMatrix mat =
        Rows(2 / (R - L), 0, 0, -(R + L) / (R - L), 0, 2 / (T - B), 0, -(T + B) / (T - B), 0, 0, 1 / depth, 0, flags);
    const GrMatrix inverse =
        Rows((R - L) / 2, 0, 0, (R + L) / 2, 0, (T - B) / 2, 0, (T + B) / 2, 0, 0, depth, 0, flags);
    MultiplyOn(transform, stack, mat, inverse);
}

void GrTransformRemapRect(u32 transform, const float from[4], const float to[4], const float offset[2],
                          const float scale[2], bool shear) {
    Stack& stack = Get(transform);
    ASSERT(transform != GR_TRANSFORM_VIEW);
    const float m  = (to[2] - to[0]) / (from[2] - from[0]) * scale[0];
    const float o  = (to[3] - to[1]) / (from[3] - from[1]) * scale[1];
    const float tx = ((to[2] + to[0]) - (from[2] + from[0])) * 0.5f + offset[0];
    const float ty = ((to[3] + to[1]) - (from[3] + from[1])) * 0.5f + offset[1];
    u32         flags = 0;
    if (m != 1.0f || o != 1.0f) {
        flags = GR_MATRIX_SCALE;
        if (m != o)
            flags |= GR_MATRIX_NON_UNIFORM_SCALE;
    }
    if (shear && (tx != 0.0f || ty != 0.0f))
        flags |= GR_MATRIX_SHEAR;
    // Both forms undo x' = m x + tx; with shear, tx is multiplied by z. Since m and o are divided
    // by on every stack, neither rectangle may have zero width or height and neither scale may be
    // zero.
    GrMatrix mat, inverse;
    if (shear) {
        mat     = Rows(m, 0, tx, 0, 0, o, ty, 0, 0, 0, 1, 0, flags);
        inverse = Rows(1 / m, 0, -tx / m, 0, 0, 1 / o, -ty / o, 0, 0, 0, 1, 0, flags);
    } else {
        mat     = Rows(m, 0, 0, tx, 0, o, 0, ty, 0, 0, 1, 0, flags);
        inverse = Rows(1 / m, 0, 0, -tx / m, 0, 1 / o, 0, -ty / o, 0, 0, 1, 0, flags);
    }
    MultiplyOn(transform, stack, mat, inverse);
}

void GrTransformMultiplyInverseView(u32 transform) {
    Stack&         stack = Get(transform);
    // Read past Get, as the view itself does not change. The factor is the inverted view, so the
    // view as it stands serves as the factor's inverse.
    const GrMatrix view  = *Stacks()[GR_TRANSFORM_VIEW].Top();
    GrMatrix       inverse = view;
    GrMatrixInvertRigid(&inverse);
    MultiplyOn(transform, stack, inverse, view);
}

void GrTransformStrip(u32 transform, u32 strip) {
    StripOn(Get(transform), strip);
    if (transform == GR_TRANSFORM_PROJECTION)
        StripOn(Hidden(), strip);
}
