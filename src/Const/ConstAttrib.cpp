/*
 * Answers attribute queries from a table of rows and walks the attributes of one profession. Field
 * lookups index the rows directly by attribute id, while the walk uses an array of row pointers
 * sorted by profession. Both go through one current-index pointer, so switching to a test table
 * changes them together.
 */
#include "Const/ConstAttrib.h"
#include "Const/ConstAccount.h"
#include "Const/ConstSort.h"
#include "Const/ConstTest.h"

#include "Base/Os/Err.h"

namespace {

constexpr u32 NONE = CONST_ATTRIB_PROFESSION_NONE;
constexpr u32 NO_TEXT = CONST_TEXTSTRS;

// Rows 0..36 carry the text ids 2078..2151 in pairs.
constexpr ConstAttribRow Row(u32 profession, u32 attribute, u32 isPrimary) {
    // Attribute 36 gets the last pair, 2150 and 2151; from 37 on both ids are NO_TEXT.
    return {profession, attribute, attribute < 37 ? 2078 + 2 * attribute : NO_TEXT,
            attribute < 37 ? 2079 + 2 * attribute : NO_TEXT, isPrimary};
}

// AttribGet finds a row by position, so row n must describe attribute n; new rows cannot be
// slotted in by profession.
const ConstAttribRow s_attrib[CONST_ATTRIBS] = {
    Row(5, 0, 1),  Row(5, 1, 0),  Row(5, 2, 0),  Row(5, 3, 0),  Row(4, 4, 0),  Row(4, 5, 0),  Row(4, 6, 1),
    Row(4, 7, 0),  Row(6, 8, 0),  Row(6, 9, 0),  Row(6, 10, 0), Row(6, 11, 0), Row(6, 12, 1), Row(3, 13, 0),
    Row(3, 14, 0), Row(3, 15, 0), Row(3, 16, 1), Row(1, 17, 1), Row(1, 18, 0), Row(1, 19, 0), Row(1, 20, 0),
    Row(1, 21, 0), Row(2, 22, 0), Row(2, 23, 1), Row(2, 24, 0), Row(2, 25, 0), Row(NONE, 26, 0),
    Row(NONE, 27, 0), Row(NONE, 28, 0), Row(7, 29, 0), Row(7, 30, 0), Row(7, 31, 0), Row(8, 32, 0),
    Row(8, 33, 0), Row(8, 34, 0), Row(7, 35, 1), Row(8, 36, 1), Row(9, 37, 0), Row(9, 38, 0), Row(9, 39, 0),
    Row(9, 40, 1), Row(10, 41, 0), Row(10, 42, 0), Row(10, 43, 0), Row(10, 44, 1), Row(NONE, 45, 0),
    Row(NONE, 46, 0), Row(NONE, 47, 0), Row(NONE, 48, 0), Row(NONE, 49, 0), Row(NONE, 50, 0),
};

struct AttribIndex {
    const ConstAttribRow* rows;
    const ConstAttribRow* byProfession[CONST_ATTRIBS];
};

// Only pointers are sorted; the rows stay in id order for AttribGet. The index keeps pointing at
// the caller's rows, which must outlive it.
void AttribBuildIndex(AttribIndex* index, const ConstAttribRow* rows) {
    index->rows = rows;
    for (u32 a = 0; a < CONST_ATTRIBS; ++a)
        index->byProfession[a] = &rows[a];
    ConstStartupSort(index->byProfession, CONST_ATTRIBS, [](const ConstAttribRow* row) { return (s32)row->profession; });
}

// Returning the index by value is fine because its pointers lead to s_attrib, not into the index
// itself.
AttribIndex s_attribBuiltIn = [] {
    AttribIndex index;
    AttribBuildIndex(&index, s_attrib);
    return index;
}();
AttribIndex  s_attribTest;
AttribIndex* s_attribIndex = &s_attribBuiltIn;

const ConstAttribRow& AttribGet(u32 attrib) {
    ASSERT_MSG(attrib < CONST_ATTRIBS, "index < arrsize(s_attrib)");
    return s_attribIndex->rows[attrib];
}

}  // namespace

u32 ConstAttribGetProfession(u32 attrib) {
    return AttribGet(attrib).profession;
}

u32 ConstAttribGetNameTextId(u32 attrib) {
    return AttribGet(attrib).nameId;
}

u32 ConstAttribGetDescTextId(u32 attrib) {
    return AttribGet(attrib).descriptionId;
}

u32 ConstAttribIsPrimary(u32 attrib) {
    return AttribGet(attrib).isPrimary;
}

// The cursor is a position in the sorted array. For profession 2 the search stops at 5, after the
// five rows of profession 1; four calls return its attributes and leave the cursor at 9, where
// profession 3 ends the walk.
u32 ConstAttribGetNextForProfession(u32 profession, u32* cursor) {
    const ConstAttribRow* const* entries = s_attribIndex->byProfession;
    if (!*cursor) {
        // The first entry whose profession is not below the requested one. The search keeps
        // entries[begin] below it (begin may stand before the first entry), so the first entry
        // of the table is found too.
        s32 begin = -1;
        s32 end = (s32)CONST_ATTRIBS;
        while (end - begin > 1) {
            const s32 middle = begin + (end - begin) / 2;
            if (profession <= entries[middle]->profession)
                end = middle;
            else
                begin = middle;
        }
        *cursor = (u32)end;
    }
    // The bound is tested first because the search can end at CONST_ATTRIBS, where there is no
    // entry to read.
    if (*cursor >= CONST_ATTRIBS || entries[*cursor]->profession != profession)
        return CONST_ATTRIBS;
    return entries[(*cursor)++]->attribute;
}

// The rows must number CONST_ATTRIBS. Do not continue a walk across a switch, as its cursor
// belongs to the old order.
void ConstAttribSetTableForTest(const ConstAttribRow* rows) {
    if (!rows) {
        s_attribIndex = &s_attribBuiltIn;
        return;
    }
    AttribBuildIndex(&s_attribTest, rows);
    s_attribIndex = &s_attribTest;
}
