// The guild client's state in property slot 15 and the helpers its files share.
#pragma once

#include "Guild/Cli/GuildCli.h"

#include <list>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

// A test hook: the records the sorts compared and the lookups looked at since the start. A lookup
// by identifier or kind looks at the records its index names, never at every record listed.
inline u64 g_guildCliStepsForTest = 0;

// A 16-byte identifier as a key of the tables below.
inline std::string GuildCliIdKey(const u8 identifier[16]) {
    return std::string((const char*)identifier, 16);
}

struct GuildCliMember {
    GuildCliMemberInfo info;
};

struct GuildCliMemberUpdate {
    u32      flags = 0;  // GUILD_MEMBER_UPDATE_*
    char16_t characterName[GUILD_PLAYER_CHARS] = {};
    char16_t note[GUILD_NOTE_CHARS] = {};
    u32      minutesOffline = 0;
    u32      rank = 0;
    u32      status = 0;
};

struct GuildCliRoster {
    std::vector<std::unique_ptr<GuildCliMember>> members{1};  // by member id; slot 0 never used
    u32                                          memberCount = 0;
    u32                                          rankCount[GUILD_RANKS] = {};
    std::vector<u32>                             freeIds;     // a stack
    std::unordered_map<std::u16string, u32>      byName;      // member id
};

struct GuildCliInvitations {
    std::vector<std::unique_ptr<GuildCliInvitation>> invitations{1};  // by id; slot 0 never used
    u32                                              kindCount[GUILD_INVITATION_KINDS] = {};
    std::vector<u32>                                 freeIds;
    std::unordered_map<std::string, std::set<u32>>   byKey;  // the ids of each identifier and kind
    std::set<u32>                                    byKind[GUILD_INVITATION_KINDS];  // the ids of each kind
};

struct GuildCliMapHolders {
    std::vector<GuildCliMapHolder> holders;  // sorted by map id after each complete list
    u32                            sideCount[GUILD_MAP_HOLDER_SIDES] = {};
    u32                            valueB = 0;
    u32                            restart = 1;
    u32                            valueA = 0;
};

struct GuildCliGuildTable {
    u32                                              homeIndex = 0;
    std::vector<std::unique_ptr<GuildClient::Guild>> guilds;  // by guild index; absent null
    std::unordered_map<std::string, std::set<u32>>   byIdentifier;  // the indexes of each identifier's records
};

struct GuCliContext {
    std::unique_ptr<GuildCliAllianceRecord>            ownAlliance;  // role 3, or null
    std::list<std::unique_ptr<GuildCliAllianceRecord>> alliance;     // the other records
    // The listed record of each identifier (a record added removes the one listed before it).
    std::unordered_map<std::string, std::list<std::unique_ptr<GuildCliAllianceRecord>>::iterator> allianceById;
    char16_t playerName[GUILD_PLAYER_CHARS] = {};
    u32      service = 0;
    u32      ownIndex = 0;
    u8       hall[16] = {};
    u32      hallMap = GUILD_NO_MAP;
    char16_t announcement[GUILD_ANNOUNCEMENT_CHARS] = {};
    char16_t author[GUILD_PLAYER_CHARS] = {};
    i32      rank = 0;
    u32      connectionGuildId = 0;
    GuildCliMapHolders mapHolders;
    std::vector<std::unique_ptr<GuildCliHistoryEvent>> history;
    GuildCliGuildTable table;
    GuildCliInvitations invitations;
    GuildCliRoster roster;
    std::unique_ptr<GuildCliMemberUpdate> memberUpdate;
};

GuCliContext* GuildCliGetContext();

// The guild at a table index (not the lookup rule: 0 is slot 0), or null.
GuildClient::Guild* GuildCliTableGuild(GuCliContext* context, u32 guildIndex);
void GuildCliBroadcast(u32 msgId, const void* payload);
inline void GuildCliBroadcastWord(u32 msgId, u32 value) {
    GuildCliBroadcast(msgId, &value);
}
// Logs the broken rule of a server message with severity "Error"; returns 0 (the connection fails).
int GuildCliReject(u32 messageId, const char* what, u32 value);

// The operations of the server's messages (GuildCliCore.cpp).
struct GuildCliRecordFields {
    u32             guildIndex;
    const u8*       identifier;
    const char16_t* name;
    const char16_t* tag;
    u32             status, region;
    GuildTabard     tabard;
    u32             faction, factionPoints, valueB, valueA, valueC, flags;
};
void GuildCliSetRecord(GuCliContext* context, const GuildCliRecordFields& fields, bool full);
void GuildCliSetOwnGuild(GuCliContext* context, u32 guildIndex, const u8 hall[16], u32 rank);
void GuildCliAddAlliance(GuCliContext* context, u32 guildIndex, const u8 identifier[16], u32 role, u32 value);
void GuildCliRemoveAlliance(GuCliContext* context, const u8 identifier[16]);
void GuildCliAddMapHolder(GuCliContext* context, const GuildCliMapHolder& holder);
void GuildCliEndMapHolders(GuCliContext* context, u32 valueA, u32 valueB);
void GuildCliSetService(GuCliContext* context);
void GuildCliSetAnnouncementText(GuCliContext* context, const char16_t* text, const char16_t* author);
void GuildCliLeave(GuCliContext* context, bool keepName, bool clearAll);
void GuildCliCopyPlayerName(GuCliContext* context);

// Roster, invitations and history (GuildCliRoster.cpp).
void GuildCliAddMember(GuCliContext* context, const GuildCliMemberInfo& info);
void GuildCliRemoveMember(GuCliContext* context, const char16_t* name);
GuildCliMemberUpdate* GuildCliPendingUpdate(GuCliContext* context);
bool GuildCliIsMember(GuCliContext* context, const char16_t* name);
void GuildCliApplyUpdate(GuCliContext* context, const char16_t* name);  // the member listed, an update pending
void GuildCliAddInvitation(GuCliContext* context, const GuildCliInvitation& invitation);
void GuildCliRemoveInvitation(GuCliContext* context, const u8 identifier[16], u32 kind);
void GuildCliDropInvitations(GuCliContext* context, u32 kind, bool announce);
void GuildCliAddHistory(GuCliContext* context, u32 date, const char16_t* text);
void GuildCliClearRoster(GuCliContext* context);
void GuildCliClearInvitations(GuCliContext* context);
void GuildCliClearHistory(GuCliContext* context);

// Calls out: the game connection and the authentication server's state (tests replace them).
MsgConn* GuildCliConn();
void     GuildCliQueryServerError();
