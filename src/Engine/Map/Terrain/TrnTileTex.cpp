/*
 * Turns a DXT3 256 x 256 image into a tile record holding the full image, a 16-cell atlas and an
 * average colour, with solid white as the fallback. Loading looks at the trailer first. A file
 * without one goes through the prepare step in memory, and the result is read by the same loader
 * as a prepared file, so both kinds pass the same checks. The atlas is pieced together from
 * quadrants of the 64 x 64 level and of a copy in which each quadrant is turned. A loaded record
 * takes its new images only after all parts have been read, and a file is written back only after
 * its lock is released.
 */
#include "Engine/Map/Terrain/TrnTileTex.h"

#include "Engine/Map/Terrain/TrnDxt.h"
#include "Engine/Map/Terrain/TrnPriv.h"

#include "Base/Os/Err.h"
#include "Base/Os/OsFileWrite.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <cstring>

// The index k also places the cell in the atlas, at column k % 4 and row k / 4. BuildAtlas copies
// the first piece and blends the second over it, so their order matters. Entry 6 lies at texel
// (64, 32) and takes the turned quadrant 1 with the plain quadrant 1 blended on top.
const TrnBlendShape TRN_BLEND_SHAPES[16] = {
    {TRN_BLEND_PIECE_ROTATED | 0, 0},                     // 0
    {TRN_BLEND_PIECE_ROTATED | 3, TRN_BLEND_PIECE_NONE},  // 1
    {1, TRN_BLEND_PIECE_NONE},                            // 2
    {TRN_BLEND_PIECE_ROTATED | 0, TRN_BLEND_PIECE_NONE},  // 3
    {TRN_BLEND_PIECE_ROTATED | 1, TRN_BLEND_PIECE_NONE},  // 4
    {2, TRN_BLEND_PIECE_NONE},                            // 5
    {TRN_BLEND_PIECE_ROTATED | 1, 1},                     // 6
    {2, 1},                                               // 7
    {3, TRN_BLEND_PIECE_NONE},                            // 8
    {TRN_BLEND_PIECE_ROTATED | 3, 3},                     // 9
    {TRN_BLEND_PIECE_ROTATED | 2, TRN_BLEND_PIECE_NONE},  // 10
    {TRN_BLEND_PIECE_ROTATED | 0, 3},                     // 11
    {0, TRN_BLEND_PIECE_NONE},                            // 12
    {0, TRN_BLEND_PIECE_ROTATED | 3},                     // 13
    {0, 1},                                               // 14
    {TRN_BLEND_PIECE_ROTATED | 2, 2},                     // 15
};

namespace {

// An image block freed at the end of its scope unless released.
struct Image {
    // Owned here. Copying is deleted because two owners would free the same block twice.
    void* bits = nullptr;
    Image() = default;
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    ~Image() { GrImageFree(bits); }
    // Passes ownership to the caller; bits becomes null so that the destructor no longer refers to
    // the block.
    void* Release() {
        void* b = bits;
        bits    = nullptr;
        return b;
    }
};

// Bytes of one square level in 4 x 4 texel blocks. A level smaller than a block still takes a
// whole one, hence the minimum of 1: side 256 gives 16 x 16 blocks at level 2 and a single block
// at level 8.
u32 LevelBytes(u32 side, u32 level) {
    const u32 blocks = (side >> level) / 4 ? (side >> level) / 4 : 1;
    return blocks * blocks * TRN_DXT3_BLOCK_BYTES;
}

u32 Get32(const u8* p) {
    return TrnDxtGet32(p);
}

void TileTexPut32(TArray<u8>* out, u32 v) {
    const u8 b[4] = {(u8)v, (u8)(v >> 8), (u8)(v >> 16), (u8)(v >> 24)};
    out->Append(b, 4);
}

// A DXT3 block turned by 180 degrees: the texel order reversed in the alpha and index halves.
void RotateBlock(const u8* src, u8* dst) {
    // Each alpha byte holds two 4-bit texels, so reversing 16 texels means reversing the bytes and
    // swapping the halves of each: 0x21 in byte 0 becomes 0x12 in byte 7. The source is read after
    // parts of dst are written, so the two blocks must not overlap.
    for (u32 i = 0; i < 8; ++i) {
        const u8 a = src[7 - i];
        dst[i]     = (u8)(a >> 4 | a << 4);
    }
    // The two endpoint colours have no texel order and are copied unchanged.
    std::memcpy(dst + 8, src + 8, 4);
    // Each index byte is a row of four 2-bit texels. The rows are reversed and so are the pairs
    // within each: 0xE4 becomes 0x1B.
    for (u32 i = 0; i < 4; ++i) {
        const u8 c  = src[15 - i];
        dst[12 + i] = (u8)((c & 3) << 6 | (c & 0xC) << 2 | (c & 0x30) >> 2 | (c & 0xC0) >> 6);
    }
}

// The low-resolution atlas of a 9-level DXT3 tile as the DDS bytes of chunk 1.
bool BuildAtlas(void* tile, TArray<u8>* dds) {
    const u32 dims64[2] = {64, 64}, dims128[2] = {LTILE_TEXEL_CX, LTILE_TEXEL_CY};
    Image     plain, rotated, atlas, cells;
    plain.bits   = GrImageAlloc(GR_FORMAT_DXT3, dims64, 0, nullptr);
    rotated.bits = GrImageAlloc(GR_FORMAT_DXT3, dims64, 0, nullptr);
    // Levels 2 to 8 of the tile are exactly the seven levels of a 64 x 64 image, so they are
    // copied instead of filtered again. The tile must have its full mip chain by now.
    for (u32 level = 0; level < 7; ++level)
        std::memcpy(TrnMipLevel(plain.bits, level), TrnMipLevel(tile, level + 2), LevelBytes(64, level));
    const u8* src = TrnMipLevel(plain.bits, 0);
    u8*       dst = TrnMipLevel(rotated.bits, 0);
    for (u32 y = 0; y < 16; ++y)
        for (u32 x = 0; x < 16; ++x) {
            // Blocks are mirrored within each half, not across the whole image, so every 32 x 32
            // quadrant turns in place and keeps its number. Column 0 goes to 7, column 8 to 15 and
            // column 15 to 8.
            const u32 rx = x < 8 ? 7 - x : 23 - x, ry = y < 8 ? 7 - y : 23 - y;
            RotateBlock(src + (16 * y + x) * TRN_DXT3_BLOCK_BYTES, dst + (16 * ry + rx) * TRN_DXT3_BLOCK_BYTES);
        }
    // Only level 0 was turned above; the smaller levels are derived from it.
    GrImageGenerateMips(rotated.bits, nullptr, GR_FORMAT_DXT3, dims64, 1, 0, 0.0f);

    atlas.bits = GrImageAlloc(GR_FORMAT_DXT3, dims128, 0, nullptr);
    for (u32 k = 0; k < 16; ++k) {
        const u32           pos[2] = {TRN_TILE_CELL_TEXELS * (k % 4), TRN_TILE_CELL_TEXELS * (k / 4)};
        const TrnBlendShape shape  = TRN_BLEND_SHAPES[k];
        const u16           pieces[2] = {shape.first, shape.second};
        for (u32 p = 0; p < 2 && pieces[p] != TRN_BLEND_PIECE_NONE; ++p) {
            const u32 q       = pieces[p] & 3;
            // Left, top, right and bottom of quadrant q in the 64 x 64 source: q = 3 gives 32, 32,
            // 64, 64.
            const u32 rect[4] = {32 * (q & 1), 32 * (q >> 1), 32 * (q & 1) + 32, 32 * (q >> 1) + 32};
            const void* from  = pieces[p] & TRN_BLEND_PIECE_ROTATED ? rotated.bits : plain.bits;
            GrImageBltRect(atlas.bits, nullptr, GR_FORMAT_DXT3, pos, dims128, from, nullptr, GR_FORMAT_DXT3, rect,
                           dims64, TRN_TILE_LO_LEVELS, p ? GR_BLT_BLEND : 0);
        }
    }

    // Cell order: per level the 16 cells in row order, each cell's blocks row by row.
    cells.bits = GrImageAlloc(GR_FORMAT_DXT3, dims128, TRN_TILE_LO_LEVELS, nullptr);
    // Four levels are as far as this layout goes: a cell shrinks from 8 x 8 blocks to a single
    // block at level 3, and could not be split by cells below that.
    for (u32 level = 0; level < TRN_TILE_LO_LEVELS; ++level) {
        const u32 rowBlocks = (LTILE_TEXEL_CX >> level) / 4, cellBlocks = 8 >> level;
        const u8* in        = TrnMipLevel(atlas.bits, level);
        u8*       out       = TrnMipLevel(cells.bits, level);
        for (u32 cy = 0; cy < 4; ++cy)
            for (u32 cx = 0; cx < 4; ++cx)
                for (u32 r = 0; r < cellBlocks; ++r)
                    for (u32 c = 0; c < cellBlocks; ++c) {
                        // The source is addressed by its place in the whole atlas while out simply
                        // advances. At level 0, cell 1 starts at source block 8 but is written
                        // from block 64 on.
                        const u32 bx = cx * cellBlocks + c, by = cy * cellBlocks + r;
                        std::memcpy(out, in + (by * rowBlocks + bx) * TRN_DXT3_BLOCK_BYTES, TRN_DXT3_BLOCK_BYTES);
                        out += TRN_DXT3_BLOCK_BYTES;
                    }
    }
    return GrImageWriteMemory(dds, u"dds", cells.bits, nullptr, GR_FORMAT_DXT3, dims128, TRN_TILE_LO_LEVELS);
}

// The colour of the first texel of the 1 x 1 level.
u16 AverageColor(void* tile) {
    // The first 8 bytes of a DXT3 block are alpha, so the colour half starts at 8. The last mip
    // level must exist before this is called.
    const u8* block = TrnMipLevel(tile, TRN_TILE_HI_LEVELS - 1) + 8;
    u32       c[2][3];
    for (u32 i = 0; i < 2; ++i) {
        const TrnDxtColor v = TrnDxtUnpack565(TrnDxtGet16(block + 2 * i));
        // The top bits are repeated at the bottom so that the 5- and 6-bit ranges fill 0 to 255:
        // red 31 becomes 248 | 7 = 255.
        c[i][0]             = (u32)v.r << 3 | v.r >> 2;
        c[i][1]             = (u32)v.g << 2 | v.g >> 4;
        c[i][2]             = (u32)v.b << 3 | v.b >> 2;
    }
    u32 v[3];
    // The low two bits of the first index byte belong to the first texel. DXT3 colours are decoded
    // in four-colour mode whatever the order of the endpoints, so they are not compared here.
    switch (block[4] & 3) {
    case 0:
    case 1:
        for (u32 ch = 0; ch < 3; ++ch)
            v[ch] = c[block[4] & 3][ch];
        break;
    case 2:
        for (u32 ch = 0; ch < 3; ++ch)
            v[ch] = (2 * c[0][ch] + c[1][ch] + 1) / 3;
        break;
    default:
        for (u32 ch = 0; ch < 3; ++ch)
            v[ch] = (c[0][ch] + 2 * c[1][ch] + 1) / 3;
        break;
    }
    // Rounds back to 5:6:5. The subtraction keeps the top value in range: 255 gives (255 - 7 + 4)
    // / 8 = 31, where plain rounding would give 32 and spill into the next field.
    const u32 r = (v[0] - v[0] / 32 + 4) / 8, g = (v[1] - v[1] / 64 + 2) / 4, b = (v[2] - v[2] / 32 + 4) / 8;
    return (u16)(r << 11 | g << 5 | b);
}

bool IsPrepared(u32 bytes, const u8* data) {
    // Tested first, since the trailer is located by counting back from the end.
    if (bytes < TRN_TILE_TRAILER_BYTES)
        return false;
    const u8* trailer = data + bytes - TRN_TILE_TRAILER_BYTES;
    return Get32(trailer + 8) == TRN_TILE_TRAILER_MAGIC && Get32(trailer + 4) == 0;
}

// Replaces both images the record holds with opaque white ones of the usual sizes and level
// counts, so users of the record need no special case for a failed tile.
void FillSolid(CTrnTileTex* record) {
    GrImageFree(record->loBits);
    GrImageFree(record->hiBits);
    const u32 lo[2] = {LTILE_TEXEL_CX, LTILE_TEXEL_CY}, hi[2] = {HTILE_TEXEL_CX, HTILE_TEXEL_CY};
    record->loBits  = GrImageAlloc(GR_FORMAT_DXT3, lo, TRN_TILE_LO_LEVELS, nullptr);
    record->hiBits  = GrImageAlloc(GR_FORMAT_DXT3, hi, TRN_TILE_HI_LEVELS, nullptr);
    // Full alpha, endpoints 0xFFFF and 0, and indices of 0 that all select the first endpoint.
    static constexpr u8 WHITE[TRN_DXT3_BLOCK_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                       0xFF, 0xFF, 0x00, 0x00, 0, 0, 0, 0};
    for (u32 level = 0; level < TRN_TILE_LO_LEVELS; ++level)
        for (u32 at = 0; at < LevelBytes(LTILE_TEXEL_CX, level); at += TRN_DXT3_BLOCK_BYTES)
            std::memcpy(TrnMipLevel(record->loBits, level) + at, WHITE, TRN_DXT3_BLOCK_BYTES);
    for (u32 level = 0; level < TRN_TILE_HI_LEVELS; ++level)
        for (u32 at = 0; at < LevelBytes(HTILE_TEXEL_CX, level); at += TRN_DXT3_BLOCK_BYTES)
            std::memcpy(TrnMipLevel(record->hiBits, level) + at, WHITE, TRN_DXT3_BLOCK_BYTES);
    record->averageColor = 0xFFFF;
}

// Replaces the file's contents: an archive stream through the archive's commit, a disk file
// whole through a temporary file renamed over it.
void WriteBack(const char16_t* name, const TArray<u8>& data) {
    if (ExtractArchiveFileId(name, nullptr)) {
        if (HFile file = FileOpen(name, FILE_OPEN_WRITE, nullptr)) {
            FileWrite(file, data.Ptr(), data.Count());
            HandleClose(file);
            return;
        }
    } else if (OsFileWriteReplace(name, data.Ptr(), data.Count())) {
        return;
    }
    // Reached when the archive stream could not be opened or the disk file not replaced. The
    // record is already filled by then, so the load result does not change.
    CFileLabel label(name);
    LogMsgW(LOG_ERROR, u"Terrain texture '%s' could not be written back.", label.Str());
}

}  // namespace

CTrnTileTex::~CTrnTileTex() {
    GrImageFree(loBits);
    GrImageFree(hiBits);
    HandleCloseSafe(hiTexture);
}

bool TrnTileTexPrepare(u32 bytes, const void* data, TArray<u8>* out) {
    ASSERT(out);
    if (!bytes || !data)
        return false;
    Image tile;
    u32   format = 0, dims[2] = {}, levels = 0;
    if (!GrImageReadMemory(bytes, data, &tile.bits, nullptr, &format, dims, &levels))
        return false;
    if (format != GR_FORMAT_DXT3 || dims[0] != HTILE_TEXEL_CX || dims[1] != HTILE_TEXEL_CY)
        return false;
    // Levels are rebuilt from level 0 on, whatever the source file carried. Both BuildAtlas and
    // AverageColor read the smaller levels and depend on this call coming first.
    GrImageGenerateMips(tile.bits, nullptr, GR_FORMAT_DXT3, dims, 1, 0, 0.0f);
    TArray<u8> file(65536), dds(16384);
    if (!GrImageWriteMemory(&file, u"qttx", tile.bits, nullptr, GR_FORMAT_DXT3, dims, TRN_TILE_HI_LEVELS) ||
        !BuildAtlas(tile.bits, &dds))
        return false;
    const u16 average = AverageColor(tile.bits);

    HRiff riff = RiffCreate(TRN_TILE_RIFF_TYPE);
    TArray<u8>* chunk = RiffChunkWriteBegin(riff, TRN_TILE_CHUNK_ATLAS);
    chunk->Append(dds.Ptr(), dds.Count());
    RiffChunkWriteEnd(riff, TRN_TILE_CHUNK_ATLAS);
    chunk = RiffChunkWriteBegin(riff, TRN_TILE_CHUNK_AVERAGE);
    const u8 averageBytes[2] = {(u8)average, (u8)(average >> 8)};
    chunk->Append(averageBytes, 2);
    RiffChunkWriteEnd(riff, TRN_TILE_CHUNK_AVERAGE);
    // Taken before the container is appended, so it is the container's position from the start of
    // the image. The loader finds the container through this value in the trailer.
    const u32 offset = file.Count();
    RiffSave(riff, &file);
    HandleClose(riff);
    TileTexPut32(&file, offset);
    TileTexPut32(&file, 0);
    TileTexPut32(&file, TRN_TILE_TRAILER_MAGIC);
    // The file is assembled in a local array and appended only here, so a failure above leaves out
    // untouched.
    out->Append(file.Ptr(), file.Count());
    return true;
}

bool TrnTileTexLoadPrepared(CTrnTileTex* record, u32 bytes, const void* data) {
    ASSERT(record);
    const u8* p = static_cast<const u8*>(data);
    if (!p || !IsPrepared(bytes, p))
        return false;
    const u32 end    = bytes - TRN_TILE_TRAILER_BYTES;
    const u32 offset = Get32(p + end);
    // The offset comes from the file and must lie before the trailer: with 1000 bytes, end is 988
    // and 987 is the largest accepted value. This also keeps end - offset from wrapping.
    if (offset >= end || RiffGetType(end - offset, p + offset) != TRN_TILE_RIFF_TYPE)
        return false;

    Image lo, hi;
    u16   average = 0;
    bool  ok      = false;
    // Opened in place over the caller's bytes, which must stay valid until the handle is closed.
    HRiff riff    = RiffOpen(RIFF_OPEN_IN_PLACE, end - offset, p + offset);
    u32   chunkBytes = 0;
    if (const void* chunk = RiffChunkLock(riff, TRN_TILE_CHUNK_ATLAS, &chunkBytes)) {
        u32 format = 0, dims[2] = {}, levels = 0;
        ok = GrImageReadMemory(chunkBytes, chunk, &lo.bits, nullptr, &format, dims, &levels) &&
             format == GR_FORMAT_DXT3 && dims[0] == LTILE_TEXEL_CX && dims[1] == LTILE_TEXEL_CY &&
             levels >= TRN_TILE_LO_LEVELS;
        RiffChunkUnlock(riff, TRN_TILE_CHUNK_ATLAS);
    }
    if (ok) {
        const u8* chunk = static_cast<const u8*>(RiffChunkLock(riff, TRN_TILE_CHUNK_AVERAGE, &chunkBytes));
        ok              = chunk && chunkBytes == 2;
        if (chunk) {
            average = TrnDxtGet16(chunk);
            RiffChunkUnlock(riff, TRN_TILE_CHUNK_AVERAGE);
        }
    }
    HandleClose(riff);
    if (!ok)
        return false;

    u32 format = 0, dims[2] = {}, levels = 0;
    // The tile image stands at the front of the file, so the whole buffer is passed to the image
    // reader.
    if (!GrImageReadMemory(bytes, data, &hi.bits, nullptr, &format, dims, &levels) || format != GR_FORMAT_DXT3 ||
        dims[0] != HTILE_TEXEL_CX || dims[1] != HTILE_TEXEL_CY || !levels)
        return false;
    if (levels < TRN_TILE_HI_LEVELS)
        GrImageGenerateMips(hi.bits, nullptr, GR_FORMAT_DXT3, dims, levels, 0, 0.0f);
    // Everything has been checked by now. Until this point a failure frees lo and hi through their
    // destructors and leaves the record's own images as they were.
    GrImageFree(record->loBits);
    GrImageFree(record->hiBits);
    record->loBits       = lo.Release();
    record->hiBits       = hi.Release();
    record->averageColor = average;
    return true;
}

// rewritten must be empty on entry: the prepared file is appended to it and then read back from
// its first byte. A file that has the trailer but fails to load is not prepared again; it goes
// straight to the solid substitute.
bool TrnTileTexLoadBytes(CTrnTileTex* record, const char16_t* name, u32 bytes, const void* data,
                         TArray<u8>* rewritten) {
    ASSERT(record && name && rewritten);
    record->name = name;
    CFileLabel label(name);
    bool       ok;
    if (IsPrepared(bytes, static_cast<const u8*>(data))) {
        ok = TrnTileTexLoadPrepared(record, bytes, data);
    } else {
        LogMsgW(LOG_PERF, u"Bloating terrain texture: '%s'", label.Str());
        ok = TrnTileTexPrepare(bytes, data, rewritten) &&
             TrnTileTexLoadPrepared(record, rewritten->Count(), rewritten->Ptr());
        // Bytes that did not load must not reach the caller, which takes a non-empty array as the
        // order to write the file back.
        if (!ok)
            rewritten->SetCount(0);
    }
    if (!ok) {
        LogMsgW(LOG_ERROR, u"Terrain texture '%s' failed to load.Solid texture substituted.", label.Str());
        FillSolid(record);
    }
    return ok;
}

bool TrnTileTexLoad(CTrnTileTex* record, const char16_t* name, HFile file) {
    ASSERT(record && name && file);
    u32        bytes = 0;
    void*      data  = FileLock(file, &bytes);
    TArray<u8> rewritten(65536);
    const bool ok = TrnTileTexLoadBytes(record, name, bytes, data, &rewritten);
    // Released before WriteBack, which opens or replaces the file of the same name.
    FileUnlock(file, data);
    if (rewritten.Count())
        WriteBack(name, rewritten);
    return ok;
}

void TrnTileTexFailed(CTrnTileTex* record, const char16_t* name) {
    ASSERT(record && name);
    record->name = name;
    CFileLabel label(name);
    LogMsgW(LOG_ERROR, u"Terrain texture '%s' failed to load.Solid texture substituted.", label.Str());
    FillSolid(record);
}

// Unlike TrnTileTexFailed, this logs nothing, as the white tile is what was asked for.
void TrnTileTexSolid(CTrnTileTex* record) {
    ASSERT(record);
    record->name = u"SolidWhite";
    FillSolid(record);
}
