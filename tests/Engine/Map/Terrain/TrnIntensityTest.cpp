#include "Engine/Map/Terrain/TrnIntensity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

Vec3 Sun(double degrees) {
    const double a = degrees * 3.14159265358979323846 / 180.0;
    return {(float)std::cos(a), 0.0f, (float)std::sin(a)};
}

// Heights in chunk order in a block of exactly their size (ASan sees any read beyond).
std::unique_ptr<u8[]> ChunkOrder(const TrnDims& dims, const std::vector<float>& rowMajor) {
    std::unique_ptr<u8[]> bytes(new u8[(size_t)dims.x * dims.y * 4]);
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x)
            std::memcpy(bytes.get() + (size_t)TrnChunkOrderIndex(dims.x, x, y) * 4, &rowMajor[(size_t)y * dims.x + x], 4);
    return bytes;
}

std::vector<u8> RowMajor(const TrnDims& dims, const TArray<u8>& chunkOrder, u32 offset) {
    std::vector<u8> out((size_t)dims.x * dims.y);
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x)
            out[(size_t)y * dims.x + x] = chunkOrder[offset + TrnChunkOrderIndex(dims.x, x, y)];
    return out;
}

TEST(TrnIntensity, FlatGroundFollowsTheSunsElevation) {
    const struct {
        double degrees;
        u8     byte;
    } rows[] = {{40, 251}, {0, 0}, {90, 255}, {10, 136}, {-30, 0}};
    const TrnDims dims{32, 32};
    const std::vector<float> flat(32 * 32, -250.0f);
    const auto               heights = ChunkOrder(dims, flat);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.degrees);
        TArray<u8> out;
        TrnIntensityCompute(dims, Sun(row.degrees), heights.get(), &out);
        ASSERT_EQ(out.Count(), 1024u);
        for (u32 i = 0; i < 1024; ++i)
            ASSERT_EQ(out[i], row.byte) << "tile " << i;
    }
}

TEST(TrnIntensity, GroundFacingAwayFromTheSunIsUnlit) {
    // Heights grow downward, and so do the normals (positive z) and the light direction
    // (cos a, 0, sin a): the sun stands toward -x. Ground that rises toward -x by 200 units a
    // tile faces away from a low sun; the opposite slope faces it.
    EXPECT_EQ(TrnIntensityOfTile(Sun(20), 0.0f, 0.0f, -200.0f, 200.0f, 0.0f), 0);
    EXPECT_GT(TrnIntensityOfTile(Sun(20), 0.0f, 0.0f, 200.0f, -200.0f, 0.0f), 250);
    // Slopes along y do not change what a sun in the x-z plane sees of a symmetric tile.
    EXPECT_EQ(TrnIntensityOfTile(Sun(40), 0.0f, -500.0f, 0.0f, 0.0f, 500.0f), TrnIntensityOfTile(Sun(40), 0.0f, 500.0f, 0.0f, 0.0f, -500.0f));
}

// Against the same geometry computed in double precision with exact square roots: the table
// reciprocal square roots move a byte by a few steps at most.
TEST(TrnIntensity, MatchesExactGeometryWithinTheTablesAccuracy) {
    std::mt19937                          rng(217);
    std::uniform_real_distribution<float> height(-300.0f, 300.0f);
    const TrnDims                         dims{64, 32};
    std::vector<float>                    grid((size_t)dims.x * dims.y);
    for (float& h : grid)
        h = std::round(height(rng));
    const auto heights = ChunkOrder(dims, grid);
    const Vec3 sun     = Sun(35);
    TArray<u8> out;
    TrnIntensityCompute(dims, sun, heights.get(), &out);
    const std::vector<u8> bytes = RowMajor(dims, out, 0);

    auto at = [&](int x, int y, double self) {
        return x < 0 || y < 0 || x >= (int)dims.x || y >= (int)dims.y ? self : (double)grid[(size_t)y * dims.x + x];
    };
    int worst = 0;
    for (int y = 0; y < (int)dims.y; ++y)
        for (int x = 0; x < (int)dims.x; ++x) {
            const double h = grid[(size_t)y * dims.x + x];
            // The four triangles (west, north), (north, east), (west, south), (east, south) of the
            // tile, each by its slopes dh/dx and dh/dy; a unit normal is (-dh/dx, -dh/dy, 1) scaled.
            const double w = at(x - 1, y, h), n = at(x, y - 1, h), e = at(x + 1, y, h), s = at(x, y + 1, h);
            const double tri[4][2] = {{(h - w) / 96, (h - n) / 96}, {(e - h) / 96, (h - n) / 96},
                                      {(h - w) / 96, (s - h) / 96}, {(e - h) / 96, (s - h) / 96}};
            double sum[3] = {0, 0, 0};
            for (const auto& g : tri) {
                const double len = std::sqrt(g[0] * g[0] + g[1] * g[1] + 1);
                sum[0] += -g[0] / len;
                sum[1] += -g[1] / len;
                sum[2] += 1 / len;
            }
            const double len = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            double       d   = (sum[0] * sun.x + sum[2] * sun.z) / len;
            d                = std::min(1.0, std::max(0.0, d));
            const int exact  = (int)std::lround(255 * (1 - std::pow(1 - d, 4)));
            worst            = std::max(worst, std::abs(exact - bytes[(size_t)y * dims.x + x]));
        }
    EXPECT_LE(worst, 4);
}

TEST(TrnIntensity, AnInteriorRectangleGivesTheWholeMapsBytes) {
    std::mt19937                          rng(33);
    std::uniform_real_distribution<float> height(-800.0f, 800.0f);
    const TrnDims                         dims{96, 96};
    std::vector<float>                    grid((size_t)dims.x * dims.y);
    for (float& h : grid)
        h = height(rng);
    const Vec3 sun = Sun(52);
    TArray<u8> out;
    out.Add(9);
    TrnIntensityCompute(dims, sun, ChunkOrder(dims, grid).get(), &out);
    ASSERT_EQ(out.Count(), 1 + dims.x * dims.y);
    const std::vector<u8> whole = RowMajor(dims, out, 1);

    // The middle chunk with its shared last row and column, and a chunk at the map's corner.
    const struct {
        u32 x0, y0, x1, y1;
    } rects[] = {{32, 32, 65, 65}, {64, 64, 96, 96}, {0, 0, 33, 33}};
    for (const auto& r : rects) {
        std::vector<u8> part(whole.size(), 0);
        TrnIntensityComputeRect(sun, grid.data(), dims.x, dims.y, r.x0, r.y0, r.x1, r.y1, part.data(), dims.x);
        for (u32 y = 0; y < dims.y; ++y)
            for (u32 x = 0; x < dims.x; ++x) {
                const bool inside = x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
                ASSERT_EQ(part[(size_t)y * dims.x + x], inside ? whole[(size_t)y * dims.x + x] : 0) << x << ", " << y;
            }
    }
}

}  // namespace

namespace {

// The light task relights a rectangle of the tile map; with real neighbours all round, a chunk's
// rectangle (33 x 33, clipped to the grid) gets the bytes that the whole grid gives there, and
// nothing outside it changes.
TEST(TrnIntensityRelight, AChunkGetsTheWholeGridsBytes) {
    const TrnDims dims{96, 64};
    const u32     w = dims.x + 1, h = dims.y + 1;
    std::mt19937  rng(17);
    std::vector<float> grid((size_t)w * h);
    for (float& v : grid)
        v = (float)(int)(rng() % 801) - 400.0f;
    std::vector<u8> whole((size_t)w * h);
    const Vec3      sun = Sun(35);
    TrnIntensityComputeRect(sun, grid.data(), w, h, 0, 0, w, h, whole.data(), w);
    const u32 chunks[][2] = {{1, 1}, {0, 0}, {2, 1}, {2, 0}};
    for (const auto& c : chunks) {
        CTrnMapMgr map;
        map.Create(dims);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                map.Heights().At(x, y)   = grid[(size_t)y * w + x];
                map.Intensity().At(x, y) = 0x77;
            }
        const u32 x0 = 32 * c[0], y0 = 32 * c[1];
        TrnIntensityRelight(sun, &map, x0, y0, x0 + 33, y0 + 33);
        for (u32 y = 0; y < h; ++y)
            for (u32 x = 0; x < w; ++x) {
                const bool inside = x >= x0 && x < x0 + 33 && y >= y0 && y < y0 + 33;
                ASSERT_EQ(map.Intensity().At(x, y), inside ? whole[(size_t)y * w + x] : 0x77)
                    << "chunk " << c[0] << "," << c[1] << " at " << x << "," << y;
            }
        map.Destroy();
    }
}

}  // namespace
