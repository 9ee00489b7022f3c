// Models' links to dynamic geometry and light zones.
#include "Engine/Gr/Model/GrModelLink.h"
#include "Engine/Gr/GrDynamic.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrLight.h"

#include "Base/Os/Err.h"

// Forwards model code's requests to dynamic geometry and light zones, so that callers can work
// with forward-declared classes. A geometry object is checked by its type tag before the cast, and
// then counted, measured or described to the transform combiner through the other calls. The zone
// calls filter out null before forwarding.
CIGrDynamic* IGrModelDynamicFromObject(CIGrIdObject* object) {
    ASSERT_MSG(object->m_type == DDI_ID_DYNAMIC, "ptr->m_type == type");
    return static_cast<CIGrDynamic*>(object);
}

// The implicit conversion to the base class needs the full class definition, which this file
// includes.
CIGrIdObject* IGrModelDynamicObject(CIGrDynamic* dynamic) {
    return dynamic;
}

void IGrModelDynamicAddRef(CIGrDynamic* dynamic) {
    dynamic->AddRef();
}

void IGrModelDynamicRelease(CIGrDynamic* dynamic) {
    dynamic->Release();
}

namespace {

// The pointer must have started as a CIGrDynamic, as the one stored in piece->object does, because
// the cast from void checks nothing.
void DynamicGroupBounds(const void* object, GrBound* out) {
    GrDynamicGetGroupBounds(static_cast<const CIGrDynamic*>(object), out);
}

}  // namespace

// The piece borrows the object and its arrays without taking a reference, so the object must
// outlive the piece's use.
void IGrModelDynamicPiece(CIGrDynamic* dynamic, GrCombinerPiece* piece) {
    const u32 *transformCounts, *modelGroups;
    GrDynamicGetGroupArrays(dynamic, &transformCounts, &modelGroups);
    // The combiner reads each group's transforms in turn from the model groups.
    u32 named = 0;
    for (u32 group = 0; group < dynamic->m_groupCount; ++group)
        named += transformCounts[group];
    // Group counts of 2, 1 and 3 need at least 6 entries in the model group list.
    ASSERT_MSG(named <= dynamic->m_modelGroups.Count(), "transformCount <= m_modelGroups.Count()");
    piece->groupCount          = dynamic->m_groupCount;
    // This is not the sum above, which counts a transform once for each group that names it.
    piece->transformCount      = dynamic->m_modelGroupRange;
    piece->groupTransformCount = transformCounts;
    piece->transformIndex      = modelGroups;
    piece->object              = dynamic;
    piece->dynamic             = true;
    piece->groupBounds         = DynamicGroupBounds;
}

void IGrModelDynamicCounts(CIGrDynamic* dynamic, u32* vertices, u32* indices) {
    *vertices = dynamic->GetVertexCount();
    *indices  = dynamic->GetIndexCount();
}

u32 IGrModelDynamicFvf(CIGrDynamic* dynamic) {
    return dynamic->GetFvf();
}

void IGrModelZoneAddRef(CIGrLightZone* zone) {
    // Accepting null here and in IGrModelZoneRelease lets callers pair the two calls without
    // testing for a zone.
    if (zone)
        IGrLightZoneAddRef(zone);
}

void IGrModelZoneRelease(CIGrLightZone* zone) {
    if (zone)
        IGrLightZoneRelease(zone);
}

CIGrLightZone* IGrModelZoneClone(CIGrLightZone* zone) {
    return zone ? GrLightZoneClone(zone) : nullptr;
}

// Omni lights are always asked for: a draw item takes every light that reaches its bound.
bool IGrModelLightSelect(u32 deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBound* bound,
                         u32* lightMask, u32* usedMask) {
    return GrLightSelect(deviceId, zone, extraZone, bound, true, lightMask, usedMask);
}

u32 IGrModelLightBatchWord() {
    return GrLightGetBatchWord();
}
