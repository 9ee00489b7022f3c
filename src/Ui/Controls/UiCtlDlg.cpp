/*
 * Gives a frame its dialog look and behaviour: the style flags in the message header and the
 * colour in the class's parameter slot decide what is painted, which margins and hit zones apply
 * and which close keys are bound. UiCtlDlgProc receives the messages and hands painting, margins
 * and hit testing to the helpers. All dialogs share one image strip, made at class init and
 * released at class shutdown. The collapsed state is not stored here but read from the frame's
 * placement, so the close keys have to be updated again after that placement changes.
 */
#include "Ui/Controls/UiCtlDlg.h"

#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlPrivate.h"

#include "Base/Rtl/Handle.h"
#include "Const/ConstUiMsgIds.h"
#include "Engine/Gr/Model/GrModel.h"
#include "Engine/Frame/Frame.h"
#include "Pref/Store/PrefStore.h"
#include "Ui/Services/UiInput.h"

namespace {

using namespace uictl;

constexpr u32 ART_IMAGES = 134733;           // close and collapse buttons, 8 of 16 x 16 on 128 x 16
constexpr u32 ART_BORDER_PLAIN = 134710;
constexpr u32 ART_TITLE = 134731;
constexpr u32 ART_BORDER_FIXED = 134712;
constexpr u32 ART_BORDER_SIZE_BOTH = 134711;
constexpr u32 ART_BORDER_SIZE_WIDTH = 293020;
constexpr u32 ART_BORDER_SIZE_HEIGHT = 293021;
constexpr u32 ART_BORDER_SIZE_COLOURED = 158484;

constexpr u32 TITLE_CHARS = 64;
constexpr u32 TITLE_COLOUR = 0xFFDCDCDC;
constexpr u32 TINT_COLOUR = 0x50FFFFFF;

// Either bit brings the title band with it (see Flags); both bits together select the corner grip.
constexpr u32 SIZE_FLAGS = UI_CTL_DLG_SIZE_WIDTH | UI_CTL_DLG_SIZE_HEIGHT;

HFrameImageList s_imgList = nullptr;

// Looks and zones are decided from this value, not from hdr->flags, because a size flag implies
// the title: 0x8 becomes 0x48.
u32 Flags(const FrameMsgHdr* hdr) {
    return (hdr->flags & SIZE_FLAGS) ? hdr->flags | UI_CTL_DLG_TITLE : hdr->flags;
}

// The slot holds the colour itself, cast to a pointer, so it must not be dereferenced a second
// time. A slot of 0 has a zero top byte and gives no background.
u32 DlgColour(const FrameMsgHdr* hdr) {
    return (u32)(unsigned_ptr)*hdr->param;
}

bool IsCollapsed(FrameId frameId) {
    FramePlacement placement;
    FrameGetPlacement(frameId, &placement);
    return (placement.anchorFlags & FRAME_ANCHOR_TOGGLED) != 0;
}

// The id travels as the address of a local, so a receiver has to copy the id and not keep the
// pointer.
void BroadcastPlacement(FrameId frameId) {
    FrameId id = frameId;
    FrameBroadcast(UI_MSG_DIALOG_PLACEMENT_CHANGED, &id, nullptr);
}

// "title  [hotkey]", cut to the buffer.
void FormatTitle(char16_t (&out)[TITLE_CHARS], const char16_t* title, const char16_t* hotkey) {
    // The test n + 1 < 64 keeps one place for the terminator, so at most 63 characters are
    // written. A long title pushes out the hotkey and the closing bracket first.
    u32 n = 0;
    auto put = [&](const char16_t* s) {
        for (; *s && n + 1 < TITLE_CHARS; ++s)
            out[n++] = *s;
    };
    put(title);
    put(u"  [");
    put(hotkey);
    put(u"]");
    out[n] = 0;
}

// Each layer bit is painted separately: 0x1 background, 0x2 border and band, 0x4 buttons, 0x8
// title text, 0x20 gamepad hint. A change of state therefore has to invalidate the layers that
// show it. y grows upwards, so y1 is the top edge.
void DrawDlg(const FrameMsgHdr* hdr, const FrameMsgContentUpdate* msg) {
    const FrameId id = hdr->frameId;
    const u32 flags = Flags(hdr);
    const bool title = (flags & UI_CTL_DLG_TITLE) != 0;
    const float4& r = msg->frameRect;
    const u32 mask = msg->dirtyLayers;
    const u32 pressed = msg->clickElement, hot = msg->trackElement;
    // The art reaches beyond the frame. A frame from 0,0 to 200,100 gives -3,-5 to 203,112; with a
    // title the band then takes y 80 to 112 and the body y -5 to 80.
    const float4 outer{r.x0 - 3, r.y0 - 5, r.x1 + 3, r.y1 + 12};

    if (!title) {
        if (mask & 0x2) {
            HGrModel model = nullptr;
            // The model is requested only for the tint, so it stays null otherwise. A model
            // received here is a handle this function must close after colouring it.
            AddArtThirds(id, outer, ART_BORDER_PLAIN, 128, 128, 1, (flags & UI_CTL_DLG_TINT) ? &model : nullptr);
            if (model) {
                const u32 tint = TINT_COLOUR;
                GrModelSetColor(model, &tint);
                HandleClose(model);
            }
        }
    } else {
        const float4 band{outer.x0, outer.y1 - 32, outer.x1, outer.y1};
        const float4 body{outer.x0, outer.y0, outer.x1, outer.y1 - 32};
        const u32 colour = DlgColour(hdr);
        if (mask & 0x2)
            AddArtThirds(id, band, ART_TITLE, 128, 32, 1);
        // A zero top byte means no background. The inset keeps the fill inside the border art.
        if ((mask & 0x1) && (colour >> 24))
            AddColourQuad(id, {body.x0 + 10, body.y0 + 14, body.x1 - 10, body.y1}, colour, 0);
        if (mask & 0x2) {
            u32 art = ART_BORDER_FIXED;
            // The order matters: a visible background colour wins over the grip variants, and both
            // size flags must be tested before either one, since the single tests would match as
            // well.
            if ((flags & SIZE_FLAGS) && (colour >> 24))
                art = ART_BORDER_SIZE_COLOURED;
            else if ((flags & SIZE_FLAGS) == SIZE_FLAGS)
                art = ART_BORDER_SIZE_BOTH;
            else if (flags & UI_CTL_DLG_SIZE_WIDTH)
                art = ART_BORDER_SIZE_WIDTH;
            else if (flags & UI_CTL_DLG_SIZE_HEIGHT)
                art = ART_BORDER_SIZE_HEIGHT;
            AddArtThirds(id, body, art, 128, 128, 1);
        }
        if (mask & 0x8) {
            const char16_t* text = FrameGetTitle(id);
            const char16_t* hotkey = FrameGetTitleHotkey(id);
            // Declared outside the inner block because text may point into it until the text has
            // been added.
            char16_t buffer[TITLE_CHARS];
            if (hotkey && *hotkey && !FrameIsGamepadActive()) {
                FormatTitle(buffer, text, hotkey);
                text = buffer;
            }
            // With a close button the text ends 46 units before the right edge instead of 16. At
            // r.x1 = 200 that is 154, clear of the collapse button, which starts at 158.
            const float4 rect{r.x0 + 16, r.y1 - 20, (flags & UI_CTL_DLG_CLOSE) ? r.x1 - 46 : r.x1 - 16, r.y1};
            const u32 titleColour = TITLE_COLOUR;
            FrameContentAddText(id, text, 0xFFFFFFFF, &rect, 20, 1, 0x40, &titleColour, nullptr, nullptr, 3);
        }
    }

    // HitTest computes the same offsets; change both together or the collapse button is painted
    // away from its zone.
    const float dx = title ? -8.0f : -10.0f, tx = dx - 18, dy = title ? -2.0f : 2.0f;
    if ((mask & 0x4) && (flags & UI_CTL_DLG_CLOSE) && s_imgList) {
        u32 image = 0;
        // Image 0 is idle, 1 hot and 2 pressed. Dragging off a pressed button returns it to 0,
        // because the pressed image also needs the button to be hot.
        if (hot == FRAME_ELEMENT_CLOSE)
            image = pressed == FRAME_ELEMENT_CLOSE ? 2 : 1;
        const float4 rect{r.x1 - 24, r.y1 - 18, r.x1 - 8, r.y1 - 2};
        FrameContentAddImage(id, &rect, s_imgList, image, 2, nullptr);
    }
    // Apart from the gamepad test, these are the conditions under which UiCtlDlgUpdateCloseKeys
    // binds the close-window key, so the hint matches a bound key.
    if ((mask & 0x20) && (flags & UI_CTL_DLG_CLOSE) && FrameIsGamepadActive() && !(hdr->flags & UI_CTL_DLG_NO_CLOSE_KEYS) &&
        !IsCollapsed(id)) {
        HFrameImageList list = nullptr;
        u32 index = 0;
        if (UiInputGetKeyImage(UI_CTL_DLG_KEY_CLOSE_WINDOW, &list, &index, nullptr, nullptr, nullptr) && list) {
            const float4 rect{r.x1 - 16, r.y1 - 22, r.x1 - 3, r.y1 - 9};
            FrameContentAddImage(id, &rect, list, index, 5, nullptr);
        }
    }
    if ((mask & 0x4) && (flags & UI_CTL_DLG_COLLAPSE) && s_imgList) {
        // Expanded uses images 3 and 4, collapsed 5 and 6; the higher one is for hot and not
        // pressed.
        const bool collapsed = IsCollapsed(id);
        u32 image = collapsed ? 5 : 3;
        if (hot == FRAME_ELEMENT_TOGGLE && pressed != FRAME_ELEMENT_TOGGLE)
            image += 1;
        const float4 rect{r.x1 + tx - 16, r.y1 + dy - 16, r.x1 + tx, r.y1 + dy};
        FrameContentAddImage(id, &rect, s_imgList, image, 2, nullptr);
    }
}

// Sides are x0 left, y0 bottom, x1 right, y1 top. The usual titled dialog gets 14, 16, 14, 30, and
// 9, 10, 9, 23 without the extra. An untitled dialog with a button gets a top of 16 whether or not
// the extra was added.
void Margins(u32 flags, float4* m) {
    *m = {9, 10, 9, 3};
    if (!(flags & UI_CTL_DLG_NO_EXTRA))
        *m = {m->x0 + 5, m->y0 + 6, m->x1 + 5, m->y1 + 7};
    if (flags & UI_CTL_DLG_TITLE)
        m->y1 += 20;
    else if (flags & (UI_CTL_DLG_CLOSE | UI_CTL_DLG_COLLAPSE))
        m->y1 = 16;
}

// The result is left untouched when no zone matches, so the caller's initial value stands. The
// buttons are tested before the caption because a titled dialog has them inside the caption strip.
void HitTest(u32 flags, const FrameMsgHitTest* msg) {
    const float x = msg->x, y = msg->y, w = msg->width, h = msg->height;
    const bool title = (flags & UI_CTL_DLG_TITLE) != 0;
    // With a title, w 200 and h 100, the collapse zone is x 158 to 174 and y 82 to 98, the square
    // DrawDlg paints.
    const float dx = title ? -8.0f : -10.0f, tx = dx - 18, dy = title ? -2.0f : 2.0f;
    if ((flags & SIZE_FLAGS) && w - 28 <= x && x < w && 0 <= y && y < 24) {
        *msg->result = (flags & SIZE_FLAGS) == SIZE_FLAGS ? (int)FRAME_ELEMENT_BOTTOM_RIGHT
                       : (flags & UI_CTL_DLG_SIZE_WIDTH)  ? (int)FRAME_ELEMENT_RIGHT
                                                          : (int)FRAME_ELEMENT_BOTTOM;
    } else if ((flags & UI_CTL_DLG_CLOSE) && w + dx - 16 <= x && x < w + dx && h + dy - 16 <= y && y < h + dy) {
        *msg->result = (int)FRAME_ELEMENT_CLOSE;
    } else if ((flags & UI_CTL_DLG_COLLAPSE) && w + tx - 16 <= x && x < w + tx && h + dy - 16 <= y && y < h + dy) {
        *msg->result = (int)FRAME_ELEMENT_TOGGLE;
    } else if (title && 0 <= x && x < w && h - 20 <= y && y < h) {
        *msg->result = (int)FRAME_ELEMENT_MOVE;
    }
}

}  // namespace

// Each branch deals with both keys, so a key bound under earlier conditions is removed when they
// change. The collapsed state is read at the time of the call.
void UiCtlUpdateCloseKeys(FrameId frameId, u32 closeButton, u32 enabled) {
    const bool wanted = closeButton && enabled && !IsCollapsed(frameId);
    if (wanted && !PrefGetFlag(UI_CTL_DLG_PREF_FLAG_NO_ESCAPE)) {
        FrameAddHotkey(frameId, UI_CTL_DLG_KEY_ESCAPE, 0);
        FrameAddHotkey(frameId, UI_CTL_DLG_KEY_CLOSE_WINDOW, 0);
    } else if (wanted) {
        FrameRemoveHotkey(frameId, UI_CTL_DLG_KEY_ESCAPE, 0);
        FrameAddHotkey(frameId, UI_CTL_DLG_KEY_CLOSE_WINDOW, 0);
    } else {
        FrameRemoveHotkey(frameId, UI_CTL_DLG_KEY_ESCAPE, 0);
        FrameRemoveHotkey(frameId, UI_CTL_DLG_KEY_CLOSE_WINDOW, 0);
    }
}

void UiCtlDlgUpdateCloseKeys(const FrameMsgHdr* hdr) {
    UiCtlUpdateCloseKeys(hdr->frameId, hdr->flags & UI_CTL_DLG_CLOSE, (hdr->flags & UI_CTL_DLG_NO_CLOSE_KEYS) ? 0 : 1);
}

// Cases that return have answered the message completely; cases that break pass it on to the base
// procedure after their own work.
u32 UiCtlDlgProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    const FrameId id = hdr->frameId;
    const u32 flags = Flags(hdr);
    switch (hdr->msgId) {
    case FRAME_MSG_CLASS_INIT:
        ASSERT_MSG(!s_imgList, "!s_imgList");
        s_imgList = MakeImageList(0, 7, 18, 16, 16, 128, 16, ART_IMAGES, 7);
        return 0;
    case FRAME_MSG_CLASS_SHUTDOWN:
        if (s_imgList)
            HandleClose(s_imgList);
        // Cleared so that a later class init passes its assertion.
        s_imgList = nullptr;
        return 0;
    case FRAME_MSG_CONTENT_UPDATE:
        DrawDlg(hdr, (const FrameMsgContentUpdate*)p1);
        break;
    case FRAME_MSG_CREATE:
        UiCtlDlgUpdateCloseKeys(hdr);
        // Both messages have cases below: the preference decides whether Escape is bound, and the
        // gamepad state changes the title text and the close hint.
        FrameRegisterMessage(id, UI_MSG_PREF_FLAG_CHANGED);
        FrameRegisterMessage(id, FRAME_MSG_GAMEPAD_ACTIVE);
        break;
    case FRAME_MSG_GET_MARGINS:
        Margins(flags, (float4*)p2);
        return 0;
    case FRAME_MSG_HIT_TEST:
        HitTest(flags, (const FrameMsgHitTest*)p1);
        return 0;
    case FRAME_MSG_KEY_DOWN: {
        const u32 key = ((const FrameMsgKey*)p1)->key;
        if (key == UI_CTL_DLG_KEY_ESCAPE || key == UI_CTL_DLG_KEY_CLOSE_WINDOW)
            FrameClose(id);
        break;
    }
    case FRAME_MSG_NC_HOT:
        // The mask has one bit per zone: 0x4 is zone 2 (close) and 0x2000 is zone 13 (collapse).
        // Layers 0x24 are the buttons and the gamepad hint.
        if (((const FrameMsgNcHot*)p1)->changedMask & 0x2004)
            FrameContentInvalidateLayers(id, 0x24);
        break;
    case FRAME_MSG_NC_TOGGLE:
        BroadcastPlacement(id);
        // A receiver of the broadcast may have destroyed the dialog. If it still exists, its keys
        // must follow the new collapsed state.
        if (FrameIsValid(id))
            UiCtlDlgUpdateCloseKeys(hdr);
        break;
    case FRAME_MSG_POSITION:
        // Without a collapse button the user could not expand the dialog, so a collapsed placement
        // is opened here. This comes before the key update, which reads the same placement flag.
        if (!(flags & UI_CTL_DLG_COLLAPSE)) {
            FramePlacement placement;
            FrameGetPlacement(id, &placement);
            if (placement.anchorFlags & FRAME_ANCHOR_TOGGLED) {
                placement.anchorFlags &= ~FRAME_ANCHOR_TOGGLED;
                FrameSetPlacement(id, &placement);
            }
        }
        UiCtlDlgUpdateCloseKeys(hdr);
        break;
    case FRAME_MSG_LAYOUT:
        if (flags & UI_CTL_DLG_FILL_SCREEN) {
            float2 rootSize;
            FrameGetGeometry(0, nullptr, &rootSize, nullptr, nullptr);
            // A root of 1024 x 768 gives a size of 1008 x 752 at 8,8, which leaves 8 units free on
            // every side.
            const float2 pos{8, 8}, size{rootSize.x - 16, rootSize.y - 16};
            FramePlaceBottomLeft(id, &pos, &size);
        }
        break;
    case FRAME_MSG_NC_MOVE_END:
    case FRAME_MSG_NC_SIZE_END:
        if (!(flags & UI_CTL_DLG_NO_PLACEMENT))
            BroadcastPlacement(id);
        break;
    case FRAME_MSG_GAMEPAD_ACTIVE:
        FrameContentInvalidate(id);
        break;
    case UI_MSG_PREF_FLAG_CHANGED:
        if (p1 && ((const PrefChange*)p1)->pref == UI_CTL_DLG_PREF_FLAG_NO_ESCAPE)
            UiCtlDlgUpdateCloseKeys(hdr);
        break;
    case UI_CTL_DLG_MSG_SET_COLOR: {
        const u32 colour = *(const u32*)p1;
        // An unchanged colour costs no redraw. A new one redraws everything, since it affects both
        // the fill and the choice of border art.
        if (colour != DlgColour(hdr)) {
            *hdr->param = (void*)(unsigned_ptr)colour;
            FrameContentInvalidate(id);
        }
        break;
    }
    default:
        break;
    }
    // Closing or broadcasting above may have destroyed the frame, and the base procedure must not
    // run for a dead one.
    return FrameIsValid(id) ? FrameCallBaseProc(hdr, p1, p2) : 0;
}
