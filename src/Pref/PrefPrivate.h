// Shared by the preference module's files.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Upgrade.h"

// A cursor over stored bytes: every read checks what remains and fails instead of reading past.
struct PrefCursor {
    const u8* data;
    u32       size;
    u32       pos;

    u32  Remaining() const { return size - pos; }
    bool U8(u32* value) {
        if (Remaining() < 1)
            return false;
        *value = data[pos++];
        return true;
    }
    bool U16(u32* value) {
        if (Remaining() < 2)
            return false;
        *value = (u32)data[pos] | ((u32)data[pos + 1] << 8);
        pos += 2;
        return true;
    }
    bool Skip(u32 count) {
        if (Remaining() < count)
            return false;
        pos += count;
        return true;
    }
    bool Bytes(u32 count, const u8** out) {
        if (Remaining() < count)
            return false;
        *out = data + pos;
        pos += count;
        return true;
    }
};

inline void PrefPutU8(TArray<u8>* out, u32 value) {
    out->Add((u8)value);
}

inline void PrefPutU16(TArray<u8>* out, u32 value) {
    out->Add((u8)value);
    out->Add((u8)(value >> 8));
}

// The converters of a blob kind, indexed by the version each reads (account 1..7, character 2..4).
const UpgradeStepProc* PrefUpgradeSteps(u32 location);
