// The fitted image: the image-list control's image stretched over, covering or fitted into the frame.
#include "Ui/Controls/UiCtlImageFit.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Frame/Frame.h"

#include <algorithm>

namespace uictl_imagefit {

constexpr u32 LAYER = 5;

// The mode sits in the frame's own parameter slot, written once on create.
u32 ModeOf(const FrameMsgHdr* hdr) {
    return (u32)((unsigned_ptr)*hdr->param & 0xFF);
}

void Draw(FrameId id, const FrameMsgContentUpdate* msg, u32 mode) {
    if (!(msg->dirtyLayers & (1u << LAYER)))
        return;
    // The image list handle received here is closed at the end of this function, so no return may
    // be added between the null test and that close.
    CtlImageRecord image{nullptr, 0};
    FrameSendMessage(id, CTLIMAGELIST_MSG_GET_IMAGE, nullptr, &image);
    if (!image.imageList)
        return;
    // An index of 0xFFFFFFFF means no image: nothing is drawn, but the list is still closed.
    if (FrameIsValid(id) && image.index != 0xFFFFFFFF) {
        const float w = msg->width, h = msg->height;
        float4 rect{0, 0, w, h};
        if (mode == UI_CTL_IMAGE_FIT_COVER || mode == UI_CTL_IMAGE_FIT_CONTAIN) {
            float2 natural{0, 0};
            FrameImageListGetImageDims(&natural, image.imageList);
            // Guards the divisions below; an image without a size is stretched over the frame.
            if (natural.x > 0 && natural.y > 0) {
                // For a 200 by 100 frame and a 100 by 100 image the ratios are 2 and 1. Cover
                // takes 2, so the image spans -50 to 150 vertically; contain takes 1, so it spans
                // 50 to 150 horizontally.
                float s = 1;
                if (mode == UI_CTL_IMAGE_FIT_COVER)
                    s = std::max(1.0f, std::max(w / natural.x, h / natural.y));
                else
                    s = std::min(1.0f, std::min(w / natural.x, h / natural.y));
                const float iw = s * natural.x, ih = s * natural.y;
                rect = {(w - iw) / 2, (h - ih) / 2, (w + iw) / 2, (h + ih) / 2};
            }
        }
        FrameContentAddImage(id, &rect, image.imageList, image.index, LAYER, nullptr);
    }
    HandleClose(image.imageList);
}

}  // namespace uictl_imagefit

u32 UiCtlImageFitProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictl_imagefit;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* msg = (FrameMsgClassCreate*)p1;
        *msg->baseProc = CtlImageListProc;
        *msg->baseCreateParam = nullptr;  // the image comes later (CTLIMAGELIST_MSG_SET_IMAGE)
        return 0;
    }
    // Stores the low byte of the create parameter; without one the mode is 0, natural.
    case FRAME_MSG_CREATE:
        *hdr->param = (void*)((unsigned_ptr)(p1 ? *(void* const*)p1 : nullptr) & 0xFF);
        return 0;
    case FRAME_MSG_CONTENT_UPDATE:
        if (ModeOf(hdr) == UI_CTL_IMAGE_FIT_NATURAL)
            break;
        Draw(id, (const FrameMsgContentUpdate*)p1, ModeOf(hdr));
        return 0;
    // Apart from natural mode, the frame asks for all the space offered, whatever the image's
    // size.
    case FRAME_MSG_MEASURE:
        if (ModeOf(hdr) == UI_CTL_IMAGE_FIT_NATURAL)
            break;
        if (auto* msg = (FrameMsgMeasure*)p1; msg->size)
            *msg->size = {msg->availableWidth, msg->availableHeight};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
