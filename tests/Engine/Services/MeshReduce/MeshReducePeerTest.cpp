// The reduction against meshoptimizer's simplifier on the same meshes and triangle counts: our
// sampled two-sided Hausdorff distance to the input is at most twice theirs, borders stay on the
// border and seams stay closed.
#include "Engine/Services/MeshReduce/MeshReduce.h"

#include "Support/MeshKit.h"

#include <gtest/gtest.h>
#include <meshoptimizer.h>

using namespace meshkit;

namespace {

struct Outcome {
    std::vector<u16> ours, theirs;
};

// meshoptimizer to about ratio of the triangles, then ours to the count it reached.
Outcome ReduceBoth(const Mesh& mesh, float ratio) {
    Outcome             outcome;
    std::vector<u32>    wide(mesh.indices.begin(), mesh.indices.end());
    std::vector<u32>    destination(wide.size());
    const size_t        target = (size_t)(mesh.indices.size() * ratio) / 3 * 3;
    const size_t        count  = meshopt_simplify(destination.data(), wide.data(), wide.size(), &mesh.vertices[0].x,
                                                  mesh.vertices.size(), sizeof(Vertex), target, 1.0f, 0, nullptr);
    outcome.theirs.assign(destination.begin(), destination.begin() + count);
    const MeshAdjacency adjacency = Adjacency(mesh);
    TArray<u16>         out;
    MeshReduceToCount(FVF_POSITION_TEX, (u32)mesh.vertices.size(), mesh.vertices.data(), (u32)mesh.indices.size(),
                      mesh.indices.data(), 0, nullptr, &adjacency, (u32)(count / 3), 100, 100, &out);
    outcome.ours = ToVector(out);
    return outcome;
}

TEST(MeshReducePeer, NoisySphereWithinTwiceTheirError) {
    const Mesh sphere = Sphere(158, 320, 100, 0.5f);
    ASSERT_GE(sphere.Triangles(), 100000u);
    const Outcome outcome = ReduceBoth(sphere, 0.1f);
    ASSERT_GT(outcome.theirs.size(), 0u);
    // A collapse of a closed surface takes two triangles, more where an edge has come to carry
    // more than two faces.
    EXPECT_NEAR((double)outcome.theirs.size() / 3, (double)outcome.ours.size() / 3, outcome.theirs.size() / 3 * 0.02);
    const std::vector<V3> positions = Positions(sphere);
    const double          ours      = Hausdorff(positions, sphere.indices, outcome.ours, 3, 8);
    const double          theirs    = Hausdorff(positions, sphere.indices, outcome.theirs, 3, 8);
    RecordProperty("ours", std::to_string(ours));
    RecordProperty("theirs", std::to_string(theirs));
    EXPECT_LE(ours, 2 * theirs) << "ours " << ours << " theirs " << theirs;
}

TEST(MeshReducePeer, SeamedCylinderKeepsBordersAndSeam) {
    const Mesh    cylinder = SeamedCylinder(40, 64, 50, 200, 0.5f);
    const Outcome outcome  = ReduceBoth(cylinder, 0.1f);
    ASSERT_GT(outcome.theirs.size(), 0u);
    // A border collapse takes one triangle: the count form ends above the target, but not far.
    EXPECT_LE(outcome.ours.size(), outcome.theirs.size() * 13 / 10);
    for (const auto& [a, b] : OpenEdges(cylinder, outcome.ours)) {
        const float za = cylinder.vertices[a].z, zb = cylinder.vertices[b].z;
        EXPECT_TRUE((za == 0 && zb == 0) || (za == 200 && zb == 200)) << a << "-" << b;
    }
    const std::vector<V3> positions = Positions(cylinder);
    const double          ours      = Hausdorff(positions, cylinder.indices, outcome.ours, 6, 16);
    const double          theirs    = Hausdorff(positions, cylinder.indices, outcome.theirs, 6, 16);
    EXPECT_LE(ours, 2 * theirs) << "ours " << ours << " theirs " << theirs;
}

}  // namespace
