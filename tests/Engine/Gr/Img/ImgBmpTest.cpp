// BMP files put together byte by byte: the probe's refusals, the pixel layouts, the RLE8 codes
// and what the writers choose.
#include "ImgFileKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace vytest;

// Builds small BMP files in memory and checks how the image code probes, reads and writes them.
// The put helpers store little-endian fields, and MakeBmp uses them to lay out header, masks,
// palette and data. The probe test damages copies of one good file, while the layout and RLE8
// tests pass files through ImgFileReadAny and compare pixels with rows flipped, because BMP stores
// the bottom row first. The last test goes the other way and inspects what the writers put out.
// The put helpers check no bounds, so the buffer must already reach past the field.
void BmpPut16(Bytes& b, size_t at, u32 v) {
    b[at] = (u8)v;
    b[at + 1] = (u8)(v >> 8);
}
// Shifting byte by byte makes the result independent of the host's byte order: 0x00010203 is
// stored as 03 02 01 00.
void BmpPut32(Bytes& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = (u8)(v >> (8 * i));
}

// A bottom-up file with a 40-byte header; masks (3 words) and palette entries go before the data.
Bytes MakeBmp(u32 width, i32 height, u32 bitCount, u32 compression, const Bytes& data,
              const std::vector<u32>& masks = {}, u32 paletteEntries = 0) {
    // 54 is the 14-byte file header plus the 40-byte info header. Three masks move the data to 66,
    // four palette entries to 70.
    const u32 offBits = 54 + 4 * (u32)masks.size() + 4 * paletteEntries;
    // Fields not set below stay zero, among them the reserved words and biSizeImage at 34, which
    // the probe test fills with bad values.
    Bytes file(offBits, 0);
    file[0] = 'B';
    file[1] = 'M';
    BmpPut32(file, 10, offBits);
    BmpPut32(file, 14, 40);
    BmpPut32(file, 18, width);
    BmpPut32(file, 22, (u32)height);
    BmpPut16(file, 26, 1);
    BmpPut16(file, 28, bitCount);
    BmpPut32(file, 30, compression);
    BmpPut32(file, 46, paletteEntries);
    for (size_t i = 0; i < masks.size(); ++i)
        BmpPut32(file, 54 + 4 * i, masks[i]);
    // Entry i is i times 0x00010203, so entry 2 is 0x00020406 and neighbouring entries differ in
    // three bytes.
    for (u32 i = 0; i < paletteEntries; ++i)
        BmpPut32(file, 54 + 4 * masks.size() + 4 * i, 0x00010203u * i);
    file.insert(file.end(), data.begin(), data.end());
    // Written last, once the data is in: the probe compares this field with the buffer size and
    // refuses a difference of one.
    BmpPut32(file, 2, (u32)file.size());
    return file;
}

Bytes Rows24(u32 width, u32 height) {  // padded rows of distinct bytes
    // Rounds the row up to a multiple of four: width 3 needs 9 bytes and takes 12.
    const u32 row = (width * 3 + 3) & ~3u;
    Bytes data(row * height);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = (u8)(i * 7 + 1);
    return data;
}

TEST(ImgBmp, ProbeRefusesDamagedAndCraftedHeaders) {
    // 54 header bytes and two rows of 12 give 78 bytes.
    const Bytes good = MakeBmp(3, 2, 24, 0, Rows24(3, 2));
    struct Row {
        const char* what;
        std::function<void(Bytes&)> change;
    };
    // Every change starts from the accepted file, so the refusal comes from that change. The case
    // that drops the last byte also corrects bfSize, otherwise the size comparison would refuse it
    // before the row data mattered. A biSizeImage of 8 is below the 24 bytes the two rows take.
    const Row rows[] = {
        {"bfSize one above the buffer", [](Bytes& b) { BmpPut32(b, 2, (u32)b.size() + 1); }},
        {"bfSize one below the buffer", [](Bytes& b) { BmpPut32(b, 2, (u32)b.size() - 1); }},
        {"negative height (top-down)", [](Bytes& b) { BmpPut32(b, 22, (u32)-2); }},
        {"width 0", [](Bytes& b) { BmpPut32(b, 18, 0); }},
        {"width above 16384", [](Bytes& b) { BmpPut32(b, 18, 16385); }},
        {"height 0x7FFFFFFF", [](Bytes& b) { BmpPut32(b, 22, 0x7FFFFFFF); }},
        {"biSize past the buffer", [](Bytes& b) { BmpPut32(b, 14, (u32)b.size()); }},
        {"biSize 0xFFFFFFFF", [](Bytes& b) { BmpPut32(b, 14, 0xFFFFFFFF); }},
        {"reserved word", [](Bytes& b) { b[6] = 1; }},
        {"two planes", [](Bytes& b) { BmpPut16(b, 26, 2); }},
        {"4 bits a pixel", [](Bytes& b) { BmpPut16(b, 28, 4); }},
        {"RLE8 with 24 bits", [](Bytes& b) { BmpPut32(b, 30, 1); }},
        {"bfOffBits inside the header", [](Bytes& b) { BmpPut32(b, 10, 40); }},
        {"bfOffBits past the end", [](Bytes& b) { BmpPut32(b, 10, 0xFFFFFFF0); }},
        {"biSizeImage below the rows", [](Bytes& b) { BmpPut32(b, 34, 8); }},
        {"biSizeImage past the end", [](Bytes& b) { BmpPut32(b, 34, 0xFFFFFFF0); }},
        {"rows cut short", [](Bytes& b) { b.pop_back(); BmpPut32(b, 2, (u32)b.size()); }},
        {"magic", [](Bytes& b) { b[1] = 'A'; }},
    };
    u32 format, levels;
    Coord2u dims;
    // Without this the refusals below would prove nothing, since a probe that refuses everything
    // would pass them.
    ASSERT_TRUE(ImgBmpProbe(good.data(), (u32)good.size(), &format, &dims, &levels));
    for (const Row& row : rows) {
        // A fresh copy keeps one row's damage out of the next.
        Bytes file = good;
        row.change(file);
        EXPECT_FALSE(ImgBmpProbe(file.data(), (u32)file.size(), &format, &dims, &levels)) << row.what;
    }
    // Shorter than any header: every length up to 30 bytes.
    for (u32 n = 0; n < 30; ++n)
        EXPECT_FALSE(ImgBmpProbe(good.data(), n, &format, &dims, &levels)) << n;
}

TEST(ImgBmp, PixelLayoutsByBitCountAndMasks) {
    struct Row {
        const char* what;
        u32 bitCount;
        u32 compression;
        std::vector<u32> masks;
        u32 format;
    };
    const Row rows[] = {
        {"32-bit BI_RGB drops the fourth byte", 32, 0, {}, GR_FORMAT_R8G8B8},
        {"16-bit BI_RGB", 16, 0, {}, GR_FORMAT_X1R5G5B5},
        {"16-bit 565 masks", 16, 3, {0xF800, 0x07E0, 0x001F}, GR_FORMAT_R5G6B5},
        {"32-bit XRGB masks", 32, 3, {0xFF0000, 0xFF00, 0xFF}, GR_FORMAT_X8R8G8B8},
        {"24-bit", 24, 0, {}, GR_FORMAT_R8G8B8},
    };
    const u32 width = 3, height = 2;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const u32 pixelBytes = row.bitCount / 8;
        // Three 16-bit pixels take 6 bytes and are padded to 8; the 24-bit row goes from 9 to 12.
        const u32 fileRow = (width * pixelBytes + 3) & ~3u;
        Bytes data(fileRow * height);
        // At most 24 bytes, so the values are distinct and a shifted or swapped byte shows up.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = (u8)(i + 1);
        const Bytes file = MakeBmp(width, height, row.bitCount, row.compression, data, row.masks);
        ImgFileRead read;
        ImgFileReadAny(file, &read);
        ASSERT_STREQ(read.reader, "bmp");
        ASSERT_EQ(read.format, row.format);
        ASSERT_TRUE(read.readOk);
        // For 32-bit BI_RGB this is 3 while pixelBytes is 4, so the comparison steps over the
        // file's fourth byte.
        const u32 outBytes = ImgFmtGetBitCount(row.format) / 8;
        const u8* image = (const u8*)read.bits[0];
        // The image is top row first and without padding, the file bottom row first with it. For
        // 16 bits, pixel (2, 0) is expected from data offset 1 * 8 + 2 * 2 = 12.
        for (u32 y = 0; y < height; ++y)
            for (u32 x = 0; x < width; ++x)
                for (u32 b = 0; b < outBytes; ++b)
                    EXPECT_EQ(image[(y * width + x) * outBytes + b],
                              data[(height - 1 - y) * fileRow + x * pixelBytes + b]) << x << "," << y;
    }
}

// Decodes RLE8 codes into a width x height P8 image; returns the pixels top row first.
Bytes DecodeRle(u32 width, u32 height, const Bytes& codes) {
    // Four palette entries are enough although the codes use higher indices, because the
    // comparison is of indices, not colours.
    const Bytes file = MakeBmp(width, (i32)height, 8, 1, codes, {}, 4);
    ImgFileRead read;
    ImgFileReadAny(file, &read);
    EXPECT_STREQ(read.reader, "bmp");
    EXPECT_TRUE(read.readOk);
    // The expectations above don't stop the function, so missing pixels are caught here; the empty
    // result then fails the caller's comparison.
    if (!read.bits)
        return {};
    const u8* image = (const u8*)read.bits[0];
    return Bytes(image, image + width * height);
}

TEST(ImgBmp, Rle8CodesFillDropAndMove) {
    struct Row {
        const char* what;
        u32 width, height;
        Bytes codes;
        Bytes pixels;  // top row first
    };
    // Codes are pairs of count and index; a count of 0 starts an escape: 0 ends the line, 1 ends
    // the bitmap, 2 is a delta, 3 or more a literal run. In the delta case one pixel is written,
    // then 1 * 8 + 3 = 11 are zeroed: 7 to finish the bottom row and 4 in the middle one. End of
    // bitmap fills the remaining 12 with 255.
    const Row rows[] = {
        {"end of line after 3 of 8 fills 255", 8, 1, {3, 9, 0, 0}, {9, 9, 9, 255, 255, 255, 255, 255}},
        {"run of 10 into 8 drops 2; the next row starts after end of line", 8, 2,
         {10, 5, 2, 6, 0, 0, 2, 7, 0, 1},
         {7, 7, 255, 255, 255, 255, 255, 255, 5, 5, 5, 5, 5, 5, 5, 5}},
        {"delta 3, 1 on a width of 8 zeroes 11 pixels", 8, 3, {1, 1, 0, 2, 3, 1, 0, 1},
         {255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0, 0, 255, 255, 255, 255, 1, 0, 0, 0, 0, 0, 0, 0}},
        {"end of bitmap fills the rest", 4, 2, {2, 3, 0, 1}, {255, 255, 255, 255, 3, 3, 255, 255}},
        {"odd literal with its pad byte", 4, 1, {0, 3, 1, 2, 3, 0, 1, 4, 0, 1}, {1, 2, 3, 4}},
        {"codes past the data end lines", 2, 2, {1, 8}, {255, 255, 8, 255}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(DecodeRle(row.width, row.height, row.codes), row.pixels) << row.what;
}

TEST(ImgBmp, WriterChoosesRleOnlyWhenSmaller) {
    const Coord2u dims{200, 3};
    ImgFileImage flat(GR_FORMAT_P8, dims, 1);
    std::memset(flat.Level(0), 42, flat.LevelBytes(0));
    for (u32 i = 0; i < 256; ++i)
        flat.palette[i] = 0xFF000000u | i * 0x010101u;
    TArray<u8> out(65536);
    ASSERT_TRUE(ImgBmpWriteRle(flat.bits, flat.palette, GR_FORMAT_P8, &dims, 1, &out));
    const Bytes rle(out.begin(), out.end());
    // 1078 is 54 header bytes plus 256 palette entries of 4 bytes.
    EXPECT_EQ(rle[10] | rle[11] << 8, 1078);
    EXPECT_EQ(rle[30], 1);
    // One run of 200 per row, with end of bitmap replacing the last end of line: 12 bytes against
    // 600 for plain rows.
    const Bytes expected = {200, 42, 0, 0, 200, 42, 0, 0, 200, 42, 0, 1};
    EXPECT_EQ(Bytes(rle.begin() + 1078, rle.end()), expected);

    ImgFileImage noise(GR_FORMAT_P8, dims, 1);
    // Neighbouring values differ by 131 or 148 modulo 256, so there are no runs to shorten and
    // plain rows must win.
    for (u32 i = 0; i < noise.LevelBytes(0); ++i)
        noise.Level(0)[i] = (u8)(i * 131 + (i >> 3) * 17);
    out.Clear();
    ASSERT_TRUE(ImgBmpWriteRle(noise.bits, flat.palette, GR_FORMAT_P8, &dims, 1, &out));
    // Compression 0 shows that the RLE writer fell back to plain rows. Their data starts at 1080,
    // which is 1078 rounded up to a multiple of four.
    EXPECT_EQ(out[10] | out[11] << 8, 1080);
    EXPECT_EQ(out[30], 0);

    for (u32 format : {GR_FORMAT_A8R8G8B8, GR_FORMAT_DXT1, GR_FORMAT_A8}) {
        ImgFileImage image(format, {4, 4}, 1);
        out.Clear();
        // A refused format must leave the output empty, without a partial header.
        EXPECT_FALSE(ImgBmpWritePlain(image.bits, nullptr, format, &image.dims, 1, &out)) << format;
        EXPECT_EQ(out.Count(), 0u);
    }
}

}  // namespace
