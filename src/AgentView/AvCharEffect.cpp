// The visible consequences of what the game reports about a character: each report changes the
// stored data at once and queues an effect that changes what the view shows (health and energy,
// status, level, allegiance, floating numbers and texts, auras and effect ghosts) when it runs:
// attached to the acting action it runs at that action's completion (a blow's impact), else in
// queue order. Also the damage display, the hit reaction, knock-downs, death and resurrection,
// and the items a dead character dropped.
#include "AgentView/AvChar.h"
#include "AgentView/AvCharPriv.h"

#include "AgentView/AgentView.h"
#include "AgentView/AvCharAnim.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvItem.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvMusic.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvSound.h"
#include "AgentView/AvUtil.h"
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Char/Cli/CharCli.h"
#include "Composite/Composite.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTables.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Item/Cli/ItemCli.h"
#include "Mission/Cli/MissionCli.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using IAgentView::ActionChar;
using IAgentView::EffectChar;

namespace {

constexpr u32   STATUS_SHOWN         = 0x80008892;  // the bits the game windows are told about
constexpr u32   UI_SIGNAL            = 0x10000073;
constexpr u32   UI_DAMAGE_TAKEN      = 0x1000000B;
constexpr u32   UI_SCREEN_FLASH      = 0x1000001F;
constexpr u32   UI_RESURRECTED       = 0x1000008E;
constexpr u32   HIT_FLASH_EFFECT     = 8;
constexpr u32   STATUS_MODEL_EFFECT  = 3;
constexpr float HIT_FLASH_SECONDS    = 0.15f;
constexpr u32   TEXT_VALUE           = 1149;
constexpr u32   TEXT_KIND_VALUE      = 1150;
constexpr u32   FILE_LEVEL_GHOST     = 9190;
constexpr u32   FILE_HEAL_GHOST      = 9185;
constexpr u32   FILE_LOSS_GHOST      = 9182;
constexpr u32   FILE_STATUS_PROP     = 195371;
constexpr u32   FILE_MAP_PROP        = 14930;
// Indexed by the kind given to ShowHitGhost: 0 for a plain hit, 1 for defence result 0, 2 for a
// heavy hit.
constexpr u32   HIT_GHOST_FILES[3]   = {9172, 284021, 80843};
// Indexed by the defence result; RunDefence uses the last entry for results above 5.
constexpr u32   DEFENCE_TEXTS[6]     = {471, 473, 475, 476, 478, 480};
// Repeated entries weight the draw: slot 2 fills three of the eight places, slot 3 two, and slots
// 4, 5 and 6 one each.
constexpr u32   SOUND_SLOTS[8]       = {2, 2, 2, 3, 3, 4, 5, 6};
constexpr u32   ANIM_KNEEL_HIT       = 54;
constexpr u32   ANIM_HIT             = 53;
constexpr u32   ANIM_FALL            = 56;
constexpr u32   ANIM_FALLEN          = 57;
constexpr u32   ANIM_GET_UP          = 58;
constexpr u32   ANIM_RISE            = 34;
constexpr u32   KNOCKDOWN_CLASS_MAX  = 513;

// Effect payloads are arrays of words, so a float is stored by its bits, not converted. memcpy
// does this without breaking the aliasing rules; GetF is the exact reverse.
void PutF(u32* word, float value) {
    std::memcpy(word, &value, sizeof(value));
}
float GetF(u32 word) {
    float value;
    std::memcpy(&value, &word, sizeof(value));
    return value;
}

// The owner action of an effect, or null once that action is gone (it unlinks its effects).
ActionChar* Owner(const EffectChar* effect) {
    // A set action pointer is not enough: when the action goes away its effects are unlinked but
    // the pointer can stay, so the link decides whether it may still be followed.
    return effect->effectLink.IsLinked() ? effect->action : nullptr;
}

// Reports are checked before they change stored data or create an effect, so a refused value
// leaves no trace beyond the log line.
bool Finite(const CAvChar* view, const char* what, float value) {
    if (std::isfinite(value))
        return true;
    LogMsg(LOG_ERROR, "AgentView: %s %g of agent %u refused", what, (double)value, view->m_agent);
    return false;
}

// The skill a damage or healing number names: one outside the skill table names none (the number
// shows without a skill name), logged.
u32 NumberSkill(const CAvChar* view, u32 skill) {
    if (skill < CONST_SKILLS)
        return skill;
    LogMsg(LOG_ERROR, "AgentView: skill %u of a number over agent %u is outside the skill table; it shows without it",
           skill, view->m_agent);
    return 0;
}

bool StatValid(const CAvChar* view, u32 stat) {
    if (stat < AV_CHAR_STATS)
        return true;
    LogMsg(LOG_ERROR, "AgentView: stat %u of agent %u refused", stat, view->m_agent);
    return false;
}

void EffectBroadcast(u32 message, const void* payload) {
    FrameBroadcast(message, (void*)payload, nullptr);
}

u32 RandomSoundSlot() {
    return SOUND_SLOTS[RandRange(0, 8)];
}

u32 MapType() {
    const MissionClientData* row = AvMapGetRow();
    return row ? row->mapType : 0;
}

// A ghost file on a character: ghost flags given, kind 0 (at the agent).
void QueueFlagGhost(CAvChar* view, u32 file, u32 ghostFlags) {
    IAgentView::PendingGhost* ghost = CAvChar::NewPendingGhost(view, file, 0, 0, 0);
    ghost->ghostFlags               = ghostFlags;
    view->QueueGhost(ghost);
}

}  // namespace

// ---- Queueing ----------------------------------------------------------------------------------------

EffectChar* CAvChar::NewEffect(u32 code) {
    EffectChar* effect = EffectCharCreate();
    effect->code       = code;
    effect->agentId    = m_agent;
    effect->action     = nullptr;
    m_effectQueue.LinkTail(effect);
    const AvCharModuleState& module = AvCharModule();
    if (module.actingAgent) {
        if (CAvChar* acting = AvCharFind(module.actingAgent)) {
            // The search runs from the newest action back, so of several queued actions with the
            // same code the latest gets the effect.
            for (ActionChar* a = acting->m_actionQueue.Tail(); a; a = acting->m_actionQueue.Prev(a)) {
                if (a->code == module.actingCode) {
                    effect->action = a;
                    a->effects.LinkTail(effect);
                    break;
                }
            }
        }
    }
    return effect;
}

// The effect leaves both lists before it is freed, or one of them would keep a dangling entry. The
// caller's pointer is dead afterwards.
void CAvChar::DestroyEffect(EffectChar* effect) {
    if (effect->action) {
        if (effect->effectLink.IsLinked())
            effect->effectLink.Unlink();
        effect->action = nullptr;
    }
    ASSERT_MSG(effect->queueLink.IsLinked(), "effect->queueLink.IsLinked()");
    m_effectQueue.Unlink(effect);
    EffectCharFree(effect);
}

// Effects run from the head until one still waits for its action. Free effects behind that one
// wait as well, so changes appear in the order they were reported. RunEffect removes what it runs,
// which is how the loop moves on.
void CAvChar::RunFreeEffects() {
    while (EffectChar* effect = m_effectQueue.Head()) {
        if (Owner(effect))
            break;
        RunEffect(effect);
    }
    // Once nothing waits, what is shown goes no higher than what is stored. (While an effect
    // waits for its action the stored data already holds the change the effect will show: lowering
    // then would show a blow before its impact and count it twice when it lands.)
    if (!m_data || m_effectQueue.Head())
        return;
    for (u32 s = 0; s < AV_CHAR_STATS; ++s) {
        const AvCharStat& stored = m_data->stat[s];
        float&            shown  = m_dataVisible.stat[s].display;
        // This only lowers the shown value: shown 0.6 with stored server 0.9 and display 0.4
        // becomes 0.4, while a shown 0.3 stays.
        shown                    = std::min(shown, std::min(stored.server, stored.display));
    }
}

// One action can carry effects for several characters. For each effect, its target's queue is run
// up to and including it, and then the free effects behind it. The action's list shrinks with each
// round until it is empty.
void CAvChar::RunActionEffects(ActionChar* action) {
    while (EffectChar* effect = action->effects.Head()) {
        CAvChar* r = AvCharFind(effect->agentId);
        // Without the target's view there is nobody to show the effect on, so it is freed
        // directly; RunEffect and DestroyEffect are methods of the missing view.
        if (!r || !effect->queueLink.IsLinked()) {
            effect->effectLink.Unlink();
            effect->queueLink.Unlink();
            EffectCharFree(effect);
            continue;
        }
        EffectChar* damage = nullptr;
        bool        fatal  = false;
        // The scan stops after this effect, so it covers exactly what the next loop will run. It
        // keeps the last damage and notes whether a knock-down or a death comes with it.
        for (EffectChar* e = r->m_effectQueue.Head(); e; e = r->m_effectQueue.Next(e)) {
            if (e->code == EFFECT_CHAR_DAMAGE)
                damage = e;
            if (e->code == EFFECT_CHAR_KNOCKDOWN ||
                (e->code == EFFECT_CHAR_STATUS && (e->payload[0] & CHAR_STATUS_DEAD)))
                fatal = true;
            if (e == effect)
                break;
        }
        // The mark must be set now, while the damage is still queued: once run, it is freed.
        // RunDamage passes the word on to ShowHit with its other flags.
        if (damage && fatal)
            damage->payload[4] |= EFFECT_FLAG_FATAL;
        // Everything ahead of this effect runs first, even effects tied to other actions. If the
        // queue holds a blow of another action, a level change and then this effect, all three run
        // now in that order. Running this one alone would show later news before earlier news.
        while (EffectChar* e = r->m_effectQueue.Head()) {
            // The comparison is made before the run, because RunEffect frees e.
            const bool last = e == effect;
            r->RunEffect(e);
            if (last)
                break;
        }
        r->RunFreeEffects();
    }
}

// The index is checked here because RunEffect looks the aura row up without a test of its own.
void CAvChar::QueueAura(u32 aura, bool on) {
    if (aura >= CONST_AURA_ROWS) {
        LogMsg(LOG_ERROR, "AgentView: aura %u of agent %u refused", aura, m_agent);
        return;
    }
    EffectChar* e = NewEffect(EFFECT_CHAR_AURA);
    e->payload[0] = aura;
    e->payload[1] = on ? 1 : 0;
}

void CAvChar::QueueUiSignal() {
    NewEffect(EFFECT_CHAR_UI_SIGNAL);
}

void CAvChar::QueueDamage(u32 source, float amount, u32 skill, u32 flags) {
    if (!Finite(this, "damage", amount))
        return;
    if (amount > 0) {
        LogMsg(LOG_ERROR, "AgentView: damage %g of agent %u counts as 0", (double)amount, m_agent);
        amount = 0;
    }
    float change = 0;
    // Flag 0x2 keeps the stored health as it is, and RunDamage then shows no number and moves no
    // bar. The change stays 0 in that case and also without stored data.
    if (!(flags & 0x2) && m_data)
        change = AvCharStatPredict(&m_data->stat[AV_CHAR_STAT_HEALTH], amount);
    EffectChar* e = NewEffect(EFFECT_CHAR_DAMAGE);
    e->payload[0] = source;
    PutF(&e->payload[1], amount);
    PutF(&e->payload[2], change);
    e->payload[3] = NumberSkill(this, skill);
    e->payload[4] = flags;
}

// A waiting combo effect is removed first, so an older state cannot be shown after a newer one. A
// nonzero state then waits in the queue, while 0 clears the shown state and is broadcast at once.
void CAvChar::SetComboState(u32 state) {
    for (EffectChar* e = m_effectQueue.Head(); e; e = m_effectQueue.Next(e)) {
        if (e->code == EFFECT_CHAR_COMBO) {
            // The break below is needed: e has been freed, so its link can no longer be followed.
            DestroyEffect(e);
            break;
        }
    }
    if (state) {
        NewEffect(EFFECT_CHAR_COMBO)->payload[0] = state;
        return;
    }
    m_comboState      = 0;
    const u32 msg[2] = {m_agent, 0};
    EffectBroadcast(AV_UI_CHAR_COMBO, msg);
}

void CAvChar::QueueValueText(u32 value) {
    NewEffect(EFFECT_CHAR_VALUE_TEXT)->payload[0] = value;
}

void CAvChar::QueueKindText(u32 kind, u32 value) {
    EffectChar* e = NewEffect(EFFECT_CHAR_KIND_TEXT);
    e->payload[0] = kind;
    e->payload[1] = value;
}

// The stored level is right at once, while the number on screen waits for the effect.
// AvCharGetLevel therefore still answers the old level of a viewed agent until then.
void CAvChar::QueueLevel(u8 level) {
    if (m_data)
        m_data->level = level;
    NewEffect(EFFECT_CHAR_LEVEL)->payload[0] = level;
}

void CAvChar::QueueDefence(u32 other, u32 result) {
    EffectChar* e = NewEffect(EFFECT_CHAR_DEFENCE);
    e->payload[0] = other;
    e->payload[1] = result;
}

void CAvChar::QueueAllegiance(u32 allegiance) {
    NewEffect(EFFECT_CHAR_ALLEGIANCE)->payload[0] = allegiance;
}

void CAvChar::QueueEffectGhost(u32 target, u32 effect) {
    if (effect >= CONST_EFFECT_ROWS) {
        LogMsg(LOG_ERROR, "AgentView: effect %u of agent %u refused", effect, m_agent);
        return;
    }
    EffectChar* e = NewEffect(EFFECT_CHAR_EFFECT_GHOST);
    e->payload[0] = target;
    e->payload[1] = effect;
}

// As with damage, delta feeds the number and change moves the shown value. A healing of 0.5 at a
// stored 0.8 gives a delta of 0.5 but a change of about 0.2.
void CAvChar::QueueStatChange(u32 source, u32 stat, float delta, u32 skill, u32 flags) {
    if (!StatValid(this, stat) || !Finite(this, "stat change", delta))
        return;
    const float change = m_data ? AvCharStatPredict(&m_data->stat[stat], delta) : 0;
    EffectChar* e      = NewEffect(EFFECT_CHAR_STAT_CHANGE);
    e->payload[0]      = source;
    e->payload[1]      = stat;
    PutF(&e->payload[2], delta);
    PutF(&e->payload[3], change);
    e->payload[4] = NumberSkill(this, skill);
    e->payload[5] = flags;
}

// The stored pair is set now and the visible pair when the effect runs, so a server correction
// does not reach the screen ahead of blows queued before it.
void CAvChar::SetStatServer(u32 stat, float fraction, float rate) {
    if (!StatValid(this, stat) || !Finite(this, "fraction", fraction) || !Finite(this, "rate", rate))
        return;
    if (m_data) {
        m_data->stat[stat].server     = fraction;
        m_data->stat[stat].serverRate = rate;
    }
    EffectChar* e = NewEffect(EFFECT_CHAR_STAT_SERVER);
    e->payload[0] = stat;
    PutF(&e->payload[1], fraction);
    PutF(&e->payload[2], rate);
}

void CAvChar::QueueNumber(u32 a, u32 number) {
    EffectChar* e = NewEffect(EFFECT_CHAR_NUMBER);
    e->payload[0] = a;
    e->payload[1] = number;
}

void CAvChar::SetStatMax(u32 stat, u32 maximum) {
    if (!StatValid(this, stat))
        return;
    const bool outpost = AvMapGetKind() == MISSION_MAP_OUTPOST;
    if (m_data)
        AvCharStatSetMax(&m_data->stat[stat], maximum, m_data->TestStatus(CHAR_STATUS_DEAD), outpost);
    // A visible stat without a maximum takes it at once, since a number or bar worked out from 0
    // would show nothing. The queued effect later sets the same maximum again, which leaves the
    // fractions as they are: old and new are equal, so no points are added.
    if (!m_dataVisible.stat[stat].maximum)
        AvCharStatSetMax(&m_dataVisible.stat[stat], maximum, m_dataVisible.TestStatus(CHAR_STATUS_DEAD), outpost);
    EffectChar* e = NewEffect(EFFECT_CHAR_STAT_MAX);
    e->payload[0] = stat;
    e->payload[1] = maximum;
}

void CAvChar::SetStatDisplayRate(u32 stat, float rate) {
    if (!StatValid(this, stat) || !Finite(this, "rate", rate))
        return;
    if (m_data)
        m_data->stat[stat].displayRate = rate;
    EffectChar* e = NewEffect(EFFECT_CHAR_STAT_RATE);
    e->payload[0] = stat;
    PutF(&e->payload[1], rate);
}

// The change made to the stored energy is not kept. The effect carries delta itself and predicts
// it again on the visible record when it runs.
void CAvChar::UseEnergy(u32 stat, float delta) {
    if (stat != AV_CHAR_STAT_ENERGY) {
        LogMsg(LOG_ERROR, "AgentView: energy use on stat %u of agent %u refused", stat, m_agent);
        return;
    }
    if (!Finite(this, "energy", delta))
        return;
    if (m_data)
        AvCharStatPredict(&m_data->stat[stat], delta);
    EffectChar* e = NewEffect(EFFECT_CHAR_ENERGY_USE);
    e->payload[0] = stat;
    PutF(&e->payload[1], delta);
}

// The stored status, the dead-shown flag and the alignment to the ground change now, while the
// visible status still goes through the queue. From this moment ShowHit plays no flinch on a dead
// character, even if the death itself has not been shown.
void CAvChar::SetStatusImmediate(u32 status) {
    if (m_data)
        AvCharDataStoreStatus(m_data, status, true);
    NewEffect(EFFECT_CHAR_STATUS_NOW)->payload[0] = status;
    const bool dead = (status & CHAR_STATUS_DEAD) != 0;
    if (dead)
        m_charFlags |= AV_CHAR_FLAG_DEAD_SHOWN;
    else
        m_charFlags &= ~AV_CHAR_FLAG_DEAD_SHOWN;
    SetAlignToGround(dead);
}

// Only the stored side changes now. The dead-shown flag is left to the later steps, so the
// character still looks alive until the killing blow lands.
void CAvChar::ChangeStatus(u32 status) {
    if (m_data)
        AvCharDataStoreStatus(m_data, status, false);
    NewEffect(EFFECT_CHAR_STATUS)->payload[0] = status;
}

void CAvChar::QueueKnockdown(float seconds) {
    if (!Finite(this, "knock-down", seconds))
        return;
    PutF(&NewEffect(EFFECT_CHAR_KNOCKDOWN)->payload[0], seconds);
}

// A placed effect belongs to no character, so it is queued on the sink view and dropped if there
// is none. Height is not sent along: RunEffect takes it from the map at the point and plane.
void AvCharQueuePlacedGhost(const AgentPoint* point, u32 effect, u32 value, u32 seconds, u32 colour) {
    CAvChar* sink = AvCharSink();
    if (!sink)
        return;
    if (effect >= CONST_EFFECT_ROWS) {
        LogMsg(LOG_ERROR, "AgentView: placed effect %u refused", effect);
        return;
    }
    if (!std::isfinite(point->position.x) || !std::isfinite(point->position.y)) {
        LogMsg(LOG_ERROR, "AgentView: placed effect %u at a point that is not finite refused", effect);
        return;
    }
    EffectChar* e = sink->NewEffect(EFFECT_CHAR_PLACED_GHOST);
    e->payload[0] = value;
    e->payload[1] = effect;
    PutF(&e->payload[2], point->position.x);
    PutF(&e->payload[3], point->position.y);
    // Three values share one word: the plane in the low 16 bits, the seconds in the next 8 and the
    // colour in the top 8. The seconds stop at 255 so they cannot spill into the colour: plane 3,
    // 300 seconds and colour 0x12 give 0x12FF0003.
    e->payload[4] = (point->plane & 0xFFFF) | (std::min(seconds, 255u) << 16) | ((colour & 0xFF) << 24);
}

// ---- Changes without an effect -------------------------------------------------------------------------

void CAvChar::SetLevel(u8 level) {
    if (m_data)
        m_data->level = level;
    m_dataVisible.level = level;
    const u32 msg[2]    = {m_agent, level};
    EffectBroadcast(AV_UI_CHAR_LEVEL, msg);
}

void CAvChar::SetProfessions(u8 primary, u8 secondary) {
    if (m_data) {
        m_data->primary   = primary;
        m_data->secondary = secondary;
    }
    m_dataVisible.primary   = primary;
    m_dataVisible.secondary = secondary;
    const u32 msg[3]        = {m_agent, primary, secondary};
    EffectBroadcast(AV_UI_CHAR_PROFESSIONS, msg);
}

// Both records are written, so that RunFreeEffects does not pull the shown value straight back
// down to an older stored one.
void CAvChar::SetStatDisplay(u32 stat, float fraction) {
    if (!StatValid(this, stat) || !Finite(this, "fraction", fraction))
        return;
    if (m_data)
        m_data->stat[stat].display = fraction;
    m_dataVisible.stat[stat].display = fraction;
}

void CAvChar::SetPosture(u8 posture) {
    if (m_data)
        m_data->posture = posture;
    m_dataVisible.posture = posture;
}

// ---- Running ---------------------------------------------------------------------------------------------

void CAvChar::HitFlash() {
    // A flash that is still running is not restarted. The flag stands for the flash even without a
    // model, so rapid blows add neither a second model effect nor a second end trigger.
    if (!ManagerIsActive() || (m_charFlags & AV_CHAR_FLAG_HIT_FLASH))
        return;
    m_charFlags |= AV_CHAR_FLAG_HIT_FLASH;
    if (m_model)
        ModelAddEffect(m_model, HIT_FLASH_EFFECT);
    AddTrigger(HIT_FLASH_SECONDS, TRIGGER_TYPE_HIT_FLASH_END, 0, 0);
}

// Each effect is run once and destroyed at the end. The handlers only borrow it, and callers must
// not touch e afterwards. A code without a case does nothing but is still removed, or it would
// block the queue head forever.
void CAvChar::RunEffect(EffectChar* e) {
    const u32* p = e->payload;
    switch (e->code) {
    case EFFECT_CHAR_AURA:
        // The kind 1 and the aura number together name the link, so switching off must use the
        // same pair. The size passed is a fourteenth of the body radius: a radius of 28 gives
        // about 2.
        if (p[1])
            AttachLink(1, p[0], ConstAuraGet(p[0])->fileId, m_bounds[1].radius * 0.071428575f, 0x1);
        else
            DetachLink(1, p[0]);
        break;
    case EFFECT_CHAR_UI_SIGNAL: {
        u32 msg[3];
        PutF(&msg[0], 16.0f);
        PutF(&msg[1], 0.25f);
        msg[2] = m_agent;
        EffectBroadcast(UI_SIGNAL, msg);
        break;
    }
    case EFFECT_CHAR_DAMAGE: RunDamage(e); break;
    case EFFECT_CHAR_COMBO: {
        m_comboState     = (u8)p[0];
        const u32 msg[2] = {m_agent, p[0]};
        EffectBroadcast(AV_UI_CHAR_COMBO, msg);
        break;
    }
    case EFFECT_CHAR_VALUE_TEXT: {
        const u32 colour = 0xFF00FF00;
        PostFloatingText(2, TextEncodeIdParams(TEXT_VALUE, {TextParam(TEXT_PARAM_VALUE_1, p[0])}), &colour, 8, 0);
        break;
    }
    case EFFECT_CHAR_KIND_TEXT: {
        static constexpr u32 COLOURS[4] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
        // Kinds 0 to 3 have a colour of their own; a higher kind falls back to white instead of
        // reading past the table.
        const u32            colour     = p[0] < 4 ? COLOURS[p[0]] : 0xFFFFFFFF;
        PostFloatingText(2, TextEncodeIdParams(TEXT_KIND_VALUE, {TextParam(TEXT_PARAM_VALUE_1, p[1])}), &colour, 8,
                         0);
        break;
    }
    case EFFECT_CHAR_LEVEL: {
        m_dataVisible.level = (u8)p[0];
        QueueFlagGhost(this, FILE_LEVEL_GHOST, AvCharIsFocus(this) ? 5 : 1);
        const u32 msg[2] = {m_agent, p[0]};
        EffectBroadcast(AV_UI_CHAR_LEVEL, msg);
        break;
    }
    case EFFECT_CHAR_DEFENCE: RunDefence(e); break;
    case EFFECT_CHAR_ALLEGIANCE:
        // The new allegiance is in place before the selection and the health bar are refreshed.
        m_allegiance = (u8)p[0];
        AvSelectRefreshAgent(m_agent);
        AvHealthBarSetColor(&m_healthBar, GetNameColor(false));
        break;
    case EFFECT_CHAR_EFFECT_GHOST:
        // A row whose file is 0 has nothing to show, so the effect ends without a ghost.
        if (const u32 file = p[1] < CONST_EFFECT_ROWS ? ConstEffectGet(p[1])->fileId : 0) {
            IAgentView::PendingGhost* ghost = NewPendingGhost(this, file, 0, 0, 0x4);
            ghost->target                   = p[0];
            ghost->modelFlags               = AvCharIsFocus(this) ? 8 : 0;
            QueueGhost(ghost);
        }
        break;
    case EFFECT_CHAR_PLACED_GHOST:
        if (const u32 file = p[1] < CONST_EFFECT_ROWS ? ConstEffectGet(p[1])->fileId : 0) {
            const float      x = GetF(p[2]), y = GetF(p[3]);
            const AgentPoint point  = AgentPointMake(x, y, p[4] & 0xFFFF);
            // The word packed by AvCharQueuePlacedGhost is taken apart again: 0x12FF0003 gives
            // plane 3, 255 seconds and colour 0x12.
            const u32        secs   = (p[4] >> 16) & 0xFF;
            IAgentView::PendingGhost* ghost = NewPendingGhost(this, file, 0, (float)secs, 0x8);
            ghost->position[0]              = x;
            ghost->position[1]              = y;
            ghost->position[2]              = AvMap().getAltitude(&point, 5);
            ghost->colour                   = p[4] >> 24;
            QueueGhost(ghost);
        }
        break;
    case EFFECT_CHAR_STAT_CHANGE: RunStatChange(e); break;
    case EFFECT_CHAR_STAT_SERVER:
        m_dataVisible.stat[p[0]].serverRate = GetF(p[2]);
        m_dataVisible.stat[p[0]].server     = GetF(p[1]);
        break;
    case EFFECT_CHAR_NUMBER: PostFloatingNumber(p[1], m_agent, 1); break;
    case EFFECT_CHAR_STAT_MAX:
        // The visible record is rescaled from its own old maximum, which can differ from the
        // stored one while effects wait.
        AvCharStatSetMax(&m_dataVisible.stat[p[0]], p[1], m_dataVisible.TestStatus(CHAR_STATUS_DEAD),
                         AvMapGetKind() == MISSION_MAP_OUTPOST);
        break;
    case EFFECT_CHAR_STAT_RATE: m_dataVisible.stat[p[0]].displayRate = GetF(p[1]); break;
    case EFFECT_CHAR_ENERGY_USE: AvCharStatPredict(&m_dataVisible.stat[p[0]], GetF(p[1])); break;
    // The two status effects are shown alike; they differ in what was done at the time of
    // queueing.
    case EFFECT_CHAR_STATUS_NOW:
    case EFFECT_CHAR_STATUS: ShowStatus(p[0]); break;
    case EFFECT_CHAR_KNOCKDOWN: ShowKnockdown(GetF(p[0])); break;
    default: break;
    }
    DestroyEffect(e);
}

// The loss is shown first, then the flash, the stance and perhaps a cry. The attacker's part needs
// the owning action, so damage without one ends halfway, with no hit sound, hit ghost or flinch.
void CAvChar::RunDamage(EffectChar* e) {
    const u32*  p      = e->payload;
    const float amount = GetF(p[1]);
    if (!(p[4] & 0x2))
        ShowDamage(p[0], amount, GetF(p[2]), p[3], p[4] & 1);
    HitFlash();
    EnterCombatStance();
    // The bigger the loss, the likelier the cry: an amount of -0.2 asks for a draw below 0.4. The
    // size also picks the sound: -0.2 gives kind 2, -0.25 gives kind 3 and -0.5 gives kind 4.
    if (amount != 0 && RandFloat() < -2 * amount) {
        const u32  kind = amount > -0.25f ? 2 : amount > -0.5f ? 3 : 4;
        if (m_model)
            AvSoundPlayModelSound(m_model, kind, &m_position, AvCharIsFocus(this));
    }
    ActionChar* owner = Owner(e);
    if (!owner)
        return;
    CAvChar* q = AvCharFind(owner->agentId);
    if (!q || !owner->agentId)
        return;
    q->EnterCombatStance();
    // Only a blow between an ally and a non-ally counts as combat for the music.
    if (q->IsAlly() != IsAlly())
        AvMusicNoteCombat();
    // The reaction was already played for this blow, so only the number and the effects on the
    // victim remain.
    if (p[4] & EFFECT_FLAG_REACTION_SHOWN)
        return;
    u32 flags = p[4], item = 0;
    // The kind of action tells ShowHit what to play: a skill effect gets no weapon sound, and an
    // awaited impact takes its sound from the item in the action's payload instead of from the
    // weapon in hand.
    if (owner->code == ACTION_CHAR_SKILL_EFFECT) {
        flags |= 0x40000;
    } else if (owner->code == ACTION_CHAR_AWAIT_IMPACT) {
        flags |= 0x80000;
        item = owner->payload[1];
    }
    // ShowHit is called on the attacker and given the victim, the other way round from this
    // method.
    q->ShowHit(m_agent, flags, item);
}

// The attacker for the stance and the sound comes from the owning action; without it both are left
// out. The text depends on the other agent in the payload alone, so it can appear even when the
// action is gone.
void CAvChar::RunDefence(EffectChar* e) {
    const u32* p = e->payload;
    EnterCombatStance();
    ActionChar* owner = Owner(e);
    CAvChar*    r     = owner && owner->agentId ? AvCharFind(owner->agentId) : nullptr;
    if (r) {
        r->EnterCombatStance();
        AvSoundPlayScripted(r->m_weaponSound, GetSlotSoundFlags(RandomSoundSlot()), p[1], &m_position,
                            AvCharIsFocus(this) || AvCharIsFocus(r));
        if (p[1] == 0)
            ShowHitGhost(p[0], 1);
    }
    if (p[0] && p[0] == ManagerGetFocusAgent())
        PostFloatingEffect(DEFENCE_TEXTS[std::min(p[1], 5u)], 0xFFFFFF00, 9, 2);
}

// Health and energy part ways here. The health part returns before the energy code, so each effect
// moves one of the two bars.
void CAvChar::RunStatChange(EffectChar* e) {
    const u32*  p     = e->payload;
    const float delta = GetF(p[2]), change = GetF(p[3]);
    const u32   stat  = p[1];
    CAvChar*    from  = p[0] ? AvCharFind(p[0]) : nullptr;
    const bool  focus = AvCharIsFocus(this) || (from && AvCharIsFocus(from));
    if (stat != AV_CHAR_STAT_ENERGY) {
        // This becomes the flags of ShowDamage, where 2 marks a gain: it keeps a healing from
        // being reported as damage taken or flashing the screen.
        u32 kind = 0;
        if (delta > 0) {
            kind = 2;
        } else if (delta < 0) {
            EnterCombatStance();
            HitFlash();
        }
        // Flag 1 hides more than the number: ShowDamage also moves the shown health, so with the
        // flag set the bar is left as it is.
        if (!(p[5] & 1))
            ShowDamage(p[0], delta, change, p[4], kind);
        if (delta != 0)
            QueueFlagGhost(this, delta > 0 ? FILE_HEAL_GHOST : FILE_LOSS_GHOST, focus ? 4 : 0);
        return;
    }
    if (!(p[5] & 1)) {
        AvCharStat& energy = m_dataVisible.stat[AV_CHAR_STAT_ENERGY];
        energy.display     = AvCharClampAdd(std::min(energy.server, energy.display), change);
    }
    QueueFlagGhost(this, FILE_HEAL_GHOST, AvCharIsFocus(this) ? 4 : 0);
}

// ---- Damage, hits, status, death -----------------------------------------------------------------------

void CAvChar::ShowDamage(u32 source, float amount, float change, u32 skill, u32 flags) {
    const CAvChar* from     = source ? AvCharFind(source) : nullptr;
    const bool     observed = AvCharIsFocus(this) && MissionCliIsObserver();
    // Numbers appear over a controlled character, over victims of one, and over the focus of an
    // observer. Fights between other characters stay without them.
    const bool     numbers  = (m_charFlags & AV_CHAR_FLAG_CONTROLLED) || observed ||
                         (from && (from->m_charFlags & AV_CHAR_FLAG_CONTROLLED));
    if (numbers) {
        // The amount is a share of the maximum, so a maximum of 480 and an amount of -0.25 give
        // -120 points. The visible maximum is used, to match the bar on screen.
        const i32  points  = MathRound((float)m_dataVisible.stat[AV_CHAR_STAT_HEALTH].maximum * amount);
        const bool counted = observed || (m_allegiance != AV_ALLEGIANCE_HOSTILE && !(flags & 0x2));
        if (counted && (points < 0 || (points == 0 && !(flags & 0x2)))) {
            // The size of the loss: negated as a word, since a maximum health from the server of
            // 2^31 or more rounds a whole blow to the lowest signed number.
            const u32 msg[2] = {0u - (u32)points, skill};
            EffectBroadcast(UI_DAMAGE_TAKEN, msg);
        }
        // A character drawn with alpha 0 gets no number over it. For a loss on a character that is
        // not hostile the screen flashes instead, except when observing.
        if (m_modelAlpha) {
            if (skill)
                PostFloatingSkillNumber(skill, (u32)points, source, 0);
            else
                PostFloatingNumber((u32)points, source, 0);
        } else if (!observed && !(flags & 0x2) && m_allegiance != AV_ALLEGIANCE_HOSTILE) {
            const u32 msg[2] = {0xFFFF8080, 1};
            EffectBroadcast(UI_SCREEN_FLASH, msg);
        }
    }
    // Once the death is shown the display must stay at 0, so a late effect can no longer raise it.
    if (!m_dataVisible.TestStatus(CHAR_STATUS_DEAD)) {
        AvCharStat& health = m_dataVisible.stat[AV_CHAR_STAT_HEALTH];
        // change is used here and not amount: with server 0.3, display 0.5 and a change of -0.1
        // the bar goes to 0.2.
        health.display     = AvCharClampAdd(std::min(health.server, health.display), change);
    }
}

// Runs on the attacker. The sound and the ghost come first and do not depend on whether the victim
// can flinch; only the flinch is held back by the tests in the middle.
void CAvChar::ShowHit(u32 victim, u32 flags, u32 item) {
    CAvChar* v = AvCharFind(victim);
    if (!v || !victim)
        return;
    const float range = AvCharIsFocus(this) && (m_letterSet == 4 || m_letterSet == 7 || m_letterSet == 8) ? 2000.0f : 0;
    // The stored health is asked because it already holds this blow, while the visible one may
    // lag. A victim without stored data counts as dying.
    const bool  dying = !v->m_data || AvCharStatShown(v->m_data->stat[AV_CHAR_STAT_HEALTH]) <= 0;
    const bool  heavy = (flags & 1) != 0;
    if (!(flags & 0x40000) && m_model) {
        const u32 kind    = (flags & 0x80000) ? AvSoundHitKindOfItem(AvCharItemType(item)) : m_weaponSound;
        const u32 targets = v->GetSlotSoundFlags(RandomSoundSlot());
        AvSoundPlayHit(m_model, kind, targets, &v->m_position, range, heavy, dying, AvCharIsFocus(this) || AvCharIsFocus(v));
    }
    v->ShowHitGhost(m_agent, heavy ? 2 : 0);
    // No flinch is played over a knock-down or a shown death, since it would disturb the pose.
    // Flag 0x10000 or a missing model stops it as well.
    if ((flags & 0x10000) || (v->m_animFlags & AV_PLAY_KNOCKDOWN) || (v->m_charFlags & AV_CHAR_FLAG_DEAD_SHOWN) ||
        !v->m_model)
        return;
    const u32 animation = (v->m_dataVisible.status & AV_CHAR_STATUS_KNEELING) ? ANIM_KNEEL_HIT : ANIM_HIT;
    u32       sequenceId = 0;
    i32       index      = -1;
    // The flinch is laid over the running animation and does not replace it, so walking or
    // attacking goes on. A heavy hit uses 0.3 instead of 0.2.
    if (v->FindAnimation(animation, &sequenceId, &index))
        ModelPlayDeformerSequence(v->m_model, sequenceId, heavy ? 0.3f : 0.2f, MODEL_SEQ_ONCE);
}

// The ghost sits half a body radius from the victim's centre, towards the attacker. With the
// victim at (100, 100), the attacker at (130, 140) and a radius of 20, the direction is (0.6, 0.8)
// and the ghost lands at (106, 108).
void CAvChar::ShowHitGhost(u32 attacker, u32 kind) {
    // kind indexes a table of three files, so anything above 2 is dropped.
    if (kind > 2)
        return;
    const CAvChar* from = AvCharFind(attacker);
    float2         dir{1, 0};
    if (from) {
        const float dx = from->m_position.x - m_position.x, dy = from->m_position.y - m_position.y;
        const float length = std::sqrt(dx * dx + dy * dy);
        // With both at the same spot there is no direction and the division would be by zero, so
        // the default along x stays. It also serves when the attacker has no view.
        if (length > 0)
            dir = {dx / length, dy / length};
    }
    const float half = m_bounds[1].radius * 0.5f;
    IAgentView::PendingGhost* ghost = NewPendingGhost(this, HIT_GHOST_FILES[kind], 0, 0, 0x8);
    ghost->position[0]              = m_position.x + dir.x * half;
    ghost->position[1]              = m_position.y + dir.y * half;
    ghost->position[2]              = m_position.z - 0.45f * m_bounds[1].height;
    ghost->ghostFlags               = AvCharIsFocus(this) || (from && AvCharIsFocus(from)) ? 4 : 0;
    QueueGhost(ghost);
}

// Only the bits that differ from the visible status are acted on, so repeating a status does
// nothing. The new bits are taken over group by group and the whole word at the end, which means
// the order of the blocks decides what the called methods find in the visible status.
void CAvChar::ShowStatus(u32 s) {
    const u32 o = m_dataVisible.status;
    if (s == o)
        return;
    const u32 changed = (s ^ o) & STATUS_SHOWN;
    if ((s ^ o) & AV_CHAR_STATUS_EFFECT_3) {
        if (m_model) {
            if (s & AV_CHAR_STATUS_EFFECT_3)
                ModelAddEffect(m_model, STATUS_MODEL_EFFECT);
            else
                ModelRemoveEffect(m_model, STATUS_MODEL_EFFECT);
        }
    }
    // This has to run while the visible status still holds the old dead bit, as ShowDeath asserts;
    // it also reads the old carried and sheathed bits.
    if ((s ^ o) & CHAR_STATUS_DEAD)
        ShowDeath(s);
    // Copies the given bits from the new status and leaves the others at their old state. Each
    // block calls it before its animation or refresh, so those already find the new bits.
    auto take = [&](u32 bits) { m_dataVisible.status = (m_dataVisible.status & ~bits) | (s & bits); };
    if ((s ^ o) & AV_CHAR_STATUS_LYING) {
        take(AV_CHAR_STATUS_LYING);
        if (s & AV_CHAR_STATUS_LYING)
            PlayAnimationById(14);
        else if (!(m_charFlags & AV_CHAR_FLAG_POSE_HELD))
            PlayAnimationById(16);
    }
    if ((s ^ o) & AV_CHAR_STATUS_SEATED) {
        take(AV_CHAR_STATUS_SEATED);
        PlayAnimationById((s & AV_CHAR_STATUS_SEATED) ? 10 : 11);
    }
    if ((s ^ o) & AV_CHAR_STATUS_KNEELING) {
        take(AV_CHAR_STATUS_KNEELING);
        PlayAnimationById((s & AV_CHAR_STATUS_KNEELING) ? 8 : 9);
    }
    if ((s ^ o) & AV_CHAR_CARRIED_MASK) {
        take(AV_CHAR_CARRIED_MASK);
        RefreshCarried();
        RefreshCarriedOffHand();
    }
    if ((s ^ o) & AV_CHAR_STATUS_SHEATHED) {
        take(AV_CHAR_STATUS_SHEATHED);
        RefreshCarriedOffHand();
    }
    if ((s ^ o) & AV_CHAR_STATUS_PROP) {
        if (s & AV_CHAR_STATUS_PROP)
            AttachLink(6, 0, FILE_STATUS_PROP, 1, 3);
        else
            DetachLink(6, 0);
    }
    m_dataVisible.status = s;
    // A change in bits outside STATUS_SHOWN is applied but not broadcast. The message holds the
    // bits now set and the bits that changed, so a listener can tell which were switched off.
    if (changed) {
        const u32 msg[3] = {m_agent, s & STATUS_SHOWN, changed};
        EffectBroadcast(AV_UI_CHAR_STATUS, msg);
    }
}

// Handles both directions, death and resurrection, and is called just before the dead bit is taken
// over. Its flags and items must be undone in the other branch, so a change to one side usually
// needs its match in the other.
void CAvChar::ShowDeath(u32 s) {
    ASSERT_MSG(((s & CHAR_STATUS_DEAD) != 0) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD),
               "(status & CHAR_STATUS_DEAD) != m_dataVisible.TestStatus(CHAR_STATUS_DEAD)");
    if (s & CHAR_STATUS_DEAD) {
        // The visible record is cleared like the stored one in AvCharDataStoreStatus, so no rate
        // goes on filling the bar of a dead character.
        for (AvCharStat& stat : m_dataVisible.stat)
            stat.display = stat.displayRate = 0;
        if (m_allegiance != 1)
            AvSelectOnAgentRemoved(m_agent, true);
        DetachLinksExcept(false, 1);
        // The flag and the model effect are removed together; a flag left set would keep HitFlash
        // from working after a resurrection.
        m_charFlags &= ~AV_CHAR_FLAG_HIT_FLASH;
        if (m_model)
            ModelRemoveEffect(m_model, HIT_FLASH_EFFECT);
        // Characters without a player id lose what they hold when they die. Each hand is emptied
        // in turn, and its slot is cleared only if the hand is empty after SetHands.
        if (!m_playerId) {
            const bool carried = (m_dataVisible.status & AV_CHAR_CARRIED_MASK) != 0;
            if (m_mainHandItem) {
                SetHands(0, m_offHandItem);
                if (carried)
                    RefreshCarried();
                else if (m_dataVisible.status & AV_CHAR_STATUS_SHEATHED)
                    RefreshCarriedOffHand();
                if (!m_mainHandItem)
                    SetSlotItem(0, 0);
            }
            if (m_offHandItem) {
                SetHands(m_mainHandItem, 0);
                if (carried)
                    RefreshCarried();
                if (!m_offHandItem)
                    SetSlotItem(1, 0);
            }
        }
        // Items noted for this agent as dropper are let go now, at the moment the death is seen,
        // not when it was reported.
        AvCharReleaseOwnedItems(m_agent);
        m_animFlags &= ~AV_PLAY_BLOCKED;
        m_charFlags |= AV_CHAR_FLAG_DYING;
        AvCharEndWaterEffect(this);
    } else {
        // Death set the display to 0, so anything else here means a health change was shown before
        // the resurrection. It is logged and the resurrection goes on.
        if (AvCharStatShown(m_dataVisible.stat[AV_CHAR_STAT_HEALTH]) != 0)
            AvLogAgentf(LOG_ERROR, DebugName(), u"Health non-zero on resurrect");
        if (!m_playerId) {
            // The hands emptied at death are filled again from what the character client reports
            // now, which need not be what was held before.
            const u32 main = CharCliGetAgentHandItem(m_agent, 0), off = CharCliGetAgentHandItem(m_agent, 1);
            if (main)
                Equip(0, main);
            if (off) {
                // The off hand is set directly, not through Equip, so the item is validated first;
                // an unknown one is logged and the hand stays empty.
                if (ItemCliValidate(off)) {
                    SetHands(m_mainHandItem, off);
                    if (m_dataVisible.status & AV_CHAR_CARRIED_MASK)
                        RefreshCarried();
                    else
                        SetSlotItem(1, off);
                } else {
                    AvLogAgentf(LOG_ERROR, DebugName(), u"(AgentId=%d) equipped unreported item #%d", m_agent, off);
                }
            }
        }
        if (m_playerId && (MapType() == 3 || MapType() == 19))
            AttachLink(2, 0, FILE_MAP_PROP, 1, 3);
        // The flags are cleared before the filter, the health bar and the animation are brought up
        // to date, so that these work on a living character.
        m_charFlags &= ~(AV_CHAR_FLAG_DEAD_SHOWN | AV_CHAR_FLAG_DYING);
        SetAlignToGround(false);
        ManagerRefilterAgent(this);
        AvHealthBarSetColor(&m_healthBar, GetNameColor(false));
        FadeShadowOut(0);
        PlayAnimationById(ANIM_RISE);
        if (AvCharIsFocus(this))
            EffectBroadcast(UI_RESURRECTED, nullptr);
        NotifyFlagChange(m_flags, m_flags, true);
        AvSelectRefreshAgent(m_agent);
    }
    // Runs after both directions, because each can have changed what the hands hold.
    RefreshCarried();
}

void CAvChar::ShowKnockdown(float seconds) {
    if (!Finite(this, "knock-down", seconds))
        return;
    // Negative seconds count as 0: scaling the sequences by a negative factor gave the end a time
    // before now, and sequences of no length a time that is not a number, which never fired.
    seconds = std::max(seconds, 0.0f);
    // An animation number outside the table counts as class 0, so it does not stop the knock-down.
    // A running animation of a class above the limit does.
    const u32 current = m_animation < CHAR_ANIMATIONS ? AvCharAnimGetRow(m_animation).classFlags : 0;
    if (current > KNOCKDOWN_CLASS_MAX)
        return;
    u32 fallId = 0, riseId = 0;
    i32 fall = -1, rise = -1;
    // Both sequences are needed to split the time. If one is missing, the get-up animation is
    // played over the whole period.
    if (!FindAnimation(ANIM_FALL, &fallId, &fall) || !FindAnimation(ANIM_GET_UP, &riseId, &rise)) {
        PlayAnimationFor(ANIM_GET_UP, seconds);
        return;
    }
    float d56 = AvSeqGetDuration(m_model, fall), d58 = AvSeqGetDuration(m_model, rise);
    // If falling and rising take longer than the knock-down lasts, both are shortened alike. With
    // 1.0 and 1.5 seconds for a 2 second knock-down the scale is 0.8, giving 0.8 and 1.2. Since
    // seconds is not negative, the sum is above 0 here and the division is sound.
    if (d56 + d58 > seconds) {
        const float scale = seconds / (d56 + d58);
        d56 *= scale;
        d58 *= scale;
    }
    // A character already on the ground does not fall again. Just the old end trigger is
    // cancelled, and the new one below sets the time to rise.
    if ((m_animFlags & AV_PLAY_KNOCKDOWN) && (m_animation == ANIM_FALL || m_animation == ANIM_FALLEN))
        CancelTrigger(TRIGGER_TYPE_KNOCKDOWN_END);
    else
        PlayAnimation(ANIM_FALL, fallId, fall, d56);
    u32 value;
    PutF(&value, d58);
    // The trigger fires early enough to leave d58 for getting up: in a 4 second knock-down with
    // 1.5 seconds to rise it fires at 2.5. The word carries d58 by its bits, as in the effect
    // payloads.
    AddTrigger(seconds - d58, TRIGGER_TYPE_KNOCKDOWN_END, value, 0);
}

// ---- Owned items -----------------------------------------------------------------------------------------

void AvCharAddOwnedItem(u32 item, u32 owner) {
    // An item has one dropper: a repeated report names it again instead of adding a pair.
    auto& items = AvCharModule().ownedItems;
    for (AvCharOwnedItem& pair : items)
        if (pair.item == item) {
            pair.owner = owner;
            return;
        }
    items.Add({item, owner});
}

// Releases each item noted for this owner and forgets the pair; an owner without items changes
// nothing.
void AvCharReleaseOwnedItems(u32 owner) {
    auto& items = AvCharModule().ownedItems;
    for (u32 i = 0; i < items.Count();) {
        if (items[i].owner != owner) {
            ++i;
            continue;
        }
        // The item is copied out and the pair removed before AvItemRelease is called, so the list
        // is already in order by then. The last pair fills the gap and i stays put, so that the
        // moved pair is tested too: removing A from A, B, C leaves C, B, and C is looked at next.
        const u32 item = items[i].item;
        items[i] = items[items.Count() - 1];
        items.SetCount(items.Count() - 1);
        AvItemRelease(item);
    }
}
