/*
 * Keeps a chain of equally growing word rows, with this object as row 0 and owner of the rest.
 * Lookups, growth and counting walk the chain from here.
 */
#include "Engine/Services/BitArray2d.h"

#include "Base/Os/Err.h"

CBitArray2d::~CBitArray2d() {
    // Iteratively, so a long chain does not recurse once per row.
    CBitArray2d* row = m_next;
    m_next           = nullptr;
    while (row) {
        CBitArray2d* next = row->m_next;
        // Unlinked first, so the row's own destructor finds no chain to delete.
        row->m_next       = nullptr;
        delete row;
        row = next;
    }
}

TArray<u32>& CBitArray2d::GetRow(u32 row) {
    CBitArray2d* array = this;
    while (row--) {
        array = array->m_next;
        ASSERT(array);
    }
    return array->m_words;
}

// Rows already there count: with one following row, a count of 3 adds two.
void CBitArray2d::AddRows(u32 count) {
    const u32    words = m_words.Count();
    CBitArray2d* last  = this;
    for (u32 i = 0; i < count; ++i) {
        if (!last->m_next) {
            CBitArray2d* row = new CBitArray2d;
            // GrowTo takes the last index, and words - 1 would wrap at zero.
            if (words)
                row->m_words.GrowTo(words - 1, true);
            last->m_next = row;
        }
        last = last->m_next;
    }
}

void CBitArray2d::Grow(u32 wordIndex) {
    for (CBitArray2d* row = this; row; row = row->m_next)
        row->m_words.GrowTo(wordIndex, true);
}

TArray<u32>* CBitArray2d::NextRow(CBitArray2d** cursor) {
    *cursor = *cursor ? (*cursor)->m_next : this;
    return *cursor ? &(*cursor)->m_words : nullptr;
}

u32 CBitArray2d::RowCount() const {
    u32 count = 0;
    for (const CBitArray2d* row = this; row; row = row->m_next)
        ++count;
    return count;
}
