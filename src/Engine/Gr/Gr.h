// Graphics core: the device the game renders through, and the handle types of its objects.
//
//   HGrDevice, HGrModel, HGrMaterial, HGrTexture, HGrFont, HGrGeoset   handle types (Handle.h)
//   GR_DEVICE_MODE_*, GR_METRIC_*                                        modes and metrics
//   GrDeviceExists          whether a default device exists
//   GrDeviceGetMetric       a metric of the device's current mode
//   GrDeviceGetMode         the device's current mode
//   GrDeviceApplySettings   sends a device's pending settings to its back end
//
// This build makes no graphics device yet (the device, its back ends and the game window come
// with the graphics subsystem): there is no default device, every metric reads 0, the mode is
// GR_DEVICE_MODE_NONE and nothing is ever pending. The signatures are final.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Handle.h"

HANDLE_DECLARE(HGrDevice);
HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HGrMaterial);
HANDLE_DECLARE(HGrTexture);
HANDLE_DECLARE(HGrFont);
HANDLE_DECLARE(HGrGeoset);

constexpr u32 GR_DEVICE_MODE_COUNT = 3;                     // device modes 0..2
constexpr u32 GR_DEVICE_MODE_NONE  = GR_DEVICE_MODE_COUNT;  // GrDeviceGetMode without a device

constexpr u32 GR_METRIC_VSYNC        = 15;  // nonzero while vertical sync is on
constexpr u32 GR_METRIC_REFRESH_RATE = 22;  // the display's refresh rate in Hz

constexpr u32 GR_HANDLE_KEY_DEVICE = HandleKey("grdv");  // access key of device handles

u32 GrDeviceExists();  // nonzero when a default graphics device exists
// A metric of the device's current mode (null: the default device); 0 when the back end never
// set it or when there is no device.
u32 GrDeviceGetMetric(HGrDevice device, u32 metric);
// The device's current mode 0..2 (null: the default device), GR_DEVICE_MODE_NONE without a
// device; pending settings are sent first when outside a frame.
u32 GrDeviceGetMode(HGrDevice device);
// Sends the device's pending settings to the back end now (null: the default device) and clears
// them when it accepts; nonzero at once when nothing is pending, 0 when the back end refuses.
// Asserts when the handle is not a graphics device or when called inside a sub-frame.
u32 GrDeviceApplySettings(HGrDevice device);
