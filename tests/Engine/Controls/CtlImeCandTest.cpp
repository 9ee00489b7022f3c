// The input-method candidate and reading windows: numbering, page buttons, the page counter,
// the commands a click sends back, candidate lists from the input method that break the page
// limit, and the reading window's size.
#include "Support/CtlTestUtil.h"

#include "Engine/Gr/Ddi.h"

#include <array>
#include <cmath>

namespace {

using namespace ctltest;
using Command = std::array<u32, 3>;  // subcommand, a, b

class CtlImeCandTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        font = TextLayoutFontForTest{16, TenWide, nullptr};
        TextLayoutSetFontForTest(&font);
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    void TearDown() override {
        TextLayoutSetFontForTest(nullptr);
        CtlTest::TearDown();
    }
    static void TenWide(const char16_t*, u32 count, float maxWidth, u32* chars, float* width) {
        const u32 n = (u32)std::min((float)count, std::max(0.0f, std::floor(maxWidth / 10)));
        *chars = n;
        *width = 10.0f * n;
    }
    static std::vector<Command> ImeCommands() {
        std::vector<Command> out;
        for (const GrRecordBlock& block : GrRecordGetBlocks())
            for (const DdiCmd* cmd : GrRecordRecords(block))
                if (cmd->type == DDI_CMD_IME) {
                    const auto* ime = DdiAs<DdiCmdIme>(cmd);
                    out.push_back({ime->subcommand, ime->a, ime->b});
                }
        return out;
    }
    void Set(FrameId w, u32 vertical, u32 count, u32 firstNumber, i32 selection, u32 pageStart, u32 pageSize,
             u32 curPageSize, const std::u16string& block) {
        CtlImeCandidates list{vertical, count, firstNumber, selection, pageStart, pageSize, curPageSize,
                              block.data(), (u32)block.size()};
        FrameSendMessage(w, CTL_IMECAND_MSG_SET_CANDIDATES, &list, nullptr);
        Pump();
    }
    static std::u16string Strings(u32 n) {
        std::u16string s;
        for (u32 i = 0; i < n; ++i) {
            s += (char16_t)(u'a' + i);
            s += u'\0';
        }
        return s;
    }
    static FrameId Child(FrameId w, u32 code) { return FrameGetChild(w, code); }
    static i32 Number(FrameId child) {
        CtlTextNumber n{-2, 0};
        FrameSendMessage(child, CTL_TEXTSELECTABLE_MSG_GET_NUMBER, nullptr, &n);
        return n.number;
    }
    static std::u16string Shown(FrameId label) {
        TArray<char16_t> text;
        CtlTextGetDecodedText(label, &text);
        return text.Ptr();
    }
    static std::u16string SelText(FrameId id) {
        TArray<char16_t> text;
        CtlTextSelectableGetText(id, &text);
        return text.Ptr();
    }

    TextLayoutFontForTest font{};
    FrameId parent = 0;
};

TEST_F(CtlImeCandTest, NumbersRunFromTheFirstNumberAndTheTenthIsZero) {
    const FrameId w = Control(parent, 1, CtlImeCandProc, {100, 100}, {400, 30});
    Pump();
    Set(w, 0, 10, 1, 0, 0, 10, 10, Strings(10));
    for (u32 k = 0; k < 10; ++k) {
        const FrameId c = Child(w, CTL_IMECAND_CHILD_CANDIDATE_FIRST + k);
        EXPECT_EQ(Number(c), (i32)((k + 1) % 10)) << k;
        EXPECT_TRUE(FrameIsShown(c));
        EXPECT_EQ(SelText(c), std::u16string(1, (char16_t)(u'a' + k)));
    }
    // Nine on a page: the tenth child is hidden.
    Set(w, 0, 9, 1, 0, 0, 9, 9, Strings(9));
    EXPECT_FALSE(FrameIsShown(Child(w, CTL_IMECAND_CHILD_CANDIDATE_FIRST + 9)));
    EXPECT_EQ(Number(Child(w, CTL_IMECAND_CHILD_CANDIDATE_FIRST + 8)), 9);
}

TEST_F(CtlImeCandTest, PageButtonsAtTheEndsAndTheCounter) {
    const FrameId w = Control(parent, 1, CtlImeCandProc, {100, 100}, {400, 30});
    Pump();
    const FrameId next = Child(w, CTL_IMECAND_CHILD_NEXT), prev = Child(w, CTL_IMECAND_CHILD_PREV);
    const FrameId counter = Child(w, CTL_IMECAND_CHILD_PAGE_TEXT), scroll = Child(w, CTL_IMECAND_CHILD_SCROLL);
    struct Row {
        u32 pageStart, curPageSize;
        i32 selection;
        bool nextEnabled, prevEnabled, buttons;
        const char16_t* counter;
    } rows[] = {
        {0, 5, 0, true, false, true, u"1/12"},     // first page
        {5, 5, 7, true, true, true, u"8/12"},      // middle
        {10, 2, 11, false, true, true, u"12/12"},  // last page
        {5, 5, -1, false, false, false, u"2/3"},   // no selection: the page number, no buttons
    };
    for (const Row& row : rows) {
        Set(w, 0, 12, 1, row.selection, row.pageStart, 5, row.curPageSize, Strings(row.curPageSize));
        EXPECT_EQ(FrameIsShown(next) != 0, row.buttons) << row.pageStart;
        EXPECT_EQ(FrameIsShown(prev) != 0, row.buttons) << row.pageStart;
        if (row.buttons) {
            EXPECT_EQ(FrameIsEnabled(next) != 0, row.nextEnabled) << row.pageStart;
            EXPECT_EQ(FrameIsEnabled(prev) != 0, row.prevEnabled) << row.pageStart;
        }
        EXPECT_FALSE(FrameIsShown(scroll));
        EXPECT_TRUE(FrameIsShown(counter));
        EXPECT_EQ(Shown(counter), std::u16string(row.counter)) << row.pageStart;
    }
    // A vertical list shows the scroll bar instead, and no counter.
    Set(w, 1, 12, 1, 3, 0, 5, 5, Strings(5));
    EXPECT_TRUE(FrameIsShown(scroll));
    EXPECT_FALSE(FrameIsShown(next));
    EXPECT_FALSE(FrameIsShown(counter));
    CtlScrollRange range{};
    CtlScrollGetRange(&range, scroll);
    EXPECT_EQ(range.max, 11u);
}

TEST_F(CtlImeCandTest, ActivationSelectsThenClosesAndTheScrollBarPages) {
    const FrameId w = Control(parent, 1, CtlImeCandProc, {100, 100}, {400, 30});
    Pump();
    Set(w, 1, 30, 1, 12, 10, 5, 5, Strings(5));
    GrRecordClearBlocks();
    const FrameId third = Child(w, CTL_IMECAND_CHILD_CANDIDATE_FIRST + 2);
    FrameNotifyParent(third, CTL_TEXTSELECTABLE_NOTIFY_ACTIVATE, nullptr, nullptr);
    EXPECT_EQ(ImeCommands(), (std::vector<Command>{{CTL_IME_CMD_CANDIDATE_SELECT, 0, 12}, {CTL_IME_CMD_CANDIDATE_CLOSE, 0, 0}}));
    // The highlighted candidate follows the selection.
    EXPECT_EQ(CtlTextSelectableIsSelected(third), 1u);
    GrRecordClearBlocks();
    FrameNotifyParent(Child(w, CTL_IMECAND_CHILD_SCROLL), CTL_SCROLL_NOTIFY_LINE_FORWARD, nullptr, nullptr);
    FrameNotifyParent(Child(w, CTL_IMECAND_CHILD_SCROLL), CTL_SCROLL_NOTIFY_POSITION, CtlArg(1000), nullptr);
    // The position is clamped by the bar before it goes back (range 0..29, page 5).
    const std::vector<Command> got = ImeCommands();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (Command{CTL_IME_CMD_CANDIDATE_PAGE, 0, 11}));
    EXPECT_EQ(got[1][0], CTL_IME_CMD_CANDIDATE_PAGE);
    EXPECT_LE(got[1][2], 29u);
}

// Lists from the input method: more than ten a page is cut with an Error line, a page size of 0
// divides nothing by zero, strings without terminators end at the block's end.
TEST_F(CtlImeCandTest, OutsideListsAreBounded) {
    const FrameId w = Control(parent, 1, CtlImeCandProc, {100, 100}, {400, 30});
    Pump();
    Set(w, 0, 11, 1, -1, 0, 11, 11, Strings(11));
    for (u32 k = 0; k < 10; ++k)
        EXPECT_TRUE(FrameIsShown(Child(w, CTL_IMECAND_CHILD_CANDIDATE_FIRST + k)));
    EXPECT_EQ(Shown(Child(w, CTL_IMECAND_CHILD_PAGE_TEXT)), u"1/2");
    Set(w, 0, 7, 1, -1, 3, 0, 0, u"");
    EXPECT_EQ(Shown(Child(w, CTL_IMECAND_CHILD_PAGE_TEXT)), u"4/7");
    const std::u16string unterminated = u"xy";
    Set(w, 0, 3, 1, 0, 0, 3, 3, unterminated);
    EXPECT_EQ(SelText(Child(w, CTL_IMECAND_CHILD_CANDIDATE_FIRST)), u"xy");
    EXPECT_EQ(SelText(Child(w, CTL_IMECAND_CHILD_CANDIDATE_FIRST + 1)), u"");
}

TEST_F(CtlImeCandTest, ReadingWindowSizes) {
    const FrameId r = Control(parent, 2, CtlImeReadingProc, {100, 100}, {200, 100});
    Pump();
    auto set = [&](u32 horizontal, const std::u16string& block, u32 count) {
        CtlImeReadingList list{horizontal, count, 0, block.data(), (u32)block.size()};
        FrameSendMessage(r, CTL_IMEREADING_MSG_SET, &list, nullptr);
        float2 size{0, 0};
        FrameMeasure(&size, r);
        return size;
    };
    // One text: four lines high plus 6 units of spacing, plus the margins 2 and 2 (and 3 and 3 wide);
    // the missing lines count the frame's line height.
    float2 size = set(0, std::u16string(u"abc\0", 4), 1);
    EXPECT_FLOAT_EQ(size.y, 16 + 3 * FrameGetFontHeight(r) + 6 + 4);
    EXPECT_FLOAT_EQ(size.x, 30 + 6);
    size = set(1, std::u16string(u"ab\0cde\0", 7), 2);
    EXPECT_FLOAT_EQ(size.x, 20 + 30 + 3 + 6);
    EXPECT_FLOAT_EQ(size.y, 16 + 4);
    // A count beyond twenty and beyond the block reads neither.
    size = set(1, std::u16string(u"ab", 2), 1000);
    EXPECT_FLOAT_EQ(size.x, 20 + 19 * 3 + 6);
    Pump();
}

}  // namespace
