// The path chunk's conversion from the Stripped form (a header, the start points, the server's
// checksum) to the Bloated form PathImport reads: the planes are rebuilt from the map's terrain,
// collision lines and props, the props record and the obstacle grid of the zone placements
// follow, and a CRC-32 of the rebuilt records is compared with the server's.
//
//   PathBloat   the whole conversion, appending the Bloated data
//
// Stripped: u32 magic 0xEEFE704C, u8 version 12, u32 sequence; tag 7 {u16 count, count x {f32 x,
// f32 y}}; tag 14 {u32 checksum, u8 unused}; tag 255 (byte tags, no lengths). Bloated: u32 magic,
// u32 12, u32 sequence; tag 7 (the same body); tag 8 (the planes); tag 12 {u16 count, u16 prop
// index per plane}; tag 13 (the obstacle grid); tag 14 {u32 stored checksum, u8 1 when it differs
// from the rebuilt one}; tag 255 (records with u32 lengths). The checksum is the CRC-32 of the
// planes record's body XOR that of the obstacle record's body.
//
// The conversion keeps all its state in the call, so two maps may convert at once on two threads
// (each over its own layers). The map data is downloaded: nothing in it asserts.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/Services/MsProgress.h"

struct CollSet;
struct Props;
struct TrnTerrain;
struct Zones;

constexpr u8  PATH_STRIPPED_VERSION  = 12;
constexpr u32 PATH_STRIPPED_HEADER_BYTES = 9;

// mapType: the map data's version byte (below 2: the gentler slope limits); mapRect: x0, y0, x1,
// y1; terrainFlag: the map's flags word (nonzero: ground at or below height 0 is walkable
// whatever its slope). zones and collision may be null (no placements, no collision lines);
// progress may be null. 1 on success; 0 after an Error line for damaged Stripped data or a map
// whose planes cannot be rebuilt (what was appended to buffer is then the caller's to drop).
// Asserts "stripData || !stripDataLength" and "buffer".
u32 PathBloat(u32 mapType, const f32 mapRect[4], u32 terrainFlag, u32 stripDataLength, const void* stripData,
              const TrnTerrain* terrain, Props* props, Zones* zones, const CollSet* collision, MsProgress* progress,
              TArray<u8>* buffer);
