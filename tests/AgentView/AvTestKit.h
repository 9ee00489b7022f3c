// The agent view's test bench: an event context with the frame system (for the UI broadcasts), a
// device on the recording back end (for models), the agent layer with a world rectangle, a flat
// map of our own behind the agent view's map services, the character client's sends recorded,
// and the agent view started. Test views derive from CAvChar with cylinder bounds, filter bits
// and a penalty of their own.
#pragma once

#include "Support/GrTestDevice.h"
#include "Support/StubModel.h"
#include "Support/TempDir.h"
#include "Support/UiMsgRecorder.h"

#include "AgentView/AgentView.h"
#include "AgentView/AvAgent.h"
#include "AgentView/AvChar.h"
#include "AgentView/AvCycle.h"
#include "AgentView/AvGhost.h"
#include "AgentView/AvManager.h"
#include "AgentView/AvMap.h"
#include "AgentView/AvSelect.h"
#include "AgentView/AvTrigger.h"
#include "AgentView/AvUtil.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Char/Cli/ChCliTest.h"
#include "Composite/Composite.h"
#include "Composite/CompositeTest.h"
#include "Composite/Data/CompositeData.h"
#include "Const/ConstFileIds.h"
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Agent/AgPrivate.h"
#include "Support/AgentSpawn.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtContext.h"
#include "Engine/Frame/FrameTest.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Mission/Cli/MissionCliTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace avtest {

// The map the views stand on: flat ground at altitude `ground` with an upward normal that a test
// may tilt, water at `water`, no terrain in the way of rays.
struct FakeMap {
    float ground = 0;
    Vec3  normal{0, 0, -1};
    float water = -40;
    u32   waterType = 0;
    bool  altitudeFails = false;
    u32   altitudeQueries = 0;
    float altitudeRadius  = 0;  // the radius of the last altitude query
    struct Overlay {
        float radius;
        u32   layers;
        u32   flags[2];
    };
    std::vector<Overlay> overlays;
    MapEnvLight          light = MAP_ENV_LIGHT_DEFAULT;  // both records
    float rect[4] = {0, 0, 24576, 24576};
    // The footstep surface type at a point (null: 0 everywhere).
    u32 (*surfaceType)(const AgentPoint* point) = nullptr;
    // The terrain profile under any line (world points); empty: no profile.
    std::vector<Vec3> profile;
    // The visibility rows of level 2 (100 cells of 768 a side, 4 words a row): every cell of
    // the normal view visible, none of the reflection's, until a test says otherwise.
    static constexpr u32 VIS_CELLS = 100, VIS_WORDS = 4;
    std::vector<u32>     vis[2] = {std::vector<u32>(VIS_CELLS * VIS_WORDS, 0xFFFFFFFF),
                                   std::vector<u32>(VIS_CELLS * VIS_WORDS, 0)};
    // The bit of the world point (x, y) in the window that an eye at (eyeX, eyeY) sees: the
    // window's first chunk (3072 units) lies 12 before the eye's, rows count from the top (24576).
    void SetVisible(float eyeX, float eyeY, float x, float y, u32 view, bool on) {
        const s32 eyeChunkX = (s32)(eyeX / 96) >> 5, eyeChunkY = (s32)((24576 - eyeY) / 96) >> 5;
        const s32 column = std::min((s32)(x / 768), 31), row = std::min((s32)((24576 - y) / 768), 31);
        const s32 vx = column - (eyeChunkX - 12) * 4, vy = row - (eyeChunkY - 12) * 4;
        const u32 bit = 1u << (vx & 31);
        u32&      word = vis[view][(u32)vy * VIS_WORDS + (u32)vx / 32];
        word           = on ? word | bit : word & ~bit;
    }
};
inline FakeMap& Map() {
    static FakeMap s_map;
    return s_map;
}
inline const AvMapServices& FakeMapServices() {
    static const AvMapServices services = {
        [](const AgentPoint*, float radius, float* altitude, Vec3* normal) {
            ++Map().altitudeQueries;
            Map().altitudeRadius = radius;
            if (Map().altitudeFails)
                return false;
            *altitude = Map().ground;
            *normal   = Map().normal;
            return true;
        },
        [](const AgentPoint*, float) { return Map().ground; },
        [](float rect[4]) { std::copy(Map().rect, Map().rect + 4, rect); },
        [](const Vec3*, const Vec3*, float*) {},
        [] { return Map().water; },
        [](float radius, u32 layers, const HGrTexture*, const u32* flags) -> HMapOverlay {
            Map().overlays.push_back({radius, layers, {flags[0], layers > 1 ? flags[1] : 0}});
            return nullptr;  // no map: the ring is asked for, not made
        },
        [](HMapOverlay, u32, const MapOverlayParam*) {},
        [](HMapOverlay, const AgentPoint*, const float*) {},
        [](HMapOverlay, u32) {},
        [](u32 view, u32 level) -> const u32* { return level == 2 ? Map().vis[view].data() : nullptr; },
        [](const Vec3*, const Vec3*, TArray<Vec3>* line) -> u32 {
            for (const Vec3& p : Map().profile)
                line->Add(p);
            return Map().profile.empty() ? 0 : 1;
        },
        [](const AgentPoint*, float, Vec3* normal) { *normal = Map().normal; },
        [](const AgentPoint* point) { return Map().surfaceType ? Map().surfaceType(point) : 0u; },
        [](const float*, u32, const HGrTexture*, const u32*) -> HMapOverlay { return nullptr; },
        [](HMapOverlay, const float*) {},
        [](HMapOverlay, float) {},
        [](HMapOverlay, u32, HGrTexture) {},
        [](u32, MapEnvLight* light) { *light = Map().light; },
        [] { return Map().waterType; },
    };
    return services;
}

// A character view without a model or composite.
struct BareChar : CAvChar {
    BareChar(u32 agentId, u32 allegiance) : CAvChar(agentId, allegiance, BareView{}) {}
};

// The archive path of a file id: the name under which a test enters a model or hears a sound.
inline std::u16string FileIdPath(u32 fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    MakeArchiveFilePath(fileId, path);
    return path;
}

// A test view: a character view with a cylinder of its own, filter bits and a penalty.
class TestView : public CAvChar {
public:
    TestView(u32 agentId, float radius = 20, float height = 80, u32 allegiance = 3)
        : CAvChar(agentId, allegiance, BareView{}) {
        m_bounds[0] = m_bounds[1] = m_bounds[2] = {radius, height};
    }
    u32 TestFilter(u32 mask, float* penalty) override {
        if (penalty)
            *penalty = m_penalty;
        return mask & m_filterBits;
    }
    void GetNameInfo(AvNameInfo* primary, AvNameInfo* secondary) override {
        if (primary)
            *primary = {m_name, 0, 0xFFFFFFFF, 0x80FFFFFF, 7};
        if (secondary)
            *secondary = {m_guild, 0, 0xFF00FF00, 0, 9};
    }
    // The base view's single ring, whatever the character view would choose.
    int GetHighlight(bool targeted, AvHighlight* out) override { return CAvAgent::GetHighlight(targeted, out); }
    // The base view's cylinder from the feet to the head.
    bool HitTest(const Vec3* origin, const Vec3* dir, float* distance) override {
        return CAvAgent::HitTest(origin, dir, distance);
    }
    bool Render(bool culled, float elapsed, TArray<HGrModel>* drawList) override {
        ++m_renders;
        m_lastCulled = culled;
        if (culled)
            return false;
        UpdateFade();
        if (m_model) {
            ModelRender(m_model, elapsed, drawList, 0);
            m_flags |= AV_AGENT_FLAG_DRAWN;
            return true;
        }
        return false;
    }
    void OnTrigger(IAgentView::CTrigger* trigger) override { m_triggers.push_back(trigger->value); }

    u32                   m_filterBits = 0xFFFFFFFF;
    float                 m_penalty    = 0;
    const char16_t*       m_name       = u"\x0108\x0101";
    const char16_t*       m_guild      = u"\x0108\x0102";
    u32                   m_renders    = 0;
    bool                  m_lastCulled = false;
    std::vector<u32>      m_triggers;
};

class AvTest : public GrDeviceTest {
protected:
    void SetUp() override {
        GrTransformResetForTest();
        GrDeviceTest::SetUp();
        // A data archive of the test's own: the selection textures are looked for in it.
        char folder[] = "/tmp/vy-agentview-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        u32 error = 0;
        m_archive = ArchiveOpen(vytest::Wide(m_folder + "/Vy.dat").c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error,
                                nullptr);
        ASSERT_NE(m_archive, nullptr) << error;
        ArchiveSetDefault(m_archive);
        EvtTestReset();
        EvtTestSetCreateBinding(0x7000);
        EventSetFrameRate(0);
        FrameResetForTest();
        m_context = EventContextCreate([](const EventInfo*, const void*) {}, 0, nullptr, nullptr);
        ASSERT_NE(m_context, nullptr);
        EventContextPump(m_context, 1000);
        PropContextSet(m_context->prop);
        FrameInitForTest(0);
        Map() = FakeMap();
        AvMapSetServicesForTest(&FakeMapServices());
        Sends().clear();
        ChCliSetSendProcForTest([](u32 bytes, const void* record) -> u32 {
            std::vector<u32> words(bytes / 4);
            std::memcpy(words.data(), record, words.size() * 4);
            Sends().push_back(words);
            return 1;
        });
        AgentRegisterDef(AGENT_DEF_CHAR, [](AgentId, u32, u32, AgentNotifyFunc* notify, u32* classData, float[3],
                                            u32[3]) {
            *notify    = [](const AgentNotification*) -> u32 { return 0; };
            *classData = 1;
        });
        float4 rect{0, 0, 24576, 24576};
        AgentSetWorldRect(&rect);
        MissionCliSetMapForTest(1, 10);
        AvStartup();
        const Vec3 eye{0, 0, -1000}, target{0, 1000, 0};
        AvSetCamera(&eye, &target);
    }
    void TearDown() override {
        AvShutdown();
        AgentClearAll(true);
        CompositeDestroy();
        CompositeDataFree();
        ModelSetFadeTimeForTest(nullptr);
        for (HModel model : m_models)
            HandleClose(model);
        m_models.clear();
        if (m_device)
            GrDeviceFlush(m_device);
        ModelShutdown();
        ModelDefCacheClear();
        ChCliSetSendProcForTest(nullptr);
        AvMapSetServicesForTest(nullptr);
        FrameShutdown();
        EventContextClose();
        PropContextSet(nullptr);
        for (int i = 0; i < 8 && EventContextPump(m_context, 1000 + 16 * (i + 1)); ++i) {
        }
        FrameResetForTest();
        EvtTestSetCreateBinding(0);
        GrDeviceTest::TearDown();
        GrTransformResetForTest();
        if (m_archive) {
            HandleClose(m_archive);
        }
        std::filesystem::remove_all(m_folder);
    }

    static std::vector<std::vector<u32>>& Sends() {
        static std::vector<std::vector<u32>> s_sends;
        return s_sends;
    }
    // The target messages sent (193): {effective, secondary} each.
    static std::vector<std::pair<u32, u32>> TargetSends() {
        std::vector<std::pair<u32, u32>> out;
        for (const auto& words : Sends())
            if (words.size() >= 3 && words[0] == 0xc1)
                out.push_back({words[1], words[2]});
        return out;
    }

    // An agent in both worlds at (x, y) facing dir.
    void AddAgent(AgentId id, float x, float y, float2 dir = {1, 0}) {
        ASSERT_TRUE(SpawnTestAgent(id, AGENT_DEF_CHAR, 0, x, y, dir));
    }
    // Moves or turns an agent in both worlds at once.
    void PlaceAgent(AgentId id, float x, float y, float2 dir) {
        for (u32 world = 0; world < WORLD_COUNT; ++world) {
            CAgent* agent = AgFind(world, id);
            ASSERT_NE(agent, nullptr);
            agent->m_point.position = {x, y};
            agent->m_direction      = dir;
        }
    }
    // A test view over a new agent, registered with the manager.
    TestView* AddView(AgentId id, float x, float y, float2 dir = {1, 0}, float radius = 20, float height = 80) {
        AddAgent(id, x, y, dir);
        auto* view = new TestView(id, radius, height);
        ManagerAddAgent(view);
        return view;
    }

    // A model of our own: one geoset, one bone, the given sequences (key, start, end in 1/100000 s)
    // with events {time ticks, kind} on the first, action points {key, x, y, z}, bounds 0..2.
    struct SeqDesc {
        u32                                  key, start, end;
        std::vector<std::pair<float, u32>> events = {};  // {seconds, kind} of this sequence
    };
    struct PointDesc {
        u32   key;
        float x, y, z;
    };
    HModel MakeModel(const std::u16string& name, const std::vector<SeqDesc>& seqs,
                     const std::vector<std::pair<float, u32>>& events = {}, const std::vector<PointDesc>& points = {},
                     float radius = 30, float height = 90, u32 fileFlags = 0) {
        // Wound to face up (-z), as a model's top does: rays from above hit it, rays from below
        // meet its back and pass.
        const StubModel stub = MakeStubModel(name, {0, 0, 0, 0, 10, 0, 10, 0, 0}, {0, 1, 2});
        ModelGeometry*  geom = stub.geom;
        ModelSkeleton*  skel = stub.skel;
        for (const SeqDesc& d : seqs) {
            ModelSequence seq;
            seq.key = d.key, seq.start = d.start, seq.end = d.end;
            seq.firstEvent = (u32)skel->seqEvents.size();
            seq.eventCount = (u32)d.events.size();
            for (const auto& e : d.events)
                skel->seqEvents.push_back(ModelSeqEvent{e.first, e.second});
            skel->sequences.push_back(seq);
        }
        if (!events.empty() && !skel->sequences.empty()) {
            skel->sequences[0].eventCount = (u32)events.size();
            skel->sequences[0].firstEvent = (u32)skel->seqEvents.size();
            for (const auto& e : events)
                skel->seqEvents.push_back(ModelSeqEvent{e.first, e.second});
        }
        skel->m_seqCount = (u32)skel->sequences.size();
        for (const PointDesc& p : points) {
            ModelActionPointRec rec{p.key, {p.x, p.y, p.z}, 0, 0};
            const size_t        at = skel->actionPoints.size();
            skel->actionPoints.resize(at + sizeof(rec));
            std::memcpy(skel->actionPoints.data() + at, &rec, sizeof(rec));
        }
        for (auto& b : skel->bounds)
            b[0] = radius, b[1] = height, b[2] = 0;
        skel->fileFlags = fileFlags;
        ModelDefCacheAdd(geom);
        ModelDefCacheAdd(skel);
        const Vec3 origin{0, 0, 0};
        HModel     model = ModelCreate(ModelDesc{name.c_str(), &origin, 0, nullptr});
        m_models.push_back(model);
        return model;
    }

    // The composite data of one complete player (race 1, sex 0, profession 1) and its skeleton
    // model, as player character views need them.
    void LoadComposites() {
        static const auto files = PythonWriterFiles(VY_TEST_PEERS_DIR, "composite_writer", R"PY(
import model_writer as m
P = 1
row = {(P, 1): [1], (P, 3): [2], (P, 4): [3], (P, 5): [4], (P, 6): [5], (P, 11): [6], (P, 13): [7], (P, 9): [8]}
records = [w.Record(),
           w.Record(type=1, profession=P, files={0: 7000}),
           w.Record(type=3, profession=P, files={0: 7101}), w.Record(type=4, profession=P, files={0: 7102}),
           w.Record(type=5, profession=P, files={0: 7103}), w.Record(type=6, profession=P, files={0: 7104}),
           w.Record(type=11, profession=P, files={0: 7105}), w.Record(type=13, profession=P, files={0: 7107}),
           w.Record(type=9, profession=P, files={0: 7108})]
files['data'] = w.data_file([{}, row], records)
files['skeleton'] = m.container([(m.GEOMETRY_FILES, m.name_list(["t"])),
                                 (m.SKELETON, m.skeleton(bounds=[(0, 10.0, 72.0, 0.0)], flags=1)),
                                 (m.GEOMETRY, m.geometry())])
)PY");
        ASSERT_EQ(files.count("data"), 1u);
        PutFile(CONST_FILE_ID_COMPOSITE_DATA, 0, files.at("data"));
        PutFile(7000, 0, files.at("skeleton"));
        PutFile(7000, 2, files.at("skeleton"));
        ASSERT_EQ(CompositeLoadDataForTest(CONST_FILE_ID_COMPOSITE_DATA), COMPOSITE_DATA_LOADED);
    }
    void PutFile(u32 id, u32 stream, const std::vector<u8>& bytes) {
        HFile file = FileOpenStream(m_archive, id, stream, FILE_OPEN_WRITE, nullptr);
        ASSERT_NE(file, nullptr);
        FileWrite(file, bytes.data(), (u32)bytes.size());
        HandleClose(file);
    }

    EventContext*       m_context = nullptr;
    HArchive            m_archive = nullptr;
    std::string         m_folder;
    std::vector<HModel> m_models;
};

}  // namespace avtest
