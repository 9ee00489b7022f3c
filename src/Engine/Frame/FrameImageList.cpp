// Frame image lists: equally sized images packed on texture pages, their page materials and the
// blits that fill them.
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FramePrivate.h"

#include "Base/Rtl/Math.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Texture/GrTextureMod.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <algorithm>

namespace {

constexpr u32 HANDLE_KEY = HandleKey("frim");
// The initializers of m_pages and m_written spell out two entries, and Blit picks a layer from a
// single flag, so raising this number means changing those places too.
constexpr u32 LAYERS = 2;
constexpr u32 MAX_PAGE = 512;
constexpr u32 PAGE_FLAGS = 0x70;
// Pages are also blit sources (separate textures, copies between lists): they keep their pixels.
constexpr u32 PAGE_TEXTURE_FLAGS = PAGE_FLAGS | GR_TEXTURE_BLIT_SOURCE;

struct LayerDesc {
    u32 format, texOp, layerFlags;
};

// An image is known only by its index; Place turns it into a page and a position. Page textures
// appear on the first blit or lookup and page materials on the first lookup, so a slot in either
// array may be null. The same page number addresses m_pages, m_written and m_materials.
class CFrameImageList : public CRefObject {
public:
    ~CFrameImageList() override {
        // The arrays hold plain handles, so each one is closed before its array is freed. Slots
        // that were padded in but never filled are null.
        for (TArray<HGrTexture>& pages : m_pages) {
            for (HGrTexture page : pages)
                HandleCloseSafe(page);
            pages.Free();
        }
        for (HGrMaterial material : m_materials)
            HandleCloseSafe(material);
        m_materials.Free();
        m_free.Free();
        for (TArray<u8>& written : m_written)
            written.Free();
    }

    u32                m_layerCount = 1;
    LayerDesc          m_layers[LAYERS] = {};
    TArray<HGrTexture> m_pages[LAYERS] = {TArray<HGrTexture>(64), TArray<HGrTexture>(64)};
    // Kept apart from m_pages because FrameImageListGetImage can make a page texture that has no
    // pixels yet.
    TArray<u8>         m_written[LAYERS] = {TArray<u8>(64), TArray<u8>(64)};  // pages that hold pixels
    TArray<HGrMaterial> m_materials{64};
    u32                m_imgDims[2] = {0, 0};
    u32                m_pageDims[2] = {0, 0};
    // One past the highest index given out so far; it never goes down, since freed indices go to
    // m_free instead.
    u32                m_nextIndex = 0;
    TArray<u32>        m_free{64};
    u32                m_materialFlags = 0;
    u32                m_sortOrder = 0;
};

CFrameImageList* Get(HFrameImageList list, const char* name) {
    ASSERT_MSG(list, name);
    CFrameImageList* ptr = HandleGetObjectAs<CFrameImageList>(list, HANDLE_KEY);
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

// Smallest power of two not below v: 24 gives 32, 32 stays 32, and 0 gives 1. v must not exceed
// 0x80000000, or p shifts out to 0 and the loop never ends.
u32 Pow2Up(u32 v) {
    u32 p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// An index is live when it was given out and is not in the free list. The scan therefore also
// catches a second free of the same index; its cost grows with the number of freed images.
void CheckIndex(const CFrameImageList* l, u32 index) {
    ASSERT_MSG(index < l->m_nextIndex, "index < m_nextIndex");
    for (const u32* ptr = l->m_free.begin(); ptr != l->m_free.end(); ++ptr)
        ASSERT_MSG(index != *ptr, "index != *ptr");
}

// The page of an image and its position on it.
u32 Place(const CFrameImageList* l, u32 index, u32 pos[2]) {
    // Whole images only; a remainder at the right or bottom edge stays unused. Example: a 256x128
    // page of 64x64 images has 4 columns and 2 rows, so index 13 is slot 5 of page 1, at (64, 64).
    // The create functions require the page to be at least as large as an image, which keeps
    // perPage above 0.
    const u32 cols = l->m_pageDims[0] / l->m_imgDims[0], rows = l->m_pageDims[1] / l->m_imgDims[1];
    const u32 perPage = cols * rows;
    const u32 slot = index % perPage;
    pos[0] = slot % cols * l->m_imgDims[0];
    pos[1] = slot / cols * l->m_imgDims[1];
    ASSERT_MSG(pos[0] < l->m_pageDims[0], "pos->x < m_pageDims.x");
    ASSERT_MSG(pos[1] < l->m_pageDims[1], "pos->y < m_pageDims.y");
    return index / perPage;
}

// Pads with null up to the page, so layers may have gaps. The pointer goes into the array's
// storage: use it before the same array can grow again.
HGrTexture* PageSlot(CFrameImageList* l, u32 layer, u32 page) {
    TArray<HGrTexture>& pages = l->m_pages[layer];
    while (pages.Count() <= page)
        pages.Add(nullptr);
    return &pages[page];
}

HGrMaterial* MaterialSlot(CFrameImageList* l, u32 page) {
    while (l->m_materials.Count() <= page)
        l->m_materials.Add(nullptr);
    return &l->m_materials[page];
}

// The destination page texture, made when missing (the page's material is made again with it).
HGrTexture DestPage(CFrameImageList* l, u32 layer, u32 page) {
    HGrTexture* slot = PageSlot(l, layer, page);
    if (!*slot) {
        *slot = GrTextureCreateEmpty(l->m_layers[layer].format, l->m_pageDims, 0, PAGE_TEXTURE_FLAGS);
        // A material is built from the textures present at that moment, so a new page texture,
        // such as the first blit to layer 2, makes the old one out of date. Clearing the slot lets
        // the next FrameImageListGetImage build it again. MaterialSlot may grow m_materials, but
        // slot points into m_pages and stays valid.
        HGrMaterial* material = MaterialSlot(l, page);
        HandleCloseSafe(*material);
        *material = nullptr;
    }
    return *slot;
}

void Blit(CFrameImageList* l, u32 index, const int2& offset, HGrTexture source, const u32 sourceRect[4], u32 blitArg,
          u32 flags) {
    CheckIndex(l, index);
    const u32 layer = flags & FRAME_IMAGE_LIST_LAYER2 ? 1 : 0;
    ASSERT_MSG(layer < l->m_layerCount, "layer < m_layerCount");
    u32 pos[2];
    const u32 page = Place(l, index, pos);
    HGrTexture dest = DestPage(l, layer, page);
    const u32 at[2] = {(u32)((i32)pos[0] + offset.x), (u32)((i32)pos[1] + offset.y)};
    // Only the blend bit is passed on; the layer bit has done its work above.
    GrTextureBlt(dest, at, source, sourceRect, blitArg, flags & FRAME_IMAGE_LIST_BLEND);
    *l->m_written[layer].GrowTo(page, true) = 1;
}

// The mark is per page, not per image: on a page of several images, one blit makes it true for all
// of them.
bool Written(const CFrameImageList* l, u32 layer, u32 page) {
    return page < l->m_written[layer].Count() && l->m_written[layer][page];
}

HFrameImageList MakeHandle(CFrameImageList* l) {
    return (HFrameImageList)HandleCreate(l, "HFrameImageList", HANDLE_KEY, nullptr, nullptr);
}

}  // namespace

HFrameImageList FrameImageListCreate(u32 format, u32 texOp, u32 layerFlags, const u32 imgDims[2]) {
    ASSERT_MSG(imgDims && imgDims[0] && imgDims[1], "imgDims");
    // Larger images would leave a page without room for one.
    ASSERT_MSG(imgDims[0] <= MAX_PAGE && imgDims[1] <= MAX_PAGE, "imgDims <= 512");
    CFrameImageList* l = new CFrameImageList;
    l->m_layers[0] = {format, texOp, layerFlags | 0x180};
    for (u32 i = 0; i < 2; ++i) {
        l->m_imgDims[i] = imgDims[i];
        // The power of two is less than twice the image size, so these pages hold exactly one
        // image: 24x40 gives a 32x64 page. The assert above means the cap of 512 never makes a
        // page smaller than its image.
        l->m_pageDims[i] = std::min(Pow2Up(imgDims[i]), MAX_PAGE);
    }
    return MakeHandle(l);
}

HFrameImageList FrameImageListCreateFromArt(u32 format, u32 texOp, u32 layerFlags, const u32 imgDims[2],
                                            const u32 artDims[2], const char16_t* artFilename, u32 imageCount) {
    ASSERT_MSG(artFilename, "artFilename");
    ASSERT_MSG(imgDims && imgDims[0], "imgDims.x");
    ASSERT_MSG(imgDims[1], "imgDims.y");
    ASSERT_MSG(artDims && artDims[0] >= imgDims[0], "artDims.x >= imgDims.x");
    ASSERT_MSG(artDims[1] >= imgDims[1], "artDims.y >= imgDims.y");
    CFrameImageList* l = new CFrameImageList;
    l->m_layers[0] = {format, texOp, layerFlags | 0x180};
    for (u32 i = 0; i < 2; ++i) {
        l->m_imgDims[i] = imgDims[i];
        l->m_pageDims[i] = artDims[i];
    }
    // The art becomes page 0 as it is, and counts as written so that copies accept it. Its size is
    // taken from artDims, not read from the texture, and the slot positions depend on it.
    l->m_pages[0].Add(GrTextureLoad(artFilename, PAGE_FLAGS));
    *l->m_written[0].GrowTo(0, true) = 1;
    // Indices 0 to imageCount - 1 are live at once, without FrameImageListAlloc. Later allocations
    // go on from there and fill the free slots of page 0 first: with 8 slots and 6 images, the
    // next index, 6, is still on page 0.
    l->m_nextIndex = imageCount;
    return MakeHandle(l);
}

void FrameImageListAddLayer(HFrameImageList list, u32 format, u32 texOp, u32 layerFlags) {
    CFrameImageList* l = Get(list, "imgList");
    ASSERT_MSG(l->m_layerCount < LAYERS, "layer < LAYERS");
    // Layers are only ever appended, and the order matters: later layers are drawn over earlier
    // ones in FrameImageListCreateTexture. Pages of the new layer are made by the first blit to
    // them.
    l->m_layers[l->m_layerCount++] = {format, texOp, layerFlags | 0x180};
}

u32 FrameImageListAlloc(HFrameImageList list) {
    CFrameImageList* l = Get(list, "imgList");
    // The index freed last is reused first. Nothing clears its pixels, so a reused image shows the
    // old content until it is written.
    if (l->m_free.Count()) {
        const u32 index = *l->m_free.Top();
        l->m_free.DeleteLast();
        return index;
    }
    return l->m_nextIndex++;
}

void FrameImageListFree(HFrameImageList list, u32 index) {
    CFrameImageList* l = Get(list, "imgList");
    CheckIndex(l, index);
    l->m_free.Add(index);
}

HGrMaterial FrameImageListGetImage(HFrameImageList list, u32 index, float2* texDims, float2* texPos) {
    CFrameImageList* l = Get(list, "imgList");
    ASSERT_MSG(texDims, "imgDims");
    ASSERT_MSG(texPos, "imgPos");
    CheckIndex(l, index);
    u32 pos[2];
    const u32 page = Place(l, index, pos);
    // The texture rectangle runs from the centre of the first texel to the centre of the last,
    // which keeps filtering from picking up neighbouring texels. A 24 texel image at 0 on a 32
    // texel page starts at 0.5 / 32 and is 23 / 32 wide.
    const float pw = (float)l->m_pageDims[0], ph = (float)l->m_pageDims[1];
    *texDims = {(float)(l->m_imgDims[0] - 1) / pw, (float)(l->m_imgDims[1] - 1) / ph};
    *texPos = {((float)pos[0] + 0.5f) / pw, ((float)pos[1] + 0.5f) / ph};
    HGrMaterial* material = MaterialSlot(l, page);
    if (!*material) {
        HGrTexture textures[LAYERS];
        u32        texOps[LAYERS], flags[LAYERS], count = 0;
        DestPage(l, 0, page);  // a page nothing was written to yet shows the empty texture
        for (u32 layer = 0; layer < l->m_layerCount; ++layer) {
            HGrTexture* slot = PageSlot(l, layer, page);
            // Layers without a page are left out and the rest packed together, so count can be
            // below m_layerCount; the DestPage call above keeps it at 1 or more.
            if (!*slot)
                continue;
            textures[count] = *slot;
            texOps[count] = l->m_layers[layer].texOp;
            flags[count] = l->m_layers[layer].layerFlags;
            ++count;
        }
        *material = GrMaterialCreate(count, textures, texOps, flags, nullptr, nullptr, l->m_materialFlags | 0x20003E0,
                                     l->m_sortOrder);
    }
    // The list keeps its own handle for the next lookup; the caller must close the duplicate.
    return *material ? (HGrMaterial)HandleDuplicate(*material) : nullptr;
}

HGrTexture FrameImageListCreateTexture(HFrameImageList list, u32 index, float2* texDims, float2* texPos) {
    CFrameImageList* l = Get(list, "imgList");
    ASSERT_MSG(texDims, "texDims");
    ASSERT_MSG(texPos, "texPos");
    CheckIndex(l, index);
    u32 pos[2];
    const u32 page = Place(l, index, pos);
    // At least 4 texels a side: a 24x3 image gets a 32x4 texture.
    const u32 dims[2] = {std::max(Pow2Up(l->m_imgDims[0]), 4u), std::max(Pow2Up(l->m_imgDims[1]), 4u)};
    *texDims = {(float)(l->m_imgDims[0] - 1) / (float)dims[0], (float)(l->m_imgDims[1] - 1) / (float)dims[1]};
    *texPos = {0.5f / (float)dims[0], 0.5f / (float)dims[1]};
    HGrTexture result = GrTextureCreateEmpty(GR_FORMAT_A8R8G8B8, dims, 0, PAGE_FLAGS);
    HGrTexture scratch = GrTextureCreateEmpty(GR_FORMAT_A8R8G8B8, dims, 0, PAGE_TEXTURE_FLAGS);
    const u32 origin[2] = {0, 0};
    const u32 rect[4] = {pos[0], pos[1], pos[0] + l->m_imgDims[0], pos[1] + l->m_imgDims[1]};
    bool first = true;
    for (u32 layer = 0; layer < l->m_layerCount; ++layer) {
        HGrTexture* slot = PageSlot(l, layer, page);
        if (!*slot || !Written(l, layer, page))
            continue;
        // Each layer passes through the scratch texture at the same rectangle. The first written
        // layer replaces the content of the result and later ones blend over it; with no written
        // layer the result stays as it was created. The caller owns the result.
        GrTextureBlt(scratch, origin, *slot, rect, 0, 0);
        GrTextureCopy(result, origin, scratch, first ? 0 : FRAME_IMAGE_LIST_BLEND);
        first = false;
    }
    HandleClose(scratch);
    return result;
}

void FrameImageListGetImageDims(float2* out, HFrameImageList list) {
    CFrameImageList* l = Get(list, "imgList");
    ASSERT(out);
    *out = {(float)l->m_imgDims[0], (float)l->m_imgDims[1]};
}

void FrameImageListSetImage(HFrameImageList list, u32 index, HGrTexture source, const u32 srcPos[2], u32 blitArg,
                            u32 flags) {
    CFrameImageList* l = Get(list, "imgList");
    ASSERT_MSG(source, "source");
    ASSERT_MSG(srcPos, "srcPos");
    const u32 rect[4] = {srcPos[0], srcPos[1], srcPos[0] + l->m_imgDims[0], srcPos[1] + l->m_imgDims[1]};
    Blit(l, index, int2{0, 0}, source, rect, blitArg, flags);
}

void FrameImageListBlitRect(HFrameImageList list, u32 index, const int2* offset, HGrTexture source,
                            const u32 sourceRect[4], u32 blitArg, u32 flags) {
    CFrameImageList* l = Get(list, "imgList");
    ASSERT_MSG(offset && source && sourceRect, "offset && source && sourceRect");
    Blit(l, index, *offset, source, sourceRect, blitArg, flags);
}

// Reads only layer 0 of the source; flags choose the layer and blending of the destination. If the
// source page has no pixels, the destination keeps its old content.
void FrameImageListCopyImage(HFrameImageList dstList, u32 dstIndex, HFrameImageList srcList, u32 srcIndex, u32 flags) {
    CFrameImageList* dst = Get(dstList, "dstList");
    CFrameImageList* src = Get(srcList, "srcList");
    ASSERT_MSG(dst->m_imgDims[0] == src->m_imgDims[0] && dst->m_imgDims[1] == src->m_imgDims[1],
               "m_imgDims == srcList.m_imgDims");
    CheckIndex(src, srcIndex);
    u32 pos[2];
    const u32 page = Place(src, srcIndex, pos);
    HGrTexture* slot = PageSlot(src, 0, page);
    if (!*slot || !Written(src, 0, page))
        return;  // nothing was ever written to the source image
    const u32 rect[4] = {pos[0], pos[1], pos[0] + src->m_imgDims[0], pos[1] + src->m_imgDims[1]};
    Blit(dst, dstIndex, int2{0, 0}, *slot, rect, 0, flags);
}

void FrameImageListSetMaterial(HFrameImageList list, u32 materialFlags, u32 sortOrder) {
    CFrameImageList* l = Get(list, "imgList");
    // Flags add up over calls and cannot be taken back, while the sort order is replaced. Both are
    // read when a page material is built, so materials that already exist keep their earlier
    // values.
    l->m_materialFlags |= materialFlags;
    l->m_sortOrder = sortOrder;
}

// ---- FrameContentAddImage ---------------------------------------------------------------------------------
void FrameContentAddImage(FrameId frameId, const float4* rect, HFrameImageList list, u32 index, u32 layer,
                          HGrModel* modelOut) {
    ASSERT_MSG(frameId, "frameId");
    FrameGet(frameId);
    ASSERT_MSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    float2 size, pos;
    HGrMaterial material = FrameImageListGetImage(list, index, &size, &pos);
    ASSERT_MSG(material, "material");
    FrameContentAddQuad(frameId, rect, material, &size, &pos, layer, modelOut);
    // Closes the duplicate that FrameImageListGetImage handed out; the list still holds its own.
    HandleClose(material);
}
