// The own texture format's writer: the file layout for hand-computed cases (stream words, pass
// choices, ties, terrain borders), writer -> reader -> writer identity, and mip completion.
#include "ImgFileKit.h"

#include "Engine/Gr/Img/ImgDxt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using namespace vytest;

// memcpy avoids an unaligned read. The word comes out in the machine's own byte order, so the
// comparisons below expect a little-endian machine.
u32 QtexWriteGet32(const u8* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

Bytes QtexWriteEncode(const ImgFileImage& image, const char* magic = "QTEX") {
    TArray<u8> out(65536);
    EXPECT_TRUE(ImgQtexEncode(image.bits, image.format, &image.dims, image.levels, magic, &out));
    return Bytes(out.begin(), out.end());
}

// The position is computed from the size of bytes, so a whole block must be passed, 8 or 16 bytes
// depending on the format. A single half of a 16-byte block would land in the wrong place.
void SetBlock(const ImgFileImage& image, u32 level, u32 block, const Bytes& bytes) {
    std::memcpy(image.Level(level) + block * bytes.size(), bytes.data(), bytes.size());
}

const Bytes s_alpha200 = {200, 200, 0, 0, 0, 0, 0, 0};             // uniform interpolated alpha 200
// The index byte 0x1B is 00 01 10 11 in binary, so each pixel row uses all four indices. The half
// can then be taken neither for a solid colour nor for a transparent block.
const Bytes s_noSolid = {0x12, 0x34, 0x56, 0x78, 0x1B, 0x1B, 0x1B, 0x1B};  // colour half, mixed indices

Bytes Cat(const Bytes& a, const Bytes& b) {
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(ImgQtexWrite, StreamWordsOfTheAlphaPass) {
    struct Row {
        const char* what;
        u32 blocks;
        u32 streamWord;
    };
    // value 200, run code 1, class 11; with 18 blocks run code 01.
    const Row rows[] = {{"one block", 1, 0xC8E00000u}, {"eighteen blocks", 18, 0xC8700000u}};
    for (const Row& row : rows) {
        ImgFileImage image(GR_FORMAT_DXT5, {row.blocks * 4, 4}, 1);
        for (u32 b = 0; b < row.blocks; ++b)
            SetBlock(image, 0, b, Cat(s_alpha200, s_noSolid));
        const Bytes file = QtexWriteEncode(image);
        // Header, level record, one stream word and 8 bytes of colour per block. The alpha halves
        // are gone from the file: one block makes 32 bytes and eighteen make 168.
        ASSERT_EQ(file.size(), 12u + 8 + 4 + 8 * row.blocks) << row.what;
        EXPECT_EQ(QtexWriteGet32(&file[12]), 8u + 4 + 8 * row.blocks);
        EXPECT_EQ(QtexWriteGet32(&file[16]), 0x4u);
        // 200 is 0xC8. The bits after it are 1 11 for one block, giving 0xE, and 01 11 for
        // eighteen, giving 0x7.
        EXPECT_EQ(QtexWriteGet32(&file[20]), row.streamWord) << row.what;
        EXPECT_EQ(Bytes(file.begin() + 24, file.begin() + 28), Bytes(s_noSolid.begin(), s_noSolid.begin() + 4));
    }
}

TEST(ImgQtexWrite, PassChoices) {
    // Without uniform or solid blocks every level is raw: 12 + sum of (8 + level size).
    ImgFileImage noise(GR_FORMAT_DXT3, {8, 8}, 4);
    std::mt19937 rng(5);
    for (u32 n = 0; n < 4; ++n)
        for (u32 i = 0; i < noise.LevelBytes(n); ++i)
            noise.Level(n)[i] = (u8)(rng() | 0x11);  // no half is uniform or a candidate
    const Bytes raw = QtexWriteEncode(noise);
    // Level 0 has four blocks of 16 bytes. The 4x4, 2x2 and 1x1 levels take one block each.
    EXPECT_EQ(raw.size(), 12u + (8 + 64) + (8 + 16) + (8 + 16) + (8 + 16));
    // The first word of a level is its full length, so adding it leads to the next record.
    for (size_t at = 12; at < raw.size(); at += QtexWriteGet32(&raw[at]))
        EXPECT_EQ(QtexWriteGet32(&raw[at + 4]), 0u);

    // Explicit alpha: all 0x5A is not uniform, all 0x55 is value 5.
    for (u8 fill : {0x5A, 0x55}) {
        ImgFileImage image(GR_FORMAT_DXT3, {4, 4}, 1);
        SetBlock(image, 0, 0, Cat(Bytes(8, fill), s_noSolid));
        const Bytes file = QtexWriteEncode(image);
        // Uniform means that the 4-bit values are equal, not the bytes: 0x5A repeats as a byte but
        // alternates between 5 and 10.
        EXPECT_EQ(QtexWriteGet32(&file[16]), fill == 0x55 ? 0x2u : 0u) << (int)fill;
        if (fill == 0x55) {
            EXPECT_EQ(QtexWriteGet32(&file[20]) >> 28, 5u);
        }
    }

    // A tie of counts: the value whose tenth occurrence comes first wins (9 before 3).
    ImgFileImage tie(GR_FORMAT_DXT3, {80, 4}, 1);
    // Value 3 fills blocks 0 to 8 and 19, value 9 fills blocks 9 to 18, ten each. The tenth 9 is
    // at block 18 and the tenth 3 at block 19, so 9 becomes the header value although 3 appears
    // first.
    for (u32 b = 0; b < 20; ++b) {
        const u8 v = (b < 9 || b == 19) ? 0x33 : 0x99;
        SetBlock(tie, 0, b, Cat(Bytes(8, v), s_noSolid));
    }
    EXPECT_EQ(QtexWriteGet32(&QtexWriteEncode(tie)[20]) >> 28, 9u);

    // Two solid colours equally often: the smaller 0xRRGGBB is the header colour.
    ImgFileImage solid(GR_FORMAT_DXT1, {24, 4}, 1);
    // Even blocks are blue and odd ones red, three of each, so the counts alone cannot decide.
    for (u32 b = 0; b < 6; ++b) {
        u32 half[2];
        ImgDxtSolidColorBlock(half, b % 2 ? 0xFF0000 : 0x0000FF, true);
        SetBlock(solid, 0, b, Bytes((u8*)half, (u8*)half + 8));
    }
    const Bytes twoColours = QtexWriteEncode(solid);
    EXPECT_EQ(QtexWriteGet32(&twoColours[16]), 0x8u);
    // The 24-bit colour opens the stream, so the shift drops the 8 bits of run codes that follow
    // it.
    EXPECT_EQ(QtexWriteGet32(&twoColours[20]) >> 8, 0x0000FFu);

    // A transparent DXT1 block is coded by pass 0x1 alone.
    ImgFileImage clear(GR_FORMAT_DXT1, {4, 4}, 1);
    // Equal endpoints select the three-colour mode, and the index bytes 0xFF set index 3 for all
    // pixels.
    SetBlock(clear, 0, 0, {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF});
    const Bytes transparent = QtexWriteEncode(clear);
    EXPECT_EQ(QtexWriteGet32(&transparent[16]), 0x1u);
    // There is one stream word after the record and no raw words, since the pass describes the
    // block completely.
    EXPECT_EQ(transparent.size(), 12u + 8 + 4);

    // In DXT3 the same colour half has alpha 0: coded only with black endpoints and no opaque
    // candidate.
    struct Row {
        Bytes color;
        u32 flags;
    };
    for (const Row& row : {Row{{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 0x8u},
                           Row{{0, 0, 0x1F, 0, 0xFF, 0xFF, 0xFF, 0xFF}, 0u}}) {
        ImgFileImage image(GR_FORMAT_DXT3, {4, 4}, 1);
        // The first half has differing 4-bit values, so the alpha pass stays off and the flags
        // show the choice for the colour half alone. The second row differs from the first only by
        // a blue second endpoint.
        SetBlock(image, 0, 0, Cat({1, 2, 3, 4, 5, 6, 7, 8}, row.color));
        EXPECT_EQ(QtexWriteGet32(&QtexWriteEncode(image)[16]), row.flags);
    }
}

TEST(ImgQtexWrite, TerrainFileLeavesOutLevelZeroBorders) {
    ImgFileImage image(GR_FORMAT_DXT3, {256, 256}, 2);
    std::mt19937 rng(9);
    for (u32 n = 0; n < 2; ++n)
        for (u32 i = 0; i < image.LevelBytes(n); ++i)
            image.Level(n)[i] = (u8)(rng() | 0x11);
    const Bytes file = QtexWriteEncode(image, "QTTX");
    EXPECT_EQ(QtexWriteGet32(&file[16]), 0x10u);
    // 64 blocks a side lose 8 to the borders, which leaves 56 x 56 stored blocks of 16 bytes.
    EXPECT_EQ(QtexWriteGet32(&file[12]), 8u + 56 * 56 * 16);
    const size_t level1 = 12 + QtexWriteGet32(&file[12]);
    // Level 1 is 128 x 128 pixels and is stored whole, without the terrain flag. Only the QTTX
    // magic brings the shortened form: the same image as QTEX keeps all 64 x 64 blocks.
    EXPECT_EQ(QtexWriteGet32(&file[level1]), 8u + 32 * 32 * 16);
    EXPECT_EQ(QtexWriteGet32(&file[level1 + 4]), 0u);
    EXPECT_EQ(QtexWriteEncode(image, "QTEX").size(), 12u + 8 + 64 * 64 * 16 + 8 + 32 * 32 * 16);
}

// A texture of every kind of block: uniform alpha halves, solid colours, transparent, random.
void FillMixed(const ImgFileImage& image, u32 seed) {
    // The generator is seeded, so a failing texture can be made again from its format and size.
    std::mt19937 rng(seed);
    // 16 pixels of b bits are 2 * b bytes: 8 for a 4-bit format and 16 for an 8-bit one.
    const u32 blockBytes = ImgFmtGetBitCount(image.format) * 2;
    for (u32 n = 0; n < image.levels; ++n) {
        const u32 blocks = image.LevelBytes(n) / blockBytes;
        for (u32 b = 0; b < blocks; ++b) {
            u8* block = image.Level(n) + b * blockBytes;
            for (u32 i = 0; i < blockBytes; ++i)
                block[i] = (u8)rng();
            // DXT1 blocks are only a colour half and DXTA blocks only a first half; the 16-byte
            // kinds have the first half before the colour. A null pointer marks the missing half,
            // and the choices below then leave the block random.
            u8* color = blockBytes == 8 ? (image.format == GR_FORMAT_DXTA ? nullptr : block) : block + 8;
            u8* first = blockBytes == 16 || image.format == GR_FORMAT_DXTA ? block : nullptr;
            const u32 kind = rng() % 5;
            if (kind == 1 && first)
                std::memset(first, (rng() % 3) * 0x11, 8);  // uniform (explicit) or alpha0 = alpha1, indices 0
            if (kind == 2 && color) {
                u32 half[2];
                // The first colour is drawn about twice as often, so a large level has a clear
                // header colour as well as solid blocks that do not match it.
                ImgDxtSolidColorBlock(half, rng() % 3 ? 0x336699 : 0x102030, image.format == GR_FORMAT_DXT1);
                std::memcpy(color, half, 8);
            }
            if (kind == 3 && color)
                std::memcpy(color, "\0\0\0\0\xFF\xFF\xFF\xFF", 8);
        }
    }
}

TEST(ImgQtexWrite, WriterReaderWriterIsIdentical) {
    // The loop relies on the block formats having consecutive values from DXT1 to DXTN.
    for (u32 format = GR_FORMAT_DXT1; format <= GR_FORMAT_DXTN; ++format) {
        for (Coord2u dims : {Coord2u{64, 32}, Coord2u{12, 20}, Coord2u{256, 256}}) {
            const u32 levels = ImgCalcLevelCount(&dims);
            ImgFileImage image(format, dims, levels);
            FillMixed(image, format * 100 + dims.x);
            for (const char* magic : {"QTEX", "QTTX"}) {
                const Bytes first = QtexWriteEncode(image, magic);
                u32 f, l;
                Coord2u d;
                ASSERT_TRUE(ImgQtexProbe(first.data(), (u32)first.size(), &f, &d, &l));
                ASSERT_EQ(l, levels);
                ImgFileImage back(f, d, l);
                ASSERT_TRUE(ImgQtexRead(first.data(), (u32)first.size(), f, &d, l, back.bits, nullptr));
                // The comparison is between files and not images, because reading may change block
                // bytes: a transparent block comes back in the reader's one fixed form, and
                // terrain borders are rebuilt from their neighbours. Encoding the result again
                // must still give the same file.
                EXPECT_EQ(QtexWriteEncode(back, magic), first) << format << " " << dims.x << " " << magic;
            }
        }
    }
    ImgFileImage argb(GR_FORMAT_A8R8G8B8, {4, 4}, 1);
    TArray<u8> out(65536);
    EXPECT_FALSE(ImgQtexEncode(argb.bits, GR_FORMAT_A8R8G8B8, &argb.dims, 1, "QTEX", &out));
    // A refused format must leave the output empty, without a header written ahead of the check.
    EXPECT_EQ(out.Count(), 0u);
}

TEST(ImgQtexBloat, OneCallAndStepsMakeTheSameFullChain) {
    ImgFileImage image(GR_FORMAT_DXT5, {16, 8}, 1);
    FillMixed(image, 77);
    const Bytes thin = QtexWriteEncode(image);

    TArray<u8> once(65536);
    // Without a state pointer the whole work is done within this call.
    ASSERT_EQ(ImgQtexBloat((u32)thin.size(), thin.data(), &once, nullptr), 1);
    u32 f, l;
    Coord2u d;
    ASSERT_TRUE(ImgQtexProbe(once.Ptr(), once.Count(), &f, &d, &l));
    EXPECT_EQ(f, GR_FORMAT_DXT5);
    // 16x8 goes down through 8x4, 4x2 and 2x1 to 1x1, five levels in all.
    EXPECT_EQ(l, 5u);
    EXPECT_EQ(Bytes(once.begin(), once.begin() + 12), Bytes(thin.begin(), thin.begin() + 12));

    TArray<u8> stepped(65536);
    QtexBloatState* state = nullptr;
    u32 calls = 0;
    int result;
    // The first call creates the state and the last one resets it to null, which ends the loop. A
    // result of 1 while the state is set means that steps remain.
    do {
        result = ImgQtexBloat((u32)thin.size(), thin.data(), &stepped, &state);
        ++calls;
    } while (state && result == 1);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(state, nullptr);
    EXPECT_EQ(calls, 1u + 1 + 4 + 4 + 1);  // read, work copy, 4 scales, 4 conversions, write
    EXPECT_EQ(Bytes(stepped.begin(), stepped.end()), Bytes(once.begin(), once.end()));

    ImgFileImage small(GR_FORMAT_DXT1, {4, 4}, 1);
    FillMixed(small, 3);
    const Bytes four = QtexWriteEncode(small);
    TArray<u8> out(65536);
    ASSERT_EQ(ImgQtexBloat((u32)four.size(), four.data(), &out, nullptr), 1);
    ASSERT_TRUE(ImgQtexProbe(out.Ptr(), out.Count(), &f, &d, &l));
    EXPECT_EQ(l, 3u);
    EXPECT_EQ(f, GR_FORMAT_DXT1);

    // Several levels of a format other than DXTN, and garbage: 0, with nothing kept.
    ImgFileImage two(GR_FORMAT_DXT1, {8, 8}, 2);
    FillMixed(two, 4);
    const Bytes twoLevels = QtexWriteEncode(two);
    EXPECT_EQ(ImgQtexBloat((u32)twoLevels.size(), twoLevels.data(), &out, nullptr), 0);
    state = nullptr;
    EXPECT_EQ(ImgQtexBloat((u32)twoLevels.size(), twoLevels.data(), &out, &state), 0);
    EXPECT_EQ(state, nullptr);
    const Bytes junk(40, 0x51);
    EXPECT_EQ(ImgQtexBloat((u32)junk.size(), junk.data(), &out, nullptr), 0);
    ImgFileImage normals(GR_FORMAT_DXTN, {8, 8}, 2);
    FillMixed(normals, 6);
    const Bytes dxtn = QtexWriteEncode(normals);
    EXPECT_EQ(ImgQtexBloat((u32)dxtn.size(), dxtn.data(), &out, nullptr), 1);

    // A caller that gives up half way frees the work.
    state = nullptr;
    // The input needs eleven calls, so the work is unfinished after these two and the state is
    // still held. The caller must then cancel it, which also sets the pointer to null.
    EXPECT_EQ(ImgQtexBloat((u32)thin.size(), thin.data(), &out, &state), 1);
    EXPECT_EQ(ImgQtexBloat((u32)thin.size(), thin.data(), &out, &state), 1);
    ImgQtexBloatCancel(&state);
    EXPECT_EQ(state, nullptr);
}

}  // namespace
