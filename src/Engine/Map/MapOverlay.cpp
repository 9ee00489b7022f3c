// Ground overlays.
#include "Engine/Map/MapOverlay.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Map/Map.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr u32 FLAG_CIRCLE = 0x1;
// Set by changes that need the ground cut again; the collect pass clears it when it rebuilds.
constexpr u32 FLAG_DIRTY  = 0x2;
constexpr u32 FLAG_HIDDEN = 0x4;

constexpr u32 TEXOP_BASE       = 7;     // the layer's operation, with MAP_OVERLAY_TEXARG
constexpr u32 TEXFLAGS_BLEND   = 2432;  // transformed coordinates
constexpr u32 TEXFLAGS_BLEND2  = 2458;
constexpr u32 MATERIAL_FLAGS   = 64;
constexpr u32 MATERIAL_SORT    = 4;
constexpr f32 LIFT             = -0.5f;  // half a unit up
constexpr f32 TWO_PI           = 6.2831853f;

// One texture layer. It owns its texture handle, and its params have no values until SetLayers
// copies the defaults in.
struct Layer {
    HGrTexture texture = nullptr;
    u32        flags   = 0;
    f32        params[MAP_OVERLAY_PARAMS];
};

}  // namespace

// The object behind an overlay handle. It owns the model, geometry, material and layer textures.
// Setters mostly store values and raise FLAG_DIRTY; the collect pass then cuts the geometry and
// builds the model, so model and geometry stay null until then, and also when no ground was found.
class CMapOverlay : public CRefObject {
public:
    ~CMapOverlay() override;

    u32                colour   = 0xFFFFFFFF;  // ARGB
    float              rotation[2] = {0.0f, 1.0f};  // sine, cosine
    u32                flags    = FLAG_DIRTY;
    HGrGeoset          geometry = nullptr;
    std::vector<Layer> layers;
    HGrMaterial        material = nullptr;
    HGrModel           model    = nullptr;
    AgentPoint         position{};
    f32                radius      = 0.0f;
    float              rect[4]     = {};
    float              texScale[2] = {};
    // The reciprocal of the scale given to MapOverlaySetScale, multiplied into the texture
    // coordinates.
    f32                scale       = 1.0f;
    // The list that holds this overlay, set by Register, so that the destructor can take it out
    // again.
    MapOverlayList*    list        = nullptr;
};

namespace {

CMapOverlay* OverlayOf(HMapOverlay overlay) {
    CMapOverlay* object = HandleGetObjectAs<CMapOverlay>(overlay, MAP_OVERLAY_KEY);
    ASSERT(object);
    return object;
}

// Only a rectangle flat on both axes counts as empty. One flat on a single axis is widened: {-2,
// -1, 2, -1} becomes 4 by 1, with a radius of half its diagonal, about 2.06.
void SetRect(CMapOverlay* o, const float rect[4]) {
    ASSERT_MSG(!(rect[2] <= rect[0] && rect[3] <= rect[1]), "!MathRectIsEmpty(rect)");
    ASSERT_MSG(rect[0] <= rect[2] && rect[1] <= rect[3], "MathRectIsValid(rect)");
    o->rect[0] = rect[0];
    o->rect[1] = rect[1];
    o->rect[2] = std::max(rect[2], rect[0] + 1.0f);
    o->rect[3] = std::max(rect[3], rect[1] + 1.0f);
    const f32 w = o->rect[2] - o->rect[0], h = o->rect[3] - o->rect[1];
    o->radius      = std::sqrt(w * w + h * h) * 0.5f;
    o->texScale[0] = 1.0f / w;
    // The negative sign makes the second texture coordinate run against y, unlike in SetCircle.
    o->texScale[1] = -1.0f / h;
    o->flags       = (o->flags & ~FLAG_CIRCLE) | FLAG_DIRTY;
}

void SetCircle(CMapOverlay* o, f32 r) {
    o->radius      = r;
    o->rect[0]     = -r;
    o->rect[1]     = -r;
    o->rect[2]     = r;
    o->rect[3]     = r;
    // One texture spans the diameter: a radius of 50 gives 0.01 per unit, so 100 units cover the
    // range 0 to 1.
    o->texScale[0] = 0.5f / r;
    o->texScale[1] = 0.5f / r;
    o->flags |= FLAG_CIRCLE | FLAG_DIRTY;
}

// Builds the material from arrays with one entry per layer. It must run again whenever a layer's
// texture changes, because the material is made from the texture handles of that moment.
void BuildMaterial(CMapOverlay* o) {
    const u32               n = (u32)o->layers.size();
    std::vector<HGrTexture> textures(n);
    std::vector<u32>        ops(n), texFlags(n);
    std::vector<s32>        transforms(n);
    for (u32 i = 0; i < n; ++i) {
        const Layer& layer = o->layers[i];
        textures[i]        = layer.texture;
        ops[i]             = (layer.flags & MAP_OVERLAY_TEXARG) | TEXOP_BASE;
        texFlags[i]        = layer.flags & MAP_OVERLAY_BLEND2 ? TEXFLAGS_BLEND2 : TEXFLAGS_BLEND;
        // Layer i uses texture transform i, the same index under which UpdateLayers sets its
        // matrix on the model.
        transforms[i]      = (s32)i;
    }
    HandleCloseSafe(o->material);
    o->material = GrMaterialCreate(n, textures.data(), ops.data(), texFlags.data(), nullptr, transforms.data(),
                                   MATERIAL_FLAGS, MATERIAL_SORT);
    // An existing model is switched to the new material at once, without cutting the geometry
    // again.
    if (o->model)
        GrModelSetMaterial(o->model, o->material);
}

void SetLayers(CMapOverlay* o, u32 count, const HGrTexture* textures, const u32* flags) {
    ASSERT(count && textures);
    o->layers.resize(count);
    for (u32 i = 0; i < count; ++i) {
        Layer& layer  = o->layers[i];
        // The overlay keeps its own duplicate, so the caller still has to close the handle it
        // passed.
        layer.texture = (HGrTexture)HandleDuplicate(textures[i]);
        layer.flags   = flags ? flags[i] : 0;
        std::copy(std::begin(MAP_OVERLAY_DEFAULTS), std::end(MAP_OVERLAY_DEFAULTS), layer.params);
    }
    BuildMaterial(o);
}

// Comes last in creation, when shape and layers are complete. The list stores a plain pointer,
// which stays valid because the destructor removes it.
HMapOverlay Register(CMapOverlay* o) {
    MapContext* map = MapGet();
    ASSERT(map);
    o->list = &map->overlays;
    o->list->list.push_back(o);
    return (HMapOverlay)HandleCreate(o, "HMapOverlay", MAP_OVERLAY_KEY, nullptr, nullptr);
}

void ApplyColour(CMapOverlay* o) {
    // Without a model there is nothing to do, since BuildGeometry passes the stored colour to the
    // model it creates.
    if (o->model)
        GrModelSetColor(o->model, &o->colour);
}

// Cuts the ground under the overlay: a prop's surface through its model's decal builder, else the
// terrain under the circle or the rotated rectangle.
void BuildGeometry(MapContext* map, CMapOverlay* o) {
    const MapFeatureProcs& procs = MapGetFeatureProcs();
    const f32 x = o->position.position.x, y = o->position.position.y;
    HGrGeoset geometry = nullptr;
    // A non-zero plane means the point lies on a prop. The decal is then cut by radius alone, for
    // rectangles too, at the altitude queried for this point.
    if (o->position.plane) {
        u32 propIndex = 0, layer = 0;
        if (procs.path.getProp && procs.props.buildDecal) {
            procs.path.getProp(map->path, o->position.plane, &propIndex, &layer);
            float altitude = 0.0f;
            MapQueryAltitude(&o->position, o->radius, &altitude, nullptr);
            const Vec3 point = {x, y, altitude};
            geometry         = procs.props.buildDecal(map->props, propIndex, layer + 1, &point, o->radius);
        }
    } else if (o->flags & FLAG_CIRCLE) {
        const float circle[3] = {x, y, o->radius};
        if (procs.terrain.queryGeoCircle)
            geometry = procs.terrain.queryGeoCircle(map->terrain, circle);
    } else if (procs.terrain.queryGeoPolygon) {
        // Turns each corner about the position. With sine 1 and cosine 0, corner (2, 1) lands at
        // (x - 1, y + 2).
        const f32    s = o->rotation[0], c = o->rotation[1];
        const float  corners[4][2] = {{o->rect[0], o->rect[1]}, {o->rect[0], o->rect[3]},
                                      {o->rect[2], o->rect[3]}, {o->rect[2], o->rect[1]}};
        float2       points[4];
        for (u32 i = 0; i < 4; ++i)
            points[i] = {x + c * corners[i][0] - s * corners[i][1], y + s * corners[i][0] + c * corners[i][1]};
        geometry = procs.terrain.queryGeoPolygon(map->terrain, 4, points);
    }

    // The old model and geometry go even when the new cut found nothing, so the overlay then shows
    // nothing rather than its former place.
    HandleCloseSafe(o->model);
    o->model = nullptr;
    HandleCloseSafe(o->geometry);
    o->geometry = geometry;
    if (!geometry)
        return;
    o->model = GrModelCreate(1, &o->geometry, &o->material, nullptr, &o->colour);
    // The geometry was cut at its place in the world, so the model's transform holds just the
    // lift. Push and pop leave the caller's world transform unchanged.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const Vec3 lift = {0.0f, 0.0f, LIFT};
    GrTransformTranslate(GR_TRANSFORM_WORLD, &lift);
    GrModelSetTransform(o->model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Sets the pulsing alpha and the texture matrices on the model for the given time. Everything is
// computed afresh from the stored values, so nothing accumulates between frames. The model must
// exist.
void UpdateLayers(CMapOverlay* o, f64 time) {
    const f32 t = (f32)time;
    for (u32 i = 0; i < o->layers.size(); ++i) {
        const Layer& layer = o->layers[i];
        const f32*   p     = layer.params;
        if (layer.flags & MAP_OVERLAY_PULSE_ALPHA) {
            // The factor swings between 1 - depth and 1. With the default depth 0.5 and frequency
            // 0.5, a stored alpha of 200 shows as 100 at second 0, 200 at second 1 and 100 again
            // at second 2.
            const f32 a     = 1.0f - (std::cos(TWO_PI * p[2] * (t + p[1])) + 1.0f) * p[0] * 0.5f;
            const u32 alpha = (u32)std::clamp(MathRound((f32)(o->colour >> 24) * a), 0, 255);
            // The result goes to the model only; the stored colour remains the base for the next
            // frame.
            const u32 argb  = (o->colour & 0x00FFFFFF) | alpha << 24;
            GrModelSetColor(o->model, &argb);
        }
        f32 s = o->rotation[0], c = o->rotation[1];
        // Spin takes the place of the overlay's own rotation in the texture matrix instead of
        // adding to it. At the default rate a full turn takes 8 seconds.
        if (layer.flags & MAP_OVERLAY_SPIN) {
            s = std::cos(t * p[6]);
            c = std::sin(t * p[6]);
        }
        f32 sx = o->scale * o->texScale[0], sy = o->scale * o->texScale[1];
        if (layer.flags & MAP_OVERLAY_PULSE_SIZE) {
            // The factor swings between 1 and 1 / (1 - depth). At the default depth 0.1 the
            // coordinates grow by up to 1.11, which shrinks the image to 0.9 of its size.
            const f32 g = 2.0f / (2.0f - (std::cos(TWO_PI * p[5] * (t + p[4])) + 1.0f) * p[3]);
            sx *= g;
            sy *= g;
        }
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        const Vec3 scale = {sx, sy, 1.0f}, half = {0.5f, 0.5f, 0.0f};
        GrTransformScale(GR_TRANSFORM_TEXTURE, &scale);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &half);
        const float row0[4] = {c, -s, 0.0f, 0.0f}, row1[4] = {s, c, 0.0f, 0.0f}, row2[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        GrTransformMultiply(GR_TRANSFORM_TEXTURE, row0, row1, row2);
        // Minus the middle of the rectangle in world units: position x 100 with a rectangle from
        // -10 to 30 has its middle at 110 and gives -110. For a circle the rectangle is centred,
        // so this is just the negated position.
        const Vec3 centre = {-o->position.position.x - o->rect[0] - (o->rect[2] - o->rect[0]) * 0.5f,
                             -o->position.position.y - o->rect[1] - (o->rect[3] - o->rect[1]) * 0.5f, 0.0f};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &centre);
        GrModelSetTexTransform(o->model, i);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

}  // namespace

CMapOverlay::~CMapOverlay() {
    ASSERT_MSG(!RefCount(), "!m_refCount");
    HandleCloseSafe(model);
    HandleCloseSafe(geometry);
    HandleCloseSafe(material);
    for (Layer& layer : layers)
        HandleCloseSafe(layer.texture);
    // Without this the list would keep a pointer to a deleted object. An overlay that was never
    // registered has no list.
    if (list) {
        auto at = std::find(list->list.begin(), list->list.end(), this);
        if (at != list->list.end())
            list->list.erase(at);
    }
}

void MapOverlayListInit(MapOverlayList* list) {
    list->time       = 0.0;
    list->refreshAll = 0;
    list->list.clear();
}

void MapOverlayListDestroy(MapOverlayList* list) {
    // An overlay still alive here would later reach into this list from its destructor.
    ASSERT_MSG(list->list.empty(), "!m_list.Head()");
}

void MapOverlayListRefresh(MapOverlayList* list) {
    list->refreshAll = 1;
}

void MapOverlayListCollect(MapOverlayList* list, MapContext* map, f32 seconds, TArray<HGrModel>* models) {
    // The overlays share this clock, so layers with equal parameters pulse in step whenever they
    // were created.
    list->time += seconds;
    if (list->list.empty())
        list->time = 0.0;
    for (CMapOverlay* o : list->list) {
        // Skipped overlays keep FLAG_DIRTY, so changes made while hidden are built at the first
        // collect that shows them.
        if ((o->flags & FLAG_HIDDEN) || !(o->colour >> 24))
            continue;
        if ((o->flags & FLAG_DIRTY) || list->refreshAll) {
            // Cleared whatever the outcome, so a cut that finds no ground is not repeated each
            // frame but waits for the next change or refresh.
            o->flags &= ~FLAG_DIRTY;
            BuildGeometry(map, o);
        }
        if (o->model) {
            UpdateLayers(o, list->time);
            models->Add(o->model);
        }
    }
    // Reset only after the loop, because each overlay in it reads the flag.
    list->refreshAll = 0;
}

HMapOverlay MapOverlayCreateRect(const float rect[4], u32 layerCount, const HGrTexture* textures, const u32* flags) {
    CMapOverlay* o = new CMapOverlay;
    SetRect(o, rect);
    SetLayers(o, layerCount, textures, flags);
    return Register(o);
}

HMapOverlay MapOverlayCreateCircle(f32 radius, u32 layerCount, const HGrTexture* textures, const u32* flags) {
    CMapOverlay* o = new CMapOverlay;
    // SetCircle divides by the radius, so a zero radius is raised here first.
    SetCircle(o, std::max(radius, 1.0f));
    SetLayers(o, layerCount, textures, flags);
    return Register(o);
}

HGrTexture MapOverlayGetLayerTexture(HMapOverlay overlay, u32 index) {
    CMapOverlay* o = OverlayOf(overlay);
    ASSERT_MSG(index < o->layers.size(), "index < m_count");
    return (HGrTexture)HandleDuplicate(o->layers[index].texture);
}

void MapOverlayHide(HMapOverlay overlay) {
    OverlayOf(overlay)->flags |= FLAG_HIDDEN;
}

void MapOverlayShow(HMapOverlay overlay) {
    OverlayOf(overlay)->flags &= ~FLAG_HIDDEN;
}

void MapOverlaySetColor(HMapOverlay overlay, u32 argb) {
    CMapOverlay* o = OverlayOf(overlay);
    if (o->colour == argb)
        return;
    o->colour = argb;
    // A colour change needs no rebuild. On a layer with pulsing alpha, the next collect works out
    // the alpha from the new colour.
    ApplyColour(o);
}

void MapOverlaySetAlpha(HMapOverlay overlay, u8 alpha) {
    CMapOverlay* o = OverlayOf(overlay);
    if ((o->colour >> 24) == alpha)
        return;
    o->colour = (o->colour & 0x00FFFFFF) | (u32)alpha << 24;
    ApplyColour(o);
}

// No rebuild is requested, because UpdateLayers reads the parameters at each collect. The check
// runs after the whole batch is stored, so layers that pulse alpha together must change in one
// call: raising the depth from 0.5 to 0.8 on just one of two such layers fails it.
void MapOverlaySetParams(HMapOverlay overlay, u32 count, const MapOverlayParam* params) {
    CMapOverlay* o = OverlayOf(overlay);
    for (u32 i = 0; i < count; ++i) {
        ASSERT_MSG(params[i].layerIndex < o->layers.size(), "ptr->layerIndex < m_layerArray.Count()");
        ASSERT_MSG(params[i].param < MAP_OVERLAY_PARAMS, "ptr->param < MAP_OVERLAY_PARAMS");
        o->layers[params[i].layerIndex].params[params[i].param] = params[i].value;
    }
    bool         validated = true;
    const Layer* pulse     = nullptr;
    for (const Layer& layer : o->layers) {
        const f32* p = layer.params;
        if (layer.flags & MAP_OVERLAY_PULSE_ALPHA) {
            validated = validated && p[0] > 0.0f && p[0] <= 1.0f && p[2] >= 0.0f;
            // The model has a single colour for all its layers, so pulsing layers must agree on
            // the alpha; each is compared with the pulsing layer before it.
            if (pulse)
                validated = validated && p[0] == pulse->params[0] && p[1] == pulse->params[1] &&
                            p[2] == pulse->params[2];
            pulse = &layer;
        }
        if (layer.flags & MAP_OVERLAY_PULSE_SIZE)
            validated = validated && p[3] > 0.0f && p[3] <= 1.0f && p[5] >= 0.0f;
    }
    ASSERT_MSG(validated, "validated");
}

void MapOverlaySetPosition(HMapOverlay overlay, const AgentPoint* point, const float rotation[2]) {
    CMapOverlay* o = OverlayOf(overlay);
    // Callers can pass the same place repeatedly without the ground being cut again each time.
    if (o->position.position.x == point->position.x && o->position.position.y == point->position.y && o->position.plane == point->plane &&
        o->rotation[0] == rotation[0] && o->rotation[1] == rotation[1])
        return;
    o->position    = *point;
    o->rotation[0] = rotation[0];
    o->rotation[1] = rotation[1];
    o->flags |= FLAG_DIRTY;
}

void MapOverlaySetScale(HMapOverlay overlay, f32 scale) {
    ASSERT_MSG(scale <= 1.0f, "scale <= 1.0f");
    CMapOverlay* o = OverlayOf(overlay);
    // A scale of 0.5 is stored as 2, which doubles the texture coordinates per unit; the cut shape
    // does not depend on it.
    o->scale       = 1.0f / scale;
    o->flags |= FLAG_DIRTY;
}

void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]) {
    // Also turns a circle overlay into a rectangle, since SetRect clears FLAG_CIRCLE.
    SetRect(OverlayOf(overlay), rect);
}

void MapOverlaySetRadius(HMapOverlay overlay, f32 radius) {
    // Also turns a rectangle overlay into a circle around its position.
    SetCircle(OverlayOf(overlay), radius);
}

void MapOverlaySetLayerTexture(HMapOverlay overlay, u32 layerIndex, HGrTexture texture) {
    CMapOverlay* o = OverlayOf(overlay);
    ASSERT_MSG(layerIndex < o->layers.size(), "layerIndex < m_layerArray.Count()");
    Layer& layer = o->layers[layerIndex];
    HandleCloseSafe(layer.texture);
    layer.texture = (HGrTexture)HandleDuplicate(texture);
    // The layer keeps its flags and parameters; only the texture and the material made from it are
    // replaced.
    BuildMaterial(o);
    o->flags |= FLAG_DIRTY;
}

HGrModel MapOverlayGetModel(HMapOverlay overlay) {
    // This is the overlay's own handle, not a duplicate: the caller must not close it, and the
    // next rebuild does.
    return OverlayOf(overlay)->model;
}

f32 MapOverlayGetRadius(HMapOverlay overlay) {
    return OverlayOf(overlay)->radius;
}
