// Effect objects of model instances: the lightning systems of a geometry, made with the model as
// submodels of its render model and advanced every frame between the model's action points.
#include "Engine/Model/MdlInstance.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Lightning records of the geometry (their runs of sources and targets follow each other).
struct LightningSystem {  // 48
    u32   flags;          // 0x1 targets take only z of material value 2, 0x2 material values as end points,
                          // 0x4 random texture offsets
    u32   material;       // 4
    float life[2];        // 8
    float frequency;      // 16
    u32   segments;       // 20
    float scroll, length, halfWidth, jitter;  // 24..36
    u32   sourceCount, targetCount;           // 40, 44
};
struct LightningSource {  // 24
    u32   actionPoint;
    u32   kind;
    float period;
    float range[2];
    u32   targetMask;
};
struct LightningTarget {  // 16
    u32   actionPoint;
    u32   kind;
    float range[2];
};
static_assert(sizeof(LightningSystem) == 48 && sizeof(LightningSource) == 24 && sizeof(LightningTarget) == 16);

constexpr u32 LIGHTNING_TARGET_Z    = 0x1;
constexpr u32 LIGHTNING_VALUES      = 0x2;
constexpr u32 LIGHTNING_RANDOM_UV   = 0x4;
constexpr u32 LIGHTNING_MAX_TARGETS = 32;  // the core's limit

u32 MapKind(u32 kind) {
    return kind <= 2 ? kind : 0;
}

// Values of the file as the core takes them: finite, ranges ordered (the core asserts on both).
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}
void Ordered(const float in[2], float out[2]) {
    out[0] = Finite(in[0]);
    out[1] = Finite(in[1]);
    if (out[0] > out[1])
        std::swap(out[0], out[1]);
}

// Sources and targets of system i: their first places in the geometry's tables.
void Runs(const ModelGeometry* geom, u32 system, u32* firstSource, u32* firstTarget) {
    *firstSource = *firstTarget = 0;
    for (u32 i = 0; i < system; ++i) {
        const auto sys = MdlLoad<LightningSystem>(geom->lightningSystems.data() + sizeof(LightningSystem) * i);
        *firstSource += sys.sourceCount;
        *firstTarget += sys.targetCount;
    }
}

// The world position of action point `index` and whether it is enabled; the model's position and
// not enabled for an index the skeleton does not have.
Vec3 ActionPoint(const CModelInstance* inst, u32 index, bool* enabled) {
    if (index < inst->m_actionPoints.size()) {
        const MdlActionPoint& p = inst->m_actionPoints[index];
        *enabled                = p.enabled != 0;
        // A point a damaged file put at infinity stays at the model.
        if (std::isfinite(p.position[0]) && std::isfinite(p.position[1]) && std::isfinite(p.position[2]))
            return Vec3{p.position[0], p.position[1], p.position[2]};
        return inst->m_position;
    }
    *enabled = false;
    return inst->m_position;
}

// Material value `index` brought into the model's space.
Vec3 ValueInModel(const CModelInstance* inst, u32 index) {
    Vec3 p{inst->m_values[index][0], inst->m_values[index][1], inst->m_values[index][2]};
    GrTransformPoints(GR_TRANSFORM_WORLD, true, 1, &p);
    return p;
}

}  // namespace

u32 MdlLightningMaterial(const ModelGeometry* geom, u32 system) {
    return MdlLoad<LightningSystem>(geom->lightningSystems.data() + sizeof(LightningSystem) * system).material;
}

void ModelCreateLightnings(CModelInstance* inst) {
    const ModelGeometry* geom = inst->m_geom;
    const auto&          tracks = inst->m_skel->colourTracks;
    u32                  source = 0, target = 0;
    for (u32 i = 0; i < geom->m_lightningSystemCount; ++i) {
        const auto   sys = MdlLoad<LightningSystem>(geom->lightningSystems.data() + sizeof(LightningSystem) * i);
        float        life[2];
        Ordered(sys.life, life);
        HGrLightning handle = GrLightningCreate(geom->transformCount, life, Finite(sys.frequency), sys.segments,
                                                Finite(sys.scroll), Finite(sys.length), Finite(sys.halfWidth),
                                                Finite(sys.jitter),
                                                (sys.flags & LIGHTNING_RANDOM_UV) ? GR_LIGHTNING_RANDOM_OFFSET : 0);
        ASSERT_MSG(handle, "iLightnings[i]");
        const Vec3 sourceOffset{-100, 0, 0}, targetOffset{100, 0, 0};
        for (u32 s = 0; s < sys.sourceCount; ++s, ++source) {
            const auto src = MdlLoad<LightningSource>(geom->lightningSources.data() + sizeof(LightningSource) * source);
            float      range[2];
            Ordered(src.range, range);
            GrLightningAddSource(handle, MapKind(src.kind), Finite(src.period), range, &sourceOffset, src.targetMask);
        }
        for (u32 t = 0; t < sys.targetCount; ++t, ++target) {
            if (t == LIGHTNING_MAX_TARGETS) {
                LogMsg(LOG_ERROR, "model lightning %u: %u targets, the first %u kept", i, sys.targetCount,
                       LIGHTNING_MAX_TARGETS);
                target += sys.targetCount - t;
                break;
            }
            const auto tgt = MdlLoad<LightningTarget>(geom->lightningTargets.data() + sizeof(LightningTarget) * target);
            float      range[2];
            Ordered(tgt.range, range);
            GrLightningAddTarget(handle, MapKind(tgt.kind), range, &targetOffset);
        }
        // A material with flag bit 0 colours its bolts by its colour track.
        const u32 layered = (u32)geom->m_layeredMtls.size();
        u32       state = 0, track = 0;
        if (sys.material < layered) {
            state = geom->m_layeredMtls[sys.material].state;
            track = geom->m_layeredMtls[sys.material].colourTrack;
        } else if (sys.material - layered < geom->m_binaryMtls.mtls.size()) {
            state = geom->m_binaryMtls.mtls[sys.material - layered].state;
            track = geom->m_binaryMtls.mtls[sys.material - layered].colourTrack;
        }
        if ((state & 0x1) && track && track <= tracks.size()) {
            const ModelTrack& keys = tracks[track - 1];
            const u32         n    = (u32)keys.times.size();
            if (n && keys.values.size() >= 4ull * n) {
                std::vector<float> times(n);
                std::vector<u32>   colours(n);
                for (u32 k = 0; k < n; ++k) {
                    times[k]     = (float)keys.times[k] * 0.00001f;
                    const u8* c  = keys.values.data() + 4ull * k;
                    colours[k]   = (u32)c[3] << 24 | (u32)c[0] << 16 | (u32)c[1] << 8 | c[2];
                }
                GrLightningSetColors(handle, n, times.data(), colours.data());
            }
        }
        inst->m_iLightnings.push_back(handle);
    }
}

void ModelUpdateLightnings(CModelInstance* inst, i32 t) {
    const ModelGeometry* geom = inst->m_geom;
    for (u32 i = 0; i < inst->m_iLightnings.size(); ++i) {
        HGrLightning handle = inst->m_iLightnings[i];
        ASSERT_MSG(handle, "m_iLightnings[i]");
        const auto sys = MdlLoad<LightningSystem>(geom->lightningSystems.data() + sizeof(LightningSystem) * i);
        u32        firstSource, firstTarget;
        Runs(geom, i, &firstSource, &firstTarget);
        u32 sourceMask = 0, targetMask = 0;
        for (u32 s = 0; s < sys.sourceCount && s < 32; ++s) {
            const auto src =
                MdlLoad<LightningSource>(geom->lightningSources.data() + sizeof(LightningSource) * (firstSource + s));
            bool enabled = false;
            Vec3 point   = ActionPoint(inst, src.actionPoint, &enabled);
            if (sys.flags & LIGHTNING_VALUES)
                point = ValueInModel(inst, 1);
            if (enabled)
                sourceMask |= 1u << s;
            float range[2];
            Ordered(src.range, range);
            GrLightningSetSource(handle, s, MapKind(src.kind), Finite(src.period), range, &point, src.targetMask);
        }
        for (u32 g = 0; g < sys.targetCount && g < LIGHTNING_MAX_TARGETS; ++g) {
            const auto tgt =
                MdlLoad<LightningTarget>(geom->lightningTargets.data() + sizeof(LightningTarget) * (firstTarget + g));
            bool enabled = false;
            Vec3 point   = ActionPoint(inst, tgt.actionPoint, &enabled);
            if (sys.flags & LIGHTNING_VALUES)
                point = ValueInModel(inst, 2);
            else if (sys.flags & LIGHTNING_TARGET_Z)
                point.z = ValueInModel(inst, 2).z;
            if (enabled)
                targetMask |= 1u << g;
            float range[2];
            Ordered(tgt.range, range);
            GrLightningSetTarget(handle, g, MapKind(tgt.kind), range, &point);
        }
        GrLightningUpdate(handle, (float)t * 0.00001f, sourceMask, targetMask);
    }
}

void ModelDestroyLightnings(CModelInstance* inst) {
    for (HGrLightning handle : inst->m_iLightnings)
        HandleCloseSafe(handle);
    inst->m_iLightnings.clear();
}
