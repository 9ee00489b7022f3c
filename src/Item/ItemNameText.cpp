// Name texts of the item-name builder.
#include "Item/ItemNameText.h"

#include "Item/ItemName.h"

#include "Const/ConstAttrib.h"
#include "Const/ConstItem.h"
#include "Const/Programmer/ConstChar.h"

// Ties this header's attribute bound to the constant table's own count: if the two differ the
// build stops, since the range check in ItemTextAttribName would no longer match the table.
static_assert(CHAR_ATTRIBS == CONST_ATTRIBS);

namespace {

// While null, the lookups read the constant tables. Only the pointer is kept, not a copy, so a
// test's array must stay alive until it is replaced or reset.
const u32* s_testItemAttributes = nullptr;
const u32* s_testDescriptions   = nullptr;

}  // namespace

u32 ItemTextAttribName(u32 attrib) {
    return attrib < CHAR_ATTRIBS ? ConstAttribGetNameTextId(attrib) : TEXTSTRS;
}
u32 ItemTextDamageName(u32 damage) {
    return damage < CHAR_DAMAGE_TYPES ? ConstCharGetDamageTextId(damage) : TEXTSTRS;
}
u32 ItemTextDamageNamePart(u32 damage) {
    return damage < CHAR_DAMAGE_TYPES ? ConstCharGetDamageTypeTextId(damage) : TEXTSTRS;
}
u32 ItemTextKindName(u32 kind) {
    return kind < CHAR_KINDS ? ConstCharGetKindTextId(kind) : TEXTSTRS;
}
u32 ItemTextKindSlaying(u32 kind) {
    return kind < CHAR_KINDS ? ConstCharGetKindSlayingTextId(kind) : TEXTSTRS;
}
u32 ItemTextConditionName(u32 condition) {
    return condition < CHAR_CONDITIONS ? ConstCharGetConditionTextId(condition) : TEXTSTRS;
}
u32 ItemTextColorName(u32 color) {
    return color < ITEM_COLORS ? ConstItemGetColorTextId(color) : TEXTSTRS;
}
// The range check comes before the choice of table, so a test array is held to the same bound and
// needs all ITEM_ATTRIBUTES entries.
u32 ItemTextItemAttribute(u32 attribute) {
    if (attribute >= ITEM_ATTRIBUTES)
        return TEXTSTRS;
    return s_testItemAttributes ? s_testItemAttributes[attribute] : ConstItemGetAttributeTextId(attribute);
}
u32 ItemTextDescription(u32 description) {
    if (description >= ITEM_DESCRIPTIONS)
        return TEXTSTRS;
    return s_testDescriptions ? s_testDescriptions[description] : ConstItemGetDescriptionTextId(description);
}

// The two overrides are independent: passing null for one restores that table alone.
void ItemNameSetTextsForTest(const u32* itemAttributes, const u32* descriptions) {
    s_testItemAttributes = itemAttributes;
    s_testDescriptions   = descriptions;
}
