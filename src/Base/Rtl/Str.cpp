#include "Base/Rtl/Str.h"

namespace {

const u32 s_hashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

template <typename C>
u32 Len(const C* s) {
    const C* p = s;
    while (*p)
        ++p;
    return (u32)(p - s);
}

template <typename C>
void Copy(C* dst, const C* src, u32 dstChars) {
    if (!dstChars)
        return;
    C* end = dst + dstChars - 1;
    while (dst < end && *src)
        *dst++ = *src++;
    *dst = 0;
}

inline u32 FoldLower(u32 c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

}  // namespace

u32 StrLen(const char* s) { return Len(s); }
u32 StrLen(const char16_t* s) { return Len(s); }
void StrCopy(char* dst, const char* src, u32 dstChars) { Copy(dst, src, dstChars); }
void StrCopy(char16_t* dst, const char16_t* src, u32 dstChars) { Copy(dst, src, dstChars); }

int StrCmpI(const char16_t* a, const char16_t* b, u32 maxChars) {
    for (u32 i = 0; i < maxChars; ++i) {
        u32 ca = FoldLower(a[i]);
        u32 cb = FoldLower(b[i]);
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            break;
    }
    return 0;
}

u32 StrHashI(const char16_t* s, u32 maxChars) {
    u32 h = 0xE2C15C9D, a = 0x2170A28A, r = 0x325D1EAE;
    for (u32 i = 0; i < maxChars && s[i]; ++i) {
        u32 c = s[i];
        if (c >= 'a' && c <= 'z')
            c -= 32;
        h = c ^ (h << 3);
        a += s_hashTable[h & 15];
        r ^= a + h;
    }
    return r;
}
