// What the start-up update's tests share: the ids of the file table the peer serves and of the
// first file and base it lists, the event binding of the test thread, and the start handler of
// the game context they drive (which has nothing to do).
#pragma once

#include "Engine/Event/Event.h"

namespace dntest {

constexpr u32 TABLE_FILE  = 0x4100;
constexpr u32 TEST_WORKER = 0x7002;
constexpr u32 FIRST_BASE  = 30000;
constexpr u32 FIRST_FILE  = 0x6000;

inline void OnStart(const EventInfo*, const void*) {}

}  // namespace dntest
