// Effect objects of model instances: the particle clouds of the emitter systems, the cloths, the
// lightning systems and the streak systems of a geometry, made with the model as submodels of its
// render model (after the geosets, in that order) and advanced every frame.
#include "Engine/Model/MdlInstance.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/ModelFileFormat.h"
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
    // The two ends may be stored in either order; Ordered sorts them before GrLightningCreate gets
    // them.
    float life[2];        // 8
    float frequency;      // 16
    u32   segments;       // 20
    float scroll, length, halfWidth, jitter;  // 24..36
    // These counts are also the stride into the source and target tables, so they must count the
    // records as stored, including targets past LIGHTNING_MAX_TARGETS that get no place in the
    // core.
    u32   sourceCount, targetCount;           // 40, 44
};
struct LightningSource {  // 24
    // Read during the update, not at creation; an index past the skeleton's points leaves the
    // source at the model and disabled.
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
// The tables are raw bytes indexed by record number times sizeof, so a change in size would make
// each read after the first land in the wrong place.
static_assert(sizeof(LightningSystem) == 48 && sizeof(LightningSource) == 24 && sizeof(LightningTarget) == 16);

constexpr u32 LIGHTNING_TARGET_Z    = 0x1;
constexpr u32 LIGHTNING_VALUES      = 0x2;
constexpr u32 LIGHTNING_RANDOM_UV   = 0x4;
// It also keeps the target bits of ModelUpdateLightnings inside a u32, where a shift by 32 would
// be undefined.
constexpr u32 LIGHTNING_MAX_TARGETS = 32;  // the core's limit

// Kinds 0 to 2 pass unchanged; a larger one from a file, such as 7, falls back to 0.
u32 MapKind(u32 kind) {
    return kind <= 2 ? kind : 0;
}

// Values of the file as the core takes them: finite, ranges ordered (the core asserts on both).
float EffectFinite(float v) {
    // NaN and both infinities become 0.
    return std::isfinite(v) ? v : 0.0f;
}
// The cleaning has to come before the comparison: a compare with NaN is false and would leave the
// pair unsorted. For example {5, NaN} becomes {5, 0} and then {0, 5}.
void Ordered(const float in[2], float out[2]) {
    out[0] = EffectFinite(in[0]);
    out[1] = EffectFinite(in[1]);
    if (out[0] > out[1])
        std::swap(out[0], out[1]);
}

// Sources and targets of system i: their first places in the geometry's tables.
void Runs(const ModelGeometry* geom, u32 system, u32* firstSource, u32* firstTarget) {
    *firstSource = *firstTarget = 0;
    // Adds up the counts of the systems before this one. With source counts 2 and 3 in systems 0
    // and 1, system 2 starts at source 5. System 0 starts at 0 in both tables.
    for (u32 i = 0; i < system; ++i) {
        const auto sys = MdlLoad<LightningSystem>(geom->lightningSystems.data() + sizeof(LightningSystem) * i);
        *firstSource += sys.sourceCount;
        *firstTarget += sys.targetCount;
    }
}

// The world position of action point `index` and whether it is enabled; the model's position and
// not enabled for an index the skeleton does not have.
Vec3 ActionPoint(const CModelInstance* inst, u32 index, bool* enabled) {
    // Neither outcome is an error for the caller: it gets a usable position in each case and
    // decides by the flag whether the effect end counts.
    if (index < inst->m_actionPoints.size()) {
        const MdlActionPoint& p = inst->m_actionPoints[index];
        *enabled                = p.enabled != 0;
        // A point a damaged file put at infinity stays at the model.
        if (std::isfinite(p.position[0]) && std::isfinite(p.position[1]) && std::isfinite(p.position[2]))
            return Vec3{p.position[0], p.position[1], p.position[2]};
        // The flag set above stays as it is, so an enabled point with a broken position still
        // counts as enabled.
        return inst->m_position;
    }
    *enabled = false;
    return inst->m_position;
}

// Material value `index` brought into the model's space.
Vec3 ValueInModel(const CModelInstance* inst, u32 index) {
    // Works against the top of the world transform stack, so the model's own transform has to be
    // loaded when this is called. The index is not checked here; the callers pass 1 for sources
    // and 2 for targets.
    Vec3 p{inst->m_values[index][0], inst->m_values[index][1], inst->m_values[index][2]};
    GrTransformPoints(GR_TRANSFORM_WORLD, true, 1, &p);
    return p;
}

// The cloud, cloth and streak code makes these five calls through the table so that a test can
// replace them. The order must match the fields of MdlEffectProcs, and the same list is repeated
// in MdlSetEffectProcsForTest.
MdlEffectProcs s_procs = {GrCloudAddEmitter, GrCloudUpdate, GrClothUpdate, GrStreakSetEmitterColor,
                          GrStreakUpdateEmitter};

// Animation time counts in steps of 10 microseconds: 100000 units are one second, and the 500
// below are 0.005 s.
constexpr float SECONDS_PER_UNIT = 0.00001f;
constexpr u32   CLOUD_UPDATE_UNITS = 500;  // clouds advance at most once in 5 ms, by the whole time

// Emitter kinds 0..4 as cloud emitter shapes; larger kinds are spheres.
u32 MapEmitterKind(u32 kind) {
    // The place in the table is the file's kind. Kind 2, the model shape, has no surface to spawn
    // from until MdlAttachSurfaceEmitters names one.
    static constexpr u32 SHAPES[5] = {GR_CLOUD_RING, GR_CLOUD_LINE, GR_CLOUD_MODEL, GR_CLOUD_SPHERE, GR_CLOUD_RECT};
    return kind < 5 ? SHAPES[kind] : GR_CLOUD_SPHERE;
}

// A record's transform index as a model group: -1 is the geometry's extra transform.
u32 EffectGroupOf(const ModelGeometry* geom, i32 transform) {
    // The extra group comes directly after the ordinary ones: with 12 transforms they are groups 0
    // to 11, and -1 gives 12.
    return transform < 0 ? geom->transformCount : (u32)transform;
}

// The state word and resolved colour track (1-based, 0 none) of material `index`.
void MaterialColour(const ModelGeometry* geom, u32 index, u32* state, u32* track) {
    // Material numbers run through the layered materials first and then the binary ones. With 3
    // layered materials, index 4 is binary material 1. The subtraction below cannot wrap, since it
    // is reached only when index is at least layered. An index past both tables leaves state and
    // track at 0, which callers take as no colour track.
    const u32 layered = (u32)geom->m_layeredMtls.size();
    *state = *track = 0;
    if (index < layered) {
        *state = geom->m_layeredMtls[index].state;
        *track = geom->m_layeredMtls[index].colourTrack;
    } else if (index - layered < geom->m_binaryMtls.mtls.size()) {
        *state = geom->m_binaryMtls.mtls[index - layered].state;
        *track = geom->m_binaryMtls.mtls[index - layered].colourTrack;
    }
}

// A colour track's keys as ramp times in seconds and ARGB colours; false without keys.
bool ColourKeys(const ModelTrack& keys, std::vector<float>* times, std::vector<u32>* colours) {
    const u32 n = (u32)keys.times.size();
    // Four bytes are needed per key. The 64-bit product keeps a huge key count from wrapping round
    // and passing the test.
    if (!n || keys.values.size() < 4ull * n)
        return false;
    times->resize(n);
    colours->resize(n);
    for (u32 k = 0; k < n; ++k) {
        (*times)[k]   = (float)keys.times[k] * SECONDS_PER_UNIT;
        // The file stores red, green, blue, alpha in that byte order, so the bytes 10 20 30 FF
        // (hex) become 0xFF102030.
        const u8* c   = keys.values.data() + 4ull * k;
        (*colours)[k] = (u32)c[3] << 24 | (u32)c[0] << 16 | (u32)c[1] << 8 | c[2];
    }
    return true;
}

// The record readers below return a copy and do not check i against the table; the caller keeps it
// below the matching count.
ModelCloudRec CloudRec(const ModelGeometry* geom, u32 i) {
    return MdlLoad<ModelCloudRec>(geom->clouds.data() + sizeof(ModelCloudRec) * i);
}
ModelEmitterRec EmitterRec(const ModelGeometry* geom, u32 i) {
    return MdlLoad<ModelEmitterRec>(geom->emitters.data() + sizeof(ModelEmitterRec) * i);
}
// The step is MODEL_STREAK_BYTES and not sizeof(ModelStreakRec), unlike the other tables, so the
// struct must not be used as an array over these bytes.
ModelStreakRec StreakRec(const ModelGeometry* geom, u32 i) {
    return MdlLoad<ModelStreakRec>(geom->streaks.data() + MODEL_STREAK_BYTES * i);
}
ModelStreakSystemRec StreakSystemRec(const ModelGeometry* geom, u32 i) {
    return MdlLoad<ModelStreakSystemRec>(geom->streakSystems.data() + sizeof(ModelStreakSystemRec) * i);
}

// Copies n values of T from a file's bytes (which need not be aligned for T).
template <class T>
std::vector<T> Take(const u8** at, u64 n) {
    // Moves the caller's pointer past what it copied, so successive calls must follow the order of
    // the file. There is no end check here. With n of 0 the pointer stays and memcpy is skipped,
    // as an empty vector may have a null data pointer.
    std::vector<T> out(n);
    if (n)
        std::memcpy(out.data(), *at, n * sizeof(T));
    *at += n * sizeof(T);
    return out;
}

// One expanded cloth record, its arrays copied out; `at` moves past it. The loader checked it.
struct ClothData {
    // Comes first in the record, because the lengths of the arrays that follow are worked out from
    // it.
    ModelClothHdr                      h;
    // values holds one entry per vertex for a soft-locked cloth (flag 0x40), otherwise one per
    // locked vertex.
    std::vector<u32>                   listA, listB, values;
    // Raw vertex bytes, 12 plus 8 per texture set: a vertex with two sets takes 28 bytes.
    std::vector<u8>                    vertices;
    std::vector<u16>                   fine, coarse;
    std::vector<ModelClothColliderRec> colliders;
    // lengths and edges have index 0 for the fine level and 1 for the coarse one, with one length
    // per edge.
    std::vector<float>                 softWeights, lengths[2];
    // Two vertex indices per edge, stored flat.
    std::vector<u16>                   edges[2];
    // weights and sources go together: three of each for a vertex that the coarse level leaves
    // out.
    std::vector<float>                 weights;
    std::vector<u16>                   sources;
};
// The statements follow the byte layout of the record. Swapping two of them, or skipping an array
// the cloth does not use, would shift everything behind it, including the next cloth.
void ReadClothData(const u8** at, ClothData* c) {
    std::memcpy(&c->h, *at, sizeof(c->h));
    *at += sizeof(c->h);
    const ModelClothHdr& h      = c->h;
    const u32            n      = h.vertexCount;
    const bool           coarse = !(h.flags & 0x02);
    // The number of vertices beyond the coarse ones. With 100 vertices and 30 coarse ones it is
    // 70, so 210 weights and 210 sources follow. It relies on the coarse count not exceeding the
    // vertex count. With flag 0x02 set there is no coarse level and it is 0.
    const u64            T      = coarse ? n - h.coarseVertexCount : 0;
    c->listA       = Take<u32>(at, h.listA);
    c->listB       = Take<u32>(at, h.listB);
    c->values      = Take<u32>(at, (h.flags & 0x40) ? n : h.lockedCount);
    c->vertices    = Take<u8>(at, (u64)n * (12 + 8u * h.texSets));
    c->fine        = Take<u16>(at, h.indexCount);
    c->colliders   = Take<ModelClothColliderRec>(at, h.recordCount);
    c->softWeights = Take<float>(at, h.softCount);
    // Both levels are read by their own edge counts even when the cloth has no coarse level, so
    // the pointer stays in step with the file.
    for (u32 level = 0; level < 2; ++level) {
        c->edges[level]   = Take<u16>(at, 2ull * h.edgeCount[level]);
        c->lengths[level] = Take<float>(at, h.edgeCount[level]);
    }
    c->coarse  = Take<u16>(at, h.coarseIndexCount);
    c->weights = Take<float>(at, 3 * T);
    c->sources = Take<u16>(at, 3 * T);
}

}  // namespace


void ModelCreateLightnings(CModelInstance* inst) {
    const ModelGeometry* geom = inst->m_geom;
    const auto&          tracks = inst->m_skel->colourTracks;
    // These run on across the systems and are not reset per system, because the geometry keeps the
    // sources and targets of its systems in one table each.
    u32                  source = 0, target = 0;
    for (u32 i = 0; i < geom->m_lightningSystemCount; ++i) {
        const auto   sys = MdlLoad<LightningSystem>(geom->lightningSystems.data() + sizeof(LightningSystem) * i);
        float        life[2];
        // Life, like the ranges below, is sorted and cleaned first, because the core asserts on a
        // reversed or non-finite range.
        Ordered(sys.life, life);
        HGrLightning handle = GrLightningCreate(geom->transformCount, life, EffectFinite(sys.frequency), sys.segments,
                                                EffectFinite(sys.scroll), EffectFinite(sys.length), EffectFinite(sys.halfWidth),
                                                EffectFinite(sys.jitter),
                                                (sys.flags & LIGHTNING_RANDOM_UV) ? GR_LIGHTNING_RANDOM_OFFSET : 0);
        ASSERT_MSG(handle, "iLightnings[i]");
        // Starting places 100 to either side on x. ModelUpdateLightnings replaces them with the
        // real action points.
        const Vec3 sourceOffset{-100, 0, 0}, targetOffset{100, 0, 0};
        for (u32 s = 0; s < sys.sourceCount; ++s, ++source) {
            const auto src = MdlLoad<LightningSource>(geom->lightningSources.data() + sizeof(LightningSource) * source);
            float      range[2];
            Ordered(src.range, range);
            GrLightningAddSource(handle, MapKind(src.kind), EffectFinite(src.period), range, &sourceOffset, src.targetMask);
        }
        for (u32 t = 0; t < sys.targetCount; ++t, ++target) {
            if (t == LIGHTNING_MAX_TARGETS) {
                LogMsg(LOG_ERROR, "model lightning %u: %u targets, the first %u kept", i, sys.targetCount,
                       LIGHTNING_MAX_TARGETS);
                // Steps over the targets that are left out, so the next system starts at its own
                // run. With 40 targets the loop stops at t 32, having advanced target by 32, and
                // the missing 8 are added here.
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
        // Layered materials come first in the numbering, then the binary ones. An index in neither
        // table leaves track 0, and the bolts get no colour keys.
        if (sys.material < layered) {
            state = geom->m_layeredMtls[sys.material].state;
            track = geom->m_layeredMtls[sys.material].colourTrack;
        } else if (sys.material - layered < geom->m_binaryMtls.mtls.size()) {
            state = geom->m_binaryMtls.mtls[sys.material - layered].state;
            track = geom->m_binaryMtls.mtls[sys.material - layered].colourTrack;
        }
        // Track numbers are 1-based with 0 for none, hence the test against the size with <= and
        // the subtraction below.
        if ((state & 0x1) && track && track <= tracks.size()) {
            const ModelTrack& keys = tracks[track - 1];
            const u32         n    = (u32)keys.times.size();
            // A track with no keys, or with fewer than four value bytes per key, is passed over
            // and the system keeps the colours it was created with.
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
        // Added in record order, so handle i belongs to lightning record i. The update and
        // MdlSubmodelMaterial depend on that.
        inst->m_iLightnings.push_back(handle);
    }
}

// Gives the core fresh end points from the current action points and then advances the system by t
// units. The action points must have been placed for the frame, and the model's transform must be
// on the world stack when a system takes material values.
void ModelUpdateLightnings(CModelInstance* inst, i32 t) {
    const ModelGeometry* geom = inst->m_geom;
    for (u32 i = 0; i < inst->m_iLightnings.size(); ++i) {
        HGrLightning handle = inst->m_iLightnings[i];
        ASSERT_MSG(handle, "m_iLightnings[i]");
        const auto sys = MdlLoad<LightningSystem>(geom->lightningSystems.data() + sizeof(LightningSystem) * i);
        u32        firstSource, firstTarget;
        // The runs are worked out from the stored counts rather than the handles, so a system with
        // targets left out still yields the right start for the next.
        Runs(geom, i, &firstSource, &firstTarget);
        u32 sourceMask = 0, targetMask = 0;
        // Stops at 32 because the source gets one bit in a u32 mask.
        for (u32 s = 0; s < sys.sourceCount && s < 32; ++s) {
            const auto src =
                MdlLoad<LightningSource>(geom->lightningSources.data() + sizeof(LightningSource) * (firstSource + s));
            bool enabled = false;
            Vec3 point   = ActionPoint(inst, src.actionPoint, &enabled);
            // The material value replaces the position alone. Whether the source is on still
            // follows its action point.
            if (sys.flags & LIGHTNING_VALUES)
                point = ValueInModel(inst, 1);
            if (enabled)
                sourceMask |= 1u << s;
            float range[2];
            Ordered(src.range, range);
            // A disabled source is set all the same; it is the missing bit in sourceMask that
            // tells the core it is off.
            GrLightningSetSource(handle, s, MapKind(src.kind), EffectFinite(src.period), range, &point, src.targetMask);
        }
        for (u32 g = 0; g < sys.targetCount && g < LIGHTNING_MAX_TARGETS; ++g) {
            const auto tgt =
                MdlLoad<LightningTarget>(geom->lightningTargets.data() + sizeof(LightningTarget) * (firstTarget + g));
            bool enabled = false;
            Vec3 point   = ActionPoint(inst, tgt.actionPoint, &enabled);
            // Sources take value 1 and targets value 2. Flag 0x2 wins over 0x1: with both set the
            // whole point comes from the value, not just its z.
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
        // Comes after both loops, since the masks have to be complete and the ends in place before
        // the bolts advance.
        GrLightningUpdate(handle, (float)t * 0.00001f, sourceMask, targetMask);
    }
}


// ---- Clouds -------------------------------------------------------------------------------------------

void ModelCreateClouds(CModelInstance* inst) {
    const ModelGeometry* geom = inst->m_geom;
    const ModelSkeleton* skel = inst->m_skel;
    // Sized up front so that entry i matches cloud record i; emitterCloud, the update and the
    // submodel order index by it.
    inst->m_iClouds.assign(geom->cloudCount, MdlCloud{});
    // Running start in the geometry's shared obstacle tables. Clouds with 2 and 3 groups leave the
    // next cloud starting at 5.
    u32 firstPlane = 0;
    for (u32 i = 0; i < geom->cloudCount; ++i) {
        const ModelCloudRec rec = CloudRec(geom, i);
        const Vec3          force{rec.force[0], rec.force[1], rec.force[2]};
        const Vec3          acceleration{rec.acceleration[0], rec.acceleration[1], rec.acceleration[2]};
        HGrCloud cloud = GrCloudCreate(EffectGroupOf(geom, rec.transform), rec.scale, &force, &acceleration, rec.drag,
                                       rec.lifetime, 0, nullptr, rec.flags);
        inst->m_iClouds[i].handle = cloud;
        // Key 0 means that the cloud has no scale track.
        if (rec.scaleKey) {
            const ModelTrack* ramp = nullptr;
            for (const ModelTrack& track : skel->cloudScaleTracks)
                if (track.key == rec.scaleKey) {
                    ramp = &track;
                    break;
                }
            const u32 n = ramp ? (u32)ramp->times.size() : 0;
            // The values are floats kept as bytes, four per key, and are copied out since the
            // bytes need not be aligned. A track that is found but too short is skipped without a
            // message; only a track that is not found is logged.
            if (ramp && n && ramp->values.size() >= 4ull * n) {
                std::vector<float> times(n), values(n);
                for (u32 k = 0; k < n; ++k)
                    times[k] = (float)ramp->times[k] * SECONDS_PER_UNIT;
                std::memcpy(values.data(), ramp->values.data(), 4ull * n);
                GrCloudSetScaleRamp(cloud, n, times.data(), values.data());
            } else if (!ramp) {
                // Logged once rather than per instance, as models sharing the geometry would
                // repeat it.
                CFileLabel label(geom->fileName.c_str());
                LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, "%S: missing cloud scale anim", label.Str());
            }
        }
        GrCloudSetEmitterGroups(cloud, rec.groupCount,
                                reinterpret_cast<const GrCloudObstacleRec*>(geom->obstacles.data()) + firstPlane,
                                geom->obstacleTypes.data() + firstPlane);
        // Advances for clouds with no groups too (by 0), so it must stay outside any condition on
        // the cloud.
        firstPlane += rec.groupCount;
        if (rec.flipbook[0])
            GrCloudSetTextureSheet(cloud, rec.flipbook[0], rec.flipbook[1], rec.flipbook[2], rec.flipbook[3],
                                   rec.flipbookFps);
        // A material with flag bit 0 colours the particles over their life by its colour track.
        u32 state, track;
        MaterialColour(geom, rec.material, &state, &track);
        std::vector<float> times;
        std::vector<u32>   colours;
        // The tests run from left to right: track must be non-zero and within the table before
        // track - 1 is used, and ColourKeys fills the vectors only when it returns true.
        if ((state & 0x1) && track && track <= skel->colourTracks.size() &&
            ColourKeys(skel->colourTracks[track - 1], &times, &colours))
            GrCloudSetColorRamp(cloud, (u32)times.size(), times.data(), colours.data());
    }
    // The emitters in their sorted order, each the next emitter of its cloud.
    std::vector<u32> count(geom->cloudCount, 0);
    // The slot is the emitter's number inside its cloud. Emitters belonging to clouds 0, 1, 0 get
    // slots 0, 0, 1.
    inst->m_emitterSlots.assign(geom->m_emitterCount, 0);
    for (u32 i = 0; i < geom->m_emitterCount; ++i) {
        const ModelEmitterRec e     = EmitterRec(geom, i);
        const u32             cloud = geom->emitterCloud[i];
        const Vec3            velocity{e.velocity[0], e.velocity[1], e.velocity[2]};
        // Must count in the same order in which the emitters are added below, because the slot
        // later addresses the emitter in calls for its transform, surface model and on/off state.
        // It is stored in a u8, so slots stay distinct for up to 256 emitters per cloud.
        inst->m_emitterSlots[i] = (u8)count[cloud]++;
        s_procs.cloudAddEmitter(inst->m_iClouds[cloud].handle, e.period, MapEmitterKind(e.kind), e.radius, &velocity,
                                e.inherit, e.normal, e.random, e.mass);
    }
}

u32 ModelUpdateClouds(CModelInstance* inst, i32 t) {
    // Returns non-zero while the clouds still have something to do, and 0 when there are none.
    if (inst->m_iClouds.empty())
        return 0;
    // Summed in 64 bits and clamped, because a signed overflow in i32 would be undefined.
    inst->m_cloudTime = (i32)std::clamp<i64>((i64)inst->m_cloudTime + t, INT32_MIN, INT32_MAX);
    // Too little time has gathered, so it is kept and the clouds are reported as active. Three
    // calls with t 200 gather 200, 400 and 600; the third goes on and advances the clouds by 0.006
    // s.
    if (inst->m_cloudTime < (i32)CLOUD_UPDATE_UNITS)
        return 1;
    const ModelGeometry* geom = inst->m_geom;
    // An emitter spawns while its cloud is on, its action point is enabled and the clouds are
    // not stopping.
    const bool       stopping = inst->m_flags & MDL_FLAG_CLOUDS_STOP;
    std::vector<u32> enabled(geom->m_emitterCount, 0);
    // Becomes the start of each cloud's run in enabled, by counting and then summing. For emitters
    // in clouds 0, 1, 0 the counts give {0, 2, 1} and the sums {0, 2, 3}: cloud 0 has places 0 and
    // 1, cloud 1 has place 2.
    std::vector<u32> first(geom->cloudCount + 1, 0);
    for (u32 i = 0; i < geom->m_emitterCount; ++i)
        ++first[geom->emitterCloud[i] + 1];
    for (u32 c = 0; c < geom->cloudCount; ++c)
        first[c + 1] += first[c];
    u32 active = 0;
    for (u32 i = 0; i < geom->m_emitterCount; ++i) {
        const u32 cloud = geom->emitterCloud[i];
        // Only the low byte is the action point; MdlPlaceEffects masks it in the same way.
        const u32 point = EmitterRec(geom, i).actionPoint & 0xFF;
        const u32 on    = !stopping && inst->m_iClouds[cloud].enabled && point < inst->m_actionPoints.size() &&
                       inst->m_actionPoints[point].enabled;
        // Placed by slot and not by i, because the core reads the flags in the order in which the
        // emitters were added to the cloud.
        enabled[first[cloud] + inst->m_emitterSlots[i]] = on;
        // One emitter that may spawn keeps the result at 1, even if no particle is alive yet.
        active |= on;
    }
    const float dt   = (float)inst->m_cloudTime * SECONDS_PER_UNIT;
    const Vec3& wind = MdlGetWind();
    // The update runs for every cloud, even after one has reported activity or when its emitters
    // are off, so that particles already born go on living.
    for (u32 c = 0; c < geom->cloudCount; ++c)
        if (s_procs.cloudUpdate(inst->m_iClouds[c].handle, dt, &wind, first[c + 1] - first[c], enabled.data() + first[c]))
            active = 1;
    // The whole gathered time was handed over above, so nothing is carried on.
    inst->m_cloudTime = 0;
    return active;
}

float MdlCloudsTimeLeft(const CModelInstance* inst) {
    // The result for an instance without clouds.
    float longest = 0;
    for (const MdlCloud& cloud : inst->m_iClouds)
        longest = std::max(longest, GrCloudGetTimeLeft(cloud.handle));
    return longest;
}

void MdlAttachSurfaceEmitters(CModelInstance* child, CModelInstance* parent) {
    // Emitters of kind 2 are born on the parent's geosets.
    const ModelGeometry* geom = child->m_geom;
    // A null parent is accepted and takes the surface away again, while a parent that has no
    // geosets to spawn on changes nothing.
    if (child->m_iClouds.empty() || (parent && !parent->m_geosetSubmodels))
        return;
    std::vector<u32> submodels(parent ? parent->m_geosetSubmodels : 1);
    // Geosets are the first submodels of a render model, so the numbers 0 to n - 1 name them.
    // Without a parent the list is the single entry 0.
    for (u32 i = 0; i < submodels.size(); ++i)
        submodels[i] = i;
    for (u32 i = 0; i < geom->m_emitterCount; ++i) {
        // Tests the file's kind, which MapEmitterKind turned into the model shape at creation.
        if (EmitterRec(geom, i).kind != 2)
            continue;
        GrCloudSetEmitterModel(child->m_iClouds[geom->emitterCloud[i]].handle, child->m_emitterSlots[i],
                               parent ? parent->m_grModel : nullptr, (u32)submodels.size(), submodels.data());
    }
}

// ---- Cloths -------------------------------------------------------------------------------------------

void ModelCreateCloths(CModelInstance* inst, u32 slots) {
    const ModelGeometry* geom = inst->m_geom;
    ASSERT_MSG(inst->m_iCloths.empty(), "!m_iCloths");
    if (!geom->m_clothCount)
        return;
    // Without a device the caps are 0, so the flag that depends on them below is set.
    const u32 caps = GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
    // One pointer serves the whole loop. The records vary in length, so cloth i can be found only
    // by reading those before it.
    const u8* at   = geom->cloths.data();
    for (u32 i = 0; i < geom->m_clothCount; ++i) {
        ClothData c;
        ReadClothData(&at, &c);
        const ModelClothHdr& h     = c.h;
        u32                  flags = 0;
        if (h.flags & 0x01)
            flags |= GR_CLOTH_DOUBLE_SIDED;
        if (!(caps & 0x100))
            flags |= GR_CLOTH_NORMALIZE;
        if (h.flags & 0x40)
            flags |= GR_CLOTH_SOFT_LOCK;
        HGrCloth cloth = GrClothCreate(h.texSets, h.vertexCount, c.vertices.data(), h.indexCount, c.fine.data(),
                                       h.lockedCount, c.values.data(), h.listA, c.listA.data(), h.listB,
                                       c.listB.data(), flags);
        ASSERT_MSG(cloth, "iCloths[i]");
        // Level 0 is the full mesh. The flat index array is viewed as pairs, which is why
        // ReadClothData takes twice the edge count.
        GrClothSetConstraints(cloth, 0, h.edgeCount[0], reinterpret_cast<const u16(*)[2]>(c.edges[0].data()),
                              c.lengths[0].data());
        // The level has to be added before its constraints can be set. Flag 0x02 means the file
        // holds no coarse level.
        if (!(h.flags & 0x02)) {
            GrClothAddLevel(cloth, h.coarseVertexCount, h.coarseIndexCount, c.coarse.data(),
                            reinterpret_cast<const float(*)[3]>(c.weights.data()),
                            reinterpret_cast<const u16(*)[3]>(c.sources.data()));
            GrClothSetConstraints(cloth, 1, h.edgeCount[1], reinterpret_cast<const u16(*)[2]>(c.edges[1].data()),
                                  c.lengths[1].data());
        }
        for (const ModelClothColliderRec& r : c.colliders) {
            // slots is the number of transforms a collider may name. One past it is dropped with a
            // message, and the cloth is still made with its other colliders.
            if (r.transform >= slots) {
                LogMsg(LOG_ERROR, "Model cloth %u: collider on transform %u of %u left out", i, r.transform, slots);
                continue;
            }
            const Vec3 position{r.position[0], r.position[1], r.position[2]};
            const Vec3 direction{r.direction[0], r.direction[1], r.direction[2]};
            GrClothAddCollider(cloth, r.type, r.transform, &position, &direction, r.radius);
        }
        if ((h.flags & 0x40) && h.softCount)
            GrClothSetSoftLocks(cloth, h.softCount, c.softWeights.data());
        // Pushed together with the entry below: m_iCloths and m_clothInfo share one index in the
        // update and in MdlSubmodelMaterial.
        inst->m_iCloths.push_back(cloth);
        inst->m_clothInfo.push_back({h.rigidness, h.weight, h.material});
    }
}

void ModelUpdateCloths(CModelInstance* inst, i32 t, u32 simulate) {
    if (inst->m_iCloths.empty())
        return;
    const bool coarse = (inst->m_renderFlags & 0x6) != 0;  // level of detail above 0
    // The render flag remembers which level is set, so the cloths are switched only when the
    // detail level crosses between 0 and higher. With simulate 0 the level stays, but the update
    // below still runs.
    if (simulate && ((inst->m_renderFlags & MDL_RENDER_COARSE_CLOTH) != 0) != coarse) {
        for (HGrCloth cloth : inst->m_iCloths)
            GrClothSetLevel(cloth, coarse ? 1 : 0);
        inst->m_renderFlags = coarse ? inst->m_renderFlags | MDL_RENDER_COARSE_CLOTH
                                     : inst->m_renderFlags & ~MDL_RENDER_COARSE_CLOTH;
    }
    const Vec3& wind  = MdlGetWind();
    // The cloths are consecutive submodels from here on, so cloth i writes to first + i.
    const u32   first = MdlClothSubmodels(inst);
    for (u32 i = 0; i < inst->m_iCloths.size(); ++i) {
        const MdlClothInfo& info = inst->m_clothInfo[i];
        // The accepted values are 1 to 31.
        ASSERT_MSG(info.rigidness > 0 && info.rigidness < 32, "pCloth->rigidness > 0 && pCloth->rigidness < 32");
        const float w = info.weight;
        // The weight divides the wind and so must not be 0. With wind {10, 0, 0} and weight 2 the
        // force is {5, 0, 1960}.
        const Vec3  force{wind.x / w, wind.y / w, wind.z / w + 980.0f * w};
        s_procs.clothUpdate(inst->m_iCloths[i], (float)t * SECONDS_PER_UNIT, info.rigidness, inst->m_grModel, first + i,
                            &force, w);
    }
}

// ---- Streaks ------------------------------------------------------------------------------------------

void ModelCreateStreaks(CModelInstance* inst) {
    const ModelGeometry* geom = inst->m_geom;
    ASSERT_MSG(inst->m_iStreaks.empty() && inst->m_streakStates.empty(), "iStreaks&&!*iStreaks");
    // The systems come first, because the emitters below are added to the handle of their system.
    for (u32 i = 0; i < geom->m_streakSystemCount; ++i) {
        HGrStreak streak = GrStreakCreate(EffectGroupOf(geom, StreakSystemRec(geom, i).transform));
        ASSERT_MSG(streak, "grStreaks[i]");
        inst->m_iStreaks.push_back(streak);
    }
    const auto& tracks = inst->m_skel->colourTracks;
    inst->m_streakStates.assign(geom->m_streakCount, MdlStreakState{});
    for (u32 i = 0; i < geom->m_streakCount; ++i) {
        const ModelStreakRec st = StreakRec(geom, i);
        // Only the low three flag bits go to the core. Bit 0x8 is kept for the colour lookup in
        // ModelUpdateStreaks.
        GrStreakAddEmitter(inst->m_iStreaks[st.system], st.lifeTime, st.dropPeriod, st.textureScale, st.flags & 7);
        // Looks the colour track up once, so the frame update needs no search. Key 0 skips the
        // loop, and the number is stored 1-based so that 0 can mean no track.
        for (u32 k = 0; st.key && k < tracks.size(); ++k)
            if (tracks[k].key == st.key) {
                inst->m_streakStates[i].track = k + 1;
                break;
            }
    }
}

namespace {

// Two world points and two vectors brought into the space of the world transform's top. A
// transform a file scales unevenly (a scale key) takes the general inverse; the others the
// rigid one.
void IntoEffectSpace(Vec3 points[2], Vec3 vectors[2]) {
    // A copy, since it is inverted in place below and the stack must keep the original.
    GrMatrix inverse = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    if (!(inverse.flags & GR_MATRIX_NON_UNIFORM_SCALE)) {
        GrTransformPoints(GR_TRANSFORM_WORLD, true, 2, points);
        GrTransformVectors(GR_TRANSFORM_WORLD, true, 2, vectors);
        return;
    }
    GrMatrixInvert(&inverse);
    for (u32 i = 0; i < 2; ++i) {
        // Copied out first, so that the transform does not read a point or vector while writing
        // over it.
        const Vec3 p = points[i], v = vectors[i];
        GrMatrixTransformPoint(&inverse, &points[i], &p);
        GrMatrixTransformVector(&inverse, &vectors[i], &v);
    }
}

}  // namespace

void ModelUpdateStreaks(CModelInstance* inst, i32 t) {
    const ModelGeometry* geom = inst->m_geom;
    if (inst->m_iStreaks.empty())
        return;
    const auto& tracks = inst->m_skel->colourTracks;
    for (u32 i = 0; i < geom->m_streakCount; ++i) {
        const ModelStreakRec  st     = StreakRec(geom, i);
        const MdlStreakState& state  = inst->m_streakStates[i];
        HGrStreak             streak = inst->m_iStreaks[st.system];
        // Paired with the pop below: the streak's group is on the stack just while its ends are
        // converted and handed over, and the next streak starts from the caller's transform again.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrModelLoadTransform(inst->m_grModel, EffectGroupOf(geom, StreakSystemRec(geom, st.system).transform));
        bool enabled;
        // The enabled flag is required by ActionPoint but not used here; a streak is updated
        // whether or not its points are on.
        Vec3 ends[2] = {ActionPoint(inst, st.actionPoint[0], &enabled), ActionPoint(inst, st.actionPoint[1], &enabled)};
        // World-space velocities that MdlPlaceEffects stored, so the placement for the frame has
        // to run before this.
        Vec3 drift[2] = {state.velocity[0], state.velocity[1]};
        IntoEffectSpace(ends, drift);
        s_procs.streakUpdateEmitter(streak, st.emitter, (float)t * SECONDS_PER_UNIT, &ends[0], &drift[0], &ends[1],
                                    &drift[1]);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        // A streak without a track keeps its colour. Otherwise the instance's alpha goes in as a
        // fraction, 255 being 1.0.
        if (state.track && state.track <= tracks.size()) {
            const u32 colour = MdlTrackColour(inst, tracks[state.track - 1], (st.flags & 0x8) != 0,
                                              (float)inst->m_alpha / 255.0f);
            s_procs.streakSetColor(streak, st.emitter, &colour);
        }
    }
    // Done after all emitters have moved, because several may share a system and its bounds depend
    // on them together.
    for (HGrStreak streak : inst->m_iStreaks)
        GrStreakUpdateBounds(streak);
}

// ---- Placement, submodels, life -----------------------------------------------------------------------

void MdlPlaceEffects(CModelInstance* inst, const GrMatrix& bone, u32 point, u32* emitter, u32* streak) {
    // The caller owns both cursors and must call this with rising point numbers, starting both at
    // 0. A loop stops at the first record of another point. With emitters on points 0, 0, 2, point
    // 0 moves the cursor to 2, point 1 leaves it there and point 2 takes the last one.
    const ModelGeometry* geom = inst->m_geom;
    const auto rec = MdlLoad<ModelActionPointRec>(inst->m_skel->actionPoints.data() + sizeof(ModelActionPointRec) * point);
    const Vec3 local{rec.position[0], rec.position[1], rec.position[2]};
    // Emitters (sorted by their action point) in the space of their cloud's model group.
    for (; *emitter < geom->m_emitterCount && !inst->m_iClouds.empty(); ++*emitter) {
        const ModelEmitterRec e = EmitterRec(geom, *emitter);
        if ((e.actionPoint & 0xFF) != point)
            break;
        const u32 cloud = geom->emitterCloud[*emitter];
        GrMatrix  at, space;
        // The action point's local offset applies inside the bone's space, hence a translation
        // before the bone and not after it.
        GrMatrixPreTranslate(&at, &bone, &local);
        space = *IGrModelGetWorldTransform(IGrModelFromHandle(inst->m_grModel),
                                           EffectGroupOf(geom, CloudRec(geom, cloud).transform));
        // Inverted so that the product below leads from the emitter through the world into the
        // space of the cloud's group.
        GrMatrixInvert(&space);
        GrMatrix emitterSpace;
        GrMatrixMultiply(&emitterSpace, &space, &at);
        // GrCloudSetEmitterTransform gets no matrix but works from the world stack, so the
        // emitter's matrix is put on top for that one call.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoad(GR_TRANSFORM_WORLD, &emitterSpace);
        GrCloudSetEmitterTransform(inst->m_iClouds[cloud].handle, inst->m_emitterSlots[*emitter]);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    // Streaks (by their first action point): the drift of both ends in world space.
    for (; *streak < geom->m_streakCount && !inst->m_streakStates.empty(); ++*streak) {
        const ModelStreakRec st = StreakRec(geom, *streak);
        // The second end does not matter for the order, though its velocity is turned by this same
        // bone too.
        if (st.actionPoint[0] != point)
            break;
        for (u32 k = 0; k < 2; ++k) {
            const Vec3 v{st.velocity[k][0], st.velocity[k][1], st.velocity[k][2]};
            // Transformed as a vector, so the bone's position has no effect on the drift.
            GrMatrixTransformVector(&bone, &inst->m_streakStates[*streak].velocity[k], &v);
        }
    }
}

// The clouds follow the geosets, so the number of geoset submodels is also the first cloud's
// submodel.
u32 MdlCloudSubmodels(const CModelInstance* inst) {
    return inst->m_geosetSubmodels;
}

u32 MdlClothSubmodels(const CModelInstance* inst) {
    return inst->m_geosetSubmodels + (u32)inst->m_iClouds.size();
}

// Counts the submodels in their order: geosets, clouds, cloths, lightnings, streaks. A new effect
// type has to be added here and in MdlSubmodelMaterial at the same place.
u32 MdlSubmodelCount(const CModelInstance* inst) {
    return MdlClothSubmodels(inst) + (u32)(inst->m_iCloths.size() + inst->m_iLightnings.size() + inst->m_iStreaks.size());
}

u32 MdlSubmodelMaterial(const CModelInstance* inst, u32 submodel) {
    const ModelGeometry* geom = inst->m_geom;
    // Reduced by the size of each group that is passed, until it is an index within one. With 3
    // geosets, 2 clouds and 1 cloth, submodel 5 becomes 2 after the geosets and 0 after the
    // clouds, which is the cloth.
    u32                  i    = submodel;
    if (i < inst->m_geosetSubmodels)
        return i < geom->geosets.size() ? geom->geosets[i].material : ~0u;
    i -= inst->m_geosetSubmodels;
    if (i < inst->m_iClouds.size())
        return CloudRec(geom, i).material;
    i -= (u32)inst->m_iClouds.size();
    if (i < inst->m_iCloths.size())
        return inst->m_clothInfo[i].material;
    i -= (u32)inst->m_iCloths.size();
    if (i < inst->m_iLightnings.size())
        return MdlLoad<LightningSystem>(geom->lightningSystems.data() + sizeof(LightningSystem) * i).material;
    i -= (u32)inst->m_iLightnings.size();
    if (i < inst->m_iStreaks.size())
        return StreakSystemRec(geom, i).material;
    // Past the last streak: the same answer as for a geoset number the geometry does not have.
    return ~0u;
}

u32 MdlEffectGroupCount(const CModelInstance* inst) {
    // Takes the largest group range among the effects, so that a transform array of this size
    // serves them all. It stays 0 without effects, and null handles are passed over.
    u32 range = 0;
    auto take = [&](void* handle) {
        if (handle)
            range = std::max(range, IGrDynamicFromHandle(handle)->m_modelGroupRange);
    };
    for (const MdlCloud& cloud : inst->m_iClouds)
        take(cloud.handle);
    for (HGrCloth cloth : inst->m_iCloths)
        take(cloth);
    for (HGrLightning lightning : inst->m_iLightnings)
        take(lightning);
    for (HGrStreak streak : inst->m_iStreaks)
        take(streak);
    return range;
}

void ModelDestroyEffects(CModelInstance* inst) {
    for (HGrCloth cloth : inst->m_iCloths)
        HandleCloseSafe(cloth);
    // The arrays that run parallel to the handles are emptied with them. ModelCreateCloths and
    // ModelCreateStreaks assert on leftovers, and indices would no longer match.
    inst->m_iCloths.clear();
    inst->m_clothInfo.clear();
    for (MdlCloud& cloud : inst->m_iClouds)
        HandleCloseSafe(cloud.handle);
    inst->m_iClouds.clear();
    inst->m_emitterSlots.clear();
    for (HGrLightning handle : inst->m_iLightnings)
        HandleCloseSafe(handle);
    inst->m_iLightnings.clear();
    for (HGrStreak streak : inst->m_iStreaks)
        HandleCloseSafe(streak);
    inst->m_iStreaks.clear();
    inst->m_streakStates.clear();
    // Otherwise clouds created later on this instance would start with time gathered for the old
    // ones.
    inst->m_cloudTime = 0;
}

void MdlSetEffectProcsForTest(const MdlEffectProcs* procs) {
    // The table is copied, so the caller's need not outlive the call. Null brings back the real
    // functions. The table is shared by all instances, so a test has to restore it when done.
    s_procs = procs ? *procs
                    : MdlEffectProcs{GrCloudAddEmitter, GrCloudUpdate, GrClothUpdate, GrStreakSetEmitterColor,
                                     GrStreakUpdateEmitter};
}
