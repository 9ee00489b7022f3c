// Stand-in of the sky: weights and switches are kept, nothing is drawn.
#include "Engine/Map/Environment/EnvSky.h"

EnvSky* EnvSkyCreate(f32 farDistance) {
    EnvSky* sky      = new EnvSky;
    sky->farDistance = farDistance;
    return sky;
}

void EnvSkyFree(EnvSky* sky) {
    delete sky;
}

void EnvSkyInvalidate(EnvSky* sky) {
    ++sky->invalidations;
}

u32 EnvSkySetNight(EnvSky* sky, bool night, u32 value, const char16_t*) {
    sky->night      = night;
    sky->nightValue = value;
    return 1;
}

void EnvSkyAddWeight(EnvSky* sky, s32 index, f32 weight) {
    for (auto& entry : sky->weights)
        if (entry.first == index) {
            entry.second += weight;
            return;
        }
    sky->weights.emplace_back(index, weight);
}

void EnvSkyNormalize(EnvSky* sky, f32 total) {
    for (auto& entry : sky->weights)
        entry.second *= 1.0f / total;
}

void EnvSkyUpdate(EnvSky* sky, f32, const EnvSettings*) {
    sky->weights.clear();
}

void EnvSkyCollect(EnvSky*, const Vec3*, TArray<HGrModel>*) {}
