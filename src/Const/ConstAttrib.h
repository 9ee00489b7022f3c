// Attribute table: each attribute's profession, texts and primary flag, and the attributes of one
// profession in the order the windows show them.
//
//   CONST_ATTRIBS                     attribute ids 0..50 (51 = none)
//   ConstAttribGetProfession, ...NameTextId, ...DescTextId, ConstAttribIsPrimary   the row's fields
//   ConstAttribGetNextForProfession   walks a profession's attributes
//
// The walk reads an index ordered by profession, built at start-up by the start-up sort
// (ConstSort.h) from the rows; a test's rows (ConstTest.h) rebuild it.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_ATTRIBS = 51;
constexpr u32 CONST_PROFESSIONS = 11;  // profession 0 = none, 1..10
constexpr u32 CONST_ATTRIB_PROFESSION_NONE = 11;

struct ConstAttribRow {
    u32 profession;  // 1..10, CONST_ATTRIB_PROFESSION_NONE = no profession
    u32 attribute;   // the row's own id
    u32 nameId;
    u32 descriptionId;
    u32 isPrimary;   // 1 for the profession's primary attribute
};

// Each asserts "index < arrsize(s_attrib)".
u32 ConstAttribGetProfession(u32 attrib);
u32 ConstAttribGetNameTextId(u32 attrib);
u32 ConstAttribGetDescTextId(u32 attrib);
u32 ConstAttribIsPrimary(u32 attrib);

// The next attribute of the profession, or CONST_ATTRIBS when there is none; a walk starts with
// *cursor 0.
u32 ConstAttribGetNextForProfession(u32 profession, u32* cursor);
