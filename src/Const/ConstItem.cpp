/*
 * Looks up item data in constant tables, asserting each index against its table's size before the
 * read. Text lookups return an id by value, while row and colour lookups return pointers into the
 * tables, which the caller must not free.
 */
#include "Const/ConstItem.h"
#include "Const/ConstAttrib.h"
#include "Const/ConstMission.h"

#include "Base/Os/Err.h"

u32 ConstItemGetAttributeTextId(u32 attribute) {
    ASSERT_MSG(attribute < ITEM_ATTRIBUTES, "attribute < ITEM_ATTRIBUTES");
    return constdata::g_itemAttributeText[attribute];
}

const ConstItemBook* ConstItemGetBook(u32 book) {
    ASSERT_MSG(book < ITEM_BOOKS, "book < ITEM_BOOKS");
    return &constdata::g_itemBook[book];
}

// The arguments come colour first but the table is indexed material first. Swapped arguments below
// 14 would pass both asserts and read another dye's bytes.
const u8* ConstItemGetMaterialColor(u32 color, u32 material) {
    ASSERT_MSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    ASSERT_MSG(material < ITEM_MATERIALS, "material < ITEM_MATERIALS");
    return constdata::g_itemMaterialColor[material].color[color];
}

u32 ConstItemGetColorTextId(u32 color) {
    // A table rather than a formula, because the ids follow 2156 + color up to colour 10 and then
    // jump.
    static const u32 s_colorName[ITEM_COLORS] = {2156, 2157, 2158, 2159,  2160,  2161,  2162,
                                                 2163, 2164, 2165, 2166, 53231, 53649, 92318};
    ASSERT_MSG(color < ITEM_COLORS, "color < ITEM_COLORS");
    return s_colorName[color];
}

u32 ConstItemGetDescriptionTextId(u32 description) {
    ASSERT_MSG(description < ITEM_DESCRIPTIONS, "description < ITEM_DESCRIPTIONS");
    return constdata::g_itemDescription[description];
}

const ConstItemElement* ConstItemGetElement(u32 element) {
    ASSERT_MSG(element < ITEM_ELEMENTS, "element < ITEM_ELEMENTS");
    return &constdata::g_itemElement[element];
}

const ConstItemFormula* ConstItemGetFormula(u32 formula) {
    ASSERT_MSG(formula < ITEM_FORMULAS, "formula < ITEM_FORMULAS");
    return &constdata::g_itemFormula[formula];
}

u32 ConstItemGetStarter(u32 chapter, u32 profession, u32 type, u32* dye) {
    ASSERT(chapter);
    ASSERT_MSG(chapter <= CONST_MISSION_CHAPTER_COUNT, "chapter <= MISSION_CHAPTER_COUNT");
    ASSERT_MSG(profession < CONST_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT_MSG(type < ITEM_STARTER_TYPES, "type < ITEM_STARTER_TYPES");
    // Entries run by chapter, then type, then profession: 66 to a chapter, 11 to a type. Chapter
    // 2, type 3, profession 4 gives 66 + 33 + 4 = 103.
    const u32 index = ITEM_STARTER_TYPES * ITEM_STARTER_PROFESSIONS * (chapter - 1) + ITEM_STARTER_PROFESSIONS * type +
                      profession;
    // The dyes fill the table's second half in the same order, 330 entries on: item 103 has its
    // dye at 433.
    if (dye)
        *dye = constdata::g_itemStarter[index + ITEM_STARTER_ENTRIES];
    return constdata::g_itemStarter[index];
}
