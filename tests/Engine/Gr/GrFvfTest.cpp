// Vertex formats and conversion: strides, composition, packing, texture transforms, plane
// distances, and every fast path against the general route.
#include "Engine/Gr/GrFvf.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A stride is the sum of the fields whose bits are set: position 12, group 4, normal 12, each
// texture set 8. So 0x0105 is 12 + 12 + 8 = 32. Bit 0x80 adds nothing (0x0081 stays 12), and bits
// above the low sixteen are ignored (0xFFFF0001 is 12 too).
TEST(GrFvf, Strides) {
    const struct {
        u32 fvf, stride;
    } rows[] = {{0x0000, 0},  {0x0001, 12}, {0x0005, 24}, {0x0007, 28}, {0x0105, 32}, {0x0305, 40},
                {0x0705, 48}, {0x0F05, 56}, {0x0141, 32}, {0x0135, 56}, {0x0081, 12}, {0xFFFF0001, 12},
                {0xFF0F, 96}, {0x007F, 68}};
    for (const auto& row : rows)
        EXPECT_EQ(GrFvfGetStride(row.fvf), row.stride) << std::hex << row.fvf;
    // Texture sets are a run of bits from 0x0100 upwards, so 0x0F in the high byte means four
    // sets; GR_FVF_TEXCOORDS goes the other way, from a count to the bits.
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x0105), 1u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x0F05), 4u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0xFF01), 8u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x0005), 0u);
    EXPECT_EQ(GR_FVF_TEXCOORDS(8), 0xFF00u);
}

TEST(GrFvf, Compose) {
    const struct {
        int hasNormal;
        // The group bit 0x0002 appears only with more than one group: 1 group gives 0x0305 without
        // it, 3 groups give 0x0003 with it.
        u32 sets, groups, fvf, stride;
    } rows[] = {{1, 2, 1, 0x0305, 40}, {0, 0, 3, 0x0003, 16}, {0, 8, 0, 0xFF01, 76}, {1, 0, 2, 0x0007, 28}};
    for (const auto& row : rows) {
        u32 fvf, stride;
        GrFvfCompose(row.hasNormal, row.sets, row.groups, &fvf, &stride);
        EXPECT_EQ(fvf, row.fvf);
        EXPECT_EQ(stride, row.stride);
    }
}

TEST(GrFvf, PackedTangentFrame) {
    // x lands in bits 16 to 23, y in 8 to 15, z in 0 to 7, and the top byte stays zero. The values
    // 1, 0 and -1 become FF, 80 and 00.
    EXPECT_EQ(GrFvfPackVector(1, 0, -1), 0x00FF8000u);
    std::mt19937 rng(7);
    for (int i = 0; i < 100000; ++i) {
        // The factor just under one half keeps c = 1 inside a byte: 256 x 0.99999952 is about
        // 255.9999, which floors to 255 and not 256.
        const float c = std::uniform_real_distribution<float>(-1, 1)(rng);
        // floor(256 (0.5 + 0.49999952 c)) in double, independent of the bit trick; within single
        // precision's rounding of the sum of a byte boundary either neighbour is right.
        const double exact = 256.0 * (0.5 + (double)0.49999952f * c);
        // The shift alone isolates x, because the top byte is zero.
        const u32    got   = GrFvfPackVector(c, 0, 0) >> 16;
        if (std::fabs(exact - std::round(exact)) < 1e-4)
            ASSERT_LE(std::fabs((double)got - std::floor(exact)), 1.0) << c;
        else
            ASSERT_EQ(got, (u32)std::floor(exact)) << c;
    }
    // 0x0135 to 0x0141 packs normal (0, 0, 1), tangent (1, 0, 0), bitangent (0, 1, 0).
    float src[14] = {1, 2, 3, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0.25f, 0.75f};
    // Twelve bytes of position, three packed words and eight bytes of texture coordinates make 32.
    u8    dst[32];
    ConvertFvf(dst, 0, 0x0141, src, 0x0135, 1, nullptr, 0);
    u32 words[3];
    std::memcpy(words, dst + 12, 12);
    // The normal (0, 0, 1) gives 80, 80, FF from x down to z; tangent and bitangent follow in the
    // same packing.
    EXPECT_EQ(words[0], 0x008080FFu);
    EXPECT_EQ(words[1], 0x00FF8080u);
    EXPECT_EQ(words[2], 0x0080FF80u);
    EXPECT_EQ(std::memcmp(dst, src, 12), 0);
    // dst counts bytes and src counts floats: src + 12 skips position, normal, tangent and
    // bitangent, 48 bytes in all.
    EXPECT_EQ(std::memcmp(dst + 24, src + 12, 8), 0);
}

TEST(GrFvf, ConversionEdgeCases) {
    // Position to position and normal: the normal is zero.
    const float pos[2][3] = {{1, 2, 3}, {4, 5, 6}};
    float       out[2][6];
    // Filled with a pattern so that the zero normals must have been written by the conversion.
    std::memset(out, 0xAB, sizeof(out));
    ConvertFvf(out, 0, 0x0005, pos, 0x0001, 2, nullptr, 0);
    EXPECT_EQ(out[1][0], 4.0f);
    EXPECT_EQ(out[1][3], 0.0f);
    EXPECT_EQ(out[1][5], 0.0f);

    // Count 0 writes nothing.
    u8 untouched[64];
    std::memset(untouched, 0xCD, sizeof(untouched));
    // With no vertices the missing matrices do not matter, even though a transform is asked for.
    ConvertFvf(untouched, 0, 0x0105, pos, 0x0301, 0, nullptr, 1);
    for (u8 b : untouched)
        ASSERT_EQ(b, 0xCD);

    // Dropping the group resolves it with the group's matrix even without a transform asked for;
    // only the group word's low byte selects.
    GrMatrix matrices[2];
    GrMatrixIdentity(&matrices[0]);
    GrMatrixIdentity(&matrices[1]);
    // Row 0, column 3 is the translation along x.
    matrices[1].m[0][3] = 10;
    struct {
        float p[3];
        u32   group;
        float n[3];
    } grouped = {{1, 1, 1}, 0x00000101, {0, 1, 0}};
    float resolved[6];
    ConvertFvf(resolved, 0, 0x0005, &grouped, 0x0007, 1, matrices, 0);
    // The position moves from 1 to 1 + 10 = 11, while the normal below ignores the translation.
    EXPECT_EQ(resolved[0], 11.0f);
    EXPECT_EQ(resolved[4], 1.0f);

    // Into a grouped format under transform is refused.
    u8 sink[64];
    EXPECT_EXIT(ConvertFvf(sink, 0, 0x0007, &grouped, 0x0007, 1, matrices, 1), testing::ExitedWithCode(1),
                "!transform \\|\\| !\\(destFvf & GR_FVF_GROUP\\)");

    // No fast path from 0x0105 to 0x0305: the general route zero-fills set 1; the first vertex
    // index offsets the output.
    EXPECT_FALSE(GrFvfHasFastPath(0x0305, 0x0105, 0));
    const float one[8] = {1, 2, 3, 4, 5, 6, 0.5f, 0.25f};
    float       two[2][10];
    std::memset(two, 0xEE, sizeof(two));
    // The first vertex index moves only the output: the source is still read from its start, and
    // two[0] keeps its fill pattern.
    ConvertFvf(two, 1, 0x0305, one, 0x0105, 1, nullptr, 0);
    EXPECT_EQ(two[1][6], 0.5f);
    EXPECT_EQ(two[1][7], 0.25f);
    EXPECT_EQ(two[1][8], 0.0f);
    EXPECT_EQ(two[1][9], 0.0f);
    u32 first;
    std::memcpy(&first, &two[0][0], 4);
    EXPECT_EQ(first, 0xEEEEEEEEu);
}

TEST(GrFvf, TextureTransforms) {
    // Format 0x0101 is a position and one texture set, so u and v are floats 3 and 4 of each
    // vertex.
    float vertices[3][5] = {{0, 0, 0, 0.5f, 0.25f}, {0, 0, 0, 1, 2}, {0, 0, 0, -1, 4}};
    float before[3][5];
    std::memcpy(before, vertices, sizeof(before));
    GrMatrix m;
    GrMatrixIdentity(&m);
    GrMatrixIdentity(&m);
    GrFvfTransformTexCoords(vertices, 0, 0x0101, 0, 3, &m);  // flags 0, no translation: untouched
    EXPECT_EQ(std::memcmp(vertices, before, sizeof(before)), 0);

    // With flags 0 the 5 on the diagonal is skipped: (1, 2) becomes (1 + 1, 2 + 2) = (2, 4).
    m.m[0][3] = 1, m.m[1][3] = 2, m.m[0][0] = 5;  // flags 0: only the translation counts
    GrFvfTransformTexCoords(vertices, 1, 0x0101, 0, 1, &m);
    EXPECT_EQ(vertices[1][3], 2.0f);
    EXPECT_EQ(vertices[1][4], 4.0f);
    EXPECT_EQ(vertices[0][3], 0.5f);  // outside the range
    EXPECT_EQ(vertices[2][3], -1.0f);

    // Scale alone uses the diagonal and the translation: u = -1 x 5 + 1 = -4 and v = 4 x 3 + 2 =
    // 14.
    m.flags = GR_MATRIX_SCALE;
    m.m[0][1] = 7;  // ignored with scale only
    m.m[1][1] = 3;
    GrFvfTransformTexCoords(vertices, 2, 0x0101, 0, 1, &m);
    EXPECT_EQ(vertices[2][3], -4.0f);
    EXPECT_EQ(vertices[2][4], 14.0f);

    // Rotation brings in the whole upper 2x2, so the 7 now counts: u = 2.5 + 1.75 + 1 = 5.25.
    // These values are exact in single precision, which permits comparing for equality.
    m.flags = GR_MATRIX_ROTATE;
    GrFvfTransformTexCoords(vertices, 0, 0x0101, 0, 1, &m);
    EXPECT_EQ(vertices[0][3], 5 * 0.5f + 7 * 0.25f + 1);
    EXPECT_EQ(vertices[0][4], 0 * 0.5f + 3 * 0.25f + 2);

    // The set number is zero-based, so set 1 does not exist in a format with one set; the format
    // after it has no set at all.
    EXPECT_EXIT(GrFvfTransformTexCoords(vertices, 0, 0x0101, 1, 1, &m), testing::ExitedWithCode(1),
                "texCoord < GR_FVF_TEXCOORD_COUNT\\(destFvf\\)");
    EXPECT_EXIT(GrFvfTransformTexCoords(vertices, 0, 0x0005, 0, 1, &m), testing::ExitedWithCode(1),
                "texCoord < GR_FVF_TEXCOORD_COUNT");
}

TEST(GrFvf, PlaneDistancesReadTheWholeGroupWord) {
    struct Vertex {
        float p[3];
        // 256 has a low byte of 0. Unlike ConvertFvf, which selects by the low byte, the distance
        // must use plane 256; plane 0 would give 1 instead of 3 - 1 = 2.
        u32   group;
    } vertices[2] = {{{1, 2, 3}, 0}, {{1, 2, 3}, 256}};
    std::vector<float> planes(257 * 4, 0.0f);
    planes[0] = 1;              // plane 0: x
    planes[256 * 4 + 2] = 1;    // plane 256: z - 1
    planes[256 * 4 + 3] = -1;
    float out[2];
    DdiFvfCalcDistances(out, vertices, 0x0003, 2, reinterpret_cast<const float (*)[4]>(planes.data()));
    EXPECT_EQ(out[0], 1.0f);
    EXPECT_EQ(out[1], 2.0f);
    // Without a group word in the format, plane 0 serves the vertex.
    DdiFvfCalcDistances(out, vertices, 0x0001, 1, reinterpret_cast<const float (*)[4]>(planes.data()));
    EXPECT_EQ(out[0], 1.0f);
}

// Random vertices of a format: unit-range vectors, group words whose low byte is below
// groupCount and whose high bytes are noise, random colours, frames and coordinates.
std::vector<u8> RandomVertices(std::mt19937& rng, u32 fvf, u32 count, u32 groupCount) {
    std::vector<u8>                       out((size_t)GrFvfGetStride(fvf) * count);
    std::uniform_real_distribution<float> unit(-1, 1);
    u8*                                   p = out.data();
    for (u32 i = 0; i < count; ++i) {
        // Fields lie in a vertex in ascending order of their bits, so walking the bits upwards
        // writes them in place. Bit 0x80 has no bytes and is skipped.
        for (u32 bit = 1; bit < 0x10000; bit <<= 1) {
            if (!(fvf & bit) || bit == 0x80)
                continue;
            const u32 bytes = GrFvfGetStride(bit);
            if (bit == GR_FVF_GROUP || bit == GR_FVF_DIFFUSE || bit == GR_FVF_TANGENT_FRAME) {
                for (u32 k = 0; k < bytes / 4; ++k) {
                    u32 word = rng();
                    // groupCount must be from 1 to 256: zero would divide by zero, and more would
                    // spill into the noise above the low byte.
                    if (bit == GR_FVF_GROUP)
                        word = (word & 0xFFFFFF00u) | (word % groupCount);
                    std::memcpy(p + 4 * k, &word, 4);
                }
            } else {
                for (u32 k = 0; k < bytes / 4; ++k) {
                    const float f = unit(rng);
                    std::memcpy(p + 4 * k, &f, 4);
                }
            }
            p += bytes;
        }
    }
    return out;
}

std::vector<GrMatrix> RandomMatrices(std::mt19937& rng, u32 count) {
    std::uniform_real_distribution<float> unit(-2, 2);
    std::vector<GrMatrix>                 out(count);
    for (GrMatrix& m : out) {
        for (auto& row : m.m)
            for (float& v : row)
                v = unit(rng);
        // Every entry is random, so the flags must announce rotation and scale; code that goes by
        // the flags could otherwise use the translation alone, as the texture transform does.
        m.flags = GR_MATRIX_ROTATE | GR_MATRIX_SCALE;
    }
    return out;
}

TEST(GrFvf, EveryFastPathEqualsTheGeneralRoute) {
    std::mt19937             rng(99);
    const GrFvfFastPathInfo* paths = GrFvfGetFastPaths();
    for (u32 i = 0; i < GR_FVF_FAST_PATHS; ++i) {
        const GrFvfFastPathInfo& path = paths[i];
        ASSERT_TRUE(GrFvfHasFastPath(path.destFvf, path.sourceFvf, path.transform)) << i;
        // Both settings are run whatever the table entry says, so ConvertFvf picks its own route
        // for each.
        for (int transform : {0, 1}) {
            if (transform && (path.destFvf & GR_FVF_GROUP))
                continue;  // refused by the assertion
            for (u32 count : {1u, 7u, 300u}) {
                const auto      source   = RandomVertices(rng, path.sourceFvf, count, 4);
                const auto      matrices = RandomMatrices(rng, 4);
                // One vertex more than converted: output starts at vertex 1, and vertex 0 must
                // keep 0x5A in both buffers.
                const size_t    bytes    = (size_t)GrFvfGetStride(path.destFvf) * (count + 1);
                std::vector<u8> fast(bytes, 0x5A), general(bytes, 0x5A);
                ConvertFvf(fast.data(), 1, path.destFvf, source.data(), path.sourceFvf, count, matrices.data(), transform);
                GrFvfConvertGeneral(general.data(), 1, path.destFvf, source.data(), path.sourceFvf, count,
                                    matrices.data(), transform);
                // Equality is of bytes, so a fast path must also round exactly as the general
                // route does; reordering its sums can break this test.
                ASSERT_EQ(fast, general) << "path " << i + 1 << " transform " << transform << " count " << count;
            }
        }
    }
}

TEST(GrFvf, TransformsFollowTheScalarFormula) {
    std::mt19937 rng(5);
    const auto   matrices = RandomMatrices(rng, 4);
    const auto   source   = RandomVertices(rng, 0x0F07, 200, 4);
    std::vector<u8> out((size_t)GrFvfGetStride(0x0F05) * 200);
    // No transform is asked for, yet dropping the group bit from 0x0F07 to 0x0F05 applies each
    // vertex's matrix.
    ConvertFvf(out.data(), 0, 0x0F05, source.data(), 0x0F07, 200, matrices.data(), 0);
    for (u32 i = 0; i < 200; ++i) {
        // The source stride is 60 because of the group word, which also puts the normal at byte
        // 16; the output stride is 56 with the normal at 12.
        const u8* s = source.data() + (size_t)i * 60;
        const u8* o = out.data() + (size_t)i * 56;
        float     p[3], n[3], q[3], m[3];
        std::memcpy(p, s, 12);
        std::memcpy(n, s + 16, 12);
        std::memcpy(q, o, 12);
        std::memcpy(m, o + 12, 12);
        // Byte 12 is the low byte of the little-endian group word.
        const GrMatrix& g = matrices[s[12]];
        for (int r = 0; r < 3; ++r) {
            // Volatile stores each partial sum as a float, so the order of additions and their
            // precision stay fixed and exact equality can be demanded.
            volatile float point  = g.m[r][0] * p[0];
            point                 = point + g.m[r][1] * p[1];
            point                 = point + g.m[r][2] * p[2];
            point                 = point + g.m[r][3];
            // Normals take no translation and are not brought back to unit length.
            volatile float vector = g.m[r][0] * n[0];
            vector                = vector + g.m[r][1] * n[1];
            vector                = vector + g.m[r][2] * n[2];
            ASSERT_EQ(q[r], point) << i;
            ASSERT_EQ(m[r], vector) << i;
        }
        ASSERT_EQ(std::memcmp(o + 24, s + 28, 32), 0);  // four sets copied
    }
}

}  // namespace
