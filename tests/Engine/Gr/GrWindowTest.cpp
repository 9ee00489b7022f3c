// The game window's arithmetic without a display, and its life on SDL's display-less driver.
#include "Engine/Gr/Window/GrWindow.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrTest.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <vector>

// Stands outside the unnamed namespace because the test macros compare inside gtest's own
// templates, which find an operator through the namespace of its argument type, here the global
// one.
static bool operator==(const GrRect& a, const GrRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

// Lets a failed comparison show the four edges as {left, top, right, bottom}; without it gtest
// would print the bytes of the struct.
static std::ostream& operator<<(std::ostream& out, const GrRect& r) {
    return out << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace {

// Each row asks for a rectangle and states where it must end up. A framed window keeps its size
// where it fits and is moved so that its title bar can still be reached.
TEST(GrWindowFit, RectangleForEachFillAndPlacement) {
    // A 1920 x 1080 monitor at x = 1920 with a 40-pixel panel at its top; the primary desktop's
    // work area is 1920 x 1040.
    const GrWindowDisplay monitor = {true, {1920, 0, 3840, 1080}, {1920, 40, 3840, 1080}, {0, 0, 1920, 1040}};
    // With the first member false there is no monitor to hold the left edge to, so the last row
    // keeps its left of -5000. The three rectangles are those of a plain 1920 x 1080 desktop.
    const GrWindowDisplay none    = {false, {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, {0, 0, 1920, 1040}};
    // The top-frame size is 30 and the work area starts at y = 40, so a framed client area starts
    // no higher than 70. Far left, the right edge stops at 1920 + 30 = 1950 and an 800 wide window
    // begins at 1150; far right, the left edge stops at 3840 - 30 = 3810. The row that is too
    // large gets 1080 - 40 - 30 = 1010 as its height.
    const struct {
        const char*            name;
        const GrWindowDisplay* display;
        u32                    fill;
        bool                   parent;
        GrRect                 wanted;
        bool                   toCorner;
        GrRect                 expected;
    } rows[] = {
        {"fill 1: the work area", &monitor, 1, false, {0, 0, 10, 10}, false, {1920, 40, 3840, 1080}},
        {"fill 2: the monitor", &monitor, 2, false, {0, 0, 10, 10}, false, {1920, 0, 3840, 1080}},
        {"framed, inside", &monitor, 0, false, {2000, 100, 2800, 700}, false, {2000, 100, 2800, 700}},
        {"framed, to the corner", &monitor, 0, false, {2000, 100, 2800, 700}, true, {1920, 70, 2720, 670}},
        // Far to the left: at least the top-frame size (30) stays on the work area.
        {"framed, far left", &monitor, 0, false, {-5000, 100, -4200, 700}, false, {1150, 100, 1950, 700}},
        {"framed, far right", &monitor, 0, false, {9000, 100, 9800, 700}, false, {3810, 100, 4610, 700}},
        {"framed, above the work area", &monitor, 0, false, {2000, -500, 2800, 100}, false, {2000, 70, 2800, 670}},
        {"framed, below the work area", &monitor, 0, false, {2000, 5000, 2800, 5600}, false, {2000, 1080, 2800, 1680}},
        // Too tall: the height is the work area's less the top frame; too wide: the widest area.
        {"framed, too large", &monitor, 0, false, {1920, 40, 9920, 5040}, false, {1920, 70, 3840, 1080}},
        {"framed with a parent: no frame counted", &monitor, 0, true, {1920, 40, 9920, 5040}, true,
         {1920, 40, 3840, 1080}},
        {"no monitor: left is not limited", &none, 0, false, {-5000, 100, -4200, 700}, false, {-5000, 100, -4200, 700}},
    };
    for (const auto& row : rows) {
        GrRect out = {};
        // The 30 is passed for the row with a parent too; its expected top of 40 instead of 70
        // shows that it is ignored there.
        GrWindowFitRect(&out, row.display, row.fill, 30, row.parent, &row.wanted, row.toCorner);
        EXPECT_EQ(out, row.expected) << row.name;
    }
}

// A parent turns a fullscreen window into a plain child: popup and topmost go, child comes. A
// frame belongs to windowed mode with fill 0, and hidden mode leaves each flag false, including
// the one for changing the style.
TEST(GrWindowFit, StyleOfEachMode) {
    const struct {
        u32  mode, fill;
        bool parent;
        bool change, child, popup, framed, topmost, releaseClip;
    } rows[] = {
        {GR_MODE_FULLSCREEN, 0, false, true, false, true, false, true, false},
        {GR_MODE_WINDOWED, 0, false, true, false, false, true, false, true},
        {GR_MODE_WINDOWED, 1, false, true, false, false, false, false, true},
        {GR_MODE_WINDOWED, 2, false, true, false, false, false, false, true},
        {GR_MODE_HIDDEN, 0, false, false, false, false, false, false, false},
        {GR_MODE_FULLSCREEN, 0, true, true, true, false, false, false, false},
    };
    for (const auto& row : rows) {
        const GrWindowStyle style = GrWindowModeStyle(row.mode, row.fill, row.parent);
        EXPECT_EQ(style.change, row.change);
        EXPECT_EQ(style.child, row.child);
        EXPECT_EQ(style.popup, row.popup);
        EXPECT_EQ(style.framed, row.framed);
        EXPECT_EQ(style.topmost, row.topmost);
        EXPECT_EQ(style.releaseClip, row.releaseClip) << row.mode << " " << row.fill;
    }
}

// The frame is given as left, top, right, bottom. In the first row the client area 100, 200, 800 x
// 600 becomes 100 - 4 = 96, 200 - 30 = 170, 900 + 5 = 905 and 800 + 6 = 806. The other rows have a
// fill, a parent or another mode and keep the client rectangle as it is.
TEST(GrWindowFit, PlaceGrowsOnlyAFramedWindowByItsFrame) {
    const s32 frame[4] = {4, 30, 5, 6};
    const struct {
        u32    mode, fill;
        bool   parent;
        u32    action;
        GrRect expected;
    } rows[] = {
        {GR_MODE_WINDOWED, 0, false, GR_WINDOW_PLACE_MOVE, {96, 170, 905, 806}},
        {GR_MODE_WINDOWED, 1, false, GR_WINDOW_PLACE_MOVE, {100, 200, 900, 800}},
        {GR_MODE_WINDOWED, 0, true, GR_WINDOW_PLACE_MOVE, {100, 200, 900, 800}},
        {GR_MODE_HIDDEN, 0, false, GR_WINDOW_PLACE_MOVE, {100, 200, 900, 800}},
        {GR_MODE_FULLSCREEN, 0, false, GR_WINDOW_PLACE_MAXIMIZED, {100, 200, 900, 800}},
    };
    for (const auto& row : rows) {
        GrRect out;
        EXPECT_EQ(GrWindowPlaceRect(&out, row.mode, row.fill, row.parent, frame, 100, 200, 800, 600), row.action);
        EXPECT_EQ(out, row.expected) << row.mode << " " << row.fill << " " << row.parent;
    }
}

// The mask has one bit a pixel, so a row of 32 takes 4 bytes and the whole cursor 128. Pixel 31 of
// row 1 is thus in byte 4 + 3 = 7.
TEST(GrWindowFit, CursorMaskMarksAlphaBelowHalfAsTransparentHighBitFirst) {
    u8 alpha[32 * 32];
    for (u32 i = 0; i < 32 * 32; ++i)
        alpha[i] = 255;
    alpha[0]       = 0;    // row 0, pixel 0: bit 7 of byte 0
    alpha[9]       = 127;  // row 0, pixel 9: bit 6 of byte 1
    alpha[10]      = 128;  // opaque
    alpha[32 + 31] = 5;    // row 1, pixel 31: bit 0 of byte 7
    // Left unset on purpose: comparing all 128 bytes also shows that the function writes the zero
    // bytes itself.
    u8 mask[128];
    GrWindowBuildCursorMask(mask, alpha);
    std::vector<u8> expected(128, 0);
    expected[0] = 0x80;
    expected[1] = 0x40;
    expected[7] = 0x01;
    EXPECT_EQ(std::vector<u8>(mask, mask + 128), expected);
}

// ---- On SDL's display-less driver ------------------------------------------------------------------
std::vector<GrWindowEvent> s_events;
// Shared by the tests below, so each sets it to 0 before it installs CountQuit.
u32                        s_quits;
// Stores a copy, so a test can look at the event after the call that sent it has returned.
void Collect(const GrWindowEvent* event, void*) {
    s_events.push_back(*event);
}
void CountQuit() {
    ++s_quits;
}

// Follows two windows from creation to the end; the order matters, as the quit depends on which
// window is still visible when one is destroyed.
TEST(GrWindowOffscreen, CreationModesAndTheLastVisibleWindowsEnd) {
    const bool videoBefore = SDL_WasInit(SDL_INIT_VIDEO) != 0;
    s_events.clear();
    s_quits = 0;
    GrWindowSetQuitProcForTest(CountQuit);
    CGrWindow* first = GrWindowCreate("First", 0, Collect, nullptr);
    ASSERT_NE(first, nullptr);
    // The event is there as soon as creation returns, with no pump in between.
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].kind, GR_WINDOW_EVENT_CREATED);
    EXPECT_EQ(s_events[0].a, (unsigned_ptr)first);
    EXPECT_NE(first->GetHandle(), nullptr);
    EXPECT_EQ(first->GetDpi(), GR_WINDOW_DPI_DEFAULT);  // the driver tells no DPI
    CGrWindow* second = GrWindowCreate("Second", 0, Collect, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(GrWindowGetVisibleCount(), 2u);

    // The size is set before the mode change because the fullscreen client area is expected to
    // take it over.
    first->SetDesktopSize(1280, 720);
    first->SetMode(GR_MODE_FULLSCREEN, 0, nullptr);
    GrRect client;
    first->GetClientRect(&client);
    EXPECT_EQ(client.right, 1280);
    EXPECT_EQ(client.bottom, 720);
    second->SetMode(GR_MODE_HIDDEN, 0, nullptr);
    EXPECT_EQ(GrWindowGetVisibleCount(), 1u);

    // Drops what creation and the mode changes sent, so that the one event counted next can only
    // come from Destroy.
    s_events.clear();
    second->Destroy();  // hidden: no quit
    EXPECT_EQ(s_quits, 0u);
    ASSERT_EQ(s_events.size(), 1u);
    EXPECT_EQ(s_events[0].kind, GR_WINDOW_EVENT_DESTROYED);
    first->Destroy();  // the last visible one
    EXPECT_EQ(s_quits, 1u);
    EXPECT_EQ(GrWindowGetVisibleCount(), 0u);
    // The last window takes SDL's video down as often as the windows started it: a next window
    // may start it on another driver.
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO) != 0, videoBefore);
    GrWindowSetQuitProcForTest(nullptr);
}

void OnStart(const EventInfo*, const void*) {}

// The game window's events come in through the event pump's input step: here a close request.
TEST(GrWindowOffscreen, EventPumpDeliversTheWindowsEvents) {
    EvtTestReset();
    // Must be set before the context is created, and is put back to 0 at the end for later tests.
    EvtTestSetCreateBinding(0x7000);  // a worker id no pool thread has
    s_quits = 0;
    GrWindowSetQuitProcForTest(CountQuit);
    CGrWindow* window = GrWindowCreate("Pumped", 0, Collect, nullptr);
    ASSERT_NE(window, nullptr);
    EventContext* context = EventContextCreate(OnStart, 0, nullptr, nullptr);
    ASSERT_NE(context, nullptr);
    SDL_Event close       = {};
    close.type            = SDL_WINDOWEVENT;
    // SDL events name their window by number, so the id is looked up from the SDL window behind
    // the handle.
    close.window.windowID = SDL_GetWindowID((SDL_Window*)window->GetHandle());
    close.window.event    = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&close), 1);
    ASSERT_EQ(EventContextPump(context, context->createTime + 16), 1u);
    // The close request alone counts one quit and leaves the window in place; destroying it as the
    // last visible window counts the second.
    EXPECT_EQ(s_quits, 1u);
    window->Destroy();
    EXPECT_EQ(s_quits, 2u);
    // EventContextClose takes no argument, so the context's property set is made current just for
    // that call.
    PropContextSet(context->prop);
    EventContextClose();
    PropContextSet(nullptr);
    EXPECT_EQ(EventContextPump(context, context->createTime + 32), 0u);
    EvtTestSetCreateBinding(0);
    GrWindowSetQuitProcForTest(nullptr);
}

}  // namespace
