// Test controls of the controls: what a test reads of a control's inner state. Only tests and the
// controls include it.
#pragma once

// The smooth-scroll state {smoothTime, current, target, velocity} of the scroll bar object held in
// a class slot; 0 when no smooth scroll runs.
int CtlScrollGetSmoothForTest(const void* slotObject, float out[4]);

// The frame lists move their items only through this procedure (null: FrameSetOrder again).
void CtlFrameListSetOrderProcForTest(void (*proc)(unsigned frameId, int before, unsigned siblingId));
