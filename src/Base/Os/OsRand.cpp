#include "Base/Os/OsRand.h"

namespace {
u32 s_state = 1;
}

i32 OsRand() {
    s_state = s_state * 214013u + 2531011u;
    return (i32)((s_state >> 16) & 0x7FFF);
}

void OsRandSeed(u32 seed) {
    s_state = seed;
}
