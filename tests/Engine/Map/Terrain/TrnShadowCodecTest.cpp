/*
 * Checks the run-length code for one-bit shadow planes in both directions, against hand-written
 * codes and by round trips of random planes. Each row is coded on its own as run lengths that
 * alternate between zeros and ones and start with zeros, so a row beginning with a one opens with
 * a 0 byte. A byte of 255 stands for 254 bits and keeps the current value, while a smaller byte
 * ends its run. No separator marks the end of a row; the decoder knows it only from the run
 * lengths adding up to the row width.
 */
#include "Engine/Map/Terrain/TrnShadowCodec.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// One row of TRN_SHADOW_WIDTH bits from a predicate on the bit index.
template <class F>
Bytes Row(F bit) {
    // The row must start cleared because the loop only ORs ones in, with the leftmost bit in a
    // byte's high bit: index 10 sets 0x20 in byte 1.
    Bytes row(TRN_SHADOW_ROW_BYTES, 0);
    for (u32 i = 0; i < TRN_SHADOW_WIDTH; ++i)
        if (bit(i))
            row[i / 8] |= (u8)(0x80 >> (i % 8));
    return row;
}

Bytes EncodeRows(const Bytes& plane, u32 rows, u32 capacity = 1 << 20) {
    // The eight extra bytes are a guard: the encoder is told only the capacity, so any change to
    // them shows a write past it.
    Bytes out(capacity + 8, 0xCC);
    u32   written = 0;
    // Success is expected even when the capacity cuts the code short, so callers detect a cut by
    // size, not by the return value.
    EXPECT_TRUE(TrnShadowEncode(plane.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_ROW_BYTES, rows, capacity, out.data(), &written));
    EXPECT_LE(written, capacity);
    for (size_t i = capacity; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0xCC) << "byte past the capacity written";
    out.resize(written);
    return out;
}

TEST(TrnShadowCodec, RowsEncodeAsTheirRuns) {
    // The row starts with a zero, so no leading 0 byte is needed and its 272 single-bit runs give
    // 272 bytes of 1.
    Bytes alternating(TRN_SHADOW_WIDTH, 1);
    const struct {
        const char* what;
        Bytes       row, code;
    } rows[] = {
        {"272 zeros", Row([](u32) { return false; }), {255, 18}},
        {"272 ones", Row([](u32) { return true; }), {0, 255, 18}},
        {"271 zeros and a one", Row([](u32 i) { return i == 271; }), {255, 17, 1}},
        {"alternating", Row([](u32 i) { return i % 2 == 1; }), alternating},
        {"a one, then 254 zeros, then ones", Row([](u32 i) { return i == 0 || i > 254; }), {0, 1, 254, 17}},
        {"255 ones, then zeros", Row([](u32 i) { return i < 255; }), {0, 255, 1, 17}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(EncodeRows(row.row, 1), row.code);
        Bytes decoded(TRN_SHADOW_ROW_BYTES, 0xEE);
        EXPECT_TRUE(TrnShadowDecode((u32)row.code.size(), row.code.data(), decoded.data(), TRN_SHADOW_WIDTH,
                                    TRN_SHADOW_ROW_BYTES, 1));
        EXPECT_EQ(decoded, row.row);
    }
}

TEST(TrnShadowCodec, DecodingStopsAtTheByteThatCompletesARow) {
    // Row 0: 200 zeros and 72 ones; row 1 starts with a one; row 2 all zeros.
    const Bytes code = {200, 72, 0, 1, 255, 17, 255, 18};
    // Rows start at bytes 0, 40 and 80 and fill 34 bytes each, which leaves bytes 34 to 39 and 74
    // to 79 as gaps.
    Bytes       plane(3 * 40, 0xEE);  // a stride wider than the row: the gap is left alone
    ASSERT_TRUE(TrnShadowDecode((u32)code.size(), code.data(), plane.data(), TRN_SHADOW_WIDTH, 40, 3));
    EXPECT_EQ(Bytes(plane.begin(), plane.begin() + 34), Row([](u32 i) { return i >= 200; }));
    EXPECT_EQ(Bytes(plane.begin() + 40, plane.begin() + 74), Row([](u32 i) { return i == 0; }));
    EXPECT_EQ(Bytes(plane.begin() + 80, plane.begin() + 114), Row([](u32) { return false; }));
    EXPECT_EQ(plane[34], 0xEE);
    EXPECT_EQ(plane[79], 0xEE);
}

TEST(TrnShadowCodec, RunsThatMissTheRowWidthFail) {
    const struct {
        const char* what;
        Bytes       code;
        u32         rows;
    } rows[] = {
        {"273 bits", {255, 19}, 1},
        {"a run past the end of the row", {200, 200}, 1},
        {"input ends inside the row", {255, 17}, 1},
        {"input ends before the second row", {255, 18}, 2},
        {"no input", {}, 1},
        {"255 bytes only", Bytes(3, 255), 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // The last byte lies outside the plane and serves as a guard.
        std::vector<u8> plane(TRN_SHADOW_ROW_BYTES * row.rows + 1, 0);
        EXPECT_FALSE(TrnShadowDecode((u32)row.code.size(), row.code.data(), plane.data(), TRN_SHADOW_WIDTH,
                                     TRN_SHADOW_ROW_BYTES, row.rows));
        EXPECT_EQ(plane.back(), 0) << "written past the plane";
    }
}

TEST(TrnShadowCodec, RandomPlanesRoundTrip) {
    std::mt19937 rng(272);
    for (int round = 0; round < 20; ++round) {
        // Runs of random lengths, some longer than 254 and 508 bits, some single bits.
        Bytes plane(TRN_SHADOW_PLANE_BYTES, 0);
        // The value carries over from row to row, so rows start with either bit.
        u32   value = rng() & 1;
        for (u32 row = 0; row < TRN_SHADOW_WIDTH; ++row)
            for (u32 i = 0; i < TRN_SHADOW_WIDTH;) {
                // A run stops at the row's end, so a long one can fill a whole row.
                const u32 run = rng() % 4 == 0 ? 1 + rng() % 600 : 1 + rng() % 6;
                for (u32 k = 0; k < run && i < TRN_SHADOW_WIDTH; ++k, ++i)
                    if (value)
                        plane[row * TRN_SHADOW_ROW_BYTES + i / 8] |= (u8)(0x80 >> (i % 8));
                value ^= 1;
            }
        const Bytes code = EncodeRows(plane, TRN_SHADOW_WIDTH);
        Bytes       decoded(TRN_SHADOW_PLANE_BYTES, 0xEE);
        ASSERT_TRUE(TrnShadowDecode((u32)code.size(), code.data(), decoded.data(), TRN_SHADOW_WIDTH,
                                    TRN_SHADOW_ROW_BYTES, TRN_SHADOW_WIDTH));
        ASSERT_EQ(decoded, plane);

        // A cut output keeps the bytes it has room for, which are the code's first bytes.
        const u32 capacity = (u32)(rng() % code.size());
        // The capacity is below the full code size, so this encoding is always cut, possibly to
        // nothing.
        const Bytes cut    = EncodeRows(plane, TRN_SHADOW_WIDTH, capacity);
        ASSERT_EQ(cut, Bytes(code.begin(), code.begin() + capacity));
    }
}

TEST(TrnShadowCodec, TheWorstPlaneFitsTheLargestCode) {
    // Every row starts with a one and alternates: a 0 byte and 272 bytes of 1.
    Bytes plane(TRN_SHADOW_PLANE_BYTES, 0xAA);
    const Bytes code = EncodeRows(plane, TRN_SHADOW_WIDTH);
    // That makes 273 bytes a row, 74,256 for the 272 rows.
    EXPECT_EQ(code.size(), TRN_SHADOW_MAX_CODE_BYTES);
}

}  // namespace
