/*
 * Keeps counters and timers in a vector of owned entries indexed by slot, where a null pointer
 * marks an empty slot. The running flag decides what an entry's time means, so reads of it go
 * through Elapsed. Set starts a timer, Stop freezes it at a value the caller supplies, and Resume
 * continues from that value.
 */
#include "Mission/MsnScore.h"

#include "Base/Rtl/Time.h"

namespace {

bool IsTimer(const MsnScoreEntry* entry) {
    return entry && (entry->flags & MSN_SCORE_FLAG_TIMER);
}

// Unsigned subtraction stays right when the millisecond clock wraps once: start 0xFFFFFFF0 and now
// 0x10 give 0x20.
u32 Elapsed(const MsnScoreEntry* entry) {
    return (entry->flags & MSN_SCORE_FLAG_RUNNING) ? TimeGetMs() - entry->time : entry->time;
}

}  // namespace

void MsnScore::Set(u32 slot, const MsnScoreFields& fields) {
    // Rounds up to whole blocks: slot 70 gives (70 / 64 + 1) * 64 = 128 slots.
    if (slot >= m_entries.size())
        m_entries.resize((slot / MSN_SCORE_GROW + 1) * MSN_SCORE_GROW);
    auto entry      = std::make_unique<MsnScoreEntry>();
    entry->flags    = fields.flags;
    entry->duration = fields.duration;
    entry->hasName  = fields.name != nullptr;
    entry->name     = fields.name ? fields.name : u"";
    entry->value    = fields.value;
    entry->hasText  = fields.text != nullptr;
    entry->text     = fields.text ? fields.text : u"";
    for (u32 i = 0; i < 3; ++i)
        entry->extra[i] = fields.extra[i];
    entry->time = 0;
    if (entry->flags & MSN_SCORE_FLAG_TIMER) {
        entry->flags |= MSN_SCORE_FLAG_RUNNING;
        entry->time = TimeGetMs();
    }
    // The slot's previous entry is freed here, so a pointer Get returned for it earlier no longer
    // holds.
    m_entries[slot] = std::move(entry);
}

void MsnScore::Remove(u32 slot) {
    if (slot < m_entries.size())
        m_entries[slot].reset();
}

void MsnScore::Clear() {
    m_entries.clear();
}

const MsnScoreEntry* MsnScore::Get(u32 slot) const {
    return slot < m_entries.size() ? m_entries[slot].get() : nullptr;
}

u32 MsnScore::GetTime(u32 slot) const {
    const MsnScoreEntry* entry = Get(slot);
    if (!IsTimer(entry))
        return 0;
    const u32 elapsed = Elapsed(entry);
    if (!entry->duration)
        return elapsed;
    // Comparing first keeps the unsigned difference from wrapping: duration 10000 with 3000
    // elapsed leaves 7000, and 10001 elapsed gives 0.
    return elapsed >= entry->duration ? 0 : entry->duration - elapsed;
}

u32 MsnScore::Resume(u32 slot) {
    MsnScoreEntry* entry = slot < m_entries.size() ? m_entries[slot].get() : nullptr;
    if (!IsTimer(entry))
        return 0;
    const u32 elapsed = Elapsed(entry);
    if (!(entry->flags & MSN_SCORE_FLAG_RUNNING)) {
        // Moves the start back by the time already counted: stopped at 5000 and resumed at clock
        // 20000, the start becomes 15000.
        entry->time = TimeGetMs() - elapsed;
        entry->flags |= MSN_SCORE_FLAG_RUNNING;
    }
    return elapsed;
}

void MsnScore::Stop(u32 slot, u32 elapsed) {
    MsnScoreEntry* entry = slot < m_entries.size() ? m_entries[slot].get() : nullptr;
    if (!entry || (entry->flags & (MSN_SCORE_FLAG_TIMER | MSN_SCORE_FLAG_RUNNING)) !=
                      (MSN_SCORE_FLAG_TIMER | MSN_SCORE_FLAG_RUNNING))
        return;
    entry->time = elapsed;
    entry->flags &= ~MSN_SCORE_FLAG_RUNNING;
}
