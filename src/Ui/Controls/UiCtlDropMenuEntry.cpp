// One line of a drop-down menu: an optional icon and an optional text, lit under the mouse.
#include "Ui/Controls/UiCtlSmall.h"

#include "Engine/Controls/Controls.h"
#include "Engine/Frame/Frame.h"
#include "Ui/Services/UiArt.h"

namespace {

// Either child may be missing; the code finds out by looking it up, not from a stored flag.
constexpr u32 CHILD_ICON = 0, CHILD_TEXT = 1;
constexpr u32 ICON_STYLE = 0x1300, TEXT_STYLE = 0xA0200;
constexpr u32 ICON_MSG_LIT = 85;  // p1 1 while enabled and under the mouse
constexpr u32 MARGINS_LEFT_RIGHT = FRAME_MARGINS_LEFT | FRAME_MARGINS_RIGHT;

// Brings text colour, icon and background in line with the enabled and focus states. Each message
// may run code that destroys the entry, so it is checked before going on.
void Update(FrameId id) {
    const bool enabled = FrameIsEnabled(id) != 0;
    const bool lit = enabled && FrameHasMouseFocus(id);
    if (const FrameId text = FrameGetChild(id, CHILD_TEXT)) {
        // Disabled is tested first: a disabled entry under the mouse stays 0xFFA0A0A0, while an
        // enabled one changes from 0xFFF0F0F0 to 0xFFFFEAB8.
        const u32 colour = !enabled ? 0xFFA0A0A0 : lit ? 0xFFFFEAB8 : 0xFFF0F0F0;
        CtlMsgSend89(text, (void*)&colour);
        if (!FrameIsValid(id))
            return;
    }
    if (const FrameId icon = FrameGetChild(id, CHILD_ICON)) {
        FrameSendMessage(icon, ICON_MSG_LIT, CtlArg(lit ? 1 : 0), nullptr);
        if (!FrameIsValid(id))
            return;
    }
    FrameContentInvalidate(id);
}

// The children come first and Update last, so that they start with the right colour and lit state.
void Create(FrameId id, const UiCtlDropMenuEntryCreateParam* param) {
    if (param->iconProc)
        FrameCreate(id, ICON_STYLE, CHILD_ICON, param->iconProc, param->iconCreateParam, nullptr);
    if (param->codedText) {
        const FrameId text = FrameCreate(id, TEXT_STYLE, CHILD_TEXT, CtlTextProc, (void*)param->codedText, nullptr);
        FrameSendMessage(text, CTLTEXT_MSG_SET_FONT_FLAGS, CtlArg(0x40), nullptr);
    }
    FrameGamepadSetFlags(id, 0x30, 0);
    Update(id);
}

// The icon is placed before the text, which is then placed in the margins left over. The gaps are
// 2 units at both sides and 4 after the icon.
void Layout(FrameId id, const FrameMsgLayout* msg) {
    float4 m{0, 0, msg->clientSize.x, msg->clientSize.y};
    FrameMarginsShrink(2, MARGINS_LEFT_RIGHT, &m);
    if (const FrameId icon = FrameGetChild(id, CHILD_ICON)) {
        FrameMarginsPlace(icon, 0x86, &m, nullptr);
        FrameMarginsShrink(4, FRAME_MARGINS_LEFT, &m);
    }
    if (const FrameId text = FrameGetChild(id, CHILD_TEXT))
        FrameMarginsPlace(text, 0x60, &m, nullptr);
}

// Follows the steps of Layout with the same gaps and order. Change both together, or the measured
// size no longer fits what is placed.
void Measure(FrameId id, FrameMsgMeasure* msg) {
    float4 m{0, 0, msg->availableWidth, msg->availableHeight};
    float2 occupied{0, 0};
    FrameMarginsPlaceShrink(2, MARGINS_LEFT_RIGHT, &m, &occupied);
    if (const FrameId icon = FrameGetChild(id, CHILD_ICON)) {
        FrameMarginsMeasure(icon, 0x86, &m, &occupied, nullptr);
        FrameMarginsPlaceShrink(4, FRAME_MARGINS_LEFT, &m, &occupied);
    }
    if (const FrameId text = FrameGetChild(id, CHILD_TEXT))
        FrameMarginsMeasure(text, 0x86, &m, &occupied, nullptr);
    // The caller may pass no place for the size.
    if (msg->size)
        *msg->size = occupied;
}

}  // namespace

u32 UiCtlDropMenuEntryProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // p1 is the address of a slot holding the parameter pointer; both must be set.
        void* const* createParam = (void* const*)p1;
        ASSERT_MSG(createParam && *createParam, "msg.createParam");
        Create(id, (const UiCtlDropMenuEntryCreateParam*)*createParam);
        break;
    }
    case FRAME_MSG_ENABLE:
    // Both messages change what Update reads, so they share it.
    case FRAME_MSG_MOUSE_FOCUS:
        Update(id);
        break;
    case FRAME_MSG_CONTENT_UPDATE: {
        const auto* msg = (const FrameMsgContentUpdate*)p1;
        if (msg->dirtyLayers & 0x1)
            UiArtDrawSelection(id, &msg->frameRect, 0, 0, FrameHasMouseFocus(id), nullptr);
        break;
    }
    case FRAME_MSG_MOUSE_UP: {
        // Chosen when the left button is let go over the entry.
        const auto* msg = (const FrameMsgMouse*)p1;
        // Letting go elsewhere cancels the choice. In a drop menu this notification reaches
        // OnNotify wrapped in the list's own, and the value comes from the entry's user data.
        if (msg->button == 0 && msg->over)
            FrameNotifyParent(id, FRAME_NOTIFY_EX, nullptr, nullptr);
        break;
    }
    case FRAME_MSG_GET_MARGINS:
        *(float4*)p2 = {0, 2, 0, 2};
        break;
    case FRAME_MSG_LAYOUT:
        Layout(id, (const FrameMsgLayout*)p1);
        break;
    case FRAME_MSG_MEASURE:
        Measure(id, (FrameMsgMeasure*)p1);
        break;
    default:
        break;
    }
    (void)p2;
    return 0;
}
