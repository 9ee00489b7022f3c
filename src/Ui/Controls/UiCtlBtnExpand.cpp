// The expand button: a plus or minus image by its checked state, lit under the mouse.
#include "Ui/Controls/UiCtlSmall.h"

#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlPrivate.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Controls.h"

namespace {

HFrameImageList s_expandImageList = nullptr;  // 0 collapsed, 1 collapsed lit, 2 expanded, 3 expanded lit

}  // namespace

// The base is the game button, which has the engine's button as its own base, so a message not
// answered here passes through both.
u32 UiCtlBtnExpandProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE: {
        auto* msg = (FrameMsgClassCreate*)p1;
        *msg->baseProc = UiCtlBtnProc;
        *msg->style |= 0x30000;  // a check box that clicks on the press
        return 0;
    }
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_expandImageList, "!s_expandImageList");
        // Four 16 x 16 images fill the 32 x 32 art as two rows of two.
        s_expandImageList = uictl::MakeImageList(17, 7, 26, 16, 16, 32, 32, 193142, 4);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        ASSERT_MSG(s_expandImageList, "s_expandImageList");
        HandleClose(s_expandImageList);
        s_expandImageList = nullptr;
        return 0;
    case FRAME_MSG_CONTENT_ADD: {
        const auto* add = (const FrameMsgContentAdd*)p1;
        if (add->element == 0) {
            const u32 checked = CtlBtnGetChecked(id);
            if (!FrameIsValid(id))
                return 0;
            // The checked state picks the pair and the mouse focus the image in it: expanded and
            // lit is 2 + 1 = 3.
            const u32 image = (checked ? 2 : 0) + (FrameHasMouseFocus(id) ? 1 : 0);
            FrameContentAddImage(id, &add->rect, s_expandImageList, image, add->layer, add->modelOut);
        }
        // Other elements end here too, so the game button never adds its check image beside the
        // plus or minus.
        return 0;
    }
    // Zero margins are written here because the game button leaves p2 untouched when it lacks the
    // art style.
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {0, 0, 0, 0};
        return 0;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
