// Precompiled material shaders: a material's "DX9S" chunk of Direct3D 9 shader token streams with
// techniques for three quality levels, drawn through translated shaders.
//
//   GlBinaryChunk, GlBinaryStateBlock,       the chunk's byte layouts (offsets count from the field
//   GlBinaryTechnique, GlBinaryPass          that holds them)
//   GlShaderBinaryCheck                      the whole chunk checked before anything reads it
//   GlShaderBinaryChooseTechnique            technique by shader quality
//   GlShaderBinaryAnisotropyLevel,           sampler blocks raised to anisotropic filtering
//   GlShaderBinaryRaiseBlock
//   CGlShaderBinary, GlShaderBinaryCreate    the shader object of such a material
//
// Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include <cstddef>
#include <vector>

constexpr u32 GL_BINARY_CHUNK_ID         = 0x53395844;  // "DX9S"
constexpr u32 QMAT_DATA_CHUNK_TECHNIQUE  = 0x48434554;  // "TECH"
constexpr u32 QMAT_DATA_CHUNK_PASS       = 0x53534150;  // "PASS"
constexpr u32 GL_BINARY_NONE             = 0xFFFFFFFF;  // no technique, no layer, no index
constexpr u32 GL_BINARY_MAX_SAMPLERS     = 7;
constexpr u32 GL_BINARY_MAX_TEXCOORDS    = 7;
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

// The chunk's header. `size` counts the bytes after the first two words; the three arrays hold
// offsets (each from its own element) to state blocks, shader data records and techniques.
struct GlBinaryChunk {
    u32 id;
    u32 size;
    u32 stateBlockCount;
    s32 stateBlockOffset;
    u32 shaderCount;
    s32 shaderOffset;
    u32 techniqueCount;
    s32 techniqueOffset;
};
static_assert(sizeof(GlBinaryChunk) == 32);
static_assert(offsetof(GlBinaryChunk, stateBlockOffset) == 12 && offsetof(GlBinaryChunk, shaderOffset) == 20 &&
              offsetof(GlBinaryChunk, techniqueOffset) == 28);

// A sampler's state block: the material layer it reads (GL_BINARY_NONE for none) and its
// sampler-state words {mask, one value per set bit}.
struct GlBinaryStateBlock {
    u32 layer;
    u32 wordCount;
    s32 wordOffset;
};
static_assert(sizeof(GlBinaryStateBlock) == 12 && offsetof(GlBinaryStateBlock, wordOffset) == 8);

// A technique; the first letter of its name gives its quality ('h', 'm', 'l'). Two version
// half-words follow that this back end does not read.
struct GlBinaryTechnique {
    u32 id;
    u32 size;
    s32 nameOffset;
    u32 reserved;
    u32 passCount;
    s32 passOffset;  // array of passCount offsets to GlBinaryPass records
};
static_assert(sizeof(GlBinaryTechnique) == 24 && offsetof(GlBinaryTechnique, nameOffset) == 8 &&
              offsetof(GlBinaryTechnique, passOffset) == 20);

struct GlBinaryPass {
    u32 id;
    u32 size;
    u32 renderCount;     // render-state block words {mask 0-31, mask 32-63, values}
    s32 renderOffset;
    u32 samplerCount;    // one state-block index per sampler
    s32 samplerOffset;
    u32 pixelShader;     // index into the chunk's shaders
    u32 vertexShader;    // at or above shaderCount: a generated vertex shader
    u32 texCoordCount;   // texture-coordinate words and index words, one each per output
    s32 texCoordOffset;
    s32 indexOffset;
    u32 vertexMode;
    u32 passFlags;
};
static_assert(sizeof(GlBinaryPass) == 52);
static_assert(offsetof(GlBinaryPass, renderOffset) == 12 && offsetof(GlBinaryPass, samplerOffset) == 20 &&
              offsetof(GlBinaryPass, pixelShader) == 24 && offsetof(GlBinaryPass, texCoordOffset) == 36 &&
              offsetof(GlBinaryPass, indexOffset) == 40 && offsetof(GlBinaryPass, passFlags) == 48);

// True when every part of the chunk lies inside its 8 + size bytes and holds together: word
// alignment of every array, names terminated inside, shader data records whole (with register
// counts of at least 1), state-block indices below the count, at most 7 samplers and texture
// coordinates per pass, state blocks whose word count matches their masks and that set only
// states the state layer applies, "TECH" and "PASS" ids, pixel shader indices below the shader
// count that name pixel shaders, and vertex shader indices that name vertex shaders.
bool GlShaderBinaryCheck(const GlBinaryChunk* chunk);

// The technique for a shader quality (checked chunk): none at quality 0 or without techniques;
// else the first whose letter the quality allows ('h' 3, 'm' 2, 'l' 1), a technique with any
// other letter at once (logged "Invalid shader technique name for %u."), else the last one.
u32 GlShaderBinaryChooseTechnique(const GlBinaryChunk* chunk, u32 quality, u32 shaderId);

// The anisotropy the device wants sampler blocks raised to: 16, 8, 4 or 0 for none.
u32 GlShaderBinaryAnisotropyLevel(const GlContext* context);
// Appends the sampler block (count >= 1, matching its mask) to *out, raised to the level: a block
// that sets point minification, mip filter none or point, or an anisotropy above the level, or
// any block at level 0, is appended unchanged; otherwise minification, mip filter and maximum
// anisotropy become 3, 2 and the level. Returns the appended word count.
u32 GlShaderBinaryRaiseBlock(const u32* block, u32 count, u32 level, std::vector<u32>* out);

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

    const GlBinaryChunk* m_data          = nullptr;  // while there are passes
    u32                  m_technique     = GL_BINARY_NONE;
    u32                  m_materialFlags = 0;
    u32                  m_targetMask    = 0;  // bit per material layer that is a render target
    std::vector<Pass>    m_passes;

private:
    const GlBinaryTechnique* Technique() const;
    bool                     BuildPass(const GlBinaryPass* data, u32 level, u32 indexCount, const u32* indexTable);
    void                     ReleasePasses();
};

// The factory of the shader objects' layer: a new object, registered in the context.
CGlShader* GlShaderBinaryCreate(GlContext* context, u32 shaderId);
