// The control kit on SDL's offscreen driver: layout in dialog units, focus and keys, edits,
// check boxes, trees and the modal loop, driven by input records as the window layer delivers them.
#include "Base/Os/OsDialog.h"
#include "Base/Os/OsTest.h"
#include "Support/ModalDeadline.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr u32 KEY_BACKSPACE = 18, KEY_ENTER = 20, KEY_SPACE = 21, KEY_TAB = 22, KEY_DOWN = 28, KEY_LEFT = 29,
              KEY_RIGHT = 30, KEY_UP = 31;

const OsDialogItem kItems[] = {
    {10, OS_CTL_TEXT, 0, 5, 5, 100, 8, "&Name"},
    {11, OS_CTL_EDIT, OS_CTL_TABSTOP, 5, 15, 100, 12, ""},
    {12, OS_CTL_CHECK, OS_CTL_TABSTOP, 5, 30, 100, 10, "&Remember"},
    {13, OS_CTL_EDIT, OS_CTL_TABSTOP | OS_CTL_MULTILINE | OS_CTL_WANTRETURN | OS_CTL_VSCROLL, 5, 45, 100, 30, ""},
    {14, OS_CTL_BUTTON, OS_CTL_TABSTOP | OS_CTL_HIDDEN, 110, 5, 50, 14, "Hidden"},
    {OS_DLG_OK, OS_CTL_BUTTON, OS_CTL_TABSTOP | OS_CTL_DEFAULT, 110, 25, 50, 14, "OK"},
    {OS_DLG_CANCEL, OS_CTL_BUTTON, OS_CTL_TABSTOP, 110, 45, 50, 14, "Cancel"},
    {15, OS_CTL_TREE, OS_CTL_TABSTOP, 5, 80, 155, 60, ""},
};

class TestDialog : public OsDialog {
public:
    TestDialog() : OsDialog("Kit", 170, 150, 1, kItems, sizeof(kItems) / sizeof(kItems[0]), -11) {}

    std::vector<u32> commands;
    std::vector<u32> expanded, selected;
    u32              childrenToAdd = 2;

    void Send(u32 type, u32 code, i32 a = 0, i32 b = 0) {
        OsMsg msg = {};
        msg.type  = type;
        msg.code  = code;
        msg.a     = a;
        msg.b     = b;
        static_cast<OsWindow*>(this)->OnInput(&msg);
    }
    void Type(const char* text) {
        for (const char* at = text; *at; ++at)
            Send(OS_MSG_CHAR, (u8)*at);
    }
    void Key(u32 key) { Send(OS_MSG_KEY_DOWN, key); }
    void ClickAt(u32 id) {  // the middle of the item
        i32 r[4];
        GetItemRect(id, r);
        const i32 x = (i32)(DialogUnitsX(r[0]) + DialogUnitsX(r[0] + r[2])) / 2;
        const i32 y = (i32)(DialogUnitsY(r[1]) + DialogUnitsY(r[1] + r[3])) / 2;
        Send(OS_MSG_MOUSE_DOWN, 0, x, y);
        Send(OS_MSG_MOUSE_UP, 0, x, y);
    }

protected:
    void OnCommand(u32 id) override {
        commands.push_back(id);
        OsDialog::OnCommand(id);
    }
    void OnTreeExpanding(u32 id, u32 item) override {
        expanded.push_back(item);
        for (u32 i = 0; i < childrenToAdd; ++i)
            TreeInsert(id, item, ("child " + std::to_string(i)).c_str(), true, 100 + i);
        childrenToAdd = 0;
    }
    void OnTreeSelect(u32, u32 item) override { selected.push_back(item); }
};

TEST(OsDialogTest, ItemsArePlacedInDialogUnitsOfTheFont) {
    u32 average = 0, line = 0;
    OsWindowDialogBase(-11, &average, &line);
    ASSERT_GT(average, 3u);
    ASSERT_GT(line, 8u);
    TestDialog dialog;
    EXPECT_EQ(dialog.DialogUnitsX(4), average);
    EXPECT_EQ(dialog.DialogUnitsY(8), line);
    EXPECT_EQ(dialog.DialogUnitsX(110), (110 * average + 2) / 4);
}

TEST(OsDialogTest, TabCyclesOverVisibleEnabledTabStopsAndEnterPressesTheDefault) {
    TestDialog dialog;
    EXPECT_EQ(dialog.GetFocus(), 11u);
    const u32 order[] = {12, 13, OS_DLG_OK, OS_DLG_CANCEL, 15, 11};
    for (u32 id : order) {
        dialog.Key(KEY_TAB);
        EXPECT_EQ(dialog.GetFocus(), id);
    }
    dialog.EnableItem(12, false);
    dialog.Key(KEY_TAB);
    EXPECT_EQ(dialog.GetFocus(), 13u) << "a disabled item is passed over";
    dialog.Key(KEY_ENTER);  // the multi-line edit takes Enter as a line break
    EXPECT_EQ(dialog.GetItemText(13), "\n");
    dialog.SetFocus(11);
    dialog.Key(KEY_ENTER);
    EXPECT_EQ(dialog.commands, std::vector<u32>{OS_DLG_OK});
    EXPECT_TRUE(dialog.Ended());
    EXPECT_EQ(dialog.RunModal(), OS_DLG_OK);
}

TEST(OsDialogTest, EditsTakeCharactersWithinTheirLimit) {
    TestDialog dialog;
    dialog.SetTextLimit(11, 5);
    dialog.Type("abc");
    dialog.Send(OS_MSG_CHAR, 0xD83D);  // a surrogate pair: one character
    dialog.Send(OS_MSG_CHAR, 0xDE00);
    dialog.Type("xyz");
    EXPECT_EQ(dialog.GetItemText(11), "abc\xf0\x9f\x98\x80x");
    dialog.Key(KEY_LEFT);
    dialog.Key(KEY_BACKSPACE);  // the emoji goes whole
    EXPECT_EQ(dialog.GetItemText(11), "abcx");
    dialog.Key(KEY_ENTER);      // one line: Enter is the default button
    EXPECT_EQ(dialog.commands, std::vector<u32>{OS_DLG_OK});
}

TEST(OsDialogTest, ReadOnlyEditsScrollButTakeNoText) {
    const OsDialogItem items[] = {
        {1, OS_CTL_EDIT, OS_CTL_TABSTOP | OS_CTL_MULTILINE | OS_CTL_READONLY | OS_CTL_VSCROLL | OS_CTL_FIXEDFONT, 2, 2,
         100, 20, ""},
    };
    struct Dialog : OsDialog {
        Dialog(const OsDialogItem* i) : OsDialog("Report", 110, 30, 1, i, 1, -11) {}
    } dialog(items);
    std::string report;
    for (int i = 0; i < 200; ++i)
        report += "line " + std::to_string(i) + "\r\n";
    dialog.SetItemText(1, report.c_str());
    OsMsg msg = {};
    msg.type = OS_MSG_CHAR;
    msg.code = 'q';
    static_cast<OsWindow&>(dialog).OnInput(&msg);
    EXPECT_EQ(dialog.GetItemText(1), report);
    msg.type = OS_MSG_KEY_DOWN;
    msg.code = 26;  // Page Down, many times: the view stops at the end without faults
    for (int i = 0; i < 100; ++i)
        static_cast<OsWindow&>(dialog).OnInput(&msg);
    msg.type = OS_MSG_MOUSE_WHEEL;
    msg.code = (u32)-120 * 50u;
    msg.a = 20, msg.b = 20;
    static_cast<OsWindow&>(dialog).OnInput(&msg);
    EXPECT_EQ(dialog.GetItemText(1), report);
}

TEST(OsDialogTest, SpaceAndClicksToggleTheCheckBox) {
    TestDialog dialog;
    dialog.SetFocus(12);
    dialog.Key(KEY_SPACE);
    EXPECT_TRUE(dialog.GetCheck(12));
    dialog.ClickAt(12);
    EXPECT_FALSE(dialog.GetCheck(12));
    EXPECT_EQ(dialog.commands, (std::vector<u32>{12, 12}));
    dialog.ClickAt(14);  // hidden: nothing
    dialog.ClickAt(OS_DLG_CANCEL);
    EXPECT_EQ(dialog.commands, (std::vector<u32>{12, 12, OS_DLG_CANCEL}));
    EXPECT_EQ(dialog.RunModal(), OS_DLG_CANCEL);
}

// Alt with a marked letter: "&Remember" toggles the check box, "&Name" focuses the edit after
// it; without Alt (or after its release) the letter is typed.
TEST(OsDialogTest, AltWithAMarkedLetterPicksItsControl) {
    TestDialog dialog;
    dialog.SetFocus(13);
    dialog.Send(OS_MSG_KEY_DOWN, OS_KEY_ALT);
    dialog.Key('R');
    EXPECT_TRUE(dialog.GetCheck(12));
    EXPECT_EQ(dialog.GetFocus(), 12u);
    dialog.Key('N');
    EXPECT_EQ(dialog.GetFocus(), 11u);
    dialog.Type("n");  // the character the window system may send with Alt+N is not typed
    EXPECT_EQ(dialog.GetItemText(11), "");
    dialog.Key('Q');  // no control is marked with it: nothing
    EXPECT_EQ(dialog.GetFocus(), 11u);
    dialog.Send(OS_MSG_KEY_UP, OS_KEY_ALT);
    dialog.Key('R');
    EXPECT_TRUE(dialog.GetCheck(12));
    EXPECT_EQ(dialog.commands, std::vector<u32>{12});
}

TEST(OsDialogTest, TreeAsksForChildrenOnceAndNavigatesByKeys) {
    TestDialog dialog;
    const u32 root = dialog.TreeInsert(15, OS_TREE_ROOT, "root", true, 7);
    dialog.SetFocus(15);
    dialog.TreeSelect(15, root);
    dialog.Key(KEY_RIGHT);  // expands: the owner adds two children
    EXPECT_EQ(dialog.expanded, std::vector<u32>{root});
    const std::vector<u32> children = dialog.TreeGetChildren(15, root);
    ASSERT_EQ(children.size(), 2u);
    dialog.Key(KEY_DOWN);
    EXPECT_EQ(dialog.TreeGetSelection(15), children[0]);
    dialog.Key(KEY_RIGHT);  // the child has no children of its own: asked once, it stays empty
    EXPECT_EQ(dialog.expanded, (std::vector<u32>{root, children[0]}));
    EXPECT_TRUE(dialog.TreeGetChildren(15, children[0]).empty());
    dialog.Key(KEY_DOWN);
    EXPECT_EQ(dialog.TreeGetSelection(15), children[1]);
    dialog.Key(KEY_LEFT);  // to the parent
    EXPECT_EQ(dialog.TreeGetSelection(15), root);
    dialog.Key(KEY_LEFT);  // collapses
    dialog.Key(KEY_DOWN);
    EXPECT_EQ(dialog.TreeGetSelection(15), root) << "collapsed children are not rows";
    dialog.Key(KEY_RIGHT);  // opens again without asking
    EXPECT_EQ(dialog.expanded.size(), 2u);
    dialog.Key(KEY_UP);
    EXPECT_EQ(dialog.TreeGetData(15, dialog.TreeGetSelection(15)), 7u);
    dialog.TreeSortChildren(15, root, [](u64 a, u64 b, void*) { return a > b; }, nullptr);
    EXPECT_EQ(dialog.TreeGetChildren(15, root), (std::vector<u32>{children[1], children[0]}));
    dialog.TreeDeleteChildren(15, OS_TREE_ROOT);
    EXPECT_EQ(dialog.TreeGetSelection(15), 0u);
    EXPECT_TRUE(dialog.TreeGetChildren(15, OS_TREE_ROOT).empty());
}

TEST(OsDialogTest, TheCloseBoxEndsTheModalLoopAsCancel) {
    TestDialog dialog;
    ASSERT_TRUE(dialog.IsOpen());
    const OsQueuedMsg close = {dialog.Id(), OS_RAW_CLOSE, 0, 0, nullptr};
    OsInputPostMessage(&close);
    EXPECT_EQ(dialog.RunModal(), OS_DLG_CANCEL);
    EXPECT_FALSE(dialog.IsOpen());
}

// A quit request (a termination signal at the start) ends the modal loop as the close box does:
// one posted from another thread while the loop waits for a message, and one posted before.
TEST(OsDialogTest, AQuitRequestEndsTheModalLoopAsCancel) {
    for (const bool before : {false, true}) {
        TestDialog dialog;
        ASSERT_TRUE(dialog.IsOpen());
        if (before)
            OsWindowPostQuit();
        int result = 0;
        {
            ModalDeadline deadline(30);
            std::thread poster([] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                OsWindowPostQuit();
            });
            result = dialog.RunModal();
            poster.join();
            EXPECT_FALSE(deadline.Fired()) << "the quit did not end the loop; posted before: " << before;
        }
        EXPECT_EQ(result, (int)OS_DLG_CANCEL);
        EXPECT_FALSE(dialog.IsOpen());
        EXPECT_TRUE(dialog.commands.empty());
        OsWindowResetQuitForTest();
    }
}

}  // namespace
