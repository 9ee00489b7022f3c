/*
 * Draws pseudo-random numbers by stepping one shared state; seed 1 first yields 41.
 */
#include "Base/Os/OsRand.h"

namespace {
u32 s_randState = 1;
}

i32 OsRand() {
    s_randState = s_randState * 214013u + 2531011u;
    return (i32)((s_randState >> 16) & 0x7FFF);
}

void OsRandSeed(u32 seed) {
    s_randState = seed;
}
