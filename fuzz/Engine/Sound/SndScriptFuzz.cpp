// Arbitrary sound scripts on the silent device: the input's first two bytes give the size of the
// name table (UTF-16 text, chunk 1), the rest is the byte code (chunk 2). The script runs over
// frames until it finishes or for a bounded number of runs; names may point at a short tone next
// to the script, or at the script's own file (written beside it), whose copies then run as
// scripted children. Nothing may assert, read out of bounds, run without end or keep a sound
// after the stop.
#include "SndFuzzKit.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndTest.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"

#include "Support/FuzzTempDir.h"

#include <chrono>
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


void AddChunk(HRiff riff, u32 id, const uint8_t* data, size_t size) {
    if (!size)
        return;
    TArray<u8>* chunk = RiffChunkWriteBegin(riff, id);
    for (size_t i = 0; i < size; ++i)
        chunk->Add(data[i]);
    RiffChunkWriteEnd(riff, id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::u16string script = [] {
        sndfuzz::WriteTone(vyfuzz::FuzzTempPath("tone.mp3"), 10);
        SndTestSetClock(Clock);
        SndTestSetManualThread(true);
        SndSetDevicePreference(SND_DEVICE_MUTE);
        SndInit(1);
        // The file layer starts at its first open and stops at exit: open once before the
        // sound system's exit handler, so that the sound system stops (and closes its files) first.
        u32   error = 0;
        HFile file  = FileOpen(vyfuzz::FuzzWidePath(vyfuzz::FuzzTempPath("tone.mp3")).c_str(), FILE_OPEN_READ, &error);
        if (!file)
            abort();
        HandleClose(file);
        atexit([] { SndShutdown(); });
        return vyfuzz::FuzzWidePath(vyfuzz::FuzzTempPath("script.bin"));
    }();
    if (size < 2)
        return 0;
    size_t namesBytes = (size_t)(data[0] | data[1] << 8);
    if (namesBytes > size - 2)
        namesBytes = size - 2;

    HRiff riff = RiffCreate(SND_CACHE_SCRIPT_TYPE);
    AddChunk(riff, 1, data + 2, namesBytes);
    AddChunk(riff, 2, data + 2 + namesBytes, size - 2 - namesBytes);
    HSndScriptCode code = SndScriptCodeLoad(script.c_str(), riff);
    {
        TArray<u8> bytes;
        RiffSave(riff, &bytes);
        FILE* file = fopen(vyfuzz::FuzzTempPath("script.bin").c_str(), "wb");
        if (!file)
            abort();
        fwrite(bytes.m_data, 1, bytes.Count(), file);
        fclose(file);
    }
    HandleClose(riff);

    const f32         position[3] = {10.0f, 0.0f, 0.0f};
    HSndScriptContext context     = SndScriptCreate(code, position, 0.0f, SND_TYPE_EFFECT);
    HandleClose(code);
    for (int run = 0; run < 40; ++run) {
        const u32 delay = SndScriptRun(context);
        SndScriptTakeSignal(context);
        if (!delay)
            break;
        // Wait for a sound that is still being read; otherwise let time pass.
        for (int wait = 0; wait < 2000 && SndCacheGetPendingCount(); ++wait) {
            Frame(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        Frame(delay < 500 ? delay : 500);
    }
    SndScriptStop(context, 0);
    HandleClose(context);
    Frame(16);
    SndStopAll(0);
    if (SndGetStat(0) || SndGetStat(1) || SndGetStat(2))
        abort();
    // The next input's script file is read afresh, not taken from this one's cache entry.
    SndCacheShutdown();
    return 0;
}
