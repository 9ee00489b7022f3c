// The item-type table and its lookups.
#include "Item/ItemName.h"

namespace {

// One row per item kind; the kind is the row's index, so rows must keep their order.
struct ItemTypeRow {
    u32 slot;
    u32 nameTextId;
    u32 flags;
    u32 categoryBits;  // bits 0-5 categories 40, 0, 41, 38, 39, 37; 6-8 upgrade families; 9 restriction
};

constexpr u32 CATEGORY_UPGRADE_INSCRIPTION = 6;  // family 0x4000000
constexpr u32 CATEGORY_UPGRADE_PREFIX      = 7;  // family 0x10000
constexpr u32 CATEGORY_UPGRADE_SUFFIX      = 8;  // family 0x100000
constexpr u32 CATEGORY_SUFFIX_RESTRICTED   = 9;

constexpr u32 FAMILY_PREFIX      = 0x10000;
constexpr u32 FAMILY_SUFFIX      = 0x100000;
constexpr u32 FAMILY_INSCRIPTION = 0x4000000;

// Example: kind 2 has categoryBits 0x1e9, which is bits 0, 3, 5, 6, 7 and 8: categories 40, 38 and
// 37, and all three upgrade families.
constexpr ItemTypeRow s_itemTypes[ITEM_TYPES] = {
    {2, 37284, 0x2, 0x0},         {0, TEXTSTRS, 0x0, 0x400},    {0, 37285, 0x2000000, 0x1e9},
    {9, TEXTSTRS, 0x0, 0x0},      {5, 37287, 0x2, 0x182},       {0, 37288, 0x2200000, 0x1e9},
    {0, TEXTSTRS, 0x800, 0x400},  {2, 37289, 0x2, 0x182},       {9, 37290, 0x1000000, 0x0},
    {9, 37291, 0x1080000, 0x0},   {9, 37292, 0x1080000, 0x0},   {9, 37293, 0x80000, 0x0},
    {1, 37294, 0x0, 0x351},       {6, 37295, 0x2, 0x182},       {9, TEXTSTRS, 0x0, 0x0},
    {0, 37297, 0x2200000, 0x1e9}, {4, 37308, 0x2, 0x182},       {9, 37309, 0x0, 0x0},
    {9, 37310, 0x1080000, 0x0},   {3, 37311, 0x2, 0x182},       {9, 37312, 0x80000, 0x0},
    {9, 37313, 0x0, 0x0},         {0, 37314, 0x2000000, 0x365}, {9, TEXTSTRS, 0x0, 0x0},
    {1, 37316, 0x0, 0x351},       {2, TEXTSTRS, 0x0, 0x400},    {0, 37317, 0x2200000, 0x1e5},
    {0, 37318, 0x2000000, 0x1e9}, {0, 37319, 0x0, 0x400},       {9, 37320, 0x1000000, 0x0},
    {9, 37322, 0x80000, 0x0},     {9, 37379, 0x1080000, 0x0},   {0, 37380, 0x2200000, 0x1e9},
    {9, TEXTSTRS, 0x1000000, 0x0}, {9, 37381, 0x1000000, 0x0},  {0, 37382, 0x2200000, 0x1e9},
    {0, 37383, 0x2000000, 0x1e9}, {9, 37395, 0x0, 0x400},       {9, 37384, 0x0, 0x400},
    {9, 37403, 0x0, 0x400},       {9, 37397, 0x0, 0x400},       {9, 56061, 0x0, 0x400},
    {0, 57908, 0x0, 0x400},       {9, 69414, 0x1000000, 0x0},   {7, 89031, 0x2, 0x2},
    {8, 89032, 0x2, 0x2},
};

// Does not check kind, so callers must reject ITEM_TYPES or more first.
u32 CategoryBit(u32 kind, u32 bit) {
    return (s_itemTypes[kind].categoryBits >> bit) & 1;
}

}  // namespace

u32 ItemTypeGetSlot(u32 kind) {
    return kind < ITEM_TYPES ? s_itemTypes[kind].slot : ITEM_SLOT_NONE;
}

// Slot 9 has to be caught before the shift, or an unequipped kind would yield the mask 0x200. Slot
// 2 gives 0x4.
u32 ItemTypeGetSlotMask(u32 kind) {
    const u32 slot = ItemTypeGetSlot(kind);
    return slot == ITEM_SLOT_NONE ? 0 : 1u << slot;
}

u32 ItemTypeGetTitleTextId(u32 kind) {
    return kind < ITEM_TYPES ? s_itemTypes[kind].nameTextId : TEXTSTRS;
}

// Equality is tested before the range, so a kind belongs to the category of its own number even
// beyond the table: 100 and 100 give 1.
u32 ItemTypeInCategory(u32 category, u32 kind) {
    if (category == kind)
        return 1;
    if (kind >= ITEM_TYPES)
        return 0;
    // Category numbers are not bit positions, so each is mapped by hand. For kind 2 (0x1e9),
    // category 40 reads bit 0 and gives 1, while category 41 reads bit 2 and gives 0.
    switch (category) {
        case 0:
            return CategoryBit(kind, 1);
        case 37:
            return CategoryBit(kind, 5);
        case 38:
            return CategoryBit(kind, 3);
        case 39:
            return CategoryBit(kind, 4);
        case 40:
            return CategoryBit(kind, 0);
        case 41:
            return CategoryBit(kind, 2);
        default:
            return 0;
    }
}

u32 ItemTypeAcceptsUpgrade(u32 componentFlags, u32 kind, u32 itemFlags, u32 strict) {
    if (kind >= ITEM_TYPES)
        return 0;
    // Keeps just the family bits, so other component flags have no influence. The switch compares
    // the whole value: 0x110000, prefix and suffix together, matches no case and is refused.
    const u32 family = componentFlags & (FAMILY_PREFIX | FAMILY_SUFFIX | FAMILY_INSCRIPTION);
    switch (family) {
        case FAMILY_INSCRIPTION:
            // Needs both the item's own flag 0x8000000 and the kind's bit 6.
            return (itemFlags & 0x8000000) ? CategoryBit(kind, CATEGORY_UPGRADE_INSCRIPTION) : 0;
        case FAMILY_PREFIX:
            // Item flag 0x4000 refuses a prefix outright. In strict mode the item is also refused
            // when 0x40 and 0x2 are both set and 0x400 is clear: flags 0x42 fail, while 0x442 or
            // 0x40 alone go on to the kind's bit.
            if ((itemFlags & 0x4000) || (strict && (itemFlags & 0x442) == 0x42))
                return 0;
            return CategoryBit(kind, CATEGORY_UPGRADE_PREFIX);
        case FAMILY_SUFFIX:
            // Item flag 0x8000 refuses a suffix outright. Strict mode also refuses kinds with bit
            // 9 unless the item has 0x400: kind 12 (0x351) gives 0 with item flags 0, but 1 with
            // 0x400.
            if ((itemFlags & 0x8000) ||
                (strict && CategoryBit(kind, CATEGORY_SUFFIX_RESTRICTED) && !(itemFlags & 0x400)))
                return 0;
            return CategoryBit(kind, CATEGORY_UPGRADE_SUFFIX);
        default:
            return 0;  // none, or more than one family
    }
}
