// Item names and descriptions: an item's display name and up to three description lines, built
// as coded strings from its base name, kind, flags and modifier words; the item-type table.
//
//   Names         ItemNameBuild, ItemNameFormatPrice
//   Item types    ItemTypeGetSlot, ItemTypeGetSlotMask, ItemTypeGetTitleTextId,
//                 ItemTypeInCategory, ItemTypeAcceptsUpgrade
//   Test seams    ItemNameSetTextsForTest (ItemNameText.h)
//
// Modifier words come from the server with the item's data: a value outside its range (an
// attribute of CHAR_ATTRIBS or more, a creature kind of CHAR_KINDS or more, a dye colour of
// ITEM_COLORS or more, an index beyond a text table) makes that word write nothing. The builder's
// own invariants (a base name, its colour frames) are asserted. One builder per thread: the item
// client of a property context runs on that context's thread.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 TEXTSTRS             = 100298;  // "no text" in the text tables
constexpr u32 ITEM_CODE_TERMINATOR = 0xC0000000;
constexpr u32 ITEM_TYPES           = 46;
constexpr u32 ITEM_SLOT_NONE       = 9;  // a kind that is not equipped

// Options of ItemNameBuild.
constexpr u32 ITEM_NAME_FORMAT          = 0x1;    // colour frames
constexpr u32 ITEM_NAME_PRICE           = 0x8;    // a price line for extraValue, text 71729 after the name
constexpr u32 ITEM_NAME_CLOSING         = 0x20;   // closing texts
constexpr u32 ITEM_NAME_KIND_NOTES      = 0x40;   // a note for some kinds
constexpr u32 ITEM_NAME_TOTAL_PRICE     = 0x80;   // the price of the whole stack
constexpr u32 ITEM_NAME_NO_NAME_PARTS   = 0x100;  // name-part modifiers are ignored
constexpr u32 ITEM_NAME_ALT_CONDITIONS  = 0x200;  // the alternative condition frame
constexpr u32 ITEM_NAME_ALWAYS_QUANTITY = 0x400;

// Composes an item's texts: name (the quantity form), singularName (quantity 1) and description
// (lines 0-2 joined by text 2; null when all are empty); any output may be null. Returns the
// description when it was asked for, else the last name composed. baseName is a coded string
// (asserted "m_baseName"); mods holds modCount modifier words. The results live in this thread's
// builder until its next call.
const char16_t* ItemNameBuild(const char16_t* baseName, u32 quantity, u32 itemType, u32 value, u32 nameOptions,
                              u32 itemFlags, u32 unitValue, u32 extraValue, u32 modCount, const u32* mods,
                              const char16_t** name, const char16_t** singularName, const char16_t** description);

// A price as a coded string in the text module's buffers: below 1000 text 2498; whole thousands
// 2499; else 2500 (short) or 2501 with thousands and the rest.
const char16_t* ItemNameFormatPrice(u32 amount, u32 shortForm);

u32 ItemTypeGetSlot(u32 kind);          // ITEM_SLOT_NONE for a kind of ITEM_TYPES or more
u32 ItemTypeGetSlotMask(u32 kind);      // 1 << slot; 0 when not equipped or beyond the table
u32 ItemTypeGetTitleTextId(u32 kind);   // TEXTSTRS when none or beyond the table
u32 ItemTypeInCategory(u32 category, u32 kind);  // 1 when the kind belongs to the category
// 1 when an upgrade component with componentFlags fits an item of this kind and flags.
u32 ItemTypeAcceptsUpgrade(u32 componentFlags, u32 kind, u32 itemFlags, u32 strict);
