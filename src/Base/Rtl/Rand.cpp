#include "Base/Rtl/Rand.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Prop.h"

namespace {

// The default context's record: stored by the registrar, never freed, not drawn from here.
RandContext s_defaultRand = {RAND_DEFAULT_SEED_A, 0, 0, 0};

void* RandContextCreate() {
    auto* context = (RandContext*)MemAlloc(sizeof(RandContext), 0, __FILE__, __LINE__);
    context->seedA = context->stateA = RAND_DEFAULT_SEED_A;
    context->seedB = context->stateB = RAND_DEFAULT_SEED_B;
    return context;
}

void RandContextFree(void* value) {
    if (value != &s_defaultRand)
        MemFree(value);
}

// Kept in this file so that every program drawing numbers links the slot's registration.
struct CRandSlotRegistrar {
    CRandSlotRegistrar() {
        PropRegisterSlot(PROP_SLOT_RANDOM, RandContextCreate);
        PropRegisterSlotFree(PROP_SLOT_RANDOM, RandContextFree);
        s_defaultRand.seedB = RAND_DEFAULT_SEED_B;
        s_defaultRand.stateA = s_defaultRand.seedA;
        s_defaultRand.stateB = s_defaultRand.seedB;
        PropSetSlot(PROP_SLOT_RANDOM, &s_defaultRand);
    }
} s_randSlotRegistrar;

RandContext* RandContextOwn() {
    PropContext* prop = PropContextGet();
    RandContext* context = prop ? (RandContext*)prop->slot[PROP_SLOT_RANDOM] : nullptr;
    ASSERT(context);
    return context;
}

constexpr u32 CRANDOM_MODULUS = 0x7FFFFFFF;  // 2^31 - 1
constexpr u32 CRANDOM_MULTIPLIER = 48271;
constexpr u32 CRANDOM_Q = 44488;  // CRANDOM_MODULUS / CRANDOM_MULTIPLIER (Schrage)

}  // namespace

void RandSeed(u32 seedA, u32 seedB) {
    RandContext* context = RandContextOwn();
    context->seedA = seedA ? seedA : RAND_DEFAULT_SEED_A;
    context->seedB = seedB ? seedB : RAND_DEFAULT_SEED_B;
    context->stateA = context->seedA;
    context->stateB = context->seedB;
}

u32 RandUnsigned() {
    RandContext* context = RandContextOwn();
    u32 b = 36969 * (context->stateB & 0xFFFF) + (context->stateB >> 16);
    u32 a = 18000 * (context->stateA & 0xFFFF) + (context->stateA >> 16);
    // A zero state would stay zero for ever; the default constant restarts it, not the seed.
    context->stateB = b ? b : RAND_DEFAULT_SEED_B;
    context->stateA = a ? a : RAND_DEFAULT_SEED_A;
    return (context->stateB << 16) + context->stateA;
}

u32 RandRange(u32 lo, u32 hi) {
    return lo + RandUnsigned() % (hi - lo);
}

float RandFloat() {
    return (float)RandUnsigned() * 0x1p-32f;
}

float RandFloatRange(float lo, float hi) {
    return lo + RandFloat() * (hi - lo);
}

void CRandom::Seed(u32 seed) {
    m_seed = m_state = seed ? seed : RAND_CRANDOM_DEFAULT_SEED;
}

u32 CRandom::Next() {
    u32 k = m_state / CRANDOM_Q;
    u32 x = CRANDOM_MULTIPLIER * m_state - k * CRANDOM_MODULUS;
    // Schrage's sum turned negative: the sequence adds 2^31, not the modulus, and decoration
    // placed from these numbers depends on that.
    if ((i32)x < 0)
        x += 0x80000000u;
    if (x == 0)
        x = RAND_CRANDOM_DEFAULT_SEED;
    m_state = x;
    return x;
}

float CRandom::NextFloat() {
    return (float)Next() * 0x1p-31f;
}

u32 CRandom::NextRange(u32 lo, u32 hi) {
    return lo + Next() % (hi - lo + 1);
}
