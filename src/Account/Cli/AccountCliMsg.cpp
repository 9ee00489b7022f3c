// The account messages of the game connection: their receive layouts, registration and handlers,
// and the PvP unlock sets they keep.
#include "Account/Cli/AccountCli.h"
#include "Account/Cli/AccountCliContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstItemPvp.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <cstring>

namespace {

// The field words of the receive layouts. U16 and U8 give the size on the wire in bytes; in the
// record each field takes a full u32, which is why the record structs below hold nothing narrower
// for them.
constexpr u32 U32 = MsgFieldWord(MSG_FIELD_U32, 0, 0);
constexpr u32 U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 U8 = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 Words(u32 n) { return MsgFieldWord(MSG_FIELD_VARCOUNT, 2, n); }
constexpr u32 VAR = MsgFieldWord(MSG_FIELD_VAR, 0, 0);
constexpr u32 Repeat(u32 n) { return MsgFieldWord(MSG_FIELD_STRUCT, 0, n); }

constexpr u32 NOTICE_CHARS = 122;
constexpr u32 HERO_WORDS = 8;
constexpr u32 SKILL_WORDS = 128;
constexpr u32 UNLOCK_VALUES = 64;

#define LAYOUT(name, ...) const u32 name[] = {__VA_ARGS__}
#define RECV(name, proc) {name, (u32)(sizeof(name) / sizeof(name[0])), proc}

// The first word of a layout is the message id, and each record starts with an id field to match.
// The fields after it must stay in step with the struct that the message's handler casts to.
LAYOUT(s0f, 0x0f, U16, U16, U16);
LAYOUT(s10, 0x10, U8);
LAYOUT(s11, 0x11, U16);
LAYOUT(s12, 0x12, U16);
LAYOUT(s16, 0x16, MsgFieldString(NOTICE_CHARS));
LAYOUT(s17, 0x17, U8, U8, U32, U32, U8);
LAYOUT(s18, 0x18, Words(HERO_WORDS), VAR);
LAYOUT(s19, 0x19, U16, U8, Repeat(UNLOCK_VALUES), U32);
LAYOUT(s1a, 0x1a, U16, Repeat(UNLOCK_VALUES), U32);
LAYOUT(s1b, 0x1b);
LAYOUT(s1c, 0x1c, U16, U8);
LAYOUT(s1d, 0x1d, Words(SKILL_WORDS), VAR);

#pragma pack(push, 1)
// A record mirrors its layout field by field: the id and three widened U16 fields make the 16
// bytes asserted below.
struct RecFeature {  // 0x0f
    u32 id, feature, total, used;
};
struct RecValue {  // 0x10, 0x11, 0x12
    u32 id, value;
};
struct RecNotice {  // 0x16
    u32      id;
    char16_t text[NOTICE_CHARS];
};
struct RecHeroUnlocked {  // 0x17
    u32 id, hero, value, lookA, lookB, quiet;
};
template <u32 N>
struct RecWords {  // 0x18, 0x1d
    // The count says how many of the N words arrived. For heroes this is 8 bytes of header and 8
    // words of 4 bytes, 40 in all.
    u32 id, count;
    u32 words[N];
};
struct RecUnlockSet {  // 0x19
    u32 id, unlockIndex, quiet, count;
    u32 values[UNLOCK_VALUES];
};
struct RecUnlockPending {  // 0x1a
    u32 id, unlockIndex, count;
    u32 values[UNLOCK_VALUES];
};
struct RecSkillUnlocked {  // 0x1c
    u32 id, skill, quiet;
};
#pragma pack(pop)
// The handlers cast raw records to these structs, so a changed size must stop the build rather
// than shift the fields that are read.
static_assert(sizeof(RecFeature) == 16 && sizeof(RecNotice) == 4 + 2 * NOTICE_CHARS && sizeof(RecHeroUnlocked) == 24);
static_assert(sizeof(RecWords<HERO_WORDS>) == 40 && sizeof(RecUnlockSet) == 16 + 256 && sizeof(RecUnlockPending) == 12 + 256);

// A copy of the item client's table: it hands the table over from its start-up code, where the
// table lies on the stack.
AccountCliItemProcs s_itemProcs = {};

// An unlock index the tables know; the item client's rows end at ITEM_PVP_UNLOCK_COUNT.
bool UnlockIndexKnown(u32 msgId, u32 unlockIndex) {
    // An index equal to ITEM_PVP_UNLOCK_COUNT is already refused. The handlers then return 1, as
    // they do on success, so the message is skipped and nothing changes.
    if (unlockIndex < ITEM_PVP_UNLOCK_COUNT)
        return true;
    LogMsg(LOG_ERROR, "AccountCli: message 0x%x dropped: unlock index %u beyond the unlock table", msgId, unlockIndex);
    return false;
}

// Needs entries in ascending order, which holds for the committed set. Pending entries stand in
// order of arrival until the commit sorts them, so they are not searched this way.
u32 UnlockLowerBound(const TArray<AcctCliUnlock>& entries, u32 unlockIndex) {
    u32 lo = 0, hi = entries.Count();
    while (lo < hi) {
        const u32 mid = (lo + hi) / 2;
        if (entries[mid].unlockIndex < unlockIndex)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Takes an entry's values out of the set's value array, moving down the values behind them and
// the entries that point there, so that the array holds no more than the entries' own values.
void DropValues(AcctCliUnlockSet* set, const AcctCliUnlock& dropped) {
    if (!dropped.valueCount)
        return;
    // With 10 values and a dropped entry at 2 with 3 values, end is 5: the five values from 5 on
    // move to 2, the count becomes 7, and an entry that pointed to 5 points to 2.
    const u32 end = dropped.firstValue + dropped.valueCount;
    ASSERT(end <= set->values.Count());
    u32* values = set->values.Ptr();
    // Source and target can overlap, which memmove allows and memcpy does not.
    std::memmove(values + dropped.firstValue, values + end, (set->values.Count() - end) * sizeof(u32));
    set->values.Trim(set->values.Count() - dropped.valueCount);
    for (AcctCliUnlock& entry : set->entries) {
        if (entry.firstValue >= end)
            entry.firstValue -= dropped.valueCount;
    }
}

// Gives an entry of the set new values: in place when their count is the same, else at the end.
void PutValues(AcctCliUnlockSet* set, AcctCliUnlock* entry, const u32* values, u32 count) {
    if (entry->valueCount != count) {
        // A copy, because DropValues still needs the old range after the entry's own count has
        // been cleared.
        const AcctCliUnlock old = *entry;
        entry->valueCount = 0;  // not moved by its own drop
        DropValues(set, old);
        // Read after the drop, which shortens the array. With 10 values, an old count of 3 and a
        // new count of 2, the drop leaves 7, the entry starts at 7 and the array ends at 9.
        entry->firstValue = set->values.Count();
        entry->valueCount = count;
        set->values.Append(values, count);
        return;
    }
    for (u32 n = 0; n < count; ++n)
        set->values[entry->firstValue + n] = values[n];
}

void ReplaceBits(CBitArray* bits, const u32* words, u32 count) {
    // The count is in 32-bit words and SetBytes takes bytes, so 8 words are passed as 32.
    bits->SetBytes(words, count * 4);
}

void ClearSet(AcctCliUnlockSet* set) {
    // Values, entries and bits go together: a bit left set without its entry would trip the
    // asserts of the code that looks the entry up.
    set->values.Free();
    set->entries.Free();
    set->bits.Clear();
}

void SetBit(CBitArray* bits, u32 bit, u32 value) {
    bits->SetBits(bit, 1, value);
}

int OnFeature(const void* record, void*) {  // 0x0f
    const RecFeature* r = (const RecFeature*)record;
    // The context is changed before the broadcast, so a listener that asks for the feature's total
    // gets the new one. The other handlers keep the same order.
    AcctCliSetFeature(AcctCliGetContext(), r->feature, r->total, r->used);
    const AccountCliFeatureMsg msg = {r->feature, r->total, r->used};
    AcctCliBroadcast(UI_MSG_ACCOUNT_FEATURE, &msg);
    return 1;
}

int OnHeroLocked(const void* record, void*) {  // 0x10
    const AccountCliHeroMsg msg = {((const RecValue*)record)->value};
    SetBit(&AcctCliGetContext()->m_unlockedHeroes, msg.hero, 0);
    AcctCliBroadcast(UI_MSG_ACCOUNT_HERO_LOCKED, &msg);
    return 1;
}

int OnUnlockRemoved(const void* record, void*) {  // 0x11
    const u32 unlockIndex = ((const RecValue*)record)->value;
    if (!UnlockIndexKnown(0x11, unlockIndex))
        return 1;
    AcctCliUnlockSet& set = AcctCliGetContext()->m_unlocks;
    // An unlock that is not held has no entry to remove, and nothing is announced for it.
    if (!set.bits.TestBit(unlockIndex))
        return 1;
    SetBit(&set.bits, unlockIndex, 0);
    const u32 at = UnlockLowerBound(set.entries, unlockIndex);
    ASSERT_MSG(at < set.entries.Count() && set.entries[at].unlockIndex == unlockIndex, "deleted");
    // Copied before the delete, since the entries behind it move into its slot while DropValues
    // still needs its range of values.
    const AcctCliUnlock removed = set.entries[at];
    // The ordered delete keeps the entries ascending for the binary search. It comes before
    // DropValues, so that only the remaining entries are adjusted.
    set.entries.DeleteOrdered(at);
    DropValues(&set, removed);
    const AccountCliUnlockRemovedMsg msg = {unlockIndex};
    AcctCliBroadcast(UI_MSG_ACCOUNT_UNLOCK_REMOVED, &msg);
    return 1;
}

int OnSkillLocked(const void* record, void*) {  // 0x12
    const AccountCliSkillMsg msg = {((const RecValue*)record)->value, 0};
    SetBit(&AcctCliGetContext()->m_unlockedSkills, msg.skill, 0);
    AcctCliBroadcast(UI_MSG_ACCOUNT_SKILL_LOCKED, &msg);
    return 1;
}

int OnNotice(const void* record, void*) {  // 0x16
    // The message parameter is the text inside the received record itself; no copy is made here.
    AcctCliBroadcast(UI_MSG_ACCOUNT_NOTICE, ((const RecNotice*)record)->text);
    return 1;
}

int OnHeroUnlocked(const void* record, void*) {  // 0x17
    const RecHeroUnlocked* r = (const RecHeroUnlocked*)record;
    SetBit(&AcctCliGetContext()->m_unlockedHeroes, r->hero, 1);
    // The quiet field suppresses the announcement only; the hero's bit is set in either case.
    if (!r->quiet) {
        const AccountCliHeroUnlockedMsg msg = {r->hero, r->value, r->lookA, r->lookB};
        AcctCliBroadcast(UI_MSG_ACCOUNT_HERO_UNLOCKED, &msg);
    }
    return 1;
}

int OnHeroes(const void* record, void*) {  // 0x18
    const RecWords<HERO_WORDS>* r = (const RecWords<HERO_WORDS>*)record;
    // The whole list arrives at once, so the words are handed over as the new bits instead of
    // being merged one by one. The broadcast carries no data, and listeners read the context.
    ReplaceBits(&AcctCliGetContext()->m_unlockedHeroes, r->words, r->count);
    AcctCliBroadcast(UI_MSG_ACCOUNT_HEROES, nullptr);
    return 1;
}

int OnUnlockSet(const void* record, void*) {  // 0x19
    const RecUnlockSet* r = (const RecUnlockSet*)record;
    if (!UnlockIndexKnown(0x19, r->unlockIndex))
        return 1;
    AcctCliUnlockSet& set = AcctCliGetContext()->m_unlocks;
    // Bit and entry are set in the same call, because AccountCliUnlockGetText asserts that a set
    // bit has an entry.
    SetBit(&set.bits, r->unlockIndex, 1);
    const u32 at = UnlockLowerBound(set.entries, r->unlockIndex);
    if (at < set.entries.Count() && set.entries[at].unlockIndex == r->unlockIndex) {
        PutValues(&set, &set.entries[at], r->values, r->count);
    } else {
        // The entry is given the present value count as its start, and the append then puts the
        // values exactly there: with 9 values held and 2 arriving, the entry starts at 9 and the
        // array grows to 11. Entries are sorted by unlock index, while values stay in the order
        // they were added.
        set.entries.Insert(at, {r->unlockIndex, set.values.Count(), r->count});
        set.values.Append(r->values, r->count);
    }
    if (!r->quiet) {
        AccountCliUnlockAddedMsg msg = {r->unlockIndex, nullptr, nullptr, ConstItemPvpGetUnlock(r->unlockIndex)->fileId};
        // Must follow the update above: the text is built from the committed entry, so an earlier
        // call would describe the old values or the table's own.
        AccountCliUnlockGetText(r->unlockIndex, 1, &msg.text, &msg.secondText);
        AcctCliBroadcast(UI_MSG_ACCOUNT_UNLOCK_ADDED, &msg);
    }
    return 1;
}

int OnUnlockPending(const void* record, void*) {  // 0x1a
    const RecUnlockPending* r = (const RecUnlockPending*)record;
    if (!UnlockIndexKnown(0x1a, r->unlockIndex))
        return 1;
    AcctCliUnlockSet& pending = AcctCliGetContext()->m_pendingUnlocks;
    // An unlock sent again replaces its entry's values (the last one counts, as with 0x19), so the
    // run holds at most one entry per unlock however long the server sends before its commit.
    if (pending.bits.TestBit(r->unlockIndex)) {
        // Scanned from the front, because pending entries are not sorted. The bit test before it
        // spares new unlocks the scan.
        for (AcctCliUnlock& entry : pending.entries) {
            if (entry.unlockIndex == r->unlockIndex) {
                PutValues(&pending, &entry, r->values, r->count);
                return 1;
            }
        }
        ASSERT_MSG(false, "pending entry");
    }
    SetBit(&pending.bits, r->unlockIndex, 1);
    // The value count is taken before the append and so names the place where this entry's values
    // will start.
    pending.entries.Add({r->unlockIndex, pending.values.Count(), r->count});
    pending.values.Append(r->values, r->count);
    return 1;
}

int OnUnlocksCommit(const void*, void*) {  // 0x1b
    // Turns the pending run into the committed set: sort, drop repeats, copy over, clear the run,
    // announce. The copy replaces the committed entries and values as a whole, so an entry that an
    // earlier 0x19 added and the run lacks is gone afterwards.
    AcctCliContext* context = AcctCliGetContext();
    AcctCliUnlockSet& pending = context->m_pendingUnlocks;
    // Lookups search the entries by binary search: a list that arrived out of order is sorted
    // here (stably; the values stay where the entries point). A repeated unlock keeps its last
    // entry, as a later 0x19 would have replaced it.
    AcctCliUnlock* first = pending.entries.Ptr();
    AcctCliUnlock* last = first + pending.entries.Count();
    std::stable_sort(first, last, [](const AcctCliUnlock& a, const AcctCliUnlock& b) { return a.unlockIndex < b.unlockIndex; });
    u32 kept = 0;
    // Of equal neighbours the last one is kept. For indices 3, 3, 7 the first is skipped, the
    // second goes to slot 0 and the third to slot 1, leaving kept at 2. As kept does not pass n,
    // no entry is overwritten before it is read.
    for (u32 n = 0; n < pending.entries.Count(); ++n) {
        if (n + 1 < pending.entries.Count() && pending.entries[n + 1].unlockIndex == pending.entries[n].unlockIndex)
            continue;
        pending.entries[kept++] = pending.entries[n];
    }
    pending.entries.Trim(kept);

    AcctCliUnlockSet& committed = context->m_unlocks;
    // Values and entries are copied as a pair, since an entry's firstValue has meaning only in the
    // array it was made for.
    committed.values.Assign(pending.values);
    committed.entries.Assign(pending.entries);
    committed.bits.SetBytes(pending.bits.Words(), pending.bits.Bytes());
    // Comes after the copies, which read from the pending set; the next run then starts empty.
    ClearSet(&pending);
    // Set before the broadcast, so that a listener calling AccountCliUnlocksReceived already gets
    // a non-zero answer. AccountCliReset does not clear it.
    context->flags |= ACCT_CLI_FLAG_UNLOCKS_RECEIVED;
    AcctCliBroadcast(UI_MSG_ACCOUNT_UNLOCKS, nullptr);
    return 1;
}

int OnSkillUnlocked(const void* record, void*) {  // 0x1c
    const RecSkillUnlocked* r = (const RecSkillUnlocked*)record;
    SetBit(&AcctCliGetContext()->m_unlockedSkills, r->skill, 1);
    if (!r->quiet) {
        const AccountCliSkillMsg msg = {r->skill, 0};
        AcctCliBroadcast(UI_MSG_ACCOUNT_SKILL_UNLOCKED, &msg);
    }
    return 1;
}

int OnSkills(const void* record, void*) {  // 0x1d
    const RecWords<SKILL_WORDS>* r = (const RecWords<SKILL_WORDS>*)record;
    ReplaceBits(&AcctCliGetContext()->m_unlockedSkills, r->words, r->count);
    AcctCliBroadcast(UI_MSG_ACCOUNT_SKILLS, nullptr);
    return 1;
}

// Pairs each layout with its handler. The handlers cast without a check, so a layout paired with
// the wrong handler would be read as another record.
const MsgRecvDef s_recvDefs[] = {
    RECV(s0f, OnFeature),       RECV(s10, OnHeroLocked),   RECV(s11, OnUnlockRemoved), RECV(s12, OnSkillLocked),
    RECV(s16, OnNotice),        RECV(s17, OnHeroUnlocked), RECV(s18, OnHeroes),        RECV(s19, OnUnlockSet),
    RECV(s1a, OnUnlockPending), RECV(s1b, OnUnlocksCommit), RECV(s1c, OnSkillUnlocked), RECV(s1d, OnSkills),
};

}  // namespace

// The account messages join the game channel at static initialisation, beside the queries every
// user of the account client calls, so that whatever reads the account links the registration.
const struct AcctCliChannel {
    // Runs during static initialisation and reads s_recvDefs, which stands above it in the same
    // file and is therefore ready by then.
    AcctCliChannel() { MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, nullptr, 0, s_recvDefs, ARRAY_COUNT(s_recvDefs)); }
} s_acctCliChannel;

const AcctCliUnlock* AcctCliFindUnlock(const AcctCliContext* context, u32 unlockIndex) {
    const TArray<AcctCliUnlock>& entries = context->m_unlocks.entries;
    // The result points into the entry array, so it should not be held across a message that
    // inserts or deletes entries.
    const u32 at = UnlockLowerBound(entries, unlockIndex);
    return at < entries.Count() && entries[at].unlockIndex == unlockIndex ? &entries[at] : nullptr;
}

void AccountCliGetUnlocks(const CBitArray** unlocks) {
    // The caller gets the live bits and not a copy: later messages change what it sees.
    ASSERT(unlocks);
    *unlocks = &AcctCliGetContext()->m_unlocks.bits;
}

void AccountCliGetUnlockedSkills(const CBitArray** unlockedSkills) {
    ASSERT(unlockedSkills);
    *unlockedSkills = &AcctCliGetContext()->m_unlockedSkills;
}

u32 AccountCliUnlocksReceived() {
    // The result is the masked flag, so callers should test it for non-zero.
    return AcctCliGetContext()->flags & ACCT_CLI_FLAG_UNLOCKS_RECEIVED;
}

const char16_t* AccountCliUnlockGetText(u32 unlockIndex, u32 flags, const char16_t** text, const char16_t** secondText) {
    ASSERT(text);
    ASSERT(secondText);
    *text = nullptr;
    *secondText = nullptr;
    ASSERT_MSG(unlockIndex < ITEM_PVP_UNLOCK_COUNT, "unlockIndex < ITEM_PVP_UNLOCK_COUNT");
    const AcctCliContext* context = AcctCliGetContext();
    u32        valueCount;
    const u32* values;
    // An unlock the account holds is described by the values the server sent, any other by the
    // mods of its row in the constant table.
    if (context->m_unlocks.bits.TestBit(unlockIndex)) {
        const AcctCliUnlock* entry = AcctCliFindUnlock(context, unlockIndex);
        ASSERT_MSG(entry, "unlock");
        valueCount = entry->valueCount;
        // firstValue is an index, turned into a pointer only here, because the array's storage can
        // move as values are added.
        values = context->m_unlocks.values.Ptr() + entry->firstValue;
    } else {
        const ItemPvpUnlock* row = ConstItemPvpGetUnlock(unlockIndex);
        valueCount = row->modCount;
        values = row->mods;
    }
    // Without the item client's function there is no text: the result is null, and both outputs
    // keep the null set above.
    if (!s_itemProcs.pvpUnlockGetText)
        return nullptr;
    return s_itemProcs.pvpUnlockGetText(unlockIndex, flags, valueCount, values, text, secondText);
}

void AccountCliReset() {
    AcctCliContext* context = AcctCliGetContext();
    // Features and a half-received unlock run are dropped. Committed unlocks, heroes, skills,
    // templates and the flags stay as they are.
    context->m_features.Free();
    ClearSet(&context->m_pendingUnlocks);
}

void AccountCliSetItemProcs(const AccountCliItemProcs* procs) {
    // A null table empties the copy, after which AccountCliUnlockGetText returns null.
    s_itemProcs = procs ? *procs : AccountCliItemProcs{};
}
