// The toggle box: highlighted, pressed and checked bits, drawn as content elements.
#include "Ui/Controls/UiCtlToggleBox.h"

#include "Ui/Controls/UiCtlInstance.h"

#include "Engine/Controls/Controls.h"

#include <algorithm>

namespace uictl_togglebox {

constexpr u32 HIGHLIGHTED = 0x1, PRESSED = 0x2, CHECKED = 0x4;
constexpr u32 MOUSE_FLAG_WAIT_RELEASE = 0x4;  // the press checks only when released inside
constexpr u32 GAMEPAD_FLAGS = 0x30;
constexpr float SIDE_MAX = 24;

// State is a set of bits plus a value handed to the drawn element. Mouse input and messages both
// change the bits through SetFlag, so redrawing is decided in one place.
class CToggleBox : public UiCtlClass<CToggleBox> {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* p1, void* p2, u32* result);

    void OnFrameCreate(void** createParam) override;
    void OnFrameContentUpdate(const FrameMsgContentUpdate* msg) override;
    void OnFrameMouseDown(const FrameMsgMouse* msg) override;
    void OnFrameMouseUp(const FrameMsgMouse* msg) override;
    void OnFrameMouseFocus(u32 gained) override;
    void OnFrameMeasure(FrameMsgMeasure* msg) override;

private:
    void SetFlag(u32 flag, bool on);
    void Flip(const FrameMsgMouse* msg);

    u32 m_flags = 0;
    u32 m_value = 0;
    // Set by a press that waits for its release, and used up by the next release.
    u32 m_pressPending = 0;
};

void CToggleBox::OnFrameCreate(void** createParam) {
    m_value = (u32)(unsigned_ptr)(createParam ? *createParam : nullptr);
    if (FrameTestStyles(m_frameId, UI_CTL_TOGGLE_BOX_STYLE_NO_MOUSE))
        FrameSetMouseFlags(m_frameId, 0, 0xFFFFFFFF);
    else
        FrameGamepadSetFlags(m_frameId, GAMEPAD_FLAGS, 0);
}

void CToggleBox::SetFlag(u32 flag, bool on) {
    const u32 flags = on ? (m_flags | flag) : (m_flags & ~flag);
    // Setting a bit that is already set causes no redraw: with flags 0x1, turning on 0x1 stops
    // here, while 0x4 gives 0x5 and invalidates.
    if (flags == m_flags)
        return;
    m_flags = flags;
    FrameContentInvalidate(m_frameId);
}

void CToggleBox::OnFrameContentUpdate(const FrameMsgContentUpdate* msg) {
    // A local copy, because adding an element may end the frame, and the checks below must not
    // read the object after that.
    const FrameId id = m_frameId;
    // Pressed and checked look alike, so a checked box does not change while held down.
    const bool down = (m_flags & (PRESSED | CHECKED)) != 0;
    if ((msg->dirtyLayers & 0x1) && !FrameTestStyles(id, UI_CTL_TOGGLE_BOX_STYLE_NO_MOUSE)) {
        FrameContentAddElement(id, down ? 1 : 2, 0, &msg->frameRect, 0, nullptr);
        if (!FrameIsValid(id))
            return;
    }
    if (msg->dirtyLayers & 0x2) {
        FrameContentAddElement(id, down ? 4 : 5, m_value, &msg->frameRect, 1, nullptr);
        if (!FrameIsValid(id))
            return;
    }
    // Highlight is drawn only on a box that is not down, and either the stored bit or the real
    // mouse focus is enough.
    if ((msg->dirtyLayers & 0x4) && !down && ((m_flags & HIGHLIGHTED) || FrameHasMouseFocus(id)))
        FrameContentAddElement(id, 3, 0, &msg->frameRect, 2, nullptr);
}

void CToggleBox::Flip(const FrameMsgMouse* msg) {
    // The bit changes before the parent is told, so the notification matches the new state.
    // Notifying comes last, as the handler may destroy the box; callers touch no member afterwards
    // either.
    SetFlag(CHECKED, !(m_flags & CHECKED));
    FrameNotifyParent(m_frameId, (m_flags & CHECKED) ? UI_CTL_TOGGLE_BOX_NOTIFY_CHECKED : UI_CTL_TOGGLE_BOX_NOTIFY_UNCHECKED,
                      (void*)msg, nullptr);
}

void CToggleBox::OnFrameMouseDown(const FrameMsgMouse* msg) {
    if (msg->button != 0 || !msg->over)
        return;
    SetFlag(PRESSED, true);
    // With the wait flag the press only shows as pressed and the flip is left to the release;
    // otherwise the box flips at once.
    if (msg->flags & MOUSE_FLAG_WAIT_RELEASE)
        m_pressPending = 1;
    else
        Flip(msg);
}

void CToggleBox::OnFrameMouseUp(const FrameMsgMouse* msg) {
    if (msg->button != 0)
        return;
    SetFlag(PRESSED, false);
    const u32 pending = m_pressPending;
    // Cleared before Flip can call out, so one press flips at most once. A release outside drops
    // the press without a flip.
    m_pressPending = 0;
    if (pending && msg->over)
        Flip(msg);
}

void CToggleBox::OnFrameMouseFocus(u32 gained) {
    SetFlag(HIGHLIGHTED, gained != 0);
}

void CToggleBox::OnFrameMeasure(FrameMsgMeasure* msg) {
    // A size of 0 offered means no limit.
    float side = SIDE_MAX;
    // The box stays square by taking the smallest limit: an offer of 16 by 40 gives 16 by 16.
    if (msg->availableWidth > 0)
        side = std::min(side, msg->availableWidth);
    if (msg->availableHeight > 0)
        side = std::min(side, msg->availableHeight);
    if (msg->size)
        *msg->size = {side, side};
}

// Returning true marks the message as handled with result 0, and false leaves it to the caller.
bool CToggleBox::OnClassMessage(const FrameMsgHdr* hdr, void* p1, void*, u32* result) {
    *result = 0;
    switch (hdr->msgId) {
    case UI_CTL_TOGGLE_BOX_MSG_SET_HIGHLIGHT:
        Ptr(hdr)->SetFlag(HIGHLIGHTED, p1 != nullptr);
        return true;
    case UI_CTL_TOGGLE_BOX_MSG_SET_VALUE: {
        CToggleBox* box = Ptr(hdr);
        const u32 value = (u32)(unsigned_ptr)p1;
        if (value != box->m_value) {
            box->m_value = value;
            FrameContentInvalidate(box->m_frameId);
        }
        return true;
    }
    // Unlike a click through Flip, this sets the state without notifying the parent, so a parent
    // can call it from its own handler without a loop.
    case UI_CTL_TOGGLE_BOX_MSG_SET_CHECKED:
        Ptr(hdr)->SetFlag(CHECKED, p1 != nullptr);
        return true;
    default:
        return false;
    }
}

}  // namespace uictl_togglebox

u32 UiCtlToggleBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uictl_togglebox::CToggleBox::FrameProc(hdr, p1, p2);
}
