// Palettes: the alpha test and the inverse palette table.
#include "Engine/Gr/Img/ImgPalette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

namespace {

using Palette = std::array<u32, 256>;

u32 PaletteArgb(u32 a, u32 r, u32 g, u32 b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// A plain reference, written from the rules rather than from the grid walk: the candidates of
// cell (r, g, b) are the opaque entries whose channels each lie within [16i, 16i + 31] of the
// cell's index on that axis; an empty cell takes the entry nearest its centre (higher index
// on ties); a colour takes the nearest candidate of its cell (lower index on ties).
std::vector<u8> ReferenceInverse(const Palette& pal) {
    auto channel = [](u32 argb, int shift) { return (int)((argb >> shift) & 0xFF); };
    auto distance = [&](u32 argb, int r, int g, int b) {
        const int dr = channel(argb, 16) - r, dg = channel(argb, 8) - g, db = channel(argb, 0) - b;
        return dr * dr + dg * dg + db * db;
    };
    auto inside = [](int v, int cell) { return v >= 16 * cell && v <= 16 * cell + 31; };

    std::vector<std::vector<int>> cells(15 * 15 * 15);
    for (int r = 0; r < 15; ++r)
        for (int g = 0; g < 15; ++g)
            for (int b = 0; b < 15; ++b) {
                std::vector<int>& list = cells[r * 225 + g * 15 + b];
                for (int i = 0; i < 256; ++i)
                    if ((pal[i] >> 24) >= 128 && inside(channel(pal[i], 16), r) && inside(channel(pal[i], 8), g) &&
                        inside(channel(pal[i], 0), b))
                        list.push_back(i);
                if (list.empty()) {
                    int best = -1, bestDistance = 0;
                    for (int i = 0; i < 256; ++i) {
                        if ((pal[i] >> 24) < 128)
                            continue;
                        const int d = distance(pal[i], 16 * r + 16, 16 * g + 16, 16 * b + 16);
                        if (best < 0 || d <= bestDistance)
                            best = i, bestDistance = d;
                    }
                    list.push_back(best < 0 ? 0 : best);
                }
            }

    auto cellOf = [](int v) { return std::clamp(((v + 8) >> 4) - 1, 0, 14); };
    std::vector<u8> table(65537);
    for (int c = 0; c < 65536; ++c) {
        const int r5 = c >> 11, g6 = (c >> 5) & 63, b5 = c & 31;
        const int r = (r5 << 3) | (r5 >> 2), g = (g6 << 2) | (g6 >> 4), b = (b5 << 3) | (b5 >> 2);
        int best = -1, bestDistance = 0;
        for (int i : cells[cellOf(r) * 225 + cellOf(g) * 15 + cellOf(b)]) {
            const int d = distance(pal[i], r, g, b);
            if (best < 0 || d < bestDistance || (d == bestDistance && i < best))
                best = i, bestDistance = d;
        }
        table[c] = (u8)best;
    }
    int transparent = 0;
    for (int i = 1; i < 256; ++i)
        if ((pal[i] >> 24) < (pal[transparent] >> 24))
            transparent = i;
    table[65536] = (u8)transparent;
    return table;
}

std::vector<u8> Inverse(const Palette& pal) {
    u8* table = ImgPalCreateInverse(pal.data());
    std::vector<u8> copy(table, table + IMG_PAL_INVERSE_BYTES);
    ImgPalFreeInverse(table);
    return copy;
}

TEST(ImgPalette, HasAlphaWhenAnyEntryIsNotOpaque) {
    Palette pal;
    for (u32 i = 0; i < 256; ++i)
        pal[i] = PaletteArgb(255, i, 255 - i, i / 2);
    EXPECT_FALSE(ImgPalHasAlpha(pal.data()));
    for (u32 index : {0u, 77u, 255u}) {
        Palette one = pal;
        one[index] = PaletteArgb(254, 1, 2, 3);
        EXPECT_TRUE(ImgPalHasAlpha(one.data())) << index;
    }
}

// Random palettes, dense and sparse (sparse ones leave cells empty), with repeated colours
// for ties and translucent entries that must never be chosen for a colour.
TEST(ImgPalette, InverseMatchesAReferenceSearchOnEveryColour) {
    std::mt19937 rng(5);
    for (u32 round = 0; round < 6; ++round) {
        Palette pal;
        const u32 distinct = round < 2 ? 256 : round < 4 ? 24 : 3;
        for (u32 i = 0; i < 256; ++i) {
            const u32 colour = i < distinct ? rng() & 0xFFFFFF : pal[rng() % distinct] & 0xFFFFFF;
            const u32 alpha = rng() % 5 == 0 ? rng() % 256 : 255;
            pal[i] = (alpha << 24) | colour;
        }
        if (round == 5)
            pal.fill(PaletteArgb(255, 40, 40, 40));  // every entry the same colour: ties everywhere
        const std::vector<u8> expected = ReferenceInverse(pal);
        const std::vector<u8> actual = Inverse(pal);
        u32 mismatches = 0;
        for (u32 c = 0; c < IMG_PAL_INVERSE_BYTES; ++c)
            mismatches += actual[c] != expected[c];
        EXPECT_EQ(mismatches, 0u) << "round " << round;
        for (u32 c = 0; c < IMG_PAL_INVERSE_COLORS; ++c)
            ASSERT_GE(pal[actual[c]] >> 24, 128u) << "colour " << c;
    }
}

TEST(ImgPalette, InverseKnownCases) {
    // Only entry 7 is red; everything else is dark grey.
    Palette pal;
    pal.fill(PaletteArgb(255, 20, 20, 20));
    pal[7] = PaletteArgb(255, 255, 0, 0);
    std::vector<u8> table = Inverse(pal);
    EXPECT_EQ(table[0xF800], 7);
    EXPECT_EQ(table[0x0000], 0);  // the lowest of the equal greys
    EXPECT_EQ(table[IMG_PAL_TRANSPARENT_INDEX], 0);

    // Equal colours at 3 and 9: the lower index wins; a translucent entry is only the transparent byte.
    pal.fill(PaletteArgb(255, 0, 0, 0));
    pal[3] = pal[9] = PaletteArgb(255, 0, 0, 255);
    pal[12] = PaletteArgb(100, 0, 255, 0);
    table = Inverse(pal);
    EXPECT_EQ(table[0x001F], 3);
    EXPECT_EQ(table[0x001E], 3);
    // Blue 231 searches cell 13, which holds no entry: it takes the entry nearest its centre,
    // the higher index on equal distance.
    EXPECT_EQ(table[0x001C], 9);
    // Pure green finds an empty cell too: the nearest opaque entry is black (the highest of
    // them), never the translucent green.
    EXPECT_EQ(table[0x07E0], 255);
    EXPECT_EQ(table[IMG_PAL_TRANSPARENT_INDEX], 12);

    // The cell's candidate wins over a nearer entry outside the cell: red 11 widens to 90 and
    // searches cell 5 (80..111 on red); entry 1 at red 111 is in it, the nearer entry 2 at
    // red 78 is not.
    pal.fill(PaletteArgb(255, 255, 255, 255));
    pal[1] = PaletteArgb(255, 111, 0, 0);
    pal[2] = PaletteArgb(255, 78, 0, 0);
    table = Inverse(pal);
    EXPECT_EQ(table[11u << 11], 1);
}

TEST(ImgPalette, FreeingNoTableAsserts) {
    EXPECT_EXIT(ImgPalFreeInverse(nullptr), testing::ExitedWithCode(1), "inverse");
}

}  // namespace
