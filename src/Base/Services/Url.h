// Web links and server names: link ids to web addresses in the user's language, the wiki's
// search address, escaping for queries, handing an address to the user's browser, and the host
// names of the game's servers.
//
//   Language     UrlSetLanguage (once, at start, from the user's locale)
//   Links        URL_ID_*, UrlGetPage, UrlGet, UrlGetSearch, UrlOpenId
//   Escaping     UrlEscape, UrlEscapeSize
//   Browser      UrlOpen (narrow and wide), URL_OPEN_*
//   Servers      DnsNameBuild, DNS_NAME_FQDN, DNS_NAME_INDEX
//   Settings     UrlSettings, UrlSetSettings, UrlGetSettings
//
// Every web endpoint is reached over HTTPS. Its host, the lost-password addresses and the two
// base domains of server names are settings; they default to names under the reserved domain
// "example". Text is narrow (UTF-8) except the search text, the wide UrlOpen and server names.
// Addresses and names that do not fit their buffer are cut and terminated. Links that need the
// language assert until UrlSetLanguage was called.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 URL_ID_NONE  = 0;
constexpr u32 URL_ID_COUNT = 52;  // link ids 1 to 51

constexpr s32 LANGUAGE_INVALID = -1;

// ---- Settings ----------------------------------------------------------------------------------
constexpr u32 URL_HOST_CHARS     = 128;
constexpr u32 URL_ADDRESS_CHARS  = 256;
constexpr u32 URL_LOST_PASSWORDS = 6;  // languages 2, 3, 4, 5, 8, and every other

struct UrlSettings {
    char productHost[URL_HOST_CHARS];    // the product web site
    char accountHost[URL_HOST_CHARS];    // the account web site
    char helpHost[URL_HOST_CHARS];       // the help centre
    char wikiHost[URL_HOST_CHARS];       // the product wiki
    char storeHost[URL_HOST_CHARS];      // the web store
    char companionHost[URL_HOST_CHARS];  // the companion site
    char lostPassword[URL_LOST_PASSWORDS][URL_ADDRESS_CHARS];  // complete addresses
    char dnsBase[2][URL_HOST_CHARS];     // base domains of server names
};

void               UrlSetSettings(const UrlSettings& settings);  // replaces every setting; call before links are built
const UrlSettings& UrlGetSettings();

// ---- Language ----------------------------------------------------------------------------------
void UrlSetLanguage(s32 language);  // 0 to 10 as given, anything else 0

// ---- Links -------------------------------------------------------------------------------------
// The address of link urlId into buffer (chars characters). Page names only for the wiki links;
// types that take none assert "!pageName[0]". Asserts "urlId != URL_ID_NONE",
// "urlId < arrsize(s_urls)", "pageName", "chars > 0", "buffer", and the language when needed.
void UrlGetPage(u32 urlId, const char* pageName, u32 chars, char* buffer);
void UrlGet(u32 urlId, u32 chars, char* buffer);  // UrlGetPage with an empty page name
// The wiki's search address for the text; asserts "searchText[0]".
void UrlGetSearch(const char16_t* searchText, u32 chars, char* buffer);
// Opens link urlId in the user's browser (UrlOpen of the address built into 256 characters).
u32 UrlOpenId(u32 urlId);

// ---- Escaping ----------------------------------------------------------------------------------
// Letters, digits and "_" stay, a space becomes "+", every other byte "%XX" (upper-case hex); a
// piece is written only when it fits whole with the terminator. Asserts "chars" (dstChars 0).
void UrlEscape(char* dst, const char* src, u32 dstChars);
u32  UrlEscapeSize(const char* src);  // 3 x length + 1: what UrlEscape needs at most

// ---- Browser -----------------------------------------------------------------------------------
constexpr u32 URL_OPEN_NOT_FOUND = 2;   // xdg-open is not installed
constexpr u32 URL_OPEN_REFUSED   = 5;   // not an http:// or https:// address, or it holds control characters
constexpr u32 URL_OPEN_STARTED   = 42;  // the browser's opener was started
// Starts "xdg-open" with the address as its only argument (never through a shell) and returns
// without waiting for it; its process is reaped in the background. Above 32 when started, 32
// or less when refused or when it could not start. Local files are refused. Asserts "url[0]".
u32 UrlOpen(const char* url);
u32 UrlOpen(const char16_t* url);

// ---- Servers -----------------------------------------------------------------------------------
constexpr u32 DNS_NAME_FQDN  = 1;  // end the name with the root's dot
constexpr u32 DNS_NAME_INDEX = 2;  // write the index suffix even for index 1
// prefix, number, ".<index>" (when index is not 1 or DNS_NAME_INDEX is set; at most three
// characters), "." and base domain dnsBase; returns the characters written. Asserts
// "(unsigned)dnsBase < arrsize(s_dnsBaseNames)".
u32 DnsNameBuild(u32 dnsBase, const char16_t* prefix, u32 number, s32 index, u32 dstChars, char16_t* dst, u32 flags);
