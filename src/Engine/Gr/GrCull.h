// Grid culling: which cells of a regular ground grid the current view may see.
//
//   GrCullGrid     per grid row the span of cells under the view's footprint, and the cell bounds
//                  of the whole footprint
//   GrCullSetGrid  where the map's visibility grid lies (GrCullGetGrid reads it back)
//
// The footprint is the current transform state's volume (eye and far corners) projected onto the
// ground plane (x, y). The answer is conservative: a cell is listed whenever any part of the
// footprint may reach it. Needs a device (the transform state does); game thread only.
#pragma once

#include "Base/Os/Types.h"

// gridStep {x, y} > 0 is the size of a cell; rowRange {min, max} the rows asked about. rowSpans
// (one {first cell, end cell} pair per row from min to max - 1) may be null only with an empty
// range, and then bounds must be given; bounds receives {x0, y0, x1, y1} in cells (end
// exclusive). Rows outside the footprint get {0, 0}.
void GrCullGrid(const float gridStep[2], const s32 rowRange[2], s32 (*rowSpans)[2], s32 bounds[4]);

// The placement of the map's visibility grid: cell size, the world cell of the grid's first cell
// (x right, y counted down from the grid's top edge), the level bit grids (the owner's) and a flag.
struct GrCullGridPlacement {
    float           cellSize[2];
    s32             firstCell[2];
    const void*     grid;
    u32             flag;
};
void                       GrCullSetGrid(const float cellSize[2], const s32 firstCell[2], const void* grid, u32 flag);
const GrCullGridPlacement* GrCullGetGrid();  // the last placement (zeros before the first)
