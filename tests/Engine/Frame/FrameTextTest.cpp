// Frame text: the layout engine with a fixed-advance font (every character 10 units wide, lines
// 10 units high), its line breaking against the CJK rules checked over random text by rules
// written out here again from the two lists, alignment and flow, text styles, and
// the text entry points with real fonts, and the asynchronous text requests of frames.
#include "FrameDrawTestUtil.h"

#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"

#include <algorithm>
#include <random>
#include <set>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace frametest;

namespace {

constexpr float ADVANCE = 10;

void MockMeasure(const char16_t* text, u32 count, float maxWidth, u32* chars, float* width) {
    u32 n = 0;
    while (n < count && text[n] && (float)(n + 1) * ADVANCE <= maxWidth)
        ++n;
    *chars = n;
    *width = (float)n * ADVANCE;
}

class FrameTextTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        ASSERT_FLOAT_EQ(FrameGetUiScale(), 1.0f);
        const TextLayoutFontForTest font{10, MockMeasure, nullptr};
        TextLayoutSetFontForTest(&font);
    }
    void TearDown() override {
        TextLayoutSetFontForTest(nullptr);
        TextStyleClear();
        FrameTest::TearDown();
    }

    struct Laid {
        std::vector<std::u16string> drawn;
        std::vector<u32>            consumed;
        std::vector<float4>         rects;
        u32                         chars = 0;
        float4                      bounds{};
    };
    static Laid Lay(const std::u16string& text, float4 rect, u32 flags = 0, float2* flow = nullptr,
                    u32 count = 0xFFFFFFFF) {
        TArray<TextLayoutLine> lines(16);
        Laid out;
        TextLayoutParams params{TEXT_PARAMS_BOUNDS | TEXT_PARAMS_CHARS | TEXT_PARAMS_LINE_DATA |
                                    (flow ? TEXT_PARAMS_FLOW : 0u),
                                &out.bounds, &out.chars, &lines, flow};
        TextLayout(0, text.c_str(), count, &rect, flags, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr, &params, nullptr);
        for (const TextLayoutLine& line : lines) {
            out.drawn.emplace_back(line.start, line.drawnChars);
            out.consumed.push_back(line.consumedChars);
            out.rects.push_back(line.rect);
        }
        lines.Free();
        return out;
    }
};

using TextLines = std::vector<std::u16string>;

TEST_F(FrameTextTest, TheExamplesBreakWhereTheRulesAllow) {
    struct Row {
        const char*    what;
        std::u16string text;
        float          width;
        TextLines      lines;
        std::vector<u32> consumed;
    } rows[] = {
        {"a space is consumed, not drawn", u"hello world", 50, {u"hello", u"world"}, {6, 5}},
        {"a newline always ends the line", u"ab\ncd", 100, {u"ab", u"cd"}, {3, 2}},
        {"a word longer than the width is cut", u"abcdefghij", 50, {u"abcde", u"fghij"}, {5, 5}},
        {"never before U+3001", u"\u6f22\u5b57\u6f22\u5b57\u3001\u5b57", 40, {u"\u6f22\u5b57\u6f22", u"\u5b57\u3001\u5b57"}, {3, 3}},
        {"never before U+3002", u"\u6f22\u5b57\u6f22\u5b57\u3002", 40, {u"\u6f22\u5b57\u6f22", u"\u5b57\u3002"}, {3, 2}},
        {"never after U+300C", u"\u6f22\u6f22\u6f22\u300c\u5b57\u5b57", 40, {u"\u6f22\u6f22\u6f22", u"\u300c\u5b57\u5b57"}, {3, 3}},
        {"between any two ideographs", u"\u6f22\u5b57\u6f22\u5b57\u6f22", 20, {u"\u6f22\u5b57", u"\u6f22\u5b57", u"\u6f22"}, {2, 2, 1}},
        {"Latin inside CJK stays whole", u"\u6f22abc", 30, {u"\u6f22", u"abc"}, {1, 3}},
    };
    for (const Row& row : rows) {
        Laid laid = Lay(row.text, {0, 0, row.width, 1000});
        EXPECT_EQ(laid.drawn, row.lines) << row.what;
        EXPECT_EQ(laid.consumed, row.consumed) << row.what;
        EXPECT_EQ(laid.chars, (u32)row.text.size()) << row.what;
    }
}

TEST_F(FrameTextTest, AFlowIndentMovesAWordThatDoesNotFitToTheNextLine) {
    float2 flow{20, 0};
    Laid laid = Lay(u"abcdefghij", {0, 0, 50, 1000}, 0, &flow);
    EXPECT_EQ(laid.drawn, (TextLines{u"", u"abcde", u"fghij"}));
    EXPECT_FLOAT_EQ(flow.x, 50) << "where the text ends";
    EXPECT_FLOAT_EQ(flow.y, -2 * 12.0f);
    // Without the indent the same word is cut on the first line.
    EXPECT_EQ(Lay(u"abcdefghij", {0, 0, 50, 1000}).drawn, (TextLines{u"abcde", u"fghij"}));
}

TEST_F(FrameTextTest, LinesAlignInTheirRectangle) {
    const float4 rect{0, 0, 50, 100};
    // Three lines of 10 + 2 units: bottom alignment puts the last line's bottom on y0.
    Laid bottom = Lay(u"aaaa bbbb cccc", rect, TEXT_LAYOUT_BOTTOM);
    ASSERT_EQ(bottom.rects.size(), 3u);
    EXPECT_FLOAT_EQ(bottom.rects[2].y0, 0);
    EXPECT_FLOAT_EQ(bottom.rects[0].y0, 24);
    Laid top = Lay(u"aaaa bbbb cccc", rect);
    EXPECT_FLOAT_EQ(top.rects[0].y1, 100);
    EXPECT_FLOAT_EQ(top.rects[1].y1, 88);
    Laid right = Lay(u"ab", rect, TEXT_LAYOUT_RIGHT);
    EXPECT_FLOAT_EQ(right.rects[0].x0, 30);
    Laid centre = Lay(u"ab", rect, TEXT_LAYOUT_CENTER | TEXT_LAYOUT_VCENTER);
    EXPECT_FLOAT_EQ(centre.rects[0].x0, 15);
    EXPECT_FLOAT_EQ(centre.rects[0].y0, 45);
    EXPECT_FLOAT_EQ(centre.bounds.x1 - centre.bounds.x0, 20);
    // One line only: no wrapping; and a height of two lines holds two.
    EXPECT_EQ(Lay(u"aaaa bbbb", rect, TEXT_LAYOUT_ONE_LINE).drawn, (TextLines{u"aaaa "}));
    EXPECT_EQ(Lay(u"aa bb cc dd", {0, 0, 20, 22}).drawn, (TextLines{u"aa", u"bb"}));
    // An invalid rectangle lays out one line cut where the font gives no room.
    EXPECT_EQ(Lay(u"abc", {10, 10, 0, 0}).drawn, (TextLines{u""}));
}

TEST_F(FrameTextTest, NothingIsReadPastTheCountOrATerminator) {
    // A text of servers: lone surrogates, no terminator within the count.
    const char16_t raw[6] = {u'a', 0xD800, u' ', 0xDC00, u'b', u'Z'};
    std::vector<char16_t> heap(raw, raw + 5);  // exactly five characters, no terminator
    TArray<TextLayoutLine> lines(4);
    u32 chars = 0;
    float4 bounds;
    TextLayoutParams params{TEXT_PARAMS_CHARS | TEXT_PARAMS_BOUNDS | TEXT_PARAMS_LINE_DATA, &bounds, &chars, &lines,
                            nullptr};
    const float4 rect{0, 0, 30, 1000};
    TextLayout(0, heap.data(), 5, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr, &params, nullptr);
    EXPECT_EQ(chars, 5u);
    ASSERT_EQ(lines.Count(), 2u);
    EXPECT_EQ(lines[0].drawnChars, 2u);
    EXPECT_EQ(lines[1].drawnChars, 2u);
    lines.Free();
    // The whole string with 0xFFFFFFFF stops at the terminator.
    EXPECT_EQ(Lay(std::u16string(u"ab\0cd", 5), {0, 0, 100, 100}).chars, 2u);
    EXPECT_EQ(Lay(u"abcdef", {0, 0, 100, 100}, 0, nullptr, 3).drawn, (TextLines{u"abc"}));
}

// ---- The rules, written out again from the lists, for the random check ----------------------------
const std::set<u32> kNoBreakBefore = {
    0x21,   0x22,   0x25,   0x27,   0x29,   0x2C,   0x2E,   0x3A,   0x3B,   0x3F,   0x5D,   0x7D,   0xB0,   0xB7,
    0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033, 0x3001, 0x3002, 0x3009, 0x300B,
    0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045, 0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087,
    0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01,
    0xFF05, 0xFF09, 0xFF0C, 0xFF0E, 0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F,
    0xFFE0};
const std::set<u32> kNoBreakAfter = {0x28,   0x5B,   0x5C,   0x7B,   0xA5,   0x2018, 0x2019, 0x201C,
                                     0x2035, 0x3008, 0x300A, 0x300C, 0x300E, 0x3010, 0x3014, 0x301D,
                                     0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6};

bool Cjk(u32 c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

// Whether a line starting at start may break before p (p > start), as the lists say.
bool Legal(const std::u16string& s, size_t start, size_t p) {
    const u32 c = s[p], prev = s[p - 1];
    if (c > 0x20 && !Cjk(c) && !Cjk(prev))
        return false;
    return !kNoBreakBefore.count(c) && !kNoBreakAfter.count(prev);
}

std::u16string RandomText(std::mt19937& rng) {
    const std::vector<u32> nbb(kNoBreakBefore.begin(), kNoBreakBefore.end());
    const std::vector<u32> nba(kNoBreakAfter.begin(), kNoBreakAfter.end());
    std::u16string s;
    const int pieces = (int)(rng() % 40);
    for (int i = 0; i < pieces; ++i) {
        switch (rng() % 9) {
            case 0: s += (char16_t)(0x4E00 + rng() % 0x5000); break;  // ideograph
            case 1: s += (char16_t)(0x3041 + rng() % 0x56); break;    // hiragana
            case 2: s += (char16_t)(0x30A1 + rng() % 0x5A); break;    // katakana
            case 3: s += (char16_t)(0xAC00 + rng() % 0x2BA4); break;  // Hangul
            case 4:
                for (u32 k = 1 + rng() % 8; k--;)
                    s += (char16_t)(u'a' + rng() % 26);
                break;                                                // a Latin word
            case 5: s += u' '; break;
            case 6: s += u'\n'; break;
            case 7: s += (char16_t)nbb[rng() % nbb.size()]; break;
            case 8: s += (char16_t)nba[rng() % nba.size()]; break;
        }
    }
    return s;
}

TEST_F(FrameTextTest, RandomTextBreaksOnlyWhereTheListsAllowAndLosesNothing) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 10000; ++round) {
        const std::u16string text = RandomText(rng);
        const u32 fit = 1 + rng() % 12;
        Laid laid = Lay(text, {0, 0, fit * ADVANCE, 1e7f});
        ASSERT_EQ(laid.chars, (u32)text.size()) << round;
        // The lines and what they skipped give back the input.
        std::u16string back;
        size_t pos = 0;
        for (size_t i = 0; i < laid.drawn.size(); ++i) {
            const std::u16string consumed = text.substr(pos, laid.consumed[i]);
            ASSERT_EQ(consumed.substr(0, laid.drawn[i].size()), laid.drawn[i]) << round;
            for (char16_t c : consumed.substr(laid.drawn[i].size()))
                ASSERT_LE(c, 0x20) << "only blanks are skipped, round " << round;
            ASSERT_LE(laid.drawn[i].size(), fit) << round;
            back += consumed;
            const size_t next = pos + laid.consumed[i];
            // A break between two characters that are not blanks: a legal one, or the cut of a
            // full line that had no opportunity at all.
            if (next < text.size() && text[next] > 0x20 && text[next - 1] > 0x20 && !Legal(text, pos, next)) {
                bool any = text[pos] <= 0x20;
                for (size_t p = pos + 1; p <= next && !any; ++p)
                    any = Legal(text, pos, p);
                ASSERT_TRUE(!any && laid.drawn[i].size() == fit)
                    << "round " << round << " line " << i << " breaks before U+" << std::hex << (u32)text[next];
            }
            pos = next;
        }
        ASSERT_EQ(back, text) << round;
    }
}

TEST_F(FrameTextTest, StylesAreFoundByTagAndClampedToTheLast) {
    const u32 body = 0xFFF0F0F0, header = 0xFFFFF5DF;
    TextStyleRegister(0, 0, 0, &body, u"Body");
    TextStyleRegister(7, 3, 0x40, &header, u"Header1");
    EXPECT_EQ(TextStyleCount(), 8u);
    EXPECT_EQ(TextStyleFind(u"header1"), 7);
    EXPECT_EQ(TextStyleFind(u"Missing"), -1);
    EXPECT_EQ(TextStyleGet(12).fontIndex, 3u);
    EXPECT_EQ(TextStyleGet(3).colour, 0xFFFFFFFFu) << "entries made by growth";
    const u32 clear = 0x00FFFFFF;
    EXPECT_EXIT(TextStyleRegister(1, 0, 0, &clear, nullptr), testing::ExitedWithCode(1), Asserts("color.a != 0"));
}

// With the real fonts: the glyph models reach the layer, and measuring gives the bounds.
using FrameTextModelTest = FrameDrawTest;

TEST_F(FrameTextModelTest, ContentTextAddsOneModelPerLineAndTheCallerKeepsItsArray) {
    FrameId id = Make(root, "F");
    const float2 pos{0, 0}, size{400, 200};
    FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    static TArray<HGrModel>* s_caller;
    TArray<HGrModel> caller(8);
    s_caller = &caller;
    Scripts()[id] = [id](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId != FRAME_MSG_CONTENT_UPDATE)
            return 0;
        const float4 rect{0, 0, 400, 200};
        FrameContentAddText(id, u"first\nsecond", 0xFFFFFFFF, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr, nullptr,
                            nullptr, 6);
        FrameContentAddText(id, u"third", 0xFFFFFFFF, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr, nullptr,
                            s_caller, 5);
        return 0;
    };
    // The caller's array already holds three models of its own.
    const u32 white = 0xFFFFFFFF;
    HGrMaterial material = GrMaterialCreateColor(&white);
    for (int i = 0; i < 3; ++i) {
        const float r[4] = {0, 0, 1, 1};
        caller.Add(GrBuildQuadModel(r, 0, 0, material));
    }
    HandleClose(material);
    Pump(16);
    EXPECT_EQ(LayerCount(id, 6), 2u);
    EXPECT_EQ(LayerCount(id, 5), 1u) << "only the model the layout appended";
    ASSERT_EQ(caller.Count(), 4u);
    EXPECT_EQ(LayerModel(id, 5, 0) != caller[3], true) << "the layer holds a handle of its own";
    for (HGrModel model : caller)
        HandleClose(model);
    caller.Free();

    float2 measured;
    const float4 rect{0, 0, 400, 200};
    FrameMeasureText(&measured, id, u"", 0xFFFFFFFF, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    EXPECT_EQ(measured.x, 0);
    EXPECT_EQ(measured.y, 0);
    FrameMeasureText(&measured, id, u"ab\ncd", 0xFFFFFFFF, &rect, 0, FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    EXPECT_GT(measured.x, 0);
    EXPECT_FLOAT_EQ(measured.y, 2 * FrameGetFontHeight(id) + 2) << "two lines and the gap between";
}

}  // namespace

// ---- Text requests ------------------------------------------------------------------------------
// A string file of plain records: each a 6-byte header (u16 record length, u16 base 0, u8 16
// bits a character, u8 0) and the text in UTF-16LE.
void WriteStringFile(const std::string& path, const std::vector<std::u16string>& texts) {
    std::ofstream out(path, std::ios::binary);
    for (const std::u16string& text : texts) {
        const u16 length = (u16)(6 + 2 * text.size());
        const u8  header[6] = {(u8)(length & 0xFF), (u8)(length >> 8), 0, 0, 16, 0};
        out.write((const char*)header, sizeof(header));
        for (char16_t c : text) {
            const u8 bytes[2] = {(u8)(c & 0xFF), (u8)(c >> 8)};
            out.write((const char*)bytes, 2);
        }
    }
}

using FrameTextRequestTest = FrameTest;

// The string file appears only after the requests: until then they wait in the text cache.
TEST_F(FrameTextRequestTest, AnswersReachTheirFrameWithTheCodeAndARepeatedRequestReplacesTheFirst) {
    struct Ready {
        std::string    frame;
        u32            code;
        std::u16string text;
        bool operator<(const Ready& o) const { return std::tie(frame, code) < std::tie(o.frame, o.code); }
        bool operator==(const Ready& o) const { return frame == o.frame && code == o.code && text == o.text; }
    };
    const std::string path = testing::TempDir() + "strings_" + std::to_string(getpid());
    std::remove(path.c_str());
    const std::u16string name(path.begin(), path.end());
    const char16_t* names[1] = {name.c_str()};
    TextCacheInit([](u32) {}, 4);
    TextCacheSetFiles(0, 1, names);
    TextSetLanguage(0);

    std::vector<Ready> ready;
    FrameId f = Make(root, "F"), g = Make(root, "G"), gone = Make(root, "Gone");
    for (FrameId id : {f, g, gone})
        Scripts()[id] = [&ready, id](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
            if (hdr->msgId == FRAME_MSG_TEXT_READY) {
                const auto* r = (const FrameMsgTextReady*)p1;
                ready.push_back({NameOf(id), r->code, r->text});
            }
            return 0;
        };
    FrameRequestText(f, TextEncodeId(0), 1);
    FrameRequestText(f, TextEncodeId(1), 1);  // cancels the first
    FrameRequestText(f, TextEncodeId(2), 2);
    FrameRequestText(g, TextEncodeId(3), 1);
    FrameRequestText(gone, TextEncodeId(0), 1);
    EXPECT_EQ(4u, FrameTextPendingRequestsForTest());
    FrameDestroy(gone);
    EXPECT_EQ(3u, FrameTextPendingRequestsForTest()) << "a destroyed frame's requests are cancelled";
    TextCacheUpdate(64);
    EXPECT_TRUE(ready.empty()) << "no string file yet";

    WriteStringFile(path, {u"zero", u"one", u"two", u"three"});
    for (int i = 0; i < 200 && FrameTextPendingRequestsForTest(); ++i) {
        TextCacheUpdate(64);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::sort(ready.begin(), ready.end());
    const std::vector<Ready> want{{"F", 1, u"one"}, {"F", 2, u"two"}, {"G", 1, u"three"}};
    EXPECT_EQ(want, ready);
    EXPECT_EQ(0u, FrameTextPendingRequestsForTest());
    TextCacheUpdate(64);
    EXPECT_EQ(3u, ready.size()) << "each request is answered once";
    TextRecycleBuffers();
    std::remove(path.c_str());
}

// A request that the parent makes for a child being taken down (hearing of the size the child
// leaves, after the child's requests were cancelled) goes with the child: when the string
// arrives, the frame that took the child's id since hears nothing of it.
TEST_F(FrameTextRequestTest, ARequestMadeDuringTheTeardownGoesWithTheFrame) {
    const std::string path = testing::TempDir() + "strings5_" + std::to_string(getpid());
    std::remove(path.c_str());
    const std::u16string name(path.begin(), path.end());
    const char16_t* names[1] = {name.c_str()};
    TextCacheInit([](u32) {}, 4);
    TextCacheSetFiles(5, 1, names);
    TextSetLanguage(5);

    const FrameId parent = Make(root, "P");
    const FrameId child = Make(parent, "C", FRAME_STYLE_PARENT_RESIZE);
    int asked = 0;
    Scripts()[parent] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_NOTIFY_SELF && ((FrameMsgNotify*)p1)->notifyId == FRAME_NOTIFY_SIZE &&
            FrameIsValid(child) && FrameIsDestroying(child)) {
            ++asked;
            FrameRequestText(child, TextEncodeId(1), 0);
        }
        return 0;
    };
    FrameDestroy(child);
    EXPECT_EQ(1, asked);
    EXPECT_EQ(0u, FrameTextPendingRequestsForTest());

    Pump(16);  // the child's id is free again
    const FrameId next = Make(parent, "Next");
    ASSERT_EQ(child, next) << "the id is taken again";
    std::vector<std::u16string> heard;
    Scripts()[next] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_TEXT_READY)
            heard.push_back(((const FrameMsgTextReady*)p1)->text);
        return 0;
    };
    WriteStringFile(path, {u"zero", u"one", u"two", u"three"});
    for (int i = 0; i < 200 && FrameTextPendingRequestsForTest(); ++i) {
        TextCacheUpdate(64);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(heard.empty()) << "the string asked for the frame that went";
    TextSetLanguage(0);
    TextRecycleBuffers();
    std::remove(path.c_str());
}

// A title that a frame's class sets as it hears of its destruction (after its texts went) goes
// with the frame: the frame that takes its id since has no title of it.
TEST_F(FrameTextRequestTest, ATitleSetDuringTheTeardownGoesWithTheFrame) {
    const std::string path = testing::TempDir() + "titles6_" + std::to_string(getpid());
    std::remove(path.c_str());
    const std::u16string name(path.begin(), path.end());
    const char16_t* names[1] = {name.c_str()};
    TextCacheInit([](u32) {}, 4);
    TextCacheSetFiles(6, 1, names);
    TextSetLanguage(6);

    const FrameId window = Make(root, "W");
    int set = 0;
    Scripts()[window] = [&](const FrameMsgHdr* hdr, void*, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_DESTROY) {
            ++set;
            FrameSetTitle(window, TextEncodeId(1));
            FrameSetTitleHotkey(window, TextEncodeId(0));
        }
        return 0;
    };
    FrameDestroy(window);
    EXPECT_EQ(1, set);
    EXPECT_EQ(0u, FrameNcPendingTitlesForTest());

    Pump(16);  // the window's id is free again
    const FrameId next = Make(root, "Next");
    ASSERT_EQ(window, next) << "the id is taken again";
    WriteStringFile(path, {u"zero", u"one", u"two", u"three"});
    for (int i = 0; i < 200 && FrameNcPendingTitlesForTest(); ++i) {
        TextCacheUpdate(64);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(std::u16string(u""), FrameGetTitle(next));
    EXPECT_EQ(std::u16string(u""), FrameGetTitleHotkey(next));
    FrameDestroy(next);
    TextSetLanguage(0);
    TextRecycleBuffers();
    std::remove(path.c_str());
}

// Window titles: decoded when their strings arrive, a newer text replacing a pending decode, a
// destroyed frame's decodes cancelled, and every text decoded again when the language changes.
// Languages 2 and 3 are this test's own (a language's string files are set once a process).
TEST_F(FrameTextRequestTest, TitlesAreDecodedWhenTheirStringsArriveAndAgainInANewLanguage) {
    static const std::string paths[2] = {testing::TempDir() + "titles2_" + std::to_string(getpid()),
                                         testing::TempDir() + "titles3_" + std::to_string(getpid())};
    static bool filesSet = false;
    TextCacheInit([](u32) {}, 4);
    if (!filesSet) {
        filesSet = true;
        for (u32 i = 0; i < 2; ++i) {
            std::remove(paths[i].c_str());
            const std::u16string name(paths[i].begin(), paths[i].end());
            const char16_t* names[1] = {name.c_str()};
            TextCacheSetFiles(2 + i, 1, names);
        }
    }
    auto pump = [] {
        for (int i = 0; i < 200 && FrameNcPendingTitlesForTest(); ++i) {
            TextCacheUpdate(64);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    TextSetLanguage(2);
    FrameId f = Make(root, "F"), g = Make(root, "G"), gone = Make(root, "Gone"), plain = Make(root, "Plain");
    FrameSetTitle(f, TextEncodeId(0));
    FrameSetTitle(f, TextEncodeId(1));  // replaces the first decode
    FrameSetTitleHotkey(f, TextEncodeId(2));
    FrameSetTitleHotkey(g, TextEncodeId(3));  // a hotkey text without a title
    FrameSetTitle(gone, TextEncodeId(0));
    EXPECT_EQ(4u, FrameNcPendingTitlesForTest());
    EXPECT_EQ(std::u16string(u""), FrameGetTitle(f)) << "nothing decoded yet";
    FrameDestroy(gone);
    EXPECT_EQ(3u, FrameNcPendingTitlesForTest()) << "a destroyed frame's decodes are cancelled";

    WriteStringFile(paths[0], {u"zero", u"one", u"two", u"three"});
    pump();
    EXPECT_EQ(0u, FrameNcPendingTitlesForTest());
    EXPECT_EQ(std::u16string(u"one"), FrameGetTitle(f)) << "the newer title, not the replaced one";
    EXPECT_EQ(std::u16string(u"two"), FrameGetTitleHotkey(f));
    EXPECT_EQ(std::u16string(u""), FrameGetTitle(g));
    EXPECT_EQ(std::u16string(u"three"), FrameGetTitleHotkey(g));
    EXPECT_EQ(std::u16string(u""), FrameGetTitle(plain)) << "a frame without texts";
    EXPECT_EQ(std::u16string(u""), FrameGetTitleHotkey(plain));

    // The new language's strings are written only after the texts are asked for, so no answer can
    // come from a file the cache has already read on its worker.
    TextSetLanguage(3);
    FrameSetLanguage(3, 1);
    EXPECT_EQ(3u, FrameNcPendingTitlesForTest()) << "every text that was set, asked for again";
    WriteStringFile(paths[1], {u"nil", u"uno", u"duo", u"tres"});
    pump();
    EXPECT_EQ(std::u16string(u"uno"), FrameGetTitle(f));
    EXPECT_EQ(std::u16string(u"duo"), FrameGetTitleHotkey(f));
    EXPECT_EQ(std::u16string(u"tres"), FrameGetTitleHotkey(g));
    FrameSetTitle(f, TextEncodeId(0));
    pump();
    EXPECT_EQ(std::u16string(u"nil"), FrameGetTitle(f)) << "set again over a decoded title";
    EXPECT_EQ(std::u16string(u"duo"), FrameGetTitleHotkey(f)) << "the hotkey text stays";

    TextSetLanguage(0);
    for (FrameId id : {f, g, plain})
        FrameDestroy(id);
    EXPECT_EQ(0u, FrameNcPendingTitlesForTest());
    TextRecycleBuffers();
    for (const std::string& path : paths)
        std::remove(path.c_str());
}
