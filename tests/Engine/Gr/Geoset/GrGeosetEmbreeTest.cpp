// Ray contacts of geometry sets against Embree, whose scene turns away the faces the sets skip.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/EmbreeMesh.h"
#include "Support/GrTestDevice.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using vytest::EmbreeMesh;
using vytest::EmbreeScene;
using vytest::FacesRay;

namespace {

// Beyond anything in the scene: starts lie within 15 and corners within 13 of the centre on each
// axis, so no contact is farther than about 49 and the limit cuts none off.
constexpr float FAR = 1000.0f;

// Within eps of an edge of a facing triangle, seen along the ray: such rays may go either way.
bool NearAnEdge(const EmbreeMesh& mesh, const Vec3& o, const Vec3& d, double eps) {
    // An orthonormal pair across the ray, in double precision.
    const double dx = d.x, dy = d.y, dz = d.z;
    double       sx, sy, sz;
    // The axis crossed with d must not be nearly parallel to it, or the product would be close to
    // zero and the division by its length would lose all precision.
    if (std::fabs(dx) < 0.9) {
        sx = 0, sy = dz, sz = -dy;  // (1, 0, 0) x d
    } else {
        sx = -dz, sy = 0, sz = dx;  // (0, 1, 0) x d
    }
    const double sl = std::sqrt(sx * sx + sy * sy + sz * sz);
    sx /= sl, sy /= sl, sz /= sl;
    const double ux = dy * sz - dz * sy, uy = dz * sx - dx * sz, uz = dx * sy - dy * sx;
    for (u32 t = 0; t < mesh.indices.size() / 3; ++t) {
        // Faces turned away are skipped by both sides, so their edges cannot cause a disagreement.
        if (!FacesRay(mesh, t, d.x, d.y, d.z))
            continue;
        // Corners are taken relative to the origin and projected across the ray, which puts the
        // ray itself at (0, 0). Depth is dropped, so an edge behind the origin counts too; that
        // only leaves out a few more rays.
        double px[3], py[3];
        for (int k = 0; k < 3; ++k) {
            const Vec3&  p = mesh.vertices[mesh.indices[3 * t + k]];
            const double qx = p.x - o.x, qy = p.y - o.y, qz = p.z - o.z;
            px[k] = qx * sx + qy * sy + qz * sz;
            py[k] = qx * ux + qy * uy + qz * uz;
        }
        for (int k = 0; k < 3; ++k) {
            const double ax = px[k], ay = py[k], ex = px[(k + 1) % 3] - ax, ey = py[(k + 1) % 3] - ay;
            const double len2 = ex * ex + ey * ey;
            // The nearest point of the edge to (0, 0), clamped to its ends. From (-1, 1) along (2,
            // 0), s is 2 / 4 = 0.5 and the distance 1. An edge of no length falls back to its
            // corner.
            const double s    = len2 > 0 ? std::fmin(1.0, std::fmax(0.0, -(ax * ex + ay * ey) / len2)) : 0.0;
            if (std::hypot(ax + s * ex, ay + s * ey) < eps)
                return true;
        }
    }
    return false;
}

class GrGeosetEmbreeTest : public GrTransformDeviceTest {
protected:
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        m_embree = rtcNewDevice("threads=1");
        ASSERT_NE(m_embree, nullptr);
    }
    void TearDown() override {
        rtcReleaseDevice(m_embree);
        GrTransformDeviceTest::TearDown();
    }
    RTCDevice m_embree = nullptr;
};

TEST_F(GrGeosetEmbreeTest, RandomRaysFindTheSameNearestFace) {
    // A fixed seed repeats the same meshes and rays on each run, so a reported round and ray can
    // be found again.
    std::mt19937                          rng(17);
    std::uniform_real_distribution<float> centre(-10, 10), corner(-3, 3), start(-15, 15), aim(-8, 8);
    int compared = 0, hits = 0, rays = 0;
    for (int round = 0; round < 50; ++round) {
        EmbreeMesh mesh;
        for (u16 t = 0; t < 200; ++t) {
            const Vec3 c{centre(rng), centre(rng), centre(rng)};
            for (int k = 0; k < 3; ++k)
                mesh.vertices.push_back({c.x + corner(rng), c.y + corner(rng), c.z + corner(rng)});
            // Triangles share no vertices; 200 of them use indices up to 599, well within 16 bits.
            mesh.indices.insert(mesh.indices.end(), {(u16)(3 * t), (u16)(3 * t + 1), (u16)(3 * t + 2)});
        }
        HGrGeoset set   = GrGeosetCreate((u32)mesh.vertices.size(), GR_FVF_POSITION, mesh.vertices.data(),
                                         (u32)mesh.indices.size(), mesh.indices.data(), 0);
        RTCScene  scene = EmbreeScene(m_embree, mesh);
        RTCIntersectContext context;
        rtcInitIntersectContext(&context);
        for (int r = 0; r < 200; ++r, ++rays) {
            const Vec3 o{start(rng), start(rng), start(rng)};
            Vec3       d{aim(rng) - o.x, aim(rng) - o.y, aim(rng) - o.z};
            const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            // With a unit direction, Embree's ray parameter is a distance and can be compared with
            // dist directly.
            d               = {d.x / len, d.y / len, d.z / len};

            RTCRayHit rh{};
            rh.ray.org_x = o.x, rh.ray.org_y = o.y, rh.ray.org_z = o.z;
            rh.ray.dir_x = d.x, rh.ray.dir_y = d.y, rh.ray.dir_z = d.z;
            // tfar is the limit going in and the distance of the nearest hit coming out.
            rh.ray.tnear = 0, rh.ray.tfar = FAR, rh.ray.mask = ~0u;
            // A miss leaves this value untouched, which is how it is told from a hit.
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            const bool embreeHit = rh.hit.geomID != RTC_INVALID_GEOMETRY_ID;

            // Like tfar, dist carries the limit in and the contact out. A radius of 0 narrows the
            // cone to a ray.
            float     dist = FAR;
            const int hit  = GrGeosetIntersectCone(set, &o, &d, 0, &dist);
            // Skipped rays still count in rays, because the loop header advances it.
            if (NearAnEdge(mesh, o, d, 1e-4))
                continue;
            ++compared;
            ASSERT_EQ(hit != 0, embreeHit) << "round " << round << " ray " << r;
            if (hit) {
                ++hits;
                ASSERT_NEAR(dist, rh.ray.tfar, rh.ray.tfar * 0.005f) << "round " << round << " ray " << r;
            }
        }
        rtcReleaseScene(scene);
        HandleClose(set);
    }
    // 50 rounds of 200 rays. The two lower bounds keep the test from passing when nearly all rays
    // were skipped or missed.
    EXPECT_EQ(rays, 10000);
    EXPECT_GT(compared, 9500);
    EXPECT_GT(hits, 2000);
}

}  // namespace
