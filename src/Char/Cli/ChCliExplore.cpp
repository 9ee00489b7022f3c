// The explored-map grid: the run-length coded download and the incremental marking.
#include "Base/Rtl/Log.h"
#include "Char/Cli/ChCliChallenge.h"
#include "Char/Cli/ChCliContext.h"
#include "Const/ConstUiMsgIds.h"

#include <algorithm>
#include <cstring>

namespace {

// The grid is coded in bands of 16 rows. With a width that is a multiple of 32, a band fills x / 2
// whole words, so no two blocks share a word.
constexpr u32 BLOCK_ROWS = 16;
constexpr u32 MSG_MAP_INIT_DATA = 0x8a;
constexpr u32 MSG_MAP_INIT_BEGIN = 0x8b;
constexpr u32 MSG_MAP_EXPLORE = 0x8c;

// Emits bits of one block into its words: a word is stored when its 32nd bit is emitted.
struct BlockWriter {
    u32* words;     // the block's first word
    u32  areaBits;  // x * 16, a multiple of 32
    u32  bit = 0;   // bits emitted
    u32  word = 0;  // the word being filled

    bool Full() const { return bit >= areaBits; }
    void Emit(u32 count, u32 value) {
        // Bits beyond the block's area are discarded, so an overlong run can't write into the next
        // block.
        while (count && bit < areaBits) {
            const u32 offset = bit & 31;
            // Each step stops at the nearest of the run's end, the word's end and the area's end.
            // A run of 40 from bit 20 is taken as 12, then 28.
            const u32 take = std::min({count, 32 - offset, areaBits - bit});
            // A shift by 32 is undefined for a 32-bit value, hence the separate case for a full
            // word.
            if (value)
                word |= (take == 32 ? 0xFFFFFFFFu : ((1u << take) - 1)) << offset;
            bit += take;
            count -= take;
            if (!(bit & 31)) {
                words[(bit >> 5) - 1] = word;
                word = 0;
            }
        }
    }
};

// Clears the transfer state only; the last decoded map in mapBits and mapDims stays.
void FreeDownload(ChCliContext* context) {
    context->accumMapInitData.Free();
    context->accumMapInitOffset = 0;
    context->accumMapInitDims[0] = context->accumMapInitDims[1] = 0;
    context->accumMapInitStarted = false;
}

// Publishes the dimensions, sizes the grid and decodes into it, then releases the download, which
// also allows the next one to begin.
void RunDecode(ChCliContext* context) {
    const u32 x = context->accumMapInitDims[0], y = context->accumMapInitDims[1];
    context->mapDims[0] = x;
    context->mapDims[1] = y;
    const u32 words = (u32)((u64)x * y / 32);
    context->mapBits.SetCount(words);
    ChCliExploreDecode(x, y, context->accumMapInitData.Ptr(), context->accumMapInitData.Count(),
                       context->mapBits.Ptr());
    FreeDownload(context);
}

void MarkSpan(ChCliContext* context, u32 col0, u32 row, u32 count) {
    // Computed in 64 bits from the row-major position. At width 64, column 3 of row 2 is bit 131:
    // word 4, bit 3.
    const u64 first = (u64)col0 + (u64)row * context->mapDims[0];
    for (u32 i = 0; i < count; ++i) {
        const u64 bit = first + i;
        context->mapBits[(u32)(bit >> 5)] |= 1u << (bit & 31);
    }
}

}  // namespace

// Returns the broken rule as text for the drop message, or null when the size is usable. The
// product is 64-bit so that huge dimensions can't wrap below the limit.
const char* ChCliExploreCheckDims(u32 x, u32 y) {
    if (!x || x % 32)
        return "!(context->accumMapInitDims.x % (8 * sizeof(unsigned)))";
    if (!y)
        return "grid without rows";
    if ((u64)x * y > CHAR_EXPLORE_MAX_BITS)
        return "grid above 2^27 bits";
    return nullptr;
}

// A 64 by 32 grid has two blocks of at most 2 + 1025 bytes, so 2054 in all.
u64 ChCliExploreMaxBytes(u32 x, u32 y) {
    // Every byte of a run but a first run's first emits at least one bit, so a block needs at
    // most one byte more than its area's bits, and its length field holds at most 0xFFFF.
    const u64 block = std::min<u64>(0xFFFF, (u64)x * BLOCK_ROWS + 1);
    return (u64)(y / BLOCK_ROWS) * (2 + block);
}

void ChCliExploreDecode(u32 x, u32 y, const u8* data, u32 size, u32* words) {
    // Cleared first because blocks that are absent or end early write nothing for their remaining
    // words; rows after the last full band of 16 stay zero too.
    std::memset(words, 0, (size_t)((u64)x * y / 32) * 4);
    const u32 blocks = y / BLOCK_ROWS;
    u32 at = 0;
    for (u32 i = 0; i < blocks && size - at >= 2; ++i) {
        const u32 length = data[at] | (u32)data[at + 1] << 8;
        at += 2;
        // The end is clamped to the data, so at never passes size and the unsigned size - at can't
        // wrap.
        const u32 end = (u32)std::min<u64>((u64)at + length, size);
        BlockWriter writer{words + (size_t)((u64)x * i / 2), x * BLOCK_ROWS};
        u32 value = 0;
        bool first = true;
        u32 p = at;
        while (p < end && !writer.Full()) {
            // Runs alternate between 0 and 1, starting with 0. The first may be empty, so it is
            // stored as is; later ones are stored less one. Bytes 5, 255, 3 mean 5 zeros, then 1 +
            // 255 + 3 = 259 ones.
            u32 run = first ? 0 : 1;
            for (;;) {
                const u8 byte = data[p++];
                run += byte;
                if (byte != 255 || p == end)
                    break;
            }
            writer.Emit(run, value);
            value ^= 1;
            first = false;
        }
        // Continues at the stated end even if the area filled up sooner, which keeps the next
        // length field aligned.
        at = end;
    }
}

void CharCliMapInitBegin(const u32 dims[2], u32 size) {
    ChCliContext* context = ChCliGetContext();
    if (context->accumMapInitStarted) {
        ChCliDrop(MSG_MAP_INIT_BEGIN, "a download is already in progress", size);
        return;
    }
    if (const char* rule = ChCliExploreCheckDims(dims[0], dims[1])) {
        ChCliDrop(MSG_MAP_INIT_BEGIN, rule, dims[0]);
        return;
    }
    // Checked before allocating, so the announced size can't reserve more than the grid could
    // need.
    if (size > ChCliExploreMaxBytes(dims[0], dims[1])) {
        ChCliDrop(MSG_MAP_INIT_BEGIN, "download larger than the grid's blocks can use", size);
        return;
    }
    context->accumMapInitDims[0] = dims[0];
    context->accumMapInitDims[1] = dims[1];
    context->accumMapInitData.SetAlloc(size, size);
    context->accumMapInitOffset = 0;
    context->accumMapInitStarted = true;
    // With nothing to wait for, the empty grid is decoded at once.
    if (!size)
        RunDecode(context);
}

void CharCliMapInitData(u32 count, const u32* words) {
    ChCliContext* context = ChCliGetContext();
    if (!context->accumMapInitStarted) {
        ChCliDrop(MSG_MAP_INIT_DATA, "context->accumMapInitOffset < context->accumMapInitData.Count()", count);
        return;
    }
    const u32 size = context->accumMapInitData.Count();
    // Data comes in whole words, so the last one may carry padding: with 10 bytes expected, 3
    // words supply 12 and 10 are copied.
    const u32 bytes = (u32)std::min<u64>((u64)count * 4, size - context->accumMapInitOffset);
    if (bytes)
        std::memcpy(context->accumMapInitData.Ptr() + context->accumMapInitOffset, words, bytes);
    context->accumMapInitOffset += bytes;
    if (context->accumMapInitOffset == size)
        RunDecode(context);
}

// Marks the cell and its neighbours, up to 3 by 3, clipped at the edges. Without a decoded map the
// call does nothing.
void CharCliMapExplore(const u32 cell[2]) {
    ChCliContext* context = ChCliGetContext();
    if (!context->mapBits.Count())
        return;
    const u32 x = context->mapDims[0], y = context->mapDims[1];
    const u32 col = cell[0], row = cell[1];
    if (col >= x || row >= y) {
        ChCliDrop(MSG_MAP_EXPLORE, "y < context->mapDims.y", col >= x ? col : row);
        return;
    }
    const u32 c0 = col ? col - 1 : 0;
    // Column 0 gives start 0 and count 2; the last column x - 1 gives start x - 2 and again count
    // 2.
    const u32 count = (u32)std::min<u64>((u64)col + 2, x) - c0;
    // At the top or bottom edge the clamped row is the cell's own row, marked twice without
    // effect.
    MarkSpan(context, c0, row ? row - 1 : 0, count);
    MarkSpan(context, c0, row, count);
    MarkSpan(context, c0, std::min(row + 1, y - 1), count);
    ChCliBroadcast(UI_MSG_EXPLORED_MAP_CHANGED, nullptr);
}

const TArray<u32>& CharCliGetExploredMap() {
    return ChCliGetContext()->mapBits;
}

const u32* CharCliGetMapDims() {
    return ChCliGetContext()->mapDims;
}

void ChCliExploreAbandon(ChCliContext* context) {
    FreeDownload(context);
}
