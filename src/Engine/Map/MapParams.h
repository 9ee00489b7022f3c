// The map parameters: the map's rectangle, data version, material flag and identifier, and the
// bytes of the Map Parameters chunk that carry them.
//
//   MapParamsCreate              parameters of a map made without a file, from its size
//   MapParamsLoad                reads the chunk body; refuses broken or unusable rectangles
//   MapParamsApplyMaterialMode   the model material mode the map's version asks for
//   MapParamsResetMaterialMode   back to the older material variants (a map was destroyed)
//
// Map files are downloaded data: a chunk is checked whole before anything is kept.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 CHUNK_DIMS                 = 3072;        // world units per terrain chunk side
constexpr u32 MAP_PARAMS_MAGIC           = 0x5943EEEF;
constexpr u8  MAP_PARAMS_FORMAT_VERSION  = 2;
constexpr u32 MAP_PARAMS_FLAG_NEW_MATERIALS = 0x20;     // set from data version 3 on
constexpr u32 MAP_PARAMS_VERSION_SHIFT   = 24;
constexpr u32 MAP_PARAMS_MAX_CHUNKS      = 63;          // per side: the agent views' partition stays below 256 cells
// The farthest a map's edge lies from the origin: up to here a float holds every whole world unit,
// and the visibility grid's cell numbers (world units / 192) fit its signed 32-bit words.
constexpr float MAP_PARAMS_MAX_COORD     = 16777216.0f;  // 2^24

struct MapParams {
    float x0, y0, x1, y1;  // world units
    u32   flags;           // bits 24-31 data version, MAP_PARAMS_FLAG_NEW_MATERIALS
    u32   mapGuid[4];
};
static_assert(sizeof(MapParams) == 36);

constexpr u32 MAP_PARAMS_CHUNK_BYTES = 5 + sizeof(MapParams);  // magic, format version, record

// The map's rectangle as the layers take it: x0, y0, x1, y1.
inline void MapParamsRect(const MapParams& params, f32 rect[4]) {
    rect[0] = params.x0;
    rect[1] = params.y0;
    rect[2] = params.x1;
    rect[3] = params.y1;
}

inline u32 MapParamsVersion(const MapParams& params) {
    return params.flags >> MAP_PARAMS_VERSION_SHIFT;
}

// size {x, y} must be whole chunks (asserts "chunkDims.x * CHUNK_DIMS == dims.x" and likewise y);
// the rectangle is centred on the origin, an odd chunk on the positive side. Version 3, newer
// materials (sets the model material mode 1), identifier zero.
void MapParamsCreate(MapParams* params, const float size[2]);

// Reads a chunk body of byteCount bytes. False (params untouched) for 16 bytes, a short chunk, a
// wrong magic or format version, or a rectangle that is not finite, not x0 < x1 and y0 < y1, not
// on multiples of CHUNK_DIMS, over MAP_PARAMS_MAX_CHUNKS chunks a side or with an edge farther
// than MAP_PARAMS_MAX_COORD from the origin (logged, severity Error).
// Version 0 becomes 1; version 3 and above sets the newer-materials flag. The identifier is made
// specific to filename (not empty). Never touches the model material mode: loads may run on
// the downloader's thread; MapParamsApplyMaterialMode sets it once a load succeeded.
bool MapParamsLoad(MapParams* params, const char16_t* filename, u32 byteCount, const void* data);

void MapParamsApplyMaterialMode(const MapParams* params);  // mode 1 from version 3 on, else 0
void MapParamsResetMaterialMode();                          // mode 0
