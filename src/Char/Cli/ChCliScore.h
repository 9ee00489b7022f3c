// Score history of a match: per team one sample of three values per time slice.
//
//   CharCliScoreSetAll    every history replaced (0xc1)
//   CharCliScoreAddSlice  the next time slice (0xc2)
//   CharCliScoreNextTeam  the teams that hold samples
//   CharCliScoreGetColumn one value of every sample of a team
//
// A message whose value count does not match its team bits and slices, whose slice is not the
// next one, or that would make a history longer than CHAR_SCORE_SLICES_MAX slices, is dropped
// with one Error line before anything changes. Game thread only.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

constexpr u32 CHAR_SCORE_VALUES = 3;           // values of a sample
constexpr u32 CHAR_SCORE_SLICES_MAX = 0x10000;  // time slices of a history

struct CharCliScoreSample {
    u32 value[CHAR_SCORE_VALUES];
};

struct ChCliScoreModule {
    ChCliScoreModule() = default;
    ~ChCliScoreModule() { Reset(); }
    ChCliScoreModule(const ChCliScoreModule&) = delete;
    ChCliScoreModule& operator=(const ChCliScoreModule&) = delete;
    void Reset();

    TArray<TArray<CharCliScoreSample>> teams{16};  // index = team number; samples grow by 21
    u32                                m_timeSliceCount = 0;
};

void CharCliScoreSetAll(u32 sliceCount, u32 teamBits, u32 valueCount, const u32* values);   // 0xc1
void CharCliScoreAddSlice(u32 slice, u32 teamBits, u32 valueCount, const u32* values);      // 0xc2
u32  CharCliScoreNextTeam(u32* cursor);  // the next team with samples, cursor moved past it; 0 at the end
void CharCliScoreGetColumn(u32 team, u32 column, TArray<u32>* out);  // appends, in slice order
u32  CharCliScoreGetSliceCount();
