// The party client's state in property slot 19 and the helpers its files share.
#pragma once

#include "Party/Cli/PartyCli.h"
#include "Party/Cli/PartyCliProcs.h"

#include "Base/Rtl/BitArray.h"
#include "Base/Rtl/Spare.h"

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

struct MsgConn;

namespace PartyClient {

struct IdPosition {
    u32 id;
    u32 position;
};

struct Party {
    u32                                partyId = 0;
    std::vector<PartyCliPlayerEntry>   players;  // the first is the leader
    std::vector<PartyCliHenchmanEntry> henchmen;
    std::vector<PartyCliHeroEntry>     heroes;
    std::vector<u32>                   allies;   // agent ids
    std::vector<PartyCliMemberEntry>   members;  // derived
    std::vector<IdPosition>            byAgent;  // derived, sorted by agent id
    std::vector<IdPosition>            byPlayer; // derived, sorted by player id
    // The henchmen's agent ids and the number of hero entries of each agent id, so that a
    // message naming an agent the party does not list needs no walk of the lists.
    std::unordered_set<u32>            henchmanIds;
    std::unordered_map<u32, u32>       heroAgents;
    u32                                extraCount = 0;
    u32                                dirty = 0;
    u32                                invite = 0;  // the invitation list it is on: 0 none
};

constexpr u32 INVITE_IN  = 1;
constexpr u32 INVITE_OUT = 2;

}  // namespace PartyClient

struct PartyCliSearch {
    u32       searchId = 0;  // 0: the own party is not listed
    CBitArray requestsTo;
    CBitArray requestsFrom;
    std::vector<std::unique_ptr<PartyCliSearchEntry>> entries;  // by search id; empty null
};

struct PyCliContext {
    u32 flags = 0;  // bit 0: the candidate lists were received
    // The party client.
    std::vector<std::unique_ptr<PartyCliBattle>> battles;  // by battle index; empty null
    u32 partyFlags = 0;  // PARTY_FLAG_*
    u32 partyState = 0;  // message 0x1bd
    std::vector<PartyClient::Party*> invitesIn;  // in arrival order
    std::vector<PartyClient::Party*> invitesOut;
    u32 m_membershipLockRefCount = 0;
    std::vector<PartyClient::Party*> parties;  // by party id; absent null
    PartyClient::Party* m_partyBuilding = nullptr;
    PartyClient::Party* m_partyClient = nullptr;
    u32    queueState = 0;  // message 0x1d9
    CSpare pool;            // the party records
    std::vector<u32> callers;  // own party's player indexes with a called target, oldest first
    PartyCliCandidates candidates;
    PartyCliSearch     search;

    ~PyCliContext();
};

constexpr u32 PARTY_CONTEXT_CANDIDATES = 0x1;

// The head of the server's records of words: the message id and the first four words.
struct PartyCliRecWords {
    u32 id;
    u32 w[4];
};

PyCliContext* PartyCliGetContext();

// The party of an id by the lookup rule (0 the own party); null when absent.
PartyClient::Party* PartyCliFind(PyCliContext* context, u32 partyId);
// The same, first the party under construction when its id matches (the adding updates).
PartyClient::Party* PartyCliFindForAdd(PyCliContext* context, u32 partyId);
// The id a UI record carries: 0 for the own party.
u32 PartyCliUiId(const PyCliContext* context, const PartyClient::Party* party);

// Sends one record on the game connection; false (and a log line) without one.
bool PartyCliSend(u32 bytes, const void* record);
// Sends a record of an id and one word.
inline bool PartyCliSendWord(u32 id, u32 value) {
    const u32 record[2] = {id, value};
    return PartyCliSend(sizeof(record), record);
}
void PartyCliBroadcast(u32 msgId, const void* payload);
// Posts the code's text to the chat (comm type 10) when it has one.
void PartyCliPostResult(const char16_t* text);
// Logs the broken rule of a server message with severity "Error"; returns 0 (the connection fails).
int PartyCliReject(u32 messageId, const char* what, u32 value);
// A result code's text; a code beyond the table logs an Error line naming the message and gives
// text 2599's.
const char16_t* PartyCliCodeText(u32 messageId, u32 code);

// The update operations of the messages (each returns 0 after logging a broken rule).
void PartyCliMembershipLock(PyCliContext* context);
void PartyCliMembershipUnlock(PyCliContext* context);
PartyClient::Party* PartyCliNewParty(PyCliContext* context, u32 partyId);
void PartyCliFreeParty(PyCliContext* context, PartyClient::Party* party);
void PartyCliResetSearch(PyCliContext* context);
void PartyCliAgentRefresh(u32 agentId);
void PartyCliAgentRefreshAll();
