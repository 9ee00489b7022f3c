// Skins of the page control, selectable text, the label, the list and the menu-style button.
#include "Ui/Controls/UiCtlBtn.h"

#include "Ui/Controls/UiCtlPrivate.h"

#include "Engine/Controls/Controls.h"
#include "Ui/Services/UiArt.h"

namespace {

using namespace uictl;

constexpr u32 SKIN_TEXT_LAYER = 6;
constexpr u32 COLOUR_NORMAL = 0xFFF0F0F0, COLOUR_DISABLED = 0xFFA0A0A0, COLOUR_SELECTED = 0xFFFFEAB8;
constexpr u32 TEXT_STYLE_LABEL = 8;

// Sends a message whose answer is a u32 written through p2. The value starts at 0, so an
// unanswered query reads as 0. Callers test FrameIsValid afterwards, because the handler may have
// destroyed the frame.
u32 Query(FrameId id, u32 msgId) {
    u32 value = 0;
    FrameSendMessage(id, msgId, nullptr, &value);
    return value;
}

// Layout and font flags are passed separately from the text record, so that callers can add bits
// without changing the sender's record.
void AddSkinText(FrameId id, const FrameMsgText* t, u32 layoutFlags, u32 fontFlags, u32 colour) {
    FrameContentAddText(id, t->text, t->charCount, &t->rect, layoutFlags, FRAME_TEXT_STYLE_DEFAULT, fontFlags, &colour,
                        t->params, t->models, SKIN_TEXT_LAYER);
}

// Draws a square cut out of square art. With artSize 64, x 32, y 0 and size 32 it takes one
// quarter of the picture.
void AddArtRegion(FrameId id, const float4& rect, u32 fileId, u32 artSize, u32 x, u32 y, u32 size, u32 layer,
                  HGrModel* modelOut) {
    // Kept as a named local so that the path text outlives the draw call that reads it.
    const ArtPath path(fileId);
    const u32 dims[2] = {artSize, artSize}, pos[2] = {x, y}, extent[2] = {size, size};
    FrameContentAddArt(id, &rect, path.text, dims, pos, extent, ART_TEXOP, ART_LAYER_FLAGS, layer, modelOut);
}

}  // namespace

u32 UiCtlPageProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlPageProc;
        return 0;
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {0, 0, 0, 0};
        return 0;
    // A null p1 gets the panel and tab procedures with their spacing; any other p1 gets a record
    // of nulls and zeros.
    case CTL_PAGE_MSG_GET_METRICS:
        if (p2)
            *(CtlPageMetrics*)p2 = p1 ? CtlPageMetrics{nullptr, nullptr, 0, 0, 0, 0, 0}
                                      : CtlPageMetrics{UiCtlPagePanelProc, UiCtlPageTabProc, 8, 0, -2, 26, 0};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlPageTabProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    // Swallowed so that the base button adds no content of its own; the tab's art is added on the
    // content update instead.
    case FRAME_MSG_CONTENT_ADD:
        return 0;
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        // Bit 0 stands for layer 0, the layer the art is added to. Drawing on other updates would
        // add the art again while the old one is still there.
        if (msg->dirtyLayers & 0x1) {
            const u32 checked = CtlBtnGetChecked(id);
            if (!FrameIsValid(id))
                return 0;
            AddArtThirds(id, msg->frameRect, checked ? 134721 : 134722, 32, 32, 0);
        }
        break;
    }
    // The vertical margins add up to 16 in both states (4 + 12 and 2 + 14), so checking a tab
    // moves its label by 2 without changing the room it takes.
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = CtlBtnGetChecked(id) ? float4{16, 4, 16, 12} : float4{16, 2, 16, 14};
        return 0;
    case CTLBTN_MSG_DRAW_LABEL: {
        const auto* t = (const FrameMsgText*)p1;
        AddSkinText(id, t, t->layoutFlags | 0x40, t->fontFlags, FrameIsEnabled(id) ? 0xFFFFFFFF : COLOUR_DISABLED);
        return 0;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlPagePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        // The panel art goes on layer 0 when that layer is dirty, and the base then still handles
        // the update.
        if (msg->dirtyLayers & 0x1)
            AddArtThirds(id, msg->frameRect, 134720, 32, 32, 0);
        break;
    }
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {8, 8, 8, 12};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlTextSelectableProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlTextSelectableProc;
        return 0;
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {1, 0, 1, 2};
        return 0;
    case CTL_TEXTSELECTABLE_MSG_TEXT:
    case CTL_TEXTSELECTABLE_MSG_NUMBER_TEXT: {
        const auto* t = (const FrameMsgText*)p1;
        // The selection is asked for before anything is drawn, since the query may end the frame's
        // life.
        const u32 selected = Query(id, CTL_TEXTSELECTABLE_MSG_IS_SELECTED);
        if (!FrameIsValid(id))
            return 0;
        // Disabled wins over selected: a selected entry in a disabled control is still drawn grey.
        const u32 colour = !FrameIsEnabled(id) ? COLOUR_DISABLED : selected ? COLOUR_SELECTED : COLOUR_NORMAL;
        // Number text gets the same font flag 0x10 as ordinary text, plus bit 0x1.
        const u32 extra = hdr->msgId == CTL_TEXTSELECTABLE_MSG_TEXT ? 0x10 : 0x11;
        AddSkinText(id, t, t->layoutFlags | 0x4, t->fontFlags | extra, colour);
        return 0;
    }
    case CTL_TEXTSELECTABLE_MSG_BACKGROUND: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        // 0x20 is bit 5, matching layer 5 in the draw call below. A clean layer is left alone, and
        // the base is not called in either case.
        if (msg->dirtyLayers & 0x20) {
            const u32 selected = Query(id, CTL_TEXTSELECTABLE_MSG_IS_SELECTED);
            // The second query is skipped if the first one destroyed the frame; the test below
            // then covers both queries.
            const u32 selectable = FrameIsValid(id) ? Query(id, CTL_TEXTSELECTABLE_MSG_IS_SELECTABLE) : 0;
            if (!FrameIsValid(id))
                return 0;
            // The mouse highlight needs a selectable entry as well as mouse focus, so plain text
            // does not react to the pointer.
            UiArtDrawSelection(id, &msg->frameRect, 5, selected ? 1 : 0, selectable && FrameHasMouseFocus(id), nullptr);
        }
        return 0;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlLabelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_POST_CREATE:
        FrameSetTextStyle(id, TEXT_STYLE_LABEL);
        break;
    case FRAME_MSG_GET_MARGINS: {
        // With the pad style, half the font height is added at both vertical ends: a height of 12
        // gives 6 and 6. Without it the pad is 0. The message then continues to the base.
        const float pad = (hdr->style & UI_CTL_LABEL_PAD) ? FrameGetFontHeight(id) / 2 : 0;
        *(float4*)p2 = {0, pad, 0, pad};
        break;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlListProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlListProc;
        return 0;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        // Element 1 is replaced by the selection art; other elements are left to the base list.
        if (add->element != 1)
            break;
        const float4& r = add->rect;
        // The highlight reaches past the entry by 3 and 5 horizontally and by 1 at both vertical
        // edges: {10, 10, 50, 20} becomes {7, 9, 55, 21}.
        const float4 rect{r.x0 - 3, r.y0 - 1, r.x1 + 5, r.y1 + 1};
        UiArtDrawSelection(id, &rect, 4, 1, 0, add->modelOut);
        return 0;
    }
    case CTL_LIST_MSG_GET_METRICS:
        if (p2)
            *(CtlListMetrics*)p2 = {UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
        return 0;
    case CTL_LIST_MSG_TEXT:
    case CTL_LIST_MSG_TEXT_DISABLED:
    case CTL_LIST_MSG_TEXT_SELECTED: {
        const auto* t = (const FrameMsgText*)p1;
        // The message id itself carries the state, so no query is needed; the last branch can only
        // be the selected text.
        const u32 colour = hdr->msgId == CTL_LIST_MSG_TEXT            ? COLOUR_NORMAL
                           : hdr->msgId == CTL_LIST_MSG_TEXT_DISABLED ? COLOUR_DISABLED
                                                                      : COLOUR_SELECTED;
        AddSkinText(id, t, t->layoutFlags, t->fontFlags | 0x10, colour);
        return 0;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// The base is the skinned UiCtlBtnProc rather than an engine control, so whatever is not answered
// here, such as the label, gets that button's treatment.
u32 UiCtlMenuBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = UiCtlBtnProc;
        return 0;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        // Pushed art takes precedence over hover art. An idle button adds nothing, and returning 0
        // keeps the base from drawing its own background there.
        if (add->element == 0) {
            const u32 pushed = CtlBtnGetPushed(id);
            if (!FrameIsValid(id))
                return 0;
            if (pushed)
                AddArtThirds(id, add->rect, 134698, 32, 32, 0, add->modelOut);
            else if (FrameHasMouseFocus(id))
                AddArtThirds(id, add->rect, 134696, 32, 32, 0, add->modelOut);
            return 0;
        }
        // The mark is added when the button is checked; unchecked, the element is still swallowed.
        if (add->element == 1) {
            const u32 checked = CtlBtnGetChecked(id);
            if (!FrameIsValid(id))
                return 0;
            if (checked)
                AddArtRegion(id, add->rect, 157942, 64, 32, 0, 32, 4, add->modelOut);
            return 0;
        }
        break;
    }
    // Margins total 20 on both axes in either state, so pushing shifts the content by 2 on each
    // axis and the button keeps its size.
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = CtlBtnGetPushed(id) ? float4{12, 8, 8, 12} : float4{10, 10, 10, 10};
        return 0;
    case CTLBTN_MSG_GET_METRICS:
        if (p2)
            *(CtlBtnMetrics*)p2 = {32, 32, 8, 0, 0, 0, 0, 0};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
