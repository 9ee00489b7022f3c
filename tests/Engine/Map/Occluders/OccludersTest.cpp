// Occluders: the chunk's import, the sphere tree and the search around the eye, against chunks and
// answers of the independent writer (tests/Support/peers/occluder_writer.py).
#include "Engine/Map/Occluders/Occluders.h"

#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <nanoflann.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <map>
#include <set>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

struct Deleter {
    void operator()(Occluders* o) const { OccludersDestroy(o); }
};
using OccludersPtr = std::unique_ptr<Occluders, Deleter>;

OccludersPtr Import(const Bytes& bytes) {
    return OccludersPtr(OccludersImport((u32)bytes.size(), bytes.data()));
}

// A unit square at (x, y, z).
TArray<Vec3> Quad(f32 x, f32 y, f32 z) {
    TArray<Vec3> points;
    points.Add({x - 1, y - 1, z});
    points.Add({x + 1, y - 1, z});
    points.Add({x + 1, y + 1, z});
    points.Add({x - 1, y + 1, z});
    return points;
}

std::set<u32> FoundIds(Occluders* o, const Vec3& eye) {
    TArray<Vec3> points;
    u32          count = 0;
    OccludersFind(o, &eye, &points, &count);
    EXPECT_EQ(points.Count(), 4 * count);
    std::set<u32> ids;
    // Each found occluder's corners are its own: match them back to the occluder.
    for (u32 f = 0; f < count; ++f)
        for (u32 i = 0; i < o->occluders.Count(); ++i)
            if (!std::memcmp(o->occluders[i]->points.Ptr(), points.Ptr() + 4 * f, 4 * sizeof(Vec3)))
                ids.insert(o->occluders[i]->id);
    EXPECT_EQ(ids.size(), count);
    return ids;
}

}  // namespace

TEST(Occluders, ImportRows) {
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "occluder_writer", R"PY(
q = lambda i, x: (i, [(x, 0.0, 0.0), (x + 1, 0.0, 0.0), (x + 1, 1.0, 0.0), (x, 1.0, 0.0)])
files['two'] = w.chunk([q(1, 0.0), q(2, 50.0)])
files['empty'] = w.chunk([])
files['magic'] = w.chunk([q(1, 0.0)], magic=b'BCUG')
files['version'] = w.chunk([q(1, 0.0)], version=2)
files['short'] = w.chunk([q(1, 0.0)])[:-6]
files['count'] = w.chunk([q(1, 0.0)], count=2)
files['no-end'] = w.chunk([q(1, 0.0)], end=False)
files['three'] = w.chunk([q(1, 0.0), (2, [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (0.0, 1.0, 0.0)]), (3, []), q(4, 9.0)])
files['header-only'] = b'BCUF'
nan, big = float('nan'), 3e38
files['no-number'] = w.chunk([q(1, 0.0), (2, [(nan, 0.0, 0.0)] * 4), (3, [(big, 0.0, 0.0)] * 4), q(4, 5.0)])
)PY");
    struct Row {
        const char* name;
        bool        ok;
        u32         count;
        const char* line;
    } rows[] = {
        {"two", true, 2, nullptr},
        {"empty", true, 0, nullptr},
        {"magic", false, 0, "no BCUF header"},
        {"version", false, 0, "wrong version"},
        {"short", false, 0, "short occluder"},
        {"count", false, 0, "short occluder"},
        {"no-end", false, 0, "no end"},
        {"three", true, 2, "occluder 2 has 3 points, not 4; skipped"},
        {"header-only", false, 0, "no BCUF header"},
        {"no-number", true, 2, "occluder 3 has a centre that is no number; skipped"},
    };
    for (const Row& row : rows) {
        MapLogCapture log;
        OccludersPtr  o = Import(Bytes(files.at(row.name).begin(), files.at(row.name).end()));
        EXPECT_EQ(o != nullptr, row.ok) << row.name;
        if (o) {
            EXPECT_EQ(OccludersCount(o.get()), row.count) << row.name;
            // Every occluder kept is found beside it (one that is no number once hid those after it).
            for (u32 i = 0; i < OccludersCount(o.get()); ++i)
                EXPECT_TRUE(FoundIds(o.get(), o->occluders[i]->centre).count(o->occluders[i]->id)) << row.name << " " << i;
        }
        if (row.line) {
            EXPECT_TRUE(log.Has(row.line)) << row.name;
        }
    }
}

TEST(Occluders, TreeRows) {
    OccludersPtr o(OccludersCreate());
    OccludersAdd(o.get(), Quad(0, 0, 0), 1);
    OccludersAdd(o.get(), Quad(100, 0, 0), 2);
    const Vec3    eye = {0, 0, 0};
    EXPECT_EQ(FoundIds(o.get(), eye), (std::set<u32>{1, 2}));
    EXPECT_EQ(o->tree.children[0], nullptr);
    EXPECT_EQ(o->tree.children[1], nullptr);
    // Equally far from both: the second child.
    OccludersAdd(o.get(), Quad(50, 0, 0), 3);
    EXPECT_EQ(FoundIds(o.get(), eye).size(), 3u);
    EXPECT_EQ(o->tree.children[0], nullptr);
    ASSERT_NE(o->tree.children[1], nullptr);
    EXPECT_EQ(o->tree.children[1]->m_planes[0]->id, 3u);
    EXPECT_EQ(o->tree.radius[1], 50.0f);
    // Nearer the first: the first child.
    OccludersAdd(o.get(), Quad(10, 0, 0), 4);
    FoundIds(o.get(), eye);
    ASSERT_NE(o->tree.children[0], nullptr);
    EXPECT_EQ(o->tree.children[0]->m_planes[0]->id, 4u);

    // The range's edge: exactly 20000 found, one unit more not.
    OccludersPtr edge(OccludersCreate());
    OccludersAdd(edge.get(), Quad(20000, 0, 0), 7);
    OccludersAdd(edge.get(), Quad(0, -20001, 0), 8);
    EXPECT_EQ(FoundIds(edge.get(), eye), (std::set<u32>{7}));

    // Render handles only with render set.
    TArray<HGrModel> handles;
    OccludersGetRenderHandles(o.get(), &handles);
    EXPECT_EQ(handles.Count(), 0u);
    o->render = 1;
    OccludersGetRenderHandles(o.get(), &handles);
    EXPECT_EQ(handles.Count(), 4u);
}

// Random scenes: the tree finds exactly what the writer's brute force finds, also after additions.
TEST(Occluders, FindAgreesWithBruteForce) {
    const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "occluder_writer", R"PY(
import random, struct
rng = random.Random(11)
occ = []
for i in range(3000):
    x, y, z = rng.uniform(-80000, 80000), rng.uniform(-80000, 80000), rng.uniform(-3000, 3000)
    s = rng.uniform(10, 800)
    occ.append((i + 1, [(x, y, z), (x + s, y, z), (x + s, y + s, z - s), (x, y + s, z - s)]))
eyes = [(rng.uniform(-90000, 90000), rng.uniform(-90000, 90000), rng.uniform(-5000, 5000)) for _ in range(60)]
files['chunk'] = w.chunk(occ)
files['eyes'] = struct.pack('<%df' % (3 * len(eyes)), *[c for e in eyes for c in e])
files['found'] = '\n'.join(' '.join(str(i) for i in w.found(occ, e)) for e in eyes).encode()
)PY");
    OccludersPtr o = Import(Bytes(files.at("chunk").begin(), files.at("chunk").end()));
    ASSERT_TRUE(o);
    const auto&              eyes = files.at("eyes");
    std::istringstream       lines(std::string(files.at("found").begin(), files.at("found").end()));
    std::string              line;
    for (size_t e = 0; e < eyes.size() / 12; ++e) {
        Vec3 eye;
        std::memcpy(&eye, eyes.data() + 12 * e, 12);
        std::getline(lines, line);
        std::istringstream ids(line);
        std::set<u32>      expected;
        for (u32 id; ids >> id;)
            expected.insert(id);
        EXPECT_EQ(FoundIds(o.get(), eye), expected) << "eye " << e;
    }
}

namespace {

// The occluders' centres (the mean of the corners, summed in f32) as nanoflann reads them.
struct OcOracleCentres {
    std::vector<Vec3> points;
    size_t            kdtree_get_point_count() const { return points.size(); }
    f32  kdtree_get_pt(size_t i, size_t dim) const { return dim == 0 ? points[i].x : dim == 1 ? points[i].y : points[i].z; }
    template <class B>
    bool kdtree_get_bbox(B&) const { return false; }
};

}  // namespace

// Random scenes against nanoflann's radius search over the occluders' centres: the search finds
// exactly the occluders nanoflann finds within 20,000 of the eye. Around some eyes occluders lie
// exactly 20,000 away (found) and 1/64 beyond (not found), along the axes and along
// whole-number diagonals; the tree is rebuilt between rounds by additions. nanoflann keeps what
// lies strictly inside its radius, so it is asked for the next f32 above 20,000 squared.
TEST(Occluders, FindAgreesWithNanoflann) {
    using Tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<f32, OcOracleCentres>, OcOracleCentres, 3>;
    std::mt19937                        rnd(97);
    std::uniform_real_distribution<f32> wide(-70000, 70000), tall(-4000, 4000), size(5, 900);
    const f32       reach2 = std::nextafter(OCCLUDERS_RANGE * OCCLUDERS_RANGE, INFINITY);
    OccludersPtr    o(OccludersCreate());
    OcOracleCentres centres;
    std::map<std::tuple<f32, f32, f32>, u32> byCorner;  // first corner -> index
    auto add = [&](const TArray<Vec3>& quad) {
        const u32 index = (u32)centres.points.size();
        ASSERT_TRUE(byCorner.emplace(std::make_tuple(quad[0].x, quad[0].y, quad[0].z), index).second);
        Vec3 sum{};
        for (u32 k = 0; k < 4; ++k)
            sum.x += quad[k].x, sum.y += quad[k].y, sum.z += quad[k].z;
        centres.points.push_back({sum.x / 4, sum.y / 4, sum.z / 4});
        EXPECT_EQ(OccludersAdd(o.get(), quad, index + 1), index);
    };
    // A quad around (x, y, z) whose corners average to it exactly.
    auto quadAt = [](f32 x, f32 y, f32 z, f32 s) {
        TArray<Vec3> q;
        q.Add({x - s, y - s, z});
        q.Add({x + s, y - s, z + s});
        q.Add({x + s, y + s, z});
        q.Add({x - s, y + s, z - s});
        return q;
    };
    // Offsets of length exactly 20,000 (whole numbers, exact in f32 and in their squares).
    const f32 edges[][3] = {{20000, 0, 0}, {0, -20000, 0},     {0, 0, 20000},     {12000, 16000, 0},
                            {-16000, 0, 12000}, {0, 12000, -16000}, {-9600, -12000, 12800}};
    u32 edgeFound = 0, edgeBeyond = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 2500; ++i)
            add(quadAt(wide(rnd), wide(rnd), tall(rnd), size(rnd)));
        // The edge cases around eyes on whole-number points.
        std::vector<Vec3> edgeEyes;
        for (int e = 0; e < 3; ++e) {
            const Vec3 eye = {std::round(wide(rnd) / 2), std::round(wide(rnd) / 2), std::round(tall(rnd))};
            edgeEyes.push_back(eye);
            for (const auto& d : edges) {
                add(quadAt(eye.x + d[0], eye.y + d[1], eye.z + d[2], 16));
                // 1/64 further out along the first nonzero axis (a multiple of 1/64, so the
                // corners' mean is exact): the squared distance lies hundreds above the range's.
                const int k  = d[0] != 0 ? 0 : d[1] != 0 ? 1 : 2;
                f32       c[3] = {eye.x + d[0], eye.y + d[1], eye.z + d[2]};
                c[k] += d[k] > 0 ? 1.0f / 64 : -1.0f / 64;
                add(quadAt(c[0], c[1], c[2], 0.25f * (f32)(e + 1)));
            }
        }
        Tree tree(3, centres, nanoflann::KDTreeSingleIndexAdaptorParams(10));
        tree.buildIndex();
        std::vector<Vec3> eyes = edgeEyes;
        for (int e = 0; e < 40; ++e)
            eyes.push_back({wide(rnd), wide(rnd), tall(rnd) * 2});
        for (size_t e = 0; e < eyes.size(); ++e) {
            const f32                        query[3] = {eyes[e].x, eyes[e].y, eyes[e].z};
            std::vector<std::pair<u32, f32>> matches;
            nanoflann::SearchParams          params;
            params.sorted = false;
            tree.radiusSearch(query, reach2, matches, params);
            std::set<u32> expected;
            for (const auto& m : matches)
                expected.insert(m.first);

            TArray<Vec3> points;
            u32          count = 0;
            OccludersFind(o.get(), &eyes[e], &points, &count);
            ASSERT_EQ(points.Count(), 4 * count);
            std::set<u32> got;
            for (u32 f = 0; f < count; ++f) {
                const Vec3& p  = points[4 * f];
                const auto  at = byCorner.find(std::make_tuple(p.x, p.y, p.z));
                ASSERT_NE(at, byCorner.end());
                got.insert(at->second);
            }
            EXPECT_EQ(got.size(), count) << "an occluder found twice";
            EXPECT_EQ(got, expected) << "round " << round << " eye " << e;
            if (e < edgeEyes.size()) {
                const u32 first = (u32)centres.points.size() - (u32)(2 * std::size(edges) * (edgeEyes.size() - e));
                for (u32 k = 0; k < 2 * std::size(edges); ++k) {
                    const bool in = got.count(first + k) != 0;
                    EXPECT_EQ(in, k % 2 == 0) << "round " << round << " edge " << k;
                    (k % 2 == 0 ? edgeFound : edgeBeyond) += in;
                }
            }
        }
    }
    EXPECT_EQ(edgeFound, 3u * 3u * std::size(edges));
    EXPECT_EQ(edgeBeyond, 0u);
}

// The corners come occluder by occluder in the tree's depth-first order (side 0, its subtree, side
// 1, its subtree), which a walk of every node gives: clustered and scattered occluders make deep
// and shallow subtrees, large and small, and additions rebuild the tree. Occluders of three and
// five points pass through whole.
TEST(Occluders, FindKeepsTheTreeOrder) {
    auto walk = [](const Occluders* o, const Vec3& eye) {
        std::vector<const Occluder*> out;
        std::vector<std::pair<const OccluderNode*, u32>> todo = {{&o->tree, 0}};
        while (!todo.empty()) {
            auto [node, side] = todo.back();
            todo.pop_back();
            if (side == 2 || !node->m_planes[side])
                continue;
            todo.push_back({node, side + 1});
            const Vec3& c = node->m_planes[side]->centre;
            const f32   dx = c.x - eye.x, dy = c.y - eye.y, dz = c.z - eye.z;
            if (dx * dx + dy * dy + dz * dz <= OCCLUDERS_RANGE * OCCLUDERS_RANGE)
                out.push_back(node->m_planes[side]);
            if (node->children[side])
                todo.push_back({node->children[side], 0});
        }
        return out;
    };
    std::mt19937                        rnd(23);
    std::uniform_real_distribution<f32> wide(-60000, 60000), near(-300, 300), unit(0, 1);
    OccludersPtr                        o(OccludersCreate());
    u32                                 id = 0;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 700; ++i) {
            const bool   clustered = i % 3 == 0;
            const f32    x = clustered ? 1000 + near(rnd) : wide(rnd), y = clustered ? -2000 + near(rnd) : wide(rnd);
            TArray<Vec3> points = Quad(x, y, near(rnd));
            if (i % 97 == 0)
                points.SetCount(3);
            if (i % 89 == 0)
                points.Add({x, y, 7});
            OccludersAdd(o.get(), points, ++id);
        }
        for (int e = 0; e < 40; ++e) {
            const Vec3   eye = e % 4 == 0 ? Vec3{1000 + near(rnd), -2000 + near(rnd), 0}
                                          : Vec3{wide(rnd), wide(rnd), near(rnd) * 10};
            TArray<Vec3> points;
            u32          count = 0;
            OccludersFind(o.get(), &eye, &points, &count);
            const std::vector<const Occluder*> expected = walk(o.get(), eye);
            ASSERT_EQ(count, expected.size()) << round << " eye " << e;
            u32 at = 0;
            for (const Occluder* occluder : expected) {
                ASSERT_LE(at + occluder->points.Count(), points.Count());
                EXPECT_EQ(std::memcmp(points.Ptr() + at, occluder->points.Ptr(), occluder->points.Count() * sizeof(Vec3)), 0)
                    << round << " eye " << e << " occluder " << occluder->id;
                at += occluder->points.Count();
            }
            EXPECT_EQ(at, points.Count());
        }
    }
}

// The map's render pass takes four corners per occluder near the eye through the feature table.
TEST(Occluders, MapRowAndPass) {
    OccludersInstall();
    OccludersPtr o(OccludersCreate());
    OccludersAdd(o.get(), Quad(0, 0, 0), 1);
    OccludersAdd(o.get(), Quad(30000, 0, 0), 2);
    const Vec3  eye   = {5, 5, 5};
    u32         count = 0;
    const Vec3* quads = MapGetFeatureProcs().occluders.build(o.get(), &eye, &count);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(quads[2].x, 1.0f);
    EXPECT_EQ(o->found.Count(), 4u);
    MapGetFeatureProcs().occluders.renderToggle();  // a Debug line, nothing else
    MapSetFeatureProcs(nullptr);
    MapSetChunkInfo(MAP_CHUNK_OCCLUDERS, nullptr);
}
