// The clipboard on a private X server with xclip as the other program: text set here is read
// by xclip, text xclip sets is read here, and the length limit cuts as the callers expect.
#include "Base/Os/OsClipboard.h"

#include "Support/XServer.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>

#include <string>
#include <vector>

namespace {

const char16_t SAMPLE[] = u"caf\u00E9 \u65E5\u672C \U0001F600!";
const char     SAMPLE_UTF8[] = "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80!";

std::u16string Get(u32 maxChars) {
    TArray<char16_t> text;
    OsClipboardGetText(maxChars, &text);
    EXPECT_GE(text.Count(), 1u);
    EXPECT_EQ(text[text.Count() - 1], 0);
    return std::u16string(text.Ptr(), text.Count() - 1);
}

// Runs xclip with args, writing input to it and reading its output (when output is given), while this process keeps
// pumping its SDL events (the X clipboard's owner answers requests from its event loop).
bool RunXclip(const std::vector<const char*>& args, const std::string& input, std::string* output) {
    int in[2], out[2];
    if (pipe(in) || pipe(out))
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    // xclip -i leaves a server in the background that would hold a pipe open: it writes nothing.
    if (output)
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<const char*> argv = {"xclip"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, "xclip", &actions, nullptr, (char* const*)argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    if (rc) {
        close(in[1]);
        close(out[0]);
        return false;
    }
    if (!input.empty() && write(in[1], input.data(), input.size()) != (ssize_t)input.size())
        ADD_FAILURE() << "write to xclip";
    close(in[1]);
    // A generous bound: a clipboard that never answers fails the test instead of hanging it.
    const Uint64 deadline = SDL_GetTicks64() + 120000;
    for (bool open = output != nullptr; open && SDL_GetTicks64() < deadline;) {
        SDL_PumpEvents();
        pollfd fd = {out[0], POLLIN, 0};
        if (poll(&fd, 1, 10) <= 0)
            continue;
        char buf[256];
        ssize_t got = read(out[0], buf, sizeof(buf));
        if (got <= 0)
            open = false;
        else
            output->append(buf, (size_t)got);
    }
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        SDL_PumpEvents();
        if (SDL_GetTicks64() > deadline)
            kill(pid, SIGKILL);
        usleep(1000);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class OsClipboardTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_server.Start()) << "Xvfb did not start";
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }

    XServer m_server;
};

TEST(OsClipboardNoVideoTest, WithoutTheWindowsVideoNothingHappens) {
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    OsClipboardSetText(u"ignored");
    EXPECT_EQ(Get(100), u"");
}

TEST_F(OsClipboardTest, OtherProgramsReadWhatIsSet) {
    OsClipboardSetText(SAMPLE);
    // The window's claim of the clipboard reaches the X server with the next pump, as with each
    // frame of the game; xclip started before it would find no owner.
    SDL_PumpEvents();
    std::string read;
    ASSERT_TRUE(RunXclip({"-o", "-selection", "clipboard"}, "", &read));
    EXPECT_EQ(read, SAMPLE_UTF8);
    EXPECT_EQ(Get(100), SAMPLE);
    // U+1F600 is the units 8 and 9: a limit between them leaves the pair out.
    EXPECT_EQ(Get(10), u"caf\u00E9 \u65E5\u672C ");
    EXPECT_EQ(Get(11), u"caf\u00E9 \u65E5\u672C \U0001F600");
}

TEST_F(OsClipboardTest, TextOfOtherProgramsIsReadAndCut) {
    ASSERT_TRUE(RunXclip({"-i", "-selection", "clipboard"}, SAMPLE_UTF8, nullptr));
    // xclip's server in the background takes the selection: wait until it answers.
    std::u16string text;
    for (int i = 0; i < 3000 && text != SAMPLE; ++i) {
        text = Get(100);
        if (text != SAMPLE)
            SDL_Delay(10);
    }
    EXPECT_EQ(text, SAMPLE);

    ASSERT_TRUE(RunXclip({"-i", "-selection", "clipboard"}, "abcdefghijklmnopqrstuvwxy", nullptr));
    for (int i = 0; i < 3000 && text != u"abcdefghi"; ++i) {
        text = Get(10);
        if (text != u"abcdefghi")
            SDL_Delay(10);
    }
    EXPECT_EQ(text, u"abcdefghi");  // 25 characters with maxChars 10: 9 and the terminator
    EXPECT_EQ(Get(1), u"");
}

}  // namespace
