// What the device and frame code call of the parts of the back end still to come (the draw batch,
// textures, the performance overlay), with their final signatures. Until those parts stand: a draw
// batch answers 9 and draws nothing; a texture has no surface (render target 8) and no size, and
// the texture budget and detail do nothing; the overlay is never made. Listed in
// docs/stand-ins.md. The shader objects and state caches the device code calls are Dx9Shader.h's.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Platform/Direct3D9/D3d9.h"

struct Dx9Context;

// ---- Draw batch -------------------------------------------------------------------------------------------
u32  IDxDrawBatch(Dx9Context* context, const DdiCmdDrawBatch* cmd);
u32  IDxDrawSetLight(Dx9Context* context, const DdiCmdSetLight* cmd);  // keeps the light in its slot
void IDxDrawResetSelected(Dx9Context* context);  // the cached draw state is unknown again
void IDxDrawForgetFormat(Dx9Context* context);   // the vertex format in force is unknown again

// ---- Textures -----------------------------------------------------------------------------------------------
constexpr u32 DX9_SURFACE_RENDER_TARGET = 0;  // IDxTextureGetSurface purposes
constexpr u32 DX9_SURFACE_DEPTH         = 1;
constexpr u32 DX9_SURFACE_READ_BACK     = 2;
constexpr u32 DX9_SURFACE_COPY_TARGET   = 3;
void IDxTextureUse(Dx9Context* context, const DdiCmdTextureUpdate* cmd);
void IDxTextureUpdateRect(Dx9Context* context, const DdiCmdTextureCreate* cmd);
void IDxTextureRelease(Dx9Context* context, u32 textureId);
void IDxTextureReleaseAll(Dx9Context* context, bool destroy);
void IDxTextureRecreate(Dx9Context* context);
void IDxTextureSetDetail(Dx9Context* context, u32 detail);
void IDxTextureManageMemory(Dx9Context* context, u32 frameEstimate);
// The texture's surface (one reference, null when none), its size and Direct3D format; a result code.
u32  IDxTextureGetSurface(Dx9Context* context, u32 textureId, u32 purpose, IDirect3DSurface9** surface,
                          u32 size[2], u32* format);
bool IDxTextureGetSize(Dx9Context* context, u32 textureId, u32 size[2]);
u32  IDxSurfaceBytes(IDirect3DSurface9* surface);  // width x height x bytes per pixel of its format

// ---- Performance overlay ------------------------------------------------------------------------------------
void* IDxPerfHudCreate(Dx9Context* context);
void  IDxPerfHudDestroy(Dx9Context* context);
void  IDxPerfHudShow(Dx9Context* context, bool show);
void  IDxPerfHudDraw(Dx9Context* context);
void  IDxPerfHudSelect(Dx9Context* context, bool backwards);
void  IDxPerfHudKey(Dx9Context* context, u32 character);
u32   IDxPerfHudGraph(Dx9Context* context, const DdiCmdPerfGraph* cmd);
void  IDxPerfHudRelease(Dx9Context* context, u32 graphId);


