// Matrix operations against glm: products, inverses (mirrors included), strips and flags.
#include "Engine/Gr/GrMatrix.h"

#include "GrGlm.h"

#include <cstring>

namespace {

// Runs the GrMatrix operations on random matrices and compares the results with glm's, mostly by
// sending the same random point through both. GrRandom supplies matrices and points, ToGlm
// converts an operand for the reference side, and Apply with Near does the comparison under a
// tolerance chosen per operation. Flags, stripping, classification and singular input use small
// fixed matrices whose results can be worked out by hand. CASES is the number of random rounds in
// the product test and in the two inverse tests.
constexpr int CASES = 10000;

TEST(GrMatrix, ProductsMatchGlm) {
    GrRandom rnd;
    for (int i = 0; i < CASES; ++i) {
        const GrMatrix a = rnd.General(4.0f), b = rnd.General(4.0f);
        GrMatrix       out;
        GrMatrixMultiply(&out, &a, &b);
        const glm::mat4 g = ToGlm(a) * ToGlm(b);
        const glm::vec3 p = rnd.Point(10.0f);
        ASSERT_TRUE(Near(Apply(out, p), glm::vec3(g * glm::vec4(p, 1.0f)), 1e-5f)) << i;

        // The row forms are the same product with one factor given as rows.
        GrMatrix rows, byRows;
        GrMatrixMultiplyRows(&rows, a.m[0], a.m[1], a.m[2], GR_MATRIX_ROTATE, &b);
        GrMatrixMultiplyByRows(&byRows, &a, b.m[0], b.m[1], b.m[2], GR_MATRIX_SCALE);
        // Compares bits, not values, so the row forms must do their arithmetic in the same order
        // as GrMatrixMultiply. Just the elements are covered: the flags handed to the row forms
        // need not be those of a and b.
        ASSERT_EQ(std::memcmp(rows.m, out.m, sizeof(out.m)), 0);
        ASSERT_EQ(std::memcmp(byRows.m, out.m, sizeof(out.m)), 0);
    }
}

TEST(GrMatrix, ProductAliasesAndJoinsFlags) {
    GrRandom rnd;
    GrMatrix a = rnd.Rigid(1.0f), b = rnd.General(2.0f), expected;
    a.flags = GR_MATRIX_ROTATE;
    b.flags = GR_MATRIX_ORTHO;
    GrMatrixMultiply(&expected, &a, &b);
    // The output is also the left factor here. The reference was computed into a separate matrix
    // one line earlier, while a still held its input.
    GrMatrixMultiply(&a, &a, &b);
    EXPECT_EQ(std::memcmp(&a, &expected, sizeof(a)), 0);
    EXPECT_EQ(expected.flags, GR_MATRIX_ROTATE | GR_MATRIX_ORTHO);
}

TEST(GrMatrix, TranslationsMatchGlm) {
    GrRandom rnd;
    for (int i = 0; i < 100; ++i) {
        const GrMatrix  m = rnd.General(3.0f);
        const glm::vec3 o = rnd.Point(20.0f), p = rnd.Point(10.0f);
        const Vec3      offset{o.x, o.y, o.z};
        GrMatrix        pre, add;
        GrMatrixPreTranslate(&pre, &m, &offset);
        GrMatrixAddTranslation(&add, &offset, &m);
        // glm::translate(M, o) is M * T(o): the offset is applied first and then goes through m.
        // The next check is T(o) * M, where the offset is added untouched to the transformed
        // point.
        EXPECT_TRUE(Near(Apply(pre, p), glm::vec3(glm::translate(ToGlm(m), o) * glm::vec4(p, 1)), 1e-5f));
        EXPECT_TRUE(Near(Apply(add, p), glm::vec3(glm::translate(glm::mat4(1), o) * ToGlm(m) * glm::vec4(p, 1)), 1e-5f));
    }
}

TEST(GrMatrix, GeneralInverseMatchesGlmWithMirrors) {
    GrRandom rnd;
    int      inverted = 0;
    for (int i = 0; i < CASES; ++i) {
        GrMatrix m = rnd.General(3.0f);
        if (i % 2) {  // mirrored: negative determinant
            // Negating a whole row, translation included, flips the determinant's sign. Odd i
            // visit the rows in turn: i = 1, 3, 5 negate rows 1, 0, 2.
            for (float& v : m.m[i % 3])
                v = -v;
        }
        const glm::mat4 g   = ToGlm(m);
        const float     det = glm::determinant(glm::mat3(g));
        if (std::fabs(det) < 0.05f)  // conditioning too poor for a float comparison
            continue;
        GrMatrix inv = m;
        GrMatrixInvert(&inv);
        EXPECT_EQ(inv.flags, m.flags);
        const glm::vec3 p = rnd.Point(10.0f);
        ASSERT_TRUE(Near(Apply(inv, p), glm::vec3(glm::inverse(g) * glm::vec4(p, 1)), 2e-4f)) << i << " det " << det;
        ++inverted;
    }
    // Skipped matrices check nothing, so more than 9000 of the 10000 must really have been
    // compared.
    EXPECT_GT(inverted, CASES * 9 / 10);
}

TEST(GrMatrix, InvertKeepsMirrorsAndZeroesSingular) {
    struct Case {
        const char* name;
        float       d[3];
        bool        zero;
    } const cases[] = {
        {"mirror x", {-1, 1, 1}, false},
        {"mirror all", {-1, -1, -1}, false},
        {"tiny but regular", {1e-3f, 1e-2f, 1e-2f}, false},  // det 1e-7
        {"singular", {1, 1, 0}, true},
        {"below limit", {1e-3f, 1e-3f, 1e-3f}, true},  // det 1e-9
    };
    for (const Case& c : cases) {
        // A diagonal matrix with translation (5, 6, 7) has the inverse 1/d on the diagonal and
        // -t/d in column 3. For the tiny case row 0 becomes 1000 and -5000. A singular matrix must
        // become zero throughout, translation too.
        GrMatrix m = {{{c.d[0], 0, 0, 5}, {0, c.d[1], 0, 6}, {0, 0, c.d[2], 7}}, GR_MATRIX_SCALE};
        GrMatrixInvert(&m);
        for (int r = 0; r < 3; ++r) {
            for (int k = 0; k < 3; ++k)
                EXPECT_FLOAT_EQ(m.m[r][k], c.zero || r != k ? 0.0f : 1.0f / c.d[r]) << c.name;
            EXPECT_FLOAT_EQ(m.m[r][3], c.zero ? 0.0f : -(5.0f + r) / c.d[r]) << c.name;
        }
    }
}

TEST(GrMatrix, RigidInverseMatchesGlm) {
    GrRandom rnd;
    for (int i = 0; i < CASES; ++i) {
        GrMatrix m = rnd.Rigid(rnd.Uniform(0.2f, 5.0f));
        GrMatrix inv = m;
        GrMatrixInvertRigid(&inv);
        const glm::vec3 p = rnd.Point(30.0f);
        ASSERT_TRUE(Near(Apply(inv, p), glm::vec3(glm::inverse(ToGlm(m)) * glm::vec4(p, 1)), 1e-5f)) << i;
        Vec3 viaPoint;
        // Takes the matrix itself, not its inverse, and must still land where the inverted matrix
        // sends the point.
        GrMatrixInvTransformPoint(&m, &viaPoint, p.x, p.y, p.z);
        ASSERT_TRUE(Near(glm::vec3(viaPoint.x, viaPoint.y, viaPoint.z), Apply(inv, p), 1e-5f)) << i;
    }
}

TEST(GrMatrix, RigidInverseRefusesNonUniformScale) {
    GrMatrix m;
    GrMatrixIdentity(&m);
    // The elements stay those of the identity, so the refusal depends on the flags alone. The
    // parentheses and the bar in the expected text are escaped because gtest matches it as a
    // regular expression.
    m.flags = GR_MATRIX_NON_UNIFORM_SCALE;
    EXPECT_EXIT(GrMatrixInvertRigid(&m), testing::ExitedWithCode(1),
                "!\\(flags & \\(GR_MATRIX_NON_UNIFORM_SCALE \\| GR_MATRIX_SHEAR\\)\\)");
}

TEST(GrMatrix, SetRowsClassifies) {
    // Square roots, because the cases are stated in squared row lengths: 1.005 still counts as
    // unscaled, 1.02 does not.
    const float s1005 = std::sqrt(1.005f), s102 = std::sqrt(1.02f), s2 = 2.0f;
    struct Case {
        const char* name;
        float       r0[4], r1[4], r2[4];
        u32         flags;
    } const cases[] = {
        {"identity", {1, 0, 0, 9}, {0, 1, 0, 9}, {0, 0, 1, 9}, 0},
        {"squared length 1.005", {s1005, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, 0},
        {"squared length 1.02", {s102, 0, 0, 0}, {0, s102, 0, 0}, {0, 0, s102, 0}, GR_MATRIX_SCALE},
        {"uneven rows", {s2, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {"row 2 differs", {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, s2, 0}, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE},
        {"rotation", {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, GR_MATRIX_ROTATE},
    };
    for (const Case& c : cases) {
        GrMatrix m;
        GrMatrixSetRows(&m, c.r0, c.r1, c.r2);
        EXPECT_EQ(m.flags, c.flags) << c.name;
        EXPECT_EQ(m.m[0][3], c.r0[3]) << c.name;
    }
    GrMatrix m;
    const float a[3] = {2, 0, 3}, b[3] = {0, 2, 4};
    GrMatrixSet2D(&m, a, b);
    // The third element of each 2D row lands in column 3, and row 2 keeps length 1. The flags are
    // still plain scale, without the non-uniform one.
    EXPECT_EQ(m.flags, GR_MATRIX_SCALE);
    EXPECT_EQ(m.m[0][3], 3.0f);
    EXPECT_EQ(m.m[1][3], 4.0f);
    EXPECT_EQ(m.m[2][2], 1.0f);
}

TEST(GrMatrix, MaxScaleAndStrip) {
    GrMatrix m = {{{0, 2, 0, 1}, {-3, 0, 0, 2}, {0, 0, 4, 3}},
                  GR_MATRIX_ROTATE | GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE};
    EXPECT_NEAR(GrMatrixGetMaxScale(&m), 4.0f, 4.0f * 0.004f);

    GrMatrix scale = m;
    GrMatrixStrip(&scale, GR_STRIP_SCALE);
    // Each row is divided by its own length, (0, 2, 0) to (0, 1, 0) and (-3, 0, 0) to (-1, 0, 0),
    // which removes both scale flags.
    EXPECT_EQ(scale.flags, GR_MATRIX_ROTATE);
    EXPECT_NEAR(scale.m[0][1], 1.0f, 0.004f);
    EXPECT_NEAR(scale.m[1][0], -1.0f, 0.004f);
    EXPECT_EQ(scale.m[2][3], 3.0f);

    GrMatrix rotation = m;
    GrMatrixStrip(&rotation, GR_STRIP_ROTATION | GR_STRIP_TRANSLATION);
    EXPECT_EQ(rotation.flags, GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE);
    // Without rotation the row lengths move to the diagonal. Row 0 has length 2 and column 0 has
    // length 3, so the 2 here shows that rows are measured.
    EXPECT_NEAR(rotation.m[0][0], 2.0f, 2.0f * 0.004f);
    EXPECT_NEAR(rotation.m[1][1], 3.0f, 3.0f * 0.004f);
    EXPECT_EQ(rotation.m[0][1], 0.0f);
    EXPECT_EQ(rotation.m[0][3], 0.0f);

    GrMatrix both = m;
    GrMatrixStrip(&both, GR_STRIP_ROTATION | GR_STRIP_SCALE);
    GrMatrix expected;
    GrMatrixIdentity(&expected);
    expected.m[0][3] = 1, expected.m[1][3] = 2, expected.m[2][3] = 3;
    // With rotation and scale both gone the result must be the exact identity plus translation,
    // with no rounding left over.
    EXPECT_EQ(std::memcmp(&both, &expected, sizeof(both)), 0);
}

TEST(GrMatrix, LookAtFrameRunsAlongDir) {
    const Vec3 origin{1, 2, 3}, dir{0, 0, 2}, up{0, 1, 0};
    GrMatrix   m;
    GrMatrixLookAtFrame(&m, &origin, &dir, &up);
    Vec3 p{1, 2, 5}, out;
    GrMatrixTransformPoint(&m, &out, &p);
    EXPECT_NEAR(out.x, 0.0f, 1e-5f);
    EXPECT_NEAR(out.y, 0.0f, 1e-5f);
    // The point lies 2 along z from the origin and dir has length 2, so z comes out as 2 * 2 = 4.
    // The flags checked next name the rotation but not this scale.
    EXPECT_NEAR(out.z, 4.0f, 1e-5f);  // dir is not rescaled
    EXPECT_EQ(m.flags, GR_MATRIX_ROTATE);
}

}  // namespace
