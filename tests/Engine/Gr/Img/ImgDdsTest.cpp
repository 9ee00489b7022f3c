// DDS files: header fields and pixel formats, levels that fit, cube maps, and the writer's header.
#include "ImgFileKit.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace vytest;

// Builds DDS files field by field and checks the probe, the readers and the writer against them.
// MakeDds takes the data size separately from the dimensions, so a case can hold too little or too
// much data for its header. DdsProbe gathers the probe's results in one struct, which the tests
// compare before they read any pixels. The last test runs in the other direction: it checks the
// writer's header, then feeds its output back to the probe.
void DdsPut32(Bytes& b, size_t at, u32 v) { std::memcpy(b.data() + at, &v, 4); }
u32 DdsGet32(const Bytes& b, size_t at) {
    u32 v;
    // Copying avoids an unaligned access at odd offsets. Bytes are taken in host order, which
    // matches the file's little-endian fields on a little-endian machine.
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// The members follow the header's order, from offset 80 to 104.
struct Pf {
    u32 flags, fourCc, bits, red, green, blue, alpha;
};

Bytes MakeDds(u32 width, u32 height, u32 mipCount, const Pf& pf, u32 dataBytes, u32 caps2 = 0) {
    // 128 is the 4-byte magic plus the 124-byte header; fields not set below stay zero.
    Bytes file(128 + dataBytes);
    for (u32 i = 0; i < dataBytes; ++i)
        file[128 + i] = (u8)(i * 13 + 5);
    std::memcpy(file.data(), "DDS ", 4);
    DdsPut32(file, 4, 124);
    // 0x1007 marks caps, height, width and pixel format as present. The mip count flag 0x20000 is
    // added for a nonzero count, so a case that needs the flag with count 0 must patch this field.
    DdsPut32(file, 8, 0x1007 | (mipCount ? 0x20000 : 0));
    // Height comes before width in this header.
    DdsPut32(file, 12, height);
    DdsPut32(file, 16, width);
    DdsPut32(file, 28, mipCount);
    DdsPut32(file, 76, 32);
    DdsPut32(file, 80, pf.flags);
    DdsPut32(file, 84, pf.fourCc);
    DdsPut32(file, 88, pf.bits);
    DdsPut32(file, 92, pf.red);
    DdsPut32(file, 96, pf.green);
    DdsPut32(file, 100, pf.blue);
    DdsPut32(file, 104, pf.alpha);
    DdsPut32(file, 112, caps2);
    return file;
}

constexpr u32 FOURCC_DXT1 = 0x31545844;
const Pf s_dxt1{0x4, FOURCC_DXT1, 0, 0, 0, 0, 0};

struct Probed {
    bool ok;
    u32 format, levels, kind;
    Coord2u dims;
};
Probed DdsProbe(const Bytes& file) {
    // Cleared first, so the fields hold defined values even if the probe refuses the file and
    // leaves them alone.
    Probed p{};
    p.ok = ImgDdsProbe(file.data(), (u32)file.size(), &p.format, &p.dims, &p.levels, &p.kind);
    return p;
}

TEST(ImgDds, PixelFormatsAndLevels) {
    struct Row {
        const char* what;
        Bytes file;
        bool ok;
        u32 format, levels;
    };
    // With dwSize 120 the data starts at 124. The 4 bytes added here and the last 4 of the usual
    // header area together make the 8 bytes of one DXT1 block.
    Bytes size120 = MakeDds(4, 4, 0, s_dxt1, 8 - 4);
    DdsPut32(size120, 4, 120);
    // The expected level count is limited by the full chain and by the data. An 8 x 8 DXT1 chain
    // takes 32 + 8 + 8 + 8 bytes, so a count of 10 comes down to 4; a 4 x 4 image has 3 levels
    // however much data follows. Seven bytes are one short of a single block, so that file is
    // refused.
    const Row rows[] = {
        {"mip count 10, 4 levels of data", MakeDds(8, 8, 10, s_dxt1, 32 + 8 + 8 + 8), true, GR_FORMAT_DXT1, 4},
        {"mip count above the full chain", MakeDds(4, 4, 9, s_dxt1, 8 * 3 + 100), true, GR_FORMAT_DXT1, 3},
        {"dwSize 120 moves the data to 124", size120, true, GR_FORMAT_DXT1, 1},
        {"A8", MakeDds(2, 2, 0, {0x2, 0, 8, 0, 0, 0, 0xFF}, 4), true, GR_FORMAT_A8, 1},
        {"L8", MakeDds(2, 2, 0, {0x20000, 0, 8, 0xFF, 0, 0, 0}, 4), true, GR_FORMAT_L8, 1},
        {"X8R8G8B8", MakeDds(2, 2, 0, {0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, 16), true, GR_FORMAT_X8R8G8B8, 1},
        {"24-bit masks are R8G8B8", MakeDds(2, 2, 0, {0x40, 0, 24, 0xFF0000, 0xFF00, 0xFF, 0}, 12), true,
         GR_FORMAT_R8G8B8, 1},
        {"alpha mask without alpha flag", MakeDds(2, 2, 0, {0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 16),
         true, GR_FORMAT_X8R8G8B8, 1},
        {"A8R8G8B8", MakeDds(2, 2, 0, {0x41, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 16), true,
         GR_FORMAT_A8R8G8B8, 1},
        {"bump map", MakeDds(2, 2, 0, {0x80000, 0, 16, 0xFF, 0xFF00, 0, 0}, 8), true, GR_FORMAT_V8U8, 1},
        {"DXT1 without the FourCC flag", MakeDds(4, 4, 0, {0, FOURCC_DXT1, 0, 0, 0, 0, 0}, 8), false, 0, 0},
        {"FourCC flag with FourCC 0", MakeDds(4, 4, 0, {0x4, 0, 0, 0, 0, 0, 0}, 8), false, 0, 0},
        {"unknown FourCC", MakeDds(4, 4, 0, {0x4, 0x30315844, 0, 0, 0, 0, 0}, 8), false, 0, 0},
        {"unknown masks", MakeDds(2, 2, 0, {0x40, 0, 32, 0xF0, 0xF, 0xF00, 0}, 16), false, 0, 0},
        {"no level fits", MakeDds(4, 4, 0, s_dxt1, 7), false, 0, 0},
        {"mip count flag with 0", [] {
             Bytes b = MakeDds(4, 4, 0, s_dxt1, 8);
             DdsPut32(b, 8, 0x21007);
             return b;
         }(), false, 0, 0},
        {"width 0", MakeDds(0, 4, 0, s_dxt1, 8), false, 0, 0},
        {"65535 x 65535", MakeDds(65535, 65535, 0, s_dxt1, 8), false, 0, 0},
        {"dwSize past the end", [] {
             Bytes b = MakeDds(4, 4, 0, s_dxt1, 8);
             // Adding the 4 magic bytes to this in 32 bits would wrap to 3, so a plain sum could
             // look as if it lay inside the file.
             DdsPut32(b, 4, 0xFFFFFFFF);
             return b;
         }(), false, 0, 0},
    };
    for (const Row& row : rows) {
        const Probed p = DdsProbe(row.file);
        EXPECT_EQ(p.ok, row.ok) << row.what;
        // Format and levels are compared when acceptance was both expected and given; a mismatch
        // is already reported above.
        if (p.ok && row.ok) {
            EXPECT_EQ(p.format, row.format) << row.what;
            EXPECT_EQ(p.levels, row.levels) << row.what;
            ImgFileRead read;
            ImgFileReadAny(row.file, &read);
            EXPECT_TRUE(read.readOk) << row.what;
            // Taken from the file's own dwSize: 128 for most rows, 124 for the row with 120.
            const u32 start = DdsGet32(row.file, 4) + 4;
            // The largest level must come back byte for byte, so reading does no conversion.
            EXPECT_EQ(std::memcmp(read.bits[0], row.file.data() + start, ImgCalcFormatLevelSize(p.format, &p.dims, 0)),
                      0) << row.what;
        }
    }
}

TEST(ImgDds, CubeMapsNeedSixWholeFaces) {
    const u32 face = 32 + 8 + 8;  // 8 x 8 DXT1, three levels
    // 0xFE00 is the cube map bit 0x200 plus six face bits from 0x400 to 0x8000.
    const Bytes cube = MakeDds(8, 8, 3, s_dxt1, 6 * face, 0xFE00);
    Probed p = DdsProbe(cube);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.kind, IMG_DDS_CUBE);
    EXPECT_EQ(p.levels, 3u);
    void** faces = ImgMemAllocCube(GR_FORMAT_DXT1, &p.dims, 3);
    ASSERT_TRUE(ImgDdsReadCube(cube.data(), (u32)cube.size(), GR_FORMAT_DXT1, &p.dims, 3, faces));
    for (u32 f = 0; f < 6; ++f) {
        void** levels = (void**)faces[f];
        // Faces follow each other with their whole mip chains. Face 2 starts at 128 + 2 * 48 =
        // 224, and its level 2 lies 32 + 8 bytes further, at 264.
        EXPECT_EQ(std::memcmp(levels[0], cube.data() + 128 + f * face, 32), 0) << f;
        EXPECT_EQ(std::memcmp(levels[2], cube.data() + 128 + f * face + 40, 8), 0) << f;
    }
    // One call on the outer table releases the cube; the level tables inside it are not freed
    // separately.
    MemFree(faces);

    // These three break one condition each: a missing face bit, a last face one byte short, and
    // data for five faces under a header that claims six.
    EXPECT_FALSE(DdsProbe(MakeDds(8, 8, 3, s_dxt1, 6 * face, 0x7E00)).ok) << "five face bits";
    EXPECT_FALSE(DdsProbe(MakeDds(8, 8, 3, s_dxt1, 6 * face - 1, 0xFE00)).ok) << "last face cut short";
    EXPECT_FALSE(DdsProbe(MakeDds(8, 8, 3, s_dxt1, 5 * face, 0xFE00)).ok) << "five faces of data";
    const Bytes plain = MakeDds(8, 8, 3, s_dxt1, face);
    p = DdsProbe(plain);
    ASSERT_TRUE(p.ok);
    // A plain texture must be refused before the face table is touched, which is null here.
    EXPECT_FALSE(ImgDdsReadCube(plain.data(), (u32)plain.size(), GR_FORMAT_DXT1, &p.dims, 3, nullptr));
}

TEST(ImgDds, WriterHeaderAndRoundTrip) {
    const Coord2u dims{4, 4};
    ImgFileImage image(GR_FORMAT_A8R8G8B8, dims, 3);
    for (u32 n = 0; n < 3; ++n)
        for (u32 i = 0; i < image.LevelBytes(n); ++i)
            image.Level(n)[i] = (u8)(i + n);
    TArray<u8> out(65536);
    ASSERT_TRUE(ImgDdsWrite(image.bits, nullptr, GR_FORMAT_A8R8G8B8, &dims, 3, &out));
    const Bytes file(out.begin(), out.end());
    // The header and the levels of 4 x 4, 2 x 2 and 1 x 1 pixels at 4 bytes each: 212 bytes.
    EXPECT_EQ(file.size(), 128u + 64 + 16 + 4);
    // 0x8 says that the field at 20 holds a pitch: 4 pixels of 4 bytes give the 16 expected below.
    EXPECT_EQ(DdsGet32(file, 8), 0x1007u | 0x8 | 0x20000);
    EXPECT_EQ(DdsGet32(file, 20), 16u);
    EXPECT_EQ(DdsGet32(file, 28), 3u);
    // 0x40 for RGB masks plus 0x1 for alpha.
    EXPECT_EQ(DdsGet32(file, 80), 0x41u);
    EXPECT_EQ(DdsGet32(file, 88), 32u);
    EXPECT_EQ(DdsGet32(file, 92), 0xFF0000u);
    EXPECT_EQ(DdsGet32(file, 96), 0xFF00u);
    EXPECT_EQ(DdsGet32(file, 100), 0xFFu);
    EXPECT_EQ(DdsGet32(file, 104), 0xFF000000u);
    // Texture 0x1000, mipmap 0x400000 and complex 0x8, the last two because there is more than one
    // level.
    EXPECT_EQ(DdsGet32(file, 108), 0x401008u);

    // Every format without palette reads back as written.
    for (u32 format = 0; format < GR_FORMATS; ++format) {
        // The palette format is refused by the writer, which the end of this test checks.
        if (format == GR_FORMAT_P8)
            continue;
        ImgFileImage source(format, {8, 4}, 2);
        for (u32 n = 0; n < 2; ++n)
            for (u32 i = 0; i < source.LevelBytes(n); ++i)
                source.Level(n)[i] = (u8)(i * 7 + n);
        out.Clear();
        // Writing must succeed even for the formats that the probe refuses afterwards.
        ASSERT_TRUE(ImgDdsWrite(source.bits, nullptr, format, &source.dims, 2, &out)) << format;
        Probed p = DdsProbe(Bytes(out.begin(), out.end()));
        // Red-first B8G8R8 is written for the GL back end but never read: no converter takes
        // it, so an image of it could not be used.
        if (format == GR_FORMAT_B8G8R8) {
            // Control goes on to the next check, whose list names this format too.
            EXPECT_FALSE(p.ok);
        }
        if (!p.ok) {  // formats no masks can name: R32F, DEPTH and the reversed byte orders
            // Any other format refused here fails the test, so a new format must either probe
            // correctly or be added to this list.
            EXPECT_TRUE(format == GR_FORMAT_R32F || format == GR_FORMAT_DEPTH || format == GR_FORMAT_A8B8G8R8 ||
                        format == GR_FORMAT_B8G8R8 || format == GR_FORMAT_RG8_SNORM || format == GR_FORMAT_AL8)
                << format;
            continue;
        }
        // A listed format that does probe must still come back as itself, not as a similar layout.
        EXPECT_EQ(p.format, format);
        EXPECT_EQ(p.levels, 2u) << format;
    }
    ImgFileImage p8(GR_FORMAT_P8, dims, 1);
    out.Clear();
    EXPECT_FALSE(ImgDdsWrite(p8.bits, p8.palette, GR_FORMAT_P8, &dims, 1, &out));
}

}  // namespace
