// The character messages the client sends on the game connection: one record per message (the
// message id, then one 4-byte slot per integer field, floats for points, strings and lists with
// the room of their maximum) and one send operation per message, which fills the record and hands
// it to the game connection (GcGameCmdGetConn). The layouts are registered on the game protocol
// at start-up, complete before the one registration.
//
//   CHAR_MSG_SEND_COUNT      86 layouts, 7 of them defined but never sent by the client
//   ChCliMsgXX               the record of message XX
//   ChCliSend...             the send operations, for the character client's operations
//   CharCliSendRotation      the controlled character's rotation (0x40)
//
// Without a game connection a send does nothing. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"

constexpr u32 CHAR_MSG_SEND_COUNT           = 86;
constexpr u32 CHAR_MAX_TRANSACT_ITEM_COUNT  = 16;
constexpr u32 CHAR_MAX_ATTRIB_REQUEST       = 16;
constexpr u32 CHAR_MINIMAP_KNOTS            = 16;
constexpr u32 CHAR_GUILD_SERVICES           = 4;
constexpr u32 CHAR_BLOCK_BYTES              = 256;
constexpr u32 CHAR_SKILL_BAR_SLOTS          = 8;
constexpr u32 CHAR_VOTES                    = 6;
constexpr u32 CHAR_GUILD_NAME_CHARS         = 32;  // room, terminator included
constexpr u32 CHAR_GUILD_TAG_CHARS          = 6;
constexpr u32 CHAR_ACCT_NAME_REQUEST_CHARS  = 122;
constexpr u32 CHAR_VOTE_NAME_CHARS          = 32;

#pragma pack(push, 4)
struct ChCliMsg0E {  // id32 uint32 uint32
    u32 id;
    u32 agent;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliMsg0E) == 16);

struct ChCliMsg0F {  // id32 uint32 uint32
    u32 id;
    u32 agent;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliMsg0F) == 16);

struct ChCliMsg10 {  // id32 list16×4 list16×4
    u32 id;
    u32 agent;
    u32 count1;
    u32 items1[16];
    u32 count2;
    u32 items2[16];
};
static_assert(sizeof(ChCliMsg10) == 144);

struct ChCliMsg11 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg11) == 8);

struct ChCliMsg12 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg12) == 8);

struct ChCliMsg13 {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliMsg13) == 4);

struct ChCliMsg14 {  // uint32 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliMsg14) == 12);

struct ChCliMsg15 {  // id32 uint32
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg15) == 12);

struct ChCliMsg16 {  // id32 id32
    u32 id;
    u32 agent1;
    u32 agent2;
};
static_assert(sizeof(ChCliMsg16) == 12);

struct ChCliMsg17 {  // id32
    u32 id;
    u32 agent;
};
static_assert(sizeof(ChCliMsg17) == 8);

struct ChCliMsg18 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg18) == 8);

struct ChCliMsg19 {  // id32 uint32
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg19) == 12);

struct ChCliMsg1A {  // id32 pt2 uint32
    u32 id;
    u32 agent;
    float2 point;
    u32 value1;
};
static_assert(sizeof(ChCliMsg1A) == 20);

struct ChCliMsg1B {  // pt2 uint32
    u32 id;
    float2 point;
    u32 value1;
};
static_assert(sizeof(ChCliMsg1B) == 16);

struct ChCliMsg1C {  // id32 uint32 uint32 id32
    u32 id;
    u32 agent1;
    u32 value1;
    u32 value2;
    u32 agent2;
};
static_assert(sizeof(ChCliMsg1C) == 20);

struct ChCliMsg1D {  // id32 uint32 uint32
    u32 id;
    u32 agent;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliMsg1D) == 16);

struct ChCliMsg1E {  // uint16
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg1E) == 8);

struct ChCliMsg1F {  // uint16
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg1F) == 8);

struct ChCliMsg20 {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg20) == 8);

struct ChCliMsg21 {  // id32 uint32
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg21) == 12);

struct ChCliMsg22 {  // id32 uint32
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg22) == 12);

struct ChCliMsg23 {  // uint8 id32
    u32 id;
    u32 value1;
    u32 agent;
};
static_assert(sizeof(ChCliMsg23) == 12);

struct ChCliMsg24 {  // id32 uint32
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg24) == 12);

struct ChCliMsg25 {  // id32 uint32 uint32
    u32 id;
    u32 agent;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliMsg25) == 16);

struct ChCliMsg26 {  // id32 uint8
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg26) == 12);

struct ChCliMsg27 {  // id32 uint32 uint32 uint8
    u32 id;
    u32 agent;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliMsg27) == 20);

struct ChCliMsg28 {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliMsg28) == 4);

struct ChCliMsg29 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg29) == 8);

struct ChCliMsg2A {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg2A) == 8);

struct ChCliMsg2B {  // uint32 list16×4
    u32 id;
    u32 value1;
    u32 count;
    u32 items[16];
};
static_assert(sizeof(ChCliMsg2B) == 76);

struct ChCliMsg2C {  // uint32 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliMsg2C) == 12);

struct ChCliMsg2E {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliMsg2E) == 4);

struct ChCliMsg2F {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg2F) == 8);

struct ChCliMsg30 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg30) == 8);

struct ChCliMsg31 {  // id32 uint32
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg31) == 12);

struct ChCliMsg32 {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg32) == 8);

struct ChCliMsg33 {  // id32
    u32 id;
    u32 agent;
};
static_assert(sizeof(ChCliMsg33) == 8);

struct ChCliMsg34 {  // uint32 uint8 list4×4
    u32 id;
    u32 value1;
    u32 value2;
    u32 count;
    u32 items[4];
};
static_assert(sizeof(ChCliMsg34) == 32);

struct ChCliMsg35 {  // uint32 uint8 uint32
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliMsg35) == 16);

struct ChCliMsg36 {  // uint32 wstr32 wstr6
    u32 id;
    u32 value1;
    char16_t text1[32];
    char16_t text2[6];
};
static_assert(sizeof(ChCliMsg36) == 84);

struct ChCliMsg37 {  // uint32 list4×4
    u32 id;
    u32 value1;
    u32 count;
    u32 items[4];
};
static_assert(sizeof(ChCliMsg37) == 28);

struct ChCliMsg38 {  // uint32 uint8 uint8 uint8 uint8 uint8 uint16 uint8
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 value7;
    u32 value8;
};
static_assert(sizeof(ChCliMsg38) == 36);

struct ChCliMsg39 {  // id32 uint8
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg39) == 12);

struct ChCliMsg3A {  // uint32 list4×4
    u32 id;
    u32 value1;
    u32 count;
    u32 items[4];
};
static_assert(sizeof(ChCliMsg3A) == 28);

struct ChCliMsg3B {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg3B) == 8);

struct ChCliMsg3C {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg3C) == 8);

struct ChCliMsg3D {  // pt2 uint32 pt2 uint32
    u32 id;
    float2 point1;
    u32 value1;
    float2 point2;
    u32 value2;
};
static_assert(sizeof(ChCliMsg3D) == 28);

struct ChCliMsg3E {  // pt2 uint32
    u32 id;
    float2 point;
    u32 value1;
};
static_assert(sizeof(ChCliMsg3E) == 16);

struct ChCliMsg3F {  // id32 uint8
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg3F) == 12);

struct ChCliMsg40 {  // float32 float32
    u32 id;
    float angle;
    float rate;
};
static_assert(sizeof(ChCliMsg40) == 12);

struct ChCliMsg41 {  // id32 uint8
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg41) == 12);

struct ChCliMsg42 {  // id32
    u32 id;
    u32 agent;
};
static_assert(sizeof(ChCliMsg42) == 8);

struct ChCliMsg43 {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg43) == 8);

struct ChCliMsg44 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg44) == 8);

struct ChCliMsg45 {  // list256×1
    u32 id;
    u32 count;
    u8 items[256];
};
static_assert(sizeof(ChCliMsg45) == 264);

struct ChCliMsg46 {  // uint32 uint32 id32 uint8
    u32 id;
    u32 value1;
    u32 value2;
    u32 agent;
    u32 value3;
};
static_assert(sizeof(ChCliMsg46) == 20);

struct ChCliMsg47 {  // pt2 uint32
    u32 id;
    float2 point;
    u32 value1;
};
static_assert(sizeof(ChCliMsg47) == 16);

struct ChCliMsg48 {  // pt2 uint32
    u32 id;
    float2 point;
    u32 value1;
};
static_assert(sizeof(ChCliMsg48) == 16);

struct ChCliMsg49 {  // id32
    u32 id;
    u32 agent;
};
static_assert(sizeof(ChCliMsg49) == 8);

struct ChCliMsg4A {  // uint8 uint32 list16×4 uint32 list16×4
    u32 id;
    u32 value1;
    u32 value2;
    u32 count1;
    u32 items1[16];
    u32 value3;
    u32 count2;
    u32 items2[16];
};
static_assert(sizeof(ChCliMsg4A) == 152);

struct ChCliMsg4B {  // uint8
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg4B) == 8);

struct ChCliMsg4C {  // uint8 uint8 uint32 list16×4 uint32 list16×4
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 count1;
    u32 items1[16];
    u32 value4;
    u32 count2;
    u32 items2[16];
};
static_assert(sizeof(ChCliMsg4C) == 156);

struct ChCliMsg4D {  // uint8 uint32 list16×4 list16×1 uint32 list16×4 list16×1
    u32 id;
    u32 value1;
    u32 value2;
    u32 count1;
    u32 items1[16];
    u32 count2;
    u8 items2[16];
    u32 value3;
    u32 count3;
    u32 items3[16];
    u32 count4;
    u8 items4[16];
};
static_assert(sizeof(ChCliMsg4D) == 192);

struct ChCliMsg4E {  // uint8 wstr122
    u32 id;
    u32 value1;
    char16_t text1[122];
};
static_assert(sizeof(ChCliMsg4E) == 252);

struct ChCliMsg4F {  // uint8 uint16 uint8
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliMsg4F) == 16);

struct ChCliMsg50 {  // id32 uint8 uint16 uint8
    u32 id;
    u32 agent;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliMsg50) == 20);

struct ChCliMsg51 {  // id32 uint8
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg51) == 12);

struct ChCliMsg52 {  // id32 uint32
    u32 id;
    u32 agent;
    u32 value1;
};
static_assert(sizeof(ChCliMsg52) == 12);

struct ChCliMsg53 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg53) == 8);

struct ChCliMsg54 {  // uint32 uint32 uint8 uint8 uint8 uint8 uint8
    u32 id;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
    u32 value5;
    u32 value6;
    u32 value7;
};
static_assert(sizeof(ChCliMsg54) == 32);

struct ChCliMsg55 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg55) == 8);

struct ChCliMsg56 {  // uint16 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliMsg56) == 12);

struct ChCliMsg57 {  // uint32 uint32
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliMsg57) == 12);

struct ChCliMsg58 {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg58) == 8);

struct ChCliMsg59 {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliMsg59) == 4);

struct ChCliMsg5A {  // no fields
    u32 id;
};
static_assert(sizeof(ChCliMsg5A) == 4);

struct ChCliMsg5B {  // uint32
    u32 id;
    u32 value1;
};
static_assert(sizeof(ChCliMsg5B) == 8);

struct ChCliMsg5C {  // id32 uint32 uint32 uint32
    u32 id;
    u32 agent;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliMsg5C) == 20);

struct ChCliMsg5D {  // id32 list8×4
    u32 id;
    u32 agent;
    u32 count;
    u32 items[8];
};
static_assert(sizeof(ChCliMsg5D) == 44);

struct ChCliMsg5E {  // id32 uint32 uint32 uint32 uint32
    u32 id;
    u32 agent;
    u32 value1;
    u32 value2;
    u32 value3;
    u32 value4;
};
static_assert(sizeof(ChCliMsg5E) == 24);

struct ChCliMsg5F {  // id32 uint32 uint32 uint32
    u32 id;
    u32 agent;
    u32 value1;
    u32 value2;
    u32 value3;
};
static_assert(sizeof(ChCliMsg5F) == 20);

struct ChCliMsg60 {  // uint8 uint8
    u32 id;
    u32 value1;
    u32 value2;
};
static_assert(sizeof(ChCliMsg60) == 12);

struct ChCliMsg61 {  // wstr32
    u32 id;
    char16_t text1[32];
};
static_assert(sizeof(ChCliMsg61) == 68);

struct ChCliMsgC0 {  // wstr32 uint8
    u32 id;
    char16_t text1[32];
    u32 value1;
};
static_assert(sizeof(ChCliMsgC0) == 72);

struct ChCliMsg62 {  // wstr32 uint8
    u32 id;
    char16_t text1[32];
    u32 value1;
};
static_assert(sizeof(ChCliMsg62) == 72);

struct ChCliMsgC1 {  // id32 id32
    u32 id;
    u32 agent1;
    u32 agent2;
};
static_assert(sizeof(ChCliMsgC1) == 12);
#pragma pack(pop)

struct CharCliKnot {
    i32 x, y;
};

void ChCliSendAttribLower(u32 agent, u32 value1, u32 value2);  // 0x0e
void ChCliSendAttribRaise(u32 agent, u32 value1, u32 value2);  // 0x0f
void ChCliSendQuestAbandon(u32 value1);  // 0x11
void ChCliSendQuestShare(u32 value1);  // 0x12
void ChCliSendQuestClearActive();  // 0x13
void ChCliSendQuestSetActive(u32 value1, u32 value2);  // 0x14
void ChCliSendSetAiMode(u32 agent, u32 value1);  // 0x15
void ChCliSendCommandTarget(u32 agent1, u32 agent2);  // 0x16
void ChCliSendCommandAgent(u32 agent);  // 0x17
void ChCliSendCommandSkillSlot(u32 agent, u32 value1);  // 0x19
void ChCliSendCommandMove(u32 agent, const float2& point, u32 value1);  // 0x1a
void ChCliSendCommandMoveAll(const float2& point, u32 value1);  // 0x1b
void ChCliSendSkillBarRequest(u32 agent1, u32 value1, u32 value2, u32 agent2);  // 0x1c
void ChCliSendSkillBarRequestClear(u32 agent, u32 value1, u32 value2);  // 0x1d
void ChCliSendHeroAdd(u32 value1);  // 0x1e
void ChCliSendHeroKick(u32 value1);  // 0x1f
void ChCliSendRequest20(u32 value1);  // 0x20
void ChCliSendEffectRequestA(u32 agent, u32 value1);  // 0x21
void ChCliSendEffectRequestB(u32 agent, u32 value1);  // 0x22
void ChCliSendAnnounce(u32 value1, u32 agent);  // 0x23
void ChCliSendSkillMonitorRequest(u32 agent, u32 value1);  // 0x24
void ChCliSendWeaponSetRequest(u32 agent, u32 value1, u32 value2);  // 0x25
void ChCliSendCoreAction(u32 agent, u32 value1);  // 0x26
void ChCliSendSkillUse(u32 agent, u32 value1, u32 value2, u32 value3);  // 0x27
void ChCliSendCancel();  // 0x28
void ChCliSendEffectDrop(u32 value1);  // 0x29
void ChCliSendSelectItem(u32 value1, u32 value2);  // 0x2c
void ChCliSendBundleDrop();  // 0x2e
void ChCliSendItemRequestA(u32 value1);  // 0x2f
void ChCliSendItemRequestB(u32 value1);  // 0x30
void ChCliSendItemRequestC(u32 agent, u32 value1);  // 0x31
void ChCliSendWeaponSetSelect(u32 value1);  // 0x32
void ChCliSendCoreActionTarget(u32 agent);  // 0x33
void ChCliSendGuildAdjustFaction(u32 value1, u32 value2, u32 value3);  // 0x35
void ChCliSendCoreActionValue(u32 agent, u32 value1);  // 0x39
void ChCliSendDialogReply(u32 value1);  // 0x3b
void ChCliSendSkillPlace(u32 value1);  // 0x3c
void ChCliSendMoveDirection(const float2& point1, u32 value1, const float2& point2, u32 value2);  // 0x3d
void ChCliSendMoveToPointRequest(const float2& point, u32 value1);  // 0x3e
void ChCliSendActionValue(u32 agent, u32 value1);  // 0x3f
void ChCliSendTemplateRequest(u32 agent, u32 value1);  // 0x41
void ChCliSendViewRequestA(u32 agent);  // 0x42
void ChCliSendViewRequestB(u32 value1);  // 0x43
void ChCliSendViewRequestC(u32 value1);  // 0x44
void ChCliSendSkillUseAt(u32 value1, u32 value2, u32 agent, u32 value3);  // 0x46
void ChCliSendPosition(const float2& point, u32 value1);  // 0x47
void ChCliSendMapPointRequest(const float2& point, u32 value1);  // 0x48
void ChCliSendInteract(u32 agent);  // 0x49
void ChCliSendTradeRequest(u32 value1);  // 0x4b
void ChCliSendItemMove(u32 value1, u32 value2, u32 value3);  // 0x4f
void ChCliSendItemMoveAgent(u32 agent, u32 value1, u32 value2, u32 value3);  // 0x50
void ChCliSendActionAgentValue(u32 agent, u32 value1);  // 0x51
void ChCliSendActionAgentWord(u32 agent, u32 value1);  // 0x52
void ChCliSendActionSelect(u32 value1);  // 0x53
void ChCliSendRequest55(u32 value1);  // 0x55
void ChCliSendHeroAppearance(u32 value1, u32 value2);  // 0x56
void ChCliSendAttribTipRequest(u32 value1, u32 value2);  // 0x57
void ChCliSendTitleRequestA(u32 value1);  // 0x58
void ChCliSendTitleRequestB();  // 0x59
void ChCliSendTitleRequestC();  // 0x5a
void ChCliSendCaptureRequest(u32 value1);  // 0x5b
void ChCliSendSkillBarSetSlot(u32 agent, u32 value1, u32 value2, u32 value3);  // 0x5c
void ChCliSendSkillBarSwap(u32 agent, u32 value1, u32 value2, u32 value3, u32 value4);  // 0x5e
void ChCliSendSkillBarMove(u32 agent, u32 value1, u32 value2, u32 value3);  // 0x5f
void ChCliSendCreateRequest(u32 value1, u32 value2);  // 0x60
void ChCliSendSelectPair(u32 agent1, u32 agent2);  // 0xc1
void ChCliSendAttribRequestSet(u32 agent, u32 count, const u32* attributes, const u32* values);  // 0x10, count cut to 16
void ChCliSendMinimapDraw(u32 value, u32 knotCount, const CharCliKnot* knots);                  // 0x2b, at most 16 knots
void ChCliSendGuildAddService(u32 value1, u32 value2, u32 count, const u32* items);             // 0x34, at most 4
void ChCliSendGuildRegister(u32 value, const char16_t* name, const char16_t* tag);              // 0x36
void ChCliSendGuildSetTabard(u32 value, const u32 fields[7]);                                   // 0x38
void ChCliSendBlock(u32 bytes, const void* data);                                               // 0x45, at most 256 bytes
// 0x4a without quantity lists, else 0x4d (an absent side's quantities are 1); at most 16 items a side.
void ChCliSendTransaction(u32 service, u32 amountGiven, u32 giveCount, const u32* giveIds, const u32* giveQuantities,
                          u32 amountReceived, u32 recvCount, const u32* recvIds, const u32* recvQuantities);
void ChCliSendTradeOffer(u32 value, u32 flag, u32 amountGiven, u32 giveCount, const u32* giveIds, u32 amountReceived,
                         u32 recvCount, const u32* recvIds);                                    // 0x4c
void ChCliSendAcctNameRequest(u32 value, const char16_t* text);                                 // 0x4e
void ChCliSendSkillBarSetAll(u32 agent, u32 count, const u32* skills);                          // 0x5d, count cut to 8
void ChCliSendVote(const char16_t* name, u32 kind);                                             // 0xc0, kind < CHAR_VOTES
void CharCliSendRotation(float angle, float rate);                                              // 0x40

void ChCliMsgLink();  // referenced by the context's slot registration: links the layouts' registration
