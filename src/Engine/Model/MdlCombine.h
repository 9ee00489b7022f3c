// Model combination: the geometry files a composite model wears (pieces built against one
// skeleton) turned into one geometry with a geometry set per distinct material, and the model's own
// skeleton copy rewritten to fit.
//
//   MdlCombineGeometry   the whole combination (declared in MdlInstance.h)
//   MdlCombineStats      what the last combination made, for tests and counters
//
// The pieces are outside data: each piece is checked whole before any of it is gathered, and one
// the combination cannot take is left out with an Error line naming it. A result that would break
// a limit of the skeleton, the graphics core or the model records (128 texture files, 256 clouds)
// leaves the geometry empty (the placeholder ring), with an Error line. Game thread only; one
// combination at a time.
#pragma once

#include "Base/Os/Types.h"

struct MdlCombineStats {
    u32 pieces    = 0;  // pieces given
    u32 refused   = 0;  // pieces left out (skeleton mismatch or content the combination cannot take)
    u32 sets      = 0;  // material sets made
    u32 vertices  = 0;  // output vertices, merged seam copies counted once
    u32 seamMerges = 0;  // seam vertices merged into another piece's vertex
    u32 kept      = 0;  // transforms kept in the skeleton
    u32 matrices  = 0;  // of them with a matrix
    bool failed   = false;  // the result broke a limit: geometry left empty
};
const MdlCombineStats& MdlCombineLastStats();
