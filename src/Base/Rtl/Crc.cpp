#include "Base/Rtl/Crc.h"

#include "Base/Os/Err.h"

#include <atomic>
#include <bit>
#include <cstring>

#include <immintrin.h>

static_assert(std::endian::native == std::endian::little, "the table kernel reads words little-endian");

namespace {

constexpr u32 CRC_POLY = 0xEDB88320;  // reflected 0x04C11DB7

// Below this size the folding set-up costs more than the table kernel spends.
constexpr u32 CRC_CLMUL_MIN_BYTES = 128;  // and the folding needs 128 to start

// Lanes of the table kernel: a long buffer is cut into blocks of CRC_LANES runs of
// CRC_LANE_BYTES, whose chains of look-ups run side by side and are joined afterwards.
constexpr u32 CRC_LANES      = 4;
constexpr u32 CRC_LANE_BYTES = 256;

// m_table[k][n] is the state after the byte n followed by k zero bytes, so sixteen
// look-ups advance the state over sixteen bytes at once. m_shift[k][n] is the state
// 0 with byte k set to n, advanced over CRC_LANE_BYTES zero bytes: four look-ups move a
// lane's state to the end of the next lane.
struct CrcTables {
    u32 m_table[16][256];
    u32 m_shift[4][256];
};

constexpr CrcTables CrcMakeTables() {
    CrcTables tables{};
    for (u32 n = 0; n < 256; ++n) {
        u32 crc = n;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ ((crc & 1) ? CRC_POLY : 0);
        tables.m_table[0][n] = crc;
    }
    for (u32 k = 1; k < 16; ++k) {
        for (u32 n = 0; n < 256; ++n) {
            u32 prev = tables.m_table[k - 1][n];
            tables.m_table[k][n] = (prev >> 8) ^ tables.m_table[0][prev & 0xFF];
        }
    }
    // Advancing over zero bytes is linear in the state, so the four bytes of a state can
    // be moved separately; eight zero bytes at a time through the slicing tables.
    static_assert(CRC_LANE_BYTES % 8 == 0);
    for (u32 k = 0; k < 4; ++k) {
        for (u32 n = 0; n < 256; ++n) {
            u32 state = n << (8 * k);
            for (u32 i = 0; i < CRC_LANE_BYTES; i += 8) {
                u64 a = state;
                state = tables.m_table[7][a & 0xFF] ^ tables.m_table[6][(a >> 8) & 0xFF] ^
                        tables.m_table[5][(a >> 16) & 0xFF] ^ tables.m_table[4][(a >> 24) & 0xFF] ^
                        tables.m_table[3][0] ^ tables.m_table[2][0] ^ tables.m_table[1][0] ^
                        tables.m_table[0][0];
            }
            tables.m_shift[k][n] = state;
        }
    }
    return tables;
}

constexpr CrcTables s_crc = CrcMakeTables();
static_assert(s_crc.m_table[0][1] == 0x77073096 && s_crc.m_table[0][255] == 0x2D02EF8D);

inline u64 CrcLoad64(const u8* p) {
    u64 value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

// Eight bytes of one lane, already combined with the lane's state.
inline u32 CrcSlice8(u64 a) {
    const auto& t = s_crc.m_table;
    return t[7][a & 0xFF] ^ t[6][(a >> 8) & 0xFF] ^ t[5][(a >> 16) & 0xFF] ^ t[4][(a >> 24) & 0xFF] ^
           t[3][(a >> 32) & 0xFF] ^ t[2][(a >> 40) & 0xFF] ^ t[1][(a >> 48) & 0xFF] ^ t[0][a >> 56];
}

inline u32 CrcShiftLane(u32 state) {
    const auto& s = s_crc.m_shift;
    return s[0][state & 0xFF] ^ s[1][(state >> 8) & 0xFF] ^ s[2][(state >> 16) & 0xFF] ^ s[3][state >> 24];
}

// Advances the inverted running state (no pre- or post-inversion here).
u32 CrcUpdateTable(u32 state, const u8* p, size_t bytes) {
    const auto& t = s_crc.m_table;

    // One chain of look-ups waits on the previous one; three independent chains keep the
    // load ports busy. The state over lanes A, B, C is shift(shift(A) ^ B) ^ C, where B and
    // C start from 0 and shift advances a state over one lane of zero bytes.
    static_assert(CRC_LANES == 4);
    while (bytes >= CRC_LANES * CRC_LANE_BYTES) {
        u32 a = state, b = 0, c = 0, d = 0;
        for (u32 i = 0; i < CRC_LANE_BYTES; i += 8) {
            a = CrcSlice8(CrcLoad64(p + i) ^ a);
            b = CrcSlice8(CrcLoad64(p + CRC_LANE_BYTES + i) ^ b);
            c = CrcSlice8(CrcLoad64(p + 2 * CRC_LANE_BYTES + i) ^ c);
            d = CrcSlice8(CrcLoad64(p + 3 * CRC_LANE_BYTES + i) ^ d);
        }
        state = CrcShiftLane(CrcShiftLane(CrcShiftLane(a) ^ b) ^ c) ^ d;
        p += CRC_LANES * CRC_LANE_BYTES;
        bytes -= CRC_LANES * CRC_LANE_BYTES;
    }

    while (bytes >= 16) {
        u64 a = CrcLoad64(p) ^ state;
        u64 b = CrcLoad64(p + 8);
        state = t[15][a & 0xFF] ^ t[14][(a >> 8) & 0xFF] ^ t[13][(a >> 16) & 0xFF] ^
                t[12][(a >> 24) & 0xFF] ^ t[11][(a >> 32) & 0xFF] ^ t[10][(a >> 40) & 0xFF] ^
                t[9][(a >> 48) & 0xFF] ^ t[8][a >> 56] ^
                t[7][b & 0xFF] ^ t[6][(b >> 8) & 0xFF] ^ t[5][(b >> 16) & 0xFF] ^
                t[4][(b >> 24) & 0xFF] ^ t[3][(b >> 32) & 0xFF] ^ t[2][(b >> 40) & 0xFF] ^
                t[1][(b >> 48) & 0xFF] ^ t[0][b >> 56];
        p += 16;
        bytes -= 16;
    }
    while (bytes--)
        state = (state >> 8) ^ t[0][(state ^ *p++) & 0xFF];
    return state;
}

// Folding multiplies a 128-bit lane by x^D mod P, which moves it D bits further along the
// message without changing the remainder. The constants are bit-reflected and shifted left
// by one, because a carry-less product of reflected operands comes out one bit short:
//   CRC_FOLD_1024 = {x^(1024+32), x^(1024-32)} mod P, CRC_FOLD_128 = {x^(128+32), x^(128-32)} mod P.
constexpr long long CRC_FOLD_1024_LO = 0x1E88EF372;
constexpr long long CRC_FOLD_1024_HI = 0x14A7FE880;
constexpr long long CRC_FOLD_128_LO = 0x1751997D0;
constexpr long long CRC_FOLD_128_HI = 0x0CCAA009E;
// The same for the wide kernel's distances: 2048 bits (each lane of four 64-byte registers to
// the same lane 256 bytes on), 512 (one register to the next) and 384, 256 (the lanes of the
// last register onto its last lane, with CRC_FOLD_128 for the third).
constexpr long long CRC_FOLD_2048_LO = 0x11542778A;
constexpr long long CRC_FOLD_2048_HI = 0x1322D1430;
constexpr long long CRC_FOLD_512_LO = 0x154442BD4;
constexpr long long CRC_FOLD_512_HI = 0x1C6E41596;
constexpr long long CRC_FOLD_384_LO = 0x03DB1ECDC;
constexpr long long CRC_FOLD_384_HI = 0x174359406;
constexpr long long CRC_FOLD_256_LO = 0x0F1DA05AA;
constexpr long long CRC_FOLD_256_HI = 0x15A546366;

__attribute__((target("pclmul"))) inline __m128i CrcFold(__m128i x, __m128i k, __m128i next) {
    __m128i lo = _mm_clmulepi64_si128(x, k, 0x00);
    __m128i hi = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(lo, hi), next);
}

inline __m128i CrcLoad128(const u8* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Folds the last accumulator over the remaining whole 16-byte blocks; the accumulator is then a
// 16-byte message with the same remainder as everything before it, which the table kernel
// reduces, starting from a zero state, before it takes the tail.
__attribute__((target("pclmul"))) inline u32 CrcFinishClmul(__m128i folded, const u8* p, u32 bytes) {
    const __m128i fold128 = _mm_set_epi64x(CRC_FOLD_128_HI, CRC_FOLD_128_LO);
    while (bytes >= 16) {
        folded = CrcFold(folded, fold128, CrcLoad128(p));
        p += 16;
        bytes -= 16;
    }
    alignas(16) u8 lane[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane), folded);
    u32 state = CrcUpdateTable(0, lane, sizeof(lane));
    return ~CrcUpdateTable(state, p, bytes);
}

#define CRC_WIDE_TARGET __attribute__((target("pclmul,avx512f,avx512vl,vpclmulqdq")))

// CrcFold on the four 128-bit lanes of a 512-bit register at once.
CRC_WIDE_TARGET inline __m512i CrcFoldWide(__m512i x, __m512i k, __m512i next) {
    const __m512i lo = _mm512_clmulepi64_epi128(x, k, 0x00);
    const __m512i hi = _mm512_clmulepi64_epi128(x, k, 0x11);
    return _mm512_ternarylogic_epi64(lo, hi, next, 0x96);  // lo ^ hi ^ next
}

CRC_WIDE_TARGET inline __m512i CrcLoad512(const u8* p) {
    return _mm512_loadu_si512(p);
}

// Below this the 512-bit set-up costs more than it saves.
constexpr u32 CRC_WIDE_MIN_BYTES = 512;

using CrcKernel = u32 (*)(u32 seed, const void* data, u32 bytes);

u32 CrcResolve(u32 seed, const void* data, u32 bytes);

// Starts at the resolver, so a checksum taken during static initialisation of another
// module still finds a kernel; the first call settles it for the process.
std::atomic<CrcKernel> s_kernel{CrcResolve};

u32 CrcResolve(u32 seed, const void* data, u32 bytes) {
    CrcKernel kernel = CrcClmulWideSupported() ? CrcComputeClmulWide
                       : CrcClmulSupported()   ? CrcComputeClmul
                                               : CrcComputeGeneric;
    s_kernel.store(kernel, std::memory_order_relaxed);
    return kernel(seed, data, bytes);
}

}  // namespace

bool CrcClmulSupported() {
    __builtin_cpu_init();  // may run before the runtime's own constructors
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

bool CrcClmulWideSupported() {
    // The runtime's checks of the 512-bit features include the system's saving of their registers.
    return CrcClmulSupported() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("vpclmulqdq");
}

u32 CrcComputeGeneric(u32 seed, const void* data, u32 bytes) {
    ASSERT(data || !bytes);
    return ~CrcUpdateTable(~seed, static_cast<const u8*>(data), bytes);
}

__attribute__((target("pclmul"))) u32 CrcComputeClmul(u32 seed, const void* data, u32 bytes) {
    ASSERT(data || !bytes);
    const u8* p = static_cast<const u8*>(data);
    if (bytes < CRC_CLMUL_MIN_BYTES)
        return ~CrcUpdateTable(~seed, p, bytes);

    const __m128i fold1024 = _mm_set_epi64x(CRC_FOLD_1024_HI, CRC_FOLD_1024_LO);
    const __m128i fold128 = _mm_set_epi64x(CRC_FOLD_128_HI, CRC_FOLD_128_LO);

    // The inverted seed enters as the first four message bytes; from there on the lanes
    // carry a message that is congruent to the data read so far. Eight accumulators keep enough
    // multiplies in flight to hide their latency.
    __m128i x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = CrcLoad128(p + 16 * i);
    x[0] = _mm_xor_si128(x[0], _mm_cvtsi32_si128((int)~seed));
    p += 128;
    bytes -= 128;

    while (bytes >= 128) {
        for (int i = 0; i < 8; ++i)
            x[i] = CrcFold(x[i], fold1024, CrcLoad128(p + 16 * i));
        p += 128;
        bytes -= 128;
    }

    __m128i folded = x[0];
    for (int i = 1; i < 8; ++i)
        folded = CrcFold(folded, fold128, x[i]);
    return CrcFinishClmul(folded, p, bytes);
}

CRC_WIDE_TARGET u32 CrcComputeClmulWide(u32 seed, const void* data, u32 bytes) {
    ASSERT(data || !bytes);
    const u8* p = static_cast<const u8*>(data);
    if (bytes < CRC_WIDE_MIN_BYTES)
        return CrcComputeClmul(seed, p, bytes);

    // Four registers of four lanes: sixteen folds in flight, as the narrow kernel's eight.
    const __m512i fold2048 = _mm512_set_epi64(CRC_FOLD_2048_HI, CRC_FOLD_2048_LO, CRC_FOLD_2048_HI, CRC_FOLD_2048_LO,
                                              CRC_FOLD_2048_HI, CRC_FOLD_2048_LO, CRC_FOLD_2048_HI, CRC_FOLD_2048_LO);
    const __m512i fold512  = _mm512_set_epi64(CRC_FOLD_512_HI, CRC_FOLD_512_LO, CRC_FOLD_512_HI, CRC_FOLD_512_LO,
                                              CRC_FOLD_512_HI, CRC_FOLD_512_LO, CRC_FOLD_512_HI, CRC_FOLD_512_LO);
    __m512i x[4];
    for (int i = 0; i < 4; ++i)
        x[i] = CrcLoad512(p + 64 * i);
    x[0] = _mm512_xor_si512(x[0], _mm512_zextsi128_si512(_mm_cvtsi32_si128((int)~seed)));
    p += 256;
    bytes -= 256;

    while (bytes >= 256) {
        for (int i = 0; i < 4; ++i)
            x[i] = CrcFoldWide(x[i], fold2048, CrcLoad512(p + 64 * i));
        p += 256;
        bytes -= 256;
    }

    __m512i wide = x[0];
    for (int i = 1; i < 4; ++i)
        wide = CrcFoldWide(wide, fold512, x[i]);
    while (bytes >= 64) {
        wide = CrcFoldWide(wide, fold512, CrcLoad512(p));
        p += 64;
        bytes -= 64;
    }

    // The lanes onto the last one: each moves as far as the lanes behind it reach.
    alignas(64) u8 lanes[64];
    _mm512_store_si512(lanes, wide);
    __m128i folded = CrcLoad128(lanes + 48);
    folded = CrcFold(CrcLoad128(lanes), _mm_set_epi64x(CRC_FOLD_384_HI, CRC_FOLD_384_LO), folded);
    folded = CrcFold(CrcLoad128(lanes + 16), _mm_set_epi64x(CRC_FOLD_256_HI, CRC_FOLD_256_LO), folded);
    folded = CrcFold(CrcLoad128(lanes + 32), _mm_set_epi64x(CRC_FOLD_128_HI, CRC_FOLD_128_LO), folded);
    return CrcFinishClmul(folded, p, bytes);
}

u32 CrcCompute(u32 seed, const void* data, u32 bytes) {
    ASSERT(data || !bytes);
    return s_kernel.load(std::memory_order_relaxed)(seed, data, bytes);
}
