// What an image file may claim: tiny files that claim huge images are refused by their probes
// with a logged error, while what our own writers make at the densest (one colour, the longest
// runs) still reads; the memory budget of one image; and the one level-count rule of the
// texture format for the probe, the reader, the writer and mip completion.
#include "ImgFileKit.h"

#include "Base/Rtl/Log.h"
#include "Support/LogErrorLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

namespace {

using namespace vytest;

void BudgetPut16(Bytes& b, u32 v) {
    b.push_back((u8)v);
    b.push_back((u8)(v >> 8));
}
void BudgetPut32(Bytes& b, u32 v) {
    BudgetPut16(b, v & 0xFFFF);
    BudgetPut16(b, v >> 16);
}

// A TGA header: type (1 mapped, 2 true colour, 3 grey, +8 run-length), depth, dims; a colour map
// of mapEntries 24-bit entries follows it.
Bytes TgaHeader(u32 type, u32 depth, u32 width, u32 height, u32 mapEntries = 0) {
    Bytes b(18, 0);
    b[1] = mapEntries ? 1 : 0;
    b[2] = (u8)type;
    b[5] = (u8)mapEntries;
    b[7] = mapEntries ? 24 : 0;
    b[12] = (u8)width;
    b[13] = (u8)(width >> 8);
    b[14] = (u8)height;
    b[15] = (u8)(height >> 8);
    b[16] = (u8)depth;
    b.insert(b.end(), 3 * mapEntries, 0x40);
    return b;
}

// A BMP of 8 bits with a 256-entry palette, RLE8 codes as data.
Bytes BmpRle8(u32 width, u32 height, const Bytes& codes) {
    Bytes b;
    b.push_back('B');
    b.push_back('M');
    BudgetPut32(b, 14 + 40 + 1024 + (u32)codes.size());
    BudgetPut32(b, 0);
    BudgetPut32(b, 14 + 40 + 1024);
    BudgetPut32(b, 40);
    BudgetPut32(b, width);
    BudgetPut32(b, height);
    BudgetPut16(b, 1);
    BudgetPut16(b, 8);
    BudgetPut32(b, 1);  // RLE8
    BudgetPut32(b, (u32)codes.size());
    BudgetPut32(b, 0);
    BudgetPut32(b, 0);
    BudgetPut32(b, 256);
    BudgetPut32(b, 0);
    b.insert(b.end(), 1024, 0);
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

// A paletted PCX with the given run-length data.
Bytes Pcx(u32 width, u32 height, const Bytes& data) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    b[8] = (u8)(width - 1);
    b[9] = (u8)((width - 1) >> 8);
    b[10] = (u8)(height - 1);
    b[11] = (u8)((height - 1) >> 8);
    b[65] = 1;
    b[66] = (u8)width;
    b[67] = (u8)(width >> 8);
    b[68] = 1;
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(12);
    b.insert(b.end(), 768, 0x33);
    return b;
}

Bytes Dcx(const Bytes& page) {
    Bytes b;
    BudgetPut32(b, 0x3ADE68B1);
    BudgetPut32(b, 12);
    BudgetPut32(b, 0);
    b.insert(b.end(), page.begin(), page.end());
    return b;
}

// A texture file whose first level record holds levelData bytes.
Bytes Texture(u32 width, u32 height, u32 levelData) {
    Bytes b = {'Q', 'T', 'E', 'X', 'D', 'X', 'T', '1'};
    BudgetPut16(b, width);
    BudgetPut16(b, height);
    BudgetPut32(b, 8 + levelData);
    BudgetPut32(b, 0);
    b.insert(b.end(), levelData, 0);
    return b;
}

// The name of the probe that takes a file, or null.
const char* BudgetProbe(const Bytes& file, u32* format = nullptr, Coord2u* dims = nullptr, u32* levels = nullptr) {
    u32 f, l;
    Coord2u d;
    format = format ? format : &f;
    dims = dims ? dims : &d;
    levels = levels ? levels : &l;
    const u32 bytes = (u32)file.size();
    u32 kind;
    if (ImgQtexProbe(file.data(), bytes, format, dims, levels))
        return "texture";
    if (ImgDdsProbe(file.data(), bytes, format, dims, levels, &kind))
        return "dds";
    if (ImgBmpProbe(file.data(), bytes, format, dims, levels))
        return "bmp";
    if (ImgDcxProbe(file.data(), bytes, format, dims, levels))
        return "dcx";
    if (ImgPcxProbe(file.data(), bytes, format, dims, levels))
        return "pcx";
    if (ImgPsdProbe(file.data(), bytes, format, dims, levels))
        return "psd";
    if (ImgTgaProbe(file.data(), bytes, format, dims, levels))
        return "tga";
    return nullptr;
}

TEST(ImgFileBudget, TinyFilesClaimingHugeImagesAreRefusedWithAnError) {
    Bytes tga = TgaHeader(10, 32, 16384, 16384);
    Bytes mappedTga = TgaHeader(9, 8, 16384, 16384, 1);
    mappedTga.push_back(0xFF);  // one run packet of 128 pixels, its index cut off
    Bytes bmp = BmpRle8(16384, 16384, Bytes(64, 0xFF));
    Bytes pcxData;
    for (u32 i = 0; i < 8192; ++i) {
        pcxData.push_back(0xFF);  // runs of 63
        pcxData.push_back(7);
    }
    Bytes pcx = Pcx(16384, 16384, pcxData);
    struct Row {
        const char* what;
        Bytes file;
    };
    const Row rows[] = {
        {"18-byte run-length TGA of 16384 x 16384", tga},
        {"22-byte mapped run-length TGA of 16384 x 16384", mappedTga},
        {"1 KB RLE8 BMP of 16384 x 16384", bmp},
        {"17 KB PCX of 16384 x 16384", pcx},
        {"DCX page of that PCX", Dcx(pcx)},
        {"21-byte texture of 16384 x 16384", Texture(16384, 16384, 1)},
        {"texture level of 16384 x 16 blocks in 340 bytes", Texture(16384, 64, 340)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        vytest::ErrorLines errors;
        EXPECT_EQ(BudgetProbe(row.file), nullptr);
        EXPECT_GE(errors.Count(), 1u);
    }
}

TEST(ImgFileBudget, DensestFilesOfOurWritersAreAccepted) {
    // One colour everywhere: every writer's longest runs.
    const Coord2u dims{2048, 1024};
    struct Row {
        const char* what;
        u32 format;
        ImgFileWriter write;
        const char* reader;
    };
    const Row rows[] = {
        {"run-length TGA", GR_FORMAT_R8G8B8, ImgTgaWrite, "tga"},
        {"RLE8 BMP", GR_FORMAT_P8, ImgBmpWriteRle, "bmp"},
        {"PCX", GR_FORMAT_P8, ImgPcxWrite, "pcx"},
        {"DCX", GR_FORMAT_P8, ImgDcxWrite, "dcx"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ImgFileImage image(row.format, dims, 1);
        std::memset(image.Level(0), 0x5A, image.LevelBytes(0));
        if (image.palette)
            std::memset(image.palette, 0x77, 1024);
        TArray<u8> out(65536);
        ASSERT_TRUE(row.write(image.bits, image.palette, row.format, &dims, 1, &out));
        const Bytes file(out.begin(), out.end());
        ImgFileRead read;
        ImgFileReadAny(file, &read);
        ASSERT_STREQ(read.reader, row.reader);
        ASSERT_TRUE(read.readOk);
        EXPECT_EQ(0, std::memcmp(read.bits[0], image.Level(0), image.LevelBytes(0)));
    }
    // A texture whose blocks are all transparent: runs of 18 blocks in 3 bits each.
    const Coord2u big{4096, 4096};
    ImgFileImage dxt(GR_FORMAT_DXT1, big, 1);
    const u32 transparent[2] = {0xFFFFFFFEu, 0xFFFFFFFFu};  // colours 0xFFFE, 0xFFFF; every index 3
    for (u32 i = 0; i < dxt.LevelBytes(0) / 8; ++i)
        std::memcpy(dxt.Level(0) + 8 * i, transparent, 8);
    TArray<u8> out(65536);
    ASSERT_TRUE(ImgQtexEncode(dxt.bits, GR_FORMAT_DXT1, &big, 1, "QTEX", &out));
    EXPECT_LT(out.Count(), 100000u);  // the stream holds the whole level
    const Bytes file(out.begin(), out.end());
    EXPECT_STREQ(BudgetProbe(file), "texture");
}

TEST(ImgFileBudget, OneImageMayTakeAtMostItsBudget) {
    // RLE8 rows of runs of 255 and an end of line: a real file, expanded to A8R8G8B8 when read
    // without its palette. 8192 x 8192 takes 341 MiB with its mip chain, 16384 x 16384 1.33 GiB.
    auto solid = [](u32 width, u32 height) {
        Bytes codes;
        for (u32 y = 0; y < height; ++y) {
            for (u32 x = 0; x < width; x += 255) {
                codes.push_back((u8)(width - x < 255 ? width - x : 255));
                codes.push_back(3);
            }
            codes.push_back(0);
            codes.push_back(0);
        }
        return BmpRle8(width, height, codes);
    };
    u32 format;
    Coord2u dims;
    EXPECT_STREQ(BudgetProbe(solid(8192, 8192), &format, &dims), "bmp");
    EXPECT_EQ(dims.x, 8192u);
    EXPECT_LE(ImgFileChainBytes(GR_FORMAT_A8R8G8B8, &dims), IMG_FILE_MAX_IMAGE_BYTES);
    vytest::ErrorLines errors;
    EXPECT_EQ(BudgetProbe(solid(16384, 16384)), nullptr);
    EXPECT_GE(errors.Count(), 1u);
}

// Mip completion scales the levels of a received texture through an A8R8G8B8 copy of its whole
// chain: 1.33 GiB for a level of 16384 x 16384 that a file of 350 KB describes. Its first step
// refuses a texture whose copy would pass the budget of an image, with a logged error, before
// anything is allocated; a smaller one is read and the caller may give up.
TEST(ImgFileBudget, MipCompletionWorksWithinTheBudget) {
    struct Row {
        Coord2u dims;
        int     firstStep;
    } rows[] = {
        {{16384, 16384}, 0},
        {{16384, 8192}, 0},  // 683 MiB of copy
        {{8192, 8192}, 1},   // 341 MiB
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dims.x << " x " << row.dims.y);
        const u32   blocks = (row.dims.x / 4) * (row.dims.y / 4);
        const Bytes file   = Texture(row.dims.x, row.dims.y, blocks / 48 + 1);  // missing raw words read as 0
        ASSERT_STREQ(BudgetProbe(file), "texture");
        vytest::ErrorLines errors;
        TArray<u8>         out(65536);
        QtexBloatState*    state = nullptr;
        EXPECT_EQ(ImgQtexBloat((u32)file.size(), file.data(), &out, &state), row.firstStep);
        EXPECT_EQ(errors.Count(), row.firstStep ? 0u : 1u);
        EXPECT_EQ(state != nullptr, row.firstStep == 1);
        ImgQtexBloatCancel(&state);
    }
}

// Levels of the texture format's chain, counted as the format defines them: while the width or
// the height halved n times is not 0.
u32 HalvingLevels(const Coord2u& dims) {
    u32 n = 0;
    while (n < 32 && ((dims.x >> n) | (dims.y >> n)))
        ++n;
    return n;
}

// Level records from offset 12 to the end of the file; false when they do not end exactly there.
bool CountRecords(const Bytes& file, u32* count) {
    u64 at = 12;
    *count = 0;
    while (at + 8 <= file.size()) {
        u32 bytes;
        std::memcpy(&bytes, file.data() + at, 4);
        at += bytes;
        ++*count;
    }
    return at == file.size();
}

TEST(ImgQtexLevels, ProbeReaderWriterAndMipCompletionCountTheSameChain) {
    // Sizes 1 to 4100 around every power of two: 2^k - 1, 2^k, 2^k + 1 and around 1.5 x 2^k,
    // where the memory's count (ImgCalcLevelCount) goes up by one.
    std::set<u32> sizes = {4100};
    for (u32 k = 0; k <= 12; ++k) {
        for (i64 d : {-1, 0, 1}) {
            sizes.insert((u32)((1 << k) + d));
            sizes.insert((u32)((3 << k) / 2 + d));
        }
    }
    sizes.erase(0);
    for (u32 size : sizes) {
        for (const Coord2u dims : {Coord2u{size, 3}, Coord2u{2, size}}) {
            SCOPED_TRACE(testing::Message() << dims.x << " x " << dims.y);
            const u32 chain = HalvingLevels(dims);
            ASSERT_EQ(ImgQtexCalcLevelCount(&dims), chain);
            ASSERT_LE(chain, ImgCalcLevelCount(&dims));

            // The writer given the memory's full chain writes the format's chain.
            ImgFileImage image(GR_FORMAT_DXT1, dims, 0);
            const u32 memoryLevels = ImgCalcLevelCount(&dims);
            for (u32 n = 0; n < memoryLevels; ++n)
                std::memset(image.Level(n), 0x11 * (n + 1), image.LevelBytes(n));
            TArray<u8> full(65536);
            ASSERT_TRUE(ImgQtexEncode(image.bits, GR_FORMAT_DXT1, &dims, memoryLevels, "QTEX", &full));
            u32 records;
            EXPECT_TRUE(CountRecords(Bytes(full.begin(), full.end()), &records));
            EXPECT_EQ(records, chain);

            // Mip completion of its first level writes the same chain, which the probe counts
            // and the reader reads whole.
            TArray<u8> thin(65536);
            ASSERT_TRUE(ImgQtexEncode(image.bits, GR_FORMAT_DXT1, &dims, 1, "QTEX", &thin));
            TArray<u8> bloated(65536);
            ASSERT_EQ(ImgQtexBloat(thin.Count(), thin.Ptr(), &bloated, nullptr), 1);
            const Bytes file(bloated.begin(), bloated.end());
            EXPECT_TRUE(CountRecords(file, &records));
            EXPECT_EQ(records, chain);
            u32 format, levels;
            Coord2u probed;
            ASSERT_TRUE(ImgQtexProbe(file.data(), (u32)file.size(), &format, &probed, &levels));
            EXPECT_EQ(levels, chain);
            ImgFileImage back(GR_FORMAT_DXT1, dims, 0);
            EXPECT_TRUE(ImgQtexRead(file.data(), (u32)file.size(), format, &probed, levels, back.bits, nullptr));
            EXPECT_EQ(0, std::memcmp(back.Level(0), image.Level(0), image.LevelBytes(0)));
        }
    }
}

}  // namespace
