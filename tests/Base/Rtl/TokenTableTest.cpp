/*
 * Exercises a hash table of strings that maps text to token numbers in two ways: Match accepts an
 * entry as a prefix at the cursor and moves the cursor past it, while Lookup accepts only the
 * whole text. Entries are hashed over the length of the shortest one, so strings sharing that
 * prefix land in one probe sequence, where build order decides which prefix wins. A miss reports
 * token -1.
 */
#include "Base/Rtl/TokenTable.h"

#include <gtest/gtest.h>

#include <string>

TEST(TokenTable, PrefixBuiltFirstWins) {
    const char16_t* text = u"bold";
    // Both strings match the text, so the order alone decides: "b" first moves the cursor by 1,
    // "bold" first by 4.
    const CTokenTable::Entry shortFirst[] = {{u"b", 1}, {u"bold", 2}};
    const CTokenTable::Entry longFirst[] = {{u"bold", 2}, {u"b", 1}};
    CTokenTable table;
    table.Build(2, shortFirst);
    const char16_t* cursor = text;
    s32 token = 0;
    EXPECT_TRUE(table.Match(&cursor, &token));
    EXPECT_EQ(token, 1);
    EXPECT_EQ(cursor, text + 1);

    CTokenTable other;
    other.Build(2, longFirst);
    cursor = text;
    EXPECT_TRUE(other.Match(&cursor, &token));
    EXPECT_EQ(token, 2);
    EXPECT_EQ(cursor, text + 4);
}

TEST(TokenTable, MatchIgnoresAsciiCaseAndNeedsNoWordBoundary) {
    // Mixed case in an entry must not matter either: "Color" has to match "COLOR".
    const CTokenTable::Entry entries[] = {{u"Color", 7}, {u"size", 8}, {u"\u00E9t\u00E9", 9}};
    CTokenTable table;
    table.Build(3, entries);
    const char16_t* text = u"COLOR=red";
    const char16_t* cursor = text;
    s32 token = 0;
    EXPECT_TRUE(table.Match(&cursor, &token));
    EXPECT_EQ(token, 7);
    EXPECT_EQ(*cursor, u'=');
    cursor = u"sizes";
    EXPECT_TRUE(table.Match(&cursor, &token));
    EXPECT_EQ(token, 8);
    EXPECT_EQ(std::u16string(cursor), u"s");
    // Letters outside ASCII keep their case.
    const char16_t* upper = u"\u00C9T\u00C9";
    cursor = upper;
    EXPECT_FALSE(table.Match(&cursor, &token));
    EXPECT_EQ(token, -1);
    EXPECT_EQ(cursor, upper);
    // Only the T differs in case from the entry, and it is ASCII, so this one matches.
    cursor = u"\u00E9T\u00E9";
    EXPECT_TRUE(table.Match(&cursor, &token));
    EXPECT_EQ(token, 9);
}

TEST(TokenTable, MissesLeaveTheCursor) {
    const CTokenTable::Entry entries[] = {{u"alpha", 1}, {u"beta", 2}};
    CTokenTable table;
    table.Build(2, entries);
    // Covers an empty text, texts that end inside an entry, an unrelated one, and "xbeta", which
    // shows that the match starts at the cursor and does not search ahead.
    for (const char16_t* text : {u"", u"al", u"bet", u"gamma", u"xbeta"}) {
        const char16_t* cursor = text;
        s32 token = 0;
        EXPECT_FALSE(table.Match(&cursor, &token));
        EXPECT_EQ(token, -1);
        EXPECT_EQ(cursor, text);
    }
}

TEST(TokenTable, LookupNeedsTheWholeText) {
    const CTokenTable::Entry entries[] = {{u"help", 1}, {u"hello", 2}, {u"he", 3}};
    CTokenTable table;
    table.Build(3, entries);
    struct Row {
        const char16_t* text;
        s32 token;
    };
    // "helps" and "hel" begin with entries that Match would accept, but Lookup must refuse them.
    // "h" and the empty text are shorter than the two units that get hashed.
    const Row rows[] = {{u"help", 1}, {u"HELLO", 2}, {u"He", 3}, {u"helps", -1}, {u"hel", -1}, {u"h", -1}, {u"", -1}};
    for (const Row& row : rows) {
        s32 token = 0;
        EXPECT_EQ(table.Lookup(row.text, &token), row.token != -1);
        EXPECT_EQ(token, row.token);
    }
}

TEST(TokenTable, SlotsAreAPowerOfTwoOfAtLeastTwiceTheCount) {
    static const CTokenTable::Entry entries[] = {{u"a", 1}, {u"b", 2}, {u"c", 3}, {u"d", 4}, {u"e", 5}};
    const struct {
        // The count is doubled and rounded up to a power of two: 3 gives 6 and then 8, 5 gives 10
        // and then 16.
        u32 count, slots;
    } rows[] = {{1, 2}, {2, 4}, {3, 8}, {4, 8}, {5, 16}};
    for (const auto& row : rows) {
        CTokenTable table;
        table.Build(row.count, entries);
        EXPECT_EQ(table.SlotCount(), row.slots) << row.count;
        for (u32 i = 0; i < row.count; ++i) {
            s32 token = 0;
            EXPECT_TRUE(table.Lookup(entries[i].text, &token));
            EXPECT_EQ(token, entries[i].token);
        }
    }
}

TEST(TokenTable, ManyStringsSharingOnePrefixAllMatch) {
    // All hash alike: one long probe sequence that wraps around the table.
    static char16_t texts[40][8];
    CTokenTable::Entry entries[40];
    // Builds distinct strings from the index, for example 23 becomes "kC3".
    for (int i = 0; i < 40; ++i) {
        texts[i][0] = u'k';
        texts[i][1] = (char16_t)(u'A' + i / 10);
        texts[i][2] = (char16_t)(u'0' + i % 10);
        texts[i][3] = 0;
        entries[i] = {texts[i], i};
    }
    entries[0] = {u"k", 100};  // shortest: only "k" is hashed
    CTokenTable table;
    table.Build(40, entries);
    // Starts at 1 because entry 0 was replaced by "k". The same text gives i through Lookup but
    // 100 through Match, since "k" is a prefix of it.
    for (int i = 1; i < 40; ++i) {
        s32 token = 0;
        EXPECT_TRUE(table.Lookup(texts[i], &token));
        EXPECT_EQ(token, i);
        const char16_t* cursor = texts[i];
        EXPECT_TRUE(table.Match(&cursor, &token));
        EXPECT_EQ(token, 100);  // "k" was built first
    }
}

TEST(TokenTable, EmptyListOrEmptyStringDies) {
    CTokenTable table;
    const CTokenTable::Entry entries[] = {{u"x", 1}, {u"", 2}};
    EXPECT_EXIT(table.Build(0, entries), testing::ExitedWithCode(1), "count");
    // One empty string brings the shortest length to 0, leaving nothing to hash, even though the
    // other entry is usable.
    EXPECT_EXIT(table.Build(2, entries), testing::ExitedWithCode(1), "m_hashLength");
}

TEST(TokenTable, UnbuiltTableMatchesNothing) {
    // Never built, so both searches must cope with a table that has no entries.
    CTokenTable table;
    s32 token = 0;
    const char16_t* cursor = u"x";
    EXPECT_FALSE(table.Match(&cursor, &token));
    EXPECT_EQ(token, -1);
    EXPECT_FALSE(table.Lookup(u"x", &token));
}
