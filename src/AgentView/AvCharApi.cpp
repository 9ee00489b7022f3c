// The agent view API's forwards to the character views: each finds the agent's character view and
// calls its operation; the stored data answers for agents without a view.
#include "AgentView/AgentView.h"

#include "AgentView/AvChar.h"
#include "AgentView/AvCharPriv.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Mission/Cli/MissionCli.h"

#include <algorithm>
#include <cmath>

namespace {

// The answer comes from the visible record when the agent has a view and from the stored record
// otherwise. A caller asking about a viewed agent therefore sees a queued blow only after its
// effect has run. stat indexes the view's array without a check, so it must be below
// AV_CHAR_STATS; the two callers below pass constants.
void StatAnswer(u32 agentId, u32 stat, AvCharStatAnswer* out) {
    const CAvChar* view = AvCharApiFind(agentId);
    if (!view) {
        AvCharDataGetStat(agentId, stat, out);
        return;
    }
    const AvCharStat& s    = view->m_dataVisible.stat[stat];
    // Death overrides the numbers: a dead character answers a fraction and a display rate of 0 and
    // a server value of 1, whatever the record still holds. The maximum and the status bits are
    // passed on unchanged.
    const bool        dead = view->m_dataVisible.TestStatus(CHAR_STATUS_DEAD);
    out->fraction          = dead ? 0.0f : AvCharStatShown(s);
    out->maximum           = s.maximum;
    out->displayRate       = dead ? 0.0f : s.displayRate;
    // For a living character the server value is cut off at 0 but not at 1. It can be negative
    // after AvCharStatSetMax lowers a maximum: -0.08 is answered as 0.
    out->server            = dead ? 1.0f : std::max(s.server, 0.0f);
    out->status            = view->m_dataVisible.status;
}

}  // namespace

// A missing view is a normal case here and in the other forwards built on AvCharApiFind: the call
// ends without a message, and nothing is kept for a view created later.
void AvCharRefreshDetail(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->RefreshDetail();
}

void AvCharRebuildModel(u32 agentId) {
    AvCharRefreshDetail(agentId);
}

void AvCharQueueStrike(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueStrike();
}

void AvCharQueueFollowThrough(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueFollowThrough();
}

void AvCharQueueAttackStop(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueAttackStop();
}

void AvCharQueueAttack(u32 agentId, u32 target, u32 second) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueAttack(target, second);
}

void AvCharQueueEmote(u32 agentId, u32 sequenceId, u32 flags, u32 variant) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueEmote(sequenceId, flags, variant);
}

void AvCharQueueGesture(u32 agentId, u32 kind, u32 ghost) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueGesture(kind, ghost);
}

void AvCharQueueSequenceGhostA(u32 agentId, u32 sequenceId, u32 size) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSequenceGhostA(sequenceId, size);
}

void AvCharQueueSequenceGhostB(u32 agentId, u32 sequenceId, u32 index) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSequenceGhostB(sequenceId, index);
}

// target is dereferenced as soon as a view is found, so it may be null only for an agent without
// one.
void AvCharQueueProjectile(u32 agentId, u32 key, float flightTime, u32 effect, const AgentPoint* target) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueProjectile(key, flightTime, effect, *target);
}

void AvCharQueueAwaitImpact(u32 agentId, u32 key, u32 value) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueAwaitImpact(key, value);
}

void AvCharQueuePickUp(u32 agentId, u32 value) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueuePickUp(value);
}

void AvCharQueueAddGeometry(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueAddGeometry();
}

void AvCharQueueSkillStrike(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSkillStrike();
}

void AvCharQueueSkillFollowThrough(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSkillFollowThrough();
}

void AvCharQueueSkillInterrupt(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSkillInterrupt();
}

void AvCharQueueSkillAttack(u32 agentId, u32 target, u32 skill) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSkillAttack(target, skill);
}

void AvCharQueueSkillEffect(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSkillEffect();
}

void AvCharQueueSkillEnd(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSkillEnd();
}

void AvCharQueueSkillDuration(u32 agentId, float seconds) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSkillDuration(seconds);
}

void AvCharQueueSkillCast(u32 agentId, u32 target, u32 skill) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueSkillCast(target, skill);
}

// Equipment changes look the view up with AvCharApiNeed, which also takes words naming the
// operation. Its result can still be null and has to be tested.
void AvCharQueueEquip(u32 agentId, u32 slot, u32 item) {
    if (CAvChar* view = AvCharApiNeed(agentId, "an equip"))
        view->QueueEquip(slot, item);
}

void AvCharQueueUnequipHand(u32 agentId, u32 hand) {
    if (CAvChar* view = AvCharApiNeed(agentId, "an unequip"))
        view->QueueUnequipHand(hand);
}

void AvCharTransform(u32 agentId, u32 classId) {
    if (CAvChar* view = AvCharApiNeed(agentId, "a transformation"))
        view->Transform(classId);
}

// A character that is not transformed is left as it is, so a repeated end report does not run
// EndTransform a second time.
void AvCharEndTransform(u32 agentId) {
    CAvChar* view = AvCharApiNeed(agentId, "the end of a transformation");
    if (view && view->IsTransformed())
        view->EndTransform();
}

void AvCharSetAttackSpeed(u32 agentId, float interval, float modifier) {
    CAvChar* view = AvCharApiNeed(agentId, "an attack speed");
    if (!view)
        return;
    // The tests read !(x > 0) rather than x <= 0 because every comparison with a NaN is false:
    // this form refuses NaN together with 0 and negative values. isfinite then refuses infinity.
    // Either bad value drops the pair, so the view keeps its earlier speed.
    if (!(interval > 0) || !(modifier > 0) || !std::isfinite(interval) || !std::isfinite(modifier)) {
        LogMsg(LOG_ERROR, "AgentView: attack speed %g x %g for agent %u refused", (double)interval, (double)modifier,
               agentId);
        return;
    }
    view->SetAttackSpeed(interval, modifier);
}

// The id only decides whether the mark is made. The overload without arguments does the marking
// and is not told which agent it was for.
void AvCharMarkHeavyAttack(u32 agentId) {
    if (AvCharApiFind(agentId))
        AvCharMarkHeavyAttack();
}

// The game sends loop as a word; any nonzero value means looping.
void AvCharPlayEmote(u32 agentId, u32 sequenceKey, u32 loop, u32 variant) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->PlayScriptedEmote(sequenceKey, loop != 0, variant);
}

void AvCharEndEmote(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->EndScriptedEmote();
}

void AvCharPlaySequence(u32 agentId, u32 key, u32 loop) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->PlayOverlay(key, loop != 0);
}

void AvCharStopSequence(u32 agentId, u32 key) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->StopOverlay(key);
}

void AvCharSetSequenceWeight(u32 agentId, u32 key, float weight) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetOverlayWeight(key, weight);
}

// Both handles are cleared before the lookup, so an agent without a view gives the caller two
// nulls instead of leftover values. Neither pointer may be null.
void AvCharCreateModelCopy(u32 agentId, HModel* model, HComposite* composite) {
    *model     = nullptr;
    *composite = nullptr;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->CreateModelCopy(model, composite);
}

// Outposts are left out before the lookup, so the call changes nothing there even for an agent
// with a view. AvCharRefreshAll keeps to the same rule.
void AvCharRefresh(u32 agentId) {
    if (AvMapGetKind() == MISSION_MAP_OUTPOST)
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->RefreshAlly();
}

void AvCharRefreshAll() {
    if (AvMapGetKind() == MISSION_MAP_OUTPOST)
        return;
    // The manager's list can hold empty slots and views of other kinds. The type test has to come
    // before the static_cast, which checks nothing itself and would treat another kind of view as
    // a character.
    for (CAvAgent* view : ManagerGetAgents())
        if (view && view->m_type == AV_TYPE_CHAR)
            static_cast<CAvChar*>(view)->RefreshAlly();
}

void AvCharGetEnergy(u32 agentId, AvCharStatAnswer* out) {
    StatAnswer(agentId, AV_CHAR_STAT_ENERGY, out);
}

void AvCharGetHealth(u32 agentId, AvCharStatAnswer* out) {
    StatAnswer(agentId, AV_CHAR_STAT_HEALTH, out);
}

// An agent with neither a view nor a stored record answers 255, so callers must not take that
// value for a real level.
u32 AvCharGetLevel(u32 agentId) {
    const CAvChar* view = AvCharApiFind(agentId);
    return view ? view->m_dataVisible.level : AvCharDataGetLevel(agentId);
}

// With a view this is the status shown, which lags behind the stored one while a status effect is
// queued. An unknown agent answers 0, the same as a character with no status bits; AvCharIsKnown
// tells the two apart.
u32 AvCharGetStatus(u32 agentId) {
    const CAvChar* view = AvCharApiFind(agentId);
    return view ? view->m_dataVisible.status : AvCharDataGetStatus(agentId);
}

// Both professions come from the same record, so the pair cannot mix a shown primary with a stored
// secondary.
void AvCharGetProfessions(u32 agentId, u32* primary, u32* secondary) {
    if (const CAvChar* view = AvCharApiFind(agentId)) {
        *primary   = view->GetProfession(0);
        *secondary = view->GetProfession(1);
        return;
    }
    *primary   = AvCharDataGetProfession(agentId, 0);
    *secondary = AvCharDataGetProfession(agentId, 1);
}

void AvCharSetCarried(u32 agentId, u32 object) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetCarried(object);
}

void AvCharClearCarried(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->ClearCarried();
}

// Carrying is known to the view alone: without one the answer is 0, not a stored value.
u32 AvCharIsCarrying(u32 agentId) {
    const CAvChar* view = AvCharApiFind(agentId);
    return view && view->IsCarrying() ? 1 : 0;
}

// A nonzero clear queues an unequip for both hands. Otherwise a hand is queued only if the
// character client reports an item for it: with item 512 in hand 0 and none in hand 1, one equip
// for hand 0 is queued and hand 1 is left alone.
void AvCharReequip(u32 agentId, u32 clear) {
    CAvChar* view = AvCharApiFind(agentId);
    if (!view)
        return;
    for (u32 hand = 0; hand < 2; ++hand) {
        if (clear)
            view->QueueUnequipHand(hand);
        else if (const u32 item = CharCliGetAgentHandItem(agentId, hand))
            view->QueueEquip(hand, item);
    }
}

// flag may combine several bits; the answer is 1 if at least one of them is set.
u32 AvCharHasClassFlag(u32 agentId, u32 flag) {
    const CAvChar* view = AvCharApiFind(agentId);
    return view && (view->ClassFlags() & flag) ? 1 : 0;
}

// The || binds tighter than the ?:, so the choice of 1 or 0 covers both lookups. Neither lookup
// adds a stored record, so asking about an agent does not make it known.
u32 AvCharIsKnown(u32 agentId) {
    return AvCharApiFind(agentId) || AvCharDataIsKnown(agentId) ? 1 : 0;
}
