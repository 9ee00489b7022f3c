// The cloud layers: a dome under the sky, one model for each of the two heaviest cloud records
// around the camera, fading where the ground rises into the clouds.
#include "Engine/Map/Environment/EnvPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// BuildDome divides by 6 and 23, one less than these two counts, so the numbers must change
// together. The last spoke then lies on the first and closes the circle.
constexpr u32 DOME_RINGS  = 7;
constexpr u32 DOME_SPOKES = 24;
constexpr f32 DOME_RADIUS = 28072.0f;
constexpr u32 CLOUD_SORT  = 4;

// The field order and the 24 bytes must match the vertex format given to GrGeosetCreate: position
// 12, diffuse 4, texture coordinates 8.
struct DomeVertex {
    f32 x, y, z;
    u32 diffuse;
    f32 u, v;
};
static_assert(sizeof(DomeVertex) == 24);

// Builds a flat disc at height 0, shared by both cloud models.
void BuildDome(EnvCloudState& c) {
    std::vector<DomeVertex> vertices;
    std::vector<u16>        indices;
    for (u32 r = 0; r < DOME_RINGS; ++r) {
        const f32 f = (f32)r / 6.0f, radius = DOME_RADIUS * f;
        // Opaque at the centre and clear at the rim, so the layer has no visible edge. Ring 3 has
        // f = 0.5 and alpha 255 * 0.75, which rounds to 191.
        const u32 alpha = (u32)std::lround(255.0f * (1.0f - f * f));
        for (u32 k = 0; k < DOME_SPOKES; ++k) {
            const f32 a = 6.2831853f * (f32)k / 23.0f;
            vertices.push_back({radius * std::cos(a), radius * std::sin(a), 0.0f, alpha << 24 | 0xFFFFFF,
                                0.5f * f * std::cos(a), 0.5f * f * std::sin(a)});
        }
    }
    for (u32 r = 0; r + 1 < DOME_RINGS; ++r)
        for (u32 k = 0; k + 1 < DOME_SPOKES; ++k) {
            // Two triangles for each patch between neighbouring rings and spokes. The 7 * 24 = 168
            // vertices fit 16-bit indices. Ring 0 is a single point, so half of the innermost
            // triangles have no area.
            const u16 a = (u16)(r * DOME_SPOKES + k), b = (u16)(a + DOME_SPOKES);
            indices.insert(indices.end(), {a, b, (u16)(b + 1), a, (u16)(b + 1), (u16)(a + 1)});
        }
    c.dome = GrGeosetCreate((u32)vertices.size(), GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0,
                            vertices.data(), (u32)indices.size(), indices.data(), 0);
}

void ReleaseModels(EnvCloudState& c) {
    for (u32 i = 0; i < 2; ++i) {
        HandleCloseSafe(c.models[i]);
        HandleCloseSafe(c.materials[i]);
        HandleCloseSafe(c.textures[i]);
        // The slots are cleared because a null model is how the update and collect steps know that
        // a layer is absent.
        c.models[i]    = nullptr;
        c.materials[i] = nullptr;
        c.textures[i]  = nullptr;
    }
}

// Key -1 means the global record; an index past the zones falls back to it too.
const EnvSettings& CloudSettings(const EnvContext* env, s32 index) {
    return index < 0 || (u32)index >= env->zones.size() ? env->global : env->zones[(u32)index]->s;
}

HGrTexture AlphaFor(const EnvContext* env, f32 height) {
    for (const EnvCloudAlpha& a : env->cloud.alphas)
        if (a.height == height)
            return a.texture;
    return nullptr;
}

void Rebuild(EnvContext* env) {
    EnvCloudState& c = env->cloud;
    // The old models go even without a device, so none are left over from an earlier set.
    ReleaseModels(c);
    if (GrDeviceGetDefaultId() == DDI_INVALID_ID)
        return;
    if (!c.dome)
        BuildDome(c);
    for (u32 i = 0; i < c.pairs.size() && i < 2; ++i) {
        const EnvSettings& s = CloudSettings(env, c.pairs[i].first);
        // A record without a cloud texture leaves its slot empty, and the other layer is still
        // built.
        if (!s.cloudTexture)
            continue;
        c.textures[i]            = GrTextureLoad(s.cloudTexture, 0);
        const HGrTexture alpha   = AlphaFor(env, s.cloud[2]);
        const HGrTexture t[2]    = {c.textures[i], alpha};
        const u32        ops[2]  = {GR_TEXOP_BLEND, GR_TEXOP_MODULATE};
        const s32        xf[2]   = {0, 1};
        // Without an alpha texture for this height the material uses one stage, so the null second
        // texture is not counted.
        c.materials[i]           = GrMaterialCreate(alpha ? 2 : 1, t, ops, nullptr, nullptr, xf, 0, CLOUD_SORT);
        // The layer's share becomes the alpha of a white colour: a share of 0.5 gives 128, or
        // 0x80FFFFFF.
        const u32 colour         = (u32)std::lround(255.0f * std::clamp(c.pairs[i].second, 0.0f, 1.0f)) << 24 | 0xFFFFFF;
        c.models[i]              = GrModelCreate(1, &c.dome, &c.materials[i], nullptr, &colour);
    }
}

}  // namespace

void EnvCloudMakeAlpha(EnvContext* env, const EnvSettings& s) {
    if (!(s.flags & ENV_FLAG_CLOUD) || !s.cloudTexture || s.cloud[1] == 0.0f)
        return;
    const f32 height = s.cloud[2];
    // One texture serves all records with the same height. The first record to ask decides the
    // fade width, as cloud[1] is not part of the lookup.
    if (AlphaFor(env, height) || GrDeviceGetDefaultId() == DDI_INVALID_ID)
        return;
    for (const EnvCloudAlpha& a : env->cloud.alphas)
        if (a.height == height)
            return;
    if (env->cloud.alphas.size() >= ENV_MAX_CLOUD_ALPHA) {
        LogMsg(LOG_PERF, "Maps can have a maximum of %d cloud alpha textures.", (int)ENV_MAX_CLOUD_ALPHA);
        return;
    }
    const MapTerrainProcs& terrain = MapGetFeatureProcs().terrain;
    u32                    dims[2] = {};
    TArray<float>          heights;
    if (!terrain.getHeights || !terrain.getHeights(env->terrain, dims, &heights) || dims[0] < 2 || dims[1] < 2 ||
        heights.Count() < (u64)dims[0] * dims[1])
        return;
    // Half the terrain grid, rounded up to the powers of two a texture needs.
    const u32 cx = std::max(4u, std::bit_ceil(dims[0] / 2)), cy = std::max(4u, std::bit_ceil(dims[1] / 2));
    std::vector<u32> pixels(cx * cy);
    // The fade band ends at height c and is t deep. With a height of 1000 and cloud[1] at 0.25, t
    // is 500: ground up to 500 keeps full cloud, and at 750 the alpha is 0.5.
    const f32 c = height, t = 2.0f * s.cloud[1] * c;
    for (u32 y = 0; y < cy; ++y)
        for (u32 x = 0; x < cx; ++x) {
            // Takes the nearest lower terrain sample: for 96 samples and 64 texels, texel 63 reads
            // sample 94.
            const u32 tx = std::min(dims[0] - 1, x * dims[0] / cx), ty = std::min(dims[1] - 1, y * dims[1] / cy);
            // The height's sign is flipped so that rising ground gives a larger h.
            const f32 h  = -heights[ty * dims[0] + tx];
            f32       a  = 1.0f;
            if (h > c - t)
                a = t != 0.0f ? std::max(0.0f, 1.0f - (h - (c - t)) / t) : 0.0f;
            pixels[y * cx + x] = (u32)std::lround(255.0f * std::clamp(a, 0.0f, 1.0f)) << 24 | 0xFFFFFF;
        }
    void*     level   = pixels.data();
    const u32 size[2] = {cx, cy};
    env->cloud.alphas.push_back({height, GrTextureCreate(&level, GR_FORMAT_A8R8G8B8, size, 1, GR_TEXTURE_NO_MIPS)});
}

void EnvCloudUpdate(EnvContext* env, f32 seconds) {
    EnvCloudState& c = env->cloud;
    // A stable sort keeps EnvUpdate's order for equal weights, so two even layers do not trade
    // places from frame to frame.
    std::stable_sort(c.pairs.begin(), c.pairs.end(), [](const auto& a, const auto& b) {
        ++g_envStepsForTest;
        return a.second > b.second;
    });
    // Only the two heaviest stay, and they are scaled to add up to 1 again: 0.5, 0.3 and 0.2
    // become 0.625 and 0.375.
    if (c.pairs.size() > 2) {
        c.pairs.resize(2);
        const f32 sum = c.pairs[0].second + c.pairs[1].second;
        if (sum > 0.0f)
            for (auto& p : c.pairs)
                p.second /= sum;
    }
    std::vector<s32> set;
    for (const auto& p : c.pairs)
        set.push_back(p.first);
    // The keys are compared in weight order, so a swap of the two layers rebuilds as well. EnvFade
    // clears c.built to force a rebuild when only the record behind a key has changed.
    if (!c.built || set != c.builtSet) {
        c.builtSet = std::move(set);
        c.built    = true;
        Rebuild(env);
    }
    f32 speed = 0.0f;
    for (const auto& p : c.pairs)
        speed += p.second * CloudSettings(env, p.first).cloud[4];
    // The drift is added up frame by frame, so a change of wind bends its path without a jump. It
    // goes on while no model exists.
    c.offset.x += speed * seconds * env->windDir.x * 0.01f;
    c.offset.y += speed * seconds * env->windDir.y * 0.01f;
    if (!c.models[0] && !c.models[1])
        return;
    // Both layers share one offset. The push and pop keep the texture transform as other code left
    // it.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const Vec3 offset = {c.offset.x, c.offset.y, 0.0f};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
    for (HGrModel model : c.models)
        if (model)
            GrModelSetTexTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

void EnvCloudCollect(EnvContext* env, TArray<HGrModel>* models) {
    for (HGrModel model : env->cloud.models)
        if (model)
            models->Add(model);
}

void EnvCloudFree(EnvContext* env) {
    EnvCloudState& c = env->cloud;
    ReleaseModels(c);
    // The alpha textures are closed here and not in ReleaseModels because they depend on the
    // terrain and are reused from one rebuild to the next.
    for (EnvCloudAlpha& a : c.alphas)
        HandleCloseSafe(a.texture);
    c.alphas.clear();
    HandleCloseSafe(c.dome);
    c.dome = nullptr;
}
