// Debug models of model instances: collision shapes, path outlines, normals, bone influences,
// bounds, emitters and sound ranges, drawn beside the model.
#include "Engine/Model/MdlTexDebug.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlTexBuild.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr float PLANE_HALF_SIZE  = 100000.0f;
constexpr float MARKER_HALF_SIZE = 20.0f;
constexpr u32   RING_SEGMENTS    = 30;

// Bits of a path point's flag byte.
constexpr u8 PATH_FLAG_MARKER = 0x1;  // a single point, not part of a polyline
constexpr u8 PATH_FLAG_END    = 0x2;  // the last point of a polyline

// The vertices of the views' own shapes: position, normal and one texture coordinate.
constexpr u32 SHAPE_FVF = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
struct ShapeVertex {
    float x, y, z, nx, ny, nz, u, v;
};
// The vertex array goes to GrGeosetCreate as raw bytes described by SHAPE_FVF, so a field added
// here must be added to the format too.
static_assert(sizeof(ShapeVertex) == GrFvfGetStride(SHAPE_FVF));

// Gathers quads into a single triangle list. A quad that would pass GR_GEOSET_MAX_VERTICES is
// dropped whole, so the indices never refer to a vertex that was left out. Make gives null when
// nothing was gathered, which Parts::Add skips.
struct ShapeBuilder {
    std::vector<ShapeVertex> vertices;
    std::vector<u16>         indices;

    // A quad of corners a, b, c, d (a-b and c-d opposite edges) seen from both sides.
    void Quad(const Vec3& a, const Vec3& b, const Vec3& c, const Vec3& d) {
        if (vertices.size() + 4 > GR_GEOSET_MAX_VERTICES)
            return;
        const u16 base = (u16)vertices.size();
        for (const Vec3* p : {&a, &b, &c, &d})
            vertices.push_back({p->x, p->y, p->z, 0, 0, -1, 0, 0});
        // The first six indices are the triangles 0-1-2 and 2-1-3; the last six are the same two
        // with reversed winding, so back-face culling cannot hide the quad from either side.
        for (u16 i : {0, 1, 2, 2, 1, 3, 0, 2, 1, 1, 2, 3})
            indices.push_back((u16)(base + i));
    }
    HGrGeoset Make() {
        if (indices.empty())
            return nullptr;
        return GrGeosetCreate((u32)vertices.size(), SHAPE_FVF, vertices.data(), (u32)indices.size(), indices.data(), 0);
    }
};

Vec3 Add(const Vec3& a, const Vec3& b, float s) {
    return {a.x + b.x * s, a.y + b.y * s, a.z + b.z * s};
}

// ---- Data of the model file ----------------------------------------------------------------------

struct PathPoint {
    u8   kind, flags;
    Vec3 position;
};

// The path points and the collision shapes of the geometry's file (chunks 4004 and 4011 of its
// collision data); nothing for a geometry without a file or a file without them.
void ReadFileData(const ModelGeometry* geom, std::vector<PathPoint>* points, std::vector<u32>* shapeFlags,
                  std::vector<u32>* planeCounts, std::vector<Plane>* planes) {
    if (geom->fileName.empty() || !geom->loaded)
        return;
    HFile file = ModelOpenCollisionData(geom->fileName.c_str(), nullptr);
    if (!file)
        return;
    if (points) {
        TArray<ModelCollisionShape> records(64);
        ModelReadFileInfo(file, nullptr, nullptr, &records, nullptr);
        for (u32 i = 0; i < records.Count(); ++i) {
            // The records are read as path points here, whatever their type is called: byte 0 is
            // the kind, byte 1 the flags, and the position starts at byte 4.
            const u8* at = (const u8*)records[i].words;
            points->push_back({at[0], at[1], MdlLoad<Vec3>(at + 4)});
        }
    }
    // shapeFlags stands for all three shape outputs: planeCounts and planes are written without a
    // test of their own and must be given with it.
    if (shapeFlags) {
        TArray<u32>   flags(8), counts(8);
        TArray<Plane> read(32);
        ModelReadCollisionPlanes(file, &flags, &counts, &read);
        shapeFlags->assign(flags.Ptr(), flags.Ptr() + flags.Count());
        planeCounts->assign(counts.Ptr(), counts.Ptr() + counts.Count());
        planes->assign(read.Ptr(), read.Ptr() + read.Count());
    }
    HandleClose(file);
}

// ---- Collision shapes ----------------------------------------------------------------------------

// A square of half-size PLANE_HALF_SIZE in the plane around its point; false for a plane the
// file gives with a normal that is not of unit length.
bool AddPlane(ShapeBuilder* b, const Plane& plane) {
    const Vec3  n{plane.nx, plane.ny, plane.nz};
    const float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // The test is written negated so that a NaN length, for which every comparison is false, is
    // rejected as well.
    if (!std::isfinite(plane.d) || !(std::fabs(length - 1.0f) < 1e-3f))
        return false;
    // For the plane n.x + d = 0 this is the point nearest the origin: n = (0, 0, 1) with d = -50
    // gives (0, 0, 50).
    const Vec3  p{-plane.d * n.x, -plane.d * n.y, -plane.d * n.z};
    const float tdist = n.x * p.x + n.y * p.y + n.z * p.z + plane.d;
    // Putting p back into the plane leaves d * (1 - length squared), so a small length error
    // matters more the farther the plane lies from the origin. A length of 1.0005 passes the test
    // above, but with d = 100 it leaves about 0.1 and the plane is refused.
    if (!(std::fabs(tdist) < 1e-2f))
        return false;
    // Two directions in the plane: across the axis the normal leans on least.
    const Vec3  axis = std::fabs(n.z) < 0.9f ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
    // The axis is z unless the normal is within 0.9 of it, then x. The cross product therefore
    // never comes near zero length, and the division by sl is sound. For n = (0, 0, 1) the axis is
    // x, s becomes (0, 1, 0) and t becomes (-1, 0, 0).
    Vec3        s{n.y * axis.z - n.z * axis.y, n.z * axis.x - n.x * axis.z, n.x * axis.y - n.y * axis.x};
    const float sl = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    s              = {s.x / sl, s.y / sl, s.z / sl};
    const Vec3 t{n.y * s.z - n.z * s.y, n.z * s.x - n.x * s.z, n.x * s.y - n.y * s.x};
    const float h = PLANE_HALF_SIZE;
    b->Quad(Add(Add(p, s, -h), t, -h), Add(Add(p, s, h), t, -h), Add(Add(p, s, -h), t, h), Add(Add(p, s, h), t, h));
    return true;
}

// Makes the shape geosets once and keeps them in the geometry's render data, which must exist
// already; AddShapes calls RenderOf first for that reason. The made flag is set before reading, so
// a file without shapes is not opened again on each call.
void MakeShapes(ModelGeometry* geom) {
    ModelGeomRender* r = geom->render.get();
    if (r->shapesMade)
        return;
    r->shapesMade = true;
    std::vector<u32>   flags, counts;
    std::vector<Plane> planes;
    ReadFileData(geom, nullptr, &flags, &counts, &planes);
    size_t at = 0;
    for (size_t i = 0; i < flags.size(); ++i) {
        ShapeBuilder b;
        bool         skipped = false;
        // The planes of all shapes lie in one list, and `at` runs on from shape to shape: counts
        // of 4 and 6 give planes 0-3 to the first and 4-9 to the second. The bound on `at` covers
        // counts that add up to more planes than were read. A bad plane still advances `at` and
        // does not stop the ones after it.
        for (u32 k = 0; k < counts[i] && at < planes.size(); ++k, ++at)
            skipped |= !AddPlane(&b, planes[at]);
        if (skipped)
            LogMsgW(LOG_ERROR, u"Model: collision shape %u of '%s' has planes without a unit normal", (u32)i,
                    geom->fileName.c_str());
        // Set and colour are pushed together, so both lists share an index. A shape with no usable
        // plane adds to neither, so that index can differ from the shape's number in the file.
        if (HGrGeoset set = b.Make()) {
            r->shapeSets.push_back(set);
            r->shapeColours.push_back(MdlTexShapeColour(flags[i]));
        }
    }
}

// ---- Path outlines ---------------------------------------------------------------------------------

// Calls segment(a, b) for every polyline segment and marker(p) for every single point. A
// polyline that runs past the last point, or a segment that would start at a polyline's end
// point, is left out.
template <class Segment, class Marker>
void WalkPath(const std::vector<PathPoint>& points, Segment segment, Marker marker) {
    // For points A, B, C (end) and D (marker) this calls segment(A, B), segment(B, C) and
    // marker(D). Reaching an end point steps over it by 2, so that C is not joined to whatever
    // follows it.
    size_t i = 0;
    while (i < points.size()) {
        const PathPoint& curr = points[i];
        if (curr.flags & PATH_FLAG_MARKER) {
            marker(curr);
            ++i;
            continue;
        }
        if (i + 1 >= points.size() || (curr.flags & PATH_FLAG_END)) {
            ++i;
            continue;
        }
        const PathPoint& next = points[i + 1];
        segment(curr, next);
        i += (next.flags & PATH_FLAG_END) ? 2 : 1;
    }
}

// Builds the walls of view 2 and the ground strips of view 4 in one pass over the file, whichever
// view asks first. The sets stay with the render data, and a kind without points leaves a null
// entry.
void MakePaths(ModelGeometry* geom) {
    ModelGeomRender* r = geom->render.get();
    if (r->pathsMade)
        return;
    r->pathsMade = true;
    std::vector<PathPoint> points;
    ReadFileData(geom, &points, nullptr, nullptr, nullptr);
    ShapeBuilder walls[2], flat[3];
    WalkPath(
        points,
        [&](const PathPoint& a, const PathPoint& b) {
            const Vec3& p = a.position;
            const Vec3& q = b.position;
            // Standing walls: tall for outlines, low for the other kinds.
            const float lo = a.kind == 0 ? -100.0f : -25.0f, hi = a.kind == 0 ? 100.0f : 0.0f;
            // The kind of the segment's start point decides for the whole segment. Kind 0 stands
            // from 100 below to 100 above the path, other kinds from 25 below up to the path
            // itself.
            walls[a.kind ? 1 : 0].Quad({p.x, p.y, p.z + lo}, {q.x, q.y, q.z + lo}, {p.x, p.y, p.z + hi},
                                       {q.x, q.y, q.z + hi});
            // Flat strips: the direction turned by 90 degrees on the ground.
            const float dx = q.x - p.x, dy = q.y - p.y, len = std::sqrt(dx * dx + dy * dy);
            // Points directly above one another have no direction on the ground and would divide
            // by zero. Their wall has been added by now; only the strip is left out.
            if (!(len > 0.0f) || !std::isfinite(len))
                return;
            const float w = a.kind == 0 ? 10.0f : 5.0f;
            // For kind 0 and a step of (30, 40) the length is 50 and side is (-8, 6, 0), which
            // makes a strip 20 units wide with the path along its middle.
            const Vec3  side{-dy / len * w, dx / len * w, 0};
            flat[a.kind ? 1 : 0].Quad(Add(p, side, -1), Add(q, side, -1), Add(p, side, 1), Add(q, side, 1));
        },
        [&](const PathPoint& m) {
            const Vec3& p = m.position;
            const float h = MARKER_HALF_SIZE;
            flat[2].Quad({p.x - h, p.y - h, p.z}, {p.x + h, p.y - h, p.z}, {p.x - h, p.y + h, p.z},
                         {p.x + h, p.y + h, p.z});
        });
    for (u32 i = 0; i < 2; ++i)
        r->pathSets[i] = walls[i].Make();
    for (u32 i = 0; i < 3; ++i)
        r->flatSets[i] = flat[i].Make();
}

// ---- Normals and influences ------------------------------------------------------------------------

// The group of a vertex (its group word's low byte; 0 without groups).
u32 DebugGroupOf(const ModelGeoset& g, const u8* vertex) {
    return (g.grFvf & GR_FVF_GROUP) ? vertex[12] : 0;
}

// Lines (as triangles a, b, a) from every vertex along its normal, tangent and bitangent, 4
// units long, on the vertex's group; the lines past 65,536 vertices are left out.
HGrGeoset MakeNormalLines(const ModelGeoset& g) {
    const u32 fvf    = g.grFvf;
    const u32 outFvf = GR_FVF_POSITION | (fvf & GR_FVF_GROUP);
    const u32 outStride = GrFvfGetStride(outFvf);
    // Offsets of the vectors in the source vertex.
    const u32 normalAt    = GrFvfGetStride(fvf & (GR_FVF_POSITION | GR_FVF_GROUP));
    // The stride of a format holding just the fields stored before a vector is that vector's
    // offset. The normal, for instance, starts at byte 16 after a 12-byte position and a 4-byte
    // group word, or at byte 12 without groups.
    const u32 tangentAt   = GrFvfGetStride(fvf & 0xF);
    const u32 bitangentAt = GrFvfGetStride(fvf & (0xF | GR_FVF_TANGENT));
    std::vector<u8>  out;
    std::vector<u16> indices;
    auto line = [&](const u8* vertex, const Vec3& dir) {
        // Both ends must fit, or the line is dropped whole; base then always fits the 16-bit
        // indices.
        if (out.size() / outStride + 2 > GR_GEOSET_MAX_VERTICES)
            return;
        const u16  base = (u16)(out.size() / outStride);
        const Vec3 p    = MdlLoad<Vec3>(vertex);
        const Vec3 e    = Add(p, dir, 4.0f);
        for (const Vec3* at : {&p, &e}) {
            const size_t o = out.size();
            out.resize(o + outStride);
            std::memcpy(out.data() + o, at, 12);
            // Both ends take the vertex's group word, so the whole line moves with the bones that
            // move the vertex.
            if (outFvf & GR_FVF_GROUP)
                std::memcpy(out.data() + o + 12, vertex + 12, 4);
        }
        for (u16 i : {0, 1, 0})
            indices.push_back((u16)(base + i));
    };
    for (u32 v = 0; v < g.vertexCount; ++v) {
        const u8* vertex = g.vertices.data() + (size_t)v * g.stride;
        // A vertex without a normal gets a line along negative z instead.
        line(vertex, (fvf & GR_FVF_NORMAL) ? MdlLoad<Vec3>(vertex + normalAt) : Vec3{0, 0, -1});
        if (fvf & GR_FVF_TANGENT)
            line(vertex, MdlLoad<Vec3>(vertex + tangentAt));
        if (fvf & GR_FVF_BITANGENT)
            line(vertex, MdlLoad<Vec3>(vertex + bitangentAt));
    }
    if (indices.empty())
        return nullptr;
    // The group tables are handed over unchanged because the copied group words still index them.
    return GrGeosetCreateGrouped((u32)(out.size() / outStride), outFvf, out.data(), (u32)indices.size(),
                                 indices.data(), (u32)g.groupTransformCounts.size(), g.groupTransformCounts.data(),
                                 (u32)g.groupTransforms.size(), g.groupTransforms.data(), 0);
}

// A copy of the geoset whose vertex colours tell how many bones move each vertex.
HGrGeoset MakeInfluences(const ModelGeoset& g) {
    static constexpr u32 COLOURS[4] = {0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
    if (!g.vertexCount || g.indices[0].empty())
        return nullptr;
    const u32       outFvf    = g.grFvf | GR_FVF_DIFFUSE;
    const u32       outStride = GrFvfGetStride(outFvf);
    // As with the line vectors, the stride of the fields before the colour gives its offset.
    const u32       colourAt  = GrFvfGetStride(outFvf & (GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_NORMAL));
    std::vector<u8> out((size_t)g.vertexCount * outStride);
    // Carries the source fields into the layout with a colour; the loop below then writes every
    // vertex's colour, replacing one the source may already have had.
    GrFvfConvert(out.data(), 0, outFvf, g.vertices.data(), g.grFvf, g.vertexCount, nullptr, 0);
    for (u32 v = 0; v < g.vertexCount; ++v) {
        const u32 group = DebugGroupOf(g, g.vertices.data() + (size_t)v * g.stride);
        // A group outside the table counts as one bone. A group with 3 transforms picks
        // COLOURS[2], green; counts above 4 share blue, and a count of 0 is shown as 1.
        const u32 bones = group < g.groupTransformCounts.size() ? g.groupTransformCounts[group] : 1;
        const u32 argb  = COLOURS[std::clamp(bones, 1u, 4u) - 1];
        std::memcpy(out.data() + (size_t)v * outStride + colourAt, &argb, 4);
    }
    std::vector<u16> indices = g.indices[0];
    return GrGeosetCreateGrouped(g.vertexCount, outFvf, out.data(), (u32)indices.size(), indices.data(),
                                 (u32)g.groupTransformCounts.size(), g.groupTransformCounts.data(),
                                 (u32)g.groupTransforms.size(), g.groupTransforms.data(), 0);
}

void MakeNormals(ModelGeometry* geom) {
    ModelGeomRender* r = geom->render.get();
    if (r->normalsMade)
        return;
    r->normalsMade = true;
    // A geoset that yields no lines still adds a null, because ReplaceGeosets matches entry i to
    // submodel i.
    for (const ModelGeoset& g : geom->geosets)
        r->normalSets.push_back(MakeNormalLines(g));
}

void MakeInfluenceSets(ModelGeometry* geom) {
    ModelGeomRender* r = geom->render.get();
    if (r->influencesMade)
        return;
    r->influencesMade = true;
    // Nulls are kept here as well, to hold each set at its geoset's index.
    for (const ModelGeoset& g : geom->geosets)
        r->influenceSets.push_back(MakeInfluences(g));
}

// ---- Assembly --------------------------------------------------------------------------------------

struct Parts {
    std::vector<HGrGeoset>   geosets;   // owned where `owned` says so
    std::vector<bool>        owned;
    std::vector<HGrMaterial> materials;
    std::vector<u32>         colours;

    void Add(HGrGeoset set, MdlDefaultMtl material, u32 colour, bool own = false) {
        if (!set)
            return;
        geosets.push_back(set);
        owned.push_back(own);
        // MdlTexDefaultMaterial does not give a new handle, so the materials are not closed in
        // Make.
        materials.push_back(MdlTexDefaultMaterial(material));
        colours.push_back(colour);
    }
    void Ring(const float position[3], float radius, float z0, float z1, u32 colour) {
        const float heights[2] = {z0, z1};
        Add(GrBuildRingGeoset(position, radius, heights, RING_SEGMENTS), MDL_MTL_OVERLAY, colour, true);
    }
    HGrModel Make() {
        HGrModel model = nullptr;
        if (!geosets.empty())
            model = GrModelCreate((u32)geosets.size(), geosets.data(), materials.data(), nullptr, colours.data());
        // Runs whether or not a model came out, so a failed creation does not leak the owned
        // geosets. Borrowed ones stay open for the next instance of the same geometry.
        for (size_t i = 0; i < geosets.size(); ++i)
            if (owned[i])
                HandleClose(geosets[i]);
        return model;
    }
};

ModelGeomRender* RenderOf(ModelGeometry* geom) {
    if (!geom->render)
        geom->render.reset(new ModelGeomRender);
    return geom->render.get();
}

void AddShapes(CModelInstance* inst, Parts* parts) {
    ModelGeomRender* r = RenderOf(inst->m_geom);
    MakeShapes(inst->m_geom);
    for (size_t i = 0; i < r->shapeSets.size(); ++i)
        parts->Add(r->shapeSets[i], MDL_MTL_OVERLAY, r->shapeColours[i]);
}

void AddOwnAndPaths(CModelInstance* inst, Parts* parts) {
    ModelGeomRender* r = RenderOf(inst->m_geom);
    // The model's own geosets are drawn only once they have been made; the path outlines come from
    // the file and do not wait for them.
    if ((inst->m_flags & MDL_FLAG_VALID) && r->geosetsMade)
        for (u32 i = 0; i < inst->m_geom->m_geoCount; ++i)
            parts->Add(r->geosets[i], MDL_MTL_TRANS_BLUE, 0xFFFFFFFF);
    MakePaths(inst->m_geom);
    parts->Add(r->pathSets[0], MDL_MTL_TRANS_RED, 0xFFFFFFFF);
    parts->Add(r->pathSets[1], MDL_MTL_TRANS_GREEN, 0xFFFFFFFF);
}

// Types 5 and 6: the render model with its geosets replaced; null when it has none to replace.
HGrModel ReplaceGeosets(CModelInstance* inst, const std::vector<HGrGeoset>& sets, MdlDefaultMtl material) {
    if (!(inst->m_flags & MDL_FLAG_VALID) || !inst->m_geosetSubmodels)
        return nullptr;
    HGrModel model = nullptr;
    // Both bounds matter: the set list has one entry per geoset of the geometry, while the
    // instance may have fewer geoset submodels.
    for (u32 i = 0; i < inst->m_geosetSubmodels && i < sets.size(); ++i) {
        if (!sets[i])
            continue;
        // The clone is made at the first set that exists, so null sets alone give no model at all.
        // It is the clone that gets changed, never the instance's render model. A submodel whose
        // set is null keeps its own geoset and material in the clone.
        if (!model)
            model = GrModelClone(inst->m_grModel);
        const u32 white = 0xFFFFFFFF;
        GrModelSetSubmodelGeometry(model, i, sets[i]);
        GrModelSetSubmodelMaterial(model, i, MdlTexDefaultMaterial(material));
        GrModelSetSubmodelColor(model, i, &white);
    }
    return model;
}

}  // namespace

// The first match wins, so bit 0x1 outranks the rest: 5 gives 0x6000FF00, green. The exact value
// 12 is tested before bit 0x4 because it contains that bit and would otherwise come out yellow; it
// gives 0x60CF6060. Flags with none of the four low bits give 0x60000000, and only a zero word
// gives opaque black.
u32 MdlTexShapeColour(u32 flags) {
    if (!flags)
        return 0xFF000000;
    u32 rgb = 0;
    if (flags & 0x1)
        rgb = 0x00FF00;
    else if (flags & 0x2)
        rgb = 0x0000FF;
    else if (flags == 12)
        rgb = (207u << 16) | (96u << 8) | 96u;
    else if (flags & 0x4)
        rgb = 0xFFFF00;
    else if (flags & 0x8)
        rgb = 0x00FFFF;
    return (96u << 24) | rgb;
}

// Types 5 and 6 produce `model` directly from a clone of the render model; the others gather
// pieces in `parts`, which Make turns into a model at the end. The instance must not hold a debug
// model on entry. An unknown type returns before anything on the instance is changed.
u32 MdlTexBuildDebugModel(CModelInstance* inst) {
    ASSERT_MSG(!inst->m_debugModel, "!m_grEffectModel");
    ModelGeometry* geom = inst->m_geom;
    ModelSkeleton* skel = inst->m_skel;
    Parts          parts;
    HGrModel       model = nullptr;
    u32            done  = 0;
    switch (inst->m_debugType) {
        case 1: AddShapes(inst, &parts); break;
        case 2: AddOwnAndPaths(inst, &parts); break;
        case 3:
            AddOwnAndPaths(inst, &parts);
            AddShapes(inst, &parts);
            break;
        case 4: {
            ModelGeomRender* r = RenderOf(geom);
            MakePaths(geom);
            parts.Add(r->flatSets[0], MDL_MTL_RED, 0xFFFFFFFF);
            parts.Add(r->flatSets[1], MDL_MTL_GREEN, 0xFFFFFFFF);
            parts.Add(r->flatSets[2], MDL_MTL_WHITE, 0xFFFFFFFF);
            break;
        }
        case 5:
            MakeNormals(geom);
            model = ReplaceGeosets(inst, RenderOf(geom)->normalSets, MDL_MTL_WHITE_B);
            done  = 1;
            break;
        case 6:
            MakeInfluenceSets(geom);
            model = ReplaceGeosets(inst, RenderOf(geom)->influenceSets, MDL_MTL_FALLBACK);
            done  = 1;
            break;
        case 7:
        case 8: {
            const float* b         = skel->bounds[inst->m_debugType - 7];
            const float  centre[3] = {0, 0, 0};
            // Both heights are stored with their sign reversed: bounds of {50, 10, -90} give a
            // ring of radius 50 from z = -10 to z = 90. Type 7 takes the first bounds entry, type
            // 8 the second.
            parts.Ring(centre, b[0], -b[1], -b[2], 0x80808080);
            break;
        }
        case 9:
            if (geom->m_emitterCount) {
                const float centre[3] = {0, 0, 0};
                parts.Ring(centre, 100.0f, -5000.0f, 5000.0f, 0xA8FFFF00);
            }
            break;
        case 10: {
            // The event records follow a table of 4 bytes per event, so with 3 events the first
            // record starts at byte 12.
            const u8* events = skel->sounds.data() + 4ull * skel->soundEventCount;
            for (u32 i = 0; i < skel->soundEventCount; ++i) {
                const auto  ev = MdlLoad<ModelSoundEventRec>(events + sizeof(ModelSoundEventRec) * i);
                const Vec3  p{(float)ev.offset[0], (float)ev.offset[1], (float)ev.offset[2]};
                const Vec3  lo{p.x - 5, p.y - 5, p.z - 5}, hi{p.x + 5, p.y + 5, p.z + 5};
                parts.Add(GrBuildBoxGeoset(&lo, &hi), MDL_MTL_OVERLAY, 0xA80000FF, true);
                const float at[3] = {p.x, p.y, p.z};
                // An event without a minimum distance gets a ring of radius 1080. The ring reaches
                // from 50 units below the event up to its height.
                parts.Ring(at, ev.minDistance != 0 ? ev.minDistance : 1080.0f, p.z - 50, p.z, 0x7F00FF00);
            }
            break;
        }
        default: return 0;
    }
    // For types 5 and 6 without a result `parts` is empty, so Make gives null and `model` stays
    // null.
    if (!model)
        model = parts.Make();
    if (inst->m_debugType == 7 || inst->m_debugType == 8)
        ASSERT_MSG(model, "m_grEffectModel");
    // Set even when no model came out; MdlTexSetDebugModel clears it when the type is changed or
    // rebuilt.
    if (inst->m_debugType == 5 || inst->m_debugType == 6)
        inst->m_flags |= MDL_FLAG_DEBUG_DRAWN;
    if (!model)
        return done;
    const u32 fileId = ExtractArchiveFileId(skel->fileName.c_str(), nullptr);
    // The tag joins the skeleton file's id with the debug marker bits: id 0x1234 becomes
    // 0xD0001234.
    GrModelSetTag(model, fileId | MDL_DEBUG_TAG);
    inst->m_debugModel = model;
    inst->m_flags |= MDL_FLAG_DIRTY;
    return 1;
}

u32 MdlTexSetDebugModel(CModelInstance* inst, u32 type) {
    if (inst->m_debugType) {
        // The old model has to be gone before the build below, which asserts that the instance
        // holds none.
        HandleCloseSafe(inst->m_debugModel);
        inst->m_debugModel = nullptr;
        inst->m_flags &= ~MDL_FLAG_DEBUG_DRAWN;
    }
    // The type is stored before building and stays stored when the build gives nothing, so a later
    // rebuild tries it again.
    inst->m_debugType = type;
    return MdlTexBuildDebugModel(inst);
}

u32 MdlTexRebuildDebugModel(CModelInstance* inst) {
    // Passing the stored type closes the old model and builds it anew from the instance's present
    // data. With no type set, the build ends in its default case and gives 0.
    return MdlTexSetDebugModel(inst, inst->m_debugType);
}
