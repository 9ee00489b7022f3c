// TGA files: row orders, run-length packets both ways, colour maps, the footer and the probe's
// refusals.
#include "ImgFileKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using namespace vytest;

Bytes MakeTga(u32 type, u32 depth, u32 descriptor, u32 width, u32 height, const Bytes& pixels,
              const Bytes& map = {}, u32 mapEntryBits = 0, bool footer = false) {
    // The header takes 18 bytes, with 16-bit fields stored low byte first; fields not set here
    // stay 0. A map needs a nonzero mapEntryBits, since the entry size in bytes is a divisor
    // below: 24 bits make 3 bytes, so 6 map bytes are 2 entries.
    Bytes b(18, 0);
    b[1] = map.empty() ? 0 : 1;
    b[2] = (u8)type;
    if (!map.empty()) {
        const u32 entries = (u32)map.size() / ((mapEntryBits + 7) / 8);
        b[5] = (u8)entries;
        b[6] = (u8)(entries >> 8);
        b[7] = (u8)mapEntryBits;
    }
    b[12] = (u8)width;
    b[13] = (u8)(width >> 8);
    b[14] = (u8)height;
    b[15] = (u8)(height >> 8);
    b[16] = (u8)depth;
    b[17] = (u8)descriptor;
    // The order is fixed: header, map, pixels, then the footer at the very end.
    b.insert(b.end(), map.begin(), map.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    if (footer) {
        // Two zero 4-byte offsets, then 18 signature bytes: 17 characters and the terminating
        // zero. The footer is thus 26 bytes long.
        b.insert(b.end(), 8, 0);
        const char sig[] = "TRUEVISION-XFILE.";
        b.insert(b.end(), sig, sig + 18);
    }
    return b;
}

// Valid only after a successful read, as it follows bits[0] and takes the length from the format
// and size that were read.
Bytes Level0(const ImgFileRead& read) {
    const u8* p = (const u8*)read.bits[0];
    return Bytes(p, p + ImgCalcFormatLevelSize(read.format, &read.dims, 0));
}

TEST(ImgTga, RowOrdersAndRuns) {
    // Two rows of two 24-bit pixels: A B / C D in the image.
    const Bytes A = {1, 2, 3}, B = {4, 5, 6}, C = {7, 8, 9}, D = {10, 11, 12};
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes out;
        for (const Bytes& p : parts)
            out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    const Bytes image = cat({A, B, C, D});
    struct Row {
        const char* what;
        Bytes file;
    };
    // Each file holds the same picture in another arrangement, so all must decode to A B C D.
    // Descriptor bit 0x20 means top row first, 0x10 right to left. The raw packet 0x03 carries 4
    // pixels and so crosses the end of a 2-pixel row.
    const Row rows[] = {
        {"bottom-up", MakeTga(2, 24, 0, 2, 2, cat({C, D, A, B}))},
        {"top-down", MakeTga(2, 24, 0x20, 2, 2, cat({A, B, C, D}))},
        {"right-to-left, bottom-up", MakeTga(2, 24, 0x10, 2, 2, cat({D, C, B, A}))},
        {"run-length across row ends", MakeTga(10, 24, 0x20, 2, 2, cat({{0x03}, A, B, C, D}))},
        {"with footer", MakeTga(2, 24, 0x20, 2, 2, cat({A, B, C, D}), {}, 0, true)},
        {"true colour carrying a colour map", [&] {
             // The 6 map bytes sit between header and pixels; a reader that did not step over them
             // would show 0xEE as colour.
             Bytes b = MakeTga(2, 24, 0x20, 2, 2, cat({A, B, C, D}), Bytes(6, 0xEE), 24);
             return b;
         }()},
    };
    for (const Row& row : rows) {
        ImgFileRead read;
        ImgFileReadAny(row.file, &read);
        ASSERT_STREQ(read.reader, "tga") << row.what;
        EXPECT_EQ(read.format, GR_FORMAT_R8G8B8);
        EXPECT_EQ(Level0(read), image) << row.what;
    }
    // A repeat packet that runs over a row end, right to left: file pixels A A A D fill row 0
    // from its right end, then row 1.
    ImgFileRead mirrored;
    // 0x82 repeats the next pixel 3 times and 0x00 carries one raw pixel. Row 1 receives A at its
    // right end and then D to the left of it, hence D A.
    ImgFileReadAny(MakeTga(10, 24, 0x30, 2, 2, cat({{0x82}, A, {0x00}, D})), &mirrored);
    ASSERT_TRUE(mirrored.readOk);
    EXPECT_EQ(Level0(mirrored), cat({A, A, D, A}));
    // A raw packet cut inside its second pixel: the missing bytes read as zeros.
    ImgFileRead cutRaw;
    ImgFileReadAny(MakeTga(10, 24, 0x20, 2, 1, {0x01, 1, 2, 3, 4}), &cutRaw);
    ASSERT_TRUE(cutRaw.readOk);
    EXPECT_EQ(Level0(cutRaw), (Bytes{1, 2, 3, 4, 0, 0}));
    // Run data that ends early reads zeros: one run of 4 pixels of which the pixel is cut.
    ImgFileRead cut;
    ImgFileReadAny(MakeTga(10, 24, 0x20, 2, 2, {0x83, 9}), &cut);
    ASSERT_TRUE(cut.readOk);
    EXPECT_EQ(Level0(cut), (Bytes{9, 0, 0, 9, 0, 0, 9, 0, 0, 9, 0, 0}));
    ImgFileRead headerOnly;
    // A packet header with no pixel behind it is still accepted: 0x82 claims 3 grey pixels, and
    // all come out as 0.
    ImgFileReadAny(MakeTga(11, 8, 0, 3, 1, {0x82}), &headerOnly);
    ASSERT_TRUE(headerOnly.readOk);
    EXPECT_EQ(Level0(headerOnly), (Bytes{0, 0, 0}));
    // No run data at all describes no pixel: the claim is refused, not read as zeros.
    ImgFileRead empty;
    ImgFileReadAny(MakeTga(11, 8, 0, 3, 1, {}), &empty);
    EXPECT_EQ(empty.reader, nullptr);
}

TEST(ImgTga, EncoderPackets) {
    const Coord2u dims{300, 1};
    Bytes row(300 * 3, 0x5A);
    Bytes out(2000);
    // A packet covers at most 128 pixels, so 300 equal ones split into 128, 128 and 44. Each takes
    // a count byte and one 3-byte pixel, 12 bytes in all. The count byte is 0x80 plus the length
    // less one: 0xFF, 0xFF and 0xAB.
    u32 n = ImgTgaEncodeRle(out.data(), out.data() + out.size(), row.data(), 3, &dims);
    ASSERT_EQ(n, 12u);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[4], 0xFF);
    EXPECT_EQ(out[8], 0xAB);

    const Coord2u three{3, 1};
    const Bytes pairs = {1, 1, 2};
    // The pair becomes a repeat packet, 0x81, and the single pixel left over a raw one, 0x00.
    n = ImgTgaEncodeRle(out.data(), out.data() + out.size(), pairs.data(), 1, &three);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + n), (Bytes{0x81, 1, 0x00, 2}));

    const Coord2u wide{200, 1};
    Bytes distinct(200);
    for (u32 i = 0; i < 200; ++i)
        distinct[i] = (u8)i;
    // Without repeats the row splits into raw packets of 128 and 72 pixels, with count bytes 127
    // and 71. That makes 1 + 128 + 1 + 72 = 202 bytes, and the second count byte is at 129.
    n = ImgTgaEncodeRle(out.data(), out.data() + out.size(), distinct.data(), 1, &wide);
    ASSERT_EQ(n, 202u);
    EXPECT_EQ(out[0], 127);
    EXPECT_EQ(out[129], 71);
    // Space too small: the output stops inside it.
    n = ImgTgaEncodeRle(out.data(), out.data() + 50, distinct.data(), 1, &wide);
    EXPECT_LE(n, 50u);
}

TEST(ImgTga, WriterFormatsRoundTrip) {
    const Coord2u dims{5, 3};
    for (u32 format : {GR_FORMAT_A8R8G8B8, GR_FORMAT_A1R5G5B5, GR_FORMAT_R8G8B8, GR_FORMAT_X1R5G5B5, GR_FORMAT_L8,
                       GR_FORMAT_A8, GR_FORMAT_P8}) {
        for (bool flat : {false, true}) {
            ImgFileImage image(format, dims, 1);
            // The flat image is one long run. In the other one, neighbouring bytes differ by 37,
            // so it offers no runs to pack.
            for (u32 i = 0; i < image.LevelBytes(0); ++i)
                image.Level(0)[i] = flat ? 0x33 : (u8)(i * 37 + 1);
            // The odd bytes are the high halves of little-endian 16-bit pixels. 0x80 sets the
            // alpha bit of each A1R5G5B5 pixel; X1R5G5B5 pixels stay as filled.
            if (format == GR_FORMAT_X1R5G5B5 || format == GR_FORMAT_A1R5G5B5)
                for (u32 i = 1; i < image.LevelBytes(0); i += 2)
                    image.Level(0)[i] |= format == GR_FORMAT_X1R5G5B5 ? 0 : 0x80;
            // For large i the product carries into the top byte, but the OR keeps that byte at
            // 0xFF, so every entry stays opaque.
            if (image.palette)
                for (u32 i = 0; i < 256; ++i)
                    image.palette[i] = 0xFF000000u | i * 0x010203u;
            TArray<u8> out(65536);
            ASSERT_TRUE(ImgTgaWrite(image.bits, image.palette, format, &dims, 1, &out)) << format;
            const Bytes file(out.begin(), out.end());
            // Bit 8 of the type byte marks the run-length types. The flat image must use it and
            // the patterned one must not.
            EXPECT_EQ((file[2] & 8) != 0, flat) << format;
            // The string ends at the zero that closes the signature, which has to be the last byte
            // of the file.
            EXPECT_EQ(std::string((const char*)file.data() + file.size() - 18), "TRUEVISION-XFILE.");
            if (format == GR_FORMAT_P8) {
                EXPECT_EQ(file[7], 24) << "opaque palette: 24-bit entries";
            }
            ImgFileRead read;
            ImgFileReadAny(file, &read);
            ASSERT_STREQ(read.reader, "tga");
            ASSERT_EQ(read.format, format);
            EXPECT_EQ(std::memcmp(read.bits[0], image.Level(0), image.LevelBytes(0)), 0) << format << flat;
            if (image.palette) {
                // 256 entries of 4 bytes. The 24-bit entries carry no alpha, so the reader has to
                // put 0xFF back for this to match.
                EXPECT_EQ(std::memcmp(read.palette, image.palette, 1024), 0);
            }
        }
    }
    ImgFileImage dxt(GR_FORMAT_DXT5, {4, 4}, 1);
    // A block-compressed format is refused by the return value, not by ending the process.
    TArray<u8> out(65536);
    EXPECT_FALSE(ImgTgaWrite(dxt.bits, nullptr, GR_FORMAT_DXT5, &dxt.dims, 1, &out));
}

TEST(ImgTga, ProbeRefusals) {
    const Bytes pixels(12, 1);
    Bytes extensionInside = MakeTga(2, 24, 0, 2, 2, pixels, {}, 0, true);
    // The footer starts 26 bytes before the end, so this is the low byte of its first offset.
    // Header and pixels take 18 + 12 = 30 bytes, and 20 points into the pixels.
    extensionInside[extensionInside.size() - 26] = 20;  // inside the minimum size
    struct Row {
        const char* what;
        Bytes file;
    };
    // Most entries break a single rule. Raw pixels one byte short are refused, unlike the cut
    // run-length data above, which reads as zeros. A file of 17 bytes is one short of a header.
    const Row rows[] = {
        {"type 4", MakeTga(4, 24, 0, 2, 2, pixels)},
        {"mapped without a map", MakeTga(1, 8, 0, 2, 2, Bytes(4))},
        {"mapped of 16 bits", MakeTga(1, 16, 0, 2, 2, Bytes(8), Bytes(3), 24)},
        {"grey of 16 bits", MakeTga(3, 16, 0, 2, 2, Bytes(8))},
        {"two alpha bits at 24", MakeTga(2, 24, 2, 2, 2, pixels)},
        {"map entries of 8 bits", MakeTga(1, 8, 0, 2, 2, Bytes(4), Bytes(3), 8)},
        {"map past 256 entries", [] {
             Bytes b = MakeTga(1, 8, 0, 1, 1, Bytes(1), Bytes(3), 24);
             b[3] = 0;
             b[4] = 1;  // first entry 256 with one entry
             return b;
         }()},
        {"raw pixels cut short", MakeTga(2, 24, 0, 2, 2, Bytes(11))},
        {"footer offset inside the pixels", extensionInside},
        {"width 0", MakeTga(2, 24, 0, 0, 2, pixels)},
        {"17 bytes", Bytes(17, 0)},
    };
    // The probe needs somewhere to write its results; only the return value is checked.
    u32 format, levels;
    Coord2u dims;
    for (const Row& row : rows)
        EXPECT_FALSE(ImgTgaProbe(row.file.data(), (u32)row.file.size(), &format, &dims, &levels)) << row.what;
}

}  // namespace
