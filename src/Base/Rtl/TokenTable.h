// Token table: a fixed set of wide strings mapped to integer tokens, recognised ignoring ASCII
// case either at a cursor in running text or as a whole text.
//
//   CTokenTable::Build   fills the table once from {text, token} pairs
//   CTokenTable::Match   the table string that begins the text at a cursor; moves the cursor
//   CTokenTable::Lookup  the table string equal to a whole text
//   CTokenTable::SlotCount  size of the hash table
//
// The texts are not copied: the build list's strings must outlive the table. After the build
// any thread may read the table without a lock.
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

class CTokenTable {
public:
    struct Entry {
        const char16_t* text;
        s32             token;
    };

    // Asserts a non-empty list without empty strings. Where one string is a prefix of another,
    // the one built first wins in Match. O(count) expected.
    void Build(u32 count, const Entry* entries);
    // True, the token and the cursor moved past the string when the text at the cursor begins
    // with a table string; else false, token -1 and the cursor unchanged. No word boundary needed.
    bool Match(const char16_t** cursor, s32* token) const;
    bool Match(char16_t** cursor, s32* token) const {
        return Match(const_cast<const char16_t**>(cursor), token);
    }
    // True and the token when the whole text equals a table string; else false and token -1.
    bool Lookup(const char16_t* text, s32* token) const;
    u32  SlotCount() const { return m_entries.Count(); }  // the smallest power of two of at least twice the strings

private:
    struct Slot {
        const char16_t* text;  // null: empty slot
        s32             token;
        u32             hash;
        u32             length;
    };

    // First slot of the probe that satisfies equal(slot), or null at the first empty slot.
    template <typename Equal>
    const Slot* Probe(u32 hash, Equal&& equal) const;

    TArray<Slot> m_entries;
    u32          m_mask = 0;        // slot count - 1; the slot count is a power of two
    u32          m_hashLength = 0;  // length of the shortest string: the hashed prefix
};
