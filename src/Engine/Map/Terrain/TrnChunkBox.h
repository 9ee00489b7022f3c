// A chunk's box map: which quadtree nodes of its level-of-detail tree are split, the triangle
// bits of the leaf boxes, a leaf count and a change hash, and the chain that lists its leaves.
//
//   TrnChainLink       {next, 16 items}: a link of a leaf chain
//   CTrnChainBuffer    the chunk manager's shared buffer of chain links with its free list
//                      (index 0 is reserved and means "none")
//   CTrnChain          a list of 16-bit items: four inline, the rest in links of the buffer
//   CTrnChunkBox       the box map
//   TrnTriMapView      a node's run of the tri map; TrnTriMapIsSplit reads a triangle's child bits
//
// Split bits: bit c - 1 of the split string (from bit 0 of byte 1) is set when node c exists as
// a box, that is when its parent is split; node n is split when the bits of its four children
// are set. Tri map: one bit per triangle of a box's triangle tree, at the node's offset.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

#include <vector>

constexpr u32 TRN_CHAIN_LINK_ITEMS   = 16;
constexpr u32 TRN_CHAIN_INLINE_ITEMS = 4;
constexpr u32 TRN_BOX_DATA_BYTES     = 684;
constexpr u32 TRN_BOX_SPLIT_BYTES    = 172;  // byte 0 (always 0xFF) and the split string
constexpr u32 TRN_BOX_TRI_MAP_BYTES  = 512;

struct TrnChainLink {
    u16 next;  // 0 at the end
    u16 items[TRN_CHAIN_LINK_ITEMS];
};
static_assert(sizeof(TrnChainLink) == 34);

class CTrnChainBuffer {
public:
    CTrnChainBuffer();
    // The first link of a new list of ceil(count / 16) links (0 for count 0).
    u16  AllocLinks(u32 itemCount);
    void FreeLinks(u16 first);
    void Destroy();

    TrnChainLink&       Link(u16 index);
    const TrnChainLink& Link(u16 index) const { return const_cast<CTrnChainBuffer*>(this)->Link(index); }
    u32                 Count() const { return (u32)m_links.size(); }  // the reserved record included
    u32                 FreeCount() const;

private:
    std::vector<TrnChainLink> m_links;
    u16                       m_freeHead = 0;
};

class CTrnChain {
public:
    void SetAllocator(CTrnChainBuffer* allocator) { m_allocator = allocator; }
    u32  Count() const { return m_count; }
    u16  Item(u32 i) const;
    u32  LinkCount() const;
    void Clear();
    void MoveFrom(CTrnChain* rhs);
    void Assign(const u16* items, u32 count);  // replaces the items (links reallocated)

    template <typename F>
    void ForEach(F&& f) const {
        for (u32 i = 0; i < m_count && i < TRN_CHAIN_INLINE_ITEMS; ++i)
            f(m_inline[i]);
        u32 left = m_count > TRN_CHAIN_INLINE_ITEMS ? m_count - TRN_CHAIN_INLINE_ITEMS : 0;
        for (u16 link = m_firstLink; left; link = m_allocator->Link(link).next) {
            const TrnChainLink& l = m_allocator->Link(link);
            for (u32 k = 0; k < TRN_CHAIN_LINK_ITEMS && left; ++k, --left)
                f(l.items[k]);
        }
    }

private:
    CTrnChainBuffer* m_allocator = nullptr;
    u16              m_inline[TRN_CHAIN_INLINE_ITEMS] = {};
    u16              m_firstLink = 0;
    u16              m_cursorLink = 0;
    u16              m_count = 0;
    u16              m_filled = 0;
};

class CTrnChunkBox {
public:
    CTrnChunkBox();
    ~CTrnChunkBox();
    CTrnChunkBox(const CTrnChunkBox&)            = delete;
    CTrnChunkBox& operator=(const CTrnChunkBox&) = delete;

    void Reset(CTrnChainBuffer* allocator);
    void Destroy();
    void ClearSplits();  // one unsplit box again (leaf count 1, hash 0); chain and tri map kept

    bool IsSplit(u32 node) const;
    bool Exists(u32 node) const;
    void MarkSplit(u32 node);
    u32  LeafOf(u32 node) const;
    void SetAllSplit();
    void CopyFrom(CTrnChunkBox* rhs);
    void TakeChain(CTrnChunkBox* rhs);
    void CollectLeaves();
    void ClearChain() { m_chain.Clear(); }  // returns the chain's links to its allocator

    u32              LeafCount() const { return m_leafCount; }
    u32              Hash() const { return m_hash; }
    const CTrnChain& Chain() const { return m_chain; }
    u8*              TriMap() { return m_triMap; }
    const u8*        TriMapData() const { return m_triMap; }
    const u8*        Data() const { return m_data; }

private:
    u32       m_leafCount = 1;
    CTrnChain m_chain;
    u8*       m_data = nullptr;
    u32       m_hash = 0;
    u8*       m_triMap = nullptr;
};

struct TrnTriMapView {
    const u8* data;       // the tri map
    u32       bitOffset;  // the node's first bit
    u32       triCount;   // triangles of the node's tree, 4 t^2 - 2
};

// The two child bits of triangle s (nonzero when s is split); 0 for triangles without children.
u32 TrnTriMapIsSplit(const TrnTriMapView& view, u32 s);
