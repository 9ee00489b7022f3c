// Map sound layer bytes from arbitrary input: the import with a fixed name list, then on what
// imports a listener walk through and around every emitter (the sound system on its null
// device). The mixers never keep more than four sounds, and every volume handed to the sound
// system lies in 0..1 (SndSetVolume asserts it).
#include "Engine/Map/Sound/MapSound.h"

#include <cmath>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const char16_t names[] = u"a.mp3\0b.mp3\0C.MP3\0c.mp3\0";
    const std::vector<u8> copy(data, data + size);  // a read past the end is seen by the sanitizer
    MapSoundSet*          set = MapSoundImport(copy.data(), (u32)copy.size(), names);
    if (!set)
        return 0;
    std::vector<Vec3> walk = {{0, 0, 0}, {1e6f, -1e6f, 0}, {NAN, 0, 0}};
    for (u32 i = 0; i < set->emitters.Count() && i < 16; ++i) {
        const MapSoundEmitter& e = set->emitters[i];
        for (f32 r2 : {0.0f, e.inner2, e.mid2, e.outer2, e.outer2 * 1.01f})
            walk.push_back({e.x + std::sqrt(r2), e.y, 0});
    }
    for (size_t i = 0; i < walk.size(); ++i) {
        MapSoundUpdate(set, &walk[i]);
        if (set->blend.entries.Count() > MAP_SOUND_VOICES || set->selection.entries.Count() > MAP_SOUND_VOICES)
            std::abort();
        if (i == walk.size() / 2) {
            MapSoundSetEnabled(set, false, true);
            MapSoundSetEnabled(set, true, true);
        }
    }
    MapSoundDestroy(set);
    if (MapSoundInternedCount())
        std::abort();  // every name went with the set
    return 0;
}
