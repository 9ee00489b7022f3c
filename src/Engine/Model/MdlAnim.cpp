// Model animation and rendering: the per-frame pipeline of ModelRender (world transform, cursor
// advance with cross-fades, sound and attach events, evaluation, linked children, submission),
// the position setters, sounds, the view stack and the level of detail.
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds the view stack, base entry included, so at most eight pushes may be outstanding at once.
constexpr u32 MODEL_VIEW_ABUSE = 9;
// The depth at which MdlRunAttachEvent refuses to build. A model not made by an event has depth 0,
// so a chain can hold eight attached models below it.
constexpr u32 MDL_ATTACH_DEPTH = 8;

Vec3 s_wind;

u32 DefaultMaterialsReady(const CModelInstance* inst) {
    return MdlTexMaterialsReady(inst);
}
// Asked by MdlAnimate and ImpostorStep; a pointer, so that a test can replace the answer without
// real textures.
u32 (*s_materialsReady)(const CModelInstance*) = DefaultMaterialsReady;

// Starts with one default entry, so back() is valid before the first ModelViewSet.
std::vector<MdlViewEntry>& ViewStack() {
    static std::vector<MdlViewEntry> stack(1, MdlViewEntry{});
    return stack;
}

// Trapezoid over elapsed time e: a ramp up over a, a flat 1, and a ramp down over the last b of
// duration d. With a=100, b=200, d=1000, e=25 gives 0.25, e=500 gives 1 and e=900 gives 0.5.
// Callers pass 0 < e < d, so a ramp of length 0 is skipped and not divided by.
float BlendCurve(i32 e, i32 a, i32 b, i32 d) {
    if (e < a)
        return 1.0f - (float)(a - e) / (float)a;
    if (e > d - b)
        return 1.0f - (float)(e - (d - b)) / (float)b;
    return 1.0f;
}

// The fourth column of the rows is the translation, so the result is a world position and not just
// a turned offset.
Vec3 OrientOffset(const float rows[3][4], const Vec3& o) {
    return {rows[0][0] * o.x + rows[0][1] * o.y + rows[0][2] * o.z + rows[0][3],
            rows[1][0] * o.x + rows[1][1] * o.y + rows[1][2] * o.z + rows[1][3],
            rows[2][0] * o.x + rows[2][1] * o.y + rows[2][2] * o.z + rows[2][3]};
}

// Sound events of the cursor's sequence with a <= time < b (times relative to the start).
void FireSoundEvents(CModelInstance* inst, const ModelSequence* seq, i64 a, i64 b) {
    const ModelSkeleton* skel = inst->m_skel;
    // An empty interval fires nothing, which lets MdlAdvanceCursor pass both halves of a wrap
    // without checking them.
    if ((inst->m_flags & MODEL_CREATE_NO_SOUNDS) || !skel->soundEventCount || a >= b)
        return;
    // The index comes from pointer subtraction, so seq must point into this skeleton's own
    // sequences array.
    const u32 index = (u32)(seq - skel->sequences.data());
    const u8* seqs  = skel->sounds.data();
    // The block is two parallel arrays: first one u32 sequence index per event, then the event
    // records in the same order.
    const u8* evs   = seqs + 4ull * skel->soundEventCount;
    u32       lo = 0, hi = skel->soundEventCount;
    // Lower bound: finds the first event of this sequence. It relies on the sequence indices being
    // in ascending order.
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (MdlLoad<u32>(seqs + 4ull * mid) < index)
            lo = mid + 1;
        else
            hi = mid;
    }
    float rows[3][4];
    MdlOrientationRows(inst, rows);
    for (; lo < skel->soundEventCount && MdlLoad<u32>(seqs + 4ull * lo) == index; ++lo) {
        const auto ev = MdlLoad<ModelSoundEventRec>(evs + sizeof(ModelSoundEventRec) * lo);
        // Events of one sequence need not be in time order, hence a skip and not a break. The
        // half-open test keeps an event on the border of two consecutive advances from firing in
        // both.
        if (ev.time < a || ev.time >= b)
            continue;
        ASSERT_MSG(ev.soundPath < skel->m_soundPathCount, "pathIndex<m_skel->m_soundPathCount");
        std::u16string path;
        if (!MdlResolvePath(inst, skel->soundPaths.names[ev.soundPath], &path))
            continue;
        const Vec3 offset{(float)ev.offset[0], (float)ev.offset[1], (float)ev.offset[2]};
        const Vec3 world  = OrientOffset(rows, offset);
        const float pos[3] = {world.x, world.y, world.z};
        const u32  flags  = (inst->m_flags & MODEL_CREATE_SOUND_ALT) ? 0x2801 : 0x801;
        HSound     sound  = g_mdlSound.play3d(path.c_str(), flags, pos, ev.minDistance);
        // The offset is kept in model space, so that MdlUpdateSounds can place the sound again
        // after the model moves or turns.
        inst->m_sounds.push_back({sound, offset});
        // ModelSetSoundKeyValue reaches just the sounds that exist when it is called, so a new
        // sound has to be given the stored keys here.
        for (const auto& [key, value] : inst->m_soundKeys)
            g_mdlSound.setKeyValue(sound, key, value);
        // Without this flag MdlAnimate would not call MdlUpdateSounds, and the sound would stay
        // where it started.
        inst->m_flags |= MDL_FLAG_SOUNDS;
    }
}

// Whether a model that event made in an earlier advance is still linked and has not been animated
// since: its action point is hidden, or the model is advanced without a render list. Another pass
// over the event would add one more such model each time, none of them ever ending.
bool AttachStillWaiting(const CModelInstance* inst, u32 event) {
    if (!inst->m_linkCount)
        return false;
    for (const MdlActionPoint& point : inst->m_actionPoints)
        if (point.children)
            for (const CModelInstance* child : *point.children)
                if (child->m_attachWaiting == event + 1 && child->m_attachAdvance != inst->m_advances)
                    return true;
    return false;
}

// Attach events with a <= time < b (absolute times).
void FireAttachEvents(CModelInstance* inst, i64 a, i64 b) {
    const std::vector<ModelAttachEvent>& events = inst->m_skel->attachEvents;
    if (events.empty() || a >= b)
        return;
    // Lower bound on time: the events must be sorted by it, which also lets the loop below stop at
    // the first one at or after b.
    u32 lo = 0, hi = (u32)events.size();
    while (lo < hi) {
        const u32 mid = lo + (hi - lo) / 2;
        if (events[mid].time < a)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (; lo < events.size() && events[lo].time < b; ++lo) {
        if (events[lo].kind != 0 || AttachStillWaiting(inst, lo))
            continue;
        // A model comes back only when it is held by a skeleton link; others are not tracked as
        // waiting.
        if (CModelInstance* made = MdlRunAttachEvent(inst, events[lo])) {
            made->m_attachWaiting = lo + 1;
            made->m_attachAdvance = inst->m_advances;
        }
    }
}

}  // namespace

// Advances one cursor by t: 1 when it moved, 0 when it has finished.
u32 MdlAdvanceCursor(CModelInstance* inst, MdlCursor* c, i32 t) {
    const ModelSequence* seq = c->seq;
    if (!seq)
        return 0;
    const i64 start = seq->start, end = seq->end;
    // A frozen cursor keeps its time but still reports movement if the sequence has any length, so
    // the model goes on being evaluated.
    if (c->flags & MODEL_SEQ_FROZEN)
        return start != end;
    // Widened to 64 bits, so the sum cannot overflow near the limits of i32.
    const i64 old = c->time, now = old + t;
    if (start <= now && now < end) {
        c->time = (i32)now;
        FireSoundEvents(inst, seq, old - start, now - start);
        FireAttachEvents(inst, old, now);
        return 1;
    }
    if (start == end)
        return 0;
    // The step that reaches the end still returns 1, so the last pose is evaluated and the
    // remaining events fire. The next call finds old at the end and returns 0.
    if (c->flags & MODEL_SEQ_ONCE) {
        c->time = (i32)end;
        if (old >= end)
            return 0;
        FireSoundEvents(inst, seq, old - start, end - start);
        FireAttachEvents(inst, old, end);
        return 1;
    }
    // The loop may begin after the start, leaving an intro that plays once. With start 1000, end
    // 2000 and loopOffset 200, loop is 1200 and span 800; a now of 2050 becomes 1200 + 850 % 800 =
    // 1250.
    const i64 loop = start + seq->loopOffset, span = end - loop;
    i64       time = end;
    if (span <= 0) {
        time = end;  // a loop of no length holds the end
    } else if (now > end) {
        time = loop + (now - loop) % span;
    } else if (now < loop) {
        time = end - (end - now) % span;
    }
    c->time = (i32)time;
    // A wrap splits the interval in two: old to the end, then the loop start to the new time.
    // Going from 1900 to 1250 in the example above, sounds get 900..1000 and 200..250 relative to
    // the start, while attach events get 1900..2000 and 1200..1250 in absolute times.
    FireSoundEvents(inst, seq, old - start, end - start);
    FireSoundEvents(inst, seq, seq->loopOffset, time - start);
    FireAttachEvents(inst, old, end);
    FireAttachEvents(inst, loop, time);
    return 1;
}

namespace {

// The impostor's turn: true when it stands for the model (the model itself is not drawn).
bool ImpostorStep(CModelInstance* inst, TArray<HGrModel>* list, u32 flags) {
    const MdlViewEntry& view = MdlViewTop();
    // The direction is taken in the horizontal plane alone. An eye straight above or below gives
    // length 0, and then a zero vector instead of a division by zero.
    const float         dx = inst->m_position.x - view.eye[0], dy = inst->m_position.y - view.eye[1];
    const float         len = std::sqrt(dx * dx + dy * dy);
    const float         direction[3] = {len > 0 ? dx / len : 0, len > 0 ? dy / len : 0, 0};
    u32                 inUse = 0;
    const u32 drawn = MdlImpostorUpdate(inst->m_impostor, view.eye, inst->m_impostorDistSq, (i32)s_modelTime, flags,
                                        &inUse);
    // Handed back, or not blending in at all: the model alone.
    if (!drawn || MdlImpostorGetBlend(inst->m_impostor) == 0) {
        // An earlier blend may have left the model with just its share of the opacity, so the full
        // value is put back.
        if (inst->m_opacity != inst->m_alpha)
            MdlSetAlpha(inst, inst->m_opacity);
        return false;
    }
    // Until the materials are ready the impostor stays off the list, and ModelRender goes on with
    // the model, whose own readiness check is in MdlAnimate.
    if (!((inst->m_renderFlags & MDL_RENDER_READY) || s_materialsReady(inst)))
        return false;
    // With nothing to draw into, the impostor still counts as standing in, so ModelRender returns
    // without advancing the model.
    if (!list)
        return true;
    HGrModel quad = MdlImpostorGetModel(inst->m_impostor);
    ASSERT_MSG(quad, "impostor");
    list->Add(quad);
    MdlImpostorSetTransform(inst->m_impostor, view.basis, direction, inst->m_scale);
    if (flags & MDL_IMPOSTOR_ONLY_BEYOND)
        return true;
    u32 share = 0;
    // A nonzero result means the quad takes over completely. Otherwise share is the alpha left for
    // the model, and both are drawn during the blend.
    if (MdlImpostorSetAlpha(inst->m_impostor, (float)inst->m_opacity, &share))
        return true;
    MdlSetAlpha(inst, share);
    return false;
}

// Stores into slot 0, so the caller must have set up GR_TRANSFORM_WORLD first. Models without
// transform slots are left alone.
void StoreWorldTransform(CModelInstance* inst) {
    if (inst->m_transformSlots)
        GrModelSetTransform(inst->m_grModel, 0);
}

// A model with alpha 0 is left out of the list, but its debug model is still added.
void AppendModels(TArray<HGrModel>* list, CModelInstance* inst) {
    if (inst->m_alpha)
        list->Add(inst->m_grModel);
    if (inst->m_debugModel)
        list->Add(inst->m_debugModel);
}

}  // namespace

// Passing null brings the default check back.
void MdlSetMaterialsReadyForTest(u32 (*ready)(const CModelInstance* inst)) {
    s_materialsReady = ready ? ready : DefaultMaterialsReady;
}

// Moves the main cursor, the cross-fade cursor and the deformers by t, and gives in xOut the blend
// factor that MdlAnimate hands to MdlSkeletonEvaluate. DIRTY is set when a cursor reports
// movement; it is not cleared here.
i32 MdlAdvanceCursors(CModelInstance* inst, i32 t, float* xOut) {
    // Numbers this advance, so AttachStillWaiting can tell models made now from those made
    // earlier.
    ++inst->m_advances;
    float x = 0;
    if (MdlAdvanceCursor(inst, &inst->m_seq, t))
        inst->m_flags |= MDL_FLAG_DIRTY;
    // Smoothing over the loop seam borrows m_seqBlend, so it must stay off while a cross-fade is
    // using that cursor.
    bool seam = true;
    if (inst->m_flags & MDL_FLAG_BLENDING) {
        inst->m_blendElapsed += t;
        if (inst->m_blendElapsed > 0 && inst->m_blendElapsed < inst->m_blendDuration) {
            x = BlendCurve(inst->m_blendElapsed, inst->m_blendIn, inst->m_blendOut, inst->m_blendDuration) *
                inst->m_blendWeight;
            if (MdlAdvanceCursor(inst, &inst->m_seqBlend, t))
                inst->m_flags |= MDL_FLAG_DIRTY;
            seam = false;
        } else {
            // The fade is over. seam stays true in this branch, so smoothing over the loop seam
            // can start in the same step.
            inst->m_blendElapsed = inst->m_blendDuration = 0;
            inst->m_flags &= ~MDL_FLAG_BLENDING;
        }
    } else if (inst->m_blendDuration) {
        inst->m_blendElapsed += t;
        if (inst->m_blendElapsed > 0 && inst->m_blendElapsed < inst->m_blendDuration) {
            x = BlendCurve(inst->m_blendElapsed, inst->m_blendIn, inst->m_blendOut, inst->m_blendDuration) *
                inst->m_blendWeight;
            if (MdlAdvanceCursor(inst, &inst->m_seqBlend, t))
                inst->m_flags |= MDL_FLAG_DIRTY;
        } else {
            inst->m_blendElapsed = inst->m_blendDuration = 0;
        }
        seam = false;
    }
    const ModelSequence* seq = inst->m_seq.seq;
    // Smooths the jump where a sequence loops back to its very start. The length must exceed
    // MDL_SEAM_UNITS, so the half-width windows at the two ends cannot overlap.
    if (seam && seq && !(inst->m_seq.flags & (MODEL_SEQ_NO_BLEND | MODEL_SEQ_ONCE)) && !seq->loopOffset &&
        (i64)seq->end - seq->start > MDL_SEAM_UNITS) {
        const i64 time = inst->m_seq.time;
        if (time - (i64)seq->start < MDL_SEAM_UNITS / 2) {
            // Just after the start the pose is mixed with the end pose, and just before the end
            // with the start pose. x is 0.5 at the seam itself and falls to 0 half a window away;
            // a quarter of MDL_SEAM_UNITS from it, x is 0.25. Both sides meet at an even mix, so
            // the wrap does not pop.
            inst->m_seqBlend      = inst->m_seq;
            inst->m_seqBlend.time = (i32)seq->end;
            inst->m_blendWeight   = 0;
            x = 0.5f - (float)(time - (i64)seq->start) / (float)MDL_SEAM_UNITS;
        } else if ((i64)seq->end - time < MDL_SEAM_UNITS / 2) {
            inst->m_seqBlend      = inst->m_seq;
            inst->m_seqBlend.time = (i32)seq->start;
            inst->m_blendWeight   = 0;
            x = 0.5f - (float)((i64)seq->end - time) / (float)MDL_SEAM_UNITS;
        }
    }
    for (size_t i = 0; i < inst->m_deformers.size();) {
        if (!MdlAdvanceCursor(inst, &inst->m_deformers[i].cursor, t)) {
            // A finished deformer is removed, and i stays because the next one has moved into its
            // place.
            inst->m_deformers.erase(inst->m_deformers.begin() + (long)i);
            continue;
        }
        inst->m_flags |= MDL_FLAG_DIRTY;
        ++i;
    }
    *xOut = x;
    return 0;
}

// Builds the model an event names and links it to inst. The result is non-null only for a skeleton
// link that took hold; null therefore also covers a bad index, an unresolved path, too much
// nesting and a plain link.
CModelInstance* MdlRunAttachEvent(CModelInstance* inst, const ModelAttachEvent& ev) {
    const ModelSkeleton* skel = inst->m_skel;
    if (ev.index >= skel->names2.names.size())
        return nullptr;
    std::u16string path;
    if (!MdlResolvePath(inst, skel->names2.names[ev.index], &path))
        return nullptr;
    // A model made by an attach event may attach models when it is built, and again while it
    // plays (in the frame it is made, too): files that attach each other (or themselves) would
    // nest without end. The depth of a model being built is that of the event making it.
    static u32 s_making;  // depth of the model an attach event is making, 0 outside one
    // While a model is being built, its events run inside MdlCreateInstance, before m_attachDepth
    // has been stored below, so the static depth is used in place of the member.
    const u32  depth = s_making ? s_making : inst->m_attachDepth;
    if (depth >= MDL_ATTACH_DEPTH) {
        CFileLabel label(skel->fileName.c_str());
        LogMsg(LOG_ERROR, "Model %S: attached models nested too deeply", label.Str());
        return nullptr;
    }
    const Vec3 zero{0, 0, 0};
    const u32  outer = s_making;
    s_making         = depth + 1;
    CModelInstance* attached = MdlCreateInstance(path.c_str(), &zero, 0, nullptr);
    // The outer value and not 0 is restored, since this call may itself be nested in the building
    // of another model.
    s_making                 = outer;
    attached->m_attachDepth  = depth + 1;
    attached->AddRef();  // the created handle's reference
    // The attached model's own skeleton names the key it links by. With a key of 0 no link is
    // made, and the Release below drops the model.
    const u32 key = attached->m_skel->kept[0];
    CModelInstance* linked = nullptr;
    if (key && ev.time != 0x7FFFFFFF) {
        MdlLinkInstance(inst, key, attached, MODEL_LINK_SKELETON);
        // Linking can fail, so the flag is checked before the pointer is returned; the caller
        // writes to it after the reference taken here has been released.
        if (attached->m_flags & MDL_FLAG_LINKED)
            linked = attached;  // the link holds it
    } else if (key) {
        MdlLinkInstance(inst, key, attached, 0);
    }
    attached->Release();
    return linked;
}

void MdlUpdateSounds(CModelInstance* inst) {
    // Cleared first and set again by each sound still alive, so MdlAnimate stops calling here once
    // both lists are empty.
    inst->m_flags &= ~MDL_FLAG_SOUNDS;
    float rows[3][4];
    MdlOrientationRows(inst, rows);
    for (std::vector<MdlSound>* list : {&inst->m_sounds, &inst->m_loopSounds}) {
        for (size_t i = 0; i < list->size();) {
            MdlSound&   s     = (*list)[i];
            const Vec3  world = OrientOffset(rows, s.offset);
            const float pos[3] = {world.x, world.y, world.z};
            // A sound that can no longer be positioned is closed and overwritten by the last
            // entry, so the order of the list is not kept. i is not advanced, because the moved
            // entry has yet to be visited.
            if (!s.handle || !g_mdlSound.setPosition(s.handle, pos)) {
                g_mdlSound.close(s.handle);
                s = list->back();
                list->pop_back();
                continue;
            }
            inst->m_flags |= MDL_FLAG_SOUNDS;
            ++i;
        }
    }
}

// Queues the model and then its children, without advancing or evaluating anything. ModelRender
// uses it when the model's flags ask for no work this frame; children of disabled action points
// are left out.
void MdlSubmit(CModelInstance* inst, TArray<HGrModel>* list) {
    AppendModels(list, inst);
    if (!(inst->m_flags & MDL_FLAG_VALID) || !inst->m_linkCount)
        return;
    for (MdlActionPoint& point : inst->m_actionPoints)
        if (point.enabled && point.children)
            for (CModelInstance* child : *point.children)
                MdlSubmit(child, list);
}

namespace {

// The longest particle life left over the model's clouds and those of its children, in seconds.
float CloudsTimeLeft(const CModelInstance* inst) {
    float longest = MdlCloudsTimeLeft(inst);
    // Disabled action points are counted too, unlike in MdlSubmit.
    if (inst->m_linkCount)
        for (const MdlActionPoint& point : inst->m_actionPoints)
            if (point.children)
                for (const CModelInstance* child : *point.children)
                    longest = std::max(longest, CloudsTimeLeft(child));
    return longest;
}

}  // namespace

// Advances and evaluates one model and then its linked children by recursion. With a list, the
// caller must have set the world transform. The returned flags matter to the parent: a skeleton
// link that comes back without DIRTY has finished and is unlinked.
u32 MdlAnimate(CModelInstance* inst, i32 t, TArray<HGrModel>* list, u32 flags) {
    if (inst->m_flags & MDL_FLAG_SOUNDS)
        MdlUpdateSounds(inst);
    // Nothing to evaluate: the model is queued with its last pose, under the current world
    // transform.
    if (!(inst->m_flags & MDL_FLAG_VALID) || !(inst->m_flags & (MDL_FLAG_DIRTY | MDL_FLAG_ANIMATED))) {
        if (list) {
            StoreWorldTransform(inst);
            AppendModels(list, inst);
        }
        return inst->m_flags;
    }
    // Without a list the evaluation below is skipped, so DIRTY must survive until a call that does
    // evaluate.
    if (list)
        inst->m_flags &= ~MDL_FLAG_DIRTY;
    float x = 0;
    MdlAdvanceCursors(inst, t, &x);
    if ((inst->m_flags & (MDL_FLAG_DIRTY | MDL_FLAG_SKELETON_LINK)) == MDL_FLAG_SKELETON_LINK) {
        // A finished skeleton link stops its clouds and stays until their particles are gone.
        inst->m_flags |= MDL_FLAG_CLOUDS_STOP;
        // Returning before anything is queued keeps the parent's assertion on the list count true
        // when it unlinks this model.
        if (!(CloudsTimeLeft(inst) > 0))
            return inst->m_flags;
        // Set again so the parent does not take the model for finished while particles remain.
        inst->m_flags |= MDL_FLAG_DIRTY;
    }
    // A call without a list ends here: cursors, sounds and events have moved on, but no pose is
    // computed and the children are not visited.
    if (!list)
        return inst->m_flags;

    if (!(inst->m_renderFlags & MDL_RENDER_READY)) {
        const u32 ready = s_forceMaterialsReady > 0 || s_materialsReady(inst);
        inst->m_flags |= MDL_FLAG_READY_HANDLED;
        if (ready) {
            inst->m_readyTime = s_modelTime;
            inst->m_readySet  = true;
            inst->m_renderFlags |= MDL_RENDER_READY;
        } else {
            // A model that had to wait for its materials is marked to fade in. One that is ready
            // at the first check does not get this mark and appears at full opacity at once.
            inst->m_renderFlags |= MDL_RENDER_FADING;
        }
    }
    if (inst->m_readySet && (inst->m_renderFlags & MDL_RENDER_FADING) && (inst->m_renderFlags & MDL_RENDER_READY)) {
        const i32 since = (i32)(s_modelTime - inst->m_readyTime);
        if (since >= 0 && since < MDL_FADE_IN_UNITS) {
            // Scales the opacity by the elapsed part of the fade: with opacity 200, halfway
            // through gives about 100.
            MdlSetAlpha(inst, (u32)((float)inst->m_opacity / 255.0f * ((float)since / (float)MDL_FADE_IN_UNITS) * 255.0f));
        } else {
            MdlSetAlpha(inst, inst->m_opacity);
            inst->m_renderFlags &= ~MDL_RENDER_FADING;
        }
    } else if (inst->m_opacity != inst->m_alpha &&
               (!inst->m_impostor || MdlImpostorGetBlend(inst->m_impostor) == -1)) {
        // A model whose impostor has a blend level takes its opacity from the impostor step.
        MdlSetAlpha(inst, inst->m_opacity);
    }
    if (!(flags & MODEL_RENDER_NO_SUBMIT) && (inst->m_renderFlags & MDL_RENDER_READY))
        AppendModels(list, inst);

    MdlSkeletonEvaluate(inst, x);
    inst->m_flags |= MDL_FLAG_EVALUATED;
    MdlEvaluateColours(inst);
    MdlEvaluateConstants(inst);
    MdlEvaluateVisibility(inst);
    if (ModelUpdateClouds(inst, t))
        inst->m_flags |= MDL_FLAG_CLOUDS_ACTIVE;
    else
        inst->m_flags &= ~MDL_FLAG_CLOUDS_ACTIVE;
    ModelUpdateCloths(inst, t, !(flags & MODEL_RENDER_KEEP_LOD));
    ModelUpdateLightnings(inst, t);
    ModelUpdateStreaks(inst, t);
    MdlEvaluateLightAnims(inst);

    if (inst->m_linkCount) {
        u32 collected = 0;
        for (u32 p = 0; p < inst->m_actionPoints.size(); ++p) {
            MdlActionPoint& point = inst->m_actionPoints[p];
            if (!point.children)
                continue;
            for (size_t i = 0; i < point.children->size();) {
                CModelInstance* child     = (*point.children)[i];
                const u32       fileFlags = child->m_skel->fileFlags;
                // Children of a disabled point are skipped unless the child or its file asks to be
                // kept; oriented links are skipped either way. A skipped child is not advanced.
                if ((!point.enabled && !(child->m_flags & MDL_FLAG_ALWAYS_DRAW) && !(fileFlags & 0x04)) ||
                    (child->m_flags & MDL_FLAG_ORIENTED_LINK)) {
                    ++i;
                    continue;
                }
                // Each child gets its own copy, because MdlLevelOfDetail changes the flags it is
                // given and must not affect the siblings.
                u32 childFlags = flags;
                if ((flags & MODEL_RENDER_HIDE_CLOUDS) && (fileFlags & 0xF2))
                    childFlags |= MODEL_RENDER_NO_SUBMIT;
                // The child's stored transform replaces the world transform. It is not restored
                // after each child; the push and pop in ModelRender cover the whole walk.
                if (child->m_transformSlots)
                    GrModelLoadTransform(child->m_grModel, 0);
                else
                    GrTransformIdentity(GR_TRANSFORM_WORLD);
                if (child->m_scale != 1.0f)
                    GrTransformScaleUniform(GR_TRANSFORM_WORLD, child->m_scale);
                // The child takes the parent's position, from which MdlLevelOfDetail measures its
                // distance to the eye.
                child->m_position = inst->m_position;
                if ((fileFlags & 0xC0) && child->m_transformSlots) {
                    // These files do not follow the action point: slot 0 is rewritten with the
                    // parent's position alone (0x40, which wins if both bits are set) or its full
                    // orientation. The push and pop keep the world transform just loaded for the
                    // child.
                    GrTransformPush(GR_TRANSFORM_WORLD);
                    GrTransformIdentity(GR_TRANSFORM_WORLD);
                    if (fileFlags & 0x40) {
                        GrTransformTranslate(GR_TRANSFORM_WORLD, &inst->m_position);
                    } else {
                        float rows[3][4];
                        MdlOrientationRows(inst, rows);
                        GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
                    }
                    GrModelSetTransform(child->m_grModel, 0);
                    GrTransformPop(GR_TRANSFORM_WORLD, 1);
                }
                if (child->m_flags & MDL_FLAG_VALID)
                    MdlLevelOfDetail(child, &childFlags);
                // The child is being animated now, so the event that made it may make another.
                child->m_attachWaiting = 0;
                const u32 before = list->Count();
                const u32 result = MdlAnimate(child, t, list, childFlags);
                if ((child->m_flags & MDL_FLAG_SKELETON_LINK) && !(result & MDL_FLAG_DIRTY)) {
                    ASSERT_MSG(before == list->Count(), "oldQueueCount==grModels->Count()");
                    const u32 key = MdlLoad<ModelActionPointRec>(inst->m_skel->actionPoints.data() +
                                                                 sizeof(ModelActionPointRec) * p)
                                        .key;
                    MdlUnlinkChild(inst, &point, key, child);
                    // Unlinking the last child may remove the list itself, so it is checked before
                    // the loop condition reads it again.
                    if (!point.children)
                        break;
                    continue;  // the last child moved into this place
                }
                collected |= result;
                ++i;
            }
        }
        // True when a child returned any of the top six flag bits, the same bits ModelRender tests
        // with 0xFC000000. The parent then stays dirty, so that it and the child are processed
        // again next frame.
        if (collected > 0x3FFFFFF)
            inst->m_flags |= MDL_FLAG_DIRTY;
    }
    return inst->m_flags;
}

// Entry point for a root model: impostor first, then level of detail, then either plain submission
// or the full animation under a pushed world transform. When the impostor stands in, the model's
// cursors do not move.
void ModelRender(HModel model, float seconds, TArray<HGrModel>* list, u32 flags) {
    CModelInstance* inst = MdlFromHandle(model);
    // Truncates to whole time units, so a step shorter than one unit advances nothing.
    const i32       t    = (i32)(seconds * (float)MDL_TIME_UNITS);
    if ((inst->m_flags & MDL_FLAG_IMPOSTOR) && inst->m_impostor && ModelImpostorsAvailable()) {
        if (s_disableImpostors) {
            if (inst->m_alpha != inst->m_opacity)
                MdlSetAlpha(inst, inst->m_opacity);
        } else if (ImpostorStep(inst, list, flags)) {
            return;
        }
    }
    if (inst->m_flags & MDL_FLAG_VALID)
        MdlLevelOfDetail(inst, &flags);
    // None of the top six bits is set, so there is nothing to advance or evaluate; the models are
    // queued as they were left.
    if (!(inst->m_flags & 0xFC000000)) {
        if (list)
            MdlSubmit(inst, list);
        return;
    }
    GrTransformPush(GR_TRANSFORM_WORLD);
    if (list) {
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        if (inst->m_flags & MDL_FLAG_ORIENTED) {
            float rows[3][4];
            MdlOrientationRows(inst, rows);
            GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
        } else {
            GrTransformTranslate(GR_TRANSFORM_WORLD, &inst->m_position);
        }
        if (inst->m_scale != 1.0f)
            GrTransformScaleUniform(GR_TRANSFORM_WORLD, inst->m_scale);
        StoreWorldTransform(inst);
        if (inst->m_debugModel)
            GrModelSetTransform(inst->m_debugModel, 0);
    }
    MdlAnimate(inst, t, list, flags);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// ---- Position, scale, sounds ------------------------------------------------------------------------

namespace {

// Shared by the position setters. ORIENTED is dropped and then comes back only through flags,
// which decides whether ModelRender applies the full orientation or just a translation. The
// impostor is moved along, so both stay in the same place.
void SetVectors(CModelInstance* inst, const Vec3* position, const Vec3& forward, const Vec3& up, u32 flags) {
    inst->m_position = *position;
    inst->m_forward  = forward;
    inst->m_up       = up;
    inst->m_flags    = (inst->m_flags & ~MDL_FLAG_ORIENTED) | flags;
    if (inst->m_impostor)
        MdlImpostorMove(inst->m_impostor, position, &forward, flags, &up);
}

float LengthSq(const Vec3* v) {
    return v->x * v->x + v->y * v->y + v->z * v->z;
}

}  // namespace

u32 ModelSetPosition(HModel model, const Vec3* position, const Vec3* forward, const Vec3* up) {
    CModelInstance* inst = MdlFromHandle(model);
    const float     f = LengthSq(forward), u = LengthSq(up);
    // The tolerance is on the squared length, so lengths of about 0.995 to 1.005 pass. Written as
    // a negated comparison, the test also rejects NaN.
    if (!(std::fabs(f - 1.0f) < 0.01f) || !(std::fabs(u - 1.0f) < 0.01f)) {
        LogMsg(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", forward->x,
               forward->y, forward->z, f, up->x, up->y, up->z, u);
        // Invalid axes are replaced by the default pair, but the position is still applied.
        SetVectors(inst, position, Vec3{0, 1, 0}, Vec3{0, 0, -1}, 0x04020000);
        return 0;
    }
    SetVectors(inst, position, *forward, *up, 0x04020000);
    return 0;
}

void ModelSetPosition(HModel model, const Vec3* position, const Vec3* forward) {
    CModelInstance* inst = MdlFromHandle(model);
    if (!(std::fabs(LengthSq(forward) - 1.0f) < 0.01f))
        LogMsg(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", forward->x, forward->y, forward->z);
    // Unlike the overload with an up vector, this one logs a bad forward and still uses it.
    SetVectors(inst, position, *forward, Vec3{0, 0, -1}, 0x04020000);
}

void ModelSetPositionOnly(HModel model, const Vec3* position) {
    SetVectors(MdlFromHandle(model), position, Vec3{0, 1, 0}, Vec3{0, 0, -1}, MDL_FLAG_DIRTY);
}

// The scale must lie strictly between 0 and 10000. DIRTY is set so the change reaches the next
// evaluation.
void ModelSetScale(HModel model, float scale) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(scale > 0, "scale>0");
    ASSERT_MSG(scale < 10000.0f, "scale<10000.0f");
    inst->m_scale = scale;
    inst->m_flags |= MDL_FLAG_DIRTY;
}

float ModelGetScale(HModel model) {
    return MdlFromHandle(model)->m_scale;
}

void ModelSetWind(const Vec3* wind) {
    s_wind = *wind;
}

const Vec3& MdlGetWind() {
    return s_wind;
}

void ModelSetSoundKeyValue(HModel model, u32 key, u32 value) {
    CModelInstance* inst = MdlFromHandle(model);
    auto&           keys = inst->m_soundKeys;
    // The keys are kept sorted and unique; insert puts a new one where this search ends. An
    // unchanged value returns early, without calls to the sound system.
    auto it = std::lower_bound(keys.begin(), keys.end(), key, [](const auto& e, u32 k) { return e.first < k; });
    if (it != keys.end() && it->first == key) {
        if (it->second == value)
            return;
        it->second = value;
    } else {
        keys.insert(it, {key, value});
    }
    for (const MdlSound& s : inst->m_sounds)
        g_mdlSound.setKeyValue(s.handle, key, value);
    for (const MdlSound& s : inst->m_loopSounds)
        g_mdlSound.setKeyValue(s.handle, key, value);
}

// With stop 0 this is a pure query. A nonzero stop sets the flag, which also makes
// MdlLevelOfDetail hide the geosets.
float ModelStopClouds(HModel model, u32 stop) {
    CModelInstance* inst = MdlFromHandle(model);
    if (stop)
        inst->m_flags |= MDL_FLAG_CLOUDS_STOP;
    return CloudsTimeLeft(inst);
}

// ---- View stack and level of detail ------------------------------------------------------------------

const MdlViewEntry& MdlViewTop() {
    // The reference points into a vector, so it must not be kept across ModelViewPush or
    // ModelViewPop.
    return ViewStack().back();
}

// Sets the top entry from an eye position and a view direction, which need not be of unit length.
void ModelViewSet(float ex, float ey, float ez, float dx, float dy, float dz) {
    std::vector<MdlViewEntry>& stack = ViewStack();
    ASSERT_MSG(!stack.empty(), "m_count");
    MdlViewEntry& view = stack.back();
    view.eye[0] = ex, view.eye[1] = ey, view.eye[2] = ez;
    Vec3 b{-dx, -dy, -dz};
    // A vertical direction has no heading, so the basis and heading of the entry stay as they
    // were; the eye is already updated.
    if (b.x == 0 && b.y == 0)
        return;
    // (rx, ry) is the unit horizontal vector perpendicular to the direction. A direction of
    // (0,1,0) gives b = (0,-1,0) and (rx, ry) = (-1, 0).
    const float rl = 1.0f / std::sqrt(b.x * b.x + b.y * b.y);
    const float rx = b.y * rl, ry = -b.x * rl;
    const float bl = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
    if (bl > 0)
        b = {b.x / bl, b.y / bl, b.z / bl};
    // The columns are (rx, ry, 0), the reversed direction b, and their cross product, (0,0,1) in
    // the example above. heading turns about z alone and ignores the pitch.
    const float basis[3][4] = {{rx, b.x, b.z * ry, 0}, {ry, b.y, -rx * b.z, 0}, {0, b.z, rx * b.y - ry * b.x, 0}};
    const float heading[3][4] = {{rx, -ry, 0, 0}, {ry, rx, 0, 0}, {0, 0, 1, 0}};
    std::copy(&basis[0][0], &basis[0][0] + 12, &view.basis[0][0]);
    std::copy(&heading[0][0], &heading[0][0] + 12, &view.heading[0][0]);
}

void ModelViewPush() {
    std::vector<MdlViewEntry>& stack = ViewStack();
    ASSERT_MSG(!stack.empty(), "m_count");
    // The new entry begins as a copy of the current view, so ModelViewPop brings the old one back
    // whatever ModelViewSet did in between.
    stack.push_back(stack.back());
    ASSERT_MSG(stack.size() <= MODEL_VIEW_ABUSE, "s_modelView.Count()<MODEL_VIEW_ABUSE");
}

void ModelViewPop() {
    std::vector<MdlViewEntry>& stack = ViewStack();
    ASSERT_MSG(!stack.empty(), "this->m_count");
    stack.pop_back();
    // The base entry must remain, since MdlViewTop reads back() without a check.
    ASSERT_MSG(!stack.empty(), "s_modelView.Count()");
}

// A counter and not a switch, so nested callers can overlap; each disable needs a matching enable.
// Returns the step applied, 1 or -1.
i32 ModelDisableImpostors(u32 disable) {
    const i32 step = disable ? 1 : -1;
    s_disableImpostors += step;
    return step;
}

void ModelForceFullLod(u32 force) {
    s_forceFullLod += force ? 1 : -1;
}

// While the count is above 0, MdlAnimate takes materials as ready without asking, so new models
// skip the fade-in.
void ModelForceMaterialsReady(bool force) {
    s_forceMaterialsReady += force ? 1 : -1;
}

// Picks the geosets by distance and brings submodel visibility in line with the flags. callerFlags
// is also an output: a model whose clouds are stopped adds MODEL_RENDER_HIDE_GEOSETS, which
// MdlAnimate then passes on to its children.
void MdlLevelOfDetail(CModelInstance* inst, u32* callerFlags) {
    const u32 flags = *callerFlags;
    const u32 n     = inst->m_geosetSubmodels;
    if (!(flags & MODEL_RENDER_KEEP_LOD) && inst->m_geom->render && inst->m_geom->render->geosetsMade) {
        const MdlViewEntry& view = MdlViewTop();
        const float dx = inst->m_position.x - view.eye[0], dy = inst->m_position.y - view.eye[1],
                    dz = inst->m_position.z - view.eye[2];
        const float d2    = dx * dx + dy * dy + dz * dz;
        const float* b    = inst->m_skel->bounds[0];
        float        size = std::max(b[1] - b[2], 2.0f * b[0]);
        if (!(size > 0))
            size = 72.0f;  // a bounds size of nothing counts as the standard one
        // The squared distance is weighed by size, so larger models keep their detail further out.
        // At size 72 the levels change at distances 500 and 1250; at size 144 a is halved and they
        // change at about 707 and 1768.
        const float a     = d2 * (72.0f / size);
        u32         level = a < 250000.0f ? 0x1 : a < 1562500.0f ? 0x2 : 0x4;
        if (s_forceFullLod > 0 || (inst->m_flags & MDL_FLAG_FULL_LOD))
            level = 0x1;
        // The level in use is kept as a bit in m_renderFlags, so geometry is swapped only when the
        // level changes.
        if (!(inst->m_renderFlags & level) && n) {
            const u32        range = level == 0x1 ? 0 : level == 0x2 ? 1 : 2;
            // The geosets of the levels lie one after another, n for each, so level 0x2 starts at
            // n and level 0x4 at 2n.
            const HGrGeoset* sets  = inst->m_geom->render->geosets.data() + (size_t)range * n;
            for (u32 i = 0; i < n; ++i)
                if (inst->m_geom->geosets[i].flag & 1)
                    GrModelSetSubmodelVisible(inst->m_grModel, i, level != 0x4);
            GrModelSetGeometry(inst->m_grModel, n, sets);
            inst->m_flags |= MDL_FLAG_DIRTY;
        }
        if (!(inst->m_renderFlags & level))
            inst->m_renderFlags = (inst->m_renderFlags & ~MDL_RENDER_LOD_MASK) | level;
    }
    u32 f = flags;
    if (inst->m_flags & MDL_FLAG_CLOUDS_STOP)
        f |= MODEL_RENDER_HIDE_GEOSETS;
    *callerFlags = f;
    // The cloud submodels follow the geosets.
    const u32 clouds = MdlCloudSubmodels(inst), cloudCount = (u32)inst->m_iClouds.size();
    if (f & MODEL_RENDER_HIDE_CLOUDS) {
        for (u32 i = 0; i < cloudCount; ++i)
            GrModelSetSubmodelVisible(inst->m_grModel, clouds + i, 0);
        // Remembers that the clouds were hidden, so they are shown again once, when the flag goes
        // away, and not on each call.
        inst->m_renderFlags |= MDL_RENDER_CLOUDS_HIDDEN;
    } else if (inst->m_renderFlags & MDL_RENDER_CLOUDS_HIDDEN) {
        for (u32 i = 0; i < cloudCount; ++i)
            GrModelSetSubmodelVisible(inst->m_grModel, clouds + i, 1);
        inst->m_renderFlags &= ~MDL_RENDER_CLOUDS_HIDDEN;
    }
    // Must come after the level switch above, which can make flagged geosets visible again.
    if (f & MODEL_RENDER_HIDE_GEOSETS) {
        for (u32 i = 0; i < n; ++i)
            GrModelSetSubmodelVisible(inst->m_grModel, i, 0);
        inst->m_renderFlags |= MDL_RENDER_GEOSETS_HIDDEN;
    } else if (inst->m_renderFlags & MDL_RENDER_GEOSETS_HIDDEN) {
        // When the geosets return at the lowest level, the flagged ones have to stay hidden, as
        // the level switch left them.
        const bool lowest = inst->m_renderFlags & 0x4;
        for (u32 i = 0; i < n; ++i)
            GrModelSetSubmodelVisible(inst->m_grModel, i, !(lowest && (inst->m_geom->geosets[i].flag & 1)));
        inst->m_renderFlags &= ~MDL_RENDER_GEOSETS_HIDDEN;
    }
}
