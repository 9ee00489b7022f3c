// Fix-ups over any finished text (characters from 10 up and the segment markers 1 and 3) in
// every language: tags, markup, escapes and quoted replacements never read or write out of
// bounds, and the display text ends in its terminator.
#include "Engine/Text/TextFixup.h"

#include "Base/Os/Types.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 0x8000)
        return 0;
    const u32 language = data[0] % 18;
    const u32 feminine = data[0] >> 7;
    std::vector<char16_t> text((size - 1) / 2 + 1);
    std::memcpy(text.data(), data + 1, (size - 1) / 2 * 2);
    for (char16_t& ch : text) {
        // Words 0, 2 and 4-9 never reach the fix-ups.
        if (ch == 0 || ch == 2 || (ch >= 4 && ch < 10))
            ch = u'[';
    }
    text.back() = 0;
    TArray<char16_t> dest;
    TextFixupApply(&dest, text.data(), language, feminine);
    if (!dest.Count() || *dest.Top())
        std::abort();
    return 0;
}
