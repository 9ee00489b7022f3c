// Terrain creation, import and bloat, checked against layers written by the independent
// writer (tests/Support/peers/terrain_writer.py with the height encoder).
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Terrain/TrnHeightCodec.h"
#include "Engine/Map/Terrain/TrnIntensity.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnShadowCodec.h"

#include "Support/MapFiles.h"
#include "Support/TrnLayers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// Collects what a MsProgress reports; the log itself travels through the callback's user pointer.
struct ProgressLog {
    std::vector<float> values;
    static void Callback(u32, void* user, float value) { static_cast<ProgressLog*>(user)->values.push_back(value); }
};

// Builds outward from the north-west corner at 96 units a tile, so the dimensions always fit
// exactly: 32 x 32 tiles give (-1536, 1536) to (1536, 4608).
TrnRect MapRectFor(u32 dimsX, u32 dimsY, float x0 = -1536.0f, float y1 = 4608.0f) {
    return {x0, y1 - 96.0f * dimsY, x0 + 96.0f * dimsX, y1};
}

const char16_t NO_NAMES[] = u"";

// Runs an import whose progress nobody listens to. The caller destroys the terrain it gets, or
// gets null on failure.
TrnTerrain* Import(const std::vector<u8>& bytes, const TrnRect& rect, u32 flags = 0,
                   const char16_t* names = NO_NAMES) {
    MsProgress progress(nullptr, nullptr);
    return TrnImport(rect, flags, (u32)bytes.size(), bytes.data(), names, &progress);
}

// Copies the output even when the bloat fails, because the header rows look at what was written
// before the failure.
bool Bloat(const std::vector<u8>& bytes, const TrnRect& rect, std::vector<u8>* out) {
    MsProgress progress(nullptr, nullptr);
    TArray<u8> buffer;
    const bool ok = TrnDataBloat(rect, (u32)bytes.size(), bytes.data(), &progress, &buffer);
    out->assign(buffer.Ptr(), buffer.Ptr() + buffer.Count());
    return ok;
}

// Little-endian. The top byte is widened to unsigned before its shift, since 0x80 or more shifted
// by 24 would not fit a signed int.
u32 U32(const std::vector<u8>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (u32)b[at + 3] << 24;
}

// Copies the bits, as the offset need not be aligned for a float.
float F32(const std::vector<u8>& b, size_t at) {
    const u32 bits = U32(b, at);
    float     v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// One entry of a Bloated layer: a tag byte and a 32-bit size, then the body. The body is kept as
// an offset, so tests can patch the bytes in place.
struct Record {
    u32    tag;
    size_t body, bytes;
};

// The records of a Bloated layer after its 8-byte header.
std::vector<Record> Records(const std::vector<u8>& b) {
    std::vector<Record> out;
    // Each step jumps over the five-byte head and the body; the walk ends when no whole head is
    // left.
    for (size_t at = 8; at + 5 <= b.size();) {
        const Record r = {b[at], at + 5, U32(b, at + 1)};
        out.push_back(r);
        at = r.body + r.bytes;
    }
    return out;
}

// A one-chunk layer: random heights, tile ids 0..2 and three tile types.
const char ONE_CHUNK[] = R"PY(
import random
rng = random.Random(5)
t = w.Terrain(1, 1, heights, record, tile_ids=[rng.randrange(3) for _ in range(1024)], tile_types=[4, 9, 2],
              surfaces=[0x41, 0x7F, 3], variants=[rng.randrange(4) for _ in range(1024)])
)PY";

// ---- Creation --------------------------------------------------------------------------------

TEST(TrnCreate, DimsFittedToTheMapRectangle) {
    // Every row is 3072 units high, 32 tiles. 3100 units are 32.3 tiles and stay at 32, while 3200
    // are 33.3 and take the next whole chunk, 64. A width of 0 gets 64 tiles and is not refused.
    // 393216 is 4096 tiles, the largest size, and half a tile more is refused.
    const struct {
        float width;
        u32   tiles;  // 0: refused
    } rows[] = {{0, 64}, {3100, 32}, {3200, 64}, {3072, 32}, {393216, 4096}, {393264, 0}, {-96, 0}, {NAN, 0},
                {INFINITY, 0}};
    for (const auto& r : rows) {
        // Values no fitted size can have, so an untouched result is recognisable after a refusal.
        TrnDims   dims = {7, 7};
        TrnRect   out  = {};
        const TrnRect map = {1000, -500, 1000 + r.width, 2572};
        EXPECT_EQ(TrnCalcDims(map, &dims, &out), r.tiles != 0) << r.width;
        if (r.tiles) {
            EXPECT_EQ(dims.x, r.tiles) << r.width;
            EXPECT_EQ(dims.y, 32u);
            // West and north edges kept; east and south may lie past the map's.
            EXPECT_EQ(out.x0, 1000.0f);
            EXPECT_EQ(out.y1, 2572.0f);
            // For 3200 units the edge comes to 1000 + 6144 = 7144, well past the map's 4200; for
            // 3100 it is 4072, just short of 4100.
            EXPECT_EQ(out.x1, 1000.0f + 96.0f * r.tiles);
            EXPECT_EQ(out.y0, 2572.0f - 96.0f * 32);
        } else {
            EXPECT_EQ(dims.x, 7u);  // nothing written
        }
    }
}

TEST(TrnCreate, AnEmptyTerrainAndItsDestruction) {
    MapLogCapture log;
    // The east edge lies west of the west edge, a negative width.
    EXPECT_EQ(TrnCreate({0, 0, -5, 100}, 0), nullptr);
    EXPECT_TRUE(log.Has("cannot hold a terrain"));

    // 6144 x 3072 units at 96 a tile make 64 x 32 tiles, which have 65 x 33 height samples.
    TrnTerrain* terrain = TrnCreate({-3072, -3072, 3072, 0}, TRN_CREATE_VARIANT);
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->dims.x, 64u);
    EXPECT_EQ(terrain->dims.y, 32u);
    EXPECT_EQ(terrain->flags, TRN_CREATE_VARIANT);
    EXPECT_EQ(terrain->texMgr.m_materialVariant, 1u);
    const CTrnMapMgr& map = terrain->mapMgr;
    EXPECT_EQ(map.Heights().At(0, 0), -100.0f);
    EXPECT_EQ(map.Heights().At(63, 31), -100.0f);
    EXPECT_EQ(map.Heights().At(64, 10), 0.0f);  // the edge samples keep their zero
    EXPECT_EQ(map.Heights().At(10, 32), 0.0f);
    EXPECT_EQ(map.GetTileCount(), 1u);
    EXPECT_EQ(map.GetTileValue(0), 0u);
    EXPECT_EQ(map.TileIds().At(5, 5), 0);
    EXPECT_EQ(map.Intensity().At(40, 31), 255);  // 0.6427876 x 0.7 + 0.55 = 1.0
    u8 plane[TRN_SHADOW_PLANE_BYTES];
    EXPECT_TRUE(map.DecodeShadows(1, 0, plane));  // default shadow data decodes to an empty plane
    EXPECT_EQ(plane[100], 0);
    ASSERT_EQ(terrain->texMgr.m_tileNames.size(), 1u);  // one solid white tile
    EXPECT_TRUE(terrain->texMgr.m_tileNames[0].empty());
    TrnDestroy(terrain);
}

TEST(TrnCreate, QualityAppliedWhereTheTerrainIsMadeClaimsNothing) {
    // Made and given a changed quality on another thread (as a map bloat on the downloader's
    // thread does), the terrain still belongs to the first per-frame caller.
    TrnTerrain* terrain = nullptr;
    const u32   before  = TrnPrefsGet(MAP_PREF_TEX_QUALITY);
    std::thread maker([&] {
        terrain = TrnCreate({0, 0, 6144, 6144}, 0);
        // For a level from 0 to 2 this gives another level in the same range, so the apply has a
        // real change to carry out.
        TrnPrefsSet(MAP_PREF_TEX_QUALITY, (before + 1) % 3);
        TrnPrefsApply(terrain);
    });
    // Joined before the terrain is read, so the maker's writes are visible here and no longer
    // race.
    maker.join();
    ASSERT_NE(terrain, nullptr);
    EXPECT_EQ(terrain->texMgr.m_qualityLevel, (before + 1) % 3);
    // First update of this terrain, made on the test's own thread; the chunk below exists only if
    // that update was allowed to build it.
    TrnUpdate(terrain, {3000, 3000, -500}, nullptr, 0);
    EXPECT_NE(terrain->chunkMgr.GetChunk({0, 0}), nullptr);
    // The preference is global, so later tests need the old value back.
    TrnPrefsSet(MAP_PREF_TEX_QUALITY, before);
    TrnDestroy(terrain);
}

// ---- Import ------------------------------------------------------------------------------------

TEST(TrnImport, OneChunkWithItsRecordsAndProgress) {
    const TrnLayer layer = TrnLayerMake(1, 1, "'kind': 'random', 'seed': 2, 'lo': -3000, 'hi': 3000", ONE_CHUNK);
    ASSERT_FALSE(layer.bloated.empty());
    // 4096, 1024, 256 and 1024 bytes of heights, tile ids, variants and intensity.
    u32 sizes[10] = {};
    // Keeps the size of the first record with each tag. Per tile a height takes four bytes, a tile
    // id and an intensity one each, and a variant two bits: 1024 / 4 = 256.
    for (const Record& r : Records(layer.bloated))
        if (r.tag < 10 && !sizes[r.tag])
            sizes[r.tag] = (u32)r.bytes;
    EXPECT_EQ(sizes[TRN_TAG_HEIGHTS], 4096u);
    EXPECT_EQ(sizes[TRN_TAG_TILE_IDS], 1024u);
    EXPECT_EQ(sizes[TRN_TAG_VARIANTS], 256u);
    EXPECT_EQ(sizes[TRN_TAG_INTENSITY], 1024u);

    ProgressLog log;
    MsProgress  progress(ProgressLog::Callback, &log);
    // Stands for a caller that gives the import half of its own range, which scales each step: the
    // first two calls report 0.02 and 0.07.
    progress.Push(0.5f);
    const TrnRect rect    = MapRectFor(32, 32);
    TrnTerrain*   terrain = TrnImport(rect, 0, (u32)layer.bloated.size(), layer.bloated.data(), NO_NAMES, &progress);
    ASSERT_NE(terrain, nullptr);
    // Eleven calls, each the end of its step's share of the caller's range.
    const float weights[11] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.12f, 0.12f, 0.04f, 0.12f};
    ASSERT_EQ(log.values.size(), 11u);
    float expect = 0;
    for (u32 i = 0; i < 11; ++i) {
        expect += 0.5f * weights[i];
        EXPECT_NEAR(log.values[i], expect, 1e-5f) << i;
    }
    // Only the base level and the test's own push remain, so the import popped every level it
    // pushed.
    EXPECT_EQ(progress.Depth(), 2u);

    EXPECT_EQ(terrain->dims.x, 32u);
    EXPECT_EQ(terrain->chunks[0], 1u);
    EXPECT_EQ(terrain->rect.x0, rect.x0);
    EXPECT_EQ(terrain->rect.y0, rect.y0);
    const CTrnMapMgr& map = terrain->mapMgr;
    // Rows of 32 samples, compared without tolerance: import must not alter a height.
    for (u32 y = 0; y < 32; ++y)
        for (u32 x = 0; x < 32; ++x)
            ASSERT_EQ(map.Heights().At(x, y), (float)layer.heights[32 * y + x]) << x << "," << y;
    EXPECT_EQ(map.Heights().At(32, 7), map.Heights().At(31, 7));  // edges duplicate the last samples
    EXPECT_EQ(map.Heights().At(7, 32), map.Heights().At(7, 31));
    EXPECT_EQ(map.Heights().At(32, 32), map.Heights().At(31, 31));
    EXPECT_EQ(map.GetTileCount(), 3u);
    // The second of the layer's tile types 4, 9, 2.
    EXPECT_EQ(map.TileBytes()[1], 9);
    EXPECT_EQ(map.GetTileValue(0), 0x41u);
    EXPECT_EQ(map.GetTileValue(1), 0x7Fu);
    // The header's light: angle code 127 (half a right angle), ambient 140 and diffuse 90 codes.
    EXPECT_NEAR(terrain->texMgr.m_lightAngle, 0.7853981f, 1e-6f);
    EXPECT_NEAR(terrain->texMgr.m_lightDir.x, std::cos(0.7853981f), 1e-6f);
    EXPECT_FLOAT_EQ(terrain->texMgr.m_ambient, (float)(140 * 2.0 / 255));
    EXPECT_EQ(terrain->texMgr.m_shadeColor, 0x12341234u);
    EXPECT_EQ(terrain->update.m_detailRadius, 3u);
    // No shininess record: the defaults.
    EXPECT_EQ(terrain->texMgr.m_shininess.normalScale, 1.0f);
    EXPECT_EQ(terrain->texMgr.m_shininess.strength, 0.0f);
    TrnDestroy(terrain);
}

TEST(TrnImport, DimsAreCheckedInSixtyFourBits) {
    // Each side must be a positive multiple of 32 and at most 4096. Signed 64-bit rows let
    // negative sides and products past 32 bits be tried.
    const struct {
        i64  x, y;
        bool ok;
    } rows[] = {{4096, 4096, true}, {4096, 4128, false}, {48, 32, false}, {0, 32, false}, {65536, 65536, false},
                {32, 32, true},     {-32, 32, false},    {4096, 32, true}};
    for (const auto& r : rows)
        EXPECT_EQ(TrnDimsValid(r.x, r.y), r.ok) << r.x << " x " << r.y;

    // A header of 65536 x 65536 (whose 32-bit tile count is 0) fails the import at once.
    const TrnLayer layer = TrnLayerMake(1, 1, "'kind': 'random', 'seed': 3", ONE_CHUNK);
    for (const u32 dims : {65536u, 0u, 48u}) {
        std::vector<u8> bytes = layer.bloated;
        // The x and y dimensions start at byte 13, after the layer's 8-byte header and the first
        // record's 5-byte head.
        std::memcpy(&bytes[13], &dims, 4);
        std::memcpy(&bytes[17], &dims, 4);
        MapLogCapture log;
        EXPECT_EQ(Import(bytes, MapRectFor(32, 32)), nullptr) << dims;
        EXPECT_TRUE(log.Has("Terrain: Failed to import data.")) << dims;
    }
}

TEST(TrnImport, DamagedDataFailsWithItsMessage) {
    // Saves two layers by name, one with tile ids too high and one with a long shadow block. The
    // terrain left in t, with valid ids and a shininess record, is the layer's own and is damaged
    // in several ways below.
    const TrnLayer layer = TrnLayerMake(1, 1, "'kind': 'smooth', 'seed': 1", R"PY(
t = w.Terrain(1, 1, heights, record, tile_ids=[2] * 1024, tile_types=[4, 9], surfaces=[0])
files['floor_ids'] = t.bloated()
t = w.Terrain(1, 1, heights, record, tile_ids=[1] * 1024, tile_types=[4, 9], surfaces=[0],
              shadows=[(bytes([255] * 300), bytes(range(128)))])
files['shadows'] = t.bloated()
t = w.Terrain(1, 1, heights, record, tile_ids=[1] * 1024, tile_types=[4, 9], surfaces=[0],
              shininess=w.shininess(2.0, 40.0, 0.5, 0.75))
)PY");
    const TrnRect rect = MapRectFor(32, 32);
    {
        MapLogCapture log;  // a tile id equal to the tile count
        EXPECT_EQ(Import(layer.files.at("floor_ids"), rect), nullptr);
        EXPECT_TRUE(log.Has("tile id 2 at (0, 0) is not below the tile count 2"));
        EXPECT_TRUE(log.Has("Terrain: Failed to import data."));
    }
    {
        // A shadow size that overruns the record (but not the data) fails.
        std::vector<u8> bytes = layer.files.at("shadows");
        // A chunk's shadow entry is a 32-bit size, that many code bytes and a 128-byte block. Here
        // the record holds 4 + 300 + 128 = 432 bytes, and a size of 400 would need 532.
        for (const Record& r : Records(bytes))
            if (r.tag == TRN_TAG_SHADOWS) {
                const u32 size = 300 + 100;
                std::memcpy(&bytes[r.body], &size, 4);
            }
        EXPECT_EQ(Import(bytes, rect), nullptr);
        // The same layer undamaged imports, so the size alone caused the failure. Byte 127 of the
        // block is the last one, which proves the block was found behind the 300 code bytes.
        TrnTerrain* terrain = Import(layer.files.at("shadows"), rect);
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->mapMgr.ShadowBlock(0, 0)[127], 127);
        TrnDestroy(terrain);
    }
    {
        // Heights the height code cannot give: not finite, or so large that slopes overflow.
        for (const float bad : {NAN, INFINITY, 3e30f, -1.5e7f}) {
            // A fresh copy for each value, so that just sample 77 is bad.
            std::vector<u8> bytes = layer.bloated;
            for (const Record& r : Records(bytes))
                if (r.tag == TRN_TAG_HEIGHTS)
                    std::memcpy(&bytes[r.body + 4 * 77], &bad, 4);
            EXPECT_EQ(Import(bytes, rect), nullptr) << bad;
        }
    }
    {
        // More than 63 tile texture names.
        std::u16string names;
        // Each name is five letters and a zero. Letters repeat after 26 names, and repeats still
        // count towards the limit. The terminator that c_str adds after the last zero ends the
        // list.
        for (u32 i = 0; i < 64; ++i)
            names += u"tile" + std::u16string(1, (char16_t)(u'A' + i % 26)) + std::u16string(1, u'\0');
        MapLogCapture log;
        EXPECT_EQ(Import(layer.bloated, rect, 0, names.c_str()), nullptr);
        EXPECT_TRUE(log.Has("64 tile textures, at most 63"));
        // Six characters are exactly one name with its zero.
        names.erase(0, 6);  // 63 names import
        TrnTerrain* terrain = Import(layer.bloated, rect, 0, names.c_str());
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->texMgr.m_tileNames.size(), 63u);
        TrnDestroy(terrain);
    }
    {
        // Every cut of the data fails, and no read leaves its bytes (the sanitizer watches).
        const std::vector<u8>& full = layer.bloated;
        // Steps byte by byte through the first 64 and the last 300 bytes, where headers and record
        // ends are dense, and by 97 between to keep the test short.
        for (size_t cut = 0; cut < full.size(); cut += (cut < 64 || full.size() - cut < 300) ? 1 : 97) {
            std::vector<u8> part(full.begin(), full.begin() + cut);
            // Brings the allocation down to the data's size, so that a read one byte too far
            // leaves it and is noticed.
            part.shrink_to_fit();
            MsProgress progress(nullptr, nullptr);
            EXPECT_EQ(TrnDataImport(rect, 0, (u32)part.size(), part.empty() ? nullptr : part.data(), NO_NAMES,
                                    &progress),
                      nullptr)
                << cut;
            // An import that fails halfway must still leave the caller's progress at its base
            // level.
            EXPECT_EQ(progress.Depth(), 1u);
        }
    }
}

TEST(TrnImport, DependencyNamesAndShininess) {
    const TrnLayer layer = TrnLayerMake(1, 1, "'kind': 'smooth', 'seed': 4", R"PY(
t = w.Terrain(1, 1, heights, record, tile_types=[1], shininess=w.shininess(2.0, 40.0, 0.5, 0.75), ambient=0)
)PY");
    // Each name ends in a zero, and the literal's own terminator closes the list.
    const char16_t names[] = u"shiny.tex\0grass.tex\0rock.tex\0";
    const TrnRect  rect    = MapRectFor(32, 32);
    // With the flag, the first name is taken as the shininess texture and only two are left for
    // tiles; without it all three are tile names.
    for (const u32 flags : {0u, TRN_CREATE_SHINY_NAME}) {
        TrnTerrain* terrain = Import(layer.bloated, rect, flags, names);
        ASSERT_NE(terrain, nullptr);
        const CTrnTexMgr& tex = terrain->texMgr;
        // The numbers come from the layer's record, so they are the same with and without the
        // flag.
        EXPECT_EQ(tex.m_shininess.normalScale, 2.0f);
        EXPECT_EQ(tex.m_shininess.height, 40.0f);
        EXPECT_EQ(tex.m_shininess.scale, 0.5f);
        EXPECT_EQ(tex.m_shininess.strength, 0.75f);
        EXPECT_EQ(tex.m_ambient, 0.01f);  // code 0 is raised
        if (flags) {
            EXPECT_EQ(tex.m_shininess.texture, u"shiny.tex");
            ASSERT_EQ(tex.m_tileNames.size(), 2u);
            EXPECT_EQ(tex.m_tileNames[0], u"grass.tex");
            EXPECT_EQ(tex.m_tileNames[1], u"rock.tex");
        } else {
            EXPECT_TRUE(tex.m_shininess.texture.empty());
            ASSERT_EQ(tex.m_tileNames.size(), 3u);
            EXPECT_EQ(tex.m_tileNames[0], u"shiny.tex");
        }
        TrnDestroy(terrain);
    }
}

// ---- Bloat -------------------------------------------------------------------------------------

// Stripped data up to the end of the terrain header.
std::vector<u8> StrippedHeader(u32 word, u8 angle, u8 ambient = 0, u8 diffuse = 255) {
    // After the fixed start come the word in little-endian order, the angle, two bytes read back
    // later as 0x4321, and the ambient and diffuse codes. Nothing follows, so a bloat of this
    // alone cannot succeed.
    std::vector<u8> b = {0x34, 0x11, 0x82, 0x87, 17, 0, 0, 0, 0};
    for (u32 i = 0; i < 4; ++i)
        b.push_back((u8)(word >> (8 * i)));
    for (const u8 v : {angle, (u8)0x21, (u8)0x43, ambient, diffuse})
        b.push_back(v);
    return b;
}

// The word packs the sizes. In 0x1F1F6083 the top byte 0x1F means (31 + 1) x 32 = 1024 tiles in x,
// and the next byte the same in y. 0x60 is 96 units a tile. The low byte holds the marker bits 10
// and a detail distance of 3 chunks, 3 x 3072 = 9216 units. Angle codes are 254ths of a right
// angle, so 127 is 45 degrees and 255 is refused.
TEST(TrnBloat, TerrainHeaderRows) {
    // Only the header matters: the bloat then fails at the missing heights, with the header written.
    const struct {
        u32   word;
        u8    angle;
        bool  ok;
        u32   dimsX, dimsY;
        float detail, angleValue;
    } rows[] = {
        {0x1F1F6083, 127, true, 1024, 1024, 9216, 0.78539819f},
        {0x1F1F6083, 254, true, 1024, 1024, 9216, 1.5707963705062866f},
        {0x1F1F6083, 255, false, 0, 0, 0, 0},
        {0x1F1F60C3, 0, false, 0, 0, 0, 0},  // marker bits 11
        {0x1F1F6043, 0, false, 0, 0, 0, 0},  // marker bits 01
        {0x1F1F6183, 0, false, 0, 0, 0, 0},  // not 96 units a tile
        {0x7F006080, 0, true, 4096, 32, 0, 0},
        {0x80006080, 0, false, 0, 0, 0, 0},  // 4128 tiles
    };
    for (const auto& r : rows) {
        std::vector<u8> out;
        MapLogCapture   log;
        // Accepted rows get a rectangle of their own size, because a mismatch with the map would
        // be a failure of its own.
        EXPECT_FALSE(Bloat(StrippedHeader(r.word, r.angle), MapRectFor(r.ok ? r.dimsX : 32, r.ok ? r.dimsY : 32), &out));
        if (!r.ok) {
            // Just the layer's header: a refused terrain header writes no record.
            EXPECT_EQ(out.size(), 8u) << std::hex << r.word;
            continue;
        }
        // Layer header, record head and a body of four 32-bit fields, a 16-bit one and two more
        // 32-bit ones, which gives the offsets used below.
        ASSERT_EQ(out.size(), 8u + 5 + 26) << std::hex << r.word;
        EXPECT_EQ(U32(out, 13), r.dimsX);
        EXPECT_EQ(U32(out, 17), r.dimsY);
        EXPECT_EQ(F32(out, 21), r.detail);
        EXPECT_FLOAT_EQ(F32(out, 25), r.angleValue);
        EXPECT_EQ(out[29] | out[30] << 8, 0x4321);
        EXPECT_EQ(F32(out, 31), 0.0f);  // ambient code 0 (the import raises it)
        EXPECT_EQ(F32(out, 35), 2.0f);  // diffuse code 255
    }
    // The map rectangle is data too: a mismatch fails with an Error line.
    std::vector<u8> out;
    MapLogCapture   log;
    // Both size bytes are 0, which means 32 x 32 tiles, but the rectangle is twice as wide.
    EXPECT_FALSE(Bloat(StrippedHeader(0x00006083, 0), MapRectFor(64, 32), &out));
    EXPECT_TRUE(log.Has("32 x 32 tiles do not fit the map rectangle of 6144 x 3072 units"));
}

TEST(TrnBloat, RoundTripAgainstTheWriter) {
    // Two layers of 2 x 3 chunks: the layer's own has every optional record and random contents,
    // with shadow codes of 0 to 39 bytes a chunk; the other omits variants, shadows and shininess,
    // so the bloat must fill in defaults. Seeds keep both the same from run to run.
    const TrnLayer layer = TrnLayerMake(2, 3, "'kind': 'smooth', 'seed': 9", R"PY(
import random
rng = random.Random(11)
tiles = 64 * 96
shadows = [(bytes(rng.randrange(256) for _ in range(rng.randrange(0, 40))), bytes(rng.randrange(256) for _ in range(128)))
           for _ in range(6)]
t = w.Terrain(2, 3, heights, record, tile_ids=[rng.randrange(5) for _ in range(tiles)],
              tile_types=[rng.randrange(128) for _ in range(5)], surfaces=[rng.randrange(128) for _ in range(5)],
              variants=[rng.randrange(4) for _ in range(tiles)], shadows=shadows,
              shininess=w.shininess(1.5, 10.0, 2.0, 0.25), detail=7, angle=200, ambient=77, diffuse=201)
files['no_extras_stripped'] = w.Terrain(2, 3, heights, record, tile_ids=[0] * tiles, tile_types=[1, 2, 3],
                                        surfaces=[1, 5, 7]).stripped(surfaces_width=3)
files['no_extras_bloated'] = w.Terrain(2, 3, heights, record, tile_ids=[0] * tiles, tile_types=[1, 2, 3],
                                       surfaces=[1, 5, 7]).bloated()
files['list'] = w.packed_list([1, 5, 7], 3)
)PY");
    ASSERT_FALSE(layer.stripped.empty());
    // The first byte is the count 3. Then, from the high bit down, come the width 3 as 011 and the
    // values 001, 101, 111, padded with zeros: 01100110 11110000.
    EXPECT_EQ(layer.files.at("list"), (std::vector<u8>{0x03, 0x66, 0xF0}));
    const TrnRect rect = MapRectFor(64, 96);

    for (const char* name : {"", "no_extras_"}) {
        const std::vector<u8>& stripped = name[0] ? layer.files.at("no_extras_stripped") : layer.stripped;
        const std::vector<u8>& expected = name[0] ? layer.files.at("no_extras_bloated") : layer.bloated;
        ProgressLog  log;
        MsProgress   progress(ProgressLog::Callback, &log);
        TArray<u8>   buffer;
        ASSERT_TRUE(TrnDataBloat(rect, (u32)stripped.size(), stripped.data(), &progress, &buffer)) << name;
        EXPECT_EQ(log.values.size(), 11u);
        EXPECT_NEAR(progress.Position(), 0.92f, 1e-5f);
        const std::vector<u8> bloated(buffer.Ptr(), buffer.Ptr() + buffer.Count());
        // Byte for byte the writer's form, but for the intensity the bloat computes.
        ASSERT_EQ(bloated.size(), expected.size()) << name;
        // Finds the one record left out of the comparison. The size starts at 0, so the check on
        // 64 x 96 bytes, one a tile, also fails if the record is absent.
        size_t intensity = 0, intensityBytes = 0;
        for (const Record& r : Records(bloated))
            if (r.tag == TRN_TAG_INTENSITY) {
                intensity      = r.body;
                intensityBytes = r.bytes;
            }
        ASSERT_EQ(intensityBytes, 64u * 96u);
        // This form of std::equal reads the second range as far as the first one goes, so the
        // sizes had to be asserted equal beforehand.
        EXPECT_TRUE(std::equal(bloated.begin(), bloated.begin() + intensity, expected.begin())) << name;
        EXPECT_TRUE(std::equal(bloated.begin() + intensity + intensityBytes, bloated.end(),
                               expected.begin() + intensity + intensityBytes))
            << name;

        // The bloat's own output is imported, which shows that the two agree on the format.
        TrnTerrain* terrain = Import(bloated, rect);
        ASSERT_NE(terrain, nullptr) << name;
        const CTrnMapMgr& map = terrain->mapMgr;
        for (u32 y = 0; y < 96; ++y)
            for (u32 x = 0; x < 64; ++x)
                ASSERT_EQ(map.Heights().At(x, y), (float)layer.heights[64 * y + x]);
        // The intensity the bloat computed is the one the tile map relights to.
        const u8 i0 = map.Intensity().At(10, 20), i1 = map.Intensity().At(50, 90);
        TrnIntensityRelight(terrain->texMgr.m_lightDir, &terrain->mapMgr, 0, 0, 64, 96);
        EXPECT_EQ(map.Intensity().At(10, 20), i0);
        EXPECT_EQ(map.Intensity().At(50, 90), i1);
        // True for the second layer only, since the first name is empty.
        if (name[0]) {
            EXPECT_EQ(map.GetTileValue(2), 7u);  // the packed list 1, 5, 7 of width 3
            // No shadow record: count 0 and 128 zero bytes per chunk.
            for (const Record& r : Records(bloated))
                if (r.tag == TRN_TAG_SHADOWS) {
                    // Six chunks, each with a 4-byte count and a 128-byte block.
                    ASSERT_EQ(r.bytes, 6u * 132u);
                    EXPECT_TRUE(std::all_of(bloated.begin() + r.body, bloated.begin() + r.body + r.bytes,
                                            [](u8 v) { return v == 0; }));
                }
        }
        TrnDestroy(terrain);
    }

    // Every cut of the Stripped data fails without reading past it.
    for (size_t cut = 0; cut < layer.stripped.size(); cut += (cut < 64 || layer.stripped.size() - cut < 300) ? 1 : 89) {
        std::vector<u8> part(layer.stripped.begin(), layer.stripped.begin() + cut);
        part.shrink_to_fit();
        std::vector<u8> out;
        EXPECT_FALSE(Bloat(part, rect, &out)) << cut;
    }
}

TEST(TrnBloat, PackedListsOfNoValuesOrNoWidthFail) {
    // Finds the tile type list by its tag and packed bytes, then replaces its two bytes. 0x02 0x00
    // is two values of width 0, and 0x00 0x20 is no values of width 1. The length does not change,
    // so the records after it stay where they were.
    const TrnLayer layer = TrnLayerMake(1, 1, "'kind': 'smooth', 'seed': 2", R"PY(
t = w.Terrain(1, 1, heights, record, tile_types=[1, 1], surfaces=[0])
s = t.stripped()
i = s.index(bytes([4]) + w.packed_list([1, 1]))
files['zero_width'] = s[:i + 1] + bytes([0x02, 0x00]) + s[i + 3:]
files['zero_count'] = s[:i + 1] + bytes([0x00, 0x20]) + s[i + 3:]
)PY");
    for (const char* name : {"zero_width", "zero_count"}) {
        std::vector<u8> out;
        EXPECT_FALSE(Bloat(layer.files.at(name), MapRectFor(32, 32), &out)) << name;
    }
    std::vector<u8> out;
    // The unpatched data bloats, so the failures above come from those two bytes.
    EXPECT_TRUE(Bloat(layer.stripped, MapRectFor(32, 32), &out));
}

}  // namespace

namespace {

// The map's bloat, imports included, may run on the downloader's thread while the game thread
// draws the loaded map: terrains bloated, imported and freed on two threads meet no shared state
// of the game thread's terrain, its update or the preferences.
TEST(TrnDataConcurrency, BloatAndImportBesideTheGameThread) {
    const TrnLayer layer = TrnLayerMake(2, 1, "'kind': 'smooth', 'seed': 8", R"PY(
t = w.Terrain(2, 1, heights, record, tile_types=[1, 2], surfaces=[3, 4], shadows=[(b'', bytes(128))] * 2)
)PY");
    ASSERT_FALSE(layer.stripped.empty());
    const TrnRect rect  = MapRectFor(64, 32);
    // Made, updated, queried and destroyed on this thread alone; the loaders never touch it.
    TrnTerrain*   shown = TrnCreate({0, 0, 6144, 6144}, 0);
    ASSERT_NE(shown, nullptr);
    // Both loaders add to it, so it has to be atomic.
    std::atomic<u32> imported{0};
    // Captures the locals by reference, which holds because both threads are joined before the
    // test returns.
    auto             loader = [&] {
        for (u32 i = 0; i < 4; ++i) {
            MsProgress progress(nullptr, nullptr);
            TArray<u8> out;
            // A failed round is just skipped; it shows afterwards as a count below 8.
            if (!TrnDataBloat(rect, (u32)layer.stripped.size(), layer.stripped.data(), &progress, &out))
                continue;
            // The import carries on with the progress the bloat used, as one load would, and each
            // thread has its own.
            TrnTerrain* terrain = TrnImport(rect, 0, out.Count(), out.Ptr(), u"a\0b\0", &progress);
            if (terrain) {
                imported.fetch_add(1);
                TrnDestroy(terrain);
            }
        }
    };
    std::thread a(loader), b(loader);
    // Keeps the game thread's side busy: every round changes the quality level and moves the
    // update position 100 units east.
    for (u32 i = 0; i < 20; ++i) {
        TrnPrefsSet(MAP_PREF_TEX_QUALITY, i % 3);
        TrnPrefsApply(shown);
        TrnUpdate(shown, {100.0f * i, 3000, -500}, nullptr, 0);
        // The value is not checked; the query is there to read the shown terrain while the loaders
        // run.
        float altitude;
        TrnQueryAltitude(shown, {100.0f * i, 3000, 50}, &altitude, nullptr);
    }
    // Both must end before the count is read and the shown terrain destroyed.
    a.join();
    b.join();
    // Two threads with four rounds each, and none may fail.
    EXPECT_EQ(imported.load(), 8u);
    // The loop ends with level 1, from 19 % 3, so the global preference is set to a fixed level
    // for the tests that follow.
    TrnPrefsSet(MAP_PREF_TEX_QUALITY, 2);
    TrnDestroy(shown);
}

}  // namespace
