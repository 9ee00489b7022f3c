// The Keys page: the key map edited action by action (the keys that produce the selected action,
// a capture field and its assign button, remove, defaults and undo), each change written to the
// key map preference at once; and the key capture field.
#include "Ui/Dialog/DlgOptions.h"

#include "Base/Os/Err.h"
#include "Const/ConstKey.h"
#include "Engine/Controls/Controls.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Controls/UiCtlBtn.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The capture field reports frame key numbers, and Refresh and Assign use them directly as indexes
// into s_keys.
static_assert(PREF_KEYS == CONST_KEY_PHYSICAL, "the key map holds a frame key per OS key");

namespace {

constexpr u32 KEY_CHILD_HEADER = 0, KEY_CHILD_ACTIONS_LABEL = 1, KEY_CHILD_ACTIONS = 2, KEY_CHILD_DESCRIPTION = 3,
              KEY_CHILD_BOUND_LABEL = 4, KEY_CHILD_BOUND = 5, KEY_CHILD_CAPTURE_LABEL = 6, KEY_CHILD_CAPTURE_INFO = 7,
              KEY_CHILD_CAPTURE = 8, KEY_CHILD_ASSIGN = 9, KEY_CHILD_REMOVE = 10, KEY_CHILD_DEFAULTS = 11, KEY_CHILD_UNDO = 12;
constexpr u32 KEY_LABEL_COLOR = 0xFFFFEAB8;
constexpr u32 ITEM_STYLE = CTL_TEXTSELECTABLE_STYLE_SINGLE_LINE;  // 0x4000
constexpr u32 ROW_FIELDS = CtlListItem::FIELD_VALUE | CtlListItem::FIELD_TEXT;  // 48
// Key 0 is a valid index into the map, so "no key" has to be a negative value, and the captured
// key is kept signed.
constexpr i32 NO_KEY = -1;

constexpr u32 TEXT_NOT_CAPTURED = 1, TEXT_CAPTURED = 164, TEXT_UNBOUND = 165;

constexpr float RIGHT_COLUMN_MIN = 162, KEY_BUTTON_WIDTH = 130;

u32 s_keyInstance;
// The working map: s_keys[key] is the action the key produces. A key that maps to itself is
// unbound, so s_keys[5] == 5 means key 5 has no action. Several keys may hold the same action, but
// a key holds only one.
u32 s_keys[PREF_KEYS];
// The map as it was when the page was created. It is not changed after that, so undo returns to
// this state however many edits, or a return to the defaults, came in between.
u32 s_undo[PREF_KEYS];
// The key shown in the capture field, or NO_KEY. Refresh sets it, and Assign uses it.
i32 s_currKey = NO_KEY;

// The list is the content of the scrolling view, not a direct child of the page, so FrameGetChild
// on the page alone does not give it.
FrameId ActionList(FrameId page) {
    return CtlViewGetContent(FrameGetChild(page, KEY_CHILD_ACTIONS));
}

// Needs a selected action and asserts it. CreateKeyPage selects the first one before anything
// calls this.
u32 SelectedAction(FrameId page) {
    u32 action = 0;
    const u32 has = CtlFrameListGetSelection(ActionList(page), &action);
    ASSERT_MSG(has, "actionSelected");
    return action;
}

bool Differs(const u32* a, const u32* b) {
    return std::memcmp(a, b, sizeof(u32) * PREF_KEYS) != 0;
}

void WriteKeyMap() {
    PrefSetKeyMap(PREF_KEYS, s_keys);
}

// The row's value is the key number, which RemoveKey reads back to find the map entry. The text is
// only for display.
void AddRow(FrameId bound, u32 key) {
    CtlListItem row{};
    row.fieldMask = ROW_FIELDS;
    row.value = key;
    row.text = (char16_t*)ConstKeyGetName(key);
    FrameSendMessage(bound, CTL_LIST_MSG_INSERT_ROW, &row, nullptr);
}

// Lists the keys that produce the selected action by scanning the whole map. Remove is disabled
// first, because clearing the list leaves no selected row for it to act on.
void FillBound(FrameId page) {
    FrameEnable(FrameGetChild(page, KEY_CHILD_REMOVE), 0);
    const FrameId bound = FrameGetChild(page, KEY_CHILD_BOUND);
    FrameSendMessage(bound, CTL_LIST_MSG_CLEAR, nullptr, nullptr);
    const u32 action = SelectedAction(page);
    for (u32 key = 0; key < PREF_KEYS; ++key)
        if (s_keys[key] == action)
            AddRow(bound, key);
}

// Records the captured key and brings the buttons and the info text into line with it. Pass
// compare as true after s_keys has changed; selecting an action or capturing a key leaves the map
// alone, so the two whole-map comparisons are skipped then.
void Refresh(FrameId page, i32 key, bool compare) {
    s_currKey = key;
    if (compare) {
        FrameEnable(FrameGetChild(page, KEY_CHILD_DEFAULTS), Differs(s_keys, ConstDefaultKeysGet()) ? 1 : 0);
        FrameEnable(FrameGetChild(page, KEY_CHILD_UNDO), Differs(s_keys, s_undo) ? 1 : 0);
    }
    const u32 action = SelectedAction(page);
    // The range tests come before s_keys[key] is read, so the order matters. A key that already
    // produces the action cannot be assigned again, which also keeps Assign from adding a second
    // row for it.
    const bool assignable = key != NO_KEY && (u32)key != CONST_KEY_NONE && (u32)key < PREF_KEYS && s_keys[key] != action;
    FrameEnable(FrameGetChild(page, KEY_CHILD_ASSIGN), assignable ? 1 : 0);
    const FrameId info = FrameGetChild(page, KEY_CHILD_CAPTURE_INFO);
    if (key == NO_KEY || (u32)key >= PREF_KEYS) {
        CtlTextSetText(info, TextEncodeId(TEXT_NOT_CAPTURED));
        return;
    }
    const u32 produced = s_keys[key];
    // A key that maps to itself shows the unbound text; otherwise the name of the action it
    // produces now is shown, so the user sees what an assignment would replace.
    const char16_t* what = produced == (u32)key ? TextEncodeId(TEXT_UNBOUND) : ConstKeyGetName(produced);
    CtlTextSetText(info, TextEncodeIdParams(TEXT_CAPTURED, {{TEXT_PARAM_CODED_1, what}}));
}

void ShowAction(FrameId page, u32 action) {
    CtlTextSetText(FrameGetChild(page, KEY_CHILD_DESCRIPTION), ConstKeyGetInfoName(action));
}

// Creates a text in the page's label colour. The labels made with text id 0 get their real text
// later, from ShowAction and Refresh.
FrameId KeyLabel(FrameId page, u32 style, u32 code, u32 textId) {
    const FrameId label = FrameCreate(page, style, code, CtlTextProc, (void*)TextEncodeId(textId), nullptr);
    if (label)
        FrameSendMessage(label, CTLTEXT_MSG_SET_COLOR, (void*)&KEY_LABEL_COLOR, nullptr);
    return label;
}

// Loads the map, builds the controls, fills the action list and then shows the first action. The
// selection has to exist before FillBound and Refresh, since both ask for it.
void CreateKeyPage(FrameId id) {
    ASSERT_MSG(!s_keyInstance++, "!s_keyInstance++");
    s_currKey = NO_KEY;
    std::memcpy(s_keys, PrefGetKeyMap(), sizeof(s_keys));
    // Undo starts equal to the working map, which is why its button is simply disabled below
    // without a comparison.
    std::memcpy(s_undo, s_keys, sizeof(s_undo));

    const FrameId header = KeyLabel(id, 0x100, KEY_CHILD_HEADER, 38703);
    FrameSetTextStyle(header, 8);
    KeyLabel(id, 0x100, KEY_CHILD_ACTIONS_LABEL, 167);
    const FrameId view = FrameCreate(id, 0x20000, KEY_CHILD_ACTIONS, UiCtlViewProc, nullptr, nullptr);
    FrameAddClass(view, UiCtlPanelProc, 0);
    CtlViewCreateContent(view, 0, CtlFrameListSelProc, nullptr);
    KeyLabel(id, 0x40100, KEY_CHILD_DESCRIPTION, 0);
    KeyLabel(id, 0x100, KEY_CHILD_BOUND_LABEL, 169);
    const FrameId bound = FrameCreate(id, 0, KEY_CHILD_BOUND, UiCtlListProc, nullptr, nullptr);
    FrameAddClass(bound, UiCtlPanelProc, 0);
    KeyLabel(id, 0x100, KEY_CHILD_CAPTURE_LABEL, 168);
    KeyLabel(id, 0x40100, KEY_CHILD_CAPTURE_INFO, 0);
    FrameCreate(id, 0x100, KEY_CHILD_CAPTURE, DlgKeyCaptureProc, nullptr, nullptr);
    FrameCreate(id, 0x444102, KEY_CHILD_ASSIGN, UiCtlBtnProc, (void*)TextEncodeId(20), nullptr);
    FrameCreate(id, 0x440102, KEY_CHILD_REMOVE, UiCtlBtnProc, (void*)TextEncodeId(21), nullptr);
    FrameCreate(id, 0x440100, KEY_CHILD_DEFAULTS, UiCtlBtnProc, (void*)TextEncodeId(41930), nullptr);
    const FrameId undo = FrameCreate(id, 0x440100, KEY_CHILD_UNDO, UiCtlBtnProc, (void*)TextEncodeId(41982), nullptr);
    FrameEnable(undo, 0);
    if (!FrameIsValid(id))
        return;

    const FrameId list = ActionList(id);
    ASSERT_MSG(list, "actionList");
    CtlFrameListSetSortHandler(list, CtlTextSelectableSortHandler);
    // The action number doubles as the item's child code, so a selection gives the action
    // directly, and Notify can name the item to sort again.
    for (u32 action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action) {
        const FrameId item = CtlFrameListAddItem(list, ITEM_STYLE, action, UiCtlTextSelectableProc, nullptr);
        if (item)
            FrameSendMessage(item, CTL_TEXTSELECTABLE_MSG_SET_CODED_TEXT, (void*)ConstKeyGetName(action), nullptr);
    }
    CtlFrameListSelect(list, CONST_KEY_FIRST);
    if (!FrameIsValid(id))
        return;
    ShowAction(id, CONST_KEY_FIRST);
    FillBound(id);
    Refresh(id, s_currKey, false);
    // Set here because the Refresh above skipped the comparisons: the stored map may already
    // differ from the defaults when the page opens.
    FrameEnable(FrameGetChild(id, KEY_CHILD_DEFAULTS), Differs(s_keys, ConstDefaultKeysGet()) ? 1 : 0);
}

// Binds the captured key to the selected action. The key's single map entry is overwritten, so it
// leaves its former action without a separate removal. Setting s_keys[40] to action 200, for
// example, drops whatever key 40 produced before. The bound list shows this same action, so one
// added row brings it up to date.
void Assign(FrameId page) {
    const u32 action = SelectedAction(page);
    ASSERT_MSG(s_currKey >= 0 && (u32)s_currKey < PREF_KEYS, "s_currKey < arrsize(s_keys)");
    const u32 key = (u32)s_currKey;
    s_keys[key] = action;
    AddRow(FrameGetChild(page, KEY_CHILD_BOUND), key);
    CtlEditSetText(FrameGetChild(page, KEY_CHILD_CAPTURE), u"");
    // The map must already hold the change here, as Refresh compares it with the defaults and the
    // undo copy. NO_KEY then turns Assign off until another key is captured.
    Refresh(page, NO_KEY, true);
    WriteKeyMap();
}

// Unbinds the key selected in the bound list. The item goes in with the null index and must come
// back with a real one and its key number; the Remove button is enabled only while a row is
// selected.
void RemoveKey(FrameId page) {
    const FrameId bound = FrameGetChild(page, KEY_CHILD_BOUND);
    CtlListItem item{};
    item.fieldMask = CtlListItem::FIELD_VALUE;
    item.index = CTL_LIST_INDEX_NULL;
    FrameSendMessage(bound, CTL_LIST_MSG_GET_ITEM, &item, nullptr);
    ASSERT_MSG(item.index != CTL_LIST_INDEX_NULL, "item.index != CTL_LIST_INDEX_NULL");
    ASSERT_MSG(item.value < PREF_KEYS, "(unsigned)item.param < arrsize(s_keys)");
    // Mapping the key to itself is what marks it unbound.
    s_keys[item.value] = item.value;
    FrameSendMessage(bound, CTL_LIST_MSG_DELETE_ROW, CtlArg(item.index), nullptr);
    FrameEnable(FrameGetChild(page, KEY_CHILD_REMOVE), 0);
    // The captured key stays as it was: if it is the one just removed, its info text turns to
    // unbound and Assign becomes available again.
    Refresh(page, s_currKey, true);
    WriteKeyMap();
}

// Shared by defaults and undo: takes over a whole map of PREF_KEYS entries. The source must not be
// s_keys itself, since memcpy needs separate memory. The bound list is rebuilt, as any of its keys
// may have changed.
void Replace(FrameId page, const u32* keys) {
    std::memcpy(s_keys, keys, sizeof(s_keys));
    FillBound(page);
    Refresh(page, s_currKey, true);
    WriteKeyMap();
}

// Notifications from the lists and the capture field are handled by child code and return at once.
// Only what is left is tested for a click, so a button's other notifications do nothing.
void Notify(FrameId id, const FrameMsgNotify* n) {
    switch (n->childCode) {
    case KEY_CHILD_ACTIONS:
        if (n->notifyId == CTL_FRAMELIST_NOTIFY_SELECTED) {
            ShowAction(id, (u32)(uintptr_t)n->p1);
            FillBound(id);
            Refresh(id, s_currKey, false);
        } else if (n->notifyId == CTL_FRAMELIST_NOTIFY_ITEM) {
            // The list passes on an item's own notification, wrapped in its own. When an item's
            // text becomes ready the item is sorted again, because its place depends on that text.
            const auto* item = (const FrameMsgNotify*)n->p1;
            if (item && item->notifyId == CTL_TEXTSELECTABLE_NOTIFY_TEXT_READY && !item->p1)
                CtlFrameListResortItem(ActionList(id), item->childCode);
        }
        return;
    case KEY_CHILD_BOUND:
        // The list also reports a lost selection, with the null index, and Remove is disabled
        // then.
        if (n->notifyId == CTL_LIST_NOTIFY_SELECT)
            FrameEnable(FrameGetChild(id, KEY_CHILD_REMOVE), (u32)(uintptr_t)n->p1 != CTL_LIST_INDEX_NULL ? 1 : 0);
        return;
    case KEY_CHILD_CAPTURE:
        // The key comes as a signed number in the pointer, so the field's NO_KEY arrives as -1 and
        // clears the captured key.
        if (n->notifyId == DLG_KEY_CAPTURE_NOTIFY_KEY)
            Refresh(id, (i32)(intptr_t)n->p1, false);
        return;
    default:
        break;
    }
    if (n->notifyId != CTLBTN_NOTIFY_CLICKED)
        return;
    switch (n->childCode) {
    case KEY_CHILD_ASSIGN: Assign(id); break;
    case KEY_CHILD_REMOVE: RemoveKey(id); break;
    case KEY_CHILD_DEFAULTS: Replace(id, ConstDefaultKeysGet()); break;
    case KEY_CHILD_UNDO: Replace(id, s_undo); break;
    default: break;
    }
}

// ---- Layout ------------------------------------------------------------------------------------------
float2 Measure(FrameId child, float width) {
    // A missing child keeps the zero size and so takes up no height in the layout.
    float2 size{0, 0};
    const float2 avail{width, 0};
    if (child)
        FrameMeasureIn(&size, child, &avail);
    return size;
}

// Callers give the top edge, while positions count up from the bottom: a top of 300 and a height
// of 20 place the frame at y 280. Negative sizes become zero.
void Place(FrameId child, float x, float top, float width, float height) {
    if (!child)
        return;
    const float2 pos{x, top - height}, size{std::max(width, 0.0f), std::max(height, 0.0f)};
    FramePlace(child, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
}

// Places the header across the top and divides the rest into two columns. The right one is sized
// first, since its labels decide its width, and the action column gets what remains. In a page 500
// wide with a line height of 16, a right column of 162 starts at 338 and leaves 338 - 8 = 330 for
// the left.
void LayoutKeyPage(FrameId id, const FrameMsgLayout* msg) {
    const float w = msg->clientSize.x, h = msg->clientSize.y;
    if (w <= 0 || h <= 0)
        return;
    const float line = FrameGetFontHeight(id), gap = line / 2;
    const FrameId header = FrameGetChild(id, KEY_CHILD_HEADER);
    const float headerHeight = Measure(header, w).y;
    Place(header, 0, h, w, headerHeight);
    const float top = h - headerHeight - gap;

    // The right column: as wide as its widest label, at least the minimum.
    float column = RIGHT_COLUMN_MIN;
    for (u32 code : {KEY_CHILD_BOUND_LABEL, KEY_CHILD_CAPTURE_LABEL, KEY_CHILD_CAPTURE_INFO})
        column = std::max(column, Measure(FrameGetChild(id, code), 0).x);
    column = std::min(column, w);
    const float x = w - column;
    float y = top;
    // Places a control below the previous one and moves y down past it and a gap. After the bound
    // label, y is the top of the bound list.
    auto stack = [&](u32 code, float width, float height) {
        Place(FrameGetChild(id, code), x, y, width, height);
        y -= height + gap;
    };
    stack(KEY_CHILD_BOUND_LABEL, column, Measure(FrameGetChild(id, KEY_CHILD_BOUND_LABEL), column).y);
    // From the bottom up: the undo and defaults buttons, remove and assign, the info text, the
    // capture field and its label; the bound-keys list takes what is left.
    float bottom = 0;
    // The same from the bottom edge upwards, so the first control given ends up lowest. When all
    // are placed, bottom is the lower end of the bound list.
    auto stackUp = [&](u32 code, float width, float height) {
        Place(FrameGetChild(id, code), x, bottom + height, width, height);
        bottom += height + gap;
    };
    const float buttonWidth = std::min(KEY_BUTTON_WIDTH, column);
    for (u32 code : {KEY_CHILD_UNDO, KEY_CHILD_DEFAULTS, KEY_CHILD_REMOVE, KEY_CHILD_ASSIGN})
        stackUp(code, buttonWidth, Measure(FrameGetChild(id, code), buttonWidth).y);
    // A fixed height of two and a half lines, so the controls above do not shift as the captured
    // key's text changes.
    stackUp(KEY_CHILD_CAPTURE_INFO, column, line * 2.5f);
    stackUp(KEY_CHILD_CAPTURE, column, std::max(Measure(FrameGetChild(id, KEY_CHILD_CAPTURE), column).y, line));
    stackUp(KEY_CHILD_CAPTURE_LABEL, column, Measure(FrameGetChild(id, KEY_CHILD_CAPTURE_LABEL), column).y);
    // Fills the space between the two stacks: with y at 300 and bottom at 220 the list is 80 high.
    // On a page too low for both stacks it shrinks to nothing instead of going negative.
    Place(FrameGetChild(id, KEY_CHILD_BOUND), x, y, column, std::max(y - bottom, 0.0f));

    // The left column: the list label, the description and the action list.
    const float left = std::max(x - gap, 0.0f);
    y = top;
    const float labelHeight = Measure(FrameGetChild(id, KEY_CHILD_ACTIONS_LABEL), left).y;
    Place(FrameGetChild(id, KEY_CHILD_ACTIONS_LABEL), 0, y, left, labelHeight);
    y -= labelHeight + gap;
    Place(FrameGetChild(id, KEY_CHILD_DESCRIPTION), 0, y, left, line * 4.5f);
    y -= line * 4.5f + gap;
    // The top of the list is y and its height is also y, so it reaches down to the bottom edge.
    Place(FrameGetChild(id, KEY_CHILD_ACTIONS), 0, y, left, std::max(y, 0.0f));
}

// ---- The capture field -------------------------------------------------------------------------------
constexpr u32 OS_KEY_BACKSPACE = 18, OS_KEY_ESCAPE = 9, OS_KEY_ENTER = 20, OS_KEY_TAB = 22;
// Hotkeys loops from the first to the last, which relies on the twelve function keys having
// consecutive numbers, 32 to 43.
constexpr u32 OS_KEY_F1 = 32, OS_KEY_F12 = 43;
constexpr u32 NAME_REQUEST = 1;  // the edit's own hint uses request code 0

// The field keeps its key in the frame's own parameter slot as key + 1, so an empty slot means no
// key and key 0, stored as 1, can still be told apart from it.
i32 Captured(const FrameMsgHdr* hdr) {
    return hdr->param ? (i32)(intptr_t)*hdr->param - 1 : NO_KEY;
}

void SetCaptured(const FrameMsgHdr* hdr, i32 key) {
    if (hdr->param)
        *hdr->param = (void*)(intptr_t)(key + 1);
}

// Called with add when the field gains the focus and without it when the focus goes, so Escape and
// F1 to F12 are claimed only meanwhile. Both directions must cover the same keys, or one would
// stay claimed.
void Hotkeys(FrameId id, bool add) {
    auto apply = add ? FrameAddHotkey : FrameRemoveHotkey;
    apply(id, OS_KEY_ESCAPE, FRAME_HOTKEY_PRIORITY);
    for (u32 key = OS_KEY_F1; key <= OS_KEY_F12; ++key)
        apply(id, key, FRAME_HOTKEY_ANY_MODIFIERS);
}

// 1 when the key goes on to the edit.
bool KeyDown(const FrameMsgHdr* hdr, u32 key) {
    const FrameId id = hdr->frameId;
    // Numbers from CONST_KEY_NONE up are not keys that can be bound, so they are left to the edit.
    if (key >= CONST_KEY_NONE)
        return true;
    const bool showing = Captured(hdr) != NO_KEY;
    // An empty field captures these three like other keys. Once a key is showing they go on to the
    // edit, so a first Escape is captured and a second one is passed on.
    if ((key == OS_KEY_ESCAPE || key == OS_KEY_ENTER || key == OS_KEY_TAB) && showing)
        return true;
    // Backspace clears a shown key and tells the page; in an empty field it is captured itself and
    // so can still be bound.
    if (key == OS_KEY_BACKSPACE && showing) {
        SetCaptured(hdr, NO_KEY);
        CtlEditSetText(id, u"");
        FrameNotifyParent(id, DLG_KEY_CAPTURE_NOTIFY_KEY, (void*)(intptr_t)NO_KEY, nullptr);
        return false;
    }
    // Stored before the name is requested, because the answer is ignored while no key is captured.
    // The page is told at once and does not wait for the name.
    SetCaptured(hdr, (i32)key);
    FrameRequestText(id, ConstKeyGetName(key), NAME_REQUEST);
    if (FrameIsValid(id))
        FrameNotifyParent(id, DLG_KEY_CAPTURE_NOTIFY_KEY, (void*)(intptr_t)key, nullptr);
    return false;
}

}  // namespace

// An edit field that shows the name of the last key pressed instead of typed text. KeyDown stores
// the key and asks for its name, FRAME_MSG_TEXT_READY puts the name in the field, and emptying the
// field forgets the key.
u32 DlgKeyCaptureProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_CREATE:
        *((FrameMsgClassCreate*)p1)->baseProc = UiCtlEditProc;
        return 0;
    case FRAME_MSG_CREATE:
        SetCaptured(hdr, NO_KEY);
        break;
    case FRAME_MSG_CHAR:
        return 0;  // typed characters never reach the edit
    case FRAME_MSG_KEY_DOWN:
        if (!KeyDown(hdr, ((const FrameMsgKey*)p1)->key))
            return 0;
        break;
    case FRAME_MSG_KEY_FOCUS:
        Hotkeys(id, p1 != nullptr);
        break;
    case FRAME_MSG_TEXT_READY: {
        const auto* ready = (const FrameMsgTextReady*)p1;
        // The request code separates the key name from the edit's own hint. An answer that comes
        // after the key was cleared fails the second test and goes to the base.
        if (ready->code == NAME_REQUEST && Captured(hdr) != NO_KEY) {
            // Held across the call below, since setting an empty text makes the field clear its
            // stored key.
            const i32 key = Captured(hdr);
            CtlEditSetText(id, ready->text);
            SetCaptured(hdr, key);  // a name that decodes to nothing still shows the key
            return 0;
        }
        break;
    }
    case CTL_EDIT_MSG_SET_TEXT:  // an emptied field shows no key
        if (!p1 || !*(const char16_t*)p1)
            SetCaptured(hdr, NO_KEY);
        break;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}

// Passes each message on to the base after the page's own work, unless that work ended with the
// page destroyed.
u32 DlgKeyProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
    case FRAME_MSG_CREATE:
        CreateKeyPage(id);
        break;
    case FRAME_MSG_DESTROY:
        ASSERT_MSG(s_keyInstance, "!--s_keyInstance");
        --s_keyInstance;
        break;
    case FRAME_MSG_NOTIFY:
        Notify(id, (const FrameMsgNotify*)p1);
        break;
    case FRAME_MSG_LAYOUT:
        LayoutKeyPage(id, (const FrameMsgLayout*)p1);
        break;
    default:
        break;
    }
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
