/*
 * Converts volumes both ways, packs names into ids, and keeps two times: a clock read anew on each
 * call and a frame time that changes only through SndSetNow.
 */
#include "Engine/Sound/SndUtility.h"

#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndTest.h"

#include "Base/Os/Err.h"
#include "Base/Os/ExeTime.h"

#include <atomic>
#include <cmath>

namespace {

std::atomic<u32 (*)()> s_clock;
u32                    s_now;

}  // namespace

i32 SndVolumeToAttenuation(f32 scale) {
    ASSERT_MSG(scale >= SND_MIN_VOLUME, "volume >= 0.0f");
    ASSERT_MSG(scale <= SND_MAX_VOLUME, "volume <= 1.0f");
    // Returning here also keeps zero out of log10; 0.5 goes on to give -602.06, truncated to -602.
    if (scale < SND_SILENT_SCALE)
        return SND_VOLUME_SILENT;
    const i32 result = (i32)(std::log10((f64)scale) * 2000.0);
    ASSERT_MSG(result <= 0, "result <= 0");
    return result;
}

f32 SndAttenuationToScale(i32 attenuation) {
    return (f32)std::pow(10.0, (f64)attenuation / 2000.0);
}

u32 SndPackName(const char* name) {
    ASSERT(name);
    u32 id     = SND_PACK_NAME_BASE;
    u32 weight = 1;
    for (; *name; ++name) {
        const char c = *name;
        if (c < 'a' || c > 'z')
            continue;
        // Letters share codes to fit 23 values: k takes j's 9, v takes q's 15 and z takes x's 21.
        u32 code = (u32)(c - 'a');
        if (c >= 'k')
            code -= 1;
        if (c >= 'v')
            code -= 1;
        if (c == 'v')
            code -= 4;
        if (c >= 'z')
            code -= 1;
        if (c == 'z')
            code -= 1;
        id += code * weight;
        weight *= 23;
    }
    return id;
}

u32 SndClockRead() {
    // One load keeps the null test and the call on the same pointer.
    u32 (*clock)() = s_clock.load(std::memory_order_relaxed);
    return clock ? clock() : ExeTimeGetMs();
}

u32 SndGetNow() {
    return s_now;
}

void SndSetNow(u32 now) {
    s_now = now;
}

void SndTestSetClock(u32 (*clock)()) {
    s_clock = clock;
}
