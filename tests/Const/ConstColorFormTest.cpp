// Colour forms, dye mixing, guild and team colours and the composite texture tables, checked
// against Python's colorsys where a conversion is involved.
#include "Const/ConstComposite.h"
#include "Const/ConstItem.h"
#include "Const/ConstItemColor.h"
#include "Const/Programmer/ConstColor.h"

#include "Base/Rtl/Rand.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The checks are non-fatal, so one call can report several differing fields. Failures are logged
// at a line in here, not at the caller, so what has to tell the cases apart.
void ExpectAdjust(const ConstColorAdjust& got, const ConstColorAdjust& want, float tolerance, const std::string& what) {
    EXPECT_NEAR(got.brightness, want.brightness, tolerance) << what;
    EXPECT_NEAR(got.contrast, want.contrast, tolerance) << what;
    EXPECT_NEAR(got.hue, want.hue, tolerance) << what;
    EXPECT_NEAR(got.saturation, want.saturation, tolerance) << what;
    EXPECT_NEAR(got.value, want.value, tolerance) << what;
}

// Exact comparison without a tolerance. It checks nothing itself, so a test can demand a
// difference as well as a match.
bool SameAdjust(const ConstColorAdjust& a, const ConstColorAdjust& b) {
    return a.brightness == b.brightness && a.contrast == b.contrast && a.hue == b.hue &&
           a.saturation == b.saturation && a.value == b.value;
}

// Writes five bytes as a Python tuple such as (128,64,0,64,128), for scripts and failure messages
// alike. Without the casts to int the stream would print each u8 as a character.
std::string BytesList(const u8* bytes) {
    std::ostringstream s;
    s << "(" << (int)bytes[0] << "," << (int)bytes[1] << "," << (int)bytes[2] << "," << (int)bytes[3] << ","
      << (int)bytes[4] << ")";
    return s.str();
}

}  // namespace

TEST(ConstColorForm, FiveBytesUnpackAndShowAsColorsysDoes) {
    // These bytes change nothing: (128 - 128) / 255 = 0 for brightness, 64 * 4 / 256 = 1 for
    // contrast and saturation, hue 0, and 128 * 2 / 256 = 1 for value.
    const u8 neutral[5] = {128, 64, 0, 64, 128};
    ConstColorAdjust adjust;
    ConstColorUnpack5(neutral, &adjust);
    ExpectAdjust(adjust, CONST_COLOR_ADJUST_NONE, 1e-6f, "neutral");
    // A byte ends at 255, so contrast stops at 3.984 and value at 1.992, just short of 4 and 2.
    // Hue byte 128 is half of 256 and so half a turn.
    const u8 extreme[5] = {0, 255, 128, 255, 255};
    ConstColorUnpack5(extreme, &adjust);
    ExpectAdjust(adjust, {-128.0f / 255.0f, 255.0f * 4 / 256, 3.1415927f, 255.0f * 4 / 256, 255.0f * 2 / 256}, 1e-6f,
                 "extreme");

    CRandom random;
    random.Seed(77);
    std::vector<std::array<u8, 5>> colors(400);
    std::ostringstream script;
    script << "import colorsys\nfor b in [";
    for (auto& c : colors) {
        for (u8& b : c)
            b = (u8)(random.Next() & 0xFF);
        script << BytesList(c.data()) << ",";
    }
    // hls_to_rgb wants hue, lightness, saturation in that order, hence b[2], b[4], b[3]. Lightness
    // is squeezed into 0.25 to 0.75, and saturation is full from byte 64 upwards. The first two
    // bytes play no part in the shown colour.
    script << "]:\n"
              "    r, g, bl = colorsys.hls_to_rgb(b[2] / 255, b[4] / 510 + 0.25, min(b[3] / 64, 1))\n"
              "    print(*[max(0, min(255, int(x * 255 + 0.5))) for x in (bl, g, r)])\n";
    const std::vector<std::string> lines = PythonOracleRun(script.str());
    // This check has to be fatal, because the loop below indexes lines by colour number and would
    // read past the end of a shorter output.
    ASSERT_EQ(lines.size(), colors.size());
    for (size_t n = 0; n < colors.size(); ++n) {
        u8 bgr[3];
        ConstColorBytesToRgb(colors[n].data(), bgr);
        std::istringstream want(lines[n]);
        for (u32 c = 0; c < 3; ++c) {
            int channel;
            want >> channel;
            EXPECT_NEAR(bgr[c], channel, 1) << BytesList(colors[n].data()) << " channel " << c;
        }
    }
}

TEST(ConstColorForm, PackedItemColours) {
    ConstColorAdjust adjust;
    for (u32 material : {0u, 13u, 49u, 500u}) {
        ConstItemColorUnpack(ITEM_COLOR_PACKED_IDENTITY, 0, material, &adjust);
        // 57400 is 0xE038. The top two bits are 3, which gives brightness 0; the next two are 2,
        // and 0.5 + 0.75 * 2 / 3 = 1 is the contrast. Bits 2 to 6 hold 14, and 2.214 * 14 / 31 =
        // 0.99987, so this form cannot express a saturation of exactly 1.
        ExpectAdjust(adjust, {0.0f, 1.0f, 0.0f, 0.99987f, 1.0f}, 1e-5f, "57400");
    }
    // Every field at its top and bottom step.
    ConstItemColorUnpack(0xFFFF, 0, 0, &adjust);
    ExpectAdjust(adjust, {0.0f, 1.25f, 6.2832f, 2.214f, 1.3f}, 1e-5f, "0xFFFF");
    ConstItemColorUnpack(0, 0, 0, &adjust);
    ExpectAdjust(adjust, {-0.25f, 0.5f, 0.0f, 0.0f, 1.0f}, 1e-6f, "0");
    // Hue 1 of 31 and brightness step 1 of 3.
    ConstItemColorUnpack((1u << 14) | (1u << 7), 0, 0, &adjust);
    // Brightness sits in bits 14 and 15, with a step of 0.25 / 3 up from -0.25; hue sits in bits 7
    // to 11, with a step of 6.2832 / 31. Fields left at 0 keep their lowest value.
    ExpectAdjust(adjust, {-0.25f + 0.25f / 3, 0.5f, 6.2832f / 31, 0.0f, 1.0f}, 1e-5f, "steps");

    struct Case {
        u32 packed;
        u32 flags;
        u32 identity;
    };
    // The flag decides how the number is read. Undyed, 57400 is the identity, but with the dyed
    // flag its hex digits E038 name dyes 8 and 3, a real mix. 0 is the reverse: an extreme setting
    // when undyed, no dye when dyed.
    const Case cases[] = {
        {57400, 0, 1}, {0, 0, 0}, {57400, ITEM_COLOR_FLAG_DYED, 0}, {0, ITEM_COLOR_FLAG_DYED, 1}, {0x12, ITEM_COLOR_FLAG_DYED, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstItemColorIsIdentity(c.packed, c.flags), c.identity) << c.packed << " " << c.flags;
}

TEST(ConstColorForm, DyesMixAsThePythonRenderingOfTheRecipe) {
    // The recipe in Python with colorsys: each dye's colour as shown, averaged rounding up, back
    // to hue, saturation and lightness, then five new bytes.
    const u32 mixes[] = {0x0012, 0x0021, 0x00E2, 0x1234, 0x9BCD, 0x0505, 0xF0F3, 0x00DA};
    const u32 materials[] = {0, 2, 3, 60};
    std::ostringstream script;
    // rnd takes halves away from zero, where Python's round would go to the nearest even number.
    // Averaging the distances to 255 rounds the colour up: 10 and 13 give 255 - (245 + 242) // 2 =
    // 12, not 11. The contrast byte, raised by 10, wraps at 256, whereas hue, saturation and
    // lightness are clamped.
    script << "import colorsys, math\n"
              "def rnd(x):\n    return int(math.floor(abs(x) + 0.5)) * (1 if x >= 0 else -1)\n"
              "def clamp(x):\n    return max(0, min(255, x))\n"
              "def show(b):\n"
              "    r, g, bl = colorsys.hls_to_rgb(b[2] / 255, b[4] / 510 + 0.25, min(b[3] / 64, 1))\n"
              "    return [clamp(rnd(x * 255)) for x in (bl, g, r)]\n"
              "def unpack(b):\n"
              "    return ((b[0] - 128) / 255, b[1] * 4 / 256, b[2] * 2 * 3.1415927 / 256, b[3] * 4 / 256, b[4] * 2 / 256)\n"
              "dyes = {}\n";
    for (u32 material : materials) {
        // Material 60 gets the bytes of material 1 but is stored under its own number, so the
        // Python side needs no knowledge of the fallback.
        const u32 m = material >= ITEM_MATERIALS ? 1 : material;
        for (u32 dye = 1; dye < ITEM_COLORS; ++dye)
            script << "dyes[(" << material << "," << dye << ")] = " << BytesList(ConstItemGetMaterialColor(dye, m)) << "\n";
    }
    // Mixes form the outer loop and materials the inner one. The comparison loops below must nest
    // the same way, because output lines are matched to cases by position alone.
    script << "for packed, material in [";
    for (u32 mix : mixes)
        for (u32 material : materials)
            script << "(" << mix << "," << material << "),";
    script << "]:\n"
              "    ds = [d for d in ((packed >> (4 * n)) & 15 for n in range(4)) if 1 <= d <= 13]\n"
              "    bs = [dyes[(material, d)] for d in ds]\n"
              "    cs = [show(b) for b in bs]\n"
              "    avg = [255 - sum(255 - c[k] for c in cs) // len(cs) for k in range(3)]\n"
              "    h, l, s = colorsys.rgb_to_hls(avg[2] / 255, avg[1] / 255, avg[0] / 255)\n"
              "    new = (sum(b[0] for b in bs) // len(bs), (10 + sum(b[1] for b in bs) // len(bs)) & 255,\n"
              "           clamp(rnd(h * 255)), clamp(rnd((s + 0.1) * 255 * 0.25)), clamp(rnd(l * 255)))\n"
              "    print(*unpack(new))\n";
    const std::vector<std::string> lines = PythonOracleRun(script.str());
    ASSERT_EQ(lines.size(), std::size(mixes) * std::size(materials));
    size_t line = 0;
    for (u32 mix : mixes) {
        for (u32 material : materials) {
            std::istringstream in(lines[line++]);
            ConstColorAdjust want;
            in >> want.brightness >> want.contrast >> want.hue >> want.saturation >> want.value;
            ConstColorAdjust got;
            ConstItemColorUnpack(mix, ITEM_COLOR_FLAG_DYED, material, &got);
            // One step of a hue, saturation or lightness byte at most (rounding of a float HSL).
            EXPECT_NEAR(got.brightness, want.brightness, 1e-5f) << std::hex << mix << std::dec << " on " << material;
            EXPECT_NEAR(got.contrast, want.contrast, 1e-5f) << std::hex << mix << std::dec << " on " << material;
            EXPECT_NEAR(got.hue, want.hue, 2 * 3.1415927f / 256 + 1e-5f) << std::hex << mix << " on " << material;
            EXPECT_NEAR(got.saturation, want.saturation, 4.0f / 256 + 1e-5f) << std::hex << mix << " on " << material;
            EXPECT_NEAR(got.value, want.value, 2.0f / 256 + 1e-5f) << std::hex << mix << " on " << material;
        }
    }

    // The order of the dyes does not matter; nibble 14 is no dye, but it sends a single dye
    // through the mix, which packed 2 alone skips.
    ConstColorAdjust a, b, single;
    ConstItemColorMix(0x0012, 0, &a);
    // The same two dyes, swapped and moved to the upper nibbles. Empty nibbles are skipped
    // wherever they stand and do not count towards the average.
    ConstItemColorMix(0x2100, 0, &b);
    EXPECT_TRUE(SameAdjust(a, b));
    ConstItemColorMix(0x00E2, 0, &a);
    // Dye 2 in the second nibble also goes through the mix: the shortcut applies when the whole
    // packed value is 2, not when there is just one dye.
    ConstItemColorMix(0x0020, 0, &b);
    EXPECT_TRUE(SameAdjust(a, b));
    ConstItemColorMix(2, 0, &single);
    ConstColorAdjust unpacked;
    ConstColorUnpack5(ConstItemGetMaterialColor(2, 0), &unpacked);
    EXPECT_TRUE(SameAdjust(single, unpacked));
    // Even a mix of one dye alters the bytes. Contrast, for instance, gains 10 steps of 4 / 256,
    // which is 0.15625 if the byte does not wrap.
    EXPECT_FALSE(SameAdjust(a, single));
    // A material beyond the table is material 1.
    ConstItemColorMix(0x0012, 77, &a);
    ConstItemColorMix(0x0012, 1, &b);
    EXPECT_TRUE(SameAdjust(a, b));
    // Another material must give another result, or the match with material 1 above would prove
    // nothing.
    ConstItemColorMix(0x0012, 2, &b);
    EXPECT_FALSE(SameAdjust(a, b));
}

TEST(ConstColorForm, ServerColourFieldsThatNameNoDyeShowUndyed) {
    // A dyed field without any dye of 1..13 (no dye at all, or only the skipped values 14 and 15)
    // leaves the item as it is instead of failing.
    for (u32 packed : {0u, 14u, 15u, 0xEEu, 0xFFFEu, 0xF0000u}) {
        // The 9s reveal a call that returns without writing. 0xF0000 has bits set only above the
        // four nibbles that are read, so it counts as no dye.
        ConstColorAdjust adjust = {9, 9, 9, 9, 9};
        ConstItemColorUnpack(packed, ITEM_COLOR_FLAG_DYED, 3, &adjust);
        EXPECT_TRUE(SameAdjust(adjust, CONST_COLOR_ADJUST_NONE)) << packed;
    }
    ConstColorAdjust adjust;
    // Called directly, the mix asserts on a zero field, which ConstItemColorUnpack above handles
    // itself. The quoted text is matched against the assertion message, so rewording the asserted
    // expression breaks the check.
    EXPECT_DEATH(ConstItemColorMix(ITEM_COLOR_IDENTITY, 0, &adjust), "packed != ITEM_COLOR_IDENTITY");
    EXPECT_DEATH(ConstItemColorMix(0x12, 0, nullptr), "shift");
}

TEST(ConstColorForm, MonsterShiftsAndCreationDyes) {
    struct Case {
        i8    h, s, v;
        float hue, saturation, value;
    };
    // Hue counts in hundredths of a turn, so 10 gives 0.628. A negative hue has 100 added once: -1
    // becomes 99 and -100 becomes 0, but -128 becomes -28 and stays negative. Saturation and value
    // are percentages added to 1 without clamping, so -128 yields -0.28.
    const Case cases[] = {
        {0, 0, 0, 0.0f, 1.0f, 1.0f},
        {10, -50, 100, 0.6283186f, 0.5f, 2.0f},
        {-1, 0, 0, 99 * 0.06283186f, 1.0f, 1.0f},
        {-100, 0, 0, 0.0f, 1.0f, 1.0f},
        {-128, 127, -128, -28 * 0.06283186f, 2.27f, -0.28f},
    };
    for (const Case& c : cases) {
        ConstHsvShift shift;
        ConstColorUnpackHsvShift(c.h, c.s, c.v, &shift);
        EXPECT_NEAR(shift.hue, c.hue, 1e-5f) << (int)c.h;
        EXPECT_NEAR(shift.saturation, c.saturation, 1e-5f) << (int)c.s;
        EXPECT_NEAR(shift.value, c.value, 1e-5f) << (int)c.v;
    }
    // The first creation choice is dye 9 and the next seven are dyes 2 to 8. Larger indexes give 0
    // and do not assert.
    const u32 dyes[] = {9, 2, 3, 4, 5, 6, 7, 8, 0, 0};
    for (u32 n = 0; n < std::size(dyes); ++n)
        EXPECT_EQ(ConstItemColorGetCreationDye(n), dyes[n]) << n;
    EXPECT_EQ(ConstItemColorGetCreationDye(0xFFFFFFFF), 0u);
}

TEST(ConstColorGuild, PackingAdjustmentsAndTeamColours) {
    for (u32 packed = 0; packed < 256; ++packed) {
        // The colour id is the high nibble and the brightness the low one, so 0x3F is colour 3 at
        // brightness 15.
        const ColorGuild color = ConstColorUnpackGuild(packed);
        EXPECT_EQ(color.colorId, packed >> 4);
        EXPECT_EQ(color.brightness, packed & 15);
        EXPECT_EQ(ConstColorPackGuild(color), packed);
    }
    const float hues[COLOR_COUNT_GUILD] = {0, 0.6f, 0.73f, 0.96f, 1.41f, 1.8f, 0.9f, 2.78f,
                                           4.16f, 3.84f, 3.42f, 5.32f, 4.83f, 5.55f, 5.9f, 0};
    for (u32 id = 0; id < COLOR_COUNT_GUILD; ++id) {
        ConstColorAdjust low, high, middle;
        ConstColorGetGuildColorAdjust({id, 0}, &low);
        ConstColorGetGuildColorAdjust({id, 15}, &high);
        // Brightness 5 is a third of the way from 0 to 15, which is where a linear scale must put
        // it.
        ConstColorGetGuildColorAdjust({id, 5}, &middle);
        EXPECT_FLOAT_EQ(low.hue, hues[id]);
        EXPECT_FLOAT_EQ(low.contrast, 1.0f);
        EXPECT_LT(low.brightness, high.brightness) << id;
        EXPECT_NEAR(middle.brightness, low.brightness + (high.brightness - low.brightness) / 3, 1e-6f) << id;
    }
    ConstColorAdjust team;
    ConstColorGetTeamColorInfo(0x3F, &team);
    EXPECT_FLOAT_EQ(team.brightness, 0.7f);
    EXPECT_FLOAT_EQ(team.hue, 0.96f);

    const u32 display[] = {0xFF0000FF, 0xFFFF0000, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFF00FF00, 0xFF606060};
    const u32 bright[] = {0xFF99CCFF, 0xFFFF9999, 0xFFFFFF99, 0xFF99FFFF, 0xFFFF99FF, 0xFF99FF99, 0xFFCCCCCC};
    for (u32 id = 1; id < 300; ++id) {
        // Ids 1 to 7 have rows of their own and larger ids share row 7, so 299 gives 0xFF606060.
        // Id 0 is left out of the loop because it asserts.
        const u32 row = id > 7 ? 7 : id;
        u32       color = 0, brightColor = 0;
        ConstColorGetGuildColor(&color, id);
        ConstColorGetGuildColorBright(&brightColor, id);
        EXPECT_EQ(color, display[row - 1]) << id;
        EXPECT_EQ(brightColor, bright[row - 1]) << id;
        EXPECT_EQ(ConstColorGetGuildColorName(id), 2173 + row) << id;
        EXPECT_EQ(ConstColorGetGuildColorInfo(id), ConstColorGetGuildColorInfo(row)) << id;
    }
    u32 color;
    EXPECT_DEATH(ConstColorGetGuildColor(&color, 0), "colorId");
    EXPECT_DEATH(ConstColorUnpackGuild(256), "packed < 256");
    EXPECT_DEATH(ConstColorPackGuild({16, 0}), "colorGuild.colorId < COLOR_COUNT_GUILD");
    // Brightness 16 needs a fifth bit. Packed beside colour 0 it would read back as colour 1 at
    // brightness 0, so the range is enforced before packing.
    EXPECT_DEATH(ConstColorPackGuild({0, 16}), "colorGuild.brightness < COLOR_COUNT_GUILD_BRIGHTNESS");
    EXPECT_DEATH(ConstColorGetGuildColorAdjust({0, 0}, nullptr), "result");
}

TEST(ConstComposite, ComponentsSizesAndFormats) {
    // The 8 given for the first three part types is one past the last component that
    // ConstCompositeGetBlits accepts, so a caller has to test for it before asking for rectangles.
    const u32 components[] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
    for (u32 type = 0; type < COMPOSITE_PART_TYPES; ++type)
        EXPECT_EQ(ConstCompositeGetComponent(type), components[type]) << type;
    const u32 dims[][2] = {{512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0}};
    const u32 formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT5, GR_FORMAT_DXT5, GR_FORMATS, GR_FORMATS, GR_FORMATS};
    for (u32 blit = 0; blit < COMPOSITE_BLITS; ++blit) {
        EXPECT_EQ(ConstCompositeGetDims(blit)[0], dims[blit][0]);
        EXPECT_EQ(ConstCompositeGetDims(blit)[1], dims[blit][1]);
        EXPECT_EQ(ConstCompositeGetFormat(blit), formats[blit]);
    }
    EXPECT_DEATH(ConstCompositeGetComponent(20), "type < arrsize\\(s_components\\)");
    EXPECT_DEATH(ConstCompositeGetDims(6), "blitId < arrsize\\(s_dims\\)");
    EXPECT_DEATH(ConstCompositeGetFormat(6), "blitId < arrsize\\(s_format\\)");
}

TEST(ConstComposite, RectanglesOfEachComponent) {
    u32 count = 99;
    const ConstCompositeRect* rect = ConstCompositeGetBlits(4, 1, 2, 7, &count);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(rect->x0, 0u);
    EXPECT_EQ(rect->y0, 0u);
    EXPECT_EQ(rect->x1, 256u);
    EXPECT_EQ(rect->y1, 128u);
    ConstCompositeGetBlits(4, 1, 2, 0, &count);
    EXPECT_EQ(count, 0u);
    // A count of 1 does not promise pixels: these blits return one rectangle of zero width, in
    // keeping with their size of 0 by 0.
    for (u32 blit = 3; blit < COMPOSITE_BLITS; ++blit) {
        rect = ConstCompositeGetBlits(0, 0, blit, 7, &count);
        ASSERT_EQ(count, 1u);
        EXPECT_EQ(rect->x1 - rect->x0, 0u);
    }

    // Blit 0 of every profession: one rectangle a component, two for component 3, none for 7.
    const u32 blit0Counts[] = {1, 1, 1, 2, 1, 1, 1, 0};
    for (u32 profession = 0; profession < 11; ++profession)
        for (u32 sex = 0; sex < CHAR_APPEARANCE_SEXES; ++sex)
            for (u32 c = 0; c < COMPOSITE_COMPONENTS; ++c) {
                ConstCompositeGetBlits(profession, sex, 0, c, &count);
                EXPECT_EQ(count, blit0Counts[c]) << profession << " " << sex << " " << c;
            }
    const ConstCompositeRect first[] = {{384, 448, 512, 512}, {256, 448, 384, 512}, {256, 256, 512, 384}};
    const u32 sex0Counts[] = {1, 1, 2, 2, 1, 1, 1, 0};
    const u32 sex1Counts[] = {0, 1, 3, 2, 1, 1, 1, 0};
    // The call is for component 0, which has one rectangle, yet the loop reads three. This relies
    // on the rectangles of a blit lying side by side in component order: one for component 0, one
    // for 1 and the first of two for 2.
    rect = ConstCompositeGetBlits(0, 0, 1, 0, &count);
    for (const ConstCompositeRect& want : first) {
        EXPECT_EQ(rect->x0, want.x0);
        EXPECT_EQ(rect->y0, want.y0);
        EXPECT_EQ(rect->x1, want.x1);
        EXPECT_EQ(rect->y1, want.y1);
        ++rect;
    }
    for (u32 c = 0; c < COMPOSITE_COMPONENTS; ++c) {
        ConstCompositeGetBlits(0, 0, 1, c, &count);
        EXPECT_EQ(count, sex0Counts[c]) << c;
        ConstCompositeGetBlits(0, 1, 1, c, &count);
        EXPECT_EQ(count, sex1Counts[c]) << c;
    }

    // Every rectangle of the data set lies inside its texture, and no two overlap.
    for (u32 profession = 0; profession < 11; ++profession)
        for (u32 sex = 0; sex < CHAR_APPEARANCE_SEXES; ++sex)
            for (u32 blit = 0; blit < COMPOSITE_DATA_BLITS; ++blit) {
                std::vector<ConstCompositeRect> all;
                for (u32 c = 0; c < COMPOSITE_COMPONENTS; ++c) {
                    rect = ConstCompositeGetBlits(profession, sex, blit, c, &count);
                    all.insert(all.end(), rect, rect + count);
                }
                const u32* size = ConstCompositeGetDims(blit);
                for (size_t i = 0; i < all.size(); ++i) {
                    // x1 and y1 are exclusive, so they may equal the texture size, as {384, 448,
                    // 512, 512} does on 512 by 512. Empty and reversed rectangles fail.
                    EXPECT_TRUE(all[i].x0 < all[i].x1 && all[i].x1 <= size[0] && all[i].y0 < all[i].y1 &&
                                all[i].y1 <= size[1])
                        << profession << " " << sex << " " << blit << " " << i;
                    // j stays below i, so each pair is compared once. Rectangles that merely share
                    // an edge pass, like the first two above, which meet at x 384.
                    for (size_t j = 0; j < i; ++j)
                        EXPECT_FALSE(all[i].x0 < all[j].x1 && all[j].x0 < all[i].x1 && all[i].y0 < all[j].y1 &&
                                     all[j].y0 < all[i].y1)
                            << profession << " " << sex << " " << blit << " " << i << " " << j;
                }
            }

    EXPECT_DEATH(ConstCompositeGetBlits(11, 0, 0, 0, &count), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstCompositeGetBlits(0, 2, 0, 0, &count), "sex < CHAR_APPEARANCE_SEXES");
    EXPECT_DEATH(ConstCompositeGetBlits(0, 0, 6, 0, &count), "blitId < MODEL_NUM_TEX_BLITIDS");
    EXPECT_DEATH(ConstCompositeGetBlits(0, 0, 0, 8, &count), "component < COMPOSITE_COMPONENTS");
    EXPECT_DEATH(ConstCompositeGetBlits(0, 0, 0, 0, nullptr), "count");
}
