/*
 * Checks CBigNum against OpenSSL's BIGNUM and against small tables worked by hand. The random
 * tests draw operands from a generator with a fixed seed, run the operation on both sides and
 * compare through ToBn, FromBn and ExpectEqualBn, so a failing case comes back on the next run.
 * Other tests pin what OpenSSL has no counterpart for: the word layout, results that overwrite
 * their inputs, the random draw and its seed, the stack after a power or a draw, and the
 * assertions on misuse. The loops stop at the first failing case to keep the output short.
 */
#include "Base/Crypt/BigNum.h"

#include "CryptStackProbe.h"
#include "Support/TestData.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Lets a unique_ptr release the number through OpenSSL's own call, so a test that returns early
// from an ASSERT still frees it.
struct BnFree {
    void operator()(BIGNUM* bn) const { BN_free(bn); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

struct CtxFree {
    void operator()(BN_CTX* ctx) const { BN_CTX_free(ctx); }
};

// Both sides hold the least significant byte first, so the bytes pass over unchanged, and zero
// bytes above the top one do not alter the value. The null last argument makes OpenSSL allocate
// the number, which the returned Bn then owns.
Bn ToBn(const CBigNum& a) {
    u32         bytes;
    const void* data = a.AsBytes(&bytes);
    return Bn(BN_lebin2bn((const unsigned char*)data, (int)bytes, nullptr));
}

// The extra byte gives zero, which has no bytes of its own, a buffer that is not empty. The
// padding fills it with 0 at the top, and CBigNum drops it when it normalises.
CBigNum FromBn(const BIGNUM* bn) {
    std::vector<unsigned char> bytes(BN_num_bytes(bn) + 1);
    BN_bn2lebinpad(bn, bytes.data(), (int)bytes.size());
    return CBigNum((u32)bytes.size(), bytes.data());
}

// A number of exactly the given bits (top bit set), optionally odd.
CBigNum RandomNumber(std::mt19937& rng, u32 bits, bool odd = false) {
    if (!bits)
        return CBigNum();
    std::vector<u8> bytes((bits + 7) / 8);
    for (u8& b : bytes)
        b = (u8)rng();
    // Trims the top byte and sets its highest wanted bit. For 10 bits there are 2 bytes and topBit
    // is 1: the mask is 3 and the set bit is 2, so the top byte is 2 or 3 and the number lies in
    // 512 to 1023.
    const u32 topBit = (bits - 1) % 8;
    bytes.back() = (u8)((bytes.back() & ((2u << topBit) - 1)) | (1u << topBit));
    if (odd)
        bytes[0] |= 1;
    return CBigNum((u32)bytes.size(), bytes.data());
}

// Compares in both directions on purpose. BN_cmp sees the value alone, so it would accept a result
// with a zero word left on top; Compare looks at the word count first and fails such a result.
void ExpectEqualBn(const CBigNum& ours, const BIGNUM* theirs) {
    Bn mine = ToBn(ours);
    EXPECT_EQ(BN_cmp(mine.get(), theirs), 0) << "ours " << BN_bn2hex(mine.get()) << "\nBN   " << BN_bn2hex(theirs);
    EXPECT_EQ(ours.Compare(FromBn(theirs)), 0);
}

std::vector<u32> WordsOf(const CBigNum& a) {
    return std::vector<u32>(a.Words(), a.Words() + a.Count());
}

TEST(BigNum, FromBytesFillsWordsLittleEndianAndNormalises) {
    struct Row {
        std::vector<u8>  bytes;
        std::vector<u32> words;
    };
    const Row rows[] = {
        {{1, 2, 3, 4, 5}, {0x04030201, 0x05}},
        {{0, 0, 0, 0}, {}},
        {{}, {}},
        {{0xFF, 0, 0, 0, 0, 0, 0}, {0xFF}},
        {{0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0x80}, {0x12345678, 0x80000000}},
    };
    for (const Row& row : rows) {
        CBigNum a((u32)row.bytes.size(), row.bytes.data());
        EXPECT_EQ(WordsOf(a), row.words);
        // Starts at a value no row expects, so that an AsBytes that leaves the count unwritten for
        // zero is noticed.
        u32 bytes = 99;
        a.AsBytes(&bytes);
        EXPECT_EQ(bytes, 4 * row.words.size());
    }
}

TEST(BigNum, AsBytesGivesWholeWordsEvenAboveTheTopByte) {
    const u8 data[] = {1, 2, 3, 4, 5};
    CBigNum  a(5, data);
    u32      bytes;
    const u8* out = (const u8*)a.AsBytes(&bytes);
    ASSERT_EQ(bytes, 8u);
    const u8 expected[] = {1, 2, 3, 4, 5, 0, 0, 0};
    EXPECT_EQ(std::vector<u8>(out, out + 8), std::vector<u8>(expected, expected + 8));
}

// In the third row two words beat one although that one is all ones; in the fourth the top words
// are equal and the low words, 1 against 2, decide. Each pair is also compared the other way
// round, where the sign must flip.
TEST(BigNum, CompareOrdersByWordCountThenFromTheTop) {
    struct Row {
        std::vector<u8> a, b;
        int             expected;
    };
    const Row rows[] = {
        {{}, {}, 0},
        {{}, {1}, -1},
        {{1, 0, 0, 0, 1}, {0xFF, 0xFF, 0xFF, 0xFF}, 1},
        {{1, 0, 0, 0, 2}, {2, 0, 0, 0, 2}, -1},
        {{7, 0, 0, 0, 2}, {7, 0, 0, 0, 2}, 0},
    };
    for (const Row& row : rows) {
        CBigNum a((u32)row.a.size(), row.a.data()), b((u32)row.b.size(), row.b.data());
        EXPECT_EQ(a.Compare(b), row.expected);
        EXPECT_EQ(b.Compare(a), -row.expected);
    }
}

TEST(BigNum, ArithmeticAgreesWithOpenSsl) {
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    std::mt19937                     rng(1132);
    for (int i = 0; i < 2000; ++i) {
        CBigNum a = RandomNumber(rng, rng() % 1100);
        CBigNum b = RandomNumber(rng, rng() % 1100);
        Bn      ba = ToBn(a), bb = ToBn(b), expected(BN_new()), rem(BN_new());

        // One result object serves the product, the square and both shifts, so words left from a
        // longer earlier result would show up in the next comparison.
        CBigNum r;
        r.Multiply(a, b);
        BN_mul(expected.get(), ba.get(), bb.get(), ctx.get());
        ExpectEqualBn(r, expected.get());

        r.Square(a);
        BN_sqr(expected.get(), ba.get(), ctx.get());
        ExpectEqualBn(r, expected.get());

        // Shifts stay below the 32 bits of a word, as ShiftLeft asserts.
        const u32 shift = rng() % 32;
        r.ShiftLeft(a, shift);
        BN_lshift(expected.get(), ba.get(), (int)shift);
        ExpectEqualBn(r, expected.get());
        r.ShiftRight(a, shift);
        BN_rshift(expected.get(), ba.get(), (int)shift);
        ExpectEqualBn(r, expected.get());

        // A draw of 0 bits gives a zero b, which Divide rejects with an assertion.
        if (b.Count()) {
            CBigNum q, m;
            CBigNum::Divide(a, b, &q, &m);
            BN_div(expected.get(), rem.get(), ba.get(), bb.get(), ctx.get());
            ExpectEqualBn(q, expected.get());
            ExpectEqualBn(m, rem.get());
        }
        if (HasFailure())
            break;
    }
}

// Knuth D's rare add-back step needs a trial quotient one too large: divisors just above a
// power of the word base and dividends of runs of all-ones words reach it.
TEST(BigNum, DivideAgreesWithOpenSslOnAddBackPatterns) {
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    std::mt19937                     rng(5);
    const u32                        patterns[] = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    for (int i = 0; i < 20000; ++i) {
        // Dividends have 2 to 7 words and divisors 2 to 4, so a dividend shorter than its divisor,
        // with quotient zero, occurs too.
        std::vector<u32> aw(2 + rng() % 6), bw(2 + rng() % 3);
        for (u32& w : aw)
            w = patterns[rng() % 6];
        for (u32& w : bw)
            w = patterns[rng() % 6];
        // Keeps the divisor's top word from being zero, so the divisor is valid and keeps its full
        // word count. It also turns 0x80000000 into 0x80000001.
        bw.back() |= 1;
        CBigNum a((u32)aw.size() * 4, aw.data()), b((u32)bw.size() * 4, bw.data()), q, m;
        CBigNum::Divide(a, b, &q, &m);
        Bn ba = ToBn(a), bb = ToBn(b), eq(BN_new()), em(BN_new());
        BN_div(eq.get(), em.get(), ba.get(), bb.get(), ctx.get());
        ExpectEqualBn(q, eq.get());
        ExpectEqualBn(m, em.get());
        if (HasFailure())
            break;
    }
}

TEST(BigNum, ResultsMayBeTheirOwnInputs) {
    std::mt19937 rng(9);
    CBigNum      a = RandomNumber(rng, 300), b = RandomNumber(rng, 200), expected;

    expected.Multiply(a, b);
    CBigNum r(a);
    r.Multiply(r, b);
    EXPECT_EQ(r.Compare(expected), 0);

    expected.Square(a);
    r.Copy(a);
    r.Square(r);
    EXPECT_EQ(r.Compare(expected), 0);

    CBigNum q, m;
    // Separate outputs give the reference values. The two calls after it overwrite the dividend
    // with one result each and pass null for the other, since both outputs may not be the same
    // object.
    CBigNum::Divide(a, b, &q, &m);
    r.Copy(a);
    CBigNum::Divide(r, b, &r, nullptr);
    EXPECT_EQ(r.Compare(q), 0);
    r.Copy(a);
    CBigNum::Divide(r, b, nullptr, &r);
    EXPECT_EQ(r.Compare(m), 0);

    expected.ShiftLeft(a, 13);
    r.Copy(a);
    r.ShiftLeft(r, 13);
    EXPECT_EQ(r.Compare(expected), 0);
}

TEST(BigNum, SetBitRangeAgreesWithOpenSsl) {
    // Rows are first bit and number of bits. {3, 29} ends exactly at bit 31, while {3, 30} spills
    // one bit into the next word; {64, 65} starts on a word boundary and ends with a single bit in
    // word 4.
    const u32 rows[][2] = {{0, 0}, {5, 0}, {0, 1}, {0, 32}, {31, 1}, {3, 29}, {3, 30}, {32, 32}, {17, 100}, {64, 65}};
    for (const auto& row : rows) {
        // The old value 7 must vanish: the rows with no bits expect zero.
        CBigNum r(7);
        r.SetBitRange(row[0], row[1]);
        Bn expected(BN_new());
        BN_zero(expected.get());
        for (u32 i = 0; i < row[1]; ++i)
            BN_set_bit(expected.get(), (int)(row[0] + i));
        ExpectEqualBn(r, expected.get());
    }
}

// Runs random powers against BN_mod_exp, through PowModPlain or PowMod. The modulus is up to two
// bits shorter than asked, which keeps the word count at the sizes used here.
void CheckPowMod(bool plain, u32 bits, int cases, u32 seed) {
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    std::mt19937                     rng(seed);
    for (int i = 0; i < cases; ++i) {
        const bool odd = i % 4 != 3;  // a quarter of the moduli are even
        CBigNum    modulus = RandomNumber(rng, bits - rng() % 3, odd);
        if (!odd) {
            u32         bytes;
            const u8*   data = (const u8*)modulus.AsBytes(&bytes);
            // Clears bit 0 in a copy, because AsBytes gives read-only access and FromBytes then
            // rewrites the number. The top bit stays set, so the modulus cannot become zero.
            std::vector<u8> even(data, data + bytes);
            even[0] &= 0xFE;
            modulus.FromBytes(bytes, even.data());
        }
        // Each eighth base is 40 bits longer than the nominal size, hence larger than the modulus;
        // the others run from zero up to full size.
        CBigNum base = RandomNumber(rng, i % 8 == 0 ? bits + 40 : rng() % (bits + 1));
        // Each fifth exponent is short, 0 to 69 bits, and may be zero; the others are within 7
        // bits of full size.
        CBigNum exponent = RandomNumber(rng, i % 5 == 0 ? rng() % 70 : bits - rng() % 8);
        CBigNum result;
        if (plain)
            CBigNum::PowModPlain(&result, base, exponent, modulus);
        else
            CBigNum::PowMod(&result, base, exponent, modulus);
        Bn expected(BN_new()), bb = ToBn(base), be = ToBn(exponent), bm = ToBn(modulus);
        ASSERT_EQ(BN_mod_exp(expected.get(), bb.get(), be.get(), bm.get(), ctx.get()), 1);
        ExpectEqualBn(result, expected.get());
        if (::testing::Test::HasFailure())
            return;
    }
}

// Under the sanitizers a fifth of the random cases: every kind of modulus, base and exponent the
// pattern draws still comes up a hundred times or more.
constexpr int kPowModCases = kSanitizedBuild ? 1000 : 5000;

TEST(BigNum, PowModAgreesWithOpenSslAt512Bits) {
    CheckPowMod(false, 512, kPowModCases, 512);
}

TEST(BigNum, PowModAgreesWithOpenSslAt1024Bits) {
    CheckPowMod(false, 1024, kPowModCases, 1024);
}

// Sizes with an unrolled kernel of their own (256, 2048 bits) and sizes with the general one.
TEST(BigNum, PowModAgreesWithOpenSslAtOtherSizes) {
    // The 2048-bit size gets 12 cases because the cost of a power climbs steeply with its size;
    // three of them still have an even modulus.
    for (u32 bits : {40u, 64u, 200u, 256u, 600u, 2048u})
        CheckPowMod(false, bits, bits > 1024 ? 12 : 200, bits);
}

TEST(BigNum, PowModPlainAgreesWithOpenSsl) {
    // These seeds differ from those of the PowMod tests, so the plain power gets numbers of its
    // own.
    CheckPowMod(true, 64, 500, 65);
    CheckPowMod(true, 512, 100, 513);
    CheckPowMod(true, 1024, 40, 1025);
}

TEST(BigNum, PowModSmallCases) {
    struct Row {
        u32 base, exponent, modulus, expected;
    };
    // Covers the edges: 0^0 counts as 1, yet modulus 1 gives 0 even for exponent 0. 2^10 is 1024,
    // which leaves 24 modulo 1000, and 2^31 stays below its modulus while using the word's top
    // bit.
    const Row rows[] = {
        {3, 0, 7, 1}, {2, 10, 1000, 24}, {0, 0, 5, 1}, {0, 3, 5, 0}, {5, 3, 1, 0}, {5, 0, 1, 0},
        {12, 1, 7, 5}, {7, 2, 7, 0},     {2, 31, 0xFFFFFFFF, 0x80000000},
    };
    using Fn = void (*)(CBigNum*, const CBigNum&, const CBigNum&, const CBigNum&);
    for (Fn fn : {(Fn)CBigNum::PowMod, (Fn)CBigNum::PowModPlain}) {
        for (const Row& row : rows) {
            CBigNum r(row.base), exponent(row.exponent), modulus(row.modulus);
            fn(&r, r, exponent, modulus);  // the result is the base
            EXPECT_EQ(r.Compare(CBigNum(row.expected)), 0) << row.base << "^" << row.exponent << " mod " << row.modulus;
            CBigNum e(row.exponent);
            fn(&e, CBigNum(row.base), e, modulus);  // the result is the exponent
            EXPECT_EQ(e.Compare(CBigNum(row.expected)), 0);
        }
    }
}

// The generator as its definition reads, to check the draw and the seed's advance.
u32 LehmerStep(u32 s) {
    // The product wraps at 32 bits and the mask keeps the low 31. For s = 44489 the sum is
    // 2147528519 + 1, and dropping bit 31 leaves 44872.
    return (s * 48271u + s / 44488u) & 0x7FFFFFFFu;
}

TEST(BigNum, RandomIsDeterministicAndKeepsBits) {
    for (u32 bits : {1u, 7u, 32u, 33u, 100u, 512u}) {
        for (u32 s : {0u, 1u, 0xDEADBEEFu}) {
            CBigNum seed1(s), seed2(s), a, b;
            a.Random(bits, &seed1);
            b.Random(bits, &seed2);
            EXPECT_EQ(a.Compare(b), 0);
            EXPECT_EQ(seed1.Compare(seed2), 0);
            CBigNum limit;
            // The limit is 2^bits, so the draw must have no bit at or above position bits.
            limit.SetBitRange(bits, 1);
            EXPECT_LT(a.Compare(limit), 0) << bits;
        }
    }
    CBigNum seed, r;
    r.Random(0, &seed);
    EXPECT_EQ(r.Count(), 0u);
    EXPECT_EQ(seed.Count(), 0u);
}

TEST(BigNum, RandomReusesOneSeedWordWithoutTheMaskTheSecondTime) {
    CBigNum seed(12345u), once(12345u), r, first;
    first.Random(32, &once);  // the first word and the state after it
    const u32 state = once[0];
    // 33 bits need a second word of which one bit is kept, and the seed's single word has to serve
    // again. From the state after the first word, one step gives the value and another gives the
    // state left in the seed.
    r.Random(33, &seed);
    ASSERT_GE(r.Count(), 1u);
    EXPECT_EQ(r[0], first[0]);
    const u32 s1 = LehmerStep(state), s2 = LehmerStep(s1);
    // When the kept bit is 0 the result normalises to one word, so a missing r[1] counts as 0.
    EXPECT_EQ(r.Count() > 1 ? r[1] : 0u, s1 & 1);
    ASSERT_EQ(seed.Count(), 1u);
    EXPECT_EQ(seed[0], s2);
}

TEST(BigNum, RandomRotatesTheSeedToTheNextWord) {
    const u32 words[] = {11, 22, 33};
    CBigNum   seed(12, words), r;
    r.Random(64, &seed);  // uses words 0 and 1; word 2 comes next
    ASSERT_EQ(seed.Count(), 3u);
    EXPECT_EQ(seed[0], 33u);
    CBigNum seedAgain(12, words), first;
    // After one word the seed has turned by one place, so the advanced old word 0 is last, at
    // index 2; after two words it is at index 1.
    first.Random(32, &seedAgain);
    EXPECT_EQ(seed[1], seedAgain[2]);  // old word 0, advanced, follows it
}

// Zeroes the words in place but leaves the count, so the number is no longer normalised and is fit
// only to be destroyed. Copy out whatever is still needed first.
void WipeWords(CBigNum& number) {
    if (number.Count())
        std::memset(const_cast<CBigNum::Val*>(number.Words()), 0, number.Count() * sizeof(CBigNum::Val));
}

// The key agreement's secrets (the agreed value, the seed's advanced words that make the private
// exponent) are wiped by their owner after use; no copy of them stays in the stack frames of the
// power or the draw.
TEST(BigNum, PowerAndDrawLeaveNoSecretOnTheStack) {
    std::mt19937 rng(4242);
    const CBigNum oddModulus = RandomNumber(rng, 512, true);
    CBigNum       evenModulus = RandomNumber(rng, 512, true);
    evenModulus.ShiftLeft(evenModulus, 1);  // 513 bits, even: the plain power
    const CBigNum base = RandomNumber(rng, 500);
    const std::vector<u8> secretBytes = RandomBytes(20, 99);
    const struct {
        const char* what;
        bool        draw;  // probe for the advanced seed; else for the agreed value
        const CBigNum* modulus;
    } rows[] = {
        {"the power over an odd modulus", false, &oddModulus},
        {"the plain power over an even modulus", false, &evenModulus},
        {"the draw of the exponent", true, &oddModulus},
    };
    for (const auto& row : rows) {
        // Sized before the work runs, because StackLeftover receives its address first and the
        // work fills it later. The bytes sit on the heap, outside the area searched.
        std::vector<u8> needle(row.draw ? 20 : 32);
        // The draw and the power run below a pad of their own, so that the copies and wipes after
        // them do not happen to overwrite their frames.
        auto work = [&] {
            CBigNum seed(20, secretBytes.data()), exponent, shared;
            cryptprobe::RunWork([&] { exponent.Random(512, &seed); });
            if (row.draw) {
                std::memcpy(needle.data(), seed.Words(), std::min<size_t>(20, seed.Count() * 4));
            } else {
                cryptprobe::RunWork([&] { CBigNum::PowMod(&shared, base, exponent, *row.modulus); });
                std::memcpy(needle.data(), shared.Words(), std::min<size_t>(32, shared.Count() * 4));
            }
            WipeWords(seed);
            WipeWords(exponent);
            WipeWords(shared);
        };
        EXPECT_FALSE(cryptprobe::StackLeftover(work, needle.data(), needle.size())) << row.what;
        // A needle still all zero would mean the work delivered no secret, and the search above
        // would have proved nothing.
        EXPECT_NE(needle, std::vector<u8>(needle.size())) << row.what;
    }
}

// EXPECT_EXIT runs each statement in a child process, so a and b keep their values from line to
// line. The last argument is a regular expression matched against the error output, hence the
// escaped brackets, stars and bars.
TEST(BigNumDeathTest, MisuseAssertsWithTheExpression) {
    CBigNum a(5), b(3), zero;
    EXPECT_EXIT(CBigNum::Divide(a, b, &a, &a), testing::ExitedWithCode(1), "instance != remainder");
    EXPECT_EXIT(CBigNum::Divide(a, zero, &b, nullptr), testing::ExitedWithCode(1), "b.Count\\(\\) && b\\[b.Count\\(\\) - 1\\]");
    EXPECT_EXIT(CBigNum::PowMod(&a, b, b, zero), testing::ExitedWithCode(1), "b.Count\\(\\) && b\\[b.Count\\(\\) - 1\\]");
    EXPECT_EXIT(a.ShiftLeft(b, 32), testing::ExitedWithCode(1), "b < 8 \\* sizeof\\(Val\\)");
    EXPECT_EXIT(a.Random(8, &a), testing::ExitedWithCode(1), "seed != this");
    EXPECT_EXIT(a.FromBytes(4, nullptr), testing::ExitedWithCode(1), "data \\|\\| !bytes");
}

}  // namespace
