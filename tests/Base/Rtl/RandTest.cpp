/*
 * Checks two generators: the multiply-with-carry one, whose state lives in a slot of the current
 * property context, and CRandom, a separate object holding a minimal-standard state. Both are run
 * in step with independent reference arithmetic over long sequences. The fixture gives each test a
 * context of its own, since drawing on the default context asserts. Edge cases fix what happens
 * with zero seeds and states, at the bounds of ranges, and where rounding makes a float exactly 1.
 */
#include "Base/Rtl/Rand.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Base/Rtl/Prop.h"
#include "RandReference.h"

namespace {

// Runs the test body inside a property context of its own, as an event context's thread would.
class RandContextTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
    }
    // The thread leaves the context before it is destroyed.
    void TearDown() override {
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }
    // Reads the record from the fixture's own context, whichever context is current, so tests can
    // inspect or overwrite the raw state.
    RandContext* Rand() { return (RandContext*)m_context->slot[PROP_SLOT_RANDOM]; }

    PropContext* m_context = nullptr;
};

// The minimal-standard generator in exact arithmetic: 48271 s mod (2^31 - 1). Where Schrage's
// 32-bit sum would be negative (48271 s < k (2^31 - 1)), the sequence is one above it, since
// the sign fix adds 2^31 rather than the modulus.
uint32_t LehmerReference(uint32_t s) {
    const unsigned __int128 m = 0x7FFFFFFF;
    unsigned __int128 product = (unsigned __int128)48271 * s;
    // 44488 is (2^31 - 1) / 48271 rounded down, with remainder 3399. Schrage's sum 48271 (s %
    // 44488) - 3399 k therefore equals 48271 s - k (2^31 - 1), so its sign can be found by
    // comparing the two products.
    unsigned __int128 k = s / 44488;
    uint32_t exact = (uint32_t)(product % m);
    bool negative = product < k * m;
    uint32_t x = exact + (negative ? 1 : 0);
    // Zero would map to itself for ever, so the constant replaces it.
    return x ? x : 123459876;
}

TEST_F(RandContextTest, NewContextStartsFromTheDefaultSeeds) {
    EXPECT_EQ(Rand()->seedA, 0x1F123BB5u);
    EXPECT_EQ(Rand()->stateA, 0x1F123BB5u);
    EXPECT_EQ(Rand()->seedB, 0x159A55E5u);
    EXPECT_EQ(Rand()->stateB, 0x159A55E5u);
}

TEST_F(RandContextTest, ZeroSeedsSelectTheDefaultsAndTheFirstValueFollowsTheRecurrence) {
    RandSeed(0, 0);
    // One step by hand from the default seeds: the low half times the multiplier plus the high
    // half, with 0x159A55E5 split into 0x55E5 and 0x159A.
    uint32_t stateB = 36969u * 0x55E5u + 0x159Au;
    uint32_t stateA = 18000u * 0x3BB5u + 0x1F12u;
    EXPECT_EQ(RandUnsigned(), (stateB << 16) + stateA);
    // The defaults are stored as the seeds too, not the zeros that were passed.
    EXPECT_EQ(Rand()->seedA, 0x1F123BB5u);
    EXPECT_EQ(Rand()->seedB, 0x159A55E5u);
}

TEST_F(RandContextTest, SequenceMatchesThePublishedMultiplyWithCarry) {
    const uint32_t seeds[][2] = {{1, 1}, {0x12345678, 0x9ABCDEF0}, {0xFFFFFFFF, 0xFFFFFFFF}, {7, 0x159A55E5}};
    for (const auto& seed : seeds) {
        RandSeed(seed[0], seed[1]);
        EXPECT_EQ(Rand()->seedA, seed[0]);
        EXPECT_EQ(Rand()->seedB, seed[1]);
        // The order is swapped because seedB drives z, the upper part of the output, and seedA
        // drives w.
        MwcReference reference{seed[1], seed[0]};
        for (int i = 0; i < 100000; ++i)
            ASSERT_EQ(RandUnsigned(), reference.Next()) << "seeds " << seed[0] << "," << seed[1] << " step " << i;
    }
}

TEST_F(RandContextTest, ZeroStateRestartsFromTheDefaultConstantNotTheSeed) {
    RandSeed(5, 6);
    Rand()->stateA = 0;
    Rand()->stateB = 0;
    // A zero half would stay zero when stepped, so each takes its default constant, and this draw
    // uses the constants without a further step. The seeds 5 and 6 play no part.
    EXPECT_EQ(RandUnsigned(), (0x159A55E5u << 16) + 0x1F123BB5u);
    EXPECT_EQ(Rand()->stateA, 0x1F123BB5u);
    EXPECT_EQ(Rand()->stateB, 0x159A55E5u);
}

TEST_F(RandContextTest, RangeIsLowPlusValueModuloWidth) {
    struct Row { u32 lo, hi; };
    // The upper bound is exclusive, so {5, 6} has width 1 and can only give 5. The last row has
    // width 15 and reaches at most 0xFFFFFFFE, so the sum doesn't overflow.
    const Row rows[] = {{5, 6}, {0, 10}, {100, 1000}, {0, 0xFFFFFFFF}, {0xFFFFFFF0, 0xFFFFFFFF}};
    for (const Row& row : rows) {
        RandSeed(11, 12);
        MwcReference reference{12, 11};
        for (int i = 0; i < 1000; ++i) {
            u32 value = RandRange(row.lo, row.hi);
            ASSERT_EQ(value, row.lo + reference.Next() % (row.hi - row.lo));
            ASSERT_GE(value, row.lo);
            ASSERT_LT(value, row.hi);
        }
    }
}

TEST_F(RandContextTest, FloatIsValueTimesTwoToTheMinus32WithinZeroAndOne) {
    RandSeed(3, 4);
    MwcReference reference{4, 3};
    for (int i = 0; i < 10000; ++i) {
        float value = RandFloat();
        // The value is converted to float before scaling, which rounds it to 24 significant bits;
        // that is why the upper bound below includes 1.
        ASSERT_EQ(value, std::ldexp((float)reference.Next(), -32));
        ASSERT_GE(value, 0.0f);
        ASSERT_LE(value, 1.0f);
    }
}

TEST_F(RandContextTest, FloatOfAValueNearTwoToThe32IsExactlyOne) {
    // z = 0xFFFF0000 steps to 0xFFFF, w = 0xFFC00000 to 0xFFC0: output 0xFFFFFFC0.
    Rand()->stateB = 0xFFFF0000;
    Rand()->stateA = 0xFFC00000;
    // Floats just below 2^32 are 256 apart. 0xFFFFFFC0 is 64 short of 2^32 and rounds up to it, so
    // the scaled result is 1.
    EXPECT_EQ(RandFloat(), 1.0f);
}

TEST_F(RandContextTest, FloatRangeScalesTheUnitValue) {
    RandSeed(8, 9);
    MwcReference reference{9, 8};
    for (int i = 0; i < 1000; ++i) {
        float unit = std::ldexp((float)reference.Next(), -32);
        // The width 6 - (-2) is 8, so a unit value of 0.5 would give 2.
        ASSERT_EQ(RandFloatRange(-2.0f, 6.0f), -2.0f + unit * 8.0f);
    }
}

TEST_F(RandContextTest, ContextsDrawIndependentSequences) {
    MwcReference reference{22, 21};
    u32 r1 = reference.Next();
    u32 r2 = reference.Next();
    PropContext* other = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    // Creating the other context left m_context current, so this seeds m_context.
    RandSeed(21, 22);
    EXPECT_EQ(RandUnsigned(), r1);
    PropContextSet(other);
    RandSeed(21, 22);
    EXPECT_EQ(RandUnsigned(), r1);
    EXPECT_EQ(RandUnsigned(), r2);
    PropContextSet(m_context);
    // The two draws made in the other context must not have advanced this one, which continues
    // with its second value.
    EXPECT_EQ(RandUnsigned(), r2);
    PropContextDestroy(other);
}

// Runs without the fixture, so the thread is on the default context. Drawing there asserts even
// though its slot holds a record.
TEST(RandDeathTest, DrawingWithoutAContextAsserts) {
    EXPECT_EXIT(RandUnsigned(), testing::ExitedWithCode(1), "context");
}

TEST(RandDeathTest, DrawingFromAContextWithAnEmptySlotAsserts) {
    EXPECT_EXIT(
        {
            PropContextSet(PropContextCreate(PROP_CONTEXT_EMPTY));
            RandSeed(1, 2);
        },
        testing::ExitedWithCode(1), "context");
}

TEST(RandDefaultContext, SlotZeroHoldsTheStaticDefaultRecord) {
    ASSERT_TRUE(PropIsDefault());
    auto* record = (const RandContext*)PropGetSlot(PROP_SLOT_RANDOM);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->seedA, 0x1F123BB5u);
    EXPECT_EQ(record->seedB, 0x159A55E5u);
    // State and seed still match, as no draw may advance the default record.
    EXPECT_EQ(record->stateA, record->seedA);
    EXPECT_EQ(record->stateB, record->seedB);
}

TEST(CRandomTest, SeedOneYieldsTheMinimalStandardSequence) {
    CRandom random;
    random.Seed(1);
    // The exact minimal-standard fifth value is 2078669041; its Schrage sum is negative, so the
    // sign fix makes it one more.
    const u32 expected[] = {48271, 182605794, 1291394886, 1914720637, 2078669042};
    for (u32 value : expected)
        EXPECT_EQ(random.Next(), value);
}

TEST(CRandomTest, LongRunMatchesExactArithmeticUpToTheSignFix) {
    const u32 seeds[] = {1, 2, 42, 123459876, 0x7FFFFFFE, 0xDEADBEEF};
    int fixes = 0;
    for (u32 seed : seeds) {
        CRandom random;
        random.Seed(seed);
        uint32_t state = seed;
        if (seed >= 0x80000000u) {
            // The first step from a seed above 2^31 is taken modulo 2^32, then sign-fixed.
            uint32_t k = seed / 44488;
            uint32_t x = (uint32_t)((unsigned __int128)48271 * seed - (unsigned __int128)k * 0x7FFFFFFF);
            state = (int32_t)x < 0 ? x + 0x80000000u : x;
            ASSERT_EQ(random.Next(), state);
        }
        // From here the state is below 2^31, where LehmerReference describes the step.
        for (int i = 0; i < 1000000; ++i) {
            uint32_t next = LehmerReference(state);
            // Counts the steps whose result differs from the exact residue, so the final check can
            // tell that the special path was really taken.
            fixes += next != (uint32_t)((unsigned __int128)48271 * state % 0x7FFFFFFF);
            ASSERT_EQ(random.Next(), next) << "seed " << seed << " step " << i;
            state = next;
        }
    }
    EXPECT_GT(fixes, 0) << "the run must cross states that need the sign fix";
}

TEST(CRandomTest, NegativeIntermediatesAddTwoToThe31) {
    // 48271 s - k (2^31 - 1) is -1 and -2 for these states; the fix gives 2^31 - 1 and
    // 2^31 - 2, one above the exact residues.
    struct Row { u32 state, next; };
    // 247665088 is 5567 * 44488 + 392, so Schrage's sum is 48271 * 392 - 3399 * 5567 = 18922232 -
    // 18922233 = -1. The second state is twice the first and gives -2.
    const Row rows[] = {{247665088, 0x7FFFFFFF}, {495330176, 0x7FFFFFFE}};
    for (const Row& row : rows) {
        CRandom random;
        random.Seed(row.state);
        EXPECT_EQ(random.Next(), row.next);
        EXPECT_EQ(row.next, (uint32_t)((unsigned __int128)48271 * row.state % 0x7FFFFFFF) + 1);
    }
}

TEST(CRandomTest, ZeroSeedAndUnseededUseTheDefaultState) {
    CRandom seeded;
    seeded.Seed(0);
    EXPECT_EQ(seeded.Next(), LehmerReference(123459876));
    CRandom unseeded;
    // Seed(0) stores the default, so its first draw is the value after it. Without seeding, the
    // first draw is the default itself and the sequences then agree one step later.
    EXPECT_EQ(unseeded.Next(), 123459876u);
    EXPECT_EQ(unseeded.Next(), LehmerReference(123459876));
}

TEST(CRandomTest, ModulusAsSeedReducesToZeroAndRestarts) {
    CRandom random;
    // 48271 times the modulus leaves residue 0, and Schrage's sum is exactly 0 as well, so no sign
    // fix applies and the zero is replaced by the default state.
    random.Seed(0x7FFFFFFF);
    EXPECT_EQ(random.Next(), 123459876u);
}

TEST(CRandomTest, NextFloatIsStateTimesTwoToTheMinus31) {
    CRandom random;
    random.Seed(99);
    uint32_t state = 99;
    for (int i = 0; i < 10000; ++i) {
        state = LehmerReference(state);
        float value = random.NextFloat();
        ASSERT_EQ(value, std::ldexp((float)state, -31));
        ASSERT_LE(value, 1.0f);
    }
    // This state steps to 0x7FFFFFFF, which rounds to 2^31 as a float, so the result can reach 1.
    random.Seed(247665088);
    EXPECT_EQ(random.NextFloat(), 1.0f);
}

TEST(CRandomTest, NextRangeIsInclusive) {
    struct Row { u32 lo, hi; };
    // Both bounds are included, so {3, 3} has width 1 and always gives 3. The last row is the
    // widest this formula can check: with 0xFFFFFFFF as the upper bound, hi - lo + 1 would wrap to
    // 0 and the modulo would divide by zero.
    const Row rows[] = {{3, 3}, {0, 1}, {10, 20}, {0, 0xFFFFFFFE}};
    for (const Row& row : rows) {
        CRandom random;
        random.Seed(777);
        uint32_t state = 777;
        for (int i = 0; i < 1000; ++i) {
            state = LehmerReference(state);
            u32 value = random.NextRange(row.lo, row.hi);
            ASSERT_EQ(value, row.lo + state % (row.hi - row.lo + 1));
            ASSERT_GE(value, row.lo);
            ASSERT_LE(value, row.hi);
        }
    }
}

}  // namespace
