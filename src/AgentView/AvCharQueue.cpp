// The character view's action queue: the visible actions the game reports, queued per view and
// in one sequence across every view, worked off each frame, parked while they wait for the
// triggers of their animations, caught up when late and flushed at once when asked.
#include "AgentView/AvChar.h"

#include "AgentView/AvManager.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Composite/Composite.h"
#include "Engine/Frame/FrameApi.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

using namespace IAgentView;

namespace {

// The most actions one ProcessActions call handles before it logs and returns, leaving the rest
// queued in order for a later call.
constexpr u32   PROCESS_LIMIT    = 500;
// Upper bound on the trigger and action rounds in FlushPending. Handling an action can add a
// trigger and completing a trigger can unblock more actions, so one round may not empty both
// lists; the bound ends a flush that never settles.
constexpr u32   FLUSH_ROUNDS     = 100;
// While the view is blocked, a head action older than this makes PumpActions lift the block by
// force.
constexpr float CONGESTION_SECONDS = 6.0f;
// Catching up starts when the head is this old and goes on until the head is younger than
// CATCH_UP_MIN_AGE. The gap between the two limits means a late queue is brought almost up to
// date, not merely back under two seconds.
constexpr float CATCH_UP_SECONDS   = 2.0f;
constexpr float CATCH_UP_MIN_AGE   = 0.05f;
constexpr float STALE_SECONDS      = 5.0f;
constexpr double STALE_CLOCK       = 30.0;

// Bit 0: waits for a trigger of type 6 or 8 (parked even while blocked); bit 1: type 7; bit 2:
// type 8 rather than 6.
constexpr u32 CODE_FLAGS[ACTION_CHAR_CODES] = {
    5, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 5, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0,
};

// Both the time stamps and the ages measured against them go through this conversion, so an age is
// the difference of two equally rounded values.
float Now() {
    return (float)TriggerGetClock();
}

// Sequence callbacks at the head of the global sequence list run and go.
void RunSequenceCallbacks() {
    // The head is read again on each pass because a callback may itself change the sequence. The
    // loop stops at the first ordinary action, so a callback runs only after all that was
    // sequenced before it has left.
    TList<ActionChar>& sequence = AvCharModule().sequence;
    while (ActionChar* head = sequence.Head()) {
        if (head->code != ACTION_CHAR_SEQUENCE_CALLBACK)
            break;
        void (*callback)() = nullptr;
        std::memcpy(&callback, head->payload, sizeof(callback));
        // The marker is unlinked and freed before its callback runs. A callback that destroys
        // actions re-enters this function and must not find the same marker at the head again.
        head->sequenceLink.Unlink();
        ActionCharFree(head);
        if (callback)
            callback();
    }
}

void SetActing(u32 agent, u32 code) {
    // The acting pair is shared by all views, so the latest call wins. Calls that end the acting
    // state set only the agent to 0 and leave the code as it was.
    AvCharModule().actingAgent = agent;
    AvCharModule().actingCode  = code;
}

}  // namespace

// ---- Queueing -------------------------------------------------------------------------------------------

ActionChar* CAvChar::QueueAction(u32 code) {
    // Each action hangs in two lists at once: the view's own queue and the sequence across all
    // views. Linking at the tail of both keeps the oldest action at the head, which the age checks
    // in PumpActions and AvCharIsQueueStale rely on.
    ActionChar* action = ActionCharCreate();
    action->code       = code;
    action->agentId    = m_agent;
    action->time       = Now();
    m_actionQueue.LinkTail(action);
    AvCharModule().sequence.LinkTail(action);
    return action;
}

void CAvChar::QueueStrike() {
    QueueAction(ACTION_CHAR_STRIKE);
    SetActing(m_agent, ACTION_CHAR_STRIKE);
}

void CAvChar::QueueFollowThrough() {
    QueueAction(ACTION_CHAR_FOLLOW_THROUGH);
    SetActing(m_agent, ACTION_CHAR_FOLLOW_THROUGH);
}

void CAvChar::QueueAttackStop() {
    // Queued without touching the acting agent or code, unlike a strike or follow-through.
    QueueAction(ACTION_CHAR_ATTACK_STOP);
}

void CAvChar::QueueAttack(u32 target, u32 second) {
    QueueAttackAction(ACTION_CHAR_ATTACK, target, second);
}

// An attack or skill attack: its target and second word, and the heavy flag the next attack takes.
void CAvChar::QueueAttackAction(u32 code, u32 target, u32 second) {
    // Word 1 of the payload is not written here; the second value goes to word 2 and the heavy
    // flag to word 3. QueueSkillCast differs, with its skill in word 1.
    ActionChar* action = QueueAction(code);
    action->payload[0] = target;
    action->payload[2] = second;
    action->payload[3] = AvCharModule().heavyAttack;
    // The heavy mark is used up by the first attack or skill attack queued after it, whichever
    // view queues it, because the flag lives in the module.
    AvCharModule().heavyAttack = 0;
    AvCharModule().actingAgent = 0;
}

// An action that ends the acting state, with its leading payload words.
void CAvChar::QueueEndingActing(u32 code, std::initializer_list<u32> words) {
    // The words fill the payload from index 0, and nothing here checks their number, so a caller
    // must not pass more than the payload holds. Words not given are not written here.
    ActionChar* action = QueueAction(code);
    u32         at     = 0;
    for (u32 word : words)
        action->payload[at++] = word;
    AvCharModule().actingAgent = 0;
}

void CAvChar::QueueEmote(u32 sequenceId, u32 flags, u32 variant) {
    QueueEndingActing(ACTION_CHAR_EMOTE, {sequenceId, flags, variant});
}

void CAvChar::QueueGesture(u32 kind, u32 ghost) {
    QueueEndingActing(ACTION_CHAR_GESTURE, {kind, ghost});
}

void CAvChar::QueueSequenceGhostA(u32 sequenceId, u32 size) {
    QueueEndingActing(ACTION_CHAR_SEQUENCE_GHOST_A, {sequenceId, size});
}

void CAvChar::QueueSequenceGhostB(u32 sequenceId, u32 index) {
    QueueEndingActing(ACTION_CHAR_SEQUENCE_GHOST_B, {sequenceId, index});
}

void CAvChar::QueueEquip(u32 slot, u32 item) {
    // Slots run from 0 to COMPOSITE_SLOTS - 1. The check comes before queueing because
    // ProcessActions later hands the payload word to Equip as it stands.
    if (slot >= COMPOSITE_SLOTS) {
        LogMsg(LOG_ERROR, "AgentView: equip of slot %u of agent %u refused (the slots end at %u)", slot, m_agent,
               COMPOSITE_SLOTS);
        AvCharModule().actingAgent = 0;  // the later effects attach as after any equip
        return;
    }
    QueueEndingActing(ACTION_CHAR_EQUIP, {slot, item});
}

bool AvCharPackProjectile(u32 agent, u32 key, float flightTime, u32 effect, const AgentPoint& target, u32 payload[6]) {
    // This has to come before the sign test: a NaN compares false with 0 and would pass it. On
    // failure the payload is left untouched.
    if (!std::isfinite(flightTime) || !std::isfinite(target.position.x) || !std::isfinite(target.position.y)) {
        LogMsg(LOG_ERROR, "AgentView: a projectile of agent %u with a flight time or target that is not finite is dropped",
               agent);
        return false;
    }
    if (flightTime < 0)
        flightTime = 0;  // the impact at once
    payload[0] = key;
    // The float's bits are copied, not its value converted: 1.5 is stored as 0x3FC00000, where a
    // plain assignment would store 1. Whoever reads the word must copy it back the same way.
    std::memcpy(&payload[1], &flightTime, 4);
    payload[2] = effect;
    std::memcpy(&payload[3], &target.position.x, 4);
    std::memcpy(&payload[4], &target.position.y, 4);
    payload[5] = target.plane;
    return true;
}

void CAvChar::QueueProjectile(u32 key, float flightTime, u32 effect, const AgentPoint& target) {
    u32 payload[6];
    // Packing comes first so that a refused projectile leaves neither a queued action nor a
    // changed acting state.
    if (!AvCharPackProjectile(m_agent, key, flightTime, effect, target, payload))
        return;
    ActionChar* action = QueueAction(ACTION_CHAR_PROJECTILE);
    std::memcpy(action->payload, payload, sizeof payload);
    SetActing(m_agent, ACTION_CHAR_PROJECTILE);
}

void CAvChar::QueueAwaitImpact(u32 key, u32 value) {
    ActionChar* action = QueueAction(ACTION_CHAR_AWAIT_IMPACT);
    // The key ties this action to its impact: AwaitImpact looks for a gadget trigger whose value
    // equals it, and AvCharReleaseSinkImpact searches by it.
    action->payload[0] = key;
    action->payload[1] = value;
    SetActing(m_agent, ACTION_CHAR_AWAIT_IMPACT);
}

void CAvChar::QueuePickUp(u32 value) {
    QueueEndingActing(ACTION_CHAR_PICK_UP, {value});
}

void CAvChar::QueueAddGeometry() {
    QueueEndingActing(ACTION_CHAR_ADD_GEOMETRY, {});
}

void CAvChar::QueueSkillStrike() {
    QueueAction(ACTION_CHAR_SKILL_STRIKE);
    SetActing(m_agent, ACTION_CHAR_SKILL_STRIKE);
}

void CAvChar::QueueSkillFollowThrough() {
    QueueAction(ACTION_CHAR_SKILL_FOLLOW_THROUGH);
    SetActing(m_agent, ACTION_CHAR_SKILL_FOLLOW_THROUGH);
}

void CAvChar::QueueSkillInterrupt() {
    QueueAction(ACTION_CHAR_SKILL_INTERRUPT);
}

void CAvChar::QueueSkillAttack(u32 target, u32 skill) {
    QueueAttackAction(ACTION_CHAR_SKILL_ATTACK, target, skill);
}

void CAvChar::QueueSkillEffect() {
    QueueAction(ACTION_CHAR_SKILL_EFFECT);
    SetActing(m_agent, ACTION_CHAR_SKILL_EFFECT);
}

void CAvChar::QueueSkillEnd() {
    QueueAction(ACTION_CHAR_SKILL_END);
}

void CAvChar::QueueSkillDuration(float seconds) {
    if (!std::isfinite(seconds)) {
        LogMsg(LOG_ERROR, "AgentView: a skill duration of agent %u that is not finite is dropped", m_agent);
        return;
    }
    // Kept as raw float bits in the first word. ProcessActions copies them to the module's
    // pendingSkillDuration, a single value shared by all views, when the action's turn comes.
    std::memcpy(&QueueAction(ACTION_CHAR_SKILL_DURATION)->payload[0], &seconds, 4);
}

void CAvChar::QueueSkillCast(u32 target, u32 skill) {
    ActionChar* action = QueueAction(ACTION_CHAR_SKILL_CAST);
    action->payload[0] = target;
    action->payload[1] = skill;
}

void CAvChar::QueueUnequipHand(u32 hand) {
    QueueEndingActing(ACTION_CHAR_UNEQUIP_HAND, {hand});
}

void CAvChar::SetAttackSpeed(float interval, float modifier) {
    ASSERT_MSG(interval != 0, "base");
    ASSERT_MSG(modifier != 0, "modifier");
    m_attackInterval = interval;
    m_attackModifier = modifier;
}

void AvCharMarkHeavyAttack() {
    // A flag and not a count: two marks before the next attack still make only one attack heavy.
    AvCharModule().heavyAttack = 1;
}

void AvCharQueueSinkAwaitImpact(u32 key, u32 value) {
    CAvChar* sink = AvCharModule().sink;
    if (!sink)
        return;
    ActionChar* action = sink->QueueAction(ACTION_CHAR_AWAIT_IMPACT);
    action->payload[0] = key;
    action->payload[1] = value;
    // Unlike QueueAwaitImpact, this records the code but sets the acting agent to 0, so the sink
    // is never left as the acting agent.
    AvCharModule().actingCode  = ACTION_CHAR_AWAIT_IMPACT;
    AvCharModule().actingAgent = 0;
}

void AvCharReleaseSinkImpact(u32 key) {
    CAvChar* sink = AvCharModule().sink;
    if (!sink)
        return;
    // The action may be in either list: it starts in the queue and moves to the sideline once
    // ProcessActions reaches it.
    for (TList<ActionChar>* queue : {&sink->m_actionQueue, &sink->m_actionSidelineQueue})
        for (ActionChar* action = queue->Head(); action; action = queue->Next(action))
            if (action->code == ACTION_CHAR_AWAIT_IMPACT && action->payload[0] == key) {
                // The effects must run before DestroyAction, which cuts them loose from the
                // action. Returning straight after is required too, since the loop would otherwise
                // step on from a freed action. Only the first match is released; a second with the
                // same key needs another call.
                sink->RunActionEffects(action);
                sink->DestroyAction(action);
                return;
            }
}

void AvCharRunAfterActions(void (*callback)()) {
    TList<ActionChar>& sequence = AvCharModule().sequence;
    // With nothing in the sequence there is nothing to wait for, so the callback runs before this
    // function returns.
    if (!sequence.Head()) {
        callback();
        return;
    }
    // The marker joins only the global sequence and no view's queue. With A, B and then the
    // marker, destroying B first changes nothing; destroying A brings the marker to the head and
    // runs it. Actions parked by AwaitImpact have left the sequence and are not waited for.
    ActionChar* marker = ActionCharCreate();
    marker->code       = ACTION_CHAR_SEQUENCE_CALLBACK;
    marker->time       = Now();
    std::memcpy(marker->payload, &callback, sizeof(callback));
    sequence.LinkTail(marker);
}

bool AvCharIsQueueStale() {
    const ActionChar* oldest = AvCharModule().sequence.Head();
    // Both limits must be passed. At clock 31 a head stamped 25.5 is 5.5 old and counts as stale;
    // at clock 29 even a head stamped 2 does not. An empty sequence is never stale.
    return oldest && TriggerGetClock() > STALE_CLOCK && Now() - oldest->time > STALE_SECONDS;
}

// ---- Destruction and parking ------------------------------------------------------------------------

void CAvChar::DestroyAction(ActionChar* action) {
    // Effects still attached are detached, not freed. Clearing their action pointer keeps them
    // from pointing at the freed action.
    while (EffectChar* effect = action->effects.Head()) {
        effect->effectLink.Unlink();
        effect->action = nullptr;
    }
    action->queueLink.Unlink();
    action->triggerLink.Unlink();
    action->sequenceLink.Unlink();
    ActionCharFree(action);
    // Runs last because removing this action may have put a marker at the head. Callbacks can
    // therefore run inside any DestroyAction, so callers should read list heads afresh afterwards.
    RunSequenceCallbacks();
}

void CAvChar::SidelineAction(ActionChar* action, bool unsequence) {
    ASSERT_MSG(action->queueLink.IsLinked(), "action->queueLink.IsLinked()");
    action->queueLink.Unlink();
    m_actionSidelineQueue.LinkTail(action);
    // With unsequence false the parked action keeps its place in the global sequence, so callbacks
    // behind it still wait and its age still counts as staleness.
    if (unsequence) {
        ASSERT_MSG(action->sequenceLink.IsLinked(), "action->sequenceLink.IsLinked()");
        action->sequenceLink.Unlink();
        RunSequenceCallbacks();
    }
}

void CAvChar::WaitForTrigger(ActionChar* action, u32 type) {
    // One trigger of a type serves all the actions waiting for it; a new one is added only when
    // none is found.
    CTrigger* trigger = FindTrigger(type);
    if (!trigger)
        trigger = AddTrigger(0, type, 0, 0);
    action->triggerLink.Unlink();
    trigger->actions.LinkTail(action);
    EnterCombatStance();
    SidelineAction(action, false);
    // From here ProcessActions stops after the current action. The block is lifted when an impact
    // or attack end trigger completes, on congestion, at death or at the end of a flush; a hit
    // trigger alone does not lift it.
    m_animFlags |= AV_PLAY_BLOCKED;
}

namespace {

void Park(CAvChar* view, ActionChar* action) {
    // Codes beyond the table get 0 and so wait for the attack end. Flags 5 lead to the hit
    // trigger, 1 to the impact trigger and 2 to the attack end trigger.
    const u32 flags = action->code < ACTION_CHAR_CODES ? CODE_FLAGS[action->code] : 0;
    if (flags & 1)
        view->WaitForTrigger(action, (flags & 4) ? TRIGGER_TYPE_HIT : TRIGGER_TYPE_IMPACT);
    else
        view->WaitForTrigger(action, TRIGGER_TYPE_ATTACK_END);
}

void AwaitImpact(CAvChar* view, ActionChar* action) {
    const u32 key = action->payload[0];
    // Leaves the sequence as well as the queue and does not block the view, so later actions carry
    // on while this one waits for its impact.
    view->SidelineAction(action, true);
    CTrigger* trigger = nullptr;
    // A trigger that has already fired is passed over, as an action linked to it now could miss
    // its completion. Several waiting actions with the same key share one trigger.
    for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
        if (t->type == TRIGGER_TYPE_GADGET_IMPACT && !t->fired && t->value == key) {
            trigger = t;
            break;
        }
    if (!trigger)
        trigger = view->AddTrigger(0, TRIGGER_TYPE_GADGET_IMPACT, key, 1);
    action->triggerLink.Unlink();
    trigger->actions.LinkTail(action);
}

}  // namespace

// ---- Processing -----------------------------------------------------------------------------------------

void CAvChar::ProcessActions() {
    u32 handled = 0;
    // Handling must take the head out of the queue, or the same action comes round again. Parking
    // moves it to the sideline; the simple cases destroy it.
    while (ActionChar* action = m_actionQueue.Head()) {
        if (handled == PROCESS_LIMIT) {
            LogMsg(LOG_ERROR, "AgentView: agent %u handled %u actions in one call; the rest waits for the next frame",
                   m_agent, PROCESS_LIMIT);
            return;
        }
        switch (action->code) {
        case ACTION_CHAR_STRIKE:
        case ACTION_CHAR_FOLLOW_THROUGH:
        case ACTION_CHAR_PROJECTILE:
        case ACTION_CHAR_SKILL_STRIKE:
        case ACTION_CHAR_SKILL_FOLLOW_THROUGH:
        case ACTION_CHAR_SKILL_EFFECT:
            Park(this, action);
            break;
        case ACTION_CHAR_AWAIT_IMPACT:
            AwaitImpact(this, action);
            break;
        case ACTION_CHAR_EQUIP:
            Equip(action->payload[0], action->payload[1]);
            DestroyAction(action);
            break;
        case ACTION_CHAR_ADD_GEOMETRY:
            if (m_composite)
                CompositeAddAgentGeometry(m_composite, m_agent);
            DestroyAction(action);
            break;
        case ACTION_CHAR_SKILL_DURATION:
            std::memcpy(&AvCharModule().pendingSkillDuration, &action->payload[0], 4);
            DestroyAction(action);
            break;
        case ACTION_CHAR_UNEQUIP_HAND:
            ClearHand(action->payload[0]);
            DestroyAction(action);
            break;
        case ACTION_CHAR_ATTACK_STOP:
        case ACTION_CHAR_ATTACK:
        case ACTION_CHAR_EMOTE:
        case ACTION_CHAR_GESTURE:
        case ACTION_CHAR_SEQUENCE_GHOST_A:
        case ACTION_CHAR_SEQUENCE_GHOST_B:
        case ACTION_CHAR_PICK_UP:
        case ACTION_CHAR_SKILL_INTERRUPT:
        case ACTION_CHAR_SKILL_ATTACK:
        case ACTION_CHAR_SKILL_END:
        case ACTION_CHAR_SKILL_CAST:
            // No DestroyAction follows, so HandleAction takes over the action and has to remove it
            // from the queue itself.
            HandleAction(action);
            break;
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'action->code'");
            DestroyAction(action);
            break;
        }
        ++handled;
        if (m_animFlags & AV_PLAY_BLOCKED) {
            // Blocked: actions that wait for a hit, impact or end trigger park behind it.
            while (ActionChar* head = m_actionQueue.Head()) {
                const u32 flags = head->code < ACTION_CHAR_CODES ? CODE_FLAGS[head->code] : 0;
                // The first action with neither bit stays at the head, and everything behind it
                // stays too, which keeps their order until the block is lifted.
                if (!(flags & 3))
                    break;
                Park(this, head);
            }
            return;
        }
    }
}

void CAvChar::PumpActions() {
    if (m_charFlags & AV_CHAR_FLAG_DYING) {
        // Cleared first so that the death steps run once.
        m_charFlags &= ~AV_CHAR_FLAG_DYING;
        m_animFlags &= ~AV_PLAY_BLOCKED;
        LeaveCombatStance(false);
        m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
        ManagerRefilterAgent(this);
        // Pending effects and actions are run or dropped before animation 62 starts, so none of
        // them is left to act on the view after it.
        FlushPending();
        SetAlignToGround(true);
        PlayAnimationById(62);
        NotifyFlagChange(m_flags, m_flags, true);
        AvSelectRefreshAgent(m_agent);
        return;
    }
    ActionChar* head = m_actionQueue.Head();
    if (!head)
        return;
    if (m_animFlags & AV_PLAY_BLOCKED) {
        // A blocked view normally just waits for its triggers. A head 5 seconds old returns here;
        // one 6.5 seconds old has the block lifted and, being older than CATCH_UP_SECONDS, goes on
        // into the catch-up loop.
        if (Now() - head->time <= CONGESTION_SECONDS)
            return;
        AvLogf(LOG_ERROR, u"ActionChar queue congestion");
        m_animFlags &= ~AV_PLAY_BLOCKED;
    }
    if (Now() - head->time < CATCH_UP_SECONDS) {
        ProcessActions();
        return;
    }
    while ((head = m_actionQueue.Head()) && Now() - head->time >= CATCH_UP_MIN_AGE) {
        const u32 before = m_actionQueue.Count();
        // The count is taken before firing, so triggers added by a completion, such as the impact
        // that follows a hit, do not lengthen this pass. The head is read anew each time because
        // firing may change the list.
        for (u32 count = m_triggerList.Count(); count; --count) {
            CTrigger* t = m_triggerList.Head();
            if (!t)
                break;
            TriggerFire(t);
        }
        ProcessActions();
        // A head that neither triggers nor processing moved (a blocked queue without triggers)
        // waits for the next frame.
        if (m_actionQueue.Head() == head && m_actionQueue.Count() == before && !m_triggerList.Head())
            break;
    }
}

void CAvChar::FlushPending() {
    // Loops until the queue is empty, so it depends on RunEffect taking each effect off it.
    while (EffectChar* effect = m_effectQueue.Head())
        RunEffect(effect);
    if (!(m_animFlags & AV_PLAY_BLOCKED))
        ProcessActions();
    for (u32 round = 0; round < FLUSH_ROUNDS && (m_triggerList.Head() || m_actionQueue.Head()); ++round) {
        RunTriggers();
        ProcessActions();
    }
    RunTriggers();
    // Actions still parked are destroyed without running their effects. DestroyAction also unlinks
    // them from their triggers, so no trigger keeps a pointer to a freed action.
    while (ActionChar* action = m_actionSidelineQueue.Head())
        DestroyAction(action);
    if (m_actionQueue.Head() || m_triggerList.Head()) {
        LogMsg(LOG_ERROR, "AgentView: agent %u still had actions or triggers after a flush; they are dropped", m_agent);
        while (ActionChar* action = m_actionQueue.Head())
            DestroyAction(action);
        while (CTrigger* trigger = m_triggerList.Head())
            TriggerDestroy(trigger);
    }
    m_animFlags &= ~AV_PLAY_BLOCKED;
}

// ---- Completion at the triggers ---------------------------------------------------------------------

void CAvChar::CompleteTrigger(CTrigger* trigger) {
    // Taken before the loops below empty the list; afterwards it could no longer be told whether
    // the trigger had released anything. Actions released by a hit move on to the impact trigger,
    // while the other types run their effects and destroy them.
    const bool hadActions = trigger->actions.Head() != nullptr;
    switch (trigger->type) {
    case TRIGGER_TYPE_HIT: {
        if (!hadActions)
            return;
        if (m_flags & AV_AGENT_FLAG_DRAWN) {
            EffectChar* damage = nullptr;
            bool        fatal  = false;
            // The effects of all the waiting actions are looked at together: the last damage
            // effect found is the one shown, and a knockdown or death status on any of the actions
            // makes it fatal.
            for (ActionChar* a = trigger->actions.Head(); a; a = trigger->actions.Next(a))
                for (EffectChar* e = a->effects.Head(); e; e = a->effects.Next(e)) {
                    if (e->code == EFFECT_CHAR_DAMAGE)
                        damage = e;
                    else if (e->code == EFFECT_CHAR_KNOCKDOWN ||
                             (e->code == EFFECT_CHAR_STATUS && (e->payload[0] & CHAR_STATUS_DEAD)))
                        fatal = true;
                }
            if (damage) {
                if (fatal)
                    damage->payload[4] |= EFFECT_FLAG_FATAL;
                ShowHit(damage->agentId, damage->payload[4], 0);
                // The damaged agent is left in the attack end trigger, whose completion shows a
                // second, fatal hit for any value other than 0.
                if (CTrigger* end = FindTrigger(TRIGGER_TYPE_ATTACK_END)) {
                    end->value  = damage->agentId;
                    end->object = nullptr;
                }
                // Set after ShowHit, so that call does not see the flag, while the effect carries
                // it when it runs at the impact.
                damage->payload[4] |= EFFECT_FLAG_REACTION_SHOWN;
            }
        }
        CTrigger* impact = FindTrigger(TRIGGER_TYPE_IMPACT);
        if (!impact)
            impact = AddTrigger(0, TRIGGER_TYPE_IMPACT, 0, 0);
        // Actions are moved in order and their effects do not run yet; the view stays blocked
        // until the impact.
        while (ActionChar* a = trigger->actions.Head()) {
            a->triggerLink.Unlink();
            impact->actions.LinkTail(a);
        }
        return;
    }
    case TRIGGER_TYPE_IMPACT:
        m_animFlags &= ~AV_PLAY_BLOCKED;
        while (ActionChar* a = trigger->actions.Head()) {
            a->triggerLink.Unlink();
            switch (a->code) {
            case ACTION_CHAR_STRIKE:
                DetachLink(0, 0);
                break;
            case ACTION_CHAR_PROJECTILE:
                LaunchProjectile(a);
                break;
            case ACTION_CHAR_SKILL_STRIKE:
            case ACTION_CHAR_SKILL_EFFECT: {
                // Reads m_skillId, so the broadcast has to come before the reset below.
                u32 payload[2] = {m_agent, m_skillId};
                FrameBroadcast(AV_UI_CHAR_SKILL_USED, payload, nullptr);
                break;
            }
            case ACTION_CHAR_FOLLOW_THROUGH:
            case ACTION_CHAR_SKILL_FOLLOW_THROUGH:
                ASSERT_MSG(false, "No valid case for switch variable 'action->code'");
                break;
            default:
                break;
            }
            RunActionEffects(a);
            DestroyAction(a);
        }
        // While an attack end trigger still stands, the skill id and trail are kept for it and
        // cleared when it completes.
        if (hadActions && !FindTrigger(TRIGGER_TYPE_ATTACK_END)) {
            m_skillId         = 0;
            m_projectileTrail = 0;
        }
        return;
    case TRIGGER_TYPE_ATTACK_END:
        if (trigger->value)
            ShowHit(trigger->value, EFFECT_FLAG_FATAL, 0);
        m_animFlags &= ~AV_PLAY_BLOCKED;
        while (ActionChar* a = trigger->actions.Head()) {
            a->triggerLink.Unlink();
            RunActionEffects(a);
            DestroyAction(a);
        }
        if (hadActions) {
            m_skillId         = 0;
            m_projectileTrail = 0;
        }
        return;
    case TRIGGER_TYPE_GADGET_IMPACT:
        // The block is left alone here, since waiting for a gadget impact never set it.
        while (ActionChar* a = trigger->actions.Head()) {
            a->triggerLink.Unlink();
            RunActionEffects(a);
            DestroyAction(a);
        }
        return;
    default:
        return;
    }
}
