// Model render batches: the bytes of the batches against a Python oracle that sorts and encodes
// the draw items by the record layouts and the batch rules on its own; random scenes against a
// comparator written from the sort table; no allocation in a repeated frame; the flag filters.
#include "Engine/Gr/GrRenderModelsPriv.h"

#include "Base/Os/MemStats.h"

#include "GrModelKit.h"
#include "Support/PythonOracle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

// Encodes the batch of a list of draw items: Python sorts them by the sort table and writes the
// records (pointers as 0). Each line of input is one item; the output is the hex of the batch.
const char* const s_batchOracle = R"PY(
import struct
ITEMS = [ITEMS_HERE]
PREVIOUS = [PREVIOUS_HERE]  # items of the call before, for calls that keep the nearest distances
KEEP = KEEP_HERE
UNSEEN_SHADER = {UNSEEN_SHADER_HERE}  # kept entries of ids the call before did not draw
UNSEEN_TEX = {UNSEEN_TEX_HERE}
SORT_TYPE = [0, 1, 1, 1] + [2] * 8 + [3] * 3 + [2, 2]

def nearest(items, key):
    out = {}
    for it in items:
        out[it[key]] = min(out.get(it[key], float('inf')), it['dist'])
    return out

if KEEP:
    shader_near = nearest(PREVIOUS, 'shader')
    tex_near = nearest(PREVIOUS, 'tex')
    for it in ITEMS:  # ids the call before did not draw keep what their entries hold
        shader_near.setdefault(it['shader'], UNSEEN_SHADER[it['shader']])
        tex_near.setdefault(it['tex'], UNSEEN_TEX[it['tex']])
else:
    shader_near = nearest(ITEMS, 'shader')
    tex_near = nearest(ITEMS, 'tex')

def order_key(it):
    t = SORT_TYPE[it['sort']]
    if t == 1:
        return (shader_near[it['shader']], it['shader'], tex_near[it['tex']], it['tex'], it['frustum'], it['model'],
                it['sub'])
    if t == 2:
        return (-it['dist'], it['shader'], it['tex'], it['frustum'], it['model'], it['sub'])
    return (it['shader'], it['tex'], it['frustum'], it['model'], it['sub'])

chain = []
for sort in range(1, 17):
    chain += sorted([it for it in ITEMS if it['sort'] == sort], key=order_key)

def rec(type_, fmt, *fields):
    body = struct.pack('<' + fmt, *fields)
    return struct.pack('<II', 8 + len(body), type_) + body

body = b''
last_shader = last_tex = None
group = 0
last_sort = 0
for it in chain:
    if it['shader'] != last_shader:
        body += rec(25, 'II', it['shader'], it['sflags'])
        last_shader = it['shader']
    if it['tex'] != last_tex:
        body += rec(22, 'If', it['tex'], tex_near[it['tex']])
        last_tex = it['tex']
    if it['sort'] != last_sort or SORT_TYPE[it['sort']] == 2:
        group += 1
    last_sort = it['sort']
    color = (it['color'] >> 1) & 0x7F7F7F7F if it['mflags'] & 0x2000 else it['color']
    body += rec(24, 'IIIIIIIIQI', it['model'], it['sub'], it['geo'], it['frustum'], it['mflags'], color, group,
                0, 0, it['consts'])
print(rec(21, 'II', 0, 16 + len(body)).hex() + body.hex())
)PY";

// Draw records equal in every sort key (consecutive, nothing between them, one frustum and order
// group) may come in any order: puts each such run in order of model and submodel.
void OrderEqualDraws(std::vector<u8>& batch) {
    std::vector<size_t> run;
    const auto flush = [&]() {
        std::vector<std::vector<u8>> draws;
        for (size_t at : run)
            draws.emplace_back(batch.begin() + at, batch.begin() + at + sizeof(DdiCmdDraw));
        std::sort(draws.begin(), draws.end(), [](const std::vector<u8>& a, const std::vector<u8>& b) {
            DdiCmdDraw x, y;
            std::memcpy(&x, a.data(), sizeof(x));
            std::memcpy(&y, b.data(), sizeof(y));
            return std::make_pair(x.modelId, x.submodel) < std::make_pair(y.modelId, y.submodel);
        });
        for (size_t i = 0; i < run.size(); ++i)
            std::copy(draws[i].begin(), draws[i].end(), batch.begin() + run[i]);
        run.clear();
    };
    for (size_t at = sizeof(DdiCmdDrawBatch); at < batch.size();) {
        DdiCmd hdr;
        std::memcpy(&hdr, &batch[at], sizeof(hdr));
        if (hdr.type == DDI_CMD_DRAW_GEOSET) {
            if (!run.empty()) {
                DdiCmdDraw x, y;
                std::memcpy(&x, &batch[run[0]], sizeof(x));
                std::memcpy(&y, &batch[at], sizeof(y));
                if (x.frustumId != y.frustumId || x.orderGroup != y.orderGroup)
                    flush();
            }
            run.push_back(at);
        } else {
            flush();
        }
        at += hdr.bytes;
    }
    flush();
}

std::string Hex(const u8* bytes, size_t count) {
    std::string out;
    char        two[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof(two), "%02x", bytes[i]);
        out += two;
    }
    return out;
}

std::string PyItem(const GrSubmodel& s) {
    std::ostringstream out;
    out.precision(9);
    out << "{'model': " << s.modelId << ", 'sub': " << s.index << ", 'geo': " << s.geosetId
        << ", 'frustum': " << s.frustumId << ", 'mflags': " << s.materialFlags << ", 'color': " << s.argbColor
        << ", 'shader': " << s.shaderId << ", 'sflags': " << s.shaderFlags << ", 'tex': " << s.textureSetId
        << ", 'sort': " << s.sortOrder << ", 'dist': " << s.distance << ", 'consts': " << s.constants.Count() << "},";
    return out.str();
}

class GrRenderModelsTest : public GrModelTest {
protected:
    // The draw batches the last flush carried, pointers masked.
    static std::vector<std::vector<u8>> Batches() {
        std::vector<std::vector<u8>> out;
        for (const GrRecordBlock& block : GrRecordGetBlocks())
            for (const DdiCmd* cmd : GrRecordRecords(block)) {
                if (cmd->type != DDI_CMD_DRAW_BATCH)
                    continue;
                const auto*     header = reinterpret_cast<const DdiCmdDrawBatch*>(cmd);
                const u8*       start  = reinterpret_cast<const u8*>(cmd);
                std::vector<u8> bytes(start, start + header->batchBytes);
                for (size_t at = 16; at + 8 <= bytes.size();) {
                    u32 size, type;
                    std::memcpy(&size, &bytes[at], 4);
                    std::memcpy(&type, &bytes[at + 4], 4);
                    if (type == DDI_CMD_DRAW_GEOSET || type == DDI_CMD_DRAW_DYNAMIC)
                        std::memset(&bytes[at + 40], 0, 8);
                    if (!size)
                        break;
                    at += size;
                }
                out.push_back(bytes);
            }
        return out;
    }
    // Renders the models once and compares the one batch with the oracle's.
    void CheckBatch(const std::vector<HGrModel>& models, u32 flags, const std::string& previous) {
        GrModelSetFrustumArray((u32)models.size(), models.data());
        GrRecordClearBlocks();
        GrDeviceRenderModels(m_device, (u32)models.size(), models.data(), flags);
        std::string items;
        for (HGrModel model : models)
            for (const GrSubmodel& s : Obj(model)->m_submodel)
                items += PyItem(s);
        GrDeviceFlush(m_device);
        std::vector<std::vector<u8>> batches = Batches();
        ASSERT_EQ(batches.size(), 1u);
        OrderEqualDraws(batches[0]);
        std::string script = s_batchOracle;
        script.replace(script.find("ITEMS_HERE"), 10, items);
        script.replace(script.find("PREVIOUS_HERE"), 13, previous);
        script.replace(script.find("KEEP_HERE"), 9, (flags & GR_RENDER_KEEP_DISTANCES) ? "True" : "False");
        // Entries of ids the call before did not draw: 0 when the table grew for them, else what
        // the last recomputation left (+infinity).
        std::string unseenShader, unseenTex;
        for (HGrModel model : models)
            for (const GrSubmodel& s : Obj(model)->m_submodel) {
                const auto value = [](float v) { return std::isinf(v) ? std::string("float('inf')") : std::to_string(v); };
                unseenShader += std::to_string(s.shaderId) + ": " + value(IGrRenderGetNearestShader(s.shaderId)) + ", ";
                unseenTex += std::to_string(s.textureSetId) + ": " + value(IGrRenderGetNearestTextureSet(s.textureSetId)) + ", ";
            }
        script.replace(script.find("UNSEEN_SHADER_HERE"), 18, unseenShader);
        script.replace(script.find("UNSEEN_TEX_HERE"), 15, unseenTex);
        const std::vector<std::string> lines = PythonOracleRun(script);
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(Hex(batches[0].data(), batches[0].size()), lines[0]);
        m_lastItems = items;
    }
    // A model of one triangle at depth z in front of the camera.
    HGrModel At(float z, HGrMaterial material, float x = 0) { return Model({Triangle(x, 0, z)}, {material}); }

    std::string m_lastItems;
};

TEST_F(GrRenderModelsTest, BatchBytesOfTheExamples) {
    struct Case {
        const char*        name;
        std::vector<u32>   sortOrders;  // per model, with its own or a shared material (below)
        std::vector<float> depths;
        bool               shareMaterial;
        u32                materialFlags;
    };
    const Case cases[] = {
        {"three back to front: groups 1, 2, 3", {5, 5, 5}, {30, 10, 20}, true, 0},
        {"three grouped: groups 1, 1, 1, one state and group", {2, 2, 2}, {30, 10, 20}, true, 0},
        {"order 2 then 3: groups 1, 2", {3, 2}, {10, 20}, false, 0},
        {"halved colour", {2, 2}, {10, 20}, false, GR_MATERIAL_HALF_COLOR},
        {"every sort type", {1, 12, 14, 4, 13, 1, 2, 15}, {40, 30, 20, 10, 50, 60, 70, 80}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HGrModel> models;
        HGrMaterial           shared = c.shareMaterial ? Material(c.materialFlags, c.sortOrders[0]) : nullptr;
        for (size_t i = 0; i < c.sortOrders.size(); ++i) {
            HGrMaterial m = shared ? shared : Material(c.materialFlags, c.sortOrders[i]);
            models.push_back(At(c.depths[i], m, (float)i * 0.1f));
        }
        const u32 color = 0xFF8844CC;
        for (HGrModel model : models)
            GrModelSetColor(model, &color);
        CheckBatch(models, 0, "");
    }
}

TEST_F(GrRenderModelsTest, KeptDistancesAreThoseOfThePreviousCall) {
    HGrMaterial near = Material(0, 2), fresh = Material(0, 2);
    HGrModel    first = At(10, near);
    CheckBatch({first}, 0, "");
    const std::string previous = m_lastItems;
    HGrModel          later    = At(50, near);
    HGrModel          other    = At(60, fresh);
    // The group of `near` carries 10 from the call before (not 50).
    CheckBatch({later, other}, GR_RENDER_KEEP_DISTANCES, previous);
    EXPECT_EQ(IGrRenderGetNearestTextureSet(Obj(later)->m_submodel[0].textureSetId),
              Obj(first)->m_submodel[0].distance);
}

TEST_F(GrRenderModelsTest, NothingVisibleQueuesNothing) {
    HGrModel hidden = At(10, Material(0, 2));
    HGrModel behind = At(-10, Material(0, 2));
    GrModelSetVisible(hidden, 0);
    std::vector<HGrModel> models = {hidden, behind};
    GrModelSetFrustumArray(2, models.data());
    GrRecordClearBlocks();
    GrDeviceRenderModels(m_device, 0, nullptr, 0);
    GrDeviceRenderModels(m_device, 2, models.data(), 0);
    EXPECT_EQ(IGrModelGetRenderListCount(m_id), 2u);
    GrDeviceFlush(m_device);
    EXPECT_TRUE(Batches().empty());
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, GR_PERIOD_CURRENT), 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_SUBMODELS, GR_PERIOD_CURRENT), 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_SUBMODELS_DRAWN, GR_PERIOD_CURRENT), 0u);
}

// The rule of each sort order, written from the table: true when a must come before b.
bool Before(const GrSubmodel* a, const GrSubmodel* b, const std::map<u32, float>& shaderNear,
            const std::map<u32, float>& texNear) {
    const u32 sort = a->sortOrder;
    const auto state = [](const GrSubmodel* x) { return std::make_tuple(x->shaderId, x->textureSetId, x->frustumId); };
    if (sort >= 1 && sort <= 3) {
        const auto key = [&](const GrSubmodel* x) {
            return std::make_tuple(shaderNear.at(x->shaderId), x->shaderId, texNear.at(x->textureSetId), x->textureSetId,
                                   x->frustumId);
        };
        return key(a) < key(b);
    }
    if (sort >= 12 && sort <= 14)
        return state(a) < state(b);
    const auto key = [&](const GrSubmodel* x) { return std::make_tuple(-x->distance, state(x)); };
    return key(a) < key(b);
}

TEST_F(GrRenderModelsTest, RandomScenes) {
    std::mt19937 rng(2024);
    const auto   pick = [&](u32 n) { return (u32)std::uniform_int_distribution<u32>(0, n - 1)(rng); };
    // A pool of materials: sort orders 1-16, some sharing textures or flags.
    std::vector<HGrMaterial> pool;
    for (u32 i = 0; i < 24; ++i) {
        const u32 sort  = 1 + pick(16);
        const u32 flags = pick(3) == 0 ? GR_MATERIAL_NO_DEPTH_WRITE : 0;
        pool.push_back(i >= 8 && pick(2) ? MaterialOnTexture(pick(8), flags, sort) : Material(flags, sort));
    }
    u64 allocations = 0;
    u32 totalDrawn = 0, totalBatches = 0;
    for (u32 scene = 0; scene < 1000; ++scene) {
        SCOPED_TRACE(scene);
        std::vector<HGrModel> models;
        const u32             modelCount = 1 + pick(6);
        for (u32 m = 0; m < modelCount; ++m) {
            const u32                n = 1 + pick(3);
            std::vector<HGrGeoset>   geometry;
            std::vector<HGrMaterial> materials;
            for (u32 i = 0; i < n; ++i) {
                const bool behind = pick(5) == 0;
                geometry.push_back(Triangle((float)pick(20) - 10, (float)pick(20) - 10,
                                            behind ? -50.0f : 20.0f + (float)pick(400), 1.0f));
                materials.push_back(pool[pick((u32)pool.size())]);
            }
            HGrModel model = Model(geometry, materials);
            for (u32 i = 0; i < n; ++i)
                if (pick(6) == 0)
                    GrModelSetSubmodelVisible(model, i, 0);
            models.push_back(model);
        }
        GrModelSetFrustumArray(modelCount, models.data());
        const u32 flagChoices[] = {0, 0, GR_RENDER_ONLY_LAST_SORT, GR_RENDER_ONLY_OPAQUE, GR_RENDER_SKIP_OPAQUE};
        const u32 flags         = flagChoices[pick(5)];
        GrRecordClearBlocks();
        GrDeviceRenderModels(m_device, modelCount, models.data(), flags);

        // What must be drawn: visible, in front, passing the flags.
        std::multiset<std::pair<u32, u32>> expected;
        for (HGrModel model : models)
            for (const GrSubmodel& s : Obj(model)->m_submodel) {
                const bool front  = s.bound.center.z > 0;
                const bool opaque = s.sortOrder >= 1 && s.sortOrder <= 3;
                bool       pass   = (flags & GR_RENDER_ONLY_LAST_SORT) ? s.sortOrder == 16 : s.sortOrder != 16;
                pass              = pass && !((flags & GR_RENDER_ONLY_OPAQUE) && !opaque);
                pass              = pass && !((flags & GR_RENDER_SKIP_OPAQUE) && opaque);
                if (s.visible && front && pass)
                    expected.insert({s.modelId, s.index});
            }
        // The buckets: each sorted by its rule, with nearest distances computed here.
        std::map<u32, float> shaderNear, texNear;
        std::vector<const GrSubmodel*> chain;
        for (u32 b = 1; b < GR_SORTS; ++b)
            for (const GrSubmodel* s : IGrRenderGetBucket(b)) {
                EXPECT_EQ(s->sortOrder, b);
                chain.push_back(s);
                shaderNear[s->shaderId] = std::min(shaderNear.count(s->shaderId) ? shaderNear[s->shaderId] : INFINITY,
                                                   s->distance);
                texNear[s->textureSetId] =
                    std::min(texNear.count(s->textureSetId) ? texNear[s->textureSetId] : INFINITY, s->distance);
            }
        EXPECT_TRUE(IGrRenderGetBucket(0).Count() == 0);
        for (size_t i = 1; i < chain.size(); ++i)
            if (chain[i - 1]->sortOrder == chain[i]->sortOrder) {
                EXPECT_FALSE(Before(chain[i], chain[i - 1], shaderNear, texNear)) << "item " << i;
            }
        // The draw records: the chain, once each, buckets ascending.
        const u32 renderedBefore = (u32)chain.size();
        GrDeviceFlush(m_device);
        std::multiset<std::pair<u32, u32>> drawn;
        std::vector<std::pair<u32, u32>>   order;
        for (const std::vector<u8>& batch : Batches())
            for (size_t at = 16; at < batch.size();) {
                DdiCmdDraw draw;
                std::memcpy(&draw, &batch[at], std::min(sizeof(draw), batch.size() - at));
                if (draw.hdr.type == DDI_CMD_DRAW_GEOSET) {
                    drawn.insert({draw.modelId, draw.submodel});
                    order.push_back({draw.modelId, draw.submodel});
                }
                at += draw.hdr.bytes;
            }
        EXPECT_EQ(drawn, expected);
        ASSERT_EQ(order.size(), renderedBefore);
        totalDrawn += (u32)order.size();
        totalBatches += (u32)Batches().size();
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], std::make_pair(chain[i]->modelId, chain[i]->index));

        // The same scene again allocates nothing.
        if (scene % 50 == 0) {
            GrModelSetFrustumArray(modelCount, models.data());
            GrDeviceRenderModels(m_device, modelCount, models.data(), flags);
            GrDeviceFlush(m_device);
            const u64 before = MemGetAllocCount();
            GrDeviceRenderModels(m_device, modelCount, models.data(), flags);
            allocations += MemGetAllocCount() - before;
            GrDeviceFlush(m_device);
        }
        for (HGrModel model : models) {
            HandleClose(model);
            m_models.erase(std::find(m_models.begin(), m_models.end(), model));
        }
        for (HGrGeoset set : m_sets)
            HandleClose(set);
        m_sets.clear();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_GT(totalDrawn, 2000u);  // the scenes were not all empty
    EXPECT_GT(totalBatches, 500u);
}

TEST_F(GrRenderModelsTest, QuicksortAgreesWithTheComparatorOnEveryShape) {
    // Equal keys, ascending, descending and random runs through the bucket sort.
    std::mt19937               rng(7);
    std::vector<GrSubmodel>    items(300);
    for (u32 shape = 0; shape < 4; ++shape)
        for (u32 n : {0u, 1u, 2u, 3u, 17u, 300u}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " n " << n);
            std::vector<GrSubmodel*> ptrs;
            for (u32 i = 0; i < n; ++i) {
                GrSubmodel& s = items[i];
                s.sortOrder   = 12;
                s.shaderId    = shape == 0 ? 1 : shape == 1 ? i : shape == 2 ? n - i : rng() % 5;
                s.textureSetId = rng() % 3;
                s.frustumId    = rng() % 2;
                ptrs.push_back(&s);
            }
            IGrRenderSort(ptrs.data(), n, IGrRenderGetComparator(12));
            for (u32 i = 1; i < n; ++i) {
                EXPECT_FALSE(IGrRenderGetComparator(12)(ptrs[i], ptrs[i - 1]));
            }
        }
    EXPECT_DEATH(IGrRenderGetComparator(0), "No valid case for switch variable");
}

}  // namespace
