// The outside music engine's wrapper: its states from the configuration, the eight entry points
// through a fake engine, and the stream handle that guards every call.
#include "Engine/Sound/Artistry/SndArtistry.h"
#include "Engine/Sound/Artistry/SndArtistryTest.h"

#include "Base/Os/OsReg.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Tests script the engine's answers in the first three fields and read back how often it was
// called in the counters. The counters add up over a whole test unless the test resets them.
struct FakeEngine {
    i32 initAnswer  = 1;
    i32 startAnswer = 1;
    u32 perCall     = 1000;  // bytes delivered a call; 0: none
    u32 calls = 0, inits = 0, destroys = 0, stops = 0;
    // Runs on across calls and wraps after 255, so a lost, repeated or misplaced piece of data
    // shows up as a wrong byte value.
    u8  next = 0;
};
// Global because the entries below are lambdas without captures, which can reach no other state.
FakeEngine g_fake;

// Filled by position, so the entries must stay in the order of the struct's fields.
const SndArtistryProcs FAKE_PROCS = {
    [] { return ++g_fake.inits, g_fake.initAnswer; },
    [] { ++g_fake.destroys; },
    [] {},
    [](const void*) { return g_fake.startAnswer; },
    [] { ++g_fake.stops; },
    [](SndWaveFormat* f) {
        *f = {SND_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
        return 1;
    },
    [](void* buffer, u32 bytes) {
        ++g_fake.calls;
        // Delivers at most perCall bytes however much is asked for, which makes the wrapper come
        // back for the rest.
        const u32 n = bytes < g_fake.perCall ? bytes : g_fake.perCall;
        for (u32 i = 0; i < n; ++i)
            ((u8*)buffer)[i] = g_fake.next++;
        return n;
    },
    [](SndArtistryStream stream) { return (i32)stream * 10; },
};

// A null path deletes the value, which stands for a machine without the configuration.
void SetMusicPath(const char16_t* path) {
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\DirectSong", KEY_ALL_ACCESS);
    ASSERT_NE(key, nullptr);
    if (path)
        OsRegSetString(key, u"MusicPath", path);
    else
        OsRegDeleteValue(key, u"MusicPath");
    OsRegCloseKey(key);
}

class SndArtistry : public ::testing::Test {
protected:
    void SetUp() override {
        g_fake = FakeEngine();
        SndArtistryTestSetLibrary(nullptr);
    }
    // The shutdown comes first, while the fake is still installed, so a running engine is torn
    // down through the entries that started it. Clearing the path keeps the setting from leaking
    // into the next test.
    void TearDown() override {
        SndArtistryShutdown();
        SndArtistryTestSetLibrary(nullptr);
        SetMusicPath(nullptr);
    }
};

TEST_F(SndArtistry, StateFollowsTheConfigurationAndTheLibrary) {
    SetMusicPath(nullptr);
    EXPECT_FALSE(SndArtistryInit());
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_ABSENT);

    SetMusicPath(u"/opt/music");  // a path, but this platform loads no engine
    EXPECT_FALSE(SndArtistryInit());
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_INSTALLED);
    // With no engine running, shutdown leaves the state alone; after a successful init, as below,
    // it goes back to absent although the path is still set.
    SndArtistryShutdown();
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_INSTALLED);

    SndArtistryTestSetLibrary(&FAKE_PROCS);
    EXPECT_TRUE(SndArtistryInit());
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_READY);
    EXPECT_EQ(g_fake.inits, 1u);
    SndArtistryShutdown();
    EXPECT_EQ(g_fake.destroys, 1u);
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_ABSENT);

    g_fake.initAnswer = 0;  // the engine refuses: destroyed again, unusable
    EXPECT_FALSE(SndArtistryInit());
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_INSTALLED);
    // One destroy from the shutdown above and one from the refused init.
    EXPECT_EQ(g_fake.destroys, 2u);

    SndArtistryProcs missing = FAKE_PROCS;  // an export is missing: never initialised
    missing.getVolume        = nullptr;
    SndArtistryTestSetLibrary(&missing);
    // The engine would accept again, so only the null entry can make this init fail; inits stays
    // at the 2 of the earlier attempts.
    g_fake.initAnswer = 1;
    EXPECT_FALSE(SndArtistryInit());
    EXPECT_EQ(g_fake.inits, 2u);
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_INSTALLED);
}

TEST_F(SndArtistry, DataIsAskedForUntilTheRequestIsFilled) {
    SetMusicPath(u"/opt/music");
    SndArtistryTestSetLibrary(&FAKE_PROCS);
    ASSERT_TRUE(SndArtistryInit());
    const SndArtistryStream stream = SndArtistryStart(nullptr);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_STREAMING);
    SndWaveFormat format{};
    EXPECT_TRUE(SndArtistryGetFormat(stream, &format));
    EXPECT_EQ(format.avgBytesPerSec, 176400u);

    u8 buffer[4096];
    EXPECT_EQ(SndArtistryGetData(stream, buffer, sizeof(buffer)), 4096u);
    // 4096 bytes at 1000 a call: four full calls and a fifth for the last 96.
    EXPECT_EQ(g_fake.calls, 5u);
    for (u32 i = 0; i < sizeof(buffer); ++i)
        ASSERT_EQ(buffer[i], (u8)i) << i;  // in order, nothing written twice

    // An engine with nothing to give must end the request after one call, not be asked forever.
    g_fake.perCall = 0;
    g_fake.calls   = 0;
    EXPECT_EQ(SndArtistryGetData(stream, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(g_fake.calls, 1u);
    EXPECT_EQ(SndArtistryGetVolume(stream), (i32)stream * 10);
}

TEST_F(SndArtistry, AStoppedStreamAnswersZeroEverywhere) {
    SetMusicPath(u"/opt/music");
    SndArtistryTestSetLibrary(&FAKE_PROCS);
    ASSERT_TRUE(SndArtistryInit());
    const SndArtistryStream first = SndArtistryStart(nullptr);
    SndArtistryStop(first);
    EXPECT_EQ(g_fake.stops, 1u);
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_READY);
    const SndArtistryStream second = SndArtistryStart(nullptr);
    // A new start gets a new handle, so the stale one cannot pass for the running stream.
    EXPECT_EQ(second, first + 1);
    SndWaveFormat format{};
    u8            buffer[64];
    // Reset after the second start, so the zero checked below covers just the calls made with the
    // stale handle.
    g_fake.calls = 0;
    EXPECT_FALSE(SndArtistryGetFormat(first, &format));
    EXPECT_EQ(SndArtistryGetData(first, buffer, sizeof(buffer)), 0u);
    EXPECT_EQ(SndArtistryGetVolume(first), 0);
    // Stopping the stale handle must not reach the engine, or it would silence the second stream;
    // stops therefore remains 1.
    SndArtistryStop(first);
    EXPECT_EQ(g_fake.calls, 0u);
    EXPECT_EQ(g_fake.stops, 1u);
    EXPECT_EQ(SndArtistryGetState(), SND_ARTISTRY_STREAMING);  // the second still runs

    // A start the engine refuses yields 0, the value that stands for no stream.
    g_fake.startAnswer = 0;
    EXPECT_EQ(SndArtistryStart(nullptr), 0u);
}

}  // namespace
