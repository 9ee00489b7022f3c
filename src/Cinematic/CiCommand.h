// The statements of cinematic scripts: for each statement number the list of values that follow
// it in the script bytes, in reading order, each with the field of the statement record that
// takes it and its size. The script reader checks a statement number from script data against
// CINE_STATEMENTS before it asks for the definition.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CINE_STATEMENTS = 95;

// Target fields of the statement record.
constexpr u32 CINE_FIELD_NEWER = 23;  // read only for scripts of the newer form
constexpr u32 CINE_FIELD_END   = 24;  // ends a definition

// Value kinds (little-endian in the script).
enum CiValueKind : u32 {
    CI_VALUE_BYTE   = 0,
    CI_VALUE_WORD   = 1,  // two bytes
    CI_VALUE_DWORD  = 2,  // four bytes
    CI_VALUE_STRING = 3,  // UTF-16 up to a zero unit, kept in the script's text buffer; the value is its offset there
    CI_VALUE_DWORD2 = 4,  // four bytes
    CI_VALUE_END    = 5,  // the end entry
};

struct CiCommandEntry {
    u32 position;  // the entry's position word, not used by the reader
    u32 field;     // the record field, CINE_FIELD_END in the end entry
    u32 kind;      // CiValueKind
};

// The definition of a statement, ended by a CINE_FIELD_END entry; null for an undefined slot.
// Asserts "statement < CINE_STATEMENTS".
const CiCommandEntry* CiCommandGetDef(u32 statement);
