// UI shell: the game window, the graphics device and the root of the frames, started and stopped
// by the main context's handlers; and the frame-rate rule of the game.
//
//   UiStart          creates the graphics device and the game window and starts the UI
//   UiShutdown       stops the UI and its frames
//   UiCreateRoot     creates the root frame "Root" sized to the screen
//   UiGetRootFrame   the frame "Root", 0 before UiCreateRoot and after UiShutdown
//   UiSetFrameRate   the frame-rate rule, then EventSetFrameRate
//   UI_FRAME_RATE_*  the limits of the rule
//
// UiStart makes the graphics device on the back end the probe chooses; no back end in this build
// gives it a device yet, so it reports the refusal and fails, and the main context runs without
// the game. A start made to succeed for tests starts the frame system without a device. Game
// thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameIds.h"
#include "Main/MainCliLogin.h"

constexpr u32 UI_FRAME_RATE_MAX          = 400;  // fastest pacing, also for a request of 0
constexpr u32 UI_FRAME_RATE_MIN          = 15;
constexpr u32 UI_FRAME_RATE_LOW          = 30;   // preference cap 1
constexpr u32 UI_FRAME_RATE_DEFAULT      = 60;   // preference cap 2; refresh rate when unknown
constexpr u32 UI_PREF_ENUM_FRAME_LIMIT   = 7;    // preference enum: 1 low, 2 default, 3 refresh rate

// 1 on success. The UI keeps the log queue for its log window and reads the login record
// during the call only. On failure it reports the reason itself (severity Error).
u32  UiStart(LogQueue* logQueue, const MainCliLoginInfo* login);
void    UiShutdown();    // stops the frame system (FrameShutdown); logs (Debug)
void    UiCreateRoot();  // after a successful UiStart
FrameId UiGetRootFrame();
// r := requested (0: UI_FRAME_RATE_MAX); capped by preference UI_PREF_ENUM_FRAME_LIMIT; kept in
// UI_FRAME_RATE_MIN..UI_FRAME_RATE_MAX; 0 (unpaced) when a device with vertical sync on shows
// at least its refresh rate; a nonzero "fps" option replaces it. Then EventSetFrameRate(r).
void UiSetFrameRate(u32 requested);

// ---- Tests -------------------------------------------------------------------------------------
void UiSetStartResultForTest(u32 result);  // UiStart returns result instead of failing without a device
