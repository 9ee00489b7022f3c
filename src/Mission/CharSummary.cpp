/*
 * Packs the 31 summary words into a little-endian byte record and unpacks such records again.
 * Writing knows one layout, the newest. Reading takes the version from the first two bytes, lets
 * ConvertFrom3 or ReadLayout check the lengths and fill a Record, then runs Step once per version
 * until the Record is at version 8, and only after that touches the caller's words. A new version
 * therefore needs a case in Step and, if its bytes move, a change in ReadLayout. No state is kept
 * between calls.
 */
#include "Mission/CharSummary.h"

#include "Base/Os/Err.h"

#include <cstring>

namespace {

// Offsets of the record (versions 4 to 8; version 3 differs, see ConvertFrom3).
constexpr u32 OFF_VERSION  = 0;
constexpr u32 OFF_VALUE_A  = 2;
constexpr u32 OFF_VALUE_B  = 4;
constexpr u32 OFF_WORD0    = 8;
constexpr u32 OFF_WORDS    = 12;  // words 1-4
constexpr u32 OFF_PACKED   = 28;
constexpr u32 OFF_COUNT    = 32;
constexpr u32 OFF_RESERVED = 33;
constexpr u32 OFF_PIECES   = 37;

// Both layouts hold the count at byte 32, but version 3 has no reserved word after it, so its
// pieces begin 4 bytes before OFF_PIECES.
constexpr u32 V3_PIECES    = 33;  // version 3: 4-byte pieces from here

// Assembling single bytes works at odd offsets, where the pieces lie, and on a host of either byte
// order: bytes 34 12 give 0x1234.
u32 Get16(const u8* p) {
    return (u32)p[0] | ((u32)p[1] << 8);
}
u32 Get32(const u8* p) {
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}
void Put16(u8* p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}
void Put32(u8* p, u32 v) {
    for (u32 i = 0; i < 4; ++i)
        p[i] = (u8)(v >> (8 * i));
}

// A record between two versions: the common header and the pieces with their width.
struct Record {
    u32 version;
    u32 valueA, valueB, word0;
    u32 words[4];
    u32 packed;
    u32 reserved;
    u32 count;
    u32 first[CHAR_SUMMARY_PIECES], second[CHAR_SUMMARY_PIECES], third[CHAR_SUMMARY_PIECES];
};

// Version 3: a, b, word 0, five words (the first dropped), n and 4-byte pieces from byte 33.
bool ConvertFrom3(u32 length, const u8* data, Record* out) {
    // Must come before the count at byte 32 is read. It also asks for 37 bytes when there are no
    // pieces; two pieces need 33 + 8 = 41.
    if (length <= 36)
        return false;
    const u32 count = data[OFF_COUNT];
    if (count > CHAR_SUMMARY_PIECES || length < V3_PIECES + 4 * count)
        return false;
    out->version = 4;
    out->valueA  = Get16(data + OFF_VALUE_A);
    out->valueB  = Get32(data + OFF_VALUE_B);
    out->word0   = Get32(data + OFF_WORD0);
    // Starts at byte 16, not at OFF_WORDS (12), which skips the dropped first word.
    for (u32 i = 0; i < 4; ++i)
        out->words[i] = Get32(data + 16 + 4 * i);
    // Version 3 has no packed word, so one is derived from bits 20-23 of word 0: 0x00700000 gives
    // group 7 and packed 2, which the steps turn into 0x4002, read back as kind 2 with bit 14 set.
    const u32 group = (out->word0 >> 20) & 0xF;
    out->packed   = group == 7 || group == 8 ? 2 : 1;
    out->reserved = 0;
    out->count    = count;
    for (u32 i = 0; i < count; ++i) {
        out->first[i]  = Get16(data + V3_PIECES + 4 * i);
        out->second[i] = Get16(data + V3_PIECES + 4 * i + 2);
        out->third[i]  = 0;
    }
    return true;
}

// Versions 4 to 8 in their own layout: pieces of 4 bytes (4, 5) or 5 bytes (6 to 8).
bool ReadLayout(u32 version, u32 length, const u8* data, Record* out) {
    if (length < OFF_PIECES)
        return false;
    const u32 count = data[OFF_COUNT];
    const u32 width = version <= 5 ? 4 : 5;
    // The count is bounded before the loop below uses it as an index into the five-entry arrays.
    // Three pieces need 37 + 12 = 49 bytes in version 5 and 37 + 15 = 52 in version 6.
    if (count > CHAR_SUMMARY_PIECES || length < OFF_PIECES + width * count)
        return false;
    out->version = version;
    out->valueA  = Get16(data + OFF_VALUE_A);
    out->valueB  = Get32(data + OFF_VALUE_B);
    out->word0   = Get32(data + OFF_WORD0);
    for (u32 i = 0; i < 4; ++i)
        out->words[i] = Get32(data + OFF_WORDS + 4 * i);
    out->packed   = Get32(data + OFF_PACKED);
    out->reserved = Get32(data + OFF_RESERVED);
    out->count    = count;
    for (u32 i = 0; i < count; ++i) {
        const u8* piece = data + OFF_PIECES + width * i;
        out->first[i]   = Get16(piece);
        out->second[i]  = Get16(piece + 2);
        out->third[i]   = width == 5 ? piece[4] : 0;
    }
    return true;
}

// One step of the converters on the packed word.
void Step(Record* record) {
    // Each case leads from the named version to the next, so an old record passes through several
    // masks in turn. Bit 17 does not survive the last one: a converted summary has it 0.
    switch (record->version) {
        case 4:  // bits 0-13 and the reserved word kept; bit 14 set
            record->packed = (record->packed & 0x3FFF) | 0x4000;
            break;
        case 5:  // pieces grow to 5 bytes (third value 0); bits 0-14 kept
            // The pieces need no work here, because ReadLayout and ConvertFrom3 already set the
            // third value of a 4-byte piece to 0.
            record->packed &= 0x7FFF;
            break;
        case 6:  // bits 14-16 cleared, then bit 14 copied
            record->packed &= 0x7FFF;
            break;
        case 7:  // bits 0-16 kept
            record->packed &= 0x1FFFF;
            break;
        default:
            ASSERT(!"converter version");
    }
    ++record->version;
}

}  // namespace

void CharSummaryWrite(const CharSummary& summary, std::vector<u8>* out) {
    ASSERT(out);
    const u32* w     = summary.words;
    const u32  count = w[CHAR_SUMMARY_COUNT];
    ASSERT_MSG(count <= CHAR_SUMMARY_PIECES, "count <= CHAR_SUMMARY_PIECES");
    // Sized for five pieces, 62 bytes. The zero fill also supplies the reserved word at byte 33,
    // which no line below writes.
    u8 record[CHAR_SUMMARY_HEADER + CHAR_SUMMARY_PIECE_BYTES * CHAR_SUMMARY_PIECES] = {};
    Put16(record + OFF_VERSION, CHAR_SUMMARY_VERSION);
    Put16(record + OFF_VALUE_A, w[CHAR_SUMMARY_VALUE_A]);
    Put32(record + OFF_VALUE_B, w[CHAR_SUMMARY_VALUE_B]);
    Put32(record + OFF_WORD0, w[CHAR_SUMMARY_WORD0]);
    for (u32 i = 0; i < 4; ++i)
        Put32(record + OFF_WORDS + 4 * i, w[CHAR_SUMMARY_WORD1 + i]);
    // Each field is masked before its shift, so an oversized value cannot spill into its
    // neighbours. Kind 2, 20 in bits 4-8 and bit 14 set give 2 + 0x140 + 0x4000 = 0x4142.
    const u32 packed = (w[CHAR_SUMMARY_KIND] & 0xF) | ((w[CHAR_SUMMARY_BITS_4_8] & 0x1F) << 4) |
                       ((w[CHAR_SUMMARY_BIT_9] & 1) << 9) | ((w[CHAR_SUMMARY_BITS_10_13] & 0xF) << 10) |
                       ((w[CHAR_SUMMARY_BIT_14] & 1) << 14) | ((w[CHAR_SUMMARY_BIT_15] & 1) << 15) |
                       ((w[CHAR_SUMMARY_BIT_16] & 1) << 16) | ((w[CHAR_SUMMARY_BIT_17] & 1) << 17);
    Put32(record + OFF_PACKED, packed);
    record[OFF_COUNT] = (u8)count;
    for (u32 i = 0; i < count; ++i) {
        u8* piece = record + OFF_PIECES + CHAR_SUMMARY_PIECE_BYTES * i;
        Put16(piece, w[CHAR_SUMMARY_FIRST + i]);
        Put16(piece + 2, w[CHAR_SUMMARY_SECOND + i]);
        piece[4] = (u8)w[CHAR_SUMMARY_THIRD + i];
    }
    // Only the pieces in use are appended, 47 bytes for two, and what the vector already holds
    // stays in front.
    out->insert(out->end(), record, record + CHAR_SUMMARY_HEADER + CHAR_SUMMARY_PIECE_BYTES * count);
}

u32 CharSummaryRead(u32 length, const u8* record, CharSummary* summary, u32* converted) {
    ASSERT(summary);
    ASSERT(converted);
    if (length < 2 || !record)
        return 0;
    const u32 version = Get16(record + OFF_VERSION);
    if (version < 3 || version > CHAR_SUMMARY_VERSION)
        return 0;
    Record r;
    std::memset(&r, 0, sizeof(r));
    if (!(version == 3 ? ConvertFrom3(length, record, &r) : ReadLayout(version, length, record, &r)))
        return 0;
    // A version 8 record skips the loop; a version 3 record arrives here as version 4 and takes
    // four steps.
    while (r.version < CHAR_SUMMARY_VERSION)
        Step(&r);

    u32* w = summary->words;
    // No failure can follow, so the old summary may go now. The zero fill also clears the slots of
    // pieces beyond the count.
    std::memset(w, 0, sizeof(summary->words));
    w[CHAR_SUMMARY_WORD0]      = r.word0;
    w[CHAR_SUMMARY_KIND]       = r.packed & 0xF;
    for (u32 i = 0; i < 4; ++i)
        w[CHAR_SUMMARY_WORD1 + i] = r.words[i];
    w[CHAR_SUMMARY_COUNT] = r.count;
    for (u32 i = 0; i < r.count; ++i) {
        w[CHAR_SUMMARY_FIRST + i]  = r.first[i];
        w[CHAR_SUMMARY_SECOND + i] = r.second[i];
        w[CHAR_SUMMARY_THIRD + i]  = r.third[i];
    }
    w[CHAR_SUMMARY_BITS_4_8]   = (r.packed >> 4) & 0x1F;
    w[CHAR_SUMMARY_VALUE_A]    = r.valueA;
    w[CHAR_SUMMARY_VALUE_B]    = r.valueB;
    w[CHAR_SUMMARY_BIT_9]      = (r.packed >> 9) & 1;
    w[CHAR_SUMMARY_BITS_10_13] = (r.packed >> 10) & 0xF;
    w[CHAR_SUMMARY_BIT_14]     = (r.packed >> 14) & 1;
    w[CHAR_SUMMARY_BIT_16]     = (r.packed >> 16) & 1;
    w[CHAR_SUMMARY_BIT_15]     = (r.packed >> 15) & 1;
    w[CHAR_SUMMARY_BIT_17]     = (r.packed >> 17) & 1;
    *converted = version < CHAR_SUMMARY_VERSION ? 1 : 0;
    return 1;
}
