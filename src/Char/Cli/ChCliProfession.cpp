/*
 * Keeps at most one profession record per agent in a list sorted by agent id, which every lookup
 * relies on. Setting the professions creates or updates the record, broadcasts a notice and
 * refreshes the agent's attributes; the secondary bits can only be changed once a record exists.
 * The getters answer a missing record with a neutral value.
 */
#include "Char/Cli/ChCliAttrib.h"

#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstAttrib.h"
#include "Const/Programmer/ConstChar.h"

// The appearance fields of the constant tables are the slots of the appearance word.
static_assert(CONST_CHAR_APPEARANCES == CHAR_APPEARANCES &&
              CONST_CHAR_APPEARANCE_PROFESSION == CHAR_APPEARANCE_PROFESSION &&
              CONST_CHAR_APPEARANCE_RACE == CHAR_APPEARANCE_RACE && CONST_CHAR_APPEARANCE_SEX == CHAR_APPEARANCE_SEX);

// The result points into the array, so it must not be kept across an insert or removal, which can
// move the records.
CharCliProfession* IChCliFindProfession(u32 agent) {
    return ChCliFind(ChCliGetContext()->attrib.professions, agent, IChCliProfessionKey);
}

// Ids outside the constant table give 0xFFFFFFFF and never reach the lookup.
u32 IChCliProfessionChapter(u32 profession) {
    return profession < CONST_PROFESSIONS ? ConstCharGetProfessionChapter(profession) : 0xFFFFFFFF;
}

// ---- Professions ----------------------------------------------------------------------------------

void CharCliProfessionSet(u32 agent, u32 primary, u32 secondary, u32 flags) {
    if (!ChCliAgentListable(agent, 0xb7))
        return;
    TArray<CharCliProfession>& list = ChCliGetContext()->attrib.professions;
    const u32 at = ChCliLowerBound(list, agent, IChCliProfessionKey);
    // With agents 3, 7 and 9 listed, agent 8 gets index 2 and goes in before 9. Agent 10 gets the
    // end index 3, which is tested first so that no element past the end is read.
    if (at == list.Count() || list[at].agent != agent)
        list.Insert(at, CharCliProfession{agent, 0, 0, 0, 0});
    // Taken only after the insert, which can move the elements. The secondary bits are not touched
    // below: a new record has 0 and an existing one keeps its own.
    CharCliProfession& record = list[at];
    record.primary = primary;
    record.secondary = secondary;
    record.flags = flags;
    // Sent after the record is stored, so a listener that calls the getters sees the new values.
    const CharCliUiProfession notice{agent, primary, secondary};
    ChCliBroadcast(UI_MSG_CHAR_PROFESSION, &notice);
    CharCliAttribRefresh(agent);
}

void CharCliProfessionSetSecondaryBits(u32 agent, u32 bits) {
    CharCliProfession* record = IChCliFindProfession(agent);
    // Bits for an unlisted agent are logged and dropped; no record is created for them.
    if (!record) {
        LogMsg(LOG_ERROR, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array", agent, bits);
        return;
    }
    record->secondaryBits = bits;
    const CharCliUiAgentValue notice{agent, bits};
    ChCliBroadcast(UI_MSG_CHAR_PROFESSION_SECONDARY_BITS, &notice);
}

void CharCliProfessionRemove(u32 agent) {
    TArray<CharCliProfession>& list = ChCliGetContext()->attrib.professions;
    const u32 at = ChCliLowerBound(list, agent, IChCliProfessionKey);
    // An absent agent is ignored, and the ordered delete keeps the list sorted.
    if (at < list.Count() && list[at].agent == agent)
        list.DeleteOrdered(at);
}

u32 CharCliProfessionGetPrimary(u32 agent) {
    const CharCliProfession* record = IChCliFindProfession(agent);
    return record ? record->primary : CHAR_PROFESSION_NONE;
}

u32 CharCliProfessionGetSecondary(u32 agent) {
    const CharCliProfession* record = IChCliFindProfession(agent);
    return record ? record->secondary : CHAR_PROFESSION_NONE;
}

u32 CharCliProfessionGetSecondaryBits(u32 agent) {
    const CharCliProfession* record = IChCliFindProfession(agent);
    return record ? record->secondaryBits : 0;
}

u32 CharCliProfessionGetFlags(u32 agent) {
    const CharCliProfession* record = IChCliFindProfession(agent);
    return record ? record->flags : 0;
}

u32 CharCliProfessionIsPrimary(u32 agent, u32 profession) {
    const CharCliProfession* record = IChCliFindProfession(agent);
    // A missing record gives 0 even when asked about CHAR_PROFESSION_NONE, although the getter
    // returns that value for it.
    return record && record->primary == profession;
}

u32 CharCliProfessionIsSecondary(u32 agent, u32 profession) {
    const CharCliProfession* record = IChCliFindProfession(agent);
    return record && record->secondary == profession;
}

