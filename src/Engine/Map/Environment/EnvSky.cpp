// The sky: dome, overlay dome and sun, their materials by the device's capabilities, the cloud
// scroll and the cross-fade of the two heaviest environments.
#include "Engine/Map/Environment/EnvPriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgFormat.h"
#include "Engine/Gr/Material/GrMaterialProgram.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Ring r of the dome: height h, spread s (times the radius) and the ramp coordinate t.
constexpr f32 RING[ENV_SKY_RINGS][3] = {
    {0.0f, 1.0f, 1.0f},         {0.03125f, 1.0f, 0.96875f}, {0.0625f, 1.0f, 0.9375f}, {0.125f, 1.0f, 0.875f},
    {0.25f, 1.0f, 0.75f},       {1.0f, 1.0f, 0.25f},        {1.0f, 0.5f, 0.125f},     {1.0f, 0.25f, 0.0625f},
    {1.0f, 0.125f, 0.03125f},   {1.0f, 0.0625f, 0.015625f}, {1.0f, 0.0f, 0.001953f},
};

constexpr u32 SORT_SKY = 3, SORT_SUN = 4, SORT_OVERLAY = 7;
constexpr u32 SKY_FLAGS = 0xC0, OVERLAY_FLAGS = 0x1C1, SUN_FLAGS = 0x1C0;
constexpr u32 TEX_WORD = 0x300;

// The registers of the program form, from c0 on.
const char* const PROGRAM_CONSTANTS[] = {"grWorldViewProjT0", "grWorldViewProjT1", "grWorldViewProjT2",
                                         "grWorldViewProjT3", "skyCloudScroll1",   "skyHazeScale",
                                         "skyCloudScroll2",   "grFogColor",        "skyBlendWeights0"};
// Derived from the table, so a register added there reaches both the pixel and the vertex
// programs.
constexpr u32 PROGRAM_CONSTANT_COUNT = sizeof(PROGRAM_CONSTANTS) / sizeof(PROGRAM_CONSTANTS[0]);
// The order is an index rule: sky programs sit at layer count - 1, overlay programs at 2 + layer
// count - 1. Two overlay layers therefore take entry 3.
const char* const PIXEL_PROGRAMS[4] = {"SkyOnePixel", "SkyTwoPixel", "SkyOverlayOnePixel", "SkyOverlayTwoPixel"};
const char* const VERTEX_PROGRAMS[2] = {"SkyDomeVertex", "SkyOverlayVertex"};
const char* const SKY_BLOCKS[2]      = {"SkyOne", "SkyTwo"};
const char* const OVERLAY_BLOCKS[2]  = {"SkyOverlayOne", "SkyOverlayTwo"};

u32 Caps() {
    return GrDeviceGetMetric(nullptr, GR_METRIC_CAPS);
}

// Asked again at each material build, unlike useShaders, which CreateSkyModels fixes once.
bool TakesPrograms() {
    return (Caps() & ENV_SKY_CAPS_PROGRAMS) != 0;
}

// An index past the zone list falls back to the global record, so a layer always finds settings:
// with three zones, index 2 is a zone and index 3 is global.
const EnvSettings& SkySettings(const EnvSky* sky, u32 index) {
    const EnvContext* env = sky->env;
    return index == ENV_GLOBAL || index >= env->zones.size() ? env->global : env->zones[index]->s;
}

// Clearing the handle matters as much as closing it: MakeSun may return without a new model, and
// EnvSkyCollect tests the pointer.
void Close(HGrModel* h) {
    HandleCloseSafe(*h);
    *h = nullptr;
}

HGrGeoset MakeDomeGeoset(f32 radius) {
    std::vector<EnvSkyVertex> vertices;
    std::vector<u16>          indices;
    EnvSkyMakeDome(radius, &vertices, &indices);
    return GrGeosetCreate((u32)vertices.size(), GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, vertices.data(),
                          (u32)indices.size(), indices.data(), 0);
}

// The model takes its transform from the top of the world stack, so identity is pushed for the
// call and popped again, leaving the caller's stack as it was.
void Identity(HGrModel model) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Rebuilds the sun quad from scratch. Angle, size and name are recorded before the early return,
// so that a record without a sun also counts as handled and EnvSkyUpdate does not come back here
// each frame.
void MakeSun(EnvSky* sky, const EnvSettings& s, const Vec3& lightDir) {
    Close(&sky->sunModel);
    sky->sunAngle = s.sunAngle;
    sky->sunSize  = s.sky2[2];
    sky->sunName  = s.skyName ? s.skyName : u"";
    if (!s.skyName || s.sky2[2] == 0.0f)
        return;
    const f32    size = s.sky2[2] * ENV_SKY_SUN_SCALE;
    EnvSkyVertex quad[4];
    // The light direction is where the light travels, so the sun stands at its negative: a
    // direction of (1, 0, 0) puts the quad's centre at (-radius, 0, 0).
    EnvSkyMakeSunQuad(sky->radius, size, size, {-lightDir.x, -lightDir.y, -lightDir.z}, quad);
    // Two triangles share the edge between corners 1 and 2, matching the corner order
    // EnvSkyMakeSunQuad writes.
    u16        indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset  geoset = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0, quad, 6, indices, 0);
    HGrTexture texture = GrTextureLoad(s.skyName, 0);
    const u32  op = GR_TEXOP_BLEND, word = 0x180;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &word, nullptr, nullptr, SUN_FLAGS, SORT_SUN);
    sky->sunModel        = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    GrModelSetCategory(sky->sunModel, ENV_SKY_CATEGORY);
    Identity(sky->sunModel);
    // The sky keeps only the model; the handles made here for building it are closed.
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    HandleCloseSafe(geoset);
}

// Runs once, from the first EnvSkyUpdate. The order counts: radius must be set before MakeSun, and
// both the placeholder and useShaders before EnvSkyCacheTextures, which picks its loading path by
// them.
void CreateSkyModels(EnvSky* sky, f32 radius, const EnvSettings& record, const Vec3& lightDir) {
    sky->radius           = radius;
    sky->created          = 1;
    const u32 transparent = 0;
    sky->placeHolder      = GrTextureCreateColor(&transparent);
    // Every bit of the mask is required; a device with only some of them gets the fixed-function
    // layers and no overlay model.
    sky->useShaders       = (Caps() & ENV_SKY_CAPS_SHADER) == ENV_SKY_CAPS_SHADER ? 1 : 0;
    HGrGeoset   dome      = MakeDomeGeoset(radius);
    const u32   black     = 0;
    // A stand-by black material, used until BuildMaterials sets the real one on the models.
    HGrMaterial solid     = GrMaterialCreateColor(&black);
    sky->skyModel         = GrModelCreate(1, &dome, &solid, nullptr, nullptr);
    GrModelSetCategory(sky->skyModel, ENV_SKY_CATEGORY);
    Identity(sky->skyModel);
    // The overlay shares the sky's dome geometry and is shrunk by its transform in EnvSkyCollect.
    // Without shaders overlayModel stays unset, which is what the later code tests.
    if (sky->useShaders) {
        sky->overlayModel = GrModelCreate(1, &dome, &solid, nullptr, nullptr);
        GrModelSetCategory(sky->overlayModel, ENV_SKY_CATEGORY);
        Identity(sky->overlayModel);
        for (u32 i = 0; i < 4; ++i) {
            const PostProcShaderProgram* p = PostProcShaderFindProgram(PIXEL_PROGRAMS[i]);
            ASSERT(p);
            // The program size is passed in bytes, at four bytes a token.
            sky->pixelPrograms[i] = GrMaterialProgramCreate(GR_PROGRAM_PIXEL, p->tokenCount * 4, p->tokens,
                                                            PROGRAM_CONSTANT_COUNT, PROGRAM_CONSTANTS);
        }
        for (u32 i = 0; i < 2; ++i) {
            const PostProcShaderProgram* p = PostProcShaderFindProgram(VERTEX_PROGRAMS[i]);
            ASSERT(p);
            sky->vertexPrograms[i] = GrMaterialProgramCreate(GR_PROGRAM_VERTEX, p->tokenCount * 4, p->tokens,
                                                             PROGRAM_CONSTANT_COUNT, PROGRAM_CONSTANTS);
        }
        sky->blendConst[0]  = GrMatConstGetId("skyBlendWeights0");
        sky->blendConst[1]  = GrMatConstGetId("skyBlendWeights1");
        sky->scrollConst[0] = GrMatConstGetId("skyCloudScroll1");
        sky->scrollConst[1] = GrMatConstGetId("skyCloudScroll2");
        sky->hazeConst      = GrMatConstGetId("skyHazeScale");
        sky->fogConst       = GrMatConstGetId("grFogColor");
    }
    HandleCloseSafe(solid);
    HandleCloseSafe(dome);
    MakeSun(sky, record, lightDir);
    EnvSkyCacheTextures(sky);
}

// Gives a new handle, so the caller closes it like a loaded texture.
HGrTexture Placeholder(EnvSky* sky) {
    return GrTextureDuplicate(sky->placeHolder);
}

// The fixed-function layers: ramps by their stage words, clouds over them through texture
// transform 0 (the cloud scroll), the second environment by the model colour's alpha.
HGrMaterial MakeLayers(EnvSky* sky, u32 count, const HGrTexture* ramps, const HGrTexture* clouds) {
    // This compares handles, so it works only because BuildMaterials puts placeHolder itself, not
    // a duplicate, into the slots of environments without clouds.
    const bool anyCloud = clouds[0] != sky->placeHolder || (count > 1 && clouds[1] != sky->placeHolder);
    HGrTexture t[4];
    u32        ops[4], words[4];
    s32        arrays[4] = {}, transforms[4] = {-1, -1, -1, -1};
    u32        n = 0;
    auto add = [&](HGrTexture texture, u32 op, u32 word, s32 transform) {
        t[n] = texture, ops[n] = op, words[n] = word, transforms[n] = transform;
        ++n;
    };
    // The layer count depends on the clouds: one environment takes one or two layers, two without
    // clouds take two, and two with a cloud in either take four, the cloudless one filling its
    // slot with the placeholder.
    if (count == 1) {
        add(ramps[0], GR_TEXOP_LOAD, TEX_WORD, -1);
        if (clouds[0] != sky->placeHolder)
            add(clouds[0], GR_TEXOP_BLEND, 0xB00, 0);
    } else if (!anyCloud) {
        add(ramps[0], GR_TEXOP_LOAD, TEX_WORD, -1);
        add(ramps[1], GR_TEXOP_BLEND, 0x312, -1);
    } else {
        // The second ramp follows the first cloud, so the second environment blends over the
        // finished first one rather than between its ramp and its cloud.
        add(ramps[0], GR_TEXOP_LOAD, TEX_WORD, -1);
        add(clouds[0], GR_TEXOP_BLEND, 0xB00, 0);
        add(ramps[1], GR_TEXOP_BLEND, 0x312, -1);
        add(clouds[1], GR_TEXOP_BLEND, 0xB12, 0);
    }
    sky->skyForm       = ENV_SKY_FORM_LAYERS;
    sky->skyLayerCount = n;
    return GrMaterialCreate(n, t, ops, words, arrays, transforms, 0x1C0, SORT_SKY);
}

// Tries the forms in order: a prebuilt material block when the device has shaders but takes no
// programs, a program material when the device can prepare it, and stage layers otherwise. Each
// path records its choice in skyForm and returns a handle that the caller closes.
HGrMaterial MakeMaterial(EnvSky* sky, u32 count, const HGrTexture* ramps, const HGrTexture* clouds) {
    ASSERT_MSG(count, "count");
    ASSERT_MSG(ramps[0], "ramps[0]");
    // Only MakeLayers sets a count, so the shader forms report zero.
    sky->skyLayerCount = 0;
    if (sky->useShaders) {
        HGrTexture t[4];
        // Textures are interleaved by environment: ramp 0, cloud 0, ramp 1, cloud 1. Both shader
        // forms receive them in this order.
        for (u32 i = 0; i < count; ++i) {
            t[2 * i]     = ramps[i];
            t[2 * i + 1] = clouds[i];
        }
        if (!TakesPrograms()) {
            const PostProcShaderMaterial* block = PostProcShaderFindMaterial(SKY_BLOCKS[count - 1]);
            ASSERT(block);
            sky->skyForm = ENV_SKY_FORM_BLOCK;
            return GrMaterialCreateFromData(block->bytes, block->data, 2 * count, t, 0, nullptr, SKY_FLAGS);
        }
        const u32 textureCount = 2 * count, frameBlend = GR_TEXOP_LOAD;
        const u32 words[4]     = {TEX_WORD, TEX_WORD, TEX_WORD, TEX_WORD};
        HGrMaterial material   = GrMaterialCreateProgram(1, &sky->pixelPrograms[count - 1], &sky->vertexPrograms[0],
                                                         &textureCount, t, words, nullptr, nullptr, &frameBlend,
                                                         SKY_FLAGS, SORT_SKY);
        // Creating the material does not prove that the device accepts it. On refusal it is closed
        // and control falls through to MakeLayers.
        if (GrDevicePrepareMaterial(nullptr, material)) {
            sky->skyForm = ENV_SKY_FORM_PROGRAM;
            return material;
        }
        HandleCloseSafe(material);
    }
    return MakeLayers(sky, count, ramps, clouds);
}

// Turns the current layers into materials for the sky and overlay models. EnvSkyUpdate calls it
// only when the layer set changes or the sky was invalidated, since it may load textures; weights
// are not baked in, so a cross-fade needs no rebuild.
void BuildMaterials(EnvSky* sky) {
    const u32 count = (u32)sky->layers.size();
    ASSERT_MSG(count, "m_selectArray.Count()");
    ASSERT_MSG(count <= ENV_SKY_MAX_LAYERS, "m_selectArray.Count() <= MAX_LAYERS");
    ++sky->builds;
    HGrTexture ramps[ENV_SKY_MAX_LAYERS], clouds[ENV_SKY_MAX_LAYERS], overlays[ENV_SKY_MAX_LAYERS];
    u32        realOverlays = 0;
    for (u32 i = 0; i < count; ++i) {
        const EnvSettings& s = SkySettings(sky, sky->layers[i].index);
        const char16_t* ramp = s.skyTextures[0];
        auto            at   = ramp ? sky->cache.find(ramp) : sky->cache.end();
        // A cached ramp is duplicated so that all three sources, placeholder, cache and fresh
        // load, leave a handle this function must close.
        ramps[i]    = !ramp ? Placeholder(sky) : at != sky->cache.end() ? GrTextureDuplicate(at->second)
                                                                         : GrTextureLoad(ramp, 0);
        clouds[i]   = s.skyTextures[1] ? GrTextureLoad(s.skyTextures[1], 0) : Placeholder(sky);
        overlays[i] = s.skyTextures[2] ? GrTextureLoad(s.skyTextures[2], 0) : Placeholder(sky);
        realOverlays += s.skyTextures[2] ? 1 : 0;
    }
    // The placeholder's duplicates are the placeholder itself to the material code; compare by
    // name to tell them apart.
    for (u32 i = 0; i < count; ++i) {
        const EnvSettings& s = SkySettings(sky, sky->layers[i].index);
        if (!s.skyTextures[1]) {
            // The duplicate is closed and the slot then borrows placeHolder itself. The closing
            // loop at the end has to skip such slots, or it would close the sky's own handle.
            HandleCloseSafe(clouds[i]);
            clouds[i] = sky->placeHolder;
        }
    }
    // With no real overlay texture the overlay still gets a material below, but EnvSkyCollect
    // leaves the model out.
    sky->overlayPresent = realOverlays ? 1 : 0;

    HGrMaterial material = MakeMaterial(sky, count, ramps, clouds);
    GrModelSetMaterial(sky->skyModel, material);
    HandleCloseSafe(material);

    sky->overlayForm = ENV_SKY_FORM_NONE;
    if (sky->overlayModel) {
        ASSERT_MSG(sky->useShaders, "m_useShaders");
        HGrMaterial overlay = nullptr;
        if (!TakesPrograms()) {
            const PostProcShaderMaterial* block = PostProcShaderFindMaterial(OVERLAY_BLOCKS[count - 1]);
            ASSERT(block);
            overlay          = GrMaterialCreateFromData(block->bytes, block->data, count, overlays, 0, nullptr,
                                                        OVERLAY_FLAGS);
            sky->overlayForm = ENV_SKY_FORM_BLOCK;
        } else {
            // The overlay blends with premultiplied colour over what is already drawn, whereas the
            // sky program loads its colour outright.
            const u32 words[2] = {TEX_WORD, TEX_WORD}, frameBlend = GR_TEXOP_BLEND_PREMULTIPLIED;
            overlay          = GrMaterialCreateProgram(1, &sky->pixelPrograms[2 + count - 1], &sky->vertexPrograms[1],
                                                       &count, overlays, words, nullptr, nullptr, &frameBlend,
                                                       OVERLAY_FLAGS, SORT_OVERLAY);
            sky->overlayForm = ENV_SKY_FORM_PROGRAM;
        }
        GrModelSetMaterial(sky->overlayModel, overlay);
        HandleCloseSafe(overlay);
    }
    // The materials have been made, so the handles taken above are released, except for borrowed
    // placeholders.
    for (u32 i = 0; i < count; ++i) {
        HandleCloseSafe(ramps[i]);
        if (clouds[i] != sky->placeHolder)
            HandleCloseSafe(clouds[i]);
        HandleCloseSafe(overlays[i]);
    }
}

void SetConstant(u32 id, f32 x, f32 y, f32 z, f32 w) {
    const float value[4] = {x, y, z, w};
    GrDeviceSetShaderConstant(nullptr, id, value);
}

}  // namespace

// ---- Geometry ----------------------------------------------------------------------------------

void EnvSkyMakeDome(f32 radius, std::vector<EnvSkyVertex>* vertices, std::vector<u16>* indices) {
    // Builds the rings from the horizon up, one row of spokes each. Up is negative z: with a
    // radius of 1000, a ring of height 0.25 lies at z = -250. The last rings share height 1 while
    // their spread falls to 0, which closes the top with a flat cap.
    vertices->clear();
    indices->clear();
    for (u32 r = 0; r < ENV_SKY_RINGS; ++r) {
        const f32 h = RING[r][0], s = RING[r][1], t = RING[r][2];
        // Vertices brighten with height, from a floor of 1 at the horizon (t = 1). At t = 0.25 the
        // value is 0.5625 * 255 = 143, and multiplying by 0x010101 copies it into all three colour
        // bytes: 0xFF8F8F8F.
        const f32 grey = std::max(1.0f, (1.0f - t) * (1.0f - t) * 255.0f);
        const u32 colour = 0xFF000000u + (u32)grey * 0x010101u;
        for (u32 i = 0; i < ENV_SKY_SPOKES; ++i) {
            // Reusing angle 0 instead of computing a full turn makes the seam's positions match
            // exactly. It still needs its own vertices, because the texture coordinate there
            // differs from spoke 0.
            const u32 k     = i == ENV_SKY_SPOKES - 1 ? 0 : i;  // the last spoke closes the ring
            const f32 angle = ENV_TWO_PI * (f32)k / 23.0f;
            vertices->push_back({std::cos(angle) * s * radius, std::sin(angle) * s * radius, -h * radius, colour,
                                 1.0f - (f32)i / 23.0f, t});
        }
    }
    for (u32 r = 0; r + 1 < ENV_SKY_RINGS; ++r)
        for (u32 i = 0; i + 1 < ENV_SKY_SPOKES; ++i) {
            // a is a corner on this ring and b the one above it on the next, so each cell gives
            // two triangles along the diagonal from a to b + 1. Stopping one spoke early keeps b +
            // 1 within its ring.
            const u16 a = (u16)(ENV_SKY_SPOKES * r + i), b = (u16)(ENV_SKY_SPOKES * (r + 1) + i);
            indices->insert(indices->end(), {a, (u16)(b + 1), (u16)(a + 1), a, b, (u16)(b + 1)});
        }
}

// Builds a square facing along d at the given radius; d must have unit length for the centre to
// land on that radius. For d = (-1, 0, 0), right becomes (0, su, 0) and up (0, 0, -sv), towards
// the top of the dome.
void EnvSkyMakeSunQuad(f32 radius, f32 su, f32 sv, const Vec3& d, EnvSkyVertex v[4]) {
    // right = (0, 0, -1) x d, up = d x right, each scaled to its half size.
    Vec3 right = {d.y, -d.x, 0.0f};
    // The length is zero when d is vertical, and its reciprocal root would not be finite; a fixed
    // x axis stands in for right then.
    f32  l2    = right.x * right.x + right.y * right.y + right.z * right.z;
    if (l2 > 0.0f) {
        const f32 k = MathRecipSqrt(&l2) * su;
        right       = {right.x * k, right.y * k, right.z * k};
    } else {
        right = {su, 0.0f, 0.0f};  // the sun straight overhead or below
    }
    Vec3 up = {d.y * right.z - d.z * right.y, d.z * right.x - d.x * right.z, d.x * right.y - d.y * right.x};
    // The cross product carries right's scale, so it is normalised again before sv is applied;
    // otherwise su would leak into the height.
    l2      = up.x * up.x + up.y * up.y + up.z * up.z;
    if (l2 > 0.0f) {
        const f32 k = MathRecipSqrt(&l2) * sv;
        up          = {up.x * k, up.y * k, up.z * k};
    }
    const Vec3 c = {radius * d.x, radius * d.y, radius * d.z};
    // Corners run top left, top right, bottom left, bottom right. Texture coordinates follow the
    // signs, with (0, 0) at the top left.
    const f32  sx[4] = {-1, 1, -1, 1}, sy[4] = {1, 1, -1, -1};
    for (u32 i = 0; i < 4; ++i)
        v[i] = {c.x + sx[i] * right.x + sy[i] * up.x, c.y + sx[i] * right.y + sy[i] * up.y,
                c.z + sx[i] * right.z + sy[i] * up.z, 0xFFFFFFFFu, sx[i] > 0 ? 1.0f : 0.0f, sy[i] > 0 ? 0.0f : 1.0f};
}

// ---- Life --------------------------------------------------------------------------------------

EnvSky* EnvSkyNew(EnvContext* env, f32 farDistance) {
    // Nothing is made on the device yet; the first EnvSkyUpdate does that. env is borrowed and
    // must stay valid as long as the sky is updated or collected.
    EnvSky* sky  = new EnvSky;
    sky->env     = env;
    sky->farDist = farDistance;
    return sky;
}

void EnvSkyFree(EnvSky* sky) {
    if (!sky)
        return;
    Close(&sky->skyModel);
    Close(&sky->overlayModel);
    Close(&sky->sunModel);
    for (HGrMaterialProgram& p : sky->pixelPrograms)
        HandleCloseSafe(p);
    for (HGrMaterialProgram& p : sky->vertexPrograms)
        HandleCloseSafe(p);
    // Every cache entry owns a handle, including those that fell back to a placeholder duplicate,
    // so all are closed alike.
    for (auto& entry : sky->cache)
        HandleCloseSafe(entry.second);
    HandleCloseSafe(sky->placeHolder);
    delete sky;
}

void EnvSkyInvalidate(EnvSky* sky) {
    // Makes the next EnvSkyUpdate rebuild even with an unchanged layer set. It is needed when a
    // record's textures change, as the set compares only indices.
    sky->built = false;
}

u32 EnvSkySetNight(EnvSky* sky, bool night, u32 value, const char16_t*) {
    sky->night      = night;
    // The value is kept only while night is on, so switching it off resets it to 0. The name
    // argument is ignored.
    sky->nightValue = night ? value : 0;
    sky->built      = false;
    return 1;
}

// ---- Ramp textures -----------------------------------------------------------------------------

void EnvSkyCacheTexture(EnvSky* sky, const char16_t* name) {
    ASSERT_MSG(sky->placeHolder, "m_placeHolderTexture");
    // Empty names are skipped and a known name is not loaded twice.
    if (!name || !name[0] || sky->cache.count(name))
        return;
    HGrTexture texture = nullptr;
    if (sky->useShaders) {
        texture = GrTextureLoad(name, 0);
    } else {
        void* bits    = nullptr;
        void* palette = nullptr;
        u32   format = 0, dims[2] = {}, levels = 0;
        if (GrImageReadFile(name, &bits, &palette, &format, dims, &levels)) {
            // The conversion is limited to sides that are powers of two and at least 4. The mask
            // test shows why: 8 & 7 is 0 and passes, 6 & 5 is 4 and fails.
            if (dims[0] >= 4 && dims[1] >= 4 && !(dims[0] & (dims[0] - 1)) && !(dims[1] & (dims[1] - 1)) && levels) {
                void* converted = GrImageAlloc(GR_FORMAT_R5G6B5, dims, levels, nullptr);
                GrImageBlt(converted, nullptr, GR_FORMAT_R5G6B5, bits, palette, format, dims, levels, 0);
                // The texture takes ownership of the converted pixels, so only the source image is
                // freed below.
                texture = GrTextureCreate(converted, GR_FORMAT_R5G6B5, dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
            }
            GrImageFree(bits);
        }
        // A missing or rejected image is cached as a placeholder, so the name is not read again
        // and BuildMaterials finds a usable handle.
        if (!texture)
            texture = GrTextureDuplicate(sky->placeHolder);
    }
    sky->cache.emplace(name, texture);
}

void EnvSkyCacheTextures(EnvSky* sky) {
    ASSERT_MSG(sky->env, "m_env");
    // The global record is cached whatever its flags; zones count only if their sky flag is set.
    EnvSkyCacheTexture(sky, sky->env->global.skyTextures[0]);
    for (const EnvZone* zone : sky->env->zones)
        if (zone->s.flags & ENV_FLAG_SKY)
            EnvSkyCacheTexture(sky, zone->s.skyTextures[0]);
}

// ---- Frame -------------------------------------------------------------------------------------

void EnvSkyAddWeight(EnvSky* sky, s32 index, f32 weight) {
    // Sums weights per environment: index 2 added with 0.3 and then 0.2 leaves one entry of 0.5.
    // The map stores positions in selection, so the list must not be reordered before EnvSkyUpdate
    // takes it and clears both.
    const u32  key   = (u32)index;
    const auto found = sky->selectionOfKey.find(key);
    if (found != sky->selectionOfKey.end()) {
        ++g_envStepsForTest;
        sky->selection[found->second].weight += weight;
        return;
    }
    sky->selectionOfKey.emplace(key, sky->selection.size());
    sky->selection.push_back({key, weight});
}

void EnvSkyNormalize(EnvSky* sky, f32 total) {
    // The total must not be zero. Weights 3 and 1 with a total of 4 become 0.75 and 0.25.
    const f32 k = 1.0f / total;
    for (EnvSkyLayer& entry : sky->selection)
        entry.weight *= k;
}

// Consumes the selection gathered by EnvSkyAddWeight, which must hold at least one entry, and
// leaves it empty for the next frame. Scaling by EnvSkyNormalize has to come before this call.
void EnvSkyUpdate(EnvSky* sky, f32 seconds, const EnvSettings* record) {
    const EnvSettings& s = *record;
    if (!sky->created) {
        ASSERT_MSG(sky->farDist != 0.0f, "m_farDist != 0");
        CreateSkyModels(sky, sky->farDist, s, sky->env->light.sunDir);
    } else if (s.sunAngle != sky->sunAngle || s.sky2[2] != sky->sunSize ||
               sky->sunName != (s.skyName ? s.skyName : u"")) {
        // MakeSun records the new angle along with the quad, so light.sunDir must already match
        // it. If EnvLightUpdate ran afterwards, the sun would stay at the old direction until the
        // next change.
        MakeSun(sky, s, sky->env->light.sunDir);
    }

    ASSERT_MSG(!sky->selection.empty(), "m_selectArray.Count()");
    std::vector<EnvSkyLayer>& layers = sky->layers;
    // Swapping hands over the entries without a copy and lets both vectors reuse their storage.
    layers.swap(sky->selection);
    sky->selection.clear();
    sky->selectionOfKey.clear();
    // Heaviest first. Stability keeps equal weights in the order they were added, so a tie does
    // not flip the layers from frame to frame and force rebuilds.
    std::stable_sort(layers.begin(), layers.end(),
                     [](const EnvSkyLayer& a, const EnvSkyLayer& b) {
                         ++g_envStepsForTest;
                         return a.weight > b.weight;
                     });
    // Dropping the lighter entries leaves a sum below 1, so the kept pair is rescaled: 0.5, 0.3,
    // 0.2 becomes 0.625 and 0.375.
    if (layers.size() > ENV_SKY_MAX_LAYERS) {
        layers.resize(ENV_SKY_MAX_LAYERS);
        const f32 sum = layers[0].weight + layers[1].weight;
        for (EnvSkyLayer& layer : layers)
            layer.weight /= sum;
    }
    // The layer set: the whole indices, so that no two sets share a key.
    std::vector<u32> set;
    // The set keeps the weight order on purpose: when two environments swap rank, {1, 4} becomes
    // {4, 1} and the materials are rebuilt, because each texture slot belongs to a rank.
    for (const EnvSkyLayer& layer : layers)
        set.push_back(layer.index);
    if (!sky->built || set != sky->builtSet) {
        BuildMaterials(sky);
        sky->builtSet = set;
        sky->built    = true;
    }
    if (layers.size() == 2) {
        if (!sky->useShaders) {
            // The fixed-function form fades by the model colour, which carries the second layer's
            // share in all four bytes. A first weight of 0.75 gives floor(191.25) = 191, so b is
            // 64 and the colour 0x40404040.
            const u32 b      = 255u - (u32)std::floor(255.0f * std::clamp(layers[0].weight, 0.0f, 1.0f));
            const u32 colour = b * 0x01010101u;
            GrModelSetColor(sky->skyModel, &colour);
        } else {
            // Only w carries the weight; entry 0 belongs to the heavier layer.
            for (u32 i = 0; i < 2; ++i)
                SetConstant(sky->blendConst[i], 0.0f, 0.0f, 0.0f, layers[i].weight);
        }
    }
    // Phases add up over time, so a change of scroll speed does not make the clouds jump. At speed
    // 1 a phase grows by 1 in 32 seconds and wraps in EnvSkyCollect after a full turn, about 201
    // seconds.
    sky->phase[0] += s.sky2[0] * seconds * 0.03125f;
    sky->phase[1] += s.sky2[1] * seconds * 0.03125f;
}

// Sets the frame's constants or transforms and then hands over the models. It reads the
// environment's blended record, so that must be up to date; before the first EnvSkyUpdate it adds
// nothing.
void EnvSkyCollect(EnvSky* sky, const Vec3*, TArray<HGrModel>* models) {
    if (!sky->created)
        return;
    const EnvSettings& s = sky->env->blended;
    const f32          overlayScale = s.sky[0], hazeOffset = s.sky[1], hazeDistance = s.sky[2];
    // The phase is turned into a fraction of a texture width. fmod keeps the sign, so a negative
    // speed scrolls the other way within -1 to 0.
    const f32          scroll1 = std::fmod(sky->phase[0] / ENV_TWO_PI, 1.0f);
    if (sky->useShaders) {
        // The shader gets the inverse square of the haze distance: 100 gives 0.0001. A distance of
        // 0 would divide by zero, so a very large value is sent instead.
        SetConstant(sky->hazeConst, hazeDistance == 0.0f ? 1e8f : 1.0f / (hazeDistance * hazeDistance), -hazeOffset,
                    0.0f, 0.0f);
        SetConstant(sky->scrollConst[0], scroll1, 0.0f, 0.0f, 0.0f);
        if (sky->overlayModel) {
            SetConstant(sky->scrollConst[1], std::fmod(sky->phase[1] / ENV_TWO_PI, 1.0f), 0.0f, 0.0f, 0.0f);
            // The program form reads the overlay's colour from its own constant.
            SetConstant(sky->fogConst, s.fogColour[2] / 255.0f, s.fogColour[1] / 255.0f, s.fogColour[0] / 255.0f,
                        1.0f);
        }
    } else {
        // Without shaders the scroll goes through texture transform 0, which MakeLayers assigns to
        // the cloud layers alone, so the ramps stay still.
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        const Vec3 offset = {scroll1, 0.0f, 0.0f};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        GrModelSetTexTransform(sky->skyModel, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    models->Add(sky->skyModel);
    if (sky->overlayModel && sky->overlayPresent) {
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformIdentity(GR_TRANSFORM_WORLD);
        // The cap keeps the overlay dome inside the sky dome, whose scale is 1: a setting of 0
        // gives 0.5, while 0.95 and above give 0.975.
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, 0.5f + 0.5f * std::min(overlayScale, 0.95f));
        GrModelSetTransform(sky->overlayModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        models->Add(sky->overlayModel);
    }
    if (sky->sunModel)
        models->Add(sky->sunModel);
}
