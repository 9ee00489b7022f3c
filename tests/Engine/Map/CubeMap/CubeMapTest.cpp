// Cube maps: the import of the chunk (samples with DDS cube images written here from the file
// format's public description, damaged data refused, unreadable images replaced by white), the
// nearest sample, the grey cube of a map without samples and the global cube.
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Support/LogErrorLines.h"

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// A DDS cube map of A8R8G8B8 faces of one colour each (colour + face), one level.
std::vector<u8> DdsCube(u32 side, u32 color, bool cube = true) {
    // The format's magic word and its 124-byte header fill 32 words, 128 bytes; words not set
    // below stay zero, and the texels follow directly.
    std::vector<u32> words(32, 0);
    words[0]  = 0x20534444;  // "DDS "
    words[1]  = 124;
    words[2]  = 0x1 | 0x2 | 0x4 | 0x8 | 0x1000;
    words[3]  = side;
    words[4]  = side;
    words[5]  = side * 4;
    // The pixel format block: its own size, the flags for RGB with alpha, 32 bits a texel, then
    // the masks for red, green, blue and alpha.
    words[19] = 32;
    words[20] = 0x41;
    words[22] = 32;
    words[23] = 0x00FF0000;
    words[24] = 0x0000FF00;
    words[25] = 0x000000FF;
    words[26] = 0xFF000000;
    // Without cube both the complex bit and the bits for the six faces stay out, which makes a
    // plain 2-D image with a single face of texels.
    words[27] = 0x1000 | (cube ? 0x8 : 0);
    words[28] = cube ? 0x200 | 0xFC00 : 0;
    // The face's number is added to the lowest byte, blue: face 3 of 0xFF102030 is 0xFF102033. A
    // test can thus tell which face it read.
    for (u32 face = 0; face < (cube ? 6u : 1u); ++face)
        words.insert(words.end(), side * side, color + face);
    std::vector<u8> bytes(words.size() * 4);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
}

// One sample as Chunk writes it; image holds the bytes of a whole DDS file, or rubbish where a
// test wants that.
struct Sample {
    float           x, y, z;
    u32             flags;
    std::vector<u8> image;
};

// Appends the value's bytes as they lie in memory, without padding. Callers name T, so the width
// written does not depend on the argument's own type.
template <class T>
void Put(std::vector<u8>* out, T v) {
    const u8* p = reinterpret_cast<const u8*>(&v);
    out->insert(out->end(), p, p + sizeof(T));
}

// Lays out the magic, the version at byte 4, a record tag 0 at byte 8, the 16-bit count at 9 and
// the samples from 11, then the end tag 255. A sample is a 20-byte header, with the image's size
// first, and its image. DamagedChunksFail patches these offsets, so a change here has to be made
// there too.
std::vector<u8> Chunk(const std::vector<Sample>& samples, u32 version = 2) {
    std::vector<u8> out = {'C', 'U', 'B', 'E'};
    Put<u32>(&out, version);
    out.push_back(0);
    Put<u16>(&out, (u16)samples.size());
    for (const Sample& s : samples) {
        Put<u32>(&out, (u32)s.image.size());
        Put<float>(&out, s.x);
        Put<float>(&out, s.y);
        Put<float>(&out, s.z);
        Put<u32>(&out, s.flags);
        out.insert(out.end(), s.image.begin(), s.image.end());
    }
    out.push_back(255);
    return out;
}

// Face 0's first texel as the back end receives it.
u32 Texel(HGrTextureCube cube, u32 face = 0) {
    // Room and row pitch for faces of up to 64 texels a side. The zeros show a copy that wrote
    // nothing, as no test expects 0.
    u32 out[64 * 64] = {};
    DdiTextureCubeBlt(IGrTextureGetId(IGrTextureCubeFromHandle(cube)), face, out, GR_FORMAT_A8R8G8B8, 64 * 4, 0);
    return out[0];
}

// For chunks with bytes in them; the empty chunk passes its null pointer to CubeMapImport
// directly.
CubeMap* Import(const std::vector<u8>& bytes) {
    return CubeMapImport((u32)bytes.size(), bytes.data());
}

TEST(CubeMap, ImportsSamplesAndAnswersTheNearest) {
    const std::vector<Sample> samples = {
        {0, 0, 500, 0, DdsCube(8, 0xFF102030)},
        {100, 0, 0, 1, DdsCube(16, 0xFF405060)},
        {-100, 0, 0, 0, DdsCube(4, 0xFF708090)},  // mirrors sample 1 across x = 0
    };
    CubeMap* map = Import(Chunk(samples));
    ASSERT_NE(map, nullptr);
    ASSERT_EQ(map->samples.Count(), 3u);
    EXPECT_EQ(map->samples[1].x, 100.0f);
    EXPECT_EQ(map->samples[0].z, 500.0f);
    EXPECT_EQ(map->samples[1].flags, 1u);
    EXPECT_EQ(Texel(map->samples[0].texture, 3), 0xFF102033u);
    EXPECT_EQ(Texel(map->samples[1].texture), 0xFF405060u);

    // The distance is taken in all three axes: (0, 0, 250) lies 250 from sample 0 and about 269
    // from samples 1 and 2, so sample 0 wins, while (-1, 0, 0) lies 99 from sample 2 and 101 from
    // sample 1.
    struct Row {
        Vec3 point;
        u32  sample;
    };
    // Points on x = 0 lie as far from samples 1 and 2: the earlier one wins.
    for (const Row& r : {Row{{0, 0, 0}, 1}, Row{{0, 1000, 0}, 1}, Row{{60, 0, 0}, 1}, Row{{-60, 0, 0}, 2},
                         Row{{-1, 0, 0}, 2}, Row{{0, 0, 400}, 0}, Row{{0, 0, 250}, 0}})
        EXPECT_EQ(CubeMapGetNearest(map, &r.point), map->samples[r.sample].texture)
            << r.point.x << " " << r.point.y << " " << r.point.z;
    CubeMapDestroy(map);
}

TEST(CubeMap, GreyWithoutSamplesAndTheGlobalCube) {
    CubeMap* empty = Import(Chunk({}));
    ASSERT_NE(empty, nullptr);
    const Vec3     p    = {5, 5, 5};
    HGrTextureCube grey = CubeMapGetNearest(empty, &p);
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(CubeMapGetNearest(empty, &p), grey);  // the same every time
    EXPECT_EQ(Texel(grey), 0xFF808080u);
    EXPECT_EQ(CubeMapGetGlobal(empty, 1), nullptr);
    CubeMapDestroy(empty);

    // Both samples carry flag 1 and the first one's green is the answer. Asking with 0 or 2 gives
    // nothing, and neither does asking without a map.
    CubeMap* flagged = Import(Chunk({{0, 0, 0, 1, DdsCube(4, 0xFF00FF00)}, {9, 9, 9, 1, DdsCube(4, 0xFF0000FF)}}));
    ASSERT_NE(flagged, nullptr);
    EXPECT_EQ(CubeMapGetGlobal(flagged, 0), nullptr);
    EXPECT_EQ(CubeMapGetGlobal(flagged, 2), nullptr);
    EXPECT_EQ(CubeMapGetGlobal(nullptr, 1), nullptr);
    HGrTextureCube global = CubeMapGetGlobal(flagged, 1);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(Texel(global), 0xFF00FF00u);
    // This handle is closed here, before its map goes; those from CubeMapGetNearest are not closed
    // by their caller.
    HandleClose(global);
    CubeMapDestroy(flagged);

    CubeMap* second = Import(Chunk({{0, 0, 0, 0, DdsCube(4, 0xFF00FF00)}, {9, 9, 9, 1, DdsCube(4, 0xFF0000FF)}}));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(CubeMapGetGlobal(second, 1), nullptr);  // only the first sample's flag counts
    CubeMapDestroy(second);
}

TEST(CubeMap, UnreadableImagesTurnWhite) {
    // The header claims 6 x 6 while the texels of 8 x 8 faces stay behind it: 216 are needed and
    // 384 are there, so the image does not fail for being short.
    std::vector<u8> wrongSize = DdsCube(8, 0xFF123456);
    std::memcpy(wrongSize.data() + 12, "\x06\0\0\0", 4);  // height 6
    std::memcpy(wrongSize.data() + 16, "\x06\0\0\0", 4);
    const std::vector<std::vector<u8>> images = {
        {1, 2, 3},                          // no image
        DdsCube(8, 0xFF123456, false),      // a 2-D image
        DdsCube(2, 0xFF123456),             // faces below 4 texels
        wrongSize,
    };
    for (const std::vector<u8>& image : images) {
        vytest::ErrorLines errors;
        CubeMap* map = Import(Chunk({{1, 2, 3, 4, image}}));
        ASSERT_NE(map, nullptr);
        EXPECT_EQ(errors.Count(u"Failed to load cubeMap sample cube texture data."), 1u);
        // The import goes on past a bad image: the sample keeps its place in the list and its
        // flags, and only the texture is replaced. Face 5, the last, is read to show that the
        // white reaches it.
        ASSERT_EQ(map->samples.Count(), 1u);
        EXPECT_EQ(map->samples[0].flags, 4u);
        EXPECT_EQ(Texel(map->samples[0].texture, 5), 0xFFFFFFFFu);
        CubeMapDestroy(map);
    }
}

TEST(CubeMap, DamagedChunksFail) {
    // One sample with faces of 4 texels a side: 31 bytes up to the image, 512 of image and the end
    // tag, 544 in all. Most rows below damage a copy of it.
    const std::vector<u8> good = Chunk({{0, 0, 0, 0, DdsCube(4, 0xFF010203)}});
    std::vector<u8>       longer = good;
    // The size becomes 65535, far more than the 544 bytes there are.
    std::memcpy(longer.data() + 11, "\xFF\xFF\0\0", 4);  // image size past the end
    std::vector<u8> badMagic = good;
    badMagic[0]              = 'X';
    std::vector<u8> noTag    = good;
    noTag[8]                 = 1;
    struct Row {
        const char*     what;
        std::vector<u8> bytes;
    };
    // The cuts fall inside fields: 10 bytes end halfway through the 16-bit count, and 25 bytes
    // leave 14 of the sample's 20 header bytes.
    const std::vector<Row> rows = {
        {"empty", {}},
        {"short header", {'C', 'U', 'B', 'E', 2, 0, 0}},
        {"magic", badMagic},
        {"version 1", Chunk({}, 1)},
        {"sample record tag", noTag},
        {"no count", std::vector<u8>(good.begin(), good.begin() + 10)},
        {"short sample header", std::vector<u8>(good.begin(), good.begin() + 25)},
        {"image past the end", longer},
        {"no end", std::vector<u8>(good.begin(), good.end() - 1)},
        {"wrong end", [&] { std::vector<u8> v = good; v.back() = 7; return v; }()},
    };
    for (const Row& row : rows) {
        vytest::ErrorLines errors;
        EXPECT_EQ(CubeMapImport((u32)row.bytes.size(), row.bytes.empty() ? nullptr : row.bytes.data()), nullptr)
            << row.what;
        // One line for each refusal, whatever the damage was.
        EXPECT_EQ(errors.Count(u"CubeMap: import failed"), 1u) << row.what;
    }
    // The undamaged chunk is accepted, so the refusals above come from the damage alone.
    CubeMap* map = Import(good);
    ASSERT_NE(map, nullptr);
    CubeMapDestroy(map);
}

}  // namespace
