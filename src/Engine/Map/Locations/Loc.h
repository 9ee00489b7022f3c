// Map locations: two lists of points, each point with a facing angle and a value, kept in the
// map's `locations` member.
//
//   LocCreate       an empty set (the map's create handler)
//   LocImport       a new set from the Bloated layer data, or null
//   LocDestroy      frees a set (null is a broken invariant)
//   LocDataImport   the reader of the layer data into a set
//   LocDataBloat    appends the Bloated form of Stripped layer data
//   LocInstall      puts the locations chunk kind's row into the map core
//
// Layer data: u32 LOC_DATA_SIGNATURE, u32 version 0, then records of tag 0 (list 0) or 1 (list
// 1) ended by the end record 255. A list record's body is a u16 count and count entries: 11
// bytes when Stripped (f32 x, f32 y, u8 angle in 1/256 turns, u16 value in 1/65536), 16 bytes
// when Bloated (LocEntry). Layer data comes from downloaded map files: nothing in it asserts;
// short or damaged data fails the import or bloat (0).
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 LOC_DATA_SIGNATURE = 0x090923F8;
constexpr u32 LOC_DATA_VERSION   = 0;
constexpr u32 LOC_LISTS          = 2;

struct LocEntry {
    f32 x;
    f32 y;
    f32 value;
    f32 angle;  // radians
};
static_assert(sizeof(LocEntry) == 16, "the Bloated entry");

constexpr u32 LOC_STRIPPED_ENTRY_BYTES = 11;

struct LocData {
    TArray<LocEntry> lists[LOC_LISTS] = {TArray<LocEntry>(16), TArray<LocEntry>(16)};
};

LocData* LocCreate();
LocData* LocImport(u32 bytes, const void* data);
void     LocDestroy(LocData* data);
u32      LocDataImport(LocData* set, u32 stage, u32 bytes, const void* data);
u32      LocDataBloat(u32 bytes, const void* data, TArray<u8>* out);

// The angle and value of a Stripped entry in their Bloated form.
f32 LocAngleFromByte(u8 angle);
f32 LocValueFromU16(u16 value);

void LocInstall();
