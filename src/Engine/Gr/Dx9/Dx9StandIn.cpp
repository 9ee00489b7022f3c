// The stand-ins of Dx9StandIn.h: the draw batch, textures and overlay of the back end before those
// parts are built.
#include "Engine/Gr/Dx9/Dx9StandIn.h"
#include "Engine/Gr/Dx9/Dx9Context.h"

#include <cstring>

u32 IDxDrawBatch(Dx9Context*, const DdiCmdDrawBatch*) {
    return DDI_RESULT_NOT_SUPPORTED;
}

u32 IDxDrawSetLight(Dx9Context* context, const DdiCmdSetLight* cmd) {
    if (cmd->slot < 32) {
        Dx9Light& light = context->lights[cmd->slot];
        light.type      = cmd->lightType;
        std::memcpy(light.diffuse, cmd->color, sizeof(light.diffuse));
        std::memcpy(light.ambient, cmd->dualColor, sizeof(light.ambient));
        std::memcpy(light.vector, cmd->vector, sizeof(light.vector));
        light.range = cmd->farDist;
    }
    return DDI_RESULT_OK;
}

void IDxDrawResetSelected(Dx9Context* context) {
    context->drawSelected = Dx9DrawSelected{};
}

void IDxDrawForgetFormat(Dx9Context* context) {
    context->drawSelected.fvf = 0;
}

void IDxTextureUse(Dx9Context*, const DdiCmdTextureUpdate*) {}
void IDxTextureUpdateRect(Dx9Context*, const DdiCmdTextureCreate*) {}
void IDxTextureRelease(Dx9Context*, u32) {}
void IDxTextureReleaseAll(Dx9Context*, bool) {}
void IDxTextureRecreate(Dx9Context*) {}
void IDxTextureSetDetail(Dx9Context*, u32) {}
void IDxTextureManageMemory(Dx9Context*, u32) {}

u32 IDxTextureGetSurface(Dx9Context*, u32, u32, IDirect3DSurface9** surface, u32 size[2], u32* format) {
    *surface = nullptr;
    size[0] = size[1] = 0;
    *format = D3DFMT_UNKNOWN;
    return DX9_RESULT_NO_DEPTH_MEMORY;
}

bool IDxTextureGetSize(Dx9Context*, u32, u32 size[2]) {
    size[0] = size[1] = 0;
    return false;
}

u32 IDxSurfaceBytes(IDirect3DSurface9* surface) {
    D3DSURFACE_DESC desc{};
    if (!surface || D3dFailed(surface->GetDesc(&desc)))
        return 0;
    u32 bytesPerPixel = 4;
    switch (desc.Format) {
        case D3DFMT_R8G8B8: bytesPerPixel = 3; break;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4:
        case D3DFMT_D16: bytesPerPixel = 2; break;
        case D3DFMT_A8: bytesPerPixel = 1; break;
        default: break;
    }
    return desc.Width * desc.Height * bytesPerPixel;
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
