// The agent view: what the player sees of the agents the agent layer moves. It is entered only
// through this API; the module headers (AvAgent.h, AvManager.h, AvSelect.h, AvCycle.h,
// AvGhost.h, AvTrigger.h, AvUtil.h, AvMap.h) serve its own views.
//
//   Life cycle   AvStartup, AvShutdown, AvUpdate, AvRender, AvSuspend, AvResume,
//                AvCinematicBegin, AvCinematicEnd, AvIsCinematic, AvSaveLog, AvResetMap
//   Views        AvCreateChar, AvCreatePlayerChar, AvDestroyChar, AvValidate, AvAgentGetType,
//                AvAgentGetPosition, AvAgentGetHeight, AvAgentGetFacing, AvAgentGetVelocity,
//                AvAgentSetAlpha, AvAgentTestFilter, AvFindAgents, AvFindAgentsInRect, AvPickAgent,
//                AvClearHoverCandidates
//   Focus        AvGetFocusAgent, AvGetFocusMarker, AvGetViewCenter, AvSetFocusAgent,
//                AvSetFocusMarker, AvSetCamera, AvSetTextStyle, AvSetNameFilterA, AvSetNameFilterB
//   Map display  AvGetFootprintState   the controlled character's trail marks
//   Preferences  AvPrefGet, AvPrefSet   the agent view's one preference, the shadow type (0-4)
//   Selection    AvSelectSetFilterFlags ... AvSelectShowTargetCursor (AvSelect.h) and the cycling
//                steps AvSelectCycleNearest, ...Next, ...Right, ...Previous, ...Left, ...Reset
//   Gadgets      AvCreateGadget, AvDestroyGadget and the forwards to a gadget's view (AvGadget*)
//   Characters   AvCharGetView, AvCharGetAllegiance, AvCharGetPlayerId, AvCharIsPlayer, and the
//                forwards to a character's view (AvCharQueue*, AvCharTransform, AvCharGetHealth, ...;
//                the stored data's AvCharData* in AvChar.h)
//   Items        AvCreateItem, AvRemoveItem, AvSetItemOwner, AvItemGetItemId, AvRebuildItem,
//                AvDropItem, AvPickUpItem
//   Mannequins   AvMannequinSetPlacement, AvMannequinSetAppearance, AvMannequinClear; map flags
//                AvFlagSet, AvFlagClear (AvMannequin.h)
//
// The views of the character client, the gadget client and the item client reach the API
// through the procedure tables those modules declare; the agent view fills them at start
// (AvInstallProcs). Between AvStartup and AvShutdown the agent view runs; outside that time only
// AvIsCinematic and the reads of stored ids may be called. Game thread only.
#pragma once

#include "AgentView/AvMannequin.h"
#include "AgentView/AvSelect.h"
#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Model/Model.h"
#include "Engine/Sound/Snd.h"

HANDLE_DECLARE(HComposite);

class CAvAgent;

void AvStartup();
void AvShutdown();
// The UI's map change (a loaded map left, a new one loaded): every agent of both worlds goes,
// advanced first so that the clients remove their views at once, and the map kind and row the
// views ask for are read again from the mission client.
void AvResetMap();

// ---- Items (the item client's world items) ------------------------------------------------------
void AvCreateItem(u32 agentId, u32 itemId);  // replaces a view of any type under the id
void AvRemoveItem(u32 agentId);               // not while a character's pick-up holds it
void AvSetItemOwner(u32 agentId, u32 ownerAgentId);
u32  AvItemGetItemId(u32 agentId);            // 0 without an item view
void AvRebuildItem(u32 agentId);
// The item waits hidden until its dropper (a character or gadget with a view) lets it fall.
void AvDropItem(u32 itemAgentId, u32 dropperId);
// A picker with a character view takes it with its pick-up animation; otherwise it goes at once.
void AvPickUpItem(u32 itemAgentId, u32 pickerId);

void AvUpdate(float elapsed);  // nothing for elapsed 0
// Appends the frame's models: ghosts, then the views (their first index and count out).
void AvRender(float elapsed, TArray<HGrModel>* models, u32* start, u32* count);
void AvSuspend();
void AvResume();
void AvCinematicBegin();
void AvCinematicEnd();
bool AvIsCinematic();
void AvSaveLog(const char16_t* fileName);

void  AvCreateChar(u32 agentId, u32 charClass);
void  AvCreatePlayerChar(u32 agentId, u32 charClass, u32 playerId);
void  AvDestroyChar(u32 agentId);
u32   AvValidate(u32 agentId);
u32   AvAgentGetType(u32 agentId);  // 0 without a view
Vec3* AvAgentGetPosition(Vec3* out, u32 agentId);
float AvAgentGetHeight(u32 agentId);
float* AvAgentGetFacing(float out[2], u32 agentId);
Vec3* AvAgentGetVelocity(Vec3* out, u32 agentId);
void  AvAgentSetAlpha(u32 agentId, u8 alpha);
u32   AvAgentTestFilter(u32 agentId, u32 mask);
void  AvFindAgents(u32 mask, TArray<u32>* ids);
void  AvFindAgentsInRect(const float rect[4], u32 mask, TArray<u32>* ids);
u32   AvPickAgent(u32 mask, const float screenPoint[2]);
void  AvClearHoverCandidates();

u32         AvGetFocusAgent();
u32         AvGetFocusMarker();
Vec3*       AvGetViewCenter(Vec3* out);
void        AvSetFocusAgent(u32 agentId);
void        AvSetFocusMarker(u32 markerId);
void        AvSetCamera(const Vec3* eye, const Vec3* target);
void        AvSetTextStyle(u32 value);
void        AvSetNameFilterA(u32 mask);
void        AvSetNameFilterB(u32 mask);
// The trail mark grid: its width and height in out, the address of its first cell returned
// (row by row; 0 no mark, else 0x8000 | (sy << 6) | sx placing the mark at 1/63 steps of its cell).
const u16*  AvGetFootprintState(u32 out[2]);

// The agent view's preferences: AV_PREF_SHADOW_TYPE (0-4) only; any other number asserts.
constexpr u32 AV_PREF_SHADOW_TYPE = 0;
u32  AvPrefGet(u32 pref);
void AvPrefSet(u32 pref, u32 value);

u32  AvSelectCycleNearest(u32 mask);
u32  AvSelectCycleNext(u32 mask);
u32  AvSelectCycleRight(u32 mask);
u32  AvSelectCyclePrevious(u32 mask);
u32  AvSelectCycleLeft(u32 mask);
void AvSelectCycleReset();

CAvAgent* AvCharGetView(u32 agentId);
u32       AvCharGetAllegiance(u32 agentId);  // 7 without a character view
u32       AvCharGetPlayerId(u32 agentId);
u32       AvCharIsPlayer(u32 agentId);

// Forwards to the character view of an agent; without one they do nothing and answer 0. The
// operations that need a view log an Error line without one (the agent ids come from the game).
struct AgentPoint;
struct AvCharStatAnswer;
void AvCharRefreshDetail(u32 agentId);
void AvCharRebuildModel(u32 agentId);
void AvCharQueueStrike(u32 agentId);
void AvCharQueueFollowThrough(u32 agentId);
void AvCharQueueAttackStop(u32 agentId);
void AvCharQueueAttack(u32 agentId, u32 target, u32 second);
void AvCharQueueEmote(u32 agentId, u32 sequenceId, u32 flags, u32 variant);
void AvCharQueueGesture(u32 agentId, u32 kind, u32 ghost);
void AvCharQueueSequenceGhostA(u32 agentId, u32 sequenceId, u32 size);
void AvCharQueueSequenceGhostB(u32 agentId, u32 sequenceId, u32 index);
void AvCharQueueProjectile(u32 agentId, u32 key, float flightTime, u32 effect, const AgentPoint* target);
void AvCharQueueAwaitImpact(u32 agentId, u32 key, u32 value);
void AvCharQueuePickUp(u32 agentId, u32 value);
void AvCharQueueAddGeometry(u32 agentId);
void AvCharQueueSkillStrike(u32 agentId);
void AvCharQueueSkillFollowThrough(u32 agentId);
void AvCharQueueSkillInterrupt(u32 agentId);
void AvCharQueueSkillAttack(u32 agentId, u32 target, u32 skill);
void AvCharQueueSkillEffect(u32 agentId);
void AvCharQueueSkillEnd(u32 agentId);
void AvCharQueueSkillDuration(u32 agentId, float seconds);
void AvCharQueueSkillCast(u32 agentId, u32 target, u32 skill);
void AvCharQueueEquip(u32 agentId, u32 slot, u32 item);
void AvCharQueueUnequipHand(u32 agentId, u32 hand);
void AvCharTransform(u32 agentId, u32 classId);
void AvCharEndTransform(u32 agentId);
void AvCharSetAttackSpeed(u32 agentId, float interval, float modifier);
void AvCharMarkHeavyAttack(u32 agentId);
void AvCharPlayEmote(u32 agentId, u32 sequenceKey, u32 loop, u32 variant);
void AvCharEndEmote(u32 agentId);
void AvCharPlaySequence(u32 agentId, u32 key, u32 loop);
void AvCharStopSequence(u32 agentId, u32 key);
void AvCharSetSequenceWeight(u32 agentId, u32 key, float weight);
void AvCharCreateModelCopy(u32 agentId, HModel* model, HComposite* composite);
void AvCharRefresh(u32 agentId);  // the ally rule again, outside outposts
void AvCharRefreshAll();
void AvCharGetEnergy(u32 agentId, AvCharStatAnswer* out);
void AvCharGetHealth(u32 agentId, AvCharStatAnswer* out);
u32  AvCharGetLevel(u32 agentId);
u32  AvCharGetStatus(u32 agentId);
void AvCharGetProfessions(u32 agentId, u32* primary, u32* secondary);
u32  AvCharHasClassFlag(u32 agentId, u32 flag);
// Carried objects: the carried kind (1-5) shown in the view's hands, their removal and whether any
// is shown (status bits 16-30); a re-equip queues the character client's hand items again, or with
// clear empties both hands.
void AvCharSetCarried(u32 agentId, u32 object);
void AvCharClearCarried(u32 agentId);
u32  AvCharIsCarrying(u32 agentId);
void AvCharReequip(u32 agentId, u32 clear);
u32  AvCharIsKnown(u32 agentId);
// Forwards to the views' effects, equipment and drawing (AvCharApiEffect.cpp); the stored-data
// forms change the stored data of an agent without a view.
void   AvCharSetLipSyncSound(u32 agentId, HSound sound);
void   AvCharStopLipSync(u32 agentId);
HSound AvCharPlayVoice(u32 agentId, const char16_t* file, u32 flags);
void   AvCharQueueAura(u32 agentId, u32 aura, u32 on);
void   AvCharQueueUiSignal(u32 agentId);
void   AvCharSetComboState(u32 agentId, u32 state);
void   AvCharQueueEffectGhost(u32 agentId, u32 target, u32 effect);
void   AvCharQueueValueText(u32 agentId, u32 value);
void   AvCharQueueKindText(u32 agentId, u32 kind, u32 value);
void   AvCharSetGlow(u32 agentId, u32 glowId);
void   AvCharSetGuildNow(u32 agentId, u16 guild);
void   AvCharQueueDefence(u32 agentId, u32 other, u32 result);
void   AvCharQueueAllegiance(u32 agentId, u32 allegiance);
void   AvCharQueueNumber(u32 agentId, u32 a, u32 number);
void   AvCharQueueKnockdown(u32 agentId, float seconds);
void   AvCharShowEmblem(u32 agentId, u32 show);
void   AvCharFadeTo(u32 agentId, float alpha, u32 milliseconds);
void   AvCharQueueDamage(u32 agentId, u32 source, float amount, u32 skill, u32 flags);
void   AvCharSetGuild(u32 agentId, u16 guild);
void   AvCharQueueLevel(u32 agentId, u8 level);
void   AvCharSetLevel(u32 agentId, u8 level);
void   AvCharSetProfessions(u32 agentId, u8 primary, u8 secondary);
void   AvCharQueueStatChange(u32 agentId, u32 source, u32 stat, float delta, u32 skill, u32 flags);
void   AvCharSetStatServer(u32 agentId, u32 stat, float fraction, float rate);
void   AvCharSetStatDisplay(u32 agentId, u32 stat, float fraction);
void   AvCharSetStatMax(u32 agentId, u32 stat, u32 maximum);
void   AvCharSetStatDisplayRate(u32 agentId, u32 stat, float rate);
void   AvCharUseEnergy(u32 agentId, u32 stat, float delta);
void   AvCharSetStatusImmediate(u32 agentId, u32 status);
void   AvCharChangeStatus(u32 agentId, u32 status);
void   AvCharSetTeamColor(u32 agentId, u8 colour);
void   AvCharSetPosture(u32 agentId, u8 posture);
u32    AvCharGetComboState(u32 agentId);  // 0 with an Error line without a view
u32    AvCharGetNameColor(u32 agentId);   // 0 with an Error line without a view

// The gadget client's views (AvGadgetApi.cpp). A gadget view needs a kind below the gadget client's
// count; the forwards log an Error line for an agent without a gadget view.
struct GadgetCliKind;
void                 AvCreateGadget(u32 agentId, u32 kind);
void                 AvDestroyGadget(u32 agentId);
void                 AvGadgetActivate(u32 agentId, u32 flags);
void                 AvGadgetIdle(u32 agentId, u32 flags);
const GadgetCliKind* AvGadgetGetKind(u32 agentId);  // null without a gadget view
void                 AvGadgetQueueProjectile(u32 agentId, const AgentPoint* target, float flightTime, u32 effectId, u32 key);
void                 AvGadgetQueueImpact(u32 agentId, u32 key, u32 value);
void                 AvGadgetLaunch(u32 agentId);
void                 AvGadgetSetColor(u32 agentId, u32 colorId);
void                 AvGadgetApplyTeamColor(u32 agentId, u32 teamToken);
void                 AvGadgetSetUnselectable(u32 agentId, u32 on);

// Fills the procedure tables of the lower modules with the entries built here.
void AvInstallProcs();
