// Arbitrary side streams as a later run reads them back: the first 4 input bytes are the file
// id, the rest is the stream (data, zero fill, trailer). A trailer that fits is followed by the
// decompression and check of its data, as the archive side does before a commit.
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Base/Rtl/Crc.h"
#include "Net/FileCli/FcArchive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4 || size > (1u << 20))
        return 0;
    const u32 fileId = (u32)data[0] | (u32)data[1] << 8 | (u32)data[2] << 16 | (u32)data[3] << 24;
    const u8* stream = data + 4;
    const u32 bytes = (u32)(size - 4);
    FcSideStream side;
    if (!FcSideStreamParse(stream, bytes, &side))
        return 0;
    ASSERT(side.dataBytes <= bytes && side.outputBytes && side.compressedBytes <= side.outputBytes);
    if (side.outputBytes > (4u << 20))
        return 0;  // the size fits but would only make the run slow
    const u32 compressed = side.compressedBytes ? side.compressedBytes : side.outputBytes;
    u8* out = FcUnpackFile(fileId, stream, compressed, side.outputBytes, side.checkValue, stream, side.dataBytes);
    if (out) {
        const u8 id[4] = {data[0], data[1], data[2], data[3]};
        ASSERT(CrcCompute(CrcCompute(0, out, side.outputBytes), id, 4) == side.checkValue);
        FREE(out);
    }
    return 0;
}
