// Texture sheets: the rectangle packer, the sheet's texture and the rectangle textures over it.
#include "Engine/Gr/Texture/GrTextureSheetPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/Img.h"
#include "Engine/Gr/Img/ImgBlt.h"

#include <algorithm>
#include <cstring>

namespace {

using Node = CIGrRectangleSheet::Node;


// Every handle-based sheet function goes through here, so a handle without a sheet object behind
// it stops at this assert rather than at a later null access.
CIGrRectangleSheet* SheetOf(HGrTextureSheet sheet) {
    auto* ptr = static_cast<CIGrRectangleSheet*>(HandleGetObject(sheet, GR_HANDLE_KEY_TEXTURE_SHEET));
    ASSERT(ptr);
    return ptr;
}

u32 Width(const Node* node) {
    return node->x1 - node->x0;
}

u32 Height(const Node* node) {
    return node->y1 - node->y0;
}

// The release callback of a rectangle texture.
void ReleaseRectangle(CIGrTexture*, void* record) {
    // The record carries everything needed to give the rectangle back; the texture argument is
    // ignored because the record already points to the same texture.
    IGrTextureSheetFree(static_cast<CIGrSheetAlloc*>(record));
}

}  // namespace

// ---- The packer --------------------------------------------------------------------------------

CIGrRectangleSheet::CIGrRectangleSheet(const u32 dims[2], u32 format, u32 flags)
    : m_flags(flags), m_format(format), m_totalTexels((u64)dims[0] * dims[1]), m_freeTexels(m_totalTexels) {
    // The root spans the whole sheet and is the only node without a parent, which is where the
    // merging in FreeNode stops. Its rectangle never changes, so Texture reads the sheet's size
    // from it.
    m_root = NewNode(nullptr, 0, 0, dims[0], dims[1]);
}

CIGrRectangleSheet::~CIGrRectangleSheet() {
    if (m_texture)
        m_texture->Release();
    // Spare records belong to the sheet alone: their textures are gone and no callback refers to
    // them, so they can be deleted here. Records still in m_allocs are only detached.
    for (u32 i = 0; i < m_spareAllocs.Count(); ++i)
        delete m_spareAllocs[i];
    // Rectangle textures may outlive the sheet: their records stay, without it.
    while (CIGrSheetAlloc* record = m_allocs.Head()) {
        // A null sheet tells IGrTextureSheetFree to delete the record when its texture goes. The
        // node pointer has to go too, because clearing the node pool below frees what it points
        // to.
        record->m_sheet = nullptr;
        record->m_node  = nullptr;
        m_allocs.Unlink(record);
    }
    m_nodes.Clear();
}

// Makes a free leaf. Coordinates are in texels of the sheet, with x1 and y1 exclusive.
Node* CIGrRectangleSheet::NewNode(Node* parent, u32 x0, u32 y0, u32 x1, u32 y1) {
    auto* node       = static_cast<Node*>(m_nodes.New(sizeof(Node), "CIGrRectangleSheet::Node"));
    node->guardValue = Node::GUARD_VALUE;
    node->parent     = parent;
    node->child[0]   = nullptr;
    node->child[1]   = nullptr;
    node->used       = 0;
    node->x0         = x0;
    node->y0         = y0;
    node->x1         = x1;
    node->y1         = y1;
    return node;
}

// Finds or cuts a free leaf of exactly w x h below node, or returns null. The tree is binary: a
// node has either no child or two that divide its rectangle without a gap, and only leaves can be
// used. A trial cuts the tree in the same way but leaves the leaf unmarked, so its caller must
// hand the leaf to FreeNode to undo the cuts.
Node* CIGrRectangleSheet::Insert(u32 w, u32 h, Node* node, bool trial) {
    ASSERT(node);
    if (Width(node) < w || Height(node) < h)
        return nullptr;  // no leaf below is larger than the node
    if (node->child[0]) {
        ASSERT(node->child[1]);
        // A request as high as the first child most likely belongs to its row.
        const u32 first = h != Height(node->child[0]) ? 1 : 0;
        if (Node* found = Insert(w, h, node->child[first], trial))
            return found;
        return Insert(w, h, node->child[1 - first], trial);
    }
    // A leaf is cut at most twice, once per axis, always continuing in the first child, which
    // still holds the request. So only a used leaf can fail here, on the first pass, and a failed
    // search leaves no cuts behind.
    for (;;) {
        if (node->used || Width(node) < w || Height(node) < h)
            return nullptr;
        if (Width(node) == w && Height(node) == h) {
            if (!trial)
                node->used = 1;
            return node;
        }
        const bool isFirstChild = node->parent && node->parent->child[0] == node;
        // Cuts off a column if the height already fits or a first child is too wide, else a row.
        // In an empty 256 x 256 sheet, a 64 x 32 request first cuts the row 256 x 32 off the root,
        // then 64 x 32 off that row. The next 64 x 32 request matches the row's height and is cut
        // from its remaining 192 x 32. Neither cut can yield an empty second child, since an exact
        // fit returned above.
        if (h == Height(node) || (isFirstChild && w != Width(node))) {
            node->child[0] = NewNode(node, node->x0, node->y0, node->x0 + w, node->y1);
            node->child[1] = NewNode(node, node->x0 + w, node->y0, node->x1, node->y1);
        } else {
            node->child[0] = NewNode(node, node->x0, node->y0, node->x1, node->y0 + h);
            node->child[1] = NewNode(node, node->x0, node->y0 + h, node->x1, node->y1);
        }
        node = node->child[0];
    }
}

// Frees a leaf and merges upwards for as long as the sibling is a free leaf too, so two free
// leaves never remain side by side under one parent. Freeing the only rectangle of a sheet
// therefore leads back to a bare root.
void CIGrRectangleSheet::FreeNode(Node* node) {
    for (;;) {
        ASSERT(node->guardValue == Node::GUARD_VALUE);
        ASSERT(!node->child[0] && !node->child[1]);
        // Texels are counted only for the leaf that was really in use. Parents reached by merging,
        // and leaves found by a trial, have used at 0 and leave the count alone.
        if (node->used) {
            m_freeTexels += (u64)Width(node) * Height(node);
            ASSERT(m_freeTexels <= m_totalTexels);
        }
        node->used   = 0;
        Node* parent = node->parent;
        if (!parent)
            return;
        Node* sibling = parent->child[parent->child[0] == node ? 1 : 0];
        if (sibling->child[0] || sibling->used)
            return;
        // One of these two is node itself, so nothing may be read through node until it is set to
        // the parent.
        m_nodes.Delete(parent->child[0]);
        m_nodes.Delete(parent->child[1]);
        parent->child[0] = parent->child[1] = nullptr;
        node = parent;
    }
}

// Reserves a rectangle and writes its corners to outRect, which stays untouched on failure. The
// free count only rules out hopeless requests cheaply; enough free texels may still be scattered
// over leaves that are each too small.
Node* CIGrRectangleSheet::Alloc(u32 w, u32 h, u32 outRect[4]) {
    ASSERT(outRect);
    // Widened before multiplying, so that large dimensions cannot wrap around and pass as a small
    // area.
    if ((u64)w * h > m_freeTexels)
        return nullptr;
    Node* node = Insert(w, h, m_root, false);
    if (!node)
        return nullptr;
    m_freeTexels -= (u64)w * h;
    outRect[0] = node->x0;
    outRect[1] = node->y0;
    outRect[2] = node->x1;
    outRect[3] = node->y1;
    return node;
}

bool CIGrRectangleSheet::CanFit(u32 w, u32 h) {
    const u64 area = (u64)w * h;
    if (area > m_freeTexels)
        return false;
    if (area * 4 >= m_totalTexels)
        return true;
    Node* node = Insert(w, h, m_root, true);
    if (!node)
        return false;
    // The leaf was never marked used, so the free count stays as it was. If the trial found an
    // existing leaf without cutting, its sibling is in use or divided and nothing is merged.
    FreeNode(node);  // merges what the trial split
    return true;
}

// ---- The sheet's texture and its rectangles ----------------------------------------------------

CIGrTexture* CIGrRectangleSheet::Texture() {
    // Made on first use, so a sheet that only answers CanFit never creates a texture. SetDesc
    // gives it format and size but no pixels.
    if (!m_texture) {
        auto*     data    = new CIGrTexture2dData(m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
        const u32 dims[2] = {Width(m_root), Height(m_root)};
        data->SetDesc(m_format, dims, 0);
        m_texture = IGrTextureNew(data, false);
        // The sheet's own reference, released in its destructor.
        m_texture->AddRef();
    }
    return m_texture;
}

// Wraps a reserved node in a texture object that shares the sheet's data object, so all rectangles
// show the same pixels. The record ties texture, node and sheet together until IGrTextureSheetFree
// takes it back.
CIGrTexture* CIGrRectangleSheet::NewRectangle(Node* node) {
    CIGrSheetAlloc* record;
    if (m_spareAllocs.Count()) {
        record = *m_spareAllocs.Top();
        m_spareAllocs.SetCount(m_spareAllocs.Count() - 1);
    } else {
        record = new CIGrSheetAlloc;
    }
    record->m_sheet = this;
    record->m_node  = node;
    m_allocs.LinkTail(record);
    record->m_texture = IGrTextureNew(Texture()->m_data, false);
    IGrTextureSetReleaseCallback(record->m_texture, ReleaseRectangle, record);
    return record->m_texture;
}

// Reached from the texture's release callback or directly from the rectangle's user. Afterwards
// the record is either deleted or on the sheet's spare list for the next NewRectangle, so the
// caller must not use it again.
void IGrTextureSheetFree(CIGrSheetAlloc* record) {
    // Given back directly by its user: the texture must not give it back a second time.
    if (record->m_texture) {
        IGrTextureSetReleaseCallback(record->m_texture, nullptr, nullptr);
        record->m_texture = nullptr;
    }
    CIGrRectangleSheet* sheet = record->m_sheet;
    // The sheet was destroyed first and took its nodes with it; nothing is left to free but the
    // record.
    if (!sheet) {
        delete record;
        return;
    }
    sheet->m_allocs.Unlink(record);
    sheet->FreeNode(static_cast<Node*>(record->m_node));
    record->m_node  = nullptr;
    record->m_sheet = nullptr;
    *sheet->m_spareAllocs.New() = record;
}

// ---- Handles -----------------------------------------------------------------------------------

HGrTextureSheet GrTextureSheetCreate(const u32 dims[2]) {
    ASSERT(PropIsInteractive());
    auto* sheet = new CIGrRectangleSheet(dims, GR_FORMAT_A8R8G8B8,
                                         DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS |
                                             GR_TEXTURE_FULL_DETAIL);
    return (HGrTextureSheet)HandleCreate(sheet, "HGrTextureSheet", GR_HANDLE_KEY_TEXTURE_SHEET, nullptr, nullptr);
}

// Returns null when the sheet has no room, before any texture or handle is made.
HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, const u32 dims[2], u32 outRect[4]) {
    CIGrRectangleSheet* sheetPtr = SheetOf(sheet);
    Node*               node     = sheetPtr->Alloc(dims[0], dims[1], outRect);
    if (!node)
        return nullptr;
    ASSERT(PropIsInteractive());
    return IGrTextureMakeHandle(sheetPtr->NewRectangle(node));
}

bool GrTextureSheetCanFit(HGrTextureSheet sheet, const u32 dims[2]) {
    return SheetOf(sheet)->CanFit(dims[0], dims[1]);
}

bool GrTextureSheetIsFull(HGrTextureSheet sheet) {
    // Full means not a single texel left; a sheet too fragmented for a given size is still not
    // full, which is what CanFit is for.
    return !SheetOf(sheet)->m_freeTexels;
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    // Each call makes a new handle with a reference of its own.
    return IGrTextureMakeHandle(SheetOf(sheet)->Texture());
}

// ---- Fonts -------------------------------------------------------------------------------------

CIGrRectangleSheet* IGrTextureSheetCreate(const u32 dims[2], u32 format, u32 flags) {
    auto* sheet = new CIGrRectangleSheet(dims, format, flags);
    // The caller's reference, given back through IGrTextureSheetDestroy.
    sheet->AddRef();
    return sheet;
}

void IGrTextureSheetDestroy(CIGrRectangleSheet* sheet) {
    if (sheet)
        sheet->Release();
}

// Reserves dataDims texels and copies that top left part of the source image into them. dims is
// the full size of the source, needed to find its rows, and may be larger than the part copied.
// Returns null if there is no room.
CIGrTexture* IGrTextureSheetAllocData(CIGrRectangleSheet* sheet, const u32 dataDims[2], const void* const* levelBits,
                                      u32 format, const u32 dims[2], u32 levels, u32 outRect[4]) {
    ASSERT(dataDims[0] <= dims[0] && dataDims[1] <= dims[1]);
    Node* node = sheet->Alloc(dataDims[0], dataDims[1], outRect);
    if (!node)
        return nullptr;
    CIGrTexture2dData* data = IGrTexture2dData(sheet->Texture());
    ASSERT(!(data->m_flags & GR_TEXTURE_NO_MIPS) || levels == 1);
    ASSERT(data->m_ready);
    // The sheet's data starts without pixels, so the first rectangle written has to allocate every
    // level.
    const bool allocated = !data->m_bits;
    if (allocated) {
        // Cleared once: filtering next to a rectangle must not read stale heap bytes.
        data->m_bits     = (void**)GrImageAlloc(data->m_format, data->m_dims, data->m_levels, nullptr);
        const Coord2u sd = {data->m_dims[0], data->m_dims[1]};
        for (u32 level = 0; level < data->m_levels; ++level)
            std::memset(data->m_bits[level], 0, ImgCalcFormatLevelSize(data->m_format, &sd, level));
    }
    const Coord2u pos        = {outRect[0], outRect[1]};
    const Coord2u sheetDims  = {data->m_dims[0], data->m_dims[1]};
    const Coord2u sourceDims = {dims[0], dims[1]};
    const Rect2u  rect       = {0, 0, dataDims[0], dataDims[1]};
    u32           passes     = 1;
    // Copies only the levels that both the sheet and the source have.
    ImgBltRect(data->m_bits, nullptr, data->m_format, &pos, &sheetDims, nullptr, levelBits, nullptr, format, &rect,
               &sourceDims, nullptr, std::min(data->m_levels, levels), 0, &passes);
    if (passes == 2)
        GrPerfReportConversion(__FILE__, __LINE__, "ProcessBlt()", data->m_format, format, 0);
    if (allocated) {
        // After the first allocation the cleared texels around the rectangle are new as well, so
        // the whole texture is invalidated; later calls mark just their own rectangle.
        data->Invalidate();
    } else {
        const u32 dirty[4] = {outRect[0], outRect[1], outRect[0] + dataDims[0], outRect[1] + dataDims[1]};
        data->MarkDirty(dirty);
    }
    CIGrTexture* texture = sheet->NewRectangle(node);
    // This reference belongs to the caller; releasing the last one gives the rectangle back to the
    // sheet through the callback.
    texture->AddRef();
    return texture;
}
