// The reconnect question: a message, an icon, "BtnYes" (notification 7 to the parent) and "BtnNo"
// (notification 8). In its timed form the yes button stays disabled for a 3-second countdown shown
// in "TxtTimer". The "Game" frame makes it and destroys it after the answer. Form "DlgReconnect".
//
//   UiReconnectProc, UiReconnectCreate, RECONNECT_CHILD_*
//
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Frame/FrameRecords.h"

constexpr u32 RECONNECT_CHILD_ICON    = 0;
constexpr u32 RECONNECT_CHILD_MESSAGE = 1;
constexpr u32 RECONNECT_CHILD_TIMER   = 2;
constexpr u32 RECONNECT_CHILD_YES     = 3;
constexpr u32 RECONNECT_CHILD_NO      = 4;

constexpr u32 RECONNECT_NOTIFY_YES = 7;
constexpr u32 RECONNECT_NOTIFY_NO  = 8;

constexpr u32   RECONNECT_TEXT_TIME  = 1130;  // {minutes "%02i" (kind 7), seconds "%02i" (kind 8)}
constexpr float RECONNECT_WAIT       = 3.0f;

struct UiReconnectCreate {
    u32             timed;
    const char16_t* codedText;  // the message
};

u32 UiReconnectProc(const FrameMsgHdr* hdr, void* p1, void* p2);  // createParam: const UiReconnectCreate* (required)
