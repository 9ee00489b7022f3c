// The generated skill and map tables: the values they must hold, the world lists made from the
// maps' world fields, the scaled-value and bar-conflict rules, and the world-map tile lookups
// (on the built-in set and on small sets of the tests' own).
#include "Const/ConstGameData.h"
#include "Const/ConstMission.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"

#include "Base/Rtl/Exe/File.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

TEST(ConstSkill, PinnedRowsAndEnergy) {
    // A skill row stores an energy code, an index into this list, and not the cost. Codes 0 to 10
    // equal their cost, but code 11 costs 15 and code 12 costs 25.
    const u32 energy[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, 0xFFFFFFFF};
    for (u32 n = 0; n < CONST_SKILL_ENERGY_ROWS; ++n)
        EXPECT_EQ(*ConstSkillGetEnergy(n), energy[n]) << n;

    // Row 0 shows the values that fill unused fields. Its linkedSkillId is CONST_SKILLS, one past
    // the last id, and ConstSkillGetData asserts on that, so a link must be tested before it is
    // followed.
    const SkillData* empty = ConstSkillGetData(0);
    EXPECT_EQ(empty->skillId, 0u);
    EXPECT_EQ(empty->chapter, 0u);
    EXPECT_EQ(empty->flags, 0u);
    EXPECT_EQ(empty->attribute, 51u);
    EXPECT_EQ(empty->title, 48u);
    EXPECT_EQ(empty->linkedSkillId, CONST_SKILLS);
    EXPECT_EQ(empty->extraCost, 99u);
    EXPECT_EQ(empty->activation, 0.0f);
    EXPECT_EQ(empty->activationEffect, 2077u);
    for (u32 effect : empty->effects)
        EXPECT_EQ(effect, 2077u);

    const SkillData* five = ConstSkillGetData(5);
    EXPECT_EQ(five->chapter, 1u);
    EXPECT_EQ(five->type, 5u);
    EXPECT_EQ(five->flags, SKILLFLAG_ELITE);
    EXPECT_EQ(five->profession, 5u);
    EXPECT_EQ(five->attribute, 2u);
    EXPECT_EQ(five->title, 48u);
    EXPECT_EQ(five->targetKind, 5u);
    EXPECT_EQ(five->availability, 1u);
    EXPECT_EQ(*ConstSkillGetEnergy(five->energy), 15u);
    EXPECT_EQ(five->activation, 0.25f);
    EXPECT_EQ(five->aftercast, 0.75f);
    EXPECT_EQ(five->recharge, 20u);
    EXPECT_EQ(five->scale0, 1u);
    EXPECT_EQ(five->scale15, 12u);
    EXPECT_EQ(five->activationEffect, 53u);
    EXPECT_EQ(five->effects[0], 11u);

    // Every row carries its own id, and references stay inside their tables.
    for (u32 id = 0; id < CONST_SKILLS; ++id) {
        const SkillData* row = ConstSkillGetData(id);
        ASSERT_EQ(row->skillId, id);
        ASSERT_LT(row->energy, CONST_SKILL_ENERGY_ROWS);
        // These limits are themselves allowed, since they are the filler values seen in row 0. The
        // energy code above has a strict limit because it is used directly as an index.
        ASSERT_LE(row->attribute, 51u);
        ASSERT_LE(row->title, 48u);
        ASSERT_LE(row->linkedSkillId, CONST_SKILLS);
    }
}

TEST(ConstSkill, ScaledValue) {
    // The rule is value0 + (value15 - value0) * rank / 15, rounded to the nearest whole number.
    // Rank 8 from 10 to 46 gives 10 + 19.2, so 29. Ranks above 15 stay on the same line: rank 20
    // gives 10 + 48 = 58.
    const struct {
        u32 rank, value0, value15, expected;
    } cases[] = {
        {0, 10, 46, 10}, {15, 10, 46, 46}, {8, 10, 46, 29}, {20, 10, 46, 58},
        {1, 0, 7, 0},    // 0.4666 rounds down
        {1, 0, 8, 1},    // 0.5333 rounds up
        {3, 20, 10, 18}, // falling values: -2
        {15, 20, 10, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstSkillGetScaledValue(c.rank, c.value0, c.value15), c.expected)
            << c.rank << " " << c.value0 << " " << c.value15;
    // 5 - 5 * 30 / 15 is -5. A falling value taken far enough past rank 15 drops below zero, and
    // the function asserts instead of returning it.
    EXPECT_DEATH(ConstSkillGetScaledValue(30, 5, 0), "\\(int\\)result >= 0");
}

namespace {

// A small skill table: 1 and 2 elite, 3 repeatable, 4-7 bar-limited, 8 title 5, 9 title 6.
std::vector<SkillData> BarSkills() {
    std::vector<SkillData> rows(10);
    for (u32 n = 0; n < rows.size(); ++n) {
        rows[n].skillId = n;
        // 48 is the title that the built-in rows 0 and 5 carry. Rows 8 and 9 alone replace it,
        // which keeps the title rule out of the other cases.
        rows[n].title = 48;
    }
    rows[1].flags = rows[2].flags = SKILLFLAG_ELITE;
    rows[3].flags = SKILLFLAG_REPEATABLE;
    for (u32 n = 4; n <= 7; ++n)
        rows[n].flags = SKILLFLAG_BAR_LIMITED;
    rows[8].title = 5;
    rows[9].title = 6;
    return rows;
}

}  // namespace

TEST(ConstSkill, BarConflicts) {
    const std::vector<SkillData> rows = BarSkills();
    ConstSkillSetTableForTest(rows.data(), (u32)rows.size());
    // The result is a mask of conflicting slots, with bit n for slot n. A different elite in slot
    // hotkey is not reported, since the new skill replaces it, but the same skill found there is.
    // Three bar-limited skills may stand together: when 7 joins 6, 5 and 4 in slots 2, 5 and 7,
    // the first of those slots is reported.
    const struct {
        const char* what;
        u32         skill, hotkey;
        u32         bar[8];
        u32         expected;
    } cases[] = {
        {"elite in 3 with another elite in 6", 1, 3, {0, 0, 0, 0, 0, 0, 2, 0}, 1u << 6},
        {"the same elite placed over itself", 1, 6, {0, 0, 0, 0, 0, 0, 1, 0}, 1u << 6},
        {"a second elite in the target slot itself", 1, 6, {0, 0, 0, 0, 0, 0, 2, 0}, 0},
        {"the skill already on the bar", 8, 0, {0, 0, 0, 0, 8, 0, 0, 0}, 1u << 4},
        {"a repeatable skill stays", 3, 0, {0, 0, 0, 0, 3, 0, 0, 0}, 0},
        {"a fourth bar-limited skill", 7, 0, {0, 0, 6, 0, 0, 5, 0, 4}, 1u << 2},
        {"a third bar-limited skill", 7, 0, {0, 0, 0, 0, 0, 5, 0, 4}, 0},
        {"opposed titles", 8, 0, {0, 9, 0, 0, 0, 0, 0, 0}, 1u << 1},
        {"the empty slots match nothing", 2, 0, {0, 0, 0, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConstSkillGetBarConflicts(c.skill, c.hotkey, c.bar), c.expected) << c.what;
    // The built-in table must be back before the death checks, since they measure ids against its
    // size and not against the ten test rows.
    ConstSkillSetTableForTest(nullptr, 0);

    // The bad id stands in the last slot, so the assertion fires only if the scan gets as far as
    // slot 7.
    const u32 bar[8] = {0, 0, 0, 0, 0, 0, 0, CONST_SKILLS};
    EXPECT_DEATH(ConstSkillGetBarConflicts(5, 0, bar), "hotkeySkills\\[hotkey\\] < arrsize\\(s_skill\\)");
    EXPECT_DEATH(ConstSkillGetData(CONST_SKILLS), "index < arrsize\\(s_skill\\)");
    EXPECT_DEATH(ConstSkillGetEnergy(CONST_SKILL_ENERGY_ROWS), "index < arrsize\\(s_energyTable\\)");
}

TEST(ConstSkill, TypesThatAllowMovement) {
    for (u32 type = 0; type < 30; ++type)
        EXPECT_EQ(ConstSkillTypeAllowsMovement(type), type == 3 || type == 15 || type == 16 || type == 20 ? 1u : 0u);
}

TEST(ConstMission, WorldListsHoldEveryMapOnceInOrder) {
    // The counts add up to 880, which must equal CONST_MISSIONS because each map belongs to
    // exactly one list.
    const u32 counts[CONST_WORLD_LISTS] = {362, 20, 168, 183, 123, 24};
    std::vector<u32> seen(CONST_MISSIONS, 0);
    for (u32 world = 0; world < CONST_WORLD_LISTS; ++world) {
        u32 count = 0;
        const u32* ids = ConstMissionGetWorldMissions(world, &count);
        ASSERT_EQ(count, counts[world]) << world;
        for (u32 n = 0; n < count; ++n) {
            ASSERT_LT(ids[n], CONST_MISSIONS);
            EXPECT_EQ(ConstMissionGetClientData(ids[n])->world, world);
            // Ids must rise strictly, which also rules out a map listed twice in one world.
            if (n) {
                EXPECT_LT(ids[n - 1], ids[n]);
            }
            ++seen[ids[n]];
        }
    }
    for (u32 m = 0; m < CONST_MISSIONS; ++m)
        ASSERT_EQ(seen[m], 1u) << m;
    EXPECT_DEATH(ConstMissionGetClientData(CONST_MISSIONS), "index < arrsize\\(s_missionClientData\\)");
    u32 count;
    EXPECT_DEATH(ConstMissionGetWorldMissions(6, &count), "index < arrsize\\(s_worldMissions\\)");
}

TEST(ConstMission, ChapterRows) {
    // 880 is one past the last map id, so the last two rows name no map, and
    // ConstMissionGetClientData would assert on it. Worlds occur in several rows, so a world does
    // not lead back to a single chapter.
    const struct {
        u32              port, map2, map3;
        std::vector<u32> worlds;
    } rows[CONST_CHAPTERS] = {
        {248, 315, 280, {3, 0}}, {55, 316, 148, {0, 1}},        {194, 317, 416, {2}},
        {449, 498, 514, {4, 5}}, {880, 880, 880, {0, 2, 4}}, {880, 880, 880, {0, 2, 4}},
    };
    for (u32 c = 0; c < CONST_CHAPTERS; ++c) {
        const MissionChapterData* data = ConstMissionGetChapterData(c);
        EXPECT_EQ(data->portMapId, rows[c].port) << c;
        EXPECT_EQ(data->mapId2, rows[c].map2) << c;
        EXPECT_EQ(data->mapId3, rows[c].map3) << c;
        EXPECT_EQ(std::vector<u32>(data->worlds, data->worlds + data->worldCount), rows[c].worlds) << c;
    }
    EXPECT_DEATH(ConstMissionGetChapterData(CONST_CHAPTERS), "index < arrsize\\(s_missionChapterData\\)");
}

TEST(ConstMission, SpecialAndAllSkillsMaps) {
    for (u32 m = 0; m < CONST_MISSIONS; ++m) {
        EXPECT_EQ(ConstIsSpecialMissionMap(m), m == 796 || (m >= 823 && m <= 836) ? 1u : 0u) << m;
        EXPECT_EQ(ConstMissionIsAllSkillsMap(m), m >= 721 && m <= 725 ? 1u : 0u) << m;
    }
}

TEST(ConstWorldMap, TileCountsMatchTheGridsAndNamesAreArchiveNames) {
    const u32 detail[] = {512, 32, 192, 32, 192, 32, 128};
    const u32 parchment[] = {32, 2, 12, 8, 12, 8, 8};
    const u32 satellite[] = {8, 2, 4, 2, 4, 2, 8};
    for (u32 w = 0; w < CONST_WORLD_TILE_WORLDS; ++w) {
        const WorldData* world = ConstWorldGetData(w);
        EXPECT_EQ(world->tileSize, 512u);
        EXPECT_EQ(world->chunkCX * world->chunkCY, detail[w]) << w;
        EXPECT_EQ(world->parchmentCX * world->parchmentCY, parchment[w]) << w;
        EXPECT_EQ(world->satelliteCX * world->satelliteCY, satellite[w]) << w;
        // Every named tile is the archive name of a file id.
        for (u32 y = 0; y < world->chunkCY; ++y)
            for (u32 x = 0; x < world->chunkCX; ++x)
                if (const char16_t* name = ConstWorldMapGetChunkFile(w, {x, y})) {
                    // A null name is a hole in the grid and is skipped. A real name is two code
                    // units and a terminator, hence the check of name[2].
                    ASSERT_NE(ExtractArchiveFileId(name, nullptr), 0u);
                    ASSERT_EQ(name[2], 0);
                }
    }
    // Worlds 7 and 8 repeat the rows of worlds 0 and 3 byte for byte but have no tiles of their
    // own, so the lookups below return null even at a position inside the grid.
    EXPECT_EQ(0, memcmp(ConstWorldGetData(0), ConstWorldGetData(7), sizeof(WorldData)));
    EXPECT_EQ(0, memcmp(ConstWorldGetData(3), ConstWorldGetData(8), sizeof(WorldData)));
    EXPECT_EQ(ConstWorldMapGetParchmentFile(8, {0, 0}), nullptr);
    EXPECT_EQ(ConstWorldMapGetChunkFile(7, {0, 0}), nullptr);
    // World 1's satellite grid is 1 x 2: the entry of y is at offset y.
    EXPECT_EQ(ConstWorldGetData(1)->satelliteCX, 1u);
    EXPECT_EQ(ConstWorldGetData(1)->satelliteCY, 2u);
    const u32 first = ExtractArchiveFileId(ConstWorldMapGetSatelliteFile(1, {0, 0}), nullptr);
    EXPECT_EQ(ExtractArchiveFileId(ConstWorldMapGetSatelliteFile(1, {0, 1}), nullptr), first + 1);
    // With one column, x 1 would come to offset 1, the tile that belongs to y 1. Testing the
    // offset alone would let it through, so x and y are tested separately.
    EXPECT_DEATH(ConstWorldMapGetSatelliteFile(1, {1, 0}), "chunk.x < worldData.satelliteCX");
    EXPECT_DEATH(ConstWorldMapGetChunkFile(0, {0, 16}), "chunk.y < worldData.chunkCY");
    EXPECT_DEATH(ConstWorldMapGetParchmentFile(9, {0, 0}), "world < WORLDS");
}

TEST(ConstWorldMap, TestSetReplacesEveryTable) {
    // A 2 x 2 detail grid with a hole at offset 1 (x 1, y 0).
    static const u32 detailIds[4] = {70001, 0, 70003, 70004};
    static const u32 oneId[1] = {70100};
    // Indexed by world and then by kind, with kind 0 the detail grid. Each entry is a count and a
    // pointer to the ids. Static storage keeps the pointers valid for as long as the set is
    // installed.
    static ConstWorldTileIds tiles[CONST_WORLD_TILE_WORLDS][3];
    for (auto& world : tiles)
        for (auto& kind : world)
            kind = {1, oneId};
    // The count of 4 has to match the 2 by 2 grid given to worlds[2] below; the other worlds keep
    // one tile and 1 by 1 grids.
    tiles[2][0] = {4, detailIds};
    static WorldData worlds[CONST_WORLDS] = {};
    for (WorldData& w : worlds)
        w = {0, 1, 1, 1, 1, 512, 1, 1, 0, 0, 1, 1};
    worlds[2].chunkCX = worlds[2].chunkCY = 2;
    static const u32 mapIds[2] = {0, 1};
    static const ConstWorldMissions lists[CONST_WORLD_LISTS] = {{2, mapIds}};
    static const u32 chapterWorld[1] = {0};
    static MissionChapterData chapters[CONST_CHAPTERS];
    for (MissionChapterData& c : chapters)
        c = {880, 880, 880, 1, chapterWorld};
    static MissionClientData maps[2] = {};
    maps[1].mapType = 7;
    const ConstTableSet set = {nullptr, 0, maps, 2, chapters, lists, worlds, tiles};
    ConstTablesSetForTest(&set);

    EXPECT_EQ(ConstWorldMapGetChunkFile(2, {1, 0}), nullptr);
    // Offset 1 * 2 + 0 = 2 picks 70003.
    EXPECT_EQ(ExtractArchiveFileId(ConstWorldMapGetChunkFile(2, {0, 1}), nullptr), 70003u);
    EXPECT_EQ(ConstMissionGetClientData(1)->mapType, 7u);
    EXPECT_EQ(ConstMissionGetClientData(600)->mapType, 0u);  // beyond the set: a neutral row
    EXPECT_EQ(ConstSkillGetData(5)->flags, 0u);               // the set has no skills
    u32 count = 0;
    ConstMissionGetWorldMissions(0, &count);
    EXPECT_EQ(count, 2u);

    // The tables are shared by the whole test program, so this line must be reached whatever fails
    // above. The checks in between are EXPECT ones, which do not leave the test early.
    ConstTablesSetForTest(nullptr);
    EXPECT_EQ(ConstSkillGetData(5)->flags, SKILLFLAG_ELITE);
    ConstMissionGetWorldMissions(0, &count);
    EXPECT_EQ(count, 362u);
}
