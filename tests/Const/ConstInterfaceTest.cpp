// Store entries and their category index, the hair and skin colour choices, emblems, fonts, text
// styles, the text files of each language and the enciphered-id set.
#include "Const/ConstColorChoice.h"
#include "Const/ConstEmblem.h"
#include "Const/ConstFont.h"
#include "Const/ConstStore.h"
#include "Const/ConstTest.h"
#include "Const/ConstText.h"
#include "Const/ConstTxtEmbTable.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Rand.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// The categories of the index in slot order, each record checked to hold only its category.
std::vector<u32> Categories() {
    // A category record marks an inclusive span: first and last point into a list of entry
    // pointers, and last is itself a member. The checks have to be EXPECT ones, because ASSERT
    // cannot be used in a function that returns a value.
    std::vector<u32> out;
    std::set<const ConstStoreEntry*> seen;
    for (u32 c = 0; c < ConstStoreGetCategoryCount(); ++c) {
        const ConstStoreCategory* record = ConstStoreGetCategory(c);
        EXPECT_LE(record->first, record->last);
        out.push_back((*record->first)->category);
        for (const ConstStoreEntry* const* slot = record->first; slot <= record->last; ++slot) {
            EXPECT_EQ((*slot)->category, out.back()) << c;
            EXPECT_TRUE(seen.insert(*slot).second);
        }
    }
    // As no entry was met twice, the full count means that none is missing from the index.
    EXPECT_EQ(seen.size(), CONST_STORE_ENTRIES);
    return out;
}

}  // namespace

TEST(ConstStore, TheIndexGroupsEntriesByCategory) {
    EXPECT_EQ(Categories(), (std::vector<u32>{0, 1}));
    for (u32 n = 0; n < CONST_STORE_ENTRIES; ++n) {
        const ConstStoreEntry* entry = ConstStoreGetEntry(n);
        EXPECT_EQ(entry->entryId, n);
        EXPECT_LE(entry->variant, 6u);
        EXPECT_TRUE(std::set<u32>({1, 4, 8, 26, 250}).count(entry->maxQuantity)) << n;
    }
    EXPECT_DEATH(ConstStoreGetCategory(2), "category < s_categories");
    EXPECT_DEATH(ConstStoreGetEntry(CONST_STORE_ENTRIES), "index < arrsize\\(s_store\\)");

    // An installed set is indexed again; categories compare as unsigned bytes.
    std::vector<ConstStoreEntry> rows(CONST_STORE_ENTRIES);
    CRandom random;
    random.Seed(3);
    // As signed bytes 255 and 200 would be negative and sort ahead of 0, which the expected order
    // 0, 3, 200, 255 rules out. The 3 stands twice, which makes it more frequent but must not
    // yield a second group.
    const u8 categories[] = {255, 3, 200, 0, 3};
    for (u32 n = 0; n < CONST_STORE_ENTRIES; ++n) {
        rows[n] = {};
        rows[n].entryId = n;
        rows[n].category = categories[random.Next() % 5];
    }
    // No row count is passed, so the array must hold CONST_STORE_ENTRIES rows.
    ConstStoreSetTableForTest(rows.data());
    EXPECT_EQ(Categories(), (std::vector<u32>{0, 3, 200, 255}));
    for (auto& row : rows)
        row.category = 7;
    // With one category left the index must shrink to a single record, with nothing lingering from
    // the four before.
    ConstStoreSetTableForTest(rows.data());
    EXPECT_EQ(Categories(), (std::vector<u32>{7}));
    // Puts the built-in table back while rows still exists, since the index is shared with other
    // tests.
    ConstStoreSetTableForTest(nullptr);
    EXPECT_EQ(ConstStoreGetCategoryCount(), 2u);
}

TEST(ConstStore, Variants) {
    struct Case {
        u32 territory, language, variant;
    };
    // Territories 0, 1 and 3 give variant 1 here. In territory 2 the languages 2 to 5 give 3, 5, 4
    // and 6, so variants do not follow language order, and the other languages tried fall back to
    // 2.
    const Case cases[] = {{0, 2, 1}, {1, 5, 1}, {3, 0, 1}, {2, 2, 3}, {2, 3, 5}, {2, 4, 4}, {2, 5, 6}, {2, 7, 2}, {2, 0, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(ConstStoreGetVariant(c.territory, c.language), c.variant) << c.territory << " " << c.language;
}

TEST(ConstColorChoice, ListsFollowTheChoiceCounts) {
    // Rows are races and columns professions, and the same counts hold for both sexes. The rows
    // add up to 49, 64, 128 and 2, which makes 243 hair colours for a sex; the skin table adds up
    // to 161.
    const u32 hair[4][11] = {{0, 8, 7, 5, 11, 8, 10, 0, 0, 0, 0},
                             {0, 8, 8, 5, 11, 8, 10, 7, 7, 0, 0},
                             {0, 16, 16, 16, 16, 16, 16, 0, 0, 16, 16},
                             {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    const u32 skin[4][11] = {{0, 8, 7, 7, 7, 6, 9, 0, 0, 0, 0},
                             {0, 7, 7, 6, 6, 6, 6, 6, 7, 0, 0},
                             {0, 8, 8, 8, 8, 8, 8, 0, 0, 8, 8},
                             {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (u32 sex = 0; sex < 2; ++sex) {
        // Every colour of each sex's list belongs to exactly one choice list.
        std::set<const ConstColorChoice*> hairSeen, skinSeen;
        for (u32 race = 0; race < CONST_COLOR_RACES; ++race)
            for (u32 profession = 0; profession < 11; ++profession) {
                u32 count = 99;
                const ConstColorChoice* first = ConstColorHairGetInfo(race, sex, profession, &count);
                EXPECT_EQ(count, hair[race][profession]) << race << " " << profession;
                // Entries are told apart by address, so a failed insert means that two choice
                // lists overlap. When count is 0, first is not used.
                for (u32 n = 0; n < count; ++n)
                    EXPECT_TRUE(hairSeen.insert(first + n).second);
                first = ConstColorSkinGetInfo(race, sex, profession, &count);
                EXPECT_EQ(count, skin[race][profession]) << race << " " << profession;
                for (u32 n = 0; n < count; ++n)
                    EXPECT_TRUE(skinSeen.insert(first + n).second);
            }
        EXPECT_EQ(hairSeen.size(), CONST_COLOR_HAIR_COLORS);
        EXPECT_EQ(skinSeen.size(), CONST_COLOR_SKIN_COLORS);
    }
    u32 count;
    EXPECT_NE(ConstColorHairGetInfo(0, 0, 1, &count), ConstColorHairGetInfo(0, 1, 1, &count));
    // Sex is not limited to 0 and 1: 5 gives the same list as 1, whereas race and profession
    // assert when out of range.
    EXPECT_EQ(ConstColorHairGetInfo(0, 1, 1, &count), ConstColorHairGetInfo(0, 5, 1, &count));
    EXPECT_EQ(*ConstColorHairGetFlags(0) & CONST_COLOR_FLAG_RANDOM, CONST_COLOR_FLAG_RANDOM);
    EXPECT_DEATH(ConstColorHairGetInfo(4, 0, 1, &count), "race < arrsize\\(s_colorInfo\\)");
    EXPECT_DEATH(ConstColorSkinGetInfo(0, 0, 11, &count), "profession < arrsize\\(s_colorInfo\\[0\\]\\)");
    EXPECT_DEATH(ConstColorHairGetFlags(CONST_COLOR_HAIR_COLORS), "index < arrsize\\(s_flags\\)");
    EXPECT_DEATH(ConstColorSkinGetFlags(CONST_COLOR_SKIN_COLORS), "index < arrsize\\(s_flags\\)");
}

TEST(ConstEmblem, CountsAndIdsPastTheTables) {
    EXPECT_EQ(ConstEmblemGetCount(), 174u);
    EXPECT_EQ(ConstGuildGetValidEmblemCount(), 172u);
    EXPECT_EQ(ConstEmblemGetBackgroundCount(), 9u);
    EXPECT_EQ(ConstEmblemGetOverlayCount(), 32u);
    EXPECT_EQ(ConstEmblemGetFileId(173), ConstEmblemGetFileId(0) + 173);
    // Ids past the end do not assert here but fall back to entry 0, and the backgrounds and
    // overlays below do the same.
    for (u32 id : {174u, 200u, 0xFFFFFFFFu})
        EXPECT_EQ(ConstEmblemGetFileId(id), ConstEmblemGetFileId(0)) << id;
    EXPECT_EQ(ConstEmblemGetBackground(8), ConstEmblemGetBackground(0) + 8);
    EXPECT_EQ(ConstEmblemGetBackground(9), ConstEmblemGetBackground(0));
    EXPECT_EQ(ConstEmblemGetOverlay(31), ConstEmblemGetOverlay(0) + 31);
    EXPECT_EQ(ConstEmblemGetOverlay(32), ConstEmblemGetOverlay(0));
}

TEST(ConstFont, RangesAndStyles) {
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges();
    EXPECT_EQ(ranges[0].first, 0x21);
    EXPECT_EQ(ranges[9].first, 0xAC00);
    EXPECT_EQ(ranges[12].last, 0xFFE7);
    for (u32 n = 0; n < CONST_FONT_RANGES; ++n)
        EXPECT_LT(ranges[n].first, ranges[n].last);
    // Styles missing from this map must have an empty name, not a null one, because the name goes
    // into a string constructor that needs a valid pointer.
    const std::map<u32, std::u16string> named = {{0, u"Body"},    {1, u"Emphasis"}, {2, u"Deemphasis"},
                                                 {7, u"Header1"}, {8, u"Header2"},  {9, u"BannerSub"}};
    for (u32 n = 0; n < CONST_TEXT_STYLES; ++n) {
        const ConstTextStyle* style = ConstTextStyleGet(n);
        EXPECT_EQ(style->styleId, n);
        EXPECT_LT(style->fontIndex, CONST_FONTS);
        // 66 is 64 + 2, so the bit of value 2 occurs only together with 64.
        EXPECT_TRUE(std::set<u32>({0, 16, 64, 66}).count(style->flags));
        const auto it = named.find(n);
        EXPECT_EQ(std::u16string(style->name), it == named.end() ? u"" : it->second) << n;
    }
    EXPECT_EQ(ConstTextStyleGet(0)->red, 240u);
    EXPECT_EQ(ConstTextStyleGet(1)->blue, 255u);
    EXPECT_EQ(ConstTextStyleGet(2)->green, 180u);
    EXPECT_DEATH(ConstTextStyleGet(CONST_TEXT_STYLES), "index < arrsize\\(s_textStyle\\)");
    EXPECT_DEATH(ConstFontGetInfo(CONST_FONTS), "index < arrsize\\(s_font\\)");
}

TEST(ConstText, LanguageFilesAndTheEncipheredSet) {
    // One set serves all languages, so an id shared by two languages is caught as well as one
    // repeated within a language.
    std::set<u32> ids;
    for (u32 language = 0; language < CONST_TEXT_LANGUAGES; ++language) {
        const char16_t* const* names = ConstTextGetLanguageFileIds(language);
        for (u32 n = 0; n < CONST_TEXT_FILES; ++n) {
            // Languages 11 to 16 are valid indexes, but their lists hold null names, so a caller
            // has to check a name before using it. They add nothing to ids, which is why 12
            // languages are counted below.
            if (language >= 11 && language <= 16) {
                EXPECT_EQ(names[n], nullptr);
                continue;
            }
            ASSERT_NE(names[n], nullptr) << language << " " << n;
            const u32 id = ExtractArchiveFileId(names[n], nullptr);
            EXPECT_TRUE(id && ids.insert(id).second) << language << " " << n;
        }
    }
    EXPECT_EQ(ids.size(), 12u * CONST_TEXT_FILES);
    EXPECT_DEATH(ConstTextGetLanguageFileIds(CONST_TEXT_LANGUAGES), "index < arrsize\\(s_fileId\\)");

    // Our data marks no id, but the set exists and is what the program start hands over.
    const u8* bits = ConstTextGetEncipheredIds();
    ASSERT_NE(bits, nullptr);
    for (u32 n = 0; n < CONST_TEXT_ENCIPHERED_BYTES; ++n)
        ASSERT_EQ(bits[n], 0) << n;
    EXPECT_EQ(ConstTxtEmbGetStringTable(), bits);
    u8 marked[CONST_TEXT_ENCIPHERED_BYTES] = {};
    // There is one bit for each id, lowest bit first. 12537 * 8 = 100296, so id 100297 is bit 1 of
    // byte 12537 and the byte becomes 2.
    marked[100297 / 8] = 1u << (100297 % 8);
    ConstTextSetEncipheredForTest(marked);
    // The address of marked itself comes back, so the set is used in place and not copied. As
    // marked is a local array, the built-in set has to be restored before the test ends.
    EXPECT_EQ(ConstTxtEmbGetStringTable(), marked);
    ConstTextSetEncipheredForTest(nullptr);
    EXPECT_EQ(ConstTxtEmbGetStringTable(), bits);
}
