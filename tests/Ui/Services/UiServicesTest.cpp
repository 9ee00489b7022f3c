// Shared UI services: anchoring, the interface state machine, web links, territory and unlock tables.
#include "UiErrorLines.h"

#include "Ui/Services/UiInterfaceState.h"
#include "Ui/Services/UiServices.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameIds.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using uisvctest::ErrorSink;
using uisvctest::g_errors;

namespace {

// Short names for the expected columns below; a result may combine one horizontal and one vertical
// flag.
constexpr u32 L = FRAME_ANCHOR_LEFT, R = FRAME_ANCHOR_RIGHT, B = FRAME_ANCHOR_BOTTOM, T = FRAME_ANCHOR_TOP;

// Positions count from the lower left corner, so a frame at y 600 with height 190 is 10 from the
// top of an 800 high parent. In the row at x 300 the sides are 300 and 600 away but the centres
// only 150 apart, so there is no horizontal flag; with keepCorner set, the nearer side, left, is
// taken instead.
TEST(UiAnchor, NearerEdgesWinTiesGoLeftAndBottomAndCentresGetNone) {
    const struct {
        float x, y, w, h;
        u32   keepCorner, expected;
    } rows[] = {
        {450, 350, 100, 100, 0, 0},          // the middle of a 1000 x 800 parent
        {450, 350, 100, 100, 1, L | B},      // ties go left and bottom
        {890, 10, 100, 50, 0, R | B},        // 10 from the right, 300... from the left
        {890, 600, 100, 190, 0, R | T},
        {5, 700, 100, 95, 1, L | T},
        {300, 0, 100, 40, 0, B},             // centre nearer than either side: no horizontal flag
        {300, 0, 100, 40, 1, L | B},
    };
    for (const auto& row : rows)
        EXPECT_EQ(UiComputeAnchorFlags(row.x, row.y, row.w, row.h, 1000, 800, row.keepCorner), row.expected)
            << row.x << "," << row.y << " keep " << row.keepCorner;
}

TEST(UiAnchor, MirroringTheFrameMirrorsItsFlags) {
    // The fixed seed gives the same 2000 cases on each run, so a failure can be repeated.
    std::mt19937 rng(53);
    for (u32 i = 0; i < 2000; ++i) {
        // All sizes and positions are whole numbers small enough for a float to hold exactly, so
        // the tie test below can compare with ==.
        const float pw = (float)(100 + rng() % 1900), ph = (float)(100 + rng() % 1100);
        const float w = (float)(rng() % (u32)pw), h = (float)(rng() % (u32)ph);
        // The + 1 lets the frame touch the far edge and keeps the modulus above zero. The frame
        // stays within its parent.
        const float x = (float)(rng() % (u32)(pw - w + 1)), y = (float)(rng() % (u32)(ph - h + 1));
        const u32   keep = rng() & 1;
        const u32   flags = UiComputeAnchorFlags(x, y, w, h, pw, ph, keep);
        // The mirrored position is the gap on the other side: in a parent 1000 wide, a frame at
        // 890 with width 100 moves to 10.
        const u32   mirrored = UiComputeAnchorFlags(pw - x - w, ph - y - h, w, h, pw, ph, keep);
        // On a tie both gaps are equal, so mirroring does not move the frame along that axis and
        // its flag must stay as it is instead of changing sides.
        const bool  tieX = std::fabs(x) == std::fabs(x + w - pw), tieY = std::fabs(y) == std::fabs(y + h - ph);
        // Clears both flags, then sets each one if the other was set. L | B swapped over L and R
        // becomes R | B, and a frame with neither flag keeps neither.
        auto swap = [](u32 f, u32 a, u32 b) { return (f & ~(a | b)) | ((f & a) ? b : 0) | ((f & b) ? a : 0); };
        u32 expected = flags;
        if (!tieX)
            expected = swap(expected, L, R);
        if (!tieY)
            expected = swap(expected, B, T);
        EXPECT_EQ(mirrored, expected) << x << "," << y << " " << w << "x" << h << " in " << pw << "x" << ph;
        // With keepCorner set, the centre is no answer: both axes must have a flag.
        if (keep) {
            EXPECT_TRUE((flags & (L | R)) && (flags & (B | T)));
        }
    }
}

// Follows one chain of pages. SetNext(1) links 0 forward to 1 and 1 back to 0, and Switch(2) then
// puts 2 where 1 was, so both links of page 0's neighbour must be mended: 2 goes back to 0, and 0
// goes on to 2.
TEST(UiInterfaceStateTest, PagesLinkNextAndBackAndASwitchTakesThePlaceOfTheCurrentPage) {
    UiInterfaceState state(4, 0);
    state.SetNext(1);
    EXPECT_EQ(state.Next(), 1u);
    EXPECT_EQ(state.GetBack(), 0u);
    EXPECT_EQ(state.Switch(2), 1u);
    EXPECT_EQ(state.GetState(), 2u);
    EXPECT_EQ(state.GetBack(), 0u);
    // SetState only moves and leaves the links alone, which lets the test stand on page 0 and read
    // the link that the switch rewrote.
    state.SetState(0);
    EXPECT_EQ(state.GetNext(), 2u);
    state.SetState(2);
    // Switching to the current page returns 0 and changes nothing; otherwise the page would be
    // linked to itself.
    EXPECT_EQ(state.Switch(2), 0u);
    EXPECT_EQ(state.GetState(), 2u);
    EXPECT_EQ(state.Back(), 0u);
    UiInterfaceState none(3);
    EXPECT_EQ(none.GetState(), UiInterfaceState::NONE);
    EXPECT_EQ(none.Switch(1), 1u);  // from no state: no chain to mend
    EXPECT_EQ(none.GetBack(), UiInterfaceState::NONE);
}

TEST(UiInterfaceStateDeathTest, InvalidStatesAndSelfLinksEndTheProcess) {
    EXPECT_DEATH(UiInterfaceState(4, 4), "ValidateState\\(newState\\)");
    UiInterfaceState state(4, 0);
    // Page 0 has no next page yet, so the move fails when the target state is checked, with the
    // same condition as a bad starting state.
    EXPECT_DEATH(state.Next(), "ValidateState\\(newState\\)");
    EXPECT_DEATH(state.SetNext(0), "fromState != toState");
    // The parentheses in the patterns are escaped because a pattern is a regular expression;
    // unescaped they would group and match different text.
    EXPECT_DEATH(state.SetBack(9, 1), "ValidateState\\(fromState\\)");
}

TEST(UiOpenUrl, MissingAddressesAreReportedAndNothingIsBroadcast) {
    LogSinkRegister(ErrorSink);
    g_errors.clear();
    UiOpenUrl(nullptr);
    UiOpenUrl("");
    UiOpenUrlW(nullptr);
    UiOpenUrlW(u"");
    UiOpenUrlW(u"https://wiki.example.org/\u00e9");  // no frame listens: converted and sent to nobody
    LogSinkUnregister(ErrorSink);
    // Four errors for the two null and the two empty addresses; the fifth call has an address and
    // must add none.
    EXPECT_EQ(g_errors.size(), 4u);
    EXPECT_EQ(UiUrlIsWiki("https://wiki.example.org/x"), 1u);
    // The word in the path alone does not make an address a wiki address.
    EXPECT_EQ(UiUrlIsWiki("https://example.org/wiki"), 0u);
}

TEST(UiOpenUrlDeathTest, LinkIdsOutsideTheTableEndTheProcess) {
    EXPECT_DEATH(UiOpenUrlId(52), "urlId < URL_IDS");
    // Id 0 lies within the table's range but means no link, so a condition of its own refuses it.
    EXPECT_DEATH(UiOpenUrlId(0), "urlId != URL_ID_NONE");
}

TEST(UiTables, TerritoryNamesUnlockTypesAndCursorSpeeds) {
    // Territories 5 and 6 share a text. -2 has one of its own, while 7 and -1 are unknown and
    // share the text for that case.
    const std::pair<i32, u32> territories[] = {{0, 2576}, {1, 2580}, {2, 2578}, {3, 2581}, {4, 2579},
                                               {5, 2577}, {6, 2577}, {-2, 2575}, {7, 100298}, {-1, 100298}};
    for (const auto& [territory, text] : territories)
        EXPECT_EQ(UiGetTerritoryTextId(territory), text) << territory;
    // Types 3 and 4 are each fed by two features. A feature that belongs to no type gives 5, one
    // past the last type.
    const std::pair<u32, u32> unlocks[] = {{5, 0}, {36, 1}, {4, 2}, {2, 3}, {44, 3}, {3, 4}, {45, 4}, {6, 5}, {0, 5}};
    for (const auto& [feature, type] : unlocks)
        EXPECT_EQ(UiAccountUnlockTypeOf(feature), type) << feature;
    // A speed is stored as hundredths plus one: 0.5 becomes 51 and 1.0 becomes 101. The offset
    // keeps 0 free to mean that no speed is set.
    EXPECT_EQ(UiInputSpeedToPref(0.5f), 51u);
    EXPECT_FLOAT_EQ(UiInputPrefToSpeed(51), 0.5f);
    EXPECT_EQ(UiInputSpeedToPref(1.0f), 101u);
    // Guards the rounding on the way back: a product that lands just under a whole number and is
    // cut off would come back one too low.
    for (u32 value = 1; value < 400; ++value)
        EXPECT_EQ(UiInputSpeedToPref(UiInputPrefToSpeed((i32)value)), value);
}

// The stored speed comes from the local profile, which may hold any 32-bit number.
TEST(UiTables, CursorSpeedsOfEveryStoredNumberConvertWithoutOverflow) {
    // Subtracting the offset from INT32_MIN does not fit in 32 bits, so the conversion has to
    // leave that type first: (-2147483648 - 1) / 100 = -21474836.49. Neighbouring floats of this
    // size are 2 apart, so these rows catch a wrapped result, not a wrong last digit.
    const std::pair<i32, float> rows[] = {
        {INT32_MIN, -21474836.49f}, {INT32_MIN + 1, -21474836.48f}, {-1, -0.02f}, {INT32_MAX, 21474836.46f}};
    for (const auto& [stored, speed] : rows)
        EXPECT_FLOAT_EQ(UiInputPrefToSpeed(stored), speed) << stored;
}

}  // namespace

// ---- Preferred district ------------------------------------------------------------------------------
#include "Const/ConstTest.h"
#include "Account/Cli/AccountCliTest.h"
#include "Mission/Cli/MissionCliTest.h"
#include "Pref/Store/PrefStore.h"

namespace {

i32 g_region;
// A plain function, so that its address fits the procs table. The districts and the skill icons
// share it and the territory function below.
i32 Region() {
    return g_region;
}
u32 g_territory;
u32 Territory() {
    return g_territory;
}

TEST(UiDistrict, LastVisitedThenRegionThenDistrictLanguageThenInternational) {
    PrefStoreStart();
    static const UiNetProcs procs = {Region, Territory, nullptr};
    UiSetNetProcs(&procs);
    // Map 0 stays zeroed as an ordinary map; map 1 is the one with international districts.
    static MissionClientData missions[2] = {};
    missions[1].mapType = CONST_MISSION_TYPE_INTERNATIONAL;
    ConstMissionSetTableForTest(missions, 2);
    // The first six columns are the inputs, in the order preferred territory and language, region,
    // account territory, district language and map. In the territory and region columns 9 stands
    // for none. In the third row region 2 does not offer language 1, so the district's 5 is taken.
    const struct {
        i32 prefTerritory;
        i32 prefLanguage;
        i32 region;
        u32 account, district, mission;
        i32 territory;
        u32 language;
    } rows[] = {
        {2, 3, 0, 0, 0, 0, 2, 3},     // last visited, still offered
        {9, 4, 2, 0, 0, 0, 2, 4},     // no last territory: the region in use
        {9, 1, 2, 0, 5, 0, 2, 5},     // language 1 is not offered in region 2: the district's
        {9, 1, 2, 0, 7, 0, 2, 0},     // ... nor the district's: 0
        {9, 0, 9, 6, 0, 0, 6, 0},     // no region in use: the account's territory
        {0, 11, 0, 0, 0, 0, 0, 0},    // language 11 is never kept
        {2, 3, 0, 0, 0, 1, -2, 0},    // a map with international districts
        {5, 0, 0, 5, 0, 1, 5, 0},     // ... which territory 5 may not enter
    };
    for (const auto& row : rows) {
        // Going by the values stored, the preference ending in _2 holds the last territory and the
        // one without the suffix the last language.
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE_2, row.prefTerritory);
        PrefSetValue(PREF_VALUE_DISTRICT_LAST_VISITED_LANGUAGE, row.prefLanguage);
        g_region = row.region;
        g_territory = row.account;
        MissionCliSetDistrictLanguageForTest(row.district);
        // 99 is not expected in any row, so both outputs must be written each time.
        i32 territory = 99;
        u32 language = 99;
        UiGetPreferredDistrict(row.mission, &territory, &language);
        EXPECT_EQ(territory, row.territory) << row.prefTerritory << " " << row.prefLanguage << " map " << row.mission;
        EXPECT_EQ(language, row.language) << row.prefTerritory << " " << row.prefLanguage << " map " << row.mission;
    }
    // The table, the district language and the procs are shared by the whole process, so they are
    // put back for the tests that follow.
    ConstMissionSetTableForTest(nullptr, 0);
    MissionCliSetDistrictLanguageForTest(0);
    UiSetNetProcs(nullptr);
    PrefStoreStop();
}

TEST(UiDistrictDeathTest, TheMapOfNoMissionEndsTheProcess) {
    i32 territory;
    u32 language;
    EXPECT_DEATH(UiGetPreferredDistrict(CONST_MISSIONS, &territory, &language), "MISSIONS != mission");
}

// ---- Account unlocks ------------------------------------------------------------------------------------
TEST(UiAccountUnlocks, NamesAndCountsFollowEachTypesFeaturesAndTheirCompanions) {
    const u32 names[UI_UNLOCK_TYPES] = {2076, 78987, 2077, 2074, 2075};
    for (u32 type = 0; type < UI_UNLOCK_TYPES; ++type)
        EXPECT_EQ(UiAccountUnlockName(type), names[type]) << type;

    // The entries are global, so the first check of no unlocks needs a clean start.
    AccountCliClearFeaturesForTest();
    for (u32 type = 0; type < UI_UNLOCK_TYPES; ++type)
        EXPECT_EQ(UiAccountUnlocksAvailable(type), 0u) << "no entries: " << type;
    // The arguments are the feature, the number owned and the number used, and what is left is the
    // difference: 3 - 1 = 2.
    AccountCliSetFeatureForTest(5, 3, 1);    // type 0: 2 left
    AccountCliSetFeatureForTest(36, 2, 2);   // type 1: none left
    AccountCliSetFeatureForTest(4, 1, 5);    // type 2: more used than owned counts as none
    AccountCliSetFeatureForTest(2, 5, 2);    // type 3: 3 ...
    AccountCliSetFeatureForTest(44, 4, 0);   // ... plus 4
    // Feature 45 counts towards type 4 on its own: 6 - 1 = 5. Adding feature 3 with 2 unused ones
    // below raises it to 7.
    AccountCliSetFeatureForTest(45, 6, 1);   // type 4: 5 with no feature 3 entry
    AccountCliSetFeatureForTest(1, 9, 0);    // no unlock type
    // Type 3 adds up both of its features: (5 - 2) + (4 - 0) = 7. Feature 1 belongs to no type, so
    // its 9 appear nowhere.
    const u32 counts[UI_UNLOCK_TYPES] = {2, 0, 0, 7, 5};
    for (u32 type = 0; type < UI_UNLOCK_TYPES; ++type)
        EXPECT_EQ(UiAccountUnlocksAvailable(type), counts[type]) << type;
    AccountCliSetFeatureForTest(3, 2, 0);
    EXPECT_EQ(UiAccountUnlocksAvailable(4), 7u);
    AccountCliClearFeaturesForTest();
}

TEST(UiAccountUnlocksDeathTest, AnUnknownTypeEndsTheProcess) {
    EXPECT_DEATH(UiAccountUnlockName(UI_UNLOCK_TYPES), "type < UNLOCK_TYPES");
    EXPECT_DEATH(UiAccountUnlocksAvailable(UI_UNLOCK_TYPES), "type < UNLOCK_TYPES");
}

// ---- Skill icons -------------------------------------------------------------------------------------
u32 g_hdFeature;
// Answers 0 for any other feature, so the high definition icon can depend only on the one feature
// meant for it.
u32 ClientFeature(u32 feature) {
    return feature == UI_CLIENT_FEATURE_HD_UI ? g_hdFeature : 0;
}

TEST(UiSkillIcon, AlternativeInTerritoriesFiveAndSixHighDefinitionOnlyWhenAskedAllowedAndSet) {
    PrefStoreStart();
    static const UiNetProcs procs = {Region, Territory, ClientFeature};
    UiSetNetProcs(&procs);
    static SkillData skills[2] = {};
    skills[0].iconFileId = 100, skills[0].iconHdFileId = 200, skills[0].iconAltFileId = 300;
    // Skill 1 has 0 for both other icons. Even with every condition met it must show its own 101,
    // since a file id of 0 means there is no such icon.
    skills[1].skillId = 1, skills[1].iconFileId = 101;  // neither a high-definition nor an alternative icon
    ConstSkillSetTableForTest(skills, 2);
    const struct {
        // The allowHd column is the caller's wish, feature the servers' permission and flag the
        // player's setting. All three must be 1 for the high definition icon.
        u32 skill, territory, allowHd, feature, flag, expected;
    } rows[] = {
        {0, 0, 0, 1, 1, 100},  // not asked for high definition
        {0, 4, 0, 0, 0, 100},
        {0, 5, 0, 0, 0, 300},  // alternative effects
        {0, 6, 0, 0, 0, 300},
        {0, 0, 1, 1, 1, 200},  // asked, allowed by the servers and set by the player
        {0, 5, 1, 1, 1, 200},  // high definition wins over the alternative icon
        {0, 5, 1, 0, 1, 300},  // the servers' feature is off
        {0, 5, 1, 1, 0, 300},  // the player's flag is off
        {0, 0, 1, 0, 1, 100},
        {1, 5, 1, 1, 1, 101},  // no other icon to take
    };
    for (const auto& row : rows) {
        g_territory = row.territory;
        g_hdFeature = row.feature;
        PrefSetFlag(PREF_FLAG_HD_UI, row.flag);
        EXPECT_EQ(UiGetSkillIconFileId(row.skill, row.allowHd), row.expected)
            << "skill " << row.skill << " territory " << row.territory << " hd " << row.allowHd << row.feature << row.flag;
    }
    ConstSkillSetTableForTest(nullptr, 0);
    // CONST_SKILLS - 1 is still a valid id, so it gives no icon instead of ending the process;
    // CONST_SKILLS itself is refused in the death test below.
    EXPECT_EQ(UiGetSkillIconFileId(CONST_SKILLS - 1, 1), 0u);  // a row the table does not hold: no icon
    // A row that the table does not hold still carries the id that was asked for, and CONST_SKILLS
    // as its linked skill.
    EXPECT_EQ(ConstSkillGetData(7)->skillId, 7u);
    EXPECT_EQ(ConstSkillGetData(7)->linkedSkillId, CONST_SKILLS);
    UiSetNetProcs(nullptr);
    // The district tests read this global too, so it goes back to its starting value.
    g_territory = 0;
    PrefStoreStop();
}

TEST(UiSkillIconDeathTest, ASkillOutsideTheTableEndsTheProcess) {
    EXPECT_DEATH(UiGetSkillIconFileId(CONST_SKILLS, 0), "index < arrsize\\(s_skill\\)");
}

// ---- Interface sounds ----------------------------------------------------------------------------------
std::vector<std::pair<std::u16string, u32>> g_played;
// Stores a copy of the name, so the record does not depend on the caller's string, and returns a
// nonzero handle as a playing sound would.
u32 Play(const char16_t* name, u32 flags) {
    g_played.emplace_back(name, flags);
    return 1;
}

TEST(UiSound, InterfaceSoundsPlayAsTwoDimensionalSoundsWithoutAHandle) {
    // This call comes before the procs are set, so it must be missing from the record compared at
    // the end.
    UiPlaySound(u"ui_click", 0);  // no sound system: silent
    static const UiSoundProcs procs = {Play};
    UiSetSoundProcs(&procs);
    UiPlaySound(u"ui_click", 0);
    UiPlaySound(u"ui_open", 1);
    UiPlaySound(u"ui_open", 7);
    UiSetSoundProcs(nullptr);
    // Flags 1 and 7 give the same result, 0x20 more than flags 0, so the caller's bits are not
    // passed on as they are.
    const std::vector<std::pair<std::u16string, u32>> expected = {
        {u"ui_click", 0x2042}, {u"ui_open", 0x2062}, {u"ui_open", 0x2062}};
    EXPECT_EQ(g_played, expected);
}

TEST(UiSoundDeathTest, ANullNameEndsTheProcess) {
    EXPECT_DEATH(UiPlaySound(nullptr, 0), "fileName");
}

// ---- Mapping lists ---------------------------------------------------------------------------------------
std::vector<std::pair<char, u32>> g_asked;
// Each entry pairs a value with its stored form. The login list maps values to themselves; the
// sort list turns 3 into 9, so a stored 9 shows which list was used.
const PrefValueMapping kLoginList[] = {{0, 0}, {1, 1}, {2, 2}};
const PrefValueMapping kSortList[] = {{0, 0}, {3, 9}, {5, 5}};
void LoginMapping(u32 pref, const PrefValueMapping** table, u32* count) {
    g_asked.emplace_back('l', pref);
    *table = kLoginList, *count = 3;
}
// Writes the outputs for the sort method only. For other preferences they stay as they were, so
// the caller has to clear them before asking.
void GameMapping(u32 pref, const PrefValueMapping** table, u32* count) {
    g_asked.emplace_back('g', pref);
    if (pref == PREF_VALUE_SKILL_LIST_SORT_METHOD)
        *table = kSortList, *count = 3;
}

TEST(UiPrefMapping, EachListComesFromItsOwnerAndTheStoreKeepsItsOwnWhereNoneIsGiven) {
    // Starts from a list and a count that are not empty, so the nulls checked below prove that the
    // outputs were cleared.
    const PrefValueMapping* table = kLoginList;
    u32 count = 5;
    UiPrefGetMapping(PREF_VALUE_SKILL_LIST_SORT_METHOD, &table, &count);  // nobody to ask: cleared
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(count, 0u);

    static const UiPrefMappingProcs procs = {LoginMapping, GameMapping};
    UiSetPrefMappingProcs(&procs);
    UiPrefGetMapping(PREF_VALUE_LAST_LOGIN_METHOD, &table, &count);
    EXPECT_EQ(table, kLoginList);
    EXPECT_EQ(count, 3u);
    // The table and count still hold the login list, and GameMapping writes nothing for this
    // preference, so null and 0 can only come from the clearing.
    UiPrefGetMapping(PREF_VALUE_SKILL_LIST_VIEW_MODE, &table, &count);
    EXPECT_EQ(table, nullptr);
    EXPECT_EQ(count, 0u);
    // The first call is absent because no procs were set then. Each preference was put to one
    // owner only.
    const std::vector<std::pair<char, u32>> asked = {{'l', PREF_VALUE_LAST_LOGIN_METHOD}, {'g', PREF_VALUE_SKILL_LIST_VIEW_MODE}};
    EXPECT_EQ(g_asked, asked);

    // Through the store: the game view's list maps 3 to 9 where the value table's own maps it to 7;
    // the view mode's list is not given, so the value table's own holds.
    PrefStoreStart();
    // The store now takes its lists through the same procs, which must therefore stay set until
    // the store has stopped.
    PrefStoreSetMappingProc(UiPrefStoreMapping);
    PrefSetValue(PREF_VALUE_SKILL_LIST_SORT_METHOD, 3);
    EXPECT_EQ(PrefGetStoredValue(PREF_VALUE_SKILL_LIST_SORT_METHOD), 9);
    PrefSetValue(PREF_VALUE_SKILL_LIST_VIEW_MODE, 1);
    EXPECT_EQ(PrefGetStoredValue(PREF_VALUE_SKILL_LIST_VIEW_MODE), 1);
    PrefStoreStop();
    PrefStoreSetMappingProc(nullptr);
    UiSetPrefMappingProcs(nullptr);
    // The record is global, and a second run in the same process would find the old entries and
    // fail the comparison above.
    g_asked.clear();
}

}  // namespace
