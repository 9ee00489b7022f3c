// The game dialog: margins and hit zones by flags, close keys with and without the Escape
// preference, the border, title, colour field and buttons it draws, and the placement broadcast.
#include "Support/UiCtlTestUtil.h"

#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlDlg.h"

#include "Base/Os/OsInput.h"
#include "Base/Rtl/Exe/File.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Gr/Texture/GrTextureFilePriv.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Services/UiInput.h"

#include <cmath>
#include <filesystem>

namespace {

using namespace ctltest;

// The frame system over an empty archive of our own (the art loads as missing) with the
// preference store: the widget set's shared fixture.
class UiCtlDlgTest : public uitest::UiTest {
protected:
    // A plain frame at (100, 100) of w x h with the dialog class added.
    FrameId Dlg(u32 flags, float w = 200, float h = 100, FrameId parent = 0) {
        // The holder is made on first use and is needed even when another parent is given, since
        // it is the frame that records closes for dialogs placed under it.
        if (!holder)
            HoldDialogs();
        // The default is 200 x 100 at (100, 100); tests add these 100 units to turn dialog
        // coordinates into pointer positions.
        const FrameId id = Plain(parent ? parent : holder, 1, {100, 100}, {w, h});
        FrameAddClass(id, UiCtlDlgProc, flags);
        return id;
    }
    // The archive path of the art a model shows.
    static std::u16string ArtOf(HGrModel model) {
        // Compares art by file rather than by pixels: the first texture of the model's material
        // leads to the file it was made from. A texture without a file gives an empty string.
        const CIGrTexture* texture = MaterialOf(model)->m_textureSet->m_textures[0];
        const auto* data = (const CIGrTexture2dData*)texture->m_data;
        return data->m_file ? std::u16string(data->m_file->m_name) : std::u16string();
    }
    // Turns a file id into the same path form that ArtOf returns, so the two can be compared as
    // strings.
    static std::u16string Art(u32 fileId) {
        char16_t path[FILE_ID_PATH_CHARS];
        MakeArchiveFilePath(fileId, path);
        return path;
    }
    // The image of an image list shown by a quad of a list cut from a strip of 128 x 16.
    static u32 StripImage(HGrModel model) {
        // The strip holds 128 / 16 = 8 images, so image i starts at u = i / 8. The smallest u of
        // the quad is its left edge: 0.375 gives 0.375 * 8 = 3. Rounding absorbs the float error.
        float u = 1;
        for (const V& v : Vertices(model))
            u = std::min(u, v.u);
        return (u32)std::lround(u * 8);
    }
    // Whether the OS key asks the frame to close; the holder vetoes and records the close.
    bool ClosesOn(FrameId id, u32 osKey) {
        // Cleared first, so the answer concerns this key press alone. A close by another dialog is
        // recorded too but does not count for the id asked about.
        closes.clear();
        Key(osKey);
        Pump();
        return std::find(closes.begin(), closes.end(), id) != closes.end();
    }
    // Creates the full-size parent of the dialogs and a script that answers their close
    // notifications.
    void HoldDialogs() {
        holder = Plain(root, 0, {0, 0}, {1920, 1080});
        Scripts()[holder] = [this](const FrameMsgHdr* hdr, void* p1, void* p2) -> u32 {
            const auto* n = (const FrameMsgNotify*)p1;
            if (hdr->msgId == FRAME_MSG_NOTIFY && n->notifyId == FRAME_NOTIFY_CLOSE) {
                // The sender passes an int to be filled in: 1 keeps the dialog open after the
                // attempt was recorded, 0 lets the close go through.
                closes.push_back(n->frameId);
                *(int*)n->p2 = vetoCloses;
            }
            (void)p2;
            return 0;
        };
    }
    FrameId              holder = 0;
    std::vector<FrameId> closes;
    // Vetoing by default lets one dialog be tried with several keys. The Escape test sets it to 0
    // where it wants to see the dialog really go.
    int                  vetoCloses = 1;

    // A named exact comparison, so that EXPECT_PRED2 can report both rectangles when they differ.
    static bool SameRect4(const float4& a, const float4& b) {
        return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
    }

};

// The margins are the sum of a base, an optional extra and the room the title band or the buttons
// need at the top.
TEST_F(UiCtlDlgTest, MarginsFollowTheFlags) {
    struct Row {
        u32    flags;
        // The extra is 5 at the sides, 6 below and 7 above: a plain dialog has a top of 3 + 7 =
        // 10, a titled one 23 + 7 = 30. Buttons without a title band need 16 at the top, with or
        // without the extra, and add nothing to a band that is higher already.
        float4 margins;  // {left, bottom, right, top}
    } rows[] = {
        {0, {14, 16, 14, 10}},
        {UI_CTL_DLG_NO_EXTRA, {9, 10, 9, 3}},
        {UI_CTL_DLG_CLOSE, {14, 16, 14, 16}},
        {UI_CTL_DLG_COLLAPSE | UI_CTL_DLG_NO_EXTRA, {9, 10, 9, 16}},
        {UI_CTL_DLG_TITLE, {14, 16, 14, 30}},
        {UI_CTL_DLG_TITLE | UI_CTL_DLG_CLOSE, {14, 16, 14, 30}},
        {UI_CTL_DLG_SIZE_HEIGHT, {14, 16, 14, 30}},  // the title band is implied
        {UI_CTL_DLG_SIZE_WIDTH | UI_CTL_DLG_NO_EXTRA, {9, 10, 9, 23}},
    };
    for (const Row& r : rows) {
        // A new dialog for each row, as the flags are given when the class is added.
        const FrameId d = Dlg(r.flags);
        float4 m;
        FrameGetMargins(&m, d);
        EXPECT_EQ(r.margins.x0, m.x0) << r.flags;
        EXPECT_EQ(r.margins.y0, m.y0) << r.flags;
        EXPECT_EQ(r.margins.x1, m.x1) << r.flags;
        EXPECT_EQ(r.margins.y1, m.y1) << r.flags;
        FrameDestroy(d);
    }
}

// The zones overlap, so the order in which the rules are tried is part of the behaviour. The rows
// put points where two zones match and just inside or outside an edge.
TEST_F(UiCtlDlgTest, HitZonesTakeTheFirstRuleThatMatches) {
    const u32 C = UI_CTL_DLG_CLOSE, W = UI_CTL_DLG_SIZE_WIDTH, H = UI_CTL_DLG_SIZE_HEIGHT, T = UI_CTL_DLG_TITLE,
              X = UI_CTL_DLG_COLLAPSE;
    // Points are in dialog units from the lower left corner. At 200 x 100 with a title band the
    // close button covers x 176 to 192 and y 82 to 98. Without one it sits 2 further left and 4
    // higher, so (174, 86) hits it and (180, 85) misses.
    struct Row {
        u32   flags;
        float w, h, x, y;
        // In the rows 2 is the close button, 13 the collapse button, 12 the caption, and 9, 10 and
        // 6 are the grips for width, height and both.
        int   zone;  // 1 = left as it came
    } rows[] = {
        {W | C, 200, 30, 180, 20, 9},     // the grip beats the close button where both match
        {W | H | C, 200, 30, 180, 20, 6},
        {H, 200, 100, 180, 10, 10},
        {W | C, 200, 30, 180, 26, 2},     // above the grip: the close button
        {T | C, 200, 100, 176, 82, 2},    // the close button's corners with a title band
        {T | C, 200, 100, 191.9f, 97.9f, 2},
        {T | C, 200, 100, 192, 90, 12},   // just right of it: the caption
        {C, 200, 100, 174, 86, 2},        // without a title band: 10 in, 2 up
        {C, 200, 100, 180, 85, 1},
        {C, 200, 100, 180, 101, 2},
        {T | X, 200, 100, 158, 82, 13},   // collapse: 18 left of the close button
        {X, 200, 100, 156, 101, 13},
        {T, 200, 100, 5, 80, 12},
        {T, 200, 100, 5, 79, 1},
        {H, 200, 100, 100, 99, 12},       // a size flag alone has the caption
        {0, 200, 100, 100, 99, 1},
        {T, 200, 100, 195, 5, 1},         // no grip without a size flag
    };
    for (const Row& r : rows) {
        const FrameId d = Dlg(r.flags, r.w, r.h);
        // Starts as 1, so a dialog that claims no zone leaves exactly the value the rows expect
        // for that case.
        int result = 1;
        FrameMsgHitTest msg{r.x, r.y, r.w, r.h, &result};
        // Sent straight to the frame, so the answer is the dialog's own and does not depend on the
        // pointer or on frames lying above it.
        FrameDispatch(FrameGet(d), FRAME_MSG_HIT_TEST, &msg, nullptr);
        EXPECT_EQ(r.zone, result) << r.flags << " at " << r.x << ", " << r.y;
        FrameDestroy(d);
    }
}

// Two keys close a dialog: Escape, which the preference can switch off, and the close-window key,
// which it does not affect. The first part makes dialogs under a fixed preference, the second
// changes it while they are open.
TEST_F(UiCtlDlgTest, EscapeClosesUnlessTheAccountFlagSaysSoAndTheChangeRebindsOpenDialogs) {
    // OS key F1 produces the close-window key.
    u32 remap[FRAME_KEYS];
    // Each key stands for itself except F1, so other key presses in this test keep their meaning.
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        remap[i] = i;
    remap[OS_KEY_F1] = UI_CTL_DLG_KEY_CLOSE_WINDOW;
    FrameSetKeyRemap(FRAME_KEYS, remap);
    Pump();

    struct Row {
        u32  prefFlag;
        u32  key;
        bool closes;
    } rows[] = {{0, OS_KEY_ESCAPE, true}, {0, OS_KEY_F1, true}, {1, OS_KEY_ESCAPE, false}, {1, OS_KEY_F1, true}};
    // Closes really happen in this part, so the frame's validity confirms what the recorded
    // notification says.
    vetoCloses = 0;
    for (const Row& r : rows) {
        // Set before the dialog is made, so this row checks the keys bound at creation and not the
        // rebinding.
        PrefSetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, r.prefFlag);
        const FrameId d = Dlg(UI_CTL_DLG_CLOSE | UI_CTL_DLG_TITLE);
        Pump();
        EXPECT_EQ(r.closes, ClosesOn(d, r.key)) << r.prefFlag << " " << r.key;
        EXPECT_EQ(!r.closes, (bool)FrameIsValid(d)) << r.prefFlag << " " << r.key;
        // A dialog that stayed open would compete for the keys of the next row.
        if (FrameIsValid(d))
            FrameDestroy(d);
    }

    // Two open dialogs follow the preference both ways at once; a dialog without a close button
    // or with flag 0x2 never binds a key.
    vetoCloses = 1;
    // The known start makes both values in the loop real changes: 0 to 1, then 1 to 0.
    PrefSetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, 0);
    // (A key goes to one of the frames that registered it: a, the older, until it is gone.)
    for (u32 pref : {1u, 0u}) {
        const FrameId a = Dlg(UI_CTL_DLG_CLOSE), b = Dlg(UI_CTL_DLG_CLOSE | UI_CTL_DLG_SIZE_WIDTH);
        Pump();
        // Changed after both dialogs exist, so they have to take up the new setting without being
        // made again.
        PrefSetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE, pref);
        EXPECT_EQ(!pref, ClosesOn(a, OS_KEY_ESCAPE)) << pref;
        EXPECT_TRUE(ClosesOn(a, OS_KEY_F1)) << pref;
        // With a gone the key reaches b, which shows that the second dialog was rebound as well.
        FrameDestroy(a);
        EXPECT_EQ(!pref, ClosesOn(b, OS_KEY_ESCAPE)) << pref;
        EXPECT_TRUE(ClosesOn(b, OS_KEY_F1)) << pref;
        FrameDestroy(b);
    }
    // The first has no close button, the second has one but asks for no keys; the preference is 0
    // here, so it is not what stops Escape.
    const FrameId none = Dlg(UI_CTL_DLG_TITLE), off = Dlg(UI_CTL_DLG_CLOSE | UI_CTL_DLG_NO_CLOSE_KEYS);
    Pump();
    for (FrameId id : {none, off}) {
        EXPECT_FALSE(ClosesOn(id, OS_KEY_ESCAPE));
        EXPECT_FALSE(ClosesOn(id, OS_KEY_F1));
    }
    FrameDestroy(none);
    FrameDestroy(off);
    // Any frame that closes like a dialog.
    const FrameId book = Plain(holder, 2, {0, 0}, {10, 10});
    // The script closes on any key that reaches it, so the result depends purely on which keys
    // were registered for the frame.
    Scripts()[book] = [](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == FRAME_MSG_KEY_DOWN)
            FrameClose(hdr->frameId);
        return 0;
    };
    UiCtlUpdateCloseKeys(book, 1, 1);
    EXPECT_TRUE(ClosesOn(book, OS_KEY_ESCAPE));
    // A last argument of 0 takes both keys away again, Escape and the close-window key.
    UiCtlUpdateCloseKeys(book, 1, 0);
    EXPECT_FALSE(ClosesOn(book, OS_KEY_ESCAPE));
    EXPECT_FALSE(ClosesOn(book, OS_KEY_F1));
}

// The layers are checked one by one: 0 holds the colour field, 1 the title band with the border
// over it, and 2 the buttons. The title flag is missing on purpose, as a size flag brings the band
// with it.
TEST_F(UiCtlDlgTest, AColouredResizableDialogDrawsTitleBorderColourAndButtonsWhereTheyBelong) {
    const u32 flags = UI_CTL_DLG_CLOSE | UI_CTL_DLG_SIZE_WIDTH | UI_CTL_DLG_SIZE_HEIGHT | UI_CTL_DLG_COLLAPSE;
    const FrameId d = Dlg(flags);
    // The top byte is the alpha. It has to be above 0 for the coloured border and the field to be
    // drawn.
    const u32 colour = 0xBE204080;
    FrameSendMessage(d, UI_CTL_DLG_MSG_SET_COLOR, (void*)&colour, nullptr);
    Pump();
    const float w = 200, h = 100;
    ASSERT_EQ(2u, LayerCount(d, 1));
    EXPECT_EQ(Art(134731), ArtOf(LayerModel(d, 1, 0))) << "title band";
    EXPECT_EQ(Art(158484), ArtOf(LayerModel(d, 1, 1))) << "the coloured resizable border";
    // Rectangles are relative to the dialog's lower left corner, with y upwards. The band reaches
    // 3 past the sides and 12 above the top and is 32 high: y 80 to 112 here.
    float4 q = QuadRect(LayerModel(d, 1, 0));
    EXPECT_FLOAT_EQ(-3, q.x0);
    EXPECT_FLOAT_EQ(h + 12 - 32, q.y0);
    EXPECT_FLOAT_EQ(w + 3, q.x1);
    EXPECT_FLOAT_EQ(h + 12, q.y1);
    ASSERT_EQ(1u, LayerCount(d, 0));
    EXPECT_PRED2(NearColour, colour, ColourOfLayer(d, 0));
    // The field runs from y 9 to 80, so it ends exactly where the title band begins and the two do
    // not overlap.
    q = QuadRect(LayerModel(d, 0, 0));
    EXPECT_FLOAT_EQ(7, q.x0);
    EXPECT_FLOAT_EQ(9, q.y0);
    EXPECT_FLOAT_EQ(w - 7, q.x1);
    EXPECT_FLOAT_EQ(h + 12 - 32, q.y1);
    ASSERT_EQ(2u, LayerCount(d, 2));
    // The button is drawn at x 176 to 192, y 82 to 98, the same area that the hit zones give it.
    q = QuadRect(LayerModel(d, 2, 0));
    EXPECT_FLOAT_EQ(w - 24, q.x0);
    EXPECT_FLOAT_EQ(h - 18, q.y0);
    EXPECT_FLOAT_EQ(w - 8, q.x1);
    EXPECT_FLOAT_EQ(h - 2, q.y1);
    EXPECT_EQ(0u, StripImage(LayerModel(d, 2, 0)));
    q = QuadRect(LayerModel(d, 2, 1));
    // The collapse button is 16 wide and 18 left of the close button, so its left edge is 176 - 18
    // = 158.
    EXPECT_FLOAT_EQ(w - 26 - 16, q.x0);
    EXPECT_FLOAT_EQ(h - 18, q.y0);
    // In the strip the close button uses images 0 to 2 for normal, hovered and pressed, and the
    // collapse button begins at 3.
    EXPECT_EQ(3u, StripImage(LayerModel(d, 2, 1)));

    // Hovering and pressing the close button choose its images; the collapse button lights up.
    Mouse(EVENT_MOUSE_MOVE, 0, 100 + w - 16, 100 + h - 10, 0);
    Pump();
    EXPECT_EQ(1u, StripImage(LayerModel(d, 2, 0))) << "hovered";
    Mouse(EVENT_MOUSE_DOWN, 0, 100 + w - 16, 100 + h - 10, 1);
    Pump();
    EXPECT_EQ(2u, StripImage(LayerModel(d, 2, 0))) << "pressed";
    // Moved away with the button still held. The picture returns to normal, and the release out
    // here is not a click on close.
    Mouse(EVENT_MOUSE_MOVE, 0, 100 + w - 100, 100 + h - 50, 1);
    Pump();
    EXPECT_EQ(0u, StripImage(LayerModel(d, 2, 0))) << "pressed elsewhere";
    Mouse(EVENT_MOUSE_UP, 0, 100 + w - 100, 100 + h - 50, 0);
    // The centre of the collapse button, 158 + 8 = 166, which is w - 34.
    Mouse(EVENT_MOUSE_MOVE, 0, 100 + w - 34, 100 + h - 10, 0);
    Pump();
    EXPECT_EQ(4u, StripImage(LayerModel(d, 2, 1))) << "collapse hovered";
    EXPECT_TRUE(FrameIsValid(d));

    // The same colour again redraws nothing; alpha 0 draws the uncoloured border and no field.
    const HGrModel before = LayerModel(d, 1, 1);
    FrameSendMessage(d, UI_CTL_DLG_MSG_SET_COLOR, (void*)&colour, nullptr);
    Pump();
    // The same model handle shows that the layer was left alone and not rebuilt with equal
    // content.
    EXPECT_EQ(before, LayerModel(d, 1, 1));
    // White with alpha 0: the colour part has no effect, as the alpha alone decides whether there
    // is a field.
    const u32 clear = 0x00FFFFFF;
    FrameSendMessage(d, UI_CTL_DLG_MSG_SET_COLOR, (void*)&clear, nullptr);
    Pump();
    EXPECT_EQ(0u, LayerCount(d, 0));
    EXPECT_EQ(Art(134711), ArtOf(LayerModel(d, 1, 1)));
}

// A close button alone does not change the border. A title band does, and so does each direction
// in which the dialog can be sized.
TEST_F(UiCtlDlgTest, TheBorderArtFollowsTheFlags) {
    struct Row {
        u32 flags;
        // Archive file ids, compared through the paths they give.
        u32 title, border;  // 0: no title band
    } rows[] = {
        {0, 0, 134710},
        {UI_CTL_DLG_CLOSE, 0, 134710},
        {UI_CTL_DLG_TITLE, 134731, 134712},
        {UI_CTL_DLG_SIZE_WIDTH | UI_CTL_DLG_SIZE_HEIGHT, 134731, 134711},
        {UI_CTL_DLG_SIZE_WIDTH, 134731, 293020},
        {UI_CTL_DLG_SIZE_HEIGHT, 134731, 293021},
    };
    for (const Row& r : rows) {
        const FrameId d = Dlg(r.flags);
        Pump();
        // Without a title band the border is the single entry of the layer, so its index moves
        // from 1 to 0 in the checks below.
        ASSERT_EQ(r.title ? 2u : 1u, LayerCount(d, 1)) << r.flags;
        if (r.title) {
            EXPECT_EQ(Art(r.title), ArtOf(LayerModel(d, 1, 0))) << r.flags;
        }
        EXPECT_EQ(Art(r.border), ArtOf(LayerModel(d, 1, r.title ? 1 : 0))) << r.flags;
        if (!r.title) {
            const float4 q = QuadRect(LayerModel(d, 1, 0));
            // For 200 x 100 the border reaches 3 past each side, 5 below and 12 above, which gives
            // 203 and 112 at the far edges.
            EXPECT_FLOAT_EQ(-3, q.x0);
            EXPECT_FLOAT_EQ(-5, q.y0);
            EXPECT_FLOAT_EQ(203, q.x1);
            EXPECT_FLOAT_EQ(112, q.y1);
        }
        FrameDestroy(d);
    }
    const FrameId tinted = Dlg(UI_CTL_DLG_TINT);
    Pump();
    // The tint leaves the colour white and lowers the alpha to 0x50, so the border is drawn partly
    // transparent.
    EXPECT_EQ(0x50FFFFFFu, IGrModelFromHandle(LayerModel(tinted, 1, 0))->m_submodel[0].argbColor);
}

// Lines the test font laid out, with their rectangles and colours.
struct Line {
    std::u16string text;
    float4         rect;
    u32            argb;
};
// Global because the font takes a plain function for the drawing. It is cleared before each Pump
// whose output matters.
std::vector<Line> s_lines;
// Records the text in place of drawing it and returns no model. The length is given separately, so
// the string is built from the count.
HGrModel DlgCapture(const char16_t* text, u32 count, const float4& rect, u32 argb, u32) {
    s_lines.push_back({std::u16string(text, count), rect, argb});
    return nullptr;
}

// The title and its hotkey are joined into one text, decoded in the background and drawn through
// the capturing font, so the test can read what was laid out and where.
TEST_F(UiCtlDlgTest, TheTitleShowsItsHotkeyUntilAGamepadIsActiveAndStopsBeforeTheCloseButton) {
    // The ids are the positions: 0 and 2 are titles, 1 and 3 their hotkeys.
    UseStrings({{u"Inventory", u"I", u"A title far too long for the buffer that holds it at most", u"Hotkey"}});
    const TextLayoutFontForTest font{16, FiveWide, DlgCapture};
    // The font lives on this function's stack, which is why it is taken back at the end.
    TextLayoutSetFontForTest(&font);
    struct Row {
        u32            flags;
        u32            title;
        float          right;  // of the text rectangle
        std::u16string text;
    } rows[] = {
        {UI_CTL_DLG_TITLE, 0, 200 - 16, u"Inventory  [I]"},
        {UI_CTL_DLG_TITLE | UI_CTL_DLG_CLOSE, 0, 200 - 46, u"Inventory  [I]"},
        // Cut at 63 characters: the title fills the buffer and the hotkey is lost.
        {UI_CTL_DLG_TITLE, 2, 200 - 16, u"A title far too long for the buffer that holds it at most  [Hot"},
    };
    FrameGamepadEnable();
    for (const Row& r : rows) {
        // Twice the default width, so that the title fits on the band and just the buffer length
        // limits the text.
        const FrameId d = Dlg(r.flags, 400);
        FrameSetTitle(d, TextEncodeId(r.title));
        FrameSetTitleHotkey(d, TextEncodeId(r.title == 0 ? 1 : 3));
        // Encoded titles are resolved outside this thread. The loop feeds the text cache until
        // none is pending and gives up after 400 waits of 5 ms, about 2 seconds, so a failure ends
        // the test instead of hanging it.
        for (int i = 0; i < 400 && FrameNcPendingTitlesForTest(); ++i) {
            TextCacheUpdate(64);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Drops what was laid out while the title was still incomplete.
        s_lines.clear();
        Pump();
        ASSERT_FALSE(s_lines.empty()) << r.flags;
        std::u16string all;
        // The font may be asked for the text in several pieces, so they are joined before the
        // comparison.
        for (const Line& l : s_lines)
            all += l.text;
        // In the long row the title takes 57 of the 63 characters, the two spaces and the bracket
        // three more, which leaves room for "Hot".
        EXPECT_EQ(r.text, all) << r.flags;
        EXPECT_EQ(0xFFDCDCDCu, s_lines[0].argb);
        // The text must end by 400 - 16 = 384, or by 400 - 46 = 354 when the close button needs
        // the space.
        EXPECT_LE(s_lines[0].rect.x1, 400 - (r.flags & UI_CTL_DLG_CLOSE ? 46 : 16)) << r.flags;
        EXPECT_GE(s_lines[0].rect.x0, 16);
        // The lower edge of the band is 20 below the top; the small tolerance allows for float
        // rounding.
        EXPECT_GE(s_lines[0].rect.y0, 100 - 20 - 0.01f);

        if (r.title == 0) {
            // Changed while the dialog is open, so the title has to be laid out again without
            // being set again.
            FrameSetGamepadActive(1, 0);
            s_lines.clear();
            Pump();
            all.clear();
            for (const Line& l : s_lines)
                all += l.text;
            EXPECT_EQ(u"Inventory", all) << "the hotkey goes while a gamepad is active";
            FrameSetGamepadActive(0, -1);
            s_lines.clear();
            Pump();
            all.clear();
            for (const Line& l : s_lines)
                all += l.text;
            EXPECT_EQ(r.text, all) << "and comes back";
        }
        FrameDestroy(d);
    }
    TextLayoutSetFontForTest(nullptr);
}

// The broadcast tells others that a dialog's placement should be remembered or followed. It is
// expected once for a finished move, a finished resize and each toggle.
TEST_F(UiCtlDlgTest, MovesResizesAndTheCollapseToggleAnnounceThePlacement) {
    u32 remap[FRAME_KEYS];
    for (u32 i = 0; i < FRAME_KEYS; ++i)
        remap[i] = i;
    FrameSetKeyRemap(FRAME_KEYS, remap);
    // A frame under the root, apart from the holder, so what it hears comes through the broadcast
    // and not through the parent chain.
    const FrameId listener = Plain(root, 9, {0, 0}, {1, 1});
    std::vector<FrameId> heard;
    Scripts()[listener] = [&](const FrameMsgHdr* hdr, void* p1, void*) -> u32 {
        if (hdr->msgId == UI_MSG_DIALOG_PLACEMENT_CHANGED)
            heard.push_back(*(const FrameId*)p1);
        return 0;
    };
    FrameRegisterMessage(listener, UI_MSG_DIALOG_PLACEMENT_CHANGED);
    const FrameId d = Dlg(UI_CTL_DLG_CLOSE | UI_CTL_DLG_TITLE | UI_CTL_DLG_COLLAPSE);
    Pump();
    const float4 before = RectOf(d);
    // In dialog units this is (100, 95), above the lower edge of the caption at 80 and left of
    // both buttons.
    Press(200, 195);  // the caption
    Drag(240, 195);
    Release(240, 195);
    // One entry for the whole drag, not one for each pointer move.
    EXPECT_EQ(std::vector<FrameId>{d}, heard);
    Pump();
    EXPECT_FLOAT_EQ(before.x0 + 40, RectOf(d).x0) << "moved with the pointer";

    heard.clear();
    // Computed from the present rectangle, because the dialog has just moved 40 to the right.
    const float2 toggle{RectOf(d).x1 - 34, RectOf(d).y1 - 10};  // the collapse button
    Press(toggle.x, toggle.y);
    Release(toggle.x, toggle.y);
    EXPECT_EQ(std::vector<FrameId>{d}, heard);
    FramePlacement placement;
    FrameGetPlacement(d, &placement);
    EXPECT_TRUE(placement.anchorFlags & FRAME_ANCHOR_TOGGLED);
    EXPECT_FALSE(ClosesOn(d, OS_KEY_ESCAPE)) << "a collapsed dialog has no close keys";
    Pump();
    // The hovered collapse image was 4; a collapsed dialog shows 6 because the same button now
    // expands it and the pointer is still on it.
    EXPECT_EQ(6u, StripImage(LayerModel(d, 2, 1))) << "the expand image, under the pointer";
    Press(toggle.x, toggle.y);
    Release(toggle.x, toggle.y);
    // The list was not cleared between the two clicks, so this counts one broadcast for collapsing
    // and one for expanding.
    EXPECT_EQ(2u, heard.size());
    EXPECT_TRUE(ClosesOn(d, OS_KEY_ESCAPE)) << "expanded again";
    FrameDestroy(d);

    heard.clear();
    const FrameId sized = Dlg(UI_CTL_DLG_SIZE_WIDTH | UI_CTL_DLG_SIZE_HEIGHT);
    Pump();
    // The point (190, 5) lies in the lower right corner; with both size flags set it drags width
    // and height together. The pointer moves just sideways here, so the width grows from 200 to
    // 240.
    Press(100 + 190, 100 + 5);  // the corner grip
    Drag(100 + 230, 100 + 5);
    Release(100 + 230, 100 + 5);
    EXPECT_EQ(std::vector<FrameId>{sized}, heard);
    Pump();
    EXPECT_FLOAT_EQ(240, RectOf(sized).x1 - RectOf(sized).x0) << "resized with the pointer";
    FrameDestroy(sized);

    // Flag 0x4: no broadcast for the move; a dialog without a collapse button cannot stay collapsed.
    heard.clear();
    const FrameId quiet = Dlg(UI_CTL_DLG_TITLE | UI_CTL_DLG_NO_PLACEMENT);
    Pump();
    Press(200, 195);
    Drag(240, 195);
    Release(240, 195);
    EXPECT_TRUE(heard.empty());
    FrameGetPlacement(quiet, &placement);
    // Asks for the collapsed state through the placement, as a stored one might. The rectangle is
    // shifted too, so the placement is a real change.
    placement.anchorFlags |= FRAME_ANCHOR_TOGGLED;
    placement.x0 += 10;
    placement.x1 += 10;
    FrameSetPlacement(quiet, &placement);
    Pump();
    FrameGetPlacement(quiet, &placement);
    // The dialog drops the flag by itself: without a collapse button the player would have no way
    // to expand it.
    EXPECT_FALSE(placement.anchorFlags & FRAME_ANCHOR_TOGGLED);
}

// The position and size that Dlg passes are overridden by the flag; the result depends on the
// root's rectangle alone.
TEST_F(UiCtlDlgTest, AFullScreenDialogKeepsEightUnitsFromTheRootsEdges) {
    const FrameId d = Dlg(UI_CTL_DLG_FILL_SCREEN);
    Pump();
    const float4 r = RectOf(d), s = RectOf(root);
    EXPECT_FLOAT_EQ(s.x0 + 8, r.x0);
    EXPECT_FLOAT_EQ(s.y0 + 8, r.y0);
    EXPECT_FLOAT_EQ(s.x1 - 8, r.x1);
    EXPECT_FLOAT_EQ(s.y1 - 8, r.y1);
}

using UiCtlDlgDeathTest = UiCtlDlgTest;

TEST_F(UiCtlDlgDeathTest, TheImageListIsMadeOnce) {
    // The first dialog has the class set up, so the image list exists when the message is sent
    // again.
    const FrameId d = Dlg(0);
    (void)d;
    FrameMsgHdr init{0, FRAME_MSG_CLASS_INIT, nullptr, 0, 0, 0};
    // The death test runs the call in a child process, so the state of this one is not harmed by
    // the assertion.
    EXPECT_DEATH(UiCtlDlgProc(&init, nullptr, nullptr), Asserts("!s_imgList"));
}

}  // namespace

namespace {

// Follows the frame system's state, so the tests switch both with FrameSetGamepadActive: pad 0
// while active, -1 for none.
i32 ActivePad() {
    return FrameIsGamepadActive() ? 0 : -1;
}
u32 Family(i32) {
    return 1;
}
// Just the close-window key has a gamepad button here. For other keys it returns 0 and leaves the
// output untouched.
u32 BindCloseWindow(u32 frameKey, UiGamepadBinding* out) {
    if (frameKey != UI_CTL_DLG_KEY_CLOSE_WINDOW)
        return 0;
    *out = {frameKey, 5, 0, 0};
    return 1;
}

// Three conditions have to hold together for the picture: an active gamepad, close keys that are
// bound, and a dialog that is not collapsed. The rows take away one of the last two at a time.
TEST_F(UiCtlDlgTest, WithAGamepadActiveTheCloseKeysButtonPictureShowsOnAnExpandedDialogThatClosesByKey) {
    UiInputProcs procs{};
    procs.gamepadGetActive = ActivePad;
    procs.gamepadGetFamily = Family;
    procs.gamepadFindBinding = BindCloseWindow;
    // The procedures are a local, so they are taken back before the function ends.
    UiInputSetProcs(&procs);
    FrameGamepadEnable();
    struct Row {
        u32  flags;
        bool collapsed, shown;
    } rows[] = {
        {UI_CTL_DLG_CLOSE, false, true},
        {UI_CTL_DLG_CLOSE | UI_CTL_DLG_COLLAPSE, true, false},
        {UI_CTL_DLG_CLOSE | UI_CTL_DLG_NO_CLOSE_KEYS, false, false},
        {UI_CTL_DLG_TITLE, false, false},
    };
    for (const Row& r : rows) {
        // Each dialog is made with no gamepad active and sees it become active later, which checks
        // that the picture is added to a dialog already open.
        FrameSetGamepadActive(0, -1);
        const FrameId d = Dlg(r.flags);
        if (r.collapsed) {
            FramePlacement placement;
            FrameGetPlacement(d, &placement);
            // Collapsed through the placement instead of a click; this row has the collapse
            // button, so the flag is kept.
            placement.anchorFlags |= FRAME_ANCHOR_TOGGLED;
            FrameSetPlacement(d, &placement);
        }
        Pump();
        EXPECT_EQ(0u, LayerCount(d, 5)) << "no gamepad active: " << r.flags;
        FrameSetGamepadActive(1, 0);
        Pump();
        ASSERT_EQ(r.shown ? 1u : 0u, LayerCount(d, 5)) << r.flags;
        if (r.shown) {
            // A square of 13 units at x 184 to 197 and y 78 to 91, over the lower right part of
            // the close button.
            EXPECT_PRED2(SameRect4, (float4{200 - 16, 100 - 22, 200 - 3, 100 - 9}), QuadRect(LayerModel(d, 5, 0)));
        }
        FrameDestroy(d);
    }
    FrameSetGamepadActive(0, -1);
    // Images obtained through the procedures are released while those are still set.
    UiInputReleaseImages();
    UiInputSetProcs(nullptr);
}

}  // namespace
