// The name creator over the name rules of the network library: the modes a territory offers, the
// rule lines and their order, the marks in the edit box, the summary and the validity, the mode
// switch, and the layout without the mode list.
#include "Support/CtlTestUtil.h"
#include "Support/TestArchive.h"

#include "Ui/UiNameCreator.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlTest.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Net/Cli/GcState.h"
#include "Net/GameLib/GmName.h"

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace ctltest;

// Drives the name creator control through a real frame tree and reads back what it shows. Make
// sets the territory and builds a creator of the given type. Type and ChooseMode then act on its
// edit box and mode list the way a user would, each ending in the notification the creator listens
// for. The remaining helpers read the results: rule lines in child order, coded texts, marks,
// summary and validity. The territory is global state, so it has to be set before a creator is
// made, and teardown puts it back to 0.
class UiNameCreatorTest : public CtlTest {
protected:
    // The rule pictures' art is opened from the default archive (empty here: the pictures stay
    // blank).
    void SetUp() override {
        archivePath = vytest::TempArchivePath("vy-namecreator");
        // A failed assertion leaves SetUp here, before the base fixture is set up; GoogleTest then
        // skips the test body but still runs TearDown.
        ASSERT_TRUE(vytest::OpenDefaultArchive(archivePath, &archive));
        CtlTest::SetUp();
    }
    void TearDown() override {
        GcState().territory = 0;
        // Undoes SetUp in reverse: the base fixture goes down while the archive is still open, and
        // only then is the archive closed.
        CtlTest::TearDown();
        vytest::CloseTestArchive(archive, archivePath);
    }
    std::filesystem::path archivePath;
    HArchive              archive = nullptr;

    // The type travels as the control's creation parameter, an integer cast to a pointer, while
    // the territory goes through GcState and so must be stored first. Pump runs before the id is
    // returned, so tests read rectangles and visibility after the frames have been processed.
    FrameId Make(u32 type, u32 territory) {
        GcState().territory = territory;
        const FrameId owner = Plain(root, 1, {0, 0}, {1920, 1080});
        const FrameId id    = Control(owner, 1, UiNameCreatorProc, {100, 100}, {400, 700}, 0, (void*)(uintptr_t)type);
        Pump();
        return id;
    }
    static FrameId Child(FrameId id, u32 code) { return FrameGetChild(id, code); }
    // The shown rule lines' checks, in child order.
    static std::vector<u32> RuleLines(FrameId id) {
        std::vector<u32> checks;
        for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, c)) {
            const u32 code = FrameGetChildCode(c);
            if (code >= NAME_CREATOR_CHILD_RULES_CHECK && code < CHILD_RULES_CHECK_TERM && FrameIsShown(c))
                checks.push_back(code - NAME_CREATOR_CHILD_RULES_CHECK);
        }
        return checks;
    }
    // Compares the encoded form rather than displayed words, so expectations can be built with
    // TextEncodeId and need no loaded strings. An empty array becomes an empty string without
    // touching its pointer.
    static std::u16string LabelCoded(FrameId label) {
        TArray<char16_t> coded;
        FrameSendMessage(label, CTLTEXT_MSG_GET_CODED, nullptr, &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    static std::u16string RuleText(FrameId id, u32 check) {
        return LabelCoded(FrameGetChild(Child(id, NAME_CREATOR_CHILD_RULES_CHECK + check), NAME_RULE_CHILD_TEXT));
    }
    static std::u16string Summary(FrameId id) {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(Child(id, NAME_CREATOR_CHILD_SUMMARY), &coded);
        return coded.Count() ? std::u16string(coded.Ptr()) : std::u16string();
    }
    // Types the text: the edit's change notification reaches the creator.
    void Type(FrameId id, const std::u16string& text) {
        const FrameId edit = Child(id, NAME_CREATOR_CHILD_EDIT);
        CtlEditSetText(edit, text.c_str());
        // Sent by hand once the new text is in place, so whatever the creator reads from the edit
        // in response is already current.
        FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGE, nullptr, nullptr);
    }
    // The index is a position in the list, not the mode's value: in territory 1, index 0 holds
    // value 4 and index 1 holds value 2.
    void ChooseMode(FrameId id, u32 index) {
        const FrameId list = Child(id, NAME_CREATOR_CHILD_MODE_LIST);
        FrameSendMessage(list, CTL_DROPLIST_MSG_SET_SELECTION, CtlArg(index), nullptr);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECT, CtlArg(index), nullptr);
    }
    static std::string Marks(FrameId id) {
        const FrameId edit = Child(id, NAME_CREATOR_CHILD_EDIT);
        CtlEditStateForTest state{};
        // A frame can carry several classes, so the edit's own state is found by its procedure. If
        // no slot matches, the zeroed state yields an empty string.
        for (u32 i = 0; i < FrameGet(edit)->classCount; ++i)
            if (const FrameClassSlot* slot = &FrameClassAt(FrameGet(edit), i); slot->proc == CtlEditProc)
                CtlEditGetStateForTest(slot->param, &state);
        std::string marks;
        for (u32 i = 0; i < state.attributeCount; ++i)
            marks += state.attributes[i] ? '#' : '.';
        return marks;
    }
    static int IsValid(FrameId id) {
        // Starts at -1 so that an unanswered message matches neither 0 nor 1.
        int valid = -1;
        FrameSendMessage(id, NAME_CREATOR_MSG_IS_VALID, nullptr, &valid);
        return valid;
    }
};

TEST_F(UiNameCreatorTest, ATerritoryWithOneModeHidesTheModeListAndStartsWithTheEditBox) {
    const FrameId single = Make(NAME_CREATOR_TYPE_CHARACTER, 0);  // English only
    EXPECT_FALSE(FrameIsShown(Child(single, NAME_CREATOR_CHILD_MODE_LIST)));
    EXPECT_FALSE(FrameIsShown(Child(single, NAME_CREATOR_CHILD_MODE_CAPTION)));
    EXPECT_FLOAT_EQ(RectOf(Child(single, NAME_CREATOR_CHILD_EDIT)).y1, RectOf(single).y1);
    EXPECT_EQ(RuleLines(single), (std::vector<u32>{0, 1, 4, 2})) << "English: 0x3B";
    EXPECT_TRUE(FrameIsShown(Child(single, NAME_CREATOR_CHILD_MODE_DESCRIPTION)));
    EXPECT_EQ(LabelCoded(Child(single, NAME_CREATOR_CHILD_MODE_DESCRIPTION)), TextEncodeId(1176));
    EXPECT_EQ(FrameTestStyles(Child(single, NAME_CREATOR_CHILD_EDIT), 0x92E300), 0x92E300u);
    // The owner goes too, because the next Make creates another one under root with the same
    // number 1.
    FrameDestroy(FrameGetParent(single));

    const FrameId two = Make(NAME_CREATOR_TYPE_CHARACTER, 1);  // Korean, then English
    const FrameId list = Child(two, NAME_CREATOR_CHILD_MODE_LIST);
    EXPECT_TRUE(FrameIsShown(list));
    EXPECT_TRUE(FrameIsShown(Child(two, NAME_CREATOR_CHILD_MODE_CAPTION)));
    EXPECT_EQ(CtlDropListGetCount(list), 2u);
    EXPECT_EQ(CtlDropListGetItemValue(list, 0), 4u);
    EXPECT_EQ(CtlDropListGetItemValue(list, 1), 2u);
    // y grows upwards, so y1 is the top edge. The edit must sit more than one unit below the
    // creator's top, which rules out a mere rounding difference.
    EXPECT_LT(RectOf(Child(two, NAME_CREATOR_CHILD_EDIT)).y1, RectOf(two).y1 - 1);
    EXPECT_EQ(RuleLines(two), (std::vector<u32>{0, 1, 3, 2})) << "Korean: 0x17";
    EXPECT_TRUE(FrameIsShown(Child(two, NAME_CREATOR_CHILD_MODE_DESCRIPTION)));
    EXPECT_EQ(LabelCoded(Child(two, NAME_CREATOR_CHILD_MODE_DESCRIPTION)), TextEncodeId(1178));
}

TEST_F(UiNameCreatorTest, GuildTagsShowTheirFixedRulesWithoutADescription) {
    const FrameId id = Make(NAME_CREATOR_TYPE_TAG, 3);  // one tag mode: Traditional Chinese
    EXPECT_EQ(RuleLines(id), (std::vector<u32>{0, 1, 5, 2}));
    EXPECT_FALSE(FrameIsShown(Child(id, NAME_CREATOR_CHILD_MODE_DESCRIPTION)));
    EXPECT_FALSE(FrameIsShown(Child(id, NAME_CREATOR_CHILD_MODE_LIST)));
    // The mask is the same as for character names, where all of 0x92E300 is set; here the bits
    // 0xC000 are missing.
    EXPECT_EQ(FrameTestStyles(Child(id, NAME_CREATOR_CHILD_EDIT), 0x92E300), 0x922300u) << "no case styles";
    // The empty tag fails the minimum; its lines carry the tag limits 2 and 4.
    EXPECT_EQ(RuleText(id, 0), TextEncodeIdParams(1180, {{TEXT_PARAM_VALUE_1, 4}})) << "at most 4: passed";
    // Each length rule has one text for failure and one for success: 1179 and 1180 for the
    // maximum, 1181 and 1182 for the minimum. Length 0 meets the maximum of 4 and breaks the
    // minimum of 2.
    EXPECT_EQ(RuleText(id, 1), TextEncodeIdParams(1181, {{TEXT_PARAM_VALUE_1, 2}})) << "at least 2: failed";
    EXPECT_EQ(RuleText(id, 2), TextEncodeId(1204));
    EXPECT_EQ(RuleText(id, 5), TextEncodeId(1206));
    EXPECT_EQ(IsValid(id), 0);
}

TEST_F(UiNameCreatorTest, TheCheckMarksOffendingAndSurplusCharactersAndSumsUp) {
    const FrameId id = Make(NAME_CREATOR_TYPE_CHARACTER, 0);  // English: 3 to 19 characters
    const struct {
        std::u16string text;
        std::string    marks;
        std::u16string summary;
        int            valid;
    } rows[] = {
        {u"", "", TextEncodeIdParams(1171, {{TEXT_PARAM_VALUE_1, 19}}), 0},  // nothing to mark
        {u"Ann Lee", ".......", TextEncodeIdParams(1171, {{TEXT_PARAM_VALUE_1, 12}}), 1},
        {u"Ann L3e", ".....#.", TextEncodeIdParams(1171, {{TEXT_PARAM_VALUE_1, 12}}), 0},  // no digits
        {u"Abcdefghi Klmnopqrs", std::string(19, '.'), TextEncodeId(1172), 1},             // exactly 19
        {u"Abcdefghi Klmnopqrstu", std::string(19, '.') + "##", TextEncodeId(1173), 0},    // too long
        {u"Abcdefghij Klmnopqrstuvwxyz Abcdefghij", std::string(19, '.') + std::string(19, '#'), TextEncodeId(1173),
         0},  // past the 33 characters checked
    };
    // One creator serves all rows, so marks and summary must be recomputed each time: the '#'
    // under the 3 of "Ann L3e" has to be gone in the next row. Text 1171 carries the characters
    // left, 19 - 7 = 12 for "Ann Lee"; 1172 stands for none left and 1173 for too many.
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text.begin(), row.text.end()));
        Type(id, row.text);
        EXPECT_EQ(Marks(id), row.marks);
        EXPECT_EQ(Summary(id), row.summary);
        EXPECT_EQ(IsValid(id), row.valid);
        u32 length = 0;
        FrameSendMessage(id, NAME_CREATOR_MSG_GET_LENGTH, nullptr, &length);
        // The length is that of the whole text, 38 in the last row, not cut at the limit of 19.
        EXPECT_EQ(length, row.text.size());
    }
    // The lines follow the last check: too long fails rule 0 only.
    EXPECT_EQ(RuleText(id, 0), TextEncodeIdParams(1179, {{TEXT_PARAM_VALUE_1, 19}}));
    EXPECT_EQ(RuleText(id, 1), TextEncodeIdParams(1182, {{TEXT_PARAM_VALUE_1, 3}}));
    char16_t name[8] = {};
    // The capacity of 8 includes the terminator, so seven characters of the last row's text come
    // back.
    FrameSendMessage(id, NAME_CREATOR_MSG_GET_NAME, CtlArg(8), name);
    EXPECT_EQ(std::u16string(name), u"Abcdefg");
}

TEST_F(UiNameCreatorTest, SwitchingTheModeReordersAndRetextsTheLinesBeforeTheCheck) {
    const FrameId id = Make(NAME_CREATOR_TYPE_GUILD, 1);  // Korean, then English
    Type(id, u"Ab");
    EXPECT_EQ(RuleLines(id), (std::vector<u32>{0, 1, 3, 2}));
    EXPECT_EQ(RuleText(id, 0), TextEncodeIdParams(1180, {{TEXT_PARAM_VALUE_1, 31}}));
    EXPECT_EQ(RuleText(id, 3), TextEncodeId(1189)) << "Korean: no Hangul, failed";
    // Drops notes left from creation and typing, so the exact comparison below sees only the mode
    // switch.
    Notes().clear();
    ChooseMode(id, 1);
    EXPECT_EQ(TakeNotes(), (std::vector<std::string>{"1:7"})) << "the owner hears of the change";
    EXPECT_EQ(RuleLines(id), (std::vector<u32>{0, 1, 4, 2})) << "English: the two-word line in place of 3";
    EXPECT_FALSE(FrameIsShown(Child(id, NAME_CREATOR_CHILD_RULES_CHECK + 3))) << "kept, hidden";
    // Nothing was typed since the switch, so this failure shows that changing the mode checks the
    // existing "Ab" again under the new rules.
    EXPECT_EQ(RuleText(id, 4), TextEncodeId(1191)) << "one word: failed";
    EXPECT_EQ(LabelCoded(Child(id, NAME_CREATOR_CHILD_MODE_DESCRIPTION)), TextEncodeId(1176));
    ChooseMode(id, 0);
    EXPECT_EQ(RuleLines(id), (std::vector<u32>{0, 1, 3, 2})) << "the Korean line back in its place";
    EXPECT_EQ(LabelCoded(Child(id, NAME_CREATOR_CHILD_MODE_DESCRIPTION)), TextEncodeId(1178));
}

}  // namespace
