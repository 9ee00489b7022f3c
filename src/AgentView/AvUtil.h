// Sequence and action point queries of the agent views, the sequence fallback table and the
// views' formatted logging.
//
//   AvUtilGetActionPoint, AvUtilGetActionPoints   a model's action points of a key
//   AvSeqFind, AvSeqGetDuration, AvSeqGetEventTime  which sequence of a key, its length, an event's time
//   AvSeqKey                                       the sequence key of a base number and a letter
//   AvSeqGetFallback                               the base to try at attempt 1 or 2
//   AvLogf, AvLogAgentf                            diagnostic lines of the views
//   AvUtilShutdown                                 frees the scratch array (agent view shutdown)
//
// The fallback table is built, and its model fallbacks handed to the model service, at static
// initialisation. Game thread only: the action point queries share one scratch array.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/MathVec.h"
#include "Engine/Model/Model.h"

constexpr u32 SEQ_FALLBACKS      = 2;  // attempts 0, 1 and 2
constexpr u32 AV_SEQ_ROWS        = 57;
constexpr u32 AV_SEQ_NONE        = 0xFFFFFFFF;
constexpr u32 AV_SEQ_LETTERS     = 8;  // "bhwsutpd": the letters of the model fallbacks

struct AvSeqFallbackRow {
    u32 base;
    u32 fallback1;      // AV_SEQ_NONE: none
    u32 fallback2;
    u32 modelFallback;  // the key the model service plays when a model lacks this base
};

// The first action point of key (true), or (0, 0, 0) and false when the model has none.
bool AvUtilGetActionPoint(HModel model, u32 key, Vec3* out);
// The first count points of key (true); false, out unchanged, when fewer exist.
bool AvUtilGetActionPoints(HModel model, u32 key, u32 count, Vec3* out);
void AvUtilShutdown();

// The sequence index to play for key: -1 without one; variant 0 picks at random, variant n the
// (n - 1)th modulo the key's count.
i32   AvSeqFind(HModel model, u32 key, u32 variant);
float AvSeqGetDuration(HModel model, i32 index);               // 1.0 for index -1
float AvSeqGetEventTime(HModel model, i32 index, u32 eventKind);  // +infinity when none
// 23 x base + letter code - 0x20000000, wrapping; letter a lower-case letter.
u32 AvSeqKey(u32 base, char letter);
// attempt 0: base; 1 and 2: the row's fallback or AV_SEQ_NONE. Asserts "attempt <= SEQ_FALLBACKS".
u32 AvSeqGetFallback(u32 base, u32 attempt);

void AvLogf(u32 severity, const char16_t* format, ...);
// Logs "<name>: <message>" (text 1864 with the coded name and the message) once decoded.
void AvLogAgentf(u32 severity, const char16_t* codedName, const char16_t* format, ...);

// For tests: the lookup table over other rows (null: the program's rows again), and the rows.
void                    AvSeqSetFallbackRowsForTest(const AvSeqFallbackRow* rows, u32 count);
const AvSeqFallbackRow* AvSeqGetFallbackRows(u32* count);
u32                     AvSeqGetFallbackSlotCount();
