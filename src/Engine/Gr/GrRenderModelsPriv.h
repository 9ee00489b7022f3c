// The render batches' sort and state, for tests and benchmarks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModelPriv.h"

using IGrRenderComparator = bool (*)(const GrSubmodel* a, const GrSubmodel* b);  // a before b

using IGrRenderSortProc   = void (*)(GrSubmodel** items, u32 count, IGrRenderComparator before);

class CIGrDevice;

// The render call from its sort on, for items gathered elsewhere (benchmarks): buckets, nearest
// distances, the given sort of each bucket, batches queued on the device.
void IGrRenderItems(CIGrDevice* device, GrSubmodel* const* items, u32 count, u32 flags, IGrRenderSortProc sort);

// The in-place quicksort of the buckets (middle pivot, explicit stack); equal items keep no order.
void IGrRenderSort(GrSubmodel** items, u32 count, IGrRenderComparator before);
// The rule of a sort order's bucket; sort order 0 has none ("No valid case ...").
IGrRenderComparator IGrRenderGetComparator(u32 sortOrder);
u32 IGrRenderGetSortType(u32 sortOrder);  // 0 for sort order 0, else 1-3
// The state the last GrDeviceRenderModels left.
const TArray<GrSubmodel*>& IGrRenderGetBucket(u32 sortOrder);
float IGrRenderGetNearestShader(u32 shaderId);          // +infinity for ids never seen
float IGrRenderGetNearestTextureSet(u32 textureSetId);  // +infinity for ids never seen
u32   IGrModelGetRenderListCount(u32 deviceId);         // models the device holds for its flush
