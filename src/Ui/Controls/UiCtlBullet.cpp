// The bullet and the fading panel.
#include "Ui/Controls/UiCtlSmall.h"

#include "Ui/Controls/UiCtlPrivate.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Controls.h"

namespace {

using namespace uictl;

HFrameImageList s_bulletImageList = nullptr;

constexpr float FADE_LOW = 0.7f, FADE_HIGH = 1.0f, FADE_SECONDS = 0.2f;

// Keeps no state of its own: the fade direction comes from the two frames named in the focus
// message.
class CFadePanel : public CtlInstance<CFadePanel> {
public:
    void OnFrameCreate(void**) {
        FrameSetOpacity(m_frameId, FADE_LOW);
        // The focus change concerns other frames as well, so the panel has to register for it to
        // see the mouse enter or leave its children.
        FrameRegisterMessage(m_frameId, FRAME_MSG_MOUSE_FOCUS_CHANGED);
    }
    void OnFocusChanged(const FrameId* ids) {  // {new focus, old focus}
        const bool first = ids[0] && FrameContains(m_frameId, ids[0]);
        const bool second = ids[1] && FrameContains(m_frameId, ids[1]);
        // Only crossing the panel's edge starts a fade. A move from one child to another makes
        // both tests true and changes nothing; a move from outside onto a child fades from 0.7 to
        // 1 in 0.2 s. A zero id counts as outside.
        if (first != second) {
            if (first)
                FrameFadeOpacity(m_frameId, FADE_LOW, FADE_HIGH, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
            else
                FrameFadeOpacity(m_frameId, FADE_HIGH, FADE_LOW, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        }
    }
};

}  // namespace

u32 UiCtlBulletProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlImageListProc;
        return 0;
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_bulletImageList, "!s_bulletImageList");
        s_bulletImageList = MakeImageList(2, 7, 18, 13, 13, 32, 16, 108147, 2);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        if (s_bulletImageList)
            HandleClose(s_bulletImageList);
        s_bulletImageList = nullptr;
        return 0;
    case FRAME_MSG_POST_CREATE: {
        // The base runs first so that the image list control is set up before it is sent its
        // image; the bullet starts on image 0.
        const u32 result = FrameCallBaseProc(hdr, p1, p2);
        if (FrameIsValid(id) && s_bulletImageList) {
            const CtlImageRecord record{s_bulletImageList, 0};
            FrameSendMessage(id, CTLIMAGELIST_MSG_SET_IMAGE, (void*)&record, nullptr);
        }
        return result;
    }
    case UI_CTL_BULLET_MSG_SET_STATE:
        // A nonzero p1 selects image 0, the one shown at the start, and zero selects image 1.
        FrameSendMessage(id, CTLIMAGELIST_MSG_SET_INDEX, CtlArg(p1 ? 0 : 1), nullptr);
        break;
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {0, 0, 2, 0};
        break;
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        // The size is fixed at 10 x 10 without asking the base, though the images are 13 x 13. A
        // null size is allowed and skipped.
        if (msg->size)
            *msg->size = {10, 10};
        return 0;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

u32 UiCtlFadePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // The template's handler of this broadcast takes no record: the ids are read here.
    if (hdr->msgId == FRAME_MSG_MOUSE_FOCUS_CHANGED && p1 && hdr->param && *hdr->param) {
        const FrameId id = hdr->frameId;
        // The object is used only when the header's slot holds one, which the test above ensures.
        // The handler runs before the template sees the same message, and the frame is tested
        // again in between.
        CFadePanel::Ptr(hdr)->OnFocusChanged((const FrameId*)p1);
        if (!FrameIsValid(id))
            return 0;
    }
    return CFadePanel::FrameProc(hdr, p1, p2);
}
