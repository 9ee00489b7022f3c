// The sight build: the Bloated sight data made while the map converts, from the props and the zone
// placements and the convex solids of their model files.
#include "Engine/Map/Sight/Sight.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Services/MsChunk.h"
#include "Engine/Map/Zones/ZnPlacement.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/Model.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr u32 UNWRITTEN     = 0xFFFFFFFFu;
constexpr u32 LEAF_CAPACITY = 5;
constexpr u32 DEPTH_LIMIT   = 40;  // identical placements never separate: they stay in one node then
// The nodes one placement may be listed in. A placement of next to no width or height across many
// splits would otherwise be copied into every cell down to the depth limit (a million nodes each);
// past this it stays in the node whose split it straddles, which every query through its cells
// walks anyway.
constexpr u32 SPREAD_LIMIT = 256;
constexpr u32 PROP_FLAG_NO_SIGHT = 0x80;
// The corner search's work in one build (plane triples times planes, every model once): a model
// whose solids would take it past this is not searched, so that a model file of a few thousand
// planes does not hold the conversion for hours. Its placements stay in the root, which every
// query walks. (A map of a thousand models of five 20-plane solids needs 1.3e8.)
constexpr double CORNER_BUDGET = 2e8;
// The corners moved into place in one build (each placement moves all its model's corners): a
// placement past this stays in the root, so that thousands of props of a model of a million
// corners do not hold the conversion either. (Ten thousand props of 100 corners need 1e6.)
constexpr double TRANSFORM_BUDGET = 1e8;

struct Solid {
    u32                flags = 0;
    std::vector<Plane> planes;
};

struct Model : CHashKeyStr {
    virtual ~Model() = default;
    u32                 offset = UNWRITTEN;
    std::vector<Solid>  solids;
    bool                cached = false;
    bool                empty  = false;
    bool                unbounded = false;  // its corners were not searched
    bool                overBudget = false;  // a placement of it was past the transform budget
    std::vector<Vec3>   corners;
    THashLink<Model>    hashLink;
};

struct Placement {
    u32    index = UNWRITTEN;
    Model* model = nullptr;
    Vec3   position{}, forward{}, up{};
    f32    scale = 1.0f;
    i32    key   = -1;
    f32    bounds[4] = {};
    u32    spread = 1;  // the nodes it is listed in or on its way to
    bool   capped = false;
};

struct Node {
    std::unique_ptr<Node>   children[2];
    u32                     offset = UNWRITTEN;
    f32                     split  = 0.0f;
    f32                     rect[4] = {};
    u32                     axis = 0;
    u32                     depth = 0;
    std::vector<Placement*> list;
};

f32 Area(const f32 r[4]) {
    return (r[2] - r[0]) * (r[3] - r[1]);
}

void Solids(Model* model, const char16_t* fileName) {
    HFile file = ModelOpenCollisionData(fileName, nullptr);
    if (!file)
        return;
    TArray<u32>   flags, counts;
    TArray<Plane> planes;
    ModelReadCollisionPlanes(file, &flags, &counts, &planes);
    HandleClose(file);
    u32 at = 0;
    for (u32 i = 0; i < flags.Count() && i < counts.Count(); ++i) {
        Solid solid;
        solid.flags = flags[i] & 0xF;
        for (u32 k = 0; k < counts[i] && at < planes.Count(); ++k)
            solid.planes.push_back(planes[at++]);
        if (!solid.planes.empty())
            model->solids.push_back(solid);
    }
}

// The corners of every solid: the points where three of its planes meet inside all of them.
// False, with the model unbounded, when the search would take more than the budget left.
bool CacheCorners(Model* model, double* budget) {
    model->cached = true;
    double work = 0.0;
    for (const Solid& solid : model->solids) {
        const double n = (double)solid.planes.size();
        work += n * n * n * n / 6.0;
    }
    if (work > *budget) {
        model->unbounded = true;
        return false;
    }
    *budget -= work;
    for (const Solid& solid : model->solids) {
        const std::vector<Plane>& p = solid.planes;
        const size_t before = model->corners.size();
        for (size_t i = 0; i < p.size(); ++i)
            for (size_t j = i + 1; j < p.size(); ++j)
                for (size_t k = j + 1; k < p.size(); ++k) {
                    const Plane &a = p[i], &b = p[j], &c = p[k];
                    const f32 det = a.nx * (b.ny * c.nz - b.nz * c.ny) - a.ny * (b.nx * c.nz - b.nz * c.nx) + a.nz * (b.nx * c.ny - b.ny * c.nx);
                    if (!(std::fabs(det) >= 0.01f))
                        continue;
                    // n . x = -d for the three planes, by Cramer's rule.
                    const f32 da = -a.d, db = -b.d, dc = -c.d;
                    const Vec3 v = {(da * (b.ny * c.nz - b.nz * c.ny) - a.ny * (db * c.nz - b.nz * dc) + a.nz * (db * c.ny - b.ny * dc)) / det,
                                    (a.nx * (db * c.nz - b.nz * dc) - da * (b.nx * c.nz - b.nz * c.nx) + a.nz * (b.nx * dc - db * c.nx)) / det,
                                    (a.nx * (b.ny * dc - db * c.ny) - a.ny * (b.nx * dc - db * c.nx) + da * (b.nx * c.ny - b.ny * c.nx)) / det};
                    bool inside = true;
                    for (size_t q = 0; q < p.size() && inside; ++q)
                        inside = p[q].nx * v.x + p[q].ny * v.y + p[q].nz * v.z + p[q].d <= 0.01f;
                    if (inside)
                        model->corners.push_back(v);
                }
        if (model->corners.size() == before)
            model->empty = true;
    }
    return true;
}

// The determinant of a placement's transform: the placement is written with the inverse, which
// a determinant of 1e-8 or less does not give.
constexpr f32 MIN_DETERMINANT = 1e-8f;

f32 Determinant(const f32 m[3][4]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The budgets of one build.
struct Budgets {
    double search    = CORNER_BUDGET;
    double transform = TRANSFORM_BUDGET;
};

bool Bounds(Placement* place, Budgets* budgets) {
    // The queries read the world through the inverse of the transform: a placement without one
    // (a scale near 0, forward along up) would read it through a transform that is not its own.
    f32 rows[3][4];
    ModelMakeOrientation(&place->position, &place->forward, &place->up, place->scale, rows[0], rows[1], rows[2]);
    if (!(Determinant(rows) > MIN_DETERMINANT)) {
        LogMsg(LOG_ERROR, "Sight: a placement at (%g, %g) has a transform without an inverse; left out",
               (double)place->position.x, (double)place->position.y);
        return false;
    }
    Model* model = place->model;
    if (!model->cached && !CacheCorners(model, &budgets->search))
        LogMsg(LOG_ERROR, "Sight: the solids of the model at (%g, %g) have too many planes to search for corners; its "
               "placements stay in the root", (double)place->position.x, (double)place->position.y);
    f32* b = place->bounds;
    if (!model->unbounded && !model->empty && (double)model->corners.size() > budgets->transform) {
        if (!model->overBudget)
            LogMsg(LOG_ERROR, "Sight: the model at (%g, %g) has %u corners, past what the build moves; its "
                   "placements from here on stay in the root", (double)place->position.x, (double)place->position.y,
                   (u32)model->corners.size());
        model->overBudget = true;
        b[0] = b[1] = -INFINITY;
        b[2] = b[3] = INFINITY;
        return true;
    }
    if (model->unbounded) {
        b[0] = b[1] = -INFINITY;
        b[2] = b[3] = INFINITY;
        return true;
    }
    if (model->empty || model->corners.empty())
        return false;
    budgets->transform -= (double)model->corners.size();
    b[0] = b[1] = INFINITY;
    b[2] = b[3] = -INFINITY;
    for (const Vec3& v : model->corners) {
        const f32 x = rows[0][0] * v.x + rows[0][1] * v.y + rows[0][2] * v.z + rows[0][3];
        const f32 y = rows[1][0] * v.x + rows[1][1] * v.y + rows[1][2] * v.z + rows[1][3];
        b[0] = std::fmin(b[0], x), b[1] = std::fmin(b[1], y), b[2] = std::fmax(b[2], x), b[3] = std::fmax(b[3], y);
    }
    if (!(std::isfinite(b[0]) && std::isfinite(b[1]) && std::isfinite(b[2]) && std::isfinite(b[3]))) {
        LogMsg(LOG_ERROR, "Sight: a placement at (%g, %g) has bounds that are no numbers; left out",
               (double)place->position.x, (double)place->position.y);
        return false;
    }
    return true;
}

void MakeChild(Node* node, u32 side) {
    auto child   = std::make_unique<Node>();
    const u32 ax = node->axis;
    std::memcpy(child->rect, node->rect, sizeof(child->rect));
    if (side == 0)
        child->rect[ax + 2] = node->split;
    else
        child->rect[ax] = node->split;
    child->axis  = ax ^ 1;
    child->depth = node->depth + 1;
    child->split = (child->rect[child->axis] + child->rect[child->axis + 2]) * 0.5f;
    node->children[side] = std::move(child);
}

void Insert(Node* root, Placement* place) {
    std::vector<std::pair<Node*, Placement*>> work = {{root, place}};
    while (!work.empty()) {
        auto [node, p] = work.back();
        work.pop_back();
        const bool split = (node->children[0] || node->list.size() >= LEAF_CAPACITY) &&
                           Area(p->bounds) <= Area(node->rect) * 0.25f && node->depth < DEPTH_LIMIT;
        if (!split) {
            node->list.push_back(p);
            continue;
        }
        if (!node->children[0]) {
            MakeChild(node, 0);
            MakeChild(node, 1);
            for (Placement* held : node->list)
                work.push_back({node, held});
            node->list.clear();
        }
        const f32 s = node->split, lo = p->bounds[node->axis], hi = p->bounds[node->axis + 2];
        if (s > lo && s >= hi)
            work.push_back({node->children[0].get(), p});
        else if (s <= lo)
            work.push_back({node->children[1].get(), p});
        else if (p->spread >= SPREAD_LIMIT) {
            if (!p->capped)
                LogMsg(LOG_ERROR, "Sight: a placement at (%g, %g) spans more than %u nodes; kept higher in the tree",
                       (double)p->position.x, (double)p->position.y, SPREAD_LIMIT);
            p->capped = true;
            node->list.push_back(p);
        } else {
            ++p->spread;
            work.push_back({node->children[0].get(), p});
            work.push_back({node->children[1].get(), p});
        }
    }
}

template <class F>
void EachNode(Node* root, F f) {
    std::vector<Node*> stack = {root};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        f(node);
        if (node->children[1])
            stack.push_back(node->children[1].get());
        if (node->children[0])
            stack.push_back(node->children[0].get());
    }
}

template <class T>
void Put(TArray<u8>* out, const T& value) {
    out->Append((const u8*)&value, (u32)sizeof(T));
}

void Inverse(const Placement* place, f32 out[3][4]) {
    f32 m[3][4];
    ModelMakeOrientation(&place->position, &place->forward, &place->up, place->scale, m[0], m[1], m[2]);
    const f32 det = Determinant(m);
    if (!(det > MIN_DETERMINANT)) {
        std::memcpy(out, m, sizeof(m));
        return;
    }
    f32 r[3][3];
    r[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    r[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    r[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    r[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    r[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    r[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    r[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    r[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    r[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    for (u32 i = 0; i < 3; ++i) {
        out[i][0] = r[i][0], out[i][1] = r[i][1], out[i][2] = r[i][2];
        out[i][3] = -(r[i][0] * m[0][3] + r[i][1] * m[1][3] + r[i][2] * m[2][3]);
    }
}

}  // namespace

void StBuild(Props* props, void* zones, const f32 mapRect[4], TArray<u8>* nodeBytes, TArray<u8>* placementBytes,
             TArray<u8>* modelBytes) {
    Node root;
    std::memcpy(root.rect, mapRect, sizeof(root.rect));
    root.split = (mapRect[0] + mapRect[2]) * 0.5f;

    THash<Model, CHashKeyStr>               models(LINK_OFFSET(Model, hashLink), 8);
    std::vector<std::unique_ptr<Model>>     modelStore;
    std::vector<std::unique_ptr<Placement>> placements;
    TArray<PrPropDesc>                      descs(128);
    if (props)
        PrGetPropList(props, &descs);
    for (u32 i = 0; i < descs.Count(); ++i) {
        const PrPropDesc& d = descs[i];
        if (d.flags & PROP_FLAG_NO_SIGHT)
            continue;
        Model* model = models.Find(d.fileName);
        if (!model) {
            modelStore.push_back(std::make_unique<Model>());
            model = modelStore.back().get();
            model->SetString(d.fileName);
            models.Add(model, model->GetHash());
            Solids(model, d.fileName);
        }
        auto place      = std::make_unique<Placement>();
        place->model    = model;
        place->position = d.position;
        place->forward  = d.forward;
        place->up       = d.up;
        place->scale    = d.scale;
        place->key      = (i32)d.key;
        placements.push_back(std::move(place));
    }
    // The zone placements of levels 1 to 4 that stand in the way (radius not 0).
    TArray<ZnPlacement> zonePlacements(16384);
    if (zones)
        ZnCollectPlacements(static_cast<Zones*>(zones), 1, true, &zonePlacements);
    for (const ZnPlacement& z : zonePlacements) {
        Model* model = models.Find(z.variantName);
        if (!model) {
            modelStore.push_back(std::make_unique<Model>());
            model = modelStore.back().get();
            model->SetString(z.variantName);
            models.Add(model, model->GetHash());
            Solids(model, z.variantName);
        }
        auto place      = std::make_unique<Placement>();
        place->model    = model;
        place->position = z.position;
        place->forward  = Vec3{0.0f, 1.0f, 0.0f};
        place->up       = z.up;
        place->scale    = z.scale;
        place->key      = -1;
        placements.push_back(std::move(place));
    }
    Budgets budgets;
    for (auto& place : placements)
        if (!place->model->solids.empty() && Bounds(place.get(), &budgets))
            Insert(&root, place.get());

    // Models, placements, nodes, each in a depth-first walk from the root.
    EachNode(&root, [&](Node* node) {
        for (Placement* p : node->list) {
            Model* model = p->model;
            if (model->offset != UNWRITTEN)
                continue;
            ASSERT_MSG(model->solids.size(), "model.solids.Count()");
            model->offset = modelBytes->Count();
            Put(modelBytes, (u32)model->solids.size());
            const u32 table = modelBytes->Count();
            modelBytes->New((u32)model->solids.size() * 4);
            for (size_t s = 0; s < model->solids.size(); ++s) {
                const Solid& solid = model->solids[s];
                const u32    at    = modelBytes->Count();
                std::memcpy(modelBytes->Ptr() + table + 4 * s, &at, 4);
                ASSERT_MSG(solid.planes.size(), "solid.planes.Count()");
                Put(modelBytes, solid.flags);
                Put(modelBytes, (u32)solid.planes.size());
                modelBytes->Append((const u8*)solid.planes.data(), (u32)(solid.planes.size() * sizeof(Plane)));
            }
        }
    });
    EachNode(&root, [&](Node* node) {
        for (Placement* p : node->list) {
            if (p->index != UNWRITTEN)
                continue;
            ASSERT_MSG(placementBytes->Count() % sizeof(StPlacement) == 0, "buffer->Count() % sizeof(StPlacement) == 0");
            ASSERT_MSG(p->model->offset != UNWRITTEN, "placement.model->byteOffset != (unsigned)-1");
            p->index = placementBytes->Count() / sizeof(StPlacement);
            StPlacement record;
            record.model = p->model->offset;
            Inverse(p, record.rows);
            record.key = p->key;
            Put(placementBytes, record);
        }
    });
    EachNode(&root, [&](Node* node) {
        ASSERT_MSG(node->offset == UNWRITTEN, "node->byteOffset == (unsigned)-1");
        node->offset = nodeBytes->Count();
        Put(nodeBytes, 0u);
        Put(nodeBytes, 0u);
        Put(nodeBytes, node->split);
        Put(nodeBytes, (u32)node->list.size());
        for (Placement* p : node->list) {
            ASSERT_MSG(p->index != UNWRITTEN, "node.models[i]->index != (unsigned)-1");
            Put(nodeBytes, p->index);
        }
    });
    EachNode(&root, [&](Node* node) {
        for (u32 k = 0; k < 2; ++k) {
            const u32 offset = node->children[k] ? node->children[k]->offset : 0;
            std::memcpy(nodeBytes->Ptr() + node->offset + 4 * k, &offset, 4);
        }
    });
    while (Model* model = models.Head())
        models.Unlink(model);
}

bool StDataBloat(const f32 mapRect[4], u32 dataBytes, const void* data, Props* props, void* zones, TArray<u8>* buffer) {
    ASSERT_MSG(data || !dataBytes, "stripData || !stripDataLength");
    ASSERT_MSG(buffer, "buffer");
    u32 header[2] = {};
    if (dataBytes < 8) {
        LogMsg(LOG_ERROR, "Sight: bloat failed: short header");
        return false;
    }
    std::memcpy(header, data, 8);
    if (header[0] != ST_DATA_SIGNATURE || header[1] != ST_DATA_VERSION) {
        LogMsg(LOG_ERROR, "Sight: bloat failed: wrong signature or version");
        return false;
    }
    buffer->Append((const u8*)header, 8);
    TArray<u8> nodes(256), placements(256), models(256);
    StBuild(props, zones, mapRect, &nodes, &placements, &models);
    const TArray<u8>* records[3] = {&nodes, &placements, &models};
    for (u32 tag = 0; tag < 3; ++tag) {
        u32 lengthOffset = 0;
        MsChunkWrite(MAP_STAGE_BLOAT, tag, 0, &lengthOffset, buffer);
        buffer->Append(records[tag]->Ptr(), records[tag]->Count());
        MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, buffer);
    }
    const u8* cur = (const u8*)data + 8;
    if (!MsChunkRead(MAP_STAGE_STRIP, &cur, (const u8*)data + dataBytes, MS_CHUNK_TAG_END, nullptr)) {
        LogMsg(LOG_ERROR, "Sight: bloat failed: no end");
        return false;
    }
    u32 lengthOffset = 0;
    MsChunkWrite(MAP_STAGE_BLOAT, MS_CHUNK_TAG_END, 0, &lengthOffset, buffer);
    MsChunkSetLength(MAP_STAGE_BLOAT, lengthOffset, buffer);
    return true;
}
