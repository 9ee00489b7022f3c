// Test control of the widget set: what a test reads of a control's inner state. Only tests include it.
#pragma once

#include "Base/Os/Types.h"

// The live hide-UI button's countdown as shown: the whole seconds left (10 .. 1), or 0 while the
// button shows its plain label; -1 without a button.
int UiCtlHideUiShownSecondsForTest();

// The texture offset of the animated selection object held in a class slot.
float UiCtlAnimSelectionOffsetForTest(const void* slotObject);
