// A fuzz target's input read as a stream of choices: bytes and little-endian words, 0 once it has
// run out.
#pragma once

#include "Base/Os/Types.h"

#include <cstddef>
#include <cstdint>

struct FuzzReader {
    const uint8_t* data;
    size_t         size;
    size_t         at = 0;

    bool More() const { return at < size; }
    u32  Byte() { return at < size ? data[at++] : 0; }
    u32  Word() {
        u32 v = 0;
        for (u32 i = 0; i < 4; ++i)
            v |= Byte() << (8 * i);
        return v;
    }
    // Small values most of the time, any word now and then.
    u32 Small(u32 range) {
        const u32 b = Byte();
        return b < 0xF0 ? b % range : Word();
    }
};
