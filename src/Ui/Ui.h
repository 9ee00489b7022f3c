// UI shell: the game window, the graphics device and the root of the frames, started and stopped
// by the main context's handlers; and the frame-rate rule of the game.
//
//   UiStart          creates the graphics device and the game window and starts the frames on it
//   UiStop           stops the UI and its frames
//   UiCreateDevice   the device with the display settings of the preferences (UiStart's first step)
//   UiMockDevice, UiMockDeviceFind, UiGetMockDevice   the simulated device screens ("mock" option)
//   UiGetStartInfo   the UI's copy of the start record
//   UiCreateRoot     creates the root frame "Root" sized to the screen
//   UiGetRootFrame   the frame "Root", 0 before UiCreateRoot and after UiStop
//   UiSetFrameRate   the frame-rate rule over the device, the preference and the options, then
//                    EventSetFrameRate
//   UiFrameRateChoose  the rule itself, from its inputs
//   UI_FRAME_RATE_*  the limits of the rule
//
// UiStart makes the device on the back end the probe chooses (the program's start code has
// installed the back ends' entries, GrDeviceInstallBackEnd) and starts the frame system on it:
// every render of the event context then draws into the game window and presents. The device
// lives while the frame system and the event context hold it, so until UiStop and the end of the
// context. A start made to succeed for tests (UiTest.h) starts the frame system without a device.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameIds.h"
#include "Ui/UiStartInfo.h"

constexpr u32 UI_FRAME_RATE_MAX          = 400;  // fastest pacing, also for a request of 0
constexpr u32 UI_FRAME_RATE_MIN          = 15;
constexpr u32 UI_FRAME_RATE_LOW          = 30;   // preference cap 1
constexpr u32 UI_FRAME_RATE_DEFAULT      = 60;   // preference cap 2; refresh rate when unknown

HANDLE_DECLARE(HGrDevice);

// UiStart's results.
constexpr u32 UI_START_FAILED = 0;
constexpr u32 UI_START_DONE   = 1;
constexpr u32 UI_START_QUIT   = 2;  // a quit request (EventPostQuit) ended the unsupported-adapter question

// UI_START_DONE on success. The UI keeps the log queue for its log window and a copy of the start record
// (UiGetStartInfo), makes the UI context (UiContext.h), the device, the frame system, and applies
// every setting: the unsupported-adapter question, the text and audio languages with their string
// files, interface scale, key map, gamepad bindings, post-processing, map, camera, agent view and
// sound settings, fonts and text styles, the inline image, gamepad tuning and the form file
// (subsystems not built are reached through UiStartServices.h). On failure it reports the reason
// itself (severity Error, and the alert), closes the device it made and closes the event context,
// which ends the program: UI_START_FAILED. A quit request that ends the unsupported-adapter
// question is no answer of the player's: nothing is reported, the device and the context are
// closed as for a failure and the result is UI_START_QUIT, so that the program ends as a quit.
u32  UiStart(LogQueue* logQueue, const MainCliLoginInfo* login);
// Releases the inline image and the key image lists, removes the driver-error handler, detaches
// the sound system's window, stops post-processing, the impostors and the frame system (whose
// device reference goes with it) and destroys the UI context; logs (Debug). Called once from the
// quit handler.
void    UiStop();
void    UiCreateRoot();  // after a successful UiStart
FrameId UiGetRootFrame();
const MainCliLoginInfo* UiGetStartInfo();  // the copy UiStart made (its password wiped by UiStop)

// A simulated device screen chosen with the string option "mock" (name compared without case).
struct UiMockDevice {
    const char16_t* name;
    u32             width, height;  // the windowed size the device takes
    u32             dpi;            // the DPI the frame system scales for
    u32             uiScaleSetting, uiScaleFlag;
    const struct UiMockDeviceArt* art;  // the bezel's nine pictures, or null: no bezel is drawn
};
// One picture of a mock device's bezel, in the order of the anchors (0,1), (0.5,1), (1,1),
// (0,0.5), (0.5,0.5), (1,0.5), (0,0), (0.5,0), (1,0); art 0: none at that anchor.
struct UiMockDeviceArt {
    u32 art;            // archive file id
    u32 width, height;  // the picture's size in pixels of the device
};
constexpr u32 UI_MOCK_DEVICE_ART = 9;
const UiMockDevice* UiMockDeviceFind(const char16_t* name);  // null for none, an empty or unknown name
const UiMockDevice* UiGetMockDevice();                       // the one UiStart chose (until UiStop), or null

// Makes the device on the probe's back end (adapter 0) with the display settings of the
// preferences and the title "Vyrelm Morrowen": full screen first (the "mce" switch, or no mock
// device, preference "Windowed" clear and no "windowed" switch), else windowed, else full screen
// at 1024 x 768 x 32, x 16, 800 x 600 x 32, x 16 and 640 x 480 x 16 without multisampling.
// 1 when the settings of one of them were accepted. *device is the device made, null when none;
// the caller closes it also on failure. safeMode forces 800 x 600 at the default refresh rate.
u32 UiCreateDevice(HGrDevice* device, u32 safeMode, const UiMockDevice* mock);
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
