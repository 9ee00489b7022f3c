// The OpenGL ES 3 back end's device: the EGL context and the game window behind a GlContext, the
// window surface, the settings update, the window's events and the frame commands.
//
//   GL_DEVICE_CAPS                                 the capability word of every context and adapter
//   IGlDeviceCreateContext, IGlDeviceDestroyContext, IGlDeviceReset, IGlDeviceUpdateSettings
//   IGlDeviceClear, IGlDevicePresent, IGlDeviceReadPixels, IGlDeviceSetRenderTarget, IGlDeviceCopyBackBuffer,
//   IGlDeviceSetViewport, IGlDeviceSetCursor, IGlDeviceCloseWindow, IGlDeviceGetWindow
//   IGlDeviceGetAdapterInfo, IGlDeviceGetDisplayMode   queries without a context
//   IGlDeviceWindowEvent, IGlDeviceApplyViewport, IGlDeviceRecreateSurface
//   IGlDeviceUpdating                              1 while a settings update or teardown runs
//   IGlDeviceContextCurrent                        the EGL context current, also without a surface
//
// The window surface is the game window's X11 window when SDL runs on x11; without a native window
// (SDL's offscreen driver) a pbuffer of the window's client size stands in for it and is remade
// with it, and present only ends the frame. A surface that cannot be made or made current is
// logged (Error) and made again at the next settings update and present; until one is current,
// the frame commands answer 4 and do nothing. Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"

struct GlContext;
struct GrWindowEvent;

constexpr u32 GL_DEVICE_CAPS         = 0x07b3c1f1;
constexpr u32 GL_DEVICE_VIDEO_MEMORY = 0x4000000;  // reported as metric 25 in every mode

// Settings bits of the update mask the device acts on.
constexpr u32 GL_SETTINGS_SURFACE   = 0x2B8D;   // the window and its surface are made again
constexpr u32 GL_SETTINGS_PLACE     = 0x400;    // the window is placed and moved
constexpr u32 GL_SETTINGS_CLIP      = 0x2082;
constexpr u32 GL_SETTINGS_CURSOR    = 0x2080;
constexpr u32 GL_SETTINGS_VIEWPORT  = 0x42080;
constexpr u32 GL_SETTINGS_SHADERS   = 0x24000;
constexpr u32 GL_SETTINGS_QUALITY   = 0x1000;
constexpr u32 GL_SETTINGS_DETAIL    = 0x8000;
constexpr u32 GL_SETTINGS_TITLE     = 0x10000;
constexpr u32 GL_SETTINGS_FILL      = 0x80000;  // the fill setting changed: a framed window goes to the corner
constexpr u32 GL_SETTINGS_DISPLAY   = 0x2005;   // what a display change asks for

u32 IGlDeviceCreateContext(GlContext* context, const DdiCmdCreateContext* cmd);  // 0, 4 or 5
u32 IGlDeviceDestroyContext(GlContext* context);
u32 IGlDeviceReset(GlContext* context);
u32 IGlDeviceUpdateSettings(GlContext* context, u32 pendingMask);
u32 IGlDeviceClear(GlContext* context, const DdiCmdClear* cmd);
u32 IGlDevicePresent(GlContext* context, const DdiCmdValue* cmd);
u32 IGlDeviceReadPixels(GlContext* context, const DdiCmdReadPixels* cmd);
u32 IGlDeviceSetRenderTarget(GlContext* context, const DdiCmdSetRenderTarget* cmd);
u32 IGlDeviceCopyBackBuffer(GlContext* context, const DdiCmdTexture* cmd);
u32 IGlDeviceSetViewport(GlContext* context, const DdiCmdSetViewport* cmd);
u32 IGlDeviceSetCursor(GlContext* context, const DdiCmdSetCursor* cmd);
u32 IGlDeviceCloseWindow(GlContext* context);
u32 IGlDeviceGetWindow(GlContext* context, const DdiCmdGetWindow* cmd);
u32 IGlDeviceGetAdapterInfo(const DdiCmdGetAdapterInfo* cmd);  // 0: writes the capability word
u32 IGlDeviceGetDisplayMode(const DdiCmdGetDisplayMode* cmd);  // 6: no display modes

void IGlDeviceWindowEvent(const GrWindowEvent* event, void* context);
void IGlDeviceApplyViewport(GlContext* context);    // asserts a current surface
bool IGlDeviceRecreateSurface(GlContext* context);  // true when a surface is current afterwards
void IGlDeviceApplyCursor(GlContext* context);
u32  IGlDeviceUpdating();
bool IGlDeviceSurfaceReady(const GlContext* context);  // a context with a current surface
// Makes the EGL context current for deleting GL objects: with its surface when that is current,
// else without a surface. False when there is no EGL context or it cannot be made current.
bool IGlDeviceContextCurrent(GlContext* context);
