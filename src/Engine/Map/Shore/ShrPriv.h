// Shores inside the module: the cells' building and tearing down, shared by the window and the
// object's destruction.
#pragma once

#include "Engine/Map/Shore/Shore.h"

// Destroys the cell's models and values.
void IShrCellDestroy(ShrCell* cell);
// Replaces the cell's contents by the strips of the chains in map->scratch within the cell's
// world rectangle (x0, y0, x1, y1). Game thread.
void IShrCellBuild(ShrMap* map, ShrCell* cell, const f32 cellRect[4]);
