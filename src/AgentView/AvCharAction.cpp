// The character view's action handlers: attacks timed to the attack interval, skills used as
// attacks or cast with their activation, the end or interruption of either, emotes and dances,
// profession gestures, sequences with ghosts and picking items up.
#include "AgentView/AvChar.h"
#include "AgentView/AvCharPriv.h"

#include "AgentView/AvCharAnim.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/CharCli.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTables.h"
#include "Engine/Frame/FrameApi.h"
#include "Mission/Cli/MissionCli.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace IAgentView;

namespace {

// Turns an action into an animation, delayed triggers, ghosts and broadcasts on one view.
// HandleAction picks a handler by code, and each handler destroys the action before it returns.
// Attacks and attack skills share PlayTimedAttack, which fits a sequence so that its hit falls at
// the chosen impact time; casts do the same with a loop followed by a release. The stop and end
// handlers undo this by cancelling those triggers and clearing the skill and projectile trail kept
// on the view. The pending cast duration and the list of dancers are shared by all views through
// the module.
constexpr float ACTION_INF = std::numeric_limits<float>::infinity();

constexpr u32 AV_UI_CHAR_SKILL_END      = 0x10000026;  // {agent, skill}
constexpr u32 AV_UI_CHAR_SKILL_ACTIVATE = 0x10000027;  // {agent, skill, impact (f32), activation (f32)}
constexpr u32 EFFECTS                   = 2077;
constexpr u32 SKILL_TYPE_ATTACK         = 14;
constexpr u32 SKILL_TYPE_GHOSTED        = 27;
constexpr u32 SKILL_TYPE_CAST_LOOP_22   = 22;
constexpr u32 SKILL_FLAG_CAST_LOOP      = 0x100;
constexpr u32 SKILL_END_GHOST           = 22223;
constexpr u32 DANCE_SEQUENCE            = 0x43394F1D;
constexpr u32 GENERIC_DANCE_SEQUENCE    = 0x31939CBB;
constexpr u32 LINK_TYPE_ARROW           = 0;
constexpr u32 LINK_TYPE_AURA            = 1;
constexpr u32 LINK_TYPE_EMOTE_PROP      = 5;

constexpr u32 GESTURES[11][2] = {
    {0x3730E023, 0x3730E023}, {0x3730E013, 0x3730E023}, {0x3730E013, 0x3730E013}, {0x4EF90442, 0x51A96BA6},
    {0x352AB742, 0x3730E013}, {0x4FA342D5, 0x352AB742}, {0x51A96BB6, 0x3730E013}, {0x3730E015, 0x352AB742},
    {0x3730E015, 0x3730E015}, {0xD18C4B39, 0xD18C4B3A}, {0xD559E6F2, 0xD559E6F2},
};  // [profession][kind 1 ? 0 : 1]
constexpr u32 GESTURE_GHOSTS[2] = {352171, 352174};
constexpr u32 GHOSTS_A[5]       = {143808, 143811, 151825, 157995, 345363};
constexpr u32 GHOSTS_B[12]      = {344776, 344787, 344798, 344801, 344804, 344807,
                                   344810, 344813, 344816, 344819, 344822, 344825};
// Indexed by profession; entry 0 also serves any profession above 10.
constexpr u32 EMOTE_PROPS[11]   = {144780, 144781, 144782, 144780, 144779, 144776,
                                   175338, 175337, 175343, 275022, 275021};

// Copies the raw bits rather than converting the number, so 1.0 becomes 0x3F800000 and the
// receiver must copy them back into a float.
u32 Bits(float value) {
    u32 bits = 0;
    std::memcpy(&bits, &value, 4);
    return bits;
}

void BroadcastActivation(u32 agent, u32 skill, float impact, float activation) {
    u32 payload[4] = {agent, skill, Bits(impact), Bits(activation)};
    FrameBroadcast(AV_UI_CHAR_SKILL_ACTIVATE, payload, nullptr);
}

void BroadcastSkillEnd(u32 agent, u32 skill) {
    u32 payload[2] = {agent, skill};
    FrameBroadcast(AV_UI_CHAR_SKILL_END, payload, nullptr);
}

// The skill's row, or null (logged) for an id outside the table.
const SkillData* Skill(u32 skillId) {
    if (skillId < CONST_SKILLS)
        return ConstSkillGetData(skillId);
    LogMsg(LOG_ERROR, "AgentView: skill %u is outside the skill table; its use is not shown", skillId);
    return nullptr;
}

// An agent id of zero, an agent without a view and a view without an agent are all passed over
// silently, so attacks need no target.
void EnterStanceOf(u32 agentId) {
    if (agentId)
        if (CAvChar* target = AvCharFind(agentId); target && target->m_agent)
            target->EnterCombatStance();
}

// Infinity means the event is unavailable, which includes having no model or a negative index.
// Callers must test for it before they divide by the result or use it as a delay.
float EventTime(HModel model, i32 index, u32 event) {
    return model && index >= 0 ? AvSeqGetEventTime(model, index, event) : ACTION_INF;
}

// Without a model the result is one second, so the callers' scaling still works on a finite
// number.
float SeqDuration(HModel model, i32 index) {
    return model ? AvSeqGetDuration(model, index) : 1.0f;
}

// Zero stands for no key, when there is no model or the index is negative.
u32 SeqKey(HModel model, i32 index) {
    if (!model || index < 0)
        return 0;
    ModelSequenceInfo info{};
    ModelGetSequenceInfo(model, (u32)index, &info);
    return info.key;
}

}  // namespace

// Returns zero for an id of 2077 or more, and callers queue a ghost only for a nonzero file.
u32 AvCharEffectFile(u32 effectId) {
    if (effectId >= EFFECTS) {
        LogMsg(LOG_ERROR, "AgentView: effect %u is outside the effect table; no ghost", effectId);
        return 0;
    }
    return ConstEffectGet(effectId)->fileId;
}

// ---- Attack timing -----------------------------------------------------------------------------------

void CAvChar::PlayTimedAttack(u32 animation, u32 sequenceId, i32 sequenceIndex, bool heavy, float interval, u32 trail,
                              u32 projectileTrail, ActionChar* action, float* durationOut, float* impactOut) {
    // Event 1 is the moment of the hit within the sequence. If it is absent, a tiny positive time
    // replaces infinity: the comparison below can then choose the waiting branch, and the division
    // in the other branch stays defined.
    float hitEvent = EventTime(m_model, sequenceIndex, 1);
    if (hitEvent == ACTION_INF)
        hitEvent = 0.001f;
    // Only main hand type 5 looks for an arrow event. Otherwise the time stays infinite through
    // the shift or scaling below and no arrow trigger is added.
    float arrow = m_mainHandType == 5 ? EventTime(m_model, sequenceIndex, 19) : ACTION_INF;
    // Types 28 and 5 both record the projectile trail in the action, because the caller may read
    // it back from there after this call.
    if (action && (m_mainHandType == 5 || m_mainHandType == 28))
        action->payload[1] = projectileTrail;
    // The impact falls at half the interval, or at 0.4 of it when heavy, and t is 0.1 seconds
    // earlier. An interval of 2.0 gives t = 0.9 and impact = 1.0; a heavy interval of 2.5 also
    // gives an impact at 1.0.
    const float t      = interval * (heavy ? 0.4f : 0.5f) - 0.1f;
    const float impact = t + 0.1f;
    float       end    = EventTime(m_model, sequenceIndex, 21);
    // A heavy attack without event 21 gets a substitute end 0.3 of the interval after the impact,
    // before the shift or scaling below. A light one keeps infinity and so gets no end triggers.
    if (end == ACTION_INF && heavy)
        end = impact + 0.3f * interval;
    float duration = SeqDuration(m_model, sequenceIndex);
    // If the sequence would hit too early, it starts late at its own speed. With impact 1.0 and a
    // hit event at 0.4, animation 35 fills 0.6 seconds and the trigger then starts the attack.
    // Gaps of up to 0.05 seconds are absorbed by scaling instead.
    if (impact > hitEvent + 0.05f) {
        const float wait = impact - hitEvent;
        arrow += wait;
        end += wait;
        PlayAnimationById(35);
        // The sequence, trail, transformed state and animation are packed into the trigger, since
        // the attack itself starts only after this method has returned.
        AddTrigger(wait, TRIGGER_TYPE_ATTACK_START, sequenceId,
                   AvCharPackAttackStart(sequenceIndex, trail, IsTransformed(), animation));
    } else {
        // The sequence starts now and is stretched or squeezed until its hit meets the impact. A
        // hit event at 1.25 with impact 1.0 gives a scale of 0.8, applied alike to the duration,
        // the arrow and the end so they stay aligned.
        const float scale = impact / hitEvent;
        duration *= scale;
        PlayAnimation(animation, sequenceId, sequenceIndex, duration);
        arrow *= scale;
        end *= scale;
        if (trail && m_modelAlpha != 0)
            DrawWeaponTrail(trail, impact);
    }
    // These three follow the computed impact, not the sequence, so they are the same in both
    // branches. With t = 0.9 they fall at 0.9, 0.95 and 1.0 seconds.
    AddTrigger(t, TRIGGER_TYPE_SWING, 0, 0);
    AddTrigger(t + 0.05f, TRIGGER_TYPE_HIT, 0, 0);
    AddTrigger(impact, TRIGGER_TYPE_IMPACT, 0, 0);
    if (std::isfinite(arrow))
        AddTrigger(arrow, TRIGGER_TYPE_ARROW, 0, 0);
    if (std::isfinite(end)) {
        // The second swing trigger comes 0.05 seconds before the end, held at zero so that a very
        // early end cannot give a negative delay.
        AddTrigger(std::max(end - 0.05f, 0.0f), TRIGGER_TYPE_SWING, 0, 0);
        AddTrigger(end, TRIGGER_TYPE_ATTACK_END, 0, 0);
    }
    if (durationOut)
        *durationOut = duration;
    if (impactOut)
        *impactOut = impact;
}

namespace {

void Attack(CAvChar* view, ActionChar* action) {
    // The attack speed comes in a message of its own: an attack before it has no timing to show.
    if (view->m_attackInterval == 0 || view->m_attackModifier == 0) {
        LogMsg(LOG_ERROR, "AgentView: an attack of agent %u before its attack speed is not shown", view->m_agent);
        view->DestroyAction(action);
        return;
    }
    const bool heavy = action->payload[3] != 0;
    // The order decides ties: heavy wins over a nonzero payload[2], which wins over the chain flag
    // of the current animation.
    u32        animation = 41;
    if (heavy)
        animation = 42;
    else if (action->payload[2])
        animation = 43;
    else if (view->m_animFlags & AV_PLAY_CHAIN)
        animation = 44;
    u32 seqId = 0;
    i32 seqIndex = -1;
    view->FindAnimation(animation, &seqId, &seqIndex);
    // A heavy attack lasts a quarter longer but hits at the same moment. With a base of 2.0, light
    // hits at 0.5 * 2.0 = 1.0 and heavy at 0.4 * 2.5 = 1.0, so the extra time all follows the hit.
    float interval = view->m_attackModifier * view->m_attackInterval * (heavy ? 1.25f : 1.0f);

    const u32 status  = view->m_dataVisible.status;
    // The status word holds the carried kind in bits 16 to 23 and the off-hand kind in bits 24 to
    // 30; the mask leaves out the top bit.
    const u32 carried = (status >> 16) & 0xFF, offKind = (status >> 24) & 0x7F;
    // g is the weapon trail and f the projectile trail. A carried kind from 6 to 14 maps to 13 to
    // 21 for both, kind 15 maps to 12, and the main hand type matters only when neither applies
    // and the off-hand kind is 2.
    u32       g = 1, f = 2;
    if (carried >= 6 && carried <= 14) {
        g = f = carried + 7;
        action->payload[1] = f;
    } else if (carried == 15) {
        g = f = 12;
        action->payload[1] = f;
    } else if (offKind == 2) {
        switch (view->m_mainHandType) {
        case 27: g = 10; break;
        case 36: g = f = 10; action->payload[1] = 10; break;
        case 35: g = 9; break;
        case 15: g = 11; break;
        default: g = 1; break;
        }
    }
    view->PlayTimedAttack(animation, seqId, seqIndex, heavy, interval, g, f, action, nullptr, nullptr);
    // Must follow PlayTimedAttack, which may write f into payload[1] for hand types 5 and 28.
    // Where neither it nor the choice above wrote there, the value that came with the action is
    // used. Only the low byte is kept.
    view->m_projectileTrail = (u8)(action->payload[1] & 0xFF);
    EnterStanceOf(action->payload[0]);
    view->DestroyAction(action);
}

// The ghosts of a skill's use: the type-27 ghost of players, heroes and henchmen, and the skill's
// own effect.
void SkillGhosts(CAvChar* view, const SkillData* skill) {
    // The ghost depends on the activation in the skill's row, even when a cast runs with a pending
    // duration: below 1.5 seconds it is effect 1587, otherwise 1588.
    if (skill->type == SKILL_TYPE_GHOSTED && (view->m_playerId || (view->ClassFlags() & 0x30)))
        if (u32 file = AvCharEffectFile(skill->activation < 1.5f ? 1587 : 1588))
            view->QueueGhostFile(file, 0);
    // The range is tested here first, so a skill whose effect id lies outside the table is skipped
    // without the error AvCharEffectFile would log.
    if (skill->activationEffect < EFFECTS)
        if (u32 file = AvCharEffectFile(skill->activationEffect))
            view->QueueGhostFile(file, 0);
}

// The sequence of a skill's animation keys under the view's letter set, else of animation.
void SkillSequence(CAvChar* view, const SkillData* skill, u32 animation, u32* seqId, i32* seqIndex) {
    CAvCharAnim* set = view->AnimSet();
    u32          index = 0;
    // The first key is tried before the second. A found index of zero counts as no match, and the
    // fallback runs only when neither key gives a usable sequence.
    for (u32 key : {skill->attackAnimation, skill->attackAnimation2})
        if (key && set && set->FindFirstSequence(view->m_letterSet, (i32)key, &index) && index) {
            *seqIndex = (i32)index;
            *seqId    = SeqKey(view->m_model, *seqIndex);
            return;
        }
    view->FindAnimation(animation, seqId, seqIndex);
}

// Skills of type 14 play as timed attacks; other types only show their ghosts and announce their
// activation here.
void SkillAttack(CAvChar* view, ActionChar* action) {
    const u32        skillId = action->payload[2];
    const SkillData* skill   = Skill(skillId);
    if (!skill) {
        view->DestroyAction(action);
        return;
    }
    view->m_skillId = (u16)skillId;
    AvCharPreloadSkill(skillId);
    SkillGhosts(view, skill);
    // Holds the plain activation for other skill types; for type 14 PlayTimedAttack replaces it
    // with the computed impact, so the broadcast matches what is shown.
    float impact = skill->activation;
    if (skill->type == SKILL_TYPE_ATTACK) {
        if (u32 file = AvCharEffectFile(620))
            view->QueueGhostFile(file, 0);
        const bool heavy = action->payload[3] != 0;
        u32        seqId = 0;
        i32        seqIndex = -1;
        SkillSequence(view, skill, heavy ? 42 : 41, &seqId, &seqIndex);
        // A skill with no activation of its own takes the weapon's attack interval. With
        // activation 0, an interval of 1.5 and a modifier of 1, a heavy use lasts 1.875 seconds
        // and hits at 0.75.
        const float base = skill->activation != 0 ? skill->activation : view->m_attackInterval;
        const float interval = base * view->m_attackModifier * (heavy ? 1.25f : 1.0f);
        const u32   trail    = skill->effectVariant;
        // A skill without a variant draws no weapon trail, but its projectile still gets trail 2.
        const u32   projectile = trail ? trail : 2;
        // The sequence was looked up under 41 or 42 but is played as 45. That number is how
        // AttackStop recognises an attack skill when it is interrupted.
        view->PlayTimedAttack(45, seqId, seqIndex, heavy, interval, trail, projectile, action, nullptr, &impact);
        // PlayTimedAttack writes this only for hand types 5 and 28; here it is set for every
        // weapon.
        action->payload[1] = projectile;
        view->m_projectileTrail = (u8)projectile;
        EnterStanceOf(action->payload[0]);
    }
    BroadcastActivation(view->m_agent, skillId, impact, skill->activation);
    view->DestroyAction(action);
}

void SkillCast(CAvChar* view, ActionChar* action) {
    const u32        skillId = action->payload[1];
    const SkillData* skill   = Skill(skillId);
    if (!skill) {
        view->DestroyAction(action);
        return;
    }
    view->m_skillId = (u16)skillId;
    AvCharPreloadSkill(skillId);
    float& pending    = AvCharModule().pendingSkillDuration;
    float  activation = skill->activation;
    // A finite pending duration replaces the table's activation for one cast. It is reset at once,
    // before the early return for short casts, so it cannot carry over to the next one.
    if (std::isfinite(pending)) {
        activation = pending;
        pending    = ACTION_INF;
    }
    SkillGhosts(view, skill);
    // Under 0.1 seconds there is no cast animation, just the impact trigger and the broadcast. A
    // negative activation gives a trigger delay of zero.
    if (activation < 0.1f) {
        view->AddTrigger(std::max(activation, 0.0f), TRIGGER_TYPE_IMPACT, 0, 0);
        BroadcastActivation(view->m_agent, skillId, activation, activation);
        view->DestroyAction(action);
        return;
    }
    u32 release = 0, loop = 0;
    // The loop flag outranks the target. Otherwise a cast at another agent and one at oneself or
    // nobody differ in loop, and in release above 0.667 seconds: an activation of 1.0 gives
    // release 51 with loop 37 for another agent, and 50 with 36 for oneself.
    if (skill->flags & SKILL_FLAG_CAST_LOOP) {
        release = skill->type == SKILL_TYPE_CAST_LOOP_22 ? 46 : 47;
        loop    = skill->type == SKILL_TYPE_CAST_LOOP_22 ? 38 : 39;
    } else if (action->payload[0] && action->payload[0] != view->m_agent) {
        release = activation <= 0.667f ? 52 : activation <= 1.5f ? 51 : 49;
        loop    = 37;
    } else {
        release = activation <= 0.667f ? 52 : activation <= 1.5f ? 50 : 48;
        loop    = 36;
    }
    u32 seqId = 0;
    i32 seqIndex = -1;
    SkillSequence(view, skill, release, &seqId, &seqIndex);
    float releasePoint = EventTime(view->m_model, seqIndex, 1);
    // A release without event 1 counts as releasing at its start, so the loop covers the whole
    // activation.
    if (!std::isfinite(releasePoint))
        releasePoint = 0;
    // The time to fill before the release must start. With activation 2.0 and the release point at
    // 0.5, the loop runs for 1.5 seconds and the release event then falls at 2.0.
    const float lead = activation - releasePoint;
    if (lead > 0.1f) {
        view->PlayAnimationById(loop);
        view->AddTrigger(lead, TRIGGER_TYPE_CAST_RELEASE, seqId,
                         AvCharPackCastRelease(seqIndex, view->IsTransformed(), release));
    } else {
        // With too little time for a loop, the release starts now and its duration is scaled to
        // fit. A release point of 1.0 and an activation of 0.75 give three quarters of its length.
        // The test for zero avoids dividing by a missing release point.
        const float duration = releasePoint > 0 ? SeqDuration(view->m_model, seqIndex) * activation / releasePoint
                                                : ACTION_INF;
        view->PlayAnimation(release, seqId, seqIndex, duration);
    }
    // Both branches aim the release event at the activation, so one impact trigger serves either.
    view->AddTrigger(activation, TRIGGER_TYPE_IMPACT, 0, 0);
    BroadcastActivation(view->m_agent, skillId, activation, activation);
    view->DestroyAction(action);
}

// Serves both a plain stop and a skill interrupt; only the interrupt adds the ghost and the
// broadcast.
void AttackStop(CAvChar* view, ActionChar* action, bool interrupt) {
    view->DetachLink(LINK_TYPE_ARROW, 0);
    // Drops a duration no cast has used, which would otherwise apply to the next cast of any view.
    AvCharModule().pendingSkillDuration = ACTION_INF;
    if (view->m_animFlags & 0x100)
        view->CancelTriggers(TRIGGER_TYPE_ATTACK_START);
    // These are the triggers PlayTimedAttack schedules besides the delayed start. Left in place,
    // they would still fire for an attack that has ended.
    for (u32 type : {TRIGGER_TYPE_ARROW, TRIGGER_TYPE_SWING, TRIGGER_TYPE_HIT, TRIGGER_TYPE_IMPACT,
                     TRIGGER_TYPE_ATTACK_END})
        view->CancelTriggers(type);
    const u32 a = view->m_animation;
    // The base animation returns only if the ended attack is still showing: 45 for an interrupt,
    // or for a plain stop the attacks 41 to 44 and the waiting animation 35. Anything else playing
    // is left alone.
    if (interrupt ? a == 45 : (a == 41 || a == 42 || a == 43 || a == 44 || a == 35))
        view->PlayAnimationById(view->ChooseBase());
    if (interrupt) {
        view->QueueGhostFile(SKILL_END_GHOST, 0);
        BroadcastSkillEnd(view->m_agent, view->m_skillId);
    }
    view->DestroyAction(action);
    // Cleared last, because the interrupt broadcast above still needs the skill id.
    view->m_skillId         = 0;
    view->m_projectileTrail = 0;
}

// Ends a cast: it cancels the pending release and impact, and returns to the base animation only
// while a cast animation is playing.
void SkillEnd(CAvChar* view, ActionChar* action) {
    AvCharModule().pendingSkillDuration = ACTION_INF;
    if (view->m_animFlags & 0x200)
        view->CancelTriggers(TRIGGER_TYPE_CAST_RELEASE);
    view->CancelTriggers(TRIGGER_TYPE_IMPACT);
    if (view->m_animFlags & AV_PLAY_CAST)
        view->PlayAnimationById(view->ChooseBase());
    view->QueueGhostFile(SKILL_END_GHOST, 0);
    AvSoundPlayEffect(0, &view->m_position, (view->m_charFlags & AV_CHAR_FLAG_FOCUS) != 0);
    // Must come before m_skillId is cleared below, or the message would name skill 0.
    BroadcastSkillEnd(view->m_agent, view->m_skillId);
    view->DestroyAction(action);
    view->m_skillId         = 0;
    view->m_projectileTrail = 0;
}

// The visible profession wins. Only a non-player that shows none falls back to its class
// profession, so the result can still be zero for others.
u32 ProfessionOf(CAvChar* view) {
    const u32 visible = view->m_dataVisible.primary;
    return (view->ClassFlags() & AV_CHAR_CLASS_NON_PLAYER) && !visible ? view->ClassProfession() : visible;
}

// Zero is also the result when the record or its info is absent, so callers cannot tell that from
// a real zero.
u32 AppearanceKind(CAvChar* view) {
    const CharCliCharInfo* info = view->m_charRecord ? CharCliClassGetCharInfo(view->m_charRecord) : nullptr;
    return info ? CharCliAppearanceGet(6, info->appearance) : 0;
}

// The ghost is destroyed before its entry goes, since the entry holds the pointer. The ordered
// delete keeps the list sorted by agent id as Dance builds it, and the flag is cleared even if no
// entry was found.
void DropDancer(CAvChar* view) {
    TArray<AvCharDancer>& dancers = AvCharModule().dancers;
    for (u32 i = 0; i < dancers.Count(); ++i)
        if (dancers[i].agentId == view->m_agent) {
            if (dancers[i].ghost)
                GhostDestroy(dancers[i].ghost);
            dancers.DeleteOrdered(i);
            break;
        }
    view->m_charFlags &= ~AV_CHAR_FLAG_DANCER;
}

// The dance emote's extras; false when it does not apply (the generic dance plays then).
bool Dance(CAvChar* view, u32 flags) {
    const u32  profession  = ProfessionOf(view);
    const u32  classProf   = view->ClassProfession();
    const bool transformed = view->IsTransformed();
    if ((flags & 0x2) && (profession == 7 || profession == 8) && !transformed) {
        // The partner is already there, so the dance applies again without creating a second
        // ghost.
        if (view->m_charFlags & AV_CHAR_FLAG_DANCER)
            return true;
        const u32 kind = AppearanceKind(view);
        u32       file = 0;
        // The shown profession admits the dance, but the class profession picks the file. If the
        // class is neither 7 nor 8 there is no file and the generic dance plays.
        if (classProf == 7)
            file = kind ? 193192 : 193187;
        else if (classProf == 8)
            file = kind ? 193194 : 193193;
        if (!file)
            return false;
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(file, path);
        const Vec3 at = view->m_position;
        Ghost* ghost  = GhostCreateFromFile(path, DANCE_SEQUENCE, ACTION_INF, &at, GHOST_FLAG_NO_PRELOAD);
        if (!ghost) {
            LogMsg(LOG_ERROR, "AgentView: the dance partner of agent %u could not be made", view->m_agent);
            return false;
        }
        const float direction[2] = {view->m_facing.x, view->m_facing.y};
        GhostSetDirection(ghost, direction);
        TArray<AvCharDancer>& dancers = AvCharModule().dancers;
        u32                   at_ = 0;
        // Finds the place that keeps the list sorted by agent id; the new entry is appended and
        // swapped down to it. Adding 5 to 3 and 9 gives position 1, and one swap makes 3, 5, 9.
        while (at_ < dancers.Count() && dancers[at_].agentId < view->m_agent)
            ++at_;
        dancers.Add({view->m_agent, ghost});
        for (u32 i = dancers.Count() - 1; i > at_; --i)
            std::swap(dancers[i], dancers[i - 1]);
        view->m_charFlags |= AV_CHAR_FLAG_DANCER;
        return true;
    }
    // The prop flag prevents a second attachment while one is already in place.
    if ((flags & 0x4) && (profession == 9 || profession == 10) && !transformed &&
        !(view->m_charFlags & AV_CHAR_FLAG_EMOTE_PROP)) {
        const u32 file = classProf == 9 ? 272500 : classProf == 10 ? 272495 : 0;
        if (!file)
            return false;
        view->AttachLink(LINK_TYPE_AURA, 0, file, 1.0f, 0);
        view->m_charFlags |= AV_CHAR_FLAG_EMOTE_PROP;
        return true;
    }
    return false;
}

void Emote(CAvChar* view, ActionChar* action) {
    // Emotes give way to an animation whose class value is above 32; an animation number outside
    // the table counts as 0 and lets the emote through.
    const u32 current = view->m_animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(view->m_animation).classFlags : 0;
    if (current > 32) {
        view->DestroyAction(action);
        return;
    }
    u32       sequence = action->payload[0];
    const u32 flags    = action->payload[1];
    const bool looping = (flags & 0x10) != 0;
    // Flag 0x8 on a loop asks to keep what is playing, so a loop already on this sequence is not
    // restarted.
    if (looping && (flags & 0x8) && sequence == view->m_seqId) {
        view->DestroyAction(action);
        return;
    }
    if (looping && !(flags & 0x8))
        view->m_charFlags |= AV_CHAR_FLAG_RESTART_SEQ;
    // Must run before Dance, which takes the dancer flag to mean that a partner exists. Without
    // flag 0x8 the old partner is removed and a new one can be made.
    if (!(flags & 0x8) && (view->m_charFlags & AV_CHAR_FLAG_DANCER))
        DropDancer(view);
    if (sequence == DANCE_SEQUENCE) {
        if (!Dance(view, flags))
            sequence = GENERIC_DANCE_SEQUENCE;
    } else if ((flags & 0x1) && !view->IsTransformed() && !(view->m_charFlags & AV_CHAR_FLAG_EMOTE_PROP)) {
        const u32 profession = ProfessionOf(view);
        view->AttachLink(LINK_TYPE_EMOTE_PROP, 0, EMOTE_PROPS[profession <= 10 ? profession : 0], 1.0f, 0);
        view->m_charFlags |= AV_CHAR_FLAG_EMOTE_PROP;
    }
    // Without a model, or when the model lacks the sequence, the base animation plays instead.
    // Found sequences play as 13 when looping and 12 otherwise.
    const i32 index = view->m_model ? AvSeqFind(view->m_model, sequence, action->payload[2]) : -1;
    if (index < 0)
        view->PlayAnimationById(view->ChooseBase());
    else
        view->PlayAnimation(looping ? 13 : 12, sequence, index, ACTION_INF);
    view->DestroyAction(action);
}

// Plays a sequence of the model as animation 12 when the model has it.
void PlaySequence12(CAvChar* view, u32 sequence) {
    const i32 index = view->m_model ? AvSeqFind(view->m_model, sequence, 1) : -1;
    if (index >= 0)
        view->PlayAnimation(12, sequence, index, ACTION_INF);
}

void Gesture(CAvChar* view, ActionChar* action) {
    const u32 profession = view->ClassProfession();
    // Professions outside 1 to 10 use row 0, which keeps the index inside the table.
    const u32 row        = profession >= 1 && profession <= 10 ? profession : 0;
    PlaySequence12(view, GESTURES[row][AppearanceKind(view) == 1 ? 0 : 1]);
    // Zero asks for no ghost, 1 for the first, and 2 or more for the second.
    if (action->payload[1])
        view->QueueGhostFile(GESTURE_GHOSTS[std::clamp<u32>(action->payload[1], 1, 2) - 1], 0);
    view->DestroyAction(action);
}

void SequenceGhost(CAvChar* view, ActionChar* action, bool tableA) {
    PlaySequence12(view, action->payload[0]);
    if (tableA) {
        // The size is a signed word from the server: its lowest values would overflow the subtraction.
        const i64 index = std::clamp<i64>(((i64)(i32)action->payload[1] - 3) / 3, 0, 4);
        // Each step of three in size moves one entry: 3 gives index 0, 9 gives 2, and 15 or more
        // gives 4. Table A queues a ghost even for size zero.
        view->QueueGhostFile(GHOSTS_A[index], 0);
    } else if (action->payload[1]) {
        // Numbers start at 1, so zero means no ghost, and anything above 12 uses the last entry.
        view->QueueGhostFile(GHOSTS_B[std::clamp<u32>(action->payload[1], 1, 12) - 1], 0);
    }
    view->DestroyAction(action);
}

void PickUp(CAvChar* view, ActionChar* action) {
    const u32 current = view->m_animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(view->m_animation).classFlags : 0;
    // An animation of class 80 or more keeps playing, and the pick-up is then timed from that
    // sequence instead of animation 33.
    if (current < 80)
        view->PlayAnimationById(33);
    // Read after the animation call so that it refers to the sequence now playing. Without event 1
    // the pick-up triggers at once.
    float point = EventTime(view->m_model, view->m_seqIndex, 1);
    if (!std::isfinite(point))
        point = 0;
    // Event times are in sequence time, so they are divided by the playback speed: an event at 0.6
    // with speed 1.5 triggers after 0.4 seconds.
    view->AddTrigger(point / view->m_animSpeed, TRIGGER_TYPE_PICK_UP, 0, 0);
    view->DestroyAction(action);
}

}  // namespace

// The action must not be used after this call, since every handler destroys it, early exits
// included. A new handler has to do the same.
void CAvChar::HandleAction(ActionChar* action) {
    switch (action->code) {
    case ACTION_CHAR_ATTACK_STOP:
        AttackStop(this, action, false);
        break;
    case ACTION_CHAR_SKILL_INTERRUPT:
        AttackStop(this, action, true);
        break;
    case ACTION_CHAR_ATTACK:
        Attack(this, action);
        break;
    case ACTION_CHAR_SKILL_ATTACK:
        SkillAttack(this, action);
        break;
    case ACTION_CHAR_SKILL_CAST:
        SkillCast(this, action);
        break;
    case ACTION_CHAR_SKILL_END:
        SkillEnd(this, action);
        break;
    case ACTION_CHAR_EMOTE:
        Emote(this, action);
        break;
    case ACTION_CHAR_GESTURE:
        Gesture(this, action);
        break;
    case ACTION_CHAR_SEQUENCE_GHOST_A:
        SequenceGhost(this, action, true);
        break;
    case ACTION_CHAR_SEQUENCE_GHOST_B:
        SequenceGhost(this, action, false);
        break;
    case ACTION_CHAR_PICK_UP:
        PickUp(this, action);
        break;
    default:
        // Unknown codes have no visible effect, but the action is still released here.
        DestroyAction(action);
        break;
    }
}
