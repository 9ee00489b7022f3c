// The group header: an expand button and a name; a left click on the name clicks the button.
#include "Ui/Controls/UiCtlGroupHeader.h"

#include "Ui/Controls/UiCtlInstance.h"
#include "Ui/Controls/UiCtlSmall.h"

#include "Engine/Controls/Controls.h"

namespace uictl_groupheader {

constexpr u32 NAME_STYLE = 0xA0000;
constexpr u32 NAME_COLOR = 0xFFFFEAB8;
constexpr u32 NAME_HOVER_COLOR = 0xFFFFF5DF;
constexpr u32 NAME_TEXT_FLAGS = 16;
constexpr u32 NAME_TEXT_STYLE = 8;
constexpr u32 GAMEPAD_FLAGS = 0x30;

// Holds no fields of its own: the open state and the name live in the two child frames, and
// handlers look these up by child code. Virtual handlers deal with creation and child
// notifications, OnClassMessage with the header's own messages.
class CGroupHeader : public UiCtlClass<CGroupHeader> {
public:
    static bool OnClassMessage(const FrameMsgHdr* hdr, void* p1, void* p2, u32* result);

    void OnFrameCreate(void** createParam) override;
    void OnFrameNotify(const FrameMsgNotify* notify) override;
};

void CGroupHeader::OnFrameCreate(void** createParam) {
    const FrameId id = m_frameId;
    // A missing create parameter is allowed; the name is then created with a null text and can be
    // set later by message.
    const auto* codedName = (const char16_t*)(createParam ? *createParam : nullptr);
    // A full mask returns all the style bits at once, for the two tests below.
    const u32 style = FrameTestStyles(id, 0xFFFFFFFF);
    const FrameId button = FrameCreate(id, 0, UI_CTL_GROUP_HEADER_CHILD_BUTTON, UiCtlBtnExpandProc, nullptr, u"CheckOpen");
    const FrameId name = FrameCreate(id, NAME_STYLE, UI_CTL_GROUP_HEADER_CHILD_NAME, CtlTextBtnProc, (void*)codedName, u"TxtName");
    FrameSendMessage(name, CTL_TEXTBTN_MSG_SET_COLOR, CtlArg(NAME_COLOR), nullptr);
    FrameSendMessage(name, CTL_TEXTBTN_MSG_SET_HOVER_COLOR, CtlArg(NAME_HOVER_COLOR), nullptr);
    CtlTextBtnSetTextFlags(name, NAME_TEXT_FLAGS);
    FrameSetTextStyle(name, NAME_TEXT_STYLE);
    if (style & UI_CTL_GROUP_HEADER_STYLE_NAME_NO_MOUSE)
        FrameSetMouseFlags(name, 0, 0xFFFFFFFF);
    FrameSetForm(id, u"UiCtlGroupHeader");
    // The button is hidden, not left out, so the messages that read or set the open state still
    // find it. The gamepad flags are given to collapsible headers alone.
    if (style & UI_CTL_GROUP_HEADER_STYLE_FIXED) {
        FrameShow(button, 0);
        FrameEnable(name, 0);
    } else {
        FrameGamepadSetFlags(id, GAMEPAD_FLAGS, 0);
    }
}

void CGroupHeader::OnFrameNotify(const FrameMsgNotify* notify) {
    const FrameId id = m_frameId;
    // The parent hears of a toggle solely from the button's checked state. A click on the name
    // goes through the button and comes back here, so both routes give one notification.
    if (notify->childCode == UI_CTL_GROUP_HEADER_CHILD_BUTTON) {
        if (notify->notifyId == CTLBTN_NOTIFY_CHECKED)
            FrameNotifyParent(id, UI_CTL_GROUP_HEADER_NOTIFY_TOGGLED, CtlArg(1), nullptr);
        else if (notify->notifyId == CTLBTN_NOTIFY_UNCHECKED)
            FrameNotifyParent(id, UI_CTL_GROUP_HEADER_NOTIFY_TOGGLED, CtlArg(0), nullptr);
    } else if (notify->childCode == UI_CTL_GROUP_HEADER_CHILD_NAME) {
        // Mouse button 0 alone counts, and a notification without a mouse record is ignored.
        if (notify->notifyId == FRAME_NOTIFY_MOUSE_DOWN) {
            const auto* mouse = (const FrameMsgMouse*)notify->p1;
            if (mouse && mouse->button == 0) {
                if (const FrameId button = FrameGetChild(id, UI_CTL_GROUP_HEADER_CHILD_BUTTON))
                    FrameSendMessage(button, CTLBTN_MSG_CLICK, nullptr, nullptr);
            }
        } else if (notify->notifyId == CTL_TEXTBTN_NOTIFY_TEXT_READY) {
            FrameNotifyParent(id, UI_CTL_GROUP_HEADER_NOTIFY_NAME_READY, notify->p1, nullptr);
        }
    }
}

// Returns true if the message was answered here. The result is set to 0 beforehand for handled and
// unhandled messages alike.
bool CGroupHeader::OnClassMessage(const FrameMsgHdr* hdr, void* p1, void* p2, u32* result) {
    const FrameId id = hdr->frameId;
    *result = 0;
    switch (hdr->msgId) {
    case UI_CTL_GROUP_HEADER_MSG_IS_OPEN: {
        auto* isOpen = (u32*)p2;
        ASSERT_MSG(isOpen, "isOpen");
        // Without a button the group reads as closed; otherwise bit 0 of the checked value is the
        // answer.
        const FrameId button = FrameGetChild(id, UI_CTL_GROUP_HEADER_CHILD_BUTTON);
        *isOpen = button ? (CtlBtnGetChecked(button) & 1) : 0;
        return true;
    }
    case UI_CTL_GROUP_HEADER_MSG_GET_NAME: {
        auto* decodedName = (TArray<char16_t>*)p2;
        ASSERT_MSG(decodedName, "decodedName");
        decodedName->Clear();
        const FrameId name = FrameGetChild(id, UI_CTL_GROUP_HEADER_CHILD_NAME);
        // This query writes its answer through p1, not p2. Length stays 0 if there is no name
        // child.
        u32 length = 0;
        if (name)
            FrameSendMessage(name, CTL_TEXTBTN_MSG_GET_TEXT_LENGTH, &length, nullptr);
        // One extra element holds the terminator, so the caller gets a valid string even for an
        // empty name: length 0 gives one element, length 5 gives six.
        decodedName->SetCount(length + 1);
        (*decodedName)[0] = 0;
        if (name && length)
            CtlTextBtnGetText(name, decodedName->Ptr(), length + 1);
        return true;
    }
    case UI_CTL_GROUP_HEADER_MSG_SET_OPEN:
        // Any nonzero p1 counts as open. A missing button is ignored and the message still counts
        // as handled.
        if (const FrameId button = FrameGetChild(id, UI_CTL_GROUP_HEADER_CHILD_BUTTON))
            CtlBtnSetChecked(button, p1 ? 1 : 0);
        return true;
    case UI_CTL_GROUP_HEADER_MSG_SET_NAME: {
        const auto* codedName = (const char16_t*)p1;
        ASSERT_MSG(codedName, "codedName");
        if (const FrameId name = FrameGetChild(id, UI_CTL_GROUP_HEADER_CHILD_NAME))
            CtlTextBtnSetCodedText(name, codedName);
        return true;
    }
    default:
        return false;
    }
}

}  // namespace uictl_groupheader

u32 UiCtlGroupHeaderProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    return uictl_groupheader::CGroupHeader::FrameProc(hdr, p1, p2);
}
