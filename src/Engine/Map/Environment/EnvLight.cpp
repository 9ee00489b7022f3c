// The environment's lights: the sun in two light zones with the ambient light as its second
// colour, and a white fill light that follows the camera.
#include "Engine/Map/Environment/EnvPriv.h"

#include "Base/Os/Err.h"
#include "Engine/Map/MapLight.h"

#include <cmath>
#include <cstring>

namespace {

// SetSun and EnvLightCreate both scale the fill light by this share of the sun's intensity, so the
// two stay in step: a sun of 2.0 gives a fill of 0.7.
constexpr f32 FILL_SHARE = 0.35f;
constexpr f32 FILL_ANGLE = 1.0471976f;  // pi / 3

// Borrowed handles, overwritten by each EnvLightCreate that finds a device. The environment that
// made the zones closes them.
HGrLightZone s_current[2];  // the zones EnvSelectLightZone picks

// Settings keep colours as blue, green, red, while the light calls take red first: {16, 32, 48}
// becomes {48, 32, 16}.
void Rgb(const u8 bgr[3], u8 rgb[3]) {
    rgb[0] = bgr[2];
    rgb[1] = bgr[1];
    rgb[2] = bgr[0];
}

// The angle is in radians in the x-z plane: 0 gives (1, 0, 0), a quarter turn (0, 0, 1). The
// result has unit length.
Vec3 SunDirection(f32 angle) {
    return {std::cos(angle), 0.0f, std::sin(angle)};
}

void SetSun(EnvLightState& l, const EnvSettings& s) {
    u8 rgb[3];
    Rgb(s.sunColour, rgb);
    GrLightSetColor(l.sunA, rgb, s.sunIntensity);
    GrLightSetColor(l.sunB, rgb, s.sunIntensity);
    const u8 white[3] = {255, 255, 255};
    GrLightSetColor(l.fill, white, FILL_SHARE * s.sunIntensity);
}

void SetAmbient(EnvLightState& l, const EnvSettings& s) {
    u8 rgb[3];
    Rgb(s.ambientColour, rgb);
    GrLightSetDualColor(l.sunA, rgb, s.ambientIntensity);
    GrLightSetDualColor(l.sunB, rgb, s.ambientIntensity);
}

}  // namespace

void EnvLightCreate(EnvContext* env) {
    EnvLightState&     l = env->light;
    const EnvSettings& s = env->global;
    // Set before the device check because the sky places its sun quad by this direction even when
    // no light exists.
    l.sunDir             = SunDirection(s.sunAngle);
    if (GrDeviceGetDefaultId() == DDI_INVALID_ID)
        return;  // no device: nothing to light (tools and tests of the blend)
    l.zones[0] = GrLightZoneCreate(0);
    l.zones[1] = GrLightZoneCreate(0);
    u8 rgb[3];
    Rgb(s.sunColour, rgb);
    l.sunA = GrLightCreateInZone(l.zones[1], GR_LIGHT_DIRECTIONAL, rgb, s.sunIntensity);
    GrLightSetDirection(l.sunA, &l.sunDir, true);
    const u8 white[3] = {255, 255, 255};
    l.fill = GrLightCreateInZone(l.zones[0], GR_LIGHT_DIRECTIONAL, white, FILL_SHARE * s.sunIntensity);
    l.sunB = GrLightCreateInZone(l.zones[0], GR_LIGHT_DIRECTIONAL, rgb, s.sunIntensity);
    GrLightSetDirection(l.sunB, &l.sunDir, true);
    SetAmbient(l, s);
    const float world[4] = {env->params.x0, env->params.y0, env->params.x1, env->params.y1};
    if (GrLightZoneGetDefault())
        GrLightZoneSetPartition(nullptr, world, MAP_LIGHT_CELL_TILES);
    s_current[0] = l.zones[0];
    s_current[1] = l.zones[1];
}

// Only values that differ between the two records are sent to the lights; the fill follows the
// view, so it is set on every call. The sun direction is refreshed before the early return, since
// the sky reads it too.
void EnvLightUpdate(EnvContext* env, const EnvSettings& last, const EnvSettings& now, const Vec3* view) {
    EnvLightState& l = env->light;
    if (now.sunAngle != last.sunAngle)
        l.sunDir = SunDirection(now.sunAngle);
    if (!l.sunA)
        return;
    if (std::memcmp(now.sunColour, last.sunColour, 3) || now.sunIntensity != last.sunIntensity)
        SetSun(l, now);
    if (std::memcmp(now.ambientColour, last.ambientColour, 3) || now.ambientIntensity != last.ambientIntensity)
        SetAmbient(l, now);
    if (now.sunAngle != last.sunAngle) {
        GrLightSetDirection(l.sunA, &l.sunDir, true);
        GrLightSetDirection(l.sunB, &l.sunDir, true);
    }
    // The fill light comes from above the camera: the reversed view turned by 60 degrees about
    // view x (0, 0, 1) (Rodrigues' formula), so that faces turned to the camera are lit.
    const Vec3 v    = {-view->x, -view->y, -view->z};
    Vec3       axis = {view->y, -view->x, 0.0f};
    const f32  len  = std::sqrt(axis.x * axis.x + axis.y * axis.y);
    Vec3       dir  = v;
    // A vertical view has no horizontal axis to turn about, so the plain reversed view is kept.
    // For a view of (1, 0, 0) the turn gives (-0.5, 0, -0.866).
    if (len > 0.0f) {
        axis        = {axis.x / len, axis.y / len, 0.0f};
        const f32 c = std::cos(FILL_ANGLE), s = std::sin(FILL_ANGLE);
        const f32 dot = axis.x * v.x + axis.y * v.y;
        const Vec3 cross = {axis.y * v.z, -axis.x * v.z, axis.x * v.y - axis.y * v.x};
        dir = {v.x * c + cross.x * s + axis.x * dot * (1 - c), v.y * c + cross.y * s + axis.y * dot * (1 - c),
               v.z * c + cross.z * s};
    }
    const f32 d = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    // A zero or non-finite view leaves the fill light's previous direction in place.
    if (d > 0.0f && std::isfinite(d)) {
        dir = {dir.x / d, dir.y / d, dir.z / d};
        GrLightSetDirection(l.fill, &dir, true);
    }
}

void EnvLightFree(EnvContext* env) {
    EnvLightState& l = env->light;
    for (HGrLight* light : {&l.sunA, &l.sunB, &l.fill}) {
        HandleCloseSafe(*light);
        *light = nullptr;
    }
    for (u32 i = 0; i < 2; ++i) {
        // Compared before the handle is cleared: if a newer environment has replaced the entry,
        // freeing this older one must not blank it.
        if (s_current[i] == l.zones[i])
            s_current[i] = nullptr;
        HandleCloseSafe(l.zones[i]);
        l.zones[i] = nullptr;
    }
}

HGrLightZone EnvLightZone(u32 index) {
    ASSERT(index < 2);
    return s_current[index];
}
