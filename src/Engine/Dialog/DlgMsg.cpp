// The message box.
#include "Engine/Dialog/DlgMsg.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/Event.h"

#include <algorithm>

namespace {

// Runs a modal message box built from its style bits: an optional icon, a scrolling text, one to
// three buttons and an optional check box. Creation makes the children, and the step after it adds
// classes to them. Measuring and layout share Arrange, so both see the same geometry.
// Notifications from the children are translated for the box's parent, and a button or a text
// anchor also closes the box unless the style keeps it open. The icon images come from one image
// list shared by all boxes.
constexpr u32 BTN_DEFAULT = 0x444300;  // Enter
constexpr u32 BTN_ESCAPE = 0x442300;   // Escape
constexpr u32 BTN_NEITHER = 0x440300;
constexpr u32 BTN_BOTH = 0x446300;     // a single button answers both
constexpr u32 CHECK = 0x10300;
// Arrange places the buttons in this order with the same flags, so reordering the array moves them
// on the box.
constexpr u32 BUTTONS[] = {DLG_MSG_CHILD_BTN2, DLG_MSG_CHILD_BTN5, DLG_MSG_CHILD_BTN4, DLG_MSG_CHILD_BTN6};

// A duplicate owned here, null until DlgMsgSetImageList gets a list and again after quit. A box
// created meanwhile has an icon frame without an image.
HFrameImageList s_imageList = nullptr;

void OnQuit(const EventInfo*, const void*) {
    HandleCloseSafe(s_imageList);
    // Cleared after closing, so that a later call cannot use or close the old handle again.
    s_imageList = nullptr;
}

// Shared by creation, arranging and measuring, so the icon frame and the room for it always go
// together.
bool HasIcon(u32 style) {
    return (style & (DLG_MSG_STYLE_ICON_0 | DLG_MSG_STYLE_ICON_1 | DLG_MSG_STYLE_ICON_2)) != 0;
}

void Button(FrameId id, u32 code, u32 style) {
    FrameCreate(id, style, code, CtlBtnProc, nullptr, nullptr);
}

// Builds the children that the style asks for. The buttons get no labels here; those arrive by
// message.
void Create(FrameId id, u32 style, const DlgMsgCreate* create) {
    if (HasIcon(style))
        FrameCreate(id, 0, DLG_MSG_CHILD_ICON, CtlImgProc, nullptr, nullptr);
    CtlViewChild content{0, CtlTextMlProc, nullptr};
    // The text is the view's content, so it has to be reached through CtlViewGetContent. The style
    // includes CTL_VIEW_STYLE_SCROLL_ON_RIGHT and no horizontal bar: long text scrolls vertically
    // and is measured at the width available.
    FrameCreate(id, 0x20300, DLG_MSG_CHILD_TEXT, CtlViewProc, &content, nullptr);
    // The pair 5 and 2 wins over every other combination: with all four bits set, 6 and 4 are not
    // made.
    if ((style & DLG_MSG_STYLE_BTN_5) && (style & DLG_MSG_STYLE_BTN_2)) {
        Button(id, DLG_MSG_CHILD_BTN5, BTN_DEFAULT);
        Button(id, DLG_MSG_CHILD_BTN2, BTN_ESCAPE);
    } else if ((style & DLG_MSG_STYLE_BTN_6) && (style & DLG_MSG_STYLE_BTN_4)) {
        Button(id, DLG_MSG_CHILD_BTN6, BTN_DEFAULT);
        if (style & DLG_MSG_STYLE_BTN_2) {
            Button(id, DLG_MSG_CHILD_BTN4, BTN_NEITHER);
            Button(id, DLG_MSG_CHILD_BTN2, BTN_ESCAPE);
        } else {
            Button(id, DLG_MSG_CHILD_BTN4, BTN_ESCAPE);
        }
    } else {
        // All other combinations get a single button, 5 if its bit is set and 2 otherwise. A style
        // without button bits thus still has a way to close the box.
        Button(id, (style & DLG_MSG_STYLE_BTN_5) ? DLG_MSG_CHILD_BTN5 : DLG_MSG_CHILD_BTN2, BTN_BOTH);
    }
    if (style & DLG_MSG_STYLE_BTN_CHECK)
        FrameCreate(id, CHECK, DLG_MSG_CHILD_CHECK, CtlBtnProc, nullptr, nullptr);
    if (create && create->codedText)
        if (const FrameId view = FrameGetChild(id, DLG_MSG_CHILD_TEXT))
            if (const FrameId text = CtlViewGetContent(view))
                CtlTextMlSetText(text, create->codedText);
    const FrameId icon = FrameGetChild(id, DLG_MSG_CHILD_ICON);
    if (icon && s_imageList) {
        // If several icon bits are set, 2 wins, then 0, then 1.
        const u32 index = (style & DLG_MSG_STYLE_ICON_2) ? 2 : (style & DLG_MSG_STYLE_ICON_0) ? 0 : 1;
        float2 dims{0, 0}, texDims{0, 0}, texPos{0, 0};
        FrameImageListGetImageDims(&dims, s_imageList);
        HGrMaterial material = FrameImageListGetImage(s_imageList, index, &texDims, &texPos);
        CtlImgSetImage(icon, material, dims, texDims, texPos);
        // The handle from FrameImageListGetImage is released here, and not before CtlImgSetImage
        // has used it.
        HandleCloseSafe(material);
    }
}

// A label for a button that this style did not make is ignored, so callers need not know which
// ones exist.
void SetLabel(FrameId id, u32 code, const char16_t* coded) {
    if (const FrameId button = FrameGetChild(id, code))
        CtlBtnSetText(button, coded);
}

// The layout's steps, placing (measure null) or measuring into *measure.
void Arrange(FrameId id, u32 style, float4 m, float2* measure) {
    // place and shrink choose between measuring and placing. Put new steps through them, or the
    // measured size and the real layout drift apart. m is a copy, and each step leaves the next
    // one a smaller rectangle.
    auto place = [&](FrameId child, u32 flags, FrameMarginsParams* p) {
        if (measure)
            FrameMarginsMeasure(child, flags, &m, measure, p);
        else
            FrameMarginsPlace(child, flags, &m, p);
    };
    auto shrink = [&](float amount, u32 edge) {
        if (measure)
            FrameMarginsPlaceShrink(amount, edge, &m, measure);
        else
            FrameMarginsShrink(amount, edge, &m);
    };
    float tallest = 0;
    for (u32 code : BUTTONS) {
        const FrameId button = FrameGetChild(id, code);
        if (!button)
            continue;
        // Fixes the width at 120 and lets the button choose its height, which comes back in
        // outHeight.
        FrameMarginsParams p{FrameMarginsParams::INPUT_WIDTH, 120, 0, 0, 0, 0, 0};
        place(button, 0x89, &p);
        tallest = std::max(tallest, p.outHeight);
    }
    // The buttons share one strip, so the room is taken once, by the tallest: heights of 28 and 32
    // take 32.
    shrink(tallest, FRAME_MARGINS_BOTTOM);
    if (const FrameId icon = FrameGetChild(id, DLG_MSG_CHILD_ICON)) {
        // The icon is forced to 56 by 56, followed by a gap of 10 before the text.
        FrameMarginsParams p{FrameMarginsParams::INPUT_WIDTH | FrameMarginsParams::INPUT_HEIGHT, 56, 56, 0, 0, 0, 0};
        place(icon, 0x94, &p);
        shrink(10, FRAME_MARGINS_LEFT);
    }
    if (const FrameId check = FrameGetChild(id, DLG_MSG_CHILD_CHECK)) {
        // The check box sits above the buttons with 10 below it and 16 above; without one, a
        // single gap of 14 parts the buttons from the text.
        shrink(10, FRAME_MARGINS_BOTTOM);
        place(check, 0x105, nullptr);
        shrink(16, FRAME_MARGINS_BOTTOM);
    } else {
        shrink(14, FRAME_MARGINS_BOTTOM);
    }
    shrink(10, FRAME_MARGINS_TOP);
    if (HasIcon(style))
        shrink(20, FRAME_MARGINS_RIGHT);
    // Placed last, because the text gets whatever the other steps left.
    if (const FrameId text = FrameGetChild(id, DLG_MSG_CHILD_TEXT))
        place(text, 0x114, nullptr);
}

// A result: notify, then close unless the box stays open or is gone.
void Result(FrameId id, u32 style, u32 notifyId, void* p1) {
    // Notifies while the box still exists, so the handler can still query it, for instance for the
    // check state. The handler may destroy the box itself, hence the test before closing.
    FrameNotifyParent(id, notifyId, p1, nullptr);
    if (FrameIsValid(id) && !(style & DLG_MSG_STYLE_STAY_OPEN))
        FrameDestroy(id);
}

}  // namespace

// A case that returns has answered the message; one that breaks goes on to the base proc at the
// end. The two creation steps call the base first and then test whether the box survived it.
u32 DlgMsgProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* create = (FrameMsgClassCreate*)p1;
        *create->baseProc = CtlDefDlgProc;
        *create->style |= FRAME_STYLE_POPUP | FRAME_STYLE_MODAL;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        if (FrameIsValid(id))
            Create(id, hdr->style, p1 ? *(const DlgMsgCreate* const*)p1 : nullptr);
        return result;
    }
    case FRAME_MSG_POST_CREATE: {
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        if (!FrameIsValid(id))
            return result;
        DlgMsgClasses classes{nullptr, nullptr};
        // The box asks itself, so a class added on top can name classes for the buttons and the
        // text. The children exist by now, and the default answer leaves both null.
        FrameSendMessage(id, DLG_MSG_MSG_GET_CLASSES, nullptr, &classes);
        if (!FrameIsValid(id))
            return result;
        if (classes.buttonClass)
            for (u32 code = DLG_MSG_CHILD_BTN2; code <= DLG_MSG_CHILD_BTN6; ++code)
                if (const FrameId button = FrameGetChild(id, code))
                    FrameAddClass(button, classes.buttonClass, 0);
        if (classes.textClass)
            if (const FrameId text = FrameGetChild(id, DLG_MSG_CHILD_TEXT))
                FrameAddClass(text, classes.textClass, 0);
        return result;
    }
    case FRAME_MSG_NOTIFY: {
        const FrameMsgNotify n = *(const FrameMsgNotify*)p1;
        // Frames deeper down may use the same child codes, so only direct children count.
        if (FrameGetParent(n.frameId) != id)
            break;
        const u32 style = hdr->style;
        switch (n.childCode) {
        case DLG_MSG_CHILD_TEXT:
            // The text's notification climbs through the scrolling view, which is why it arrives
            // under the view's code. An anchor ends the box as a button does and passes its p1 on.
            if (n.notifyId == CTL_TEXTML_NOTIFY_ANCHOR) {
                Result(id, style, DLG_MSG_NOTIFY_TEXT, n.p1);
                return 0;
            }
            break;
        case DLG_MSG_CHILD_CHECK:
            if (n.notifyId == CTLBTN_NOTIFY_CHECKED || n.notifyId == CTLBTN_NOTIFY_UNCHECKED) {
                // Reports the new state as 1 or 0 and does not close the box.
                FrameNotifyParent(id, DLG_MSG_NOTIFY_CHECK, CtlArg(n.notifyId == CTLBTN_NOTIFY_CHECKED), nullptr);
                return 0;
            }
            break;
        case DLG_MSG_CHILD_BTN2:
        case DLG_MSG_CHILD_BTN4:
        case DLG_MSG_CHILD_BTN5:
        case DLG_MSG_CHILD_BTN6:
            if (n.notifyId == CTLBTN_NOTIFY_CLICKED) {
                const u32 notify = n.childCode == DLG_MSG_CHILD_BTN2   ? DLG_MSG_NOTIFY_BTN2
                                   : n.childCode == DLG_MSG_CHILD_BTN4 ? DLG_MSG_NOTIFY_BTN4
                                   : n.childCode == DLG_MSG_CHILD_BTN5 ? DLG_MSG_NOTIFY_BTN5
                                                                       : DLG_MSG_NOTIFY_BTN6;
                Result(id, style, notify, nullptr);
                return 0;
            }
            break;
        default: break;
        }
        break;
    }
    case FRAME_MSG_LAYOUT: {
        const auto* msg = (const FrameMsgLayout*)p1;
        Arrange(id, hdr->style, float4{0, 0, msg->clientSize.x, msg->clientSize.y}, nullptr);
        break;
    }
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        float width = (hdr->style & DLG_MSG_STYLE_WIDE) ? 560.0f : 360.0f;
        if (HasIcon(hdr->style))
            width += 40;
        // Uses the available height only if it is positive and below 1e6. A height of 0, for
        // example, becomes 1e6, which leaves the text practically unlimited.
        const float height = msg->availableHeight > 0 && msg->availableHeight < 1e6f ? msg->availableHeight : 1e6f;
        float2 occupied{0, 0};
        Arrange(id, hdr->style, float4{0, 0, width, height}, &occupied);
        *msg->size = {std::max(occupied.x, 330.0f), std::max(occupied.y, 130.0f)};
        return 1;
    }
    // Writes nothing, so both classes keep the null set in FRAME_MSG_POST_CREATE.
    case DLG_MSG_MSG_GET_CLASSES:
        return 0;
    case DLG_MSG_MSG_GET_CHECKED: {
        ASSERT_MSG(p2, "isChecked");
        // The question is valid only for a box made with a check box.
        ASSERT_MSG(hdr->style & DLG_MSG_STYLE_BTN_CHECK, "FrameTestStyles(hdr.frameId, DLG_MSG_STYLE_BTN_CHECK)");
        const FrameId check = FrameGetChild(id, DLG_MSG_CHILD_CHECK);
        *(u32*)p2 = check ? CtlBtnGetChecked(check) : 0;
        return 0;
    }
    case DLG_MSG_MSG_SET_TEXT:
        if (const FrameId view = FrameGetChild(id, DLG_MSG_CHILD_TEXT))
            if (const FrameId text = CtlViewGetContent(view))
                CtlTextMlSetText(text, (const char16_t*)p1);
        // The new text may need another height, so the box has to be measured again.
        FrameContentInvalidate(id);
        return 0;
    case DLG_MSG_MSG_SET_BTN2_TEXT: SetLabel(id, DLG_MSG_CHILD_BTN2, (const char16_t*)p1); return 0;
    case DLG_MSG_MSG_SET_BTN4_TEXT: SetLabel(id, DLG_MSG_CHILD_BTN4, (const char16_t*)p1); return 0;
    case DLG_MSG_MSG_SET_BTN5_TEXT: SetLabel(id, DLG_MSG_CHILD_BTN5, (const char16_t*)p1); return 0;
    case DLG_MSG_MSG_SET_BTN6_TEXT: SetLabel(id, DLG_MSG_CHILD_BTN6, (const char16_t*)p1); return 0;
    case DLG_MSG_MSG_SET_CHECK_TEXT: SetLabel(id, DLG_MSG_CHILD_CHECK, (const char16_t*)p1); return 0;
    case DLG_MSG_MSG_SET_CHECKED:
        ASSERT_MSG(hdr->style & DLG_MSG_STYLE_BTN_CHECK, "FrameTestStyles(hdr.frameId, DLG_MSG_STYLE_BTN_CHECK)");
        if (const FrameId check = FrameGetChild(id, DLG_MSG_CHILD_CHECK))
            CtlBtnSetChecked(check, p1 != nullptr);
        return 0;
    case DLG_MSG_MSG_SET_IMAGE:
        if (const FrameId icon = FrameGetChild(id, DLG_MSG_CHILD_ICON))
            FrameSendMessage(icon, CTLIMG_MSG_SET_IMAGE, p1, nullptr);
        FrameContentInvalidate(id);
        return 0;
    default: break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

// Replaces the shared list, or clears it for null. Boxes read the list when they are created, so
// open ones are not updated.
void DlgMsgSetImageList(HFrameImageList imageList) {
    // Duplicated before the old one is closed, so that passing the list already kept here still
    // works.
    HFrameImageList kept = imageList ? (HFrameImageList)HandleDuplicate(imageList) : nullptr;
    HandleCloseSafe(s_imageList);
    s_imageList = kept;
    // Unregistering first keeps OnQuit registered just once, however often the list is changed.
    EventUnregisterHandler(EVENT_QUIT, OnQuit);
    EventRegisterHandler(EVENT_QUIT, OnQuit, 0);
}
