// The Environment chunk's reader against chunks made by the independent writer
// (tests/Support/peers/env_writer.py): accepted and refused layers, the decoded records, tags and
// polygons, and a map that loads its environment through the chunk kind's row.
#include "Engine/Map/Environment/EnvPriv.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapFeatures.h"

#include "Support/GrTestDevice.h"
#include "Support/MapFiles.h"
#include "Support/PythonOracle.h"

#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Files = std::map<std::string, std::vector<unsigned char>>;

// Runs the body in Python with the independent writer at hand as w; what the body puts into files
// comes back as bytes under the same names.
Files Write(const std::string& body) {
    return PythonWriterFiles(VY_TEST_PEERS_DIR, "env_writer", body);
}

// The dependency names as the map core hands them over.
std::u16string Names(const std::vector<std::u16string>& names) {
    // Each name ends with a zero and one more zero ends the list: a and b become a, 0, b, 0, 0. No
    // names at all leave just zeros, which the reader takes as an empty list.
    std::u16string out;
    for (const std::u16string& n : names)
        out += n + u'\0';
    return out + u'\0';
}

// Frees the environment on leaving the scope, also when an ASSERT returns early. A refused chunk
// leaves env null, so EnvFree has to accept null.
struct Imported {
    EnvContext* env = nullptr;
    ~Imported() { EnvFree(env); }
};

// The default list is empty: the string made from the literal stops at its first zero, and c_str()
// supplies the terminator.
EnvContext* Import(const std::vector<unsigned char>& bytes, const std::u16string& names = u"\0") {
    // A copy of exactly the chunk's size: a read past its end is seen by the sanitizer.
    std::vector<unsigned char> copy(bytes);
    return EnvDataImport((u32)copy.size(), copy.data(), names.c_str());
}

// A name the record leaves out is a null pointer, from which no string may be built; it turns into
// a text no test gives a texture.
std::u16string Str(const char16_t* text) {
    return text ? std::u16string(text) : u"(none)";
}

// The i-th 32-bit float of the bytes, copied out because the buffer need not be aligned for one.
// There is no check of the range: i has to lie within what the script packed.
f32 F32(const std::vector<unsigned char>& bytes, u32 i) {
    f32 v;
    std::memcpy(&v, bytes.data() + 4 * i, 4);
    return v;
}

// Each file differs from a good chunk in one respect, and the pairs sit on both sides of a limit:
// water kind 3 loads and 4 does not, name index 1 loads and 2 does not. The text in a row ties the
// refusal to its cause.
TEST(EnvData, AcceptedAndRefusedLayers) {
    const Files files = Write(R"PY(
N = w.NO_NAME
files['plain'] = w.chunk()
files['format1'] = w.chunk(w.default_tables([w.sky(haze_offset=7)]), fmt=1)
files['sky16-format0'] = w.chunk(w.default_tables([w.sky(haze_offset=7)]))
files['signature'] = w.chunk(signature=0x92991031)
files['version'] = w.chunk(version=15)
files['header'] = w.chunk()[:7]
files['empty'] = b''
files['no-tags'] = w.chunk(tag_list=False)
files['no-end'] = w.chunk(end=False)
files['no-zones'] = w.chunk(local=False, tag_list=False)
files['short-table'] = w.chunk()[:12]
files['table-count'] = (w.chunk()[:8] + w.table(0, [w.cloud()], count=3) + w.chunk()[21:])
files['index-past-table'] = w.chunk(glob=w.global_env((0, 0, 1, 0, 0, 0, 0, 0)))
files['zone-index-past-table'] = w.chunk(local=w.zones([w.zone((0, 0, 0, 0, 0, 0, 0, 2))]))
files['name-past-list'] = w.chunk(w.default_tables([w.sky(ramp=2)]))
files['name-in-list'] = w.chunk(w.default_tables([w.sky(ramp=1)]))
files['water-kind'] = w.chunk([[w.cloud()], [w.post()], [w.fog()], [w.light()], [w.name()], [w.sky()], [w.water(kind=4)], [w.wind()]])
files['water-kind3'] = w.chunk([[w.cloud()], [w.post()], [w.fog()], [w.light()], [w.name()], [w.sky()], [w.water(kind=3)], [w.wind()]])
files['tag-missing-zone'] = w.chunk(local=w.zones([w.zone()]), tag_list=w.tags([(5, 1, 0)]))
files['tag-zone'] = w.chunk(local=w.zones([w.zone()]), tag_list=w.tags([(5, 0, 1), (6, 0xFFFF, 0)]))
files['short-zones'] = w.chunk(local=w.zones([w.zone()], count=2), tag_list=False, end=False)
files['polygon-missing-zone'] = w.chunk(polys=w.polygons([(0, [(0.0, 0.0), (1.0, 0.0), (0.0, 1.0)])]))
files['short-polygon'] = w.chunk(local=w.zones([w.zone()]), end=False) + w.polygons([(0, [(0.0, 0.0), (1.0, 0.0)])])[:-3]
files['polygon-zero-points'] = w.chunk(local=w.zones([w.zone(x=5, y=6)]), polys=w.polygons([(0, [])]))
files['trailing-after-end'] = w.chunk() + b'\x07'
files['global-twice'] = w.chunk(local=w.global_env(), tag_list=False)
)PY");
    // Some refusals surface later than the damage. A cloud table that claims three entries but
    // holds one swallows the bytes behind it, so the reader then misses the post-processing table.
    // Bytes after the end record are ignored, and a tag whose zone is 0xFFFF is accepted although
    // no such zone exists.
    struct Row {
        const char* name;
        bool        ok;
        const char* line;  // the one Error line of a refusal
    } rows[] = {
        {"plain", true, nullptr},
        {"format1", true, nullptr},
        {"sky16-format0", false, "no water table"},  // the 16th byte is read as a record tag
        {"signature", false, "no environment header"},
        {"version", false, "wrong version"},
        {"header", false, "no environment header"},
        {"empty", false, "no environment header"},
        {"no-tags", false, "no environment tags"},
        {"no-end", false, "no end record"},
        {"no-zones", false, "no local environments"},
        {"short-table", false, "a table runs past the data"},
        {"table-count", false, "no post-processing table"},
        {"index-past-table", false, "an entry index lies past its table"},
        {"zone-index-past-table", false, "an entry index lies past its table"},
        {"name-past-list", false, "a name index lies past the dependency list"},
        {"name-in-list", true, nullptr},
        {"water-kind", false, "a water kind above 3"},
        {"water-kind3", true, nullptr},
        {"tag-missing-zone", false, "a tag names a missing environment"},
        {"tag-zone", true, nullptr},
        {"short-zones", false, "the local environments run past the data"},
        {"polygon-missing-zone", false, "a polygon names a missing environment"},
        {"short-polygon", false, "a short polygon"},
        {"polygon-zero-points", true, nullptr},
        {"trailing-after-end", true, nullptr},
        {"global-twice", false, "no local environments"},
    };
    // Two names, counted from 0: index 1 is the last that exists and index 2 the first past the
    // list.
    const std::u16string names   = Names({u"sky/ramp.dds", u"sky/ramp2.dds"});
    // Taken before the first import. A chunk refused halfway may already have interned names, and
    // the comparison after the loop would show those left behind.
    const u32            strings = EnvInternedCount();
    for (const Row& row : rows) {
        // Made anew for each row, so that lines of one import do not count for the next; the
        // environment is freed at the end of the row too, before the strings are counted again.
        MapLogCapture log;
        Imported      in;
        in.env                          = Import(files.at(row.name), names);
        const std::vector<std::string> lines = log.Take();
        EXPECT_EQ(in.env != nullptr, row.ok) << row.name;
        // A refusal logs one line and no more, and an accepted layer logs nothing.
        if (row.line) {
            ASSERT_EQ(lines.size(), 1u) << row.name;
            EXPECT_NE(lines[0].find(row.line), std::string::npos) << row.name << ": " << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << row.name;
        }
    }
    // Refused and freed layers keep no string.
    EXPECT_EQ(EnvInternedCount(), strings);
}

// The entries numbered 1 hold distinct values and the global environment picks that entry from all
// eight tables, so a field read from the wrong place shows. Bytes are fractions of 256 unless
// noted: 128 is 0.5 and 64 is 0.25.
TEST(EnvData, RecordsDecodeTheirTables) {
    const Files files = Write(R"PY(
N = w.NO_NAME
tables = [
    [w.cloud(), w.cloud(a=128, b=64, altitude=1600, d=16, e=32, name=0)],
    [w.post(), w.post(a=64, b=128, c=192, colour=(1, 2, 3))],
    [w.fog(), w.fog(colour=(10, 20, 30), start=5000, end=4000000000, haze_near=-1000, haze_far=-2000)],
    [w.light(), w.light(second=(4, 5, 6), a=128, main=(7, 8, 9), b=64)],
    [w.name(), w.name(1)],
    [w.sky(haze_offset=0), w.sky(overlay_scale=128, ramp=2, cloud=N, overlay=3, sun=4, haze_distance=64, scroll1=0, scroll2=65535, sun_size=2, haze_offset=32),
     w.sky(scroll1=32768, haze_offset=0)],
    [w.water(), w.water(kind=3, flags=0xFF, floats=(1.5, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0, 10.0), a=0xC080B0D0, b=0x60808080, names=(5, N))],
    [w.wind(), w.wind(a=64, b=64, c=128, d=128), w.wind(b=65)],
]
files['chunk'] = w.chunk(tables, glob=w.global_env((1, 1, 1, 1, 1, 1, 1, 1), light_angle=32),
                         local=w.zones([w.zone(), w.zone((0, 0, 0, 0, 0, 2, 0, 2), x=-300, y=400, inner=100, outer=200)]),
                         tag_list=w.tags([(7, 1, 3)]), fmt=1)
files['expect'] = struct.pack('<4f', w.scroll(0), w.scroll(65535), w.elevation(64), w.elevation(65))
)PY");
    // Counted from 0, so the sky's ramp=2 is ramp.dds and the water's name 5 is water.dds; NO_NAME
    // gives a null pointer.
    const std::u16string names = Names({u"clouds.dds", u"zone", u"ramp.dds", u"overlay.dds", u"sun.dds", u"water.dds"});
    Imported             in;
    in.env = Import(files.at("chunk"), names);
    ASSERT_NE(in.env, nullptr);
    const std::vector<unsigned char>& expect = files.at("expect");
    const EnvSettings&                g      = in.env->global;
    // The global environment has every override bit set, unlike the zones below, whose bits follow
    // from their indices.
    EXPECT_EQ(g.flags, 0xFFFFFFFFu);
    // Angles are bytes of a full turn: 32 of 256 is an eighth, pi / 4.
    EXPECT_FLOAT_EQ(g.sunAngle, 32 * 6.28318531f / 256);
    // The altitude is taken as it is, and the fourth byte runs from 1 up to just under 16: 16
    // gives 1 + 16 x 15 / 256 = 1.9375.
    const f32 cloud[5] = {0.5f, 0.25f, 1600.0f, 1.0f + 16 * 15.0f / 256, 0.125f};
    for (u32 i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(g.cloud[i], cloud[i]) << i;
    EXPECT_EQ(Str(g.cloudTexture), u"clouds.dds");
    EXPECT_FLOAT_EQ(g.bloom, 0.25f);
    EXPECT_FLOAT_EQ(g.tintValue, 0.5f);
    EXPECT_FLOAT_EQ(g.tintAmount, 0.75f);
    EXPECT_EQ(g.tintColour[0], 1);
    EXPECT_EQ(g.tintColour[2], 3);
    EXPECT_EQ(g.fogColour[1], 20);
    EXPECT_FLOAT_EQ(g.fogStart, 5000.0f);
    EXPECT_FLOAT_EQ(g.fogEnd, 4e9f);  // unsigned
    // The haze distances are signed, where the fog's start and end are not: 4000000000 read as a
    // signed number would come out negative.
    EXPECT_FLOAT_EQ(g.hazeNear, -1000.0f);
    EXPECT_FLOAT_EQ(g.hazeFar, -2000.0f);
    EXPECT_EQ(g.ambientColour[0], 4);  // the second light colour
    EXPECT_FLOAT_EQ(g.ambientIntensity, 0.5f);
    EXPECT_EQ(g.sunColour[2], 9);  // the main one
    EXPECT_FLOAT_EQ(g.sunIntensity, 0.25f);
    EXPECT_EQ(Str(g.name), u"zone");
    // Sky: overlay scale, haze offset (format 1), haze distance; ramp, cloud, overlay; scrolls and
    // the sun's size and texture.
    EXPECT_FLOAT_EQ(g.sky[0], 0.5f);
    // Only format 1 stores this byte, which is why the chunk is written with fmt=1; 32 / 256 is
    // 0.125.
    EXPECT_FLOAT_EQ(g.sky[1], 0.125f);
    EXPECT_FLOAT_EQ(g.sky[2], 0.25f);
    EXPECT_EQ(Str(g.skyTextures[0]), u"ramp.dds");
    EXPECT_EQ(g.skyTextures[1], nullptr);
    EXPECT_EQ(Str(g.skyTextures[2]), u"overlay.dds");
    // The scroll words are centred on 32768: 0 gives -1, 32768 gives 0 and 65535 gives 32767 /
    // 32768. The comparison is exact against floats the Python side worked out by itself.
    EXPECT_EQ(g.sky2[0], F32(expect, 0));
    EXPECT_FLOAT_EQ(g.sky2[0], -1.0f);
    EXPECT_EQ(g.sky2[1], F32(expect, 1));
    EXPECT_NEAR(g.sky2[1], 0.99997f, 1e-5f);
    EXPECT_FLOAT_EQ(g.sky2[2], 2 / 256.0f);
    EXPECT_EQ(Str(g.skyName), u"sun.dds");
    EXPECT_EQ(g.waterModes[0], 3u);
    EXPECT_EQ(g.waterModes[1], 7u);  // bits 0 to 2
    EXPECT_FLOAT_EQ(g.waterValue, 1.5f);
    // The ten floats split up: the first is waterValue and the other nine fill waterFactors 0 to 8
    // in order.
    EXPECT_FLOAT_EQ(g.waterFactors[0], 2.0f);
    EXPECT_FLOAT_EQ(g.waterFactors[8], 10.0f);
    EXPECT_EQ(g.waterColours[0], 0xC080B0D0u);
    EXPECT_EQ(g.waterColours[1], 0x60808080u);
    EXPECT_EQ(Str(g.waterTextures[0]), u"water.dds");
    EXPECT_EQ(g.waterTextures[1], nullptr);
    // Byte 64 is a quarter turn, and a quarter turn is also the largest elevation that stays as it
    // is; see the second zone for the next byte up.
    EXPECT_FLOAT_EQ(g.wind[0], 6.28318531f / 4);
    EXPECT_EQ(g.wind[1], F32(expect, 2));  // pi / 2 stays
    EXPECT_FLOAT_EQ(g.wind[1], 6.28318531f / 4);
    EXPECT_FLOAT_EQ(g.wind[2], 0.5f);
    // Byte 128 is half of the range here too, and this value's full range is 1000.
    EXPECT_FLOAT_EQ(g.wind[3], 500.0f);

    // Asserted before the zones are indexed below.
    ASSERT_EQ(in.env->zones.size(), 2u);
    // All indices 0: entry 0 of every table, no override, the global light angle.
    const EnvSettings& z0 = in.env->zones[0]->s;
    EXPECT_EQ(z0.flags, 0u);
    EXPECT_FLOAT_EQ(z0.cloud[2], 0.0f);
    EXPECT_EQ(z0.cloudTexture, nullptr);
    EXPECT_FLOAT_EQ(z0.fogEnd, 0.0f);
    EXPECT_FLOAT_EQ(z0.sunAngle, g.sunAngle);
    EXPECT_EQ(z0.waterModes[1], 0u);
    // The second zone takes entry 2 for the sky and the wind and entry 0 for the rest. An index
    // other than 0 sets the override bit of its table, so exactly those two bits are set.
    const EnvSettings& z1 = in.env->zones[1]->s;
    EXPECT_EQ(z1.flags, ENV_FLAG_SKY | ENV_FLAG_WIND);
    EXPECT_FLOAT_EQ(z1.centreX, -300.0f);
    EXPECT_FLOAT_EQ(z1.centreY, 400.0f);
    // The radii are kept squared: 100 becomes 10000 and 200 becomes 40000. Code that compares a
    // distance with them has to square it first.
    EXPECT_FLOAT_EQ(z1.inner, 10000.0f);
    EXPECT_FLOAT_EQ(z1.outer, 40000.0f);
    EXPECT_EQ(z1.sky2[0], 0.0f);  // scroll word 32768
    EXPECT_FLOAT_EQ(z1.sky[1], 0.0f);
    // Byte 65 is past a quarter turn, so a full turn is taken off: 65 / 256 x 2 pi is about 1.595,
    // less 6.283 gives about -4.688.
    EXPECT_EQ(z1.wind[1], F32(expect, 3));
    EXPECT_NEAR(z1.wind[1], -4.69f, 0.01f);

    // The tag was written as key 7, zone 1, flags 3, and of the flags only bit 0 is kept. The
    // count is asserted first because at() throws on a missing key.
    ASSERT_EQ(in.env->tags.count(7), 1u);
    EXPECT_EQ(in.env->tags.at(7).index, 1u);
    EXPECT_EQ(in.env->tags.at(7).flags, 1u);  // bit 0 only
}

// A polygon may be spread over several entries that name the same zone, with an empty entry
// between them; the zone's circle is then worked out from all its points together.
TEST(EnvData, PolygonsPlaceTheirZones) {
    const Files files = Write(R"PY(
files['chunk'] = w.chunk(local=w.zones([w.zone(x=5, y=6, outer=9), w.zone(x=1, y=2, inner=3, outer=4)]),
                         polys=w.polygons([(1, [(0.0, 0.0), (4.0, 0.0)]), (1, []), (1, [(4.0, 4.0), (0.0, 4.0)]), (0, [])]))
)PY");
    Imported in;
    in.env = Import(files.at("chunk"));
    ASSERT_NE(in.env, nullptr);
    // The first zone's empty entry leaves its circle as it was.
    const EnvZone& circle = *in.env->zones[0];
    // Without points the circle from the zone record stands, with the outer radius squared as
    // usual: 9 becomes 81.
    EXPECT_TRUE(circle.polygon.empty());
    EXPECT_FLOAT_EQ(circle.s.centreX, 5.0f);
    EXPECT_FLOAT_EQ(circle.s.centreY, 6.0f);
    EXPECT_FLOAT_EQ(circle.s.outer, 81.0f);
    // The second zone's points gather over its entries: the mean and the farthest point.
    const EnvZone& square = *in.env->zones[1];
    ASSERT_EQ(square.polygon.size(), 4u);
    // The first point of the later entry comes third, so points are appended in the order of the
    // entries.
    EXPECT_FLOAT_EQ(square.polygon[2].x, 4.0f);
    // The corners 0, 4, 4, 0 average to 2 on both axes. The farthest corner is then 2^2 + 2^2 = 8
    // away, squared, and this replaces the record's outer radius of 4. The inner radius keeps its
    // 3^2 = 9, so for a polygon inner may exceed outer.
    EXPECT_FLOAT_EQ(square.s.centreX, 2.0f);
    EXPECT_FLOAT_EQ(square.s.centreY, 2.0f);
    EXPECT_FLOAT_EQ(square.s.outer, 8.0f);
    EXPECT_FLOAT_EQ(square.s.inner, 9.0f);
}

// The import may run on the map loader's thread beside the game thread: imports on two threads at
// once, sharing names, agree and leave the string table as they found it.
TEST(EnvData, ImportsOnTwoThreadsAgree) {
    // Twenty zones share the second sky, whose ramp is b.dds, and the global environment takes the
    // first, whose sun is d.dds. Both threads therefore intern the same few names over and over.
    const Files files = Write(R"PY(
t = w.default_tables([w.sky(ramp=0, cloud=1, overlay=2, sun=3), w.sky(ramp=1, cloud=0)])
files['chunk'] = w.chunk(t, glob=w.global_env(),
                         local=w.zones([w.zone((0, 0, 0, 0, 0, 1, 0, 0), x=i, y=i, outer=100) for i in range(20)]))
)PY");
    const std::vector<unsigned char>& bytes   = files.at("chunk");
    const std::u16string              names   = Names({u"a.dds", u"b.dds", u"c.dds", u"d.dds"});
    // Read before the second thread starts, when no import is running.
    const u32                         strings = EnvInternedCount();
    // Each thread counts its good imports in a variable of its own, so the two share nothing but
    // the code under test, and the checks are made on the main thread.
    auto work = [&](u32* accepted) {
        for (u32 i = 0; i < 40; ++i) {
            EnvContext* env = Import(bytes, names);
            if (env && env->zones.size() == 20 && Str(env->zones[19]->s.skyTextures[0]) == u"b.dds" &&
                Str(env->global.skyName) == u"d.dds")
                ++*accepted;
            // Freed in every round, so that one thread drops names while the other may be taking
            // the same ones.
            EnvFree(env);
        }
    };
    u32         a = 0, b = 0;
    std::thread other(work, &b);
    work(&a);
    // Only after the join may b be read, and only then have both threads let go of their strings.
    other.join();
    EXPECT_EQ(a, 40u);
    EXPECT_EQ(b, 40u);
    EXPECT_EQ(EnvInternedCount(), strings);
}

// Loading a map needs the device, a current property context and the chunk kinds' rows. The rows,
// the feature procedures and the current context are process-wide, so TearDown takes back what
// SetUp put in place.
class EnvDataMap : public GrTransformDeviceTest {
protected:
    void SetUp() override {
        GrTransformDeviceTest::SetUp();
        // The context is made current before the terrain and the environment are installed.
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        MapTerrainInstall();
        EnvInstall();
    }
    void TearDown() override {
        MapSetChunkInfo(MAP_CHUNK_ENVIRONMENT, nullptr);
        MapSetChunkInfo(MAP_CHUNK_TERRAIN, nullptr);
        MapSetFeatureProcs(nullptr);
        GrDeviceFlush(nullptr);
        // The context stops being the current one before it is destroyed, so that no stale pointer
        // stays behind.
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
        GrTransformDeviceTest::TearDown();
    }
    PropContext* m_context = nullptr;
};

// The zone grid files a zone in every cell its circle covers: 66 zones over the whole of a map
// of 127 chunks a side (254 x 254 cells) would take 4.26 million filings, past the
// limit, and are refused before any is made; the same zones over a small map are taken.
TEST_F(EnvDataMap, ZonesThatWouldFillTheGridPastItsLimitAreRefused) {
    const Files files = Write(R"PY(
files['wide'] = w.chunk(local=w.zones([w.zone(inner=4000000000, outer=4000000000)] * 66))
)PY");
    // The squared and clipped radii matter little here: 4000000000 reaches past the edges of
    // either map from the zone's centre, so a zone fills the whole grid.
    const std::vector<unsigned char>& bytes = files.at("wide");
    const std::u16string               names = u"\0";
    // 390144 units a side over 254 cells makes cells of 1536, and 66 x 254 x 254 is 4258056. The
    // small map is 12288 a side, 8 cells, so the same zones need only 66 x 64 = 4224.
    const MapParams largest = {-195072.0f, -195072.0f, 195072.0f, 195072.0f, 0x03000000, {}};
    const MapParams small   = {-6144.0f, -6144.0f, 6144.0f, 6144.0f, 0x03000000, {}};
    const u32       strings = EnvInternedCount();
    MapLogCapture   log;
    EXPECT_EQ(EnvImport(&largest, (u32)bytes.size(), bytes.data(), names.c_str(), nullptr, nullptr), nullptr);
    EXPECT_TRUE(log.Has("Environment chunk not accepted: its 66 zones take 4258056 cells of the zone grid"));
    // The refusal comes after the chunk was read, so the names and zones it had gathered must be
    // gone again.
    EXPECT_EQ(EnvInternedCount(), strings);
    EnvContext* env = EnvImport(&small, (u32)bytes.size(), bytes.data(), names.c_str(), nullptr, nullptr);
    ASSERT_NE(env, nullptr);
    EXPECT_EQ(env->zones.size(), 66u);
    EnvFree(env);
}

// A map whose Environment chunk names its textures through the chunk's dependency list; a
// damaged chunk fails the map's load.
TEST_F(EnvDataMap, AMapLoadsItsEnvironmentChunk) {
    // The zone overrides only the fog and the global environment picks only the second sky, so
    // each can be told apart after the load. The broken map is the same but for the chunk's last
    // byte, its end record.
    const MapFileSet files = MapFilesMake(R"PY(
import env_writer as ew
tables = ew.default_tables()
tables[2] = [ew.fog(), ew.fog(colour=(0x10, 0x20, 0x30), start=100, end=9000)]
tables[5] = [ew.sky(), ew.sky(ramp=1)]
env = ew.chunk(tables, glob=ew.global_env((0, 0, 0, 0, 0, 1, 0, 0)), local=ew.zones([ew.zone((0, 0, 1, 0, 0, 0, 0, 0), x=100, y=100, inner=50, outer=60)]),
               tag_list=ew.tags([(3, 0, 0)]))
files['map'] = w.client_map(extra=[(w.ENVIRONMENT, env), (w.chunk_id(w.ENVIRONMENT, w.BLOAT, True), w.dependencies(['a.dds', 'sky/ramp.dds']))])
files['broken'] = w.client_map(extra=[(w.ENVIRONMENT, env[:-1]), (w.chunk_id(w.ENVIRONMENT, w.BLOAT, True), w.dependencies(['a.dds', 'sky/ramp.dds']))])
)PY");
    // The zones are told the environment (a recorder in place of theirs).
    static void* s_handed[2];
    // Statics, because a lambda that becomes a plain function pointer cannot capture; they outlive
    // the test and are cleared for a repeated run.
    s_handed[0] = s_handed[1] = nullptr;
    // Starts from a copy of the installed procedures and swaps a single one, so the rest of the
    // load runs as usual. It has to be set before MapDataLoad, which makes the call.
    MapFeatureProcs procs      = MapGetFeatureProcs();
    procs.zones.setEnvironment = [](void* zones, void* environment) {
        s_handed[0] = zones;
        s_handed[1] = environment;
    };
    MapSetFeatureProcs(&procs);
    MsProgress             progress(nullptr, nullptr);
    const std::vector<u8>& bytes = files.at("map");
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"maps/e.map", 0, (u32)bytes.size(), bytes.data(), &progress);
    ASSERT_NE(map, nullptr);
    EnvContext* env = static_cast<EnvContext*>(map->environment);
    ASSERT_NE(env, nullptr);
    ASSERT_NE(map->zones, nullptr);
    EXPECT_EQ(s_handed[0], map->zones);
    EXPECT_EQ(s_handed[1], env);
    EXPECT_TRUE(env->setUp);
    EXPECT_EQ(Str(env->global.skyTextures[0]), u"sky/ramp.dds");
    // The global fog is entry 0, whose blue is 0; the 0x30 of entry 1 belongs to the zone alone,
    // which is what gives the check on the blend below its meaning.
    EXPECT_EQ(env->global.fogColour[2], 0);
    EXPECT_EQ(env->tags.at(3).index, 0u);
    ASSERT_EQ(env->zones.size(), 1u);
    EXPECT_EQ(env->zones[0]->s.flags, ENV_FLAG_FOG);
    // The zone's fog reaches the blend at its centre.
    const Vec3 target = {100, 100, 0}, view = {0, 1, 0};
    EnvUpdate(env, nullptr, 0.016f, &target, &view);
    EXPECT_EQ(EnvGetBlended(env).fogColour[2], 0x30);
    MapDataDestroy(map);
    // Destroying the map hands the zones a null environment, so they keep no pointer to the one
    // being freed.
    EXPECT_EQ(s_handed[1], nullptr);

    // Begun only now, so that it holds the lines of the broken map and none of the first load.
    MapLogCapture          log;
    const std::vector<u8>& broken = files.at("broken");
    EXPECT_EQ(MapDataLoad(MAP_TYPE_CLIENT, u"maps/b.map", 0, (u32)broken.size(), broken.data(), &progress), nullptr);
    EXPECT_TRUE(log.Has("Environment chunk not accepted: no end record"));
}

}  // namespace
