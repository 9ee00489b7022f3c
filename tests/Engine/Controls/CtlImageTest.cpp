// Image controls: the image list control's image and handles, the image control's stretch, fit and
// cover placements with their texture regions, point mapping both ways, and measuring.
#include "Support/CtlTestUtil.h"

#include <random>

namespace {

using namespace ctltest;

// Keeps the image list and the material in members, so that TearDown closes them even when an
// assertion ends a test early. A member stays null in tests that never create its handle.
class CtlImageTest : public CtlTest {
protected:
    void TearDown() override {
        HandleCloseSafe(list);
        HandleCloseSafe(material);
        CtlTest::TearDown();
    }
    // Creates a list of 32 x 16 images, the size the control is later expected to measure. The
    // fixture owns the handle: a test that closes it must also set the member to null.
    HFrameImageList List() {
        const u32 dims[2] = {32, 16};
        list = FrameImageListCreate(GR_FORMAT_A8R8G8B8, 7, 0, dims);
        return list;
    }
    HGrMaterial Material() {
        const u32 white = 0xFFFFFFFF;
        material = GrMaterialCreateColor(&white);
        return material;
    }
    HFrameImageList list = nullptr;
    HGrMaterial     material = nullptr;
};

// Follows one control from empty, with size 0 and nothing in layer 5, to showing an image, and
// then checks who owns which handle.
TEST_F(CtlImageTest, AnImageListControlShowsItsImageAndHandsOutHandlesOfItsOwn) {
    const FrameId id = Control(root, 1, CtlImageListProc, {10, 10}, {40, 40});
    float2 size;
    FrameMeasure(&size, id);
    EXPECT_EQ(0, size.x);
    EXPECT_EQ(0, size.y);
    Pump();
    EXPECT_EQ(0u, LayerCount(id, 5));

    List();
    CtlImageListSetImage(id, list, FrameImageListAlloc(list));
    FrameMeasure(&size, id);
    EXPECT_EQ(32, size.x);
    EXPECT_EQ(16, size.y);
    Pump();
    EXPECT_EQ(1u, LayerCount(id, 5));

    // Each query returns a handle of its own, which the caller has to close. That is why a and b
    // differ from each other and from the list the test passed in.
    CtlImageRecord a{}, b{};
    CtlMsgGet85(id, &a);
    CtlMsgGet85(id, &b);
    ASSERT_NE(a.imageList, nullptr);
    EXPECT_NE(a.imageList, b.imageList) << "a new handle each time";
    EXPECT_NE(a.imageList, list);
    HandleClose(a.imageList);
    HandleClose(b.imageList);
    void* pairList = nullptr;
    // Starts at 1 so that the 0 read back proves that the call wrote the index.
    void* pairIndex = (void*)1;
    CtlMsgGetPair85(id, &pairList, &pairIndex);
    EXPECT_NE(pairList, nullptr);
    EXPECT_EQ((unsigned_ptr)pairIndex, 0u) << "the index";
    HandleClose((HFrameImageList)pairList);
    // Closes the test's own handle while the control still shows the image. The member is set to
    // null so that TearDown does not close it a second time.
    HandleClose(list);
    list = nullptr;
    Pump();
    EXPECT_EQ(1u, LayerCount(id, 5)) << "the control keeps its own handle";
    // Adds and removes no flags, so the call only reads the current ones from its return value.
    EXPECT_EQ(0u, FrameSetMouseFlags(id, 0, 0)) << "transparent to the mouse";
}

// One expected placement of the image. In the rows below v is larger at the lower corner than at
// the upper one, because v runs down the image while y grows upwards.
struct Placement {
    u32    style;
    float2 frame;      // frame size
    float4 quad;       // the quad's rectangle
    float2 uv0, uv1;   // texture coordinates at its lower-left and upper-right corners
};

// A square image (region 0..1) in frames twice as wide as high and twice as high as wide.
TEST_F(CtlImageTest, StretchFitAndCoverPlaceTheQuadAndCropTheRegion) {
    // Fit in 200 x 100 scales the square to 100 and centres it, so x runs from (200 - 100) / 2 =
    // 50 to 150. Cover scales it to 200 x 200, of which half the height shows: centred, that is v
    // from 0.25 to 0.75, and the top-left style keeps v from 0 to 0.5. The tall frames do the same
    // with the axes swapped.
    const Placement rows[] = {
        {0, {200, 100}, {0, 0, 200, 100}, {0, 1}, {1, 0}},
        {CTLIMG_STYLE_FIT, {200, 100}, {50, 0, 150, 100}, {0, 1}, {1, 0}},
        {CTLIMG_STYLE_FIT, {100, 200}, {0, 50, 100, 150}, {0, 1}, {1, 0}},
        {CTLIMG_STYLE_COVER, {200, 100}, {0, 0, 200, 100}, {0, 0.75f}, {1, 0.25f}},
        {CTLIMG_STYLE_COVER_TOP_LEFT, {200, 100}, {0, 0, 200, 100}, {0, 0.5f}, {1, 0}},
        {CTLIMG_STYLE_COVER, {100, 200}, {0, 0, 100, 200}, {0.25f, 1}, {0.75f, 0}},
        {CTLIMG_STYLE_COVER_TOP_LEFT, {100, 200}, {0, 0, 100, 200}, {0, 1}, {0.5f, 0}},
    };
    Material();
    for (const Placement& row : rows) {
        const FrameId id = Control(root, 1, CtlImgProc, {0, 0}, row.frame, row.style);
        CtlImgSetImage(id, material, {64, 64}, {1, 1}, {0, 0});
        Pump();
        ASSERT_EQ(1u, LayerCount(id, 5)) << row.style;
        const std::vector<V> v = Vertices(LayerModel(id, 5, 0));
        ASSERT_EQ(v.size(), 4u);
        // Vertex 0 is the lower-left corner, vertex 3 the upper-right.
        EXPECT_NEAR(v[0].x, row.quad.x0, 1e-4) << row.style;
        EXPECT_NEAR(v[0].y, row.quad.y0, 1e-4) << row.style;
        EXPECT_NEAR(v[3].x, row.quad.x1, 1e-4) << row.style;
        EXPECT_NEAR(v[3].y, row.quad.y1, 1e-4) << row.style;
        EXPECT_NEAR(v[0].u, row.uv0.x, 1e-5) << row.style;
        EXPECT_NEAR(v[0].v, row.uv0.y, 1e-5) << row.style;
        EXPECT_NEAR(v[3].u, row.uv1.x, 1e-5) << row.style;
        EXPECT_NEAR(v[3].v, row.uv1.y, 1e-5) << row.style;
        // Removes the control so that the next row can create its own under the same code 1.
        FrameDestroy(id);
    }
}

// Maps random points from image to frame and back, for all four styles. This shows that the two
// mappings are inverses of each other, not that either is right by itself; the absolute placement
// is checked by the test above.
TEST_F(CtlImageTest, PointMappingIsReversibleOnRandomFramesAndStyles) {
    Material();
    // The fixed seed gives the same sequence on every run, so the i printed on a failure can be
    // reproduced.
    std::mt19937 rng(42);
    // Sides start at 1, so no frame is empty and the mapping back has a real extent to divide by.
    std::uniform_real_distribution<float> side(1, 400), unit(0, 1);
    const u32 styles[] = {0, CTLIMG_STYLE_FIT, CTLIMG_STYLE_COVER, CTLIMG_STYLE_COVER_TOP_LEFT};
    FrameId ids[4];
    for (int s = 0; s < 4; ++s) {
        ids[s] = Control(root, (u32)s, CtlImgProc, {0, 0}, {10, 10}, styles[s]);
        CtlImgSetImage(ids[s], material, {unit(rng) * 90 + 10, unit(rng) * 90 + 10}, {1, 1}, {0, 0});
    }
    // All four frames get new sizes before the single Pump, and the points are mapped only after
    // it: 250 rounds make 1000 round trips.
    for (int i = 0; i < 250; ++i) {
        for (FrameId id : ids) {
            const float2 size{side(rng), side(rng)};
            FrameSetSize(id, &size);
        }
        Pump();
        for (FrameId id : ids) {
            const float2 uv{unit(rng), unit(rng)};
            float2 pt, back;
            FrameSendMessage(id, CTLIMG_MSG_TO_FRAME, (void*)&uv, &pt);
            FrameSendMessage(id, CTLIMG_MSG_TO_NORMALIZED, &pt, &back);
            ASSERT_NEAR(back.x, uv.x, 1e-5) << i;
            ASSERT_NEAR(back.y, uv.y, 1e-5) << i;
        }
    }
}

// The image shrinks by the smaller of the two ratios and by no more than needed. For 40 x 10 these
// are 40 / 80 = 0.5 and 10 / 40 = 0.25, so 0.25 wins and gives 20 x 10. An available size of 0 or
// below sets no limit on that axis.
TEST_F(CtlImageTest, MeasuringFitsTheNaturalSizeWithoutEnlarging) {
    struct Row {
        float2 available, want;
    } rows[] = {
        {{0, 0}, {80, 40}},       // unlimited: the natural size
        {{-5, 0}, {80, 40}},
        {{200, 200}, {80, 40}},   // never enlarged
        {{40, 200}, {40, 20}},    // narrower
        {{200, 10}, {20, 10}},    // lower
        {{40, 10}, {20, 10}},     // both
    };
    Material();
    const FrameId id = Control(root, 1, CtlImgProc, {0, 0}, {10, 10});
    CtlImgSetImage(id, material, {80, 40}, {1, 1}, {0, 0});
    for (const Row& r : rows) {
        float2 size{0, 0};
        // The message is built by hand so that each row's available size reaches the control as
        // written. The size starts at 0, so a control that did not answer would fail every row.
        FrameMsgMeasure msg{r.available.x, r.available.y, &size};
        FrameDispatch(FrameGet(id), FRAME_MSG_MEASURE, &msg, nullptr);
        EXPECT_FLOAT_EQ(size.x, r.want.x) << r.available.x << " x " << r.available.y;
        EXPECT_FLOAT_EQ(size.y, r.want.y) << r.available.x << " x " << r.available.y;
    }
}

TEST_F(CtlImageTest, TextureTransformsReachTheQuadModel) {
    Material();
    const FrameId id = Control(root, 1, CtlImgProc, {0, 0}, {100, 100});
    CtlImgSetImage(id, material, {10, 10}, {1, 1}, {0, 0});
    // The three groups of four are the rows of the matrix: a scale of 2 and an offset of 0.5 in
    // the first, identity in the others. The checks below read them back as m[0][0] and m[0][3].
    const CtlImgTexTransform t{0, {2, 0, 0, 0.5f}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const CtlImgTexTransforms all{1, &t};
    FrameSendMessage(id, CTLIMG_MSG_SET_TRANSFORMS, (void*)&all, nullptr);
    Pump();
    ASSERT_EQ(1u, LayerCount(id, 5));
    const CIGrModel* m = IGrModelFromHandle(LayerModel(id, 5, 0));
    ASSERT_EQ(1u, m->m_texTransforms.Count());
    EXPECT_FLOAT_EQ(m->m_texTransforms[0].m[0][0], 2);
    EXPECT_FLOAT_EQ(m->m_texTransforms[0].m[0][3], 0.5f);
    // A count of 0 removes the transforms again. The model is then looked up afresh instead of
    // through the earlier pointer.
    const CtlImgTexTransforms none{0, nullptr};
    FrameSendMessage(id, CTLIMG_MSG_SET_TRANSFORMS, (void*)&none, nullptr);
    Pump();
    EXPECT_EQ(0u, IGrModelFromHandle(LayerModel(id, 5, 0))->m_texTransforms.Count());
}

using CtlImageDeathTest = CtlImageTest;

// GoogleTest runs suites whose names end in DeathTest before the others, hence the alias.
TEST_F(CtlImageDeathTest, AnIndexWithoutAListAsserts) {
    const FrameId id = Control(root, 1, CtlImageListProc, {10, 10}, {40, 40});
    // Each EXPECT_DEATH statement runs in a child process, so the control is unchanged for the
    // second one. The first sets an index with no list present, the second asks for the index
    // without a place to store it.
    EXPECT_DEATH(FrameSendMessage(id, CTLIMAGELIST_MSG_SET_INDEX, CtlArg(0), nullptr), Asserts("m_imageList"));
    EXPECT_DEATH(FrameSendMessage(id, CTLIMAGELIST_MSG_GET_INDEX, nullptr, nullptr), Asserts("imageIndex"));
}

}  // namespace
