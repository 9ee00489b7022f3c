#include "Engine/Gr/GrCloth.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDynamic.h"

#include "GrModelKit.h"

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace {

std::mutex s_clothLogLock;
u32        s_clothErrors = 0;
void ClothErrorSink(u32 severity, const char16_t*) {
    std::lock_guard<std::mutex> lock(s_clothLogLock);
    s_clothErrors += severity == LOG_ERROR;
}

struct In {
    float x, y, z, u, v;
};
struct Out {
    float x, y, z, nx, ny, nz, u, v;
};

// A strip of n x 1 quads in the plane z = 0 along x, one texture-coordinate set.
struct Strip {
    std::vector<In>  vertices;
    std::vector<u16> indices;
    explicit Strip(u32 quads, float size = 1) {
        for (u32 i = 0; i <= quads; ++i) {
            vertices.push_back({i * size, 0, 0, (float)i, 0});
            vertices.push_back({i * size, size, 0, (float)i, 1});
        }
        for (u16 i = 0; i < quads; ++i) {
            const u16 a = (u16)(2 * i), b = (u16)(a + 1), c = (u16)(a + 2), d = (u16)(a + 3);
            indices.insert(indices.end(), {a, c, d, a, d, b});
        }
    }
};

class GrClothTest : public GrModelTest {
protected:
    void SetUp() override {
        GrModelTest::SetUp();
        GrClothEnable(1);
        LogSinkRegister(ClothErrorSink);
        std::lock_guard<std::mutex> lock(s_clothLogLock);
        s_clothErrors = 0;
    }
    void TearDown() override {
        LogSinkUnregister(ClothErrorSink);
        GrClothEnable(1);
        for (HGrCloth cloth : m_cloths)
            HandleClose(cloth);
        GrModelTest::TearDown();
    }
    HGrCloth Make(const Strip& strip, u32 locked, u32 flags = 0, const u32* groups = nullptr) {
        HGrCloth cloth = GrClothCreate(1, (u32)strip.vertices.size(), strip.vertices.data(), (u32)strip.indices.size(),
                                       strip.indices.data(), locked, groups, 1, nullptr, 0, nullptr, flags);
        m_cloths.push_back(cloth);
        m_model = Model({(HGrGeoset)cloth}, {Material(0, 0)});
        Move(0, 0, 0);  // a model's transforms are zero until set
        return cloth;
    }
    static CIGrDynamic* Obj(HGrCloth cloth) { return IGrDynamicFromHandle(cloth); }
    void Step(HGrCloth cloth, float dt, Vec3 acceleration = {0, 0, -10}, u32 iterations = 1, float drag = 1) {
        GrClothUpdate(cloth, dt, iterations, m_model, 0, &acceleration, drag);
    }
    // The drawn vertices with the model at identity (its group transform).
    std::vector<Out> Fill(HGrCloth cloth) {
        std::vector<Out> out(Obj(cloth)->GetVertexCount());
        m_indices.assign(Obj(cloth)->GetIndexCount(), 0);
        GrMatrix group;
        GrMatrixIdentity(&group);
        group.m[0][3] = m_placed.x, group.m[1][3] = m_placed.y, group.m[2][3] = m_placed.z;
        u32 result = 0;
        Obj(cloth)->Fill((u32)out.size(), out.data(), Obj(cloth)->GetFvf(), (u32)m_indices.size(), m_indices.data(),
                         &group, nullptr, &result, 0);
        EXPECT_EQ(1u, result);
        return out;
    }
    void Move(float x, float y, float z) {
        m_placed = {x, y, z};
        Place(m_model, 0, x, y, z);
    }
    u32 Errors() {
        std::lock_guard<std::mutex> lock(s_clothLogLock);
        return s_clothErrors;
    }

    std::vector<HGrCloth> m_cloths;
    HGrModel              m_model = nullptr;
    Vec3                  m_placed{0, 0, 0};
    std::vector<u16>      m_indices;
};

// At 0.01 s a call the steps fall on calls 1, 4, 7 and 11 (the time left after the 10th call is a
// tiny positive single-precision remainder); the bound moves only with a step.
TEST_F(GrClothTest, StepsAtThirtyASecond) {
    HGrCloth cloth = Make(Strip(2), 0);
    std::vector<u32> stepped;
    float            centre = 1e9f;
    for (u32 call = 1; call <= 12; ++call) {
        Step(cloth, 0.01f);
        if (Obj(cloth)->m_bound.center.z != centre)
            stepped.push_back(call);
        centre = Obj(cloth)->m_bound.center.z;
    }
    EXPECT_EQ((std::vector<u32>{1, 4, 7, 11}), stepped);
}

// At 0.05 s a call every call steps once (the cloth runs at two thirds of real time), and a free
// vertex starting at rest sits after n steps at x0 + a dt^2 (1 + n(n - 1) / 2): the first step is
// the reset, which keeps no velocity (the closed form of Verlet integration from rest).
TEST_F(GrClothTest, FreeVerticesFollowTheVerletClosedForm) {
    HGrCloth    cloth = Make(Strip(1), 0);
    const float a = -10, dt2 = GR_CLOTH_STEP * GR_CLOTH_STEP;
    for (u32 n = 1; n <= 20; ++n) {
        Step(cloth, 0.05f);
        const std::vector<Out> v = Fill(cloth);
        const double expected = a * dt2 * (1 + n * (n - 1) / 2.0);
        EXPECT_NEAR(expected, v[3].z, 1e-4 + std::fabs(expected) * 1e-5) << n;
        EXPECT_EQ(1.0f, v[3].x);
    }
}

// A model that jumps more than 40 units moves the cloth rigidly and leaves it no velocity; 39
// units is a movement, which the cloth follows with its inertia.
TEST_F(GrClothTest, JumpsMoveRigidly) {
    for (const float distance : {41.0f, 39.0f}) {
        SCOPED_TRACE(distance);
        HGrCloth cloth = Make(Strip(1), 0);
        Move(0, 0, 0);
        for (int i = 0; i < 5; ++i)
            Step(cloth, 0.05f);
        Move(distance, 0, 0);
        const std::vector<Out> before = Fill(cloth);
        Step(cloth, 0.05f, {0, 0, 0});
        const std::vector<Out> jumped = Fill(cloth);
        Step(cloth, 0.05f, {0, 0, 0});
        const std::vector<Out> after = Fill(cloth);
        if (distance > 40) {
            // Drawn relative to the model: the same place as before the jump, then at rest.
            EXPECT_NEAR(before[3].x, jumped[3].x, 1e-3);
            EXPECT_NEAR(jumped[3].z, after[3].z, 1e-5);
            EXPECT_NEAR(jumped[3].x, after[3].x, 1e-5);
        } else {
            EXPECT_GT(std::fabs(after[3].x - jumped[3].x), 0.1);  // still swinging from the pull
        }
    }
}

TEST_F(GrClothTest, SwitchedOffDrawsNothing) {
    HGrCloth cloth = Make(Strip(2), 2);
    EXPECT_EQ(6u, Obj(cloth)->GetVertexCount());
    EXPECT_EQ(12u, Obj(cloth)->GetIndexCount());
    GrClothEnable(0);
    EXPECT_EQ(0u, Obj(cloth)->GetVertexCount());
    EXPECT_EQ(0u, Obj(cloth)->GetIndexCount());
    const float z = Obj(cloth)->m_bound.center.z;
    Step(cloth, 0.05f);
    EXPECT_EQ(z, Obj(cloth)->m_bound.center.z);
    GrClothEnable(1);
    Step(cloth, 0.05f);
    EXPECT_NE(z, Obj(cloth)->m_bound.center.z);
}

// A double-sided cloth of 10 vertices reports 20 and twice the indices; the back copy has the
// triangles reversed and the normals negated. Locked vertices follow their group exactly.
TEST_F(GrClothTest, DoubleSidedWritesABackCopy) {
    HGrCloth cloth = Make(Strip(4), 2, GR_CLOTH_DOUBLE_SIDED | GR_CLOTH_NORMALIZE);
    EXPECT_EQ(20u, Obj(cloth)->GetVertexCount());
    EXPECT_EQ(48u, Obj(cloth)->GetIndexCount());
    Move(3, 4, 5);
    Step(cloth, 0.05f);
    Step(cloth, 0.05f);
    const std::vector<Out> v = Fill(cloth);
    ASSERT_EQ(20u, v.size());
    EXPECT_EQ(3.0f, v[0].x);  // locked: the rest position through the group transform
    EXPECT_EQ(5.0f, v[1].y);
    EXPECT_EQ(5.0f, v[1].z);
    for (u32 i = 0; i < 10; ++i) {
        EXPECT_EQ(v[i].x, v[i + 10].x);
        EXPECT_EQ(-v[i].nz, v[i + 10].nz);
        EXPECT_NEAR(1.0, std::sqrt(v[i].nx * v[i].nx + v[i].ny * v[i].ny + v[i].nz * v[i].nz), 0.01) << i;
        EXPECT_EQ(v[i].u, v[i + 10].u);
    }
    EXPECT_EQ((std::vector<u16>{0, 2, 3}), std::vector<u16>(m_indices.begin(), m_indices.begin() + 3));
    EXPECT_EQ((std::vector<u16>{13, 12, 10}), std::vector<u16>(m_indices.begin() + 24, m_indices.begin() + 27));
}

// Constraints pull two free ends to their rest length; a sphere collider pushes a vertex out to its
// surface within a few passes, a plane onto its plane; a collider of an unknown type asserts.
TEST_F(GrClothTest, ConstraintsAndColliders) {
    HGrCloth cloth = Make(Strip(1), 0);
    const u16   pairs[2][2] = {{0, 2}, {1, 3}};
    const float lengths[2]  = {3, 3};
    GrClothSetConstraints(cloth, 0, 2, pairs, lengths);
    for (int i = 0; i < 4; ++i)
        Step(cloth, 0.05f, {0, 0, 0}, 8);
    std::vector<Out> v = Fill(cloth);
    EXPECT_NEAR(3.0, v[2].x - v[0].x, 0.05);
    EXPECT_NEAR(3.0, v[3].x - v[1].x, 0.05);

    HGrCloth    ball   = Make(Strip(1), 0);
    const Vec3  centre = {1, 0, -1}, up = {0, 0, 1};
    GrClothAddCollider(ball, GR_CLOTH_COLLIDER_SPHERE, 0, &centre, &up, 2);
    const Vec3 planePoint = {0, 0, -0.5f};
    GrClothAddCollider(ball, GR_CLOTH_COLLIDER_PLANE, 0, &planePoint, &up, 0);
    Step(ball, 0.05f, {0, 0, 0}, 8);
    v = Fill(ball);
    for (const Out& o : v) {
        const float d = std::sqrt((o.x - 1) * (o.x - 1) + o.y * o.y + (o.z + 1) * (o.z + 1));
        EXPECT_GT(d, 1.98f);
        EXPECT_GE(o.z, -0.5f);
    }

    const Vec3 nowhere = {0, 0, 0};
    GrClothAddCollider(ball, 3, 0, &nowhere, &up, 1);
    EXPECT_DEATH(Step(ball, 0.05f), "No valid case for switch variable 'curr->type'");
}

// Level 1 uses the first vertices; switching back rebuilds the rest from their weighted sources.
// A level past the last does nothing.
TEST_F(GrClothTest, LevelsOfDetail) {
    HGrCloth cloth = Make(Strip(2), 2);
    GrClothSetLevel(cloth, 2);
    EXPECT_EQ(6u, Obj(cloth)->GetVertexCount());
    const u16   indices[3]    = {0, 2, 3};
    const float weights[2][3] = {{0.5f, 0.5f, 0}, {0, 0.5f, 0.5f}};
    const u16   sources[2][3] = {{0, 2, 1}, {0, 1, 3}};
    GrClothAddLevel(cloth, 4, 3, indices, weights, sources);
    GrClothSetLevel(cloth, 1);
    EXPECT_EQ(4u, Obj(cloth)->GetVertexCount());
    EXPECT_EQ(3u, Obj(cloth)->GetIndexCount());
    Step(cloth, 0.05f);
    Step(cloth, 0.05f);
    GrClothSetLevel(cloth, 0);
    EXPECT_EQ(6u, Obj(cloth)->GetVertexCount());
    const std::vector<Out> v = Fill(cloth);
    EXPECT_NEAR((v[0].x + v[2].x) / 2, v[4].x, 1e-4);
    EXPECT_NEAR((v[1].z + v[3].z) / 2, v[5].z, 1e-4);
}

// A cloth made with soft locks whose weights are never set (a model file's cloth whose flags give
// every vertex a group but that holds no soft entries) draws its free vertices where the
// simulation puts them, as with weights of 0, and the same as one without soft locks.
TEST_F(GrClothTest, SoftLocksNeverSetWeighNothing) {
    const u32 groups[4] = {0, 0, 0, 0};
    HGrCloth  soft      = Make(Strip(1), 2, GR_CLOTH_SOFT_LOCK, groups);
    HGrCloth  hard      = Make(Strip(1), 2, 0, groups);
    for (u32 i = 0; i < 3; ++i) {
        Step(soft, 0.05f);
        Step(hard, 0.05f);
    }
    const std::vector<Out> a = Fill(soft), b = Fill(hard);
    ASSERT_EQ(b.size(), a.size());
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].x, a[i].x);
        EXPECT_EQ(b[i].z, a[i].z);
    }
    EXPECT_LT(a[3].z, 0.0f);  // a free vertex fell
}

// A vertex group names one of the groups, whose matrices (one a group, however many transforms
// it blends) are what the model hands the cloth: a group of four transforms gives one matrix, so a
// vertex of group 3 follows group 0 (one Error line), instead of reading past the matrices.
TEST_F(GrClothTest, VertexGroupsPastTheGroupsFollowGroupZero) {
    const Strip strip(1);
    const u32   vertexGroups[2] = {0, 3};
    const u32   transforms[1]   = {4};
    const u32   modelGroups[4]  = {0, 0, 0, 0};
    HGrCloth    cloth = GrClothCreate(1, (u32)strip.vertices.size(), strip.vertices.data(), (u32)strip.indices.size(),
                                      strip.indices.data(), 2, vertexGroups, 1, transforms, 4, modelGroups, 0);
    m_cloths.push_back(cloth);
    EXPECT_EQ(1u, Errors());
    m_model = Model({(HGrGeoset)cloth}, {Material(0, 0)});
    Move(1, 2, 3);
    Step(cloth, 0.05f);
    const std::vector<Out> v = Fill(cloth);
    EXPECT_EQ(1.0f, v[1].x);  // vertex 1 at (0, 1, 0) moved by group 0
    EXPECT_EQ(3.0f, v[1].y);
}

// Repairs with one Error line each: a vertex group past the group transforms follows group 0;
// a double-sided cloth whose back copy would overflow 16-bit indices is drawn single-sided.
TEST_F(GrClothTest, RepairedGroupsAndSides) {
    const u32 groups[2] = {0, 7};
    HGrCloth  cloth     = Make(Strip(1), 2, 0, groups);
    EXPECT_EQ(1u, Errors());
    Move(1, 2, 3);
    Step(cloth, 0.05f);
    const std::vector<Out> v = Fill(cloth);
    EXPECT_EQ(1.0f, v[1].x);
    EXPECT_EQ(3.0f, v[1].y);

    Strip big(16400);
    HGrCloth wide = Make(big, 0, GR_CLOTH_DOUBLE_SIDED);
    EXPECT_EQ(2u, Errors());
    EXPECT_EQ(big.vertices.size(), Obj(wide)->GetVertexCount());
    EXPECT_EQ(big.indices.size(), Obj(wide)->GetIndexCount());
}

}  // namespace
