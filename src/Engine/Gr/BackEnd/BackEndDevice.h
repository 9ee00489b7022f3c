// The device work both render back ends do the same way: the core's metrics, the game window's
// placement and events, the cursor picture, and the frame commands' state.
//
//   BackEndDevice                          the part of a context record this code works on
//   BackEndGetMetric, BackEndMetric, BackEndReport   the core's metrics of the device
//   BackEndPlaceWindow, BackEndMoveWindow  the window rectangle by the metrics, and the move there
//   BackEndWindowEvent                     the events whose handling is the same (destroyed, moved,
//                                          resized); BackEndDisplayChange, the windowed display change
//   BackEndSetCursor, BackEndApplyCursor   the cursor command and the window's cursor picture
//   BackEndStartDevice                     a device's frame state once its window exists
//   BackEndCloseWindow, BackEndDestroyWindow   the window's close, and its end at teardown
//   BackEndNextFrame                       the frame counter's step past 0
//   BackEndFogParams, BackEndHazeParams    the shader constants of the fog and haze commands
//   BackEndStoreClipPlanes, BackEndStoreViewport, BackEndCheckTargetSize   frame command state
//
// The core's table is passed in: a back end keeps its own copy. Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <array>
#include <vector>

struct BackEndDevice {
    explicit BackEndDevice(u32 mode) : devMode(mode) {}

    u32        deviceId         = 0;
    u32        devMode;                      // GR_MODE_*
    CGrWindow* devWindow        = nullptr;   // null once the window is gone
    u32        monitor          = 0;         // the window's display at the last placement
    u32        deferredSettings = 0;         // settings bits a display change left for the next update
    u32        devRenderTarget  = DDI_INVALID_ID;  // texture id of the current render target
    u32        frameCounter     = 1;         // never 0
    float      viewport[4]{0, 0, 1, 1};      // fractions x0, y0, x1, y1 of the current target
    u32        cursor[3]{0, 0, DDI_INVALID_ID};  // hotspot x, y, texture id
    u32        clipPlanes = 0;               // user clip planes in force
    std::vector<std::array<float, 4>> clipPlaneArray;  // as last sent
};

// ---- Metrics ---------------------------------------------------------------------------------------
// false, value untouched, when the core has no value (or no metric procedure).
bool BackEndGetMetric(const DdiCoreCallbacks& core, u32 deviceId, u32 metric, u32* value);
u32  BackEndMetric(const DdiCoreCallbacks& core, u32 deviceId, u32 metric, u32 fallback);
void BackEndReport(const DdiCoreCallbacks& core, u32 deviceId, u32 mode, u32 metric, u32 value, bool pending);

// ---- Window ----------------------------------------------------------------------------------------
// The client rectangle the metrics ask for (the window's own where they say nothing; the place only
// when windowed), fitted to the monitor when windowed: a borderless fill takes the work area or the
// whole monitor, a framed window goes to the work area's corner when the fill setting changed;
// remembers the monitor and reports the rectangle as the mode's place and size. The window must
// exist.
GrRect BackEndPlaceWindow(const DdiCoreCallbacks& core, BackEndDevice* device, bool fillChanged);
// Moves the window to the metrics' rectangle; nothing while hidden or without a window.
void   BackEndMoveWindow(const DdiCoreCallbacks& core, BackEndDevice* device);
// Destroyed: the window, its monitor and the mode are forgotten. Moved and resized: the new place
// or size is reported pending unless an update runs (updating) or, for a move, the window is
// minimised; a windowed move to another monitor reports the width again. False for other events.
bool   BackEndWindowEvent(const DdiCoreCallbacks& core, BackEndDevice* device, const GrWindowEvent* event,
                          bool updating);
// A windowed display change: during an update the display's settings wait for the next one;
// otherwise true when the caller runs an update of deferredSettings | displaySettings now.
bool   BackEndDisplayChange(BackEndDevice* device, bool updating, u32 displaySettings);
// Windowed, the whole target as viewport, frame 1, no cursor picture, the window as target.
void   BackEndStartDevice(BackEndDevice* device);
// Destroys the window if there is one; its destruction event forgets it.
void   BackEndCloseWindow(BackEndDevice* device);
// The same at teardown, where a device that made a window and no longer has one must be hidden
// (its destruction event said so).
void   BackEndDestroyWindow(BackEndDevice* device, bool madeWindow);

// ---- Cursor ----------------------------------------------------------------------------------------
void BackEndSetCursor(const DdiCoreCallbacks& core, BackEndDevice* device, const DdiCmdSetCursor* cmd, bool full);
// The cursor texture's picture for the window (A8R8G8B8 when full, else R5G6B5), colour cleared
// where alpha is below 128; no texture, or one of another size than the cursor's (logged, Error),
// gives the window its own cursor back.
void BackEndApplyCursor(const DdiCoreCallbacks& core, const BackEndDevice* device, bool full);

// ---- Frame state -----------------------------------------------------------------------------------
void BackEndNextFrame(BackEndDevice* device);
// Fog from start to end, off when end is 0 or before start (false: nothing written). params:
// start, end, 1 / (end - start), end / (end - start); color: red, green, blue / 255, alpha 1.
bool BackEndFogParams(const DdiCmdSetFog* cmd, float params[4], float color[4]);
// Haze when end is past start (false: nothing written). params: start, 1 / (2 (end - start)),
// 1 / (end - start), end / (end - start).
bool BackEndHazeParams(const DdiCmdSetHaze* cmd, float params[4]);
void BackEndStoreClipPlanes(BackEndDevice* device, const DdiCmdSetClipPlanes* cmd);
void BackEndStoreViewport(BackEndDevice* device, const DdiCmdSetViewport* cmd);
// A target whose size does not fit in an int is a broken invariant: logged (Error) with the back
// buffer's size, then asserted.
void BackEndCheckTargetSize(const BackEndDevice* device, const u32 size[2], u32 backWidth, u32 backHeight);
