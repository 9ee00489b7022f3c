// Small dialogs of the interface shell on the game's message box (UiMsgBoxProc).
//
//   DlgNetCancelProc   the network wait: hidden for 3 s, then a message and a cancel button
//                      (notification 8 to the creator); the creator destroys it when the
//                      transaction ends
//   DlgTimeoutProc     a question that answers itself with button 4's notification (10) when its
//                      seconds run out; createParam: the question (coded text); DlgTimeoutStart
//                      starts the count
//   DlgDevTextProc     the developer text-style dialog ("DevText"): each text style's sample and
//                      description, and the named text colours, in a scrolling list
//   DlgDevTextDescribeStyle   its description of one text style
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

#include <string>

constexpr u32   DLG_NET_CANCEL_TEXT_CANCEL = 24;
constexpr u32   DLG_NET_CANCEL_TEXT_WAIT   = 342;
constexpr float DLG_NET_CANCEL_DELAY       = 3.0f;  // seconds before the wait shows
constexpr u32   DLG_TIMEOUT_TEXT           = 1416;  // {question, seconds left}

u32 DlgNetCancelProc(const FrameMsgHdr* hdr, void* p1, void* p2);
u32 DlgTimeoutProc(const FrameMsgHdr* hdr, void* p1, void* p2);
void DlgTimeoutStart(FrameId frameId, u32 seconds);
u32 DlgDevTextProc(const FrameMsgHdr* hdr, void* p1, void* p2);  // the first tick shows the full count at once

// "    * Style: ...", the font, the effect bits by name, the colour and the line height of text
// style index (0..14) as the dialog lists them.
std::u16string DlgDevTextDescribeStyle(u32 index, u32 effects, u32 red, u32 green, u32 blue, u32 fontType,
                                       float height);
