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

// The closest point of triangle abc to p (the Voronoi-region walk of the real-time collision
// literature).
inline V3 ClosestOnTriangle(V3 p, V3 a, V3 b, V3 c) {
    const V3 ab = b - a, ac = c - a, ap = p - a;
    const double d1 = Dot(ab, ap), d2 = Dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return a;
    const V3 bp = p - b;
    const double d3 = Dot(ab, bp), d4 = Dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return b;
    const double vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return a + ab * (d1 / (d1 - d3));
    const V3 cp = p - c;
    const double d5 = Dot(ab, cp), d6 = Dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return c;
    const double vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return a + ac * (d2 / (d2 - d6));
    const double va = d3 * d6 - d5 * d4;
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0) return b + (c - b) * ((d4 - d3) / ((d4 - d3) + (d5 - d6)));
    const double denom = 1 / (va + vb + vc);
    return a + ab * (vb * denom) + ac * (vc * denom);
}

// Distances from points to the surface of a triangle list, through a uniform grid of triangle boxes.
class SurfaceDistance {
public:
    SurfaceDistance(const std::vector<V3>& positions, const std::vector<u16>& indices, double cell)
        : m_positions(positions), m_indices(indices), m_cell(cell) {
        for (size_t t = 0; t + 2 < indices.size(); t += 3) {
            V3 lo = positions[indices[t]], hi = lo;
            for (u32 c = 1; c < 3; ++c) {
                const V3& p = positions[indices[t + c]];
                lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
                hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
            }
            for (long x = Cell(lo.x); x <= Cell(hi.x); ++x)
                for (long y = Cell(lo.y); y <= Cell(hi.y); ++y)
                    for (long z = Cell(lo.z); z <= Cell(hi.z); ++z)
                        m_grid[Key(x, y, z)].push_back((u32)t);
        }
    }
    double Distance(V3 p) const {
        const long cx = Cell(p.x), cy = Cell(p.y), cz = Cell(p.z);
        double     best = 1e300;
        for (long ring = 0; ring < 64; ++ring) {
            for (long x = cx - ring; x <= cx + ring; ++x)
                for (long y = cy - ring; y <= cy + ring; ++y)
                    for (long z = cz - ring; z <= cz + ring; ++z) {
                        if (std::max({std::labs(x - cx), std::labs(y - cy), std::labs(z - cz)}) != ring)
                            continue;
                        auto found = m_grid.find(Key(x, y, z));
                        if (found == m_grid.end())
                            continue;
                        for (u32 t : found->second) {
                            const V3 q = ClosestOnTriangle(p, m_positions[m_indices[t]], m_positions[m_indices[t + 1]],
                                                           m_positions[m_indices[t + 2]]);
                            best = std::min(best, std::sqrt(Dot(p - q, p - q)));
                        }
                    }
            // Every cell outside this ring lies beyond the faces of the cube of cells searched.
            const double bound = std::min({p.x - (cx - ring) * m_cell, (cx + ring + 1) * m_cell - p.x,
                                           p.y - (cy - ring) * m_cell, (cy + ring + 1) * m_cell - p.y,
                                           p.z - (cz - ring) * m_cell, (cz + ring + 1) * m_cell - p.z});
            if (best <= bound)
                break;
        }
        return best;
    }

private:
    long Cell(double value) const { return (long)std::floor(value / m_cell); }
    static u64 Key(long x, long y, long z) {
        return ((u64)(x & 0x1FFFFF) << 42) | ((u64)(y & 0x1FFFFF) << 21) | (u64)(z & 0x1FFFFF);
    }

    const std::vector<V3>&                                    m_positions;
    const std::vector<u16>&                                   m_indices;
    double                                                    m_cell;
    std::unordered_map<u64, std::vector<u32>>                m_grid;
};

// Points of a surface: its vertices and the centroid of each triangle (of every step-th triangle).
inline std::vector<V3> SurfaceSamples(const std::vector<V3>& positions, const std::vector<u16>& indices, u32 step) {
    std::vector<V3> samples;
    std::vector<bool> used(positions.size());
    for (size_t t = 0; t + 2 < indices.size(); t += 3 * step) {
        const V3 a = positions[indices[t]], b = positions[indices[t + 1]], c = positions[indices[t + 2]];
        samples.push_back((a + b + c) * (1.0 / 3));
        for (u32 k = 0; k < 3; ++k)
            if (!used[indices[t + k]]) {
                used[indices[t + k]] = true;
                samples.push_back(positions[indices[t + k]]);
            }
    }
    return samples;
}

// The larger of the two one-sided sampled distances between an input surface and its reduction
// over one set of positions, with grid cells about the size of each surface's triangles. The
// input's samples are those of every third triangle.
inline double Hausdorff(const std::vector<V3>& positions, const std::vector<u16>& input, const std::vector<u16>& reduced,
                        double inputCell, double reducedCell) {
    const SurfaceDistance toInput(positions, input, inputCell), toReduced(positions, reduced, reducedCell);
    double                worst = 0;
    for (const V3& p : SurfaceSamples(positions, input, 3))
        worst = std::max(worst, toReduced.Distance(p));
    for (const V3& p : SurfaceSamples(positions, reduced, 1))
        worst = std::max(worst, toInput.Distance(p));
    return worst;
}

inline std::vector<V3> Positions(const Mesh& mesh) {
    std::vector<V3> positions;
    for (const Vertex& v : mesh.vertices)
        positions.push_back({v.x, v.y, v.z});
    return positions;
}

}  // namespace meshkit
