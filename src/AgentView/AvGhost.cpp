// Ghosts.
#include "AgentView/AvGhost.h"

#include "AgentView/AvAgent.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Gr/Texture/GrTextureMod.h"

#include <cmath>
#include <limits>

using namespace IAgentView;

namespace {

// Runs ghosts, models shown in the world for a set time or until destroyed, which can stay put,
// follow an agent, face one or stretch as a beam between two. A creation call takes a record,
// starts its sequence and puts it on the live list, where GhostUpdateAll places and renders it.
// Triggers end it: the start trigger runs the callback and begins the fade, and the final one
// releases the ghost. A released record waits on the dead list until the next GhostUpdateAll moves
// it to the free list for reuse. The water table finds the water effect following an agent.
struct GhostState {
    TList<Ghost> live{LINK_OFFSET(Ghost, listLink)};
    TList<Ghost> dead{LINK_OFFSET(Ghost, listLink)};
    TList<Ghost> free{LINK_OFFSET(Ghost, listLink)};
    struct Water {
        u32    agentId;
        Ghost* ghost;
    };
    TArray<Water> water{8};
};

GhostState s_ghost;

// Does nothing when the ghost has no entry, so GhostDestroyAfter and the later GhostRelease can
// both call it. The ordered delete keeps older entries first, which matters to
// GhostFindWaterEffect because it returns the first match.
void LeaveWaterTable(Ghost* ghost) {
    for (u32 i = 0; i < s_ghost.water.Count(); ++i)
        if (s_ghost.water[i].ghost == ghost) {
            s_ghost.water.DeleteOrdered(i);
            return;
        }
}

void AddTrigger(Ghost* ghost, u32 type, float delay) {
    // The ghost travels as the trigger's object, which GhostOnTrigger casts back. Linking the
    // trigger to the ghost lets GhostRelease remove it, so it cannot fire for a released record.
    CTrigger* t = TriggerCreateCallback(type, delay, 0, ghost, GhostOnTrigger);
    ghost->triggers.LinkTail(t);
}

Ghost* Take() {
    Ghost* ghost = s_ghost.free.Head();
    if (ghost) {
        // The record leaves the free list before it is rebuilt, because the list link lives inside
        // it. Destroying and constructing in place gives a reused record the same defaults as a
        // new one.
        s_ghost.free.Unlink(ghost);
        ghost->~Ghost();
        new (ghost) Ghost;
    } else {
        ghost = new Ghost;
    }
    return ghost;
}

// The shared start of every creation; the ghost owns model (a handle of its own).
Ghost* Init(HModel model, u32 seqKey, float lifetime, const Vec3* position, u32 flags) {
    // The two flags both decide the height, one from the body and one from the water, so they
    // exclude each other.
    ASSERT_MSG(!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT),
               "!(flags & GHOST_FLAG_CENTER_ON_BODY) || !(flags & GHOST_FLAG_WATER_EFFECT)");
    Ghost* ghost    = Take();
    ghost->flags    = flags;
    ghost->model    = model;
    ghost->position = *position;
    u32 count = 0, first = 0;
    ModelGetSequenceRange(model, seqKey, &count, &first);
    if (!count)
        first = 0;
    u32 playFlags = MODEL_SEQ_NO_BLEND;
    // Lifetime 0 means one pass of the sequence: with a duration of 2.5 the ghost starts to end
    // after 2.5 and the sequence plays once. Another lifetime leaves out the once flag.
    if (lifetime == 0) {
        ModelSequenceInfo info{};
        ModelGetSequenceInfo(model, first, &info);
        lifetime  = info.duration;
        playFlags = MODEL_SEQ_NO_BLEND | MODEL_SEQ_ONCE;
    }
    if (ModelIsSkeletal(model))
        ModelPlaySequence(model, first, playFlags);
    // An infinite lifetime gets no trigger, so such a ghost lasts until GhostDestroy,
    // GhostDestroyAfter or shutdown.
    if (lifetime != std::numeric_limits<float>::infinity())
        AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, lifetime);
    s_ghost.live.LinkTail(ghost);
    return ghost;
}

void Follow(Ghost* ghost) {
    ASSERT_MSG(ghost->flags & GHOST_FLAG_FOLLOW_AGENT, "m_flags & GHOST_FLAG_FOLLOW_AGENT");
    CAvAgent* view = ManagerFindAgent(ghost->agentId);
    // When the agent's view is gone the ghost keeps its last position.
    if (!view)
        return;
    ghost->flags |= GHOST_FLAG_DIRTY;
    bool placed = false;
    // Placement is tried in order: beam, attach point, then the view's own position. A beam whose
    // target has no animated model falls back to the attach point.
    if (ghost->attachKey && view->m_model && ModelIsAnimated(view->m_model)) {
        CAvAgent* target = (ghost->flags & GHOST_FLAG_BEAM) ? ManagerFindAgent(ghost->targetAgentId) : nullptr;
        if (target && target->m_model && ModelIsAnimated(target->m_model)) {
            auto end = [ghost](CAvAgent* v) {
                Vec3 p;
                // An end without the attach point uses the middle of the body: with z 100 and
                // height 80, z becomes 60.
                if (!AvUtilGetActionPoint(v->m_model, ghost->attachKey, &p))
                    p = {v->m_position.x, v->m_position.y, v->m_position.z - v->Bounds().height * 0.5f};
                return p;
            };
            const Vec3  a = end(view), b = end(target);
            const float v1[4] = {a.x, a.y, a.z, 0}, v2[4] = {b.x, b.y, b.z, 0};
            ModelSetVector(ghost->model, 1, v1);
            ModelSetVector(ghost->model, 2, v2);
            ghost->position = view->m_position;
            placed          = true;
        } else {
            Vec3 p;
            if (AvUtilGetActionPoint(view->m_model, ghost->attachKey, &p)) {
                ghost->position = p;
                placed          = true;
            }
        }
    }
    if (!placed) {
        ghost->position = view->m_position;
        if (ghost->flags & GHOST_FLAG_CENTER_ON_BODY)
            ghost->position.z -= view->Bounds().height * 0.5f;
    }
    // This comes last so that it replaces the height from whichever placement was used; x and y
    // still follow the agent.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        ghost->position.z = AvMap().getWaterHeight() - 0.5f;
}

void GhostUpdate(Ghost* ghost, float time, TArray<HGrModel>* list) {
    // Following comes first, because the facing below is measured from the ghost's new position.
    if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT)
        Follow(ghost);
    if (ghost->flags & GHOST_FLAG_FACE_TARGET) {
        if (CAvAgent* target = ManagerFindAgent(ghost->targetAgentId)) {
            float dx = target->m_position.x - ghost->position.x, dy = target->m_position.y - ghost->position.y;
            float lengthSq = dx * dx + dy * dy;
            // Zero, subnormal, infinite and NaN lengths are kept from the reciprocal root, which
            // works in place. For dx 3 and dy 4, 25 becomes 0.2 and the direction (0.6, 0.8).
            if (lengthSq > 0 && std::isnormal(lengthSq)) {
                MathRecipSqrt(&lengthSq);
                dx *= lengthSq, dy *= lengthSq;
            } else {
                dx = dy = 0;
            }
            ghost->direction[0] = dx, ghost->direction[1] = dy;
            ghost->flags |= GHOST_FLAG_DIRTY;
        } else if (ghost->flags & GHOST_FLAG_FOLLOW_AGENT) {
            if (CAvAgent* view = ManagerFindAgent(ghost->agentId)) {
                ghost->direction[0] = view->m_facing.x, ghost->direction[1] = view->m_facing.y;
                ghost->flags |= GHOST_FLAG_DIRTY;
            }
        }
    }
    // A zero direction cannot orient the model, so it becomes (1, 0). This also covers a target
    // standing exactly on the ghost.
    if (ghost->direction[0] == 0 && ghost->direction[1] == 0)
        ghost->direction[0] = 1;
    // The model is moved only after a change. The flag is cleared once rendered, and Follow sets
    // it again on each update that finds the view.
    if (ghost->flags & GHOST_FLAG_DIRTY) {
        const Vec3 forward{ghost->direction[0], ghost->direction[1], 0};
        ModelSetPosition(ghost->model, &ghost->position, &forward);
    }
    ModelRender(ghost->model, time, list, ghost->flags & GHOST_FLAG_FADING);
    ghost->flags &= ~GHOST_FLAG_DIRTY;
}

// Closes the model, frees the pending triggers with their actions; the record goes to dead.
void GhostRelease(Ghost* ghost) {
    if (ghost->model) {
        HandleClose(ghost->model);
        // The record lives on in the dead and free lists, and FreeList closes any model it still
        // sees; the null prevents a second close.
        ghost->model = nullptr;
    }
    while (CTrigger* t = ghost->triggers.Head()) {
        while (ActionChar* action = t->actions.Head())
            ActionCharFree(action);
        TriggerDestroy(t);  // leaves the list too
        if (ghost->triggers.Head() == t)
            ghost->triggers.Unlink(t);
    }
    // A leftover entry would make GhostFindWaterEffect hand out a released record.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        LeaveWaterTable(ghost);
    s_ghost.live.Unlink(ghost);  // from whichever list holds it
    // The record goes to dead rather than free, so a ghost created before the next GhostUpdateAll
    // cannot take over its address.
    s_ghost.dead.LinkTail(ghost);
}

void FreeList(TList<Ghost>& list) {
    while (Ghost* ghost = list.Head()) {
        list.Unlink(ghost);
        if (ghost->model)
            HandleClose(ghost->model);
        while (CTrigger* t = ghost->triggers.Head()) {
            while (ActionChar* action = t->actions.Head())
                ActionCharFree(action);
            TriggerDestroy(t);
            if (ghost->triggers.Head() == t)
                ghost->triggers.Unlink(t);
        }
        delete ghost;
    }
}

}  // namespace

Ghost::Ghost() : triggers(TRIGGER_LIST_OFFSET) {}

Ghost* GhostCreate(HModel model, u32 seqKey, float lifetime, const Vec3* position, u32 flags) {
    // The ghost gets a duplicate handle, so the caller still owns and must close its own.
    return Init((HModel)HandleDuplicate(model), seqKey, lifetime, position, flags);
}

Ghost* GhostCreateAtAgent(HModel model, u32 seqKey, float lifetime, u32 agentId, u32 flags) {
    // An agent without a view puts the ghost at the origin. The position is taken once; keeping up
    // with the agent needs GhostFollowAgent.
    Vec3 position{0, 0, 0};
    if (CAvAgent* view = ManagerFindAgent(agentId)) {
        position = view->m_position;
        if (flags & GHOST_FLAG_CENTER_ON_BODY)
            position.z -= view->Bounds().height * 0.5f;
    }
    HModel own = (HModel)HandleDuplicate(model);
    ModelSetPositionOnly(own, &position);
    return Init(own, seqKey, lifetime, &position, flags);
}

Ghost* GhostCreateFromFile(const char16_t* fileName, u32 seqKey, float lifetime, const Vec3* position, u32 flags) {
    // A failed preload returns null and callers must expect it. GHOST_FLAG_NO_PRELOAD skips the
    // attempt.
    if (!(flags & GHOST_FLAG_NO_PRELOAD) && !ModelPreload(fileName))
        return nullptr;
    const u32 modelFlags = (flags & GHOST_FLAG_MODEL_OPTION) ? 10 : 2;
    HModel    model      = ModelCreate(ModelDesc{fileName, position, modelFlags, nullptr});
    ModelSetRenderLayer(model, 2);
    // The handle made here passes to the ghost without a duplicate.
    return Init(model, seqKey, lifetime, position, flags);
}

void GhostFollowAgent(Ghost* ghost, u32 agentId) {
    ghost->agentId   = agentId;
    // The attach key is read once from the ghost's own model; 0 means Follow uses no attach point.
    ghost->attachKey = ModelGetAttachKey(ghost->model);
    ghost->flags |= GHOST_FLAG_FOLLOW_AGENT | GHOST_FLAG_DIRTY;
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        s_ghost.water.Add({agentId, ghost});
}

void GhostSetBeamTarget(Ghost* ghost, u32 targetAgentId) {
    // The beam is drawn only by Follow, so the ghost must also follow an agent and have an attach
    // key. GhostFaceAgent writes the same target field, and the later call wins.
    ghost->targetAgentId = targetAgentId;
    ghost->flags |= GHOST_FLAG_BEAM | GHOST_FLAG_DIRTY;
}

void GhostFaceAgent(Ghost* ghost, u32 targetAgentId) {
    ghost->targetAgentId = targetAgentId;
    ghost->flags |= GHOST_FLAG_FACE_TARGET | GHOST_FLAG_DIRTY;
}

void GhostSetDirection(Ghost* ghost, const float direction[2]) {
    ghost->direction[0] = direction[0];
    ghost->direction[1] = direction[1];
    // Facing is switched off, or the next update would overwrite the direction given here.
    ghost->flags        = (ghost->flags & ~GHOST_FLAG_FACE_TARGET) | GHOST_FLAG_DIRTY;
}

void GhostSetScale(Ghost* ghost, float scale) {
    if (scale != 0)
        ModelSetScale(ghost->model, scale);
}

void GhostSetColor(Ghost* ghost, u32 colorId) {
    HGrTexture texture = nullptr;
    ModelGetBlitTexture(ghost->model, 0, &texture, nullptr);
    if (!texture)
        return;
    const ConstColorAdjust* c = ConstColorGetGuildColorInfo(colorId);
    GrTextureAdjust(texture, c->brightness, c->contrast, c->hue, c->saturation, c->value);
    HandleClose(texture);
}

void GhostPlaySequence(Ghost* ghost, u32 seqKey) {
    ModelPlaySequenceByKey(ghost->model, seqKey, 0);
}

void GhostSetOnDestroy(Ghost* ghost, GhostCallback callback) {
    // The callback runs when a destroy-start trigger fires. GhostDestroy and GhostShutdown do not
    // call it.
    ghost->onDestroy = callback;
}

void GhostDestroyAfter(Ghost* ghost, float delay) {
    // The entry goes at once, not when the delay ends, so lookups stop returning a ghost that is
    // on its way out.
    if (ghost->flags & GHOST_FLAG_WATER_EFFECT)
        LeaveWaterTable(ghost);
    // A lifetime trigger from creation stays pending, so the earlier of the two begins the end.
    AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_START, delay);
}

void GhostDestroy(Ghost* ghost) {
    GhostRelease(ghost);
}

Ghost* GhostFindWaterEffect(u32 agentId) {
    for (const GhostState::Water& entry : s_ghost.water)
        if (entry.agentId == agentId)
            return entry.ghost;
    return nullptr;
}

void GhostOnTrigger(CTrigger* trigger) {
    Ghost* ghost = (Ghost*)trigger->object;
    switch (trigger->type) {
    case TRIGGER_TYPE_GHOST_DESTROY_START: {
        // The callback sees the ghost while its model and lists are still intact.
        if (ghost->onDestroy)
            ghost->onDestroy(ghost);
        // The firing trigger leaves the ghost's list first; otherwise GhostRelease would destroy
        // it in the middle of its own callback.
        ghost->triggers.Unlink(trigger);
        const float fade = ModelGetFadeTime(ghost->model, 1);
        // Without a fade the ghost is released now. With a fade of 0.5 it stays live and renders
        // with the fading flag for another 0.5 until the final trigger.
        if (fade == 0) {
            GhostDestroy(ghost);
        } else {
            ghost->flags |= GHOST_FLAG_FADING;
            AddTrigger(ghost, TRIGGER_TYPE_GHOST_DESTROY_FINAL, fade);
        }
        break;
    }
    case TRIGGER_TYPE_GHOST_DESTROY_FINAL:
        ghost->triggers.Unlink(trigger);
        GhostDestroy(ghost);
        break;
    case TRIGGER_TYPE_SEQUENCE_CHANGE:
        // Actions play in list order and are freed one by one, so the last sequence is the one
        // that remains.
        while (ActionChar* action = trigger->actions.Head()) {
            ASSERT_MSG(action->code == ACTION_GHOST_CHANGE_SEQUENCE, "action->code == ACTION_GHOST_CHANGE_SEQUENCE");
            ModelPlaySequenceByKey(ghost->model, action->payload[0], 0);
            ActionCharFree(action);
        }
        ghost->triggers.Unlink(trigger);
        break;
    default:
        ASSERT_MSG(false, "No valid case for switch variable 'trigger->type'");
    }
}

bool GhostUpdateAll(float time, TArray<HGrModel>* list) {
    // Records released since the previous call become reusable here, before any ghost is updated.
    while (Ghost* ghost = s_ghost.dead.Head()) {
        s_ghost.dead.Unlink(ghost);
        s_ghost.free.LinkTail(ghost);
    }
    const u32 before = list ? list->Count() : 0;
    for (Ghost* ghost = s_ghost.live.Head(); ghost;) {
        // The next ghost is read before the update, so the walk does not depend on this one's link
        // afterwards.
        Ghost* next = s_ghost.live.Next(ghost);
        GhostUpdate(ghost, time, list);
        ghost = next;
    }
    // True when this pass added models to the list; a null list gives false.
    return list && list->Count() != before;
}

void GhostShutdown() {
    // Live ghosts are freed with their models and triggers. Released ones have already given these
    // up, so mostly their records remain to delete.
    FreeList(s_ghost.live);
    FreeList(s_ghost.dead);
    FreeList(s_ghost.free);
    s_ghost.water.Free();
}

u32 GhostGetLiveCount() {
    return s_ghost.live.Count();
}

bool GhostIsLive(const Ghost* ghost) {
    // Only addresses are compared, so a pointer to a deleted ghost may be passed. A record reused
    // for a new ghost counts as live again.
    for (const Ghost* g = s_ghost.live.Head(); g; g = s_ghost.live.Next(g))
        if (g == ghost)
            return true;
    return false;
}
