// The name texts the item-name builder takes from the game's constant tables: attribute,
// damage-type, creature-kind, condition and dye-colour names, item attribute and description
// texts. Each lookup gives TEXTSTRS for an index outside its table, so a server's value never
// reaches an accessor's assertion.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CHAR_ATTRIBS      = 51;
constexpr u32 CHAR_KINDS        = 12;
constexpr u32 CHAR_DAMAGE_TYPES = 14;
constexpr u32 CHAR_CONDITIONS   = 9;

u32 ItemTextAttribName(u32 attrib);        // CHAR_ATTRIBS
u32 ItemTextDamageName(u32 damage);        // CHAR_DAMAGE_TYPES: the damage type's name
u32 ItemTextDamageNamePart(u32 damage);    // CHAR_DAMAGE_TYPES: its word in an item's name
u32 ItemTextKindName(u32 kind);            // CHAR_KINDS: a creature kind
u32 ItemTextKindSlaying(u32 kind);         // CHAR_KINDS: "slaying" word of a creature kind
u32 ItemTextConditionName(u32 condition);  // CHAR_CONDITIONS
u32 ItemTextColorName(u32 color);          // ITEM_COLORS
u32 ItemTextItemAttribute(u32 attribute);  // ITEM_ATTRIBUTES
u32 ItemTextDescription(u32 description);  // ITEM_DESCRIPTIONS

// Test seam: item attribute texts (ITEM_ATTRIBUTES) and description texts (ITEM_DESCRIPTIONS) in
// place of the constant tables' (whose product data name none yet); null restores them.
void ItemNameSetTextsForTest(const u32* itemAttributes, const u32* descriptions);
