/*
 * Stores a terrain's per-point and per-chunk data and converts parts of it to and from byte
 * streams. Heights, tile ids and intensity sit in blocked arrays reached through a table of block
 * pointers, and cursors walk rectangles of them run by run. The map sizes its stores in Create, so
 * that call comes before the tables are set, streams are read or bounds are computed. Chunk bounds
 * are a cache of the heights: they change only when UpdateBounds runs. The stream readers check
 * lengths first and advance the caller's cursor only on success.
 */
#include "Engine/Map/Terrain/TrnMapMgr.h"

#include "Engine/Map/Terrain/TrnShadowCodec.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr u32 BLOCK_ELEMENTS = MAP_BLOCK_DIM * MAP_BLOCK_DIM;

// Rounds up: 32 block rows need one shared edge block, 33 need two.
u32 CeilDiv(u32 a, u32 b) { return (a + b - 1) / b; }

}  // namespace

// ---- Blocked arrays ----

template <typename T>
void CTrnMapArray<T>::Create(const TrnDims& dims) {
    ASSERT(dims.x % CHUNK_SIZE == 0 && dims.y % CHUNK_SIZE == 0 && dims.x && dims.y);
    m_dims          = dims;
    const u32 fullX = dims.x / MAP_BLOCK_DIM, fullY = dims.y / MAP_BLOCK_DIM;
    m_blocksX       = fullX + 1;
    m_blocksY       = fullY + 1;
    // The east column of 32 block rows shares one edge block; the south row of 32 block columns
    // (the corner block included) shares one.
    const u32 eastBlocks  = CeilDiv(fullY, 32);
    // Equals the block columns plus the corner, divided by 32 and rounded up: 31 full columns give
    // 1 block, 32 give 2. The east count needs no corner, because the south row owns it.
    const u32 southBlocks = fullX / 32 + 1;
    m_edgeBlocks          = eastBlocks + southBlocks;
    m_storage.reset(new T[(size_t)(fullX * fullY + m_edgeBlocks) * BLOCK_ELEMENTS]());
    m_blocks.assign((size_t)m_blocksX * m_blocksY, nullptr);
    T* const full  = m_storage.get();
    T* const east  = full + (size_t)fullX * fullY * BLOCK_ELEMENTS;
    T* const south = east + (size_t)eastBlocks * BLOCK_ELEMENTS;
    // An edge point has x % 32 or y % 32 equal to 0, so an east table entry uses only column 0 of
    // its block and a south entry only row 0. Offsetting the entry by one column or one row
    // therefore lets 32 of them share a block without overlap. The south test comes first so that
    // the corner lands in the south blocks, which have room for it.
    for (u32 by = 0; by < m_blocksY; ++by)
        for (u32 bx = 0; bx < m_blocksX; ++bx) {
            T* block;
            if (by == fullY)  // one 32-element row of a south-edge block
                block = south + (size_t)(bx / 32) * BLOCK_ELEMENTS + 32 * (bx % 32);
            else if (bx == fullX)  // column by % 32 of an east-edge block
                block = east + (size_t)(by / 32) * BLOCK_ELEMENTS + (by % 32);
            else
                block = full + ((size_t)by * fullX + bx) * BLOCK_ELEMENTS;
            m_blocks[(size_t)by * m_blocksX + bx] = reinterpret_cast<u8*>(block);
        }
}

template <typename T>
void CTrnMapArray<T>::Destroy() {
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_storage.reset();
    m_dims    = {};
    m_blocksX = m_blocksY = m_edgeBlocks = 0;
}

template <typename T>
T& CTrnMapArray<T>::At(u32 x, u32 y) {
    // The upper limits are inclusive because the edge points are stored too. One step further east
    // would land in the column of another block row, as edge entries overlap the same block.
    ASSERT(x <= m_dims.x && y <= m_dims.y);
    T* block = reinterpret_cast<T*>(m_blocks[(size_t)(y / MAP_BLOCK_DIM) * m_blocksX + x / MAP_BLOCK_DIM]);
    return block[MAP_BLOCK_DIM * (y % MAP_BLOCK_DIM) + x % MAP_BLOCK_DIM];
}

template <typename T>
void CTrnMapCursor<T>::Begin(const CTrnMapArray<T>& array, u32 x0, u32 y0, u32 x1, u32 y1) {
    // The end coordinates are exclusive, so dims + 1 takes in the edge column or row. The cursor
    // keeps the array's block table pointer, so it must not be used after the array is created
    // again or destroyed.
    ASSERT(x0 <= x1 && y0 <= y1 && x1 <= array.Dims().x + 1 && y1 <= array.Dims().y + 1);
    m_cursor              = {};
    m_cursor.blocks       = array.BlockTable();
    m_cursor.blocksPerRow = array.BlocksX();
    m_cursor.blockCount   = array.BlocksX() * array.BlocksY();
    m_cursor.x1           = x1;
    m_x0                  = x0;
    m_y1                  = y1;
    // An empty rectangle starts out invalid and never seeks, so Get has no element to return; test
    // Valid first.
    m_valid               = x0 < x1 && y0 < y1;
    if (m_valid)
        Seek(x0, y0);
}

template <typename T>
void CTrnMapCursor<T>::Seek(u32 x, u32 y) {
    if constexpr (sizeof(T) == 1)
        MapIterSeekBytes(&m_cursor, x, y);
    else
        BitArray2dSeek(&m_cursor, x, y);
}

template <typename T>
void CTrnMapCursor<T>::Next() {
    ASSERT(m_valid);
    // Within a run the elements are adjacent in memory and a step is one addition. x1 is compared
    // only at the end of a run, so this relies on the seek ending runs before x1. Walking x from
    // 30 to 70 crosses block borders at 32 and 64, and each needs a new seek.
    if (m_cursor.element != m_cursor.runLast) {
        m_cursor.element += sizeof(T);
        ++m_cursor.x;
        return;
    }
    const u32 x = m_cursor.x + 1, y = m_cursor.y;
    if (x < m_cursor.x1)
        Seek(x, y);
    else if (y + 1 < m_y1)
        Seek(m_x0, y + 1);
    else
        m_valid = false;
}

static_assert(sizeof(float) == 4);
// The template bodies live in this source file, so a further element type needs its own
// instantiation here to link.
template class CTrnMapArray<float>;
template class CTrnMapArray<u8>;
template class CTrnMapCursor<float>;
template class CTrnMapCursor<u8>;

// ---- The tile map ----

void CTrnMapMgr::Create(const TrnDims& dims) {
    ASSERT(dims.x % CHUNK_SIZE == 0 && dims.y % CHUNK_SIZE == 0 && dims.x && dims.y);
    m_dims = dims;
    m_heights.Create(dims);
    m_tileIds.Create(dims);
    m_intensity.Create(dims);
    const size_t chunks = (size_t)ChunksX() * ChunksY();
    // Bounds stay 0 to 0 until UpdateBounds runs, even once heights are written.
    m_bounds.assign(chunks, TrnChunkBounds{0, 0});
    m_tileValues.clear();
    m_tileBytes.clear();
    // Size 0 marks a chunk without a shadow plane; DecodeShadows returns false for it.
    m_shadowRecords.assign(chunks, ShadowRecord{0, 0});
    m_shadowBlocks.assign(chunks * TRN_SHADOW_BLOCK_BYTES, 0);
    m_shadowCode.clear();
    m_tileBits.assign((size_t)dims.x * dims.y / 4, 0);
}

void CTrnMapMgr::Destroy() {
    m_heights.Destroy();
    m_tileIds.Destroy();
    m_intensity.Destroy();
    m_bounds        = {};
    m_tileValues    = {};
    m_tileBytes     = {};
    m_shadowRecords = {};
    m_shadowBlocks  = {};
    m_shadowCode    = {};
    m_tileBits      = {};
    m_dims          = {};
}

void CTrnMapMgr::SetTileValues(u32 count, const u32* values) { m_tileValues.assign(values, values + count); }

void CTrnMapMgr::SetTileBytes(u32 count, const u8* bytes) { m_tileBytes.assign(bytes, bytes + count); }

u32 CTrnMapMgr::GetTileValue(u32 tileId) const {
    ASSERT(tileId < GetTileCount());
    return tileId < m_tileValues.size() ? m_tileValues[tileId] : 0;
}

u32 CTrnMapMgr::GetTileBits(u32 x, u32 y) const {
    ASSERT(x < m_dims.x && y < m_dims.y);
    const size_t index = (size_t)y * m_dims.x + x;
    // Four tiles share a byte, lowest bits first. With dims.x = 64, tile (5, 1) has index 69: byte
    // 17, shifted right by 2. Using x % 4 works because each row starts on a whole byte.
    return (m_tileBits[index / 4] >> (2 * (x % 4))) & 3;
}

bool CTrnMapMgr::ReadTileBits(const u8** cursor, const u8* end) {
    const size_t bytes = (size_t)m_dims.x * m_dims.y / 4;
    if ((size_t)(end - *cursor) < bytes)
        return false;
    // Stored as 32 x 32-tile blocks of 8-byte rows: block rows north to south, blocks west to
    // east within a block row.
    const u8*    in       = *cursor;
    const size_t rowBytes = m_dims.x / 4;
    // Turns the block order into plain rows, the layout GetTileBits indexes. With dims.x = 64 a
    // row is 16 bytes, so row 2 of the second block moves from input byte 272 to byte 40.
    for (u32 by = 0; by < m_dims.y / 32; ++by)
        for (u32 bx = 0; bx < m_dims.x / 32; ++bx)
            for (u32 row = 0; row < 32; ++row, in += 8)
                std::memcpy(&m_tileBits[(size_t)(32 * by + row) * rowBytes + 8 * bx], in, 8);
    *cursor += bytes;
    return true;
}

// Each chunk includes its border points on both sides, so neighbours share them. After a border
// height changes, the chunks on both sides need updating, and up to four at a chunk corner.
void CTrnMapMgr::UpdateBounds(u32 cx0, u32 cy0, u32 cx1, u32 cy1) {
    ASSERT(cx0 <= cx1 && cy0 <= cy1 && cx1 <= ChunksX() && cy1 <= ChunksY());
    for (u32 cy = cy0; cy < cy1; ++cy)
        for (u32 cx = cx0; cx < cx1; ++cx) {
            CTrnMapCursor<float> c;
            c.Begin(m_heights, CHUNK_SIZE * cx, CHUNK_SIZE * cy, CHUNK_SIZE * cx + CHUNK_SIZE + 1,
                    CHUNK_SIZE * cy + CHUNK_SIZE + 1);
            TrnChunkBounds b{c.Get(), c.Get()};
            for (; c.Valid(); c.Next()) {
                b.lowest  = std::min(b.lowest, c.Get());
                b.highest = std::max(b.highest, c.Get());
            }
            m_bounds[(size_t)cy * ChunksX() + cx] = b;
        }
}

const TrnChunkBounds& CTrnMapMgr::Bounds(u32 cx, u32 cy) const {
    ASSERT(cx < ChunksX() && cy < ChunksY());
    return m_bounds[(size_t)cy * ChunksX() + cx];
}

void CTrnMapMgr::BuildDefaultShadows() {
    std::vector<u8> plane(TRN_SHADOW_PLANE_BYTES, 0);
    std::vector<u8> code(TRN_SHADOW_MAX_CODE_BYTES);
    u32             written = 0;
    const bool      result  = TrnShadowEncode(plane.data(), TRN_SHADOW_WIDTH, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_WIDTH,
                                              (u32)code.size(), code.data(), &written);
    ASSERT(result);
    // One encoded empty plane serves every chunk: all records point at offset 0. WriteShadows
    // repeats it per chunk, so after a write and a read each chunk has its own copy.
    m_shadowCode.assign(code.begin(), code.begin() + written);
    for (ShadowRecord& r : m_shadowRecords)
        r = {written, 0};
    std::fill(m_shadowBlocks.begin(), m_shadowBlocks.end(), 0);
}

bool CTrnMapMgr::DecodeShadows(u32 cx, u32 cy, u8* plane) const {
    ASSERT(cx < ChunksX() && cy < ChunksY());
    const ShadowRecord& r = m_shadowRecords[(size_t)cy * ChunksX() + cx];
    if (r.size == 0)
        return false;
    return TrnShadowDecode(r.size, m_shadowCode.data() + r.offset, plane, TRN_SHADOW_WIDTH, TRN_SHADOW_ROW_BYTES,
                           TRN_SHADOW_WIDTH);
}

u8* CTrnMapMgr::ShadowBlock(u32 cx, u32 cy) {
    ASSERT(cx < ChunksX() && cy < ChunksY());
    // The pointer leads into the shared block store and goes stale after Create, Destroy or a
    // successful ReadShadows.
    return &m_shadowBlocks[((size_t)cy * ChunksX() + cx) * TRN_SHADOW_BLOCK_BYTES];
}

void CTrnMapMgr::WriteShadows(std::vector<u8>* out) const {
    for (size_t i = 0; i < m_shadowRecords.size(); ++i) {
        const ShadowRecord& r = m_shadowRecords[i];
        // Split by shifts, so the stored size is little-endian on any host; ReadShadows joins it
        // the same way.
        const u8            size[4] = {(u8)r.size, (u8)(r.size >> 8), (u8)(r.size >> 16), (u8)(r.size >> 24)};
        out->insert(out->end(), size, size + 4);
        out->insert(out->end(), m_shadowCode.begin() + r.offset, m_shadowCode.begin() + r.offset + r.size);
        out->insert(out->end(), m_shadowBlocks.begin() + i * TRN_SHADOW_BLOCK_BYTES,
                    m_shadowBlocks.begin() + (i + 1) * TRN_SHADOW_BLOCK_BYTES);
    }
}

// A record whose sizes do not fit the input fails the read and leaves the store as it was.
bool CTrnMapMgr::ReadShadows(const u8** cursor, const u8* end) {
    const u8*                 in = *cursor;
    std::vector<u8>           code;
    // The stream holds no chunk count; the number of records comes from the current map, which
    // must already have the matching dims.
    std::vector<u8>           blocks(m_shadowBlocks.size());
    std::vector<ShadowRecord> records(m_shadowRecords.size());
    for (size_t i = 0; i < records.size(); ++i) {
        if (end - in < 4)
            return false;
        const u32 size = (u32)in[0] | (u32)in[1] << 8 | (u32)in[2] << 16 | (u32)in[3] << 24;
        in += 4;
        // Summed in 64 bits, since a size of 0xFFFFFFFF plus 128 would wrap to 127 in 32 bits and
        // pass the check.
        if ((u64)(end - in) < (u64)size + TRN_SHADOW_BLOCK_BYTES)
            return false;
        // The offset is taken before the code is appended: sizes 10 and 20 give offsets 0 and 10.
        records[i] = {size, (u32)code.size()};
        code.insert(code.end(), in, in + size);
        in += size;
        std::memcpy(&blocks[i * TRN_SHADOW_BLOCK_BYTES], in, TRN_SHADOW_BLOCK_BYTES);
        in += TRN_SHADOW_BLOCK_BYTES;
    }
    m_shadowCode    = std::move(code);
    m_shadowBlocks  = std::move(blocks);
    m_shadowRecords = std::move(records);
    *cursor         = in;
    return true;
}

void CTrnMapMgr::CopyHeights(std::vector<float>* out) const {
    out->resize((size_t)m_dims.x * m_dims.y);
    CTrnMapCursor<float> c;
    size_t               i = 0;
    for (c.Begin(m_heights, 0, 0, m_dims.x, m_dims.y); c.Valid(); c.Next())
        (*out)[i++] = c.Get();
}

TrnChunkBox TrnGetChunkBox(const CTrnMapMgr& map, u32 cx, u32 cy, const TrnRect& rect) {
    const TrnChunkBounds& b    = map.Bounds(cx, cy);
    const float           side = (float)(CHUNK_SIZE * XY_DIST);
    const float           x0   = rect.x0 + side * cx;
    // Chunk rows count southward from the rectangle's top edge, so y falls as cy grows. With side
    // 3072, rect.x0 = 0 and rect.y1 = 12288, chunk (1, 2) spans x 3072 to 6144 and y 3072 to 6144.
    const float           y1   = rect.y1 - side * cy;
    return {x0, y1 - side, x0 + side, y1, b.lowest, b.highest};
}
