// Full paths and relative paths from arbitrary text: results stay in their buffers, full paths
// come out clean, and a relative path leads back to its target.
#include "Base/Os/Err.h"
#include "Base/Os/Path.h"
#include "Base/Rtl/Str.h"

#include <cstddef>
#include <cstdint>

namespace {

// A small alphabet makes shared components, dots and separators frequent.
const char16_t ALPHABET[] = u"ab.\\/:Cc";

u32 Decode(const uint8_t*& data, size_t& size, char16_t* out, u32 outChars) {
    u32 chars = 0;
    while (size && chars + 1 < outChars) {
        uint8_t byte = *data++;
        --size;
        if (byte == 0xFF)
            break;
        out[chars++] = byte < 0xE0 ? ALPHABET[byte % 8] : (char16_t)(u'd' + (byte & 7));
    }
    out[chars] = 0;
    return chars;
}

bool IsClean(const char16_t* full) {
    if (full[0] != u'\\')
        return false;
    for (const char16_t* at = full; *at; ++at) {
        if (*at == u'/' || (at[0] == u'\\' && at[1] == u'\\'))
            return false;
        if (at[0] == u'\\' && at[1] == u'.' && (!at[2] || at[2] == u'\\' || (at[2] == u'.' && (!at[3] || at[3] == u'\\'))))
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    u32 capacity = 1 + data[0] % 64;
    ++data;
    --size;
    char16_t from[128], to[128];
    Decode(data, size, from, 128);
    Decode(data, size, to, 128);

    char16_t full[65 + 1];
    full[capacity] = u'#';
    if (from[0] == u'\\' && PathFromString(full, from, capacity)) {
        ASSERT(StrLen(full) < capacity);
        ASSERT(IsClean(full));
    }
    ASSERT(full[capacity] == u'#');

    char16_t rel[66];
    rel[capacity] = u'#';
    bool made = PathMakeRelative(rel, PATH_RELATIVE_WHOLE, from, 0, to, capacity);
    ASSERT(rel[capacity] == u'#');
    ASSERT(StrLen(rel) < capacity);

    // Between clean full paths the relative path, resolved from "from", is "to" again.
    char16_t fullFrom[128], fullTo[128];
    if (made && from[0] == u'\\' && to[0] == u'\\' && PathFromString(fullFrom, from, 128) &&
        PathFromString(fullTo, to, 128) && !StrCmp(fullFrom, from) && !StrCmp(fullTo, to)) {
        char16_t joined[256];
        StrCopy(joined, from, 256);
        StrCat(joined, u"\\", 256);
        StrCat(joined, rel, 256);
        char16_t back[256];
        ASSERT(PathFromString(back, joined, 256));
        ASSERT(!StrCmpI(back, to));
    }
    return 0;
}
