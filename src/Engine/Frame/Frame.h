// The frame system: every window, control, screen and popup of the client is a frame.
//
//   FrameIds.h      FrameId and the frame system's numbers (messages, notifications, bits)
//   FrameRecords.h  FrameProc, FrameMsgHdr and the message records
//   FrameApi.h      the Frame functions
//   FrameFont.h     the font table and the size-level choice
//   FrameInput.h    the input routing: focus, hotkeys, mouse, drag and drop, tooltips, touch
#pragma once

#include "Engine/Frame/FrameApi.h"
#include "Engine/Frame/FrameFont.h"
#include "Engine/Frame/FrameIds.h"
#include "Engine/Frame/FrameInput.h"
#include "Engine/Frame/FrameRecords.h"
