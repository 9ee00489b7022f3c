// The stand-ins of Dx9StandIn.h: the overlay of the back end before it is built.
#include "Engine/Gr/Dx9/Dx9StandIn.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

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
