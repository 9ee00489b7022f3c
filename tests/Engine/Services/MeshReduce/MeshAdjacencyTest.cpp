#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace {

struct P {
    float x, y, z;
};

std::vector<int> AdjacencyInts(const TArray<i32>& a) {
    return std::vector<int>(a.Ptr(), a.Ptr() + a.Count());
}
std::vector<int> AdjacencyInts(const TArray<u16>& a) {
    return std::vector<int>(a.Ptr(), a.Ptr() + a.Count());
}

struct AdjacencyCase {
    const char*         name;
    std::vector<P>      positions;
    std::vector<u16>    indices;
    float               tolerance;
    std::vector<int>    positionAdjacency;
    std::vector<int>    indexAdjacency;
    std::vector<int>    sharedGroups;
    bool                doubled;
};

const float NaN = std::numeric_limits<float>::quiet_NaN();

TEST(MeshAdjacency, ExamplesGiveExactArrays) {
    const std::vector<P> quad = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    const std::vector<P> split = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 1, 0}};
    const AdjacencyCase cases[] = {
        {"quad", quad, {0, 1, 2, 2, 1, 3}, 0.1f, {-1, 1, -1, 0, -1, -1}, {-1, 1, -1, 0, -1, -1}, {}, false},
        {"seam", split, {0, 1, 2, 4, 1, 3}, 0.1f, {-1, 1, -1, 0, -1, -1}, {-1, -1, -1, -1, -1, -1}, {2, 4, 2}, false},
        {"doubled", quad, {0, 1, 2, 0, 1, 2}, 0.1f, {-1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1}, {}, true},
        {"opposite windings", quad, {0, 1, 2, 0, 2, 1}, 0.1f, {1, 1, 1, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {}, false},
        // Cell 1.0 along x + y + z: the second vertex's key is 0, and it searches 0, 1 and 2 only.
        {"key below", {{0.33f, 0.33f, 0.33f}, {0.3367f, 0.3367f, 0.3367f}, {5, 5, 5}}, {0, 1, 2}, 0.1f,
         {-1, -1, -1}, {-1, -1, -1}, {}, false},
        // The other order: key -1 searches -1, 0 and 1 and finds the first; by position the
        // triangle then lies across its own edges.
        {"key above", {{0.3367f, 0.3367f, 0.3367f}, {0.33f, 0.33f, 0.33f}, {5, 5, 5}}, {0, 1, 2}, 0.1f,
         {0, 0, 0}, {-1, -1, -1}, {2, 1, 0}, false},
        // Three at one position: most recently joined first, in the order the positions were seen.
        {"groups", {{9, 9, 9}, {0, 0, 0}, {9, 9, 9.05f}, {0, 0, 0}, {9.01f, 9, 9}}, {0, 1, 3}, 0.1f,
         {0, 0, 0}, {-1, -1, -1}, {3, 4, 2, 0, 2, 3, 1}, false},
        // Keys saturate: huge and infinite positions share by distance, NaN positions never.
        {"huge and NaN", {{3e38f, 3e38f, 3e38f}, {3e38f, 3e38f, 3e38f}, {NaN, 0, 0}, {NaN, 0, 0}}, {0, 2, 3}, 0.1f,
         {-1, -1, -1}, {-1, -1, -1}, {2, 1, 0}, false},
    };
    for (const AdjacencyCase& c : cases) {
        SCOPED_TRACE(c.name);
        MeshAdjacency adjacency;
        const bool doubled = MeshReduceBuildAdjacency(sizeof(P), (u32)c.positions.size(), c.positions.data(),
                                                      (u32)c.indices.size(), c.indices.data(), c.tolerance, &adjacency);
        EXPECT_EQ(c.doubled, doubled);
        EXPECT_EQ(c.positionAdjacency, AdjacencyInts(adjacency.positionAdjacency));
        EXPECT_EQ(c.indexAdjacency, AdjacencyInts(adjacency.indexAdjacency));
        EXPECT_EQ(c.sharedGroups, AdjacencyInts(adjacency.sharedGroups));
    }
}

// Positions sit at the start of a longer vertex; the arrays are refilled, not appended to.
TEST(MeshAdjacency, ReadsStridedVerticesAndRefills) {
    struct V {
        float x, y, z, u, v;
    };
    const V vertices[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {0, 1, 0, 0, 1}, {1, 1, 0, 1, 1}, {0, 1, 0.05f, 7, 7}};
    const u16     indices[] = {0, 1, 2, 4, 1, 3};
    MeshAdjacency adjacency;
    for (int round = 0; round < 2; ++round) {
        MeshReduceBuildAdjacency(sizeof(V), 5, vertices, 6, indices, 0.1f, &adjacency);
        EXPECT_EQ((std::vector<int>{-1, 1, -1, 0, -1, -1}), AdjacencyInts(adjacency.positionAdjacency));
        EXPECT_EQ((std::vector<int>{2, 4, 2}), AdjacencyInts(adjacency.sharedGroups));
    }
}

// A closed surface: every edge has a neighbour both ways, and each neighbour points back.
TEST(MeshAdjacency, ClosedSurfaceIsSymmetric) {
    const P octahedron[] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    const u16 indices[] = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    MeshAdjacency adjacency;
    EXPECT_FALSE(MeshReduceBuildAdjacency(sizeof(P), 6, octahedron, 24, indices, 0.1f, &adjacency));
    for (u32 t = 0; t < 8; ++t) {
        for (u32 e = 0; e < 3; ++e) {
            const i32 across = adjacency.indexAdjacency[3 * t + e];
            ASSERT_GE(across, 0);
            const u16 from = indices[3 * t + e], to = indices[3 * t + (e + 1) % 3];
            bool back = false;
            for (u32 f = 0; f < 3; ++f)
                back |= indices[3 * across + f] == to && indices[3 * across + (f + 1) % 3] == from &&
                        adjacency.indexAdjacency[3 * across + f] == (i32)t;
            EXPECT_TRUE(back) << "triangle " << t << " edge " << e;
        }
    }
    EXPECT_EQ(AdjacencyInts(adjacency.indexAdjacency), AdjacencyInts(adjacency.positionAdjacency));
}

}  // namespace

namespace {

// The shared positions by the plain search: for each vertex the nodes of keys k, k + 1, k + 2,
// each in the order they were made, the first within the tolerance.
std::vector<int> PlainSharedGroups(const std::vector<P>& positions, float tolerance) {
    struct Node {
        long long key;
        P         pos;
        std::vector<int> vertices;  // most recent first
    };
    std::vector<Node> nodes;
    auto trunc = [](float value) -> long long {
        if (std::isnan(value))
            return 0;
        if (value >= 2147483648.0f)
            return 2147483647;
        if (value <= -2147483648.0f)
            return -2147483648ll;
        return (long long)value;
    };
    for (int v = 0; v < (int)positions.size(); ++v) {
        const P&        p   = positions[v];
        const long long key = trunc((p.x + p.y + p.z) / (10 * tolerance)) - 1;
        int             found = -1;
        for (long long k = key; k <= key + 2 && found < 0; ++k)
            for (int n = 0; n < (int)nodes.size() && found < 0; ++n) {
                const float dx = p.x - nodes[n].pos.x, dy = p.y - nodes[n].pos.y, dz = p.z - nodes[n].pos.z;
                if (nodes[n].key == k && dx * dx + dy * dy + dz * dz <= tolerance * tolerance)
                    found = n;
            }
        if (found < 0) {
            found = (int)nodes.size();
            nodes.push_back({key, p, {}});
        }
        nodes[found].vertices.insert(nodes[found].vertices.begin(), v);
    }
    std::vector<int> groups;
    for (const Node& node : nodes)
        if (node.vertices.size() >= 2) {
            groups.push_back((int)node.vertices.size());
            groups.insert(groups.end(), node.vertices.begin(), node.vertices.end());
        }
    return groups;
}

// Clusters of nearby points, some exactly at the tolerance, with keys and cells of every kind:
// the groups equal the plain search's, for usable tolerances and for 0.
TEST(MeshAdjacency, SharedPositionsMatchThePlainSearch) {
    std::mt19937                          random(5);
    std::uniform_real_distribution<float> where(-20, 20), near(-0.12f, 0.12f);
    for (const float tolerance : {0.1f, 0.5f, 0.0f, 1e-3f}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<P> positions;
            for (int c = 0; c < 40; ++c) {
                const P centre = {where(random), where(random), where(random)};
                for (int k = 0; k < 5; ++k)
                    positions.push_back({centre.x + near(random), centre.y + near(random), centre.z + near(random)});
                positions.push_back({centre.x + tolerance, centre.y, centre.z});
            }
            positions.push_back({NaN, 0, 0});
            positions.push_back({3e38f, 3e38f, 3e38f});
            std::vector<u16> indices = {0, 1, 2};
            MeshAdjacency    adjacency;
            MeshReduceBuildAdjacency(sizeof(P), (u32)positions.size(), positions.data(), 3, indices.data(), tolerance,
                                     &adjacency);
            EXPECT_EQ(PlainSharedGroups(positions, tolerance), AdjacencyInts(adjacency.sharedGroups)) << tolerance;
        }
    }
}

}  // namespace
