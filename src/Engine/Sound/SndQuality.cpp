/*
 * Holds a constant table with one row per quality index and an atomic index of the row in use, so
 * a change swaps whole rows and readers never see a mixture of two.
 */
#include "Engine/Sound/SndQuality.h"

#include "Base/Os/Err.h"

#include <atomic>

namespace {

const SndQualityRow s_qualityRows[SND_QUALITY_COUNT] = {
    {6, 80, 200, 100, 4, 1296.0f, 0.9702957f},
    {8, 60, 150, 50, 6, 900.0f, 0.9743701f},
    {10, 40, 100, 0, 8, 576.0f, 0.9781476f},
    {12, 30, 50, 0, 10, 324.0f, 0.9816272f},
    {14, 20, 25, 0, 12, 144.0f, 0.9848077f},
};

// Relaxed order is enough because the rows themselves never change.
std::atomic<u32> s_currentQuality{SND_QUALITY_DEFAULT};

}  // namespace

const SndQualityRow& SndGetQualityRow(u32 quality) {
    ASSERT(quality < SND_QUALITY_COUNT);
    return s_qualityRows[quality];
}

const SndQualityRow& SndGetCurrentQualityRow() {
    return s_qualityRows[s_currentQuality.load(std::memory_order_relaxed)];
}

void SndQualitySetCurrent(u32 quality) {
    ASSERT(quality < SND_QUALITY_COUNT);
    s_currentQuality.store(quality, std::memory_order_relaxed);
}
