/*
 * Turns decoded 16-bit samples into a slowly moving loudness level that another thread reads at
 * its own pace. Init sizes the ring and the block length for a format; Process gathers the peak of
 * a block, moves the level towards it and writes the result to the ring; GetLevel takes one value
 * and moves its own index on. The write index is released after the value it covers, which lets
 * the reader run without a lock. Filters link into a reference-counted chain, and each one is
 * given the same samples.
 */
#include "Engine/Sound/SndFilter.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <cmath>
#include <cstring>
#include <new>

// Init allocates the ring as entries times the size of a float and builds atomics in it, so the
// two sizes must agree.
static_assert(sizeof(std::atomic<f32>) == sizeof(f32) && std::atomic<f32>::is_always_lock_free);

namespace {

// A ring of SND_FILTER_READ_START entries or fewer starts reading at its beginning: the first
// level shows once a block has arrived, instead of reading past the ring.
u32 SndFilterReadStart(u32 entries) {
    return entries > SND_FILTER_READ_START ? SND_FILTER_READ_START : 0;
}

}  // namespace

void* SndFilter::operator new(size_t bytes, const char* file, u32 line) {
    return MemAlloc((u32)bytes, 0, file, line);
}

void SndFilter::operator delete(void* block) {
    MemFree(block);
}

// Runs only if a constructor throws in a new expression that used the operator new above.
void SndFilter::operator delete(void* block, const char*, u32) {
    MemFree(block);
}

SndFilter::~SndFilter() {
    MemFree(m_ring);
    if (m_next)
        m_next->Release();
}

void SndFilter::Init(const SndWaveFormat* wfx, u32 entries) {
    ASSERT_MSG(wfx, "wfx");
    m_format = *wfx;
    // The ring is a float a byte of the sound; a size beyond what one block may hold is cut.
    if (entries > MAX_ALLOC / sizeof(f32))
        entries = MAX_ALLOC / sizeof(f32);
    // The sounds of a streaming entry share its filter, and each one's stream task initialises it
    // on the decode thread while the game thread reads the level of the others: a ring of the
    // same size (the entry's, always) is kept and cleared, so that the reader never holds a freed
    // one.
    if (entries != m_entries.load(std::memory_order_relaxed) || !m_ring) {
        MemFree(m_ring);
        // With 0 entries there is no ring: Process then skips the ring writes and updates only the
        // smoothed level.
        m_ring = entries ? (std::atomic<f32>*)ALLOC(entries * (u32)sizeof(f32)) : nullptr;
        for (u32 i = 0; i < entries; ++i)
            new (&m_ring[i]) std::atomic<f32>(0.0f);
        m_entries.store(entries, std::memory_order_relaxed);
    } else {
        for (u32 i = 0; i < entries; ++i)
            m_ring[i].store(0.0f, std::memory_order_relaxed);
    }
    m_writeIndex.store(0, std::memory_order_relaxed);
    Reset();
    // At 44100 Hz a block is 44 samples; below 1000 Hz the division gives 0, so one sample is the
    // least.
    m_blockLength = m_format.samplesPerSec / 1000;
    if (!m_blockLength)
        m_blockLength = 1;
    m_blockSeen = 0;
    m_blockPeak = 0;
}

void SndFilter::GetLevel(f32* level) {
    const u32 budget = m_stepBudget.load(std::memory_order_relaxed);
    if (!budget || !m_hasData.load(std::memory_order_acquire)) {
        *level = m_level.load(std::memory_order_relaxed);
        return;
    }
    // Pairs with the release store in Process: ring values written before this index are visible
    // once it is read.
    const u32 write   = m_writeIndex.load(std::memory_order_acquire);
    const u32 entries = m_entries.load(std::memory_order_relaxed);
    u32       read    = m_readIndex.load(std::memory_order_relaxed);
    if (read == write || read >= entries) {
        *level = 0;
        return;
    }
    *level = m_ring[read].load(std::memory_order_relaxed);
    // Levels stepped over are skipped, not averaged. With 1000 entries, read 995, write 3 and a
    // budget of 16, the index wraps to 0 and stops at 3 after 8 steps.
    for (u32 step = 0; step < budget && read != write; ++step)
        read = read + 1 == entries ? 0 : read + 1;
    m_readIndex.store(read, std::memory_order_relaxed);
}

void SndFilter::Process(const void* samples, u32 bytes) {
    const u8* at      = (const u8*)samples;
    f32       level   = m_level.load(std::memory_order_relaxed);
    u32       write   = m_writeIndex.load(std::memory_order_relaxed);
    const u32 entries = m_entries.load(std::memory_order_relaxed);
    for (u32 i = 0; i + 2 <= bytes; i += 2) {
        // A block is closed by the first sample after it, so one left open at the end of a call
        // carries on into the next.
        if (m_blockSeen == m_blockLength) {
            const f32 target = m_blockPeak / 32768.0f * 0.9f;
            // The change of speed that would land the level on the target in one block, limited so
            // that the level moves smoothly. From silence with a peak of 16384 the target is 0.45:
            // the level goes 0.00009, 0.00027, 0.00054 and reaches the 0.4 limit after 94 blocks.
            f32       change = target - level - m_velocity;
            if (change < SND_FILTER_FALL_MAX)
                change = SND_FILTER_FALL_MAX;
            if (change > SND_FILTER_RISE_MAX)
                change = SND_FILTER_RISE_MAX;
            m_velocity += change;
            level += m_velocity;
            // At either limit the speed is dropped too, or it would have to be worked off before
            // the level could turn back.
            if (level < 0) {
                level      = 0;
                m_velocity = 0;
            } else if (level > SND_FILTER_LEVEL_MAX) {
                level      = SND_FILTER_LEVEL_MAX;
                m_velocity = 0;
            }
            if (entries) {
                m_ring[write].store(level, std::memory_order_relaxed);
                write         = write + 1 == entries ? 0 : write + 1;
                m_writeIndex.store(write, std::memory_order_release);
            }
            m_blockSeen = 0;
            m_blockPeak = 0;
        }
        i16 sample;
        memcpy(&sample, at + i, sizeof(sample));
        ++m_blockSeen;
        const f32 magnitude = std::fabs((f32)sample);
        if (magnitude > m_blockPeak)
            m_blockPeak = magnitude;
    }
    m_level.store(level, std::memory_order_relaxed);
    m_hasData.store(true, std::memory_order_release);
}

void SndFilter::Reset() {
    m_readIndex.store(SndFilterReadStart(m_entries.load(std::memory_order_relaxed)), std::memory_order_relaxed);
}

void SndFilter::SetStepBudget(u32 steps) {
    for (SndFilter* filter = this; filter; filter = filter->m_next)
        filter->m_stepBudget.store(steps, std::memory_order_relaxed);
}

void SndFilter::SetNext(SndFilter* next) {
    // The new reference is taken first, so setting the filter that is already linked cannot
    // destroy it.
    if (next)
        next->AddRef();
    if (m_next)
        m_next->Release();
    m_next = next;
}

void SndFilter::Release() {
    const i32 before = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    ASSERT_MSG(before > 0, "prevCount");
    if (before == 1)
        delete this;
}

SndFilter* SndFilterCreate(u32 type) {
    ASSERT_MSG(type == SND_FILTER_LEVEL, "0");
    SndFilter* filter = new SndFilter;
    // With no ring yet this moves the read index from its initial 200 to 0; Init sets it again for
    // the real size.
    filter->Reset();
    return filter;
}

void SndFilterChainProcess(SndFilter* filter, const void* samples, u32 bytes) {
    for (; filter; filter = filter->Next())
        filter->Process(samples, bytes);
}

void SndFilterChainInit(SndFilter* filter, const SndWaveFormat* wfx, u32 entries) {
    for (; filter; filter = filter->Next())
        filter->Init(wfx, entries);
}
