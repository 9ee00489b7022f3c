// Tile texture files: prepared on first load and written back, read back without a rewrite,
// the white substitute for files that fail, the atlas's cells (decoded by libsquish) and chunk 1
// as Pillow reads it.
#include "Engine/Map/Terrain/TrnTileTex.h"

#include "Engine/Map/Terrain/TrnBlend.h"
#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "Support/PythonOracle.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using vytest::fs::path;

// Every log line (any severity) while an instance lives.
class Lines {
public:
    // The store is shared by all instances, so it is emptied before registering and lines from an
    // earlier instance are not counted. Two instances should not live at the same time.
    Lines() {
        Store().clear();
        LogSinkRegister(&Sink);
    }
    ~Lines() { LogSinkUnregister(&Sink); }
    // Counts the lines that contain the text, whatever their severity; a line that contains it
    // twice counts once.
    u32 Count(const std::u16string& text) const {
        std::lock_guard<std::mutex> hold(Mutex());
        u32                         n = 0;
        for (const auto& line : Store())
            n += line.second.find(text) != std::u16string::npos;
        return n;
    }
    // The severity must match exactly, but the text may be just part of the line.
    bool Has(u32 severity, const std::u16string& text) const {
        std::lock_guard<std::mutex> hold(Mutex());
        for (const auto& line : Store())
            if (line.first == severity && line.second.find(text) != std::u16string::npos)
                return true;
        return false;
    }

private:
    // The sink is a plain function with no pointer to an instance, so the mutex and the store are
    // static. Being local to functions, they are created at first use.
    static std::mutex& Mutex() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::pair<u32, std::u16string>>& Store() {
        static std::vector<std::pair<u32, std::u16string>> s;
        return s;
    }
    // The text is copied into the store under the lock, so later checks do not depend on the
    // logger's buffer.
    static void Sink(u32 severity, const char16_t* text) {
        std::lock_guard<std::mutex> hold(Mutex());
        Store().emplace_back(severity, text);
    }
};

// An image's bits are a table of pointers, one for each mip level, not one block of pixels.
u8* Level(void* bits, u32 level) { return static_cast<u8*>(static_cast<void**>(bits)[level]); }

// A one-level DXT3 image as a DDS file: random blocks with full alpha, or one colour.
std::vector<u8> TileDds(u32 side, u32 seed, u32 format = GR_FORMAT_DXT3, int color = -1) {
    const u32    dims[2] = {side, side};
    void*        bits    = GrImageAlloc(format, dims, 1, nullptr);
    std::mt19937 rng(seed);
    // A DXT1 block is 8 bytes of colour; a DXT3 block has 8 bytes of alpha in front of the same 8.
    const u32    blockBytes = format == GR_FORMAT_DXT1 ? 8 : 16;
    u8*          p          = Level(bits, 0);
    for (u32 b = 0; b < (side / 4) * (side / 4); ++b, p += blockBytes) {
        // The colour half is the last 8 bytes in both formats: offset 0 in DXT1 and 8 in DXT3.
        u8* c = p + blockBytes - 8;
        if (blockBytes == 16)
            std::memset(p, 0xFF, 8);
        // In random blocks the top bit is set in the first colour and clear in the second. The
        // first is therefore larger, which in DXT1 selects the mode with four opaque colours.
        const u16 c0 = color >= 0 ? (u16)color : (u16)(rng() | 0x8000), c1 = color >= 0 ? 0 : (u16)(rng() & 0x7FFF);
        c[0] = (u8)c0, c[1] = (u8)(c0 >> 8), c[2] = (u8)c1, c[3] = (u8)(c1 >> 8);
        // Index 0 in all 16 texels picks the first colour, so a one-colour tile decodes to exactly
        // the colour asked for.
        const u32 idx = color >= 0 ? 0 : (u32)rng();
        std::memcpy(c + 4, &idx, 4);
    }
    TArray<u8> out(65536);
    EXPECT_TRUE(GrImageWriteMemory(&out, u"dds", bits, nullptr, format, dims, 1));
    GrImageFree(bits);
    return std::vector<u8>(out.Ptr(), out.Ptr() + out.Count());
}

// Gives each test a temporary directory with helpers that write a file, load it and read it back.
// Loading can rewrite a file, so the tests compare the bytes on disk as well as the record.
class TrnTileTexTest : public vytest::TempDirTest {
protected:
    path Write(const std::string& name, const std::vector<u8>& bytes) {
        const path p = m_dir / name;
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete when the path is returned.
        std::ofstream(p, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return p;
    }
    static std::vector<u8> ReadBack(const path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
    }
    // Loads the file at p into record through the file interface.
    static bool Load(CTrnTileTex* record, const path& p) {
        const std::u16string name = vytest::Wide(p);
        HFile                file = FileOpen(name.c_str(), FILE_OPEN_READ, nullptr);
        EXPECT_NE(file, nullptr);
        if (!file)
            return false;
        // The handle still belongs to this helper, which closes it whether or not the load
        // succeeds. The name is passed too because the load's log lines quote it.
        const bool ok = TrnTileTexLoad(record, name.c_str(), file);
        HandleClose(file);
        return ok;
    }
    // The low-resolution atlas and average colour of the white substitute (the full-resolution
    // bits have gone to an atlas).
    static bool IsWhiteLow(const CTrnTileTex& record) {
        // A white DXT3 block: eight alpha bytes of FF, first colour FFFF, second colour 0 and
        // indices that all pick the first.
        static constexpr u8 WHITE[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
        // The low-resolution image is 128 x 128 texels, so it has 32 x 32 blocks of 16 bytes.
        for (u32 b = 0; b < 32 * 32; ++b)
            if (std::memcmp(Level(record.loBits, 0) + 16 * b, WHITE, 16))
                return false;
        return record.averageColor == 0xFFFF;
    }
    static bool IsWhite(const CTrnTileTex& record) {
        static constexpr u8 WHITE[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
        for (u32 level = 0; level < TRN_TILE_HI_LEVELS; ++level)
            for (u32 b = 0, side = level < 6 ? 64u >> level : 1u; b < side * side; ++b)
                if (std::memcmp(Level(record.hiBits, level) + 16 * b, WHITE, 16))
                    return false;
        for (u32 b = 0; b < 32 * 32; ++b)
            if (std::memcmp(Level(record.loBits, 0) + 16 * b, WHITE, 16))
                return false;
        return record.averageColor == 0xFFFF;
    }
};

TEST_F(TrnTileTexTest, PreparedOnceThenLoadedWithoutRewrite) {
    // The first load prepares the file and writes it back, and the second must take the prepared
    // data as it is. Both records and the file's bytes are compared to show that nothing is lost
    // or done twice.
    const path  p = Write("grass.dds", TileDds(256, 1));
    CTrnTileTex first;
    {
        Lines lines;
        ASSERT_TRUE(Load(&first, p));
        EXPECT_TRUE(lines.Has(LOG_PERF, u"Bloating terrain texture: '" + vytest::Wide(p) + u"'"));
    }
    const std::vector<u8> prepared = ReadBack(p);
    ASSERT_GT(prepared.size(), 12u);
    u32 trailer[3];
    // The last 12 bytes are three words: the offset of the container that follows the image, a
    // word that must be 0 and a fixed mark.
    std::memcpy(trailer, prepared.data() + prepared.size() - 12, 12);
    EXPECT_EQ(trailer[1], 0u);
    EXPECT_EQ(trailer[2], 0x51545458u);
    EXPECT_EQ(std::memcmp(prepared.data(), "QTTX", 4), 0);

    CTrnTileTex second;
    {
        Lines again;
        ASSERT_TRUE(Load(&second, p));
        EXPECT_EQ(again.Count(u"Bloating"), 0u);
    }
    // The whole file is compared, which would also reveal a rewrite that left out the log line.
    EXPECT_EQ(ReadBack(p), prepared);  // not written again
    EXPECT_EQ(second.averageColor, first.averageColor);
    EXPECT_EQ(std::memcmp(Level(second.loBits, 0), Level(first.loBits, 0), 32 * 32 * 16), 0);
    for (u32 level = 0; level < TRN_TILE_HI_LEVELS; ++level) {
        const u32 blocks = level < 6 ? (64 >> level) * (64 >> level) : 1;
        EXPECT_EQ(std::memcmp(Level(second.hiBits, level), Level(first.hiBits, level), 16 * blocks), 0) << level;
    }

    // A non-zero second trailer word: not prepared, bloated again (from the leading image).
    std::vector<u8> marked = prepared;
    // Eight bytes from the end is the low byte of the second trailer word. The mark and the offset
    // stay valid, so this word alone causes the new preparation.
    marked[marked.size() - 8] = 1;
    const path  q           = Write("marked.qttx", marked);
    Lines       third;
    CTrnTileTex record;
    ASSERT_TRUE(Load(&record, q));
    EXPECT_EQ(third.Count(u"Bloating"), 1u);
    // The leading image was not touched, so preparing from it again must give the same average
    // colour.
    EXPECT_EQ(record.averageColor, first.averageColor);
}

// Each row breaks one condition: a side of 128 where 256 is needed, DXT1 where DXT3 is needed,
// bytes that are no image, and no bytes at all.
TEST_F(TrnTileTexTest, UnsuitableFilesGiveTheWhiteSubstitute) {
    struct Row {
        const char*     name;
        std::vector<u8> bytes;
    };
    const std::vector<Row> rows = {
        {"small.dds", TileDds(128, 2)},
        {"dxt1.dds", TileDds(256, 3, GR_FORMAT_DXT1)},
        {"junk.bin", std::vector<u8>(40, 7)},
        {"empty.bin", {}},
    };
    for (const Row& row : rows) {
        const path  p = Write(row.name, row.bytes);
        // A new instance for each row, so an error logged for an earlier file cannot satisfy this
        // row's check.
        Lines       lines;
        CTrnTileTex record;
        // False does not mean an empty record: the load has filled it with the white tile, so a
        // caller can draw with it.
        EXPECT_FALSE(Load(&record, p)) << row.name;
        EXPECT_TRUE(lines.Has(LOG_ERROR, u"Terrain texture '" + vytest::Wide(p) +
                                             u"' failed to load.Solid texture substituted."))
            << row.name;
        EXPECT_TRUE(IsWhite(record)) << row.name;
        // Preparation writes back on success alone; a file that could not be used keeps its bytes.
        EXPECT_EQ(ReadBack(p), row.bytes) << row.name;  // left alone
    }
    CTrnTileTex solid;
    TrnTileTexSolid(&solid);
    EXPECT_EQ(solid.name, u"SolidWhite");
    EXPECT_TRUE(IsWhite(solid));
}

// Damaged prepared files: a container offset past the end or at size - 11, a 3-byte chunk 2,
// chunk 1 of another size, another container type.
TEST_F(TrnTileTexTest, DamagedPreparedFilesFail) {
    const std::vector<u8> dds = TileDds(256, 4);
    // The tile is prepared in memory here, so the damage can be made byte by byte and given to the
    // parser without a file.
    TArray<u8>            prepared(65536);
    ASSERT_TRUE(TrnTileTexPrepare((u32)dds.size(), dds.data(), &prepared));
    const std::vector<u8> good(prepared.Ptr(), prepared.Ptr() + prepared.Count());
    const u32             size = (u32)good.size();
    u32                   offset;
    std::memcpy(&offset, good.data() + size - 12, 4);

    // Copies the good file and replaces the first trailer word alone, leaving the image, the
    // container and the mark intact.
    auto withOffset = [&](u32 value) {
        std::vector<u8> v = good;
        std::memcpy(v.data() + size - 12, &value, 4);
        return v;
    };
    // Rebuilds the container with other chunks.
    auto withChunks = [&](const std::vector<u8>& one, const std::vector<u8>& two, u32 type) {
        // Keeps the leading image, which ends at offset, and puts a new container behind it. The
        // image's length does not change, so the trailer can reuse the old offset.
        std::vector<u8> v(good.begin(), good.begin() + offset);
        HRiff           riff = RiffCreate(type);
        TArray<u8>*     c    = RiffChunkWriteBegin(riff, 1);
        c->Append(one.data(), (u32)one.size());
        RiffChunkWriteEnd(riff, 1);
        c = RiffChunkWriteBegin(riff, 2);
        c->Append(two.data(), (u32)two.size());
        RiffChunkWriteEnd(riff, 2);
        TArray<u8> out(1024);
        RiffSave(riff, &out);
        HandleClose(riff);
        v.insert(v.end(), out.Ptr(), out.Ptr() + out.Count());
        const u32 t[3] = {offset, 0, 0x51545458};
        v.insert(v.end(), (const u8*)t, (const u8*)t + 12);
        return v;
    };
    // Chunk 1 as prepared.
    HRiff       riff = RiffOpen(0, size - 12 - offset, good.data() + offset);
    u32         oneBytes = 0;
    const u8*   onePtr   = (const u8*)RiffChunkLock(riff, 1, &oneBytes);
    ASSERT_NE(onePtr, nullptr);
    // Chunk 1 is copied while the lock is held, because the pointer belongs to the container that
    // is closed next.
    const std::vector<u8> one(onePtr, onePtr + oneBytes);
    RiffChunkUnlock(riff, 1);
    HandleClose(riff);

    CTrnTileTex control;
    // The controls come first: the untouched file loads, and so does one rebuilt with a good chunk
    // 1. A failing row below is therefore due to its damage and not to the rebuilding.
    ASSERT_TRUE(TrnTileTexLoadPrepared(&control, size, good.data()));
    ASSERT_TRUE(TrnTileTexLoadPrepared(&control, (u32)withChunks(one, {1, 2}, 7).size(),
                                       withChunks(one, {1, 2}, 7).data()));
    // Chunk 2 is the average colour as two bytes, low byte first, so {1, 2} reads as 0x0201.
    EXPECT_EQ(control.averageColor, 0x0201);

    struct Row {
        const char*     what;
        std::vector<u8> bytes;
    };
    // The offsets test the limits of size - 12 - offset. At size - 12 the container has no bytes;
    // at size - 11 the unsigned difference would wrap from -1 to a huge length. Offset 16 stays
    // inside the file but points at image data.
    const std::vector<Row> rows = {
        {"offset past the end", withOffset(size + 100)},
        {"offset at size - 11", withOffset(size - 11)},
        {"offset at size - 12", withOffset(size - 12)},
        {"offset into the image", withOffset(16)},
        {"3-byte chunk 2", withChunks(one, {1, 2, 3}, 7)},
        {"no chunk 2", withChunks(one, {}, 7)},
        {"chunk 1 of 64 x 64", withChunks(TileDds(64, 5), {1, 2}, 7)},
        {"chunk 1 not an image", withChunks(std::vector<u8>(300, 1), {1, 2}, 7)},
        {"container type 3", withChunks(one, {1, 2}, 3)},
    };
    for (const Row& row : rows) {
        CTrnTileTex record;
        EXPECT_FALSE(TrnTileTexLoadPrepared(&record, (u32)row.bytes.size(), row.bytes.data())) << row.what;
        // A failed parse leaves no low-resolution image in the record. The parser does not
        // substitute white; that happens in the load from a file.
        EXPECT_EQ(record.loBits, nullptr) << row.what;
    }
    // Through a file: the substitute and its line.
    const path  p = Write("offset.qttx", rows[1].bytes);
    Lines       lines;
    CTrnTileTex record;
    EXPECT_FALSE(Load(&record, p));
    EXPECT_TRUE(lines.Has(LOG_ERROR, u"failed to load.Solid texture substituted."));
    // The mark and the zero word are intact, so the file counts as prepared. It fails as such and
    // is not prepared again from its leading image.
    EXPECT_EQ(lines.Count(u"Bloating"), 0u);
    EXPECT_TRUE(IsWhite(record));
}

TEST_F(TrnTileTexTest, PureRedAveragesToF800) {
    // One colour in all texels leaves nothing to round, so the average can be compared exactly.
    const std::vector<u8> dds = TileDds(256, 0, GR_FORMAT_DXT3, 0xF800);
    TArray<u8>            prepared(65536);
    ASSERT_TRUE(TrnTileTexPrepare((u32)dds.size(), dds.data(), &prepared));
    CTrnTileTex record;
    ASSERT_TRUE(TrnTileTexLoadPrepared(&record, prepared.Count(), prepared.Ptr()));
    EXPECT_EQ(record.averageColor, 0xF800);
}

// The atlas cells against the tile's 64 x 64 level, texel by texel (libsquish decodes both):
// a plain piece is its quadrant, a rotated piece the quadrant turned by 180 degrees. Chunk 1 is
// a 128 x 128 DXT3 DDS with 4 levels to Pillow.
TEST_F(TrnTileTexTest, AtlasCellsHoldTheirShapes) {
    const std::vector<u8> dds = TileDds(256, 6);
    TArray<u8>            prepared(65536);
    ASSERT_TRUE(TrnTileTexPrepare((u32)dds.size(), dds.data(), &prepared));
    CTrnTileTex record;
    ASSERT_TRUE(TrnTileTexLoadPrepared(&record, prepared.Count(), prepared.Ptr()));

    // The tile's 64 x 64 level as RGBA.
    std::vector<u8> tile(64 * 64 * 4), cell(32 * 32 * 4);
    // Level 2 of a 256-texel tile is 64 x 64, and a cell holds pieces of it that are 32 texels a
    // side.
    squish::DecompressImage(tile.data(), 64, 64, Level(record.hiBits, 2), squish::kDxt3);
    // Bit 0 of q picks the column and bit 1 the row. For q = 1, texel (0, 0) comes from (32, 0) in
    // a plain piece and from (63, 31) in a rotated one.
    auto quadrant = [&](u32 q, bool rotated, u32 x, u32 y) {
        const u32 sx = rotated ? 31 - x : x, sy = rotated ? 31 - y : y;
        return &tile[4 * ((32 * (q >> 1) + sy) * 64 + 32 * (q & 1) + sx)];
    };
    // Cells of one piece: 2 (quadrant 1), 12 (quadrant 0), 3 (rotated 0), 10 (rotated 2).
    for (const u32 k : {2u, 12u, 3u, 10u}) {
        const u16 piece = TRN_BLEND_SHAPES[k].first;
        // A second piece would be blended into the cell, and its texels would no longer equal
        // those of a single quadrant.
        ASSERT_EQ(TRN_BLEND_SHAPES[k].second, TRN_BLEND_PIECE_NONE);
        // A cell is 8 x 8 blocks of 16 bytes stored one after another, 1024 bytes in all, so cell
        // 2 starts at byte 2048 and decodes as an image of its own.
        squish::DecompressImage(cell.data(), 32, 32, Level(record.loBits, 0) + k * 64 * 16, squish::kDxt3);
        u32 differ = 0;
        for (u32 y = 0; y < 32; ++y)
            for (u32 x = 0; x < 32; ++x)
                differ += std::memcmp(&cell[4 * (32 * y + x)], quadrant(piece & 3, piece & 0x8000, x, y), 4) != 0;
        // Moving and turning blocks reorders their indices without compressing again, so not one
        // texel may differ.
        EXPECT_EQ(differ, 0u) << "cell " << k;
    }

    // Chunk 1 to Pillow.
    const u8* p = prepared.Ptr();
    u32       offset;
    std::memcpy(&offset, p + prepared.Count() - 12, 4);
    HRiff     riff  = RiffOpen(0, prepared.Count() - 12 - offset, p + offset);
    u32       bytes = 0;
    const u8* one   = (const u8*)RiffChunkLock(riff, 1, &bytes);
    ASSERT_NE(one, nullptr);
    // The chunk goes to disk before it is unlocked, while the pointer is still valid.
    const path chunk = Write("chunk1.dds", std::vector<u8>(one, one + bytes));
    RiffChunkUnlock(riff, 1);
    HandleClose(riff);
    // Pillow reports the format and size, while the script reads the other two from the DDS header
    // itself: the pixel format code at byte 84 and the mip count at byte 28.
    const std::vector<std::string> out = PythonOracleRun(
        "from PIL import Image\n"
        "import struct\n"
        "im = Image.open('" + chunk.string() + "')\n"
        "im.load()\n"
        "raw = open('" + chunk.string() + "', 'rb').read()\n"
        "print(im.format, im.size[0], im.size[1], raw[84:88].decode(), struct.unpack('<I', raw[28:32])[0])\n",
        "/usr/bin/python3");
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], "DDS 128 128 DXT3 4");
}

}  // namespace

// The texture manager's tile store: one load per name, one atlas slot per tile id, the white
// tile for a missing file and for ids past the names, the average colours, and the records kept
// when the same names are set again.
TEST_F(TrnTileTexTest, TheTextureManagersTileStore) {
    const std::u16string red  = vytest::Wide(Write("red.dds", TileDds(256, 0, GR_FORMAT_DXT3, 0xF800)));
    const std::u16string blue = vytest::Wide(Write("blue.dds", TileDds(256, 0, GR_FORMAT_DXT3, 0x001F)));
    // This path is never written, so the load fails when the file is opened and not because of its
    // contents.
    const std::u16string gone = vytest::Wide(m_dir / "missing.dds");
    TrnTerrain           terrain;
    TrnTerrainInit(&terrain, TrnDims{32, 32}, TrnRect{0, 0, 3072, 3072}, 0);
    CTrnTexMgr& tex = terrain.texMgr;
    {
        Lines                  lines;
        // Red appears twice to show that records are found by name, and the missing file comes
        // last to show that a failure does not disturb the others.
        const char16_t* const names[4] = {red.c_str(), blue.c_str(), red.c_str(), gone.c_str()};
        tex.SetTileTextures(&terrain, 4, names);
        EXPECT_EQ(lines.Count(u"Bloating terrain texture: '" + red + u"'"), 1u);  // one load of red
        // Red and blue are prepared once each; the missing file has nothing to prepare and logs an
        // error instead.
        EXPECT_EQ(lines.Count(u"Bloating"), 2u);
        EXPECT_TRUE(lines.Has(LOG_ERROR, u"Terrain texture '" + gone + u"' failed to load.Solid texture substituted."));
        EXPECT_EQ(lines.Count(u"failed to load"), 1u);
    }
    ASSERT_EQ(tex.m_tiles.size(), 4u);
    EXPECT_EQ(tex.m_tiles[0], tex.m_tiles[2]);
    EXPECT_NE(tex.m_tiles[0], tex.m_tiles[1]);
    // The substitute keeps the name that was asked for and not SolidWhite, which is the name of a
    // tile made without a file.
    EXPECT_EQ(tex.m_tiles[3]->name, gone);
    // The low-resolution check is used because the full-resolution bits have left the record for
    // the atlas.
    EXPECT_TRUE(IsWhiteLow(*tex.m_tiles[3]));
    u32        count   = 0;
    // There is one colour for each tile id, not for each record, so red is listed twice.
    const u16* average = tex.GetAverageColors(&count);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(average[0], 0xF800);
    EXPECT_EQ(average[1], 0x001F);
    EXPECT_EQ(average[2], 0xF800);
    EXPECT_EQ(average[3], 0xFFFF);
    // Five slots round up to 8: 4 x 2 slots of 0.25 x 0.5; tile i in slot i + 1, a shared record too.
    EXPECT_EQ(tex.m_atlas->m_tileDims[0], 4u);
    EXPECT_EQ(tex.m_atlas->m_tileDims[1], 2u);
    // Slots run along a row first. Tile 3 is in slot 4, the first of the second row: column 4 % 4
    // = 0 and row 4 / 4 = 1, hence (0, 0.5).
    const float slot[4][2] = {{0.25f, 0}, {0.5f, 0}, {0.75f, 0}, {0, 0.5f}};
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(tex.m_tileOrigins[i][0], slot[i][0]) << i;
        EXPECT_FLOAT_EQ(tex.m_tileOrigins[i][1], slot[i][1]) << i;
    }
    // Ids past the names: the white record.
    EXPECT_EQ(tex.Tile(1), tex.m_tiles[1]);
    ASSERT_NE(tex.Tile(9), nullptr);
    EXPECT_TRUE(IsWhiteLow(*tex.Tile(9)));

    // The same names again: the records held are reused (no file read, no log line), the atlas
    // rebuilt from their kept textures.
    {
        Lines                  lines;
        const CTrnTileTex*     before   = tex.m_tiles[1];
        // The order is reversed, so a match by position would give the wrong record; blue moves
        // from id 1 to id 0 and keeps its pointer.
        const char16_t* const names[2] = {blue.c_str(), red.c_str()};
        tex.SetTileTextures(&terrain, 2, names);
        EXPECT_EQ(lines.Count(u"Bloating"), 0u);
        EXPECT_EQ(tex.m_tiles[0], before);
        // Two tiles and the extra slot make 3, rounded up to 4 as 2 x 2. Tile 1 is in slot 2, the
        // start of the second row.
        EXPECT_EQ(tex.m_atlas->m_tileDims[0], 2u);
        EXPECT_EQ(tex.m_atlas->m_tileDims[1], 2u);
        EXPECT_FLOAT_EQ(tex.m_tileOrigins[1][0], 0.0f);
        EXPECT_FLOAT_EQ(tex.m_tileOrigins[1][1], 0.5f);
    }

    // No names: one solid white tile in a two-slot atlas, no average colours.
    tex.SetTileTextures(&terrain, 0, nullptr);
    // The tile list is not left empty even without names, so there is still a record to draw with.
    ASSERT_EQ(tex.m_tiles.size(), 1u);
    EXPECT_EQ(tex.m_tiles[0]->name, u"SolidWhite");
    EXPECT_EQ(tex.m_atlas->m_tileDims[0], 2u);
    EXPECT_EQ(tex.m_atlas->m_tileDims[1], 1u);
    EXPECT_EQ(tex.GetAverageColors(&count), tex.m_averageColors.data());
    // The count must be written as 0 and not left at the earlier 4, because the solid tile was not
    // named by the caller and adds no colour.
    EXPECT_EQ(count, 0u);
    // This terrain is a local of the test, not a member of the fixture, so it has to be freed
    // here.
    TrnTerrainFree(&terrain);
}
