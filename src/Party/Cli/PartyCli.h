// Party client: every party the game server describes in the current map (players, heroes,
// henchmen, allied agents, the derived member list), the own party and its leadership,
// invitations both ways, called targets, the battle list with its filter, the mission request,
// queue and enter states with their membership lock, the party search and the candidate lists.
//
//   Queries      PartyCliGetPartyId, PartyCliIsLeader, PartyCliIsMissionRequestActive,
//                PartyCliGetModeFlag, PartyCliIsObserverPartyShown, PartyCliIsMembershipLocked,
//                PartyCliIsQueued, PartyCliGetQueueMark, PartyCliGet/Find{Player,Hero,Henchman},
//                PartyCliGetAlly..., PartyCliGetMember, PartyCliFindMemberBy{Agent,Player},
//                PartyCliIsPlayerReady, PartyCliGetCaller, PartyCliIsPlayerInvited,
//                PartyCliGetInvitesIn/Out, PartyCliGetBattle, PartyCliNextBattle, PartyCliResultText
//   Requests     the gated mission, enter and queue requests, invitations, kicks, mode, ready,
//                leave, redirect and travel (each sends one message of the party table)
//   Updates      the server's party messages call them; the character client calls
//                PartyCliSetCalledTarget, PartyCliAddAlly and PartyCliRemoveAlly
//   Search       PartyCliGetSearchId, PartyCliGetSearchEntry, PartyCliSearchNext,
//                PartyCliSearchHasRequestFrom/To, PartyCliSearchSet, PartyCliSearchRemove,
//                PartyCliSearchRequest, PartyCliSearchRequestCancel, PartyCliSearchSetCategory,
//                PartyCliShowCandidates
//
// A party id of 0 names the own party; any other id is looked up in the party table. Queries
// answer 0 or null for an absent party or an index out of range. The state lives in property
// slot 19 and is touched on the game thread only. A server message that breaks a rule the client
// relies on (an unknown party or member, a build out of turn, an invitation in the wrong state, a
// result code beyond the text table) is logged with severity "Error", changes nothing and fails
// the connection. Requests leave only while a game connection exists; without one nothing is sent
// and the request reports as refused (0).
#pragma once

#include "Base/Os/Types.h"

#include <vector>

constexpr u32 PARTY_RESULT_BUSY        = 2;
constexpr u32 PARTY_RESULT_WRONG_STATE = 43;
constexpr u32 PARTY_RESULT_NOT_LEADER  = 56;
constexpr u32 PARTY_RESULT_OK          = 81;
constexpr u32 PARTY_RESULT_CODES       = 89;
constexpr u32 PARTY_ENTER_SUBCODE_REFUSED = 8;  // UI_MSG_PARTY_ENTER_RESULT: the text explains it

constexpr u32 PARTY_FLAG_MISSION_REQUEST_PENDING = 0x001;
constexpr u32 PARTY_FLAG_LEAVE_QUEUE_PENDING     = 0x002;
constexpr u32 PARTY_FLAG_ENTER_PENDING           = 0x004;
constexpr u32 PARTY_FLAG_QUEUE_NOTICE            = 0x008;
constexpr u32 PARTY_FLAG_MODE                    = 0x010;
constexpr u32 PARTY_FLAG_REDIRECT                = 0x020;
constexpr u32 PARTY_FLAG_MISSION_REQUEST         = 0x040;
constexpr u32 PARTY_FLAG_LEADER                  = 0x080;
constexpr u32 PARTY_FLAG_OBSERVER_PARTY          = 0x100;

constexpr u32 PARTY_PLAYER_FLAG_ACTIVE = 0x1;
constexpr u32 PARTY_PLAYER_FLAG_READY  = 0x2;
constexpr u32 PARTY_PLAYER_FLAG_MARK   = 0x4;

constexpr u32 PARTY_BATTLE_SLOTS = 20;  // a table spanning this many slots takes no more battles

struct PartyCliPlayerEntry {
    u32 playerId;
    u32 calledTarget;  // agent id; 0 none
    u32 flags;         // PARTY_PLAYER_FLAG_*
};

struct PartyCliHeroEntry {
    u32 agentId;
    u32 ownerPlayerId;
    u32 heroId;
    u32 reserved1, reserved2;
    u32 last;
};

struct PartyCliHenchmanEntry {
    u32      agentId;
    char16_t name[20];
    u32      a, b;
};

struct PartyCliMemberEntry {
    u32 position;  // its own index in the member list
    u32 kind;      // 0 player, 1 agent (hero, henchman or ally)
    u32 id;        // player id or agent id
};

struct PartyCliBattle {
    u32      index;
    u32      type;
    char16_t name[32];
    u32      valueA, valueB;
    u32      tournament;  // 0 none; an id of MissionCliGetTournament
};

struct PartyCliSearchEntry {
    u32      searchId;
    u32      category;
    u32      valueB;
    u32      districtNumber;
    u32      districtLanguage;
    u32      valueC, valueD;
    char16_t description[32];
    char16_t leaderName[20];
    u32      primaryProfession, secondaryProfession;
    u32      level;
    u32      sortKey;  // larger first
};

struct PartyCliCandidates {
    std::vector<u32> mapIds;   // at most 16
    std::vector<u32> triples;  // three words per choice, at most 16 choices
};

// Payloads of the UI messages that mix numbers and addresses (the others are arrays of u32).
struct PartyCliCodeMsg {  // UI_MSG_PARTY_ERROR, _MISSION_REQUEST_RESULT, _LEAVE_QUEUE_RESULT, _NOTICE
    u32             code;  // the index for UI_MSG_PARTY_NOTICE
    const char16_t* text;  // coded
};
struct PartyCliEnterMsg {  // UI_MSG_PARTY_ENTER_RESULT
    u32             code;
    u32             subcode;
    const char16_t* text;  // coded, or the server's text
};
struct PartyCliEntryMsg {  // {partyId, entry}: players, heroes, henchmen; UI_MSG_PARTY_ALLY_ADDED
    u32         partyId;
    const void* entry;
};
struct PartyCliQueueNoticeMsg {  // UI_MSG_PARTY_QUEUE_NOTICE
    const char16_t* text;
    u32             flag;
    u32             id;
};
struct PartyCliSearchChangedMsg {  // UI_MSG_PARTY_SEARCH_CHANGED
    const PartyCliSearchEntry* entry;
    u32                        mask;  // 0 all, 1 values C and D, 2 value B, 4 category
};

// ---- Queries -------------------------------------------------------------------------------------
u32 PartyCliGetPartyId();
u32 PartyCliIsLeader();
u32 PartyCliIsMissionRequestActive();
u32 PartyCliGetModeFlag();
u32 PartyCliIsObserverPartyShown();
u32 PartyCliIsMembershipLocked();
u32 PartyCliIsQueued();
u32 PartyCliGetQueueMark();
u32 PartyCliGetFlags();  // PARTY_FLAG_*
u32 PartyCliGetPlayerCount(u32 partyId);
const PartyCliPlayerEntry*   PartyCliGetPlayer(u32 partyId, u32 index);
u32                          PartyCliGetHeroCount(u32 partyId);
const PartyCliHeroEntry*     PartyCliGetHero(u32 partyId, u32 index);
u32                          PartyCliGetHenchmanCount(u32 partyId);
const PartyCliHenchmanEntry* PartyCliGetHenchman(u32 partyId, u32 index);
u32                          PartyCliGetAllyCount(u32 partyId);
const u32*                   PartyCliGetAlly(u32 partyId, u32 index);
u32                          PartyCliGetExtraCount(u32 partyId);
u32 PartyCliFindPlayer(u32 partyId, u32 playerId, u32* outIndex);
u32 PartyCliFindHenchman(u32 partyId, u32 agentId, u32* outIndex);
u32 PartyCliFindHero(u32 partyId, u32 agentId, u32* outOwnerPlayerId);
u32                        PartyCliGetMemberCount(u32 partyId);
const PartyCliMemberEntry* PartyCliGetMember(u32 partyId, u32 index);
const PartyCliMemberEntry* PartyCliFindMemberByAgent(u32 partyId, u32 agentId);
const PartyCliMemberEntry* PartyCliFindMemberByPlayer(u32 partyId, u32 playerId);
u32 PartyCliIsPlayerReady(u32 partyId, u32 playerId);  // 1 for an absent party
const PartyCliPlayerEntry* PartyCliGetCaller(u32 index);  // 0 = newest
u32  PartyCliIsPlayerInvited(u32 playerId);
void PartyCliGetInvitesIn(std::vector<u32>* out);   // appends
void PartyCliGetInvitesOut(std::vector<u32>* out);  // appends
const PartyCliBattle* PartyCliGetBattle(u32 index);
u32                   PartyCliGetBattleCount();  // the table's span: highest index + 1
const PartyCliBattle* PartyCliNextBattle(u32* cursor);
// The coded text of a result code: text 2599's for a code without a text (and, with an Error
// line, for a code beyond the table); codes 47, 48 and 69 carry the current map's numbers (0
// without a map), code 71 a nested text.
const char16_t* PartyCliResultText(u32 code);

// ---- Requests (1 when the message was sent) ------------------------------------------------------
u32 PartyCliMissionRequestStart();
u32 PartyCliMissionRequestCancel();
u32 PartyCliSetMode(u32 mode);
u32 PartyCliAcceptInvite(u32 partyId);
u32 PartyCliCancelInvite(u32 partyId);
u32 PartyCliDeclineInvite(u32 partyId);
u32 PartyCliInviteAgent(u32 agentId);
u32 PartyCliInvitePlayer(u32 playerId);
u32 PartyCliInviteByName(const char16_t* name);
u32 PartyCliLeave();
u32 PartyCliLeaveQueue();
u32 PartyCliEnterBattle(u32 battleIndex, const char16_t* text);
u32 PartyCliEnterTournament(u32 tournamentIndex);
u32 PartyCliEnterMission(u32 value);
u32 PartyCliEnterMap(u32 mapId, u32 value, u32 value2);
u32 PartyCliRedirect();
u32 PartyCliKickHenchman(u32 agentId);
u32 PartyCliKickPlayer(u32 playerId);
u32 PartyCliSetReady(u32 ready);
u32 PartyCliTravelToLocation(const u8 location[16], u32 value);
u32 PartyCliTravelToMap(u32 mapId, u32 a, u32 b, u32 c, u32 value);
u32 PartyCliTravel(u32 value);

// ---- Updates of the character client -------------------------------------------------------------
void PartyCliSetCalledTarget(u32 playerId, u32 targetAgentId);
void PartyCliAddAlly(u32 partyId, u32 agentId);
void PartyCliRemoveAlly(u32 partyId, u32 agentId);

// Leaving a map: forgets every party, battle, flag, lock, search entry and candidate list (the own
// search id and the search request sets stay until the next message 0x1df).
void PartyCliReset();

// ---- Party search and candidate lists ------------------------------------------------------------
u32                        PartyCliGetSearchId();
const PartyCliSearchEntry* PartyCliGetSearchEntry(u32 searchId);
const PartyCliSearchEntry* PartyCliSearchNext(u32* cursor);
u32 PartyCliSearchHasRequestFrom(u32 searchId);
u32 PartyCliSearchHasRequestTo(u32 searchId);
u32 PartyCliSearchSet(u32 category, const char16_t* description, u32 searchId);
u32 PartyCliSearchRemove();
u32 PartyCliSearchRequest(u32 searchId);
u32 PartyCliSearchRequestCancel(u32 searchId);
u32 PartyCliSearchSetCategory(u32 category);
u32 PartyCliShowCandidates();  // 1 when the lists were broadcast or requested
