#include "Engine/Map/Terrain/TrnHeightCodec.h"

#include <cstring>

bool TrnHeightDecodeBlock(TrnBitReader* reader, const TrnHuffmanDecoder& decoder, const TrnHeightChunkHeader& header,
                          u8* out, u32 rowBytes) {
    // A block takes at most BLOCK_BITS_MAX bits: with that many left, every check below holds.
    constexpr u64 BLOCK_BITS_MAX = 16 + 15 * (TRN_HEIGHT_MAX_LENGTH + 16);
    const bool    roomy          = reader->RealBitsLeft() > BLOCK_BITS_MAX;
    i32           c[16];
    if (!roomy && !reader->HasRealBits())
        return false;
    c[0] = header.b0 + (i32)reader->Read(header.w0);
    for (u32 k = 1; k < 16; ++k) {
        if (!roomy && !reader->HasRealBits())
            return false;
        const u32 symbol = decoder.Decode(reader);
        c[k] = symbol == TRN_HEIGHT_ESCAPE ? header.b1 + (i32)reader->Read(header.w1) : (i32)symbol - TRN_HEIGHT_SYMBOL_BIAS;
    }

    // Columns first (coefficient rows 0-3 of each column become tile rows), then rows; the
    // values stay far inside 32 bits (a coefficient is at most 17 bits).
    i32 t[16];
    for (u32 col = 0; col < 4; ++col) {
        const i32 c0 = c[col], c1 = c[4 + col], c2 = c[8 + col], c3 = c[12 + col];
        t[col]      = c0 - c1 - c2;
        t[4 + col]  = c0 - c1 + c2;
        t[8 + col]  = c0 + c1 - c3;
        t[12 + col] = c0 + c1 + c3;
    }
    for (u32 row = 0; row < 4; ++row) {
        const i32* r = t + 4 * row;
        const float h[4] = {(float)(r[0] - r[1] - r[2]), (float)(r[0] - r[1] + r[2]), (float)(r[0] + r[1] - r[3]),
                            (float)(r[0] + r[1] + r[3])};
        std::memcpy(out + row * rowBytes, h, sizeof(h));
    }
    return true;
}

bool TrnHeightDecodeChunk(TrnBitReader* reader, u8* out) {
    TrnHeightChunkHeader header;
    header.b0 = (i16)reader->Read(16);
    header.w0 = reader->Read(4) + 1;
    header.b1 = (i16)reader->Read(16);
    header.w1 = reader->Read(4) + 1;
    reader->Align();

    TrnHuffmanTable table;
    table.Init(TRN_HEIGHT_SYMBOLS, TRN_HEIGHT_MAX_LENGTH);
    if (!table.Read(reader, 8)) {
        table.Free();
        return false;
    }
    TrnHuffmanDecoder decoder;
    decoder.Build(&table);

    constexpr u32 rowBytes = CHUNK_SIZE * 4;
    bool          ok       = true;
    for (u32 block = 0; block < 64 && ok; ++block) {
        const u32 row = (block >> 3) * 4, col = (block & 7) * 4;
        ok = TrnHeightDecodeBlock(reader, decoder, header, out + row * rowBytes + col * 4, rowBytes);
    }
    reader->Align();
    decoder.Free();
    table.Free();
    return ok;
}

bool TrnHeightDecode(const TrnDims& dims, const u8** cursor, const u8* end, TArray<u8>* output) {
    ASSERT(cursor && output);
    ASSERT_MSG(dims.x % CHUNK_SIZE == 0, "dims.x % CHUNK_SIZE == 0");
    ASSERT_MSG(dims.y % CHUNK_SIZE == 0, "dims.y % CHUNK_SIZE == 0");
    ASSERT(*cursor <= end || !*cursor);

    const u32 chunks = (dims.x / CHUNK_SIZE) * (dims.y / CHUNK_SIZE);
    const u32 first  = output->Count();
    output->New(chunks * TRN_HEIGHT_CHUNK_BYTES);
    u8* heights = output->Ptr() + first;

    TrnBitReader reader;
    reader.Init(*cursor, *cursor ? (size_t)(end - *cursor) : 0);
    bool ok = true;
    for (u32 chunk = 0; chunk < chunks && ok; ++chunk)
        ok = TrnHeightDecodeChunk(&reader, heights + (size_t)chunk * TRN_HEIGHT_CHUNK_BYTES);
    reader.Align();
    // A last value that reaches past the end was read from the zeros beyond it: the stream is
    // short, and the cursor must not move past the end.
    if (!ok || reader.Overran()) {
        output->SetCount(first);
        return false;
    }
    *cursor += reader.BytesUsed();
    return true;
}
