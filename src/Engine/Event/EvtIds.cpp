/*
 * Holds the payload size of each record id, indexed by the id itself, so entry order matters: id
 * 13 gives 16.
 */
#include "Engine/Event/EvtIds.h"

constexpr u32 VAR = EVENT_SIZE_VARIABLE;

const u32 s_sizeof[EVENT_RECORD_IDS] = {
    4,   4,   4,   12,  VAR, 4,   0,   16,  0,   0,    // 0-9
    8,   4,   4,   16,  8,   8,   VAR, 0,   VAR, 12,   // 10-19
    12,  VAR, 0,   12,  VAR, 4,   12,  12,  0,   24,   // 20-29
    24,  0,   24,  24,  24,  8,   VAR, 0,   0,   8,    // 30-39
    0,   8,   0,   20,  20,  20,  4,   8,               // 40-47
};
