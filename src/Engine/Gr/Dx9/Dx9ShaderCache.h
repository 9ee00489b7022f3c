// The shader cache of one Direct3D 9 context: the compiled shaders material binaries carry, shared
// by content under small shader-data ids, and one vertex shader per vertex-shader key, generated
// for the fixed-function path or made from shader data.
//
//   Dx9ShaderCacheCreate, Dx9ShaderCacheDestroy   lifetime (the shader state owns it)
//   Dx9ShaderCacheAddData, Dx9ShaderCacheReleaseData, Dx9ShaderCacheRefCount
//                                                 reference-counted shader data; equal data one id
//   Dx9ShaderCacheGetPixelShader                  the pixel shader of an id (made on first use)
//   Dx9ShaderCacheGetVertexShader                 the vertex shader of a key (made on first use)
//
// A generated shader the device refuses is made simpler, one step at a time (omni lights, then
// directional lights, then no fog), and the record keeps the simpler shader under the key it was
// asked for. Shader data comes from material files: a vertex shader the device refuses is logged
// and its passes are skipped. Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Platform/Direct3D9/D3d9.h"

struct Dx9ShaderCache;

Dx9ShaderCache* Dx9ShaderCacheCreate(IDirect3DDevice9* device);
void            Dx9ShaderCacheDestroy(Dx9ShaderCache* cache);  // null: nothing

// Checked shader data (a chunk's record): the id of equal data or of a new entry holding a copy,
// with one reference more.
u32  Dx9ShaderCacheAddData(Dx9ShaderCache* cache, const DdiShaderData* shader);
void Dx9ShaderCacheReleaseData(Dx9ShaderCache* cache, u32 id);
u32  Dx9ShaderCacheRefCount(const Dx9ShaderCache* cache, u32 id);  // 0 for a free id

// Null when the device refused the shader (the pass draws without one).
IDirect3DPixelShader9* Dx9ShaderCacheGetPixelShader(Dx9ShaderCache* cache, const Dx9ShaderBindings** bindings,
                                                    u32 pixelShaderId);
// vertexShaderId DX9_SHADER_NONE: generated for (key, Direct3D vertex code, texGen words, group
// count); else the shader data of that id. Null when no shader could be made (logged once).
IDirect3DVertexShader9* Dx9ShaderCacheGetVertexShader(Dx9ShaderCache* cache, const Dx9ShaderBindings** bindings,
                                                      u32 vertexShaderId, u32 key, u32 fvf, u32 texGenCount,
                                                      const u32* texGen, u32 groupCount);

// The core's vertex format the generator reads for a Direct3D vertex code: position, groups,
// normal, diffuse, the tangent bits and the texture-coordinate set count.
u32 Dx9ShaderCacheCoreFormat(u32 code);
