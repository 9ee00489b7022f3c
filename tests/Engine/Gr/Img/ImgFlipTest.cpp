/*
 * Checks that images are mirrored in place, level by level, for uncompressed and DXT formats.
 * Simple cases compare the stored bytes with hand-made blocks or with the position a pixel must
 * move to. Where blocks are decoded and encoded again, or where Pillow serves as the reference,
 * the pixels are decoded before and after the flip and the decoded pictures are compared. The
 * Pillow test gathers its work into one script and matches the printed lines to its own results by
 * position. The last tests cover broken preconditions and the lookup of flippers.
 */
#include "Engine/Gr/Img/ImgFlip.h"

#include "Engine/Gr/Img/ImgBlt.h"

#include "BltImages.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Direction {
    bool flipX, flipY;
    const char* pillow;  // the same mirror as a Pillow transpose
};
// The pair without a flip is left out, as ImgFlipFindFlipper has no flipper for it. The order
// matters to the Pillow test, which takes entry 1 as the vertical flip.
constexpr Direction DIRECTIONS[] = {
    {true, false, "FLIP_LEFT_RIGHT"}, {false, true, "FLIP_TOP_BOTTOM"}, {true, true, "ROTATE_180"}};

// Flips the levels in place through an array of level pointers, so a test that needs the old
// pixels has to copy or decode them first.
void Flip(BltImage& image, bool flipX, bool flipY) {
    auto bits = image.Pointers();
    ImgFlipImage(bits.data(), image.format, image.dims, image.levels, flipX, flipY);
}

// Level k of an image decoded to A8R8G8B8.
std::vector<u32> FlipDecoded(const BltImage& image, u32 k) {
    // Passes no palette to the conversion, so it suits formats that carry their colours in the
    // pixels or blocks.
    const Coord2u dims = image.LevelDims(k);
    std::vector<u32> out(dims.x * dims.y);
    void* const dest[1] = {out.data()};
    const void* const source[1] = {image.bits[k].data()};
    ImgBltImage(dest, nullptr, GR_FORMAT_A8R8G8B8, nullptr, source, nullptr, image.format, nullptr, &dims, 1, 0,
                nullptr);
    return out;
}

// Writes pixels in the byte order red, green, blue, alpha, the one Pillow's RGBA mode uses:
// 0x80FF0000 becomes ff000080. Both the input to the script and the expected output go through
// here, so they can be compared as plain text.
std::string Hex(const std::vector<u32>& pixels) {
    std::string out;
    char hex[12];
    for (u32 p : pixels) {
        std::snprintf(hex, sizeof(hex), "%02x%02x%02x%02x", (p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, p >> 24);
        out += hex;
    }
    return out;
}

TEST(ImgFlip, Dxt1BlockMirrorsItsIndexColumns) {
    BltImage image(GR_FORMAT_DXT1, {4, 4}, 1);
    // Four bytes of endpoints, then one byte of indices per row, with the leftmost texel in the
    // lowest two bits. 0xE4 is 11 10 01 00 and so reads 0, 1, 2, 3 from left to right; mirrored it
    // is 3, 2, 1, 0, which is 00 01 10 11 or 0x1B. The endpoints must not change.
    const u8 block[8] = {0x34, 0x12, 0x78, 0x56, 0xE4, 0xE4, 0xE4, 0xE4};
    std::memcpy(image.bits[0].data(), block, 8);
    Flip(image, true, false);
    const u8 want[8] = {0x34, 0x12, 0x78, 0x56, 0x1B, 0x1B, 0x1B, 0x1B};
    EXPECT_EQ(std::memcmp(image.bits[0].data(), want, 8), 0);
}

TEST(ImgFlip, ThirtyTwoBitHalfTurnReversesTheMiddleRow) {
    // Pixel i holds the value i and must end up at 8 - i. With three rows the outer two trade
    // places, while the middle one has no partner and must turn from 3, 4, 5 into 5, 4, 3 within
    // itself.
    BltImage image(GR_FORMAT_A8R8G8B8, {3, 3}, 1);
    for (u32 i = 0; i < 9; ++i)
        std::memcpy(image.bits[0].data() + 4 * i, &i, 4);
    Flip(image, true, true);
    for (u32 i = 0; i < 9; ++i)
        EXPECT_EQ(BltLoad32(image.bits[0].data() + 4 * i), 8 - i) << i;
    EXPECT_TRUE(image.GuardsIntact());
}

TEST(ImgFlip, UncompressedFormatsOfEveryPixelSize) {
    std::mt19937 rng(3);
    for (u32 format : {GR_FORMAT_L8, GR_FORMAT_R5G6B5, GR_FORMAT_R8G8B8, GR_FORMAT_A8R8G8B8}) {
        // Gives 1, 2, 3 and 4 bytes a pixel for the formats of the loop.
        const u32 bytes = ImgFmtGetBitCount(format) / 8;
        for (const Direction& d : DIRECTIONS) {
            // Odd sides leave a middle column and a middle row that stay in place under a flip;
            // the second level is 2 x 1.
            BltImage image(format, {5, 3}, 2);
            image.Randomise(rng);
            const BltImage before = image;
            Flip(image, d.flipX, d.flipY);
            for (u32 k = 0; k < 2; ++k) {
                const Coord2u dims = image.LevelDims(k);
                for (u32 y = 0; y < dims.y; ++y)
                    for (u32 x = 0; x < dims.x; ++x) {
                        // The place where the old pixel (x, y) must be found after the flip. In
                        // the 5-wide level, x = 1 goes to 5 - 1 - 1 = 3, and x = 2 stays where it
                        // is.
                        const u32 tx = d.flipX ? dims.x - 1 - x : x, ty = d.flipY ? dims.y - 1 - y : y;
                        EXPECT_EQ(std::memcmp(&image.bits[k][(ty * dims.x + tx) * bytes],
                                              &before.bits[k][(y * dims.x + x) * bytes], bytes),
                                  0)
                            << format << " level " << k << " at " << x << "," << y;
                    }
            }
            EXPECT_TRUE(image.GuardsIntact());
        }
    }
}

TEST(ImgFlip, SingleBlockLevelsMoveOnlyTheirTexels) {
    // A 2 x 2 DXT3 level flipped horizontally: texels (0, y) and (1, y) exchange their alpha
    // nibbles and colour indices; the other twelve texels and the endpoints stay.
    BltImage image(GR_FORMAT_DXT3, {2, 2}, 1);
    std::mt19937 rng(4);
    image.Randomise(rng);
    const BltImage before = image;
    Flip(image, true, false);
    // A DXT3 block starts with 8 bytes of alpha, 4 bits a texel, followed by 4 bytes of endpoints
    // and 4 bytes of colour indices, 2 bits a texel. Texel (x, y) is number 4 * y + x in both
    // fields.
    u64 alphaBefore, alphaAfter;
    std::memcpy(&alphaBefore, before.bits[0].data(), 8);
    std::memcpy(&alphaAfter, image.bits[0].data(), 8);
    const u32 indicesBefore = BltLoad32(&before.bits[0][12]), indicesAfter = BltLoad32(&image.bits[0][12]);
    for (u32 y = 0; y < 4; ++y)
        for (u32 x = 0; x < 4; ++x) {
            // Within the 2 x 2 level the columns trade places: texel 4, at (0, 1), comes from
            // texel 5. Outside it a texel comes from itself, as texel 6 does.
            const u32 from = (y < 2 && x < 2) ? 4 * y + (1 - x) : 4 * y + x, at = 4 * y + x;
            EXPECT_EQ((alphaAfter >> (4 * at)) & 0xF, (alphaBefore >> (4 * from)) & 0xF) << x << "," << y;
            EXPECT_EQ((indicesAfter >> (2 * at)) & 3, (indicesBefore >> (2 * from)) & 3) << x << "," << y;
        }
    EXPECT_EQ(std::memcmp(&image.bits[0][8], &before.bits[0][8], 4), 0);

    // A DXT5 single-block flip never touches the alpha endpoints.
    for (u32 i = 0; i < 200; ++i) {
        u8 block[16];
        for (u8& b : block)
            b = (u8)rng();
        // The first two bytes of a DXT5 block are its alpha endpoints. Swapping them could change
        // how the alpha indices are read, since their order selects the interpolation mode.
        const u8 a0 = block[0], a1 = block[1];
        // Sides from 1 to 4, the range a single block allows. The two random flags below may both
        // be false, and the endpoints must hold then too.
        const Coord2u dims = {1 + (u32)rng() % 4, 1 + (u32)rng() % 4};
        ImgFlipBlockDxt5(block, &dims, rng() & 1, rng() & 1);
        ASSERT_EQ(block[0], a0);
        ASSERT_EQ(block[1], a1);
    }
}

// A DXT5 level of 8 x 2 flipped vertically is neither whole blocks nor one block: it and every
// later level (4 x 1, 2 x 1, 1 x 1) are decoded, mirrored and encoded again.
TEST(ImgFlip, LevelsBetweenBlockSizesGoThroughA8R8G8B8) {
    BltImage image(GR_FORMAT_DXT5, {8, 2}, 4), source(GR_FORMAT_A8R8G8B8, {8, 2}, 4);
    // Two colours a level, one a row: every block codes its pixels exactly.
    const u32 colours[] = {0xFFFF0000, 0x8000FF00};
    for (u32 k = 0; k < 4; ++k) {
        const Coord2u dims = source.LevelDims(k);
        for (u32 i = 0; i < dims.x * dims.y; ++i) {
            // The colour depends on the row and on the level: level 0 has red above
            // half-transparent green, and level 1, with its single row, is green.
            const u32 p = colours[(i / dims.x + k) % 2];
            std::memcpy(&source.bits[k][4 * i], &p, 4);
        }
    }
    BltWhole(image, source);
    std::vector<std::vector<u32>> before;
    // The expectation is taken from the decoded DXT levels and not from the source, so the check
    // covers the flip alone.
    for (u32 k = 0; k < 4; ++k)
        before.push_back(FlipDecoded(image, k));
    Flip(image, false, true);
    for (u32 k = 0; k < 4; ++k) {
        const Coord2u dims = image.LevelDims(k);
        const std::vector<u32> after = FlipDecoded(image, k);
        for (u32 y = 0; y < dims.y; ++y)
            for (u32 x = 0; x < dims.x; ++x)
                EXPECT_EQ(after[y * dims.x + x], before[k][(dims.y - 1 - y) * dims.x + x]) << k << ": " << x << "," << y;
    }
    EXPECT_TRUE(image.GuardsIntact());

    // The small levels are coded again even where mirroring changes nothing (height 1): a
    // random block comes back as the encoder's block for its pixels.
    std::mt19937 rng(5);
    BltImage noisy(GR_FORMAT_DXT5, {8, 2}, 4);
    noisy.Randomise(rng);
    // roundTrip starts as a copy of the noisy image; its blocks are then replaced by encoding the
    // hub, which holds the decoded pixels. This is the result expected of the flip at levels of
    // height 1.
    BltImage roundTrip = noisy, hub(GR_FORMAT_A8R8G8B8, {8, 2}, 4);
    BltWhole(hub, noisy);
    BltWhole(roundTrip, hub);
    Flip(noisy, false, true);
    // Level 0 is left out because it has two rows, which the flip really exchanges, so a plain
    // round trip would not give its bytes.
    for (u32 k = 1; k < 4; ++k)
        EXPECT_EQ(std::memcmp(noisy.bits[k].data(), roundTrip.bits[k].data(), noisy.LevelBytes(k)), 0) << k;
}

// The block path against Pillow: every DXT format, every direction, on images whose levels
// are all whole blocks or single blocks (16 x 8 down to 1 x 1, and a 16 x 64 DXT1 chain flipped
// vertically, whose 2 x 8 level is one column of two blocks). Flipping the blocks and then
// decoding must equal decoding and then transposing with Pillow.
TEST(ImgFlip, BlockPathEqualsPillowTransposeOfTheDecodedImage) {
    struct Case {
        u32 format;
        Coord2u dims;
        u32 levels;
        Direction direction;
    };
    std::vector<Case> cases;
    // Steps through the DXT formats by number and so relies on their values being consecutive from
    // GR_FORMAT_DXT1 to GR_FORMAT_DXTN.
    for (u32 format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTN; ++format)
        for (const Direction& d : DIRECTIONS)
            cases.push_back({format, {16, 8}, 5, d});
    // Seven levels lead from 16 x 64 over 8 x 32, 4 x 16, 2 x 8, 1 x 4 and 1 x 2 to 1 x 1.
    cases.push_back({GR_FORMAT_DXT1, {16, 64}, 7, DIRECTIONS[1]});

    std::mt19937 rng(6);
    std::ostringstream script;
    std::vector<std::string> ours;
    script << "from PIL import Image\nimport sys\n";
    script << "def t(w, h, data, op):\n"
              "    im = Image.frombytes('RGBA', (w, h), bytes.fromhex(data))\n"
              "    print(im.transpose(getattr(Image.Transpose, op)).tobytes().hex())\n";
    for (const Case& c : cases) {
        BltImage image(c.format, c.dims, c.levels);
        image.Randomise(rng);
        // Decoded before the flip, because Pillow must transpose the original picture while ours
        // are decoded after it.
        std::vector<std::vector<u32>> before;
        for (u32 k = 0; k < c.levels; ++k)
            before.push_back(FlipDecoded(image, k));
        Flip(image, c.direction.flipX, c.direction.flipY);
        ASSERT_TRUE(image.GuardsIntact());
        for (u32 k = 0; k < c.levels; ++k) {
            const Coord2u dims = image.LevelDims(k);
            // A call to t prints one line, and the matching result goes into ours in the same
            // pass, so index i means the same level in both lists.
            script << "t(" << dims.x << ", " << dims.y << ", '" << Hex(before[k]) << "', '" << c.direction.pillow
                   << "')\n";
            ours.push_back(Hex(FlipDecoded(image, k)));
        }
    }
    const std::vector<std::string> theirs = PythonOracleRun(script.str(), "/usr/bin/python3");
    // If Python stopped early the counts differ, and the first line of its output is shown as a
    // hint. The loop below needs equal sizes.
    ASSERT_EQ(theirs.size(), ours.size()) << (theirs.empty() ? "" : theirs[0]);
    for (size_t i = 0; i < ours.size(); ++i)
        EXPECT_EQ(ours[i], theirs[i]) << "image level " << i;
}

TEST(ImgFlipDeathTest, BrokenPreconditions) {
    u8 block[16] = {};
    // One size is below and one above the range of 1 to 4 for a block: a width of 0 and a width of
    // 5. The failing call runs in a child process, which must exit with code 1 and name the broken
    // condition on stderr.
    const Coord2u empty = {0, 2}, big = {5, 1};
    EXPECT_EXIT(ImgFlipBlockDxt1(block, &empty, true, false), testing::ExitedWithCode(1), "dims->x");
    EXPECT_EXIT(ImgFlipBlockDxt5(block, &big, true, false), testing::ExitedWithCode(1), "DXT_BLOCK_CX");
    const CImgFlipper* vertical = ImgFlipFindFlipper(IMG_FLIP_KIND_DXT1, false, true);
    ASSERT_NE(vertical, nullptr);
    // The width is two whole blocks, but a height of 2 is no multiple of 4, so the message must
    // name the vertical block size.
    const Coord2u notWhole = {8, 2};
    EXPECT_EXIT(vertical->Flip(block, &notWhole, 16), testing::ExitedWithCode(1), "DXT_BLOCK_CY");
    EXPECT_EQ(ImgFlipFindFlipper(IMG_FLIP_KIND_DXT1, false, false), nullptr);
}

TEST(ImgFlip, EveryKindHasThreeFlippers) {
    u32 found = 0;
    // The uncompressed kinds are plain bit counts and the DXT kinds have constants of their own.
    // Eight kinds times the three directions give the 24 expected below.
    for (u32 kind : {8u, 16u, 24u, 32u, IMG_FLIP_KIND_DXT1, IMG_FLIP_KIND_DXT3, IMG_FLIP_KIND_DXT5, IMG_FLIP_KIND_DXTA})
        for (const Direction& d : DIRECTIONS) {
            const CImgFlipper* f = ImgFlipFindFlipper(kind, d.flipX, d.flipY);
            ASSERT_NE(f, nullptr) << kind;
            // Catches a lookup that answers with a flipper belonging to another kind, which the
            // null check alone would let pass.
            EXPECT_EQ(f->m_kind, kind);
            ++found;
        }
    EXPECT_EQ(found, 24u);
}

}  // namespace
