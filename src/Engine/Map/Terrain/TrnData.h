// The terrain layer of a map: its data in the Stripped form of the map files and the Bloated form
// the bloat makes, creation of an empty terrain, import of the Bloated data and destruction.
//
//   TRN_DATA_SIGNATURE, TRN_DATA_VERSION   the layer header of both forms
//   TrnCalcDims        the terrain grid fitted to a map rectangle
//   TrnCreate          an empty terrain (flat at height -100) for a map rectangle
//   TrnImport          a terrain from Bloated data (null on failure, logged)
//   TrnDataImport      the import's eleven weighted steps
//   TrnDataBloat       Stripped data to Bloated data, in eleven weighted steps
//   TrnDestroy         runs the queued tasks and frees the terrain
//   TrnReadByte, TrnBloatEnd   stream routines of the bloat
//
// Bloated records after the 8-byte layer header ({u8 tag, u32 length, body}): terrain header
// (tag 0, 26 bytes), heights (1, f32 a tile), tile ids (2, a byte a tile), tile types (4, count
// and bytes), tile surface values (5, count and bytes), tile variant map (3, 2 bits a tile),
// intensity (9, a byte a tile), shadow data (7, per chunk u32 size, run-length code, 128 bytes),
// optional shininess settings (3, 17 bytes), end (255). Per-tile records are in chunk order
// (TrnGrid.h). The Stripped form has tag bytes only, a 9-byte terrain header, the coded height
// record (TrnHeightCodec.h), bit-packed tile type and surface lists, no intensity, and an
// optional shadow record.
//
// Map data is downloaded: damaged data fails the import or bloat (with an Error line where the
// cause is worth naming) and never asserts or reads outside its bytes. A terrain is at least 32
// and at most 4096 tiles on each axis, a multiple of 32; every tile id is below the tile count;
// at most TRN_MAX_TILE_TEXTURES tile texture names; heights finite and within TRN_MAX_HEIGHT.
// Neither the import nor the bloat keeps module-wide mutable state, so a map's bloat may run on a
// thread of its own.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Engine/Map/Services/MsProgress.h"
#include "Engine/Map/Terrain/TrnTerrain.h"

constexpr u32 TRN_DATA_SIGNATURE    = 0x87821134;
constexpr u32 TRN_DATA_VERSION      = 17;
constexpr u32 TRN_HEADER_BYTES      = 26;  // Bloated terrain header
constexpr u32 TRN_STRIP_HEADER_BYTES = 9;
constexpr u32 TRN_SHININESS_BYTES   = 17;
constexpr u32 TRN_MAX_TILE_TEXTURES = 63;
constexpr float TRN_MAX_LIGHT_ANGLE = 1.5707963705062866f;
constexpr float TRN_MAX_HEIGHT      = 1e7f;  // heights of the Bloated form lie within +-this

// Record tags.
constexpr u32 TRN_TAG_HEADER     = 0;
constexpr u32 TRN_TAG_HEIGHTS    = 1;
constexpr u32 TRN_TAG_TILE_IDS   = 2;
constexpr u32 TRN_TAG_VARIANTS   = 3;  // also the shininess settings, by position
constexpr u32 TRN_TAG_TILE_TYPES = 4;
constexpr u32 TRN_TAG_SURFACES   = 5;
constexpr u32 TRN_TAG_SHADOWS    = 7;
constexpr u32 TRN_TAG_INTENSITY  = 9;

// Creation flags (the map parameters' flags word).
constexpr u32 TRN_CREATE_FLOOR      = 0x1;   // ground below height 0 answers as a floor at 0
constexpr u32 TRN_CREATE_SHINY_NAME = 0x8;   // the first dependency name is the shininess texture
constexpr u32 TRN_CREATE_VARIANT    = 0x20;  // the texture manager's material variant

// The terrain header of the Bloated form.
struct TrnHeader {
    i32 dimsX, dimsY;
    f32 detailDistance;
    f32 lightAngle;
    u16 shadeColor;
    f32 ambient, diffuse;
};

// True when a dimension pair is one a terrain supports (multiples of 32 from 32 to 4096).
bool TrnDimsValid(i64 x, i64 y);

// Tiles across and down for the map rectangle (rounded, up to a multiple of 32, 0 becomes 64)
// and the terrain rectangle with the map's west and north edges. False (nothing written) for a
// negative, non-finite or over-4096-tile rectangle.
bool TrnCalcDims(const TrnRect& mapRect, TrnDims* dims, TrnRect* terrainRect);

// An empty terrain over the map rectangle: heights -100, tile id 0 everywhere, the intensity
// of the default light, default shadows, one white tile texture. Null with an Error line for a
// rectangle TrnCalcDims refuses.
TrnTerrain* TrnCreate(const TrnRect& mapRect, u32 flags);

// names: the layer's dependency names, each zero-terminated, the block ended by an empty name.
// The map rectangle must be dims x 96 units, as for the bloat (else an Error line and null).
// Asserts bytes, data, names and progress; failure logs "Terrain: Failed to import data.".
TrnTerrain* TrnImport(const TrnRect& mapRect, u32 flags, u32 bytes, const void* data, const char16_t* names,
                      MsProgress* progress);
TrnTerrain* TrnDataImport(const TrnRect& mapRect, u32 flags, u32 bytes, const void* data, const char16_t* names,
                          MsProgress* progress);

// Appends the Bloated form of the Stripped data to out. The map rectangle must be dims x 96
// units; false on any damage (out may then hold a partial form).
bool TrnDataBloat(const TrnRect& mapRect, u32 bytes, const void* data, MsProgress* progress, TArray<u8>* out);

void TrnDestroy(TrnTerrain* terrain);

// The byte at *cursor (which moves past it), or null when none is left.
const u8* TrnReadByte(const u8** cursor, const u8* end);
// 1 when the Stripped end record follows (the Bloated end record is then appended), else 0.
u32 TrnBloatEnd(const u8** cursor, const u8* end, TArray<u8>* out);

// The weights of the import's and the bloat's steps.
extern const float TRN_IMPORT_WEIGHTS[11];
extern const float TRN_BLOAT_WEIGHTS[11];
