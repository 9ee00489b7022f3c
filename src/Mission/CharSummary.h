// The character summary record that the mission client reads and writes for the character
// screens: a versioned byte record (version 8 now; versions 3 to 7 are converted on reading) and
// its unpacked form of 31 words.
//
//   CharSummaryWrite   appends the version-8 record of a summary
//   CharSummaryRead    reads a record of version 3 to 8 (stored or from the server) into a summary
//
// Records are outside data: every length and count is checked before it is read.
#pragma once

#include "Base/Os/Types.h"

#include <vector>

constexpr u32 CHAR_SUMMARY_VERSION     = 8;
constexpr u32 CHAR_SUMMARY_PIECES      = 5;   // at most this many pieces
constexpr u32 CHAR_SUMMARY_HEADER      = 37;  // bytes before the pieces
constexpr u32 CHAR_SUMMARY_PIECE_BYTES = 5;
constexpr u32 CHAR_SUMMARY_WORDS       = 31;

// Word indexes of the unpacked form.
constexpr u32 CHAR_SUMMARY_WORD0      = 0;
constexpr u32 CHAR_SUMMARY_KIND       = 1;   // bits 0-3 of the packed word
constexpr u32 CHAR_SUMMARY_WORD1      = 2;   // .. 5: words 1-4
constexpr u32 CHAR_SUMMARY_COUNT      = 6;   // pieces
constexpr u32 CHAR_SUMMARY_FIRST      = 7;   // .. 11: each piece's 16-bit first value
constexpr u32 CHAR_SUMMARY_SECOND     = 12;  // .. 16: 16-bit second values
constexpr u32 CHAR_SUMMARY_THIRD      = 17;  // .. 21: 8-bit third values
constexpr u32 CHAR_SUMMARY_BITS_4_8   = 22;
constexpr u32 CHAR_SUMMARY_VALUE_A    = 23;  // 16 bits
constexpr u32 CHAR_SUMMARY_VALUE_B    = 24;
constexpr u32 CHAR_SUMMARY_BIT_9      = 25;
constexpr u32 CHAR_SUMMARY_BITS_10_13 = 26;
constexpr u32 CHAR_SUMMARY_BIT_14     = 27;
constexpr u32 CHAR_SUMMARY_BIT_16     = 28;
constexpr u32 CHAR_SUMMARY_BIT_15     = 29;
constexpr u32 CHAR_SUMMARY_BIT_17     = 30;

struct CharSummary {
    u32 words[CHAR_SUMMARY_WORDS];
};

// Appends 37 + 5n bytes; fields are cut to their widths. Asserts "count <= CHAR_SUMMARY_PIECES".
void CharSummaryWrite(const CharSummary& summary, std::vector<u8>* out);
// 1 on success with the summary filled and converted set when the record was of an older
// version; 0 for a record shorter than 2 bytes, of a version below 3 or above 8, with more than 5
// pieces or shorter than its pieces need (the summary is then left as it was).
u32 CharSummaryRead(u32 length, const u8* record, CharSummary* summary, u32* converted);
