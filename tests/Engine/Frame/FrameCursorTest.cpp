// Frame cursors: the built-in arrow (decoded by the image core's DXT1 decoder) against its
// picture, the show counter with the hardware cursor and with the software cursor, the texture
// cache of cursor files, the choice by the frame under the pointer, and the drag frame.
#include "FrameDrawTestUtil.h"

#include "Engine/Gr/Texture/GrTexture.h"
#include "Engine/Gr/GrTest.h"
#include "Engine/Gr/Texture/GrTexturePriv.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <algorithm>

using namespace frametest;

namespace {

// The arrow as the cursor module is meant to draw it: X black, o white, anything else transparent.
const char* const PICTURE[21] = {
    "X",           "XX",          "XoX",          "XooX",        "XoooX",        "XooooX",      "XoooooX",
    "XooooooX",    "XoooooooX",   "XooooooooX",   "XoooooooooX", "XooooooXXXXX", "XoooXooX",    "XooXXooX",
    "XoX..XooX",   "XX...XooX",   "X.....XooX",   "......XooX",  ".......XooX",  ".......XooX", "........XX",
};

u32 g_adapterFlags = 0;

class FrameCursorTest : public FrameDrawTest {
protected:
    void StartFrames() override {
        GrRecordInstall(GR_INTERFACE_GLES3);
        GrRecordSetAdapterFlags(g_adapterFlags);
        GrDeviceResetChoiceForTest();
        HGrDevice device = GrDeviceCreate(GR_INTERFACE_CHOOSE, 0, nullptr);
        ASSERT_NE(device, nullptr);
        FrameInit(device);
        HandleClose(device);
        GrRecordClearBlocks();
    }
    void TearDown() override {
        FrameDrawTest::TearDown();
        g_adapterFlags = 0;
    }
    static size_t CountRecords(u32 type) {
        size_t n = 0;
        for (const GrRecordBlock& block : GrRecordGetBlocks())
            for (const DdiCmd* cmd : GrRecordRecords(block))
                n += cmd->type == type;
        return n;
    }
};

class FrameHardwareCursorTest : public FrameCursorTest {
protected:
    void StartFrames() override {
        g_adapterFlags = 0x40;
        FrameCursorTest::StartFrames();
    }
};

TEST_F(FrameCursorTest, TheBuiltInArrowIsThePicture) {
    const u32 id = IGrTextureGetId(IGrTextureFromHandle(FrameCursorGetSystemTextureForTest(0)));
    std::vector<u32> pixels(32 * 32);
    DdiTextureBlt(id, pixels.data(), GR_FORMAT_A8R8G8B8, 32 * 4, 0);
    for (u32 y = 0; y < 32; ++y) {
        for (u32 x = 0; x < 32; ++x) {
            const char c = y < 21 && x < std::strlen(PICTURE[y]) ? PICTURE[y][x] : '.';
            const u32 got = pixels[y * 32 + x];
            if (c == 'X')
                EXPECT_EQ(got, 0xFF000000u) << x << "," << y;
            else if (c == 'o')
                EXPECT_EQ(got, 0xFFFFFFFFu) << x << "," << y;
            else
                EXPECT_EQ(got >> 24, 0u) << x << "," << y;
        }
    }
    // Every system cursor starts as the arrow.
    for (u32 cursor = 1; cursor < FRAME_CURSORS; ++cursor)
        EXPECT_NE(FrameCursorGetSystemTextureForTest(cursor), nullptr);
}

TEST_F(FrameHardwareCursorTest, HideHideShowStaysHiddenWithOneDeviceCallAndOneBroadcast) {
    FrameId listener = Make(root, "L");
    FrameRegisterMessage(listener, FRAME_MSG_CURSOR_SHOW);
    Logged() = {FRAME_MSG_CURSOR_SHOW};
    Pump(16);  // the arrow goes to the device
    EXPECT_EQ(CountRecords(DDI_CMD_SET_CURSOR), 1u);
    GrRecordClearBlocks();

    FrameShowCursor(0);
    FrameShowCursor(0);
    FrameShowCursor(1);
    EXPECT_EQ(FrameCursorCounterForTest(), -1);
    EXPECT_EQ(FrameIsCursorShown(), 0);
    Pump(16);
    EXPECT_EQ(CountRecords(DDI_CMD_SET_CURSOR), 1u) << "the first hide only";
    EXPECT_EQ(Log(), std::vector<std::string>{"L 77 0"});

    GrRecordClearBlocks();
    FrameShowCursor(1);  // shown again: the image goes to the device at the next render
    FrameShowCursor(1);  // shown while shown: nothing
    FrameShowCursor(0);
    Pump(16);
    EXPECT_EQ(FrameCursorCounterForTest(), 0);
    EXPECT_EQ(CountRecords(DDI_CMD_SET_CURSOR), 1u) << "the image again";
    EXPECT_EQ(Log(), (std::vector<std::string>{"L 77 0", "L 77 1"}));
}

TEST_F(FrameCursorTest, TheSoftwareCursorIsDrawnWhileShownAndNothingGoesToTheDevice) {
    Pump(16);
    EXPECT_GE(CountRecords(DDI_CMD_DRAW_BATCH), 1u) << "the cursor model";
    GrRecordClearBlocks();
    FrameShowCursor(0);
    Pump(16);
    EXPECT_EQ(CountRecords(DDI_CMD_DRAW_BATCH), 0u);
    EXPECT_EQ(CountRecords(DDI_CMD_SET_CURSOR), 0u);
    FrameShowCursor(1);
}

TEST_F(FrameCursorTest, OneFileServesTwoCursorsAndAFrameWithoutArtShowsTheArrow) {
    const int2 hotspot{3, 4};
    FrameSetSystemCursor(1, u"cursors\\hand.tga", &hotspot);
    FrameSetSystemCursor(2, u"CURSORS\\Hand.TGA", &hotspot);
    EXPECT_EQ(FrameCursorCachedFilesForTest(), 1u);

    FrameId own = Make(root, "own"), plain = Make(root, "plain");
    FrameSetCursor(own, 1);
    FrameCursorSelect(FrameGet(own));
    const HGrTexture ownTexture = FrameCursorActiveTextureForTest();
    EXPECT_NE(ownTexture, FrameCursorGetSystemTextureForTest(0));
    FrameCursorSelect(FrameGet(plain));
    EXPECT_EQ(FrameCursorActiveTextureForTest(), FrameCursorGetSystemTextureForTest(0))
        << "system cursor 0, not the previous image";
    // A frame that owns the cursor and resets its image shows the arrow, still owning it.
    FrameCursorSelect(FrameGet(own));
    FrameResetCursor(own);
    EXPECT_EQ(FrameCursorActiveTextureForTest(), FrameCursorGetSystemTextureForTest(0));
    EXPECT_EXIT(FrameSetSystemCursor(6, u"x.tga", &hotspot), testing::ExitedWithCode(1),
                Asserts("cursor < FRAME_CURSORS"));
}

u32 DragProc(const FrameMsgHdr*, void*, void*) {
    return 0;
}

TEST_F(FrameCursorTest, OneDragFrameFollowsThePointer) {
    const float2 size{40, 20}, hotspot{5, 5};
    FrameId drag = FrameDragFrameCreate(0, DragProc, nullptr, &size, &hotspot);
    EXPECT_TRUE(FrameIsDragFrame(drag));
    EXPECT_TRUE(FrameTestStyles(drag, FRAME_STYLE_POPUP));
    EXPECT_EXIT(FrameDragFrameCreate(0, DragProc, nullptr, &size, &hotspot), testing::ExitedWithCode(1),
                Asserts("frameProc && !s_dragFrame"));
    const float2 pointer{0.5f, 0.25f};
    FrameCursorSetPointer(&pointer);
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(RectOf(drag).x0, 0.5f * 1920 - 5);
    EXPECT_FLOAT_EQ(RectOf(drag).y0, 0.25f * 1080 - 5);
    EXPECT_EQ(FrameGetActivePopup(), drag) << "above every popup";
    FrameDragFrameDestroy();
    EXPECT_FALSE(FrameIsValid(drag));
    FrameId again = FrameDragFrameCreate(0, DragProc, nullptr, &size, &hotspot);
    EXPECT_TRUE(FrameIsDragFrame(again));
    FrameDragFrameDestroy();
}

// A replayed pointer so far off the screen that its place passes the float range leaves the drag
// frame where it was, and its children keep their sound rectangles.
TEST_F(FrameCursorTest, ADragFrameDoesNotFollowAPointerBeyondTheFloatRange) {
    const float2 size{40, 20}, hotspot{5, 5};
    const FrameId drag = FrameDragFrameCreate(0, DragProc, nullptr, &size, &hotspot);
    const FrameId child = FrameCreate(drag, 0, 1, DragProc, nullptr, nullptr);
    const float2 childPos{2, 2}, childSize{10, 10};
    FramePlace(child, &childPos, &childSize, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    const float2 pointer{0.5f, 0.25f};
    FrameCursorSetPointer(&pointer);
    FrameLayoutPass();
    for (const float2 far : {float2{3e38f, 0.25f}, float2{0.5f, -3e38f}}) {
        FrameCursorSetPointer(&far);
        FrameLayoutPass();
        EXPECT_FLOAT_EQ(RectOf(drag).x0, 0.5f * 1920 - 5);
        EXPECT_FLOAT_EQ(RectOf(drag).y0, 0.25f * 1080 - 5);
        EXPECT_FLOAT_EQ(RectOf(child).x0, 0.5f * 1920 - 3);
    }
    FrameDragFrameDestroy();
    // Made while the pointer is that far off, it starts at the screen's corner.
    const float2 far{0.5f, -3e38f};
    FrameCursorSetPointer(&far);
    const FrameId again = FrameDragFrameCreate(0, DragProc, nullptr, &size, &hotspot);
    FramePlace(FrameCreate(again, 0, 1, DragProc, nullptr, nullptr), &childPos, &childSize,
               FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    FrameLayoutPass();
    EXPECT_FLOAT_EQ(RectOf(again).x0, 0);
    EXPECT_FLOAT_EQ(RectOf(again).y0, 0);
    FrameDragFrameDestroy();
}

}  // namespace
