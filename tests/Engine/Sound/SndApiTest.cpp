// The sound API over the cache and the sound objects, on the recording device standing in for
// the silent device (preference 3), with the decode thread's passes run by the test.
#include "SndThreadTestUtil.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndQuality.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"

#include "Support/SndApiTestKit.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <fstream>
#include <string>

namespace {

// Every test gets four recording devices at once, so which one the API took is told by comparing
// addresses, and what reached it is read back from its record.
class SndApi : public vytest::TempDirTest {
protected:
    // The temp directory has to exist before LoadCategories writes into it. If the API's start
    // fails, the assertion leaves SetUp at once and neither devices nor categories are set.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(SndApiTestStart());
        SndTestSetDevices({&m_fmod, &m_ds, &m_openAL, &m_device});
        // Plenty of room in every category unless a test loads its own file.
        LoadCategories("[default]\nMinSounds=1000\nMaxSounds=1000\n");
    }
    // The API is stopped before the device records are checked, so that what it lets go at
    // shutdown is counted too. The directory goes last, after the sound code that may read from
    // it.
    void TearDown() override {
        SndApiTestStop();
        for (SndRecordDevice* device : {&m_device, &m_fmod, &m_ds, &m_openAL})
            SndTestExpectClean(*device);
        TempDirTest::TearDown();
    }

    // The unnamed stream is closed at the end of its statement, so the text is on disk before the
    // loader opens it. A second call replaces the file that SetUp wrote, which is how a test swaps
    // in its own limits.
    void LoadCategories(const std::string& text) {
        std::ofstream(Path("categories.ini")) << text;
        SndLoadCategoryFile(WidePath("categories.ini").c_str());
    }
    // The preference must be set before SndInit, which chooses the device by it. Whatever else a
    // test wants seen at the start (categories, channel counts, hardware 3-D, a failing device)
    // has to be set before this call as well.
    void Start(u32 pref = SND_DEVICE_MUTE) {
        SndSetDevicePreference(pref);
        SndInit(1);
    }
    // Writes a generated file and returns its full path. Length decides how the cache treats it:
    // 40 seconds give about 320 KB, which streams, while the default 0.3 seconds give about 2.4 KB
    // at the same rate, which is decoded whole.
    std::u16string File(const std::string& name, u32 channels = 1, double seconds = 0.3) {
        const std::vector<uint8_t> data = SndTestFile(22050, channels, seconds, 64);
        std::ofstream(Path(name), std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
        return WidePath(name);
    }
    // One frame: the listener is set as the camera sets it, the decode thread makes a pass.
    void Frame(u32 ms = 16) {
        // The listener fields are handed over again on each call, so a test moves or turns the
        // listener by changing them and running more frames. The test clock advances by ms.
        SndTestFrame(ms, m_listener, m_front);
    }
    void Frames(u32 count, u32 ms = 16) {
        for (u32 i = 0; i < count; ++i)
            Frame(ms);
    }
    // Frames until no cache entry waits for its file or its decode (files are read by the file
    // manager's own threads, in real time).
    void Settle(u32 ms = 16) {
        // Waiting runs whole frames, so the test clock moves on by an amount that depends on how
        // long the files take. Tests that measure time therefore read g_sndNow after settling.
        SndTestSettle([&] { Frame(ms); });
    }
    // Play calls the device has seen.
    u32 Plays() {
        // Sums over the buffers of m_device alone, and counts calls rather than sounds now
        // playing: a stopped sound still counts, and a play sent to another device does not.
        u32 n = 0;
        for (size_t i = 0; i < m_device.SoundCount(); ++i)
            n += m_device.Snapshot(i).plays;
        return n;
    }
    // The handle must be open and belong to a sound, as its object is used without a check. The
    // sound itself can be gone while the handle is still open, so callers that expect this test
    // the result for null.
    static CSoundImp* SoundOf(HSound handle) {
        return HandleGetObjectAs<CSoundHandle>(handle, SND_SOUND_KEY)->m_sound;
    }

    // As members these outlive the shutdown in TearDown. In SndTestSetDevices the fourth place is
    // the silent device's, which is why m_device is the one that an ordinary Start() leads to.
    SndRecordDevice m_device, m_fmod, m_ds, m_openAL;
    f32             m_listener[3] = {0, 0, 0};
    f32             m_front[3]    = {0, 1, 0};
};

// ---- Device choice -------------------------------------------------------------------------------

TEST_F(SndApi, DevicePreferenceAndHardware3dChooseTheDevice) {
    // Hardware 3-D sways the automatic choice: the same preference gives FMOD with 0 and
    // DirectSound with 1. The rows with a named device expect that device.
    struct Row {
        u32              pref, hardware3d;
        SndRecordDevice* device;
    } rows[] = {
        {SND_DEVICE_AUTO, 0, &m_fmod}, {SND_DEVICE_AUTO, 1, &m_ds}, {SND_DEVICE_FMOD, 0, &m_fmod},
        {SND_DEVICE_DSOUND, 0, &m_ds}, {SND_DEVICE_MUTE, 0, &m_device}, {SND_DEVICE_OPENAL, 0, &m_openAL},
    };
    for (const Row& row : rows) {
        SndSetHardware3d(row.hardware3d);  // on the null device: no re-start
        Start(row.pref);
        EXPECT_EQ(SndGetDevice(), row.device) << row.pref << "/" << row.hardware3d;
        SndShutdown();
        EXPECT_TRUE(SndIsNullDevice());
        // After the reset the devices are set again, as in SetUp, so each row makes its choice
        // from a fresh start and not from what the row before it left.
        SndTestReset();
        SndTestSetDevices({&m_fmod, &m_ds, &m_openAL, &m_device});
    }
}

TEST_F(SndApi, ReinitFollowsItsOwnRule) {
    // FMOD with hardware 3-D switched on re-starts on DirectSound.
    Start(SND_DEVICE_FMOD);
    ASSERT_EQ(SndGetDevice(), &m_fmod);
    // Unlike in the table test above, a device is running now, so the setter itself re-starts the
    // sound and the new device can be checked without another Start.
    SndSetHardware3d(1);
    EXPECT_EQ(SndGetDevice(), &m_ds);
    EXPECT_EQ(SndGet3dMode(), 0u);
    SndShutdown();
    SndTestReset();
    SndTestSetDevices({&m_fmod, &m_ds, &m_openAL, &m_device});

    // The silent device has no re-start choice of its own: mode 2 gives FMOD.
    Start(SND_DEVICE_MUTE);
    SndSetForceStereo(1);
    // The preference is still SND_DEVICE_MUTE, so FMOD here shows that a re-start does not simply
    // repeat the choice made at SndInit.
    EXPECT_EQ(SndGetDevice(), &m_fmod);
}

TEST_F(SndApi, FewTwoDChannelsGiveTheLimitedHardwareMode) {
    // The channel counts are read when the device starts, so they are set first. With 27 2-D
    // channels the mode is 1; with 40 in the second half it is 0, and the sound limit becomes the
    // smaller of 20 3-D channels and 44.
    m_ds.channels2d = 27;
    SndSetHardware3d(1);
    Start(SND_DEVICE_AUTO);
    ASSERT_EQ(SndGetDevice(), &m_ds);
    EXPECT_EQ(SndGet3dMode(), 1u);
    EXPECT_EQ(SndGetMaxSounds(), 28u);
    SndShutdown();
    SndTestReset();
    SndTestSetDevices({&m_fmod, &m_ds, &m_openAL, &m_device});
    m_ds.channels2d = 40;
    m_ds.channels3d = 20;
    SndSetHardware3d(1);
    Start(SND_DEVICE_AUTO);
    EXPECT_EQ(SndGet3dMode(), 0u);
    EXPECT_EQ(SndGetMaxSounds(), 20u);  // fewer 3-D channels than the quality's budget of 44
}

// A device that fails to start must not make callers change their ways: a play still returns a
// handle that can be asked and closed, it just has no sound behind it.
TEST_F(SndApi, FailedInitLeavesTheNullDevice) {
    m_device.failInit = true;
    Start(SND_DEVICE_MUTE);
    EXPECT_TRUE(SndTestLogged(u"Sound failed to init"));
    EXPECT_TRUE(SndIsNullDevice());
    HSound sound = SndPlay(File("a.mp3").c_str(), SND_TYPE_EFFECT);
    ASSERT_TRUE(sound);
    EXPECT_EQ(SndIsAlive(sound), 0u);
    HandleClose(sound);
}

TEST_F(SndApi, LostDeviceTurnsSoundOff) {
    Start();
    // Setting the flag alone changes nothing in the API. The loss is noticed during the next
    // frame, which then puts the null device in place.
    m_device.lost = true;
    Frame();
    EXPECT_TRUE(SndTestLogged(u"A serious sound error occurred, turning off sound."));
    EXPECT_TRUE(SndIsNullDevice());
}

// Linux lists one directory per thread under /proc/self/task, with the thread's name in its comm
// file. The kernel keeps 15 characters of a name, so the 14 of "DsDecodeThread" come back whole.
// The "." entry has no comm file and is skipped, while ".." reads the process's own name, a
// harmless extra.
std::vector<std::string> ThreadNames() {
    std::vector<std::string> names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string   name;
            if (std::getline(comm, name))
                names.push_back(name);
        }
        closedir(dir);
    }
    return names;
}

TEST_F(SndApi, NoSoundGivesHandlesWithoutSoundAndNoDecodeThread) {
    // With manual passes left on, the absence of a decode thread would prove nothing. Switched
    // off, a thread would show up by name if the API started one for this preference.
    SndTestSetManualThread(false);
    Start(SND_DEVICE_NONE);
    EXPECT_TRUE(SndIsNullDevice());
    HSound sound = SndPlay(File("a.mp3").c_str(), SND_TYPE_EFFECT);
    ASSERT_TRUE(sound);
    EXPECT_EQ(SndIsAlive(sound), 0u);
    // With SND_FLAG_NO_HANDLE the result is null, so the caller has nothing to close.
    EXPECT_EQ(SndPlay(u"a.mp3", SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE), nullptr);
    Frame();
    for (const std::string& name : ThreadNames())
        EXPECT_NE(name, "DsDecodeThread");
    HandleClose(sound);
    // Neither play made a cache entry: without a device the file is not even looked up through the
    // cache.
    EXPECT_EQ(SndCacheGetEntryCount(), 0u);
}

// ---- Cache -------------------------------------------------------------------------------------

TEST_F(SndApi, CacheBudgetFollowsMemoryAndTheOpenALPreference) {
    // The rows sit on both sides of each step: 271 MiB still gives 16 MiB and 272 gives 32, 399
    // gives 32 and 400 gives 64. The last row shows that the OpenAL preference holds the budget at
    // 16 MiB however much memory there is.
    struct Row {
        u32 memoryMb, pref, budget;
    } rows[] = {
        {256, 0, 16u << 20}, {271, 0, 16u << 20}, {272, 0, 32u << 20}, {300, 0, 32u << 20},
        {399, 0, 32u << 20}, {400, 0, 64u << 20}, {512, 0, 64u << 20}, {8192, SND_DEVICE_OPENAL, 16u << 20},
    };
    for (const Row& row : rows) {
        // Memory size and preference are both read by SndCacheInit, so they come first. No device
        // is needed to work out the budget.
        SndTestSetMemoryMb(row.memoryMb);
        SndSetDevicePreference(row.pref);
        SndCacheInit();
        EXPECT_EQ(SndCacheGetBudget(), row.budget) << row.memoryMb << " MiB, preference " << row.pref;
    }
}

TEST_F(SndApi, EntriesAreKeyedByNameCaseInsensitivelyAndByUse) {
    Start();
    const std::u16string name = File("Step.mp3");
    std::u16string       upper = name;
    // "Step.mp3" has eight characters, so just the file name changes case and the directory part
    // of the path stays as it was.
    upper.replace(upper.size() - 8, 8, u"STEP.MP3");
    std::ofstream(Path("STEP.MP3")) << "";  // a file system with case would find another file
    const f32 at[3] = {1, 0, 0};
    SndPlay(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE);
    // The same file played positioned gets an entry of its own, which makes two. The upper-case
    // play further down joins the first of them, so three plays end up on two decoded buffers. One
    // unit from the listener is well within reach, so this play is not dropped.
    SndPlay3d(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE, at, 0);
    EXPECT_EQ(SndCacheGetEntryCount(), 2u);
    SndPlay(upper.c_str(), SND_TYPE_EFFECT | SND_FLAG_NO_HANDLE);
    EXPECT_EQ(SndCacheGetEntryCount(), 2u);
    Settle();
    EXPECT_EQ(Plays(), 3u);
    EXPECT_EQ(m_device.SoundCount(), 2u) << "one decode per entry";
}

TEST_F(SndApi, TwoPlaysInOneFrameShareOneDecodeAndSingleInstanceDropsABusyPlay) {
    Start();
    const std::u16string name = File("shared.mp3");
    HSound a = SndPlay(name.c_str(), SND_TYPE_EFFECT);
    // No frame has run since the first play, so its file is not decoded yet. The second play has
    // to join the waiting entry instead of starting a decode of its own.
    HSound b = SndPlay(name.c_str(), SND_TYPE_EFFECT);
    Settle();
    EXPECT_EQ(m_device.SoundCount(), 1u) << "one decoded buffer";
    EXPECT_EQ(Plays(), 2u);
    EXPECT_TRUE(SndIsAlive(a));
    EXPECT_TRUE(SndIsAlive(b));
    // Two sounds of this entry are still playing, so the single-instance flag drops the new play.
    // Its handle is valid but without a sound, and Plays() would stay at 2.
    HSound single = SndPlay(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_SINGLE);
    ASSERT_TRUE(single);
    EXPECT_EQ(SndIsAlive(single), 0u);
    for (HSound h : {a, b, single})
        HandleClose(h);
}

TEST_F(SndApi, TheOldestIdleEntryGoesAtExactlyTheBudget) {
    Start();
    const std::u16string first = File("first.mp3"), second = File("second.mp3");
    HSound a = SndPlay(first.c_str(), SND_TYPE_EFFECT);
    // Settling between the two plays makes the first file clearly the older entry, which is what
    // decides the eviction below.
    Settle();
    HSound b = SndPlay(second.c_str(), SND_TYPE_EFFECT);
    Settle();
    const u32 total = SndCacheGetBytes();
    ASSERT_GT(total, 0u);
    // The budget is set to exactly the bytes in use, so the test tells "at the budget" from "over
    // the budget": reaching it is enough to evict. Once both sounds are stopped, dropping the
    // first entry brings the bytes below the total, and the second stays.
    SndTestSetCacheBudget(total);
    Frame();
    EXPECT_EQ(SndCacheGetEntryCount(), 2u) << "entries with sounds stay";
    SndStop(a, 0);
    SndStop(b, 0);
    Frame();
    EXPECT_EQ(SndCacheGetEntryCount(), 1u);
    EXPECT_LT(SndCacheGetBytes(), total);
    // The newer one is left: a play of it plays at once from its buffer.
    const size_t buffers = m_device.SoundCount();
    HSound again = SndPlay(second.c_str(), SND_TYPE_EFFECT);
    EXPECT_TRUE(SndIsAlive(again));
    EXPECT_EQ(m_device.SoundCount(), buffers);
    for (HSound h : {a, b, again})
        HandleClose(h);
}

TEST_F(SndApi, AnEffectFirstPlayedAtVolumeZeroPlaysOnceTheVolumeIsRaised) {
    Start();
    const std::u16string name = File("quiet.mp3");
    // A play at volume zero is dropped before anything is decoded. The entry must not be
    // remembered as one without data, or the later play at full volume would be silent too.
    SndSetTypeVolume(SND_TYPE_EFFECT, 0.0f);
    HSound muted = SndPlay(name.c_str(), SND_TYPE_EFFECT);
    Settle();
    EXPECT_EQ(SndIsAlive(muted), 0u);
    EXPECT_EQ(m_device.SoundCount(), 0u) << "nothing decoded";
    SndSetTypeVolume(SND_TYPE_EFFECT, 1.0f);
    HSound heard = SndPlay(name.c_str(), SND_TYPE_EFFECT);
    Settle();
    EXPECT_TRUE(SndIsAlive(heard));
    EXPECT_EQ(Plays(), 1u);
    HandleClose(muted);
    HandleClose(heard);
}

// Sounds stopped while their files decode (a map unloaded, SndStopAll) leave their entries idle;
// each entry still holds its decode task, which counts against the decode limit until it is
// polled. The entry stays pending until its decode ends, so that the count falls again and later
// effects are decoded.
TEST_F(SndApi, SoundsStoppedWhileTheirFilesDecodeLeaveTheDecodeLimitFree) {
    Start();
    // The limit comes from the quality row in use, so the test fills all decode places whatever
    // that row says.
    const u32 limit = SndGetCurrentQualityRow().decodeLimit;
    std::vector<std::u16string> names;
    // Different names are needed: plays of one name share an entry and its single decode, and
    // would take one place between them.
    for (u32 i = 0; i < limit; ++i)
        names.push_back(File("e" + std::to_string(i) + ".mp3"));
    std::vector<HSound> handles;
    for (const std::u16string& name : names)
        handles.push_back(SndPlay(name.c_str(), SND_TYPE_EFFECT));
    // Frames without a pass of the decode thread: the files are read and their decodes posted.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Frame() is avoided here because its decode pass would finish tasks and keep the count from
    // reaching the limit. The files are read by other threads in real time, hence the sleep, and
    // the deadline ends the loop if they are not read at all.
    while (SndGetStat(4) < limit && std::chrono::steady_clock::now() < deadline) {
        g_sndNow += 16;
        SndUpdate();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(SndGetStat(4), limit);
    SndStopAll(0);
    // These frames do include decode passes, so the posted tasks end and are polled although no
    // sound wants their data any more.
    Frames(20);
    EXPECT_EQ(SndGetStat(4), 0u);
    HSound later = SndPlay(File("later.mp3").c_str(), SND_TYPE_EFFECT);
    Settle();
    EXPECT_TRUE(SndIsAlive(later));
    // One play in total: the stopped sounds never reached the device, even though their decodes
    // were carried through.
    EXPECT_EQ(Plays(), 1u);
    for (HSound handle : handles)
        HandleClose(handle);
    HandleClose(later);
}

TEST_F(SndApi, MissingFileIsLoggedOnceAndPlaysGiveHandlesWithoutSound) {
    Start();
    const std::u16string name = WidePath("absent.mp3");
    HSound a = SndPlay(name.c_str(), SND_TYPE_EFFECT);
    HSound b = SndPlay(name.c_str(), SND_TYPE_EFFECT);
    Frame();
    EXPECT_EQ(SndIsAlive(a), 0u);
    EXPECT_EQ(SndIsAlive(b), 0u);
    size_t lines = 0;
    // The comparison gives 1 for a line that holds the text and 0 otherwise, so the sum counts the
    // lines. Two plays of the same missing file must add just one.
    for (const std::u16string& line : g_sndErrors)
        lines += line.find(u"not found") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
    HandleClose(a);
    HandleClose(b);
}

TEST_F(SndApi, ALongFileStreamsAndCountsOneBufferPerStreamingSound) {
    Start();
    const std::u16string name = File("long.mp3", 1, 40.0);  // about 320 KB: above the streaming size
    HSound a = SndPlay(name.c_str(), SND_TYPE_MUSIC);
    Settle();
    ASSERT_TRUE(SndIsAlive(a));
    EXPECT_EQ(SndGetStat(1), 1u);
    EXPECT_EQ(SndGetStat(0), 0u) << "streams are not counted as playing";
    // The size of one stream's buffer serves as the unit below, so the checks do not depend on
    // what that size is: two streams of the same file count twice.
    const u32 one = SndCacheGetBytes();
    EXPECT_GT(one, 0u);
    HSound b = SndPlay(name.c_str(), SND_TYPE_MUSIC);
    Settle();
    EXPECT_EQ(SndGetStat(1), 2u);
    EXPECT_EQ(SndCacheGetBytes(), 2 * one);
    EXPECT_EQ(Plays(), 2u);
    // No frame runs between the stop and the checks: a stopped stream gives back its bytes and its
    // place in the count within the call. After the second stop nothing of the long file is left
    // in the byte count.
    SndStop(a, 0);
    EXPECT_EQ(SndGetStat(1), 1u);
    EXPECT_EQ(SndCacheGetBytes(), one);
    SndStop(b, 0);
    EXPECT_EQ(SndCacheGetBytes(), 0u);
    HandleClose(a);
    HandleClose(b);
}

// A looping positioned sound starts virtual and the voice pass gives it its voice; a stream holds
// the buffer its task made from the start, and is played when it first gets a voice. Out of reach
// it keeps its buffer, which plays on, so coming back plays nothing again.
TEST_F(SndApi, ALoopingPositionedStreamPlaysWhenItFirstGetsAVoice) {
    Start();
    const std::u16string name = File("long.mp3", 1, 40.0);  // above the streaming size
    const f32            near[3] = {10.0f, 0, 0};
    HSound               sound   = SndPlay3d(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING, near, 0);
    Settle();
    Frames(3, 120);
    ASSERT_EQ(SndGetStat(1), 1u);
    EXPECT_EQ(Plays(), 1u);
    // The reach is 40 * 480 = 19200 units. The listener goes to 19300 and the sound is at 10, so
    // the distance is 19290, just outside. Three frames of 120 ms then give the voice pass time to
    // notice.
    m_listener[0] = 40.0f * 480.0f + 100.0f;
    Frames(3, 120);
    EXPECT_TRUE(SoundOf(sound)->IsVirtual());
    m_listener[0] = 0.0f;
    Frames(3, 120);
    EXPECT_FALSE(SoundOf(sound)->IsVirtual());
    EXPECT_EQ(Plays(), 1u);
    HandleClose(sound);
}

// Each streaming sound has its own stream task, which repeats the data only for a sound that
// loops: a one-shot play of a long file that a looping play streamed first ends with its data,
// on the silent device, whose sounds keep time.
TEST_F(SndApi, AStreamRepeatsItsDataOnlyForASoundThatLoops) {
    // The recording devices are taken out because the test depends on a sound ending by itself
    // when its data runs out.
    SndTestSetDevices({});
    Start();
    const std::u16string name = File("long.mp3", 1, 40.0);  // above the streaming size
    // The loop is settled first, so the one-shot arrives at an entry that is already being
    // streamed with repeating data. That is the case in which it could wrongly inherit the repeat.
    HSound loop = SndPlay(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Settle();
    HSound once = SndPlay(name.c_str(), SND_TYPE_EFFECT);
    Settle();
    ASSERT_EQ(SndGetStat(1), 2u);
    // 500 frames of 100 ms make 50 seconds, past the end of the 40-second file. The one-shot must
    // be over by then, while the loop has gone round and is still alive.
    for (u32 ms = 0; ms < 50000; ms += 100)
        Frame(100);
    EXPECT_EQ(SndIsAlive(once), 0u);
    EXPECT_EQ(SndIsAlive(loop), 1u);
    HandleClose(loop);
    HandleClose(once);
}

TEST_F(SndApi, ALongFileThatYieldsNoStreamBecomesAbsent) {
    Start();
    // 300000 bytes are enough to be handled as a long file, but hold no audio, so the stream task
    // finds nothing to play.
    std::ofstream(Path("noise.mp3"), std::ios::binary) << std::string(300000, 'x');
    const std::u16string name = WidePath("noise.mp3");
    HSound first = SndPlay(name.c_str(), SND_TYPE_MUSIC);
    Settle();
    EXPECT_EQ(SndIsAlive(first), 0u);
    // No frame follows this play, so the checks see what the call itself left behind: nothing
    // pending, no stream and no bytes.
    HSound second = SndPlay(name.c_str(), SND_TYPE_MUSIC);
    EXPECT_EQ(SndIsAlive(second), 0u) << "fails at once, without another stream task";
    EXPECT_EQ(SndCacheGetPendingCount(), 0u);
    EXPECT_EQ(SndGetStat(1), 0u);
    EXPECT_EQ(SndCacheGetBytes(), 0u);
    HandleClose(first);
    HandleClose(second);
}

TEST_F(SndApi, EnvelopesReachTheDeviceAtTheEnvelopePeriod) {
    Start();
    SndPlayInfo info{};
    // The sound loops because the file's 0.3 seconds are shorter than the 400 ms of the envelope.
    // The keys lead from 0 at the start to -1000 at 400 ms.
    info.flags = SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_VOLUME_ENV;
    info.volumeEnvelope.AddKey(0, 0);
    info.volumeEnvelope.AddKey(-1000, 400);
    HSound sound = SndPlayInfoPlay(File("env.mp3").c_str(), info);
    Settle();
    CSoundImp* imp = SoundOf(sound);
    ASSERT_TRUE(imp && imp->GetBuffer());
    const size_t before = m_device.Volumes(imp->GetBuffer()).size();
    Frame(20);  // below the 40 ms period of quality 2: nothing sent
    EXPECT_EQ(m_device.Volumes(imp->GetBuffer()).size(), before);
    Frame(20);
    // The envelope is added to the attenuation of the type. After two frames of 20 ms it stands at
    // -1000 * 40 / 400 = -100.
    const i32 type = SndGetTypeAttenuation(SND_TYPE_EFFECT);
    EXPECT_EQ(m_device.Volumes(imp->GetBuffer()).back(), type - 100) << "40 of 400 ms";
    // 30 frames of 20 ms add 600 ms, well past the last key, so the volume rests at that key's
    // value and the envelope is switched off.
    Frames(30, 20);
    EXPECT_EQ(m_device.Volumes(imp->GetBuffer()).back(), type - 1000);
    EXPECT_FALSE(imp->m_info.flags & SND_FLAG_VOLUME_ENV) << "cleared after the last key";
    HandleClose(sound);
}

TEST_F(SndApi, AScriptFileBecomesAScriptEntryAndItsSoundRunsFromTheScriptQueue) {
    Start();
    // The type given to the RIFF marks the file as a script. One chunk with four bytes is enough,
    // as nothing here looks into its contents.
    HRiff riff = RiffCreate(SND_CACHE_SCRIPT_TYPE);
    TArray<u8>* chunk = RiffChunkWriteBegin(riff, 1);
    for (u8 b : {1, 2, 3, 4})
        chunk->Add(b);
    RiffChunkWriteEnd(riff, 1);
    TArray<u8> bytes;
    RiffSave(riff, &bytes);
    HandleClose(riff);
    std::ofstream(Path("script.bin"), std::ios::binary).write((const char*)bytes.m_data, bytes.Count());

    HSound sound = SndPlay(WidePath("script.bin").c_str(), SND_TYPE_EFFECT);
    // Reading the file is driven by the queue and the pending step alone. A whole frame would also
    // run the script, which would end the sound before it could be seen waiting. The loop stops
    // early if the sound dies, and after 10000 rounds at the latest.
    for (int i = 0; i < 10000 && !SndGetStat(2) && SndIsAlive(sound); ++i) {
        SndTestRunQueue();
        SndCachePendingStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(SndGetStat(2), 1u) << "a scripted sound waits in the script queue";
    EXPECT_EQ(SndCacheGetBytes(), bytes.Count()) << "the script's bytes count in the cache";
    EXPECT_EQ(m_device.SoundCount(), 0u) << "a script is not decoded";

    // A re-start keeps the scripted sound and the script's entry and drops the audio.
    HSound loop = SndPlay(File("loop.mp3").c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    // Settle() would run frames and with them the script, so the loop's file is brought in by the
    // same two steps until nothing is pending.
    for (int i = 0; i < 10000 && SndCacheGetPendingCount(); ++i) {
        SndTestRunQueue();
        SndCachePendingStep();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(SndIsAlive(loop));
    ASSERT_EQ(SndCacheGetEntryCount(), 2u);
    // Forcing stereo re-starts the sound on another device. The loop's decoded buffer belonged to
    // the old one, so the loop ends and its entry goes. The script holds no device data and
    // survives, which brings the count back to one entry and the script's bytes.
    SndSetForceStereo(1);
    EXPECT_EQ(SndGetDevice(), &m_fmod);
    EXPECT_EQ(SndIsAlive(loop), 0u);
    EXPECT_TRUE(SndIsAlive(sound));
    EXPECT_EQ(SndGetStat(2), 1u);
    EXPECT_EQ(SndCacheGetEntryCount(), 1u);
    EXPECT_EQ(SndCacheGetBytes(), bytes.Count());
    HandleClose(loop);

    Frame();  // the script runs (and, with no interpreter yet, ends)
    EXPECT_EQ(SndGetStat(2), 0u);
    EXPECT_EQ(SndIsAlive(sound), 0u);
    HandleClose(sound);
}

// ---- Sound objects -----------------------------------------------------------------------------

TEST_F(SndApi, AFullQueueRefusesAnEqualClassAndEvictsALowerHead) {
    Start();
    const std::u16string loop = File("loop.mp3"), plain = File("plain.mp3");
    std::vector<HSound> handles;
    for (int i = 0; i < 255; ++i)
        handles.push_back(SndPlay(loop.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING));  // class 6
    Settle();
    ASSERT_EQ(SndSoundQueuedCount(), 255u);
    // A class-0 sound waiting for its file is the head of 256 queued sounds.
    HSound waiting = SndPlay(plain.c_str(), SND_TYPE_BACKGROUND);
    ASSERT_EQ(SndSoundQueuedCount(), 256u);
    // The loop file is already decoded, so this play is settled within the call. The queue is full
    // and its head is class 0 against the new sound's 6, so the head is thrown out and the count
    // stays at 256.
    HSound extra = SndPlay(loop.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    EXPECT_TRUE(SndIsAlive(extra));
    EXPECT_EQ(SndIsAlive(waiting), 0u) << "the lower head made room";
    EXPECT_EQ(SndSoundQueuedCount(), 256u);
    // Now the head is class 6: an equal class is refused.
    HSound refused = SndPlay(loop.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    EXPECT_EQ(SndIsAlive(refused), 0u);
    EXPECT_EQ(SndSoundQueuedCount(), 256u);
    // 255 loops and the extra one make 256. The evicted sound was still waiting for its file and
    // the refused one was not started, so neither reached the device.
    EXPECT_EQ(Plays(), 256u);
    handles.push_back(waiting);
    handles.push_back(extra);
    handles.push_back(refused);
    for (HSound h : handles)
        HandleClose(h);
    EXPECT_EQ(SndSoundQueuedCount(), 0u) << "closing a loop's handle stops it";
    // The evicted sound's file may still be on its way, so its entry is allowed to finish before
    // the API is stopped.
    Settle();
}

TEST_F(SndApi, LoopingThreeDSoundsAreVoicedNearestFirstPerCategory) {
    // Two voices per category for five sounds each, so the choice has to be made within each
    // category and not over the ten sounds together.
    LoadCategories("[default]\nMinSounds=1000\nMaxSounds=1000\n[red]\nMinSounds=2\nMaxSounds=2\n"
                   "[blue]\nMinSounds=2\nMaxSounds=2\n");
    Start();
    const std::u16string name = File("hum.mp3");
    struct Placed {
        HSound handle;
        u32    category;
        f32    x;
    };
    std::vector<Placed> placed;
    for (const char* category : {"red", "blue"}) {
        for (int i = 0; i < 5; ++i) {
            SndPlayInfo info{};
            info.flags       = SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_3D | SND_FLAG_CATEGORY;
            info.category    = SndPackName(category);
            // The sounds stand at 100, 200, 300, 400 and 500 along x, with the listener at 0, so
            // the order by distance is plain.
            info.position[0] = 100.0f * (f32)(i + 1);
            placed.push_back({SndPlayInfoPlay(name.c_str(), info), info.category, info.position[0]});
        }
    }
    // Frames of 120 ms, longer than the default 16, so that the voice pass gets its turn while the
    // files settle.
    Settle(120);
    // Holding a voice means being neither virtual nor without a buffer. A handle whose sound is
    // gone counts as unvoiced.
    auto voiced = [&](const Placed& p) {
        CSoundImp* sound = SoundOf(p.handle);
        return sound && !sound->IsVirtual() && sound->GetBuffer() != nullptr;
    };
    for (const Placed& p : placed)
        EXPECT_EQ(voiced(p), p.x <= 200.0f) << p.x;
    EXPECT_EQ(Plays(), 4u);
    // The listener moves to the far end: the two farthest of each category take the voices.
    m_listener[0] = 600.0f;
    Frames(3, 120);
    for (const Placed& p : placed)
        EXPECT_EQ(voiced(p), p.x >= 400.0f) << p.x;
    EXPECT_EQ(Plays(), 8u);
    for (const Placed& p : placed)
        HandleClose(p.handle);
}

// A looping positioned play with no data to sound (its file missing) stays virtual: the voice of
// its category goes to the next nearest, and it holds no place in the playing queue.
TEST_F(SndApi, ALoopingPositionedPlayWithoutDataLeavesItsVoiceToTheNext) {
    LoadCategories("[default]\nMinSounds=1\nMaxSounds=1\n");
    Start();
    const std::u16string hum = File("hum.mp3"), absent = WidePath("absent.mp3");
    const f32 nearer[3] = {100, 0, 0}, farther[3] = {200, 0, 0};
    // The sound without a file is the nearer one, so by distance alone it would win the category's
    // single voice. It stays alive but virtual, whereas a one-shot play of a missing file ends.
    HSound missing = SndPlay3d(absent.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING, nearer, 0);
    HSound heard   = SndPlay3d(hum.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING, farther, 0);
    Settle(120);
    Frames(2, 120);
    EXPECT_EQ(Plays(), 1u) << "the farther loop takes the category's one voice";
    EXPECT_EQ(SndSoundQueuedCount(), 1u);
    ASSERT_TRUE(SndIsAlive(missing));
    EXPECT_TRUE(SoundOf(missing)->IsVirtual());
    HandleClose(missing);
    HandleClose(heard);
}

// Looping positioned sounds hold no voice while out of reach, so nothing else bounds them: a sound
// script that plays a looping positioned child on every run made more for as long as it ran. Past
// the limit such a play is not started, with an Error line.
TEST_F(SndApi, LoopingThreeDSoundsPastTheLimitAreNotStarted) {
    Start();
    const std::u16string name = File("hum.mp3");
    // A million units away is far beyond the reach of 19200, so none of these loops gets a voice
    // and the limit on their number is what gets tested.
    const f32            far[3] = {1.0e6f, 0, 0};
    std::vector<HSound>  handles;
    handles.push_back(SndPlay3d(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING, far, 0));
    // The first play is settled alone, so that the many that follow find the file loaded and
    // succeed or fail within the call.
    Settle();
    while (handles.size() < SND_MAX_LOOPING_3D_SOUNDS + 2)
        handles.push_back(SndPlay3d(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING, far, 0));
    // With a limit of N, handles 0 to N - 1 have a sound. The loop above makes two more, and N and
    // N + 1 must both be refused.
    EXPECT_EQ(SndIsAlive(handles[SND_MAX_LOOPING_3D_SOUNDS - 1]), 1u);
    EXPECT_EQ(SndIsAlive(handles[SND_MAX_LOOPING_3D_SOUNDS]), 0u);
    EXPECT_EQ(SndIsAlive(handles.back()), 0u);
    EXPECT_FALSE(g_sndErrors.empty());
    HandleClose(handles[0]);
    handles.push_back(SndPlay3d(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING, far, 0));
    EXPECT_EQ(SndIsAlive(handles.back()), 1u) << "a place freed is taken again";
    // Starts at 1 because the first handle was closed above to free its place.
    for (size_t i = 1; i < handles.size(); ++i)
        HandleClose(handles[i]);
}

TEST_F(SndApi, OneShotThreeDSoundsOutOfRangeAreDroppedAndStereoPlaysUnpositioned) {
    Start();
    const std::u16string mono = File("mono.mp3"), stereo = File("stereo.mp3", 2);
    // 19201 units, one past the reach: a one-shot there is dropped for good rather than kept
    // virtual like a loop.
    const f32 far[3]  = {40.0f * 480.0f + 1.0f, 0, 0};
    const f32 near[3] = {10.0f, 0, 0};
    HSound out = SndPlay3d(mono.c_str(), SND_TYPE_EFFECT, far, 0);
    HSound two = SndPlay3d(stereo.c_str(), SND_TYPE_EFFECT, near, 0);
    Settle();
    EXPECT_EQ(SndIsAlive(out), 0u);
    ASSERT_TRUE(SndIsAlive(two));
    ASSERT_EQ(Plays(), 1u);
    // The index of the buffer that was played is not known, so all of them are looked through. The
    // assertion of one play before this makes sure there is one to find. The stereo sound was
    // started as positioned, yet its play flags must not say so.
    for (size_t i = 0; i < m_device.SoundCount(); ++i) {
        if (m_device.Snapshot(i).played) {
            EXPECT_FALSE(m_device.Snapshot(i).playFlags & SND_FLAG_3D);
        }
    }
    HandleClose(out);
    HandleClose(two);
}

TEST_F(SndApi, ATimedLoopIsReapedOnceItsTimeHasPassed) {
    Start();
    SndPlayInfo info{};
    info.flags      = SND_TYPE_EFFECT | SND_FLAG_TIMED_LOOP;
    info.loopTimeMs = 3000;
    HSound sound = SndPlayInfoPlay(File("timed.mp3").c_str(), info);
    Settle();
    ASSERT_TRUE(SndIsAlive(sound));
    // The clock is read after settling, so the sound may have started slightly earlier. The checks
    // at 2900 and 3200 ms keep clear of the 3000 ms limit on both sides.
    const u32 started = g_sndNow;
    while (g_sndNow - started < 2900)
        Frame(100);
    EXPECT_TRUE(SndIsAlive(sound)) << "the device still loops it";
    Frames(3, 100);
    EXPECT_EQ(SndIsAlive(sound), 0u);
    HandleClose(sound);
}

TEST_F(SndApi, ClosingALoopsHandleStopsItAndDetachKeepsIt) {
    Start();
    const std::u16string name = File("loop.mp3");
    HSound a = SndPlay(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    HSound b = SndPlay(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Settle();
    ASSERT_EQ(SndGetStat(0), 2u);
    HandleClose(a);
    EXPECT_EQ(SndGetStat(0), 1u);
    // Detaching parts the handle from its sound: the handle then reports no sound, and closing it
    // leaves the loop playing. Without a handle it is SndStopAll that ends it here.
    SndDetach(b);
    EXPECT_EQ(SndIsAlive(b), 0u);
    HandleClose(b);
    EXPECT_EQ(SndGetStat(0), 1u);
    SndStopAll(0);
    EXPECT_EQ(SndGetStat(0), 0u);
}

// The class comes from the flags alone, so no device or fixture is needed. Looping outweighs the
// type: a looping background sound is class 6, a plain one class 0. The important flag lifts both
// an effect (1) and a background sound (0) to class 2.
TEST(SndSoundPriority, ClassesFromTheFlags) {
    struct Row {
        u32 flags, cls;
    } rows[] = {
        {SND_FLAG_LOOPING | SND_TYPE_BACKGROUND, 6}, {SND_TYPE_DIALOG, 5}, {SND_TYPE_MUSIC | SND_FLAG_IMPORTANT, 4},
        {SND_TYPE_UI, 3}, {SND_TYPE_EFFECT | SND_FLAG_IMPORTANT, 2}, {SND_TYPE_BACKGROUND | SND_FLAG_IMPORTANT, 2},
        {SND_TYPE_EFFECT, 1}, {SND_TYPE_BACKGROUND, 0},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SndSoundPriorityClass(row.flags), row.cls) << std::hex << row.flags;
}

TEST_F(SndApi, OnTheSilentDeviceAOneShotEndsAfterItsLengthAndZeroDistanceUsesTheDefault) {
    // A null in the fourth place brings back the built-in silent device, whose sounds run for
    // their length and end.
    SndTestSetDevices({&m_fmod, &m_ds, &m_openAL, nullptr});  // the real silent device
    Start(SND_DEVICE_MUTE);
    ASSERT_EQ(SndGetDevice(), SndGetMuteDevice());
    const f32 at[3] = {5, 0, 0};
    HSound sound = SndPlay3d(File("short.mp3", 1, 0.3).c_str(), SND_TYPE_EFFECT, at, 0.0f);
    Settle();
    ASSERT_TRUE(SndIsAlive(sound));
    EXPECT_FALSE(SoundOf(sound)->m_info.flags & SND_FLAG_DISTANCE) << "distance 0: the device's default";
    // Frames of 16 ms pass the 200 ms mark at 208, still inside the file's 300 ms. Going on to 700
    // leaves ample time for the sound to end and for a later frame to reap it.
    const u32 started = g_sndNow;
    while (g_sndNow - started < 200)
        Frame();
    EXPECT_TRUE(SndIsAlive(sound)) << "still playing after 200 ms";
    while (g_sndNow - started < 700)
        Frame();
    EXPECT_EQ(SndIsAlive(sound), 0u) << "ended and reaped";
    HandleClose(sound);
}

TEST_F(SndApi, ResetDefaultsRestoresVolumesQualityAndSwitches) {
    Start();
    // Each of these settings is moved away from its default first, so the checks below can tell a
    // restored value from one that was never changed.
    SndSetTypeVolume(SND_TYPE_UI, 0.1f);
    SndSetQuality(4);
    SndSetGlobalFocus(1);
    SndSetForceStereo(1);  // re-starts on FMOD
    SndResetDefaults();
    EXPECT_EQ(SndGetTypeAttenuation(SND_TYPE_UI), SndVolumeToAttenuation(0.8f));
    EXPECT_EQ(SndGetQuality(), 2u);
    EXPECT_EQ(SndGetMaxSounds(), 44u);
    EXPECT_EQ(SndGetGlobalFocus(), 0u);
    EXPECT_EQ(SndGetForceStereo(), 0u);
    EXPECT_EQ(SndGetEax(), 0u);

    // Hardware 3-D switched off re-starts in the software mode: FMOD, not DirectSound.
    SndSetHardware3d(1);
    ASSERT_EQ(SndGetDevice(), &m_ds);
    SndResetDefaults();
    EXPECT_EQ(SndGet3dMode(), 2u);
    EXPECT_EQ(SndGetDevice(), &m_fmod);
}

TEST_F(SndApi, StopWithAFadeHandsTheBufferToAFadeTask) {
    Start();
    HSound sound = SndPlay(File("fade.mp3").c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Settle();
    // The buffer's address is kept here because after SndStop the handle no longer leads to the
    // sound, while the fade goes on working on this buffer.
    SndDeviceSound* buffer = SoundOf(sound)->GetBuffer();
    ASSERT_TRUE(buffer);
    SndTestCollectNow();  // the finished decode task lets its reference go
    // The count is taken after the collection; otherwise the decode task's reference would be
    // dropped during the fade and upset the comparison.
    const i32 refs = m_device.Refs(buffer);
    SndStop(sound, 300);
    EXPECT_EQ(SndIsAlive(sound), 0u);
    EXPECT_EQ(m_device.Refs(buffer), refs) << "the fade holds the sound's reference";
    // 25 frames of 16 ms make 400 ms, more than the fade's 300. The last volume is silence, and
    // once the finished task is collected the count is one lower.
    Frames(25, 16);
    EXPECT_EQ(m_device.Volumes(buffer).back(), SND_VOLUME_SILENT);
    SndTestCollectNow();
    EXPECT_EQ(m_device.Refs(buffer), refs - 1) << "released once faded and collected";
    HandleClose(sound);
}

TEST_F(SndApi, OwnVolumeAndPositionOfAPlayingSound) {
    Start();
    const std::u16string name = File("own.mp3");
    const f32 at[3] = {10, 0, 0};
    HSound moving = SndPlay3d(name.c_str(), SND_TYPE_EFFECT | SND_FLAG_MOVING, at, 0);
    HSound fixed  = SndPlay3d(name.c_str(), SND_TYPE_EFFECT, at, 0);
    Settle();
    ASSERT_TRUE(SndIsAlive(moving) && SndIsAlive(fixed));
    SndSetVolume(moving, 0.5f);
    // Half volume is 20 * log10(0.5), about -6.02 dB, or -602 in hundredths of a decibel, added to
    // the attenuation of the type.
    EXPECT_EQ(m_device.Volumes(SoundOf(moving)->GetBuffer()).back(), SndGetTypeAttenuation(SND_TYPE_EFFECT) - 602);
    const f32 near[3] = {20, 0, 0}, far[3] = {40, 0, 0};
    // The rows build on each other. From 10 to 20 the squared distance is 100, under the threshold
    // of 576, so 10 is kept. The next move is measured from that 10: 30 squared is 900, so 40 is
    // stored. The sound without the moving flag keeps its place whatever it is told.
    struct Row {
        HSound     sound;
        const f32* to;
        f32        x;
    } rows[] = {{moving, near, 10}, {moving, far, 40}, {fixed, far, 10}};  // 100 < 576: kept
    for (const Row& row : rows) {
        // The result says that there is a sound behind the handle, not that the position was
        // taken: it is 1 for the two rows that leave the position alone as well.
        EXPECT_EQ(SndSetPosition(row.sound, row.to), 1u);
        EXPECT_EQ(SoundOf(row.sound)->m_info.position[0], row.x);
    }
    SndStop(fixed, 0);
    EXPECT_EQ(SndSetPosition(fixed, at), 0u) << "no sound behind the handle";
    HandleClose(moving);
    HandleClose(fixed);
}

// ---- Listener, volumes, quality -----------------------------------------------------------------

TEST_F(SndApi, AMovedListenerReachesTheDeviceOnlyPastTheThreshold) {
    Start();
    Frames(10, 120);
    // Updates go on while the listener stands still, so a small move shows in the position sent
    // and not in the number of updates. A move of 23 leaves the old 0 in them, while 25 squared is
    // 625 and passes the threshold of 576.
    const size_t before = m_device.listenerUpdates.size();
    m_listener[0] = 23.0f;  // 529 < 576 at quality 2
    Frames(2, 120);
    EXPECT_EQ(m_device.listenerUpdates.back()[0], 0.0f);
    m_listener[0] = 25.0f;
    Frames(2, 120);
    EXPECT_EQ(m_device.listenerUpdates.back()[0], 25.0f);
    EXPECT_GT(m_device.listenerUpdates.size(), before) << "the listener is sent at each interval";
}

TEST_F(SndApi, ATurnedListenerReachesTheDeviceOnlyPastTheThreshold) {
    Start();
    Frames(10, 120);
    // Each turn is measured from the front the device last got: half a turn and 13 degrees are
    // sent, 10 degrees are not.
    struct Row {
        f32  degrees;
        bool sent;
    } rows[] = {{180.0f, true}, {10.0f, false}, {13.0f, true}};
    for (const Row& row : rows) {
        const f32 a      = row.degrees * 3.14159265f / 180.0f;
        // Turns the front about the z axis by the row's angle, starting from the present front.
        const f32 fwd[3] = {m_front[0] * std::cos(a) - m_front[1] * std::sin(a),
                            m_front[0] * std::sin(a) + m_front[1] * std::cos(a), 0.0f};
        m_front[0] = fwd[0];
        m_front[1] = fwd[1];
        Frames(2, 120);
        const std::array<float, 6> last = m_device.listenerUpdates.back();
        // Elements 3 to 5 of an update are the front; z is 0 and left out. For unit vectors the
        // dot product is the cosine of the angle between them: close to 1 if the turn was sent,
        // about 0.985 if the device is still 10 degrees behind.
        const f32 dot = last[3] * fwd[0] + last[4] * fwd[1];
        EXPECT_EQ(dot > 0.9999f, row.sent) << row.degrees << " degrees";
        if (!row.sent) {  // the device keeps the old front: undo the small turn
            m_front[0] = last[3];
            m_front[1] = last[4];
        }
    }
}

TEST_F(SndApi, TypeVolumesQualityAndFocus) {
    Start();
    // By the logarithm 0.005 would be about -4602, but so small a volume is taken as full silence,
    // -10000. At the other end 2.0 is cut to 1.0, which gives 0.
    SndSetTypeVolume(1, 0.005f);
    EXPECT_EQ(SndGetTypeAttenuation(1), -10000);
    SndSetTypeVolume(1, 2.0f);
    EXPECT_EQ(SndGetTypeAttenuation(1), 0);
    // Values outside 0 to 4 are brought to the nearer end. The last row leaves quality 2 in force
    // for the rest of the test.
    struct Row {
        i32 set;
        u32 stored;
    } rows[] = {{7, 4}, {-3, 0}, {3, 3}, {2, 2}};
    for (const Row& row : rows) {
        SndSetQuality(row.set);
        EXPECT_EQ(SndGetQuality(), row.stored) << row.set;
    }

    HSound sound = SndPlay(File("focus.mp3").c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Settle();
    ASSERT_EQ(Plays(), 1u);
    // The search has no bound of its own; the assertion of one play just above guarantees that it
    // ends.
    size_t index = 0;
    while (!m_device.Snapshot(index).played)
        ++index;
    SndSetAppFocus(0);
    EXPECT_EQ(m_device.Snapshot(index).volumes.back(), -10000);
    SndSetAppFocus(1);
    EXPECT_EQ(m_device.Snapshot(index).volumes.back(), 0);
    // With global focus on, losing the application's focus no longer mutes: the last volume stays
    // 0 instead of falling to -10000 as it did before.
    SndSetGlobalFocus(1);
    SndSetAppFocus(0);
    EXPECT_EQ(m_device.Snapshot(index).volumes.back(), 0);
    // A fade of the type reaches the sound at the envelope period.
    SndFadeTypeVolume(1, 0.5f, 0);
    Frames(4);
    EXPECT_EQ(m_device.Snapshot(index).volumes.back(), -602);
    HandleClose(sound);
}

TEST_F(SndApi, KeysAndCallbacks) {
    // There is no Start here: keys and callbacks work without a device. A key that was never set
    // reads as 0.
    EXPECT_EQ(SndSetKeyValue(0x1234, 7), 7u);
    EXPECT_EQ(SndGetKeyValue(0x1234), 7u);
    EXPECT_EQ(SndGetKeyValue(0x4321), 0u);
    // The music mode key is a special one: setting it returns 0 instead of the value, though the
    // value is stored and SndGetMusicMode reads it back.
    EXPECT_EQ(SndSetKeyValue(SND_KEY_MUSIC_MODE, 3), 0u);
    EXPECT_EQ(SndGetMusicMode(), 3u);
    SndSetMusicState(5, 9);
    EXPECT_EQ(SndGetMusicMode(), 5u);
    EXPECT_EQ(SndGetKeyValue(SND_KEY_MUSIC_TRACK), 9u);
    // A static, because the lambda is passed without captures. It begins at 0, so the call with
    // the unregistered key 0x98 can be seen to do nothing, and the value 42 given at registration
    // is what the callback receives.
    static u32 s_called;
    SndRegisterCallback([](u32 value) { s_called = value; }, 0x99, 42);
    SndInvokeCallback(0x98);
    EXPECT_EQ(s_called, 0u);
    SndInvokeCallback(0x99);
    EXPECT_EQ(s_called, 42u);
    SndUnregisterCallback(0x99);
    // Put back to 0 so that a callback still registered would show itself by writing 42 again.
    s_called = 0;
    SndInvokeCallback(0x99);
    EXPECT_EQ(s_called, 0u);
}

}  // namespace
