// One texture-stage pass as words: the graphics core's nine-word stage entries become the pass's
// header, its texture words, layers and index words, a texture-stage and a sampler-state block per
// entry and the pass's render-state block. Pure data, no GL.
//
//   GlStagePassInput          what one pass's words are built from
//   GlShaderStageBuildPass    entries -> pass words (the fuzz target's entry)
//   GlShaderStageFogColor     the fog colour of a blend mode
//   GlStagePass               read access to one built pass's words
//
// Entries come from material data through the core: a malformed entry fails its pass and never
// asserts.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Shader/GrShaderStage.h"

#include <cstddef>
#include <vector>

constexpr u32 SHADER_MAX_PASSES = 8;

// Argument bits of an entry: colour argument 1, its complement toggle, colour argument 2 and its
// complement; the alpha bits are the colour bits shifted left by one.
constexpr u32 GL_STAGE_ARG1_TEXTURE    = 0x1;
constexpr u32 GL_STAGE_ARG1_FACTOR     = 0x4;
constexpr u32 GL_STAGE_ARG1_DIFFUSE    = 0x10;
constexpr u32 GL_STAGE_ARG1_COMPLEMENT = 0x40;
constexpr u32 GL_STAGE_ARG2_FACTOR     = 0x100;
constexpr u32 GL_STAGE_ARG2_DIFFUSE    = 0x400;
constexpr u32 GL_STAGE_ARG2_COMPLEMENT = 0x1000;

constexpr u32 GL_STAGE_OP_KEEP = 16;  // alpha operation index: the alpha is left as it is
constexpr u32 GL_STAGE_OP_BUMP = 23;  // bump environment map
constexpr u32 GL_STAGE_OPS     = 24;  // operation and blend mode indexes

// Texture flags of an entry
constexpr u32 GL_STAGE_TEX_DIFFUSE        = 0x60;  // the pass reads the vertex colour
constexpr u32 GL_STAGE_TEX_CLAMP_U        = 0x80;
constexpr u32 GL_STAGE_TEX_CLAMP_V        = 0x100;
constexpr u32 GL_STAGE_TEX_PROJECTED      = 0x1000;
constexpr u32 GL_STAGE_TEX_ANISOTROPIC    = 0x2000;
constexpr u32 GL_STAGE_TEX_BIAS_UP        = 0x4000;
constexpr u32 GL_STAGE_TEX_BIAS_DOWN      = 0x8000;
constexpr u32 GL_STAGE_TEX_MIP_POINT      = 0x10000;
constexpr u32 GL_STAGE_TEX_MIP_LINEAR     = 0x20000;
constexpr u32 GL_STAGE_TEX_ALPHA_REF_192  = 0x40000;
constexpr u32 GL_STAGE_TEX_KEEP_EQUAL     = 0x80000;   // clears GL_PASS_DEPTH_LEQUAL
constexpr u32 GL_STAGE_TEX_WIREFRAME      = 0x400000;  // output entry
constexpr u32 GL_STAGE_TEX_BUMP_MATRIX    = 0x800000;

// Material flags a pass reads
constexpr u32 GL_STAGE_MTL_CULL_CCW     = 0x4;
constexpr u32 GL_STAGE_MTL_CULL_CW      = 0x8;
constexpr u32 GL_STAGE_MTL_ALPHA_ONLY   = 0x40;
constexpr u32 GL_STAGE_MTL_NO_COLOR     = 0x1800020;
constexpr u32 GL_STAGE_MTL_STENCIL_INCR = 0x800000;
constexpr u32 GL_STAGE_MTL_STENCIL_DECR = 0x1000000;
constexpr u32 GL_STAGE_MTL_STENCIL_TEST = 0x2000000;
constexpr u32 GL_STAGE_MTL_LEQUAL       = 0x44000000;
constexpr u32 GL_STAGE_MTL_HALF_TEXEL   = 0x80000000;

// texGen words of the generated coordinates and the texGen bits a pass sets
constexpr u32 GL_STAGE_TEXGEN_POSITION     = 44;      // position in view space
constexpr u32 GL_STAGE_TEXGEN_NORMAL       = 43;      // normal in view space
constexpr u32 GL_STAGE_TEXGEN_REFLECTION   = 0x2028;  // eye vector in view space reflected about the normal
constexpr u32 GL_STAGE_TEXGEN_FOUR         = 0x100;   // four components, read projected
constexpr u32 GL_STAGE_TEXGEN_THREE        = 0x200;
constexpr u32 GL_STAGE_TEXGEN_2D_TRANSFORM = 0x8000;
constexpr u32 GL_STAGE_TEXGEN_3D_TRANSFORM = 0x10000;
constexpr u32 GL_STAGE_NONE                = 0xFFFFFFFF;  // texGen, layer or index word of "none"

constexpr u32 GL_STAGE_USAGE_DIFFUSE = 0x1;  // stage-usage word: the vertex side writes the colour

// What a pass's words depend on.
struct GlStagePassInput {
    const DdiShaderStage* entries       = nullptr;
    u32                   count         = 0;  // entries, the output entry included
    u32                   materialFlags = 0;
    bool                  firstPass     = true;
    bool                  anisotropic   = false;  // device metric 12 is 1
    bool                  linearMip     = false;  // the context's mip setting
};

enum class GlStagePassResult {
    Built,
    Unbuildable,  // an operation without a stage form, or programs named in the output entry
    Malformed,    // entry data no core hands out: an index past the tables, a bad coordinate source, ...
};

// Appends one pass's words to *words. On failure *words keeps its size and *reason says why.
GlStagePassResult GlShaderStageBuildPass(const GlStagePassInput& input, std::vector<u32>* words,
                                         const char** reason);

// The fog colour (ARGB) a blend mode draws with; false when it keeps the device's own. Asserts
// "mode < GL_STAGE_OPS".
bool GlShaderStageFogColor(u32 mode, u32* color);

// Read access to one built pass: the words from its start and its entry count.
class GlStagePass {
public:
    GlStagePass(const u32* words, u32 count) : m_words(words), m_count(count) {}

    u32        Count() const { return m_count; }
    u32        BlendMode() const { return m_words[0]; }
    u32        PassFlags() const { return m_words[1]; }
    u32        Usage() const { return m_words[2]; }
    const u32* TexGen() const { return m_words + 3; }
    const u32* Layers() const { return m_words + 3 + m_count; }
    const u32* IndexWords() const { return m_words + 3 + 2 * m_count; }
    const u32* Blocks() const { return m_words + 3 + 3 * m_count; }  // every entry's stage and sampler block
    u32        BlockWords() const;                                   // words of those blocks
    const u32* RenderBlock() const { return Blocks() + BlockWords(); }
    u32        RenderBlockWords() const;
    u32        Size() const { return 3 + 3 * m_count + BlockWords() + RenderBlockWords(); }
    // The texture-stage block and the sampler block of an entry: {mask, one value per set bit}.
    const u32* StageBlock(u32 entry) const;
    const u32* SamplerBlock(u32 entry) const;

private:
    const u32* m_words;
    u32        m_count;
};
