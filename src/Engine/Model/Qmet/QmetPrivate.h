// Helpers the material file's reader and its effect builder share.
#pragma once

#include "Base/Os/Types.h"

#include <cstring>

// The little-endian 32-bit word at a byte offset of a block (the caller has checked the bounds).
inline u32 QmetWord(const u8* data, u64 at) {
    u32 value;
    std::memcpy(&value, data + at, 4);
    return value;
}
