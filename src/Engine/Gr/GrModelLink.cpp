// Models' links to dynamic geometry and light zones. Neither module is built yet: no dynamic
// geometry object and no light zone can exist, so a model only ever meets geometry sets and null
// zones, and anything else is a broken invariant.
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrModelLink.h"

#include "Base/Os/Err.h"

CIGrDynamic* IGrModelDynamicFromObject(CIGrIdObject* object) {
    ASSERT_MSG(object->m_type == DDI_ID_DYNAMIC, "ptr->m_type == type");
    ErrAssert("dynamic geometry", __FILE__, __LINE__);
}

CIGrIdObject* IGrModelDynamicObject(CIGrDynamic*) {
    ErrAssert("dynamic geometry", __FILE__, __LINE__);
}

void IGrModelDynamicAddRef(CIGrDynamic*) {
    ErrAssert("dynamic geometry", __FILE__, __LINE__);
}

void IGrModelDynamicRelease(CIGrDynamic*) {
    ErrAssert("dynamic geometry", __FILE__, __LINE__);
}

void IGrModelDynamicPiece(CIGrDynamic*, GrCombinerPiece*) {
    ErrAssert("dynamic geometry", __FILE__, __LINE__);
}

void IGrModelDynamicCounts(CIGrDynamic*, u32*, u32*) {
    ErrAssert("dynamic geometry", __FILE__, __LINE__);
}

u32 IGrModelDynamicFvf(CIGrDynamic*) {
    ErrAssert("dynamic geometry", __FILE__, __LINE__);
}

void IGrModelZoneAddRef(CIGrLightZone* zone) {
    ASSERT_MSG(!zone, "zonePtr");
}

void IGrModelZoneRelease(CIGrLightZone* zone) {
    ASSERT_MSG(!zone, "zonePtr");
}

CIGrLightZone* IGrModelZoneClone(CIGrLightZone* zone) {
    ASSERT_MSG(!zone, "zonePtr");
    return nullptr;
}

// No light exists yet: nothing reaches any bound.
bool IGrModelLightSelect(u32, CIGrLightZone*, CIGrLightZone*, const GrBound*, u32* lightMask, u32*) {
    *lightMask = 0;
    return true;
}

u32 IGrModelLightBatchWord() {
    return 0;
}
