// The shy text: fades while the mouse focus lies inside the sibling it watches.
#include "Ui/Controls/UiCtlTextShy.h"

#include "Base/Os/Err.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Controls/CtlPrivate.h"
#include "Engine/Frame/Frame.h"

namespace uictl_textshy {

constexpr u32 NONE = 0xFFFFFFFF;
constexpr float SHY_OPACITY = 0.2f;
constexpr float FADE_OUT_SECONDS = 0.2f;  // to shy when the mouse comes
constexpr float FADE_IN_SECONDS = 0.6f;   // back when it leaves

// Per-frame state kept in the class slot, allocated on create and freed on destroy.
struct TextShy {
    FrameId m_frameId;
    u32     m_siblingCode;
};

TextShy* Ptr(const FrameMsgHdr* hdr) {
    ASSERT_MSG(hdr->param && *hdr->param, "ptr");
    return (TextShy*)*hdr->param;
}

// 1 when the frame is the watched sibling or lies inside it.
bool Inside(FrameId parent, u32 siblingCode, FrameId focus) {
    // No focus, no watched code or no parent all count as outside, which means full opacity.
    if (!focus || siblingCode == NONE || !parent)
        return false;
    const FrameId sibling = FrameGetChild(parent, siblingCode);
    return sibling && FrameContains(sibling, focus);
}

void Fade(FrameId id, bool wasInside, bool isInside) {
    // Only a crossing starts a fade. The start opacity is the fixed end value of the opposite
    // fade, not the current one, so calling this without a real change would make the text jump.
    if (wasInside == isInside)
        return;
    if (isInside)
        FrameFadeOpacity(id, 1.0f, SHY_OPACITY, FADE_OUT_SECONDS, 0);
    else
        FrameFadeOpacity(id, SHY_OPACITY, 1.0f, FADE_IN_SECONDS, 0);
}

}  // namespace uictl_textshy

u32 UiCtlTextShyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictl_textshy;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = CtlTextProc;
        return 0;
    case FRAME_MSG_CREATE: {
        *CtlSlotNew<TextShy>(hdr) = {id, NONE};
        // The focus message handled below is one the frame registers for explicitly.
        FrameRegisterMessage(id, FRAME_MSG_MOUSE_FOCUS_CHANGED);
        break;
    }
    case FRAME_MSG_DESTROY:
        CtlSlotDelete<TextShy>(hdr);
        break;
    case FRAME_MSG_MOUSE_FOCUS_CHANGED: {
        // p1: {the new mouse focus, the old one}.
        const auto* ids = (const FrameId*)p1;
        const TextShy* shy = Ptr(hdr);
        const FrameId parent = FrameGetParent(id);
        // Old and new focus are tested against the same sibling, so moving between two children
        // inside it gives true and true, and nothing fades.
        Fade(id, Inside(parent, shy->m_siblingCode, ids[1]), Inside(parent, shy->m_siblingCode, ids[0]));
        return 0;
    }
    case UI_CTL_TEXT_SHY_MSG_WATCH: {
        TextShy* shy = Ptr(hdr);
        const FrameId parent = FrameGetParent(id);
        ASSERT_MSG(parent, "parentFrameId");
        // The old code is saved before it is overwritten, because the same focus is judged under
        // both codes. Switching to -1 while the mouse is inside the old sibling therefore fades
        // the text back to 1.
        const u32 oldCode = shy->m_siblingCode;
        shy->m_siblingCode = (u32)(unsigned_ptr)p1;
        const FrameId focus = FrameGetMouseFocus();
        Fade(id, Inside(parent, oldCode, focus), Inside(parent, shy->m_siblingCode, focus));
        return 0;
    }
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
