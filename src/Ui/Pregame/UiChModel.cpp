#include "Ui/Pregame/UiChModel.h"

#include "Base/Os/Err.h"

namespace uichmodel {

// The stand-in of a character model: counts its references and shows nothing.
class CStandIn final : public UiChModel {
public:
    void AddRef() override { ++m_refs; }
    void Release() override {
        // The count starts at 0, so an owner must call AddRef before its first Release. Releasing
        // at 0 would wrap the unsigned count instead of destroying the object.
        ASSERT_MSG(m_refs, "m_refCount");
        if (!--m_refs)
            delete this;
    }
    void SetAppearance(u32) override {}
    void SetPlacement(const Vec3&, const Vec3&) override {}
    void SetSequence(u32 sequence, u32, const u32*) override { ASSERT_MSG(sequence < 7, "sequence < 7"); }
    void RandomizePhase() override {}
    void MakeCurrent() override {}
    void GetHeights(float pair[2], float* height) override {
        pair[0] = pair[1] = 0.0f;
        if (height)
            *height = 0.0f;
    }
    void  Update(float, TArray<HGrModel>*) override {}
    void  ApplyFlag() override {}
    void  Equip(u32, u32, u32) override {}
    void  ShowChapterDefault(u32, u32) override {}
    void  ClearItems() override {}
    void  SetItem(u32, u32) override {}
    // Leaves the list as it is, so CharacterLights finds it empty and skips the lighting call.
    void  CollectModels(TArray<HGrModel>*) override {}
    void  GetActionPoints(u32, TArray<Vec3>*, TArray<Vec3>*) override {}
    float GetScale() override { return 1.0f; }

private:
    u32 m_refs = 0;
};

UiChModel* CreateStandIn() {
    return new CStandIn();
}

UiChModelFactory s_factory = CreateStandIn;

}  // namespace uichmodel

UiChModel* UiChModelCreate() {
    return uichmodel::s_factory();
}

void UiChModelSetFactory(UiChModelFactory factory) {
    // Affects later creations only; models already made keep their type.
    uichmodel::s_factory = factory ? factory : uichmodel::CreateStandIn;
}

void UiChModelCollectModels(UiChModel* model, TArray<HGrModel>* list) {
    ASSERT_MSG(model, "model");
    model->CollectModels(list);
}

void UiChModelGetActionPoints(UiChModel* model, u32 key, TArray<Vec3>* positions, TArray<Vec3>* directions) {
    ASSERT_MSG(model, "model");
    model->GetActionPoints(key, positions, directions);
}

float UiChModelGetScale(UiChModel* model) {
    ASSERT_MSG(model, "model");
    return model->GetScale();
}
