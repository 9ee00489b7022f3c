/*
 * Puts the game's buttons on the engine's message box: it names DlgMsgProc as base with the engine
 * part of the record, replaces the button class when asked, and sets the two button texts after
 * creation.
 */
#include "Ui/Controls/UiCtlMsgBox.h"

#include "Engine/Frame/FrameApi.h"
#include "Ui/Controls/UiCtlBtn.h"

u32 UiMsgBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* create = (FrameMsgClassCreate*)p1;
        *create->baseProc = DlgMsgProc;
        const auto* record = (const UiMsgBoxCreate*)create->createParam;
        *create->baseCreateParam = record ? (void*)&record->engine : nullptr;
        return 0;
    }
    case FRAME_MSG_CREATE: {
        // The engine box made its buttons in its own creation, before this class's.
        const FrameId id = hdr->frameId;
        // Here p1 points to the record's pointer, while FRAME_MSG_CLASS_CREATE carried the pointer
        // itself.
        const auto* record = p1 ? *(const UiMsgBoxCreate* const*)p1 : nullptr;
        if (record && record->acceptText)
            FrameSendMessage(id, DLG_MSG_MSG_SET_BTN6_TEXT, (void*)record->acceptText, nullptr);
        // Checked again because the first message may have destroyed the box.
        if (record && record->declineText && FrameIsValid(id))
            FrameSendMessage(id, DLG_MSG_MSG_SET_BTN4_TEXT, (void*)record->declineText, nullptr);
        return 0;
    }
    case DLG_MSG_MSG_GET_CLASSES:
        ((DlgMsgClasses*)p2)->buttonClass = UiCtlBtnProc;
        return 0;
    default:
        return FrameCallBaseProc(hdr, p1, p2);
    }
}
