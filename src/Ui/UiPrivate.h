// What the UI's files share beyond Ui.h.
//
//   IUiSetStartProc   a start that UiStart runs in place of making the device (the test start of
//                     UiTest.h); null restores the device start
#pragma once

#include "Base/Os/Types.h"

using UiStartProc = u32 (*)();  // nonzero: started
void IUiSetStartProc(UiStartProc proc);
