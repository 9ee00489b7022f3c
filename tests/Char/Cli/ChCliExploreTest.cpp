// The explored-map grid: the run-length decode against the rules' cases and an independent
// encoder, the download through its messages (hostile sizes dropped), and the marking.
#include "ChCliTestKit.h"
#include "Char/Cli/ChCliChallenge.h"
#include "VyTestPaths.h"
#include "Support/PythonOracle.h"

#include <cstdio>
#include <vector>

using namespace chtest;

namespace {

std::vector<u8> Block(std::vector<u8> runs) {
    std::vector<u8> out{(u8)runs.size(), (u8)(runs.size() >> 8)};
    out.insert(out.end(), runs.begin(), runs.end());
    return out;
}

std::vector<u32> Decode(u32 x, u32 y, const std::vector<u8>& data) {
    std::vector<u32> words(x * y / 32, 0xDEADBEEF);
    ChCliExploreDecode(x, y, data.data(), (u32)data.size(), words.data());
    return words;
}

std::vector<u8> HexBytes(const std::string& text) {
    std::vector<u8> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back((u8)std::stoul(text.substr(i, 2), nullptr, 16));
    return out;
}

u32 BitCount(const std::vector<u32>& words) {
    u32 n = 0;
    for (u32 w : words)
        n += (u32)__builtin_popcount(w);
    return n;
}

class ChCliExploreTest : public ChCliTestBase {
protected:
    // Sends a download in 0x8a pieces of at most piece words.
    void Download(u32 x, u32 y, const std::vector<u8>& data, u32 piece) {
        const u32 dims[2] = {x, y};
        CharCliMapInitBegin(dims, (u32)data.size());
        std::vector<u8> padded(data);
        padded.resize((data.size() + 3) / 4 * 4 + 8);
        for (u32 at = 0; at < data.size(); at += piece * 4)
            CharCliMapInitData(piece, (const u32*)(padded.data() + at));
    }
};

}  // namespace

TEST(ChCliExploreDecode, RunRules) {
    struct Row {
        const char*      name;
        std::vector<u8>  runs;
        u32              word0;     // the block's first word
        u32              bitsSet;   // over the block's 512 bits
    } rows[] = {
        {"3 zeros, 3 ones, 26 zeros", {3, 2, 25}, 0x38, 3},
        {"an unfinished word is not stored", {3, 2}, 0, 0},
        {"255 then 5: 260 zeros first, 1 one, 251 zeros", {255, 5, 0, 250}, 0, 1},
        {"a later run of 255 then 5 emits 261", {0, 255, 5, 250}, 0xFFFFFFFF, 261},
        {"runs past the block's area are cut", {0, 255, 255, 255}, 0xFFFFFFFF, 512},
        {"a run ending in 255 at the block's end still emits", {0, 255}, 0xFFFFFFFF, 256},
    };
    for (const Row& row : rows) {
        const std::vector<u32> words = Decode(32, 16, Block(row.runs));
        EXPECT_EQ(words[0], row.word0) << row.name;
        EXPECT_EQ(BitCount(words), row.bitsSet) << row.name;
    }
    // 255 then 5 as a later run sets bits 0 to 260.
    const std::vector<u32> later = Decode(32, 16, Block({0, 255, 5, 250}));
    EXPECT_EQ(later[8], 0x1Fu);
    // Block 1 starts at word x * 1 / 2 = 16 for x = 32; a short length cuts the block, and the
    // next block starts after it.
    std::vector<u8> two = Block({0, 31});
    std::vector<u8> second = Block({32, 31, 5});
    two.insert(two.end(), second.begin(), second.end());
    const std::vector<u32> words = Decode(32, 32, two);
    EXPECT_EQ(words[0], 0xFFFFFFFFu);
    EXPECT_EQ(words[16], 0u);
    EXPECT_EQ(words[17], 0xFFFFFFFFu);
    EXPECT_EQ(BitCount(words), 64u);
    // A length beyond the data is cut at its end; a single trailing byte starts no block.
    std::vector<u8> cut{0xFF, 0xFF, 0, 31};
    EXPECT_EQ(Decode(32, 16, cut)[0], 0xFFFFFFFFu);
    EXPECT_EQ(BitCount(Decode(32, 16, {7})), 0u);
    // Rows past the last whole block stay 0.
    EXPECT_EQ(BitCount(Decode(32, 17, Block({0, 255, 255, 255}))), 512u);
}

TEST(ChCliExploreDecode, RandomGridsFromAnIndependentEncoder) {
    const std::string command = std::string(VyPython()) + " " + VY_TEST_PEERS_DIR + "/explore_encoder.py 7 200";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    u32 grids = 0;
    char xs[16], ys[16];
    static char data[1 << 20], grid[1 << 20];
    while (std::fscanf(pipe, "%15s %15s %1048575s %1048575s", xs, ys, data, grid) == 4) {
        const u32 x = (u32)std::stoul(xs), y = (u32)std::stoul(ys);
        ASSERT_EQ(ChCliExploreCheckDims(x, y), nullptr);
        const std::vector<u8> download = std::string(data) == "-" ? std::vector<u8>() : HexBytes(data);
        const std::vector<u8> expectBytes = HexBytes(grid);
        std::vector<u32> expect(expectBytes.size() / 4);
        for (size_t i = 0; i < expect.size(); ++i)
            expect[i] = (u32)expectBytes[4 * i] << 24 | (u32)expectBytes[4 * i + 1] << 16 |
                        (u32)expectBytes[4 * i + 2] << 8 | expectBytes[4 * i + 3];
        EXPECT_EQ(Decode(x, y, download), expect) << "grid " << grids << ": " << x << " x " << y;
        ++grids;
    }
    EXPECT_EQ(pclose(pipe), 0);
    EXPECT_EQ(grids, 200u);
}

TEST_F(ChCliExploreTest, DownloadInPiecesThenMarking) {
    // 64 x 32: blocks of 1024 bits; block 0 all ones, block 1 empty.
    std::vector<u8> data = Block({0, 255, 255, 255, 255, 3});
    const std::vector<u8> empty = Block({255, 255, 255, 255, 4});
    data.insert(data.end(), empty.begin(), empty.end());
    Download(64, 32, data, 2);
    const TArray<u32>& bits = CharCliGetExploredMap();
    ASSERT_EQ(bits.Count(), 64u);
    EXPECT_EQ(CharCliGetMapDims()[0], 64u);
    EXPECT_EQ(CharCliGetMapDims()[1], 32u);
    EXPECT_EQ(bits[31], 0xFFFFFFFFu);
    EXPECT_EQ(bits[32], 0u);
    EXPECT_EQ(Context()->accumMapInitData.Alloc(), 0u);  // the buffer is freed

    // {0, 0} marks columns 0-1 of rows 0-1 (row 0 twice).
    const u32 empty0[2] = {0, 16};
    CharCliMapExplore(empty0);
    EXPECT_EQ(bits[32], 0x3u | 0x3u << 0);
    EXPECT_EQ(bits[34], 0x3u);  // row 17
    EXPECT_EQ(bits[30], 0xFFFFFFFFu);  // row 15 already explored
    // {x - 1, y - 1} marks columns 62-63 of rows 30-31, the grid's last bit included.
    const u32 last[2] = {63, 31};
    CharCliMapExplore(last);
    EXPECT_EQ(bits[61], 0xC0000000u);
    EXPECT_EQ(bits[63], 0xC0000000u);
    EXPECT_EQ(bits[62], 0u);
    u32 changed = 0;
    for (const Notice& n : m_rec.notices)
        changed += n.msg == UI_MSG_EXPLORED_MAP_CHANGED;
    EXPECT_EQ(changed, 2u);
    EXPECT_TRUE(m_rec.errors.empty());

    // A size of 0 decodes at once into an empty grid; the grid survives a reset, a download in
    // progress does not.
    const u32 dims[2] = {32, 16};
    CharCliMapInitBegin(dims, 8);
    CharCliContextReset();
    EXPECT_EQ(CharCliGetExploredMap().Count(), 64u);
    EXPECT_FALSE(Context()->accumMapInitStarted);
    CharCliMapInitBegin(dims, 0);
    EXPECT_EQ(CharCliGetExploredMap().Count(), 16u);
    EXPECT_EQ(BitCount(std::vector<u32>(bits.begin(), bits.end())), 0u);
    EXPECT_TRUE(m_rec.errors.empty());
}

TEST_F(ChCliExploreTest, HostileDownloadsAndCellsAreDroppedWithALine) {
    const u32 words[4] = {};
    // Marking before any grid does nothing, without a line.
    const u32 cell[2] = {0, 0};
    CharCliMapExplore(cell);
    EXPECT_TRUE(m_rec.notices.empty());

    struct Row {
        u32 x, y, size;
    } rows[] = {
        {0x80000000, 2, 16},  // x * y wraps to 0 in 32 bits
        {0x80000000, 2, 0},
        {0, 16, 0},
        {33, 16, 0},
        {32, 0, 0},
        {0x10000, 0x1000, 0},   // 2^28 bits
        {32, 16, 0xFFFFFFFF},   // more than one block can use
        {32, 15, 1},            // no whole block
        {32, 32, 2 * (2 + 513) + 1},  // a block of 512 bits needs at most 513 bytes
        {8192, 16, 65537 + 1},        // the length field holds at most 65535
    };
    for (const Row& row : rows) {
        m_rec.errors.clear();
        const u32 dims[2] = {row.x, row.y};
        CharCliMapInitBegin(dims, row.size);
        EXPECT_EQ(m_rec.errors.size(), 1u) << row.x << " " << row.y << " " << row.size;
        EXPECT_FALSE(Context()->accumMapInitStarted);
        CharCliMapInitData(4, words);  // no download started
        EXPECT_EQ(m_rec.errors.size(), 2u);
    }
    EXPECT_EQ(CharCliGetExploredMap().Count(), 0u);

    // The largest download a grid takes is accepted; a second begin before it completes is dropped.
    m_rec.errors.clear();
    const u32 dims[2] = {32, 32};
    CharCliMapInitBegin(dims, 2 * (2 + 513));
    EXPECT_TRUE(Context()->accumMapInitStarted);
    CharCliMapInitBegin(dims, 4);
    EXPECT_EQ(m_rec.errors.size(), 1u);
    EXPECT_EQ(Context()->accumMapInitData.Count(), 2u * (2 + 513));
    CharCliContextReset();

    // Cells outside the grid are dropped.
    const u32 small[2] = {32, 16};
    CharCliMapInitBegin(small, 0);
    m_rec.errors.clear();
    const u32 outside[][2] = {{32, 0}, {0, 16}, {0xFFFFFFFF, 0xFFFFFFFF}};
    for (const auto& c : outside)
        CharCliMapExplore(c);
    EXPECT_EQ(m_rec.errors.size(), 3u);
    EXPECT_EQ(BitCount(std::vector<u32>(CharCliGetExploredMap().begin(), CharCliGetExploredMap().end())), 0u);
}
