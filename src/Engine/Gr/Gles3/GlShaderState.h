// Render-state translation: a context's copy of the Direct3D 9 style render, sampler and
// texture-stage states, applied to GL (blend, cull, stencil, sampler objects) or to the fragment
// uniform block with as few GL calls as possible.
//
//   GlStateInit, GlStateShutdown                      set up and tear down a context's state
//   GlStateRenderDefault, GlStateSamplerDefault, GlStateTssDefault   the default of a state
//   GlStateGetRender, GlStateSetRender                one render state
//   GlStateApplyRenderBlock, GlStateApplySamplerBlock  a material pass's state blocks
//   GlStateUploadUniforms                             sends the fragment uniform block
//
// A render-state block is {mask of states 0-31, mask of states 32-63, one value per set bit in
// ascending state order}; a sampler-state block is {mask, one value per set bit}. A state costs a
// GL call only when its value changes, and the uniform block is sent at most once per block or
// single set. Unsupported values are logged (Debug) and replaced. Back-end thread only, with the
// context's GL context current.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Gles3/GlContext.h"

void GlStateInit(GlContext* context);      // a new or reset context: defaults applied, buffer and samplers made
void GlStateShutdown(GlContext* context);  // destroys the shader objects, samplers and the uniform buffer

// Defaults; a state without one logs "index %u" (Error) and asserts "result != NODEF".
u32 GlStateRenderDefault(u32 state);          // asserts "index < SHADER_RS_COUNT"
u32 GlStateSamplerDefault(u32 state);         // asserts "index < SHADER_SAMPLER_STATE_COUNT"
u32 GlStateTssDefault(int stage, u32 state);  // stage 0 or another (-1: any other); asserts "index < SHADER_TSS_COUNT"
bool GlStateHasRenderDefault(u32 state);      // state < SHADER_RS_COUNT

u32  GlStateGetRender(const GlContext* context, u32 state);  // the value while set or pinned, else the default
void GlStateSetRender(GlContext* context, u32 state, u32 value);
// Asserts "count >= 2", "count == 2 + bits" and "state == term".
void GlStateApplyRenderBlock(GlContext* context, u32 count, const u32* words);
// Asserts "stage < GL_SAMPLER_UNITS", "count >= 1", "count == 1 + bits" and "state == term".
void GlStateApplySamplerBlock(GlContext* context, u32 stage, u32 count, const u32* words);
void GlStateUploadUniforms(GlContext* context);  // 208 bytes, GL_DYNAMIC_DRAW
