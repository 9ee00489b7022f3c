// Meshes for the reduction's tests: grids, spheres and a seamed cylinder with texture coordinates,
// position-keyed edge counts, and a sampled two-sided Hausdorff distance between two meshes.
#pragma once

#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace meshkit {

constexpr u32 FVF_POSITION_TEX = 0x0101;  // position and texture-coordinate set 0: 20 bytes
constexpr u32 FVF_POSITION     = 0x0001;

struct Vertex {
    float x, y, z, u, v;
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<u16>    indices;
    u32                 Triangles() const { return (u32)indices.size() / 3; }
};

// An n x n square of cells in the plane z = 0 (side n * cell), two triangles a cell. With
// seamColumn in 1..n-1 the vertices of that column are split in two: the right half is a texture
// island of its own (u + 10), its copies of the seam column's vertices too.
inline Mesh Grid(u32 n, float cell, u32 seamColumn = 0) {
    Mesh                  mesh;
    std::vector<u32>      left((n + 1) * (n + 1)), right((n + 1) * (n + 1));
    for (u32 y = 0; y <= n; ++y) {
        for (u32 x = 0; x <= n; ++x) {
            const float u = (float)x / n + (seamColumn && x > seamColumn ? 10 : 0), v = (float)y / n;
            left[y * (n + 1) + x] = right[y * (n + 1) + x] = (u32)mesh.vertices.size();
            mesh.vertices.push_back({x * cell, y * cell, 0, u, v});
            if (seamColumn && x == seamColumn) {
                right[y * (n + 1) + x] = (u32)mesh.vertices.size();
                mesh.vertices.push_back({x * cell, y * cell, 0, u + 10, v});
            }
        }
    }
    for (u32 y = 0; y < n; ++y) {
        for (u32 x = 0; x < n; ++x) {
            // The cell's vertices on its left side come from the right copies and vice versa.
            const u32 a = right[y * (n + 1) + x], b = left[y * (n + 1) + x + 1];
            const u32 c = right[(y + 1) * (n + 1) + x], d = left[(y + 1) * (n + 1) + x + 1];
            mesh.indices.insert(mesh.indices.end(), {(u16)a, (u16)b, (u16)d, (u16)a, (u16)d, (u16)c});
        }
    }
    return mesh;
}

// A closed sphere of radius r: stacks x slices quads with a pole vertex at each end, positions
// moved along the normal by up to noise (uniform, fixed seed). It has no seam: every vertex has
// the texture coordinate (0.5, 0.5).
inline Mesh Sphere(u32 stacks, u32 slices, float r, float noise, u32 seed = 7) {
    Mesh                                  mesh;
    std::mt19937                          random(seed);
    std::uniform_real_distribution<float> jitter(-noise, noise);
    const float                           pi = 3.14159265f;
    auto add = [&](float theta, float phi) {
        const float rr = r + (noise > 0 ? jitter(random) : 0);
        mesh.vertices.push_back({rr * std::sin(theta) * std::cos(phi), rr * std::sin(theta) * std::sin(phi),
                                 rr * std::cos(theta), 0.5f, 0.5f});
    };
    add(0, 0);
    for (u32 s = 1; s < stacks; ++s)
        for (u32 k = 0; k < slices; ++k)
            add(pi * s / stacks, 2 * pi * k / slices);
    add(pi, 0);
    const u32 south = (u32)mesh.vertices.size() - 1;
    auto ring = [&](u32 s, u32 k) { return (u16)(1 + (s - 1) * slices + k % slices); };
    for (u32 k = 0; k < slices; ++k)
        mesh.indices.insert(mesh.indices.end(), {0, ring(1, k), ring(1, k + 1)});
    for (u32 s = 1; s + 1 < stacks; ++s)
        for (u32 k = 0; k < slices; ++k)
            mesh.indices.insert(mesh.indices.end(), {ring(s, k), ring(s + 1, k), ring(s + 1, k + 1), ring(s, k),
                                                     ring(s + 1, k + 1), ring(s, k + 1)});
    for (u32 k = 0; k < slices; ++k)
        mesh.indices.insert(mesh.indices.end(), {ring(stacks - 1, k), (u16)south, ring(stacks - 1, k + 1)});
    return mesh;
}

// An open cylinder (radius r, height h) of rows x columns quads whose texture wraps once: the
// seam column's vertices are doubled, u = 0 on one copy and u = 1 on the other. Radii vary by up
// to noise (the two copies of a seam vertex alike).
inline Mesh SeamedCylinder(u32 rows, u32 columns, float r, float h, float noise = 0, u32 seed = 11) {
    Mesh                                  mesh;
    const float                           pi = 3.14159265f;
    std::mt19937                          random(seed);
    std::uniform_real_distribution<float> jitter(-noise, noise);
    std::vector<float>                    radius((rows + 1) * columns);
    for (float& value : radius)
        value = r + (noise > 0 ? jitter(random) : 0);
    for (u32 y = 0; y <= rows; ++y)
        for (u32 k = 0; k <= columns; ++k) {
            const float phi = 2 * pi * (k % columns) / columns;
            const float rr  = radius[y * columns + k % columns];
            mesh.vertices.push_back({rr * std::cos(phi), rr * std::sin(phi), h * y / rows, (float)k / columns,
                                     (float)y / rows});
        }
    auto at = [&](u32 y, u32 k) { return (u16)(y * (columns + 1) + k); };
    for (u32 y = 0; y < rows; ++y)
        for (u32 k = 0; k < columns; ++k)
            mesh.indices.insert(mesh.indices.end(),
                                {at(y, k), at(y, k + 1), at(y + 1, k + 1), at(y, k), at(y + 1, k + 1), at(y + 1, k)});
    return mesh;
}

inline MeshAdjacency Adjacency(const Mesh& mesh) {
    MeshAdjacency adjacency;
    MeshReduceBuildAdjacency(sizeof(Vertex), (u32)mesh.vertices.size(), mesh.vertices.data(), (u32)mesh.indices.size(),
                             mesh.indices.data(), 0.1f, &adjacency);
    return adjacency;
}

inline std::vector<u16> ToVector(const TArray<u16>& a) {
    return std::vector<u16>(a.Ptr(), a.Ptr() + a.Count());
}

// The directed edges of a triangle list whose reverse (compared by position) is missing: the
// border of the surface the triangles cover, seams closed.
inline std::vector<std::pair<u16, u16>> OpenEdges(const Mesh& mesh, const std::vector<u16>& indices) {
    auto key = [&](u16 i) {
        const Vertex& v = mesh.vertices[i];
        return std::make_tuple(v.x, v.y, v.z);
    };
    std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> count;
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
        for (u32 e = 0; e < 3; ++e)
            ++count[{key(indices[t + e]), key(indices[t + (e + 1) % 3])}];
    std::vector<std::pair<u16, u16>> open;
    for (size_t t = 0; t + 2 < indices.size(); t += 3)
        for (u32 e = 0; e < 3; ++e) {
            const u16 a = indices[t + e], b = indices[t + (e + 1) % 3];
            if (!count.count({key(b), key(a)}))
                open.push_back({a, b});
        }
    return open;
}

// ---- Distances ---------------------------------------------------------------------------------

struct V3 {
    double x, y, z;
};
inline V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The larger of the two one-sided sampled distances between an input surface and its reduction
// over one set of positions, with grid cells about the size of each surface's triangles. The
// input's samples are those of every third triangle. (Support/MeshKitDistance.cpp: its millions
// of point-triangle tests run optimised.)
double Hausdorff(const std::vector<V3>& positions, const std::vector<u16>& input, const std::vector<u16>& reduced,
                 double inputCell, double reducedCell);

inline std::vector<V3> Positions(const Mesh& mesh) {
    std::vector<V3> positions;
    for (const Vertex& v : mesh.vertices)
        positions.push_back({v.x, v.y, v.z});
    return positions;
}

}  // namespace meshkit
