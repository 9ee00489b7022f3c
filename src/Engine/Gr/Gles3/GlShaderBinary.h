// Precompiled material shaders: a material's "DX9S" chunk of Direct3D 9 shader token streams with
// techniques for three quality levels, drawn through translated shaders.
//
//   GlShaderBinaryCheck                      the whole chunk checked before anything reads it
//   GlShaderBinaryChooseTechnique            technique by shader quality
//   GlShaderBinaryAnisotropyLevel            the level sampler blocks are raised to
//   CGlShaderBinary, GlShaderBinaryCreate    the shader object of such a material
//
// The chunk's layouts and checks are the core's (Engine/Gr/Shader/GrShaderChunk.h), which the
// Direct3D 9 back end reads through too.
//
// Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"
#include "Engine/Gr/Shader/GrShaderChunk.h"

#include <cstddef>
#include <vector>

constexpr u32 GL_BINARY_CHUNK_ID         = GR_SHADER_CHUNK_ID;
constexpr u32 GL_BINARY_NONE             = GR_SHADER_CHUNK_NONE;  // no technique, no layer, no index
constexpr u32 GL_BINARY_MAX_SAMPLERS     = GR_SHADER_CHUNK_MAX_STAGES;
constexpr u32 GL_BINARY_MAX_TEXCOORDS    = GR_SHADER_CHUNK_MAX_TEXGEN;
constexpr u32 GL_BINARY_PROJECTED        = 0x100;  // texture-coordinate word: coordinates read projected

// Material flags that force a cull mode, and the one that adds vertex mode 0x10.
constexpr u32 GL_BINARY_MTL_CULL_CCW     = 0x4;
constexpr u32 GL_BINARY_MTL_CULL_CW      = 0x8;
constexpr u32 GL_BINARY_MTL_CULL_NONE    = 0x10;
constexpr u32 GL_BINARY_MTL_VERTEX_MODE  = 0x1000;

// Pass flags read here (the draw path reads the others).
constexpr u32 GL_BINARY_PASS_CULL_CCW    = 0x1;
constexpr u32 GL_BINARY_PASS_CULL_CW     = 0x2;
constexpr u32 GL_BINARY_PASS_FOG_BLACK   = 0x80;
constexpr u32 GL_BINARY_PASS_FOG_GREY    = 0x100;
constexpr u32 GL_BINARY_PASS_FOG_WHITE   = 0x200;

// Device metrics of the anisotropy raise.
constexpr u32 GL_BINARY_METRIC_ANISOTROPY = 12;  // 1: anisotropic filtering wanted
constexpr u32 GL_BINARY_METRIC_CAPS       = 19;  // bits 2, 4, 8: anisotropy 4, 8, 16

// The chunk check (GrShaderChunkCheck) with the states this back end's state layer applies:
// render-state blocks may also set fog enable and the texture factor, which the layer pins.
bool GlShaderBinaryCheck(const GrShaderChunk* chunk);

// The technique for a shader quality (checked chunk); every technique fits this back end.
u32 GlShaderBinaryChooseTechnique(const GrShaderChunk* chunk, u32 quality, u32 shaderId);

// The anisotropy the device wants sampler blocks raised to: 16, 8, 4 or 0 for none.
u32 GlShaderBinaryAnisotropyLevel(const GlContext* context);

// The shader object of a material with precompiled shaders. Without a usable chunk or technique
// it has no passes and IsReady is false; the shader objects' layer then makes a texture-stage
// shader object in its place.
class CGlShaderBinary : public CGlShader {
public:
    struct Pass {
        u32              cullMode;
        u32              pixelShader;   // cache id
        u32              vertexShader;  // cache id, GL_PASS_NONE for a generated shader
        u32              vertexMode;
        u32              passFlags;
        u32              samplerCount;
        u32              layers[GL_BINARY_MAX_SAMPLERS];
        u32              texCoordCount;
        u32              texGen[GL_BINARY_MAX_TEXCOORDS];
        u32              index[GL_BINARY_MAX_TEXCOORDS];  // remapped through the material's index table
        std::vector<u32> renderWords;
        // {sampler count, start of each sampler's block, the blocks (mask, values)}
        std::vector<u32> samplerWords;
    };

    CGlShaderBinary(GlContext* context, u32 shaderId);
    ~CGlShaderBinary() override;

    u32  ApplyPass(u32 pass, const GlShaderConstList** constants, u32* samplerCount, u32* layers, u32* texCoordCount,
                   u32* texGen, u32* indexWords, u32* passFlags) override;
    u32  GetPassCount() const override;
    void GetPassPixelInfo(u32 pass, u32* pixelShaderId, u32* samplerCount) const override;
    void GetPassVertexInfo(u32 pass, u32* vertexShaderId, u32* vertexMode, u32* texGenCount,
                           u32* texGen) const override;
    bool IsReady() const override;

    const GrShaderChunk* m_data          = nullptr;  // while there are passes
    u32                  m_technique     = GL_BINARY_NONE;
    u32                  m_materialFlags = 0;
    u32                  m_targetMask    = 0;  // bit per material layer that is a render target
    std::vector<Pass>    m_passes;

private:
    const GrShaderTechnique* Technique() const;
    bool                     BuildPass(const GrShaderPass* data, u32 level, u32 indexCount, const u32* indexTable);
    void                     ReleasePasses();
};

// The factory of the shader objects' layer: a new object, registered in the context.
CGlShader* GlShaderBinaryCreate(GlContext* context, u32 shaderId);
