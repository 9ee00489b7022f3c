// Language fix-ups of decoded text: articles, plural endings, Korean particles, digit
// separators and escapes, written from the bracketed tags the strings and their parameters carry.
//
//   TextFixupApply   finished text (literal segments only) -> display text
//   TextFixupFind    a record of the fix-up table by tag hash, language and position
//   TextFixupTable   the table (sorted by hash; equal hashes in a fixed order)
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 FIXUP_LANGUAGE_ANY = 18;

constexpr u32 FIXUP_TYPE_BOUNDARY = 0;
constexpr u32 FIXUP_TYPE_ESCAPE   = 1;
constexpr u32 FIXUP_TYPE_FEMININE = 2;
constexpr u32 FIXUP_TYPE_PLURAL   = 3;
constexpr u32 FIXUP_TYPE_MARKER   = 4;
constexpr u32 FIXUP_TYPE_ARTICLE  = 5;
constexpr u32 FIXUP_TYPE_PARTICLE = 6;

constexpr u32 FIXUP_POS_AFTER_WORD = 0;
constexpr u32 FIXUP_POS_WORD_START = 1;
constexpr u32 FIXUP_POS_EITHER     = 2;

struct TextFixupRec {
    u32 language;  // 0-17, FIXUP_LANGUAGE_ANY
    u32 type;      // FIXUP_TYPE_*
    u32 hash;      // StrHashI of the tag's name
    u32 position;  // FIXUP_POS_*
};

constexpr u32 FIXUP_RECORDS = 59;
extern const TextFixupRec TEXT_FIXUP_TABLE[FIXUP_RECORDS];

// Appends the display text of text and a terminating 0 to dest. Text holds characters >= 10 and
// the segment markers 1 and 3 (asserted).
void TextFixupApply(TArray<char16_t>* dest, const char16_t* text, u32 language, u32 feminine);
// A test hook: the spans the writers looked at on the calling thread since its start (a few for each
// span of a text, never a walk over the whole text for each tag).
u64 TextFixupStepsForTest();
const TextFixupRec* TextFixupFind(u32 hash, u32 language, u32 position);
