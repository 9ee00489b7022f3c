// The agent view API's forwards to the character views' effects, equipment and drawing: each
// finds the agent's character view and calls its operation; the stored-data forms change the
// stored data of an agent without a view. Agent ids come from the game: an operation that needs
// a view the agent lacks is logged, not asserted.
#include "AgentView/AgentView.h"

#include "AgentView/AvChar.h"
#include "AgentView/AvCharPriv.h"
#include "AgentView/AvManager.h"
#include "Base/Rtl/Log.h"

namespace {

// The stored-data forms want an agent: agent 0 is no character.
bool Agent(u32 agentId, const char* what) {
    // Callers run this before they look for a view. Without it agent 0 would pass as an ordinary
    // index in AvCharDataGet and be given a stored record of its own.
    if (agentId)
        return true;
    LogMsg(LOG_ERROR, "AgentView: %s for agent 0 refused", what);
    return false;
}

}  // namespace

// The forwards from here to AvCharFadeTo have no stored-data form: for an agent without a view the
// request is dropped and is not replayed when a view appears.
void AvCharSetLipSyncSound(u32 agentId, HSound sound) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetLipSyncSound(sound);
}
void AvCharStopLipSync(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->StopLipSync();
}
// Null is returned when the agent has no view, so the caller must be ready for a missing sound
// handle.
HSound AvCharPlayVoice(u32 agentId, const char16_t* file, u32 flags) {
    CAvChar* view = AvCharApiFind(agentId);
    return view ? view->PlayVoice(file, flags) : nullptr;
}
void AvCharQueueAura(u32 agentId, u32 aura, u32 on) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueAura(aura, on != 0);
}
void AvCharQueueUiSignal(u32 agentId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueUiSignal();
}
void AvCharSetComboState(u32 agentId, u32 state) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetComboState(state);
}
void AvCharQueueEffectGhost(u32 agentId, u32 target, u32 effect) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueEffectGhost(target, effect);
}
void AvCharQueueValueText(u32 agentId, u32 value) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueValueText(value);
}
void AvCharQueueKindText(u32 agentId, u32 kind, u32 value) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueKindText(kind, value);
}
void AvCharSetGlow(u32 agentId, u32 glowId) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetGlow(glowId);
}
// Only an existing view is told. AvCharSetGuild is the form that also keeps the guild for an agent
// without a view.
void AvCharSetGuildNow(u32 agentId, u16 guild) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetGuildNow(guild);
}
void AvCharQueueDefence(u32 agentId, u32 other, u32 result) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueDefence(other, result);
}
void AvCharQueueAllegiance(u32 agentId, u32 allegiance) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueAllegiance(allegiance);
}
void AvCharQueueNumber(u32 agentId, u32 a, u32 number) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueNumber(a, number);
}
void AvCharQueueKnockdown(u32 agentId, float seconds) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueKnockdown(seconds);
}
void AvCharShowEmblem(u32 agentId, u32 show) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->ShowEmblem(show != 0);
}
void AvCharFadeTo(u32 agentId, float alpha, u32 milliseconds) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->FadeTo(alpha, milliseconds);
}

// source and skill serve the number over the head and the hit reaction, which need a view. The
// stored form takes just the amount and the flags and lowers the stored health.
void AvCharQueueDamage(u32 agentId, u32 source, float amount, u32 skill, u32 flags) {
    if (!Agent(agentId, "damage"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueDamage(source, amount, skill, flags);
    else
        AvCharDataApplyDamage(agentId, amount, flags);
}

// Exactly one of the two branches runs. When there is a view, updating the stored record is left
// to the view's own method, so a new operation of this kind must do both parts there.
void AvCharSetGuild(u32 agentId, u16 guild) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetGuild(guild);
    else
        AvCharDataSetGuild(agentId, guild);
}
// With a view the stored level changes at once and the shown level follows when the queued effect
// runs. Without one nothing has to wait, so this ends in the same stored call as AvCharSetLevel.
void AvCharQueueLevel(u32 agentId, u8 level) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueLevel(level);
    else
        AvCharDataSetLevel(agentId, level);
}
// With a view both the stored and the shown level change before the call returns, without the
// ghost that a queued level brings.
void AvCharSetLevel(u32 agentId, u8 level) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetLevel(level);
    else
        AvCharDataSetLevel(agentId, level);
}
// The view form and the stored form both broadcast the new professions, so the game windows hear
// of the change either way.
void AvCharSetProfessions(u32 agentId, u8 primary, u8 secondary) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetProfessions(primary, secondary);
    else
        AvCharDataSetProfessions(agentId, primary, secondary);
}
// As with damage, source and skill are dropped for an agent without a view. The stored form checks
// stat and delta itself, so a bad value is logged there and changes nothing.
void AvCharQueueStatChange(u32 agentId, u32 source, u32 stat, float delta, u32 skill, u32 flags) {
    if (!Agent(agentId, "stat change"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->QueueStatChange(source, stat, delta, skill, flags);
    else
        AvCharDataChangeStat(agentId, stat, delta, flags);
}
// The fraction and its rate arrive as one report and are stored together; a rate left from an
// earlier report would move the new fraction at the wrong speed.
void AvCharSetStatServer(u32 agentId, u32 stat, float fraction, float rate) {
    if (!Agent(agentId, "server fraction"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetStatServer(stat, fraction, rate);
    else
        AvCharDataSetStatServer(agentId, stat, fraction, rate);
}
void AvCharSetStatDisplay(u32 agentId, u32 stat, float fraction) {
    if (!Agent(agentId, "display fraction"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetStatDisplay(stat, fraction);
    else
        AvCharDataSetStatDisplay(agentId, stat, fraction);
}
// The maximum is not just written: both forms pass it through AvCharStatSetMax, which rescales the
// fractions and rates held so far.
void AvCharSetStatMax(u32 agentId, u32 stat, u32 maximum) {
    if (!Agent(agentId, "maximum"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetStatMax(stat, maximum);
    else
        AvCharDataSetStatMax(agentId, stat, maximum);
}
void AvCharSetStatDisplayRate(u32 agentId, u32 stat, float rate) {
    if (!Agent(agentId, "display rate"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetStatDisplayRate(stat, rate);
    else
        AvCharDataSetStatDisplayRate(agentId, stat, rate);
}
// Agent 0 is dropped without a message here, unlike in the stat calls above, and is tested only
// after the lookup has found no view.
void AvCharUseEnergy(u32 agentId, u32 stat, float delta) {
    if (CAvChar* view = AvCharApiFind(agentId))
        view->UseEnergy(stat, delta);
    else if (agentId)
        AvCharDataUseEnergy(agentId, stat, delta);
}
// The stored form ends with zeroAlways set, so each dead status clears the displayed stats again,
// even for a character already dead.
void AvCharSetStatusImmediate(u32 agentId, u32 status) {
    if (!Agent(agentId, "status"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetStatusImmediate(status);
    else
        AvCharDataSetStatusAll(agentId, status, true);
}
// The stored form clears the displayed stats only on the step from alive to dead. A second dead
// status leaves later stat values as they are.
void AvCharChangeStatus(u32 agentId, u32 status) {
    if (!Agent(agentId, "status"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->ChangeStatus(status);
    else
        AvCharDataSetStatus(agentId, status, true);
}
void AvCharSetTeamColor(u32 agentId, u8 colour) {
    if (!Agent(agentId, "team colour"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetTeamColor(colour);
    else
        AvCharDataSetTeamColor(agentId, colour);
}
// The posture is the one stored field that survives AvCharDataReset, so a value set here outlasts
// a reset of the record.
void AvCharSetPosture(u32 agentId, u8 posture) {
    if (!Agent(agentId, "posture"))
        return;
    if (CAvChar* view = AvCharApiFind(agentId))
        view->SetPosture(posture);
    else
        AvCharDataSetPosture(agentId, posture);
}

// 0 stands both for no combo and for an agent without a view. The value is the one last shown: a
// state still waiting in the effect queue is not reported yet.
u32 AvCharGetComboState(u32 agentId) {
    const CAvChar* view = AvCharApiNeed(agentId, "combo state");
    return view ? view->m_comboState : 0;
}
u32 AvCharGetNameColor(u32 agentId) {
    CAvChar* view = AvCharApiNeed(agentId, "name colour");
    return view ? view->GetNameColor(false) : 0;
}
