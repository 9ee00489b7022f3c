// The text system's files and enciphered ids.
//
//   ConstTextGetLanguageFileIds   the archive names of a text language's 99 string files
//   ConstTextGetEncipheredIds     one bit per text id below CONST_TEXTSTRS: the records stored enciphered
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_TEXT_LANGUAGES = 18;
constexpr u32 CONST_TEXT_FILES = 99;             // string files of one language
constexpr u32 CONST_TEXT_ENCIPHERED_BYTES = (100298 + 7) / 8;

// CONST_TEXT_FILES names, each null for a language without text files (11..16); asserts
// "index < arrsize(s_fileId)".
const char16_t* const* ConstTextGetLanguageFileIds(u32 language);
const u8*              ConstTextGetEncipheredIds();

namespace constdata {
// The file id of each language's first string file (0 = the language has none); its 99 files
// follow one another.
extern const u32 g_textFileBase[CONST_TEXT_LANGUAGES];
}  // namespace constdata
