// What the device and frame code call of the parts of the back end still to come (the draw batch,
// the performance overlay), with their final signatures. Until those parts stand: a draw batch
// answers 9 and draws nothing; the overlay is never made. Listed in docs/stand-ins.md. The shader
// objects and state caches the device code calls are Dx9Shader.h's, the textures Dx9Texture.h's.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Platform/Direct3D9/D3d9.h"

struct Dx9Context;

// ---- Draw batch -------------------------------------------------------------------------------------------
u32  IDxDrawBatch(Dx9Context* context, const DdiCmdDrawBatch* cmd);
void IDxDrawResetSelected(Dx9Context* context);  // the cached draw state is unknown again
void IDxDrawForgetFormat(Dx9Context* context);   // the vertex format in force is unknown again

// ---- Performance overlay ------------------------------------------------------------------------------------
void* IDxPerfHudCreate(Dx9Context* context);
void  IDxPerfHudDestroy(Dx9Context* context);
void  IDxPerfHudShow(Dx9Context* context, bool show);
void  IDxPerfHudDraw(Dx9Context* context);
void  IDxPerfHudSelect(Dx9Context* context, bool backwards);
void  IDxPerfHudKey(Dx9Context* context, u32 character);
u32   IDxPerfHudGraph(Dx9Context* context, const DdiCmdPerfGraph* cmd);
void  IDxPerfHudRelease(Dx9Context* context, u32 graphId);


