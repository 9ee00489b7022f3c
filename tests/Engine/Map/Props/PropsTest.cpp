// The props context, its import and its bloat: rows of edge cases against layers from the
// independent writer (tests/Support/peers/props_writer.py), which also computes the bloat's
// orientation, scales and collision points from their definitions.
#include "Engine/Map/Props/PropsPriv.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"
#include "Support/TempDir.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<u8>;

// The map is 12288 units a side. Partition cells are 1536 units, so it has 8 x 8 of them, and the
// cell counts expected below rest on this size.
const f32 PROPS_RECT[4] = {0.0f, 0.0f, 12288.0f, 12288.0f};

// The body is Python that calls the writer as w and stores byte strings in files. Each entry comes
// back under its own key, so a test picks its layers by name with at().
std::map<std::string, Bytes> Layers(const std::string& body) {
    std::map<std::string, Bytes> out;
    for (auto& [name, bytes] : PythonWriterFiles(VY_TEST_PEERS_DIR, "props_writer", body))
        out[name] = Bytes(bytes.begin(), bytes.end());
    return out;
}

// A context is freed through PrDestroy, not delete. unique_ptr does not call its deleter on null,
// so the null that a failed import gives needs no special case.
struct PropsDeleter {
    void operator()(Props* props) const { PrDestroy(props); }
};
using PropsPtr = std::unique_ptr<Props, PropsDeleter>;

// The result is null when the import fails, so callers test it before use. With keep at its
// default of 0 the build data (collision points, groups and portals) is not kept.
PropsPtr Import(const Bytes& bytes, const char16_t* names, u32 keep = 0) {
    return PropsPtr(PrDataImport(PROPS_RECT, (u32)bytes.size(), bytes.data(), names, keep));
}

// A name list of the given names.
std::u16string Names(const std::vector<std::u16string>& names) {
    // Each name gets its own ending zero and one more zero closes the list, so the string has
    // embedded zeros and its length cannot be found by looking for the first one. Callers pass
    // c_str(), so the string must outlive the call.
    std::u16string out;
    for (const std::u16string& name : names)
        out += name + u'\0';
    return out + u'\0';
}

// The list holds three names, indexes 0 to 2. Names 1 and 2 differ only in letter case, which the
// shared model record test relies on, and index 3 is the first one past the list.
const char16_t TWO_NAMES[] = u"a.mdl\0B.MDL\0b.mdl\0\0";

// The output is returned whether or not the bloat succeeded, so a caller must look at ok before it
// uses the bytes.
Bytes Bloat(const Bytes& stripped, const char16_t* names, bool* ok) {
    TArray<u8> out;
    *ok = PrDataBloat((u32)stripped.size(), stripped.data(), names, nullptr, &out);
    return Bytes(out.Ptr(), out.Ptr() + out.Count());
}

// Model files written into a temporary folder, named by absolute paths.
class ModelFiles {
public:
    // The files go away with this object, so it has to stay in scope until the last bloat that
    // reads them by name.
    ~ModelFiles() {
        for (const std::string& path : m_paths)
            std::filesystem::remove(path);
    }
    std::u16string Add(const std::string& name, const Bytes& bytes) {
        // The process id keeps test processes that run at the same time from writing the same
        // file. Within one process the caller's name must be unique, or a second Add overwrites
        // the first file.
        const std::string path =
            (std::filesystem::temp_directory_path() / (name + "-" + std::to_string(getpid()) + ".mdl")).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is given to a reader.
        std::ofstream(path, std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        m_paths.push_back(path);
        // Each char becomes one UTF-16 unit, which is right as long as the path is plain ASCII.
        return std::u16string(path.begin(), path.end());
    }

private:
    std::vector<std::string> m_paths;
};

}  // namespace

// ---- Context ---------------------------------------------------------------------------------------

TEST(Props, ContextRows) {
    // The distances are 7 and 12 chunks of 3072 units: 7 * 3072 = 21504 and 12 * 3072 = 36864.
    // Detail 0 gives the same distance as detail 1.
    struct Row {
        u32 detail;
        f32 distance;
    } rows[] = {{1, 21504.0f}, {3, 36864.0f}, {0, 21504.0f}};
    for (const Row& row : rows) {
        // The detail is set before the context is made, because the expected distance is read
        // straight after PrCreate.
        PrSetDetail(row.detail);
        Props* props = PrCreate(PROPS_RECT);
        EXPECT_EQ(props->maxDistance, row.distance) << row.detail;
        EXPECT_EQ(PrFindByKey(props, 7), -1);
        EXPECT_EQ(PrGetVisMode(props), 6u);
        // A new context starts in mode 6, and one step from there wraps round to 0.
        PrCycleVisMode(props);
        EXPECT_EQ(PrGetVisMode(props), 0u);
        PrDestroy(props);
    }
    // PrSetDetail takes no context, so the value set by the last row would stay for later tests in
    // this process. This puts 1 back.
    PrSetDetail(1);
}

TEST(Props, ColourPaintAndBoundsRows) {
    // A key entry pairs a key with a prop index: (9, 0) gives prop 0 the key 9. The lookup of 9
    // therefore answers 0, an index, while -1 means that no prop has the key.
    const auto layers = Layers(R"PY(
files['one'] = w.bloated([dict(name=0, pos=(100.0, 200.0, 0.0), radius=50.0)], keys=[(9, 0)])
)PY");
    PropsPtr props = Import(layers.at("one"), TWO_NAMES);
    ASSERT_TRUE(props);
    EXPECT_EQ(PrFindByKey(props.get(), 9), 0);
    EXPECT_EQ(PrFindByKey(props.get(), 8), -1);
    // The import marks the prop itself as keyed, besides entering it in the key lookup.
    EXPECT_EQ(props->propArray[0]->flags & PR_FLAG_KEYED, PR_FLAG_KEYED);

    // Five zeros never select the reserved entry: a record is appended at 1; the same values find it.
    const f32 zeros[5] = {};
    PrSetColor(props.get(), 0, zeros);
    EXPECT_EQ(props->colorTable.Count(), 2u);
    EXPECT_EQ(props->propArray[0]->colorIndex, 1u);
    PrSetColor(props.get(), 0, zeros);
    EXPECT_EQ(props->colorTable.Count(), 2u);
    const f32 other[5] = {1.0f, 0.5f, 0, 0, 0};
    // The third record: entry 0 is reserved, the five zeros took 1, so a new colour goes to 2.
    PrSetColor(props.get(), 0, other);
    EXPECT_EQ(props->propArray[0]->colorIndex, 2u);
    // A colour reset (the source pixels of slots 1 and 2 back) forgets the colour: a model made
    // afterwards shows none, and the same colour given again is applied again.
    PrUpdateTexture(props.get(), 0, 3);
    // Slot 3 is not one of the colour's slots, so giving it back leaves the colour as it was.
    EXPECT_EQ(props->propArray[0]->colorIndex, 2u);
    PrUpdateTexture(props.get(), 0, 1);
    PrUpdateTexture(props.get(), 0, 2);
    EXPECT_EQ(props->propArray[0]->colorIndex, 0u);
    // The reset cleared the prop's index, not the table, so the search finds the old record at 2
    // again and appends nothing.
    PrSetColor(props.get(), 0, other);
    EXPECT_EQ(props->propArray[0]->colorIndex, 2u);

    // Paint 0 differs from five zero colours: it selects the reserved entry 0 and adds no record,
    // so the table stays at one entry.
    PrSetPaint(props.get(), 0, 0, nullptr);
    EXPECT_EQ(props->propArray[0]->paintIndex, 0u);
    EXPECT_EQ(props->paintTable.Count(), 1u);
    // The first call appends paint 5 at index 1. The second finds it there, which is why the table
    // ends with two entries and not three.
    PrSetPaint(props.get(), 0, 5, nullptr);
    PrSetPaint(props.get(), 0, 5, nullptr);
    EXPECT_EQ(props->propArray[0]->paintIndex, 1u);
    EXPECT_EQ(props->paintTable.Count(), 2u);

    // Bounds: before any model the cylinder has radius 0; give the model data bounds.
    PrModelData* data = props->propArray[0]->modelData;
    // The values are written directly into the model record, since no model file is loaded here.
    // Up is negative z, so top 40 and bottom 0 make a cylinder from z -40 to z 0 around the prop.
    data->radius = 10.0f, data->top = 40.0f, data->bottom = 0.0f;
    // The ray runs along x at the height of the cylinder's middle and through its axis at x 100.
    // With radius 10 it enters at 100 - 10 = 90.
    const Vec3 origin = {0.0f, 200.0f, -20.0f}, dir = {1.0f, 0.0f, 0.0f};
    struct Row {
        f32  dist;
        Vec3 origin;
        u32  hit;
        f32  entry;
    } rows[] = {
        {0.05f, origin, 0, 0.05f},                 // too short: not tested
        {200.0f, origin, 1, 90.0f},                 // through the middle
        {50.0f, origin, 0, 50.0f},                  // ends before the circle
        {200.0f, {0.0f, 200.0f, -50.0f}, 0, 200.0f},  // above the top
        {200.0f, {0.0f, 200.0f, 5.0f}, 0, 200.0f},    // below the bottom
        {200.0f, {0.0f, 230.0f, -20.0f}, 0, 200.0f},  // beside the circle
    };
    for (const Row& row : rows) {
        // The distance goes in as the reach of the ray and comes out as the entry point on a hit.
        // On a miss it is unchanged, hence the copy per row and the expected entry equal to dist
        // in the rows without a hit.
        f32 dist = row.dist;
        EXPECT_EQ(PrIntersectBounds(props.get(), 0, &row.origin, &dir, &dist), row.hit) << row.dist;
        EXPECT_NEAR(dist, row.entry, 1e-3f);
    }

    // Indexes past the props (from the path data) answer neutrally with an Error line.
    MapLogCapture log;
    // The altitude starts at 5 so that the 0 expected below can only have been written by the
    // query.
    f32 dist = 100.0f, altitude = 5.0f;
    EXPECT_EQ(PrIntersectBounds(props.get(), 3, &origin, &dir, &dist), 0u);
    EXPECT_EQ(PrIntersectModels(props.get(), 3, &origin, &dir, &dist), 0u);
    EXPECT_EQ(PrQueryAltitude(props.get(), 3, 0, &origin, 10.0f, &altitude), 0u);
    EXPECT_EQ(altitude, 0.0f);
    EXPECT_TRUE(log.Has("Props: model test of prop 3"));
    // Never rendered: no model test.
    EXPECT_EQ(PrIntersectModels(props.get(), 0, &origin, &dir, &dist), 0u);
}

// ---- Import -----------------------------------------------------------------------------------------

TEST(Props, ImportRows) {
    // Most of the refused layers are a valid layer with a single thing wrong, so a refusal points
    // at one check. The pairs in textures are a prop index and a name index.
    const auto layers = Layers(R"PY(
p = dict(name=1, pos=(100.0, 200.0, 0.0), scale=3.0)
q = dict(name=2, pos=(300.0, 200.0, 0.0), radius=25.0, outline=[(1.0, 2.0), (3.0, 4.0)])
files['v17'] = w.bloated([p])
files['v18'] = w.bloated([p], version=18)
files['v19'] = w.bloated([p], version=19)
files['empty'] = w.bloated([], points=[(1, 2, 3, 0, 0, 0, 0)], keys=[], textures=[])
files['empty-bad-texture'] = w.bloated([], textures=[], reserved=1)
files['textures'] = w.bloated([p, q], textures=[(1, 2), (0, 9)])
files['texture-reserved'] = w.bloated([p], textures=[(0, 1)], reserved=1)
files['short-points'] = w.bloated([p], counts=(5, 0, 0))
files['short-groups'] = w.bloated([p], counts=(0, 3, 0))
files['key-past'] = w.bloated([p], keys=[(1, 1)])
files['texture-past'] = w.bloated([p], textures=[(2, 0)])
files['name-past'] = w.bloated([dict(name=3, pos=(1.0, 1.0, 0.0))])
files['nan'] = w.bloated([dict(name=0, pos=(float('nan'), 1.0, 0.0))])
files['inf-up'] = w.bloated([dict(name=0, pos=(1.0, 1.0, 0.0), up=(0.0, float('inf'), 0.0))])
files['scale-0'] = w.bloated([dict(name=0, pos=(1.0, 1.0, 0.0), scale=0.0)])
files['radius-neg'] = w.bloated([dict(name=0, pos=(1.0, 1.0, 0.0), radius=-1.0)])
files['no-end'] = w.bloated([p], end=False)
files['build'] = w.bloated([p, q], points=[(1, 2, 3, 4, 5, 6, 7)], groups=[0, 1], portals=[(8.0, 9.0)])
)PY");
    // A texture entry for a prop that does not exist (texture-past) refuses the layer, while a
    // name index past the list (the 9 in textures) does not. The short-points and short-groups
    // layers are refused although keep is 0 here and the build data would not be kept.
    struct Row {
        const char* name;
        bool        ok;
        u32         count;
    } rows[] = {
        {"v17", true, 1},           {"v18", true, 1},           {"v19", false, 0},
        {"empty", true, 0},         {"empty-bad-texture", false, 0}, {"textures", true, 2},
        {"texture-reserved", false, 0}, {"short-points", false, 0},  {"short-groups", false, 0},
        {"key-past", false, 0},     {"texture-past", false, 0}, {"name-past", false, 0},
        {"nan", false, 0},          {"inf-up", false, 0},       {"scale-0", false, 0},
        {"radius-neg", false, 0},   {"no-end", false, 0},       {"build", true, 2},
    };
    for (const Row& row : rows) {
        // A capture per row keeps the error line of an earlier row from satisfying the check of a
        // later one.
        MapLogCapture log;
        PropsPtr props = Import(layers.at(row.name), TWO_NAMES);
        EXPECT_EQ(props != nullptr, row.ok) << row.name;
        if (props) {
            EXPECT_EQ(PrGetCount(props.get()), row.count) << row.name;
        } else {
            EXPECT_TRUE(log.Has("Props: import failed")) << row.name;
        }
    }

    PropsPtr props = Import(layers.at("textures"), TWO_NAMES);
    ASSERT_TRUE(props);
    // Radius 0 before any model of the file: 200 whatever the scale; a given radius is taken.
    EXPECT_EQ(props->propArray[0]->part.rect, props->partition.RecordOf(props->propArray[0])->rect);
    // Names differing in letter case share one record.
    EXPECT_EQ(props->propArray[0]->modelData, props->propArray[1]->modelData);
    // The texture name keeps its own spelling from the list, entry 2, while the model record
    // shared by both props keeps the spelling of the prop that came first, entry 1.
    EXPECT_EQ(std::u16string(props->propArray[1]->textureName), u"b.mdl");
    EXPECT_EQ(std::u16string(props->propArray[0]->modelData->name), u"B.MDL");  // the first spelling
    EXPECT_EQ(props->propArray[0]->textureName, nullptr);  // name index past the names
    EXPECT_EQ(props->propArray[1]->outlineCount, 2u);
    // Outlines of the props lie in one vertex array, and a prop holds only its start and count.
    // The second outline point is (3, 4), so its y is 4.
    EXPECT_EQ(props->m_vertexArray[props->propArray[1]->outlineStart + 1].y, 4.0f);
    EXPECT_EQ(PrGetName(props.get(), 0), nullptr);  // no model yet

    // Keep build data: 0 skips records 1 to 3, 1 keeps them.
    TArray<PrCollisionPoint> points;
    TArray<float2>           portals;
    // Starting at 9 makes sure that the 0 expected below was written by PrGetGroups.
    u32                      groups = 9;
    props = Import(layers.at("build"), TWO_NAMES, 0);
    PrGetCollisionData(props.get(), &points, &portals);
    EXPECT_EQ(points.Count() + portals.Count(), 0u);
    PrGetGroups(props.get(), &groups);
    EXPECT_EQ(groups, 0u);
    props = Import(layers.at("build"), TWO_NAMES, 1);
    PrGetCollisionData(props.get(), &points, &portals);
    ASSERT_EQ(points.Count(), 1u);
    // The seven numbers of the point are stored in order, and the far-side group is the last of
    // them, 7.
    EXPECT_EQ(points[0].otherGroup, 7u);
    ASSERT_EQ(portals.Count(), 1u);
    EXPECT_EQ(portals[0].y, 9.0f);
    // The group table gives a prop for each group: the layer's table [0, 1] says that group 1
    // belongs to prop 1.
    EXPECT_EQ(PrGetGroups(props.get(), &groups)[1], 1u);
}

// The radius a prop is entered into the partition with: 200 without the record's or the model's.
TEST(Props, ImportRadiusEntersThePartition) {
    const auto layers = Layers(R"PY(
files['default'] = w.bloated([dict(name=0, pos=(2300.0, 2300.0, 0.0), scale=4.0)])
files['given'] = w.bloated([dict(name=0, pos=(2300.0, 2300.0, 0.0), scale=4.0, radius=1600.0)])
files['never'] = w.bloated([dict(name=0, pos=(3000.0, 3000.0, 0.0), flags=2)])
)PY");
    // The end cells x1 and y1 are exclusive, so the product of the differences is the number of
    // cells the prop is filed in.
    auto cells = [](Props* props) {
        const PartitionCellRect r = PartitionUnpackRect(props->propArray[0]->part.rect);
        return (r.x1 - r.x0) * (r.y1 - r.y0);
    };
    PropsPtr props = Import(layers.at("default"), TWO_NAMES);
    // Were the default 200 multiplied by the scale 4, the prop would span 1500 to 3100 and touch
    // three cells each way, 9 instead of 1.
    EXPECT_EQ(cells(props.get()), 1u);  // 2100..2500 inside one 1536-unit cell
    props = Import(layers.at("given"), TWO_NAMES);
    // 2300 -+ 1600 is 700 to 3900, which is cells 0 to 2 in each direction, so 3 * 3 = 9. The
    // given radius is not multiplied by the scale: 6400 would cover the whole map of 64 cells.
    EXPECT_EQ(cells(props.get()), 9u);
    props = Import(layers.at("never"), TWO_NAMES);
    // A prop with flag value 2 is not filed in cells at all. Its packed rectangle stays 0 and it
    // goes on the always list instead.
    EXPECT_EQ(props->propArray[0]->part.rect, 0u);
    EXPECT_EQ(props->alwaysList.Count(), 1u);
}

// Props of radii past the map over a map of 127 chunks a side (254 x 254 cells): 65 fill
// 4,193,540 cells together and load, a 66th is refused; a prop's re-filing by its model's bounds
// past the limit keeps the filing it had.
TEST(Props, ImportRefusesPropsPastThePartitionsFilings) {
    // Each wide prop covers the whole map, 254 * 254 = 64,516 cells. 65 of them leave 764 cells of
    // the limit of 4,194,304, which is room for the small prop but not for another wide one.
    const auto layers = Layers(R"PY(
wide = dict(name=0, pos=(100.0, 100.0, 0.0), radius=1e30)
small = dict(name=0, pos=(100.0, 100.0, 0.0), radius=10.0)
files['65'] = w.bloated([wide] * 65 + [small])
files['66'] = w.bloated([wide] * 66)
)PY");
    const f32 largest[4] = {0.0f, 0.0f, 127 * 3072.0f, 127 * 3072.0f};
    // The import has its own lambda because the Import helper is tied to the smaller PROPS_RECT.
    auto      import     = [&](const char* name) {
        const Bytes& bytes = layers.at(name);
        return PropsPtr(PrDataImport(largest, (u32)bytes.size(), bytes.data(), TWO_NAMES, 0));
    };
    MapLogCapture log;
    EXPECT_FALSE(import("66"));
    // The index in the message counts from zero, so prop 65 is the 66th.
    EXPECT_TRUE(log.Has("Props: import failed: prop 65 would take the props past 4194304 cells"));
    PropsPtr props = import("65");
    ASSERT_TRUE(props);
    IProps::Prop* prop = props->propArray[65];
    const u32     rect = prop->part.rect;
    // The small prop reaches from 90 to 110, inside cell 0, so its exclusive end is 1.
    EXPECT_EQ(PartitionUnpackRect(rect).x1, 1u);
    // The 65 wide props hold 4,193,540 cells, and another 64,516 would make 4,258,056, past the
    // limit. The insert answers false and must leave the old rectangle in place.
    EXPECT_FALSE(IPrPartitionInsert(props.get(), prop, 1e30f));
    EXPECT_EQ(prop->part.rect, rect);
    // Shrinking a wide prop to one cell gives back 64,515 cells. The same insert that was refused
    // above then fits, which shows that re-filing releases what a prop held before.
    EXPECT_TRUE(IPrPartitionInsert(props.get(), props->propArray[0], 10.0f));
    EXPECT_TRUE(IPrPartitionInsert(props.get(), prop, 1e30f));
}

// ---- Bloat ------------------------------------------------------------------------------------------

// The bloat equals the writer's expectation bit for bit: orientations of random angle triples,
// scale codes, outlines, model collision points of two files (one group each, portals), radii.
TEST(Props, BloatMatchesTheIndependentWriter) {
    ModelFiles files;
    // File a carries two radii, 99 and 37.5, and the expectation below uses 37.5. The vertices are
    // repeated in the next Python body, because the writer computes its expectation from them, so
    // both copies must be changed together.
    const auto models = Layers(R"PY(
files['a'] = w.collision_file([(0, 1, 0, 0, 10.25, -3.5, -7.0), (1, 1, 0, 0, 55.5, 20.0, -1.0), (1, 3, 2, 1, -40.0, 8.0, 0.0),
                               (0, 1, 1, 0, 12.0, 12.0, 0.0), (0, 3, 0, 0, 90.0, 12.0, 0.0)], [(1, 99.0, 0, 0), (0, 37.5, 0, 0)])
files['b'] = w.collision_file([(2, 1, 0, 0, 1.5, 2.5, 3.5), (2, 3, 0, 0, -1.5, 2.5, 0.0)], [(3, 12.0, 0, 0)])
)PY");
    const std::u16string names = Names({files.Add("props-a", models.at("a")), files.Add("props-b", models.at("b"))});
    // The fixed seed makes every run compare the same props. Two props are added by hand so that
    // the scale codes 0 and 255 at the ends of the range are met for certain. The [:-5] cuts the
    // end record, one tag byte and four length bytes, so that the texture record can go in before
    // a new end.
    const auto layers = Layers(R"PY(
import random, struct
rng = random.Random(7)
models = [([(0, 1, 0, 0, 10.25, -3.5, -7.0), (1, 1, 0, 0, 55.5, 20.0, -1.0), (1, 3, 2, 1, -40.0, 8.0, 0.0),
            (0, 1, 1, 0, 12.0, 12.0, 0.0), (0, 3, 0, 0, 90.0, 12.0, 0.0)], 37.5),
          ([(2, 1, 0, 0, 1.5, 2.5, 3.5), (2, 3, 0, 0, -1.5, 2.5, 0.0)], 12.0)]
props = []
for i in range(300):
    props.append(dict(name=i % 2, pos=(rng.uniform(0, 12000), rng.uniform(0, 12000), rng.uniform(-500, 500)),
                      angles=(rng.randrange(256), rng.randrange(256), rng.randrange(256)), scale=rng.randrange(256),
                      flags=rng.choice([0, 0, 0, 1, 2, 64]),
                      offsets=[(rng.randrange(-300, 300), rng.randrange(-300, 300)) for _ in range(rng.randrange(4))]))
props += [dict(name=0, pos=(50.0, 60.0, 0.0), scale=0), dict(name=1, pos=(70.0, 80.0, 0.0), scale=255, angles=(0, 0, 64))]
files['stripped'] = w.stripped(props, keys=[(3, 1), (4, 0)], textures=[(1, 0)])
files['expected'] = w.expected_bloat(props, models, keys=[(3, 1), (4, 0)])[:-5]
files['expected'] += w.envelope(6, w.textures_body([(1, 0)]), 'bloat') + w.envelope(255, b'', 'bloat')
orient = bytearray()
triples = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(10000)]
files['triples'] = w.stripped([dict(name=0, pos=(0.0, 0.0, 0.0), angles=t) for t in triples])
for t in triples:
    f, u = w.orientation(t)
    orient += struct.pack('<6f', *f, *u)
files['orient'] = bytes(orient)
)PY");
    bool        ok       = false;
    const Bytes bloated  = Bloat(layers.at("stripped"), names.c_str(), &ok);
    ASSERT_TRUE(ok);
    const Bytes& expected = layers.at("expected");
    // The sizes are compared first, so the loop stays inside both arrays and can name the first
    // byte that differs.
    ASSERT_EQ(bloated.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(bloated[i], expected[i]) << "byte " << i;

    // 10,000 angle triples, one prop each, in one layer.
    const Bytes&         orient = layers.at("orient");
    // An empty model file gives no collision data, so this layer tests the orientations alone.
    const std::u16string one    = Names({files.Add("props-none", Bytes{})});
    TArray<u8>           out;
    ASSERT_TRUE(PrDataBloat((u32)layers.at("triples").size(), layers.at("triples").data(), one.c_str(), nullptr, &out));
    for (u32 t = 0; t < 10000; ++t) {
        PrBloatedProp record;
        // The first prop starts 12 bytes into the bloated layer, and the records follow each other
        // at a fixed size, so prop t is found by multiplication.
        PrBloatedPropRead(out.Ptr() + 5 + 5 + 2 + PR_BLOATED_PROP_BYTES * t, &record);
        const f32 got[6] = {record.forward.x, record.forward.y, record.forward.z, record.up.x, record.up.y, record.up.z};
        // Comparing the 24 bytes, six floats in the writer's order of forward then up, demands
        // equal bits. A float comparison would let 0 and -0 pass as the same.
        ASSERT_EQ(std::memcmp(got, orient.data() + 24 * t, 24), 0) << "triple " << t;
    }
}

// A default archive, as the client always has: archive-id names are looked up in it.
class PropsBloat : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        u32 error = 0;
        m_archive = ArchiveOpen(WidePath("Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        ASSERT_NE(m_archive, nullptr);
        ArchiveSetDefault(m_archive);
    }
    void TearDown() override {
        // The archive is closed before the base class tears down its folder, the reverse of the
        // order in SetUp.
        HandleClose(m_archive);
        TempDirTest::TearDown();
    }
    HArchive m_archive = nullptr;
};

TEST_F(PropsBloat, Rows) {
    ModelFiles files;
    const auto models = Layers(R"PY(
files['line'] = w.collision_file([(1, 0, 0, 0, 0.0, 0.0, 0.0), (1, 0, 0, 0, 5.0, 1.0, 0.0), (1, 2, 0, 0, 10.0, 0.0, 0.0)])
files['bend'] = w.collision_file([(1, 0, 0, 0, 0.0, 0.0, 0.0), (1, 0, 0, 0, 4.0466, 2.0, 0.0), (1, 2, 0, 0, 8.09320641, 0.0, 0.0)])
files['close'] = w.collision_file([(0, 1, 0, 0, 0.1, 0.1, 0.0), (0, 3, 0, 0, 0.2, 0.2, 0.0)])
files['groups'] = w.collision_file([(1, 1, 0, 0, 0.0, 0.0, 0.0), (2, 1, 0, 0, 1.0, 0.0, 0.0), (3, 3, 0, 0, 2.0, 0.0, 0.0)])
files['portal-last'] = w.collision_file([(0, 5, 1, 0, 0.0, 0.0, 0.0)])
)PY");
    char16_t archiveId[FILE_ID_PATH_CHARS];
    // This id is not put into the archive by the test, so the name stands for a model that cannot
    // be found. It is the last of six names, index 5, which makes index 6 the first one past the
    // list.
    MakeArchiveFilePath(0x1234, archiveId);
    const std::u16string names =
        Names({files.Add("props-line", models.at("line")), files.Add("props-bend", models.at("bend")),
               files.Add("props-close", models.at("close")), files.Add("props-groups", models.at("groups")),
               files.Add("props-portal", models.at("portal-last")), archiveId});
    const auto layers = Layers(R"PY(
files['empty'] = w.stripped([])
files['empty-expected'] = w.bloated([])
files['line'] = w.stripped([dict(name=0, pos=(0.0, 0.0, 0.0), scale=127)])
files['bend'] = w.stripped([dict(name=1, pos=(0.0, 0.0, 0.0), scale=127)])
files['close'] = w.stripped([dict(name=2, pos=(0.0, 0.0, 0.0), scale=127)])
files['groups'] = w.stripped([dict(name=3, pos=(0.0, 0.0, 0.0)), dict(name=3, pos=(50.0, 0.0, 0.0))])
files['marked'] = w.stripped([dict(name=3, pos=(0.0, 0.0, 0.0), flags=1)])
files['portal-last'] = w.stripped([dict(name=4, pos=(0.0, 0.0, 0.0))])
files['missing'] = w.stripped([dict(name=5, pos=(0.0, 0.0, 0.0))])
files['name-past'] = w.stripped([dict(name=6, pos=(0.0, 0.0, 0.0))])
files['short'] = w.stripped([dict(name=0, pos=(0.0, 0.0, 0.0))])[:-9]
files['bad-texture'] = w.stripped([], textures=[], reserved=1)
files['v19'] = w.stripped([], version=19)
files['no-end'] = w.stripped([], end=False)
)PY");
    bool ok = false;
    EXPECT_EQ(Bloat(layers.at("empty"), names.c_str(), &ok), layers.at("empty-expected"));
    EXPECT_TRUE(ok);
    for (const char* bad : {"name-past", "short", "bad-texture", "v19", "no-end"}) {
        MapLogCapture log;
        Bloat(layers.at(bad), names.c_str(), &ok);
        EXPECT_FALSE(ok) << bad;
        EXPECT_TRUE(log.Has("Props: bloat failed")) << bad;
    }

    // The group table has an entry 0 ahead of the numbered groups: one group gives 2 entries, and
    // two props with three groups each give 1 + 6 = 7. A model that uses only group 0 adds none.
    struct Row {
        const char* layer;
        u32         points;
        u32         groups;  // group table entries
    } rows[] = {
        {"line", 2, 2},   // the middle vertex lies 1.0 off the line: dropped
        {"bend", 3, 2},   // 2.0 off: kept (on a line whose table reciprocal root is not below the exact one)
        {"close", 1, 0},  // two vertices round to one point
        {"groups", 6, 7}, // groups 1-3 and 4-6
        {"marked", 0, 0}, // flag bit 0: no model collision
        {"portal-last", 1, 0},
        {"missing", 0, 0},
    };
    for (const Row& row : rows) {
        MapLogCapture log;
        // The bloat is read back through the import with keep 1, since the points, portals and
        // groups are not kept otherwise.
        const Bytes bloated = Bloat(layers.at(row.layer), names.c_str(), &ok);
        ASSERT_TRUE(ok) << row.layer;
        PropsPtr props = Import(bloated, names.c_str(), 1);
        ASSERT_TRUE(props) << row.layer;
        TArray<PrCollisionPoint> points;
        TArray<float2>           portals;
        PrGetCollisionData(props.get(), &points, &portals);
        EXPECT_EQ(points.Count(), row.points) << row.layer;
        u32        count = 0;
        const u16* table = PrGetGroups(props.get(), &count);
        EXPECT_EQ(count, row.groups) << row.layer;
        if (!strcmp(row.layer, "groups")) {
            // Groups 1 to 3 belong to prop 0 and groups 4 to 6 to prop 1.
            for (u32 g = 1; g <= 6; ++g)
                EXPECT_EQ(table[g], g <= 3 ? 0u : 1u) << g;
            // Point 3 is the first point of the second prop. Its group is 1 in the model and is
            // moved up by the three groups of the first prop, giving 4.
            EXPECT_EQ(points[3].group, 4u);
        }
        if (!strcmp(row.layer, "portal-last")) {
            // The vertex opens a portal, but no point follows it to be the other end. The point is
            // kept, the portal is left out and the log says so.
            EXPECT_EQ(portals.Count(), 0u);
            EXPECT_TRUE(log.Has("is the last collision point"));
        }
        // A model that is not found does not fail the bloat: the prop is still written, without
        // collision points, and the log names the file.
        if (!strcmp(row.layer, "missing")) {
            EXPECT_TRUE(log.Has("Prop FileExists: "));
        }
    }
}

// Portal numbers and far-side groups are 16 bits in a collision point: 257 props whose models
// number portals or groups up to 255 reach 65535 exactly; a 258th fails the bloat instead of
// wrapping onto the numbers of the first props.
TEST(Props, BloatFailsPortalNumbersPast16Bits) {
    ModelFiles files;
    const auto models = Layers(R"PY(
files['portals'] = w.collision_file([(0, 1, 255, 0, 0.0, 0.0, 0.0), (0, 3, 0, 0, 10.0, 0.0, 0.0)])
files['sides'] = w.collision_file([(255, 1, 1, 255, 0.0, 0.0, 0.0), (255, 3, 0, 0, 10.0, 0.0, 0.0)])
)PY");
    const std::u16string names =
        Names({files.Add("props-portals", models.at("portals")), files.Add("props-sides", models.at("sides"))});
    // Every prop moves the numbers of the next by 255, so 257 props reach 257 * 255 = 65535 and
    // 258 would reach 65790, more than 16 bits hold.
    const auto layers = Layers(R"PY(
for name in (0, 1):
    for count in (257, 258):
        files[f'{name}-{count}'] = w.stripped([dict(name=name, pos=(float(i), 0.0, 0.0), scale=127) for i in range(count)])
)PY");
    for (const char* model : {"0", "1"}) {
        bool ok = false;
        {
            MapLogCapture log;
            Bloat(layers.at(std::string(model) + "-258"), names.c_str(), &ok);
            EXPECT_FALSE(ok) << model;
            EXPECT_TRUE(log.Has("Props: bloat failed: portal numbers past 65535")) << model;
        }
        const Bytes bloated = Bloat(layers.at(std::string(model) + "-257"), names.c_str(), &ok);
        ASSERT_TRUE(ok) << model;
        PropsPtr props = Import(bloated, names.c_str(), 1);
        ASSERT_TRUE(props) << model;
        TArray<PrCollisionPoint> points;
        TArray<float2>           portals;
        PrGetCollisionData(props.get(), &points, &portals);
        ASSERT_EQ(points.Count(), 2u * 257) << model;
        // Each prop gives two points, so the first point of the last prop, index 256, is at 2 *
        // 256. It carries the highest number of the layer.
        const PrCollisionPoint& last = points[2 * 256];
        // The first model numbers its portals up to 255 and the second its far-side groups, so a
        // different field reaches the limit in each case. The failure message is the same for
        // both.
        EXPECT_EQ(model[0] == '0' ? last.portal : last.otherGroup, 0xFFFFu) << model;
    }
}

// Every prop adds its model's collision vertices: a layer whose props and models would give more
// than PR_COLLISION_POINTS_MAX points fails the bloat before it makes any, instead of taking
// memory by the prop (65,535 props of a model of 65,536 vertices asked for 100 GB).
TEST(Props, BloatFailsPastTheCollisionPointBound) {
    ModelFiles files;
    const auto models = Layers(R"PY(
files['heavy'] = w.collision_file([(0, 0, 0, 0, float(i % 256), float(i // 256) * (i % 3), 0.0) for i in range(65536)])
)PY");
    const std::u16string names = Names({files.Add("props-heavy", models.at("heavy"))});
    // The division rounds down, so one more prop is the smallest count whose 65536 vertices each
    // go past the limit. Deriving it from the constant keeps the test right when the limit
    // changes.
    const u32 props = PR_COLLISION_POINTS_MAX / 65536 + 1;
    const auto layers = Layers("files['over'] = w.stripped([dict(name=0, pos=(float(i), 0.0, 0.0), scale=127) for i in "
                               "range(" + std::to_string(props) + ")])\n");
    MapLogCapture log;
    // Starting from true makes the false below the answer of the bloat and not a leftover.
    bool ok = true;
    Bloat(layers.at("over"), names.c_str(), &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(log.Has("Props: bloat failed: the props' collision points would pass"));
}
