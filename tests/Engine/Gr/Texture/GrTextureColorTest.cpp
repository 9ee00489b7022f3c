// Textures of one colour: the block chosen for each alpha, three levels of one block, and the
// pixels checked against ImageMagick, which decodes the texture written out as a DDS file.
#include "GrTextureKit.h"

#include "Support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

using namespace vytest;

class GrTextureColorTest : public GrTextureTest {
protected:
    void SetUp() override {
        GrTextureTest::SetUp();
        m_dir = testing::TempDir() + "grtexture_color_" + std::to_string(getpid());
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        fs::remove_all(m_dir);
        GrTextureTest::TearDown();
    }

    // ImageMagick's reading of level 0 of the texture, written as a DDS file: 16 pixels of bytes
    // R, G, B, A. Empty when ImageMagick failed.
    std::vector<u8> DecodeWithImageMagick(const CIGrTexture2dData* data, const std::string& name) {
        TArray<u8> file;
        EXPECT_TRUE(GrImageWriteMemory(&file, u"dds", data->m_bits, nullptr, data->m_format, data->m_dims, 0));
        const std::string dds = m_dir + "/" + name + ".dds", raw = m_dir + "/" + name + ".rgba";
        std::ofstream(dds, std::ios::binary).write((const char*)file.Ptr(), (std::streamsize)file.Count());
        const std::string command = "/usr/bin/convert '" + dds + "[0]' -depth 8 'rgba:" + raw + "' 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
        std::ifstream in(raw, std::ios::binary);
        return std::vector<u8>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string m_dir;
};

TEST_F(GrTextureColorTest, BlockFormatFollowsAlphaAndImageMagickDecodesTheColour) {
    struct Row {
        u32 argb, format, tolerance;  // tolerance per colour channel: a block holds 5-6-5 colours
    } rows[] = {
        {0x00FFFFFF, GR_FORMAT_DXT1, 0},  // transparent: the colour does not matter
        {0x00000000, GR_FORMAT_DXT1, 0},
        {0xFF00FF00, GR_FORMAT_DXT1, 0},  // exact in 5-6-5
        {0xFF336699, GR_FORMAT_DXT1, 4},  // between palette entries: the closest interpolation
        {0x80FF0000, GR_FORMAT_DXT5, 0},
        {0x01123456, GR_FORMAT_DXT5, 4},  // the smallest alpha that is not transparent
        {0xFE0000FF, GR_FORMAT_DXT5, 0},  // the largest that is not opaque
    };
    for (const Row& row : rows) {
        HGrTexture         tex  = GrTextureCreateColor(&row.argb);
        CIGrTexture2dData* data = IGrTexture2dData(IGrTextureFromHandle(tex));
        EXPECT_EQ(data->m_format, row.format) << std::hex << row.argb;
        EXPECT_EQ(data->m_dims[0], 4u);
        EXPECT_EQ(data->m_dims[1], 4u);
        ASSERT_EQ(data->Levels(), 3u);
        const u32 blockBytes = row.format == GR_FORMAT_DXT1 ? 8 : 16;
        for (u32 level = 1; level < 3; ++level)  // every level holds the one block
            EXPECT_EQ(std::memcmp(data->m_bits[level], data->m_bits[0], blockBytes), 0) << level;

        const std::vector<u8> pixels = DecodeWithImageMagick(data, std::to_string(row.argb));
        ASSERT_EQ(pixels.size(), 64u) << std::hex << row.argb;
        const u32 alpha = row.argb >> 24;
        for (u32 i = 0; i < 16; ++i) {
            EXPECT_EQ(pixels[4 * i + 3], alpha) << std::hex << row.argb << " pixel " << i;
            if (!alpha)
                continue;
            for (u32 c = 0; c < 3; ++c) {
                const int want = (int)((row.argb >> (16 - 8 * c)) & 0xFF);
                EXPECT_LE(std::abs(want - (int)pixels[4 * i + c]), (int)row.tolerance)
                    << std::hex << row.argb << " pixel " << i << " channel " << c;
            }
        }
        HandleClose(tex);
    }
}

TEST_F(GrTextureColorTest, TransparentColoursGiveIdenticalTextures) {
    const u32  white = 0x00FFFFFF, black = 0x00000000;
    HGrTexture a = GrTextureCreateColor(&white), b = GrTextureCreateColor(&black);
    const CIGrTexture2dData* one = IGrTexture2dData(IGrTextureFromHandle(a));
    const CIGrTexture2dData* two = IGrTexture2dData(IGrTextureFromHandle(b));
    for (u32 level = 0; level < 3; ++level)
        EXPECT_EQ(std::memcmp(one->m_bits[level], two->m_bits[level], 8), 0) << level;
    const u8 transparent[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(one->m_bits[0], transparent, 8), 0);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(GrTextureColorTest, FlagsPassThroughAndTheBlockStaysTheTexturesOwn) {
    const u32 colour = 0xFF00FF00;
    struct Row {
        u32 flags, wantLevels;
    } rows[] = {
        {GR_TEXTURE_NO_MIPS, 1},
        {GR_TEXTURE_ENABLE_MODIFICATION, 3},
        // The block lives on the creator's stack: an ownership transfer would free it.
        {GR_TEXTURE_TRANSFER_OWNERSHIP, 3},
    };
    for (const Row& row : rows) {
        HGrTexture tex = GrTextureCreateColor(&colour, row.flags);
        const u32  id  = IGrTextureGetId(IGrTextureFromHandle(tex));
        const Desc desc = DescOf(id);
        EXPECT_EQ(desc.levels, row.wantLevels) << row.flags;
        EXPECT_EQ(desc.flags & ~CIGrTexture2dData::NormaliseFlags(row.flags), 0u) << row.flags;
        // What a back end receives for the smallest level: the colour itself.
        const u32 last = desc.levels - 1, side = 4 >> last;
        u32       pixels[16] = {};
        DdiTextureBlt(id, pixels, GR_FORMAT_A8R8G8B8, 4 * side, last);
        for (u32 i = 0; i < side * side; ++i)
            EXPECT_EQ(pixels[i], colour) << row.flags << " " << i;
        HandleClose(tex);
    }
}

}  // namespace
