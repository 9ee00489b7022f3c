// CtlInstance: a frame class with one object per frame.
//
//   class CMyWindow : public CtlInstance<CMyWindow> { ... };
//   FrameCreate(parent, style, code, CMyWindow::FrameProc, createParam, nullptr);
//
// The object lives from FRAME_MSG_CREATE to FRAME_MSG_DESTROY in the class's slot of its frame.
// The template calls the handlers that T defines, chosen at compile time by message id (a handler
// T lacks does nothing): the handler first, then the base class; for FRAME_MSG_MEASURE the base
// first. Handlers of T, all optional:
//
//   static OnClassCreate(FrameMsgClassCreate*) (names the base), OnClassInit(), OnClassExit()
//   OnFrameCreate(void** createParam)       after the object is made; then BuildLayout(m_layout)
//   OnFrameLayout(FrameMsgLayout*)          default: m_layout.Arrange over the frame rectangle
//   u32 OnFrameMeasure(FrameMsgMeasure*)    default: m_layout.Measure, kept when not (0, 0)
//   OnFrameContentAdd, OnFrameChar, OnFrameClose(p1, int* veto), OnFrameContentUpdate,
//   OnFrameEnable(u32), OnFrameGamepadFocusButton(void*, int*), OnFrameGamepadPointer(void*),
//   OnFrameGetMargins(float4*), OnFrameKeyDown, OnFrameMouseDown, OnFrameMouseFocus(u32),
//   OnFrameDragEnd, OnFrameDragSourceMove, OnFrameDrop, OnFrameDragHover(u32), OnFrameDragOver,
//   OnFrameMouseMove, OnFrameMouseUp, OnFrameNotify, OnFrameNotifySelf(FrameMsgNotify*, int*),
//   OnFramePosition, OnFrameRender3d, OnFrameShow(u32), OnFrameTextReady, OnFrameTimer,
//   OnFrameTouchCancel, OnFrameTouchDown, OnFrameTouchMove(FrameMsgTouch*, void* over),
//   OnFrameTouchUp, OnFrameRenderBegin, OnFrameUpdate(float*), OnFrameGamepadActive(void*),
//   OnFrameKeyMap(), OnFrameScaleSetting(const u32*), OnFrameMouseFocusChanged(),
//   OnFrameNet(FrameMsgPost*), OnFramePrepare(float*)
//   u32 OnFrameMessage(msgId, p1, p2)       every other message while the object exists; then
//                                           the base; a nonzero result wins over the base's
//
// A handler may destroy the frame (a parent may destroy a control from a notification): the
// template then neither touches the object nor calls the base.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"

#include <new>

template <class T>
class CtlInstance {
public:
    CtlInstance() = default;
    virtual ~CtlInstance() = default;
    CtlInstance(const CtlInstance&) = delete;
    CtlInstance& operator=(const CtlInstance&) = delete;

    virtual void BuildLayout(Ui::CLayout&) {}

    // The object of the class slot; asserts "hdr.param" and "*hdr.param".
    static T* Ptr(const FrameMsgHdr* hdr) {
        ASSERT_MSG(hdr->param, "hdr.param");
        ASSERT_MSG(*hdr->param, "*hdr.param");
        return (T*)*hdr->param;
    }

    static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);

    FrameId     m_frameId = 0;
    Ui::CLayout m_layout;

private:
    static u32 Base(const FrameMsgHdr* hdr, void* p1, void* p2) {
        return FrameIsValid(hdr->frameId) ? FrameCallBaseProc(hdr, p1, p2) : 0;
    }
    template <class F>
    static u32 Call(const FrameMsgHdr* hdr, void* p1, void* p2, F f) {
        f(Ptr(hdr));
        return Base(hdr, p1, p2);
    }
};

template <class T>
u32 CtlInstance<T>::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        if constexpr (requires { T::OnClassCreate((FrameMsgClassCreate*)p1); })
            T::OnClassCreate((FrameMsgClassCreate*)p1);
        return 0;
    case FRAME_MSG_CLASS_INIT:
        if constexpr (requires { T::OnClassInit(); })
            T::OnClassInit();
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        if constexpr (requires { T::OnClassExit(); })
            T::OnClassExit();
        return 0;
    case FRAME_MSG_CREATE: {
        ASSERT_MSG(hdr->param && !*hdr->param, "!*hdr.param");
        T* ptr = new (MemAlloc(sizeof(T), 0, __FILE__, __LINE__)) T();
        *hdr->param = ptr;
        ASSERT_MSG(Ptr(hdr) == ptr, "Ptr(hdr) == ptr");
        const FrameId id = hdr->frameId;
        ptr->m_frameId = id;
        ptr->m_layout.SetFrame(id);
        if constexpr (requires(T & t) { t.OnFrameCreate((void**)p1); })
            ptr->OnFrameCreate((void**)p1);
        if (!FrameIsValid(id))
            return 0;
        ptr->BuildLayout(ptr->m_layout);
        return Base(hdr, p1, p2);
    }
    case FRAME_MSG_DESTROY: {
        T* ptr = Ptr(hdr);
        ptr->~T();
        MemFree(ptr);
        *hdr->param = nullptr;
        return Base(hdr, p1, p2);
    }
    case FRAME_MSG_LAYOUT:
        return Call(hdr, p1, p2, [p1](T* t) {
            if constexpr (requires { t->OnFrameLayout((FrameMsgLayout*)p1); })
                t->OnFrameLayout((FrameMsgLayout*)p1);
            else
                t->m_layout.Arrange(((const FrameMsgLayout*)p1)->frameRect);
        });
    case FRAME_MSG_MEASURE: {
        const FrameId id = hdr->frameId;
        u32 result = FrameCallBaseProc(hdr, p1, p2);
        if (!FrameIsValid(id))
            return 0;
        T* t = Ptr(hdr);
        auto* msg = (FrameMsgMeasure*)p1;
        if constexpr (requires { t->OnFrameMeasure(msg); }) {
            result = t->OnFrameMeasure(msg);
        } else {
            float2 size;
            t->m_layout.Measure(&size, {msg->availableWidth, msg->availableHeight});
            if (size.x != 0 || size.y != 0)
                *msg->size = size;
        }
        return result;
    }
#define CTL_INSTANCE_HANDLER(id, call)                                                     \
    case id:                                                                               \
        if constexpr (requires(T * t) { t->call; })                                        \
            return Call(hdr, p1, p2, [p1, p2](T* t) { (void)p1, (void)p2; t->call; });    \
        return Base(hdr, p1, p2);
        CTL_INSTANCE_HANDLER(FRAME_MSG_CONTENT_ADD, OnFrameContentAdd((FrameMsgContentAdd*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_CHAR, OnFrameChar((FrameMsgChar*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_CLOSE, OnFrameClose(p1, (int*)p2))
        CTL_INSTANCE_HANDLER(FRAME_MSG_CONTENT_UPDATE, OnFrameContentUpdate((FrameMsgContentUpdate*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_ENABLE, OnFrameEnable((u32)(unsigned_ptr)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_GAMEPAD_FOCUS_BUTTON, OnFrameGamepadFocusButton(p1, (int*)p2))
        CTL_INSTANCE_HANDLER(FRAME_MSG_GAMEPAD_POINTER, OnFrameGamepadPointer(p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_GET_MARGINS, OnFrameGetMargins((float4*)p2))
        CTL_INSTANCE_HANDLER(FRAME_MSG_KEY_DOWN, OnFrameKeyDown((FrameMsgKey*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_MOUSE_DOWN, OnFrameMouseDown((FrameMsgMouse*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_MOUSE_FOCUS, OnFrameMouseFocus((u32)(unsigned_ptr)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_DRAG_END, OnFrameDragEnd((FrameMsgDrag*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_DRAG_SOURCE_MOVE, OnFrameDragSourceMove((FrameMsgDrag*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_DROP, OnFrameDrop((FrameMsgDrag*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_DRAG_HOVER, OnFrameDragHover((u32)(unsigned_ptr)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_DRAG_OVER, OnFrameDragOver((FrameMsgDrag*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_MOUSE_MOVE, OnFrameMouseMove((FrameMsgMouse*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_MOUSE_UP, OnFrameMouseUp((FrameMsgMouse*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_NOTIFY, OnFrameNotify((FrameMsgNotify*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_NOTIFY_SELF, OnFrameNotifySelf((FrameMsgNotify*)p1, (int*)p2))
        CTL_INSTANCE_HANDLER(FRAME_MSG_POSITION, OnFramePosition((FrameMsgPosition*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_RENDER_3D, OnFrameRender3d((FrameMsgRender3d*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_SHOW, OnFrameShow((u32)(unsigned_ptr)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_TEXT_READY, OnFrameTextReady((FrameMsgTextReady*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_TIMER, OnFrameTimer((FrameMsgTimer*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_TOUCH_CANCEL, OnFrameTouchCancel((FrameMsgTouch*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_TOUCH_DOWN, OnFrameTouchDown((FrameMsgTouch*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_TOUCH_MOVE, OnFrameTouchMove((FrameMsgTouch*)p1, p2))
        CTL_INSTANCE_HANDLER(FRAME_MSG_TOUCH_UP, OnFrameTouchUp((FrameMsgTouch*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_RENDER_BEGIN, OnFrameRenderBegin((FrameMsgRenderBegin*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_UPDATE, OnFrameUpdate((float*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_GAMEPAD_ACTIVE, OnFrameGamepadActive(p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_KEY_MAP, OnFrameKeyMap())
        CTL_INSTANCE_HANDLER(FRAME_MSG_SCALE_SETTING, OnFrameScaleSetting((const u32*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_MOUSE_FOCUS_CHANGED, OnFrameMouseFocusChanged())
        CTL_INSTANCE_HANDLER(FRAME_MSG_POST, OnFrameNet((FrameMsgPost*)p1))
        CTL_INSTANCE_HANDLER(FRAME_MSG_PREPARE, OnFramePrepare((float*)p1))
#undef CTL_INSTANCE_HANDLER
    default: {
        ASSERT_MSG(hdr->param == nullptr || *hdr->param != nullptr, "hdr.param == NULL || *hdr.param != NULL");
        u32 result = 0;
        if constexpr (requires(T * t) { t->OnFrameMessage(hdr->msgId, p1, p2); }) {
            if (hdr->param && *hdr->param)
                result = Ptr(hdr)->OnFrameMessage(hdr->msgId, p1, p2);
        }
        const u32 base = Base(hdr, p1, p2);
        return result ? result : base;
    }
    }
}
