/*
 * Keeps the terrain's chunk records in a row-major grid of pointers, where null means the chunk
 * does not exist. CreateChunk fills an entry with a released or new record and resets it;
 * DestroyChunk releases the record's resources and moves it to the free list, so its peak block
 * and split lists outlive the chunk. The box maps of the records draw on one chain buffer owned by
 * the manager, which therefore has to go last. Rectangles of the grid are walked by an iterator
 * that steps through the table directly, and a few scratch slots serve the traversals.
 */
#include "Engine/Map/Terrain/TrnChunk.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Space.h"

#include <cstring>

// ---- Chunk ----

CTrnChunk::CTrnChunk() {
    m_coord          = {0, 0};
    m_origin[0]      = m_origin[1] = 0;
    for (CTrnChunk*& n : m_neighbours)
        n = nullptr;
    m_scaledDistance = 0;
    for (float& h : m_cornerHeights)
        h = 0;
    m_errorField          = nullptr;
    m_indexCount          = 0;
    m_vertexLimit         = 0;
    m_indexBuffer.indices = nullptr;
    m_peakField           = nullptr;
    m_lowest = m_highest  = 0;
    m_boxes               = &m_currentBoxes;
    m_flags               = 0;
    m_textureLevel = m_builtTextureLevel = TRN_TEXTURE_LEVEL_NONE;
    m_triangleCount                      = 0;
    // The lists are initialised once per record; Reset only clears them and DeleteRecord frees
    // them.
    for (TrnSplitList& list : m_splits)
        TrnSplitListInit(&list);
    m_neighbourSplitBits = m_splitsToBeSent = 0;
    m_installedGeoset = m_pendingGeoset = nullptr;
    m_installedMaterial = m_pendingMaterial = nullptr;
    m_model = m_debugModel = nullptr;
    m_texture              = nullptr;
}

// Overwrites handles and the index pointer without closing or freeing them, so a used record must
// have gone through Release first.
void CTrnChunk::Reset(CTrnChunkMgr* mgr) {
    ASSERT(mgr);
    m_coord     = {0, 0};
    m_origin[0] = m_origin[1] = 0;
    for (CTrnChunk*& n : m_neighbours)
        n = nullptr;
    m_scaledDistance = 0;
    for (float& h : m_cornerHeights)
        h = 0;
    m_indexCount          = 0;
    m_vertexLimit         = 0;
    m_indexBuffer.indices = nullptr;
    m_lowest = m_highest  = 0;
    m_neighbourSplitBits = m_splitsToBeSent = 0;
    // Allocated on the first Reset only. A reused record keeps its block, and with it the previous
    // chunk's values, because the zero fill applies to the allocation alone.
    if (!m_peakField) {
        ASSERT(!m_errorField);
        m_peakField  = (u16*)MemAlloc(TRN_PEAK_BLOCK_BYTES, MEM_FLAG_ZERO, __FILE__, __LINE__);
        // The error bytes share the allocation: 341 peaks of 2 bytes take 682, and 341 more bytes
        // make 1023. Freeing m_peakField frees both.
        m_errorField = (u8*)(m_peakField + TRN_SPLIT_NODE_COUNT);
    }
    m_currentBoxes.Reset(mgr->ChainBuffer());
    m_previousBoxes.Reset(mgr->ChainBuffer());
    m_boxes             = &m_currentBoxes;
    // Assigned rather than added, which also drops CHUNK_FLAG_DESTROYED from a reused record.
    m_flags             = CHUNK_FLAG_FIRST_BUILD | CHUNK_FLAG_NEW;
    m_textureLevel      = TRN_TEXTURE_LEVEL_NONE;
    m_builtTextureLevel = TRN_TEXTURE_LEVEL_NONE;
    m_triangleCount     = 0;
    for (TrnSplitList& list : m_splits)
        TrnSplitListClear(&list);
    m_installedGeoset = m_pendingGeoset = nullptr;
    m_installedMaterial = m_pendingMaterial = nullptr;
    m_model = m_debugModel = nullptr;
    m_texture              = nullptr;
}

// Gives up what belongs to the chunk but keeps the record usable: the peak block and split lists
// stay for the next Reset.
void CTrnChunk::Release() {
    const void* handles[] = {m_installedGeoset, m_pendingGeoset, m_installedMaterial, m_pendingMaterial,
                             m_model,           m_texture,       m_debugModel};
    for (const void* h : handles)
        HandleCloseSafe(h);
    m_installedGeoset = m_pendingGeoset = nullptr;
    m_installedMaterial = m_pendingMaterial = nullptr;
    m_model = m_debugModel = nullptr;
    m_texture              = nullptr;
    MemFree(m_indexBuffer.indices);
    m_indexBuffer.indices = nullptr;
    m_indexCount          = 0;
    m_currentBoxes.ClearChain();
    m_previousBoxes.ClearChain();
    FlagSet(CHUNK_FLAG_DESTROYED);
}

void CTrnChunk::SetCoord(TrnChunkCoord coord, const TrnRect& rect) {
    ASSERT_MSG(!FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    m_coord     = coord;
    m_origin[0] = rect.x0 + (float)TRN_CHUNK_UNITS * (float)coord.x;
    // Rows count southward while y grows northward, so y is subtracted from the north edge: with
    // x0 = -6144 and y1 = 6144, chunk (2, 1) starts at (0, 3072).
    m_origin[1] = rect.y1 - (float)TRN_CHUNK_UNITS * (float)coord.y;
}

void CTrnChunk::SetCornerHeights(float nw, float ne, float sw, float se) {
    m_cornerHeights[0] = nw;
    m_cornerHeights[1] = ne;
    m_cornerHeights[2] = sw;
    m_cornerHeights[3] = se;
}

namespace {

template <typename H>
void Keep(H* slot, H handle) {
    // Duplicated before the old handle is closed, so passing the handle already held cannot drop
    // its last reference. A null handle just empties the slot.
    H copy = handle ? (H)HandleDuplicate(handle) : nullptr;
    HandleCloseSafe(*slot);
    *slot = copy;
}

}  // namespace

void CTrnChunk::SetPendingGeoset(HGrGeoset geoset) {
    ASSERT_MSG(!FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    Keep(&m_pendingGeoset, geoset);
    // Notes the detail mode the geoset was set under, so a later change of CHUNK_FLAG_FULL_DETAIL
    // does not relabel it.
    if (FlagTest(CHUNK_FLAG_FULL_DETAIL))
        FlagSet(CHUNK_FLAG_GEOSET_FULL);
    else
        FlagClear(CHUNK_FLAG_GEOSET_FULL);
}

void CTrnChunk::SetPendingMaterial(HGrMaterial material) {
    ASSERT_MSG(!FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    Keep(&m_pendingMaterial, material);
    // Kept apart from the geoset's flag, since the two are set by separate calls and may differ in
    // between.
    if (FlagTest(CHUNK_FLAG_FULL_DETAIL))
        FlagSet(CHUNK_FLAG_MATERIAL_FULL);
    else
        FlagClear(CHUNK_FLAG_MATERIAL_FULL);
}

void CTrnChunk::SetTexture(HGrTexture texture) {
    ASSERT_MSG(!FlagTest(CHUNK_FLAG_DESTROYED), "!FlagTest(CHUNK_FLAG_DESTROYED)");
    Keep(&m_texture, texture);
}

// ---- Chunk manager ----

CTrnChunkMgr::CTrnChunkMgr() : m_table(64), m_freeList(LINK_OFFSET(CTrnChunk, m_freeLink)) {}

CTrnChunkMgr::~CTrnChunkMgr() { Destroy(); }

void CTrnChunkMgr::Create(const TrnDims& dims) {
    // A manager that has been used must go through Destroy before it is created again.
    ASSERT(m_count == 0 && m_freeList.IsEmpty());
    ASSERT(dims.x % CHUNK_SIZE == 0 && dims.y % CHUNK_SIZE == 0);
    m_chunkBuffer.Destroy();
    m_chunkBuffer = CTrnChainBuffer();
    m_gridDims    = {dims.x / CHUNK_SIZE, dims.y / CHUNK_SIZE};
    m_count       = m_gridDims.x * m_gridDims.y;
    m_table.SetCount(m_count);
    for (u32 i = 0; i < m_count; ++i)
        m_table[i] = nullptr;
}

// Expects a record that has been through Reset, which allocates the peak block, and whose handles
// Release has closed.
void CTrnChunkMgr::DeleteRecord(CTrnChunk* chunk) {
    ASSERT_MSG(chunk->m_peakField, "m_peakField");
    MemFree(chunk->m_peakField);
    chunk->m_peakField  = nullptr;
    chunk->m_errorField = nullptr;
    // Takes a released record off the free list; the loop in Destroy relies on this to reach the
    // next head.
    chunk->m_freeLink.Unlink();
    for (TrnSplitList& list : chunk->m_splits)
        TrnSplitListFree(&list);
    chunk->m_currentBoxes.Destroy();
    chunk->m_previousBoxes.Destroy();
    delete chunk;
}

void CTrnChunkMgr::Destroy() {
    for (u32 i = 0; i < m_count; ++i) {
        if (CTrnChunk* chunk = m_table[i]) {
            // Records in the table still hold handles and indices; those on the free list were
            // released by DestroyChunk.
            chunk->Release();
            DeleteRecord(chunk);
            m_table[i] = nullptr;
        }
    }
    while (CTrnChunk* chunk = m_freeList.Head())
        DeleteRecord(chunk);  // unlinks it
    m_table.Free();
    m_count    = 0;
    m_gridDims = {0, 0};
    // Comes after the records are gone, because their box maps were set up on this buffer.
    m_chunkBuffer.Destroy();
}

CTrnChunk* CTrnChunkMgr::GetChunk(TrnChunkCoord coord) const {
    ASSERT_MSG(coord.x < m_gridDims.x, "coord.x < m_gridDims.x");
    ASSERT_MSG(coord.y < m_gridDims.y, "coord.y < m_gridDims.y");
    const u32 index = coord.y * m_gridDims.x + coord.x;
    ASSERT_MSG(index < m_count, "index < m_count");
    return m_table[index];
}

CTrnChunk* CTrnChunkMgr::GetChunkOrNull(u32 x, u32 y) const {
    // The arguments are unsigned, so a neighbour lookup at x - 1 from column 0 wraps to 0xFFFFFFFF
    // and is refused here.
    if (x >= m_gridDims.x || y >= m_gridDims.y)
        return nullptr;
    return m_table[y * m_gridDims.x + x];
}

// An existing chunk is returned untouched. A new one has coordinate (0, 0) and no neighbours, so
// the caller still has to place it with SetCoord.
CTrnChunk* CTrnChunkMgr::CreateChunk(CTrnChunkIter* iter) {
    CTrnChunk** entry = iter->Entry();
    if (*entry)
        return *entry;
    // DestroyChunk links at the tail, so the record released longest ago is reused first.
    CTrnChunk* chunk = m_freeList.Head();
    if (chunk) {
        ASSERT_MSG(chunk->FlagTest(CHUNK_FLAG_DESTROYED), "chunk->FlagTest(CHUNK_FLAG_DESTROYED)");
        m_freeList.Unlink(chunk);
    } else {
        chunk = new CTrnChunk;
    }
    chunk->Reset(this);
    *entry = chunk;
    return chunk;
}

// The chunk must exist. Pointers to it in the m_neighbours of other chunks are not cleared here.
void CTrnChunkMgr::DestroyChunk(TrnChunkCoord coord) {
    CTrnChunk* chunk = GetChunk(coord);
    ASSERT_MSG(chunk, "chunk");
    chunk->Release();
    m_freeList.LinkTail(chunk);
    m_table[coord.y * m_gridDims.x + coord.x] = nullptr;
}

// ---- Iterator ----

void CTrnChunkIter::Init(CTrnChunkMgr* mgr, const TrnChunkRect& rect) {
    ASSERT_MSG(mgr, "m_mgr");
    m_mgr = mgr;
    ASSERT_MSG(rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y,
               "rect.x1 <= m_mgr->m_gridDims.x && rect.y1 <= m_mgr->m_gridDims.y");
    ASSERT_MSG(rect.x1 >= rect.x0 && rect.y1 >= rect.y0, "rect.x1 >= rect.x0 && rect.y1 >= rect.y0");
    m_x        = rect.x0;
    m_y        = rect.y0;
    m_x0       = rect.x0;
    m_rowWidth = rect.x1 - rect.x0;
    m_total    = m_rowWidth * (rect.y1 - rect.y0);
    // With an empty rectangle there is no entry to read, so Entry is null and Chunk must not be
    // called.
    if (m_total == 0) {
        m_ptr = m_rowEnd = nullptr;
        return;
    }
    CTrnChunk** base = m_mgr->m_table.Ptr();
    m_ptr            = base + (size_t)rect.y0 * m_mgr->m_gridDims.x + rect.x0;
    m_rowEnd         = m_ptr + m_rowWidth;
}

void CTrnChunkIter::Next() {
    ASSERT_MSG(m_mgr, "m_mgr");
    ++m_ptr;
    ++m_x;
    if (m_ptr == m_rowEnd) {
        // Skips the columns outside the rectangle: in a grid 8 wide with columns 2 to 4, the
        // pointer stands at column 5 after the third entry, and adding 8 - 3 = 5 brings it to
        // column 2 of the next row.
        m_ptr += m_mgr->m_gridDims.x - m_rowWidth;
        m_rowEnd = m_ptr + m_rowWidth;
        m_x      = m_x0;
        ++m_y;
    }
}

// ---- Scratch stacks ----

namespace {

// Null marks a free slot, so a traversal started inside another one needs a different index.
void* s_stack[TRN_CHUNK_STACKS];

}  // namespace

void TrnChunkStackAlloc(u32 index) {
    ASSERT_MSG(index < TRN_CHUNK_STACKS, "index < arrsize(s_stack)");
    ASSERT_MSG(!s_stack[index], "!s_stack[index]");
    s_stack[index] = SpaceAlloc(TRN_CHUNK_STACK_BYTES, false);
}

void* TrnChunkStackGet(u32 index) {
    ASSERT_MSG(index < TRN_CHUNK_STACKS, "index < arrsize(s_stack)");
    ASSERT_MSG(s_stack[index], "s_stack[index]");
    return s_stack[index];
}

void TrnChunkStackFree(u32 index) {
    ASSERT_MSG(index < TRN_CHUNK_STACKS, "index < arrsize(s_stack)");
    ASSERT_MSG(s_stack[index], "s_stack[index]");
    SpaceFree(s_stack[index]);
    // Marks the slot free again; without this the next TrnChunkStackAlloc of the index would
    // assert.
    s_stack[index] = nullptr;
}
