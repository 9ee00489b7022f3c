/*
 * Packs rows of bits into run bytes and back, row by row, so no run crosses into the next row. The
 * encoder hands each finished run to CRunOutput, which enforces the capacity; the decoder feeds
 * runs to a bit writer set up afresh per row.
 */
#include "Engine/Map/Terrain/TrnShadowCodec.h"

#include "Base/Os/Err.h"
#include "Engine/Map/Terrain/TrnBitStore.h"

namespace {

struct CRunOutput {
    u8* cursor;
    u8* end;

    void Put(u8 byte) {
        if (cursor < end)
            *cursor++ = byte;
    }
    // A run of r equal bits: bytes 255 (254 bits each, no flip) while r is 255 or more, then r.
    void PutRun(u32 run) {
        ASSERT(run);
        // A run of 300 becomes 255, 46 and one of 255 becomes 255, 1; the last byte is 1 to 254,
        // so it always flips the value.
        while (run >= 255) {
            Put(255);
            run -= 254;
        }
        Put((u8)run);
    }
};

}  // namespace

bool TrnShadowEncode(const u8* plane, u32 width, u32 rowStride, u32 rowCount, u32 capacity, u8* output, u32* written) {
    ASSERT(width);
    ASSERT(rowStride >= (width + 7) / 8);
    ASSERT(written && (output || !capacity));
    CRunOutput out{output, output + capacity};
    for (u32 row = 0; row < rowCount; ++row) {
        const u8* bits = plane + (size_t)row * rowStride;
        u32       value = (bits[0] >> 7) & 1;
        // The decoder starts every row at 0, so a row beginning with 1 needs an empty run first:
        // 11100000 gives 0, 3, 5.
        if (value)
            out.Put(0);
        u32 run = 0;
        for (u32 i = 0; i < width; ++i) {
            const u32 bit = (bits[i >> 3] >> (7 - (i & 7))) & 1;
            if (bit == value) {
                ++run;
                continue;
            }
            out.PutRun(run);
            value = bit;
            run   = 1;
        }
        out.PutRun(run);
    }
    *written = (u32)(out.cursor - output);
    return true;
}

bool TrnShadowDecode(u32 inputSize, const u8* input, u8* plane, u32 width, u32 rowStride, u32 rowCount) {
    ASSERT(width);
    ASSERT(rowStride >= (width + 7) / 8);
    ASSERT(input || !inputSize);
    const u8* cursor = input;
    const u8* end    = input + inputSize;
    for (u32 row = 0; row < rowCount; ++row) {
        TrnBitWriter writer;
        writer.Init(plane + (size_t)row * rowStride, (width + 7) / 8);
        u32 value = 0;
        u32 sum   = 0;
        while (sum < width && cursor < end) {
            const u32 v    = *cursor++;
            const u32 bits = v == 255 ? 254 : v;
            sum += bits;
            // Runs past the row's end go to the writer, which drops what does not fit.
            for (u32 left = bits; left;) {
                // Pieces of at most 31 bits keep the shift defined; 254 bits take eight pieces of
                // 31 and one of 6.
                const u32 n = left < 31 ? left : 31;
                writer.Write(n, value ? (1u << n) - 1 : 0);
                left -= n;
            }
            if (v != 255)
                value ^= 1;
        }
        writer.Flush();
        // Covers both overshoot and exhausted input; the rows written so far stay in plane.
        if (sum != width)
            return false;
    }
    return true;
}
