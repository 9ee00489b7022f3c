// SHA-1 and SHA-256 compression kernels: the portable twins and the SHA extension kernels.
#include "Base/Crypt/Crypt.h"

#include <cpuid.h>
#include <immintrin.h>

#include <atomic>
#include <bit>
#include <utility>

namespace {

// Compresses whole 64-byte blocks into a SHA-1 or SHA-256 state; padding is the caller's work.
// CptSha1Blocks and CptSha256Blocks call through one atomic pointer each, which starts at a
// resolver. The first call tests the processor, stores the portable or the SHA extension kernel
// and runs it, and later calls go straight to that kernel. Both kinds take and return the state as
// plain words in the same order, so they can be exchanged between calls; the extension kernels
// rearrange the lanes only on entry and exit.
inline u32 LoadBe32(const u8* p) {
    return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | (u32)p[3];
}

// --- SHA-1 portable ---------------------------------------------------------------------

void Sha1Block(u32 state[5], const u8* p) {
    u32 w[16];
    for (u32 t = 0; t < 16; ++t)
        w[t] = LoadBe32(p + 4 * t);
    u32 a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];

    // A 16-word ring of the schedule keeps the working set in registers.
#define SHA1_W(t) (t < 16 ? w[t] : (w[t & 15] = std::rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1)))
// From t = 16 on SHA1_W also writes: at t = 16 it combines slots 13, 8, 2 and 0 and replaces slot
// 0, the oldest word. It must therefore be evaluated exactly once per step, with t rising by one.
#define SHA1_STEP(f, k, t)                                          \
    {                                                               \
        u32 temp = std::rotl(a, 5) + (f) + e + (k) + SHA1_W(t);    \
        e = d;                                                      \
        d = c;                                                      \
        c = std::rotl(b, 30);                                       \
        b = a;                                                      \
        a = temp;                                                   \
    }
#pragma GCC unroll 20
    // The expression picks the bit of c where b is 1 and the bit of d where b is 0, without
    // needing a NOT.
    for (u32 t = 0; t < 20; ++t)
        SHA1_STEP(d ^ (b & (c ^ d)), 0x5A827999u, t);
#pragma GCC unroll 20
    for (u32 t = 20; t < 40; ++t)
        SHA1_STEP(b ^ c ^ d, 0x6ED9EBA1u, t);
#pragma GCC unroll 20
    // Majority of b, c and d: a result bit is 1 when at least two of the three are.
    for (u32 t = 40; t < 60; ++t)
        SHA1_STEP((b & c) | (d & (b | c)), 0x8F1BBCDCu, t);
#pragma GCC unroll 20
    for (u32 t = 60; t < 80; ++t)
        SHA1_STEP(b ^ c ^ d, 0xCA62C1D6u, t);
#undef SHA1_STEP
#undef SHA1_W

    // The working variables are added to the state the block began with, not stored over it; this
    // sum is the input of the next block.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
}

// --- SHA-256 portable -------------------------------------------------------------------

alignas(16) constexpr u32 SHA256_K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

void Sha256Block(u32 state[8], const u8* p) {
    // Sixteen slots serve all 64 steps. From step 16 on, slot t & 15 still holds word t - 16 and
    // is updated in place: at t = 16 slot 0 gains words 1, 14 and 9, the first two through the
    // sigma functions.
    u32 w[16];
    for (u32 t = 0; t < 16; ++t)
        w[t] = LoadBe32(p + 4 * t);
    u32 a = state[0], b = state[1], c = state[2], d = state[3];
    u32 e = state[4], f = state[5], g = state[6], h = state[7];

    // The eight working variables rotate by renaming in the step's arguments, not by moves.
#define SHA256_STEP(a, b, c, d, e, f, g, h, step)                                                         \
    {                                                                                                     \
        const u32 t = (step);                                                                             \
        if (t >= 16) {                                                                                    \
            u32 w15 = w[(t + 1) & 15], w2 = w[(t + 14) & 15];                                             \
            w[t & 15] += (std::rotr(w15, 7) ^ std::rotr(w15, 18) ^ (w15 >> 3)) + w[(t + 9) & 15] +        \
                         (std::rotr(w2, 17) ^ std::rotr(w2, 19) ^ (w2 >> 10));                            \
        }                                                                                                 \
        u32 t1 = h + (std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25)) + (g ^ (e & (f ^ g))) +      \
                 SHA256_K[t] + w[t & 15];                                                                 \
        d += t1;                                                                                          \
        h = t1 + (std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22)) + ((a & b) | (c & (a | b)));    \
    }
#pragma GCC unroll 8
    for (u32 round = 0; round < 64; round += 8) {
        // Each step leaves the new e in its d and the new a in its h, so the next call passes the
        // names shifted by one: step 1 names h as its a and d as its e. After eight steps the
        // names are back in place, which is why the loop advances by 8.
        SHA256_STEP(a, b, c, d, e, f, g, h, round + 0);
        SHA256_STEP(h, a, b, c, d, e, f, g, round + 1);
        SHA256_STEP(g, h, a, b, c, d, e, f, round + 2);
        SHA256_STEP(f, g, h, a, b, c, d, e, round + 3);
        SHA256_STEP(e, f, g, h, a, b, c, d, round + 4);
        SHA256_STEP(d, e, f, g, h, a, b, c, round + 5);
        SHA256_STEP(c, d, e, f, g, h, a, b, round + 6);
        SHA256_STEP(b, c, d, e, f, g, h, a, round + 7);
    }
#undef SHA256_STEP

    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
    state[4] += e;
    state[5] += f;
    state[6] += g;
    state[7] += h;
}

// --- SHA extension kernels --------------------------------------------------------------

#define SHA_NI_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// One group of four SHA-1 rounds; G is the group number 0..19, m the four newest schedule
// vectors indexed modulo 4, e the E input of this group, prev the ABCD of the group before.
template <int G>
SHA_NI_TARGET inline void Sha1Group(__m128i& abcd, __m128i& e, __m128i& prev, __m128i (&m)[4]) {
    // Groups 0..3 use the message itself. From group 4 on, the oldest vector is replaced by the
    // next four words: group 4 builds words 16..19 in m[0] from words 0..15.
    if constexpr (G >= 4)
        m[G % 4] = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(m[G % 4], m[(G + 1) % 4]), m[(G + 2) % 4]),
                                      m[(G + 3) % 4]);
    // E is the A of four rounds earlier rotated by 30, so it comes from prev, and the instruction
    // adds the schedule words in the same go. Group 0 has no prev; its caller has already added
    // m[0].
    if constexpr (G > 0)
        e = _mm_sha1nexte_epu32(prev, m[G % 4]);
    prev = abcd;
    // G / 5 selects the round function and constant, 0..3 for each run of 20 rounds. The
    // instruction takes it as an immediate, so G has to be a template argument.
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
}

// The comma fold runs the groups strictly left to right, which they need because each reads the
// state and schedule the one before it left.
template <int... G>
SHA_NI_TARGET inline void Sha1Groups(__m128i& abcd, __m128i& e, __m128i& prev, __m128i (&m)[4],
                                     std::integer_sequence<int, G...>) {
    (Sha1Group<G>(abcd, e, prev, m), ...);
}

template <int G>
SHA_NI_TARGET inline void Sha256Group(__m128i& abef, __m128i& cdgh, __m128i (&m)[4]) {
    // The alignr picks the words seven back: for group 4 it joins words 8..11 and 12..15 into
    // 9..12, as needed for words 16..19.
    if constexpr (G >= 4)
        m[G % 4] = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(m[G % 4], m[(G + 1) % 4]), _mm_alignr_epi8(m[(G + 3) % 4], m[(G + 2) % 4], 4)),
            m[(G + 3) % 4]);
    // The aligned load depends on SHA256_K being aligned to 16 bytes; 4 * G words keep each group
    // on such a boundary.
    __m128i msg = _mm_add_epi32(m[G % 4], _mm_load_si128((const __m128i*)(SHA256_K + 4 * G)));
    // Each instruction does two rounds with the two low words of msg, and the shuffle brings the
    // high pair down for the second. The old ABEF is the CDGH of two rounds later, so the
    // variables trade roles after the first instruction and are back in their own after the
    // second.
    cdgh = _mm_sha256rnds2_epu32(cdgh, abef, msg);
    abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(msg, 0x0E));
}

template <int... G>
SHA_NI_TARGET inline void Sha256Groups(__m128i& abef, __m128i& cdgh, __m128i (&m)[4], std::integer_sequence<int, G...>) {
    (Sha256Group<G>(abef, cdgh, m), ...);
}

}  // namespace

void CptSha1BlocksGeneric(u32 state[5], const u8* data, size_t blocks) {
    for (; blocks; --blocks, data += 64)
        Sha1Block(state, data);
}

void CptSha256BlocksGeneric(u32 state[8], const u8* data, size_t blocks) {
    for (; blocks; --blocks, data += 64)
        Sha256Block(state, data);
}

SHA_NI_TARGET void CptSha1BlocksShaNi(u32 state[5], const u8* data, size_t blocks) {
    // Reverses all 16 bytes, which both converts the big-endian words and puts the first word in
    // the highest lane, where the SHA-1 instructions expect it.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // The instructions keep A in the highest lane and E in the highest lane of its own vector.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0x1B);
    __m128i e0   = _mm_set_epi32((int)state[4], 0, 0, 0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abcdSave = abcd;
        const __m128i e0Save   = e0;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * i)), byteSwap);
        // Stands in for the step that Sha1Group leaves out for group 0: E plus the first schedule
        // words.
        __m128i e = _mm_add_epi32(e0, m[0]);
        __m128i prev;
        Sha1Groups(abcd, e, prev, m, std::make_integer_sequence<int, 20>{});
        // prev is ABCD before the last four rounds, so its rotated A is the final E; passing
        // e0Save instead of a schedule vector adds the block's starting E to it.
        e0   = _mm_sha1nexte_epu32(prev, e0Save);
        abcd = _mm_add_epi32(abcd, abcdSave);
    }
    _mm_storeu_si128((__m128i*)state, _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = (u32)_mm_extract_epi32(e0, 3);
}

SHA_NI_TARGET void CptSha256BlocksShaNi(u32 state[8], const u8* data, size_t blocks) {
    // Swaps bytes within each word only. Unlike the SHA-1 kernel, the first word stays in the
    // lowest lane, matching the order of SHA256_K.
    const __m128i byteSwap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // The round instruction wants the state as the lane pairs ABEF and CDGH.
    __m128i tmp  = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)state), 0xB1);   // CDAB
    __m128i cdgh = _mm_shuffle_epi32(_mm_loadu_si128((const __m128i*)(state + 4)), 0x1B);  // EFGH
    // Takes AB from the low half of tmp and EF from the high half of cdgh. It has to come before
    // the blend, which overwrites EF with CD.
    __m128i abef = _mm_alignr_epi8(tmp, cdgh, 8);
    cdgh = _mm_blend_epi16(cdgh, tmp, 0xF0);
    for (; blocks; --blocks, data += 64) {
        const __m128i abefSave = abef;
        const __m128i cdghSave = cdgh;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] = _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)(data + 16 * i)), byteSwap);
        Sha256Groups(abef, cdgh, m, std::make_integer_sequence<int, 16>{});
        abef = _mm_add_epi32(abef, abefSave);
        cdgh = _mm_add_epi32(cdgh, cdghSave);
    }
    tmp  = _mm_shuffle_epi32(abef, 0x1B);   // FEBA
    cdgh = _mm_shuffle_epi32(cdgh, 0xB1);   // DCHG
    _mm_storeu_si128((__m128i*)state, _mm_blend_epi16(tmp, cdgh, 0xF0));        // DCBA
    _mm_storeu_si128((__m128i*)(state + 4), _mm_alignr_epi8(cdgh, tmp, 8));   // HGFE
}

// The SHA flag alone is not enough: the kernels also use byte shuffles and alignr from SSSE3, and
// blend and extract from SSE4.1.
bool CptShaNiSupported() {
#if defined(__clang__)
    // clang's feature test does not know "sha" yet: ask the processor itself.
    unsigned eax, ebx, ecx, edx;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(ecx & bit_SSSE3) || !(ecx & bit_SSE4_1))
        return false;
    // Leaf 7 may not exist on an older processor; __get_cpuid_count then returns 0 and the answer
    // is false.
    return __get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) && (ebx & bit_SHA);
#else
    __builtin_cpu_init();  // may run before the runtime's own constructors
    return __builtin_cpu_supports("sha") && __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("sse4.1");
#endif
}

namespace {

using Sha1Kernel   = void (*)(u32*, const u8*, size_t);
using Sha256Kernel = void (*)(u32*, const u8*, size_t);

void Sha1Resolve(u32* state, const u8* data, size_t blocks);
void Sha256Resolve(u32* state, const u8* data, size_t blocks);

// Start at the resolvers, so a digest taken during static initialisation still finds a kernel.
std::atomic<Sha1Kernel>   s_sha1{Sha1Resolve};
std::atomic<Sha256Kernel> s_sha256{Sha256Resolve};

// Threads that arrive here together each run the test, reach the same choice and store the same
// pointer. Relaxed order is enough because the pointer leads only to code and publishes no other
// data.
void Sha1Resolve(u32* state, const u8* data, size_t blocks) {
    Sha1Kernel kernel = CptShaNiSupported() ? CptSha1BlocksShaNi : CptSha1BlocksGeneric;
    s_sha1.store(kernel, std::memory_order_relaxed);
    kernel(state, data, blocks);
}

// Has its own pointer, so the first SHA-256 call resolves separately from SHA-1. The blocks that
// triggered it are hashed here too, so the caller need not call again.
void Sha256Resolve(u32* state, const u8* data, size_t blocks) {
    Sha256Kernel kernel = CptShaNiSupported() ? CptSha256BlocksShaNi : CptSha256BlocksGeneric;
    s_sha256.store(kernel, std::memory_order_relaxed);
    kernel(state, data, blocks);
}

}  // namespace

void CptSha1Blocks(u32 state[5], const u8* data, size_t blocks) {
    s_sha1.load(std::memory_order_relaxed)(state, data, blocks);
}

void CptSha256Blocks(u32 state[8], const u8* data, size_t blocks) {
    s_sha256.load(std::memory_order_relaxed)(state, data, blocks);
}
