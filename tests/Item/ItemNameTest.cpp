/*
 * Checks how the name, singular name and description of an item are composed from a list of 32-bit
 * modifier words, and what the item kind lookups answer. A test packs words with Word, Kind or
 * NamePart, passes them to Build and compares the texts in the coded form that Show prints. There
 * #2357(1:3,10:#100) is text 2357 with number 3 in slot 1 and text 100 in slot 10, + joins pieces,
 * and #2 separates description lines. The builder depends on state set beforehand: a current
 * PropContext, two text tables and, for skill lines, a skill table.
 */
#include "Item/ItemName.h"
#include "Item/ItemNameText.h"

#include "Base/Rtl/Prop.h"
#include "Const/ConstItem.h"
#include "Const/ConstSkill.h"
#include "Const/ConstTest.h"
#include "Engine/Text/Text.h"
#include "Support/CodedText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using codedtext::Show;

namespace {

// Modifier words.
u32 Word(u32 id, u32 v, u32 b, u32 extra = 0) {
    // v fills bits 8 to 17 and b bits 0 to 7, so negative values go in as their ten-bit pattern.
    // extra is not masked and may overlap v: 0x30000 sets v's two top bits, while 0x40000 and END
    // fall in the gap between v and the id.
    return (id << 20) | ((v & 0x3FF) << 8) | (b & 0xFF) | extra;
}
u32 Kind(u32 kind, u32 v, u32 b, u32 extra = 0) {
    // Effect ids start at 514, so kind 14 has id 528. Rows that write Word(633, ...) therefore
    // mean kind 119, and Word(651, ...) is kind 137, one past the highest kind used here.
    return Word(514 + kind, v, b, extra);
}
constexpr u32 END = 0x80000;  // ends a group
// Name-part modifier (condition 7) naming item attribute a: first part, second part (bit 0) or
// inscription (bit 17).
u32 NamePart(u32 a, u32 extra = 0) {
    // The index sits above bit 0, so NamePart(4, PART2) is 0x00700009. It is not masked, and a
    // huge index would run into the flag bits.
    return (7u << 20) | (a << 1) | extra;
}
constexpr u32 PART2       = 0x1;
constexpr u32 INSCRIPTION = 0x20000;

struct Result {
    std::string name, singular, description, returned;
};

class ItemNameTest : public testing::Test {
protected:
    void SetUp() override {
        m_context = PropContextCreate(0);
        PropContextSet(m_context);
        // Entries are a base plus their index, so an expected text tells which entry was read:
        // #5003 is attribute 3 and #6258 is description 258.
        for (u32 i = 0; i < ITEM_ATTRIBUTES; ++i)
            m_itemAttributes[i] = 5000 + i;
        for (u32 i = 0; i < ITEM_DESCRIPTIONS; ++i)
            m_descriptions[i] = 6000 + i;
        ItemNameSetTextsForTest(m_itemAttributes, m_descriptions);
    }
    void TearDown() override {
        // The text tables are members of this fixture object, which does not outlive the test, so
        // the builder has to let go of them here. The skill table is local to SkillLines and is
        // dropped likewise.
        ItemNameSetTextsForTest(nullptr, nullptr);
        ConstSkillSetTableForTest(nullptr, 0);
        PropContextSet(nullptr);
        PropContextDestroy(m_context);
    }

    Result Build(std::vector<u32> mods, u32 quantity = 1, u32 itemType = 1, u32 nameOptions = 0, u32 itemFlags = 0,
                 u32 value = 0, u32 unitValue = 0, u32 extraValue = 0) {
        const char16_t* base = TextEncodeId(100);
        const char16_t *name = nullptr, *singular = nullptr, *description = nullptr;
        // The order differs from Build's: value comes before nameOptions here but after itemFlags
        // there. The parameters are plain integers, so a swap would still compile.
        const char16_t* returned = ItemNameBuild(base, quantity, itemType, value, nameOptions, itemFlags, unitValue,
                                                 extraValue, (u32)mods.size(), mods.data(), &name, &singular,
                                                 &description);
        return Result{Show(name), Show(singular), Show(description), Show(returned)};
    }
    std::string Description(std::vector<u32> mods, u32 itemType = 1, u32 nameOptions = 0, u32 itemFlags = 0,
                            u32 value = 0) {
        return Build(std::move(mods), 1, itemType, nameOptions, itemFlags, value).description;
    }

    PropContext* m_context = nullptr;
    u32          m_itemAttributes[ITEM_ATTRIBUTES];
    u32          m_descriptions[ITEM_DESCRIPTIONS];
};

}  // namespace

TEST_F(ItemNameTest, NamesByQuantityPartsAndDye) {
    struct Row {
        const char*      what;
        std::vector<u32> mods;
        u32              quantity;
        u32              nameOptions;
        std::string      name;
        std::string      singular;
    };
    // A quantity above 1 changes the name to a counted text and leaves the singular alone. With
    // parts or dye the counted text is the plain one plus 6, so 2352 becomes 2358 and 2356 becomes
    // 2362. Option 0x400 forces the count even at 1, in the singular too. If a part is given twice
    // the first wins: attribute 3 beats 9. Under 0x100 the word after a name part is dropped with
    // it, so that row's dye leaves no trace.
    const Row rows[] = {
        {"base name", {}, 1, 0, "#100", "#100"},
        {"quantity 3", {}, 3, 0, "#2357(1:3,10:#100)", "#100"},
        {"always the quantity", {}, 1, 0x400, "#2357(1:1,10:#100)", "#2357(1:1,10:#100)"},
        {"first part", {NamePart(3), Kind(14, 0, 5)}, 1, 0, "#2352(10:#100,11:#5003)", "#2352(10:#100,11:#5003)"},
        {"second part", {NamePart(4, PART2)}, 1, 0, "#2355(10:#100,11:#5004)", "#2355(10:#100,11:#5004)"},
        {"both parts", {NamePart(3), Kind(14, 0, 5), NamePart(4, PART2)}, 1, 0,
         "#2353(10:#100,11:#5003,12:#5004)", "#2353(10:#100,11:#5003,12:#5004)"},
        {"both parts, 3", {NamePart(3), Kind(14, 0, 5), NamePart(4, PART2)}, 3, 0,
         "#2359(1:3,10:#100,11:#5003,12:#5004)", "#2353(10:#100,11:#5003,12:#5004)"},
        {"first part, 3", {NamePart(3)}, 3, 0, "#2358(1:3,10:#100,11:#5003)", "#2352(10:#100,11:#5003)"},
        {"second part, 3", {NamePart(4, PART2)}, 3, 0, "#2361(1:3,10:#100,11:#5004)", "#2355(10:#100,11:#5004)"},
        {"dye alone", {Kind(75, 2, 0)}, 1, 0, "#2356(10:#100,11:#8(10:#2158))", "#2356(10:#100,11:#8(10:#2158))"},
        {"dye alone, 3", {Kind(75, 2, 0)}, 3, 0, "#2362(1:3,10:#100,11:#8(10:#2158))",
         "#2356(10:#100,11:#8(10:#2158))"},
        {"dye with a first part", {NamePart(3), Kind(75, 2, 0)}, 1, 0, "#2354(10:#100,11:#5003,12:#8(10:#2158))",
         "#2354(10:#100,11:#5003,12:#8(10:#2158))"},
        {"dye with a first part, 3", {NamePart(3), Kind(75, 2, 0)}, 3, 0,
         "#2360(1:3,10:#100,11:#5003,12:#8(10:#2158))", "#2354(10:#100,11:#5003,12:#8(10:#2158))"},
        {"dye colour 0 does nothing", {Kind(75, 0, 0)}, 1, 0, "#100", "#100"},
        {"parts are written once", {NamePart(3), NamePart(9), NamePart(4, PART2), NamePart(8, PART2)}, 1, 0,
         "#2353(10:#100,11:#5003,12:#5004)", "#2353(10:#100,11:#5003,12:#5004)"},
        {"0x100 ignores name parts and their next word", {NamePart(3), Kind(75, 2, 0), Kind(14, 0, 5)}, 1, 0x100,
         "#100", "#100"},
        {"hidden words are skipped", {NamePart(3, 0x40000)}, 1, 0, "#100", "#100"},
    };
    for (const Row& row : rows) {
        const Result result = Build(row.mods, row.quantity, 1, row.nameOptions);
        EXPECT_EQ(row.name, result.name) << row.what;
        EXPECT_EQ(row.singular, result.singular) << row.what;
        // The description is composed last when the three outputs are requested, so it is also the
        // return value, even when empty.
        EXPECT_EQ(result.description, result.returned) << row.what;
    }
}

TEST_F(ItemNameTest, ReturnsTheLastTextComposed) {
    const char16_t* base = TextEncodeId(100);
    const char16_t* name = nullptr;
    const char16_t* singular = nullptr;
    // With name as the sole output, the name is returned; asking for the singular as well makes
    // that the result. Null outputs are accepted, and so is a null word list with count 0.
    EXPECT_EQ("#2357(1:3,10:#100)", Show(ItemNameBuild(base, 3, 1, 0, 0, 0, 0, 0, 0, nullptr, &name, nullptr, nullptr)));
    EXPECT_EQ("#100", Show(ItemNameBuild(base, 3, 1, 0, 0, 0, 0, 0, 0, nullptr, &name, &singular, nullptr)));
    EXPECT_EQ("#2357(1:3,10:#100)", Show(name));
}

TEST_F(ItemNameTest, NamePartsOfUniqueItemsAreLeftOut) {
    // Item flag 0x10 suppresses the name part, but with 0x10000000 set beside it the part is
    // written again.
    EXPECT_EQ("#100", Build({NamePart(3)}, 1, 1, 0, 0x10).name);
    EXPECT_EQ("#2352(10:#100,11:#5003)", Build({NamePart(3)}, 1, 1, 0, 0x10000010).name);
}

// A group of words ends at END or at the end of the list. Its conditions are joined by 2475 inside
// text 2472, behind the effect. They do not carry over: after Word(3, 0, 0, END) the next group's
// kind-14 effect prints without 2477. Kinds 14 and 43 in one group run on without a #2 between
// them.
TEST_F(ItemNameTest, DescriptionLinesGroupsAndConditions) {
    struct Row {
        const char*      what;
        std::vector<u32> mods;
        // The item's own value. For kind 59 with v 40 and b 20, 0 prints the range 20 to 40 and 10
        // prints the single number 30.
        u32              value;
        std::string      description;
    };
    // Negative amounts print their magnitude under 2430 instead of 2436. In ten bits v 1023 is -1
    // and v 1020 is 1020 - 1024 = -4; kind 135 joins v and b to 0x3FFFE, which is -2 in 18 bits.
    // Kind 118 joins them too: 1 * 256 + 2 = 258, hence #6258. Attribute a shows as text 2078 + 2a
    // in these rows, so attribute 5 reads #2088 and group 46 spreads over attributes 0 to 3.
    const Row rows[] = {
        {"kind 59 with value 10", {Kind(59, 40, 20)}, 10, "#2438(10:#2372,1:30) + #2472(10:#51163)"},
        {"kind 59 with value 0: the range", {Kind(59, 40, 20)}, 0, "#2440(10:#2372,1:20,2:40) + #2472(10:#51163)"},
        {"two kind-42 words: the last", {Kind(42, 5, 0), Kind(42, 7, 0)}, 0, "#2436(10:#2071,1:7)"},
        {"kind 42 negative", {Kind(42, 1023, 0, 0x20000)}, 0, "#2430(10:#2071,1:1)"},
        {"a condition joins its effect", {Word(3, 0, 0), Kind(14, 0, 5)}, 0, "#2436(10:#2372,1:5) + #2472(10:#2477)"},
        {"two conditions", {Word(3, 0, 0), Word(9, 0, 0), Kind(14, 0, 5)}, 0,
         "#2436(10:#2372,1:5) + #2472(10:#2477 + #2475 + #2484)"},
        {"a group ends mid-list", {Word(3, 0, 0), Kind(14, 0, 5, END), Kind(14, 0, 6)}, 0,
         "#2436(10:#2372,1:5) + #2472(10:#2477) + #2 + #2436(10:#2372,1:6)"},
        {"one group: effects share a flush", {Kind(14, 0, 5), Kind(43, 0, 6)}, 0,
         "#2436(10:#2372,1:5) + #2436(10:#2383,1:6)"},
        {"conditions of a group without an effect stay there", {Word(3, 0, 0, END), Kind(14, 0, 6)}, 0,
         "#2436(10:#2372,1:6)"},
        {"lines 0, 1 and 2 in order", {Kind(66, 4, 0, END), Kind(14, 0, 5, END), Kind(93, 0, 0, END), Kind(89, 2, 0)},
         0, "#2464(1:4) + #2 + #2436(10:#2372,1:5) + #2 + #2470 + #2 + #37404(10:#37285)"},
        {"kind 1: 100 - v", {Kind(1, 30, 0)}, 0, "#2431(10:#2374,1:70)"},
        {"kind 13 signed", {Kind(13, 1020, 0, 0x20000)}, 0, "#2430(10:#2372,1:4)"},
        {"kind 135: 18-bit signed", {Kind(135, 0x3FF, 0xFE, 0x20000)}, 0, "#2430(10:#2069,1:2)"},
        {"condition 5 beyond the damage types", {Word(5, 20, 0), Kind(14, 0, 1)}, 0,
         "#2436(10:#2372,1:1) + #2472(10:#2476(10:#3))"},
        {"condition 8 and a slaying word", {Word(8, 3, 0), Kind(18, 3, 9)}, 0,
         "#2436(10:#2372,1:9) + #2472(10:#2479(10:#2035) + #2475 + #2479(10:#2035))"},
        {"condition 6 as an effect", {Word(6, 12, 0)}, 0, "#2474(10:#2389,1:12)"},
        {"condition 6 in mode 2", {Word(6, 12, 0, 0x80000000), Kind(14, 0, 1)}, 0,
         "#2436(10:#2372,1:1) + #2472(10:#2473(10:#2390,1:12))"},
        {"kind 58 only when no later one", {Kind(58, 3, 0), Kind(58, 4, 0)}, 0, "#2438(10:#2372,1:4)"},
        {"per hand on another item kind", {Kind(106, 0, 5)}, 0,
         "#2436(10:#2383,1:15) + #2472(10:#51815) + #2 + #2436(10:#2383,1:10) + #2472(10:#51816) + #2 + "
         "#2436(10:#2383,1:5) + #2472(10:#51817)"},
        {"list lines", {Kind(109, 7, 0)}, 0,
         "#2436(10:#2372,1:7) + #2472(10:#31874(1:1)) + #2 + #2436(10:#2372,1:7) + #2472(10:#31874(1:2)) + #2 + "
         "#2436(10:#2372,1:7) + #2472(10:#31874(1:3))"},
        {"kind 117: two conditions", {Kind(117, 2, 1)}, 0,
         "#2471(10:#24970) + #2472(10:#2482) + #2 + #2471(10:#24972) + #2472(10:#2482)"},
        {"kind 118: a description text", {Kind(118, 1, 2)}, 0, "#6258"},
        {"requirement: kind 121 after 633", {Word(633, 5, 9), Kind(121, 12, 0)}, 0,
         "#2438(10:#2372,1:12) + #2472(10:#2473(10:#2088,1:9))"},
        {"kind 120 of group 46", {Word(633, 46, 9), Kind(120, 30, 20)}, 0,
         "#2440(10:#2382,1:20,2:30) + #2472(10:#2473(10:#2078,1:9)) + #2 + "
         "#2440(10:#2382,1:20,2:30) + #2472(10:#2473(10:#2080,1:9)) + #2 + "
         "#2440(10:#2382,1:20,2:30) + #2472(10:#2473(10:#2082,1:9)) + #2 + "
         "#2440(10:#2382,1:20,2:30) + #2472(10:#2473(10:#2084,1:9))"},
        {"kind 70 with a damage type", {Kind(73, 2, 0), Kind(70, 30, 20)}, 0,
         "#2441(10:#2382,11:#2003,1:20,2:30)"},
        {"kind 130: attribute of a later kind-28 word", {Kind(130, 0, 4), Kind(28, 3, 2)}, 0,
         "#2436(10:#2084,1:4) + #2436(10:#2084,1:2) + #2472(10:#2481 + #2475 + #2482)"},
        {"kind 129 without a requirement", {Kind(129, 7, 0)}, 0, "#2436(10:#56454,1:1) + #2472(10:#2439(10:#2376,1:7))"},
    };
    // Word order matters in these rows. Kinds 120 and 121 use the 633 word before them and kind 70
    // the damage type of the kind-73 word before it, while kind 130 looks ahead to a kind-28 word.
    // Of two kind-42 or kind-58 words the last is printed.
    for (const Row& row : rows) {
        EXPECT_EQ(row.description, Description(row.mods, 1, 0, 0, row.value)) << row.what;
    }
    // Per hand: one effect on items of kinds 4, 7 and 19.
    EXPECT_EQ("#2436(10:#2383,1:5)", Description({Kind(106, 0, 5)}, 4));
    // The amounts are multiples of b = 5: three times for item kind 7, twice for 19, once for 4.
    // Item kind 1 in the table above fits none of these, so it lists the three amounts with their
    // conditions.
    EXPECT_EQ("#2436(10:#2383,1:15)", Description({Kind(106, 0, 5)}, 7));
    EXPECT_EQ("#2436(10:#2383,1:10)", Description({Kind(106, 0, 5)}, 19));
}

TEST_F(ItemNameTest, ValuesOutsideTheirRangesWriteNothing) {
    struct Row {
        const char*      what;
        std::vector<u32> mods;
        u32              nameOptions;
    };
    // These words hold an index or value the builder does not accept, meet the wrong item kind, or
    // lack the word they depend on. They must leave the description empty and the name untouched,
    // not read past a table. Item kind 46 is the first one beyond the kinds, which end at 45.
    const Row rows[] = {
        {"kind 92, v 1023", {Kind(92, 1023, 0)}, 0x20},
        {"kind 97, v 1023", {Kind(97, 1023, 0)}, 0},
        {"kind 97, v 13", {Kind(97, 13, 0)}, 0},
        {"kind 101, b 255", {Kind(101, 0, 255)}, 0},
        {"kind 101, b 11", {Kind(101, 0, 11)}, 0},
        {"attribute 60 (condition 1)", {Word(1, 60, 3)}, 0},
        {"attribute 60 (condition 14)", {Word(14, 60, 3)}, 0},
        {"attribute 60 (kind 28)", {Kind(28, 60, 3)}, 0},
        {"attribute 60 (kind 63)", {Kind(63, 60, 3)}, 0},
        {"requirement attribute 60 (kind 121)", {Word(633, 60, 3), Kind(121, 5, 0)}, 0},
        {"requirement attribute 60 (kind 122)", {Word(633, 60, 3), Kind(122, 5, 0)}, 0},
        {"requirement attribute 60 (kind 123)", {Word(633, 60, 3), Kind(123, 5, 0)}, 0},
        {"requirement attribute 60 (kind 127)", {Word(633, 60, 3), Kind(127, 5, 0)}, 0},
        {"requirement attribute 60 (kind 120)", {Word(633, 60, 3), Kind(120, 5, 0)}, 0},
        {"no requirement (kind 121)", {Kind(121, 5, 0)}, 0},
        {"attribute 60 (kind 31)", {Kind(31, 2, 60)}, 0},
        {"creature kind 12 (condition 8)", {Word(8, 12, 0)}, 0},
        {"creature kind 12 (kind 18)", {Kind(18, 12, 3)}, 0},
        {"dye colour 15", {Kind(75, 15, 0)}, 0},
        {"dye colour 14", {Kind(75, 14, 0)}, 0},
        {"damage type 14 (kind 15)", {Kind(15, 14, 0)}, 0},
        {"damage type 200 (kind 115)", {Kind(115, 0, 200)}, 0},
        {"condition 9 (kind 131)", {Kind(131, 9, 0)}, 0},
        {"condition 12 (kind 117)", {Kind(117, 12, 0)}, 0},
        {"skill beyond the table (kind 124)", {Kind(124, 0x3FF, 0xFF, 0x30000)}, 0},
        {"grade beyond 4 (kind 87)", {Kind(65, 0, 0), Kind(87, 0, 9)}, 0},
        {"description beyond the table (kind 118)", {Kind(118, 0x3FF, 0xFF)}, 0},
        {"item kind beyond the table (kind 89)", {Kind(89, 46, 0)}, 0},
        {"kind 95 on another item kind", {Kind(95, 1, 0)}, 0},
        {"kind 136, attribute not in its table", {Kind(136, 1, 4)}, 0},
        {"an effect id beyond the kinds", {Word(651, 1, 1)}, 0},
        {"terminator", {ITEM_CODE_TERMINATOR, 0xFFFFFFFF}, 0},
    };
    for (const Row& row : rows) {
        const Result result = Build(row.mods, 1, 1, row.nameOptions);
        EXPECT_EQ("", result.description) << row.what;
        EXPECT_EQ("#100", result.name) << row.what;
    }
}

TEST_F(ItemNameTest, ColourFramesWithFormatting) {
    struct Row {
        const char*      what;
        std::vector<u32> mods;
        u32              nameOptions;
        u32              itemFlags;
        std::string      name;
        std::string      description;
    };
    // Option 0x1 wraps texts in frames. Without an item flag the name gets 2365, or 2367 beside a
    // kind-14 word, whose own effect gets 2364. An item flag such as 0x20000 puts one frame, 2368,
    // on both. Conditions use 2366; adding option 0x200 changes that to 2369 for a requirement
    // such as Word(1, 2, 7), but not for condition 3.
    const Row rows[] = {
        {"no modifier colour", {}, 0x1, 0, "#2365(10:#100)", ""},
        {"modifier colour", {Kind(14, 0, 5)}, 0x1, 0, "#2367(10:#100)", "#2364(10:#2436(10:#2372,1:5))"},
        {"item flag 0x20000", {Kind(14, 0, 5)}, 0x1, 0x20000, "#2368(10:#100)", "#2368(10:#2436(10:#2372,1:5))"},
        {"item flag 0x400000", {Kind(14, 0, 5)}, 0x1, 0x400000, "#2370(10:#100)",
         "#2370(10:#2436(10:#2372,1:5))"},
        {"item flag 0x10", {Kind(14, 0, 5)}, 0x1, 0x10, "#2371(10:#100)", "#2371(10:#2436(10:#2372,1:5))"},
        {"item flags 0x10000010", {Kind(14, 0, 5)}, 0x1, 0x10000010, "#65820(10:#100)",
         "#65820(10:#2436(10:#2372,1:5))"},
        {"conditions in frame 2366", {Word(3, 0, 0), Kind(14, 0, 5)}, 0x1, 0, "#2367(10:#100)",
         "#2364(10:#2436(10:#2372,1:5)) + #2366(10:#2472(10:#2477))"},
        {"a requirement in the alternative frame", {Word(1, 2, 7), Kind(14, 0, 5)}, 0x201, 0, "#2367(10:#100)",
         "#2364(10:#2436(10:#2372,1:5)) + #2369(10:#2472(10:#2473(10:#2082,1:7)))"},
        {"alternative frame without a requirement", {Word(3, 0, 0), Kind(14, 0, 5)}, 0x201, 0, "#2367(10:#100)",
         "#2364(10:#2436(10:#2372,1:5)) + #2366(10:#2472(10:#2477))"},
        {"colour 1 stays", {Kind(66, 4, 0)}, 0x1, 0, "#2365(10:#100)", "#2363(10:#2464(1:4))"},
    };
    for (const Row& row : rows) {
        const Result result = Build(row.mods, 1, 1, row.nameOptions, row.itemFlags);
        EXPECT_EQ(row.name, result.name) << row.what;
        EXPECT_EQ(row.description, result.description) << row.what;
    }
}

TEST_F(ItemNameTest, NotesPricesAndClosingTexts) {
    // Kind notes (line 0), the unidentified note (line 2), a price line and the closing text.
    EXPECT_EQ("#2461 + #2 + #2452 + #2 + #2462", Build({}, 1, 0, 0x40 | 0x20, 0x200000).description);
    // Kind 17 reads no modifiers.
    EXPECT_EQ("", Build({Kind(14, 0, 5)}, 1, 17).description);
    // Quantity 2 at unit value 1500 makes 3000, printed as 3 by text 2499. The extra value 2500 is
    // not multiplied and prints as 2 and 500 by text 2501. Text 71729 goes behind the counted
    // name, not inside it.
    const Result priced = Build({}, 2, 1, 0x8 | 0x80, 0x1, 0, 1500, 2500);
    EXPECT_EQ("#100 + #71729", priced.singular);
    EXPECT_EQ("#2357(1:2,10:#100) + #71729", priced.name);
    EXPECT_EQ("#2442(10:#2393,11:#2499(1:3)) + #2 + #2442(10:#71728,11:#2501(1:2,2:500))", priced.description);
    EXPECT_EQ(priced.description, priced.returned);
    // Stackables of kind 20 show the unit value as their count.
    EXPECT_EQ("#2357(1:40,10:#100)", Build({}, 1, 20, 0, 0, 0, 40).name);
}

TEST_F(ItemNameTest, Inscriptions) {
    // On an item of kind 8 the inscription names the item; elsewhere it is a description line.
    const Result kind8 = Build({NamePart(4, INSCRIPTION)}, 3, 8);
    // The inscription replaces the whole name, so neither the base name nor the quantity 3 shows.
    EXPECT_EQ("#56261(10:#5004)", kind8.name);
    EXPECT_EQ("", kind8.description);
    const Result other = Build({NamePart(4, INSCRIPTION), NamePart(5, INSCRIPTION)}, 1, 1);
    EXPECT_EQ("#100", other.name);
    EXPECT_EQ("#56261(10:#5004)", other.description);
}

TEST_F(ItemNameTest, SkillLines) {
    std::vector<SkillData> skills(3);
    for (u32 i = 0; i < skills.size(); ++i)
        skills[i].skillId = i;
    // Skill 2 goes from 10 at level 0 to 40 at level 15, which is 2 per level. Level 8 gives 10 +
    // 16 = 26 and level 23 gives 10 + 46 = 56, so values past level 15 are extrapolated, not
    // capped.
    skills[2].nameId        = 7000;
    skills[2].descriptionId = 7001;
    skills[2].scale0        = 10;
    skills[2].scale15       = 40;
    skills[2].flags         = 0x10000;
    skills[1].descriptionId = 7101;
    skills[1].scale0        = (u32)-5;
    skills[1].scale15       = (u32)-5;
    ConstSkillSetTableForTest(skills.data(), (u32)skills.size());

    struct Row {
        const char*      what;
        std::vector<u32> mods;
        std::string      name;
        std::string      description;
    };
    // Kind 124 holds the skill id in its low bits and the grade minus one in bits 16 and 17, so
    // 0x30000 is grade 4. Kinds 86 and 87 split this over two words, skill and grade minus one,
    // and b = 3 gives the same 56. Skill 1, with its scale of -5, prints its text without a
    // number.
    const Row rows[] = {
        {"grade 1", {Kind(124, 0, 2)}, "#100", "#7001(1:10) + #2472(10:#2481)"},
        {"grade 4: level 23", {Kind(124, 0, 2, 0x30000)}, "#100", "#7001(1:56) + #2472(10:#2481)"},
        {"grade 2: level 8", {Kind(124, 0, 2, 0x10000)}, "#100", "#7001(1:26) + #2472(10:#2481)"},
        {"second part from the skill", {NamePart(1, PART2), Kind(124, 0, 2)},
         "#2355(10:#100,11:#5001)", "#7001(1:10) + #2472(10:#2481)"},
        {"second part names the skill", {Kind(124, 0, 2)}, "#100", "#7001(1:10) + #2472(10:#2481)"},
        {"kind 86 then 87", {Kind(86, 0, 2), Kind(87, 0, 3)}, "#100", "#7001(1:56) + #2472(10:#2481)"},
        {"negative value", {Kind(124, 0, 1)}, "#100", "#7101"},
    };
    for (const Row& row : rows) {
        const Result result = Build(row.mods);
        EXPECT_EQ(row.name, result.name) << row.what;
        EXPECT_EQ(row.description, result.description) << row.what;
    }
    // The word after a second-part modifier names the skill only when the part is still empty.
    ItemNameSetTextsForTest(nullptr, m_descriptions);
    // Without the attribute table the second part finds no text, so the kind-124 word supplies
    // skill 2's name, #7000. With the table the same words gave #5001.
    EXPECT_EQ("#2355(10:#100,11:#8(10:#2443(10:#7000,11:#2394)))", Build({NamePart(1, PART2), Kind(124, 0, 2)}).name);
}

TEST(ItemNamePrice, Forms) {
    PropContext* context = PropContextCreate(0);
    PropContextSet(context);
    struct Row {
        u32         amount;
        u32         shortForm;
        std::string coded;
    };
    // Amounts below 1000 print whole, exact multiples as thousands, and others as thousands and
    // rest: 1000001 becomes 1000 and 1. For such a mixed amount the short form selects text 2500
    // instead of 2501.
    const Row rows[] = {
        {0, 0, "#2498(1:0)"},       {999, 1, "#2498(1:999)"},         {1000, 0, "#2499(1:1)"},
        {2000, 1, "#2499(1:2)"},    {2500, 1, "#2500(1:2,2:500)"},    {2500, 0, "#2501(1:2,2:500)"},
        {1000001, 0, "#2501(1:1000,2:1)"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.coded, Show(ItemNameFormatPrice(row.amount, row.shortForm))) << row.amount;
    PropContextSet(nullptr);
    PropContextDestroy(context);
}

TEST(ItemNameBuilder, MissingBaseNameAsserts) {
    // The call must end the process with a message containing m_baseName; a crash for another
    // reason fails the test.
    EXPECT_DEATH(ItemNameBuild(u"", 1, 1, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr), "m_baseName");
}

TEST(ItemType, Lookups) {
    EXPECT_EQ(2u, ItemTypeGetSlot(0));
    EXPECT_EQ(8u, ItemTypeGetSlot(45));
    EXPECT_EQ(9u, ItemTypeGetSlot(46));
    // The mask is 1 << slot, so kind 0 in slot 2 gives 4. It is 0 for kind 3, which is inside the
    // table, and for 400, which is outside.
    EXPECT_EQ(4u, ItemTypeGetSlotMask(0));
    EXPECT_EQ(0u, ItemTypeGetSlotMask(3));
    EXPECT_EQ(0u, ItemTypeGetSlotMask(400));
    EXPECT_EQ(37285u, ItemTypeGetTitleTextId(2));
    EXPECT_EQ(TEXTSTRS, ItemTypeGetTitleTextId(1));
    EXPECT_EQ(TEXTSTRS, ItemTypeGetTitleTextId(46));
    EXPECT_EQ(89032u, ItemTypeGetTitleTextId(45));
    // A kind matches the category of its own number, even 60, which lies beyond the kinds.
    // Category 0 also takes in kind 44 but not kind 2.
    struct Row {
        u32 category, kind, in;
    };
    // Kind 2: bits 0x1e9 = categories 40, 38, 37 and the three upgrade families.
    const Row rows[] = {{2, 2, 1},  {40, 2, 1}, {0, 2, 0},  {41, 2, 0}, {38, 2, 1}, {39, 2, 0}, {37, 2, 1}, {39, 12, 1},
                        {0, 44, 1}, {0, 0, 1},  {12, 2, 0}, {40, 60, 0}, {60, 60, 1}};
    for (const Row& row : rows)
        EXPECT_EQ(row.in, ItemTypeInCategory(row.category, row.kind)) << row.category << " " << row.kind;
}

TEST(ItemType, Upgrades) {
    struct Row {
        u32 component, kind, itemFlags, strict, accepts;
    };
    // A component must be a single bit: 0 and 0x110000 are refused, as is item kind 46. Item flag
    // 0x4000 blocks component 0x10000 and 0x8000 blocks 0x100000. In the strict rows 0x400 turns a
    // refusal into acceptance. Component 0x4000000 instead needs item flag 0x8000000, and then
    // fits kinds 2, 12 and 26 but not 4.
    const Row rows[] = {
        {0x10000, 2, 0, 0, 1},           {0x10000, 2, 0x4000, 0, 0},       {0x10000, 2, 0x42, 1, 0},
        {0x10000, 2, 0x442, 1, 1},       {0x10000, 2, 0x42, 0, 1},         {0x100000, 2, 0, 0, 1},
        {0x100000, 2, 0x8000, 0, 0},     {0x100000, 12, 0, 1, 0},          {0x100000, 12, 0x400, 1, 1},
        {0x100000, 12, 0, 0, 1},         {0x4000000, 12, 0, 0, 0},         {0x4000000, 12, 0x8000000, 0, 1},
        {0x4000000, 2, 0x8000000, 0, 1}, {0x4000000, 26, 0x8000000, 0, 1}, {0x4000000, 4, 0x8000000, 0, 0},
        {0x110000, 2, 0, 0, 0},          {0, 2, 0, 0, 0},                  {0x10000, 46, 0, 0, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.accepts, ItemTypeAcceptsUpgrade(row.component, row.kind, row.itemFlags, row.strict))
            << std::hex << row.component << " " << std::dec << row.kind << " " << std::hex << row.itemFlags;
}
