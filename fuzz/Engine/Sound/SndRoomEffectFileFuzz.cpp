// Arbitrary room-effect files: every section becomes a preset with the values as read. Scripted
// sounds then name presets 0 to 4 (some of them beyond the loaded ones) with the switch on, and
// the blend the device receives must lie inside the clamp columns, whatever the file held.
#include "SndFuzzKit.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndRoomEffect.h"
#include "Engine/Sound/SndTest.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"

#include "Support/FuzzTempDir.h"
#include "Support/SndScriptFiles.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

using sndfuzz::Clock;
using sndfuzz::Frame;
using sndfuzz::s_now;

void WriteFile(const std::string& path, const void* data, size_t size) {
    FILE* file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);
}

// A script that names the preset and then waits.
std::u16string WriteScript(i32 preset) {
    std::vector<u8> code = {2, 0, 0, 0, 0, 29, 2, 0xA0, 0x86, 0x01, 0x00, 11};
    memcpy(&code[1], &preset, 4);
    const std::vector<u8> bytes = SndTestScriptContainer(code);
    const std::string     path = vyfuzz::FuzzTempPath("script" + std::to_string(preset) + ".bin");
    WriteFile(path, bytes.data(), bytes.size());
    return vyfuzz::FuzzWidePath(path);
}

void CheckRange(f32 v, f32 lo, f32 hi) {
    if (!(v >= lo && v <= hi))
        abort();
}
void CheckRange(i32 v, i32 lo, i32 hi) {
    if (v < lo || v > hi)
        abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::u16string> scripts = [] {
        SndTestSetClock(Clock);
        SndTestSetManualThread(true);
        SndSetDevicePreference(SND_DEVICE_MUTE);
        SndInit(1);
        std::vector<std::u16string> names;
        for (i32 preset = 0; preset < 5; ++preset)
            names.push_back(WriteScript(preset));
        // The file layer starts at its first open and stops at exit: open once before the
        // sound system's exit handler, so that the sound system stops first.
        u32   error = 0;
        HFile file  = FileOpen(names[0].c_str(), FILE_OPEN_READ, &error);
        if (!file)
            abort();
        HandleClose(file);
        atexit([] { SndShutdown(); });
        return names;
    }();

    const std::string path = vyfuzz::FuzzTempPath("rooms.ini");
    WriteFile(path, data, size);
    SndStopAll(0);
    SndLoadRoomEffectFile(vyfuzz::FuzzWidePath(path).c_str());
    SndSetEax(1);
    std::vector<HSound> sounds;
    for (size_t i = 0; i < scripts.size(); ++i) {
        sounds.push_back(SndPlay(scripts[i].c_str(), SND_TYPE_EFFECT));
        if (i % 2)
            SndSetVolume(sounds.back(), 0.5f);
    }
    for (int wait = 0; wait < 5000 && SndCacheGetPendingCount(); ++wait) {
        Frame(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 4; ++i)
        Frame(200);
    const SndRoomEffect& e = SndRoomEffectGetCurrent();
    CheckRange(e.RoomEffect, -10000, 0);
    CheckRange(e.RoomEffectHF, -10000, 0);
    CheckRange(e.Reflections, -10000, 1000);
    CheckRange(e.Reverb, -10000, 2000);
    CheckRange(e.DecayTime, 0.1f, 20.1f);
    CheckRange(e.EchoTime, 0.075f, 0.25f);
    CheckRange(e.ReflectionsPan[2], -1.0f, 1.0f);
    CheckRange(e.AirAbsorptionHF, -100.0f, 0.0f);
    for (HSound sound : sounds)
        HandleClose(sound);
    SndStopAll(0);
    return 0;
}
