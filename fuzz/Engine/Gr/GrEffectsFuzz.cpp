// The effect objects of the graphics core (particle clouds, streak trails, lightning, cloth)
// driven by arbitrary bytes with the values a model file may hand them: what the model loader
// admits (finite ordered ranges, lives and periods above 0, cloud emitters whose lives over their
// periods sum to at most 16,384, streaks of at most 4,096 nodes, lightning systems whose bolts
// alive at once take at most 65,536 vertices, cloth indices, levels, weights, soft counts and
// collider kinds) and what it does not check (forces, drag, planes, velocities, scale ramps,
// flags, colours, rest lengths, collider shapes, soft weights, end points and model transforms
// that a transform took to infinity or NaN).
// Each object is updated by the model clock's steps, its bound read and its geometry filled as a
// back end draws it; more vertices than 16-bit indices reach, or an index that names no vertex
// of the fill, ends the run.
// Input: a stream of choices (FuzzReader): the first picks the object, the rest its settings
// and a sequence of updates.
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLightning.h"
#include "Engine/Gr/GrStreak.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/OsRand.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"

#include "Support/FuzzGrContext.h"
#include "Support/FuzzReader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// Any float now and then (NaN and the infinities among them), edge values, else small steps.
float Value(FuzzReader& r) {
    static constexpr float EDGES[] = {0.0f,    1.0f,     -1.0f,  0.5f,    1e-30f, 1e-6f,  1e6f,    -1e6f,
                                      1e20f,   3e38f,    -3e38f, 1e-45f,  16384,  0.01f,  1e-3f,   100.0f,
                                      std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
    switch (r.Byte() % 6) {
    case 0:
        return std::bit_cast<float>(r.Word());
    case 1:
        return EDGES[r.Byte() % (sizeof(EDGES) / sizeof(EDGES[0]))];
    default:
        return (float)(int8_t)r.Byte() / 8.0f;
    }
}
float Finite(FuzzReader& r) {
    const float v = Value(r);
    return std::isfinite(v) ? v : 0.0f;
}
float Positive(FuzzReader& r) {  // finite and above 0
    const float v = std::fabs(Finite(r));
    return v > 0.0f ? v : 1.0f;
}
void Range(FuzzReader& r, float out[2]) {  // finite and ordered
    out[0] = Finite(r);
    out[1] = Finite(r);
    if (out[0] > out[1])
        std::swap(out[0], out[1]);
}
Vec3 Point(FuzzReader& r) {
    return {Value(r), Value(r), Value(r)};
}
// A model clock step in seconds: ticks of 10 us, mostly a frame's.
float Step(FuzzReader& r) {
    const u32 b = r.Byte();
    if (b < 0xE0)
        return (float)(b % 100) * 0.001f;
    return (float)(r.Word() & 0x7FFFFFFF) * 0.00001f;
}
// Key times of a ramp: ticks of 10 us in ascending order.
std::vector<float> Times(FuzzReader& r, u32 n) {
    std::vector<float> times(n);
    u32                ticks = 0;
    for (float& t : times) {
        ticks += r.Small(100000);
        t = (float)ticks * 0.00001f;
    }
    return times;
}

// The object's geometry written as a back end asks for it; every index must name a vertex.
void Draw(void* handle, FuzzReader& r, const GrMatrix* groups = nullptr) {
    CIGrDynamic* object = IGrDynamicFromHandle(handle);
    std::vector<GrBound> bounds(object->m_groupCount);
    GrDynamicGetGroupBounds(object, bounds.data());
    const u32             vertexCount = object->GetVertexCount();
    const u32             indexCount  = object->GetIndexCount();
    const u32             fvf         = object->GetFvf();
    std::vector<u8>       vertices((size_t)vertexCount * GrFvfGetStride(fvf) + 1);
    std::vector<u16>      indices(indexCount + 1);
    GrMatrix              group, view;
    GrMatrixIdentity(&group);
    GrMatrixIdentity(&view);
    const Vec3 eye = {Finite(r), Finite(r), Finite(r)};
    GrMatrixAddTranslation(&view, &eye, &group);
    u32       result = 0;
    const u32 flags  = (r.Byte() & 1 ? GR_MATERIAL_HALF_COLOR : 0) | (r.Byte() & 1 ? 0xE0000u : 0);
    object->Fill(vertexCount, vertices.data(), fvf, indexCount, indices.data(), groups ? groups : &group, &view, &result,
                 flags);
    if (indexCount && vertexCount > 65536)  // more vertices than 16-bit indices reach
        std::abort();
    for (u32 i = 0; i < indexCount; ++i)
        if (indices[i] >= vertexCount)
            std::abort();
}

void RunCloud(FuzzReader& r) {
    float lifetime[2] = {Positive(r), Positive(r)};
    if (lifetime[0] > lifetime[1])
        std::swap(lifetime[0], lifetime[1]);
    float scale = Value(r);
    if (!(scale >= 0.0f))  // the loader's only test of the scale
        scale = 0;
    const Vec3 force = Point(r), acceleration = Point(r);
    HGrCloud   cloud = GrCloudCreate(0, scale, &force, &acceleration, Value(r), lifetime, 0, nullptr, r.Byte());
    const u32  emitters = 1 + r.Byte() % 4;
    double     alive    = 0;
    for (u32 e = 0; e < emitters; ++e) {
        float period = Positive(r);
        // The loader's budget: the longest life over the periods sums to at most 16,384.
        const double left = 16384.0 - alive;
        if ((double)lifetime[1] / period > left)
            period = (float)((double)lifetime[1] / left) * 1.0001f;
        if (!std::isfinite(period) || !(period > 0.0f))
            break;
        alive += (double)lifetime[1] / period;
        float radius[2], inherit[2], normal[2], random[2], mass[2];
        Range(r, radius);
        Range(r, inherit);
        Range(r, normal);
        Range(r, random);
        Range(r, mass);
        if (!(mass[0] > 0.0f)) {
            mass[0] = mass[1] > 0.0f ? mass[1] : 1.0f;
            mass[1] = std::max(mass[0], mass[1]);
        }
        static constexpr u32 SHAPES[5] = {GR_CLOUD_RING, GR_CLOUD_LINE, GR_CLOUD_MODEL, GR_CLOUD_SPHERE, GR_CLOUD_RECT};
        const Vec3           velocity  = Point(r);
        GrCloudAddEmitter(cloud, period, SHAPES[r.Byte() % 5], radius, &velocity, inherit, normal, random, mass);
    }
    const u32 planes = r.Byte() % 4;
    std::vector<GrCloudObstacleRec> records(planes);
    std::vector<u32>                types(planes);
    for (u32 i = 0; i < planes; ++i) {
        records[i] = {{Value(r), Value(r), Value(r), Value(r)}, Value(r)};
        types[i]   = r.Byte() % 4;
    }
    GrCloudSetEmitterGroups(cloud, planes, records.data(), types.data());
    if (const u32 columns = r.Small(16)) {
        float fps = Finite(r);
        GrCloudSetTextureSheet(cloud, columns, r.Small(16), r.Small(16), r.Small(4097) % 4097, fps < 0 ? 0 : fps);
    }
    if (const u32 n = r.Byte() % 5) {
        const std::vector<float> times = Times(r, n);
        std::vector<u32>         colors(n);
        for (u32& c : colors)
            c = r.Word();
        GrCloudSetColorRamp(cloud, n, times.data(), colors.data());
    }
    if (const u32 n = r.Byte() % 5) {
        const std::vector<float> times = Times(r, n);
        std::vector<float>       values(n);
        for (float& v : values)
            v = Value(r);
        GrCloudSetScaleRamp(cloud, n, times.data(), values.data());
    }
    for (u32 step = 0; step < 24 && r.More(); ++step) {
        const u32 emitter = r.Byte() % 4;
        if (r.Byte() & 1) {
            GrMatrix identity, m;
            GrMatrixIdentity(&identity);
            const Vec3 at = Point(r);
            GrMatrixAddTranslation(&m, &at, &identity);
            GrTransformLoad(GR_TRANSFORM_WORLD, &m);
            GrCloudSetEmitterTransform(cloud, emitter);
        }
        const u32 active[4] = {r.Byte() & 1, r.Byte() & 1, r.Byte() & 1, r.Byte() & 1};
        GrCloudUpdate(cloud, Step(r), nullptr, 4, active);
        if (r.Byte() & 1)
            GrCloudGetTimeLeft(cloud);
        Draw(cloud, r);
    }
    GrCloudStopEmitters(cloud);
    GrCloudUpdate(cloud, Step(r), nullptr, 0, nullptr);
    Draw(cloud, r);
    HandleClose(cloud);
}

void RunStreak(FuzzReader& r) {
    HGrStreak streak   = GrStreakCreate(0);
    const u32 emitters = 1 + r.Byte() % 3;
    for (u32 e = 0; e < emitters; ++e) {
        const float life = Positive(r);
        float       period = Positive(r);
        if (life / period > 4096.0f)  // the loader's limit of a trail's nodes
            period = life / 4096.0f * 1.0001f;
        if (!(period > 0.0f) || !std::isfinite(period))
            period = life;
        GrStreakAddEmitter(streak, life, period, Finite(r), r.Byte() & 7);
        if (r.Byte() & 1) {
            const u32 color = r.Word();
            GrStreakSetEmitterColor(streak, e, &color);
        }
    }
    for (u32 step = 0; step < 32 && r.More(); ++step) {
        const u32  e = r.Byte() % emitters;
        const Vec3 a = Point(r), b = Point(r), va = Point(r), vb = Point(r);
        GrStreakUpdateEmitter(streak, e, Step(r), &a, &va, &b, &vb);
        GrStreakUpdateBounds(streak);
        Draw(streak, r);
    }
    HandleClose(streak);
}

void RunLightning(FuzzReader& r) {
    float life[2];
    Range(r, life);
    const u32   segments  = r.Small(40);
    const float frequency = Finite(r);
    const u32   sources   = 1 + r.Byte() % 4;
    float       periods[4];
    // The loader's budget: bolts alive at once (each source firing at most every 0.01 s, each
    // bolt living up to the longest life) take at most 65,536 vertices.
    const double longest = std::max({(double)life[0], (double)life[1], 0.0});
    double       bolts   = 0;
    for (u32 s = 0; s < sources; ++s) {
        periods[s] = Finite(r);
        bolts += longest / std::max((double)periods[s], 0.01) + 1;
    }
    if (bolts * (2.0 * std::max(segments, 1u) + 2) > 65536)
        return;
    HGrLightning lightning = GrLightningCreate(0, life, frequency, segments, Finite(r), Finite(r), Finite(r), Finite(r),
                                               r.Byte() & 1);
    const Vec3   sourceAt = {-100, 0, 0}, targetAt = {100, 0, 0};
    for (u32 s = 0; s < sources; ++s) {
        float range[2];
        Range(r, range);
        GrLightningAddSource(lightning, r.Byte() % 3, periods[s], range, &sourceAt, r.Word());
    }
    const u32 targets = 1 + r.Byte() % 4;
    for (u32 t = 0; t < targets; ++t) {
        float range[2];
        Range(r, range);
        GrLightningAddTarget(lightning, r.Byte() % 3, range, &targetAt);
    }
    if (const u32 n = r.Byte() % 5) {
        const std::vector<float> times = Times(r, n);
        std::vector<u32>         colors(n);
        for (u32& c : colors)
            c = r.Word();
        GrLightningSetColors(lightning, n, times.data(), colors.data());
    }
    for (u32 step = 0; step < 24 && r.More(); ++step) {
        for (u32 s = 0; s < sources; ++s) {
            float range[2];
            Range(r, range);
            const Vec3 at = Point(r);
            GrLightningSetSource(lightning, s, r.Byte() % 3, periods[s], range, &at, r.Word());
        }
        for (u32 t = 0; t < targets; ++t) {
            float range[2];
            Range(r, range);
            const Vec3 at = Point(r);
            GrLightningSetTarget(lightning, t, r.Byte() % 3, range, &at);
        }
        GrLightningUpdate(lightning, Step(r), r.Word(), r.Word());
        Draw(lightning, r);
    }
    HandleClose(lightning);
}


// A grid of w x h quads (the loader's indices all name vertices), its first `locked` vertices
// following their groups; constraints along the triangles' sides, a coarse level of the first
// vertices' triangles, colliders on transform 0, soft weights; stepped on a model of it whose
// transform moves, and drawn with the model's group transforms.
void RunCloth(FuzzReader& r) {
    const u32 w = 1 + r.Byte() % 6, h = 1 + r.Byte() % 6, n = (w + 1) * (h + 1);
    const u32 sets = 1 + r.Byte() % 4, stride = 3 + 2 * sets;
    std::vector<float> vertices((size_t)n * stride);
    for (u32 v = 0; v < n; ++v) {
        float* out = &vertices[(size_t)v * stride];
        out[0]     = (float)(v % (w + 1)) + (r.Byte() & 1 ? Finite(r) : 0.0f);
        out[1]     = 0;
        out[2]     = -(float)(v / (w + 1));
        for (u32 k = 3; k < stride; ++k)
            out[k] = Value(r);
    }
    std::vector<u16> indices;
    for (u32 y = 0; y < h; ++y)
        for (u32 x = 0; x < w; ++x) {
            const u16 a = (u16)(y * (w + 1) + x), b = (u16)(a + 1), c = (u16)(a + w + 1), d = (u16)(c + 1);
            indices.insert(indices.end(), {a, c, b, b, c, d});
        }
    const u32 locked = 1 + r.Byte() % n;
    u32       flags  = r.Byte() & 7;
    // Groups of 1 to 4 transforms, which name as many model groups (all model transform 0).
    const u32        groupCount = 1 + r.Byte() % 3;
    std::vector<u32> groupTransforms(groupCount), vertexGroups(n);
    u32              named = 0;
    for (u32& t : groupTransforms)
        named += t = 1 + r.Byte() % 4;
    for (u32& g : vertexGroups)
        g = r.Small(8);
    const std::vector<u32> modelGroups(named, 0);
    HGrCloth cloth = GrClothCreate(sets, n, vertices.data(), (u32)indices.size(), indices.data(), locked,
                                   r.Byte() & 1 ? vertexGroups.data() : nullptr, groupCount, groupTransforms.data(),
                                   named, modelGroups.data(), flags);
    auto edges = [&](u32 level, const std::vector<u16>& tris) {
        std::vector<u16>   pairs;
        std::vector<float> lengths;
        for (size_t t = 0; t + 2 < tris.size(); t += 3)
            for (u32 k = 0; k < 3; ++k) {
                pairs.push_back(tris[t + k]);
                pairs.push_back(tris[t + (k + 1) % 3]);
                lengths.push_back(Value(r));
            }
        GrClothSetConstraints(cloth, level, (u32)lengths.size(), reinterpret_cast<const u16(*)[2]>(pairs.data()),
                              lengths.data());
    };
    edges(0, indices);
    if (r.Byte() & 1) {
        const u32        coarse = locked + r.Byte() % (n - locked + 1);
        std::vector<u16> tris;
        for (size_t t = 0; t + 2 < indices.size(); t += 3)
            if (indices[t] < coarse && indices[t + 1] < coarse && indices[t + 2] < coarse)
                tris.insert(tris.end(), indices.begin() + (long)t, indices.begin() + (long)t + 3);
        std::vector<float> weights;
        std::vector<u16>   sources;
        for (u32 v = coarse; v < n; ++v)
            for (u32 k = 0; k < 3; ++k) {
                weights.push_back(Value(r));
                sources.push_back((u16)(r.Byte() % coarse));
            }
        GrClothAddLevel(cloth, coarse, (u32)tris.size(), tris.data(), reinterpret_cast<const float(*)[3]>(weights.data()),
                        reinterpret_cast<const u16(*)[3]>(sources.data()));
        edges(1, tris);
    }
    for (u32 c = r.Byte() % 3; c-- > 0;) {
        const Vec3 at = Point(r), direction = Point(r);
        GrClothAddCollider(cloth, r.Byte() % 3, 0, &at, &direction, Value(r));
    }
    if ((flags & GR_CLOTH_SOFT_LOCK) && (r.Byte() & 1)) {
        std::vector<float> soft(n - locked);
        for (float& v : soft)
            v = Value(r);
        GrClothSetSoftLocks(cloth, (u32)soft.size(), soft.data());
    }

    const u32   color = 0xFF808080;
    HGrTexture  texture = GrTextureCreateColor(&color);
    const u32   op       = GR_TEXOP_LOAD;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, 0, 1);
    const HGrGeoset geometry = (HGrGeoset)cloth;
    HGrModel    model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    float       weight   = std::fabs(Finite(r));
    if (!(weight > 0.0f))
        weight = 1;
    for (u32 step = 0; step < 16 && r.More(); ++step) {
        GrMatrix identity, m;
        GrMatrixIdentity(&identity);
        const Vec3 at = Point(r);
        GrMatrixAddTranslation(&m, &at, &identity);
        if (r.Byte() & 1) {
            const float scale = Value(r);
            for (u32 row = 0; row < 3; ++row)
                m.m[row][row] = scale;
            m.flags |= GR_MATRIX_SCALE;
        }
        GrTransformLoad(GR_TRANSFORM_WORLD, &m);
        GrModelSetTransform(model, 0);
        if (r.Byte() < 0x10)
            GrClothSetLevel(cloth, r.Byte() & 1);
        const Vec3 acceleration = Point(r);
        GrClothUpdate(cloth, Step(r), 1 + r.Byte() % 31, model, 0, &acceleration, weight);
        u32             count  = 0;
        const GrMatrix* groups = nullptr;
        IGrModelGetSubmodelTransforms(IGrModelFromHandle(model), 0, &count, &groups);
        Draw(cloth, r, groups);
    }
    HandleClose(model);
    HandleClose(material);
    HandleClose(texture);
    HandleClose(cloth);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> copy(data, data + size);  // a read past the end is seen by the sanitizer
    FuzzReader                 r{copy.data(), copy.size()};
    PropContextSet(vyfuzz::RecordingDeviceContext());
    OsRandSeed(1);
    GrTransformPush(GR_TRANSFORM_WORLD);
    switch (r.Byte() % 4) {
    case 0:
        RunCloud(r);
        break;
    case 1:
        RunStreak(r);
        break;
    case 2:
        RunLightning(r);
        break;
    default:
        RunCloth(r);
        break;
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrDeviceFlush(nullptr);
    PropContextSet(nullptr);
    return 0;
}
