// Challenges, quest entries, map markers, mission, challenge and unlock bits, the download list and
// the map ping point.
#include "Char/Cli/ChCliChallenge.h"

#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliMsg.h"
#include "Char/Cli/ChCliSorted.h"
#include "Const/ConstUiMsgIds.h"
#include "Download/Dn.h"

#include <cmath>
#include <cstring>

namespace {

constexpr u32 DOWNLOAD_FLAGS = 20;
constexpr u32 BIT_LIMIT = 0x10000;  // bit ids of the mission, challenge and unlock sets

// Callers return at once on false, so an id out of range reaches no bit set and posts no event. Id
// 65535 is the last one accepted; 65536 is logged under msgId and dropped.
bool BitInRange(u32 msgId, u32 bit) {
    if (bit < BIT_LIMIT)
        return true;
    ChCliDrop(msgId, "bit id at or above the bit set limit", bit);
    return false;
}
// Handed out by the quest queries in place of a missing string, so their callers can read the text
// without a null test.
const char16_t EMPTY[] = u"";

u32 ChallengeKey(const ChCliChallenge& c) {
    return c.id;
}
u32 QuestKey(const ChCliQuest& q) {
    return q.id;
}

// Frees the strings but leaves the pointers in the record, so the caller must delete or drop the
// record right after. The record has no destructor: removing it from the list without this call
// would leak all five strings.
void ChallengeFree(ChCliChallenge* c) {
    MemFree(c->name);
    MemFree(c->text);
    MemFree(c->extra);
    MemFree(c->description);
    MemFree(c->objectives);
}

// The pointer leads into the array itself. An insert or a removal shifts the records, so don't
// hold it across either.
ChCliChallenge* FindChallenge(ChCliContext* context, u32 id) {
    return ChCliFind(context->challenges, id, ChallengeKey);
}

// The record of id, inserted in id order with empty strings and a zero marker when new; null (with
// the drop line of message msgId) when a new one would pass the list's cap.
ChCliChallenge* FindOrInsert(ChCliContext* context, u32 id, bool* isNew, u32 msgId) {
    TArray<ChCliChallenge>& list = context->challenges;
    // The list stays sorted by id, so this index is both where id would be found and where it
    // belongs. With ids 3, 7, 9, id 7 gives 1 and is found; id 8 gives 2, where 9 stands, and is
    // new.
    const u32 at = ChCliLowerBound(list, id, ChallengeKey);
    *isNew = !(at < list.Count() && list[at].id == id);
    if (*isNew) {
        const u32 count = list.Count();
        // Tested only for a new id, so known challenges can still be updated when the list is
        // full.
        if (count >= CHAR_CHALLENGES_MAX) {
            ChCliDrop(msgId, "the challenge list is full", id);
            return nullptr;
        }
        list.SetCount(count + 1);
        // Opens a gap at the insert position by moving the tail as raw bytes, which hands the
        // string pointers over without copying the texts. With 3 records and position 2, one
        // record moves from index 2 to 3.
        std::memmove((void*)(list.Ptr() + at + 1), (const void*)(list.Ptr() + at),
                     (size_t)(count - at) * sizeof(ChCliChallenge));
        // After the move this slot still holds the string pointers of the record now behind it.
        // They must be zeroed before a ChCliStrSet touches the slot, or two records would share
        // the same strings.
        std::memset((void*)(list.Ptr() + at), 0, sizeof(ChCliChallenge));
        list[at].id = id;
    }
    return &list[at];
}

// A miss is logged only when msgId is non-zero; the callers then return without changing anything
// or posting an event.
ChCliChallenge* MustExist(ChCliContext* context, u32 msgId, u32 id) {
    ChCliChallenge* c = FindChallenge(context, id);
    if (!c && msgId)
        ChCliDrop(msgId, "ptr", id);
    return c;
}

// The flags are a parameter because CharCliChallengeSet reports those of its message, which can
// differ from c.flags. The payload carries no strings; a listener reads them by id through the
// quest queries. It is a local, so its address must not be kept after the broadcast.
void PostChallenge(u32 uiMsg, const ChCliChallenge& c, u32 flags) {
    const CharCliUiChallenge payload{c.id, c.marker, c.mapId, flags};
    ChCliBroadcast(uiMsg, &payload);
}

// False only when both coordinates are +infinity. A point of (+infinity, 5) still counts as set,
// and so does one with -infinity.
bool MarkerIsSet(const CharCliMapPoint& p) {
    return !(std::isinf(p.x) && p.x > 0) || !(std::isinf(p.y) && p.y > 0);
}

const char16_t* OrEmpty(const char16_t* text) {
    return text ? text : EMPTY;
}

// The list points at the local entry, so both are valid only while the broadcast runs.
void PostRewards(u32 uiMsg, u32 first, u32 second, u32 third) {
    CharCliRewardEntry entry;
    CharCliUiRewards   list;
    ChCliRewardList(first, second, third, &entry, &list);
    ChCliBroadcast(uiMsg, &list);
}

// A marker's id is its index in the table, and a slot in use repeats that id. Id 0, an id past the
// table and an emptied slot, whose markerId is 0, all give null.
ChCliMarker* FilledMarker(ChCliContext* context, u32 markerId) {
    if (!markerId || markerId >= context->markers.Count())
        return nullptr;
    ChCliMarker& m = context->markers[markerId];
    return m.markerId == markerId ? &m : nullptr;
}

// Copies the name pointer, not the text, so the result is good only until the marker is renamed or
// removed.
void MarkerRead(const ChCliMarker& m, CharCliMarkerInfo* out) {
    *out = {m.markerId, m.point, m.a, m.b, m.c, m.name};
}

}  // namespace

// The list keeps the address of the caller's entry, so the entry must live as long as the list.
// Values 0, 0, 5 give one entry {4, 0, 0, 5}; three zeros give count 0 and null entries, though
// entry itself is still written.
void ChCliRewardList(u32 first, u32 second, u32 third, CharCliRewardEntry* entry, CharCliUiRewards* list) {
    *entry = {4, first, second, third};
    const bool empty = !first && !second && !third;
    *list = {0, empty ? 0u : 1u, empty ? nullptr : entry};
}

// ---- Challenges ------------------------------------------------------------------------------------

void CharCliChallengeSet(u32 id, const CharCliMapPoint* point, u32 mapId, u32 flags, const char16_t* name,
                         const char16_t* text, const char16_t* extra, u32 word) {
    ChCliContext* context = ChCliGetContext();
    bool isNew;
    ChCliChallenge* c = FindOrInsert(context, id, &isNew, 0x49);
    if (!c)
        return;
    // A known challenge keeps its flags, so a description or a confirmed marker received earlier
    // stays on record. The event below carries the flags of the message all the same.
    if (isNew)
        c->flags = flags;
    ChCliStrSet(&c->name, name);
    ChCliStrSet(&c->text, text);
    ChCliStrSet(&c->extra, extra);
    c->marker = *point;
    c->mapId = mapId;
    c->word = word;
    // Unlike CharCliChallengeAdd, this message also makes the challenge the current one.
    context->currentChallenge = id;
    PostChallenge(UI_MSG_QUEST_ADDED, *c, flags);
}

// Records the completion bit first, so listeners of the removal event already find it set. An id
// out of range stops both steps, and the challenge stays listed.
void CharCliChallengeComplete(u32 id) {
    if (!BitInRange(0x4a, id))
        return;
    ChCliGetContext()->challengeBits.SetBits(id, 1, 1);
    CharCliChallengeRemove(id);
}

// Posts no event, unlike CharCliMissionSetBits.
void CharCliChallengeSetBits(u32 byteCount, const u8* bytes) {
    ChCliGetContext()->challengeBits.SetBytes(bytes, byteCount);
}

void CharCliChallengeSetDesc(u32 id, const char16_t* description, const char16_t* objectives) {
    ChCliChallenge* c = MustExist(ChCliGetContext(), 0x4c, id);
    if (!c)
        return;
    // This flag opens the description to CharCliQuestGetDesc and lets
    // CharCliChallengeSetObjectives change the objectives; without it both treat the description
    // as absent.
    c->flags |= CHAR_CHALLENGE_FLAG_DESC_FILLED;
    ChCliStrSet(&c->description, description);
    ChCliStrSet(&c->objectives, objectives);
    PostChallenge(UI_MSG_QUEST_DETAILS_CHANGED, *c, c->flags);
}

// Stores the point and flags it as confirmed without changing which challenge is current.
void CharCliChallengeConfirmMarker(u32 id, const CharCliMapPoint* point, u32 mapId) {
    ChCliChallenge* c = MustExist(ChCliGetContext(), 0x4d, id);
    if (!c)
        return;
    c->flags |= CHAR_CHALLENGE_FLAG_MARKER_SET;
    c->marker = *point;
    c->mapId = mapId;
    PostChallenge(UI_MSG_QUEST_STATE_CHANGED, *c, c->flags);
}

// The last two values change places on the way: 1, 2, 3 posts the entry {4, 1, 3, 2}.
// CharCliRewardNotice does the same under another event.
void CharCliChallengeReward(u32 first, u32 second, u32 third) {
    PostRewards(UI_MSG_QUEST_COMPLETE, first, third, second);
}

void CharCliRewardNotice(u32 first, u32 second, u32 third) {
    PostRewards(UI_MSG_QUEST_COMPLETE_POSTED, first, third, second);
}

void CharCliChallengeAdd(u32 id, u32 flags, const char16_t* name, const char16_t* text, const char16_t* extra,
                         u32 word) {
    ChCliContext* context = ChCliGetContext();
    // The flag states that description strings have arrived, and this message brings none. Only
    // CharCliChallengeSetDesc sets it, together with the strings.
    if (flags & CHAR_CHALLENGE_FLAG_DESC_FILLED) {
        ChCliDrop(0x50, "!(flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)", flags);
        return;
    }
    bool isNew;
    ChCliChallenge* c = FindOrInsert(context, id, &isNew, 0x50);
    if (!c)
        return;
    // Replaces the flags of a known challenge too. It thereby loses its description flag, and
    // CharCliQuestGetDesc answers 0 until the next CharCliChallengeSetDesc, though the old strings
    // stay owned by the record.
    c->flags = flags;
    ChCliStrSet(&c->name, name);
    ChCliStrSet(&c->text, text);
    ChCliStrSet(&c->extra, extra);
    c->word = word;
    ChCliPositionReset(&c->marker);
    c->mapId = CHAR_CHALLENGE_NO_MAP;
    PostChallenge(UI_MSG_QUEST_ADDED, *c, flags);
}

void CharCliChallengeMoveMarker(u32 id, const CharCliMapPoint* point, u32 mapId) {
    ChCliContext* context = ChCliGetContext();
    ChCliChallenge* c = MustExist(context, 0x51, id);
    if (!c)
        return;
    c->marker = *point;
    c->mapId = mapId;
    // The marker of any other challenge is stored silently; CharCliQuestSetActive posts it once
    // the player picks that challenge.
    if (id == context->currentChallenge)
        PostChallenge(UI_MSG_QUEST_ACTIVE_MARKER, *c, c->flags);
}

void CharCliChallengeRemove(u32 id) {
    ChCliContext* context = ChCliGetContext();
    TArray<ChCliChallenge>& list = context->challenges;
    const u32 at = ChCliLowerBound(list, id, ChallengeKey);
    if (at < list.Count() && list[at].id == id) {
        // The strings go first, while the record is still in place. The ordered delete then keeps
        // the list sorted for the binary search.
        ChallengeFree(&list[at]);
        list.DeleteOrdered(at);
    }
    // This and the event below also run for an id that is not listed, so listeners must accept a
    // removal of a challenge they don't know.
    if (context->currentChallenge == id)
        context->currentChallenge = 0;
    const u32 payload[1] = {id};
    ChCliBroadcast(UI_MSG_QUEST_REMOVED, payload);
}

// The server's choice of the current challenge: it posts an event but sends no request back,
// unlike CharCliQuestSetActive.
void CharCliChallengeSetActive(u32 id, const CharCliMapPoint* point, u32 mapId) {
    ChCliContext* context = ChCliGetContext();
    ChCliChallenge* c = MustExist(context, 0x53, id);
    if (!c)
        return;
    c->marker = *point;
    c->mapId = mapId;
    context->currentChallenge = id;
    PostChallenge(UI_MSG_QUEST_ACTIVE_SET, *c, c->flags);
}

void CharCliChallengeSetObjectives(u32 id, const char16_t* text) {
    ChCliChallenge* c = MustExist(ChCliGetContext(), 0x54, id);
    // An unknown id has been logged by MustExist; a challenge without its description is skipped
    // without a line.
    if (!c || !(c->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED))
        return;
    ChCliStrSet(&c->objectives, text);
    PostChallenge(UI_MSG_QUEST_DETAILS_CHANGED, *c, c->flags);
}

// The cursor is a plain index that starts at 0. Removing a challenge during the walk skips one:
// with ids 3, 7, 9, removing 3 after it was returned leaves 7 at index 0, and the next call at
// index 1 returns 9.
u32 CharCliChallengeEnum(u32* cursor) {
    const TArray<ChCliChallenge>& list = ChCliGetContext()->challenges;
    if (*cursor >= list.Count())
        return 0xFFFFFFFF;
    return list[(*cursor)++].id;
}

// ---- Quest log -------------------------------------------------------------------------------------

u32 CharCliQuestGetInfo(u32 id, CharCliQuestInfo* out) {
    // The output is filled on a miss as well. On a hit its strings belong to the record and last
    // only until the record is changed or removed.
    const ChCliChallenge* c = FindChallenge(ChCliGetContext(), id);
    if (!c) {
        *out = {EMPTY, EMPTY, 0};
        return 0;
    }
    *out = {OrEmpty(c->name), OrEmpty(c->text), c->flags};
    return 1;
}

u32 CharCliQuestGetDesc(u32 id, CharCliQuestDesc* out) {
    const ChCliChallenge* c = FindChallenge(ChCliGetContext(), id);
    if (!c || !(c->flags & CHAR_CHALLENGE_FLAG_DESC_FILLED)) {
        *out = {EMPTY, EMPTY, EMPTY, 0};
        return 0;
    }
    *out = {OrEmpty(c->description), OrEmpty(c->objectives), OrEmpty(c->extra), c->word};
    return 1;
}

u32 CharCliQuestGetActive(u32* id, CharCliMapPoint* marker, u32* mapId) {
    ChCliContext* context = ChCliGetContext();
    // The current id may name no record, as after CharCliQuestClearActive. The outputs then read
    // id 0, a reset marker and CHAR_CHALLENGE_NO_MAP; each of the three pointers may be null.
    const ChCliChallenge* c = FindChallenge(context, context->currentChallenge);
    if (id)
        *id = c ? c->id : 0;
    if (marker) {
        if (c)
            *marker = c->marker;
        else
            ChCliPositionReset(marker);
    }
    if (mapId)
        *mapId = c ? c->mapId : CHAR_CHALLENGE_NO_MAP;
    return c ? 1 : 0;
}

void CharCliQuestSetActive(u32 id) {
    ChCliContext* context = ChCliGetContext();
    ChCliChallenge* c = FindChallenge(context, id);
    if (!c)
        return;  // the quest log offers only challenges it lists
    context->currentChallenge = id;
    // With a known marker the listeners hear of it at once and the request carries 0. Without one,
    // no event is posted here and the request carries 1.
    const bool set = MarkerIsSet(c->marker);
    if (set)
        PostChallenge(UI_MSG_QUEST_ACTIVE_MARKER, *c, c->flags);
    ChCliSendQuestSetActive(id, set ? 0 : 1);
}

void CharCliQuestClearActive() {
    // Set before the broadcast, so a listener that asks for the active challenge already gets
    // none.
    ChCliGetContext()->currentChallenge = CHAR_CHALLENGE_CLEARED;
    ChCliBroadcast(UI_MSG_QUEST_ACTIVE_CLEARED, nullptr);
    ChCliSendQuestClearActive();
}

// Only asks the server. The record stays listed until CharCliChallengeRemove runs for it.
void CharCliQuestAbandon(u32 id) {
    if (FindChallenge(ChCliGetContext(), id))
        ChCliSendQuestAbandon(id);
}

void CharCliQuestShare(u32 id) {
    if (FindChallenge(ChCliGetContext(), id))
        ChCliSendQuestShare(id);
}

void CharCliQuestAdd(u32 id, u32 flags, const char16_t* name) {
    TArray<ChCliQuest>& list = ChCliGetContext()->quests;
    const u32 at = ChCliLowerBound(list, id, QuestKey);
    // A repeated id changes nothing, not even flags or text; those change through CharCliQuestMark
    // and CharCliQuestRename. Testing this before the cap keeps repeats from being logged when the
    // list is full.
    if (at < list.Count() && list[at].id == id)
        return;
    const u32 count = list.Count();
    if (count >= CHAR_QUESTS_MAX) {
        ChCliDrop(0xbb, "the quest list is full", id);
        return;
    }
    list.SetCount(count + 1);
    std::memmove((void*)(list.Ptr() + at + 1), (const void*)(list.Ptr() + at), (size_t)(count - at) * sizeof(ChCliQuest));
    // The slot still holds the bytes of the record just moved up, including its text pointer. The
    // whole record is therefore overwritten with a fresh copy; ChCliStrSet here would work on a
    // string that the next record owns.
    list[at] = {id, ChCliStrDup(name), flags};
    const CharCliUiQuestAdded payload{id, flags, list[at].text};
    ChCliBroadcast(UI_MSG_OBJECTIVE_ADDED, &payload);
}

void CharCliQuestMark(u32 id) {
    ChCliQuest* q = ChCliFind(ChCliGetContext()->quests, id, QuestKey);
    if (!q)
        return;
    // The event carries only the id, so listeners read the new flags through CharCliQuestEntryGet.
    // An id not in the list is ignored without a line.
    q->flags |= 2;
    const u32 payload[1] = {id};
    ChCliBroadcast(UI_MSG_OBJECTIVE_COMPLETED, payload);
}

void CharCliQuestRename(u32 id, const char16_t* name) {
    ChCliQuest* q = ChCliFind(ChCliGetContext()->quests, id, QuestKey);
    if (!q)
        return;
    ChCliStrSet(&q->text, name);
    const u32 payload[1] = {id};
    ChCliBroadcast(UI_MSG_OBJECTIVE_TEXT_CHANGED, payload);
}

u32 CharCliQuestEnum(u32* cursor) {
    const TArray<ChCliQuest>& list = ChCliGetContext()->quests;
    if (*cursor >= list.Count())
        return 0xFFFFFFFF;
    return list[(*cursor)++].id;
}

u32 CharCliQuestEntryGet(u32 id, CharCliQuestEntryInfo* out) {
    const ChCliQuest* q = ChCliFind(ChCliGetContext()->quests, id, QuestKey);
    if (!q) {
        *out = {EMPTY, 0};
        return 0;
    }
    *out = {OrEmpty(q->text), q->flags};
    return 1;
}

// ---- Markers -------------------------------------------------------------------------------------

void CharCliMarkerSet(u32 markerId, const CharCliMapPoint* point, u32 a, u32 b, u32 c, const char16_t* name) {
    ChCliContext* context = ChCliGetContext();
    // Id 0 marks an empty slot, so it can't name a marker. The upper limit bounds the table, which
    // is as long as its highest id requires.
    if (!markerId || markerId >= CHAR_CLI_MARKER_LIMIT) {
        ChCliDrop(0x8d, "marker id 0 or at or above the marker table limit", markerId);
        return;
    }
    TArray<ChCliMarker>& markers = context->markers;
    // The table must reach index markerId, not just gain one slot: id 9 in a table of 4 needs
    // slots 4 to 9. Those in between count as empty only while their markerId is 0.
    if (markerId >= markers.Count())
        markers.GrowTo(markerId, true);
    ChCliMarker& m = markers[markerId];
    m.markerId = markerId;
    m.point = *point;
    m.a = a;
    m.b = b;
    m.c = c;
    ChCliStrSet(&m.name, name);
    ChCliBroadcastValue(UI_MSG_MAP_MARKER_CHANGED, markerId);
}

void CharCliMarkerRemove(u32 markerId) {
    ChCliMarker* m = FilledMarker(ChCliGetContext(), markerId);
    if (!m)
        return;
    MemFree(m->name);
    // Zeroing markerId empties the slot and zeroing name drops the freed pointer. The table keeps
    // its length, since the other markers are found by index.
    std::memset((void*)m, 0, sizeof(*m));
    ChCliBroadcastValue(UI_MSG_MAP_MARKER_CHANGED, markerId);
}

void CharCliMarkerSetA(u32 markerId, u32 a) {
    ChCliMarker* m = FilledMarker(ChCliGetContext(), markerId);
    if (!m)
        return;
    m->a = a;
    ChCliBroadcastValue(UI_MSG_MAP_MARKER_CHANGED, markerId);
}

void CharCliMarkerSetC(u32 markerId, u32 c) {
    ChCliMarker* m = FilledMarker(ChCliGetContext(), markerId);
    if (!m)
        return;
    m->c = c;
    ChCliBroadcastValue(UI_MSG_MAP_MARKER_CHANGED, markerId);
}

// The cursor is a slot index, not a count of markers. It is moved past the slot returned, so the
// next call resumes behind it; at the end out is left untouched.
u32 CharCliMarkerEnum(u32* cursor, CharCliMarkerInfo* out) {
    const TArray<ChCliMarker>& markers = ChCliGetContext()->markers;
    for (; *cursor < markers.Count(); ++*cursor) {
        if (markers[*cursor].markerId) {
            MarkerRead(markers[(*cursor)++], out);
            return 1;
        }
    }
    return 0;
}

u32 CharCliMarkerGet(u32 markerId, CharCliMarkerInfo* out) {
    const ChCliMarker* m = FilledMarker(ChCliGetContext(), markerId);
    if (!m) {
        // On a miss the name is null, unlike the quest queries, which give an empty text.
        std::memset((void*)out, 0, sizeof(*out));
        return 0;
    }
    MarkerRead(*m, out);
    return 1;
}

bool ChCliMarkerGetPoint(u32 marker, ChCliPosition* out) {
    const ChCliMarker* m = FilledMarker(ChCliGetContext(), marker);
    if (!m)
        return false;
    *out = m->point;
    return true;
}

// ---- Bits ----------------------------------------------------------------------------------------

void CharCliMissionSetBits(const CharCliByteList lists[5]) {
    ChCliContext* context = ChCliGetContext();
    for (u32 i = 0; i < CHAR_CLI_MISSION_BIT_ARRAYS; ++i)
        context->missionBits[i].SetBytes(lists[i].bytes, lists[i].count);
    // One event after all sets are loaded, so no listener sees a mix of old and new sets.
    ChCliBroadcast(UI_MSG_MISSION_BITS_CHANGED, nullptr);
}

void CharCliMissionSetStatus(u32 missionId, u32 flags) {
    if (!BitInRange(0x95, missionId))
        return;
    ChCliContext* context = ChCliGetContext();
    // Bit 4 of the flags picks the pair, sets 0 and 1 or sets 2 and 3; bits 1 and 2 are the values
    // written to it. Flags 6 clear the mission's bit in set 2 and set it in set 3.
    CBitArray* pair = context->missionBits + ((flags & 4) ? 2 : 0);
    pair[0].SetBits(missionId, 1, flags & 1);
    pair[1].SetBits(missionId, 1, (flags >> 1) & 1);
    ChCliBroadcast(UI_MSG_MISSION_BITS_CHANGED, nullptr);
}

void CharCliMissionMark(u32 missionId, u32 value) {
    if (!BitInRange(0x99, missionId))
        return;
    ChCliGetContext()->missionBits[4].SetBits(missionId, 1, 1);
    // The value is not stored; it reaches listeners only through this payload.
    const CharCliUiMissionMark payload{missionId, value};
    ChCliBroadcast(UI_MSG_MISSION_MARKED, &payload);
}

u32 CharCliMissionGetStatus(u32 missionId) {
    const CBitArray* bits = ChCliGetContext()->missionBits;
    // The order is the reverse of CharCliMissionSetStatus: set 0 gives bit 1 of the result and set
    // 1 gives bit 0. A status set with flags 1 reads back as 2, and flags 2 as 1.
    return bits[1].TestBit(missionId) | bits[0].TestBit(missionId) << 1;
}

u32 CharCliMissionGetStatusAlt(u32 missionId) {
    const CBitArray* bits = ChCliGetContext()->missionBits;
    // Same order on the second pair: flags 5 reads back here as 2.
    return bits[3].TestBit(missionId) | bits[2].TestBit(missionId) << 1;
}

// The numbers in these names run one above the index, and CharCliMissionGetBitsAlt stands for
// index 2. The references are to the context's own sets, so later messages show through them.
const CBitArray& CharCliMissionGetSet1() {
    return ChCliGetContext()->missionBits[0];
}
const CBitArray& CharCliMissionGetSet2() {
    return ChCliGetContext()->missionBits[1];
}
const CBitArray& CharCliMissionGetBitsAlt() {
    return ChCliGetContext()->missionBits[2];
}
const CBitArray& CharCliMissionGetSet4() {
    return ChCliGetContext()->missionBits[3];
}
const CBitArray& CharCliMissionGetSet5() {
    return ChCliGetContext()->missionBits[4];
}
const CBitArray& CharCliGetChallengeBits() {
    return ChCliGetContext()->challengeBits;
}
const CBitArray& CharCliGetUnlockBits() {
    return ChCliGetContext()->unlockBits;
}

void CharCliUnlockSetBits(u32 byteCount, const u8* bytes) {
    ChCliGetContext()->unlockBits.SetBytes(bytes, byteCount);
}

void CharCliUnlockSet(u32 bit, u32 second, u32 third) {
    if (!BitInRange(0xfb, bit))
        return;
    ChCliGetContext()->unlockBits.SetBits(bit, 1, 1);
    // The values fill the first and third fields, with 0 between them. The list has one entry even
    // when both are 0, unlike ChCliRewardList, and the unlocked bit is not part of the payload.
    const CharCliRewardEntry entry{4, second, 0, third};
    const CharCliUiRewards   list{0, 1, &entry};
    ChCliBroadcast(UI_MSG_MISSION_COMPLETE_PARTY, &list);
}

// ---- Downloads and the map ping point ------------------------------------------------------------

void CharCliDownloadAdd(u32 fileId) {
    if (!fileId) {  // names no file; the file client would assert on a request for it
        ChCliDrop(0x6a, "file id 0", fileId);
        return;
    }
    TArray<u32>& list = ChCliGetContext()->downloads;
    const u32 at = ChCliLowerBound(list, fileId, [](u32 v) { return v; });
    // The list remembers what was requested, so a file is requested once until ChCliChallengeReset
    // empties it.
    if (at < list.Count() && list[at] == fileId)
        return;
    const u32 count = list.Count();
    if (count >= CHAR_DOWNLOADS_MAX) {
        ChCliDrop(0x6a, "the download list is full", fileId);
        return;
    }
    list.SetCount(count + 1);
    std::memmove(list.Ptr() + at + 1, list.Ptr() + at, (size_t)(count - at) * 4);
    list[at] = fileId;
    DownloadRequest(1, &fileId, DOWNLOAD_FLAGS);
}

void CharCliSetMapPoint(const CharCliMapPoint* point) {
    ChCliContext* context = ChCliGetContext();
    context->mapPoint = *point;
    // Posts the stored copy, so listeners see the same point as CharCliGetMapPoint gives.
    ChCliBroadcast(UI_MSG_MAP_PING, &context->mapPoint);
}

void CharCliGetMapPoint(CharCliMapPoint* out) {
    *out = ChCliGetContext()->mapPoint;
}

// Posts no events. Strings are freed before each count drops to 0, because the records don't free
// them and the pointers would be lost.
void ChCliChallengeReset(ChCliContext* context) {
    for (ChCliChallenge& c : context->challenges)
        ChallengeFree(&c);
    context->challenges.SetCount(0);
    context->currentChallenge = 0;
    for (ChCliMarker& m : context->markers)
        MemFree(m.name);
    context->markers.SetCount(0);
    context->downloads.SetCount(0);
    ChCliPositionReset(&context->mapPoint);
    ChCliExploreAbandon(context);
}
