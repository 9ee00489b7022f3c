// Model transforms, the combined bounds, ray tests and merged models.
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Prop.h"

#include <cmath>

// The caller sets up the world transform stack first; its top is what the combiner gets for this
// index. The combiner's answer is returned as 1 or 0.
int GrModelSetTransform(HGrModel model, u32 index) {
    CIGrModel* ptr = IGrModelFromHandle(model);
    return ptr->m_combiner.SetTransform(index, GrTransformGetTop(GR_TRANSFORM_WORLD), ptr->m_tag) ? 1 : 0;
}

// The opposite direction of GrModelSetTransform: the model's matrix for this index is loaded into
// the world transform stack.
void GrModelLoadTransform(HGrModel model, u32 index) {
    GrTransformLoad(GR_TRANSFORM_WORLD, IGrModelGetWorldTransform(IGrModelFromHandle(model), index));
}

void IGrModelResetTransform(CIGrModel* model, u32 index) {
    model->m_combiner.ResetTransform(index);
}

const GrMatrix* IGrModelGetWorldTransform(CIGrModel* model, u32 index) {
    return model->m_combiner.GetWorldTransform(index);
}

// The combiner is brought up to date before its slots are read, so the matrices handed out reflect
// the transforms set so far. The argument is false because only matrices are read here;
// IGrModelGetCombinedBounds passes true as it reads the transformed bounds.
void IGrModelGetSubmodelTransforms(CIGrModel* model, u32 submodel, u32* count, const GrMatrix** matrices) {
    ASSERT_MSG(submodel < model->m_submodel.Count(), "submodel < m_submodel.Count()");
    model->UpdateCombiner(false);
    model->m_combiner.GetSubmodelSlots(submodel, count, matrices);
}

// One sphere is listed for each group slot. The cast reads each bound as four floats in a row, so
// the combiner's bound type must keep exactly that layout.
void IGrModelGetCombinedBounds(CIGrModel* model, u32* count, const float (**spheres)[4]) {
    model->UpdateCombiner(true);
    *count   = model->m_combiner.GetGroupSlotCount();
    *spheres = reinterpret_cast<const float (*)[4]>(model->m_combiner.GetTransformedBounds());
}

// Tests the submodels against one ray and returns the combined result bits. For r of 0, *dist is
// an input too: it must hold the farthest distance of interest on entry. The same pointer goes to
// every geoset test, so a nearer distance written there also narrows the bound tests that follow.
int GrModelIntersectRay(HGrModel model, const Vec3* origin, const Vec3* direction, float r, float* dist, u32 flags) {
    CIGrModel*  ptr       = IGrModelFromHandle(model);
    // This is the squared length, with no root taken. The tolerance of 0.02 therefore accepts
    // lengths from about 0.99 to 1.01; (0, 0, 1.02) gives 1.0404 and is reported.
    const float magnitude = direction->x * direction->x + direction->y * direction->y + direction->z * direction->z;
    if (std::fabs(magnitude - 1.0f) > 0.02f) {
        LogMsg(LOG_ERROR, "(%g, %g, %g) magnitude %g", (double)direction->x, (double)direction->y,
               (double)direction->z, (double)magnitude);
        ErrAssert("Invalid unit vector", __FILE__, __LINE__);
    }
    // One update before the loop serves every GetSubmodelSlots call inside it.
    ptr->UpdateCombiner(false);
    int result = 0;
    // The index is tested before it is lowered, so a model with no submodels never enters the body
    // and the unsigned value is not used after wrapping. Three submodels are visited as 2, 1, 0.
    for (u32 i = ptr->m_submodel.Count(); i-- > 0;) {
        const GrSubmodel& s = ptr->m_submodel[i];
        // Translucent submodels are left out when the caller asks.
        if (!s.visible || !s.rayGeoset || ((flags & GR_RAY_SKIP_EXCLUDED) && (s.shaderFlags & GR_SHADER_TRANSLUCENT)))
            continue;
        // For a plain ray, a bound that starts at or beyond *dist cannot improve the result: with
        // *dist at 10, a bound at 10 is skipped and one at 9 goes on to the geoset test. For any
        // other r the cone test alone decides.
        if (r == 0.0f ? !(GrBoundRayDistance(&s.bound, origin, direction) < *dist)
                      : !GrBoundTouchesCone(&s.bound, origin, direction, r))
            continue;
        u32             count;
        const GrMatrix* matrices;
        ptr->m_combiner.GetSubmodelSlots(i, &count, &matrices);
        // No early exit on a hit, since a submodel visited later may lie nearer.
        result |= IGrGeosetIntersect(s.rayGeoset, matrices, origin, direction, r, dist);
    }
    return result;
}

// Bakes count geometry sets into one set and wraps it in a one-submodel model. The arrays run in
// parallel: row i of each transform array belongs to geosets[i]. A first pass measures, a second
// one fills. The result is null when an array is missing or the totals are too large.
HGrModel GrModelCreateMerged(u32 count, const HGrGeoset* geosets, HGrMaterial material,
                             const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                             const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                             const float (*yTextureTransform)[3], u32 texCoordModes) {
    ASSERT(PropIsInteractive());
    // Pairing each array with its name lets the assert say which one is missing, before any of
    // them is indexed.
    const struct {
        const void* array;
        const char* name;
    } required[] = {{geosets, "geosets"},
                    {xWorldTransform, "xWorldTransform"},
                    {yWorldTransform, "yWorldTransform"},
                    {zWorldTransform, "zWorldTransform"},
                    {xTextureTransform, "xTextureTransform"},
                    {yTextureTransform, "yTextureTransform"}};
    for (const auto& r : required)
        if (!r.array) {
            ErrAssert(r.name, __FILE__, __LINE__);
            return nullptr;
        }
    CIGrMaterial* mat = IGrMaterialFromHandle(material);

    // The totals first, in 64 bits (one set used many times adds up past 32): 16-bit indices
    // address at most 65,536 vertices, and the index block is one allocation.
    u64 vertexTotal = 0, indexTotal = 0;
    for (u32 i = 0; i < count; ++i) {
        const CIGrGeoset* set = IGrGeosetFromHandle(geosets[i]);
        // Each set gets a single world matrix, which could not express a set split over several
        // groups.
        ASSERT_MSG(IGrGeosetGetGroupCount(set) <= 1, "IGrGeosetGetGroupCount(**geosetCurr) <= 1");
        vertexTotal += set->m_data->bufferVertexCount;
        indexTotal += IGrGeosetGetIndexCount(set);
    }
    if (vertexTotal > GR_GEOSET_MAX_VERTICES) {
        LogMsg(LOG_ERROR, "GrModelCreateMerged: %llu vertices in %u geometry sets exceed the %u of one set\n",
               (unsigned long long)vertexTotal, count, GR_GEOSET_MAX_VERTICES);
        return nullptr;
    }
    if (indexTotal > MAX_ALLOC / sizeof(u16)) {
        LogMsg(LOG_ERROR, "GrModelCreateMerged: %llu indices in %u geometry sets exceed the %u of one set\n",
               (unsigned long long)indexTotal, count, MAX_ALLOC / (u32)sizeof(u16));
        return nullptr;
    }
    // The limits above make both casts lossless, and they keep indexCount * 2 within MAX_ALLOC.
    const u32 vertexCount = (u32)vertexTotal, indexCount = (u32)indexTotal;

    u32 texCount = GrMaterialGetTexArrayRange(mat);
    if (texCoordModes) {
        // Each texture coordinate set has one hex digit in texCoordModes, so the highest set bit
        // tells how many sets the vertices need: 0x200 has bit 9 on top, and 9 / 4 + 1 gives 3.
        // Zero has no such bit, hence the test around this.
        const u32 fromModes = MathHighBitPos(texCoordModes) / 4 + 1;
        texCount            = fromModes > texCount ? fromModes : texCount;
    }
    u32 fvf, stride;
    GrFvfCompose(1, texCount, 1, &fvf, &stride);
    const u32 vertexBytes = vertexCount * stride, indexBytes = indexCount * 2;
    // With no vertices or indices at all, one byte is still requested, so the new set has real
    // blocks to adopt.
    u8*       vertices    = static_cast<u8*>(ALLOC(vertexBytes > 0 ? vertexBytes : 1));
    u16*      indices     = static_cast<u16*>(ALLOC(indexBytes > 0 ? indexBytes : 1));
    u32  vertexOffset = 0, indexOffset = 0;
    for (u32 i = 0; i < count; ++i) {
        const CIGrGeoset* set = IGrGeosetFromHandle(geosets[i]);
        GrMatrix          world, texture;
        GrMatrixSetRows(&world, xWorldTransform[i], yWorldTransform[i], zWorldTransform[i]);
        GrMatrixSet2D(&texture, xTextureTransform[i], yTextureTransform[i]);
        // Taken before the append, which moves vertexOffset past this set; the texture coordinate
        // calls below need its start.
        u8* first = vertices + (size_t)vertexOffset * stride;
        IGrGeosetAppend(set, vertices, fvf, indices, &vertexOffset, &indexOffset, &world, &texture);
        // Mode 1 fills coordinate set k with the fourth elements of the world x and y rows; mode 2
        // zeroes it; other digits leave what the append wrote. With 0x21, set 0 gets mode 1 and
        // set 1 gets mode 2.
        for (u32 k = 0; k < 8; ++k) {
            const u32 mode = (texCoordModes >> (4 * k)) & 0xF;
            if (mode == 1) {
                const float uv[2] = {world.m[0][3], world.m[1][3]};
                IGrGeosetFillTexCoord(set, first, fvf, stride, uv, k);
            } else if (mode == 2) {
                IGrGeosetZeroTexCoord(set, first, fvf, stride, k);
            }
        }
    }
    // The blocks were sized from the first pass, so the second must have written exactly as much.
    ASSERT_MSG(vertexOffset == vertexCount, "vertexOffset == vertexCount");
    ASSERT_MSG(indexOffset == indexCount, "indexOffset == indexCount");
    // The adopt flags pass ownership of both blocks to the set, which is why neither is freed
    // here.
    CIGrGeoset* merged = IGrGeosetCreate(vertexCount, fvf, vertices, indexCount, indices,
                                         GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
    CIGrIdObject* geometry = merged;
    CIGrModel*    ptr      = IGrModelCreate(1, &geometry, &mat, nullptr, nullptr);
    // Each local reference is dropped only after the next owner exists: the set after the model,
    // the model after its handle.
    IGrGeosetRelease(merged);
    HGrModel handle = IGrModelMakeHandle(ptr);
    ptr->Release();
    return handle;
}

// The flags take the place of texCoordModes, so they are read as one hex digit for each texture
// coordinate set.
HGrModel GrModelCreateInstanced(u32 count, const HGrGeoset* geosets, HGrMaterial material,
                                const float (*xWorldTransform)[4], const float (*yWorldTransform)[4],
                                const float (*zWorldTransform)[4], const float (*xTextureTransform)[3],
                                const float (*yTextureTransform)[3], u32 flags) {
    return GrModelCreateMerged(count, geosets, material, xWorldTransform, yWorldTransform, zWorldTransform,
                               xTextureTransform, yTextureTransform, flags);
}
