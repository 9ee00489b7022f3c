// Model render batches: the bytes of the batches and their light records against a Python oracle
// that sorts, lights and encodes the draw items by the record layouts, the batch rules and the
// light slots' rules on its own; random scenes against a comparator written from the sort table;
// no allocation in a repeated frame; the flag filters.
#include "Engine/Gr/GrRenderModelsPriv.h"

#include "Base/Os/MemStats.h"

#include "GrModelKit.h"
#include "Support/PythonOracle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

namespace {

// Encodes the batches of a list of draw items: Python sorts them by the sort table, gives the lit
// ones the slots of their zones' lights (a batch ends before an item whose lights no longer fit)
// and writes the SET_LIGHT records of each batch before it and the batch's records (pointers as
// 0). The output is the hex of the whole stream.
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

# Lights: 32 slots in use order (head: next to reuse), each light remembering its last slot (0 when
# new). A light that owns its slot keeps it; else it takes its last slot when free and not used by
# the batch, or the first slot of the order the batch does not use, and is sent (SET_LIGHT).
NONE = 0xFFFFFFFF
INF = float('inf')
order = SLOT_ORDER_HERE
owner = [None] * 32

class Light:
    def __init__(self, type_, rgb):
        self.type, self.rgb, self.slot = type_, rgb, 0

# Per zone its lights in creation order; directional lights are linked at the head of the zone's
# list, omni lights at its tail.
zones = []
for made in [ZONES_HERE]:
    listed = []
    for type_, r, g, b in made:
        light = Light(type_, (r, g, b))
        listed = [light] + listed if type_ == 0 else listed + [light]
    zones.append(listed)

def take(light, used, sent):
    s = light.slot
    if owner[s] is light:
        order.remove(s)
        order.append(s)
        return s
    if owner[s] is not None or used >> s & 1:
        free = [x for x in order if not used >> x & 1]
        if not free:
            return None
        s = free[0]
    owner[s] = light
    order.remove(s)
    order.append(s)
    light.slot = s
    r, g, b = (c / 255 for c in light.rgb)
    sent.append(rec(29, 'II3f3f3fff', s, light.type, b, g, r, 0, 0, 0, 0, 0, 0, INF, INF))
    return s

DEBUG = DEBUG_HERE  # a debug layer on the device lights every item that has normals

def lit(it):
    return (DEBUG or it['sflags'] & 0x80000) and (it['dyn'] == NONE or it['fvf'] & 0x4)

stream = b''
first = 0
while first < len(chain):
    used = 0
    sent = []
    end = first
    while end < len(chain):
        it = chain[end]
        it['mask'] = 0
        ok = True
        if lit(it) and it['zone'] is not None:
            for light in zones[it['zone']]:
                s = take(light, used, sent)
                if s is None:
                    ok = False
                    break
                it['mask'] |= 1 << s
                used |= 1 << s
        if not ok and end != first:
            break
        end += 1
    body = b''
    last_shader = last_tex = None
    group = 0
    last_sort = 0
    for it in chain[first:end]:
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
        dynamic = it['dyn'] != NONE
        body += rec(23 if dynamic else 24, 'IIIIIIIIQI', it['model'], it['sub'], it['dyn'] if dynamic else it['geo'],
                    it['frustum'], it['mflags'], color, group, it['mask'], 0, it['consts'])
    stream += b''.join(sent) + rec(21, 'II', 0, 16 + len(body)) + body
    first = end
print(stream.hex())
)PY";

// Draw records equal in every sort key (consecutive, nothing between them, one frustum and order
// group) may come in any order: puts each such run in order of model and submodel.
void OrderEqualDraws(std::vector<u8>& batch) {
    // Byte offsets of the draws in the current run. Draw records have one size, so sorted copies
    // can go back to these same offsets without moving anything else.
    std::vector<size_t> run;
    // Copies the draws out, sorts the copies and writes them back. Sorting through copies is
    // needed because the targets are the places the records came from.
    const auto flush = [&]() {
        std::vector<std::vector<u8>> draws;
        for (size_t at : run)
            draws.emplace_back(batch.begin() + at, batch.begin() + at + sizeof(DdiCmdDraw));
        // Model, then submodel, is also how the oracle's order_key ends, so both sides settle ties
        // alike. The records are copied into structs because a byte vector gives no alignment for
        // DdiCmdDraw.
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
        // Any other record ends the run, dynamic draws included. State and texture group records
        // apply to the draws behind them, so a draw must not move across one.
        if (hdr.type == DDI_CMD_DRAW_GEOSET) {
            if (!run.empty()) {
                DdiCmdDraw x, y;
                std::memcpy(&x, &batch[run[0]], sizeof(x));
                std::memcpy(&y, &batch[at], sizeof(y));
                // Comparing with the first draw of the run is enough, since the members all share
                // its frustum and order group. Back-to-front items each get an order group of
                // their own, so their order is never touched and a wrong depth order still shows.
                if (x.frustumId != y.frustumId || x.orderGroup != y.orderGroup)
                    flush();
            }
            run.push_back(at);
        } else {
            flush();
        }
        at += hdr.bytes;
    }
    // The last run has no record after it that would end it.
    flush();
}

// Writes two lower-case digits per byte without separators, the form in which Python's bytes.hex()
// prints the oracle's stream.
std::string RenderModelsHex(const u8* bytes, size_t count) {
    std::string out;
    char        two[3];
    for (size_t i = 0; i < count; ++i) {
        std::snprintf(two, sizeof(two), "%02x", bytes[i]);
        out += two;
    }
    return out;
}

// An item for the oracle; zone is the index of the model's light zone in the oracle's zones.
std::string PyItem(const GrSubmodel& s, int zone) {
    std::ostringstream out;
    // Nine significant digits bring a float back to the same 32-bit value, so Python sorts by and
    // packs the exact distances the engine used.
    out.precision(9);
    // The result is a Python dict literal with a trailing comma, so items can simply be strung
    // together inside the oracle's list. The fvf is 0 without dynamic geometry; the oracle looks
    // at it just for items whose 'dyn' is set.
    out << "{'model': " << s.modelId << ", 'sub': " << s.index << ", 'geo': " << s.geosetId
        << ", 'dyn': " << s.dynamicId << ", 'fvf': " << (s.dynamic ? s.dynamic->GetFvf() : 0)
        << ", 'zone': " << (zone < 0 ? std::string("None") : std::to_string(zone))
        << ", 'frustum': " << s.frustumId << ", 'mflags': " << s.materialFlags << ", 'color': " << s.argbColor
        << ", 'shader': " << s.shaderId << ", 'sflags': " << s.shaderFlags << ", 'tex': " << s.textureSetId
        << ", 'sort': " << s.sortOrder << ", 'dist': " << s.distance << ", 'consts': " << s.constants.Count() << "},";
    return out.str();
}

// Renders models on the recording device and compares the recorded bytes with the oracle's.
// CheckBatch does the whole round: it notes the slot order, renders, describes the submodels
// through PyItem, flushes and runs the script. Lights the oracle has to know about must be made
// through LitZone, because a zone missing from m_zoneLights is described as no zone at all.
class GrRenderModelsTest : public GrModelTest {
protected:
    // A draw batch with the constants pointers of its draw records masked.
    static std::vector<u8> MaskedBatch(const DdiCmd* cmd) {
        // batchBytes covers the batch header and the records behind it, while the header's own
        // size field stays at 16. The whole batch is copied, so the recorder's block is not
        // altered by the masking.
        const auto*     header = DdiAs<DdiCmdDrawBatch>(cmd);
        const u8*       start  = reinterpret_cast<const u8*>(cmd);
        std::vector<u8> bytes(start, start + header->batchBytes);
        for (size_t at = 16; at + 8 <= bytes.size();) {
            u32 size, type;
            std::memcpy(&size, &bytes[at], 4);
            std::memcpy(&type, &bytes[at + 4], 4);
            // The pointer lies behind the 8-byte record header and eight 32-bit fields: 8 + 8 * 4
            // = 40. Its value changes from run to run and the oracle writes 0 there. The constant
            // count behind it stays and is compared.
            if (type == DDI_CMD_DRAW_GEOSET || type == DDI_CMD_DRAW_DYNAMIC)
                std::memset(&bytes[at + 40], 0, 8);
            // A record of size 0 would keep the walk on the same spot for ever.
            if (!size)
                break;
            at += size;
        }
        return bytes;
    }
    // The draw batches the last flush carried, pointers masked.
    static std::vector<std::vector<u8>> Batches() {
        // Equal draws are left in the order they were recorded, unlike in Stream, so a caller can
        // check the exact sequence.
        std::vector<std::vector<u8>> out;
        for (const GrRecordBlock& block : GrRecordGetBlocks())
            for (const DdiCmd* cmd : GrRecordRecords(block))
                if (cmd->type == DDI_CMD_DRAW_BATCH)
                    out.push_back(MaskedBatch(cmd));
        return out;
    }
    // The light records and draw batches the last flush carried, in their order; draws equal in
    // every key in model order.
    static std::vector<u8> Stream() {
        // Commands other than lights and batches are dropped, as the oracle produces none. The
        // relative order of the two kinds is kept, because a batch's lights have to be set before
        // it draws.
        std::vector<u8> out;
        for (const GrRecordBlock& block : GrRecordGetBlocks())
            for (const DdiCmd* cmd : GrRecordRecords(block)) {
                if (cmd->type == DDI_CMD_SET_LIGHT) {
                    const u8* start = reinterpret_cast<const u8*>(cmd);
                    out.insert(out.end(), start, start + cmd->bytes);
                } else if (cmd->type == DDI_CMD_DRAW_BATCH) {
                    std::vector<u8> batch = MaskedBatch(cmd);
                    // The sort may leave items with equal keys in any order, so they are put in
                    // the oracle's order before the bytes are compared.
                    OrderEqualDraws(batch);
                    out.insert(out.end(), batch.begin(), batch.end());
                }
            }
        return out;
    }
    // An exclusive zone of directional lights of distinct colours, known to the oracle.
    HGrLightZone LitZone(u32 lights) {
        HGrLightZone zone = Zone();
        std::string  made;
        for (u32 i = 0; i < lights; ++i) {
            // Numbers the lights by how many the fixture already keeps, so colours go on changing
            // from zone to zone. The casts wrap at 256: light 60 gets red 255 - 300 = -45, stored
            // as 211. As 5 is odd, red does not repeat within 256 lights.
            const u32 n = (u32)m_lights.size();
            const u8  r = (u8)(255 - n * 5), g = (u8)(n * 7), b = (u8)(n * 11 + 3);
            Light(zone, r, g, b);
            // The leading 0 is the type the oracle treats as directional; it links such a light at
            // the head of the zone's list. The wrapped bytes are written, not the formulas, so
            // both sides hold the same colour.
            made += "(0, " + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + "), ";
        }
        // The position in this vector is the zone number that PyItem writes, and the texts are
        // joined in the same order to form the oracle's zones.
        m_zoneLights.push_back({IGrLightZoneFromHandle(zone), "[" + made + "], "});
        return zone;
    }
    // Renders the models once and compares the light records and batches with the oracle's.
    void CheckBatch(const std::vector<HGrModel>& models, u32 flags, const std::string& previous) {
        GrModelSetFrustumArray((u32)models.size(), models.data());
        u32 slots[GR_LIGHT_SLOTS];
        // Must be read before rendering. Giving lights their slots changes the use order, and the
        // oracle replays those moves from the order at the start.
        GrLightGetSlotOrder(slots);
        std::string order = "[";
        for (u32 slot : slots)
            order += std::to_string(slot) + ", ";
        GrRecordClearBlocks();
        GrDeviceRenderModels(m_device, (u32)models.size(), models.data(), flags);
        std::string items, zones;
        for (const auto& [zone, lights] : m_zoneLights)
            zones += lights;
        for (HGrModel model : models) {
            // A model whose zone is not among the recorded ones keeps -1, which PyItem turns into
            // None, and the oracle leaves it unlit.
            int zone = -1;
            for (size_t z = 0; z < m_zoneLights.size(); ++z)
                if (m_zoneLights[z].first == Obj(model)->m_lightZone)
                    zone = (int)z;
            for (const GrSubmodel& s : Obj(model)->m_submodel)
                items += PyItem(s, zone);
        }
        GrDeviceFlush(m_device);
        const std::vector<u8> stream = Stream();
        // Without this, a frame that drew nothing could fail just as a puzzling difference of two
        // hex strings.
        ASSERT_FALSE(Batches().empty());
        std::string script = s_batchOracle;
        // Each placeholder occurs once in the script, and the number is its length, so renaming
        // one means changing both. If a placeholder is not found, replace throws instead of
        // running a half-filled script.
        script.replace(script.find("SLOT_ORDER_HERE"), 15, order + "]");
        script.replace(script.find("ZONES_HERE"), 10, zones);
        // From debug mode 2 on the oracle lights items by their normals alone, without asking for
        // the diffuse colour flag.
        script.replace(script.find("DEBUG_HERE"), 10, GrDeviceGetDebugMode(m_device) >= 2 ? "True" : "False");
        script.replace(script.find("ITEMS_HERE"), 10, items);
        script.replace(script.find("PREVIOUS_HERE"), 13, previous);
        script.replace(script.find("KEEP_HERE"), 9, (flags & GR_RENDER_KEEP_DISTANCES) ? "True" : "False");
        // Entries of ids the call before did not draw: 0 when the table grew for them, else what
        // the last recomputation left (+infinity).
        std::string unseenShader, unseenTex;
        for (HGrModel model : models)
            for (const GrSubmodel& s : Obj(model)->m_submodel) {
                // Python has no literal for infinity, hence the float('inf') text.
                const auto value = [](float v) { return std::isinf(v) ? std::string("float('inf')") : std::to_string(v); };
                // An id shared by several submodels is written more than once. That does no harm:
                // the entries are equal and a dict literal keeps the last. The oracle reads these
                // values when distances are kept, and then just for ids missing from the previous
                // items.
                unseenShader += std::to_string(s.shaderId) + ": " + value(IGrRenderGetNearestShader(s.shaderId)) + ", ";
                unseenTex += std::to_string(s.textureSetId) + ": " + value(IGrRenderGetNearestTextureSet(s.textureSetId)) + ", ";
            }
        script.replace(script.find("UNSEEN_SHADER_HERE"), 18, unseenShader);
        script.replace(script.find("UNSEEN_TEX_HERE"), 15, unseenTex);
        const std::vector<std::string> lines = PythonOracleRun(script);
        // The script prints exactly one line, the hex of the stream. Any other number of lines
        // means it did not run through.
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        EXPECT_EQ(RenderModelsHex(stream.data(), stream.size()), lines[0]);
        // Saved for a following call that keeps distances: its oracle needs these items as
        // PREVIOUS.
        m_lastItems = items;
    }
    // A model of one triangle at depth z in front of the camera.
    HGrModel At(float z, HGrMaterial material, float x = 0) { return Model({Triangle(x, 0, z)}, {material}); }

    // Items of the latest CheckBatch as Python text. The next call overwrites it, so a test that
    // needs it later has to copy it.
    std::string m_lastItems;
    std::vector<std::pair<CIGrLightZone*, std::string>> m_zoneLights;  // the oracle's zones
};

TEST_F(GrRenderModelsTest, BatchBytesOfTheExamples) {
    struct Case {
        const char*        name;
        std::vector<u32>   sortOrders;  // per model, with its own or a shared material (below)
        std::vector<float> depths;
        bool               shareMaterial;
        u32                materialFlags;
        u32                lightsPerModel = 0;  // each model in its own zone of that many lights
        const char*        geometry       = "";  // per model: g geometry set (default), d dynamic
                                                 // with normals, n dynamic without
        u32                debugMode      = 0;
    };
    constexpr u32 DIFFUSE = GR_MATERIAL_USES_DIFFUSE;
    // The light counts are chosen against the 32 slots. With 10 lights per model three models take
    // 30 and the fourth finds 2 free; with 12, two take 24 and the third finds 8. In the oracle
    // the item that does not fit still takes the free slots before it fails, so those lights are
    // sent ahead of the batch that closes without it.
    const Case cases[] = {
        {"three back to front: groups 1, 2, 3", {5, 5, 5}, {30, 10, 20}, true, 0},
        {"three grouped: groups 1, 1, 1, one state and group", {2, 2, 2}, {30, 10, 20}, true, 0},
        {"order 2 then 3: groups 1, 2", {3, 2}, {10, 20}, false, 0},
        {"halved colour", {2, 2}, {10, 20}, false, GR_MATERIAL_HALF_COLOR},
        {"every sort type", {1, 12, 14, 4, 13, 1, 2, 15}, {40, 30, 20, 10, 50, 60, 70, 80}, false, 0},
        {"lights running out at the fourth item reopen with STATE and GROUP", {5, 5, 5, 5}, {40, 30, 20, 10}, true,
         DIFFUSE, 10},
        {"lit: geometry sets and dynamic geometry with normals; unlit without normals", {5, 5, 5, 5},
         {40, 30, 20, 10}, false, DIFFUSE, 3, "gdng"},
        {"lights running out in a grouped bucket: the third item opens the next batch", {2, 2, 2}, {10, 20, 30},
         false, DIFFUSE, 12, "gdg"},
        {"materials without the diffuse colour are not lit", {5, 5}, {20, 10}, false, 0, 3, "gd"},
        {"a debug layer lights them, but not geometry without normals", {5, 5, 5}, {30, 20, 10}, false, 0, 3, "gdn",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GrDeviceSetDebugMode(m_device, c.debugMode);
        std::vector<HGrModel> models;
        // A shared material takes the first model's sort order, so the cases that share one list
        // the same order for each model.
        HGrMaterial           shared = c.shareMaterial ? Material(c.materialFlags, c.sortOrders[0]) : nullptr;
        for (size_t i = 0; i < c.sortOrders.size(); ++i) {
            HGrMaterial m    = shared ? shared : Material(c.materialFlags, c.sortOrders[i]);
            // A geometry string shorter than the model list leaves the remaining models with
            // ordinary geometry sets.
            const char  kind = i < std::strlen(c.geometry) ? c.geometry[i] : 'g';
            const float x    = (float)i * 0.1f;
            // Both d and n build dynamic geometry; they differ in the normals, which decide
            // whether such an item can be lit.
            models.push_back(kind == 'g' ? At(c.depths[i], m, x)
                                         : Model({Dynamic(x, 0, c.depths[i], kind == 'd')}, {m}));
            if (c.lightsPerModel) {
                // A zone per model means no two items share a light, so the slots needed simply
                // add up.
                HGrLightZone zone = LitZone(c.lightsPerModel);
                GrModelSetLightZone(1, &models.back(), zone);
            }
        }
        // Channels with their low bit set and clear make the halving visible. Shifted right by one
        // this is 0x7FC42266, and the mask 0x7F7F7F7F removes the bit that red spills into green,
        // giving 0x7F442266.
        const u32 color = 0xFF8844CC;
        for (HGrModel model : models)
            GrModelSetColor(model, &color);
        CheckBatch(models, 0, "");
    }
    GrDeviceSetDebugMode(m_device, 0);
}

TEST_F(GrRenderModelsTest, KeptDistancesAreThoseOfThePreviousCall) {
    HGrMaterial near = Material(0, 2), fresh = Material(0, 2);
    HGrModel    first = At(10, near);
    CheckBatch({first}, 0, "");
    // A copy, because the second CheckBatch replaces m_lastItems after its own comparison.
    const std::string previous = m_lastItems;
    HGrModel          later    = At(50, near);
    // Its material was not drawn by the first call, so the oracle finds no distance among the
    // previous items and takes the table's entry instead.
    HGrModel          other    = At(60, fresh);
    // The group of `near` carries 10 from the call before (not 50).
    CheckBatch({later, other}, GR_RENDER_KEEP_DISTANCES, previous);
    // Checks the table directly as well: the farther model must not have replaced the distance
    // left by the first one.
    EXPECT_EQ(IGrRenderGetNearestTextureSet(Obj(later)->m_submodel[0].textureSetId),
              Obj(first)->m_submodel[0].distance);
}

// The constants of every draw as a back end reads them while it executes the batches.
std::vector<std::vector<GrModelConstant>> s_executedConstants;

// Observer that runs while the back end executes the commands, which is when the constants
// pointers are meant to be read. It copies the constants, so the test can look at them after the
// flush without relying on the pointers.
void ReadDrawConstants(u32, const DdiCmd* cmd) {
    if (cmd->type != DDI_CMD_DRAW_BATCH)
        return;
    const u8* start = reinterpret_cast<const u8*>(cmd);
    const u32 bytes = DdiAs<DdiCmdDrawBatch>(cmd)->batchBytes;
    // Steps from record to record by their stated sizes. Headers and draws are copied out because
    // records inside a batch need not be aligned for their structs.
    for (u32 at = sizeof(DdiCmdDrawBatch); at + sizeof(DdiCmd) <= bytes;) {
        DdiCmd record;
        std::memcpy(&record, start + at, sizeof record);
        // Both kinds of draw use the DdiCmdDraw layout, so one branch reads the constants of
        // either.
        if (record.type == DDI_CMD_DRAW_GEOSET || record.type == DDI_CMD_DRAW_DYNAMIC) {
            DdiCmdDraw draw;
            std::memcpy(&draw, start + at, sizeof draw);
            const auto* constants = static_cast<const GrModelConstant*>(draw.constants);
            s_executedConstants.emplace_back(constants, constants + draw.constantCount);
        }
        if (!record.bytes)
            break;
        at += record.bytes;
    }
}

// Flushes the device with the constants of its draws read into s_executedConstants.
void FlushReadingConstants(HGrDevice device) {
    s_executedConstants.clear();
    // Installed for this one flush and removed afterwards; a later flush would otherwise go on
    // adding to the list.
    GrRecordSetObserver(ReadDrawConstants);
    GrDeviceFlush(device);
    GrRecordSetObserver(nullptr);
}

// A draw carries the constants its model had when it was queued: a change before the flush (a
// value rewritten, keys added that move the model's array) reaches neither what the back end
// reads nor freed memory.
TEST_F(GrRenderModelsTest, DrawsKeepTheConstantsTheyWereQueuedWith) {
    HGrModel model = At(10, Material(0, 2));
    GrModelSetFrustum(model);
    const float queued[4] = {1, 2, 3, 4};
    GrModelSetSubmodelConstant(model, 0, 7, queued);
    GrDeviceRenderModels(m_device, 1, &model, 0);
    const float later[4] = {5, 6, 7, 8};
    GrModelSetSubmodelConstant(model, 0, 7, later);
    // Adds 64 keys, 100 to 163. Together with key 7 the model then holds 65 constants, more than a
    // small array is likely to take without moving.
    for (u32 key = 100; key < 164; ++key)
        GrModelSetSubmodelConstant(model, 0, key, later);
    FlushReadingConstants(m_device);
    ASSERT_EQ(s_executedConstants.size(), 1u);
    // One constant, not 65: the count belongs to the moment of queuing just as the values do.
    ASSERT_EQ(s_executedConstants[0].size(), 1u);
    EXPECT_EQ(s_executedConstants[0][0].key, 7u);
    EXPECT_EQ(std::vector<float>(s_executedConstants[0][0].value, s_executedConstants[0][0].value + 4),
              std::vector<float>(queued, queued + 4));
    // The next frame draws the model's constants as they are now.
    GrDeviceRenderModels(m_device, 1, &model, 0);
    FlushReadingConstants(m_device);
    ASSERT_EQ(s_executedConstants.size(), 1u);
    // Rendering again takes a new copy, now with the 64 added keys and the rewritten value of key
    // 7 in front.
    ASSERT_EQ(s_executedConstants[0].size(), 65u);
    EXPECT_EQ(s_executedConstants[0][0].value[0], 5.0f);
}

TEST_F(GrRenderModelsTest, NothingVisibleQueuesNothing) {
    // The two models are left out for different reasons: this one lies in view but is switched
    // off, the other is switched on but lies behind the camera.
    HGrModel hidden = At(10, Material(0, 2));
    HGrModel behind = At(-10, Material(0, 2));
    GrModelSetVisible(hidden, 0);
    std::vector<HGrModel> models = {hidden, behind};
    GrModelSetFrustumArray(2, models.data());
    GrRecordClearBlocks();
    // A call with no models may pass a null array. It still counts as a render call, which is why
    // the counter below reads 2.
    GrDeviceRenderModels(m_device, 0, nullptr, 0);
    GrDeviceRenderModels(m_device, 2, models.data(), 0);
    // Both models are entered in the render list although neither draws anything.
    EXPECT_EQ(IGrModelGetRenderListCount(m_id), 2u);
    GrDeviceFlush(m_device);
    EXPECT_TRUE(Batches().empty());
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_RENDER_CALLS, GR_PERIOD_CURRENT), 2u);
    // Submodels are counted when they are looked at, before visibility decides, so this is 2 while
    // the drawn count is 0.
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_SUBMODELS, GR_PERIOD_CURRENT), 2u);
    EXPECT_EQ(GrPerfGetCounter(GR_COUNTER_SUBMODELS_DRAWN, GR_PERIOD_CURRENT), 0u);
}

// The rule of each sort order, written from the table: true when a must come before b.
bool Before(const GrSubmodel* a, const GrSubmodel* b, const std::map<u32, float>& shaderNear,
            const std::map<u32, float>& texNear) {
    // The rule is picked from a alone, so both items must have the same sort order. Model and
    // submodel are no part of the keys: for a tie the function is false both ways, and either
    // order is accepted.
    const u32 sort = a->sortOrder;
    const auto state = [](const GrSubmodel* x) { return std::make_tuple(x->shaderId, x->textureSetId, x->frustumId); };
    if (sort >= 1 && sort <= 3) {
        const auto key = [&](const GrSubmodel* x) {
            // The nearest distance puts the closest shader first, and the id behind it keeps items
            // of one shader together when two shaders are equally near. Texture sets repeat the
            // pattern inside a shader.
            return std::make_tuple(shaderNear.at(x->shaderId), x->shaderId, texNear.at(x->textureSetId), x->textureSetId,
                                   x->frustumId);
        };
        return key(a) < key(b);
    }
    if (sort >= 12 && sort <= 14)
        return state(a) < state(b);
    // Negating the distance makes the ascending comparison run back to front: 50 comes before 20
    // because -50 < -20. The state breaks ties of equal depth.
    const auto key = [&](const GrSubmodel* x) { return std::make_tuple(-x->distance, state(x)); };
    return key(a) < key(b);
}

TEST_F(GrRenderModelsTest, RandomScenes) {
    // A fixed seed gives the same scenes on each run with one standard library, so a scene number
    // from a failure trace can be replayed. Adding or removing a pick changes the scenes after it.
    std::mt19937 rng(2024);
    const auto   pick = [&](u32 n) { return (u32)std::uniform_int_distribution<u32>(0, n - 1)(rng); };
    // A pool of materials: sort orders 1-16, some sharing textures or flags.
    std::vector<HGrMaterial> pool;
    for (u32 i = 0; i < 24; ++i) {
        const u32 sort  = 1 + pick(16);
        const u32 flags = pick(3) == 0 ? GR_MATERIAL_NO_DEPTH_WRITE : 0;
        // The first 8 materials each create a texture, so the indices 0 to 7 are valid when later
        // ones share. From the ninth on about half reuse one of them, which makes different
        // materials meet in one texture set.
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
                // About one triangle in five goes behind the camera at z = -50; the rest lie
                // between 20 and 419, inside the depth of 1000.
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
        // No flag is listed twice, so about two scenes in five run unfiltered.
        const u32 flagChoices[] = {0, 0, GR_RENDER_ONLY_LAST_SORT, GR_RENDER_ONLY_OPAQUE, GR_RENDER_SKIP_OPAQUE};
        const u32 flags         = flagChoices[pick(5)];
        GrRecordClearBlocks();
        GrDeviceRenderModels(m_device, modelCount, models.data(), flags);

        // What must be drawn: visible, in front, passing the flags.
        std::multiset<std::pair<u32, u32>> expected;
        // Derived from the submodels' own fields and not from the buckets, so an item that wrongly
        // got into a bucket, or never reached one, shows up when the draws are compared.
        for (HGrModel model : models)
            for (const GrSubmodel& s : Obj(model)->m_submodel) {
                // Stands in for the frustum test. That holds as long as the triangles placed in
                // front lie within the view; spreading them wider would need a real test here.
                const bool front  = s.bound.center.z > 0;
                // Opaque means orders 1 to 3 here. Orders 12 to 14 load their texture too, but
                // pass when opaque items are skipped and are dropped when just opaque ones are
                // wanted.
                const bool opaque = s.sortOrder >= 1 && s.sortOrder <= 3;
                // Order 16 and the rest exclude each other: with the flag nothing but 16 is drawn,
                // and without it 16 is left out whatever the other flags say.
                bool       pass   = (flags & GR_RENDER_ONLY_LAST_SORT) ? s.sortOrder == 16 : s.sortOrder != 16;
                pass              = pass && !((flags & GR_RENDER_ONLY_OPAQUE) && !opaque);
                pass              = pass && !((flags & GR_RENDER_SKIP_OPAQUE) && opaque);
                if (s.visible && front && pass)
                    expected.insert({s.modelId, s.index});
            }
        // The buckets: each sorted by its rule, with nearest distances computed here.
        std::map<u32, float> shaderNear, texNear;
        std::vector<const GrSubmodel*> chain;
        // Read before the flush, straight from the sorted buckets. The nearest distances are
        // gathered over the buckets together, as the oracle does, because a shader or texture set
        // can occur under several sort orders.
        for (u32 b = 1; b < GR_SORTS; ++b)
            for (const GrSubmodel* s : IGrRenderGetBucket(b)) {
                EXPECT_EQ(s->sortOrder, b);
                chain.push_back(s);
                shaderNear[s->shaderId] = std::min(shaderNear.count(s->shaderId) ? shaderNear[s->shaderId] : INFINITY,
                                                   s->distance);
                texNear[s->textureSetId] =
                    std::min(texNear.count(s->textureSetId) ? texNear[s->textureSetId] : INFINITY, s->distance);
            }
        // No item may land under sort order 0, which has no sorting rule.
        EXPECT_TRUE(IGrRenderGetBucket(0).Count() == 0);
        for (size_t i = 1; i < chain.size(); ++i)
            if (chain[i - 1]->sortOrder == chain[i]->sortOrder) {
                // Asks that the later item need not come first, rather than that the earlier one
                // must, so equal items pass. Neighbours of different sort orders are not compared;
                // ascending buckets already settle those.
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
                // State and texture group records are shorter than a draw, so near the end of a
                // batch a full copy would read past the buffer. The fields behind the header are
                // used just after the type shows a draw.
                std::memcpy(&draw, &batch[at], std::min(sizeof(draw), batch.size() - at));
                if (draw.hdr.type == DDI_CMD_DRAW_GEOSET) {
                    drawn.insert({draw.modelId, draw.submodel});
                    order.push_back({draw.modelId, draw.submodel});
                }
                at += draw.hdr.bytes;
            }
        // Multisets compare the contents without order and notice a draw that is missing, extra or
        // repeated.
        EXPECT_EQ(drawn, expected);
        // Fatal, because the loop below indexes chain with the positions of order.
        ASSERT_EQ(order.size(), renderedBefore);
        totalDrawn += (u32)order.size();
        totalBatches += (u32)Batches().size();
        // The position has to match exactly, ties included: building the batches must not reorder
        // what the sort left in the buckets.
        for (size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], std::make_pair(chain[i]->modelId, chain[i]->index));

        // The same scene again allocates nothing.
        if (scene % 50 == 0) {
            // The first repeat lets arrays reach their size for this scene and is not measured.
            // The second is, around the render call alone, so allocations made while flushing do
            // not count. This runs in 20 of the 1000 scenes.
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
            // TearDown closes what is still listed, so a model closed here has to leave the list
            // or it would be closed twice. The geometry list is cleared below for the same reason,
            // while the pool's materials stay for the scenes to come.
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
    std::vector<GrSubmodel>    items(1000);
    for (u32 shape = 0; shape < 4; ++shape)
        for (u32 n : {0u, 1u, 2u, 3u, 17u, 300u, 1000u}) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << " n " << n);
            std::vector<GrSubmodel*> ptrs;
            for (u32 i = 0; i < n; ++i) {
                GrSubmodel& s = items[i];
                s.sortOrder   = 12;
                // Shape 0 makes the shaders equal, 1 ascending, 2 descending (n - i) and 3 random
                // among five values. With 1000 items five shaders give long runs of duplicates,
                // whose order rests on the texture set and the frustum.
                s.shaderId    = shape == 0 ? 1 : shape == 1 ? i : shape == 2 ? n - i : rng() % 5;
                s.textureSetId = rng() % 3;
                s.frustumId    = rng() % 2;
                ptrs.push_back(&s);
            }
            // Order 12 sorts by shader, texture set and frustum, the fields rewritten above for
            // each round; the distance plays no part. Sizes 0 and 1 have no pairs to check and
            // just show that the sort copes with them.
            IGrRenderSort(ptrs.data(), n, IGrRenderGetComparator(12));
            for (u32 i = 1; i < n; ++i) {
                // Checking neighbours is enough: for a consistent ordering, no inversion between
                // neighbours means none further apart.
                EXPECT_FALSE(IGrRenderGetComparator(12)(ptrs[i], ptrs[i - 1]));
            }
        }
    // Sort order 0 has no comparator, so asking for one must end the process; the call runs in a
    // child process.
    EXPECT_DEATH(IGrRenderGetComparator(0), "No valid case for switch variable");
}

}  // namespace
