// Target cycling: the nearest view around the focus character, the next and previous one in a
// remembered ring ordered by score, and the next one to the right or left on the screen.
//
//   AvCycleNearest, AvCycleNext, AvCyclePrevious, AvCycleByScreen   the steps (a view or null)
//   AvCycleReset, AvCycleOnViewRemoved                              a new cycle; a view leaving
//   AvCycleTestView                                                 a candidate's score
//
// The visited list is intrusive (each view's m_selectLink). Game thread only.
#pragma once

#include "Base/Os/Types.h"

class CAvAgent;

constexpr float AV_CYCLE_MAX_SCORE = 4500.0f;

CAvAgent* AvCycleNearest(u32 mask);
CAvAgent* AvCycleNext(u32 mask);
CAvAgent* AvCyclePrevious(u32 mask);
CAvAgent* AvCycleByScreen(u32 mask, bool right);
void      AvCycleReset();
void      AvCycleOnViewRemoved(CAvAgent* view);  // asserts the view is in the visited list
// Accepted when the view passes the filter of the running cycle and scores at most 4500; the
// focus position and facing are those of the last preparation.
bool      AvCycleTestView(CAvAgent* view, float* score);
bool      AvCyclePrepare();  // false without a focus view
CAvAgent* AvCycleGetCurrent();
u32       AvCycleGetVisitedCount();
