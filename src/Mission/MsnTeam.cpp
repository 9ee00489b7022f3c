/*
 * Holds the parties in two views: a vector indexed by party id that owns them, and a vector of
 * plain pointers that remembers the order of adding. AddParty fills both, and it must come before
 * SetAccount or SetGuild, which attach details to an existing party. Single parties are not
 * removed; Clear empties both views together.
 */
#include "Mission/MsnTeam.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include <cstring>

bool MsnTeam::AddParty(u32 partyId, u32 key, u32 flags, u32 team, u32 extra, const char16_t* name) {
    if (partyId >= MSN_TEAM_PARTY_IDS) {
        LogMsg(LOG_ERROR, "Mission: party id %u beyond %u, dropped", partyId, MSN_TEAM_PARTY_IDS);
        return false;
    }
    // The table grows just far enough for this id, and the bound above limits it to 4096 slots.
    // Growing moves the owning pointers, not the parties, so the pointers in m_order stay valid.
    if (partyId >= m_tableByPartyId.size())
        m_tableByPartyId.resize(partyId + 1);
    if (m_tableByPartyId[partyId]) {
        LogMsg(LOG_ERROR, "Mission: party %u added twice, the second dropped", partyId);
        return false;
    }
    auto party = std::make_unique<MsnTeamParty>();
    party->key = key;
    party->partyId = partyId;
    party->flags = flags;
    party->team = team;
    party->extra = extra;
    StrCopy(party->name, name ? name : u"", 20);
    // The plain pointer has to be taken before the move below, which leaves party null.
    m_order.push_back(party.get());
    m_tableByPartyId[partyId] = std::move(party);
    ++m_count;
    return true;
}

// The party that may take details of the flag's kind, else null (logged).
MsnTeamParty* MsnTeam::DetailsParty(u32 partyId, u32 flag, const char* what) {
    MsnTeamParty* party = partyId < m_tableByPartyId.size() ? m_tableByPartyId[partyId].get() : nullptr;
    if (!party) {
        LogMsg(LOG_ERROR, "Mission: %s details for party %u, which does not exist, dropped", what, partyId);
        return nullptr;
    }
    // The flags given to AddParty decide which details a party accepts; they do not change
    // afterwards.
    if (!(party->flags & flag)) {
        LogMsg(LOG_ERROR, "Mission: %s details for party %u, which takes none, dropped", what, partyId);
        return nullptr;
    }
    return party;
}

bool MsnTeam::SetAccount(u32 partyId, u32 value1, u32 value2, const char16_t* name) {
    MsnTeamParty* party = DetailsParty(partyId, TEAM_PARTY_FLAG_ACCOUNT, "account");
    if (!party)
        return false;
    // A repeated call overwrites the existing details in place instead of allocating again.
    if (!party->account)
        party->account = std::make_unique<MsnTeamAccount>();
    party->account->value1 = value1;
    party->account->value2 = value2;
    StrCopy(party->account->name, name ? name : u"", 20);
    return true;
}

bool MsnTeam::SetGuild(u32 partyId, u32 value1, u32 value2, const u8 tabard[MSN_TEAM_TABARD_BYTES],
                       const char16_t* name, const char16_t* tag) {
    // Unlike name and tag, which may be null, the tabard is required: a fixed 28 bytes are copied
    // from it.
    ASSERT(tabard);
    MsnTeamParty* party = DetailsParty(partyId, TEAM_PARTY_FLAG_GUILD, "guild");
    if (!party)
        return false;
    if (!party->guild)
        party->guild = std::make_unique<MsnTeamGuild>();
    party->guild->value1 = value1;
    party->guild->value2 = value2;
    memcpy(party->guild->tabard, tabard, MSN_TEAM_TABARD_BYTES);
    StrCopy(party->guild->name, name ? name : u"", 32);
    StrCopy(party->guild->tag, tag ? tag : u"", 6);
    return true;
}

const MsnTeamParty* MsnTeam::GetParty(u32 partyId) const {
    return partyId < m_tableByPartyId.size() ? m_tableByPartyId[partyId].get() : nullptr;
}

const MsnTeamParty* MsnTeam::Find(u32 key, u32 n) const {
    for (const MsnTeamParty* party : m_order) {
        // n counts down only on a key match, because the second test is skipped otherwise. With n
        // = 1 the first match is passed over and the second returned.
        if (party->key == key && n-- == 0)
            return party;
    }
    return nullptr;
}

const MsnTeamParty* MsnTeam::First(const MsnTeamParty* party) const {
    if (!party)
        return m_order.empty() ? nullptr : m_order.front();
    // Each step searches from the front again, so ForEach is the cheaper way to visit the whole
    // table.
    for (size_t i = 0; i < m_order.size(); ++i) {
        if (m_order[i] == party)
            return i + 1 < m_order.size() ? m_order[i + 1] : nullptr;
    }
    return nullptr;
}

void MsnTeam::Clear() {
    // Pointers obtained earlier from GetParty, Find or First dangle once the table below is
    // cleared.
    m_order.clear();
    m_tableByPartyId.clear();
    m_count = 0;
}
