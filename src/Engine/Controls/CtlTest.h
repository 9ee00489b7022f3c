// Test controls of the controls: what a test reads of a control's inner state. Only tests and the
// controls include it.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"

// The smooth-scroll state {smoothTime, current, target, velocity} of the scroll bar object held in
// a class slot; 0 when no smooth scroll runs.
int CtlScrollGetSmoothForTest(const void* slotObject, float out[4]);

// The frame lists move their items only through this procedure (null: FrameSetOrder again).
void CtlFrameListSetOrderProcForTest(void (*proc)(unsigned frameId, int before, unsigned siblingId));

// What a test reads of an edit control held in a class slot (CtlEditProc's slot object).
struct CtlEditStateForTest {
    u32   cursor, anchor, composing, maxCharCount;
    float scrollX;
    u32   displayedMin, displayedMax;  // the multi-line edit's displayed range (0, 0 for a single line)
    u32   pageForwardMin, pageForwardMax, pageBackMin, pageBackMax;
    float textHeight;                   // the multi-line edit's text rectangle
    u32   clauseCount;
    const u32* attributes;  // the run attributes of the characters (CTL_EDIT_MSG_SET_ATTRIBUTES)
    u32   attributeCount;
};
void CtlEditGetStateForTest(const void* slotObject, CtlEditStateForTest* out);

// The markup's check that an archive file exists (null: the archives again).
void CtlTextMlSetFileExistsForTest(u32 (*proc)(u32 fileId));

// The model calls of the 3-D model view (null: the model system's own) and a function it calls
// right before it hands its models to the device (the view's transforms set; null: none).
struct Ctl3dModelProcsForTest {
    HModel (*create)(ModelDesc desc);
    void (*render)(HModel model, float seconds, TArray<HGrModel>* list, u32 flags);
    void (*playSequenceByKey)(HModel model, u32 key, u32 flags);
};
void Ctl3dModelSetProcsForTest(const Ctl3dModelProcsForTest* procs);
void Ctl3dModelSetRenderObserverForTest(void (*observer)(FrameId frameId));
