// Edits in the game window on a private X server (Xvfb), driven by xdotool, with xclip as the
// other program on the clipboard: typed text arrives through SDL, the OS input layer, the event
// context and the frame system's routing; Ctrl+A and Ctrl+C put the text on the X clipboard,
// Ctrl+V takes xclip's text, and a password edit leaves the clipboard alone. The window runs in a
// process of its own: the clipboard of a second X server in one process is not this test's to set up.
#include "Support/CtlXWindow.h"
#include "Support/FreshProcess.h"

#include <cstdio>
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

TEST(CtlXEdit, TypingTheClipboardAndAPasswordEditThroughTheDesktop) {
    VY_EXPECT_IN_FRESH_PROCESS([] {
        EditRig rig;
        rig.Start(u"Edit window");
        TypingCopyAndPaste(rig);
        PasswordLeavesTheClipboardAlone(rig);
    });
}

}  // namespace
