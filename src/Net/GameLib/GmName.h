// Name rules: whether a character name, guild name, guild tag or e-mail address may be sent, with
// a display copy in which every offending character is '#'.
//
//   Validators   NameValidateCharName, NameValidateGuildName, NameValidateTag
//   Rules        NameGetRules, NameGetTagRules, NameGetCharLimits, NameGetGuildLimits,
//                NameGetTagLimits, NameGetModes, NameGetTagModes
//   Typed names  NameNormalize
//   E-mail       EmailValidate, ValidateEmailChar
//
// Names are checked per name mode (the script family of a territory). The validators copy at most
// dstChars characters of the source into dst, always terminated, and report the broken rules in
// failedRuleFlags with the NAME_RULE_FLAG_* bits; the text may come from the player, so no source
// content asserts. Pointers and sizes are the caller's contract (asserted).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 NAME_MODES        = 5;
constexpr u32 NAME_MODE_CHS     = 0;  // Simplified Chinese
constexpr u32 NAME_MODE_CHT     = 1;  // Traditional Chinese
constexpr u32 NAME_MODE_ENGLISH = 2;
constexpr u32 NAME_MODE_JAPANESE = 3;
constexpr u32 NAME_MODE_KOREAN  = 4;

// Rule bits; a failure word reports a broken rule by the same bit.
constexpr u32 NAME_RULE_FLAG_MAXIMUM_CHARS   = 0x01;  // too long
constexpr u32 NAME_RULE_FLAG_MINIMUM_CHARS   = 0x02;  // too short
constexpr u32 NAME_RULE_FLAG_NATIVE_CHAR     = 0x04;  // empty, or no ideograph, kana or Hangul
constexpr u32 NAME_RULE_FLAG_TWO_WORDS       = 0x08;  // English: two words (empty English names too)
constexpr u32 NAME_RULE_FLAG_NO_FOREIGN_CHARS = 0x10; // a character not allowed (there)
constexpr u32 NAME_RULE_FLAG_NO_DIGITS       = 0x20;
constexpr u32 NAME_RULE_FLAG_NO_SPACES       = 0x40;

constexpr u32 NAME_RULE_FLAGS_ENGLISH_FORCE = 0x33;
constexpr u32 NAME_RULE_FLAGS_CHS_FORCE     = 0x73;
constexpr u32 NAME_RULE_FLAGS_CHT_FORCE     = 0x73;
constexpr u32 NAME_RULE_FLAGS_JPN_FORCE     = 0x73;
constexpr u32 NAME_RULE_FLAGS_TAG           = 0x73;

// Validator options.
constexpr u32 NAME_OPTION_ONE_WORD      = 0x01;  // English: a single word is enough
constexpr u32 NAME_OPTION_ANY_CAPITALS  = 0x02;  // any letter may start; capitals may follow letters
constexpr u32 NAME_OPTION_SINGLE_WIDTH  = 0x04;  // ideographs and kana count as one character

constexpr u32 NAME_TERRITORIES = 7;

// E-mail results and options.
constexpr u32 EMAIL_RESULT_OK          = 0;
constexpr u32 EMAIL_RESULT_PATTERN     = 27;  // a separator missing or first
constexpr u32 EMAIL_RESULT_CHAR        = 28;  // a character refused ('#' in the copy)
constexpr u32 EMAIL_RESULT_TOO_LONG    = 30;  // no terminator within count
constexpr u32 EMAIL_OPTION_NO_DOT      = 0x02;  // "*@*" in place of "*@*.*"
constexpr u32 EMAIL_OPTION_BACKSLASH   = 0x04;  // '\' reads as '@'; ';' and '\' are valid

constexpr u32 NAME_NORMALIZE_OK    = 0;
constexpr u32 NAME_NORMALIZE_SHORT = 27;  // fewer than 2 non-space characters

// Each returns 1 when nothing failed. vacantEnglishCount: the maximum less one per character
// (two for a double-width one), not below 0. Assert "(unsigned)nameMode < NAME_MODES".
u32 NameValidateCharName(char16_t* dst, const char16_t* src, u32 dstChars, u32 nameMode, u32* failedRuleFlags,
                         u32* vacantEnglishCount);
u32 NameValidateGuildName(char16_t* dst, const char16_t* src, u32 dstChars, u32 nameMode, u32* failedRuleFlags,
                          u32* vacantEnglishCount);
u32 NameValidateTag(char16_t* dst, const char16_t* src, u32 dstChars, u32 nameMode, u32* failedRuleFlags,
                    u32* vacantEnglishCount);

u32 NameGetRules(u32 nameMode);  // the mode's rule word for names; 0 for a mode of 5 or more
u32 NameGetTagRules();           // NAME_RULE_FLAGS_TAG
void NameGetCharLimits(u32 nameMode, u32* cchMin, u32* cchMax);   // 0 / 0 beyond the modes
void NameGetGuildLimits(u32 nameMode, u32* cchMin, u32* cchMax);
void NameGetTagLimits(u32 nameMode, u32* cchMin, u32* cchMax);
// The name modes a territory offers (territories beyond the table use territory 0's).
const u32* NameGetModes(u32 territory, u32* nameModeCount);
const u32* NameGetTagModes(u32 territory, u32* nameModeCount);

// Words separated by single spaces, each capitalised (ASCII letters only); in place.
// NAME_NORMALIZE_SHORT when fewer than 2 non-space characters remain.
u32 NameNormalize(char16_t* name);

// Copies at most count characters of the narrow src (widened) into dst; EMAIL_RESULT_*.
u32  EmailValidate(char16_t* dst, const char* src, u32 count, u32 options);
bool ValidateEmailChar(char16_t ch, u32 options);
