// The transform combiner of models: the slot layout and instruction stream of small layouts,
// invalid transforms, a damaged stream, and random models against means and bounds computed with
// glm.
#include "Engine/Gr/GrCombiner.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/GrTest.h"

#include "Base/Rtl/Log.h"

#include "GrGlm.h"
#include "Support/GrTestDevice.h"

#include <cmath>
#include <vector>

namespace {

constexpr u32 END = 0xFFFFFFFFu;

struct CombinerVertex {
    float p[3];
    u32   group;
};

void GeosetBounds(const void* object, GrBound* out) {
    IGrGeosetCalcGroupBounds(static_cast<const CIGrGeoset*>(object), out);
}

GrCombinerPiece PieceOf(const CIGrGeoset* set) {
    GrCombinerPiece piece{};
    piece.groupCount     = IGrGeosetGetGroupCount(set);
    piece.transformCount = IGrGeosetGetTransformCount(set);
    IGrGeosetGetGroupTransforms(set, &piece.groupTransformCount, &piece.transformIndex);
    piece.object      = set;
    piece.groupBounds = GeosetBounds;
    return piece;
}

class GrCombinerTest : public GrDeviceTest {
protected:
    void TearDown() override {
        for (HGrGeoset set : m_sets)
            HandleClose(set);
        GrDeviceTest::TearDown();
    }
    // A set of `groups.size()` groups; group g has its given transforms and `vertices` random
    // points around `center`.
    CIGrGeoset* Grouped(const std::vector<std::vector<u32>>& groups, u32 vertices = 3, float spread = 1.0f) {
        std::vector<CombinerVertex> v;
        std::vector<u32>           counts, indices;
        for (u32 g = 0; g < groups.size(); ++g) {
            counts.push_back((u32)groups[g].size());
            indices.insert(indices.end(), groups[g].begin(), groups[g].end());
            for (u32 i = 0; i < vertices; ++i) {
                const glm::vec3 p = m_rand.Point(spread) + glm::vec3((float)g, 0, 0);
                v.push_back({{p.x, p.y, p.z}, g});
            }
        }
        std::vector<u16> idx;
        for (u32 i = 0; i + 2 < v.size(); i += 3)
            idx.insert(idx.end(), {(u16)i, (u16)(i + 1), (u16)(i + 2)});
        const u32 fvf = GR_FVF_POSITION | (groups.size() > 1 ? GR_FVF_GROUP : 0);
        HGrGeoset set;
        if (fvf & GR_FVF_GROUP) {
            set = GrGeosetCreateGrouped((u32)v.size(), fvf, v.data(), (u32)idx.size(), idx.data(), (u32)groups.size(),
                                        counts.data(), (u32)indices.size(), indices.data(), 0);
        } else {
            std::vector<float> p;
            for (const CombinerVertex& x : v)
                p.insert(p.end(), {x.p[0], x.p[1], x.p[2]});
            set = GrGeosetCreateGrouped((u32)v.size(), fvf, p.data(), (u32)idx.size(), idx.data(), 1, counts.data(),
                                        (u32)indices.size(), indices.data(), 0);
        }
        m_sets.push_back(set);
        return IGrGeosetFromHandle(set);
    }

    static GrMatrix Translation(float x, float y, float z) {
        GrMatrix m;
        GrMatrixIdentity(&m);
        m.m[0][3] = x;
        m.m[1][3] = y;
        m.m[2][3] = z;
        return m;
    }

    GrRandom               m_rand;
    std::vector<HGrGeoset> m_sets;
};

TEST_F(GrCombinerTest, SlotsAndStreamsOfSmallLayouts) {
    struct Case {
        const char*                       name;
        std::vector<std::vector<u32>>     groups;
        std::vector<u32>                  worldToCombined;
        std::vector<u32>                  stream;
        u32                               slots;
    };
    const Case cases[] = {
        // One ungrouped set: transform 0 placed directly, nothing to run.
        {"one group", {{0}}, {0}, {END, END, END, END}, 1},
        // Group 0 blends 1 and 2, group 1 uses 2 alone: 2 lives in group 1's slot, 1 in group
        // 0's; the unused transform 0 gets an extra slot after the group slots.
        {"blend beside a single", {{1, 2}, {2}}, {2, 0, 1}, {END, END, 0, 0, 1, END, END}, 3},
        // Two groups on one transform: the last holds it, the first copies it.
        {"shared single", {{0}, {0}}, {1}, {END, END, END, 0, 1, END}, 2},
        // Four transforms in one group: the lowest keeps the group slot, the others go extra.
        {"four", {{0, 1, 2, 3}}, {0, 3, 2, 1}, {0, 0, 3, 2, 1, END, END, END, END}, 4},
        // Three and two transforms sharing 1: 1 goes to the group with fewer transforms.
        {"three and two", {{0, 1, 2}, {1, 3}}, {0, 1, 3, 2},
         {END, 0, 0, 1, 3, END, 1, 1, 2, END, END}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrCombinerPiece piece = PieceOf(Grouped(c.groups));
        GrCombiner            combiner;
        combiner.Build(1, &piece);
        EXPECT_EQ(std::vector<u32>(combiner.WorldToCombined().begin(), combiner.WorldToCombined().end()),
                  c.worldToCombined);
        EXPECT_EQ(std::vector<u32>(combiner.Instructions().begin(), combiner.Instructions().end()), c.stream);
        EXPECT_EQ(combiner.GetSlotCount(), c.slots);
        EXPECT_TRUE(combiner.IsDirty());
    }
}

TEST_F(GrCombinerTest, InvalidTransformsBecomeTheIdentity) {
    const float inf = INFINITY, nan = NAN;
    struct Case {
        const char* name;
        float       row0[4];
        bool        valid;
    };
    const Case cases[] = {
        {"translation 1e6", {1, 0, 0, 1e6f}, false},
        {"translation -1e6", {1, 0, 0, -1e6f}, false},
        {"translation below 1e6", {1, 0, 0, 999999.0f}, true},
        {"infinite row", {inf, 0, 0, 0}, false},
        {"row overflowing its square", {3e19f, 0, 0, 0}, false},
        {"NaN passes", {nan, 0, 0, 0}, true},
    };
    const GrCombinerPiece piece = PieceOf(Grouped({{0}}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrCombiner combiner;
        combiner.Build(1, &piece);
        GrMatrix m = Translation(1, 2, 3);
        std::memcpy(m.m[0], c.row0, sizeof(c.row0));
        m.flags = 0;
        EXPECT_EQ(combiner.SetTransform(0, &m, 7), c.valid);
        const GrMatrix* stored = combiner.GetWorldTransform(0);
        if (c.valid) {
            EXPECT_EQ(std::memcmp(stored, &m, sizeof(m)), 0);
        } else {
            GrMatrix identity;
            GrMatrixIdentity(&identity);
            EXPECT_EQ(std::memcmp(stored, &identity, sizeof(identity)), 0);
        }
    }
}

// A rotating transform whose translation is no number on one axis (kept, as above) moves a small
// group's sphere there only: the submodel's bound is left empty, as one failing the sphere-and-box
// test is, and the frustum cull takes it.
TEST_F(GrCombinerTest, SphereOfNoNumberOnOneAxisLeavesAnEmptySubmodelBound) {
    const float planes[5][4] = {{-1, 0, 0, -10}, {0, -1, 0, -10}, {1, 0, 0, -10}, {0, 1, 0, -10}, {0, 0, 1, -100}};
    const GrCombinerPiece piece = PieceOf(Grouped({{0}}, 3, 0.2f));  // a sphere of radius below 1
    for (u32 axis = 0; axis < 3; ++axis) {
        SCOPED_TRACE(axis);
        GrCombiner combiner;
        combiner.Build(1, &piece);
        GrMatrix m = Translation(0, 0, 50);
        m.m[axis][3] = NAN;
        m.flags      = GR_MATRIX_ROTATE;
        ASSERT_TRUE(combiner.SetTransform(0, &m, 7));
        GrBound bound;
        combiner.Update(7, &bound, sizeof(bound));
        EXPECT_EQ(bound.sphereRadius, 0.0f);
        EXPECT_EQ(bound.boxExtent.x, 0.0f);
        EXPECT_EQ(bound.boxExtent.y, 0.0f);
        EXPECT_EQ(bound.boxExtent.z, 0.0f);
        float distance;
        GrBoundCullFrustum(&bound, planes, 100, 0, nullptr, &distance);
    }
}

TEST_F(GrCombinerTest, DamagedStreamIsLoggedRebuiltAndTheNextUpdateIsRight) {
    const GrCombinerPiece piece = PieceOf(Grouped({{0, 1}, {1}}));
    GrCombiner            combiner;
    combiner.Build(1, &piece);
    const GrMatrix a = Translation(2, 0, 0), b = Translation(0, 4, 0);
    combiner.SetTransform(0, &a, 5);
    combiner.SetTransform(1, &b, 5);
    const std::vector<u32> good(combiner.Instructions().begin(), combiner.Instructions().end());
    GrCombinerInstructionsForTest(combiner)[good.size() - 4] = 99;  // a source no slot has

    GrBound bounds[1];
    combiner.Update(5, bounds, sizeof(GrBound));
    EXPECT_TRUE(combiner.IsDirty());  // rebuilt, not run
    EXPECT_EQ(std::vector<u32>(combiner.Instructions().begin(), combiner.Instructions().end()), good);
    combiner.Update(5, bounds, sizeof(GrBound));
    EXPECT_FALSE(combiner.IsDirty());
    const GrMatrix* slots = combiner.Slots();
    EXPECT_FLOAT_EQ(slots[0].m[0][3], 1.0f);  // the mean of both
    EXPECT_FLOAT_EQ(slots[0].m[1][3], 2.0f);
    EXPECT_FLOAT_EQ(slots[1].m[1][3], 4.0f);
}

// Random models: every group slot equals the mean of its transforms computed directly; a
// one-transform group's sphere holds the group's vertices after the transform.
TEST_F(GrCombinerTest, RandomModelsAgainstGlm) {
    for (u32 round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const u32 transformCount = 1 + (u32)m_rand.Uniform(0, 6);
        const u32 pieceCount     = 1 + (u32)m_rand.Uniform(0, 3.99f);
        std::vector<GrCombinerPiece>               pieces;
        std::vector<std::vector<std::vector<u32>>> layouts;
        for (u32 p = 0; p < pieceCount; ++p) {
            std::vector<std::vector<u32>> groups(1 + (u32)m_rand.Uniform(0, 3.99f));
            for (auto& g : groups) {
                const u32 n = 1 + (u32)m_rand.Uniform(0, 3.99f);
                for (u32 k = 0; k < n; ++k)
                    g.push_back((u32)m_rand.Uniform(0, (float)transformCount - 0.01f));
            }
            layouts.push_back(groups);
            pieces.push_back(PieceOf(Grouped(groups, 4, 2.0f)));
        }
        GrCombiner combiner;
        combiner.Build(pieceCount, pieces.data());

        // Rotation, uniform scale and translation, set through GrMatrixSetRows for the flags.
        std::vector<glm::mat4> world(combiner.GetTransformCount());
        for (u32 t = 0; t < world.size(); ++t) {
            glm::mat4 g = glm::translate(glm::mat4(1.0f), m_rand.Point(50.0f));
            g           = glm::rotate(g, m_rand.Uniform(-3.0f, 3.0f), m_rand.UnitVector());
            g           = glm::scale(g, glm::vec3(m_rand.Uniform(0.5f, 2.0f)));
            world[t]    = g;
            float rows[3][4];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c)
                    rows[r][c] = g[c][r];
            GrMatrix m;
            GrMatrixSetRows(&m, rows[0], rows[1], rows[2]);
            ASSERT_TRUE(combiner.SetTransform(t, &m, 1));
        }
        std::vector<GrBound> submodelBounds(pieceCount);
        combiner.Update(1, submodelBounds.data(), sizeof(GrBound));

        u32 slot = 0;
        for (u32 p = 0; p < pieceCount; ++p) {
            for (u32 g = 0; g < layouts[p].size(); ++g, ++slot) {
                const std::vector<u32>& used = layouts[p][g];
                double                  mean[3][4] = {}, largest[3][4] = {};
                for (u32 t : used)
                    for (int r = 0; r < 3; ++r)
                        for (int c = 0; c < 4; ++c) {
                            mean[r][c] += world[t][c][r] / (double)used.size();
                            largest[r][c] = std::fmax(largest[r][c], std::fabs(world[t][c][r]));
                        }
                const GrMatrix& got = combiner.Slots()[slot];
                for (int r = 0; r < 3; ++r)
                    for (int c = 0; c < 4; ++c)
                        EXPECT_NEAR(got.m[r][c], mean[r][c], 1e-6 * std::fmax(1.0, largest[r][c]))
                            << "slot " << slot << " [" << r << "][" << c << "]";
                if (used.size() != 1)
                    continue;
                // The sphere holds every vertex of the group, moved by the group's transform.
                const GrSphere&       s   = combiner.GetTransformedBounds()[slot];
                const CIGrGeosetData* geo = static_cast<const CIGrGeoset*>(pieces[p].object)->m_data;
                u32                   first = 0;
                for (u32 h = 0; h < g; ++h)
                    first += geo->groupVertexCount[h];
                for (u32 i = first; i < first + geo->groupVertexCount[g]; ++i) {
                    glm::vec3 local;
                    std::memcpy(&local, geo->Vertices() + (size_t)i * geo->stride, sizeof(local));
                    const glm::vec3 moved = glm::vec3(world[used[0]] * glm::vec4(local, 1.0f));
                    const float     dist  = glm::length(moved - glm::vec3(s.v[0], s.v[1], s.v[2]));
                    EXPECT_LE(dist, s.v[3] * 1.001f + 1e-3f) << "slot " << slot << " vertex " << i;
                }
            }
        }
    }
}

}  // namespace
