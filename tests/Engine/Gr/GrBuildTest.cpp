// Procedural shapes: sizes, seams, texture coordinates and argument checks.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"

#include "Support/GrTestDevice.h"

namespace {

// Overlaid on the raw vertex data by Vertices, so the order and size of the fields must match the
// geoset's vertex layout.
struct BuildV {
    float x, y, z, nx, ny, nz, u, v;
};

class GrBuildTest : public GrDeviceTest {
protected:
    // Checks the format code before the cast, but EXPECT_EQ only records a mismatch and the cast
    // still happens. Callers finish reading through the pointer before they close the geoset's
    // handle.
    static const BuildV* Vertices(HGrGeoset set, u32* count) {
        const void* data;
        u32         fvf;
        DdiGeosetGetVertices(IGrGeosetGetId(IGrGeosetFromHandle(set)), count, &data, &fvf);
        EXPECT_EQ(fvf, 0x0105u);
        return static_cast<const BuildV*>(data);
    }
    static u32 Indices(HGrGeoset set) { return IGrGeosetGetIndexCount(IGrGeosetFromHandle(set)); }
};

TEST_F(GrBuildTest, Box) {
    const Vec3 lo{-1, -2, -3}, hi{1, 2, 3};
    HGrGeoset  box = GrBuildBoxGeoset(&lo, &hi);
    u32        count;
    const BuildV*   v = Vertices(box, &count);
    EXPECT_EQ(count, 26u);
    EXPECT_EQ(Indices(box), 48u);
    EXPECT_EQ(v[5].z, 3.0f);
    EXPECT_EQ(v[23].u, 1.0f);
    // Every side's normal points away from the centre.
    for (u32 i = 0; i < count; ++i)
        EXPECT_GE(v[i].x * v[i].nx + v[i].y * v[i].ny + v[i].z * v[i].nz, 0.0f) << i;
    HandleClose(box);
    HandleClose(GrBuildBoxGeoset(&lo, &lo));  // a point is accepted
    // The swapped corners fail on x first, 1 against -1. The exit happens in a death-test child
    // process, so this test carries on.
    EXPECT_EXIT(GrBuildBoxGeoset(&hi, &lo), testing::ExitedWithCode(1), "maxPoint.x >= minPoint.x");
}

TEST_F(GrBuildTest, Quad) {
    const float rect[4] = {0, 0, 2, 1};
    for (u32 mode : {1u, 0u}) {
        HGrGeoset quad = GrBuildQuadGeoset(rect, 5, mode);
        u32       count;
        const BuildV*  v = Vertices(quad, &count);
        // Stops the test here on a wrong count, since the checks below index up to v[3].
        ASSERT_EQ(count, 4u);
        EXPECT_EQ(Indices(quad), 6u);
        EXPECT_EQ(v[1].y, 1.0f);
        EXPECT_EQ(v[2].x, 2.0f);
        EXPECT_EQ(v[3].z, 5.0f);
        // In mode 1, v falls from 1 at the first vertex to 0 at the last; in mode 0 the
        // coordinates start at -1 and v rises to 1.
        EXPECT_EQ(v[0].u, mode == 1 ? 0.0f : -1.0f);
        EXPECT_EQ(v[0].v, mode == 1 ? 1.0f : -1.0f);
        EXPECT_EQ(v[3].v, mode == 1 ? 0.0f : 1.0f);
        HandleClose(quad);
    }
}

TEST_F(GrBuildTest, Disc) {
    const float centre[3] = {1, 2, 3};
    HGrGeoset   disc      = IGrBuildDiscGeoset(centre, 2, 3, 1);
    u32         count;
    const BuildV*    v = Vertices(disc, &count);
    EXPECT_EQ(count, 4u);
    // Three triangles share the centre vertex. The rim has no repeated vertex, hence 3 + 1
    // vertices.
    EXPECT_EQ(Indices(disc), 9u);
    EXPECT_EQ(v[0].u, 0.5f);
    EXPECT_EQ(v[1].x, 3.0f);
    EXPECT_EQ(v[1].u, 1.0f);
    HandleClose(disc);
    EXPECT_EXIT(IGrBuildDiscGeoset(centre, 2, 2, 1), testing::ExitedWithCode(1), "rings >= 3");
}

TEST_F(GrBuildTest, RingClosesItsSeam) {
    const float position[3] = {1, 2, 99}, heights[2] = {-1, 3};
    for (u32 n : {3u, 7u, 64u}) {
        HGrGeoset ring = GrBuildRingGeoset(position, 2, heights, n);
        u32       count;
        const BuildV*  v = Vertices(ring, &count);
        // Two caps of n + 2 vertices (a leading one and a rim of n + 1) and a side of n + 1 pairs:
        // for n = 3, 5 + 5 + 8 = 18.
        ASSERT_EQ(count, 4 * n + 6);
        EXPECT_EQ(Indices(ring), 12 * n);
        // The last rim vertex repeats the first exactly, with u = 1.
        for (u32 first : {1u, n + 3, 2 * n + 4}) {
            // The side stores its vertices in pairs, so its seam lies 2n further on, not n.
            const u32 last = first == 2 * n + 4 ? first + 2 * n : first + n;
            EXPECT_EQ(v[last].x, v[first].x);
            EXPECT_EQ(v[last].y, v[first].y);
            EXPECT_EQ(v[last].u, 1.0f);
        }
        // The caps take z from heights alone; the 99 in position has no effect.
        EXPECT_EQ(v[0].z, 3.0f);
        EXPECT_EQ(v[n + 2].z, -1.0f);
        EXPECT_GT(v[1].v, 0.5f);
        EXPECT_EQ(v[1].v + v[n + 3].v, 1.0f);
        HandleClose(ring);
    }
    // With equal heights both rims meet at v = 0.5; index 6 is n + 3 for n = 3.
    const float flat[2] = {2, 2};
    HGrGeoset   ring    = GrBuildRingGeoset(position, 2, flat, 3);
    u32         count;
    const BuildV*    v = Vertices(ring, &count);
    EXPECT_EQ(v[1].v, 0.5f);
    EXPECT_EQ(v[6].v, 0.5f);
    HandleClose(ring);
    EXPECT_EXIT(GrBuildRingGeoset(position, 2, heights, 2), testing::ExitedWithCode(1), "rings >= 3");
}

}  // namespace
