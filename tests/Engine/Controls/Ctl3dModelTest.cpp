// The drag model and the 3-D model view over model calls the test answers (recording them and
// rendering one box model): model replacement, a missing model file, one light and zone however
// often the light is set, sequences, and the view's camera against glm's lookAtLH.
#include "Support/CtlTestUtil.h"

#include "Engine/Controls/CtlTest.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Transform/GrTransform.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace {

using namespace ctltest;

// Counts destructor runs, which lets a test see when the control has given up its model handle.
struct FakeModel : CRefObject {
    ~FakeModel() override { ++Destroyed(); }
    static int& Destroyed() {
        static int s_count = 0;
        return s_count;
    }
};

// One record shared by the fake procedures and the tests. The fakes are plain function pointers
// without a context argument, so they reach it through ModelCalls().
struct Calls {
    std::vector<std::u16string> created;
    std::vector<u32>            createFlags;
    std::vector<float>          rendered;
    std::vector<std::pair<u32, u32>> sequences;
    bool                        missing = false;  // the file does not exist: nothing renders
    HGrModel                    box = nullptr;
    std::vector<float>          view;  // the view matrix when the models went to the device
};
Calls& ModelCalls() {
    static Calls s_calls;
    return s_calls;
}

// Returns a real handle around a fresh FakeModel, so closing it goes through the ordinary handle
// code and ends in the destructor that counts.
HModel FakeCreate(ModelDesc desc) {
    ModelCalls().created.push_back(desc.fileName);
    ModelCalls().createFlags.push_back(desc.flags);
    return (HModel)HandleCreate(new FakeModel, "HModel", 0, nullptr, nullptr);
}
// The time is recorded before the missing check, so a model without a file still counts as
// rendered although it adds nothing to the list.
void FakeRender(HModel, float seconds, TArray<HGrModel>* list, u32) {
    ModelCalls().rendered.push_back(seconds);
    if (!ModelCalls().missing && list && ModelCalls().box)
        list->Add(ModelCalls().box);
}
void FakePlay(HModel, u32 key, u32 flags) {
    ModelCalls().sequences.push_back({key, flags});
}
// Has static lifetime, so the address given to the control stays valid until TearDown takes it
// back.
const Ctl3dModelProcsForTest FAKE{FakeCreate, FakeRender, FakePlay};

class Ctl3dModelTest : public CtlTest {
protected:
    void SetUp() override {
        CtlTest::SetUp();
        // Drops the records of the test before; the box has to be made after this, or it would be
        // lost with them.
        ModelCalls() = Calls{};
        const u32 grey = 0xFF808080;
        HGrMaterial material = GrMaterialCreateColor(&grey, 0x20003E0, 0);
        ModelCalls().box = FrameModelQuad(float4{-1, -1, 1, 1}, float2{0, 0}, float2{1, 1}, material);
        // The quad is built by now, so the test gives up its own material handle and keeps only
        // the box.
        HandleClose(material);
        Ctl3dModelSetProcsForTest(&FAKE);
        parent = Plain(root, 0, {0, 0}, {800, 600});
        // Baselines taken before a test makes a view. The tests compare against them, so lights
        // and zones that exist elsewhere do not matter.
        lights = GrLightGetLiveCount();
        zones = GrLightZoneGetLiveCount();
    }
    // The frames are destroyed and pumped before the box is closed, because a view or drag model
    // may still be using it. The pointer is then nulled so that no later render hands out a closed
    // handle.
    void TearDown() override {
        Ctl3dModelSetRenderObserverForTest(nullptr);
        Ctl3dModelSetProcsForTest(nullptr);
        FrameDestroyChildren(parent);
        Pump();
        HandleCloseSafe(ModelCalls().box);
        ModelCalls().box = nullptr;
        CtlTest::TearDown();
    }
    FrameId View() { return Control(parent, 3, Ctl3dModel::FrameProc, {100, 100}, {200, 150}); }

    FrameId parent = 0;
    u32 lights = 0, zones = 0;
};

TEST_F(Ctl3dModelTest, SettingAModelReplacesItAndAMissingFileRendersNothing) {
    const FrameId v = View();
    Ctl3dModelSetModel(v, u"m1");
    Ctl3dModelSetModel(v, u"m1");  // the same file again: closed and made anew
    EXPECT_EQ(ModelCalls().created, (std::vector<std::u16string>{u"m1", u"m1"}));
    EXPECT_EQ(ModelCalls().createFlags, (std::vector<u32>{50, 50}));
    EXPECT_EQ(FakeModel::Destroyed(), 1);
    // Nothing has been pumped yet, so these two renders at time 0 come from setting the model, one
    // for each call.
    EXPECT_EQ(ModelCalls().rendered, (std::vector<float>{0, 0}));
    ModelCalls().missing = true;
    Ctl3dModelSetModel(v, u"gone");  // no entry to give the identity transform to
    // The missing file still gets a handle, so setting it closes the second m1. That third model
    // goes with the frame below, which brings the count to 3.
    EXPECT_EQ(FakeModel::Destroyed(), 2);
    Ctl3dModelPlaySequence(v, 0x1234, MODEL_SEQ_ONCE);
    EXPECT_EQ(ModelCalls().sequences, (std::vector<std::pair<u32, u32>>{{0x1234, MODEL_SEQ_ONCE}}));
    FrameDestroy(v);
    EXPECT_EQ(FakeModel::Destroyed(), 3);
}

TEST_F(Ctl3dModelTest, ALightSetTwiceLeavesOneLightAndOneZone) {
    const FrameId v = View();
    const Vec3 dir{0, 0, 1};
    const u8 white[3] = {255, 255, 255}, blue[3] = {0, 0, 255};
    Ctl3dModelSetLight(v, &dir, 1.0f, 0.5f, white, blue);
    // Different intensities make this a real change, yet the counts must stay one above the
    // baselines: the first light and zone are replaced, not added to.
    Ctl3dModelSetLight(v, &dir, 0.8f, 0.0f, white, blue);
    EXPECT_EQ(GrLightGetLiveCount(), lights + 1);
    EXPECT_EQ(GrLightZoneGetLiveCount(), zones + 1);
    Ctl3dModelSetLight(v, &dir, 0.0f, 0.0f, white, blue);  // both intensities 0: no light
    EXPECT_EQ(GrLightGetLiveCount(), lights);
    EXPECT_EQ(GrLightZoneGetLiveCount(), zones);
    // Sets a light again after it was removed, so that destroying the view has one to free.
    Ctl3dModelSetLight(v, &dir, 1.0f, 0.0f, white, blue);
    FrameDestroy(v);
    EXPECT_EQ(GrLightGetLiveCount(), lights);
    EXPECT_EQ(GrLightZoneGetLiveCount(), zones);
}

TEST_F(Ctl3dModelTest, TheViewLooksFromTheEyeToTheTargetWithZDown) {
    const FrameId v = View();
    const Vec3 eye{3, -40, 12}, target{0.5f, 2, -1}, dir{0, 1, 0};
    const u8 white[3] = {255, 255, 255};
    Ctl3dModelSetModel(v, u"m1");
    Ctl3dModelSetLight(v, &dir, 1.0f, 0.0f, white, white);
    Ctl3dModelSetEye(v, &eye);
    Ctl3dModelSetTarget(v, &target);
    // The lambda captures nothing and leaves its result in ModelCalls(). It reads the matrices
    // while the view renders, when the view's own camera is in force.
    Ctl3dModelSetRenderObserverForTest([](FrameId) {
        float view[16], proj[16];
        GrTransformGetMatrices4x4(view, proj);
        ModelCalls().view.assign(view, view + 16);
    });
    Pump();
    Pump();
    ASSERT_EQ(ModelCalls().view.size(), 16u);
    // Setting the model accounts for one render, so at least one more has to come from the pumps.
    EXPECT_GE(ModelCalls().rendered.size(), 2u);
    // The up vector is (0, 0, -1) because z points down in this world.
    const glm::mat4 g = glm::lookAtLH(glm::vec3(3, -40, 12), glm::vec3(0.5f, 2, -1), glm::vec3(0, 0, -1));
    // glm indexes by column first, so row r of the view's matrix is compared with glm's column r;
    // the translation, for one, is view[12] to view[14] against g[3][0] to g[3][2]. The tolerance
    // of 0.0004 is scaled to coordinates of up to 40 units.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(ModelCalls().view[r * 4 + c], g[r][c], 1e-5f * 40) << r << "," << c;
    // The view's light is on only while it renders.
    FrameDestroy(v);
}

TEST_F(Ctl3dModelTest, ADragModelShowsItsModelOnceSet) {
    const FrameId d = Control(parent, 4, CtlDragModelProc, {10, 10}, {50, 50});
    Pump();
    EXPECT_EQ(LayerCount(d, 4), 0u);
    // The message takes the address of a handle, not the handle itself.
    FrameSendMessage(d, CTL_DRAGMODEL_MSG_SET_MODEL, &ModelCalls().box, nullptr);
    Pump();
    EXPECT_EQ(LayerCount(d, 4), 1u);
    // Clearing the model therefore needs a pointer to a null handle.
    const HGrModel none = nullptr;
    FrameSendMessage(d, CTL_DRAGMODEL_MSG_SET_MODEL, (void*)&none, nullptr);
    Pump();
    EXPECT_EQ(LayerCount(d, 4), 0u);
    // The same kind of pointer as creation parameter shows the model from the start, without a
    // message.
    const FrameId created = Control(parent, 5, CtlDragModelProc, {10, 10}, {50, 50}, 0, &ModelCalls().box);
    Pump();
    EXPECT_EQ(LayerCount(created, 4), 1u);
}

}  // namespace
