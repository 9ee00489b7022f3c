// Attribute table: which profession each attribute belongs to.
//
//   CONST_ATTRIBS              attribute ids 0..50
//   ConstAttribGetProfession   the attribute's profession (CONST_ATTRIB_PROFESSION_NONE = none)
//   ConstAttribIsPrimary       1 for a profession's primary attribute
//
// The game's attribute rows are not part of this tree yet: every attribute reads as belonging to
// no profession until they are (docs/stand-ins.md); tests install rows (ConstTest.h).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CONST_ATTRIBS = 51;
constexpr u32 CONST_ATTRIB_PROFESSION_NONE = 11;

struct ConstAttribRow {
    u32 profession;  // 1..10, CONST_ATTRIB_PROFESSION_NONE = none
    u32 primary;     // 1 = the profession's primary attribute
};

u32 ConstAttribGetProfession(u32 attrib);  // asserts "attrib < CONST_ATTRIBS"
u32 ConstAttribIsPrimary(u32 attrib);      // asserts "attrib < CONST_ATTRIBS"
