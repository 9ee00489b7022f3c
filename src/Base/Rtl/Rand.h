// Random generators.
//
//   RandContext      the context generator, slot PROP_SLOT_RANDOM of every property context
//   RandSeed, RandUnsigned, RandRange, RandFloat, RandFloatRange   draw from it
//   CRandom          stand-alone minimal-standard generator (48271 modulo 2^31 - 1)
//
// The context generator is per event context so that a played-back recording, which replays
// the context's clock and thereby its seed, draws the same numbers. CRandom serves sequences
// that must follow from a given seed alone (map decoration, shuffles).
#pragma once

#include "Base/Os/Types.h"

constexpr u32 RAND_DEFAULT_SEED_A = 0x1F123BB5;
constexpr u32 RAND_DEFAULT_SEED_B = 0x159A55E5;
constexpr u32 RAND_CRANDOM_DEFAULT_SEED = 123459876;

struct RandContext {
    u32 seedA;   // the seeds last given
    u32 seedB;
    u32 stateA;  // the two multiply-with-carry states
    u32 stateB;
};

// All five use slot 0 of the thread's own property context and assert "context" when
// the thread has none or its slot 0 is empty.
void  RandSeed(u32 seedA, u32 seedB);  // 0 selects the default seed of that half
u32   RandUnsigned();                  // the next 32-bit value
u32   RandRange(u32 lo, u32 hi);       // in [lo, hi); hi > lo is the caller's duty
float RandFloat();                     // in [0, 1]: values within 128 of 2^32 round to 1.0
float RandFloatRange(float lo, float hi);  // lo + RandFloat() x (hi - lo)

// Unseeded (all zero) until Seed: its first Next then yields 123459876. The exact sequence
// decides where map decoration stands.
class CRandom {
public:
    void  Seed(u32 seed);             // 0 selects 123459876
    u32   Next();                     // the next state, 1 to 2^31 - 1
    float NextFloat();                // Next() x 2^-31, in [0, 1]
    u32   NextRange(u32 lo, u32 hi);  // in [lo, hi]; hi - lo < 2^32 - 1 is the caller's duty

private:
    u32 m_seed = 0;
    u32 m_state = 0;
};
static_assert(sizeof(CRandom) == 8);
