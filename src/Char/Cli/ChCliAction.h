// The player's actions: what the game windows, the camera and the agent view ask of the game
// world. Each operation checks that the action is possible, stops the controlled character where
// the action needs it and sends its character message (ChCliMsg.h). Unmet conditions ignore the
// request without a notice; only CharCliSendBlock tells its caller whether it sent.
//
//   Guards     on a game map (MissionCliGetMap 1) / in an outpost (0), with a controlled
//              character, with a living one (status without CHAR_STATUS_DEAD); some stop it first
//   Skills     CharCliSkillUse (chapter access, skill kinds), CharCliSkillTargetValid
//   Movement   CharCliMoveDirection (direction codes), CharCliMoveToPointRequest,
//              CharCliSendPosition (reported when it moved a unit or changed plane)
//   Trade      CharCliTransaction: 0x4a when no quantity list remains, else 0x4d
//
// The arguments come from our own windows: broken contracts (indexes, AI modes, hero ids,
// rotations, target types) are assertions. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Char/Cli/ChCliMsg.h"
#include "Engine/Map/Services/AgentPoint.h"

constexpr u32 CHAR_STATUS_DEAD         = 0x10;
constexpr u32 CHAR_AI_MODES            = 3;
constexpr u32 CHAR_SKILL_HOTKEYS       = 8;
constexpr u32 HERO_UNUSED              = 0;
constexpr u32 CHAR_SKILL_FLAG_MOBILE   = 0x800000;  // the skill does not interrupt movement
constexpr u32 CHAR_SKILL_KIND_SEND_27  = 14;        // sent as message 0x27, the others as 0x46

// ---- Commands to heroes, pets and the party -------------------------------------------------------
void CharCliSetAiMode(u32 agent, u32 mode);        // 0x15
void CharCliCommandTarget(u32 agent, u32 target);  // 0x16
void CharCliCommandAgent(u32 agent);               // 0x17
void CharCliCommandSkillSlot(u32 agent, u32 hotKey);  // 0x19
void CharCliCommandMove(u32 agent, const AgentPoint& point);  // 0x1a, game maps
void CharCliCommandMoveAll(const AgentPoint& point);          // 0x1b, game maps
void CharCliHeroAdd(u32 hero);                      // 0x1e, outposts
void CharCliHeroKick(u32 hero);                     // 0x1f, outposts (hero HEROES is accepted)
void CharCliHeroRelease(u32 hero);                  // 0x1f in outposts, then 0x56 (hero, 0)
void CharCliHeroAssignAppearance(u32 hero, u32 slot);  // 0x1f in outposts, then 0x56 (hero, slot + 1)

// ---- Requests without conditions --------------------------------------------------------------------
void CharCliSendRequest20(u32 value);
void CharCliEffectRequestA(u32 agent, u32 value);
void CharCliEffectRequestB(u32 agent, u32 value);
void CharCliSendAnnounce(u32 kind, u32 id);
void CharCliSkillMonitorRequest(u32 agent, u32 value);
void CharCliWeaponSetRequest(u32 agent, u32 a, u32 b);
void CharCliMinimapDraw(u32 id, u32 count, const CharCliKnot* knots);
void CharCliItemRequestA(u32 value);
void CharCliItemRequestB(u32 value);
void CharCliItemRequestC(u32 agent, u32 value);
void CharCliWeaponSetSelect(u32 slot);
void CharCliTemplateRequest(u32 agent, u32 value);
void CharCliViewRequestA(u32 agent);
void CharCliViewRequestB(u32 value);
void CharCliViewRequestC(u32 value);
void CharCliItemMove(u32 a, u32 b, u32 c);
void CharCliItemMoveAgent(u32 agent, u32 a, u32 b, u32 c);
void CharCliSendRequest55(u32 value);
void CharCliAttribTipRequest(u32 a, u32 b);
void CharCliTitleRequestA(u32 value);
void CharCliTitleRequestB();
void CharCliTitleRequestC();
void CharCliCaptureRequest(u32 value);
void CharCliCreateRequest(u32 a, u32 b);
void CharCliVote(const char16_t* name, u32 vote);  // vote < CHAR_VOTES
void CharCliSelectPair(u32 a, u32 b);

// ---- Actions of the controlled character ----------------------------------------------------------
void CharCliCoreAction(u32 agent, u32 value);             // game map, controlled, stops
void CharCliSendCancel();                                 // living
void CharCliEffectDrop(u32 value);                        // controlled
void CharCliSelectItem(u32 value);                        // game map: (value, 1)
void CharCliSelectItemFlag(u32 value, u32 flag);          // game map
void CharCliBundleDrop();                                 // controlled, carrying a bundle
void CharCliCoreActionTarget(u32 agent);                  // living, stops
void CharCliGuildAddService(u32 a, u32 b, u32 count, const u32* values);  // living
void CharCliGuildAdjustFaction(u32 a, u32 b, u32 c);      // living
void CharCliGuildRegister(u32 a, const char16_t* name, const char16_t* tag);  // living
void CharCliGuildSetTabard(u32 a, const u32 tabard[7]);   // living
void CharCliCoreActionValue(u32 agent, u32 value);        // living, stops
void CharCliSendDialogReply(u32 dialogId);                // living
void CharCliSkillPlace(u32 value);                        // living
void CharCliActionValue(u32 agent, u32 value);            // living, stops
void CharCliSetRotation(float rotation);                  // living; -1 to 1
u32  CharCliSendBlock(u32 bytes, const void* data);       // controlled: 1 sent, 0 not
void CharCliInteract(u32 agent);                          // living, stops
void CharCliTradeRequest(u32 value);                      // living
void CharCliTradeOffer(u32 kind, u32 flag, u32 a, u32 count, const u32* items, u32 b, u32 count2, const u32* items2);
void CharCliAcctNameRequest(u32 value, const char16_t* name);  // living
void CharCliActionAgentValue(u32 agent, u32 value);       // living, stops
void CharCliActionAgentWord(u32 agent, u32 value);        // living, stops
void CharCliActionSelect(u32 value);                      // living
// Living; the first quantity list is dropped when it matches the items' quantities.
void CharCliTransaction(u32 kind, u32 a, u32 count, const u32* items, const u32* quantities, u32 b, u32 count2,
                        const u32* items2, const u32* quantities2);

// ---- Skills ---------------------------------------------------------------------------------------
void CharCliSkillUse(u32 agent, u32 hotKey, u32 target, u32 flag);  // 0x27 or 0x46
u32  CharCliSkillTargetValid(u32 targetType, u32 targetAgent);      // 1 when allowed

// ---- Movement -------------------------------------------------------------------------------------
u32  CharCliDirectionCode(float forward, float strafe);  // 1 to 8
void CharCliMoveDirection(const float2& dir, float scale, float forward, float strafe, u32 send);  // 0x3d
void CharCliMoveToPointRequest(const AgentPoint& point);  // 0x3e: inside the map, living
void CharCliMapPointRequest(const AgentPoint& point);     // 0x48: inside the map, living
void CharCliSendPosition();                               // 0x47: living
void CharCliMoveToPoint(const AgentPoint& point);         // living
void CharCliSetAutoMove(u32 flag);                        // controlled
