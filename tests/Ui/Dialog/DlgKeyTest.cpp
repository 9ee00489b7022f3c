// The Keys page: the bound-keys list of the selected action, capturing a key through the keyboard
// focus, assigning (the key moves between actions), removing, defaults and undo with their
// buttons, the capture field's own key rules and hotkeys, and the key map written at every change
// (the account blob built afterwards keeps the changed slots).
#include "DlgOptionsKit.h"

#include "Const/ConstKey.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/EvtIds.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Text/Text.h"
#include "Pref/Pref.h"

#include <string>
#include <vector>

namespace {

using namespace ctltest;

constexpr u32 OS_ESCAPE = 9, OS_BACKSPACE = 18, OS_F5 = 36;

class DlgKeyTest : public optkit::OptionsTest {
protected:
    void SetUp() override {
        OptionsTest::SetUp();
        PrefStoreKeyMap(ConstDefaultKeysGet(), false);
        // An action with a bound key, and a key bound to another action.
        const u32* defaults = ConstDefaultKeysGet();
        for (u32 k = 0; k < CONST_KEY_PHYSICAL && !keyA; ++k)
            if (defaults[k] >= CONST_KEY_FIRST && defaults[k] < CONST_KEY_TERM && k != OS_ESCAPE && k != OS_BACKSPACE)
                keyA = k, actionA = defaults[k];
        for (u32 k = 0; k < CONST_KEY_PHYSICAL && !keyB; ++k)
            if (defaults[k] >= CONST_KEY_FIRST && defaults[k] < CONST_KEY_TERM && defaults[k] != actionA &&
                k != OS_ESCAPE && k != OS_BACKSPACE)
                keyB = k, actionB = defaults[k];
        ASSERT_TRUE(keyA && keyB);
    }
    void TearDown() override {
        if (page && FrameIsValid(page))
            FrameDestroy(page);
        OptionsTest::TearDown();
    }
    void Open() { page = Control(root, 1, DlgKeyProc, {0, 0}, {900, 600}); }
    FrameId Child(u32 code) const { return FrameGetChild(page, code); }
    FrameId Actions() const { return CtlViewGetContent(Child(optkit::KEY_CHILD_ACTIONS)); }
    bool Enabled(u32 code) const { return FrameIsEnabled(Child(code)) != 0; }
    void Click(u32 code) const { FrameNotifyParent(Child(code), CTLBTN_NOTIFY_CLICKED, nullptr, nullptr); }
    void Select(u32 action) const { CtlFrameListSelect(Actions(), action); }
    std::vector<u32> Rows() const {
        std::vector<u32> out;
        u32 count = 0;
        FrameSendMessage(Child(optkit::KEY_CHILD_BOUND), CTL_LIST_MSG_GET_ROW_COUNT, &count, nullptr);
        for (u32 i = 0; i < count; ++i) {
            CtlListItem item{};
            item.fieldMask = CtlListItem::FIELD_VALUE;
            item.index = i;
            FrameSendMessage(Child(optkit::KEY_CHILD_BOUND), CTL_LIST_MSG_GET_ITEM, &item, nullptr);
            out.push_back(item.value);
        }
        return out;
    }
    static std::vector<u32> KeysOf(u32 action) {
        std::vector<u32> out;
        for (u32 k = 0; k < CONST_KEY_PHYSICAL; ++k)
            if (PrefGetKeyMap()[k] == action)
                out.push_back(k);
        return out;
    }
    std::u16string Info() const {
        TArray<char16_t> coded;
        FrameSendMessage(Child(optkit::KEY_CHILD_INFO), CTLTEXT_MSG_GET_CODED, nullptr, &coded);
        return coded.Ptr();
    }
    static std::u16string Captured(const char16_t* what) {  // child 7 while a key is captured
        return TextEncodeIdParams(164, {{TEXT_PARAM_CODED_1, what}});
    }
    void Type(u32 key) {
        Key(key);
        Pump();
    }
    std::u16string FieldText() const {
        char16_t buffer[64] = {};
        CtlEditGetText(Child(optkit::KEY_CHILD_CAPTURE), 64, buffer);
        return buffer;
    }

    FrameId page = 0;
    u32     keyA = 0, actionA = 0, keyB = 0, actionB = 0;
};

TEST_F(DlgKeyTest, OpensOnTheFirstActionWithEveryActionListedAndNothingToAssignOrUndo) {
    Open();
    ASSERT_TRUE(Actions());
    u32 selected = 0;
    EXPECT_TRUE(CtlFrameListGetSelection(Actions(), &selected));
    EXPECT_EQ(selected, CONST_KEY_FIRST);
    for (u32 action = CONST_KEY_FIRST; action < CONST_KEY_TERM; ++action)
        EXPECT_TRUE(CtlFrameListGetItemFrameId(Actions(), action)) << action;
    EXPECT_EQ(Rows(), KeysOf(CONST_KEY_FIRST));
    EXPECT_EQ(Info(), std::u16string(TextEncodeId(1)));
    for (u32 code :
         {optkit::KEY_CHILD_ASSIGN, optkit::KEY_CHILD_REMOVE, optkit::KEY_CHILD_DEFAULTS, optkit::KEY_CHILD_UNDO})
        EXPECT_FALSE(Enabled(code)) << code;
    Select(actionA);
    EXPECT_EQ(Rows(), KeysOf(actionA));
    ASSERT_FALSE(Rows().empty());

    // A map that differs from the defaults offers them at once.
    FrameDestroy(page);
    std::vector<u32> keys(ConstDefaultKeysGet(), ConstDefaultKeysGet() + CONST_KEY_PHYSICAL);
    keys[keyA] = keyA;
    PrefSetKeyMap(CONST_KEY_PHYSICAL, keys.data());
    Open();
    EXPECT_TRUE(Enabled(optkit::KEY_CHILD_DEFAULTS));
    EXPECT_FALSE(Enabled(optkit::KEY_CHILD_UNDO));
}

TEST_F(DlgKeyTest, AssigningACapturedKeyMovesItFromItsActionAndWritesTheKeyMap) {
    Open();
    Select(actionA);
    ASSERT_EQ(FrameSetKeyFocus(Child(optkit::KEY_CHILD_CAPTURE)), 1);
    // A key that already produces the selected action cannot be assigned to it.
    Type(keyA);
    EXPECT_EQ(Info(), Captured(ConstKeyGetName(actionA)));
    EXPECT_FALSE(Enabled(optkit::KEY_CHILD_ASSIGN));
    // Backspace clears the field: nothing captured.
    Type(OS_BACKSPACE);
    EXPECT_EQ(Info(), std::u16string(TextEncodeId(1)));
    // A key of another action can.
    Type(keyB);
    EXPECT_EQ(Info(), Captured(ConstKeyGetName(actionB)));
    EXPECT_TRUE(Enabled(optkit::KEY_CHILD_ASSIGN));
    Click(optkit::KEY_CHILD_ASSIGN);
    EXPECT_EQ(PrefGetKeyMap()[keyB], actionA);
    EXPECT_EQ(Rows(), KeysOf(actionA));
    EXPECT_EQ(FieldText(), u"");
    EXPECT_EQ(Info(), std::u16string(TextEncodeId(1)));
    EXPECT_FALSE(Enabled(optkit::KEY_CHILD_ASSIGN));
    EXPECT_TRUE(Enabled(optkit::KEY_CHILD_UNDO));
    EXPECT_TRUE(Enabled(optkit::KEY_CHILD_DEFAULTS));
    Select(actionB);
    for (u32 k : Rows())
        EXPECT_NE(k, keyB);

    // The account blob built now carries the changed slot.
    TArray<u8> blob;
    PrefBlobBuild(PREF_LOCATION_ACCT, &blob);
    PrefStoreKeyMap(ConstDefaultKeysGet(), false);
    EXPECT_EQ(PrefBlobApply(PREF_LOCATION_ACCT, blob.Count(), blob.Ptr()), 1u);
    EXPECT_EQ(PrefGetKeyMap()[keyB], actionA);
}

TEST_F(DlgKeyTest, TheNoKeyCodeIsNeverAssignable) {
    Open();
    FrameNotifyParent(Child(optkit::KEY_CHILD_CAPTURE), DLG_KEY_CAPTURE_NOTIFY_KEY, (void*)(uintptr_t)CONST_KEY_NONE,
                      nullptr);
    EXPECT_FALSE(Enabled(optkit::KEY_CHILD_ASSIGN));
    // Typed into the field it goes to the edit and captures nothing.
    ASSERT_EQ(FrameSetKeyFocus(Child(optkit::KEY_CHILD_CAPTURE)), 1);
    Type(OS_BACKSPACE);  // captures Backspace (the field was empty)
    Type(CONST_KEY_NONE);
    EXPECT_EQ(Info(), Captured(ConstKeyGetName(PrefGetKeyMap()[OS_BACKSPACE])));
}

TEST_F(DlgKeyTest, RemoveDefaultsAndUndoSwitchTheButtonsAndWriteEachTime) {
    Open();
    Select(actionA);
    ASSERT_EQ(FrameSetKeyFocus(Child(optkit::KEY_CHILD_CAPTURE)), 1);
    Type(keyA);
    const std::vector<u32> rows = Rows();
    ASSERT_FALSE(rows.empty());
    FrameSendMessage(Child(optkit::KEY_CHILD_BOUND), CTL_LIST_MSG_SELECT, CtlArg(0), nullptr);
    FrameNotifyParent(Child(optkit::KEY_CHILD_BOUND), CTL_LIST_NOTIFY_SELECT, CtlArg(0), nullptr);
    EXPECT_TRUE(Enabled(optkit::KEY_CHILD_REMOVE));
    Click(optkit::KEY_CHILD_REMOVE);
    EXPECT_EQ(PrefGetKeyMap()[rows[0]], rows[0]);  // produces its own index again
    EXPECT_EQ(Rows(), std::vector<u32>(rows.begin() + 1, rows.end()));
    EXPECT_FALSE(Enabled(optkit::KEY_CHILD_REMOVE));
    ASSERT_EQ(rows[0], keyA);  // the captured key: now unbound
    EXPECT_EQ(Info(), Captured(TextEncodeId(165)));
    EXPECT_TRUE(Enabled(optkit::KEY_CHILD_DEFAULTS));
    EXPECT_TRUE(Enabled(optkit::KEY_CHILD_UNDO));

    Click(optkit::KEY_CHILD_DEFAULTS);
    EXPECT_EQ(std::vector<u32>(PrefGetKeyMap(), PrefGetKeyMap() + CONST_KEY_PHYSICAL),
              std::vector<u32>(ConstDefaultKeysGet(), ConstDefaultKeysGet() + CONST_KEY_PHYSICAL));
    EXPECT_EQ(Rows(), rows);
    EXPECT_FALSE(Enabled(optkit::KEY_CHILD_DEFAULTS));
    EXPECT_FALSE(Enabled(optkit::KEY_CHILD_UNDO));  // the page opened at the defaults

    // From a changed map: defaults, then undo returns to the opening map.
    FrameDestroy(page);
    std::vector<u32> opening(ConstDefaultKeysGet(), ConstDefaultKeysGet() + CONST_KEY_PHYSICAL);
    opening[keyB] = actionA;
    PrefSetKeyMap(CONST_KEY_PHYSICAL, opening.data());
    Open();
    Click(optkit::KEY_CHILD_DEFAULTS);
    EXPECT_FALSE(Enabled(optkit::KEY_CHILD_DEFAULTS));
    EXPECT_TRUE(Enabled(optkit::KEY_CHILD_UNDO));
    EXPECT_EQ(PrefGetKeyMap()[keyB], actionB);
    Click(optkit::KEY_CHILD_UNDO);
    EXPECT_EQ(std::vector<u32>(PrefGetKeyMap(), PrefGetKeyMap() + CONST_KEY_PHYSICAL), opening);
    EXPECT_FALSE(Enabled(optkit::KEY_CHILD_UNDO));
    EXPECT_TRUE(Enabled(optkit::KEY_CHILD_DEFAULTS));
}

TEST_F(DlgKeyTest, TheCaptureFieldTakesEscapeOnlyWhenEmptyAndReachesFunctionKeysThroughHotkeys) {
    Open();
    const FrameId other = Plain(root, 2, {0, 0}, {10, 10});
    FrameAddHotkey(other, OS_F5, FRAME_HOTKEY_ANY_MODIFIERS);
    ASSERT_EQ(FrameSetKeyFocus(Child(optkit::KEY_CHILD_CAPTURE)), 1);
    Type(OS_ESCAPE);
    const std::u16string escape = Captured(ConstKeyGetName(PrefGetKeyMap()[OS_ESCAPE]));
    const std::u16string unboundEscape = Captured(TextEncodeId(165));
    EXPECT_TRUE(Info() == escape || Info() == unboundEscape);
    const std::u16string afterEscape = Info();
    // Shown: Escape goes on to the edit, the capture stays.
    Type(OS_ESCAPE);
    EXPECT_EQ(FrameGetKeyFocus(), Child(optkit::KEY_CHILD_CAPTURE));
    EXPECT_EQ(Info(), afterEscape);
    // Characters never reach the edit.
    const u32 ch[3] = {'x', 0, 0};
    Queue(EVENT_CHAR, ch, sizeof(ch));
    Pump();
    EXPECT_EQ(FieldText().find(u'x'), std::u16string::npos);
    // F5 is another frame's hotkey, yet the focused field gets it.
    TakeNotes();
    Type(OS_F5);
    EXPECT_NE(Info(), afterEscape);
    // Without the focus the hotkey is the other frame's again.
    FrameSetKeyFocus(0);
    const std::u16string afterF5 = Info();
    Type(OS_F5);
    EXPECT_EQ(Info(), afterF5);
}

}  // namespace
