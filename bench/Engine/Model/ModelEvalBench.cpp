// Skeleton evaluation: 500 models of one 60-bone skeleton rendered for 60 frames on one core
// (ModelRender: cursor advance, key search, interpolation, bone stack, group transforms). The
// peer is a glm loop doing the same per bone: the key search of three tracks, linear translation
// and scale, normalised quaternion blend, quaternion to matrix and the parent stack products.
#include "Engine/Model/MdlInstance.h"

#include "Engine/Gr/Gr.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "BenchReport.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

#ifdef VY_BENCH_ADDRESS_SANITIZER
constexpr u32 MODELS = 20;
#else
constexpr u32 MODELS = 500;
#endif
constexpr u32 BONES  = 60;
constexpr u32 FRAMES = 60;
constexpr u32 KEYS   = 16;

// Key k takes values[width * k] up to the next width floats, and times must rise strictly for Find
// to work.
struct Track {
    std::vector<i32>   times;
    std::vector<float> values;  // width floats a key
};
struct BoneData {
    float pivot[3];
    // The matrix stack slot of the parent. Slot 0 is the model's own transform, and the bone
    // writes its result to slot parentDepth + 1.
    u32   parentDepth;
    Track keys[3];  // translation (3), rotation (4), scale (3)
};

// Both benchmarks read this one skeleton, so they evaluate the same keys, pivots and hierarchy.
const std::vector<BoneData>& Bones() {
    static const std::vector<BoneData> bones = [] {
        std::mt19937                          rng(3);
        std::uniform_real_distribution<float> u(-1, 1);
        std::vector<BoneData>                 out(BONES);
        u32                                   depth = 0;
        for (u32 i = 0; i < BONES; ++i) {
            BoneData& b = out[i];
            b.pivot[0] = 10 * u(rng), b.pivot[1] = 10 * u(rng), b.pivot[2] = 10 * u(rng);
            // depth is the slot the previous bone wrote. Choosing no deeper than that means the
            // parent slot is always filled: after a write to slot 3, the next bone may pick 0 to
            // 3. The cap of 8 keeps the deepest slot at 9.
            b.parentDepth = i ? std::uniform_int_distribution<u32>(0, std::min(depth, 8u))(rng) : 0;
            depth         = b.parentDepth + 1;
            const u32 width[3] = {3, 4, 3};
            for (u32 k = 0; k < 3; ++k) {
                for (u32 key = 0; key < KEYS; ++key) {
                    // The keys spread over 0 to 100000 with integer division, so they fall at 0,
                    // 6666, 13333 and so on, and the last is exactly 100000.
                    b.keys[k].times.push_back((i32)(key * 100000 / (KEYS - 1)));
                    glm::quat q = glm::normalize(glm::quat(u(rng), u(rng), u(rng), u(rng)));
                    // Rotations are stored as x, y, z, w. Scales stay between 0.8 and 1.2, so none
                    // collapses or mirrors a bone.
                    for (u32 c = 0; c < width[k]; ++c)
                        b.keys[k].values.push_back(k == 1 ? (&q.x)[c] : k == 2 ? 1.0f + 0.2f * u(rng) : u(rng));
                }
            }
        }
        return out;
    }();
    return bones;
}

// Registers a hand-built geometry and skeleton under the name that ModelCreate is later given, so
// this must run before the first model is created. The mesh is a single triangle, which leaves the
// bones as the bulk of the work.
void Enter() {
    auto* geom     = new ModelGeometry;
    auto* skel     = new ModelSkeleton;
    geom->fileName = skel->fileName = u"bench";
    ModelGeoset g;
    g.indices[0] = g.indices[1] = g.indices[2] = {0, 1, 2};
    g.vertexCount = 3;
    g.grFvf       = GR_FVF_POSITION;
    g.stride      = 12;
    // Three vertices of 12 bytes each, all at the origin.
    g.vertices.assign(36, 0);
    g.groupTransformCounts = {1};
    // The only vertex group follows the last bone.
    g.groupTransforms      = {BONES - 1};
    geom->geosets.push_back(g);
    geom->m_geoCount = 1;
    for (const BoneData& b : Bones()) {
        ModelTransform t;
        std::memcpy(t.pivot, b.pivot, sizeof(t.pivot));
        t.flags = b.parentDepth;
        for (u32 k = 0; k < 3; ++k) {
            t.keys[k].times = b.keys[k].times;
            // The destination holds raw bytes, hence four per float.
            t.keys[k].values.resize(b.keys[k].values.size() * 4);
            std::memcpy(t.keys[k].values.data(), b.keys[k].values.data(), t.keys[k].values.size());
        }
        skel->transforms.push_back(t);
    }
    skel->animCount = BONES;
    ModelSequence seq;
    // The sequence covers the same range as the key times, from the first key to the last.
    seq.key = 1, seq.start = 0, seq.end = 100000;
    skel->sequences.push_back(seq);
    skel->m_seqCount = 1;
    ModelDefCacheAdd(geom);
    ModelDefCacheAdd(skel);
}

void BM_EvalOurs(benchmark::State& state) {
    // The recording backend goes in before the device is created and comes out after the device is
    // closed.
    GrRecordInstall(GR_INTERFACE_GLES3);
    GrDeviceResetChoiceForTest();
    HGrDevice device = GrDeviceCreate(GR_INTERFACE_GLES3, 0, nullptr);
    Enter();
    std::vector<HModel> models;
    for (u32 i = 0; i < MODELS; ++i) {
        // Models are spaced along x by their index, as the glm loop does with its root matrix.
        const Vec3 p{(float)i, 0, 0};
        models.push_back(ModelCreate(ModelDesc{u"bench", &p, MODEL_CREATE_FULL_LOD, nullptr}));
    }
    TArray<HGrModel> list(MODELS);
    u64              evaluated = 0;
    for (auto _ : state) {
        for (u32 frame = 0; frame < FRAMES; ++frame) {
            // Emptied every frame so the list holds one frame's output and does not grow over the
            // run.
            list.Clear();
            for (HModel model : models)
                ModelRender(model, 1.0f / FRAMES, &list, 0);
        }
        evaluated += (u64)MODELS * FRAMES * BONES;
        benchmark::DoNotOptimize(list.Ptr());
    }
    state.SetItemsProcessed((i64)evaluated);
    BenchSetCheck(state, "bones " + std::to_string((u64)MODELS * FRAMES * BONES));
    // Teardown runs against the setup order: models first, then the model system and its cached
    // definitions, then the device.
    for (HModel model : models)
        HandleClose(model);
    ModelShutdown();
    ModelDefCacheClear();
    HandleClose(device);
    GrRecordUninstall(GR_INTERFACE_GLES3);
}

// Returns the key at or before t and sets f to the fraction of the way to the next. It needs at
// least two keys. For t = 10000, the search narrows to key 1 (6666) and key 2 (13333), and f =
// 3334 / 6667, about 0.5.
u32 Find(const std::vector<i32>& times, i32 t, float* f) {
    const u32 n = (u32)times.size();
    if (t <= times[0]) {
        *f = 0;
        return 0;
    }
    if (t >= times[n - 1]) {
        *f = 1;
        // The last but one key with f = 1 gives the last key's value, while the caller's read of
        // key lo + 1 stays in range.
        return n - 2;
    }
    u32 lo = 0, hi = n - 1;
    // Throughout, times[lo] <= t < times[hi]; the loop ends when the two are neighbours.
    while (hi - lo >= 2) {
        const u32 mid = lo + (hi - lo) / 2;
        (times[mid] > t ? hi : lo) = mid;
    }
    *f = (float)(t - times[lo]) / (float)(times[lo + 1] - times[lo]);
    return lo;
}

void BM_EvalGlm(benchmark::State& state) {
    const std::vector<BoneData>& bones = Bones();
    std::vector<i32>             times(MODELS, 0);
    std::vector<glm::mat4>       out(BONES);
    glm::mat4                    stack[BONES + 1];
    u64                          evaluated = 0;
    for (auto _ : state) {
        for (u32 frame = 0; frame < FRAMES; ++frame) {
            for (u32 m = 0; m < MODELS; ++m) {
                // A frame advances 1666 ticks, so 60 frames reach 99960. The times persist across
                // iterations, and the next frame wraps to 1626.
                times[m] = (times[m] + 100000 / FRAMES) % 100000;
                const i32 t = times[m];
                stack[0]    = glm::translate(glm::mat4(1), glm::vec3((float)m, 0, 0));
                for (u32 i = 0; i < BONES; ++i) {
                    const BoneData& b = bones[i];
                    float           f;
                    u32             lo  = Find(b.keys[0].times, t, &f);
                    const float*    v   = b.keys[0].values.data() + 3 * lo;
                    glm::vec3       pos = glm::make_vec3(b.pivot) + glm::mix(glm::make_vec3(v), glm::make_vec3(v + 3), f);
                    lo                  = Find(b.keys[1].times, t, &f);
                    const float* q      = b.keys[1].values.data() + 4 * lo;
                    // glm's constructor takes w first, while the keys store it last.
                    glm::quat    q0(q[3], q[0], q[1], q[2]), q1(q[7], q[4], q[5], q[6]);
                    // q and -q are the same rotation. Flipping one makes the blend take the
                    // shorter way and keeps nearly opposite values from cancelling to zero length.
                    if (glm::dot(q0, q1) < 0)
                        q1 = -q1;
                    const glm::quat r = glm::normalize(q0 * (1 - f) + q1 * f);
                    lo                = Find(b.keys[2].times, t, &f);
                    const float* s    = b.keys[2].values.data() + 3 * lo;
                    const glm::vec3 sc = glm::mix(glm::make_vec3(s), glm::make_vec3(s + 3), f);
                    // Together with the two lines below this is parent * T(pivot + translation) *
                    // R * S * T(-pivot), so the bone turns and scales about its pivot. With pivot
                    // (10, 0, 0) and translation (1, 0, 0), the pivot point goes to the origin, is
                    // unmoved by S and R, and lands on (11, 0, 0).
                    glm::mat4       mtx = stack[b.parentDepth] * glm::translate(glm::mat4(1), pos) * glm::mat4_cast(r);
                    mtx                 = glm::scale(mtx, sc);
                    mtx                 = glm::translate(mtx, -glm::make_vec3(b.pivot));
                    // This replaces an earlier bone's matrix at the same depth, so children must
                    // follow their parent before another bone takes the slot.
                    stack[b.parentDepth + 1] = mtx;
                    out[i]                   = mtx;
                }
                benchmark::DoNotOptimize(out.data());
            }
        }
        evaluated += (u64)MODELS * FRAMES * BONES;
    }
    state.SetItemsProcessed((i64)evaluated);
    BenchSetCheck(state, "bones " + std::to_string((u64)MODELS * FRAMES * BONES));
}

}  // namespace

BENCHMARK(BM_EvalOurs)->Name("ModelEval/ours/500x60_bones_60_frames")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EvalGlm)->Name("ModelEval/glm/500x60_bones_60_frames")->Unit(benchmark::kMillisecond);
