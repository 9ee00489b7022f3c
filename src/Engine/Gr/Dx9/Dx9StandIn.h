// What the device and frame code call of the part of the back end still to come (the performance
// overlay), with its final signatures. Until it stands the overlay is never made. Listed in
// docs/stand-ins.md.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Dx9/Dx9Draw.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9Texture.h"
#include "Platform/Direct3D9/D3d9.h"

struct Dx9Context;

// ---- Performance overlay ------------------------------------------------------------------------------------
void* IDxPerfHudCreate(Dx9Context* context);
void  IDxPerfHudDestroy(Dx9Context* context);
void  IDxPerfHudShow(Dx9Context* context, bool show);
void  IDxPerfHudDraw(Dx9Context* context);
void  IDxPerfHudSelect(Dx9Context* context, bool backwards);
void  IDxPerfHudKey(Dx9Context* context, u32 character);
u32   IDxPerfHudGraph(Dx9Context* context, const DdiCmdPerfGraph* cmd);
void  IDxPerfHudRelease(Dx9Context* context, u32 graphId);


