// UI shell: the game window, the graphics device and the root of the frames, started and stopped
// by the main context's handlers; and the frame-rate rule of the game.
//
//   UiStart          creates the graphics device and the game window and starts the UI
//   UiShutdown       stops the UI and its frames
//   UiCreateRoot     creates the root frame "Root" sized to the screen
//   UiGetRootFrame   the frame "Root", 0 before UiCreateRoot and after UiShutdown
//   UiSetFrameRate   the frame-rate rule over the device, the preference and the options, then
//                    EventSetFrameRate
//   UiFrameRateChoose  the rule itself, from its inputs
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
#include "Ui/UiStartInfo.h"

constexpr u32 UI_FRAME_RATE_MAX          = 400;  // fastest pacing, also for a request of 0
constexpr u32 UI_FRAME_RATE_MIN          = 15;
constexpr u32 UI_FRAME_RATE_LOW          = 30;   // preference cap 1
constexpr u32 UI_FRAME_RATE_DEFAULT      = 60;   // preference cap 2; refresh rate when unknown

// 1 on success. The UI keeps the log queue for its log window and reads the login record
// during the call only. On failure it reports the reason itself (severity Error).
u32  UiStart(LogQueue* logQueue, const MainCliLoginInfo* login);
void    UiShutdown();    // stops the frame system (FrameShutdown); logs (Debug)
void    UiCreateRoot();  // after a successful UiStart
FrameId UiGetRootFrame();
// UiFrameRateChoose over the graphics device, preference PREF_ENUM_FPS_LIMIT and the "fps"
// option, then EventSetFrameRate with the result.
void UiSetFrameRate(u32 requested);

struct UiFrameRateInputs {
    u32 requested;    // 0: UI_FRAME_RATE_MAX
    u32 fpsLimit;     // preference PREF_ENUM_FPS_LIMIT: 1 low, 2 default, 3 refresh rate, else none
    bool device;      // a graphics device exists
    u32 refreshRate;  // the device's refresh rate, 0 when unknown (then UI_FRAME_RATE_DEFAULT)
    bool vsync;       // the device presents with vertical sync
    u32 fpsOption;    // the "fps" option, 0 when not given
};
// r := requested, capped by the preference, kept in UI_FRAME_RATE_MIN..UI_FRAME_RATE_MAX; 0
// (unpaced) when a device with vertical sync shows at least its refresh rate; a nonzero "fps"
// option replaces it. Pure.
u32 UiFrameRateChoose(const UiFrameRateInputs& in);

// ---- Tests -------------------------------------------------------------------------------------
void UiSetStartResultForTest(u32 result);  // UiStart returns result instead of failing without a device
