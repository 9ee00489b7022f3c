#include "Engine/Gr/Gr.h"

#include "Base/Os/Err.h"

// No device object exists in this build, so the default device is absent and a non-null handle
// can never name a device: passing one is the caller's broken invariant.
static bool GrIsDeviceHandle(HGrDevice device) {
    return device == nullptr;
}

u32 GrDeviceExists() {
    return 0;
}

u32 GrDeviceGetMetric(HGrDevice device, u32 metric) {
    ASSERT_MSG(GrIsDeviceHandle(device), "device is a graphics device");
    (void)metric;
    return 0;
}

u32 GrDeviceGetMode(HGrDevice device) {
    ASSERT_MSG(GrIsDeviceHandle(device), "device is a graphics device");
    return GR_DEVICE_MODE_NONE;
}

u32 GrDeviceApplySettings(HGrDevice device) {
    ASSERT_MSG(GrIsDeviceHandle(device), "device is a graphics device");
    return 1;  // nothing can be pending without a device
}
