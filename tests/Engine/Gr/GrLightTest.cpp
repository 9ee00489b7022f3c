/*
 * Checks which lights a model gets, which of the 32 slots they take and which SET_LIGHT records
 * reach the device. A test makes lights and zones through the keeper, Select runs the selection
 * for a small box, and Sent flushes the device and returns the records that were queued. The
 * selections of one batch share m_used, the mask of slots already named; it must be 0 when a new
 * batch begins, which Sent sees to after its flush and tests otherwise do by hand. Lights are
 * closed before the device is torn down.
 */
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "GrLightKit.h"
#include "Support/GrTestDevice.h"
#include "Support/PythonOracle.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

// The near and far distance of a light until GrLightSetRange is called. An omni light with this
// range stays in its zone's list even when the zone has a partition.
constexpr float LIGHT_INF = std::numeric_limits<float>::infinity();

class GrLightTest : public GrDeviceTest, protected GrLightKeeper {
protected:
    void SetUp() override {
        // The slots and the transform stack outlive a single test, so both are reset once the
        // device stands. Tests count on this: the first light selected is expected in slot 0, as
        // mask 1.
        GrDeviceTest::SetUp();
        GrLightResetForTest();
        GrTransformResetForTest();
    }
    void TearDown() override {
        // The default zone lasts only as long as something holds it, so its lights must be closed
        // before the check that it is gone.
        CloseLightsAndZones();
        EXPECT_EQ(GrLightZoneGetDefault(), nullptr);
        GrDeviceTest::TearDown();
    }

    // With a null zone the light goes into the default zone, which is made by its first light if
    // there is none.
    HGrLight Light(u32 type, HGrLightZone zone = nullptr, u8 r = 255, u8 g = 255, u8 b = 255, float intensity = 1) {
        const u8 rgb[3] = {r, g, b};
        return KeepLight(type, zone, rgb, intensity);
    }
    HGrLight Omni(float x, float y, float range, HGrLightZone zone = nullptr) {
        HGrLight light = Light(GR_LIGHT_OMNI, zone);
        const Vec3 pos = {x, y, 0};
        GrLightSetPosition(light, &pos, false);
        // The near distance is half the far one: a range of 50 gives 25 and 50.
        GrLightSetRange(light, range / 2, range);
        return light;
    }
    // A copy of the light's state at this moment; call it again after each change.
    static GrLightInfo Info(HGrLight light) {
        GrLightInfo info;
        GrLightGetInfo(light, &info);
        return info;
    }
    static GrBound Box(float x, float y, float half) {
        GrBound b;
        const Vec3 min = {x - half, y - half, -half}, max = {x + half, y + half, half};
        GrBoundFromBox(&b, &min, &max);
        return b;
    }
    // Selects for a model at (x, y) with the batch's used mask; returns the light mask (or FAIL).
    static constexpr u64 FAIL = ~0ull;
    u64 Select(CIGrLightZone* zone, float x = 0, float y = 0, bool omni = true, CIGrLightZone* extra = nullptr) {
        const GrBound b = Box(x, y, 1);
        // The odd start value shows up in the result if a selection succeeds without writing its
        // mask.
        u32 mask = 0xDEAD;
        if (!GrLightSelect(m_id, zone, extra, &b, omni, &mask, &m_used))
            return FAIL;
        // Widened to 64 bits, so that even a mask with all 32 slots, 0xFFFFFFFF, differs from
        // FAIL.
        return mask;
    }
    // The SET_LIGHT records queued since the last call, sent by a flush.
    std::vector<DdiCmdSetLight> Sent() {
        // Drops what was recorded earlier, so the loop sees this flush alone.
        GrRecordClearBlocks();
        GrDeviceFlush(m_device);
        std::vector<DdiCmdSetLight> out;
        for (const Rec& rec : Records())
            if (rec.type == DDI_CMD_SET_LIGHT)
                out.push_back(Payload<DdiCmdSetLight>(rec));
        GrRecordClearBlocks();
        m_used = 0;  // the flush ended the batch
        return out;
    }

    // The slots named so far in the batch. A selection adds its own, and a slot in the mask is not
    // given to another light, because an earlier draw of the batch still refers to it.
    u32 m_used = 0;
};

// Intensity scales past 1 without clamping: 128 at intensity 2 is 256/255. The dual colour is 0
// until set and then follows the same rule, so twice the intensity gives twice the colour.
TEST_F(GrLightTest, ColoursAreBytesOver255TimesIntensity) {
    struct Row {
        u8    rgb[3];
        float intensity;
        float color[3];
    } rows[] = {
        {{255, 128, 0}, 2, {2, 256.0f / 255.0f, 0}},
        {{0, 0, 255}, 0.5f, {0, 0, 0.5f}},
        {{51, 102, 204}, 1, {0.2f, 0.4f, 0.8f}},
    };
    for (const Row& row : rows) {
        HGrLight light = GrLightCreate(GR_LIGHT_DIRECTIONAL, row.rgb, row.intensity);
        // Made without the Light helper, so it is handed to the keeper here for closing at the
        // end.
        m_lights.push_back(light);
        GrLightInfo info = Info(light);
        for (int i = 0; i < 3; ++i) {
            EXPECT_FLOAT_EQ(info.color[i], row.color[i]) << i;
            EXPECT_EQ(info.dualColor[i], 0.0f);
        }
        GrLightSetDualColor(light, row.rgb, row.intensity * 2);
        info = Info(light);
        for (int i = 0; i < 3; ++i)
            EXPECT_FLOAT_EQ(info.dualColor[i], row.color[i] * 2) << i;
        EXPECT_TRUE(info.enabled);
        EXPECT_EQ(info.nearDist, LIGHT_INF);
        EXPECT_EQ(info.farDist, LIGHT_INF);
    }
}

// The record's bytes against Python's struct module; each colour travels blue first.
TEST_F(GrLightTest, SetLightRecordBytes) {
    HGrLight light = Light(GR_LIGHT_OMNI, nullptr, 255, 128, 0, 2);
    const u8 dual[3] = {10, 20, 30};
    GrLightSetDualColor(light, dual, 1);
    const Vec3 pos = {1.5f, -2, 3};
    GrLightSetPosition(light, &pos, false);
    GrLightSetRange(light, 4, 8);
    // Setting a light's values alone does not send them; a selection that picks the light has to
    // queue the record first. Mask 1 is slot 0.
    ASSERT_EQ(Select(nullptr, 1.5f, -2), 1u);
    std::vector<u8> got;
    GrRecordClearBlocks();
    GrDeviceFlush(m_device);
    for (const Rec& rec : Records())
        if (rec.type == DDI_CMD_SET_LIGHT)
            got.assign((const u8*)rec.cmd, (const u8*)rec.cmd + rec.bytes);
    // Four words of 4 bytes, three vectors of 12 and two distances of 4: 16 + 36 + 8 = 60.
    ASSERT_EQ(got.size(), 60u);
    std::string hex;
    for (u8 b : got) {
        char buf[3];
        std::snprintf(buf, sizeof buf, "%02x", b);
        hex += buf;
    }
    // The sign < in the format means little-endian without padding. The values are worked out
    // again in Python, so a wrong field order in the C++ struct cannot cancel itself out on both
    // sides.
    const auto lines = PythonOracleRun(
        "import struct\n"
        "b = struct.pack('<IIII3f3f3fff', 60, 29, 0, 1, 0/255*2, 128/255*2, 255/255*2,\n"
        "                30/255, 20/255, 10/255, 1.5, -2, 3, 4, 8)\n"
        "print(b.hex())\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(hex, lines[0]);
}

TEST_F(GrLightTest, OneSlotForTwoModelsAndSentAgainAfterReset) {
    HGrLight sun = Light(GR_LIGHT_DIRECTIONAL);
    EXPECT_EQ(Select(nullptr, 0, 0), 1u);
    EXPECT_EQ(Select(nullptr, 100, 100), 1u);  // a second model of the same batch
    EXPECT_TRUE(Info(sun).ownsSlot);
    // Two selections but one record: at the second the light still owned its slot.
    EXPECT_EQ(Sent().size(), 1u);

    // The flush cleared the owners (the device's sub-frame hook): the light goes again.
    EXPECT_FALSE(Info(sun).ownsSlot);
    m_used = 0;
    EXPECT_EQ(Select(nullptr), 1u);
    EXPECT_EQ(Sent().size(), 1u);

    m_used = 0;
    EXPECT_EQ(Select(nullptr), 1u);
    // Forgets the slot owners without a flush, so the record of the selection above stays queued
    // and the next selection adds a second.
    GrLightResetSlots();
    m_used = 0;
    EXPECT_EQ(Select(nullptr), 1u);
    EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(GrLightTest, UnchangedPositionQueuesNothingAndKeepsTheSlot) {
    HGrLight lamp = Omni(5, 5, 10);
    EXPECT_EQ(Select(nullptr, 5, 5), 1u);
    GrLightResetSlots();  // not through a flush: the records stay queued
    m_used = 0;
    EXPECT_EQ(Select(nullptr, 5, 5), 1u);
    const Vec3 same = {5, 5, 0};
    // Setting the position it already has must not count as a change. If it did, the light would
    // lose its slot and the selection below would queue a third record.
    GrLightSetPosition(lamp, &same, false);
    EXPECT_TRUE(Info(lamp).ownsSlot);
    EXPECT_EQ(Select(nullptr, 5, 5), 1u);
    EXPECT_EQ(Sent().size(), 2u);  // the first selection and the one after the reset

    const Vec3 moved = {6, 5, 0};
    EXPECT_EQ(Select(nullptr, 5, 5), 1u);
    GrLightSetPosition(lamp, &moved, false);
    // A real move takes the slot away, so the next selection has to send the light again.
    EXPECT_FALSE(Info(lamp).ownsSlot);
    EXPECT_EQ(Info(lamp).vector.x, 6);
}

TEST_F(GrLightTest, ThirtyTwoUsedSlotsFailTheSelection) {
    struct Row {
        u32  used;
        u32  lights;
        bool ok;
    } rows[] = {
        {0xFFFFFFFF, 1, false},
        {0x7FFFFFFF, 1, true},   // slot 31 is left
        {0x7FFFFFFF, 2, false},  // but only one
        {0, 32, true},
        {0, 33, false},
    };
    for (const Row& row : rows) {
        std::vector<HGrLight> made;
        for (u32 i = 0; i < row.lights; ++i)
            made.push_back(Light(GR_LIGHT_DIRECTIONAL));
        // Acts as if earlier draws of this batch had already named these slots.
        m_used        = row.used;
        const u64 got = Select(nullptr);
        EXPECT_EQ(got != FAIL, row.ok) << row.used << " " << row.lights;
        if (row.ok) {
            EXPECT_EQ((u32)std::popcount(got), row.lights);
            // The selection adds its slots to the mask and keeps those that were there.
            EXPECT_EQ(m_used, row.used | got);
        }
        // All lights here share the default zone, so any left open would be selected in the next
        // row too.
        for (HGrLight light : made)
            CloseLight(light);
        GrLightResetSlots();
    }
}

TEST_F(GrLightTest, SlotsAreReusedLeastRecentlyUsedFirst) {
    HGrLight a = Light(GR_LIGHT_DIRECTIONAL);
    HGrLight b = Light(GR_LIGHT_DIRECTIONAL);
    u32 order[GR_LIGHT_SLOTS];
    EXPECT_EQ(Select(nullptr), 0x3u);
    // Returns how many slots are owned and fills order with all slots, the next to be taken first.
    EXPECT_EQ(GrLightGetSlotOrder(order), 2u);
    // The sum is 1 only for slots 0 and 1, in either order.
    EXPECT_EQ(order[30] + order[31], 1u);  // the two taken slots are at the used end

    // A change sends the slot to the head; the next light takes it.
    const u8 red[3] = {255, 0, 0};
    const u32 aSlot = Info(a).slot;
    GrLightSetColor(a, red, 1);
    GrLightGetSlotOrder(order);
    EXPECT_EQ(order[0], aSlot);
    HGrLight c = Light(GR_LIGHT_DIRECTIONAL);
    // With a out of the selection, only b and c need slots, and c can take the one a gave up.
    GrLightDisable(a);
    // Starts a new batch. With the old mask the slot a gave up would still be barred, as the next
    // test shows.
    m_used = 0;
    const u64 mask = Select(nullptr);
    EXPECT_EQ(mask, (1u << Info(b).slot) | (1u << Info(c).slot));
    EXPECT_EQ(Info(c).slot, aSlot);
    EXPECT_NE(Info(b).slot, aSlot);

    // a and b, then c; b kept its slot without another record.
    EXPECT_EQ(Sent().size(), 3u);
}

TEST_F(GrLightTest, LightsChangedWithinABatchKeepTheirSlotsOutOfReach) {
    HGrLight a = Light(GR_LIGHT_DIRECTIONAL);
    EXPECT_EQ(Select(nullptr), 1u << Info(a).slot);
    const u32 aSlot = Info(a).slot;
    const u8 blue[3] = {0, 0, 255};
    GrLightSetColor(a, blue, 1);  // frees the slot, but the first draw of the batch still names it
    // m_used is left as it was on purpose: the batch goes on, so the changed light must come back
    // in another slot.
    const u32 mask = Select(nullptr);
    EXPECT_NE(mask, 1u << aSlot);
    EXPECT_EQ(std::popcount(mask), 1);
    const auto sent = Sent();
    // Both records are needed in this order: the first draw uses the old colour in the old slot,
    // the second the new colour in the new one.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].slot, aSlot);
    EXPECT_NE(sent[1].slot, aSlot);
    EXPECT_EQ(sent[1].color[0], 1.0f);  // blue first
}

TEST_F(GrLightTest, DestroyedLightGivesUpItsSlot) {
    HGrLight a = Light(GR_LIGHT_DIRECTIONAL);
    Select(nullptr);
    const u32 slot = Info(a).slot;
    CloseLight(a);
    u32 order[GR_LIGHT_SLOTS];
    EXPECT_EQ(GrLightGetSlotOrder(order), 0u);
    // The freed slot goes to the head of the order, so it is the next to be given out.
    EXPECT_EQ(order[0], slot);
}

TEST_F(GrLightTest, ExclusiveZonesLeaveOutTheDefaultZone) {
    Light(GR_LIGHT_DIRECTIONAL);  // the default zone's
    HGrLightZone exclusive = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLightZone shared    = Zone(0);
    Light(GR_LIGHT_DIRECTIONAL, exclusive);
    Light(GR_LIGHT_DIRECTIONAL, shared);
    // The rows count lights, one per zone. A shared zone brings in the default zone's light as
    // well, giving 2. In the last row the first zone is exclusive, so the default zone stays out
    // although the extra zone is a shared one: 2 and not 3.
    struct Row {
        CIGrLightZone* zone;
        CIGrLightZone* extra;
        u32            lights;
    } rows[] = {
        {IGrLightZoneFromHandle(exclusive), nullptr, 1},
        {IGrLightZoneFromHandle(shared), nullptr, 2},
        {GrLightZoneGetDefault(), nullptr, 1},  // the default zone never adds itself twice
        {nullptr, nullptr, 1},                  // the current zone: the default one
        {IGrLightZoneFromHandle(exclusive), IGrLightZoneFromHandle(shared), 2},
    };
    for (const Row& row : rows) {
        m_used = 0;
        const u32 mask = Select(row.zone, 0, 0, true, row.extra);
        EXPECT_EQ((u32)std::popcount(mask), row.lights) << &row - rows;
        // Each flush clears the slot owners, so every row sends all its lights anew and the record
        // count equals the light count.
        EXPECT_EQ(Sent().size(), row.lights);
    }
}

TEST_F(GrLightTest, DestroyingTheCurrentZoneMakesTheDefaultCurrent) {
    Light(GR_LIGHT_DIRECTIONAL);
    CIGrLightZone* def = GrLightZoneGetDefault();
    EXPECT_EQ(GrLightZoneGetCurrent(), def);
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight inZone = Light(GR_LIGHT_DIRECTIONAL, zone);
    GrLightZoneSetCurrent(zone);
    CIGrLightZone* zonePtr = IGrLightZoneFromHandle(zone);
    EXPECT_EQ(GrLightZoneGetCurrent(), zonePtr);
    CloseZone(zone);  // the light still holds it
    EXPECT_EQ(GrLightZoneGetCurrent(), zonePtr);
    // The zone's handle is closed but its light still holds it, so it counts beside the default
    // zone.
    EXPECT_EQ(GrLightZoneGetLiveCount(), 2u);
    CloseLight(inZone);
    EXPECT_EQ(GrLightZoneGetLiveCount(), 1u);
    // The zone ends with its last light, and the current zone falls back to the default instead of
    // pointing at a zone that is gone.
    EXPECT_EQ(GrLightZoneGetCurrent(), def);
    m_used = 0;
    EXPECT_EQ(std::popcount(Select(nullptr)), 1);

    // When the default zone ends too, there is no current zone and nothing is selected.
    HGrLightZone other = Zone(0);
    GrLightZoneSetCurrent(other);
    GrLightZoneResetCurrent();
    EXPECT_EQ(GrLightZoneGetCurrent(), def);
    // The first light made is the last one in the default zone, so closing it ends that zone too.
    CloseLight(m_lights[0]);
    EXPECT_EQ(GrLightZoneGetDefault(), nullptr);
    EXPECT_EQ(GrLightZoneGetCurrent(), nullptr);
    // With no zone the selection still succeeds; it gives an empty mask, not FAIL.
    EXPECT_EQ(Select(nullptr), 0u);
}

// An enabled light is either in its zone's list or in its partition. Only omni lights of finite
// range go into the partition; directional and infinite ones stay in the list, and a disabled
// light is in neither.
TEST_F(GrLightTest, RangesMoveOmniLightsBetweenListAndPartition) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    HGrLight near     = Omni(100, 100, 50, zone);
    HGrLight far      = Light(GR_LIGHT_OMNI, zone);  // infinite range
    HGrLight sun      = Light(GR_LIGHT_DIRECTIONAL, zone);
    EXPECT_TRUE(Info(near).inList);
    const float area[4] = {0, 0, 1920, 1920};
    // Setting the partition moves lights that are already in the zone, not just those made later.
    GrLightZoneSetPartition(zone, area, 2);
    EXPECT_FALSE(Info(near).inList);
    EXPECT_TRUE(Info(near).inPartition);
    EXPECT_TRUE(Info(far).inList);
    EXPECT_TRUE(Info(sun).inList);

    GrLightSetRange(near, LIGHT_INF, LIGHT_INF);
    EXPECT_TRUE(Info(near).inList);
    EXPECT_FALSE(Info(near).inPartition);
    GrLightSetRange(near, 10, 50);
    EXPECT_FALSE(Info(near).inList);
    EXPECT_TRUE(Info(near).inPartition);
    GrLightDisable(near);
    EXPECT_FALSE(Info(near).inList || Info(near).inPartition);
    GrLightEnable(near);
    EXPECT_TRUE(Info(near).inPartition);

    CIGrLightZone* z = IGrLightZoneFromHandle(zone);
    struct Row {
        float x, y;
        bool  omni;
        u32   lights;
    } rows[] = {
        {100, 100, true, 3},   // the near light's box holds the model
        {100, 100, false, 1},  // omni lights left out: only the sun
        {1000, 1000, true, 2}, // far from the near light
        {140, 60, true, 3},    // still inside its 50-unit box
    };
    for (const Row& row : rows) {
        m_used = 0;
        GrLightResetSlots();
        // The near light's box runs from 50 to 150 on both axes. A model at 140, 60 is about 56.6
        // units from the centre, beyond the range of 50, yet it counts: the test is box against
        // box, not distance.
        EXPECT_EQ((u32)std::popcount(Select(z, row.x, row.y, row.omni)), row.lights) << row.x;
    }
}

TEST_F(GrLightTest, PartitionLightsAreSelectedOnceEach) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    const float area[4] = {0, 0, 1920, 1920};
    GrLightZoneSetPartition(zone, area, 2);  // 192-unit cells
    Omni(192, 192, 150, zone);               // spans four cells
    Omni(1500, 1500, 20, zone);
    // The light's box is 42 to 342 and the model's 92 to 292, so both cross the cell border at 192
    // on each axis and meet in four cells. The light must still give one bit and one record.
    // Select has a fixed smaller box, so GrLightSelect is called directly.
    GrBound b = Box(192, 192, 100);
    u32 mask = 0;
    ASSERT_TRUE(GrLightSelect(m_id, IGrLightZoneFromHandle(zone), nullptr, &b, true, &mask, &m_used));
    EXPECT_EQ(std::popcount(mask), 1);
    EXPECT_EQ(Sent().size(), 1u);

    // A new partition keeps the lights entered.
    const float wider[4] = {0, 0, 3840, 3840};
    GrLightZoneSetPartition(zone, wider, 4);
    m_used = 0;
    ASSERT_TRUE(GrLightSelect(m_id, IGrLightZoneFromHandle(zone), nullptr, &b, true, &mask, &m_used));
    EXPECT_EQ(std::popcount(mask), 1);
}

TEST_F(GrLightTest, CloneCopiesEveryLight) {
    HGrLightZone zone = Zone(GR_LIGHT_ZONE_EXCLUSIVE);
    const float area[4] = {0, 0, 1920, 1920};
    GrLightZoneSetPartition(zone, area, 2);
    Omni(100, 100, 50, zone);
    HGrLight off = Light(GR_LIGHT_DIRECTIONAL, zone, 255, 0, 0);
    GrLightDisable(off);
    Light(GR_LIGHT_DIRECTIONAL, zone, 0, 255, 0);

    CIGrLightZone* clone = GrLightZoneClone(IGrLightZoneFromHandle(zone));
    // Three lights and their three copies; the disabled one is copied as well.
    EXPECT_EQ(GrLightGetLiveCount(), 6u);
    m_used = 0;
    const u32 mask = Select(clone, 100, 100);
    // The copy of the disabled red light must stay disabled, or there would be three.
    EXPECT_EQ(std::popcount(mask), 2);  // the omni light from the new partition and the green one
    const auto sent = Sent();
    ASSERT_EQ(sent.size(), 2u);
    bool green = false;
    // Colours are stored blue first, so index 1 is green.
    for (const DdiCmdSetLight& s : sent)
        green |= s.lightType == GR_LIGHT_DIRECTIONAL && s.color[1] == 1.0f;
    EXPECT_TRUE(green);
    // The clone was returned as a pointer and not a handle, so it is released here and not through
    // the keeper. Its three lights end with it.
    IGrLightZoneRelease(clone);
    EXPECT_EQ(GrLightGetLiveCount(), 3u);
}

TEST_F(GrLightTest, WorldSpaceDirectionAndPositionFollowTheWorldTransform) {
    HGrLight sun = Light(GR_LIGHT_DIRECTIONAL);
    HGrLight lamp = Light(GR_LIGHT_OMNI);
    const Vec3 z = {0, 0, 1};
    // The world gets a turn and a shift so that the two cases differ: a direction must take the
    // turn alone, a position both.
    GrTransformRotate(GR_TRANSFORM_WORLD, (float)M_PI / 2, &z);
    const Vec3 t = {10, 0, 0};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &t);
    const GrMatrix* world = GrTransformGetTop(GR_TRANSFORM_WORLD);

    const Vec3 dir = {3, 0, 0};
    GrLightSetDirection(sun, &dir, true);
    Vec3 want;
    GrMatrixTransformVector(world, &want, &dir);
    const Vec3 got = Info(sun).vector;
    // The direction given has length 3, but the light keeps a unit vector, so the expected one is
    // divided by its length.
    const float len = std::sqrt(want.x * want.x + want.y * want.y + want.z * want.z);
    EXPECT_NEAR(got.x, want.x / len, 0.01f);
    EXPECT_NEAR(got.y, want.y / len, 0.01f);
    EXPECT_NEAR(std::sqrt(got.x * got.x + got.y * got.y + got.z * got.z), 1.0f, 0.01f);
    // The absolute value accepts a turn either way round.
    EXPECT_NEAR(std::fabs(got.y), 1.0f, 0.01f);  // a quarter turn about z

    const Vec3 p = {1, 2, 3};
    GrLightSetPosition(lamp, &p, true);
    GrMatrixTransformPoint(world, &want, &p);
    EXPECT_EQ(Info(lamp).vector.x, want.x);
    EXPECT_EQ(Info(lamp).vector.y, want.y);
    EXPECT_EQ(Info(lamp).vector.z, want.z);
    // Without the world flag the direction is taken as given, so x stays the main axis although
    // the transform is still set.
    GrLightSetDirection(sun, &dir, false);
    EXPECT_NEAR(Info(sun).vector.x, 1.0f, 0.01f);
}

TEST_F(GrLightTest, EndOfFrameCountsTheMostLightsOfOneModel) {
    Light(GR_LIGHT_DIRECTIONAL);
    Light(GR_LIGHT_DIRECTIONAL);
    HGrLightZone zone = Zone(0);
    Light(GR_LIGHT_DIRECTIONAL, zone);
    // This model gets 2 lights and the next one 3; the counter must show the larger, 3, and not
    // the sum 5.
    Select(GrLightZoneGetDefault());
    Select(IGrLightZoneFromHandle(zone));  // its own light and the default zone's two
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHT_UPDATES, GR_PERIOD_LAST_FRAME), 3u);
    GrDeviceEndFrame(m_device);
    // The second frame selected nothing, so the count must start again from 0 each frame.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_LIGHT_UPDATES, GR_PERIOD_LAST_FRAME), 0u);
    EXPECT_EQ(GrLightGetBatchWord(), 0u);
}

TEST_F(GrLightTest, WrongLightKindsAssert) {
    HGrLight sun  = Light(GR_LIGHT_DIRECTIONAL);
    HGrLight lamp = Light(GR_LIGHT_OMNI);
    const Vec3 v  = {1, 0, 0};
    const u8 rgb[3] = {1, 2, 3};
    // Each death check runs its call in a child process, so the failed assert does not end this
    // one. The patterns quote the asserted expressions and must be changed along with them.
    EXPECT_DEATH(GrLightSetDirection(lamp, &v, false), "m_type == GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightSetPosition(sun, &v, false), "m_type != GR_LIGHT_DIRECTIONAL");
    EXPECT_DEATH(GrLightSetRange(sun, 1, 2), "m_type != GR_LIGHT_DIRECTIONAL");
    // GR_LIGHTTYPES is the count of light types and so the first value that is out of range.
    EXPECT_DEATH(GrLightCreate(GR_LIGHTTYPES, rgb, 1), "type < GR_LIGHTTYPES");
    EXPECT_DEATH(GrLightCreateInZone(nullptr, GR_LIGHT_OMNI, rgb, 1), "zonePtr");
}

}  // namespace
