#include "Base/Rtl/Str.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <atomic>

namespace {

// The hash's table and starting state.
alignas(64) const u32 s_hashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};
constexpr u32 HASH_START_H = 0xE2C15C9D, HASH_START_A = 0x2170A28A, HASH_START_R = 0x325D1EAE;

// The value a character is compared and hashed as: narrow characters are signed bytes.
inline s32 CharValue(char c) { return (s32)(signed char)c; }
inline s32 CharValue(char16_t c) { return (s32)(u16)c; }

inline s32 FoldLower(s32 c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

template <typename C>
u32 Len(const C* s) {
    const C* p = s;
    while (*p)
        ++p;
    return (u32)(p - s);
}

template <typename C>
u32 Copy(C* dst, const C* src, u32 dstChars) {
    if (!dstChars)
        return 0;
    C* start = dst;
    C* last = dst + dstChars - 1;
    while (dst < last && *src)
        *dst++ = *src++;
    *dst = 0;
    return (u32)(dst - start);
}

template <typename C>
void Cat(C* dst, const C* src, u32 dstChars) {
    if (!dstChars)
        return;
    u32 len = 0;
    while (len < dstChars && dst[len])
        ++len;
    if (len == dstChars) {
        dst[dstChars - 1] = 0;
        return;
    }
    Copy(dst + len, src, dstChars - len);
}

template <typename C>
C* Dup(const C* src, u32 line) {
    u32 bytes = (Len(src) + 1) * (u32)sizeof(C);
    return (C*)MemAllocCopy(src, bytes, 0, __FILE__, line);
}

template <typename C>
C* Chr(const C* s, C ch, u32 maxChars) {
    for (u32 i = 0; i < maxChars; ++i) {
        if (s[i] == ch)
            return const_cast<C*>(s + i);
        if (!s[i])
            break;
    }
    return nullptr;
}

template <typename C>
C* RChr(const C* s, C ch) {
    if (!ch)
        return nullptr;
    const C* found = nullptr;
    for (; *s; ++s)
        if (*s == ch)
            found = s;
    return const_cast<C*>(found);
}

template <bool FOLD, typename C>
C* Find(const C* s, const C* sub) {
    if (!*sub)
        return const_cast<C*>(s);
    s32 first = FOLD ? FoldLower(CharValue(*sub)) : CharValue(*sub);
    for (; *s; ++s) {
        s32 c = FOLD ? FoldLower(CharValue(*s)) : CharValue(*s);
        if (c != first)
            continue;
        u32 i = 1;
        for (;; ++i) {
            if (!sub[i])
                return const_cast<C*>(s);
            s32 a = CharValue(s[i]), b = CharValue(sub[i]);
            if (FOLD) {
                a = FoldLower(a);
                b = FoldLower(b);
            }
            if (a != b)
                break;  // also when s ends first: its terminator differs from a character of sub
        }
    }
    return nullptr;
}

template <bool FOLD, typename C>
int Cmp(const C* a, const C* b, u32 maxChars) {
    for (u32 i = 0; i < maxChars; ++i) {
        s32 ca = CharValue(a[i]), cb = CharValue(b[i]);
        if (FOLD) {
            ca = FoldLower(ca);
            cb = FoldLower(cb);
        }
        if (ca != cb)
            return ca < cb ? -1 : 1;
        if (!ca)
            break;
    }
    return 0;
}

template <bool FOLD, typename C>
inline u32 HashChar(C ch) {
    u32 c = (u32)CharValue(ch);
    return FOLD && c - 'a' < 26u ? c - 32 : c;
}

// Two characters a step: the second h comes straight from the first one's input, which halves
// the serial shift-and-xor chain that bounds the loop.
template <bool FOLD, typename C>
u32 Hash(const C* s, u32 maxChars) {
    u32 h = HASH_START_H, a = HASH_START_A, r = HASH_START_R;
    u32 i = 0;
    for (; i + 1 < maxChars && s[i] && s[i + 1]; i += 2) {
        u32 c0 = HashChar<FOLD>(s[i]);
        u32 c1 = HashChar<FOLD>(s[i + 1]);
        u32 h0 = c0 ^ (h << 3);
        u32 h1 = c1 ^ (c0 << 3) ^ (h << 6);
        u32 a0 = a + s_hashTable[h0 & 15];
        a = a0 + s_hashTable[h1 & 15];
        r ^= (a0 + h0) ^ (a + h1);
        h = h1;
    }
    if (i < maxChars && s[i]) {
        h = HashChar<FOLD>(s[i]) ^ (h << 3);
        a += s_hashTable[h & 15];
        r ^= a + h;
    }
    return r;
}

// Reads one separator-delimited token; store(ch) keeps a character and reports whether it was
// kept. Returns true when the token had a character or was quoted.
template <typename Store>
bool Token(const char16_t** cursor, const char16_t* separators, Store&& store) {
    const char16_t* p = *cursor;
    bool quoted = false;
    while (*p && Chr(separators, *p, STR_UNBOUNDED)) {
        if (*p++ == u'"') {
            quoted = true;
            break;
        }
    }
    bool any = false;
    for (; *p; ++p) {
        if (quoted ? *p == u'"' : Chr(separators, *p, STR_UNBOUNDED) != nullptr)
            break;
        store(*p);
        any = true;
    }
    if (quoted && *p == u'"')
        ++p;
    *cursor = p;
    return any || quoted;
}

}  // namespace

namespace {

// Wide strings are measured eight characters at a time, in aligned 16-byte blocks from the one
// that holds the first character. An aligned block never spans two pages, so the bytes it
// holds beyond the terminator can always be read, though the sanitizers see them as outside
// the string.
#if defined(__SSE2__)
__attribute__((no_sanitize_address, no_sanitize_thread)) u32 LenWide(const char16_t* s) {
    const uintptr_t address = (uintptr_t)s;
    if (address & 1)  // a misaligned string: its characters straddle the blocks' lanes
        return Len(s);
    const __m128i  zero  = _mm_setzero_si128();
    const __m128i* block = (const __m128i*)(address & ~(uintptr_t)15);
    // Bit i: byte i of the block belongs to a zero character; bytes before s do not count.
    u32 zeros = (u32)_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(block), zero)) & (~0u << (address & 15));
    while (!zeros)
        zeros = (u32)_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_load_si128(++block), zero));
    return (u32)(((uintptr_t)block + (u32)__builtin_ctz(zeros) - address) / sizeof(char16_t));
}
#else
u32 LenWide(const char16_t* s) { return Len(s); }
#endif

}  // namespace

u32 StrLen(const char* s) { return (u32)std::strlen(s); }
u32 StrLen(const char16_t* s) { return LenWide(s); }
u32 StrBytes(const char* s) { return (u32)std::strlen(s) + 1; }
u32 StrBytes(const char16_t* s) { return (LenWide(s) + 1) * 2; }
void StrCopy(char* dst, const char* src, u32 dstChars) { Copy(dst, src, dstChars); }
void StrCopy(char16_t* dst, const char16_t* src, u32 dstChars) { Copy(dst, src, dstChars); }
u32 StrCopyLen(char16_t* dst, const char16_t* src, u32 dstChars) { return Copy(dst, src, dstChars); }
u32 StrCopyWhole(char16_t* dst, const char16_t* src, u32 dstChars) {
    u32 copied = Copy(dst, src, dstChars);
    // src[copied] is the unit after the cut, or the terminator when all of src fitted.
    if (copied && (dst[copied - 1] & 0xFC00) == 0xD800 && (src[copied] & 0xFC00) == 0xDC00)
        dst[--copied] = 0;
    return copied;
}
void StrCat(char* dst, const char* src, u32 dstChars) { Cat(dst, src, dstChars); }
void StrCat(char16_t* dst, const char16_t* src, u32 dstChars) { Cat(dst, src, dstChars); }
char* StrDup(const char* src) { return Dup(src, __LINE__); }
char16_t* StrDup(const char16_t* src) { return Dup(src, __LINE__); }

char* StrChr(const char* s, char ch, u32 maxChars) { return Chr(s, ch, maxChars); }
char16_t* StrChr(const char16_t* s, char16_t ch, u32 maxChars) { return Chr(s, ch, maxChars); }
char* StrRChr(const char* s, char ch) { return RChr(s, ch); }
char16_t* StrRChr(const char16_t* s, char16_t ch) { return RChr(s, ch); }
char* StrStr(const char* s, const char* sub) { return Find<false>(s, sub); }
char16_t* StrStr(const char16_t* s, const char16_t* sub) { return Find<false>(s, sub); }
char* StrStrI(const char* s, const char* sub) { return Find<true>(s, sub); }
char16_t* StrStrI(const char16_t* s, const char16_t* sub) { return Find<true>(s, sub); }

int StrCmp(const char* a, const char* b, u32 maxChars) { return Cmp<false>(a, b, maxChars); }
int StrCmp(const char16_t* a, const char16_t* b, u32 maxChars) { return Cmp<false>(a, b, maxChars); }
int StrCmpI(const char* a, const char* b, u32 maxChars) { return Cmp<true>(a, b, maxChars); }
int StrCmpI(const char16_t* a, const char16_t* b, u32 maxChars) { return Cmp<true>(a, b, maxChars); }
u32 StrHash(const char* s, u32 maxChars) { return Hash<false>(s, maxChars); }
u32 StrHash(const char16_t* s, u32 maxChars) { return Hash<false>(s, maxChars); }
namespace {

// The folding hash sixteen characters a step, in the lanes of one 512-bit register. Per
// character the hash is h = c ^ (h << 3), a += table[h & 15], r ^= a + h; over a block of
// lanes, h and a are prefix scans (shifted xor, sum) from the state that the block before left,
// so lane i holds the value the character loop has after character i. A block ends at the
// terminator, at maxChars or at the page end: reads never leave the page of a character that is
// read, though they pass the terminator, which the sanitizers would report. A find spends most
// of its time waiting for the slot it reads; the fewer instructions the hash takes, the sooner
// the processor reaches the next find's slot, so the common short key takes one block with its
// starting state as constants.
#if defined(__x86_64__)
// GCC 12's 512-bit intrinsics start their results from a self-initialised "undefined" value,
// which its own uninitialised-use check then reports once they are inlined here.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define STR_HASH_WIDE_TARGET                                                                    \
    __attribute__((target("avx512f,avx512bw,avx512vl,bmi"), no_sanitize_address, no_sanitize_thread))

// Lane i: the starting h as the i + 1 characters up to lane i shift it (bits beyond 31 dropped).
constexpr u32 HashStartShifted(u32 lane) { return 3 * (lane + 1) < 32 ? HASH_START_H << (3 * (lane + 1)) : 0; }
alignas(64) const u32 s_hashStartH[16] = {
    HashStartShifted(0),  HashStartShifted(1),  HashStartShifted(2),  HashStartShifted(3),
    HashStartShifted(4),  HashStartShifted(5),  HashStartShifted(6),  HashStartShifted(7),
    HashStartShifted(8),  HashStartShifted(9),  HashStartShifted(10), HashStartShifted(11),
    HashStartShifted(12), HashStartShifted(13), HashStartShifted(14), HashStartShifted(15),
};
alignas(64) const u32 s_hashEnterShift[16] = {3, 6, 9, 12, 15, 18, 21, 24, 27, 30, 33, 36, 39, 42, 45, 48};

// The h and a lanes of a block of characters (a-z folded), given the entering h (already
// shifted per lane) and a.
struct HashLanes {
    __m512i h, a;
};
STR_HASH_WIDE_TARGET inline __attribute__((always_inline)) HashLanes HashFoldBlock(__m256i chars, __m512i hEnter,
                                                                                  __m512i aEnter) {
    const __m512i zero = _mm512_setzero_si512();
    // The table index, h's low 4 bits, is c ^ (the character before) << 3 ^ the entering h's
    // lane. Folding a-z only clears bit 5, which it leaves alone, so the sums start from the
    // characters as read and run beside the scan of h instead of after it.
    const __m512i raw = _mm512_cvtepu16_epi32(chars);
    const __m512i index =
        _mm512_ternarylogic_epi32(raw, _mm512_slli_epi32(_mm512_alignr_epi32(raw, zero, 15), 3), hEnter, 0x96);
    __m512i a = _mm512_permutexvar_epi32(index, _mm512_load_si512((const void*)s_hashTable));
    a = _mm512_add_epi32(a, _mm512_alignr_epi32(a, zero, 15));
    a = _mm512_add_epi32(a, _mm512_alignr_epi32(a, zero, 14));
    a = _mm512_add_epi32(a, _mm512_alignr_epi32(a, zero, 12));
    a = _mm512_add_epi32(a, _mm512_alignr_epi32(a, zero, 8));

    const __mmask16 lower =
        _mm256_cmple_epu16_mask(_mm256_sub_epi16(chars, _mm256_set1_epi16('a')), _mm256_set1_epi16(25));
    const __m512i c = _mm512_cvtepu16_epi32(_mm256_mask_sub_epi16(chars, lower, chars, _mm256_set1_epi16(32)));
    __m512i h = _mm512_xor_si512(c, _mm512_slli_epi32(_mm512_alignr_epi32(c, zero, 15), 3));
    h = _mm512_xor_si512(h, _mm512_slli_epi32(_mm512_alignr_epi32(h, zero, 14), 6));
    h = _mm512_xor_si512(h, _mm512_slli_epi32(_mm512_alignr_epi32(h, zero, 12), 12));
    h = _mm512_ternarylogic_epi32(h, _mm512_slli_epi32(_mm512_alignr_epi32(h, zero, 8), 24), hEnter, 0x96);
    return {h, _mm512_add_epi32(a, aEnter)};
}

STR_HASH_WIDE_TARGET inline __attribute__((always_inline)) u32 HashXorLanes(__mmask16 lanes, HashLanes block) {
    const __m512i terms = _mm512_maskz_add_epi32(lanes, block.a, block.h);
    const __m256i x8 = _mm256_xor_si256(_mm512_castsi512_si256(terms), _mm512_extracti64x4_epi64(terms, 1));
    __m128i x4 = _mm_xor_si128(_mm256_castsi256_si128(x8), _mm256_extracti128_si256(x8, 1));
    x4 = _mm_xor_si128(x4, _mm_shuffle_epi32(x4, 0x4E));
    x4 = _mm_xor_si128(x4, _mm_shuffle_epi32(x4, 0xB1));
    return (u32)_mm_cvtsi128_si32(x4);
}

// The lanes of the next block to read: up to 16, within maxChars and the page.
inline __mmask16 HashBlockLanes(const char16_t* s, u32 maxChars) {
    if (((uintptr_t)s & 4095) <= 4096 - 32 && maxChars >= 16)
        return 0xFFFF;
    const u32 toPageEnd = (u32)(4096 - ((uintptr_t)s & 4095)) / 2;
    u32 count = maxChars < 16 ? maxChars : 16;
    count = count < toPageEnd ? count : toPageEnd;
    return (__mmask16)((1u << count) - 1);
}

STR_HASH_WIDE_TARGET u32 HashFoldWide(const char16_t* s, u32 maxChars) {
    if (((uintptr_t)s & 1) || !maxChars)  // a misaligned string: characters may straddle a page end
        return Hash<true>(s, maxChars);
    __mmask16 loaded = HashBlockLanes(s, maxChars);
    __m256i chars = _mm256_maskz_loadu_epi16(loaded, (const void*)s);
    u32 zeros = _mm256_mask_testn_epi16_mask(loaded, chars, chars);
    HashLanes block = HashFoldBlock(chars, _mm512_load_si512((const void*)s_hashStartH),
                                    _mm512_set1_epi32((int)HASH_START_A));
    // The lanes before the first terminator, or every lane read.
    u32 r = HASH_START_R ^ HashXorLanes((__mmask16)((_blsmsk_u32(zeros) >> 1) & loaded), block);
    // Longer keys, and keys cut by a page end: block after block from the last lane's state.
    while (!zeros) {
        const u32 count = (u32)__builtin_popcount(loaded);
        if (count == maxChars)
            break;
        const __m512i last = _mm512_set1_epi32((int)(count - 1));
        const __m512i h = _mm512_permutexvar_epi32(last, block.h);
        const __m512i a = _mm512_permutexvar_epi32(last, block.a);
        s += count;
        maxChars -= count;
        loaded = HashBlockLanes(s, maxChars);
        chars = _mm256_maskz_loadu_epi16(loaded, (const void*)s);
        zeros = _mm256_mask_testn_epi16_mask(loaded, chars, chars);
        block = HashFoldBlock(chars, _mm512_sllv_epi32(h, _mm512_load_si512((const void*)s_hashEnterShift)), a);
        r ^= HashXorLanes((__mmask16)((_blsmsk_u32(zeros) >> 1) & loaded), block);
    }
    return r;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

using HashFoldKernel = u32 (*)(const char16_t*, u32);

u32 HashFoldNarrow(const char16_t* s, u32 maxChars) { return Hash<true>(s, maxChars); }

u32 HashFoldResolve(const char16_t* s, u32 maxChars);
std::atomic<HashFoldKernel> s_hashFoldKernel{HashFoldResolve};

u32 HashFoldResolve(const char16_t* s, u32 maxChars) {
    HashFoldKernel kernel = HashFoldNarrow;
#if defined(__x86_64__)
    __builtin_cpu_init();  // may run before the runtime's own constructors
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl"))
        kernel = HashFoldWide;
#endif
    s_hashFoldKernel.store(kernel, std::memory_order_relaxed);
    return kernel(s, maxChars);
}

}  // namespace

u32 StrHashI(const char16_t* s, u32 maxChars) { return s_hashFoldKernel.load(std::memory_order_relaxed)(s, maxChars); }

void StrLower(char16_t* s, u32 chars) {
    for (u32 i = 0; i + 1 < chars && s[i]; ++i)
        s[i] = (char16_t)FoldLower(s[i]);
}

void StrLowerCopy(char16_t* dst, const char16_t* src, u32 dstChars) {
    u32 len = Copy(dst, src, dstChars);
    for (u32 i = 0; i < len; ++i)
        dst[i] = (char16_t)FoldLower(dst[i]);
}

char16_t StrCharToLower(char16_t ch) {
    if ((ch >= u'A' && ch <= u'Z') || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD))
        return (char16_t)(ch + 32);
    return ch;
}

char StrHexDigit(u32 v) { return "0123456789ABCDEF"[v & 15]; }

bool StrToken(const char16_t** cursor, char16_t* token, u32 tokenChars, const char16_t* separators) {
    u32 offset = 0;
    u32 chars = tokenChars;
    bool found = Token(cursor, separators, [&](char16_t ch) {
        if (offset + 1 < chars)
            token[offset++] = ch;
    });
    if (chars) {
        ASSERT(offset < chars);
        token[offset] = 0;
    }
    return found;
}

bool StrToken(char16_t** cursor, char16_t* token, u32 tokenChars, const char16_t* separators) {
    return StrToken(const_cast<const char16_t**>(cursor), token, tokenChars, separators);
}

bool StrTokenArray(const char16_t** cursor, TArray<char16_t>* destArray, const char16_t* separators) {
    ASSERT(!destArray->Count());
    bool found = Token(cursor, separators, [&](char16_t ch) { destArray->Add(ch, __FILE__, __LINE__); });
    destArray->Add(0, __FILE__, __LINE__);
    return found;
}

bool StrTokenArray(char16_t** cursor, TArray<char16_t>* destArray, const char16_t* separators) {
    return StrTokenArray(const_cast<const char16_t**>(cursor), destArray, separators);
}

const char* StrReadTerminated(const char** cursor, const void* end) {
    const char* start = *cursor;
    const char* stop = (const char*)end;
    if (start >= stop)
        return nullptr;
    const void* terminator = std::memchr(start, 0, (size_t)(stop - start));
    if (!terminator)
        return nullptr;
    *cursor = (const char*)terminator + 1;
    return start;
}

const char16_t* StrReadTerminated(const char16_t** cursor, const void* end) {
    // Packed buffers need not keep wide strings aligned: read the units bytewise.
    const u8* start = (const u8*)*cursor;
    const u8* stop = (const u8*)end;
    for (const u8* p = start; stop - p >= 2; p += 2) {
        if (!p[0] && !p[1]) {
            *cursor = (const char16_t*)(p + 2);
            return (const char16_t*)start;
        }
    }
    return nullptr;
}
