// The environment's object, shared by its API, light and cloud code.
#pragma once

#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Environment/EnvFireworks.h"
#include "Engine/Map/Environment/EnvSky.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Services/Partition.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A full turn in radians, as the environment data and the sky use it.
inline constexpr f32 ENV_TWO_PI = 6.28318531f;

inline u64 g_envStepsForTest = 0;  // EnvStepsForTest

struct EnvZone {
    PartitionObjectRecord record;  // first: the partition finds it at offset 0
    EnvSettings           s;
    u32                   index      = 0;
    const u32*            switchWord = nullptr;
    std::vector<float2>   polygon;
    s32                   stamp = -1;
};

struct EnvLightState {
    HGrLightZone zones[2] = {};
    HGrLight     sunA = nullptr;  // zone 1
    HGrLight     sunB = nullptr;  // zone 0
    HGrLight     fill = nullptr;  // zone 0, white
    Vec3         sunDir{};
};

struct EnvCloudAlpha {
    f32        height;
    HGrTexture texture;
};

struct EnvCloudState {
    std::vector<EnvCloudAlpha>       alphas;
    HGrGeoset                        dome = nullptr;
    HGrModel                         models[2] = {};
    HGrMaterial                      materials[2] = {};
    HGrTexture                       textures[2] = {};
    std::vector<std::pair<s32, f32>> pairs;
    // The indices of the pairs the models were built for: the whole indices, so that no two
    // sets (zone 255 and the global record, zones 0 and 256) pass for one another.
    std::vector<s32>                 builtSet;
    bool                             built = false;  // false forces a build
    float2                           offset{};
};

struct EnvTag {
    u32 index = ENV_GLOBAL;  // ENV_GLOBAL or a zone
    u32 flags = 0;           // bit 0 of the chunk's flags byte
};

struct EnvContext {
    bool                          setUp = false;  // lights, sky, clouds, partition and fog made
    MapParams                     params{};
    EnvSettings                   global;
    std::vector<EnvZone*>         zones;
    std::unordered_map<u32, EnvTag> tags;
    EnvSettings                   blended;
    EnvSettings                   last;  // last frame's blended record
    f32                           lastFogScale = 1.0f;
    EnvSettings                   saved;  // the global record while fireworks run
    bool                          hasSaved  = false;
    EnvFireworks*                 fireworks = nullptr;
    CPartition                    partition;
    Vec3                          windDir{1.0f, 0.0f, 0.0f};
    f32                           windClock = 0.0f;
    Vec3                          lastWind{};
    EnvLightState                 light;
    EnvCloudState                 cloud;
    EnvSky*                       sky = nullptr;
    u32                           waterReflects = 0;
    std::u16string                waterNames[2];
    void*                         terrain = nullptr;
};

void EnvRecordAddRefs(const EnvSettings& s);
void EnvRecordRelease(EnvSettings& s);
// Replaces each string of a record by an interned copy (one reference each).
void EnvRecordIntern(EnvSettings& s);
// Frees a context's records, zones and tags; a context that was set up is freed with EnvFree.
void EnvFreeRecords(EnvContext* env);

void EnvLightCreate(EnvContext* env);
void EnvLightUpdate(EnvContext* env, const EnvSettings& last, const EnvSettings& now, const Vec3* view);
void EnvLightFree(EnvContext* env);
HGrLightZone EnvLightZone(u32 index);  // the light zones of the newest environment (null: none)

void EnvCloudMakeAlpha(EnvContext* env, const EnvSettings& s);
void EnvCloudUpdate(EnvContext* env, f32 seconds);
void EnvCloudCollect(EnvContext* env, TArray<HGrModel>* models);
void EnvCloudFree(EnvContext* env);
