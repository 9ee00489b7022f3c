// Stored stream trailers: reading them defensively, since they come from the disk.
#include "Base/Rtl/Exe/StreamTrailer.h"

#include "Base/Compress/Decompress.h"
#include "Base/Os/Err.h"

namespace {

u32 ReadU16(const u8* p) {
    return (u32)p[0] | ((u32)p[1] << 8);
}

// Assembling the value byte by byte gives the same little-endian result on any host and lets
// records start at any alignment.
u32 ReadU32(const u8* p) {
    return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24);
}

}  // namespace

void StreamTrailerWrite(u8* dst, u32 uncompressedBytes) {
    // The size goes in the low half and the type in the high half, so the low-byte-first loop
    // emits 08 00 01 80, then the uncompressed size.
    const u32 words[2] = {STREAM_TRAILER_SIZE_BYTES | (STREAM_TRAILER_TYPE_SIZE << 16), uncompressedBytes};
    for (u32 i = 0; i < 8; ++i)
        dst[i] = (u8)(words[i / 4] >> (8 * (i % 4)));
}

u32 StreamTrailerExamine(const u8* stored, u32 storedBytes, u32 trailerBytes, u32* payloadBytes,
                         u32* uncompressedBytes) {
    *payloadBytes      = 0;
    *uncompressedBytes = 0;
    // Checked first because the unsigned subtraction below would wrap and put the record pointer
    // far outside the buffer.
    if (trailerBytes > storedBytes)
        return STREAM_FORM_CORRUPT;

    const u32 payload = storedBytes - trailerBytes;
    const u8* record  = stored + payload;
    u32       left    = trailerBytes;
    bool      sized   = false;
    u32       size    = 0;
    while (left >= STREAM_TRAILER_HEADER_BYTES) {
        const u32 recordBytes = ReadU16(record);
        const u32 type        = ReadU16(record + 2);
        // A record shorter than its own header would never advance the walk.
        if (recordBytes < STREAM_TRAILER_HEADER_BYTES || recordBytes > left)
            return STREAM_FORM_CORRUPT;
        // Tested before the must-understand bit, which 0x8001 also carries. The exact length check
        // keeps the four-byte read at offset 4 inside the record; if size records repeat, the last
        // one wins.
        if (type == STREAM_TRAILER_TYPE_SIZE) {
            if (recordBytes != STREAM_TRAILER_SIZE_BYTES)
                return STREAM_FORM_CORRUPT;
            sized = true;
            size  = ReadU32(record + 4);
        } else if (type & STREAM_TRAILER_TYPE_MUST) {
            return STREAM_FORM_CORRUPT;
        }
        record += recordBytes;
        left -= recordBytes;
    }
    // One to three bytes too short for a header remain, as with a 10-byte trailer after its 8-byte
    // record.
    if (left)
        return STREAM_FORM_CORRUPT;

    // An empty trailer also ends here, with all stored bytes as payload.
    if (!sized) {
        *payloadBytes = payload;
        return STREAM_FORM_PLAIN;
    }
    // The compressed form never exceeds the data; a larger payload cannot be a valid stream.
    if (size > STREAM_TRAILER_MAX_BYTES || size < payload)
        return STREAM_FORM_CORRUPT;
    *payloadBytes      = payload;
    *uncompressedBytes = size;
    return STREAM_FORM_COMPRESSED;
}

bool StreamTrailerDecode(u8* out, u32 outBytes, const u8* payload, u32 payloadBytes) {
    if (payloadBytes > outBytes)
        return false;
    return CmpDecompress(out, outBytes, payload, payloadBytes, nullptr, 0);
}
