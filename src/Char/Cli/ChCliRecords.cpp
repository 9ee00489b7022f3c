/*
 * Keeps the client's records of players, monster classes, agents, displays and tracked agents, and
 * answers name, level, class and relation queries from them. All of it lives in the ChCliContext
 * that ChCliGetContext returns; setters change a record and, for several of them, broadcast a
 * notice, while most getters read without changing anything. Input is checked before a record is
 * touched, and refused input is reported through ChCliDrop with the message id. An agent leads to
 * its CChCliBase, whose class id selects either a monster class or a player by its base bits.
 * Displays and tracked agents are kept sorted by agent, and the lookups here rely on that order.
 */
#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliBase.h"
#include "Const/ConstHero.h"
#include "Const/ConstUiMsgIds.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliProcs.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Text/Text.h"

#include <cstring>

namespace {

// The display name is the coded text 2729 with the raw character name nested as a parameter of
// kind 7. Text 3 is the last resort of CharCliAgentGetName.
constexpr u32 TEXT_PLAYER_DISPLAY_NAME = 2729;
constexpr u32 TEXT_NO_NAME             = 3;
constexpr u32 TEXT_PARAM_LITERAL       = 7;

// A name becomes literal text of a coded string.
bool NameIsText(u32 msgId, const char16_t* name) {
    // The search returns the control unit it found, or 0 when there is none, so a zero result
    // means the name passes. The unit itself goes into the drop report.
    if (const u32 unit = TextFindControlUnit(name)) {
        ChCliDrop(msgId, "a player name with a control unit", unit);
        return false;
    }
    return true;
}

// An agent's, a monster class's and the override's names are coded strings the views nest in
// theirs (a dead agent's tag, the guild tag's line, log lines): one that is none is refused.
bool NameIsCoded(u32 msgId, const char16_t* name) {
    if (TextValidateCoded(name))
        return true;
    // A null name is reported with 0, since it has no first unit to show.
    ChCliDrop(msgId, "a name that is no coded text", name ? name[0] : 0);
    return false;
}

// Stores the same name twice: charName stays plain and is what CharCliPlayerFindByName compares,
// while displayName is the coded form that the name getters hand out. Both callers run NameIsText
// first, because the name is nested as literal text.
void SetPlayerNames(CharCliPlayer* player, const char16_t* name) {
    ChCliStrSet(&player->charName, name);
    ChCliStrSet(&player->displayName, TextEncodeIdParams(TEXT_PLAYER_DISPLAY_NAME, {TextParam(TEXT_PARAM_LITERAL, name)}));
}

// Lower bound of agent in a sorted list.
template <class T, class KEY>
u32 LowerBound(const TArray<T>& list, u32 agent, KEY key) {
    // Halves the range [lo, hi) until it is empty. For agents 3, 7, 9 and a search for 7: mid 1
    // holds 7, so hi becomes 1; mid 0 holds 3, so lo becomes 1, the answer. For 10 the answer is
    // 3, equal to Count, so callers must test the bound and then the key.
    u32 lo = 0, hi = list.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (key(list[mid]) < agent)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Key readers for LowerBound, one for display rows and one for plain agent lists.
u32 DisplayKey(const ChCliDisplay& d) {
    return d.agent;
}
u32 RecordsWordKey(const u32& w) {
    return w;
}

// The pointer refers to a row inside the array, so it must not be kept across an Insert or
// DeleteOrdered on displays.
ChCliDisplay* FindDisplay(ChCliContext* context, u32 agent) {
    const u32 at = LowerBound(context->displays, agent, DisplayKey);
    return at < context->displays.Count() && context->displays[at].agent == agent ? &context->displays[at] : nullptr;
}

// Applies change to the agent in each team of the owner, asking for teams by rising index until
// the mission returns null. Nothing happens unless getMap returns 1. CharCliDisplayAdd and
// CharCliAgentRemove use it as a pair, so both must pass the same owner.
void ForEachTeam(u32 owner, u32 agent, void (*change)(void* team, u32 agent)) {
    const ChCliMissionProcs& mission = ChCliMission();
    if (mission.getMap() != 1)
        return;
    for (u32 i = 0;; ++i) {
        void* team = mission.getAgentTeam(owner, i);
        if (!team)
            break;
        change(team, agent);
    }
}

CharCliMonsterClass* MonsterGrow(ChCliContext* context, u32 index, u32 msgId) {
    // The limit is tested before GrowTo, so an index from a message cannot enlarge the table
    // beyond it.
    if (index >= CHAR_CLI_MONSTER_LIMIT) {
        ChCliDrop(msgId, "monster class at or above the class table limit", index);
        return nullptr;
    }
    return context->monsters.GrowTo(index, true);
}

const CharCliMonsterClass* MonsterFind(ChCliContext* context, u32 classId) {
    // The subtraction is unsigned: a class id just below the monster base wraps to 0xFFFFFFFF and
    // fails the count test, so one comparison covers both ends.
    const u32 index = classId - CHAR_CLASS_MONSTER_BASE;
    return index < context->monsters.Count() ? &context->monsters[index] : nullptr;
}

// Lookup for the getters: an agent beyond the table gives null, and the table keeps its size.
const ChCliAgentRecord* AgentFind(ChCliContext* context, u32 agent) {
    return agent < context->agents.Count() ? &context->agents[agent] : nullptr;
}

// Shared all-zero info that ClassInfo returns for a monster class within the limit that has no
// record yet.
const CharCliCharInfo s_emptyInfo{};

// The info of a class id; null beyond a table limit or for a kind that is neither.
const CharCliCharInfo* ClassInfo(ChCliContext* context, u32 classId) {
    // The masked bits tell a monster class from a player, and the rest of the id is the index in
    // that table. Callers must handle null for other kinds.
    switch (classId & CHAR_CLASS_BASE_MASK) {
        case CHAR_CLASS_MONSTER_BASE: {
            const u32 index = classId - CHAR_CLASS_MONSTER_BASE;
            // This separates two cases that MonsterFind reports alike: an index past the limit
            // gives null, while one below it that is beyond the current table gives the zero info.
            if (index >= CHAR_CLI_MONSTER_LIMIT)
                return nullptr;
            const CharCliMonsterClass* monster = MonsterFind(context, classId);
            return monster ? &monster->info : &s_emptyInfo;  // a class never described reads as zero
        }
        case CHAR_CLASS_PLAYER_BASE: {
            CharCliPlayer* player = ChCliPlayerGrow(context, classId - CHAR_CLASS_PLAYER_BASE, 0);
            return player ? &player->info : nullptr;
        }
        default:
            return nullptr;
    }
}

}  // namespace

// ---- Account name --------------------------------------------------------------------------------

void CharCliAcctNameCreate(const char16_t* name, const u32 words[6]) {
    // Accepts the account record once: while acctNameData exists a second create is dropped, and
    // changes go through the rename and words functions, which in turn need the record to exist.
    ChCliContext* context = ChCliGetContext();
    if (context->acctNameData) {
        ChCliDrop(0x30, "!context->acctNameData", 0);
        return;
    }
    ChCliAcctNameData* data = (ChCliAcctNameData*)ALLOCZERO(sizeof(ChCliAcctNameData));
    data->buffer = ChCliStrDup(name ? name : u"");
    data->record.name = data->buffer;
    // The size comes from the destination array. The words parameter is a pointer despite its [6],
    // so its own sizeof would be that of a pointer.
    std::memcpy(data->record.words, words, sizeof(data->record.words));
    context->acctNameData = data;
    ChCliBroadcast(CHAR_UI_ACCT_NAME_CREATE, &data->record);
}

void CharCliAcctNameRename(const char16_t* name) {
    ChCliContext* context = ChCliGetContext();
    ChCliAcctNameData* data = context->acctNameData;
    if (!data) {
        ChCliDrop(0x31, "context->acctNameData", 0);
        return;
    }
    ChCliStrSet(&data->buffer, name ? name : u"");
    // ChCliStrSet receives the address of buffer and may replace the string, so record.name is
    // pointed at the current one again before listeners see the record.
    data->record.name = data->buffer;
    ChCliBroadcast(CHAR_UI_ACCT_NAME_RENAME, &data->record);
}

void CharCliAcctNameSetWords(const u32 words[6]) {
    ChCliContext* context = ChCliGetContext();
    ChCliAcctNameData* data = context->acctNameData;
    if (!data) {
        ChCliDrop(0x32, "context->acctNameData", 0);
        return;
    }
    std::memcpy(data->record.words, words, sizeof(data->record.words));
    ChCliBroadcast(CHAR_UI_ACCT_NAME_WORDS, &data->record);
}

// Gives out the stored record, not a copy, or null before CharCliAcctNameCreate has run.
const CharCliAcctName* CharCliGetAccountInfo() {
    ChCliAcctNameData* data = ChCliGetContext()->acctNameData;
    return data ? &data->record : nullptr;
}

// ---- Players ------------------------------------------------------------------------------------

void CharCliPlayerSetFlags(u32 playerId, u32 set, u32 clear) {
    CharCliPlayer* player = ChCliPlayerGrow(ChCliGetContext(), playerId, 0x3c);
    if (!player)
        return;
    // Clearing comes first, so a bit in both masks ends up set: flags 6 with clear 2 and set 3
    // become 4, then 7. The notice carries the clear mask and the resulting flags, not the set
    // mask.
    player->flags = (player->flags & ~clear) | set;
    const CharCliUiPlayerFlags notice{playerId, clear, player->flags};
    ChCliBroadcast(CHAR_UI_PLAYER_FLAGS, &notice);
}

void CharCliPlayerSetName(u32 playerId, const char16_t* name) {
    if (!NameIsText(0x58, name))
        return;
    CharCliPlayer* player = ChCliPlayerGrow(ChCliGetContext(), playerId, 0x58);
    if (!player)
        return;
    // A message with just a name describes a player without an agent, so the agent link and the
    // info from an earlier CharCliPlayerSet are dropped.
    player->agent = 0;
    player->info = CharCliCharInfo{};
    SetPlayerNames(player, name);
}

void CharCliPlayerSet(u32 playerId, u32 agent, const CharCliCharInfo* info, const char16_t* name) {
    if (!NameIsText(0x59, name))
        return;
    CharCliPlayer* player = ChCliPlayerGrow(ChCliGetContext(), playerId, 0x59);
    if (!player)
        return;
    player->agent = agent;
    player->info = *info;
    // The player flag is forced on after the copy, whatever flags the caller supplied.
    player->info.flags |= CHAR_INFO_FLAG_PLAYER;
    SetPlayerNames(player, name);
    // Professions are passed on from the stored info, and just when the player has an agent to
    // receive them.
    if (agent)
        ChCliAv().charSetProfessions(agent, player->info.primary, player->info.secondary);
}

void CharCliPlayerRemove(u32 playerId) {
    ChCliContext* context = ChCliGetContext();
    CharCliPlayer* player = ChCliPlayerGrow(context, playerId, 0x5a);
    if (!player)
        return;
    if (player->agent) {
        CharCliAgentRemove(player->agent);
        // CharCliAgentRemove can broadcast to listeners, so the record is looked up again instead
        // of trusting the pointer taken before the call.
        player = &context->players[playerId];
    }
    // The player leaves the set of the player it linked to, as its link goes with the record:
    // a later link to the same player would add it to that set a second time.
    ChCliLinkedSetRemove(&context->players[player->link].linkedSet, playerId);
    // The names stay: chat lines and lists that name the player keep resolving.
    char16_t* displayName = player->displayName;
    char16_t* charName = player->charName;
    // The names are taken out first, so ChCliPlayerDestroy finds null in both fields, and they are
    // put back once it has finished.
    player->displayName = player->charName = nullptr;
    ChCliPlayerDestroy(player);
    player->displayName = displayName;
    player->charName = charName;
}

void CharCliPlayerSetValue(u32 playerId, u32 value) {
    CharCliPlayer* player = ChCliPlayerGrow(ChCliGetContext(), playerId, 0xf4);
    if (!player)
        return;
    player->value = value;
    const CharCliUiPlayerValue notice{playerId, value};
    ChCliBroadcast(UI_MSG_PLAYER_TITLE_DISPLAYED, &notice);
}

void CharCliPlayerLinkSetValue(u32 playerId, u32 value) {
    CharCliPlayer* player = ChCliPlayerGrow(ChCliGetContext(), playerId, 0xb0);
    if (!player)
        return;
    // The value is set in this player's own set, not in the set of the player it links to, which
    // is the one CharCliPlayerGetLinkSet returns.
    ChCliLinkedSetSetValues(&player->linkedSet, playerId, value);
}

void CharCliPlayerSetLink(u32 playerId, u32 target) {
    ChCliContext* context = ChCliGetContext();
    CharCliPlayer* player = ChCliPlayerGrow(context, playerId, 0xb1);
    // Setting the link it already has changes nothing and sends no notice.
    if (!player || player->link == target)
        return;
    // The target is checked before the old membership is given up, so a refused message leaves
    // link and sets as they were. It also keeps the rule that a link is a valid player index,
    // which CharCliPlayerGetLinkSet asserts.
    if (target >= context->players.Count()) {
        ChCliDrop(0xb1, "index < m_count (link target beyond the player table)", target);
        return;
    }
    // Player 0's set too: a link back to 0 joined it, and each new round would add the player again.
    ChCliLinkedSetRemove(&context->players[player->link].linkedSet, playerId);
    // The old link had to be read for the removal above, so it is overwritten only now. The notice
    // then names the player that moved, not the target.
    player->link = target;
    ChCliLinkedSetAdd(&context->players[target].linkedSet, playerId);
    ChCliBroadcastValue(CHAR_UI_LINKED_SET, playerId);
}

u32 CharCliPlayerGetAgent(u32 playerId) {
    CharCliPlayer* player = ChCliPlayerGrow(ChCliGetContext(), playerId, 0);
    return player ? player->agent : 0;
}

const CharCliCharInfo* CharCliPlayerGetCharInfo(u32 playerId) {
    CharCliPlayer* player = ChCliPlayerGrow(ChCliGetContext(), playerId, 0);
    return player ? &player->info : nullptr;
}

// Reads by a plain bounds test; an id beyond the table gives 0, the same as a player without
// flags.
u32 CharCliPlayerGetFlags(u32 playerId) {
    ChCliContext* context = ChCliGetContext();
    return playerId < context->players.Count() ? context->players[playerId].flags : 0;
}

u32 CharCliPlayerGetValue(u32 playerId) {
    ChCliContext* context = ChCliGetContext();
    return playerId < context->players.Count() ? context->players[playerId].value : 0;
}

const char16_t* CharCliPlayerGetName(u32 playerId) {
    ChCliContext* context = ChCliGetContext();
    // The override replaces the name of the local player alone. The test for a nonzero id keeps id
    // 0 from matching while the mission has no player id.
    if (context->nameOverride && playerId && playerId == ChCliMission().getPlayerId())
        return context->nameOverride;
    return playerId < context->players.Count() ? context->players[playerId].displayName : nullptr;
}

const char16_t* CharCliPlayerGetCharName(u32 playerId) {
    ChCliContext* context = ChCliGetContext();
    return playerId < context->players.Count() ? context->players[playerId].charName : nullptr;
}

u32 CharCliPlayerFindByName(const char16_t* name) {
    if (!name)
        return 0;
    ChCliContext* context = ChCliGetContext();
    // Starts at 1 because 0 is the answer for no match, so an entry at index 0 could not be told
    // apart from failure.
    for (u32 id = 1; id < context->players.Count(); ++id) {
        const char16_t* charName = context->players[id].charName;
        if (charName && !StrCmp(charName, name))
            return id;
    }
    return 0;
}

u32 CharCliGetAgentHandItem(u32 agent, u32 hand) {
    // The hands are record slots 0 and 1, which the weapons message sets.
    const CChCliBase* base = hand < 2 ? ChCliBaseOfAgent(agent) : nullptr;
    return base ? base->m_equip[hand] : 0;
}

const ChCliLinkedSet* CharCliPlayerGetLinkSet(u32 playerId) {
    ChCliContext* context = ChCliGetContext();
    if (playerId >= context->players.Count())
        return nullptr;
    const u32 link = context->players[playerId].link;
    // CharCliPlayerSetLink refuses targets beyond the table, so a failure here means the link was
    // changed in some other way.
    ASSERT_MSG(link < context->players.Count(), "index < m_count");
    return &context->players[link].linkedSet;
}

void CharCliSetPlayerNameOverride(const char16_t* name) {
    if (!NameIsCoded(0xaf, name))
        return;
    ChCliStrSet(&ChCliGetContext()->nameOverride, name);
}

const char16_t* CharCliGetPlayerNameOverride() {
    return ChCliGetContext()->nameOverride;
}

void CharCliSetClientFlags(u32 flags) {
    ChCliGetContext()->clientFlags = flags;
}

u32 CharCliGetClientFlags() {
    return ChCliGetContext()->clientFlags;
}

void CharCliSetTeamToken(u32 token) {
    ChCliGetContext()->playerTeamToken = token;
}

u32 CharCliGetTeamToken() {
    return ChCliGetContext()->playerTeamToken;
}

u32 CharCliGetEquipDisplayFlags() {
    return ChCliGetContext()->equipDisplayFlags;
}

// ---- Monster classes ------------------------------------------------------------------------------

void CharCliMonsterClassSet(u32 index, const CharCliCharInfo* info, const char16_t* name) {
    // index is the position in the monster table, without CHAR_CLASS_MONSTER_BASE. The name is
    // tested first, so a refused one leaves the table as it was.
    if (!NameIsCoded(0x56, name))
        return;
    CharCliMonsterClass* monster = MonsterGrow(ChCliGetContext(), index, 0x56);
    if (!monster)
        return;
    monster->info = *info;
    ChCliStrSet(&monster->name, name);
    // A new description discards the composite ids of the old one, so
    // CharCliMonsterClassSetCompositeIds has to follow this call, not precede it.
    monster->compositeIds.Free();
}

void CharCliMonsterClassSetCompositeIds(u32 index, u32 count, const u32* ids) {
    CharCliMonsterClass* monster = MonsterGrow(ChCliGetContext(), index, 0x57);
    if (!monster)
        return;
    monster->compositeIds.SetCount(count);
    // A count of 0 empties the list, and ids is then not read.
    if (count)
        std::memcpy(monster->compositeIds.Ptr(), ids, (size_t)count * sizeof(u32));
}

// ---- Per-agent records ----------------------------------------------------------------------------

void CharCliAgentSetModelFile(u32 agent, u32 value) {
    ChCliAgentRecord* record = ChCliAgentGrow(ChCliGetContext(), agent, 0x9a);
    if (record)
        record->modelFile = value;
}

void CharCliAgentSetName(u32 agent, const char16_t* name) {
    if (!NameIsCoded(0x9b, name))
        return;
    ChCliContext* context = ChCliGetContext();
    ChCliAgentRecord* record = ChCliAgentGrow(context, agent, 0x9b);
    if (!record)
        return;
    // The comparison must come before ChCliStrSet replaces the stored name. The first name and a
    // null name both count as changes.
    const bool changed = !record->name || !name || StrCmp(record->name, name);
    ChCliStrSet(&record->name, name);
    // The notice is sent only for an agent with a display; otherwise the name is stored silently
    // for later reads.
    if (changed && FindDisplay(context, agent)) {
        const CharCliUiAgentName notice{agent, record->name};
        ChCliBroadcast(CHAR_UI_AGENT_NAME, &notice);
    }
}

void CharCliAgentSetModelOverride(u32 agent, u32 value) {
    ChCliAgentRecord* record = ChCliAgentGrow(ChCliGetContext(), agent, 0);
    if (record)
        record->modelOverride = value;
}

void CharCliAgentSetModelPart(u32 agent, u32 part, u32 value, u32 param) {
    ChCliAgentRecord* record = ChCliAgentGrow(ChCliGetContext(), agent, 0);
    if (!record)
        return;
    ASSERT_MSG(part < CHAR_CLI_MODEL_PARTS, "id < 5");
    // Value and parameter share the index part, so both are written together.
    record->modelPart[part] = value;
    record->modelPartParam[part] = param;
}

void CharCliAgentSetLevel(u32 agent, u32 level) {
    ChCliAgentRecord* record = ChCliAgentGrow(ChCliGetContext(), agent, 0);
    if (record)
        record->level = level;
}

u32 CharCliAgentGetModelOverride(u32 agent) {
    const ChCliAgentRecord* record = AgentFind(ChCliGetContext(), agent);
    return record ? record->modelOverride : 0;
}

u32 CharCliAgentGetModelPart(u32 agent, u32 part) {
    ASSERT_MSG(part < CHAR_CLI_MODEL_PARTS, "id < 5");
    const ChCliAgentRecord* record = AgentFind(ChCliGetContext(), agent);
    return record ? record->modelPart[part] : 0;
}

u32 CharCliAgentGetModelPartParam(u32 agent, u32 part) {
    ASSERT_MSG(part < CHAR_CLI_MODEL_PARTS, "id < 5");
    const ChCliAgentRecord* record = AgentFind(ChCliGetContext(), agent);
    return record ? record->modelPartParam[part] : 0;
}

// ---- Agents: removal, displays, tracking, class override --------------------------------------------

void CharCliAgentRemove(u32 agent) {
    ChCliContext* context = ChCliGetContext();
    if (ChCliDisplay* display = FindDisplay(context, agent)) {
        // Teams are updated while the display row still exists, because the owner is read from it.
        ForEachTeam(display->owner, agent, ChCliMission().teamRemoveAgent);
        // The pointer difference is the row's index. The ordered delete keeps the rest sorted,
        // which LowerBound needs.
        context->displays.DeleteOrdered((u32)(display - context->displays.Ptr()));
    }
    ChCliAv().charDataReset(agent);
    // The record is cleared in place and the table keeps its size, so other agents keep their
    // indices.
    if (agent < context->agents.Count())
        ChCliAgentRecordClear(&context->agents[agent]);
    TArray<u32>& tracked = context->trackedAgents;
    const u32 at = LowerBound(tracked, agent, RecordsWordKey);
    if (at < tracked.Count() && tracked[at] == agent) {
        tracked.DeleteOrdered(at);
        const CharCliUiAgent notice{agent};
        ChCliBroadcast(CHAR_UI_TRACKED_REMOVE, &notice);
    }
}

void CharCliDisplayAdd(u32 agent, u32 owner, u32 classId) {
    if (!ChCliAgentListable(agent, 0xaa))
        return;
    ChCliContext* context = ChCliGetContext();
    const u32 at = LowerBound(context->displays, agent, DisplayKey);
    // An agent already listed keeps its first owner and class id, and is not added to the teams
    // again.
    if (at < context->displays.Count() && context->displays[at].agent == agent)
        return;
    // Inserting at the lower bound keeps the list sorted without a separate sort.
    context->displays.Insert(at, ChCliDisplay{agent, owner, classId});
    ForEachTeam(owner, agent, ChCliMission().teamAddAgent);
}

u32 CharCliAgentHasDisplay(u32 agent) {
    return FindDisplay(ChCliGetContext(), agent) ? 1 : 0;
}

// The caller must know that the agent has a display with a monster class, as both are asserted.
// The result can still be null when that class is beyond the table.
const CharCliMonsterClass* CharCliDisplayGetClassInfo(u32 agent) {
    ChCliContext* context = ChCliGetContext();
    const ChCliDisplay* display = FindDisplay(context, agent);
    ASSERT_MSG(display, "display");
    ASSERT_MSG(display->agent == agent, "display->agent == agent");
    ASSERT_MSG((display->classId & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE,
               "baseClass == CHAR_CLASS_MONSTER_BASE");
    return MonsterFind(context, display->classId);
}

void CharCliTrackedAgentAdd(u32 agent) {
    if (!ChCliAgentListable(agent, 0x71))
        return;
    TArray<u32>& tracked = ChCliGetContext()->trackedAgents;
    const u32 at = LowerBound(tracked, agent, RecordsWordKey);
    // A repeated add is ignored without a notice, so listeners hear one add for each removal.
    if (at < tracked.Count() && tracked[at] == agent)
        return;
    tracked.Insert(at, agent);
    const CharCliUiAgent notice{agent};
    ChCliBroadcast(CHAR_UI_TRACKED_ADD, &notice);
}

// Start with a cursor of 0 and call until the result is 0. The cursor is a list index, so an add
// or removal during the walk shifts what it points at.
u32 CharCliTrackedAgentEnum(u32* cursor) {
    const TArray<u32>& tracked = ChCliGetContext()->trackedAgents;
    if (*cursor >= tracked.Count())
        return 0;
    return tracked[(*cursor)++];
}

void CharCliAgentSetClassOverride(u32 agent, u32 value) {
    CChCliBase* base = ChCliBaseOfAgent(agent);
    if (!base) {
        ChCliDrop(0xae, "targetDef == VY_AGENTDEF_CHAR (no character class data)", agent);
        return;
    }
    // value is a monster table index without the base, and 0 ends the override. Index 0 can
    // therefore not be chosen as an override class.
    if (value) {
        if (value >= CHAR_CLI_MONSTER_LIMIT) {
            ChCliDrop(0xae, "monster class at or above the class table limit", value);
            return;
        }
        base->m_overrideClass = value + CHAR_CLASS_MONSTER_BASE;
        ChCliAv().charSetClass(agent, base->m_overrideClass);
    } else {
        base->m_overrideClass = 0;
        ChCliAv().charRestoreClass(agent);
    }
}

// ---- Reads ---------------------------------------------------------------------------------------

u32 CharCliAgentGetControlled() {
    const u32 playerId = ChCliMission().getPlayerId();
    return playerId ? CharCliPlayerGetAgent(playerId) : 0;
}

u32 CharCliCharacterEnumCompositeData(u32 agent, u32* cursor, u32* fileId) {
    CChCliBase* base = ChCliBaseOfAgent(agent);
    if (!base)
        return 0;
    const u32 effective = base->EffectiveClass();
    if ((effective & CHAR_CLASS_BASE_MASK) != CHAR_CLASS_MONSTER_BASE)
        return 0;
    const CharCliMonsterClass* monster = MonsterFind(ChCliGetContext(), effective);
    if (!monster)
        return 0;
    // The cursor holds the next index to look at and is advanced past hidden ids too. fileId is
    // also written for those, so it counts only when the result is 1.
    for (u32 i = *cursor; i < monster->compositeIds.Count(); ++i) {
        *fileId = monster->compositeIds[i];
        *cursor = i + 1;
        // Bit i modulo 32 of the mask hides entry i, so entry 33 goes by bit 1, as entry 1 does.
        if (!(base->m_hideMask & (1u << (i & 31))))
            return 1;
    }
    return 0;
}

const CharCliCharInfo* CharCliClassGetCharInfo(u32 classId) {
    return ClassInfo(ChCliGetContext(), classId);
}

// Follows the effective class, so a class override shows here; CharCliAgentGetBaseCharInfo reads
// m_class and ignores it.
const CharCliCharInfo* CharCliAgentGetCharInfo(u32 agent) {
    CChCliBase* base = ChCliBaseOfAgent(agent);
    return base ? ClassInfo(ChCliGetContext(), base->EffectiveClass()) : nullptr;
}

const CharCliCharInfo* CharCliAgentGetBaseCharInfo(u32 agent) {
    CChCliBase* base = ChCliBaseOfAgent(agent);
    return base ? ClassInfo(ChCliGetContext(), base->m_class) : nullptr;
}

u32 CharCliAgentGetModelFile(u32 agent) {
    ChCliContext* context = ChCliGetContext();
    CChCliBase* base = ChCliBaseOfAgent(agent);
    if (!base)
        return 0;
    const u32 effective = base->EffectiveClass();
    const CharCliCharInfo* info = ClassInfo(context, effective);
    if (!info)
        return 0;
    if ((effective & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
        const ChCliAgentRecord* record = AgentFind(context, agent);
        // For monsters the agent's own file wins when its top byte is not zero: 0x01000000 is
        // used, 0x00FFFFFF falls back to the class file.
        if (record && (record->modelFile & 0xFF000000u))
            return record->modelFile;
    }
    return info->modelFile;
}

u32 CharCliAgentGetBundle(u32 agent) {
    CChCliBase* base = ChCliBaseOfAgent(agent);
    return base && base->m_itemType0 == CHAR_ITEM_TYPE_BUNDLE ? base->m_equip[0] : 0;
}

const char16_t* CharCliAgentGetName(u32 agent) {
    ChCliContext* context = ChCliGetContext();
    // Sources are tried in order: the override for the controlled agent, the agent's own name, an
    // active hero, the class or player name, then the fallback text.
    if (context->nameOverride && agent && agent == CharCliAgentGetControlled())
        return context->nameOverride;
    const ChCliAgentRecord* record = AgentFind(context, agent);
    if (record && record->name)
        return record->name;
    if (const CharCliActiveHero* hero = CharCliHeroGetActive(agent)) {
        ASSERT_MSG(hero->hero, "hero->hero");
        return TextEncodeId(ConstHeroGetClientData(hero->hero)->nameId);
    }
    CChCliBase* base = ChCliBaseOfAgent(agent);
    if (base) {
        // The name goes by m_class, so a class override does not rename the agent.
        if ((base->m_class & CHAR_CLASS_BASE_MASK) == CHAR_CLASS_MONSTER_BASE) {
            const CharCliMonsterClass* monster = MonsterFind(context, base->m_class);
            if (monster && monster->name)
                return monster->name;
        } else if (base->IsPlayer()) {
            const u32 playerId = base->m_class - CHAR_CLASS_PLAYER_BASE;
            if (playerId < context->players.Count() && context->players[playerId].displayName)
                return context->players[playerId].displayName;
        }
    }
    return TextEncodeId(TEXT_NO_NAME);
}

u32 CharCliAgentGetLevel(u32 agent) {
    const ChCliAgentRecord* record = AgentFind(ChCliGetContext(), agent);
    // A level of 0 in the record means none was set, and the class info decides.
    if (record && record->level)
        return record->level;
    const CharCliCharInfo* info = CharCliAgentGetCharInfo(agent);
    return info ? info->level : 0;
}

u32 CharCliAgentGetRelation(u32 agent) {
    ChCliContext* context = ChCliGetContext();
    ChCliAgentGrow(context, agent, 0);
    CChCliBase* base = ChCliBaseOfAgent(agent);
    // An invalid agent gets token 0. If the player's token is 0 as well, it takes the same-team
    // branch below and, with no base, comes out neutral.
    const u32 token = AgentIsValid(agent) ? AgentGetTeamToken(agent) : 0;
    if (token == context->playerTeamToken) {
        const CharCliCharInfo* info = base ? ClassInfo(context, base->m_class) : nullptr;
        const u32 flags = info ? info->flags : 0;
        if ((base && base->IsPlayer()) || (flags & 0x30))
            return CHAR_RELATION_ALLY;
        // 0x200 is tested before 0x100, so an agent with both flags gets 6.
        if (flags & 0x200)
            return 6;
        if (flags & 0x100)
            return 5;
        return CHAR_RELATION_NEUTRAL;
    }
    if (token == CHAR_TEAM_ANIMAL)
        return CHAR_RELATION_ANIMAL;
    if (token == CHAR_TEAM_NONCOMBAT_C || token == CHAR_TEAM_NONCOMBAT_N)
        return 6;
    return CHAR_RELATION_HOSTILE;
}

u32 CharCliAppearancePack(u32 slot, u32 value) {
    return CharDataAppearancePack(slot, value);
}

u32 CharCliAppearanceGet(u32 slot, u32 appearance) {
    return CharDataAppearanceGet(slot, appearance);
}

u32 CharCliGetControlledPlayerMode() {
    ChCliContext* context = ChCliGetContext();
    const u32 playerId = context->controlledPlayerId;
    if (!playerId)
        return 0;
    ASSERT_MSG(playerId < context->players.Count(), "index < m_count");
    // The result is the masked flag bit itself, so test it against zero and not against 1.
    return context->players[playerId].info.flags & CHAR_INFO_FLAG_PVP;
}

u32 CharCliGetControlledBundle() {
    CChCliBase* base = ChCliGetContext()->playerControlledChar;
    return base ? CharCliAgentGetBundle(base->m_agent) : 0;
}

void CharCliGetControlledFacing(float* x, float* y) {
    // Both outputs are written in either case, with 0 when no character is controlled.
    CChCliBase* base = ChCliGetContext()->playerControlledChar;
    *x = base ? base->m_facing.x : 0;
    *y = base ? base->m_facing.y : 0;
}

u32 CharCliControlledHitRecently() {
    CChCliBase* base = ChCliGetContext()->playerControlledChar;
    // A source time of 0 stands for no recorded hit; without this test it would be taken as a hit
    // at time 0.
    if (!base || !base->m_sourceTime)
        return 0;
    return AgentGetTime() - base->m_sourceTime < CHAR_HIT_RECENT_MS ? 1 : 0;
}

u32 CharCliGetControlledStateFlag() {
    CChCliBase* base = ChCliGetContext()->playerControlledChar;
    return base ? base->m_flags & CHAR_BASE_FLAG_NO_MOVE : 0;
}
