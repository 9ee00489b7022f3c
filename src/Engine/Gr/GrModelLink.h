// What models need of the dynamic geometry and light zone modules, in one place.
#pragma once

#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrCombiner.h"

class CIGrDynamic;
class CIGrIdObject;
class CIGrLightZone;

// Dynamic geometry (any geometry object that is not a geometry set).
CIGrDynamic*  IGrModelDynamicFromObject(CIGrIdObject* object);  // asserts for objects of no geometry kind
CIGrIdObject* IGrModelDynamicObject(CIGrDynamic* dynamic);
void          IGrModelDynamicAddRef(CIGrDynamic* dynamic);
void          IGrModelDynamicRelease(CIGrDynamic* dynamic);
void          IGrModelDynamicPiece(CIGrDynamic* dynamic, GrCombinerPiece* piece);
void          IGrModelDynamicCounts(CIGrDynamic* dynamic, u32* vertices, u32* indices);
u32           IGrModelDynamicFvf(CIGrDynamic* dynamic);

// Light zones; null is allowed everywhere.
void           IGrModelZoneAddRef(CIGrLightZone* zone);
void           IGrModelZoneRelease(CIGrLightZone* zone);
CIGrLightZone* IGrModelZoneClone(CIGrLightZone* zone);

// Lights for a draw item: the slots of the lights that reach the bound (false when more than the
// back end's 32 slots would be needed in the batch), and the ambient word of every batch.
bool IGrModelLightSelect(u32 deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBound* bound,
                         u32* lightMask, u32* usedMask);
u32  IGrModelLightBatchWord();
