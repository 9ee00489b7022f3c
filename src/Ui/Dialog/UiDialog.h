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
//   DlgDevSoundProc    the developer sound dialog ("DlgDevSound"): the sound system's 3-D distance
//                      model (fall-off, minimum and maximum factors, default distance) and a slider
//                      for each sound category; one at a time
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

constexpr u32 DLG_DEV_SOUND_CONTROLS       = 83;
constexpr u32 DLG_DEV_SOUND_CATEGORIES     = 23;
constexpr u32 DLG_DEV_SOUND_CHILD_DEF_MIN  = 12;  // the default distance times the minimum factor
constexpr u32 DLG_DEV_SOUND_CHILD_DEF_MAX  = 13;  // times the maximum factor
constexpr u32 DLG_DEV_SOUND_CHILD_FIRST_CATEGORY = 15;  // a category's slider; its label before it, its value after
u32 DlgDevSoundProc(const FrameMsgHdr* hdr, void* p1, void* p2);
i32 DlgDevSoundGetCategoryValueForTest(u32 index);  // the category table's value; asserts the index

// "    * Style: ...", the font, the effect bits by name, the colour and the line height of text
// style index (0..14) as the dialog lists them.
std::u16string DlgDevTextDescribeStyle(u32 index, u32 effects, u32 red, u32 green, u32 blue, u32 fontType,
                                       float height);
