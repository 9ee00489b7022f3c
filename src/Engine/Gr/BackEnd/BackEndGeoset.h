// What the geoset uploads of both render back ends decide alike: the vertex format a geoset is
// uploaded in for the batch's draw state, the highest group index of its vertices (a geoset whose
// groups reach past the device's matrices is flattened), and the triangles' order back to front.
//
//   BACKEND_STATE_*           flags of the batch's draw state that change the uploaded format
//   BackEndGeosetFvf          the uploaded format of a source format under those flags
//   BackEndHighestGroup       the highest group index of a geoset's vertices
//   BackEndSortScratch, BackEndSortIndices   a depth sort of a copy of the indices
//   BackEndReuseCached        a geoset's cached allocation drawn again, or given back
#pragma once

#include "Base/Os/Err.h"
#include "Base/Os/Types.h"
#include "Engine/Gr/Buffer/GrBuffer.h"
#include "Engine/Gr/Ddi.h"

#include <vector>

constexpr u32 BACKEND_STATE_LIT           = 0x80000;   // without vertex colour, normals are added
constexpr u32 BACKEND_STATE_NORMALS       = 0x100000;  // normals are added
constexpr u32 BACKEND_STATE_TANGENT_FRAME = 0x200000;  // normal, tangent and bitangent packed in the frame

// The uploaded format holds every texture-coordinate set up to the source's highest one: both back
// ends read set k at 8 k bytes past the other parts, so a set the source lacks below its highest is
// uploaded as zeros (the conversion fills it) rather than shifting the sets above it.
u32 BackEndGeosetFvf(u32 sourceFvf, u32 stateFlags);

// vertexCount vertices of sourceFvf, stride bytes each, holding a group (asserted); vertexCount > 0.
// Every vertex is looked at: a model file's vertices need not come sorted by group, and one whose
// group lies past the device's matrices would read past the bone palette if only the last counted.
u32 BackEndHighestGroup(const void* vertices, u32 vertexCount, u32 sourceFvf, u32 stride);

// Back-end thread only: reused by every sort of the back end that owns it.
struct BackEndSortScratch {
    std::vector<u16>   indices;
    std::vector<float> distances;
};

// A copy of the item's indexCount indices with its triangles ordered back to front under the
// item's transform snapshot (by the key its material flags ask for); valid until the next sort.
// A geoset's cached vertex (index) allocation, live and of a vertex format (of none), asserted:
// true when the draw uses it again (it is still in its buffer and wanted); otherwise it goes back
// to the allocator, to be freed at the frame end, and false: the caller forgets it and uploads anew.
template <class Alloc, class Allocator>
bool BackEndReuseCached(Alloc* cached, Allocator* allocator, bool vertex, bool wanted = true) {
    if (vertex) {
        ASSERT_MSG(cached->guardValue == BUFFER_GUARD_VALUE, "vbAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERT_MSG(cached->fvf != 0, "vbAlloc->fvf != 0");
    } else {
        ASSERT_MSG(cached->guardValue == BUFFER_GUARD_VALUE, "ibAlloc->guardValue == BUFFER_GUARD_VALUE");
        ASSERT_MSG(cached->fvf == 0, "ibAlloc->fvf == 0");
    }
    if (wanted && cached->buffer)
        return true;
    allocator->GiveBack(cached);
    return false;
}

const u16* BackEndSortIndices(const DdiCoreCallbacks& core, const DdiCmdDraw* item, const u16* indices,
                              u32 indexCount, BackEndSortScratch* scratch);
