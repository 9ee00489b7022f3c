// A dialog of a label, a check box, a push button and a scrolling view, laid out by its layout
// builder and rendered on the recording back end: the draw batches the device receives carry
// the controls' solid colours, read from the textures of their texture sets.
#include "Support/CtlTestUtil.h"

#include <set>

namespace {

using namespace ctltest;

// Builds one dialog from real controls, lets it lay itself out and draw, and then checks the
// geometry, the colours and the Tab order. The dialog class creates its children under these codes
// and its layout builder refers to them by the same codes. To find the colours, the fixture walks
// the recorded draw batches, follows each draw group to its texture set and reads a texel back
// from the texture. The record has to be cleared before the last redraw, since the walk covers
// every block still held.
constexpr u32 LABEL = 1, CHECK = 2, PUSH = 3, VIEW = 4;

// Reports a content height of 1000, more than the whole 300 high dialog, so the view has something
// to scroll and shows its vertical bar.
u32 TallContentProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        *((FrameMsgMeasure*)p1)->size = {100, 1000};
        return 0;
    }
    return FrameCallBaseProc(hdr, p1, p2);
}

class CDemoDialog : public CtlInstance<CDemoDialog> {
public:
    static void OnClassCreate(FrameMsgClassCreate* info) { *info->baseProc = CtlDefDlgProc; }
    void OnFrameCreate(void**) {
        const FrameId id = m_frameId;
        FrameCreate(id, 0, LABEL, CtlTextProc, nullptr, nullptr);
        CtlTextSetLiteral(FrameGetChild(id, LABEL), u"Options");
        // The check box is created before the push button, and Tab follows creation order, so
        // swapping the two calls would break the focus checks at the end of the test.
        FrameCreate(id, CTL_STYLE_TAB_STOP | CTLBTN_STYLE_CHECKBOX, CHECK, CtlBtnProc, nullptr, nullptr);
        CtlBtnSetLiteral(FrameGetChild(id, CHECK), u"_Sound");
        FrameCreate(id, CTL_STYLE_TAB_STOP | CTLBTN_STYLE_DEFAULT | CTLBTN_STYLE_WIDTH_3, PUSH, CtlBtnProc, nullptr,
                    nullptr);
        CtlBtnSetLiteral(FrameGetChild(id, PUSH), u"OK");
        const CtlViewChild content{0, TallContentProc, nullptr};
        FrameCreate(id, CTL_VIEW_STYLE_SCROLL_ON_RIGHT, VIEW, CtlViewProc, (void*)&content, nullptr);
    }
    void BuildLayout(Ui::CLayout& layout) override {
        layout.BeginColumn(3, 3, true);
        layout.AddFrame(LABEL, 0, 0, true);
        // This is the gap that the test measures: the check box's top edge lies 6 below the
        // label's bottom edge.
        layout.AddSpace(6, 1, 0);
        layout.AddFrame(CHECK, 0, 0, true);
        layout.AddFrame(PUSH, 2, 0, true);
        layout.AddFrame(VIEW, 3, 3, true);
        layout.End();
    }
};

class CtlDialogTest : public CtlTest {
protected:
    // The first texel of the first texture of every texture set the draw batches named.
    static std::set<u32> DrawnColours() {
        // A set, since many groups can name the same texture set and just the presence of a colour
        // matters.
        std::set<u32> colours;
        for (const GrRecordBlock& block : GrRecordGetBlocks()) {
            const DdiCoreCallbacks* callbacks = GrRecordGetCallbacks(block.context);
            for (const DdiCmd* cmd : GrRecordRecords(block)) {
                if (cmd->type != DDI_CMD_DRAW_BATCH)
                    continue;
                const u8* start = (const u8*)cmd;
                const u32 total = DdiAs<DdiCmdDrawBatch>(cmd)->batchBytes;
                // batchBytes counts the batch header together with the items nested behind it, so
                // the walk starts after the header. It goes on while a whole item header still
                // fits, so the type and size are not read beyond the batch.
                for (u32 at = sizeof(DdiCmdDrawBatch); at + sizeof(DdiCmd) <= total;) {
                    const DdiCmd* item = DdiRecordsAt(start + at);
                    // A block's context may have no callbacks; its groups are then passed over, as
                    // there is no way to turn a set id into textures.
                    if (item->type == DDI_CMD_DRAW_GROUP && callbacks) {
                        u32 count = 0;
                        const u32* ids = nullptr;
                        callbacks->MaterialGetTextures(DdiAs<DdiCmdDrawGroup>(item)->textureSetId, &count, &ids);
                        if (count) {
                            u32 dims[2], levels, flags;
                            DdiTextureGetDesc(ids[0], dims, &levels, &flags);
                            // One u32 per texel matches the 32-bit format asked for below, and the
                            // row pitch of dims[0] * 4 bytes matches this buffer: a texture 8 wide
                            // gives 32 bytes a row.
                            std::vector<u32> pixels(dims[0] * dims[1]);
                            DdiTextureBlt(ids[0], pixels.data(), GR_FORMAT_A8R8G8B8, dims[0] * 4, 0);
                            // One texel stands for the texture because the controls' textures are
                            // solid colours.
                            colours.insert(pixels[0]);
                        }
                    }
                    // An item of zero bytes would leave the offset where it is and loop forever.
                    if (!item->bytes)
                        break;
                    at += item->bytes;
                }
            }
        }
        return colours;
    }
    // Compares with each colour through NearColour and not with a set lookup, because a texel read
    // back may differ slightly from the colour asked for.
    static bool Drawn(const std::set<u32>& colours, u32 want) {
        for (u32 c : colours)
            if (NearColour(want, c))
                return true;
        return false;
    }
};

TEST_F(CtlDialogTest, TheDialogsControlsReachTheDeviceInTheirColours) {
    const FrameId dialog = FrameCreate(root, 0, 1, CDemoDialog::FrameProc, nullptr, nullptr);
    const float2 pos{100, 100}, size{300, 300};
    FramePlace(dialog, &pos, &size, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
    // Checked before the first Pump, so that the frames drawn later show the checked colour, which
    // the list below expects.
    CtlBtnSetChecked(FrameGetChild(dialog, CHECK), 1);
    Pump();
    Pump();
    // Drops what the earlier frames recorded, so the colours found come from the last Pump alone.
    // The push button's content is invalidated to have it built again for that frame.
    GrRecordClearBlocks();
    FrameContentInvalidate(FrameGetChild(dialog, PUSH));
    Pump();

    // The layout: the label at the top, the check box below the gap, the button at the right,
    // the view filling the rest.
    const float4 d = FrameGet(dialog)->client, label = RectOf(FrameGetChild(dialog, LABEL));
    const float4 check = RectOf(FrameGetChild(dialog, CHECK)), push = RectOf(FrameGetChild(dialog, PUSH));
    const float4 view = RectOf(FrameGetChild(dialog, VIEW));
    // y grows upwards, so y1 is a top edge. The checks run down the column, each edge tied to the
    // one above it, and end with the view's bottom on the dialog's.
    EXPECT_FLOAT_EQ(label.y1, d.y1);
    EXPECT_FLOAT_EQ(check.y1, label.y0 - 6);
    EXPECT_FLOAT_EQ(push.x1, d.x1);
    EXPECT_FLOAT_EQ(push.y1, check.y0);
    EXPECT_FLOAT_EQ(view.y1, push.y0);
    EXPECT_FLOAT_EQ(view.y0, d.y0);
    EXPECT_NE(FrameGetChild(FrameGetChild(dialog, VIEW), 3), 0u) << "the view's vertical bar";

    const std::set<u32> colours = DrawnColours();
    const struct {
        u32         argb;
        const char* what;
    } wanted[] = {{0xFF404040, "push button"}, {0xFF8080FF, "checked box"}, {0xFFC8C8C8, "track"},
                  {0xFF808080, "thumb"},       {0xFF606060, "arrows"}};
    for (const auto& w : wanted)
        EXPECT_TRUE(Drawn(colours, w.argb)) << w.what;

    // Tab moves between the two buttons of the dialog.
    FrameSetKeyFocus(dialog);
    // The dialog hands the focus on to its first tab stop. The label was created earlier but has
    // no tab stop style, so the check box gets it.
    EXPECT_EQ(FrameGetChild(dialog, CHECK), FrameGetKeyFocus());
    Key(CTL_KEY_TAB);
    Pump();
    EXPECT_EQ(FrameGetChild(dialog, PUSH), FrameGetKeyFocus());
}

}  // namespace
