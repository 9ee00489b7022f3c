// The sampled surface distance of the mesh tests (Support/MeshKit.h). This file is compiled with
// optimisation, and without the test programs' unoptimised precompiled header
// (tests/CMakeLists.txt): a Hausdorff distance between a sphere of 100,000 triangles and its
// reduction is millions of point-triangle tests, seconds of a test's time when every vector
// operation is a call. The sanitizers check it as they check the rest.
#include "Support/MeshKit.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace meshkit {

namespace {

// The closest point of triangle abc to p (the Voronoi-region walk of the real-time collision
// literature).
V3 ClosestOnTriangle(V3 p, V3 a, V3 b, V3 c) {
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
std::vector<V3> SurfaceSamples(const std::vector<V3>& positions, const std::vector<u16>& indices, u32 step) {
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

}  // namespace

double Hausdorff(const std::vector<V3>& positions, const std::vector<u16>& input, const std::vector<u16>& reduced,
                 double inputCell, double reducedCell) {
    const SurfaceDistance toInput(positions, input, inputCell), toReduced(positions, reduced, reducedCell);
    double                worst = 0;
    for (const V3& p : SurfaceSamples(positions, input, 3))
        worst = std::max(worst, toReduced.Distance(p));
    for (const V3& p : SurfaceSamples(positions, reduced, 1))
        worst = std::max(worst, toInput.Distance(p));
    return worst;
}

}  // namespace meshkit
