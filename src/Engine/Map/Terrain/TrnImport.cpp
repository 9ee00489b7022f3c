// Terrain import: the Bloated terrain data read record by record into a new terrain.
#include "Engine/Map/Terrain/TrnData.h"

#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnStepRunner.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <cstring>
#include <vector>

// Progress weights, one for each entry of s_importSteps in the same order; the two arrays and the
// step count given to TrnRunSteps must change together.
const float TRN_IMPORT_WEIGHTS[11] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.12f, 0.12f, 0.04f, 0.12f};

namespace {

// What the steps share. The terrain is null until ImportTerrainHeader creates it, and the later
// steps that fill it use it without a check.
struct ImportState {
    TrnRect     mapRect;
    u32         flags;
    TrnTerrain* terrain;
};

// The body of the Bloated record with the tag at the cursor, which moves past it; null when the
// record is missing, has another tag, runs past the end or is shorter than minBytes.
const u8* Record(const u8** cursor, const u8* end, u32 tag, u64 minBytes, u32* bytes) {
    u32 length = 0;
    // minBytes is only a lower bound: a longer record is accepted, and its unread tail is skipped
    // because the cursor moves by the full length.
    if (!MsChunkRead(MAP_STAGE_BLOAT, cursor, end, tag, &length) || length < minBytes)
        return nullptr;
    const u8* body = *cursor;
    *cursor += length;
    if (bytes)
        *bytes = length;
    return body;
}

// The first factor is widened before the multiplication, so the byte counts built from this cannot
// wrap at 32 bits.
u64 ImportTiles(const TrnTerrain* terrain) {
    return (u64)terrain->dims.x * terrain->dims.y;
}

// The stream opens with eight plain bytes, signature then version, which are read directly and not
// through Record.
bool ImportLayerHeader(const u8** cursor, const u8* end, ImportState*) {
    if (end - *cursor < 8)
        return false;
    const u32 signature = TrnGetU32(*cursor), version = TrnGetU32(*cursor + 4);
    *cursor += 8;
    return signature == TRN_DATA_SIGNATURE && version == TRN_DATA_VERSION;
}

// Creates the terrain only after every check has passed, so a refused header leaves state->terrain
// null. The float checks are negated comparisons so that a NaN, for which each comparison is
// false, is refused as well.
bool ImportTerrainHeader(const u8** cursor, const u8* end, ImportState* state) {
    const u8* body = Record(cursor, end, TRN_TAG_HEADER, TRN_HEADER_BYTES, nullptr);
    if (!body)
        return false;
    TrnHeader h;
    h.dimsX          = (i32)TrnGetU32(body);
    h.dimsY          = (i32)TrnGetU32(body + 4);
    h.detailDistance = TrnGetF32(body + 8);
    h.lightAngle     = TrnGetF32(body + 12);
    // The colour takes only two bytes, which puts the two floats after it at offsets 18 and 22,
    // off any 4-byte boundary.
    h.shadeColor     = (u16)(body[16] | body[17] << 8);
    h.ambient        = TrnGetF32(body + 18);
    h.diffuse        = TrnGetF32(body + 22);
    // Sizes in 64 bits: a 32-bit product lets 65536 x 65536 and 0 through.
    if (!TrnDimsValid(h.dimsX, h.dimsY) || !(h.detailDistance >= 0) || !(h.lightAngle >= 0) ||
        !(h.lightAngle <= TRN_MAX_LIGHT_ANGLE))
        return false;

    // The map's queries take tiles by the map rectangle: a terrain that does not fill it exactly
    // is refused, as the bloat refuses it.
    const float width = state->mapRect.x1 - state->mapRect.x0, height = state->mapRect.y1 - state->mapRect.y0;
    if ((float)((u32)h.dimsX * XY_DIST) != width || (float)((u32)h.dimsY * XY_DIST) != height) {
        LogMsg(LOG_ERROR, "Terrain: %u x %u tiles do not fit the map rectangle of %g x %g units", (u32)h.dimsX,
               (u32)h.dimsY, (double)width, (double)height);
        return false;
    }

    const TrnDims dims = {(u32)h.dimsX, (u32)h.dimsY};
    // The terrain keeps the map's west and north edges and covers exactly its tiles, so that
    // no query of a point inside its rectangle reaches past its samples.
    const TrnRect rect = {state->mapRect.x0, state->mapRect.y1 - (float)(XY_DIST * dims.y),
                          state->mapRect.x0 + (float)(XY_DIST * dims.x), state->mapRect.y1};
    TrnTerrain* terrain = new TrnTerrain;
    TrnTerrainInit(terrain, dims, rect, state->flags);
    // Stored at once, so that TrnDataImport can destroy the terrain when a later step fails.
    state->terrain = terrain;
    TrnPrefsApply(terrain);
    CTrnTexMgr& tex = terrain->texMgr;
    if (state->flags & TRN_CREATE_VARIANT)
        tex.SetMaterialVariant(terrain, 1);
    terrain->update.SetDetailDistance(h.detailDistance);
    // Ambient here and diffuse below are kept at 0.01 or more; zero, negative and NaN values all
    // become 0.01.
    tex.SetAmbient(terrain, h.ambient >= 0.01f ? h.ambient : 0.01f);
    tex.SetLightAngle(terrain, h.lightAngle);
    tex.SetShadeColor(terrain, h.shadeColor);
    tex.SetDiffuse(terrain, h.diffuse >= 0.01f ? h.diffuse : 0.01f);
    return true;
}

bool ImportHeights(const u8** cursor, const u8* end, ImportState* state) {
    TrnTerrain* terrain = state->terrain;
    const u8*   body    = Record(cursor, end, TRN_TAG_HEIGHTS, ImportTiles(terrain) * 4, nullptr);
    if (!body)
        return false;
    const TrnDims dims = terrain->dims;
    auto&         h    = terrain->mapMgr.Heights();
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x) {
            // The record is in chunk order while the array is addressed by x and y, so each sample
            // is looked up by its chunk-order index. The negated test below also refuses NaN.
            const float v = TrnGetF32(body + 4 * (size_t)TrnChunkOrderIndex(dims.x, x, y));
            // The height code gives whole numbers well inside this bound; beyond it the
            // queries' slopes and normals would overflow.
            if (!(std::fabs(v) <= TRN_MAX_HEIGHT))
                return false;
            h.At(x, y) = v;
        }
    // The array has one more column and row than the record has samples, and they repeat the last
    // real ones. The column comes first because the row loop runs to x = dims.x and reads it: for
    // 32 x 32 tiles, point (32, 32) copies (32, 31), which copied (31, 31).
    for (u32 y = 0; y < dims.y; ++y)
        h.At(dims.x, y) = h.At(dims.x - 1, y);
    for (u32 x = 0; x <= dims.x; ++x)
        h.At(x, dims.y) = h.At(x, dims.y - 1);
    // Comes after the edge copies so that the bounds are taken from a completely filled array.
    terrain->mapMgr.UpdateAllBounds();
    return true;
}

// Copies a record of one byte a tile from chunk order into a map array. Only x < dims.x and y <
// dims.y are written; an extra edge column or row keeps what it had.
bool PerTileBytes(const u8** cursor, const u8* end, TrnTerrain* terrain, u32 tag, CTrnMapArray<u8>* out) {
    const u8* body = Record(cursor, end, tag, ImportTiles(terrain), nullptr);
    if (!body)
        return false;
    const TrnDims dims = terrain->dims;
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x)
            out->At(x, y) = body[TrnChunkOrderIndex(dims.x, x, y)];
    return true;
}

// The ids cannot be range-checked yet, as the tile count comes with the next record;
// ImportTileTypes checks them.
bool ImportTileIds(const u8** cursor, const u8* end, ImportState* state) {
    return PerTileBytes(cursor, end, state->terrain, TRN_TAG_TILE_IDS, &state->terrain->mapMgr.TileIds());
}

bool ImportTileTypes(const u8** cursor, const u8* end, ImportState* state) {
    u32       bytes = 0;
    const u8* body  = Record(cursor, end, TRN_TAG_TILE_TYPES, 1, &bytes);
    // The first byte is the count and one byte a tile type follows, so a count of 3 needs at least
    // 4 bytes. The minimum of 1 given to Record makes body[0] readable here.
    if (!body || bytes < 1u + body[0])
        return false;
    CTrnMapMgr& map   = state->terrain->mapMgr;
    const u32   count = body[0];
    map.SetTileBytes(count, body + 1);
    // Every later lookup by tile id relies on this.
    const TrnDims dims = state->terrain->dims;
    // Needs the ids that ImportTileIds stored, so that step has to run earlier. With a count of 0
    // no id passes.
    for (u32 y = 0; y < dims.y; ++y)
        for (u32 x = 0; x < dims.x; ++x)
            if (map.TileIds().At(x, y) >= count) {
                LogMsg(LOG_ERROR, "Terrain: tile id %u at (%u, %u) is not below the tile count %u",
                       map.TileIds().At(x, y), x, y, count);
                return false;
            }
    return true;
}

bool ImportSurfaces(const u8** cursor, const u8* end, ImportState* state) {
    u32       bytes = 0;
    const u8* body  = Record(cursor, end, TRN_TAG_SURFACES, 1, &bytes);
    if (!body || bytes < 1u + body[0])
        return false;
    // The count is a single byte, at most 255, so it always fits.
    u32 values[256];
    // Only the low seven bits are kept: 0x85 is stored as 5.
    for (u32 i = 0; i < body[0]; ++i)
        values[i] = body[1 + i] & 0x7F;
    state->terrain->mapMgr.SetTileValues(body[0], values);
    return true;
}

bool ImportVariants(const u8** cursor, const u8* end, ImportState* state) {
    u32       bytes = 0;
    // The minimum is a quarter of a byte a tile, 256 bytes for 32 x 32 tiles.
    const u8* body  = Record(cursor, end, TRN_TAG_VARIANTS, ImportTiles(state->terrain) / 4, &bytes);
    if (!body)
        return false;
    // A local cursor, since Record has already moved the stream's cursor past the whole record.
    const u8* in = body;
    return state->terrain->mapMgr.ReadTileBits(&in, body + bytes);
}

bool ImportIntensity(const u8** cursor, const u8* end, ImportState* state) {
    return PerTileBytes(cursor, end, state->terrain, TRN_TAG_INTENSITY, &state->terrain->mapMgr.Intensity());
}

bool ImportShadows(const u8** cursor, const u8* end, ImportState* state) {
    u32       bytes = 0;
    // A minimum of 0 leaves every size check to ReadShadows, which is given the record's end.
    const u8* body  = Record(cursor, end, TRN_TAG_SHADOWS, 0, &bytes);
    if (!body)
        return false;
    // Sizes that overrun the record fail the read.
    const u8* in = body;
    return state->terrain->mapMgr.ReadShadows(&in, body + bytes);
}

// Takes four floats from offsets 1 to 16 and skips byte 0, so the body must have at least 17
// bytes.
void ReadShininess(const u8* body, float* normalScale, float* height, float* scale, float* strength) {
    *normalScale = TrnGetF32(body + 1);
    *height      = TrnGetF32(body + 5);
    *scale       = TrnGetF32(body + 9);
    *strength    = TrnGetF32(body + 13);
}

bool ImportShininess(const u8** cursor, const u8* end, ImportState* state) {
    // This record has the same tag as the variants record, and only its place in the order tells
    // them apart: ImportVariants has already consumed the first one. When the next byte is another
    // tag the cursor stays put for ImportEnd.
    if (*cursor >= end || **cursor != TRN_TAG_VARIANTS)
        return true;  // optional
    const u8* body = Record(cursor, end, TRN_TAG_VARIANTS, TRN_SHININESS_BYTES, nullptr);
    if (!body)
        return false;
    float n, h, k, s;
    ReadShininess(body, &n, &h, &k, &s);
    // The setter takes strength, scale, normal scale, height, which is not the stored order. No
    // texture name is known yet; ApplyNames may add one later.
    state->terrain->texMgr.SetShininess(state->terrain, nullptr, s, k, n, h);
    return true;
}

// The end chunk must follow directly, so an unexpected record in its place fails the import.
bool ImportEnd(const u8** cursor, const u8* end, ImportState*) {
    return MsChunkRead(MAP_STAGE_BLOAT, cursor, end, MS_CHUNK_TAG_END, nullptr);
}

using ImportStep = bool (*)(const u8**, const u8*, ImportState*);
// The order is that of the records in the stream and also one of need: the header creates the
// terrain, and tile ids precede the tile types that check them.
const ImportStep s_importSteps[11] = {ImportLayerHeader, ImportTerrainHeader, ImportHeights,  ImportTileIds,
                                      ImportTileTypes,   ImportSurfaces,      ImportVariants, ImportIntensity,
                                      ImportShadows,     ImportShininess,     ImportEnd};

// The dependency names: with TRN_CREATE_SHINY_NAME the first is the shininess texture, the
// rest are the tile textures by tile id.
bool ApplyNames(TrnTerrain* terrain, const char16_t* names) {
    CTrnTexMgr& tex = terrain->texMgr;
    if ((terrain->flags & TRN_CREATE_SHINY_NAME) && *names) {
        // The current values are passed back unchanged, so that only the texture name is new.
        const TrnShininess s = tex.m_shininess;
        tex.SetShininess(terrain, names, s.strength, s.scale, s.normalScale, s.height);
        // Goes to the name's terminator and then one past it, to the start of the next name.
        while (*names)
            ++names;
        ++names;
    }
    std::vector<const char16_t*> tiles;
    tiles.reserve(64);
    // The names lie end to end, each with its terminator, and an empty name ends the list. The
    // inner loop stops on a terminator and the outer increment steps over it.
    for (; *names; ++names) {
        tiles.push_back(names);
        while (*names)
            ++names;
    }
    if (tiles.size() > TRN_MAX_TILE_TEXTURES) {
        LogMsg(LOG_ERROR, "Terrain: %u tile textures, at most %u", (u32)tiles.size(), TRN_MAX_TILE_TEXTURES);
        return false;
    }
    // The pointers lead into the caller's names; no string is copied here.
    tex.SetTileTextures(terrain, (u32)tiles.size(), tiles.data());
    return true;
}

}  // namespace

// Runs the steps over one shared cursor and then applies the names. The caller owns the returned
// terrain; on failure whatever was built is destroyed and null is returned. Zero bytes with null
// data pass the asserts but fail in the first step, which needs eight bytes.
TrnTerrain* TrnDataImport(const TrnRect& mapRect, u32 flags, u32 bytes, const void* data, const char16_t* names,
                          MsProgress* progress) {
    ASSERT_MSG(!bytes || data, "!dataLength || data");
    ASSERT_MSG(names, "paths");
    ASSERT(progress);
    ImportState state = {mapRect, flags, nullptr};
    const u8*   cursor = (const u8*)data;
    const u8*   end    = cursor + bytes;
    const bool  ok     = TrnRunSteps(progress, TRN_IMPORT_WEIGHTS, 11, [&](u32 step) {
        return s_importSteps[step](&cursor, end, &state);
    });
    // The names are applied only after every step succeeded, as they need the terrain and its
    // shininess values.
    if (ok && ApplyNames(state.terrain, names))
        return state.terrain;
    // Null here when the import failed before the header step had created a terrain.
    if (state.terrain)
        TrnDestroy(state.terrain);
    return nullptr;
}

TrnTerrain* TrnImport(const TrnRect& mapRect, u32 flags, u32 bytes, const void* data, const char16_t* names,
                      MsProgress* progress) {
    ASSERT_MSG(bytes, "bloatDataLength");
    ASSERT_MSG(data, "bloatData");
    ASSERT_MSG(names, "deps");
    ASSERT_MSG(progress, "progress");
    TrnTerrain* terrain = TrnDataImport(mapRect, flags, bytes, data, names, progress);
    if (!terrain)
        LogMsg(LOG_ERROR, "Terrain: Failed to import data.");
    return terrain;
}
