// The draw path of the OpenGL ES 3 back end: draw batches, the uniforms every draw sets (transforms,
// lights, fog, haze, material constants, texture transforms) and the state commands that feed them
// (lights, fog, haze, clip planes).
//
//   GlDrawBatch, GlDrawResetState                         a batch; the draw state's template
//   GlDrawSetGroupMatrixSource                             the items' group matrices (tests script them)
//   IGlDeviceSetLight, ...SetFog, ...SetHaze, ...SetClipPlanes   the state commands
//   GlDrawSetLights, GlDrawSetTransforms, GlDrawSetConstants,
//   GlDrawSetTexTransforms, GlDrawSetPerturbation,
//   GlDrawSetClipPlane                                     uniforms of one draw
//   GlUniformSet, GlUniformSetConst, GlUniformSetArray      cached uniform writes on the current program
//   GlMatrixMultiply, GlMatrixInvert, GlMatrixTranspose     4 x 4 row-major matrices (row vectors)
//   GlDrawTime                                              grTime of a file time
//
// GL has a depth range of -1..1: depth 0..1 is mapped by the projection. One user clip plane keeps
// what lies on its side (plane distance >= 0) and leaves depth alone: the vertex shaders compute
// the distance from the plane in clip space (GlslSetClipDistance). Back-end thread only, with the
// context current.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Buffer/GrMatrix4.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlContext.h"
#include "Engine/Gr/Gles3/GlShaderCache.h"

struct GlBatchEntry;

// Flags of the draw-state record
constexpr u32 GL_DRAW_STATE_NO_DEPTH_TEST    = 0x80;
constexpr u32 GL_DRAW_STATE_NO_DEPTH_WRITE   = 0x100;
constexpr u32 GL_DRAW_STATE_FACTOR_COLOR     = 0x20000;    // texture factor = the item's colour
constexpr u32 GL_DRAW_STATE_FACTOR_ZERO      = 0x40000;    // texture factor = 0
constexpr u32 GL_DRAW_STATE_LIT              = 0x80000;
constexpr u32 GL_DRAW_STATE_DEPTH_KEEP       = 0x400000;   // with SORTED_DEPTH: depth is written
constexpr u32 GL_DRAW_STATE_NO_WRITE_MASK    = 0x3800000;
constexpr u32 GL_DRAW_STATE_SORTED_DEPTH     = 0x4000000;
constexpr u32 GL_DRAW_STATE_PASS_BIAS        = 0x40000000;  // passes after the first get a depth bias
// Flags of a draw item
constexpr u32 GL_DRAW_ITEM_DEPTH_EQUAL   = 0x4;
constexpr u32 GL_DRAW_ITEM_DEPTH_LEQUAL  = 0x40;  // later passes keep less-or-equal
constexpr u32 GL_DRAW_ITEM_NO_FOG        = 0x100;
constexpr u32 GL_DRAW_ITEM_NO_DIR_LIGHTS = 0x1000;
constexpr u32 GL_DRAW_ITEM_SORTED        = 0xE0000;

// Performance counters the batch adds to
constexpr u32 GL_PERF_DRAWS            = 2;
constexpr u32 GL_PERF_FIRST_PASS_BINDS = 6;
constexpr u32 GL_PERF_BINDS            = 7;

constexpr float GL_LIGHT_RANGE_MAX = 1e19f;

// Where a drawn item's group matrices come from: count x 3 rows of 4 floats (the first three
// columns of each group's object-to-world matrix). The core's DdiModelGetGroupMatrices3x4, which
// has no slot in the callback table, is called directly; tests that script the core put their
// own source in its place (null: the core's again).
using GlGroupMatricesProc = void (*)(u32 modelId, u32 submodel, u32* count, const float** rows);
void GlDrawSetGroupMatrixSource(GlGroupMatricesProc source);

// 0, or 3 when the render target failed. Asserts "context->devContext".
u32  GlDrawBatch(GlContext* context, const DdiCmdDrawBatch* cmd);
void GlDrawResetState(GlContext* context);  // the draw state from its template, GL state to match
// The window's fragment depth test against rtDepthTexture on or off: the fragment state's value and
// the texture on GL_DEPTH_SAMPLER_UNIT, changed only when the value changes.
void GlDrawWindowDepthTest(GlContext* context, bool on);
// The clip plane of the draw's frustum (zero without one) into the selected program's uniform,
// sent only when it changed.
void GlDrawSetClipPlane(GlContext* context, GlDrawSelected* selected);

u32 IGlDeviceSetLight(GlContext* context, const DdiCmdSetLight* cmd);  // asserts "slot < 32"
u32 IGlDeviceSetFog(GlContext* context, const DdiCmdSetFog* cmd);
u32 IGlDeviceSetHaze(GlContext* context, const DdiCmdSetHaze* cmd);
// count planes of four floats follow the record (the caller checked its size).
u32 IGlDeviceSetClipPlanes(GlContext* context, const DdiCmdSetClipPlanes* cmd);

// One drawable item of a batch.
struct GlBatchEntry {
    const DdiCmdDraw*      item;
    const DdiCmdDrawGroup* group;
    const DdiCmdDrawState* state;
    u32                    flattened;
    void*                  vertex;  // IGles3::GlBufferAlloc*
    void*                  index;
    u32                    fvf;
    u32                    vertexCount;
    s32                    next;  // -1 at the end
};

void GlDrawSetLights(GlContext* context, GlDrawSelected* selected);
void GlDrawSetTransforms(GlContext* context, GlDrawSelected* selected, const GlBatchEntry* entry);
// The pass's constant list: {id, range word} pairs.
void GlDrawSetConstants(GlContext* context, GlDrawSelected* selected, const GlShaderConstList* constants,
                        const GlBatchEntry* entry);
void GlDrawSetTexTransforms(GlContext* context, const GlBatchEntry* entry, GlDrawSelected* selected,
                            const u32* texGen, const u32* indexWords);
void GlDrawSetPerturbation(GlContext* context, const GlBatchEntry* entry, u32 count, const u32* indexWords);

// Location words: GL_LOCATION_NONE, or rows << 16 | location.
void GlUniformSet(GlContext* context, u32 locationWord, const float value[4]);       // bit patterns compared
void GlUniformSetConst(GlContext* context, u32 locationWord, const float value[4]);  // float compare, NaN a change
void GlUniformSetArray(GlContext* context, u32 locationWord, const float* rows);     // (word >> 16) vec4 rows

inline void GlMatrixMultiply(float out[16], const float a[16], const float b[16]) {
    GrMatrix4Multiply(out, a, b);
}
inline void GlMatrixInvert(float m[16]) {
    GrMatrix4Invert(m);
}
inline void GlMatrixTranspose(float m[16]) {
    GrMatrix4Transpose(m);
}

// grTime: (fileTime mod 8 hours) in seconds.
float GlDrawTime(u64 fileTime);
