/*
 * Puts a cancellable wait notice over the message box procedure, which it selects as its base
 * during class creation. The box is created hidden with its two texts set, and a timer later shows
 * it and gives it the keyboard.
 */
#include "Ui/Dialog/UiDialog.h"

#include "Base/Os/Err.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Text/Text.h"
#include "Ui/Controls/UiCtlDlg.h"
#include "Ui/Controls/UiCtlMsgBox.h"

namespace {

// Hidden at first, the single button 2, kept open after it: the creator ends the wait.
constexpr u32 NET_CANCEL_STYLE = FRAME_STYLE_HIDDEN | DLG_MSG_STYLE_BTN_2 | DLG_MSG_STYLE_STAY_OPEN;
constexpr u32 NET_CANCEL_TIMER = 0;

}  // namespace

u32 DlgNetCancelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* create = (FrameMsgClassCreate*)p1;
        *create->style |= NET_CANCEL_STYLE;
        *create->baseProc = UiMsgBoxProc;
        *create->baseCreateParam = nullptr;
        // Returns without FrameCallBaseProc, since this message is where the base procedure is
        // being chosen through p1.
        return 0;
    }
    case FRAME_MSG_CREATE: {
        const FrameId id = hdr->frameId;
        FrameSendMessage(id, DLG_MSG_MSG_SET_BTN2_TEXT, (void*)TextEncodeId(DLG_NET_CANCEL_TEXT_CANCEL), nullptr);
        FrameSendMessage(id, DLG_MSG_MSG_SET_TEXT, (void*)TextEncodeId(DLG_NET_CANCEL_TEXT_WAIT), nullptr);
        // A wait that its creator ends before DLG_NET_CANCEL_DELAY has passed leaves no visible
        // trace.
        FrameSetTimer(id, NET_CANCEL_TIMER, DLG_NET_CANCEL_DELAY);
        FrameAddClass(id, UiCtlDlgProc, 0);
        break;
    }
    case FRAME_MSG_TIMER:
        ASSERT_MSG(((const FrameMsgTimer*)p1)->code == NET_CANCEL_TIMER, "((FrameMsgTimer const *)msg)->code == 0");
        FrameShow(hdr->frameId, 1);
        FrameSetKeyFocus(hdr->frameId);
        break;
    default:
        break;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}
