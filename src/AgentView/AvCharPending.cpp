// Operations of the character view that other parts of the view build (effects, equipment and
// attachments, the per-frame update and drawing): the forms they have until those land. A view
// follows its agent, works off its actions each update, draws its model when it has one, is
// picked by its cylinder and filtered by its allegiance; effects run without a visible step,
// nothing is attached and no ghost is queued (stand-in, see docs/stand-ins.md).
#include "AgentView/AvChar.h"

#include "Base/Rtl/Handle.h"
#include "Composite/Composite.h"

using namespace IAgentView;

// Gives the character view its per-frame update, draw, pick and filter steps, and keeps its
// effects, hand items and links. An effect sits in the queue of the view that receives it and, if
// an action of the acting agent matches, in that action's list as well. Update runs the leading
// effects that have no action and then pumps the actions; effects tied to an action hold back
// those behind them until RunActionEffects drains the queue. Render applies a newly chosen
// sequence before it draws the model.
int CAvChar::GetHighlight(bool targeted, AvHighlight* out) {
    return CAvAgent::GetHighlight(targeted, out);
}

void CAvChar::GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary) {
    CAvAgent::GetNameInfo(primary, secondary);
}

void CAvChar::Update(float elapsed) {
    CAvAgent::Update(elapsed);
    if (!m_agent)
        return;
    RunFreeEffects();
    PumpActions();
}

bool CAvChar::HitTest(const Vec3* origin, const Vec3* dir, float* distance) {
    return CAvAgent::HitTest(origin, dir, distance);
}

bool CAvChar::Render(bool culled, float elapsed, TArray<HGrModel>* drawList) {
    // A culled view returns before ApplySequence, so a newly set sequence stays marked and is
    // started by the next call that isn't culled.
    if (culled)
        return false;
    UpdateFade();
    ApplySequence();
    if (!m_model)
        return false;
    ModelRender(m_model, elapsed * m_animSpeed, drawList, 0);
    // Raised after ApplySequence, which reads this flag to tell a view that has been drawn from
    // one that has not.
    m_flags |= AV_AGENT_FLAG_DRAWN;
    return true;
}

u32 CAvChar::TestFilter(u32 mask, float* penalty) {
    if (penalty)
        *penalty = 0;
    return mask & (AvCharAllegianceBit(m_allegiance) | m_flags);
}

EffectChar* CAvChar::NewEffect(u32 code) {
    EffectChar* effect = EffectCharCreate();
    effect->code       = code;
    effect->agentId    = m_agent;
    effect->action     = nullptr;
    m_effectQueue.LinkTail(effect);
    const AvCharModuleState& s = AvCharModule();
    // The search runs from the tail, so of two actions with the same code the one nearer the tail
    // gets the effect. With no match, action stays null and the effect counts as free.
    if (s.actingAgent)
        if (CAvChar* actor = AvCharFind(s.actingAgent))
            for (ActionChar* a = actor->m_actionQueue.Tail(); a; a = actor->m_actionQueue.Prev(a))
                if (a->code == s.actingCode) {
                    effect->action = a;
                    a->effects.LinkTail(effect);
                    break;
                }
    return effect;
}

void CAvChar::RunEffect(EffectChar* effect) {
    DestroyEffect(effect);
}

void CAvChar::DestroyEffect(EffectChar* effect) {
    // A set action means effectLink is in that action's list; both links must be out before the
    // effect is freed.
    if (effect->action)
        effect->effectLink.Unlink();
    effect->queueLink.Unlink();
    EffectCharFree(effect);
}

void CAvChar::RunFreeEffects() {
    while (EffectChar* effect = m_effectQueue.Head()) {
        // Stopping at the first effect with an action keeps the queue order: a free effect behind
        // it must wait.
        if (effect->action)
            break;
        RunEffect(effect);
    }
}

void CAvChar::RunActionEffects(ActionChar* action) {
    while (EffectChar* e = action->effects.Head()) {
        CAvChar* r = AvCharFind(e->agentId);
        if (!r) {
            DestroyEffect(e);
            continue;
        }
        // Runs the receiver's queue up to and including e, so earlier effects land first, even
        // those of other actions. With F, X, e queued, F and X run before e.
        while (EffectChar* head = r->m_effectQueue.Head()) {
            // Compared before RunEffect, which frees head.
            const bool last = head == e;
            r->RunEffect(head);
            if (last)
                break;
        }
        // Free effects that were waiting behind e can run now.
        r->RunFreeEffects();
    }
}

void CAvChar::ShowHit(u32, u32, u32) {}

void CAvChar::SetHands(u16 mainItem, u16 offItem) {
    m_mainHandItem = mainItem;
    m_offHandItem  = offItem;
    m_mainHandType = AV_HAND_EMPTY_TYPE;
    m_offHandType  = AV_HAND_EMPTY_TYPE;
}

void CAvChar::Equip(u32 slot, u32 item) {
    if (slot == 0)
        SetHands((u16)item, m_offHandItem);
    else if (slot == 1)
        SetHands(m_mainHandItem, (u16)item);
    if (m_composite && slot < COMPOSITE_SLOTS)
        CompositeSetItem(m_composite, slot, item, 0);
}

void CAvChar::ClearHand(u32 hand) {
    if (hand == 0)
        SetHands(0, m_offHandItem);
    else if (hand == 1)
        SetHands(m_mainHandItem, 0);
    if (m_composite && hand < 2)
        CompositeSetItem(m_composite, hand, 0, 0);
}

LinkObject* CAvChar::AttachLink(u32, u32, u32, float, u32) {
    return nullptr;
}

void CAvChar::DetachLink(u32, u32) {}

void CAvChar::DetachLinksExcept(bool, u32 keepType) {
    for (LinkObject* link = m_linkObjects.Head(); link;) {
        // Read first, because the link may be freed below.
        LinkObject* next = m_linkObjects.Next(link);
        if (link->type != keepType) {
            for (HModel model : link->models)
                HandleCloseSafe(model);
            AvCharLinkObjectFree(link);
        }
        link = next;
    }
}

void CAvChar::DetachPendingLink(u32, u32) {}

void CAvChar::RefreshCarried() {}

void CAvChar::RefreshEmblem() {}

u32 CAvChar::GetSlotSoundFlags(u32) {
    return 8;
}

void CAvChar::DrawWeaponTrail(u32, float) {}

void CAvChar::LaunchProjectile(ActionChar*) {}

PendingGhost* CAvChar::NewPendingGhost(CAvChar* owner, u32 file, u32 sequenceId, float lifetime, u32 kind) {
    PendingGhost* ghost = AvCharPendingGhostCreate();
    ghost->owner        = owner;
    ghost->fileId       = file;
    ghost->sequenceId   = sequenceId;
    ghost->lifetime     = lifetime;
    ghost->kind         = kind;
    return ghost;
}

// Takes ownership and frees the ghost, so a caller must not touch it afterwards.
void CAvChar::QueueGhost(PendingGhost* ghost) {
    AvCharPendingGhostFree(ghost);
}

void CAvChar::QueueGhostFile(u32, u32) {}

u32 CAvChar::GetNameColor() {
    return 0xFFFFFFFF;
}

void CAvChar::BuildHealthBar() {}

void AvCharLoadPendingGhosts() {}

void AvCharReleaseOwnedItems(u32 owner) {
    TArray<AvCharOwnedItem>& items = AvCharModule().ownedItems;
    for (u32 i = 0; i < items.Count();)
        if (items[i].owner == owner)
            items.DeleteUnordered(i);
        else
            ++i;
}

void AvCharPreloadSkill(u32) {}
