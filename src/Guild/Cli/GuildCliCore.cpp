// The guild table, the own guild, the alliance, the map holders, the queries and the requests.
#include "Guild/Cli/GuildCliContext.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Comm/Comm.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCli.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <cstring>
#include <iterator>

using GuildClient::Guild;

namespace {

// The lookup rule of the queries: 0 is the own guild; null beyond the table or for an empty slot.
const Guild* Lookup(u32 guildIndex) {
    GuCliContext* context = GuildCliGetContext();
    // Index 0 is replaced by the own index. With no own guild that is 0 too, so slot 0 is read,
    // which gives null unless a record was stored there.
    return GuildCliTableGuild(context, guildIndex ? guildIndex : context->ownIndex);
}

// The record of the lowest index with that identifier, found by the table's identifier index.
Guild* FindByIdentifier(GuCliContext* context, const u8 identifier[16]) {
    const auto found = context->table.byIdentifier.find(GuildCliIdKey(identifier));
    if (found == context->table.byIdentifier.end())
        return nullptr;
    // The set is ordered, so its first element is the lowest index. It has an element because
    // GuildCliSetRecord erases a set as soon as its last index leaves.
    ++g_guildCliStepsForTest;
    return context->table.guilds[*found->second.begin()].get();
}

// The records, their identifier index and the home index refer to each other and must go together:
// an identifier left behind would make FindByIdentifier read a slot that no longer exists. Record
// pointers handed out by the queries or broadcasts end here.
void ClearTable(GuCliContext* context) {
    context->table.guilds.clear();
    context->table.byIdentifier.clear();
    context->table.homeIndex = 0;
}

// Clears what a short record does not bring, so that nothing of a slot's previous guild shows
// through. The other fields are overwritten by GuildCliSetRecord in either case.
void ResetRecord(Guild* guild) {
    guild->flags = 0;
    guild->valueC = 0;
    guild->valueA = 0;
    guild->region = GUILD_NO_REGION;
}

// Answers a request locally, without the server, under the caller's transaction id so that the
// requester can match it. The payload is a local array and lives only for the duration of the
// broadcast.
void Result(u32 transactionId, u32 code) {
    const u32 payload[2] = {transactionId, code};
    GuildCliBroadcast(UI_MSG_GUILD_RESULT, payload);
}

// The map holds iterators into the list, so both are emptied together. The broadcast comes last,
// so a listener that queries the alliance finds it already empty.
void DeleteAlliance(GuCliContext* context) {
    context->alliance.clear();
    context->allianceById.clear();
    context->ownAlliance.reset();
    GuildCliBroadcast(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr);
}

// ---- Requests --------------------------------------------------------------------------------------
void Send(u32 bytes, const void* record) {
    // Takes a record whose first u32 is its message id; the log line reads the id back from there
    // when there is no connection. The request is then dropped, not queued, and no result is
    // broadcast.
    MsgConn* mc = GuildCliConn();
    if (!mc) {
        LogMsg(LOG_ERROR, "Guild: no game connection, message 0x%x not sent", *(const u32*)record);
        return;
    }
    MsgConnSend(mc, bytes, record);
}

// The constants are unsigned and the rank is signed; passing them through an i32 parameter keeps
// the comparison signed.
bool RankAtLeast(i32 rank) {
    return GuildCliGetContext()->rank >= rank;
}

#pragma pack(push, 1)
// The request records go out as raw bytes, so field order, field widths and packing are the
// message format. Text fields have a fixed size, and the initialisers below zero them before the
// text is copied in.
struct SendName {
    u32      id, transactionId;
    char16_t name[GUILD_PLAYER_CHARS];
};
struct SendInvite {
    u32      id, transactionId;
    char16_t name[GUILD_NAME_CHARS];
    u32      kind;
};
struct SendAnswer {
    u32 id, transactionId;
    u8  identifier[16];
    u32 kind;
};
struct SendWord {
    u32 id, transactionId, value;
};
struct SendText {
    u32      id, transactionId;
    char16_t text[GUILD_ANNOUNCEMENT_CHARS];
};
struct SendMode {
    u32      id, transactionId, mode;
    char16_t name[GUILD_NAME_CHARS];
};
#pragma pack(pop)
// For example SendName is 4 + 4 + 20 * 2 = 48 bytes, SendInvite 8 + 32 * 2 + 4 = 76 and SendText 8
// + 256 * 2 = 520. A changed name or text length constant that alters a message stops the build
// here.
static_assert(sizeof(SendName) == 48 && sizeof(SendInvite) == 76 && sizeof(SendAnswer) == 28);
static_assert(sizeof(SendWord) == 12 && sizeof(SendText) == 520 && sizeof(SendMode) == 76);

// The caller works out the permission for its own message; a refusal becomes result 25 here and
// nothing is sent.
void SendNamed(u32 msgId, const char16_t* name, u32 transactionId, bool allowed) {
    if (!allowed)
        return Result(transactionId, GUILD_RESULT_RANK);
    SendName r = {msgId, transactionId, {}};
    StrCopyWhole(r.name, name, GUILD_PLAYER_CHARS);
    Send(sizeof(r), &r);
}

// The invitation id is only the client's slot number. The message carries the identifier and kind
// instead, so the invitation must still be listed to be answered; otherwise the result is 17.
void SendAnswerTo(u32 msgId, u32 invitationId, u32 transactionId) {
    const GuildCliInvitation* invitation = GuildCliGetInvitation(invitationId);
    if (!invitation)
        return Result(transactionId, GUILD_RESULT_INVITATION);
    SendAnswer r = {msgId, transactionId, {}, invitation->kind};
    std::memcpy(r.identifier, invitation->identifier, 16);
    Send(sizeof(r), &r);
}

}  // namespace

// ---- Shared helpers --------------------------------------------------------------------------------
GuildClient::Guild* GuildCliTableGuild(GuCliContext* context, u32 guildIndex) {
    // Both an index past the end and a gap give null. Gaps arise when GuildCliSetRecord grows the
    // table for a higher index.
    return guildIndex < context->table.guilds.size() ? context->table.guilds[guildIndex].get() : nullptr;
}

void GuildCliCopyPlayerName(GuCliContext* context) {
    // A missing name is stored as the empty text, which GuildCliGetPlayerName reports as null.
    const char16_t* name = MissionCliGetCharName();
    StrCopy(context->playerName, name ? name : u"", GUILD_PLAYER_CHARS);
}

// ---- Guild records ---------------------------------------------------------------------------------
void GuildCliSetRecord(GuCliContext* context, const GuildCliRecordFields& f, bool full) {
    auto& guilds = context->table.guilds;
    // Index 5 on an empty table makes six slots, 0 to 4 being null. The records are held by
    // pointer, so growing the table does not move those already there.
    if (f.guildIndex >= guilds.size())
        guilds.resize(f.guildIndex + 1);
    // This reference is taken after the resize, which may move the slots themselves.
    std::unique_ptr<Guild>& slot = guilds[f.guildIndex];
    if (!slot) {
        slot = std::make_unique<Guild>();
        ResetRecord(slot.get());
    } else {
        // A short record for the same guild keeps the region, values A and C and the flags learned
        // earlier. If the slot now names another guild, those belonged to the old one and are
        // reset. A full record needs no reset because it assigns them all below.
        if (!full && std::memcmp(slot->identifier, f.identifier, 16))
            ResetRecord(slot.get());
        // The index must leave the old identifier's set before the identifier is overwritten,
        // since that identifier is the key. This also runs when the identifier is unchanged; the
        // index is then simply inserted again.
        const auto old = context->table.byIdentifier.find(GuildCliIdKey(slot->identifier));
        ASSERT_MSG(old != context->table.byIdentifier.end(), "a listed record is indexed by its identifier");
        ++g_guildCliStepsForTest;
        old->second.erase(f.guildIndex);
        // An empty set must not stay, because FindByIdentifier reads the first element without a
        // check.
        if (old->second.empty())
            context->table.byIdentifier.erase(old);
    }
    Guild* guild = slot.get();
    guild->index = f.guildIndex;
    std::memcpy(guild->identifier, f.identifier, 16);
    context->table.byIdentifier[GuildCliIdKey(guild->identifier)].insert(f.guildIndex);
    guild->status = f.status;
    guild->tabard = f.tabard;
    guild->faction = f.faction;
    guild->factionPoints = f.factionPoints;
    if (full) {
        guild->region = f.region;
        guild->valueB = f.valueB;
        guild->valueA = f.valueA;
        guild->valueC = f.valueC;
        // A plain assignment, so a full record drops the marked, home and alliance flags; those
        // that still hold are set again below.
        guild->flags = GUILD_FLAG_FULL;
    } else {
        // Unlike values A and C, value B does not survive a short record, even one for the same
        // guild.
        guild->valueB = 0;
    }
    StrCopy(guild->name, f.name, GUILD_NAME_CHARS);
    StrCopy(guild->tag, f.tag, GUILD_TAG_CHARS);
    // The message's bits 1 and 2 become the flags 0x4 and 0x8. A full record with both set ends
    // with 0x2 | 0x4 | 0x8 = 0xe, or 0xf if the guild is also in the alliance list.
    if (f.flags & 1)
        guild->flags |= GUILD_FLAG_MARKED;
    if (f.flags & 2) {
        guild->flags |= GUILD_FLAG_HOME;
        context->table.homeIndex = f.guildIndex;
    }
    // Alliance records outlive the table: GuildCliLeaveMap sets their index to 0 and keeps the
    // identifier. When the guild's record arrives again, this gives the alliance record its new
    // index. The own record is not in this map; GuildCliSetOwnGuild rebuilds it.
    if (const auto listed = context->allianceById.find(GuildCliIdKey(f.identifier)); listed != context->allianceById.end()) {
        ++g_guildCliStepsForTest;
        (*listed->second)->guildIndex = f.guildIndex;
        guild->flags |= GUILD_FLAG_ALLIANCE;
    }
    // The payload points at the live table record, so it is sent only after all fields and flags
    // are final.
    const GuildCliRecordMsg payload = {f.guildIndex, guild};
    GuildCliBroadcast(full ? UI_MSG_GUILD_RECORD_FULL : UI_MSG_GUILD_RECORD, &payload);
}

// ---- Own guild -------------------------------------------------------------------------------------
void GuildCliSetOwnGuild(GuCliContext* context, u32 guildIndex, const u8 hall[16], u32 rank) {
    // The guild's record has to be in the table before this call unless the index is 0, because
    // the identifier, name, tag and tabard are taken from it.
    context->ownIndex = guildIndex;
    std::memcpy(context->hall, hall, 16);
    context->rank = (i32)rank;
    GuildCliDropInvitations(context, 2, false);
    GuildCliCopyPlayerName(context);
    // Dropped before the early return, so that index 0, no guild, leaves no own record behind. The
    // hall, the rank and the player's name are still taken over in that case.
    context->ownAlliance.reset();
    if (!guildIndex)
        return;
    const Guild* guild = GuildCliTableGuild(context, guildIndex);
    ASSERT_MSG(guild, "guild");  // the message's handler checked it
    // The own guild gets a record outside the list with the leading role, so a guild without an
    // alliance counts as leading itself. GuildCliGetAllianceGuild falls back on it while no listed
    // record leads.
    context->ownAlliance = std::make_unique<GuildCliAllianceRecord>();
    *context->ownAlliance = {guildIndex, 0, GUILD_ROLE_LEADING, {}};
    std::memcpy(context->ownAlliance->identifier, guild->identifier, 16);
    const GuildCliInfoMsg payload = {guild->name, guild->tag, guild->tabard};
    GuildCliBroadcast(UI_MSG_GUILD_INFO, &payload);
}

// Shared by leaving a guild and the full reset. The guild table and the service flag are not
// touched here; GuildCliPrepareReconnect clears them itself.
void GuildCliLeave(GuCliContext* context, bool keepName, bool clearAll) {
    std::memset(context->hall, 0, sizeof(context->hall));
    context->ownIndex = 0;
    context->rank = 0;
    context->announcement[0] = 0;
    context->author[0] = 0;
    context->hallMap = GUILD_NO_MAP;
    // Runs after the own index and rank are 0, so a listener to its broadcast already sees a
    // player without a guild.
    DeleteAlliance(context);
    GuildCliClearHistory(context);
    GuildCliClearRoster(context);
    // The name is read afresh from the mission client. Without keepName the stored name stays as
    // it was, and a caller that wants it gone must empty it.
    if (keepName)
        GuildCliCopyPlayerName(context);
    if (clearAll) {
        context->connectionGuildId = 0;
        GuildCliClearInvitations(context);
    }
}

// ---- Alliance --------------------------------------------------------------------------------------
void GuildCliAddAlliance(GuCliContext* context, u32 guildIndex, const u8 identifier[16], u32 role, u32 value) {
    // The guild's record must come first, since the alliance flag is kept in it. For an unknown
    // guild the line is logged and nothing changes.
    Guild* guild = GuildCliTableGuild(context, guildIndex);
    if (!guild) {
        LogMsg(LOG_ERROR, "Guild: %d Rank: %d", (i32)guildIndex, (i32)role);
        return;
    }
    if (role == 2)
        GuildCliDropInvitations(context, 0, true);
    // Keeps the list at one record per identifier, which allianceById depends on. If the
    // identifier is the own guild's and its index is the own index, this empties the whole list,
    // so records of other guilds added earlier are dropped as well.
    GuildCliRemoveAlliance(context, identifier);
    auto record = std::make_unique<GuildCliAllianceRecord>();
    *record = {guildIndex, value, role, {}};
    std::memcpy(record->identifier, identifier, 16);
    // Taken before the move below, which leaves the unique_ptr null while the record stays at the
    // same address. The broadcast passes the address of this pointer, as the message's payload is
    // a record pointer.
    const GuildCliAllianceRecord* added = record.get();
    if (role == GUILD_ROLE_LEADING) {
        // A listed leader takes the place of the own record, so listeners are told that the latter
        // is gone. The record itself is kept, and GuildCliRemoveAlliance announces it again when
        // the leader goes.
        if (context->ownAlliance)
            GuildCliBroadcastWord(UI_MSG_GUILD_ALLIANCE_REMOVED, context->ownAlliance->guildIndex);
        // The leader goes to the front because GuildCliGetAllianceGuild and
        // GuildCliGetAllianceFaction look there. The iterators in allianceById stay valid, as
        // inserting into a std::list does not disturb them.
        context->alliance.push_front(std::move(record));
        context->allianceById[GuildCliIdKey(identifier)] = context->alliance.begin();
    } else {
        context->alliance.push_back(std::move(record));
        context->allianceById[GuildCliIdKey(identifier)] = std::prev(context->alliance.end());
    }
    GuildCliBroadcast(UI_MSG_GUILD_ALLIANCE_ADDED, &added);
    guild->flags |= GUILD_FLAG_ALLIANCE;
}

void GuildCliRemoveAlliance(GuCliContext* context, const u8 identifier[16]) {
    // The flag is cleared even when no alliance record has this identifier.
    if (Guild* guild = FindByIdentifier(context, identifier))
        guild->flags &= ~GUILD_FLAG_ALLIANCE;
    const auto listed = context->allianceById.find(GuildCliIdKey(identifier));
    const auto it = listed != context->allianceById.end() ? listed->second : context->alliance.end();
    const GuildCliAllianceRecord* record = it != context->alliance.end() ? it->get() : nullptr;
    g_guildCliStepsForTest += record != nullptr;
    // The own record is considered only when the identifier is not listed, so a listed record of
    // the own guild is preferred.
    if (!record && context->ownAlliance && !std::memcmp(context->ownAlliance->identifier, identifier, 16))
        record = context->ownAlliance.get();
    if (!record)
        return;
    const GuildCliAllianceRecord* own = context->ownAlliance.get();
    // Index 0 is no guild's: between maps the own index and every record's index are 0.
    if (context->ownIndex && record->guildIndex == context->ownIndex) {
        // Removing the own guild ends the alliance as the client sees it: every listed record
        // goes, not just this one. The record pointer may now refer to a freed object, but own
        // lies outside the list and can still be announced as the only record left.
        context->alliance.clear();
        context->allianceById.clear();
        GuildCliBroadcast(UI_MSG_GUILD_ALLIANCE_CLEARED, nullptr);
        if (own)
            GuildCliBroadcast(UI_MSG_GUILD_ALLIANCE_ADDED, &own);
        return;
    }
    // The own record has no list entry, so this case must return before the erasures below, where
    // listed and it would be end iterators.
    if (record == own) {  // the own record under an index that is no longer the own guild's
        GuildCliBroadcastWord(UI_MSG_GUILD_ALLIANCE_REMOVED, record->guildIndex);
        context->ownAlliance.reset();
        return;
    }
    const bool leading = record->role == GUILD_ROLE_LEADING;
    GuildCliBroadcastWord(UI_MSG_GUILD_ALLIANCE_REMOVED, record->guildIndex);
    // With the leader gone, the own guild stands as leading again, which undoes the removal
    // announced in GuildCliAddAlliance.
    if (leading && own)
        GuildCliBroadcast(UI_MSG_GUILD_ALLIANCE_ADDED, &own);
    // The list iterator is a separate copy, so it is still usable after its map entry is erased.
    // The record is freed last because its index is read for the broadcast above.
    context->allianceById.erase(listed);
    context->alliance.erase(it);
}

// ---- Map holders -----------------------------------------------------------------------------------
void GuildCliAddMapHolder(GuCliContext* context, const GuildCliMapHolder& holder) {
    GuildCliMapHolders& list = context->mapHolders;
    // Set at the start and by GuildCliEndMapHolders, so the first holder of a new list discards
    // the previous one. Until that holder arrives the old list can still be queried.
    if (list.restart) {
        list.holders.clear();
        list.sideCount[0] = list.sideCount[1] = 0;
        list.restart = 0;
    }
    ASSERT_MSG(holder.side < GUILD_MAP_HOLDER_SIDES, "side < 2");  // the message's handler checked it
    // Holders are kept in order of arrival here; the sort in GuildCliEndMapHolders produces the
    // order that GuildCliFindMapHolder's binary search needs.
    list.holders.push_back(holder);
    ++list.sideCount[holder.side];
}

void GuildCliEndMapHolders(GuCliContext* context, u32 valueA, u32 valueB) {
    GuildCliMapHolders& list = context->mapHolders;
    list.valueA = valueA;
    list.valueB = valueB;
    // Marks the list as complete, so the next holder received begins a new one.
    list.restart = 1;
    // By map id. A server may name one map any number of times: the sort's time must not grow
    // with the square of the repeats, which a quicksort that partitions on "less than" does.
    std::sort(list.holders.begin(), list.holders.end(), [](const GuildCliMapHolder& a, const GuildCliMapHolder& b) {
        ++g_guildCliStepsForTest;
        return a.mapId < b.mapId;
    });
    GuildCliBroadcast(UI_MSG_GUILD_MAP_HOLDERS, nullptr);
}

// ---- Service and announcement ----------------------------------------------------------------------
void GuildCliSetService(GuCliContext* context) {
    // The server's state is asked for only on the first message; repeats just broadcast.
    // GuildCliPrepareReconnect clears the flag, after which the next message asks again.
    if (!context->service)
        GuildCliQueryServerError();
    context->service = 1;
    GuildCliBroadcast(UI_MSG_GUILD_SERVICE, nullptr);
}

void GuildCliSetAnnouncementText(GuCliContext* context, const char16_t* text, const char16_t* author) {
    // Both texts are copied first, and everything below refers to the copies in the context rather
    // than to the caller's buffers.
    StrCopy(context->announcement, text, GUILD_ANNOUNCEMENT_CHARS);
    StrCopy(context->author, author, GUILD_PLAYER_CHARS);
    // An empty text withdraws the announcement: no chat line is posted, but listeners are still
    // told.
    if (context->announcement[0]) {
        CommCliPostMessage(COMM_TYPE_SYSTEM,
                           TextEncodeIdParams(GUILD_TEXT_ANNOUNCEMENT, {{TEXT_PARAM_LITERAL_1, context->author},
                                                                        {TEXT_PARAM_LITERAL_1 + 1, context->announcement}}));
    }
    // With an empty announcement, its own empty buffer serves as the author, so a stored author
    // name is not shown without a text. GuildCliGetAnnouncementAuthor follows the same rule.
    const GuildCliAnnouncementMsg payload = {context->announcement,
                                             context->announcement[0] ? context->author : context->announcement};
    GuildCliBroadcast(UI_MSG_GUILD_ANNOUNCEMENT, &payload);
}

// ---- Queries ---------------------------------------------------------------------------------------
u32 GuildCliGetOwnGuildIndex() {
    return GuildCliGetContext()->ownIndex;
}
i32 GuildCliGetPlayerRank() {
    return GuildCliGetContext()->rank;
}
const char16_t* GuildCliGetPlayerName() {
    const GuCliContext* context = GuildCliGetContext();
    return context->playerName[0] ? context->playerName : nullptr;
}
const u8* GuildCliGetGuildHall() {
    return GuildCliGetContext()->hall;
}
u32 GuildCliGetGuildHallMap() {
    GuCliContext* context = GuildCliGetContext();
    // The own index is tested first because slot 0 of the table could hold a record, while an own
    // index of 0 means no guild.
    const Guild* own = context->ownIndex ? GuildCliTableGuild(context, context->ownIndex) : nullptr;
    // The hall map may be known before the guild's status permits showing it. At status 20 the
    // tabard is given out but the hall map is still GUILD_NO_MAP; from 40 on both are.
    return own && own->status >= GUILD_STATUS_HALL ? context->hallMap : GUILD_NO_MAP;
}
const char16_t* GuildCliGetGuildName(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild ? guild->name : nullptr;
}
const char16_t* GuildCliGetGuildTag(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild ? guild->tag : nullptr;
}
u32 GuildCliGetGuildStatus(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild ? guild->status : 0;
}
const GuildTabard* GuildCliGetGuildTabard(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild && guild->status >= GUILD_STATUS_TABARD ? &guild->tabard : nullptr;
}
u32 GuildCliGetGuildFlag(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild && (guild->flags & GUILD_FLAG_MARKED) ? 1 : 0;
}
u32 GuildCliIsAllianceGuild(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild && (guild->flags & GUILD_FLAG_ALLIANCE) ? 1 : 0;
}
u32 GuildCliGetGuildRegion(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild ? guild->region : GUILD_NO_REGION;
}
void GuildCliGetGuildFaction(u32 guildIndex, u32* outFaction, u32* outPoints) {
    // Both outputs are written in either case, so the caller need not initialise them, but neither
    // pointer may be null.
    const Guild* guild = Lookup(guildIndex);
    *outFaction = guild ? guild->faction : GUILD_NO_FACTION;
    *outPoints = guild ? guild->factionPoints : 0;
}
u32 GuildCliGetGuildValueA(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild ? guild->valueA : 0;
}
u32 GuildCliGetGuildValueB(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild ? guild->valueB : 0;
}
u32 GuildCliGetGuildValueC(u32 guildIndex) {
    const Guild* guild = Lookup(guildIndex);
    return guild ? guild->valueC : 0;
}
u32 GuildCliGetHomeGuildIndex() {
    return GuildCliGetContext()->table.homeIndex;
}
u32 GuildCliHasService() {
    return GuildCliGetContext()->service;
}
u32 GuildCliGetGuildId() {
    return GuildCliGetContext()->connectionGuildId;
}
const char16_t* GuildCliGetAnnouncement() {
    return GuildCliGetContext()->announcement;
}
const char16_t* GuildCliGetAnnouncementAuthor() {
    const GuCliContext* context = GuildCliGetContext();
    return context->announcement[0] ? context->author : context->announcement;
}
u32 GuildCliGetAllianceGuild() {
    const GuCliContext* context = GuildCliGetContext();
    // Checking the front is enough, since GuildCliAddAlliance puts leading records there and
    // others at the back.
    if (!context->alliance.empty() && context->alliance.front()->role == GUILD_ROLE_LEADING)
        return context->alliance.front()->guildIndex;
    return context->ownAlliance ? context->ownAlliance->guildIndex : 0;
}
u32 GuildCliCanLeadAlliance() {
    const GuCliContext* context = GuildCliGetContext();
    // The leader of a guild that has no alliance list also qualifies, because the own record then
    // supplies the alliance guild. The test of the own index keeps two zeros from counting as a
    // match.
    return context->ownIndex && context->rank == (i32)GUILD_RANK_LEADER && GuildCliGetAllianceGuild() == context->ownIndex
               ? 1
               : 0;
}

namespace {
const GuildCliAllianceRecord* AllianceOf(u32 guildIndex) {
    const GuCliContext* context = GuildCliGetContext();
    // The list is searched before the own record, so a listed role wins over the leading role the
    // own record carries. An own guild listed with role 2 is reported as 2, not 3.
    for (const auto& record : context->alliance) {
        if (record->guildIndex == guildIndex)
            return record.get();
    }
    if (context->ownAlliance && context->ownAlliance->guildIndex == guildIndex)
        return context->ownAlliance.get();
    return nullptr;
}
}  // namespace

u32 GuildCliGetAllianceRole(u32 guildIndex) {
    const GuildCliAllianceRecord* record = AllianceOf(guildIndex);
    return record ? record->role : 0;
}
const u8* GuildCliGetAllianceGuid(u32 guildIndex) {
    const GuildCliAllianceRecord* record = AllianceOf(guildIndex);
    return record ? record->identifier : nullptr;
}
const GuildCliAllianceRecord* GuildCliNextAllianceRecord(const GuildCliAllianceRecord* prev) {
    const GuCliContext* context = GuildCliGetContext();
    // The own record is handed out only when the list is empty. Passed back as prev it matches no
    // list entry, so the walk ends after that one record.
    if (!prev)
        return context->alliance.empty() ? context->ownAlliance.get() : context->alliance.front().get();
    for (auto it = context->alliance.begin(); it != context->alliance.end(); ++it) {
        // The previous record is compared by address and not read. One that has left the list
        // normally matches nothing and ends the walk with null.
        if (it->get() == prev)
            return ++it == context->alliance.end() ? nullptr : it->get();
    }
    return nullptr;
}
void GuildCliGetAllianceFaction(u32* outFaction, u32* outPoints) {
    GuCliContext* context = GuildCliGetContext();
    *outFaction = GUILD_NO_FACTION;
    *outPoints = 0;
    if (context->alliance.empty()) {
        // Without a list, the own guild's faction and points stand for the alliance; with no own
        // guild in the table the defaults above remain.
        const Guild* guild = context->ownAlliance ? GuildCliTableGuild(context, context->ownAlliance->guildIndex) : nullptr;
        if (guild) {
            *outFaction = guild->faction;
            *outPoints = guild->factionPoints;
        }
        return;
    }
    const Guild* first = GuildCliTableGuild(context, context->alliance.front()->guildIndex);
    if (!first)
        return;
    *outFaction = first->faction;
    // Adds the points of records with role 2 or higher whose guild shares the front guild's
    // faction. With a leader at 500, a role 2 guild at 200 and a role 1 guild at 100, all of one
    // faction, the sum is 700.
    for (const auto& record : context->alliance) {
        const Guild* guild = GuildCliTableGuild(context, record->guildIndex);
        if (record->role > 1 && guild && guild->faction == first->faction)
            *outPoints += guild->factionPoints;
    }
}
const GuildCliMapHolder* GuildCliFindMapHolder(u32 mapId) {
    const std::vector<GuildCliMapHolder>& holders = GuildCliGetContext()->mapHolders.holders;
    // Finds the first holder whose map id is not below the one asked for, which may belong to a
    // higher map, hence the equality test. The pointer refers into the vector and must not be kept
    // once new holders arrive.
    const auto it = std::lower_bound(holders.begin(), holders.end(), mapId,
                                     [](const GuildCliMapHolder& h, u32 id) { return h.mapId < id; });
    return it != holders.end() && it->mapId == mapId ? &*it : nullptr;
}
u32 GuildCliGetMapHolderValue() {
    return GuildCliGetContext()->mapHolders.valueB;
}

// ---- Requests --------------------------------------------------------------------------------------
void GuildCliSendB3(const char16_t* name, u32 transactionId) {
    SendNamed(0xb3, name, transactionId, RankAtLeast(GUILD_RANK_LEADER));
}
void GuildCliSendB4(const char16_t* name, u32 transactionId) {
    SendNamed(0xb4, name, transactionId, GuildCliGetContext()->rank == (i32)GUILD_RANK_LEADER);
}
void GuildCliInvite(const char16_t* name, u32 kind, u32 transactionId) {
    // Kind 0 needs rank 5, kinds 1 and 2 need rank 4. Any kind above 2 is refused with the rank
    // result, even for a leader.
    const bool allowed = kind == 0 ? RankAtLeast(GUILD_RANK_LEADER) : kind <= 2 && RankAtLeast(GUILD_RANK_OFFICER);
    if (!allowed)
        return Result(transactionId, GUILD_RESULT_RANK);
    SendInvite r = {0xb5, transactionId, {}, kind};
    StrCopyWhole(r.name, name, GUILD_NAME_CHARS);
    Send(sizeof(r), &r);
}
void GuildCliAcceptInvitation(u32 invitationId, u32 transactionId) {
    SendAnswerTo(0xb6, invitationId, transactionId);
}
void GuildCliDeclineInvitation(u32 invitationId, u32 transactionId) {
    SendAnswerTo(0xb7, invitationId, transactionId);
}
void GuildCliSendB8(const char16_t* name, u32 transactionId) {
    SendNamed(0xb8, name, transactionId, RankAtLeast(GUILD_RANK_OFFICER));
}
void GuildCliSendB9(u32 guildIndex, u32 transactionId) {
    if (!RankAtLeast(GUILD_RANK_LEADER))
        return Result(transactionId, GUILD_RESULT_RANK);
    // Only the low 16 bits of the index are sent: 0x10003 would go out as 3.
    const SendWord r = {0xb9, transactionId, guildIndex & 0xFFFF};
    Send(sizeof(r), &r);
}
void GuildCliSendBA(const char16_t* name, u32 transactionId) {
    SendNamed(0xba, name, transactionId, RankAtLeast(GUILD_RANK_OFFICER));
}
void GuildCliSendBB(u32 transactionId) {
    // No rank is checked for this message, so it is sent for any player with a connection.
    const u32 r[2] = {0xbb, transactionId};
    Send(sizeof(r), r);
}
void GuildCliSendBC(u32 transactionId) {
    // Returns without sending or broadcasting a result when the own guild leads or has no alliance
    // list. The two indexes also match, both being 0, when there is no guild.
    if (GuildCliGetAllianceGuild() == GuildCliGetContext()->ownIndex)
        return;
    const u32 r[2] = {0xbc, transactionId};
    Send(sizeof(r), r);
}
void GuildCliSendBD(const char16_t* name, u32 transactionId) {
    SendNamed(0xbd, name, transactionId, RankAtLeast(GUILD_RANK_OFFICER));
}
void GuildCliSetAnnouncement(const char16_t* text, u32 transactionId) {
    if (!RankAtLeast(GUILD_RANK_OFFICER))
        return Result(transactionId, GUILD_RESULT_RANK);
    SendText r = {0xbe, transactionId, {}};
    StrCopyWhole(r.text, text, GUILD_ANNOUNCEMENT_CHARS);
    Send(sizeof(r), &r);
}
void GuildCliSendBF(const char16_t* name, u32 mode, u32 transactionId) {
    if (!RankAtLeast(GUILD_RANK_OFFICER))
        return Result(transactionId, GUILD_RESULT_RANK);
    // The mode is cut to its low byte, so 0x102 is sent as 2. It stands before the name, whereas
    // SendInvite has its kind after the name.
    SendMode r = {0xbf, transactionId, mode & 0xFF, {}};
    StrCopyWhole(r.name, name, GUILD_NAME_CHARS);
    Send(sizeof(r), &r);
}

// ---- Resets ----------------------------------------------------------------------------------------
void GuildCliPrepareReconnect() {
    GuCliContext* context = GuildCliGetContext();
    GuildCliLeave(context, false, true);
    context->service = 0;
    context->playerName[0] = 0;
    ClearTable(context);
    // A member update still being collected must not be applied to a roster received after the
    // reconnect.
    context->memberUpdate.reset();
    // Sent last, so listeners that query in response find the own guild, the alliance and the
    // table already empty.
    GuildCliBroadcast(UI_MSG_GUILD_RESET, nullptr);
}

void GuildCliLeaveMap() {
    GuCliContext* context = GuildCliGetContext();
    context->ownIndex = 0;
    context->rank = 0;
    // Indexes are valid only for the table emptied below, so they are zeroed while the identifiers
    // stay. GuildCliSetRecord uses the identifier to give a listed record its index on the next
    // map.
    for (const auto& record : context->alliance)
        record->guildIndex = 0;
    if (context->ownAlliance)
        context->ownAlliance->guildIndex = 0;
    ClearTable(context);
}

void GuildCliOnGameConnected() {
    GuCliContext* context = GuildCliGetContext();
    // Unlike GuildCliLeaveMap this leaves the table and the alliance records alone; the own index
    // and rank stay 0 until GuildCliSetOwnGuild sets them.
    context->ownIndex = 0;
    context->rank = 0;
}
