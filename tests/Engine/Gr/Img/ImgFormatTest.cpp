// Pixel formats, mip sizes and the precision and alpha tables.
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Img/ImgTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <string>

namespace {

// ---- Precision and alpha tables --------------------------------------------------------------

// Widening by bit replication, spelled as repeating the m-bit string until n bits are filled.
u32 ReplicateBits(u32 n, u32 m, u32 a) {
    u32 out = 0;
    // Fills the result from the top bit down, one source bit at a time. With n = 8, m = 5 and a =
    // 22 (binary 10110), the first five rounds copy 10110, then i = 5 wraps to the top bit of a
    // again and adds 101, which gives 10110101, or 181.
    for (u32 i = 0; i < n; ++i) {
        const u32 sourceBit = m - 1 - (i % m);  // bits taken from the top of a, over and over
        out = (out << 1) | ((a >> sourceBit) & 1u);
    }
    return out;
}

// One segment of g_imgPrecTable. It holds 2^m entries that start at index first, so the result for
// an input a is read at first + a.
struct PrecSegmentRow {
    u32 first;
    u32 n;  // result width
    u32 m;  // input width
};

// Rows where the result is wider than the input (n > m).
constexpr PrecSegmentRow s_widenings[] = {
    {IMG_PREC_UP_5_4, 5, 4}, {IMG_PREC_UP_6_4, 6, 4}, {IMG_PREC_UP_8_4, 8, 4},
    {IMG_PREC_UP_6_5, 6, 5}, {IMG_PREC_UP_8_5, 8, 5}, {IMG_PREC_UP_8_6, 8, 6},
};

// Rows where the result is narrower (n < m). The round trip below therefore calls ReplicateBits
// with the two widths swapped, to widen from n back up to m.
constexpr PrecSegmentRow s_narrowings[] = {
    {IMG_PREC_DN_4_5, 4, 5}, {IMG_PREC_DN_4_6, 4, 6}, {IMG_PREC_DN_5_6, 5, 6},
    {IMG_PREC_DN_4_8, 4, 8}, {IMG_PREC_DN_5_8, 5, 8}, {IMG_PREC_DN_6_8, 6, 8},
};

TEST(ImgTables, WideningSegmentsReplicateBitsAndStayWithinOneOfExactScaling) {
    for (const PrecSegmentRow& row : s_widenings) {
        for (u32 a = 0; a < (1u << row.m); ++a) {
            const u32 entry = g_imgPrecTable[row.first + a];
            EXPECT_EQ(entry, ReplicateBits(row.n, row.m, a)) << row.n << "<-" << row.m << " a=" << a;
            // Exact scaling maps full scale to full scale. For 4 to 5 bits and a = 8 it gives 8 *
            // 31 / 15 = 16.53, while replication gives binary 10001 = 17. The two may differ, but
            // by less than one step.
            const double exact = a * double((1u << row.n) - 1) / double((1u << row.m) - 1);
            EXPECT_LT(std::fabs(entry - exact), 1.0) << row.n << "<-" << row.m << " a=" << a;
        }
        // The ends must be exact: zero stays zero and the largest input gives the largest output,
        // so black and full intensity survive a widening.
        EXPECT_EQ(g_imgPrecTable[row.first], 0u);
        EXPECT_EQ(g_imgPrecTable[row.first + (1u << row.m) - 1], (1u << row.n) - 1);
    }
}

TEST(ImgTables, NarrowingSegmentsInvertWideningAndRiseMonotonically) {
    for (const PrecSegmentRow& row : s_narrowings) {
        // Each narrow value b is widened to m bits and looked up again, and it must come back
        // unchanged. This also shows that every output value is reachable.
        for (u32 b = 0; b < (1u << row.n); ++b)
            EXPECT_EQ(g_imgPrecTable[row.first + ReplicateBits(row.m, row.n, b)], b) << row.n << "<-" << row.m;
        // Starts at 1 because each entry is compared with the one before it. A step of 0 or 1
        // means that no output is skipped and the order never reverses.
        for (u32 a = 1; a < (1u << row.m); ++a) {
            const u32 prev = g_imgPrecTable[row.first + a - 1];
            const u32 cur = g_imgPrecTable[row.first + a];
            EXPECT_TRUE(cur == prev || cur == prev + 1) << row.n << "<-" << row.m << " a=" << a;
            const double exact = a * double((1u << row.n) - 1) / double((1u << row.m) - 1);
            EXPECT_LE(std::fabs(cur - exact), 1.0);
        }
    }
    // Known thresholds where narrowing steps up.
    struct Known {
        u32 first, a, expected;
    };
    // The steps lie slightly below the halfway point. For 8 to 5 bits, 4 * 31 / 255 is 0.486, yet
    // the entry is already 1, so plain rounding to nearest would not reproduce this table. The
    // last two rows are widenings that check full scale.
    const Known known[] = {{IMG_PREC_DN_5_8, 255, 31}, {IMG_PREC_DN_5_8, 3, 0}, {IMG_PREC_DN_5_8, 4, 1},
                           {IMG_PREC_DN_4_8, 7, 0},    {IMG_PREC_DN_4_8, 8, 1}, {IMG_PREC_DN_6_8, 1, 0},
                           {IMG_PREC_DN_6_8, 2, 1},    {IMG_PREC_UP_8_5, 31, 255}, {IMG_PREC_UP_5_4, 15, 31}};
    for (const Known& k : known)
        EXPECT_EQ(g_imgPrecTable[k.first + k.a], k.expected) << k.first << "+" << k.a;
    // The macro arguments run result width, input width, value, and the answers match the table
    // entries listed above.
    EXPECT_EQ(EQ_DN(5, 8, 4), 1u);
    EXPECT_EQ(EQ_UP(8, 6, 63), 255u);
}

TEST(ImgTables, AlphaBlendRowsRoundAndComplementToTheValue) {
    u32 differing = 0;
    for (u32 alpha = 0; alpha < 16; ++alpha) {
        for (u32 value = 0; value < 256; ++value) {
            const u32 entry = g_alphaBlendTable[alpha][value];
            // Below alpha 8 the bias is 8 and from 8 upwards it is 6, so that the products for
            // alpha and 15 - alpha add up to the value exactly. With value 1, alpha 7 gives (7 +
            // 8) / 15 = 1 and alpha 8 gives (8 + 6) / 15 = 0, which sum to 1. A bias of 8 on both
            // sides would give 1 + 1 = 2.
            const u32 roundUp = (value * alpha + 8) / 15;
            EXPECT_EQ(entry, alpha < 8 ? roundUp : (value * alpha + 6) / 15) << alpha << "," << value;
            EXPECT_EQ(entry + g_alphaBlendTable[15 - alpha][value], value);
            differing += entry != roundUp;
        }
        // Multiplying by 0x11 repeats the four bits in both halves of a byte, and the shift puts
        // that byte in the alpha position: 0xA becomes 0xAA000000.
        EXPECT_EQ(g_alphaExpandTable[alpha], (alpha * 0x11u) << 24);
    }
    // The two biases differ only where value * alpha leaves a remainder of 7 or 8 modulo 15. Among
    // alphas 8 to 15 only 8, 11, 13 and 14 share no factor with 15 and can reach those remainders.
    // Each does so twice in every 15 values, so 34 times in 256, and 4 * 34 = 136.
    EXPECT_EQ(differing, 136u);
    // These two entries pin the direction of the rounding: 8/15 goes down to 0 while 7/15 goes up
    // to 1, the reverse of rounding to nearest.
    EXPECT_EQ(g_alphaBlendTable[8][1], 0u);
    EXPECT_EQ(g_alphaBlendTable[7][1], 1u);
    // The start-up checks agree with the tables (they would have stopped the program otherwise).
    ImgPrecCheck();
    ImgAlphaCheck();
}

// ---- Format facts ----------------------------------------------------------------------------

struct FormatRow {
    // Expected answers for one format id. The bits are per pixel, so block formats have values
    // such as 4 for DXT1, and the flags are raw numbers, so a changed IMG_FMT_ constant fails the
    // test as well.
    u32         format;
    const char* name;
    u32         bits;
    u32         flags;
    u32         alphaBits;
    u32         luminanceBits;
};

// Indexed by format id, so the rows must stay in id order; the test asserts this before it uses a
// row.
constexpr FormatRow s_formats[] = {
    {GR_FORMAT_A8R8G8B8, "ARGB 8888", 32, 0xB2, 8, 0},  {GR_FORMAT_X8R8G8B8, "XRGB 8888", 32, 0x12, 8, 0},
    {GR_FORMAT_A4R4G4B4, "ARGB 4444", 16, 0xB2, 4, 0},  {GR_FORMAT_A1R5G5B5, "ARGB 1555", 16, 0x72, 1, 0},
    {GR_FORMAT_R8G8B8, "RGB 888", 24, 0x12, 0, 0},      {GR_FORMAT_R5G6B5, "RGB 565", 16, 0x12, 0, 0},
    {GR_FORMAT_X1R5G5B5, "RGB 555", 16, 0x12, 0, 0},    {GR_FORMAT_R32F, "R 32F", 32, 0x100, 0, 0},
    {GR_FORMAT_A8L8, "AL 88", 16, 0x1A4, 8, 8},         {GR_FORMAT_A4L4, "AL 44", 8, 0x1A4, 4, 4},
    {GR_FORMAT_AL8, "AL 8", 8, 0x1A4, 8, 8},            {GR_FORMAT_L8, "L 8", 8, 0x104, 0, 8},
    {GR_FORMAT_A8, "A 8", 8, 0xA2, 8, 0},               {GR_FORMAT_P8, "P 8", 8, 0x78, 1, 0},
    {GR_FORMAT_V8U8, "VU 88", 16, 0x400, 0, 0},         {GR_FORMAT_DXT1, "DXT1", 4, 0x71, 1, 0},
    {GR_FORMAT_DXT2, "DXT2", 8, 0xB1, 4, 0},            {GR_FORMAT_DXT3, "DXT3", 8, 0xB1, 4, 0},
    {GR_FORMAT_DXT4, "DXT4", 8, 0xB1, 4, 0},            {GR_FORMAT_DXT5, "DXT5", 8, 0xB1, 4, 0},
    {GR_FORMAT_DXTA, "DXTA", 4, 0xA1, 4, 0},            {GR_FORMAT_DXTL, "DXTL", 8, 0x11, 0, 0},
    {GR_FORMAT_DXTN, "DXTN", 8, 0x201, 0, 0},           {GR_FORMAT_DEPTH, "INTZ", 32, 0x100, 0, 0},
    {GR_FORMAT_A8B8G8R8, "ABGR 8888", 32, 0x8B2, 8, 0}, {GR_FORMAT_B8G8R8, "BGR 888", 24, 0x812, 0, 0},
    {GR_FORMAT_RG8_SNORM, "UV 88", 16, 0x400, 0, 0},
};
// A format added to the enumeration without a row here stops the build.
static_assert(std::size(s_formats) == GR_FORMATS);

TEST(ImgFormat, EveryFormatAnswersItsNameBitsClassAndBlockSize) {
    for (u32 i = 0; i < GR_FORMATS; ++i) {
        const FormatRow& row = s_formats[i];
        ASSERT_EQ(row.format, i);
        // The name is UTF-16. Copying it unit by unit into a narrow string is enough because the
        // expected names are plain ASCII.
        const std::u16string name(ImgFmtGetName(i));
        EXPECT_EQ(std::string(name.begin(), name.end()), row.name);
        EXPECT_EQ(ImgFmtGetBitCount(i), row.bits) << row.name;
        EXPECT_EQ(ImgFmtClassify(i), row.flags) << row.name;
        EXPECT_EQ(ImgFmtGetAlphaBits(i), row.alphaBits) << row.name;
        EXPECT_EQ(ImgFmtGetLuminanceBits(i), row.luminanceBits) << row.name;
        Coord2u block = {};
        // The getter returns the pointer it was given, so calls can be nested in expressions.
        EXPECT_EQ(ImgFmtGetBlockSize(&block, i), &block);
        const u32 side = (row.flags & IMG_FMT_COMPRESSED) ? 4u : 1u;
        EXPECT_EQ(block.x, side);
        EXPECT_EQ(block.y, side);
        // A packed pixel is its fields, plus the ignored top bits of the X formats.
        if (row.flags & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)) {
            const u8* widths = ImgFmtGetChannelBits(i);
            // The channel widths leave out bits that carry no data. X1R5G5B5 has 5 + 5 + 5 = 15
            // bits of fields plus 1 ignored bit, which makes its 16 bits per pixel.
            const u32 ignored = i == GR_FORMAT_X8R8G8B8 ? 8 : i == GR_FORMAT_X1R5G5B5 ? 1 : 0;
            EXPECT_EQ(u32(widths[0] + widths[1] + widths[2] + widths[3]) + ignored, row.bits) << row.name;
        }
    }
}

TEST(ImgFormat, MasksOfPackedFormatsAreDisjointFieldsAndFindTheirFormat) {
    struct Known {
        u32 format;
        ImgFmtMasks masks;
    };
    // Masks are listed as blue, green, red, alpha. Luminance formats keep their luminance in the
    // red mask, as A8L8 shows with 0xFF. Formats without bit fields, such as DXT5 or P8, answer
    // four zeros.
    const Known known[] = {
        {GR_FORMAT_A8L8, {0, 0, 0xFF, 0xFF00}},
        {GR_FORMAT_A4R4G4B4, {0xF, 0xF0, 0xF00, 0xF000}},
        {GR_FORMAT_B8G8R8, {0xFF0000, 0xFF00, 0xFF, 0}},
        {GR_FORMAT_AL8, {0, 0, 0xFF, 0xFF}},
        {GR_FORMAT_V8U8, {0, 0xFF00, 0xFF, 0}},
        {GR_FORMAT_DEPTH, {0xFFFFFF, 0xFF000000, 0, 0}},
        {GR_FORMAT_RG8_SNORM, {0xFF, 0xFF00, 0, 0}},
        {GR_FORMAT_R32F, {0, 0, 0, 0}},
        {GR_FORMAT_P8, {0, 0, 0, 0}},
        {GR_FORMAT_DXT5, {0, 0, 0, 0}},
        {GR_FORMAT_A1R5G5B5, {0x1F, 0x3E0, 0x7C00, 0x8000}},
        {GR_FORMAT_R5G6B5, {0x1F, 0x7E0, 0xF800, 0}},
    };
    for (const Known& k : known) {
        // Starts from non-zero masks so that a field the getter failed to write can't pass for an
        // expected zero.
        ImgFmtMasks m = {1, 1, 1, 1};
        EXPECT_EQ(ImgFmtGetMasks(&m, k.format), &m);
        EXPECT_EQ(m.blue, k.masks.blue) << k.format;
        EXPECT_EQ(m.green, k.masks.green) << k.format;
        EXPECT_EQ(m.red, k.masks.red) << k.format;
        EXPECT_EQ(m.alpha, k.masks.alpha) << k.format;
    }
    for (u32 f = 0; f < GR_FORMATS; ++f) {
        const u32 flags = ImgFmtClassify(f);
        // AL8 is left out because its luminance and alpha are the same byte: both masks are 0xFF,
        // so the disjointness checks can't hold for it.
        if (!(flags & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)) || f == GR_FORMAT_AL8)
            continue;
        ImgFmtMasks m;
        ImgFmtGetMasks(&m, f);
        EXPECT_EQ(m.blue & m.green, 0u);
        EXPECT_EQ((m.blue | m.green) & m.red, 0u);
        EXPECT_EQ((m.blue | m.green | m.red) & m.alpha, 0u);
        const u8* widths = ImgFmtGetChannelBits(f);
        // Ties the two descriptions of a format together: since the masks don't overlap, the
        // number of bits set in their union must equal the sum of the channel widths.
        EXPECT_EQ((u32)std::popcount(m.blue | m.green | m.red | m.alpha),
                  u32(widths[0] + widths[1] + widths[2] + widths[3])) << f;
        // The 64-bit one is needed for 32-bit formats, where the bound is 2^32 and a 32-bit shift
        // by 32 would be undefined.
        EXPECT_LT(m.blue | m.green | m.red | m.alpha, 1ull << ImgFmtGetBitCount(f)) << f;
        // The lookup answers this format or an earlier one with identical masks.
        const u32 found = ImgFmtFindByMasks(&m, (flags & IMG_FMT_PACKED_LUMINANCE) != 0);
        // Stops the test if the lookup finds nothing, because GR_FORMATS is larger than any f and
        // isn't a valid id for the mask query that follows.
        ASSERT_LE(found, f);
        ImgFmtMasks other;
        ImgFmtGetMasks(&other, found);
        EXPECT_TRUE(other.blue == m.blue && other.green == m.green && other.red == m.red && other.alpha == m.alpha);
    }
}

TEST(ImgFormat, FindByMasksPrefersTheLowerIdAndAnswersNoneForUnknownMasks) {
    struct Row {
        ImgFmtMasks masks;
        bool luminance;
        u32 expected;
    };
    // The lookup receives masks but no pixel size, so the first row can only be answered by id
    // order: it gives the 32-bit X8R8G8B8, although a 24-bit pixel can have the same fields.
    // GR_FORMATS is the answer for no match.
    const Row rows[] = {
        {{0xFF, 0xFF00, 0xFF0000, 0}, false, GR_FORMAT_X8R8G8B8},
        {{0xFF0000, 0xFF00, 0xFF, 0xFF000000}, false, GR_FORMAT_A8B8G8R8},
        {{0xFF0000, 0xFF00, 0xFF, 0}, false, GR_FORMAT_B8G8R8},
        {{0, 0, 0xFF, 0}, true, GR_FORMAT_L8},
        {{0, 0, 0xFF, 0}, false, GR_FORMATS},   // luminance masks asked as colour
        {{0, 0, 0xF, 0xF0}, true, GR_FORMAT_A4L4},
        {{0, 0, 0, 0xFF}, false, GR_FORMAT_A8},
        {{0xFF, 0xFF00, 0xFF0000, 0x0F000000}, false, GR_FORMATS},
        {{0, 0, 0, 0}, false, GR_FORMATS},       // DXT and float formats are not packed
    };
    for (const Row& row : rows)
        EXPECT_EQ(ImgFmtFindByMasks(&row.masks, row.luminance), row.expected);
}

TEST(ImgFormat, ConvertPixelMatchesKnownValues) {
    struct Row {
        u32 dest, source, value, expected;
    };
    // Channels the source lacks are filled in: alpha becomes 0xFF (the R5G6B5 rows) and colour
    // becomes white (the A8 row). Narrowing follows the precision tables, so in the A4R4G4B4 row
    // 0x7F becomes 8 even though 127 * 15 / 255 is 7.47. In the last row 0x04 gives red 1, 0x08
    // gives green 2 and 0xFF gives blue 31: 0x0800 + 0x0040 + 0x001F = 0x085F.
    const Row rows[] = {
        {GR_FORMAT_A1R5G5B5, GR_FORMAT_A8R8G8B8, 0x80FF0000, 0xFC00},
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_L8, 0x40, 0xFF404040},
        {GR_FORMAT_L8, GR_FORMAT_A8R8G8B8, 0x00102030, 0x20},
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_R5G6B5, 0xFFFF, 0xFFFFFFFF},
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_R5G6B5, 0x0000, 0xFF000000},
        {GR_FORMAT_A8B8G8R8, GR_FORMAT_A8R8G8B8, 0x12345678, 0x12785634},
        {GR_FORMAT_B8G8R8, GR_FORMAT_A8R8G8B8, 0x12345678, 0x785634},
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_AL8, 0x9C, 0x9C9C9C9C},
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_A8, 0x7F, 0x7FFFFFFF},
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_A4L4, 0x3C, 0x33CCCCCC},
        {GR_FORMAT_A8L8, GR_FORMAT_A8R8G8B8, 0x80030609, 0x8006},
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_X1R5G5B5, 0x8000, 0xFF000000},  // bit 15 ignored
        {GR_FORMAT_X8R8G8B8, GR_FORMAT_A8R8G8B8, 0x00ABCDEF, 0x00ABCDEF},  // top byte dropped
        {GR_FORMAT_A8R8G8B8, GR_FORMAT_X8R8G8B8, 0x11ABCDEF, 0xFFABCDEF},
        {GR_FORMAT_A4R4G4B4, GR_FORMAT_A8R8G8B8, 0xFF7F8088, 0xF888},
        {GR_FORMAT_R5G6B5, GR_FORMAT_A8R8G8B8, 0xFF0408FF, 0x085F},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ImgFmtConvertPixel(row.dest, row.source, row.value), row.expected)
            << row.dest << " <- " << row.source << " 0x" << std::hex << row.value;
}

// Exhaustive over the small formats: widening to 32-bit colour and packing back gives the
// pixel again (apart from ignored bits), and each widened channel is the bit-replicated field.
TEST(ImgFormat, ConvertPixelRoundTripsEverySmallFormatValueThroughArgb) {
    const u32 formats[] = {GR_FORMAT_A4R4G4B4, GR_FORMAT_A1R5G5B5, GR_FORMAT_R5G6B5, GR_FORMAT_X1R5G5B5,
                           GR_FORMAT_A8L8,     GR_FORMAT_A4L4,     GR_FORMAT_AL8,    GR_FORMAT_L8,
                           GR_FORMAT_A8,       GR_FORMAT_RG8_SNORM};
    for (u32 f : formats) {
        const u32 flags = ImgFmtClassify(f);
        // RG8_SNORM is in the list to reach this branch: it carries neither packed flag, so
        // converting from it must assert. EXPECT_EXIT runs the call in a child process, so the
        // loop goes on with the next format.
        if (!(flags & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE))) {
            EXPECT_EXIT(ImgFmtConvertPixel(GR_FORMAT_A8R8G8B8, f, 0), testing::ExitedWithCode(1),
                        "s_flags\\[sourceFormat\\] & \\(IMG_FMT_PACKED_COLOR \\| IMG_FMT_PACKED_LUMINANCE\\)");
            continue;
        }
        ImgFmtMasks m;
        ImgFmtGetMasks(&m, f);
        // Bits outside every mask are lost on the way through ARGB. For X1R5G5B5 the union is
        // 0x7FFF, so 0x8000 must come back as 0.
        const u32 used = m.blue | m.green | m.red | m.alpha;
        const u32 bits = ImgFmtGetBitCount(f);
        // The formats that get here have at most 16 bits, which keeps the loop to 65536 values and
        // the shift within range.
        for (u32 v = 0; v < (1u << bits); ++v) {
            const u32 argb = ImgFmtConvertPixel(GR_FORMAT_A8R8G8B8, f, v);
            // ASSERT rather than EXPECT, so a broken conversion reports its first bad value
            // instead of thousands.
            ASSERT_EQ(ImgFmtConvertPixel(f, GR_FORMAT_A8R8G8B8, argb), v & used) << f << " v=" << v;
            if (f == GR_FORMAT_R5G6B5) {
                EXPECT_EQ((argb >> 16) & 0xFF, ReplicateBits(8, 5, v >> 11));
                EXPECT_EQ((argb >> 8) & 0xFF, ReplicateBits(8, 6, (v >> 5) & 63));
                EXPECT_EQ(argb & 0xFF, ReplicateBits(8, 5, v & 31));
                EXPECT_EQ(argb >> 24, 0xFFu);
            }
        }
    }
}

TEST(ImgFormat, ConvertPixelAndLookupsAssertOnBadFormats) {
    EXPECT_EXIT(ImgFmtConvertPixel(GR_FORMAT_DXT1, GR_FORMAT_A8R8G8B8, 0), testing::ExitedWithCode(1),
                "s_flags\\[destFormat\\] & \\(IMG_FMT_PACKED_COLOR \\| IMG_FMT_PACKED_LUMINANCE\\)");
    // GR_FORMATS is the first id past the last valid one, so this tests the exact edge of the
    // range check.
    EXPECT_EXIT(ImgFmtClassify(GR_FORMATS), testing::ExitedWithCode(1), "format < GR_FORMATS");
}

// ---- Mip chains --------------------------------------------------------------------------------

// The levels of a chain, counted as 2 + the largest j with 3 * 2^j <= 2m (1 for m = 1).
u32 LevelCountOracle(u32 m) {
    // With m = 1 the limit is 2, below 3 * 2^0, so no j fits and the formula has no answer.
    if (m == 1)
        return 1;
    u32 j = 0;
    // For m = 6 the limit is 12: 3 * 2 and 3 * 4 fit but 3 * 8 does not, so j = 2 and the chain
    // has 4 levels. For m = 5 the limit is 10, j = 1, and it has 3. The arithmetic is 64-bit
    // because both sides exceed 32 bits for large m.
    while (3ull << (j + 1) <= 2ull * m)
        ++j;
    return j + 2;
}

TEST(ImgCalc, LevelCountAddsALevelFromOneAndAHalfTimesAPowerOfTwo) {
    struct Row {
        Coord2u dims;
        u32 levels;
    };
    // The last rows probe the top of the 32-bit range, where doubling the side would overflow:
    // 0xC0000000 is 3 * 2^30, exactly the point at which the count rises from 32 to 33.
    const Row rows[] = {{{1, 1}, 1},     {{2, 1}, 2},     {{3, 3}, 3},       {{4, 4}, 3},
                        {{5, 5}, 3},     {{6, 6}, 4},     {{256, 256}, 9},   {{2048, 16}, 12},
                        {{4096, 4096}, 13}, {{1, 0xFFFFFFFF}, 33}, {{0x80000000, 1}, 32}, {{0xC0000000, 7}, 33}};
    for (const Row& row : rows)
        EXPECT_EQ(ImgCalcLevelCount(&row.dims), row.levels) << row.dims.x << "x" << row.dims.y;
    for (u32 m = 1; m <= 70000; ++m) {
        // Puts the long side in x for odd m and in y for even m, so a count that looked at one
        // side only would fail.
        const Coord2u dims = (m & 1) ? Coord2u{m, 1} : Coord2u{1, m};
        ASSERT_EQ(ImgCalcLevelCount(&dims), LevelCountOracle(m)) << m;
    }
    const Coord2u zero = {0, 4};
    EXPECT_EXIT(ImgCalcLevelCount(&zero), testing::ExitedWithCode(1), "dims.x");
}

TEST(ImgCalc, LevelSizeCountsWholeBlocks) {
    struct Row {
        u32 format;
        Coord2u dims;
        u32 level;
        u32 bytes;
    };
    // DXT1 at 13 x 6 needs 4 x 2 blocks of 8 bytes, or 64. DXT3 at level 1 of the same image is 6
    // x 3 pixels, so 2 x 1 blocks of 16 bytes, or 32. The 3 x 5 R8G8B8 row gives 45, which shows
    // that rows aren't padded. Level 40 exceeds the width of a 32-bit shift and must still give
    // one pixel.
    const Row rows[] = {
        {GR_FORMAT_DXT1, {1, 1}, 0, 8},       {GR_FORMAT_DXT5, {256, 256}, 7, 16}, {GR_FORMAT_R8G8B8, {3, 5}, 0, 45},
        {GR_FORMAT_DXT1, {13, 6}, 0, 64},     {GR_FORMAT_DXT3, {13, 6}, 1, 32},    {GR_FORMAT_A8R8G8B8, {7, 3}, 1, 12},
        {GR_FORMAT_L8, {1, 1}, 40, 1},        {GR_FORMAT_DXTA, {4096, 8}, 2, 2048},
        {GR_FORMAT_A8R8G8B8, {16384, 16384}, 0, 0x40000000},
    };
    for (const Row& row : rows)
        EXPECT_EQ(ImgCalcFormatLevelSize(row.format, &row.dims, row.level), row.bytes) << row.format;

    // Blocks across times blocks down times block bytes, for every format.
    for (u32 f = 0; f < GR_FORMATS; ++f) {
        Coord2u block;
        ImgFmtGetBlockSize(&block, f);
        // Bits per pixel times the pixels in a block, in bytes: 4 * 16 / 8 = 8 for DXT1.
        const u32 blockBytes = ImgFmtGetBitCount(f) * block.x * block.y / 8;
        for (u32 w = 1; w < 40; w += 3) {
            for (u32 h = 1; h < 20; h += 5) {
                const Coord2u dims = {w, h};
                for (u32 level = 0; level < 4; ++level) {
                    // A side never shrinks below one pixel, so the short side of a long image
                    // stays at 1 while the other keeps halving.
                    const u32 lw = std::max(w >> level, 1u), lh = std::max(h >> level, 1u);
                    const u32 expected = ((lw + block.x - 1) / block.x) * ((lh + block.y - 1) / block.y) * blockBytes;
                    ASSERT_EQ(ImgCalcFormatLevelSize(f, &dims, level), expected) << f << " " << w << "x" << h;
                    ASSERT_EQ(ImgCalcLevelSize64(ImgFmtGetBitCount(f), &block, &dims, level), expected);
                }
            }
        }
    }
}

TEST(ImgCalc, LevelSizeIsExactIn64BitsAndAssertsBeyond32) {
    const Coord2u block4 = {4, 4}, block1 = {1, 1};
    // The sides are 2^32 - 1. Rounding up to blocks of 4 adds 3, which would wrap to 2 in 32 bits;
    // done in 64 bits it gives 2^30 blocks each way, and 2^60 blocks of 8 bytes are 2^63.
    const Coord2u huge = {0xFFFFFFFF, 0xFFFFFFFF};
    // 2^32 x 2^32 DXT1 pixels at half a byte each, without wrapping the rounded width.
    EXPECT_EQ(ImgCalcLevelSize64(4, &block4, &huge, 0), 0x8000000000000000ull);
    EXPECT_EQ(ImgCalcLevelSize64(32, &block1, &huge, 0), ~0ull);  // saturates
    const Coord2u wide = {0xFFFFFFFF, 3};
    EXPECT_EQ(ImgCalcLevelSize64(32, &block1, &wide, 0), 0xFFFFFFFFull * 12);
    // The size the 64-bit function has just answered exactly is too big for the 32-bit one, which
    // must assert rather than truncate it.
    EXPECT_EXIT(ImgCalcLevelSize(32, &block1, &wide, 0), testing::ExitedWithCode(1), "levelBytes <= 0xFFFFFFFF");
    const Coord2u block3 = {3, 1};
    // This size would not fit in 32 bits either, so the matched text also shows that the block
    // side is checked before the range.
    EXPECT_EXIT(ImgCalcLevelSize(32, &block3, &wide, 0), testing::ExitedWithCode(1), "MathIsPow2\\(multiple\\)");
}

}  // namespace
