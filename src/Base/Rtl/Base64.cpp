/*
 * Converts bytes to padded Base64 text and back through one alphabet string and a reverse table
 * derived from it at compile time. Both directions keep no state between calls and write straight
 * into the caller's buffer. Malformed text raises no error, so the returned count is the decoder's
 * only report.
 */
#include "Base/Rtl/Base64.h"

#include "Base/Os/Err.h"

#include <array>

namespace {

constexpr char BASE64_ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr u8   BASE64_STOP = 127;

// Indexed by the full byte so that characters of 0x80 and above need no range test: the upper
// half only holds the stop value, like every other character outside the alphabet.
constexpr std::array<u8, 256> MakeDecodeTable() {
    std::array<u8, 256> table{};
    // Zero is the code of 'A', so entries left at zero would decode stray characters as data.
    for (u8& value : table)
        value = BASE64_STOP;
    for (u32 i = 0; i < 64; ++i)
        table[(u8)BASE64_ALPHABET[i]] = (u8)i;
    table[(u8)'-'] = 63;
    return table;
}
constexpr std::array<u8, 256> s_decodeTable = MakeDecodeTable();

}  // namespace

u32 Base64Encode(u32 srcChars, const void* srcData, u32 dstChars, char* dstData) {
    ASSERT(srcData);
    ASSERT(dstChars >= Base64EncodeSize(srcChars));
    ASSERT(dstData);
    const u8* src = (const u8*)srcData;
    char*     dst = dstData;
    u32       left = srcChars;
    for (; left >= 3; left -= 3, src += 3, dst += 4) {
        const u32 b0 = src[0], b1 = src[1], b2 = src[2];
        dst[0] = BASE64_ALPHABET[b0 >> 2];
        dst[1] = BASE64_ALPHABET[(b0 & 3) << 4 | b1 >> 4];
        dst[2] = BASE64_ALPHABET[(b1 & 15) << 2 | b2 >> 6];
        dst[3] = BASE64_ALPHABET[b2 & 63];
    }
    // One or two bytes remain; a missing second byte counts as 0. The single byte 77 gives 19, 16
    // and two pads: "TQ==".
    if (left) {
        const u32 b0 = src[0], b1 = left == 2 ? src[1] : 0;
        dst[0] = BASE64_ALPHABET[b0 >> 2];
        dst[1] = BASE64_ALPHABET[(b0 & 3) << 4 | b1 >> 4];
        dst[2] = left == 2 ? BASE64_ALPHABET[(b1 & 15) << 2] : '=';
        dst[3] = '=';
        dst += 4;
    }
    *dst = 0;
    return (u32)(dst - dstData) + 1;
}

u32 Base64Decode(u32 srcChars, const char* srcData, u32 dstChars, void* dstData) {
    ASSERT(srcData);
    ASSERT(dstChars >= Base64DecodeSize(srcChars));
    ASSERT(dstData);
    const u8* src = (const u8*)srcData;
    u8*       dst = (u8*)dstData;
    for (u32 left = srcChars; left >= 4; left -= 4, src += 4) {
        const u32 s0 = s_decodeTable[src[0]];
        const u32 s1 = s_decodeTable[src[1]];
        const u32 s2 = s_decodeTable[src[2]];
        const u32 s3 = s_decodeTable[src[3]];
        *dst++ = (u8)(s0 << 2 | ((s1 >> 4) & 3));
        // The group's first byte is already out by now, so "TQ==" yields the one byte 19 << 2 | 1
        // = 77.
        if (s2 == BASE64_STOP)
            break;
        *dst++ = (u8)(s1 << 4 | ((s2 >> 2) & 15));
        if (s3 == BASE64_STOP)
            break;
        *dst++ = (u8)(s2 << 6 | s3);
    }
    return (u32)(dst - (u8*)dstData);
}
