// The control kit: controls laid out in dialog units, drawn in the classic dialog colours into
// the window's bitmap and driven by the window's input records.
#include "Base/Os/OsDialog.h"

#include "Base/Os/Err.h"
#include "Base/Os/Linux/OsWindowPrivate.h"
#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cstring>

namespace {

// Three bytes per pixel, in the order the window's bitmap holds them: Canvas copies them in
// unchanged with memcpy.
constexpr u8 TEXT_BGR[3]      = {0, 0, 0};
constexpr u8 GREY_TEXT_BGR[3] = {109, 109, 109};
constexpr u8 WHITE_BGR[3]     = {255, 255, 255};
constexpr u8 SHADOW_BGR[3]    = {160, 160, 160};
constexpr u8 DARK_BGR[3]      = {100, 100, 100};
constexpr u8 SELECT_BGR[3]    = {215, 120, 0};
constexpr u8 TRACK_BGR[3]     = {225, 225, 225};

// These sizes are in the same 96-dpi units as Control::rect. Canvas::Px turns them into pixels
// only when something is drawn, so hit tests and layout work without knowing the screen's DPI.
constexpr i32 SCROLL_WIDTH = 16;  // 96-dpi units
constexpr i32 TREE_INDENT  = 16;
constexpr i32 EDIT_MARGIN  = 3;

// Codes of the keys that arrive in OS_MSG_KEY_DOWN. Letters and digits need no names here, because
// Mnemonic compares those codes directly with 'A' to 'Z' and '0' to '9'.
constexpr u32 KEY_BACKSPACE = 18, KEY_DELETE = 19, KEY_ENTER = 20, KEY_SPACE = 21, KEY_TAB = 22, KEY_END = 23,
              KEY_HOME = 24, KEY_PAGE_DOWN = 26, KEY_PAGE_UP = 27, KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30,
              KEY_UP = 31, KEY_KEYPAD_ENTER = 105, KEY_RIGHT_ALT = 114;

// The text as drawn: '&' marks a mnemonic and is not shown; "&&" shows one.
std::string Shown(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            // The pair is consumed together, so "Save && &Quit" becomes "Save & Quit". A single
            // '&' as the last character has no partner and is dropped like any other marker.
            if (i + 1 < text.size() && text[i + 1] == '&')
                out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Counts code points by skipping the continuation bytes (10xxxxxx) of UTF-8. The text limit is
// checked against this number, so a three-byte character uses up one place, not three.
u32 CharCount(const std::string& text) {
    u32 count = 0;
    for (const char c : text)
        count += ((u8)c & 0xC0) != 0x80;
    return count;
}

// Returns the byte offset after the character at `at`. An offset at or past the end yields the
// text's size, so callers may step without testing for the end first.
u32 NextChar(const std::string& text, u32 at) {
    if (at >= text.size())
        return (u32)text.size();
    u32 cp;
    return at + OsUtf8Next(text.data() + at, (u32)text.size() - at, &cp);
}

// Steps back one byte, then over continuation bytes until a lead byte is reached. With a two-byte
// character at bytes 0 and 1, offset 2 first becomes 1, a continuation byte, and then 0. Offset 0
// stays 0.
u32 PrevChar(const std::string& text, u32 at) {
    if (!at)
        return 0;
    --at;
    while (at && ((u8)text[at] & 0xC0) == 0x80)
        --at;
    return at;
}

// Encodes one code point in one to four bytes. U+20AC falls in the three-byte range: 0xE0 | 2,
// 0x80 | 2 and 0x80 | 0x2C give E2 82 AC. Surrogate halves have to be joined before the call, as
// Char does.
void AppendUtf8(std::string* out, u32 cp) {
    if (cp < 0x80) {
        *out += (char)cp;
    } else if (cp < 0x800) {
        *out += (char)(0xC0 | (cp >> 6));
        *out += (char)(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *out += (char)(0xE0 | (cp >> 12));
        *out += (char)(0x80 | ((cp >> 6) & 0x3F));
        *out += (char)(0x80 | (cp & 0x3F));
    } else {
        *out += (char)(0xF0 | (cp >> 18));
        *out += (char)(0x80 | ((cp >> 12) & 0x3F));
        *out += (char)(0x80 | ((cp >> 6) & 0x3F));
        *out += (char)(0x80 | (cp & 0x3F));
    }
}

// The right and bottom edges lie outside, so a point on the edge shared by two neighbouring
// controls hits only one of them. Mouse positions are compared with rects directly, which means
// both are in 96-dpi units.
bool Inside(const OsWindowRect& r, i32 x, i32 y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

}  // namespace

// One slot of a control's item table. A slot is not removed when its item is deleted but reset to
// these defaults, because a handle is the slot's index plus one and the other handles have to stay
// valid.
struct OsDialog::TreeItem {
    u32              handle = 0;  // 0: deleted
    u32              parent = OS_TREE_ROOT;
    std::string      text;
    // Decides whether the expand button is drawn and works. It can be true while `children` is
    // still empty: the children may be supplied by OnTreeExpanding on the first expansion.
    // TreeInsert does not set it on the parent.
    bool             hasChildren = false;
    bool             expanded = false;
    // Limits OnTreeExpanding to one call per item. TreeDeleteChildren leaves it set on the item
    // whose children it removes, so whoever empties such a branch also has to refill it.
    bool             asked = false;  // OnTreeExpanding ran
    u64              data = 0;
    std::vector<u32> children;
};

// The state of one control of any kind; edits and trees use the fields meant for them. Painting is
// more than output here: it refreshes `lines`, `visibleRows`, `top` and the caret, and the input
// handlers work with the values the last paint left.
struct OsDialog::Control {
    u32          id = 0, kind = 0, style = 0;
    // Position and size as given in dialog units, kept beside the converted rect so that
    // GetItemRect returns exactly what was set, free of rounding.
    i32          du[4] = {0, 0, 0, 0};
    OsWindowRect rect = {0, 0, 0, 0};  // 96-dpi units
    std::string  text;
    bool         visible = true, enabled = true, checked = false;
    // The most characters typing may reach, 0 for no limit. SetItemText does not apply it.
    u32          limit = 0;
    // Edits: the caret's byte, the first visible byte (one line) or line (several), the lines.
    u32          caret = 0;
    u32          firstByte = 0;
    u32          top = 0;
    // Byte ranges {first, end} of the laid-out lines, end excluded. Where a long line was wrapped,
    // the end equals the next line's first; at a line feed there is a gap, because the '\n'
    // belongs to neither. "ab\ncd" gives {0,2} and {3,5}.
    std::vector<std::pair<u32, u32>> lines;
    // Has to be set whenever the text or the rect changes. A multi-line edit is laid out again at
    // its next paint, not at the change itself.
    bool         layoutDirty = true;
    // Whole rows that fit, computed at paint and at least 1. The lower bound matters, as callers
    // compute visibleRows - 1 in unsigned arithmetic.
    u32          visibleRows = 1;
    // Trees.
    std::vector<TreeItem> items;  // handle - 1
    std::vector<u32>      roots;
    // Handle of the selected item, 0 for none.
    u32                   selected = 0;
    // The high half of a surrogate pair, held between two calls of Char until the low half comes.
    u32                   pendingSurrogate = 0;

    // True also means that SCROLL_WIDTH is taken off the right side for the bar, which is drawn
    // even when everything fits. For an edit either style bit is enough.
    bool Scrolls() const {
        return kind == OS_CTL_TREE || (kind == OS_CTL_EDIT && (style & (OS_CTL_MULTILINE | OS_CTL_VSCROLL)));
    }
    bool Focusable() const { return visible && enabled && (style & OS_CTL_TABSTOP) && kind != OS_CTL_TEXT; }
    // Null for handle 0, for a handle beyond the table and for a deleted item. The pointer goes
    // into a vector, so it must not be kept across a TreeInsert or across a callback that may
    // insert.
    TreeItem* Item(u32 handle) {
        return handle && handle <= items.size() && items[handle - 1].handle ? &items[handle - 1] : nullptr;
    }
    const TreeItem* Item(u32 handle) const {
        return handle && handle <= items.size() && items[handle - 1].handle ? &items[handle - 1] : nullptr;
    }
    // The list to change for a parent; 0 stands for the top level, which relies on OS_TREE_ROOT
    // being 0. Any other handle must belong to a living item, since Item's result is not tested.
    std::vector<u32>& ChildrenOf(u32 handle) { return handle ? Item(handle)->children : roots; }
};

// ---- Construction ----------------------------------------------------------------------------------------
OsDialog::OsDialog(const char* title, u32 widthDu, u32 heightDu, u32 closeBox, const OsDialogItem* items, u32 count,
                   i32 fontHeight)
    : OsWindow(title, 1, 1, closeBox) {
    // The window starts as 1 by 1 because its size is given in dialog units, which depend on the
    // font. The base units are fetched first; a zero leaves the member at the value it already
    // has.
    u32 average = 0, line = 0;
    OsWindowDialogBase(fontHeight, &average, &line);
    if (average)
        m_baseX = average;
    if (line)
        m_baseY = line;
    m_font      = AddFont(fontHeight, 0, 0);
    m_boldFont  = AddFont(fontHeight, 1, 0);
    m_fixedFont = AddFont(fontHeight, 0, 0, 1);
    // The items are copied, texts included, so the caller's array and strings need to live only as
    // long as this call.
    for (u32 i = 0; i < count; ++i) {
        auto control     = std::make_unique<Control>();
        control->id      = items[i].id;
        control->kind    = items[i].kind;
        control->style   = items[i].style;
        control->du[0]   = items[i].x;
        control->du[1]   = items[i].y;
        control->du[2]   = items[i].width;
        control->du[3]   = items[i].height;
        control->text    = items[i].text ? items[i].text : "";
        control->visible = !(items[i].style & OS_CTL_HIDDEN);
        control->enabled = !(items[i].style & OS_CTL_DISABLED);
        m_controls.push_back(std::move(control));
    }
    // Rects are computed once all controls exist. MoveItem looks its control up by id, so two
    // controls with the same id would both lead to the first one; ids have to be unique within a
    // dialog.
    for (auto& control : m_controls)
        MoveItem(control->id, control->du[0], control->du[1], control->du[2], control->du[3]);
    // The first control that can take the focus gets it. m_focus is an index plus one, with 0 for
    // no focus; m_pressed and m_drag follow the same scheme.
    for (u32 i = 0; i < m_controls.size() && !m_focus; ++i)
        if (m_controls[i]->Focusable())
            m_focus = i + 1;
    Resize(DialogUnitsX((i32)widthDu), DialogUnitsY((i32)heightDu));
}

OsDialog::~OsDialog() = default;

// A horizontal dialog unit is a quarter of the average character width; adding 2 rounds to the
// nearest. With a base of 7, 43 units give (301 + 2) / 4 = 75.
u32 OsDialog::DialogUnitsX(i32 du) const {
    return (u32)((du * (i32)m_baseX + 2) / 4);
}

// A vertical dialog unit is an eighth of the line height; adding 4 rounds to the nearest. With a
// base of 15, 13 units give (195 + 4) / 8 = 24.
u32 OsDialog::DialogUnitsY(i32 du) const {
    return (u32)((du * (i32)m_baseY + 4) / 8);
}

// A linear search that returns the first match. The pointer stays good while the dialog lives,
// because the controls are held by unique_ptr and the list is filled only in the constructor.
OsDialog::Control* OsDialog::Find(u32 id) {
    for (auto& control : m_controls)
        if (control->id == id)
            return control.get();
    return nullptr;
}

const OsDialog::Control* OsDialog::Find(u32 id) const {
    for (const auto& control : m_controls)
        if (control->id == id)
            return control.get();
    return nullptr;
}

// Called by the setters after each change. Nothing happens before the window is open, after it has
// closed, or during a paint, so a setter used while painting does not ask for another paint.
void OsDialog::Refresh() {
    if (IsOpen() && !IsPainting())
        Redraw();
}

// ---- Modal loop -----------------------------------------------------------------------------------------
int OsDialog::RunModal() {
    // A dialog that was ended before it was run returns that result at once, without pumping.
    if (m_ended)
        return m_result;
    if (!IsOpen())
        return OS_DLG_CANCEL;
    Refresh();
    while (!m_ended && IsOpen() && !OsWindowIsQuitPosted())
        OsWindowPump(1);
    // The window went another way, or a quit request ends the dialog as its close box does.
    if (!m_ended)
        EndDialog(OS_DLG_CANCEL);
    return m_result;
}

// Closes the window but keeps the object, so RunModal can still return m_result. Once m_ended is
// set, OnInput drops further records and the modal loop stops.
void OsDialog::EndDialog(int result) {
    m_ended  = true;
    m_result = result;
    KillTimer();
    Close();
}

// The default reaction to a button, a check box or Escape: only the OK and Cancel ids end the
// dialog. An override that wants to keep this has to call it or EndDialog itself.
void OsDialog::OnCommand(u32 id) {
    if (id == OS_DLG_OK || id == OS_DLG_CANCEL)
        EndDialog((int)id);
}

// ---- Items --------------------------------------------------------------------------------------------------
void OsDialog::SetItemText(u32 id, const char* text) {
    Control* control = Find(id);
    ASSERT(control);
    control->text = text ? text : "";
    if (control->kind == OS_CTL_EDIT) {
        // The old offsets could lie beyond the end of the new text, so the caret and both scroll
        // positions go back to the start.
        control->caret = control->firstByte = control->top = 0;
        control->layoutDirty = true;
    }
    Refresh();
}

std::string OsDialog::GetItemText(u32 id) const {
    const Control* control = Find(id);
    ASSERT(control);
    return control->text;
}

void OsDialog::ShowItem(u32 id, bool show) {
    Control* control = Find(id);
    ASSERT(control);
    // The flag is changed before the focus moves. MoveFocus tests Focusable, and its search comes
    // round to the starting control last, so with the old value it could settle on the control
    // being hidden.
    control->visible = show;
    if (!show && m_focus && m_controls[m_focus - 1].get() == control)
        MoveFocus(false);
    Refresh();
}

void OsDialog::EnableItem(u32 id, bool enable) {
    Control* control = Find(id);
    ASSERT(control);
    // The same order as in ShowItem: the control must already count as disabled when MoveFocus
    // searches.
    control->enabled = enable;
    if (!enable && m_focus && m_controls[m_focus - 1].get() == control)
        MoveFocus(false);
    Refresh();
}

bool OsDialog::IsItemVisible(u32 id) const {
    const Control* control = Find(id);
    ASSERT(control);
    return control->visible;
}

bool OsDialog::IsItemEnabled(u32 id) const {
    const Control* control = Find(id);
    ASSERT(control);
    return control->enabled;
}

void OsDialog::SetCheck(u32 id, bool checked) {
    Control* control = Find(id);
    ASSERT(control);
    control->checked = checked;
    Refresh();
}

bool OsDialog::GetCheck(u32 id) const {
    const Control* control = Find(id);
    ASSERT(control);
    return control->checked;
}

// Sets the focus without testing Focusable. An unknown id leaves the focus where it was.
void OsDialog::SetFocus(u32 id) {
    for (u32 i = 0; i < m_controls.size(); ++i)
        if (m_controls[i]->id == id)
            m_focus = i + 1;
    Refresh();
}

u32 OsDialog::GetFocus() const {
    return m_focus ? m_controls[m_focus - 1]->id : 0;
}

void OsDialog::SetTextLimit(u32 id, u32 chars) {
    Control* control = Find(id);
    ASSERT(control);
    control->limit = chars;
}

void OsDialog::MoveItem(u32 id, i32 x, i32 y, i32 width, i32 height) {
    Control* control = Find(id);
    ASSERT(control);
    control->du[0] = x, control->du[1] = y, control->du[2] = width, control->du[3] = height;
    // The right and bottom edges are converted from x + width and y + height, not by adding a
    // converted size. Controls that touch in dialog units then touch on the screen. With a base of
    // 6, x = 1 and width = 1 give 2 to 3, and a neighbour at 2 also starts at 3; converting the
    // width alone would give 2 and overlap it.
    control->rect = {(i32)DialogUnitsX(x), (i32)DialogUnitsY(y), (i32)DialogUnitsX(x + width),
                     (i32)DialogUnitsY(y + height)};
    control->layoutDirty = true;
    Refresh();
}

void OsDialog::GetItemRect(u32 id, i32 out[4]) const {
    const Control* control = Find(id);
    ASSERT(control);
    std::memcpy(out, control->du, sizeof(control->du));
}

void OsDialog::ResizeDialog(u32 widthDu, u32 heightDu) {
    Resize(DialogUnitsX((i32)widthDu), DialogUnitsY((i32)heightDu));
}

// Moves to the next or previous control that can take the focus, wrapping round at the ends.
void OsDialog::MoveFocus(bool backwards) {
    const u32 count = (u32)m_controls.size();
    if (!count)
        return;
    // Without a focus the start is chosen so that the first step lands on the first control going
    // forwards, or on the last one going backwards.
    u32 at = m_focus ? m_focus - 1 : (backwards ? 0 : count - 1);
    // Up to `count` steps bring the search back to where it began, so the only focusable control
    // keeps the focus. If none qualifies, m_focus becomes 0.
    for (u32 step = 0; step < count; ++step) {
        at = backwards ? (at + count - 1) % count : (at + 1) % count;
        if (m_controls[at]->Focusable()) {
            m_focus = at + 1;
            return;
        }
    }
    m_focus = 0;
}

// Shared by the mouse, the keyboard and the mnemonics. State is tested here again because a
// control may have been hidden or disabled between the mouse button going down and coming up.
void OsDialog::Press(Control& control) {
    if (!control.visible || !control.enabled)
        return;
    // The box is toggled before OnCommand, so that a handler calling GetCheck sees the new state.
    if (control.kind == OS_CTL_CHECK)
        control.checked = !control.checked;
    OnCommand(control.id);
}

// ---- Input ------------------------------------------------------------------------------------------------
void OsDialog::OnInput(const OsMsg* msg) {
    if (m_ended)
        return;
    switch (msg->type) {
        case OS_MSG_TIMER: OnTick(); return;
        case OS_MSG_KEY_DOWN:
            if (msg->code == OS_KEY_ALT || msg->code == KEY_RIGHT_ALT) {
                m_altDown = true;
                return;
            }
            // A key that matches no mnemonic still goes on to Key, so Tab or Escape work while Alt
            // is down.
            if (m_altDown && Mnemonic(msg->code))
                break;
            Key(msg->code);
            break;
        case OS_MSG_KEY_UP:
            if (msg->code == OS_KEY_ALT || msg->code == KEY_RIGHT_ALT)
                m_altDown = false;
            return;
        // The release of Alt may go to another window once the focus is gone, so the flag is
        // cleared here; left set, it would make Char input be ignored.
        case OS_MSG_FOCUS_LOST: m_altDown = false; return;
        case OS_MSG_CHAR:
            if (m_altDown)
                return;  // Alt's letters are the mnemonics', not text
            Char(msg->code);
            break;
        case OS_MSG_MOUSE_DOWN:
            if (msg->code == 0)
                Click(msg->a, msg->b, true);
            break;
        case OS_MSG_MOUSE_UP:
            if (msg->code == 0)
                Click(msg->a, msg->b, false);
            break;
        case OS_MSG_MOUSE_MOVE:
            // m_drag is set by Click when the thumb is grabbed. Moves without a drag return at
            // once and cause no repaint.
            if (m_drag) {
                Control& c = *m_controls[m_drag - 1];
                const u32 total = c.kind == OS_CTL_TREE ? [&] {
                    std::vector<std::pair<u32, u32>> rows;
                    TreeRows(c, &rows);
                    return (u32)rows.size();
                }() : (u32)c.lines.size();
                // The height between the two arrow buttons, as PaintControl computes it for the
                // bar.
                const i32 track = (c.rect.bottom - c.rect.top - 2) - 2 * SCROLL_WIDTH;
                if (track > 0 && total > c.visibleRows) {
                    // Where the thumb's top should be within the track. Subtracting the point at
                    // which it was grabbed keeps the thumb from jumping under the pointer.
                    const i32 pos = msg->b - (c.rect.top + 1 + SCROLL_WIDTH) - m_dragOffset;
                    const i32 range = (i32)(total - c.visibleRows);
                    // With 20 rows in all, 5 visible and a track of 100, position 30 gives row 30
                    // * 20 / 100 = 6. The product is formed in 64 bits, and the clamp holds the
                    // result when the pointer leaves the track at either end.
                    i32 top = (i32)((i64)pos * (i64)total / track);
                    c.top = (u32)std::clamp(top, 0, range);
                }
            } else {
                return;
            }
            break;
        case OS_MSG_MOUSE_WHEEL: Wheel(msg->a, msg->b, (i32)msg->code); break;
        // Without the capture the release may not arrive here. An armed button is let go without
        // being pressed, and a drag ends where it is.
        case OS_MSG_CAPTURE_LOST: m_pressed = m_drag = 0; break;
        default: return;
    }
    Refresh();
}

// Alt with the letter or digit marked by '&' in a control's text: a button is pressed, a check
// box toggled, an edit or tree focused; a static text focuses the next control that takes focus.
bool OsDialog::Mnemonic(u32 key) {
    // Only letters and digits can be mnemonics; other codes are turned down before the controls
    // are searched.
    if (!((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')))
        return false;
    const u32 count = (u32)m_controls.size();
    for (u32 i = 0; i < count; ++i) {
        Control& c = *m_controls[i];
        // A hidden or disabled control is passed over, so another control with the same letter can
        // still answer.
        if (!c.visible || !c.enabled)
            continue;
        bool marked = false;
        for (size_t at = 0; at + 1 < c.text.size() && !marked; ++at) {
            if (c.text[at] != '&')
                continue;
            const char next = c.text[at + 1];
            // Both characters of "&&" are skipped, otherwise the second '&' would be taken for a
            // marker. In "Save && &Quit" only 'Q' is found.
            if (next == '&') {
                ++at;
                continue;
            }
            // Key codes are upper case, so the marked letter is raised by 32 before the
            // comparison, for ASCII letters only.
            marked = (u32)(next >= 'a' && next <= 'z' ? next - 32 : next) == key;
        }
        if (!marked)
            continue;
        if (c.kind == OS_CTL_TEXT) {
            // Looks at the controls after the label in list order, wrapping round. This is why an
            // edit should directly follow its label in the item array. If nothing can take the
            // focus, the key still counts as used.
            for (u32 step = 1; step < count; ++step)
                if (m_controls[(i + step) % count]->Focusable()) {
                    m_focus = (i + step) % count + 1;
                    break;
                }
        } else if (c.kind == OS_CTL_BUTTON || c.kind == OS_CTL_CHECK) {
            if (c.Focusable())
                m_focus = i + 1;
            Press(c);
        } else if (c.Focusable()) {
            m_focus = i + 1;
        }
        return true;
    }
    return false;
}

// Tab, Escape and Enter belong to the dialog and are dealt with first; the rest goes to the
// focused control. Text itself arrives separately through Char.
void OsDialog::Key(u32 key) {
    const bool shift = OsInputIsKeyDown(OS_KEY_SHIFT) != 0;
    Control* focused = m_focus ? m_controls[m_focus - 1].get() : nullptr;
    if (key == KEY_TAB) {
        MoveFocus(shift);
        return;
    }
    if (key == OS_KEY_ESCAPE) {
        OnCommand(OS_DLG_CANCEL);
        return;
    }
    if (key == KEY_ENTER || key == KEY_KEYPAD_ENTER) {
        // Enter becomes a line break only in a multi-line edit that asks for it with
        // OS_CTL_WANTRETURN and is not read-only. Otherwise it presses the focused button, or else
        // the first usable default button.
        if (focused && focused->kind == OS_CTL_EDIT && (focused->style & OS_CTL_MULTILINE) &&
            (focused->style & OS_CTL_WANTRETURN) && !(focused->style & OS_CTL_READONLY)) {
            Char('\n');
            return;
        }
        if (focused && focused->kind == OS_CTL_BUTTON) {
            Press(*focused);
            return;
        }
        for (auto& control : m_controls)
            if (control->kind == OS_CTL_BUTTON && (control->style & OS_CTL_DEFAULT) && control->visible &&
                control->enabled) {
                Press(*control);
                return;
            }
        return;
    }
    if (!focused)
        return;
    if (key == KEY_SPACE && (focused->kind == OS_CTL_BUTTON || focused->kind == OS_CTL_CHECK)) {
        Press(*focused);
        return;
    }
    if (focused->kind == OS_CTL_EDIT)
        EditKey(*focused, key);
    else if (focused->kind == OS_CTL_TREE)
        TreeKey(*focused, key);
}

// Inserts one UTF-16 unit at the caret of the focused edit; read-only edits and other controls
// ignore it.
void OsDialog::Char(u32 unit) {
    Control* c = m_focus ? m_controls[m_focus - 1].get() : nullptr;
    if (!c || c->kind != OS_CTL_EDIT || (c->style & OS_CTL_READONLY))
        return;
    u32 cp = unit;
    // A high half is only stored. The low half then completes the code point: 0xD83D followed by
    // 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A low half without a stored partner is
    // ignored.
    if (unit >= 0xD800 && unit < 0xDC00) {
        c->pendingSurrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit < 0xE000) {
        if (!c->pendingSurrogate)
            return;
        cp = 0x10000 + ((c->pendingSurrogate - 0xD800) << 10) + (unit - 0xDC00);
    }
    // Cleared for ordinary characters too, so a high half that was not followed by its partner is
    // dropped instead of joining a later unit.
    c->pendingSurrogate = 0;
    if (cp == '\n' && !(c->style & OS_CTL_MULTILINE))
        return;
    if (c->limit && CharCount(c->text) >= c->limit)
        return;
    std::string bytes;
    AppendUtf8(&bytes, cp);
    c->text.insert(c->caret, bytes);
    c->caret += (u32)bytes.size();
    c->layoutDirty = true;
}

void OsDialog::EditKey(Control& c, u32 key) {
    const bool multi = (c.style & OS_CTL_MULTILINE) != 0;
    // The caret's line and its x in the last layout.
    u32 line = 0;
    // The last line starting at or before the caret. At a wrap, where one line's end is the next
    // line's start, this picks the later line.
    for (u32 i = 0; i < c.lines.size(); ++i)
        if (c.lines[i].first <= c.caret)
            line = i;
    switch (key) {
        case KEY_LEFT: c.caret = PrevChar(c.text, c.caret); break;
        case KEY_RIGHT: c.caret = NextChar(c.text, c.caret); break;
        case KEY_HOME: c.caret = multi && !c.lines.empty() ? c.lines[line].first : 0; break;
        case KEY_END: c.caret = multi && !c.lines.empty() ? c.lines[line].second : (u32)c.text.size(); break;
        case KEY_UP:
        case KEY_DOWN:
        case KEY_PAGE_UP:
        case KEY_PAGE_DOWN: {
            if (!multi || c.lines.empty())
                break;
            // A page moves one row less than is visible, so that one row of the old view stays as
            // context, and at least one row.
            const i32 step = (key == KEY_UP || key == KEY_DOWN) ? 1 : (i32)std::max(1u, c.visibleRows - 1);
            const i32 target = std::clamp((i32)line + ((key == KEY_UP || key == KEY_PAGE_UP) ? -step : step), 0,
                                          (i32)c.lines.size() - 1);
            // Same character column: close enough for a caret that moves by lines.
            u32 column = 0;
            // The column is counted in characters, not bytes. The target line is then walked by
            // that many characters, stopping at its end if it is shorter.
            for (u32 at = c.lines[line].first; at < c.caret; at = NextChar(c.text, at))
                ++column;
            u32 at = c.lines[(u32)target].first;
            while (column-- && at < c.lines[(u32)target].second)
                at = NextChar(c.text, at);
            c.caret = at;
            break;
        }
        case KEY_BACKSPACE:
            if (!(c.style & OS_CTL_READONLY) && c.caret) {
                const u32 from = PrevChar(c.text, c.caret);
                c.text.erase(from, c.caret - from);
                c.caret = from;
                c.layoutDirty = true;
            }
            break;
        case KEY_DELETE:
            if (!(c.style & OS_CTL_READONLY) && c.caret < c.text.size()) {
                c.text.erase(c.caret, NextChar(c.text, c.caret) - c.caret);
                c.layoutDirty = true;
            }
            break;
        default: return;
    }
    EnsureVisible(c);
}

// Scrolls by the smallest amount that brings the caret's line or the selected row into view. With
// 5 visible rows and top 0, row 7 gives top 7 + 1 - 5 = 3, so rows 3 to 7 show. It relies on
// visibleRows from the last paint.
void OsDialog::EnsureVisible(Control& c) {
    if (c.kind == OS_CTL_EDIT && (c.style & OS_CTL_MULTILINE)) {
        u32 line = 0;
        for (u32 i = 0; i < c.lines.size(); ++i)
            if (c.lines[i].first <= c.caret)
                line = i;
        if (line < c.top)
            c.top = line;
        else if (line >= c.top + c.visibleRows)
            c.top = line + 1 - c.visibleRows;
    } else if (c.kind == OS_CTL_EDIT) {
        if (c.caret < c.firstByte)
            c.firstByte = c.caret;
        // Scrolling to the right is settled at paint, where the text can be measured.
    } else if (c.kind == OS_CTL_TREE) {
        std::vector<std::pair<u32, u32>> rows;
        TreeRows(c, &rows);
        for (u32 i = 0; i < rows.size(); ++i)
            if (rows[i].first == c.selected) {
                if (i < c.top)
                    c.top = i;
                else if (i >= c.top + c.visibleRows)
                    c.top = i + 1 - c.visibleRows;
            }
    }
}

// Lists the rows in the order they appear on the screen. Keyboard, mouse, scroll bar and painting
// all use this list, so a row number means the same item to each of them.
void OsDialog::TreeRows(const Control& c, std::vector<std::pair<u32, u32>>* rows) const {
    // Depth-first over the expanded items: {handle, depth}.
    struct Frame {
        const std::vector<u32>* list;
        u32 next;
    };
    // An explicit stack instead of recursion; each frame remembers a list of children and the next
    // position in it. A row's depth is the stack's size minus one, read before the item's own
    // children are pushed.
    std::vector<Frame> stack = {{&c.roots, 0}};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next >= frame.list->size()) {
            stack.pop_back();
            continue;
        }
        const u32 handle = (*frame.list)[frame.next++];
        const TreeItem* item = c.Item(handle);
        if (!item)
            continue;
        rows->push_back({handle, (u32)stack.size() - 1});
        // push_back may move the frames, which makes `frame` dangle. It is therefore advanced
        // above and not used after this.
        if (item->expanded && !item->children.empty())
            stack.push_back({&item->children, 0});
    }
}

void OsDialog::TreeKey(Control& c, u32 key) {
    std::vector<std::pair<u32, u32>> rows;
    TreeRows(c, &rows);
    if (rows.empty())
        return;
    // Stays -1 when nothing is selected or the selection is not among the visible rows. Up, Down,
    // Home and Page Up then go to the first row, since each clamps or adds to that value.
    i32 at = -1;
    for (u32 i = 0; i < rows.size(); ++i)
        if (rows[i].first == c.selected)
            at = (i32)i;
    const i32 last = (i32)rows.size() - 1;
    const i32 page = (i32)std::max(1u, c.visibleRows - 1);
    TreeItem* item = c.Item(c.selected);
    switch (key) {
        case KEY_UP: at = at < 0 ? 0 : std::max(0, at - 1); break;
        case KEY_DOWN: at = std::min(last, at + 1); break;
        case KEY_PAGE_UP: at = std::max(0, at - page); break;
        case KEY_PAGE_DOWN: at = std::min(last, std::max(0, at) + page); break;
        case KEY_HOME: at = 0; break;
        case KEY_END: at = last; break;
        case KEY_RIGHT:
            // The first press of Right opens the branch, a second one steps to its first child.
            // TreeExpand and TreeSelect scroll and refresh by themselves, so these cases return
            // directly.
            if (item && item->hasChildren && !item->expanded) {
                TreeExpand(c.id, item->handle, true);
                return;
            }
            if (item && item->expanded && !item->children.empty()) {
                TreeSelect(c.id, item->children.front());
                return;
            }
            return;
        case KEY_LEFT:
            // Left closes an open branch first; on a closed item or a leaf it goes to the parent.
            // Items at the top level have parent 0 and stay.
            if (item && item->expanded) {
                TreeExpand(c.id, item->handle, false);
                return;
            }
            if (item && item->parent)
                TreeSelect(c.id, item->parent);
            return;
        default: return;
    }
    if (at >= 0)
        TreeSelect(c.id, rows[(u32)at].first);
}

// The wheel acts on the control under the pointer, not on the focused one, and does not ask
// whether that control is enabled.
void OsDialog::Wheel(i32 x, i32 y, i32 delta) {
    for (auto& control : m_controls) {
        Control& c = *control;
        if (!c.visible || !c.Scrolls() || !Inside(c.rect, x, y))
            continue;
        // A positive delta scrolls up: 120 gives -3, so top goes from 10 to 7, and the clamp stops
        // it at either end.
        const i32 lines = -delta / 40;  // three lines a notch
        const u32 total = [&] {
            if (c.kind != OS_CTL_TREE)
                return (u32)c.lines.size();
            std::vector<std::pair<u32, u32>> rows;
            TreeRows(c, &rows);
            return (u32)rows.size();
        }();
        const i32 range = total > c.visibleRows ? (i32)(total - c.visibleRows) : 0;
        c.top = (u32)std::clamp((i32)c.top + lines, 0, range);
        return;
    }
}

// Buttons and check boxes act on release, and only if the pointer is still inside; scroll bars,
// trees and edits react when the button goes down.
void OsDialog::Click(i32 x, i32 y, bool down) {
    if (!down) {
        m_drag = 0;
        if (m_pressed) {
            Control& c = *m_controls[m_pressed - 1];
            // Cleared before Press, which calls OnCommand, so that the button is no longer drawn
            // as pressed if the handler causes a paint.
            m_pressed  = 0;
            if (Inside(c.rect, x, y))
                Press(c);
        }
        return;
    }
    for (u32 i = 0; i < m_controls.size(); ++i) {
        Control& c = *m_controls[i];
        // The first matching control in list order gets the click. Static texts are skipped, so
        // they do not block a control beneath them.
        if (!c.visible || !c.enabled || c.kind == OS_CTL_TEXT || !Inside(c.rect, x, y))
            continue;
        if (c.style & OS_CTL_TABSTOP)
            m_focus = i + 1;
        if (c.kind == OS_CTL_BUTTON || c.kind == OS_CTL_CHECK) {
            m_pressed = i + 1;
            return;
        }
        // The scroll bar.
        if (c.Scrolls() && x >= c.rect.right - 1 - SCROLL_WIDTH) {
            std::vector<std::pair<u32, u32>> rows;
            if (c.kind == OS_CTL_TREE)
                TreeRows(c, &rows);
            const u32 total = c.kind == OS_CTL_TREE ? (u32)rows.size() : (u32)c.lines.size();
            // The thumb's geometry repeats the arithmetic in PaintControl; a change to one has to
            // be made in the other, or clicks would miss the drawn thumb.
            const i32 range = total > c.visibleRows ? (i32)(total - c.visibleRows) : 0;
            const i32 top = c.rect.top + 1, bottom = c.rect.bottom - 1;
            const i32 track = bottom - top - 2 * SCROLL_WIDTH;
            i32 thumbTop = top + SCROLL_WIDTH, thumbHeight = track;
            if (total > c.visibleRows && track > 0) {
                thumbHeight = std::max(8, (i32)((i64)track * c.visibleRows / total));
                thumbTop += (i32)((i64)(track - thumbHeight) * c.top / std::max(1, range));
            }
            // The arrows move by one row, the track above or below the thumb by a page. On the
            // thumb itself a drag starts, and m_dragOffset records how far below the thumb's top
            // it was grabbed.
            i32 next = (i32)c.top;
            if (y < top + SCROLL_WIDTH)
                next -= 1;
            else if (y >= bottom - SCROLL_WIDTH)
                next += 1;
            else if (y < thumbTop)
                next -= (i32)std::max(1u, c.visibleRows - 1);
            else if (y >= thumbTop + thumbHeight)
                next += (i32)std::max(1u, c.visibleRows - 1);
            else {
                m_drag       = i + 1;
                m_dragOffset = y - thumbTop;
            }
            c.top = (u32)std::clamp(next, 0, range);
            return;
        }
        if (c.kind == OS_CTL_TREE) {
            std::vector<std::pair<u32, u32>> rows;
            TreeRows(c, &rows);
            const i32 rowHeight = (i32)FontLineHeight(m_font) + 2;
            // Rows begin 2 units below the control's top and are shifted by c.top. With the
            // control at 10, rows 17 high and a click at 45, (45 - 10 - 2) / 17 = 1, the second
            // visible row.
            const u32 row = c.top + (u32)((y - c.rect.top - 2) / std::max(1, rowHeight));
            if (row >= rows.size())
                return;
            const auto [handle, depth] = rows[row];
            // The expand button takes the TREE_INDENT units before the label, moved right once for
            // each level. A click there opens or closes the branch without selecting it; elsewhere
            // on the row it selects.
            const i32 buttonLeft = c.rect.left + 2 + (i32)depth * TREE_INDENT;
            TreeItem* item = c.Item(handle);
            if (item && item->hasChildren && x >= buttonLeft && x < buttonLeft + TREE_INDENT)
                TreeExpand(c.id, handle, !item->expanded);
            else
                TreeSelect(c.id, handle);
            return;
        }
        if (c.kind == OS_CTL_EDIT) {
            // The caret goes to the character nearest the click; the widths are measured at the
            // next paint, so the click's line start (or first shown byte) is kept with a mark.
            m_dragOffset = x - c.rect.left - EDIT_MARGIN;
            if (c.style & OS_CTL_MULTILINE) {
                const i32 lineHeight = (i32)FontLineHeight(c.style & OS_CTL_FIXEDFONT ? m_fixedFont : m_font);
                // A click below the last line falls back to that last line, and an edit not laid
                // out yet gives 0.
                const u32 line = c.top + (u32)std::max(0, (y - c.rect.top - 2) / std::max(1, lineHeight));
                c.caret = line < c.lines.size() ? c.lines[line].first : (c.lines.empty() ? 0 : c.lines.back().first);
            } else {
                c.caret = c.firstByte;
            }
            // Bit 31 marks the caret as unresolved: the other bits hold the byte from which
            // PaintControl starts measuring, and m_dragOffset holds the click's x within the text.
            // Until that paint the caret is no plain offset. Text offsets must therefore stay
            // below 0x80000000.
            c.caret |= 0x80000000u;
            return;
        }
        return;
    }
}

// ---- Trees ----------------------------------------------------------------------------------------------
u32 OsDialog::TreeInsert(u32 id, u32 parent, const char* text, bool hasChildren, u64 data) {
    Control* c = Find(id);
    ASSERT(c && c->kind == OS_CTL_TREE);
    ASSERT(parent == OS_TREE_ROOT || c->Item(parent));
    TreeItem item;
    item.handle      = (u32)c->items.size() + 1;
    item.parent      = parent;
    item.text        = text ? text : "";
    item.hasChildren = hasChildren;
    item.data        = data;
    // The item is stored before the parent's list is fetched. push_back may move the table, and
    // ChildrenOf returns a reference into it for any parent but the top level.
    c->items.push_back(item);
    c->ChildrenOf(parent).push_back(item.handle);
    Refresh();
    return item.handle;
}

// Deletes everything below an item, or the whole tree for OS_TREE_ROOT. A selection among the
// deleted items is cleared without a call of OnTreeSelect.
void OsDialog::TreeDeleteChildren(u32 id, u32 handle) {
    Control* c = Find(id);
    ASSERT(c && c->kind == OS_CTL_TREE);
    // A copy of the list serves as the work list, so the parent's own list can be emptied first.
    // Each item's children are added to it before the slot is reset, since the reset would lose
    // them.
    std::vector<u32> doomed = c->ChildrenOf(handle);
    c->ChildrenOf(handle).clear();
    while (!doomed.empty()) {
        const u32 h = doomed.back();
        doomed.pop_back();
        if (TreeItem* item = c->Item(h)) {
            doomed.insert(doomed.end(), item->children.begin(), item->children.end());
            if (c->selected == h)
                c->selected = 0;
            *item = TreeItem{};
        }
    }
    // With every item gone the table can be emptied, and handles start again at 1. A handle kept
    // from before would then name a new, unrelated item.
    if (handle == OS_TREE_ROOT) {
        c->items.clear();
        c->top = 0;
    }
    Refresh();
}

void OsDialog::TreeSetHasChildren(u32 id, u32 handle, bool hasChildren) {
    Control* c = Find(id);
    ASSERT(c && c->Item(handle));
    c->Item(handle)->hasChildren = hasChildren;
    Refresh();
}

void OsDialog::TreeExpand(u32 id, u32 handle, bool expand) {
    Control* c = Find(id);
    ASSERT(c && c->Item(handle));
    TreeItem* item = c->Item(handle);
    if (expand && !item->asked) {
        // Set before the callback, so that an expansion of the same item from inside the handler
        // does not call it again.
        item->asked = true;
        OnTreeExpanding(id, handle);
        // The handler may have inserted items, which can move the table, or deleted this one. Both
        // pointers are fetched anew for that reason.
        c    = Find(id);
        item = c ? c->Item(handle) : nullptr;
        if (!item)
            return;
        // The handler supplied nothing, so the expand button goes away and the item becomes a
        // leaf.
        if (item->children.empty())
            item->hasChildren = false;
    }
    item->expanded = expand && !item->children.empty();
    if (!item->expanded) {
        // A selection inside the collapsed branch moves up to it.
        for (u32 h = c->selected; h; h = c->Item(h) ? c->Item(h)->parent : 0)
            if (c->Item(h) && c->Item(h)->parent == handle) {
                TreeSelect(id, handle);
                break;
            }
    }
    EnsureVisible(*c);
    Refresh();
}

// Handle 0 clears the selection, and a handle without an item is ignored.
void OsDialog::TreeSelect(u32 id, u32 handle) {
    Control* c = Find(id);
    ASSERT(c && c->kind == OS_CTL_TREE);
    if (handle && !c->Item(handle))
        return;
    // Every ancestor opens so that the item is seen.
    for (u32 h = handle ? c->Item(handle)->parent : 0; h; h = c->Item(h)->parent)
        c->Item(h)->expanded = true;
    // OnTreeSelect is called only for a real change and after the new value is stored, so a
    // handler can ask TreeGetSelection. `c` is not used after the call, which leaves the handler
    // free to change the tree.
    const bool changed = c->selected != handle;
    c->selected = handle;
    EnsureVisible(*c);
    if (changed)
        OnTreeSelect(id, handle);
    Refresh();
}

u32 OsDialog::TreeGetSelection(u32 id) const {
    const Control* c = Find(id);
    ASSERT(c && c->kind == OS_CTL_TREE);
    return c->selected;
}

u32 OsDialog::TreeGetParent(u32 id, u32 handle) const {
    const Control* c = Find(id);
    ASSERT(c && c->Item(handle));
    return c->Item(handle)->parent;
}

u64 OsDialog::TreeGetData(u32 id, u32 handle) const {
    const Control* c = Find(id);
    ASSERT(c && c->Item(handle));
    return c->Item(handle)->data;
}

std::string OsDialog::TreeGetText(u32 id, u32 handle) const {
    const Control* c = Find(id);
    ASSERT(c && c->Item(handle));
    return c->Item(handle)->text;
}

// Returns a copy, so the caller can insert or delete items while going through it.
std::vector<u32> OsDialog::TreeGetChildren(u32 id, u32 handle) const {
    const Control* c = Find(id);
    ASSERT(c && (handle == OS_TREE_ROOT || c->Item(handle)));
    return handle ? c->Item(handle)->children : c->roots;
}

// `less` receives the items' data values, not handles or texts, and has to be a strict ordering as
// std::stable_sort demands. Children it calls equal keep their order. Only this one level is
// sorted.
void OsDialog::TreeSortChildren(u32 id, u32 handle, bool (*less)(u64, u64, void*), void* context) {
    Control* c = Find(id);
    ASSERT(c && (handle == OS_TREE_ROOT || c->Item(handle)) && less);
    std::vector<u32>& list = c->ChildrenOf(handle);
    std::stable_sort(list.begin(), list.end(),
                     [&](u32 a, u32 b) { return less(c->Item(a)->data, c->Item(b)->data, context); });
    Refresh();
}

// ---- Painting -------------------------------------------------------------------------------------------
namespace {

// Draws into a bitmap of three bytes per pixel whose rows follow each other without padding.
// Callers pass 96-dpi units, except to Put, which takes pixels.
struct Canvas {
    u8*          pixels;
    OsWindowSize size;
    u32          dpi;

    // Rounds to the nearest pixel: at 144 dpi, 5 units are 7.5 pixels and become (720 + 48) / 96 =
    // 8. Edges are converted one by one, so rects that share an edge leave no gap.
    i32 Px(i32 units) const { return (i32)(((i64)units * dpi + 48) / 96); }
    void Fill(const OsWindowRect& r, const u8 bgr[3]) const {
        // Clipping the rectangle once up front spares the loops a test for every pixel.
        const i32 x0 = std::max(0, Px(r.left)), y0 = std::max(0, Px(r.top));
        const i32 x1 = std::min((i32)size.width, Px(r.right)), y1 = std::min((i32)size.height, Px(r.bottom));
        for (i32 y = y0; y < y1; ++y)
            for (i32 x = x0; x < x1; ++x)
                std::memcpy(pixels + ((size_t)y * size.width + (size_t)x) * 3, bgr, 3);
    }
    // A frame one pixel wide inside r.
    void Frame(const OsWindowRect& r, const u8 topLeft[3], const u8 bottomRight[3]) const {
        // The last row and column are one pixel before the excluded edge. The frame is one real
        // pixel thick at any DPI, since only its position is scaled.
        const i32 x0 = Px(r.left), y0 = Px(r.top), x1 = Px(r.right) - 1, y1 = Px(r.bottom) - 1;
        for (i32 x = x0; x <= x1; ++x) {
            Put(x, y0, topLeft);
            Put(x, y1, bottomRight);
        }
        for (i32 y = y0; y <= y1; ++y) {
            Put(x0, y, topLeft);
            Put(x1, y, bottomRight);
        }
    }
    void Dotted(const OsWindowRect& r) const {
        const i32 x0 = Px(r.left), y0 = Px(r.top), x1 = Px(r.right) - 1, y1 = Px(r.bottom) - 1;
        for (i32 x = x0; x <= x1; x += 2) {
            Put(x, y0, TEXT_BGR);
            Put(x, y1, TEXT_BGR);
        }
        for (i32 y = y0; y <= y1; y += 2) {
            Put(x0, y, TEXT_BGR);
            Put(x1, y, TEXT_BGR);
        }
    }
    // Pixels outside the bitmap are dropped, so Frame and Dotted need no clipping of their own.
    void Put(i32 x, i32 y, const u8 bgr[3]) const {
        if (x >= 0 && y >= 0 && x < (i32)size.width && y < (i32)size.height)
            std::memcpy(pixels + ((size_t)y * size.width + (size_t)x) * 3, bgr, 3);
    }
};

}  // namespace

void OsDialog::OnPaint(u8* pixels, const OsWindowSize* size) {
    // The bitmap belongs to the window and is held only while the controls are painted. They are
    // drawn in list order, so a later control covers an earlier one where they overlap.
    m_pixels = pixels;
    m_size   = *size;
    for (auto& control : m_controls)
        if (control->visible)
            PaintControl(*control);
    m_pixels = nullptr;
}

// Breaks the text into lines for the edit's width, which leaves out the margins and the scroll
// bar. There is at least one line: empty text gives {0,0}, and a '\n' at the end adds an empty
// line for the caret to stand on.
void OsDialog::LayoutEdit(Control& c) {
    const u32 font = (c.style & OS_CTL_FIXEDFONT) ? m_fixedFont : m_font;
    const i32 width = c.rect.right - c.rect.left - 2 * EDIT_MARGIN - (c.Scrolls() ? SCROLL_WIDTH : 0);
    c.lines.clear();
    const std::string& t = c.text;
    u32 start = 0;
    while (true) {
        // One paragraph: up to '\n' (a '\r' before it is not shown).
        u32 end = start;
        while (end < t.size() && t[end] != '\n')
            ++end;
        u32 lineStart = start, lineWidth = 0, lastBlank = (u32)-1;
        u32 at = start;
        while (at < end) {
            const u32 next = NextChar(t, at);
            const u32 w = t[at] == '\r' ? 0 : TextWidthBytes(font, t.data() + at, next - at);
            // A line takes at least one character even if that is too wide, otherwise the loop
            // would not advance.
            if (at > lineStart && (i32)(lineWidth + w) > width) {
                u32 cut = at;
                // The break comes after the last blank, which stays on the upper line, or before
                // the character that does not fit if there is none. If five characters fit, "ab
                // cde" breaks at 3, giving {0,3} and {3,6}. Measuring then starts again from the
                // cut.
                if (lastBlank != (u32)-1 && lastBlank > lineStart)
                    cut = lastBlank + 1;
                c.lines.push_back({lineStart, cut});
                lineStart = cut;
                lineWidth = 0;
                lastBlank = (u32)-1;
                at = cut;
                continue;
            }
            if (t[at] == ' ')
                lastBlank = at;
            lineWidth += w;
            at = next;
        }
        u32 shownEnd = end;
        if (shownEnd > lineStart && t[shownEnd - 1] == '\r')
            --shownEnd;
        c.lines.push_back({lineStart, shownEnd});
        if (end >= t.size())
            break;
        start = end + 1;
    }
    c.layoutDirty = false;
}

// Draws one control and also settles what needs measured text: a click's caret position, the
// scroll position, the line layout and visibleRows. An input handler that depends on these sees
// the results only after a paint.
void OsDialog::PaintControl(Control& c) {
    const Canvas canvas = {m_pixels, m_size, Dpi()};
    const bool focused = m_focus && m_controls[m_focus - 1].get() == &c && IsOpen();
    const u8* textColour = c.enabled ? TEXT_BGR : GREY_TEXT_BGR;
    const u32 font = (c.style & OS_CTL_FIXEDFONT) ? m_fixedFont : m_font;
    const i32 lineHeight = (i32)FontLineHeight(font);
    switch (c.kind) {
        case OS_CTL_TEXT: {
            const std::string shown = Shown(c.text);
            const char* at = shown.c_str();
            OsWindowRect r = c.rect;
            while (*at && r.top < c.rect.bottom) {
                const char* next = at;
                DrawText(font, textColour, &r, OS_TEXT_WRAP, at, &next);
                // Each pass draws one line and continues where it stopped; a pass that makes no
                // progress ends the loop, which would otherwise repeat until the control's bottom
                // is reached.
                if (next == at)
                    break;
                at = next;
                r.top += lineHeight;
            }
            break;
        }
        case OS_CTL_BUTTON: {
            const bool pressed = m_pressed && m_controls[m_pressed - 1].get() == &c;
            canvas.Fill(c.rect, FACE_BGR);
            // The default button and the focused one get a darker outline and a second frame
            // inside it. While the button is pressed the label also moves by 2 units.
            const bool strong = (c.style & OS_CTL_DEFAULT) || focused;
            canvas.Frame(c.rect, strong ? DARK_BGR : SHADOW_BGR, DARK_BGR);
            OsWindowRect inner = {c.rect.left + 1, c.rect.top + 1, c.rect.right - 1, c.rect.bottom - 1};
            if (strong)
                canvas.Frame(inner, pressed ? SHADOW_BGR : WHITE_BGR, SHADOW_BGR);
            OsWindowRect label = c.rect;
            if (pressed)
                label.left += 2, label.top += 2, label.right += 2, label.bottom += 2;
            DrawText(font, textColour, &label, OS_TEXT_CENTER | OS_TEXT_VCENTER, Shown(c.text).c_str());
            if (focused) {
                OsWindowRect dots = {c.rect.left + 3, c.rect.top + 3, c.rect.right - 3, c.rect.bottom - 3};
                canvas.Dotted(dots);
            }
            break;
        }
        case OS_CTL_CHECK: {
            const i32 box = std::min(13, c.rect.bottom - c.rect.top);
            const i32 top = c.rect.top + (c.rect.bottom - c.rect.top - box) / 2;
            const OsWindowRect square = {c.rect.left, top, c.rect.left + box, top + box};
            canvas.Fill(square, c.enabled ? WHITE_BGR : FACE_BGR);
            canvas.Frame(square, DARK_BGR, DARK_BGR);
            if (c.checked) {
                // A tick: down from the left third, up to the right edge.
                const i32 px0 = canvas.Px(square.left) + 3, py0 = canvas.Px(square.top);
                const i32 span = canvas.Px(square.right) - canvas.Px(square.left) - 6;
                // At 96 dpi a box of 13 gives span 7: the stroke goes down for i = 0 to 2, from
                // row 5 to row 7, then up to row 2 at i = 7. Each step sets two rows, which makes
                // the line two pixels thick.
                for (i32 i = 0; i <= span; ++i) {
                    const i32 y = i <= span / 3 ? py0 + span / 2 + i : py0 + span / 2 + span / 3 - (i - span / 3) * 2 / 2;
                    canvas.Put(px0 + i, y + 2, textColour);
                    canvas.Put(px0 + i, y + 3, textColour);
                }
            }
            OsWindowRect label = {c.rect.left + box + 4, c.rect.top, c.rect.right, c.rect.bottom};
            DrawText(font, textColour, &label, OS_TEXT_VCENTER, Shown(c.text).c_str());
            if (focused) {
                OsWindowRect dots = {label.left - 1, c.rect.top, std::min(c.rect.right, label.left + 1 +
                                                                   (i32)TextWidth(font, Shown(c.text).c_str())),
                                     c.rect.bottom};
                canvas.Dotted(dots);
            }
            break;
        }
        case OS_CTL_EDIT: {
            canvas.Fill(c.rect, (c.enabled && !(c.style & OS_CTL_READONLY)) ? WHITE_BGR : FACE_BGR);
            canvas.Frame(c.rect, SHADOW_BGR, SHADOW_BGR);
            const bool multi = (c.style & OS_CTL_MULTILINE) != 0;
            const i32 textLeft = c.rect.left + EDIT_MARGIN;
            const i32 textRight = c.rect.right - EDIT_MARGIN - (c.Scrolls() ? SCROLL_WIDTH : 0);
            if (!multi) {
                // A click left a column to resolve against the widths.
                if (c.caret & 0x80000000u) {
                    u32 at = c.caret & 0x7FFFFFFFu;
                    i32 x = 0;
                    while (at < c.text.size()) {
                        const u32 next = NextChar(c.text, at);
                        const i32 w = (i32)TextWidthBytes(font, c.text.data() + at, next - at);
                        // Stops before the first character whose middle lies right of the click,
                        // which gives the nearest gap between characters. With widths of 8 and a
                        // click at 13, the middles 4 and 12 are passed and 20 is not, so the caret
                        // lands at 16.
                        if (x + w / 2 > m_dragOffset)
                            break;
                        x += w;
                        at = next;
                    }
                    c.caret = at;
                }
                c.caret = std::min(c.caret, (u32)c.text.size());
                if (c.caret < c.firstByte)
                    c.firstByte = c.caret;
                // Drops characters on the left until the text up to the caret fits; the one unit
                // subtracted leaves room for the caret itself.
                while (c.firstByte < c.caret &&
                       (i32)TextWidthBytes(font, c.text.data() + c.firstByte, c.caret - c.firstByte) >
                           textRight - textLeft - 1)
                    c.firstByte = NextChar(c.text, c.firstByte);
                OsWindowRect r = {textLeft, c.rect.top, textRight, c.rect.bottom};
                DrawText(font, textColour, &r, OS_TEXT_VCENTER, c.text.c_str() + c.firstByte);
                if (focused) {
                    const i32 x = textLeft + (i32)TextWidthBytes(font, c.text.data() + c.firstByte, c.caret - c.firstByte);
                    const OsWindowRect caret = {x, c.rect.top + 3, x + 1, c.rect.bottom - 3};
                    canvas.Fill(caret, TEXT_BGR);
                }
                break;
            }
            if (c.layoutDirty)
                LayoutEdit(c);
            c.visibleRows = (u32)std::max(1, (c.rect.bottom - c.rect.top - 4) / std::max(1, lineHeight));
            if (c.caret & 0x80000000u) {
                // A click: its line's first byte, then the column nearest the click.
                u32 at = c.caret & 0x7FFFFFFFu;
                u32 end = at;
                // Finds the end of the clicked line, so that the search below cannot run on into
                // the next one.
                for (const auto& line : c.lines)
                    if (line.first == at)
                        end = line.second;
                i32 x = 0;
                while (at < end) {
                    const u32 next = NextChar(c.text, at);
                    const i32 w = (i32)TextWidthBytes(font, c.text.data() + at, next - at);
                    if (x + w / 2 > m_dragOffset)
                        break;
                    x += w;
                    at = next;
                }
                c.caret = at;
            }
            c.caret = std::min(c.caret, (u32)c.text.size());
            const u32 range = c.lines.size() > c.visibleRows ? (u32)c.lines.size() - c.visibleRows : 0;
            // The text may have become shorter or the control higher since the last scroll, so top
            // is limited again before it is used.
            c.top = std::min(c.top, range);
            std::string line;
            for (u32 i = 0; i < c.visibleRows && c.top + i < c.lines.size(); ++i) {
                const auto [from, to] = c.lines[c.top + i];
                line.assign(c.text, from, to - from);
                const i32 y = c.rect.top + 2 + (i32)i * lineHeight;
                OsWindowRect r = {textLeft, y, textRight, std::min(c.rect.bottom - 1, y + lineHeight)};
                DrawText(font, textColour, &r, 0, line.c_str());
                // A caret at a line's end belongs to this line only if it is the last one or a
                // line feed follows. At a wrap the next line starts at the same byte and shows it
                // instead: with {0,3} and {3,6}, caret 3 appears on the second line alone.
                const bool caretHere = c.caret >= from && (c.caret < to || (c.caret == to &&
                                       (c.top + i + 1 >= c.lines.size() || c.lines[c.top + i + 1].first > to)));
                if (focused && caretHere) {
                    const i32 x = textLeft + (i32)TextWidthBytes(font, c.text.data() + from, c.caret - from);
                    const OsWindowRect caret = {x, r.top, x + 1, r.bottom};
                    canvas.Fill(caret, TEXT_BGR);
                }
            }
            break;
        }
        case OS_CTL_TREE: {
            canvas.Fill(c.rect, WHITE_BGR);
            canvas.Frame(c.rect, SHADOW_BGR, SHADOW_BGR);
            const i32 rowHeight = lineHeight + 2;
            c.visibleRows = (u32)std::max(1, (c.rect.bottom - c.rect.top - 4) / rowHeight);
            std::vector<std::pair<u32, u32>> rows;
            TreeRows(c, &rows);
            const u32 range = rows.size() > c.visibleRows ? (u32)rows.size() - c.visibleRows : 0;
            c.top = std::min(c.top, range);
            const i32 right = c.rect.right - 1 - SCROLL_WIDTH;
            for (u32 i = 0; i < c.visibleRows && c.top + i < rows.size(); ++i) {
                const auto [handle, depth] = rows[c.top + i];
                const TreeItem* item = c.Item(handle);
                const i32 y = c.rect.top + 2 + (i32)i * rowHeight;
                const i32 x = c.rect.left + 2 + (i32)depth * TREE_INDENT;
                if (item->hasChildren) {
                    const OsWindowRect button = {x + 3, y + rowHeight / 2 - 4, x + 12, y + rowHeight / 2 + 5};
                    canvas.Fill(button, WHITE_BGR);
                    canvas.Frame(button, SHADOW_BGR, SHADOW_BGR);
                    const OsWindowRect minus = {x + 5, y + rowHeight / 2, x + 10, y + rowHeight / 2 + 1};
                    canvas.Fill(minus, TEXT_BGR);
                    if (!item->expanded) {
                        const OsWindowRect plus = {x + 7, y + rowHeight / 2 - 2, x + 8, y + rowHeight / 2 + 3};
                        canvas.Fill(plus, TEXT_BGR);
                    }
                }
                OsWindowRect label = {x + TREE_INDENT + 2, y, right, y + rowHeight};
                // A deeply nested item may leave no room for its label; its expand button has been
                // drawn already, so only the text is skipped.
                if (label.left >= right)
                    continue;
                const bool selected = handle == c.selected;
                if (selected) {
                    const OsWindowRect band = {label.left - 2, y, std::min(right, label.left + 2 +
                                               (i32)TextWidth(font, item->text.c_str())), y + rowHeight};
                    // Without the focus the selection turns grey but stays visible, and its text
                    // keeps the normal colour.
                    canvas.Fill(band, focused ? SELECT_BGR : TRACK_BGR);
                }
                DrawText(font, selected && focused ? WHITE_BGR : TEXT_BGR, &label, OS_TEXT_VCENTER, item->text.c_str());
            }
            break;
        }
        default: break;
    }
    if (c.Scrolls()) {
        // The scroll bar: arrows at both ends, the thumb in proportion.
        std::vector<std::pair<u32, u32>> rows;
        if (c.kind == OS_CTL_TREE)
            TreeRows(c, &rows);
        const u32 total = c.kind == OS_CTL_TREE ? (u32)rows.size() : (u32)c.lines.size();
        const OsWindowRect bar = {c.rect.right - 1 - SCROLL_WIDTH, c.rect.top + 1, c.rect.right - 1, c.rect.bottom - 1};
        canvas.Fill(bar, TRACK_BGR);
        const OsWindowRect up = {bar.left, bar.top, bar.right, bar.top + SCROLL_WIDTH};
        const OsWindowRect down = {bar.left, bar.bottom - SCROLL_WIDTH, bar.right, bar.bottom};
        for (const OsWindowRect& arrow : {up, down}) {
            canvas.Fill(arrow, FACE_BGR);
            canvas.Frame(arrow, SHADOW_BGR, SHADOW_BGR);
        }
        // Four strips of 1, 3, 5 and 7 units make the triangle in each arrow button.
        for (i32 i = 0; i < 4; ++i) {
            const OsWindowRect upRow = {up.left + 8 - i, up.top + 6 + i, up.left + 9 + i, up.top + 7 + i};
            const OsWindowRect downRow = {down.left + 8 - i, down.bottom - 7 - i, down.left + 9 + i, down.bottom - 6 - i};
            canvas.Fill(upRow, DARK_BGR);
            canvas.Fill(downRow, DARK_BGR);
        }
        const i32 track = bar.bottom - bar.top - 2 * SCROLL_WIDTH;
        if (total > c.visibleRows && track > 8) {
            const i32 range = (i32)(total - c.visibleRows);
            // The thumb is to the track as the visible rows are to the total, but at least 8
            // units. With a track of 100 and 5 of 20 rows visible it is 25 high, and at the last
            // position, top 15, it starts at 75 * 15 / 15 = 75 and ends exactly at the track's
            // end.
            const i32 thumbHeight = std::max(8, (i32)((i64)track * c.visibleRows / total));
            const i32 thumbTop = bar.top + SCROLL_WIDTH + (i32)((i64)(track - thumbHeight) * c.top / range);
            const OsWindowRect thumb = {bar.left + 1, thumbTop, bar.right - 1, thumbTop + thumbHeight};
            canvas.Fill(thumb, SHADOW_BGR);
        }
    }
}

// ---- Message boxes ------------------------------------------------------------------------------------
namespace {

constexpr i32 BOX_MARGIN      = 12;   // 96-dpi units around the text and the buttons
constexpr i32 BOX_TEXT_WIDTH  = 420;  // the widest a line of the text may be
constexpr i32 BOX_BUTTON_W    = 75;
constexpr i32 BOX_BUTTON_H    = 23;
constexpr i32 BOX_BUTTON_GAP  = 8;
constexpr i32 BOX_FONT_HEIGHT = -12;

// The lines the text takes at the box's width, by the same rule as the text control: a line
// too long breaks at its last blank that fits, else at its last character that fits.
void MeasureBoxText(COsFont& font, const char* text, i32 maxWidth, i32* widest, i32* lines) {
    *widest = 0;
    *lines  = 0;
    // Each pass takes one paragraph up to '\n'. The inner loop runs at least once for it, so an
    // empty paragraph still counts as a line.
    const char* at = text;
    while (true) {
        const char* end = std::strchr(at, '\n');
        const u32 bytes = end ? (u32)(end - at) : (u32)std::strlen(at);
        u32 start = 0;
        do {
            u32 cut = start, width = 0, blank = (u32)-1;
            while (cut < bytes) {
                u32 cp;
                const u32 step = OsUtf8Next(at + cut, bytes - cut, &cp);
                const u32 w = font.Width(at + cut, step);
                if (cut > start && (i32)(width + w) > maxWidth)
                    break;
                if (at[cut] == ' ')
                    blank = cut;
                width += w;
                cut += step;
            }
            // The line ends before the blank, and its width is measured again without it. The
            // blanks at the break are then skipped so that the next line does not start with them.
            if (cut < bytes && blank != (u32)-1 && blank > start) {
                width = font.Width(at + start, blank - start);
                cut   = blank;
            }
            *widest = std::max(*widest, (i32)width);
            ++*lines;
            start = cut;
            while (start < bytes && at[start] == ' ')
                ++start;
        } while (start < bytes);
        if (!end)
            break;
        at = end + 1;
    }
}

// A dialog in which any button ends the box with its own id, and Escape or the close box gives the
// answer chosen by the caller.
class CMessageBox final : public OsDialog {
public:
    CMessageBox(const char* caption, const OsDialogItem* items, u32 count, u32 widthDu, u32 heightDu, int escape)
        : OsDialog(caption, widthDu, heightDu, 1, items, count, BOX_FONT_HEIGHT), m_escape(escape) {}

    int Answer() {
        const int result = RunModal();
        // OnCommand covers the buttons and Escape. The close box or a quit request goes through
        // RunModal instead, which reports OS_DLG_CANCEL, so it is translated here.
        return result == OS_DLG_CANCEL ? m_escape : result;
    }

protected:
    void OnCommand(u32 id) override { EndDialog(id == OS_DLG_CANCEL ? m_escape : (int)id); }

private:
    int m_escape;
};

}  // namespace

// Shows the box and waits for the answer: measure the text, derive the layout from it, run the
// dialog. It returns 0 when the box could not be shown, and the text then goes to the log. A
// test's replacement is asked before anything else.
int OsMessageBox(OsWindowId owner, const char* text, const char* caption, u32 flags) {
    if (OsMessageBoxProc proc = OsMessageBoxGetProcForTest())
        return proc(owner, text, caption, flags);
    text    = text ? text : "";
    caption = caption ? caption : "";
    if (!OsWindowHasDisplay()) {
        LogMsg(LOG_ERROR, "Message box without a display: %s: %s", caption, text);
        return 0;
    }
    u32 average = 0, lineHeight = 0;
    OsWindowDialogBase(BOX_FONT_HEIGHT, &average, &lineHeight);
    // The text is measured in the font the window will draw: at the screen's DPI.
    const u32 dpi = (u32)(OsGetDpiScale() * 96.0f + 0.5f);
    // The height is negative, so 48 is subtracted to round to the nearest: at 108 dpi, -13.5
    // becomes (-1296 - 48) / 96 = -14.
    const i32 scaledHeight = (i32)(((i64)BOX_FONT_HEIGHT * dpi - 48) / 96);
    std::unique_ptr<COsFont> font = OsFontCreate(scaledHeight, false, false, false);
    if (!font || !average || !lineHeight || !dpi) {
        LogMsg(LOG_ERROR, "Message box without fonts: %s: %s", caption, text);
        return 0;
    }
    i32 widestPx = 0, lines = 0;
    MeasureBoxText(*font, text, BOX_TEXT_WIDTH * (i32)dpi / 96, &widestPx, &lines);
    // Back to 96-dpi units, rounded up so that the text does not lose its last pixel: 301 pixels
    // at 144 dpi are 200.67 units and become 201.
    const i32 widest    = (widestPx * 96 + (i32)dpi - 1) / (i32)dpi;
    const i32 textLineH = ((i32)font->Height() * 96 + (i32)dpi - 1) / (i32)dpi;
    font.reset();

    // The buttons and the answer of Escape and the close box.
    struct Button {
        u32         id;
        const char* label;
    };
    Button buttons[2] = {{OS_IDOK, "OK"}, {0, nullptr}};
    u32 count = 1;
    int escape = OS_IDOK;
    // The low four bits choose the buttons; values other than these two leave the single OK
    // button. `escape` is set along with them to the answer that declines, or to OK if there is
    // nothing else.
    if ((flags & 0x0F) == OS_MB_OKCANCEL) {
        buttons[1] = {OS_IDCANCEL, "Cancel"};
        count = 2, escape = OS_IDCANCEL;
    } else if ((flags & 0x0F) == OS_MB_YESNO) {
        buttons[0] = {OS_IDYES, "Yes"};
        buttons[1] = {OS_IDNO, "No"};
        count = 2, escape = OS_IDNO;
    }
    // Sizes in the dialog units of the box's font, rounded up, with room for the rounding of the
    // units back to pixels.
    auto duX = [&](i32 units) { return (units * 4 + (i32)average - 1) / (i32)average; };
    // Rounding up keeps the result from falling below the size asked for: with a line height of
    // 15, 23 units need (184 + 14) / 15 = 13 dialog units, which convert back to 24.
    auto duY = [&](i32 units) { return (units * 8 + (i32)lineHeight - 1) / (i32)lineHeight; };
    const i32 margin = duX(BOX_MARGIN), marginY = duY(BOX_MARGIN);
    const i32 buttonW = duX(BOX_BUTTON_W), buttonH = duY(BOX_BUTTON_H), gap = duX(BOX_BUTTON_GAP);
    const i32 buttonsWidth = (i32)count * buttonW + ((i32)count - 1) * gap;
    const i32 textWidth = duX(widest) + 4;
    const i32 textHeight = duY(lines * textLineH) + 2;
    // The wider of the text and the row of buttons decides the width.
    const i32 width  = std::max(textWidth, buttonsWidth) + 2 * margin;
    const i32 height = marginY + textHeight + marginY + buttonH + marginY;
    OsDialogItem items[3];
    // The text's id only has to differ from those of the buttons, since the dialog finds its
    // controls by id.
    items[0] = {100, OS_CTL_TEXT, 0, margin, marginY, textWidth, textHeight, text};
    // The buttons are aligned to the right. With a margin of 8, two buttons of 50 and a gap of 6
    // take 106; in a box 122 wide they start at 8 and 64, and the last one ends at 114, one margin
    // before the edge.
    i32 x = width - margin - buttonsWidth;
    for (u32 i = 0; i < count; ++i) {
        items[1 + i] = {buttons[i].id, OS_CTL_BUTTON, OS_CTL_TABSTOP | (i == 0 ? OS_CTL_DEFAULT : 0u), x,
                        height - marginY - buttonH, buttonW, buttonH, buttons[i].label};
        x += buttonW + gap;
    }
    CMessageBox box(caption, items, 1 + count, (u32)width, (u32)height, escape);
    if (!box.IsOpen()) {
        LogMsg(LOG_ERROR, "Message box without a display: %s: %s", caption, text);
        return 0;
    }
    // The other windows of the layer (the owner among them) take no input while the box is up.
    OsWindowSetModal(box.Id());
    const int answer = box.Answer();
    // Has to follow Answer on this single path, or the other windows would go on taking no input
    // after the box has closed.
    OsWindowSetModal(0);
    (void)owner;
    return answer;
}
