// The table of teams of a game map: the game parties with their account or guild details,
// indexed by party id and by the party's key (its first word, the team token).
//
//   MsnTeam::AddParty, SetAccount, SetGuild, GetParty, Find, Count, Clear, ForEach
//
// Outside data (party ids of messages) is checked by the callers; the table asserts on misuse.
#pragma once

#include "Base/Os/Types.h"

#include <memory>
#include <vector>

constexpr u32 TEAM_PARTY_FLAG_ACCOUNT = 0x1;
constexpr u32 TEAM_PARTY_FLAG_GUILD   = 0x2;
constexpr u32 MSN_TEAM_TABARD_BYTES   = 28;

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
    // Asserts "!m_tableByPartyId[partyId]".
    void AddParty(u32 partyId, u32 key, u32 flags, u32 team, u32 extra, const char16_t* name);
    // Assert "party" and the party's flag.
    void SetAccount(u32 partyId, u32 value1, u32 value2, const char16_t* name);
    void SetGuild(u32 partyId, u32 value1, u32 value2, const u8 tabard[MSN_TEAM_TABARD_BYTES], const char16_t* name,
                  const char16_t* tag);
    const MsnTeamParty* GetParty(u32 partyId) const;  // null beyond the table or for an empty slot
    const MsnTeamParty* Find(u32 key, u32 n) const;   // the (n + 1)-th party with the key, in adding order
    u32  Count() const { return m_count; }
    void Clear();
    template <class F>
    void ForEach(F f) const {
        for (const MsnTeamParty* party : m_order)
            f(*party);
    }

private:
    std::vector<std::unique_ptr<MsnTeamParty>> m_tableByPartyId;
    std::vector<const MsnTeamParty*>           m_order;
    u32                                        m_count = 0;
};
