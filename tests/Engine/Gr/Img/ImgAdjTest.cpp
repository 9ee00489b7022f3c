/*
 * Checks the in-place colour adjustment of images by a matrix with three rows, in the order blue,
 * green, red, and an offset in the fourth column. The tests start from Identity(), let the matrix
 * builders add their steps, run Adjust on a BltImage and compare its bytes with a copy or with
 * values worked out by hand. The last test has Python compute the same pixels and block endpoints
 * independently. There each result of ours is stored together with one printed line of the script,
 * and the two lists are matched by index, so both must grow in the same order.
 */
#include "Engine/Gr/Img/ImgAdj.h"

#include "Engine/Gr/Img/ImgDxt.h"

#include "BltImages.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Changes the image itself over all its levels, so a caller that needs the old pixels has to copy
// the image first.
void Adjust(BltImage& image, const ImgAdjMatrix& m) {
    auto bits = image.Pointers();
    ImgAdjust(bits.data(), image.format, &image.dims, image.levels, &m);
}

// The builders multiply their step onto the matrix they are given, so every chain has to begin
// with this one.
ImgAdjMatrix Identity() {
    ImgAdjMatrix m;
    ImgAdjMatrixIdentity(&m);
    return m;
}

TEST(ImgAdj, IdentityLeavesImagesBitForBit) {
    std::mt19937 rng(1);
    for (u32 format : {GR_FORMAT_A8R8G8B8, GR_FORMAT_X8R8G8B8, GR_FORMAT_A4R4G4B4, GR_FORMAT_A1R5G5B5,
                       GR_FORMAT_R5G6B5, GR_FORMAT_R8G8B8, GR_FORMAT_A8L8, GR_FORMAT_A4L4, GR_FORMAT_AL8, GR_FORMAT_L8,
                       GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4, GR_FORMAT_DXT5}) {
        // Five levels run from 16 x 16 down to 1 x 1, so for DXT formats the last two are smaller
        // than a 4 x 4 block.
        BltImage image(format, {16, 16}, 5);
        image.Randomise(rng);
        if (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) {
            // A three-colour pair of equal colours exchanges its (equal) entries 0 and 1.
            const u32 blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16, colour = blockBytes - 8;
            // The colour half begins at byte 0 of a DXT1 block and at byte 8 of the others. If its
            // two 16-bit colours are equal, the lowest bit of the first is flipped, which makes
            // them differ and keeps the byte comparison below valid.
            for (u32 k = 0; k < 5; ++k)
                for (u32 i = colour; i < image.LevelBytes(k); i += blockBytes)
                    if (image.bits[k][i] == image.bits[k][i + 2] && image.bits[k][i + 1] == image.bits[k][i + 3])
                        image.bits[k][i] ^= 1;
        }
        // Taken after the equal pairs were changed; an earlier copy would differ from the image
        // without any adjustment.
        const BltImage before = image;
        Adjust(image, Identity());
        EXPECT_TRUE(image.SameLevels(before)) << format;
        EXPECT_TRUE(image.GuardsIntact()) << format;
    }
}

TEST(ImgAdj, PixelEdges) {
    // Brightness 0.5 adds 128 to each channel and clamps; the top byte stays.
    ImgAdjMatrix bright = Identity();
    // The offset is (2 * brightness + 1 - contrast) * 128, as in the reference script below, so
    // 0.5 and 1 give 128.
    ImgAdjMatrixBrightnessContrast(0.5f, 1.0f, &bright);
    BltImage argb(GR_FORMAT_A8R8G8B8, {2, 1}, 1);
    // In the first pixel red 0x20 becomes 0xA0, green 0x40 becomes 0xC0 and blue 0x80 would be
    // 0x100, so it stops at 0xFF. In the second red 0x7F reaches 0xFF exactly, without clamping.
    const u32 pixels[2] = {0x12204080, 0xFF7F0001};
    std::memcpy(argb.bits[0].data(), pixels, 8);
    Adjust(argb, bright);
    EXPECT_EQ(BltLoad32(&argb.bits[0][0]), 0x12A0C0FFu);
    EXPECT_EQ(BltLoad32(&argb.bits[0][4]), 0xFFFF8081u);

    // Scale 0 makes an A8L8 image's luminance 0 and keeps its alpha.
    ImgAdjMatrix zero = Identity();
    ImgAdjMatrixScale(0, 0, 0, &zero);
    BltImage al(GR_FORMAT_A8L8, {1, 1}, 1);
    // The luminance is the low byte and comes first in memory; the alpha follows.
    al.bits[0][0] = 0xC0;
    al.bits[0][1] = 0x5A;
    Adjust(al, zero);
    EXPECT_EQ(al.bits[0][0], 0);
    EXPECT_EQ(al.bits[0][1], 0x5A);

    // Narrow channels are widened and narrowed; alpha bits stay, X1R5G5B5's top bit becomes 0.
    struct Row {
        // For 0x7123 the red 1 widens to 0x11, gains 0x80 to become 0x91 and narrows to 9; green
        // and blue give A and B the same way, and the alpha 7 stays. A black 5-bit channel becomes
        // 128 and narrows to 16, a 6-bit one to 32, which gives 0x4210 and 0x8410.
        u32 format;
        u16 before, after;
    } rows[] = {
        {GR_FORMAT_A4R4G4B4, 0x7123, 0x79AB},
        {GR_FORMAT_A1R5G5B5, 0x8000, 0xC210},
        {GR_FORMAT_X1R5G5B5, 0x8000, 0x4210},
        {GR_FORMAT_R5G6B5, 0x0000, 0x8410},
    };
    for (const Row& r : rows) {
        BltImage image(r.format, {1, 1}, 1);
        std::memcpy(image.bits[0].data(), &r.before, 2);
        Adjust(image, bright);
        u16 got;
        std::memcpy(&got, image.bits[0].data(), 2);
        EXPECT_EQ(got, r.after) << r.format;
    }
}

// Entries beyond the fixed-point range saturate and NaN counts as 0, so every channel still
// clamps to 0..255 rather than a huge factor turning into a negative one.
TEST(ImgAdj, EntriesOutsideTheFixedRangeSaturate) {
    ImgAdjMatrix m = Identity();
    m.m[0][0] = 1e20f;                                    // blue: a non-zero channel gives 255
    m.m[1][1] = std::numeric_limits<float>::quiet_NaN();  // green: only its offset, 128
    m.m[1][3] = 128.0f;
    m.m[2][3] = 1e30f;                                    // red: 255 whatever the channel
    BltImage argb(GR_FORMAT_A8R8G8B8, {2, 1}, 1);
    // In the first pixel blue 0x30 times the huge factor gives 0xFF, and green is just the offset
    // 0x80. In the second, blue is 0, and 0 times a saturated factor is still 0.
    const u32 pixels[2] = {0x80102030, 0x40FFFF00};
    std::memcpy(argb.bits[0].data(), pixels, 8);
    Adjust(argb, m);
    EXPECT_EQ(BltLoad32(&argb.bits[0][0]), 0x80FF80FFu);
    EXPECT_EQ(BltLoad32(&argb.bits[0][4]), 0x40FF8000u);
}

TEST(ImgAdj, Dxt1BlocksKeepTheirMode) {
    // A four-colour block turned black: equal colours, every index 0.
    BltImage image(GR_FORMAT_DXT1, {4, 4}, 1);
    // The colours are 0xF800 and 0x001F. The first is greater, which in DXT1 means four colours;
    // once both are black they are equal, which means three colours with index 3 transparent. The
    // indices therefore have to become 0, or opaque texels would vanish.
    const u8 four[8] = {0x00, 0xF8, 0x1F, 0x00, 0x1B, 0xE4, 0x55, 0xAA};
    std::memcpy(image.bits[0].data(), four, 8);
    ImgAdjMatrix black = Identity();
    ImgAdjMatrixScale(0, 0, 0, &black);
    Adjust(image, black);
    const u8 want[8] = {};
    EXPECT_EQ(std::memcmp(image.bits[0].data(), want, 8), 0);

    // Three-colour blocks keep their transparent texels under any transform.
    std::mt19937 rng(2);
    for (u32 i = 0; i < 2000; ++i) {
        // The random steps cover a hue angle of 0 to 6.27, saturation to 1.99, value to 1.49,
        // brightness from -0.5 to 0.49 and contrast to 1.99, so endpoints often clamp or change
        // their order.
        ImgAdjMatrix m = Identity();
        ImgAdjMatrixHueSaturation((float)(rng() % 628) / 100.0f, (float)(rng() % 200) / 100.0f,
                                  (float)(rng() % 150) / 100.0f, &m);
        ImgAdjMatrixBrightnessContrast((float)((i32)(rng() % 100) - 50) / 100.0f, (float)(rng() % 200) / 100.0f, &m);
        u8 block[8];
        for (u8& b : block)
            b = (u8)rng();
        u32 before[16], after[16];
        ImgDxtDecodeBlock(before, block, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        // The bare 8 bytes serve as the only level of a 4 x 4 image, which is exactly one block.
        void* bits[1] = {block};
        const Coord2u one = {4, 4};
        ImgAdjust(bits, GR_FORMAT_DXT1, &one, 1, &m);
        ImgDxtDecodeBlock(after, block, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
        // Only the alpha in the top byte is compared, since the colours are meant to change.
        for (u32 j = 0; j < 16; ++j)
            ASSERT_EQ(before[j] >> 24, after[j] >> 24) << "block " << i << " texel " << j;
    }
}

// Both calls must end the process with code 1, and the text tells the two refusals apart. Each
// runs in a child process, so the test itself goes on.
TEST(ImgAdjDeathTest, FormatsWithoutAnAdjuster) {
    BltImage image(GR_FORMAT_A8B8G8R8, {1, 1}, 1);
    const ImgAdjMatrix m = Identity();
    EXPECT_EXIT(Adjust(image, m), testing::ExitedWithCode(1), "adj");
    BltImage paletted(GR_FORMAT_P8, {1, 1}, 1);
    EXPECT_EXIT(Adjust(paletted, m), testing::ExitedWithCode(1), "IMG_FMT_PALETTED");
}

// The matrices in double precision, built from the stated formulas with exact square roots,
// applied by Python to the same pixels: every channel within 1 of ours; for DXT blocks the
// endpoint colours within one step of their 5- or 6-bit field.
TEST(ImgAdj, MatchesADoublePrecisionReference) {
    // The three-element arrays are in blue, green, red order like the matrix rows. The rows try
    // brightness with contrast, hue with saturation and value, and scale each alone, then all
    // together, and last a saturation of 0, which leaves only grey.
    struct Params {
        float brightness[3], contrast, angle, saturation, value, scale[3];
    } params[] = {
        {{0.1f, 0.1f, 0.1f}, 1.3f, 0.0f, 1.0f, 1.0f, {1, 1, 1}},
        {{0, 0, 0}, 1.0f, 1.0f, 0.6f, 1.1f, {1, 1, 1}},
        {{0, 0, 0}, 1.0f, 0.0f, 1.0f, 1.0f, {0.5f, 1.2f, 0.9f}},
        {{-0.2f, 0.05f, 0.3f}, 0.8f, 2.5f, 1.4f, 0.9f, {1.1f, 0.7f, 1.0f}},
        {{0, 0, 0}, 1.0f, -0.7f, 0.0f, 1.0f, {1, 1, 1}},
    };
    std::mt19937 rng(3);
    std::ostringstream script;
    // mul treats its 3 x 4 matrices as if they had a last row 0, 0, 0, 1. The rows of "to" are
    // perpendicular unit vectors, the third along grey, so its transpose "fr" undoes it; between
    // the two, the first two axes are turned and scaled by the saturation and the grey axis by the
    // value. up fills the low bits with the top ones, so a 5-bit 16 becomes 132, and dn takes 132
    // back to (132 - 4 + 4) >> 3 = 16.
    script << "import math\n"
              "def mul(a, b):\n"
              "    r = [[0.0] * 4 for _ in range(3)]\n"
              "    for k in range(3):\n"
              "        for j in range(4):\n"
              "            r[k][j] = sum(a[k][i] * b[i][j] for i in range(3)) + (a[k][3] if j == 3 else 0.0)\n"
              "    return r\n"
              "def build(b, c, angle, sat, val, sc):\n"
              "    m = [[1.0 if k == j else 0.0 for j in range(4)] for k in range(3)]\n"
              "    m = mul([[c if k == j else 0.0 for j in range(3)] + [(2 * b[k] + 1 - c) * 128] for k in range(3)], m)\n"
              "    s2, s3, s6 = math.sqrt(2), math.sqrt(3), math.sqrt(6)\n"
              "    to = [[1/s2, 0, -1/s2, 0], [-1/s6, 2/s6, -1/s6, 0], [1/s3, 1/s3, 1/s3, 0]]\n"
              "    fr = [[to[j][k] for j in range(3)] + [0] for k in range(3)]\n"
              "    co, si = sat * math.cos(angle), sat * math.sin(angle)\n"
              "    m = mul(to, m)\n"
              "    m = mul([[co, si, 0, 0], [-si, co, 0, 0], [0, 0, val, 0]], m)\n"
              "    m = mul(fr, m)\n"
              "    m = mul([[sc[0], 0, 0, 0], [0, sc[1], 0, 0], [0, 0, sc[2], 0]], m)\n"
              "    return m\n"
              "def apply(m, c):\n"
              "    return [min(max(math.floor(m[k][0] * c[0] + m[k][1] * c[1] + m[k][2] * c[2] + m[k][3]), 0), 255)"
              " for k in range(3)]\n"
              "def up(v, bits):\n"
              "    return (v << (8 - bits)) | (v >> (2 * bits - 8))\n"
              "def dn(a, bits):\n"
              "    return (a - (a >> bits) + (1 << (7 - bits))) >> (8 - bits)\n"
              "def e565(m, v):\n"
              "    c = apply(m, [up(v & 31, 5), up((v >> 5) & 63, 6), up(v >> 11, 5)])\n"
              "    return '%d,%d,%d' % (dn(c[2], 5), dn(c[1], 6), dn(c[0], 5))\n";
    std::vector<std::string> ours;
    for (const Params& p : params) {
        ImgAdjMatrix m = Identity();
        // The three steps must come in the same order as in the script's build, because the matrix
        // products do not commute.
        ImgAdjMatrixBrightnessContrast3(p.brightness[0], p.brightness[1], p.brightness[2], p.contrast, &m);
        ImgAdjMatrixHueSaturation(p.angle, p.saturation, p.value, &m);
        ImgAdjMatrixScale(p.scale[0], p.scale[1], p.scale[2], &m);
        script << "m = build([" << p.brightness[0] << "," << p.brightness[1] << "," << p.brightness[2] << "], "
               << p.contrast << ", " << p.angle << ", " << p.saturation << ", " << p.value << ", [" << p.scale[0]
               << "," << p.scale[1] << "," << p.scale[2] << "])\n";

        BltImage argb(GR_FORMAT_A8R8G8B8, {16, 16}, 1), rgb(GR_FORMAT_R8G8B8, {16, 16}, 1);
        BltImage dxt1(GR_FORMAT_DXT1, {16, 16}, 1), dxt5(GR_FORMAT_DXT5, {16, 16}, 1);
        for (BltImage* image : {&argb, &rgb, &dxt1, &dxt5})
            image->Randomise(rng);
        // The copies feed the script; it has to see the pixels as they were before the adjustment.
        const BltImage argbBefore = argb, rgbBefore = rgb, dxt1Before = dxt1, dxt5Before = dxt5;
        for (BltImage* image : {&argb, &rgb, &dxt1, &dxt5})
            Adjust(*image, m);
        // Pixels: one line "b,g,r" per pixel, ours then the reference's.
        for (u32 i = 0; i < 256; ++i) {
            // In memory the bytes are blue, green, red, alpha, which is already the channel order
            // of the matrix.
            const u8* before = &argbBefore.bits[0][4 * i];
            const u8* after = &argb.bits[0][4 * i];
            EXPECT_EQ(before[3], after[3]);
            script << "print(*apply(m, [" << (u32)before[0] << "," << (u32)before[1] << "," << (u32)before[2]
                   << "]), sep=',')\n";
            ours.push_back(std::to_string(after[0]) + "," + std::to_string(after[1]) + "," + std::to_string(after[2]));
            // Indexing by 3 * i relies on rows that follow each other without a gap: 16 pixels
            // take 48 bytes.
            const u8* rb = &rgbBefore.bits[0][3 * i];
            const u8* ra = &rgb.bits[0][3 * i];
            script << "print(*apply(m, [" << (u32)rb[0] << "," << (u32)rb[1] << "," << (u32)rb[2] << "]), sep=',')\n";
            ours.push_back(std::to_string(ra[0]) + "," + std::to_string(ra[1]) + "," + std::to_string(ra[2]));
        }
        // Endpoints: the new pair as red, green, blue fields, in either order.
        for (u32 b = 0; b < 16; ++b) {
            // The offset skips the 8 alpha bytes that come first in a DXT5 block; DXT1 has none,
            // and its block is 8 bytes instead of 16.
            for (const auto& [image, before, offset] : {std::tuple{&dxt1, &dxt1Before, 0u}, {&dxt5, &dxt5Before, 8u}}) {
                const u32 bytes = offset ? 16 : 8;
                const u8* eb = &before->bits[0][b * bytes + offset];
                const u8* ea = &image->bits[0][b * bytes + offset];
                const u32 c0 = eb[0] | (eb[1] << 8), c1 = eb[2] | (eb[3] << 8);
                const u32 n0 = ea[0] | (ea[1] << 8), n1 = ea[2] | (ea[3] << 8);
                script << "print(e565(m, " << c0 << ") + ';' + e565(m, " << c1 << "))\n";
                // Red, green, blue, the order in which e565 prints its fields.
                auto fields = [](u32 v) {
                    return std::to_string(v >> 11) + "," + std::to_string((v >> 5) & 63) + "," + std::to_string(v & 31);
                };
                // The prefix marks a line that holds two colours; the script's lines do not have
                // it, so it is cut off before the comparison.
                ours.push_back("pair:" + fields(n0) + ";" + fields(n1));
            }
        }
    }
    const std::vector<std::string> theirs = PythonOracleRun(script.str(), "/usr/bin/python3");
    // Has to stop the test, as the loop below uses one index for both lists. If the script failed,
    // its first output line is shown.
    ASSERT_EQ(theirs.size(), ours.size()) << (theirs.empty() ? "" : theirs[0]);
    auto parse = [](const std::string& s) {
        std::vector<int> v;
        std::stringstream in(s);
        std::string item;
        while (std::getline(in, item, ','))
            v.push_back(std::stoi(item));
        return v;
    };
    // A different number of fields counts as a mismatch, so a malformed line cannot pass.
    auto near = [](const std::vector<int>& a, const std::vector<int>& b) {
        if (a.size() != b.size())
            return false;
        for (size_t i = 0; i < a.size(); ++i)
            if (std::abs(a[i] - b[i]) > 1)
                return false;
        return true;
    };
    for (size_t i = 0; i < ours.size(); ++i) {
        if (ours[i].rfind("pair:", 0) == 0) {
            const std::string mine = ours[i].substr(5);
            const size_t cut = mine.find(';'), theirCut = theirs[i].find(';');
            const auto a0 = parse(mine.substr(0, cut)), a1 = parse(mine.substr(cut + 1));
            const auto b0 = parse(theirs[i].substr(0, theirCut)), b1 = parse(theirs[i].substr(theirCut + 1));
            // In DXT1 the order of the two colours selects the block's mode, so the new pair may
            // have to be stored the other way round. Both colours must match in the same
            // arrangement.
            EXPECT_TRUE((near(a0, b0) && near(a1, b1)) || (near(a0, b1) && near(a1, b0)))
                << "line " << i << ": ours " << mine << " reference " << theirs[i];
        } else {
            EXPECT_TRUE(near(parse(ours[i]), parse(theirs[i])))
                << "line " << i << ": ours " << ours[i] << " reference " << theirs[i];
        }
    }
}

}  // namespace
