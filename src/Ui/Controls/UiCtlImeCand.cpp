/*
 * Skins the input method's candidate and reading windows by naming an engine control as the base
 * of each and changing a few of its messages. The candidate window names the procedures for its
 * page buttons, entries, index and scroll bar when asked for its info. Both windows add
 * UiCtlTipProc as a further class on creation and leave their background to it. The two page
 * buttons share one procedure and differ in their label.
 */
#include "Ui/Controls/UiCtlImeCand.h"

#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlTip.h"

#include "Base/Os/Err.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/Controls.h"

namespace {

constexpr u32 PANEL_CLASS_FLAGS = 4;

// Handling a message may have destroyed the frame; the base is then skipped and the result is 0.
u32 Base(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return FrameIsValid(hdr->frameId) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 PageButton(const FrameMsgHdr* hdr, void* p1, void* p2, const char16_t* label) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = UiCtlMenuBtnProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The base must create the button before its label can be set. Its result is kept and
        // returned after the label call.
        const u32 result = Base(hdr, p1, p2);
        if (FrameIsValid(hdr->frameId))
            CtlBtnSetLiteral(hdr->frameId, label);
        return result;
    }
    case FRAME_MSG_GET_MARGINS: {
        // Both sets of margins total 8 on each axis, so a pushed button shifts its label by 2
        // without changing size.
        const u32 pushed = CtlBtnGetPushed(hdr->frameId);
        *(float4*)p2 = pushed ? float4{6, 2, 2, 6} : float4{4, 4, 4, 4};
        return 0;
    }
    default:
        return Base(hdr, p1, p2);
    }
}

}  // namespace

u32 UiCtlImeCandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlImeCandProc;
        return 0;
    case FRAME_MSG_CONTENT_UPDATE:
        return 0;  // the panel under it draws the window
    case FRAME_MSG_CREATE:
        // Added before the create message goes on to the base control.
        FrameAddClass(hdr->frameId, UiCtlTipProc, PANEL_CLASS_FLAGS);
        break;
    case CTL_IMECAND_MSG_GET_INFO:
        ASSERT_MSG(p2, "param");
        *(CtlImeCandInfo*)p2 = {UiCtlImeCandNextProc, UiCtlImeCandPrevProc, UiCtlImeCandEntryProc, UiCtlScrollProc,
                                UiCtlImeCandIndexProc, 2.0f, 3.0f, 6.0f, 16.0f, 60.0f, 24.0f};
        return 0;
    default:
        break;
    }
    return Base(hdr, p1, p2);
}

u32 UiCtlImeReadingProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlImeReadingProc;
        return 0;
    case FRAME_MSG_CONTENT_ADD:
        // Other elements, such as text, still go to the base.
        if (((const FrameMsgContentAdd*)p1)->element == 0)
            return 0;  // the panel draws the background
        break;
    case FRAME_MSG_CREATE:
        FrameAddClass(hdr->frameId, UiCtlTipProc, PANEL_CLASS_FLAGS);
        break;
    default:
        break;
    }
    return Base(hdr, p1, p2);
}

u32 UiCtlImeCandNextProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return PageButton(hdr, p1, p2, u">");
}

u32 UiCtlImeCandPrevProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return PageButton(hdr, p1, p2, u"<");
}

u32 UiCtlImeCandEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == CTL_TEXTSELECTABLE_MSG_NUMBER_TEXT && p1) {
        // The sender's record is const, so the extra layout flag goes into a copy, which lives on
        // the stack until the call returns. Ordinary entry text passes through unchanged.
        FrameMsgText number = *(const FrameMsgText*)p1;
        number.layoutFlags |= 1;
        return UiCtlTextSelectableProc(hdr, &number, p2);
    }
    return UiCtlTextSelectableProc(hdr, p1, p2);
}

u32 UiCtlImeCandIndexProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE: {
        // The text control has to exist before it can take font flags, hence base first and then a
        // validity test.
        const u32 result = Base(hdr, p1, p2);
        if (FrameIsValid(hdr->frameId))
            FrameSendMessage(hdr->frameId, CTLTEXT_MSG_SET_FONT_FLAGS, (void*)(unsigned_ptr)0x11, nullptr);
        return result;
    }
    default:
        return Base(hdr, p1, p2);
    }
}
