// The visibility grid's entries that the map file calls. The grid itself comes with the map
// frame; until then the map keeps the height offset its VisData chunk gives and the reset only
// clears it (docs/stand-ins.md).
//
//   MapVisReset             forgets the grid's state before a new map loads
//   MapVisSetHeightOffset   the height offset of the loaded map's vis data
//   MapVisGetHeightOffset
#pragma once

void  MapVisReset();
void  MapVisSetHeightOffset(float offset);
float MapVisGetHeightOffset();
