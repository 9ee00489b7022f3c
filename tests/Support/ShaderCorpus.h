// Shader assembly programs of every shader model the translator reads (vs 1.1-3.0, ps 1.1-3.0)
// that together use every opcode it translates. Vertex programs read the vertex format
// SHADER_CORPUS_FVF (position, normal, diffuse, two coordinate sets) and constants c0-c15
// (c0-c3 the identity matrix); pixel programs read constants c0-c5 and 2-D samplers s0-s3.
// `oracle` marks the programs MojoShader translates too (it has no GLSL for ps 1.4 and for
// relative addressing without a constant table).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 SHADER_CORPUS_FVF       = 0x30D;
// The programs define their own literals from c20 upwards, clear of the constants a test loads. A
// new program must count matrix instructions by rows: m4x3 with c11 reads c11, c12 and c13, still
// below 16.
constexpr u32 SHADER_CORPUS_VS_CONSTS = 16;
// Pixel programs 1.x put their literals in c7, the last constant those models have, and later ones
// use c10 and c11, so a def never hides one of the loaded constants.
constexpr u32 SHADER_CORPUS_PS_CONSTS = 6;

struct ShaderCorpusEntry {
    const char* name;
    // The version token has to follow the opening parenthesis of the raw string directly, and each
    // dcl_ has to start its line, since ShaderFixPs3Usages looks for dcl_ at line starts only.
    const char* source;
    // False here means there is no ShaderMojoGlsles text to compare with, so such an entry needs
    // another check; ShaderAssemble is a separate step.
    bool        oracle;
    // Names are separated by spaces and use the older register names even for vs_3_0, where o1
    // declared as color appears as oD0 and o3 declared as texcoord1 as oT1. Pixel programs hold
    // nullptr.
    const char* outputs;  // vertex programs: the outputs a pass-through pixel program shows
};

// Results are folded so that several instructions show in one output. In the first program oT0 is
// slt * 0.25 + sge, so 0, 0.25, 1 and 1.25 tell the four outcomes apart. In the vs_2_0 loop r6
// starts at 0.25 and gains c4 three times, which makes oT2 equal to 0.0625 + 0.75 * c4.
inline constexpr ShaderCorpusEntry SHADER_CORPUS_VS[] = {
    {"vs_1_1 arithmetic", R"(vs_1_1
def c20, 0.5, 0.25, 2.0, 1.0
dcl_position v0
dcl_normal v1
dcl_color v2
dcl_texcoord0 v3
dcl_texcoord1 v4
m4x4 oPos, v0, c0
add r0, v2, c4
sub r1, v3, -c5
mad r2, v1, c20.x, c20.y
mul r3, r0, r2
min r4, r3, c20.w
max r4, r4, -c20.w
mov oD0, r4
rcp r5.x, c20.z
rsq r5.y, v3.x
dp3 r5.z, v1, c6
dp4 r5.w, v2, c6
mul oD1, r5, c20.y
slt r6, v3, c20.x
sge r7, v4, c20.x
mad oT0, r6, c20.y, r7
exp r8.x, v3.x
log r8.y, v4.y
frc r9.xy, v3
mov r8.zw, r9.xxxy
mul oT1, r8, c20.y
expp r10.z, v3.y
logp r10.w, v4.x
m3x3 r11.xyz, v1, c7
mov r10.xy, r11
mov oT2, r10
m3x2 r12.xy, v1, c10
m4x3 r13.xyz, v2, c11
mov r12.zw, r13.xxxy
mov oT3, r12
)",
     true, "oD0 oD1 oT0 oT1 oT2 oT3"},
    {"vs_1_1 matrices", R"(vs_1_1
dcl_position v0
dcl_normal v1
dcl_color v2
dcl_texcoord0 v3
m4x4 oPos, v0, c0
m3x4 r0, v1, c4
mul oD0, r0, c8
m4x4 r1, v2, c9
mov oT0, r1
)",
     true, "oD0 oT0"},
    {"vs_2_0 functions", R"(vs_2_0
def c20, 0.5, 0.25, 2.0, 1.0
def c21, -1.5500992e-006, -2.1701389e-005, 0.0026041667, 0.00026041668
def c22, -0.020833334, -0.125, 1.0, 0.5
defi i0, 3, 0, 0, 0
dcl_position v0
dcl_normal v1
dcl_color v2
dcl_texcoord0 v3
m4x4 oPos, v0, c0
mov r0, c20.y
sincos r0.xy, v3.x, c21, c22
mad oD0, r0, c20.x, c20.x
mov r1.w, c20.w
crs r1.xyz, v1, v2
lrp r2, v3.x, v1, v2
mov oD1, r2
nrm r3.xyz, v1
mov r3.w, c20.x
mad oT0, r3, c20.x, c20.x
pow r4, v2.x, c20.z
abs r5, -v1
add oT1, r4, r5
mov r6, c20.y
rep i0
add r6, r6, c4
endrep
mul oT2, r6, c20.y
)",
     true, "oD0 oD1 oT0 oT1 oT2"},
    {"vs_3_0 outputs and branches", R"(vs_3_0
def c20, 0.5, 0.25, 2.0, 1.0
dcl_position v0
dcl_color v2
dcl_texcoord0 v3
dcl_position o0
dcl_color o1
dcl_texcoord0 o2
dcl_texcoord1 o3
m4x4 o0, v0, c0
if_gt v3.x, c20.x
mov r0, v2
else
mov r0, c4
endif
mov o1, r0
mov o2, v3
slt r1, v3.yxyx, c20.x
mul o3, r1, c5
)",
     true, "oD0 oT0 oT1"},
};

// Loops and dependent reads feed the final colour so that an error in them shows. In ps_3_0 the
// loop runs r1 = r1 * 0.5 + c0 twice from 0.25, giving 0.0625 + 1.5 * c0. In ps_1_4 the second
// texld samples at r1, which texcrd filled before the phase.
inline constexpr ShaderCorpusEntry SHADER_CORPUS_PS[] = {
    {"ps_1_1 combiners", R"(ps_1_1
def c7, 0.5, 0.25, 0.75, 1.0
tex t0
mul r0, t0, v0
mad_sat r1, v1, c0, r0
lrp r0, c1, r1, t0
add_d2 r1, r0, v1_bias
sub r1, r1, 1-v0
dp3_sat r1.rgb, v0_bx2, c2_bx2
+mov r1.a, c7.y
cnd r0, r0.a, r1, c3
mul_x2 r0, r0, c7.x
)",
     true, nullptr},
    {"ps_1_3 dot products", R"(ps_1_3
tex t0
tex t1
dp4 r0, t0, c0
add r0, r0, -t1
mul_sat r0, r0, v0
)",
     true, nullptr},
    {"ps_1_4 phases", R"(ps_1_4
def c7, 0.5, 0.25, 0.75, 1.0
texld r0, t0
texcrd r1.xyz, t1
mul r0, r0, c7.x
phase
texld r2, r1
mad r0, r2, v0, r0
)",
     false, nullptr},
    {"ps_2_0 texturing", R"(ps_2_0
def c10, 0.5, 0.25, 0.75, 1.0
dcl v0
dcl v1
dcl t0
dcl t1
dcl_2d s0
dcl_2d s1
texld r0, t0, s0
texldp r1, t1, s1
texldb r2, t0, s1
mul r0, r0, v0
mad r0, r1, c0, r0
lrp r0, c10.y, r2, r0
dp2add r3, t0, c1, c10.x
cmp r4, r3.x, r0, v1
rcp r5.x, c10.x
rsq r5.y, c10.z
frc r5.z, t1.x
exp r5.w, c10.y
mul r4, r4, r5
log r6.x, c10.z
pow r6.y, c10.x, c10.z
nrm r7.xyz, t0
abs r7.w, t1.y
min r6.zw, r7.xyxy, c2
max r6, r6, c3
add r0, r4, r6
mov oC0, r0
)",
     true, nullptr},
    {"ps_2_0 kill", R"(ps_2_0
def c10, 0.5, 0.25, 0.75, 1.0
dcl t0
dcl_2d s0
sub r0, t0, c10.x
texkill r0
texld r1, t0, s0
mov oC0, r1
)",
     true, nullptr},
    {"ps_3_0 inputs, branches and derivatives", R"(ps_3_0
def c10, 0.5, 0.25, 0.75, 1.0
def c11, 8.0, 4.0, 0.0, 0.0
defi i0, 2, 0, 0, 0
dcl_texcoord0 v0
dcl_texcoord1 v1
dcl_color0 v2
dcl_2d s0
texld r0, v0, s0
if_lt v1.x, c10.x
mul r0, r0, v2
else
add r0, r0, -v2
endif
mov r1, c10.y
rep i0
mad r1, r1, c10.x, c0
endrep
dsx r2, v0
dsy r3, v0
abs r3, r3
mad r2.xy, r2, c11.x, r3
texldl r4, v1, s0
add r0, r0, r1
mad r0.xy, r2, c10.y, r0
mad oC0, r4, c10.y, r0
)",
     true, nullptr},
};
