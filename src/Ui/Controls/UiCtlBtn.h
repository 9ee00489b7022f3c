// The game's skins over the engine's controls: each names the engine procedure as its base,
// draws the art elements it asks for, answers margins and sizes and passes the rest on.
//
//   UiCtlBtnProc          game button (base CtlBtnProc): art background with style 0x40000, check
//                         images, white text; class flags UI_CTL_BTN_*
//   UiCtlAngledBtnProc    a slanted button (base CtlBtnProc): message 96 asks the frame itself for
//                         {corner, offset}; the hit test follows the slant
//   UiCtlPanelProc        background panel art (no base)
//   UiCtlSeparatorProc    thin or thick line, horizontal or vertical (no base)
//   UiCtlHintProc         hint box with an optional close button (no base)
//   UiCtlTitleProc        a window's title text (base CtlTextProc)
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_BTN_SMALL = 0x1;      // small skin
constexpr u32 UI_CTL_BTN_MIN_100 = 0x2;    // at least 100 wide
constexpr u32 UI_CTL_BTN_MIN_120 = 0x4;    // at least 120 wide

constexpr u32 UI_CTL_BTN_STYLE_ART = 0x40000;  // the engine's push-look bit: draws the art background
constexpr u32 UI_CTL_BTN_STYLE_ALT_A = 0x800000;
constexpr u32 UI_CTL_BTN_STYLE_ALT_B = 0x4000;
constexpr u32 UI_CTL_BTN_STYLE_ALT_C = 0x8000;

constexpr u32 UI_CTL_ANGLED_MSG_GET_SLANT = 96;  // p1 UiCtlAngledSlant*: the frame answers its own slant
struct UiCtlAngledSlant {
    u32   corner;  // 0..3
    float offset;  // 0.5 when nobody answers
};

constexpr u32 UI_CTL_SEPARATOR_VERTICAL = 0x4000;
constexpr u32 UI_CTL_SEPARATOR_THICK = 0x2000;
constexpr u32 UI_CTL_SEPARATOR_SECOND = 0x1000;

constexpr u32 UI_CTL_HINT_CLOSE = 0x1;
constexpr u32 UI_CTL_HINT_WARNING = 0x2;
constexpr u32 UI_CTL_HINT_THIRD = 0x4;

u32 UiCtlBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlAngledBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlPanelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlSeparatorProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlHintProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlTitleProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// Whether (x, y) in a w x h rectangle is inside a button slanted at corner with offset t.
bool UiCtlAngledBtnHit(float x, float y, float w, float h, u32 corner, float t);

// Skins of the scroll bar, the scrolling view, the drop list with its opened list, and the slider.
//   UiCtlScrollProc        arrows from image lists, art track and thumb; the touch-friendly variant
//                          (narrow, corner art) while UI_CTL_FLAG_MOBILE_HUD is set
//   UiCtlViewProc          a view whose scroll bars are the game's
//   UiCtlDropListProc      the face in art; opens UiCtlDropListFrameProc
//   UiCtlDropListFrameProc the opened list's frame
//   UiCtlSliderProc        art track and thumb
u32 UiCtlScrollProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlViewProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlDropListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlDropListFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlSliderProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// Skins of the page control with its tabs and panel, selectable text, the label, the list and the
// menu-style button.
//   UiCtlPageProc          page control; the tab and panel classes go to its tabs and pages (no
//                          skin while its single-page style hides the tabs)
//   UiCtlPageTabProc, UiCtlPagePanelProc
//   UiCtlTextSelectableProc  text in the game's colours; the selection art behind it
//   UiCtlLabelProc         a label in text style 8; style UI_CTL_LABEL_PAD pads half a line above and below
//   UiCtlListProc          the list: selection art, the game's scroll bar and colours
//   UiCtlMenuBtnProc       a menu entry button (base UiCtlBtnProc)
constexpr u32 UI_CTL_LABEL_PAD = 0x20000;

u32 UiCtlPageProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlPageTabProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlPagePanelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlTextSelectableProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlLabelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlListProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 UiCtlMenuBtnProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The edit box skin, added with FrameAddClass (class flags 0) over an edit control: art
// background (lit while it has the keyboard focus and is not read-only), caret, selection, the
// game's text colours, the hint text, the game's input-method windows and scroll bar, and the
// input-method indicator while it has the focus. The indicator's language and state come from
// the input-method layer (outside data): a language or image the indicator list has no picture
// for draws nothing.
constexpr u32 UI_CTL_IME_IMAGES = 24;

u32 UiCtlEditBoxProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// The game's edit: the engine's edit (base CtlEditProc) with the edit box skin added on create.
u32 UiCtlEditProc(const FrameMsgHdr* hdr, void* p1, void* p2);
// The game's auto-complete edit (base CtlEditAutoCompleteProc) with the edit box skin; its
// candidate list is selectable text in the auto-complete list's frame.
u32 UiCtlEditAutoProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// A markup label at the left of a game edit (child 0 the edit, child 1 the label). The edit's
// messages (85-96) and enabling go to the edit, its notifications 7-12 on to the parent; it
// measures the width given and the taller child's height.
struct UiCtlLabeledEditParam {  // the create parameter
    u32             editStyle;  // style bits of the edit (0x300 added)
    const char16_t* labelText;  // coded
};
constexpr u32 UI_CTL_LABELED_EDIT_MSG_MEASURE_LABEL = 97;  // p2 float2*: the label's desired size
constexpr u32 UI_CTL_LABELED_EDIT_MSG_SET_LABEL = 98;      // p1 coded text
u32     UiCtlLabeledEditProc(const FrameMsgHdr* hdr, void* p1, void* p2);
float2* UiCtlLabeledEditMeasureLabel(float2* out, FrameId frameId);
// The indicator picture of an input-method language and state; false when none is drawn.
bool UiCtlEditBoxImeImage(u32 language, u32 state, u32* image);

// The list frame of an auto-complete edit (base UiCtlViewProc): its border art, turned over with
// its top and bottom margins exchanged when the list opened above its parent.
u32 UiCtlEditListFrameProc(const FrameMsgHdr* hdr, void* p1, void* p2);
int UiCtlEditListIsFlipped(FrameId listId);  // 1 when the list's centre lies above its parent's
