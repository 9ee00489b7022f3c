// The decode thread's tasks on the recording device, the queue run by the test, except where the
// thread itself is under test.
#include "SndThreadTestUtil.h"

#include "Engine/Sound/Artistry/SndArtistryTest.h"
#include "Engine/Sound/SndFilter.h"

#include "Base/Os/OsReg.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The time in milliseconds that the fade test's clock returns; the test moves it by hand.
u32 g_now;

// Gives each test a fresh recording device and a queue that moves only when the test runs it, so
// the state between two steps can be checked exactly. TearDown adds checks to every test: no
// device fault and no buffer left alive.
class SndThread : public ::testing::Test {
protected:
    // The device and the manual mode are set before the start, so that the start already finds
    // them.
    void SetUp() override {
        SndTestSetDevice(&m_device);
        SndTestSetManualThread(true);
        SndThreadStart();
    }
    // The stop comes first, while the device is still set, because destroying the remaining tasks
    // releases their buffers. Only after that can the live count be expected to be 0.
    void TearDown() override {
        SndThreadStop();
        SndTestSetManualThread(false);
        SndTestSetDevice(nullptr);
        // Done for every test, so a clock set by one does not carry over into the next.
        SndTestSetClock(nullptr);
        for (const std::string& fault : m_device.Faults())
            ADD_FAILURE() << fault;
        EXPECT_EQ(m_device.LiveCount(), 0) << "every buffer is released";
    }

    SndRecordDevice m_device;
};

// The limit is 262144 bytes: exactly that many are decoded whole, one more is streamed. Above the
// limit, AMP counts that are not zero together with a looping flag force a whole decode; with zero
// counts the loop streams as usual.
TEST(SndShouldStream, SizeAndAmpCountsChooseBetweenStreamAndWholeDecode) {
    const std::vector<uint8_t> plain(300000, 0);
    std::vector<uint8_t>       amp = SndWithAmp(plain, 1105, 1000);
    std::vector<uint8_t>       ampZero = SndWithAmp(plain, 0, 0);
    struct Row {
        const uint8_t* data;
        u32            size, flags, streams;
    } rows[] = {
        {plain.data(), 200000, 0, 0},
        {plain.data(), 300000, 0, 1},
        {plain.data(), 262144, 0, 0},
        {plain.data(), 262145, 0, 1},
        {plain.data(), 300000, SND_FLAG_LOOPING, 1},
        {amp.data(), 300000, 0, 1},
        {amp.data(), 300000, SND_FLAG_LOOPING, 0},
        {amp.data(), 300000, SND_FLAG_TIMED_LOOP, 0},
        {amp.data(), 262144, 0, 0},
        {ampZero.data(), 300000, SND_FLAG_LOOPING, 1},
    };
    for (const Row& row : rows)
        EXPECT_EQ(SndShouldStream(row.data, row.size, row.flags), row.streams)
            << row.size << " bytes, flags " << row.flags << ", header " << (row.data != plain.data());
}

// A whole decode equals libmpg123's PCM of the same file less the AMP header's samples.
TEST_F(SndThread, DecodedBufferIsTheReferencePcmTrimmed) {
    struct Row {
        u32 rate, channels, kbps, leading, trailing;
        bool header;
    } rows[] = {
        {22050, 1, 32, 0, 0, false},
        {44100, 2, 128, 0, 0, false},
        {44100, 2, 128, 1105, 1000, true},
        {16000, 1, 24, 576, 1, true},
        // counts whose bytes form a frame header (FF FB 00 00: MPEG-1, 44.1 kHz, free format)
        {44100, 2, 128, 0xFBFF, 1000, true},
        {44100, 2, 128, 1105, 0xFBFF, true},
    };
    for (const Row& row : rows) {
        // Rate and channels form one number in the failure trace: 44100 Hz stereo shows as 441002.
        SCOPED_TRACE(row.rate * 10 + row.channels);
        const std::vector<uint8_t> mp3 = SndTestFile(row.rate, row.channels, 2.0, row.kbps);
        ASSERT_FALSE(mp3.empty());
        std::vector<int16_t> reference;
        ASSERT_TRUE(Mp3DecodeReference(mp3, &reference));
        // The reference is decoded from the file without the header, so the trimming has to be
        // applied to it below.
        const std::vector<uint8_t> file = row.header ? SndWithAmp(mp3, row.leading, row.trailing) : mp3;
        SndFilter*  filter = SndFilterCreate(SND_FILTER_LEVEL);
        HDecodeTask task   = SndDecodeStart(nullptr, file.data(), (u32)file.size(), 0, filter);
        // A decode counts from its start until its finished task is collected, which is why the
        // count is still 1 here and is checked for 0 only after the collection below.
        EXPECT_EQ(SndThreadGetDecodeCount(), 1u);
        SndDeviceSound* buffer = nullptr;
        u32             bytes  = 0;
        SndWaveFormat   format{};
        ASSERT_TRUE(SndTestPollDone(&task, &buffer, &bytes, &format));
        // A whole decode is over once it has delivered: the poll clears the handle, so there is
        // nothing to close.
        EXPECT_EQ(task, nullptr);
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(format.samplesPerSec, row.rate);
        EXPECT_EQ(format.channels, row.channels);

        const std::vector<uint8_t> ours = m_device.Bytes(buffer);
        EXPECT_EQ(ours.size(), bytes);
        // The counts are of single samples: a stereo buffer ends at the last whole sample pair.
        const size_t first = row.leading, last = reference.size() - row.trailing;
        // Dividing and multiplying by blockAlign cuts a half pair. If 100000 stereo samples lose
        // 1105 and 1000, 97895 remain, or 195790 bytes; with a blockAlign of 4 the buffer holds
        // 195788.
        ASSERT_EQ(ours.size(), (last - first) * 2 / format.blockAlign * format.blockAlign);
        size_t overOne = 0;
        int    maxDiff = 0;
        for (size_t i = 0; i < ours.size() / 2; ++i) {
            int16_t sample;
            // Copied out because the buffer is a plain byte array, not an array of int16_t.
            memcpy(&sample, ours.data() + i * 2, 2);
            const int diff = std::abs(sample - reference[first + i]);
            overOne += diff > 1;
            maxDiff = std::max(maxDiff, diff);
        }
        // Two decoders may round differently, so no sample may be off by more than 2, and at most
        // one in a thousand by more than 1.
        EXPECT_LE(maxDiff, 2);
        EXPECT_LE(overOne * 1000, last - first);

        f32 level = 0;
        filter->GetLevel(&level);
        EXPECT_GT(level, 0.0f) << "the filter saw the decoded PCM";
        filter->Release();
        // The poll passed the buffer's reference to the caller, so the test has to release it.
        m_device.ReleaseSound(buffer);
        SndTestCollectNow();
        EXPECT_EQ(SndThreadGetDecodeCount(), 0u);
    }
}

// Each input ends as done without a buffer, for a different reason: no frames, a header with no
// audio behind it, counts far beyond the data, and a leading count that uses up every sample.
TEST_F(SndThread, DecodesThatYieldNothingGiveNoBuffer) {
    const std::vector<uint8_t> mp3 = SndTestFile(22050, 1, 0.5, 32);
    const std::vector<uint8_t> noise(5000, 0x5A);
    const std::vector<uint8_t> headerOnly = SndWithAmp({}, 0, 0);
    // counts beyond the decoded samples: nothing is left
    const std::vector<uint8_t> overTrimmed = SndWithAmp(mp3, 0xFFFFFFF0u, 0xFFFFFFF0u);
    // Half the byte count is the number of 16-bit samples, so the leading count alone leaves
    // nothing.
    const std::vector<uint8_t> exactTrim   = SndWithAmp(mp3, (u32)(SndOurPcm(mp3).size() / 2), 0);
    const std::vector<uint8_t>* files[] = {&noise, &headerOnly, &overTrimmed, &exactTrim};
    for (const std::vector<uint8_t>* file : files) {
        HDecodeTask     task   = SndDecodeStart(nullptr, file->data(), (u32)file->size(), 0, nullptr);
        // The outputs start with a wrong pointer and a wrong size, so the checks below prove that
        // the poll overwrites them even when there is no result.
        SndDeviceSound  stale;
        SndDeviceSound* buffer = &stale;
        u32             bytes  = 7;
        SndWaveFormat   format{};
        ASSERT_TRUE(SndTestPollDone(&task, &buffer, &bytes, &format));
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(bytes, 0u);
        EXPECT_EQ(task, nullptr);
    }
    // The device was never asked for a buffer, rather than given one that was then released.
    EXPECT_EQ(m_device.SoundCount(), 0u);

    // The file itself is good here, so the missing buffer can only come from the device.
    m_device.failCreate = true;  // a device that makes no buffer
    HDecodeTask     task   = SndDecodeStart(nullptr, mp3.data(), (u32)mp3.size(), 0, nullptr);
    SndDeviceSound* buffer = nullptr;
    u32             bytes  = 0;
    SndWaveFormat   format{};
    ASSERT_TRUE(SndTestPollDone(&task, &buffer, &bytes, &format));
    EXPECT_EQ(buffer, nullptr);
    SndTestCollectNow();
    EXPECT_EQ(SndThreadGetDecodeCount(), 0u);
}

// The cursor hears the decoded PCM in order, with no gap and no repeat; a single play ends with
// silence and StopLoop, a looping one starts again at the data's start (after an AMP header).
TEST_F(SndThread, StreamPlaysTheWholeFileThroughTheCursor) {
    // The buffer's 152 * 1152 = 175104 bytes hold just under 4 seconds at 44100 bytes a second. So
    // 6 seconds wrap once, and 8.2 seconds, about 361620 bytes, end shortly after the second wrap
    // at 350208.
    struct Row {
        double seconds;
        u32    flags;
        u32    seed;
        bool   amp = false;  // behind an AMP header whose leading count reads FF F3 00 00, a frame header
    } rows[] = {
        {6.0, 0, 1},                     // longer than the buffer: it wraps
        {1.0, 0, 2},                     // shorter: silence fills the rest
        {1.5, SND_FLAG_LOOPING, 3},      // several starts inside one read
        {5.0, SND_FLAG_TIMED_LOOP, 4},
        {1.0, 0, 5, true},
        {1.5, SND_FLAG_LOOPING, 6, true},
        {8.2, 0, 7},                     // ends just past the buffer's second wrap, in a fill's second region
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.seed);
        const std::vector<uint8_t> mp3  = SndTestFile(22050, 1, row.seconds, 32);
        // The expected PCM comes from the file without the header and is not trimmed: a stream
        // skips the header but does not apply its counts.
        const std::vector<uint8_t> file = row.amp ? SndWithAmp(mp3, 0xF3FF, 0) : mp3;
        const std::vector<uint8_t> pcm  = SndOurPcm(mp3);
        ASSERT_FALSE(pcm.empty());
        const bool  loops = row.flags != 0;
        HDecodeTask task  = SndDecodeStart(nullptr, file.data(), (u32)file.size(), row.flags | SND_FLAG_STREAMING, nullptr);
        // A looping stream has no end of its own, so it is heard for three rounds and a little
        // more, which takes in the joins between them. The limit for a single play lies far beyond
        // its end, so StopLoop comes first.
        const SndHeard heard = SndPlayThrough(m_device, &task, loops ? pcm.size() * 3 + 5000 : 1u << 24, row.seed);
        EXPECT_EQ(heard.bufferBytes, 152u * 1152);
        EXPECT_EQ(heard.stopLoop, !loops);
        ASSERT_GE(heard.bytes.size(), pcm.size());
        for (size_t i = 0; i < heard.bytes.size(); ++i) {
            // With 1000 bytes of PCM, byte 1000 must be pcm[0] again in a loop, but silence in a
            // single play.
            const uint8_t expected = loops ? pcm[i % pcm.size()] : i < pcm.size() ? pcm[i] : 0;
            ASSERT_EQ(heard.bytes[i], expected) << "byte " << i << " of " << pcm.size();
        }
        // Closing only lets go of the handle. The stream ends when the queue next runs and is
        // destroyed by the collection, so the next row starts with no task left.
        HandleClose(task);
        SndTestRunQueue();
        SndTestCollectNow();
    }
}

// A frame that cannot be decoded before the data's end (here the channel count changes) ends even
// a looping stream: what came before it plays, then silence.
TEST_F(SndThread, DecoderErrorEndsALoopingStream) {
    // Stereo frames followed directly by mono ones: the frames themselves are good, but the format
    // changes in the middle of the data.
    std::vector<uint8_t> file = SndTestFile(44100, 2, 1.0, 128);
    const std::vector<uint8_t> mono = SndTestFile(44100, 1, 1.0, 64);
    file.insert(file.end(), mono.begin(), mono.end());
    const std::vector<uint8_t> pcm = SndOurPcm(file);  // up to the first mono frame
    // A second of 44.1 kHz stereo is about 176400 bytes, so this makes sure that the stereo part
    // was really decoded before the break.
    ASSERT_GT(pcm.size(), 100000u);
    HDecodeTask task = SndDecodeStart(nullptr, file.data(), (u32)file.size(), SND_FLAG_LOOPING | SND_FLAG_STREAMING, nullptr);
    const SndHeard heard = SndPlayThrough(m_device, &task, 1u << 24, 11);
    // Starting again would only reach the same break, so the looping flag must not keep the stream
    // alive.
    EXPECT_TRUE(heard.stopLoop);
    ASSERT_GE(heard.bytes.size(), pcm.size());
    for (size_t i = 0; i < heard.bytes.size(); ++i)
        ASSERT_EQ(heard.bytes[i], i < pcm.size() ? pcm[i] : 0) << i;
    HandleClose(task);
}

// Three ways for a stream to fail before it can play: no frames in the data, no buffer from the
// device, and a buffer that cannot be locked. In each the poll reports done and clears both the
// buffer and the handle.
TEST_F(SndThread, StreamsWithoutDataOrBufferEnd) {
    const std::vector<uint8_t> file = SndTestFile(22050, 1, 1.0, 32);
    const std::vector<uint8_t> noise(5000, 0x5A);
    struct Row {
        const std::vector<uint8_t>* data;
        bool                        failCreate, failLock;
    } rows[] = {{&noise, false, false}, {&file, true, false}, {&file, false, true}};
    for (const Row& row : rows) {
        m_device.failCreate = row.failCreate;
        m_device.failLock   = row.failLock;
        HDecodeTask task = SndDecodeStart(nullptr, row.data->data(), (u32)row.data->size(), SND_FLAG_STREAMING, nullptr);
        SndDeviceSound* buffer = nullptr;
        u32             bytes  = 0;
        SndWaveFormat   format{};
        ASSERT_TRUE(SndTestPollDone(&task, &buffer, &bytes, &format));
        EXPECT_EQ(buffer, nullptr);
        EXPECT_EQ(task, nullptr);
    }
    // Only the lock failure is still set; the last row already put failCreate back to false.
    m_device.failLock = false;
    // data whose frames all yield nothing (free format): a looping stream ends as a single one
    Mp3EncodeOptions o;
    o.freeFormat = true;
    o.kbps       = 200;
    const std::vector<uint8_t> broken = Mp3Encode(o, Mp3MakeSignal(Mp3Signal::Tone, 44100, 2, 0.5));
    ASSERT_FALSE(broken.empty());
    // A loop that went back to the start whenever the data ran out would never get any PCM from
    // this file, so the stream has to notice that a whole pass gave nothing.
    HDecodeTask task = SndDecodeStart(nullptr, broken.data(), (u32)broken.size(), SND_FLAG_LOOPING | SND_FLAG_STREAMING, nullptr);
    const SndHeard heard = SndPlayThrough(m_device, &task, 1u << 22, 9);
    EXPECT_TRUE(heard.stopLoop);
    // The stream still gets its buffer here, but nothing except silence may be heard from it.
    for (uint8_t b : heard.bytes)
        ASSERT_EQ(b, 0);
    HandleClose(task);
}

// The volume is in hundredths of a decibel: the base plus 2000 * log10 of the share of time left.
// Halfway that is -602, or -1102 from a base of -500; 300 of 400 ms leave a quarter, -1204. At 900
// of 1000 ms the result falls just short of -2000, and at 999 the fade already counts as silent.
TEST_F(SndThread, FadeLowersTheVolumeThenReleasesTheBuffer) {
    // The fade reads its time from g_now, so each row gets an exact elapsed time however slowly
    // the test runs.
    SndTestSetClock([] { return g_now; });
    struct Row {
        u32 fadeMs;
        i32 base;
        u32 at;
        i32 volume;
    } rows[] = {{1000, 0, 500, -602}, {1000, -500, 500, -1102}, {1000, 0, 0, 0}, {400, 0, 300, -1204}, {1000, 0, 900, -1999}, {1000, 0, 999, SND_VOLUME_SILENT}};
    const SndWaveFormat format = {SND_WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.at);
        g_now                  = 10000;
        SndDeviceSound* buffer = m_device.CreateSound(0, format, 100, nullptr);
        SndFadeStart(buffer, row.fadeMs, row.base);
        m_device.ReleaseSound(buffer);  // the fade holds it now
        g_now += row.at;
        SndTestRunQueue();
        // The test has released its own reference, so the one left is the fade's.
        EXPECT_EQ(m_device.Refs(buffer), 1);
        EXPECT_EQ(m_device.Volumes(buffer).back(), row.volume);
        // Exactly the fade's length has passed: the volume goes to silence in this run, but the
        // buffer is released only by the collection, which is why the reference is checked on both
        // sides of it.
        g_now = 10000 + row.fadeMs;
        SndTestRunQueue();
        EXPECT_EQ(m_device.Volumes(buffer).back(), SND_VOLUME_SILENT);
        EXPECT_EQ(m_device.Refs(buffer), 1) << "released when collected";
        SndTestCollectNow();
        EXPECT_EQ(m_device.Refs(buffer), 0);
    }
}

TEST_F(SndThread, CompletionCallbackRunsWhenTheStreamIsDestroyed) {
    const std::vector<uint8_t> file = SndTestFile(22050, 1, 1.0, 32);
    HDecodeTask     task   = SndDecodeStart(nullptr, file.data(), (u32)file.size(), SND_FLAG_STREAMING, nullptr);
    SndDeviceSound* buffer = nullptr;
    u32             bytes  = 0;
    SndWaveFormat   format{};
    // For a stream, done means that the buffer is ready to play. Unlike after a whole decode the
    // handle stays set, because the task goes on filling the buffer.
    ASSERT_TRUE(SndTestPollDone(&task, &buffer, &bytes, &format));
    ASSERT_NE(buffer, nullptr);
    ASSERT_NE(task, nullptr);
    int calls = 0;
    // Setting a callback also asks the stream to end. The call itself comes when the task is
    // destroyed, not here.
    SndDecodeSetCallback(task, [](void* arg) { ++*(int*)arg; }, &calls);
    SndTestRunQueue();  // the stream notices and ends
    SndTestCollectNow();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(m_device.Refs(buffer), 1);  // only ours is left
    // the handle outlived the task: a callback set now runs at once; it polls as done, without
    // buffer, and is closed
    int late = 0;
    SndDecodeSetCallback(task, [](void* arg) { ++*(int*)arg; }, &late);
    EXPECT_EQ(late, 1);
    EXPECT_EQ(calls, 1);
    // Starts as a valid pointer, so the null below proves that the poll wrote it.
    SndDeviceSound* again = buffer;
    EXPECT_EQ(SndDecodePoll(&task, &again, &bytes, &format), 1u);
    EXPECT_EQ(again, nullptr);
    EXPECT_EQ(task, nullptr);
    m_device.ReleaseSound(buffer);
}

// The outside music engine's stream: four seconds of buffer filled from the engine in order,
// StopLoop once it delivers nothing.
TEST_F(SndThread, OutsideMusicStreamsFromTheEngine) {
    // Static because the procs are plain function pointers, and a lambda that captures cannot
    // become one.
    static u32 s_left;
    static u8  s_next;
    static const SndArtistryProcs procs = {
        [] { return 1; }, [] {}, [] {}, [](const void*) { return 1; }, [] {},
        [](SndWaveFormat* f) {
            *f = {SND_WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};
            return 1;
        },
        [](void* buffer, u32 bytes) {
            // At most 3000 bytes a call, so the stream has to ask many times and cope with short
            // reads. Once s_left is 0 the function returns 0, which is the end of the music.
            const u32 n = std::min(std::min(bytes, s_left), 3000u);
            // The low bit is always set, so no music byte is 0 and silence can be told apart. The
            // counter wraps at 256, so byte i of the music is (u8)(i | 1), as checked below.
            for (u32 i = 0; i < n; ++i)
                ((u8*)buffer)[i] = (u8)(s_next++ | 1);
            s_left -= n;
            return n;
        },
        [](SndArtistryStream) { return 0; },
    };
    // Set on each run, because statics would keep the values of an earlier one.
    s_left = 1000000;
    s_next = 0;
    HKEY key = OsRegCreateKey(HKEY_CURRENT_USER, u"Software\\DirectSong", KEY_ALL_ACCESS);
    OsRegSetString(key, u"MusicPath", u"/opt/music");
    SndArtistryTestSetLibrary(&procs);
    // SetUp has already started the thread without this library, so it is restarted once the
    // registry value and the procs are in place.
    SndThreadStop();
    SndThreadStart();  // the engine starts with the thread
    EXPECT_EQ(SndGetMusicEngineState(), SND_ARTISTRY_READY);
    const SndArtistryStream stream = SndArtistryStart(nullptr);
    HDecodeTask             task   = SndOutsideStreamStart(stream);
    const SndHeard          heard  = SndPlayThrough(m_device, &task, 1u << 24, 5);
    // Four seconds at 176400 bytes a second. The million bytes of music are more than that, so the
    // buffer wraps once before the end.
    EXPECT_EQ(heard.bufferBytes, 705600u);
    EXPECT_TRUE(heard.stopLoop);
    ASSERT_GE(heard.bytes.size(), 1000000u);
    for (size_t i = 0; i < heard.bytes.size(); ++i)
        ASSERT_EQ(heard.bytes[i], i < 1000000 ? (u8)(i | 1) : 0) << i;
    HandleClose(task);
    SndTestRunQueue();
    SndTestCollectNow();
    // The stop comes while the procs are still set, since it shuts the engine down through them.
    // Afterwards the library and the registry value are removed, and the thread starts again as
    // SetUp left it.
    SndThreadStop();
    EXPECT_EQ(SndGetMusicEngineState(), SND_ARTISTRY_ABSENT);
    SndArtistryTestSetLibrary(nullptr);
    OsRegDeleteValue(key, u"MusicPath");
    OsRegCloseKey(key);
    SndThreadStart();
}

// The queue is never run, so both tasks are still waiting when the stop destroys them. Their
// handles stay usable: each polls as done and is cleared, which also closes it.
TEST_F(SndThread, StopDestroysEveryTaskWithoutCallbacks) {
    const std::vector<uint8_t> file = SndTestFile(22050, 1, 1.0, 32);
    HDecodeTask decode = SndDecodeStart(nullptr, file.data(), (u32)file.size(), 0, nullptr);
    HDecodeTask stream = SndDecodeStart(nullptr, file.data(), (u32)file.size(), SND_FLAG_STREAMING, nullptr);
    int         calls  = 0;
    SndDecodeSetCallback(stream, [](void* arg) { ++*(int*)arg; }, &calls);
    SndThreadStop();
    // The callback was set but must not run, since a stop is not the end of a play.
    EXPECT_EQ(calls, 0);
    SndDeviceSound* buffer = nullptr;
    u32             bytes  = 0;
    SndWaveFormat   format{};
    EXPECT_EQ(SndDecodePoll(&decode, &buffer, &bytes, &format), 1u);
    EXPECT_EQ(decode, nullptr);
    EXPECT_EQ(SndDecodePoll(&stream, &buffer, &bytes, &format), 1u);
    EXPECT_EQ(buffer, nullptr);
    EXPECT_EQ(SndThreadGetDecodeCount(), 0u);
    // Leaves a started thread for TearDown to stop.
    SndThreadStart();
}

// The thread itself: asleep without tasks, awake for them, ended by a lost device.
TEST(SndDecodeThread, SleepsWithoutTasksAndEndsWhenTheDeviceIsLost) {
    // Not the fixture: the real thread runs here, so the checks rely on waiting and on the count
    // of its passes.
    SndRecordDevice device;
    SndTestSetDevice(&device);
    SndThreadStart();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(SndTestThreadPasses(), 0u);

    const std::vector<uint8_t> file = SndTestFile(22050, 1, 1.0, 32);
    HDecodeTask     task   = SndDecodeStart(nullptr, file.data(), (u32)file.size(), 0, nullptr);
    SndDeviceSound* buffer = nullptr;
    u32             bytes  = 0;
    SndWaveFormat   format{};
    // Waits up to about 10 seconds; the poll returns true as soon as the decode is done.
    for (int i = 0; i < 5000 && !SndDecodePoll(&task, &buffer, &bytes, &format); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(bytes, SndOurPcm(file).size());
    device.ReleaseSound(buffer);
    const u32 passes = SndTestThreadPasses();
    EXPECT_GT(passes, 0u);

    // Set before the task is started, so the thread that the task wakes finds the device already
    // lost.
    device.lost = true;
    HDecodeTask ignored = SndDecodeStart(nullptr, file.data(), (u32)file.size(), 0, nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(SndTestThreadPasses(), passes) << "the thread ended instead of working";
    // The stop is still needed after the thread has ended by itself: it destroys the task that was
    // never worked on, so that its handle polls as done.
    SndThreadStop();
    EXPECT_EQ(SndDecodePoll(&ignored, &buffer, &bytes, &format), 1u);
    EXPECT_EQ(buffer, nullptr);
    // The device is a local, so it is unset before it goes out of scope.
    SndTestSetDevice(nullptr);
    EXPECT_EQ(device.LiveCount(), 0);
}

}  // namespace
