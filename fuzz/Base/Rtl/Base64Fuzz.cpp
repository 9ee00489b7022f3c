// Base64 from arbitrary text: decoding stays inside a destination of exactly the required size
// and writes at most three bytes per whole group of four; any bytes encode into exactly the
// required text and decode back unchanged.
#include "Base/Rtl/Base64.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x10000)
        return 0;
    const u32 count = (u32)size;

    // Exact-size heap copies, so that any read or write past them is caught.
    std::vector<char> text(data, data + size);
    std::vector<u8>   decoded((size_t)Base64DecodeSize(count));
    u32 written = Base64Decode(count, size ? text.data() : "", (u32)decoded.size(), decoded.data());
    if (written > 3 * (count / 4))
        std::abort();

    std::vector<char> encoded((size_t)Base64EncodeSize(count));
    u32 chars = Base64Encode(count, data ? (const void*)data : "", (u32)encoded.size(), encoded.data());
    if (chars != 4 * ((count + 2) / 3) + 1 || std::strlen(encoded.data()) + 1 != chars)
        std::abort();
    std::vector<u8> back((size_t)Base64DecodeSize(chars - 1));
    u32 backBytes = Base64Decode(chars - 1, encoded.data(), (u32)back.size(), back.data());
    if (backBytes != count || (count && std::memcmp(back.data(), data, count)))
        std::abort();
    return 0;
}
