// The character view: the view of every character agent (players, heroes, henchmen, monsters)
// with its composite model, the queue of its visible actions and of their consequences
// (effects), the triggers that time both, its attachments and health bar; and the stored
// character data of every character agent, which outlives the view.
//
//   CAvChar                       the view (virtual operations of CAvAgent overridden)
//   IAgentView::CCharData         the stored data of an agent (professions, level, stats, status)
//   AvCharStat                    a stat record: server and display fractions, their rates, maximum
//   IAgentView::LinkObject        a model linked to the character's skeleton
//   IAgentView::PendingGhost      an effect model waiting for its file
//   AvCharInitialize/Shutdown, AvCharTick, AvCharIsQueueStale, AvCharFlushSink   the module
//   AvCharData*                   the stored data with or without a view
//   AvCharRunAfterActions, AvCharMarkHeavyAttack, AvCharQueueSinkAwaitImpact,
//   AvCharReleaseSinkImpact       the action sequence shared by every view
//
// The view's files: AvChar.cpp (data and lifecycle), AvCharData.cpp (stored data and the stat
// arithmetic), AvCharQueue.cpp (action queue), AvCharPlay.cpp (animation and triggers),
// AvCharAction.cpp (action handlers), AvCharEffect.cpp (effects, stats, death), AvCharEquip.cpp
// (equipment and attachments), AvCharUpdate.cpp (update, drawing, names and picking).
// Game thread only.
#pragma once

#include "AgentView/AvAgent.h"
#include "AgentView/AvShadow.h"
#include "AgentView/AvTrigger.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

#include <initializer_list>
#include <limits>

class CAvCharAnim;
class CAvChar;
HANDLE_DECLARE(HComposite);

constexpr u32 AV_ALLEGIANCE_HOSTILE = 3;
constexpr u32 AV_ALLEGIANCE_NONE    = 7;  // what is answered without a character view

constexpr u32 CHAR_STATUS_DEAD = 0x10;

// Stats of the stored data.
constexpr u32 AV_CHAR_STAT_ENERGY = 0;
constexpr u32 AV_CHAR_STAT_HEALTH = 1;
constexpr u32 AV_CHAR_STATS       = 2;

// m_charFlags.
constexpr u32 AV_CHAR_FLAG_COMBAT_STANCE = 0x1;
constexpr u32 AV_CHAR_FLAG_MARKER        = 0x2;
constexpr u32 AV_CHAR_FLAG_CONTROLLED    = 0x4;
constexpr u32 AV_CHAR_FLAG_DEAD_SHOWN    = 0x8;
constexpr u32 AV_CHAR_FLAG_EMOTE_PROP    = 0x40;
constexpr u32 AV_CHAR_FLAG_DANCER        = 0x80;
constexpr u32 AV_CHAR_FLAG_APPEARANCE_2  = 0x200;
constexpr u32 AV_CHAR_FLAG_GLOW_EFFECT   = 0x400;
// AV_CHAR_FLAG_GLOW (0x800) and AV_CHAR_FLAG_ALLY (0x20000) are AvMusic.h's.
constexpr u32 AV_CHAR_FLAG_EMBLEM_HIDDEN = 0x1000;
constexpr u32 AV_CHAR_FLAG_HIT_FLASH     = 0x2000;
constexpr u32 AV_CHAR_FLAG_IN_WATER      = 0x4000;
constexpr u32 AV_CHAR_FLAG_DEEP_WATER    = 0x8000;
constexpr u32 AV_CHAR_FLAG_DYING         = 0x10000;
constexpr u32 AV_CHAR_FLAG_POSE_HELD     = 0x40000;
constexpr u32 AV_CHAR_FLAG_RESTART_SEQ   = 0x100000;
constexpr u32 AV_CHAR_FLAG_SEQ_CHANGED   = 0x200000;
constexpr u32 AV_CHAR_FLAG_FOCUS         = 0x400000;

// m_animFlags (play flags).
constexpr u32 AV_PLAY_CAST       = 0x1;
constexpr u32 AV_PLAY_EMOTE      = 0x2;
constexpr u32 AV_PLAY_HOLD_LAST  = 0x4;
constexpr u32 AV_PLAY_MOVING     = 0x8;
constexpr u32 AV_PLAY_KNOCKDOWN  = 0x10;
constexpr u32 AV_PLAY_CHAIN      = 0x20;
constexpr u32 AV_PLAY_BLOCKED    = 0x400;

constexpr u32 AV_HAND_EMPTY_TYPE = 46;  // the item type of an empty hand
constexpr u32 AV_DETAIL_UNDECIDED = 2;

// Trigger types of the character view (the gadget, item and ghost ones are AvTrigger.h's).
constexpr u32 TRIGGER_TYPE_STANCE_RELAX   = 1;
constexpr u32 TRIGGER_TYPE_ARROW          = 2;
constexpr u32 TRIGGER_TYPE_SEQUENCE_END   = 3;
constexpr u32 TRIGGER_TYPE_ATTACK_START   = 4;
constexpr u32 TRIGGER_TYPE_CAST_RELEASE   = 5;
constexpr u32 TRIGGER_TYPE_IMPACT         = 6;
constexpr u32 TRIGGER_TYPE_ATTACK_END     = 7;
constexpr u32 TRIGGER_TYPE_HIT            = 8;
constexpr u32 TRIGGER_TYPE_FIDGET         = 9;
constexpr u32 TRIGGER_TYPE_FOOTSTEP       = 10;
constexpr u32 TRIGGER_TYPE_HIT_FLASH_END  = 13;
constexpr u32 TRIGGER_TYPE_PICK_UP        = 16;
constexpr u32 TRIGGER_TYPE_SWING          = 18;
constexpr u32 TRIGGER_TYPE_KNOCKDOWN_END  = 19;
constexpr u32 TRIGGER_TYPE_UNLINK         = 21;

// Action codes (IAgentView::ActionChar::code).
constexpr u32 ACTION_CHAR_STRIKE                = 0;
constexpr u32 ACTION_CHAR_FOLLOW_THROUGH        = 1;
constexpr u32 ACTION_CHAR_ATTACK_STOP           = 2;
constexpr u32 ACTION_CHAR_ATTACK                = 3;
constexpr u32 ACTION_CHAR_EMOTE                 = 5;
constexpr u32 ACTION_CHAR_GESTURE               = 6;
constexpr u32 ACTION_CHAR_SEQUENCE_GHOST_A      = 7;
constexpr u32 ACTION_CHAR_SEQUENCE_GHOST_B      = 8;
constexpr u32 ACTION_CHAR_EQUIP                 = 9;
constexpr u32 ACTION_CHAR_PROJECTILE            = 11;
constexpr u32 ACTION_CHAR_AWAIT_IMPACT          = 12;
constexpr u32 ACTION_CHAR_PICK_UP               = 13;
constexpr u32 ACTION_CHAR_ADD_GEOMETRY          = 15;
constexpr u32 ACTION_CHAR_SEQUENCE_CALLBACK     = 16;  // only in the global sequence list
constexpr u32 ACTION_CHAR_SKILL_STRIKE          = 17;
constexpr u32 ACTION_CHAR_SKILL_FOLLOW_THROUGH  = 18;
constexpr u32 ACTION_CHAR_SKILL_INTERRUPT       = 19;
constexpr u32 ACTION_CHAR_SKILL_ATTACK          = 21;
constexpr u32 ACTION_CHAR_SKILL_EFFECT          = 22;
constexpr u32 ACTION_CHAR_SKILL_END             = 23;
constexpr u32 ACTION_CHAR_SKILL_DURATION        = 24;
constexpr u32 ACTION_CHAR_SKILL_CAST            = 25;
constexpr u32 ACTION_CHAR_UNEQUIP_HAND          = 27;
constexpr u32 ACTION_CHAR_CODES                 = 28;

// Effect codes (IAgentView::EffectChar::code).
constexpr u32 EFFECT_CHAR_AURA         = 0;
constexpr u32 EFFECT_CHAR_UI_SIGNAL    = 1;
constexpr u32 EFFECT_CHAR_DAMAGE       = 2;
constexpr u32 EFFECT_CHAR_COMBO        = 3;
constexpr u32 EFFECT_CHAR_VALUE_TEXT   = 4;
constexpr u32 EFFECT_CHAR_KIND_TEXT    = 5;
constexpr u32 EFFECT_CHAR_LEVEL        = 6;
constexpr u32 EFFECT_CHAR_DEFENCE      = 7;
constexpr u32 EFFECT_CHAR_ALLEGIANCE   = 8;
constexpr u32 EFFECT_CHAR_EFFECT_GHOST = 9;
constexpr u32 EFFECT_CHAR_PLACED_GHOST = 10;
constexpr u32 EFFECT_CHAR_STAT_CHANGE  = 11;
constexpr u32 EFFECT_CHAR_STAT_SERVER  = 12;
constexpr u32 EFFECT_CHAR_NUMBER       = 13;
constexpr u32 EFFECT_CHAR_STAT_MAX     = 14;
constexpr u32 EFFECT_CHAR_STAT_RATE    = 15;
constexpr u32 EFFECT_CHAR_ENERGY_USE   = 16;
constexpr u32 EFFECT_CHAR_STATUS_NOW   = 17;
constexpr u32 EFFECT_CHAR_STATUS       = 18;
constexpr u32 EFFECT_CHAR_KNOCKDOWN    = 19;
constexpr u32 EFFECT_CHAR_CODES        = 20;
constexpr u32 EFFECT_FLAG_FATAL          = 0x10000;
constexpr u32 EFFECT_FLAG_REACTION_SHOWN = 0x20000;

// UI messages of the character view.
constexpr u32 AV_UI_CHAR_STATUS      = 0x10000009;  // {agent, status & 0x80008892, changed}
constexpr u32 AV_UI_CHAR_COMBO       = 0x1000000A;  // {agent, state}
constexpr u32 AV_UI_CHAR_LEVEL       = 0x10000014;  // {agent, level}
constexpr u32 AV_UI_CHAR_PROFESSIONS = 0x1000001D;  // {agent, primary, secondary}
constexpr u32 AV_UI_CHAR_SKILL_USED  = 0x10000024;  // {agent, skill}

// A stat as the view pictures a value the server reports as a fraction of a maximum.
struct AvCharStat {
    float serverRate   = 0;
    float displayRate  = 0;
    float server       = 1.0f;
    float display      = 1.0f;
    u32   maximum      = 0;  // 0: none reported
};
static_assert(sizeof(AvCharStat) == 20);

// The answer of AvCharDataGetStat.
struct AvCharStatAnswer {
    float fraction;
    u32   maximum;
    float displayRate;
    float server;
    u32   status;
};
static_assert(sizeof(AvCharStatAnswer) == 20);

// The stat arithmetic shared by the stored and the visible data.
float AvCharClampAdd(float start, float delta);                      // the result
float AvCharStatShown(const AvCharStat& stat);                       // min of the fractions in 0..1
float AvCharStatPredict(AvCharStat* stat, float delta);              // the change applied
void  AvCharStatTick(AvCharStat* stat, float elapsed);
// A new maximum m (0 resets the record); dead: only the maximum is stored; outpost: the display
// fraction becomes 1.
void  AvCharStatSetMax(AvCharStat* stat, u32 maximum, bool dead, bool outpost);

namespace IAgentView {

class CCharData {
public:
    void Reset();  // the initial values; the posture stays
    bool TestStatus(u32 bits) const { return (status & bits) != 0; }

    u16        guild = 0;
    u8         primary = 0;
    u8         secondary = 0;
    u8         level = 255;  // 255: none reported
    u8         teamColor = 0;
    u8         posture = 0;
    AvCharStat stat[AV_CHAR_STATS];  // AV_CHAR_STAT_ENERGY, AV_CHAR_STAT_HEALTH
    u32        status = 0;
};

struct LinkObject {
    u32              type = 0;
    u32              key = 0;
    u32              pending = 0;  // 1 while waiting for its models to fade before removal
    HModel           models[2] = {nullptr, nullptr};
    TLink<LinkObject> link;
};

struct PendingGhost {
    CAvChar*            owner = nullptr;
    float               lifetime = 0;  // 0: until its sequence ends
    u32                 fileId = 0;
    char16_t*           filename = nullptr;
    TLink<PendingGhost> link;
    u32                 kind = 0;
    u32                 sequenceId = 0;
    u32                 colour = 0;
    u32                 ghostFlags = 0;
    u32                 modelFlags = 0;
    float               position[3] = {0, 0, 0};
    u32                 target = 0;
};

}  // namespace IAgentView

struct AvCharSoundNode {
    HSound                 sound = nullptr;
    TLink<AvCharSoundNode> link;
};

struct AvCharHealthBar {
    HGrDynaset geometry = nullptr;
    HGrModel   bar = nullptr;
    HGrModel   pointer = nullptr;
    float      fraction = 1.0f;
    u32        highlighted = 0;
};

class CAvChar : public CAvAgent {
public:
    // classId: the character client's class record of the agent (CharCliClassGetCharInfo).
    CAvChar(u32 agentId, u32 viewType, u32 classId, u32 allegiance, u32 playerId);
    ~CAvChar() override;

    // Virtual operations (AvCharUpdate.cpp but FlushPending and OnTrigger).
    int  GetHighlight(bool targeted, AvHighlight* out) override;
    void GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary) override;
    void Update(float elapsed) override;
    void FlushPending() override;
    bool HitTest(const Vec3* origin, const Vec3* dir, float* distance) override;
    bool Render(bool culled, float elapsed, TArray<HGrModel>* drawList) override;
    u32  TestFilter(u32 mask, float* penalty) override;
    void OnTrigger(IAgentView::CTrigger* trigger) override;

    // ---- Data and lifecycle (AvChar.cpp) ----
    void RecreateModel();
    void RefreshDetail();
    void Transform(u32 classId);
    void EndTransform();
    void RefreshAlly();
    void CreateModelCopy(HModel* model, HComposite* composite);
    u8    GetProfession(u32 which) const;
    float GetHealth() const;
    u32  ClassFlags() const;          // of m_charRecord; 0 without class data
    u32  ClassProfession() const;     // the class record's profession
    bool IsAlly() const;
    bool IsTransformed() const { return m_transformComposite != nullptr; }
    bool IsDeadShown() const;
    CAvCharAnim* AnimSet() const;     // the transformation's set while transformed
    const char16_t* DebugName() const;  // the agent's coded name for log lines

    // ---- Action queue (AvCharQueue.cpp) ----
    IAgentView::ActionChar* QueueAction(u32 code);  // appended to both lists; acting state untouched
    void QueueAttackAction(u32 code, u32 target, u32 second);
    void QueueEndingActing(u32 code, std::initializer_list<u32> words);
    void QueueStrike();
    void QueueFollowThrough();
    void QueueAttackStop();
    void QueueAttack(u32 target, u32 second);
    void QueueEmote(u32 sequenceId, u32 flags, u32 variant);
    void QueueGesture(u32 kind, u32 ghost);
    void QueueSequenceGhostA(u32 sequenceId, u32 size);
    void QueueSequenceGhostB(u32 sequenceId, u32 index);
    void QueueEquip(u32 slot, u32 item);
    void QueueProjectile(u32 key, float flightTime, u32 effect, const AgentPoint& target);
    void QueueAwaitImpact(u32 key, u32 value);
    void QueuePickUp(u32 value);
    void QueueAddGeometry();
    void QueueSkillStrike();
    void QueueSkillFollowThrough();
    void QueueSkillInterrupt();
    void QueueSkillAttack(u32 target, u32 skill);
    void QueueSkillEffect();
    void QueueSkillEnd();
    void QueueSkillDuration(float seconds);
    void QueueSkillCast(u32 target, u32 skill);
    void QueueUnequipHand(u32 hand);
    void ProcessActions();
    void PumpActions();
    void DestroyAction(IAgentView::ActionChar* action);
    void SidelineAction(IAgentView::ActionChar* action, bool unsequence);
    void SetAttackSpeed(float interval, float modifier);
    void WaitForTrigger(IAgentView::ActionChar* action, u32 type);
    void CompleteTrigger(IAgentView::CTrigger* trigger);  // types 6, 7, 8, 14
    void HandleAction(IAgentView::ActionChar* action);    // AvCharAction.cpp: the shown codes

    // ---- Animation and triggers (AvCharPlay.cpp) ----
    void PlayAnimation(u32 animation, u32 sequenceId, i32 sequenceIndex, float duration);
    void PlayAnimationById(u32 animation);
    void PlayAnimationFor(u32 animation, float duration);
    bool FindAnimation(u32 animation, u32* sequenceId, i32* sequenceIndex);  // false: index -1
    void SetSequence(u32 sequenceId, i32 sequenceIndex, float duration);
    u32  ChooseBase();
    u32  ChooseMovement();
    u32  ChooseIdle();
    void EnterCombatStance();
    void LeaveCombatStance(bool fromTrigger);
    void ShowPosture();
    void ScheduleFidget();
    IAgentView::CTrigger* AddTrigger(float delay, u32 type, u32 value, u32 object);
    IAgentView::CTrigger* FindTrigger(u32 type);
    IAgentView::CTrigger* FindPendingTrigger(u32 type);
    void CancelTrigger(u32 type);
    void CancelTriggers(u32 type);
    void RunTriggers();
    void ApplySequence();
    void PlayScriptedEmote(u32 sequenceKey, bool loop, u32 variant);
    void EndScriptedEmote();
    void PlayOverlay(u32 key, bool loop);
    void StopOverlay(u32 key);
    void SetOverlayWeight(u32 key, float weight);
    void QueueFootprintGhost(u32 file);  // the focus character's footprint ghost of a ground

    // ---- Action handlers (AvCharAction.cpp) ----
    // Plays an attack animation with its triggers timed to the interval; out the duration used
    // and the impact time (either may be null).
    void PlayTimedAttack(u32 animation, u32 sequenceId, i32 sequenceIndex, bool heavy, float interval, u32 trail,
                         u32 projectileTrail, IAgentView::ActionChar* action, float* duration, float* impact);

    // ---- Effects, stats, death (AvCharEffect.cpp) ----
    IAgentView::EffectChar* NewEffect(u32 code);
    void RunEffect(IAgentView::EffectChar* effect);
    void DestroyEffect(IAgentView::EffectChar* effect);
    void RunFreeEffects();
    void RunActionEffects(IAgentView::ActionChar* action);
    void ShowHit(u32 victim, u32 flags, u32 item);
    // Queueing (the stored data changes at once where the effect table says so). Values that are
    // not finite, stats other than 0 and 1, aura ids of 44 or more and effect ids of 2077 or more
    // are refused with an Error line; a positive damage amount counts as 0.
    void QueueAura(u32 aura, bool on);
    void QueueUiSignal();
    void QueueDamage(u32 source, float amount, u32 skill, u32 flags);
    void SetComboState(u32 state);
    void QueueValueText(u32 value);
    void QueueKindText(u32 kind, u32 value);
    void QueueLevel(u8 level);
    void QueueDefence(u32 other, u32 result);
    void QueueAllegiance(u32 allegiance);
    void QueueEffectGhost(u32 target, u32 effect);
    void QueueStatChange(u32 source, u32 stat, float delta, u32 skill, u32 flags);
    void SetStatServer(u32 stat, float fraction, float rate);
    void QueueNumber(u32 a, u32 number);
    void SetStatMax(u32 stat, u32 maximum);
    void SetStatDisplayRate(u32 stat, float rate);
    void UseEnergy(u32 stat, float delta);
    void SetStatusImmediate(u32 status);
    void ChangeStatus(u32 status);
    void QueueKnockdown(float seconds);
    // At once, without an effect.
    void SetLevel(u8 level);
    void SetProfessions(u8 primary, u8 secondary);
    void SetStatDisplay(u32 stat, float fraction);
    void SetPosture(u8 posture);
    // The steps behind the effects.
    void ShowDamage(u32 source, float amount, float change, u32 skill, u32 flags);
    void ShowHitGhost(u32 attacker, u32 kind);
    void ShowStatus(u32 status);
    void ShowDeath(u32 status);
    void ShowKnockdown(float seconds);
    void HitFlash();
    void RunDamage(IAgentView::EffectChar* effect);
    void RunDefence(IAgentView::EffectChar* effect);
    void RunStatChange(IAgentView::EffectChar* effect);

    // ---- Equipment and attachments (AvCharEquip.cpp) ----
    void SetHands(u32 mainItem, u32 offItem);
    void Equip(u32 slot, u32 item);
    void ClearHand(u32 hand);
    IAgentView::LinkObject* AttachLink(u32 type, u32 key, u32 file, float scale, u32 flags);
    void DetachLink(u32 type, u32 key);
    void DetachLinksExcept(bool immediate, u32 keepType);
    void DetachPendingLink(u32 type, u32 key);  // a trigger of type 21: the faded link object goes
    void RefreshCarried();
    void RefreshEmblem();
    u32  GetSlotSoundFlags(u32 slot);
    void DrawWeaponTrail(u32 trailClass, float seconds);
    void LaunchProjectile(IAgentView::ActionChar* action);
    static IAgentView::PendingGhost* NewPendingGhost(CAvChar* owner, u32 file, u32 sequenceId, float lifetime,
                                                     u32 kind);
    void QueueGhost(IAgentView::PendingGhost* ghost);
    void QueueGhostFile(u32 fileId, u32 target);  // kind 1 (linked when it can be), model flags 8 for the focus
    void RefreshCarriedOffHand();                 // the sheathing rule
    // Carried objects shown from the API: the carried kind (status bits 16-23) of the visible status.
    void SetCarried(u32 kind);  // kinds above 255 are refused with an Error line
    void ClearCarried();        // status bits 16-30 cleared: the hand items come back
    bool IsCarrying() const;
    void SetSlotItem(u32 slot, u32 item);
    HSound PlayVoice(const char16_t* file, u32 flags);
    void SetLipSyncSound(HSound sound);
    void StopLipSync();
    void UpdateSounds();
    void SetGuild(u16 guild);                  // the emblem refreshed when it changed
    void SetGuildNow(u16 guild);               // the emblem refreshed always
    void SetTeamColor(u8 colour);              // the emblem refreshed when it changed
    void ShowEmblem(bool on);
    void SetGlow(u32 glowId);                  // ids above 10 are refused with an Error line
    void SetFocus(bool on);
    void ShowMarker(u32 marker);               // ids of 8 or more are refused with an Error line
    void HideMarker();

    // ---- Update, drawing, names (AvCharUpdate.cpp) ----
    u32  GetNameColor(bool bright = false);
    void BuildHealthBar();  // writes the geometry of m_healthBar at its fraction
    void FadeShadowOut(float seconds);
    void FadeTo(float alpha, u32 milliseconds);
    const char16_t* GetName();  // coded: the name as the tags show it
    void UpdateWater();
    void DrawModel(bool culled, float elapsed, float speed, TArray<HGrModel>* drawList);

    TList<IAgentView::ActionChar> m_actionQueue{LINK_OFFSET(IAgentView::ActionChar, queueLink)};
    TList<IAgentView::ActionChar> m_actionSidelineQueue{LINK_OFFSET(IAgentView::ActionChar, queueLink)};
    u32                           m_animation = 63;  // AV_ANIM_NONE
    float                         m_animSpeed = 1.0f;
    CAvCharAnim*                  m_animSet = nullptr;
    CAvCharAnim*                  m_animSetTransform = nullptr;
    float                         m_attackInterval = 0;
    float                         m_attackModifier = 1.0f;
    u32                           m_charRecord = 0;
    u32                           m_transformRecord = 0;  // 0: not transformed
    HComposite                    m_composite = nullptr;
    HComposite                    m_transformComposite = nullptr;
    u32                           m_detail = AV_DETAIL_UNDECIDED;
    IAgentView::CCharData*        m_data = nullptr;
    IAgentView::CCharData         m_dataVisible;
    TList<IAgentView::EffectChar> m_effectQueue{LINK_OFFSET(IAgentView::EffectChar, queueLink)};
    float                         m_alpha = 1.0f;
    float                         m_alphaRate = 0;
    float                         m_alphaTarget = 1.0f;
    u32                           m_animFlags = 0;
    u32                           m_charFlags = 0;
    AvCharHealthBar               m_healthBar;
    TList<IAgentView::LinkObject> m_linkObjects{LINK_OFFSET(IAgentView::LinkObject, link)};
    HSound                        m_lipSyncSound = nullptr;
    u32                           m_playerId = 0;
    float                         m_seqDuration = 0;
    u32                           m_seqId = 0;
    i32                           m_seqIndex = -1;  // SEQ_INDEX_UNDEFINED
    HShadow                       m_shadow = nullptr;
    TList<AvCharSoundNode>        m_sounds{LINK_OFFSET(AvCharSoundNode, link)};
    HSound                        m_voiceSound = nullptr;
    TList<IAgentView::CTrigger>   m_triggerList{TRIGGER_LIST_OFFSET};
    u8                            m_comboState = 0;
    u8                            m_allegiance = 1;
    u8                            m_weaponSound = 0;
    u8                            m_projectileTrail = 0;
    u16                           m_skillId = 0;
    u8                            m_letterSet = 0;
    u8                            m_mainHandType = AV_HAND_EMPTY_TYPE;
    u8                            m_offHandType = AV_HAND_EMPTY_TYPE;
    u32                           m_mainHandItem = 0;  // item ids of the item client's whole range
    u32                           m_offHandItem = 0;

protected:
    // A view without a model, animation or attachments (the form the sink view has), with its
    // stored data: for views that draw and answer on their own, such as the agent view's test
    // views.
    struct BareView {};
    CAvChar(u32 agentId, u32 allegiance, BareView);

private:
    void CreateHealthBar();
};

// ---- Module state (AvChar.cpp) -----------------------------------------------------------------

struct Ghost;
struct AvCharDancer {
    u32    agentId;
    Ghost* ghost;
};
struct AvCharOwnedItem {
    u32 item;
    u32 owner;
};

struct AvCharModuleState {
    HGrMaterial                       material = nullptr;         // the health bar's
    HGrMaterial                       pointerMaterial = nullptr;
    HGrModel                          modelPointer = nullptr;
    HGrTexture                        barTexture = nullptr;
    HGrTexture                        pointerTexture = nullptr;
    TArray<IAgentView::CCharData*>    data;                       // by agent id
    CAvChar*                          sink = nullptr;
    TList<IAgentView::ActionChar>     sequence{LINK_OFFSET(IAgentView::ActionChar, sequenceLink)};
    TList<IAgentView::PendingGhost>   pendingGhosts{LINK_OFFSET(IAgentView::PendingGhost, link)};
    TArray<AvCharDancer>              dancers;                    // sorted by agent id
    TArray<AvCharOwnedItem>           ownedItems;
    u32                               actingAgent = 0;
    u32                               actingCode = 0;
    u32                               heavyAttack = 0;
    float                             pendingSkillDuration = std::numeric_limits<float>::infinity();
    float                             bobPhase = 0;
    u32                               detailTime = 0;             // ms of the last detail change
    bool                              started = false;
};
AvCharModuleState& AvCharModule();

// The records of the module's own pools (freed at shutdown with the pools).
IAgentView::LinkObject*   AvCharLinkObjectCreate();
void                      AvCharLinkObjectFree(IAgentView::LinkObject* link);
IAgentView::PendingGhost* AvCharPendingGhostCreate();
void                      AvCharPendingGhostFree(IAgentView::PendingGhost* ghost);  // and its file name


// The character view of an agent (null without one); the sink view for agent 0.
CAvChar* AvCharFind(u32 agentId);
CAvChar* AvCharSink();

void AvCharInitialize();
void AvCharShutdown();
void AvCharTick(float elapsed);
bool AvCharIsQueueStale();
void AvCharFlushSink();
void AvCharAdvanceBobPhase(float elapsed);
void AvCharLoadPendingGhosts();  // AvCharEquip.cpp
// The pending ghosts of an owner view or aimed at an agent are dropped (a view's destruction).
void AvCharDestroyPendingGhosts(const CAvChar* owner, u32 target);
void AvCharRemoveDancer(u32 agentId);  // closes the dance partner ghost of the agent
// The view's wake ends, and a wake still waiting for its file is dropped: made once the file was
// read, it followed the character out of the water for good (and one more came at each entry).
void AvCharEndWaterEffect(CAvChar* view);
void AvCharAddOwnedItem(u32 item, u32 owner);
// A placed effect ghost at a point, queued on the sink view (seconds at most 255, 0 none).
void AvCharQueuePlacedGhost(const AgentPoint* point, u32 effect, u32 value, u32 seconds, u32 colour);
// The words of a projectile action (the character's and the gadget's): key, flight time, effect,
// target x, y and plane. Server values that are not finite are dropped with an Error line
// (false); a negative flight time becomes 0, the impact at once. AvCharQueue.cpp.
bool AvCharPackProjectile(u32 agent, u32 key, float flightTime, u32 effect, const AgentPoint& target, u32 payload[6]);
void AvCharReleaseOwnedItems(u32 owner);  // AvCharEffect.cpp
void AvCharPreloadSkill(u32 skillId);      // AvCharEquip.cpp
u32  AvCharEffectFile(u32 effectId);       // the effect's model file; 0 (logged) past the table

// The packed object words of the delayed attack (type 4) and release (type 5) triggers.
u32 AvCharPackAttackStart(i32 seqIndex, u32 trail, bool transformed, u32 animation);
u32 AvCharPackCastRelease(i32 seqIndex, bool transformed, u32 animation);

// ---- Stored data (AvCharData.cpp) ------------------------------------------------------------------
IAgentView::CCharData* AvCharDataGet(u32 agentId);  // created on first use
void AvCharDataReset(u32 agentId);
bool AvCharDataIsKnown(u32 agentId);
u8   AvCharDataGetLevel(u32 agentId);
u8   AvCharDataGetProfession(u32 agentId, u32 which);
u32  AvCharDataGetStatus(u32 agentId);
void AvCharDataGetStat(u32 agentId, u32 stat, AvCharStatAnswer* out);
void AvCharDataSetGuild(u32 agentId, u16 guild);
void AvCharDataSetLevel(u32 agentId, u8 level);
void AvCharDataSetProfessions(u32 agentId, u8 primary, u8 secondary);
void AvCharDataSetTeamColor(u32 agentId, u8 colour);
void AvCharDataSetPosture(u32 agentId, u8 posture);
void AvCharDataSetStatus(u32 agentId, u32 status, bool notify);
void AvCharDataSetStatusAll(u32 agentId, u32 status, bool notify);
void AvCharDataApplyDamage(u32 agentId, float delta, u32 flags);
void AvCharDataChangeStat(u32 agentId, u32 stat, float delta, u32 flags);
void AvCharDataSetStatServer(u32 agentId, u32 stat, float fraction, float rate);
void AvCharDataSetStatDisplay(u32 agentId, u32 stat, float fraction);
void AvCharDataSetStatDisplayRate(u32 agentId, u32 stat, float rate);
void AvCharDataSetStatMax(u32 agentId, u32 stat, u32 maximum);
void AvCharDataUseEnergy(u32 agentId, u32 stat, float delta);
// Stores a status in a record (a newly dead status zeroes both display fractions and rates).
void AvCharDataStoreStatus(IAgentView::CCharData* data, u32 status, bool zeroAlways);

// ---- The action sequence of every view (AvCharQueue.cpp) ---------------------------------------
void AvCharRunAfterActions(void (*callback)());
void AvCharMarkHeavyAttack();
void AvCharQueueSinkAwaitImpact(u32 key, u32 value);
void AvCharReleaseSinkImpact(u32 key);

// ---- Health bar and pointer (AvCharUpdate.cpp) ---------------------------------------------------------

constexpr u32 AV_HEALTH_BAR_FVF     = 769;  // position and two texture coordinate pairs
constexpr u32 AV_CHAR_TALK_DEFORMER = 0x339EC012;

struct AvHealthBarVertex {
    float x, y, z;
    float u0, v0;  // layer 0: the filled or empty row
    float u1, v1;  // layer 1: the frame, plain or highlighted
};
static_assert(sizeof(AvHealthBarVertex) == 28);

void AvHealthBarSetColor(AvCharHealthBar* bar, u32 argb);  // submodel colour 0 of both models
void AvHealthBarBuild(AvCharHealthBar* bar);
void AvHealthBarSetQuad(AvHealthBarVertex* vertices, u32 index, float x, float u, float width, u32 layer1Row,
                        u32 layer0Row);
void AvHealthBarDraw(AvCharHealthBar* bar, const float point[3], u32 viewFlags, TArray<HGrModel>* drawList);

// The filter bit of allegiance 1..6 (0x1, 0x2, 0x8, 0x10, 0x40, 0x80); 0 for others.
u32 AvCharAllegianceBit(u32 allegiance);
// The allegiance of a character view (AV_ALLEGIANCE_NONE for any other view or none).
u32 AvCharViewGetAllegiance(const CAvAgent* view);
