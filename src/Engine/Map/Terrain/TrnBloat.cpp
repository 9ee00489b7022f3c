// Terrain bloat: the Stripped terrain data of a map file turned into the Bloated form the import
// reads. Heights are decoded, the packed tile lists unpacked, the intensity computed and the
// records the Stripped form may leave out filled with their defaults.
#include "Engine/Map/Terrain/TrnData.h"

#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnHeightCodec.h"
#include "Engine/Map/Terrain/TrnIntensity.h"
#include "Engine/Map/Terrain/TrnStepRunner.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"

#include <cmath>
#include <vector>

// Progress shares of the entries of s_bloatSteps, in the same order; a step added or moved there
// has to be matched here and in the count 11 passed to TrnRunSteps.
const float TRN_BLOAT_WEIGHTS[11] = {0.04f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.1f, 0.04f, 0.04f};

namespace {

// Shared by the steps of one run. dims is zero until BloatTerrainHeader sets it and heights until
// BloatHeights does, so the steps that use them must come later.
struct BloatState {
    TrnRect    mapRect;
    TrnDims    dims;
    float      lightAngle;
    u32        heights;  // offset of the Bloated heights in the output
    TArray<u8>* out;
};

u64 BloatTiles(const BloatState& s) {
    return (u64)s.dims.x * s.dims.y;
}

// The record's tag byte at the cursor.
bool Tag(const u8** cursor, const u8* end, u32 tag) {
    return MsChunkRead(MAP_STAGE_STRIP, cursor, end, tag, nullptr);
}

void Write(BloatState* s, u32 tag, const void* body, u32 bytes) {
    MsChunkWrite(MAP_STAGE_BLOAT, tag, bytes, nullptr, s->out);
    if (bytes)
        s->out->Append((const u8*)body, bytes);
}

bool BloatLayerHeader(const u8** cursor, const u8* end, BloatState* s) {
    if (end - *cursor < 8)
        return false;
    const u32 signature = TrnGetU32(*cursor), version = TrnGetU32(*cursor + 4);
    *cursor += 8;
    if (signature != TRN_DATA_SIGNATURE || version != TRN_DATA_VERSION)
        return false;
    TrnPutU32(s->out, signature);
    TrnPutU32(s->out, version);
    return true;
}

// The first word packs bits 0-5 as a multiple of 3072, bits 6-7 that must be 2, bits 8-15 that
// must equal XY_DIST, and bits 16-23 and 24-31 as the chunk counts in y and x, less one. Nothing
// is written until the checks have passed.
bool BloatTerrainHeader(const u8** cursor, const u8* end, BloatState* s) {
    if (!Tag(cursor, end, TRN_TAG_HEADER) || end - *cursor < (ptrdiff_t)TRN_STRIP_HEADER_BYTES)
        return false;
    const u8* h    = *cursor;
    const u32 word = TrnGetU32(h);
    *cursor += TRN_STRIP_HEADER_BYTES;
    if (((word >> 6) & 3) != 2 || ((word >> 8) & 0xFF) != XY_DIST)
        return false;
    // Storing the count less one lets a byte cover 1 to 256 chunks: 3 in the top byte gives (3 +
    // 1) * 32 = 128 tiles.
    const u32 dimsX = ((word >> 24) + 1) * CHUNK_SIZE, dimsY = (((word >> 16) & 0xFF) + 1) * CHUNK_SIZE;
    const u32 angleCode = h[4];
    if (!TrnDimsValid(dimsX, dimsY) || angleCode > 254)
        return false;
    // The map rectangle is map data too: a mismatch is refused, not asserted.
    const float width = s->mapRect.x1 - s->mapRect.x0, height = s->mapRect.y1 - s->mapRect.y0;
    // A side is at most 256 * 32 * 96 = 786432 units, which a float holds exactly, so the cast
    // adds no rounding to this exact comparison.
    if ((float)(dimsX * XY_DIST) != width || (float)(dimsY * XY_DIST) != height) {
        LogMsg(LOG_ERROR, "Terrain: %u x %u tiles do not fit the map rectangle of %g x %g units", dimsX, dimsY,
               width, height);
        return false;
    }
    s->dims       = {dimsX, dimsY};
    // Codes 0 to 254 spread over a quarter turn in radians: 127 gives about 0.785 and 254 about
    // 1.571.
    s->lightAngle = (float)(angleCode * 282.74334716796875 / 45720.0);
    const u16 shade = (u16)(h[5] | h[6] << 8);

    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_HEADER, TRN_HEADER_BYTES, nullptr, s->out);
    TrnPutU32(s->out, dimsX);
    TrnPutU32(s->out, dimsY);
    TrnPutF32(s->out, (float)(word & 0x3F) * 3072.0f);
    TrnPutF32(s->out, s->lightAngle);
    const u8 shadeBytes[2] = {(u8)shade, (u8)(shade >> 8)};
    s->out->Append(shadeBytes, 2);
    // Maps a byte onto 0 to 2: 51 gives 0.4 and 255 gives 2.
    TrnPutF32(s->out, (float)(h[7] * 2.0 / 255.0));
    TrnPutF32(s->out, (float)(h[8] * 2.0 / 255.0));
    return true;
}

bool BloatHeights(const u8** cursor, const u8* end, BloatState* s) {
    if (!Tag(cursor, end, TRN_TAG_HEIGHTS))
        return false;
    // The length is declared before decoding, so TrnHeightDecode has to append exactly 4 bytes a
    // tile and leave the cursor behind the coded heights, where BloatTileIds goes on.
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_HEIGHTS, (u32)(BloatTiles(*s) * 4), nullptr, s->out);
    // Taken after the record header, so it marks the first height; an offset stays valid when the
    // array moves as it grows.
    s->heights = s->out->Count();
    return TrnHeightDecode(s->dims, cursor, end, s->out);
}

// Carries a record over unchanged. The room left is measured after Tag has passed the tag byte,
// which is not part of the body.
bool Copy(const u8** cursor, const u8* end, BloatState* s, u32 tag, u64 bytes) {
    if (!Tag(cursor, end, tag) || (u64)(end - *cursor) < bytes)
        return false;  // never read past the end
    Write(s, tag, *cursor, (u32)bytes);
    *cursor += bytes;
    return true;
}

bool BloatTileIds(const u8** cursor, const u8* end, BloatState* s) {
    return Copy(cursor, end, s, TRN_TAG_TILE_IDS, BloatTiles(*s));
}

// 8 bits count (at least 1), 3 bits width (at least 1), the values, padding to a byte.
bool PackedList(const u8** cursor, const u8* end, BloatState* s, u32 tag) {
    if (!Tag(cursor, end, tag) || end - *cursor < 2)
        return false;
    TrnBitReader reader;
    reader.Init(*cursor, (size_t)(end - *cursor));
    const u32 count = reader.Read(8), width = reader.Read(3);
    if (!count || !width)
        return false;
    // The 11 header bits and the values, rounded up to whole bytes: 5 values of 4 bits make 31
    // bits, so 4 bytes. The size is checked before any value is read.
    const u32 bytes = (11 + count * width + 7) / 8;
    if ((u32)(end - *cursor) < bytes)
        return false;
    // Holds the count byte and up to 255 values, the most an 8-bit count allows.
    u8 list[256];
    list[0] = (u8)count;
    for (u32 i = 0; i < count; ++i)
        list[1 + i] = (u8)reader.Read(width);
    Write(s, tag, list, 1 + count);
    *cursor += bytes;
    return true;
}

bool BloatTileTypes(const u8** cursor, const u8* end, BloatState* s) {
    return PackedList(cursor, end, s, TRN_TAG_TILE_TYPES);
}

bool BloatSurfaces(const u8** cursor, const u8* end, BloatState* s) {
    return PackedList(cursor, end, s, TRN_TAG_SURFACES);
}

// Four tiles share a byte, so a chunk of 1024 tiles takes 256; sides in whole chunks leave no
// remainder.
bool BloatVariants(const u8** cursor, const u8* end, BloatState* s) {
    return Copy(cursor, end, s, TRN_TAG_VARIANTS, BloatTiles(*s) / 4);
}

// Consumes no input: the record is computed from the decoded heights already in the output and
// from the light angle of the header.
bool BloatIntensity(const u8**, const u8*, BloatState* s) {
    // The heights leave the output before it grows.
    const size_t       bytes = (size_t)BloatTiles(*s) * 4;
    std::vector<u8>    heights(s->out->Ptr() + s->heights, s->out->Ptr() + s->heights + bytes);
    // The light lies in the x-z plane: angle 0 gives (1, 0, 0), a quarter turn about (0, 0, 1).
    const Vec3         light = {std::cos(s->lightAngle), 0.0f, std::sin(s->lightAngle)};
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_INTENSITY, (u32)BloatTiles(*s), nullptr, s->out);
    TrnIntensityCompute(s->dims, light, heights.data(), s->out);
    return true;
}

// Per chunk: u32 size, size bytes of run-length code, a 128-byte block; without the record
// every chunk has size 0 and a zero block.
bool BloatShadows(const u8** cursor, const u8* end, BloatState* s) {
    const u32 chunks = (s->dims.x / CHUNK_SIZE) * (s->dims.y / CHUNK_SIZE);
    u32       offset = 0;
    // The length depends on the sizes inside the record, so 0 is written first and
    // MsChunkSetLength fills in the real value at the end.
    MsChunkWrite(MAP_STAGE_BLOAT, TRN_TAG_SHADOWS, 0, &offset, s->out);
    // Only peeks at the tag, so when the record is left out the cursor stays on the next one.
    if (*cursor < end && **cursor == TRN_TAG_SHADOWS) {
        const u8* in = *cursor + 1;
        for (u32 i = 0; i < chunks; ++i) {
            if (end - in < 4)
                return false;
            const u32 size = TrnGetU32(in);
            // Summed in 64 bits, since a size near the 32-bit limit would wrap and pass the check.
            if ((u64)(end - in - 4) < (u64)size + TRN_SHADOW_BLOCK_BYTES)
                return false;
            in += 4 + size + TRN_SHADOW_BLOCK_BYTES;
        }
        // The walk above has checked every chunk's entry by now, so the whole body is copied at
        // once, without the tag byte.
        s->out->Append(*cursor + 1, (u32)(in - (*cursor + 1)));
        *cursor = in;
    } else {
        static const u8 s_zero[4 + TRN_SHADOW_BLOCK_BYTES] = {};
        for (u32 i = 0; i < chunks; ++i)
            s->out->Append(s_zero, sizeof(s_zero));
    }
    MsChunkSetLength(MAP_STAGE_BLOAT, offset, s->out);
    return true;
}

// The tag is the one BloatVariants reads; only the position after that record tells the two apart.
// When it is absent nothing is written.
bool BloatShininess(const u8** cursor, const u8* end, BloatState* s) {
    if (*cursor >= end || **cursor != TRN_TAG_VARIANTS)
        return true;  // optional
    return Copy(cursor, end, s, TRN_TAG_VARIANTS, TRN_SHININESS_BYTES);
}

bool BloatEnd(const u8** cursor, const u8* end, BloatState* s) {
    return TrnBloatEnd(cursor, end, s->out) != 0;
}

using BloatStep = bool (*)(const u8**, const u8*, BloatState*);
// The order is that of the records in both forms, and later steps rely on the dims, angle and
// heights that earlier ones leave in BloatState.
const BloatStep s_bloatSteps[11] = {BloatLayerHeader, BloatTerrainHeader, BloatHeights,  BloatTileIds,
                                    BloatTileTypes,   BloatSurfaces,      BloatVariants, BloatIntensity,
                                    BloatShadows,     BloatShininess,     BloatEnd};

}  // namespace

// Appends to out without clearing it, and a failed run leaves there what the earlier steps wrote.
// Null data is allowed with zero bytes; BloatLayerHeader then refuses it for lack of its 8 bytes.
bool TrnDataBloat(const TrnRect& mapRect, u32 bytes, const void* data, MsProgress* progress, TArray<u8>* out) {
    ASSERT_MSG(!bytes || data, "!stripDataLength || stripData");
    ASSERT_MSG(out, "buffer");
    ASSERT(progress);
    BloatState s    = {mapRect, {0, 0}, 0.0f, 0, out};
    const u8* cursor = (const u8*)data;
    const u8* end    = cursor + bytes;
    return TrnRunSteps(progress, TRN_BLOAT_WEIGHTS, 11, [&](u32 step) { return s_bloatSteps[step](&cursor, end, &s); });
}
