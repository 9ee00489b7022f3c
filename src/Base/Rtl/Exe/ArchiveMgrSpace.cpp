// Free space: best-fit allocation from two trees of free extents, and the freed-extent lists
// that keep space out of reach until the tables that described it are no longer in force.
#include "Base/Os/Mem.h"
#include "Base/Rtl/Exe/ArchiveMgrInt.h"
#include "Base/Rtl/Math.h"

namespace {

struct BestFit {
    u32  size;
    bool found;
    u64  offset;
    u32  foundSize;
};

// Size tree: every record at least as large as the request is a better candidate than the
// last one remembered, because the descent goes left after it.
int SteerBestFit(const void* key, const void* record, void*) {
    BestFit* fit = (BestFit*)const_cast<void*>(key);
    u64 offset;
    u32 size;
    std::memcpy(&offset, record, sizeof offset);
    std::memcpy(&size, (const u8*)record + 8, sizeof size);
    if (size >= fit->size) {
        fit->found = true;
        fit->offset = offset;
        fit->foundSize = size;
        return -1;
    }
    return 1;
}

struct Neighbours {
    u64  offset;
    bool hasBefore, hasAfter;
    u64  beforeOffset, afterOffset;
    u32  beforeSize, afterSize;
};

// Offset tree: the nearest extent below the key and the nearest at or above it.
int SteerNeighbours(const void* key, const void* record, void*) {
    Neighbours* n = (Neighbours*)const_cast<void*>(key);
    u64 offset;
    u32 size;
    std::memcpy(&offset, record, sizeof offset);
    std::memcpy(&size, (const u8*)record + 8, sizeof size);
    if (offset < n->offset) {
        if (!n->hasBefore || offset > n->beforeOffset) {
            n->hasBefore = true;
            n->beforeOffset = offset;
            n->beforeSize = size;
        }
        return 1;
    }
    if (!n->hasAfter || offset < n->afterOffset) {
        n->hasAfter = true;
        n->afterOffset = offset;
        n->afterSize = size;
    }
    return -1;
}

}  // namespace

void CArchiveMgr::InsertFree(u64 offset, u32 size) {
    FreeExtent extent{};
    extent.offset = offset;
    extent.size = size;
    m_freeBySize.Insert(&extent);
    m_freeByOffset.Insert(&extent);
}

void CArchiveMgr::RemoveFree(const FreeExtent& extent) {
    FreeExtent key{};
    key.offset = extent.offset;
    key.size = extent.size;
    const bool bySize = m_freeBySize.Remove(&key);
    const bool byOffset = m_freeByOffset.Remove(&key);
    ASSERT(bySize && byOffset);
}

u64 CArchiveMgr::Allocate(u32 bytes) {
    ASSERT(m_blockSize);
    ASSERT_MSG(bytes, "size");
    const u64 rounded = ((u64)bytes + m_blockSize - 1) & ~(u64)(m_blockSize - 1);
    ASSERT(rounded <= 0xFFFFFFFFu);
    const u32 size = (u32)rounded;

    BestFit fit{size, false, 0, 0};
    m_freeBySize.Find(&fit, SteerBestFit, nullptr);
    if (!fit.found) {
        const u64 offset = m_endOfUsed;
        m_endOfUsed += size;
        return offset;
    }
    FreeExtent space{};
    space.offset = fit.offset;
    space.size = fit.foundSize;
    RemoveFree(space);
    if (space.size > size) {
        space.offset += size;
        space.size -= size;
        ASSERT(space.size == MathRoundUpMultiple(space.size, m_blockSize));
        InsertFree(space.offset, space.size);
    }
    return fit.offset;
}

CArchiveMgr::FreedNode* CArchiveMgr::NewFreedNode() {
    if (FreedNode* node = m_spareList.Head()) {
        m_spareList.Unlink(node);
        --m_spareCount;
        return node;
    }
    return new (ALLOC(sizeof(FreedNode))) FreedNode;
}

void CArchiveMgr::DeleteFreedNode(FreedNode* node) {
    if (m_spareCount < ARCHIVE_SPARE_NODES) {
        m_spareList.LinkTail(node);
        ++m_spareCount;
        return;
    }
    node->~FreedNode();
    FREE(node);
}

// The extent stays out of reach until the next commit has finished.
void CArchiveMgr::FreeSpace(u64 offset, u32 size) {
    if (!size)
        return;
    FreedNode* node = NewFreedNode();
    node->offset = offset;
    node->size = (u32)(((u64)size + m_blockSize - 1) & ~(u64)(m_blockSize - 1));
    m_pendingList.LinkTail(node);
}

void CArchiveMgr::ReleaseExtent(u64 offset, u32 size) {
    const u64 end = offset + size;
    if (end < m_endOfUsed) {
        Neighbours n{};
        n.offset = offset;
        m_freeByOffset.Find(&n, SteerNeighbours, nullptr);
        ASSERT(!n.hasAfter || n.afterOffset != offset);
        ASSERT(!n.hasAfter || end <= n.afterOffset);
        ASSERT(!n.hasBefore || n.beforeOffset + n.beforeSize <= offset);

        FreeExtent curr{};
        curr.offset = offset;
        curr.size = size;
        if (n.hasBefore && n.beforeOffset + n.beforeSize == offset &&
            (u64)n.beforeSize + curr.size <= ARCHIVE_MAX_FREE_EXTENT) {
            RemoveFree({n.beforeOffset, n.beforeSize});
            curr.offset = n.beforeOffset;
            curr.size += n.beforeSize;
        }
        if (n.hasAfter && n.afterOffset == end && (u64)n.afterSize + curr.size <= ARCHIVE_MAX_FREE_EXTENT) {
            RemoveFree({n.afterOffset, n.afterSize});
            curr.size += n.afterSize;
        }
        ASSERT(curr.size == MathRoundUpMultiple(curr.size, m_blockSize));
        InsertFree(curr.offset, curr.size);
        return;
    }

    ASSERT(end == m_endOfUsed);
    m_endOfUsed = offset;
    // Free space that now reaches the end is given up too.
    for (;;) {
        CBTreeIter iter;
        const void* last = iter.StartLast(&m_freeByOffset);
        if (!last)
            break;
        FreeExtent top;
        std::memcpy(&top.offset, last, sizeof top.offset);
        std::memcpy(&top.size, (const u8*)last + 8, sizeof top.size);
        iter.End();
        if (top.offset + top.size != m_endOfUsed)
            break;
        m_endOfUsed = top.offset;
        RemoveFree(top);
    }
}

void CArchiveMgr::ReleaseList(TList<FreedNode>* list) {
    while (FreedNode* node = list->Head()) {
        list->Unlink(node);
        ReleaseExtent(node->offset, node->size);
        DeleteFreedNode(node);
    }
}

// The extents stay out of reach for the rest of the session (the next open finds the space from
// the tables).
void CArchiveMgr::KeepList(TList<FreedNode>* list) {
    while (FreedNode* node = list->Head()) {
        list->Unlink(node);
        DeleteFreedNode(node);
    }
}

void CArchiveMgr::ClearSpace() {
    m_freeBySize.Clear();
    m_freeByOffset.Clear();
    for (TList<FreedNode>* list : {&m_pendingList, &m_releasingList, &m_spareList}) {
        while (FreedNode* node = list->Head()) {
            list->Unlink(node);
            node->~FreedNode();
            FREE(node);
        }
    }
    m_spareCount = 0;
    m_endOfUsed = 0;
}
