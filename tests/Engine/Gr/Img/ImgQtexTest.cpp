// The texture files of these tests are put together byte by byte from the file layout, with a
// bit writer of their own; mirrored terrain borders are checked against libsquish's decoder.
#include "Engine/Gr/Img/ImgQtex.h"

#include "Engine/Gr/Img/ImgDxt.h"

#include "Support/TestData.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Writes the low byte first whatever the machine's own byte order, so the files come out the same
// everywhere.
void QtexPut32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back((uint8_t)(v >> (8 * i)));
}

// The 12 bytes before the first level: magic at 0, kind at 4, and width and height as 16-bit
// little-endian numbers at 8 and 10.
Bytes Header(const char* magic, const char* kind, uint16_t width, uint16_t height) {
    Bytes out(magic, magic + 4);
    out.insert(out.end(), kind, kind + 4);
    out.push_back((uint8_t)width);
    out.push_back((uint8_t)(width >> 8));
    out.push_back((uint8_t)height);
    out.push_back((uint8_t)(height >> 8));
    return out;
}

// Fields most significant bit first, from bit 31 of each little-endian word downwards.
class BitWriter {
public:
    // A full word is flushed only when another bit arrives. Exactly 32 bits therefore make one
    // word and not a second, empty one.
    void Put(uint32_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_used == 32)
                Flush();
            m_word |= ((value >> i) & 1u) << (31 - m_used);
            ++m_used;
        }
    }
    // Run code for r blocks (1..18).
    void Run(uint32_t r) {
        // Run 1 is the bit 1 and run 18 the bits 01. Lengths 2 to 17 are written as 17 - r in six
        // bits, at most 15, so they start with 00 and cannot be mistaken for the short codes. A
        // run of 4 is 13, or 001101.
        if (r == 1)
            Put(1, 1);
        else if (r == 18)
            Put(1, 2);
        else
            Put(17 - r, 6);
    }
    std::vector<uint32_t> Words() {
        // The last word is padded with zeros in its low bits, because what follows the stream in a
        // level starts on a whole word.
        if (m_used)
            Flush();
        return m_words;
    }

private:
    void Flush() {
        m_words.push_back(m_word);
        m_word = 0;
        m_used = 0;
    }
    std::vector<uint32_t> m_words;
    uint32_t m_word = 0;
    int m_used = 0;
};

void PutLevel(Bytes& file, uint32_t flags, const std::vector<uint32_t>& words, uint32_t extraBytes = 0) {
    // A level's byte count covers its own 8-byte record as well as the data. extraBytes adds
    // filler of 0xEE, which lets a test make a length that is not a multiple of 4.
    QtexPut32(file, 8 + 4 * (uint32_t)words.size() + extraBytes);
    QtexPut32(file, flags);
    for (uint32_t w : words)
        QtexPut32(file, w);
    file.insert(file.end(), extraBytes, 0xEE);
}

struct QtexDecoded {
    uint32_t format = 0;
    Coord2u dims{};
    uint32_t levels = 0;
    std::vector<Bytes> level;  // the blocks of each level
};

// These two kinds have one 8-byte half per block; the others in these tests have a first half and
// a colour half, 16 bytes together.
uint32_t BlockBytes(uint32_t format) {
    return format == GR_FORMAT_DXT1 || format == GR_FORMAT_DXTA ? 8 : 16;
}

// Probes the file, makes room for the levels it reports and reads them. Both calls are expected to
// succeed, so this serves only files that should be accepted.
QtexDecoded Read(const Bytes& file) {
    QtexDecoded d;
    EXPECT_TRUE(ImgQtexProbe(file.data(), (uint32_t)file.size(), &d.format, &d.dims, &d.levels));
    std::vector<void*> table;
    uint32_t w = d.dims.x, h = d.dims.y;
    for (uint32_t n = 0; n < d.levels; ++n) {
        // Sizes round up to whole blocks, so a level 1 pixel wide still takes one. The 0xCD fill
        // makes a block the reader never wrote differ from what the tests expect.
        d.level.emplace_back((size_t)((w + 3) / 4) * ((h + 3) / 4) * BlockBytes(d.format), 0xCD);
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
    }
    for (Bytes& l : d.level)
        table.push_back(l.data());
    EXPECT_TRUE(ImgQtexRead(file.data(), (uint32_t)file.size(), d.format, &d.dims, d.levels, table.data(), nullptr));
    return d;
}

Bytes QtexBlock(const Bytes& level, uint32_t index, uint32_t bytes) {
    return Bytes(level.begin() + index * bytes, level.begin() + (index + 1) * bytes);
}

Bytes Words(std::initializer_list<uint32_t> words) {
    Bytes out;
    for (uint32_t w : words)
        QtexPut32(out, w);
    return out;
}

TEST(ImgQtexProbe, AcceptsAndRejectsByTheHeaderAndLevelRecords) {
    struct Case {
        const char* what;
        Bytes file;
        bool ok;
        uint32_t levels;
    };
    // Makes a file with one zero-filled level. levelBytes is the length written in the record, and
    // the file is sized to match it, so a case fails on the named field and not on a missing tail.
    auto one = [](const char* magic, const char* kind, uint16_t w, uint16_t h, uint32_t levelBytes, uint32_t flags) {
        Bytes f = Header(magic, kind, w, h);
        QtexPut32(f, levelBytes);
        QtexPut32(f, flags);
        f.resize(12 + levelBytes, 0);
        return f;
    };
    Bytes chain = Header("QTEX", "DXT5", 4, 4);
    for (int n = 0; n < 3; ++n)
        PutLevel(chain, 0, {0, 0, 0, 0});
    // The level claims 9 bytes and would end at 21. Cut to 19 bytes, the file does not even hold
    // the header and a whole level record.
    Bytes short19 = one("QTEX", "DXT1", 4, 4, 9, 0);
    short19.resize(19);
    // The chain already ends with the 1x1 level, after which no further record is looked for.
    Bytes trailing = chain;
    trailing.insert(trailing.end(), 40, 0x77);
    Bytes cut = chain;
    cut.resize(cut.size() - 24 - 3);  // 5 bytes of the last level record remain

    // 16384 x 1 pixels are 4096 blocks, and 4096 / 48 rounds down to 85. That is the least number
    // of data bytes accepted, so 85 passes and 84 fails. Flags 32 is the first value with a bit
    // beyond the five that the format uses, 0x1 to 0x10.
    Case cases[] = {
        {"a level of 9 bytes", one("QTEX", "DXT1", 4, 4, 9, 0), true, 1},
        {"terrain magic", one("QTTX", "DXT3", 8, 4, 24, 0), true, 1},
        {"every kind is known", one("QTEX", "DXTN", 4, 4, 24, 0), true, 1},
        {"19 bytes", short19, false, 0},
        {"unknown magic", one("QTEZ", "DXT1", 4, 4, 9, 0), false, 0},
        {"unknown kind", one("QTEX", "DXT6", 4, 4, 9, 0), false, 0},
        {"width 0", one("QTEX", "DXT1", 0, 4, 9, 0), false, 0},
        {"height 0", one("QTEX", "DXT1", 4, 0, 9, 0), false, 0},
        {"width above 16384", one("QTEX", "DXT1", 16385, 4, 9, 0), false, 0},
        {"16384 is fine", one("QTEX", "DXT1", 16384, 1, 8 + 85, 0), true, 1},
        {"4096 blocks in 84 bytes", one("QTEX", "DXT1", 16384, 1, 8 + 84, 0), false, 0},
        {"level of 8 bytes", one("QTEX", "DXT1", 4, 4, 8, 0), false, 0},
        {"flags 32", one("QTEX", "DXT1", 4, 4, 12, 32), false, 0},
        {"the whole chain", chain, true, 3},
        {"trailing bytes after the smallest level", trailing, true, 3},
        {"a level record cut short", cut, false, 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The start value 99 matches no expected level count, so an accepted file whose count was
        // not written fails the comparison.
        uint32_t format = 99, levels = 99;
        Coord2u dims{};
        EXPECT_EQ(ImgQtexProbe(c.file.data(), (uint32_t)c.file.size(), &format, &dims, &levels), c.ok);
        if (c.ok) {
            EXPECT_EQ(levels, c.levels);
        }
    }

    // A level that claims more bytes than the file holds.
    Bytes big = Header("QTEX", "DXT1", 4, 4);
    // The record asks for 100 bytes, while only 28 remain after the 12-byte header.
    QtexPut32(big, 100);
    QtexPut32(big, 0);
    big.resize(40);
    uint32_t format, levels;
    Coord2u dims;
    EXPECT_FALSE(ImgQtexProbe(big.data(), (uint32_t)big.size(), &format, &dims, &levels));
}

TEST(ImgQtexRead, ShortLevelReadsZeroWords) {
    Bytes file = Header("QTEX", "DXT1", 4, 4);
    PutLevel(file, 0, {}, 3);  // 11 bytes: no whole word of data
    QtexDecoded d = Read(file);
    EXPECT_EQ(d.format, GR_FORMAT_DXT1);
    EXPECT_EQ(d.levels, 1u);
    // Missing words count as zero: neither the 0xEE filler of the file nor the 0xCD of the buffer
    // may show in the block.
    EXPECT_EQ(d.level[0], Bytes(8, 0));
}

TEST(ImgQtexRead, RawLevelHoldsFirstHalvesThenEndpointsThenIndices) {
    // 8 x 4 pixels of DXT5: two blocks.
    Bytes file = Header("QTEX", "DXT5", 8, 4);
    // Block 0 takes A0 A1 from the first halves, C0 from the endpoints and C1 from the indices;
    // block 1 takes B0 B1, D0 and D1.
    PutLevel(file, 0, {0xA0, 0xA1, 0xB0, 0xB1, 0xC0, 0xD0, 0xC1, 0xD1});
    QtexDecoded d = Read(file);
    EXPECT_EQ(QtexBlock(d.level[0], 0, 16), Words({0xA0, 0xA1, 0xC0, 0xC1}));
    EXPECT_EQ(QtexBlock(d.level[0], 1, 16), Words({0xB0, 0xB1, 0xD0, 0xD1}));
}

TEST(ImgQtexRead, TransparentPassCodesRunsOfEighteen) {
    // 40 DXT1 blocks (160 x 4), all transparent: runs 18, 18, 4.
    BitWriter bits;
    // No run code goes beyond 18, so 40 blocks need three. They cost 3 + 3 + 7 = 13 bits with
    // their class bits, hence the single word expected below.
    for (uint32_t r : {18u, 18u, 4u}) {
        bits.Run(r);
        bits.Put(1, 1);
    }
    std::vector<uint32_t> words = bits.Words();
    ASSERT_EQ(words.size(), 1u);
    Bytes file = Header("QTEX", "DXT1", 160, 4);
    PutLevel(file, QTEX_LEVEL_TRANSPARENT, words);
    QtexDecoded d = Read(file);
    // The endpoints are 0xFFFE and 0xFFFF. As the first is not greater, DXT1 uses its three-colour
    // mode, in which index 3, set for all 16 pixels, is transparent.
    for (uint32_t b = 0; b < 40; ++b)
        EXPECT_EQ(QtexBlock(d.level[0], b, 8), (Bytes{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})) << b;
}

TEST(ImgQtexRead, AlphaPassesKeepNeighbouringRunsApart) {
    struct Case {
        const char* kind;
        uint32_t flag;
        uint32_t headerBits;
        uint32_t value;
        Bytes class2;  // first half of a class-2 block
    };
    // DXT3 stores 4 bits of alpha per pixel, so value 5 repeats as 0x55. The other two kinds store
    // the value as both alpha endpoints with zero indices, which gives it to all pixels.
    const Case cases[] = {
        {"DXT3", QTEX_LEVEL_ALPHA4, 4, 5, Bytes(8, 0x55)},
        {"DXT5", QTEX_LEVEL_ALPHA8, 8, 0x90, Bytes{0x90, 0x90, 0, 0, 0, 0, 0, 0}},
        {"DXTL", QTEX_LEVEL_ALPHA8, 8, 0x31, Bytes{0x31, 0x31, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // 22 blocks: 1 of class 1, 18 + 1 of class 2, 2 left raw.
        BitWriter bits;
        // The pass starts with the value shared by its class-2 blocks, 4 or 8 bits wide depending
        // on the kind.
        bits.Put(c.value, (int)c.headerBits);
        bits.Run(1);
        bits.Put(2, 2);  // class 1: bits 10
        // 19 equal blocks exceed the longest run. The reader must take the following run of 1 as a
        // code of its own with its own class bits, though the class does not change.
        bits.Run(18);
        bits.Put(3, 2);  // class 2: bits 11
        bits.Run(1);
        bits.Put(3, 2);
        // Class 0 is the single bit 0 and means raw. Only these blocks have first halves among the
        // words after the stream.
        bits.Run(2);
        bits.Put(0, 1);
        std::vector<uint32_t> words = bits.Words();
        for (uint32_t w : {0x11u, 0x12u, 0x21u, 0x22u})  // raw first halves of blocks 20, 21
            words.push_back(w);
        // The colour pass flag is not set, so the endpoints of all 22 blocks are present,
        // including those whose first half was coded.
        for (uint32_t b = 0; b < 22; ++b)  // endpoints of every colour half
            words.push_back(0xE000 + b);
        for (uint32_t b = 0; b < 22; ++b)  // then their indices
            words.push_back(0x1000 + b);
        Bytes file = Header("QTEX", c.kind, 88, 4);
        PutLevel(file, c.flag, words);
        QtexDecoded d = Read(file);
        // A class-1 block gets a first half of zeros and ignores the header value.
        EXPECT_EQ(QtexBlock(d.level[0], 0, 16), Words({0, 0, 0xE000, 0x1000}));
        for (uint32_t b = 1; b < 20; ++b) {
            Bytes expected = c.class2;
            Bytes color = Words({0xE000 + b, 0x1000 + b});
            expected.insert(expected.end(), color.begin(), color.end());
            EXPECT_EQ(QtexBlock(d.level[0], b, 16), expected) << b;
        }
        EXPECT_EQ(QtexBlock(d.level[0], 20, 16), Words({0x11, 0x12, 0xE000 + 20, 0x1000 + 20}));
        EXPECT_EQ(QtexBlock(d.level[0], 21, 16), Words({0x21, 0x22, 0xE000 + 21, 0x1000 + 21}));
    }
}

TEST(ImgQtexRead, ColourPassCountsOnlyBlocksTheTransparentPassLeft) {
    // DXT1 blocks: T S T S R (transparent, solid, raw).
    BitWriter bits;
    bits.Run(1), bits.Put(1, 1);   // block 0 transparent
    bits.Run(1), bits.Put(0, 1);   // block 1 not
    bits.Run(1), bits.Put(1, 1);   // block 2 transparent
    bits.Run(2), bits.Put(0, 1);   // blocks 3, 4 not
    // The first pass took 2 + 2 + 2 + 7 = 13 bits, so the 24 bits of colour start in the first
    // word and end in the second. The passes follow each other without padding.
    bits.Put(0x336699, 24);        // colour pass header
    bits.Run(2), bits.Put(1, 1);   // blocks 1 and 3 (block 2 is passed over)
    bits.Run(1), bits.Put(0, 1);   // block 4 raw
    std::vector<uint32_t> words = bits.Words();
    // Only block 4 is left for the raw part. Transparent and solid blocks are complete after the
    // passes and have no words here.
    words.push_back(0x12345678);   // endpoints of block 4
    words.push_back(0x9ABCDEF0);   // its indices
    Bytes file = Header("QTEX", "DXT1", 20, 4);
    PutLevel(file, QTEX_LEVEL_TRANSPARENT | QTEX_LEVEL_COLOR, words);
    QtexDecoded d = Read(file);

    uint32_t solid[2];
    ImgDxtSolidColorBlock(solid, 0x336699, true);
    Bytes solidBytes = Words({solid[0], solid[1]});
    Bytes transparent{0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(QtexBlock(d.level[0], 0, 8), transparent);
    EXPECT_EQ(QtexBlock(d.level[0], 1, 8), solidBytes);
    EXPECT_EQ(QtexBlock(d.level[0], 2, 8), transparent);
    EXPECT_EQ(QtexBlock(d.level[0], 3, 8), solidBytes);
    EXPECT_EQ(QtexBlock(d.level[0], 4, 8), Words({0x12345678, 0x9ABCDEF0}));
}

TEST(ImgQtexRead, PassesTheFormatDoesNotAdmitAreIgnored) {
    // DXTN never codes first halves: with flag 0x4 the level is still all raw.
    Bytes file = Header("QTEX", "DXTN", 4, 4);
    // If the flag were obeyed, 0xA0 would be taken as stream bits and the raw words would shift.
    PutLevel(file, QTEX_LEVEL_ALPHA8, {0xA0, 0xA1, 0xC0, 0xC1});
    QtexDecoded d = Read(file);
    EXPECT_EQ(QtexBlock(d.level[0], 0, 16), Words({0xA0, 0xA1, 0xC0, 0xC1}));
}

// 16 decoded RGBA pixels of a DXT3 block.
Bytes DecodeDxt3(const Bytes& block) {
    Bytes rgba(64);
    squish::Decompress(rgba.data(), block.data(), squish::kDxt3);
    return rgba;
}

// Turns the 4x4 pixels left to right, top to bottom or both. Whole 4-byte pixels move, so the
// colour and alpha of a pixel stay together.
Bytes MirrorPixels(const Bytes& rgba, bool columns, bool rows) {
    Bytes out(64);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            memcpy(&out[(y * 4 + x) * 4], &rgba[((rows ? 3 - y : y) * 4 + (columns ? 3 - x : x)) * 4], 4);
    return out;
}

bool IsBorder(uint32_t i) {
    // The pattern repeats every 32 blocks, or 128 pixels, with two border blocks on either side. A
    // row of 64 blocks has borders at 0, 1, 30 to 33, 62 and 63, which leaves 56 stored.
    i %= 32;
    return i < 2 || i >= 30;
}

// A 256 x 256 DXT3 level stored without its borders, random inner blocks.
Bytes TerrainFile(const char* kind, uint16_t dim, uint32_t flags, Bytes* inner) {
    // inner receives the random blocks of the whole level, also those at the borders, which the
    // file leaves out when the terrain flag is set. A block is left out if its column or its row
    // is a border.
    const uint32_t per = dim / 4;
    *inner = RandomBytes((size_t)per * per * 16, 7);
    std::vector<uint32_t> firsts, ends, indices;
    for (uint32_t b = 0; b < per * per; ++b) {
        bool stored = !(flags & QTEX_LEVEL_TERRAIN) || !(IsBorder(b % per) || IsBorder(b / per));
        if (!stored)
            continue;
        uint32_t w[4];
        memcpy(w, &(*inner)[b * 16], 16);
        firsts.push_back(w[0]), firsts.push_back(w[1]);
        ends.push_back(w[2]);
        indices.push_back(w[3]);
    }
    // The three lists are joined in the order of a raw level: first halves, endpoints, indices.
    std::vector<uint32_t> words = firsts;
    words.insert(words.end(), ends.begin(), ends.end());
    words.insert(words.end(), indices.begin(), indices.end());
    Bytes file = Header("QTTX", kind, dim, dim);
    PutLevel(file, flags, words);
    return file;
}

TEST(ImgQtexRead, TerrainBordersMirrorTheInnerBlocks) {
    Bytes inner;
    QtexDecoded d = Read(TerrainFile("DXT3", 256, QTEX_LEVEL_TERRAIN, &inner));
    ASSERT_EQ(d.levels, 1u);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            const bool bx = IsBorder(x), by = IsBorder(y);
            // The XOR with 3 reflects a block across the edge between border and inner blocks: 1
            // becomes 2, 0 becomes 3, 30 becomes 29 and 31 becomes 28.
            const uint32_t sx = bx ? x ^ 3 : x, sy = by ? y ^ 3 : y;
            Bytes source = QtexBlock(d.level[0], sy * 64 + sx, 16);
            if (!bx && !by) {
                ASSERT_EQ(source, QtexBlock(inner, y * 64 + x, 16));
                continue;
            }
            // Decoded pixels are compared instead of block bytes, so the reader is free to choose
            // how it encodes the mirror image. In a corner both directions are turned.
            ASSERT_EQ(DecodeDxt3(QtexBlock(d.level[0], y * 64 + x, 16)), MirrorPixels(DecodeDxt3(source), bx, by))
                << x << "," << y;
        }
    }
}

TEST(ImgQtexRead, TerrainFlagElsewhereChangesNothing) {
    struct Case {
        const char* kind;
        uint16_t dim;
    };
    for (Case c : {Case{"DXT3", 128}, Case{"DXT5", 256}}) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.dim));
        Bytes inner;
        Bytes file = TerrainFile(c.kind, c.dim, 0, &inner);  // every block stored
        // The flags follow the 12-byte header and the 4-byte length, so byte 16 is their low byte.
        // The terrain layout needs both DXT3 and 256 x 256, and each case here misses one of them.
        file[16] = QTEX_LEVEL_TERRAIN;                        // flag set, but it does not apply
        QtexDecoded d = Read(file);
        EXPECT_EQ(d.level[0], inner);
    }
}

TEST(ImgQtexRead, DamagedDataStaysInsideTheBuffers) {
    // Random levels behind valid headers of every kind: the reader must stay inside the file
    // and the image memory (AddressSanitizer watches), whatever the streams say.
    const char* kinds[] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};
    for (uint32_t seed = 0; seed < 64; ++seed) {
        Bytes noise = RandomBytes(600, seed);
        Bytes file = Header(seed & 1 ? "QTTX" : "QTEX", kinds[seed % 8], 256 >> (seed % 3), 256 >> (seed % 3));
        // noise[0] is a byte, so the length is at most 94 + 255 = 349. The 341 data bytes then fit
        // in the 600 bytes of noise. The 85 meets the minimum for 256 x 256 pixels, which are 4096
        // blocks.
        uint32_t levelBytes = 9 + 85 + noise[0] % 500;  // at least a byte for every 48 blocks
        QtexPut32(file, levelBytes);
        // Values up to 31 keep the flags valid, so the file passes the probe and the damaged
        // streams really reach the reader.
        QtexPut32(file, noise[1] % 32);
        file.insert(file.end(), noise.begin() + 2, noise.begin() + 2 + (levelBytes - 8));
        QtexDecoded d = Read(file);
        EXPECT_EQ(d.levels, 1u);
    }
    // More levels than the file holds: the reader refuses instead of reading past the end.
    Bytes file = Header("QTEX", "DXT1", 4, 4);
    PutLevel(file, 0, {1, 2});
    uint32_t format, levels;
    Coord2u dims;
    ASSERT_TRUE(ImgQtexProbe(file.data(), (uint32_t)file.size(), &format, &dims, &levels));
    Bytes l0(8), l1(8), l2(8);
    void* table[] = {l0.data(), l1.data(), l2.data()};
    // The probe found one level, but three are requested here. The call fails, yet the level that
    // was present has been written by then, as the next line checks.
    EXPECT_FALSE(ImgQtexRead(file.data(), (uint32_t)file.size(), format, &dims, 3, table, nullptr));
    EXPECT_EQ(l0, Words({1, 2}));
}

}  // namespace
