// Model impostors: the sheet manager, the target sets shared by geometry, skeleton and facing, the
// per-frame choice between model and picture, the captures and the recycling of rectangles.
#include "Engine/Model/MdlImpostor.h"

#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/MdlTexSet.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/HashKey.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Gr/Texture/GrTextureSheet.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Services/PostProc/PostProcShaderData.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

namespace {

constexpr u32 IMP_STATUS_NOT_AVAILABLE = 0;
constexpr u32 IMP_STATUS_AVAILABLE     = 1;
constexpr u32 CAP_RENDER_TARGETS       = 0x200000;
constexpr u32 IMP_HASH_SEED            = 0x325D1EAE;

// The eight camera directions, cos 15 degrees x (cos t, sin t), t = -22.5 - 45 i degrees.
constexpr float CAMERA_DIRS[MODEL_IMPOSTOR_ANGLES][2] = {
    {0.89239901f, -0.36964399f}, {0.36964399f, -0.89239901f},  {-0.36964399f, -0.89239901f},
    {-0.89239901f, -0.36964399f}, {-0.89239901f, 0.36964399f}, {-0.36964399f, 0.89239901f},
    {0.36964399f, 0.89239901f},   {0.89239901f, 0.36964399f},
};

// One camera angle of a target set. AllocTarget fills renderTarget, rect and status together; mtl
// follows only when Capture has drawn the picture, so an available target may briefly have no
// material.
struct ImpostorTarget {
    Vec3        camera{};
    i32         lastUse  = 0;
    // Counts uses at the clock value in lastUse; a count with an older lastUse is stale.
    u32         useCount = 0;
    u32         dims[2]  = {};
    HGrMaterial mtl          = nullptr;
    HGrTexture  renderTarget = nullptr;
    u32         status       = IMP_STATUS_NOT_AVAILABLE;
    // Fractions of the sheet, not pixels.
    float       rect[4]      = {};  // u0, v0, u1, v1
    i32         maxBlend     = 0;
};

// Pictures shared by impostors with equal geometry, skeleton, facing octant and flag. The set
// lives while count is above 0; a null skel marks a slot waiting in freeSets.
struct TargetSet {
    u32            hash = 0;
    ModelGeometry* geom = nullptr;
    ModelSkeleton* skel = nullptr;
    u32            octant = 0, flags = 0, kind = 0;
    u32            count = 0;  // impostors using it
    u32            index = 0;
    u32            numAngles = MODEL_IMPOSTOR_ANGLES;
    // Taken from the impostor that created the set. Captures build the model there, and impostors
    // joining later share the result.
    Vec3           position{}, viewDir{};
    float          viewRect[4] = {}, depth = 0;
    ImpostorTarget         targets[MODEL_IMPOSTOR_ANGLES];
};

// One placed quad and its fade state. It holds one count on the set named by targetId.
struct Impostor {
    HGrModel    quad      = nullptr;
    HGrMaterial current   = nullptr;  // not a reference: the material last given to the quad
    u32         numAngles = 0;
    u32         alpha     = 255;
    u32         targetId  = 0;
    Vec3        position{};
    i32         lastTime = -1;
    // -1 until the first MdlImpostorUpdate, which then jumps straight to the model or the picture
    // instead of fading in.
    i32         blend    = -1;
    // Two quaternions (x, y, z, w) that MdlImpostorSetTransform blends according to the view
    // direction.
    float       tilt[2][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}};
    u32         index = 0;
    bool        inUse = false;
};

// Ids are indices into impostors and sets, with slot 0 reserved so that id 0 can mean none. Both
// vectors move when they grow, so keep ids, not references, across anything that may add an entry.
struct Manager {
    std::vector<HGrTextureSheet> freeSheets, fullSheets;
    bool                         available = false;
    // Set when a rectangle is taken or given back, so that the next interval sorts the sheets
    // again.
    bool                         dirty     = false;
    std::vector<Impostor>        impostors = std::vector<Impostor>(1);   // 0: none
    std::vector<TargetSet>       sets      = std::vector<TargetSet>(1);  // 0: none
    std::unordered_multimap<u32, u32> byHash;
    std::vector<u32>             freeImpostors, freeSets;
    HGrMaterial                  dummyMtl   = nullptr;
    u32                          resetCount = 0;
    i32                          lastUpdate = 0;
    u32                          targetCount = 0;  // targets holding a rectangle
    u32                          captures    = 0;  // in the current interval
};

Manager& M() {
    static Manager s_manager;
    return s_manager;
}

u32 Caps() {
    // Without a device no capability bit is set, so the capability tests fail instead of querying
    // nothing.
    return GrDeviceExists() ? GrDeviceGetMetric(nullptr, GR_METRIC_CAPS) : 0;
}

Impostor& Imp(u32 id) {
    ASSERT_MSG(id, "impostorId");
    ASSERT_MSG(id < M().impostors.size(), "impostorId < m_impostors.Count()");
    Impostor& imp = M().impostors[id];
    ASSERT_MSG(imp.index == id, "m_impostors[impostorId]->index == impostorId");
    // MdlImpostorDestroy zeroes numAngles, so an id used after its destruction stops here until
    // the slot is taken again.
    ASSERT_MSG(imp.numAngles, "m_impostors[impostorId]->numAngles");
    return imp;
}

// The reference lasts only until the table of sets grows, which FindTargetSet can cause.
TargetSet& Set(u32 id) {
    ASSERT_MSG(id != 0, "targetId != 0");
    ASSERT_MSG(id < M().sets.size(), "targetId < m_targetSetRef.Count()");
    return M().sets[id];
}

u32 ModelTag(const ModelSkeleton* skel, u32 high) {
    return ExtractArchiveFileId(skel->fileName.c_str(), nullptr) | high;
}

// Asks only the free list. A full sheet that has regained room is not considered until SortSheets
// moves it back.
bool CanFitAny(const u32 dims[2]) {
    for (HGrTextureSheet sheet : M().freeSheets)
        if (GrTextureSheetCanFit(sheet, dims))
            return true;
    return false;
}

// Free sheets that report full go to the full list, full sheets with room back.
void SortSheets() {
    Manager&                     m = M();
    // Working from a merged copy lets both lists be refilled in the loop. Sheets from the free
    // list come first, so they are still tried before those returning from the full list.
    std::vector<HGrTextureSheet> all = m.freeSheets;
    all.insert(all.end(), m.fullSheets.begin(), m.fullSheets.end());
    m.freeSheets.clear();
    m.fullSheets.clear();
    for (HGrTextureSheet sheet : all)
        (GrTextureSheetIsFull(sheet) ? m.fullSheets : m.freeSheets).push_back(sheet);
}

// Derives two rotations about the y axis from the up vector: tilt[0] from its part across the
// facing, tilt[1] from its part along it. Up is -z here. With up (0.6, 0, -0.8) and facing (1, 0),
// g is 0 and h is 0.36, so tilt[0] is (0, 0, 0, -1) and tilt[1] about (0, 0.339, 0, -0.941).
void ComputeTilt(Impostor* imp, const Vec3& up, const Vec3& facing) {
    // Exactly upright needs no tilt, so both rotations become the identity.
    if (up.x == 0 && up.y == 0 && up.z == -1) {
        for (auto& q : imp->tilt)
            q[0] = q[1] = q[2] = 0, q[3] = 1;
        return;
    }
    float g = up.x * facing.y - up.y * facing.x;
    float h = up.x * facing.x + up.y * facing.y;
    // Multiplying by the absolute value squares the size but keeps the sign, so the direction of
    // the lean is not lost.
    g *= std::fabs(g);
    h *= std::fabs(h);
    const float values[2] = {g, h};
    for (u32 i = 0; i < 2; ++i) {
        float* q = imp->tilt[i];
        // An up vector pointing down swaps the roles of y and w, which adds a half turn about y.
        if (up.z > 0)
            q[0] = 0, q[1] = -1, q[2] = 0, q[3] = values[i];
        else
            q[0] = 0, q[1] = values[i], q[2] = 0, q[3] = -1;
        // One of the two components is 1 in size, so the length is at least 1 and the divisions
        // cannot meet zero.
        const float len = std::sqrt(q[1] * q[1] + q[3] * q[3]);
        q[1] /= len;
        q[3] /= len;
    }
}

Vec3 Horizontal(const Vec3& v) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    // Written as a negation so that NaN takes the fallback along with a vector that has no
    // horizontal part.
    if (!(len > 0))
        return {1, 0, 0};
    return {v.x / len, v.y / len, 0};
}

// The silhouette rectangle of the canonical camera: the bounds box seen from (D cos 15, 0, -205.4).
void ViewRectangle(TargetSet* set) {
    const ModelSkeleton* skel = set->skel;
    const float          d    = skel->impostorDistance;
    const float*         b    = skel->bounds[0];
    // The world stack serves as scratch space for the look-at matrix; the pop below gives the
    // caller's matrix back.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    const Vec3 eye{d * MDL_IMPOSTOR_ELEVATION, 0, -MDL_IMPOSTOR_CAM_HEIGHT}, at{0, 0, -MDL_IMPOSTOR_REF_HEIGHT},
        up{0, 0, -1};
    GrTransformLookAt(GR_TRANSFORM_WORLD, &eye, &at, &up);
    Vec3 corners[8];
    // The bits of i pick the corner: bit 0 the sign of x, bit 1 the sign of y, bit 2 which of the
    // two heights. Heights are negated because up is -z; i = 5 gives (b[0], -b[0], -b[1]).
    for (u32 i = 0; i < 8; ++i)
        corners[i] = {(i & 1) ? b[0] : -b[0], (i & 2) ? b[0] : -b[0], (i & 4) ? -b[1] : -b[2]};
    GrTransformPoints(GR_TRANSFORM_WORLD, false, 8, corners);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // The depth of the farthest corner becomes the plane on which the rectangle is measured.
    float depth = corners[0].z;
    for (const Vec3& c : corners)
        depth = std::max(depth, c.z);
    set->depth = depth;
    float* r   = set->viewRect;
    // Starting inside out lets the first corner set all four sides.
    r[0] = r[1] = INFINITY;
    r[2] = r[3] = -INFINITY;
    for (const Vec3& c : corners) {
        // Projects the corner through the eye onto the depth plane: x = 10 at z = 200 with depth
        // 400 lands at x = 20. A corner at z = 0 is left unscaled to avoid dividing by zero.
        const float s = c.z != 0 ? depth / c.z : 1.0f;
        const float x = c.x * s, y = c.y * s;
        r[0] = std::min(r[0], x), r[1] = std::min(r[1], y);
        r[2] = std::max(r[2], x), r[3] = std::max(r[3], y);
    }
}

// Joins a matching set or builds a new one, and in both cases the caller gains one count. It gives
// that back by decrementing count and calling ReleaseSet at zero. A new set has no rectangles yet;
// those come with the first look or from Reallocate.
u32 FindTargetSet(ModelGeometry* geom, ModelSkeleton* skel, const Vec3& position, const Vec3& facing, u32 flag) {
    Manager&  m      = M();
    const u32 octant = MdlImpostorOctant(facing.x, facing.y);
    const u64 words[2] = {(u64)(uintptr_t)geom, (u64)(uintptr_t)skel};
    const u32 hash   = HashKey128(words) ^ IMP_HASH_SEED;
    auto      range  = m.byHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        TargetSet& s = m.sets[it->second];
        // Different keys may share a hash, so the key itself is compared in full.
        if (s.geom == geom && s.skel == skel && s.octant == octant && s.flags == flag) {
            ASSERT_MSG(s.count, "existing->count");
            ASSERT_MSG(s.skel == skel, "existing->skel == skel");
            ++s.count;
            return it->second;
        }
    }
    u32 id;
    // Reusing a released slot keeps the table from growing, and only growth moves the other sets.
    if (!m.freeSets.empty()) {
        id = m.freeSets.back();
        m.freeSets.pop_back();
    } else {
        id = (u32)m.sets.size();
        m.sets.emplace_back();
    }
    TargetSet& s = m.sets[id];
    // A reused slot still holds its former values, so it is reset before being filled.
    s            = TargetSet{};
    s.hash = hash, s.geom = geom, s.skel = skel, s.octant = octant, s.flags = flag;
    // Capture reads kind: 1, for geometry without layered materials, is drawn in one pass, and 0
    // may need a second.
    s.kind     = geom->m_layeredMtls.empty() ? 1 : 0;
    s.count    = 1;
    s.index    = id;
    s.position = position;
    s.viewDir  = facing;
    ViewRectangle(&s);
    u32 dims[2];
    MdlImpostorTargetSize(skel->bounds[0][0], std::fabs(skel->bounds[0][1] - skel->bounds[0][2]), dims);
    const float d = skel->impostorDistance;
    for (u32 i = 0; i < MODEL_IMPOSTOR_ANGLES; ++i) {
        ImpostorTarget& t = s.targets[i];
        t.dims[0] = dims[0], t.dims[1] = dims[1];
        // CAMERA_DIRS already contains the factor cos 15, so d is applied directly. Subtracting
        // the height raises the camera, since up is -z.
        t.camera  = {position.x + d * CAMERA_DIRS[i][0], position.y + d * CAMERA_DIRS[i][1],
                     position.z - MDL_IMPOSTOR_CAM_HEIGHT};
    }
    m.byHash.emplace(hash, id);
    return id;
}

// Quad materials are changed through here after creation so that current stays in step. FreeTarget
// and MdlImpostorUpdate compare current to learn what a quad shows.
void SetQuadMaterial(Impostor* imp, HGrMaterial material) {
    GrModelSetSubmodelMaterial(imp->quad, 0, material);
    imp->current = material;
}

// The quad's corners: x0, x1 across and z0, z1 up.
void QuadCorners(const TargetSet& s, float out[4]) {
    const float* b     = s.skel->bounds[0];
    // Brings the rectangle from the depth plane to the model's own distance. With a horizontal
    // distance of 500 and a depth of 1000 the scale is 0.5, so sides at -200 and 200 become -100
    // and 100. The height is centred on the middle of the bounds: b[1] = 0 and b[2] = 80 give c =
    // -40.
    const float  scale = s.skel->impostorDistance * MDL_IMPOSTOR_ELEVATION / s.depth;
    const float  c = -(b[1] + b[2]) / 2, e = scale * (s.viewRect[3] - s.viewRect[1]) / 2;
    out[0] = scale * s.viewRect[0], out[1] = scale * s.viewRect[2];
    out[2] = c - e, out[3] = c + e;
}

// Whether the skeleton's bounds and impostor distance frame a quad the graphics core can bound:
// corners finite and within 1e18 (whose squared distances stay within a float).
bool QuadFits(ModelSkeleton* skel) {
    // A bare set is enough here, because ViewRectangle and QuadCorners read only skel, viewRect
    // and depth. A depth of 0 makes the scale infinite or NaN, which the test below rejects.
    TargetSet probe;
    probe.skel = skel;
    ViewRectangle(&probe);
    float corners[4];
    QuadCorners(probe, corners);
    for (float v : corners)
        if (!(std::fabs(v) <= 1e18f))  // NaN too
            return false;
    return true;
}

// Needs imp->targetId to be set already, since the corners and the tag come from the set.
void MakeQuad(Impostor* imp) {
    ASSERT_MSG(!imp->quad, "!grImpostor");
    const TargetSet& s = Set(imp->targetId);
    float            q[4];
    QuadCorners(s, q);
    // The quad stands in the plane y = 0. Its u falls from 1 to 0 as x grows and its v from 1 to 0
    // as z grows; MdlImpostorUpdate maps this unit square onto the captured rectangle.
    float            vertices[4][5] = {{q[0], 0, q[2], 1, 1}, {q[1], 0, q[2], 0, 1}, {q[0], 0, q[3], 1, 0},
                                       {q[1], 0, q[3], 0, 0}};
    u16              indices[6] = {0, 2, 1, 1, 2, 3};
    HGrGeoset        geoset     = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6, indices, 0);
    HGrMaterial      material   = M().dummyMtl;
    HGrMaterial      temporary  = nullptr;
    if (!material) {
        const u32 white = 0xFFFFFFFF;
        material = temporary = GrMaterialCreateColor(&white);
    }
    imp->quad = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
    HandleClose(geoset);
    // Null when the temporary white material was used. Either way it differs from a captured
    // picture, so the next successful update puts the picture on the quad.
    imp->current = M().dummyMtl;
    HandleCloseSafe(temporary);
    GrModelSetCategory(imp->quad, 3);
    GrModelSetTag(imp->quad, ModelTag(s.skel, 0xC0000000));
    ASSERT_MSG(imp->quad, "grImpostor");
}

// The picture material over the captured rectangle (the built-in "ModelImpostor" block): its
// colour hazed by the vertex alpha and weighted by its own alpha, with the quad's texture
// transform 0.
HGrMaterial MakePictureMaterial(HGrTexture texture) {
    const PostProcShaderMaterial* data = PostProcShaderFindMaterial("ModelImpostor");
    ASSERT_MSG(data, "ModelImpostor");
    // Transform 0 is the one MdlImpostorUpdate sets on the quad.
    const u32 transform = 0;
    return GrMaterialCreateFromData(data->bytes, data->data, 1, &texture, 1, &transform, 64);
}

void Capture(u32 setId, u32 angle);

// Takes a rectangle from the first free sheet with room and leaves the target untouched on
// failure. The rectangle holds no picture until Capture runs, so callers follow success with it.
bool AllocTarget(u32 setId, u32 angle) {
    Manager& m = M();
    ImpostorTarget&  t = Set(setId).targets[angle];
    ASSERT_MSG(!t.renderTarget, "!impostor->renderTarget");
    for (HGrTextureSheet sheet : m.freeSheets) {
        u32        rect[4];
        HGrTexture tex = GrTextureSheetAlloc(sheet, t.dims, rect);
        if (!tex)
            continue;
        t.renderTarget = tex;
        const float size = (float)MDL_IMPOSTOR_SHEET_SIZE;
        t.rect[0] = (float)rect[0] / size, t.rect[1] = (float)rect[1] / size;
        t.rect[2] = (float)rect[2] / size, t.rect[3] = (float)rect[3] / size;
        t.status  = IMP_STATUS_AVAILABLE;
        ++m.targetCount;
        m.dirty = true;
        return true;
    }
    return false;
}

// Gives the rectangle back. Quads showing the picture must first change to the dummy material,
// because current is a plain handle copy and would otherwise name a closed material.
void FreeTarget(u32 setId, u32 angle) {
    Manager& m = M();
    ImpostorTarget&  t = Set(setId).targets[angle];
    ASSERT_MSG(t.status != IMP_STATUS_NOT_AVAILABLE, "m_targetSetRef[targetId]->targets[angle].status != IMP_STATUS_NOT_AVAILABLE");
    for (size_t i = 1; i < m.impostors.size(); ++i) {
        Impostor& imp = m.impostors[i];
        // The test of t.mtl keeps a quad whose current is null from matching a target that has no
        // picture.
        if (imp.inUse && imp.targetId == setId && imp.quad && t.mtl && imp.current == t.mtl)
            SetQuadMaterial(&imp, m.dummyMtl);
    }
    HandleCloseSafe(t.mtl);
    HandleCloseSafe(t.renderTarget);
    t.mtl          = nullptr;
    t.renderTarget = nullptr;
    t.status       = IMP_STATUS_NOT_AVAILABLE;
    t.useCount     = 0;
    ASSERT_MSG(m.targetCount, "s_perfCounts[IMP_COUNTER_TARGETS]");
    --m.targetCount;
    m.dirty = true;
}

// Called once count has dropped to 0. The hash entry is removed before the slot goes to freeSets,
// so a lookup cannot find a set that is about to be overwritten.
void ReleaseSet(u32 setId) {
    Manager&   m = M();
    TargetSet& s = Set(setId);
    for (u32 a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a)
        if (s.targets[a].status != IMP_STATUS_NOT_AVAILABLE)
            FreeTarget(setId, a);
    auto range = m.byHash.equal_range(s.hash);
    // Several sets can share a hash, so only the entry with this id goes. The loop must stop
    // there, as erasing invalidates the iterator.
    for (auto it = range.first; it != range.second; ++it)
        if (it->second == setId) {
            m.byHash.erase(it);
            break;
        }
    // The null skel makes Reallocate and MdlImpostorOnReset pass over the slot.
    s.geom = nullptr, s.skel = nullptr;
    m.freeSets.push_back(setId);
}

void CreateSheets(u32 count, u32 width, u32 height) {
    Manager& m = M();
    ASSERT_MSG(m.freeSheets.empty(), "!m_freeSheetCount");
    // Without render targets nothing can be captured; available is not raised and no sheets exist.
    if (!(Caps() & CAP_RENDER_TARGETS))
        return;
    const u32               dims[2] = {width, height};
    std::vector<HGrTexture> textures;
    for (u32 i = 0; i < count; ++i) {
        HGrTextureSheet sheet = GrTextureSheetCreate(dims);
        m.freeSheets.push_back(sheet);
        textures.push_back(GrTextureSheetGetTexture(sheet));
    }
    GrDeviceUseTextures(nullptr, (u32)textures.size(), textures.data());
    for (HGrTexture tex : textures)
        HandleClose(tex);
    // Made once and kept until shutdown. Quads wear it whenever their picture has been taken away.
    if (!m.dummyMtl) {
        MdlLayers layers;
        layers.count    = 1;
        layers.tex[0]   = MdlTexDefaultTexture(MDL_TEX_WHITE);
        layers.op[0]    = 0;
        layers.flags[0] = 18;
        m.dummyMtl      = MdlTexMakeLayerMaterial(layers, 0x80, 0);
        ASSERT_MSG(m.dummyMtl, "s_dummyMtl");
    }
    m.available = true;
    m.dirty     = true;
}

void CloseSheets() {
    Manager& m = M();
    for (HGrTextureSheet sheet : m.freeSheets)
        HandleClose(sheet);
    for (HGrTextureSheet sheet : m.fullSheets)
        HandleClose(sheet);
    m.freeSheets.clear();
    m.fullSheets.clear();
}

// Shares out rectangles once the sheets are full. Each angle is ranked by how many impostors used
// it at this clock value; unused holders at the tail lose their rectangles, then the higher ranks
// without one take theirs from the lowest-ranked holders.
void Reallocate(i32 now) {
    Manager& m = M();
    struct Entry {
        u32 score, set, angle;
    };
    std::vector<Entry> list;
    for (size_t s = 1; s < m.sets.size(); ++s)
        for (u32 a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            const TargetSet& set = m.sets[s];
            const ImpostorTarget&    t   = set.targets[a];
            // A count matters only if the last update carried this same clock value; older ones
            // score 0.
            const u32        score = (set.skel && set.count && t.lastUse == now) ? t.useCount : 0;
            list.push_back({score, (u32)s, a});
        }
    // Stability keeps ties in set and angle order, so equal scores rank the same way each time.
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) { return a.score > b.score; });
    if (!m.targetCount)
        return;
    // Fixed before anything is freed, because targetCount changes below. The return above keeps
    // the subtraction from wrapping at 0.
    const size_t n = m.targetCount - 1;
    // With targetCount 5, n is 4: ranks from the end down to 5 are freed while their score is 0,
    // and rank 4 is left alone.
    for (size_t i = list.size(); i-- > 0 && list[i].score == 0 && i > n;)
        if (m.sets[list[i].set].targets[list[i].angle].status != IMP_STATUS_NOT_AVAILABLE)
            FreeTarget(list[i].set, list[i].angle);
    // AllocTarget looks only at the free list, so sheets that just gained room must be moved there
    // first.
    SortSheets();
    for (size_t i = 0; i < n && i < list.size(); ++i) {
        const Entry& e = list[i];
        // Only angles seen in the last frame are captured; unseen ones wait for their first look.
        if (!e.score || !m.sets[e.set].skel || m.sets[e.set].targets[e.angle].status != IMP_STATUS_NOT_AVAILABLE)
            continue;
        // Kept across retries, so the search goes on from the last rank freed instead of starting
        // again at the end.
        size_t victim = list.size();
        while (!AllocTarget(e.set, e.angle)) {
            // Free from the end towards the front until the rectangle fits.
            while (victim-- > i + 1 && m.sets[list[victim].set].targets[list[victim].angle].status == IMP_STATUS_NOT_AVAILABLE) {
            }
            // No holder ranked below i remains, so this angle goes without a rectangle.
            if (victim <= i)
                break;
            FreeTarget(list[victim].set, list[victim].angle);
            SortSheets();
        }
        // Capture may enlarge the table of sets. The list stores ids rather than references, so
        // the remaining entries stay usable.
        if (m.sets[e.set].targets[e.angle].status != IMP_STATUS_NOT_AVAILABLE)
            Capture(e.set, e.angle);
    }
}

// Builds a temporary instance, poses it, draws it from the angle's camera into its rectangle and
// wraps the result in a material. The caller must have allocated the rectangle and left mtl null.
// Render target, viewport, fog, debug mode and the two transform stacks are changed on the way and
// put back before the picture material is made.
void Capture(u32 setId, u32 angle) {
    Manager& m = M();
    // The model is built anew with what its build attaches, and an attached model may make an
    // impostor of its own and enter a target set: the table of sets may move. What the capture
    // needs of the set is copied first; its target is found again for the picture.
    const TargetSet s = Set(setId);
    ASSERT_MSG(angle < s.numAngles, "angle < m_targetSetRef[targetId]->numAngles");
    const ImpostorTarget& t = s.targets[angle];
    ASSERT_MSG(t.renderTarget, "m_targetSetRef[targetId]->targets[angle].renderTarget");
    ASSERT_MSG(!t.mtl, "!m_targetSetRef[targetId]->targets[angle].mtl");

    // A nonzero set flag adds bit 0x40, turning 0x36 into 0x76.
    CModelInstance* inst =
        MdlConstructInstance(s.geom, s.skel, &s.position, s.flags ? 0x76 : 0x36, nullptr);
    // The handle is what ends the temporary instance's use here, when it is closed after drawing.
    HModel model = (HModel)HandleCreate(inst, "HModel", MODEL_HANDLE_KEY, nullptr, nullptr);
    const Vec3 up{0, 0, -1};
    ModelSetPosition(model, &s.position, &s.viewDir, &up);
    ModelPlaySequenceByKey(model, MDL_IMPOSTOR_CAPTURE_SEQ, 2);

    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformIdentity(GR_TRANSFORM_PROJECTION);
    // The rectangle was measured from one canonical camera. The real ones keep its distance and
    // height and differ only by a turn about the vertical axis, so one frustum serves each angle.
    GrTransformFrustum(GR_TRANSFORM_PROJECTION, s.viewRect, s.depth);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    const Vec3 target{s.position.x, s.position.y, s.position.z - MDL_IMPOSTOR_REF_HEIGHT};
    GrTransformLookAt(GR_TRANSFORM_VIEW, &t.camera, &target, &up);

    TArray<HGrModel> models(16);
    // Collects the render models into the array, which the draw calls below use directly.
    ModelRender(model, 0, &models, 0);
    ASSERT_MSG(models.Count() > 0, "s_modelArray.Count() > 0");
    GrModelSetFrustumArray(models.Count(), models.Ptr());

    GrDeviceSetRenderTarget(nullptr, t.renderTarget, true, nullptr);
    GrDevicePushFog(nullptr);
    const u32 black = 0;
    GrDeviceSetFog(nullptr, &black, 0, 0);
    GrDeviceSetHaze(nullptr, 0, 0);
    const u32 debugMode = GrDeviceGetDebugMode(nullptr);
    // Mode 1 stays in force during the capture; other modes are switched to 0 and restored
    // afterwards.
    if (debugMode != 1)
        GrDeviceSetDebugMode(nullptr, 0);
    // Rows of the rectangle count from the bottom here as the viewport's do; the quad's texture
    // transform samples them so (1 - v).
    const float viewport[4] = {t.rect[0], t.rect[1], t.rect[2], t.rect[3]};
    // Confines the drawing to this target's rectangle, since the same sheet texture can hold other
    // pictures.
    GrDeviceSetViewport(nullptr, viewport);
    GrDeviceClear(nullptr, 3, &black);
    const bool shaderData = (Caps() & MDL_CAP_SHADER_DATA) != 0;
    // Kind 1 is drawn once, with the capture effect where shader data is supported. Other sets are
    // drawn with their normal materials first and, given shader data, a second time with the
    // capture effect.
    if (s.kind == 1) {
        if (shaderData)
            ModelAddEffect(model, MDL_MTL_KEY_CAPTURE);
        GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
    } else {
        GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
        if (shaderData) {
            // The first drawing goes out before the capture materials replace the ones it was
            // queued with: a render model's materials change only while it is not queued.
            GrDeviceFlush(nullptr);
            ModelAddEffect(model, MDL_MTL_KEY_CAPTURE);
            GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, true, nullptr);
    const float whole[4] = {0, 0, 1, 1};
    GrDeviceSetViewport(nullptr, whole);
    GrDevicePopFog(nullptr);
    GrDeviceSetDebugMode(nullptr, debugMode);
    ++m.captures;
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    HandleClose(model);

    ImpostorTarget& taken = Set(setId).targets[angle];
    taken.mtl             = MakePictureMaterial(taken.renderTarget);
    ASSERT_MSG(taken.mtl, "m_targetSetRef[id]->targets[angle].mtl");
}

}  // namespace

// Numbers 45-degree sectors whose borders lie on the axes and diagonals: (3, 1) is 3 and (3, -1)
// is 4, while (0, 0) falls to 5. For a vector from eye to model, the result is the index of the
// CAMERA_DIRS entry pointing back towards the eye: (-0.892, 0.370) gives 0, the opposite of entry
// 0.
u32 MdlImpostorOctant(float x, float y) {
    const bool steep = std::fabs(x) <= std::fabs(y);
    if (y > 0)
        return x >= 0 ? (steep ? 2 : 3) : (steep ? 1 : 0);
    return x >= 0 ? (steep ? 5 : 4) : (steep ? 6 : 7);
}

void MdlImpostorCameraDirection(u32 angle, float out[2]) {
    ASSERT_MSG(angle < MODEL_IMPOSTOR_ANGLES, "angle < numAngles");
    // The pair has length cos 15, about 0.966, and is not a unit vector.
    out[0] = CAMERA_DIRS[angle][0];
    out[1] = CAMERA_DIRS[angle][1];
}

// Small models get 32 x 32. Of the rest, radius 100 with height 40 gives 64 x 32, radius 20 with
// height 100 gives 32 x 64, and anything less extreme 64 x 64.
void MdlImpostorTargetSize(float radius, float height, u32 dims[2]) {
    if (radius <= 45 && height <= 90) {
        dims[0] = dims[1] = 32;
        return;
    }
    dims[0] = dims[1] = 64;
    if (radius > 2 * height)
        dims[1] = 32;
    else if (height > 4 * radius)
        dims[0] = 32;
}

void MdlImpostorInit() {
    if (M().freeSheets.empty() && M().fullSheets.empty())
        CreateSheets(MDL_IMPOSTOR_SHEETS, MDL_IMPOSTOR_SHEET_SIZE, MDL_IMPOSTOR_SHEET_SIZE);
    // Remembered so that MdlImpostorTick reacts only to resets after this point.
    M().resetCount = GrDeviceExists() ? GrDeviceGetResetCount(nullptr) : 0;
}

void MdlImpostorShutdown() {
    Manager& m = M();
    // Targets go first, while the dummy material still exists, because FreeTarget puts it on quads
    // that lose their picture. Impostor slots and sets stay, so ids still held can be passed to
    // MdlImpostorDestroy.
    for (size_t s = 1; s < m.sets.size(); ++s)
        for (u32 a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a)
            if (m.sets[s].targets[a].status != IMP_STATUS_NOT_AVAILABLE)
                FreeTarget((u32)s, a);
    for (size_t i = 1; i < m.impostors.size(); ++i) {
        HandleCloseSafe(m.impostors[i].quad);
        m.impostors[i].quad    = nullptr;
        m.impostors[i].current = nullptr;
    }
    CloseSheets();
    HandleCloseSafe(m.dummyMtl);
    m.dummyMtl    = nullptr;
    m.targetCount = 0;
    m.captures    = 0;
    m.available   = false;
}

u32 ModelImpostorsAvailable() {
    return M().available ? 1 : 0;
}

void MdlImpostorOnReset() {
    Manager& m = M();
    // If the device lost render targets, the shutdown also clears available, and later resets do
    // not create sheets again.
    if (!(Caps() & CAP_RENDER_TARGETS)) {
        MdlImpostorShutdown();
        return;
    }
    if (m.freeSheets.empty() && m.fullSheets.empty() && m.available)
        CreateSheets(MDL_IMPOSTOR_SHEETS, MDL_IMPOSTOR_SHEET_SIZE, MDL_IMPOSTOR_SHEET_SIZE);
    // Render-target contents do not survive a reset: every available picture is taken again.
    for (size_t s = 1; s < m.sets.size(); ++s)
        for (u32 a = 0; a < MODEL_IMPOSTOR_ANGLES; ++a) {
            // Fetched anew for each angle, because the Capture at the end of the pass can move the
            // table.
            ImpostorTarget& t = m.sets[s].targets[a];
            if (t.status == IMP_STATUS_NOT_AVAILABLE || !m.sets[s].skel)
                continue;
            // Quads let go of the old material before it is closed, and Capture requires mtl to be
            // null. The next update sees the mismatch with current and hands out the new picture.
            for (size_t i = 1; i < m.impostors.size(); ++i)
                if (m.impostors[i].inUse && m.impostors[i].current == t.mtl && m.impostors[i].quad)
                    SetQuadMaterial(&m.impostors[i], m.dummyMtl);
            HandleCloseSafe(t.mtl);
            t.mtl = nullptr;
            Capture((u32)s, a);
        }
}

void MdlImpostorTick(i32 now) {
    Manager& m = M();
    if (GrDeviceExists()) {
        const u32 resets = GrDeviceGetResetCount(nullptr);
        if (resets != m.resetCount) {
            m.resetCount = resets;
            MdlImpostorOnReset();
        }
    }
    // Unsigned subtraction survives the clock's wrap: now = -2147483640 and lastUpdate =
    // 2147483640 give 16.
    if ((i32)((u32)now - (u32)m.lastUpdate) <= MDL_IMPOSTOR_UPDATE_UNITS)
        return;
    m.lastUpdate = now;
    m.captures   = 0;
    // Sorting comes first, so that the room test below sees rectangles given back since the last
    // interval.
    if (m.dirty)
        SortSheets();
    // The smallest size MdlImpostorTargetSize returns; if even this fits nowhere, no target can be
    // placed.
    const u32 small[2] = {32, 32};
    if (m.available && !CanFitAny(small))
        Reallocate(now);
    m.dirty = false;
}

// Returns 0 when the model cannot have an impostor, an id that MdlImpostorDestroy and
// MdlImpostorMove accept and ignore.
u32 MdlImpostorCreate(ModelGeometry* geom, ModelSkeleton* skel, const Vec3* position, const Vec3* facing,
                      const Vec3* up, u32 angles, u32 flag) {
    Manager& m = M();
    // Checked before a slot or a set is taken, so refusal leaves nothing to undo.
    if (!QuadFits(skel)) {
        CFileLabel label(skel->fileName.c_str());
        LogMsg(LOG_ERROR, "Model %S: bounds and impostor distance frame no picture, drawn without an impostor",
               label.Str());
        return 0;
    }
    u32 id;
    if (!m.freeImpostors.empty()) {
        id = m.freeImpostors.back();
        m.freeImpostors.pop_back();
    } else {
        id = (u32)m.impostors.size();
        m.impostors.emplace_back();
    }
    ASSERT_MSG(id, "newIndex");
    // Taken only after the table may have grown, as growth would leave an earlier reference
    // dangling.
    Impostor& imp = m.impostors[id];
    imp           = Impostor{};
    imp.index     = id;
    imp.inUse     = true;
    imp.numAngles = angles;
    imp.position  = *position;
    const Vec3 face = Horizontal(*facing);
    ComputeTilt(&imp, *up, face);
    // The set must be known before MakeQuad, which reads the quad's size from it.
    imp.targetId = FindTargetSet(geom, skel, *position, face, flag);
    MakeQuad(&m.impostors[id]);
    return id;
}

u32 MdlImpostorDestroy(u32 id) {
    if (!id)
        return 0;
    Manager&  m   = M();
    Impostor& imp = Imp(id);
    // The quad is closed and cleared before the set is released, so FreeTarget skips this
    // impostor.
    HandleCloseSafe(imp.quad);
    imp.quad = nullptr;
    const u32 setId = imp.targetId;
    ASSERT_MSG(setId, "targetId");
    TargetSet& s = Set(setId);
    ASSERT_MSG(s.count, "existing->count");
    if (--s.count == 0)
        ReleaseSet(setId);
    imp.inUse     = false;
    imp.numAngles = 0;
    m.freeImpostors.push_back(id);
    return 1;
}

// The position is followed at once, but set, tilts and quad change only when the facing enters
// another octant. A change of up alone therefore has no effect here.
void MdlImpostorMove(u32 id, const Vec3* position, const Vec3* facing, u32 flags, const Vec3* up) {
    if (!id)
        return;
    Impostor&  imp = Imp(id);
    imp.position   = *position;
    const Vec3 face = Horizontal(*facing);
    TargetSet& s    = Set(imp.targetId);
    if (MdlImpostorOctant(face.x, face.y) == s.octant)
        return;
    // A new facing octant: another target set and new tilts.
    ModelGeometry* geom = s.geom;
    // These are copied out because FindTargetSet may move the table and leave s dangling.
    ModelSkeleton* skel = s.skel;
    const u32      flag = s.flags;
    const u32      old  = imp.targetId;
    imp.targetId        = FindTargetSet(geom, skel, *position, face, flag);
    TargetSet& was      = M().sets[old];
    if (--was.count == 0)
        ReleaseSet(old);
    ComputeTilt(&M().impostors[id], *up, face);
    // FreeTarget skipped this impostor, whose targetId had already changed, so the old quad may
    // still name a closed picture. Rebuilding resets current to the dummy material, and the next
    // update applies the new set's picture.
    if (M().impostors[id].quad) {
        HandleClose(M().impostors[id].quad);
        M().impostors[id].quad = nullptr;
        MakeQuad(&M().impostors[id]);
    }
    (void)flags;
}

// Advances the fade, records the use for Reallocate, and takes the picture if the angle has none
// yet. Returns 1 only when the quad is ready to show its picture; *inUse can be 1 even when the
// result is 0.
u32 MdlImpostorUpdate(u32 id, const float eye[3], float distSq, i32 now, u32 flags, u32* inUse) {
    Impostor&  imp = Imp(id);
    const u32  setId = imp.targetId;
    TargetSet& s     = Set(setId);
    const float dx = imp.position.x - eye[0], dy = imp.position.y - eye[1], dz = imp.position.z - eye[2];
    const float d2    = dx * dx + dy * dy + dz * dz;
    // The vector runs from eye to impostor, so the octant is directly the index of the camera on
    // the eye's side.
    const u32   angle = MdlImpostorOctant(dx, dy);
    ASSERT_MSG(angle < s.numAngles, "angle < m_targetSetRef[targetId]->numAngles");
    ImpostorTarget&     t      = s.targets[angle];
    const bool  beyond = d2 >= distSq;
    // An angle without a rectangle counts as possible only if a free sheet can hold it. Otherwise
    // the fade runs back towards the model.
    const bool  room   = t.status != IMP_STATUS_NOT_AVAILABLE || CanFitAny(t.dims);
    const bool  wanted = beyond && room;
    if (imp.blend < 0) {
        imp.blend = wanted ? MDL_IMPOSTOR_FULL_BLEND : 0;
    } else if (!(flags & MDL_IMPOSTOR_NO_FADING)) {
        const i32 passed = (i32)((u32)now - (u32)imp.lastTime);  // the clock wraps
        // Fades by elapsed time: blend 50 with 20 units passed goes to 30 when the picture is not
        // wanted. The 64-bit sum cannot overflow before the clamp, however large the gap.
        const i64 moved  = (i64)imp.blend + (wanted ? passed : -(i64)passed);
        imp.blend        = (i32)std::clamp<i64>(moved, 0, MDL_IMPOSTOR_FULL_BLEND);
    }
    imp.lastTime = now;
    if ((flags & MDL_IMPOSTOR_ONLY_BEYOND) && !beyond)
        return 0;
    if (!(flags & MDL_IMPOSTOR_NO_FADING) && (beyond || imp.blend != 0)) {
        // The first use at a new clock value restarts the counters, so useCount holds the uses of
        // one frame.
        if (t.lastUse != now) {
            t.lastUse  = now;
            t.useCount = 0;
            t.maxBlend = 0;
        }
        ++t.useCount;
        t.maxBlend = std::max(t.maxBlend, imp.blend);
    }
    *inUse = 1;
    if (!room)
        return 0;
    // The quad is missing after a shutdown and is made again on demand.
    if (!imp.quad)
        MakeQuad(&imp);
    if (t.status == IMP_STATUS_NOT_AVAILABLE) {
        if (!AllocTarget(setId, angle))
            return 0;
        Capture(setId, angle);
        ASSERT_MSG(Set(setId).targets[angle].mtl, "mtl");
    }
    // Captures may add impostors and target sets to their tables: both are found again.
    Impostor&             again = M().impostors[id];
    const ImpostorTarget& shown = Set(setId).targets[angle];
    // The texture transform belongs to the picture, so both are set together and only when the
    // picture changes.
    if (again.current != shown.mtl) {
        SetQuadMaterial(&again, shown.mtl);
        const float u0 = shown.rect[0] + MDL_IMPOSTOR_INSET, v0 = shown.rect[1] + MDL_IMPOSTOR_INSET;
        const float u1 = shown.rect[2] - MDL_IMPOSTOR_INSET, v1 = shown.rect[3] - MDL_IMPOSTOR_INSET;
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformIdentity(GR_TRANSFORM_TEXTURE);
        // Maps the quad's v from 0..1 onto 1 - v0 down to 1 - v1. Leaving the inset aside, v0 =
        // 0.25 and v1 = 0.5 give 0.75 at v = 0 and 0.5 at v = 1.
        const Vec3 offset{u0, 1 - v0, 0}, scale{u1 - u0, -(v1 - v0), 1};
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, &offset);
        GrTransformScale(GR_TRANSFORM_TEXTURE, &scale);
        GrModelSetTexTransform(again.quad, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    return 1;
}

// Negative until the first update.
i32 MdlImpostorGetBlend(u32 id) {
    return Imp(id).blend;
}

// The impostor keeps ownership. The handle is replaced when MdlImpostorMove changes octant and is
// null after a shutdown.
HGrModel MdlImpostorGetModel(u32 id) {
    return Imp(id).quad;
}

// Stacks the caller's rotation at the impostor's position, then the blended tilt, then the scale,
// and stores the result in the quad. The fourth column of rows is ignored.
void MdlImpostorSetTransform(u32 id, const float rows[3][4], const float view[3], float scale) {
    Impostor& imp = Imp(id);
    ASSERT_MSG(imp.quad, "grImpostor");
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    float placed[3][4];
    for (u32 r = 0; r < 3; ++r) {
        for (u32 c = 0; c < 3; ++c)
            placed[r][c] = rows[r][c];
    }
    placed[0][3] = imp.position.x, placed[1][3] = imp.position.y, placed[2][3] = imp.position.z;
    GrTransformMultiply(GR_TRANSFORM_WORLD, placed[0], placed[1], placed[2]);
    float first[4] = {imp.tilt[0][0], imp.tilt[0][1], imp.tilt[0][2], imp.tilt[0][3]};
    // The sideways lean appears mirrored from the other side, so its sign follows view[1]. The
    // weight below is squared and thus equal for both signs: 0.6 and -0.6 both give 0.36.
    if (view[1] > 0)
        first[1] = -first[1];
    float q[4], tilt[3][4];
    ModelQuatNlerp(imp.tilt[1], first, view[1] * view[1], q);
    const float origin[3] = {0, 0, 0};
    ModelQuatToMatrix(q, origin, tilt);
    GrTransformMultiply(GR_TRANSFORM_WORLD, tilt[0], tilt[1], tilt[2]);
    if (scale != 1.0f)
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(imp.quad, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Splits the opacity between quad and model so that the two parts add up to it. Opacity 255 at
// half blend gives the quad 127, after truncation, and the model 128. Returns 1 once the fade to
// the picture is complete.
u32 MdlImpostorSetAlpha(u32 id, float opacity, u32* modelAlpha) {
    Impostor& imp = Imp(id);
    const u32 e   = (u32)(opacity * (float)imp.blend / (float)MDL_IMPOSTOR_FULL_BLEND);
    *modelAlpha   = (u32)opacity - e;
    if (e != imp.alpha && imp.quad) {
        // Alpha sits in the top byte over white, so 127 becomes 0x7FFFFFFF. Opacity must not
        // exceed 255 for it to fit.
        const u32 argb = (e << 24) | 0xFFFFFF;
        GrModelSetSubmodelColor(imp.quad, 0, &argb);
    }
    imp.alpha = e;
    return imp.blend >= MDL_IMPOSTOR_FULL_BLEND ? 1 : 0;
}

void MdlImpostorInfoForTest(u32 id, MdlImpostorInfo* out) {
    const Impostor&  imp = Imp(id);
    const TargetSet& s   = Set(imp.targetId);
    out->targetSet = imp.targetId;
    out->octant    = s.octant;
    std::copy(&imp.tilt[0][0], &imp.tilt[0][0] + 8, &out->tilt[0][0]);
    std::copy(s.viewRect, s.viewRect + 4, out->viewRect);
    out->depth      = s.depth;
    // Target 0 speaks for the set, because FindTargetSet gives each angle the same size.
    out->dims[0]    = s.targets[0].dims[0];
    out->dims[1]    = s.targets[0].dims[1];
    out->captures   = M().captures;
    out->targets    = M().targetCount;
    out->freeSheets = (u32)M().freeSheets.size();
    out->fullSheets = (u32)M().fullSheets.size();
}

// Either output may be null. The material is returned as a plain copy of the handle that the
// target owns, and rect describes a held rectangle only while the status is available.
u32 MdlImpostorTargetForTest(u32 id, u32 angle, float rect[4], HGrMaterial* mtl) {
    const ImpostorTarget& t = Set(Imp(id).targetId).targets[angle];
    if (rect)
        std::copy(t.rect, t.rect + 4, rect);
    if (mtl)
        *mtl = t.mtl;
    return t.status;
}

u32 MdlImpostorSetRoomForTest() {
    const Manager& m = M();
    // Counts the sets that can still be added before the vector has to move: released slots plus
    // spare capacity. A test can use it to bring about a move during a capture.
    return (u32)(m.freeSets.size() + (m.sets.capacity() - m.sets.size()));
}
