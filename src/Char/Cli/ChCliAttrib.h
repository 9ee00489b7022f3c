// Professions and attributes of the character client: per agent the professions the server
// reports and an attribute state whose raises and lowers show at once as pending changes until
// the server acknowledges them.
//
//   Professions  CharCliProfessionSet, ...SetSecondaryBits, ...Remove and the queries
//   Attributes   CharCliAttribCreate, ...Remove, ...SetPoints, ...SetSecond, ...Set, ...SetAll,
//                ...Acknowledge (received); CharCliAttribRaise, ...Lower, ...RequestSet (the
//                player's requests, messages 0x0e, 0x0f, 0x10); ...Refresh and the queries
//
// A received message that breaks a rule (a second creation, an attribute id above 50, an update
// for an agent without state, an acknowledgement that is not of the oldest pending change) is
// dropped with one Error line. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Const/ConstUiMsgIds.h"

constexpr u32 CHAR_ATTRIBS         = 51;
constexpr u32 CHAR_PROFESSION_NONE = 11;
constexpr u32 CHAR_PROFESSION_FLAG_PVP = 0x1;  // chapter access is the PvP set

struct CharCliProfession {
    u32 agent;
    u32 primary;
    u32 secondary;
    u32 secondaryBits;  // the professions the agent may take as secondary
    u32 flags;          // CHAR_PROFESSION_FLAG_*
};

struct CharCliAttribEntry {
    u32 attrib;
    u32 baseValue;  // rank bought
    u32 value;      // rank shown, bonuses included
    u32 refund;     // points returned by lowering one rank
    i32 cost;       // points raising one rank costs; -1 when it cannot be raised
};

struct ChCliAttribMod {
    u32 sequence;
    u32 attrib;
    i32 rankDelta;
    i32 pointsDelta;
};

struct ChCliAttribState {
    u32                    agent = 0;
    CharCliAttribEntry     attrib[CHAR_ATTRIBS] = {};
    TArray<ChCliAttribMod> mods{16};  // pending, oldest first
    TArray<u32>            freeSequences{64};
    u32                    nextSequence = 0;
    TArray<u32>            shown{64};  // sorted attribute ids the window lists
    i32                    attribPointsAvail = 0;
    u32                    second = 0;
};

// The context's members of this module.
struct ChCliAttribModule {
    ChCliAttribModule() = default;
    ~ChCliAttribModule() { Reset(); }
    ChCliAttribModule(const ChCliAttribModule&) = delete;
    ChCliAttribModule& operator=(const ChCliAttribModule&) = delete;
    void Reset();  // drops every profession record and attribute state

    TArray<CharCliProfession> professions{12};  // sorted by agent
    TArray<ChCliAttribState*> states{1};        // sorted by agent
};

// UI payloads.
struct CharCliUiProfession {
    u32 agent;
    u32 primary;
    u32 secondary;
};
struct CharCliUiAgentValue {
    u32 agent;
    u32 value;
};
struct CharCliUiAttrib {
    u32                       agent;
    const CharCliAttribEntry* entry;
};

// ---- Professions ----------------------------------------------------------------------------------
void CharCliProfessionSet(u32 agent, u32 primary, u32 secondary, u32 flags);  // 0xb7; refreshes the shown list
void CharCliProfessionSetSecondaryBits(u32 agent, u32 bits);                  // 0xb6; unknown agent: Error line
void CharCliProfessionRemove(u32 agent);
u32  CharCliProfessionGetPrimary(u32 agent);    // CHAR_PROFESSION_NONE without a record
u32  CharCliProfessionGetSecondary(u32 agent);  // CHAR_PROFESSION_NONE without a record
u32  CharCliProfessionGetSecondaryBits(u32 agent);
u32  CharCliProfessionGetFlags(u32 agent);
u32  CharCliProfessionIsPrimary(u32 agent, u32 profession);
u32  CharCliProfessionIsSecondary(u32 agent, u32 profession);

// The chapter of a profession; 0xFFFFFFFF beyond the profession table (a server's value).
u32 IChCliProfessionChapter(u32 profession);
// The professions record of an agent, or null (the list is sorted by agent).
CharCliProfession* IChCliFindProfession(u32 agent);
inline u32 IChCliProfessionKey(const CharCliProfession& p) { return p.agent; }

// ---- Attributes: received -----------------------------------------------------------------------
void CharCliAttribCreate(u32 agent, i32 points, u32 second);                 // 0x37
void CharCliAttribRemove(u32 agent);
void CharCliAttribSetPoints(u32 agent, i32 points);                          // 0x38
void CharCliAttribSetSecond(u32 agent, u32 value);                           // 0x39
void CharCliAttribSet(u32 agent, u32 attrib, u32 base, u32 shown);           // 0x3b
void CharCliAttribSetAll(u32 agent, u32 count, const u32* attribs, const u32* bases, const u32* shown);  // 0x3a
void CharCliAttribAcknowledge(u32 agent, u32 sequence);                      // 0x36

// ---- Attributes: the player's requests ------------------------------------------------------------
void CharCliAttribRaise(u32 agent, u32 attrib);  // nothing when the cost is 0, -1 or above the points
void CharCliAttribLower(u32 agent, u32 attrib);  // nothing at rank 0
void CharCliAttribRequestSet(u32 agent, u32 count, const u32* attribs, const u32* ranks);  // lists cut to 16
void CharCliAttribRefresh(u32 agent);            // the shown list from the professions and chapters

// ---- Attributes: queries ------------------------------------------------------------------------
const CharCliAttribEntry* CharCliAttribEnumShown(u32 agent, u32* cursor);  // null at the end
const CharCliAttribEntry* CharCliAttribGet(u32 agent, u32 attrib);         // null without state; asserts attrib < 51
i32 CharCliAttribGetPoints(u32 agent);
u32 CharCliAttribGetSecond(u32 agent);
