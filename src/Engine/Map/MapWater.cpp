// The sea surface.
#include "Engine/Map/MapWater.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

namespace {

// Draws the sea as a flat disc whose height rides on summed sine waves and whose material is one
// of five techniques, from a plain base texture up to reflection with Fresnel and sun glint.
// MapWaterUpdate runs once per frame: it sets the height, lets Prepare pick a technique and build
// textures, materials and disc, then lets Animate set transforms and shader constants.
// MapWaterCollect and MapWaterRenderReflection work on what that update left behind. Scroll
// offsets, wave phases and the animation frame are process-wide and outlive a map's water.
// MapWaterInstall hooks the code into the map's chunk and feature tables.
constexpr f32 TWO_PI_F      = 6.2831853f;
constexpr u32 GREY          = 0xFF808080;
constexpr u32 BLACK         = 0xFF000000;
constexpr u32 SORT_WATER    = 5;
constexpr u32 DISC_RINGS    = 16;
constexpr u32 DISC_SPOKES   = 24;
// Radians per second, so the waves repeat after about 1.37, 2.70, 6.73 and 21.96 seconds.
constexpr f32 WAVE_RATES[4] = {4.5862670f, 2.3271058f, 0.9336085f, 0.2861196f};
constexpr u32 NO_CONST      = 0xFFFFFFFF;

// The pixel programs' named constants.
constexpr const char* CONST_NAMES[4] = {"waterAbsorption", "waterFresnel", "waterPattern", "waterSpecularColor"};
// The built-in programs: the surface pair (pass 1 of techniques 3 and 4) and the glint pair (pass
// 2 of technique 4), pixel programs first.
constexpr const char* PIXEL_PROGRAMS[2]  = {"WaterSurfacePixel", "WaterGlintPixel"};
constexpr const char* VERTEX_PROGRAMS[2] = {"WaterSurfaceVertex", "WaterGlintVertex"};

// The values are positional and must follow the field order of MapWaterParams.
constexpr MapWaterParams DEFAULT_PARAMS = {0.0f, MAP_WATER_RADIUS, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.5f, 0.0f,
                                           0.5f, 0.7071068f, 0.7071068f, 0xC080B0D0, 0x60808080};

// Process-wide animation state.
float2 s_offset0, s_offset2;
// Fractional position in the frame cycle, wrapped at MAP_WATER_FRAMES by technique 1's animation.
f32    s_framePhase;
// Indexes MapWater::materials in technique 1. It may be non-zero when a new map's water is built,
// so the new model must start from this frame and not from 0.
u32    s_frame;
f32    s_wavePhase[4];

bool Reflects(u32 technique) {
    return technique >= 1 && technique <= 4;
}

// Index of the top set bit: 1280 gives 10. Zero would wrap round to 0xFFFFFFFF, so callers rule it
// out first.
u32 HighestBit(u32 v) {
    return 31 - (u32)std::countl_zero(v);
}

// Rounds halves away from zero, so that values of opposite sign stay mirror images: 2.5 gives 3
// and -2.5 gives -3.
f64 RoundAway(f64 v) {
    return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

}  // namespace

// One map's water. It owns the handles below. Model and textures are dropped and rebuilt whenever
// technique, radius or reflection quality changes, while the programs stay until MapWaterFree. A
// null model is the sign that Prepare must build everything.
struct MapWater {
    // Looked up by name in the first frame that draws with technique 3 or 4, then kept.
    u32         constIds[4] = {NO_CONST, NO_CONST, NO_CONST, NO_CONST};
    // Starts at 1 and is only ever cleared, so a technique that once failed is not tried again
    // during this object's life.
    u32         techniqueOk[MAP_WATER_TECHNIQUES] = {1, 1, 1, 1, 1};
    // The colour colourTexture was made from; Animate compares against it to see whether the
    // texture is out of date.
    u32         colour        = 0xC0C0C0C0;
    f32         radius        = MAP_WATER_RADIUS;
    // Technique 1 fills one slot per animation frame; the other techniques use slot 0 alone.
    HGrMaterial materials[MAP_WATER_FRAMES] = {};
    HGrModel    model         = nullptr;
    std::u16string patternNames[MAP_WATER_FRAMES];
    std::u16string baseName, perturbName;
    u32         reflectQuality = 0;
    f32         height         = 0.0f;
    u32         technique      = MAP_WATER_NO_TECHNIQUE;
    HGrTexture  colourTexture  = nullptr;
    HGrTexture  fresnelTexture = nullptr;
    HGrTexture  noiseTextures[MAP_WATER_FRAMES] = {};
    HGrTexture  baseTexture    = nullptr;
    HGrTexture  perturbTexture = nullptr;
    HGrTexture  reflectTexture = nullptr;
    // The size reflectTexture was made for, reset to 0 along with it so that the next comparison
    // cannot match a closed texture.
    u32         reflectDims[2] = {};
    HGrTexture  specularTexture = nullptr;
    HGrGeoset   disc           = nullptr;
    u32         visible        = 1;
    HGrMaterialProgram programs[2]  = {};  // pixel programs
    HGrMaterialProgram programs2[2] = {};  // vertex programs
};

namespace {

void WaterCloseTexture(HGrTexture* t) {
    HandleCloseSafe(*t);
    *t = nullptr;
}

void ReleaseMaterials(MapWater* w) {
    for (HGrMaterial& m : w->materials) {
        HandleCloseSafe(m);
        m = nullptr;
    }
}

// Leaves model null, which makes the next Prepare build from the beginning. The model goes first
// because it was created from the disc and the materials.
void ReleaseModel(MapWater* w) {
    HandleCloseSafe(w->model);
    w->model = nullptr;
    HandleCloseSafe(w->disc);
    w->disc = nullptr;
    ReleaseMaterials(w);
}

// Clears reflectDims together with the reflection texture, since RefreshReflection reads the two
// as a pair.
void ReleaseTextures(MapWater* w) {
    WaterCloseTexture(&w->colourTexture);
    WaterCloseTexture(&w->fresnelTexture);
    for (HGrTexture& t : w->noiseTextures)
        WaterCloseTexture(&t);
    WaterCloseTexture(&w->baseTexture);
    WaterCloseTexture(&w->perturbTexture);
    WaterCloseTexture(&w->reflectTexture);
    w->reflectDims[0] = w->reflectDims[1] = 0;
    WaterCloseTexture(&w->specularTexture);
}

HGrTexture ColourTexture(u32 argb) {
    return GrTextureCreateColor(&argb);
}

// Expects the largest level first, cx and cy being its size. The table only points into the
// caller's vectors, so these must live until the create call returns; the callers' temporaries do.
HGrTexture TextureFromLevels(const std::vector<std::vector<u8>>& levels, u32 format, u32 cx, u32 cy) {
    std::vector<void*> table;
    for (const std::vector<u8>& level : levels)
        table.push_back((void*)level.data());
    const u32 dims[2] = {cx, cy};
    return GrTextureCreate(table.data(), format, dims, (u32)table.size(), GR_TEXTURE_FORCE_MIP_LEVELS);
}

// An empty name and a failed load end the same way, in a texture of the single colour argb, so
// callers need no error path of their own.
HGrTexture LoadOr(const std::u16string& name, u32 argb) {
    if (!name.empty())
        if (HGrTexture t = GrTextureLoad(name.c_str(), 0))
            return t;
    return ColourTexture(argb);
}

// The reflection texture for the screen and quality; true when a new one was made.
bool RefreshReflection(MapWater* w) {
    u32 dims[2];
    MapWaterReflectionDims(w->reflectQuality, GrDeviceGetMetric(nullptr, GR_METRIC_WIDTH),
                           GrDeviceGetMetric(nullptr, GR_METRIC_HEIGHT),
                           GrDeviceGetMetric(nullptr, GR_METRIC_VIDEO_MEMORY), dims);
    // Prepare comes here every frame while a reflecting model exists, so an unchanged size must
    // cost nothing. A resized screen gives other dims and falls through to a new texture.
    if (w->reflectTexture && dims[0] == w->reflectDims[0] && dims[1] == w->reflectDims[1])
        return false;
    WaterCloseTexture(&w->reflectTexture);
    w->reflectDims[0] = dims[0];
    w->reflectDims[1] = dims[1];
    if (!dims[0] || !dims[1])
        return true;
    w->reflectTexture = GrTextureCreateRenderTarget(dims, false);
    GrDeviceUseTextures(nullptr, 1, &w->reflectTexture);
    return true;
}

HGrMaterial Layers(u32 count, const HGrTexture* textures, const u32* ops) {
    const s32 transforms[5] = {0, 1, 2, 3, 4};
    return GrMaterialCreate(count, textures, ops, nullptr, nullptr, transforms, 0, SORT_WATER);
}

// Nulls the handles as well, because MakePrograms takes a non-null programs[0] to mean that all
// four exist.
void ReleasePrograms(MapWater* w) {
    for (u32 i = 0; i < 2; ++i) {
        HandleCloseSafe(w->programs[i]);
        HandleCloseSafe(w->programs2[i]);
        w->programs[i] = w->programs2[i] = nullptr;
    }
}

// The four built-in programs, made once.
void MakePrograms(MapWater* w) {
    if (w->programs[0])
        return;
    for (u32 i = 0; i < 2; ++i) {
        const PostProcShaderProgram* pixel  = PostProcShaderFindProgram(PIXEL_PROGRAMS[i]);
        const PostProcShaderProgram* vertex = PostProcShaderFindProgram(VERTEX_PROGRAMS[i]);
        ASSERT(pixel && vertex);
        // The size is passed in bytes, four to a token.
        w->programs[i]  = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, pixel->tokenCount * 4, pixel->tokens,
                                                  pixel->constantCount, pixel->constantNames);
        w->programs2[i] = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, vertex->tokenCount * 4, vertex->tokens,
                                                  vertex->constantCount, vertex->constantNames);
    }
}

// Techniques 3 and 4: the built-in material block (textures perturbation, reflection, Fresnel,
// base; the model's transforms 0-3), or on a device that takes program materials one pass (3) or
// two (4) of the program pairs, the second adding the sun's glint.
HGrMaterial PixelProgramMaterial(MapWater* w, u32 technique) {
    // The choice depends on the device alone; both branches serve techniques 3 and 4.
    if (!(GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & MAP_WATER_CAPS_PROGRAMS)) {
        const PostProcShaderMaterial* block = PostProcShaderFindMaterial("Water");
        ASSERT(block);
        const HGrTexture t[4]          = {w->perturbTexture, w->reflectTexture, w->fresnelTexture, w->baseTexture};
        const u32        transforms[4] = {0, 1, 2, 3};
        return GrMaterialCreateFromData(block->bytes, block->data, 4, t, 4, transforms, 0);
    }
    MakePrograms(w);
    const u32        passes          = technique == 3 ? 1 : 2;
    // The two passes share one flat texture list: the first takes entries 0 to 3, the second
    // entries 4 to 6. Counts, textures and transforms must be changed together.
    const u32        textureCount[2] = {4, 3};
    const HGrTexture t[7]            = {w->perturbTexture,  w->reflectTexture,  w->fresnelTexture, w->baseTexture,
                                        w->perturbTexture,  w->specularTexture, w->fresnelTexture};
    // These numbers are the slots Animate fills: 0 the base scroll, 1 the screen mapping of the
    // reflection, 2 the perturbation scroll, 3 the glint. The Fresnel table has -1, no transform.
    const s32        transforms[7]   = {2, 1, -1, 0, 2, 3, -1};
    // The surface pass blends over the frame, then the glint pass adds its light on top.
    const u32        frameBlend[2]   = {GR_TEXOP_BLEND, GR_TEXOP_ADD};
    return GrMaterialCreateProgram(passes, w->programs, w->programs2, textureCount, t, nullptr, nullptr, transforms,
                                   frameBlend, 0, SORT_WATER);
}

// The material(s) of a technique; false when the device cannot draw them.
bool BuildMaterials(MapWater* w, u32 technique) {
    // Prepare calls this for one technique after another, so materials left by a failed attempt
    // must go first.
    ReleaseMaterials(w);
    switch (technique) {
        case 0: {
            const u32 op = GR_TEXOP_LOAD;
            w->materials[0] = Layers(1, &w->baseTexture, &op);
            break;
        }
        // The frames differ in their noise texture only; Animate plays them by switching the
        // model's material.
        case 1:
            for (u32 f = 0; f < MAP_WATER_FRAMES; ++f) {
                const HGrTexture t[4]   = {w->reflectTexture, w->colourTexture, w->baseTexture, w->noiseTextures[f]};
                const u32        ops[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_MODULATE, GR_TEXOP_ADD};
                w->materials[f]         = Layers(4, t, ops);
            }
            break;
        case 2: {
            const HGrTexture t[4]   = {w->reflectTexture, w->colourTexture, w->perturbTexture, w->baseTexture};
            const u32        ops[4] = {GR_TEXOP_LOAD, GR_TEXOP_BLEND, GR_TEXOP_MODULATE,
                                       GR_TEXOP_MODULATE};
            w->materials[0]         = Layers(4, t, ops);
            break;
        }
        case 3:
        case 4:
            // Prepare closes the textures its chosen technique does not use, so they may be null
            // here. Moving up to technique 3 or 4 therefore goes through a full rebuild, which
            // makes them again.
            if (!w->fresnelTexture || !w->perturbTexture || (technique == 4 && !w->specularTexture))
                return false;
            w->materials[0] = PixelProgramMaterial(w, technique);
            break;
        default: return false;
    }
    // Technique 0 is the one technique that can do without a reflection texture.
    if (!w->materials[0] || (!w->reflectTexture && technique))
        return false;
    return GrDevicePrepareMaterial(nullptr, w->materials[0]);
}

// Needs w->technique and the materials to be final, as the new model is bound to one of them. The
// old model is closed before the disc it was made from.
void BuildDisc(MapWater* w) {
    std::vector<f32> vertices;
    std::vector<u16> indices;
    MapWaterBuildDisc(w->radius, &vertices, &indices);
    HandleCloseSafe(w->model);
    HandleCloseSafe(w->disc);
    w->disc = GrGeosetCreate(MAP_WATER_DISC_VERTICES, GR_FVF_POSITION | GR_FVF_NORMAL, vertices.data(),
                             (u32)indices.size(), indices.data(), 0);
    // Technique 1 starts at the running frame: Animate changes the material only when s_frame
    // moves, so starting at slot 0 would show the wrong frame until then.
    w->model = GrModelCreate(1, &w->disc, &w->materials[w->technique == 1 ? s_frame : 0], nullptr, nullptr);
}

// Makes sure a model fitting the parameters exists. The wish rises from 1 to 2 with distortion and
// to 3 or 4 with Fresnel, which overrules distortion: distortion 0.5, fresnel 0.5 and specular 0
// ask for 3. What is finally used can be lower.
void Prepare(MapWater* w, const MapWaterParams* p) {
    u32 desired = 1;
    if (p->distortion > 0)
        desired = 2;
    if (p->fresnel > 0)
        desired = p->specular == 0 ? 3 : 4;
    // A wish already known to fail does not trigger a rebuild. Without that test a device limited
    // to technique 2 would throw everything away each frame that asks for 4. A new radius always
    // rebuilds, because the disc's vertices depend on it.
    if ((desired != w->technique && w->techniqueOk[desired]) || p->radius != w->radius) {
        ReleaseModel(w);
        w->technique = MAP_WATER_NO_TECHNIQUE;
        ReleaseTextures(w);
        w->radius = p->radius;
    }
    if (w->model) {
        // A new reflection texture means the materials still refer to the closed one, so they are
        // rebuilt, and the model after them.
        if (Reflects(w->technique) && RefreshReflection(w)) {
            if (!BuildMaterials(w, w->technique))
                w->techniqueOk[w->technique] = 0;
            BuildDisc(w);
        }
        return;
    }

    // From here on everything is built anew. All textures are made before the technique is known,
    // because the search below may fall through several techniques with different needs.
    w->colour        = p->waterColour;
    w->colourTexture = ColourTexture(w->colour);
    ASSERT_MSG(!w->fresnelTexture, "!m_textureFresnel");
    w->fresnelTexture = TextureFromLevels(MapWaterFresnelLevels(), GR_FORMAT_A8, 256, 4);
    for (u32 f = 0; f < MAP_WATER_FRAMES; ++f) {
        ASSERT_MSG(!w->noiseTextures[f], "!m_textureNoise[layer]");
        // The first name stands for the whole set: MapWaterImport fills either all names or none.
        w->noiseTextures[f] = w->patternNames[0].empty() ? ColourTexture(GREY) : LoadOr(w->patternNames[f], GREY);
    }
    w->baseTexture = LoadOr(w->baseName, BLACK);
    ASSERT_MSG(!w->perturbTexture, "!m_texturePerturbation");
    // Without a name the perturbation map is computed; with one, a failed load falls back to plain
    // grey and not to the computed map.
    w->perturbTexture = w->perturbName.empty()
                            ? TextureFromLevels(MapWaterPerturbationLevels(), GR_FORMAT_V8U8, 256, 256)
                            : LoadOr(w->perturbName, GREY);
    RefreshReflection(w);
    ASSERT_MSG(!w->specularTexture, "!m_textureSpecular");
    w->specularTexture = TextureFromLevels(MapWaterSpecularLevels(), GR_FORMAT_L8, 256, 256);
    MakePrograms(w);

    const u32 caps = GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
    // With none of these capabilities only technique 0 is left.
    if (!(caps & MAP_WATER_CAPS_ANY))
        w->techniqueOk[1] = w->techniqueOk[2] = w->techniqueOk[3] = w->techniqueOk[4] = 0;
    // Techniques 3 and 4 need both capabilities; lacking one is enough to rule them out.
    if (!(caps & MAP_WATER_CAPS_PIXEL) || !(caps & MAP_WATER_CAPS_WATER))
        w->techniqueOk[3] = w->techniqueOk[4] = 0;
    w->technique = 0;
    // Walks down from the wish to the first technique that can be built. If 4 is wished for and
    // the device lacks the pixel capability, 4 and 3 are skipped and 2 is tried. The loop ends
    // before 0, which keeps the unsigned counter from wrapping.
    for (u32 t = std::min(desired, 4u); t >= 1; --t) {
        if (!w->techniqueOk[t])
            continue;
        if (BuildMaterials(w, t)) {
            w->technique = t;
            break;
        }
        w->techniqueOk[t] = 0;
    }
    // The last resort, the base texture alone, needs no reflection.
    if (!w->technique)
        BuildMaterials(w, 0);

    // Now the technique is settled, the textures it does not use are closed. Technique 1 keeps
    // colour, noise, base and reflection; 2 swaps noise for perturbation; 3 keeps perturbation,
    // reflection, Fresnel and base; 4 adds the specular spot; 0 keeps just the base.
    const u32 t = w->technique;
    if (t != 1 && t != 2)
        WaterCloseTexture(&w->colourTexture);
    if (t < 3) {
        WaterCloseTexture(&w->fresnelTexture);
        WaterCloseTexture(&w->specularTexture);
    } else if (t == 3) {
        WaterCloseTexture(&w->specularTexture);
    }
    if (t != 1)
        for (HGrTexture& n : w->noiseTextures)
            WaterCloseTexture(&n);
    if (t < 2)
        WaterCloseTexture(&w->perturbTexture);
    if (!Reflects(t)) {
        WaterCloseTexture(&w->reflectTexture);
        w->reflectDims[0] = w->reflectDims[1] = 0;
    }
    BuildDisc(w);
}

// The offsets outlive the map: a step that is no number (a speed of the environment's data)
// would leave them no number for every later map's water; such a step scrolls nothing.
void Scroll(float2* offset, f32 dx, f32 dy) {
    // The sum is tested and not the step, so a finite step that overflows the offset is refused
    // too.
    const float2 next = {offset->x + dx, offset->y + dy};
    if (std::isfinite(next.x) && std::isfinite(next.y))
        *offset = next;
}

// No matrix is passed: the layer takes the texture transform that is current, so the caller must
// have set that up just before.
void SetLayerTransform(MapWater* w, u32 layer) {
    GrModelSetTexTransform(w->model, layer);
}

// Must follow Prepare in the same update, since it uses the model and technique that Prepare
// settled. It leaves the transform stacks as it found them.
void Animate(MapWater* w, f32 seconds, const Vec3* camera, const Vec3* sunDir, const u8 sunColour[3],
             const MapWaterParams* p) {
    GrModelSetColor(w->model, &p->patternColour);
    // With both alphas 0 nothing would show, so the model is hidden. The early return also halts
    // scrolling and frame animation, while the wave height, computed in MapWaterUpdate, goes on
    // moving.
    if (!(p->waterColour >> 24) && !(p->patternColour >> 24)) {
        w->visible = 0;
        return;
    }
    w->visible = 1;

    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    // The disc is built at z 0; the wave height is applied here, so the vertices never change with
    // the waves.
    const Vec3 lift = {0.0f, 0.0f, w->height};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &lift);
    GrModelSetTransform(w->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);

    GrTransformPush(GR_TRANSFORM_TEXTURE);
    // With 0.5 seconds and scrollSpeed 2 the step is 0.01, and a windX of 0.5 then moves the
    // offset by 0.005 of a texture width.
    const f32 step0 = seconds * 0.01f * p->scrollSpeed;
    Scroll(&s_offset0, p->windX * step0, p->windY * step0);
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
    const Vec3 offset0 = {s_offset0.x, s_offset0.y, 0.0f};
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset0);
    // At scrollScale 1, 4000 units make one texture width.
    GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, p->scrollScale * 0.00025f);
    SetLayerTransform(w, 0);

    const u32 t = w->technique;
    if (Reflects(t)) {
        // The reflection texture holds the view rectangle: screen position to texture position.
        const float from[4] = {-1.0f, -1.0f, 1.0f, 1.0f}, to[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        const float none[2] = {0.0f, 0.0f}, unit[2] = {1.0f, 1.0f};
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // The rectangles turn y over: -1 at the bottom of the screen goes to 1 in the texture, and
        // 1 at the top goes to 0.
        GrTransformRemapRect(GR_TRANSFORM_TEXTURE, from, to, none, unit, true);
        SetLayerTransform(w, 1);
    }
    if (t == 4) {
        // The sun's glint: the mirrored sun point on the screen, the specular spot centred on it.
        Vec3 sun = {camera->x - sunDir->x * w->radius, camera->y - sunDir->y * w->radius,
                    camera->z - sunDir->z * w->radius};
        // Mirrors the point in the plane z = height: with height 10, z 250 becomes -230.
        sun.z          = 2.0f * w->height - sun.z;
        float screen[2] = {0.0f, 0.0f};
        GrTransformProject(screen, &sun);
        const f32   k       = 1.0f / (2.0f * p->reflectionScale);
        const float from[4] = {-1.0f, -1.0f, 1.0f, 1.0f}, to[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        // Texture positions span 1 where the screen spans 2, hence the extra half, and y changes
        // sign because the mapping turns it over. With reflectionScale 1, k is 0.5, and a sun at
        // screen (0.4, 0.2) gives the offset (-0.1, 0.05).
        const float offset[2] = {-screen[0] * k * 0.5f, screen[1] * k * 0.5f}, scale[2] = {k, k};
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformRemapRect(GR_TRANSFORM_TEXTURE, from, to, offset, scale, true);
        SetLayerTransform(w, 3);
    }
    if (t >= 2 && t <= 4) {
        const f32 step2 = seconds * 0.02f * p->distortionSpeed;
        // Runs against the wind, and at twice the factor of the first scroll, so the two patterns
        // slide across each other.
        Scroll(&s_offset2, -p->windX * step2, -p->windY * step2);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        const Vec3 offset2 = {s_offset2.x, s_offset2.y, 0.0f};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset2);
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, p->patternScale * 0.0005f);
        SetLayerTransform(w, 2);
    } else if (t == 1) {
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Technique 1 has no second scroll; its motion comes from the frame animation at the end.
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, p->patternScale * 0.001f);
        SetLayerTransform(w, 2);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);

    if (t >= 2 && t <= 4) {
        // The perturbation's strength: the bump matrix of the stages whose lookup it moves. The back
        // ends take matrix entries within -1..1, so a larger (or not finite) distortion of the
        // environment's data is held to that range.
        f32 k = p->distortion * 0.04f;
        // std::clamp hands a NaN straight back, so the finite test has to come first. A distortion
        // of 50 gives 2 and is held to 1; a non-finite one gives 0, no perturbation.
        k     = std::isfinite(k) ? std::clamp(k, -1.0f, 1.0f) : 0.0f;
        const GrMatrix bump = {{{k, 0, 0, 0}, {0, k, 0, 0}, {0, 0, k, 0}}, GR_MATRIX_SCALE};
        GrTransformPush(GR_TRANSFORM_TEXARRAY);
        GrTransformLoad(GR_TRANSFORM_TEXARRAY, &bump);
        if (t == 2) {
            GrModelSetTexArray(w->model, 2);
        } else {
            GrModelSetTexArray(w->model, 0);
            GrModelSetTexArray(w->model, 1);
            if (t == 4)
                GrModelSetTexArray(w->model, 3);
        }
        GrTransformPop(GR_TRANSFORM_TEXARRAY, 1);
    }

    // The colour texture carries the water colour, its alpha kept off both ends.
    const u32 alpha  = std::clamp<u32>(p->waterColour >> 24, 1, 254);
    const u32 colour = (p->waterColour & 0x00FFFFFF) | alpha << 24;
    // True for techniques 1 and 2 only, the ones that keep a colour texture. Prepare stores the
    // unclamped colour, so an alpha of 255 becomes 254 here and causes one rebuild in the first
    // frame, after which the colours agree.
    if (w->colourTexture && colour != w->colour) {
        w->colour = colour;
        WaterCloseTexture(&w->colourTexture);
        w->colourTexture = ColourTexture(colour);
        // The materials were made with the old texture, so they are rebuilt, and the model is then
        // moved to the new material of its current frame.
        BuildMaterials(w, t);
        GrModelSetMaterial(w->model, w->materials[t == 1 ? s_frame : 0]);
    }

    if (t == 3 || t == 4) {
        // The pixel programs' constants: colours as R, G, B, A in 0..1.
        for (u32 i = 0; i < 4; ++i)
            if (w->constIds[i] == NO_CONST)
                w->constIds[i] = GrMatConstGetId(CONST_NAMES[i]);
        // For example 0xC080B0D0 becomes about (0.50, 0.69, 0.82, 0.75).
        auto rgba = [](u32 argb, float out[4]) {
            out[0] = (float)((argb >> 16) & 0xFF) / 255.0f;
            out[1] = (float)((argb >> 8) & 0xFF) / 255.0f;
            out[2] = (float)(argb & 0xFF) / 255.0f;
            out[3] = (float)(argb >> 24) / 255.0f;
        };
        float value[4];
        rgba(p->waterColour, value);
        GrDeviceSetShaderConstant(nullptr, w->constIds[0], value);
        const float fresnel[4] = {p->fresnel, p->fresnel, p->fresnel, p->fresnel};
        GrDeviceSetShaderConstant(nullptr, w->constIds[1], fresnel);
        rgba(p->patternColour, value);
        GrDeviceSetShaderConstant(nullptr, w->constIds[2], value);
        if (t == 4) {
            const float k           = p->specular / 255.0f;
            // The sun colour's bytes lie in the order blue, green, red, so index 2 goes to the red
            // component. A byte of 255 with specular 0.5 gives 0.5.
            const float specular[4] = {sunColour[2] * k, sunColour[1] * k, sunColour[0] * k, 1.0f};
            GrDeviceSetShaderConstant(nullptr, w->constIds[3], specular);
        }
    }

    // A patternScale of 0 freezes the animation on its current frame.
    if (t == 1 && p->patternScale != 0.0f) {
        // About 10.7 frames per second. The wrap keeps the phase small, so that short time steps
        // are not lost to rounding.
        s_framePhase = std::fmod(s_framePhase + seconds * 32.0f / 3.0f, (f32)MAP_WATER_FRAMES);
        // The mask works as a modulo only while MAP_WATER_FRAMES is a power of two.
        const u32 frame = (u32)std::floor(s_framePhase) & (MAP_WATER_FRAMES - 1);
        if (frame != s_frame) {
            s_frame = frame;
            ASSERT_MSG(w->materials[frame], "m_material[frame]");
            GrModelSetMaterial(w->model, w->materials[frame]);
        }
    }
}

}  // namespace

// ---- Pictures ---------------------------------------------------------------------------------

std::vector<std::vector<u8>> MapWaterFresnelLevels() {
    std::vector<std::vector<u8>> levels;
    // Each side halves down to 1 on its own: 256 x 4, 128 x 2, 64 x 1, then 32 x 1 and on to 1 x
    // 1, nine levels. Each level is computed from the formula and not averaged from the one above.
    // A row falls from 255 at its left end to 9 in the middle and 1 at the right end.
    for (u32 cx = 256, cy = 4;; cx = std::max(cx / 2, 1u), cy = std::max(cy / 2, 1u)) {
        std::vector<u8> level(cx * cy);
        for (u32 row = 0; row < cy; ++row)
            for (u32 i = 0; i < cx; ++i)
                level[row * cx + i] = (u8)std::floor(255.0 / std::pow(1.0 + (f64)i / cx, 8.0));
        levels.push_back(std::move(level));
        if (cx == 1 && cy == 1)
            break;
    }
    return levels;
}

std::vector<std::vector<u8>> MapWaterSpecularLevels() {
    std::vector<std::vector<u8>> levels;
    for (u32 n = 256;; n /= 2) {
        std::vector<u8> level(n * n);
        for (u32 j = 0; j < n; ++j)
            for (u32 k = 0; k < n; ++k) {
                // Distances run from texel centres, which keeps the spot symmetric at every size.
                const f64 dx = (k + 0.5) / n - 0.5, dy = (j + 0.5) / n - 0.5;
                const f64 d  = std::sqrt(dx * dx + dy * dy);
                // At distance 0.1 from the centre the value is 59. Past 0.6 the base turns
                // negative and the even power makes it positive again, but at the corners, about
                // 0.7 away, the result is still far below 1 and is cut to 0.
                level[j * n + k] = (u8)std::clamp(255.0 * std::pow(1.0 - d / 0.6, 8.0), 0.0, 255.0);
            }
        levels.push_back(std::move(level));
        if (n == 1)
            break;
    }
    return levels;
}

// Makes pairs of signed bytes, a shift in u and one in v, from four waves of different directions
// and lengths.
std::vector<std::vector<u8>> MapWaterPerturbationLevels() {
    std::vector<std::vector<u8>> levels;
    f64 a = 1.0;
    // Each smaller level keeps three quarters of the strength: the peak of 112 falls to 84 on the
    // second level and about 11 on the last.
    for (u32 n = 256;; n /= 2, a *= 0.75) {
        std::vector<u8> level(2 * n * n);
        for (u32 j = 0; j < n; ++j)
            for (u32 k = 0; k < n; ++k) {
                const f64 x = (f64)k / n - 0.5, y = (f64)j / n - 0.5;
                const f64 p1 = 55 * (x + y), p2 = 80 * (0.85 * y - x), p3 = 140 * (x + y), p4 = 150 * (0.85 * x - y);
                // The four amplitudes add up to 112, which fits a signed byte. At the texture's
                // centre all angles are 0, so du is 112 and dv is 0.
                const f64 du = RoundAway(a * (32 * std::cos(p1) + 32 * std::cos(p2) + 24 * std::cos(p3) + 24 * std::cos(p4)));
                const f64 dv = RoundAway(a * (32 * std::sin(p1) + 32 * std::sin(p2) + 24 * std::sin(p3) + 24 * std::sin(p4)));
                // The mask keeps the two's complement byte of a negative shift: -5 is stored as
                // 0xFB.
                level[2 * (j * n + k)]     = (u8)((int)du & 0xFF);
                level[2 * (j * n + k) + 1] = (u8)((int)dv & 0xFF);
            }
        levels.push_back(std::move(level));
        if (n == 1)
            break;
    }
    return levels;
}

// Gives power-of-two sides, the first never smaller than the second, or 0 x 0 when there can be no
// reflection. A 1280 x 1024 screen gets 512 x 256 at quality 0 and 1024 x 512 at quality 1.
void MapWaterReflectionDims(u32 quality, u32 width, u32 height, u32 videoMemory, u32 dims[2]) {
    dims[0] = dims[1] = 0;
    // High quality is lowered silently on a device with too little video memory; the stored
    // setting stays as it was.
    if (quality == 1 && videoMemory < MAP_WATER_HIGH_MEMORY)
        quality = 0;
    u32 a = 0, b = 0;
    switch (quality) {
        case 0:
            if (width < 2 || height < 2)
                return;
            // The extra -1 halves the side, and is why sizes below 2 are turned away first: the
            // shift count would go negative.
            a = std::min(1u << (HighestBit(width) - 1), 256u);
            b = std::min(1u << (HighestBit(height) - 1), 512u);
            break;
        case 1:
            if (width < 2 || height < 2)
                return;
            a = std::min(1u << HighestBit(width), 512u);
            b = std::min(1u << HighestBit(height), 1024u);
            break;
        default: ASSERT_MSG(false, "No valid case for switch variable 'm_reflectQuality'"); return;
    }
    if (a <= b) {
        // Limits the shape to 8 to 1: with a 64 and b 1024 the result is 512 x 64.
        dims[0] = std::min(b, 8 * a);
        dims[1] = a;
    } else {
        dims[0] = dims[1] = b;
    }
}

// Lays out the centre vertex and 16 rings of 24, 385 vertices in all. BuildDisc passes
// MAP_WATER_DISC_VERTICES as the count, so that constant must change along with rings or spokes.
void MapWaterBuildDisc(f32 radius, std::vector<f32>* vertices, std::vector<u16>* indices) {
    vertices->clear();
    indices->clear();
    auto add = [&](f32 x, f32 y) {
        // Position, then normal. The normal points to smaller z, the side that the clip plane in
        // MapWaterRenderReflection keeps.
        vertices->insert(vertices->end(), {x, y, 0.0f, 0.0f, 0.0f, -1.0f});
    };
    add(0.0f, 0.0f);
    for (u32 r = 0; r < DISC_RINGS; ++r) {
        // Squaring packs the rings towards the centre: ring 1 lies at 1/225 of the radius, ring 14
        // at 0.87 and ring 15 at the rim. Ring 0 has radius 0 and falls on the centre vertex.
        const f32 ringRadius = ((f32)r / 15.0f) * ((f32)r / 15.0f) * radius;
        for (u32 k = 0; k < DISC_SPOKES; ++k) {
            // Dividing by 23 and not 24 puts the last spoke at the full turn, on top of the first.
            // That closes the ring, so the index loops need no wrap-around.
            const f32 angle = TWO_PI_F * (f32)k / 23.0f;
            add(ringRadius * std::cos(angle), ringRadius * std::sin(angle));
        }
    }
    // Skips the centre vertex; the largest index is 384, well within 16 bits.
    auto ring = [](u32 r, u32 k) { return (u16)(1 + r * DISC_SPOKES + k); };
    for (u32 k = 0; k + 1 < DISC_SPOKES; ++k)
        indices->insert(indices->end(), {0, ring(0, k), ring(0, k + 1)});
    // Two triangles for each cell between neighbouring rings and spokes, sharing the diagonal from
    // (r, k) to (r + 1, k + 1).
    for (u32 r = 0; r + 1 < DISC_RINGS; ++r)
        for (u32 k = 0; k + 1 < DISC_SPOKES; ++k)
            indices->insert(indices->end(), {ring(r, k), ring(r + 1, k), ring(r + 1, k + 1), ring(r, k),
                                             ring(r + 1, k + 1), ring(r, k + 1)});
}

// ---- Life cycle -------------------------------------------------------------------------------

MapWater* MapWaterCreate() {
    return new MapWater;
}

// The data is a little-endian 32-bit version followed by one quality byte. No data at all gives
// quality 1, while data that is too short or of another version gives 0.
MapWater* MapWaterImport(u32 bytes, const void* data, const char16_t* const names[MAP_WATER_FRAMES]) {
    MapWater* w = MapWaterCreate();
    u32       quality = 0;
    if (!bytes || !data) {
        quality = 1;
    } else if (bytes >= 5) {
        const u8* b       = (const u8*)data;
        const u32 version = (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16 | (u32)b[3] << 24;
        if (version == MAP_WATER_VERSION)
            quality = b[4] ? 1 : 0;
    }
    MapWaterSetReflectQuality(w, quality);
    if (names)
        for (u32 f = 0; f < MAP_WATER_FRAMES; ++f) {
            // Prepare looks at the first name alone to decide whether there are patterns, so a set
            // must not have gaps.
            ASSERT_MSG(names[f] && names[f][0], "currFilename[0]");
            w->patternNames[f] = names[f];
        }
    return w;
}

// Accepts null. The process-wide clocks are left running for the next map's water.
void MapWaterFree(MapWater* water) {
    if (!water)
        return;
    ReleaseModel(water);
    ReleaseTextures(water);
    ReleasePrograms(water);
    delete water;
}

f32 MapWaterGetHeight(const MapWater* water) {
    return water->height;
}

// Gives MAP_WATER_NO_TECHNIQUE before the first update and again after a change of quality, until
// the next update builds.
u32 MapWaterGetTechnique(const MapWater* water) {
    return water->technique;
}

u32 MapWaterGetReflectQuality(const MapWater* water) {
    return water->reflectQuality;
}

bool MapWaterIsVisible(const MapWater* water) {
    return water->visible != 0;
}

const MapWaterParams& MapWaterGetDefaultParams() {
    return DEFAULT_PARAMS;
}

// Drops model and textures and leaves the rebuilding to the next update. The failed marks in
// techniqueOk stay.
void MapWaterSetReflectQuality(MapWater* water, u32 quality) {
    if (quality == water->reflectQuality)
        return;
    water->reflectQuality = quality;
    ReleaseModel(water);
    ReleaseTextures(water);
    water->technique = MAP_WATER_NO_TECHNIQUE;
}

// Only stores the name; it is read when Prepare next builds the textures, so an existing model
// keeps its present base texture.
void MapWaterSetBaseNames(MapWater* water, const char16_t* name) {
    water->baseName = name ? name : u"";
}

void MapWaterSetPerturbNames(MapWater* water, const char16_t* name) {
    water->perturbName = name ? name : u"";
}

// The order matters: Animate needs the new height for the lift and the glint, and the model that
// Prepare provides.
void MapWaterUpdate(MapWater* water, f32 seconds, const Vec3* camera, const Vec3* sunDir, const u8 sunColour[3],
                    const MapWaterParams* params, u32* reflects) {
    f32 s = 0.0f;
    for (u32 c = 4; c-- > 0;) {
        s_wavePhase[c] += WAVE_RATES[c] * seconds;
        // One subtraction is enough as long as a step stays below a full turn, 1.37 seconds for
        // the fastest wave.
        if (s_wavePhase[c] >= TWO_PI_F)
            s_wavePhase[c] -= TWO_PI_F;
        s += ((f32)c / 4.0f) * std::sin(s_wavePhase[c]);
    }
    // The weights are 0, 0.25, 0.5 and 0.75, so s stays within 1.5 either way. Amplitude 2 and
    // baseLevel 10 keep the height between -16 and -4.
    water->height = 2.0f * s * params->amplitude - params->baseLevel;

    Prepare(water, params);
    Animate(water, seconds, camera, sunDir, sunColour, params);
    // Tells the caller whether a reflection pass is worth drawing: not when the water colour's
    // alpha is 0, nor when the pattern colour's alpha is 255.
    if (reflects)
        *reflects = Reflects(water->technique) && (params->waterColour >> 24) && (params->patternColour >> 24) != 255;
}

// Adds nothing before the first update, as there is no model yet.
void MapWaterCollect(MapWater* water, TArray<HGrModel>* models) {
    if (water->visible && water->model)
        models->Add(water->model);
}

// Uses the height of the last MapWaterUpdate, so it has to run after that one. Techniques without
// a reflection texture return at once.
void MapWaterRenderReflection(MapWater* water, u32 count, const HGrModel* models) {
    if (!water->reflectTexture)
        return;
    GrDeviceSetRenderTarget(nullptr, water->reflectTexture, true, nullptr);
    // Keeps points whose z is at most height + 1, that is, one unit past the surface.
    const float plane[1][4] = {{0.0f, 0.0f, -1.0f, water->height + 1.0f}};
    GrDeviceSetClipPlanes(nullptr, 1, plane);
    // The target's depth buffer is its own and holds the last reflection's depths: it is cleared
    // with the colour, or the new reflection would be hidden behind the old one.
    const u32 black = 0;
    GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
    // With no models the target has still been cleared, so an old reflection does not linger.
    if (count)
        GrDeviceRenderModels(nullptr, count, models, 0);
    // Target and clip planes are device state; left set, they would affect whatever is drawn next.
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    GrDeviceSetClipPlanes(nullptr, 0, nullptr);
}

u32 MapWaterGetFrame() {
    return s_frame;
}

// Puts the shared animation state back to its start; nothing else rewinds it, not even freeing the
// water.
void MapWaterResetClocks() {
    s_offset0 = s_offset2 = {0.0f, 0.0f};
    s_framePhase = 0.0f;
    s_frame      = 0;
    for (f32& p : s_wavePhase)
        p = 0.0f;
}

// ---- The Water chunk kind ---------------------------------------------------------------------

namespace {

MapWater* WaterOf(void* water) {
    return static_cast<MapWater*>(water);
}

// This and WaterChunkLoad both fill map->water, and both demand that it is still empty.
void WaterChunkCreate(const float[2], u32, u32, MsProgress*, MapContext* map) {
    ASSERT(!map->water);
    map->water = MapWaterCreate();
}

void WaterChunkDestroy(u32, MapContext* map) {
    MapWaterFree(WaterOf(map->water));
    map->water = nullptr;
}

// A list of names must name every animation frame: any other count is a broken chunk.
u32 WaterChunkLoad(u32, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t* names,
                   MsProgress*, MapContext* map) {
    ASSERT(!map->water);
    const char16_t* frames[MAP_WATER_FRAMES];
    u32             count = 0;
    if (names) {
        // The names lie one after another, each ended by a zero, and an empty name ends the list:
        // "a", "b" and an empty one count as 2.
        for (const char16_t* name = names; *name; ++count) {
            // Surplus names are counted but not stored, which protects the array and still lets
            // the message give the real number.
            if (count < MAP_WATER_FRAMES)
                frames[count] = name;
            while (*name)
                ++name;
            ++name;
        }
        // Returns before any water is made, so map->water stays null after a failure.
        if (count != MAP_WATER_FRAMES) {
            LogMsg(LOG_ERROR, "Water: %u texture names instead of %u", count, MAP_WATER_FRAMES);
            return 0;
        }
    }
    map->water = MapWaterImport(bytes, data, names ? frames : nullptr);
    return 1;
}

// The map's procs take an untyped pointer that may be null; a map without water then reports
// height 0.
f32 GetHeight(void* water) {
    return water ? MapWaterGetHeight(WaterOf(water)) : 0.0f;
}

void WaterCollect(void* water, TArray<HGrModel>* models) {
    if (water)
        MapWaterCollect(WaterOf(water), models);
}

void RenderReflection(void* water, u32 count, const HGrModel* models) {
    if (water)
        MapWaterRenderReflection(WaterOf(water), count, models);
}

void Update(void* water, f32 seconds, const Vec3* camera, const Vec3* sunDir, const u8 sunColour[3],
            const void* params, u32* reflects) {
    // Without water, *reflects is left as the caller set it.
    if (water)
        MapWaterUpdate(WaterOf(water), seconds, camera, sunDir, sunColour, (const MapWaterParams*)params, reflects);
}

void SetTextures(void* water, const char16_t* baseName, const char16_t* perturbName) {
    if (!water)
        return;
    MapWaterSetBaseNames(WaterOf(water), baseName);
    MapWaterSetPerturbNames(WaterOf(water), perturbName);
}

}  // namespace

void MapWaterInstall() {
    // Starts from the registered row and replaces single fields, so the rest of the row survives.
    // The same is done with the procs, which keeps other features' entries.
    MapChunkInfo row = MapChunkInfoGet(MAP_CHUNK_WATER);
    row.create       = WaterChunkCreate;
    row.destroy      = WaterChunkDestroy;
    row.load         = WaterChunkLoad;
    row.bloat        = nullptr;  // the Bloated chunk is the Stripped one
    MapSetChunkInfo(MAP_CHUNK_WATER, &row);
    MapFeatureProcs procs        = MapGetFeatureProcs();
    procs.water.getHeight        = GetHeight;
    procs.water.collect          = WaterCollect;
    procs.water.renderReflection = RenderReflection;
    procs.water.update           = Update;
    procs.water.setTextures      = SetTextures;
    MapSetFeatureProcs(&procs);
}
