// The markup language (tags, parameters, value forms, the current style and the exact reports
// of malformed markup) and the markup text control on the recording back end: images beside
// paragraphs, anchors over line breaks, hidden anchors, image indexes, measuring, and literal
// parameters that cannot make tags.
#include "Support/CtlTestUtil.h"
#include "Support/LogErrorLines.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlTest.h"

#include <cmath>

namespace {

using namespace ctltest;

using vytest::ErrorLines;

// The string files' placeholder of the first text parameter (its name hashes to the decoder's value).
const std::u16string TEXT_1 = u"%c\u00E4\u0192\u0231%";

// Widens byte by byte, so it is right for ASCII only; the rows' tags, parameters and reports are
// plain ASCII. A null pointer must not come here, since strlen reads it.
std::u16string W(const char* s) {
    return std::u16string(s, s + std::strlen(s));
}

// The style after reading every tag of the text.
CtlTextMl::Style StyleAfter(const std::u16string& text) {
    // Starts from the default style, so a zero in a test row means that the tags left the field
    // at, or returned it to, its default.
    CtlTextMl::Parser parser(CtlTextMl::DefaultStyle());
    const char16_t* c = text.c_str();
    while (*c) {
        // Text between tags is stepped over by hand; at a '<' the parser moves the pointer past
        // the tag itself. The loop ends only because Tag advances for malformed tags too.
        if (*c != u'<') {
            ++c;
            continue;
        }
        // Fresh parameters for each tag, so that a parameter given in one tag cannot count as
        // given in the next.
        CtlTextMl::TagParams params;
        parser.Tag(&c, &params);
    }
    return parser.Current();
}

// Runs tags through the parser alone, without a control, and compares the style left at the end. A
// report about a tag's remainder does not keep the tag itself from working.
TEST(CtlTextMlLanguage, TagsMatchAsPrefixesAndSpansNest) {
    {
        ErrorLines errors;
        // The tag name is matched by its first letter, so "old>" is left over and goes to the
        // parameter reader, which reports it while bold is still opened.
        const CtlTextMl::Style s = StyleAfter(u"<bold>x");
        EXPECT_EQ(s.fontFlags, 1u);  // "<b" opened bold
        EXPECT_TRUE(errors.Has(u"CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"old>\"."));
    }
    // Each row gives the tags and the style expected after them. Six-digit colours get the alpha
    // byte FF, while the 0x form keeps its own, here 80. Spans are counted, not switched: three
    // openers of indent, one of them the list item, less one closer leave 2. The flags add up, so
    // bold 1 and the 0x80 of "<s>" make 0x81.
    struct Row {
        const char* text;
        u32 textColor, fontFlags;
        u32 indent;
    } rows[] = {
        {"<c=@Warning>", 0xFFED0002, 0, 0},
        {"<c=#ff0000>", 0xFFFF0000, 0, 0},
        {"<c=#Ff00aA>", 0xFFFF00AA, 0, 0},
        {"<c=0x80102030>", 0x80102030, 0, 0},
        {"<c=@Nope>", 0xFFFFFFFF, 0, 0},           // not in the table: the span colours white
        {"<c=@Warning></c>", 0, 0, 0},
        {"</u>", 0, 0, 0},                          // a closer without an opener is ignored
        {"<u><u></u>", 0, 0x100, 0},                // one underline still open
        {"<s><b>", 0, 0x81, 0},
        {"<indent><li><indent></indent>", 0, 0, 2},
        {"<c=99999999999>", 0xFFFFFFFF, 0, 0},      // decimals saturate
    };
    for (const Row& row : rows) {
        // Each row gets a new parser through StyleAfter, so spans left open by one row do not
        // reach the next.
        const CtlTextMl::Style s = StyleAfter(W(row.text));
        EXPECT_EQ(s.textColor, row.textColor) << row.text;
        EXPECT_EQ(s.fontFlags, row.fontFlags) << row.text;
        EXPECT_EQ(s.indentCount, row.indent) << row.text;
    }
}

// An anchor tag carries its value, its colours and a text of its own. The hover colour follows
// from the anchor colour unless the tag names one.
TEST(CtlTextMlLanguage, AnchorsTakeTheirColourHoverAndText) {
    // The value of "text=" keeps its spaces and parentheses, the double space included, so it must
    // be the last parameter: whatever follows it up to the '>' is text. For the derived hover
    // colour, 0x10 is 16 and 16 + 30 = 46 is 0x2E, while 0xF0 is 240 and stops at 255.
    CtlTextMl::Style s = StyleAfter(u"<a=12 color=#10E2F0 text=go to  the (place)>");
    EXPECT_EQ(s.insideAnchor, 1u);
    EXPECT_EQ(s.anchorValue, 12u);
    EXPECT_EQ(s.anchorColor, 0xFF10E2F0u);
    EXPECT_EQ(s.anchorHoverColor, 0xFF2EFFFFu);  // each byte + 30, 255 from 226
    EXPECT_EQ(std::u16string(s.anchorText), u"go to  the (place)");
    // Without "=number" the anchor value is 0xFFFFFFFF, and a named hover colour is taken as
    // given, without the added 30.
    s = StyleAfter(u"<a hoverColor=@Quest>");
    EXPECT_EQ(s.anchorValue, 0xFFFFFFFFu);
    EXPECT_EQ(s.anchorHoverColor, 0xFF00FF00u);
    EXPECT_EQ(s.anchorText[0], 0);
    // "text=" keeps at most 127 characters.
    s = StyleAfter(u"<a text=" + std::u16string(300, u'x') + u">");
    EXPECT_EQ(std::u16string(s.anchorText), std::u16string(127, u'x'));
}

TEST(CtlTextMlLanguage, ValuesAndCoordinatesWithTheirReports) {
    // One parameter string with what must come out of it. The coordinates are compared only in
    // rows that expect the size bit; in the others x and y are fillers.
    struct Row {
        const char* param;
        u32 specified;  // the parameter's bit, or 0
        float x, y;
        const char* report;  // null: none
    } rows[] = {
        {"size=(32, 16)", 1u << CTL_TEXTML_PARAM_SIZE, 32, 16, nullptr},
        {"size=( 32 ,16 )", 1u << CTL_TEXTML_PARAM_SIZE, 32, 16, nullptr},
        {"size=(32)", 0, 0, 0,
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 dimension(s) could be "
         "parsed out. Context: \"(32)>\"."},
        {"size=32,16", 0, 0, 0,
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. Example: "
         "\"(200, 100)\" Context: \"32,16>\"."},
        {"size=(32 16)", 0, 0, 0,
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not be found. "
         "Context: \"(32 16)>\"."},
        {"size=(32,16,8)", 0, 0, 0,
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the coordinate's end was not "
         "found after 2 dimensions were parsed out. Context: \"(32,16,8)>\"."},
        {"size=(32,16", 1u << CTL_TEXTML_PARAM_SIZE, 32, 16, nullptr},  // the tag's end closes it
        {"halign=right", 1u << CTL_TEXTML_PARAM_HALIGN, 0, 0, nullptr},
        {"halign=middle", 0, 0, 0,
         "CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"halign=middle>\"."},
        {"color=#12x456", 0, 0, 0,
         "CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that should be a set of "
         "six hex digits. Both upper and lower case letters are accepted. Example of a correct number: \"#32F00d\". "
         "Context: \"#12x456>\"."},
        {"fileId=1,000", 1u << CTL_TEXTML_PARAM_FILE_ID, 0, 0,
         "CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text for an "
         "unsigned integer. If this is because of a numerical substitution being made during text decoding, please use "
         "\"[nosep]\" to remove these digit serperators. Context: \"1,000>\"."},
        {"=@Nope", 0, 0, 0, "CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"=@Nope>\"."},
        {"color=@Nope", 0, 0, 0, "CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"color=@Nope>\"."},
        {"fileId=2 fileId=3", 1u << CTL_TEXTML_PARAM_FILE_ID, 0, 0,
         "CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: \"fileId=3>\"."},
    };
    // Reads each string on its own and checks four things: where reading stopped, which parameters
    // count as given, the coordinate, and the exact report or the lack of one.
    for (const Row& row : rows) {
        // Made anew in each row, so a report from an earlier row can neither satisfy this one nor
        // spoil a row that expects none.
        ErrorLines errors;
        // The reader needs the '>' as its end mark. It also shows up in the reports' contexts, and
        // it is what closes the unfinished "(32,16".
        const std::u16string text = W(row.param) + u">";
        CtlTextMl::TagParams p;
        const char16_t* end = CtlTextMl::ConvertParamSeries(text.c_str(), &p);
        // Reading ends on the '>' even after an error. A caller can therefore skip the rest of a
        // bad tag without searching for its end.
        EXPECT_EQ(*end, u'>') << row.param;
        // Compares the whole mask, so a failed parameter must leave its bit clear. A warning is
        // different: the "fileId" rows report something and still set the bit.
        EXPECT_EQ(p.specified, row.specified) << row.param;
        if (row.specified == 1u << CTL_TEXTML_PARAM_SIZE) {
            EXPECT_EQ(p.size.x, row.x) << row.param;
            EXPECT_EQ(p.size.y, row.y) << row.param;
        }
        if (!row.specified) {
            EXPECT_EQ(p.size.x, 0) << row.param;  // a failed coordinate is zeroed
        }
        if (row.report)
            EXPECT_TRUE(errors.Has(W(row.report))) << row.param;
        else
            EXPECT_EQ(errors.Count(), 0u) << row.param;
    }
    CtlTextMl::TagParams p;
    const std::u16string fileId = u"fileId=1,000>";
    // Read again outside the table because the rows do not hold a file id. "1,000" gives 1, not
    // 1000.
    CtlTextMl::ConvertParamSeries(fileId.c_str(), &p);
    EXPECT_EQ(p.fileId, 1u);  // the number ends at the separator
    // Names of up to 79 characters.
    u32 v = 0;
    // Eighty letters are one more than a name may have. The call then returns null instead of a
    // position, and still writes 0xFFFFFFFF; v starts at 0 to show that it was written.
    const std::u16string longName = u"@" + std::u16string(80, u'W') + u">";
    EXPECT_EQ(CtlTextMl::ConvertParamUnsigned(longName.c_str(), &v, true), nullptr);
    EXPECT_EQ(v, 0xFFFFFFFFu);
}

// An unknown tag is swallowed up to and including its '>', so its characters do not turn up in the
// shown text and the reader goes on behind it.
TEST(CtlTextMlLanguage, InvalidTagsAreReportedAndSkipped) {
    ErrorLines errors;
    CtlTextMl::Parser parser(CtlTextMl::DefaultStyle());
    const std::u16string text = u"<zap x=1>after";
    const char16_t* c = text.c_str();
    CtlTextMl::TagParams p;
    // The tag comes back as none, yet the pointer has moved; a caller looping over the text
    // depends on that to make progress.
    EXPECT_EQ(parser.Tag(&c, &p), CTL_TEXTML_TAG_NONE);
    EXPECT_EQ(std::u16string(c), u"after");
    EXPECT_TRUE(errors.Has(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zap x=1>\"."));
}

TEST(CtlTextMlLanguage, EscapedLiteralsStayValid) {
    TextRecycleBuffers();
    // Both literals hold characters that would matter in markup: one is a whole anchor, the other
    // a lone '>' that could end a tag early.
    const char16_t* coded = TextEncodeIdParams(2, {{7, u"<a=1>x</a>"}, {8, u"p>q"}});
    TArray<char16_t> out;
    CtlTextMlEscapeLiterals(coded, &out);
    // The escaping works on the coded form, before decoding, so it must change the literals
    // without breaking the code around them.
    EXPECT_EQ(TextValidateCoded(out.Ptr()), 1u);
    for (u32 i = 0; i < out.Count(); ++i) {
        EXPECT_NE(out[i], u'<');
        EXPECT_NE(out[i], u'>');
    }
    // Each bracket is replaced by exactly one character, which keeps the length. The 1 is the
    // terminator, which the array counts as well.
    EXPECT_EQ(out.Count(), StrLen(coded) + 1);
}

// ---- The control ------------------------------------------------------------------------------------------
class CtlTextMlTest : public CtlTest {
protected:
    // The base fixture comes first, since the parent frame needs its root. The font is a member
    // because the layout is handed its address, which must stay good until TearDown.
    void SetUp() override {
        CtlTest::SetUp();
        font = TextLayoutFontForTest{16, TenWide, nullptr};
        TextLayoutSetFontForTest(&font);
        parent = Plain(root, 0, {0, 0}, {800, 600});
    }
    // The font is taken back before the base tears down and before the member it points to is
    // gone.
    void TearDown() override {
        TextLayoutSetFontForTest(nullptr);
        CtlTest::TearDown();
    }
    // A markup control of the given size over the string of id 1 (or the coded text).
    FrameId Ml(float2 size, const char16_t* coded, u32 style = 0, u32 images = 0) {
        // Makes the control, gives it text and images, has the text decoded and then pumps.
        // Decoding must come before the pump for the tests to find the finished children on
        // return. The place (100, 100) matters to the click test, which adds it to the button's
        // position.
        const FrameId id = Control(parent, 1, CtlTextMlProc, {100, 100}, size, style);
        // The image files do not exist; the tests look at the count and geometry of the image
        // frames, not at pictures. With no images the message gets a null list.
        std::vector<const char16_t*> files(images, u"/nonexistent/markup-image.png");
        CtlTextMlTextImages msg{coded, images, images ? files.data() : nullptr};
        FrameSendMessage(id, CTL_TEXTML_MSG_SET_TEXT_IMAGES, &msg, nullptr);
        ServeText();
        Pump();
        return id;
    }
    // Collects the direct children with one code, in the order of the child list. The tests rely
    // on that order when they take the first anchor as the first piece of text.
    static std::vector<FrameId> Children(FrameId id, u32 code) {
        std::vector<FrameId> out;
        for (FrameId c = FrameGetRelative(id, FRAME_RELATION_FIRST_CHILD, 0); c;
             c = FrameGetRelative(id, FRAME_RELATION_NEXT_CHILD, c))
            if (FrameGetChildCode(c) == code)
                out.push_back(c);
        return out;
    }
    static std::u16string Decoded(FrameId id) {
        TArray<char16_t> text;
        CtlTextMlGetDecodedText(id, &text);
        return text.Ptr();
    }
    // The position is relative to the control, with y growing upwards from its lower edge. The
    // first line of a control 100 high therefore has pos.y + size.y = 100.
    static float2 Pos(FrameId child) {
        float2 pos{0, 0}, size{0, 0};
        FrameGetGeometry(child, &pos, &size, nullptr, nullptr);
        return pos;
    }

    TextLayoutFontForTest font{};
    FrameId parent = 0;
};

// Literal parameters cannot make anchors or images; the same markup from the string file does.
TEST_F(CtlTextMlTest, LiteralParametersStayText) {
    // The same markup is shown twice: first as string 1 itself, then as the parameter of string 2,
    // which is nothing but the placeholder. Only the first may make frames.
    const std::u16string markup = u"<a=1>x</a><img=0 size=(8,8)>";
    UseStrings({{u"zero", markup, TEXT_1, u"<a=1 text=" + TEXT_1 + u">y</a>"}});
    const FrameId live = Ml({300, 100}, TextEncodeId(1), 0, 1);
    EXPECT_EQ(Children(live, CTL_TEXTML_CHILD_ANCHOR).size(), 1u);
    EXPECT_EQ(Children(live, CTL_TEXTML_CHILD_IMAGE).size(), 1u);
    TextRecycleBuffers();
    const char16_t* literal = TextEncodeIdParams(2, {{7, markup.c_str()}});
    // Copied before the control sees the text, so the later comparison does not depend on what
    // happens to the encoded buffer in between.
    const std::u16string kept(literal);
    const FrameId shown = Ml({300, 100}, literal, 0, 1);
    EXPECT_TRUE(Children(shown, CTL_TEXTML_CHILD_ANCHOR).empty());
    EXPECT_TRUE(Children(shown, CTL_TEXTML_CHILD_IMAGE).empty());
    // The brackets of the literal appear as the look-alikes U+2039 and U+203A, so a reader still
    // sees what was typed.
    EXPECT_EQ(Decoded(shown), u"\u2039a=1\u203Ax\u2039/a\u203A\u2039img=0 size=(8,8)\u203A");
    TArray<char16_t> coded;
    CtlTextMlGetCodedText(shown, &coded);
    EXPECT_EQ(std::u16string(coded.Ptr()), kept);  // the caller's string
    // A '>' inside a literal "text=" value cannot close the tag.
    TextRecycleBuffers();
    // Unescaped, the tag would read "<a=1 text=a>b>y</a>": the anchor's text would end at "a", and
    // "b>y" would become the words of the anchor.
    const FrameId param = Ml({300, 100}, TextEncodeIdParams(3, {{7, u"a>b"}}));
    ASSERT_EQ(Children(param, CTL_TEXTML_CHILD_ANCHOR).size(), 1u);
    char16_t buffer[64];
    CtlTextMlGetAnchorParamText(param, 1, buffer, 64);
    EXPECT_EQ(std::u16string(buffer), u"a\u203Ab");
}

TEST_F(CtlTextMlTest, ALeftImageNarrowsTheLinesBesideIt) {
    // An image 40 high beside the first lines.
    std::u16string words;
    // Thirty words of five characters, ten wide each, are 1500 wide. In a control of 200 that
    // fills well over the five lines needed to get past the image.
    for (int i = 0; i < 30; ++i)
        words += u"word ";
    // One anchor spans all the words, which turns each line into a button whose geometry can be
    // read.
    UseStrings({{u"zero", u"<img=0 size=(40,40) halign=left><a=3>" + words + u"</a>"}});
    const FrameId id = Ml({200, 300}, TextEncodeId(1), 0, 1);
    const std::vector<FrameId> lines = Children(id, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_GT(lines.size(), 4u);
    const std::vector<FrameId> images = Children(id, CTL_TEXTML_CHILD_IMAGE);
    ASSERT_EQ(images.size(), 1u);
    const float imageBottom = Pos(images[0]).y;
    // With y growing upwards, a line is beside the image while its top edge is above the image's
    // lower edge. Such a line starts at 40, the image's width, and must still end within 200, so
    // it is shortened and not merely shifted.
    for (FrameId line : lines) {
        float2 pos{0, 0}, size{0, 0};
        FrameGetGeometry(line, &pos, &size, nullptr, nullptr);
        const bool beside = pos.y + size.y > imageBottom;
        EXPECT_EQ(pos.x, beside ? 40.0f : 0.0f) << pos.y;
        EXPECT_LE(pos.x + size.x, 200.0f);
    }
    // Makes sure that the loop also met a line below the image, back at the left edge.
    EXPECT_EQ(Pos(lines.back()).x, 0.0f);
}

TEST_F(CtlTextMlTest, AnAnchorOverALineBreakMakesTwoButtonsWithOneValue) {
    // The break falls inside the anchor, so one tag pair has to yield two separate frames that act
    // as one link.
    UseStrings({{u"zero", u"before <a=7>one<br>two</a> after"}});
    const FrameId id = Ml({300, 100}, TextEncodeId(1));
    const std::vector<FrameId> buttons = Children(id, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_EQ(buttons.size(), 2u);
    // Each piece carries the anchor's value as its user data, so a click on either can be traced
    // to the same anchor.
    EXPECT_EQ(FrameGetUserData(buttons[0]), 7u);
    EXPECT_EQ(FrameGetUserData(buttons[1]), 7u);
    char16_t buffer[64];
    CtlTextMlGetAnchorText(id, 7, buffer, 64);
    // The pieces are joined without a character for the line break.
    EXPECT_EQ(std::u16string(buffer), u"onetwo");
    for (FrameId b : buttons) {
        // Drops the notes gathered so far, so that the comparison below sees just the one note
        // this click causes.
        TakeNotes();
        FrameNotifyParent(b, CTL_TEXTBTN_NOTIFY_CLICK, nullptr, nullptr);
        EXPECT_EQ(TakeNotes(), std::vector<std::string>{"1:8"});
    }
    // A real click on the second piece.
    u32 value = 0;
    // The script casts p1 for each message but reads it only once the id says that it is a
    // notification; the order of the two conditions matters.
    Scripts()[parent] = [&value](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        const auto* n = (const FrameMsgNotify*)p1;
        if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR)
            value = (u32)(unsigned_ptr)n->p1;
        return 0;
    };
    float2 pos, size;
    FrameGetGeometry(buttons[1], &pos, &size, nullptr, nullptr);
    // The button's position is relative to the control, hence the added 100. Five to the right is
    // the middle of the first letter, and half the height keeps the point inside the line.
    Press(100 + pos.x + 5, 100 + pos.y + size.y / 2);
    Release(100 + pos.x + 5, 100 + pos.y + size.y / 2);
    EXPECT_EQ(value, 7u);
}

TEST_F(CtlTextMlTest, HiddenAnchorsTakeNoRoomAndAreListed) {
    UseStrings({{u"zero", u"ab<a=4>hidden</a>cd<a=5>more</a>"}});
    std::vector<std::pair<u32, std::u16string>> listed;
    // The script has to be in place before the control is made, because the list is sent while Ml
    // runs. The texts are copied into strings during the call, so nothing depends on the entries
    // afterwards.
    Scripts()[parent] = [&listed](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        const auto* n = (const FrameMsgNotify*)p1;
        if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == CTL_TEXTML_NOTIFY_ANCHOR_TEXTS) {
            const auto* texts = (const CtlTextMlAnchorTexts*)n->p1;
            for (u32 i = 0; i < texts->count; ++i)
                listed.push_back({texts->entries[i].anchorValue, texts->entries[i].text});
        }
        return 0;
    };
    const FrameId id = Ml({300, 100}, TextEncodeId(1), CTL_TEXTML_STYLE_HIDE_ANCHORS);
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_ANCHOR).empty());
    // The list follows the order of the anchors in the text.
    EXPECT_EQ(listed, (std::vector<std::pair<u32, std::u16string>>{{4, u"hidden"}, {5, u"more"}}));
    float2 size{0, 0};
    // Four visible letters of ten make 40. With the ten letters of the hidden anchors it would be
    // 140.
    FrameMeasure(&size, id);
    EXPECT_EQ(size.x, 40.0f);  // "abcd"
}

TEST_F(CtlTextMlTest, AnImageIndexBeyondTheImagesIsReported) {
    UseStrings({{u"zero", u"<img=5 size=(20,20)><a=1>x</a>"}});
    ErrorLines errors;
    // Three images allow the indexes 0 to 2, so 5 is out of range.
    const FrameId id = Ml({300, 100}, TextEncodeId(1), 0, 3);
    EXPECT_TRUE(errors.Has(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is 5, but only 3 image "
                           u"filenames have been specified (max image index = 2). Context: \"<img=5 size=(20,20)>\"."));
    EXPECT_TRUE(Children(id, CTL_TEXTML_CHILD_IMAGE).empty());
    const std::vector<FrameId> anchors = Children(id, CTL_TEXTML_CHILD_ANCHOR);
    // The bad image is dropped alone; the markup after it is still read and makes its anchor.
    ASSERT_EQ(anchors.size(), 1u);
    float2 pos, size;
    FrameGetGeometry(anchors[0], &pos, &size, nullptr, nullptr);
    EXPECT_EQ(pos.x, 0.0f);  // no gap
    // The line touches the upper edge of the control, so the missing image takes no height either.
    EXPECT_EQ(pos.y + size.y, 100.0f);
}

TEST_F(CtlTextMlTest, ATallTextStopsAtTheLastLineButMeasuresWhole) {
    std::u16string text;
    // Each of the ten lines is an anchor, so counting the buttons counts the lines laid out.
    for (int i = 0; i < 10; ++i)
        text += u"<a=1>line</a><br>";
    UseStrings({{u"zero", text}});
    const FrameId id = Ml({300, 60}, TextEncodeId(1));
    // Lines advance by the frame's line height and 2; the test font's lines are 16 high.
    const float step = FrameGetFontHeight(id) + 2;
    // The first line needs its own height and each further one a full step, with the fraction cut
    // off. A line height of 16, for example, would give 1 + 44 / 18 = 3 of the ten lines.
    EXPECT_EQ(Children(id, CTL_TEXTML_CHILD_ANCHOR).size(), (size_t)(1 + (60 - FrameGetFontHeight(id)) / step));
    float2 size{0, 0};
    const float2 available{300, 0};
    FrameMeasureIn(&size, id, &available);
    // Ten lines have nine steps between them plus the height of the last. The break after the
    // tenth line adds nothing, and the control's own height of 60 does not limit the result.
    EXPECT_FLOAT_EQ(size.y, 9 * step + 16);
}

// A list item's bullet sits left of the item's indented text, its right edge half a line height
// from it; the text after the list starts at the left edge again.
TEST_F(CtlTextMlTest, AListItemPlacesItsBulletLeftOfTheIndentedText) {
    // The bullet belongs to no single control, as the call takes no frame. It is set before the
    // control lays out its text.
    CtlTextMlSetBullet(u"/nonexistent/bullet.png", {16, 16}, {0, 0}, {10, 12}, {0, 0});
    UseStrings({{u"zero", u"<li><a=1>item</a></li><a=2>after</a>"}});
    // No images are passed here, so the one image child found below must be the bullet.
    const FrameId id = Ml({300, 100}, TextEncodeId(1));
    const float line = FrameGetFontHeight(id);
    const std::vector<FrameId> bullets = Children(id, CTL_TEXTML_CHILD_IMAGE);
    const std::vector<FrameId> anchors = Children(id, CTL_TEXTML_CHILD_ANCHOR);
    ASSERT_EQ(bullets.size(), 1u);
    ASSERT_EQ(anchors.size(), 2u);
    float2 pos{0, 0}, size{0, 0};
    FrameGetGeometry(bullets[0], &pos, &size, nullptr, nullptr);
    EXPECT_EQ(size.x, 10.0f);
    EXPECT_EQ(size.y, 12.0f);
    const float itemX = Pos(anchors[0]).x;
    EXPECT_EQ(itemX, 3 * line);  // one indent step
    // With a line height of 16, for example, the item would start at 48 and the bullet would reach
    // from 30 to 40.
    EXPECT_FLOAT_EQ(pos.x + size.x, itemX - 0.5f * line);
    EXPECT_EQ(Pos(anchors[1]).x, 0.0f);
    // The control goes first and the shared bullet after it, so no later test finds a bullet it
    // did not set.
    FrameDestroy(id);
    CtlTextMlSetBullet(nullptr, {0, 0}, {0, 0}, {0, 0}, {0, 0});
}

TEST_F(CtlTextMlTest, AStaleDecodingIsDropped) {
    UseStrings({{u"zero", u"first", u"second"}});
    // Made directly instead of through Ml, which would serve the text and leave no time in which a
    // decoding is still awaited.
    const FrameId id = Control(parent, 1, CtlTextMlProc, {100, 100}, {300, 60});
    HoldStrings();
    CtlTextMlSetText(id, TextEncodeId(1));
    // Carries a number other than that of the awaited request, so its text must not be taken while
    // the control waits.
    FrameMsgTextReady stale{5, u"stale"};
    FrameDispatch(FrameGet(id), FRAME_MSG_TEXT_READY, &stale, nullptr);
    EXPECT_EQ(Decoded(id), u"");
    ReleaseStrings();
    ServeText();
    EXPECT_EQ(Decoded(id), u"first");
    // By now the decoding has arrived. An answer numbered 0 must not pass as a match for a control
    // that waits for nothing.
    FrameMsgTextReady late{0, u"late"};
    FrameDispatch(FrameGet(id), FRAME_MSG_TEXT_READY, &late, nullptr);
    EXPECT_EQ(Decoded(id), u"first");
}

}  // namespace
