// Map data records from arbitrary bytes. The first byte picks the stage; the rest is a layer.
// Raw and Bloated: the layer is walked with MsChunkReadAny and MsChunkSkip, each record that
// lies wholly within the buffer is written again with MsChunkWrite, its body and
// MsChunkSetLength, and the copy must equal the bytes walked; every read stays inside the
// buffer, and a failed read leaves the cursor where the contract says. Stripped: every byte is
// a tag read by MsChunkReadAny, and MsChunkRead agrees with it.
#include "Engine/Map/Services/MsChunk.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void WalkSized(u32 stage, const u8* begin, const u8* end) {
    TArray<u8>  copy;
    const u8*   cursor = begin;
    const u8*   walked = begin;
    while (cursor < end) {
        const u8* at = cursor;
        u32       tag = 0, bytes = 0;
        if (!MsChunkReadAny(stage, &cursor, end, &tag, &bytes)) {
            // Fewer than five bytes: the cursor stays; a body past the end: it moved past the
            // envelope only.
            if ((size_t)(end - at) < MS_CHUNK_HEADER_BYTES ? cursor != at : cursor != at + MS_CHUNK_HEADER_BYTES)
                std::abort();
            break;
        }
        if (cursor != at + MS_CHUNK_HEADER_BYTES || tag > 255 || bytes > (size_t)(end - cursor))
            std::abort();

        // The tagged read sees the same record, and a wrong tag is refused after the envelope.
        const u8* again = at;
        u32       againBytes = 0;
        if (!MsChunkRead(stage, &again, end, tag, &againBytes) || again != cursor || againBytes != bytes)
            std::abort();
        again = at;
        if (MsChunkRead(stage, &again, end, (tag + 1) & 255, nullptr) || again != cursor)
            std::abort();

        const u8* skipped = at;
        if (!MsChunkSkip(stage, &skipped, end) || skipped != cursor + bytes)
            std::abort();

        u32 lengthOffset = 0;
        MsChunkWrite(stage, tag, 0, &lengthOffset, &copy);
        copy.Append(cursor, bytes);
        MsChunkSetLength(stage, lengthOffset, &copy);
        cursor += bytes;
        walked = cursor;
    }
    const size_t length = (size_t)(walked - begin);
    if (copy.Count() != length || (length && std::memcmp(copy.Ptr(), begin, length)))
        std::abort();
}

void WalkStripped(const u8* begin, const u8* end) {
    const u8* cursor = begin;
    while (cursor < end) {
        const u8* at = cursor;
        u32       tag = 0;
        if (!MsChunkReadAny(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr) || cursor != at + 1 || tag != *at)
            std::abort();
        const u8* again = at;
        if (!MsChunkRead(MAP_STAGE_STRIP, &again, end, *at, nullptr) || again != cursor)
            std::abort();
    }
    u32 tag = 0;
    if (MsChunkReadAny(MAP_STAGE_STRIP, &cursor, end, &tag, nullptr) || cursor != end)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    const u32       stage = data[0] % 3;
    // A copy of exactly the layer's bytes, so that a read past the end is seen by the sanitizer.
    std::vector<u8> layer(data + 1, data + size);
    const u8*       begin = layer.data();
    const u8*       end = begin + layer.size();
    if (stage == MAP_STAGE_STRIP)
        WalkStripped(begin, end);
    else
        WalkSized(stage, begin, end);
    return 0;
}
