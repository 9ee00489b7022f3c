// Item tables: attribute and description texts, books, dye colours per material, crafting
// elements and formulas, and the starter equipment of new characters.
//
//   ConstItemGetAttributeTextId, ConstItemGetDescriptionTextId, ConstItemGetColorTextId   text ids
//   ConstItemGetBook, ConstItemGetElement, ConstItemGetFormula                            rows
//   ConstItemGetMaterialColor   a dye's five-byte colour on one material (ConstItemColor.h)
//   ConstItemGetStarter         the item (and its dye) dressing one outfit piece of a new character
//
// Every accessor asserts its bound; callers that index with server values check first.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 ITEM_ATTRIBUTES    = 559;
constexpr u32 ITEM_BOOKS         = 33;
constexpr u32 ITEM_MATERIALS     = 50;
constexpr u32 ITEM_COLORS        = 14;  // dye colours 1..13; 0 is none
constexpr u32 ITEM_DESCRIPTIONS  = 356;
constexpr u32 ITEM_ELEMENTS      = 41;
constexpr u32 ITEM_FORMULAS      = 1498;
constexpr u32 ITEM_STARTER_TYPES = 6;
constexpr u32 ITEM_STARTER_CHAPTERS = 5;  // chapters 1..5
constexpr u32 ITEM_STARTER_PROFESSIONS = 11;
constexpr u32 ITEM_STARTER_ENTRIES = ITEM_STARTER_CHAPTERS * ITEM_STARTER_TYPES * ITEM_STARTER_PROFESSIONS;  // 330

struct ConstItemBookPage {
    u32 words[3];
    u32 imageFileId;  // preloaded by the book reader; 0 = none
};
struct ConstItemBook {
    u32                      bookId;
    u32                      kind;   // 0..4
    u32                      flags;  // 0, 1, 3
    u32                      titleId;
    u32                      imageFileId;  // 0 = none
    const ConstItemBookPage* pageFirst;
    const ConstItemBookPage* pageEnd;  // past the last page
};
struct ConstItemElement {
    u32 nameId;
    u32 kind;       // 0..3; bit 0 picks the caption 2457 or 2458
    u32 sortIndex;  // 0..37
};
struct ConstItemFormulaMaterial {
    u32   element;   // < ITEM_ELEMENTS
    u32   quantity;  // per crafted item
    float unused[2];
};
struct ConstItemFormula {
    float                           value;  // not read by the client
    u32                             price;  // gold per crafted item
    u32                             flags;  // 0, 1, 15
    u32                             materialCount;  // 1..4
    const ConstItemFormulaMaterial* materials;
};
// A dye's look on every material: five bytes per colour (the stored colour form).
struct ConstItemMaterialColors {
    u8 color[ITEM_COLORS][5];
};

u32                     ConstItemGetAttributeTextId(u32 attribute);      // "attribute < ITEM_ATTRIBUTES"
const ConstItemBook*    ConstItemGetBook(u32 book);                      // "book < ITEM_BOOKS"
const u8*               ConstItemGetMaterialColor(u32 color, u32 material);  // five bytes
u32                     ConstItemGetColorTextId(u32 color);              // "color < ITEM_COLORS"
u32                     ConstItemGetDescriptionTextId(u32 description);  // "description < ITEM_DESCRIPTIONS"
const ConstItemElement* ConstItemGetElement(u32 element);                // "element < ITEM_ELEMENTS"
const ConstItemFormula* ConstItemGetFormula(u32 formula);                // "formula < ITEM_FORMULAS"
// Chapter 1..5; writes the dye when dye is not null. Asserts "chapter", "chapter <=
// MISSION_CHAPTER_COUNT", "profession < CHAR_PROFESSIONS" and "type < ITEM_STARTER_TYPES".
u32 ConstItemGetStarter(u32 chapter, u32 profession, u32 type, u32* dye);

namespace constdata {
extern const u32                     g_itemAttributeText[ITEM_ATTRIBUTES];
extern const ConstItemBook           g_itemBook[ITEM_BOOKS];
extern const ConstItemMaterialColors g_itemMaterialColor[ITEM_MATERIALS];
extern const u32                     g_itemDescription[ITEM_DESCRIPTIONS];
extern const ConstItemElement        g_itemElement[ITEM_ELEMENTS];
extern const ConstItemFormula        g_itemFormula[ITEM_FORMULAS];
extern const u32                     g_itemStarter[2 * ITEM_STARTER_ENTRIES];
}  // namespace constdata
