/*
 * Converts GUIDs between text and numeric fields, so neither direction depends on the machine's
 * byte order.
 */
#include "Base/Rtl/Guid.h"

#include "Base/Rtl/Str.h"

#include <cstring>

bool GuidFromString(const char* text, Guid* guid) {
    u8 bytes[16];
    const char* cursor = text;
    if (!StrHexToBytes(&cursor, sizeof(bytes), bytes, "-")) {
        std::memset(guid, 0, sizeof(*guid));
        return false;
    }
    // Text "12345678" gives Data1 0x12345678; a plain copy of the bytes would reverse it on
    // little-endian machines.
    guid->Data1 = (u32)bytes[0] << 24 | (u32)bytes[1] << 16 | (u32)bytes[2] << 8 | bytes[3];
    guid->Data2 = (u16)(bytes[4] << 8 | bytes[5]);
    guid->Data3 = (u16)(bytes[6] << 8 | bytes[7]);
    std::memcpy(guid->Data4, bytes + 8, 8);
    return true;
}

u32 GuidToString(const Guid* guid, u32 chars, char16_t* buf) {
    const u8* d = guid->Data4;
    // The whole text needs chars of at least 37, terminator included.
    return StrPrintf(buf, chars, u"%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", guid->Data1, guid->Data2,
                     guid->Data3, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}
