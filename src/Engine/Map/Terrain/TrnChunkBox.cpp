/*
 * Keeps a chunk's split state as a bit string and its leaf boxes as a chain of node numbers.
 * MarkSplit records splits from the root down, then CollectLeaves walks the tree and hands the
 * leaves to the chain. A chain holds its first four items itself and takes links from a
 * CTrnChainBuffer for the rest. Links are owned by index: MoveFrom passes them on and Clear
 * returns them, which needs the buffer to be still alive.
 */
#include "Engine/Map/Terrain/TrnChunkBox.h"

#include "Engine/Map/Terrain/TrnTable.h"

#include "Base/Os/Err.h"

#include <cstring>
#include <utility>

// ---- Chain buffer ----

CTrnChainBuffer::CTrnChainBuffer() { m_links.resize(1); }

// Builds the list back to front: each link points to the one made before it, and the last one made
// is the head. 17 items give 2 links. A reused link keeps its old items until the caller
// overwrites them. push_back can move the array, so a reference from Link must not be held across
// this call.
u16 CTrnChainBuffer::AllocLinks(u32 itemCount) {
    const u32 links = (itemCount + TRN_CHAIN_LINK_ITEMS - 1) / TRN_CHAIN_LINK_ITEMS;
    u16       made  = 0;
    for (u32 i = 0; i < links; ++i) {
        u16 index;
        if (m_freeHead) {
            index      = m_freeHead;
            m_freeHead = m_links[index].next;
        } else {
            ASSERT_MSG(m_links.size() < (1u << 16) - 1, "m_chunkBuffer.Count() < (1 << 16) - 1");
            // Destroy leaves the array empty. The reserved record has to return first, or a real
            // link would get index 0, which ends a list.
            if (m_links.empty())
                m_links.resize(1);
            index = (u16)m_links.size();
            m_links.push_back({});
        }
        m_links[index].next = made;
        made                = index;
    }
    return made;
}

void CTrnChainBuffer::FreeLinks(u16 first) {
    while (first) {
        ASSERT_MSG(first < m_links.size(), "index < m_chunkBuffer.Count()");
        // The successor is read before the free list takes over the next field.
        const u16 next      = m_links[first].next;
        m_links[first].next = m_freeHead;
        m_freeHead          = first;
        first               = next;
    }
}

void CTrnChainBuffer::Destroy() {
    m_links.clear();
    m_links.shrink_to_fit();
    m_freeHead = 0;
}

TrnChainLink& CTrnChainBuffer::Link(u16 index) {
    ASSERT_MSG(index != 0 && index < m_links.size(), "index < m_chunkBuffer.Count()");
    return m_links[index];
}

u32 CTrnChainBuffer::FreeCount() const {
    u32 n = 0;
    for (u16 i = m_freeHead; i; i = m_links[i].next)
        ++n;
    return n;
}

// ---- Chain ----

u16 CTrnChain::Item(u32 i) const {
    ASSERT(i < m_count);
    if (i < TRN_CHAIN_INLINE_ITEMS)
        return m_inline[i];
    // Item 25 becomes 21 past the inline items; one hop leaves 5, so it is items[5] of the second
    // link.
    i -= TRN_CHAIN_INLINE_ITEMS;
    u16 link = m_firstLink;
    for (; i >= TRN_CHAIN_LINK_ITEMS; i -= TRN_CHAIN_LINK_ITEMS)
        link = m_allocator->Link(link).next;
    return m_allocator->Link(link).items[i];
}

u32 CTrnChain::LinkCount() const {
    u32 n = 0;
    for (u16 link = m_firstLink; link; link = m_allocator->Link(link).next)
        ++n;
    return n;
}

void CTrnChain::Clear() {
    if (m_firstLink) {
        ASSERT(m_allocator);
        m_allocator->FreeLinks(m_firstLink);
    }
    m_firstLink = m_cursorLink = 0;
    m_count = m_filled = 0;
}

void CTrnChain::MoveFrom(CTrnChain* rhs) {
    ASSERT(rhs != this);
    Clear();
    // Link indices have a meaning only inside their own buffer, so allocators may differ only
    // while rhs has no links.
    ASSERT_MSG(rhs->m_allocator == m_allocator || !rhs->m_firstLink, "rhs->m_allocator == m_allocator");
    m_firstLink  = rhs->m_firstLink;
    m_cursorLink = rhs->m_cursorLink;
    m_count      = rhs->m_count;
    m_filled     = rhs->m_filled;
    std::memcpy(m_inline, rhs->m_inline, sizeof m_inline);
    // Ownership of the links has passed to this chain; a head left in rhs would let both free the
    // same links.
    rhs->m_firstLink = 0;
    rhs->m_count     = 0;
}

void CTrnChain::Assign(const u16* items, u32 count) {
    Clear();
    ASSERT(count <= 0xFFFF);
    m_count = (u16)count;
    for (u32 i = 0; i < count && i < TRN_CHAIN_INLINE_ITEMS; ++i)
        m_inline[i] = items[i];
    if (count > TRN_CHAIN_INLINE_ITEMS) {
        ASSERT(m_allocator);
        m_firstLink = m_allocator->AllocLinks(count - TRN_CHAIN_INLINE_ITEMS);
        u16 link    = m_firstLink;
        for (u32 i = TRN_CHAIN_INLINE_ITEMS; i < count; ++i) {
            const u32 k = (i - TRN_CHAIN_INLINE_ITEMS) % TRN_CHAIN_LINK_ITEMS;
            // Item 4 opens the first link without a hop; item 20 is the next with k = 0 and hops
            // to the second.
            if (k == 0 && i > TRN_CHAIN_INLINE_ITEMS)
                link = m_allocator->Link(link).next;
            m_allocator->Link(link).items[k] = items[i];
        }
    }
}

// ---- Box map ----

CTrnChunkBox::CTrnChunkBox() {
    m_data   = new u8[TRN_BOX_DATA_BYTES]();
    m_triMap = m_data + TRN_BOX_SPLIT_BYTES;
    m_data[0] = 0xFF;
}

CTrnChunkBox::~CTrnChunkBox() { Destroy(); }

void CTrnChunkBox::Reset(CTrnChainBuffer* allocator) {
    // The chain is not cleared, so it must hold no links of a different buffer at this point.
    m_chain.SetAllocator(allocator);
    m_leafCount = 1;
    m_hash      = 0;
    ASSERT(m_data);
    std::memset(m_data, 0, TRN_BOX_SPLIT_BYTES);
    m_data[0] = 0xFF;
}

void CTrnChunkBox::ClearSplits() {
    m_leafCount = 1;
    m_hash      = 0;
    ASSERT(m_data);
    std::memset(m_data, 0, TRN_BOX_SPLIT_BYTES);
    m_data[0] = 0xFF;
}

// May run again, as it does from the destructor after an explicit call: the chain is then empty
// and delete[] of null does nothing.
void CTrnChunkBox::Destroy() {
    m_chain.Clear();
    delete[] m_data;
    m_data   = nullptr;
    m_triMap = nullptr;
}

bool CTrnChunkBox::Exists(u32 node) const {
    ASSERT(node < TRN_NODE_COUNT);
    if (node == 0)
        return true;
    // Node 10 has bit 9, which is bit 1 of byte 2.
    const u32 bit = node - 1;
    return (m_data[1 + bit / 8] >> (bit % 8)) & 1;
}

bool CTrnChunkBox::IsSplit(u32 node) const {
    if (node >= TRN_SPLIT_NODE_COUNT)
        return false;
    for (u32 c = 4 * node + 1; c <= 4 * node + 4; ++c)
        if (!Exists(c))
            return false;
    return true;
}

void CTrnChunkBox::MarkSplit(u32 node) {
    ASSERT_MSG(node < TRN_SPLIT_NODE_COUNT, "index < (MathRaise4(CHUNK_SIZE_LOG2) - 1) / 3");
    ASSERT_MSG(Exists(node), "m_boxMap[offset] & mask");
    for (u32 c = 4 * node + 1; c <= 4 * node + 4; ++c)
        m_data[1 + (c - 1) / 8] |= (u8)(1u << ((c - 1) % 8));
    // One leaf gives way to four, a net gain of three, so a node must be marked just once. The
    // running count also enters the hash, which makes it depend on the order of splits: nodes 1
    // then 2 after the root add other values than 2 then 1.
    m_leafCount += 3;
    m_hash += (m_leafCount ^ node) | (node << 16);
}

u32 CTrnChunkBox::LeafOf(u32 node) const {
    ASSERT(node < TRN_NODE_COUNT);
    while (node != 0) {
        if (Exists(node))
            return node;
        // Climbs to the parent: 30 goes to 7, then to 1. A node that exists is returned even when
        // it is split itself.
        node = (node - 1) / 4;
    }
    return 0;
}

void CTrnChunkBox::SetAllSplit() {
    // Fills the tri map as well as the split string; the chain keeps its old items until
    // CollectLeaves runs.
    std::memset(m_data, 0xFF, TRN_BOX_DATA_BYTES);
    m_leafCount = 1024;
    m_hash      = 0xFFFFFFFFu;
}

void CTrnChunkBox::CopyFrom(CTrnChunkBox* rhs) {
    ASSERT_MSG(rhs != this, "rhs != this");
    m_leafCount = rhs->m_leafCount;
    std::memcpy(m_data, rhs->m_data, TRN_BOX_DATA_BYTES);
    m_hash = rhs->m_hash;
    // The bits are copied but the chain is moved, so rhs keeps its splits and ends with an empty
    // chain.
    m_chain.MoveFrom(&rhs->m_chain);
}

void CTrnChunkBox::TakeChain(CTrnChunkBox* rhs) {
    ASSERT_MSG(rhs != this, "rhs != this");
    m_chain.MoveFrom(&rhs->m_chain);
}

void CTrnChunkBox::CollectLeaves() {
    const TrnTableSet& t = TrnTables();
    u16                stack[TRN_NODE_COUNT];
    u16                leaves[1024];
    u32                top = 0, count = 0;
    stack[top++]           = 0;
    while (top) {
        const u32 n = stack[--top];
        if (IsSplit(n)) {
            // Pushed in reverse, so that the start child comes off first.
            u32 order[4];
            order[0] = 4 * n + 1 + t.nodeStartChild[n];
            for (u32 i = 1; i < 4; ++i)
                order[i] = t.nodeSuccessor[order[i - 1]];
            for (u32 i = 4; i-- > 0;)
                stack[top++] = (u16)order[i];
        } else {
            ASSERT(count < 1024);
            leaves[count++] = (u16)n;
        }
    }
    m_chain.Assign(leaves, count);
}

u32 TrnTriMapIsSplit(const TrnTriMapView& view, u32 s) {
    // The children of s are 2s + 2 and 2s + 3. With 14 triangles, s = 5 is the last to have any
    // (12 and 13).
    if (s + 1 >= view.triCount / 2)
        return 0;
    const u32 bit = view.bitOffset + 2 * s + 2;
    // The two bits are fetched separately because they can lie in different bytes.
    const u32 lo  = (view.data[bit / 8] >> (bit % 8)) & 1;
    const u32 hi  = (view.data[(bit + 1) / 8] >> ((bit + 1) % 8)) & 1;
    return lo | hi << 1;
}
