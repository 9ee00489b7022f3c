// The mission status the windows draw: the mission clock, the progress bars, the score counters,
// the texts assembled from the server's pieces and the announcements of game events.
#include "Mission/Cli/MissionCliPrivate.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstUiMsgIds.h"
#include "Const/Programmer/ConstColor.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Encoded in place of a team name when an event names no team, or names one whose team number is
// 0.
constexpr u32 TEXT_NO_TEAM      = 3;
constexpr u32 TEXT_EVENT_NUMBER = 2652;  // the subtext of events 16 and 17

#pragma pack(push, 1)
// These structs are laid over the raw message, so field order and the pack(1) setting are the wire
// layout and must not be rearranged. The first word is the message's id, which the handlers pass
// on to the failure log.
struct RecClockStart {  // 0x180
    u32      id;
    char16_t text[122];
    u32      flags, elapsed, limit;
};
struct RecClockCaption {  // 0x182
    u32      id;
    char16_t text[122];
    u32      flag;
};
struct RecEvent {  // 0x190
    // A teamToken of 0 means the event belongs to no team; any other value is looked up among the
    // context's teams.
    u32 id, event, teamToken;
};
struct RecBarAdd {  // 0x1a0
    u32      id, bar;
    char16_t title[122];
    char16_t text[122];
    // rate and fill hold the bits of 32-bit floats in integer words. Finite turns them into
    // numbers, so they must not be converted as integers.
    u32      value, rate, fill, word1, word2;
};
struct RecBarUpdate {  // 0x1a2
    u32 id, bar, value, rate, fill, word1, word2;
};
struct RecBarTexts {  // 0x1a3
    u32      id, bar;
    char16_t title[122];
    char16_t text[122];
};
struct RecScore {  // 0x1a6
    u32      id, index, flags, limit;
    char16_t text[122];
    u32      value;
    char16_t text2[122];
    u32      extra[3];
};
struct RecScoreStop {  // 0x1a8, 0x1a9
    u32 id, index, elapsed;
};
struct RecText {  // 0x1af
    u32      id;
    char16_t text[122];
};
#pragma pack(pop)
// Guards the overlay against an accidental field change: 122 UTF-16 units take 244 bytes, so
// RecClockStart is 4 + 244 + 12 = 260.
static_assert(sizeof(RecClockStart) == 260 && sizeof(RecBarAdd) == 516 && sizeof(RecScore) == 520);

// Looks the status up in the mission client's context on each call, so the handlers keep no
// mission state of their own between messages.
MissionStatus& Status() {
    return MissionCliGetContext()->status;
}

// The text pointer is borrowed from the clock and the payload lives on this stack frame, so a
// receiver that wants either after the broadcast has to copy it.
void BroadcastClock(const MissionClock& clock) {
    MissionCliClockMsg payload = {clock.flags & 1, (clock.flags >> 1) & 1, clock.text.c_str()};
    MissionCliBroadcast(UI_MSG_MISSION_CLOCK_CHANGED, &payload);
}

void BroadcastId(u32 msgId, u32 value) {
    MissionCliBroadcast(msgId, &value);
}

// A rate or fill from the server's bits; a value that is no number counts as 0.
f32 Finite(u32 bits) {
    const f32 v = std::bit_cast<f32>(bits);
    return std::isfinite(v) ? v : 0.0f;
}

// Shared by the add and update messages, so both apply the same limits: the fill is held to 0 to
// 1, while the rate may be any finite number, negative for a bar that empties.
void SetBarValues(MissionProgressBarState& bar, u32 value, u32 rate, u32 fill, u32 word1, u32 word2) {
    // Only the low byte counts, and it is read as signed: 0xff becomes -1, 0x7f stays 127, and
    // 0x1fe becomes -2.
    bar.value = (i32)(i8)(u8)value;
    bar.rate = Finite(rate);
    bar.fill = std::clamp(Finite(fill), 0.0f, 1.0f);
    bar.word1 = word1;
    bar.word2 = word2;
}

// The bar a message changes; null after the Error line when the id is out of range or empty.
MissionProgressBarState* ExistingBar(u32 messageId, u32 id) {
    if (id >= MISSION_PROGRESS_BARS) {
        MissionCliFail(messageId, "progress bar id", id);
        return nullptr;
    }
    MissionProgressBarState* bar = Status().bars[id].get();
    if (!bar)
        MissionCliFail(messageId, "absent progress bar", id);
    return bar;
}

// ---- Announcements of game events ----------------------------------------------------------------
constexpr u32 NONE = 0;

// Red and White are fixed, Default takes the colour worked out from the team and the viewer, and
// the Event entries depend on who is watching. EventColour resolves them all.
enum class Colour : u8 { Default, Red, White, Event6, Event11, Event12 };

// One row per event number, so the position in s_events is the key: a row inserted or removed in
// the middle shifts the texts of all events after it. A text id of NONE keeps that view silent, as
// event 0 does for everyone but the own team.
struct EventRow {
    u32    observing;      // text id; NONE: nothing
    bool   observingName;  // the team name as nested text
    u32    own, other;
    bool   otherName;
    bool   ownSubtext;  // the event number's subtext (events 16 and 17)
    u32    subtext;     // a fixed subtext id
    Colour colour;
    bool   observingAsTeams;  // the observer sees the own or other team's text
};

// Texts of events 0-17 by view: observing, own team, other team.
const EventRow s_events[] = {
    {NONE, false, 2628, NONE, false, false, 0, Colour::Red, false},           // 0
    {NONE, false, 2629, NONE, false, false, 0, Colour::Red, false},           // 1
    {2632, true, 2630, 2631, false, false, 0, Colour::Default, false},        // 2
    {54520, true, 37712, 54519, false, false, 0, Colour::Default, false},     // 3
    {NONE, false, 2636, 2638, true, false, 0, Colour::Default, true},         // 4
    {2635, true, 2633, 2634, false, false, 0, Colour::Default, false},        // 5
    {2640, true, 2639, NONE, false, false, 0, Colour::Event6, false},         // 6
    {2641, false, 2641, 2641, false, false, 0, Colour::White, false},         // 7
    {2642, false, 2642, 2642, false, false, 0, Colour::White, false},         // 8
    {2645, true, 2643, 2644, false, false, 0, Colour::Default, false},        // 9
    {28139, false, 28139, 28139, false, false, 0, Colour::Default, false},    // 10
    {54747, true, 54746, 54745, false, false, 0, Colour::Event11, false},     // 11
    {58608, false, 58608, 58608, false, false, 0, Colour::Event12, false},    // 12
    {NONE, false, NONE, NONE, false, false, 0, Colour::Default, false},       // 13
    {2646, false, 2646, 2646, false, false, 2653, Colour::White, false},      // 14
    {2647, false, 2647, 2647, false, false, 0, Colour::White, false},         // 15
    {2649, true, 2648, NONE, false, true, 0, Colour::Default, false},         // 16
    {2651, true, 2650, NONE, false, true, 0, Colour::Default, false},         // 17
};

// own means the viewer's party has the same team key as the event's team; observing means the
// viewer is an observer. defaultColour is computed by the caller.
u32 EventColour(Colour colour, u32 defaultColour, bool observing, bool own) {
    switch (colour) {
        case Colour::Red: return MISSION_COLOR_RED;
        case Colour::White: return MISSION_COLOR_WHITE;
        // Observers see the team's colour here, while players of either side get red.
        case Colour::Event6: return observing ? defaultColour : MISSION_COLOR_RED;
        case Colour::Event11:
            if (observing)
                return own ? MISSION_COLOR_RED : MISSION_COLOR_WHITE;
            return own ? MISSION_COLOR_RED : MISSION_COLOR_GREEN;
        case Colour::Event12:
            // The own team is tested first, so it gets red even when observing; after that
            // observers get white and everyone else green.
            return own ? MISSION_COLOR_RED : observing ? MISSION_COLOR_WHITE : MISSION_COLOR_GREEN;
        default: return defaultColour;
    }
}

}  // namespace

// Drops the state without broadcasting any removal, so windows are not told from here. The clock,
// bars and texts go together with the observed games' lists.
void MissionCliStatusReset(MsCliContext* context) {
    MissionStatus& status = context->status;
    status.clock.reset();
    for (auto& bar : status.bars)
        bar.reset();
    // Has to be emptied together with the bars: MissionCliUpdate dereferences the bar of every id
    // in this list without a null test.
    status.barOrder.clear();
    status.textBuffer.clear();
    // clear alone keeps the capacity, so this asks for the memory of a long text to be given back
    // too.
    status.textBuffer.shrink_to_fit();
    status.featPages.clear();
    status.observe.games.clear();
    status.observe.byKey.clear();
    status.observe.pending.clear();
    status.lastObserveRequest = 0;
}

// ---- Mission clock ---------------------------------------------------------------------------------
int MissionCliOnClockStart(const void* record, void*) {  // 0x180
    const RecClockStart* r = (const RecClockStart*)record;
    MissionStatus& status = Status();
    // A running or stopped clock is replaced, not changed: windows hear of the removal first and
    // then of the new clock.
    if (status.clock) {
        status.clock.reset();
        MissionCliBroadcast(UI_MSG_MISSION_CLOCK_REMOVED, nullptr);
    }
    auto clock = std::make_unique<MissionClock>();
    clock->limit = r->limit;
    clock->flags = r->flags | MISSION_CLOCK_RUNNING;
    // While the clock runs, time is the local moment at which it would have read zero. With 5000
    // ms elapsed and a local time of 100000 it is 95000, so at 102000 the clock reads 7000.
    clock->time = TimeGetMs() - r->elapsed;
    clock->text = r->text;
    status.clock = std::move(clock);
    BroadcastClock(*status.clock);
    return 1;
}

int MissionCliOnClockStop(const void* record, void*) {  // 0x181
    MissionClock* clock = Status().clock.get();
    if (clock) {
        clock->flags &= ~MISSION_CLOCK_RUNNING;
        // Once stopped, time changes its meaning from a start moment to the elapsed milliseconds
        // themselves. Every reader must therefore test MISSION_CLOCK_RUNNING before using it.
        clock->time = ((const MsgRecWord*)record)->value;
    }
    return 1;
}

int MissionCliOnClockCaption(const void* record, void*) {  // 0x182
    const RecClockCaption* r = (const RecClockCaption*)record;
    MissionClock* clock = Status().clock.get();
    if (!clock)
        return 1;
    // Only the lowest flag bit follows the message; the running state and the other bits stay as
    // they were.
    clock->flags = r->flag ? clock->flags | 1 : clock->flags & ~1u;
    clock->text = r->text;
    BroadcastClock(*clock);
    return 1;
}

int MissionCliOnClockCorrect(const void* record, void*) {  // 0x17f
    MissionClock* clock = Status().clock.get();
    if (!clock)
        return 1;
    const u32 elapsed = ((const MsgRecWord*)record)->value;
    if (clock->flags & MISSION_CLOCK_RUNNING) {
        // Taken only when the new start is later: the local clock ran ahead of the server's.
        const u32 start = TimeGetMs() - elapsed;
        // The signed difference keeps the comparison right when the millisecond counter wraps.
        // With time at 95000 and the local clock at 100000, a reported 4000 gives start 96000 and
        // is taken, while 6000 gives 94000 and is ignored, so the shown elapsed time is never
        // pushed forward here.
        if ((i32)(start - clock->time) <= 0)
            return 1;
        clock->time = start;
    } else {
        // A stopped clock holds plain elapsed time, so the value may move either way, and an equal
        // one is not worth a broadcast.
        if (elapsed == clock->time)
            return 1;
        clock->time = elapsed;
    }
    BroadcastClock(*clock);
    return 1;
}

int MissionCliOnClockRemove(const void*, void*) {  // 0x17e
    MissionStatus& status = Status();
    if (status.clock) {
        status.clock.reset();
        MissionCliBroadcast(UI_MSG_MISSION_CLOCK_REMOVED, nullptr);
    }
    return 1;
}

// Returns 0 and a zero time without a clock, else 1. With no limit the result counts up; with one
// it counts down and rests at 0: a limit of 60000 and 7000 elapsed give 53000, and 61000 elapsed
// give 0 instead of wrapping.
u32 MissionCliGetClockTime(u32* out) {
    ASSERT(out);
    const MissionClock* clock = Status().clock.get();
    if (!clock) {
        *out = 0;
        return 0;
    }
    const u32 elapsed = (clock->flags & MISSION_CLOCK_RUNNING) ? TimeGetMs() - clock->time : clock->time;
    if (!clock->limit)
        *out = elapsed;
    else
        *out = elapsed < clock->limit ? clock->limit - elapsed : 0;
    return 1;
}

// ---- Progress bars -----------------------------------------------------------------------------------
int MissionCliOnBarAdd(const void* record, void*) {  // 0x1a0
    const RecBarAdd* r = (const RecBarAdd*)record;
    if (r->bar >= MISSION_PROGRESS_BARS)
        return MissionCliFail(r->id, "progress bar id", r->bar);
    MissionStatus& status = Status();
    // An id in use is refused instead of overwritten, which keeps each id in barOrder exactly
    // once. Removal erases a single entry and depends on that.
    if (status.bars[r->bar])
        return MissionCliFail(r->id, "progress bar created under an id in use", r->bar);
    auto bar = std::make_unique<MissionProgressBarState>();
    bar->id = r->bar;
    bar->title = r->title;
    bar->text = r->text;
    SetBarValues(*bar, r->value, r->rate, r->fill, r->word1, r->word2);
    status.bars[r->bar] = std::move(bar);
    // Kept in step with the table: an id is listed exactly while its bar exists. The broadcast
    // comes last, so a window asking for the bar already finds it.
    status.barOrder.push_back(r->bar);
    BroadcastId(UI_MSG_PROGRESS_BAR_ADDED, r->bar);
    return 1;
}

int MissionCliOnBarRemove(const void* record, void*) {  // 0x1a1
    const MsgRecWord* r = (const MsgRecWord*)record;
    if (!ExistingBar(r->id, r->value))
        return 0;
    BroadcastId(UI_MSG_PROGRESS_BAR_REMOVED, r->value);  // the windows read it a last time
    MissionStatus& status = Status();
    status.bars[r->value].reset();
    // The find cannot miss, since adding a bar lists its id and only removal or the reset takes it
    // out again. Erasing at end() would be undefined behaviour, so that pairing has to hold.
    status.barOrder.erase(std::find(status.barOrder.begin(), status.barOrder.end(), r->value));
    return 1;
}

int MissionCliOnBarUpdate(const void* record, void*) {  // 0x1a2
    const RecBarUpdate* r = (const RecBarUpdate*)record;
    MissionProgressBarState* bar = ExistingBar(r->id, r->bar);
    if (!bar)
        return 0;
    SetBarValues(*bar, r->value, r->rate, r->fill, r->word1, r->word2);
    BroadcastId(UI_MSG_PROGRESS_BAR_CHANGED, r->bar);
    return 1;
}

int MissionCliOnBarTexts(const void* record, void*) {  // 0x1a3
    const RecBarTexts* r = (const RecBarTexts*)record;
    MissionProgressBarState* bar = ExistingBar(r->id, r->bar);
    if (!bar)
        return 0;
    bar->title = r->title;
    bar->text = r->text;
    BroadcastId(UI_MSG_PROGRESS_BAR_CHANGED, r->bar);
    return 1;
}

// Moves the bars on between server messages, without a broadcast; windows see the new fill when
// they ask for the bar. A fill of 0.5 with rate 0.1 is 0.7 after two seconds, and the clamp stops
// it at either end.
void MissionCliUpdate(f32 seconds) {
    MissionStatus& status = Status();
    for (u32 id : status.barOrder) {
        MissionProgressBarState& bar = *status.bars[id];
        bar.fill = std::clamp(bar.fill + seconds * bar.rate, 0.0f, 1.0f);
    }
}

// An unknown or out-of-range id clears the output and returns 0. The title and text point into the
// bar's own strings, so they hold only until its texts change or it is removed; an empty string is
// reported as null.
u32 MissionCliGetProgressBar(u32 id, MissionCliProgressBar* out) {
    ASSERT(out);
    const MissionProgressBarState* bar = id < MISSION_PROGRESS_BARS ? Status().bars[id].get() : nullptr;
    if (!bar) {
        *out = {};
        return 0;
    }
    *out = {bar->id,   bar->title.empty() ? nullptr : bar->title.c_str(), bar->text.empty() ? nullptr : bar->text.c_str(),
            bar->value, bar->rate, bar->fill, bar->word1, bar->word2};
    return 1;
}

// ---- Score counters ------------------------------------------------------------------------------------
int MissionCliOnScoreSet(const void* record, void*) {  // 0x1a6
    const RecScore* r = (const RecScore*)record;
    MsCliContext* context = MissionCliGetContext();
    MsnScoreFields fields = {r->flags, r->limit, r->text, r->value, r->text2, {r->extra[0], r->extra[1], r->extra[2]}};
    context->scores.Set(r->index, fields);
    // Read back after Set, so the receivers get the stored counter and not the message's fields.
    MissionCliScoreMsg payload = {r->index, context->scores.Get(r->index)};
    MissionCliBroadcast(UI_MSG_SCORE_SET, &payload);
    return 1;
}

int MissionCliOnScoreRemove(const void* record, void*) {  // 0x1a7
    const u32 index = ((const MsgRecWord*)record)->value;
    MsCliContext* context = MissionCliGetContext();
    // Removing a counter that is not there is accepted quietly, and the windows hear only of real
    // removals.
    if (!context->scores.Get(index))
        return 1;
    context->scores.Remove(index);
    BroadcastId(UI_MSG_SCORE_REMOVED, index);
    return 1;
}

int MissionCliOnScoreStart(const void* record, void*) {  // 0x1a8
    // The record shares its layout with the stop message, but only the index is used to resume.
    MissionCliGetContext()->scores.Resume(((const RecScoreStop*)record)->index);
    return 1;
}

int MissionCliOnScoreStop(const void* record, void*) {  // 0x1a9
    const RecScoreStop* r = (const RecScoreStop*)record;
    MissionCliGetContext()->scores.Stop(r->index, r->elapsed);
    return 1;
}

u32 MissionCliGetScoreTime(u32 index) {
    return MissionCliGetContext()->scores.GetTime(index);
}

// ---- Texts from pieces -----------------------------------------------------------------------------------
int MissionCliOnTextPiece(const void* record, void*) {  // 0x1af
    const RecText* r = (const RecText*)record;
    std::u16string& buffer = Status().textBuffer;
    // Only a text message empties the buffer: pieces without one must not fill the memory.
    const size_t units = buffer.size() + std::char_traits<char16_t>::length(r->text);
    if (units > MISSION_TEXT_UNITS)
        return MissionCliFail(r->id, "text pieces beyond the client's bound, units", (u32)units);
    buffer += r->text;
    return 1;
}

int MissionCliOnAnnounceText(const void* record, void*) {  // 0x17a
    MissionStatus& status = Status();
    // The text is taken out and the buffer emptied before the broadcast, so a new text starts from
    // nothing. The explicit clear is needed because a moved-from string may hold anything. The
    // local string keeps the payload's pointer alive until the receivers are done.
    const std::u16string text = std::move(status.textBuffer);
    status.textBuffer.clear();
    MissionCliAnnouncement payload = {text.c_str(), nullptr, 0, -1.0f,
                                      ((const MsgRecWord*)record)->value ? MISSION_COLOR_GREEN : MISSION_COLOR_RED};
    MissionCliBroadcast(UI_MSG_ANNOUNCEMENT, &payload);
    return 1;
}

int MissionCliOnWindowText(const void*, void*) {  // 0x17b
    MissionStatus& status = Status();
    const std::u16string text = std::move(status.textBuffer);
    status.textBuffer.clear();
    const char16_t* address = text.c_str();
    // The payload is the address of the pointer, so receivers must dereference once to reach the
    // text.
    MissionCliBroadcast(UI_MSG_MISSION_WINDOW_TEXT, &address);
    return 1;
}

// ---- Game events ---------------------------------------------------------------------------------------------
int MissionCliOnEvent(const void* record, void*) {  // 0x190
    const RecEvent* r = (const RecEvent*)record;
    MsCliContext* context = MissionCliGetContext();
    // Numbers past the table are ignored, not failed, and the test must stay ahead of the
    // indexing.
    if (r->event >= ARRAY_COUNT(s_events))
        return 1;
    const MsnTeamParty* entry = nullptr;
    if (r->teamToken) {
        entry = context->teams.Find(r->teamToken, 0);
        if (!entry)
            return 1;
    }
    const bool observing = MissionCliIsObserver();
    bool       own = false;
    // The party lookup may be unfilled, and then nobody counts as the own team. An event without a
    // team is never the own team's either.
    if (entry && MissionCliUp().partyGetPartyId) {
        const MsnTeamParty* ownEntry = context->teams.GetParty(MissionCliUp().partyGetPartyId());
        own = ownEntry && ownEntry->key == entry->key;
    }
    u32 defaultColour;
    // An observer belongs to no side, so the colour comes from the event's team, with green kept
    // when its team number is 0. Players get green for their own team and red otherwise.
    if (observing && entry) {
        defaultColour = MISSION_COLOR_GREEN;
        if (entry->team)
            ConstColorGetGuildColorBright(&defaultColour, entry->team);
    } else {
        defaultColour = own || observing ? MISSION_COLOR_GREEN : MISSION_COLOR_RED;
    }
    const std::u16string teamName =
        TextEncodeId(entry && entry->team ? ConstColorGetGuildColorName(entry->team) : TEXT_NO_TEAM);

    const EventRow& row = s_events[r->event];
    u32  textId;
    bool withName;
    bool viewOwn = false;
    // Rows marked observingAsTeams skip this branch, so an observer of event 4 falls through to
    // the own or other text below.
    if (observing && !row.observingAsTeams) {
        textId = row.observing;
        withName = row.observingName;
    } else if (own) {
        textId = row.own;
        withName = false;
        viewOwn = true;
    } else {
        textId = row.other;
        withName = row.otherName;
    }
    if (textId == NONE)
        return 1;
    const std::u16string text = withName ? TextEncodeIdParams(textId, {{TEXT_PARAM_CODED_1, teamName.c_str()}})
                                         : TextEncodeId(textId);
    std::u16string subtext;
    if (row.subtext) {
        subtext = TextEncodeId(row.subtext);
    } else if (row.ownSubtext && viewOwn) {
        // An out-of-range map id must not reach the data lookup. The ~0u used instead equals none
        // of the types excluded below, so the subtext is still built.
        const u32 mapType = context->mapId < CONST_MISSIONS ? ConstMissionGetClientData(context->mapId)->mapType : ~0u;
        if (mapType != 0 && mapType != 3 && mapType != 16)
            subtext = TextEncodeIdParams(TEXT_EVENT_NUMBER, {{TEXT_PARAM_VALUE_1, context->eventValue}});
    }
    // Both texts are borrowed from local strings that live until the broadcast returns. An empty
    // subtext is passed as null.
    MissionCliAnnouncement payload = {text.c_str(), subtext.empty() ? nullptr : subtext.c_str(), 0, -1.0f,
                                      EventColour(row.colour, defaultColour, observing, own)};
    MissionCliBroadcast(UI_MSG_ANNOUNCEMENT, &payload);
    return 1;
}
