// Arbitrary category files into the sound system on the silent device: every section the
// profile reader finds becomes a category or is refused, then a 2-D, a looping 2-D and a looping
// 3-D sound play in each category (and in one no file names) for some frames. Nothing may
// assert, overflow or leave a category's playing count behind.
#include "SndFuzzKit.h"

#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndUtility.h"

#include "Base/Rtl/Handle.h"
#include "Base/Services/Profile.h"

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
using sndfuzz::s_now;


void Frame(const f32 listener[3]) {
    const f32 front[3] = {0, 1, 0};
    s_now += 50;
    SndSetListener(listener, front);
    SndTestRunQueue();
    SndUpdate();
}

// The ids the loader gives the file's sections: the name's ASCII letters packed.
std::vector<u32> SectionIds(const std::u16string& path) {
    std::vector<u32> ids;
    HProfile         profile = ProfileCreate();
    if (ProfileAddFile(profile, path.c_str())) {
        HProfSectionEnum sections = ProfileSectionEnumCreate(profile);
        while (const char16_t* section = ProfileSectionEnumNext(sections)) {
            std::string name;
            for (u32 i = 0; section[i] && i < 8; ++i)
                name += section[i] < 0x80 ? (char)section[i] : '?';
            ids.push_back(SndPackName(name.c_str()));
        }
        HandleClose(sections);
    }
    HandleClose(profile);
    return ids;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::u16string tone = [] {
        const std::string path = vyfuzz::FuzzTempPath("tone.mp3");
        sndfuzz::WriteTone(path, 40);
        SndTestSetClock(Clock);
        SndTestSetManualThread(true);
        SndSetDevicePreference(SND_DEVICE_MUTE);
        SndInit(1);
        atexit([] { SndShutdown(); });
        return vyfuzz::FuzzWidePath(path);
    }();

    const std::string path = vyfuzz::FuzzTempPath("categories.ini");
    FILE*             file = fopen(path.c_str(), "wb");
    if (!file)
        abort();
    fwrite(data, 1, size, file);
    fclose(file);
    const std::u16string wide = vyfuzz::FuzzWidePath(path);

    SndStopAll(0);
    SndCategoryDestroyAll();
    SndLoadCategoryFile(wide.c_str());
    std::vector<u32> ids = SectionIds(wide);
    ids.push_back(0x12345678);

    const f32          listener[3] = {0, 0, 0};
    std::vector<HSound> handles;
    for (u32 id : ids) {
        SndPlayInfo info{};
        info.category = id;
        info.flags    = SND_FLAG_CATEGORY;
        handles.push_back(SndPlayInfoPlay(tone.c_str(), info));
        info.flags = SND_FLAG_CATEGORY | SND_FLAG_LOOPING | SND_TYPE_EFFECT;
        handles.push_back(SndPlayInfoPlay(tone.c_str(), info));
        info.flags       = SND_FLAG_CATEGORY | SND_FLAG_LOOPING | SND_FLAG_3D | SND_TYPE_UI;
        info.position[0] = 100.0f;
        handles.push_back(SndPlayInfoPlay(tone.c_str(), info));
    }
    // The first input waits for the file manager to read the sound once.
    for (int wait = 0; wait < 5000 && SndCacheGetPendingCount(); ++wait) {
        Frame(listener);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int i = 0; i < 8; ++i)
        Frame(listener);
    for (HSound handle : handles) {
        if (handle)
            HandleClose(handle);
    }
    SndStopAll(0);
    for (u32 id : ids) {
        if (SndCategoryFind(id)->GetNumPlaying())
            abort();
    }
    return 0;
}
