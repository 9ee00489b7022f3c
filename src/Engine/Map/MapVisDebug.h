// The visibility grid's debug display, shown while the map's render switch
// (MAP_PREF_VIS_DEBUG) is 1: a 256 x 256 R5G6B5 picture of a level of the normal view over the
// ground's colours, hidden cells darkened, drawn on a quad in the screen's top-left corner, and
// a mesh of the outlines of the cells within 16 of the camera's cell, drawn on the ground.
//
//   MapVisDebugUpdate     rebuilds the picture and the meshes from the last update (MapUpdate)
//   MapVisDebugAdd        the cell outlines, for the main pass
//   MapVisDebugAddFinal   the picture's quad, placed before the camera, after the sky, with the
//                         view's transform state
//   MapVisReleaseDebug    closes the models, materials and textures (MapUnload)
//   MapVisDebugSetLevel   the level the picture shows (0..4, level 0 at first)
//   MapVisDebugGetPicture the picture's pixels, row by row from the north
//
// The picture covers the first 512 x 512 tiles of the window: pixel (x, y) shows the last tile of
// cell (x, y) of level 0, grey 0x5555 outside the map; ground above the water level of the last
// cast takes the terrain's colour of its tile byte, ground below it 0x3391; cells hidden in the
// chosen level are darkened, cells where a falling sight line left the map are red.
// Game thread only, like the grid.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Map/MapVisData.h"

constexpr u32 DEBUG_CX              = 256;
constexpr u32 DEBUG_CY              = 256;
constexpr u32 MAP_VIS_DEBUG_RADIUS  = 16;      // cells around the camera's cell in the mesh
constexpr u16 MAP_VIS_DEBUG_FILL    = 0x5555;  // no ground
constexpr u16 MAP_VIS_DEBUG_WATER   = 0x3391;  // ground below the water level
constexpr u16 MAP_VIS_DEBUG_EDGE    = 0xF800;

void       MapVisDebugUpdate();
void       MapVisDebugAdd(TArray<HGrModel>* models);
void       MapVisDebugAddFinal(TArray<HGrModel>* models);
void       MapVisReleaseDebug();
void       MapVisDebugSetLevel(u32 level);
const u16* MapVisDebugGetPicture();  // DEBUG_CX x DEBUG_CY
// The darkened form of an R5G6B5 colour (the picture's hidden cells).
u16        MapVisDebugDarken(u16 colour);

// ---- The grid's state for the display -------------------------------------------------------------
struct MapVisDebugState {
    s32   originTile[2];    // the window's first tile (may lie before the map)
    s32   intersection[4];  // the window clipped to the map, in tiles
    s32   camera[2];        // the camera's cell of the last cast
    float waterLevel;       // of the last cast
    float heightOffset;
    bool  cast;             // a cast happened since start
};
void              MapVisGetDebugState(MapVisDebugState* out);
const MapVisCell* MapVisGetDebugCell(u32 x, u32 y);  // x < MAP_CX, y < MAP_CY
bool              MapVisGetEdge(u32 x, u32 y);
