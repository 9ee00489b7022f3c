// The table of teams of a game map: the game parties with their account or guild details,
// indexed by party id and by the party's key (its first word, the team token).
//
//   MsnTeam::AddParty, SetAccount, SetGuild, GetParty, Find, First, Count, Clear, ForEach
//
// Party ids and details come from mission messages: a party id of MSN_TEAM_PARTY_IDS or more, a
// second party at an occupied id, and account or guild details for a missing party or one without
// the matching flag are logged (severity Error) and dropped.
#pragma once

#include "Base/Os/Types.h"

#include <memory>
#include <vector>

constexpr u32 TEAM_PARTY_FLAG_ACCOUNT = 0x1;
constexpr u32 TEAM_PARTY_FLAG_GUILD   = 0x2;
constexpr u32 MSN_TEAM_TABARD_BYTES   = 28;
constexpr u32 MSN_TEAM_PARTY_IDS      = 4096;  // party ids lie below this

struct MsnTeamAccount {
    u32      value1;
    u32      value2;
    char16_t name[20];
};
struct MsnTeamGuild {
    u32      value1;
    u32      value2;
    u8       tabard[MSN_TEAM_TABARD_BYTES];
    char16_t name[32];
    char16_t tag[6];
};
struct MsnTeamParty {
    u32      key;      // the team token
    u32      partyId;
    u32      flags;    // TEAM_PARTY_FLAG_*
    u32      team;
    u32      extra;
    char16_t name[20];
    std::unique_ptr<MsnTeamAccount> account;
    std::unique_ptr<MsnTeamGuild>   guild;
};

class MsnTeam {
public:
    // False (logged) for a party id beyond the bound or already taken.
    bool AddParty(u32 partyId, u32 key, u32 flags, u32 team, u32 extra, const char16_t* name);
    // False (logged) without the party or its TEAM_PARTY_FLAG_ACCOUNT / TEAM_PARTY_FLAG_GUILD.
    bool SetAccount(u32 partyId, u32 value1, u32 value2, const char16_t* name);
    bool SetGuild(u32 partyId, u32 value1, u32 value2, const u8 tabard[MSN_TEAM_TABARD_BYTES], const char16_t* name,
                  const char16_t* tag);
    const MsnTeamParty* GetParty(u32 partyId) const;  // null beyond the table or for an empty slot
    const MsnTeamParty* Find(u32 key, u32 n) const;   // the (n + 1)-th party with the key, in adding order
    // The party after party in adding order (the first one for null); null at the end or for a
    // party not in the table.
    const MsnTeamParty* First(const MsnTeamParty* party) const;
    u32  Count() const { return m_count; }
    void Clear();
    template <class F>
    void ForEach(F f) const {
        for (const MsnTeamParty* party : m_order)
            f(*party);
    }

private:
    MsnTeamParty* DetailsParty(u32 partyId, u32 flag, const char* what);

    std::vector<std::unique_ptr<MsnTeamParty>> m_tableByPartyId;
    std::vector<const MsnTeamParty*>           m_order;
    u32                                        m_count = 0;
};
