// The shader-token to GLSL translator: Direct3D 9 vs/ps 1.x-3.0 token streams become GLSL ES
// 3.00 text, plus the two helpers that compile GLSL text and link a program.
//
//   GlslCreateVertexShader, GlslCreatePixelShader   translate and compile; 0 when either fails
//   GlslCompileSource, GlslLinkProgram               ready GLSL text; program linking
//   GlslFragmentRenderStateText, GlslFragmentEpilogueText   fixed texts for fragment generators
//   GlslTranslate                                    the translation alone (no GL calls)
//   GlslAttribLocation                               attribute location of a vertex-format field
//
// Token streams come from material files, so every read is bounded by the stream's token count
// and anything malformed fails the translation (0, the caller's default shader); nothing is
// logged here, the caller reports. The translator keeps static scratch rings: back-end thread
// only, not re-entrant.
#pragma once

#include "Base/Os/Types.h"

#include <string>

constexpr u32 GLSL_FRAGMENT_SHADER = 0x8B30;  // GL_FRAGMENT_SHADER
constexpr u32 GLSL_VERTEX_SHADER   = 0x8B31;  // GL_VERTEX_SHADER

// What one translation reads. A range word names constant registers: low 16 bits the first
// register, high 16 bits the count; rangeNames[i] is the uniform of range i.
struct GlslTranslateInput {
    const u32*         tokens         = nullptr;
    u32                tokenCount     = 0;
    u32                rangeCount     = 0;
    const char* const* rangeNames     = nullptr;
    const u32*         rangeWords     = nullptr;
    u32                fvf            = 0;  // vertex shaders: the vertex format of the attributes
    u32                flipMask       = 0;  // pixel shaders: samplers whose V axis is upside down
    u32                projectionMask = 0;  // pixel shaders 1.0-1.3: samplers read projected
};

// Translates one token stream. True with the shader type and text; false (text empty) for a
// stream that cannot be translated, with a short reason in *outReason when given.
bool GlslTranslate(const GlslTranslateInput& input, u32* outShaderType, std::string* outText,
                   const char** outReason = nullptr);

// GL shader name or 0. Translation and compile failures return 0 and log nothing.
u32 GlslCreateVertexShader(const u32* tokens, u32 tokenCount, u32 rangeCount, const char* const* rangeNames,
                           const u32* rangeWords, u32 fvf);
u32 GlslCreatePixelShader(const u32* tokens, u32 tokenCount, u32 rangeCount, const char* const* rangeNames,
                          const u32* rangeWords, u32 flipMask, u32 projectionMask);
u32 GlslCompileSource(u32 shaderType, u32 length, const char* text);  // GL shader or 0 (deleted on failure)
u32 GlslLinkProgram(u32 vertexShader, u32 fragmentShader);          // GL program or 0 (deleted on failure)

const char* GlslFragmentRenderStateText();  // the uniform block GlFragmentRenderState and s_fragmentDepth
const char* GlslFragmentEpilogueText();     // clip test, alpha test, depth test and fog of every fragment shader

// The user clip plane: every vertex shader ends with its distance dot(gl_Position, gr_clipPlane)
// (the plane in clip space; zero, the uniform's start value, keeps everything), and a point is
// drawn where the distance is >= 0. With GL_EXT_clip_cull_distance the distance goes to
// gl_ClipDistance[0] (the draw enables GL_CLIP_DISTANCE0_EXT); without it, to v_fog.y, and
// every fragment shader discards where the interpolated distance is negative. Chosen when a
// device context is made, before any shader of it is translated.
constexpr const char* GLSL_CLIP_PLANE_UNIFORM = "gr_clipPlane";
void GlslSetClipDistance(bool extension);
bool GlslUsesClipDistance();  // true: the extension's form

// Attribute location of the field `bit` (one vertex-format bit) in a vertex of format fvf, in
// the attribute order of the GL vertex layout; the tangent frame takes three locations.
u32 GlslAttribLocation(u32 fvf, u32 bit);
