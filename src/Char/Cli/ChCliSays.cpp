// Server texts, accumulated lists, combat reports, notices, stats, factions and titles.
#include "Char/Cli/ChCliSays.h"

#include "Base/Rtl/Log.h"
#include "Char/CharData.h"
#include "Char/Cli/ChCli.h"
#include "Char/Cli/CharCli.h"
#include "Char/Cli/ChCliBase.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliPresent.h"
#include "Char/Cli/ChCliProcs.h"
#include "Engine/Text/Text.h"

#include <cstring>
#include <vector>

namespace {

// UI notices of these files.
constexpr u32 UI_AGENT_TEXTS       = 0x1000000c;
constexpr u32 UI_RESET_LISTS       = 0x10000013;
constexpr u32 UI_AGENT_TEXT        = 0x10000017;
constexpr u32 UI_ANNOUNCEMENT      = 0x10000028;
constexpr u32 UI_LABEL_TEXT        = 0x10000029;
constexpr u32 UI_SCREEN_TINT       = 0x10000034;
constexpr u32 UI_STATE_WORD1       = 0x10000035;
constexpr u32 UI_KIND_0            = 0x10000040;
constexpr u32 UI_KIND_1            = 0x10000041;
// Kinds 3 to 5 of CharCliNoticeKind are sent as this id plus kind minus 2, so the three ids that
// follow it (0x10000043 to 0x10000045) are in use too.
constexpr u32 UI_KIND_2            = 0x10000042;
constexpr u32 UI_ACCUM_BOTH        = 0x10000052;
constexpr u32 UI_PANELS            = 0x1000005e;
constexpr u32 UI_PANELS_VALUE      = 0x10000061;
constexpr u32 UI_TITLE_CHANGED     = 0x10000065;
constexpr u32 UI_STAT_CHANGED      = 0x10000066;
// First of four consecutive ids; the setters of the other three factions add 1, 2 and 3 to it.
constexpr u32 UI_FACTION_1         = 0x10000068;
constexpr u32 UI_VISIBILITY        = 0x1000006c;
constexpr u32 UI_WORDS             = 0x1000006d;
constexpr u32 UI_TEXT_VALUE        = 0x1000006e;
constexpr u32 UI_SHAKE             = 0x10000071;
constexpr u32 UI_SHAKE_AGENT       = 0x10000073;
constexpr u32 UI_SHAKE_POINT       = 0x10000074;
constexpr u32 UI_CHAT_POST         = 0x1000007f;
constexpr u32 UI_CHAT_AGENT        = 0x10000080;
constexpr u32 UI_CHAT_NAMED        = 0x10000081;
constexpr u32 UI_CHAT_PLAYER       = 0x10000082;
constexpr u32 UI_DRAWING           = 0x1000009e;
constexpr u32 UI_DRAWING_PAIR      = 0x1000009f;
constexpr u32 UI_RECORD            = 0x100000a3;
constexpr u32 UI_SKILL_BIT         = 0x100000a5;
constexpr u32 UI_TEXT2             = 0x100000a6;
constexpr u32 UI_REPORT            = 0x100000b5;
constexpr u32 UI_NOTICE_VALUE      = 0x100000b6;
constexpr u32 UI_NOTICE_LIST       = 0x100000b7;
constexpr u32 UI_ACCUM_0           = 0x100000b8;
constexpr u32 UI_ACCUM_PAIR        = 0x100000b9;
constexpr u32 UI_ACCUM_BOTH_A      = 0x100000ba;
constexpr u32 UI_NOTICE_ID         = 0x100000bb;
constexpr u32 UI_NOTICE_ID15       = 0x100000bc;
constexpr u32 UI_NOTICE_PAIR_B     = 0x100000bd;
constexpr u32 UI_HINT              = 0x100000e1;
constexpr u32 UI_HINT_END          = 0x100000e2;
constexpr u32 UI_NOTICE_EMPTY      = 0x1000014b;
constexpr u32 UI_TEXT_LIST_ADD     = 0x1000014c;
constexpr u32 UI_TEXT_LIST_CLEAR   = 0x1000014d;
constexpr u32 UI_MISSION_MEDAL     = 0x10000157;
constexpr u32 UI_MISSION_NON_MEDAL = 0x10000158;
constexpr u32 UI_SCORE_SUMMARY     = 0x1000015d;
constexpr u32 UI_SCORE_SET         = 0x1000015e;
constexpr u32 UI_SCORE_UPDATE      = 0x1000015f;

constexpr u32 PREF_PANEL_VALUE  = 33;
constexpr u32 PREF_PANEL_VALUE2 = 34;
// Both ends are included: CharCliResetPanels sets the five flags 73 to 77.
constexpr u32 PREF_PANEL_FLAG_FIRST = 73;
constexpr u32 PREF_PANEL_FLAG_LAST  = 77;

ChCliSaysModule& Says() {
    return ChCliGetContext()->says;
}

// Each entry owns its text, so the texts must be freed before the count drops to zero; after that
// no pointer to them is left.
void FreeTextList(TArray<CharCliTextListEntry>* list) {
    for (CharCliTextListEntry& e : *list)
        MemFree(e.text);
    list->SetCount(0);
}

// Both names belong to the title and are freed here. Pointers handed out earlier by the title
// getters are dead after this call.
void FreeTitles(TArray<CharCliTitle>* titles) {
    for (CharCliTitle& t : *titles) {
        MemFree(t.name);
        MemFree(t.secondName);
    }
    titles->SetCount(0);
}

// ---- Text buffers ----------------------------------------------------------------------------------

void Append(TArray<char16_t>* buffer, const char16_t* piece, u32 msgId) {
    // A null piece leaves the text gathered so far as it is.
    if (!piece)
        return;
    const u32 n = (u32)std::char_traits<char16_t>::length(piece);
    // The count includes the terminator, so a new piece starts on top of the old one. With "ab"
    // stored the count is 3; appending "cd" starts at index 2 and gives a count of 5.
    const u32 start = buffer->Count() ? buffer->Count() - 1 : 0;
    // The sum is made in 64 bits so that it cannot wrap, and it includes the terminator. A text
    // that grows too long is thrown away whole, and the next piece starts a new one.
    if ((u64)start + n + 1 > CHAR_TEXT_MAX) {
        ChCliDrop(msgId, "text above 64 Ki units", start + n + 1);
        buffer->SetCount(0);
        return;
    }
    buffer->SetCount(start + n + 1);
    // Copies n + 1 units: the piece's own terminator ends the joined text.
    std::memcpy(buffer->Ptr() + start, piece, (size_t)(n + 1) * sizeof(char16_t));
}

// The buffer's text: null when empty; false (with the invalid-text line) when it is not a valid coded
// string. The buffer keeps its text until EndText.
bool TakeText(TArray<char16_t>* buffer, const char16_t** text) {
    // An empty buffer counts as success with a null text, so the callers still post their notice,
    // only without a text.
    if (!buffer->Count()) {
        *text = nullptr;
        return true;
    }
    // On failure the buffer is emptied here, because the callers return at once and would
    // otherwise leave the bad text in front of the next one. On success the text points into the
    // buffer, so callers must empty it only after they have broadcast.
    if (!TextValidateCoded(buffer->Ptr())) {
        LogMsg(LOG_ERROR, "Invalid coded string received from server");
        buffer->SetCount(0);
        return false;
    }
    *text = buffer->Ptr();
    return true;
}

// Fills name parameters in the text through CharCliPlayerGetName. Null stays null, which keeps a
// post without a text distinguishable from one with a text.
const char16_t* ResolveNames(const char16_t* text) {
    return text ? TextResolveParams(text, TEXT_PARAM_RESOLVE_1, TEXT_PARAM_KIND_LAST, CharCliPlayerGetName) : nullptr;
}

// The ignore test works on the character name, so an id of 0, an id outside the player table and a
// player without a name all count as not ignored.
bool PlayerIgnored(u32 playerId) {
    ChCliContext* context = ChCliGetContext();
    if (!playerId || playerId >= context->players.Count())
        return false;
    const char16_t* name = context->players[playerId].charName;
    return name && ChCliChat().isIgnored(name);
}

// ---- Lists -------------------------------------------------------------------------------------

void AccumAppend(u32 list, u32 count, const u32* values, u32 msgId) {
    TArray<u32>& to = Says().accumIntList[list];
    // The 64-bit sum keeps a huge count from wrapping past the limit. When it is exceeded the
    // whole list goes, not just the new values: 4000 stored plus 100 new leaves an empty list.
    if ((u64)to.Count() + count > CHAR_ACCUM_MAX) {
        ChCliDrop(msgId, "accumulated list above 4096 values", count);
        to.SetCount(0);
        return;
    }
    for (u32 i = 0; i < count; ++i)
        to.Add(values[i]);
}

// ---- Reports -----------------------------------------------------------------------------------

CharCliUiReportHead Head(u32 kind, u32 value) {
    // Copies the follow source as it stands now. The head has to be built before PostReport, which
    // clears the valid mark.
    const ChCliFollowSource follow = ChCliGetFollowSource();
    return {kind, follow.agent, value, follow.valid};
}

// A follow source is used up by the report that carries it: the mark is cleared after the
// broadcast, so the next report does not claim the same source.
void PostReport(const void* payload) {
    ChCliBroadcast(UI_REPORT, payload);
    ChCliClearFollowValid();
}

}  // namespace

// The three release steps together free all the arrays of the module, including the strings that
// their entries own.
ChCliSaysModule::~ChCliSaysModule() {
    ChCliSaysReleaseTitles(this);
    ChCliSaysReleaseTextList(this);
    ChCliSaysReleaseBuffers(this);
}

// Frees the tiers as well as the titles. Reset empties only the titles, so tier data outlives a
// Reset and goes away here.
void ChCliSaysReleaseTitles(ChCliSaysModule* says) {
    for (u32 i = says->tiers.Count(); i--;)
        MemFree(says->tiers[i].name);
    says->tiers.Free();
    FreeTitles(&says->titles);
    says->titles.Free();
}

void ChCliSaysReleaseTextList(ChCliSaysModule* says) {
    FreeTextList(&says->textList);
    says->textList.Free();
}

// These arrays get no per-entry step before they are freed, unlike the titles and the text list,
// whose entries own strings.
void ChCliSaysReleaseBuffers(ChCliSaysModule* says) {
    says->scoreList.Free();
    says->reports.Free();
    says->accumIntList[1].Free();
    says->accumIntList[0].Free();
    says->text2.Free();
    says->text.Free();
}

// Empties the module for reuse without giving up the tiers. Texts or lists that were half gathered
// are lost, so pieces from before a reset cannot join those that come after it.
void ChCliSaysModule::Reset() {
    text.SetCount(0);
    text2.SetCount(0);
    accumIntList[0].SetCount(0);
    accumIntList[1].SetCount(0);
    reports.SetCount(0);
    scoreList.SetCount(0);
    std::memset(stat, 0, sizeof(stat));
    // A flush the view still runs finds none pending; one it dropped no longer holds back the next.
    pendingStat = 0;
    faction[0] = faction[1] = faction[2] = 0;
    // The two owning lists go through their helpers, since setting the count alone would leak the
    // strings.
    FreeTextList(&textList);
    FreeTitles(&titles);
    words[0] = words[1] = 0;
    stateWords[0] = stateWords[1] = 0;
}

// ---- Texts ---------------------------------------------------------------------------------------

void CharCliTextAppend(const char16_t* piece) {
    // The number is the message id that Append puts in its log line if the text is dropped; it has
    // no other effect.
    Append(&Says().text, piece, 0x5d);
}

void CharCliText2Append(const char16_t* piece) {
    Append(&Says().text2, piece, 0x80);
}

// Ends the text gathered by CharCliTextAppend and posts it as chat. Once the text is valid, each
// way out empties the buffer, so a refused text cannot run into the next one.
void CharCliTextPostChat(u32 playerId, u32 commType) {
    ChCliContext* context = ChCliGetContext();
    TArray<char16_t>& buffer = context->says.text;
    const char16_t* text = nullptr;
    if (!TakeText(&buffer, &text))
        return;
    // An id with any class bit set is no plain player id and must not be used as an index into the
    // player table.
    if (playerId & CHAR_CLASS_BASE_MASK) {
        ChCliDrop(0x5e, "!(playerId & CHAR_CLASS_BASE_MASK)", playerId);
        buffer.SetCount(0);
        return;
    }
    if (PlayerIgnored(playerId)) {
        buffer.SetCount(0);
        return;
    }
    // Names are resolved first; the gender word is then joined to the finished text.
    text = ResolveNames(text);
    // Player 0 means no named speaker; the controlled player then decides the gender word.
    const u32 speaker = playerId ? playerId : context->controlledPlayerId;
    // A post without a text stays without one: the gender word is added to a text only.
    if (text && speaker && speaker < context->players.Count()) {
        // Text id 10 is joined for a nonzero sex bit and 11 for zero, the same pair that
        // CharCliTitleTierGetName uses.
        const u32 feminine = CharDataAppearanceGet(CHAR_APPEARANCE_SEX, context->players[speaker].info.appearance);
        text = TextConcatId(text, feminine ? 10 : 11);
    }
    // The payload is a local and its text may lie in the buffer that is emptied right below, so a
    // listener that needs the text later has to copy it.
    const CharCliUiChatPost payload{commType, text};
    ChCliBroadcast(UI_CHAT_POST, &payload);
    buffer.SetCount(0);
}

// Posts the same gathered text as CharCliTextPostChat but for an agent. There is no player here,
// so no ignore test is made.
void CharCliTextPostAgent(u32 agent, const char16_t* string, u32 value) {
    TArray<char16_t>& buffer = Says().text;
    const char16_t* text = nullptr;
    if (!TakeText(&buffer, &text))
        return;
    const CharCliUiChatAgent payload{value, ResolveNames(text), string, agent, 0};
    ChCliBroadcast(UI_CHAT_AGENT, &payload);
    buffer.SetCount(0);
}

void CharCliTextPostNamed(const char16_t* name, const char16_t* shortText, u32 value) {
    TArray<char16_t>& buffer = Says().text;
    const char16_t* text = nullptr;
    if (!TakeText(&buffer, &text))
        return;
    // An ignored name skips only the broadcast. The buffer is still emptied below, or the ignored
    // text would be prefixed to the next speaker's.
    if (!ChCliChat().isIgnored(name)) {
        const CharCliUiChatNamed payload{value, ResolveNames(text), name, shortText};
        ChCliBroadcast(UI_CHAT_NAMED, &payload);
    }
    buffer.SetCount(0);
}

void CharCliTextPostPlayer(u32 playerId, u32 value) {
    TArray<char16_t>& buffer = Says().text;
    const char16_t* text = nullptr;
    if (!TakeText(&buffer, &text))
        return;
    if (!PlayerIgnored(playerId)) {
        const CharCliUiChatPlayer payload{value, ResolveNames(text), playerId};
        ChCliBroadcast(UI_CHAT_PLAYER, &payload);
    }
    buffer.SetCount(0);
}

// Works on the second buffer, filled by CharCliText2Append, so it can be gathered while a chat
// text is still open in the first.
void CharCliText2Post(u32 agent) {
    ChCliContext* context = ChCliGetContext();
    TArray<char16_t>& buffer = context->says.text2;
    const char16_t* text = nullptr;
    if (!TakeText(&buffer, &text))
        return;
    // Without a controlled character there is nobody to turn towards the agent; the text is posted
    // all the same.
    if (context->playerControlledChar)
        ChCliFaceAgent(context->playerControlledChar, agent);
    const CharCliUiText2 payload{1, agent, ResolveNames(text)};
    ChCliBroadcast(UI_TEXT2, &payload);
    buffer.SetCount(0);
}

// ---- Accumulated lists ---------------------------------------------------------------------------

void CharCliAccumAppend0(u32 count, const u32* values) {
    AccumAppend(0, count, values, 0x84);
}

void CharCliAccumAppend1(u32 count, const u32* values) {
    AccumAppend(1, count, values, 0xd8);
}

// Any nonzero selector means list 1, which keeps the index within the two lists whatever value
// arrives.
void CharCliAccumAppend(u32 list, u32 count, const u32* values) {
    AccumAppend(list ? 1 : 0, count, values, 0xe0);
}

// Posts list 0 and empties it. An empty list is posted too, with a count of 0. List 1 is left
// alone.
void CharCliAccumPost0(u32 a) {
    TArray<u32>& list0 = Says().accumIntList[0];
    const CharCliUiAccumList payload{a, list0.Count(), list0.Ptr()};
    ChCliBroadcast(UI_ACCUM_0, &payload);
    list0.SetCount(0);
}

void CharCliAccumPostPair(u32 a) {
    TArray<u32>* lists = Says().accumIntList;
    // The payload has one count for both lists, so entry i of one must match entry i of the other.
    // With 3 and 2 values a listener would read past the shorter list; the post is dropped and
    // both lists are emptied.
    if (lists[0].Count() != lists[1].Count()) {
        ChCliDrop(0x86, "context->accumIntList[0].Count() == context->accumIntList[1].Count()", lists[1].Count());
    } else {
        const CharCliUiAccumPair payload{a, lists[0].Count(), lists[0].Ptr(), lists[1].Ptr()};
        ChCliBroadcast(UI_ACCUM_PAIR, &payload);
    }
    lists[0].SetCount(0);
    lists[1].SetCount(0);
}

void CharCliAccumPostBoth() {
    TArray<u32>* lists = Says().accumIntList;
    // The lists may differ in length here, so each has its own count. List 1 comes first in this
    // payload, while CharCliAccumPostBothA puts list 0 first.
    const CharCliUiAccumBoth payload{lists[1].Count(), lists[1].Ptr(), lists[0].Count(), lists[0].Ptr()};
    ChCliBroadcast(UI_ACCUM_BOTH, &payload);
    lists[0].SetCount(0);
    lists[1].SetCount(0);
}

void CharCliAccumPostBothA(u32 a) {
    TArray<u32>* lists = Says().accumIntList;
    const CharCliUiAccumBothA payload{a, lists[0].Count(), lists[0].Ptr(), lists[1].Count(), lists[1].Ptr()};
    ChCliBroadcast(UI_ACCUM_BOTH_A, &payload);
    lists[0].SetCount(0);
    lists[1].SetCount(0);
}

// ---- Combat reports ------------------------------------------------------------------------------

void CharCliReportValue(u32 kind, u32 value) {
    // The value travels in the report head and the three extra arguments are zero. Kinds 1 and 2
    // do the reverse: zero in the head, arguments behind it.
    const CharCliUiReport payload{Head(kind, value), {}};
    PostReport(&payload);
}

// The first value of list 0 is split from the rest: {7, 1, 2} is sent as a list of two values, 1
// and 2, with 7 in the last field.
void CharCliReportList(u32 kind, const char16_t* data) {
    TArray<u32>& list0 = Says().accumIntList[0];
    // At least one value is needed: with an empty list, Count() - 1 would wrap to 0xFFFFFFFF and
    // list0[0] would not exist.
    if (!list0.Count()) {
        ChCliDrop(0xc5, "context->accumIntList[0].Count() >= 1", kind);
        return;
    }
    const CharCliUiReportList payload{Head(kind, 0), 1.0f, list0.Count() - 1, list0.Ptr() + 1, data, list0[0]};
    PostReport(&payload);
    list0.SetCount(0);
}

void CharCliReportKind3(u32 kind, u32 a, u32 count, const u32* values) {
    // The values come straight from the caller and not from list 0. Above the limit nothing is
    // posted and the follow mark stays as it was.
    if (count > CHAR_REPORT_VALUES_MAX) {
        ChCliDrop(0xc7, "more than 16 values", count);
        return;
    }
    const CharCliUiReportValues payload{Head(kind, a), count, values};
    PostReport(&payload);
}

void CharCliReportKind2(u32 kind, u32 a, u32 b) {
    const CharCliUiReport payload{Head(kind, 0), {a, b, 0}};
    PostReport(&payload);
}

void CharCliReportKind1(u32 kind, u32 a) {
    const CharCliUiReport payload{Head(kind, 0), {a, 0, 0}};
    PostReport(&payload);
}

// Sends all of list 0 together with x and then empties it; unlike CharCliReportList it accepts an
// empty list.
void CharCliReportFloat(u32 kind, float x) {
    TArray<u32>& list0 = Says().accumIntList[0];
    const CharCliUiReportFloat payload{Head(kind, 0), x, list0.Count(), list0.Ptr()};
    PostReport(&payload);
    list0.SetCount(0);
}

void CharCliReportPairs(u32 kind) {
    TArray<u32>& list0 = Says().accumIntList[0];
    // Kind 10 alone is posted. For other kinds the gathered values are still discarded below, so
    // they cannot end up in a later report.
    if (kind == 10) {
        // Each value packs a 31-bit number and a flag in the top bit: 0x80000005 becomes {5, 1}
        // and 5 becomes {5, 0}. The payload points into this vector, so it must be posted inside
        // this block.
        std::vector<CharCliReportPair> pairs(list0.Count());
        for (u32 i = 0; i < list0.Count(); ++i)
            pairs[i] = {list0[i] & 0x7FFFFFFF, list0[i] >> 31};
        const CharCliUiReportPairs payload{Head(10, 0), (u32)pairs.size(), pairs.data()};
        PostReport(&payload);
    }
    list0.SetCount(0);
}

// Type 12 uses all three arguments and type 13 ignores c. Other types post nothing and leave the
// follow mark untouched.
void CharCliReportTyped(u32 type, u32 a, u32 b, u32 c) {
    if (type == 12) {
        const CharCliUiReport payload{Head(12, 0), {a, b, c}};
        PostReport(&payload);
    } else if (type == 13) {
        const CharCliUiReport payload{Head(13, 0), {a, b, 0}};
        PostReport(&payload);
    }
}

void CharCliReportsAdd(u32 a, u32 b, u32 c, u32 d) {
    TArray<CharCliPendingReport>& reports = Says().reports;
    // When the list is full, the new report and all pending ones are dropped together, so a later
    // post does not show a partial set.
    if (reports.Count() >= CHAR_REPORTS_MAX) {
        ChCliDrop(0x98, "more than 256 pending reports", a);
        reports.SetCount(0);
        return;
    }
    reports.Add({{a, b, c, d}, {}});
}

// Sends the pending reports in one notice and frees them. It broadcasts directly instead of
// through PostReport, so it neither carries nor clears the follow source.
void CharCliReportsPost(u32 a, const char16_t* text) {
    TArray<CharCliPendingReport>& reports = Says().reports;
    const CharCliUiReports payload{text, reports.Count(), reports.Ptr(), a};
    ChCliBroadcast(UI_MISSION_MEDAL, &payload);
    reports.Free();
}

// ---- Notices -------------------------------------------------------------------------------------

void CharCliNoticeText(const char16_t* text) {
    ChCliBroadcast(UI_ANNOUNCEMENT, text);
}

void CharCliNoticeTexts(const char16_t* text1, const char16_t* text2, u32 a, u32 b) {
    // Empty strings become null, so that listeners have just one form of "no text" to test for.
    const CharCliUiNoticeTexts payload{text1 && *text1 ? text1 : nullptr, text2 && *text2 ? text2 : nullptr, a, -1.0f, b};
    ChCliBroadcast(UI_LABEL_TEXT, &payload);
}

void CharCliNoticeXY(float x, float y) {
    const float payload[2] = {x, y};
    ChCliBroadcast(UI_SHAKE, payload);
}

void CharCliNoticeXYV(float x, float y, u32 v) {
    struct {
        float x, y;
        u32   v;
    } const payload{x, y, v};
    ChCliBroadcast(UI_SHAKE_AGENT, &payload);
}

// The point is copied into the payload, so it must not be null.
void CharCliNoticeXYPoint(float x, float y, const CharCliMapPoint* point) {
    struct {
        float           x, y;
        CharCliMapPoint point;
    } const payload{x, y, *point};
    ChCliBroadcast(UI_SHAKE_POINT, &payload);
}

void CharCliNoticeFifths(u32 a, u32 v) {
    struct {
        u32   v;
        float fifths;
    } const payload{v, (float)a / 5};
    // The cast comes before the division, so fractions survive: a = 3 gives 0.6 and a = 5 gives
    // 1.0. The value comes first in the payload although it is the second parameter.
    ChCliBroadcast(UI_SCREEN_TINT, &payload);
}

// The word is stored before the broadcast, so a listener that calls CharCliGetStateWord1 sees the
// new value.
void CharCliSetStateWord1(u32 v) {
    Says().stateWords[0] = v;
    const u32 payload[1] = {v};
    ChCliBroadcast(UI_STATE_WORD1, payload);
}

// Stores silently: no notice goes out, so users have to read the word when they need it.
void CharCliSetStateWord2(u32 v) {
    Says().stateWords[1] = v;
}

void CharCliNoticeList(u32 a, u32 count, const void* entries) {
    const struct {
        u32         a;
        u32         count;
        const void* entries;
    } payload{a, count, entries};
    ChCliBroadcast(UI_NOTICE_LIST, &payload);
}

void CharCliNoticeHint(u32 hintId, const char16_t* text1, const char16_t* text2, const char16_t* text3, u32 seconds,
                       u32 a, u32 b, u32 c, u32 d) {
    // The client bit marks ids that may not come in through this call; such a hint is logged and
    // not shown.
    if (hintId & CHAR_HINT_ID_BIT_CLIENT) {
        ChCliDrop(0x7a, "!(hintId & UiMsgHint::HINT_ID_BIT_CLIENT)", hintId);
        return;
    }
    // The time is converted to milliseconds with half a second added: 3 seconds become 3500. In
    // the payload it stands between c and d.
    const CharCliUiHint payload{hintId, text1, text2, text3, a, b, c, seconds * 1000 + 500, d};
    ChCliBroadcast(UI_HINT, &payload);
}

void CharCliNoticeHintEnd(u32 hintId) {
    const u32 payload[1] = {hintId};
    ChCliBroadcast(UI_HINT_END, payload);
}

void CharCliNoticeRecord(const void* record) {
    ChCliBroadcast(UI_RECORD, record);
}

void CharCliNoticeSkillBit(u32 agent, u32 bit) {
    // The ownership bit is read now and sent along, so the notice shows the state at the time of
    // the call and not a change made by it.
    const u32 payload[3] = {agent, bit, ChCliGetContext()->skill.ownedBits.TestBit(bit)};
    ChCliBroadcast(UI_SKILL_BIT, payload);
}

void CharCliNoticeKind(const CharCliNoticeKindRecord* record) {
    // Each kind has its own notice and payload shape; an unknown kind is ignored without a log
    // line.
    switch (record->kind) {
        case 0: {
            // The second flag is masked but not shifted, so it arrives as 0 or 2: flags = 3 gives
            // {id, 1, 2}. Listeners should test it for nonzero, not for 1.
            const u32 payload[3] = {record->id, record->flags & 1, record->flags & 2};
            ChCliBroadcast(UI_KIND_0, payload);
            break;
        }
        case 1: {
            const u32 payload[1] = {record->id};
            ChCliBroadcast(UI_KIND_1, payload);
            break;
        }
        case 2: {
            const u32 payload[2] = {record->id, record->flags};
            ChCliBroadcast(UI_KIND_2, payload);
            break;
        }
        case 3:
        case 4:
        case 5:
            // These kinds carry no payload: kind 3 goes out as 0x10000043 and kind 5 as
            // 0x10000045.
            ChCliBroadcast(UI_KIND_2 + record->kind - 2, nullptr);
            break;
        default:
            break;
    }
}

void CharCliNoticeListA(u32 a, u32 b, u32 count, const i32* pairs) {
    // The count is checked before the list is passed on; too long a drawing is dropped whole, not
    // cut.
    if (count > CHAR_REPORT_VALUES_MAX) {
        ChCliDrop(0x91, "drawing of more than 16 knots", count);
        return;
    }
    const CharCliUiNoticeList payload{a, b, count, pairs};
    ChCliBroadcast(UI_DRAWING, &payload);
}

void CharCliNoticePair(const i32 pair[2], u32 value) {
    const u32 payload[3] = {(u32)pair[0], (u32)pair[1], value};
    ChCliBroadcast(UI_DRAWING_PAIR, payload);
}

void CharCliNoticeFlags(u32 flagsA, u32 flagsB, u32 first, u32 second, u32 third) {
    // Note the order: third is placed before second in the entry.
    CharCliRewardEntry entry{4, first, third, second};
    // An entry is sent only if first or third is nonzero; second alone does not count, so 0, 5, 0
    // posts a count of 0 and a null entry. The entry is a local and is valid only during the call.
    const bool none = !first && !third;
    // Only the two low bits of each flag word are passed on, flagsB ahead of flagsA.
    const CharCliUiMissionNonMedal payload{{0, none ? 0u : 1u, none ? nullptr : &entry}, flagsB & 3, flagsA & 3};
    ChCliBroadcast(UI_MISSION_NON_MEDAL, &payload);
}

void CharCliNoticeAgentTexts(u32 agent, const char16_t* text1, const char16_t* text2, u32 value) {
    const CharCliUiAgentTexts payload{agent, text1, text2, 0, value};
    ChCliBroadcast(UI_AGENT_TEXTS, &payload);
}

void CharCliNoticeAgentText(u32 agent, const char16_t* text) {
    const CharCliUiAgentText payload{agent, text, {0, 0}};
    ChCliBroadcast(UI_AGENT_TEXT, &payload);
}

// Also clears the quests and the last sent position. The broadcast comes last, so listeners that
// read the lists find them already empty.
void CharCliResetLists() {
    ChCliContext* context = ChCliGetContext();
    FreeTextList(&context->says.textList);
    for (ChCliQuest& quest : context->quests)
        MemFree(quest.text);
    context->quests.SetCount(0);
    ChCliPositionReset(&context->lastSentPosition);
    ChCliBroadcast(UI_RESET_LISTS, nullptr);
}

void CharCliSetServerPrefs(u32 count, const u8* bytes) {
    const ChCliPrefProcs* prefs = ChCliGetPrefProcs();
    // The preference table or this entry of it may be absent; the bytes are then dropped without a
    // log line.
    if (prefs && prefs->loadCharacter)
        prefs->loadCharacter(count, bytes);
}

void CharCliNoticeEmpty() {
    const u32 payload[3] = {0, 0, 1};
    ChCliBroadcast(UI_NOTICE_EMPTY, payload);
}

void CharCliTextListAdd(const char16_t* text, u32 value) {
    TArray<CharCliTextListEntry>& list = Says().textList;
    // A full list refuses the new entry but keeps the old ones, unlike the accumulated lists,
    // which are emptied.
    if (list.Count() >= CHAR_ACCUM_MAX) {
        ChCliDrop(0xb9, "text list above 4096 entries", value);
        return;
    }
    // The entry owns a copy of the text, and the notice below points to that copy, not to the
    // caller's string. It stays valid until the list is cleared or reset.
    list.Add({value, ChCliStrDup(text)});
    const CharCliUiTextValue payload{list.Top()->text, value};
    ChCliBroadcast(UI_TEXT_LIST_ADD, &payload);
}

void CharCliTextListClear() {
    FreeTextList(&Says().textList);
    ChCliBroadcast(UI_TEXT_LIST_CLEAR, nullptr);
}

// Start with a cursor of 0 and call until it returns 0. The text written to out still belongs to
// the list, so it must not be freed or kept past a clear.
u32 CharCliTextListEnum(u32* cursor, CharCliUiTextValue* out) {
    const TArray<CharCliTextListEntry>& list = Says().textList;
    if (*cursor >= list.Count()) {
        *out = {nullptr, 0};
        return 0;
    }
    const CharCliTextListEntry& e = list[(*cursor)++];
    *out = {e.text, e.value};
    return 1;
}

void CharCliScoreAppend(u32 count, const u32* values) {
    TArray<u32>& list = Says().scoreList;
    // Same rule as for the accumulated lists: going over the limit discards what was gathered as
    // well as the new values.
    if ((u64)list.Count() + count > CHAR_ACCUM_MAX) {
        ChCliDrop(0xbf, "score list above 4096 values", count);
        list.SetCount(0);
        return;
    }
    for (u32 i = 0; i < count; ++i)
        list.Add(values[i]);
}

void CharCliNoticeTexts2(u32 a, const char16_t* text1, u32 b, const char16_t* text2, u32 c) {
    const CharCliUiTexts2 payload{a, text1, b, text2, c};
    ChCliBroadcast(UI_SCORE_SUMMARY, &payload);
}

// Hands the gathered values to the score store first. The broadcast has no payload, so listeners
// read the score from the store, which must be filled by then.
void CharCliScoreSet(u32 a, u32 b) {
    TArray<u32>& list = Says().scoreList;
    CharCliScoreSetAll(a, b, list.Count(), list.Ptr());
    ChCliBroadcast(UI_SCORE_SET, nullptr);
    list.Free();
}

void CharCliScoreUpdate(u32 a, u32 b) {
    TArray<u32>& list = Says().scoreList;
    CharCliScoreAddSlice(a, b, list.Count(), list.Ptr());
    // Read after the slice has been added, so the count that listeners get takes account of the
    // new slice.
    const u32 payload[1] = {CharCliScoreGetSliceCount()};
    ChCliBroadcast(UI_SCORE_UPDATE, payload);
    list.SetCount(0);
}

void CharCliNoticeValue(u32 a, u32 v) {
    const u32 payload[2] = {a, v};
    ChCliBroadcast(UI_NOTICE_VALUE, payload);
}

void CharCliNoticeId(u32 a) {
    const u32 payload[1] = {a};
    ChCliBroadcast(UI_NOTICE_ID, payload);
}

void CharCliNoticeId15(u32 a, u32 v) {
    const u32 payload[3] = {15, a, v};
    ChCliBroadcast(UI_NOTICE_ID15, payload);
}

void CharCliResetPanels(u32 a, u32 b) {
    const ChCliPrefProcs* prefs = ChCliGetPrefProcs();
    // The preferences are written only if both setters exist, so values and flags are never set
    // one without the other. The two notices below go out in either case.
    if (prefs && prefs->setValue && prefs->setFlag) {
        prefs->setValue(PREF_PANEL_VALUE, (i32)b);
        prefs->setValue(PREF_PANEL_VALUE2, 20);
        for (u32 flag = PREF_PANEL_FLAG_FIRST; flag <= PREF_PANEL_FLAG_LAST; ++flag)
            prefs->setFlag(flag, 1);
    }
    ChCliBroadcastValue(UI_PANELS_VALUE, b);
    const u32 payload[1] = {a};
    ChCliBroadcast(UI_PANELS, payload);
}

void CharCliNoticePairB(u32 a, u32 b) {
    const u32 payload[2] = {a, b};
    ChCliBroadcast(UI_NOTICE_PAIR_B, payload);
}

// Both words are stored before the broadcast, so CharCliGetWordA and CharCliGetWordB agree with
// the payload.
void CharCliSetWords(u32 a, u32 b) {
    Says().words[0] = a;
    Says().words[1] = b;
    const u32 payload[2] = {a, b};
    ChCliBroadcast(UI_WORDS, payload);
}

void CharCliNoticeTextValue(const char16_t* text, u32 v) {
    const CharCliUiValueText payload{v, text};
    ChCliBroadcast(UI_TEXT_VALUE, &payload);
}

u32 CharCliGetStateWord1() {
    return Says().stateWords[0];
}
u32 CharCliGetStateWord2() {
    return Says().stateWords[1];
}
u32 CharCliGetWordA() {
    return Says().words[0];
}
u32 CharCliGetWordB() {
    return Says().words[1];
}

// ---- Stats, factions, visibility -------------------------------------------------------------------

void CharCliStatSetAll(const u32 values[CHAR_STATS]) {
    CharCliStat* stat = Says().stat;
    for (u32 i = 0; i < CHAR_STATS; ++i) {
        // Decided before the values are overwritten. A stat that showed 0 changes silently, so the
        // first fill after a reset sends no notices: 0 to 50 is silent, 50 to 60 is announced.
        const bool notify = stat[i].shown && stat[i].shown != values[i];
        // Setting both fields makes them equal, so a flush that is still pending finds nothing to
        // announce for this stat.
        stat[i].accumulated = stat[i].shown = values[i];
        if (notify)
            ChCliBroadcastValue(UI_STAT_CHANGED, i);
    }
}

// Changes only the accumulated value. CharCliStatGet keeps returning the old one until
// ChCliStatFlush copies it over.
void CharCliStatAdd(u32 stat, i32 delta) {
    ChCliContext* context = ChCliGetContext();
    if (stat >= CHAR_STATS) {
        ChCliDrop(0xee, "stat < CHAR_STATS", stat);
        return;
    }
    ChCliSaysModule& says = context->says;
    // A negative delta works through unsigned wrap-around: 100 plus (u32)-30 gives 70.
    says.stat[stat].accumulated += (u32)delta;
    // Effects are shown for gains only, and only while there is a controlled character to show
    // them on; the stat itself changes regardless.
    if (context->playerControlledChar && delta >= 0) {
        const u32 agent = context->playerControlledChar->m_agent;
        // Indexed by stat: 1 to 4 map to selectors 0, 1, 3 and 2. Entry 0 is a filler, as stat 0
        // has its own effect call.
        static const u32 s_selector[5] = {0, 0, 1, 3, 2};
        if (stat == 0)
            ChCliAv().statEffect(agent, (u32)delta);
        else if (stat <= 4)
            ChCliAv().statEffectSelect(agent, s_selector[stat], (u32)delta);
    }
    // One request serves a whole burst of changes: further calls before the flush only add to the
    // accumulated values.
    if (!says.pendingStat) {
        says.pendingStat = 1;
        ChCliAv().callDeferred(ChCliStatFlush);
    }
}

void ChCliStatFlush() {
    ChCliSaysModule& says = Says();
    if (!says.pendingStat)
        return;  // a reset came between the request and the view's update
    ASSERT(says.pendingStat == 1);
    // Cleared before the notices go out, so a change made by a listener during the loop requests a
    // new flush instead of being missed.
    --says.pendingStat;
    for (u32 i = 0; i < CHAR_STATS; ++i) {
        CharCliStat& s = says.stat[i];
        // Changes that cancel out, such as +20 and -20 between two flushes, send no notice.
        if (s.accumulated == s.shown)
            continue;
        s.shown = s.accumulated;
        ChCliBroadcastValue(UI_STAT_CHANGED, i);
        if (i == CHAR_STAT_CHAT) {
            // Picks the number shown beside the value in the message: 8 gives 5, 11 to 15 give 10,
            // and 16 or more give 15.
            const u32 bracket = s.shown < 11 ? 5 : s.shown < 16 ? 10 : 15;
            ChCliChat().postMessage(10, TextEncodeIdParams(84410, {{1, s.shown}, {2, bracket}}));
        }
    }
}

u32 CharCliStatGet(u32 stat) {
    return stat < CHAR_STATS ? Says().stat[stat].shown : 0;
}

// The four faction setters store first and then broadcast without a payload; listeners fetch the
// value through the matching getter.
void CharCliSetFaction1(u32 v) {
    Says().faction[0] = v;
    ChCliBroadcast(UI_FACTION_1, nullptr);
}
void CharCliSetFaction2(u32 v) {
    Says().faction[1] = v;
    ChCliBroadcast(UI_FACTION_1 + 1, nullptr);
}
void CharCliSetFaction3(u32 v) {
    Says().faction[2] = v;
    ChCliBroadcast(UI_FACTION_1 + 2, nullptr);
}
void CharCliSetFaction4(u32 v) {
    Says().faction[3] = v;
    ChCliBroadcast(UI_FACTION_1 + 3, nullptr);
}
u32 CharCliGetFaction1() {
    return Says().faction[0];
}
u32 CharCliGetFaction2() {
    return Says().faction[1];
}
u32 CharCliGetFaction3() {
    return Says().faction[2];
}
u32 CharCliGetFaction4() {
    return Says().faction[3];
}

// Compares the shown values of stats 1 and 3: 4 means a tie, 1 that stat 3 is higher, 0 that stat
// 1 is higher. Gains not yet flushed do not count.
u32 CharCliGetFactionLeaning() {
    const CharCliStat* stat = Says().stat;
    if (stat[1].shown == stat[3].shown)
        return 4;
    return stat[3].shown > stat[1].shown ? 1 : 0;
}

void CharCliSetVisibility(u32 set, u32 clear) {
    ChCliContext* context = ChCliGetContext();
    // Clearing comes before setting, so a bit in both masks ends up set. Flags 0b0110 with clear
    // 0b0010 and set 0b1000 give 0b1100.
    context->equipDisplayFlags = (context->equipDisplayFlags & ~clear) | set;
    // Listeners get the clear mask and the full resulting flags, not the set mask.
    const u32 payload[2] = {clear, context->equipDisplayFlags};
    ChCliBroadcast(UI_VISIBILITY, payload);
}

u32 CharCliGetEquipVisible(u32 vis) {
    // The range test also keeps the shift count valid; an unknown slot reads as not visible.
    return vis < CHAR_STATS_VIS ? (ChCliGetContext()->equipDisplayFlags >> vis) & 1 : 0;
}

void CharCliExperienceGetSkillRange(u32 experience, u32* start, u32* end) {
    CharDataExperienceGetSkillRange(experience, start, end);
}

// ---- Titles ------------------------------------------------------------------------------------------

void CharCliTitleTierSet(u32 tier, const u32 flagsMaximum[2], const char16_t* name) {
    // Checked before the table grows, so a wild id cannot force a huge allocation.
    if (tier >= CHAR_TITLE_LIMIT) {
        ChCliDrop(0xf3, "tier id at or above the title table limit", tier);
        return;
    }
    // The name tag nests the tier's name in its coded line.
    if (!TextValidateCoded(name)) {
        ChCliDrop(0xf3, "a tier name that is no coded text", name ? name[0] : 0);
        return;
    }
    TArray<CharCliTitleTier>& tiers = Says().tiers;
    // Tiers may arrive in any order: the table grows until this id is a valid index.
    if (tier >= tiers.Count())
        tiers.GrowTo(tier, true);
    CharCliTitleTier& t = tiers[tier];
    t.flags = flagsMaximum[0];
    t.maximum = flagsMaximum[1];
    ChCliStrSet(&t.name, name);
}

void CharCliTitleSetValue(u32 title, u32 v) {
    TArray<CharCliTitle>& titles = Says().titles;
    // Only a title that already has a second name takes a value. Growing the table can leave slots
    // that were never set, and values for these are dropped without a notice.
    if (title >= titles.Count() || !titles[title].secondName)
        return;
    titles[title].words[1] = v;
    ChCliBroadcastValue(UI_TITLE_CHANGED, title);
}

void CharCliTitleSet(u32 title, const u32 words[CHAR_TITLE_WORDS], const char16_t* name, const char16_t* secondName) {
    if (title >= CHAR_TITLE_LIMIT) {
        ChCliDrop(0xf6, "title id at or above the title table limit", title);
        return;
    }
    TArray<CharCliTitle>& titles = Says().titles;
    if (title >= titles.Count())
        titles.GrowTo(title, true);
    CharCliTitle& t = titles[title];
    // Replaces all words at once, including words[1], the value that CharCliTitleSetValue changes
    // on its own.
    std::memcpy(t.words, words, sizeof(t.words));
    ChCliStrSet(&t.name, name);
    ChCliStrSet(&t.secondName, secondName);
    ChCliBroadcastValue(UI_TITLE_CHANGED, title);
}

// Skips titles whose value is 0 and leaves the cursor one past the title returned. Values {0, 5,
// 0, 7} yield 1, then 3, then 0xFFFFFFFF as the end mark.
u32 CharCliTitleEnum(u32* cursor) {
    const TArray<CharCliTitle>& titles = Says().titles;
    for (; *cursor < titles.Count(); ++*cursor) {
        if (titles[*cursor].words[1])
            return (*cursor)++;
    }
    return 0xFFFFFFFF;
}

// Points into the table. Do not keep it across CharCliTitleSet, which may grow the table, or
// across a reset, which frees the names.
const CharCliTitle* CharCliTitleGet(u32 title) {
    const TArray<CharCliTitle>& titles = Says().titles;
    return title < titles.Count() ? &titles[title] : nullptr;
}

const char16_t* CharCliTitleGetName(u32 title) {
    const CharCliTitle* t = CharCliTitleGet(title);
    return t ? t->name : nullptr;
}

const char16_t* CharCliTitleGetSecondName(u32 title) {
    const CharCliTitle* t = CharCliTitleGet(title);
    return t ? t->secondName : nullptr;
}

u32 CharCliTitleGetValue(u32 title) {
    const CharCliTitle* t = CharCliTitleGet(title);
    return t ? t->words[1] : 0;
}

const CharCliTitleTier* CharCliTitleTierGet(u32 tier) {
    const TArray<CharCliTitleTier>& tiers = Says().tiers;
    return tier < tiers.Count() ? &tiers[tier] : nullptr;
}

// With bit 0 set the value counts tenths and is passed as whole and remainder: 125 becomes 12 and
// 5. Otherwise it is passed unchanged.
const char16_t* CharCliTitleFormatValue(u32 flags, u32 v) {
    if (flags & 1)
        return TextEncodeIdParams(33145, {{1, v / 10}, {2, v % 10}});
    return TextEncodeIdParams(4, {{1, v}});
}

u32 CharCliPlayerGetTitleTier(u32 playerId) {
    return CharCliPlayerGetValue(playerId);
}

// Without formatted the stored name is returned as it is, still owned by the tier and possibly
// null. With it a new line is built from the name and the tier's maximum, and a tier without a
// name yields null.
const char16_t* CharCliTitleTierGetName(u32 tier, u32 plain, u32 formatted) {
    const CharCliTitleTier* t = CharCliTitleTierGet(tier);
    if (!t)
        return nullptr;
    if (!formatted)
        return t->name;
    if (!t->name)
        return nullptr;
    const char16_t* name = t->name;
    // The name goes in as a nested coded text, which is why CharCliTitleTierSet refuses names that
    // do not validate.
    return TextConcatIdParams(TextEncodeId(plain ? 10 : 11), 33146,
                              {{10, name}, {11, CharCliTitleFormatValue(t->flags, t->maximum)}});
}
