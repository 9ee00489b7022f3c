// PCX and DCX files: run-length codes both ways, plane and palette layouts, the probes'
// refusals, and DCX pages as mip levels.
#include "ImgFileKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace vytest;

// A PCX header for width x height with the given planes and palette info, then data.
Bytes MakePcx(u32 width, u32 height, u32 planes, u32 paletteInfo, const Bytes& data, bool paletteBlock) {
    // Bytes not set here, such as xmin and ymin at 4 to 7, stay 0. Sizes go into single bytes, so
    // the width must stay below 256 and the height must not exceed 256.
    Bytes file(128, 0);
    file[0] = 10;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    // The stored corner is inclusive: with xmin 0, a width of 4 is written as 3.
    file[8] = (u8)(width - 1);
    file[10] = (u8)(height - 1);
    file[65] = (u8)planes;
    file[66] = (u8)width;
    file[68] = (u8)paletteInfo;
    file.insert(file.end(), data.begin(), data.end());
    if (paletteBlock) {
        // The block is the mark byte 12 and 256 RGB triples. Dividing by 3 gives three bytes in a
        // row the same value, so entry 5 is the grey 5, 5, 5.
        file.push_back(12);
        for (u32 i = 0; i < 768; ++i)
            file.push_back((u8)(i / 3));
    }
    return file;
}

Bytes WritePcx(u32 format, Coord2u dims, const Bytes& pixels) {
    ImgFileImage image(format, dims, 1);
    // The copy takes its length from pixels, so pixels must not hold more bytes than level 0 of
    // the image.
    std::memcpy(image.Level(0), pixels.data(), pixels.size());
    if (image.palette)
        for (u32 i = 0; i < 256; ++i)
            image.palette[i] = 0xFF000000u | i * 0x010101u;
    TArray<u8> out(65536);
    // This has to be EXPECT: a failing ASSERT returns without a value, which a function that
    // returns Bytes cannot do.
    EXPECT_TRUE(ImgPcxWrite(image.bits, image.palette, format, &dims, 1, &out));
    return Bytes(out.begin(), out.end());
}

TEST(ImgPcx, RunCodesBothWays) {
    // Reading: 0xC1 0xC5 is one 0xC5; a run past the plane line is cut there; 0xC0 passes over.
    struct Row {
        const char* what;
        u32 width;
        Bytes codes;
        Bytes pixels;
    };
    const Row rows[] = {
        {"escaped single value", 3, {0xC1, 0xC5, 1, 2}, {0xC5, 1, 2}},
        {"run cut at the line end", 3, {0xC5, 7, 0xC3, 8}, {7, 7, 7, 8, 8, 8}},
        {"empty run passed over", 2, {0xC0, 9, 4, 5, 6, 6}, {4, 5, 6, 6}},
        {"truncated data reads zeros", 4, {0xC2, 3}, {3, 3, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        // The height follows from the expected pixels: 6 pixels at width 3 are 2 lines.
        const u32 height = (u32)row.pixels.size() / row.width;
        Bytes data = row.codes;
        data.resize(std::max<size_t>(data.size(), height), 0xC0);  // the probe's minimum size
        if (std::string(row.what) == "truncated data reads zeros")
            data.resize(2);
        const Bytes file = MakePcx(row.width, height, 1, 2, data, false);
        ImgFileRead read;
        ImgFileReadAny(file, &read);
        // A failed assertion stops here, before read.bits is used for a file that another reader
        // or none has taken.
        ASSERT_STREQ(read.reader, "pcx") << row.what;
        EXPECT_EQ(read.format, GR_FORMAT_L8);
        const u8* image = (const u8*)read.bits[0];
        EXPECT_EQ(Bytes(image, image + row.pixels.size()), row.pixels) << row.what;
    }
    // Writing: a lone 0xC5 is escaped; 200 equal values are runs of 63, 63, 63 and 11.
    Bytes line(200, 0x44);
    line[0] = 0xC5;
    // 0xC5 has both top bits set, so as a plain byte it would read back as a run of 5. It needs a
    // run code of length 1 although it occurs once.
    const Bytes file = WritePcx(GR_FORMAT_L8, {201, 1}, [&] {
        Bytes p = {0xC5};
        p.insert(p.end(), 200, 0x44);
        return p;
    }());
    // 0xFF is 0xC0 + 63, the longest run, and 0xCB is 0xC0 + 11; 3 * 63 + 11 = 200. The closing 12
    // is the palette block's mark, which shows that no further code follows the last run.
    const Bytes expected = {0xC1, 0xC5, 0xFF, 0x44, 0xFF, 0x44, 0xFF, 0x44, 0xCB, 0x44, 12};
    EXPECT_EQ(Bytes(file.begin() + 128, file.begin() + 128 + expected.size()), expected);
    EXPECT_EQ(file[68], 2);  // L8: palette info 2
}

TEST(ImgPcx, PlaneAndPaletteLayouts) {
    // Three planes with palette info 2 are still R8G8B8: plane 0 red, plane 2 blue.
    const Bytes rgb = MakePcx(2, 1, 3, 2, {1, 2, 3, 4, 5, 6}, false);
    ImgFileRead read;
    ImgFileReadAny(rgb, &read);
    ASSERT_EQ(read.format, GR_FORMAT_R8G8B8);
    const u8* p = (const u8*)read.bits[0];
    // The file holds red 1, 2, then green 3, 4, then blue 5, 6. In memory a pixel is stored blue
    // first, so the first one is 5, 3, 1.
    EXPECT_EQ(Bytes(p, p + 6), (Bytes{5, 3, 1, 6, 4, 2}));

    // A paletted file's block sets the palette; without the block's mark the file is refused.
    const Bytes paletted = MakePcx(2, 1, 1, 1, {7, 8}, true);
    ImgFileRead pal;
    ImgFileReadAny(paletted, &pal);
    ASSERT_EQ(pal.format, GR_FORMAT_P8);
    EXPECT_EQ(pal.palette[5], 0xFF050505u);
    Bytes unmarked = paletted;
    // The mark stands before the 768 palette bytes, which makes it the 769th byte from the end.
    unmarked[unmarked.size() - 769] = 11;
    u32 format, levels;
    Coord2u dims;
    EXPECT_FALSE(ImgPcxProbe(unmarked.data(), (u32)unmarked.size(), &format, &dims, &levels));
}

TEST(ImgPcx, ProbeRefusals) {
    const Bytes good = MakePcx(4, 2, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, false);
    struct Row {
        const char* what;
        std::function<void(Bytes&)> change;
    };
    // The changes start from xmax 3, ymax 1 and 8 data bytes. In the width row xmax 0xFFFF means
    // 65536 pixels, and the line length is set to that number's low 16 bits, 0. Cutting the file
    // to 129 bytes leaves one data byte for two lines.
    const Row rows[] = {
        {"xmin above xmax", [](Bytes& b) { b[4] = 9; }},
        {"plane line not the width", [](Bytes& b) { b[66] = 6; }},
        {"two planes", [](Bytes& b) { b[65] = 2; }},
        {"version 4", [](Bytes& b) { b[1] = 4; }},
        {"4 bits a plane", [](Bytes& b) { b[3] = 4; }},
        {"reserved byte", [](Bytes& b) { b[64] = 1; }},
        {"palette info 3", [](Bytes& b) { b[68] = 3; }},
        {"width above 16384", [](Bytes& b) { b[8] = 0xFF; b[9] = 0xFF; b[66] = 0; b[67] = 0; }},
        {"shorter than one byte a line", [](Bytes& b) { b.resize(129); }},
    };
    u32 format, levels;
    Coord2u dims;
    // The unchanged file must pass first, otherwise the refusals below could have a cause other
    // than the one change in the row.
    ASSERT_TRUE(ImgPcxProbe(good.data(), (u32)good.size(), &format, &dims, &levels));
    for (const Row& row : rows) {
        // A fresh copy for each row keeps the changes from adding up.
        Bytes file = good;
        row.change(file);
        EXPECT_FALSE(ImgPcxProbe(file.data(), (u32)file.size(), &format, &dims, &levels)) << row.what;
    }
}

// A DCX of the given pages.
Bytes MakeDcx(const std::vector<Bytes>& pages) {
    // The magic, one offset per page and a zero that ends the table. With three pages the first
    // page starts at 4 + 12 + 4 = 20.
    Bytes file(4 + 4 * pages.size() + 4, 0);
    const u32 magic = 987654321;
    std::memcpy(file.data(), &magic, 4);
    for (size_t i = 0; i < pages.size(); ++i) {
        // The offset is the file size before the page is appended, so it has to be taken ahead of
        // the insert.
        const u32 offset = (u32)file.size();
        std::memcpy(file.data() + 4 + 4 * i, &offset, 4);
        file.insert(file.end(), pages[i].begin(), pages[i].end());
    }
    return file;
}

TEST(ImgDcx, PagesAreMipLevels) {
    const Bytes p4 = WritePcx(GR_FORMAT_L8, {4, 4}, Bytes(16, 9));
    const Bytes p2 = WritePcx(GR_FORMAT_L8, {2, 2}, Bytes(4, 8));
    const Bytes p1 = WritePcx(GR_FORMAT_L8, {1, 1}, Bytes(1, 7));
    ImgFileRead read;
    ImgFileReadAny(MakeDcx({p4, p2, p1}), &read);
    ASSERT_STREQ(read.reader, "dcx");
    EXPECT_EQ(read.levels, 3u);
    EXPECT_EQ(read.format, GR_FORMAT_L8);  // the writer's grey palette block is not a palette
    ASSERT_TRUE(read.readOk);
    // Index 3 is the last pixel of the 2x2 level, so the whole level has to be filled for this to
    // hold.
    EXPECT_EQ(((u8*)read.bits[1])[3], 8);
    EXPECT_EQ(((u8*)read.bits[2])[0], 7);

    u32 format, levels;
    Coord2u dims;
    struct Row {
        const char* what;
        Bytes file;
    };
    // The offsets stand at bytes 4 and 8. The file is far shorter than 65536 bytes, so swapping
    // the two low bytes swaps the whole offsets.
    Bytes decreasing = MakeDcx({p4, p2});
    std::swap(decreasing[4], decreasing[8]);
    std::swap(decreasing[5], decreasing[9]);
    std::vector<Bytes> twenty(20, WritePcx(GR_FORMAT_L8, {1, 1}, Bytes(1, 1)));
    // A 1x1 image has no smaller level, so 20 pages cannot be its chain. The last row is the magic
    // with offsets 12 and 16, and the file ends where the closing zero would be.
    const Row rows[] = {
        {"second page the size of the first", MakeDcx({p4, p4})},
        {"offsets not increasing", decreasing},
        {"a 1x1 image with 20 pages", MakeDcx(twenty)},
        {"pages of two formats", MakeDcx({p4, WritePcx(GR_FORMAT_R8G8B8, {2, 2}, Bytes(12, 1))})},
        {"table without its end", Bytes{0xB1, 0x68, 0xDE, 0x3A, 12, 0, 0, 0, 16, 0, 0, 0}},
    };
    for (const Row& row : rows)
        EXPECT_FALSE(ImgDcxProbe(row.file.data(), (u32)row.file.size(), &format, &dims, &levels)) << row.what;
}

TEST(ImgDcx, WriterRoundTrip) {
    const Coord2u dims{8, 4};
    ImgFileImage image(GR_FORMAT_R8G8B8, dims, 4);
    // The level number is part of the value, so levels read back in the wrong order would not
    // compare equal. 8x4, 4x2, 2x1 and 1x1 make the full chain of 4.
    for (u32 n = 0; n < 4; ++n)
        for (u32 i = 0; i < image.LevelBytes(n); ++i)
            image.Level(n)[i] = (u8)(n * 50 + i);
    TArray<u8> out(65536);
    ASSERT_TRUE(ImgDcxWrite(image.bits, nullptr, GR_FORMAT_R8G8B8, &dims, 4, &out));
    ImgFileRead read;
    ImgFileReadAny(Bytes(out.begin(), out.end()), &read);
    ASSERT_STREQ(read.reader, "dcx");
    ASSERT_EQ(read.levels, 4u);
    for (u32 n = 0; n < 4; ++n)
        EXPECT_EQ(std::memcmp(read.bits[n], image.Level(n), image.LevelBytes(n)), 0) << n;
    // The same image with a level count of 0 must be refused.
    out.Clear();
    EXPECT_FALSE(ImgDcxWrite(image.bits, nullptr, GR_FORMAT_R8G8B8, &dims, 0, &out));
}

}  // namespace
