// Skins of the scroll bar, the scrolling view, the drop list and the slider.
#include "Ui/Controls/UiCtlBtn.h"

#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPrivate.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Controls.h"

namespace {

using namespace uictl;

// Shared by all scroll bars of the class: filled at class init, closed and nulled at class
// shutdown. Drawing skips an arrow whose list is null.
HFrameImageList s_scrollImageLists[2] = {nullptr, nullptr};  // vertical arrows, horizontal arrows

// Gives the image's full size as both the image dimensions and the piece to take, from offset 0,
// so w and h must match the art. modelOut may be null when the caller doesn't need the model.
void AddArtWhole(FrameId id, const float4& rect, u32 fileId, u32 w, u32 h, u32 layer, HGrModel* modelOut,
                 u32 texOp = ART_TEXOP, u32 layerFlags = ART_LAYER_FLAGS) {
    const ArtPath path(fileId);
    const u32 dims[2] = {w, h}, pos[2] = {0, 0}, size[2] = {w, h};
    FrameContentAddArt(id, &rect, path.text, dims, pos, size, texOp, layerFlags, layer, modelOut);
}

// insets holds one width per side in x0, y0, x1, y1 order. The touch scroll art sets only the pair
// along the bar's length, such as {3, 0, 4, 0} for a horizontal track.
void AddArtBorder(FrameId id, const float4& rect, u32 fileId, const float4& insets, u32 layer, HGrModel* modelOut) {
    const ArtPath path(fileId);
    const u32 dims[2] = {8, 8};
    FrameContentAddArtBorder(id, &rect, &insets, path.text, dims, ART_TEXOP, ART_LAYER_FLAGS, layer, modelOut);
}

// Asked afresh on each call, so scroll art and metrics follow the flag's current value, while
// choices made at creation keep the value read then.
bool Touch() {
    return UiCtlTestFlags(UI_CTL_FLAG_MOBILE_HUD) != 0;
}

}  // namespace

// Cases that return 0 replace the base scroll bar's handling; cases that break let CtlScrollProc
// see the message as well. The class messages return before anything needs a valid frame.
u32 UiCtlScrollProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    const bool horizontal = (hdr->style & CTL_SCROLL_STYLE_HORIZONTAL) != 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlScrollProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        s_scrollImageLists[0] = MakeImageList(17, 7, 18, 16, 16, 64, 16, 134723, 4);
        s_scrollImageLists[1] = MakeImageList(17, 7, 18, 16, 16, 64, 16, 134724, 4);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        // Iterates by reference so that the null lands in the static array; a copy would leave
        // closed handles behind for later drawing or a second shutdown.
        for (HFrameImageList& list : s_scrollImageLists) {
            if (list)
                HandleClose(list);
            list = nullptr;
        }
        return 0;
    case FRAME_MSG_CREATE:
        if (Touch()) {
            FrameSetMouseFlags(id, 0, 5);
            FrameSetTouchFlags(id, 0xFFFFFFFF, 0);
        }
        // Creation must still reach the base procedure, so this breaks instead of returning.
        break;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        const bool touch = Touch();
        switch (add->element) {
        case CTL_SCROLL_ELEMENT_LINE_FORWARD:
        case CTL_SCROLL_ELEMENT_LINE_BACK: {
            // An arrow is drawn pressed while the control reports that same element as its current
            // one. The frame is checked again after the query, before content is added to it.
            const bool pressed = CtlScrollGetElement(id) == add->element;
            if (!FrameIsValid(id))
                return 0;
            // Bit 0 is the direction and bit 1 the pressed state: back is 0, forward 1, pressed
            // back 2, pressed forward 3.
            const u32 image = add->element == CTL_SCROLL_ELEMENT_LINE_FORWARD ? (pressed ? 3 : 1) : (pressed ? 2 : 0);
            if (HFrameImageList list = s_scrollImageLists[horizontal ? 1 : 0])
                FrameContentAddImage(id, &add->rect, list, image, add->layer, add->modelOut);
            return 0;
        }
        case CTL_SCROLL_ELEMENT_PAGE_FORWARD:  // the track
            if (touch)
                AddArtBorder(id, add->rect, horizontal ? 386886 : 386884,
                             horizontal ? float4{3, 0, 4, 0} : float4{0, 3, 0, 4}, add->layer, add->modelOut);
            else
                AddArtWhole(id, add->rect, horizontal ? 134726 : 134725, 16, 16, add->layer, add->modelOut);
            return 0;
        // The page-back part and the thumb use the same art, so only the page-forward part shows
        // the track image.
        case CTL_SCROLL_ELEMENT_PAGE_BACK:
        case CTL_SCROLL_ELEMENT_THUMB:
            if (touch)
                AddArtBorder(id, add->rect, horizontal ? 386890 : 386888,
                             horizontal ? float4{3, 0, 3, 0} : float4{0, 3, 0, 3}, add->layer, add->modelOut);
            else
                AddArtThirds(id, add->rect, horizontal ? 134728 : 134727, 16, 16, add->layer, add->modelOut);
            return 0;
        default:
            break;
        }
        break;
    }
    // p1 must point to a float2, as it is written without a test.
    case CTL_SCROLL_MSG_GET_METRICS:
        *(float2*)p1 = Touch() ? float2{8, -1} : float2{16, 16};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// Supplies the skinned scroll bar to the engine's scrolling view. The base flags are picked once,
// at class creation, so a later change of the mobile flag doesn't alter them.
u32 UiCtlViewProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* msg = (FrameMsgClassCreate*)p1;
        *msg->baseProc = CtlViewProc;
        *msg->baseFlags = Touch() ? 1 : 0;
        return 0;
    }
    case CTL_VIEW_MSG_SCROLL_CLASS:
        // p2 is optional, and the message continues to the base after the class is filled in.
        if (p2)
            *(FrameProc*)p2 = UiCtlScrollProc;
        break;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlDropListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlDropListProc;
        return 0;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        if (add->element != 0)
            break;
        // Disabled takes precedence: a disabled list shows 300838 even while open.
        const u32 art = !FrameIsEnabled(id) ? 300838 : CtlDropListIsOpen(id) ? 134715 : 134713;
        if (!FrameIsValid(id))
            return 0;
        AddArtThirds(id, add->rect, art, 128, 32, 0, add->modelOut);
        // The highlight goes in as a second piece, inset 3 on each side, so a 100 by 30 button
        // gets a 94 by 24 highlight. It passes no model pointer because add->modelOut already went
        // to the button art.
        if (FrameHasMouseFocus(id)) {
            const float4& r = add->rect;
            AddArtWhole(id, {r.x0 + 3, r.y0 + 3, r.x1 - 3, r.y1 - 3}, 134700, 32, 32, 0, nullptr, 14, 0x100000);
        }
        return 0;
    }
    // Both states are read only while content is built, so the content must be rebuilt when either
    // changes or the old art and text colour would stay.
    case FRAME_MSG_ENABLE:
    case FRAME_MSG_MOUSE_FOCUS:
        FrameContentInvalidate(id);
        break;
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {14, 9, 36, 11};
        return 0;
    case FRAME_MSG_GAMEPAD_POINTER: {
        auto* msg = (FrameMsgGamepadPointer*)p1;
        float2 size;
        FrameGetGeometry(id, nullptr, &size, nullptr, nullptr);
        // Centres a 20-high pointer vertically and places it inside the 36-wide right margin: a
        // 200 by 40 list gives x = 200 - 30.6 = 169.4 and y = 10. The 36 should change together
        // with the margin above.
        msg->point = {size.x - 36 * 0.85f, (size.y - 20) / 2};
        return 0;
    }
    // Names UiCtlDropListFrameProc as the popup's procedure, which is how the open list gets its
    // own background and margins.
    case CTL_DROPLIST_MSG_GET_POPUP_INFO:
        if (p2)
            *(CtlDropListPopupInfo*)p2 = {UiCtlDropListFrameProc, 4, -4, 5, -5};
        return 0;
    case CTL_DROPLIST_MSG_ADD_TEXT: {
        const auto* t = (const FrameMsgText*)p1;
        // The sender's layout and font flags are kept and only added to; the colour alone shows
        // the enabled state.
        const u32 colour = FrameIsEnabled(id) ? 0xFFFFFFFF : 0xFFA0A0A0;
        FrameContentAddText(id, t->text, t->charCount, &t->rect, t->layoutFlags | 0x4, FRAME_TEXT_STYLE_DEFAULT,
                            t->fontFlags | 0x10, &colour, t->params, t->models, 6);
        return 0;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// Skins the popup on top of UiCtlListProc: only element 0, the background, is drawn here, and
// other elements fall through to the list.
u32 UiCtlDropListFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = UiCtlListProc;
        return 0;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        if (add->element != 0)
            break;
        AddArtWhole(id, add->rect, 134714, 32, 32, add->layer, add->modelOut);
        return 0;
    }
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {4, 4, 4, 2};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlSliderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlSliderProc;
        return 0;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        const bool enabled = FrameIsEnabled(id) != 0;
        // Element 1 is drawn in thirds and element 2 as one whole image; each has separate art for
        // the disabled state, hence the rebuild on FRAME_MSG_ENABLE.
        if (add->element == 1) {
            AddArtThirds(id, add->rect, enabled ? 134729 : 205451, 32, 16, add->layer, add->modelOut);
            return 0;
        }
        if (add->element == 2) {
            AddArtWhole(id, add->rect, enabled ? 134730 : 205452, 32, 32, add->layer, add->modelOut);
            return 0;
        }
        break;
    }
    case FRAME_MSG_ENABLE:
        FrameContentInvalidate(id);
        break;
    case CTL_SLIDER_MSG_GET_METRICS:
        if (p1)
            *(CtlSliderMetrics*)p1 = {16, 32, 32};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// Returns 1 when the list's vertical centre has a larger y than its parent's. With a parent at
// mapped y 100 and height 20 (centre 110), a list at y 120 and height 60 (centre 150) gives 1, and
// one at y 40 (centre 70) gives 0. Equal centres or no parent give 0.
int UiCtlEditListIsFlipped(FrameId listId) {
    const FrameId parent = FrameGetParent(listId);
    if (!parent)
        return 0;
    float2 listPos, listSize, parentPos, parentSize;
    FrameGetGeometry(listId, &listPos, &listSize, nullptr, nullptr);
    FrameGetGeometry(parent, &parentPos, &parentSize, nullptr, nullptr);
    // The parent's position is in its own parent's client space; the list's is in the parent's.
    float2 mapped;
    FrameMapPoint(&mapped, FrameGetParent(parent), &parentPos, parent);
    return parentSize.y / 2 + mapped.y < listSize.y / 2 + listPos.y ? 1 : 0;
}

// Builds on UiCtlViewProc, so the edit list also gets the skinned scroll bar. Art and margins both
// ask UiCtlEditListIsFlipped and must agree, or the content would sit off-centre in the mirrored
// frame.
u32 UiCtlEditListFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = UiCtlViewProc;
        return 0;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        if (add->element != 0)
            break;
        float4 rect = add->rect;
        // Swapping y0 and y1 mirrors the art vertically: a rectangle from y 10 to 50 is passed as
        // 50 to 10. It works on a copy, so the message's rectangle stays as sent.
        if (UiCtlEditListIsFlipped(id))
            rect = {rect.x0, rect.y1, rect.x1, rect.y0};
        AddArtThirds(id, rect, 142998, 32, 32, add->layer, add->modelOut);
        return 0;
    }
    // The 4 and 2 in the y margins trade places with the mirrored art; the side margins stay the
    // same.
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = UiCtlEditListIsFlipped(id) ? float4{4, 2, 4, 4} : float4{4, 4, 4, 2};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
