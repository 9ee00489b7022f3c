// The character model the pregame shows outside the world, as the front-end screens make it: a
// reference-counted object that builds the character's composite from its appearance word, takes
// its equipment, plays its sequences and hands its graphics models out for drawing.
//
//   UiChModel               the operations the pregame and its scenes use
//   UiChModelCreate         a new model (count 0) from the registered factory
//   UiChModelSetFactory     the front-end screens register theirs at start (null: the stand-in)
//   UiChModelCollectModels, UiChModelGetActionPoints, UiChModelGetScale   the scenes' reads
//
// Until the front-end screens register their factory, models are the stand-in: nothing loads, the
// heights are 0, there are no action points and no graphics models, the scale is 1.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Gr.h"

class UiChModel {
public:
    virtual void AddRef()  = 0;
    virtual void Release() = 0;  // the last release destroys it
    virtual void SetAppearance(u32 appearance) = 0;
    virtual void SetPlacement(const Vec3& position, const Vec3& direction) = 0;
    virtual void SetSequence(u32 sequence, u32 count, const u32* keys) = 0;  // sequence below 7
    virtual void RandomizePhase() = 0;  // the next update starts the animation at a random phase
    virtual void MakeCurrent() = 0;     // its composite becomes the default composite
    // The vertical extent of the model's bounds and two reference heights scaled to it; all 0
    // while the model is not loaded. height may be null.
    virtual void GetHeights(float pair[2], float* height) = 0;
    virtual void Update(float seconds, TArray<HGrModel>* drawList) = 0;  // list may be null
    virtual void ApplyFlag() = 0;  // its stored flag into model flag 4
    virtual void Equip(u32 compositeId, u32 colour, u32 extra) = 0;
    virtual void ShowChapterDefault(u32 chapter, u32 flag) = 0;
    virtual void ClearItems() = 0;
    virtual void SetItem(u32 item, u32 slot) = 0;
    virtual void CollectModels(TArray<HGrModel>* list) = 0;  // appends its graphics models
    virtual void GetActionPoints(u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions) = 0;
    virtual float GetScale() = 0;

protected:
    virtual ~UiChModel() = default;
};

using UiChModelFactory = UiChModel* (*)();

UiChModel* UiChModelCreate();
void       UiChModelSetFactory(UiChModelFactory factory);

void  UiChModelCollectModels(UiChModel* model, TArray<HGrModel>* list);  // asserts "model"
void  UiChModelGetActionPoints(UiChModel* model, u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions);
float UiChModelGetScale(UiChModel* model);
