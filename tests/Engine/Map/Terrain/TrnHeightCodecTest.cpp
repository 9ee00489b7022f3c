#include "Engine/Map/Terrain/TrnHeightCodec.h"

#include "Support/TrnHeightStreams.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

namespace {

TrnHeightStream Encode(const std::string& request) {
    TrnHeightStream stream;
    std::string     error;
    EXPECT_TRUE(TrnHeightEncode(request, &stream, &error)) << error;
    return stream;
}

// One chunk whose first block has the given coefficients and whose other blocks are zero.
std::string OneBlock(const std::vector<int>& c, const std::string& options = "") {
    std::ostringstream s;
    s << "'cx': 1, 'cy': 1, 'coefficients': [[[";
    for (int k = 0; k < 16; ++k)
        s << (k < (int)c.size() ? c[k] : 0) << ",";
    s << "]] + [[0] * 16] * 63]" << options;
    return s.str();
}

std::vector<float> Decode(const TrnDims& dims, const std::vector<uint8_t>& bytes, size_t* used = nullptr) {
    const u8*  cursor = bytes.data();
    TArray<u8> out;
    out.Add(0x5A);  // the heights follow what the array held
    EXPECT_TRUE(TrnHeightDecode(dims, &cursor, bytes.data() + bytes.size(), &out));
    if (used)
        *used = (size_t)(cursor - bytes.data());
    EXPECT_EQ(out.Count(), 1 + dims.x * dims.y * 4);
    EXPECT_EQ(out[0], 0x5A);
    std::vector<float> heights(dims.x * dims.y);
    std::memcpy(heights.data(), out.Ptr() + 1, heights.size() * 4);
    return heights;
}

std::vector<float> FirstBlock(const std::vector<float>& chunk) {
    std::vector<float> block;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            block.push_back(chunk[r * 32 + c]);
    return block;
}

TEST(TrnHeightDecode, SingleCoefficientsGiveTheirPatterns) {
    using V = std::vector<float>;
    const struct {
        const char*      what;
        std::vector<int> coefficients;
        V                block;
    } rows[] = {
        {"C0 = 100", {100}, V(16, 100)},
        {"C1 = 1", {0, 1}, {-1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1, -1, -1, 1, 1}},
        {"C4 = 1", {0, 0, 0, 0, 1}, {-1, -1, -1, -1, -1, -1, -1, -1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"C2 = 1", {0, 0, 1}, {-1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0}},
        {"C3 = 1", {0, 0, 0, 1}, {0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1, 0, 0, -1, 1}},
        {"C0 = -1 (b0 stored as 0xFFFF)", {-1}, V(16, -1)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const TrnHeightStream stream = Encode(OneBlock(row.coefficients, ", 'b0': min(-1, " +
                                                                         std::to_string(row.coefficients[0]) + ")"));
        EXPECT_EQ(FirstBlock(Decode({32, 32}, stream.bytes)), row.block);
    }
}

TEST(TrnHeightDecode, EscapesSpanTheWholeSixteenBitRange) {
    // Every coded coefficient escaped with b1 = -32768 and w1 = 16.
    const TrnHeightStream stream =
        Encode(OneBlock({0, -32768, 32767, 0, 1, -1, 500, -600}, ", 'escape_all': True, 'b1': -32768, 'w1': 16"));
    std::vector<float> expected(stream.heights.begin(), stream.heights.end());
    EXPECT_EQ(Decode({32, 32}, stream.bytes), expected);
}

TEST(TrnHeightDecode, ASingleSymbolCodeSpendsOneBitPerCoefficient) {
    const TrnHeightStream stream = Encode(OneBlock({7}));
    // 40 header bits; the table: a count width of 1, 18 one-bit counts and one 10-bit symbol;
    // then 64 blocks of a 3-bit DC offset (0 to 7) and 15 one-bit codes.
    const size_t bits = 40 + (8 + 18 + 10) + 64 * (3 + 15);
    EXPECT_EQ(stream.bytes.size(), (bits + 7) / 8);
    size_t used = 0;
    const std::vector<float> heights = Decode({32, 32}, stream.bytes, &used);
    EXPECT_EQ(used, stream.bytes.size());
    EXPECT_EQ(FirstBlock(heights), std::vector<float>(16, 7));
    EXPECT_EQ(heights[1023], 0);
}

// Random, smooth and cliff fields of 1 to 16 chunks written by the independent encoder decode
// to exactly its heights, and the cursor stops right after the record (other data follows).
TEST(TrnHeightDecode, DecodesIndependentlyEncodedFields) {
    const struct {
        const char* kind;
        u32         cx, cy;
    } rows[] = {{"random", 1, 1}, {"smooth", 2, 1}, {"cliff", 1, 3}, {"random", 4, 4}, {"smooth", 4, 4}, {"cliff", 2, 2}};
    int seed = 1;
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.kind << " " << row.cx << " x " << row.cy);
        TrnHeightStream stream = Encode(std::string("'kind': '") + row.kind + "', 'seed': " + std::to_string(seed++) +
                                        ", 'cx': " + std::to_string(row.cx) + ", 'cy': " + std::to_string(row.cy));
        const size_t record = stream.bytes.size();
        stream.bytes.insert(stream.bytes.end(), {0xFF, 0x07, 0x00});
        size_t                   used = 0;
        const std::vector<float> heights = Decode({32 * row.cx, 32 * row.cy}, stream.bytes, &used);
        EXPECT_EQ(used, record);
        ASSERT_EQ(heights.size(), stream.heights.size());
        for (size_t i = 0; i < heights.size(); ++i)
            ASSERT_EQ(heights[i], (float)stream.heights[i]) << "height " << i;
    }
}

// A record cut anywhere fails without reading past the cut (the bytes live in an exact-size
// block, so ASan sees any read beyond), and leaves the cursor and the output as they were.
TEST(TrnHeightDecode, ShortRecordsFailWithoutReadingPastTheirEnd) {
    const TrnHeightStream stream = Encode("'kind': 'random', 'seed': 9, 'cx': 2, 'cy': 1, 'lo': -300, 'hi': 300");
    for (size_t cut = 0; cut < stream.bytes.size(); cut += cut < 64 ? 1 : 37) {
        SCOPED_TRACE(cut);
        std::unique_ptr<u8[]> bytes(new u8[cut ? cut : 1]);
        std::memcpy(bytes.get(), stream.bytes.data(), cut);
        const u8*  cursor = bytes.get();
        TArray<u8> out;
        out.Add(1);
        EXPECT_FALSE(TrnHeightDecode({64, 32}, &cursor, bytes.get() + cut, &out));
        EXPECT_EQ(cursor, bytes.get());
        EXPECT_EQ(out.Count(), 1u);
    }
}

TEST(TrnHeightDecode, DamagedCodeTablesFailTheDecode) {
    TrnHeightStream stream = Encode(OneBlock({3, 1, 2}));
    // The table starts at byte 5 with the count width less one.
    for (u8 width : {31, 32, 200}) {
        std::vector<uint8_t> bytes = stream.bytes;
        bytes[5]                   = width;
        const u8*  cursor          = bytes.data();
        TArray<u8> out;
        EXPECT_FALSE(TrnHeightDecode({32, 32}, &cursor, bytes.data() + bytes.size(), &out)) << (int)width;
    }
    // Three codes of length 1: count width 4 (stored 3), counts[1] = 3.
    std::vector<uint8_t> bytes = stream.bytes;
    bytes[5]                   = 3;
    bytes[6]                   = 0x30;
    const u8*  cursor          = bytes.data();
    TArray<u8> out;
    EXPECT_FALSE(TrnHeightDecode({32, 32}, &cursor, bytes.data() + bytes.size(), &out));
}

}  // namespace
