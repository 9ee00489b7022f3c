// Shores: the window of cells around the camera, the waves' animation and the render list.
#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Shore/ShrPriv.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

constexpr s32 VIS_WINDOW = 25;  // cells of the visibility level a side, the camera's in the middle
constexpr s32 VIS_CENTRE = 12;

// Floor, not a plain cast, so a value just below the origin lands in cell -1 instead of being
// rounded towards 0 into cell 0.
s32 CellOf(f32 value, f32 origin) {
    return (s32)std::floor((value - origin) / SHR_CELL_DIMS);
}

// Takes map cell coordinates, not array ones, and so depends on w.origin: the same x and y name
// another slot once the origin changes.
ShrCell& CellAt(ShrWindow& w, s32 x, s32 y) {
    const s32 ix = x - w.origin[0], iy = y - w.origin[1];
    ASSERT(ix >= 0 && ix < (s32)SHR_WINDOW_DIMS && iy >= 0 && iy < (s32)SHR_WINDOW_DIMS);
    return w.cells[iy * (s32)SHR_WINDOW_DIMS + ix];
}

bool Inside(const s32 rect[4], s32 x, s32 y) {
    return rect[0] <= x && x < rect[2] && rect[1] <= y && y < rect[3];
}

// Gathers candidate chains in map->scratch, which each cell reuses, so it is emptied before and
// after the build.
void BuildCell(ShrMap* map, ShrCell* cell, s32 x, s32 y, const std::vector<ShrChain*>& chains) {
    ASSERT_MSG(x < map->window.gridDims[0], "offset.x < m_gridDims.x");
    ASSERT_MSG(y < map->window.gridDims[1], "offset.y < m_gridDims.y");
    const f32 rect[4] = {map->rect[0] + SHR_CELL_DIMS * x, map->rect[1] + SHR_CELL_DIMS * y,
                         map->rect[0] + SHR_CELL_DIMS * x + SHR_CELL_DIMS, map->rect[1] + SHR_CELL_DIMS * y + SHR_CELL_DIMS};
    map->scratch.clear();
    // The chains with bounds that reach into the cell as its strips take points: from its lower
    // edges up to, not including, its upper ones. A chain along a row or a column (bounds of no
    // height or width) and one whose points end on the cell's lower edge are among them.
    for (ShrChain* chain : chains) {
        const f32* b = chain->bounds;
        if (rect[0] <= b[2] && b[0] < rect[2] && rect[1] <= b[3] && b[1] < rect[3])
            map->scratch.push_back(chain);
    }
    IShrCellBuild(map, cell, rect);
    map->scratch.clear();
    ++map->window.buildCount;
}

// Rectangles here are half-open {x0, y0, x1, y1} in map cells. `old` points into w.active itself,
// so w.active may be overwritten only after the last cell is built.
void MoveWindow(Shore* shore, const s32 cell[2]) {
    ShrMap&    map = shore->map;
    ShrWindow& w   = map.window;
    const s32  next[4] = {std::max(cell[0] - SHR_WINDOW_RADIUS, 0), std::max(cell[1] - SHR_WINDOW_RADIUS, 0),
                          std::min(cell[0] + SHR_WINDOW_RADIUS + 1, w.gridDims[0]),
                          std::min(cell[1] + SHR_WINDOW_RADIUS + 1, w.gridDims[1])};
    // Near a map edge the clamping can give the same rectangle for two camera cells; then there is
    // nothing to move.
    if (std::equal(next, next + 4, w.active))
        return;
    const s32* old     = w.active;
    // The strict comparison makes rectangles that merely touch, or an empty old one, count as no
    // overlap, and every cell is built anew.
    const bool overlap = std::max(old[0], next[0]) < std::min(old[2], next[2]) &&
                         std::max(old[1], next[1]) < std::min(old[3], next[3]);
    if (overlap) {
        // Cells that stay move to their new place in the array; the rest go.
        ShrCell moved[SHR_WINDOW_CELLS];
        for (s32 y = old[1]; y < old[3]; ++y)
            for (s32 x = old[0]; x < old[2]; ++x) {
                // w.origin must still be the old one here. With the origin's x going from 3 to 4,
                // cell x 5 moves from array column 2 to 1. Going through `moved` keeps a cell from
                // landing on one not yet read.
                ShrCell& c = CellAt(w, x, y);
                if (Inside(next, x, y))
                    moved[(y - next[1]) * (s32)SHR_WINDOW_DIMS + (x - next[0])] = std::exchange(c, ShrCell{});
                else
                    IShrCellDestroy(&c);
            }
        // Writes every slot, so those that no kept cell moved to end up empty, ready for the
        // builds below.
        for (u32 i = 0; i < SHR_WINDOW_CELLS; ++i)
            w.cells[i] = std::exchange(moved[i], ShrCell{});
    } else {
        for (ShrCell& c : w.cells)
            IShrCellDestroy(&c);
    }
    // Set before the builds, since CellAt finds the new cells' slots through it.
    w.origin[0] = next[0];
    w.origin[1] = next[1];
    for (s32 y = next[1]; y < next[3]; ++y)
        for (s32 x = next[0]; x < next[2]; ++x)
            if (!overlap || !Inside(old, x, y))
                BuildCell(&map, &CellAt(w, x, y), x, y, shore->chains);
    std::copy(next, next + 4, w.active);
}

void ApplyWave(HGrModel model, u32 submodel, f64 phase, f32 uOffset, const u8 colour[3]) {
    f32 alpha = 0, s = 0;
    ShrWave(phase, &alpha, &s);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    // The wave's s from 0 to 1 slides the texture from -1 to 0.0625 along its second axis.
    const Vec3 offset = {uOffset, 1.0625f * s - 1.0f, 0.0f};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
    GrModelSetTexTransform(model, submodel);
    // The clamp comes before the conversion to unsigned and keeps alpha inside its 8 bits; at
    // phase 0.5, 0.9 * 255 = 229.5 becomes 229.
    const u32 a    = MathFloorU(std::clamp(alpha * 255.0f, 0.0f, 255.0f));
    const u32 argb = a << 24 | (u32)colour[0] << 16 | (u32)colour[1] << 8 | colour[2];
    GrModelSetSubmodelColor(model, submodel, &argb);
}

// A rate so small that its period is no number stands still like rate 0.
f64 Phase(f64 time, f64 value) {
    if (value == 0.0)
        return 0.5;
    // The value acts as a period: time 7 with value 4 gives 1.75, phase 0.75. A quotient that
    // overflows to infinity makes fmod return NaN, caught below.
    const f64 phase = std::fmod(time / value, 1.0);
    return std::isfinite(phase) ? phase : 0.5;
}

void Animate(ShrMap* map, f32 waterLevel) {
    ShrWindow& w = map->window;
    // The loop and ApplyWave overwrite the top of both stacks with identity, so the caller's
    // transforms are saved here and restored by the pops at the end.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    for (s32 y = w.active[1]; y < w.active[3]; ++y)
        for (s32 x = w.active[0]; x < w.active[2]; ++x) {
            ShrCell& cell = CellAt(w, x, y);
            if (!cell.model)
                continue;
            GrTransformIdentity(GR_TRANSFORM_WORLD);
            // Water below 0 lowers the shores with it; a level above 0 leaves them at height 0.
            const Vec3 lift = {0.0f, 0.0f, waterLevel <= 0.0f ? waterLevel : 0.0f};
            GrTransformTranslate(GR_TRANSFORM_WORLD, &lift);
            GrModelSetTransform(cell.model, 0);
            GrModelSetTransform(cell.clone, 0);
            for (u32 k = 0; k < cell.chainCount; ++k) {
                // Chain k of the cell drives submodel k of both models.
                const f64 v = cell.values[k];
                ApplyWave(cell.model, k, Phase(map->time, v), 0.0f, map->colour);
                // Half a period ahead of the model: when that is at phase 0.2 the clone is at 0.7.
                // With value 0 both stand still at 0.5.
                ApplyWave(cell.clone, k, v != 0.0 ? Phase(map->time + v / 2, v) : 0.5, SHR_CLONE_U_OFFSET, map->colour);
            }
        }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

// Both halves meet at phase 0.5 with alpha 0.9 and s 1. Phase 0 gives alpha 0.5 and s 0; towards 1
// alpha fades to 0 while s falls to about 0.71.
void ShrWave(f64 phase, f32* alpha, f32* s) {
    constexpr f64 pi = std::numbers::pi;
    if (phase < 0.5) {
        *alpha = (f32)(0.4 * std::pow(2.0 * phase, 8.0) + 0.5);
        *s     = (f32)std::sin(pi * phase);
    } else {
        *alpha = (f32)(0.9 * std::cos(pi * (phase - 0.5)));
        *s     = (f32)std::cos(pi * (phase - 0.5) / 2.0);
    }
}

void ShrUpdate(Shore* shore, f32 seconds, f32 waterLevel, const Vec3* camera) {
    ASSERT_MSG(shore, "shore");
    ShrMap&    map = shore->map;
    const f32* r   = map.rect;
    // fmin and fmax keep a coordinate that is no number inside the map too.
    const f32 x = std::fmin(std::fmax(camera->x, r[0]), r[2]);
    const f32 y = std::fmin(std::fmax(camera->y, r[1]), r[3]);
    if (x != map.camera[0] || y != map.camera[1]) {
        // Taken before map.camera is overwritten. The window moves only when the cell changes, so
        // a camera that starts in its stored cell triggers no build.
        const s32 oldCell[2] = {CellOf(map.camera[0], r[0]), CellOf(map.camera[1], r[1])};
        const s32 newCell[2] = {CellOf(x, r[0]), CellOf(y, r[1])};
        map.camera[0] = x;
        map.camera[1] = y;
        map.camera[2] = camera->z;
        if (oldCell[0] != newCell[0] || oldCell[1] != newCell[1])
            MoveWindow(shore, newCell);
    }
    // Runs after the window has moved, so cells built in this call get their transforms and
    // colours before they are drawn.
    map.time += seconds;
    Animate(&map, waterLevel);
}

void ShrRender(Shore* shore, TArray<HGrModel>* list) {
    ASSERT_MSG(shore, "shore");
    ShrMap&          map = shore->map;
    const ShrWindow& w   = map.window;
    const f32*       r   = map.rect;
    // The camera's cell in the visibility grid's terms: columns from the west edge, rows from
    // the north edge.
    const s32 column = (s32)std::floor((map.camera[0] - r[0]) / 96.0f) / 32;
    // One cell of the grid is 96 * 32 = 3072 units: 7000 units south of the north edge is step 72,
    // row 2.
    const s32 row    = (s32)std::floor((r[3] - map.camera[1]) / 96.0f) / 32;
    const u32* bits  = MapVisGetBits(0, SHR_VIS_LEVEL, nullptr);
    const u32  words = MapVisRowWords(SHR_VIS_LEVEL);
    map.renderList.Clear();
    for (s32 y = w.active[1]; y < w.active[3]; ++y)
        for (s32 x = w.active[0]; x < w.active[2]; ++x) {
            const s32 bitColumn = x - column + VIS_CENTRE;
            // Map rows count from the south and bit rows from the north, hence the flip: with 20
            // rows, y 0 is row 19, and with the camera in row 19 it gets bit row 12.
            const s32 bitRow    = (w.gridDims[1] - 1 - y) - row + VIS_CENTRE;
            // Cells beyond the 25 by 25 window count as not visible; the test also keeps negative
            // indexes from the unsigned casts below.
            if (bitColumn < 0 || bitColumn >= VIS_WINDOW || bitRow < 0 || bitRow >= VIS_WINDOW)
                continue;
            if (!(bits[(u32)bitRow * words + ((u32)bitColumn >> 5)] >> (bitColumn & 31) & 1))
                continue;
            const ShrCell& cell = w.cells[(y - w.origin[1]) * (s32)SHR_WINDOW_DIMS + (x - w.origin[0])];
            if (cell.model)
                map.renderList.Add(cell.model);
            if (cell.clone)
                map.renderList.Add(cell.clone);
        }
    // Appends, so what the caller already has in the list stays.
    list->Append(map.renderList.Ptr(), map.renderList.Count());
}
