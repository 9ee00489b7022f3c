// Agent shadows: blobs, shaped shadows from the texture pool and the hand-over between them.
#include "AgentView/AvShadow.h"

#include "AgentView/AvAgent.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Pref/Store/PrefIds.h"
#include "Pref/Store/PrefStore.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr u32 HANDLE_KEY_SHADOW   = HandleKey("shdw");
constexpr u32 BLOB_TEXTURE_FLAGS  = 32;
constexpr u32 MODEL_RENDER_FLAGS  = MODEL_RENDER_KEEP_LOD | MODEL_RENDER_HIDE_CLOUDS;  // 6
constexpr u32 FOG_WHITE           = 0xFFFFFFFF;
constexpr u32 QUAD_NO_FOG         = 0x100;  // material flag: drawn without the device's fog
constexpr float BLOB_SCALE        = 0.75f;
// Added to the squared distance of a shadow without priority, so one standing exactly on the focus
// still sorts behind the priority shadows, whose key is 0.
constexpr float KEY_EPSILON       = 0.0001f;

struct GroupDef {
    u32 count, width, height;
};

// Entries are count, width and height. Each table holds one group, so SetGroups has to compare the
// table's address as well as the count to notice a change between these types.
constexpr GroupDef TYPE_2_GROUPS[] = {{1, 128, 128}};
constexpr GroupDef TYPE_3_GROUPS[] = {{9, 128, 128}};
constexpr GroupDef TYPE_4_GROUPS[] = {{32, 256, 256}};

// False without a device or without the capability bit. Build then creates nothing, and a pool
// without groups leaves new shadows as blobs.
bool RenderToTexture() {
    return GrDeviceExists() && (GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) & AV_SHADOW_CAP_RENDER) != 0;
}

}  // namespace

// One shadow, in one of two states: a blob, with m_group and m_texture both -1, or shaped, holding
// texture m_texture out of group m_group. The texture is -1 inside a group only while Reassign or
// AvShadowEndTransitions is between returning the old one and taking the new one. The destructor
// closes the overlay, gives the texture back and leaves both lists, which hold plain pointers and
// own nothing.
class CAvShadow : public CRefObject {
public:
    ~CAvShadow() override;

    // The size in use, from which both the overlay's rectangle and the light's view are built; the
    // two must agree or the picture would be stretched on the ground.
    float       m_extentRadius = 0, m_extentHeight = 0;
    // The largest sizes measured since the extent last changed. After AV_SHADOW_SHRINK_FRAMES
    // measurements without growth the extent drops to them.
    float       m_windowRadius = 0, m_windowHeight = 0;
    u32         m_windowFrames = 0;
    // m_fade is the strength, 1 full and 0 hidden. m_fadeRate is the strength lost per second, so
    // a negative rate fades in and 0 means that no fade is running.
    float       m_fade = 1, m_fadeRate = 0;
    HMapOverlay m_overlay = nullptr;
    Vec3        m_position{0, 0, 0};
    float       m_distanceKey = 0;
    // Makes the next visible update measure afresh: BuildBlob for a blob, UpdateExtent from zero
    // for a shaped shadow.
    u32         m_needsRebuild = 0;
    i32         m_group = -1, m_texture = -1;
    // The group to join when the transition ends. -1 means becoming a blob, but also no transition
    // at all, so test the flag or the list instead.
    i32         m_targetGroup = -1;
    // Fade clears this once the shadow has faded out, yet the shadow stays in the transitions list
    // until AvShadowEndTransitions switches it.
    u32         m_inProximityTransition = 0;
    u32         m_priority = 0;
    // True when the shadow is in State::all and so competes for pool textures; one that was too
    // large at creation does not.
    bool        m_pooled = false;
};

namespace {

// The pool of shadow textures, numbered group after group.
class CAvShadowGroups {
public:
    u32                           m_groupCount = 0;
    const GroupDef*               m_defs       = nullptr;
    // One stack per group of unused positions in m_texture.
    std::vector<std::vector<u32>> m_freeIndices;
    // Textures of each group spoken for by running transitions; AvShadowCreate may take only what
    // is free beyond this number.
    std::vector<u32>              m_arrivals;
    std::vector<HGrTexture>       m_texture;

    void Build() {
        if (!RenderToTexture())
            return;
        u32 total = 0;
        for (u32 g = 0; g < m_groupCount; ++g)
            total += m_defs[g].count;
        m_texture.reserve(total);
        m_freeIndices.assign(m_groupCount, {});
        m_arrivals.assign(m_groupCount, 0);
        for (u32 g = 0; g < m_groupCount; ++g) {
            // A new pool counts as fully reserved, so AvShadowCreate hands out nothing from it
            // until AvShadowUpdateProximity has written real numbers.
            m_arrivals[g] = m_defs[g].count;
            for (u32 i = 0; i < m_defs[g].count; ++i) {
                // Numbers run on across groups. With type 3 the free list holds 0 to 8, and since
                // Take pops from the end, texture 8 goes out first.
                m_freeIndices[g].push_back((u32)m_texture.size());
                const u32 dims[2] = {m_defs[g].width, m_defs[g].height};
                m_texture.push_back(GrTextureCreateRenderTarget(dims, false));
            }
        }
        if (!m_texture.empty())
            GrDeviceUseTextures(nullptr, (u32)m_texture.size(), m_texture.data());
    }
    void Release() {
        // Shadows must have given up their textures before this, because Return needs the free
        // lists that are cleared here; DropPool does that.
        for (HGrTexture texture : m_texture)
            HandleClose(texture);
        m_texture.clear();
        m_freeIndices.clear();
        m_arrivals.clear();
    }
    // Counts the built free lists, not m_groupCount, so it is 0 while definitions are only
    // remembered or when textures can't be rendered to. Loops over the groups then do nothing.
    u32 Groups() const { return (u32)m_freeIndices.size(); }
    u32 Count(u32 group) const { return m_defs[group].count; }

    // A negative group stands for the blob and yields -1, which lets callers pass a target group
    // without checking. The caller must know that a real group has a free texture; an empty one
    // asserts.
    i32 Take(i32 group) {
        if (group < 0)
            return -1;
        std::vector<u32>& free = m_freeIndices[(u32)group];
        ASSERT_MSG(!free.empty(), "m_freeIndices[group].Count()");
        const u32 index = free.back();
        free.pop_back();
        return (i32)index;
    }
    // The pair -1, -1 is a blob's and is ignored. The index goes back to the stack it came from,
    // and the caller must then overwrite its own copy, or the same texture would be returned
    // twice.
    void Return(i32 group, i32 index) {
        if (group == -1 && index == -1)
            return;
        ASSERT_MSG(group >= 0 && (u32)group < m_freeIndices.size(), "group < m_freeIndices.Count()");
        ASSERT_MSG(index >= 0 && (u32)index < m_texture.size(), "index < m_texture.Count()");
        m_freeIndices[(u32)group].push_back((u32)index);
    }
    HGrTexture Texture(i32 index) const { return index >= 0 ? m_texture[(u32)index] : nullptr; }
};

struct Light {
    HGrTexture blob = nullptr;
    // Cosine, sine and cotangent of the sun's elevation. The defaults describe a sun straight
    // overhead, which adds no length to a shadow.
    float      cosE = 0, sinE = 1, cotE = 0;
};

struct State {
    u32                     type = AV_SHADOW_TYPE_DEFAULT;
    CAvShadowGroups         groups;
    // Every pooled shadow; Sort reorders this list in place, so positions in it mean nothing
    // between calls.
    std::vector<CAvShadow*> all;
    std::vector<CAvShadow*> transitions;
    Light                   light;
    HGrTexture              renderTexture = nullptr;
    HGrModel                quad          = nullptr;
    bool                    initialised   = false;
    // The models that ModelRender adds for the shadow being handled. It is shared by all shadows,
    // so it is cleared before each use.
    TArray<HGrModel>        scratch;
};

State& S() {
    static State s_state;
    return s_state;
}

void Definitions(u32 type, u32* count, const GroupDef** defs) {
    switch (type) {
        case 0:
        case 1: *count = 0, *defs = nullptr; return;
        case 2: *count = 1, *defs = TYPE_2_GROUPS; return;
        case 3: *count = 1, *defs = TYPE_3_GROUPS; return;
        case 4: *count = 1, *defs = TYPE_4_GROUPS; return;
    }
    ASSERT_MSG(false, "No valid case for switch variable 'value'");
}

// Fills the gap with the last entry, so order is not kept. A shadow that isn't in the list is left
// alone, which the destructor relies on for oversized shadows and those outside a transition.
void RemoveFrom(std::vector<CAvShadow*>* list, CAvShadow* shadow) {
    for (size_t i = 0; i < list->size(); ++i)
        if ((*list)[i] == shadow) {
            (*list)[i] = list->back();
            list->pop_back();
            return;
        }
}

CAvShadow* Of(HShadow shadow) {
    CAvShadow* ptr = HandleGetObjectAs<CAvShadow>(shadow, HANDLE_KEY_SHADOW);
    ASSERT_MSG(ptr, "shadowPtr");
    return ptr;
}

// Puts the pool texture, or the blob if there is none, on an existing overlay. Without an overlay
// there is nothing to do, as BuildBlob and UpdateExtent pass the texture when they create one.
void ShowTexture(CAvShadow* s) {
    if (!s->m_overlay)
        return;
    HGrTexture texture = s->m_texture >= 0 ? S().groups.Texture(s->m_texture) : S().light.blob;
    AvMap().overlaySetLayerTexture(s->m_overlay, 0, texture);
}

// ---- The render texture and its quad ------------------------------------------------------------

void CreateRenderTexture() {
    // Does nothing if the texture exists, so it can be called on each change to a type that
    // renders.
    State& st = S();
    if (st.renderTexture || !GrDeviceExists())
        return;
    const u32 dims[2] = {AV_SHADOW_RENDER_SIZE, AV_SHADOW_RENDER_SIZE};
    st.renderTexture  = GrTextureCreateRenderTarget(dims, false);
    GrDeviceUseTextures(nullptr, 1, &st.renderTexture);
    const u32   op = GR_TEXOP_LOAD, flags = GR_TEXFLAG_CLAMP_U | GR_TEXFLAG_CLAMP_V;
    // Drawn without the white fog that paints the model's silhouette.
    HGrMaterial material = GrMaterialCreate(1, &st.renderTexture, &op, &flags, nullptr, nullptr,
                                            QUAD_NO_FOG | GR_MATERIAL_NO_DEPTH_TEST |
                                                GR_MATERIAL_NO_DEPTH_WRITE | GR_MATERIAL_DISABLE_CULLING,
                                            GR_SORT_DEFAULT);
    // The quad covers the whole target (an orthographic view of -1..1 and depth 0..1): the picture
    // of the model is copied (and scaled) into the pool texture whole.
    const float rect[4] = {-1, -1, 1, 1};
    st.quad             = GrBuildQuadModel(rect, AV_SHADOW_DEPTH, 1, material);
    // The quad's transform and frustum are set once here under its own matrices; the pushes and
    // pops keep the caller's matrices unchanged.
    for (u32 transform : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransformPush(transform);
    for (u32 transform : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransformIdentity(transform);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, rect, 1.0f);
    GrModelSetTransform(st.quad, 0);
    GrModelSetFrustum(st.quad);
    for (u32 transform : {GR_TRANSFORM_PROJECTION, GR_TRANSFORM_VIEW, GR_TRANSFORM_WORLD})
        GrTransformPop(transform, 1);
    HandleClose(material);
}

void ReleaseRenderTexture() {
    State& st = S();
    HandleCloseSafe(st.quad);
    HandleCloseSafe(st.renderTexture);
    // The null texture is what lets CreateRenderTexture build the pair again.
    st.quad          = nullptr;
    st.renderTexture = nullptr;
}

// ---- Pool assignment ---------------------------------------------------------------------------------

void ClearTransitions() {
    // Calls transitions off: the shadows keep the group and texture they have and return to full
    // strength at once.
    for (CAvShadow* s : S().transitions) {
        s->m_targetGroup           = -1;
        s->m_inProximityTransition = 0;
        s->m_fade                  = 1;
        s->m_fadeRate              = 0;
    }
    S().transitions.clear();
}

// Refreshes the keys of all pooled shadows and sorts the given list, nearest first. An offset of
// 3, 4, 0 from the focus gives 25.0001; a priority shadow gets 0 and leads wherever it stands.
void Sort(const Vec3& focus, std::vector<CAvShadow*>* shadows) {
    for (CAvShadow* s : S().all) {
        if (s->m_priority) {
            s->m_distanceKey = 0;
        } else {
            const float dx = s->m_position.x - focus.x, dy = s->m_position.y - focus.y,
                        dz = s->m_position.z - focus.z;
            s->m_distanceKey = dx * dx + dy * dy + dz * dz + KEY_EPSILON;
        }
    }
    std::sort(shadows->begin(), shadows->end(),
              [](const CAvShadow* a, const CAvShadow* b) { return a->m_distanceKey < b->m_distanceKey; });
}

// Hands the pool out at once around the focus point: the nearest shadows take group 0, the next
// group 1, and so on.
void Reassign(const Vec3& focus, std::vector<CAvShadow*>* shadows) {
    if (shadows->empty())
        return;
    CAvShadowGroups& groups = S().groups;
    // Pending targets were chosen for an older order and would clash with the groups handed out
    // below.
    ClearTransitions();
    Sort(focus, shadows);
    std::vector<CAvShadow*> changed;
    size_t                  at = 0;
    for (u32 g = 0; g < groups.Groups(); ++g) {
        for (u32 i = 0; i < groups.Count(g) && at < shadows->size(); ++i, ++at) {
            CAvShadow* s = (*shadows)[at];
            // A shadow already in the right group keeps its texture, so its picture does not jump.
            if (s->m_group == (i32)g)
                continue;
            groups.Return(s->m_group, s->m_texture);
            s->m_texture = -1;
            // Only a blob needs fresh measuring here; a shadow moving between groups keeps its
            // extent.
            if (s->m_group == -1)
                s->m_needsRebuild = 1;
            s->m_group = (i32)g;
            changed.push_back(s);
        }
    }
    for (; at < shadows->size(); ++at) {
        CAvShadow* s = (*shadows)[at];
        if (s->m_group == -1)
            continue;
        groups.Return(s->m_group, s->m_texture);
        s->m_group        = -1;
        s->m_texture      = -1;
        s->m_needsRebuild = 1;
        changed.push_back(s);
    }
    // Textures are taken only after all the returns above. With one texture passing from A to B, B
    // would otherwise find the free list empty and assert.
    for (CAvShadow* s : changed) {
        s->m_texture = groups.Take(s->m_group);
        ShowTexture(s);
    }
}

void StartTransition(CAvShadow* s, i32 target) {
    ASSERT_MSG(!s->m_inProximityTransition, "!m_inProximityTransition");
    S().transitions.push_back(s);
    s->m_fade                  = 1;
    s->m_fadeRate              = AV_SHADOW_TRANSITION_RATE;
    s->m_targetGroup           = target;
    s->m_inProximityTransition = 1;
}

// Every shadow holding a group goes back to a blob at once (the pool is about to change).
void DropPool() {
    State& st = S();
    // ShowTexture puts the blob on each overlay before the caller closes the pool's textures.
    for (CAvShadow* s : st.all) {
        if (s->m_group == -1)
            continue;
        st.groups.Return(s->m_group, s->m_texture);
        s->m_group        = -1;
        s->m_texture      = -1;
        s->m_needsRebuild = 1;
        ShowTexture(s);
    }
    ClearTransitions();
}

// Types 0 and 1 share an empty definition, so switching between them stops at the comparison.
// Otherwise the old pool is emptied before it is released, and the new one starts with all shadows
// as blobs; later proximity updates hand textures out again.
void SetGroups(u32 type) {
    State&          st    = S();
    u32             count = 0;
    const GroupDef* defs  = nullptr;
    Definitions(type, &count, &defs);
    if (count == st.groups.m_groupCount && defs == st.groups.m_defs)
        return;
    // Before the start the definitions are only remembered: the start builds the pool for them.
    st.groups.m_groupCount = count;
    st.groups.m_defs       = defs;
    if (!st.initialised || !RenderToTexture())
        return;
    DropPool();
    st.groups.Release();
    st.groups.Build();
}

// ---- Sizes and overlays --------------------------------------------------------------------------------

void BuildBlob(CAvShadow* s, HModel model) {
    float radius = 0, height = 0, unused = 0;
    ModelGetBounds(model, 1, &radius, &height, &unused);
    const float size = std::min(ModelGetScale(model) * radius * BLOB_SCALE, AV_SHADOW_RADIUS_MAX);
    if (s->m_overlay) {
        AvMap().overlaySetRadius(s->m_overlay, size);
        return;
    }
    const u32 layer = AV_SHADOW_OVERLAY_LAYER;
    s->m_overlay    = AvMap().overlayCreate(size, 1, &S().light.blob, &layer);
}

// The extent of the models of the scratch list around the shadow's position, with growth at once
// and shrinking after a quiet window; the overlay's rectangle follows.
void UpdateExtent(CAvShadow* s) {
    State& st = S();
    float  reach = 0, zRange[2];
    const float point[2] = {s->m_position.x, s->m_position.y};
    GrBoundModelsExtent(st.scratch.Count(), st.scratch.Ptr(), point, &reach, zRange);
    // Height is measured from the feet at m_position.z up to zRange[0]; z falls going upwards,
    // hence the subtraction.
    const float radius = std::min(reach, AV_SHADOW_RADIUS_MAX);
    // No sphere: nothing rises above the feet.
    const float height = std::isfinite(zRange[0]) ? std::min(s->m_position.z - zRange[0], AV_SHADOW_HEIGHT_MAX) : 0;
    // With the extent at zero, anything that has size counts as growth below, so the rectangle is
    // set again in the same call.
    if (s->m_needsRebuild) {
        s->m_extentRadius = s->m_extentHeight = 0;
        s->m_windowRadius = s->m_windowHeight = 0;
        s->m_windowFrames = 0;
        s->m_needsRebuild = 0;
    }
    bool changed = false;
    // The margin keeps a moving model from resizing the overlay every frame. If it were 4, a reach
    // of 20 would set 24, and a later reach of 22 would change nothing.
    if (s->m_extentRadius < radius) {
        s->m_extentRadius = radius + AV_SHADOW_GROW;
        changed           = true;
    }
    if (s->m_extentHeight < height) {
        s->m_extentHeight = height + AV_SHADOW_GROW;
        changed           = true;
    }
    if (!changed) {
        // Growth in either size restarts the window, so shrinking needs an unbroken run of calls
        // without growth. The extent then becomes the largest size seen in that run, without a
        // margin.
        s->m_windowRadius = std::max(s->m_windowRadius, radius);
        s->m_windowHeight = std::max(s->m_windowHeight, height);
        if (++s->m_windowFrames < AV_SHADOW_SHRINK_FRAMES)
            return;
        s->m_extentRadius = s->m_windowRadius;
        s->m_extentHeight = s->m_windowHeight;
    }
    s->m_windowRadius = s->m_windowHeight = 0;
    s->m_windowFrames = 0;
    const float R = s->m_extentRadius, H = s->m_extentHeight;
    // The light comes from the -x side, so the shadow of the top lands H * cotE further along +x.
    // At 45 degrees with R 30 and H 80, x runs from -30 to 110 and y from -30 to 30.
    const float rect[4] = {-R, -R, R + H * st.light.cotE, R};
    // An empty rectangle (a model that drew nothing for the whole window, one still loading)
    // keeps the overlay as it is: the map refuses empty rectangles.
    if (!(R > 0))
        return;
    if (s->m_overlay) {
        AvMap().overlaySetRect(s->m_overlay, rect);
    } else {
        const u32  layer   = AV_SHADOW_OVERLAY_LAYER;
        HGrTexture texture = st.groups.Texture(s->m_texture);
        s->m_overlay       = AvMap().overlayCreateRect(rect, 1, &texture, &layer);
    }
}

void Place(CAvShadow* s, u32 plane) {
    if (!s->m_overlay)
        return;
    const AgentPoint point       = AgentPointMake(s->m_position.x, s->m_position.y, plane);
    const float      rotation[2] = {0, 1};
    AvMap().overlaySetPosition(s->m_overlay, &point, rotation);
}

// The fade and the distance fade; the overlay's colour darkens by the lighting. Returns the
// strength (0: not shown).
float Fade(CAvShadow* s, float elapsed, float distance) {
    float factor = 1;
    // Full strength up to the near distance, then a straight fall to 0 at the far one; halfway
    // between them the factor is 0.5.
    if (distance > AV_SHADOW_FADE_NEAR) {
        const float far = AvShadowDistanceMax();
        factor          = std::clamp((far - distance) / (far - AV_SHADOW_FADE_NEAR), 0.0f, 1.0f);
    }
    if (s->m_fadeRate != 0) {
        // Clamping lands exactly on 0 or 1, so the equality tests below can detect the end of a
        // fade.
        s->m_fade = std::clamp(s->m_fade - s->m_fadeRate * elapsed, 0.0f, 1.0f);
        if (s->m_fade == 0 || s->m_fade == 1)
            s->m_fadeRate = 0;
    }
    // A faded-out shadow stays out until it is shown again (a dead character's shadow, or one
    // waiting for its switch at the end of a transition).
    const float strength = std::min(s->m_fade, factor);
    // For a shadow in transition the end of its fade means it is out of sight, and
    // AvShadowEndTransitions may switch it.
    if (s->m_inProximityTransition && s->m_fadeRate == 0)
        s->m_inProximityTransition = 0;
    // The colour is written even at strength 0. It turns black then, which is what hides the
    // overlay, as AvShadowUpdate returns without touching it again.
    if (s->m_overlay) {
        MapEnvLight light;
        AvMap().getLight(0, &light);
        const float lum = 0.212671f * light.sunColour[2] + 0.71516f * light.sunColour[1] + 0.072169f * light.sunColour[0];
        // A bright sun gives a small t and low sunlight a large one, up to 0.75. White sun at
        // intensity 1 with ambient intensity 0.3 gives t = 0.3; an ambient red of 100 then gives
        // 225 at full strength.
        const float t   = std::clamp(1.0f - lum * light.sunIntensity / 255.0f + light.ambientIntensity, 0.0f, 0.75f);
        const u8*   a   = light.ambientColour;  // B, G, R
        const u32   r = MathRoundU(strength * (255.0f - t * a[2]));
        const u32   g = MathRoundU(strength * (255.0f - t * a[1]));
        const u32   b = MathRoundU(strength * (255.0f - t * a[0]));
        AvMap().overlaySetColor(s->m_overlay, 0xFF000000u | r << 16 | g << 8 | b);
    }
    return strength;
}

void RenderShaped(CAvShadow* s, HModel model, u32 plane, float elapsed, float animationSpeed) {
    State& st = S();
    Place(s, plane);
    // Everything up to the matching pop runs without an early return, so the caller's fog comes
    // back.
    GrDevicePushFog(nullptr);
    const u32 white = FOG_WHITE;
    GrDeviceSetFog(nullptr, &white, AV_SHADOW_DEPTH, 1.0f + AV_SHADOW_DEPTH);
    st.scratch.Clear();
    // Runs even if nothing gets drawn below, because it also advances the model's animation by the
    // scaled time.
    ModelRender(model, elapsed * animationSpeed, &st.scratch, MODEL_RENDER_FLAGS);
    UpdateExtent(s);
    if (s->m_overlay && st.renderTexture && st.scratch.Count()) {
        const float R = s->m_extentRadius, h = s->m_extentHeight / 2;
        const float c = st.light.cosE, sn = st.light.sinE;
        // Half the width of the ground rectangle as the light sees it: (2R + H * cotE) * sinE / 2,
        // which is R * sinE + h * cosE. At 45 degrees with R 30 and H 80 that is about 49.5, half
        // of 140 * 0.707.
        const float m = R * sn + h * c;
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformIdentity(GR_TRANSFORM_PROJECTION);
        const float ortho[4] = {-m, -R, m, R};
        GrTransformOrtho(GR_TRANSFORM_PROJECTION, ortho, AV_SHADOW_LIGHT_DEPTH);
        GrTransformIdentity(GR_TRANSFORM_VIEW);
        const Vec3 p      = s->m_position;
        // The eye looks along the sunlight at the middle of the model's height. That line meets
        // the ground at h * cotE along x, the centre of the overlay's rectangle, so picture and
        // rectangle line up.
        const Vec3 eye    = {p.x - c * AV_SHADOW_LIGHT_DISTANCE, p.y, p.z - h - sn * AV_SHADOW_LIGHT_DISTANCE};
        const Vec3 target = {p.x, p.y, p.z - h};
        const Vec3 up     = {0, 1, 0};
        GrTransformLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
        GrModelSetFrustumArray(st.scratch.Count(), st.scratch.Ptr());

        GrDeviceSetRenderTarget(nullptr, st.renderTexture, true, nullptr);
        const u32   black = 0;
        GrDeviceClear(nullptr, GR_CLEAR_COLOR | GR_CLEAR_DEPTH, &black);
        // Leaves a cleared border around the silhouette, so it does not touch the edge of the
        // texture.
        const float inset[4] = {AV_SHADOW_VIEWPORT_INSET, AV_SHADOW_VIEWPORT_INSET, 1 - AV_SHADOW_VIEWPORT_INSET,
                                1 - AV_SHADOW_VIEWPORT_INSET};
        GrDeviceSetViewport(nullptr, inset);
        GrDeviceRenderModels(nullptr, st.scratch.Count(), st.scratch.Ptr(), 0);
        // The models are flushed before the target changes, because the quad reads this texture in
        // the next pass.
        GrDeviceFlush(nullptr);

        GrDeviceSetRenderTarget(nullptr, st.groups.Texture(s->m_texture), false, nullptr);
        const float whole[4] = {0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, whole);
        GrDeviceRenderModels(nullptr, 1, &st.quad, 0);
        GrDeviceFlush(nullptr);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    }
    GrDevicePopFog(nullptr);
}

}  // namespace

// The overlay is closed before its texture returns to the pool, where another shadow may take it.
// After AvShadowShutdown the group and texture are -1, so a shadow that outlives the pool returns
// nothing.
CAvShadow::~CAvShadow() {
    HandleCloseSafe(m_overlay);
    S().groups.Return(m_group, m_texture);
    RemoveFrom(&S().all, this);
    RemoveFrom(&S().transitions, this);
}

void AvShadowInit() {
    State& st = S();
    MapEnvLight light;
    AvMap().getLight(1, &light);
    // An angle that is not finite becomes the minimum, and the clamp bounds the elevation before
    // the division by its sine below.
    const float elevation = std::clamp(std::isfinite(light.sunAngle) ? light.sunAngle : AV_SHADOW_ELEVATION_MIN,
                                       AV_SHADOW_ELEVATION_MIN, AV_SHADOW_ELEVATION_MAX);
    st.light.cosE = std::cos(elevation);
    st.light.sinE = std::sin(elevation);
    st.light.cotE = st.light.cosE / st.light.sinE;
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(AV_SHADOW_BLOB_FILE, path);
    st.light.blob = GrTextureLoad(path, BLOB_TEXTURE_FLAGS);
    if (st.type >= 2)
        CreateRenderTexture();
    // Uses the type chosen before the start, if there was one; until now SetGroups has only
    // remembered its definitions.
    Definitions(st.type, &st.groups.m_groupCount, &st.groups.m_defs);
    st.groups.Build();
    st.initialised = true;
}

void AvShadowShutdown() {
    State& st = S();
    if (!st.initialised)
        return;
    // Puts the blob on all overlays that showed a pool texture, so it has to run before the pool
    // and then the blob are closed.
    DropPool();
    st.groups.Release();
    HandleCloseSafe(st.light.blob);
    st.light.blob = nullptr;
    ReleaseRenderTexture();
    st.scratch.Clear();
    st.initialised = false;
}

// Builds the overlay right away, as a blob or from a pool texture that no transition needs. A
// model at or above either size limit stays outside State::all and remains a blob for good.
HShadow AvShadowCreate(HModel model, const Vec3* position, bool priority) {
    State& st        = S();
    auto*  s         = new CAvShadow;
    s->m_position    = *position;
    s->m_priority    = priority ? 1 : 0;
    float radius = 0, height = 0, unused = 0;
    ModelGetBounds(model, 0, &radius, &height, &unused);
    const float scale = ModelGetScale(model);
    if (scale * radius < AV_SHADOW_RADIUS_MAX && scale * height < AV_SHADOW_HEIGHT_MAX) {
        for (u32 g = 0; g < st.groups.Groups(); ++g)
            if (st.groups.m_arrivals[g] < st.groups.m_freeIndices[g].size()) {
                s->m_group   = (i32)g;
                s->m_texture = st.groups.Take((i32)g);
                break;
            }
        s->m_pooled = true;
        st.all.push_back(s);
    }
    if (s->m_group == -1) {
        BuildBlob(s, model);
    } else {
        st.scratch.Clear();
        // Zero time: the model is rendered only to collect its parts for measuring, without moving
        // the animation.
        ModelRender(model, 0, &st.scratch, MODEL_RENDER_FLAGS);
        s->m_needsRebuild = 1;
        UpdateExtent(s);
    }
    auto* handle = (HShadow)HandleCreate(s, "HShadow", HANDLE_KEY_SHADOW, nullptr, nullptr);
    // A priority shadow doesn't wait for a transition: the whole pool is dealt out again around it
    // at once.
    if (priority)
        Reassign(*position, &st.all);
    return handle;
}

void AvShadowUpdate(HShadow shadow, HModel model, const Vec3* position, u32 plane, float elapsedSeconds,
                    float animationSpeed, float distance, bool* rendered) {
    CAvShadow* s = Of(shadow);
    s->m_position = *position;
    *rendered     = false;
    // A hidden shadow is neither placed nor rendered, and a pending rebuild waits until it shows
    // again.
    if (Fade(s, elapsedSeconds, distance) == 0)
        return;
    // On this path rendered becomes true, telling the caller that ModelRender has already run for
    // this model with this frame's time. It stays false for blobs and hidden shadows.
    if (s->m_texture >= 0) {
        RenderShaped(s, model, plane, elapsedSeconds, animationSpeed);
        *rendered = true;
        return;
    }
    if (s->m_needsRebuild) {
        BuildBlob(s, model);
        s->m_needsRebuild = 0;
    }
    Place(s, plane);
}

void AvShadowFadeOut(HShadow shadow, float seconds) {
    CAvShadow* s = Of(shadow);
    s->m_fade     = 1;
    s->m_fadeRate = seconds > 0 ? 1.0f / seconds : 0.0f;
}

// Works out who should hold the pool textures and starts a fade-out for each shadow whose group
// differs; nothing changes hands yet. It waits while a transition is pending, because targets and
// arrivals must match one single order. Call AvShadowEndTransitions to finish the switch.
void AvShadowUpdateProximity(u32 focusAgent) {
    State& st = S();
    if (!st.transitions.empty() || st.all.empty())
        return;
    // Without a view for the agent, distances are measured from the map's origin.
    Vec3 focus{0, 0, 0};
    if (CAvAgent* view = ManagerFindAgent(focusAgent))
        focus = view->m_position;
    Sort(focus, &st.all);
    size_t at = 0;
    for (u32 g = 0; g < st.groups.Groups(); ++g) {
        st.groups.m_arrivals[g] = 0;
        for (u32 i = 0; i < st.groups.Count(g) && at < st.all.size(); ++i, ++at) {
            CAvShadow* s = st.all[at];
            if (s->m_group == (i32)g)
                continue;
            StartTransition(s, (i32)g);
            // With nine textures and ten shadows, one blob moving up among the nearest nine and
            // one holder dropping out make two transitions but one arrival.
            ++st.groups.m_arrivals[g];
        }
    }
    for (; at < st.all.size(); ++at)
        if (st.all[at]->m_group != -1)
            StartTransition(st.all[at], -1);
}

void AvShadowEndTransitions() {
    State& st = S();
    // The first entry's flag decides for the list; all entries started together at the same rate.
    if (st.transitions.empty() || st.transitions[0]->m_inProximityTransition)
        return;
    // All textures go back before one is taken, since an arriving shadow may need the one a
    // leaving shadow held.
    for (CAvShadow* s : st.transitions) {
        st.groups.Return(s->m_group, s->m_texture);
        s->m_texture      = -1;
        s->m_needsRebuild = 1;
    }
    for (CAvShadow* s : st.transitions) {
        s->m_texture               = st.groups.Take(s->m_targetGroup);
        s->m_group                 = s->m_targetGroup;
        s->m_targetGroup           = -1;
        // The new picture starts invisible and the negative rate brings it in, so the switch
        // itself is not seen.
        s->m_fade                  = 0;
        s->m_fadeRate              = -AV_SHADOW_TRANSITION_RATE;
        s->m_inProximityTransition = 0;
        ShowTexture(s);
    }
    st.transitions.clear();
}

// Before AvShadowInit this only records the type and its groups; afterwards it rebuilds the pool
// at once.
void AvShadowSetType(u32 type) {
    State& st = S();
    ASSERT_MSG(type < AV_SHADOW_TYPES, "No valid case for switch variable 'value'");
    if (type == st.type)
        return;
    st.type = type;
    if (type < 2)
        ReleaseRenderTexture();
    else if (st.initialised)
        CreateRenderTexture();
    SetGroups(type);
}

u32 AvShadowGetType() {
    return S().type;
}

float AvShadowDistanceMax() {
    // The store is checked first, so the preference isn't read before it has started; the shorter
    // distance applies until then.
    return PrefStoreIsStarted() && PrefGetEnum(PREF_ENUM_SHADOW_QUALITY) == 4 ? AV_SHADOW_FAR_HIGH : AV_SHADOW_FAR;
}

void AvShadowGetInfo(HShadow shadow, AvShadowInfo* info) {
    const CAvShadow* s = Of(shadow);
    *info = {s->m_group,        s->m_texture,      s->m_targetGroup,  s->m_inProximityTransition != 0,
             s->m_pooled,       s->m_fade,         s->m_fadeRate,     s->m_extentRadius,
             s->m_extentHeight, s->m_distanceKey,  s->m_overlay};
}

u32 AvShadowGetPoolSize() {
    return (u32)S().groups.m_texture.size();
}

// Null for an index past the end, which includes any index while there is no pool.
HGrTexture AvShadowGetPoolTexture(u32 index) {
    return index < S().groups.m_texture.size() ? S().groups.m_texture[index] : nullptr;
}

HGrTexture AvShadowGetBlobTexture() {
    return S().light.blob;
}

HGrTexture AvShadowGetRenderTexture() {
    return S().renderTexture;
}

u32 AvShadowGetTransitionCount() {
    return (u32)S().transitions.size();
}
