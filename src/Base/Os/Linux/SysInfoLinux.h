// System information on Linux, the pure parts: POSIX locale names and kernel release texts.
//
//   Locale names     OsLocaleFromEnv, OsLocaleGetLanguage, OsLocaleGetCodePageGroup,
//                    OsLocaleGetCountryGroup
//   Kernel release   OsKernelReleaseParse
//
// A locale name has the form language[_territory][.codeset][@modifier], such as "ko_KR.UTF-8",
// "zh_HK", "ca_ES@euro" or "sr_RS@latin"; "C" and "POSIX" are the portable locale. Names come
// from the environment and are taken as they are: anything unrecognised maps to the neutral
// answer, never to an assertion.
#pragma once

#include "Base/Os/Types.h"

// The locale name that governs a category: the first non-empty of LC_ALL, the category's own
// variable ("LC_MESSAGES", "LC_CTYPE") and LANG, else "C". The result points into the
// environment and is valid until it changes.
const char* OsLocaleFromEnv(const char* category);

u32 OsLocaleGetLanguage(const char* locale);       // OS_LANG_*; null, empty, "C" and unknown give English
u32 OsLocaleGetCodePageGroup(const char* locale);  // OS_CODEPAGE_GROUP_* of the locale's Windows ANSI code page; "C" gives western
i32 OsLocaleGetCountryGroup(const char* locale);   // OS_COUNTRY_GROUP_* of the territory; none without territory

// Reads "major.minor.patch..." from a kernel release text such as "6.1.0-18-amd64". Missing
// or non-numeric parts give 0; numbers too large for their field are cut to its maximum.
void OsKernelReleaseParse(const char* release, u8* major, u8* minor, u32* patch);
