// What the UI's files share beyond Ui.h.
//
//   IUiSetStartProc   a start that UiStart runs in place of making the device (the test start of
//                     UiTest.h); null restores the device start
//   IUiInstallGamepadProcs  the frame system's pointer procedures and the input hints' procedures
#pragma once

#include "Base/Os/Types.h"

using UiStartProc = u32 (*)();  // nonzero: started
void IUiSetStartProc(UiStartProc proc);

// Fills the frame system's table of the pointer's image control and the input hints' table of
// the frame system's gamepad settings and queries (UiStart does, after the frames start).
void IUiInstallGamepadProcs();

struct UiGamepadBinding;
// The button, layer and slot of the current gamepad bindings that produce frameKey (0 for none
// and for key 0).
u32 IUiGamepadFindBinding(u32 frameKey, UiGamepadBinding* out);

struct MainCliLoginInfo;
// The UI's copy of the start record, for the Game frame to hand the automatic login over and wipe
// the password after it; null before UiStart.
MainCliLoginInfo* IUiGetStartInfoForLogin();
