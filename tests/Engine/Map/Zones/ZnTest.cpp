/*
 * Checks the zone layer of a map end to end: the registry of definitions, model and texture
 * records, the trees and cell classes built from zone polygons, and the layer data itself. Layer
 * bytes take two steps, from Stripped through ZnDataBloat to Bloated, then through ZnDataImport
 * into a Zones object that holds definitions, models and zones. Expected bytes and trees come
 * largely from independent Python peers run by the helpers, so the C++ code is not compared only
 * with itself. Log lines are part of what is checked: MapLogCapture gathers them and Take empties
 * it, so a count covers only the lines since the last Take. The test through the map core installs
 * process-wide handlers and has to remove them at its end.
 */
#include "Engine/Map/Zones/Zones.h"
#include "ZnTestKit.h"

#include "Base/Rtl/Rand.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"
#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Layers made by the independent writer: body sets `layer` to a w.Layer; the result holds its
// Stripped and Bloated bytes and its dependency names.
struct Layer {
    // The bytes keep the two forms apart because the tests feed stripped to the bloat and bloated
    // straight to the import, or compare the bloat's output with it.
    Bytes          stripped, bloated;
    std::u16string names;  // each name terminated, an empty name at the end
};

// The body runs as Python with the writer at hand as w and must leave its result in `layer`; the
// lines appended here turn that into three files, which come back as bytes.
Layer MakeLayer(const std::string& body) {
    MapFileSet files = PythonWriterFiles(VY_TEST_PEERS_DIR, "zone_writer",
                                         body + "\nfiles['s'] = layer.stripped()\nfiles['b'] = layer.bloated()\n"
                                                "files['n'] = layer.names()\n");
    Layer layer;
    layer.stripped = files["s"];
    layer.bloated  = files["b"];
    const Bytes& n = files["n"];
    // Names arrive as little-endian UTF-16, two bytes to a unit: 0x67 0x00 becomes u'g'. The bound
    // i + 1 keeps a stray last byte from being read as half a pair.
    for (size_t i = 0; i + 1 < n.size(); i += 2)
        layer.names.push_back((char16_t)(n[i] | n[i + 1] << 8));
    return layer;
}

// The default name list is a single terminator, which reads as a list whose first name is empty,
// so a layer without variants needs no names. The result is null when the import refuses the data.
ZonesPtr Import(const Bytes& bloated, const std::u16string& names = std::u16string(1, 0)) {
    return ZonesPtr(ZnDataImport(MAP_RECT, 0, (u32)bloated.size(), bloated.data(), names.c_str()));
}

// Success is reported through ok and not by the returned bytes, so callers must look at ok before
// they use them. The bytes are copied out of the array, which ends with this call.
Bytes Bloat(const Bytes& stripped, bool* ok) {
    TArray<u8> out;
    *ok = ZnDataBloat(MAP_RECT, 0, (u32)stripped.size(), stripped.data(), &out);
    return Bytes(out.Ptr(), out.Ptr() + out.Count());
}

// The nine arrays of one definition, as the layer data holds them.
struct DefBytes {
    // The arrays lie back to back without padding. With 2 entries the five 4-byte arrays take 40
    // bytes and the patterns 2 more, so the variant counts start at offset 42, which is not
    // aligned for a u32.
    Bytes bytes;
    // a is the number of entries and d the sum of their variant counts; together they fix where
    // each array starts, so they must match what was put into bytes.
    u32   a = 0, d = 0;

    // Appends the value's own bytes, so the argument's type decides the width: a u8 pattern takes
    // one byte and 1.0f takes four, where a plain 1.0 would take eight and shift the arrays after
    // it.
    template <class T>
    void Put(T value) {
        const u8* p = (const u8*)&value;
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    // Entries {radius, fade class, scale, pattern, variant count}; thresholds and flags zero.
    struct Row {
        f32 radius;
        u32 fadeClass;
        f32 scale;
        u8  pattern;
        u32 variants;
    };
    // The order of the loops is the layout: fade classes, radii, spacings, densities, scales,
    // patterns, variant counts, then one threshold and one flag word per variant. Variant i gets
    // threshold 1.0 and flag i, counted across all entries, so a reader that starts an entry at
    // the wrong variant is caught by its flag.
    explicit DefBytes(const std::vector<Row>& rows) {
        a = (u32)rows.size();
        for (const Row& r : rows)
            Put(r.fadeClass);
        for (const Row& r : rows)
            Put(r.radius);
        for (u32 i = 0; i < a; ++i)
            Put(1.0f);  // spacing
        for (u32 i = 0; i < a; ++i)
            Put(0.5f);  // density
        for (const Row& r : rows)
            Put(r.scale);
        for (const Row& r : rows)
            Put(r.pattern);
        for (const Row& r : rows) {
            Put(r.variants);
            d += r.variants;
        }
        for (u32 i = 0; i < d; ++i)
            Put(1.0f);
        for (u32 i = 0; i < d; ++i)
            Put(i);
    }
    // The result is made from the address of bytes, so this object has to outlive its use. A
    // further Put could move the storage and leave earlier arrays pointing at freed memory.
    ZnDefArrays Arrays() const { return ZnDefArraysAt(bytes.data(), a, d); }
};

// n names "name0", "name1", ... back to back.
std::u16string Names(u32 n, const char* stem = "name") {
    // The number is appended to the stem, so Names(2) is "name0", "name1" and then the empty name
    // that ends the list. Distinct names show which variant received which one.
    std::u16string out;
    for (u32 i = 0; i < n; ++i) {
        for (const char* c = stem; *c; ++c)
            out.push_back((char16_t)*c);
        for (char c : std::to_string(i))
            out.push_back((char16_t)c);
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// The names back to back, each terminated, with an empty name at the end.
std::u16string List(std::initializer_list<const char*> names) {
    std::u16string out;
    for (const char* name : names) {
        for (const char* c = name; *c; ++c)
            out.push_back((char16_t)*c);
        out.push_back(0);
    }
    out.push_back(0);
    return out;
}

// The set keeps a pointer to defs, so defs is declared first: members are built in this order and
// destroyed in reverse, and the definitions outlive the zones that may refer to them.
struct ZoneSetFixture {
    ZnDefSet  defs;
    ZnZoneSet set{&defs, MAP_RECT, false};

    // ZN_CELL_OFFSET_COMPUTE together with a null rectangle asks Create to work out the cell
    // rectangle and classes itself, where an import hands over those stored in the layer.
    IZones::Zone* Add(const std::vector<float2>& v) {
        return set.Create(0, (u32)v.size(), v.data(), 0, 0.0f, ZN_CELL_OFFSET_COMPUTE, nullptr);
    }
};

}  // namespace

// ---- Definitions and registries ------------------------------------------------------------------

TEST(ZnDef, LevelsAndFadeStartsFollowTheRadiusDetailAndClass) {
    // The rows sit just below a bound and on it: 9.59 is still level 0 and 9.6 is already level 1,
    // so a bound belongs to the level above. Level 4 has no upper bound, as 1000 shows.
    const struct {
        f32 radius;
        u32 level;
    } levels[] = {{0.0f, 0}, {9.59f, 0}, {9.6f, 1}, {19.19f, 1}, {19.2f, 2}, {76.79f, 3}, {76.8f, 4}, {1000.0f, 4}};
    for (const auto& row : levels)
        EXPECT_EQ(ZnDefLevel(row.radius), row.level) << row.radius;

    // A fade start is the level's range less a length set by the class: 500 for class 0, 1000 for
    // class 1, 2000 for class 2. Level 3 with class 2 gives 12288 - 2000 = 10288. When less than
    // half the range would remain, half is used, so 1920 - 2000 becomes 960.
    const struct {
        u32 level, fadeClass, detail;
        f32 start;
    } fades[] = {
        {0, 2, 1, 960.0f},     // 1920 - 2000 below half the range
        {4, 0, 1, 14860.0f},   // 15360 - 500
        {0, 0, 2, 7180.0f},    // ground cover at detail 2: 3840 x 2 - 500
        {1, 1, 2, 7832.0f},    // 2 x 4416 - 1000
        {2, 7, 1, 6296.0f},    // an unknown class counts as 1
        {3, 2, 1, 10288.0f},
    };
    for (const auto& row : fades)
        EXPECT_EQ(ZnDefFadeStart(row.level, row.fadeClass, row.detail), row.start)
            << row.level << " " << row.fadeClass << " " << row.detail;
}

TEST(ZnDef, CreateLaysOutEntriesAndReusesTheLatestFreedId) {
    MapLogCapture  log;
    ZnDefSet       defs;
    // Two entries with 2 and 1 variants need three names, handed out in entry order: the first
    // entry takes name0 and name1, the second name2.
    const DefBytes two({{5.0f, 0, 0.1f, 1, 2}, {50.0f, 2, 0.5f, 4, 1}});
    const auto     names = Names(3);
    ZnDef*         def   = defs.Create(7, nullptr, two.a, two.Arrays(), names.c_str(), 1);
    ASSERT_EQ(defs.Get(7), def);
    EXPECT_EQ(def->id, 7u);
    ASSERT_EQ(def->entryCount, 2u);
    const ZnDefEntry& e0 = def->entries[0];
    const ZnDefEntry& e1 = def->entries[1];
    EXPECT_EQ(e0.level, 0u);
    EXPECT_EQ(e1.level, 3u);
    EXPECT_EQ(e1.pattern, 4u);
    EXPECT_EQ(e1.scale, 0.5f);
    EXPECT_EQ(e1.fadeStart, 10288.0f);  // 12288 - 2000
    ASSERT_EQ(e0.variantCount, 2u);
    EXPECT_EQ(Narrow(e0.names[0]), "name0");
    EXPECT_EQ(Narrow(e0.names[1]), "name1");
    EXPECT_EQ(Narrow(e1.names[0]), "name2");
    // Flags were numbered over both entries, so the second entry's first flag is 2. Its thresholds
    // likewise follow directly after the first entry's two, in one shared array.
    EXPECT_EQ(e1.flags[0], 2u);
    EXPECT_EQ(e1.thresholds, e0.thresholds + 2);
    // Create leaves the model record pointers null and the per-variant fades at zero.
    EXPECT_EQ(e1.records[0], nullptr);
    EXPECT_EQ(e1.variantFade[0], 0.0f);
    EXPECT_TRUE(log.Take().empty());

    // Every variant count 0: the definition is made, the zero-models line logged once.
    const DefBytes none({{5.0f, 0, 0.0f, 0, 0}, {90.0f, 0, 0.0f, 0, 0}});
    // An id of 0 asks the set to choose one. With 7 taken explicitly and nothing freed yet, the
    // next is 8 and not 1.
    ZnDef*         empty = defs.Create(0, nullptr, none.a, none.Arrays(), u"", 1);
    EXPECT_EQ(empty->id, 8u);
    const auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Zone id #8 has zero models"), std::string::npos) << lines[0];

    // Referenced definitions survive a purge; the freed ids come back latest first.
    ZnDef* third = defs.Create(0, nullptr, none.a, none.Arrays(), u"", 1);
    EXPECT_EQ(third->id, 9u);
    // Purge removes definitions without references, and a new definition starts with none, so this
    // reference is what keeps id 7 alive while 8 and 9 go.
    defs.AddRef(def);
    const u32 changes = defs.ChangeCount();
    defs.Purge();
    EXPECT_EQ(defs.Get(7), def);
    EXPECT_EQ(defs.Get(8), nullptr);
    EXPECT_EQ(defs.Get(9), nullptr);
    // The change counter rises once for each removed definition, here two, and not once for the
    // whole purge.
    EXPECT_EQ(defs.ChangeCount(), changes + 2);
    // Of the two freed ids, 9 was freed last and comes back first. Id 8 is then taken by an
    // explicit request, so the next free choice has to pass over it and go on to 10.
    EXPECT_EQ(defs.Create(0, nullptr, none.a, none.Arrays(), u"", 1)->id, 9u);
    // A freed id taken explicitly is not handed out again.
    EXPECT_EQ(defs.Create(8, nullptr, none.a, none.Arrays(), u"", 1)->id, 8u);
    EXPECT_EQ(defs.Create(0, nullptr, none.a, none.Arrays(), u"", 1)->id, 10u);
    // Gives back the reference taken before the purge.
    defs.Release(def);

    // A named definition is found by its name in any case.
    ZnDef* named = defs.Create(0, u"Meadow", none.a, none.Arrays(), u"", 1);
    // Only the lookup ignores case; the stored name keeps the spelling it was given.
    EXPECT_EQ(defs.Find(u"MEADOW"), named);
    EXPECT_EQ(Narrow(named->name), "Meadow");
}

// Only entries of level 0 count as ground cover. The radius 30 entry has a higher level, so "tree"
// is left out, while radii 5 and 1 qualify. Duplicates are found without regard to case and the
// first spelling wins: "Moss" from definition 1 hides "MOSS" from definition 2.
TEST(ZnDef, GroundCoverNamesComeOnceInDefinitionOrder) {
    ZnDefSet       defs;
    const DefBytes first({{5.0f, 0, 0.0f, 0, 2}, {30.0f, 0, 0.0f, 0, 1}});
    const DefBytes second({{1.0f, 0, 0.0f, 0, 2}});
    const std::u16string n1 = List({"grass", "Moss", "tree"});
    const std::u16string n2 = List({"MOSS", "fern"});
    defs.Create(1, nullptr, first.a, first.Arrays(), n1.c_str(), 1);
    ZnDef* def2 = defs.Create(2, nullptr, second.a, second.Arrays(), n2.c_str(), 1);
    TArray<const char16_t*> names;
    defs.GetGroundCoverNames(false, &names);
    ASSERT_EQ(names.Count(), 3u);
    EXPECT_EQ(Narrow(names[0]), "grass");
    EXPECT_EQ(Narrow(names[1]), "Moss");
    EXPECT_EQ(Narrow(names[2]), "fern");
    // With the first argument true, only referenced definitions are listed. Definition 1 has no
    // reference and drops out, so "MOSS" is now the first of its kind and appears in its own
    // spelling.
    defs.AddRef(def2);
    names.Clear();
    defs.GetGroundCoverNames(true, &names);
    ASSERT_EQ(names.Count(), 2u);
    EXPECT_EQ(Narrow(names[0]), "MOSS");
    defs.Release(def2);
}

TEST(ZnModelSet, ShapeEntriesGiveDistancesAndTexturesKeepTheFirstSize) {
    // For kind 0 the distance is 2 x the second field x 5.2083335 / 0.767327, held between 3000
    // and 16000: 10 gives about 136 and is raised, 2000 gives about 27150 and is cut, 300 gives
    // about 4073 and stays. Bit 0x40 of the info flags alone sets noOcclusion, as the 0x3F row
    // shows. A shape of kind 9 changes nothing.
    const struct {
        std::vector<ZnShapeEntry> shapes;
        u32                       infoFlags;
        f32                       obstacle, size, lod;
        u32                       noOcclusion;
    } rows[] = {
        {{}, 0, 0, 0, 3000.0f, 0},
        {{{0, 10.0f, 4.0f, 0}}, 0, 0, 4.0f, 3000.0f, 0},          // 136 raised to 3000
        {{{0, 2000.0f, 100.0f, 0}}, 0x40, 0, 100.0f, 16000.0f, 1},  // capped
        {{{0, 300.0f, 50.0f, 0}}, 0x3F, 0, 50.0f, 600.0f * 5.2083335f / 0.767327f, 0},
        // A later kind-0 entry overrides the distance but not the size; kind 1 sets both.
        {{{0, 300.0f, 50.0f, 0}, {0, 10.0f, 7.0f, 0}, {1, 3.5f, 12.0f, 0}, {9, 1, 1, 1}}, 0, 3.5f, 12.0f, 3000.0f, 0},
    };
    for (const auto& row : rows) {
        // Each row starts from a new record, because ApplyShapes builds on what the record already
        // holds and the empty row expects the defaults.
        ZnModelRecord record;
        ZnModelSet::ApplyShapes(&record, row.infoFlags, row.shapes.data(), (u32)row.shapes.size());
        EXPECT_EQ(record.obstacleRadius, row.obstacle);
        EXPECT_EQ(record.size, row.size);
        EXPECT_FLOAT_EQ(record.lodDistance, row.lod);
        EXPECT_EQ(record.noOcclusion, row.noOcclusion);
    }

    ZnModelSet     models;
    ZnModelRecord* tree = models.FindModel(u"models/tree.mdl");
    // Both spellings must give the same record by address, not just an equal one.
    EXPECT_EQ(models.FindModel(u"MODELS/Tree.MDL"), tree);
    EXPECT_EQ(tree->lodDistance, 3000.0f);  // no model file opens: the defaults

    const char16_t* names[] = {u"grass", u"moss", u"GRASS", u"fern"};
    const u32       sizes[][2] = {{16, 8}, {32, 32}, {64, 64}, {8, 8}};
    // "GRASS" repeats "grass" and is dropped with its 64 x 64 size, so three records remain.
    // Ordinals start at 1 and count the records kept, which makes fern 3 although it is the fourth
    // name.
    models.SetTextures(4, names, sizes);
    EXPECT_EQ(models.TextureCount(), 3u);
    const ZnTextureRecord* grass = models.FindTexture(u"Grass");
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->ordinal, 1u);
    EXPECT_EQ(grass->width, 16u);
    EXPECT_EQ(models.FindTexture(u"fern")->ordinal, 3u);
    MapLogCapture   log;
    const char16_t* asked[] = {u"moss", u"clover"};
    u32             got[2][2];
    // A name without a record still gets a usable size: "clover" is answered with 8 x 8 and one
    // log line, while "moss" gives its stored 32 x 32.
    models.GetTextureSizes(2, asked, got);
    EXPECT_EQ(got[0][0], 32u);
    EXPECT_EQ(got[1][0], 8u);
    EXPECT_EQ(got[1][1], 8u);
    EXPECT_EQ(log.Take().size(), 1u);
    // A new set replaces the old records.
    models.SetTextures(1, names + 3, sizes);
    EXPECT_EQ(models.FindTexture(u"grass"), nullptr);
    EXPECT_EQ(models.FindTexture(u"fern")->ordinal, 1u);

    // Width and height are folded into one number, width x 10000 + height, so that one comparison
    // covers both: code 1 is 16 x 8 and reads 160008, code 15 is 2048 x 1024 and reads 20481024.
    u32 size[2];
    ZnTextureSize(0, size);
    EXPECT_EQ(size[0] * 10000 + size[1], 80008u);
    ZnTextureSize(1, size);
    EXPECT_EQ(size[0] * 10000 + size[1], 160008u);
    ZnTextureSize(15, size);
    EXPECT_EQ(size[0] * 10000 + size[1], 20481024u);
}

// ---- Shapes, trees and cell classes ----------------------------------------------------------------

TEST(ZnZoneBsp, ClockwiseInteriorIsInsideAndTheTreeIsTheSameEveryTime) {
    ZoneSetFixture           f;
    // With y pointing up, the first list runs clockwise and the second is the same triangle
    // reversed. The winding decides which side is the interior, so the point (20, 20) is inside
    // the first zone and outside the second.
    const std::vector<float2> cw  = {{0, 0}, {0, 100}, {100, 0}};
    const std::vector<float2> ccw = {{0, 0}, {100, 0}, {0, 100}};
    const IZones::Zone*      a   = f.Add(cw);
    const IZones::Zone*      b   = f.Add(ccw);
    const u32                afterTwo = f.set.NodeCount();
    // Zones append their nodes to one shared array, so the distance between two neighbouring roots
    // is the size of the first tree, at least one node for each of the three edges.
    EXPECT_GE((u32)(b->treeRoot - a->treeRoot), 3u);
    EXPECT_TRUE(f.set.PointInside(a, {20, 20}));
    EXPECT_FALSE(f.set.PointInside(a, {80, 80}));
    EXPECT_FALSE(f.set.PointInside(a, {-5, 20}));
    EXPECT_FALSE(f.set.PointInside(b, {20, 20}));
    // The centre (25, 25) is 25 from each axis and about 35 from the slanted edge x + y = 100, so
    // a radius of 5 fits and 30 does not.
    EXPECT_TRUE(f.set.CircleInside(a, {25, 25}, 5));
    EXPECT_FALSE(f.set.CircleInside(a, {25, 25}, 30));
    EXPECT_FALSE(f.set.CircleInside(b, {25, 25}, 5));

    bool touches = false, inside = false;
    // A segment is a start and a displacement, not two end points. The first runs from (10, 10) to
    // (30, 10) and stays inside; the second reaches x = 210 and leaves at x = 90; the third starts
    // beyond the triangle and moves farther away.
    f.set.ClassifySegment(a, {{10, 10}, {20, 0}}, &touches, &inside);
    EXPECT_TRUE(touches && inside);
    f.set.ClassifySegment(a, {{10, 10}, {200, 0}}, &touches, &inside);
    EXPECT_TRUE(touches && !inside);
    f.set.ClassifySegment(a, {{200, 10}, {20, 0}}, &touches, &inside);
    EXPECT_TRUE(!touches && !inside);

    // The same polygon in another set and after other zones: the same nodes.
    const std::vector<float2> poly = {{0, 0}, {-40, 300}, {50, 420}, {260, 380}, {200, 150}, {320, 30}, {150, -60}};
    const IZones::Zone*      here  = f.Add(poly);
    ZoneSetFixture           g;
    const IZones::Zone*      there = g.Add(poly);
    // Zone f already holds two triangles, so only the nodes added since afterTwo are compared with
    // the other set, whose single polygon owns all of its nodes.
    ASSERT_EQ(f.set.NodeCount() - afterTwo, g.set.NodeCount());
    for (u32 i = 0; i < g.set.NodeCount(); ++i) {
        ZnBspNode x = f.set.Nodes()[(u32)here->treeRoot + i];
        ZnBspNode y = g.set.Nodes()[(u32)there->treeRoot + i];
        // A child index of zero or more counts from the start of the shared array and depends on
        // what was added before, so the root is taken off. A negative index marks a child that is
        // no node and is the same wherever the tree lies.
        auto      rebase = [](i32 child, i32 root) { return child < 0 ? child : child - root; };
        // The first 16 bytes are the four floats of the node's line, compared bit for bit;
        // ordinary float comparison would let -0 pass for 0.
        EXPECT_EQ(std::memcmp(&x, &y, 16), 0) << i;
        EXPECT_EQ(rebase(x.front, here->treeRoot), rebase(y.front, there->treeRoot));
        EXPECT_EQ(rebase(x.back, here->treeRoot), rebase(y.back, there->treeRoot));
    }
}

// A segment crossing the root's line within 0.0001 of either end is not split.
TEST(ZnZoneBsp, SplitsOnlyWellInsideTheSegment) {
    // With the shuffle seeded with 0 the root of a quadrilateral's tree is edge r of 0..2.
    CRandom random;
    random.Seed(0);
    u32 order[3] = {0, 1, 2};
    for (u32 j = 0; j < 3; ++j) {
        const u32 k = random.Next() % 3;
        std::swap(order[j], order[k]);
    }
    const u32 r = order[0];
    // A quadrilateral whose root edge lies on the line y = 0 and whose edge after the next one
    // (r + 2, mod 4) runs from (x, -h) to (x, 1000 - h): the line y = 0 meets it at t = h / 1000.
    const struct {
        f32  h;
        bool split;
    } rows[] = {{0.05f, false}, {999.95f, false}, {10.0f, true}, {990.0f, true}};
    for (const auto& row : rows) {
        std::vector<float2> v(4);
        // Edge r runs from (1000, 0) to (0, 0) and so carries the line y = 0. With h = 0.05 the
        // crossing lies at t = 0.00005 and with 999.95 at 0.99995, both too near an end to split;
        // 10 and 990 give 0.01 and 0.99 and do split.
        v[r]           = {1000, 0};
        v[(r + 1) % 4] = {0, 0};
        v[(r + 2) % 4] = {-500, -row.h};
        v[(r + 3) % 4] = {-500, 1000 - row.h};
        ZoneSetFixture f;
        const IZones::Zone* zone = f.Add(v);
        const ZnBspNode&    root = f.set.Nodes()[zone->treeRoot];
        ASSERT_EQ(root.y, 0.0f);
        ASSERT_EQ(root.dy, 0.0f) << "root edge " << r;
        // Four edges make four nodes, and a split edge leaves a piece on either side of the root,
        // which adds one.
        EXPECT_EQ(f.set.NodeCount(), row.split ? 5u : 4u) << row.h;
    }
}

TEST(ZnZoneSet, CellClassesCoverTheWidenedRectangle) {
    ZoneSetFixture f;
    // Inside one cell, touching none of its edges: class 0 (its corner lies outside).
    const IZones::Zone* small = f.Add({{200, 200}, {200, 300}, {300, 300}, {300, 200}});
    // Cells are 192 units wide, so 200 to 300 lies in cell 1 alone. The rectangle's width is
    // rounded up to a multiple of 4, giving columns 1 to 5 with the end excluded, because four
    // cells share one byte and a row must fill whole bytes.
    EXPECT_EQ(small->cellRect[0], 1);
    EXPECT_EQ(small->cellRect[1], 1);
    EXPECT_EQ(small->cellRect[2], 5);
    EXPECT_EQ(small->cellRect[3], 2);
    for (i32 x = 1; x < 5; ++x)
        EXPECT_EQ(f.set.CellClass(small, x, 1), ZN_CELL_OUTSIDE) << x;

    // A box over 5 x 3 cells gets a rectangle 8 cells wide; the 3 extra columns are outside.
    // x from 10 to 950 covers cells 0..4, y from 10 to 560 cells 0..2.
    const IZones::Zone* box = f.Add({{10, 10}, {10, 560}, {950, 560}, {950, 10}});
    EXPECT_EQ(box->cellRect[0], 0);
    EXPECT_EQ(box->cellRect[2], 8);
    EXPECT_EQ(box->cellRect[3], 3);
    EXPECT_EQ(box->cellOffset, 1u);  // after the first zone's byte
    for (i32 y = 0; y < 3; ++y) {
        for (i32 x = 0; x < 8; ++x) {
            // Cells 1 to 3 of the middle row span 192 to 768 and clear the box's edges. Column 4
            // spans 768 to 960 and holds the edge at 950, so it is boundary, as are the cells
            // around the rim.
            const u32 want = x >= 5 ? ZN_CELL_OUTSIDE : (x >= 1 && x <= 3 && y == 1) ? ZN_CELL_INSIDE : ZN_CELL_BOUNDARY;
            EXPECT_EQ(f.set.CellClass(box, x, y), want) << x << "," << y;
        }
    }
    // The first zone's row of 4 cells takes 1 byte, the box's 8 x 3 cells take 8 / 4 x 3 = 6.
    EXPECT_EQ(f.set.CellClasses().Count(), 1u + 6u);

    // Clipped to the map; a zone wholly outside it keeps an empty rectangle.
    const IZones::Zone* outside = f.Add({{4000, 4000}, {4000, 4100}, {4100, 4100}});
    // An empty rectangle takes no class bytes, so the total stays at 7.
    EXPECT_EQ(outside->cellRect[2] - outside->cellRect[0], 0);
    EXPECT_EQ(f.set.CellClasses().Count(), 7u);
    // Coordinates far beyond the map on one side stay within the map's cells.
    const IZones::Zone* far = f.Add({{3.5e20f, 3.5e20f}, {3.5e20f, 3.6e20f}, {3.6e20f, 3.5e20f}});
    EXPECT_EQ(far->cellRect[0], 16);
    EXPECT_EQ(far->cellRect[2], 16);
    const IZones::Zone* huge = f.Add({{-1e30f, -1e30f}, {-1e30f, 1e30f}, {1e30f, 1e30f}, {1e30f, -1e30f}});
    EXPECT_EQ(huge->cellRect[0], -16);
    EXPECT_EQ(huge->cellRect[2], 16);
    EXPECT_EQ(huge->cellRect[3], 16);
    // Clipping comes before widening: 3000 falls in cell 15, the right side is cut to 16, and the
    // single column is then widened to four. The rectangle therefore ends at 19, beyond the map,
    // and code that walks it must allow for that.
    const IZones::Zone* edge = f.Add({{3000, -3500}, {3000, 3500}, {3500, 3500}, {3500, -3500}});
    EXPECT_EQ(edge->cellRect[0], 15);
    EXPECT_EQ(edge->cellRect[1], -16);
    EXPECT_EQ(edge->cellRect[2], 19);
    EXPECT_EQ(edge->cellRect[3], 16);
}

// ---- The layer ------------------------------------------------------------------------------------

TEST(ZnData, EmptyLayerBloatsToItsExactImageAndImportsUsable) {
    const Layer layer = MakeLayer("layer = w.Layer()");
    bool        ok    = false;
    const Bytes bloated = Bloat(layer.stripped, &ok);
    ASSERT_TRUE(ok);
    // After the 8-byte header, each record is a tag byte, a u32 length and that many bytes. An
    // empty definition or zone record still has length 4 for its count, while the ground-cover
    // count is a single byte and the last two records have length 0.
    const Bytes image = {0x20, 0x03, 0x22, 0x59, 10, 0, 0, 0,  // header
                         1, 4, 0, 0, 0, 0, 0, 0, 0,            // no definitions
                         2, 1, 0, 0, 0, 0,                     // the ground-cover record as it was
                         3, 4, 0, 0, 0, 0, 0, 0, 0,            // no zones
                         4, 0, 0, 0, 0,                        // no cell classes
                         255, 0, 0, 0, 0};
    EXPECT_EQ(bloated, image);
    EXPECT_EQ(bloated, layer.bloated);
    ZonesPtr zones = Import(bloated);
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->zones.Count(), 0u);
    // There is one slot even with no definition loaded.
    EXPECT_EQ(zones->defs.Slots(), 1u);
    EXPECT_EQ(zones->models.TextureCount(), 0u);
    EXPECT_EQ(zones->zones.CellClasses().Count(), 0u);
    // The address is only a mark to be found again; the test compares it and does not read through
    // it.
    ZnSetTerrain(zones.get(), (void*)0x10);
    EXPECT_EQ(zones->zones.terrain, (void*)0x10);
    ZonesPtr created(ZnCreate(MAP_RECT, 0x20));
    EXPECT_EQ(created->map.flags, 0x20u);
}

TEST(ZnData, ImportReadsDefinitionsTexturesZonesAndHeights) {
    MapLogCapture log;
    // The five zones probe the vertex limits: 101 vertices and 2 vertices are each skipped with a
    // log line, while 100 is still accepted. Three zones remain, and the import as a whole
    // succeeds. The float heights include halves of both signs, to pin down the rounding.
    const Layer   layer = MakeLayer(R"PY(
big = [(float(x), 0.0) for x in range(101)]
hundred = [(float(x), float(x * x) / 100.0) for x in range(100)]
defs = [w.Definition(3, [w.Entry(5.0, [('grass', 0.5, 1), ('moss', 1.0, 2)]),
                         w.Entry(40.0, [('tree', 1.0, 4)], pattern=2)]),
        w.Definition(9, [w.Entry(2.0, [('fern', 1.0, 0), ('GRASS', 1.0, 0), ('reed', 1.0, 0)])])]
zones = [w.Zone(3, 7, [(0, 0), (0, 100), (100, 0)], height=12.5, cell_rect=(0, 0, 4, 1)),
         w.Zone(0, 1, big, height=1.0),
         w.Zone(9, 255, hundred, height=-12.5, cell_offset=1, cell_rect=(-4, 0, 0, 2)),
         w.Zone(0, 2, [(0, 0), (1, 1)], height=0.0),
         w.Zone(0, 3, [(0, 0), (0, 10), (10, 0)], height=-0.4, cell_offset=3, cell_rect=(0, 0, 0, 0))]
# An odd count: the last size code is the low nibble of its byte, its high nibble ignored.
layer = w.Layer(defs, [(0, 3), (2, 15), (3, 1)], zones, cells=bytes([0xC0, 0x11, 0x22, 0xF0]))
)PY");
    ASSERT_FALSE(layer.bloated.empty());
    Bytes bloated = layer.bloated;
    // Noise in the high nibble of the last size-code byte (T = 3).
    u32 definitionBytes = 0;
    memcpy(&definitionBytes, bloated.data() + 9, 4);
    const size_t textures = 8 + 5 + definitionBytes;
    ASSERT_EQ(bloated[textures], 2u);
    ASSERT_EQ(bloated[textures + 5], 3u);
    // Past the record's 5-byte head come the count byte and three 4-byte name indices, then the
    // size codes, two to a byte. The second code byte holds only the third code, in its low
    // nibble; 0xE0 fills the unused half, and the import must still read code 1.
    bloated[textures + 5 + 1 + 12 + 1] |= 0xE0;
    ZonesPtr zones = Import(bloated, layer.names);
    ASSERT_NE(zones, nullptr);
    const auto lines = log.Take();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Zone vertex count exceeded 100");
    EXPECT_NE(lines[1].find("2 vertices"), std::string::npos) << lines[1];

    const ZnDef* def = zones->defs.Get(3);
    ASSERT_NE(def, nullptr);
    // The one reference is held by the zone that uses definition 3.
    EXPECT_EQ(def->refCount, 1u);
    EXPECT_EQ(Narrow(def->entries[1].names[0]), "tree");
    EXPECT_EQ(def->entries[1].pattern, 2u);
    EXPECT_EQ(def->entries[1].level, 3u);
    EXPECT_EQ(Narrow(zones->defs.Get(9)->entries[0].names[2]), "reed");

    // The textures by name index: grass (code 3), tree (15), fern (1).
    EXPECT_EQ(zones->models.TextureCount(), 3u);
    const ZnTextureRecord* grass = zones->models.FindTexture(u"grass");
    ASSERT_NE(grass, nullptr);
    EXPECT_EQ(grass->width * 10000 + grass->height, 320016u);
    EXPECT_EQ(zones->models.FindTexture(u"tree")->width, 2048u);
    // The layer gives an index into the list of all variant names: grass 0, moss 1, tree 2, fern
    // 3. The ordinal counts the texture records instead, so fern is third there.
    EXPECT_EQ(zones->models.FindTexture(u"fern")->ordinal, 3u);
    EXPECT_EQ(zones->models.FindTexture(u"fern")->width * 10000 + zones->models.FindTexture(u"fern")->height, 160008u);

    ASSERT_EQ(zones->zones.Count(), 3u);
    const IZones::Zone* first = zones->zones.Zone(0);
    EXPECT_EQ(first->def, def);
    EXPECT_EQ(first->seed, 7u);
    // Heights are rounded to whole numbers with halves away from zero: 12.5 becomes 13, -12.5
    // becomes -13 and -0.4 becomes 0.
    EXPECT_EQ(first->refHeight, 13.0f);
    // Each class takes two bits, the leftmost cell in the highest pair. The byte 0xC0 is 11 00 00
    // 00, so cell 0 has class 3.
    EXPECT_EQ(zones->zones.CellClass(first, 0, 0), 3u);
    const IZones::Zone* second = zones->zones.Zone(1);
    EXPECT_EQ(second->vertexCount, 100u);
    EXPECT_EQ(second->refHeight, -13.0f);
    EXPECT_EQ(second->cellOffset, 1u);
    // The second zone starts at byte 1 and has one byte per row. Row 1 is 0x22, or 00 10 00 10,
    // whose first pair is 0; row 0 is 0x11, or 00 01 00 01, whose last pair, for column -1, is 1.
    EXPECT_EQ(zones->zones.CellClass(second, -4, 1), 0u);
    EXPECT_EQ(zones->zones.CellClass(second, -1, 0), 1u);
    EXPECT_EQ(zones->zones.Zone(2)->refHeight, 0.0f);
    EXPECT_TRUE(zones->zones.PointInside(first, {10, 10}));
    // Entered into the partition: the zone's record names its cells.
    EXPECT_NE(first->partition.rect, 0u);
}

TEST(ZnData, BloatDecodesHeightsAndStoresTheCellClasses) {
    const Layer layer = MakeLayer(R"PY(
zones = [w.Zone(0, 1, [(0, 0), (0, 500), (500, 500), (500, 0)], q=0),
         w.Zone(0, 2, [(-1000, -1000), (-1000, -100), (-100, -1000)], q=32768),
         w.Zone(0, 3, [(0, 0), (5, 5)], q=100),
         w.Zone(0, 4, [(1000, 1000), (1000, 2500), (2600, 1000)], q=65535),
         w.Zone(0, 5, [(-2000.0, -2000.0 + 40 * k) for k in range(100)] + [(2000, 2000), (2000, -2000)], q=9)]
layer = w.Layer([], [], zones)
)PY");
    bool        ok = false;
    const Bytes once = Bloat(layer.stripped, &ok);
    ASSERT_TRUE(ok);
    // A second run over the same input has to give identical bytes, so nothing random or left over
    // from the first run may reach the output.
    EXPECT_EQ(Bloat(layer.stripped, &ok), once);
    ZonesPtr zones = Import(once);
    ASSERT_NE(zones, nullptr);
    // The bloat keeps five zones, but the import skips the one with 2 vertices and the one with
    // 102.
    ASSERT_EQ(zones->zones.Count(), 3u);
    // Rounded by the import: -25000, 0, and 65535 x 3125 / 4096 - 25000 = 24999.237...
    EXPECT_EQ(zones->zones.Zone(0)->refHeight, -25000.0f);
    EXPECT_EQ(zones->zones.Zone(1)->refHeight, 0.0f);
    EXPECT_EQ(zones->zones.Zone(2)->refHeight, 24999.0f);
    // Offsets rise in zone order and the last zone's classes end at the end of the cell classes.
    u32 end = 0;
    // The loop sees only the zones that were loaded, yet their offsets must join without gaps.
    // That holds only if the skipped two-vertex zone between them takes no class bytes either.
    for (u32 i = 0; i < zones->zones.Count(); ++i) {
        const IZones::Zone* zone = zones->zones.Zone(i);
        EXPECT_EQ(zone->cellOffset, end) << i;
        // Columns divided by 4 times rows is the zone's size in bytes, so the next zone should
        // start right there.
        end = zone->cellOffset + (u32)((zone->cellRect[2] - zone->cellRect[0]) / 4 * (zone->cellRect[3] - zone->cellRect[1]));
    }
    // The last zone, of 102 vertices, which the import leaves out, has no classes (nor an edge
    // tree: one of n crossing edges has up to n * n / 2 nodes).
    EXPECT_EQ(end, zones->zones.CellClasses().Count());
    // The square's inner cell (1, 1) is wholly inside; the import copied what the bloat computed.
    EXPECT_EQ(zones->zones.CellClass(zones->zones.Zone(0), 1, 1), ZN_CELL_INSIDE);
}

// Layers of the independent writer bloat to bytes that its reader parses into the same
// definitions, zones and heights, with cell classes that agree with the polygons.
TEST(ZnData, BloatRoundTripsThroughTheIndependentReader) {
    // This text runs twice, once to write the layer and once inside the check, so the generator's
    // fixed seed matters: without it the check would compare against other polygons. The angle
    // falls with k, which makes the polygons clockwise. The zone of 101 vertices is still expected
    // in the output, because the vertex limit is applied by the import and not by the bloat.
    const std::string build = R"PY(
import random
rnd = random.Random(5)
def polygon(cx, cy, n):
    import math
    pts = []
    for k in range(n):
        a = -2 * math.pi * k / n
        r = rnd.uniform(100, 700)
        pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
    return pts
defs = [w.Definition(1, [w.Entry(3.0, [('g%d' % i, 1.0, i) for i in range(3)], scale=0.0),
                         w.Entry(90.0, [('t', 1.0, 9)], fade_class=2, scale=0.5, pattern=4)], name='Meadow'),
        w.Definition(4, [], name='')]
zones = [w.Zone(1, 11, polygon(-1500, 200, 12), q=30000),
         w.Zone(4, 12, polygon(2900, 2900, 40), q=1),
         w.Zone(0, 13, [(float(x), float((x * 37) % 11)) for x in range(101)], q=2)]
layer = w.Layer(defs, [(0, 2), (2, 9)], zones)
)PY";
    const Layer layer = MakeLayer(build);
    bool        ok    = false;
    const Bytes bloated = Bloat(layer.stripped, &ok);
    ASSERT_TRUE(ok);
    // The bloated bytes travel to Python as hex digits inside the script text, two to a byte.
    std::string hex;
    for (u8 b : bloated) {
        static const char* const s_hex = "0123456789abcdef";
        hex += s_hex[b >> 4];
        hex += s_hex[b & 15];
    }
    // Vertices are passed through a 4-byte float before comparison, since Python keeps them as
    // doubles and would otherwise differ in the last places. Cell classes are tested against a
    // separate ray-casting test instead of the writer's own bytes. The second zone is excused from
    // having an inner cell because the map's corner cuts it.
    const std::string check = build + R"PY(
got = w.read_bloated(bytes.fromhex(')PY" + hex + R"PY('))
want = w.read_bloated(layer.bloated())
assert [d['id'] for d in got['definitions']] == [1, 4]
assert got['definitions'] == want['definitions'], 'definitions'
assert got['textures'] == want['textures'], 'textures'
assert len(got['zones']) == 3
for g, z in zip(got['zones'], zones):
    assert g['def_id'] == z.def_id and g['seed'] == z.seed
    assert g['height'] == w.height_of(z.q), (g['height'], z.q)
    assert g['vertices'] == [tuple(struct.unpack('<ff', struct.pack('<ff', *v))) for v in z.vertices]
    x0, y0, x1, y1 = g['cell_rect']
    assert (x1 - x0) % 4 == 0 and y1 >= y0
# The cells of the second zone, at the map's corner, are clipped to the map (x, y < 3072).
assert got['zones'][1]['cell_rect'][3] == 16, got['zones'][1]['cell_rect']
offsets = [z['cell_offset'] for z in got['zones']]
assert offsets == sorted(offsets) and offsets[0] == 0
last = got['zones'][-1]
assert last['cell_offset'] + (last['cell_rect'][2] - last['cell_rect'][0]) // 4 * (last['cell_rect'][3] - last['cell_rect'][1]) == len(got['cells'])
# A cell class 3 has its four corners inside the polygon (ray casting), class 0 none of its corners
# when the polygon has no vertex in the cell.
def inside(pts, x, y):
    c = False
    for i in range(len(pts)):
        (ax, ay), (bx, by) = pts[i], pts[i - 1]
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            c = not c
    return c
for n, g in enumerate(got['zones'][:2]):
    x0, y0, x1, y1 = g['cell_rect']
    seen = set()
    for cy in range(y0, y1):
        for cx in range(x0, x1):
            k = w.cell_class(got, g, cx, cy)
            seen.add(k)
            corners = [(cx * 192 + dx, cy * 192 + dy) for dx in (0, 192) for dy in (0, 192)]
            if k == 3:
                assert all(inside(g['vertices'], *p) for p in corners), (cx, cy)
            has_vertex = any(cx * 192 <= x <= cx * 192 + 192 and cy * 192 <= y <= cy * 192 + 192 for x, y in g['vertices'])
            if k == 0 and not has_vertex:
                assert not any(inside(g['vertices'], *p) for p in corners), (cx, cy)
    assert 1 in seen and (n == 1 or 3 in seen), seen
    assert 2 not in seen
print('checked')
)PY";
    // A failed assert in the script ends it before 'checked' is printed, so the last output line
    // stands for all the checks above.
    const std::vector<std::string> out = PythonOracleRun(
        std::string("import sys, struct\nsys.path.insert(0, '") + VY_TEST_PEERS_DIR + "')\nimport zone_writer as w\n" + check);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), "checked");
}

TEST(ZnData, DamagedLayersFailWithOneErrorLine) {
    // Each variant of base() changes one thing in a layer that loads. 'idlimit' also sets the
    // zone's definition to 0, so that the id 65536 is the only cause. 'rectpast' needs 2 class
    // bytes where there is 1, 'rectodd' has 3 columns, and 'recttall' has no columns at all but
    // 200,000,000 rows, which must be refused even though its cell count is 0.
    MapFileSet files = PythonWriterFiles(VY_TEST_PEERS_DIR, "zone_writer", R"PY(
def base(**k):
    return w.Layer([w.Definition(k.get('id', 2), [w.Entry(k.get('radius', 5.0), [('a', 1.0, 0), ('b', 1.0, 0)],
                                                          scale=k.get('scale', 0.1), pattern=k.get('pattern', 0))],
                                 variant_total=k.get('total'))],
                   k.get('tex', [(1, 0)]),
                   [w.Zone(k.get('zid', 2), 0, k.get('verts', [(0, 0), (0, 10), (10, 0)]), height=k.get('h', 1.0),
                           cell_offset=k.get('offset', 0), cell_rect=k.get('rect', (0, 0, 4, 1)))],
                   cells=b'\xC0', version=k.get('version', 10))
def variants(n):
    return w.Layer([w.Definition(1, [w.Entry(5.0, [('v%d' % i, 1.0, 0) for i in range(n)])])], [], [], cells=b'')
layers = {
  'good': base(), 'v256': variants(256),
  'version9': base(version=9), 'version11': base(version=11), 'idlimit': base(id=65536, zid=0),
  'scale': base(scale=0.6), 'scaleneg': base(scale=-0.01), 'radiusneg': base(radius=-100.0),
  'pattern': base(pattern=5), 'total': base(total=3),
  'v257': variants(257), 'texindex': base(tex=[(2, 0)]), 'unknown': base(zid=5), 'rectpast': base(rect=(0, 0, 4, 2)),
  'rectodd': base(rect=(0, 0, 3, 1)), 'rectneg': base(rect=(4, 0, 0, 1)),
  'recttall': base(rect=(0, -100000000, 0, 100000000)), 'rectfar': base(rect=(16, 0, 20, 1)), 'nan': base(verts=[(0, 0), (float('nan'), 10), (10, 0)]),
  'inf': base(h=float('inf')), 'compute': base(offset=0xFFFFFFFF),
  'dup': w.Layer([w.Definition(2, [w.Entry(5.0, [('a', 1.0, 0)])]), w.Definition(2, [w.Entry(5.0, [('b', 1.0, 0)])])], [], [], cells=b''),
}
for k, l in layers.items():
    files[k] = l.bloated()
    files[k + '.names'] = l.names()
files['nonames'] = layers['good'].bloated()
files['nonames.names'] = b'\0\0'
)PY");
    // Looks up the list that belongs to the key and joins its byte pairs; 'nonames' pairs the
    // bytes of the good layer with an empty list, so only the names are at fault.
    auto names = [&](const std::string& key) {
        const Bytes&   n = files[key + ".names"];
        std::u16string out;
        for (size_t i = 0; i + 1 < n.size(); i += 2)
            out.push_back((char16_t)(n[i] | n[i + 1] << 8));
        return out;
    };
    MapLogCapture log;
    for (const char* good : {"good", "v256"}) {
        ZonesPtr zones = Import(files[good], names(good));
        EXPECT_NE(zones, nullptr) << good;
        EXPECT_TRUE(log.Take().empty()) << good;
    }
    // Several of these lie one step past an accepted value: version 10 loads but 9 and 11 do not,
    // 256 variants load but 257 do not, and name index 2 is refused when the names are only 0 and
    // 1.
    for (const char* bad : {"version9", "version11", "idlimit", "scale", "scaleneg", "radiusneg", "pattern", "total",
                            "v257", "texindex", "unknown", "rectpast", "rectodd", "rectneg", "recttall", "rectfar", "nan", "inf", "compute",
                            "dup", "nonames"}) {
        EXPECT_EQ(Import(files[bad], names(bad)), nullptr) << bad;
        const auto lines = log.Take();
        // Exactly one line: the import has to stop at the first error and not report what follows
        // from it.
        EXPECT_EQ(lines.size(), 1u) << bad;
    }
    // Every shorter prefix of a good layer fails, reading nothing past it (the sanitizer sees).
    const Bytes& good = files["good"];
    for (size_t n = 0; n < good.size(); ++n) {
        // The prefix is copied to storage of its own size, so that a read past its end leaves the
        // allocation; a shortened size over the full buffer would hide it.
        const Bytes prefix(good.begin(), good.begin() + (ptrdiff_t)n);
        EXPECT_EQ(Import(prefix, names("good")), nullptr) << n;
    }
    // No data and no names at all is an error too, and must not be read through.
    EXPECT_EQ(ZnDataImport(MAP_RECT, 0, 0, nullptr, nullptr), nullptr);
    log.Take();
}

// Zones whose vertices lie past a map of 127 chunks a side (254 x 254 partition cells):
// 65 take 4,193,540 cells together and load, a 66th is refused.
TEST(ZnData, ImportRefusesZonesPastThePartitionsFilings) {
    MapFileSet files = PythonWriterFiles(VY_TEST_PEERS_DIR, "zone_writer", R"PY(
wide = w.Zone(0, 0, [(-1e30, -1e30), (-1e30, 1e30), (1e30, -1e30)])
files['65'] = w.Layer([], [], [wide] * 65).bloated()
files['66'] = w.Layer([], [], [wide] * 66).bloated()
)PY");
    // 127 x 3072 units a side makes 254 x 254 = 64,516 partition cells, and each zone's box covers
    // them all. 65 zones take 4,193,540, below the limit of 4,194,304, and one more would make
    // 4,258,056.
    const f32 largest[4] = {0.0f, 0.0f, 127 * 3072.0f, 127 * 3072.0f};
    MapLogCapture log;
    EXPECT_EQ(ZnDataImport(largest, 0, (u32)files["66"].size(), files["66"].data(), u"\0"), nullptr);
    // Zones are numbered from 0 in the message, so zone 65 is the 66th.
    EXPECT_TRUE(log.Has("Zones: damaged layer data (zone 65 would take the zones past 4194304 cells"));
    ZonesPtr zones(ZnDataImport(largest, 0, (u32)files["65"].size(), files["65"].data(), u"\0"));
    ASSERT_NE(zones, nullptr);
    EXPECT_EQ(zones->zones.Count(), 65u);
}

TEST(ZnData, DamagedStrippedLayersFailTheBloat) {
    const Layer layer = MakeLayer(R"PY(
layer = w.Layer([w.Definition(1, [w.Entry(5.0, [('a', 1.0, 0)])], name='Named')], [(0, 4)],
                [w.Zone(1, 0, [(0, 0), (0, 10), (10, 0)], q=5)])
)PY");
    bool ok = false;
    // The whole layer has to pass first, otherwise the failures below would prove nothing about
    // the damage.
    Bloat(layer.stripped, &ok);
    ASSERT_TRUE(ok);
    MapLogCapture log;
    for (size_t n = 0; n < layer.stripped.size(); ++n) {
        const Bytes prefix(layer.stripped.begin(), layer.stripped.begin() + (ptrdiff_t)n);
        Bloat(prefix, &ok);
        EXPECT_FALSE(ok) << n;
        // Each cut, including the one that leaves no bytes, must give exactly one line; Take also
        // clears the log for the next length.
        EXPECT_EQ(log.Take().size(), 1u) << n;
    }
    Bytes version = layer.stripped;
    // Byte 4 is the low byte of the version, which follows the first four bytes of the header; 10
    // becomes 11.
    version[4]    = 11;
    Bloat(version, &ok);
    EXPECT_FALSE(ok);
    // A vertex that is not a number.
    Bytes nan = layer.stripped;
    const u32 bits = 0x7FC00000;
    // Counted from the end, 5 bytes are the closing record and the 8 before them the last vertex,
    // so this overwrites its x. The bits are those of a quiet NaN.
    memcpy(nan.data() + nan.size() - 5 - 8, &bits, 4);
    Bloat(nan, &ok);
    EXPECT_FALSE(ok);
    // The log was not taken between the two cases, so this counts one line for the version and one
    // for the vertex.
    EXPECT_EQ(log.Take().size(), 2u);
}

// Cell classes are computed over each zone's box within the map: 17 zones over the whole of a map
// of 127 chunks a side (2032 x 2032 cells, 1,032,256 bytes each) pass the layer's limit and fail the bloat
// before any is computed; over a small map the same zones bloat.
TEST(ZnData, BloatRefusesZonesPastTheCellClassLimit) {
    const Layer layer = MakeLayer(R"PY(
layer = w.Layer([], [], [w.Zone(0, 0, [(-1e30, -1e30), (-1e30, 1e30), (1e30, -1e30)])] * 17)
)PY");
    const f32     largest[4] = {0.0f, 0.0f, 127 * 3072.0f, 127 * 3072.0f};
    MapLogCapture log;
    TArray<u8>    out;
    // 17 x 1,032,256 = 17,548,352 bytes, above the limit of 16,777,216, while 16 such zones would
    // take 16,516,096 and fit.
    EXPECT_FALSE(ZnDataBloat(largest, 0, (u32)layer.stripped.size(), layer.stripped.data(), &out));
    EXPECT_TRUE(log.Has("its zones take 17548352 bytes of cell classes, more than 16777216"));
    bool ok = false;
    // The default map has 32 x 32 cells, so a zone takes only 256 bytes and all 17 together 4,352.
    // The limit thus depends on the map's size as well as on the layer.
    Bloat(layer.stripped, &ok);
    EXPECT_TRUE(ok);
}

// Through the map core: a Stripped map's zone layer is bloated by the map's conversion and loads
// with the map; a broken layer fails the load.
TEST(ZnData, MapConvertsAndLoadsTheLayer) {
    // Connects the zone code to the map core for the whole process; the last two calls of this
    // test undo it.
    ZnInstall();
    // Inside the script w is the map writer and zw the zone writer. The dependency list travels in
    // a chunk of its own beside the layer, and the broken map carries a layer that lacks the last
    // two bytes of its closing record.
    const MapFileSet files = MapFilesMake(R"PY(
import zone_writer as zw
layer = zw.Layer([zw.Definition(1, [zw.Entry(5.0, [('grass.mdl', 0.5, 0), ('moss.mdl', 1.0, 0)])])], [(1, 3)],
                 [zw.Zone(1, 9, [(0, 0), (0, 1000), (1000, 0)], q=32768)])
names = w.dependencies(['grass.mdl', 'moss.mdl'])
files['stripped'] = w.client_map(stage=w.STRIP, extra=[(w.chunk_id(3, w.STRIP, True), names), (3, layer.stripped())])
files['broken'] = w.client_map(extra=[(3, layer.bloated()[:-2])])
)PY");
    MapLogCapture log;
    MsProgress    progress(nullptr, nullptr);
    const Bytes&  src = files.at("stripped");
    TArray<u8>    out;
    // The conversion returns 1 on success, and its output is what the load below reads, so a
    // failure here has to end the test.
    ASSERT_EQ(MapDataBloat(u"maps/zn.map", (u32)src.size(), src.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
                           &out, nullptr, nullptr),
              1u);
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"maps/zn.map", 0, out.Count(), out.Ptr(), &progress);
    ASSERT_NE(map, nullptr);
    const Zones* zones = static_cast<const Zones*>(map->zones);
    ASSERT_NE(zones, nullptr);
    ASSERT_EQ(zones->zones.Count(), 1u);
    EXPECT_EQ(zones->zones.Zone(0)->seed, 9u);
    EXPECT_EQ(zones->zones.Zone(0)->def, zones->defs.Get(1));
    // Cell (1, 1) ends at (384, 384), and 384 + 384 is below 1000, the slanted edge of the
    // triangle, so the cell is wholly inside.
    EXPECT_EQ(zones->zones.CellClass(zones->zones.Zone(0), 1, 1), ZN_CELL_INSIDE);
    // The variant names came with the map's dependency list, and the texture record by its index.
    ASSERT_EQ(zones->defs.Get(1)->entries[0].variantCount, 2u);
    EXPECT_EQ(Narrow(zones->defs.Get(1)->entries[0].names[1]), "moss.mdl");
    ASSERT_NE(zones->models.FindTexture(u"MOSS.mdl"), nullptr);
    EXPECT_EQ(zones->models.FindTexture(u"moss.mdl")->width, 32u);
    MapDataDestroy(map);

    // A map without the layer gets an empty one.
    const Bytes minimal = MapFilesMake("files['m'] = w.client_map()").at("m");
    map = MapDataLoad(MAP_TYPE_CLIENT, u"maps/m.map", 0, (u32)minimal.size(), minimal.data(), &progress);
    ASSERT_NE(map, nullptr);
    ASSERT_NE(map->zones, nullptr);
    EXPECT_EQ(static_cast<const Zones*>(map->zones)->zones.Count(), 0u);
    MapDataDestroy(map);

    const Bytes& broken = files.at("broken");
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"maps/broken.map", 0, (u32)broken.size(), broken.data(), &progress),
              nullptr);
    EXPECT_TRUE(log.Has("Zones"));
    // Takes the zone handlers out of the map core again, so that tests run later in the same
    // process do not meet them.
    MapSetChunkInfo(MAP_CHUNK_ZONES, nullptr);
    MapSetFeatureProcs(nullptr);
}

// Every client must build the same tree from the same polygon: ours is bit for bit the tree an
// independent builder of the rules makes (tests/Support/peers/zone_tree.py), on star-shaped and
// comb-shaped polygons of 3 to 100 vertices whose edges cross many node lines.
TEST(ZnZoneBsp, TreesAreTheOnesTheRulesBuild) {
    std::vector<std::vector<float2>> polygons;
    CRandom                          random;
    random.Seed(99);
    for (u32 p = 0; p < 40; ++p) {
        // Gives 3 to 100 vertices, the upper end being the most an import accepts.
        const u32           n = 3 + random.Next() % 98;
        std::vector<float2> v(n);
        for (u32 k = 0; k < n; ++k) {
            // The random part is at most 0.8 of a step, less than one, so the angles keep falling
            // and the outline stays clockwise around its centre without crossing itself.
            const f32 a = -6.2831853f * ((f32)k + 0.8f * random.NextFloat()) / (f32)n;
            const f32 r = 50.0f + 900.0f * random.NextFloat();
            v[k]        = {100.0f * (f32)p + r * std::cos(a), -50.0f * (f32)p + r * std::sin(a)};
        }
        polygons.push_back(v);
    }
    // The comb has 2 + 20 x 2 + 2 = 44 vertices. The notches reach down to varying depths, so the
    // lines of their steep sides cross many other edges.
    std::vector<float2> comb = {{0, 0}, {0, 1000}};
    for (u32 k = 0; k < 20; ++k) {
        comb.push_back({50.0f * (f32)k + 25.0f, 1000.0f});
        comb.push_back({50.0f * (f32)k + 37.5f, 300.0f + 31.0f * (f32)(k % 7)});
    }
    comb.push_back({1000, 1000});
    comb.push_back({1000, 0});
    polygons.push_back(comb);

    // A float becomes the 8 hex digits of its bits, which carries it to Python and back unchanged.
    // Decimal text could round, and would hide a difference in the last bit.
    auto bits = [](f32 value) {
        u32 b;
        memcpy(&b, &value, 4);
        char text[12];
        snprintf(text, sizeof(text), "%08x", b);
        return std::string(text);
    };
    // The digits are written highest byte first, so h and b reverse the bytes before unpacking and
    // after packing as little-endian.
    std::string script = std::string("import sys, struct\nsys.path.insert(0, '") + VY_TEST_PEERS_DIR +
                         "')\nimport zone_tree\nh = lambda s: struct.unpack('<f', bytes.fromhex(s)[::-1])[0]\n"
                         "b = lambda x: struct.pack('<f', x)[::-1].hex()\npolygons = [\n";
    std::vector<std::string> want;
    for (const auto& v : polygons) {
        script += "[";
        for (const float2& p : v)
            script += "(h('" + bits(p.x) + "'), h('" + bits(p.y) + "')),";
        script += "],\n";
        ZnDefSet            defs;
        // A new set for each polygon makes the node indices start afresh, so front and back can be
        // compared with the peer's as they are.
        ZnZoneSet           set(&defs, MAP_RECT, false);
        // The rectangle of four zeros and the offset 0 are passed in place of computed cell
        // classes, as only the tree matters here. The temporary vector lives until the end of the
        // call.
        const IZones::Zone* zone = set.Create(0, (u32)v.size(), v.data(), 0, 0.0f, 0, std::vector<i32>(4).data());
        std::string         line = std::to_string(set.NodeCount() - (u32)zone->treeRoot);
        // The zone is the only one in its set, so its tree reaches from the root to the end of the
        // node array.
        for (u32 i = (u32)zone->treeRoot; i < set.NodeCount(); ++i) {
            const ZnBspNode& n = set.Nodes()[i];
            line += " " + bits(n.x) + bits(n.y) + bits(n.dx) + bits(n.dy) + ":" + std::to_string(n.front) + ":" +
                    std::to_string(n.back);
        }
        want.push_back(line);
    }
    // The line printed must match the C++ one character for character: the node count, then for
    // each node four floats as hex and the two children.
    script += "]\nfor v in polygons:\n    nodes = zone_tree.build(v)\n"
              "    print(' '.join([str(len(nodes))] + [b(n[0]) + b(n[1]) + b(n[2]) + b(n[3]) + ':%d:%d' % (n[4], n[5]) "
              "for n in nodes]))\n";
    const std::vector<std::string> got = PythonOracleRun(script);
    // Ends the test when the script printed too few lines, before got is indexed below.
    ASSERT_EQ(got.size(), want.size());
    u32 splits = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i], want[i]) << "polygon " << i;
        // The line begins with the node count, and stoul stops at the space after it. Nodes beyond
        // the number of vertices are those that splits added.
        splits += (u32)std::stoul(want[i]) - (u32)polygons[i].size();
    }
    // Guards the test's own input: if the polygons hardly split any edge, equal trees would say
    // little about the splitting rules.
    EXPECT_GT(splits, 100u) << "the polygons split edges";
}

