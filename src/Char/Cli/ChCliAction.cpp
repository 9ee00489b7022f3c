/*
 * Turns the player's commands into messages to the server, filtering out those the local state
 * already rules out. Most entry points follow one path: check the map state or the controlled
 * character, halt or move that character locally where the action calls for it, then hand the
 * arguments to the matching ChCliSend function. Range errors in some arguments assert, while a
 * missing or dead character or the wrong kind of map just drops the command without notice. The
 * controlled character is looked up in the client context on each call, so nothing is cached here.
 */
#include "Char/Cli/ChCliAction.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliHero.h"
#include "Char/Cli/ChCliProcs.h"
#include "Char/Cli/ChCliSkill.h"
#include "Const/ConstHero.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Map/Map.h"

#include <cmath>

namespace {

bool ActionOnGameMap() {
    // Tests for state 1 exactly; together with InOutpost this leaves any other state failing both
    // tests, so commands guarded by either are dropped there.
    return ChCliMission().getMap() == 1;
}

bool InOutpost() {
    return ChCliMission().getMap() == 0;
}

CChCliBase* Controlled() {
    // Null while no character is controlled, so callers test the result before using it. Use this
    // instead of Living where a dead character may still act.
    return ChCliGetContext()->playerControlledChar;
}

// Reads the status without a null test; the caller must already hold a character.
bool IsAlive(const CChCliBase* base) {
    return !(base->m_status & CHAR_STATUS_DEAD);
}

// The living controlled character, or null.
CChCliBase* Living() {
    CChCliBase* base = Controlled();
    return base && IsAlive(base) ? base : nullptr;
}

// A point inside the current map's rectangle (x0 <= x < x1, y0 <= y < y1); none without a map.
bool InsideMap(const AgentPoint& point) {
    if (!MapIsCreated())
        return false;
    // Filled as x0, y0, x1, y1. The upper edges are exclusive, so a point exactly on x1 or y1
    // counts as outside.
    float rect[4];
    MapGetRect(rect);
    return point.position.x >= rect[0] && point.position.x < rect[2] && point.position.y >= rect[1] &&
           point.position.y < rect[3];
}

// A refused move: the character stops and, standing off the map's paths, the agents take their
// synchronised state again.
void Refused(CChCliBase* base) {
    base->Stop();
    AgentPoint here;
    AgentGetPoint(&here, base->m_agent);
    // The map test comes first so that the path query runs only with a map; without one the agents
    // are resynchronised as well.
    if (!MapIsCreated() || !MapPathIsPointValid(&here))
        AgentResyncAll();
}

void CheckHero(u32 hero) {
    // Lets the id CONST_HEROES itself through. Callers that go on to index hero tables need the
    // stricter assert as well.
    ASSERT_MSG(hero <= CONST_HEROES, "hero <= HEROES");
    ASSERT_MSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
}

}  // namespace

// ---- Commands to heroes, pets and the party -------------------------------------------------------

void CharCliSetAiMode(u32 agent, u32 mode) {
    ASSERT_MSG(mode < CHAR_AI_MODES, "mode < CHAR_AI_MODES");
    ChCliSendSetAiMode(agent, mode);
}

void CharCliCommandTarget(u32 agent, u32 target) {
    ChCliSendCommandTarget(agent, target);
}

void CharCliCommandAgent(u32 agent) {
    ChCliSendCommandAgent(agent);
}

void CharCliCommandSkillSlot(u32 agent, u32 hotKey) {
    ASSERT_MSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    ChCliSendCommandSkillSlot(agent, hotKey);
}

void CharCliCommandMove(u32 agent, const AgentPoint& point) {
    // Unlike the other agent commands above, a move is dropped unless the map state is 1.
    if (ActionOnGameMap())
        ChCliSendCommandMove(agent, point.position, point.plane);
}

void CharCliCommandMoveAll(const AgentPoint& point) {
    if (ActionOnGameMap())
        ChCliSendCommandMoveAll(point.position, point.plane);
}

void CharCliHeroAdd(u32 hero) {
    ASSERT_MSG(hero < CONST_HEROES, "hero < HEROES");
    ASSERT_MSG(hero != HERO_UNUSED, "hero != HERO_UNUSED");
    // A bad id asserts even outside an outpost, since the checks run before the map test.
    if (InOutpost())
        ChCliSendHeroAdd(hero);
}

void CharCliHeroKick(u32 hero) {
    // Hero HEROES, one past the table, is accepted and sent as it is.
    CheckHero(hero);
    if (InOutpost())
        ChCliSendHeroKick(hero);
}

void CharCliHeroRelease(u32 hero) {
    CheckHero(hero);
    // The hero module's tables hold HEROES rows: the id indexes them below.
    ASSERT_MSG(hero < CONST_HEROES, "hero < HEROES");
    // The local tables are changed first and in any map state. Only the kick depends on being in
    // an outpost; the appearance reset is sent regardless.
    CharCliHeroDisable(hero);
    CharCliHeroSetPlayerAppearance(hero, 0);
    if (InOutpost())
        ChCliSendHeroKick(hero);
    ChCliSendHeroAppearance(hero, 0);
}

void CharCliHeroAssignAppearance(u32 hero, u32 slot) {
    CheckHero(hero);
    ASSERT_MSG(hero < CONST_HEROES, "hero < HEROES");
    // The local row takes the default appearance at once, while the chosen slot goes only into the
    // message.
    CharCliHeroSetPlayerAppearance(hero, ChCliAv().getDefaultAppearance());
    if (InOutpost())
        ChCliSendHeroKick(hero);
    // Slots are sent one higher because 0 is what CharCliHeroRelease sends to clear the
    // appearance: slot 0 goes out as 1, slot 2 as 3.
    ChCliSendHeroAppearance(hero, slot + 1);
}

// ---- Requests without conditions --------------------------------------------------------------------

void CharCliSendRequest20(u32 value) {
    // The functions in this section hand their arguments on without looking at map state or
    // character, so a caller that needs such a condition must test it first. CharCliVote adds only
    // a range check on the vote.
    ChCliSendRequest20(value);
}

void CharCliEffectRequestA(u32 agent, u32 value) {
    ChCliSendEffectRequestA(agent, value);
}

void CharCliEffectRequestB(u32 agent, u32 value) {
    ChCliSendEffectRequestB(agent, value);
}

void CharCliSendAnnounce(u32 kind, u32 id) {
    ChCliSendAnnounce(kind, id);
}

void CharCliSkillMonitorRequest(u32 agent, u32 value) {
    ChCliSendSkillMonitorRequest(agent, value);
}

void CharCliWeaponSetRequest(u32 agent, u32 a, u32 b) {
    ChCliSendWeaponSetRequest(agent, a, b);
}

void CharCliMinimapDraw(u32 id, u32 count, const CharCliKnot* knots) {
    ChCliSendMinimapDraw(id, count, knots);
}

void CharCliItemRequestA(u32 value) {
    ChCliSendItemRequestA(value);
}

void CharCliItemRequestB(u32 value) {
    ChCliSendItemRequestB(value);
}

void CharCliItemRequestC(u32 agent, u32 value) {
    ChCliSendItemRequestC(agent, value);
}

void CharCliWeaponSetSelect(u32 slot) {
    ChCliSendWeaponSetSelect(slot);
}

void CharCliTemplateRequest(u32 agent, u32 value) {
    ChCliSendTemplateRequest(agent, value);
}

void CharCliViewRequestA(u32 agent) {
    ChCliSendViewRequestA(agent);
}

void CharCliViewRequestB(u32 value) {
    ChCliSendViewRequestB(value);
}

void CharCliViewRequestC(u32 value) {
    ChCliSendViewRequestC(value);
}

void CharCliItemMove(u32 a, u32 b, u32 c) {
    ChCliSendItemMove(a, b, c);
}

void CharCliItemMoveAgent(u32 agent, u32 a, u32 b, u32 c) {
    ChCliSendItemMoveAgent(agent, a, b, c);
}

void CharCliSendRequest55(u32 value) {
    ChCliSendRequest55(value);
}

void CharCliAttribTipRequest(u32 a, u32 b) {
    ChCliSendAttribTipRequest(a, b);
}

void CharCliTitleRequestA(u32 value) {
    ChCliSendTitleRequestA(value);
}

void CharCliTitleRequestB() {
    ChCliSendTitleRequestB();
}

void CharCliTitleRequestC() {
    ChCliSendTitleRequestC();
}

void CharCliCaptureRequest(u32 value) {
    ChCliSendCaptureRequest(value);
}

void CharCliCreateRequest(u32 a, u32 b) {
    ChCliSendCreateRequest(a, b);
}

void CharCliVote(const char16_t* name, u32 vote) {
    ASSERT_MSG(vote < CHAR_VOTES, "vote < CHAR_VOTES");
    ChCliSendVote(name, vote);
}

void CharCliSelectPair(u32 a, u32 b) {
    ChCliSendSelectPair(a, b);
}

// ---- Actions of the controlled character ----------------------------------------------------------

void CharCliCoreAction(u32 agent, u32 value) {
    // Needs a controlled character but not a living one, unlike the other core actions below, and
    // only works in map state 1. Both tests precede Stop, so a dropped action leaves the character
    // moving.
    CChCliBase* base = Controlled();
    if (!ActionOnGameMap() || !base)
        return;
    base->Stop();
    ChCliSendCoreAction(agent, value);
}

void CharCliSendCancel() {
    if (Living())
        ChCliSendCancel();
}

void CharCliEffectDrop(u32 value) {
    // A dead character may still drop an effect, since only its presence is tested.
    if (Controlled())
        ChCliSendEffectDrop(value);
}

void CharCliSelectItem(u32 value) {
    CharCliSelectItemFlag(value, 1);
}

void CharCliSelectItemFlag(u32 value, u32 flag) {
    // Depends on the map state alone; no controlled character is required.
    if (ActionOnGameMap())
        ChCliSendSelectItem(value, flag);
}

void CharCliBundleDrop() {
    const CChCliBase* base = Controlled();
    // The bundle is looked up on the character's own agent, and without one nothing is sent. The
    // character may be dead.
    if (base && CharCliAgentGetBundle(base->m_agent))
        ChCliSendBundleDrop();
}

void CharCliCoreActionTarget(u32 agent) {
    // The character halts locally before the request goes out. The other actions here that call
    // Stop keep this order, and all of it sits inside the living test so that a dropped request
    // does not interrupt movement.
    if (CChCliBase* base = Living()) {
        base->Stop();
        ChCliSendCoreActionTarget(agent);
    }
}

void CharCliGuildAddService(u32 a, u32 b, u32 count, const u32* values) {
    if (Living())
        ChCliSendGuildAddService(a, b, count, values);
}

void CharCliGuildAdjustFaction(u32 a, u32 b, u32 c) {
    if (Living())
        ChCliSendGuildAdjustFaction(a, b, c);
}

void CharCliGuildRegister(u32 a, const char16_t* name, const char16_t* tag) {
    if (Living())
        ChCliSendGuildRegister(a, name, tag);
}

// The 7 does not enforce a length, as an array parameter is a pointer in C++; the caller must
// supply seven values.
void CharCliGuildSetTabard(u32 a, const u32 tabard[7]) {
    if (Living())
        ChCliSendGuildSetTabard(a, tabard);
}

void CharCliCoreActionValue(u32 agent, u32 value) {
    if (CChCliBase* base = Living()) {
        base->Stop();
        ChCliSendCoreActionValue(agent, value);
    }
}

void CharCliSendDialogReply(u32 dialogId) {
    if (Living())
        ChCliSendDialogReply(dialogId);
}

void CharCliSkillPlace(u32 value) {
    if (Living())
        ChCliSendSkillPlace(value);
}

void CharCliActionValue(u32 agent, u32 value) {
    if (CChCliBase* base = Living()) {
        base->Stop();
        ChCliSendActionValue(agent, value);
    }
}

void CharCliSetRotation(float rotation) {
    // A NaN fails both comparisons and asserts too.
    ASSERT_MSG((rotation >= -1.0f) && (rotation <= 1.0f), "(rotation >= -1.0f) && (rotation <= 1.0f)");
    if (CChCliBase* base = Living())
        base->TurnInput(rotation);
}

u32 CharCliSendBlock(u32 bytes, const void* data) {
    // The character is tested before the size, so an oversized block without a character returns 0
    // with no log entry. A result of 1 says the block was passed to the send function, not that
    // the server took it.
    if (!Controlled())
        return 0;
    if (bytes > CHAR_BLOCK_BYTES) {
        LogMsg(LOG_ERROR, "CharCli: a preference block of %u bytes is not sent (at most %u)", bytes, CHAR_BLOCK_BYTES);
        return 0;
    }
    ChCliSendBlock(bytes, data);
    return 1;
}

void CharCliInteract(u32 agent) {
    if (CChCliBase* base = Living()) {
        base->Stop();
        ChCliSendInteract(agent);
    }
}

void CharCliTradeRequest(u32 value) {
    if (Living())
        ChCliSendTradeRequest(value);
}

void CharCliTradeOffer(u32 kind, u32 flag, u32 a, u32 count, const u32* items, u32 b, u32 count2, const u32* items2) {
    if (Living())
        ChCliSendTradeOffer(kind, flag, a, count, items, b, count2, items2);
}

void CharCliAcctNameRequest(u32 value, const char16_t* name) {
    if (Living())
        ChCliSendAcctNameRequest(value, name);
}

void CharCliActionAgentValue(u32 agent, u32 value) {
    if (CChCliBase* base = Living()) {
        base->Stop();
        ChCliSendActionAgentValue(agent, value);
    }
}

void CharCliActionAgentWord(u32 agent, u32 value) {
    if (CChCliBase* base = Living()) {
        base->Stop();
        ChCliSendActionAgentWord(agent, value);
    }
}

void CharCliActionSelect(u32 value) {
    if (Living())
        ChCliSendActionSelect(value);
}

void CharCliTransaction(u32 kind, u32 a, u32 count, const u32* items, const u32* quantities, u32 b, u32 count2,
                        const u32* items2, const u32* quantities2) {
    if (!Living())
        return;
    // Given quantities that are the items' whole stacks need no list.
    if (quantities) {
        u32 i = 0;
        // Stops at the first quantity that differs from the stack. For stacks 5 and 1, quantities
        // {5, 1} run to the end and the list is dropped, while {3, 1} stops at once and the list
        // is sent. A count of 0 also reaches the end and drops the list. The second list,
        // quantities2, is passed on unexamined.
        while (i < count && quantities[i] == ChCliItem().getQuantity(items[i]))
            ++i;
        if (i == count)
            quantities = nullptr;
    }
    ChCliSendTransaction(kind, a, count, items, quantities, b, count2, items2, quantities2);
}

// ---- Skills ---------------------------------------------------------------------------------------

void CharCliSkillUse(u32 agent, u32 hotKey, u32 target, u32 flag) {
    // Runs the local refusals from cheapest to most specific, and changes nothing until all have
    // passed. The agent selects whose hotkey is read and where the pending use is recorded; it is
    // not part of the message, which carries skill, copy, target and flag.
    ASSERT_MSG(hotKey < CHAR_SKILL_HOTKEYS, "hotKey < CHAR_SKILL_HOTKEYS");
    CChCliBase* base = Living();
    if (!ActionOnGameMap() || !base)
        return;
    u32 skill = 0, copy = 0;
    CharCliSkillGetHotKey(agent, hotKey, &skill, &copy);
    // An empty slot, an id beyond the skill table, a disabled slot or a remaining recharge ends
    // the attempt. The id bound must hold before the data lookup below.
    if (!skill || skill >= CONST_SKILLS || CharCliSkillIsDisabled(agent, hotKey) || CharCliSkillGetRechargeMs(agent, hotKey))
        return;
    const SkillData* data = ConstSkillGetData(skill);
    const u32 mapId = ChCliMission().getMapId();
    // On these two kinds of map the chapter test is skipped altogether.
    if (!ConstMissionIsAllSkillsMap(mapId) && !ConstIsSpecialMissionMap(mapId)) {
        const ChCliContext* context = ChCliGetContext();
        const CharCliCharInfo* player =
            context->controlledPlayerId ? CharCliPlayerGetCharInfo(context->controlledPlayerId) : nullptr;
        // PvP characters are tested against their own access mask. Without a player id or its info
        // the ordinary mask applies.
        const u32 chapters = player && (player->flags & CHAR_INFO_FLAG_PVP) ? ChCliMission().getPvpChapterAccess()
                                                                           : ChCliMission().getChapterAccess();
        // The bound comes first because shifting a 32-bit value by 32 or more is undefined.
        // Chapter 3 needs bit 0x8 of the mask.
        if (data->chapter >= 32 || !(chapters & (1u << data->chapter)))
            return;
    }
    if (data->type == 0 || data->type == 17)
        return;
    // The character keeps moving if either the skill's type or its own flag permits it.
    if (!ConstSkillTypeAllowsMovement(data->type) && !(data->flags & CHAR_SKILL_FLAG_MOBILE))
        base->Stop();
    // Recorded after the last refusal, so a skill that was not used leaves no pending entry, and
    // before the message is sent.
    CharCliSkillPendingAdd(agent, skill, copy);
    if (data->type == CHAR_SKILL_KIND_SEND_27)
        ChCliSendSkillUse(skill, copy, target, flag);
    else
        ChCliSendSkillUseAt(skill, copy, target, flag);
}

// Answers whether an agent may be targeted by a skill of the given target type. The facts about
// the target are gathered once and each case combines them. A target that is no known character
// gives 0, but a zero target agent, a missing controlled agent or an unknown type is a caller's
// error and asserts.
u32 CharCliSkillTargetValid(u32 targetType, u32 targetAgent) {
    ASSERT_MSG(targetAgent, "targetAgent");
    const CChCliBase* target = ChCliBaseOfAgent(targetAgent);
    if (!target)
        return 0;
    const u32 controlledAgent = CharCliAgentGetControlled();
    ASSERT_MSG(controlledAgent, "controlledAgent");
    u32 agentDef, classData;
    if (!AgentGetClassData(controlledAgent, &agentDef, &classData))
        return 0;
    ASSERT_MSG(agentDef == AGENT_DEF_CHAR, "agentDef == VY_AGENTDEF_CHAR");

    // Only the hostile relation is singled out, so the cases that ask for "not hostile" accept
    // every other relation.
    const bool hostile = CharCliAgentGetRelation(targetAgent) == CHAR_RELATION_HOSTILE;
    const CharCliCharInfo* info = CharCliAgentGetBaseCharInfo(targetAgent);
    // Without info the flags are 0, so the cases that require a flag refuse the target.
    const u32 flags = info ? info->flags : 0;
    const bool alive = IsAlive(target);
    const bool self = targetAgent == controlledAgent;
    const bool player = target->IsPlayer();
    switch (targetType) {
        case 0:
            return alive && self;
        case 1:
            return alive;
        case 2:
            return alive && !self;
        case 3:
            return !hostile && alive;
        case 4:
            return !hostile && alive && !self;
        case 5:
        case 16:
            return hostile && alive;
        // A dead party member other than oneself. Players are looked up by the number left in
        // m_class once the base bits are masked off, others by agent id.
        case 6: {
            if (alive || self)
                return 0;
            const ChCliPartyProcs& party = ChCliParty();
            if (player)
                return party.getPlayerEntry(0, target->m_class & ~CHAR_CLASS_BASE_MASK) != nullptr;
            return party.getAgentEntry(0, targetAgent) != nullptr;
        }
        // Only a dead pet owned by the controlled agent qualifies; another character's pet is
        // refused.
        case 7: {
            CharCliPet pet;
            return !alive && CharCliPetGet(targetAgent, &pet) && pet.owner == controlledAgent;
        }
        case 8:
        case 10:
            return 0;
        case 9:
            return alive && (flags & 0x200);
        // A dead target that has info flag 0x8 and does not have status bit 0x4; the relation
        // plays no part.
        case 11:
            return !alive && !(target->m_status & 0x4) && (flags & 0x8);
        case 12:
            return alive && player;
        case 13:
            return alive && player && !self;
        case 14:
            return !hostile && alive && (flags & 0x100);
        case 15:
            return !hostile && !alive && !self;
        case 18:
            return !hostile && alive && (flags & 0x4000);
        case 19:
            return alive && (flags & 0x4000);
        // Type 17 ends up here as well, as it has no case of its own.
        default:
            ASSERT_MSG(false, "No valid case for switch variable 'targetType'");
            return 0;
    }
}

// ---- Movement -------------------------------------------------------------------------------------

u32 CharCliDirectionCode(float forward, float strafe) {
    // Only the signs matter: forward 0.5 with strafe -0.2 gives 2. Codes 1 to 3 go forward, 4 to 6
    // backward, 7 and 8 sideways; no input at all gives 1, the same as straight forward.
    if (forward > 0)
        return strafe < 0 ? 2 : strafe > 0 ? 3 : 1;
    if (forward < 0)
        return strafe < 0 ? 5 : strafe > 0 ? 6 : 4;
    return strafe < 0 ? 7 : strafe > 0 ? 8 : 1;
}

void CharCliMoveDirection(const float2& dir, float scale, float forward, float strafe, u32 send) {
    CChCliBase* base = Living();
    if (!base)
        return;
    AgentPoint point;
    AgentGetPoint(&point, base->m_agent);
    // The target lies the scaled direction away from the character, on its plane.
    const AgentPoint target = {{point.position.x + dir.x * scale, point.position.y + dir.y * scale}, point.plane, nullptr};
    const u32 code = CharCliDirectionCode(forward, strafe);
    // A refusal corrects the local character but does not suppress the message below; that depends
    // on send alone.
    if (!base->PathMove(&point, &dir, &target, code))
        Refused(base);
    if (send)
        ChCliSendMoveDirection(point.position, point.plane, target.position, code);
}

void CharCliMoveToPointRequest(const AgentPoint& point) {
    CChCliBase* base = Living();
    // Points outside the map are dropped, not moved to its edge.
    if (!base || !InsideMap(point))
        return;
    // As with directional movement, the request is sent even when the local move was refused.
    if (!base->PointMove(&point))
        Refused(base);
    ChCliSendMoveToPointRequest(point.position, point.plane);
}

void CharCliMapPointRequest(const AgentPoint& point) {
    // Sends the point without moving the character locally.
    if (Living() && InsideMap(point))
        ChCliSendMapPointRequest(point.position, point.plane);
}

void CharCliSendPosition() {
    CChCliBase* base = Living();
    if (!base)
        return;
    ChCliContext* context = ChCliGetContext();
    AgentPoint point;
    AgentGetPoint(&point, base->m_agent);
    ChCliPosition& last = context->lastSentPosition;
    // Compares with the last position sent, not the last one examined, so slow drift adds up until
    // it is reported. After (10, 10), a stop at (10.9, 9.2) sends nothing, while (11, 10) does,
    // since a difference of exactly 1 is enough. A change of plane always counts.
    if (std::fabs(point.position.x - last.x) < 1 && std::fabs(point.position.y - last.y) < 1 && point.plane == last.plane)
        return;
    ASSERT_MSG(base == context->playerControlledChar, "character == context->playerControlledChar");
    // Stored only when a message follows; updating it on the early return would let small
    // movements go unreported for good.
    last.x = point.position.x;
    last.y = point.position.y;
    last.plane = point.plane;
    last.location = 0;  // the comparison reads the point and plane only
    base->StopMoving();
    ChCliSendPosition(point.position, point.plane);
}

void CharCliMoveToPoint(const AgentPoint& point) {
    // Local movement only: this sends no request itself, does not test the map's rectangle and
    // ignores a refusal.
    if (CChCliBase* base = Living())
        base->PointMove(&point);
}

void CharCliSetAutoMove(u32 flag) {
    // Works for a dead character too; any nonzero flag switches it on.
    if (CChCliBase* base = Controlled())
        base->SetAutoMove(flag != 0);
}
