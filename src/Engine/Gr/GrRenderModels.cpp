// Model render batches: the visible submodels of a list of models gathered into 17 sort buckets,
// each bucket sorted by the rule of its sort order, and emitted as draw batches whose records
// change shader and texture set only when they differ. Buckets, distance tables and render lists
// keep their storage, so a frame like the last one allocates nothing.
#include "Engine/Gr/Device/GrDevicePriv.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/Geoset/GrGeosetPriv.h"
#include "Engine/Gr/GrMathPriv.h"
#include "Engine/Gr/Material/GrMaterial.h"
#include "Engine/Gr/Model/GrModelLink.h"
#include "Engine/Gr/Model/GrModelPriv.h"
#include "Engine/Gr/Shader/GrShaderStage.h"
#include "Engine/Gr/GrRenderModelsPriv.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {


// Sort type of each sort order: 1 grouped front to back, 2 back to front, 3 by state.
constexpr u32 s_sortType[GR_SORTS] = {0, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 2, 2};

TArray<GrSubmodel*> s_bucket[GR_SORTS] = {
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64),
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64),
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64),
    TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64), TArray<GrSubmodel*>(64),
    TArray<GrSubmodel*>(64)};
TArray<float>       s_shaderNearest(64);
TArray<float>       s_textureSetNearest(64);
TArray<GrSubmodel*> s_chain(256);

// The models each device holds for its next flush, by device id (made on a device's first call).
// The table lives for the process: nothing frees it at exit while device lists point into it.
TArray<TArray<CIGrModel*>*>* const s_renderList = new TArray<TArray<CIGrModel*>*>(4);

// Copies of the queued draws' constants, by device id: the back end reads them at the flush, and
// a model may change its constants (and so move them) before that. The blocks are kept from
// frame to frame, so a frame like the last one allocates nothing; the copies are given up with
// the device's render list after the flush.
struct ConstantCopies {
    std::vector<std::vector<GrModelConstant>> blocks;
    size_t                                    block = 0;  // the block being filled
    u32                                       used  = 0;  // its entries in use
};
constexpr u32 CONSTANT_BLOCK_ENTRIES = 256;
std::vector<ConstantCopies>* const s_constantCopies = new std::vector<ConstantCopies>;

// The device's copy of the constants, valid until its render list lets go; null for none.
const GrModelConstant* CopyConstants(u32 deviceId, const TArray<GrModelConstant>& constants) {
    const u32 count = constants.Count();
    if (!count)
        return nullptr;
    if (deviceId >= s_constantCopies->size())
        s_constantCopies->resize((size_t)deviceId + 1);
    ConstantCopies& copies = (*s_constantCopies)[deviceId];
    while (copies.block < copies.blocks.size() && copies.used + count > copies.blocks[copies.block].size()) {
        ++copies.block;
        copies.used = 0;
    }
    if (copies.block == copies.blocks.size())
        copies.blocks.emplace_back(std::max(CONSTANT_BLOCK_ENTRIES, count));
    GrModelConstant* out = copies.blocks[copies.block].data() + copies.used;
    std::copy(constants.Ptr(), constants.Ptr() + count, out);
    copies.used += count;
    return out;
}

TArray<CIGrModel*>& RenderList(u32 deviceId) {
    if (deviceId >= s_renderList->Count())
        s_renderList->GrowTo(deviceId, true);
    if (!(*s_renderList)[deviceId])
        (*s_renderList)[deviceId] = new TArray<CIGrModel*>(64);
    return *(*s_renderList)[deviceId];
}

bool IsOpaqueOrder(u32 sortOrder) {
    return sortOrder >= 1 && sortOrder <= 3;
}

// The model's part of a render call (its gathering step).
void Gather(u32 deviceId, CIGrModel* model, u32 categoryMask, u32 flags, float* categoryTriangles) {
    RenderList(deviceId).Add(model);
    ++model->m_renderRefCount;
    if (!(categoryMask & (1u << model->m_category)))
        return;
    model->UpdateCombiner(true);
    ASSERT_MSG(model->m_frustum, "m_frustum");
    u32 frustumId, occluderCount;
    const float(*planes)[4];
    const float(*occluders)[4];
    float depth;
    GrTransformStateGetInfo(model->m_frustum, &frustumId, &planes, &depth, &occluderCount, &occluders);
    const u32 quality = GrDeviceGetShaderQualityById(deviceId);
    u32       drawn   = 0;
    for (GrSubmodel& s : model->m_submodel) {
        if (!s.visible || !GrMaterialIsReady(s.material))
            continue;
        float      distance = 0.0f;
        const bool visible  = GrBoundCullFrustum(&s.bound, planes, depth, occluderCount, occluders, &distance);
        s.distance          = (distance >= 0.0f) ? distance : 0.0f;  // NaN too
        if (!visible)
            continue;
        if ((flags & GR_RENDER_ONLY_LAST_SORT) ? s.sortOrder != GR_SORTS - 1 : s.sortOrder == GR_SORTS - 1)
            continue;
        if ((flags & GR_RENDER_SKIP_OPAQUE) && IsOpaqueOrder(s.sortOrder))
            continue;
        if ((flags & GR_RENDER_ONLY_OPAQUE) && !IsOpaqueOrder(s.sortOrder))
            continue;
        u32 triangles, vertices;
        IGrModelGetSubmodelCounts(&s, &triangles, &vertices);
        if (!triangles)
            continue;
        ASSERT_MSG(vertices, "vertexCount");
        s.frustumId  = frustumId;
        s.lightZone  = model->m_lightZone;
        s.lightZone2 = model->m_lightZone2;
        ASSERT_MSG(s.sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
        s_bucket[s.sortOrder].Add(&s);
        GrMaterialUseTextures(s.material, deviceId, quality, s.distance);
        categoryTriangles[model->m_category] += (float)triangles;
        IGrPerfAdd(GR_COUNTER_TRIANGLES, triangles);
        IGrPerfAdd(GR_COUNTER_VERTICES, vertices);
        ++drawn;
    }
    IGrPerfAdd(GR_COUNTER_SUBMODELS, model->m_submodel.Count());
    IGrPerfAdd(GR_COUNTER_SUBMODELS_DRAWN, drawn);
    IGrPerfAdd(GR_COUNTER_MODEL_MATRICES, model->m_texTransforms.Count() + model->m_combiner.GetTransformCount());
}

void Lower(TArray<float>& nearest, u32 id, float distance) {
    ASSERT(id != DDI_INVALID_ID);
    if (id >= nearest.Count()) {
        const u32 first = nearest.Count();
        nearest.SetCount(id + 1);
        for (u32 i = first; i <= id; ++i)
            nearest[i] = IGR_INF;
    }
    if (distance < nearest[id])
        nearest[id] = distance;
}

void Cover(TArray<float>& nearest, u32 id) {
    ASSERT(id != DDI_INVALID_ID);
    if (id >= nearest.Count())
        nearest.GrowTo(id, true);
}

void NearestDistances(u32 flags) {
    if (flags & GR_RENDER_KEEP_DISTANCES) {
        for (u32 b = 0; b < GR_SORTS; ++b)
            for (const GrSubmodel* s : s_bucket[b]) {
                Cover(s_shaderNearest, s->shaderId);
                Cover(s_textureSetNearest, s->textureSetId);
            }
        return;
    }
    for (float& d : s_shaderNearest)
        d = IGR_INF;
    for (float& d : s_textureSetNearest)
        d = IGR_INF;
    for (u32 b = 0; b < GR_SORTS; ++b)
        for (const GrSubmodel* s : s_bucket[b]) {
            Lower(s_shaderNearest, s->shaderId, s->distance);
            Lower(s_textureSetNearest, s->textureSetId, s->distance);
        }
}

// The rules as plain functions, for IGrRenderGetComparator.
bool FrontToBack(const GrSubmodel* a, const GrSubmodel* b) {
    return IGrRenderFrontToBack{IGrRenderGetNearest()}(a, b);
}

bool BackToFront(const GrSubmodel* a, const GrSubmodel* b) {
    return IGrRenderBackToFront()(a, b);
}

bool ByState(const GrSubmodel* a, const GrSubmodel* b) {
    return IGrRenderByState()(a, b);
}

// Ranges this short are finished by insertion: equal items keep no order either way.
constexpr s32 INSERTION_RANGE = 12;

void InsertionSort(GrSubmodel** items, s32 lo, s32 hi, auto before) {
    for (s32 i = lo + 1; i <= hi; ++i) {
        GrSubmodel* item = items[i];
        s32         j    = i;
        for (; j > lo && before(item, items[j - 1]); --j)
            items[j] = items[j - 1];
        items[j] = item;
    }
}

// Blocks of this many items are swept from both ends of a range before the item-by-item loop.
constexpr s32 SWEEP_BLOCK = 64;

// The partition's first part, without branches on the comparisons: each end records in a block
// the items that would stop its scan (left: not before the pivot; right: the pivot not before
// them), and those pairs swap, as the item-by-item loop swaps them. It leaves [l, r] to that
// loop, with every item in front of l not after the pivot and every item behind r not before it.
void SweepBlocks(GrSubmodel** items, s32* l, s32* r, const GrSubmodel* pivot, auto before) {
    u8  stopL[SWEEP_BLOCK], stopR[SWEEP_BLOCK];
    s32 countL = 0, countR = 0, firstL = 0, firstR = 0;
    s32 left = *l, right = *r;
    while (right - left + 1 > 2 * SWEEP_BLOCK) {
        if (!countL) {
            firstL = 0;
            for (s32 k = 0; k < SWEEP_BLOCK; ++k) {
                stopL[countL] = (u8)k;
                countL += !before(items[left + k], pivot);
            }
        }
        if (!countR) {
            firstR = 0;
            for (s32 k = 0; k < SWEEP_BLOCK; ++k) {
                stopR[countR] = (u8)k;
                countR += !before(pivot, items[right - k]);
            }
        }
        const s32 pairs = std::min(countL, countR);
        for (s32 k = 0; k < pairs; ++k)
            std::swap(items[left + stopL[firstL + k]], items[right - stopR[firstR + k]]);
        countL -= pairs;
        countR -= pairs;
        firstL += pairs;
        firstR += pairs;
        if (!countL)
            left += SWEEP_BLOCK;
        if (!countR)
            right -= SWEEP_BLOCK;
    }
    *l = left;
    *r = right;
}

// In-place quicksort: the middle element as pivot, pending ranges on an explicit stack (the
// larger half is pushed, the smaller one sorted next, so 64 entries always suffice).
void Quicksort(GrSubmodel** items, u32 count, auto before) {
    if (count < 2)
        return;
    struct Range {
        s32 lo, hi;
    };
    Range stack[64];
    u32   depth = 0;
    stack[depth++] = {0, (s32)count - 1};
    while (depth) {
        Range r = stack[--depth];
        while (r.hi - r.lo >= INSERTION_RANGE) {
            const GrSubmodel* pivot = items[r.lo + (r.hi - r.lo) / 2];
            s32               i = r.lo, j = r.hi;
            SweepBlocks(items, &i, &j, pivot, before);
            while (i <= j) {
                while (before(items[i], pivot))
                    ++i;
                while (before(pivot, items[j]))
                    --j;
                if (i <= j) {
                    GrSubmodel* t = items[i];
                    items[i++]    = items[j];
                    items[j--]    = t;
                }
            }
            // [lo, j] and [i, hi] remain.
            if (j - r.lo < r.hi - i) {
                if (i < r.hi) {
                    ASSERT(depth < 64);
                    stack[depth++] = {i, r.hi};
                }
                r.hi = j;
            } else {
                if (r.lo < j) {
                    ASSERT(depth < 64);
                    stack[depth++] = {r.lo, j};
                }
                r.lo = i;
            }
        }
        InsertionSort(items, r.lo, r.hi, before);
    }
}

}  // namespace

IGrRenderNearest IGrRenderGetNearest() {
    return {s_shaderNearest.Ptr(), s_textureSetNearest.Ptr()};
}

void IGrRenderSort(GrSubmodel** items, u32 count, IGrRenderComparator before) {
    Quicksort(items, count, before);
}

void IGrRenderSortBucket(GrSubmodel** items, u32 count, u32 sortType) {
    IGrRenderSortWithRule(items, count, sortType, [](GrSubmodel** at, u32 n, auto before) { Quicksort(at, n, before); });
}

IGrRenderComparator IGrRenderGetComparator(u32 sortOrder) {
    ASSERT(sortOrder < GR_SORTS);
    switch (s_sortType[sortOrder]) {
    case 1:
        return FrontToBack;
    case 2:
        return BackToFront;
    case 3:
        return ByState;
    default:
        ErrAssert("No valid case for switch variable 's_sortType[sortGroup]'", __FILE__, __LINE__);
    }
}

u32 IGrRenderGetSortType(u32 sortOrder) {
    ASSERT(sortOrder < GR_SORTS);
    return s_sortType[sortOrder];
}

const TArray<GrSubmodel*>& IGrRenderGetBucket(u32 sortOrder) {
    ASSERT(sortOrder < GR_SORTS);
    return s_bucket[sortOrder];
}

float IGrRenderGetNearestShader(u32 shaderId) {
    return shaderId < s_shaderNearest.Count() ? s_shaderNearest[shaderId] : IGR_INF;
}

float IGrRenderGetNearestTextureSet(u32 textureSetId) {
    return textureSetId < s_textureSetNearest.Count() ? s_textureSetNearest[textureSetId] : IGR_INF;
}

namespace {

bool IsLit(const CIGrDevice* device, const GrSubmodel* s) {
    if (!device->m_debugLayer && !(s->shaderFlags & GR_SHADER_USES_DIFFUSE))
        return false;
    return s->geoset || (IGrModelSubmodelHasNormals(s));
}

// One batch from chain[first]: the lights first (SET_LIGHT records go before the batch), then
// the batch's records in one block of the queue. Returns the first item of the next batch.
u32 EmitBatch(CIGrDevice* device, u32 first, u32 ambient) {
    const u32 count   = s_chain.Count();
    u32       used    = 0;
    u32       end     = first;
    for (; end < count; ++end) {
        GrSubmodel* s = s_chain[end];
        if (!IsLit(device, s)) {
            s->lightMask = 0;
            continue;
        }
        if (!IGrModelLightSelect(device->m_id, s->lightZone, s->lightZone2, &s->bound, &s->lightMask, &used) &&
            end != first)
            break;
    }

    // The size of the batch: state and group records only where they change.
    u32 bytes       = sizeof(DdiCmdDrawBatch);
    u32 lastShader  = DDI_INVALID_ID;
    u32 lastTexture = DDI_INVALID_ID;
    for (u32 k = first; k < end; ++k) {
        const GrSubmodel* s = s_chain[k];
        if (s->shaderId != lastShader)
            bytes += sizeof(DdiCmdDrawState);
        if (s->textureSetId != lastTexture)
            bytes += sizeof(DdiCmdDrawGroup);
        bytes += sizeof(DdiCmdDraw);
        lastShader  = s->shaderId;
        lastTexture = s->textureSetId;
    }

    u8*   at            = reinterpret_cast<u8*>(device->QueueAlloc(GR_QUEUE_DRAW, bytes));
    auto* header        = DdiInitRecord<DdiCmdDrawBatch>(at);
    header->argbAmbient = ambient;
    header->batchBytes  = bytes;
    at += sizeof(DdiCmdDrawBatch);
    lastShader      = DDI_INVALID_ID;
    lastTexture     = DDI_INVALID_ID;
    u32 orderGroup  = 0;
    u32 lastOrder   = 0;
    for (u32 k = first; k < end; ++k) {
        const GrSubmodel* s = s_chain[k];
        if (s->shaderId != lastShader) {
            auto* state        = DdiInitRecord<DdiCmdDrawState>(at);
            state->shaderId    = s->shaderId;
            state->shaderFlags = s->shaderFlags;
            at += sizeof(DdiCmdDrawState);
            lastShader = s->shaderId;
        }
        if (s->textureSetId != lastTexture) {
            auto* group         = DdiInitRecord<DdiCmdDrawGroup>(at);
            group->textureSetId = s->textureSetId;
            group->distance     = s_textureSetNearest[s->textureSetId];
            at += sizeof(DdiCmdDrawGroup);
            lastTexture = s->textureSetId;
        }
        if (s->sortOrder != lastOrder || s_sortType[s->sortOrder] == 2)
            ++orderGroup;
        lastOrder = s->sortOrder;
        const bool dynamic = s->dynamic != nullptr;
        u32        color   = s->argbColor;
        if (s->materialFlags & GR_MATERIAL_HALF_COLOR)
            color = (color >> 1) & 0x7F7F7F7Fu;
        // Copied in whole: the record's pointer may lie on a 4-byte boundary only.
        DdiCmdDraw draw;
        DdiInitRecord<DdiCmdDraw>(&draw, dynamic ? DDI_CMD_DRAW_DYNAMIC : DDI_CMD_DRAW_GEOSET);
        draw.modelId       = s->modelId;
        draw.submodel      = s->index;
        draw.geometryId    = dynamic ? s->dynamicId : s->geosetId;
        draw.frustumId     = s->frustumId;
        draw.materialFlags = s->materialFlags;
        draw.argbColor     = color;
        draw.orderGroup    = orderGroup;
        draw.lightMask     = s->lightMask;
        draw.constants     = CopyConstants(device->m_id, s->constants);
        draw.constantCount = s->constants.Count();
        std::memcpy(at, &draw, sizeof(draw));
        at += sizeof(DdiCmdDraw);
    }
    return end;
}

}  // namespace

namespace {

// Steps after the gathering: nearest distances, the sort of every bucket, the chain and its batches.
void RenderBuckets(CIGrDevice* ptr, u32 flags, IGrRenderSortProc sort) {
    NearestDistances(flags);
    ASSERT_MSG(!s_bucket[GR_SORT_DEFAULT].Count(), "!array[GR_SORT_DEFAULT].Count()");
    for (u32 b = 1; b < GR_SORTS; ++b)
        if (s_bucket[b].Count() >= 2)
            sort(s_bucket[b].Ptr(), s_bucket[b].Count(), IGrRenderGetSortType(b));
    s_chain.Clear();
    for (u32 b = 1; b < GR_SORTS; ++b)
        s_chain.Append(s_bucket[b].Ptr(), s_bucket[b].Count());
    if (!s_chain.Count())
        return;
    const u32 ambient = IGrModelLightBatchWord();
    for (u32 next = 0; next < s_chain.Count();)
        next = EmitBatch(ptr, next, ambient);
}

}  // namespace

void GrDeviceRenderModels(HGrDevice device, u32 modelCount, const HGrModel* models, u32 flags) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ptr->BeginFrame();
    IGrPerfAdd(GR_COUNTER_RENDER_CALLS, 1);
    IGrPerfAdd(GR_COUNTER_MODELS, modelCount);
    for (TArray<GrSubmodel*>& bucket : s_bucket)
        bucket.Clear();
    // Every render category is enabled.
    float categoryTriangles[GR_MODEL_CATEGORIES] = {};
    for (u32 i = 0; i < modelCount; ++i)
        Gather(ptr->m_id, IGrModelFromHandle(models[i]), 0xFFFFFFFFu, flags, categoryTriangles);
    RenderBuckets(ptr, flags, IGrRenderSortBucket);
}

void IGrRenderItems(CIGrDevice* device, GrSubmodel* const* items, u32 count, u32 flags, IGrRenderSortProc sort) {
    device->BeginFrame();
    for (TArray<GrSubmodel*>& bucket : s_bucket)
        bucket.Clear();
    for (u32 i = 0; i < count; ++i) {
        ASSERT_MSG(items[i]->sortOrder < GR_SORTS, "submodel->sortOrder < GR_SORTS");
        s_bucket[items[i]->sortOrder].Add(items[i]);
    }
    RenderBuckets(device, flags, sort);
}

void IGrModelReleaseRenderList(u32 deviceId) {
    if (deviceId < s_constantCopies->size()) {
        ConstantCopies& copies = (*s_constantCopies)[deviceId];
        copies.block           = 0;
        copies.used            = 0;
    }
    if (deviceId >= s_renderList->Count() || !(*s_renderList)[deviceId])
        return;
    TArray<CIGrModel*>& list = *(*s_renderList)[deviceId];
    for (CIGrModel* model : list) {
        ASSERT_MSG(model->m_renderRefCount, "m_renderRefCount");
        --model->m_renderRefCount;
    }
    list.Clear();
}

u32 IGrModelGetRenderListCount(u32 deviceId) {
    return deviceId < s_renderList->Count() && (*s_renderList)[deviceId] ? (*s_renderList)[deviceId]->Count() : 0;
}

void IGrModelGetSubmodelCounts(const GrSubmodel* s, u32* triangles, u32* vertices) {
    if (s->geoset) {
        *triangles = IGrGeosetGetIndexCount(s->geoset) / 3;
        *vertices  = IGrGeosetGetVertexCount(s->geoset);
        return;
    }
    u32 indices;
    IGrModelDynamicCounts(s->dynamic, vertices, &indices);
    *triangles = indices ? indices / 3 : *vertices / 3;
}

bool IGrModelSubmodelHasNormals(const GrSubmodel* s) {
    if (s->geoset)
        return (s->geoset->m_data->fvf & GR_FVF_NORMAL) != 0;
    return (IGrModelDynamicFvf(s->dynamic) & GR_FVF_NORMAL) != 0;
}
