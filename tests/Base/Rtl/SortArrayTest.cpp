/*
 * Checks an array that keeps itself sorted by key, first with plain numbers and then against
 * std::multimap. The randomized test applies the same inserts and deletes to both, then compares
 * their order and lookups, including how equal keys are handled.
 */
#include "Base/Rtl/SortArray.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

TEST(TSortArray, FindGivesTheElementOrTheInsertionIndex) {
    TSortArray<u32> array;
    for (u32 v : {40u, 10u, 30u, 20u})
        array.Insert(v);
    struct Row {
        u32 key;
        bool found;
        u32 index;
    };
    // A missing key reports where it would be inserted: 25 falls between 20 and 30 and gives 2,
    // while 41 gives 4, one past the last element.
    const Row rows[] = {{5, false, 0}, {10, true, 0}, {25, false, 2}, {40, true, 3}, {41, false, 4}};
    for (const Row& row : rows) {
        u32 index = 0xDEAD;
        u32* element = array.Find(row.key, &index);
        EXPECT_EQ(element != nullptr, row.found) << row.key;
        if (element) {
            EXPECT_EQ(*element, row.key);
        }
        EXPECT_EQ(index, row.index) << row.key;
    }
    TSortArray<u32> empty;
    u32 index = 7;
    EXPECT_EQ(empty.Find(3u, &index), nullptr);
    EXPECT_EQ(index, 0u);
}

TEST(TSortArray, PairsStaySortedLikeAMultimap) {
    using Pair = TSortPair<u32, u32>;
    static_assert(sizeof(Pair) == 8);
    std::mt19937 random(8);
    TSortArray<Pair> array(32);
    std::multimap<u32, u32> oracle;
    for (u32 i = 0; i < 3000; ++i) {
        u32 key = random() % 500;
        if (random() % 4) {
            // The round number is the value, so equal keys remain distinguishable and must keep
            // their insertion order.
            array.Insert(Pair{key, i});
            oracle.emplace(key, i);
        } else {
            auto it = oracle.find(key);
            EXPECT_EQ(array.Delete(key), it != oracle.end());
            if (it != oracle.end())
                oracle.erase(it);  // the first of the equal keys, as in the array
        }
    }
    ASSERT_EQ(array.Count(), oracle.size());
    u32 i = 0;
    for (const auto& [key, value] : oracle) {
        EXPECT_EQ(array[i].key, key);
        EXPECT_EQ(array[i].value, value);
        ++i;
    }
    // Every possible key is tried, so absent keys must give null and repeated ones the earliest
    // remaining pair.
    for (u32 key = 0; key < 500; ++key) {
        auto it = oracle.find(key);
        Pair* found = array.Find(key);
        ASSERT_EQ(found != nullptr, it != oracle.end());
        if (found) {
            EXPECT_EQ(found->value, it->second);
        }
    }
}
