// The character view's animation and triggers: playing animations and their sequences, the
// base, movement and idle choices, the combat stance, postures, fidgets, scripted emotes and
// overlays, the render step of a new sequence, and the triggers of the view's own list.
#include "AgentView/AvChar.h"
#include "AgentView/AvCharPriv.h"

#include "AgentView/AvCharAnim.h"
#include "AgentView/AvFootprint.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Cinematic/CiMsg.h"
#include "Composite/Composite.h"
#include "Engine/Frame/FrameApi.h"
#include "Mission/Cli/MissionCli.h"

#include <cmath>
#include <cstring>

using namespace IAgentView;

namespace {

// Chooses and plays the view's animations and runs the triggers that carry one animation into the
// next. A choice goes through PlayAnimation to SetSequence, which only records the sequence and
// its speed; ApplySequence later starts it on the model and arms its footstep and end triggers.
// When the end trigger fires, OnTrigger looks up the continuation of the ended animation and the
// cycle begins again. Stance, fidgets, delayed attacks and knockdowns use the same trigger list,
// and m_animFlags records which kinds of trigger are pending.
constexpr float PLAY_INF = std::numeric_limits<float>::infinity();

// The column is the sector from ChooseMovement: 0 is along the facing, 4 against it, 1 to 3 lie on
// one side and 5 to 7 on the other.
constexpr u32 MOVE_TABLES[5][8] = {
    {29, 29, 29, 20, 18, 19, 29, 29},  // status 0x8
    {30, 30, 26, 20, 18, 19, 25, 30},  // sprint
    {21, 23, 26, 20, 18, 19, 25, 22},  // run in combat stance
    {24, 28, 26, 20, 18, 19, 25, 27},  // run
    {17, 17, 17, 20, 18, 19, 17, 17},  // walk
};
// Indexed by posture. ShowPosture accepts only 1 to 5, so entry 0 just keeps the index aligned.
constexpr u32 POSTURE_SEQUENCES[6] = {0, 0xB0C99972, 0xD5AA4667, 0x592F606E, 0x3597DD74, 0x34EEBC0B};

constexpr u32 STATUS_MOVE_TABLE = 0x8;
constexpr u32 CLASS_SPECIAL_IDLE = 0x8000;
constexpr u32 FOOT_KEYS[2]      = {0x0932A411, 0x5F19F6F2};
constexpr u32 MAP_ID_NO_WATER_STEPS = 677;
constexpr u32 ARROW_FILE        = 8502;
constexpr u32 UI_MSG_FOCUS_DIED = 0x1000008D;

// Continuations of an ended animation.
enum Continuation : u8 {
    C_NOTHING,
    C_REPLAY_VARIANT,
    C_STANCE_IDLE,
    C_ANIM,  // a fixed animation (the table's second column)
    C_BASE,
    C_IDLE,
    C_REPLAY_SEQUENCE,
    C_RESTART,
    C_REPLAY_ANIM,
    C_STANCE_BASE,
    C_KNOCKDOWN_HOLD,
    C_DYING_DONE,
};
struct ContinuationRow {
    Continuation step;
    u8           animation;
};
constexpr ContinuationRow Row(Continuation step, u8 animation = 0) {
    return {step, animation};
}
// Indexed by the animation that ended, so the row order must match the animation numbers. For
// example, when 6 ends, row 6 plays 2, and row 2 then replays itself.
constexpr ContinuationRow CONTINUATION[CHAR_ANIMATIONS] = {
    Row(C_REPLAY_VARIANT), Row(C_REPLAY_VARIANT), Row(C_REPLAY_VARIANT), Row(C_STANCE_IDLE),  // 0-3
    Row(C_ANIM, 0), Row(C_ANIM, 1), Row(C_ANIM, 2), Row(C_ANIM, 3),                           // 4-7
    Row(C_BASE), Row(C_BASE), Row(C_BASE), Row(C_BASE),                                       // 8-11
    Row(C_IDLE), Row(C_REPLAY_SEQUENCE), Row(C_BASE), Row(C_BASE), Row(C_BASE),               // 12-16
    Row(C_RESTART), Row(C_RESTART), Row(C_RESTART), Row(C_RESTART),                           // 17-20
    Row(C_NOTHING), Row(C_NOTHING), Row(C_NOTHING),                                           // 21-23
    Row(C_RESTART), Row(C_RESTART), Row(C_RESTART), Row(C_RESTART), Row(C_RESTART),           // 24-28
    Row(C_RESTART), Row(C_RESTART), Row(C_NOTHING), Row(C_NOTHING),                           // 29-32
    Row(C_BASE), Row(C_BASE),                                                                 // 33-34
    Row(C_REPLAY_ANIM), Row(C_REPLAY_ANIM), Row(C_REPLAY_ANIM), Row(C_REPLAY_ANIM),           // 35-38
    Row(C_REPLAY_ANIM), Row(C_REPLAY_ANIM),                                                   // 39-40
    Row(C_STANCE_BASE), Row(C_STANCE_BASE), Row(C_STANCE_BASE), Row(C_STANCE_BASE),           // 41-44
    Row(C_STANCE_BASE), Row(C_STANCE_BASE), Row(C_STANCE_BASE), Row(C_STANCE_BASE),           // 45-48
    Row(C_STANCE_BASE), Row(C_STANCE_BASE), Row(C_STANCE_BASE), Row(C_STANCE_BASE),           // 49-52
    Row(C_NOTHING), Row(C_NOTHING), Row(C_BASE), Row(C_KNOCKDOWN_HOLD), Row(C_REPLAY_VARIANT),  // 53-57
    Row(C_IDLE), Row(C_IDLE), Row(C_REPLAY_SEQUENCE), Row(C_NOTHING), Row(C_DYING_DONE),      // 58-62
};

// The packed words of the delayed attack (type 4) and release (type 5) triggers.
u32 PackAttack(i32 seqIndex, u32 trail, bool transformed, u32 animation) {
    // OnTrigger unpacks these same bit positions, so both must change together. Index 5, trail 3,
    // transformed and animation 41 give 0x29830005. An index of -1 is stored as 0xFFFF.
    return ((u32)seqIndex & 0xFFFF) | ((trail & 0x7F) << 16) | (transformed ? 0x800000u : 0) | (animation << 24);
}

bool CinematicPlaying() {
    return CiCliIsPlaying() != 0;
}

}  // namespace

u32 AvCharPackAttackStart(i32 seqIndex, u32 trail, bool transformed, u32 animation) {
    return PackAttack(seqIndex, trail, transformed, animation);
}

u32 AvCharPackCastRelease(i32 seqIndex, bool transformed, u32 animation) {
    // The layout differs from the attack word: the animation is in bits 16 to 23 and the form in
    // bit 24. Index 5, animation 41 and transformed give 0x01290005.
    return ((u32)seqIndex & 0xFFFF) | ((animation & 0xFF) << 16) | (transformed ? 0x1000000u : 0);
}

// ---- Playing ----------------------------------------------------------------------------------------

bool CAvChar::FindAnimation(u32 animation, u32* sequenceId, i32* sequenceIndex) {
    *sequenceId    = 0;
    *sequenceIndex = -1;
    CAvCharAnim* set = AnimSet();
    if (!set || animation >= CHAR_ANIMATIONS)
        return false;
    // Looked up into locals, so a failed search leaves the caller with id 0 and index -1, which
    // SetSequence takes as no sequence.
    u32 id = 0, index = 0;
    if (!set->FindSequence(m_letterSet, animation, &id, &index))
        return false;
    *sequenceId    = id;
    *sequenceIndex = (i32)index;
    return true;
}

void CAvChar::PlayAnimation(u32 animation, u32 sequenceId, i32 sequenceIndex, float duration) {
    ASSERT_MSG(animation < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    u32 flags = 0, carried = 0;
    // The flags depend on the old and the new animation, so this must come before m_animation is
    // overwritten. The carried bits are cleared from the current flags, then the new ones are
    // added.
    AvCharAnimGetFlags(m_animation, animation, &flags, &carried);
    m_animFlags = (m_animFlags & ~carried) | flags;
    m_animation = animation;
    SetSequence(sequenceId, sequenceIndex, duration);
}

void CAvChar::PlayAnimationById(u32 animation) {
    PlayAnimationFor(animation, PLAY_INF);
}

void CAvChar::PlayAnimationFor(u32 animation, float duration) {
    u32 id = 0;
    i32 index = -1;
    // The result is not checked: with index -1 the animation still becomes current and lasts one
    // second, so its continuation still comes.
    FindAnimation(animation, &id, &index);
    PlayAnimation(animation, id, index, duration);
}

// Records what to play and leaves the model alone until ApplySequence. A duration of PLAY_INF
// means the sequence's own length; another value is turned into a playing speed.
void CAvChar::SetSequence(u32 sequenceId, i32 sequenceIndex, float duration) {
    m_charFlags |= AV_CHAR_FLAG_SEQ_CHANGED;
    // The same sequence runs on without a restart while AV_PLAY_HOLD_LAST is set; SEQ_CHANGED
    // alone still makes ApplySequence arm new triggers.
    if (sequenceIndex != m_seqIndex || !(m_animFlags & AV_PLAY_HOLD_LAST))
        m_charFlags |= AV_CHAR_FLAG_RESTART_SEQ;
    float speed = 1.0f;
    if (sequenceIndex < 0 || !m_model) {
        m_seqDuration = 1.0f;
    } else {
        ModelSequenceInfo info{};
        ModelGetSequenceInfo(m_model, (u32)sequenceIndex, &info);
        m_seqDuration = info.duration;
        // A sequence of 2 s asked to last 0.5 s gets speed 4. A duration of zero or less gives
        // infinity, which the limit below turns into 1.
        if (duration != PLAY_INF)
            speed = duration > 0 ? m_seqDuration / duration : PLAY_INF;
        // A sequence of no length ends at once at any speed; at speed 0 the times of its end and
        // events (divided by the speed) were not numbers and never came.
        if (speed == 0)
            speed = 1.0f;
    }
    // Written as a negated comparison so that a NaN speed is caught along with those above 50. A 2
    // s sequence squeezed into 0.03 s would need about 66.7 and so plays at speed 1.
    if (!(speed <= 50.0f)) {
        AvLogAgentf(LOG_ERROR, DebugName(), u"Animation scale limit exceeded");
        speed = 1.0f;
    }
    m_animSpeed = speed;
    m_seqIndex  = sequenceIndex;
    m_seqId     = sequenceId;
}

// ---- Choices ----------------------------------------------------------------------------------------

u32 CAvChar::ChooseMovement() {
    const float vx = m_velocity.x, vy = m_velocity.y;
    const float speed2 = vx * vx + vy * vy;
    // Without horizontal movement only turning counts. AV_ANIM_NONE tells ChooseBase to fall back
    // to an idle.
    if (speed2 == 0) {
        if (m_flags & AV_AGENT_FLAG_TURN_LEFT)
            return 31;
        if (m_flags & AV_AGENT_FLAG_TURN_RIGHT)
            return 32;
        return AV_ANIM_NONE;
    }
    const float length = std::sqrt(speed2);
    const float fl     = std::sqrt(m_facing.x * m_facing.x + m_facing.y * m_facing.y);
    // The cosine of the angle between velocity and facing. A facing of zero length counts as
    // straight ahead, which avoids dividing by zero.
    const float r      = fl > 0 ? (vx * m_facing.x + vy * m_facing.y) / (length * fl) : 1.0f;
    // The sign of the cross product tells the two sides apart, which the cosine can't do.
    const bool  side   = (m_facing.x * vy - m_facing.y * vx) >= 0;
    u32         sector = 0;
    // The limits are the cosines of 22.5 and 67.5 degrees, which makes eight sectors of 45
    // degrees. Facing (1, 0) with velocity (0, 200) gives r = 0 and side true, hence sector 6.
    if (r > 0.92388f)
        sector = 0;
    else if (r < -0.92388f)
        sector = 4;
    else if (r > 0.382683f)
        sector = side ? 7 : 1;
    else if (r > -0.382683f)
        sector = side ? 6 : 2;
    else
        sector = side ? 5 : 3;
    // The limits are squared speeds, 315 and 150, to match speed2. At speed 200 outside the combat
    // stance row 3 applies, so sector 6 gives animation 25. The status bit overrides the speed,
    // and the sprint row needs a player id.
    u32 table = 4;
    if (m_dataVisible.status & STATUS_MOVE_TABLE)
        table = 0;
    else if (m_playerId && speed2 >= 99225.0f)
        table = 1;
    else if (speed2 >= 22500.0f)
        table = (m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE) ? 2 : 3;
    return MOVE_TABLES[table][sector];
}

// The first match wins: dead, kneeling, seated, then combat stance.
u32 CAvChar::ChooseIdle() {
    if (m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN)
        return 61;
    if (m_dataVisible.status & AV_CHAR_STATUS_KNEELING)
        return 0;
    if (m_dataVisible.status & AV_CHAR_STATUS_SEATED)
        return 1;
    // A class with the special idle bit also gets a combat idle out of stance when the first draw
    // is below 0.25. The second draw then picks 7 below 0.625 and 3 otherwise.
    if ((m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE) || ((ClassFlags() & CLASS_SPECIAL_IDLE) && RandFloat() < 0.25f))
        return RandFloat() < 0.625f ? 7 : 3;
    return 2;
}

u32 CAvChar::ChooseBase() {
    if (m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN)
        return 61;
    // Movement goes before idling, so kneeling and seated states show only when ChooseMovement has
    // nothing to offer.
    const u32 movement = ChooseMovement();
    return movement != AV_ANIM_NONE ? movement : ChooseIdle();
}

// ---- Stance, posture, fidgets ----------------------------------------------------------------------

void CAvChar::EnterCombatStance() {
    // Entering again only replaces the pending relax trigger, so the four seconds count from the
    // latest call.
    if (m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE) {
        if (CTrigger* relax = FindPendingTrigger(TRIGGER_TYPE_STANCE_RELAX))
            TriggerDestroy(relax);
    } else {
        // The alert reference is taken only on the change into the stance, so repeated calls do
        // not add to it. LeaveCombatStance gives it back.
        if (IsAlly())
            ManagerAlertAddRef();
        // Only the plain idle and its fidget switch at once; other animations play on and meet the
        // stance in their continuation.
        if (m_animation == 2 || m_animation == 6)
            PlayAnimationById(3);
        m_charFlags |= AV_CHAR_FLAG_COMBAT_STANCE;
    }
    AddTrigger(4.0f, TRIGGER_TYPE_STANCE_RELAX, 0, 0);
}

void CAvChar::LeaveCombatStance(bool fromTrigger) {
    if (!(m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE))
        return;
    m_charFlags &= ~AV_CHAR_FLAG_COMBAT_STANCE;
    // When the relax trigger itself made the call it is already being handled, so only other
    // callers have to remove a pending one.
    if (!fromTrigger)
        if (CTrigger* relax = FindPendingTrigger(TRIGGER_TYPE_STANCE_RELAX))
            TriggerDestroy(relax);
    if (IsAlly())
        ManagerAlertRelease();
    if (m_animation == 3 || m_animation == 7)
        PlayAnimationById(2);
}

void CAvChar::ShowPosture() {
    m_charFlags |= AV_CHAR_FLAG_POSE_HELD;
    const u32 posture = m_dataVisible.posture;
    // A posture outside 1 to 5, a missing model or a sequence the model lacks falls through to the
    // set's own sequence for animation 16.
    if (posture >= 1 && posture <= 5 && m_model) {
        const i32 index = AvSeqFind(m_model, POSTURE_SEQUENCES[posture], 1);
        if (index >= 0) {
            PlayAnimation(16, POSTURE_SEQUENCES[posture], index, PLAY_INF);
            return;
        }
    }
    PlayAnimationById(16);
}

void CAvChar::ScheduleFidget() {
    // Removing the pending trigger first keeps repeated calls from stacking fidgets. During a
    // cinematic the method then returns with none armed.
    if (CTrigger* fidget = FindPendingTrigger(TRIGGER_TYPE_FIDGET))
        TriggerDestroy(fidget);
    if (CinematicPlaying())
        return;
    // With r from 0 to 1, players wait 5 to 20 s, classes with the animation set bit 60 to 400 s
    // and others 5 to 15 s. At r = 0.5 that is 12.5, 230 and 10 s.
    const float r = RandFloat();
    float       delay;
    if (m_playerId)
        delay = 5.0f + 15.0f * r;
    else if (ClassFlags() & AV_CHAR_CLASS_ANIM_SET)
        delay = 60.0f + 340.0f * r;
    else
        delay = 5.0f + 10.0f * r;
    AddTrigger(delay, TRIGGER_TYPE_FIDGET, 0, 0);
}

// ---- Trigger list -----------------------------------------------------------------------------------

CTrigger* CAvChar::AddTrigger(float delay, u32 type, u32 value, u32 object) {
    // The type's flags are raised as soon as the trigger is armed; ClearFlagsUnlessPending lowers
    // them once no unfired trigger of the type is left.
    m_animFlags |= TriggerGetInfo(type).animFlags;
    // The object is a plain 32-bit number carried in the pointer field, and OnTrigger casts it
    // back. It must not be dereferenced.
    CTrigger* trigger = TriggerCreate(type, delay, value, (void*)(uintptr_t)object, m_agent);
    m_triggerList.LinkTail(trigger);
    return trigger;
}

// Also returns a trigger that has already fired, so a caller that needs time left must check
// fireTime itself.
CTrigger* CAvChar::FindTrigger(u32 type) {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->type == type)
            return t;
    return nullptr;
}

CTrigger* CAvChar::FindPendingTrigger(u32 type) {
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->type == type && !t->fired)
            return t;
    return nullptr;
}

namespace {

// One remaining unfired trigger of the type is enough to keep its flags. The except argument lets
// OnTrigger leave out the trigger it is handling.
void ClearFlagsUnlessPending(CAvChar* view, u32 type, const CTrigger* except) {
    for (CTrigger* t = view->m_triggerList.Head(); t; t = view->m_triggerList.Next(t))
        if (t != except && t->type == type && !t->fired)
            return;
    view->m_animFlags &= ~TriggerGetInfo(type).animFlags;
}

}  // namespace

void CAvChar::CancelTrigger(u32 type) {
    // A trigger with actions attached is left in place. The break is needed because t is gone once
    // destroyed.
    for (CTrigger* t = m_triggerList.Head(); t; t = m_triggerList.Next(t))
        if (t->type == type && !t->fired && !t->actions.Head()) {
            TriggerDestroy(t);
            break;
        }
    ClearFlagsUnlessPending(this, type, nullptr);
}

void CAvChar::CancelTriggers(u32 type) {
    for (CTrigger* t = m_triggerList.Head(); t;) {
        // Taken before t may be destroyed.
        CTrigger* next = m_triggerList.Next(t);
        if (t->type == type && !t->fired && !t->actions.Head())
            TriggerDestroy(t);
        t = next;
    }
    ClearFlagsUnlessPending(this, type, nullptr);
}

// Each fired or destroyed trigger leaves the list and new ones join its tail, so the triggers
// there at the start are the first `count` heads (fewer when a handler destroyed some of them).
void CAvChar::RunTriggers() {
    for (u32 count = m_triggerList.Count(); count; --count) {
        CTrigger* t = m_triggerList.Head();
        if (!t)
            break;
        // Types marked flushFire take effect now, ahead of their time; the rest are dropped
        // without running their handler.
        if (TriggerGetInfo(t->type).flushFire)
            TriggerFire(t);
        else
            TriggerDestroy(t);
    }
}

// ---- The render step of a new sequence ------------------------------------------------------------

void CAvChar::ApplySequence() {
    if (!(m_charFlags & (AV_CHAR_FLAG_SEQ_CHANGED | AV_CHAR_FLAG_RESTART_SEQ)))
        return;
    u32 mode = m_animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(m_animation).viewFlags : 0;
    if ((m_charFlags & AV_CHAR_FLAG_RESTART_SEQ) && m_seqIndex >= 0 && m_model) {
        if (!(m_flags & AV_AGENT_FLAG_DRAWN))
            mode += 2;
        ModelPlaySequence(m_model, (u32)m_seqIndex, mode);
    }
    if (m_charFlags & AV_CHAR_FLAG_SEQ_CHANGED) {
        // Sets up the next SetSequence: unless the mode has bit 4, a repeat of the same sequence
        // index will run on without a restart.
        if (mode & 4)
            m_animFlags &= ~AV_PLAY_HOLD_LAST;
        else
            m_animFlags |= AV_PLAY_HOLD_LAST;
        // Old triggers must go before the new ones are added. Done later, this would cancel the
        // new end trigger; left out, the old one could cut the new sequence short.
        if (m_animFlags & 0x40)
            CancelTriggers(TRIGGER_TYPE_SEQUENCE_END);
        if (m_animFlags & 0x80)
            CancelTriggers(TRIGGER_TYPE_FOOTSTEP);
        // On a game map allies get footsteps; on other maps only the controlled view does.
        const bool steps = AvMapGetKind() == MISSION_MAP_GAME ? IsAlly()
                                                              : (m_charFlags & AV_CHAR_FLAG_CONTROLLED) != 0;
        if (steps && m_model && m_seqIndex >= 0) {
            const float left  = AvSeqGetEventTime(m_model, m_seqIndex, 2);
            const float right = AvSeqGetEventTime(m_model, m_seqIndex, 6);
            // A time that is not finite arms no footstep. Times are divided by the speed, so an
            // event at 0.6 s comes after 0.3 s at speed 2.
            if (std::isfinite(left))
                AddTrigger(left / m_animSpeed, TRIGGER_TYPE_FOOTSTEP, 0, 0);
            if (std::isfinite(right))
                AddTrigger(right / m_animSpeed, TRIGGER_TYPE_FOOTSTEP, 1, 0);
        }
        // The trigger carries the animation it belongs to. A 2 s sequence at speed 4 ends after
        // 0.5 s, and without a model or sequence the length is 1 s.
        AddTrigger(m_seqDuration / m_animSpeed, TRIGGER_TYPE_SEQUENCE_END, m_animation, 0);
    }
    m_charFlags &= ~(AV_CHAR_FLAG_SEQ_CHANGED | AV_CHAR_FLAG_RESTART_SEQ);
}

// ---- Scripted emotes and overlays -------------------------------------------------------------------

void CAvChar::PlayScriptedEmote(u32 sequenceKey, bool loop, u32 variant) {
    // An animation whose row has classFlags above 768 is not interrupted by an emote.
    if (m_animation < CHAR_ANIMATIONS && AvCharAnimGetRow(m_animation).classFlags > 768)
        return;
    if (!m_model)
        return;
    const i32 index = AvSeqFind(m_model, sequenceKey, variant);
    if (index < 0)
        return;
    // The number decides what follows: 60 replays the same sequence until EndScriptedEmote, while
    // 59 plays once and goes to an idle.
    const u32 a = loop ? 60 : 59;
    u32 flags = 0, carried = 0;
    AvCharAnimGetFlags(m_animation, a, &flags, &carried);
    m_animFlags = (m_animFlags & ~carried) | flags;
    m_animation = a;
    // The emote's key is kept in m_seqId, which is what the replay of 60 passes on.
    SetSequence(sequenceKey, index, PLAY_INF);
}

void CAvChar::EndScriptedEmote() {
    // Only the looping emote has to be stopped; 59 ends through its own trigger.
    if (m_animation == 60)
        PlayAnimationById(ChooseBase());
}

void CAvChar::PlayOverlay(u32 key, bool loop) {
    if (m_model)
        ModelPlayDeformerSequence(m_model, key, 1.0f, loop ? 4 : 12);
}

void CAvChar::StopOverlay(u32 key) {
    if (m_model)
        ModelStopDeformerSequence(m_model, key);
}

void CAvChar::SetOverlayWeight(u32 key, float weight) {
    if (m_model && std::isfinite(weight))
        ModelSetDeformerWeight(m_model, key, weight);
}

// ---- Triggers ------------------------------------------------------------------------------------------

namespace {

void SequenceEnded(CAvChar* view, u32 animation) {
    if (animation >= CHAR_ANIMATIONS)
        return;
    // The row comes from the animation stored in the trigger, which need not be the view's current
    // one.
    const ContinuationRow row = CONTINUATION[animation];
    switch (row.step) {
    case C_NOTHING:
        break;
    case C_REPLAY_VARIANT:
        // Looks the sequence up again by animation number, unlike C_REPLAY_SEQUENCE, which reuses
        // the stored id and index.
        view->PlayAnimationById(animation);
        break;
    case C_STANCE_IDLE:
        if (view->m_charFlags & AV_CHAR_FLAG_COMBAT_STANCE)
            view->PlayAnimationById(RandFloat() < 0.625f ? 7 : 3);
        else
            view->PlayAnimationById(view->ChooseIdle());
        break;
    case C_ANIM:
        view->PlayAnimationById(row.animation);
        break;
    case C_BASE:
        view->PlayAnimationById(view->ChooseBase());
        break;
    case C_IDLE:
        view->PlayAnimationById(view->ChooseIdle());
        break;
    case C_REPLAY_SEQUENCE:
        view->PlayAnimation(animation, view->m_seqId, view->m_seqIndex, PLAY_INF);
        break;
    case C_RESTART:
        // Nothing is chosen or looked up: the next ApplySequence restarts the stored sequence at
        // the speed it had and arms new triggers.
        view->m_charFlags |= AV_CHAR_FLAG_RESTART_SEQ | AV_CHAR_FLAG_SEQ_CHANGED;
        break;
    case C_REPLAY_ANIM:
        view->PlayAnimation(view->m_animation, view->m_seqId, view->m_seqIndex, PLAY_INF);
        break;
    case C_STANCE_BASE:
        // Called before the choice, so ChooseBase already sees the stance flag and an attack ends
        // in a combat idle or run.
        view->EnterCombatStance();
        view->PlayAnimationById(view->ChooseBase());
        break;
    case C_KNOCKDOWN_HOLD: {
        u32 id = 0;
        i32 index = -1;
        // The hold, 57, follows only while the current row has classFlags below 513. Its own
        // continuation replays it until something else, such as the knockdown end trigger, takes
        // over.
        if (view->m_animation < CHAR_ANIMATIONS && AvCharAnimGetRow(view->m_animation).classFlags < 513 &&
            view->FindAnimation(57, &id, &index))
            view->PlayAnimation(57, id, index, PLAY_INF);
        break;
    }
    case C_DYING_DONE:
        // The loop ends only because DestroyAction takes the action off the queue.
        while (ActionChar* action = view->m_actionQueue.Head())
            view->DestroyAction(action);
        if (view->m_charFlags & AV_CHAR_FLAG_FOCUS) {
            u32 agent = view->m_agent;
            FrameBroadcast(UI_MSG_FOCUS_DIED, &agent, nullptr);
        }
        if (view->m_shadow)
            AvShadowFadeOut(view->m_shadow, 5.0f);
        break;
    }
}

// A delayed attack or release: the stored sequence while the form is the same, else a new look-up.
void ReplayDelayed(CAvChar* view, u32 animation, u32 seqId, i32 seqIndex, bool transformed) {
    if (animation >= CHAR_ANIMATIONS)
        return;
    // A sequence index belongs to the form the view had when the trigger was armed. After a change
    // of form, the animation is looked up again.
    if (transformed == view->IsTransformed())
        view->PlayAnimation(animation, seqId, seqIndex, PLAY_INF);
    else
        view->PlayAnimationById(animation);
}

void Footstep(CAvChar* view, u32 foot) {
    u32 ground = 0;
    if ((view->m_charFlags & AV_CHAR_FLAG_IN_WATER) && MissionCliGetMapId() != MAP_ID_NO_WATER_STEPS) {
        ground = (view->m_charFlags & AV_CHAR_FLAG_DEEP_WATER) ? 36 : 32;
    } else {
        const AgentPoint point = view->MapPoint();
        ground                 = AvMap().getSurfaceType(&point);
    }
    if (view->m_charFlags & AV_CHAR_FLAG_FOCUS) {
        u32 file = 0;
        switch (ground) {
        case 4: file = 9167; break;
        case 44: file = 51367; break;
        case 24: file = 74041; break;
        case 48: file = 153614; break;
        default: break;
        }
        // Only the four surfaces above leave a ghost, and only for the focus view. Ground 4 set by
        // the fallback below comes too late to queue one.
        if (file)
            view->QueueFootprintGhost(file);
    }
    // An unknown surface becomes 12 on a plane other than 0 and 4 on plane 0.
    if (ground == 0)
        ground = view->m_plane ? 12 : 4;
    const bool important = (view->m_charFlags & AV_CHAR_FLAG_FOCUS) != 0;
    const u32  profession = view->GetProfession(0);
    // The sound is chosen by a quarter of the surface value, so 32 gives 8 and 36 gives 9. Values
    // 1 to 3 give 0 and play no step.
    if (ground / 4)
        AvSoundPlayFootstep(view->m_model, foot, profession, ground / 4, &view->m_position, important);
    AvSoundPlayBody(0, view->GetSlotSoundFlags(2), &view->m_position, important);
    AvSoundPlayBody(1, view->GetSlotSoundFlags(3), &view->m_position, important);

    Vec3 at = view->m_position;
    // The print goes under the foot's action point; if that can't be found, the view's own
    // position is restored.
    if (!view->m_model || !AvUtilGetActionPoint(view->m_model, FOOT_KEYS[foot & 1], &at))
        at = view->m_position;
    const float position[3]  = {at.x, at.y, at.z};
    const float direction[2] = {view->m_facing.x, view->m_facing.y};
    const float size         = view->m_model ? ModelGetScale(view->m_model) : 1.0f;
    // The low bit is the foot, so the kinds are 0 and 1 with the appearance flag and 2 and 3
    // without it.
    const u32   kind = (view->m_charFlags & AV_CHAR_FLAG_APPEARANCE_2) ? (foot & 1) : 2 + (foot & 1);
    const AgentPoint point = view->MapPoint();
    AvFootprintAdd(&point, position, direction, size, kind);
}

void Fidget(CAvChar* view) {
    if (CinematicPlaying())
        return;
    // Only the idles 0, 1 and 2 fidget, and the continuation table leads 4, 5 and 6 back to them.
    if (view->m_animation == 1)
        view->PlayAnimationById(5);
    else if (view->m_animation == 0)
        view->PlayAnimationById(4);
    else if (view->m_animation == 2) {
        if (view->ClassFlags() & AV_CHAR_CLASS_ANIM_SET) {
            CAvCharAnim* set = view->AnimSet();
            // The value 0xFFFFFFFF means there is no special sequence; this idle then passes
            // without a fidget.
            const u32    special = set ? set->GetRandomSpecial() : 0xFFFFFFFF;
            if (special != 0xFFFFFFFF && view->m_model) {
                const i32 index = AvSeqFind(view->m_model, special, 1);
                ASSERT_MSG(index != -1, "seqIndex != SEQ_INDEX_UNDEFINED");
                view->PlayAnimation(12, special, index, PLAY_INF);
            }
        } else {
            view->PlayAnimationById(6);
        }
    }
    // Armed again even if nothing played, so a view that was moving gets another chance later.
    view->ScheduleFidget();
}

}  // namespace

void CAvChar::OnTrigger(CTrigger* trigger) {
    // Runs before the handler and leaves out this trigger, so the type's flags stay up only if
    // another unfired one is waiting.
    ClearFlagsUnlessPending(this, trigger->type, trigger);
    const u32 object = (u32)(uintptr_t)trigger->object;
    switch (trigger->type) {
    case TRIGGER_TYPE_STANCE_RELAX:
        LeaveCombatStance(true);
        break;
    case TRIGGER_TYPE_ARROW:
        AttachLink(0, 0, ARROW_FILE, 1.0f, 1);
        break;
    case TRIGGER_TYPE_SEQUENCE_END:
        SequenceEnded(this, trigger->value);
        break;
    case TRIGGER_TYPE_ATTACK_START: {
        // The index counts only with a sequence id. The i16 cast brings 0xFFFF back as -1, and
        // 0x29830005 unpacks to index 5, trail 3, transformed and animation 41.
        const i32 index      = trigger->value ? (i32)(i16)(object & 0xFFFF) : -1;
        const u32 trail      = (object >> 16) & 0x7F;
        const bool transformed = (object & 0x800000) != 0;
        ReplayDelayed(this, object >> 24, trigger->value, index, transformed);
        if (trail) {
            if (CTrigger* impact = FindTrigger(TRIGGER_TYPE_IMPACT)) {
                // The trail lasts for the time left until the impact. FindTrigger can return one
                // that has already fired, so the time must be above zero.
                const float t = impact->fireTime - (float)TriggerGetClock();
                if (t > 0 && m_modelAlpha != 0)
                    DrawWeaponTrail(trail, t);
            }
        }
        break;
    }
    case TRIGGER_TYPE_CAST_RELEASE: {
        const i32 index = trigger->value ? (i32)(i16)(object & 0xFFFF) : -1;
        ReplayDelayed(this, (object >> 16) & 0xFF, trigger->value, index, (object & 0x1000000) != 0);
        break;
    }
    case TRIGGER_TYPE_IMPACT:
    case TRIGGER_TYPE_ATTACK_END:
    case TRIGGER_TYPE_HIT:
    case TRIGGER_TYPE_GADGET_IMPACT:
        CompleteTrigger(trigger);
        break;
    case TRIGGER_TYPE_FIDGET:
        Fidget(this);
        break;
    case TRIGGER_TYPE_FOOTSTEP:
        Footstep(this, trigger->value);
        break;
    case TRIGGER_TYPE_HIT_FLASH_END:
        m_charFlags &= ~AV_CHAR_FLAG_HIT_FLASH;
        if (m_model)
            ModelRemoveEffect(m_model, AV_CHAR_MODEL_EFFECT_FLASH);
        break;
    case TRIGGER_TYPE_PICK_UP:
        AvItemPickedUp(m_agent);
        break;
    case TRIGGER_TYPE_SWING:
        if (m_flags & AV_AGENT_FLAG_DRAWN) {
            HModel hand  = m_composite ? CompositeGetLinkModel(m_composite, 0, false) : nullptr;
            HModel model = hand ? hand : m_model;
            if (model)
                AvSoundPlayModelSound(model, 5, &m_position, (m_charFlags & AV_CHAR_FLAG_FOCUS) != 0);
            // Only the model taken from the composite is closed; m_model belongs to the view and
            // stays open.
            HandleCloseSafe(hand);
        }
        break;
    case TRIGGER_TYPE_KNOCKDOWN_END: {
        // The rise from a knockdown is skipped if the knockdown flag is gone or an animation with
        // classFlags above 513 has taken over.
        const bool bounded = m_animation < CHAR_ANIMATIONS && AvCharAnimGetRow(m_animation).classFlags <= 513;
        if ((m_animFlags & AV_PLAY_KNOCKDOWN) && bounded) {
            float seconds = 0;
            // The value holds the bits of a float, not a whole number: 0x3F800000 means 1 s. It
            // becomes the length of animation 58.
            std::memcpy(&seconds, &trigger->value, 4);
            u32 id = 0;
            i32 index = -1;
            if (FindAnimation(58, &id, &index))
                PlayAnimation(58, id, index, seconds);
            else
                PlayAnimationById(ChooseIdle());
        }
        break;
    }
    case TRIGGER_TYPE_UNLINK:
        DetachPendingLink(trigger->value, object);
        break;
    default:
        break;
    }
}

void CAvChar::QueueFootprintGhost(u32 file) {
    PendingGhost* ghost = NewPendingGhost(this, file, 0, 0, 0x8);
    if (!ghost)
        return;
    // Puts the ghost ahead along the movement by 0.06 of the velocity: 6 units at speed 100. The
    // height is not shifted.
    ghost->position[0] = m_position.x + 0.06f * m_velocity.x;
    ghost->position[1] = m_position.y + 0.06f * m_velocity.y;
    ghost->position[2] = m_position.z;
    ghost->modelFlags  = 8;
    // The ghost is handed over here and must not be used after this call.
    QueueGhost(ghost);
}
