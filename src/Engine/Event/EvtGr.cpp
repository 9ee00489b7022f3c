// The graphics device bound to the interactive context: the context keeps a reference of its
// own, so the device outlives every render of the context and is released when it ends. Binding
// applies the device's settings through the hook the graphics core installs, so this library
// needs nothing of the graphics core.
#include "Engine/Event/EvtContext.h"

#include "Base/Os/Err.h"

#include <atomic>
#include <mutex>

namespace {

HGrDevice                     s_grDevice;
std::atomic<EventGrApplyProc> s_grApply{nullptr};

void GrTeardown() {
    ASSERT(s_grDevice);
    HandleClose(s_grDevice);
    s_grDevice = nullptr;
}

}  // namespace

void EventBindGrDevice(HGrDevice device) {
    ASSERT(device);
    ASSERT(!s_grDevice);
    EventGrApplyProc apply = s_grApply.load(std::memory_order_acquire);
    ASSERT(apply);
    s_grDevice = (HGrDevice)HandleDuplicate(device);
    {
        std::lock_guard<CCritSect> hold(s_eventLock);
        s_teardownHook = GrTeardown;
    }
    u32 applied = apply(s_grDevice);
    ASSERT_MSG(applied, "Failed to validate Gr device");
}

void EventSetGrApplyProc(EventGrApplyProc proc) {
    s_grApply.store(proc, std::memory_order_release);
}

HGrDevice EvtGetGrDevice() {
    return s_grDevice;
}
