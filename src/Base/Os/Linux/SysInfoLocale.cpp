// The user's language, code page group and country group from POSIX locale names.
#include "Base/Os/SysInfo.h"

#include "Base/Os/Linux/SysInfoLinux.h"

#include <cstdlib>
#include <cstring>

namespace {

// The parts of "language_territory.codeset@modifier", case-folded: language in lower case,
// territory in upper case, modifier in lower case. A part that does not fit the form is empty.
struct LocaleParts {
    char language[4];
    char territory[4];
    char modifier[16];
    bool portable;  // "C" or "POSIX"
};

bool IsAlpha(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

bool IsAlnum(char ch) {
    return IsAlpha(ch) || (ch >= '0' && ch <= '9');
}

char ToLower(char ch) {
    return ch >= 'A' && ch <= 'Z' ? (char)(ch - 'A' + 'a') : ch;
}

char ToUpper(char ch) {
    return ch >= 'a' && ch <= 'z' ? (char)(ch - 'a' + 'A') : ch;
}

// Copies the run [begin, end) folded into dst when it has 1 to dstChars - 1 characters that
// all pass the test; otherwise leaves dst empty.
void TakePart(char* dst, u32 dstChars, const char* begin, const char* end, bool (*test)(char),
              char (*fold)(char)) {
    dst[0] = 0;
    u32 chars = (u32)(end - begin);
    if (chars == 0 || chars >= dstChars)
        return;
    for (u32 i = 0; i < chars; ++i) {
        if (!test(begin[i]))
            return;
    }
    for (u32 i = 0; i < chars; ++i)
        dst[i] = fold(begin[i]);
    dst[chars] = 0;
}

LocaleParts ParseLocale(const char* locale) {
    LocaleParts parts{};
    if (!locale || !locale[0]) {
        parts.portable = true;
        return parts;
    }

    const char* p = locale;
    const char* nameEnd = p + std::strcspn(p, ".@");
    u32 nameChars = (u32)(nameEnd - p);
    if ((nameChars == 1 && p[0] == 'C') || (nameChars == 5 && std::strncmp(p, "POSIX", 5) == 0)) {
        parts.portable = true;
        return parts;
    }

    const char* languageEnd = p + std::strcspn(p, "_-.@");
    TakePart(parts.language, sizeof(parts.language), p, languageEnd, IsAlpha, ToLower);
    if (parts.language[0] && parts.language[1] == 0)
        parts.language[0] = 0;  // languages have two or three letters
    p = languageEnd;

    if (*p == '_' || *p == '-') {
        const char* territory = p + 1;
        p = territory + std::strcspn(territory, ".@");
        TakePart(parts.territory, sizeof(parts.territory), territory, p, IsAlnum, ToUpper);
    }

    const char* at = std::strchr(p, '@');
    if (at)
        TakePart(parts.modifier, sizeof(parts.modifier), at + 1, at + 1 + std::strlen(at + 1), IsAlnum,
                 ToLower);
    return parts;
}

bool IsIn(const char* value, const char* const* list, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        if (std::strcmp(value, list[i]) == 0)
            return true;
    }
    return false;
}

struct LanguageRow {
    const char* language;
    u8 programLanguage;  // OS_LANG_*
    u8 codePageGroup;    // OS_CODEPAGE_GROUP_* of the Windows ANSI code page of the language
};

constexpr u8 EN = (u8)OS_LANG_ENGLISH;
constexpr u8 WESTERN = (u8)OS_CODEPAGE_GROUP_WESTERN;
constexpr u8 CENTRAL = (u8)OS_CODEPAGE_GROUP_CENTRAL_EUROPE;
constexpr u8 CYRILLIC = (u8)OS_CODEPAGE_GROUP_CYRILLIC;

// Languages not listed are English with code page group "other" (Greek, Turkish, Hebrew,
// Arabic, Baltic, Vietnamese, Thai, Indic and the rest). Chinese depends on its territory.
const LanguageRow s_languages[] = {
    // Windows code page 1252
    {"af", EN, WESTERN}, {"br", EN, WESTERN}, {"ca", (u8)OS_LANG_SPANISH, WESTERN},
    {"co", EN, WESTERN}, {"cy", EN, WESTERN}, {"da", EN, WESTERN},
    {"de", (u8)OS_LANG_GERMAN, WESTERN}, {"en", EN, WESTERN},
    {"es", (u8)OS_LANG_SPANISH, WESTERN}, {"eu", (u8)OS_LANG_SPANISH, WESTERN},
    {"fi", EN, WESTERN}, {"fil", EN, WESTERN}, {"fo", EN, WESTERN},
    {"fr", (u8)OS_LANG_FRENCH, WESTERN}, {"fy", EN, WESTERN}, {"ga", EN, WESTERN},
    {"gd", EN, WESTERN}, {"gl", (u8)OS_LANG_SPANISH, WESTERN}, {"id", EN, WESTERN},
    {"is", EN, WESTERN}, {"it", (u8)OS_LANG_ITALIAN, WESTERN}, {"kl", EN, WESTERN},
    {"lb", EN, WESTERN}, {"ms", EN, WESTERN}, {"nb", EN, WESTERN}, {"nl", EN, WESTERN},
    {"nn", EN, WESTERN}, {"no", EN, WESTERN}, {"oc", EN, WESTERN}, {"pt", EN, WESTERN},
    {"rm", EN, WESTERN}, {"sv", EN, WESTERN}, {"sw", EN, WESTERN}, {"xh", EN, WESTERN},
    {"zu", EN, WESTERN},
    // 1250
    {"bs", EN, CENTRAL}, {"cs", EN, CENTRAL}, {"hr", EN, CENTRAL}, {"hu", EN, CENTRAL},
    {"pl", (u8)OS_LANG_POLISH, CENTRAL}, {"ro", EN, CENTRAL}, {"sk", EN, CENTRAL},
    {"sl", EN, CENTRAL}, {"sq", EN, CENTRAL},
    // 1251 (Serbian in its default Cyrillic script)
    {"ba", EN, CYRILLIC}, {"be", EN, CYRILLIC}, {"bg", EN, CYRILLIC}, {"kk", EN, CYRILLIC},
    {"ky", EN, CYRILLIC}, {"mk", EN, CYRILLIC}, {"mn", EN, CYRILLIC},
    {"ru", (u8)OS_LANG_RUSSIAN, CYRILLIC}, {"sah", EN, CYRILLIC}, {"sr", EN, CYRILLIC},
    {"tg", EN, CYRILLIC}, {"tt", EN, CYRILLIC}, {"uk", EN, CYRILLIC},
    // 949, 932
    {"ko", (u8)OS_LANG_KOREAN, (u8)OS_CODEPAGE_GROUP_KOREAN},
    {"ja", (u8)OS_LANG_JAPANESE, (u8)OS_CODEPAGE_GROUP_JAPANESE},
};

// A script modifier that moves a language to another code page.
struct ScriptRow {
    const char* language;
    const char* modifier;
    u8 codePageGroup;
};

const ScriptRow s_scripts[] = {
    {"sr", "latin", CENTRAL},     // Serbian in Latin script uses 1250
    {"uz", "cyrillic", CYRILLIC}, // Uzbek is Latin (1254) by default
};

// Windows sub-languages 1, 3, 5 of Chinese are traditional, 2 and 4 simplified.
const char* const s_chineseTraditional[] = {"TW", "HK", "MO"};
const char* const s_chineseSimplified[] = {"CN", "SG"};

// Territories of the North American Numbering Plan: international dialing code 1 (Windows
// gives Canada its own code, 2).
const char* const s_dialingCode1[] = {
    "AG", "AI", "AS", "BB", "BM", "BS", "CA", "DM", "DO", "GD", "GU", "JM", "KN",
    "KY", "LC", "MP", "MS", "PR", "SX", "TC", "TT", "UM", "US", "VC", "VG", "VI",
};

const LanguageRow* FindLanguage(const char* language) {
    for (const LanguageRow& row : s_languages) {
        if (std::strcmp(row.language, language) == 0)
            return &row;
    }
    return nullptr;
}

}  // namespace

const char* OsLocaleFromEnv(const char* category) {
    const char* names[] = {"LC_ALL", category, "LANG"};
    for (const char* name : names) {
        if (!name)
            continue;
        const char* value = std::getenv(name);
        if (value && value[0])
            return value;
    }
    return "C";
}

u32 OsLocaleGetLanguage(const char* locale) {
    LocaleParts parts = ParseLocale(locale);
    if (std::strcmp(parts.language, "zh") == 0) {
        if (IsIn(parts.territory, s_chineseTraditional, ARRAY_COUNT(s_chineseTraditional)))
            return OS_LANG_CHINESE_TRADITIONAL;
        if (IsIn(parts.territory, s_chineseSimplified, ARRAY_COUNT(s_chineseSimplified)))
            return OS_LANG_CHINESE_SIMPLIFIED;
        return OS_LANG_ENGLISH;
    }
    const LanguageRow* row = FindLanguage(parts.language);
    return row ? row->programLanguage : OS_LANG_ENGLISH;
}

u32 OsLocaleGetCodePageGroup(const char* locale) {
    LocaleParts parts = ParseLocale(locale);
    if (parts.portable)
        return OS_CODEPAGE_GROUP_WESTERN;
    if (std::strcmp(parts.language, "zh") == 0) {
        if (IsIn(parts.territory, s_chineseTraditional, ARRAY_COUNT(s_chineseTraditional)))
            return OS_CODEPAGE_GROUP_CHINESE_TRADITIONAL;
        if (IsIn(parts.territory, s_chineseSimplified, ARRAY_COUNT(s_chineseSimplified)))
            return OS_CODEPAGE_GROUP_CHINESE_SIMPLIFIED;
        return OS_CODEPAGE_GROUP_OTHER;
    }
    for (const ScriptRow& row : s_scripts) {
        if (std::strcmp(row.language, parts.language) == 0 && std::strcmp(row.modifier, parts.modifier) == 0)
            return row.codePageGroup;
    }
    const LanguageRow* row = FindLanguage(parts.language);
    return row ? row->codePageGroup : OS_CODEPAGE_GROUP_OTHER;
}

i32 OsLocaleGetCountryGroup(const char* locale) {
    LocaleParts parts = ParseLocale(locale);
    if (std::strcmp(parts.territory, "CA") == 0)
        return OsCountryGroupFromCode(2);
    if (IsIn(parts.territory, s_dialingCode1, ARRAY_COUNT(s_dialingCode1)))
        return OsCountryGroupFromCode(1);
    if (std::strcmp(parts.territory, "KR") == 0)
        return OsCountryGroupFromCode(82);
    return OS_COUNTRY_GROUP_NONE;
}

i32 OsCountryGroupFromCode(i32 countryCode) {
    if (countryCode == 1 || countryCode == 2)
        return OS_COUNTRY_GROUP_NORTH_AMERICA;
    if (countryCode == 82)
        return OS_COUNTRY_GROUP_KOREA;
    return OS_COUNTRY_GROUP_NONE;
}

u32 OsGetDefaultLanguage() {
    return OsLocaleGetLanguage(OsLocaleFromEnv("LC_MESSAGES"));
}

u32 OsGetCodePageGroup() {
    return OsLocaleGetCodePageGroup(OsLocaleFromEnv("LC_CTYPE"));
}

// The telephone category is where the locale keeps its dialing code, and desktops set it to
// the user's region together with the other format categories.
i32 OsGetCountryGroup() {
    return OsLocaleGetCountryGroup(OsLocaleFromEnv("LC_TELEPHONE"));
}
