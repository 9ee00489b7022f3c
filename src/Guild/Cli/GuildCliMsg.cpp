// The guild channel: the 13 send and 31 receive layouts of the game connection, their registration,
// and the handlers of the server's guild messages. Each handler checks the rules the client relies
// on before it changes anything; a breach is logged with severity "Error" and fails the connection.
#include "Guild/Cli/GuildCliContext.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Text/Text.h"
#include "Mission/Cli/MissionCliProcs.h"
#include "Net/Cli/GcGameCmd.h"
#include "Net/Cli/NetGameClient.h"
#include "Net/Msg/Msg.h"

#include <algorithm>
#include <cstring>

namespace {

// A field word packs a kind and, in its last argument, a byte count for the small integers and
// blocks: 2 for U16, 1 for U8. The narrower integers still take a full u32 in the received record,
// which is why the structs below hold indices and flags as u32.
constexpr u32 U32 = MsgFieldWord(MSG_FIELD_U32, 0, 0);
constexpr u32 U16 = MsgFieldWord(MSG_FIELD_INT, 0, 2);
constexpr u32 U8 = MsgFieldWord(MSG_FIELD_INT, 0, 1);
constexpr u32 Block(u32 n) { return MsgFieldWord(MSG_FIELD_BLOCK, 0, n); }
// The count is in char16_t units and must equal the array length in the matching record struct:
// Str(32) pairs with char16_t name[32], 64 bytes.
constexpr u32 Str(u32 n) { return MsgFieldString(n); }

// The first word of a layout is the message id, so the counts taken by SEND and RECV include it:
// s119 has one word, cb3 has three. The received struct begins with the same id, which handlers
// pass to GuildCliReject.
#define LAYOUT(name, ...) const u32 name[] = {__VA_ARGS__}
#define SEND(name) {name, ARRAY_COUNT(name)}
#define RECV(name, proc) {name, ARRAY_COUNT(name), proc}
// Seven fields that fill the seven words of a GuildTabard, 28 bytes in a record. Their order here
// is the order of the struct's words.
#define TABARD U8, U8, U8, U8, U8, U16, U8

// Client to server.
LAYOUT(cb3, 0xb3, U32, Str(20));
LAYOUT(cb4, 0xb4, U32, Str(20));
LAYOUT(cb5, 0xb5, U32, Str(32), U8);
LAYOUT(cb6, 0xb6, U32, Block(16), U8);
LAYOUT(cb7, 0xb7, U32, Block(16), U8);
LAYOUT(cb8, 0xb8, U32, Str(20));
LAYOUT(cb9, 0xb9, U32, U16);
LAYOUT(cba, 0xba, U32, Str(20));
LAYOUT(cbb, 0xbb, U32);
LAYOUT(cbc, 0xbc, U32);
LAYOUT(cbd, 0xbd, U32, Str(20));
LAYOUT(cbe, 0xbe, U32, Str(256));
LAYOUT(cbf, 0xbf, U32, U8, Str(32));

// Server to client.
LAYOUT(s116, 0x116, U16, Block(16), U8, U32);
LAYOUT(s117, 0x117, Block(16));
LAYOUT(s118, 0x118, U16, Block(16), U8);
// Same start as 0x116 but without the closing U32, so RecGuid::b has no value from this message
// and OnOwnGuild does not read it.
LAYOUT(s119, 0x119);
LAYOUT(s11a, 0x11a, U16, U8, U8, U32, Str(32), Str(6), TABARD);
LAYOUT(s11b, 0x11b, U32, U8);
LAYOUT(s11c, 0x11c);
LAYOUT(s11d, 0x11d, U8);
LAYOUT(s11e, 0x11e, U16, U32);
LAYOUT(s11f, 0x11f, U32, Str(64));
LAYOUT(s120, 0x120, U16, Block(16), Str(32), Str(6), U8, TABARD, U8, U32, U8);
LAYOUT(s121, 0x121, U16, Block(16), Str(32), Str(6), U8, U8, TABARD, U8, U32, U32, U32, U32, U8);
LAYOUT(s122, 0x122, U16, U8, U32);
LAYOUT(s123, 0x123, Block(16), Str(32), Str(6), Str(20), U32, U32, U8);
LAYOUT(s124, 0x124, Block(16), U8);
LAYOUT(s125, 0x125, U16, U32);
LAYOUT(s126, 0x126, U16, U8);
LAYOUT(s127, 0x127, Str(20), Str(20), Str(20), Str(64), U32, U32, U32, U32, U8);
LAYOUT(s128, 0x128, Str(20));
LAYOUT(s129, 0x129, Str(20));
LAYOUT(s12a, 0x12a, Str(20));
LAYOUT(s12b, 0x12b, U32, Str(64));
LAYOUT(s12c, 0x12c, U32, U32);
LAYOUT(s12d, 0x12d, U8);
LAYOUT(s12e, 0x12e, U16);
LAYOUT(s12f, 0x12f, Str(256), Str(20));
LAYOUT(s130, 0x130, U16, U32);
LAYOUT(s131, 0x131);
LAYOUT(s132, 0x132, U32, U8);
LAYOUT(s133, 0x133, U32);
LAYOUT(s134, 0x134);

// A view for messages made of integers alone: the id, then up to three words. Only as many entries
// of w are filled as the layout has fields, so a handler may read w[2] for 0x122 but not for
// 0x126.
struct RecWords {
    u32 id;
    u32 w[3];
};
// The record structs mirror their layouts field by field. Reordering or resizing a member without
// the same change in the layout makes the handler read the wrong bytes.
struct RecGuid {  // 0x116, 0x118: {id, index, identifier, word, word}
    u32 id, guildIndex;
    u8  identifier[16];
    u32 a, b;
};
struct RecRemoveAlliance {  // 0x117
    u32 id;
    u8  identifier[16];
};
struct RecMapHolder {  // 0x11a
    u32         id, mapId, value, side, value32;
    char16_t    name[32];
    char16_t    tag[6];
    GuildTabard tabard;
};
struct RecHistory {  // 0x11f
    u32      id, date;
    char16_t text[64];
};
struct RecRecord {  // 0x120
    u32         id, guildIndex;
    u8          identifier[16];
    char16_t    name[32];
    char16_t    tag[6];
    u32         status;
    GuildTabard tabard;
    u32         faction, factionPoints, flags;
};
struct RecRecordFull {  // 0x121
    u32         id, guildIndex;
    u8          identifier[16];
    char16_t    name[32];
    char16_t    tag[6];
    u32         status, region;
    GuildTabard tabard;
    u32         faction, factionPoints, valueB, valueA, valueC, flags;
};
struct RecInvitation {  // 0x123
    u32      id;
    u8       identifier[16];
    char16_t guildName[32];
    char16_t tag[6];
    char16_t inviter[20];
    u32      valueA, valueB, kind;
};
struct RecInvitationRemove {  // 0x124
    u32 id;
    u8  identifier[16];
    u32 kind;
};
struct RecMember {  // 0x127
    u32      id;
    char16_t name[20], characterName[20], inviter[20], note[64];
    // The first word after the note is received but not used; it must stay in the struct so that
    // minutesOffline and the fields behind it keep their offsets.
    u32      ignored, minutesOffline, joinDate, status, rank;
};
struct RecName {  // 0x128, 0x129, 0x12a
    u32      id;
    char16_t name[20];
};
struct RecNote {  // 0x12b
    u32      id, ignored;
    char16_t note[64];
};
struct RecAnnouncement {  // 0x12f
    u32      id;
    char16_t text[256], author[20];
};
// The sizes prove that no padding slipped between the fields. RecRecord, for example, is 8 for id
// and index, 16 identifier, 64 name, 12 tag, 4 status, 28 tabard and 12 for the last three words:
// 144 bytes.
static_assert(sizeof(RecGuid) == 32 && sizeof(RecMapHolder) == 124 && sizeof(RecRecord) == 144);
static_assert(sizeof(RecRecordFull) == 160 && sizeof(RecInvitation) == 148 && sizeof(RecMember) == 272);
static_assert(sizeof(RecAnnouncement) == 556 && sizeof(RecHistory) == 136);

// Names, tags, notes and the announcement become literal text of coded strings (chat lines, agents'
// names, the guild window's rows): the first unit of a field that literal text cannot hold, or 0.
template <size_t N>
u32 ControlUnit(const char16_t (&field)[N]) {
    // N is deduced from the array type, so the scan is bounded by the field's own size. Passing a
    // pointer instead of the array would not match this overload.
    return TextFindControlUnit(field, (u32)N);
}
template <class... Fields>
u32 ControlUnit(const Fields&... fields) {
    // Checks the fields in argument order and keeps the first hit; once unit is nonzero the
    // remaining fields are not scanned. The inner call with a single array picks the overload
    // above, because it is the more specialised one, so this template does not recurse into
    // itself.
    u32 unit = 0;
    ((unit = unit ? unit : ControlUnit(fields)), ...);
    return unit;
}

// Returns the 0 of GuildCliReject, so a handler can return this call directly and end before it
// has changed the context.
int RejectText(u32 messageId, u32 unit) {
    return GuildCliReject(messageId, "a text with the control unit", unit);
}

// Valid only for records whose fields behind the id are all words; texts and blocks need their own
// struct.
const RecWords& W(const void* record) {
    return *(const RecWords*)record;
}

// An ownIndex of 0 stands for no own guild, so it is tested first; otherwise index 0 would count
// as the own guild while there is none.
bool IsOwn(const GuCliContext* context, u32 guildIndex) {
    return context->ownIndex && guildIndex == context->ownIndex;
}

// ---- Guild records, own guild, alliance --------------------------------------------------------------
int OnAlliance(const void* record, void*) {  // 0x116
    const RecGuid* r = (const RecGuid*)record;
    GuildCliAddAlliance(GuildCliGetContext(), r->guildIndex, r->identifier, r->a, r->b);
    return 1;
}

int OnAllianceRemoved(const void* record, void*) {  // 0x117
    GuildCliRemoveAlliance(GuildCliGetContext(), ((const RecRemoveAlliance*)record)->identifier);
    return 1;
}

int OnOwnGuild(const void* record, void*) {  // 0x118
    const RecGuid* r = (const RecGuid*)record;
    GuCliContext* context = GuildCliGetContext();
    // Index 0 is accepted without a lookup. Any other index must already be in the table, so the
    // server has to send the guild's record before it names that guild as the own one.
    if (r->guildIndex && !GuildCliTableGuild(context, r->guildIndex))
        return GuildCliReject(r->id, "own guild not in the table", r->guildIndex);
    GuildCliSetOwnGuild(context, r->guildIndex, r->identifier, r->a);
    return 1;
}

int OnLeft(const void*, void*) {  // 0x119
    GuCliContext* context = GuildCliGetContext();
    // The leave is applied before the reset is broadcast, so a receiver that reads the context in
    // answer finds it already updated. OnCleared follows the same order with the two flags the
    // other way round.
    GuildCliLeave(context, true, false);
    GuildCliBroadcast(UI_MSG_GUILD_RESET, nullptr);
    return 1;
}

int OnMapHolder(const void* record, void*) {  // 0x11a
    const RecMapHolder* r = (const RecMapHolder*)record;
    // Both checks come before the holder is built, so a refused message adds nothing to the list.
    if (const u32 unit = ControlUnit(r->name, r->tag))
        return RejectText(r->id, unit);
    if (r->side >= GUILD_MAP_HOLDER_SIDES)
        return GuildCliReject(r->id, "map holder side", r->side);
    // The initialiser is positional and does not follow the record's order: mapId comes second in
    // the message but last here. The empty braces zero the name and tag, which the copies below
    // then fill.
    GuildCliMapHolder holder = {r->value, r->side, r->value32, {}, {}, r->tabard, r->mapId};
    StrCopy(holder.name, r->name, GUILD_NAME_CHARS);
    StrCopy(holder.tag, r->tag, GUILD_TAG_CHARS);
    GuildCliAddMapHolder(GuildCliGetContext(), holder);
    return 1;
}

int OnMapHoldersEnd(const void* record, void*) {  // 0x11b
    GuildCliEndMapHolders(GuildCliGetContext(), W(record).w[0], W(record).w[1]);
    return 1;
}

int OnService(const void*, void*) {  // 0x11c
    GuildCliSetService(GuildCliGetContext());
    return 1;
}

int OnRank(const void* record, void*) {  // 0x11d
    GuildCliGetContext()->rank = (i32)W(record).w[0];
    GuildCliBroadcastWord(UI_MSG_GUILD_RANK, W(record).w[0]);
    return 1;
}

// 0x11e, 0x125, 0x130: an info value of a listed guild, announced for the own guild.
int SetValue(const void* record, u32 GuildClient::Guild::*field, u32 msgId) {
    const RecWords& r = W(record);
    GuCliContext* context = GuildCliGetContext();
    GuildClient::Guild* guild = GuildCliTableGuild(context, r.w[0]);
    if (!guild)
        return GuildCliReject(r.id, "guild not in the table", r.w[0]);
    guild->*field = r.w[1];
    if (IsOwn(context, r.w[0]))
        GuildCliBroadcastWord(msgId, r.w[1]);
    return 1;
}
// The three wrappers stand in order of message id, not of letter: 0x11e sets valueB, 0x125 valueC
// and 0x130 valueA.
int OnValueB(const void* r, void*) { return SetValue(r, &GuildClient::Guild::valueB, UI_MSG_GUILD_VALUE_B); }
int OnValueC(const void* r, void*) { return SetValue(r, &GuildClient::Guild::valueC, UI_MSG_GUILD_VALUE_C); }
int OnValueA(const void* r, void*) { return SetValue(r, &GuildClient::Guild::valueA, UI_MSG_GUILD_VALUE_A); }

// An empty text skips the validation and is still added with its date.
int OnHistory(const void* record, void*) {  // 0x11f
    const RecHistory* r = (const RecHistory*)record;
    // A coded text, which the guild window shows as a coded parameter: the server's events name the
    // members they concern as literal parameters, whose ends are control units of the coding.
    if (r->text[0] && !TextValidateCoded(r->text))
        return GuildCliReject(r->id, "a history text that is no coded text, first unit", r->text[0]);
    GuildCliAddHistory(GuildCliGetContext(), r->date, r->text);
    return 1;
}

int OnRecord(const void* record, void*) {  // 0x120
    const RecRecord* r = (const RecRecord*)record;
    if (const u32 unit = ControlUnit(r->name, r->tag))
        return RejectText(r->id, unit);
    // This shorter message has no region and no valueB, valueA or valueC, so GUILD_NO_REGION and
    // three zeros fill their places. The false passed to GuildCliSetRecord tells it that the
    // record is not a full one, where OnRecordFull passes true.
    const GuildCliRecordFields fields = {r->guildIndex, r->identifier, r->name, r->tag, r->status, GUILD_NO_REGION,
                                         r->tabard, r->faction, r->factionPoints, 0, 0, 0, r->flags};
    GuildCliSetRecord(GuildCliGetContext(), fields, false);
    return 1;
}

int OnRecordFull(const void* record, void*) {  // 0x121
    const RecRecordFull* r = (const RecRecordFull*)record;
    if (const u32 unit = ControlUnit(r->name, r->tag))
        return RejectText(r->id, unit);
    // The order must follow GuildCliRecordFields, with valueB ahead of valueA as in the message.
    // All three come from u32 fields, so swapping two of them here would still compile.
    const GuildCliRecordFields fields = {r->guildIndex, r->identifier, r->name,   r->tag,    r->status,
                                         r->region,     r->tabard,     r->faction, r->factionPoints,
                                         r->valueB,     r->valueA,     r->valueC,  r->flags};
    GuildCliSetRecord(GuildCliGetContext(), fields, true);
    return 1;
}

int OnFaction(const void* record, void*) {  // 0x122
    const RecWords& r = W(record);
    GuCliContext* context = GuildCliGetContext();
    GuildClient::Guild* guild = GuildCliTableGuild(context, r.w[0]);
    if (!guild)
        return GuildCliReject(r.id, "guild not in the table", r.w[0]);
    guild->faction = r.w[1];
    guild->factionPoints = r.w[2];
    // Faction and points are stored for any listed guild but announced only for the own one, and
    // the payload therefore needs no guild index.
    if (IsOwn(context, r.w[0])) {
        const u32 payload[2] = {r.w[1], r.w[2]};
        GuildCliBroadcast(UI_MSG_GUILD_FACTION, payload);
    }
    return 1;
}

int OnStatus(const void* record, void*) {  // 0x126
    const RecWords& r = W(record);
    GuildClient::Guild* guild = GuildCliTableGuild(GuildCliGetContext(), r.w[0]);
    if (!guild)
        return GuildCliReject(r.id, "guild not in the table", r.w[0]);
    guild->status = r.w[1];
    // Unlike the value and faction messages, a status change is announced for every listed guild,
    // so the payload leads with the guild index to let receivers tell which one changed.
    const u32 payload[2] = {r.w[0], r.w[1]};
    GuildCliBroadcast(UI_MSG_GUILD_STATUS, payload);
    return 1;
}

// ---- Invitations ------------------------------------------------------------------------------------
int OnInvitation(const void* record, void*) {  // 0x123
    const RecInvitation* r = (const RecInvitation*)record;
    if (r->kind >= GUILD_INVITATION_KINDS)
        return GuildCliReject(r->id, "invitation kind", r->kind);
    if (const u32 unit = ControlUnit(r->guildName, r->tag, r->inviter))
        return RejectText(r->id, unit);
    GuildCliInvitation invitation = {};
    StrCopy(invitation.guildName, r->guildName, GUILD_NAME_CHARS);
    StrCopy(invitation.tag, r->tag, GUILD_TAG_CHARS);
    StrCopy(invitation.inviter, r->inviter, GUILD_NAME_CHARS);
    invitation.valueB = r->valueB;
    invitation.valueA = r->valueA;
    invitation.kind = r->kind;
    std::memcpy(invitation.identifier, r->identifier, 16);
    GuildCliAddInvitation(GuildCliGetContext(), invitation);
    return 1;
}

int OnInvitationRemoved(const void* record, void*) {  // 0x124
    const RecInvitationRemove* r = (const RecInvitationRemove*)record;
    if (r->kind >= GUILD_INVITATION_KINDS)
        return GuildCliReject(r->id, "invitation kind", r->kind);
    // The identifier alone does not name the entry to remove; the kind is passed with it, after
    // the same range check that OnInvitation makes when adding.
    GuildCliRemoveInvitation(GuildCliGetContext(), r->identifier, r->kind);
    return 1;
}

// ---- Roster -----------------------------------------------------------------------------------------
int OnMember(const void* record, void*) {  // 0x127
    const RecMember* r = (const RecMember*)record;
    // The rank is checked here and in OnUpdateRank, the two ways a rank enters the roster data, so
    // a rank of GUILD_RANKS or more is refused on both.
    if (r->rank >= GUILD_RANKS)
        return GuildCliReject(r->id, "roster rank", r->rank);
    if (const u32 unit = ControlUnit(r->name, r->characterName, r->inviter, r->note))
        return RejectText(r->id, unit);
    GuildCliMemberInfo info = {};
    StrCopy(info.name, r->name, GUILD_PLAYER_CHARS);
    StrCopy(info.characterName, r->characterName, GUILD_PLAYER_CHARS);
    StrCopy(info.inviter, r->inviter, GUILD_PLAYER_CHARS);
    StrCopy(info.note, r->note, GUILD_NOTE_CHARS);
    info.minutesOffline = r->minutesOffline;
    info.joinDate = r->joinDate;
    info.rank = r->rank;
    info.status = r->status;
    GuildCliAddMember(GuildCliGetContext(), info);
    return 1;
}

int OnMemberRemoved(const void* record, void*) {  // 0x128
    GuildCliRemoveMember(GuildCliGetContext(), ((const RecName*)record)->name);
    return 1;
}

int OnUpdateCharName(const void* record, void*) {  // 0x129
    const RecName* r = (const RecName*)record;
    if (const u32 unit = ControlUnit(r->name))
        return RejectText(r->id, unit);
    // A member update arrives in pieces. 0x129, 0x12b, 0x12c and 0x12d each write their fields
    // into the one pending update and set a flag for them, in any order; 0x12a then names the
    // member and applies it. After 0x12c and 0x12d, for example, the ONLINE and RANK flags are
    // both set. The pointer is used unchecked, so GuildCliPendingUpdate must always return an
    // update.
    GuildCliMemberUpdate* update = GuildCliPendingUpdate(GuildCliGetContext());
    StrCopy(update->characterName, ((const RecName*)record)->name, GUILD_PLAYER_CHARS);
    update->flags |= GUILD_MEMBER_UPDATE_CHAR_NAME;
    return 1;
}

int OnUpdateApply(const void* record, void*) {  // 0x12a
    const RecName* r = (const RecName*)record;
    GuCliContext* context = GuildCliGetContext();
    // Membership is tested before the pending update, so a name outside the roster is ignored and
    // cannot fail the connection. The pieces collected so far are kept, and later pieces join them
    // until an apply names a member.
    if (!GuildCliIsMember(context, r->name))
        return 1;  // the update stays pending
    // For a known member an apply needs at least one earlier piece; without one the message
    // sequence is broken and the connection fails.
    if (!context->memberUpdate)
        return GuildCliReject(r->id, "member update without one pending", 0);
    GuildCliApplyUpdate(context, r->name);
    return 1;
}

int OnUpdateNote(const void* record, void*) {  // 0x12b
    const RecNote* r = (const RecNote*)record;
    if (const u32 unit = ControlUnit(r->note))
        return RejectText(r->id, unit);
    GuildCliMemberUpdate* update = GuildCliPendingUpdate(GuildCliGetContext());
    StrCopy(update->note, ((const RecNote*)record)->note, GUILD_NOTE_CHARS);
    update->flags |= GUILD_MEMBER_UPDATE_NOTE;
    return 1;
}

int OnUpdateOnline(const void* record, void*) {  // 0x12c
    GuildCliMemberUpdate* update = GuildCliPendingUpdate(GuildCliGetContext());
    // Both words belong to the single ONLINE flag, so offline minutes and status are always
    // updated together.
    update->minutesOffline = W(record).w[0];
    update->status = W(record).w[1];
    update->flags |= GUILD_MEMBER_UPDATE_ONLINE;
    return 1;
}

int OnUpdateRank(const void* record, void*) {  // 0x12d
    const RecWords& r = W(record);
    // The check comes before GuildCliPendingUpdate is called, so a refused rank leaves the pending
    // update untouched.
    if (r.w[0] >= GUILD_RANKS)
        return GuildCliReject(r.id, "roster rank", r.w[0]);
    GuildCliMemberUpdate* update = GuildCliPendingUpdate(GuildCliGetContext());
    update->rank = r.w[0];
    update->flags |= GUILD_MEMBER_UPDATE_RANK;
    return 1;
}

// ---- Hall, announcement, results ----------------------------------------------------------------------
int OnHallMap(const void* record, void*) {  // 0x12e
    // The context is written before the broadcast, so a receiver may take the map from the payload
    // or from the context and gets the same value.
    GuildCliGetContext()->hallMap = W(record).w[0];
    GuildCliBroadcastWord(UI_MSG_GUILD_HALL_MAP, W(record).w[0]);
    return 1;
}

int OnAnnouncement(const void* record, void*) {  // 0x12f
    const RecAnnouncement* r = (const RecAnnouncement*)record;
    if (const u32 unit = ControlUnit(r->text, r->author))
        return RejectText(r->id, unit);
    GuildCliSetAnnouncementText(GuildCliGetContext(), r->text, r->author);
    return 1;
}

int OnCleared(const void*, void*) {  // 0x131
    GuildCliLeave(GuildCliGetContext(), false, true);
    GuildCliBroadcast(UI_MSG_GUILD_RESET, nullptr);
    return 1;
}

int OnResult(const void* record, void*) {  // 0x132
    // The payload leaves out the message id that starts the record. The array lives on the stack,
    // so receivers must not keep the pointer.
    const u32 payload[2] = {W(record).w[0], W(record).w[1]};
    GuildCliBroadcast(UI_MSG_GUILD_RESULT, payload);
    return 1;
}

int OnConnectionGuildId(const void* record, void*) {  // 0x133
    GuCliContext* context = GuildCliGetContext();
    const u32 value = W(record).w[0];
    // A nonzero value can only raise the stored id, while 0 resets it. Receiving 5 and then 3
    // keeps 5; a 0 in between clears it, and the 3 is then stored.
    context->connectionGuildId = value ? std::max(context->connectionGuildId, value) : 0;
    return 1;
}

int OnNotice(const void*, void*) {  // 0x134
    GuildCliBroadcast(UI_MSG_GUILD_NOTICE, nullptr);
    return 1;
}

const MsgSendDef s_sendDefs[] = {
    SEND(cb3), SEND(cb4), SEND(cb5), SEND(cb6), SEND(cb7), SEND(cb8), SEND(cb9),
    SEND(cba), SEND(cbb), SEND(cbc), SEND(cbd), SEND(cbe), SEND(cbf),
};
// Catches a row left out of the table: the ids 0xb3 to 0xbf are 13 in a row.
static_assert(ARRAY_COUNT(s_sendDefs) == 13);

const MsgRecvDef s_recvDefs[] = {
    RECV(s116, OnAlliance),       RECV(s117, OnAllianceRemoved), RECV(s118, OnOwnGuild),
    RECV(s119, OnLeft),           RECV(s11a, OnMapHolder),       RECV(s11b, OnMapHoldersEnd),
    RECV(s11c, OnService),        RECV(s11d, OnRank),            RECV(s11e, OnValueB),
    RECV(s11f, OnHistory),        RECV(s120, OnRecord),          RECV(s121, OnRecordFull),
    RECV(s122, OnFaction),        RECV(s123, OnInvitation),      RECV(s124, OnInvitationRemoved),
    RECV(s125, OnValueC),         RECV(s126, OnStatus),          RECV(s127, OnMember),
    RECV(s128, OnMemberRemoved),  RECV(s129, OnUpdateCharName),  RECV(s12a, OnUpdateApply),
    RECV(s12b, OnUpdateNote),     RECV(s12c, OnUpdateOnline),    RECV(s12d, OnUpdateRank),
    RECV(s12e, OnHallMap),        RECV(s12f, OnAnnouncement),    RECV(s130, OnValueA),
    RECV(s131, OnCleared),        RECV(s132, OnResult),          RECV(s133, OnConnectionGuildId),
    RECV(s134, OnNotice),
};
// The ids 0x116 to 0x134 make 31 rows. The count does not notice a layout paired with the wrong
// handler, so check both names in a row when editing.
static_assert(ARRAY_COUNT(s_recvDefs) == 31);

// The lambda drops the return value of NetGameClientCheckAuth so that the call fits the procs
// entry.
const GuildCliProcs s_realProcs = {GcGameCmdGetConn, [] { NetGameClientCheckAuth(); }};  // the answer is not used
// GuildCliConn and GuildCliQueryServerError go through this copy, so a test can swap the calls
// while s_realProcs keeps the originals for restoring.
GuildCliProcs       s_procs = s_realProcs;

void* CreateContext() { return new GuCliContext(); }
// The cast back to GuCliContext is needed before the delete, because deleting through void* is
// undefined and would not run the destructor.
void DestroyContext(void* value) { delete (GuCliContext*)value; }

// The slot, the guild tables on the game channel and the mission client's guild entries,
// registered at static initialisation beside the context lookup every operation of the client
// calls, so that whatever uses the client links its registration.
const struct GuildCliRegistrar {
    // Runs during static initialisation. The object is defined after the tables and procs it uses,
    // and objects within one source file are initialised in order of definition; keep it below
    // them.
    GuildCliRegistrar() {
        PropRegisterSlot(PROP_SLOT_GUILD, CreateContext);
        PropRegisterSlotFree(PROP_SLOT_GUILD, DestroyContext);
        MsgChannelRegister(MSG_PROTOCOL_GAME, nullptr, s_sendDefs, ARRAY_COUNT(s_sendDefs), s_recvDefs,
                           ARRAY_COUNT(s_recvDefs));
        // Zeroed first, so every entry not set below stays null.
        MissionCliUpProcs procs = {};
        procs.guildLeaveMap = GuildCliLeaveMap;
        procs.guildGetGuildId = GuildCliGetGuildId;
        procs.guildPrepareReconnect = GuildCliPrepareReconnect;
        procs.guildOnGameConnected = GuildCliOnGameConnected;
        MissionCliSetUpProcs(&procs);
    }
} s_registrar;

}  // namespace

GuCliContext* GuildCliGetContext() {
    // Every handler dereferences the result without a check, so this must not return null. The
    // fallback uses new, as CreateContext does, so DestroyContext can free either one.
    GuCliContext* context = (GuCliContext*)PropGetSlot(PROP_SLOT_GUILD);
    if (!context) {  // a context made before the slot's creator was registered
        context = new GuCliContext();
        PropSetSlot(PROP_SLOT_GUILD, context);
    }
    return context;
}

void GuildCliBroadcast(u32 msgId, const void* payload) {
    // The cast only satisfies the parameter type. Handlers pass const arrays, so receivers must
    // not write to the payload.
    FrameBroadcast(msgId, (void*)payload, nullptr);
}

int GuildCliReject(u32 messageId, const char* what, u32 value) {
    // The id is printed in hex and the value in decimal: a status for the unlisted guild 7 gives
    // "message 0x126 refused: guild not in the table 7". The 0 returned is the failure result, so
    // handlers return this call directly.
    LogMsg(LOG_ERROR, "Guild: message 0x%x refused: %s %u", messageId, what, value);
    return 0;
}

MsgConn* GuildCliConn() {
    return s_procs.getConn();
}

void GuildCliQueryServerError() {
    s_procs.queryServerError();
}

// Empty on purpose: a call to it makes the linker take in this object from a static library, and
// with it s_registrar, whose constructor does the registration.
void GuildCliLink() {}

void GuildCliSetProcsForTest(const GuildCliProcs* procs) {
    // Copies the given procs, so the caller's struct need not outlive the call; null puts the real
    // ones back.
    s_procs = procs ? *procs : s_realProcs;
}

u64 GuildCliStepsForTest() {
    return g_guildCliStepsForTest;
}
