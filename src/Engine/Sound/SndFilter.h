// SndFilter: the level filter. A chain of filters watches a sound's PCM while it is decoded and
// turns it into a smoothed loudness level, one value per block of about a millisecond, kept in a
// ring so that the level of the current play time can be read.
//
//   SndFilterCreate   a filter with one reference (type 0, the level meter)
//   SndFilter         Init, GetLevel, Process, Reset; SetStepBudget; the chain link; references
//
// One thread processes (the decoding one), one reads (the game thread): the ring's size and
// indices, the smoothed level and the has-data flag are atomics, and a ring value is published by
// the write index that follows it.
#pragma once

#include "Base/Os/Types.h"
#include "Engine/Sound/Mp3/SndWaveFormat.h"

#include <atomic>

constexpr u32 SND_FILTER_LEVEL      = 0;    // the only type
constexpr u32 SND_FILTER_READ_START = 200;  // read index after Reset, for rings larger than that
constexpr f32 SND_FILTER_RISE_MAX   = 0.00009f;
constexpr f32 SND_FILTER_FALL_MAX   = -0.00004f;
constexpr f32 SND_FILTER_LEVEL_MAX  = 0.4f;

class SndFilter {
public:
    SndFilter(const SndFilter&) = delete;
    SndFilter& operator=(const SndFilter&) = delete;

    // The slots in order: destroy, Init, GetLevel, Process, Reset.
    virtual ~SndFilter();
    // Copies the format, makes a zero-filled ring of entries levels and resets; asserts "wfx".
    virtual void Init(const SndWaveFormat* wfx, u32 entries);
    // With a step budget of 0 or before any Process: the smoothed level. Otherwise the ring value
    // at the read index (0 when the reader caught up with the writer), then the read index moves
    // on by at most the step budget, never past the write index.
    virtual void GetLevel(f32* level);
    // bytes of 16-bit samples (an odd last byte is ignored); any thread but one at a time.
    virtual void Process(const void* samples, u32 bytes);
    virtual void Reset();

    void SetStepBudget(u32 steps);  // on this filter and the rest of its chain
    void SetNext(SndFilter* next);  // the chain takes a reference to next
    SndFilter* Next() const { return m_next; }

    void AddRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
    void Release();  // the last reference destroys the filter and releases the rest of the chain

    static void* operator new(size_t bytes, const char* file = __builtin_FILE(), u32 line = __builtin_LINE());
    static void  operator delete(void* block);
    static void  operator delete(void* block, const char*, u32);

protected:
    SndFilter() = default;
    friend SndFilter* SndFilterCreate(u32 type);

private:
    SndWaveFormat     m_format{};
    std::atomic<u32>  m_entries{0};
    std::atomic<f32>* m_ring    = nullptr;
    std::atomic<u32>  m_stepBudget{0};
    SndFilter*        m_next = nullptr;
    std::atomic<u32>  m_readIndex{SND_FILTER_READ_START};
    std::atomic<u32>  m_writeIndex{0};
    u32               m_blockLength = 0;
    u32               m_blockSeen   = 0;
    f32               m_blockPeak   = 0;
    std::atomic<f32>  m_level{0};
    f32               m_velocity = 0;
    std::atomic<bool> m_hasData{false};
    std::atomic<i32>  m_refCount{1};
};

SndFilter* SndFilterCreate(u32 type);  // asserts "0" for a type other than SND_FILTER_LEVEL
// Process on every filter of the chain that starts at filter (null: nothing).
void SndFilterChainProcess(SndFilter* filter, const void* samples, u32 bytes);
void SndFilterChainInit(SndFilter* filter, const SndWaveFormat* wfx, u32 entries);
