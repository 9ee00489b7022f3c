// The shader cache of one OpenGL ES 3 context: material shader data under small ids, the GL
// shaders built from it on first use, the generated vertex and texture-stage fragment shaders by
// key, and the default shaders and program that stand in for anything that fails to build.
//
//   GlShaderCacheCreate, GlShaderCacheDestroy   lifetime (the context's shader state owns it)
//   GlShaderCacheAddShaderData, ...Release      reference-counted records; equal data shares an id
//   GlShaderCacheGetPixelShader                 a material pixel shader (default on failure)
//   GlShaderCacheGetVertexShader                a material or generated vertex shader, never 0
//   GlShaderCacheGetTssFragmentShader           a texture-stage fragment shader (default on failure)
//   GlShaderCacheGetDefault*                    the magenta fragment shader, the plain vertex
//                                               shader and their program
//
// Back-end thread only; only the records' reference counts are atomic.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"

#include <cstddef>
#include <vector>

struct GlContext;
struct GlShaderCache;

constexpr u32 GL_SHADER_CACHE_NO_ID    = 0xFFFFFFFF;  // refused shader data; "no material shader"
constexpr u32 GL_SHADER_CACHE_TEXGENS  = 8;
constexpr u32 GL_GEN_HAZE_NONE         = 0x80;        // generator flags: hazeMode 2 (no fog)

// One constant a shader reads: {constant id, range word (first register | count << 16)}.
struct GlShaderConst {
    u32 id;
    u32 range;
};
using GlShaderConstList = std::vector<GlShaderConst>;

// The fixed-function vertex-shader generator as the cache calls it: writes the token stream for
// the key into *tokens and the built-in constant ids it reads into *constants (in order of first
// use); false when it writes nothing.
using GlVertexShaderGenerator = bool (*)(std::vector<u32>* tokens, GlShaderConstList* constants, u32 genFlags,
                                         u32 fvf, u32 texGenCount, const u32* texGen, u32 boneCount);
// The texture-stage fragment-shader generator: a compiled GL fragment shader, or 0.
using GlTssFragmentGenerator = u32 (*)(u32 flipMask, u32 projectionMask, u32 stageUsage, u32 passFlags,
                                       u32 wordCount, const u32* words);

GlShaderCache* GlShaderCacheCreate(GlContext* context);
void           GlShaderCacheDestroy(GlShaderCache* cache);  // deletes every record, variant and GL object

// The back end's fixed-function vertex-shader generator in the cache's form (a new cache's default).
bool GlShaderCacheGenerateVertex(std::vector<u32>* tokens, GlShaderConstList* constants, u32 genFlags, u32 fvf,
                                 u32 texGenCount, const u32* texGen, u32 boneCount);

// Installs the generators (null: that kind of shader always takes its fallback). A new cache has
// the back end's two generators.
void GlShaderCacheSetGenerators(GlShaderCache* cache, GlVertexShaderGenerator vertex, GlTssFragmentGenerator tss);

// Registers shader data and adds a reference: the id of an equal record or of a new one holding a
// copy. Data failing the core's GrShaderDataCheck logs "Invalid shader data for %u." (materialId)
// and gives GL_SHADER_CACHE_NO_ID.
u32  GlShaderCacheAddShaderData(GlShaderCache* cache, const DdiShaderData* shader, u32 materialId);
void GlShaderCacheRelease(GlShaderCache* cache, u32 id);
u32  GlShaderCacheRefCount(const GlShaderCache* cache, u32 id);  // 0 for a free id

u32 GlShaderCacheGetPixelShader(GlShaderCache* cache, const GlShaderConstList** outConstants, u32 pixelShaderId,
                                u32 flipMask, u32 projectionMask);
// vertexShaderId GL_SHADER_CACHE_NO_ID selects a generated shader for the other key fields.
u32 GlShaderCacheGetVertexShader(GlShaderCache* cache, const GlShaderConstList** outConstants, u32 vertexShaderId,
                                 u32 genFlags, u32 fvf, u32 texGenCount, const u32* texGen, u32 boneCount);
u32 GlShaderCacheGetTssFragmentShader(GlShaderCache* cache, u32 flipMask, u32 projectionMask, u32 stageUsage,
                                      u32 passFlags, u32 wordCount, const u32* words);

u32 GlShaderCacheGetDefaultFragmentShader(GlShaderCache* cache);
u32 GlShaderCacheGetDefaultVertexShader(GlShaderCache* cache);
u32 GlShaderCacheGetDefaultProgram(GlShaderCache* cache);

// The two default shader texts.
const char* GlShaderCacheDefaultFragmentText();
const char* GlShaderCacheDefaultVertexText();
