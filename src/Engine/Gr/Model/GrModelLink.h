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
// The object's vertex-group layout for the transform combiner; its bounds change every frame.
void          IGrModelDynamicPiece(CIGrDynamic* dynamic, GrCombinerPiece* piece);
void          IGrModelDynamicCounts(CIGrDynamic* dynamic, u32* vertices, u32* indices);
u32           IGrModelDynamicFvf(CIGrDynamic* dynamic);

// Light zones; null is allowed everywhere (a model without a zone is lit by the current one).
void           IGrModelZoneAddRef(CIGrLightZone* zone);
void           IGrModelZoneRelease(CIGrLightZone* zone);
CIGrLightZone* IGrModelZoneClone(CIGrLightZone* zone);  // a new zone with one reference, or null

// Lights for a draw item: the slots of the lights that reach the bound (false when more than the
// back end's 32 slots would be needed in the batch), and the ambient word of every batch.
bool IGrModelLightSelect(u32 deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone, const GrBound* bound,
                         u32* lightMask, u32* usedMask);
u32  IGrModelLightBatchWord();
