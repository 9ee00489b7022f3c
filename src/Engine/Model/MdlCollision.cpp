// Model collision: the collision geosets of a placed model (swept triangles, rays, heights) and
// the collision container of a model file (class flags, shapes, cylinders, plane groups).
#include "Engine/Model/MdlInstance.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/Geoset/GrGeoset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Transform/GrTransform.h"
#include "Engine/Model/ModelFileFormat.h"
#include "Engine/Model/ModelFileRead.h"
#include "Engine/Model/ModelRebloat.h"

#include <cstring>
#include <limits>

namespace {

// Vertical queries start this far below the given z and run towards +z, so the distances they
// return count from z - 12000, not from the position.
constexpr float SWEEP_HEIGHT = 12000.0f;

// The collision geosets of a geometry as graphics geosets of positions, made once; a geoset the
// core cannot address stays null and is never met.
const std::vector<HGrGeoset>& CollisionSets(ModelGeometry* geom) {
    if (!geom->render)
        geom->render.reset(new ModelGeomRender);
    ModelGeomRender* render = geom->render.get();
    if (render->collisionMade)
        return render->collisionSets;
    // Set before the loop, so a geoset that ends up null is not tried again on later calls. The
    // array keeps one slot per collision entry, null ones included, which lets callers index it
    // with layer - 1.
    render->collisionMade = true;
    render->collisionSets.assign(geom->collisions.size(), nullptr);
    for (size_t i = 0; i < geom->collisions.size(); ++i) {
        ModelCollisionGeoset& c = geom->collisions[i];
        const size_t vertices = c.positions.size() / 3;
        if (!vertices || vertices > GR_GEOSET_MAX_VERTICES || c.indices.empty())
            continue;
        render->collisionSets[i] = GrGeosetCreate((u32)vertices, GR_FVF_POSITION, c.positions.data(),
                                                  (u32)c.indices.size(), c.indices.data(), 0);
    }
    return render->collisionSets;
}

// Leaves one world matrix pushed, which the caller has to pop on every way out. It starts from
// identity so that whatever world matrix was current plays no part in the placement. Scale comes
// after the orientation or translation, and is skipped at exactly 1.
void PushWorld(const CModelInstance* inst) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformIdentity(GR_TRANSFORM_WORLD);
    if (inst->m_flags & MDL_FLAG_ORIENTED) {
        float rows[3][4];
        MdlOrientationRows(inst, rows);
        GrTransformMultiply(GR_TRANSFORM_WORLD, rows[0], rows[1], rows[2]);
    } else {
        GrTransformTranslate(GR_TRANSFORM_WORLD, &inst->m_position);
    }
    if (inst->m_scale != 1.0f)
        GrTransformScaleUniform(GR_TRANSFORM_WORLD, inst->m_scale);
}

// The bit pattern of the float, not its converted value; the memcpy avoids reading a float through
// an integer pointer. 0.0 and -0.0 give different words.
u32 FloatWord(float f) {
    u32 w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Opens the container of a locked file: null unless it is of type 2.
HRiff OpenType2(const void* data, u32 bytes) {
    if (!data || !bytes || RiffGetType(bytes, data) != 2)
        return nullptr;
    return RiffOpen(RIFF_OPEN_IN_PLACE, bytes, data);
}

// Appends the count records of 16 bytes after a {version, count} head when they fit.
template <class T>
void AppendRecords(HRiff riff, u32 chunk, u32 version, TArray<T>* out) {
    static_assert(sizeof(T) == 16);
    u32         bytes = 0;
    const auto* data  = (const u8*)RiffChunkLock(riff, chunk, &bytes);
    if (!data)
        return;
    if (bytes >= 8 && MdlLoad<u32>(data) == version) {
        const u64 count = MdlLoad<u32>(data + 4);
        // The 64-bit count keeps count * 16 from wrapping, and the test for 8 bytes keeps bytes -
        // 8 from going below zero. With 40 bytes, a count of 2 needs 32 and fits; a count of 3
        // needs 48, so nothing at all is appended.
        if (count * 16 <= bytes - 8)
            for (u64 i = 0; i < count; ++i)
                out->Add(MdlLoad<T>(data + 8 + 16 * i));
    }
    RiffChunkUnlock(riff, chunk);
}

}  // namespace

// Gathers the triangles of one collision layer around a vertical line through the position and
// turns them into a world-space geoset. The layer is 1-based. geoset and checksum are read as well
// as written: the caller passes back the values of its previous call, and the geoset is rebuilt
// only when the checksum differs. The return value equals *changed.
u32 ModelGetCollisionGeoset(HModel model, const Vec3* position, u32 layer, float radius, HGrGeoset* geoset,
                            u32* checksum, u32* changed) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(layer, "layer");
    ASSERT_MSG(geoset, "geoset");
    ASSERT_MSG(checksum, "checksum");
    ASSERT_MSG(changed, "geosetChanged");
    ASSERT_MSG(layer - 1 < inst->m_geom->collisions.size(), "layer < m_collisionCount");
    // One buffer serves all calls, so its contents last only until the next call and two calls
    // must not overlap.
    static TArray<Vec3> s_vertices(256);
    s_vertices.Clear();
    PushWorld(inst);
    HGrGeoset source = CollisionSets(inst->m_geom)[layer - 1];
    const Vec3 origin{position->x, position->y, position->z - SWEEP_HEIGHT}, down{0, 0, 1};
    if (source)
        GrGeosetCollectTriangles(source, &origin, &down, radius, &s_vertices);
    // 16-bit indices: whole triangles up to what they address.
    u32 n = s_vertices.Count();
    // Dividing and multiplying by 3 drops a partial triangle at the cut: a limit of 100 vertices
    // would keep 99.
    if (n > GR_GEOSET_MAX_VERTICES - 1)
        n = (GR_GEOSET_MAX_VERTICES - 1) / 3 * 3;
    // With no triangles the old geoset is closed and the call reports a change, even if the caller
    // had no geoset before.
    if (!n) {
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        *checksum = 0;
        HandleCloseSafe(*geoset);
        *geoset  = nullptr;
        *changed = 1;
        return 1;
    }
    // The points have to be transformed while the model's matrix is still pushed. The checksum
    // below therefore covers world positions, so moving the model changes its input even when the
    // same triangles are found.
    GrTransformPoints(GR_TRANSFORM_WORLD, false, n, s_vertices.Ptr());
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Seeded with the vertex count; the shift before each XOR makes the order of the vertices
    // matter.
    u32 h = n;
    for (u32 i = 0; i < n; ++i)
        h = (h << 4) ^ FloatWord(s_vertices[i].z) ^ FloatWord(s_vertices[i].y) ^ FloatWord(s_vertices[i].x);
    // A matching checksum alone is not enough: without a geoset there is nothing to keep, so one
    // is built.
    if (*geoset && h == *checksum) {
        *changed = 0;
        return 0;
    }
    // Every three consecutive vertices form a triangle of their own, so the indices simply count
    // up from 0 to n - 1.
    std::vector<u16> indices(n);
    for (u32 i = 0; i < n; ++i)
        indices[i] = (u16)i;
    HandleCloseSafe(*geoset);
    *geoset   = GrGeosetCreate(n, GR_FVF_POSITION, s_vertices.Ptr(), n, indices.data(), 0);
    *checksum = h;
    *changed  = 1;
    return 1;
}

// Tests the layers in ascending order and stops at the first one hit, which need not be the
// nearest. *layer becomes its 1-based number, or 0 on a miss.
u32 ModelCollideRay(HModel model, const Vec3* origin, const Vec3* direction, float radius, float* distance,
                    u32* layer) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(distance, "dist");
    ASSERT_MSG(layer, "layer");
    const std::vector<HGrGeoset>& sets  = CollisionSets(inst->m_geom);
    const float                   start = *distance;
    PushWorld(inst);
    // Each layer is tested from the caller's starting distance, so nothing an earlier miss may
    // have written carries over. A miss on all layers gives that distance back too.
    for (u32 i = 0; i < sets.size(); ++i) {
        *distance = start;
        if (sets[i] && GrGeosetIntersectCone(sets[i], origin, direction, radius, distance)) {
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            *layer = i + 1;
            return 1;
        }
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    *distance = start;
    *layer    = 0;
    return 0;
}

u32 ModelGetCollisionHeight(HModel model, const Vec3* position, u32 layer, float radius, float* height) {
    CModelInstance* inst = MdlFromHandle(model);
    ASSERT_MSG(height, "height");
    ASSERT_MSG(layer, "layer");
    const std::vector<HGrGeoset>& sets = CollisionSets(inst->m_geom);
    // A layer past the end returns 0 here, where ModelGetCollisionGeoset asserts. This comes
    // before PushWorld, so there is no matrix to pop. *height is left untouched whenever 0 is
    // returned.
    if (layer - 1 >= sets.size() || !sets[layer - 1])
        return 0;
    float      distance = std::numeric_limits<float>::infinity();
    const Vec3 origin{position->x, position->y, position->z - SWEEP_HEIGHT}, down{0, 0, 1};
    PushWorld(inst);
    // For a position z of 100 the sweep starts at -11900; a hit at distance 12050 yields a height
    // of 150.
    const int hit = GrGeosetIntersectCylinder(sets[layer - 1], &origin, &down, radius, &distance);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    if (!hit)
        return 0;
    *height = position->z - SWEEP_HEIGHT + distance;
    return 1;
}

// Opens a path directly, or the collision stream when the name holds an archive file id. The
// caller closes the returned handle; a null result is logged, with its error code also stored in
// *error if given.
HFile ModelOpenCollisionData(const char16_t* fileName, u32* error) {
    u32       err    = 0;
    const u32 fileId = ExtractArchiveFileId(fileName, nullptr);
    HFile     file   = nullptr;
    if (!fileId) {
        file = FileOpen(fileName, FILE_OPEN_READ, &err);
    } else {
        file = FileOpenStream(nullptr, fileId, MODEL_STREAM_COLLISION, FILE_OPEN_READ, &err);
        if (!file) {
            // When the collision stream does not open, the compressed stream is handed to
            // ModelFileRebloat and the collision stream is tried once more. That second attempt
            // alone decides the result and the error code, whether or not a compressed stream was
            // found.
            if (HFile compressed = FileOpenStream(nullptr, fileId, MODEL_STREAM_COMPRESSED, FILE_OPEN_READ, nullptr)) {
                u32         bytes = 0;
                const void* data  = FileLock(compressed, &bytes);
                if (data && bytes)
                    ModelFileRebloat(fileId, bytes, data);
                FileUnlock(compressed, data);
                HandleClose(compressed);
            }
            file = FileOpenStream(nullptr, fileId, MODEL_STREAM_COLLISION, FILE_OPEN_READ, &err);
        }
    }
    if (error)
        *error = err;
    if (!file) {
        CFileLabel label(fileName);
        LogMsg(LOG_ERROR, "Model: collision data for model file '%S' could not be opened (%u)", label.Str(), err);
    }
    return file;
}

void ModelReadFileInfo(HFile file, u32* skeletonClassFlags, u32* geometryClassFlags,
                       TArray<ModelCollisionShape>* shapes, TArray<ModelBoundingCylinder>* cylinders) {
    // Cleared first, so a file of another type or without a usable chunk reports 0. The arrays are
    // only appended to and keep what they held.
    if (skeletonClassFlags)
        *skeletonClassFlags = 0;
    if (geometryClassFlags)
        *geometryClassFlags = 0;
    u32         bytes = 0;
    const void* data  = FileLock(file, &bytes);
    if (HRiff riff = OpenType2(data, bytes)) {
        u32         chunkBytes = 0;
        const auto* flags      = (const u8*)RiffChunkLock(riff, MODEL_CHUNK_CLASS_FLAGS, &chunkBytes);
        if (flags) {
            // Three words are needed: the version, then the geometry flags at 4 and the skeleton
            // flags at 8.
            if (chunkBytes >= 12 && MdlLoad<u32>(flags) == 1) {
                if (skeletonClassFlags)
                    *skeletonClassFlags = MdlLoad<u32>(flags + 8);
                if (geometryClassFlags)
                    *geometryClassFlags = MdlLoad<u32>(flags + 4);
            }
            RiffChunkUnlock(riff, MODEL_CHUNK_CLASS_FLAGS);
        }
        if (shapes)
            AppendRecords(riff, MODEL_CHUNK_COLLISION_SHAPES, 2, shapes);
        if (cylinders)
            AppendRecords(riff, MODEL_CHUNK_BOUNDING_CYLINDERS, 1, cylinders);
        // The container was opened in place on the locked bytes, so it is closed before the file
        // is unlocked.
        HandleClose(riff);
    }
    FileUnlock(file, data);
}

// Appends one entry per accepted group to flags and to planeCounts, and all planes to a single
// flat array. Groups of 6 and 4 planes add the counts 6 and 4 and ten planes, the second group's
// starting six after the first's.
void ModelReadCollisionPlanes(HFile file, TArray<u32>* flags, TArray<u32>* planeCounts, TArray<Plane>* planes) {
    ASSERT_MSG(flags, "flags");
    ASSERT_MSG(planeCounts, "planeCounts");
    ASSERT_MSG(planes, "planes");
    u32         bytes = 0;
    const void* data  = FileLock(file, &bytes);
    if (HRiff riff = OpenType2(data, bytes)) {
        u32         chunkBytes = 0;
        const auto* at         = (const u8*)RiffChunkLock(riff, MODEL_CHUNK_COLLISION_GROUPS, &chunkBytes);
        if (at) {
            if (chunkBytes >= 8 && MdlLoad<u32>(at) == 1) {
                const u32 count = MdlLoad<u32>(at + 4);
                u64       pos   = 8;
                for (u32 g = 0; g < count && pos + 8 <= chunkBytes; ++g) {
                    const u32 kind = MdlLoad<u32>(at + pos);
                    const u64 n    = MdlLoad<u32>(at + pos + 4);
                    // A group running past the chunk ends the reading; groups already added stay.
                    if (pos + 8 + 16 * n > chunkBytes)
                        break;
                    static const u32 KIND_FLAGS[] = {12, 13, 14, 4, 8};
                    if (kind < 5) {
                        flags->Add(KIND_FLAGS[kind]);
                        planeCounts->Add((u32)n);
                        for (u64 i = 0; i < n; ++i)
                            planes->Add(MdlLoad<Plane>(at + pos + 8 + 16 * i));
                    }  // a group of another kind is skipped with its planes
                    // Advances over skipped kinds as well, to keep the next head aligned. A group
                    // of 6 planes at 8 takes 8 + 96 bytes, putting the next head at 112.
                    pos += 8 + 16 * n;
                }
            }
            RiffChunkUnlock(riff, MODEL_CHUNK_COLLISION_GROUPS);
        }
        HandleClose(riff);
    }
    FileUnlock(file, data);
}
