// Localised text: coded strings and the text interface of each event context.
//
//   Word classes     TERM_FINAL, TERM_INTERMEDIATE, CONCAT_CODED, CONCAT_LITERAL,
//                    STRING_CHAR_FIRST, WORD_VALUE_BASE, WORD_BIT_MORE
//   Parameters       TextParam: kind 1-6 numbers, 7-9 literal text, 10-12 nested coded strings,
//                    13-15 ids that TextResolveParams turns into kind 10-12 (or 7-9)
//   Encoding         TextEncodeId, TextEncodeIdParams, ...To, TextAppend..., TextConcat...,
//                    TextReencodeParams, TextResolveParams
//   Validation       TextValidateCoded, TextFindControlUnit (outside data: never assert)
//   Result buffers   TextRecycleBuffers (once per frame)
//   Settings         TextGetLanguage, TextSetLanguage, TextSetFeminine, TextSetEncryptedStrings
//   Decoding         TextDecodeAsync, TextDecodeCancel (TextDecode.cpp)
//   String cache     TextCacheInit, TextCacheSetFiles, TextCacheUpdate (TextCache.cpp)
//
// A coded string is a zero-terminated array of 16-bit words naming text ids of the string files
// with their parameters; it is decoded into display text in the player's language only when it
// is shown. Results of the encoding calls live in per-context buffers until the next
// TextRecycleBuffers; callers that keep a coded string copy it.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

#include <initializer_list>
#include <type_traits>

constexpr char16_t TERM_FINAL        = 0;  // ends the whole coded string
constexpr char16_t TERM_INTERMEDIATE = 1;  // ends a literal segment or parameter, or a nested list
constexpr char16_t CONCAT_CODED      = 2;  // joins a further coded segment
constexpr char16_t CONCAT_LITERAL    = 3;  // starts a literal segment
constexpr char16_t STRING_CHAR_FIRST = 10; // first character of literal text
constexpr char16_t WORD_VALUE_BASE   = 0x100;
constexpr char16_t WORD_BIT_MORE     = 0x8000;
constexpr u32      WORD_DIGIT_BASE   = 0x7F00;  // values are written in base 32512

constexpr u32 LANGUAGES      = 18;
// Nested coded parameters deeper than TEXT_NEST_MAX make an outside string invalid
// (TextValidateCoded); code nests such strings in its own, which may go TEXT_NEST_MAX further.
constexpr u32 TEXT_NEST_MAX      = 16;
constexpr u32 TEXT_NEST_MAX_CODE = 2 * TEXT_NEST_MAX;
constexpr u32 TEXT_FREE_BUFFERS_MAX = 16;

// Parameter kinds.
constexpr u32 TEXT_PARAM_VALUE_1   = 1;   // .. 6: numbers
constexpr u32 TEXT_PARAM_LITERAL_1 = 7;   // .. 9: literal text
constexpr u32 TEXT_PARAM_CODED_1   = 10;  // .. 12: nested coded strings
constexpr u32 TEXT_PARAM_RESOLVE_1 = 13;  // .. 15: ids for TextResolveParams
constexpr u32 TEXT_PARAM_KIND_LAST = 15;

// One (kind, value) pair of the encoding calls. Kinds 7-9 take wide text, 10-12 a coded string,
// every other kind a number; kind 0 ends a list early.
struct TextParam {
    template <class I>
        requires std::is_integral_v<I>
    TextParam(u32 kind_, I value_) : kind(kind_), value((u32)value_), str(nullptr) {}
    TextParam(u32 kind_, const char16_t* str_) : kind(kind_), value(0), str(str_) {}
    u32             kind;
    u32             value;
    const char16_t* str;
};
using TextParams = std::initializer_list<TextParam>;

// ---- Encoding (results: per-context buffers, valid until TextRecycleBuffers) -------------------
const char16_t* TextEncodeId(u32 id);
const char16_t* TextEncodeIdParams(u32 id, TextParams params);
const char16_t* TextEncodeIdTo(TArray<char16_t>* buffer, u32 id);                     // empties buffer first
const char16_t* TextEncodeIdParamsTo(TArray<char16_t>* buffer, u32 id, TextParams params);
const char16_t* TextAppendIdTo(TArray<char16_t>* buffer, u32 id);                     // buffer empty or valid
const char16_t* TextAppendIdParamsTo(TArray<char16_t>* buffer, u32 id, TextParams params);
const char16_t* TextAppendCodedTo(TArray<char16_t>* buffer, const char16_t* codedString);
const char16_t* TextConcatCoded(const char16_t* existing, const char16_t* codedString);
const char16_t* TextConcatId(const char16_t* existing, u32 id);
const char16_t* TextConcatIdParams(const char16_t* existing, u32 id, TextParams params);
// The first segment's id (and string key) with new parameters.
const char16_t* TextReencodeParams(const char16_t* codedString, TextParams params);
// A copy with every numeric parameter of kind firstKind..lastKind replaced by the coded string
// resolveFunc gives for its value (an empty literal when it gives null); id 0 when the copy is
// not valid.
using TextResolveFunc = const char16_t* (*)(u32 value);
const char16_t* TextResolveParams(const char16_t* codedString, u32 firstKind, u32 lastKind,
                                  TextResolveFunc resolveFunc);

// 1 when the first word is a value word and the whole string is valid, nested at most
// TEXT_NEST_MAX deep; never asserts (for coded strings from servers, other players and files).
u32 TextValidateCoded(const char16_t* codedString);

// The first unit that literal text cannot hold (below STRING_CHAR_FIRST) among the first maxChars
// units of text (or up to its end), else 0: a name or text from outside that becomes a literal
// parameter is checked with it first. Never asserts.
u32 TextFindControlUnit(const char16_t* text, u32 maxChars = 0xFFFFFFFF);

void TextRecycleBuffers();  // every result buffer back to the pool; at most 16 kept free

// ---- Settings of new decode requests -----------------------------------------------------------
u32  TextGetLanguage();
void TextSetLanguage(u32 language);  // asserts "language < LANGUAGES"
void TextSetFeminine(u32 flag);
// The ids whose strings are enciphered (bit id of bits, byte id / 8, bit id % 8); encoding such
// an id logs and encodes id 0. A second call must pass the same count (asserts
// "!context->strCount || (context->strCount == count)"). bits may be null: nothing is enciphered.
void TextSetEncryptedStrings(u32 count, const void* bits);

// ---- Decoding ----------------------------------------------------------------------------------
// resultFunc(param, text) runs once per request with the display text (valid during the call),
// possibly inside TextDecodeAsync or TextCacheUpdate. The coded string comes from code: it must
// be valid (asserted); strings from outside are checked with TextValidateCoded first.
using TextResultFunc = void (*)(void* param, const char16_t* text);
void TextDecodeAsync(const char16_t* codedString, TextResultFunc resultFunc, void* param);
void TextDecodeCancel(TextResultFunc resultFunc, void* param);  // every request of that pair; never calls back

// ---- String cache ------------------------------------------------------------------------------
using TextDownloadFunc = void (*)(u32 fileId);
void TextCacheInit(TextDownloadFunc downloadFunc, u32 stringsPerFile);  // the UI passes 1024
// Language's string files in id order (once per language); names are archive file-id paths or
// disk paths, copied.
void TextCacheSetFiles(u32 language, u32 count, const char16_t* const names[]);
void TextCacheUpdate(u32 elapsedMs);  // once per frame: eviction, file polling, serving requests
