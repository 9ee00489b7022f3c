// PSD files: channel layouts, PackBits rows, the probe's refusals, and the PSD and raw writers.
#include "ImgFileKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace vytest;

// PSD numbers are stored high byte first; bits of v above the low 16 are dropped.
void Be16(Bytes& b, u32 v) {
    b.push_back((u8)(v >> 8));
    b.push_back((u8)v);
}
void Be32(Bytes& b, u32 v) {
    Be16(b, v >> 16);
    Be16(b, v & 0xFFFF);
}

// Header, colour mode data, empty resource and layer sections, compression, then data.
Bytes MakePsd(u32 channels, u32 width, u32 height, u32 mode, const Bytes& colorData, u32 compression,
              const Bytes& data) {
    // Signature, version 1 and six reserved zeros. After them come channels at 12, height at 14,
    // width at 18, depth at 22 and mode at 24; height precedes width, unlike in the parameters.
    Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
    Be16(b, channels);
    Be32(b, height);
    Be32(b, width);
    Be16(b, 8);
    Be16(b, mode);
    // The colour data's length is at 26 and the data at 30. The tests that patch single bytes
    // depend on these offsets.
    Be32(b, (u32)colorData.size());
    b.insert(b.end(), colorData.begin(), colorData.end());
    // Two zero lengths stand for the empty sections. With no colour data they are at 30 and 34,
    // the compression is at 38 and the pixels start at 40.
    Be32(b, 0);
    Be32(b, 0);
    Be16(b, compression);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

TEST(ImgPsd, ChannelsAndPackBits) {
    // Five raw RGB channels: the first four become red, green, blue and alpha.
    Bytes planes;
    // Channel c holds 0x10 * c + 1 and + 2, so each byte of a decoded pixel names its channel: red
    // 01, green 11, blue 21, alpha 31. The fifth channel's 41 and 42 must not show up.
    for (u32 c = 0; c < 5; ++c)
        planes.insert(planes.end(), {(u8)(0x10 * c + 1), (u8)(0x10 * c + 2)});
    ImgFileRead raw;
    ImgFileReadAny(MakePsd(5, 2, 1, 3, {}, 0, planes), &raw);
    ASSERT_STREQ(raw.reader, "psd");
    ASSERT_EQ(raw.format, GR_FORMAT_A8R8G8B8);
    EXPECT_EQ(((u32*)raw.bits[0])[0], 0x31011121u);
    EXPECT_EQ(((u32*)raw.bits[0])[1], 0x32021222u);

    // PackBits with five channels: the fifth channel's row counts are in the table too.
    // Rows of width 3: 0xFE 7 (three 7s) and 0x02 a b c (three literal bytes).
    Bytes rle;
    // The count table comes before the row data: 2 bytes for the even channels' runs, 4 for the
    // odd channels' literals.
    for (u32 c = 0; c < 5; ++c)
        Be16(rle, c % 2 ? 4 : 2);
    // The rows decode to red 7 7 7, green 1 9 8, blue 9 9 9 and alpha 3 9 8. The first pixel is
    // therefore alpha 3, red 7, green 1, blue 9, or 0x03070109.
    for (u32 c = 0; c < 5; ++c) {
        if (c % 2)
            rle.insert(rle.end(), {0x02, (u8)c, 9, 8});
        else
            rle.insert(rle.end(), {0xFE, (u8)(7 + c)});
    }
    ImgFileRead packed;
    ImgFileReadAny(MakePsd(5, 3, 1, 3, {}, 1, rle), &packed);
    ASSERT_TRUE(packed.readOk);
    const u32* p = (const u32*)packed.bits[0];
    EXPECT_EQ(p[0], 0x03070109u);
    EXPECT_EQ(p[1], 0x09070909u);
    EXPECT_EQ(p[2], 0x08070809u);

    // A closing 0x80 in a row is a no-op; the same byte inside a row is a run of 129.
    Bytes closing;
    // The count 3 includes the closing byte. 0xFF 4 repeats the 4 by 257 - 255 = 2 times, which
    // already fills the width.
    Be16(closing, 3);
    closing.insert(closing.end(), {0xFF, 4, 0x80});
    ImgFileRead grey;
    ImgFileReadAny(MakePsd(1, 2, 1, 1, {}, 1, closing), &grey);
    ASSERT_STREQ(grey.reader, "psd");
    EXPECT_EQ(((u8*)grey.bits[0])[1], 4);
}

TEST(ImgPsd, ProbeRefusals) {
    // Puts the byte count of each row in a table and then the rows themselves, which is the order
    // compression 1 needs.
    auto rows1 = [](std::initializer_list<Bytes> rows) {
        Bytes d;
        for (const Bytes& r : rows)
            Be16(d, (u32)r.size());
        for (const Bytes& r : rows)
            d.insert(d.end(), r.begin(), r.end());
        return d;
    };
    struct Row {
        const char* what;
        Bytes file;
    };
    // The resource length occupies bytes 30 to 33, so the patch below changes its low byte. The
    // file is only 41 bytes long and cannot hold 64 more after it.
    Bytes sectionPastEnd = MakePsd(1, 1, 1, 1, {}, 0, {5});
    sectionPastEnd[30 + 3] = 0x40;  // image resources claim 64 bytes
    // Three channels of 2x2 pixels need 12 bytes; one is taken away.
    Bytes cut = MakePsd(3, 2, 2, 3, {}, 0, Bytes(12, 1));
    cut.pop_back();
    // Some rows rest on small sums: 0xFE 1 gives 257 - 254 = 3 pixels for a width of 1, four lines
    // need 8 bytes of row counts where 2 are given, and the last file is 28 bytes long and ends
    // inside the length at 26 to 29.
    const Row rows[] = {
        {"indexed with 2 channels", MakePsd(2, 1, 1, 2, Bytes(768), 0, {1, 1})},
        {"RGB with 2 channels", MakePsd(2, 1, 1, 3, {}, 0, {1, 1})},
        {"greyscale with 2 channels", MakePsd(2, 1, 1, 1, {}, 0, {1, 1})},
        {"indexed without 768 palette bytes", MakePsd(1, 1, 1, 2, Bytes(765), 0, {1})},
        {"16 bits a channel", [] {
             Bytes b = MakePsd(1, 1, 1, 1, {}, 0, {1});
             // The depth is at 22 with its high byte first, so 23 is the byte that held 8.
             b[23] = 16;
             return b;
         }()},
        {"resource section past the end", sectionPastEnd},
        {"compression 2", MakePsd(1, 1, 1, 1, {}, 2, {1})},
        {"planes cut short", cut},
        {"PackBits row overruns its count", MakePsd(1, 2, 1, 1, {}, 1, rows1({{0x03, 1, 2, 3, 4}}))},
        {"PackBits row short of the width", MakePsd(1, 3, 1, 1, {}, 1, rows1({{0x01, 1, 2}}))},
        {"PackBits row past the width", MakePsd(1, 1, 1, 1, {}, 1, rows1({{0xFE, 1}}))},
        {"PackBits count past the file", MakePsd(1, 1, 1, 1, {}, 1, Bytes{0, 9, 0, 1})},
        {"row count table cut", MakePsd(1, 1, 4, 1, {}, 1, Bytes{0, 2})},
        {"colour mode length at 26 cut", Bytes{'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1,
                                               0, 0, 0, 1, 0, 8, 0, 1, 0, 0}},
    };
    u32 format, levels;
    Coord2u dims;
    for (const Row& row : rows)
        EXPECT_FALSE(ImgPsdProbe(row.file.data(), (u32)row.file.size(), &format, &dims, &levels)) << row.what;
}

TEST(ImgPsd, WritersRoundTrip) {
    const Coord2u dims{3, 2};
    for (u32 format : {GR_FORMAT_A8R8G8B8, GR_FORMAT_R8G8B8, GR_FORMAT_L8, GR_FORMAT_P8}) {
        ImgFileImage image(format, dims, 1);
        for (u32 i = 0; i < image.LevelBytes(0); ++i)
            image.Level(0)[i] = (u8)(i * 29 + 3);
        // The product passes 24 bits for large i, and the mask keeps it out of the alpha byte.
        // Entry 2 is 0xFF060A0E.
        if (image.palette)
            for (u32 i = 0; i < 256; ++i)
                image.palette[i] = 0xFF000000u | (i * 0x00030507u & 0xFFFFFF);
        TArray<u8> out(65536);
        ASSERT_TRUE(ImgPsdWrite(image.bits, image.palette, format, &dims, 1, &out)) << format;
        const u32 pixelBytes = ImgFmtGetBitCount(format) / 8;
        // The fixed parts take 26 + 4 + 4 + 4 + 2 = 40 bytes and the image has 6 pixels. This
        // gives 64 bytes for A8R8G8B8 and 814 for P8, whose palette is 768 bytes of RGB.
        EXPECT_EQ(out.Count(), 40 + (format == GR_FORMAT_P8 ? 768 : 0) + pixelBytes * 6) << format;
        ImgFileRead read;
        ImgFileReadAny(Bytes(out.begin(), out.end()), &read);
        ASSERT_EQ(read.format, format);
        EXPECT_EQ(std::memcmp(read.bits[0], image.Level(0), image.LevelBytes(0)), 0) << format;
        if (image.palette) {
            EXPECT_EQ(std::memcmp(read.palette, image.palette, 1024), 0);
        }
    }
    // Block-compressed data has no separate channel planes to write, so the writer must refuse it.
    ImgFileImage dxt(GR_FORMAT_DXT1, {4, 4}, 1);
    TArray<u8> out(65536);
    EXPECT_FALSE(ImgPsdWrite(dxt.bits, nullptr, GR_FORMAT_DXT1, &dxt.dims, 1, &out));

    ImgFileImage r565(GR_FORMAT_R5G6B5, {4, 4}, 1);
    ASSERT_TRUE(ImgRawWrite(r565.bits, nullptr, GR_FORMAT_R5G6B5, &r565.dims, 1, &out));
    // 16 pixels of 2 bytes and nothing else: the raw writer adds no header.
    EXPECT_EQ(out.Count(), 32u);
    EXPECT_EQ(std::memcmp(out.Ptr(), r565.Level(0), 32), 0);
    ImgFileImage p8(GR_FORMAT_P8, {4, 4}, 1);
    out.Clear();
    // The raw writer refuses a paletted format even when the palette is passed, and on the next
    // line a level count other than 1.
    EXPECT_FALSE(ImgRawWrite(p8.bits, p8.palette, GR_FORMAT_P8, &p8.dims, 1, &out));
    EXPECT_FALSE(ImgRawWrite(r565.bits, nullptr, GR_FORMAT_R5G6B5, &r565.dims, 2, &out));
}

}  // namespace
