#include "Engine/Sound/Snd.h"

#include "Base/Os/Mem.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"

#include <new>

namespace {

struct SndKeyValue {
    u32 key;
    u32 value;
};

// Game thread only, like every caller of this module.
TArray<SndKeyValue>* s_keys;
u32                  s_deviceKind;
bool                 s_started;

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

void SndSelectDevice(u32 kind) {
    s_deviceKind = kind;
    LogMsg(LOG_DEBUG, "Sound: output kind %u selected", kind);
}

u32 SndSetKeyValue(u32 key, u32 value) {
    SndKeyValue* entry = SndFindKey(key);
    if (!entry) {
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
    LogMsg(LOG_DEBUG, "Sound: start with seed %u and output kind %u: no sound system in this build", seed,
           s_deviceKind);
}

void SndSetAppFocus(u32 focused) {
    LogMsg(LOG_DEBUG, "Sound: application focus %u", focused);
}

void SndShutdown() {
    LogMsg(LOG_DEBUG, "Sound: shutdown%s", s_started ? "" : " (not started)");
    s_started = false;
    s_deviceKind = 0;
    if (s_keys) {
        s_keys->~TArray<SndKeyValue>();
        FREE(s_keys);
        s_keys = nullptr;
    }
}
