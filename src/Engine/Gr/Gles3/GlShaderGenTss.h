// The texture-stage fragment-shader generator: one pass's Direct3D 9 texture-stage states become a
// GLSL ES 3.00 fragment shader written directly as text.
//
//   GlShaderGenTssFragment   generate and compile; GL shader or 0 (the cache's default stands in)
//   GlShaderGenTssText       the generation alone: the shader text, or nullptr for rejected words
//   CGlTssShaderGen          one generation's state (stack object)
//
// Input words per stage, in stage order: a texture-stage-state group {mask, one value per set bit,
// lowest bit first} and a sampler-state group of the same form, which is skipped. The words come
// from material data: a group that runs past the word count, more than seven stage records, a
// coordinate-set index of 8 or more, or a disabled operation on a written line is logged
// (severity "Error") and rejected. The text buffer and the argument ring are program-wide:
// back-end thread only, not re-entrant.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 TSS_GEN_MAX_STAGES    = 7;
constexpr u32 TSS_GEN_STATE_SLOTS   = 32;
constexpr u32 TSS_GEN_COORD_SETS    = 8;       // v_texcoord0-7
constexpr u32 TSS_GEN_UNSET         = 0xFFFFFFFF;
constexpr u32 TSS_USAGE_DIFFUSE     = 0x1;     // stage-usage word: the vertex side writes v_output0
constexpr u32 TSS_PASS_HALF_TEXEL   = 0x1000;  // pass flags word: lookups move by half a texel

// Direct3D 9 texture operations (D3DTOP_*) and argument selectors and modifiers (D3DTA_*)
constexpr u32 DTOP_DISABLE = 1, DTOP_SELECTARG1 = 2, DTOP_SELECTARG2 = 3, DTOP_MODULATE = 4, DTOP_MODULATE2X = 5,
              DTOP_MODULATE4X = 6, DTOP_ADD = 7, DTOP_ADDSIGNED = 8, DTOP_ADDSIGNED2X = 9, DTOP_SUBTRACT = 10,
              DTOP_ADDSMOOTH = 11, DTOP_BLENDDIFFUSEALPHA = 12, DTOP_BLENDTEXTUREALPHA = 13,
              DTOP_BLENDFACTORALPHA = 14, DTOP_BLENDTEXTUREALPHAPM = 15, DTOP_BLENDCURRENTALPHA = 16,
              DTOP_PREMODULATE = 17, DTOP_MODULATEALPHA_ADDCOLOR = 18, DTOP_BUMPENVMAP = 22;
constexpr u32 DTA_SELECTMASK = 0xF, DTA_DIFFUSE = 0, DTA_CURRENT = 1, DTA_TEXTURE = 2, DTA_TFACTOR = 3,
              DTA_SPECULAR = 4, DTA_TEMP = 5, DTA_CONSTANT = 6, DTA_COMPLEMENT = 0x10, DTA_ALPHAREPLICATE = 0x20;
constexpr u32 DTSS_CONSTANT = 32;  // has no slot a stream can set: always unset

class CGlTssShaderGen {
public:
    CGlTssShaderGen(TArray<char>* text, u32 flipMask, u32 projectionMask, u32 stageUsage, u32 passFlags);

    // Parses the words and writes the text; false (text left partial) for rejected words.
    bool Generate(u32 wordCount, const u32* words);

    const char* FormatArg(u32 opState, u32 arg, u32 stage, const char* suffix);
    void        WriteOp(const char* channel, u32 op, u32 arg1, u32 arg2, u32 stage);

private:
    bool Parse(u32 wordCount, const u32* words);
    u32  State(u32 stage, u32 state) const { return m_states[stage][state]; }
    u32  StateOr(u32 stage, u32 state, u32 fallback) const;
    u32  CoordSet(u32 stage) const;

    TArray<char>* m_text;
    u32           m_flipMask, m_projectionMask, m_stageUsage, m_passFlags;
    u32           m_stageCount = 0;
    u32           m_coordMask  = 0;
    u32           m_states[TSS_GEN_MAX_STAGES][TSS_GEN_STATE_SLOTS];
};

// The program-wide text of the last generation, or nullptr when the words were rejected.
const char* GlShaderGenTssText(u32 flipMask, u32 projectionMask, u32 stageUsage, u32 passFlags, u32 wordCount,
                               const u32* words);
u32 GlShaderGenTssFragment(u32 flipMask, u32 projectionMask, u32 stageUsage, u32 passFlags, u32 wordCount,
                           const u32* words);
