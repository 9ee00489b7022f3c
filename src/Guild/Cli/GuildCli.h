// The guild client: what the game server tells the player about guilds. A table of guild records
// by a small guild index (and by their 16-byte identifier), the own guild with the player's rank,
// the guild hall and the announcement, the alliance the own guild belongs to, the guilds that hold
// maps, and the own guild's roster, the invitations and the guild history. State of property
// slot 15 (a GuCliContext); game thread only.
//
//   Queries    GuildCliGetOwnGuildIndex ... GuildCliGetMapHolderValue (a guild index of 0 is the
//              own guild; an index beyond the table or an empty slot gives the stated default)
//   Requests   GuildCliSendB3 ... GuildCliSendBF: each checks the player's rank (or the
//              invitation) first and answers a refusal with UI_MSG_GUILD_RESULT {transaction, 25
//              or 17}; without a game connection nothing is sent (an Error line)
//   Roster     GuildCliGetMember, GuildCliNextMember, GuildCliGetOfficerCount
//   Invitations GuildCliGetInvitation, GuildCliGetInvitationGuid, GuildCliGetInvitationCount,
//              GuildCliNextInvitation
//   History    GuildCliGetHistoryEvent
//   Resets     GuildCliPrepareReconnect, GuildCliLeaveMap, GuildCliOnGameConnected (the mission
//              client's table is filled with them at static initialisation)
//
// The server's messages 0x116-0x134 arrive on the game connection. A message that breaks a rule
// the client relies on (a guild index not in the table where one must be, a map holder side above
// 1, a roster rank above 5, an invitation kind above 2, a member update applied without one
// pending, a name or text with a unit that literal text cannot hold, a history text that is no
// coded text) is logged with severity "Error" naming the message and the value, changes nothing
// and fails the connection. Every change is broadcast (UI_MSG_GUILD_*).
#pragma once

#include "Base/Os/Types.h"
#include "Const/ConstEmblem.h"

constexpr u32 GUILD_RANKS            = 6;
constexpr u32 GUILD_RANK_LEADER      = 5;
constexpr u32 GUILD_RANK_OFFICER     = 4;
constexpr u32 GUILD_INVITATION_KINDS = 3;
constexpr u32 GUILD_MAP_HOLDER_SIDES = 2;
constexpr u32 GUILD_NAME_CHARS       = 32;
constexpr u32 GUILD_TAG_CHARS        = 5;
constexpr u32 GUILD_PLAYER_CHARS     = 20;
constexpr u32 GUILD_NOTE_CHARS       = 64;
constexpr u32 GUILD_ANNOUNCEMENT_CHARS = 256;
constexpr u32 GUILD_HISTORY_CHARS    = 64;
constexpr u32 GUILD_NO_MAP           = 880;  // MISSIONS
constexpr u32 GUILD_NO_FACTION       = 4;
constexpr u32 GUILD_NO_REGION        = 7;
constexpr u32 GUILD_STATUS_TABARD    = 20;   // the tabard is valid from this status on
constexpr u32 GUILD_STATUS_HALL      = 40;   // the hall map is valid from this status on
constexpr u32 GUILD_ROLE_LEADING     = 3;    // the alliance's leading guild

constexpr u32 GUILD_RESULT_RANK       = 25;  // a request refused: the rank is too low
constexpr u32 GUILD_RESULT_INVITATION = 17;  // the invitation is gone

constexpr u32 GUILD_FLAG_ALLIANCE = 0x1;  // in the own alliance
constexpr u32 GUILD_FLAG_FULL     = 0x2;  // from the full record 0x121
constexpr u32 GUILD_FLAG_MARKED   = 0x4;  // GuildCliGetGuildFlag
constexpr u32 GUILD_FLAG_HOME     = 0x8;

constexpr u32 GUILD_MEMBER_UPDATE_CHAR_NAME = 1;
constexpr u32 GUILD_MEMBER_UPDATE_NOTE      = 2;
constexpr u32 GUILD_MEMBER_UPDATE_ONLINE    = 4;
constexpr u32 GUILD_MEMBER_UPDATE_RANK      = 8;

constexpr u32 GUILD_TEXT_ANNOUNCEMENT = 532;  // {literal 1 author, literal 2 text}

// UI messages (FrameBroadcast (id, record, 0)).
constexpr u32 UI_MSG_GUILD_ALLIANCE_ADDED      = 0x100000c8;  // {const GuildCliAllianceRecord*}
constexpr u32 UI_MSG_GUILD_ALLIANCE_REMOVED    = 0x100000c9;  // {u32 guild index}
constexpr u32 UI_MSG_GUILD_ALLIANCE_CLEARED    = 0x100000ca;  // none
constexpr u32 UI_MSG_GUILD_INFO                = 0x100000cb;  // GuildCliInfoMsg
constexpr u32 UI_MSG_GUILD_RESET               = 0x100000cc;  // none
constexpr u32 UI_MSG_GUILD_MAP_HOLDERS         = 0x100000cd;  // none
constexpr u32 UI_MSG_GUILD_SERVICE             = 0x100000ce;  // none
constexpr u32 UI_MSG_GUILD_RANK                = 0x100000cf;  // {u32 rank}
constexpr u32 UI_MSG_GUILD_RECORD_FULL         = 0x100000d0;  // GuildCliRecordMsg
constexpr u32 UI_MSG_GUILD_RECORD              = 0x100000d1;  // GuildCliRecordMsg
constexpr u32 UI_MSG_GUILD_VALUE_B             = 0x100000d2;  // {u32 value}
constexpr u32 UI_MSG_GUILD_HISTORY_ADDED       = 0x100000d3;  // {const GuildCliHistoryEvent*}
constexpr u32 UI_MSG_GUILD_FACTION             = 0x100000d4;  // {u32 faction, u32 points}
constexpr u32 UI_MSG_GUILD_INVITATION_ADDED    = 0x100000d5;  // {const GuildCliInvitation*}
constexpr u32 UI_MSG_GUILD_INVITATION_REMOVED  = 0x100000d6;  // {u32 invitation id}
constexpr u32 UI_MSG_GUILD_STATUS              = 0x100000d7;  // {u32 guild index, u32 status}
constexpr u32 UI_MSG_GUILD_MEMBER_ADDED        = 0x100000d8;  // GuildCliMemberAddedMsg
constexpr u32 UI_MSG_GUILD_MEMBER_REMOVED      = 0x100000d9;  // {u32 member id}
constexpr u32 UI_MSG_GUILD_MEMBER_UPDATED      = 0x100000da;  // GuildCliMemberUpdatedMsg
constexpr u32 UI_MSG_GUILD_HALL_MAP            = 0x100000db;  // {u32 map id}
constexpr u32 UI_MSG_GUILD_ANNOUNCEMENT        = 0x100000dc;  // GuildCliAnnouncementMsg
constexpr u32 UI_MSG_GUILD_VALUE_C             = 0x100000dd;  // {u32 value}
constexpr u32 UI_MSG_GUILD_VALUE_A             = 0x100000de;  // {u32 value}
constexpr u32 UI_MSG_GUILD_RESULT              = 0x100000df;  // {u32 transaction id, u32 code}
constexpr u32 UI_MSG_GUILD_NOTICE              = 0x100000e0;  // none

namespace GuildClient {

struct Guild {
    u8          identifier[16];
    u32         index;
    u32         valueC;    // message 0x125; shown as a number, 0 as none
    u32         status;    // the tabard from 20 on, the hall map from 40 on
    char16_t    name[GUILD_NAME_CHARS];
    u32         valueA;    // message 0x130
    u32         faction;   // GUILD_NO_FACTION for none
    u32         factionPoints;
    u32         valueB;    // message 0x11e
    char16_t    tag[GUILD_TAG_CHARS];
    u32         flags;     // GUILD_FLAG_*
    GuildTabard tabard;
    u32         region;    // district region; GUILD_NO_REGION for none
};

}  // namespace GuildClient

struct GuildCliAllianceRecord {
    u32 guildIndex;  // 0 while the guild's record is not in the table
    u32 value;       // message 0x116
    u32 role;        // GUILD_ROLE_LEADING for the alliance's leading guild
    u8  identifier[16];
};

struct GuildCliMapHolder {
    u32         value;    // byte of message 0x11a
    u32         side;     // 0 or 1
    u32         value32;
    char16_t    name[GUILD_NAME_CHARS];
    char16_t    tag[GUILD_TAG_CHARS];
    GuildTabard tabard;
    u32         mapId;
};

// A roster member from its name on: what GuildCliGetMember and GuildCliNextMember return.
struct GuildCliMemberInfo {
    char16_t name[GUILD_PLAYER_CHARS];
    char16_t characterName[GUILD_PLAYER_CHARS];  // the name itself when the server sends none
    char16_t inviter[GUILD_PLAYER_CHARS];
    char16_t note[GUILD_NOTE_CHARS];
    u32      minutesOffline;  // 0 while online
    u32      arrivalTime;     // TimeGetMs when the values arrived
    u32      joinDate;        // packed days since 1900 and minutes (OsTimeFromDayMinute)
    u32      rank;            // 0..5
    u32      status;          // 0 offline .. 3, the friend lists' scale
    u32      memberId;
};

struct GuildCliInvitation {
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS];
    char16_t inviter[GUILD_NAME_CHARS];
    u32      valueB;       // the message's sixth field
    u32      arrivalTime;  // TimeGetMs
    u32      valueA;       // the message's fifth field
    u32      invitationId;
    u32      kind;         // 0 the own guild as a whole, 1 and 2 the player's character
    u8       identifier[16];
};

struct GuildCliHistoryEvent {
    u32      date;  // packed days since 1900 and minutes
    char16_t text[GUILD_HISTORY_CHARS];  // a coded text
    u32      index;
};

struct GuildCliInfoMsg {
    const char16_t* name;
    const char16_t* tag;
    GuildTabard     tabard;
};
struct GuildCliRecordMsg {
    u32                        guildIndex;
    const GuildClient::Guild*  record;
};
struct GuildCliMemberAddedMsg {
    const char16_t* name;
    u32             nameHash;
};
struct GuildCliMemberUpdatedMsg {
    const char16_t* name;
    u32             arrivalTime;  // before the change
    u32             status;       // before the change
};
struct GuildCliAnnouncementMsg {
    const char16_t* text;
    const char16_t* author;  // the empty text when the announcement is empty
};

// ---- Queries -------------------------------------------------------------------------------------
u32             GuildCliGetOwnGuildIndex();
i32             GuildCliGetPlayerRank();
const char16_t* GuildCliGetPlayerName();  // null when empty
const u8*       GuildCliGetGuildHall();   // the 16-byte hall location
u32             GuildCliGetGuildHallMap();  // GUILD_NO_MAP below status 40 or without own guild
const char16_t* GuildCliGetGuildName(u32 guildIndex);
const char16_t* GuildCliGetGuildTag(u32 guildIndex);
u32             GuildCliGetGuildStatus(u32 guildIndex);
const GuildTabard* GuildCliGetGuildTabard(u32 guildIndex);  // null below status 20
u32             GuildCliGetGuildFlag(u32 guildIndex);
u32             GuildCliIsAllianceGuild(u32 guildIndex);
u32             GuildCliGetGuildRegion(u32 guildIndex);
void            GuildCliGetGuildFaction(u32 guildIndex, u32* outFaction, u32* outPoints);
u32             GuildCliGetGuildValueA(u32 guildIndex);
u32             GuildCliGetGuildValueB(u32 guildIndex);
u32             GuildCliGetGuildValueC(u32 guildIndex);
u32             GuildCliGetHomeGuildIndex();
u32             GuildCliHasService();
u32             GuildCliGetGuildId();
const char16_t* GuildCliGetAnnouncement();
const char16_t* GuildCliGetAnnouncementAuthor();
u32             GuildCliGetAllianceGuild();
u32             GuildCliCanLeadAlliance();
u32             GuildCliGetAllianceRole(u32 guildIndex);
const u8*       GuildCliGetAllianceGuid(u32 guildIndex);
const GuildCliAllianceRecord* GuildCliNextAllianceRecord(const GuildCliAllianceRecord* prev);
void            GuildCliGetAllianceFaction(u32* outFaction, u32* outPoints);
const GuildCliMapHolder* GuildCliFindMapHolder(u32 mapId);
u32             GuildCliGetMapHolderValue();

// ---- Requests ------------------------------------------------------------------------------------
void GuildCliSendB3(const char16_t* name, u32 transactionId);
void GuildCliSendB4(const char16_t* name, u32 transactionId);
void GuildCliInvite(const char16_t* name, u32 kind, u32 transactionId);
void GuildCliAcceptInvitation(u32 invitationId, u32 transactionId);
void GuildCliDeclineInvitation(u32 invitationId, u32 transactionId);
void GuildCliSendB8(const char16_t* name, u32 transactionId);
void GuildCliSendB9(u32 guildIndex, u32 transactionId);
void GuildCliSendBA(const char16_t* name, u32 transactionId);
void GuildCliSendBB(u32 transactionId);
void GuildCliSendBC(u32 transactionId);
void GuildCliSendBD(const char16_t* name, u32 transactionId);
void GuildCliSetAnnouncement(const char16_t* text, u32 transactionId);
void GuildCliSendBF(const char16_t* name, u32 mode, u32 transactionId);

// ---- Roster, invitations, history -------------------------------------------------------------------
const GuildCliMemberInfo*   GuildCliGetMember(u32 memberId);   // null beyond the table or free
const GuildCliMemberInfo*   GuildCliNextMember(u32* cursor);   // at or after *cursor, which ends one past it
u32                         GuildCliGetOfficerCount();         // ranks 3, 4 and 5
const GuildCliInvitation*   GuildCliGetInvitation(u32 invitationId);
const u8*                   GuildCliGetInvitationGuid(u32 invitationId);
u32                         GuildCliGetInvitationCount(u32 kind);  // kind < 3 (asserted)
const GuildCliInvitation*   GuildCliNextInvitation(u32* cursor);
const GuildCliHistoryEvent* GuildCliGetHistoryEvent(u32 index);  // null past the end

// ---- Resets --------------------------------------------------------------------------------------
void GuildCliPrepareReconnect();  // all guild state; UI_MSG_GUILD_RESET
void GuildCliLeaveMap();          // own index and rank 0, alliance records keep guild index 0, table emptied
void GuildCliOnGameConnected();   // own index and rank 0

// Referenced by the program's start: links the client with its message tables and its fill of
// the mission client's guild entries.
void GuildCliLink();

// Test seams: the game connection the requests use and the authentication server's state that
// message 0x11c asks for the first time (null: the game commands' connection and
// NetGameClientCheckAuth).
struct MsgConn;
struct GuildCliProcs {
    MsgConn* (*getConn)();
    void (*queryServerError)();
};
void GuildCliSetProcsForTest(const GuildCliProcs* procs);
// The records the sorts compared and the lookups by identifier or kind looked at, since the start.
u64 GuildCliStepsForTest();
