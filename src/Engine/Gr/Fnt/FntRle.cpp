// Glyph streams: nibbles low half first; a header of three numbers and a type nibble, then runs
// until width x height pixels are covered.
#include "Engine/Gr/Fnt/Fnt.h"

#include "Base/Os/Err.h"

#include <algorithm>
#include <cstring>

namespace {

// A number of one to four nibbles: below 8 it stands alone; else (n & 7) + 8 * a when the next
// nibble a is below 15, else (n & 7) + 8 * b + 128 * c from two more.
template <class NextNibble>
u32 FntDecodeNumber(NextNibble next) {
    // Two nibbles reach 7 + 8 * 14 = 119, four reach 7 + 120 + 1920 = 2047. For example 12, 2 is 4
    // + 16 = 20, and 8, 15, 15, 0 is 120.
    const u32 n = next();
    if (n < 8)
        return n;
    const u32 a = next();
    if (a < 15)
        return (n & 7) + 8 * a;
    // b and c are read in separate statements because the order of two calls within one expression
    // is not fixed.
    const u32 b = next();
    const u32 c = next();
    return (n & 7) + 8 * b + 128 * c;
}

}  // namespace

// Coverage for the level nibbles of type 1 streams. Only nibbles 0 and 15, the two ends of the
// table, are followed by a run length.
const u8 FNT_LEVEL[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

// The position counts half bytes and is not checked against an end, so outside data must pass
// FntRleCheck before it is read here.
u32 FntRle::Nibble() {
    const u8 byte = m_data[m_nibble >> 1];
    const u32 n   = (m_nibble & 1) ? (u32)(byte >> 4) : (u32)(byte & 0xF);
    ++m_nibble;
    return n;
}

// Nibbles 0 to 14 mean 1 to 15 pixels. A 15 means 16 plus further nibbles, up to and including the
// first that is not 15: 15, 15, 4 is 16 + 15 + 4 = 35, and 15, 0 is 16.
u32 FntRle::RunLength() {
    u32 length = Nibble() + 1;
    if (length == 16) {
        for (;;) {
            const u32 more = Nibble();
            length += more;
            if (more != 15)
                break;
        }
    }
    return length;
}

// Loads the next run at m_nibble. For type 1 it sets the coverage too; for the two-level types the
// caller must have flipped m_coverage beforehand.
void FntRle::ReadRun() {
    if (m_rleType == 1) {
        const u32 level = Nibble();
        m_coverage      = FNT_LEVEL[level];
        m_spanCount     = (level == 0 || level == 15) ? RunLength() : 1;
    } else {
        m_spanCount = RunLength();
    }
    ASSERT_MSG(m_remaining >= m_spanCount, "m_remaining >= m_spanCount");
}

void FntRle::Begin(const void* stream) {
    // The header with the position in a local: every glyph drawn begins here.
    const u8* data   = static_cast<const u8*>(stream);
    u32       nibble = 0;
    auto      next   = [&] {
        const u8 byte = data[nibble >> 1];
        return (nibble++ & 1) ? (u32)(byte >> 4) : (u32)(byte & 0xF);
    };
    m_data      = data;
    m_top       = FntDecodeNumber(next);
    // Width and height are stored less one, so a glyph has at least one pixel and the ReadRun at
    // the end of Begin has a run to read.
    m_width     = FntDecodeNumber(next) + 1;
    m_height    = FntDecodeNumber(next) + 1;
    m_rleType   = next();
    // ReadRun continues from the member position, so the local one is stored before it is called.
    m_nibble    = nibble;
    m_remaining = m_width * m_height;
    if (m_rleType != 0 && m_rleType != 15)
        ASSERT_MSG(m_rleType == 0x1, "m_rleType == 0x1");
    // Two-level runs alternate, starting with 0 (type 0) or 255 (type 15).
    m_coverage  = m_rleType == 15 ? 255 : 0;
    m_spanCount = 0;
    ReadRun();
}

u32 FntRle::NextPixel() {
    if (!m_remaining)
        return 0;
    ASSERT_MSG(m_spanCount, "m_spanCount");
    const u32 coverage = m_coverage;
    --m_spanCount;
    --m_remaining;
    // The next run is loaded as soon as this one is used up, but not after the last pixel. So
    // m_spanCount is nonzero while pixels remain, and m_nibble stops right behind the stream's
    // last run.
    if (!m_spanCount && m_remaining) {
        if (m_rleType != 1)
            m_coverage ^= 255;
        ReadRun();
    }
    return coverage;
}

// Hands out what is left of the current run, which is less than the coded length if NextPixel or
// Skip has taken part of it. It must not be called once m_remaining is 0, as there is no run left
// to give.
u32 FntRle::NextRun(u32* count) {
    ASSERT_MSG(m_spanCount, "m_spanCount");
    ASSERT_MSG(m_remaining >= m_spanCount, "m_remaining >= m_spanCount");
    const u32 coverage = m_coverage;
    *count             = m_spanCount;
    m_remaining -= m_spanCount;
    m_spanCount = 0;
    if (m_remaining) {
        if (m_rleType != 1)
            m_coverage ^= 255;
        ReadRun();
    }
    return coverage;
}

void FntRle::Skip(u32 advance) {
    // ~0u stands for everything that is left, which brings the position to the end of the stream.
    if (advance == ~0u)
        advance = m_remaining;
    ASSERT_MSG(advance <= m_remaining, "advance <= m_remaining");
    while (advance) {
        // A run that is used up exactly goes through NextRun instead, so that the following run is
        // loaded and its coverage set.
        if (advance < m_spanCount) {
            m_spanCount -= advance;
            m_remaining -= advance;
            return;
        }
        u32 count;
        NextRun(&count);
        advance -= count;
    }
}

// A stream does not store its own length, so the runs are decoded to find where they end. For
// sound data only; FntRleCheck gives the length of outside data.
u32 FntRleLength(const void* stream) {
    FntRle rle;
    rle.Begin(stream);
    rle.Skip(~0u);
    return rle.EndPos();
}

// ---- The whole check of outside data --------------------------------------------------------------

namespace {

// A bounded reader for outside data. A read past the end clears ok for good and yields 0, a value
// that ends both a number and a run length, so no loop goes on after a failure.
struct Checker {
    const u8* data;
    u32       nibbles;  // available
    u32       pos = 0;
    bool      ok  = true;

    u32 Nibble() {
        if (pos >= nibbles) {
            ok = false;
            return 0;
        }
        const u8 byte = data[pos >> 1];
        const u32 n   = (pos & 1) ? (u32)(byte >> 4) : (u32)(byte & 0xF);
        ++pos;
        return n;
    }
    u32 Number() {
        return FntDecodeNumber([this] { return Nibble(); });
    }
    // Run lengths are capped at what is left to cover, so that a long chain of 15s ends early.
    u32 RunLength(u32 remaining) {
        u32 length = Nibble() + 1;
        if (length == 16) {
            for (;;) {
                const u32 more = Nibble();
                length += more;
                // Stopping above remaining also keeps length from overflowing: it can pass
                // remaining by a few pixels at most, and FntRleCheck then rejects the stream.
                if (!ok || more != 15 || length > remaining)
                    break;
            }
        }
        return length;
    }
};

}  // namespace

// Returns the length in bytes of the stream at data, or 0 if it is broken. Bytes behind the stream
// are no error, so a caller can step through streams laid end to end.
u32 FntRleCheck(const void* data, u32 bytes) {
    // The upper limit keeps bytes * 2, the count of nibbles, within 32 bits.
    if (!data || !bytes || bytes > 0x7FFFFFFF)
        return 0;
    Checker c{static_cast<const u8*>(data), bytes * 2};
    c.Number();  // top
    const u32 width  = c.Number() + 1;
    const u32 height = c.Number() + 1;
    const u32 type   = c.Nibble();
    if (!c.ok || (type != 0 && type != 1 && type != 15))
        return 0;
    // Decoded numbers stop at 2047, so the product is at most 2048 * 2048 and cannot overflow.
    u32 remaining = width * height;
    while (remaining && c.ok) {
        u32 length = 1;
        if (type == 1) {
            const u32 level = c.Nibble();
            if (level == 0 || level == 15)
                length = c.RunLength(remaining);
        } else {
            length = c.RunLength(remaining);
        }
        if (!c.ok || length > remaining)
            return 0;
        remaining -= length;
    }
    // Rounds up to whole bytes, since the next stream starts on a byte: 7 nibbles take 4 bytes.
    return c.ok ? (c.pos + 1) / 2 : 0;
}

// Adds the pixel count of each coverage value to hist without clearing it, so the caller sets the
// starting counts and can sum several blocks. The streams must lie end to end from data to term
// and be sound.
void FntHistBuild(u32 hist[256], const void* data, const void* term) {
    const u8* compressed     = static_cast<const u8*>(data);
    const u8* compressedTerm = static_cast<const u8*>(term);
    while (compressed < compressedTerm) {
        FntRle rle;
        rle.Begin(compressed);
        while (rle.m_remaining) {
            u32 count;
            const u32 coverage = rle.NextRun(&count);
            hist[coverage] += count;
        }
        compressed += rle.EndPos();
    }
    ASSERT_MSG(compressed <= compressedTerm, "compressed <= compressedTerm");
}

// The blit reads the runs itself, with the reader's state in locals: it is the inner loop of
// drawing text. Runs are followed by their row and column; rows above and columns outside
// the buffer are passed over, rows below it are never read.
void FntGlyphBlit(u8* dest, u32 pitch, u32 w, u32 h, const void* stream, i32 x, i32 y) {
    FntRle rle;
    rle.Begin(stream);
    FntGlyphBlit(dest, pitch, w, h, rle, x, y);
}

// Merges the glyph into dest by the greater coverage, so overlapping glyphs do not erase each
// other. The reader is copied into locals and left as it was, so one that has been begun can be
// drawn repeatedly. It must stand at its first run, because rows and columns are counted from
// there.
void FntGlyphBlit(u8* dest, u32 pitch, u32 w, u32 h, const FntRle& rle, i32 x, i32 y) {
    ASSERT_MSG(rle.m_remaining == rle.m_width * rle.m_height, "a stream at its first run");
    const i32 gw       = (i32)rle.m_width;
    const i32 top      = y + (i32)rle.m_top;
    // Clip limits in the glyph's own rows and columns, ends exclusive. With top -2 drawing starts
    // at row 2; with x -3 and a width of 10 in a wide buffer, columns 3 to 9 are drawn.
    const i32 firstRow = std::max(0, -top);
    const i32 lastRow  = std::min((i32)rle.m_height, (i32)h - top);
    const i32 c0       = std::max(0, -x);
    const i32 c1       = std::min(gw, (i32)w - x);
    if (c0 >= c1 || firstRow >= lastRow)
        return;
    const u8* data      = rle.m_data;
    u32       nibble    = rle.m_nibble;
    auto      next      = [&] {
        const u8 byte = data[nibble >> 1];
        return (nibble++ & 1) ? (u32)(byte >> 4) : (u32)(byte & 0xF);
    };
    auto runLength = [&] {
        u32 length = next() + 1;
        if (length == 16) {
            for (;;) {
                const u32 more = next();
                length += more;
                if (more != 15)
                    break;
            }
        }
        return length;
    };
    const bool levels    = rle.m_rleType == 1;
    u32        coverage  = rle.m_coverage;
    u32        span      = rle.m_spanCount;
    u32        remaining = rle.m_remaining;
    auto       nextRun   = [&] {
        if (levels) {
            const u32 level = next();
            coverage        = FNT_LEVEL[level];
            span            = (level == 0 || level == 15) ? runLength() : 1;
        } else {
            coverage ^= 255;
            span = runLength();
        }
        ASSERT_MSG(remaining >= span, "m_remaining >= m_spanCount");
    };
    if (firstRow == 0 && lastRow == (i32)rle.m_height && c0 == 0 && c1 == gw) {
        // The whole glyph lies inside the buffer: runs go along its rows without clipping.
        const size_t skip   = pitch - (u32)gw;
        // This branch implies that top and x are not negative, so the casts keep their values.
        size_t       at     = (size_t)top * pitch + (size_t)x;
        size_t       rowEnd = at + (size_t)gw;
        for (;;) {
            remaining -= span;
            if (span == 1) {
                dest[at] = std::max<u8>(dest[at], (u8)coverage);
                if (++at == rowEnd) {
                    at += skip;
                    rowEnd = at + (size_t)gw;
                }
            } else {
                for (u32 left = span; left;) {
                    // Cuts the run at row ends: from column 7 of a glyph 10 wide, a run of 15 is
                    // written as 3, 10 and 2 pixels.
                    const u32 piece = std::min<u32>(left, (u32)(rowEnd - at));
                    if (coverage)
                        for (u32 i = 0; i < piece; ++i)
                            dest[at + i] = std::max<u8>(dest[at + i], (u8)coverage);
                    at += piece;
                    left -= piece;
                    if (at == rowEnd) {
                        at += skip;
                        rowEnd = at + (size_t)gw;
                    }
                }
            }
            // Tested before nextRun, since behind the last run there is nothing of this glyph to
            // read.
            if (!remaining)
                return;
            nextRun();
        }
    }
    i32 row = 0, col = 0;
    for (;;) {
        remaining -= span;
        // Clear runs write nothing, but the position below must still move past them.
        if (coverage) {
            // The run from (row, col), over as many rows as it reaches.
            i32 r = row, c = col;
            for (u32 left = span; left;) {
                const u32 piece = std::min<u32>(left, (u32)(gw - c));
                if (r >= firstRow) {
                    if (r >= lastRow)
                        break;
                    // A piece wholly outside the columns gives a >= b and draws nothing. Since a
                    // is at least -x, the index x + i is never negative.
                    const i32 a = std::max(c, c0), b = std::min(c + (i32)piece, c1);
                    u8*       out = dest + (size_t)(top + r) * pitch;
                    for (i32 i = a; i < b; ++i)
                        out[x + i] = std::max<u8>(out[x + i], (u8)coverage);
                }
                left -= piece;
                c += (i32)piece;
                if (c == gw) {
                    c = 0;
                    ++r;
                }
            }
        }
        // Moves to where the next run starts: column 7 plus 15 in a glyph 10 wide is 22, so two
        // rows down at column 2.
        col += (i32)span;
        while (col >= gw) {
            col -= gw;
            ++row;
        }
        if (!remaining || row >= lastRow)
            return;
        nextRun();
    }
}
