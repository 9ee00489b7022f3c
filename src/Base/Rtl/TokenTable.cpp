/*
 * Keeps the strings in an open-addressed hash table with linear probing. Hashes cover only as many
 * units as the shortest string has, because Match cannot know how long the word at its cursor is;
 * Build therefore finds that length before it hashes anything. Match and Lookup share Probe and
 * differ in the comparison they hand it: over the stored length, or over the whole text.
 */
#include "Base/Rtl/TokenTable.h"

#include "Base/Os/Err.h"
#include "Base/Rtl/Str.h"

#include <cstring>

void CTokenTable::Build(u32 count, const Entry* entries) {
    ASSERT(count);
    ASSERT(count <= 0x40000000);
    // At least twice as many slots as strings, so that every probe ends at an empty slot soon.
    u32 slots = 1;
    // Five strings need at least 10 slots and get 16. The limit on count keeps 2 * count within 32
    // bits.
    while (slots < 2 * count)
        slots *= 2;
    m_mask = slots - 1;

    m_hashLength = 0xFFFFFFFF;
    for (u32 i = 0; i < count; ++i) {
        u32 length = StrLen(entries[i].text);
        if (length < m_hashLength)
            m_hashLength = length;
    }
    ASSERT(m_hashLength);

    m_entries.SetCount(slots, __FILE__, __LINE__);
    std::memset((void*)m_entries.Ptr(), 0, slots * sizeof(Slot));
    for (u32 i = 0; i < count; ++i) {
        u32 hash = StrHashI(entries[i].text, m_hashLength);
        u32 index = hash & m_mask;
        while (m_entries[index].text)
            index = (index + 1) & m_mask;
        Slot& slot = m_entries[index];
        slot.text = entries[i].text;
        slot.token = entries[i].token;
        slot.hash = hash;
        slot.length = StrLen(entries[i].text);
    }
}

template <typename Equal>
const CTokenTable::Slot* CTokenTable::Probe(u32 hash, Equal&& equal) const {
    if (!m_entries.Count())
        return nullptr;
    const Slot* slots = m_entries.Ptr();
    for (u32 index = hash & m_mask;; index = (index + 1) & m_mask) {
        const Slot& slot = slots[index];
        if (!slot.text)
            return nullptr;
        // Strings sharing the hashed prefix have equal hashes, so the full comparison decides; the
        // hash test merely spares most needless comparisons.
        if (slot.hash == hash && equal(slot))
            return &slot;
    }
}

bool CTokenTable::Match(const char16_t** cursor, s32* token) const {
    const char16_t* text = *cursor;
    const Slot* found = Probe(StrHashI(text, m_hashLength),
                              [text](const Slot& slot) { return !StrCmpI(slot.text, text, slot.length); });
    if (!found) {
        *token = -1;
        return false;
    }
    *cursor = text + found->length;
    *token = found->token;
    return true;
}

bool CTokenTable::Lookup(const char16_t* text, s32* token) const {
    const Slot* found = Probe(StrHashI(text, m_hashLength), [text](const Slot& slot) { return !StrCmpI(slot.text, text); });
    *token = found ? found->token : -1;
    return found != nullptr;
}
