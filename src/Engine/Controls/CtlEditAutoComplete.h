// The auto-complete edit: an edit control with a set of candidate strings. While the user types,
// a popup list under the edit shows the candidates that begin with the typed text, the first of
// them completes the text (the completed tail selected), Up and Down walk the candidates and a
// click takes one. While the edit composes with an input method, a text change only filters the
// list: completing would set the text and end the composition.
//
//   CtlEditAutoCompleteProc      the class (base CtlEditProc)
//   CTL_EDIT_AUTOCOMPLETE_*      style, messages and the popup's child code
//   CtlEditAutoCompleteListInfo  the popup's procedures and margins a subclass may answer
//
// Game thread only.
#pragma once

#include "Engine/Controls/CtlEdit.h"

constexpr u32 CTL_EDIT_AUTOCOMPLETE_STYLE_SHOW_EMPTY = 0x4000000;  // opens on focus, stays open when empty

constexpr u32 CTL_EDIT_AUTOCOMPLETE_MSG_SET_CANDIDATES = 97;  // p1 const TArray<char16_t>*: strings one after another
constexpr u32 CTL_EDIT_AUTOCOMPLETE_MSG_GET_LIST_INFO = 98;   // sent to itself: p2 CtlEditAutoCompleteListInfo*

constexpr u32 CTL_EDIT_AUTOCOMPLETE_CHILD_LIST = 0;

struct CtlEditAutoCompleteListInfo {
    FrameProc itemProc;  // CtlTextSelectableProc
    FrameProc listProc;  // CtlViewProc
    float     left, right, above, below;
    float     maxHeight;  // 100
};

u32 CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, void* p1, void* p2);
