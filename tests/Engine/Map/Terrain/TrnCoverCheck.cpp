// The cover check of the terrain's triangulation tests (TrnCoverCheck.h).
#include "TrnCoverCheck.h"

#include <algorithm>
#include <cmath>
#include <vector>

std::string TrnCoverFault(const u32* coords, size_t triangles, u32 cx, u32 cy) {
    // In no pair is x = y or x + y = 1, so a tile's diagonals miss all four points.
    static const float OFF[4][2] = {{0.3f, 0.6f}, {0.6f, 0.3f}, {0.2f, 0.9f}, {0.9f, 0.2f}};
    std::string        fault;
    std::vector<u8>    hits(32 * 32 * 4, 0);
    double             area = 0;
    const u32          ox = 32 * cx, oy = 32 * cy;
    for (size_t i = 0; i < triangles; ++i) {
        const u32* tx = coords + 6 * i;
        const u32* ty = tx + 3;
        // Twice the signed area. Converting to double first keeps differences of unsigned
        // coordinates from wrapping below zero.
        const double a = ((double)tx[1] - tx[0]) * ((double)ty[2] - ty[0]) - ((double)ty[1] - ty[0]) * ((double)tx[2] - tx[0]);
        if (a <= 0 && fault.empty())  // grid y grows southward: every triangle turns the same way
            fault = "a triangle turned the wrong way or empty";
        area += std::abs(a) / 2;
        const u32 x0 = std::min({tx[0], tx[1], tx[2]}), x1 = std::max({tx[0], tx[1], tx[2]});
        const u32 y0 = std::min({ty[0], ty[1], ty[2]}), y1 = std::max({ty[0], ty[1], ty[2]});
        // Each edge k -> k+1 as its start and direction.
        double ex[3], ey[3], dx[3], dy[3];
        for (u32 k = 0; k < 3; ++k) {
            const u32 j = (k + 1) % 3;
            ex[k] = tx[k], ey[k] = ty[k];
            dx[k] = (double)tx[j] - tx[k], dy[k] = (double)ty[j] - ty[k];
        }
        for (u32 y = y0; y < y1; ++y)
            for (u32 x = x0; x < x1; ++x)
                for (u32 s = 0; s < 4; ++s) {
                    const double px = x + OFF[s][0], py = y + OFF[s][1];
                    bool         neg = false, pos = false;
                    for (u32 k = 0; k < 3; ++k) {
                        // The sign tells the side of edge k the point lies on. A point is outside
                        // only when signs are mixed, so the test works for either turning
                        // direction.
                        const double e = dx[k] * (py - ey[k]) - dy[k] * (px - ex[k]);
                        neg |= e < 0;
                        pos |= e > 0;
                    }
                    // Samples outside the chunk are not counted, but their triangle's area was, so
                    // one that strays is caught by the area check.
                    if (!(neg && pos) && x >= ox && y >= oy && x < ox + 32 && y < oy + 32)
                        ++hits[4 * (32 * (y - oy) + (x - ox)) + s];
                }
    }
    if (!fault.empty())
        return fault;
    // 32 x 32 tiles of area 1.
    if (std::abs(area - 1024.0) > 1e-9)
        return "the triangles' area is not the chunk's square";
    // Needed beside the area, since an overlap can make up for a hole of equal size.
    for (u8 h : hits)
        if (h != 1)
            return "a point of the square covered " + std::to_string(h) + " times";
    return fault;
}
