// The OpenAL device on OpenAL Soft's loopback device: levels, pan placement, stream locks and
// queues, refused formats, EFX binding, and room effects through the device's own EAX entry.
#include "Engine/Sound/OpenAL/OpenAL.h"
#include "Engine/Sound/OpenAL/OpenALLibrary.h"
#include "Engine/Sound/OpenAL/OpenALTest.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

#include "Support/SndDeviceTestKit.h"
#include "Support/SoundSignals.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <string>
#include <thread>

namespace {

constexpr u32 RATE = SND_TEST_RATE;

// OpenAL calls of the tests themselves, from the library the device uses.
template <typename T>
T Entry(const char* name) {
    static void* library = dlopen("libopenal.so.1", RTLD_NOW | RTLD_LOCAL);
    return reinterpret_cast<T>(dlsym(library, name));
}

class OpenALDevice : public testing::Test {
protected:
    ISndDevice* m_device = SndOpenALGetDevice();
    std::vector<SndDeviceSound*> m_sounds;

    void SetUp() override {
        SndTestErrors::Clear();
        ASSERT_TRUE(LogSinkRegister(SndTestErrors::Sink));
        SndOpenALTestSetLoopback(RATE);
        m_device->SetMaxEaxLevel(5);
        ASSERT_TRUE(m_device->Init());
        m_device->Set3dModel(1.0f, 0.15f, 15.0f, 600.0f);
        const f32 origin[3] = {0, 0, 0}, front[3] = {0, 1, 0};
        m_device->UpdateListener(origin, front);
    }
    void TearDown() override {
        for (SndDeviceSound* sound : m_sounds)
            m_device->ReleaseSound(sound);
        EXPECT_EQ(m_device->GetSoundCount(), 0u);
        m_device->Shutdown();
        SndOpenALTestSetLoopback(0);
        LogSinkUnregister(SndTestErrors::Sink);
    }

    SndDeviceSound* Static(const std::vector<u8>& pcm, u16 channels = 1, u16 bits = 16) {
        SndDeviceSound* sound = m_device->CreateSound(0, SndTestFormat(channels, bits), (u32)pcm.size(), pcm.data());
        EXPECT_NE(sound, nullptr);
        m_sounds.push_back(sound);
        return sound;
    }

    std::vector<i16> Render(u32 frames) {
        return SndTestRender(SndOpenALTestRender, frames);
    }
};

TEST_F(OpenALDevice, VolumeInMilliBelsScalesTheLevel) {
    const auto tone = SoundTone16(1000, RATE, RATE, 0.5);
    SndDeviceSound* full = Static(tone);
    m_device->Play(SndTestPlayInfo(), SndTestFormat(1, 16), full);
    Render(4410);  // past the gain's smoothing
    const f64 reference = SoundRms(Render(RATE / 4), 0);
    ASSERT_GT(reference, 0.05);
    m_device->ReleaseSound(full);
    m_sounds.clear();
    for (i32 volume : {-602, -1204, -2000}) {
        SndDeviceSound* sound = Static(tone);
        m_device->Play(SndTestPlayInfo(0, volume), SndTestFormat(1, 16), sound);
        Render(4410);
        const f64 expected = reference * std::pow(10.0, volume / 2000.0);
        EXPECT_NEAR(SoundRms(Render(RATE / 4), 0), expected, expected * 0.01) << volume;
        m_device->ReleaseSound(sound);
        m_sounds.clear();
    }
}

TEST_F(OpenALDevice, PanPlacesARelativeSourceOnTheUnitCircleInFront) {
    const auto tone = SoundTone16(1000, RATE, RATE, 0.5);
    struct Row {
        f32 pan;
        f32 x, z;
    };
    const Row rows[] = {{-1, -0.5f, 0.8660254f}, {0, 0, 1}, {1, 0.5f, 0.8660254f}};
    f64 levels[3][2] = {};
    auto getSourcefv = Entry<LPALGETSOURCEFV>("alGetSourcefv");
    for (u32 i = 0; i < 3; ++i) {
        SndDeviceSound* sound = Static(tone);
        SndPlayInfo info = SndTestPlayInfo(SND_FLAG_PAN);
        info.pan = rows[i].pan;
        m_device->Play(info, SndTestFormat(1, 16), sound);
        f32 position[3] = {9, 9, 9};
        getSourcefv(SndOpenALTestSource(sound), AL_POSITION, position);
        EXPECT_NEAR(position[0], rows[i].x, 1e-5) << rows[i].pan;
        EXPECT_EQ(position[1], 0.0f);
        EXPECT_NEAR(position[2], rows[i].z, 1e-5) << rows[i].pan;
        Render(4410);
        const auto out = Render(RATE / 4);
        levels[i][0] = SoundRms(out, 0);
        levels[i][1] = SoundRms(out, 1);
        m_device->ReleaseSound(sound);
        m_sounds.clear();
    }
    EXPECT_GT(levels[0][0], levels[0][1] * 1.2);  // left
    EXPECT_NEAR(levels[1][0], levels[1][1], levels[1][0] * 0.01);
    EXPECT_GT(levels[2][1], levels[2][0] * 1.2);  // right
    EXPECT_NEAR(levels[0][0], levels[2][1], levels[0][0] * 0.01);  // mirror images
    EXPECT_NEAR(levels[0][1], levels[2][0], levels[0][1] * 0.01 + 1e-4);
}

TEST_F(OpenALDevice, StreamLocksWrapAndUnlocksQueueTheWrittenParts) {
    auto getSourcei = Entry<LPALGETSOURCEI>("alGetSourcei");
    SndDeviceSound* stream = m_device->CreateSound(SND_FLAG_STREAMING, SndTestFormat(1, 16), 1000, nullptr);
    ASSERT_NE(stream, nullptr);
    m_sounds.push_back(stream);
    EXPECT_DEATH_IF_SUPPORTED(m_device->DuplicateSound(stream), "m_bufferType == BUFFER_TYPE_STATIC");

    void* p1 = nullptr;
    void* p2 = nullptr;
    u32   b1 = 0, b2 = 0;
    ASSERT_TRUE(m_device->LockStream(stream, 900, 300, &p1, &b1, &p2, &b2));
    EXPECT_EQ(b1, 100u);
    EXPECT_EQ(b2, 200u);
    EXPECT_EQ((u8*)p1 - (u8*)p2, 900);
    memset(p1, 0x11, b1);
    memset(p2, 0x22, b2);
    m_device->UnlockStream(stream, p1, b1, p2, b2, 250);
    ALint queued = 0;
    getSourcei(SndOpenALTestSource(stream), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 2);
    EXPECT_EQ(SndOpenALTestPoolSize(), 2u);

    // One region when it fits; nothing written queues nothing and frees the lock.
    ASSERT_TRUE(m_device->LockStream(stream, 0, 300, &p1, &b1, &p2, &b2));
    EXPECT_EQ(b1, 300u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(b2, 0u);
    m_device->UnlockStream(stream, p1, b1, p2, b2, 0);
    getSourcei(SndOpenALTestSource(stream), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 2);
    ASSERT_TRUE(m_device->LockStream(stream, 0, 100, &p1, &b1, nullptr, nullptr));
    m_device->UnlockStream(stream, p1, b1, nullptr, 0, 100);
    getSourcei(SndOpenALTestSource(stream), AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 3);
}

// OpenAL gives a limited number of sources: a stream that finds none when its bytes are unlocked
// has nothing to queue them on, and takes no buffer of the pool for them (each fill of a music
// stream would otherwise keep one or two until the stream went).
TEST_F(OpenALDevice, AStreamWithoutASourceTakesNoBuffersOfThePool) {
    const auto tone = SoundTone16(1000, RATE, RATE / 100, 0.5);
    for (u32 i = 0; i < 4096 && SndTestErrors::Lines().empty(); ++i)
        m_device->Play(SndTestPlayInfo(), SndTestFormat(1, 16), Static(tone));
    ASSERT_FALSE(SndTestErrors::Lines().empty()) << "OpenAL ran out of sources";
    SndDeviceSound* stream = m_device->CreateSound(SND_FLAG_STREAMING, SndTestFormat(1, 16), 1000, nullptr);
    ASSERT_NE(stream, nullptr);
    m_sounds.push_back(stream);
    for (u32 fill = 0; fill < 20; ++fill) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32   b1 = 0, b2 = 0;
        ASSERT_TRUE(m_device->LockStream(stream, (fill * 300) % 1000, 300, &p1, &b1, &p2, &b2));
        m_device->UnlockStream(stream, p1, b1, p2, b2, 300);
    }
    EXPECT_EQ(SndOpenALTestSource(stream), 0xA001u) << "no source was free";
    EXPECT_EQ(SndOpenALTestPoolSize(), 0u);
}

TEST_F(OpenALDevice, AStreamPlaysItsQueueAndItsCursorWrapsTheRing) {
    // 0.5 s of ring refilled in quarters as the cursor passes, as the decode thread does.
    const u32 ring = 40000;  // bytes: about 0.45 s of 16-bit mono
    const auto tone = SoundTone16(1000, RATE, RATE * 3, 0.5);
    SndDeviceSound* stream = m_device->CreateSound(SND_FLAG_STREAMING, SndTestFormat(1, 16), ring, nullptr);
    ASSERT_NE(stream, nullptr);
    m_sounds.push_back(stream);
    u32 written = 0;
    auto fill = [&](u32 bytes) {
        void* p1 = nullptr;
        void* p2 = nullptr;
        u32   b1 = 0, b2 = 0;
        ASSERT_TRUE(m_device->LockStream(stream, written % ring, bytes, &p1, &b1, &p2, &b2));
        memcpy(p1, tone.data() + written, b1);
        if (b2)
            memcpy(p2, tone.data() + written + b1, b2);
        m_device->UnlockStream(stream, p1, b1, p2, b2, bytes);
        written += bytes;
    };
    fill(ring);
    m_device->Play(SndTestPlayInfo(SND_FLAG_STREAMING), SndTestFormat(1, 16), stream);
    u32 rendered = 0;
    std::vector<i16> heard;
    while (rendered < RATE * 2) {
        const auto out = Render(RATE / 20);
        heard.insert(heard.end(), out.begin(), out.end());
        rendered += RATE / 20;
        u32 cursor = 0;
        ASSERT_TRUE(m_device->GetPlayPosition(stream, &cursor));
        EXPECT_EQ(cursor, (rendered * 2) % ring) << rendered;
        // Keep the written bytes ahead of the cursor by half the ring.
        while (written < rendered * 2 + ring / 2 && written + ring / 4 <= tone.size())
            fill(ring / 4);
    }
    EXPECT_TRUE(m_device->IsPlaying(stream));
    EXPECT_NEAR(SoundFrequency(heard, 0, RATE), 1000, 2);
    EXPECT_GT(SoundRms(heard, 0), 0.2);
    EXPECT_LE(SndOpenALTestPoolSize(), 4u);  // processed buffers come back to the pool
}

// The decode thread stops a stream's loop once the stream has queued its last data, nearly a ring
// ahead of the cursor: what is queued still plays, and the source stops at its end.
TEST_F(OpenALDevice, AStreamWhoseLoopIsStoppedPlaysWhatItHasQueued) {
    const u32 frames = RATE / 5;  // 0.2 s
    const auto tone = SoundTone16(1000, RATE, frames, 0.5);
    SndDeviceSound* stream = m_device->CreateSound(SND_FLAG_STREAMING, SndTestFormat(1, 16), (u32)tone.size(), nullptr);
    ASSERT_NE(stream, nullptr);
    m_sounds.push_back(stream);
    void* p1 = nullptr;
    u32   b1 = 0;
    ASSERT_TRUE(m_device->LockStream(stream, 0, (u32)tone.size(), &p1, &b1, nullptr, nullptr));
    memcpy(p1, tone.data(), b1);
    m_device->UnlockStream(stream, p1, b1, nullptr, 0, b1);
    m_device->Play(SndTestPlayInfo(SND_FLAG_STREAMING), SndTestFormat(1, 16), stream);
    Render(frames / 4);
    m_device->StopLoop(stream);
    EXPECT_TRUE(m_device->IsPlaying(stream));
    EXPECT_GT(SoundRms(Render(frames / 2), 0), 0.2);
    Render(frames / 2);
    EXPECT_FALSE(m_device->IsPlaying(stream));
}

// A stream's source runs dry when its decode thread falls a ring behind (a stalled disk), and
// OpenAL stops it. The device stands for a looping ring: a looping stream and a single play both
// count as playing while starved, play on once the decode thread refills them as it does (from
// the write position up to the guard before the cursor, in whole chunks), and still end when
// their loop is stopped.
TEST_F(OpenALDevice, AStreamWhoseSourceRanDryPlaysOnWhenRefilled) {
    const u32 ring = 40000, chunk = 2000, guard = 32;  // about 0.45 s of 16-bit mono
    const auto tone = SoundTone16(1000, RATE, RATE * 4, 0.5);
    struct Row {
        const char* name;
        u32         flags;
    };
    for (const Row& row : {Row{"looping", SND_FLAG_STREAMING | SND_FLAG_LOOPING}, Row{"single play", SND_FLAG_STREAMING}}) {
        SCOPED_TRACE(row.name);
        const u32 flags = row.flags;
        SndDeviceSound* stream = m_device->CreateSound(flags, SndTestFormat(1, 16), ring, nullptr);
        ASSERT_NE(stream, nullptr);
        u32 write = 0, fed = 0;
        auto feed = [&](u32 bytes) {
            void* p1 = nullptr;
            void* p2 = nullptr;
            u32   b1 = 0, b2 = 0;
            ASSERT_TRUE(m_device->LockStream(stream, write, bytes, &p1, &b1, &p2, &b2));
            memcpy(p1, tone.data() + fed, b1);
            if (b2)
                memcpy(p2, tone.data() + fed + b1, b2);
            m_device->UnlockStream(stream, p1, b1, p2, b2, bytes);
            write = (write + bytes) % ring;
            fed += bytes;
        };
        auto fill = [&] {
            u32 play = 0;
            ASSERT_TRUE(m_device->GetPlayPosition(stream, &play));
            ASSERT_LT(play, ring);
            const u32 free = play >= write ? play - write : ring - write + play;
            if (free > chunk + guard)
                feed((free - guard) / chunk * chunk);
        };
        auto play = [&](u32 steps, bool refill) {
            std::vector<i16> heard;
            for (u32 i = 0; i < steps; ++i) {
                if (refill)
                    fill();
                const auto out = Render(RATE / 20);
                heard.insert(heard.end(), out.begin(), out.end());
            }
            return heard;
        };
        feed(ring);
        m_device->Play(SndTestPlayInfo(flags), SndTestFormat(1, 16), stream);
        EXPECT_GT(SoundRms(play(10, true), 0), 0.2);
        const auto starved = play(20, false);  // 1 s: the ring runs out
        EXPECT_LT(SoundRms(starved, 0, RATE / 2), 1e-3);
        EXPECT_TRUE(m_device->IsPlaying(stream)) << "a starved stream is not over";
        const u32 before = fed;
        const auto refilled = play(20, true);
        EXPECT_LE(fed - before, ring + 20 * (RATE / 20) * 2) << "never more than a ring ahead of the cursor";
        for (u32 step = 1; step < 20; ++step)  // the tone again, with no gap
            EXPECT_GT(SoundRms(refilled, 0, step * RATE / 20, (step + 1) * RATE / 20), 0.2) << step;
        EXPECT_NEAR(SoundFrequency(std::vector<i16>(refilled.begin() + RATE / 10, refilled.end()), 0, RATE), 1000, 2);
        EXPECT_TRUE(m_device->IsPlaying(stream));
        m_device->StopLoop(stream);  // the data ends: what is queued plays out
        EXPECT_TRUE(m_device->IsPlaying(stream));
        play(20, false);
        EXPECT_FALSE(m_device->IsPlaying(stream));
        m_device->ReleaseSound(stream);
    }
}

// A stream whose played bytes pass 4 GiB still places its cursor in the ring: a 32-bit total
// would wrap there and misplace every later refill.
TEST_F(OpenALDevice, AStreamPastFourGibibytesKeepsItsCursor) {
    SndDeviceSound* stream = m_device->CreateSound(SND_FLAG_STREAMING, SndTestFormat(1, 16), 1000, nullptr);
    ASSERT_NE(stream, nullptr);
    m_sounds.push_back(stream);
    auto refill = [&] {
        void* p1 = nullptr;
        u32   b1 = 0;
        ASSERT_TRUE(m_device->LockStream(stream, 0, 1000, &p1, &b1, nullptr, nullptr));
        memset(p1, 0, b1);
        m_device->UnlockStream(stream, p1, b1, nullptr, 0, 1000);
    };
    refill();  // buffer A
    SndOpenALTestSetProcessed(stream, 0x100000000ull - 100);  // bytes played before A
    m_device->Play(SndTestPlayInfo(SND_FLAG_STREAMING), SndTestFormat(1, 16), stream);
    Render(400);
    refill();  // buffer B, queued behind A
    Render(200);  // A ends, 200 bytes into B
    refill();  // buffer C: the unlock collects A's 1,000 bytes, passing 2^32
    u32 cursor = 0;
    ASSERT_TRUE(m_device->GetPlayPosition(stream, &cursor));
    EXPECT_EQ(cursor, (u32)((0x100000000ull - 100 + 1000 + 200) % 1000));  // 396; a wrapped total gives 100
}

TEST_F(OpenALDevice, FormatsOutsideMonoStereoAndEightSixteenBitsAreRefused) {
    const u8 data[96] = {};
    EXPECT_EQ(m_device->CreateSound(0, SndTestFormat(4, 16), 96, data), nullptr);
    EXPECT_TRUE(SndTestErrors::Logged("COpenALDevice::CreateSound() failed (unsupported channel count 4)"));
    EXPECT_EQ(m_device->CreateSound(0, SndTestFormat(1, 24), 96, data), nullptr);
    EXPECT_TRUE(SndTestErrors::Logged("COpenALDevice::CreateSound() failed (unsupported bitrate 24)"));
    EXPECT_EQ(m_device->GetSoundCount(), 0u);
}

TEST_F(OpenALDevice, EfxIsBoundUnlessTheHighestEaxLevelIsZero) {
    EXPECT_EQ(m_device->GetEaxLevel(), 5u);
    m_device->Shutdown();
    m_device->SetMaxEaxLevel(0);
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(m_device->GetEaxLevel(), 0u);
    SndRoomEffect room{};
    room.RoomEffect = 0;
    room.DecayTime = 1.49f;
    m_device->SetRoomEffect(room);
    EXPECT_EQ(SndOpenALTestSlot(), 0u);  // nothing reached EFX
    m_device->Shutdown();
    m_device->SetMaxEaxLevel(2);
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(m_device->GetEaxLevel(), 3u);
    m_device->SetMaxEaxLevel(5);
    EXPECT_STRNE(m_device->GetDeviceName(), "Unknown Device");
    EXPECT_STRNE(m_device->GetVendorName(), "Unknown Vendor");
}

SndRoomEffect Hall(i32 roomEffect) {
    SndRoomEffect room{};
    room.RoomEffect = roomEffect;
    room.RoomEffectHF = -100;
    room.RoomRolloffFactor = 0;
    room.DecayTime = 1.49f;
    room.DecayHFRatio = 0.83f;
    room.DecayLFRatio = 1.0f;
    room.Reflections = -2602;
    room.ReflectionsDelay = 0.007f;
    room.EchoTime = 0.25f;
    room.ModulationTime = 0.25f;
    room.Reverb = 200;
    room.ReverbDelay = 0.011f;
    room.EnvironmentDiffusion = 1.0f;
    room.AirAbsorptionHF = -5;
    return room;
}

SndSoundEffects Effects(i32 occlusion, i32 room = 0) {
    SndSoundEffects fx{};
    fx.roomLevel = room;
    fx.obstructionLFRatio = 0.25f;
    fx.occlusionLevel = occlusion;
    fx.occlusionLFRatio = 0.25f;
    fx.exclusionLFRatio = 1.0f;
    return fx;
}

TEST_F(OpenALDevice, RoomEffectsGiveAnImpulseItsTailOnlyWhenTheRoomIsOn) {
    std::vector<u8> click(2 * 441, 0);  // 10 ms burst
    for (size_t i = 0; i < click.size(); i += 2) {
        const i16 v = (i / 2) % 2 ? -20000 : 20000;
        memcpy(&click[i], &v, 2);
    }
    f64 tails[2] = {};
    const i32 rooms[2] = {-10000, 0};
    for (u32 i = 0; i < 2; ++i) {
        m_device->SetRoomEffect(Hall(rooms[i]));
        Render(RATE / 2);  // the old reverb dies away
        SndDeviceSound* sound = Static(click);
        const f32 at[3] = {0, 0, 0};
        SndPlayInfo info = SndTestPlayInfo(SND_FLAG_3D);
        memcpy(info.position, at, sizeof(at));
        m_device->Play(info, SndTestFormat(1, 16), sound);
        m_device->SetEffects(sound, Effects(0));
        const auto out = Render(RATE);
        tails[i] = SoundRms(out, 0, RATE / 2 - 2205, RATE / 2 + 2205);  // around 500 ms
        m_device->ReleaseSound(sound);
        m_sounds.clear();
    }
    EXPECT_LT(tails[0], 1e-4);  // below -80 dB: the output's dither, no reverb
    EXPECT_GT(tails[1], 1e-3) << tails[1];
    EXPECT_GT(tails[1], tails[0] * 100);
    EXPECT_NE(SndOpenALTestSlot(), 0u);
}

TEST_F(OpenALDevice, OcclusionLowersAHighToneThroughTheDirectFilter) {
    m_device->SetRoomEffect(Hall(-10000));
    const auto tone = SoundTone16(5000, RATE, RATE, 0.5);
    const i32 levels[] = {0, -1397, -10000};
    f64 heard[3] = {};
    for (u32 i = 0; i < 3; ++i) {
        SndDeviceSound* sound = Static(tone);
        SndPlayInfo info = SndTestPlayInfo(SND_FLAG_3D);
        m_device->Play(info, SndTestFormat(1, 16), sound);
        m_device->SetEffects(sound, Effects(levels[i], -10000));
        Render(4410);
        heard[i] = SoundRms(Render(RATE / 4), 0);
        m_device->ReleaseSound(sound);
        m_sounds.clear();
    }
    EXPECT_GT(heard[0], 0.1);
    EXPECT_LT(heard[1], heard[0] * 0.9);
    EXPECT_LT(heard[2], heard[1]);
    EXPECT_LT(20 * std::log10(heard[2] / heard[0]), -40.0);
}

// Distances and positions come from sound scripts and server messages: values OpenAL refuses
// (a negative or infinite distance, a position that is not a number) are not passed on. A
// distance it refuses attenuates nothing, as on the mixer of the other devices; a position it
// refuses leaves the sound unplayed, or where it was.
TEST_F(OpenALDevice, DistancesAndPositionsOpenALRefusesAreNotPassedOn) {
    const auto tone = SoundTone16(1000, RATE, RATE, 0.5);
    auto getSourcef = Entry<LPALGETSOURCEF>("alGetSourcef");
    auto getSourcefv = Entry<LPALGETSOURCEFV>("alGetSourcefv");
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    struct Row {
        f32  distance;
        f32  x;
        bool plays;
    };
    const Row rows[] = {{-12.0f, 10.0f, true}, {inf, 10.0f, true}, {20.0f, nan, false}, {20.0f, inf, false}};
    for (const Row& row : rows) {
        SndTestErrors::Clear();
        SndDeviceSound* sound = Static(tone);
        SndPlayInfo info = SndTestPlayInfo(SND_FLAG_3D | SND_FLAG_DISTANCE);
        info.distance = row.distance;
        info.position[0] = row.x;
        m_device->Play(info, SndTestFormat(1, 16), sound);
        EXPECT_EQ(m_device->IsPlaying(sound), row.plays) << row.distance << " " << row.x;
        if (row.plays) {
            f32 reference = -1, position[3] = {};
            getSourcef(SndOpenALTestSource(sound), AL_REFERENCE_DISTANCE, &reference);
            EXPECT_EQ(reference, 0.0f) << row.distance;
            const f32 moved[3] = {nan, 0, 0};
            m_device->SetPosition(sound, moved);
            getSourcefv(SndOpenALTestSource(sound), AL_POSITION, position);
            EXPECT_EQ(position[0], row.x);
        } else {
            EXPECT_FALSE(SndTestErrors::Lines().empty());
        }
        m_device->ReleaseSound(sound);
        m_sounds.clear();
    }
}

// The listener follows the camera, which a server's start position (raw float bits) places: one
// OpenAL refuses is not sent, and the last one stays.
TEST_F(OpenALDevice, AListenerOpenALRefusesIsNotPassedOn) {
    auto getListenerfv = Entry<LPALGETLISTENERFV>("alGetListenerfv");
    const f32 nan = std::numeric_limits<f32>::quiet_NaN(), inf = std::numeric_limits<f32>::infinity();
    const f32 at[3] = {10, 20, 30}, front[3] = {0, 1, 0};
    struct Row {
        f32 x, frontX;
    } rows[] = {{nan, 0}, {inf, 0}, {-inf, 0}, {10, nan}};
    for (const Row& row : rows) {
        m_device->UpdateListener(at, front);
        const f32 position[3] = {row.x, 20, 30}, facing[3] = {row.frontX, 1, 0};
        m_device->UpdateListener(position, facing);
        f32 heard[3] = {}, orientation[6] = {};
        getListenerfv(AL_POSITION, heard);
        getListenerfv(AL_ORIENTATION, orientation);
        EXPECT_EQ(heard[0], 10.0f) << row.x << " " << row.frontX;
        EXPECT_EQ(orientation[0], 0.0f) << row.x << " " << row.frontX;
        EXPECT_EQ(orientation[1], 1.0f) << row.x << " " << row.frontX;
    }
    EXPECT_TRUE(SndTestErrors::Logged("UpdateListener"));
}

TEST_F(OpenALDevice, DuplicatesShareTheBufferAndPlayIndependently) {
    const auto tone = SoundTone16(1000, RATE, RATE / 10, 0.5);
    SndDeviceSound* first = Static(tone);
    SndDeviceSound* second = m_device->DuplicateSound(first);
    ASSERT_NE(second, nullptr);
    m_sounds.push_back(second);
    EXPECT_EQ(m_device->GetSoundCount(), 2u);
    u32 cursor = 1;
    EXPECT_TRUE(m_device->GetPlayPosition(second, &cursor));  // no source yet
    EXPECT_EQ(cursor, 0u);
    EXPECT_FALSE(m_device->IsPlaying(second));
    m_device->Play(SndTestPlayInfo(), SndTestFormat(1, 16), first);
    Render(RATE / 20);
    m_device->Play(SndTestPlayInfo(), SndTestFormat(1, 16), second);
    Render(RATE / 20 + 100);
    EXPECT_FALSE(m_device->IsPlaying(first));
    EXPECT_TRUE(m_device->IsPlaying(second));
    // Releasing the first keeps the shared buffer for the second.
    m_device->ReleaseSound(first);
    m_sounds.erase(m_sounds.begin());
    Render(RATE / 20);
    EXPECT_FALSE(m_device->IsPlaying(second));
    // A looping sound repeats until StopLoop.
    SndDeviceSound* loop = Static(tone);
    m_device->Play(SndTestPlayInfo(SND_FLAG_LOOPING), SndTestFormat(1, 16), loop);
    Render(RATE / 2);
    EXPECT_TRUE(m_device->IsPlaying(loop));
    m_device->StopLoop(loop);
    EXPECT_FALSE(m_device->IsPlaying(loop));
}

TEST(OpenALDeviceInit, TheDefaultDeviceOpensOnTheNullDriver) {
    ISndDevice* device = SndOpenALGetDevice();
    ASSERT_TRUE(device->Init());  // ALSOFT_DRIVERS=null in tests
    EXPECT_STRNE(device->GetDeviceName(), "Unknown Device");
    EXPECT_EQ(device->Get2dChannelCount(), 28u);
    EXPECT_EQ(device->Get3dChannelCount(), 28u);
    device->Shutdown();
}

// The decode thread refills streams while the game thread plays, pans and releases sounds.
class SndDeviceConcurrency : public OpenALDevice {};

TEST_F(SndDeviceConcurrency, OpenALStreamsWhileTheGameThreadPlays) {
    SndStreamTraffic traffic;
    traffic.playStreams = false;
    traffic.clipLocks = true;
    SndTestStreamWhilePlaying(m_device, [this](u32 frames) { Render(frames); }, traffic);
}

}  // namespace
