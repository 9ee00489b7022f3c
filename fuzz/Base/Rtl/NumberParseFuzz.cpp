// Number parsing of arbitrary text: the end pointer stays inside the text, the narrow and
// wide parsers agree, and the 64-bit ones agree with the C library.
#include "Base/Rtl/Str.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Turns one input into three texts: narrow, the same bytes widened, and raw 16-bit units. Each
// parser runs on the first two, which must give equal values and consumed lengths, while the raw
// units mostly test only where the end pointer lands. CheckEnd allows the terminator's position
// but nothing past it.
template <typename C>
void CheckEnd(const C* s, const C* end, u32 len) {
    if (end < s || end > s + len)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size || size > 4096)
        return 0;
    // The first byte picks the base: 12 % 9 = 3 selects base 10. The last three entries are
    // invalid bases, which skip the C library comparison below.
    static const int bases[] = {0, 2, 8, 10, 16, 36, 1, 37, -5};
    int base = bases[data[0] % 9];
    ++data;
    --size;

    std::vector<char> narrow(size + 1);
    std::memcpy(narrow.data(), data, size);
    narrow[size] = 0;
    const char* s = narrow.data();
    u32 len = (u32)std::strlen(s);
    // The same bytes as wide units, and the input read as little-endian units.
    std::vector<char16_t> widened(size + 1);
    // The cast through u8 prevents sign extension where char is signed: 0xE9 becomes 0x00E9, not
    // 0xFFE9.
    for (size_t i = 0; i <= size; ++i)
        widened[i] = (char16_t)(u8)narrow[i];
    const char16_t* w = widened.data();
    std::vector<char16_t> units(size / 2 + 1);
    // An odd last byte is dropped, so 5 bytes give 2 units.
    for (size_t i = 0; i < size / 2; ++i)
        units[i] = (char16_t)(data[2 * i] | data[2 * i + 1] << 8);
    units[size / 2] = 0;
    u32 unitLen = 0;
    while (units[unitLen])
        ++unitLen;

    char* end;
    char16_t* wend;
    char16_t* uend;

    i32 i = StrToInt(s, &end, base);
    CheckEnd(s, (const char*)end, len);
    if (StrToInt(w, &wend, base) != i || wend - w != end - s)
        std::abort();
    // These units may have no narrow counterpart, so there is no value to compare with.
    StrToInt(units.data(), &uend, base);
    CheckEnd(units.data(), (const char16_t*)uend, unitLen);

    u32 u = StrToUnsigned(s, &end, base);
    CheckEnd(s, (const char*)end, len);
    if (StrToUnsigned(w, &wend, base) != u || wend - w != end - s)
        std::abort();
    StrToUnsigned(units.data(), &uend, base);
    CheckEnd(units.data(), (const char16_t*)uend, unitLen);

    i64 l = StrToI64(s, &end, base);
    CheckEnd(s, (const char*)end, len);
    if (StrToI64(w, &wend, base) != l || wend - w != end - s)
        std::abort();
    bool validBase = base == 0 || (base >= 2 && base <= 36);
    if (validBase) {
        char* refEnd;
        if (std::strtoll(s, &refEnd, base) != l || refEnd != end)
            std::abort();
    }

    u64 ul = StrToU64(s, &end, base);
    CheckEnd(s, (const char*)end, len);
    if (StrToU64(w, &wend, base) != ul || wend - w != end - s)
        std::abort();
    if (validBase) {
        char* refEnd;
        if (std::strtoull(s, &refEnd, base) != ul || refEnd != end)
            std::abort();
    }
    StrToU64(units.data(), &uend, base);
    CheckEnd(units.data(), (const char16_t*)uend, unitLen);

    float f = StrToFloat(s, &end);
    CheckEnd(s, (const char*)end, len);
    float wf = StrToFloat(w, &wend);
    // Comparing bits tells 0.0 from -0.0, which == would not; two NaNs pass whatever their bits.
    if (wend - w != end - s || (std::memcmp(&f, &wf, sizeof(f)) && !(std::isnan(f) && std::isnan(wf))))
        std::abort();
    StrToFloat(units.data(), &uend);
    CheckEnd(units.data(), (const char16_t*)uend, unitLen);
    return 0;
}
