/*
 * Draws a framed box with an optional fill and close button, wraps a small button in such a box,
 * and shows one of a fixed set of mode images. The box keeps its colour in the class parameter: a
 * colour message writes it and invalidates, and the next content update reads it back. The boxed
 * button uses the box as its base class, sends control messages down to its child and passes the
 * child's notifications up to the parent. Image lists are shared between frames, made at class
 * start and closed at class end, so they must exist before drawing can show them.
 */
#include "Ui/Controls/UiCtlTip.h"

#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPrivate.h"
#include "Ui/Controls/UiTip.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Text/Text.h"

#include <algorithm>

namespace {

using namespace uictl;

constexpr u32 ZONE_CLOSE = FRAME_ELEMENT_CLOSE;

HFrameImageList s_closeImgList = nullptr;  // normal, hovered, pressed

u32 TipColour(const FrameMsgHdr* hdr) {
    // The colour is the parameter value itself, not something it points to, so there is nothing to
    // allocate or free.
    return (u32)(unsigned_ptr)*hdr->param;
}

void DrawTip(const FrameMsgHdr* hdr, const FrameMsgContentUpdate* msg) {
    const FrameId id = hdr->frameId;
    const float4& r = msg->frameRect;
    const u32 colour = TipColour(hdr);
    // A zero top byte means no colour: 0x00FF0000 draws no fill, while 0x80FF0000 does. The same
    // test picks the frame art below.
    if ((msg->dirtyLayers & 0x1) && (colour >> 24))
        AddColourQuad(id, {r.x0 + 2, r.y0 + 2, r.x1 - 2, r.y1 - 2}, colour, 0);
    if (msg->dirtyLayers & 0x2)
        AddArtThirds(id, r, (colour >> 24) ? 284000 : 143005, 32, 32, 1);
    if ((msg->dirtyLayers & 0x4) && (hdr->flags & UI_CTL_TIP_CLOSE) && s_closeImgList) {
        // Pressed needs both the pointer and the click on the button, so dragging off it while
        // held shows the normal image again.
        u32 image = 0;
        if (msg->trackElement == ZONE_CLOSE)
            image = msg->clickElement == ZONE_CLOSE ? 2 : 1;
        // This square must match the one in the hit test: in a box 100 wide it spans 80 to 96.
        const float4 rect{r.x1 - 20, r.y1 - 20, r.x1 - 4, r.y1 - 4};
        FrameContentAddImage(id, &rect, s_closeImgList, image, 2, nullptr);
    }
}

// The button of a tip button: the game button with the small skin.
u32 TipButtonProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        auto* msg = (FrameMsgClassCreate*)p1;
        *msg->baseProc = UiCtlBtnProc;
        *msg->baseFlags = UI_CTL_BTN_SMALL;
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

constexpr u32 TIP_BTN_CHILD = 0;

// ---- Mode icon ------------------------------------------------------------------------------------
HFrameImageList s_tipImageList = nullptr;

struct ModeInfo {
    u32 image;
    u32 textId;  // 0: none
};
// Indexed by mode, and the image order differs from the mode order: mode 0 shows image 2. Mode 2
// has an image but no text.
constexpr ModeInfo MODES[UI_MODE_ICONS] = {{2, 79790}, {3, 79878}, {0, 0}, {1, 79792}};

// UI_MODE_ICONS is a legal mode meaning none, and it lies one past the end of MODES. Every lookup
// must therefore be preceded by a range check.
class CModeIcon : public CtlInstance<CModeIcon> {
public:
    static void OnClassInit() {
        ASSERT_MSG(!s_tipImageList, "!s_tipImageList");
        s_tipImageList = MakeImageList(0, 7, 26, 64, 64, 256, 64, 386816, 4);
    }
    static void OnClassExit() {
        ASSERT_MSG(s_tipImageList, "s_tipImageList");
        HandleClose(s_tipImageList);
        s_tipImageList = nullptr;
    }
    // The parameter carries the mode itself. As m_mode starts at none, creating with none returns
    // early and any other mode is stored.
    void OnFrameCreate(void** createParam) { SetMode((u32)(unsigned_ptr)*createParam); }
    u32 OnFrameMessage(u32 msgId, void* p1, void*) {
        if (msgId == UI_CTL_MODE_ICON_MSG_SET_MODE) {
            SetMode((u32)(unsigned_ptr)p1);
        } else if (msgId == UI_CTL_MODE_ICON_MSG_TOOLTIP) {
            if (!p1)
                FrameClearTooltip(m_frameId);
            else if (m_mode < UI_MODE_ICONS && MODES[m_mode].textId)
                SetTooltip();
        }
        return 0;
    }
    void OnFrameContentUpdate(FrameMsgContentUpdate* msg) {
        if (!(msg->dirtyLayers & 0x10) || m_mode >= UI_MODE_ICONS || !s_tipImageList)
            return;
        // The image is kept square and centred: in a 100 by 60 frame the side is 60, x is 20 and y
        // is 0.
        const float side = std::min(msg->width, msg->height);
        const float x = (msg->width - side) / 2, y = (msg->height - side) / 2;
        const float4 rect{x, y, x + side, y + side};
        FrameContentAddImage(m_frameId, &rect, s_tipImageList, MODES[m_mode].image, 4, nullptr);
    }
    u32 OnFrameMeasure(FrameMsgMeasure* msg) {
        if (msg->size) {
            float2 size{64, 64};
            // An offered size of 0 sets no limit, so a width of 40 with a height of 0 gives 40 by
            // 64.
            if (msg->availableWidth > 0)
                size.x = std::min(size.x, msg->availableWidth);
            if (msg->availableHeight > 0)
                size.y = std::min(size.y, msg->availableHeight);
            *msg->size = size;
        }
        return 0;
    }
    void SetMode(u32 mode) {
        ASSERT_MSG(mode <= UI_MODE_ICONS, "icon <= UI_MODE_ICONS");
        if (mode == m_mode)
            return;
        m_mode = mode;
        // A mode change renews the text only where a tooltip is already on; turning it on is left
        // to the tooltip message.
        if (FrameHasTooltip(m_frameId) && m_mode < UI_MODE_ICONS && MODES[m_mode].textId)
            SetTooltip();
        FrameContentInvalidate(m_frameId);
    }

private:
    void SetTooltip() {
        const char16_t* coded = TextEncodeId(MODES[m_mode].textId);
        u32 chars = 0;
        while (coded[chars])
            ++chars;
        // The size is in bytes and includes the terminator: 5 characters give 12 bytes.
        FrameSetTooltip(m_frameId, 0, UiTipTextProc, (void*)coded, (chars + 1) * (u32)sizeof(char16_t));
    }
    u32 m_mode = UI_MODE_ICONS;
};

}  // namespace

u32 UiCtlTipProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_closeImgList, "!s_closeImgList");
        s_closeImgList = MakeImageList(0, 7, 18, 16, 16, 128, 16, 134733, 3);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        if (s_closeImgList)
            HandleClose(s_closeImgList);
        s_closeImgList = nullptr;
        return 0;
    case FRAME_MSG_CONTENT_UPDATE:
        DrawTip(hdr, (const FrameMsgContentUpdate*)p1);
        break;
    // With a close button the last margin grows from 9 to 20, which keeps the content clear of the
    // button.
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {7, 9, 7, (hdr->flags & UI_CTL_TIP_CLOSE) ? 20.0f : 9.0f};
        return 0;
    case FRAME_MSG_HIT_TEST: {
        const auto* msg = (const FrameMsgHitTest*)p1;
        const float x = msg->x, y = msg->y, w = msg->width, h = msg->height;
        // The bounds are half open: at width 100, x of 80 hits and 96 does not.
        if ((hdr->flags & UI_CTL_TIP_CLOSE) && w - 20 <= x && x < w - 4 && h - 20 <= y && y < h - 4)
            *msg->result = (int)ZONE_CLOSE;
        return 0;
    }
    case FRAME_MSG_NC_HOT:
        // Only a change of the close zone matters, and it redraws just the layer that holds the
        // button.
        if (((const FrameMsgNcHot*)p1)->changedMask & (1u << ZONE_CLOSE))
            FrameContentInvalidateLayers(id, 0x4);
        break;
    case UI_CTL_DLG_MSG_SET_COLOR: {
        const u32 colour = *(const u32*)p1;
        if (colour != TipColour(hdr)) {
            *hdr->param = (void*)(unsigned_ptr)colour;
            FrameContentInvalidate(id);
        }
        break;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlTipBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    // Looked up anew for each message, and 0 until the create case has made the child, so later
    // uses test it.
    const FrameId button = id ? FrameGetChild(id, TIP_BTN_CHILD) : 0;
    if (hdr->msgId >= FRAME_MSG_EX)
        return button ? FrameSendMessage(button, hdr->msgId, p1, p2) : 0;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = UiCtlTipProc;
        return 0;
    case FRAME_MSG_CREATE: {
        void* createParam = p1 ? *(void**)p1 : nullptr;
        // The low 12 style bits are replaced and the rest inherited: 0x40123 becomes 0x40280.
        FrameCreate(id, (hdr->style & ~0xFFFu) | 0x280, TIP_BTN_CHILD, TipButtonProc, createParam, nullptr);
        break;
    }
    case FRAME_MSG_ENABLE: {
        const int enabled = p1 ? 1 : 0;
        if (button)
            FrameEnable(button, enabled);
        if (!FrameIsValid(id))
            return 0;
        // The child is fetched again because enabling it may have run code that removed it.
        for (FrameId f : {id, FrameGetChild(id, TIP_BTN_CHILD)}) {
            if (f)
                FrameSetMouseFlags(f, enabled ? 0x11 : 0, 0xFFFFFFFF);
        }
        break;
    }
    case FRAME_MSG_GET_MARGINS: {
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        // Each side is drawn in by 2 from the base's answer, so 7, 9, 7, 9 becomes 5, 7, 5, 7.
        float4& m = *(float4*)p2;
        m = {m.x0 - 2, m.y0 - 2, m.x1 - 2, m.y1 - 2};
        return result;
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        if (button && msg->size) {
            const float2 available{msg->availableWidth, msg->availableHeight};
            FrameMeasureIn(msg->size, button, &available);
        }
        return 0;
    }
    case FRAME_MSG_NOTIFY: {
        const auto* n = (const FrameMsgNotify*)p1;
        // The sender is checked so that only the button's own notifications travel up.
        if (n->notifyId >= FRAME_NOTIFY_EX && n->frameId == button)
            FrameNotifyParent(id, n->notifyId, n->p1, n->p2);
        // The parent may destroy this frame while handling the notification.
        if (!FrameIsValid(id))
            return 0;
        break;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlModeIconProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return CModeIcon::FrameProc(hdr, p1, p2);
}

void UiCtlModeIconSetMode(FrameId frameId, u32 mode) {
    FrameSendMessage(frameId, UI_CTL_MODE_ICON_MSG_SET_MODE, CtlArg(mode), nullptr);
}
