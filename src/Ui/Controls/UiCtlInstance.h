// UiCtlInstance: the base of the game's class-style windows and controls, one object per frame.
//
//   class CMyWindow : public UiCtlClass<CMyWindow> {
//       void OnFrameCreate(void** createParam) override { ... }
//   };
//   FrameCreate(parent, style, code, CMyWindow::FrameProc, createParam, nullptr);
//
// The object is made on FRAME_MSG_CREATE, stored in the class's parameter slot of the frame and
// deleted on FRAME_MSG_DESTROY. In between, each of the 33 frame messages below becomes a call of
// one virtual handler; the base procedure (FrameCallBaseProc) always runs after the handler, and
// its result is the procedure's. Every other message goes straight to the base.
//
// Class-wide messages are the class's own, before any dispatch: a class may define any of
//   static void OnClassCreate(FrameMsgClassCreate*)   names its base class (FRAME_MSG_CLASS_CREATE)
//   static void OnClassInit()                         class-wide resources (FRAME_MSG_CLASS_INIT)
//   static void OnClassShutdown()                     releases them (FRAME_MSG_CLASS_SHUTDOWN)
//   static bool OnClassMessage(const FrameMsgHdr*, void* p1, void* p2, u32* result)
//                                                     its own ids (FRAME_MSG_EX and up): true when
//                                                     handled, *result is then the answer
//
// A handler may run code that destroys the frame (a parent destroying its child from a
// notification or a close): the frame system destroys at once, and the object is gone. The
// dispatcher keeps the frame id and calls the base, or the next handler, only while FrameIsValid
// holds. Handlers that call out (FrameNotifyParent, FrameClose, ...) touch their object afterwards
// only while their frame is valid.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameText.h"

#include <new>

class UiCtlInstance {
public:
    UiCtlInstance() = default;
    UiCtlInstance(const UiCtlInstance&) = delete;
    UiCtlInstance& operator=(const UiCtlInstance&) = delete;

    // The handlers, in slot order. Each base handler does nothing.
    virtual void OnFrameRenderBegin(const FrameMsgRenderBegin*) {}
    virtual void OnFrameUpdate(const float* elapsed) { (void)elapsed; }  // {smoothed, elapsed} seconds
    virtual void OnFrameContentAdd(FrameMsgContentAdd*) {}
    virtual void OnFrameChar(const FrameMsgChar*) {}
    virtual void OnFrameClose(int* veto) { (void)veto; }
    virtual void OnFrameContentUpdate(const FrameMsgContentUpdate*) {}
    virtual void OnFrameCreateFlags(void** createParam, u32 classFlags) { (void)createParam, (void)classFlags; }
    virtual void OnFrameCreate(void** createParam) { (void)createParam; }
    virtual void OnFrameDestroy() {}
    virtual void OnFrameEnable(u32 enabled) { (void)enabled; }
    virtual void OnFrameGamepadFocusButton(const FrameMsgGamepadFocusButton*, int* handled) { (void)handled; }
    virtual void OnFrameGamepadPointer(FrameMsgGamepadPointer*, void* p2) { (void)p2; }
    virtual void OnFrameGetMargins(float4* margins) { (void)margins; }  // {left, bottom, right, top}
    virtual void OnFrameKeyDown(const FrameMsgKey*) {}
    virtual void OnFrameKeyMap() {}
    virtual void OnFrameLanguage(const FrameMsgLanguage*) {}
    virtual void OnFrameMouseDown(const FrameMsgMouse*) {}
    virtual void OnFrameMouseFocus(u32 gained) { (void)gained; }
    virtual void OnFrameMouseMove(const FrameMsgMouse*) {}
    virtual void OnFrameMouseUp(const FrameMsgMouse*) {}
    virtual void OnFrameMouseWheel(const FrameMsgMouse*) {}
    virtual void OnFrameMouseWheelH(const FrameMsgMouse*) {}
    virtual void OnFrameNet(const FrameMsgPost*) {}
    virtual void OnFrameNotify(const FrameMsgNotify*) {}
    virtual void OnFrameNotifySelf(const FrameMsgNotify*, int* handled) { (void)handled; }
    virtual void OnFramePosition(const FrameMsgPosition*) {}
    virtual void OnFramePrepare(float* elapsed) { (void)elapsed; }
    virtual void OnFrameRender3d(const FrameMsgRender3d*) {}
    virtual void OnFrameShow(u32 shown) { (void)shown; }
    virtual void OnFrameLayout(const FrameMsgLayout*) {}
    virtual void OnFrameMeasure(FrameMsgMeasure*) {}
    virtual void OnFrameTextReady(const FrameMsgTextReady*) {}
    virtual void OnFrameTimer(const FrameMsgTimer*) {}

    // The handler of the message (none for ids without one), then the base procedure while the
    // frame is valid; the base's result, or 0 when the frame went away.
    static u32 Dispatch(const FrameMsgHdr* hdr, void* p1, void* p2);
    // The object of the class receiving the message; asserts "hdr.param" and "ptr".
    static UiCtlInstance* Ptr(const FrameMsgHdr* hdr);

    FrameId m_frameId = 0;

protected:
    ~UiCtlInstance() = default;  // deleted as its own class by UiCtlClass
};

// The class procedure of T, one per class: FrameProc is what FrameCreate, FrameAddClass or a
// FRAME_MSG_CLASS_CREATE answer names.
template <class T>
class UiCtlClass : public UiCtlInstance {
public:
    static u32 FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
    static T*  Ptr(const FrameMsgHdr* hdr) { return static_cast<T*>(UiCtlInstance::Ptr(hdr)); }

protected:
    ~UiCtlClass() = default;
};

template <class T>
u32 UiCtlClass<T>::FrameProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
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
        if constexpr (requires { T::OnClassShutdown(); })
            T::OnClassShutdown();
        return 0;
    default:
        break;
    }
    if constexpr (requires(u32 r) { T::OnClassMessage(hdr, p1, p2, &r); }) {
        if (hdr->msgId >= FRAME_MSG_EX) {
            u32 result = 0;
            if (T::OnClassMessage(hdr, p1, p2, &result))
                return result;
        }
    }
    const FrameId frameId = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_MSG(hdr->param && !*hdr->param, "!*hdr.param");
        T* object = new (MemAlloc(sizeof(T), 0, __FILE__, __LINE__)) T();
        *hdr->param = static_cast<UiCtlInstance*>(object);
        object->m_frameId = frameId;
    }
    if (!hdr->param || !*hdr->param)
        return 0;
    const u32 result = Dispatch(hdr, p1, p2);
    // The frame's record (and with it the slot) is gone when a handler destroyed the frame
    // outside its own destroy; its teardown has already deleted the object then.
    if (hdr->msgId == FRAME_MSG_DESTROY && FrameIsValid(frameId)) {
        T* object = Ptr(hdr);
        object->T::~T();  // deleted as its own class
        MemFree(object);
        *hdr->param = nullptr;
    }
    return result;
}
