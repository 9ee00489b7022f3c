// Ray, cone and cylinder contacts of geometry sets against independent oracles: an exact
// double-precision ray-triangle intersection, and dense samples of each triangle for the swept
// shapes.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/GrTestDevice.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr float CONTACT_INF = std::numeric_limits<float>::infinity();

using GrGeosetContactTest = GrTransformDeviceTest;

struct ContactMesh {
    std::vector<Vec3> vertices;
    std::vector<u16>  indices;
    HGrGeoset Make() {
        return GrGeosetCreate((u32)vertices.size(), GR_FVF_POSITION, vertices.data(), (u32)indices.size(),
                              indices.data(), 0);
    }
};

// Seen from the ray (looking along +z with x and y as the ray frame's axes) a facing triangle
// winds clockwise; the ray runs along +z from the origin in these tests.
TEST_F(GrGeosetContactTest, RayBasics) {
    const Vec3 origin{0, 0, 0}, dir{0, 0, 1};
    ContactMesh facing{{{-1, -1, 5}, {0, 1, 5}, {1, -1, 5}}, {0, 1, 2}};
    ContactMesh away{{{-1, -1, 5}, {1, -1, 5}, {0, 1, 5}}, {0, 1, 2}};
    HGrGeoset  a = facing.Make(), b = away.Make();
    float      dist = 100;
    float      before;
    // Work out which winding faces the ray from the frame the set uses, then check the other is
    // never reported.
    const int hitA = GrGeosetIntersectCone(a, &origin, &dir, 0, &dist);
    before         = dist;
    float distB    = 100;
    const int hitB = GrGeosetIntersectCone(b, &origin, &dir, 0, &distB);
    EXPECT_NE(hitA, hitB);  // exactly one winding faces the ray
    const float hitDist = hitA ? before : distB;
    EXPECT_FLOAT_EQ(hitDist, 5.0f);
    HGrGeoset front = hitA ? a : b;

    // A contact at exactly *dist does not count; beyond it neither.
    dist = 5;
    EXPECT_EQ(GrGeosetIntersectCone(front, &origin, &dir, 0, &dist), 0);
    dist = 4;
    EXPECT_EQ(GrGeosetIntersectCylinder(front, &origin, &dir, 0, &dist), 0);

    // The world stack places the set.
    const Vec3 offset{0, 0, 3};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &offset);
    dist = 100;
    EXPECT_EQ(GrGeosetIntersectCone(front, &origin, &dir, 0, &dist), 1);
    EXPECT_FLOAT_EQ(dist, 8.0f);
    GrTransformIdentity(GR_TRANSFORM_WORLD);

    // Collecting returns the stored positions.
    TArray<Vec3> tris;
    GrGeosetCollectTriangles(front, &origin, &dir, 0, &tris);
    ASSERT_EQ(tris.Count(), 3u);
    EXPECT_EQ(tris[0].z, 5.0f);
    tris.Free();
    HandleClose(a);
    HandleClose(b);
}

// A model's ray test places each vertex by the matrix of the group it names, also when a model
// file's vertices are not sorted by group: group 1 lies 10 further along the ray than group 0, and
// its vertices come first, between and last.
TEST_F(GrGeosetContactTest, EachVertexIsPlacedByItsOwnGroupAlsoWhenGroupsAreNotSorted) {
    struct GroupedVertex {
        Vec3 p;
        u32  group;
    };
    const GroupedVertex v[4] = {{{-1, -1, 5}, 1}, {{9, 9, 5}, 0}, {{0, 1, 5}, 1}, {{1, -1, 5}, 1}};
    u16                 idx[6] = {0, 2, 3, 0, 3, 2};  // both windings: one faces the ray
    HGrGeoset set = GrGeosetCreateGrouped(4, GR_FVF_POSITION | GR_FVF_GROUP, (void*)v, 6, idx, 2, nullptr, 0, nullptr, 0);
    GrMatrix  groups[2];
    GrMatrixIdentity(&groups[0]);
    const Vec3 along{0, 0, 10};
    GrMatrixAddTranslation(&groups[1], &along, &groups[0]);
    const Vec3 origin{0, 0, 0}, dir{0, 0, 1};
    float      dist = 100;
    EXPECT_EQ(IGrGeosetIntersect(IGrGeosetFromHandle(set), groups, &origin, &dir, 0, &dist), 1);
    EXPECT_FLOAT_EQ(dist, 15.0f);
    HandleClose(set);
}

// A triangle reaching from behind the origin to ahead of it: the ray counts only a crossing ahead.
TEST_F(GrGeosetContactTest, RayCrossingsBehindTheOriginDoNotCount) {
    const Vec3 dir{0, 0, 1};
    // Tilted so that its plane meets the z axis at z = 2; it spans z -6 .. 6 along x.
    ContactMesh tilted{{{-4, -4, 6}, {-4, 4, 6}, {4, 0, -2}}, {0, 1, 2}};
    HGrGeoset set  = tilted.Make();
    const Vec3 origins[] = {{0, 0, 0}, {0, 0, 1.5f}, {0, 0, 2.5f}, {0, 0, 5}};
    const float expected[] = {2, 0.5f, -1, -1};  // -1: no contact
    for (int i = 0; i < 4; ++i) {
        float     dist = 100;
        const int hit  = GrGeosetIntersectCone(set, &origins[i], &dir, 0, &dist);
        if (expected[i] < 0) {
            EXPECT_EQ(hit, 0) << "origin z " << origins[i].z;
            EXPECT_EQ(dist, 100.0f);
        } else {
            EXPECT_EQ(hit, 1) << "origin z " << origins[i].z;
            EXPECT_NEAR(dist, expected[i], 1e-3f);
        }
    }
    HandleClose(set);
}

TEST_F(GrGeosetContactTest, EmptyAndDegenerateSets) {
    const Vec3 origin{0, 0, 0}, dir{0, 0, 1};
    ContactMesh empty{{{-1, -1, 5}, {0, 1, 5}, {1, -1, 5}}, {}};
    // Zero area: all three on one line through the ray.
    ContactMesh flat{{{0, 0, 5}, {0, 0, 6}, {0, 0, 7}}, {0, 1, 2}};
    HGrGeoset  e = empty.Make(), f = flat.Make();
    float      dist = 100;
    EXPECT_EQ(GrGeosetIntersectCone(e, &origin, &dir, 0, &dist), 0);
    EXPECT_EQ(GrGeosetIntersectCone(f, &origin, &dir, 0, &dist), 0);
    EXPECT_EQ(dist, 100.0f);
    HandleClose(e);
    HandleClose(f);
}

// Positions of a model or map file that are not finite numbers touch nothing, for every shape and
// for the collection of touched triangles alike.
TEST_F(GrGeosetContactTest, TrianglesOfPositionsThatAreNoNumbersTouchNothing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3  origin{0, 0, 0}, dir{0, 0, 1};
    const ContactMesh rows[] = {
        {{{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}, {0, 1, 2}},
        {{{-1, -1, nan}, {0, 1, nan}, {1, -1, nan}}, {0, 1, 2}},
        {{{-1, -1, 5}, {0, 1, 5}, {1, -1, nan}}, {0, 1, 2}},
        {{{-1, -1, CONTACT_INF}, {0, 1, -CONTACT_INF}, {1, -1, 5}}, {0, 1, 2}},
    };
    for (size_t i = 0; i < std::size(rows); ++i) {
        ContactMesh mesh = rows[i];
        HGrGeoset   set  = mesh.Make();
        for (float r : {0.0f, 0.5f}) {
            float cone = 100, cylinder = 100;
            EXPECT_EQ(GrGeosetIntersectCone(set, &origin, &dir, r, &cone), 0) << i << " r " << r;
            EXPECT_EQ(GrGeosetIntersectCylinder(set, &origin, &dir, r, &cylinder), 0) << i << " r " << r;
            TArray<Vec3> touched;
            GrGeosetCollectTriangles(set, &origin, &dir, r, &touched);
            EXPECT_EQ(touched.Count(), 0u) << i << " r " << r;
            touched.Free();
        }
        HandleClose(set);
    }
}

// Exact ray-triangle distance along +z in double precision; -1 for a miss. Both windings.
double RayOracle(const Vec3& a, const Vec3& b, const Vec3& c) {
    const double ax = a.x, ay = a.y, bx = b.x, by = b.y, cx = c.x, cy = c.y;
    const double area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    if (area == 0)
        return -1;
    const double w0 = ((bx) * (cy) - (by) * (cx)) / area;  // barycentric of the origin
    const double w1 = ((cx) * (ay) - (cy) * (ax)) / area;
    const double w2 = 1 - w0 - w1;
    if (w0 < 0 || w1 < 0 || w2 < 0)
        return -1;
    return w0 * a.z + w1 * b.z + w2 * c.z;
}

// The winding the sets test: the facing test of the contact code.
bool Faces(const Vec3& a, const Vec3& b, const Vec3& c) {
    return (a.y - b.y) * (c.x - b.x) - (a.x - b.x) * (c.y - b.y) <= 0;
}

Vec3 RandomNear(std::mt19937& rng, float spread, float zMin = 1) {
    std::uniform_real_distribution<float> xy(-spread, spread), z(zMin, 20);
    return {xy(rng), xy(rng), z(rng)};
}

TEST_F(GrGeosetContactTest, RaysMatchTheExactOracle) {
    std::mt19937 rng(3);
    const Vec3   origin{0, 0, 0}, dir{0, 0, 1};
    int          hits = 0, compared = 0;
    for (int round = 0; round < 2000; ++round) {
        ContactMesh mesh;
        for (u16 t = 0; t < 8; ++t) {
            for (int k = 0; k < 3; ++k)
                mesh.vertices.push_back(RandomNear(rng, 3));
            mesh.indices.insert(mesh.indices.end(), {(u16)(3 * t), (u16)(3 * t + 1), (u16)(3 * t + 2)});
        }
        double want = CONTACT_INF;
        bool   nearEdge = false;
        for (u32 t = 0; t < 8; ++t) {
            const Vec3 &a = mesh.vertices[3 * t], &b = mesh.vertices[3 * t + 1], &c = mesh.vertices[3 * t + 2];
            // The set's frame for +z has x and y as given (up (0, 1, 0)): x = up x z = (1, 0, 0).
            if (!Faces(a, b, c))
                continue;
            const double z = RayOracle(a, b, c);
            if (z >= 0)
                want = std::fmin(want, z);
            // Rays within 1e-4 of an edge may go either way.
            const Vec3* p[3] = {&a, &b, &c};
            for (int i = 0; i < 3; ++i) {
                const Vec3 &s = *p[i], &e = *p[(i + 1) % 3];
                const double ex = e.x - s.x, ey = e.y - s.y, len = std::hypot(ex, ey);
                if (len > 0 && std::fabs((-s.x) * ey - (-s.y) * ex) / len < 1e-4)
                    nearEdge = true;
            }
        }
        if (nearEdge)
            continue;
        HGrGeoset set  = mesh.Make();
        float     dist = 1000;
        const int hit  = GrGeosetIntersectCone(set, &origin, &dir, 0, &dist);
        HandleClose(set);
        ++compared;
        ASSERT_EQ(hit != 0, want < CONTACT_INF) << round;
        if (hit) {
            ++hits;
            ASSERT_NEAR(dist, want, want * 0.005) << round;
        }
    }
    EXPECT_GT(hits, 100);
    EXPECT_GT(compared, 1900);
}

// The nearest z of the triangle's points inside the swept shape, from a dense barycentric grid.
double SampledContact(const Vec3& a, const Vec3& b, const Vec3& c, float r, bool cone) {
    double    best = CONTACT_INF;
    const int N    = 160;
    for (int i = 0; i <= N; ++i)
        for (int j = 0; i + j <= N; ++j) {
            const double u = (double)i / N, v = (double)j / N, w = 1 - u - v;
            const double x = u * a.x + v * b.x + w * c.x, y = u * a.y + v * b.y + w * c.y,
                         z = u * a.z + v * b.z + w * c.z;
            const double reach = cone ? r * z : r;
            if (z > 0 && x * x + y * y <= reach * reach)
                best = std::fmin(best, z);
        }
    return best;
}

TEST_F(GrGeosetContactTest, CylindersAndConesMatchSampledShapes) {
    std::mt19937 rng(11);
    const Vec3   origin{0, 0, 0}, dir{0, 0, 1};
    for (bool cone : {false, true}) {
        int hits = 0;
        for (int round = 0; round < 400; ++round) {
            const float r = cone ? std::uniform_real_distribution<float>(0.05f, 0.3f)(rng)
                                 : std::uniform_real_distribution<float>(0.2f, 1.5f)(rng);
            ContactMesh mesh;
            // Every other triangle may reach behind the origin, where neither shape extends.
            const float zMin = round % 2 ? -8.0f : 1.0f;
            const Vec3  a = RandomNear(rng, 4, zMin), b = RandomNear(rng, 4, zMin), c = RandomNear(rng, 4, zMin);
            mesh.vertices = {a, b, c};
            mesh.indices  = Faces(a, b, c) ? std::vector<u16>{0, 1, 2} : std::vector<u16>{0, 2, 1};
            const Vec3& q = mesh.vertices[mesh.indices[1]];
            const Vec3& s = mesh.vertices[mesh.indices[2]];
            const double want = SampledContact(a, q, s, r, cone);
            HGrGeoset    set  = mesh.Make();
            float        dist = 1000;
            const int    hit  = cone ? GrGeosetIntersectCone(set, &origin, &dir, r, &dist)
                                     : GrGeosetIntersectCylinder(set, &origin, &dir, r, &dist);
            HandleClose(set);
            if (want < CONTACT_INF) {
                // Every sampled point inside the shape is a contact, so ours is at most as far.
                ASSERT_TRUE(hit) << (cone ? "cone " : "cylinder ") << round;
                ASSERT_LE(dist, want + 1e-3) << (cone ? "cone " : "cylinder ") << round << " r " << r << " a " << a.x << "," << a.y << "," << a.z << " b " << q.x << "," << q.y << "," << q.z << " c " << s.x << "," << s.y << "," << s.z;
                ASSERT_GE(dist, want - 0.3) << round << " r " << r << " a " << a.x << "," << a.y << "," << a.z << " b " << q.x << ","
                                             << q.y << "," << q.z << " c " << s.x << "," << s.y << "," << s.z;  // a grazing contact can fall between grid points
                ++hits;
            } else if (hit) {
                // A miss of the samples: the contact grazes the shape between grid points.
                ASSERT_GE(dist, 0.0f);
            }
        }
        EXPECT_GT(hits, 50) << (cone ? "cone" : "cylinder");
    }
}


// A cone far from the origin: the rounding of the contact terms at such magnitudes (positions of
// a model file may reach 1e18) must not put the contact before the triangle, and the test runs to
// its end.
TEST_F(GrGeosetContactTest, FarTrianglesGiveContactsOnTheTriangle) {
    ContactMesh mesh{{{-60736204, 75727592, 37754632}, {47211252, 18014586, -35298760}, {68016520, -9342664, -31723684}},
                     {0, 1, 2}};
    const Vec3  origin{-88118864, 48666988, 93797792}, dir{0.598718226f, 0.560122013f, -0.572537959f};
    HGrGeoset   set  = mesh.Make();
    float       dist = CONTACT_INF;
    EXPECT_EQ(GrGeosetIntersectCone(set, &origin, &dir, 0.5f, &dist), 1);
    // The distances of the corners along the axis, in double precision.
    double nearest = CONTACT_INF, farthest = -CONTACT_INF;
    for (const Vec3& v : mesh.vertices) {
        const double along = ((double)v.x - origin.x) * dir.x + ((double)v.y - origin.y) * dir.y +
                             ((double)v.z - origin.z) * dir.z;
        nearest  = std::min(nearest, along);
        farthest = std::max(farthest, along);
    }
    const double slack = 1e-6 * (farthest - nearest);
    EXPECT_GE(dist, nearest - slack);
    EXPECT_LE(dist, farthest + slack);
    HandleClose(set);
}

}  // namespace
