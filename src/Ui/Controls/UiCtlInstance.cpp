/*
 * Turns a frame message into a call of one virtual handler on the frame's object, then hands the
 * same message to the base procedure. UiCtlClass<T>::FrameProc calls Dispatch once it has answered
 * the class-wide messages and, on FRAME_MSG_CREATE, stored the new object in the parameter slot
 * that Ptr reads. Handlers return nothing, so they answer through p1 or p2, and the base sees what
 * they wrote. Since a handler may destroy its own frame, the object is not touched after it unless
 * the frame is still valid.
 */
#include "Ui/Controls/UiCtlInstance.h"

UiCtlInstance* UiCtlInstance::Ptr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param, "hdr.param");
    // The slot holds a UiCtlInstance pointer, converted by FrameProc before it was stored; storing
    // a T pointer unconverted would break this cast for a class whose UiCtlInstance part is not at
    // offset zero.
    auto* ptr = (UiCtlInstance*)*hdr->param;
    ASSERT_MSG(ptr, "ptr");
    return ptr;
}

u32 UiCtlInstance::Dispatch(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Copied first, because after a handler has destroyed the frame m_frameId can no longer be
    // read from the object.
    const FrameId frameId = hdr->frameId;
    UiCtlInstance* o = Ptr(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_RENDER_BEGIN:         o->OnFrameRenderBegin((const FrameMsgRenderBegin*)p1); break;
    case FRAME_MSG_UPDATE:               o->OnFrameUpdate((const float*)p1); break;
    case FRAME_MSG_CONTENT_ADD:          o->OnFrameContentAdd((FrameMsgContentAdd*)p1); break;
    case FRAME_MSG_CHAR:                 o->OnFrameChar((const FrameMsgChar*)p1); break;
    case FRAME_MSG_CLOSE:                o->OnFrameClose((int*)p2); break;
    case FRAME_MSG_CONTENT_UPDATE:       o->OnFrameContentUpdate((const FrameMsgContentUpdate*)p1); break;
    case FRAME_MSG_CREATE:
        o->OnFrameCreate((void**)p1);
        // OnFrameCreate may have destroyed the frame and deleted o with it, so the second handler
        // runs only after this test.
        if (FrameIsValid(frameId))
            o->OnFrameCreateFlags((void**)p1, hdr->flags);
        break;
    case FRAME_MSG_DESTROY:              o->OnFrameDestroy(); break;
    case FRAME_MSG_ENABLE:               o->OnFrameEnable((u32)(unsigned_ptr)p1); break;
    case FRAME_MSG_GAMEPAD_FOCUS_BUTTON: o->OnFrameGamepadFocusButton((const FrameMsgGamepadFocusButton*)p1, (int*)p2); break;
    case FRAME_MSG_GAMEPAD_POINTER:      o->OnFrameGamepadPointer((FrameMsgGamepadPointer*)p1, p2); break;
    case FRAME_MSG_GET_MARGINS:          o->OnFrameGetMargins((float4*)p2); break;
    case FRAME_MSG_KEY_DOWN:             o->OnFrameKeyDown((const FrameMsgKey*)p1); break;
    case FRAME_MSG_KEY_MAP:              o->OnFrameKeyMap(); break;
    case FRAME_MSG_LANGUAGE:             o->OnFrameLanguage((const FrameMsgLanguage*)p1); break;
    case FRAME_MSG_MOUSE_DOWN:           o->OnFrameMouseDown((const FrameMsgMouse*)p1); break;
    case FRAME_MSG_MOUSE_FOCUS:          o->OnFrameMouseFocus((u32)(unsigned_ptr)p1); break;
    case FRAME_MSG_MOUSE_MOVE:           o->OnFrameMouseMove((const FrameMsgMouse*)p1); break;
    case FRAME_MSG_MOUSE_UP:             o->OnFrameMouseUp((const FrameMsgMouse*)p1); break;
    case FRAME_MSG_MOUSE_WHEEL:          o->OnFrameMouseWheel((const FrameMsgMouse*)p1); break;
    case FRAME_MSG_MOUSE_WHEEL_H:        o->OnFrameMouseWheelH((const FrameMsgMouse*)p1); break;
    case FRAME_MSG_POST:                 o->OnFrameNet((const FrameMsgPost*)p1); break;
    case FRAME_MSG_NOTIFY:               o->OnFrameNotify((const FrameMsgNotify*)p1); break;
    case FRAME_MSG_NOTIFY_SELF:          o->OnFrameNotifySelf((const FrameMsgNotify*)p1, (int*)p2); break;
    case FRAME_MSG_POSITION:             o->OnFramePosition((const FrameMsgPosition*)p1); break;
    case FRAME_MSG_PREPARE:              o->OnFramePrepare((float*)p1); break;
    case FRAME_MSG_RENDER_3D:            o->OnFrameRender3d((const FrameMsgRender3d*)p1); break;
    case FRAME_MSG_SHOW:                 o->OnFrameShow((u32)(unsigned_ptr)p1); break;
    case FRAME_MSG_LAYOUT:               o->OnFrameLayout((const FrameMsgLayout*)p1); break;
    case FRAME_MSG_MEASURE:              o->OnFrameMeasure((FrameMsgMeasure*)p1); break;
    case FRAME_MSG_TEXT_READY:           o->OnFrameTextReady((const FrameMsgTextReady*)p1); break;
    case FRAME_MSG_TIMER:                o->OnFrameTimer((const FrameMsgTimer*)p1); break;
    default:                             break;
    }
    // On FRAME_MSG_DESTROY the base runs here while the object still exists; FrameProc deletes it
    // after this returns.
    return FrameIsValid(frameId) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
