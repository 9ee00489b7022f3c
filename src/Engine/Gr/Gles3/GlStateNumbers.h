// The Direct3D 9 style state numbering the OpenGL ES 3 back end's layers keep, and the fragment
// uniform block the render-state translation (GlShaderState.h) fills.
//
//   SHADER_MAX_STAGES, GL_*      textures of a pass and the texture units (the sizes of the state
//                                tables: Engine/Gr/BackEnd/BackEndStateTables.h)
//   DRS_*, DSS_*, DTSS_*, DCMP_*  Direct3D 9 numbers of the states and comparisons the back end maps
//   GlFragmentRenderState        the 208-byte std140 uniform block every generated fragment shader reads
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/BackEnd/BackEndStateTables.h"

#include <cstddef>

// ---- State tables ---------------------------------------------------------------------------------
constexpr u32 SHADER_MAX_STAGES          = 7;   // textures of one pass
constexpr u32 GL_SAMPLER_UNITS           = 8;   // sampler objects, bound to texture units 0-7
constexpr u32 GL_DEPTH_SAMPLER_UNIT      = 8;   // the depth-comparison sampler's unit

// Render states
constexpr u32 DRS_FILLMODE         = 8;
constexpr u32 DRS_ALPHATESTENABLE  = 15;
constexpr u32 DRS_SRCBLEND         = 19;
constexpr u32 DRS_DESTBLEND        = 20;
constexpr u32 DRS_CULLMODE         = 22;
constexpr u32 DRS_ALPHAREF         = 24;
constexpr u32 DRS_ALPHAFUNC        = 25;
constexpr u32 DRS_ALPHABLENDENABLE = 27;
constexpr u32 DRS_FOGENABLE        = 28;
constexpr u32 DRS_FOGCOLOR         = 34;
constexpr u32 DRS_STENCILPASS      = 55;
constexpr u32 DRS_STENCILFUNC      = 56;
constexpr u32 DRS_TEXTUREFACTOR    = 60;

// Sampler states
constexpr u32 DSS_ADDRESSU      = 1;
constexpr u32 DSS_ADDRESSV      = 2;
constexpr u32 DSS_ADDRESSW      = 3;
constexpr u32 DSS_MAGFILTER     = 5;
constexpr u32 DSS_MINFILTER     = 6;
constexpr u32 DSS_MIPFILTER     = 7;
constexpr u32 DSS_MIPMAPLODBIAS = 8;
constexpr u32 DSS_MAXANISOTROPY = 10;

// Texture-stage states that have defaults
constexpr u32 DTSS_COLOROP                = 1;
constexpr u32 DTSS_COLORARG1              = 2;
constexpr u32 DTSS_COLORARG2              = 3;
constexpr u32 DTSS_ALPHAOP                = 4;
constexpr u32 DTSS_ALPHAARG1              = 5;
constexpr u32 DTSS_ALPHAARG2              = 6;
constexpr u32 DTSS_BUMPENVMAT00           = 7;  // 7-10: the bump matrix
constexpr u32 DTSS_BUMPENVMAT11           = 10;
constexpr u32 DTSS_TEXCOORDINDEX          = 11;
constexpr u32 DTSS_TEXTURETRANSFORMFLAGS  = 24;

// Comparison functions (alpha test, stencil, depth)
constexpr u32 DCMP_NEVER        = 1;
constexpr u32 DCMP_LESS         = 2;
constexpr u32 DCMP_EQUAL        = 3;
constexpr u32 DCMP_LESSEQUAL    = 4;
constexpr u32 DCMP_GREATER      = 5;
constexpr u32 DCMP_NOTEQUAL     = 6;
constexpr u32 DCMP_GREATEREQUAL = 7;
constexpr u32 DCMP_ALWAYS       = 8;

// ---- Fragment uniform block -----------------------------------------------------------------------
// Uniform block "GlFragmentRenderState" (instance gr_fragmentRenderState), std140, buffer binding 0.
// discardSettings: x alpha test on (1) or off (0); y alpha reference in 0..1 (-1 while off);
// z depth test against s_fragmentDepth on; w the alpha comparison as its DCMP_* number (1-8): a
// fragment is kept when `alpha <comparison> reference` holds.
struct GlFragmentRenderState {
    float textureFactor[4];
    float fogColor[4];         // -1 in all four while fog is off
    float samplerBiases[2][4];  // stage n: vector n / 4, component n % 4
    float bumpEnvMat[8][4];     // stage n: m00, m01, m10, m11
    float discardSettings[4];
};
static_assert(sizeof(GlFragmentRenderState) == 208);
static_assert(offsetof(GlFragmentRenderState, fogColor) == 16);
static_assert(offsetof(GlFragmentRenderState, samplerBiases) == 32);
static_assert(offsetof(GlFragmentRenderState, bumpEnvMat) == 64);
static_assert(offsetof(GlFragmentRenderState, discardSettings) == 192);
constexpr u32 GL_UNIFORM_BINDING_FRAGMENT_STATE = 0;
