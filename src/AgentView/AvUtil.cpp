// Sequence and action point queries, the sequence fallback table and the views' logging.
#include "AgentView/AvUtil.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

#include <array>
#include <cstdarg>
#include <limits>
#include <vector>

namespace {

// Answers the views' questions about a model's sequences and action points, names the fallback
// bases to try, and formats their log lines. At static initialisation a registrar expands the rows
// that have a model fallback into key pairs for the model service, then builds the hash table that
// AvSeqGetFallback probes. The index AvSeqFind returns, -1 included, can go straight to the
// duration and event time queries. The action point queries share one scratch array, which must be
// empty between calls.
constexpr u32 AV_LOG_CHARS         = 256;
constexpr u32 AV_TEXT_AGENT_LOG    = 1864;
constexpr u32 AV_SEQ_MODEL_DEFAULT = 0x9F04883F;
constexpr char AV_SEQ_FALLBACK_LETTERS[AV_SEQ_LETTERS + 1] = "bhwsutpd";

// The six rows that tie our animations to each other; the other rows name animations of the
// data files that this client plays under their own keys, so they carry no fallback (bases of a
// range no animation uses).
constexpr std::array<AvSeqFallbackRow, AV_SEQ_ROWS> MakeRows() {
    std::array<AvSeqFallbackRow, AV_SEQ_ROWS> rows{};
    rows[0] = {0x337C96C1, 0x3712868A, AV_SEQ_NONE, AV_SEQ_MODEL_DEFAULT};
    rows[1] = {0x33E47BF0, AV_SEQ_NONE, AV_SEQ_NONE, AV_SEQ_NONE};
    rows[2] = {0x37128598, 0x3712868A, 0x33E46F23, AV_SEQ_NONE};
    rows[3] = {0x365BD0E4, 0x365BEA51, 0x365BE353, AV_SEQ_MODEL_DEFAULT};
    rows[4] = {0x3712868A, 0x33E46F23, AV_SEQ_NONE, AV_SEQ_NONE};
    rows[5] = {0x33E46F23, 0x3712868A, AV_SEQ_NONE, AV_SEQ_NONE};
    // Each filler row gets a base of its own, 0x7F000006 to 0x7F000038, so no two rows share a
    // key.
    for (u32 i = 6; i < AV_SEQ_ROWS; ++i)
        rows[i] = {0x7F000000u + i, AV_SEQ_NONE, AV_SEQ_NONE, AV_SEQ_NONE};
    return rows;
}
// Computed at compile time, so the rows are ready before the registrar's constructor reads them.
constexpr std::array<AvSeqFallbackRow, AV_SEQ_ROWS> s_rows = MakeRows();

// The open-addressing lookup table: 2p slots for n rows, p = n + 1 when that is a power of two,
// else the next power of two above it.
struct FallbackTable {
    std::vector<AvSeqFallbackRow> slots;
    u32                           mask = 0;
    // Borrowed, not copied: the array given to Build must outlive its use through
    // AvSeqGetFallbackRows. Lookups read the copies in slots.
    const AvSeqFallbackRow*       rows = nullptr;
    u32                           count = 0;

    void Build(const AvSeqFallbackRow* from, u32 n) {
        rows  = from;
        count = n;
        const u32 wanted = n + 1;
        // For 57 rows wanted is 58, p is 64 and the table has 128 slots; for 3 rows wanted is 4,
        // already a power of two, which gives 8. As p is above n, at least half the slots stay
        // empty and every probe meets a free one.
        const u32 p      = MathIsPow2(wanted) ? wanted : 1u << (MathHighBitPos(wanted) + 1);
        slots.assign(2 * p, AvSeqFallbackRow{AV_SEQ_NONE, AV_SEQ_NONE, AV_SEQ_NONE, AV_SEQ_NONE});
        mask = 2 * p - 1;
        for (u32 i = 0; i < n; ++i) {
            u32 slot = HashKey32(&from[i].base) & mask;
            // Linear probing. AV_SEQ_NONE marks a free slot, so no row may use it as its base. Of
            // two rows with the same base the later lands further along, and lookups find the
            // first.
            while (slots[slot].base != AV_SEQ_NONE)
                slot = (slot + 1) & mask;
            slots[slot] = from[i];
        }
    }
};

// Built on first use, so it exists when the registrar runs during static initialisation.
FallbackTable& Table() {
    static FallbackTable s_table;
    return s_table;
}

TArray<Vec3>& Scratch() {
    static TArray<Vec3> s_actionPoints;
    return s_actionPoints;
}

// Program start: the model fallbacks of every row, one pair for each of the eight letters, and
// the lookup table.
struct FallbackRegistrar {
    FallbackRegistrar() {
        TArray<u32> pairs(64);  // {sequence key, fallback key} pairs
        for (const AvSeqFallbackRow& row : s_rows) {
            if (row.modelFallback == AV_SEQ_NONE)
                continue;
            for (u32 l = 0; l < AV_SEQ_LETTERS; ++l) {
                pairs.Add(AvSeqKey(row.base, AV_SEQ_FALLBACK_LETTERS[l]));
                pairs.Add(row.modelFallback);
            }
        }
        // The flat array is read as pairs: two rows have a model fallback, and eight letters each
        // make 16 pairs from 32 values. The array lives only until this constructor returns.
        ModelSetSequenceFallbacks(pairs.Count() / 2, reinterpret_cast<const u32(*)[2]>(pairs.Ptr()));
        Table().Build(s_rows.data(), AV_SEQ_ROWS);
    }
};
const FallbackRegistrar s_registrar;

void OnAgentLogDecoded(void* param, const char16_t* text) {
    // The parameter is the severity itself in pointer form, not an address. The text goes through
    // %s so that a percent sign in it is not taken as a format.
    LogMsgW((u32)(unsigned_ptr)param, u"%s", text);
}

}  // namespace

bool AvUtilGetActionPoint(HModel model, u32 key, Vec3* out) {
    TArray<Vec3>& points = Scratch();
    ASSERT_MSG(!points.Count(), "!s_actionPoints.Count()");
    ModelGetActionPoints(model, key, &points, nullptr);
    const bool found = points.Count() != 0;
    *out = found ? points[0] : Vec3{0, 0, 0};
    // Emptied only after the point is copied out; the next query asserts that it finds the array
    // empty.
    points.Clear();
    return found;
}

bool AvUtilGetActionPoints(HModel model, u32 key, u32 count, Vec3* out) {
    TArray<Vec3>& points = Scratch();
    ASSERT_MSG(!points.Count(), "!s_actionPoints.Count()");
    ModelGetActionPoints(model, key, &points, nullptr);
    // A count of 0 is met by any model, and nothing is written to out.
    const bool enough = points.Count() >= count;
    if (enough)
        for (u32 i = 0; i < count; ++i)
            out[i] = points[i];
    points.Clear();
    return enough;
}

void AvUtilShutdown() {
    Scratch().Free();
}

i32 AvSeqFind(HModel model, u32 key, u32 variant) {
    u32 count = 0, first = 0;
    ModelGetSequenceRange(model, key, &count, &first);
    if (!count)
        return -1;
    if (count == 1)
        return (i32)first;
    // The sequences of a key have consecutive indices. With first 10 and count 3, variant 5 gives
    // 10 + 4 % 3 = 11.
    if (variant)
        return (i32)(first + (variant - 1) % count);
    return (i32)(first + RandUnsigned() % count);
}

float AvSeqGetDuration(HModel model, i32 index) {
    if (index == -1)
        return 1.0f;
    ModelSequenceInfo info;
    ModelGetSequenceInfo(model, (u32)index, &info);
    return info.duration;
}

float AvSeqGetEventTime(HModel model, i32 index, u32 eventKind) {
    constexpr float never = std::numeric_limits<float>::infinity();
    if (index == -1)
        return never;
    u32                      count  = 0;
    const ModelSeqEventInfo* events = ModelGetSequenceEvents(model, (u32)index, &count);
    // When several events have this kind, the first in the model's order wins.
    for (u32 i = 0; i < count; ++i)
        if (events[i].key == eventKind)
            return events[i].time;
    return never;
}

u32 AvSeqKey(u32 base, char letter) {
    const i32 c    = letter;
    // Folds 26 letters into the 23 codes 0 to 22: k shares 9 with j, v shares 15 with q, and z
    // shares 21 with x. Hence the factor 23: the key of base + 1 with 'a' directly follows that of
    // base with 'y', so neighbouring bases do not overlap.
    const i32 code = (c - 'a') - (c >= 'k') - (c >= 'v') - 4 * (c == 'v') - (c >= 'z') - (c == 'z');
    return 23u * base + (u32)code - 0x20000000u;
}

u32 AvSeqGetFallback(u32 base, u32 attempt) {
    ASSERT_MSG(attempt <= SEQ_FALLBACKS, "attempt <= SEQ_FALLBACKS");
    if (!attempt)
        return base;
    const FallbackTable& table = Table();
    // Walks the same path as Build, so a free slot proves the base absent. Both attempts look up
    // the original base and do not follow a chain: 0x3712868A and 0x33E46F23 name each other and
    // would go round for ever. For 0x37128598, attempt 1 gives 0x3712868A and attempt 2 gives
    // 0x33E46F23.
    for (u32 slot = HashKey32(&base) & table.mask, probes = 0; probes <= table.mask;
         slot = (slot + 1) & table.mask, ++probes) {
        const AvSeqFallbackRow& row = table.slots[slot];
        if (row.base == AV_SEQ_NONE)
            return AV_SEQ_NONE;
        if (row.base == base)
            return attempt == 1 ? row.fallback1 : row.fallback2;
    }
    return AV_SEQ_NONE;
}

void AvLogf(u32 severity, const char16_t* format, ...) {
    char16_t text[AV_LOG_CHARS];
    va_list  args;
    va_start(args, format);
    StrPrintfV(text, AV_LOG_CHARS, format, args);
    va_end(args);
    LogMsgW(severity, u"%s", text);
}

void AvLogAgentf(u32 severity, const char16_t* codedName, const char16_t* format, ...) {
    char16_t text[AV_LOG_CHARS];
    va_list  args;
    va_start(args, format);
    StrPrintfV(text, AV_LOG_CHARS, format, args);
    va_end(args);
    const char16_t* coded = TextEncodeIdParams(
        AV_TEXT_AGENT_LOG, {TextParam(TEXT_PARAM_CODED_1, codedName), TextParam(TEXT_PARAM_LITERAL_1 + 1, text)});
    // The line is logged from the callback, which gets no other context, so the severity travels
    // as its parameter.
    TextDecodeAsync(coded, OnAgentLogDecoded, (void*)(unsigned_ptr)severity);
}

// Changes only the lookup table; the model service keeps the pairs registered at program start.
void AvSeqSetFallbackRowsForTest(const AvSeqFallbackRow* rows, u32 count) {
    if (rows)
        Table().Build(rows, count);
    else
        Table().Build(s_rows.data(), AV_SEQ_ROWS);
}

const AvSeqFallbackRow* AvSeqGetFallbackRows(u32* count) {
    *count = Table().count;
    return Table().rows;
}

u32 AvSeqGetFallbackSlotCount() {
    return Table().mask + 1;
}
