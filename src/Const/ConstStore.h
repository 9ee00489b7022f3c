// The in-game store's entries, their index by category and the store variant of a territory.
//
//   ConstStoreGetEntry      an entry by index
//   ConstStoreGetCategory   the first and last slot of a category in the entries sorted by category
//   ConstStoreGetCategoryCount   the number of categories
//   ConstStoreGetVariant    the variant a territory and text language show
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_STORE_ENTRIES = 100;
constexpr u32 CONST_STORE_IMAGES = 4;

struct ConstStoreEntry {
    u32 entryId;  // the row's own index
    u8  category;
    u8  maxQuantity;  // 1, 4, 8, 26 or 250 a order
    u8  unused[2];
    u32 variant;  // 0 = every variant, 1..6
    u32 nameId;
    u32 descriptionId;
    u32 kind;  // 0..3
    u32 detailsId;
    u32 imageFileIds[CONST_STORE_IMAGES];  // 0 = none
};
static_assert(sizeof(ConstStoreEntry) == 44);

// A category's slots in the index: first and last (inclusive).
struct ConstStoreCategory {
    const ConstStoreEntry* const* first;
    const ConstStoreEntry* const* last;
};

const ConstStoreEntry*    ConstStoreGetEntry(u32 index);        // asserts "index < arrsize(s_store)"
const ConstStoreCategory* ConstStoreGetCategory(u32 category);  // asserts "category < s_categories"
u32                       ConstStoreGetCategoryCount();
u32                       ConstStoreGetVariant(u32 territory, u32 language);

namespace constdata {
extern const ConstStoreEntry g_store[CONST_STORE_ENTRIES];
}  // namespace constdata
