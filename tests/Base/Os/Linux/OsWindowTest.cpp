// The window layer: its bitmap, text, timer and pump on SDL's offscreen driver, and a window on a
// private X server at 144 dpi driven by xdotool.
#include "Base/Os/OsWindow.h"
#include "Base/Os/OsTest.h"
#include "Base/Rtl/Log.h"
#include "Support/ModalDeadline.h"
#include "Support/RunCommand.h"
#include "Support/XServer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <cstring>
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr u8 BLACK[3] = {0, 0, 0};
constexpr u8 FACE     = 240;  // every channel of the button face

// A window whose paint runs the test's drawing and keeps a copy of the bitmap.
class TestWindow : public OsWindow {
public:
    TestWindow(u32 width, u32 height, u32 closeBox = 1) : OsWindow("Test window", width, height, closeBox) {}

    std::function<void(TestWindow&)> draw;
    std::vector<u8>                  pixels;
    u8*                              bits = nullptr;  // while painting
    OsWindowSize                     size = {0, 0};
    std::vector<OsMsg>               inputs;
    u32                              idles = 0;

    void OnPaint(u8* bits_, const OsWindowSize* bitmapSize) override {
        size = *bitmapSize;
        bits = bits_;
        if (draw)
            draw(*this);
        pixels.assign(bits_, bits_ + (size_t)size.width * size.height * 3);
    }
    void OnInput(const OsMsg* msg) override { inputs.push_back(*msg); }
    void OnIdle() override { ++idles; }

    bool Ink(i32 x, i32 y) const {  // a pixel that is not the face colour
        const u8* p = &pixels[((size_t)y * size.width + (size_t)x) * 3];
        return p[0] != FACE || p[1] != FACE || p[2] != FACE;
    }
    // The ink's bounding box in pixels: {left, top, right, bottom} exclusive; left > right when none.
    std::vector<i32> InkBox() const {
        std::vector<i32> box = {(i32)size.width, (i32)size.height, 0, 0};
        for (u32 y = 0; y < size.height; ++y)
            for (u32 x = 0; x < size.width; ++x)
                if (Ink((i32)x, (i32)y)) {
                    box[0] = std::min(box[0], (i32)x);
                    box[1] = std::min(box[1], (i32)y);
                    box[2] = std::max(box[2], (i32)x + 1);
                    box[3] = std::max(box[3], (i32)y + 1);
                }
        return box;
    }
};

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        const char* old = std::getenv(name);
        m_had           = old != nullptr;
        m_old           = old ? old : "";
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        if (m_had)
            setenv(m_name, m_old.c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    bool        m_had;
    std::string m_old;
};

TEST(OsWindowTest, WithoutWindowsThePumpReturnsZero) {
    EXPECT_EQ(OsWindowPump(0), 0);
    EXPECT_EQ(OsWindowPump(1), 0);  // never waits for a window that is not there
    EXPECT_EQ(OsWindowGetMain(), 0u);
}

TEST(OsWindowTest, BitmapIsTheClientSizeRoundedUpToFourAndStartsAsTheButtonFace) {
    TestWindow window(401, 302);
    ASSERT_TRUE(window.IsOpen());
    EXPECT_EQ(window.Dpi(), 96u);  // the offscreen driver reports no DPI
    window.Redraw();
    EXPECT_EQ(window.size.width, 404u);
    EXPECT_EQ(window.size.height, 304u);
    const std::vector<i32> box = window.InkBox();
    EXPECT_GT(box[0], box[2]) << "the bitmap holds only the face colour";
    EXPECT_EQ(OsWindowGetMain(), window.Id());
}

TEST(OsWindowTest, TextWidthIsZeroOutsidePaintingAndAddsUpInside) {
    TestWindow window(200, 100);
    const u32 font = window.AddFont(-16, 0, 0);
    EXPECT_EQ(window.TextWidth(font, "WWW"), 0u);
    u32 one = 0, three = 0, firstLine = 0;
    window.draw = [&](TestWindow& w) {
        one       = w.TextWidth(font, "W");
        three     = w.TextWidth(font, "WWW");
        firstLine = w.TextWidth(font, "WWW\nWWWWWW");
    };
    window.Redraw();
    EXPECT_GT(one, 5u);
    EXPECT_EQ(three, 3 * one);  // no kerning between equal letters
    EXPECT_EQ(firstLine, three);
    EXPECT_EQ(window.FontHeight(font), 16u);
    EXPECT_EQ(window.FontHeight(window.AddFont(12, 1, 0)), 12u);
}

// The ink of a line of text lies where the flags put it, inside the rectangle.
TEST(OsWindowTest, AlignmentFlagsPlaceTheLine) {
    struct Case {
        u32         flags;
        const char* where;
    };
    const Case cases[] = {{0, "left top"}, {OS_TEXT_RIGHT, "right"}, {OS_TEXT_CENTER, "centre"},
                          {OS_TEXT_BOTTOM, "bottom"}, {OS_TEXT_VCENTER | OS_TEXT_CENTER, "middle"}};
    for (const Case& c : cases) {
        TestWindow window(300, 100);
        const u32  font = window.AddFont(-14, 0, 0);
        const OsWindowRect rect = {20, 10, 280, 90};
        window.draw = [&](TestWindow& w) { w.DrawText(font, BLACK, &rect, c.flags, "Hello"); };
        window.Redraw();
        const std::vector<i32> box = window.InkBox();
        ASSERT_LT(box[0], box[2]) << c.where;
        EXPECT_GE(box[0], 20) << c.where;
        EXPECT_LE(box[2], 280) << c.where;
        EXPECT_GE(box[1], 10) << c.where;
        EXPECT_LE(box[3], 90) << c.where;
        const i32 midX = (box[0] + box[2]) / 2, midY = (box[1] + box[3]) / 2;
        if (c.flags & OS_TEXT_RIGHT) {
            EXPECT_GE(box[2], 274) << c.where;
        } else if (c.flags & OS_TEXT_CENTER) {
            EXPECT_NEAR(midX, 150, 3) << c.where;
        } else {
            EXPECT_LE(box[0], 23) << c.where;
        }
        if (c.flags & OS_TEXT_BOTTOM) {
            EXPECT_GE(box[3], 84) << c.where;
        } else if (c.flags & OS_TEXT_VCENTER) {
            EXPECT_NEAR(midY, 50, 4) << c.where;
        } else {
            EXPECT_LE(box[1], 16) << c.where;
        }
    }
}

TEST(OsWindowTest, TextIsClippedToTheRectangleUnlessItWraps) {
    TestWindow window(300, 60);
    const u32  font = window.AddFont(-20, 1, 0);
    const OsWindowRect rect = {10, 10, 40, 50};
    u32 flags = 0;
    window.draw = [&](TestWindow& w) { w.DrawText(font, BLACK, &rect, flags, "WWWWWWWW"); };
    window.Redraw();
    std::vector<i32> box = window.InkBox();
    EXPECT_LE(box[2], 40);
    EXPECT_GE(box[2], 36);
    // A word longer than the rectangle is cut at its last character that fits, drawn unclipped.
    flags = OS_TEXT_WRAP;
    window.Redraw();
    box = window.InkBox();
    EXPECT_GT(box[2], 10);
    EXPECT_LE(box[2], 40 + 20);
}

// Where a too-long line breaks: at the blank before the last word, or at any character where
// the system's code page and the user's language are one of the East Asian pairs.
TEST(OsWindowTest, WrapBreaksEnglishAtABlankAndJapaneseAnywhere) {
    struct Case {
        const char* locale;
        const char* text;
        const char* rest;  // what next points at
    };
    const Case cases[] = {
        {"en_US.UTF-8", "alpha beta gamma delta", "delta"},
        {"ja_JP.UTF-8", "alpha beta gamma delta", "lta"},
        {"de_DE.UTF-8", "alpha beta gamma delta", "delta"},
        {"ja_JP.UTF-8", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x9c\xac"},
        {"en_US.UTF-8", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x9c\xac"},  // no blank: cut stays
    };
    for (const Case& c : cases) {
        ScopedEnv locale("LC_ALL", c.locale);
        TestWindow window(400, 60);
        const u32 font = window.AddFont(-14, 0, 0, 1);  // monospaced: every Latin letter one width
        const char* next = nullptr;
        u32 widthToRest = 0;
        window.draw = [&](TestWindow& w) {
            // The rectangle holds the text up to its rest and not one character more.
            const std::string text = c.text;
            const std::string head = text.substr(0, text.size() - std::strlen(c.rest));
            widthToRest = w.TextWidth(font, head.c_str());
            const OsWindowRect rect = {0, 0, (i32)widthToRest + 1, 40};
            w.DrawText(font, BLACK, &rect, OS_TEXT_WRAP, c.text, &next);
        };
        window.Redraw();
        ASSERT_NE(next, nullptr);
        EXPECT_STREQ(next, c.rest) << c.locale << " " << c.text;
    }
}

TEST(OsWindowTest, NextSkipsBlanksAndOneLineFeed) {
    TestWindow window(300, 60);
    const u32 font = window.AddFont(-12, 0, 0);
    const char* next = nullptr;
    const char* text = "first line  \n\nthird";
    const OsWindowRect rect = {0, 0, 300, 60};
    window.draw = [&](TestWindow& w) { w.DrawText(font, BLACK, &rect, 0, text, &next); };
    window.Redraw();
    EXPECT_EQ(next, text + 13);  // after "  \n": the empty second line comes next
    const OsWindowRect narrow = {0, 0, 40, 60};
    window.draw = [&](TestWindow& w) { w.DrawText(font, BLACK, &narrow, OS_TEXT_WRAP, "one two", &next); };
    window.Redraw();
    EXPECT_STREQ(next, "two");
}

TEST(OsWindowTest, UnderlineDrawsBelowTheBaselineAndMissingCharactersStillDraw) {
    TestWindow plain(200, 60), lined(200, 60);
    const u32 fontPlain = plain.AddFont(-20, 0, 0), fontLined = lined.AddFont(-20, 0, 1);
    const OsWindowRect rect = {0, 0, 200, 60};
    plain.draw = [&](TestWindow& w) { w.DrawText(fontPlain, BLACK, &rect, 0, "ooo"); };
    lined.draw = [&](TestWindow& w) { w.DrawText(fontLined, BLACK, &rect, 0, "ooo"); };
    plain.Redraw();
    lined.Redraw();
    EXPECT_GT(lined.InkBox()[3], plain.InkBox()[3]);
    // A code point no font has draws the face's missing-character box; a malformed byte too.
    plain.draw = [&](TestWindow& w) { w.DrawText(fontPlain, BLACK, &rect, 0, "\xf4\x8f\xbf\xbd \xff"); };
    plain.Redraw();
    const std::vector<i32> box = plain.InkBox();
    EXPECT_LT(box[0], box[2]);
}

TEST(OsWindowTest, FontSizeClassNeedsAListedLanguageAndCodePage) {
    struct Case {
        const char* locale;
        i32         height;
        u32         sizeClass;
    };
    const Case cases[] = {{"en_US.UTF-8", 11, 0}, {"C", 20, 0},          {"ko_KR.UTF-8", 11, 1},
                          {"ko_KR.UTF-8", 12, 2}, {"fr_FR.UTF-8", 17, 2}, {"fr_FR.UTF-8", -18, 3}};
    for (const Case& c : cases) {
        ScopedEnv locale("LC_ALL", c.locale);
        TestWindow window(100, 100);
        EXPECT_EQ(window.FontSizeClass(window.AddFont(c.height, 0, 0)), c.sizeClass) << c.locale << " " << c.height;
    }
}

TEST(OsWindowTest, TimerTicksUntilKilledAndCloseEndsThePump) {
    TestWindow window(100, 100);
    window.SetTimer(5);
    u32 ticks = 0;
    for (int i = 0; i < 2000 && ticks < 3; ++i) {
        ASSERT_EQ(OsWindowPump(1), 1);
        ticks = 0;
        for (const OsMsg& msg : window.inputs)
            ticks += msg.type == OS_MSG_TIMER;
    }
    EXPECT_GE(ticks, 3u);
    window.KillTimer();
    window.inputs.clear();
    SDL_Delay(30);
    for (int i = 0; i < 50; ++i)
        OsWindowPump(0);
    for (const OsMsg& msg : window.inputs)
        EXPECT_NE(msg.type, (u32)OS_MSG_TIMER) << "a tick after KillTimer";
    EXPECT_GT(window.idles, 0u);
    window.Close();
    EXPECT_FALSE(window.IsOpen());
    EXPECT_EQ(OsWindowPump(1), 0);
    EXPECT_EQ(OsWindowGetMain(), 0u);
}

TEST(OsWindowTest, SlotsAreReusedAndEachWindowKeepsItsFonts) {
    auto first  = std::make_unique<TestWindow>(100, 100);
    auto second = std::make_unique<TestWindow>(100, 100);
    const u32 fontA = second->AddFont(-10, 0, 0);
    const u32 fontB = second->AddFont(-30, 0, 0);
    EXPECT_EQ(OsWindowGetMain(), second->Id());
    first.reset();
    auto third = std::make_unique<TestWindow>(100, 100);
    EXPECT_EQ(third->AddFont(-12, 0, 0), 0u);  // a fresh font list in the reused slot
    EXPECT_EQ(second->FontHeight(fontA), 10u);
    EXPECT_EQ(second->FontHeight(fontB), 30u);
    EXPECT_EQ(OsWindowGetMain(), third->Id());
}

int s_boxCalls;
std::string s_boxText;
int AnswerNo(u32, const char* text, const char* caption, u32 flags) {
    ++s_boxCalls;
    s_boxText = std::string(caption) + "|" + text + "|" + std::to_string(flags);
    return OS_IDNO;
}

TEST(OsWindowTest, MessageBoxWithoutADisplayAnswersZeroAndTheTestProcAnswersInstead) {
    EXPECT_EQ(OsMessageBox(0, "text", "caption", OS_MB_OK), 0);  // the offscreen driver has no boxes
    OsMessageBoxSetProcForTest(AnswerNo);
    EXPECT_EQ(OsMessageBox(0, "Really?", "Vyrelm", OS_MB_YESNO | OS_MB_ICONWARNING), OS_IDNO);
    OsMessageBoxSetProcForTest(nullptr);
    EXPECT_EQ(s_boxCalls, 1);
    EXPECT_EQ(s_boxText, "Vyrelm|Really?|52");
}

// ---- On a private X server at 144 dpi ---------------------------------------------------------------------
// The colours of pixels of an X window as ImageMagick reads them from the server ("#RRGGBB").
std::vector<std::string> PixelsOf(const std::string& xid, const std::vector<std::pair<int, int>>& points) {
    const char* tmp = std::getenv("TMPDIR");
    const std::string shot = std::string(tmp && *tmp ? tmp : "/tmp") + "/vy-oswindow-" + std::to_string(getpid()) +
                             "-" + xid + ".png";
    std::vector<std::string> colours;
    if (std::system(("import -window " + xid + " " + shot).c_str()) != 0)
        return colours;
    for (const auto& [x, y] : points) {
        const std::string out = vytest::RunCommand("convert " + shot + " -crop 1x1+" + std::to_string(x) + "+" +
                                                   std::to_string(y) + " +repage -depth 8 txt:- | tail -1");
        const size_t hash = out.find('#');
        colours.push_back(hash == std::string::npos ? out : out.substr(hash, 7));
    }
    std::remove(shot.c_str());
    return colours;
}

TEST(OsWindowXTest, At144DpiAWindowIsScaledAndInputComesBackInLogicalUnits) {
    XServer server;
    ASSERT_TRUE(server.Start("1280x1024x24", "144"));
    EXPECT_FLOAT_EQ(OsGetDpiScale(), 1.5f);
    u32 screen[2];
    ASSERT_EQ(OsGetScreenSize(screen), 1);
    EXPECT_EQ(screen[0], 1280u);
    EXPECT_EQ(screen[1], 1024u);
    {
        TestWindow window(400, 300);
        ASSERT_TRUE(window.IsOpen());
        EXPECT_EQ(window.Dpi(), 144u);
        // The owner paints the top-left 100 x 50 units red: 150 x 75 pixels.
        window.draw = [&](TestWindow& w) {
            for (u32 y = 0; y < 75; ++y)
                for (u32 x = 0; x < 150; ++x) {
                    u8* p = w.bits + ((size_t)y * w.size.width + x) * 3;
                    p[0] = 0, p[1] = 0, p[2] = 255;
                }
        };
        window.Redraw();
        for (int i = 0; i < 20; ++i)
            OsWindowPump(0);
        const std::string xid = vytest::RunCommand("xdotool search --name '^Test window$' | head -1 | tr -d '\\n'");
        ASSERT_FALSE(xid.empty());
        const std::string geometry = vytest::RunCommand("xdotool getwindowgeometry " + xid);
        EXPECT_NE(geometry.find("Geometry: 600x450"), std::string::npos) << geometry;
        const std::vector<std::string> colours = PixelsOf(xid, {{0, 0}, {149, 74}, {150, 75}, {599, 449}});
        EXPECT_EQ(colours, (std::vector<std::string>{"#FF0000", "#FF0000", "#F0F0F0", "#F0F0F0"}));
        // A click at pixel (150, 75) of the client area.
        ASSERT_EQ(std::system(("xdotool mousemove --window " + xid + " 150 75 click 1").c_str()), 0);
        bool down = false;
        for (int i = 0; i < 400 && !down; ++i) {
            OsWindowPump(0);
            SDL_Delay(5);
            for (const OsMsg& msg : window.inputs)
                if (msg.type == OS_MSG_MOUSE_DOWN) {
                    down = true;
                    EXPECT_EQ(msg.a, 100);
                    EXPECT_EQ(msg.b, 50);
                    EXPECT_EQ(msg.code, 0u);
                }
        }
        EXPECT_TRUE(down);
    }
    EXPECT_EQ(OsWindowPump(0), 0);
}

// A message box on the kit: it takes the keyboard, its owner takes no input while it is up, and
// Escape answers No in a Yes/No box and OK in an OK box.
TEST(OsWindowXTest, MessageBoxIsModalAndAnswersByKeys) {
    XServer server;
    ASSERT_TRUE(server.Start());
    TestWindow owner(300, 200);
    ASSERT_TRUE(owner.IsOpen());
    for (int i = 0; i < 10; ++i)
        OsWindowPump(0);
    const std::string ownerXid = vytest::RunCommand("xdotool search --name '^Test window$' | head -1 | tr -d '\\n'");
    ASSERT_FALSE(ownerXid.empty());
    // A click on the owner while the box is up, then Escape to the box.
    const std::string script = "(timeout 30 xdotool search --sync --name '^Question$' >/dev/null; sleep 0.3; "
                               "xdotool mousemove --window " + ownerXid + " 20 20 click 1; sleep 0.3; "
                               "xdotool key Escape) >/dev/null 2>&1 &";
    ASSERT_EQ(std::system(script.c_str()), 0);
    {
        ModalDeadline deadline(90);
        EXPECT_EQ(OsMessageBox(owner.Id(), "Remove the old files?\nThey are not needed any more.", "Question",
                               OS_MB_YESNO | OS_MB_ICONWARNING),
                  OS_IDNO);
        EXPECT_FALSE(deadline.Fired()) << "the box got no Escape";
    }
    for (const OsMsg& msg : owner.inputs)
        EXPECT_NE(msg.type, (u32)OS_MSG_MOUSE_DOWN) << "the owner took a click while the box was up";
    ASSERT_EQ(std::system("(timeout 30 xdotool search --sync --name '^Note$' >/dev/null; sleep 0.3; xdotool key "
                          "Return) >/dev/null 2>&1 &"),
              0);
    ModalDeadline deadline(90);
    EXPECT_EQ(OsMessageBox(0, "Done.", "Note", OS_MB_OK), OS_IDOK);
    EXPECT_FALSE(deadline.Fired()) << "the box got no Return";
}

// An X protocol error on the display connection of the windows (here a request for a window that
// does not exist, as a wake-up sent to a window being destroyed) is logged and the program goes on.
TEST(OsWindowXTest, AnXErrorIsLoggedAndTheProgramGoesOn) {
    XServer server;
    ASSERT_TRUE(server.Start());
    TestWindow window(200, 100);
    ASSERT_TRUE(window.IsOpen());
    std::vector<std::string> lines;
    static std::vector<std::string>* s_lines;
    s_lines = &lines;
    const LogSink sink = [](u32 severity, const char16_t* text) {
        std::string line = LogTypeName(severity);
        for (const char16_t* c = text; *c; ++c)
            line += (char)*c;
        s_lines->push_back(line);
    };
    LogSinkRegister(sink);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(SDL_GetWindowFromID(window.Id()), &info));
    Display* display = info.info.x11.display;
    XEvent   event{};
    event.xclient.type   = ClientMessage;
    event.xclient.format = 32;
    XSendEvent(display, (::Window)0x7FFFFF0, False, NoEventMask, &event);
    XSync(display, False);
    LogSinkUnregister(sink);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("X error 3 (BadWindow") != std::string::npos; }));
    for (int i = 0; i < 5; ++i)
        OsWindowPump(0);
    EXPECT_TRUE(window.IsOpen());
}

}  // namespace
