// String files from the archive or a download: reading a file's records never reads past its
// end, damaged records take the logged path, and every stored record decodes (plain, packed of
// any width, deciphered with a key taken from the input) without failing a check.
#include "Engine/Text/TextInt.h"

#include "Base/Rtl/Prop.h"

#include <cstring>
#include <vector>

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
    TextCacheInit([](u32) {}, 64);
    TextCacheReadRecords(0, 0, 64, file.data(), (u32)file.size());
    for (TextStringEntry* entry = text->cache.m_stringHash.Head(); entry; entry = text->cache.m_stringHash.Next(entry)) {
        if (!entry->record)
            continue;
        TextDecodeRecord(text, entry->record, 0);
        TextDecodeRecord(text, entry->record, key | 1);
    }
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
