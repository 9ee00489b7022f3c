// The languages the client offers, in the order the language choosers show them: the user's own
// language first, then the others in table order.
//
//   LangGetCount, LangGetByIndex      the offered languages in display order
//   LangGetTextId, LangGetAltTextId   the text ids of a language's two names
//   LangIsAudioAvailable              the languages with spoken audio
//   LangGetValidAudio                 a language with audio for a wanted one
//   LangTextIsAvailable               the text languages a player may choose
//
// Language values are the program's language ids (OS_LANG_*, Base/Os/SysInfo.h, and 17). The
// display order is built once at start from OsGetDefaultLanguage. Callable from any thread.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 LANG_OFFERED = 12;
constexpr u32 LANG_LANGUAGES = 18;  // text languages of the program

u32 LangGetCount();                     // 12
u32 LangGetByIndex(u32 index);          // asserts "index < arrsize(s_langEnumLUT)"
u32 LangGetTextId(u32 language);        // CONST_TEXTSTRS for a language that is not offered
u32 LangGetAltTextId(u32 language);     // CONST_TEXTSTRS for a language that is not offered
u32 LangIsAudioAvailable(u32 language); // 1 for 0..5 and 7
// The language itself when it has audio, else the user's default when that has, else 0.
u32 LangGetValidAudio(u32 language);
u32 LangTextIsAvailable(u32 language);  // 1 for every value but 7
