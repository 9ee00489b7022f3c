// The key-state probe's own X connection when the display server goes away.
#include "Base/Os/OsInput.h"
#include "Base/Os/OsInputTest.h"
#include "Support/XServer.h"

#include <SDL2/SDL.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The server ends while the probe's connection is open (as the watchdog asks every few seconds):
// Xlib would end the process from the asking thread with exit code 1. The key held on the server
// counts while it runs (so the probe did ask it); after its end the state is the pumped keys'
// and the process goes on.
TEST(OsInputXDeathTest, KeyStateAfterTheDisplayServerEndedComesFromThePumpedKeys) {
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));  // with SDL's video running the probe asks SDL's driver
    EXPECT_EXIT(
        {
            XServer server;
            if (!server.Start()) {
                std::fprintf(stderr, "Xvfb did not start\n");
                std::_Exit(2);
            }
            OsInputResetForTest();
            if (std::system("xdotool keydown d") != 0)
                std::_Exit(3);
            const int held = OsInputIsKeyDownAsync(OS_KEY_D);
            server.Stop();
            const int after = OsInputIsKeyDownAsync(OS_KEY_D);
            const int again = OsInputIsKeyDownAsync(OS_KEY_SHIFT);
            std::fprintf(stderr, "key state %d, after the end %d %d\n", held, after, again);
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "key state 1, after the end 0 0");
}

}  // namespace
