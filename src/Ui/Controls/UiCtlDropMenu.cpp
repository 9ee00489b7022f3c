// The drop menu: a button and, while open, a list of entries in a tip box below it.
#include "Ui/Controls/UiCtlDropMenu.h"

#include "Ui/Controls/UiCtlBtn.h"
#include "Ui/Controls/UiCtlTip.h"
#include "Ui/Controls/UiCtlToggleBox.h"

#include "Base/Os/Err.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Frame/Frame.h"

namespace uictl_dropmenu {

constexpr u32 BUTTON_STYLE = 0x80;
constexpr u32 LIST_STYLE = 0x4028;
constexpr u32 LIST_ANCHORS = 0x12;
constexpr u32 ITEM_ENTRY = 0, ITEM_SEPARATOR = 1;
constexpr u32 MOUSE_FLAG_GAMEPAD = 0x2;
constexpr u32 LIST_GAMEPAD_FLAGS = 0x8;

// Does nothing when the menu is closed. The button and the reopen guard are not handled here:
// OnNotify does that when the list reports its destruction, whoever destroyed it.
void CloseList(FrameId id) {
    if (const FrameId list = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_LIST))
        FrameDestroy(list);
}

// The button's user data: 1 from the moment the list closed until the next frame begins.
bool ReopenGuard(FrameId button) {
    return button && FrameGetUserData(button) != 0;
}

// The null p1 is the value for unchecked.
void UncheckButton(FrameId id) {
    if (const FrameId button = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_BUTTON))
        FrameSendMessage(button, UI_CTL_TOGGLE_BOX_MSG_SET_CHECKED, nullptr, nullptr);
}

// Creates an empty list and has the parent fill it. press is the mouse message that came with the
// button's notification and may be null.
void Open(FrameId id, const FrameMsgMouse* press) {
    const FrameId button = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_BUTTON);
    if (ReopenGuard(button)) {
        // The list closed during this frame (the same press closed it): stay closed.
        UncheckButton(id);
        return;
    }
    ASSERT_MSG(!FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_LIST), "!FrameGetChild(thisFrame, CTL_LIST_ENTRIES)");
    const FrameId list = FrameCreate(id, LIST_STYLE, UI_CTL_DROP_MENU_CHILD_LIST, CtlFrameListProc, nullptr, nullptr);
    FrameAddClass(list, UiCtlTipProc, 0);
    const float2 pos{0, 0}, size{0, 0};
    FramePlace(list, &pos, &size, LIST_ANCHORS);
    // The list has to exist before this call, because the parent answers with add messages and
    // AddEntry asserts an open list. The parent's code may also close the menu, hence the check
    // that follows.
    FrameNotifyParent(id, UI_CTL_DROP_MENU_NOTIFY_FILL, nullptr, nullptr);
    if (!FrameIsValid(list))
        return;
    // Opened by gamepad, the list gets its own gamepad layer. This runs after the fill, when the
    // entries the parent added are in place.
    if (press && (press->flags & MOUSE_FLAG_GAMEPAD)) {
        FrameGamepadSetFlags(list, LIST_GAMEPAD_FLAGS, 0);
        FrameGamepadAddLayer(list);
    }
}

// The button's checked state drives opening and closing; the list reports its own end and its
// entries' notifications.
void OnNotify(FrameId id, const FrameMsgNotify* notify) {
    if (notify->childCode == UI_CTL_DROP_MENU_CHILD_BUTTON) {
        if (notify->notifyId == UI_CTL_TOGGLE_BOX_NOTIFY_CHECKED)
            Open(id, (const FrameMsgMouse*)notify->p1);
        else if (notify->notifyId == UI_CTL_TOGGLE_BOX_NOTIFY_UNCHECKED)
            CloseList(id);
        return;
    }
    if (notify->childCode != UI_CTL_DROP_MENU_CHILD_LIST)
        return;
    if (notify->notifyId == FRAME_NOTIFY_DESTROYED) {
        // The guard is set before the button is unchecked. The registration below brings the next
        // frame's begin message, which clears the guard again; without it the menu would refuse
        // every later press.
        if (const FrameId button = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_BUTTON))
            FrameSetUserData(button, 1);
        FrameRegisterMessage(id, FRAME_MSG_RENDER_BEGIN);
        UncheckButton(id);
    } else if (notify->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
        // Notifications are nested: the outer one comes from the list, and its p1 is the one the
        // entry sent. Just the entry's FRAME_NOTIFY_EX counts as a choice.
        const auto* inner = (const FrameMsgNotify*)notify->p1;
        if (!inner || inner->notifyId != FRAME_NOTIFY_EX)
            return;
        // The value must be read before CloseList, which destroys the entry together with the
        // list. The parent hears of the choice last, and not at all if closing took the menu with
        // it.
        const u32 value = FrameGetUserData(inner->frameId);
        CloseList(id);
        if (FrameIsValid(id))
            FrameNotifyParent(id, UI_CTL_DROP_MENU_NOTIFY_CHOSEN, CtlArg(value), nullptr);
    }
}

// Works only while the list is open, normally in answer to the fill notification.
void AddEntry(FrameId id, const UiCtlDropMenuItem* item, bool disabled) {
    const FrameId list = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_LIST);
    ASSERT_MSG(list, "listFrame");
    ASSERT_MSG(item, "entry");
    const FrameProc proc = item->entry.entryProc ? item->entry.entryProc : UiCtlDropMenuEntryProc;
    const FrameId entry = CtlFrameListAddItem(list, 0, ITEM_ENTRY, proc, (void*)&item->entry);
    if (!entry || !FrameIsValid(entry))
        return;
    // OnNotify reads this value back when the entry is chosen. The item's value is not part of the
    // entry's create parameter, so it has to be stored separately.
    FrameSetUserData(entry, item->value);
    if (disabled)
        FrameEnable(entry, 0);
}

}  // namespace uictl_dropmenu

// The open state is not kept in a variable: the list child exists while the menu is open, and the
// other code looks it up each time.
u32 UiCtlDropMenuProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    using namespace uictl_dropmenu;
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE: {
        // p1 points to a slot that holds the parameter pointer, so it is read through once; a null
        // p1 ends in the assertion.
        const auto* param = (const UiCtlDropMenuCreateParam*)(p1 ? *(void* const*)p1 : nullptr);
        ASSERT_MSG(param, "msg.createParam");
        FrameCreate(id, BUTTON_STYLE, UI_CTL_DROP_MENU_CHILD_BUTTON, param->buttonProc, param->buttonCreateParam, nullptr);
        return 0;
    }
    case FRAME_MSG_ENABLE: {
        const int enabled = p1 ? 1 : 0;
        // The list closes first so that a disabled menu offers no entries. Its end may run the
        // parent's code, so the menu is checked before the button is touched.
        if (!enabled)
            CloseList(id);
        if (FrameIsValid(id)) {
            if (const FrameId button = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_BUTTON))
                FrameEnable(button, enabled);
        }
        return 0;
    }
    case FRAME_MSG_NOTIFY:
        OnNotify(id, (const FrameMsgNotify*)p1);
        return 0;
    case FRAME_MSG_MEASURE: {
        auto* msg = (FrameMsgMeasure*)p1;
        float2 size{0, 0};
        if (const FrameId button = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_BUTTON)) {
            // The menu measures as its button alone; an open list adds nothing. Without a button
            // the size is 0 x 0.
            const float2 available{msg->availableWidth, msg->availableHeight};
            FrameMeasureIn(&size, button, &available);
        }
        if (msg->size)
            *msg->size = size;
        return 0;
    }
    case FRAME_MSG_LAYOUT: {
        // The button fills the frame.
        const auto* msg = (const FrameMsgLayout*)p1;
        float4 m{0, 0, msg->clientSize.x, msg->clientSize.y};
        if (const FrameId button = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_BUTTON))
            FrameMarginsPlace(button, FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT, &m, nullptr);
        return 0;
    }
    case FRAME_MSG_RENDER_BEGIN:
        // Ends the guard set when the list closed. The message is needed for one frame, so the
        // registration is dropped at once.
        if (const FrameId button = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_BUTTON))
            FrameSetUserData(button, 0);
        FrameUnregisterMessage(id, FRAME_MSG_RENDER_BEGIN);
        return 0;
    case UI_CTL_DROP_MENU_MSG_ADD:
        AddEntry(id, (const UiCtlDropMenuItem*)p1, false);
        return 0;
    case UI_CTL_DROP_MENU_MSG_ADD_DISABLED:
        AddEntry(id, (const UiCtlDropMenuItem*)p1, true);
        return 0;
    case UI_CTL_DROP_MENU_MSG_ADD_SEPARATOR: {
        const FrameId list = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_LIST);
        ASSERT_MSG(list, "listFrame");
        // A separator gets no user data, unlike an entry, because it has no value to report.
        CtlFrameListAddItem(list, 0, ITEM_SEPARATOR, p2 ? (FrameProc)p2 : UiCtlSeparatorProc, nullptr);
        return 0;
    }
    case UI_CTL_DROP_MENU_MSG_GET_BUTTON: {
        auto* out = (u32*)p2;
        ASSERT_MSG(out, "buttonFrameId");
        const FrameId button = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_BUTTON);
        ASSERT_MSG(button, "buttonFrameId");
        *out = button;
        return 0;
    }
    case UI_CTL_DROP_MENU_MSG_REFILL:
        // A closed menu ignores this, since the next opening asks for entries anyway. The list
        // frame itself is kept, so the menu stays open during a refill.
        if (const FrameId list = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_LIST)) {
            CtlFrameListClear(list);
            if (FrameIsValid(id))
                FrameNotifyParent(id, UI_CTL_DROP_MENU_NOTIFY_FILL, nullptr, nullptr);
        }
        return 0;
    case UI_CTL_DROP_MENU_MSG_SET_BUTTON_STATE:
        // p1 is passed on unchanged; its meaning belongs to the button's class.
        if (const FrameId button = FrameGetChild(id, UI_CTL_DROP_MENU_CHILD_BUTTON))
            FrameSendMessage(button, UI_CTL_TOGGLE_BOX_MSG_SET_VALUE, p1, nullptr);
        return 0;
    default:
        return 0;
    }
}
