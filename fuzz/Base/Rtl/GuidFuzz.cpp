// GUID text and hexadecimal byte strings from arbitrary text: the cursor never leaves the
// text, failures zero the GUID, and a read GUID prints and reads back unchanged.
#include "Base/Rtl/Guid.h"
#include "Base/Rtl/Str.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// Makes two separate checks on one zero-terminated copy of the input: a GUID parse with its round
// trip through text, then StrHexToBytes with each pairing of separator set and byte count. A
// broken expectation aborts, which the fuzzer reports as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<char> text(size + 1);
    if (size)
        std::memcpy(text.data(), data, size);
    text[size] = 0;
    const char* begin = text.data();
    u32 len = (u32)std::strlen(begin);

    Guid guid;
    // The nonzero fill gives the failure branch its force: a parser returning false without
    // writing would leave 0xA5 bytes behind.
    std::memset(&guid, 0xA5, sizeof(guid));
    if (GuidFromString(begin, &guid)) {
        char16_t wide[37];
        if (GuidToString(&guid, 37, wide) != 36)
            std::abort();
        char narrow[37];
        for (int i = 0; i <= 36; ++i)
            narrow[i] = (char)wide[i];
        Guid back;
        if (!GuidFromString(narrow, &back) || std::memcmp(&back, &guid, sizeof(guid)))
            std::abort();
    } else {
        const Guid zero = {};
        if (std::memcmp(&guid, &zero, sizeof(guid)))
            std::abort();
    }

    const char* separatorSets[] = {nullptr, "-", " -:{}", ""};
    for (const char* separators : separatorSets) {
        for (u32 bytes : {0u, 1u, 4u, 16u, 64u}) {
            u8 out[64];
            const char* cursor = begin;
            bool ok = StrHexToBytes(&cursor, bytes, out, separators);
            if (cursor < begin || cursor > begin + len || (!ok && cursor != begin))
                std::abort();
            // Two digits make a byte, so success for 4 bytes must advance at least 8 characters.
            if (ok && cursor - begin < (long)(2 * bytes))
                std::abort();
        }
    }
    return 0;
}
