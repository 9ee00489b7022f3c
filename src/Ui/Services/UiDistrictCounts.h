// District counts: how many districts of a map each district language has in a territory, asked
// of the authentication server, kept for a while and announced with
// UI_MSG_DISTRICT_COUNTS_UPDATED {map, territory}.
//
//   DistrictCountsContextCreate, DistrictCountsContextDestroy, DistrictCountsReset, DistrictCountsPurge
//   DistrictCountsGetState, DistrictCountsGetCount, DistrictCountsRequest
//   DistrictCountsNetProcs   the network calls (the network client's by default; tests record)
//
// An answer is fresh for 31 s; a purge drops answers more than 301 s old and records that never
// got one. The answer arrives as the network client's posted event 27 on the game thread; one
// that counts more than DISTRICT_COUNT_MAX districts of a language is logged (Error) and taken as
// a failed one.
// Game thread only.
#pragma once

#include "Base/Os/Types.h"

constexpr u32 DISTRICT_COUNT_LANGUAGES   = 11;
constexpr u32 DISTRICT_COUNT_MAX         = 0xFFF;  // districts of a language: the selector numbers them in 12 bits
constexpr u32 DISTRICT_COUNTS_FRESH_MS   = 31000;
constexpr u32 DISTRICT_COUNTS_MAX_AGE_MS = 300999;

// States of DistrictCountsGetState.
constexpr u32 DISTRICT_COUNTS_NONE    = 0;  // never asked (or nothing pending and no answer)
constexpr u32 DISTRICT_COUNTS_FRESH   = 1;  // asked and waiting, or answered less than 31 s ago
constexpr u32 DISTRICT_COUNTS_STALE   = 2;  // the answer is older: asking again sends a query

void DistrictCountsContextCreate();   // asserts "!DistrictCounts::s_context"; handles EVENT_POST
void DistrictCountsContextDestroy();  // asserts "DistrictCounts::s_context"
void DistrictCountsReset();           // every record freed
void DistrictCountsPurge();           // records answered more than 300999 ms ago, or never
u32  DistrictCountsGetState(u32 map, i32 territory);
// The stored count; asserts a record for the map and territory ("queryRecord") and
// "language < marrsize(DistrictCounts::QueryRecord, districtCounts)".
u32  DistrictCountsGetCount(u32 map, i32 territory, u32 language);
// Sends a query unless one is pending or the answer is fresh; logs in first when needed.
void DistrictCountsRequest(u32 map, i32 territory);

struct DistrictCountsNetProcs {
    u32 (*isLoggedIn)();
    u32 (*login)(const char16_t* accountName, const char16_t* password, const char16_t* characterName);
    void (*query)(u32 gameKind, u32 map, u32 territory);  // answered by posted event 27
};
// Replaces the table; unfilled entries are the network client's own calls.
void DistrictCountsSetNetProcs(const DistrictCountsNetProcs* procs);

// The posted answer (GC_EVENT_DISTRICT_COUNTS) as the network client lays it out.
struct DistrictCountsAnswer {
    u32 status;  // 0: answered
    u32 gameKind;
    u32 map;
    u32 territory;
    u32 total;
    u32 counts[DISTRICT_COUNT_LANGUAGES];
};
static_assert(sizeof(DistrictCountsAnswer) == 64);
