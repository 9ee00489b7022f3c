// What the server tells the game windows about the character: coded texts received in pieces,
// accumulated integer lists, combat reports, notices, stats with their deferred flush, faction
// words, visibility flags, titles and title tiers. Each becomes a UI notice with a payload that is
// valid only during the broadcast.
//
//   Texts       CharCliTextAppend, ...PostChat, ...PostAgent, ...PostNamed, ...PostPlayer,
//               CharCliText2Append, CharCliText2Post
//   Lists       CharCliAccumAppend0, ...Append1, ...Append, ...Post0, ...PostPair, ...PostBoth,
//               ...PostBothA
//   Reports     CharCliReportValue, ...List, ...Kind3, ...Kind2, ...Kind1, ...Float, ...Pairs, ...Typed,
//               CharCliReportsAdd, CharCliReportsPost
//   Notices     CharCliNotice*, CharCliSetStateWord1/2, CharCliResetLists, CharCliSetServerPrefs,
//               CharCliTextListAdd/Clear/Enum, CharCliScoreAppend/Set/Update, CharCliResetPanels,
//               CharCliSetWords
//   Stats       CharCliStatSetAll, CharCliStatAdd, CharCliStatGet, CharCliSetFaction1-4,
//               CharCliGetFaction1-4, CharCliGetFactionLeaning, CharCliSetVisibility,
//               CharCliGetEquipVisible, CharCliGetEquipDisplayFlags, CharCliExperienceGetSkillRange
//   Titles      CharCliTitleTierSet, CharCliTitleSetValue, CharCliTitleSet, CharCliTitleEnum,
//               CharCliTitleGet..., CharCliTitleTierGet, CharCliTitleFormatValue, CharCliTitleTierGetName
//
// Caps (a message that would pass one is dropped with one Error line and the buffer emptied):
// CHAR_TEXT_MAX units of text, CHAR_ACCUM_MAX values in a list, CHAR_REPORTS_MAX pending reports.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Char/Cli/ChCliChallenge.h"

constexpr u32 CHAR_TEXT_MAX    = 0x10000;  // UTF-16 units of a text buffer, terminator included
constexpr u32 CHAR_ACCUM_MAX   = 4096;     // values of an accumulated list and of the score list
constexpr u32 CHAR_REPORTS_MAX = 256;
constexpr u32 CHAR_STATS       = 15;
constexpr u32 CHAR_STATS_VIS   = 8;
constexpr u32 CHAR_STAT_CHAT   = 9;  // the stat whose change posts a chat line
constexpr u32 CHAR_TITLE_WORDS = 9;
constexpr u32 CHAR_TITLE_LIMIT = 0x10000;  // title and tier ids
constexpr u32 CHAR_REPORT_VALUES_MAX = 16;
constexpr u32 CHAR_HINT_ID_BIT_CLIENT = 0x10000000;

struct CharCliStat {
    u32 accumulated;
    u32 shown;
};

struct CharCliTitle {
    u32       words[CHAR_TITLE_WORDS];  // word 1: the current value
    char16_t* name;        // owned
    char16_t* secondName;  // owned
};

struct CharCliTitleTier {
    u32       flags;    // bit 0: the maximum counts in tenths
    u32       maximum;
    char16_t* name;     // owned
};

struct CharCliTextListEntry {
    u32       value;
    char16_t* text;  // owned
};

struct CharCliPendingReport {
    u32 words[4];
    u32 unused[4];
};
static_assert(sizeof(CharCliPendingReport) == 32);

// The character client's members of these files (in ChCliContext).
struct ChCliSaysModule {
    ChCliSaysModule() = default;
    ~ChCliSaysModule();
    ChCliSaysModule(const ChCliSaysModule&) = delete;
    ChCliSaysModule& operator=(const ChCliSaysModule&) = delete;
    void Reset();  // keeps faction word 4 and the title tiers

    TArray<char16_t>             text{128};
    TArray<char16_t>             text2{128};
    TArray<u32>                  accumIntList[2]{TArray<u32>{64}, TArray<u32>{64}};
    TArray<CharCliPendingReport> reports{16};
    TArray<u32>                  scoreList{64};
    CharCliStat                  stat[CHAR_STATS] = {};
    u32                          pendingStat = 0;
    u32                          faction[4] = {};
    TArray<CharCliTextListEntry> textList{16};
    TArray<CharCliTitle>         titles{5};
    TArray<CharCliTitleTier>     tiers{21};
    u32                          words[2] = {};       // message 0xfc
    u32                          stateWords[2] = {};  // messages 0x70 and 0x7c
};

// The context's teardown in its order: the title tiers and titles; the text list; the score list,
// the pending reports, the accumulated lists and the two text buffers. Each leaves its arrays
// without storage.
void ChCliSaysReleaseTitles(ChCliSaysModule* says);
void ChCliSaysReleaseTextList(ChCliSaysModule* says);
void ChCliSaysReleaseBuffers(ChCliSaysModule* says);

// ---- Payloads ----------------------------------------------------------------------------------

struct CharCliUiChatPost {  // 0x1000007f
    u32             commType;
    const char16_t* text;
};
struct CharCliUiChatAgent {  // 0x10000080
    u32             value;
    const char16_t* text;
    const char16_t* string;
    u32             agent;
    u32             silent;
};
struct CharCliUiChatNamed {  // 0x10000081
    u32             value;
    const char16_t* text;
    const char16_t* name;
    const char16_t* shortText;
};
struct CharCliUiChatPlayer {  // 0x10000082
    u32             value;
    const char16_t* text;
    u32             playerId;
};
struct CharCliUiText2 {  // 0x100000a6
    u32             one;
    u32             agent;
    const char16_t* text;
};
struct CharCliUiAccumList {  // 0x100000b8
    u32        a;
    u32        count;
    const u32* list0;
};
struct CharCliUiAccumPair {  // 0x100000b9
    u32        a;
    u32        count;
    const u32* list0;
    const u32* list1;
};
struct CharCliUiAccumBoth {  // 0x10000052
    u32        count1;
    const u32* list1;
    u32        count0;
    const u32* list0;
};
struct CharCliUiAccumBothA {  // 0x100000ba
    u32        a;
    u32        count0;
    const u32* list0;
    u32        count1;
    const u32* list1;
};

// Combat reports (0x100000b5): the head, then the report's words.
struct CharCliUiReportHead {
    u32 kind;
    u32 source;  // the follow source
    u32 value;
    u32 valid;   // the follow source's valid flag
};
struct CharCliUiReport {  // value, kind 1, kind 2, typed 12 and 13
    CharCliUiReportHead head;
    u32                 words[3];
};
struct CharCliUiReportList {  // 0xc5
    CharCliUiReportHead head;
    float               one;  // 1.0
    u32                 count;
    const u32*          list;  // list 0 from its second element
    const char16_t*     data;  // the message's text
    u32                 first;
};
struct CharCliUiReportValues {  // 0xc7
    CharCliUiReportHead head;
    u32                 count;
    const u32*          values;
};
struct CharCliUiReportFloat {  // 0xca
    CharCliUiReportHead head;
    float               x;
    u32                 count;
    const u32*          list;
};
struct CharCliReportPair {
    u32 value;
    u32 flag;
};
struct CharCliUiReportPairs {  // 0xcb
    CharCliUiReportHead      head;
    u32                      count;
    const CharCliReportPair* pairs;
};

struct CharCliUiNoticeTexts {  // 0x10000029
    const char16_t* text1;
    const char16_t* text2;
    u32             a;
    float           minusOne;
    u32             b;
};
struct CharCliUiNoticeList {  // 0x100000b7, 0x1000009e
    u32        a;
    u32        b;      // 0x1000009e only
    u32        count;
    const void* entries;
};
struct CharCliUiHint {  // 0x100000e1
    u32             hintId;
    const char16_t* text1;
    const char16_t* text2;
    const char16_t* text3;
    u32             a, b, c;
    u32             ms;  // seconds * 1000 + 500
    u32             d;
};
struct CharCliUiReports {  // 0x10000157
    const char16_t*             text;
    u32                         count;
    const CharCliPendingReport* records;
    u32                         a;
};
struct CharCliUiMissionNonMedal {  // 0x10000158
    CharCliUiRewards rewards;
    u32              flagsB;
    u32              flagsA;
};
struct CharCliUiAgentTexts {  // 0x1000000c
    u32             agent;
    const char16_t* text1;
    const char16_t* text2;
    u32             zero;
    u32             value;
};
struct CharCliUiAgentText {  // 0x10000017
    u32             agent;
    const char16_t* text;
    u32             zero[2];
};
struct CharCliUiTextValue {  // 0x1000014c {text, value}; 0x1000006e {value, text}
    const char16_t* text;
    u32             value;
};
struct CharCliUiValueText {
    u32             value;
    const char16_t* text;
};
struct CharCliUiTexts2 {  // 0x1000015d
    u32             a;
    const char16_t* text1;
    u32             b;
    const char16_t* text2;
    u32             c;
};
struct CharCliNoticeKindRecord {  // message 0x83
    u32 id;
    u32 kind;
    u32 flags;
};

// The record of message 0x7e (and of the gadget message 0x10a).
struct CharCliNoticeTextRecord {
    u32             value;
    const char16_t* text;
    u32             a;
    u32             b;
};

// ---- Texts -------------------------------------------------------------------------------------

void CharCliTextAppend(const char16_t* piece);                                       // 0x5d
void CharCliTextPostChat(u32 playerId, u32 commType);                                // 0x5e
void CharCliTextPostAgent(u32 agent, const char16_t* string, u32 value);             // 0x5f
void CharCliTextPostNamed(const char16_t* name, const char16_t* shortText, u32 value);  // 0x60
void CharCliTextPostPlayer(u32 playerId, u32 value);                                 // 0x61
void CharCliText2Append(const char16_t* piece);                                      // 0x80
void CharCliText2Post(u32 agent);                                                    // 0x81

// ---- Accumulated lists ---------------------------------------------------------------------------

void CharCliAccumAppend0(u32 count, const u32* values);            // 0x84, 0xd7
void CharCliAccumAppend1(u32 count, const u32* values);            // 0xd8, 0xf9
void CharCliAccumAppend(u32 list, u32 count, const u32* values);   // 0xe0
void CharCliAccumPost0(u32 a);                                     // 0x85
void CharCliAccumPostPair(u32 a);                                  // 0x86
void CharCliAccumPostBoth();                                       // 0xd4
void CharCliAccumPostBothA(u32 a);                                 // 0xe1

// ---- Combat reports ------------------------------------------------------------------------------

void CharCliReportValue(u32 kind, u32 value);                        // 0xc3
void CharCliReportList(u32 kind, const char16_t* data);              // 0xc5
void CharCliReportKind3(u32 kind, u32 a, u32 count, const u32* values);  // 0xc7
void CharCliReportKind2(u32 kind, u32 a, u32 b);                     // 0xc8
void CharCliReportKind1(u32 kind, u32 a);                            // 0xc9
void CharCliReportFloat(u32 kind, float x);                          // 0xca
void CharCliReportPairs(u32 kind);                                   // 0xcb
void CharCliReportTyped(u32 type, u32 a, u32 b, u32 c);              // 0xcd

// ---- Notices -------------------------------------------------------------------------------------

void CharCliNoticeText(const char16_t* text);                                            // 0x33
void CharCliNoticeTexts(const char16_t* text1, const char16_t* text2, u32 a, u32 b);     // 0x3d
void CharCliNoticeXY(float x, float y);                                                  // 0x45
void CharCliNoticeXYV(float x, float y, u32 v);                                          // 0x46
void CharCliNoticeXYPoint(float x, float y, const CharCliMapPoint* point);               // 0x47
void CharCliNoticeFifths(u32 a, u32 v);                                                  // 0x6b
void CharCliSetStateWord1(u32 v);                                                        // 0x70
void CharCliSetStateWord2(u32 v);                                                        // 0x7c
void CharCliNoticeList(u32 a, u32 count, const void* entries);                           // 0x78
void CharCliNoticeHint(u32 hintId, const char16_t* text1, const char16_t* text2, const char16_t* text3,
                       u32 seconds, u32 a, u32 b, u32 c, u32 d);                         // 0x7a
void CharCliNoticeHintEnd(u32 hintId);                                                   // 0x7b
void CharCliNoticeRecord(const void* record);                                            // 0x7e
void CharCliNoticeSkillBit(u32 agent, u32 bit);                                          // 0x82
void CharCliNoticeKind(const CharCliNoticeKindRecord* record);                           // 0x83
void CharCliNoticeListA(u32 a, u32 b, u32 count, const i32* pairs);                      // 0x91
void CharCliNoticePair(const i32 pair[2], u32 value);                                    // 0x92
void CharCliNoticeFlags(u32 flagsA, u32 flagsB, u32 first, u32 second, u32 third);      // 0x96
void CharCliReportsPost(u32 a, const char16_t* text);                                    // 0x97
void CharCliReportsAdd(u32 a, u32 b, u32 c, u32 d);                                      // 0x98
void CharCliNoticeAgentTexts(u32 agent, const char16_t* text1, const char16_t* text2, u32 value);  // 0x9e
void CharCliNoticeAgentText(u32 agent, const char16_t* text);                            // 0xa5
void CharCliResetLists();                                                                // 0xab
void CharCliSetServerPrefs(u32 count, const u8* bytes);                                  // 0xb5
void CharCliNoticeEmpty();                                                               // 0xb8
void CharCliTextListAdd(const char16_t* text, u32 value);                                // 0xb9
void CharCliTextListClear();                                                             // 0xba
void CharCliScoreAppend(u32 count, const u32* values);                                   // 0xbf
void CharCliNoticeTexts2(u32 a, const char16_t* text1, u32 b, const char16_t* text2, u32 c);  // 0xc0
void CharCliScoreSet(u32 a, u32 b);                                                      // 0xc1
void CharCliScoreUpdate(u32 a, u32 b);                                                   // 0xc2
void CharCliNoticeValue(u32 a, u32 v);                                                   // 0xc6
void CharCliNoticeId(u32 a);                                                             // 0xcc
void CharCliNoticeId15(u32 a, u32 v);                                                    // 0xce
void CharCliResetPanels(u32 a, u32 b);                                                   // 0xdf
void CharCliNoticePairB(u32 a, u32 b);                                                   // 0xf7
void CharCliSetWords(u32 a, u32 b);                                                      // 0xfc
void CharCliNoticeTextValue(const char16_t* text, u32 v);                                // 0xfd

u32 CharCliTextListEnum(u32* cursor, CharCliUiTextValue* out);
u32 CharCliGetStateWord1();
u32 CharCliGetStateWord2();
u32 CharCliGetWordA();
u32 CharCliGetWordB();

// ---- Stats, factions, visibility -------------------------------------------------------------------

void CharCliStatSetAll(const u32 values[CHAR_STATS]);  // 0xe9
void CharCliStatAdd(u32 stat, i32 delta);               // 0xee
u32  CharCliStatGet(u32 stat);                          // 0 for a stat past CHAR_STATS
void CharCliSetFaction1(u32 v);                         // 0xea
void CharCliSetFaction2(u32 v);                         // 0xeb
void CharCliSetFaction3(u32 v);                         // 0xec
void CharCliSetFaction4(u32 v);                         // 0xed
u32  CharCliGetFaction1();
u32  CharCliGetFaction2();
u32  CharCliGetFaction3();
u32  CharCliGetFaction4();
u32  CharCliGetFactionLeaning();
void CharCliSetVisibility(u32 set, u32 clear);  // 0xef
u32  CharCliGetEquipVisible(u32 vis);           // 0 for vis past CHAR_STATS_VIS
void CharCliExperienceGetSkillRange(u32 experience, u32* start, u32* end);

// ---- Titles ------------------------------------------------------------------------------------------

void CharCliTitleTierSet(u32 tier, const u32 flagsMaximum[2], const char16_t* name);  // 0xf3
void CharCliTitleSetValue(u32 title, u32 v);                                           // 0xf5
void CharCliTitleSet(u32 title, const u32 words[CHAR_TITLE_WORDS], const char16_t* name,
                     const char16_t* secondName);                                      // 0xf6
u32                     CharCliTitleEnum(u32* cursor);  // 0xFFFFFFFF at the end
const CharCliTitle*     CharCliTitleGet(u32 title);     // null beyond the table
const char16_t*         CharCliTitleGetName(u32 title);
const char16_t*         CharCliTitleGetSecondName(u32 title);
u32                     CharCliTitleGetValue(u32 title);
const CharCliTitleTier* CharCliTitleTierGet(u32 tier);  // null beyond the table
const char16_t*         CharCliTitleFormatValue(u32 flags, u32 v);
const char16_t*         CharCliTitleTierGetName(u32 tier, u32 plain, u32 formatted);
// The title tier a player displays (0 none, and for a player the client does not hold): the
// player record's value that message 0xf4 sets (CharCliPlayerSetValue).
u32 CharCliPlayerGetTitleTier(u32 playerId);

// The stat flush the agent view runs at its next update (AvCallDeferred).
void ChCliStatFlush();
