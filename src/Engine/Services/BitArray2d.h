// Rows of 32-bit words that grow together: the agents keep one bit field per row. The first row
// is the object itself; further rows hang off it in a chain. One thread at a time.
//
//   CBitArray2d::GetRow    the words of a row (a missing row asserts "array")
//   CBitArray2d::AddRows   makes sure a number of rows follow the first, as long as the first
//   CBitArray2d::Grow      makes every row long enough to hold a word index
//   CBitArray2d::NextRow   walks the rows with a caller-kept cursor
#pragma once

#include "Base/Os/Types.h"
#include "Base/Rtl/Array.h"

class CBitArray2d {
public:
    CBitArray2d() = default;
    ~CBitArray2d();
    CBitArray2d(const CBitArray2d&) = delete;
    CBitArray2d& operator=(const CBitArray2d&) = delete;

    TArray<u32>& GetRow(u32 row);              // follows the chain row times
    void         AddRows(u32 count);           // new rows get the first row's length, zeroed
    void         Grow(u32 wordIndex);          // rows shorter than wordIndex + 1 words grow, zeroed
    // With a null cursor: the first row (the cursor then names it); else the row after the
    // cursor, or null at the end (the cursor is null again, so the next call starts over).
    TArray<u32>* NextRow(CBitArray2d** cursor);
    u32          RowCount() const;

private:
    TArray<u32>  m_words{64};
    CBitArray2d* m_next = nullptr;
};
