// The fixed-function vertex-shader generator of the render back ends. A key (generator flags,
// the core's vertex format, one texGen word per output, bone count) becomes a Direct3D 9 vertex
// shader 1.1 token stream and the list of built-in constants the stream reads.
//
//   ShaderGenBuildVertexShader   one generation into the caller's token and constant arrays
//   SHADER_GEN_*, TEXGEN_*        generator flag fields and texGen word bits
//   SHADER_CONST_*                ids of the built-in constants the generated code reads
//                                 (ShaderConst.h, shared with the back ends)
//
// The constant list holds pairs {id, first register | register count << 16} in order of first
// use. Ordinary constants take c0-c52 in that order, grBones always starts at c53 with three
// registers per bone, and the float literals follow the ordinary constants (behind the bone
// palette when they would reach it). Keys come from our own code; texGen words come from
// material data, so a word the generator cannot serve is logged (severity "Error") and its output
// gets zeros. No state survives a call.
//
// A key that needs more constant registers (or temporaries) than a vs_1_1 shader has never ends
// the program: the generator drops, in this order and one at a time, omni lights from the last,
// directional lights down to the first, the texture transforms of the texGen words from the last
// word, and the first directional light, until the shader fits, and logs one line (severity
// "Error") for the key. When even that does not fit (a bone palette too large) the token stream
// is left empty and the caller draws with its default shader.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/ShaderGen/ShaderConst.h"

// Generator flags
constexpr u32 SHADER_GEN_DIR_LIGHTS_MASK  = 0x7;     // directional lights, bits 0-2
constexpr u32 SHADER_GEN_OMNI_LIGHTS_SHIFT = 3;      // omni lights, bits 3-5
constexpr u32 SHADER_GEN_HAZE_SHIFT       = 6;       // 0 linear fog, 1 haze, 2 no fog
constexpr u32 SHADER_GEN_DIFFUSE          = 0x100;   // primary colour output oD0
constexpr u32 SHADER_GEN_DUAL_LIGHTING    = 0x200;   // secondary colour output oD1
constexpr u32 SHADER_GEN_EYE_DOT_NORMAL   = 0x400;   // light terms weighted by eye . normal
constexpr u32 SHADER_GEN_WRAP_LIGHTING    = 0x800;   // directional term (0.5 N.L + 0.5)^2
constexpr u32 SHADER_GEN_HALF_COLOR       = 0x1000;  // lit colours written times 0.5
constexpr u32 SHADER_GEN_MAX_LIGHTS       = 7;       // of each kind

// texGen words
constexpr u32 TEXGEN_NONE        = 0xFFFFFFFF;  // the output gets zeros
constexpr u32 TEXGEN_COORD_MASK  = 0xF;         // 0-7 input set, 8 eye, 9 half angle, 10 light, 11 normal, 12 position, 13 depth
constexpr u32 TEXGEN_SPACE_SHIFT = 4;           // 0 object, 1 tangent, 2 view, 3 world
constexpr u32 TEXGEN_XYZW        = 0x100;
constexpr u32 TEXGEN_XYZ         = 0x200;
constexpr u32 TEXGEN_SCALE_BIAS  = 0x400;
constexpr u32 TEXGEN_REFLECT     = 0x2000;
constexpr u32 TEXGEN_MATRIX2     = 0x8000;
constexpr u32 TEXGEN_MATRIX3     = 0x10000;
constexpr u32 TEXGEN_TO_COLOR    = 0x20000;
constexpr u32 TEXGEN_COLOR_SWAP  = 0x40000;
constexpr u32 TEXGEN_DEPTH       = 13;  // the whole word: (z / w, 1 / w) of the clip position

constexpr u32 SHADER_MAX_VS_CONST  = 53;   // ordinary constants end below c53, where grBones starts
constexpr u32 CONST_FLOAT_OFFSET   = 512;  // literal k is written as c(512 + k) until placed

// Writes the shader for the key (empty tokens when no simpler form of it fits; see above).
void ShaderGenBuildVertexShader(TArray<u32>* tokens, TArray<u32>* constList, u32 flags, u32 fvf, u32 texGenCount,
                                const u32* texGen, u32 boneCount);
