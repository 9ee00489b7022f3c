// Party search: the listed parties' entries, the own entry's id and the join requests both ways,
// with the leader's listing and request messages; and the candidate lists of maps with several
// choices.
#include "Party/Cli/PartyCliContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"
#include "Const/ConstUiMsgIds.h"

#include <cstring>

namespace {

constexpr u32 MSG_C_CANDIDATES      = 0x9a;
constexpr u32 MSG_C_SEARCH_SET      = 0xaa;
constexpr u32 MSG_C_SEARCH_REMOVE   = 0xab;
constexpr u32 MSG_C_SEARCH_REQUEST  = 0xac;
constexpr u32 MSG_C_SEARCH_CANCEL   = 0xad;
constexpr u32 MSG_C_SEARCH_CATEGORY = 0xae;

#pragma pack(push, 1)
// The words arrive in the order of the message, not of PartyCliSearchEntry, so the handler copies
// field by field. Packed size: 8 words, 64 and 40 bytes of text, then 4 words, 32 + 64 + 40 + 16 =
// 152.
struct RecEntry {  // 0x1de
    u32      id, searchId, districtNumber, districtLanguage, valueC, valueD, category, valueB;
    char16_t description[32];
    char16_t leaderName[20];
    u32      primaryProfession, secondaryProfession, level, sortKey;
};
// Both arrays have a fixed 16 places in the message; count and count2 say how many of them are
// filled, each for its own array.
struct RecCandidates {  // 0x1d7
    u32 id, count;
    u16 mapIds[16];
    u32 count2;
    u32 triples[16][3];
};
#pragma pack(pop)
static_assert(sizeof(RecEntry) == 152 && sizeof(RecCandidates) == 236);

PartyCliSearch& Search() {
    return PartyCliGetContext()->search;
}

// Null stands for both an id past the table and a slot whose party was removed, so callers need no
// range check of their own. The table keeps ownership, and the pointer dies with the entry.
PartyCliSearchEntry* Entry(u32 searchId) {
    PartyCliSearch& search = Search();
    return searchId < search.entries.size() ? search.entries[searchId].get() : nullptr;
}

// Clearing a bit beyond the words the array holds is skipped, since there is nothing stored to
// clear: with two words, clearing bit 64 does nothing, while setting it goes through.
void SetBit(CBitArray& bits, u32 bit, u32 value) {
    if (value || bit < bits.Count() * 32) {
        bits.SetBits(bit, 1, value);
        bits.Trim(bits.Count());
    }
}

void BroadcastWord(u32 msgId, u32 value) {
    PartyCliBroadcast(msgId, &value);
}

// Mask bits: 1 for valueC and valueD, 2 for valueB, 4 for the category; 0 means the whole entry
// was rewritten. The payload lives on this stack frame, so a receiver must copy what it keeps.
void BroadcastChanged(const PartyCliSearchEntry* entry, u32 mask) {
    const PartyCliSearchChangedMsg payload = {entry, mask};
    PartyCliBroadcast(UI_MSG_PARTY_SEARCH_CHANGED, &payload);
}

}  // namespace

// Clearing destroys the entries, so pointers handed out by the queries end here. The shrink then
// asks the vector to give back its slot storage too, which clear alone keeps.
void PartyCliResetSearch(PyCliContext* context) {
    context->search.entries.clear();
    context->search.entries.shrink_to_fit();
}

// ---- Server messages -------------------------------------------------------------------------------
int PartyCliOnSearchId(const void* record, void*) {  // 0x1df
    PartyCliSearch& search = Search();
    search.searchId = ((const PartyCliRecWords*)record)->w[0];
    // Both request sets are relative to the own entry, so they mean nothing under a new id. They
    // are emptied before the broadcast, so a receiver that queries them sees no requests.
    search.requestsTo.Clear();
    search.requestsFrom.Clear();
    BroadcastWord(UI_MSG_PARTY_SEARCH_ID, search.searchId);
    return 1;
}

// Adds or rewrites the entry in the slot its id names. An id of 7 with 3 slots grows the table to
// 8 and leaves slots 3 to 6 null. Growth moves the owning pointers but not the entries, so entry
// pointers held elsewhere stay good.
int PartyCliOnSearchEntry(const void* record, void*) {  // 0x1de
    const RecEntry* r = (const RecEntry*)record;
    PartyCliSearch& search = Search();
    if (r->searchId >= search.entries.size())
        search.entries.resize(r->searchId + 1);
    auto& slot = search.entries[r->searchId];
    const bool added = !slot;
    if (added)
        slot = std::make_unique<PartyCliSearchEntry>();
    // An update reuses the same object, so its address does not change.
    PartyCliSearchEntry* e = slot.get();
    e->searchId = r->searchId;
    e->category = r->category;
    e->valueB = r->valueB;
    e->districtNumber = r->districtNumber;
    e->districtLanguage = r->districtLanguage;
    e->valueC = r->valueC;
    e->valueD = r->valueD;
    StrCopy(e->description, r->description, 32);
    StrCopy(e->leaderName, r->leaderName, 20);
    e->primaryProfession = r->primaryProfession;
    e->secondaryProfession = r->secondaryProfession;
    e->level = r->level;
    e->sortKey = r->sortKey;
    // The added message carries the address of the entry pointer, whereas the changed message
    // carries a struct with the pointer and a mask; receivers must unpack them differently.
    if (added)
        PartyCliBroadcast(UI_MSG_PARTY_SEARCH_ADDED, &e);
    else
        BroadcastChanged(e, 0);
    return 1;
}

int PartyCliOnSearchValues(const void* record, void*) {  // 0x1e1 {searchId, valueC, valueD}
    const PartyCliRecWords* r = (const PartyCliRecWords*)record;
    if (r->w[0] >= Search().entries.size())
        return PartyCliReject(r->id, "search id beyond the table", r->w[0]);
    // An id inside the table whose slot is empty is passed over as handled; just ids past the end
    // are rejected.
    PartyCliSearchEntry* e = Entry(r->w[0]);
    if (e) {
        e->valueC = r->w[1];
        e->valueD = r->w[2];
        BroadcastChanged(e, 1);
    }
    return 1;
}

int PartyCliOnSearchCategory(const void* record, void*) {  // 0x1e2 {searchId, category, valueB}
    const PartyCliRecWords* r = (const PartyCliRecWords*)record;
    if (r->w[0] >= Search().entries.size())
        return PartyCliReject(r->id, "search id beyond the table", r->w[0]);
    PartyCliSearchEntry* e = Entry(r->w[0]);
    if (e) {
        // The comparison has to come before the fields are overwritten. Both values new gives 4 |
        // 2 = 6; the same values again give 0 and no broadcast.
        u32 mask = 0;
        if (e->category != r->w[1])
            mask |= 4;
        if (e->valueB != r->w[2])
            mask |= 2;
        e->category = r->w[1];
        e->valueB = r->w[2];
        if (mask)
            BroadcastChanged(e, mask);
    }
    return 1;
}

int PartyCliOnSearchRemoved(const void* record, void*) {  // 0x1e0
    const PartyCliRecWords* r = (const PartyCliRecWords*)record;
    const u32 id = r->w[0];
    PartyCliSearch& search = Search();
    if (!Entry(id))
        return PartyCliReject(r->id, "removes an empty search slot", id);
    // Open requests end first, while the entry still exists, so receivers of that message can look
    // it up. One message covers both directions. The removed message follows once the slot is
    // empty, when a lookup gives null.
    if (search.requestsTo.TestBit(id) || search.requestsFrom.TestBit(id)) {
        SetBit(search.requestsTo, id, 0);
        SetBit(search.requestsFrom, id, 0);
        BroadcastWord(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, id);
    }
    search.entries[id].reset();
    BroadcastWord(UI_MSG_PARTY_SEARCH_REMOVED, id);
    return 1;
}

int PartyCliOnSearchRequest(const void* record, void*) {  // 0x1dc {fromId, toId}
    const PartyCliRecWords* r = (const PartyCliRecWords*)record;
    const u32 from = r->w[0], to = r->w[1];
    PartyCliSearch& search = Search();
    // A request naming an unlisted party is dropped but still counts as handled.
    if (!Entry(from) || !Entry(to))
        return 1;
    // The first word is the other party's id whichever way the request goes: with own id 5, both 9
    // to 5 and 5 to 9 put 9 first.
    const u32 payload[2] = {from == search.searchId ? to : from, to};
    if (from == search.searchId) {
        SetBit(search.requestsTo, to, 1);
        PartyCliBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_TO, payload);
    } else if (to == search.searchId) {
        SetBit(search.requestsFrom, from, 1);
        PartyCliBroadcast(UI_MSG_PARTY_SEARCH_REQUEST_FROM, payload);
    }
    return 1;
}

// Ends one direction only: a request standing the other way between the same two parties keeps its
// bit. The broadcast names the other party, not the own entry.
int PartyCliOnSearchRequestEnded(const void* record, void*) {  // 0x1dd {fromId, toId}
    const PartyCliRecWords* r = (const PartyCliRecWords*)record;
    const u32 from = r->w[0], to = r->w[1];
    PartyCliSearch& search = Search();
    if (!Entry(from) || !Entry(to))
        return 1;
    if (from == search.searchId) {
        SetBit(search.requestsTo, to, 0);
        BroadcastWord(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, to);
    } else if (to == search.searchId) {
        SetBit(search.requestsFrom, from, 0);
        BroadcastWord(UI_MSG_PARTY_SEARCH_REQUEST_ENDED, from);
    }
    return 1;
}

int PartyCliOnCandidates(const void* record, void*) {  // 0x1d7
    RecCandidates r;
    memcpy(&r, record, sizeof(r));
    PyCliContext* context = PartyCliGetContext();
    // Marks the lists as received, so PartyCliShowCandidates can repeat them without asking the
    // server again.
    context->flags |= PARTY_CONTEXT_CANDIDATES;
    PartyCliCandidates& c = context->candidates;
    c.mapIds.resize(r.count);
    for (u32 n = 0; n < r.count; ++n)
        c.mapIds[n] = r.mapIds[n];
    // The triples are stored flat, with triple n at 3n to 3n + 2; triple 2 takes places 6 to 8.
    c.triples.resize(3 * r.count2);
    for (u32 n = 0; n < r.count2; ++n)
        for (u32 k = 0; k < 3; ++k)
            c.triples[3 * n + k] = r.triples[n][k];
    const PartyCliCandidates* address = &c;
    PartyCliBroadcast(UI_MSG_PARTY_CANDIDATES, &address);
    return 1;
}

// ---- Queries and requests --------------------------------------------------------------------------
u32 PartyCliGetSearchId() {
    return Search().searchId;
}

const PartyCliSearchEntry* PartyCliGetSearchEntry(u32 searchId) {
    return Entry(searchId);
}

// Walks the listed parties, starting from a cursor of 0 and leaving it one past the entry
// returned. With slots null, A, null, B the calls give A (cursor 2), B (cursor 4), then null.
// Since the cursor is an index, removing an entry between calls does not upset the walk.
const PartyCliSearchEntry* PartyCliSearchNext(u32* cursor) {
    ASSERT(cursor);
    PartyCliSearch& search = Search();
    for (; *cursor < search.entries.size(); ++*cursor)
        if (search.entries[*cursor])
            return search.entries[(*cursor)++].get();
    return nullptr;
}

u32 PartyCliSearchHasRequestFrom(u32 searchId) {
    return Search().requestsFrom.TestBit(searchId);
}

u32 PartyCliSearchHasRequestTo(u32 searchId) {
    return Search().requestsTo.TestBit(searchId);
}

u32 PartyCliSearchSet(u32 category, const char16_t* description, u32 searchId) {
    ASSERT(description);
    if (!PartyCliIsLeader())
        return 0;
#pragma pack(push, 1)
    // Packed to the message's layout, 4 + 4 + 64 + 4 = 76 bytes, and zeroed first so nothing left
    // on the stack is sent.
    struct {
        u32      id, category;
        char16_t description[32];
        u32      searchId;
    } r = {};
#pragma pack(pop)
    static_assert(sizeof(r) == 76);
    r.id = MSG_C_SEARCH_SET;
    r.category = category;
    StrCopyWhole(r.description, description, 32);
    // An id with no listed entry is sent as 0.
    r.searchId = Entry(searchId) ? searchId : 0;
    return PartyCliSend(sizeof(r), &r) ? 1 : 0;
}

u32 PartyCliSearchRemove() {
    if (!PartyCliIsLeader())
        return 0;
    const u32 id = MSG_C_SEARCH_REMOVE;
    return PartyCliSend(sizeof(id), &id) ? 1 : 0;
}

// Sends only; requestsTo is not touched here. The bit is set when the server reports the request
// back and PartyCliOnSearchRequest handles it, and cancelling likewise waits for
// PartyCliOnSearchRequestEnded.
u32 PartyCliSearchRequest(u32 searchId) {
    return Entry(searchId) ? PartyCliSendWord(MSG_C_SEARCH_REQUEST, searchId) : 0;
}

u32 PartyCliSearchRequestCancel(u32 searchId) {
    return Entry(searchId) ? PartyCliSendWord(MSG_C_SEARCH_CANCEL, searchId) : 0;
}

// An own id of 0 means there is no listing whose category could change, so nothing is sent.
u32 PartyCliSearchSetCategory(u32 category) {
    return Search().searchId ? PartyCliSendWord(MSG_C_SEARCH_CATEGORY, category) : 0;
}

// Repeats the stored lists if they have come, otherwise asks the server; the answer then reaches
// receivers through PartyCliOnCandidates. A result of 1 therefore means shown or requested.
u32 PartyCliShowCandidates() {
    PyCliContext* context = PartyCliGetContext();
    if (context->flags & PARTY_CONTEXT_CANDIDATES) {
        const PartyCliCandidates* address = &context->candidates;
        PartyCliBroadcast(UI_MSG_PARTY_CANDIDATES, &address);
        return 1;
    }
    const u32 id = MSG_C_CANDIDATES;
    return PartyCliSend(sizeof(id), &id) ? 1 : 0;
}
