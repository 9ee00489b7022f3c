// Address text from the command line: any text parses or fails without touching memory beyond
// it, a parsed address prints back to text that parses to the same block, and the block keeps
// its fixed shape.
#include "Base/Os/Err.h"
#include "Base/Os/ExeAddr.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    u16 defaultPort = (u16)(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    // Bytes below 0x80 stand for themselves; others become wider units, so that non-ASCII
    // digits and spaces appear too.
    char16_t text[128];
    u32 chars = 0;
    for (; chars < size && chars + 1 < 128; ++chars)
        text[chars] = data[chars] < 0x80 ? data[chars] : (char16_t)(0xFF00 + data[chars]);
    text[chars] = 0;

    NetAddress addr;
    if (!ExeAddrFromString(&addr, text, defaultPort)) {
        static const NetAddress cleared = {};
        ASSERT(!memcmp(&addr, &cleared, sizeof(addr)));
        return 0;
    }
    ASSERT(addr.family == NET_ADDRESS_FAMILY_IPV4 && addr.address != 0 && ExeAddrGetPort(&addr) != 0);
    for (u8 byte : addr.zero)
        ASSERT(!byte);

    char16_t printed[ADDR_STRING_CHARS];
    AddrToString(&addr, printed, ADDR_STRING_CHARS, ADDR_FORMAT_HOST_PORT);
    NetAddress again;
    ASSERT(ExeAddrFromString(&again, printed, 1));
    ASSERT(!ExeAddrCompare(&addr, &again) && !memcmp(&addr, &again, sizeof(addr)));
    return 0;
}
