// Token matching over arbitrary wide text against a fixed table of markup words: the result
// is the first table string in build order that begins the text (ignoring ASCII case).
#include "Base/Rtl/Str.h"
#include "Base/Rtl/TokenTable.h"

#include <cstdlib>
#include <vector>

namespace {

const CTokenTable::Entry s_entries[] = {
    {u"b", 1},     {u"bold", 2},  {u"color", 3}, {u"c", 4},      {u"/b", 5},    {u"/c", 6},     {u"br", 7},
    {u"img", 8},   {u"font", 9},  {u"i", 10},    {u"size", 11},  {u"s", 12},    {u"\u00E9", 13}, {u"para", 14},
    {u"p", 15},    {u"=", 16},    {u"left", 17}, {u"right", 18}, {u"center", 19}, {u"\uFFFF", 20}, {u"@", 21},
};
constexpr u32 COUNT = sizeof(s_entries) / sizeof(s_entries[0]);

const CTokenTable& Table() {
    static CTokenTable s_table = [] {
        CTokenTable table;
        table.Build(COUNT, s_entries);
        return table;
    }();
    return s_table;
}

s32 BruteMatch(const char16_t* text, u32* length) {
    for (const CTokenTable::Entry& e : s_entries) {
        u32 len = StrLen(e.text);
        if (!StrCmpI(e.text, text, len)) {
            *length = len;
            return e.token;
        }
    }
    return -1;
}

s32 BruteLookup(const char16_t* text) {
    for (const CTokenTable::Entry& e : s_entries)
        if (!StrCmpI(e.text, text))
            return e.token;
    return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    // Bytes below 0x80 become units of their own so that words are found often; a byte with the
    // top bit set takes the next byte to make a unit anywhere in the BMP.
    std::vector<char16_t> text;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] < 0x80 || i + 1 == size)
            text.push_back((char16_t)data[i]);
        else {
            text.push_back((char16_t)((data[i] & 0x7F) << 9 | data[i + 1]));
            ++i;
        }
    }
    text.push_back(0);
    const CTokenTable& table = Table();

    s32 token = 0;
    if (table.Lookup(text.data(), &token) != (token != -1) || token != BruteLookup(text.data()))
        std::abort();

    for (const char16_t* at = text.data(); *at; ++at) {
        const char16_t* cursor = at;
        u32 length = 0;
        s32 expected = BruteMatch(at, &length);
        bool found = table.Match(&cursor, &token);
        if (found != (expected != -1) || token != expected)
            std::abort();
        if (cursor != (found ? at + length : at))
            std::abort();
    }
    return 0;
}
