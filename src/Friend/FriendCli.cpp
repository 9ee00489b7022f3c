/*
 * Keeps people as heap entries reachable in four ways: by an id that indexes an array, and through
 * hash chains on friend name, character name and identifier. Entries of the two local categories
 * are added and removed at once, while requests about the server's lists go out through s_procs
 * and take effect on the lists when the answer comes back through OnPost. That path picks a
 * handler by record code, copies the record, bounds its names, edits the table through helpers
 * that keep chains and counts in step, and then broadcasts. FriendCliStart has to register the
 * handler before answers can arrive.
 */
#include "Friend/FriendCli.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Char/Cli/ChCliProcs.h"
#include "Comm/Comm.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Net/Cli/NetGameClient.h"

#include <cstring>
#include <initializer_list>

namespace {

constexpr u32 COMM_TYPE_FRIEND_ERROR = 7;

// ---- Posted records of the game-client API ----------------------------------------------------------
struct PostResult {  // 38
    u32      error;
    // Uses the category numbers: 0 removes the entry, 1 and 2 put it on that list, and a larger
    // value leaves an existing entry's category alone.
    u32      operation;
    u8       identifier[16];
    char16_t characterName[FRIEND_NAME_CHARS];
    char16_t friendName[FRIEND_NAME_CHARS];
};
// 4 + 4 + 16 + 40 + 40 = 104, the plain sum of the fields, so no padding shifts them when the
// bytes are copied over the struct.
static_assert(sizeof(PostResult) == 104);
struct PostRename {  // 39
    u32      error;
    u8       identifier[16];
    char16_t name[FRIEND_NAME_CHARS];
};
static_assert(sizeof(PostRename) == 60);
struct PostPresence {  // 40
    char16_t friendName[FRIEND_NAME_CHARS];
    u32      presence;
    u32      values[3];
};
static_assert(sizeof(PostPresence) == 56);
struct PostStatus {  // 44
    u8       identifier[16];
    char16_t friendName[FRIEND_NAME_CHARS];
    char16_t characterName[FRIEND_NAME_CHARS];
    u32      status;
};
static_assert(sizeof(PostStatus) == 100);

// ---- The table ------------------------------------------------------------------------------------
struct FriendTable {
    FriendTable()
        : m_characterTable(LINK_OFFSET(FriendEntry, characterLink)),
          m_friendTable(LINK_OFFSET(FriendEntry, friendLink)),
          m_friendUserGuidTable(LINK_OFFSET(FriendEntry, guidLink)) {
        m_array.Add(nullptr);  // ids start at 1
    }
    ~FriendTable();

    // Indexed by friendId. A removed entry leaves a null slot behind, so the other ids stay valid.
    TArray<FriendEntry*>       m_array{64};
    // Ids of the null slots above 0, used as a stack: the id freed last is handed out first.
    TArray<u32>                m_freeId{64};
    // Entries per category. It has to follow each change of FriendEntry::category, so existing
    // entries change category through SetCategory.
    u32                        m_categoryCount[FRIEND_CATEGORIES] = {};
    // Several entries may share a character name, so a lookup here may have to continue past its
    // first match.
    THash<FriendEntry, void>   m_characterTable;
    // Holds one entry per friend name: TableAdd and OnRename remove a previous holder before they
    // file the name again.
    THash<FriendEntry, void>   m_friendTable;
    // Holds just the entries with a non-zero identifier; the others leave guidLink unlinked.
    THash<FriendEntry, void>   m_friendUserGuidTable;
    u32                        m_myStatus = FRIEND_STATUS_NONE;
    bool                       m_fullReported = false;  // the bound's Error line since the lists were emptied
};

FriendTable& Table();

// A name of at most 19 units and its terminator, read within the given room.
void CopyName(char16_t (&to)[FRIEND_NAME_CHARS], const char16_t* from, u32 room = FRIEND_NAME_CHARS) {
    u32 n = 0;
    // The bounds are tested before from[n] is read, so a 20-unit field without a terminator is
    // read at units 0 to 18 and ended at to[19].
    while (n < FRIEND_NAME_CHARS - 1 && n < room && from[n])
        ++n;
    std::memcpy(to, from, n * sizeof(char16_t));
    to[n] = 0;
}

bool IsZero(const u8 identifier[16]) {
    for (u32 i = 0; i < 16; ++i) {
        if (identifier[i])
            return false;
    }
    return true;
}

FriendEntry* FindFriend(const char16_t* friendName) {
    const THash<FriendEntry, void>& table = Table().m_friendTable;
    for (FriendEntry* e = table.FindHash(StrHash(friendName)); e; e = table.NextHash(e)) {
        // Different names can share a hash, so the text comparison decides.
        if (!StrCmp(e->friendName, friendName))
            return e;
    }
    return nullptr;
}

// Passing the previous match as after continues along its chain, which lets a caller visit each
// entry with the same character name. That entry must still be linked.
FriendEntry* FindCharacter(const char16_t* characterName, const FriendEntry* after = nullptr) {
    const THash<FriendEntry, void>& table = Table().m_characterTable;
    FriendEntry* e = after ? table.NextHash(after) : table.FindHash(StrHash(characterName));
    for (; e; e = table.NextHash(e)) {
        if (!StrCmp(e->characterName, characterName))
            return e;
    }
    return nullptr;
}

FriendEntry* FindGuid(const u8 identifier[16]) {
    // A zero identifier means none is known, so it must not match the entries that lack one.
    if (IsZero(identifier))
        return nullptr;
    const THash<FriendEntry, void>& table = Table().m_friendUserGuidTable;
    for (FriendEntry* e = table.FindHash(HashKey128(identifier)); e; e = table.NextHash(e)) {
        if (!std::memcmp(e->identifier, identifier, 16))
            return e;
    }
    return nullptr;
}

// Undoes all that TableAdd set up: the id goes back to the free stack, the count drops and the
// chains let go of the entry before it is deleted. Pointers to the entry are dead afterwards, and
// nothing is broadcast from here.
void TableRemove(FriendEntry* entry) {
    FriendTable& t = Table();
    t.m_freeId.Add(entry->friendId);
    t.m_array[entry->friendId] = nullptr;
    --t.m_categoryCount[entry->category];
    t.m_friendTable.Unlink(entry);
    t.m_characterTable.Unlink(entry);
    // An entry without an identifier was never put in this table.
    if (entry->guidLink.IsLinked())
        t.m_friendUserGuidTable.Unlink(entry);
    delete entry;
}

void SetCharacterName(FriendEntry* entry, const char16_t* name) {
    // An empty name in a record means no news, so the name already known stays.
    if (!*name || !StrCmp(entry->characterName, name))
        return;
    CopyName(entry->characterName, name);
    // The chain is chosen by the hash of the name, so a changed name has to be filed again or
    // lookups by the new name would miss the entry.
    Table().m_characterTable.Unlink(entry);
    Table().m_characterTable.Add(entry, StrHash(entry->characterName));
}

void SetFriendName(FriendEntry* entry, const char16_t* name) {
    CopyName(entry->friendName, name);
    Table().m_friendTable.Unlink(entry);
    Table().m_friendTable.Add(entry, StrHash(entry->friendName));
}

void SetIdentifier(FriendEntry* entry, const u8 identifier[16]) {
    ASSERT(!IsZero(identifier));
    if (!std::memcmp(entry->identifier, identifier, 16))
        return;
    std::memcpy(entry->identifier, identifier, 16);
    // The entry may be getting its first identifier, in which case there is no old link to undo.
    if (entry->guidLink.IsLinked())
        Table().m_friendUserGuidTable.Unlink(entry);
    Table().m_friendUserGuidTable.Add(entry, HashKey128(entry->identifier));
}

void SetCategory(FriendEntry* entry, u32 category) {
    ASSERT(category < FRIEND_CATEGORIES);
    FriendTable& t = Table();
    --t.m_categoryCount[entry->category];
    ++t.m_categoryCount[category];
    entry->category = category;
}

// Creates an entry and files it under its id and names, and under its identifier if that is not
// zero. An older entry with the same friend name is deleted without a broadcast. Announcing the
// new entry is left to the caller.
FriendEntry* TableAdd(u32 category, u32 status, const u8 identifier[16], const char16_t* friendName,
                      const char16_t* characterName) {
    ASSERT(category < FRIEND_CATEGORIES);
    FriendTable& t = Table();
    char16_t name[FRIEND_NAME_CHARS];
    // Copied before the lookup, so that the comparison uses the bounded name and friendName may
    // point into the entry about to be deleted. characterName is read after that deletion and must
    // not point there.
    CopyName(name, friendName);
    if (FriendEntry* old = FindFriend(name))
        TableRemove(old);
    FriendEntry* entry = new FriendEntry{};
    entry->category = category;
    entry->status = status;
    std::memcpy(entry->identifier, identifier, 16);
    CopyName(entry->friendName, name);
    CopyName(entry->characterName, *characterName ? characterName : name);
    // With ids 1 to 3 in use the array counts 4 and the next new id is 4. If id 2 is then removed,
    // the next entry takes 2. An entry that replaces one of the same friend name therefore gets
    // the same id.
    if (t.m_freeId.Count()) {
        entry->friendId = t.m_freeId[t.m_freeId.Count() - 1];
        t.m_freeId.SetCount(t.m_freeId.Count() - 1);
    } else {
        entry->friendId = t.m_array.Count();
        t.m_array.Add(nullptr);
    }
    t.m_array[entry->friendId] = entry;
    ++t.m_categoryCount[category];
    t.m_friendTable.Add(entry, StrHash(entry->friendName));
    t.m_characterTable.Add(entry, StrHash(entry->characterName));
    if (!IsZero(entry->identifier))
        t.m_friendUserGuidTable.Add(entry, HashKey128(entry->identifier));
    return entry;
}

void TableEmpty() {
    FriendTable& t = Table();
    // TableRemove writes null into slots but never resizes m_array, so the loop stays valid while
    // it deletes.
    for (FriendEntry* entry : t.m_array) {
        if (entry)
            TableRemove(entry);
    }
    // Slot 0 is kept as the null placeholder. The free ids are dropped with the slots they name,
    // so numbering starts again at 1.
    t.m_array.SetCount(1);
    t.m_freeId.SetCount(0);
    t.m_myStatus = FRIEND_STATUS_NONE;
    t.m_fullReported = false;
}

FriendTable::~FriendTable() {
    TableEmpty();
    // Each slot past 0 is either in use or on the free stack. With no entries left, the array has
    // to be one longer than that stack.
    ASSERT_MSG(m_array.Count() == 1 + m_freeId.Count(), "m_array.Count() == (1 + m_freeId.Count())");
    ASSERT_MSG(!m_characterTable.Head(), "!m_characterTable.Head()");
    ASSERT_MSG(!m_friendTable.Head(), "!m_friendTable.Head()");
    ASSERT_MSG(!m_friendUserGuidTable.Head(), "!m_friendUserGuidTable.Head()");
    for (u32 index = 0; index < FRIEND_CATEGORIES; ++index)
        ASSERT_MSG(!m_categoryCount[index], "!m_categoryCount[index]");
}

FriendTable& Table() {
    // Constructed on the first call, so code that runs during static initialisation also finds a
    // built table.
    static FriendTable s_table;
    return s_table;
}

// ---- Calls out ------------------------------------------------------------------------------------
void Broadcast(u32 msg, const void* payload) {
    FrameBroadcast(msg, (void*)payload, nullptr);
}

// The initialisers are positional and must stay in the member order of FriendCliProcs.
constexpr FriendCliProcs s_realProcs{NetGameClientFriendUpdate, NetGameClientFriendUpdateById, NetGameClientFriendById,
                                     NetGameClientSetFriendStatus, Broadcast, CommCliPostMessage};
FriendCliProcs s_procs = s_realProcs;

// Categories 0, 1 and 2 go out as they are, and both local categories become 3.
u32 Operation(u32 category) {
    return category <= FRIEND_CATEGORY_IGNORE ? category : 3;
}

bool IsLocal(const FriendEntry* entry) {
    return entry->category == FRIEND_CATEGORY_LOCAL_A || entry->category == FRIEND_CATEGORY_LOCAL_B;
}

void RemoveAnnounced(FriendEntry* entry) {
    // The id is saved first because TableRemove deletes the entry. Receivers get the message when
    // the id no longer names an entry, so they must not pass it to FriendCliGet.
    const FriendUiId notice{entry->friendId};
    TableRemove(entry);
    s_procs.broadcast(UI_MSG_FRIEND_REMOVED, &notice);
}

// ---- The server's answers -------------------------------------------------------------------------
bool LongEnough(u32 code, u32 bytes, u32 needed) {
    if (bytes >= needed)
        return true;
    LogMsg(LOG_ERROR, "Friends: posted record %u of %u bytes dropped (%u needed)", code, bytes, needed);
    return false;
}

// A name becomes literal text of coded strings (chat lines, the lists' rows): a record naming one
// that cannot be is dropped.
bool NamesAreText(u32 code, std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) {
        if (const u32 unit = TextFindControlUnit(name)) {
            LogMsg(LOG_ERROR, "Friends: posted record %u dropped: a name holds the control unit %u", code, unit);
            return false;
        }
    }
    return true;
}

// Applies a transaction's result. An error yields a chat line and a broadcast and leaves the table
// alone. Otherwise a known friend name is updated, moved or removed, and an unknown one is added
// if the operation is 1 or 2.
void OnResult(const PostResult& r) {
    char16_t friendName[FRIEND_NAME_CHARS], characterName[FRIEND_NAME_CHARS];
    CopyName(friendName, r.friendName);
    CopyName(characterName, r.characterName);
    if (!NamesAreText(FRIEND_POST_RESULT, {friendName, characterName}))
        return;
    if (r.error) {
        s_procs.postMessage(COMM_TYPE_FRIEND_ERROR,
                            TextEncodeIdParams(CommCliGetErrorText(r.error), {{TEXT_PARAM_LITERAL_1, friendName}}));
        s_procs.broadcast(UI_MSG_FRIEND_ERROR, nullptr);
        return;
    }
    if (FriendEntry* entry = FindFriend(friendName)) {
        // Taken before the edits: category and status keep the old values, while the entry pointer
        // shows the new ones once the message is sent.
        const FriendUiChanged before{entry, entry->category, entry->status};
        SetCharacterName(entry, characterName);
        if (!IsZero(r.identifier))
            SetIdentifier(entry, r.identifier);
        if (r.operation == 0) {
            RemoveAnnounced(entry);
            return;
        }
        if (r.operation <= FRIEND_CATEGORY_IGNORE)
            SetCategory(entry, r.operation);
        s_procs.broadcast(UI_MSG_FRIEND_CHANGED, &before);
        return;
    }
    // Without an entry only an operation that names a list makes one.
    if (r.operation != FRIEND_CATEGORY_FRIEND && r.operation != FRIEND_CATEGORY_IGNORE)
        return;
    // The server's lists are bounded here, so that a server naming ever new people cannot fill the
    // client's memory.
    FriendTable& t = Table();
    // Both server lists count together: 9,999 friends and 1 ignored person reach 10,000, and the
    // next new name is dropped. Updates to known names returned earlier and do not get here.
    if (t.m_categoryCount[FRIEND_CATEGORY_FRIEND] + t.m_categoryCount[FRIEND_CATEGORY_IGNORE] >= FRIEND_SERVER_ENTRIES) {
        if (!t.m_fullReported)
            LogMsg(LOG_ERROR, "Friends: the server's lists hold %u entries: new entries dropped", FRIEND_SERVER_ENTRIES);
        t.m_fullReported = true;
        return;
    }
    const FriendUiEntry notice{TableAdd(r.operation, FRIEND_STATUS_NONE, r.identifier, friendName, characterName)};
    s_procs.broadcast(UI_MSG_FRIEND_ADDED, &notice);
}

// Finds the entry by identifier, since the record carries just the new name. The name result is
// broadcast for success and failure alike, even if no entry matched.
void OnRename(const PostRename& r) {
    char16_t name[FRIEND_NAME_CHARS];
    CopyName(name, r.name);
    if (!NamesAreText(FRIEND_POST_RENAME, {name}))
        return;
    if (!r.error) {
        if (FriendEntry* entry = FindGuid(r.identifier)) {
            // A friend name is one entry's: another entry known by the new name (one of the lists
            // kept here) gives way, as it would to a new entry of the server's lists.
            FriendEntry* other = FindFriend(name);
            // 0 can stand for no displaced entry because ids start at 1. The id is kept since
            // other is deleted before its removal is announced.
            const u32 displaced = other && other != entry ? other->friendId : 0;
            if (displaced)
                TableRemove(other);
            SetFriendName(entry, name);
            const FriendUiChanged notice{entry, entry->category, entry->status};
            s_procs.broadcast(UI_MSG_FRIEND_CHANGED, &notice);
            if (displaced) {
                const FriendUiId removed{displaced};
                s_procs.broadcast(UI_MSG_FRIEND_REMOVED, &removed);
            }
        }
    }
    const FriendUiNameResult result{name, r.error};
    s_procs.broadcast(UI_MSG_FRIEND_NAME_RESULT, &result);
}

// The name serves just to find the entry and is not stored, so it skips the control unit test the
// other handlers make.
void OnPresence(const PostPresence& r) {
    char16_t name[FRIEND_NAME_CHARS];
    CopyName(name, r.friendName);
    FriendEntry* entry = FindFriend(name);
    if (!entry)
        return;
    entry->presence = r.presence;
    const FriendUiChanged notice{entry, entry->category, entry->status};
    s_procs.broadcast(UI_MSG_FRIEND_CHANGED, &notice);
}

void OnStatus(const PostStatus& r) {
    char16_t name[FRIEND_NAME_CHARS], characterName[FRIEND_NAME_CHARS];
    CopyName(name, r.friendName);
    CopyName(characterName, r.characterName);
    if (!NamesAreText(FRIEND_POST_STATUS, {name, characterName}))
        return;
    FriendEntry* entry = FindFriend(name);
    if (!entry)
        return;
    const FriendUiChanged before{entry, entry->category, entry->status};
    // Values 0 to 3 are kept; a larger one, such as 9, becomes 4, not reported.
    entry->status = r.status < FRIEND_STATUSES ? r.status : FRIEND_STATUS_NONE;
    SetCharacterName(entry, characterName);
    if (!IsZero(r.identifier))
        SetIdentifier(entry, r.identifier);
    s_procs.broadcast(UI_MSG_FRIEND_CHANGED, &before);
}

// Records are copied out whole: the posted data carries no alignment promise.
template <class T>
void Handle(u32 code, const void* data, u32 bytes, void (*handler)(const T&)) {
    // A record longer than T is accepted and its extra bytes are ignored.
    if (!LongEnough(code, bytes, sizeof(T)))
        return;
    T record;
    std::memcpy((void*)&record, data, sizeof(T));
    handler(record);
}

void OnPost(const EventInfo* info, const void* payload) {
    if (info->bytes < sizeof(EventPostHeader))
        return;
    const EventPostHeader* header = (const EventPostHeader*)payload;
    // The size test above keeps this subtraction from wrapping below zero. With 10 bytes after the
    // header, a stated length of 12 is dropped.
    if (header->bytes > info->bytes - sizeof(EventPostHeader))
        return;
    FriendCliOnPostForTest(header->code, header + 1, header->bytes);
}

// The character client asks the lists whom the player ignores.
const struct FriendChatFill {
    FriendChatFill() {
        const ChCliChatProcs procs{FriendCliIsIgnored, CommCliPostMessage};
        ChCliSetChatProcs(&procs);
    }
} s_chatFill;

}  // namespace

// ---- Requests -------------------------------------------------------------------------------------
const FriendEntry* FriendCliAdd(const char16_t* characterName, const char16_t* friendName, u32 category) {
    ASSERT_MSG(characterName && *characterName, "characterName && *characterName");
    ASSERT_MSG(friendName && *friendName, "friendName && *friendName");
    ASSERT_MSG(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    if (category == FRIEND_CATEGORY_LOCAL_A || category == FRIEND_CATEGORY_LOCAL_B) {
        char16_t name[FRIEND_NAME_CHARS];
        CopyName(name, friendName);
        // The match may be in any category: an entry already on a server list is returned
        // unchanged, and no local one is made.
        if (const FriendEntry* entry = FindFriend(name))
            return entry;
        // Local entries have no server identifier, and the zero value keeps them out of the
        // identifier table.
        static const u8 s_zero[16] = {};
        const FriendUiEntry notice{TableAdd(category, 1, s_zero, name, characterName)};
        s_procs.broadcast(UI_MSG_FRIEND_ADDED, &notice);
        return notice.entry;
    }
    s_procs.update(characterName, friendName, Operation(category));
    return nullptr;
}

// A local entry is gone on return. A server entry stays until OnResult receives operation 0 for
// its friend name, so callers must not expect the id to be free yet.
void FriendCliRemove(u32 friendId) {
    FriendEntry* entry = (FriendEntry*)FriendCliGet(friendId);
    if (IsLocal(entry))
        RemoveAnnounced(entry);
    else
        s_procs.updateById(entry->identifier, entry->friendName, 0);
}

void FriendCliSetCategory(u32 friendId, u32 category) {
    FriendEntry* entry = (FriendEntry*)FriendCliGet(friendId);
    // Cleared at once and without a broadcast, before the server has answered.
    if (category == FRIEND_CATEGORY_IGNORE)
        entry->presence = 0;
    if (IsLocal(entry)) {
        // The request reads its names from the entry, so it must go out before RemoveAnnounced
        // deletes it. It is sent by name because a local entry has no identifier. An answer with
        // operation 1 or 2 then creates a new entry.
        s_procs.update(entry->characterName, entry->friendName, Operation(category));
        RemoveAnnounced(entry);
    } else {
        s_procs.updateById(entry->identifier, entry->friendName, Operation(category));
    }
}

// The entry keeps its old name until OnRename handles the answer. For other categories the call
// does nothing.
void FriendCliRename(u32 friendId, const char16_t* newName) {
    const FriendEntry* entry = FriendCliGet(friendId);
    if (entry->category == FRIEND_CATEGORY_FRIEND || entry->category == FRIEND_CATEGORY_IGNORE)
        s_procs.rename(entry->identifier, newName);
}

void FriendSetMyStatus(u32 status) {
    ASSERT_MSG(status < FRIEND_STATUSES, "status < FRIEND_STATUSES");
    // Stored without waiting for an answer, so FriendCliGetMyStatus returns it straight away.
    Table().m_myStatus = status;
    s_procs.setStatus(status);
}

u32 FriendCliGetMyStatus() {
    return Table().m_myStatus;
}

// ---- Life -----------------------------------------------------------------------------------------
void FriendCliStart() {
    TableEmpty();
    EventRegisterHandler(EVENT_POST, OnPost, 0);
}

// Sends offline and unregisters the handler before the table is emptied, so no later post can add
// entries. TableEmpty then sets the own status to FRIEND_STATUS_NONE, so the 0 stored here is
// short-lived.
void FriendCliStop() {
    Table().m_myStatus = 0;
    s_procs.setStatus(0);
    EventUnregisterHandler(EVENT_POST, OnPost);
    TableEmpty();
}

// Entries go without UI_MSG_FRIEND_REMOVED, so holders of entry pointers or ids have to drop them
// themselves.
void FriendCliClear() {
    TableEmpty();
}

// ---- Queries --------------------------------------------------------------------------------------
const FriendEntry* FriendCliGet(u32 friendId) {
    const FriendTable& t = Table();
    ASSERT_MSG(friendId < t.m_array.Count(), "friendId < m_array.Count()");
    const FriendEntry* data = t.m_array[friendId];
    ASSERT_MSG(data, "data");
    return data;
}

// Start with *cursor at 0 and call until null. Entries come in id order, which is not the order of
// adding once ids are reused. The cursor is an index, so the returned entry may be removed between
// calls; an entry added meanwhile under a lower, reused id is missed.
const FriendEntry* FriendCliNext(u32* cursor) {
    const FriendTable& t = Table();
    for (u32 i = *cursor; i < t.m_array.Count(); ++i) {
        if (t.m_array[i]) {
            *cursor = i + 1;
            return t.m_array[i];
        }
    }
    *cursor = t.m_array.Count();
    return nullptr;
}

const FriendEntry* FriendCliFindByName(const char16_t* characterName) {
    return FindCharacter(characterName);
}

const FriendEntry* FriendCliFindByFriendName(const char16_t* friendName) {
    return FindFriend(friendName);
}

const FriendEntry* FriendCliFindByGuid(const u8 identifier[16]) {
    return FindGuid(identifier);
}

u32 FriendCliGetCategoryCount(u32 category) {
    ASSERT_MSG(category < FRIEND_CATEGORIES, "category < FRIEND_CATEGORIES");
    return Table().m_categoryCount[category];
}

u32 FriendCliIsIgnored(const char16_t* characterName) {
    // One character name can belong to several entries, say a local one and an ignored one, so the
    // search goes on until an ignored entry turns up or the chain ends.
    for (const FriendEntry* e = FindCharacter(characterName); e; e = FindCharacter(characterName, e)) {
        if (e->category == FRIEND_CATEGORY_IGNORE)
            return 1;
    }
    return 0;
}

// The empty body is enough: the reference alone makes the linker take in this object code and with
// it s_chatFill.
void FriendCliLink() {}

// ---- Test seams -----------------------------------------------------------------------------------
void FriendCliSetProcsForTest(const FriendCliProcs* procs) {
    s_procs = procs ? *procs : s_realProcs;
}

// Also the dispatch for live posts, since OnPost calls it. data must hold at least bytes bytes;
// the handlers check that count against the record size.
void FriendCliOnPostForTest(u32 code, const void* data, u32 bytes) {
    switch (code) {
        case FRIEND_POST_RESULT:
            Handle<PostResult>(code, data, bytes, OnResult);
            break;
        case FRIEND_POST_RENAME:
            Handle<PostRename>(code, data, bytes, OnRename);
            break;
        case FRIEND_POST_PRESENCE:
            Handle<PostPresence>(code, data, bytes, OnPresence);
            break;
        case FRIEND_POST_STATUS:
            Handle<PostStatus>(code, data, bytes, OnStatus);
            break;
        default:
            break;  // not for the friend lists
    }
}
