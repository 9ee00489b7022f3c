// The sight build from props and the solids of their model files (written by
// tests/Support/peers/sight_writer.py): the tree's shape, shared models, left-out props, and the
// built data answering queries after its import.
#include "Engine/Map/Sight/Sight.h"

#include "Engine/Map/Props/Props.h"

#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

const f32 RECT[4] = {0.0f, 0.0f, 12288.0f, 12288.0f};

u32 Word(const TArray<u8>& bytes, u32 at) {
    u32 w;
    std::memcpy(&w, bytes.Ptr() + at, 4);
    return w;
}

struct Built {
    TArray<u8> nodes, placements, models;
    u32 NodeCount() const {
        u32 n = 0;
        for (u32 at = 0; at < nodes.Count(); at += 16 + 4 * Word(nodes, at + 12))
            ++n;
        return n;
    }
    u32 Listed() const {  // placement entries over all nodes
        u32 n = 0;
        for (u32 at = 0; at < nodes.Count(); at += 16 + 4 * Word(nodes, at + 12))
            n += Word(nodes, at + 12);
        return n;
    }
};

class SightBuild : public testing::Test {
protected:
    void SetUp() override {
        m_files = PythonWriterFiles(VY_TEST_PEERS_DIR, "sight_writer", R"PY(
files['cube'] = w.solids_file([(0, w.box(-10, -10, -20, 10, 10, 0))])
files['big'] = w.solids_file([(4, w.box(-4000, -4000, -20, 4000, 4000, 0))])
files['nothing'] = w.solids_file([(0, [(1.0, 0.0, 0.0, 5.0), (-1.0, 0.0, 0.0, 5.0), (0.0, 1.0, 0.0, 0.0), (0.0, -1.0, 0.0, 0.0)])])
files['sheet'] = w.solids_file([(0, w.box(0, -6000, -20, 0, 6000, 0))])
files['slab'] = w.solids_file([(0, w.box(0, -6000, -20, 0.01, 6000, 0))])
files['many'] = w.solids_file([(0, w.box(-10, -10, -20, 10, 10, 0) * 500)])
import math, random
random.seed(5)
dense = []  # planes around the origin, each within 0.004 of it
for i in range(180):
    z = 1 - 2 * (i + 0.5) / 180; r = math.sqrt(1 - z * z); phi = i * 2.399963
    dense.append((r * math.cos(phi), r * math.sin(phi), z, -random.uniform(0.0, 0.004)))
files['dense'] = w.solids_file([(0, dense)])
)PY");
        for (const char* name : {"cube", "big", "nothing", "sheet", "slab", "many", "dense"}) {
            const std::string path = (std::filesystem::temp_directory_path() /
                                      ("sight-" + std::string(name) + std::to_string(getpid()) + ".mdl"))
                                         .string();
            std::ofstream(path, std::ios::binary).write((const char*)m_files.at(name).data(), (std::streamsize)m_files.at(name).size());
            m_paths.push_back(path);
            m_names += std::u16string(path.begin(), path.end()) + u'\0';
        }
        m_names += u'\0';
    }
    void TearDown() override {
        for (const std::string& path : m_paths)
            std::filesystem::remove(path);
    }
    // A props layer of the writer's Bloated form; props: "(name, x, y, flags)" Python tuples.
    Props* MakeProps(const std::string& props) {
        const auto layer = PythonWriterFiles(VY_TEST_PEERS_DIR, "props_writer",
                                             "p = [dict(name=n, pos=(x, y, 0.0), flags=f) for n, x, y, f in [" + props +
                                                 "]]\nfiles['l'] = w.bloated(p, keys=[(9, 0)] if p else [])\n");
        const auto& bytes = layer.at("l");
        return PrDataImport(RECT, (u32)bytes.size(), bytes.data(), m_names.c_str(), 0);
    }
    Built Build(Props* props) {
        Built b;
        StBuild(props, nullptr, RECT, &b.nodes, &b.placements, &b.models);
        return b;
    }

    std::map<std::string, std::vector<u8>> m_files;
    std::vector<std::string>               m_paths;
    std::u16string                         m_names;
};

}  // namespace

TEST_F(SightBuild, TreeRows) {
    struct Row {
        const char* what;
        std::string props;
        u32         nodes, placements, listed, models;
    } rows[] = {
        {"no props", "", 1, 0, 0, 0},
        {"five in the root", "(0,100,100,0),(0,200,100,0),(0,300,100,0),(0,400,100,0),(0,500,100,0)", 1, 5, 5, 1},
        {"the sixth splits", "(0,100,100,0),(0,200,100,0),(0,300,100,0),(0,400,100,0),(0,500,100,0),(0,9000,100,0)", 3, 6, 6, 1},
        // Across the root's split at x 6144: listed in both children (the low one then splits at
        // y 6144), written once.
        {"straddling the split: in both children, written once",
         "(0,100,100,0),(0,200,100,0),(0,300,100,0),(0,400,100,0),(0,500,100,0),(0,6144,9000,0)", 5, 6, 7, 1},
        {"large stays in its node",
         "(0,100,100,0),(0,200,100,0),(0,300,100,0),(0,400,100,0),(0,500,100,0),(1,3000,3000,0)", 1, 6, 6, 2},
        {"flag bit 7 and an empty model left out", "(0,100,100,128),(2,200,100,0)", 1, 0, 0, 0},
    };
    for (const Row& row : rows) {
        Props* props = MakeProps(row.props);
        ASSERT_TRUE(props) << row.what;
        const Built b = Build(props);
        EXPECT_EQ(b.NodeCount(), row.nodes) << row.what;
        EXPECT_EQ(b.placements.Count(), row.placements * ST_PLACEMENT_BYTES) << row.what;
        EXPECT_EQ(b.Listed(), row.listed) << row.what;
        // Models are written once: one cube is a solid count, one offset and one solid of six planes.
        EXPECT_EQ(b.models.Count() > 0 ? 1u : 0u, row.models > 0 ? 1u : 0u) << row.what;
        if (row.models == 1) {
            EXPECT_EQ(b.models.Count(), 4u + 4u + 8u + 6u * 16u) << row.what;
        }
        PrDestroy(props);
    }
}

// The built data imports and blocks a segment through a prop's cube, with the prop's key.
TEST_F(SightBuild, BuiltDataAnswers) {
    Props* props = MakeProps("(0,1000,1000,0),(0,3000,1000,0)");
    ASSERT_TRUE(props);
    TArray<u8> out;
    const u32  stripped[2] = {ST_DATA_SIGNATURE, ST_DATA_VERSION};
    std::vector<u8> data((const u8*)stripped, (const u8*)stripped + 8);
    data.push_back(255);
    ASSERT_TRUE(StDataBloat(RECT, (u32)data.size(), data.data(), props, nullptr, &out));
    PrDestroy(props);
    Sight* sight = StDataImport(out.Count(), out.Ptr());
    ASSERT_TRUE(sight);
    const Vec3 a = {980, 1000, -5}, b = {1020, 1000, -5}, c = {980, 1200, -5}, d = {1020, 1200, -5};
    f32        fraction = 0;
    EXPECT_TRUE(StQuery(sight, &a, &b, 8, &fraction, 0));
    EXPECT_NEAR(fraction, 0.25f, 1e-4f);
    EXPECT_FALSE(StQuery(sight, &c, &d, 8, &fraction, 0));
    EXPECT_EQ(sight->placements[0].key, 9);
    StDestroy(sight);
    data.pop_back();
    EXPECT_FALSE(StDataBloat(RECT, (u32)data.size(), data.data(), nullptr, nullptr, &out));
}

// A sheet of no width across nearly the whole map has no area, so the tree would push it down
// through every split it straddles to the depth limit: six of them listed some six million times.
// Such placements (and slabs thin enough to cross hundreds of cells) are listed in a bounded
// number of nodes instead, each written once, and a slab still blocks sight along its length.
TEST_F(SightBuild, ThinPlacementsAcrossTheMapSpreadBoundedly) {
    for (const char* model : {"3", "4"}) {
        std::string six;
        for (int i = 0; i < 6; ++i)
            six += std::string(i ? "," : "") + "(" + model + ",100,6144,0)";
        Props* props = MakeProps(six);
        ASSERT_TRUE(props) << model;
        const Built b = Build(props);
        EXPECT_EQ(b.placements.Count(), 6 * ST_PLACEMENT_BYTES) << model;
        EXPECT_LE(b.Listed(), 6u * 256u) << model;
        PrDestroy(props);
    }

    Props* props = MakeProps("(4,100,6144,0)");
    ASSERT_TRUE(props);
    TArray<u8>      out;
    const u32       stripped[2] = {ST_DATA_SIGNATURE, ST_DATA_VERSION};
    std::vector<u8> data((const u8*)stripped, (const u8*)stripped + 8);
    data.push_back(255);
    ASSERT_TRUE(StDataBloat(RECT, (u32)data.size(), data.data(), props, nullptr, &out));
    PrDestroy(props);
    Sight* sight = StDataImport(out.Count(), out.Ptr());
    ASSERT_TRUE(sight);
    for (f32 y : {200.0f, 3000.0f, 6144.0f, 12000.0f}) {
        const Vec3 a = {50, y, -5}, c = {150, y, -5};
        f32        fraction = 0;
        EXPECT_TRUE(StQuery(sight, &a, &c, 8, &fraction, 0)) << y;
        EXPECT_NEAR(fraction, 0.5f, 1e-3f) << y;
    }
    StDestroy(sight);
}

// A solid of 3,000 planes (the cube's six, over and over) would take the corner search, every
// triple of planes against every plane, some 10^13 steps. Its model is not searched: its placement
// stays in the root, whose list every query walks, and still blocks sight.
TEST_F(SightBuild, SolidsOfTooManyPlanesStayInTheRoot) {
    Props* props = MakeProps("(5,1000,1000,0),(0,100,100,0),(0,200,100,0),(0,300,100,0),(0,400,100,0),(0,500,100,0),"
                             "(0,9000,100,0)");
    ASSERT_TRUE(props);
    const Built b = Build(props);
    EXPECT_EQ(b.NodeCount(), 3u);
    EXPECT_EQ(Word(b.nodes, 12), 1u);  // the root lists the many-plane cube alone
    EXPECT_EQ(b.placements.Count(), 7 * ST_PLACEMENT_BYTES);

    TArray<u8>      out;
    const u32       stripped[2] = {ST_DATA_SIGNATURE, ST_DATA_VERSION};
    std::vector<u8> data((const u8*)stripped, (const u8*)stripped + 8);
    data.push_back(255);
    ASSERT_TRUE(StDataBloat(RECT, (u32)data.size(), data.data(), props, nullptr, &out));
    PrDestroy(props);
    Sight* sight = StDataImport(out.Count(), out.Ptr());
    ASSERT_TRUE(sight);
    const Vec3 a = {980, 1000, -5}, c = {1020, 1000, -5};
    f32        fraction = 0;
    EXPECT_TRUE(StQuery(sight, &a, &c, 8, &fraction, 0));
    EXPECT_NEAR(fraction, 0.25f, 1e-4f);
    StDestroy(sight);
}

// A solid of 180 planes that nearly meet in one point (within the corner search's budget) has
// hundreds of thousands of corners, and every placement of its model moves all of them: past the
// build's budget of moved corners, the rest of its 200 placements stay in the root instead of
// each adding its share (65,535 props of one such model would take tens of billions of steps).
TEST_F(SightBuild, PlacementsPastTheCornerTransformBudgetStayInTheRoot) {
    std::string props;
    for (int i = 0; i < 200; ++i)
        props += (i ? "," : "") + std::string("(6,") + std::to_string(100 + (i % 100) * 100) + "," +
                 std::to_string(100 + (i / 100) * 100) + ",0)";
    Props* p = MakeProps(props);
    ASSERT_TRUE(p);
    const Built b = Build(p);
    EXPECT_EQ(b.placements.Count(), 200 * ST_PLACEMENT_BYTES);
    const u32 root = Word(b.nodes, 12);
    EXPECT_GT(root, 0u);
    EXPECT_LT(root, 200u);
    PrDestroy(p);
}

// A transform without an inverse used to be written as it was, model to world, where the queries
// read world to model: a cube prop of scale 0.001 at (5, 5) (determinant 1e-9) then stood as a
// cube a thousand times the model's size around the map's corner, and a segment 5000 units from
// the prop met its wall. A prop whose forward lies along its up has no inverse at all. Both are
// left out with an Error line.
TEST_F(SightBuild, PlacementsWhoseTransformHasNoInverseAreLeftOut) {
    struct Row {
        const char* what;
        const char* prop;
    } rows[] = {
        {"scale 0.001", "dict(name=0, pos=(5.0, 5.0, 0.0), scale=0.001)"},
        {"forward along up", "dict(name=0, pos=(5.0, 5.0, 0.0), forward=(0.0, 0.0, -1.0))"},
    };
    const u32       stripped[2] = {ST_DATA_SIGNATURE, ST_DATA_VERSION};
    std::vector<u8> data((const u8*)stripped, (const u8*)stripped + 8);
    data.push_back(255);
    for (const Row& row : rows) {
        const auto layer = PythonWriterFiles(VY_TEST_PEERS_DIR, "props_writer",
                                             std::string("files['l'] = w.bloated([") + row.prop + "])\n");
        const auto& bytes = layer.at("l");
        Props*      props = PrDataImport(RECT, (u32)bytes.size(), bytes.data(), m_names.c_str(), 0);
        ASSERT_TRUE(props) << row.what;
        MapLogCapture log;
        TArray<u8>    out;
        ASSERT_TRUE(StDataBloat(RECT, (u32)data.size(), data.data(), props, nullptr, &out)) << row.what;
        PrDestroy(props);
        EXPECT_TRUE(log.Has("has a transform without an inverse; left out")) << row.what;
        Sight* sight = StDataImport(out.Count(), out.Ptr());
        ASSERT_TRUE(sight) << row.what;
        EXPECT_EQ(sight->placements.Count(), 0u) << row.what;
        const Vec3 a = {12000, 5, -5}, b = {0, 5, -5};
        f32        fraction = 0;
        EXPECT_FALSE(StQuery(sight, &a, &b, 8, &fraction, 0)) << row.what << " " << fraction;
        StDestroy(sight);
    }
}
