/*
 * Skins the engine's button twice: as the game button, with its own background, check images,
 * label and margins, and as a slanted button whose hit test follows the slant. Each procedure
 * names CtlBtnProc as its base at class creation, answers the messages it changes and passes the
 * rest down. The check images are shared by the game buttons and live from class init to class
 * shutdown. FrameIsValid is tested where the frame may have gone during a call.
 */
#include "Ui/Controls/UiCtlBtn.h"

#include "Ui/Controls/UiCtlPrivate.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Frame/Frame.h"

namespace {

using namespace uictl;

constexpr u32 ART_CHECK = 134699;  // six 21 x 21 check images on 128 x 32
constexpr u32 ART_GLOW = 134700;
constexpr u32 BTN_TEXT_LAYER = 6;

HFrameImageList s_btnCheckImageList = nullptr;

bool Pressed(FrameId id) {
    return CtlBtnGetChecked(id) || CtlBtnGetPushed(id);
}

// The order decides when flags overlap: small comes before everything, then disabled, then ALT_A
// or ALT_B, then ALT_C. A pressed button with both ALT_A and ALT_C gets 195338, and a disabled one
// gets 134703 whatever its ALT style.
u32 BackgroundArt(FrameId id, u32 classFlags, u32 style, bool pressed) {
    const bool enabled = FrameIsEnabled(id) != 0;
    if (classFlags & UI_CTL_BTN_SMALL)
        return !enabled ? 134707 : pressed ? 134708 : 134709;
    if (!enabled)
        return 134703;
    if (style & (UI_CTL_BTN_STYLE_ALT_A | UI_CTL_BTN_STYLE_ALT_B))
        return pressed ? 195338 : 134702;
    if (style & UI_CTL_BTN_STYLE_ALT_C)
        return pressed ? 382137 : 382135;
    return pressed ? 134704 : 134705;
}

void AddArt(FrameId id, const float4& rect, u32 fileId, u32 texOp, u32 layerFlags, u32 layer, HGrModel* modelOut) {
    const ArtPath path(fileId);
    const u32 dims[2] = {32, 32}, pos[2] = {0, 0}, size[2] = {32, 32};
    FrameContentAddArt(id, &rect, path.text, dims, pos, size, texOp, layerFlags, layer, modelOut);
}

}  // namespace

u32 UiCtlBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlBtnProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_btnCheckImageList, "!s_btnCheckImageList");
        // Six images of 21 take 126 of the 128 width, so they fit in one row.
        s_btnCheckImageList = MakeImageList(17, 7, 18, 21, 21, 128, 32, ART_CHECK, 6);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        if (s_btnCheckImageList)
            HandleClose(s_btnCheckImageList);
        s_btnCheckImageList = nullptr;
        return 0;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        if (add->element == 0) {
            // Without the art style nothing is drawn, and the base is not asked either, so no
            // engine background appears.
            if (hdr->style & UI_CTL_BTN_STYLE_ART) {
                const bool pressed = Pressed(id);
                if (!FrameIsValid(id))
                    return 0;
                AddArt(id, add->rect, BackgroundArt(id, hdr->flags, hdr->style, pressed), ART_TEXOP, ART_LAYER_FLAGS,
                       add->layer, add->modelOut);
                // The glow passes no model pointer, so add->modelOut stays with the background.
                if (FrameHasMouseFocus(id))
                    AddArt(id, add->rect, ART_GLOW, 14, 0x100000, add->layer, nullptr);
            }
            return 0;
        }
        if (add->element == 1) {
            const bool checked = add->value != 0;
            // Images 0-3 are the enabled ones: 2 for checked plus 1 for pushed, so checked and
            // pushed gives 3. Disabled boxes use 4 when checked and 5 when not, and ignore the
            // push.
            u32 image;
            if (!FrameIsEnabled(id)) {
                image = checked ? 4 : 5;
            } else {
                const bool pushed = CtlBtnGetPushed(id) != 0;
                if (!FrameIsValid(id))
                    return 0;
                image = (checked ? 2 : 0) + (pushed ? 1 : 0);
            }
            if (s_btnCheckImageList)
                FrameContentAddImage(id, &add->rect, s_btnCheckImageList, image, add->layer, add->modelOut);
            return 0;
        }
        break;
    }
    case FRAME_MSG_GET_MARGINS: {
        if (!(hdr->style & UI_CTL_BTN_STYLE_ART))
            return 0;
        const bool small = (hdr->flags & UI_CTL_BTN_SMALL) != 0;
        float4 m = small ? float4{6, 5, 8, 6} : float4{10, 11, 10, 9};
        // The pressed change moves the label by one unit and keeps the margin sums, so the button
        // does not change size: {10, 11, 10, 9} becomes {11, 10, 9, 10}, still 20 across and 20
        // down.
        if (Pressed(id)) {
            const float4 d = small ? float4{0, -1, 0, 1} : float4{1, -1, -1, 1};
            m = {m.x0 + d.x0, m.y0 + d.y0, m.x1 + d.x1, m.y1 + d.y1};
        }
        *(float4*)p2 = m;
        return 0;
    }
    case FRAME_MSG_MEASURE: {
        // The base must measure first, as the minimum widths only raise its result: with
        // UI_CTL_BTN_MIN_100, 80 becomes 100 and 130 stays. With both flags 120 wins.
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        auto* msg = (FrameMsgMeasure*)p1;
        if (FrameIsValid(id) && msg->size) {
            if (hdr->flags & UI_CTL_BTN_MIN_100)
                msg->size->x = std::max(msg->size->x, 100.0f);
            if (hdr->flags & UI_CTL_BTN_MIN_120)
                msg->size->x = std::max(msg->size->x, 120.0f);
        }
        return result;
    }
    case CTLBTN_MSG_DRAW_LABEL: {
        const auto* t = (const FrameMsgText*)p1;
        const u32 colour = (!FrameIsEnabled(id) || (t->extra & 1)) ? 0xFFA0A0A0 : 0xFFFFFFFF;
        FrameContentAddText(id, t->text, t->charCount, &t->rect, t->layoutFlags | 0x40, FRAME_TEXT_STYLE_DEFAULT,
                            t->fontFlags, &colour, t->params, t->models, BTN_TEXT_LAYER);
        return 0;
    }
    case CTLBTN_MSG_GET_METRICS: {
        auto* m = (CtlBtnMetrics*)p2;
        *m = {18, 18, 4, 0, 0, 0, 0, 0};
        return 0;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// A, B and C give the dividing line's start, slope and side for each corner. In a 100 x 100 button
// with corner 0 and t = 0.5 the line is y/h = x/w: (20, 80) gives d = 0.6 and hits, (80, 20) gives
// -0.6 and misses. A larger t widens the hit area at every corner. A point on the line counts for
// corners 2 and 3 only. The first test keeps the table index in range and prevents a division by
// zero.
bool UiCtlAngledBtnHit(float x, float y, float w, float h, u32 corner, float t) {
    static const float A[4] = {0, 1, 1, 0}, B[4] = {1, -1, -1, 1}, C[4] = {1, 1, -1, -1};
    if (corner > 3 || w <= 0 || h <= 0)
        return false;
    const float d = y / h - (A[corner] - 2 * C[corner] * (t - 0.5f) + (x / w) * (B[corner] * h / w));
    return C[corner] > 0 ? d > 0 : d <= 0;
}

u32 UiCtlAngledBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* msg = (FrameMsgClassCreate*)p1;
        *msg->baseProc = CtlBtnProc;
        *msg->baseCreateParam = nullptr;
        return 0;
    }
    case FRAME_MSG_HIT_TEST_CLIENT: {
        const auto* msg = (const FrameMsgHitTest*)p1;
        // These values stand when no handler fills in the slant. If the frame is gone after the
        // message, the result is left unwritten.
        UiCtlAngledSlant slant{0, 0.5f};
        FrameSendMessage(id, UI_CTL_ANGLED_MSG_GET_SLANT, &slant, nullptr);
        if (!FrameIsValid(id))
            return 0;
        *msg->result = UiCtlAngledBtnHit(msg->x, msg->y, msg->width, msg->height, slant.corner, slant.offset) ? 1 : 0;
        return 0;
    }
    case CTLBTN_MSG_GET_METRICS: {
        auto* m = (CtlBtnMetrics*)p2;
        m->imageMode = 1;
        m->marginLeft = m->marginTop = m->marginRight = m->marginBottom = 0;
        return 0;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
