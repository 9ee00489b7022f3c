// The text label: a single-line or wrapped text, coded (decoded by the text service, again after
// every language change) or plain, in content layer 6.
//
//   CtlTextProc                 the label's class (base CtlDefProc); createParam: a coded string or null
//   CTLTEXT_STYLE_*             the layout flag bits and the model variant
//   CTLTEXT_MSG_*, notification CTLTEXT_NOTIFY_READY
//   CtlTextSetText, CtlTextSetLiteral, CtlTextGetDecodedText
//
// The label is transparent to the mouse. Notification 7 tells the parent that a decoding arrived
// and shows (p1: the request code; 0 after a set, the broadcast's flag word after a language
// change). Only the answer to the latest request counts, while the coded text waits for it: one
// that arrives after a plain text or a newer request is dropped. Game thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Controls/Ctl.h"

// Style bits: five layout flag bits (in this order: TEXT_LAYOUT_CENTER, _RIGHT, _VCENTER, _BOTTOM,
// _ONE_LINE) and the variant whose glyph models can be recoloured without a new layout.
constexpr u32 CTLTEXT_STYLE_CENTER = 0x4000;
constexpr u32 CTLTEXT_STYLE_RIGHT = 0x8000;
constexpr u32 CTLTEXT_STYLE_VCENTER = 0x20000;
constexpr u32 CTLTEXT_STYLE_BOTTOM = 0x10000;
constexpr u32 CTLTEXT_STYLE_ONE_LINE = 0x80000;  // also: an empty label measures one line high
constexpr u32 CTLTEXT_STYLE_MODEL = 0x100000;

constexpr u32 CTLTEXT_MSG_GET_CODED = 85;        // p2 TArray<char16_t>*: the coded text, or only a terminator
constexpr u32 CTLTEXT_MSG_GET_COLOR = 86;        // p2 u32*
constexpr u32 CTLTEXT_MSG_GET_SHOWN = 87;        // p2 TArray<char16_t>*: only a terminator while nothing shows
constexpr u32 CTLTEXT_MSG_SET_MODEL_COLOR = 88;  // p1 const u32* ARGB; the model variant only
constexpr u32 CTLTEXT_MSG_SET_COLOR = 89;        // p1 const u32* ARGB; 0 = the text style's colour
constexpr u32 CTLTEXT_MSG_SET_FONT_FLAGS = 90;   // p1 the flags
constexpr u32 CTLTEXT_MSG_SET_CODED = 91;        // p1 coded string
constexpr u32 CTLTEXT_MSG_SET_PLAIN = 92;        // p1 string

constexpr u32 CTLTEXT_NOTIFY_READY = 7;

u32 CtlTextProc(const FrameMsgHdr* hdr, void* p1, void* p2);

// The five layout flag bits of a label's style word.
u32 CtlTextLayoutFlags(u32 style);

void CtlTextSetText(FrameId frameId, const char16_t* codedText);  // 91; asserts "codedText"
void CtlTextSetLiteral(FrameId frameId, const char16_t* text);    // 92; asserts "text"
// Empties the array to a lone terminator, then 87; asserts "decodedText".
void CtlTextGetDecodedText(FrameId frameId, TArray<char16_t>* decodedText);
