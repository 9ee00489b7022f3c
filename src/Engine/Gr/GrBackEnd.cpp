// Choosing and calling a back end: the entries by interface id, the probe, and the queries that go
// to a back end directly without a device.
#include "Engine/Gr/Device/GrDevicePriv.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/GrTest.h"

#include <atomic>

// The null back end executes nothing and answers 7 to every call, so no device can be made on it.
u32 NullDdiExecute(u32, u32, const DdiCmd*) {
    return DDI_RESULT_NULL;
}

namespace {

// The Direct3D 9 back end lives above the graphics core; until its entry is installed there is no
// runtime to draw with.
u32 Dx9NotInstalled(u32, u32, const DdiCmd*) {
    return DDI_RESULT_NO_RUNTIME;
}

// The OpenGL ES 3 back end lives above the graphics core; until its entry is installed there is
// no device to draw with.
u32 GlesNotInstalled(u32, u32, const DdiCmd*) {
    return DDI_RESULT_NO_DEVICE;
}

std::atomic<DdiExecuteProc> s_testEntry[GR_INTERFACES];
std::atomic<DdiExecuteProc> s_installedEntry[GR_INTERFACES];
u32                         s_choice;  // 0 = not probed yet
std::atomic<u64 (*)()>      s_backEndClock{nullptr};

DdiExecuteProc EntryOf(u32 interfaceId) {
    if (interfaceId < GR_INTERFACES)
        if (DdiExecuteProc entry = s_testEntry[interfaceId].load(std::memory_order_acquire))
            return entry;
    if (interfaceId < GR_INTERFACES)
        if (DdiExecuteProc entry = s_installedEntry[interfaceId].load(std::memory_order_acquire))
            return entry;
    switch (interfaceId) {
        case GR_INTERFACE_DIRECT3D9: return Dx9NotInstalled;
        case GR_INTERFACE_GLES3: return GlesNotInstalled;
        case GR_INTERFACE_NULL: return NullDdiExecute;
        default: ErrAssert("No valid case for switch variable 'interfaceId'", __FILE__, __LINE__);
    }
}

}  // namespace

u32 IGrBackEndExecute(u32 interfaceId, u32 context, u32 bytes, const DdiCmd* records) {
    return EntryOf(interfaceId)(context, bytes, records);
}

u32 GrDeviceChooseInterface() {
    if (s_choice)
        return s_choice;
    static constexpr u32 order[] = {GR_INTERFACE_NULL, GR_INTERFACE_DIRECT3D9, GR_INTERFACE_GLES3};
    u32 choice = GR_INTERFACE_DIRECT3D9;
    for (u32 interfaceId : order) {
        u32                  flags = 0;
        auto cmd   = DdiMakeRecord<DdiCmdGetAdapterInfo>();
        cmd.flags = &flags;
        if (IGrBackEndExecute(interfaceId, 0, sizeof(cmd), &cmd.hdr) == DDI_RESULT_OK &&
            !(flags & DDI_ADAPTER_FLAG_UNUSABLE)) {
            choice = interfaceId;
            break;
        }
    }
    s_choice = choice;
    return choice;
}

bool GrDeviceGetAdapterInfo(u32 interfaceId, u32 adapter, u32 nameChars, char16_t* name, u32* flags, u32* extra) {
    if (interfaceId == GR_INTERFACE_CHOOSE)
        interfaceId = GrDeviceChooseInterface();
    if (nameChars) {
        ASSERT(name);
        name[0] = 0;
    }
    if (flags)
        *flags = 0;
    if (extra)
        *extra = 0;
    auto cmd = DdiMakeRecord<DdiCmdGetAdapterInfo>();
    cmd.adapter   = adapter;
    cmd.nameChars = nameChars;
    cmd.name      = nameChars ? name : nullptr;
    cmd.flags     = flags;
    cmd.extra     = extra;
    return IGrBackEndExecute(interfaceId, 0, sizeof(cmd), &cmd.hdr) == DDI_RESULT_OK;
}

bool GrDeviceGetDisplayMode(u32 interfaceId, u32 adapter, u32 modeIndex, u32* width, u32* height, u32* colorBits,
                            u32* refreshRate) {
    ASSERT(width);
    ASSERT(height);
    ASSERT(refreshRate);
    ASSERT(colorBits);
    if (interfaceId == GR_INTERFACE_CHOOSE)
        interfaceId = GrDeviceChooseInterface();
    *width = *height = *colorBits = *refreshRate = 0;
    auto cmd = DdiMakeRecord<DdiCmdGetDisplayMode>();
    cmd.adapter     = adapter;
    cmd.modeIndex   = modeIndex;
    cmd.width       = width;
    cmd.height      = height;
    cmd.colorBits   = colorBits;
    cmd.refreshRate = refreshRate;
    return IGrBackEndExecute(interfaceId, 0, sizeof(cmd), &cmd.hdr) == DDI_RESULT_OK;
}

u64 IGrDeviceNow() {
    u64 (*clock)() = s_backEndClock.load(std::memory_order_acquire);
    return clock ? clock() : TimeGetFileTime();
}

void GrDeviceInstallBackEnd(u32 interfaceId, DdiExecuteProc entry) {
    ASSERT(interfaceId >= GR_INTERFACE_DIRECT3D9 && interfaceId < GR_INTERFACE_NULL);
    if (s_installedEntry[interfaceId].exchange(entry, std::memory_order_acq_rel) != entry)
        s_choice = 0;  // the probe asks again
}

void GrDeviceSetBackEndForTest(u32 interfaceId, DdiExecuteProc entry) {
    ASSERT(interfaceId >= GR_INTERFACE_DIRECT3D9 && interfaceId < GR_INTERFACES);
    s_testEntry[interfaceId].store(entry, std::memory_order_release);
}

void GrDeviceResetChoiceForTest() {
    s_choice = 0;
}

void GrDeviceSetClockForTest(u64 (*clock)()) {
    s_backEndClock.store(clock, std::memory_order_release);
}
