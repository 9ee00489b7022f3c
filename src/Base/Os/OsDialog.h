// The control kit of the platform layer's standard dialogs (the crash dialog, the install-folder
// dialog): an OsWindow that lays its controls out in dialog units and draws and drives them.
//
//   OsDialogItem, OS_CTL_*     a control's template: id, kind, style, place in dialog units, text
//   OsDialog                   the dialog: RunModal, EndDialog, the item calls, the tree calls
//
// Dialog units are those of the dialog's font: x is a quarter of its average character width, y
// an eighth of its cell height. Keys: Tab and Shift+Tab move the focus over the visible, enabled
// controls with OS_CTL_TABSTOP; Enter presses the default button (a multi-line edit with
// OS_CTL_WANTRETURN takes it as a line break); Escape is Cancel (id 2); Space presses the focused
// button or check box; Alt with the letter after a '&' in a control's text presses that button
// or check box, or focuses that edit (a static text's letter focuses the next control). The close
// box ends the dialog with 2. A '&' in a text is not drawn ("&&" draws one). One thread, as OsWindow.
#pragma once

#include "Base/Os/OsWindow.h"
#include "Base/Os/Types.h"

#include <memory>
#include <string>
#include <vector>

constexpr u32 OS_CTL_TEXT   = 0;  // static text, wrapped at blanks
constexpr u32 OS_CTL_BUTTON = 1;  // push button
constexpr u32 OS_CTL_CHECK  = 2;  // automatic check box
constexpr u32 OS_CTL_EDIT   = 3;  // edit box, one line or (OS_CTL_MULTILINE) wrapped lines
constexpr u32 OS_CTL_TREE   = 4;  // tree of items with expand buttons

constexpr u32 OS_CTL_TABSTOP    = 0x001;
constexpr u32 OS_CTL_DEFAULT    = 0x002;  // the default push button
constexpr u32 OS_CTL_MULTILINE  = 0x004;
constexpr u32 OS_CTL_READONLY   = 0x008;
constexpr u32 OS_CTL_WANTRETURN = 0x010;
constexpr u32 OS_CTL_VSCROLL    = 0x020;  // a vertical scroll bar (multi-line edits and trees always scroll)
constexpr u32 OS_CTL_HIDDEN     = 0x040;
constexpr u32 OS_CTL_DISABLED   = 0x080;
constexpr u32 OS_CTL_FIXEDFONT  = 0x100;  // the monospaced font of the dialog's height

constexpr u32 OS_DLG_OK     = 1;  // ids of the two standard buttons and the results they give
constexpr u32 OS_DLG_CANCEL = 2;

struct OsDialogItem {
    u32         id;
    u32         kind;   // OS_CTL_TEXT ...
    u32         style;  // OS_CTL_TABSTOP | ...
    i32         x, y, width, height;  // dialog units
    const char* text;
};

constexpr u32 OS_TREE_ROOT = 0;  // the parent of top-level items; no item has this handle

class OsDialog : public OsWindow {
public:
    // The dialog of widthDu x heightDu dialog units with the items (copied), in the font of
    // fontHeight (as OsWindow::AddFont takes it).
    OsDialog(const char* title, u32 widthDu, u32 heightDu, u32 closeBox, const OsDialogItem* items, u32 count,
             i32 fontHeight);
    ~OsDialog() override;

    // Pumps until EndDialog or the window's end; the result (OS_DLG_CANCEL when the window went
    // another way or a quit request was posted (OsWindowPostQuit), and at once without a display).
    int  RunModal();
    void EndDialog(int result);
    bool Ended() const { return m_ended; }

    void SetItemText(u32 id, const char* text);
    std::string GetItemText(u32 id) const;
    void ShowItem(u32 id, bool show);
    void EnableItem(u32 id, bool enable);
    bool IsItemVisible(u32 id) const;
    bool IsItemEnabled(u32 id) const;
    void SetCheck(u32 id, bool checked);
    bool GetCheck(u32 id) const;
    void SetFocus(u32 id);
    u32  GetFocus() const;  // the focused item's id, 0 for none
    void SetTextLimit(u32 id, u32 chars);  // an edit takes at most chars characters (0: no limit)
    void MoveItem(u32 id, i32 x, i32 y, i32 width, i32 height);  // dialog units
    void GetItemRect(u32 id, i32 out[4]) const;                  // x, y, width, height in dialog units
    void ResizeDialog(u32 widthDu, u32 heightDu);                // about the same centre
    u32  DialogUnitsX(i32 du) const;  // 96-dpi units
    u32  DialogUnitsY(i32 du) const;

    // Tree items: handles from 1; data is the owner's.
    u32  TreeInsert(u32 id, u32 parent, const char* text, bool hasChildren, u64 data);  // appended last
    void TreeDeleteChildren(u32 id, u32 item);  // OS_TREE_ROOT empties the tree
    void TreeSetHasChildren(u32 id, u32 item, bool hasChildren);
    void TreeExpand(u32 id, u32 item, bool expand);  // expanding asks OnTreeExpanding first
    void TreeSelect(u32 id, u32 item);               // 0 selects nothing; tells OnTreeSelect
    u32  TreeGetSelection(u32 id) const;
    u32  TreeGetParent(u32 id, u32 item) const;
    u64  TreeGetData(u32 id, u32 item) const;
    std::string TreeGetText(u32 id, u32 item) const;
    std::vector<u32> TreeGetChildren(u32 id, u32 item) const;
    // Reorders the children by less (a strict weak order of two items' data).
    void TreeSortChildren(u32 id, u32 item, bool (*less)(u64 a, u64 b, void* context), void* context);

protected:
    // A button was pressed (by click, Space or Enter) or a check box changed. The default
    // ends the dialog with OK (1) and Cancel (2).
    virtual void OnCommand(u32 id);
    virtual void OnTick() {}                                   // the window's timer
    virtual void OnTreeExpanding(u32 id, u32 item) {}          // about to show the children
    virtual void OnTreeSelect(u32 id, u32 item) {}             // the selection changed to item

    void OnInput(const OsMsg* msg) override;
    void OnPaint(u8* pixels, const OsWindowSize* size) override;

private:
    struct Control;
    struct TreeItem;
    Control*       Find(u32 id);
    const Control* Find(u32 id) const;
    void           Refresh();
    void           MoveFocus(bool backwards);
    void           Press(Control& control);
    void           Key(u32 key);
    bool           Mnemonic(u32 key);
    void           Char(u32 codeUnit);
    void           Click(i32 x, i32 y, bool down);
    void           Wheel(i32 x, i32 y, i32 delta);
    void           LayoutEdit(Control& control);
    void           PaintControl(Control& control);
    void           EditKey(Control& control, u32 key);
    void           TreeKey(Control& control, u32 key);
    void           TreeRows(const Control& control, std::vector<std::pair<u32, u32>>* rows) const;
    void           EnsureVisible(Control& control);

    std::vector<std::unique_ptr<Control>> m_controls;
    u32  m_font = 0, m_boldFont = 0, m_fixedFont = 0;
    u32  m_baseX = 4, m_baseY = 8;  // 96-dpi units of 4 and 8 dialog units
    u32  m_focus = 0;               // index + 1 into m_controls, 0 for none
    u32  m_pressed = 0;             // index + 1 of a button held by the mouse
    bool m_ended = false;
    bool m_altDown = false;         // Alt is held: letters pick the controls their '&' marks
    int  m_result = OS_DLG_CANCEL;
    u8*  m_pixels = nullptr;        // while painting
    OsWindowSize m_size = {0, 0};
    u32  m_drag = 0;                // index + 1 of a scroll bar thumb being dragged
    i32  m_dragOffset = 0;
};
