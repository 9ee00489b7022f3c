// The own guild's roster with the pending member update, the invitations and the guild history.
#include "Guild/Cli/GuildCliContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"

#include <cstring>

namespace {

// The top of a free-id stack, else the table's next slot (the table grows to cover it).
template <class T>
u32 TakeId(std::vector<std::unique_ptr<T>>* table, std::vector<u32>* freeIds) {
    u32 id;
    // Reused ids come off the top of the stack, so the id freed last is handed out first; a member
    // replaced under the same name normally gets its old id back.
    if (!freeIds->empty()) {
        id = freeIds->back();
        freeIds->pop_back();
    } else {
        id = (u32)table->size();
    }
    // Only a fresh id grows the table: with 3 slots and no free id, id 3 resizes it to 4. The new
    // slot is null until the caller fills it.
    if (id >= table->size())
        table->resize(id + 1);
    return id;
}

// Expects the id of a live member. The name and rank are read from the record, so the index and
// the counts are corrected before the slot is reset. The broadcast comes last, when the id already
// looks up as null.
void RemoveMemberId(GuCliContext* context, u32 memberId) {
    GuildCliRoster& roster = context->roster;
    std::unique_ptr<GuildCliMember>& slot = roster.members[memberId];
    roster.byName.erase(slot->info.name);
    --roster.memberCount;
    --roster.rankCount[slot->info.rank];
    roster.freeIds.push_back(memberId);
    slot.reset();
    GuildCliBroadcast(UI_MSG_GUILD_MEMBER_REMOVED, &memberId);
}

// An invitation's key in the index: its identifier and its kind.
std::string InvitationKey(const u8 identifier[16], u32 kind) {
    // The kind becomes one trailing byte, so the same identifier under kinds 0 and 2 gives two
    // separate keys.
    return GuildCliIdKey(identifier) + (char)kind;
}

// Needs the record still in its slot, since both index keys are read from it; callers reset the
// slot afterwards. kindCount isn't touched here, so each caller corrects it.
void Unindex(GuildCliInvitations& list, u32 invitationId) {
    const GuildCliInvitation& invitation = *list.invitations[invitationId];
    const auto found = list.byKey.find(InvitationKey(invitation.identifier, invitation.kind));
    ASSERT_MSG(found != list.byKey.end(), "an invitation is indexed by its identifier and kind");
    found->second.erase(invitationId);
    // An emptied key is dropped so that GuildCliRemoveInvitation can take the first id of a key it
    // finds without testing for an empty set.
    if (found->second.empty())
        list.byKey.erase(found);
    list.byKind[invitation.kind].erase(invitationId);
}

void RemoveInvitationId(GuCliContext* context, u32 invitationId) {
    GuildCliInvitations& list = context->invitations;
    --list.kindCount[list.invitations[invitationId]->kind];
    Unindex(list, invitationId);
    list.invitations[invitationId].reset();
    list.freeIds.push_back(invitationId);
    GuildCliBroadcast(UI_MSG_GUILD_INVITATION_REMOVED, &invitationId);
}

}  // namespace

// ---- Roster ----------------------------------------------------------------------------------------
void GuildCliAddMember(GuCliContext* context, const GuildCliMemberInfo& info) {
    ASSERT_MSG(info.rank < GUILD_RANKS, "rank < GUILD_RANKS");  // the message's handler checked it
    GuildCliRoster& roster = context->roster;
    // A name has at most one record: adding a known name removes the old member first, with its
    // own removed message, so the counts don't include it twice.
    if (const auto it = roster.byName.find(info.name); it != roster.byName.end())
        RemoveMemberId(context, it->second);
    const u32 id = TakeId(&roster.members, &roster.freeIds);
    auto member = std::make_unique<GuildCliMember>();
    member->info = info;
    if (!member->info.characterName[0])
        StrCopy(member->info.characterName, member->info.name, GUILD_PLAYER_CHARS);
    member->info.arrivalTime = TimeGetMs();
    member->info.memberId = id;
    roster.byName[member->info.name] = id;
    ++roster.memberCount;
    ++roster.rankCount[info.rank];
    const GuildCliMemberAddedMsg payload = {member->info.name, StrHash(member->info.name)};
    roster.members[id] = std::move(member);
    GuildCliBroadcast(UI_MSG_GUILD_MEMBER_ADDED, &payload);
}

void GuildCliRemoveMember(GuCliContext* context, const char16_t* name) {
    const auto it = context->roster.byName.find(name);
    if (it != context->roster.byName.end())
        RemoveMemberId(context, it->second);
}

GuildCliMemberUpdate* GuildCliPendingUpdate(GuCliContext* context) {
    // One update is pending per context: callers keep filling the same record until
    // GuildCliApplyUpdate consumes and frees it.
    if (!context->memberUpdate)
        context->memberUpdate = std::make_unique<GuildCliMemberUpdate>();
    return context->memberUpdate.get();
}

bool GuildCliIsMember(GuCliContext* context, const char16_t* name) {
    return context->roster.byName.count(name) != 0;
}

// Copies only the fields whose flag is set in the pending update. The name must belong to a
// member, as at() throws otherwise; GuildCliIsMember answers that beforehand.
void GuildCliApplyUpdate(GuCliContext* context, const char16_t* name) {
    GuildCliRoster& roster = context->roster;
    GuildCliMemberInfo& member = roster.members[roster.byName.at(name)]->info;
    const GuildCliMemberUpdate* update = context->memberUpdate.get();
    ASSERT_MSG(update, "context->memberUpdate");  // the message's handler checked it
    // Filled before the fields change, so it holds the arrival time and status from before this
    // update; building it further down would give listeners the new ones.
    const GuildCliMemberUpdatedMsg payload = {member.name, member.arrivalTime, member.status};
    if (update->flags & GUILD_MEMBER_UPDATE_CHAR_NAME)
        StrCopy(member.characterName, update->characterName[0] ? update->characterName : member.name, GUILD_PLAYER_CHARS);
    if (update->flags & GUILD_MEMBER_UPDATE_NOTE)
        StrCopy(member.note, update->note, GUILD_NOTE_CHARS);
    if (update->flags & GUILD_MEMBER_UPDATE_ONLINE) {
        member.minutesOffline = update->minutesOffline;
        member.status = update->status;
        member.arrivalTime = TimeGetMs();
    }
    if (update->flags & GUILD_MEMBER_UPDATE_RANK) {
        // Moves the member from one rank's count to the other's, so the counts still add up to
        // memberCount. Going from rank 2 to 4 takes one from rankCount[2] and adds one to
        // rankCount[4].
        --roster.rankCount[member.rank];
        member.rank = update->rank;
        ++roster.rankCount[member.rank];
    }
    GuildCliBroadcast(UI_MSG_GUILD_MEMBER_UPDATED, &payload);
    context->memberUpdate.reset();
}

void GuildCliClearRoster(GuCliContext* context) {
    // Records, index, counts and free ids go together, since a kept free id would name a slot the
    // new table doesn't have. No removed messages are sent, and member pointers handed out earlier
    // end here.
    context->roster = GuildCliRoster();
}

const GuildCliMemberInfo* GuildCliGetMember(u32 memberId) {
    const GuildCliRoster& roster = GuildCliGetContext()->roster;
    return memberId < roster.members.size() && roster.members[memberId] ? &roster.members[memberId]->info : nullptr;
}

// Start with a cursor of 0 and call until null. With members in slots 0 and 2, the calls return
// slot 0 (cursor 1), slot 2 (cursor 3), then null; freed slots are passed over.
const GuildCliMemberInfo* GuildCliNextMember(u32* cursor) {
    const GuildCliRoster& roster = GuildCliGetContext()->roster;
    for (u32 i = *cursor; i < roster.members.size(); ++i) {
        if (roster.members[i]) {
            *cursor = i + 1;
            return &roster.members[i]->info;
        }
    }
    *cursor = (u32)roster.members.size();
    return nullptr;
}

u32 GuildCliGetOfficerCount() {
    const GuildCliRoster& roster = GuildCliGetContext()->roster;
    return roster.rankCount[3] + roster.rankCount[4] + roster.rankCount[5];
}

// ---- Invitations -----------------------------------------------------------------------------------
void GuildCliAddInvitation(GuCliContext* context, const GuildCliInvitation& invitation) {
    ASSERT_MSG(invitation.kind < GUILD_INVITATION_KINDS, "kind < 3");  // the message's handler checked it
    GuildCliInvitations& list = context->invitations;
    const u32 id = TakeId(&list.invitations, &list.freeIds);
    auto record = std::make_unique<GuildCliInvitation>(invitation);
    record->arrivalTime = TimeGetMs();
    record->invitationId = id;
    ++list.kindCount[record->kind];
    list.byKey[InvitationKey(record->identifier, record->kind)].insert(id);
    list.byKind[record->kind].insert(id);
    // The payload is the address of this pointer. The record stays where it is when ownership
    // moves into the table, so the pointer remains good for the broadcast.
    const GuildCliInvitation* added = record.get();
    list.invitations[id] = std::move(record);
    GuildCliBroadcast(UI_MSG_GUILD_INVITATION_ADDED, &added);
}

// The one of the lowest id with that identifier and kind, found through the index.
void GuildCliRemoveInvitation(GuCliContext* context, const u8 identifier[16], u32 kind) {
    const auto& byKey = context->invitations.byKey;
    if (const auto found = byKey.find(InvitationKey(identifier, kind)); found != byKey.end()) {
        ++g_guildCliStepsForTest;
        // The id is passed by value, which matters because the removal erases it from the set it
        // was read from.
        RemoveInvitationId(context, *found->second.begin());
    }
}

void GuildCliDropInvitations(GuCliContext* context, u32 kind, bool announce) {
    GuildCliInvitations& list = context->invitations;
    // The ids of that kind, lowest first, without a walk of the others (every own-guild message
    // drops kind 2).
    const std::set<u32> ids = list.byKind[kind];
    // Walks a copy, because both branches erase from byKind[kind] during the loop and listeners of
    // a removed message may change the list as well.
    for (const u32 id : ids) {
        ++g_guildCliStepsForTest;
        if (!list.invitations[id])
            continue;  // gone meanwhile
        if (announce) {
            RemoveInvitationId(context, id);
        } else {
            // The silent branch frees the record without a message and without touching kindCount,
            // which is set to 0 after the loop.
            Unindex(list, id);
            list.invitations[id].reset();
            list.freeIds.push_back(id);
        }
    }
    if (!announce)
        list.kindCount[kind] = 0;
}

void GuildCliClearInvitations(GuCliContext* context) {
    context->invitations = GuildCliInvitations();
}

const GuildCliInvitation* GuildCliGetInvitation(u32 invitationId) {
    const auto& invitations = GuildCliGetContext()->invitations.invitations;
    return invitationId < invitations.size() ? invitations[invitationId].get() : nullptr;
}

const u8* GuildCliGetInvitationGuid(u32 invitationId) {
    const GuildCliInvitation* invitation = GuildCliGetInvitation(invitationId);
    return invitation ? invitation->identifier : nullptr;
}

u32 GuildCliGetInvitationCount(u32 kind) {
    ASSERT_MSG(kind < GUILD_INVITATION_KINDS, "kind < 3");
    return GuildCliGetContext()->invitations.kindCount[kind];
}

const GuildCliInvitation* GuildCliNextInvitation(u32* cursor) {
    const auto& invitations = GuildCliGetContext()->invitations.invitations;
    for (u32 i = *cursor; i < invitations.size(); ++i) {
        if (invitations[i]) {
            *cursor = i + 1;
            return invitations[i].get();
        }
    }
    *cursor = (u32)invitations.size();
    return nullptr;
}

// ---- History ---------------------------------------------------------------------------------------
void GuildCliAddHistory(GuCliContext* context, u32 date, const char16_t* text) {
    auto event = std::make_unique<GuildCliHistoryEvent>();
    event->date = date;
    StrCopy(event->text, text, GUILD_HISTORY_CHARS);
    // Taken before the append, so the index equals the event's place in the vector: the third
    // event gets 2, and GuildCliGetHistoryEvent(2) returns it.
    event->index = (u32)context->history.size();
    const GuildCliHistoryEvent* added = event.get();
    context->history.push_back(std::move(event));
    GuildCliBroadcast(UI_MSG_GUILD_HISTORY_ADDED, &added);
}

void GuildCliClearHistory(GuCliContext* context) {
    context->history.clear();
}

const GuildCliHistoryEvent* GuildCliGetHistoryEvent(u32 index) {
    const auto& history = GuildCliGetContext()->history;
    return index < history.size() ? history[index].get() : nullptr;
}
