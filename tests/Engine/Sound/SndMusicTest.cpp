// Music: one stream at a time with fades, queued requests, kept music and scripts' music handles,
// on the recording device in place of the silent device.
#include "SndThreadTestUtil.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndScript.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"

#include "Support/SndApiTestKit.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the music player against a recording device and checks which streams start, in what
// order, and how long their volume takes to reach silence. Play hands a request to SndMusicPlay,
// Frame moves simulated time on, and WaitForPlay and FadeTime step frames until the device's
// records show the start or the silence they look for. Files that must be told apart get different
// sample rates, because the rate in a record is what ties it to a file. Tests keep a record's
// index to address the same sound later through End or Snapshot.
class SndMusic : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SndApiTestStart());
        // The recording device takes the fourth slot, which the mute preference below selects, and
        // must be in place before SndInit starts the system.
        SndTestSetDevices({nullptr, nullptr, nullptr, &m_device});
        SndSetDevicePreference(SND_DEVICE_MUTE);
        SndInit(1);
    }
    void TearDown() override {
        // The system stops before the device is checked, so the check sees what shutdown left
        // behind; the temporary folder goes last.
        SndApiTestStop();
        SndTestExpectClean(m_device);
        TempDirTest::TearDown();
    }

    // A music file told apart by its sample rate; long enough to stream.
    std::u16string File(const std::string& name, u32 rate) {
        const std::vector<uint8_t> data = SndTestFile(rate, 1, 20.0, 32);
        std::ofstream(Path(name), std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
        return WidePath(name);
    }
    HMusic Play(const std::u16string& name, u32 flags = 0) {
        SndPlayInfo info{};
        info.flags = SND_TYPE_MUSIC | flags;
        return SndMusicPlay(name.c_str(), info);
    }
    void Frame(u32 ms = 50) {
        const f32 at[3] = {0, 0, 0}, front[3] = {0, 1, 0};
        SndTestFrame(ms, at, front);
    }
    // Frames (with real waits for the file manager) until a record of this rate was played.
    i32 WaitForPlay(u32 rate, size_t from = 0) {
        // The deadline counts real time, because files load outside the simulated clock. Each pass
        // adds 10 simulated milliseconds and sleeps a real one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            // A record that played earlier at the same rate matches at once, so a caller waiting
            // for a second play must pass a start index past the first.
            for (size_t i = from; i < m_device.SoundCount(); ++i) {
                const SndRecordSound s = m_device.Snapshot(i);
                if (s.played && s.format.samplesPerSec == rate)
                    return (i32)i;
            }
            Frame(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    // Milliseconds of frames until the record's last volume is silence.
    u32 FadeTime(size_t record) {
        // Silence is tested before each frame, so a record that is already silent gives 0 and the
        // result is a multiple of 50. A fade that does not finish gives 10000, which is above the
        // upper bound each test sets.
        u32 elapsed = 0;
        while (elapsed < 10000) {
            const std::vector<int32_t> volumes = m_device.Snapshot(record).volumes;
            if (!volumes.empty() && volumes.back() == SND_VOLUME_SILENT)
                return elapsed;
            Frame(50);
            elapsed += 50;
        }
        return elapsed;
    }
    // Rates come in the device's record order, and sounds that have ended still count, so the
    // result is the history of what was started.
    std::vector<u32> PlayedRates() {
        std::vector<u32> rates;
        for (size_t i = 0; i < m_device.SoundCount(); ++i) {
            if (m_device.Snapshot(i).played)
                rates.push_back(m_device.Snapshot(i).format.samplesPerSec);
        }
        return rates;
    }

    SndRecordDevice m_device;
};

TEST_F(SndMusic, NewMusicFadesTheCurrentAndOnlyTheNewestRequestPlays) {
    HMusic a = Play(File("a.mp3", 22050));
    const i32 playing = WaitForPlay(22050);
    ASSERT_GE(playing, 0);
    const std::u16string b = File("b.mp3", 11025), c = File("c.mp3", 16000), d = File("d.mp3", 44100);
    // The three files exist before the first request, so the requests follow each other with no
    // frame between them and b and c are replaced while a still fades.
    HMusic requests[] = {Play(b), Play(c), Play(d)};
    const u32 fade = FadeTime((size_t)playing);
    EXPECT_GE(fade, 950u);
    EXPECT_LE(fade, 1100u);
    ASSERT_GE(WaitForPlay(44100), 0);
    EXPECT_EQ(PlayedRates(), (std::vector<u32>{22050, 44100})) << "the first two queued never play";
    EXPECT_EQ(SndMusicIsAlive(a), 0u);
    EXPECT_EQ(SndMusicIsAlive(requests[0]), 0u);
    EXPECT_EQ(SndMusicIsAlive(requests[1]), 0u);
    EXPECT_EQ(SndMusicIsAlive(requests[2]), 1u);
    for (HMusic music : {a, requests[0], requests[1], requests[2]})
        HandleClose(music);
}

TEST_F(SndMusic, StopFadeIsLimitedTo3500Ms) {
    HMusic a = Play(File("a.mp3", 22050));
    const i32 playing = WaitForPlay(22050);
    ASSERT_GE(playing, 0);
    SndMusicStopFade(5000);
    const u32 fade = FadeTime((size_t)playing);
    EXPECT_GE(fade, 3450u);
    EXPECT_LE(fade, 3600u);
    HandleClose(a);
}

TEST_F(SndMusic, KeptMusicPlaysOnAndTheNewOneFollows) {
    HMusic a = Play(File("a.mp3", 22050), SND_FLAG_KEEP_MUSIC);
    const i32 playing = WaitForPlay(22050);
    ASSERT_GE(playing, 0);
    HMusic b = Play(File("b.mp3", 11025));
    // 2000 ms of frames are twice the usual fade of about 1000 ms, so a fade started by the new
    // request would have reached silence by now.
    for (int i = 0; i < 40; ++i)
        Frame(50);
    EXPECT_NE(m_device.Snapshot((size_t)playing).volumes.back(), SND_VOLUME_SILENT) << "not faded";
    EXPECT_EQ(PlayedRates(), (std::vector<u32>{22050}));
    m_device.End((size_t)playing);
    EXPECT_GE(WaitForPlay(11025), 0) << "the new music starts when the kept one ends";
    HandleClose(a);
    HandleClose(b);
}

TEST_F(SndMusic, MissingFilesAndScriptsEndAndTheNextTakesOver) {
    HRiff riff = RiffCreate(SND_CACHE_SCRIPT_TYPE);
    TArray<u8> bytes;
    RiffSave(riff, &bytes);
    HandleClose(riff);
    // The file has a music name but holds a script container without chunks, so it opens without
    // an Error line and still cannot be played as music.
    std::ofstream(Path("script.mp3"), std::ios::binary).write((const char*)bytes.m_data, bytes.Count());
    for (const char* name : {"missing.mp3", "script.mp3"}) {
        g_sndErrors.clear();
        // Both rows play n.mp3 at 16000; starting from the present record count keeps the second
        // row from matching the first row's play.
        const size_t from = m_device.SoundCount();
        // The first request carries the keep flag, so the next one would have to wait for it. That
        // the next one plays shows that the first request ended by itself.
        HMusic first = Play(WidePath(name), SND_FLAG_KEEP_MUSIC);
        HMusic next  = Play(File("n.mp3", 16000));
        EXPECT_GE(WaitForPlay(16000, from), 0) << name;
        EXPECT_EQ(SndMusicIsAlive(first), 0u);
        EXPECT_EQ(!g_sndErrors.empty(), std::string(name) == "missing.mp3") << name;
        HandleClose(first);
        HandleClose(next);
        for (int i = 0; i < 40; ++i)
            Frame(50);
    }
}

TEST_F(SndMusic, AScriptsMusicFadesWithItsHandle) {
    File("m.mp3", 22050);
    HRiff riff = RiffCreate(SND_CACHE_SCRIPT_TYPE);
    TArray<u8>* names = RiffChunkWriteBegin(riff, 1);
    // The name table holds UTF-16 text, low byte first, with a 0 character after the name.
    for (char16_t ch : std::u16string(u"m.mp3") + u'\0') {
        names->Add((u8)ch);
        names->Add((u8)(ch >> 8));
    }
    RiffChunkWriteEnd(riff, 1);
    // push 0 x 3 (the state values), push 0 (file), PLAY MUSIC; then each 100 ms: signal op 30.
    const std::vector<u8> code = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 26,
                                  30, 29, 2, 100, 0, 0, 0, 11, 9, 21, 0};
    TArray<u8>* chunk = RiffChunkWriteBegin(riff, 2);
    for (u8 b : code)
        chunk->Add(b);
    RiffChunkWriteEnd(riff, 2);
    HSndScriptCode scriptCode = SndScriptCodeLoad(WidePath("s.bin").c_str(), riff);
    HandleClose(riff);
    const f32         at[3]   = {0, 0, 0};
    HSndScriptContext context = SndScriptCreate(scriptCode, at, 0.0f, SND_TYPE_EFFECT);
    HandleClose(scriptCode);

    // The code's last instruction jumps to byte 21, just past the four 5-byte pushes and the
    // 1-byte PLAY MUSIC. Later runs therefore repeat the check and the 100 ms wait without
    // starting the music again.
    EXPECT_EQ(SndScriptRun(context), 100u);
    EXPECT_EQ(SndScriptGetSignal(context), 1u) << "op 30 while the music lives";
    const i32 playing = WaitForPlay(22050);
    ASSERT_GE(playing, 0);
    m_device.End((size_t)playing);
    int frames = 0;
    // The test runs the script itself after each 50 ms frame and does not wait out the 100 ms it
    // asks for, so the signal may drop at any pass; it has to do so within 10.
    for (; frames < 100; ++frames) {
        Frame(50);
        EXPECT_EQ(SndScriptRun(context), 100u);
        if (!SndScriptGetSignal(context))
            break;
    }
    EXPECT_LT(frames, 10) << "op 30 once the music ended";

    // Closing the handle (the script's stop) fades the music over its fade time.
    SndScriptReset(context);
    EXPECT_EQ(SndScriptRun(context), 100u);
    // The search starts after the first play's record, which stays marked as played and would
    // otherwise be taken for the restarted music.
    const i32 again = [&] {
        for (int i = 0; i < 2000; ++i) {
            for (size_t k = (size_t)playing + 1; k < m_device.SoundCount(); ++k) {
                if (m_device.Snapshot(k).played)
                    return (i32)k;
            }
            Frame(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }();
    ASSERT_GE(again, 0);
    // Stop is given 0, and the music still takes about 1000 ms to fall silent.
    SndScriptStop(context, 0);
    const u32 fade = FadeTime((size_t)again);
    EXPECT_GE(fade, 950u);
    EXPECT_LE(fade, 1100u);
    HandleClose(context);
}

}  // namespace
