// The "DX9S" chunk of a material with precompiled shaders, as material data carries it: Direct3D 9
// shader streams, sampler-state records and techniques of passes. Both render back ends read it
// through the checks here, so that a downloaded chunk is bounded and held together the same way
// whichever back end draws it.
//
//   GrShaderChunk, GrShaderStateBlock,     the byte layouts (offsets count from the field that
//   GrShaderTechnique, GrShaderPass        holds them)
//   GrShaderDataCheck, GrShaderDataHash    one shader data record: whole, and its content hash
//   GrShaderChunkRules, GrShaderChunkCheck the whole chunk, against the states a back end applies
//   GrShaderChunkChooseTechnique           the technique for a quality and the adapter's versions
//   GrShaderRaiseSamplerBlock              a sampler block raised to anisotropic filtering
//   GrShaderChunkElement, GrShaderChunkArray  typed reads of a checked chunk
//
// No state; any thread.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"

#include <cstddef>
#include <vector>

constexpr u32 GR_SHADER_CHUNK_ID         = 0x53395844;  // "DX9S" in memory order
constexpr u32 QMAT_DATA_CHUNK_TECHNIQUE  = 0x48434554;  // "TECH"
constexpr u32 QMAT_DATA_CHUNK_PASS       = 0x53534150;  // "PASS"
constexpr u32 GR_SHADER_CHUNK_NONE       = 0xFFFFFFFF;  // no technique, no slot, no index
constexpr u32 GR_SHADER_CHUNK_MAX_STAGES = 7;           // samplers of one pass
constexpr u32 GR_SHADER_CHUNK_MAX_TEXGEN = 7;           // texGen words of one pass
constexpr u32 GR_SHADER_PIXEL_VERSION    = 0xFFFF0000;  // version tokens from here up are pixel shaders

// The chunk's header. `size` counts the bytes after the first two words; the three arrays hold
// offsets (each from its own element) to sampler-state records, shader data records and techniques.
struct GrShaderChunk {
    u32 id;
    u32 size;
    u32 stateBlockCount;
    s32 stateBlockOffset;
    u32 shaderCount;
    s32 shaderOffset;
    u32 techniqueCount;
    s32 techniqueOffset;
};
static_assert(sizeof(GrShaderChunk) == 32);
static_assert(offsetof(GrShaderChunk, stateBlockOffset) == 12 && offsetof(GrShaderChunk, shaderOffset) == 20 &&
              offsetof(GrShaderChunk, techniqueOffset) == 28);

// A sampler-state record: the material texture slot it reads (GR_SHADER_CHUNK_NONE for none) and
// its sampler-state block {mask, one value per set bit}.
struct GrShaderStateBlock {
    u32 slot;
    u32 wordCount;
    s32 wordOffset;
};
static_assert(sizeof(GrShaderStateBlock) == 12 && offsetof(GrShaderStateBlock, wordOffset) == 8);

// A technique; the first letter of its name gives its quality ('h', 'm', 'l'). `versions` holds the
// lowest pixel-shader version in its low half and the lowest vertex-shader version in its high half
// (major << 8 | minor each).
struct GrShaderTechnique {
    u32 id;
    u32 size;
    s32 nameOffset;
    u32 reserved;
    u32 passCount;
    s32 passOffset;  // array of passCount offsets to GrShaderPass records
    u32 versions;
};
static_assert(sizeof(GrShaderTechnique) == 28 && offsetof(GrShaderTechnique, nameOffset) == 8 &&
              offsetof(GrShaderTechnique, passOffset) == 20 && offsetof(GrShaderTechnique, versions) == 24);

struct GrShaderPass {
    u32 id;
    u32 size;
    u32 renderCount;     // render-state block words {mask 0-31, mask 32-63, values}
    s32 renderOffset;
    u32 samplerCount;    // one sampler-state record index per stage
    s32 samplerOffset;
    u32 pixelShader;     // index into the chunk's shaders
    u32 vertexShader;    // at or above shaderCount: a generated vertex shader
    u32 texGenCount;     // texGen words and transform slots, one each per output
    s32 texGenOffset;
    s32 transformOffset;
    u32 lighting;        // lighting flags of the generated vertex shader's key
    u32 passFlags;
};
static_assert(sizeof(GrShaderPass) == 52);
static_assert(offsetof(GrShaderPass, renderOffset) == 12 && offsetof(GrShaderPass, samplerOffset) == 20 &&
              offsetof(GrShaderPass, pixelShader) == 24 && offsetof(GrShaderPass, texGenOffset) == 36 &&
              offsetof(GrShaderPass, transformOffset) == 40 && offsetof(GrShaderPass, passFlags) == 48);

// The token that ends every shader stream.
constexpr u32 GR_SHADER_END_TOKEN = 0x0000FFFF;

// True when the record of `shader` lies whole within its 8 + size bytes: every array inside it and
// word aligned, every name terminated inside it, at least one token, the last counted one the end
// token.
bool GrShaderDataCheck(const DdiShaderData* shader);
// The content hash of checked data: the byte-table hash over the tokens, the register words and the
// characters of every name, in that order. Records with equal content have equal hashes.
u32 GrShaderDataHash(const DdiShaderData* shader);

// What a back end's state layer can apply and put back: the render states (bits of 0-31 and 32-63)
// and sampler states a block may name.
struct GrShaderChunkRules {
    u32 renderStates[2];
    u32 samplerStates;
};

// True when every part of the chunk lies inside its 8 + size bytes and holds together: word
// alignment of every array, names terminated inside, shader data records whole (GrShaderDataCheck)
// with register counts of at least 1, "TECH" and "PASS" ids, state blocks whose word count matches
// their masks and that name only the rules' states, at most 7 stages and texGen words per pass,
// sampler-state record indices below their count, pixel shader indices below the shader count
// that name pixel shaders, vertex shader indices that name vertex shaders, and texGen words the
// vertex-shader generator can serve (none of coordinates 14 or 15, coordinate 13 only as the
// plain word 13; -1 for none).
bool GrShaderChunkCheck(const GrShaderChunk* chunk, const GrShaderChunkRules& rules);

// The technique of a checked chunk for a shader quality and the adapter's shader versions (major
// << 8 | minor): none at quality 0; else, among the techniques the adapter can run, the first whose
// letter the quality allows ('h' 3, 'm' 2, 'l' 1), one with any other letter at once (logged
// "Invalid shader technique name for %u." with shaderId), else the last one the adapter can run.
u32 GrShaderChunkChooseTechnique(const GrShaderChunk* chunk, u32 quality, u32 shaderId, u32 pixelVersion,
                                 u32 vertexVersion);

// Appends the sampler block (count >= 1, matching its mask) to *out, raised to the anisotropy
// level: a block that sets point minification, mip filter none or point, or an anisotropy above
// the level, and any block at level 0, is appended unchanged; otherwise minification, mip filter
// and maximum anisotropy become 3, 2 and the level. True when the block was raised.
bool GrShaderRaiseSamplerBlock(const u32* block, u32 count, u32 level, std::vector<u32>* out);

// The element at `index` of the offset array whose offset field is `field`, and the array an
// offset field points at (checked chunks only).
template <typename T>
const T* GrShaderChunkElement(const void* field, u32 index) {
    const u8* array   = (const u8*)field + *(const s32*)field;
    const u8* element = array + (size_t)index * 4;
    return (const T*)(element + *(const s32*)element);
}
template <typename T>
const T* GrShaderChunkArray(const void* field) {
    return (const T*)((const u8*)field + *(const s32*)field);
}
