/*
 * Keeps the sound system's current device, its start and stop, and a table of global key values.
 * SndSelectDevice must come before SndStart, which brings a device up for the mute kind alone;
 * with other kinds SndGetDevice goes on answering with the null device. SndShutdown undoes the
 * start and also forgets the chosen kind and all keys, so both must be set again before another
 * start.
 */
#include "Engine/Sound/Snd.h"

#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndTest.h"
#include "Engine/Sound/SndThread.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"

#include <atomic>
#include <new>

namespace {

struct SndKeyValue {
    u32 key;
    u32 value;
};

// Game thread only, like every caller of this module, except the current device, which the
// decode thread reads.
TArray<SndKeyValue>*     s_keys;
u32                      s_deviceKind;
bool                     s_started;
// Null stands for the null device. The release store pairs with the acquire load in SndGetDevice,
// so a thread that sees the pointer also sees what Init wrote before it.
std::atomic<ISndDevice*> s_device;

SndKeyValue* SndFindKey(u32 key) {
    if (!s_keys)
        return nullptr;
    for (SndKeyValue& entry : *s_keys) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

}  // namespace

ISndDevice* SndGetDevice() {
    ISndDevice* device = s_device.load(std::memory_order_acquire);
    return device ? device : SndGetNullDevice();
}

void SndSelectDevice(u32 kind) {
    s_deviceKind = kind;
    LogMsg(LOG_DEBUG, "Sound: output kind %u selected", kind);
}

u32 SndSetKeyValue(u32 key, u32 value) {
    SndKeyValue* entry = SndFindKey(key);
    if (!entry) {
        // The table is made by the first key set, so lookups before that find no table and return
        // null.
        if (!s_keys)
            s_keys = new (ALLOC(sizeof(TArray<SndKeyValue>))) TArray<SndKeyValue>(16);
        s_keys->Add({key, value});
    } else {
        entry->value = value;
    }
    LogMsg(LOG_DEBUG, "Sound: key %#x := %u", key, value);
    return value;
}

void SndLoadCategories(const char16_t* path) {
    LogMsgW(LOG_DEBUG, u"Sound: categories %s not read (no sound system in this build)",
            (const char16_t*)CFileLabel(path));
}

void SndLoadReverbs(const char16_t* path) {
    LogMsgW(LOG_DEBUG, u"Sound: reverbs %s not read (no sound system in this build)",
            (const char16_t*)CFileLabel(path));
}

void SndStart(u32 seed) {
    s_started = true;
    if (s_deviceKind == SND_DEVICE_NONE)
        return;
    if (s_deviceKind != SND_DEVICE_MUTE) {
        LogMsg(LOG_DEBUG, "Sound: start with seed %u and output kind %u: no audible device in this build", seed,
               s_deviceKind);
        return;
    }
    ISndDevice* device = SndGetMuteDevice();
    device->SetForceStereo(false);
    // A failed Init returns before the device is published and before the decode thread starts, so
    // there is nothing to undo.
    if (!device->Init()) {
        LogMsg(LOG_ERROR, "Sound failed to init");
        return;
    }
    // Published before the thread starts, so the thread finds this device from its first read.
    s_device.store(device, std::memory_order_release);
    SndThreadStart();
    LogMsg(LOG_DEBUG, "Sound: started on the silent device (seed %u)", seed);
}

void SndSetAppFocus(u32 focused) {
    LogMsg(LOG_DEBUG, "Sound: application focus %u", focused);
}

void SndShutdown() {
    LogMsg(LOG_DEBUG, "Sound: shutdown%s", s_started ? "" : " (not started)");
    ISndDevice* device = SndGetDevice();
    // True only when a device was published, so a shutdown without one, or a second one, just
    // resets the state below.
    if (device != SndGetNullDevice()) {
        device->ClearDeviceLost();
        // The decode thread reads the current device, so it stops before the device shuts down and
        // the pointer is cleared.
        SndThreadStop();
        device->Shutdown();
        s_device.store(nullptr, std::memory_order_release);
    }
    s_started = false;
    s_deviceKind = 0;
    if (s_keys) {
        // The table was built with placement new in ALLOC memory, so its destructor runs by hand
        // before FREE.
        s_keys->~TArray<SndKeyValue>();
        FREE(s_keys);
        s_keys = nullptr;
    }
}

// Swaps the pointer only, with no Init and no thread start; null brings back the null device.
void SndTestSetDevice(ISndDevice* device) {
    s_device.store(device, std::memory_order_release);
}
