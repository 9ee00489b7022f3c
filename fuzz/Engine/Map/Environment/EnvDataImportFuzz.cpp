// Environment chunks from arbitrary bytes, imported with a short dependency-name list for a map on
// a device of the recording back end (zones past the zone grid's limit refused): an accepted
// environment's tags name records it holds. It is blended by updates at the map's centre, at
// each of its first zones' centres and off the map, before and after a fade between its first
// two tags, then through a fireworks night with the fade back from the second tag to the first
// (the global record, when a tag names it, faded while the night holds its saved copy); freeing
// it returns every string it interned.
#include "Engine/Map/Environment/EnvPriv.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Map/MapParams.h"

#include "Support/FuzzGrContext.h"

#include <cstdlib>
#include <vector>

namespace {

void Blend(EnvContext* env) {
    std::vector<Vec3> targets = {{0, 0, 0}, {1e6f, -1e6f, 0}};
    for (u32 i = 0; i < env->zones.size() && i < 8; ++i)
        targets.push_back({env->zones[i]->s.centreX, env->zones[i]->s.centreY, 0});
    const Vec3 view = {0, 1, 0};
    for (const Vec3& target : targets)
        EnvUpdate(env, nullptr, 0.25f, &target, &view);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> copy(data, data + size);  // a read past the end is seen by the sanitizer
    static const char16_t names[] = u"clouds.dds\0sky/ramp.dds\0sun.dds\0";
    const u32             strings = EnvInternedCount();
    const MapParams       params  = {-12288.0f, -12288.0f, 12288.0f, 12288.0f, 0x03000000, {}};
    PropContextSet(vyfuzz::RecordingDeviceContext());
    EnvContext* env = EnvImport(&params, (u32)copy.size(), copy.data(), names, nullptr, nullptr);
    if (!env) {
        PropContextSet(nullptr);
        if (EnvInternedCount() != strings)
            std::abort();
        return 0;
    }
    for (const auto& tag : env->tags)
        if (tag.second.index != ENV_GLOBAL && tag.second.index >= env->zones.size())
            std::abort();
    Blend(env);
    if (env->tags.size() >= 2) {
        auto second = env->tags.begin();
        ++second;
        EnvFade(env, env->tags.begin()->first, second->first);
        Blend(env);
        EnvFireworksStart(env, nullptr, nullptr, 1, 0);
        EnvFade(env, second->first, env->tags.begin()->first);
        Blend(env);
        EnvFireworksStop(env);
        Blend(env);
    }
    EnvFree(env);
    // The device's queued commands go to the recorder, which keeps every block it is given.
    GrDeviceFlush(nullptr);
    GrRecordClearBlocks();
    PropContextSet(nullptr);
    if (EnvInternedCount() != strings)
        std::abort();
    return 0;
}
