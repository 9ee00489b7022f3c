// The Direct3D 9 device behind a context: the window, the settings update, creation and reset with
// their fall-backs, loss and restore, window events, teardown (Dx9Device.cpp), and the frame
// commands: clear, clip planes, copy of the back buffer, cursor, fog, haze, the overlay switch,
// present with the frame limiter, read-back, render targets and the viewport (Dx9DeviceFrame.cpp).
//
// A handler whose device is missing answers 4 (5 for the window and the settings update without a
// runtime) and does no device work. Back-end thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Gr/Ddi.h"
#include "Platform/Direct3D9/D3d9.h"

struct Dx9Context;
struct Dx9DeviceInfo;
struct GrWindowEvent;

// Settings bits of the update mask.
constexpr u32 DX9_SETTINGS_DEVICE    = 0x2B8D;  // the window mode is applied and the device made or reset
constexpr u32 DX9_SETTINGS_DESKTOP   = 0x880;   // the desktop mode is read again
constexpr u32 DX9_SETTINGS_QUALITY   = 0x1000;  // shaders destroyed and rebuilt, shader quality read
constexpr u32 DX9_SETTINGS_TITLE     = 0x10000;
constexpr u32 DX9_SETTINGS_FRAMERATE = 0x10;
constexpr u32 DX9_SETTINGS_PLACE     = 0x400;
constexpr u32 DX9_SETTINGS_CLIP      = 0x2002;
constexpr u32 DX9_SETTINGS_CURSOR    = 0x2080;
constexpr u32 DX9_SETTINGS_GAMMA     = 0x20A0;
constexpr u32 DX9_SETTINGS_VIEWPORT  = 0x42080;
constexpr u32 DX9_SETTINGS_SHADERS   = 0x24000;
constexpr u32 DX9_SETTINGS_DETAIL    = 0x8000;
constexpr u32 DX9_SETTINGS_FILL      = 0x80000;  // the fill setting changed: a framed window goes to the corner
constexpr u32 DX9_SETTINGS_DISPLAY   = 0x2005;  // what a display change asks for
constexpr u32 DX9_SETTINGS_RESTORE   = 0x80;    // the update a lost device's scene opening runs

// Window messages fed into the OS input records.
constexpr u32 DX9_MSG_RESET_WANTED = 0x8000;
constexpr u32 DX9_MSG_RESET_DONE   = 0x8001;

// ---- Device (Dx9Device.cpp) ------------------------------------------------------------------------------
u32  IDxDeviceCreateContext(Dx9Context* context, const DdiCmdCreateContext* cmd);  // 0, 4 or 5
u32  IDxDeviceDestroyContext(Dx9Context* context);
u32  IDxDeviceCloseWindow(Dx9Context* context);
u32  IDxDeviceDisableCaps(Dx9Context* context, const DdiCmdValue* cmd);
u32  IDxDeviceGetAdapterName(Dx9Context* context, const DdiCmdGetAdapterName* cmd);
u32  IDxDeviceGetWindow(Dx9Context* context, const DdiCmdGetWindow* cmd);
u32  IDxDeviceIme(Dx9Context* context, const DdiCmdIme* cmd);
u32  IDxDeviceReset(Dx9Context* context);
u32  IDxDeviceUpdateSettings(Dx9Context* context, u32 pendingMask);
bool IDxDeviceUpdate(Dx9Context* context, u32 mask);
u32  IDxDeviceBeginScene(Dx9Context* context);  // 0, or 2 when lost and not restored or BeginScene failed
void IDxDeviceEndScene(Dx9Context* context);
void IDxDeviceRequestReset(Dx9Context* context);
u32  IDxDeviceUnusable(const Dx9Context* context);  // 0, 4 without a device, 2 while it is lost
u32  IDxDeviceGetBackBufferFormat(const Dx9Context* context);
void IDxDeviceWindowEvent(const GrWindowEvent* event, void* context);
void IDxDeviceApplyGamma(Dx9Context* context);
void IDxDeviceReportCaps(Dx9Context* context);
u32  IDxDeviceUpdating();  // 1 while a settings update or teardown runs
// The crash report's "DirectX Device Info" section of an adapter.
void IDxDeviceReportText(const D3DADAPTER_IDENTIFIER9& identifier, const Dx9DeviceInfo& adapter, char* text, u32 chars);
// The native window handle of the device's window (the OS input's window id), 0 without one.
u32  IDxDeviceInputWindow(const Dx9Context* context);

// ---- Frame commands (Dx9DeviceFrame.cpp) --------------------------------------------------------------------
u32 IDxDeviceClear(Dx9Context* context, const DdiCmdClear* cmd);
u32 IDxDeviceSetClipPlanes(Dx9Context* context, const DdiCmdSetClipPlanes* cmd);
u32 IDxDeviceCopyBackBuffer(Dx9Context* context, const DdiCmdTexture* cmd);
u32 IDxDeviceSetCursor(Dx9Context* context, const DdiCmdSetCursor* cmd);
u32 IDxDeviceSetFog(Dx9Context* context, const DdiCmdSetFog* cmd);
u32 IDxDeviceSetHaze(Dx9Context* context, const DdiCmdSetHaze* cmd);
u32 IDxDevicePerfHud(Dx9Context* context, const DdiCmdValue* cmd);
u32 IDxDevicePresent(Dx9Context* context, const DdiCmdValue* cmd);
u32 IDxDeviceReadPixels(Dx9Context* context, const DdiCmdReadPixels* cmd);
u32 IDxDeviceSetRenderTarget(Dx9Context* context, const DdiCmdSetRenderTarget* cmd);
u32 IDxDeviceSetViewport(Dx9Context* context, const DdiCmdSetViewport* cmd);

void IDxDeviceApplyClipPlanes(Dx9Context* context);
void IDxDeviceApplyCursor(Dx9Context* context);
u32  IDxDeviceApplyViewport(Dx9Context* context);  // 0 or 7
u32  IDxDeviceGetRenderTarget(const Dx9Context* context);
