// The fix-up tags, by the StrHashI value of their names (the text after '[').
#pragma once

#include "Base/Os/Types.h"

// Names the hash of each tag, so that the fix-up table and its users can refer to a tag without
// its text. The values stand in ascending order, the same order the table's records must have. A
// changed or added value therefore also needs its record moved to the matching place, or the
// table's compile-time check fails. A hash alone does not always identify a fix-up: language and
// position complete the lookup.
constexpr u32 FIXUP_TAG_NO_FEMININE      = 0x0477E01A;  // gender: no feminine replacement
constexpr u32 FIXUP_TAG_MASCULINE        = 0x0B81B762;
constexpr u32 FIXUP_TAG_PROPER           = 0x0C5AEFEC;  // proper name
constexpr u32 FIXUP_TAG_UNIQUE           = 0x0EE05402;  // no article
// Two table records use this hash, Italian and German, both for the place after a word.
constexpr u32 FIXUP_TAG_ENDING_E         = 0x0EE05432;
constexpr u32 FIXUP_TAG_KO_GWA_WA        = 0x0F42F2A2;
constexpr u32 FIXUP_TAG_DE_INDEF_DAT     = 0x16B35BF5;
constexpr u32 FIXUP_TAG_PLURAL_NEUTER    = 0x1BFFDE88;
constexpr u32 FIXUP_TAG_PLURAL_FEMININE  = 0x25A194EB;
constexpr u32 FIXUP_TAG_DE_DEF_ACC       = 0x2BF9BD5E;
constexpr u32 FIXUP_TAG_EN_INDEF         = 0x2D1887E4;
constexpr u32 FIXUP_TAG_NOSEP            = 0x2F8DE7BE;  // "[nosep]"
// Shared by the Spanish, English, French and German plural records; the caller's language picks
// among them.
constexpr u32 FIXUP_TAG_ENDING_S         = 0x33A5EAC2;
constexpr u32 FIXUP_TAG_IT_DROP_VOWEL    = 0x37CA9163;
constexpr u32 FIXUP_TAG_FEMININE         = 0x41CD9892;
constexpr u32 FIXUP_TAG_RBRACKET         = 0x45FB21B0;
constexpr u32 FIXUP_TAG_KO_EUN_NEUN      = 0x46E6B73D;
constexpr u32 FIXUP_TAG_ENDING_EN        = 0x47988030;
// One hash with three article records, one for each language named here, so the lookup needs the
// language.
constexpr u32 FIXUP_TAG_INDEF            = 0x47988080;  // Spanish, French, Italian
constexpr u32 FIXUP_TAG_PLUR             = 0x48D633B8;  // "[plur]"
constexpr u32 FIXUP_TAG_ENDING_A         = 0x5B0236BF;
constexpr u32 FIXUP_TAG_DE_INDEF_GEN     = 0x5EAF9055;
constexpr u32 FIXUP_TAG_ES_DEF           = 0x66DDF346;
constexpr u32 FIXUP_TAG_LBRACKET         = 0x69D5F712;
constexpr u32 FIXUP_TAG_ENDING_HI        = 0x6E0D3F25;
constexpr u32 FIXUP_TAG_ENDING_I         = 0x6F0D9D1D;
constexpr u32 FIXUP_TAG_KO_EURO_RO       = 0x733972C1;
constexpr u32 FIXUP_TAG_ENDING_ER        = 0x7754090C;
constexpr u32 FIXUP_TAG_SEP              = 0x782D2CF2;  // "[sep]": the digit separator
constexpr u32 FIXUP_TAG_DE_DEF_NOM       = 0x7A253792;
constexpr u32 FIXUP_TAG_FORCE_FEMININE   = 0x7E23DCAA;  // gender: always the feminine replacement
constexpr u32 FIXUP_TAG_FEMININE_TEXT    = 0x81FF8DB2;  // quoted form
constexpr u32 FIXUP_TAG_DE_DEF_GEN       = 0x820B988D;
constexpr u32 FIXUP_TAG_DE_INDEF_ACC     = 0x86A175A2;
constexpr u32 FIXUP_TAG_NULL             = 0x9439A742;
constexpr u32 FIXUP_TAG_ENDING_N         = 0x9BB7CEB3;  // after a word (German)
// Equal to FIXUP_TAG_ENDING_N, so position has to separate the two. A German lookup with
// FIXUP_POS_EITHER gets the ending, whose record comes first; in other languages the ending's
// record does not fit and this marker is found.
constexpr u32 FIXUP_TAG_NEUTER           = 0x9BB7CEB3;  // at a word start (marker)
constexpr u32 FIXUP_TAG_SING             = 0x9F439ECD;  // "[sing]"
constexpr u32 FIXUP_TAG_FR_DEF           = 0x9FAFBBCC;
constexpr u32 FIXUP_TAG_PLURAL           = 0x9FFDDB59;
constexpr u32 FIXUP_TAG_ENDING_ES        = 0xAF66AC63;
constexpr u32 FIXUP_TAG_DE_INDEF_NOM     = 0xB3910700;
constexpr u32 FIXUP_TAG_EN_DEF           = 0xC067241E;
constexpr u32 FIXUP_TAG_FR_ENDING_AL     = 0xCFDDB272;
constexpr u32 FIXUP_TAG_PLURAL_MASCULINE = 0xD2D31168;
constexpr u32 FIXUP_TAG_DE_DEF_DAT       = 0xDBEFE72D;
constexpr u32 FIXUP_TAG_KO_I_GA          = 0xE55CD33A;
constexpr u32 FIXUP_TAG_IT_DEF           = 0xE7DD7DAA;
constexpr u32 FIXUP_TAG_PLURAL_TEXT      = 0xE87B47C7;  // quoted form: the name is the double quote
constexpr u32 FIXUP_TAG_BOUNDARY         = 0xE87B47E7;
constexpr u32 FIXUP_TAG_KO_EUL_REUL      = 0xF29C088E;
constexpr u32 FIXUP_TAG_PLURAL_TEXT_EX   = 0xF327AD12;  // second quoted form
constexpr u32 FIXUP_TAG_FR_ENDING_X      = 0xF86832CC;
