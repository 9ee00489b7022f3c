// Edits in the game window on a private X server (Xvfb), driven by xdotool, with xclip as the
// other program on the clipboard: typed text arrives through SDL, the OS input layer, the event
// context and the frame system's routing; Ctrl+A and Ctrl+C put the text on the X clipboard,
// Ctrl+V takes xclip's text, a password edit leaves the clipboard alone, and an input method's
// commit reaches the focused edit while its composition changes nothing. The window runs in a
// process of its own: the clipboard of a second X server in one process is not this test's to set up.
#include "Support/CtlXWindow.h"
#include "Support/FreshProcess.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

class EditRig : public CtlXWindow {
public:
    FrameId Edit(u32 style, float y) {
        const FrameId id = FrameCreate(0, style, 1, CtlEditProc, nullptr, nullptr);
        const float2 pos{100, y}, size{400, 30};
        FramePlace(id, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        for (int i = 0; i < 5; ++i)
            Pump();
        ClickAt(300, y + 15);
        EXPECT_TRUE(PumpUntil([id] { return FrameHasKeyFocus(id) != 0; })) << "the click focused the edit";
        return id;
    }
    static std::u16string Text(FrameId id) {
        char16_t buffer[256];
        CtlEditGetText(id, 256, buffer);
        return buffer;
    }
    // xclip's reading of the clipboard, while this process pumps (the clipboard's owner answers
    // from its event loop).
    std::string ReadClipboard() {
        const std::string path = testing::TempDir() + "xclip_out_" + std::to_string(getpid());
        std::remove(path.c_str());
        const std::string done = path + ".done";
        std::remove(done.c_str());
        const std::string command =
            "(xclip -selection clipboard -o > '" + path + "' 2>/dev/null; touch '" + done + "') >/dev/null 2>&1 &";
        EXPECT_EQ(std::system(command.c_str()), 0);
        PumpUntil([&done] { return access(done.c_str(), F_OK) == 0; });
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        std::remove(path.c_str());
        std::remove(done.c_str());
        return text.str();
    }
    // xclip keeps serving the text from the background until another program takes the clipboard.
    void WriteClipboard(const std::string& text) {
        const std::string command = "printf '%s' '" + text + "' | xclip -selection clipboard -i >/dev/null 2>&1 &";
        EXPECT_EQ(std::system(command.c_str()), 0);
        for (int i = 0; i < 20; ++i)
            Pump();
    }
};

void TypingCopyAndPaste(EditRig& rig) {
    const FrameId e = rig.Edit(0, 300);
    rig.Xdo("type --delay 20 'hello world'");
    ASSERT_TRUE(rig.PumpUntil([e] { return EditRig::Text(e) == u"hello world"; })) << "typed text";
    rig.Xdo("key ctrl+a");
    rig.Xdo("key ctrl+c");
    for (int i = 0; i < 10; ++i)
        rig.Pump();
    EXPECT_EQ(rig.ReadClipboard(), "hello world");

    rig.WriteClipboard("pasted");
    rig.Xdo("key End");
    rig.Xdo("key ctrl+v");
    EXPECT_TRUE(rig.PumpUntil([e] { return EditRig::Text(e) == u"hello worldpasted"; })) << "Ctrl+V took xclip's text";
    FrameDestroy(e);
}

void PasswordLeavesTheClipboardAlone(EditRig& rig) {
    rig.WriteClipboard("before");
    const FrameId e = rig.Edit(CTL_EDIT_STYLE_PASSWORD, 200);
    rig.Xdo("type --delay 20 'secret'");
    ASSERT_TRUE(rig.PumpUntil([e] { return EditRig::Text(e) == u"secret"; }));
    rig.Xdo("key ctrl+a");
    rig.Xdo("key ctrl+c");
    rig.Xdo("key ctrl+x");
    for (int i = 0; i < 10; ++i)
        rig.Pump();
    EXPECT_EQ(EditRig::Text(e), u"secret");
    EXPECT_EQ(rig.ReadClipboard(), "before");
}

// An input method (IBus, Fcitx) composing into the game window while no edit asked for it, as
// with the OpenGL ES 3 back end: SDL reports its composition as editing events and its commit as
// text that no key-down came with (the keys it took gave none). The composition changes nothing;
// the commit reaches the focused edit.
void InputMethodCommitReachesTheEdit(EditRig& rig) {
    const FrameId e = rig.Edit(0, 400);
    SDL_Window* window = SDL_GetKeyboardFocus();
    ASSERT_NE(window, nullptr);
    SDL_Event event     = {};
    event.edit.type     = SDL_TEXTEDITING;
    event.edit.windowID = SDL_GetWindowID(window);
    std::strcpy(event.edit.text, "\u314e");
    event.edit.start = 1;
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    for (int i = 0; i < 5; ++i)
        rig.Pump();
    EXPECT_EQ(EditRig::Text(e), u"");
    event               = {};
    event.text.type     = SDL_TEXTINPUT;
    event.text.windowID = SDL_GetWindowID(window);
    std::strcpy(event.text.text, "\ud55c\u00e9");  // a syllable, and a letter a dead key composed
    ASSERT_EQ(SDL_PushEvent(&event), 1);
    EXPECT_TRUE(rig.PumpUntil([e] { return EditRig::Text(e) == u"\ud55c\u00e9"; })) << "the commit reached the edit";
    EXPECT_EQ(EditRig::Text(e), u"\ud55c\u00e9");
    FrameDestroy(e);
}

TEST(CtlXEdit, TypingTheClipboardAndAPasswordEditThroughTheDesktop) {
    VY_EXPECT_IN_FRESH_PROCESS([] {
        EditRig rig;
        rig.Start(u"Edit window");
        TypingCopyAndPaste(rig);
        PasswordLeavesTheClipboardAlone(rig);
    });
}

TEST(CtlXEdit, AnInputMethodsCommitReachesTheFocusedEdit) {
    VY_EXPECT_IN_FRESH_PROCESS([] {
        EditRig rig;
        rig.Start(u"Input method window");
        InputMethodCommitReachesTheEdit(rig);
    });
}

}  // namespace
