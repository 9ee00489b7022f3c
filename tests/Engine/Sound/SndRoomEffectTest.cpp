// Room effects: presets from the room-effect file blended by the scripted sounds that name them,
// the switch, and each sound's occlusion from line-of-sight tests through the table of map
// queries, on the recording device in place of the silent device.
#include "SndThreadTestUtil.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndRoomEffect.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"

#include "Support/SndApiTestKit.h"
#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cmath>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The map queries the tests answer: a map, blocked or not, and the tests counted.
bool g_blocked;
u32  g_segmentTests;
u32  MapCreated() {
    return 1;
}
u32 SegmentTest(const f32*, const f32*, u32 kinds, f32* fraction) {
    EXPECT_EQ(kinds, 0x1Cu);
    ++g_segmentTests;
    *fraction = 0.5f;
    return g_blocked ? 1 : 0;
}

// Three presets; preset 2 has values outside the clamp columns.
const char* const kPresets =
    "[a]\nRoomEffect=-2000\nDecayTime=2.0\nReverb=-500\nReflectionsPan=0.5,0.25,-0.5\n"
    "[b]\nRoomEffect=-400\nDecayTime=4.0\nReverb=1000\nReflectionsPan=-0.5,0.75,0.5\n"
    "[c]\nRoomEffect=500\nRoomEffectHF=-20000\nDecayTime=30\nEchoTime=0.01\nReverb=-300\nAirAbsorptionHF=-7\n";

class SndRoomEffects : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        g_blocked      = false;
        g_segmentTests = 0;
        ASSERT_NO_FATAL_FAILURE(SndApiTestStart());
        SndTestSetDevices({nullptr, nullptr, nullptr, &m_device});
        std::ofstream(Path("categories.ini")) << "[default]\nMinSounds=1000\nMaxSounds=1000\nEffects=-300\n";
        SndLoadCategoryFile(WidePath("categories.ini").c_str());
        std::ofstream(Path("rooms.ini")) << kPresets;
        ASSERT_EQ(SndLoadRoomEffectFile(WidePath("rooms.ini").c_str()), 1u);
        SndSetDevicePreference(SND_DEVICE_MUTE);
        SndInit(1);
        SndSetQuality(4);
    }
    void TearDown() override {
        for (HSound sound : m_sounds)
            HandleClose(sound);
        SndApiTestStop();
        SndSetMapProcs(nullptr);
        SndTestExpectClean(m_device);
        TempDirTest::TearDown();
    }

    void Frame(u32 ms = 50) {
        SndTestFrame(ms, m_listener, m_front);
    }
    void Settle() {
        SndTestSettle([&] { Frame(10); });
    }
    // A script file that signals a preset number and then waits long.
    HSound PlayNaming(i32 preset, f32 volume = 1.0f) {
        const std::string name = "s" + std::to_string(m_sounds.size()) + ".bin";
        std::vector<u8>   code = {2, 0, 0, 0, 0, 29, 2, 0xA0, 0x86, 0x01, 0x00, 11};  // push p, signal, wait 100000
        memcpy(&code[1], &preset, 4);
        const std::vector<u8> bytes = SndTestScriptContainer(code);
        std::ofstream(Path(name), std::ios::binary).write((const char*)bytes.data(), (std::streamsize)bytes.size());
        HSound sound = SndPlay(WidePath(name).c_str(), SND_TYPE_EFFECT);
        if (volume != 1.0f)
            SndSetVolume(sound, volume);
        m_sounds.push_back(sound);
        return sound;
    }
    // A looping mono 3-D sound at x units along the listener's front.
    HSound PlayAt(f32 x) {
        const std::vector<uint8_t> data = SndTestFile(22050, 1, 0.3, 64);
        const std::string          name = "hum" + std::to_string(m_sounds.size()) + ".mp3";
        std::ofstream(Path(name), std::ios::binary).write((const char*)data.data(), (std::streamsize)data.size());
        const f32 at[3] = {x, 0.0f, 0.0f};
        HSound    sound = SndPlay3d(WidePath(name).c_str(), SND_TYPE_EFFECT | SND_FLAG_LOOPING, at, 0.0f);
        m_sounds.push_back(sound);
        return sound;
    }
    static CSoundImp* SoundOf(HSound handle) {
        return HandleGetObjectAs<CSoundHandle>(handle, SND_SOUND_KEY)->m_sound;
    }
    SndRecordDevice     m_device;
    std::vector<HSound> m_sounds;
    f32                 m_listener[3] = {0, 0, 0};
    f32                 m_front[3]    = {1, 0, 0};
};

TEST_F(SndRoomEffects, OneSoundAtFullVolumeGivesItsPresetClamped) {
    SndSetEax(1);
    PlayNaming(2);
    Settle();
    Frame(200);
    ASSERT_FALSE(m_device.roomEffects.empty());
    const SndRoomEffect& e = m_device.roomEffects.back();
    EXPECT_EQ(e.RoomEffect, 0) << "500 clamped to 0";
    EXPECT_EQ(e.RoomEffectHF, -10000) << "-20000 clamped";
    EXPECT_FLOAT_EQ(e.DecayTime, 20.1f);
    EXPECT_NEAR(e.EchoTime, 0.075f, 1e-6);
    EXPECT_EQ(e.Reverb, -300);
    EXPECT_NEAR(e.AirAbsorptionHF, -7.0f, 1e-4);
    EXPECT_NEAR(e.ReverbPan[0], 1.0f, 1e-6) << "a default";
    EXPECT_NEAR(e.DecayHFRatio, 0.83f, 1e-5);
    EXPECT_EQ(memcmp(&e, &SndRoomEffectGetCurrent(), sizeof(e)), 0);

    // The blend reaches the device only when it changes.
    const size_t sent = m_device.roomEffects.size();
    for (int i = 0; i < 10; ++i)
        Frame(200);
    EXPECT_EQ(m_device.roomEffects.size(), sent);
}

TEST_F(SndRoomEffects, TwoSoundsAtHalfVolumeBlendHalfEach) {
    SndSetEax(1);
    PlayNaming(0, 0.5f);
    PlayNaming(1, 0.5f);
    Settle();
    Frame(200);
    ASSERT_FALSE(m_device.roomEffects.empty());
    const SndRoomEffect& e = m_device.roomEffects.back();
    const f64 w = SndAttenuationToScale(SndVolumeToAttenuation(0.5f));
    EXPECT_NEAR(w, 0.5, 0.001);
    // Integer fields add truncated products.
    const i32 room = -10000 + (i32)std::trunc(w * (-2000 + 10000)) + (i32)std::trunc(w * (-400 + 10000));
    EXPECT_EQ(e.RoomEffect, std::min(room, 0));
    const i32 reverb = -10000 + (i32)std::trunc(w * (-500 + 10000)) + (i32)std::trunc(w * (1000 + 10000));
    EXPECT_EQ(e.Reverb, reverb);
    EXPECT_NEAR(e.DecayTime, 0.1 + w * (2.0 - 0.1) + w * (4.0 - 0.1), 1e-4);
    EXPECT_NEAR(e.ReflectionsPan[1], -1.0 + w * (0.25 + 1.0) + w * (0.75 + 1.0), 1e-4);
    EXPECT_NEAR(e.ReflectionsPan[0], -1.0 + w * 1.5 + w * 0.5, 1e-4);
}

TEST_F(SndRoomEffects, ASignalNamingNoLoadedPresetIsLeftOut) {
    SndSetEax(1);
    PlayNaming(9);
    Settle();
    Frame(200);
    const SndRoomEffect defaults = SndRoomEffectGetCurrent();
    EXPECT_EQ(defaults.RoomEffect, -1000) << "the defaults stay";
    PlayNaming(1);
    PlayNaming(-1);
    Settle();
    Frame(200);
    const SndRoomEffect& e = SndRoomEffectGetCurrent();
    EXPECT_EQ(e.RoomEffect, -400) << "preset 1 alone";
    EXPECT_EQ(e.Reverb, 1000);
    EXPECT_EQ(SndRoomEffectGetPresetCount(), 3u);
}

TEST_F(SndRoomEffects, TheSwitchSendsOffOrTheDefaults) {
    SndSetEax(1);
    ASSERT_FALSE(m_device.roomEffects.empty());
    EXPECT_EQ(m_device.roomEffects.back().RoomEffect, -1000);
    EXPECT_EQ(m_device.roomEffects.back().RoomEffectHF, -100);
    SndSetEax(0);
    const SndRoomEffect& off = m_device.roomEffects.back();
    EXPECT_EQ(off.RoomEffect, -10000);
    EXPECT_EQ(off.RoomEffectHF, 0);
    EXPECT_EQ(off.RoomEffectLF, 0);
    EXPECT_FLOAT_EQ(off.DecayTime, 1.49f);

    // Switched off, a blend is kept but not sent.
    const size_t sent = m_device.roomEffects.size();
    PlayNaming(1);
    Settle();
    Frame(200);
    EXPECT_EQ(m_device.roomEffects.size(), sent);
}

// A re-start (a switch of the options page) replaces the device: the new one gets the
// environment the old one had, the blend or the off record, before any frame, and a script's
// blend that does not change is not sent again.
TEST_F(SndRoomEffects, ARestartedDeviceTakesTheEnvironmentItsPredecessorHad) {
    SndRecordDevice fmod, ds, openAL;
    SndTestSetDevices({&fmod, &ds, &openAL, &m_device});
    SndSetEax(1);
    PlayNaming(1);
    Settle();
    Frame(200);
    ASSERT_FALSE(m_device.roomEffects.empty());
    ASSERT_EQ(m_device.roomEffects.back().RoomEffect, -400) << "preset 1";

    struct Row {
        const char*      what;
        void (*change)();
        SndRecordDevice* next;
        i32              room;  // RoomEffect of the record the new device holds
    } rows[] = {
        {"hardware 3-D on: the blend", [] { SndSetHardware3d(1); }, &ds, -400},
        {"hardware 3-D off, not OpenAL: the switch off", [] { SndSetHardware3d(0); }, &fmod, -10000},
        {"software 3-D on: the defaults", [] { SndSetSoftware3d(1); }, &openAL, -1000},
    };
    // The RoomEffect of the record a device holds; 1 (no room level is above 0) for none.
    auto held = [](const SndRecordDevice& device) { return device.roomEffects.empty() ? 1 : device.roomEffects.back().RoomEffect; };
    for (const Row& row : rows) {
        row.change();
        EXPECT_EQ(SndGetDevice(), row.next) << row.what;
        EXPECT_EQ(held(*row.next), row.room) << row.what;
        Settle();
        Frame(200);
    }
    // The script named preset 1 again after its reset, and the blend went to OpenAL.
    EXPECT_EQ(held(openAL), -400);

    SndShutdown();
    for (SndRecordDevice* device : {&fmod, &ds, &openAL})
        SndTestExpectClean(*device);
}

TEST_F(SndRoomEffects, AMissingFileIsLoggedAndLeavesNoPresets) {
    EXPECT_EQ(SndLoadRoomEffectFile(WidePath("none.ini").c_str()), 0u);
    EXPECT_EQ(SndRoomEffectGetPresetCount(), 0u);
    ASSERT_EQ(g_sndErrors.size(), 1u);
    EXPECT_NE(g_sndErrors[0].find(u"Sound: Failed to load eax init file"), std::u16string::npos);
    std::ofstream(Path("empty.ini")) << "";
    EXPECT_EQ(SndLoadRoomEffectFile(WidePath("empty.ini").c_str()), 0u);
}

TEST_F(SndRoomEffects, ABlockedFarSoundIsOccludedGradually) {
    const SndMapProcs map = {MapCreated, SegmentTest};
    SndSetMapProcs(&map);
    SndSetEax(1);
    HSound sound = PlayAt(6000.0f);
    Settle();
    Frame(200);  // the voice pass at the listener's update
    CSoundImp* imp = SoundOf(sound);
    ASSERT_TRUE(imp->GetBuffer());
    EXPECT_EQ(imp->m_effects.occlusionLevel, 0) << "not blocked at first";
    EXPECT_EQ(imp->m_effects.roomLevel, -300) << "the category's Effects";
    EXPECT_GE(g_segmentTests, 1u);

    g_blocked = true;
    // The next test comes 1.5 to 2.0 s after the last; then the level falls by 0.5 a second.
    f32 previous = 1.0f;
    u32 frames = 0, falling = 0;
    for (; frames < 100 && SndAttenuationToScale(imp->m_effects.occlusionLevel) > 0.21f; ++frames) {
        Frame(100);
        const f32 level = SndAttenuationToScale(imp->m_effects.occlusionLevel);
        EXPECT_GE(level, previous - 0.05f - 0.002f) << "at most 0.5 a second";
        falling += level < previous;
        previous = level;
    }
    EXPECT_LE(frames, 20u + 17u) << "the re-test within 2 s";
    EXPECT_GE(falling, 16u) << "from 1.0 to 0.2 at 0.05 a frame";
    for (int i = 0; i < 10; ++i)
        Frame(100);
    const SndSoundEffects fx = m_device.Snapshot(m_device.SoundCount() - 1).effects;
    EXPECT_NEAR(fx.occlusionLevel, -1397, 3) << "the target for 6000 units: about 0.2";
}

TEST_F(SndRoomEffects, OcclusionTestsGoOnAcrossTheClocksWrap) {
    const SndMapProcs map = {MapCreated, SegmentTest};
    SndSetMapProcs(&map);
    SndSetEax(1);
    g_sndNow = 0xFFFFE000u;  // 8 s before the millisecond counter wraps
    g_blocked = true;
    HSound sound = PlayAt(6000.0f);
    Settle();
    Frame(200);
    CSoundImp* imp = SoundOf(sound);
    ASSERT_TRUE(imp->GetBuffer());
    for (int i = 0; i < 20; ++i)
        Frame(100);
    ASSERT_NEAR(imp->m_effects.occlusionLevel, -1397, 3) << "blocked before the wrap";
    while (g_sndNow > 0xF0000000u)
        Frame(100);

    // Past the wrap the sound is tested again within 2 s and rises to full at 0.5 a second.
    g_blocked = false;
    g_segmentTests = 0;
    for (int i = 0; i < 40; ++i)
        Frame(100);
    EXPECT_GE(g_segmentTests, 1u);
    EXPECT_EQ(imp->m_effects.occlusionLevel, 0);
}

TEST_F(SndRoomEffects, TheMixFaderCapsEveryOcclusion) {
    SndSetEax(1);
    PlayAt(100.0f);
    PlayAt(300.0f);
    Settle();
    SndMixFade(0.5f, 0);
    for (int i = 0; i < 3; ++i)
        Frame(100);
    for (HSound sound : m_sounds)
        EXPECT_EQ(SoundOf(sound)->m_effects.occlusionLevel, SndVolumeToAttenuation(0.5f));
}

TEST_F(SndRoomEffects, AtMostThreeTestsAFrameFirstTestsExcepted) {
    const SndMapProcs map = {MapCreated, SegmentTest};
    SndSetMapProcs(&map);
    SndSetEax(1);
    for (int i = 0; i < 4; ++i)
        PlayAt(1000.0f + 100.0f * (f32)i);
    Settle();
    for (int i = 0; i < 10; ++i)
        Frame(20);  // the voice pass gives each its buffer
    for (HSound sound : m_sounds)
        ASSERT_TRUE(SoundOf(sound)->GetBuffer());
    EXPECT_GE(g_segmentTests, 4u) << "each sound's first test";
    g_segmentTests = 0;
    Frame(2500);  // every sound is due again
    EXPECT_EQ(g_segmentTests, 3u);
    Frame(10);
    EXPECT_EQ(g_segmentTests, 4u) << "the fourth waits for the next frame";

    // Below quality 3, without the switch or without a map: no test.
    g_segmentTests = 0;
    SndSetQuality(2);
    Frame(2500);
    SndSetQuality(4);
    SndSetEax(0);
    Frame(2500);
    SndSetEax(1);
    SndSetMapProcs(nullptr);
    Frame(2500);
    EXPECT_EQ(g_segmentTests, 0u);
}

}  // namespace
