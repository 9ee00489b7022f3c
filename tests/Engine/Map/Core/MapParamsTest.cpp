/*
 * Checks the loaders and makers of two map records: the parameters (rectangle, flags, identifier)
 * and the mission data (load camera and three lists of starts). Small builders lay out a valid
 * chunk, and the tests then flip, drop or append bytes to reach each limit. The parameters loader
 * takes a chunk whole or refuses it; the mission loader insists on its header but then keeps
 * whatever part of the lists fits. The material mode is global, so the tests that check it set it
 * first.
 */
#include "Engine/Map/MapParams.h"

#include "Engine/Map/MapMission.h"
#include "Engine/Model/Model.h"

#include "Support/MapBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

namespace {

// Builds the smallest record the loader accepts: 4 bytes of magic, 1 of version, 16 of rectangle,
// 4 of flags and 16 of identifier, 41 in all. The identifier words count up from guid, so a
// mixed-up word order would show.
MapBytes ParamsChunk(float x0, float y0, float x1, float y1, u32 flags, u32 guid = 0x11223344) {
    MapBytes m;
    m.U32(MAP_PARAMS_MAGIC).U8(2).F32(x0).F32(y0).F32(x1).F32(y1).U32(flags);
    for (u32 i = 0; i < 4; ++i)
        m.U32(guid + i);
    return m;
}

TEST(MapParams, CreateCentresWholeChunks) {
    // Sizes are whole chunks of 3072, and the rectangle keeps a chunk corner at the origin. Half
    // the chunks, rounded down, go to the negative side: of 3 chunks one lies left and two right,
    // giving -3072 to 6144; a single chunk starts at 0.
    struct Row {
        float w, h;
        float rect[4];
    } rows[] = {
        {6144, 6144, {-3072, -3072, 3072, 3072}},
        {9216, 6144, {-3072, -3072, 6144, 3072}},
        {3072, 3072, {0, 0, 3072, 3072}},
    };
    for (const Row& r : rows) {
        // Starts from the other mode, so that the 1 found below must come from the create call.
        ModelSetMaterialMode(0);
        MapParams p;
        const float size[2] = {r.w, r.h};
        MapParamsCreate(&p, size);
        EXPECT_EQ(p.x0, r.rect[0]);
        EXPECT_EQ(p.y0, r.rect[1]);
        EXPECT_EQ(p.x1, r.rect[2]);
        EXPECT_EQ(p.y1, r.rect[3]);
        EXPECT_EQ(p.flags, 0x03000020u);
        // The OR of the words is 0 only if each of them is.
        EXPECT_EQ(p.mapGuid[0] | p.mapGuid[1] | p.mapGuid[2] | p.mapGuid[3], 0u);
        EXPECT_EQ(ModelGetMaterialMode(), 1u);
    }
    MapParams p;
    // 5000 is no multiple of 3072: one chunk falls short of it and two go past it, so the product
    // in the assertion can't match. The star in the expected text is escaped because the text is a
    // regular expression.
    const float bad[2] = {5000, 6144};
    EXPECT_DEATH(MapParamsCreate(&p, bad), "chunkDims.x \\* CHUNK_DIMS == dims.x");
}

TEST(MapParams, LoadReadsTheRecordAndUpgradesTheVersion) {
    // The top byte holds the version. A 0 is raised to 1, a 2 stays, and from 3 on bit 0x20 is
    // added while the other bits are kept: 0x07000001 becomes 0x07000021.
    struct Row {
        u32 flagsIn, flagsOut;
    } rows[] = {
        {0x00000000, 0x01000000},
        {0x02000000, 0x02000000},
        {0x03000000, 0x03000020},
        {0x07000001, 0x07000021},
    };
    for (const Row& r : rows) {
        // Mode 1 is set first so that a load which wrongly applied the mode of an old version
        // would be seen to change it to 0.
        ModelSetMaterialMode(1);
        const MapBytes m = ParamsChunk(-6144, -3072, 3072, 9216, r.flagsIn);
        MapParams p{};
        ASSERT_TRUE(MapParamsLoad(&p, u"maps/a.map", m.Size(), m.Data()));
        EXPECT_EQ(p.flags, r.flagsOut);
        EXPECT_EQ(p.x0, -6144);
        EXPECT_EQ(p.y1, 9216);
        // The load itself leaves the material mode to MapParamsApplyMaterialMode.
        EXPECT_EQ(ModelGetMaterialMode(), 1u);
        MapParamsApplyMaterialMode(&p);
        // Version 3 is the boundary: 0x02000000 >> 24 is 2 and gives mode 0, 0x03000020 >> 24 is 3
        // and gives mode 1.
        EXPECT_EQ(ModelGetMaterialMode(), (r.flagsOut >> 24) >= 3 ? 1u : 0u);
    }
    // The last row left mode 1, so the 0 below is the work of this reset.
    MapParamsResetMaterialMode();
    EXPECT_EQ(ModelGetMaterialMode(), 0u);
}

TEST(MapParams, TheIdentifierDependsOnTheFileName) {
    const MapBytes m = ParamsChunk(0, 0, 3072, 3072, 0x03000000, 0xA0B0C0D0);
    MapParams a{}, b{}, a2{}, upper{};
    ASSERT_TRUE(MapParamsLoad(&a, u"maps/one.map", m.Size(), m.Data()));
    ASSERT_TRUE(MapParamsLoad(&b, u"maps/two.map", m.Size(), m.Data()));
    ASSERT_TRUE(MapParamsLoad(&a2, u"maps/one.map", m.Size(), m.Data()));
    ASSERT_TRUE(MapParamsLoad(&upper, u"MAPS/ONE.MAP", m.Size(), m.Data()));
    EXPECT_NE(a.mapGuid[0], b.mapGuid[0]);
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(a.mapGuid[i], a2.mapGuid[i]);
        EXPECT_EQ(a.mapGuid[i], upper.mapGuid[i]);  // the hash folds case
        // One hash XORs every word: the words keep their differences.
        EXPECT_EQ(a.mapGuid[i] ^ a.mapGuid[0], (0xA0B0C0D0 + i) ^ 0xA0B0C0D0);
    }
}

// Each row breaks one rule, and the edits after the table finish those rows that are easier to
// spoil from a valid chunk. The rows are reached by index there, so a new row belongs at the end
// of the table.
TEST(MapParams, LoadRefusesBrokenChunks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Row {
        const char* what;
        MapBytes    bytes;
    } rows[] = {
        {"16 bytes", MapBytes().U32(MAP_PARAMS_MAGIC).U8(2).Bytes(std::vector<u8>(11))},
        {"4 bytes", MapBytes().U32(MAP_PARAMS_MAGIC)},
        {"wrong magic", ParamsChunk(0, 0, 3072, 3072, 0).Bytes({}).U32(0)},
        {"short record", ParamsChunk(0, 0, 3072, 3072, 0)},
        {"off the chunk grid", ParamsChunk(0, 0, 3000, 3072, 0)},
        {"off the chunk grid (y0)", ParamsChunk(0, 1536, 3072, 3072, 0)},
        {"inverted x", ParamsChunk(3072, 0, 0, 3072, 0)},
        {"empty y", ParamsChunk(0, 3072, 3072, 3072, 0)},
        {"NaN", ParamsChunk(0, 0, nan, 3072, 0)},
        {"infinite", ParamsChunk(-inf, 0, 3072, 3072, 0)},
        {"64 chunks wide", ParamsChunk(-32 * 3072.0f, 0, 32 * 3072.0f, 3072, 0)},
        {"64 chunks high", ParamsChunk(0, 0, 3072, 64 * 3072.0f, 0)},
        // Whole chunks, 32 of them, but 3 x 2^37 units out: the visibility grid's cells there
        // are numbered past 2^31.
        {"far from the origin", ParamsChunk(0, 412316860416.0f, 3072, 412316860416.0f + 98304.0f, 0)},
        {"far from the origin (negative x)", ParamsChunk(-412316860416.0f - 98304.0f, 0, -412316860416.0f, 3072, 0)},
    };
    rows[1].bytes.U8(2).U32(0);  // header complete, record missing: still under 41 bytes
    // This row carries four extra bytes, so its length is fine and the flipped magic bit is the
    // only reason to refuse it.
    rows[2].bytes.b[0] ^= 1;
    // Leaves 40 of the 41 bytes, the longest record that is still too short.
    rows[3].bytes.b.pop_back();
    MapBytes version1 = ParamsChunk(0, 0, 3072, 3072, 0);
    // Byte 4 follows the four bytes of magic and holds the version, which ParamsChunk wrote as 2.
    version1.b[4] = 1;
    for (const Row& r : rows) {
        MapParams p{};
        // A marker value: a refused chunk must leave the caller's flags as they were.
        p.flags = 0x12345678;
        EXPECT_FALSE(MapParamsLoad(&p, u"m.map", r.bytes.Size(), r.bytes.Data())) << r.what;
        EXPECT_EQ(p.flags, 0x12345678u) << r.what;
    }
    MapParams p{};
    EXPECT_FALSE(MapParamsLoad(&p, u"m.map", version1.Size(), version1.Data()));
    // 63 chunks a side is the largest map.
    const MapBytes big = ParamsChunk(-31 * 3072.0f, -32 * 3072.0f, 32 * 3072.0f, 31 * 3072.0f, 0);
    EXPECT_TRUE(MapParamsLoad(&p, u"m.map", big.Size(), big.Data()));
    // A map thousands of chunks out still loads.
    const MapBytes far = ParamsChunk(5000 * 3072.0f, -5001 * 3072.0f, 5001 * 3072.0f, -5000 * 3072.0f, 0);
    // Coordinates around 15.4 million are multiples of 3072 that a float still holds exactly, so
    // the grid test doesn't fail from rounding.
    EXPECT_TRUE(MapParamsLoad(&p, u"m.map", far.Size(), far.Data()));
    // Trailing bytes are allowed.
    MapBytes longer = ParamsChunk(0, 0, 3072, 3072, 0);
    longer.U32(0);
    EXPECT_TRUE(MapParamsLoad(&p, u"m.map", longer.Size(), longer.Data()));
}

// Magic, version 10 and six camera floats make 29 bytes. The floats run from 1 to 6, eye first and
// target second, so a swapped or shifted field gives a wrong number.
MapBytes MissionHeader() {
    MapBytes m;
    m.U32(MAP_MISSION_MAGIC).U8(10).F32(1).F32(2).F32(3).F32(4).F32(5).F32(6);
    return m;
}

// One row of lists 0 and 1: 4 + 4 + 1 + 4 = 13 bytes. The casts keep the bit pattern, so negative
// coordinates and angles survive the unsigned writers.
void WideRow(MapBytes& m, s32 x, s32 y, i8 angle, u32 value) {
    m.U32((u32)x).U32((u32)y).U8((u8)angle).U32(value);
}

TEST(MapMission, CreateGivesOneZeroStartPerListAndATopDownCamera) {
    MapMission mission;
    MapMissionCreate(&mission);
    for (u32 t = 0; t < MAP_MISSION_START_TYPES; ++t) {
        ASSERT_EQ(MapMissionGetStartCount(&mission, t), 1u);
        const MapMissionStart* s = MapMissionGetStart(&mission, t, 0);
        EXPECT_EQ(s->x + s->y + s->angle, 0.0f);
        // An index past the end gives null, whereas a list number out of range asserts, as the
        // last line of the test shows.
        EXPECT_EQ(MapMissionGetStart(&mission, t, 1), nullptr);
    }
    EXPECT_EQ(mission.loadEye.z, -7000.0f);
    EXPECT_EQ(mission.loadTarget.y, 1.0f);
    EXPECT_DEATH(MapMissionGetStartCount(&mission, 3), "type < MAP_MISSION_START_TYPES");
}

TEST(MapMission, LoadReadsTheListsAsFarAsTheyFit) {
    // List 0: three rows in exactly 39 bytes, then the chunk ends.
    MapBytes m = MissionHeader();
    m.U16(3);
    WideRow(m, -5, 7, -127, 9);
    // The value with its highest bit set and the far coordinates of both signs cover the full
    // width of the fields.
    WideRow(m, 100000, -100000, 127, 0xFFFFFFFF);
    WideRow(m, 0, 0, 0, 0);
    MapMission mission;
    ASSERT_TRUE(MapMissionLoad(&mission, m.Size(), m.Data()));
    EXPECT_EQ(mission.loadEye.x, 1.0f);
    EXPECT_EQ(mission.loadTarget.z, 6.0f);
    ASSERT_EQ(MapMissionGetStartCount(&mission, 0), 3u);
    const MapMissionStart* s = MapMissionGetStart(&mission, 0, 0);
    EXPECT_EQ(s->x, -5.0f);
    EXPECT_EQ(s->y, 7.0f);
    // The angle is one signed byte, where 127 stands for half a turn: -127 becomes -pi and 127
    // becomes pi.
    EXPECT_FLOAT_EQ(s->angle, -std::numbers::pi_v<float>);
    EXPECT_EQ(s->value, 9u);
    EXPECT_FLOAT_EQ(MapMissionGetStart(&mission, 0, 1)->angle, std::numbers::pi_v<float>);
    EXPECT_EQ(MapMissionGetStart(&mission, 0, 3), nullptr);
    // The chunk ends after list 0. A list that isn't there counts as empty and doesn't fail the
    // load.
    EXPECT_EQ(MapMissionGetStartCount(&mission, 1), 0u);

    // All three lists; list 2 copies its floats; rows append after existing entries.
    MapBytes full = MissionHeader();
    full.U16(1);
    WideRow(full, 1, 2, 0, 3);
    full.U16(1);
    WideRow(full, 4, 5, 0, 6);
    full.U16(2).F32(1.5f).F32(-2.5f).F32(7.25f).F32(8.0f);
    MapMission two;
    // The create call puts one zero start in each list, and the load appends. Lists 0 and 1
    // therefore hold 1 + 1 = 2 entries and list 2 holds 1 + 2 = 3, with the first loaded row at
    // index 1.
    MapMissionCreate(&two);
    ASSERT_TRUE(MapMissionLoad(&two, full.Size(), full.Data()));
    EXPECT_EQ(MapMissionGetStartCount(&two, 0), 2u);
    EXPECT_EQ(MapMissionGetStart(&two, 1, 1)->value, 6u);
    ASSERT_EQ(MapMissionGetStartCount(&two, 2), 3u);
    EXPECT_EQ(MapMissionGetStart(&two, 2, 1)->x, 1.5f);
    EXPECT_EQ(MapMissionGetStart(&two, 2, 2)->y, 8.0f);

    // List 2 whose rows run past the end stays unread; a short list 1 stops the reading.
    MapBytes cut = full;
    // The two rows of list 2 need 16 bytes and now have 15. The list is dropped as a whole; the
    // first row, though complete, isn't kept.
    cut.b.pop_back();
    MapMission three;
    ASSERT_TRUE(MapMissionLoad(&three, cut.Size(), cut.Data()));
    EXPECT_EQ(MapMissionGetStartCount(&three, 1), 1u);
    EXPECT_EQ(MapMissionGetStartCount(&three, 2), 0u);
    MapBytes huge = MissionHeader();
    // The count promises 65535 rows but only 13 bytes follow, so reading must stop after one.
    // Unlike list 2, list 0 keeps the rows that fit.
    huge.U16(65535);
    WideRow(huge, 1, 1, 0, 1);
    MapMission four;
    ASSERT_TRUE(MapMissionLoad(&four, huge.Size(), huge.Data()));
    EXPECT_EQ(MapMissionGetStartCount(&four, 0), 1u);
}

TEST(MapMission, LoadRefusesABrokenHeader) {
    MapBytes shortCamera = MissionHeader();
    // Leaves 28 of the 29 header bytes, so the last camera float is cut.
    shortCamera.b.pop_back();
    MapBytes magic = MissionHeader();
    magic.b[1] ^= 0x40;
    MapBytes version = MissionHeader();
    version.b[4] = 9;
    for (const MapBytes* m : {&shortCamera, &magic, &version}) {
        MapMission mission;
        EXPECT_FALSE(MapMissionLoad(&mission, m->Size(), m->Data()));
    }
    MapMission mission;
    // The untouched header loads even without a single list, so the refusals above come from the
    // one byte changed in each copy.
    const MapBytes ok = MissionHeader();
    EXPECT_TRUE(MapMissionLoad(&mission, ok.Size(), ok.Data()));
}

}  // namespace
