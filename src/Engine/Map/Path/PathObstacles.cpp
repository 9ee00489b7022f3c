// The obstacle grid: built from the zone placements, stored in the Bloated form, and the point
// and moving-circle tests on it.
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Services/GridWalker.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Sorts circular obstacles into square cells, with row 0 along the top edge of the map, so that a
// point test reads one cell and a ray test only the cells the walker visits. PathBuildObstacles
// puts a copy of a circle into each cell that its padded square overlaps, and PathWriteObstacles
// and PathReadObstacles turn the grid into bytes and back. The circles share one array, and each
// cell holds a count and a pointer into it. Resizing that array after the cells are set would
// leave their pointers dangling.
constexpr f32 MARGIN = 100.0f;  // a placement reaches this far beyond its radius into the cells

// Writes the low byte first, the order PathReadObstacles gets back with a plain memcpy on a
// little-endian machine.
void PutU16(std::vector<u8>* out, u16 v) {
    out->push_back((u8)v);
    out->push_back((u8)(v >> 8));
}

void PutF32(std::vector<u8>* out, f32 v) {
    u8 bytes[4];
    memcpy(bytes, &v, 4);
    out->insert(out->end(), bytes, bytes + 4);
}

// A rectangle of no width or height passes and leads to a grid without cells; NaN and infinity do
// not.
bool RectIsUsable(const float r[4]) {
    return std::isfinite(r[0]) && std::isfinite(r[1]) && std::isfinite(r[2]) && std::isfinite(r[3]) &&
           r[2] >= r[0] && r[3] >= r[1];
}

}  // namespace

// The grid is emptied first and filled only at the end, so a false return leaves it empty.
bool PathBuildObstacles(const float mapRect[4], const ZnPlacement* placements, u32 count, PathObstacleGrid* grid) {
    *grid = {};
    if (!RectIsUsable(mapRect)) {
        LogMsg(LOG_ERROR, "Path: obstacle grid over an invalid map rectangle");
        return false;
    }
    const f32 x0 = mapRect[0], y0 = mapRect[1], x1 = mapRect[2], y1 = mapRect[3];
    // Rounding up keeps a partly covered last cell: with 1024-unit cells, a map 2500 units wide
    // gets 3 columns.
    const f32 across = std::ceil((x1 - x0) / PATH_OBSTACLE_CELL), down = std::ceil((y1 - y0) / PATH_OBSTACLE_CELL);
    // The limit is tested on the floats, since converting a value too large for u32 would be
    // undefined.
    if (across > PATH_OBSTACLE_MAX_CELLS || down > PATH_OBSTACLE_MAX_CELLS) {
        LogMsg(LOG_ERROR, "Path: obstacle grid of %.0f x %.0f cells is beyond the stored form", across, down);
        return false;
    }
    const u32 columns = (u32)across, rows = (u32)down;
    std::vector<std::vector<PathObstacleCircle>> cells((size_t)columns * rows);
    u32 total = 0;
    for (u32 i = 0; i < count; ++i) {
        const ZnPlacement& p = placements[i];
        const f32          r = p.obstacleRadius;
        // A zero radius is the ordinary mark of a placement that blocks nothing, so it is passed
        // over without a log line.
        if (r == 0.0f)
            continue;
        // The radius comes from model data: a negative or non-finite one blocks nothing.
        if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(p.position.x) || !std::isfinite(p.position.y)) {
            LogMsg(LOG_ERROR, "Path: obstacle at (%g, %g) with radius %g skipped", p.position.x, p.position.y, r);
            continue;
        }
        // The padded square is clipped to the map. With x0 at 0, a circle at x 1000 with radius 50
        // spans 850 to 1150, so col0 is 0, col1 is 2, and columns 0 and 1 both get it. The padding
        // lets the ray walk find circles centred in a neighbouring cell.
        const f32 left   = std::max(p.position.x - r - MARGIN, x0);
        const f32 right  = std::min(p.position.x + r + MARGIN, x1);
        const f32 bottom = std::max(p.position.y - r - MARGIN, y0);
        const f32 top    = std::min(p.position.y + r + MARGIN, y1);
        if (right <= left || top <= bottom)
            continue;  // nothing of it inside the map
        // Rows count downward from y1, so the upper edge gives the first row. row1 and col1 are
        // exclusive, and their clamps keep the index inside the grid.
        const u32 row0 = MathFloorU((y1 - top) / PATH_OBSTACLE_CELL);
        const u32 row1 = std::min(MathCeilU((y1 - bottom) / PATH_OBSTACLE_CELL), rows);
        const u32 col0 = MathFloorU((left - x0) / PATH_OBSTACLE_CELL);
        const u32 col1 = std::min(MathCeilU((right - x0) / PATH_OBSTACLE_CELL), columns);
        for (u32 row = row0; row < row1; ++row)
            for (u32 col = col0; col < col1; ++col) {
                std::vector<PathObstacleCircle>& cell = cells[(size_t)row * columns + col];
                // The total counts copies, not placements: a circle lying over four cells uses up
                // four of the allowed circles.
                if (cell.size() == PATH_OBSTACLE_MAX_PER_CELL || total == PATH_OBSTACLE_MAX_CIRCLES) {
                    LogMsg(LOG_ERROR, "Path: more obstacles than the stored form holds (cell %u, %u; %u in all)", col,
                           row, total);
                    return false;
                }
                cell.push_back({p.position.x, p.position.y, r});
                ++total;
            }
    }
    grid->cellsAcross = columns;
    grid->cellsDown   = rows;
    grid->circles.reserve(total);
    grid->cells.resize(cells.size());
    for (const std::vector<PathObstacleCircle>& cell : cells)
        grid->circles.insert(grid->circles.end(), cell.begin(), cell.end());
    u32 first = 0;
    for (size_t i = 0; i < cells.size(); ++i) {
        // Pointers are taken only now that the circle array is complete, as its growth could have
        // moved it. An empty cell gets a count of 0 and the running offset.
        grid->cells[i] = {(u32)cells[i].size(), grid->circles.data() + first};
        first += (u32)cells[i].size();
    }
    return true;
}

// The layout is three 16-bit counts, 3 bytes for each cell and 12 for each circle. A grid of 2 by
// 2 cells with 5 circles takes 6 + 12 + 60 = 78 bytes.
void PathWriteObstacles(const PathObstacleGrid* grid, std::vector<u8>* out) {
    ASSERT(grid->cellsAcross <= PATH_OBSTACLE_MAX_CELLS && grid->cellsDown <= PATH_OBSTACLE_MAX_CELLS &&
           grid->circles.size() <= PATH_OBSTACLE_MAX_CIRCLES);
    PutU16(out, (u16)grid->cellsAcross);
    PutU16(out, (u16)grid->cellsDown);
    PutU16(out, (u16)grid->circles.size());
    for (const PathObstacleCell& cell : grid->cells) {
        ASSERT(cell.count <= PATH_OBSTACLE_MAX_PER_CELL);
        out->push_back((u8)cell.count);
        // The pointer is stored as an index into the circle array, which the reader turns back
        // into a pointer.
        PutU16(out, (u16)(cell.first - grid->circles.data()));
    }
    for (const PathObstacleCircle& c : grid->circles) {
        PutF32(out, c.x);
        PutF32(out, c.y);
        PutF32(out, c.radius);
    }
}

// The cursor moves only on success; on failure the grid is empty and the cursor is where it was.
bool PathReadObstacles(PathObstacleGrid* grid, const u8** cursor, const u8* end) {
    *grid = {};
    const u8* at = *cursor;
    if (end - at < 6)
        return false;
    u16 header[3];
    memcpy(header, at, 6);
    at += 6;
    const u64 cells = (u64)header[0] * header[1], circles = header[2];
    // The whole size is checked once, so the loops below need no bounds tests. The sum is done in
    // 64 bits because 65535 by 65535 cells of 3 bytes would overflow 32.
    if ((u64)(end - at) < cells * 3 + circles * 12)
        return false;
    grid->cellsAcross = header[0];
    grid->cellsDown   = header[1];
    grid->cells.resize((size_t)cells);
    // The circles get their final size before the cell loop takes pointers into them, although
    // their values are read later.
    grid->circles.resize((size_t)circles);
    for (PathObstacleCell& cell : grid->cells) {
        u16 first = 0;
        memcpy(&first, at + 1, 2);
        cell.count = at[0];
        at += 3;
        if ((u64)first + cell.count > circles) {
            *grid = {};
            return false;
        }
        cell.first = grid->circles.data() + first;
    }
    for (PathObstacleCircle& c : grid->circles) {
        // The 12-byte copy relies on PathObstacleCircle being exactly x, y and radius, in the
        // order they were written.
        memcpy(&c, at, 12);
        at += 12;
        if (!std::isfinite(c.x) || !std::isfinite(c.y) || !std::isfinite(c.radius) || c.radius < 0.0f) {
            *grid = {};
            return false;
        }
    }
    *cursor = at;
    return true;
}

u32 PathPointInObstacle(const PathObstacleGrid* grid, const float mapRect[4], const float2* point) {
    const f32 x = point->x, y = point->y;
    // Points on the map's edge count as outside. The negated form also turns away NaN, which fails
    // each comparison.
    if (!(x > mapRect[0] && x < mapRect[2] && y > mapRect[1] && y < mapRect[3]))
        return 0;
    const f32 column = std::floor((x - mapRect[0]) / PATH_OBSTACLE_CELL);
    const f32 row    = std::floor((mapRect[3] - y) / PATH_OBSTACLE_CELL);
    // The rectangle comes from the caller and may not match the stored grid, so the cell is
    // checked against the grid's own size.
    if (column >= (f32)grid->cellsAcross || row >= (f32)grid->cellsDown)
        return 0;
    const PathObstacleCell& cell = grid->cells[(size_t)row * grid->cellsAcross + (size_t)column];
    for (u32 i = 0; i < cell.count; ++i) {
        const PathObstacleCircle& c  = cell.first[i];
        const f32                 dx = c.x - x, dy = c.y - y;
        if (c.radius * c.radius > dy * dy + dx * dx)
            return 1;
    }
    return 0;
}

// The result is a multiple of dir, so it is a distance only when dir has length 1. Without a hit
// it is infinity, with an infinite centre and a zero radius.
f32 PathFindObstacle(const PathState* path, const float mapRect[4], const float2* start, const float2* dir,
                     f32 radius, const float clipRect[4], float2* obstacleCenter, f32* obstacleRadius) {
    ASSERT_MSG(obstacleCenter, "obstacleCenter");
    ASSERT_MSG(obstacleRadius, "obstacleRadius");
    *obstacleCenter = {PATH_INF, PATH_INF};
    *obstacleRadius = 0.0f;
    const PathObstacleGrid& grid = path->staticData->obstacles;
    if ((dir->x == 0.0f && dir->y == 0.0f) || !grid.cellsAcross || !grid.cellsDown)
        return PATH_INF;
    // The walker's cells are the builder's: 1024 units from the map's top-left corner. (A map
    // rectangle on the chunk grid gives the same cells as dividing it evenly; one off it would
    // otherwise look for circles in cells that never held them.)
    const float cells[4] = {mapRect[0], mapRect[3] - (f32)grid.cellsDown * PATH_OBSTACLE_CELL,
                            mapRect[0] + (f32)grid.cellsAcross * PATH_OBSTACLE_CELL, mapRect[3]};
    CGridWalker walker;
    walker.Init(cells, grid.cellsAcross, grid.cellsDown);
    if (!walker.BeginRay(*start, *dir, clipRect))
        return PATH_INF;
    const f32 dirSq = dir->x * dir->x + dir->y * dir->y;
    do {
        // In a do-while loop, continue goes to the condition, so the walker still advances.
        if (walker.GetRow() >= grid.cellsDown || walker.GetColumn() >= grid.cellsAcross)
            continue;
        const PathObstacleCell& cell = grid.cells[(size_t)walker.GetRow() * grid.cellsAcross + walker.GetColumn()];
        f32 best = PATH_INF;
        for (u32 i = 0; i < cell.count; ++i) {
            const PathObstacleCircle& c = cell.first[i];
            const float2              e = {start->x - c.x, start->y - c.y};
            const f32                 f = e.x * dir->x + e.y * dir->y;
            // This comes before the touching test, so a mover that already overlaps a circle can
            // still move away from it.
            if (f >= 0.0f)
                continue;  // not approaching
            const f32 reach = c.radius + radius, k = e.x * e.x + e.y * e.y;
            if (k < reach * reach) {  // touching already
                *obstacleCenter = {c.x, c.y};
                *obstacleRadius = c.radius;
                return 0.0f;
            }
            const f32 s = f * f - dirSq * (k - reach * reach);
            if (s <= 0.0f)
                continue;
            // The smaller root is the first contact. From (0, 0) along (1, 0) with radius 1, a
            // circle at (10, 0) with radius 2 gives f = -10, k = 100, reach = 3 and s = 100 - 91 =
            // 9, so t = 10 - 3 = 7.
            const f32 t = (-f - std::sqrt(s)) / dirSq;
            if (t >= 0.0f && t < best) {
                best            = t;
                *obstacleCenter = {c.x, c.y};
                *obstacleRadius = c.radius;
            }
        }
        // The walk ends at the first cell with a hit, so best only compares circles within one
        // cell.
        if (best < PATH_INF)
            return best;
    } while (walker.Next());
    return PATH_INF;
}
