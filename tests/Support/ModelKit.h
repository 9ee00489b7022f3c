// Models built in code for the instance tests: geometry and skeleton records entered in the
// definition cache under a name, a device on the recording back end, a sound recorder and the
// definitions' wall clock, all taken down after the test.
#pragma once

#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelFileFormat.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Support/GrTestDevice.h"
#include "Support/MapFiles.h"  // MapLogCapture

#include <cstring>
#include <limits>
#include <string>
#include <vector>

// One sound start as the model asked for it.
struct MdlPlayedSound {
    std::u16string path;
    u32            flags;
    // Stored by value, as the model passes a pointer to its position.
    float          position[3];
    float          minDistance;
};

class ModelTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrTransformResetForTest();
        GrLightResetForTest();
        GrDeviceTest::SetUp();
        // The list is static and outlives the fixture object, so it has to be emptied for each
        // test.
        Played().clear();
        s_wallMs = 1000;
        // The lambda captures nothing and reads the static s_wallMs, so a test moves the clock by
        // assigning to that variable; it never advances by itself.
        ModelDefSetClockForTest([] { return s_wallMs; });
        static const MdlSoundProcs procs = {
            [](const char16_t* file, u32 flags, const float pos[3], float minDistance) -> HSound {
                Played().push_back({file, flags, {pos[0], pos[1], pos[2]}, minDistance});
                return nullptr;  // a sound that failed to start
            },
            [](HSound, const float*) -> u32 { return 0; },
            [](HSound, u32, u32) {},
            [](HSound) {},
        };
        MdlSetSoundProcsForTest(&procs);
        ModelSetKeepUnused(1);
        ModelViewSet(0, 0, 0, 0, 1, 0);
    }
    void TearDown() override {
        // Instances go first, then the device is flushed and the model system shut down, and only
        // then is the definition cache cleared. This way no definition goes away while an instance
        // made here still uses it.
        for (HModel model : m_handles)
            HandleClose(model);
        m_handles.clear();
        // The device can be missing when its own setup failed, and this still runs then.
        if (m_device)
            GrDeviceFlush(m_device);
        ModelShutdown();
        ModelDefCacheClear();
        MdlSetSoundProcsForTest(nullptr);
        MdlSetMaterialsReadyForTest(nullptr);
        ModelDefSetClockForTest(nullptr);
        MdlSeqResetFallbacksForTest();
        GrTransformResetForTest();
        GrDeviceTest::TearDown();
    }

    static std::vector<MdlPlayedSound>& Played() {
        static std::vector<MdlPlayedSound> s_played;
        return s_played;
    }
    static inline u32 s_wallMs = 1000;

    // A triangle geoset on transform `transform` of 3 vertices, with its detail levels.
    static ModelGeoset Geoset(u32 transform = 0, u32 flag = 0, u32 level1 = 3, u32 level2 = 3) {
        // The two levels are index counts, and only 6 is told apart: any other number gives the
        // plain 3-index list. Geoset(0, 0, 6) therefore has 3, 6 and 3 indices, and a test can
        // tell from the count which level was drawn.
        ModelGeoset g;
        g.flag        = flag;
        // The longer list adds the same triangle with reversed winding, so it still needs only the
        // three vertices.
        auto list = [](u32 n) { return n == 6 ? std::vector<u16>{0, 1, 2, 0, 2, 1} : std::vector<u16>{0, 1, 2}; };
        g.indices[0] = list(3);
        g.indices[1] = list(level1);
        g.indices[2] = list(level2);
        g.vertexCount = 3;
        g.grFvf       = GR_FVF_POSITION;
        // Three floats of 4 bytes. The nine floats below fill exactly 3 * 12 = 36 bytes, in step
        // with vertexCount.
        g.stride      = 12;
        const float v[9] = {0, 0, 0, 10, 0, 0, 0, 10, 0};
        g.vertices.resize(sizeof(v));
        std::memcpy(g.vertices.data(), v, sizeof(v));
        // One group holding one transform: the counts say how many entries of groupTransforms
        // belong to each group, so the two lists must be changed together.
        g.groupTransformCounts = {1};
        g.groupTransforms      = {transform};
        return g;
    }

    static ModelTransform Bone(u32 flags, float px = 0, float py = 0, float pz = 0) {
        ModelTransform t;
        t.pivot[0] = px, t.pivot[1] = py, t.pivot[2] = pz;
        t.flags = flags;
        return t;
    }

    static ModelSequence Seq(u32 key, u32 start, u32 end, u32 loopOffset = 0) {
        ModelSequence s;
        s.key = key, s.start = start, s.end = end, s.loopOffset = loopOffset;
        return s;
    }

    static void AddActionPoint(ModelSkeleton* skel, u32 key, float x = 0, float y = 0, float z = 0) {
        ModelActionPointRec rec{key, {x, y, z}, 0, 0};
        // The records lie back to back in a byte vector. The old size is the new record's offset,
        // so it must be read before the resize.
        const size_t        at = skel->actionPoints.size();
        skel->actionPoints.resize(at + sizeof(rec));
        std::memcpy(skel->actionPoints.data() + at, &rec, sizeof(rec));
    }

    // Effect records appended to a geometry as the loader leaves them (emitters already sorted).
    template <class T>
    static void Append(std::vector<u8>* bytes, const T& rec) {
        // Copies the record's raw bytes, so T has to be trivially copyable and laid out exactly as
        // the readers of the vector expect.
        const size_t at = bytes->size();
        bytes->resize(at + sizeof(rec));
        std::memcpy(bytes->data() + at, &rec, sizeof(rec));
    }
    static ModelCloudRec Cloud(i32 transform = 0, u32 material = 0, u32 emitters = 1) {
        // The braces zero every field that is not set below, so a test fills in only what it is
        // about.
        ModelCloudRec c{};
        c.transform    = transform;
        c.material     = material;
        c.scale        = 1.0f;
        c.lifetime[0]  = 1.0f;
        c.lifetime[1]  = 2.0f;
        c.emitterCount = emitters;
        return c;
    }
    static ModelEmitterRec Emitter(u32 kind = 0, u32 actionPoint = 0) {
        ModelEmitterRec e{};
        e.actionPoint = actionPoint;
        e.kind        = kind;
        e.period      = 0.1f;
        e.mass[0] = e.mass[1] = 1.0f;
        return e;
    }
    // The cloud is stored as given: its emitterCount is not derived from the list, so a cloud with
    // two emitters is made with Cloud(0, 0, 2).
    static void AddCloud(ModelGeometry* geom, const ModelCloudRec& cloud, const std::vector<ModelEmitterRec>& emitters) {
        for (u32 i = 0; i < emitters.size(); ++i) {
            Append(&geom->emitters, emitters[i]);
            // Until the increment below, cloudCount is this cloud's own index. The ordinals
            // restart for each cloud: clouds of 2 and 1 emitters give the cloud list 0, 0, 1 and
            // the ordinals 0, 1, 0. Both are stored in a byte.
            geom->emitterCloud.push_back((u8)geom->cloudCount);
            geom->emitterOrdinal.push_back((u8)i);
        }
        Append(&geom->clouds, cloud);
        geom->m_emitterCount += (u32)emitters.size();
        ++geom->cloudCount;
        geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_EFFECTS;
    }
    static ModelStreakRec Streak(u32 system = 0, u32 emitter = 0, u32 key = 0) {
        ModelStreakRec st{};
        st.system       = system;
        st.emitter      = emitter;
        st.lifeTime     = 1.0f;
        st.dropPeriod   = 0.25f;
        st.textureScale = 1.0f;
        st.key          = key;
        return st;
    }
    // The system field of each streak is not filled in here; the caller passes it to Streak,
    // counting the systems added to this geometry from 0.
    static void AddStreaks(ModelGeometry* geom, i32 transform, u32 material, const std::vector<ModelStreakRec>& streaks) {
        Append(&geom->streakSystems, ModelStreakSystemRec{0, material, transform, 0});
        ++geom->m_streakSystemCount;
        for (const ModelStreakRec& st : streaks)
            Append(&geom->streaks, st);
        geom->m_streakCount += (u32)streaks.size();
    }

    // Enters a geometry and a skeleton under name. By default: one geoset on transform 0, one
    // root bone and one looping sequence (key 7, 0..30000).
    struct Def {
        ModelGeometry* geom;
        ModelSkeleton* skel;
    };
    static Def Make(const std::u16string& name, bool withGeoset = true, bool withSequence = true) {
        auto* geom     = new ModelGeometry;
        auto* skel     = new ModelSkeleton;
        geom->fileName = name;
        skel->fileName = name;
        geom->loaded   = true;
        // The counts are kept beside the vectors, not computed from them. A test that adds a
        // geoset, bone or sequence later has to raise the matching count as well.
        if (withGeoset) {
            geom->geosets.push_back(Geoset());
            geom->m_geoCount = 1;
            geom->transformCount = 1;
        }
        skel->transforms.push_back(Bone(0));
        skel->animCount = 1;
        if (withSequence) {
            skel->sequences.push_back(Seq(7, 0, 30000));
            skel->m_seqCount = 1;
        }
        ModelDefCacheAdd(geom);
        ModelDefCacheAdd(skel);
        return {geom, skel};
    }

    HModel Create(const std::u16string& name, u32 flags = 0, Vec3 position = {0, 0, 0}) {
        // The description holds pointers to the name and to the position parameter, both valid
        // only during this call.
        HModel model = ModelCreate(ModelDesc{name.c_str(), &position, flags, nullptr});
        m_handles.push_back(model);
        return model;
    }
    void Close(HModel model) {
        for (size_t i = 0; i < m_handles.size(); ++i)
            if (m_handles[i] == model) {
                // The handle leaves the list before it is closed, or TearDown would close it a
                // second time. Tests should therefore end a model through Close, not with
                // HandleClose directly.
                m_handles.erase(m_handles.begin() + (long)i);
                break;
            }
        HandleClose(model);
    }
    static CModelInstance* Inst(HModel model) { return MdlFromHandle(model); }

    std::vector<HModel> m_handles;
};
