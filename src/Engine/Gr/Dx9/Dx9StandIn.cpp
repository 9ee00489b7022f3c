// The stand-ins of Dx9StandIn.h: the draw batch and overlay of the back end before those
// parts are built.
#include "Engine/Gr/Dx9/Dx9StandIn.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

u32 IDxDrawBatch(Dx9Context*, const DdiCmdDrawBatch*) {
    return DDI_RESULT_NOT_SUPPORTED;
}

void IDxDrawResetSelected(Dx9Context* context) {
    context->drawSelected = Dx9DrawSelected{};
}

void IDxDrawForgetFormat(Dx9Context* context) {
    context->drawSelected.fvf = 0;
}

void* IDxPerfHudCreate(Dx9Context*) {
    return nullptr;
}
void IDxPerfHudDestroy(Dx9Context* context) {
    context->perfHud = nullptr;
}
void IDxPerfHudShow(Dx9Context*, bool) {}
void IDxPerfHudDraw(Dx9Context*) {}
void IDxPerfHudSelect(Dx9Context*, bool) {}
void IDxPerfHudKey(Dx9Context*, u32) {}
u32  IDxPerfHudGraph(Dx9Context*, const DdiCmdPerfGraph*) {
    return DDI_RESULT_OK;
}
void IDxPerfHudRelease(Dx9Context*, u32) {}
