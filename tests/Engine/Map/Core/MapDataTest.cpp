/*
 * Loads, creates and bloats maps from byte arrays that one script builds in memory, then checks
 * the resulting map, the log lines and the output file. A test picks its input by name through
 * File; Load hands those bytes to MapDataLoad under the path maps/<name>.map, which the failure
 * tests look for in the log. A successful load or create returns a map the test must hand to
 * MapDataDestroy, and a failed one returns null. The fixture captures the log for each test and
 * undoes chunk handler overrides afterwards. The bloat tests also read single chunks back out of
 * the files to compare them byte for byte.
 */
#include "Engine/Map/MapData.h"

#include "Base/Rtl/Riff.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Model/Model.h"

#include "Support/MapFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One run of the writer makes every file these tests read.
const MapFileSet& DataFiles() {
    // The function-local static makes the script run once, at the first lookup, and its files are
    // shared by the tests, so a test must not change them. Each broken file departs from a
    // loadable one in a small way, so that a failure can be pinned on one chunk. For example,
    // 'brokenlight' holds two lights cut off after 47 bytes, and 'strippedcollision' lacks just
    // the last byte of its collision chunk.
    static const MapFileSet s_files = MapFilesMake(R"PY(
B, S = w.BLOAT, w.STRIP
files['minimal'] = w.client_map()
files['noheader'] = w.client_map(with_header=False)
files['header2'] = w.container([(w.chunk_id(w.HEADER, B), w.header(version=2)),
                                (w.chunk_id(w.MAP_PARAMETERS, B), w.params((0.0, 0.0, 3072.0, 3072.0)))])
files['deps4'] = w.client_map(extra=[(w.chunk_id(w.LIGHT, B, True), b'\x30\x98\x93\x29')])
files['depsold'] = w.client_map(extra=[(w.chunk_id(w.LIGHT, B, True), w.dependencies(['a.tex'], signature=0x76981124)),
                                       (w.LIGHT, w.light([]))])
files['name259'] = w.client_map(extra=[(w.chunk_id(w.LIGHT, B, True), w.dependencies(['x' * 259])), (w.LIGHT, w.light([]))])
files['name260'] = w.client_map(extra=[(w.chunk_id(w.LIGHT, B, True), w.dependencies(['x' * 260])), (w.LIGHT, w.light([]))])
files['nameabs'] = w.client_map(extra=[(w.chunk_id(w.LIGHT, B, True), w.dependencies(['/etc/passwd'])), (w.LIGHT, w.light([]))])
files['namedots'] = w.client_map(extra=[(w.chunk_id(w.LIGHT, B, True), w.dependencies(['tex/../../x.tex'])), (w.LIGHT, w.light([]))])
files['namedrive'] = w.client_map(extra=[(w.chunk_id(w.LIGHT, B, True), w.dependencies(['C:x.tex'])), (w.LIGHT, w.light([]))])
files['nameok'] = w.client_map(extra=[(w.chunk_id(w.LIGHT, B, True), w.dependencies(['tex/a..b.tex', '\u0101\u0100'])), (w.LIGHT, w.light([]))])
files['depsempty'] = w.client_map(extra=[(w.chunk_id(w.LIGHT, B, True), w.dependencies([]))])
files['depsonly'] = w.client_map(extra=[(w.chunk_id(w.WATER, B, True), w.dependencies(['water.tex', 'foam.tex']))])
files['v2'] = w.client_map(flags=0x02000000)
files['v3'] = w.client_map(flags=0x03000000)
files['full'] = w.client_map(rect=(-3072.0, 0.0, 3072.0, 3072.0), extra=[
    (w.MISSION, w.mission(eye=(1.0, 2.0, 3.0), lists=([(10, 20, -127, 5)], [], [(1.5, 2.5)]))),
    (w.LIGHT, w.light([(1, 2, 3, 10, 20, (9, 8, 7), 128)])),
    (w.COLLISION, w.collision([[(0, 0, 1)]])),
    (w.VISDATA, w.visdata(4.0, [0, None], [w.vis_record(0.0, 1.0, w.flat_runs(3))]))])
files['brokenvis'] = w.client_map(extra=[(w.VISDATA, w.visdata(4.0, [0, None, None, None], [w.vis_record(0.0, 1.0, [5, 5, 255])]))])
files['brokenlight'] = w.client_map(extra=[(w.LIGHT, w.light([(1, 2, 3, 10, 20, (9, 8, 7), 0)] * 2)[:47])])
files['lightswide'] = w.client_map(rect=(0.0, 0.0, 193536.0, 193536.0),
                                   extra=[(w.LIGHT, w.light([(0, 0, 0, 50, 4000000000, (1, 2, 3), 128)] * 1057))])
files['lightsnarrow'] = w.client_map(extra=[(w.LIGHT, w.light([(0, 0, 0, 50, 4000000000, (1, 2, 3), 128)] * 1057))])
files['rect3000'] = w.client_map(rect=(0.0, 0.0, 3000.0, 3072.0))
files['rect64'] = w.client_map(rect=(0.0, 0.0, 64 * 3072.0, 3072.0))
files['rectnan'] = w.client_map(rect=(0.0, 0.0, float('nan'), 3072.0))
files['rectinv'] = w.client_map(rect=(3072.0, 0.0, 0.0, 3072.0))
files['terrain'] = w.client_map(extra=[(w.TERRAIN, b'terrain data')])
files['type2'] = w.client_map(riff_type=2)
files['stripped'] = w.container([(w.chunk_id(w.HEADER, S), w.header()),
                                 (w.chunk_id(w.MAP_PARAMETERS, S), w.params((0.0, 0.0, 6144.0, 3072.0))),
                                 (w.chunk_id(w.MISSION, S), w.mission()),
                                 (w.chunk_id(w.COLLISION, S), w.collision([[(0, 0, 0), (5, 5, 2)]])),
                                 (w.chunk_id(w.LIGHT, S, True), w.dependencies(['a.tex'])),
                                 (w.chunk_id(w.LIGHT, S), w.light([])),
                                 (w.chunk_id(w.HEADER, B), b'ignored bloated header')])
files['strippedsight'] = w.container([(w.chunk_id(w.HEADER, S), w.header()),
                                      (w.chunk_id(w.MAP_PARAMETERS, S), w.params((0.0, 0.0, 3072.0, 3072.0))),
                                      (w.chunk_id(w.SIGHT, S), b'sight')])
files['strippedcollision'] = w.container([(w.chunk_id(w.HEADER, S), w.header()),
                                          (w.chunk_id(w.MAP_PARAMETERS, S), w.params((0.0, 0.0, 3072.0, 3072.0))),
                                          (w.chunk_id(w.COLLISION, S), w.collision([[(0, 0, 0), (5, 5, 2)]])[:-1])])
)PY");
    return s_files;
}

// Returns a reference into the static set, so the bytes stay valid for as long as the tests run.
// An unknown name is recorded as a failure without stopping the test, and the caller gets a single
// zero byte, so that data() and size() can still be used.
const std::vector<u8>& File(const char* name) {
    auto it = DataFiles().find(name);
    if (it == DataFiles().end()) {
        static const std::vector<u8> s_empty(1, 0);
        ADD_FAILURE() << "no file " << name;
        return s_empty;
    }
    return it->second;
}

// Widens the name one char at a time into UTF-16, which is right only for ASCII names. Without a
// progress object from the caller, a local one without a callback serves for the length of the
// call. The caller owns the map returned.
MapContext* Load(const char* name, MsProgress* progress = nullptr) {
    MsProgress      local(nullptr, nullptr);
    const auto&     bytes = File(name);
    const std::u16string path = u"maps/" + std::u16string(name, name + strlen(name)) + u".map";
    return MapDataLoad(MAP_TYPE_CLIENT, path.c_str(), 0, (u32)bytes.size(), bytes.data(), progress ? progress : &local);
}

// Log lines are captured from construction on, so a test can look for messages of its own calls.
// Tests that compare the lines of one call among several empty the capture first.
class MapData : public testing::Test {
protected:
    // The chunk handlers are global to the process. Passing null for each kind drops an override
    // such as the water handler of DependencyListsAreRead, whose lambdas would otherwise serve the
    // maps of later tests.
    void TearDown() override {
        for (u32 kind = 0; kind < MAP_CHUNK_KINDS; ++kind)
            MapTestSetChunkInfo(kind, nullptr);
    }
    MapLogCapture m_log;
};

// Kinds without a chunk in the file get a created object, and the mission falls back to one start
// in list 0 and a load eye at z -7000. Visibility data is the exception: it stays null, so code
// that uses it has to allow for that.
TEST_F(MapData, TheLeastClientMapLoadsAndCreatesEveryOtherKind) {
    MapContext* map = Load("minimal");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->params.x0, -3072.0f);
    // Created: the stand-in objects, the mission defaults, an empty light set and collision.
    for (void* object : {map->terrain, map->zones, map->props, map->water, map->path, map->environment,
                         map->locations, map->shore, map->sight, map->sound, map->cubeMap, map->occluders,
                         map->pathEngine})
        EXPECT_NE(object, nullptr);
    EXPECT_NE(map->light, nullptr);
    EXPECT_NE(map->collision, nullptr);
    EXPECT_EQ(map->visData, nullptr);
    EXPECT_EQ(MapMissionGetStartCount(&map->mission, 0), 1u);
    EXPECT_EQ(map->mission.loadEye.z, -7000.0f);
    EXPECT_EQ(map->elementMask, 0xFFFFFFFFu);
    MapDataDestroy(map);
}

// The expected values come from the script's 'full' entry: the start (10, 20, -127, 5) gives value
// 5, the third list has one entry, and the light written with 128 as its last number must read
// back with intensity 0. The rectangle from -3072 to 3072 is two chunks of 3072 wide, hence cx 2.
TEST_F(MapData, OwnKindsLoadTheirChunks) {
    MapContext* map = Load("full");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->mission.loadEye.x, 1.0f);
    ASSERT_EQ(MapMissionGetStartCount(&map->mission, 0), 1u);
    EXPECT_EQ(MapMissionGetStart(&map->mission, 0, 0)->value, 5u);
    EXPECT_EQ(MapMissionGetStartCount(&map->mission, 2), 1u);
    ASSERT_EQ(map->light->lights.Count(), 1u);
    EXPECT_EQ(map->light->lights[0].intensity, 0.0f);
    EXPECT_EQ(map->collision->polygons.Count(), 0u);  // the client keeps an empty set
    ASSERT_NE(map->visData, nullptr);
    EXPECT_EQ(map->visData->cx, 2u);
    // The cells start at 100, a value the record does not hold, so finding 3 in both the first and
    // the last of the 256 shows that the query filled the block from end to end.
    std::vector<MapVisCell> cells(256, MapVisCell{100.0f, 100.0f});
    MapVisDataQuery(map->visData, 0, 0, cells.data());
    EXPECT_EQ(cells[0].min, 3.0f);
    EXPECT_EQ(cells[255].min, 3.0f);
    MapDataDestroy(map);
}

// Each row must return null, log its messages and name the map's path. The rectangles fail for
// different reasons: 3000 is no multiple of 3072, 64 chunks is one more than the 63 that
// 'lightswide' gets accepted, one has a NaN edge and one has its left edge right of its right
// edge.
TEST_F(MapData, LoadFailuresNameTheChunk) {
    struct Row {
        const char*              file;
        std::vector<std::string> messages;
    } rows[] = {
        {"noheader", {"missing chunk 'Header Bloated Data'"}},
        {"header2", {"Map incorrect header version (found 2, expected 3)", "corrupt chunk 'Header Bloated Data'"}},
        {"deps4", {"MapPath: Invalid size", "corrupt chunk 'Light Bloated Dependencies'"}},
        {"name260", {"MapPath: Invalid filename '" + std::string(260, 'x') + "'", "corrupt chunk 'Light Bloated Dependencies'"}},
        {"nameabs", {"MapPath: Invalid filename '/etc/passwd'", "corrupt chunk 'Light Bloated Dependencies'"}},
        {"namedots", {"MapPath: Invalid filename 'tex/../../x.tex'", "corrupt chunk 'Light Bloated Dependencies'"}},
        {"namedrive", {"MapPath: Invalid filename 'C:x.tex'", "corrupt chunk 'Light Bloated Dependencies'"}},
        {"brokenlight", {"corrupt chunk 'Light Bloated Data'"}},
        // 1057 lights whose ranges cover the whole of the largest map: 1057 x 63 x 63 cells of the
        // light zone's partition, past its limit.
        {"lightswide", {"Map lights: 1057 lights take 4195233 cells", "corrupt chunk 'Light Bloated Data'"}},
        {"rect3000", {"corrupt chunk 'Map Parameters Bloated Data'"}},
        {"rect64", {"corrupt chunk 'Map Parameters Bloated Data'"}},
        {"rectnan", {"corrupt chunk 'Map Parameters Bloated Data'"}},
        {"rectinv", {"corrupt chunk 'Map Parameters Bloated Data'"}},
        {"terrain", {"corrupt chunk 'Terrain Bloated Data'"}},
        {"type2", {"is not a valid riff type"}},
    };
    for (const Row& r : rows) {
        // Drops the lines left by the row before, so that its messages cannot satisfy this one.
        m_log.Take();
        EXPECT_EQ(Load(r.file), nullptr) << r.file;
        const std::vector<std::string> lines = m_log.Take();
        std::string all;
        for (const std::string& l : lines)
            all += l + "\n";
        // The messages are searched as substrings of all the lines joined, so their order and any
        // further lines do not matter.
        for (const std::string& m : r.messages)
            EXPECT_NE(all.find(m), std::string::npos) << r.file << ": " << m << "\nin:\n" << all;
        EXPECT_NE(all.find(std::string("maps/") + r.file + ".map"), std::string::npos) << r.file;
    }
    // The same lights over a map of 2 x 2 chunks load.
    MapContext* map = Load("lightsnarrow");
    // With 2 x 2 chunks the same lights take at most 1057 x 4 = 4228 cells, so it is the cell
    // total and not the number of lights or their huge range that makes 'lightswide' fail.
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->light->handles.Count(), 1057u);
    MapDataDestroy(map);
}

// These are the accepted neighbours of the rejected names: 259 characters pass where 260 fail, and
// two dots inside a name such as a..b.tex pass where a path step of two dots fails. 'depsold'
// carries another signature that must still be read.
TEST_F(MapData, DependencyListsAreRead) {
    // A dependency chunk without names counts as none: the light set is created, not loaded.
    for (const char* name : {"depsold", "name259", "nameok", "depsempty"}) {
        MapContext* map = Load(name);
        EXPECT_NE(map, nullptr) << name;
        if (map)
            MapDataDestroy(map);
    }
    // A kind with only a dependency chunk is loaded with no data and its names.
    static std::u16string s_seen;
    // The lambdas below capture nothing, so what the load handler was given can reach the test
    // only through these statics.
    static u32            s_bytes;
    static bool           s_null;
    // Starts from the registered handler and replaces only load and destroy, so the other fields
    // of the water kind keep their values.
    MapChunkInfo water = MapChunkInfoGet(MAP_CHUNK_WATER);
    water.load = [](u32, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t* names, MsProgress*,
                    MapContext* map) -> u32 {
        s_bytes = bytes;
        s_null  = data == nullptr;
        s_seen.clear();
        // The names lie one after another, each with its own terminator, and an empty name ends
        // the list. For water.tex the step is 9 characters plus 1, which lands on the f of
        // foam.tex. The test for null covers a load without names.
        for (const char16_t* n = names; n && *n; n += std::char_traits<char16_t>::length(n) + 1)
            s_seen += std::u16string(n) + u"|";
        map->water = map;  // any non-null object; the destroy below clears it
        return 1;
    };
    water.destroy = [](u32, MapContext* map) { map->water = nullptr; };
    MapTestSetChunkInfo(MAP_CHUNK_WATER, &water);
    MapContext* map = Load("depsonly");
    ASSERT_NE(map, nullptr);
    // Zero bytes and a null pointer are what a load handler gets when the file has only a
    // dependency chunk, so a handler must not read its data without checking.
    EXPECT_EQ(s_bytes, 0u);
    EXPECT_TRUE(s_null);
    EXPECT_EQ(s_seen, u"water.tex|foam.tex|");
    MapDataDestroy(map);
}

// The mode is global and is set by the map that loaded last: 'v3' gives 1 and 'v2' gives 0. It
// starts at 0 so that the first load has to change it. A failure is tried in each mode, and the
// two maps are alive together to show that destroying them does not touch the mode.
TEST_F(MapData, TheMaterialModeFollowsASuccessfulLoad) {
    ModelSetMaterialMode(0);
    MapContext* v3 = Load("v3");
    ASSERT_NE(v3, nullptr);
    EXPECT_EQ(ModelGetMaterialMode(), 1u);
    EXPECT_EQ(Load("rect3000"), nullptr);  // a failed load keeps the mode
    EXPECT_EQ(ModelGetMaterialMode(), 1u);
    MapContext* v2 = Load("v2");
    ASSERT_NE(v2, nullptr);
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
    EXPECT_EQ(Load("header2"), nullptr);
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
    MapDataDestroy(v3);
    MapDataDestroy(v2);
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
}

TEST_F(MapData, ProgressGivesEachKindAnEqualShare) {
    static std::vector<float> s_values;
    // The vector is static because the callback captures nothing, so values from an earlier run in
    // the same process must be cleared.
    s_values.clear();
    MsProgress progress([](u32 zero, void*, float value) {
        EXPECT_EQ(zero, 0u);
        s_values.push_back(value);
    }, nullptr);
    MapContext* map = Load("minimal", &progress);
    ASSERT_NE(map, nullptr);
    // A load reports 19 times in equal steps, from 1/19, about 0.053, up to 19/19, even though
    // most kinds have no chunk in this file. A kind that reported twice or not at all would change
    // the count.
    ASSERT_EQ(s_values.size(), 19u);
    for (u32 i = 0; i < 19; ++i)
        EXPECT_NEAR(s_values[i], (float)(i + 1) / 19.0f, 1e-5) << i;
    // Nested progress ranges opened during the load must be closed again, or the caller's next
    // report would be scaled into a leftover range.
    EXPECT_EQ(progress.Depth(), 1u);
    MapDataDestroy(map);
}

// Unlike a broken light or terrain chunk, a broken visibility record does not fail the load. The
// map ends up in the same state as one whose file has no visibility chunk.
TEST_F(MapData, BrokenVisDataLeavesTheMapWithout) {
    MapContext* map = Load("brokenvis");
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->visData, nullptr);
    MapDataDestroy(map);
}

// The size is given as extents and the map is centred on the origin: 6144 on each axis gives edges
// at -3072 and 3072.
TEST_F(MapData, CreateMakesEveryKind) {
    MsProgress progress(nullptr, nullptr);
    const float size[2] = {6144.0f, 6144.0f};
    MapContext* map = MapDataCreate(MAP_TYPE_CLIENT, size, &progress);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->params.x0, -3072.0f);
    EXPECT_EQ(map->params.y1, 3072.0f);
    EXPECT_NE(map->terrain, nullptr);
    EXPECT_NE(map->sound, nullptr);
    EXPECT_NEAR(progress.Value(), 1.0f, 1e-5);
    MapDataDestroy(map);
}

// Copies one chunk out of a file, since the locked pointer is given back before the return. An
// absent chunk leaves the pointer null and the count 0, which makes an empty vector, and there is
// then no lock to release.
std::vector<u8> DataChunk(const std::vector<u8>& file, u32 id) {
    HRiff       riff  = RiffOpen(0, (u32)file.size(), file.data());
    u32         bytes = 0;
    const u8*   data  = (const u8*)RiffChunkLock(riff, id, &bytes);
    std::vector<u8> out(data, data + bytes);
    if (data)
        RiffChunkUnlock(riff, id);
    HandleClose(riff);
    return out;
}

// The source holds stripped chunks plus one bloated header. The result must carry the stripped
// contents under the bloated ids, and it must itself load.
TEST_F(MapData, BloatConvertsStrippedToBloated) {
    // Only kinds of this module are in the file; the absent ones stay out of the result.
    const auto& src = File("stripped");
    TArray<u8>  out;
    MsProgress  progress(nullptr, nullptr);
    ASSERT_EQ(MapDataBloat(u"maps/stripped.map", (u32)src.size(), src.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                           &progress, &out, nullptr, nullptr),
              1u);
    const std::vector<u8> bloated(out.Ptr(), out.Ptr() + out.Count());
    EXPECT_EQ(RiffGetType((u32)bloated.size(), bloated.data()), 3u);
    // Copied chunks keep their bytes; the header becomes 0x20000000.
    for (u32 kind : {MAP_CHUNK_HEADER, MAP_CHUNK_MAP_PARAMETERS, MAP_CHUNK_MISSION, MAP_CHUNK_COLLISION, MAP_CHUNK_LIGHT})
        EXPECT_EQ(DataChunk(bloated, MapChunkId(kind, 0, MAP_STAGE_BLOAT)),
                  DataChunk(src, MapChunkId(kind, 0, MAP_STAGE_STRIP)))
            << kind;
    // The source's own bloated header is 22 bytes of text, so a size of 8 shows that the new
    // header came from the stripped chunk.
    EXPECT_EQ(DataChunk(bloated, 0x20000000).size(), 8u);
    EXPECT_EQ(DataChunk(bloated, MapChunkId(MAP_CHUNK_LIGHT, 1, MAP_STAGE_BLOAT)),
              DataChunk(src, MapChunkId(MAP_CHUNK_LIGHT, 1, MAP_STAGE_STRIP)));
    // absent kinds stay out
    EXPECT_TRUE(DataChunk(bloated, MapChunkId(MAP_CHUNK_TERRAIN, 0, MAP_STAGE_BLOAT)).empty());
    // The bloated file loads.
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"b.map", 0, (u32)bloated.size(), bloated.data(), &progress);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map->params.x1, 6144.0f);
    MapDataDestroy(map);

    // A name mapper renames the dependencies written.
    TArray<u8> mapped;
    // The mapper may write the new name into the scratch buffer, which has room for 260 characters
    // with the terminator. Copying 6 characters takes the five of b.tex and its zero.
    ASSERT_EQ(MapDataBloat(u"s.map", (u32)src.size(), src.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &mapped,
                           [](const char16_t*, u32 chars, char16_t* scratch, void*) -> const char16_t* {
                               EXPECT_EQ(chars, 260u);
                               std::char_traits<char16_t>::copy(scratch, u"b.tex", 6);
                               return scratch;
                           },
                           nullptr),
              1u);
    const std::vector<u8> m(mapped.Ptr(), mapped.Ptr() + mapped.Count());
    const std::vector<u8> deps = DataChunk(m, MapChunkId(MAP_CHUNK_LIGHT, 1, MAP_STAGE_BLOAT));
    // The first name starts at byte 5, and b.tex with its terminator takes 6 x 2 = 12 bytes, 17 in
    // all. Byte 5 is the low half of the letter b.
    ASSERT_EQ(deps.size(), 5u + 12u);
    EXPECT_EQ(deps[5], 'b');
}

// The output array belongs to the caller and may already hold data. Three bytes are put in first,
// and the count must still be 3 after each of the three failures, so a failed conversion leaves no
// partial file behind them.
TEST_F(MapData, BloatFailuresAppendNothing) {
    const auto& src = File("strippedsight");
    TArray<u8>  out;
    const u8    keep[3] = {1, 2, 3};
    out.Append(keep, 3);
    MsProgress progress(nullptr, nullptr);
    EXPECT_EQ(MapDataBloat(u"maps/sight.map", (u32)src.size(), src.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress,
                           &out, nullptr, nullptr),
              0u);
    EXPECT_TRUE(m_log.Has("Map 'maps/sight.map' corrupt chunk 'Sight Stripped Data'"));
    EXPECT_EQ(out.Count(), 3u);
    // A collision chunk whose last vertex is cut short: the path data would lose its lines.
    const auto& collision = File("strippedcollision");
    EXPECT_EQ(MapDataBloat(u"maps/c.map", (u32)collision.size(), collision.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                           &progress, &out, nullptr, nullptr),
              0u);
    EXPECT_TRUE(m_log.Has("Map 'maps/c.map' corrupt chunk 'Collision Stripped Data'"));
    EXPECT_EQ(out.Count(), 3u);
    const auto& type2 = File("type2");
    EXPECT_EQ(MapDataBloat(u"t.map", (u32)type2.size(), type2.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out,
                           nullptr, nullptr),
              0u);
    EXPECT_EQ(out.Count(), 3u);
}

}  // namespace

namespace {

// The death check runs in a child process, so the assertion does not end the test run. The suite
// has a name of its own because GoogleTest does not let TEST and TEST_F share one.
TEST(MapDataDeathTest, OnlyClientMapsCreateATerrain) {
    MsProgress  progress(nullptr, nullptr);
    const float size[2] = {3072.0f, 3072.0f};
    EXPECT_DEATH(MapDataCreate(MAP_TYPE_FULL, size, &progress), "Client cannot create server maps");
}

}  // namespace
