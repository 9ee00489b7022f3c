/*
 * Extends the base edit's procedure: on Enter, Escape or Tab it clears the keyboard focus unless
 * the class flag for that key is set, then passes the message on.
 */
#include "Ui/Game/Controls/GmCtlEditUnfocus.h"

#include "Ui/Controls/UiCtlBtn.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/Frame.h"

u32 GmCtlEditUnfocusProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = UiCtlEditProc;
        return 0;
    case FRAME_MSG_NOTIFY_SELF: {
        const u32 notify = ((const FrameMsgNotify*)p1)->notifyId;
        const u32 keep   = notify == CTL_EDIT_NOTIFY_ENTER    ? GM_CTL_EDIT_KEEP_ON_ENTER
                           : notify == CTL_EDIT_NOTIFY_ESCAPE ? GM_CTL_EDIT_KEEP_ON_ESCAPE
                           : notify == CTL_EDIT_NOTIFY_TAB    ? GM_CTL_EDIT_KEEP_ON_TAB
                                                              : 0;
        // For other notifications keep is 0, so the focus stays.
        if (keep && !(hdr->flags & keep))
            FrameSetKeyFocus(0);
        break;
    }
    default:
        break;
    }
    // Clearing the focus may have led to this frame's destruction, so it is checked before the
    // base is called.
    return FrameIsValid(hdr->frameId) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
