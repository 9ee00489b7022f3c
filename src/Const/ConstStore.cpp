/*
 * Keeps the store entries together with an index that groups them by category. Building the index
 * sorts row pointers by the category byte and records where each run of equal categories starts
 * and ends. The lookups read whichever index s_storeIndex points to, the built-in one or a test's.
 */
#include "Const/ConstStore.h"
#include "Const/ConstSort.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"

namespace {

// The categories array has room for every entry being a category of its own, plus the closing
// record.
struct StoreIndex {
    const ConstStoreEntry* rows;
    const ConstStoreEntry* sorted[CONST_STORE_ENTRIES];
    ConstStoreCategory     categories[CONST_STORE_ENTRIES + 1];  // ends with an all-zero record
    u32                    categoryCount;
};

// Sorts the rows by category, then opens a record at the first slot and at every slot whose
// category differs from the category of the current record's first row.
void StoreBuildIndex(StoreIndex* index, const ConstStoreEntry* rows) {
    index->rows = rows;
    for (u32 n = 0; n < CONST_STORE_ENTRIES; ++n)
        index->sorted[n] = &rows[n];
    ConstStartupSort(index->sorted, CONST_STORE_ENTRIES, [](const ConstStoreEntry* row) { return (u8)row->category; });
    u32 count = 0;
    index->categories[0].first = &index->sorted[0];
    for (u32 slot = 1; slot < CONST_STORE_ENTRIES; ++slot) {
        // Records are numbered by run, not by category value: sorted categories 0, 0, 2 give
        // record 0 for slots 0..1 and record 1 for slot 2.
        if (index->sorted[slot]->category == (*index->categories[count].first)->category)
            continue;
        index->categories[count].last = &index->sorted[slot - 1];
        index->categories[++count].first = &index->sorted[slot];
    }
    // The loop closes a record only when the category changes, so the final one is closed here.
    index->categories[count].last = &index->sorted[CONST_STORE_ENTRIES - 1];
    ++count;
    index->categories[count] = {nullptr, nullptr};
    index->categoryCount = count;
}

StoreIndex s_storeBuiltIn = [] {
    StoreIndex index;
    StoreBuildIndex(&index, constdata::g_store);
    return index;
}();
StoreIndex  s_storeTest;
StoreIndex* s_storeIndex = &s_storeBuiltIn;

}  // namespace

const ConstStoreEntry* ConstStoreGetEntry(u32 index) {
    ASSERT_MSG(index < CONST_STORE_ENTRIES, "index < arrsize(s_store)");
    return &s_storeIndex->rows[index];
}

const ConstStoreCategory* ConstStoreGetCategory(u32 category) {
    ASSERT_MSG(category < s_storeIndex->categoryCount, "category < s_categories");
    return &s_storeIndex->categories[category];
}

u32 ConstStoreGetCategoryCount() {
    return s_storeIndex->categoryCount;
}

u32 ConstStoreGetVariant(u32 territory, u32 language) {
    if (territory != 2)
        return 1;
    switch (language) {
        case 2: return 3;
        case 3: return 5;
        case 4: return 4;
        case 5: return 6;
        default: return 2;
    }
}

// The rows are not copied: they must stay valid while in use and number CONST_STORE_ENTRIES. A
// second test table overwrites the index of the first.
void ConstStoreSetTableForTest(const ConstStoreEntry* rows) {
    if (!rows) {
        s_storeIndex = &s_storeBuiltIn;
        return;
    }
    StoreBuildIndex(&s_storeTest, rows);
    s_storeIndex = &s_storeTest;
}
