// The URL link: a text button that opens one of the program's fixed web addresses.
//
//   UiCtlUrlProc   base CtlTextBtnProc; createParam: the row of the link table (0..25), whose
//                  label it shows; a click opens the row's link (UiOpenUrlId)
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 UI_CTL_URL_ROWS = 26;
constexpr u32 UI_CTL_URL_MSG_SET_ROW = 96;  // p1 the row: its label, and its link on the next click

u32 UiCtlUrlProc(const FrameMsgHdr* hdr, void* p1, void* p2);
