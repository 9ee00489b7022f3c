// The visibility grid. Rays are cast in 2-D over a grid of per-cell height bounds from the
// camera's cell to every border cell of the window; each ray keeps a horizon that follows the
// highest blocker met so far. Cells are tested by their top (min z) and block by their bottom
// (max z), so a cell is only hidden behind ground that rises above the sight line whole.
#include "Engine/Map/MapVis.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapVisDebug.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Works out which cells of a window around the camera can be seen, and whether water is among
// them. MapVisUpdate drives it: it places the window, refills the height grid from a chunk cache
// when the window moved, casts rays when the camera or water changed, and folds the ray bits into
// coarser levels. Those levels are what the culler and MapVisGetBits work from. All state is
// static, so there is one grid for one map, and calls must not overlap. Infinity in the cast
// height or window minimum means not computed yet and forces that step.
constexpr float INF          = std::numeric_limits<float>::infinity();
constexpr u32   GRID_COLS    = MAP_CX + 16;  // the columns past MAP_CX are guards
// One slot more than the window is wide, so chunks can be placed by remainder without two chunks
// of a window meeting. With 25 chunks and 26 slots, chunk 0 survives until chunk 26 needs its
// place, which spares a refill when the camera steps back and forth over a border.
constexpr u32   CACHE_DIM    = MAP_VIS_WINDOW_CHUNKS + 1;
constexpr u32   WINDOW_TILES = MAP_VIS_WINDOW_CHUNKS * MAP_CHUNK_SIZE;  // 800

// One cached chunk. x and y tell which chunk fills the slot, as many share it; lowest is the
// smallest min of its cells, which is its highest ground because z grows downwards.
struct ChunkEntry {
    u32        valid;
    s32        x, y;
    float      lowest;
    MapVisCell cells[MAP_VIS_CHUNK_CELLS];
};

// Each level halves the rows, and the row width is rounded up to whole words: level 0 has 400 rows
// of 13 words, level 1 has 200 rows of 7.
constexpr u32 LevelWords(u32 level) {
    return (MAP_CY >> level) * MapVisRowWords(level);
}
// The levels lie one after another in a single array. Levels 0 to 4 start at words 0, 5200, 6600,
// 7000 and 7100.
constexpr u32 LevelOffset(u32 level) {
    return level ? LevelOffset(level - 1) + LevelWords(level - 1) : 0;
}
constexpr u32 LEVEL_TOTAL = LevelOffset(MAP_VIS_LEVELS);
static_assert(LevelWords(0) == 5200 && LevelWords(1) == 1400 && LevelWords(2) == 400 && LevelWords(3) == 100 &&
              LevelWords(4) == 25);

// Indexed from the window's corner, row 0 at the top of the map's y axis. A cell covers two by two
// tiles.
MapVisCell s_heights[MAP_CY][GRID_COLS];
ChunkEntry s_cache[CACHE_DIM][CACHE_DIM];
// View 0 holds the cells that rays see; view 1 holds those a ray sees once its horizon has come
// down to the water level.
u32        s_rays[MAP_VIS_VIEWS][MAP_CY][MAP_CX_DWORDS];
u32        s_edge[MAP_CY][MAP_CX_DWORDS];  // cells past the map's edge where a falling ray ended
u32        s_levels[MAP_VIS_VIEWS][LEVEL_TOTAL];
u16        s_pair[65536];

// A value no real window has.
s32   s_origin[2]   = {INT_MIN, INT_MIN};  // window origin in chunks
s32   s_isect[4]    = {};                  // window clipped to the map, in tiles
// The camera cell is clamped to at least 1, so -1 can only mean that no cast has been made.
s32   s_camera[2]   = {-1, -1};
float s_castHeight  = INF;
float s_windowMin   = INF;
float s_waterLevel  = 0.0f;
float s_heightOffset = MAP_VIS_HEIGHT_OFFSET;
u32   s_visDataOn   = 1;

// Its constructor fills s_pair during static initialisation. Index 6 (binary 0110) has a bit in
// pair 0 and a bit in pair 1, so its entry is 3.
struct CPairTable {
    CPairTable() {
        for (u32 j = 0; j < 65536; ++j) {
            u16 v = 0;
            for (u32 k = 0; k < 8; ++k)
                if (j & (3u << (2 * k)))
                    v |= (u16)(1u << k);
            s_pair[j] = v;
        }
    }
} s_pairTable;

// Drops what was derived from heights. The two infinities make the next update rebuild and cast
// even if the camera has not moved, and the height offset returns to its default.
void Invalidate() {
    for (auto& row : s_cache)
        for (ChunkEntry& entry : row)
            entry.valid = 0;
    s_castHeight   = INF;
    s_windowMin    = INF;
    s_heightOffset = MAP_VIS_HEIGHT_OFFSET;
}

// Reduces a chunk's samples to one pair of bounds per cell, then lets the vis data adjust them.
// The static buffer makes this unfit for use by two threads at once.
void FillChunk(const MapContext* map, s32 chunkX, s32 chunkY, ChunkEntry* entry) {
    static float samples[MAP_VIS_CHUNK_SAMPLES * MAP_VIS_CHUNK_SAMPLES];
    const MapTerrainProcs& terrain = MapGetFeatureProcs().terrain;
    // Without a terrain procedure, or when it refuses the chunk, the ground is taken as flat at
    // sea level.
    if (!terrain.getChunkHeights || !terrain.getChunkHeights(map->terrain, (u32)chunkX, (u32)chunkY, samples))
        std::fill(std::begin(samples), std::end(samples), 0.0f);

    entry->valid = 1;
    entry->x     = chunkX;
    entry->y     = chunkY;
    for (u32 j = 0; j < BLOCKS_PER_CHUNK_Y; ++j) {
        for (u32 i = 0; i < BLOCKS_PER_CHUNK_X; ++i) {
            float lo = INF, hi = -INF;
            // Three samples per axis, since a cell of two tiles has three edges. Cell 15 reads
            // samples 30 to 32, and neighbouring cells share their common edge, so no gap opens
            // between them.
            for (u32 v = 2 * j; v <= 2 * j + 2; ++v) {
                for (u32 u = 2 * i; u <= 2 * i + 2; ++u) {
                    float s = samples[v * MAP_VIS_CHUNK_SAMPLES + u];
                    // Written as a negated test so that a NaN is caught too: 12 and NaN become 0,
                    // while -40, which is above the sea, stays.
                    if (!(s <= 0.0f))  // below sea level (or no number) counts as the sea
                        s = 0.0f;
                    lo = std::min(lo, s);
                    hi = std::max(hi, s);
                }
            }
            // Only the top is shifted by the offset. The bottom, which does the blocking, keeps
            // the true ground, so the offset never makes a cell hide more.
            entry->cells[j * BLOCKS_PER_CHUNK_X + i] = {lo - s_heightOffset, hi};
        }
    }
    if (s_visDataOn && map->visData)
        MapVisDataQuery(map->visData, (u32)chunkX, (u32)chunkY, entry->cells);
    // After the vis data: a top it raised must count for the window's highest ground, or rays
    // would stop before reaching it.
    entry->lowest = INF;
    for (const MapVisCell& cell : entry->cells)
        entry->lowest = std::min(entry->lowest, cell.min);
}

// Lays the cached chunks into the window grid. Cells off the map keep -FLT_MAX, which CastRay uses
// to recognise them and which ends a ray there.
void RebuildHeights(const MapContext* map) {
    for (u32 y = 0; y < MAP_CY; ++y) {
        for (u32 x = 0; x < MAP_CX; ++x)
            s_heights[y][x] = {-FLT_MAX, -FLT_MAX};
        for (u32 x = MAP_CX; x < GRID_COLS; ++x)
            s_heights[y][x] = {-INF, -INF};
    }
    s_windowMin      = INF;
    const s32 tileX0 = s_origin[0] * (s32)MAP_CHUNK_SIZE, tileY0 = s_origin[1] * (s32)MAP_CHUNK_SIZE;
    for (s32 ty = s_isect[1]; ty < s_isect[3]; ty += MAP_CHUNK_SIZE) {
        for (s32 tx = s_isect[0]; tx < s_isect[2]; tx += MAP_CHUNK_SIZE) {
            const s32   chunkX = tx / (s32)MAP_CHUNK_SIZE, chunkY = ty / (s32)MAP_CHUNK_SIZE;
            // Remainders work here because the clipped window has no negative tiles. Chunks 4 and
            // 30 share slot 4, hence the check of x and y on the next line.
            ChunkEntry* entry  = &s_cache[chunkY % CACHE_DIM][chunkX % CACHE_DIM];
            if (!entry->valid || entry->x != chunkX || entry->y != chunkY)
                FillChunk(map, chunkX, chunkY, entry);
            // Tiles to cells: a chunk 64 tiles from the window's left edge starts at column 32.
            const u32 col0 = (u32)(tx - tileX0) / 2, row0 = (u32)(ty - tileY0) / 2;
            for (u32 j = 0; j < BLOCKS_PER_CHUNK_Y; ++j)
                std::memcpy(&s_heights[row0 + j][col0], &entry->cells[j * BLOCKS_PER_CHUNK_X],
                            BLOCKS_PER_CHUNK_X * sizeof(MapVisCell));
            s_windowMin = std::min(s_windowMin, entry->lowest);
        }
    }
}

struct Corner {
    s32 x, y;
};

// One ray from the camera cell to the target cell along the line between two cell corners:
// one cell per step of the longer axis, the other axis where the line crosses the middle of
// that step.
void CastRay(s32 camX, s32 camY, s32 targetX, s32 targetY, Corner from, Corner to, float stopHeight) {
    const float dx = (float)(to.x - from.x), dy = (float)(to.y - from.y);
    // M is the axis with the longer travel and N the other, so one loop serves every direction. A
    // tie goes to x.
    const bool  xMajor = std::fabs(dx) >= std::fabs(dy);
    const s32   camM = xMajor ? camX : camY, camN = xMajor ? camY : camX;
    const s32   endM = xMajor ? targetX : targetY, endN = xMajor ? targetY : targetX;
    const float fromM = (float)(xMajor ? from.x : from.y), fromN = (float)(xMajor ? from.y : from.x);
    const float dM = xMajor ? dx : dy, dN = xMajor ? dy : dx;
    const s32   stepM = endM > camM ? 1 : -1;
    const s32   loN = std::min(camN, endN), hiN = std::max(camN, endN);
    // At most 1 in size, since M is the longer axis, so a ray moves at most one cell sideways per
    // step.
    const float slope = dN / dM;
    ASSERT_MSG(endM != camM || endN != camN, "target != camera");

    // h is the horizon's height at the current step and s its change per step. The infinite start
    // makes the first cell count as seen, and its bottom then sets the first real slope.
    float h = s_castHeight, s = INF;
    u32   n = 0;
    bool  reflect = false;
    // The minor coordinate where the line crosses the middle of each step, kept positive by a
    // bias so that truncation floors it.
    constexpr float BIAS  = 1024.0f;
    const float     delta = slope * (float)stepM;
    // Evaluates the line at the middle of the first cell past the camera's, which is where the
    // half comes from; later steps just add delta.
    float           minor = fromN + ((float)(camM + stepM) + 0.5f - fromM) * slope + BIAS;
    for (s32 m = camM; m != endM; minor += delta) {
        m += stepM;
        // Rounding or the corner offsets could push the line a cell too far, so it is held between
        // the camera's and the target's coordinates.
        const s32 cell = std::clamp((s32)minor - (s32)BIAS, loN, hiN);
        const s32 x = std::min(xMajor ? m : cell, (s32)MAP_CX - 1), y = std::min(xMajor ? cell : m, (s32)MAP_CY - 1);

        const MapVisCell& c = s_heights[y][x];
        // A ray whose horizon still falls when it leaves the map shows where the map's edge
        // cuts the view short.
        const bool outside = c.min == -FLT_MAX && s > 0.0f;
        // Carries the sight line one cell on. Since z grows downwards, a positive s is a line that
        // falls with distance.
        h += s;
        if (h <= stopHeight) {
            if (outside)
                s_edge[y][x >> 5] |= 1u << (x & 31);
            break;
        }
        ++n;
        // A cell is seen when the sight line is below its top; otherwise the line passes over it
        // and the cell stays hidden, without changing the horizon.
        if (h > c.min) {
            bool end = false;
            if (h > c.max) {
                // The line would pass under the cell's bottom, so the ground lifts it. From a cast
                // height of -100, a bottom of -20 at step 1 gives s = 80 and h = 60 at step 2; a
                // bottom of -10 there lifts h to -10 and s becomes 90 / 2 = 45.
                h = c.max;
                ASSERT_MSG(n, "steps");
                s   = (h - s_castHeight) / (float)n;
                end = h <= stopHeight;
            }
            s_rays[0][y][x >> 5] |= 1u << (x & 31);
            // Stays set for the rest of the ray, so seen cells further out count for view 1 as
            // well, even if the ground rises again.
            if (!reflect && h >= s_waterLevel)
                reflect = true;
            if (reflect)
                s_rays[1][y][x >> 5] |= 1u << (x & 31);
            // Tested after the bits are set, so the cell that ends a ray is itself visible.
            if (end) {
                if (outside)
                    s_edge[y][x >> 5] |= 1u << (x & 31);
                break;
            }
        }
    }
}

void CastRays() {
    // Rays only ever add bits, so the last cast has to be cleared first.
    std::memset(s_rays, 0, sizeof(s_rays));
    std::memset(s_edge, 0, sizeof(s_edge));
    // A horizon this high is above all ground in the window. Being no lower than the cast height,
    // it also cannot fall again further out, so the ray may stop.
    const float stopHeight = std::min(s_windowMin - 1.0f, s_castHeight);
    const s32   cx = s_camera[0], cy = s_camera[1];
    // The camera stands over its own cell.
    s_rays[0][cy][cx >> 5] |= 1u << (cx & 31);
    if (s_heights[cy][cx].max >= s_waterLevel)
        s_rays[1][cy][cx >> 5] |= 1u << (cx & 31);
    const s32   last = (s32)MAP_CX - 1;

    // The border, clockwise from the camera's row of the right column. Each target gets both
    // rays along the two diagonals between the camera's cell and its own: a cell behind a ridge
    // that only one ray passes would otherwise stay hidden while a line from the camera clears the
    // ridge (the second ray only after an early hidden cell left about one cell in 400 of the open
    // ground of random hills hidden).
    s32 x = last, y = cy;
    for (u32 i = 0; i < 4 * (MAP_CX - 1); ++i) {
        // a and b pick the corners so that the two rays cross. With the camera at (200, 200) and
        // the target at (399, 200), a is 1 and b is 0: one line runs from (201, 200) to (399,
        // 201), the other from (200, 201) to (400, 200).
        const s32 a = cx < x || (x == cx && y < cy);
        const s32 b = y < cy || (y == cy && x < cx);
        CastRay(cx, cy, x, y, {cx - b + 1, cy - a + 1}, {x + b, y + a}, stopHeight);
        CastRay(cx, cy, x, y, {cx + b, cy + a}, {x - b + 1, y - a + 1}, stopHeight);

        // Down the right column, left along the bottom, up the left column, right along the top
        // and down to the start. The camera never lies on the border, so no target equals its
        // cell.
        if (x == last && y < last)
            ++y;
        else if (y == last && x > 0)
            --x;
        else if (x == 0 && y > 0)
            --y;
        else
            ++x;
        if (i + 1 == 4 * (MAP_CX - 1))
            ASSERT_MSG(x == last && y == cy, "occluder.y == MAP_CY - 1");
    }
}

void BuildLevels() {
    const s32 tileX0 = s_origin[0] * (s32)MAP_CHUNK_SIZE, tileY0 = s_origin[1] * (s32)MAP_CHUNK_SIZE;
    const u32 col0 = (u32)(s_isect[0] - tileX0) / 2, col1 = (u32)(s_isect[2] - tileX0) / 2;
    const u32 row0 = (u32)(s_isect[1] - tileY0) / 2, row1 = (u32)(s_isect[3] - tileY0) / 2;
    u32 colMask[MAP_CX_DWORDS];
    // Keeps only columns on the map. If the map starts at column 40, word 0 is empty and word 1
    // loses its lowest 8 bits.
    for (u32 w = 0; w < MAP_CX_DWORDS; ++w) {
        u32 mask = 0;
        for (u32 bit = 0; bit < 32; ++bit) {
            const u32 c = w * 32 + bit;
            if (c >= col0 && c < col1)
                mask |= 1u << bit;
        }
        colMask[w] = mask;
    }

    for (u32 view = 0; view < MAP_VIS_VIEWS; ++view) {
        u32* dest = s_levels[view];
        for (u32 y = 0; y < MAP_CY; ++y) {
            ASSERT_MSG((u32)(dest - s_levels[view]) == y * MAP_CX_DWORDS,
                       "(unsigned)(dest - s_level[visType][0].Ptr()) == y * MAP_CX_DWORDS");
            const bool inside = y >= row0 && y < row1;
            // Rays also mark the cell where they leave the map; the masks remove those bits.
            for (u32 w = 0; w < MAP_CX_DWORDS; ++w)
                *dest++ = inside ? s_rays[view][y][w] & colMask[w] : 0;
        }
        ASSERT_MSG(dest == s_levels[view] + LevelWords(0), "dest == s_level[visType][0].Term()");

        for (u32 level = 1; level < MAP_VIS_LEVELS; ++level) {
            const u32* src      = s_levels[view] + LevelOffset(level - 1);
            // Each 32-bit source word shrinks to 16 bits, so the output is written in halves. This
            // relies on little-endian order to put the lower columns in the low half.
            u16*       out      = (u16*)(s_levels[view] + LevelOffset(level));
            const u32  srcWords = MapVisRowWords(level - 1);
            const u32  rows     = MAP_CY >> level;
            for (u32 r = 0; r < rows; ++r) {
                const u32* upper = src + 2 * r * srcWords;
                const u32* lower = upper + srcWords;
                for (u32 w = 0; w < srcWords; ++w) {
                    // A coarse bit is set when any of the four cells below it is, so a clear bit
                    // proves its whole area hidden.
                    const u32 a = upper[w], b = lower[w];
                    *out++ = (u16)(s_pair[a & 0xFFFF] | s_pair[b & 0xFFFF] |
                                   (u16)((s_pair[a >> 16] | s_pair[b >> 16]) << 8));
                }
                // Pads an odd row to whole words: 13 source words give 13 halves and one zero,
                // which is 7 words.
                if (srcWords & 1)
                    *out++ = 0;
            }
            ASSERT_MSG((u32*)out == s_levels[view] + LevelOffset(level) + LevelWords(level), "dest == term");
        }
    }
}

}  // namespace

void MapVisUpdate(float eyeX, float eyeY, float eyeZ, float waterLevel, u32* changed, u32* waterVisible) {
    const MapContext* map = MapGet();
    ASSERT(map);
    const MapParams& p = map->params;
    // A NaN would pass through the clamp and make the cast to an integer undefined, so it becomes
    // the map's corner at tile (0, 0). For y that is y1, as rows count downwards from there.
    const float      x = std::isnan(eyeX) ? p.x0 : std::clamp(eyeX, p.x0, p.x1);
    const float      y = std::isnan(eyeY) ? p.y1 : std::clamp(eyeY, p.y0, p.y1);
    const s32        tx = (s32)std::floor((x - p.x0) / (float)MAP_TILE_DIMS);
    const s32        ty = (s32)std::floor((p.y1 - y) / (float)MAP_TILE_DIMS);
    // The shift divides by the 32 tiles of a chunk: tile 70 is in chunk 2. The window's origin can
    // be negative near the map's edge, which the clipping below takes care of.
    const s32        ox = (tx >> 5) - (s32)CAMERA_CHUNK_X, oy = (ty >> 5) - (s32)CAMERA_CHUNK_Y;
    const s32        mapTilesX = (s32)std::lround((p.x1 - p.x0) / (float)MAP_TILE_DIMS);
    const s32        mapTilesY = (s32)std::lround((p.y1 - p.y0) / (float)MAP_TILE_DIMS);
    s_isect[0] = std::max(0, ox * (s32)MAP_CHUNK_SIZE);
    s_isect[1] = std::max(0, oy * (s32)MAP_CHUNK_SIZE);
    s_isect[2] = std::min(mapTilesX, ox * (s32)MAP_CHUNK_SIZE + (s32)WINDOW_TILES);
    s_isect[3] = std::min(mapTilesY, oy * (s32)MAP_CHUNK_SIZE + (s32)WINDOW_TILES);
    ASSERT_MSG(!(s_isect[0] % MAP_CHUNK_SIZE), "!(s_intersection.x0 % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!(s_isect[1] % MAP_CHUNK_SIZE), "!(s_intersection.y0 % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!(s_isect[2] % MAP_CHUNK_SIZE), "!(s_intersection.x1 % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!(s_isect[3] % MAP_CHUNK_SIZE), "!(s_intersection.y1 % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!((s_isect[2] - s_isect[0]) % MAP_CHUNK_SIZE), "!(s_intersection.Width() % MAP_CHUNK_SIZE)");
    ASSERT_MSG(!((s_isect[3] - s_isect[1]) % MAP_CHUNK_SIZE), "!(s_intersection.Height() % MAP_CHUNK_SIZE)");

    u32 recomputed = 0;
    if (ox != s_origin[0] || oy != s_origin[1] || s_windowMin == INF) {
        s_origin[0] = ox;
        s_origin[1] = oy;
        recomputed  = 1;
        RebuildHeights(map);
        // New heights make the old rays useless even when the camera keeps its cell in the window,
        // so the cast below is forced.
        s_castHeight = INF;
    }

    const s32 camX = std::clamp((tx - ox * (s32)MAP_CHUNK_SIZE) >> 1, 1, (s32)MAP_CX - 2);
    const s32 camY = std::clamp((ty - oy * (s32)MAP_CHUNK_SIZE) >> 1, 1, (s32)MAP_CY - 2);
    ASSERT_MSG(camX >= (s32)(CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X), "cameraBlock.x >= CAMERA_CHUNK_X * BLOCKS_PER_CHUNK_X");
    ASSERT_MSG(camY >= (s32)(CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y), "cameraBlock.y >= CAMERA_CHUNK_Y * BLOCKS_PER_CHUNK_Y");
    ASSERT_MSG(camX < (s32)((CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X),
               "cameraBlock.x < (CAMERA_CHUNK_X + 1) * BLOCKS_PER_CHUNK_X");
    ASSERT_MSG(camY < (s32)((CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y),
               "cameraBlock.y < (CAMERA_CHUNK_Y + 1) * BLOCKS_PER_CHUNK_Y");

    // Rays start MAP_VIS_RISE above the eye and stay in use until the eye climbs past that height.
    // A sinking eye needs no new cast, because the higher start remains above it.
    if (camX != s_camera[0] || camY != s_camera[1] || eyeZ < s_castHeight || waterLevel != s_waterLevel) {
        s_waterLevel = waterLevel;
        s_castHeight = eyeZ - MAP_VIS_RISE;
        s_camera[0]  = camX;
        s_camera[1]  = camY;
        recomputed   = 1;
        CastRays();
    }

    const float cellSize[2]  = {(float)MAP_VIS_CELL_DIMS, (float)MAP_VIS_CELL_DIMS};
    const float originX      = p.x0 + (float)ox * (float)CHUNK_DIMS;
    const float originTop    = p.y1 - (float)oy * (float)CHUNK_DIMS;
    const s32   firstCell[2] = {(s32)std::floor(originX / (float)MAP_VIS_CELL_DIMS),
                                (s32)std::floor(originTop / (float)MAP_VIS_CELL_DIMS)};
    GrCullSetGrid(cellSize, firstCell, s_levels, 1);

    // Runs on every update, even without a new cast, so it also replaces the all-visible bits that
    // MapVisClearLevels leaves.
    BuildLevels();
    u32 water = 0;
    // Any visible cell of view 1 reaches the coarsest level, so its 25 words answer for the whole
    // grid.
    for (u32 w = 0; w < LevelWords(4); ++w)
        water |= s_levels[1][LevelOffset(4) + w];
    if (changed)
        *changed = recomputed;
    if (waterVisible)
        *waterVisible = water != 0;
}

// end, if wanted, is one past the level's last word. The pointer leads into the live array, whose
// bits change with the next update.
const u32* MapVisGetBits(u32 view, u32 level, const u32** end) {
    ASSERT(view < MAP_VIS_VIEWS);
    ASSERT(level < MAP_VIS_LEVELS);
    const u32* first = s_levels[view] + LevelOffset(level);
    if (end)
        *end = first + LevelWords(level);
    return first;
}

// Marks everything visible in both views, until the next update builds the levels again.
void MapVisClearLevels() {
    std::memset(s_levels, 0xFF, sizeof(s_levels));
}

void MapVisReset() {
    Invalidate();
}

void MapVisSetHeightOffset(float offset) {
    s_heightOffset = offset;
}

float MapVisGetHeightOffset() {
    return s_heightOffset;
}

// The cached cells already contain the vis data, so a switch only shows once they are filled anew.
void MapVisToggleVisData() {
    s_visDataOn ^= 1;
    Invalidate();
}

void MapVisGetDebugState(MapVisDebugState* out) {
    out->originTile[0] = s_origin[0] * (s32)MAP_CHUNK_SIZE;
    out->originTile[1] = s_origin[1] * (s32)MAP_CHUNK_SIZE;
    for (u32 i = 0; i < 4; ++i)
        out->intersection[i] = s_isect[i];
    out->camera[0]    = s_camera[0];
    out->camera[1]    = s_camera[1];
    out->waterLevel   = s_waterLevel;
    out->heightOffset = s_heightOffset;
    out->cast         = s_camera[0] >= 0;
}

// Points into the live grid; the next rebuild overwrites the cell.
const MapVisCell* MapVisGetDebugCell(u32 x, u32 y) {
    ASSERT(x < MAP_CX && y < MAP_CY);
    return &s_heights[y][x];
}

bool MapVisGetEdge(u32 x, u32 y) {
    ASSERT(x < MAP_CX && y < MAP_CY);
    // Word and bit of the column: x = 70 is bit 6 of word 2.
    return (s_edge[y][x >> 5] >> (x & 31)) & 1;
}

u16 MapVisPairForTest(u32 index) {
    ASSERT(index < 65536);
    return s_pair[index];
}
