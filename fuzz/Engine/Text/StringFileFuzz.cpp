// String files from the archive or a download: reading a file's records never reads past its
// end, damaged records take the logged path, and every stored record decodes (plain, packed of
// any width, deciphered with a key taken from the input) without failing a check. The first
// stored strings are then decoded as coded strings do it, formatted with parameters of each kind
// (numbers, literal text with escapes, nested strings, the key in the coded string) in a language
// and gender the key picks, so that their placeholders, tags and escapes reach the formatter and
// the fix-ups.
#include "Engine/Text/TextInt.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr u32 STRINGS = 64;
constexpr u32 LANGUAGES_WITH_FIXUPS = 6;  // 0-5

void Take(void* param, const char16_t*) {
    ++*(u32*)param;
}

// Coded string of id with parameters of each kind; with its string key when key is not 0.
const char16_t* Formatted(TArray<char16_t>* words, u32 id, u64 key) {
    const char16_t* inner = TextEncodeIdParams((id + 1) % STRINGS, {{TEXT_PARAM_LITERAL_1 + 2, u"in[n]er"},
                                                                    {TEXT_PARAM_VALUE_1, 1u}});
    const char16_t* plain = TextEncodeIdParams(id, {{TEXT_PARAM_VALUE_1, (u32)key},
                                                    {TEXT_PARAM_VALUE_1 + 1, 1u},
                                                    {TEXT_PARAM_VALUE_1 + 5, 1234567u},
                                                    {TEXT_PARAM_LITERAL_1, u"a\\b[c]"},
                                                    {TEXT_PARAM_CODED_1 + 1, inner},
                                                    {TEXT_PARAM_CODED_1, inner}});
    if (!key)
        return plain;
    // The id, then the key (at least two words), then the parameters as they are.
    words->Clear();
    const char16_t* params = plain;
    TextReadValue<u32>(params);
    TextWriteValue(words, id);
    TextWriteValue(words, key | 0x10000);
    words->Append(params, StrLen(params) + 1);
    ASSERT(TextValidateCoded(words->Ptr()));
    return words->Ptr();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size > 0x10000)
        return 0;
    u64 key;
    std::memcpy(&key, data, 8);
    // An exact-size copy, so that any read past the file is caught.
    std::vector<u8> file(data + 8, data + size);

    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    TextContext* text = TextGetContext();
    TextCacheInit([](u32) {}, STRINGS);
    const u32 language = (u32)(key >> 16) % LANGUAGES_WITH_FIXUPS;
    TextCacheReadRecords(language, 0, STRINGS, file.data(), (u32)file.size());
    std::vector<u32> stored;
    for (TextStringEntry* entry = text->cache.m_stringHash.Head(); entry; entry = text->cache.m_stringHash.Next(entry)) {
        if (!entry->record)
            continue;
        TextDecodeRecord(text, entry->record, 0);
        TextDecodeRecord(text, entry->record, key | 1);
        if (stored.size() < 4)
            stored.push_back(entry->id);
    }

    // Served from the stored records at once (ids no record was stored for: as empty strings).
    TextSetLanguage(language);
    TextSetFeminine((u32)(key >> 8) & 1);
    u32              results = 0;
    TArray<char16_t> words;
    for (u32 id : stored) {
        TextDecodeAsync(Formatted(&words, id, 0), Take, &results);
        TextDecodeAsync(Formatted(&words, id, key), Take, &results);
    }
    if (results != 2 * stored.size())
        std::abort();
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
