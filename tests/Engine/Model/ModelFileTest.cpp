/*
 * Checks how model files turn into geometry and skeleton records, and what damaged ones give.
 * Short scripts passed to ModelFilesMake build the bytes, which then take one of two ways:
 * straight into a chunk parser, whose return code is compared with the expected one (0 for
 * success), or into a file or archive that ModelFileLoad opens by path. The second way goes
 * through a cache of records keyed by path and, for archive files, through a replaceable rebloat
 * function. Both outlive a single load, so the fixture resets them after each test, and tests that
 * want a fresh read clear the cache themselves.
 */
#include "Engine/Model/ModelFile.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"

#include "Support/ModelFiles.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace {

class ModelFileTest : public vytest::TempDirTest {
protected:
    // The cache and the rebloat function are global, so they are reset here; records or a hook
    // left behind would answer loads in the next test.
    void TearDown() override {
        ModelDefCacheClear();
        ModelFileSetRebloat(nullptr);
        vytest::TempDirTest::TearDown();
    }
    // Returns the wide path that ModelFileLoad takes. The stream closes when the function returns,
    // so the bytes are in the file before the caller loads it.
    std::u16string WriteLoose(const std::string& name, const std::vector<u8>& bytes) {
        std::ofstream out(Path(name), std::ios::binary);
        out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
        return WidePath(name);
    }
};

// The name lists are filled before the parse because the chunk refers to them by index and the
// parser checks those indices. With one name in each list index 0 is valid and index 1 is already
// out of range, which the damaged rows rely on.
u32 ParseGeometry(const std::vector<u8>& bytes, ModelGeometry* geom, u32 textureFiles = 1) {
    geom->textureFiles.names.assign(textureFiles, u"t");
    geom->names.names.assign(1, u"m.qmat");  // one material file name
    return ModelGeometryParse(geom, bytes.data(), (u32)bytes.size());
}

// As with the geometry, one name per list makes index 1 the first bad one. No skeleton files are
// listed, so a sequence that names file 1 fails as well.
u32 ParseSkeleton(const std::vector<u8>& bytes, ModelSkeleton* skel) {
    skel->soundPaths.names.assign(1, u"s");
    skel->names2.names.assign(1, u"n");
    return ModelSkeletonParse(skel, bytes.data(), (u32)bytes.size());
}

}  // namespace

TEST_F(ModelFileTest, FullLooseFileLoadsIntoBothRecords) {
    ModelFileSet files = ModelFilesMake("files['full'] = w.files()['full']");
    const std::u16string path = WriteLoose("full.mdl", files["full"]);
    ModelGeometry* geom = nullptr;
    ModelSkeleton* skel = nullptr;
    MapLogCapture  log;
    ModelFileLoad(path.c_str(), &geom, &skel, nullptr);
    ASSERT_TRUE(geom && skel);
    // A good file must load without a single log line.
    EXPECT_TRUE(log.Take().empty());

    EXPECT_TRUE(geom->loaded);
    EXPECT_EQ(geom->m_geoCount, 2u);
    EXPECT_EQ(geom->geosets[1].grFvf, 0x0317u);
    // The parts add up to 56 bytes per vertex.
    EXPECT_EQ(geom->geosets[1].stride, 12u + 4 + 12 + 12 + 16);
    EXPECT_EQ(geom->geosets[1].indices[1].size(), 3u);
    EXPECT_EQ(geom->geosets[1].indices[2].size(), 3u);  // level 2 shares level 1's count
    EXPECT_EQ(geom->transformCount, 2u);                // largest group transform 1
    EXPECT_EQ(geom->m_lightCount, 1u);
    ASSERT_EQ(geom->lightAnims.size(), 1u);
    // Times given in seconds are kept as whole ticks, 100,000 to the second, so 50000 is half a
    // second.
    EXPECT_EQ(geom->lightAnims[0].tracks[0].times, (std::vector<i32>{0, 50000}));
    EXPECT_EQ(geom->lightAnims[0].tracks[3].times, (std::vector<i32>{100000}));
    EXPECT_EQ(geom->m_clothCount, 1u);
    EXPECT_EQ(geom->m_lightningSystemCount, 1u);
    EXPECT_EQ(geom->lightningSources.size(), 24u);
    EXPECT_EQ(geom->m_collisionCount, 1u);
    EXPECT_EQ(geom->m_streakSystemCount, 1u);
    EXPECT_EQ(geom->visibility.size(), 1u);
    EXPECT_EQ(geom->m_emitterCount, 2u);
    // The first emitter stored has the larger byte, 3, and so comes second in the order.
    EXPECT_EQ(geom->emitterOrdinal, (std::vector<u8>{1, 0}));  // sorted by action-point byte 1, 3
    EXPECT_EQ(geom->obstacleTypes, (std::vector<u32>{2, 0}));
    EXPECT_EQ(geom->m_layeredMtls[0].shader, 1u);  // used by a cloud, but not shader 0 or 11
    EXPECT_EQ(geom->m_layeredMtls[0].state & 0x08, 0x08u);
    // The mask limits the check to these three flags, and the comparison with the same three
    // requires each of them to be set.
    EXPECT_EQ(geom->m_geometryFlags & (MODEL_GEOMETRY_FLAG_UNATTACHED | MODEL_GEOMETRY_FLAG_EFFECTS |
                                       MODEL_GEOMETRY_FLAG_LOOSE),
              MODEL_GEOMETRY_FLAG_UNATTACHED | MODEL_GEOMETRY_FLAG_EFFECTS | MODEL_GEOMETRY_FLAG_LOOSE);
    EXPECT_EQ(geom->textureFiles.names, (std::vector<std::u16string>{u"tex0.dds"}));

    EXPECT_TRUE(skel->Valid());
    EXPECT_EQ(skel->m_seqCount, 2u);
    EXPECT_EQ(skel->sequences[0].eventCount, 2u);
    EXPECT_EQ(skel->sequences[0].loopOffset, 100u);
    EXPECT_FLOAT_EQ(skel->sequences[0].value, 1.5f);
    EXPECT_FLOAT_EQ(skel->seqEvents[1].time, 0.002f);
    EXPECT_EQ(skel->seqEvents[1].key, 6u);
    // Slot 0 and slot 2 are stored; slot 1 takes the first record's values.
    EXPECT_EQ(skel->bounds[0][1], 50.0f);
    EXPECT_EQ(skel->bounds[1][1], 50.0f);
    EXPECT_EQ(skel->bounds[2][0], 20.0f);
    EXPECT_FLOAT_EQ(skel->impostorDistance, 3000.0f);
    // Compared as a whole, so any further flag would fail the test too.
    EXPECT_EQ(skel->m_skeletonFlags, MODEL_SKELETON_FLAG_COMPOSITED | MODEL_SKELETON_FLAG_ANIMATED);
    EXPECT_EQ(skel->transforms[0].keys[0].times, (std::vector<i32>{0, 500}));
    EXPECT_EQ(skel->attachEvents.size(), 1u);
    EXPECT_EQ(skel->m_soundPathCount, 1u);
    EXPECT_EQ(skel->soundEventCount, 1u);
}

// Cuts each chunk at every length from 0 to one byte short. Which section notices the cut depends
// on where it falls, so any code but 0 will do.
TEST_F(ModelFileTest, EveryTruncationOfAChunkFailsWithoutReadingPastIt) {
    ModelFileSet files = ModelFilesMake("files['g'] = w.full_geometry()\nfiles['s'] = w.full_skeleton()");
    const std::vector<u8>& g = files["g"];
    const std::vector<u8>& s = files["s"];
    for (size_t cut = 0; cut < g.size(); ++cut) {
        std::vector<u8> part(g.begin(), g.begin() + (long)cut);  // its own buffer: ASan sees overreads
        ModelGeometry   geom;
        EXPECT_NE(ParseGeometry(part, &geom), 0u) << cut;
    }
    for (size_t cut = 0; cut < s.size(); ++cut) {
        std::vector<u8> part(s.begin(), s.begin() + (long)cut);
        ModelSkeleton   skel;
        EXPECT_NE(ParseSkeleton(part, &skel), 0u) << cut;
    }
    std::vector<u8> longer = g;
    longer.push_back(0);
    ModelGeometry geom;
    // The two parsers differ on bytes left over at the end: the geometry refuses even one with
    // code 4, while the skeleton accepts them.
    EXPECT_EQ(ParseGeometry(longer, &geom), 4u);
    std::vector<u8> skelLonger = s;
    skelLonger.insert(skelLonger.end(), {1, 2, 3, 4});
    ModelSkeleton skel;
    EXPECT_EQ(ParseSkeleton(skelLonger, &skel), 0u);
}

// Each code stands for the section that failed: 11 for materials, 14 for geosets and collisions,
// 15 clouds, 16 cloths, 20 lights, 27 lightning, 28 visibility and 29 streaks. Many rows come in
// pairs on either side of a limit. For clouds, a life of 2 s over a period of 2 / 16384 s keeps
// 16,384 particles, whose 65,536 vertices just fit 16-bit indices; two emitters share that limit,
// so 8,192 each pass and 8,193 each fail.
TEST_F(ModelFileTest, DamagedGeometryTakesItsSectionsCode) {
    // A row is the script expression that builds the chunk and the code expected for it.
    // Lightning: firing every 0.01 s with a life of 1 s keeps 101 bolts per source, 202 for two;
    // at 161 segments they take 202 * 324 = 65,448 vertices and fit, at 162 they take 202 * 326 =
    // 65,852 and do not. Streaks: a period of 1 / 4093 gives 4,096 nodes, and eight emitters with
    // two vertices per node make exactly 65,536; 1 / 4094 gives 65,552. The limit is per system,
    // so fourteen emitters split over two systems pass.
    const char* const rows[][2] = {
        {"w.geometry(version=37)", "6"},
        {"w.geometry()[:83]", "3"},
        {"w.geometry(geosets=[w.geoset(indices=(0, 1, 3))])", "14"},           // index past the vertices
        {"w.geometry(geosets=[w.geoset(material=1)])", "14"},                  // one material only
        {"w.geometry(geosets=[w.geoset(groups=())])", "14"},
        {"w.geometry(layered_counts=(255, 1))", "11"},
        {"w.geometry(layered_counts=(1, 128))", "11"},
        {"w.geometry(format_flag=8)", "11"},
        {"w.geometry(layered_block=w.layered(materials=((0, 1, 0, 8, 1),)))", "11"},   // pixel shader 8
        {"w.geometry(layered_block=w.layered(materials=((0, 1, 0, 0, 2),)))", "11"},   // texture counts
        {"w.geometry(layered_block=w.layered(textures=((0, -4, 0, 0, 0),)))", "11"},   // slot -4
        {"w.geometry(layered_block=w.layered(textures=((0, -2, 7, 0, 0),)))", "11"},   // projected, hash
        {"w.geometry(layered_block=w.layered(textures=((0, 0, 0, 0, 1),)))", "11"},    // file ref 1 of 1
        {"w.geometry(layered_block=w.layered(textures=((16, 0, 0, 0, 1),)))", "0"},    // 0x200000: no file
        {"w.geometry(layered_counts=(1, 16), layered_block=w.layered(materials=((0, 1, 0, 0, 16),),"
         " textures=((0, 0, 0, 0, 0),) * 16))", "11"},                                  // 16 layers
        {"w.geometry(layered_counts=(1, 15), layered_block=w.layered(materials=((0, 1, 0, 0, 15),),"
         " textures=((0, 0, 0, 0, 0),) * 15))", "0"},                                   // 15 layers
        {"w.geometry(binary_counts=(1, 2, 0, 0), binary_block=w.binary(materials=((0, 0, 0, 0, 1, 0),),"
         " consts=((1, 2, 'a'), (3, 4, 'b'))))", "11"},                                  // constants 1 of 2
        {"w.geometry(binary_counts=(1, 0, 2, 0), binary_block=w.binary(materials=((0, 0, 0, 1, 0, 0),),"
         " textures=((0, 0), (0, 0))))", "11"},                                          // textures 1 of 2
        {"w.geometry(binary_counts=(1, 0, 0, 1), binary_block=w.binary(materials=((0, 0, 0, 0, 0, 2),),"
         " transforms=((1, 2),)))", "11"},                                               // transforms 2 of 1
        {"w.geometry(binary_counts=(1, 0, 0, 0), binary_block=w.binary(materials=((0, 1, 0, 0, 0, 0),)))", "11"},  // name 1 of 1
        {"w.geometry(binary_counts=(1, 0, 0, 0), binary_block=w.binary(materials=((0, 0, 0, 0, 0, 0),)))", "0"},
        {"w.geometry(lights=[(0, 1, 2, 3, 1.0, 2.0, 3.0, (0, 0, 0))] * 5)", "20"},
        {"w.geometry(lights=[(0, 1, 2, 3, 1.0, 2.0, 3.0, (0, 0, 0))], light_anims=[(2, [], [], [], [])])", "20"},
        {"w.geometry(lights=[(0, 1, 2, 3, 1.0, 2.0, 3.0, (0, 0, 0))], light_anims=[(1, [], [(0.5, 1.0), (0.5, 2.0)], [], [])])", "20"},
        {"w.geometry(lights=[(0, 1, 2, 3, 1.0, 2.0, 3.0, (0, 0, 0))], light_anims=[(1, [], [(1e30, 1.0)], [], [])])", "20"},
        // A directional light (kind 1) has no range: the model's build would set one on it.
        {"w.geometry(lights=[(1, 1, 2, 3, 1.0, 2.0, 3.0, (0, 0, 1))])", "20"},
        {"w.geometry(lights=[(1, 1, 2, 3, 1.0, 2.0, float('nan'), (0, 0, 1))])", "20"},
        {"w.geometry(lights=[(1, 1, 2, 3, 1.0, 2.0, 0.0, (0, 0, 1))])", "0"},
        {"w.geometry(lights=[(1, 1, 2, 3, 1.0, 0.0, 0.0, (0, 0, 1))], light_anims=[(1, [], [], [], [(0.0, 0.0), (1.0, 4.0)])])", "20"},
        {"w.geometry(lights=[(1, 1, 2, 3, 1.0, 0.0, 0.0, (0, 0, 1))], light_anims=[(1, [], [(0.0, 2.0)], [(0.0, 5.0)], [(0.0, 0.0)])])", "0"},
        {"w.geometry(lights=[(2, 1, 2, 3, 1.0, 2.0, 3.0, (0, 0, 0))], light_anims=[(1, [], [], [], [(0.0, 4.0)])])", "0"},
        {"w.geometry(cloths=[w.cloth(rigid=0)])", "16"},
        {"w.geometry(cloths=[w.cloth(rigid=32)])", "16"},
        {"w.geometry(cloths=[w.cloth(weight=0.0)])", "16"},
        {"w.geometry(cloths=[w.cloth(weight=float('nan'))])", "16"},
        {"w.geometry(cloths=[w.cloth(soft=1)])", "16"},               // S must be 4 - 2
        {"w.geometry(cloths=[w.cloth(soft=2)])", "0"},
        {"w.geometry(cloths=[w.cloth(indices=(0, 1, 4))])", "16"},
        {"w.geometry(cloths=[w.cloth(locked=5)])", "16"},
        // What the cloth simulation takes: 1 to 4 texture sets, groups of 1 to 4 transforms named
        // from list B, colliders of the three kinds, a coarse level of at least the locked vertices.
        {"w.geometry(cloths=[w.cloth(texsets=5)])", "16"},
        {"w.geometry(cloths=[w.cloth(texsets=0)])", "16"},
        {"w.geometry(cloths=[w.cloth(a=1, b=1, lists=(5, 0))])", "16"},
        {"w.geometry(cloths=[w.cloth(a=1, b=1, lists=(2, 0))])", "16"},
        {"w.geometry(cloths=[w.cloth(a=1, b=2, lists=(2, 0, 0))])", "0"},
        {"w.geometry(cloths=[w.cloth(m=1, colliders=[(0, 3)])])", "16"},
        {"w.geometry(cloths=[w.cloth(m=1, colliders=[(0, 2)])])", "0"},
        {"w.geometry(cloths=[w.cloth(flags=0, coarse_vertices=1, edges1=())])", "16"},
        {"w.geometry(lightning=[(0, 1)])", "27"},
        // A bolt's 2 n + 2 vertices take 16-bit indices (its node buffer n + 2 nodes).
        {"w.geometry(lightning=[(1, 1, 0xFFFFFFFE)])", "27"},
        {"w.geometry(lightning=[(1, 1, 32768)])", "27"},
        {"w.geometry(lightning=[(1, 1, 32767)])", "0"},
        {"w.geometry(lightning=[(1, 1, 0)])", "0"},  // drawn with one segment
        // A system's bolts alive at once (each source firing at most every 0.01 s, its bolts
        // living up to the longest life) fit the 16-bit indices of its 2 n + 2 vertices each: a life
        // of 1e30 s would keep every bolt it ever fired.
        {"w.geometry(lightning=[(1, 1, 1, (1e30, 1e30))])", "27"},
        {"w.geometry(lightning=[(1, 1, 16, (0.5, 1.0))])", "0"},
        {"w.geometry(lightning=[(1, 1, 1000, (0.5, 1.0))])", "27"},
        {"w.geometry(lightning=[(2, 1, 161, (0.5, 1.0))])", "0"},   // 202 bolts of 324 vertices
        {"w.geometry(lightning=[(2, 1, 162, (0.5, 1.0))])", "27"},  // 202 bolts of 326 vertices
        {"w.geometry(lightning=[(1, 1, 1, (float('nan'), float('inf')))])", "0"},  // a life of 0 (not finite)
        {"w.geometry(lightning=[(1, 1, 32767, (-1.0, 0.0))])", "0"},  // bolts that die at once
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(scale=-1.0))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(scale=float('nan')))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(flipbook=(0, 3, 0, 0)))], emitters=[0])", "15"},  // no flipbook
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(fps=2.0))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(flipbook=(2, 3, 0, 0)))], emitters=[0])", "0"},
        // A flipbook's frames each take a row of its table, shown at a rate that is a number not
        // below 0.
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(flipbook=(4, 4, 0, 0xFFFFFFFF)))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(flipbook=(64, 64, 0, 4097)))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(flipbook=(64, 64, 0, 4096)))], emitters=[0])", "0"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(flipbook=(2, 2, 0, 4), fps=-1.0))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(flipbook=(2, 2, 0, 4), fps=float('nan')))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(flipbook=(2, 2, 0, 4), fps=float('inf')))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(flipbook=(2, 2, 0, 4), fps=0.0))], emitters=[0])", "0"},
        // What the particle simulation takes: a life above 0 in order, a period and a mass above 0,
        // ordered ranges, and the planes of the systems within the obstacles.
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(lifetime=(0.0, 1.0)))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(lifetime=(2.0, 1.0)))], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1)], emitters=[(0, w.emitter_body(period=0.0))])", "15"},
        // A cloud keeps at most 16,384 particles alive (the longest life over each emitter's
        // period): its quads' four vertices each take 16-bit indices.
        {"w.geometry(clouds=[(0, 0, 1)], emitters=[(0, w.emitter_body(period=1e-30))])", "15"},
        {"w.geometry(clouds=[(0, 0, 1)], emitters=[(0, w.emitter_body(period=2.0 / 16385))])", "15"},
        {"w.geometry(clouds=[(0, 0, 1)], emitters=[(0, w.emitter_body(period=2.0 / 16384))])", "0"},
        {"w.geometry(clouds=[(0, 0, 2)], emitters=[(0, w.emitter_body(period=2.0 / 8192))] * 2)", "0"},
        {"w.geometry(clouds=[(0, 0, 2)], emitters=[(0, w.emitter_body(period=2.0 / 8193))] * 2)", "15"},
        {"w.geometry(clouds=[(0, 0, 1)], emitters=[(0, w.emitter_body(mass=(0.0, 1.0)))])", "15"},
        {"w.geometry(clouds=[(0, 0, 1)], emitters=[(0, w.emitter_body(radius=(2.0, 1.0)))])", "15"},
        {"w.geometry(clouds=[(0, 0, 1)], emitters=[(0, w.emitter_body(random=(0.0, float('inf'))))])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(), 2)], emitters=[0], obstacles=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 1, w.cloud_body(), 1)], emitters=[0], obstacles=[0])", "0"},
        {"w.geometry(clouds=[(0, 1, 1)], emitters=[0])", "15"},  // material 1 of 1
        {"w.geometry(collisions=[((0, 1, 3), [(0, 0, 0)] * 3)])", "14"},
        {"w.geometry(collisions=[((), [(0, 0, 0)])])", "14"},
        {"w.geometry(extra=[(0, 1, 1)])[:-1]", "14"},
        {"w.geometry(streak_systems=[0], streaks=0)", "29"},
        {"w.geometry(streak_systems=[-2], streaks=1)", "29"},
        // A streak names an emitter of its system; its trail is a life and a drop period above 0
        // of at most 4,096 nodes.
        {"w.geometry(streak_systems=[0], streaks=[w.streak(system=1)])", "29"},
        {"w.geometry(streak_systems=[0], streaks=[w.streak(emitter=1)])", "29"},
        {"w.geometry(streak_systems=[0], streaks=[w.streak(life=0.0)])", "29"},
        {"w.geometry(streak_systems=[0], streaks=[w.streak(period=-1.0)])", "29"},
        {"w.geometry(streak_systems=[0], streaks=[w.streak(life=1e30, period=1e-30)])", "29"},
        {"w.geometry(streak_systems=[0, 0], streaks=[w.streak(), w.streak(system=1)])", "0"},
        // A system's trails are drawn as one strip of 16-bit indices: the rings of its emitters
        // (ceil(life / period) + 3 nodes of two vertices each) hold at most 65,536 vertices.
        {"w.geometry(streak_systems=[0], streaks=[w.streak(emitter=i, period=1.0 / 4093) for i in range(8)])", "0"},
        {"w.geometry(streak_systems=[0], streaks=[w.streak(emitter=i, period=1.0 / 4094) for i in range(8)])", "29"},
        {"w.geometry(streak_systems=[0], streaks=[w.streak(emitter=i, period=1.0 / 4096) for i in range(7)])", "0"},
        {"w.geometry(streak_systems=[0, 0], streaks=[w.streak(system=i % 2, emitter=i // 2, period=1.0 / 4096)"
         " for i in range(14)])", "0"},
        {"w.geometry(visibility=[[(0, 1)]])", "28"},                   // one geoset only
        {"w.geometry(visibility=[[(5, 0)]])", "28"},
        {"w.geometry(visibility=[[(4, 0)]])", "28"},                   // no cloth
        {"w.geometry(clouds=[(0, 1, 1)], emitters=[0])", "15"},       // material 1 of 1
        {"w.geometry(clouds=[(0, 0, 2)], emitters=[0])", "15"},       // runs past the emitters
        {"w.geometry(clouds=[(-2, 0, 1)], emitters=[0])", "15"},
        {"w.geometry(clouds=[(0, 0, 0)], emitters=[])", "15"},        // clouds without emitters
        {"w.geometry(trailing=b'x')", "4"},
    };
    // The rows are joined into one script, each file keyed by its row number, so that
    // ModelFilesMake is called once for the whole table.
    std::string body;
    for (size_t i = 0; i < std::size(rows); ++i)
        body += "files['" + std::to_string(i) + "'] = " + rows[i][0] + "\n";
    ModelFileSet files = ModelFilesMake(body);
    for (size_t i = 0; i < std::size(rows); ++i) {
        ModelGeometry geom;
        // The record is new for each row, so nothing a failed parse leaves behind reaches the next
        // one. The expression is printed on failure, as the row number alone would say little.
        EXPECT_EQ(ParseGeometry(files[std::to_string(i)], &geom), (u32)std::stoul(rows[i][1])) << rows[i][0];
    }
}

// Materials store how many textures, constants and transforms they use but not where these start;
// the start is the sum of the counts before. Here the first takes texture 0 and constants 0 and 1,
// the second textures 1 and 2, constant 2 and transforms 0 and 1. The sums 3, 3 and 2 equal the
// totals in the header, as they must.
TEST_F(ModelFileTest, BinaryMaterialsTakeConsecutiveRunsOfTexturesConstantsAndTransforms) {
    ModelFileSet files = ModelFilesMake(
        "files['g'] = w.geometry(binary_counts=(2, 3, 3, 2), binary_block=w.binary("
        "materials=((1, 1, 0x77, 1, 2, 0), (0, 0, 0, 2, 1, 2)),"
        "textures=((1, 0x81), (0, 2), (0, 0)), formats=(0, 1, 0x25),"
        "consts=((4, 9, 'glowAmount'), (2, 8, 'b'), (1, 7, 'c')), transforms=((5, 0x61), (6, 0))),"
        " format_flag=1, layered_block=w.layered(formats=(0,)))");
    ModelGeometry geom;
    // ParseGeometry lists a single material name, but the first material here uses name 1, so this
    // test fills the lists itself and calls the parser directly.
    geom.names.names.assign(2, u"m.qmat");
    geom.textureFiles.names.assign(3, u"t");
    ASSERT_EQ(ModelGeometryParse(&geom, files["g"].data(), (u32)files["g"].size()), 0u);
    const ModelBinaryMtls& bin = geom.m_binaryMtls;
    ASSERT_EQ(bin.mtls.size(), 2u);
    const ModelBinaryMtl& a = bin.mtls[0];
    const ModelBinaryMtl& b = bin.mtls[1];
    EXPECT_EQ(a.flags, 0x80u);
    EXPECT_EQ(a.state, 1u);  // every binary material
    EXPECT_EQ(a.nameIndex, 1u);
    EXPECT_EQ(a.colourKey, 0x77u);
    EXPECT_EQ(a.firstTex, 0u);
    EXPECT_EQ(a.texCount, 1u);
    EXPECT_EQ(a.firstConst, 0u);
    EXPECT_EQ(a.constCount, 2u);
    EXPECT_EQ(a.transformCount, 0u);
    EXPECT_EQ(b.nameIndex, 0u);
    EXPECT_EQ(b.firstTex, 1u);
    EXPECT_EQ(b.texCount, 2u);
    EXPECT_EQ(b.firstConst, 2u);
    EXPECT_EQ(b.constCount, 1u);
    EXPECT_EQ(b.firstTransform, 0u);
    EXPECT_EQ(b.transformCount, 2u);
    EXPECT_EQ(bin.textures[0].fileRef, 0x81u);
    // The low part of a stored format is one above its blit slot: 1 gives slot 0, and 0x25 gives
    // slot 4 with the 0x20 bit carried over. A stored 0 has no slot and becomes 6.
    EXPECT_EQ(bin.textures[0].format, 6u);          // format 0: no blit slot
    EXPECT_EQ(bin.textures[1].format, 0u);          // format 1: blit slot 0
    EXPECT_EQ(bin.textures[2].format, 4u | 0x20u);  // slot 4 with a second texture
    EXPECT_EQ(bin.consts[0].flags, 4u);
    EXPECT_EQ(bin.consts[0].key, 9u);
    EXPECT_EQ(bin.consts[0].name, "glowAmount");
    EXPECT_EQ(bin.consts[2].name, "c");
    EXPECT_EQ(bin.transforms[0].flags, 5u);
    EXPECT_EQ(bin.transforms[0].key, 0x61u);
    // The second transform has the key 0, and that alone is enough to set this flag on the whole
    // geometry.
    EXPECT_TRUE(geom.m_geometryFlags & MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM);  // a zero value
}

// Times are signed 32-bit, so an end of 0x7FFFFFFF passes and 0x80000000 fails. A loop offset must
// lie below the sequence's length: with start 0 and end 10 an offset of 10 is refused, while a
// sequence of length 0 takes any. Key times may not repeat or run backwards in the tracks tried
// here. A sound event for sequence 0x10000 belongs to no sequence and so skips the check of that
// index.
TEST_F(ModelFileTest, DamagedSkeletonTakesItsSectionsCode) {
    const char* const rows[][2] = {
        {"w.skeleton(version=1)", "6"},
        {"w.skeleton()[:87]", "3"},
        {"w.skeleton(seq_count=0, sequences=())", "8"},
        {"w.skeleton(transform_count=0, transforms=[])", "12"},
        {"w.skeleton(sequences=[(0, 1, 10, 5, 0, 0, 0, 0.0)])", "8"},         // start after end
        {"w.skeleton(sequences=[(0, 1, 0, 10, 0, 0, 10, 0.0)])", "8"},        // loop at the length
        {"w.skeleton(sequences=[(0, 1, 0, 0, 0, 0, 10, 0.0)])", "0"},         // no length: any loop
        {"w.skeleton(sequences=[(0, 1, 0, 0x80000000, 0, 0, 0, 0.0)])", "8"}, // end past the clock
        {"w.skeleton(sequences=[(0, 1, 0, 0x7FFFFFFF, 0, 0, 0, 0.0)])", "0"}, // the clock's last tick
        {"w.skeleton(sequences=[(0, 1, 0, 10, 0, 1, 0, 0.0)])", "8"},         // event past the table
        {"w.skeleton(sequences=[(0, 1, 0, 10, 1, 0, 0, 0.0)], events=[(1, 1)])", "8"},
        {"w.skeleton(sequences=[(1, 1, 0, 10, 0, 0, 0, 0.0)])", "8"},         // no skeleton file 1
        {"w.skeleton(transforms=[((0, 0, 0), 0, [(5, (0, 0, 0)), (5, (0, 0, 0))], [], [])])", "12"},
        {"w.skeleton(vis_tracks=[(0, 0, [3, 2])])", "17"},
        {"w.skeleton(sound_events=[(0, 0, 1, 1.0, (0, 0, 0))])", "25"},      // path 1 of 1
        {"w.skeleton(sound_events=[(1, 0, 0, 1.0, (0, 0, 0))])", "25"},      // sequence 1 of 1
        {"w.skeleton(sound_events=[(0x10000, 0, 0, 1.0, (0, 0, 0))])", "0"}, // ambient
        {"w.skeleton(sound_files=[(1, 0, 0)])", "25"},
        {"w.skeleton(attach=[(0, 0, 1)])", "34"},
        {"w.skeleton(attach=[(5, 0, 0), (5, 0, 0)])", "34"},
        {"w.skeleton(colour=[(1, [2, 1], [(0, 0, 0, 0)] * 2)])", "18"},
        {"w.skeleton(tex_anims=[((0, 0, 0), 0, 1, [(3, (0, 0, 0)), (1, (0, 0, 0))], [])])", "13"},
    };
    std::string body;
    for (size_t i = 0; i < std::size(rows); ++i)
        body += "files['" + std::to_string(i) + "'] = " + rows[i][0] + "\n";
    ModelFileSet files = ModelFilesMake(body);
    for (size_t i = 0; i < std::size(rows); ++i) {
        ModelSkeleton skel;
        const std::vector<u8>& bytes = files[std::to_string(i)];
        // ParseSkeleton returns the code of the section that failed, and the rows with 0 guard
        // against checks that are too strict.
        EXPECT_EQ(ParseSkeleton(bytes, &skel), (u32)std::stoul(rows[i][1])) << rows[i][0];
    }
}

TEST_F(ModelFileTest, BoundsDistanceAndTrivialSkeleton) {
    ModelFileSet files = ModelFilesMake(
        "files['none'] = w.skeleton()\n"
        "files['slot1'] = w.skeleton(bounds=[(1, 100.0, 600.0, 20.0)], flags=2)\n"
        "files['far'] = w.skeleton(bounds=[(0, 2000.0, 10.0, 0.0)])\n"
        "files['given'] = w.skeleton(distance=1234.0, last_pop=-1)\n");
    ModelSkeleton none;
    ASSERT_EQ(ParseSkeleton(files["none"], &none), 0u);
    // With no bounds stored each slot takes the same built-in values.
    for (auto& slot : none.bounds)
        EXPECT_TRUE(slot[0] == 36.0f && slot[1] == 72.0f && slot[2] == 0.0f);
    EXPECT_FLOAT_EQ(none.impostorDistance, 3000.0f);
    EXPECT_EQ(none.m_skeletonFlags, 0u);  // one sequence, one still transform: trivial

    ModelSkeleton slot1;
    ASSERT_EQ(ParseSkeleton(files["slot1"], &slot1), 0u);
    // The one stored record is for slot 1, yet slot 0 before it takes its values as well as the
    // slots after it.
    for (auto& slot : slot1.bounds)
        EXPECT_TRUE(slot[0] == 100.0f && slot[1] == 600.0f && slot[2] == 20.0f);
    // The distance grows with the bounds: 600 * 5.2083335 / 0.767327 is about 4073. The same
    // formula would give about 489 for the built-in height of 72, far below the 3000 expected
    // above.
    EXPECT_FLOAT_EQ(slot1.impostorDistance, 600.0f * 5.2083335f / 0.767327f);
    EXPECT_EQ(slot1.m_skeletonFlags, MODEL_SKELETON_FLAG_IMPOSTOR);

    ModelSkeleton far;
    ASSERT_EQ(ParseSkeleton(files["far"], &far), 0u);
    EXPECT_FLOAT_EQ(far.impostorDistance, 16000.0f);

    ModelSkeleton given;
    ASSERT_EQ(ParseSkeleton(files["given"], &given), 0u);
    // A distance given in the file is taken as it is, in place of one worked out from the bounds.
    EXPECT_FLOAT_EQ(given.impostorDistance, 1234.0f);
    EXPECT_EQ(given.m_skeletonFlags, MODEL_SKELETON_FLAG_ANIMATED);  // a negative pop count is not trivial
}

// Besides the version and leftover bytes, the parser refuses a chunk that is cut short, a key time
// that is not finite and key times that run backwards, the last three with code 26.
TEST_F(ModelFileTest, CamerasConvertTimesAndRejectDamage) {
    const char* const rows[][2] = {
        {"w.cameras([(1, (0, 0, 0), (0, 0, 0, 1), 1.0, [(0.5, (1, 2, 3))], [], [(0.25, 2.0), (1.0, 3.0)])])", "0"},
        {"w.cameras([], version=2)", "6"},
        {"w.cameras([]) + b'x'", "4"},
        {"w.cameras([(1, (0, 0, 0), (0, 0, 0, 1), 1.0, [(0.5, (1, 2, 3))], [], [])])[:-1]", "26"},
        {"w.cameras([(1, (0, 0, 0), (0, 0, 0, 1), 1.0, [(float('inf'), (1, 2, 3))], [], [])])", "26"},
        {"w.cameras([(1, (0, 0, 0), (0, 0, 0, 1), 1.0, [], [], [(1.0, 2.0), (0.5, 3.0)])])", "26"},
    };
    std::string body;
    for (size_t i = 0; i < std::size(rows); ++i)
        body += "files['" + std::to_string(i) + "'] = " + rows[i][0] + "\n";
    ModelFileSet files = ModelFilesMake(body);
    for (size_t i = 0; i < std::size(rows); ++i) {
        std::vector<ModelCamera> cams;
        const std::vector<u8>&   bytes = files[std::to_string(i)];
        EXPECT_EQ(ModelCameraParseBytes(&cams, bytes.data(), (u32)bytes.size()), (u32)std::stoul(rows[i][1]))
            << rows[i][0];
        // Row 0 is the one that parses, so its contents are checked too: 0.25 s and 1 s become
        // 25,000 and 100,000 ticks.
        if (i == 0) {
            ASSERT_EQ(cams.size(), 1u);
            EXPECT_EQ(cams[0].keys[0].times, (std::vector<i32>{50000}));
            EXPECT_EQ(cams[0].keys[2].times, (std::vector<i32>{25000, 100000}));
        }
    }
}

// A damaged list comes back empty instead of keeping the names read so far: losing one byte of the
// last name drops 'ab' too. The third file claims 0xFFFFFFFF names but holds four bytes after the
// count, so the count can't be used to size anything before it is checked.
TEST_F(ModelFileTest, NameListsTruncatedOrOversizedAreEmpty) {
    ModelFileSet files = ModelFilesMake(
        "files['ok'] = w.name_list(['ab', 'c'])\n"
        "files['cut'] = w.name_list(['ab', 'c'])[:-1]\n"
        "files['count'] = struct.pack('<I', 0xFFFFFFFF) + b'a\\0\\0\\0'\n");
    const struct {
        const char* name;
        size_t      count;
    } rows[] = {{"ok", 2}, {"cut", 0}, {"count", 0}};
    for (const auto& row : rows) {
        ModelNameList list;
        ModelFileParseNameList(files[row.name].data(), (u32)files[row.name].size(), &list);
        EXPECT_EQ(list.names.size(), row.count) << row.name;
    }
}

// A load that fails still leaves a record in the cache under its path, so later loads get the same
// emptied record instead of trying the file again.
TEST_F(ModelFileTest, FailedLoadsStayCachedEmptiedAndAreNotReadAgain) {
    ModelFileSet files = ModelFilesMake(
        "files['bad'] = w.container([(w.GEOMETRY_FILES, w.name_list(['t'])), (w.SKELETON, w.skeleton()),"
        " (w.GEOMETRY, w.geometry(trailing=b'x'))])\n"
        "files['notmodel'] = w.container([(w.GEOMETRY, w.geometry())], 3)\n");
    const std::u16string bad = WriteLoose("bad.mdl", files["bad"]);
    MapLogCapture        log;
    ModelGeometry*       geom = nullptr;
    ModelSkeleton*       skel = nullptr;
    ModelFileLoad(bad.c_str(), &geom, &skel, nullptr);
    ASSERT_TRUE(geom && skel);
    EXPECT_FALSE(geom->loaded);
    // The extra byte is found after the geosets have been parsed, so the record has to be emptied
    // on failure; the flag for a loose file is what stays. The skeleton chunk of the same file is
    // good and is kept.
    EXPECT_TRUE(geom->geosets.empty());
    EXPECT_EQ(geom->m_geometryFlags, MODEL_GEOMETRY_FLAG_LOOSE);
    EXPECT_TRUE(skel->Valid());
    EXPECT_TRUE(log.Has("Model: load failed on '"));
    EXPECT_TRUE(log.Has("bad.mdl' (4)"));
    // With the file gone, the next load can find its records nowhere but in the cache.
    std::filesystem::remove(Path("bad.mdl"));
    // Same name in other case: the cached records, without a read.
    std::u16string upper = bad;
    // "bad.mdl" is seven characters long, so this index is its first letter whatever directory
    // comes before it.
    upper[upper.size() - 7] = u'B';
    ModelGeometry* again = nullptr;
    ModelFileLoad(upper.c_str(), &again, nullptr, nullptr);
    EXPECT_EQ(again, geom);
    // The cache keeps geometry and skeleton apart by kind, so the lookup has to say which one is
    // wanted.
    EXPECT_EQ(ModelDefCacheFind(MODEL_FILE_KIND_SKELETON, upper.c_str()), skel);

    const std::u16string notModel = WriteLoose("notmodel.mdl", files["notmodel"]);
    // Drops the messages of the first load, so that the checks below see the second load's.
    log.Take();
    ModelFileLoad(notModel.c_str(), &geom, nullptr, nullptr);
    EXPECT_TRUE(log.Has("Model: invalid model file '"));
    EXPECT_FALSE(geom->loaded);

    // Nothing to open: records exist, nothing loaded, no file handed back.
    HFile file = (HFile)nullptr;
    ModelFileLoad(WidePath("missing.mdl").c_str(), &geom, &skel, &file);
    EXPECT_EQ(file, nullptr);
    EXPECT_FALSE(skel->Valid());
}

// A skeleton may name further files, and a name is resolved from the directory of the file that
// holds it: a.mdl names anims\anim.mdl and gets the one beside it. The backslash is escaped twice,
// once for C++ and once for the script, and the loader has to match it to a directory written with
// a forward slash.
TEST_F(ModelFileTest, SkeletonFilesLoadRelativeToTheNamingFile) {
    ModelFileSet files = ModelFilesMake(
        "anim = w.container([(w.SKELETON, w.skeleton(sequences=[(0, 5, 0, 10, 0, 0, 0, 0.0)]))])\n"
        "files['anim'] = anim\n"
        "files['noseq'] = w.container([(w.GEOMETRY_FILES, w.name_list(['t'])), (w.GEOMETRY, w.geometry())])\n"
        "files['a'] = w.container([(w.SKELETON_FILES, w.name_list(['anims\\\\anim.mdl'])),"
        " (w.SKELETON, w.skeleton(sequences=[(1, 5, 0, 10, 0, 0, 0, 0.0)]))])\n"
        "files['b'] = w.container([(w.SKELETON_FILES, w.name_list(['noseq.mdl'])), (w.SKELETON, w.skeleton())])\n"
        "files['c'] = w.container([(w.SKELETON_FILES, w.name_list(['/etc/x.mdl'])), (w.SKELETON, w.skeleton())])\n");
    std::filesystem::create_directories(Path("anims"));
    WriteLoose("anims/anim.mdl", files["anim"]);
    WriteLoose("noseq.mdl", files["noseq"]);
    MapLogCapture log;

    ModelSkeleton* a = nullptr;
    ModelFileLoad(WriteLoose("a.mdl", files["a"]).c_str(), nullptr, &a, nullptr);
    ASSERT_TRUE(a->Valid());
    ASSERT_EQ(a->skeletonRecords.size(), 1u);
    ASSERT_NE(a->skeletonRecords[0], nullptr);
    // Sequences count skeleton files from 1, so file 1 is record 0. The one reference is held by
    // a.
    EXPECT_EQ(a->skeletonRecords[0]->refs, 1u);
    EXPECT_EQ(a->skeletonRecords[0]->sequences[0].key, 5u);

    const struct {
        const char* name;
    } failing[] = {{"b"}, {"c"}};
    // In b the named file exists but has no skeleton, and in c the name is an absolute path.
    // Either way the naming skeleton is refused with code 2.
    for (const auto& row : failing) {
        log.Take();
        ModelSkeleton* s = nullptr;
        ModelFileLoad(WriteLoose(std::string(row.name) + ".mdl", files[row.name]).c_str(), nullptr, &s, nullptr);
        EXPECT_FALSE(s->Valid()) << row.name;
        EXPECT_TRUE(log.Has(std::string(row.name) + ".mdl' (2)")) << row.name;
        EXPECT_TRUE(log.Has("Model: rebloating '")) << row.name;
    }
    // The skeleton without sequences stays in the cache for whoever else holds it.
    EXPECT_NE(ModelDefCacheFind(MODEL_FILE_KIND_SKELETON, WidePath("noseq.mdl").c_str()), nullptr);
}

namespace {
// The rebloat function takes no context argument, so the test shares the call count and the bytes
// to write through these globals.
u32 s_rebloats;
std::vector<u8> s_expanded;
// Stands in for a real expansion: it ignores the compressed bytes and writes s_expanded to stream
// 2 of the file, returning 1 on success and 0 if the stream can't be opened. It passes no archive,
// so the test has to set a default one first.
u32 TestRebloat(u32 fileId, const void*, u32) {
    ++s_rebloats;
    HFile out = FileOpenStream(nullptr, fileId, 2, FILE_OPEN_WRITE, nullptr);
    if (!out)
        return 0;
    FileWrite(out, s_expanded.data(), (u32)s_expanded.size());
    HandleClose(out);
    return 1;
}
}  // namespace

TEST_F(ModelFileTest, ArchiveModelIsRebloatedOnceThenReadFromItsExpandedStream) {
    ModelFileSet files = ModelFilesMake("files['m'] = w.files()['minimal']");
    s_expanded         = files["m"];
    // A global keeps its value when the test is repeated in one process, so the count starts from
    // zero here.
    s_rebloats         = 0;
    HArchive archive   = ArchiveOpen(WidePath("models.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    ASSERT_NE(archive, nullptr);
    ArchiveSetDefault(archive);
    // Any bytes will do in stream 0, since TestRebloat doesn't read them.
    const u8 compressed[] = {1, 2, 3};
    for (u32 id : {0x1234u, 0x1235u}) {
        HFile stream0 = FileOpenStream(archive, id, 0, FILE_OPEN_WRITE, nullptr);
        FileWrite(stream0, compressed, sizeof(compressed));
        HandleClose(stream0);
    }
    FileArchiveFlush(archive, 1);
    ModelFileSetRebloat(TestRebloat);

    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(0x1234, path);
    ModelGeometry* geom = nullptr;
    ModelSkeleton* skel = nullptr;
    ModelFileLoad(path, &geom, &skel, nullptr);
    EXPECT_EQ(s_rebloats, 1u);
    EXPECT_TRUE(geom->loaded);
    EXPECT_TRUE(skel->Valid());
    // The flag marks files loaded from disk by path, so one read from an archive must not have it.
    EXPECT_EQ(geom->m_geometryFlags & MODEL_GEOMETRY_FLAG_LOOSE, 0u);
    // Opening with rebloating forbidden succeeds only if the expanded stream was left in the
    // archive by the load above.
    HFile expanded = ModelFileOpenExpanded(path, MODEL_OPEN_NO_REBLOAT);
    EXPECT_NE(expanded, nullptr);
    HandleClose(expanded);

    // A second id of the same bytes: loaded once, then stream 2 serves every later open.
    MakeArchiveFilePath(0x1235, path);
    HFile kept = (HFile)nullptr;
    ModelFileLoad(path, &geom, nullptr, &kept);
    // A caller that asks for the file gets an open handle and has to close it.
    EXPECT_NE(kept, nullptr);
    HandleClose(kept);
    // Without this the next load would be answered from the cache and prove nothing. After it the
    // file has to be read again, and the count staying at 2 shows that stream 2 was used.
    ModelDefCacheClear();
    ModelFileLoad(path, &geom, nullptr, nullptr);
    EXPECT_EQ(s_rebloats, 2u);
    EXPECT_TRUE(geom->loaded);

    // Without a rebloat nothing is written and the load finds nothing.
    ModelFileSetRebloat(nullptr);
    // An id not used before, with a stream 0 alone, so no earlier expansion can help.
    HFile stream0 = FileOpenStream(archive, 0x1236, 0, FILE_OPEN_WRITE, nullptr);
    FileWrite(stream0, compressed, sizeof(compressed));
    HandleClose(stream0);
    FileArchiveFlush(archive, 1);
    MakeArchiveFilePath(0x1236, path);
    ModelFileLoad(path, &geom, nullptr, nullptr);
    EXPECT_FALSE(geom->loaded);
    // The records go before the archive they were loaded from is closed.
    ModelDefCacheClear();
    HandleClose(archive);
}

// Each skeleton file loads inside the load of the one naming it: a chain of files each naming the
// next is refused past 1,024 files, instead of taking the stack one load deeper a file (some
// 5,000 files overflowed it in the sanitizer build). The chain's files differ in one name only.
TEST_F(ModelFileTest, SkeletonFileChainsEndAtTheirDepthLimit) {
    ModelFileSet files = ModelFilesMake(
        "skel = w.skeleton(sequences=[(0, 5, 0, 10, 0, 0, 0, 0.0)])\n"
        "files['last'] = w.container([(w.SKELETON, skel)])\n"
        "files['link'] = w.container([(w.SKELETON_FILES, w.name_list(['c00000.mdl'])), (w.SKELETON, skel)])\n");
    // Copied because the name inside it is overwritten for each file; the script then has to build
    // two files instead of thousands.
    std::vector<u8>       link = files["link"];
    const std::u16string  first = u"c00000.mdl";
    // Looks for the name as it lies in memory, two bytes per character, and so finds where the
    // digits have to be changed.
    const auto            at    = std::search(link.begin(), link.end(), (const u8*)first.data(),
                                              (const u8*)(first.data() + first.size()));
    ASSERT_NE(at, link.end());
    // A chain of `count` files from c<start>: the last without a skeleton file of its own.
    auto chain = [&](u32 start, u32 count) {
        for (u32 i = start; i < start + count; ++i) {
            // Room for the ten digits of the largest u32 and the terminator. Names have five
            // digits as long as the numbers stay below 100,000, which the patching below needs.
            char next[12];
            std::snprintf(next, sizeof(next), "%05u", i + 1);
            for (u32 k = 0; k < 5; ++k)
                at[2 + 2 * k] = (u8)next[k];
            char name[16];
            std::snprintf(name, sizeof(name), "c%05u.mdl", i);
            // The last file names no other, which ends the chain; the rest carry the name just
            // patched in.
            WriteLoose(name, i + 1 == start + count ? files["last"] : link);
        }
        ModelSkeleton* head = nullptr;
        char           name[16];
        std::snprintf(name, sizeof(name), "c%05u.mdl", start);
        // Loading the head alone pulls in the whole chain, each file from inside the load of the
        // one before.
        ModelFileLoad(WidePath(name).c_str(), nullptr, &head, nullptr);
        return head;
    };
    MapLogCapture log;
    // The head and 1,024 files below it: the longest chain allowed.
    const ModelSkeleton* deepest = chain(0, 1025);
    ASSERT_TRUE(deepest->Valid());
    EXPECT_EQ(deepest->skeletonRecords.size(), 1u);
    EXPECT_FALSE(log.Has("files deep"));
    // Starts at 2000 so that no name is already cached from the first chain, c00000 to c01024.
    // c03024 lies 1,024 files below the head, and the c03025 it names would be one too many. The
    // refusal passes up through the chain, so the head is invalid as well.
    const ModelSkeleton* tooDeep = chain(2000, 1026);
    EXPECT_FALSE(tooDeep->Valid());
    EXPECT_TRUE(log.Has("c03024.mdl' names a skeleton file more than 1024 files deep"));
}
