// Material shader objects: one per material shader id of the graphics core, kept in the context's
// shaderArray and shader list, each knowing its material's passes. Per draw they choose the vertex
// shader and the GL program, bind the program's samplers and uniform block and upload the
// material constants.
//
//   CGlShader                     base of the two kinds (precompiled material shaders and
//                                 texture-stage shaders) with its program records
//   GlProgram                     one linked program of a (fragment, vertex shader) pair
//   GlShaderKinds, GlShaderSetKinds  the factories of the two kinds
//   GlShaderGet, GlShaderRelease, GlShaderPrepare, GlShaderApplyPass   the shader-object table
//   GlShaderSelect                vertex shader, program and constants of a draw pass
//
// Back-end thread only, with the context's GL context current.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

#include <unordered_map>

// ---- Pass outputs ----------------------------------------------------------------------------------
// Every out array of ApplyPass and GetPassVertexInfo holds GL_PASS_OUTPUTS words; the counts handed
// out are at most SHADER_MAX_STAGES (7).
constexpr u32 GL_PASS_OUTPUTS = 8;
constexpr u32 GL_PASS_NONE    = 0xFFFFFFFF;  // "none": a sampler without layer, an output without transform,
                                             // a pass without material pixel or vertex shader (generated)

// Pass flags word
constexpr u32 GL_PASS_NO_COLOR       = 0x4;     // colour mask all off
constexpr u32 GL_PASS_ALPHA_ONLY     = 0x8;     // only alpha is written
constexpr u32 GL_PASS_DEPTH_LEQUAL   = 0x10;    // a pass after the first keeps less-or-equal, not equal
constexpr u32 GL_PASS_NO_DEPTH_TEST  = 0x20;
constexpr u32 GL_PASS_NO_DEPTH_WRITE = 0x40;
constexpr u32 GL_PASS_BUMP_MATRIX    = 0x400;   // outputs with GL_INDEX_BUMP set bumpEnvMat[i]
constexpr u32 GL_PASS_TEX_TRANSFORM  = 0x800;   // outputs with an index word get grTexTrans<i>
constexpr u32 GL_PASS_HALF_TEXEL     = 0x1000;  // texture lookups move by half a texel

// Index word: the model's texture transform number in the low 8 bits, or GL_PASS_NONE
constexpr u32 GL_INDEX_TRANSFORM_MASK = 0xFF;
constexpr u32 GL_INDEX_BUMP           = 0x100;  // the transform also gives the bump-environment matrix
// texGen word: the output's source coordinates have three components for its transform
constexpr u32 GL_TEXGEN_TRANSFORM_3D = 0x10000;

// Vertex mode word: draw flag GL_DRAW_VERTEX_MODE_8 sets GL_VERTEX_MODE_8
constexpr u32 GL_VERTEX_MODE_8       = 0x8;
constexpr u32 GL_DRAW_VERTEX_MODE_8  = 0x800;
constexpr u32 GL_DRAW_NO_FOG         = 0x100;  // draw flags: the vertex shader computes no fog

constexpr u32 GL_PROGRAM_CACHED_LOCATIONS = 256;  // uniform locations whose last value a program keeps
constexpr u32 GL_SHADER_NOT_READY         = 7;    // GlShaderPrepare: the object has no usable data yet

// ---- Program records --------------------------------------------------------------------------------
struct GlProgram {
    u32    fragmentShader = 0;
    u32    vertexShader   = 0;
    GLuint program        = 0;
    bool   isDefault      = false;  // the pair did not link: the cache's default program, not ours to delete
    GLint  clipPlaneLocation = -1;  // GLSL_CLIP_PLANE_UNIFORM, -1 when the program has none
    float  clipPlane[4]{};          // its last value (zero at creation, as GL's)
    float  values[GL_PROGRAM_CACHED_LOCATIONS][4]{};     // uniform table: last value sent to each location
    float  constants[GL_PROGRAM_CACHED_LOCATIONS][4]{};  // constant table of GlUniformSetConst; both zero at creation
};

// Program records of one shader object by HashKey64 of (fragment shader | vertex shader << 32).
using GlProgramSet = std::unordered_map<u64, GlProgram*, GlSizeHash>;
constexpr u64 GlProgramKey(u32 fragmentShader, u32 vertexShader) {
    return (u64)fragmentShader | ((u64)vertexShader << 32);
}

// ---- Shader objects ---------------------------------------------------------------------------------
// Constructing an object registers it in the context's shaderArray (the slot must exist) and
// shader list; destroying it empties the slot, deletes its programs (never the default program)
// and leaves the list.
class CGlShader {
public:
    CGlShader(GlContext* context, u32 shaderId);
    virtual ~CGlShader();
    CGlShader(const CGlShader&)            = delete;
    CGlShader& operator=(const CGlShader&) = delete;

    // Sets the pass's render and sampler states, selects its fragment shader into
    // drawSelected.fragmentShader and hands out the pass outputs: the constant list of the fragment
    // shader (null for none), sampler count and material layer per sampler (GL_PASS_NONE: no
    // texture), texture-coordinate output count with one texGen word and one index word per output,
    // and the pass flags word. 0 when the pass does not exist, else 1.
    virtual u32 ApplyPass(u32 pass, const GlShaderConstList** constants, u32* samplerCount, u32* layers,
                          u32* texCoordCount, u32* texGen, u32* indexWords, u32* passFlags) = 0;
    virtual u32 GetPassCount() const = 0;
    // Pixel shader id of the pass (GL_PASS_NONE: the fragment shader is generated) and its sampler count.
    virtual void GetPassPixelInfo(u32 pass, u32* pixelShaderId, u32* samplerCount) const = 0;
    // Vertex shader id (GL_PASS_NONE: generated), vertex mode word, texGen count and words.
    virtual void GetPassVertexInfo(u32 pass, u32* vertexShaderId, u32* vertexMode, u32* texGenCount,
                                   u32* texGen) const = 0;
    virtual bool IsReady() const = 0;  // the object has usable data

    // The program record of (fragmentShader, vertexShader) for drawing `pass`: found, or linked
    // (default program when the link fails), made current and set up. The record is current and in
    // use when this returns.
    GlProgram* GetProgram(u32 pass, u32 fragmentShader, u32 vertexShader);

    GlContext*       m_context;
    u32              m_shaderId;
    TLink<CGlShader> m_link;
    GlProgramSet     m_programs;
};

// ---- Object table -----------------------------------------------------------------------------------
// Makes an object of one kind for a shader id; the object registers itself.
using GlShaderFactory = CGlShader* (*)(GlContext* context, u32 shaderId);
struct GlShaderKinds {
    GlShaderFactory binary = nullptr;  // precompiled material shaders; null: every material uses stages
    GlShaderFactory stage  = nullptr;  // texture-stage shaders
};
// The back end's kinds are the factories GlShaderBinaryCreate (GlShaderBinary.h) and
// GlShaderStageCreate (GlShaderStage.h); a kind not in the tree yet is null here.
// Replaces the process-wide factories and returns the ones before (tests put their own in).
GlShaderKinds GlShaderSetKinds(GlShaderKinds kinds);
GlShaderKinds GlShaderGetKinds();

// The object of a shader id, made on first use: a precompiled material shader when the core has
// precompiled data for the id and that object has passes, else a texture-stage shader.
CGlShader* GlShaderGet(GlContext* context, u32 shaderId);
void       GlShaderRelease(GlContext* context, u32 shaderId);  // destroys the id's object, if any
u32        GlShaderPrepare(GlContext* context, u32 shaderId);  // 0 when ready, else GL_SHADER_NOT_READY
// 0 without passes; else sets *isLastPass and returns the object's ApplyPass.
u32 GlShaderApplyPass(GlContext* context, u32 shaderId, u32 pass, const GlShaderConstList** constants,
                      u32* samplerCount, u32* layers, u32* texCoordCount, u32* texGen, u32* indexWords,
                      u32* passFlags, bool* isLastPass);

// ---- Per-draw selection -----------------------------------------------------------------------------
// One material constant value of a draw.
struct GlMatConstValue {
    u32   id;  // the core's material constant id
    float value[4];
};

// Uniform location table: one word per built-in constant id, register count << 16 | location, or
// GL_LOCATION_NONE when the program has no such uniform.
constexpr u32 GL_LOCATION_NONE = 0xFFFFFFFF;

struct GlShaderDraw {
    GlContext*             context;
    u32                    shaderId;
    u32                    drawFlags;
    u32                    pass;
    u32                    fvf;
    u32                    dirLightCount;    // up to 8
    u32                    pointLightCount;  // up to 8
    const GlMatConstValue* constants;        // sorted by id
    u32                    constantCount;
    u32*                   locations;        // GL_CONST_MATERIAL words, filled
};

// The vertex-shader generator key of a pass: light counts (each kept to 7), hazeMode from the
// context's fog and haze and the draw flags, and the vertex mode word.
u32 GlShaderGenKey(const GlContext* context, u32 drawFlags, u32 vertexMode, u32 dirLightCount, u32 pointLightCount);

// Builds the generator key, selects the vertex shader and program of the pass into drawSelected,
// fills the location table and uploads the material constants that changed.
void GlShaderSelect(const GlShaderDraw* draw);
