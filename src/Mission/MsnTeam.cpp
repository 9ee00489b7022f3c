#include "Mission/MsnTeam.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

#include <cstring>

void MsnTeam::AddParty(u32 partyId, u32 key, u32 flags, u32 team, u32 extra, const char16_t* name) {
    if (partyId >= m_tableByPartyId.size())
        m_tableByPartyId.resize(partyId + 1);
    ASSERT_MSG(!m_tableByPartyId[partyId], "!m_tableByPartyId[partyId]");
    auto party = std::make_unique<MsnTeamParty>();
    party->key = key;
    party->partyId = partyId;
    party->flags = flags;
    party->team = team;
    party->extra = extra;
    StrCopy(party->name, name ? name : u"", 20);
    m_order.push_back(party.get());
    m_tableByPartyId[partyId] = std::move(party);
    ++m_count;
}

void MsnTeam::SetAccount(u32 partyId, u32 value1, u32 value2, const char16_t* name) {
    MsnTeamParty* party = partyId < m_tableByPartyId.size() ? m_tableByPartyId[partyId].get() : nullptr;
    ASSERT_MSG(party, "party");
    ASSERT_MSG(party->flags & TEAM_PARTY_FLAG_ACCOUNT, "party->flags & TEAM_PARTY_FLAG_ACCOUNT");
    if (!party->account)
        party->account = std::make_unique<MsnTeamAccount>();
    party->account->value1 = value1;
    party->account->value2 = value2;
    StrCopy(party->account->name, name ? name : u"", 20);
}

void MsnTeam::SetGuild(u32 partyId, u32 value1, u32 value2, const u8 tabard[MSN_TEAM_TABARD_BYTES],
                       const char16_t* name, const char16_t* tag) {
    MsnTeamParty* party = partyId < m_tableByPartyId.size() ? m_tableByPartyId[partyId].get() : nullptr;
    ASSERT_MSG(party, "party");
    ASSERT_MSG(party->flags & TEAM_PARTY_FLAG_GUILD, "party->flags & TEAM_PARTY_FLAG_GUILD");
    if (!party->guild)
        party->guild = std::make_unique<MsnTeamGuild>();
    party->guild->value1 = value1;
    party->guild->value2 = value2;
    memcpy(party->guild->tabard, tabard, MSN_TEAM_TABARD_BYTES);
    StrCopy(party->guild->name, name ? name : u"", 32);
    StrCopy(party->guild->tag, tag ? tag : u"", 6);
}

const MsnTeamParty* MsnTeam::GetParty(u32 partyId) const {
    return partyId < m_tableByPartyId.size() ? m_tableByPartyId[partyId].get() : nullptr;
}

const MsnTeamParty* MsnTeam::Find(u32 key, u32 n) const {
    for (const MsnTeamParty* party : m_order) {
        if (party->key == key && n-- == 0)
            return party;
    }
    return nullptr;
}

void MsnTeam::Clear() {
    m_order.clear();
    m_tableByPartyId.clear();
    m_count = 0;
}
