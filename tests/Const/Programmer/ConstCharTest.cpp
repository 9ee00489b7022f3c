// Character constants: appearance choice counts, the combined hair and skin indices in both
// directions, the text tables, mercenaries, the weekly rotations on a moved clock.
#include "Const/Programmer/ConstChar.h"

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <utility>
#include <vector>

namespace {

// Puts one appearance field behind common signatures, so the round-trip test can run the same
// loops over all three. The hair colour and skin colour functions take no sex, so their lambdas
// drop it. The argument orders differ: resolve takes the profession before its outputs, encode
// takes index and row before the profession.
struct Field {
    const char*                                 name;
    u32                                         appearance;
    std::function<u32(u32, u32)>                count;   // (profession, sex)
    std::function<void(u32, u32, u32*, u32*, u32)> resolve;  // (combined, profession, index, row, sex)
    std::function<u32(u32, u32, u32, u32)>      encode;  // (index, row, profession, sex)
};

// The order matters: TheRulesGivenCases picks its rows by position, 0 for hair colour, 1 for hair
// style and 2 for skin colour, so a new field belongs at the end.
const Field s_fields[] = {
    {"hair colour", CONST_CHAR_APPEARANCE_HAIR_COLOR, [](u32 p, u32) { return ConstCharGetHairColorCount(p); },
     [](u32 c, u32 p, u32* i, u32* r, u32) { ConstCharResolveHairColor(c, p, i, r); },
     [](u32 i, u32 r, u32 p, u32) { return ConstCharEncodeHairColor(i, r, p); }},
    {"hair style", CONST_CHAR_APPEARANCE_HAIR_STYLE, [](u32 p, u32 s) { return ConstCharGetHairStyleCount(p, s); },
     [](u32 c, u32 p, u32* i, u32* r, u32 s) { ConstCharResolveHairStyle(c, p, i, r, s); },
     [](u32 i, u32 r, u32 p, u32 s) { return ConstCharEncodeHairStyle(i, r, p, s); }},
    {"skin colour", CONST_CHAR_APPEARANCE_SKIN_COLOR, [](u32 p, u32) { return ConstCharGetSkinColorCount(p); },
     [](u32 c, u32 p, u32* i, u32* r, u32) { ConstCharResolveSkinColor(c, p, i, r); },
     [](u32 i, u32 r, u32 p, u32) { return ConstCharEncodeSkinColor(i, r, p); }},
};

}  // namespace

// The tables hold professions 1 to 10 at p - 1. Hair style has a line for each sex, so profession
// 4 of sex 1 must have hairStyle[1][3], 32 entries.
TEST(ConstCharAppearance, CombinedListLengths) {
    const u32 hairColor[] = {24, 27, 24, 28, 30, 30, 7, 7, 16, 16};
    const u32 hairStyle[2][10] = {{26, 27, 28, 27, 25, 27, 8, 9, 11, 12}, {29, 29, 26, 32, 29, 28, 10, 10, 13, 11}};
    const u32 skin[] = {22, 21, 20, 20, 18, 22, 6, 7, 8, 8};
    for (u32 p = 1; p <= 10; ++p) {
        EXPECT_EQ(ConstCharGetHairColorCount(p), hairColor[p - 1]) << p;
        EXPECT_EQ(ConstCharGetHairStyleCount(p, 0), hairStyle[0][p - 1]) << p;
        EXPECT_EQ(ConstCharGetHairStyleCount(p, 1), hairStyle[1][p - 1]) << p;
        EXPECT_EQ(ConstCharGetSkinColorCount(p), skin[p - 1]) << p;
    }
    // A profession outside 1 to 10 has an empty list here, while ConstCharGetAppearanceChoices
    // asserts on the same values 0 and 11.
    EXPECT_EQ(ConstCharGetHairColorCount(0), 0u);
    EXPECT_EQ(ConstCharGetSkinColorCount(11), 0u);
}

TEST(ConstCharAppearance, EveryChoiceOfEveryRowEncodesAndDecodes) {
    // Each chapter row's choices (counted by ConstCharGetAppearanceChoices) are either in the
    // combined list, where they decode back to themselves, or left out, where they encode to a
    // choice that decodes to something else; the list holds each choice once.
    for (const Field& field : s_fields)
        for (u32 sex = 0; sex < 2; ++sex)
            for (u32 p = 1; p <= 10; ++p) {
                const u32 count = field.count(p, sex);
                std::map<std::pair<u32, u32>, u32> position;
                for (u32 c = 0; c < count; ++c) {
                    // 99 is no valid row, so a resolve that writes nothing is caught by the row
                    // check.
                    u32 index = 99, row = 99;
                    field.resolve(c, p, &index, &row, sex);
                    // This check must stop the test: the row goes into
                    // ConstCharGetAppearanceChoices next, which asserts on a chapter of 3 or more
                    // and would end the process.
                    ASSERT_LT(row, 3u) << field.name;
                    EXPECT_LT(index, ConstCharGetAppearanceChoices(field.appearance, row, p, sex))
                        << field.name << " profession " << p << " sex " << sex << " combined " << c;
                    EXPECT_TRUE(position.emplace(std::make_pair(row, index), c).second) << field.name << " twice";
                    if (row)
                        EXPECT_EQ(field.encode(index, row, p, sex), c) << field.name << " " << p << " " << c;
                    else
                        EXPECT_EQ(index, c) << field.name << " row 0 keeps its index";
                }
                for (u32 row = 1; row < 3; ++row)
                    for (u32 index = 0; index < ConstCharGetAppearanceChoices(field.appearance, row, p, sex); ++index) {
                        if (position.count({row, index}))
                            continue;
                        // Hair colour 0 of row 1 for profession 1, for example, encodes to 5 by
                        // the cases of the next test, a place in that list of 24 that belongs to a
                        // different pair.
                        const u32 combined = field.encode(index, row, p, sex);
                        EXPECT_LT(combined, count) << field.name << " left out " << p << " " << row << " " << index;
                        u32 decodedIndex = 99, decodedRow = 99;
                        field.resolve(combined, p, &decodedIndex, &decodedRow, sex);
                        EXPECT_NE(std::make_pair(decodedRow, decodedIndex), std::make_pair(row, index));
                    }
            }
}

TEST(ConstCharAppearance, TheRulesGivenCases) {
    u32 index = 0, row = 7;
    // Profession 1 of sex 0 has 26 hair styles, 0 to 25, so 26 is just past the list: the index
    // comes back as it went in and the row is not written. A caller has to give the row a value
    // beforehand.
    ConstCharResolveHairStyle(26, 1, &index, &row, 0);
    EXPECT_EQ(index, 26u);
    EXPECT_EQ(row, 7u);
    ConstCharResolveHairStyle(40, 1, &index, &row, 0);  // 32 and above read as 0
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(row, 0u);
    EXPECT_EQ(ConstCharEncodeHairColor(2, 1, 1), 0u);
    // Left-out choices name the combined index of the choice they repeat.
    struct Case {
        u32 field, index, row, profession, sex, combined;
    };
    // Two rows can lead to one place: for profession 3 and sex 1, hair style 6 of row 1 and hair
    // style 3 of row 2 both encode to 4. A choice of row 0, such as hair colour 5 of profession 4,
    // keeps its index.
    const Case cases[] = {
        {0, 0, 1, 1, 0, 5},  {0, 7, 1, 1, 0, 7},  {0, 10, 1, 4, 0, 9}, {0, 8, 1, 4, 0, 11}, {0, 9, 1, 6, 0, 5},
        {2, 5, 1, 5, 0, 0},  {2, 7, 2, 5, 0, 6},  {2, 0, 2, 5, 0, 11}, {1, 1, 2, 1, 0, 0},  {1, 0, 1, 3, 0, 0},
        {1, 6, 1, 3, 1, 4},  {1, 3, 2, 3, 1, 4},  {1, 4, 2, 3, 1, 22}, {0, 5, 0, 4, 0, 5},  {0, 3, 1, 7, 0, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(s_fields[c.field].encode(c.index, c.row, c.profession, c.sex), c.combined)
            << s_fields[c.field].name << " " << c.index << " " << c.row << " " << c.profession;
}

TEST(ConstCharAppearance, ChoiceCountsAndBounds) {
    EXPECT_EQ(ConstCharGetAppearanceChoices(0, 0, 1, 1), 16u);
    EXPECT_EQ(ConstCharGetAppearanceChoices(0, 1, 6, 1), 8u);
    EXPECT_EQ(ConstCharGetAppearanceChoices(2, 2, 9, 1), 13u);
    EXPECT_EQ(ConstCharGetAppearanceChoices(7, 1, 8, 0), 7u);
    // Appearances 3 to 6 are accepted but offer no choices, so they answer 0, while 8 is past the
    // last one and asserts.
    for (u32 field = 3; field <= 6; ++field)
        EXPECT_EQ(ConstCharGetAppearanceChoices(field, 0, 1, 0), 0u);
    EXPECT_DEATH(ConstCharGetAppearanceChoices(8, 0, 1, 0), "appearance < CHAR_APPEARANCES");
    EXPECT_DEATH(ConstCharGetAppearanceChoices(0, 3, 1, 0), "chapter < 3");
    EXPECT_DEATH(ConstCharGetAppearanceChoices(0, 0, 0, 0), "profession");
    EXPECT_DEATH(ConstCharGetAppearanceChoices(0, 0, 11, 0), "profession < CHAR_PROFESSIONS");
    EXPECT_DEATH(ConstCharGetAppearanceChoices(0, 0, 1, 2), "sex <= 1");
}

TEST(ConstCharTexts, TablesMercenariesAndTags) {
    EXPECT_EQ(ConstCharGetConditionTextId(8), 24984u);
    EXPECT_EQ(ConstCharGetDamageTextId(11), 2005u);
    EXPECT_EQ(ConstCharGetDamageTypeTextId(13), 2022u);
    EXPECT_EQ(ConstCharGetFactionTextId(3), 95122u);
    EXPECT_EQ(ConstCharGetKindTextId(0), 2039u);
    EXPECT_EQ(ConstCharGetKindSlayingTextId(11), 2403u);
    EXPECT_EQ(ConstCharGetProfessionTextId(10), 31549u);
    EXPECT_EQ(ConstCharGetProfessionAbbrevTextId(9), 31553u);
    EXPECT_EQ(ConstCharGetProfessionAltTextId(10), 34524u);
    // Indexed by the profession itself, with 0 included: 0 to 6 give 0, 7 and 8 give 2, 9 and 10
    // give 3. No profession gives 1.
    const u32 chapters[] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
    for (u32 p = 0; p < 11; ++p)
        EXPECT_EQ(ConstCharGetProfessionChapter(p), chapters[p]);
    for (u32 slot = 0; slot < 8; ++slot)
        EXPECT_EQ(ConstCharGetMercenaryHero(slot), 28 + slot);
    EXPECT_EQ(ConstCharIsNonTag(0x6E6F6E63), 1u);
    EXPECT_EQ(ConstCharIsNonTag(0x6E6F6E6E), 1u);
    EXPECT_EQ(ConstCharIsNonTag(0x6E6F6E64), 0u);
    EXPECT_DEATH(ConstCharGetMercenaryHero(8), "id < 8");
    EXPECT_DEATH(ConstCharGetMissionMedalTextId(CHAR_MISSION_MEDAL_NONE), "missionMedal != CHAR_MISSION_MEDAL_NONE");
    EXPECT_DEATH(ConstCharGetMissionMedalTextId(4), "missionMedal < arrsize\\(s_charMissionMedal\\)");
    EXPECT_DEATH(ConstCharGetKindTextId(12), "index < arrsize\\(s_charKind\\)");
}

// Rotation A has nine entries and rotation B six, and both move at the same minute. Week 23 gives
// a[5] and b[5], 129 and 30; one minute earlier it is a[4] and b[4], 131 and 6.
TEST(ConstCharRotation, StepsOnceAWeekFromItsFirstMinute) {
    const u32 a[] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
    const u32 b[] = {28, 9, 14, 92, 6, 30};
    TimeUseContexts();
    for (u32 week : {0u, 1u, 5u, 8u, 9u, 23u, 1000u}) {
        for (int side : {-1, 0}) {
            // 222660 is the first minute of week 0 on the scale of TimeGetMinutes, which counts
            // from 2001, and 10080 is the number of minutes in a week. A side of -1 wraps in the
            // unsigned sum and lands one minute earlier, 222659 for week 0.
            const u32 minute = 222660 + week * 10080 + side;
            PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
            PropContextSet(context);
            TimeContextStart((u64)(TIME_2001_MINUTE + minute) * TIME_FILETIME_PER_MINUTE, 1);
            ASSERT_EQ(TimeGetMinutes(), minute);
            // The minute before a week's first minute still shows the week before.
            EXPECT_EQ(ConstCharGetRotationA(), a[side < 0 ? (week + 8) % 9 : week % 9]) << minute;
            // Adding 5 steps back one place without going below zero: week 0 gives entry 5,
            // whereas 0 - 1 would wrap in unsigned arithmetic and give entry 3.
            EXPECT_EQ(ConstCharGetRotationB(), b[side < 0 ? (week + 5) % 6 : week % 6]) << minute;
            PropContextSet(nullptr);
            PropContextDestroy(context);
        }
    }
    TimeUseLiveClock();
}
