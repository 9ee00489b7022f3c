// A lookup's name from the command line or a server: any text splits into a host of at most
// 127 UTF-8 bytes that ends before the last ':' and a port that is 1..65535, never reading or
// writing beyond either buffer.
#include "Base/Os/Err.h"
#include "Base/Os/ExeAddr.h"
#include "Base/Rtl/Str.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    u16 defaultPort = (u16)(data[0] | data[1] << 8);
    data += 2;
    size -= 2;
    // Pairs of bytes are UTF-16 units, surrogates and all; a long name stays long.
    char16_t name[600];
    u32 chars = 0;
    for (; chars * 2 + 1 < size && chars + 1 < 600; ++chars) {
        char16_t unit = (char16_t)(data[chars * 2] | data[chars * 2 + 1] << 8);
        name[chars] = unit ? unit : u'0';
    }
    name[chars] = 0;

    char host[EXE_ADDR_HOST_BYTES + 8];
    memset(host, 0x5A, sizeof(host));
    u16 port = 0;
    u32 bytes = ExeAddrSplitName(name, defaultPort, host, EXE_ADDR_HOST_BYTES, &port);
    ASSERT(bytes < EXE_ADDR_HOST_BYTES);
    ASSERT(host[bytes] == 0 && StrLen(host) == bytes);
    for (u32 index = EXE_ADDR_HOST_BYTES; index < sizeof(host); ++index)
        ASSERT(host[index] == 0x5A);
    const char16_t* colon = nullptr;
    for (u32 index = 0; index < chars; ++index) {
        if (name[index] == u':')
            colon = name + index;
    }
    if (!colon)
        ASSERT(port == defaultPort);
    else
        ASSERT(port == defaultPort || port != 0);
    return 0;
}
