/*
 * Checks the vertex format helpers: turning the file's format bits into the graphics ones,
 * building a file format with its stride, packing separate arrays into interleaved vertices and
 * comparing texture coordinates. Strides come from the graphics format, so a file format has to be
 * converted before its stride can be asked for.
 */
#include "Engine/Model/MdlFvf.h"

#include "Engine/Gr/GrFvf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(MdlFvf, FromFileMovesTextureSetsAndTangents) {
    // The low four bits stay, the eight texture set bits move up by four, 0x1000 and 0x2000 move
    // down to 0x10 and 0x20, and 0xC000 is dropped. Thus 0x1035 becomes 0x5 + 0x300 + 0x10 =
    // 0x315.
    struct Row {
        u32 file, gr;
    } rows[] = {
        {0x1007, 0x0017}, {0x3000, 0x0030}, {0x1035, 0x0315}, {0x0FF0, 0xFF00}, {0xC000, 0x0000}, {0x000F, 0x000F},
    };
    for (const Row& row : rows)
        EXPECT_EQ(MdlFvfFromFile(row.file), row.gr) << std::hex << row.file;
}

TEST(MdlFvf, BuildSetsGroupBitForSkinOrSeveralGroups) {
    // Position, bit 1, is set without being asked for. One set and three groups with normals give
    // 1 + 2 + 4 + 0x10 = 0x17; skinning sets the group bit, 2, even with one group.
    struct Row {
        bool normals, tangents, bitangents, skinned;
        u32  sets, groups, fvf;
    } rows[] = {
        {true, true, false, false, 2, 1, 0x1035},
        {true, false, false, false, 1, 3, 0x0017},
        {true, false, false, true, 0, 1, 0x0007},
        {false, false, true, false, 8, 1, 0x2FF1},
    };
    for (const Row& row : rows) {
        u32 fvf = 0, stride = 0;
        MdlFvfBuild(row.normals, row.tangents, row.bitangents, row.skinned, row.sets, row.groups, &fvf, &stride);
        EXPECT_EQ(fvf, row.fvf);
        EXPECT_EQ(stride, GrFvfGetStride(MdlFvfFromFile(row.fvf)));
    }
    u32 fvf = 0, stride = 0;
    MdlFvfBuild(true, true, false, false, 2, 1, &fvf, &stride);
    EXPECT_EQ(stride, 12u + 12 + 12 + 2 * 8);
}

TEST(MdlFvf, PackPlacesEveryComponentAndCutsGroupRuns) {
    // position, group, normal, tangent, two texture sets: offsets 0, 12, 16, 28, 40, 48; stride 56
    const u32 gr = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_TEXCOORDS(2);
    const u32 stride = GrFvfGetStride(gr);
    ASSERT_EQ(stride, 56u);
    const u32          n = 4;
    std::vector<float> pos(3 * n), nrm(3 * n), tan(3 * n), uv0(2 * n), uv1(2 * n);
    // The arrays start at different hundreds, so a component packed to the wrong place shows up by
    // its value.
    for (u32 i = 0; i < 3 * n; ++i) {
        pos[i] = (float)i;
        nrm[i] = 100.0f + i;
        tan[i] = 200.0f + i;
    }
    for (u32 i = 0; i < 2 * n; ++i) {
        uv0[i] = 300.0f + i;
        uv1[i] = 400.0f + i;
    }
    const float*    sets[8] = {uv0.data(), uv1.data()};
    // Vertex 0 gets group 0, vertices 1 and 2 group 1, and vertex 3 group 2, whose run of five
    // ends after one.
    const u32       groups[3] = {1, 2, 5};  // sums past the vertex count: the last run is cut
    std::vector<u8> out(stride * n, 0xAB);
    MdlFvfPack(out.data(), gr, stride, n, pos.data(), nrm.data(), sets, tan.data(), nullptr, groups, 3);
    for (u32 v = 0; v < n; ++v) {
        const u8* at = out.data() + v * stride;
        float     f[3];
        u32       g;
        std::memcpy(f, at, 12);
        EXPECT_EQ(f[0], pos[3 * v]);
        EXPECT_EQ(f[2], pos[3 * v + 2]);
        std::memcpy(&g, at + 12, 4);
        EXPECT_EQ(g, v == 0 ? 0u : v < 3 ? 1u : 2u);
        std::memcpy(f, at + 16, 12);
        EXPECT_EQ(f[1], nrm[3 * v + 1]);
        std::memcpy(f, at + 28, 12);
        EXPECT_EQ(f[2], tan[3 * v + 2]);
        std::memcpy(f, at + 40, 8);
        EXPECT_EQ(f[1], uv0[2 * v + 1]);
        std::memcpy(f, at + 48, 8);
        EXPECT_EQ(f[0], uv1[2 * v]);
    }
    // Runs adding up to less than the vertex count leave the rest as it was.
    const u32 shortRuns[1] = {2};
    // The fill byte shows what was not written: vertex 2 lies past the run of two and keeps 0xAB
    // in its group field. The other sources are null although the format names them.
    std::vector<u8> kept(stride * n, 0xAB);
    MdlFvfPack(kept.data(), gr, stride, n, nullptr, nullptr, nullptr, nullptr, nullptr, shortRuns, 1);
    u32 g;
    std::memcpy(&g, kept.data() + 2 * stride + 12, 4);
    EXPECT_EQ(g, 0xABABABABu);
    std::memcpy(&g, kept.data() + 1 * stride + 12, 4);
    EXPECT_EQ(g, 0u);
}

TEST(MdlFvf, TexCoordsMatchWithinOneTwoHundredFiftySixth) {
    const u32 gr     = GR_FVF_POSITION | GR_FVF_TEXCOORDS(2);
    const u32 stride = GrFvfGetStride(gr);
    struct Row {
        float u, v;
        u32   match;
    } rows[] = {{0.5f, 0.25f, 1}, {0.5039f, 0.25f, 1}, {0.505f, 0.25f, 0}, {0.5f, 0.2461f, 1}, {0.5f, 0.2449f, 0}};
    // 1/256 is 0.00390625: 0.5039 is 0.0039 away from 0.5 and matches, 0.505 is 0.005 away and
    // does not.
    for (const Row& row : rows) {
        float a[7] = {0, 0, 0, 0.5f, 0.25f, 0.5f, 0.25f};
        // The difference sits in the second set, so a comparison that stopped after the first
        // would wrongly match.
        float b[7] = {9, 9, 9, 0.5f, 0.25f, row.u, row.v};  // positions never take part
        EXPECT_EQ(MdlFvfTexCoordsMatch(gr, stride, a, b), row.match) << row.u << " " << row.v;
        EXPECT_EQ(MdlFvfTexCoordsMatch(gr, stride, b, a), row.match);
    }
}
