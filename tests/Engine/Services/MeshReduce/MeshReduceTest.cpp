#include "Engine/Services/MeshReduce/MeshReduce.h"

#include "Support/MeshKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

using namespace meshkit;

namespace {

// The vertices in format fvf: with texture coordinates as they are, else positions alone (stride 12).
std::vector<float> VerticesAs(const Mesh& mesh, u32 fvf) {
    std::vector<float> out;
    for (const Vertex& v : mesh.vertices) {
        out.insert(out.end(), {v.x, v.y, v.z});
        if (fvf == FVF_POSITION_TEX)
            out.insert(out.end(), {v.u, v.v});
    }
    return out;
}

std::vector<u16> ReduceToCount(const Mesh& mesh, u32 target, u32 fvf = FVF_POSITION_TEX,
                               const std::vector<u16>& locks = {}) {
    const MeshAdjacency      adjacency = Adjacency(mesh);
    const std::vector<float> vertices  = VerticesAs(mesh, fvf);
    TArray<u16>              out;
    MeshReduceToCount(fvf, (u32)mesh.vertices.size(), vertices.data(), (u32)mesh.indices.size(), mesh.indices.data(),
                      (u32)locks.size(), locks.data(), &adjacency, target, 100, 100, &out);
    return ToVector(out);
}

std::vector<u16> ReduceToError(const Mesh& mesh, float maxError, u32 fvf = FVF_POSITION_TEX) {
    const MeshAdjacency      adjacency = Adjacency(mesh);
    const std::vector<float> vertices  = VerticesAs(mesh, fvf);
    TArray<u16>              out;
    MeshReduceToError(fvf, (u32)mesh.vertices.size(), vertices.data(), (u32)mesh.indices.size(), mesh.indices.data(),
                      0, nullptr, &adjacency, maxError, 100, 100, &out);
    return ToVector(out);
}

double Area(const Mesh& mesh, const std::vector<u16>& indices) {
    double area = 0;
    for (size_t t = 0; t < indices.size(); t += 3) {
        const Vertex &a = mesh.vertices[indices[t]], &b = mesh.vertices[indices[t + 1]], &c = mesh.vertices[indices[t + 2]];
        area += 0.5 * ((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
    }
    return area;
}

// A closed surface loses two triangles a collapse: (triangles - target) / 2 collapses, exactly.
TEST(MeshReduce, CountFormCollapsesExactly) {
    const Mesh sphere = Sphere(12, 16, 100, 0);
    ASSERT_EQ(352u, sphere.Triangles());
    const struct {
        u32 target, expected;
    } rows[] = {{352, 352}, {351, 352}, {350, 350}, {300, 300}, {101, 102}, {1000, 352}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(row.expected, ReduceToCount(sphere, row.target).size() / 3);
    }
}

// Every surviving triangle keeps its input winding: no face turns over on a sphere, and the
// corners of each are input vertices in input order of rotation.
TEST(MeshReduce, NoFaceFlipsOnANoisySphere) {
    const Mesh sphere = Sphere(24, 32, 100, 2);
    for (u32 fvf : {FVF_POSITION_TEX, FVF_POSITION}) {
        SCOPED_TRACE(fvf);
        const std::vector<u16> out = ReduceToCount(sphere, 200, fvf);
        ASSERT_EQ(200u, out.size() / 3);
        for (size_t t = 0; t < out.size(); t += 3) {
            const V3 a = Positions(sphere)[out[t]], b = Positions(sphere)[out[t + 1]], c = Positions(sphere)[out[t + 2]];
            const V3 ab = b - a, ac = c - a;
            const V3 n  = {ab.y * ac.z - ab.z * ac.y, ab.z * ac.x - ab.x * ac.z, ab.x * ac.y - ab.y * ac.x};
            EXPECT_GT(Dot(n, a + b + c), 0) << "triangle " << t / 3;
            EXPECT_TRUE(out[t] != out[t + 1] && out[t + 1] != out[t + 2] && out[t + 2] != out[t]);
        }
    }
}

// A flat square keeps its outline: border vertices only slide along the border, so the area and
// the border stay, whatever the count.
TEST(MeshReduce, BordersKeepTheirLine) {
    const Mesh grid = Grid(8, 10);
    for (u32 target : {100u, 40u, 10u}) {
        SCOPED_TRACE(target);
        const std::vector<u16> out = ReduceToCount(grid, target);
        EXPECT_LT(out.size() / 3, 128u);
        EXPECT_NEAR(6400.0, Area(grid, out), 1e-3);
        for (const auto& [a, b] : OpenEdges(grid, out)) {
            const Vertex &va = grid.vertices[a], &vb = grid.vertices[b];
            // Both ends on one side of the square.
            const bool onSide = (va.x == 0 && vb.x == 0) || (va.x == 80 && vb.x == 80) || (va.y == 0 && vb.y == 0) ||
                                (va.y == 80 && vb.y == 80);
            EXPECT_TRUE(onSide) << a << "-" << b;
        }
    }
}

// The split vertices of a seam move together: after any reduction the seam is closed (no open
// edge inside the square) and each pair of copies is used by both sides or by neither.
TEST(MeshReduce, SeamsStayClosedAndMoveTogether) {
    const Mesh          grid      = Grid(8, 10, 4);
    const MeshAdjacency adjacency = Adjacency(grid);
    ASSERT_EQ(9u * 3, adjacency.sharedGroups.Count());
    for (u32 target : {100u, 60u, 30u, 8u}) {
        SCOPED_TRACE(target);
        const std::vector<u16> out = ReduceToCount(grid, target);
        EXPECT_LT(out.size() / 3, 128u);
        EXPECT_NEAR(6400.0, Area(grid, out), 1e-3);
        for (const auto& [a, b] : OpenEdges(grid, out)) {
            const Vertex &va = grid.vertices[a], &vb = grid.vertices[b];
            EXPECT_TRUE(va.x == 0 || va.x == 80 || va.y == 0 || va.y == 80) << a;
            EXPECT_TRUE(vb.x == 0 || vb.x == 80 || vb.y == 0 || vb.y == 80) << b;
        }
        const std::set<u16> used(out.begin(), out.end());
        for (u32 at = 0; at < adjacency.sharedGroups.Count(); at += 3)
            EXPECT_EQ(used.count(adjacency.sharedGroups[at + 1]), used.count(adjacency.sharedGroups[at + 2]))
                << adjacency.sharedGroups[at + 1];
        // The two texture islands stay apart: no triangle mixes a left-half and a right-half u.
        for (size_t t = 0; t < out.size(); t += 3) {
            const bool right0 = grid.vertices[out[t]].u >= 5;
            EXPECT_EQ(right0, grid.vertices[out[t + 1]].u >= 5);
            EXPECT_EQ(right0, grid.vertices[out[t + 2]].u >= 5);
        }
    }
}

TEST(MeshReduce, LockedVerticesStay) {
    const Mesh       sphere = Sphere(10, 12, 100, 1);
    std::vector<u16> all(sphere.vertices.size());
    for (u32 i = 0; i < all.size(); ++i)
        all[i] = (u16)i;
    EXPECT_EQ(sphere.indices, ReduceToCount(sphere, 10, FVF_POSITION_TEX, all));

    // Half the vertices locked: every one of them is still used.
    std::vector<u16> half;
    for (u16 i = 0; i < sphere.vertices.size(); i += 2)
        half.push_back(i);
    const std::vector<u16> out = ReduceToCount(sphere, 10, FVF_POSITION_TEX, half);
    const std::set<u16>    used(out.begin(), out.end());
    EXPECT_LT(out.size(), sphere.indices.size());
    for (u16 i : half)
        EXPECT_TRUE(used.count(i)) << i;
}

// The error form: nothing below an error of 0; a flat grid's inside collapses at no error while
// its outline stays (with texture coordinates that change across it, the texture term keeps it);
// a curved surface keeps more triangles for a smaller error.
TEST(MeshReduce, ErrorFormStopsAtTheLimit) {
    const Mesh grid = Grid(8, 10);
    EXPECT_EQ(grid.indices, ReduceToError(grid, 0));
    const std::vector<u16> flat = ReduceToError(grid, 0.01f, FVF_POSITION);
    EXPECT_LT(flat.size() / 3, 40u);
    EXPECT_NEAR(6400.0, Area(grid, flat), 1e-3);
    EXPECT_EQ(grid.indices, ReduceToError(grid, 0.01f));

    const Mesh sphere = Sphere(16, 24, 100, 0);
    size_t     previous = sphere.indices.size() + 1;
    for (float limit : {0.0f, 0.5f, 2.0f, 8.0f}) {
        const size_t count = ReduceToError(sphere, limit).size();
        EXPECT_LT(count, previous) << limit;
        previous = count;
    }
}

// Mended faults: a triangle with a repeated index is left out (it would merge a vertex into
// itself); faces of no area weigh 0 and cost 0, never NaN, so the error form still collapses them;
// texture records whose rounded error is negative count 0.
TEST(MeshReduce, DegenerateInputStaysFinite) {
    Mesh withRepeat = Grid(2, 10);
    withRepeat.indices.insert(withRepeat.indices.begin() + 3, {4, 4, 5});
    const std::vector<u16> kept = ReduceToCount(withRepeat, 1000);
    EXPECT_EQ(Grid(2, 10).indices, kept);

    Mesh line;
    for (u32 i = 0; i < 8; ++i)
        line.vertices.push_back({(float)i * 10, 0, 0, 0.5f, 0.5f});
    for (u16 i = 0; i + 2 < 8; ++i)
        line.indices.insert(line.indices.end(), {i, (u16)(i + 1), (u16)(i + 2)});
    EXPECT_LT(ReduceToError(line, 0.5f).size(), line.indices.size());

    // One texture coordinate everywhere: every texture error is rounding noise around 0.
    Mesh same = Grid(6, 10);
    for (Vertex& v : same.vertices)
        v.u = 0.3f, v.v = 0.7f;
    EXPECT_LT(ReduceToError(same, 0.01f).size() / 3, 20u);
}

}  // namespace
