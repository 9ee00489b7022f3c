// The texture sheet's objects: the packer's tree, the sheet and the records of the rectangles it
// handed out.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Spare.h"
#include "Engine/Gr/Texture/GrTextureSheet.h"

struct CIGrSheetAlloc {
    TLink<CIGrSheetAlloc> m_link;
    void*                 m_node    = nullptr;  // CIGrRectangleSheet::Node
    CIGrRectangleSheet*   m_sheet   = nullptr;  // null once the sheet is gone
    CIGrTexture*          m_texture = nullptr;  // the rectangle's texture (not counted)
};

class CIGrRectangleSheet : public CRefObject {
public:
    struct Node {
        static constexpr u32 GUARD_VALUE = 0xC4EE1C4E;

        u32  guardValue;
        Node* parent;
        Node* child[2];
        u32  used;
        u32  x0, y0, x1, y1;
    };

    CIGrRectangleSheet(const u32 dims[2], u32 format, u32 flags);
    ~CIGrRectangleSheet() override;

    // The packer: a leaf of w x h found (split from a larger one as needed) and, unless trial,
    // marked used; a freed leaf merges with its free sibling, up the tree.
    Node*        Insert(u32 w, u32 h, Node* node, bool trial);
    void         FreeNode(Node* node);
    Node*        Alloc(u32 w, u32 h, u32 outRect[4]);  // null when it does not fit
    CIGrTexture* Texture();
    CIGrTexture* NewRectangle(Node* node);
    bool         CanFit(u32 w, u32 h);

    TList<CIGrSheetAlloc>    m_allocs{LINK_OFFSET(CIGrSheetAlloc, m_link)};
    u32                      m_flags;
    u32                      m_format;
    u64                      m_totalTexels;  // 64 bits: a 65536 x 65536 sheet has 2^32 texels
    u64                      m_freeTexels;
    Node*                    m_root;
    CSpare                   m_nodes;
    TArray<CIGrSheetAlloc*>  m_spareAllocs{64};
    CIGrTexture*             m_texture = nullptr;

private:
    Node* NewNode(Node* parent, u32 x0, u32 y0, u32 x1, u32 y1);
};
