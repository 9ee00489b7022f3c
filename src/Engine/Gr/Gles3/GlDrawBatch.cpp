// The draw batch: its items ordered by state record and, within one order group, by vertex
// format; each shader pass drawn over a run of items with the state record, with its textures,
// lights, program, GL depth and colour state and uniforms.
#include "Engine/Gr/Gles3/GlBuffer.h"
#include "Engine/Gr/Gles3/GlDraw.h"
#include "Engine/Gr/Gles3/GlShader.h"
#include "Engine/Gr/Gles3/GlShaderGlsl.h"
#include "Engine/Gr/Gles3/GlShaderState.h"
#include "Engine/Gr/Gles3/GlTex.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/BackEnd/BackEndDrawOrder.h"
#include "Engine/Gr/GrFvf.h"

#include <cstring>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr GLenum GL_CLIP_DISTANCE0_OF_EXTENSION = 0x3000;  // GL_EXT_clip_cull_distance

// Process-wide: the back end runs on its owner thread only.
std::vector<GlBatchEntry> s_entries;
// Index in s_entries of the first entry to draw. The others follow through GlBatchEntry::next, so
// the vector's own order is not the draw order.
s32                       s_first = -1;

// Fills the GPU buffers of every item while the order is being built: the builder calls the lambda
// for an entry, which copies the fill's result into it and hands back the vertex format. An entry
// left with a null vertex buffer stays in the order and is passed over at the draw.
void BuildBatch(GlContext* context, const DdiCmdDrawBatch* cmd) {
    BackEndDrawBatchBuild(cmd, s_entries, s_first, [context](GlBatchEntry& entry) {
        GlBufferFill fill;
        if (entry.item->hdr.type == DDI_CMD_DRAW_GEOSET)
            GlBufferFillGeoset(context, entry.state ? entry.state->shaderFlags : 0, entry.item, &fill);
        else
            GlBufferFillDynamic(context, entry.item, &fill);
        entry.flattened   = fill.flattened;
        entry.vertex      = fill.vertex;
        entry.index       = fill.index;
        entry.fvf         = fill.fvf;
        entry.vertexCount = fill.vertexCount;
        return fill.fvf;
    });
}

// A material whose data names a texture layer it does not have draws that sampler without texture;
// each such layer is reported once by the context (material ids belong to it).
void ReportLayer(GlContext* context, u32 materialId, u32 layer, u32 count) {
    // Material in the high half, layer in the low half: material 5 with layer 3 gives
    // 0x0000000500000003. The cast must come before the shift, since a 32-bit value cannot be
    // shifted by 32.
    const u64 key = (u64)materialId << 32 | layer;
    std::vector<u64>& reported = context->reportedLayers;
    if (std::find(reported.begin(), reported.end(), key) != reported.end())
        return;
    reported.push_back(key);
    LogMsg(LOG_ERROR, "Texture layer %u of material %u is beyond its %u textures", layer, materialId, count);
}

// Turns the pass's layer numbers into texture ids through the material's list, one per sampler. A
// sampler whose layer is GL_PASS_NONE or beyond the list, or whose item has no group, gets
// DDI_INVALID_ID, so no texture of an earlier item is named for it.
void BindTextures(GlContext* context, const GlBatchEntry* entry, u32 samplerCount, const u32* layers) {
    u32 textures[SHADER_MAX_STAGES];
    u32 count = 0;
    const u32* ids = nullptr;
    if (entry->group)
        context->callbacks.MaterialGetTextures(entry->group->textureSetId, &count, &ids);
    ASSERT(samplerCount <= SHADER_MAX_STAGES);
    for (u32 i = 0; i < samplerCount; ++i) {
        textures[i] = DDI_INVALID_ID;
        if (layers[i] == GL_PASS_NONE || !entry->group)
            continue;
        // The count is checked before ids is read; it also keeps a null ids from being read while
        // count is 0.
        if (layers[i] < count)
            textures[i] = ids[layers[i]];
        else
            ReportLayer(context, entry->group->textureSetId, layers[i], count);
    }
    GlTextureBindStages(context, samplerCount, textures, entry->group ? entry->group->distance : 0.0f);
}

// Sorts the item's lights into directional and omni slots and sums their ambient. Slots are taken
// from the high bit down, so mask 0xA gives slot 3, then slot 1. Once a kind has
// GL_DRAW_MAX_LIGHTS entries, its remaining lower slots are left out.
void CollectLights(GlContext* context, GlDrawSelected* selected, const DdiCmdDraw* item) {
    std::memset(selected->ambient, 0, sizeof(selected->ambient));
    selected->dirCount = selected->omniCount = 0;
    for (u32 mask = item->lightMask; mask;) {
        const u32 slot = MathHighBitPos(mask);
        mask &= ~(1u << slot);
        const GlLight& light = context->lights[slot];
        if (light.type == GL_LIGHT_DIRECTIONAL) {
            if (selected->dirCount < GL_DRAW_MAX_LIGHTS && !(item->materialFlags & GL_DRAW_ITEM_NO_DIR_LIGHTS))
                selected->dirSlots[selected->dirCount++] = slot;
        } else {
            ASSERT_MSG(light.type == GL_LIGHT_OMNI,
                       "(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
            if (selected->omniCount < GL_DRAW_MAX_LIGHTS)
                selected->omniSlots[selected->omniCount++] = slot;
        }
        // Ambient is added for each light in the mask, also for one left out above because its
        // list is full or the item refuses directional lights.
        for (u32 i = 0; i < 3; ++i)
            selected->ambient[i] += light.ambient[i];
    }
}

// Works out depth function, write and test from the state, item and pass flags, then sends GL only
// what differs from the cached values. The order of the tests matters: the later flag checks
// override what the first branch chose.
void SetDepthState(GlContext* context, GlDrawSelected* selected, const GlBatchEntry* entry, u32 pass, u32 passFlags) {
    const u32 stateFlags = entry->state->shaderFlags;
    const u32 itemFlags  = entry->item->materialFlags;
    u32       func;
    bool      write, test = true;
    // The current render target was set without a depth buffer: nothing may be rejected by depth
    // or written to it.
    if (context->depthDisabled) {
        func  = GL_ALWAYS;
        write = false;
    } else {
        // A later pass draws only where its depth equals what is stored, so it lands on the
        // surfaces the first pass left visible. If pass 0 wrote 0.4, pass 1 touches a pixel only
        // at 0.4. Either less-or-equal flag lifts this, which a pass needs when its depth may come
        // out nearer.
        func = pass > 0 && !(passFlags & GL_PASS_DEPTH_LEQUAL) && !(itemFlags & GL_DRAW_ITEM_DEPTH_LEQUAL) ? GL_EQUAL
                                                                                                         : GL_LEQUAL;
        const bool sorted = stateFlags & GL_DRAW_STATE_SORTED_DEPTH;
        // Any single bit of the no-write mask stops depth writes. A sorted-depth state writes only
        // when it also has DEPTH_KEEP and the item carries none of the SORTED bits.
        write = !((stateFlags & GL_DRAW_STATE_NO_WRITE_MASK) || (sorted && !(stateFlags & GL_DRAW_STATE_DEPTH_KEEP)) ||
                  (sorted && (itemFlags & GL_DRAW_ITEM_SORTED)));
    }
    if ((stateFlags & GL_DRAW_STATE_NO_DEPTH_WRITE) || (passFlags & GL_PASS_NO_DEPTH_WRITE))
        write = false;
    if ((stateFlags & GL_DRAW_STATE_NO_DEPTH_TEST) || (passFlags & GL_PASS_NO_DEPTH_TEST))
        test = false;
    if (itemFlags & GL_DRAW_ITEM_DEPTH_EQUAL)
        func = GL_EQUAL;

    if (func != selected->depthFunc) {
        glDepthFunc(func);
        selected->depthFunc = func;
    }
    // IGlDeviceClear switches the mask on through this same cached value. Code that calls
    // glDepthMask without updating the cache would make this comparison skip a call that is
    // needed.
    if ((u8)write != selected->depthWrite) {
        glDepthMask(write ? GL_TRUE : GL_FALSE);
        selected->depthWrite = (u8)write;
    }
    // GL writes no depth while the test is disabled, so turning the test off also stops depth
    // writes, whatever the mask says.
    if ((u8)test != selected->depthTest) {
        if (test)
            glEnable(GL_DEPTH_TEST);
        else
            glDisable(GL_DEPTH_TEST);
        selected->depthTest = (u8)test;
    }
    // Each later pass gets one unit more than the one before: pass 0 has no offset, pass 1 gets
    // -1, pass 2 gets -2. These small whole numbers are exact as floats, so the comparison with
    // the cached value is reliable.
    const float bias = pass > 0 && (stateFlags & GL_DRAW_STATE_PASS_BIAS) ? -(float)pass : 0.0f;
    if (bias != selected->polygonOffset) {
        if (bias != 0) {
            glEnable(GL_POLYGON_OFFSET_FILL);
            glPolygonOffset(1.0f, bias);
        } else {
            glDisable(GL_POLYGON_OFFSET_FILL);
        }
        selected->polygonOffset = bias;
    }
    // Drawing to the window after a render target with depth: the fragment shader tests against
    // the render target's depth texture.
    GlDrawWindowDepthTest(context, test && !context->boundFramebuffer && context->rtDepthTexture);
}

// Bits 0 to 3 stand for red, green, blue and alpha. The mask is 0, 8 or all ones, and
// GL_PASS_NO_COLOR wins when a pass has both flags.
void ApplyColorMask(GlDrawSelected* selected, u32 passFlags) {
    const u32 mask = passFlags & GL_PASS_NO_COLOR ? 0 : passFlags & GL_PASS_ALPHA_ONLY ? 8 : 0xFFFFFFFF;
    if (mask == selected->colorMask)
        return;
    selected->colorMask = mask;
    glColorMask((mask & 1) ? GL_TRUE : GL_FALSE, (mask & 2) ? GL_TRUE : GL_FALSE, (mask & 4) ? GL_TRUE : GL_FALSE,
                (mask & 8) ? GL_TRUE : GL_FALSE);
}

// The factor is state that lasts: an item whose state has neither factor flag keeps the one set by
// an earlier item.
void ApplyTextureFactor(GlContext* context, GlDrawSelected* selected, const GlBatchEntry* entry) {
    const u32 stateFlags = entry->state->shaderFlags;
    u32       factor     = selected->textureFactor;
    if ((stateFlags & GL_DRAW_STATE_FACTOR_ZERO) && selected->textureFactor != 0)
        factor = 0;
    else if ((stateFlags & GL_DRAW_STATE_FACTOR_COLOR) && entry->item->argbColor != selected->textureFactor)
        factor = entry->item->argbColor;
    if (factor == selected->textureFactor)
        return;
    selected->textureFactor = factor;
    GlStateSetRender(context, DRS_TEXTUREFACTOR, factor);
}

// Folds the context's fog switch into the item's own NO_FOG bit, so one comparison covers both.
// GlDrawBatch calls this before a pass is applied and DrawItem calls it again per item; for the
// run's first item the second call finds nothing changed.
void ApplyBatchFog(GlContext* context, GlDrawSelected* selected, const GlBatchEntry* entry) {
    const u32 flags = entry->item->materialFlags | (context->fogEnabled ? 0 : GL_DRAW_ITEM_NO_FOG);
    if (flags == selected->itemFlags)
        return;
    // The XOR leaves only bits that differ, so a change in other item flags updates the cache
    // without touching the fog state.
    const bool fogChanged = (flags ^ selected->itemFlags) & GL_DRAW_ITEM_NO_FOG;
    selected->itemFlags   = flags;
    if (fogChanged)
        GlStateSetRender(context, DRS_FOGENABLE, (flags & GL_DRAW_ITEM_NO_FOG) ? 0 : 1);
}

}  // namespace

void GlDrawWindowDepthTest(GlContext* context, bool on) {
    const float value = on ? 1.0f : 0.0f;
    // The early return also skips the bind, so a new rtDepthTexture is not picked up while the
    // test stays on. IGlDeviceSetRenderTarget therefore turns the test off when it binds a target.
    if (value == context->fragmentState.discardSettings[2])
        return;
    context->fragmentState.discardSettings[2] = value;
    GlStateUploadUniforms(context);
    // The depth unit is left active only for this bind: the texture layer makes and updates
    // textures on the active unit and then gives a sampler unit back what it holds, which would
    // leave the depth unit with no texture while the window's draws still test against it.
    const u32 active = context->texActiveUnit;
    GlTextureBind(context, GL_DEPTH_SAMPLER_UNIT, DDI_TEXTURE_2D, on ? context->rtDepthTexture : 0);
    if (active != GL_DEPTH_SAMPLER_UNIT) {
        glActiveTexture(GL_TEXTURE0 + active);
        context->texActiveUnit = active;
    }
}

// Starts from a default record and carries over only the shader and program selection. Everything
// else cached is dropped, so the GL calls at the end must agree with the record's defaults, or
// later comparisons would skip calls that are needed.
void GlDrawResetState(GlContext* context) {
    GlDrawSelected& selected = context->drawSelected;
    GlDrawSelected  fresh;
    fresh.shader         = selected.shader;
    fresh.fragmentShader = selected.fragmentShader;
    fresh.vertexShader   = selected.vertexShader;
    fresh.program        = selected.program;
    // A value no light slot can have, since slots are below 32.
    for (u32 i = 0; i < GL_DRAW_MAX_LIGHTS; ++i)
        fresh.dirSlots[i] = fresh.omniSlots[i] = 0xFFFFFFFF;
    // No uniform has a location until a program is selected again and fills them in.
    for (u32& word : fresh.locations)
        word = GL_LOCATION_NONE;
    selected = fresh;
    // GL's state as the template says, whatever earlier draws left.
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_POLYGON_OFFSET_FILL);
}

namespace {

// What the shader's current pass hands the draws of its run.
struct PassState {
    // Null when the pass has no constant list; SetItemUniforms then skips the constants.
    const GlShaderConstList* constants    = nullptr;
    u32                      samplerCount = 0, texCoordCount = 0, passFlags = 0;
    u32                      layers[GL_PASS_OUTPUTS]{}, texGen[GL_PASS_OUTPUTS]{}, indexWords[GL_PASS_OUTPUTS]{};
    bool                     isLastPass = true;
};

// Totals of one batch, handed to the performance callback in EndBatch.
struct BatchCounters {
    u32 draws = 0, firstPassBinds = 0, binds = 0;
};

// Sets drawInBatch, which EndBatch clears, so every way out of the draw loop has to go through
// EndBatch. Early returns belong before this call.
void BeginBatch(GlContext* context) {
    context->drawInBatch = 1;
    if (GlslUsesClipDistance()) {
        // Clipping is switched once for the whole batch, not per item. An item without a plane of
        // its own gets a zero plane from GlDrawSetClipPlane; its distance is then 0, which counts
        // as inside, so nothing of it is cut.
        if (context->clipPlanes)
            glEnable(GL_CLIP_DISTANCE0_OF_EXTENSION);
        else
            glDisable(GL_CLIP_DISTANCE0_OF_EXTENSION);
    }
    context->boneCount = context->maxGroupMatrices;
}

// The uniforms of one item in the selected program, after its colour mask and texture factor.
void SetItemUniforms(GlContext* context, GlDrawSelected* selected, const GlBatchEntry* entry, u32 pass,
                     const PassState& state) {
    const DdiCmdDraw* item = entry->item;
    ApplyColorMask(selected, state.passFlags);
    ApplyTextureFactor(context, selected, entry);
    float color[4];
    // The shifts are 16, 8, 0 and 24, turning ARGB into red, green, blue, alpha. 0x80FF4000
    // becomes 1.0, 0.251, 0.0, 0.502.
    for (u32 i = 0; i < 4; ++i)
        color[i] = (float)((item->argbColor >> (i == 3 ? 24 : 16 - 8 * i)) & 0xFF) / 255.0f;
    GlUniformSet(context, selected->locations[SHADER_CONST_MODEL_COLOR], color);

    SetDepthState(context, selected, entry, pass, state.passFlags);
    // These values come from the context, not the item, but uniforms belong to a program and the
    // item may have selected another one. They are therefore set for each item, and the uniform
    // cache drops repeats.
    GlUniformSet(context, selected->locations[SHADER_CONST_HAZE_COLOR], context->fogColor);
    GlUniformSet(context, selected->locations[SHADER_CONST_HAZE_HEIGHT], context->hazeParams);
    GlUniformSet(context, selected->locations[SHADER_CONST_HAZE_PARAMS], context->fogParams);
    GlDrawSetTransforms(context, selected, entry);
    GlDrawSetClipPlane(context, selected);
    if (state.constants)
        GlDrawSetConstants(context, selected, state.constants, entry);
    if (selected->locations[SHADER_CONST_TIME] != GL_LOCATION_NONE) {
        // The clock is read only when the program has a time uniform. The value stays below 28800
        // seconds, where a float still resolves about 2 ms; a full file time would lose that.
        const float t       = GlDrawTime(TimeGetFileTime());
        const float time[4] = {t, t, t, t};
        GlUniformSet(context, selected->locations[SHADER_CONST_TIME], time);
    }
    if (state.passFlags & GL_PASS_TEX_TRANSFORM)
        GlDrawSetTexTransforms(context, entry, selected, state.texGen, state.indexWords);
    if (state.passFlags & GL_PASS_BUMP_MATRIX)
        GlDrawSetPerturbation(context, entry, state.texCoordCount, state.indexWords);
}

// The item's triangles from its buffers.
void DrawGeometry(GlContext* context, const GlBatchEntry* entry) {
    auto* vertex = (IGles3::GlBufferAlloc*)entry->vertex;
    auto* index  = (IGles3::GlBufferAlloc*)entry->index;
    GlBufferBind(context, entry->item, vertex, index);
    u32 first = 0, count = 0;
    if (index) {
        GlBufferAllocGetRange(index, &first, &count);
        // GL takes a byte offset into the bound index buffer, passed as a pointer. Indices are 16
        // bits wide, so a range starting at index 300 begins at byte 600.
        glDrawElements(GL_TRIANGLES, (GLsizei)count, GL_UNSIGNED_SHORT, (const void*)((uintptr_t)first * 2));
    } else {
        GlBufferAllocGetRange(vertex, &first, &count);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)count);
    }
}

// One item with the pass: its textures (when its group, the pass or the state changed), lights,
// fog, program, uniforms and triangles.
void DrawItem(GlContext* context, const GlBatchEntry* entry, u32 pass, bool stateChanged, const PassState& state,
              BatchCounters* counters) {
    GlDrawSelected&   selected = context->drawSelected;
    const DdiCmdDraw* item     = entry->item;
    // Textures depend on the group and on the pass's layers, so neighbouring items that share
    // group, pass and state reuse the bindings already made.
    if (stateChanged || entry->group != selected.group || pass != selected.pass) {
        selected.group = entry->group;
        selected.pass  = pass;
        BindTextures(context, entry, state.samplerCount, state.layers);
        ++counters->binds;
        if (pass == 0)
            ++counters->firstPassBinds;
    }
    // Vertices that carry their own diffuse colour are not lit, even when the state asks for
    // lighting.
    const bool lit = (entry->state->shaderFlags & GL_DRAW_STATE_LIT) && !(entry->fvf & GR_FVF_DIFFUSE);
    if (lit) {
        CollectLights(context, &selected, item);
    } else {
        // The light counts take part in the program's choice, so counts left by a lit item must
        // not reach an unlit one.
        selected.dirCount = selected.omniCount = 0;
    }
    // Fog on or off is part of the program's choice: it is set before the program is.
    ApplyBatchFog(context, &selected, entry);

    GlShaderDraw draw{context,
                      entry->state->shaderId,
                      item->materialFlags,
                      pass,
                      entry->fvf,
                      selected.dirCount,
                      selected.omniCount,
                      (const GlMatConstValue*)item->constants,
                      item->constants ? item->constantCount : 0,
                      selected.locations};
    // Selects the program from the fog, light counts, format and constants settled above. The
    // uniform writes that follow go to the current program through selected.locations, so none of
    // them may move ahead of this call.
    GlShaderSelect(&draw);
    if (lit)
        GlDrawSetLights(context, &selected);
    SetItemUniforms(context, &selected, entry, pass, state);
    DrawGeometry(context, entry);
    ++counters->draws;
}

u32 EndBatch(GlContext* context, const BatchCounters& counters) {
    GlDrawSelected& selected = context->drawSelected;
    context->drawInBatch     = 0;
    GlTextureUnbindAll(context);
    // These are compared by address or id at the next draw. Cleared, they cannot match a record of
    // a later batch that happens to lie at the same address, and that batch binds its textures
    // afresh.
    selected.group     = nullptr;
    selected.frustumId = DDI_INVALID_ID;
    selected.drawState = nullptr;
    if (context->callbacks.PerfAddCounter) {
        context->callbacks.PerfAddCounter(GL_PERF_DRAWS, (s32)counters.draws);
        context->callbacks.PerfAddCounter(GL_PERF_FIRST_PASS_BINDS, (s32)counters.firstPassBinds);
        context->callbacks.PerfAddCounter(GL_PERF_BINDS, (s32)counters.binds);
    }
    return context->renderTargetFailed ? DDI_RESULT_LOST_RESET : DDI_RESULT_OK;
}

}  // namespace

// The entries run in their order by shader state; a run of one state is drawn once per pass of its
// shader, from the run's first entry again for each pass after the first.
u32 GlDrawBatch(GlContext* context, const DdiCmdDrawBatch* cmd) {
    ASSERT_MSG(context->devContext != EGL_NO_CONTEXT, "context->devContext");
    // Runs before the render target check, so the items' buffers are filled even when the batch is
    // then refused.
    BuildBatch(context, cmd);
    if (s_entries.empty())
        return DDI_RESULT_OK;
    if (context->renderTargetFailed)
        return DDI_RESULT_LOST_RESET;

    GlDrawSelected& selected = context->drawSelected;
    BeginBatch(context);
    BatchCounters counters;
    PassState     state;
    // True when the current state's shader has no passes left, so the next change of state starts
    // a new run and does not repeat this one.
    bool          needShader = true;
    u32           pass       = 0;
    s32           runStart   = -1;

    s32 curr = s_first;
    // With entries A1, A2, B and two passes for A's shader, the walk draws A1, A2 with pass 0. B
    // differs while a pass is left, so it returns to A1 and draws A1, A2 with pass 1. Reaching B
    // again, it starts B's run at pass 0.
    for (;;) {
        // The end of the list gives a null entry, which counts as a change of state: the last run
        // still gets its remaining passes before the loop ends.
        GlBatchEntry* entry = curr >= 0 ? &s_entries[(size_t)curr] : nullptr;
        if (entry) {
            selected.item = entry->item;
            ASSERT_MSG(selected.item, "!curr || selected->item");
            ASSERT_MSG(entry->state, "!curr || curr->shader");
        }
        bool stateChanged = false;
        if (!entry || entry->state != selected.drawState) {
            stateChanged = true;
            if (needShader) {
                if (!entry)
                    break;
                selected.drawState = entry->state;
                pass               = 0;
                runStart           = curr;
            } else {
                // The run again with the shader's next pass.
                ++pass;
                // The entry that ended the run is not lost; the walk comes back to it through next
                // after this pass.
                curr          = runStart;
                entry         = &s_entries[(size_t)curr];
                selected.item = entry->item;
            }
            state.constants = nullptr;
            // Fog on or off for the run's first item is decided before the pass sets its fog
            // colour, so that the colour is current at the first fogged draw.
            ApplyBatchFog(context, &selected, entry);
            if (!GlShaderApplyPass(context, selected.drawState->shaderId, pass, &state.constants, &state.samplerCount,
                                   state.layers, &state.texCoordCount, state.texGen, state.indexWords,
                                   &state.passFlags, &state.isLastPass)) {
                // Only this entry is skipped. With drawState null, the next entry starts a run of
                // its own at pass 0, even when it has the same state record.
                needShader         = true;
                selected.drawState = nullptr;
                curr               = entry->next;
                if (context->renderTargetFailed)
                    break;
                continue;
            }
            needShader             = state.isLastPass;
            selected.samplerCount  = state.samplerCount;
            selected.texCoordCount = state.texCoordCount;
        }
        if (entry->vertex)
            DrawItem(context, entry, pass, stateChanged, state, &counters);
        curr = entry->next;
        // A render target that fails during a draw ends the batch early; EndBatch still cleans up,
        // reports the counters and returns the failure.
        if (context->renderTargetFailed)
            break;
    }
    return EndBatch(context, counters);
}
