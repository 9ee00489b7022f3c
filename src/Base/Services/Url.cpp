// Web links: the link table, addresses in the user's language, the wiki search, escaping and
// the server names.
#include "Base/Services/Url.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/StrUtf8Whole.h"

#include <cstring>

namespace {

// Where a link's address begins: its endpoint.
enum Endpoint : u32 { PRODUCT, ACCOUNT, HELP, WIKI, STORE, COMPANION, NO_ENDPOINT };

// One link. What data means depends on type: a path piece for site, account and help links, the id
// parameter for herald and news, a page title for the wiki. Only type 3 takes its host from
// endpoint; the other cases of UrlGetPage name theirs directly.
struct UrlData {
    u32         type;
    Endpoint    endpoint;  // type 3: the host of the complete address
    const char* data;      // type 3: the complete address's path
};

// Each type selects a format in UrlGetPage. Herald and news share one, and URL_TYPE_NONE has no
// case there.
constexpr u32 URL_TYPE_SITE     = 0;
constexpr u32 URL_TYPE_ACCOUNT  = 1;
constexpr u32 URL_TYPE_HERALD   = 2;
constexpr u32 URL_TYPE_ADDRESS  = 3;
constexpr u32 URL_TYPE_HELP     = 4;
constexpr u32 URL_TYPE_WIKI     = 5;
constexpr u32 URL_TYPE_PASSWORD = 6;
constexpr u32 URL_TYPE_NEWS     = 7;
constexpr u32 URL_TYPE_NONE     = 8;

// Indexed by link id, so a row's position is its meaning: inserting or removing one shifts every
// id after it. A row left out at the end would be zero-filled, giving a site link with null data,
// which UrlGetPage reads.
const UrlData s_urls[URL_ID_COUNT] = {
    {URL_TYPE_NONE, NO_ENDPOINT, ""},
    {URL_TYPE_HELP, HELP, ""},                               // 1
    {URL_TYPE_HELP, HELP, ""},                               // 2
    {URL_TYPE_WIKI, WIKI, "List_of_fansites"},               // 3
    {URL_TYPE_SITE, PRODUCT, ""},                            // 4
    {URL_TYPE_WIKI, WIKI, "Category:Guides"},                // 5
    {URL_TYPE_HELP, HELP, ""},                               // 6
    {URL_TYPE_HELP, HELP, ""},                               // 7
    {URL_TYPE_HELP, HELP, ""},                               // 8
    {URL_TYPE_HELP, HELP, ""},                               // 9
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 10
    {URL_TYPE_ACCOUNT, ACCOUNT, "password-reset"},           // 11
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 12
    {URL_TYPE_HELP, HELP, ""},                               // 13
    {URL_TYPE_HELP, HELP, ""},                               // 14
    {URL_TYPE_ADDRESS, HELP, "/hc/en-us/articles/360001804087"},  // 15
    {URL_TYPE_HELP, HELP, ""},                               // 16
    {URL_TYPE_ADDRESS, HELP, "/hc"},                         // 17
    {URL_TYPE_PASSWORD, NO_ENDPOINT, ""},                    // 18
    {URL_TYPE_WIKI, WIKI, "Game_updates"},                   // 19
    {URL_TYPE_WIKI, WIKI, ""},                               // 20
    {URL_TYPE_HERALD, PRODUCT, "2"},                         // 21
    {URL_TYPE_HERALD, PRODUCT, "4"},                         // 22
    {URL_TYPE_HERALD, PRODUCT, "5"},                         // 23
    {URL_TYPE_HERALD, PRODUCT, "1"},                         // 24
    {URL_TYPE_HERALD, PRODUCT, "3"},                         // 25
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 26
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 27
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 28
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 29
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 30
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 31
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 32
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 33
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 34
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 35
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 36
    {URL_TYPE_ADDRESS, ACCOUNT, "/"},                        // 37
    {URL_TYPE_ADDRESS, COMPANION, "/"},                      // 38
    {URL_TYPE_HELP, HELP, "articles/115015910888-Error-Code-45"},  // 39
    {URL_TYPE_NEWS, PRODUCT, "11"},                          // 40
    {URL_TYPE_NEWS, PRODUCT, "12"},                          // 41
    {URL_TYPE_NEWS, PRODUCT, "13"},                          // 42
    {URL_TYPE_NEWS, PRODUCT, "14"},                          // 43
    {URL_TYPE_NEWS, PRODUCT, "15"},                          // 44
    {URL_TYPE_NEWS, PRODUCT, "16"},                          // 45
    {URL_TYPE_NEWS, PRODUCT, "17"},                          // 46
    {URL_TYPE_NEWS, PRODUCT, "18"},                          // 47
    {URL_TYPE_ADDRESS, STORE, "/"},                          // 48
    {URL_TYPE_NEWS, PRODUCT, "20"},                          // 49
    {URL_TYPE_NEWS, PRODUCT, "21"},                          // 50
    {URL_TYPE_NEWS, PRODUCT, "23"},                          // 51
};

// Indexed by s_language; its length also sets the range UrlSetLanguage accepts. Languages 4 and 8
// take the "en" pages here, though LostPasswordAddress has entries of its own for them.
const char* const s_languageAbbrev[] = {"en", "en", "fr", "de", "en", "es", "en", "en", "en", "en", "en"};

UrlSettings MakeDefaults() {
    UrlSettings s = {};
    StrCopy(s.productHost, "www.vyrelm.example", URL_HOST_CHARS);
    StrCopy(s.accountHost, "account.vyrelm.example", URL_HOST_CHARS);
    StrCopy(s.helpHost, "help.vyrelm.example", URL_HOST_CHARS);
    StrCopy(s.wikiHost, "wiki.vyrelm.example", URL_HOST_CHARS);
    StrCopy(s.storeHost, "store.vyrelm.example", URL_HOST_CHARS);
    StrCopy(s.companionHost, "companion.vyrelm.example", URL_HOST_CHARS);
    // The order must match the indices in LostPasswordAddress, where "en" in the last place serves
    // as the fallback.
    const char* const passwordLanguages[URL_LOST_PASSWORDS] = {"fr", "de", "it", "es", "ja", "en"};
    for (u32 i = 0; i < URL_LOST_PASSWORDS; ++i)
        StrPrintf(s.lostPassword[i], URL_ADDRESS_CHARS, "https://support.vyrelm.example/%s/lost-password",
                  passwordLanguages[i]);
    StrCopy(s.dnsBase[0], "net.vyrelm.example", URL_HOST_CHARS);
    StrCopy(s.dnsBase[1], "net2.vyrelm.example", URL_HOST_CHARS);
    return s;
}

// Every address and server name is built from this at the time of the call, so new settings affect
// later results and leave strings already built as they were.
UrlSettings s_settings = MakeDefaults();
s32         s_language = LANGUAGE_INVALID;

// The pointer leads into s_settings, so its text changes with the next UrlSetSettings; callers
// here format it at once.
const char* Host(Endpoint endpoint) {
    switch (endpoint) {
    case PRODUCT: return s_settings.productHost;
    case ACCOUNT: return s_settings.accountHost;
    case HELP: return s_settings.helpHost;
    case WIKI: return s_settings.wikiHost;
    case STORE: return s_settings.storeHost;
    case COMPANION: return s_settings.companionHost;
    case NO_ENDPOINT: break;
    }
    ErrAssert("No valid case for switch variable 'endpoint'", __FILE__, __LINE__);
}

// Asserts until UrlSetLanguage has been called once; after that the stored value is in range.
const char* LanguageAbbrev() {
    ASSERT_MSG(LANGUAGE_INVALID != s_language, "LANGUAGE_INVALID != language");
    ASSERT_MSG((unsigned)s_language < ARRAY_COUNT(s_languageAbbrev), "(unsigned)language < arrsize(s_languageAbbrev)");
    return s_languageAbbrev[s_language];
}

// Needs no language to be set: an unset or unlisted one takes the default. Language 3, for
// example, gets entry 1, the "de" address.
const char* LostPasswordAddress() {
    switch (s_language) {
    case 2: return s_settings.lostPassword[0];
    case 3: return s_settings.lostPassword[1];
    case 4: return s_settings.lostPassword[2];
    case 5: return s_settings.lostPassword[3];
    case 8: return s_settings.lostPassword[4];
    default: return s_settings.lostPassword[5];
    }
}

// Tests plain ASCII ranges, so the result does not depend on the locale and bytes of 0x80 and
// above are escaped. Punctuation other than "_" is escaped too: "a-b" becomes "a%2Db".
bool StaysUnescaped(u8 ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
}

}  // namespace

// Replaces the whole set, defaults included. To change one field, copy what UrlGetSettings
// returns, edit the copy and pass it in.
void UrlSetSettings(const UrlSettings& settings) {
    s_settings = settings;
}

// Returns the live settings, not a snapshot: a reference that is held shows the values of a later
// UrlSetSettings.
const UrlSettings& UrlGetSettings() {
    return s_settings;
}

// A language outside the table, such as -1 or 11, becomes 0 instead of asserting.
void UrlSetLanguage(s32 language) {
    s_language = language >= 0 && language < (s32)ARRAY_COUNT(s_languageAbbrev) ? language : 0;
}

// Joins a host from s_settings, the row's data and, for site, herald, news and help links, the
// current language; those assert when no language is set. Only wiki links use pageName: herald,
// news, address and help links assert that it is empty, and the rest ignore it.
void UrlGetPage(u32 urlId, const char* pageName, u32 chars, char* buffer) {
    ASSERT_MSG(urlId != URL_ID_NONE, "urlId != URL_ID_NONE");
    ASSERT_MSG(urlId < ARRAY_COUNT(s_urls), "urlId < arrsize(s_urls)");
    ASSERT(pageName);
    ASSERT(chars > 0);
    ASSERT(buffer);
    const UrlData& urlData = s_urls[urlId];
    switch (urlData.type) {
    case URL_TYPE_SITE:
        // Without data the first format would leave an empty path piece, a double slash before the
        // language.
        if (urlData.data[0])
            StrPrintf(buffer, chars, "https://%s/%s/%s", Host(PRODUCT), urlData.data, LanguageAbbrev());
        else
            StrPrintf(buffer, chars, "https://%s/%s", Host(PRODUCT), LanguageAbbrev());
        break;
    case URL_TYPE_ACCOUNT:
        StrPrintf(buffer, chars, "https://%s/%s", Host(ACCOUNT), urlData.data);
        break;
    case URL_TYPE_HERALD:
    case URL_TYPE_NEWS:
        ASSERT_MSG(!pageName[0], "!pageName[0]");
        StrPrintf(buffer, chars, "https://%s/herald/default.php?id=%s&lang=%s", Host(PRODUCT), urlData.data,
                  LanguageAbbrev());
        break;
    case URL_TYPE_ADDRESS:
        ASSERT_MSG(!pageName[0], "!pageName[0]");
        // No slash in the format, because data of this type begins with its own: link 17 gives the
        // help host followed by "/hc".
        StrPrintf(buffer, chars, "https://%s%s", Host(urlData.endpoint), urlData.data);
        break;
    case URL_TYPE_HELP:
        ASSERT_MSG(!pageName[0], "!pageName[0]");
        // Language 0 is "en-us" in help paths, where the table has "en". Link 39 in language 2
        // gives "/hc/fr/articles/115015910888-Error-Code-45".
        StrPrintf(buffer, chars, "https://%s/hc/%s/%s", Host(HELP), s_language == 0 ? "en-us" : LanguageAbbrev(),
                  urlData.data);
        break;
    case URL_TYPE_WIKI: {
        // The caller's page wins over the row's own, and "Main_Page" stands in when both are
        // empty. The text goes in as it is, so a caller must escape it first, as UrlGetSearch
        // does.
        const char* page = pageName[0] ? pageName : urlData.data[0] ? urlData.data : "Main_Page";
        StrPrintf(buffer, chars, "https://%s/wiki/%s", Host(WIKI), page);
        break;
    }
    case URL_TYPE_PASSWORD:
        StrCopy(buffer, LostPasswordAddress(), chars);
        break;
    default:
        ErrAssert("No valid case for switch variable 'urlData.type'", __FILE__, __LINE__);
    }
}

void UrlGet(u32 urlId, u32 chars, char* buffer) {
    UrlGetPage(urlId, "", chars, buffer);
}

// Converts the text to UTF-8, escapes it byte by byte, then passes it as the page of a wiki link.
// Null or empty text asserts.
void UrlGetSearch(const char16_t* searchText, u32 chars, char* buffer) {
    ASSERT_MSG(searchText && searchText[0], "searchText[0]");
    const u32 utf8Bytes = StrUtf8Bytes(searchText);
    char* utf8 = (char*)MemAlloc(utf8Bytes, 0, __FILE__, __LINE__);
    // The wiki reads its query as UTF-8: a character outside the basic plane goes as its
    // four-byte sequence.
    StrUtf8EncodeWhole(utf8, searchText, utf8Bytes);
    // Sized for the worst case, so UrlEscape cannot cut the text short here.
    const u32 escapedChars = UrlEscapeSize(utf8);
    char* escaped = (char*)MemAlloc(escapedChars, 0, __FILE__, __LINE__);
    UrlEscape(escaped, utf8, escapedChars);
    char query[URL_ADDRESS_CHARS];
    // The "?search=" part is added after escaping, since its "?" and "=" must stay as they are.
    // The query holds its own copy, so both heap buffers can be freed before the address is built.
    StrPrintf(query, ARRAY_COUNT(query), "?search=%s", escaped);
    MemFree(escaped);
    MemFree(utf8);
    // Link 20 is the wiki row without a page, giving "/wiki/?search=..."; this number must follow
    // the row if the table is reordered.
    UrlGetPage(20, query, chars, buffer);
}

// Opens the link without a page name; links that carry a language need UrlSetLanguage first.
u32 UrlOpenId(u32 urlId) {
    char url[URL_ADDRESS_CHARS];
    UrlGet(urlId, ARRAY_COUNT(url), url);
    ASSERT_MSG(url[0], "url[0]");
    return UrlOpen(url);
}

// Writes a space as "+", keeps the bytes StaysUnescaped accepts and turns others into "%" and two
// hex digits. The buffers must not overlap, since output can outgrow the input still to be read.
void UrlEscape(char* dst, const char* src, u32 dstChars) {
    ASSERT_MSG(dstChars, "chars");
    static const char HEX[] = "0123456789ABCDEF";
    u32 written = 0;
    // Read as unsigned bytes, so the shift below gives an index from 0 to 15. The UTF-8 bytes C3
    // A9 become "%C3%A9".
    for (const u8* at = (const u8*)src; *at; ++at) {
        char piece[3];
        u32 len = 1;
        if (StaysUnescaped(*at)) {
            piece[0] = (char)*at;
        } else if (*at == ' ') {
            piece[0] = '+';
        } else {
            piece[0] = '%';
            piece[1] = HEX[*at >> 4];
            piece[2] = HEX[*at & 15];
            len = 3;
        }
        // Stops before a piece that does not fit with the terminator, so no escape is cut in half.
        // With dstChars 6, "a b/c" ends as "a+b": "/" would need 3 + 3 + 1 = 7.
        if (written + len + 1 > dstChars)
            break;
        std::memcpy(dst + written, piece, len);
        written += len;
    }
    dst[written] = 0;
}

// Three characters for each byte, the longest piece UrlEscape writes, plus the terminator: 7 for a
// two-byte text.
u32 UrlEscapeSize(const char* src) {
    return 3 * StrLen(src) + 1;
}

// Builds prefix, number, optional index and base name: prefix "File", number 3 and index 2 give
// "File3.2." and then the base. The result is what StrPrintf returns.
u32 DnsNameBuild(u32 dnsBase, const char16_t* prefix, u32 number, s32 index, u32 dstChars, char16_t* dst, u32 flags) {
    ASSERT_MSG(dnsBase < ARRAY_COUNT(s_settings.dnsBase), "(unsigned)dnsBase < arrsize(s_dnsBaseNames)");
    // Room for a dot, two digits and the terminator, which fits an index from 0 to 99. It stays
    // empty for index 1 unless DNS_NAME_INDEX asks for ".1".
    char16_t suffix[4] = {};
    if (index != 1 || (flags & DNS_NAME_INDEX))
        StrPrintf(suffix, ARRAY_COUNT(suffix), u".%d", index);
    // "%S" takes the base name, which is narrow text inside a UTF-16 format. The closing dot of
    // DNS_NAME_FQDN marks the name as absolute, so a resolver appends no search domain.
    return StrPrintf(dst, dstChars, u"%s%u%s.%S%s", prefix, number, suffix, s_settings.dnsBase[dnsBase],
                     (flags & DNS_NAME_FQDN) ? u"." : u"");
}
