/*
 * Keeps the score history of the teams and answers queries over it. The two setters check a
 * message's counts first and leave everything untouched on a mismatch. Then they walk the set bits
 * of teamBits from the lowest up and take three values per sample from one flat array, so the
 * values must be laid out in that order. Both change the module held by the character context,
 * where m_timeSliceCount doubles as the number of the slice accepted next.
 */
#include "Char/Cli/ChCliScore.h"

#include "Base/Os/Err.h"
#include "Char/Cli/ChCliContext.h"

#include <bit>

namespace {

constexpr u32 MSG_SET_ALL = 0xc1, MSG_ADD_SLICE = 0xc2;
constexpr u32 SAMPLE_CHUNK = 21;

ChCliScoreModule& ScoreModule() {
    return ChCliGetContext()->score;
}

// Creates the history on first use. Teams skipped on the way get one too, without samples: with 2
// teams held, asking for team 5 sets up 2 to 5.
TArray<CharCliScoreSample>& Team(ChCliScoreModule& module, u32 team) {
    const u32 count = module.teams.Count();
    if (team >= count) {
        module.teams.GrowTo(team, true);
        for (u32 i = count; i <= team; ++i)
            module.teams[i].SetChunk(SAMPLE_CHUNK);
    }
    return module.teams[team];
}

}  // namespace

void ChCliScoreModule::Reset() {
    for (TArray<CharCliScoreSample>& samples : teams)
        TArray<CharCliScoreSample>::DestructElements(&samples, 1);
    teams.SetCount(0);
    m_timeSliceCount = 0;
}

void CharCliScoreSetAll(u32 sliceCount, u32 teamBits, u32 valueCount, const u32* values) {
    // Without teams no value bounds the count, and the next slice grows a history to it.
    if (sliceCount > CHAR_SCORE_SLICES_MAX) {
        ChCliDrop(MSG_SET_ALL, "slice count above the history limit", sliceCount);
        return;
    }
    // Teams 0 and 2 (teamBits 5) with 10 slices need 2 * 10 * 3 = 60 values.
    const u64 needed = (u64)std::popcount(teamBits) * sliceCount * CHAR_SCORE_VALUES;
    if (needed != valueCount) {
        ChCliDrop(MSG_SET_ALL, "scoreDataCurr == scoreData + scoreCount (value count)", valueCount);
        return;
    }
    ChCliScoreModule& module = ScoreModule();
    // Teams the message does not name stay empty, so CharCliScoreNextTeam skips them.
    for (TArray<CharCliScoreSample>& samples : module.teams)
        samples.SetCount(0);
    const u32* next = values;
    // Each round clears the lowest set bit: 0b101 visits team 0, then team 2.
    for (u32 bits = teamBits; bits; bits &= bits - 1) {
        TArray<CharCliScoreSample>& samples = Team(module, (u32)std::countr_zero(bits));
        samples.SetCount(sliceCount);
        for (CharCliScoreSample& sample : samples) {
            for (u32& v : sample.value)
                v = *next++;
        }
    }
    ASSERT_MSG(next == values + valueCount, "scoreDataCurr == scoreData + scoreCount");
    module.m_timeSliceCount = sliceCount;
}

void CharCliScoreAddSlice(u32 slice, u32 teamBits, u32 valueCount, const u32* values) {
    ChCliScoreModule& module = ScoreModule();
    if (slice != module.m_timeSliceCount) {
        ChCliDrop(MSG_ADD_SLICE, "timeSlice == m_timeSliceCount", slice);
        return;
    }
    if (slice >= CHAR_SCORE_SLICES_MAX) {
        ChCliDrop(MSG_ADD_SLICE, "slice beyond the history limit", slice);
        return;
    }
    if ((u64)std::popcount(teamBits) * CHAR_SCORE_VALUES != valueCount) {
        ChCliDrop(MSG_ADD_SLICE, "scoreDataCurr == scoreData + scoreCount (value count)", valueCount);
        return;
    }
    const u32* next = values;
    for (u32 bits = teamBits; bits; bits &= bits - 1) {
        TArray<CharCliScoreSample>& samples = Team(module, (u32)std::countr_zero(bits));
        const u32 count = samples.Count();
        // A team absent from earlier slices is grown up to this index, so that a sample's index
        // stays its time slice.
        if (count <= slice)
            samples.GrowTo(slice, true);
        for (u32& v : samples[slice].value)
            v = *next++;
    }
    ASSERT_MSG(next == values + valueCount, "scoreDataCurr == scoreData + scoreCount");
    ++module.m_timeSliceCount;
}

u32 CharCliScoreNextTeam(u32* cursor) {
    const ChCliScoreModule& module = ScoreModule();
    // The cursor is the next index to look at, so an enumeration starts with it at 0.
    while (*cursor < module.teams.Count()) {
        const u32 team = (*cursor)++;
        if (module.teams[team].Count())
            return team;
    }
    return 0;
}

void CharCliScoreGetColumn(u32 team, u32 column, TArray<u32>* out) {
    ASSERT_MSG(column < CHAR_SCORE_VALUES, "column < 3");
    const ChCliScoreModule& module = ScoreModule();
    // An unknown team appends nothing and leaves out as it was.
    if (team >= module.teams.Count())
        return;
    for (const CharCliScoreSample& sample : module.teams[team])
        out->Add(sample.value[column]);
}

u32 CharCliScoreGetSliceCount() {
    return ScoreModule().m_timeSliceCount;
}
