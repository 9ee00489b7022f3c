// The image list control and the image control.
#include "Engine/Controls/CtlImage.h"

#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <limits>

namespace {

// Shows one image in a frame, either an entry of a frame image list or a material on a quad. Each
// of the two frame procedures keeps its state in a slot that it makes on the create message and
// deletes on destroy. The setters swap the handle held there and invalidate content and size, so
// drawing and measuring wait for the content and measure messages. Building the material quad also
// records where the whole image landed, and the point-mapping messages read that rectangle, so
// they depend on an earlier content update.
constexpr u32 LAYER_IMAGE = 5;
constexpr u32 LAYER_IMAGE_BIT = 1u << LAYER_IMAGE;

// Mouse messages become notifications to the parent; whether the frame is still there after.
bool NotifyMouse(FrameId id, u32 msgId, void* p1) {
    switch (msgId) {
    case FRAME_MSG_MOUSE_FOCUS: FrameNotifyParent(id, CTLIMAGE_NOTIFY_MOUSE_FOCUS, p1, nullptr); break;
    case FRAME_MSG_MOUSE_DOWN: FrameNotifyParent(id, CTLIMAGE_NOTIFY_MOUSE_DOWN, p1, nullptr); break;
    case FRAME_MSG_DRAG_END: FrameNotifyParent(id, CTLIMAGE_NOTIFY_DRAG_END, p1, nullptr); break;
    // Nothing was sent to the parent, so the frame cannot have gone away and needs no check.
    default: return true;
    }
    // The parent may destroy the frame while it handles the notification. On false the callers
    // return at once, because the slot and the header's frame can no longer be used.
    return FrameIsValid(id) != 0;
}

// ---- Image list control -----------------------------------------------------------------------------
struct ImageListCtl {
    HFrameImageList imageList = nullptr;
    // -1 stands for no image: nothing is drawn and the measured size is zero, even when a list is
    // held.
    u32             imageIndex = (u32)-1;
    ~ImageListCtl() { HandleCloseSafe(imageList); }
};

// Replaces both the list and the index. The control holds its own duplicate of the list handle, so
// the caller keeps ownership of the one it passed in.
void SetImage(FrameId id, ImageListCtl* c, const CtlImageRecord* image) {
    ASSERT_MSG(image && image->imageList, "image.imageList");
    HFrameImageList old = c->imageList;
    // The new handle is duplicated before the old one is closed. In the other order, setting the
    // list already held could release it just before it is duplicated.
    c->imageList = (HFrameImageList)HandleDuplicate(image->imageList);
    HandleCloseSafe(old);
    c->imageIndex = image->index;
    FrameContentInvalidateLayers(id, LAYER_IMAGE_BIT);
    FrameInvalidateSize(id);
}

// ---- Image control ----------------------------------------------------------------------------------
struct ImgCtl {
    float2                     size{0, 0};
    // Where the whole image lies in frame coordinates, with y growing upwards. With the cover
    // styles it reaches past the frame's edges. It stays empty until BuildImg first gets as far as
    // setting it.
    float4                     placedRect{0, 0, 0, 0};
    HGrMaterial                material = nullptr;
    float2                     texDims{0, 0};
    float2                     texPos{0, 0};
    TArray<CtlImgTexTransform> texTransforms{4};
    ~ImgCtl() {
        HandleCloseSafe(material);
        texTransforms.Free();
    }
};

// A null material is accepted: BuildImg then draws nothing, but MeasureImg still reports the given
// size.
void SetImg(FrameId id, ImgCtl* c, const CtlImgRecord* image) {
    ASSERT(image);
    HGrMaterial old = c->material;
    c->material = image->material ? (HGrMaterial)HandleDuplicate(image->material) : nullptr;
    HandleCloseSafe(old);
    c->texDims = image->texDims;
    c->texPos = image->texPos;
    c->size = image->size;
    FrameContentInvalidate(id);
    FrameInvalidateSize(id);
}

// Turns the style into a quad and a texture region. Fit shrinks the quad and keeps the region; the
// cover styles keep the quad and shrink the region; otherwise the region is stretched over the
// frame. Fit wins when it is combined with a cover style.
void BuildImg(FrameId id, ImgCtl* c, const FrameMsgContentUpdate* msg, u32 style) {
    if (!c->material || !(msg->dirtyLayers & LAYER_IMAGE_BIT))
        return;
    FrameInvalidateSize(id);
    // c lives in the frame's slot, so it must not be read again if the frame went away during the
    // call above.
    if (!FrameIsValid(id))
        return;
    const float w = msg->width, h = msg->height;
    float4 quad{0, 0, w, h};
    float2 texDims = c->texDims, texPos = c->texPos;
    c->placedRect = quad;
    // The aspect ratios divide by these sizes; with a zero or negative one the image is simply
    // stretched.
    const bool shaped = w > 0 && h > 0 && c->size.x > 0 && c->size.y > 0;
    if (shaped && (style & CTLIMG_STYLE_FIT)) {
        const float frameAspect = w / h, imageAspect = c->size.x / c->size.y;
        // s is the share of the frame that the image fills on each axis. A 200x100 frame and a
        // 100x100 image give s = {0.5, 1} and the rectangle {50, 0, 150, 100}.
        const float2 s = frameAspect <= imageAspect ? float2{1, frameAspect / imageAspect}
                                                    : float2{imageAspect / frameAspect, 1};
        const float x = w / 2 * (1 - s.x), y = h / 2 * (1 - s.y);
        c->placedRect = {x, y, x + w * s.x, y + h * s.y};
        quad = c->placedRect;
    } else if (shaped && (style & (CTLIMG_STYLE_COVER | CTLIMG_STYLE_COVER_TOP_LEFT))) {
        const float frameAspect = w / h, imageAspect = c->size.x / c->size.y;
        // Here s is the share of the image that stays visible. A 200x100 frame and a 100x100 image
        // give s = {1, 0.5}, so the whole image would be 200x200 and half its height shows.
        const float2 s = frameAspect <= imageAspect ? float2{frameAspect / imageAspect, 1}
                                                    : float2{1, imageAspect / frameAspect};
        const float vw = w / s.x, vh = h / s.y;
        if (style & CTLIMG_STYLE_COVER) {
            // In that example the image spans y from -50 to 150, and the region's origin moves
            // down by a quarter of its height.
            c->placedRect = {(w - vw) / 2, (h - vh) / 2, (w + vw) / 2, (h + vh) / 2};
            texPos = {texPos.x + texDims.x / 2 * (1 - s.x), texPos.y + texDims.y / 2 * (1 - s.y)};
        } else {
            // The region's origin is its top-left: the whole image hangs from the frame's top-left.
            c->placedRect = {0, h - vh, vw, h};
        }
        // Shrunk last, because the centring shift above needs the full region size.
        texDims = {texDims.x * s.x, texDims.y * s.y};
    }
    HGrModel model = nullptr;
    FrameContentAddQuad(id, &quad, c->material, &texDims, &texPos, LAYER_IMAGE, &model);
    // The model is what carries the stage transforms; without one there is nothing to apply them
    // to.
    if (!model)
        return;
    for (const CtlImgTexTransform& t : c->texTransforms) {
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        // Starting from identity keeps the records independent of each other and of whatever was
        // on the stack; the pop restores it.
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, &t.a.x0, &t.b.x0, &t.c.x0);
        GrModelSetTexTransform(model, t.stage);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    HandleClose(model);
}

// The natural size fitted into the available size, aspect kept, never enlarged; an available
// size of 0 or less is unlimited.
void MeasureImg(const ImgCtl& c, FrameMsgMeasure* msg) {
    const float inf = std::numeric_limits<float>::infinity();
    // Infinity lets an unlimited axis pass through the comparisons below without branches of its
    // own.
    const float aw = msg->availableWidth > 0 ? msg->availableWidth : inf;
    const float ah = msg->availableHeight > 0 ? msg->availableHeight : inf;
    const float2 size = c.size;
    if (!(size.x > 0) || !(size.y > 0)) {
        *msg->size = {0, 0};
        return;
    }
    // Width is limited first, then height. A 200x100 image in 100x30 becomes 100x50, then 60x30.
    const float height = aw < size.x ? aw / size.x * size.y : size.y;
    const float width = std::min(aw, size.x);
    if (ah >= height)
        *msg->size = {width, height};
    else
        *msg->size = {width * ah / height, ah};
}

}  // namespace

u32 CtlImageListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_MSG(hdr->param && !*hdr->param, "!obj");
        ImageListCtl* c = CtlSlotNew<ImageListCtl>(hdr);
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        // p1 points to the create parameter, hence the double dereference. A null parameter leaves
        // the control empty until an image is set.
        if (const auto* image = *(const CtlImageRecord**)p1)
            SetImage(id, c, image);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlSlotDelete<ImageListCtl>(hdr);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    ImageListCtl* c = CtlSlot<ImageListCtl>(hdr);
    // Messages that arrive while the frame has no slot go straight to the base procedure.
    if (!c)
        return FrameCallBaseProc(hdr, p1, p2);
    switch (hdr->msgId) {
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        if (c->imageList && c->imageIndex != (u32)-1) {
            const float4 rect{0, 0, msg->width, msg->height};
            FrameContentAddImage(id, &rect, c->imageList, c->imageIndex, LAYER_IMAGE, nullptr);
        }
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        if (c->imageList && c->imageIndex != (u32)-1)
            FrameImageListGetImageDims(msg->size, c->imageList);
        else
            *msg->size = {0, 0};
        break;
    }
    case CTLIMAGELIST_MSG_GET_IMAGE: {
        auto* out = (CtlImageRecord*)p2;
        ASSERT_MSG(out, "image");
        out->imageList = c->imageList ? (HFrameImageList)HandleDuplicate(c->imageList) : nullptr;
        out->index = c->imageIndex;
        break;
    }
    case CTLIMAGELIST_MSG_GET_INDEX:
        ASSERT_MSG(p2, "imageIndex");
        *(u32*)p2 = c->imageIndex;
        break;
    case CTLIMAGELIST_MSG_SET_INDEX:
        ASSERT_MSG(c->imageList, "m_imageList");
        c->imageIndex = (u32)(unsigned_ptr)p1;
        FrameContentInvalidateLayers(id, LAYER_IMAGE_BIT);
        FrameInvalidateSize(id);
        break;
    case CTLIMAGELIST_MSG_SET_IMAGE:
        SetImage(id, c, (const CtlImageRecord*)p1);
        break;
    default:
        if (!NotifyMouse(id, hdr->msgId, p1))
            return 0;
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

u32 CtlImgProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ImgCtl* c = CtlSlotNew<ImgCtl>(hdr);
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        // As in the image list control, p1 points to the create parameter, and null is allowed.
        if (const auto* image = *(const CtlImgRecord**)p1)
            SetImg(id, c, image);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlSlotDelete<ImgCtl>(hdr);
        return FrameCallBaseProc(hdr, p1, p2);
    }
    ImgCtl* c = CtlSlot<ImgCtl>(hdr);
    if (!c) {
        ASSERT_MSG(hdr->msgId != CTLIMG_MSG_SET_IMAGE, "prop");
        return FrameCallBaseProc(hdr, p1, p2);
    }
    switch (hdr->msgId) {
    case FRAME_MSG_CONTENT_UPDATE:
        BuildImg(id, c, (const FrameMsgContentUpdate*)p1, hdr->style);
        // BuildImg can return because the frame is gone, and the base procedure must not be called
        // then.
        if (!FrameIsValid(id))
            return 0;
        break;
    case FRAME_MSG_MEASURE:
        MeasureImg(*c, (FrameMsgMeasure*)p1);
        break;
    case CTLIMG_MSG_TO_FRAME: {
        const float4& r = c->placedRect;
        ASSERT_MSG(MathRectIsValid(r), "MathRectIsValid(rect)");
        const float2 uv = *(const float2*)p1;
        *(float2*)p2 = {r.x0 + uv.x * (r.x1 - r.x0), r.y0 + (1 - uv.y) * (r.y1 - r.y0)};
        break;
    }
    case CTLIMG_MSG_TO_NORMALIZED: {
        const float4& r = c->placedRect;
        ASSERT_MSG(MathRectIsValid(r), "MathRectIsValid(rect)");
        const float2 pt = *(const float2*)p1;
        // An empty rectangle, as before the first build, would divide by zero. Otherwise the
        // result is not clamped: a point outside the image gives values below 0 or above 1.
        if (r.x1 == r.x0 || r.y1 == r.y0)
            *(float2*)p2 = {0, 0};
        else
            *(float2*)p2 = {(pt.x - r.x0) / (r.x1 - r.x0), 1 - (pt.y - r.y0) / (r.y1 - r.y0)};
        break;
    }
    case CTLIMG_MSG_SET_IMAGE:
        SetImg(id, c, (const CtlImgRecord*)p1);
        break;
    case CTLIMG_MSG_SET_TRANSFORMS: {
        const auto* t = (const CtlImgTexTransforms*)p1;
        ASSERT(t && (t->records || !t->count));
        // The new records replace the old set, so a count of 0 removes the transforms, and the
        // record pointer may then be null.
        c->texTransforms.Clear();
        if (t->count)
            c->texTransforms.Append(t->records, t->count);
        FrameContentInvalidate(id);
        break;
    }
    default:
        if (!NotifyMouse(id, hdr->msgId, p1))
            return 0;
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, u32 index) {
    ASSERT_MSG(frameId, "frameId");
    const CtlImageRecord image{imageList, index};
    FrameSendMessage(frameId, CTLIMAGELIST_MSG_SET_IMAGE, (void*)&image, nullptr);
}

void CtlImgSetImage(FrameId frameId, HGrMaterial material, const float2& size, const float2& texDims,
                    const float2& texPos) {
    ASSERT_MSG(frameId, "frameId");
    // The record's field order differs from the parameter order: size comes last. The initialiser
    // is positional, so two float2 values swapped here would still compile.
    const CtlImgRecord image{material, texDims, texPos, size};
    FrameSendMessage(frameId, CTLIMG_MSG_SET_IMAGE, (void*)&image, nullptr);
}
