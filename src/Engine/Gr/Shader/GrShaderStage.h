// Shader stages and passes: the vocabulary the core and the back ends share to describe how a
// material's textures are combined, one pass at a time within a back end's stage limit.
//
//   GR_TEXOP_*                texture operations (layer, stage and pass-blend operations)
//   GR_TEXFLAG_*              layer and stage flags
//   GR_STAGE_ARG_*            a stage's input selection bits
//   GR_SHADER_*               the shader-flag word handed out with every pass
//   DdiShaderStage            one stage record; a pass is its stages followed by one terminator
//   GrTexOpReversed, GrTexOpIsLoad, GrTexOpIsAlphaSensitive, GrTexOpArg   per-operation facts
//   GrShaderLayerFlagsFit, GrShaderCheckLayerFlags   the layer-flag rules: kept?, asserted
//   GrShaderDefaultPass       the pass used whenever a shader cannot produce one
//   GrStageBuildPass          the stage splitter: layer list -> the records of one pass
//   GrStageLayerPass          a layer list's pass as the back ends receive it (splitter + inputs)
//   GrShaderBuildLayers, GrShaderBuildPasses, GrShaderBuildProgram   shaders from creation data
//   GrShaderPassFromLayers, GrShaderPassFromRecords                  one pass of a built shader
//
// Material data from files is checked by the material loader before any of this sees it: every
// check here is an assertion on our own callers.
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>
#include <vector>

// ---- Texture operations ----------------------------------------------------------------------------
// "layer" is this layer's colour, "below" the result of the layers before it (or, for a pass's
// blend, the frame).
constexpr u32 GR_TEXOP_LOAD                    = 0;
constexpr u32 GR_TEXOP_LOAD_ALPHA_TEST         = 1;
constexpr u32 GR_TEXOP_LOAD_ALPHA_TEST_INV     = 2;
constexpr u32 GR_TEXOP_ADD                     = 3;
constexpr u32 GR_TEXOP_ADD_ALPHA               = 4;
constexpr u32 GR_TEXOP_ALPHA_ADD               = 5;
constexpr u32 GR_TEXOP_ADD_SMOOTH              = 6;
constexpr u32 GR_TEXOP_BLEND                   = 7;
constexpr u32 GR_TEXOP_BLEND_INV               = 8;
constexpr u32 GR_TEXOP_BLEND_COLOR             = 9;
constexpr u32 GR_TEXOP_BLEND_COLOR_INV         = 10;
constexpr u32 GR_TEXOP_BLEND_PREMULTIPLIED     = 11;
constexpr u32 GR_TEXOP_ADD_ALPHA_INV           = 12;
constexpr u32 GR_TEXOP_MODULATE                = 13;
constexpr u32 GR_TEXOP_MODULATE_2X             = 14;
constexpr u32 GR_TEXOP_MODULATE_INV            = 15;
constexpr u32 GR_TEXOP_KEEP                    = 16;  // as an alpha operation: alpha untouched
constexpr u32 GR_TEXOP_LOAD_ALPHA_TEST_INV_REV = 17;
constexpr u32 GR_TEXOP_LOAD_ALPHA_TEST_REV     = 18;
constexpr u32 GR_TEXOP_ALPHA_ADD_REV           = 19;
constexpr u32 GR_TEXOP_ADD_ALPHA_REV           = 20;
constexpr u32 GR_TEXOP_BLEND_INV_REV           = 21;
constexpr u32 GR_TEXOP_BLEND_REV               = 22;
constexpr u32 GR_TEXOP_BUMP_ENV                = 23;
constexpr u32 GR_TEXOPS                        = 24;  // also "none"
constexpr u32 GR_TEXOP_FIRST_EFFECT            = 16;  // below: the operations a layer may use

// ---- Layer and stage flags -------------------------------------------------------------------------
constexpr u32 GR_TEXFLAG_ADD_ARG             = 0x1;
constexpr u32 GR_TEXFLAG_MODULATE_ARG        = 0x2;
constexpr u32 GR_TEXFLAG_MODULATE_2X_ARG     = 0x4;
constexpr u32 GR_TEXFLAG_OP_ARG_MASK         = 0x7;
constexpr u32 GR_TEXFLAG_ARG_COLOR_CONST     = 0x8;
constexpr u32 GR_TEXFLAG_ARG_ALPHA_CONST     = 0x10;
constexpr u32 GR_TEXFLAG_ARG_COLOR_DIFFUSE   = 0x20;
constexpr u32 GR_TEXFLAG_ARG_ALPHA_DIFFUSE   = 0x40;
constexpr u32 GR_TEXFLAG_ARG_COLOR_MASK      = 0x28;
constexpr u32 GR_TEXFLAG_ARG_ALPHA_MASK      = 0x50;
constexpr u32 GR_TEXFLAG_CLAMP_U             = 0x80;
constexpr u32 GR_TEXFLAG_CLAMP_V             = 0x100;
constexpr u32 GR_TEXFLAG_TRANSFORM           = 0x800;
constexpr u32 GR_TEXFLAG_PROJECTED           = 0x1000;
constexpr u32 GR_TEXFLAG_ANISOTROPIC         = 0x2000;
constexpr u32 GR_TEXFLAG_LOD_BIAS_POS        = 0x4000;
constexpr u32 GR_TEXFLAG_LOD_BIAS_NEG        = 0x8000;
constexpr u32 GR_TEXFLAG_MIP_POINT           = 0x10000;
constexpr u32 GR_TEXFLAG_MIP_LINEAR          = 0x20000;
constexpr u32 GR_TEXFLAG_ALPHA_TEST_ONLY     = 0x40000;
constexpr u32 GR_TEXFLAG_PASS_FLAG           = 0x80000;   // runs on to the end of the pass/material
constexpr u32 GR_TEXFLAG_DXTL                = 0x100000;
constexpr u32 GR_TEXFLAG_TEXTURE_IDENTITY    = 0x200000;
constexpr u32 GR_TEXFLAG_WIREFRAME           = 0x400000;  // starts a pass; runs on like PASS_FLAG
constexpr u32 GR_TEXFLAG_BUMP                = 0x800000;
constexpr u32 DDI_TEXFLAG_PROCEDURAL_3D      = 0x1000000;

// ---- Stage inputs (args): input A / input B; none of an input's bits means "below" -----------------
constexpr u32 GR_STAGE_ARG_A_COLOR_TEXTURE      = 0x1;
constexpr u32 GR_STAGE_ARG_A_ALPHA_TEXTURE      = 0x2;
constexpr u32 GR_STAGE_ARG_A_COLOR_CONST        = 0x4;
constexpr u32 GR_STAGE_ARG_A_ALPHA_CONST        = 0x8;
constexpr u32 GR_STAGE_ARG_A_COLOR_DIFFUSE      = 0x10;
constexpr u32 GR_STAGE_ARG_A_ALPHA_DIFFUSE      = 0x20;
constexpr u32 GR_STAGE_ARG_A_COLOR_COMPLEMENT   = 0x40;
constexpr u32 GR_STAGE_ARG_A_ALPHA_COMPLEMENT   = 0x80;
constexpr u32 GR_STAGE_ARG_B_COLOR_CONST        = 0x100;
constexpr u32 GR_STAGE_ARG_B_ALPHA_CONST        = 0x200;
constexpr u32 GR_STAGE_ARG_B_COLOR_DIFFUSE      = 0x400;
constexpr u32 GR_STAGE_ARG_B_ALPHA_DIFFUSE      = 0x800;
constexpr u32 GR_STAGE_ARG_B_COLOR_COMPLEMENT   = 0x1000;
constexpr u32 GR_STAGE_ARG_B_ALPHA_COMPLEMENT   = 0x2000;
constexpr u32 GR_STAGE_ARG_ANY_CONST            = 0x30C;
constexpr u32 GR_STAGE_ARG_ANY_DIFFUSE          = 0xC30;

// ---- Shader flags ---------------------------------------------------------------------------------
constexpr u32 GR_SHADER_ALLOW_ANISOTROPIC = 0x2;
constexpr u32 GR_SHADER_CULL_CCW          = 0x4;
constexpr u32 GR_SHADER_CULL_CW           = 0x8;
constexpr u32 GR_SHADER_CULL_NONE         = 0x10;
constexpr u32 GR_SHADER_NO_DEPTH_TEST     = 0x80;
constexpr u32 GR_SHADER_CARRIED_A         = 0x20;    // material flags the back ends read (Gr.h)
constexpr u32 GR_SHADER_CARRIED_B         = 0x40;
constexpr u32 GR_SHADER_NO_DEPTH_WRITE    = 0x100;
constexpr u32 GR_SHADER_VERTEX_PROGRAM_A  = 0x800;
constexpr u32 GR_SHADER_BINARY_VERTEX_FLAG = 0x1000;  // the back ends add 0x10 to each pass's vertexFlags
constexpr u32 GR_SHADER_SORT_ORDER_1      = 0x2000;
constexpr u32 GR_SHADER_BUMP              = 0x4000;
constexpr u32 GR_SHADER_VERTEX_PROGRAM_B  = 0x8000;
constexpr u32 GR_SHADER_CARRIED_D         = 0x10000;
constexpr u32 GR_SHADER_USES_CONST_COLOR  = 0x20000;
constexpr u32 GR_SHADER_USES_DXTL         = 0x40000;
constexpr u32 GR_SHADER_USES_DIFFUSE      = 0x80000;
constexpr u32 GR_SHADER_GENERATED_COORDS  = 0x100000;
constexpr u32 GR_SHADER_ORDER_DEPENDENT   = 0x400000;
constexpr u32 GR_SHADER_STENCIL_INCR      = 0x800000;
constexpr u32 GR_SHADER_STENCIL_DECR      = 0x1000000;
constexpr u32 GR_SHADER_STENCIL_TEST      = 0x2000000;
constexpr u32 GR_SHADER_TRANSLUCENT       = 0x4000000;
constexpr u32 GR_SHADER_NO_LOAD           = 0x8000000;
constexpr u32 GR_SHADER_PROGRAM           = 0x10000000;
constexpr u32 GR_SHADER_VERTEX_PROGRAM    = 0x20000000;
constexpr u32 GR_SHADER_WIREFRAME         = 0x40000000;
constexpr u32 GR_SHADER_CARRIED_C         = 0x80000000;
constexpr u32 GR_SHADER_CREATE_MASK       = 0xB381B9FE;  // the bits that come from the creation call
// What a shader takes of its creation's flags: the mask's bits and the two that material flags
// may force beside deriving them (0x800000 -> USES_CONST_COLOR, 0x1000000 -> USES_DIFFUSE).
constexpr u32 GR_SHADER_CALLER_MASK       = GR_SHADER_CREATE_MASK | GR_SHADER_USES_CONST_COLOR | GR_SHADER_USES_DIFFUSE;

// ---- Stage record -----------------------------------------------------------------------------------
// Nine 32-bit words. In a terminator: args 0 (0x7FFFFFFF in stored pass and program passes),
// colorOp the pass's frame blend, alphaOp GR_TEXOPS, texFlags the pass's running 0x80000 and
// 0x400000, texLayer -1, texArray and texTransform 0x7FFFFFFF, the programs' DDI ids or -1.
struct DdiShaderStage {
    u32 args;
    u32 colorOp;
    u32 alphaOp;
    u32 texFlags;
    s32 texLayer;       // index in the material's texture set, -1 none
    s32 texArray;       // texture-coordinate array, -1 none, -2/-3 generated; 0x7FFFFFFF no texture
    s32 texTransform;   // texture transform, -1 none
    s32 pixelProgram;   // DDI id in a terminator, else -1
    s32 vertexProgram;  // likewise
};
static_assert(sizeof(DdiShaderStage) == 36);
static_assert(offsetof(DdiShaderStage, texLayer) == 16 && offsetof(DdiShaderStage, vertexProgram) == 32);

constexpr s32 GR_STAGE_NO_ARRAY     = 0x7FFFFFFF;
constexpr u32 GR_STAGE_LAYERS_MAX   = 32;  // the splitter's layer masks are 32 bits
constexpr u32 GR_DEFAULT_PASS_COUNT = 2;

// ---- Per-operation facts ----------------------------------------------------------------------------
u32  GrTexOpReversed(u32 op);          // the same result with layer and below exchanged; GR_TEXOPS none
bool GrTexOpIsLoad(u32 op);            // LOAD, LOAD_ALPHA_TEST, LOAD_ALPHA_TEST_INV
bool GrTexOpIsAlphaSensitive(u32 op);  // the operation reads or decides by an alpha
u32  GrTexOpArg(u32 layerFlags);       // the operation that joins a texture with its layer argument

// The layer-flag rules on each layer (identity needs an argument operation, an argument
// operation needs an argument and the reverse, one colour and one alpha argument at most, DXTL
// without an argument operation) and over all layers (no DXTL beside a constant argument):
// whether a list keeps them (for data from files), and the assertion that it does.
bool GrShaderLayerFlagsFit(u32 layerCount, const u32* flags);
void GrShaderCheckLayerFlags(u32 layerCount, const u32* flags);

// Writes the default pass (vertex colour replacing the frame: one stage and a terminator).
void GrShaderDefaultPass(DdiShaderStage stages[GR_DEFAULT_PASS_COUNT]);

// The stage splitter. op[i] < GR_TEXOP_FIRST_EFFECT, 1 <= layerCount <= GR_STAGE_LAYERS_MAX.
// stageCounts[p] for p < pass: the record counts those passes used (as this call returned them);
// stageCounts[pass]: the back end's limit on entry, the pass's record count on return. Writes the
// records of `pass` with colorOp, alphaOp, texFlags, texLayer and pixelProgram (-1) set; the others
// are the layer pass's to complete. Replays the earlier passes: cost grows with `pass`.
void GrStageBuildPass(u32 layerCount, const u32* op, const u32* flags, u32 pass, u32* stageCounts,
                      DdiShaderStage* stages, bool* lastPass);

// A layer list's pass as handed to a back end: the splitter's records completed with inputs,
// texture arrays and transforms (texArray/texTransform per layer) and programs -1. flags are the
// layer flags as the shader stores them (creation cleaned them).
void GrStageLayerPass(u32 layerCount, const u32* op, const u32* flags, const s32* texArray,
                      const s32* texTransform, u32 pass, u32* stageCounts, DdiShaderStage* stages,
                      bool* lastPass);

// ---- Shader builders ----------------------------------------------------------------------------------
// What the material entry points build from creation data: the derived shader flags, the texture
// array and transform ranges and the records or layer arrays the passes are answered from. The
// creation's own shader flags are taken under GR_SHADER_CALLER_MASK. Broken creation data asserts.

struct GrShaderLayers {
    u32              shaderFlags = 0, texArrayRange = 0, texTransformRange = 0;
    std::vector<u32> op, flags;                // flags cleaned: see GrShaderBuildLayers
    std::vector<s32> texArray, texTransform;   // texTransform -1 on layers without GR_TEXFLAG_TRANSFORM
};
struct GrShaderPasses {
    u32                         shaderFlags = 0, texArrayRange = 0, texTransformRange = 0;
    std::vector<u32>            recordCounts;  // per pass: its stages + 1
    std::vector<DdiShaderStage> records;       // every pass's stages followed by its terminator
};

// A layer's flags and transform as a layer shader keeps them: GR_TEXFLAG_ALPHA_TEST_ONLY only on
// operations 1, 2, 4, 5, 7 and 8; DDI_TEXFLAG_PROCEDURAL_3D for a negative texArray, else no
// GR_TEXFLAG_PROJECTED; texTransform -1 without GR_TEXFLAG_TRANSFORM.
void GrShaderCleanLayer(u32 op, s32 texArray, u32* flags, s32* texTransform);

// Layers (1 .. GR_STAGE_LAYERS_MAX, ops below GR_TEXOP_FIRST_EFFECT); texArray/texTransform may
// be null (0 / -1 for every layer).
GrShaderLayers GrShaderBuildLayers(u32 layerCount, const u32* texOp, const u32* texFlags, const s32* texArray,
                                   const s32* texTransform, u32 shaderFlags);
// Explicit passes: stageCount[p] stages each; the per-stage arrays run over all passes, stageArgs,
// texFlags, texArray and texTransform may be null (0, 0, 0, -1). Pass blends 17-22 are stored as
// 1, 2, 4, 5, 7, 8.
GrShaderPasses GrShaderBuildPasses(u32 passCount, const u32* bufferOp, const u32* stageCount, const s32* texLayer,
                                   const u32* stageArgs, const u32* colorOp, const u32* alphaOp, const u32* texFlags,
                                   const s32* texArray, const s32* texTransform, u32 shaderFlags);
// Program passes: per pass the pixel and vertex program's DDI ids (-1 none; vertexIds may be null)
// and its texture count; the per-texture arrays run over all passes and may be null.
GrShaderPasses GrShaderBuildProgram(u32 passCount, const s32* pixelIds, const s32* vertexIds, const u32* textureCount,
                                    const u32* texFlags, const s32* texArray, const s32* texTransform,
                                    const u32* frameBlend, u32 shaderFlags);

// A pass of stored records: false with the default pass (stageCounts[pass] = 2) when the limit in
// stageCounts[pass] is below the pass's record count. pass < pass count.
bool GrShaderPassFromRecords(const GrShaderPasses& shader, u32 pass, u32* stageCounts, DdiShaderStage* stages,
                             bool* lastPass);
// A pass of a layer shader: always succeeds (the splitter cuts passes to the limit).
void GrShaderPassFromLayers(const GrShaderLayers& shader, u32 pass, u32* stageCounts, DdiShaderStage* stages,
                            bool* lastPass);
