// Skeleton evaluation: key tracks and their interpolation, bone matrices stored as the render
// model's group transforms, action points and the models placed at them, lights, texture
// animations, colours, visibility tracks and light animations.
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// The bone flags word is shared: the low byte holds the depth in the hierarchy, bits 8 to 12 hold
// the number of action points, and the high bits select light, billboard and upright behaviour.
constexpr u32 BONE_DEPTH_MASK    = 0xFF;
constexpr u32 BONE_LIGHT         = 0x4000000;
constexpr u32 BONE_BILLBOARD     = 0x40000000;
constexpr u32 BONE_UPRIGHT       = 0x80000000;
constexpr u32 TEXANIM_CLOCK_LOOP = 0x8000000;
constexpr u32 TEXANIM_PROJECTED  = 0x20000000;
// A depth is at most 255 and each bone writes the entry one deeper than its own, so index 256 must
// exist.
constexpr u32 MAX_DEPTH          = 257;

// Stands in for a missing rotation track when two sequences are blended.
const float IDENTITY_QUAT[4] = {0, 0, 0, 1};

// The value of a track at time into out (width floats); false for a track without keys.
bool TrackFloats(const ModelTrack& track, i32 time, u32 width, float* out) {
    const u32 n = (u32)track.times.size();
    // The values are raw bytes, so the check asks for width floats per key. On false, out is left
    // untouched, and callers rely on that to keep the default they put there.
    if (!n || track.values.size() < (size_t)n * width * 4)
        return false;
    // KeyFind needs two keys, so a single key is returned as a constant whatever the time.
    if (n == 1) {
        std::memcpy(out, track.values.data(), width * 4);
        return true;
    }
    u32         lo = 0;
    // KeyFind returns lo no greater than n - 2, so reading key lo + 1 below stays inside the
    // track.
    const float f  = KeyFind(track.times.data(), n, time, &lo);
    float       a[4], b[4];
    std::memcpy(a, track.values.data() + (size_t)lo * width * 4, width * 4);
    std::memcpy(b, track.values.data() + (size_t)(lo + 1) * width * 4, width * 4);
    // Width 4 is taken to be a quaternion and needs the normalised blend. A plain four-component
    // vector must not be read through here.
    if (width == 4) {
        ModelQuatNlerp(a, b, f, out);
        return true;
    }
    for (u32 i = 0; i < width; ++i)
        out[i] = a[i] + f * (b[i] - a[i]);
    return true;
}

bool TrackVec(const ModelTrack& track, i32 time, float out[3]) {
    return TrackFloats(track, time, 3, out);
}
bool TrackQuat(const ModelTrack& track, i32 time, float out[4]) {
    return TrackFloats(track, time, 4, out);
}
bool TrackScalar(const ModelTrack& track, i32 time, float* out) {
    return TrackFloats(track, time, 1, out);
}

// Picks the skeleton whose keys a sequence plays. skelIndex is 1-based: 0 means the instance's own
// skeleton, 1 means records[0]. An index past the records, or a null record, falls back to the own
// skeleton.
const ModelSkeleton* SkeletonOf(const CModelInstance* inst, const ModelSequence* seq) {
    if (!seq || !seq->skelIndex)
        return inst->m_skel;
    const auto& records = inst->m_skel->skeletonRecords;
    return seq->skelIndex <= records.size() && records[seq->skelIndex - 1] ? records[seq->skelIndex - 1]
                                                                          : inst->m_skel;
}

// A sequence skeleton may have fewer bones than the model. The bones it lacks use the model's own
// tracks, so i must be a valid index in the own skeleton.
const ModelTransform* BoneOf(const ModelSkeleton* skel, const CModelInstance* inst, u32 i) {
    return i < skel->transforms.size() ? &skel->transforms[i] : &inst->m_skel->transforms[i];
}

// Rows for a bone without rotation: identity with the translation in the fourth column, the same
// layout ModelQuatToMatrix produces.
void TranslateRows(float rows[3][4], const float p[3]) {
    rows[0][0] = 1, rows[0][1] = 0, rows[0][2] = 0, rows[0][3] = p[0];
    rows[1][0] = 0, rows[1][1] = 1, rows[1][2] = 0, rows[1][3] = p[1];
    rows[2][0] = 0, rows[2][1] = 0, rows[2][2] = 1, rows[2][3] = p[2];
}

// Replaces the rotation inherited and animated so far with the current view's. The full basis wins
// when both flags are set; upright alone uses the heading rows.
void Billboard(GrMatrix* m, u32 flags) {
    if (!(flags & (BONE_BILLBOARD | BONE_UPRIGHT)))
        return;
    GrMatrixStrip(m, GR_STRIP_ROTATION);
    const MdlViewEntry& view = MdlViewTop();
    const float(*rows)[4]    = (flags & BONE_BILLBOARD) ? view.basis : view.heading;
    GrMatrix out;
    GrMatrixMultiplyByRows(&out, m, rows[0], rows[1], rows[2], GR_MATRIX_ROTATE);
    *m = out;
}

// m x S: each of the three columns scaled by its factor.
void Scale(GrMatrix* m, const float s[3]) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c)
            m->m[r][c] *= s[c];
    // The flags must follow the contents, because the 3x3 part is written directly here. Scaling
    // is marked non-uniform even when the three factors happen to be equal.
    m->flags |= GR_MATRIX_SCALE | GR_MATRIX_NON_UNIFORM_SCALE;
}

// parent x T(pivot + t) x R x [billboard] x S for one or two sequences.
void BoneMatrix(const CModelInstance* inst, u32 i, const ModelSkeleton* skelA, i32 tA, const ModelSkeleton* skelB,
                i32 tB, float x, const GrMatrix& parent, GrMatrix* out) {
    const ModelTransform* a     = BoneOf(skelA, inst, i);
    const ModelTransform& own   = inst->m_skel->transforms[i];
    // The pivot comes from the model's own skeleton even when the keys come from another, so
    // borrowed sequences move this model's joints about their own places.
    float                 pos[3] = {own.pivot[0], own.pivot[1], own.pivot[2]};
    float                 rot[4], scale[3] = {1, 1, 1};
    bool                  hasRot = false, hasScale = false;
    // A zero weight or no second skeleton means one sequence. rot stays unset unless hasRot
    // becomes true, so it must not be read without that check.
    if (x == 0 || !skelB) {
        float v[3];
        if (TrackVec(a->keys[0], tA, v))
            pos[0] += v[0], pos[1] += v[1], pos[2] += v[2];
        hasRot   = TrackQuat(a->keys[1], tA, rot);
        hasScale = TrackVec(a->keys[2], tA, scale);
    } else {
        const ModelTransform* b = BoneOf(skelB, inst, i);
        float                 v[3];
        // Translation keys are offsets from the pivot, and a track without keys counts as a zero
        // offset. With x = 0.25, an offset of 4 in the first sequence and none in the second, the
        // bone moves by 3.
        if (TrackVec(a->keys[0], tA, v))
            pos[0] += (1 - x) * v[0], pos[1] += (1 - x) * v[1], pos[2] += (1 - x) * v[2];
        if (TrackVec(b->keys[0], tB, v))
            pos[0] += x * v[0], pos[1] += x * v[1], pos[2] += x * v[2];
        float      ra[4], rb[4];
        const bool hasA = TrackQuat(a->keys[1], tA, ra), hasB = TrackQuat(b->keys[1], tB, rb);
        // If only one sequence rotates the bone, the other side counts as identity, so the
        // rotation fades in or out with x instead of jumping.
        if (hasA || hasB) {
            ModelQuatNlerp(hasA ? ra : IDENTITY_QUAT, hasB ? rb : IDENTITY_QUAT, x, rot);
            hasRot = true;
        }
        float      sa[3] = {1, 1, 1}, sb[3] = {1, 1, 1};
        const bool hasSA = TrackVec(a->keys[2], tA, sa), hasSB = TrackVec(b->keys[2], tB, sb);
        if (hasSA || hasSB) {
            // A side without scale keys keeps its factors of 1. With x = 0.25, 2 in the second
            // sequence and nothing in the first, the result is 0.25 * 2 + 0.75 * 1 = 1.25.
            for (u32 k = 0; k < 3; ++k)
                scale[k] = x * sb[k] + (1 - x) * sa[k];
            hasScale = true;
        }
    }
    float rows[3][4];
    if (hasRot)
        ModelQuatToMatrix(rot, pos, rows);
    else
        TranslateRows(rows, pos);
    GrMatrixMultiplyByRows(out, &parent, rows[0], rows[1], rows[2], hasRot ? GR_MATRIX_ROTATE : 0);
    // Scaling comes after the billboard step, so the factors apply along the bone's final axes,
    // after its rotation has been replaced.
    Billboard(out, own.flags);
    if (hasScale)
        Scale(out, scale);
}

// Handles the points of one bone, a run of count entries from first. m is the bone matrix before
// the pivot is taken back out, so record positions are relative to the pivot. emitter and streak
// are running counters that the caller keeps across all bones of one evaluation.
void EvaluateActionPoints(CModelInstance* inst, const GrMatrix& m, u32 first, u32 count, u32* emitter, u32* streak) {
    const u32 points = (u32)inst->m_actionPoints.size();
    for (u32 p = first; p < first + count && p < points; ++p) {
        MdlPlaceEffects(inst, m, p, emitter, streak);
        // The same index p addresses the record in the skeleton's raw bytes and the instance's own
        // action point, so the two arrays must stay in the same order.
        const auto      rec   = MdlLoad<ModelActionPointRec>(inst->m_skel->actionPoints.data() +
                                                            sizeof(ModelActionPointRec) * p);
        MdlActionPoint& point = inst->m_actionPoints[p];
        const Vec3      local{rec.position[0], rec.position[1], rec.position[2]};
        Vec3            world;
        GrMatrixTransformPoint(&m, &world, &local);
        if (point.children) {
            for (CModelInstance* child : *point.children) {
                // An oriented child gets a world position plus forward and up vectors, from the
                // bone's +Y and -Z axes. Any scale in m carries into these vectors, as nothing
                // here normalises them.
                if (child->m_flags & MDL_FLAG_ORIENTED_LINK) {
                    const Vec3 f{0, 1, 0}, u{0, 0, -1};
                    child->m_position = world;
                    GrMatrixTransformVector(&m, &child->m_forward, &f);
                    GrMatrixTransformVector(&m, &child->m_up, &u);
                    child->m_flags |= 0x4020000;
                } else {
                    // Other children store only the offset local to the bone. Their placement goes
                    // straight into group transform 0 of their render model, as the bone matrix
                    // times that offset.
                    child->m_position = local;
                    if (child->m_transformSlots) {
                        GrMatrix placed;
                        GrMatrixPreTranslate(&placed, &m, &local);
                        // This overwrites the top of the world stack, which is allowed because
                        // MdlSkeletonEvaluate pushed an entry before its bone loop and loads the
                        // top again before it stores each bone.
                        GrTransformLoad(GR_TRANSFORM_WORLD, &placed);
                        GrModelSetTransform(child->m_grModel, 0);
                    }
                }
            }
        }
        // The world position and the +Y direction are recorded for points with and without
        // children, so other code can read them after the evaluation.
        point.position[0] = world.x, point.position[1] = world.y, point.position[2] = world.z;
        point.value = rec.visTrack;
        const Vec3 f{0, 1, 0};
        Vec3       dir;
        GrMatrixTransformVector(&m, &dir, &f);
        point.direction[0] = dir.x, point.direction[1] = dir.y, point.direction[2] = dir.z;
    }
}

// The index counts light bones in skeleton order and selects both the geometry's record and the
// instance's light. Light bones beyond the created lights are ignored.
void PlaceLight(CModelInstance* inst, const GrMatrix& m, u32 index) {
    if (index >= inst->m_iLights.size())
        return;
    const auto rec = MdlLoad<ModelLightRec>(inst->m_geom->lights.data() + sizeof(ModelLightRec) * index);
    const Vec3 v{rec.vec[0], rec.vec[1], rec.vec[2]};
    Vec3       world;
    // Kind 1 is directional, so its vector is transformed without the translation. Other kinds
    // hold a position relative to the bone and take the whole matrix.
    if (rec.kind == 1) {
        GrMatrixTransformVector(&m, &world, &v);
        GrLightSetDirection(inst->m_iLights[index], &world, true);
    } else {
        GrMatrixTransformPoint(&m, &world, &v);
        GrLightSetPosition(inst->m_iLights[index], &world, true);
    }
}

// The model clock modulo a track length, on the unsigned value (the clock wraps).
i32 ClockLooped(u32 length) {
    return length ? (i32)(s_modelTime % length) : 0;
}

i32 LastTime(const ModelTrack& track) {
    return track.times.empty() ? 0 : track.times.back();
}

// Builds one texture matrix per animation on top of the texture stack and stores it in slot k. The
// tracks come from the model's own skeleton, whichever skeleton the current sequence selects for
// the bones.
void EvaluateTexAnims(CModelInstance* inst, float x) {
    const ModelSkeleton* skel = inst->m_skel;
    for (u32 k = 0; k < skel->texAnims.size(); ++k) {
        const ModelTexAnim& anim = skel->texAnims[k];
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        Vec3  offset{anim.base[0], anim.base[1], anim.base[2]};
        float scale[3] = {1, 1, 1};
        bool  hasScale = false;
        if (anim.flags & TEXANIM_CLOCK_LOOP) {
            // Both tracks loop over the longer one so that they stay in step. With last keys at
            // 800 and 1200 the loop is 1200 long, and the shorter track holds its last value from
            // 800 on.
            const i32 last = std::max(LastTime(anim.keys[0]), LastTime(anim.keys[1]));
            const i32 t    = ClockLooped(last > 0 ? (u32)last : 0);
            float     v[3];
            if (TrackVec(anim.keys[0], t, v))
                offset.x += v[0], offset.y += v[1], offset.z += v[2];
            hasScale = TrackVec(anim.keys[1], t, scale);
        } else {
            const i32 tA = inst->m_seq.time, tB = inst->m_seqBlend.time;
            float     v[3];
            // The blend follows the same rules as for bones: a missing offset counts as 0 and a
            // missing scale as 1.
            if (x != 0) {
                if (TrackVec(anim.keys[0], tA, v))
                    offset.x += (1 - x) * v[0], offset.y += (1 - x) * v[1], offset.z += (1 - x) * v[2];
                if (TrackVec(anim.keys[0], tB, v))
                    offset.x += x * v[0], offset.y += x * v[1], offset.z += x * v[2];
                float sa[3] = {1, 1, 1}, sb[3] = {1, 1, 1};
                const bool hasA = TrackVec(anim.keys[1], tA, sa), hasB = TrackVec(anim.keys[1], tB, sb);
                if (hasA || hasB) {
                    for (u32 c = 0; c < 3; ++c)
                        scale[c] = (1 - x) * sa[c] + x * sb[c];
                    hasScale = true;
                }
            } else {
                if (TrackVec(anim.keys[0], tA, v))
                    offset.x += v[0], offset.y += v[1], offset.z += v[2];
                hasScale = TrackVec(anim.keys[1], tA, scale);
            }
        }
        // The order of these calls is part of the result: offset, then scale, then the shift by
        // half a texture. Swapping them would move the point about which the texture scales.
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        if (hasScale) {
            const Vec3 s{scale[0], scale[1], scale[2]};
            GrTransformScale(GR_TRANSFORM_TEXTURE, &s);
        }
        const Vec3 centre{-0.5f, -0.5f, 0};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &centre);
        // Projected textures need a further half shift and a halved scale with the second axis
        // flipped, which maps coordinates from -1..1 to 0..1.
        if (anim.flags & TEXANIM_PROJECTED) {
            const Vec3 half{0.5f, 0.5f, 0}, flip{0.5f, -0.5f, 1};
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, &half);
            GrTransformScale(GR_TRANSFORM_TEXTURE, &flip);
        }
        GrModelSetTexTransform(inst->m_grModel, k);
    }
    // There is no push and pop here, so the top is reset by hand to keep the last animation's
    // matrix from reaching later texture work.
    GrTransformIdentity(GR_TRANSFORM_TEXTURE);
}

}  // namespace

// Finds the pair of keys around time and returns the fraction between them, from 0 to 1. Times
// outside the track are clamped to its ends. *lo is at most keyCount - 2, so callers may read lo +
// 1 without a check.
float KeyFind(const i32* keyTimes, u32 keyCount, i32 time, u32* lo) {
    ASSERT_MSG(keyCount >= 2, "keyCount >= 2");
    if (time <= keyTimes[0]) {
        *lo = 0;
        return 0.0f;
    }
    if (time >= keyTimes[keyCount - 1]) {
        *lo = keyCount - 2;
        return 1.0f;
    }
    u32 l = 0, h = keyCount - 1;
    // Each step keeps keyTimes[l] <= time < keyTimes[h], which the two early returns establish.
    // For keys 0, 100, 200, 400 and time 250, l goes 0, 1, 2 and the result is (250 - 200) / (400
    // - 200) = 0.25.
    while (h - l >= 2) {
        const u32 mid = l + (h - l) / 2;
        if (keyTimes[mid] > time)
            h = mid;
        else
            l = mid;
    }
    // Holds even when neighbouring keys share a time, because the search ends on a pair that
    // strictly encloses time. The division below therefore has a positive divisor.
    ASSERT_MSG(keyTimes[l + 1] > keyTimes[l], "keyTimes[lo+1]>keyTimes[lo]");
    *lo = l;
    // The differences are taken in 64 bits, since two 32-bit times far apart could overflow.
    return (float)((i64)time - keyTimes[l]) / (float)((i64)keyTimes[l + 1] - keyTimes[l]);
}

// The stepped counterpart of KeyFind: the index of the last key at or before time, without a
// fraction. A time before the first key gives 0, so callers can't tell it from key 0 being active.
u32 KeyFindIndex(const i32* keyTimes, u32 keyCount, i32 time) {
    ASSERT_MSG(keyCount >= 2, "keyCount >= 2");
    if (time >= keyTimes[keyCount - 1])
        return keyCount - 1;
    u32 l = 0, h = keyCount - 1;
    while (h - l >= 2) {
        const u32 mid = l + (h - l) / 2;
        if (keyTimes[mid] > time)
            h = mid;
        else
            l = mid;
    }
    return l;
}

// Blends linearly and then normalises. The result is built in a local array and written last, so
// out may be the same array as q0 or q1.
void ModelQuatNlerp(const float q0[4], const float q1[4], float t, float out[4]) {
    const float dot = q0[0] * q1[0] + q0[1] * q1[1] + q0[2] * q1[2] + q0[3] * q1[3];
    // q and -q are the same rotation. Negating the second one when the dot product is negative
    // takes the shorter way round and also keeps the sum of two unit quaternions away from zero
    // length.
    const float s   = dot < 0 ? -1.0f : 1.0f;
    float       q[4];
    for (u32 i = 0; i < 4; ++i)
        q[i] = (1 - t) * q0[i] + (t * s) * q1[i];
    const float m = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    float       k;
    if (m > 1.1f || m < 0.9f) {
        k = 1.0f / std::sqrt(m);
    } else {
        // Near unit length, two Newton steps for 1 / sqrt(m) starting from 1 replace the square
        // root. For m = 1, r = 2 and k = 2 * (12 - 4) / 16 = 1; for m = 0.96, k is about 1.02062,
        // matching the true value.
        const float r = 3.0f - m;
        k = r * (12.0f - m * r * r) * 0.0625f;
    }
    for (u32 i = 0; i < 4; ++i)
        out[i] = q[i] * k;
}

// Expects a unit quaternion in x, y, z, w order. The sign convention matters when mixing with
// other code: (0, 0, 0.7071, 0.7071) gives first row 0, 1, 0 and second row -1, 0, 0, the
// transpose of the common column-vector form.
void ModelQuatToMatrix(const float q[4], const float p[3], float rows[3][4]) {
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    const float X = 2 * x * x, Y = 2 * y * y, Z = 2 * z * z;
    rows[0][0] = 1 - (Z + Y), rows[0][1] = 2 * z * w + 2 * x * y, rows[0][2] = 2 * x * z - 2 * y * w, rows[0][3] = p[0];
    rows[1][0] = 2 * x * y - 2 * z * w, rows[1][1] = 1 - (Z + X), rows[1][2] = 2 * y * z + 2 * x * w, rows[1][3] = p[1];
    rows[2][0] = 2 * x * z + 2 * y * w, rows[2][1] = 2 * y * z - 2 * x * w, rows[2][2] = 1 - (Y + X), rows[2][3] = p[2];
}

// Walks the bones once in file order, parents before children, and uses the matrix stack by depth
// instead of parent indices. x is the weight of the second sequence; 0 means the current sequence
// alone. Lights, action points and stored transforms are numbered by running counters, so the bone
// order must match the order of those arrays.
void MdlSkeletonEvaluate(CModelInstance* inst, float x) {
    const ModelSkeleton* skel  = inst->m_skel;
    const ModelSkeleton* skelA = SkeletonOf(inst, inst->m_seq.seq);
    const ModelSkeleton* skelB = x != 0 ? SkeletonOf(inst, inst->m_seqBlend.seq) : nullptr;
    const i32            tA = inst->m_seq.time, tB = inst->m_seqBlend.time;

    // The loop loads bone matrices over the top of the world stack, so it works on a pushed entry
    // and the caller's matrix comes back with the pop.
    GrTransformPush(GR_TRANSFORM_WORLD);
    static GrMatrix stack[MAX_DEPTH];  // game thread only; the evaluation does not nest
    // A copy is needed, as the top itself is overwritten while later root bones still need the
    // model's world matrix as their parent.
    stack[0] = *GrTransformGetTop(GR_TRANSFORM_WORLD);
    u32 top = 0, light = 0, point = 0, stored = 0, emitter = 0, streak = 0;
    size_t nextLayer = 0;
    for (u32 i = 0; i < skel->transforms.size(); ++i) {
        const ModelTransform& bone = skel->transforms[i];
        u32                   d    = bone.flags & BONE_DEPTH_MASK;
        if (d > top)
            d = top;  // a depth no bone has reached: the deepest one there is
        GrMatrix m;
        // Deformer layers of this bone blend their sequence over the current one (the last wins).
        const MdlDeformer* layer = nullptr;
        // This single forward pass needs the layers sorted by bone index. A layer that comes after
        // one for a later bone would be passed over without effect.
        while (nextLayer < inst->m_deformers.size() && inst->m_deformers[nextLayer].deformer <= i) {
            if (inst->m_deformers[nextLayer].deformer == i)
                layer = &inst->m_deformers[nextLayer];
            ++nextLayer;
        }
        // A layered bone ignores the instance-wide blend: it mixes the current sequence with the
        // layer's at the layer's own weight.
        if (layer)
            BoneMatrix(inst, i, skelA, tA, SkeletonOf(inst, layer->cursor.seq), layer->cursor.time, layer->weight,
                       stack[d], &m);
        else
            BoneMatrix(inst, i, skelA, tA, skelB, tB, x, stack[d], &m);
        // The counter advances even if the light doesn't exist, which keeps later light bones
        // paired with their records.
        if (bone.flags & BONE_LIGHT)
            PlaceLight(inst, m, light++);
        // Flags ending in 0x0302 mean depth 2 and three action points; five bits allow up to 31
        // per bone.
        const u32 points = (bone.flags >> 8) & 0x1F;
        if (points) {
            EvaluateActionPoints(inst, m, point, points, &emitter, &streak);
            point += points;
        }
        // Taking the pivot back out lets children and vertices stay in model space. A bone with
        // pivot (1, 0, 0) and no keys or billboard gets T(1, 0, 0) * T(-1, 0, 0), exactly its
        // parent's matrix.
        const Vec3 back{-bone.pivot[0], -bone.pivot[1], -bone.pivot[2]};
        GrMatrixPreTranslate(&stack[d + 1], &m, &back);
        // Entries deeper than this one belong to an earlier branch. Lowering top makes them
        // unreachable, so the next bone may go at most one level below this bone.
        top = d + 1;
        // A bone with this flag takes no transform slot, but its matrix is already on the stack
        // and still moves its children.
        if (!(bone.flags & MDL_BONE_NO_TRANSFORM)) {
            if (stored < inst->m_transformSlots) {
                GrTransformLoad(GR_TRANSFORM_WORLD, &stack[d + 1]);
                GrModelSetTransform(inst->m_grModel, stored);
                if (inst->m_debugModel && (inst->m_flags & MDL_FLAG_DEBUG_DRAWN))
                    GrModelSetTransform(inst->m_debugModel, stored);
            }
            ++stored;
        }
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    EvaluateTexAnims(inst, x);
}

namespace {

// The time at which a material's track is read: the main cursor's, or the model clock looped over
// the track's keys.
i32 TrackTime(const CModelInstance* inst, const ModelTrack& track, bool cursor) {
    if (cursor)
        return inst->m_seq.time;
    if (track.times.empty())
        return 0;
    // The subtraction is widened so that distant key times can't overflow. A single key gives
    // length 0 and therefore time 0.
    return ClockLooped((u32)((i64)track.times.back() - track.times.front()));
}

// Key lo and the fraction towards lo + 1 at time (lo + 1 == lo for a single key).
float TrackFraction(const ModelTrack& track, i32 time, u32* lo) {
    *lo = 0;
    return track.times.size() >= 2 ? KeyFind(track.times.data(), (u32)track.times.size(), time, lo) : 0.0f;
}

// A colour track at time as ARGB: r, g, b linear and truncated, alpha scaled by opacity.
u32 TrackColour(const ModelTrack& track, i32 time, float opacity) {
    const u32 n = (u32)track.times.size();
    if (!n || track.values.size() < 4ull * n)
        return (u32)(opacity * 255.0f) << 24 | 0xFFFFFF;
    u32         lo = 0;
    const float f  = TrackFraction(track, time, &lo);
    const u8*   a  = track.values.data() + 4ull * lo;
    const u8*   b  = n >= 2 ? a + 4 : a;
    u32         c[4];
    for (u32 i = 0; i < 4; ++i)
        c[i] = (u32)((float)a[i] + f * ((float)b[i] - (float)a[i]));
    // Alpha is computed again from the unrounded blend, so truncation happens once, after the
    // opacity: 255 at opacity 0.5 gives 127.
    c[3] = (u32)(opacity * ((float)a[3] + f * ((float)b[3] - (float)a[3])));
    return (c[3] & 0xFF) << 24 | (c[0] & 0xFF) << 16 | (c[1] & 0xFF) << 8 | (c[2] & 0xFF);
}

// The colour track of a material (1-based, 0 none) and whether it reads the cursor time.
u32 MaterialTrack(const ModelGeometry* geom, u32 index, bool* cursor) {
    const u32 layered = (u32)geom->m_layeredMtls.size();
    if (index < layered) {
        const ModelLayeredMtl& mtl = geom->m_layeredMtls[index];
        *cursor                    = (mtl.state & 0x4) != 0;
        // A layered material with a pixel shader reports no colour track, so its submodel gets the
        // plain colour.
        return mtl.pixelShader ? 0 : mtl.colourTrack;
    }
    if (index - layered < geom->m_binaryMtls.mtls.size()) {
        const ModelBinaryMtl& mtl = geom->m_binaryMtls.mtls[index - layered];
        *cursor                   = (mtl.state & 0x4) != 0;
        return mtl.colourTrack;
    }
    return 0;
}

// Uses the same split of the index range as MaterialTrack; the two must change together. An
// unknown material reads as no flags set.
u32 MaterialState(const ModelGeometry* geom, u32 index) {
    const u32 layered = (u32)geom->m_layeredMtls.size();
    if (index < layered)
        return geom->m_layeredMtls[index].state;
    if (index - layered < geom->m_binaryMtls.mtls.size())
        return geom->m_binaryMtls.mtls[index - layered].state;
    return 0;
}

// The set whose materials the submodels draw with now.
const ModelMtlSet* SetInUse(const CModelInstance* inst) {
    if (!(inst->m_flags & MDL_FLAG_RECOLOUR) && inst->m_alpha < 255 && inst->m_iTranslucentMtls)
        return inst->m_iTranslucentMtls;
    return inst->m_iOpaqueMtls;
}

// One animated constant of a binary material at its time, as four floats.
void ConstantValue(const CModelInstance* inst, const ModelBinaryConst& c, float out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    const ModelSkeleton* skel = inst->m_skel;
    const u32            kind = c.flags & 0x6;
    const std::vector<ModelTrack>& list = kind == 0x4 ? skel->colourTracks : kind == 0x2 ? skel->scalarTracks
                                        : kind == 0x6 ? skel->byteTracks : skel->float4Tracks;
    if (!c.track || c.track > list.size())
        return;
    const ModelTrack& track = list[c.track - 1];
    // Width is in bytes per key here, unlike in TrackFloats, where it counts floats.
    const u32         width = kind == 0x4 ? 4 : kind == 0x2 ? 4 : kind == 0x6 ? 1 : 16;
    const u32         n     = (u32)track.times.size();
    if (!n || track.values.size() < (size_t)n * width)
        return;
    u32         lo = 0;
    const float f  = TrackFraction(track, TrackTime(inst, track, c.flags & 0x1), &lo);
    const u8*   a  = track.values.data() + (size_t)lo * width;
    const u8*   b  = n >= 2 ? a + width : a;
    if (kind == 0x4) {
        // Opacity 1 leaves the track's own alpha unchanged. Going through the packed colour limits
        // each component to steps of 1/255.
        const u32 argb = TrackColour(track, TrackTime(inst, track, c.flags & 0x1), 1.0f);
        out[0] = (float)((argb >> 16) & 0xFF) / 255.0f;
        out[1] = (float)((argb >> 8) & 0xFF) / 255.0f;
        out[2] = (float)(argb & 0xFF) / 255.0f;
        out[3] = (float)(argb >> 24) / 255.0f;
    } else if (kind == 0x6) {
        // The blend is cut to a whole byte before scaling: 0 and 255 at the midpoint give 127 /
        // 255, about 0.498, in all four components.
        const float v = (float)(u32)((float)a[0] + f * ((float)b[0] - (float)a[0])) / 255.0f;
        out[0] = out[1] = out[2] = out[3] = v;
    } else {
        const u32 comps = kind == 0x2 ? 1 : 4;
        for (u32 i = 0; i < comps; ++i) {
            float va, vb;
            // The keys are raw bytes without an alignment guarantee for floats, hence the copies.
            std::memcpy(&va, a + 4 * i, 4);
            std::memcpy(&vb, b + 4 * i, 4);
            out[i] = va + f * (vb - va);
        }
        if (comps == 1)
            out[1] = out[2] = out[3] = out[0];
    }
}

}  // namespace

u32 MdlTrackColour(const CModelInstance* inst, const ModelTrack& track, bool cursor, float opacity) {
    return TrackColour(track, TrackTime(inst, track, cursor), opacity);
}

// Two flags drive this: one asks for a single refresh of all colours and is cleared here, the
// other stays set and keeps tracked colours updating on each call.
void MdlEvaluateColours(CModelInstance* inst) {
    if (!(inst->m_flags & (MDL_FLAG_COLOURS | MDL_FLAG_COLOUR_ANIM)) || !inst->m_grModel)
        return;
    // Must be read before the flag is cleared, as it decides whether untracked submodels are
    // written in this pass.
    const bool changed = inst->m_flags & MDL_FLAG_COLOURS;
    inst->m_flags &= ~MDL_FLAG_COLOURS;
    if (inst->m_flags & MDL_FLAG_RECOLOUR)
        return;
    const u32 plain = (inst->m_alpha << 24) | ((u32)(inst->m_values[3][0] * 255.0f) << 16) |
                      ((u32)(inst->m_values[3][1] * 255.0f) << 8) | (u32)(inst->m_values[3][2] * 255.0f);
    const float          opacity = (float)inst->m_alpha / 255.0f;
    const ModelGeometry* geom    = inst->m_geom;
    const auto&          tracks  = inst->m_skel->colourTracks;
    // Geosets and cloths take their material's track; clouds and lightning take it only while the
    // material's flag bit 0 is clear (with it the track colours their particles and bolts); the
    // streaks colour themselves.
    const u32 clouds = MdlCloudSubmodels(inst), cloths = MdlClothSubmodels(inst);
    // The submodel ranges follow one another: clouds end where cloths begin, and lightnings start
    // right after the cloths.
    const u32 lightnings = cloths + (u32)inst->m_iCloths.size();
    const u32 end        = lightnings + (u32)inst->m_iLightnings.size();
    for (u32 i = 0; i < end; ++i) {
        const u32  index    = MdlSubmodelMaterial(inst, i);
        const bool particle = (i >= clouds && i < cloths) || i >= lightnings;
        bool       cursor   = false;
        u32        track    = MaterialTrack(geom, index, &cursor);
        if (track && particle && (MaterialState(geom, index) & 0x1))
            track = 0;
        if (track) {
            // A track the skeleton does not have: white at the opacity.
            const u32 colour = track <= tracks.size()
                                   ? TrackColour(tracks[track - 1], TrackTime(inst, tracks[track - 1], cursor), opacity)
                                   : (u32)(opacity * 255.0f) << 24 | 0xFFFFFF;
            // Tracked submodels are written on every pass since their colour depends on time; the
            // plain colour below is sent only after a change.
            GrModelSetSubmodelColor(inst->m_grModel, i, &colour);
        } else if (changed) {
            GrModelSetSubmodelColor(inst->m_grModel, i, &plain);
        }
    }
}

// Writes animated shader constants for the material set in use. Each constant is evaluated once,
// then handed to every submodel whose material refers to it.
void MdlEvaluateConstants(CModelInstance* inst) {
    if (!(inst->m_flags & MDL_FLAG_CONST_ANIM) || !inst->m_grModel)
        return;
    const ModelMtlSet* set = SetInUse(inst);
    if (!set)
        return;
    const ModelGeometry*           geom   = inst->m_geom;
    const auto&                    consts = geom->m_binaryMtls.consts;
    std::vector<std::array<float, 4>> values(consts.size());
    for (size_t k = 0; k < consts.size(); ++k)
        ConstantValue(inst, consts[k], values[k].data());
    for (u32 i = 0, n = MdlSubmodelCount(inst); i < n; ++i) {
        const u32 index = MdlSubmodelMaterial(inst, i);
        if (index >= set->constBegin.size())
            continue;
        // The set stores a half-open range per material into animConsts, whose entries in turn
        // index the geometry's constants. Both steps are bounds-checked.
        for (u32 e = set->constBegin[index]; e < set->constEnd[index] && e < set->animConsts.size(); ++e) {
            const u32 k = set->animConsts[e];
            if (k < consts.size())
                GrModelSetSubmodelConstant(inst->m_grModel, i, consts[k].constId, values[k].data());
        }
    }
}

// Turns visibility tracks into on/off states, kept one bit per track in m_visMask, and passes only
// the changes on to lights, clouds, action points, cloths and geosets.
void MdlEvaluateVisibility(CModelInstance* inst) {
    const ModelSkeleton* skel   = SkeletonOf(inst, inst->m_seq.seq);
    const auto&          groups = inst->m_geom->visibility;
    const i32            t      = inst->m_seq.time;
    // The mask has 32 bits, so tracks past the thirty-second are not evaluated.
    for (u32 i = 0; i < skel->visTracks.size() && i < 32 && i < groups.size(); ++i) {
        const ModelVisTrack& track = skel->visTracks[i];
        const u32            b     = 1u << i;
        const u32            n     = (u32)track.times.size();
        bool                 on    = false;
        // A track can be on only while its channel's bit is set. Bits change during this loop, so
        // a track that depends on a lower-numbered one sees its new state in the same pass.
        if ((inst->m_visMask & (1u << (track.channel & 31))) && n) {
            const u32 index = n >= 2 ? KeyFindIndex(track.times.data(), n, t) : 0;
            // Each key flips the state, so the parity of the key index is enough. With initial 1
            // the track is on at key 0, off at key 1 and on again at key 2; initial 0 gives the
            // opposite.
            on              = (index & 1) != (track.initial & 1);
        }
        bool change = false;
        if (on && !(inst->m_visMask & b)) {
            inst->m_visMask |= b;
            change = true;
        } else if (!on && (inst->m_visMask & b)) {
            inst->m_visMask &= ~b;
            change = true;
        }
        if (!change)
            continue;
        // A group lists everything the track controls, as pairs of kind and index. Indices beyond
        // what the instance created are skipped.
        for (const auto& [type, index] : groups[i]) {
            switch (type) {
            case 1:
                if (index < inst->m_iLights.size())
                    on ? GrLightEnable(inst->m_iLights[index]) : GrLightDisable(inst->m_iLights[index]);
                break;
            case 2:
                if (index < inst->m_iClouds.size())
                    inst->m_iClouds[index].enabled = on;
                break;
            case 3:
                if (index < inst->m_actionPoints.size())
                    inst->m_actionPoints[index].enabled = on;
                break;
            case 4:
                if (index < inst->m_iCloths.size()) {
                    // Cloth indices count from the first cloth, so they are shifted into the
                    // submodel range; geoset indices below are used as they are.
                    GrModelSetSubmodelVisible(inst->m_grModel, MdlClothSubmodels(inst) + index, on);
                    if (inst->m_debugModel && (inst->m_flags & MDL_FLAG_DEBUG_DRAWN))
                        GrModelSetSubmodelVisible(inst->m_debugModel, MdlClothSubmodels(inst) + index, on);
                }
                break;
            case 0:
            case 5:
                if (index < inst->m_geosetSubmodels)
                    GrModelSetSubmodelVisible(inst->m_grModel, index, on);
                break;
            default:
                break;  // the loader admits no other kind
            }
        }
    }
}

// Starts from each light's file values and replaces those that have keys at the current sequence
// time, so a value without a track returns to its file setting instead of keeping an earlier one.
void MdlEvaluateLightAnims(CModelInstance* inst) {
    const ModelGeometry* geom = inst->m_geom;
    const i32            t    = inst->m_seq.time;
    for (const ModelLightAnim& anim : geom->lightAnims) {
        ASSERT_MSG(anim.lightId, "anim->lightId");
        const u32 index = anim.lightId - 1;
        ASSERT_MSG(index < geom->m_lightCount, "lightIndex<m_geom->m_lightCount");
        if (index >= inst->m_iLights.size())
            continue;
        const auto  rec = MdlLoad<ModelLightRec>(geom->lights.data() + sizeof(ModelLightRec) * index);
        u8          rgb[3] = {rec.r, rec.g, rec.b};
        float       intensity = rec.intensity, nearDist = rec.nearDist, farDist = rec.farDist;
        const auto& colour = anim.tracks[0];
        const u32   n      = (u32)colour.times.size();
        // Colour keys are three bytes each, so this track can't go through TrackFloats. A single
        // key is used as a constant.
        if (n && colour.values.size() >= 3ull * n) {
            u32   lo = 0;
            float f  = 0;
            if (n >= 2)
                f = KeyFind(colour.times.data(), n, t, &lo);
            for (u32 c = 0; c < 3; ++c) {
                const float a = colour.values[3 * lo + c];
                const float b = n >= 2 ? colour.values[3 * (lo + 1) + c] : a;
                rgb[c]        = (u8)(a + f * (b - a));
            }
        }
        // The results can be ignored: a track without keys leaves the file value in place.
        TrackScalar(anim.tracks[1], t, &intensity);
        TrackScalar(anim.tracks[2], t, &nearDist);
        TrackScalar(anim.tracks[3], t, &farDist);
        GrLightSetColor(inst->m_iLights[index], rgb, intensity);
        // A far distance of 0 leaves the light's range as it was.
        if (farDist != 0)
            GrLightSetRange(inst->m_iLights[index], nearDist, farDist);
    }
}

// Returns the camera with the given key at the current sequence time. Position zero, a turn of -90
// degrees about x and value 1 are set first, so the caller gets usable output when the file can't
// be read or no camera matches.
void ModelGetCamera(HModel model, u32 key, Vec3* position, float rotation[4], float* value) {
    CModelInstance* inst = MdlFromHandle(model);
    ModelSkeleton*  skel = inst->m_skel;
    *position            = {0, 0, 0};
    rotation[0] = -0.70710677f, rotation[1] = 0, rotation[2] = 0, rotation[3] = 0.70710677f;
    *value = 1.0f;
    // The flag is set before the file is opened, so a failed read isn't repeated; later calls find
    // an empty list and return the defaults.
    if (!skel->camerasRead) {
        // Cameras are read on first use only: most models never show one.
        skel->camerasRead = true;
        HFile file        = ModelFileOpenExpanded(skel->fileName.c_str(), 0);
        CFileLabel label(skel->fileName.c_str());
        if (!file) {
            LogMsg(LOG_ERROR, "Model: invalid model file '%S'", label.Str());
            return;
        }
        u32         bytes = 0;
        const void* data  = FileLock(file, &bytes);
        const u32   type  = data && bytes ? RiffGetType(bytes, data) : 0;
        if (type == 2 || type == 5) {
            HRiff riff = RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
            // A non-zero result from the parser means failure, and cameras read up to that point
            // are dropped so that no partial list remains.
            if (!riff || ModelCameraParse(&skel->cameras, riff))
                skel->cameras.clear();
            HandleCloseSafe(riff);
        } else {
            LogMsg(LOG_ERROR, "Model: invalid model file '%S'", label.Str());
        }
        // The parse works on the locked bytes, so unlocking comes after the RIFF handle is closed,
        // and the file is closed last.
        FileUnlock(file, data);
        HandleClose(file);
    }
    const i32 t = inst->m_seq.time;
    for (const ModelCamera& cam : skel->cameras) {
        if (cam.key != key)
            continue;
        // The camera's fixed values serve as defaults. Unlike bone translation keys, which add to
        // the pivot, a camera track replaces the fixed value entirely.
        float p[3] = {cam.position[0], cam.position[1], cam.position[2]};
        float q[4] = {cam.rotation[0], cam.rotation[1], cam.rotation[2], cam.rotation[3]};
        float v    = cam.value;
        TrackVec(cam.keys[0], t, p);
        TrackQuat(cam.keys[1], t, q);
        TrackScalar(cam.keys[2], t, &v);
        *position = {p[0], p[1], p[2]};
        // The loop goes on after a match, so if several cameras share a key the last one
        // determines the result.
        std::memcpy(rotation, q, sizeof(q));
        *value = v;
    }
}
