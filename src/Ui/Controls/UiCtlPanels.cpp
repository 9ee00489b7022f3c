// Panel background, separator line, hint box and title text.
#include "Ui/Controls/UiCtlBtn.h"

#include "Ui/Controls/UiCtlPrivate.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

namespace {

using namespace uictl;

// Shared by the hint boxes of the class: made on FRAME_MSG_CLASS_INIT, closed on
// FRAME_MSG_CLASS_SHUTDOWN.
HFrameImageList s_closeStandardImgList = nullptr;
HFrameImageList s_closeWarningImgList = nullptr;
HFrameImageList s_closeThirdImgList = nullptr;

// The hit test reports this zone, and FRAME_MSG_NC_HOT finds it again as bit 1 << 2 of its mask.
constexpr u32 HINT_ZONE_CLOSE = 2;

// Builds the art path from the file id and adds one rectangle of that art. A model handed back
// through modelOut is the caller's to close, as UiCtlSeparatorProc does.
void AddArtRect(FrameId id, const float4& rect, u32 fileId, const u32 dims[2], const u32 pos[2], const u32 size[2],
                u32 texOp, u32 layer, HGrModel* modelOut) {
    const ArtPath path(fileId);
    FrameContentAddArt(id, &rect, path.text, dims, pos, size, texOp, ART_LAYER_FLAGS, layer, modelOut);
}

}  // namespace

// Draws the panel's stretched border and sets its margins, both chosen by the frame's flags, and
// then lets the base procedure run.
u32 UiCtlPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    const u32 flags = hdr->flags;
    switch (hdr->msgId) {
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        const u32 dims[2] = {32, 32};
        // With bit 0 the panel draws in layer 9 alone, whose dirty bit is 1 << 9 = 0x200, and
        // leaves the margins to the base.
        if (flags & 0x1) {
            if (msg->dirtyLayers & 0x200) {
                const ArtPath path(144524);
                FrameContentAddArtBorderThirds(id, &msg->frameRect, path.text, dims, 9, ART_LAYER_FLAGS, 9, nullptr);
            }
        } else if (msg->dirtyLayers & 0x1) {
            u32 art = 134698, texOp = ART_TEXOP;
            // The order of the tests is the priority: flags 0x6 hold both 0x2 and 0x4 and give
            // 134696.
            if (flags & 0x8)
                art = 156340, texOp = 4;
            else if (flags & 0x2)
                art = 134696;
            else if (flags & 0x4)
                art = 134697;
            else if (flags & 0x10)
                art = 191395;
            const ArtPath path(art);
            HGrModel model = nullptr;
            // The model is requested only for flag 0x20; otherwise it stays null and the tint
            // below is skipped.
            FrameContentAddArtBorderThirds(id, &msg->frameRect, path.text, dims, texOp, ART_LAYER_FLAGS, 0,
                                           (flags & 0x20) ? &model : nullptr);
            if (model) {
                const u32 tint = 0x80FFFFFF;
                GrModelSetColor(model, &tint);
                HandleClose(model);
            }
        }
        break;
    }
    case FRAME_MSG_GET_MARGINS:
        if (!(flags & 0x1))
            *(float4*)p2 = (flags & 0x8) ? float4{4, 9, 4, 10} : float4{6, 4, 6, 4};
        break;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlSeparatorProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    const u32 style = hdr->style;
    // The scale is asked for only once the frame system is initialized; before that the sizes are
    // taken unscaled.
    const float s = FrameIsInitialized() ? FrameGetUiScale() : 1.0f;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
        break;
    case FRAME_MSG_GET_MARGINS:
        // At a scale of 2 a thin horizontal line keeps 6 below and 8 above, a vertical one 6 on
        // each side. The answer returns at once, so the base cannot replace it.
        if (style & UI_CTL_SEPARATOR_THICK)
            *(float4*)p2 = {0, 0, 0, 0};
        else if (style & UI_CTL_SEPARATOR_VERTICAL)
            *(float4*)p2 = {3 * s, 0, 3 * s, 0};
        else
            *(float4*)p2 = {0, 3 * s, 0, 4 * s};
        return 0;
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        const float thickness = (style & UI_CTL_SEPARATOR_THICK) ? 12 * s : s;
        // The size along the line is 0, so the separator asks only for its thickness and its
        // length has to come from the layout.
        if (msg->size)
            *msg->size = (style & UI_CTL_SEPARATOR_VERTICAL) ? float2{thickness, 0} : float2{0, thickness};
        return 0;
    }
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        if (!(msg->dirtyLayers & 0x1))
            break;
        float4 r = msg->clientRect;
        ASSERT_MSG(MathRectIsValid(&r), "MathRectIsValid(rect)");
        // A vertical line is first laid out as a horizontal one, by exchanging width and height
        // about the lower left corner: {3, 0, 4, 100} becomes {3, 0, 103, 1}. The transform below
        // then turns the model upright.
        if (style & UI_CTL_SEPARATOR_VERTICAL)
            r = {r.x0, r.y0, r.x0 + (r.y1 - r.y0), r.y0 + (r.x1 - r.x0)};
        HGrModel model = nullptr;
        if (style & UI_CTL_SEPARATOR_THICK) {
            // Applied after the exchange above, so the extra 7 and 8 lengthen the line in either
            // direction.
            r = {r.x0 - 7, r.y0, r.x1 + 8, r.y1};
            const ArtPath path(294789);
            const u32 dims[2] = {32, 16};
            const float4 insets{5, 0, 5, 0};
            FrameContentAddArtBorder(id, &r, &insets, path.text, dims, ART_TEXOP, ART_LAYER_FLAGS, 0, &model);
        } else {
            const u32 dims[2] = {32, 4}, pos[2] = {0, 0}, size[2] = {32, 1};
            AddArtRect(id, r, (style & UI_CTL_SEPARATOR_SECOND) ? 329728 : 143760, dims, pos, size, ART_TEXOP, 0, &model);
        }
        if (model) {
            if (style & UI_CTL_SEPARATOR_VERTICAL) {
                // Exchanges the axes about the frame's origin.
                static const float row0[4] = {0, 1, 0, 0.5f}, row1[4] = {1, 0, 0, 0.5f}, row2[4] = {0, 0, 1, 0};
                // Built on a pushed world transform and popped once the model has been given it,
                // so that later drawing does not inherit the exchanged axes. The rows send a point
                // (10, 2) to (2.5, 10.5).
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformIdentity(GR_TRANSFORM_WORLD);
                GrTransformMultiply(GR_TRANSFORM_WORLD, row0, row1, row2);
                GrModelSetTransform(model, 0);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
            }
            HandleClose(model);
        }
        break;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// Draws the hint box and, with UI_CTL_HINT_CLOSE, a close button that is no child frame but an
// image in a layer plus a zone of the hit test.
u32 UiCtlHintProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    const u32 flags = hdr->flags;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        // The asserts hold as long as each class initialization is paired with a shutdown, which
        // sets the lists back to null.
        ASSERT_MSG(!s_closeStandardImgList, "!s_closeStandardImgList");
        ASSERT_MSG(!s_closeWarningImgList, "!s_closeWarningImgList");
        s_closeStandardImgList = MakeImageList(0, 7, 18, 16, 16, 32, 16, 151818, 2);
        s_closeWarningImgList = MakeImageList(0, 7, 18, 16, 16, 32, 16, 151820, 2);
        s_closeThirdImgList = MakeImageList(0, 7, 18, 16, 16, 32, 16, 151820, 2);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        for (HFrameImageList* list : {&s_closeStandardImgList, &s_closeWarningImgList, &s_closeThirdImgList}) {
            if (*list)
                HandleClose(*list);
            *list = nullptr;
        }
        return 0;
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        const float4& r = msg->frameRect;
        if (msg->dirtyLayers & 0x2) {
            // Warning wins over third when both flags are set; the close button's list below is
            // chosen in the same order, so the two match.
            const u32 art = (flags & UI_CTL_HINT_WARNING) ? 151819 : (flags & UI_CTL_HINT_THIRD) ? 344369 : 151817;
            AddArtThirds(id, r, art, 32, 32, 1);
        }
        // The button has a layer apart from the background, so a change of its hot state redraws
        // just the button.
        if ((msg->dirtyLayers & 0x4) && (flags & UI_CTL_HINT_CLOSE)) {
            HFrameImageList list = (flags & UI_CTL_HINT_WARNING) ? s_closeWarningImgList
                                   : (flags & UI_CTL_HINT_THIRD) ? s_closeThirdImgList
                                                                 : s_closeStandardImgList;
            const u32 image = (msg->trackElement == HINT_ZONE_CLOSE || msg->clickElement == HINT_ZONE_CLOSE) ? 1 : 0;
            // A 16 by 16 square, 2 from the right edge and 10 below the top: in a 100 by 60 box it
            // is {82, 34, 98, 50}. FRAME_MSG_HIT_TEST repeats these offsets, so change both
            // together.
            const float4 rect{r.x1 - 18, r.y1 - 26, r.x1 - 2, r.y1 - 10};
            if (list)
                FrameContentAddImage(id, &rect, list, image, 2, nullptr);
        }
        break;
    }
    // With the close button the top margin grows to 26, which keeps the content below the button's
    // lower edge.
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {10, 12, 10, (flags & UI_CTL_HINT_CLOSE) ? 26.0f : 12.0f};
        return 0;
    case FRAME_MSG_HIT_TEST:
        if (flags & UI_CTL_HINT_CLOSE) {
            const auto* msg = (const FrameMsgHitTest*)p1;
            const float x = msg->x, y = msg->y, w = msg->width, h = msg->height;
            // The right and upper edges are excluded: in a box 100 wide, x = 82 hits and x = 98
            // does not. Points outside the button go on to the base.
            if (w - 18 <= x && x < w - 2 && h - 26 <= y && y < h - 10) {
                *msg->result = (int)HINT_ZONE_CLOSE;
                return 0;
            }
        }
        break;
    case FRAME_MSG_NC_HOT:
        if (((const FrameMsgNcHot*)p1)->changedMask & (1u << HINT_ZONE_CLOSE))
            FrameContentInvalidateLayers(id, 0x4);
        break;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// A text control with a title background: CtlTextProc is the base, and the messages not answered
// here reach it.
u32 UiCtlTitleProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        if (msg->dirtyLayers & 0x4)
            AddArtThirds(id, msg->frameRect, 164469, 512, 32, 2);
        break;
    }
    // Each message sent here may run code that destroys the frame, so validity is tested before
    // the next call.
    case FRAME_MSG_POST_CREATE: {
        u32 colour = 0xFFFFFFFF;
        FrameSendMessage(id, CTLTEXT_MSG_SET_COLOR, &colour, nullptr);
        if (FrameIsValid(id))
            FrameSendMessage(id, CTLTEXT_MSG_SET_FONT_FLAGS, CtlArg(16), nullptr);
        if (FrameIsValid(id))
            FrameSetTextStyle(id, 8);
        break;
    }
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {12, 8, 12, 8};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
