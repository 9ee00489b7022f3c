// Lenient UTF-8 decoding of arbitrary bytes: stays inside its buffers, terminates, and its
// units survive a round trip through the encoder.
#include "Base/Rtl/Str.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    std::vector<char> text(size + 1);
    if (size)
        std::memcpy(text.data(), data, size);
    text[size] = 0;
    u32 terminated = (u32)std::strlen(text.data());

    // Full room, then a small capacity taken from the input.
    std::vector<char16_t> units(size + 1);
    u32 n = StrUtf8Decode(units.data(), text.data(), (u32)units.size());
    if (n >= units.size() || units[n] != 0 || n > terminated)
        std::abort();
    u32 small = size ? data[0] % 8 : 0;
    std::vector<char16_t> cut(small ? small : 1, u'#');
    u32 m = StrUtf8Decode(cut.data(), text.data(), small);
    if (small ? (m >= small || cut[m] != 0 || std::memcmp(cut.data(), units.data(), m * 2)) : (m || cut[0] != u'#'))
        std::abort();

    // The byte-limited form on the unterminated input agrees with the terminated one up to the
    // first zero byte.
    std::vector<char16_t> limited(size + 1);
    u32 k = StrUtf8DecodeBytes(limited.data(), size ? (const char*)data : text.data(), (u32)size, (u32)limited.size());
    if (k >= limited.size() || limited[k] != 0)
        std::abort();
    if (terminated == size && (k != n || std::memcmp(limited.data(), units.data(), n * 2)))
        std::abort();

    // Encoding the units (up to the first zero unit) and decoding again gives them back.
    u32 zeroAt = 0;
    while (units[zeroAt])
        ++zeroAt;
    u32 bytes = StrUtf8Bytes(units.data());
    std::vector<char> encoded(bytes);
    u32 written = StrUtf8Encode(encoded.data(), units.data(), bytes);
    if (written + 1 != bytes || encoded[written] != 0)
        std::abort();
    std::vector<char16_t> back(zeroAt + 1);
    u32 again = StrUtf8Decode(back.data(), encoded.data(), (u32)back.size());
    if (again != zeroAt || std::memcmp(back.data(), units.data(), zeroAt * 2))
        std::abort();
    return 0;
}
