// The render batches' sort and state, for tests and benchmarks.
#pragma once

#include "Base/Os/Err.h"
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Model/GrModelPriv.h"

using IGrRenderComparator = bool (*)(const GrSubmodel* a, const GrSubmodel* b);  // a before b

// The bucket rules as function objects, so that a sort inlines them. The nearest-distance tables
// cover every shader and texture-set id in the buckets (the render call fills them before it sorts).
struct IGrRenderNearest {
    const float* shader;      // by shader id
    const float* textureSet;  // by texture-set id
};

// Orders by state: shader, texture set, frustum, ascending.
struct IGrRenderByState {
    bool operator()(const GrSubmodel* a, const GrSubmodel* b) const {
        if (a->shaderId != b->shaderId)
            return a->shaderId < b->shaderId;
        if (a->textureSetId != b->textureSetId)
            return a->textureSetId < b->textureSetId;
        return a->frustumId < b->frustumId;
    }
};

// Distance descending; equal distances by state.
struct IGrRenderBackToFront {
    bool operator()(const GrSubmodel* a, const GrSubmodel* b) const {
        if (a->distance != b->distance)
            return a->distance > b->distance;
        return IGrRenderByState()(a, b);
    }
};

// Grouped front to back: shaders by their nearest item, then texture sets by theirs, then frustum.
struct IGrRenderFrontToBack {
    IGrRenderNearest nearest;
    bool operator()(const GrSubmodel* a, const GrSubmodel* b) const {
        if (a->shaderId != b->shaderId) {
            const float da = nearest.shader[a->shaderId], db = nearest.shader[b->shaderId];
            if (da != db)
                return da < db;
            return a->shaderId < b->shaderId;
        }
        if (a->textureSetId != b->textureSetId) {
            const float da = nearest.textureSet[a->textureSetId], db = nearest.textureSet[b->textureSetId];
            if (da != db)
                return da < db;
            return a->textureSetId < b->textureSetId;
        }
        return a->frustumId < b->frustumId;
    }
};

// The nearest-distance tables of the last render call.
IGrRenderNearest IGrRenderGetNearest();

// Calls sort(items, count, rule) with the function object of a sort type (1-3).
template <class Sort>
void IGrRenderSortWithRule(GrSubmodel** items, u32 count, u32 sortType, Sort&& sort) {
    switch (sortType) {
    case 1:
        sort(items, count, IGrRenderFrontToBack{IGrRenderGetNearest()});
        return;
    case 2:
        sort(items, count, IGrRenderBackToFront());
        return;
    case 3:
        sort(items, count, IGrRenderByState());
        return;
    default:
        ErrAssert("No valid case for switch variable 's_sortType[sortGroup]'", __FILE__, __LINE__);
    }
}

// Sorts one bucket of a sort type (1-3).
using IGrRenderSortProc = void (*)(GrSubmodel** items, u32 count, u32 sortType);

class CIGrDevice;

// The render call from its sort on, for items gathered elsewhere (benchmarks): buckets, nearest
// distances, the given sort of each bucket, batches queued on the device.
void IGrRenderItems(CIGrDevice* device, GrSubmodel* const* items, u32 count, u32 flags, IGrRenderSortProc sort);

// The in-place quicksort of the buckets (middle pivot, explicit stack); equal items keep no order.
// The render call sorts with IGrRenderSortBucket, which inlines the bucket's rule.
void IGrRenderSort(GrSubmodel** items, u32 count, IGrRenderComparator before);
void IGrRenderSortBucket(GrSubmodel** items, u32 count, u32 sortType);
// The rule of a sort order's bucket; sort order 0 has none ("No valid case ...").
IGrRenderComparator IGrRenderGetComparator(u32 sortOrder);
u32 IGrRenderGetSortType(u32 sortOrder);  // 0 for sort order 0, else 1-3
// The state the last GrDeviceRenderModels left.
const TArray<GrSubmodel*>& IGrRenderGetBucket(u32 sortOrder);
float IGrRenderGetNearestShader(u32 shaderId);          // +infinity for ids never seen
float IGrRenderGetNearestTextureSet(u32 textureSetId);  // +infinity for ids never seen
u32   IGrModelGetRenderListCount(u32 deviceId);         // models the device holds for its flush
