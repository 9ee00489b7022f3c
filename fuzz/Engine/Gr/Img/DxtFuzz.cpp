// DXT blocks from outside data (texture files): any bytes decode in every format without
// fault, every kernel set decodes and encodes them alike, and the re-encoded block decodes.
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgDxtKernel.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <cstring>

// The first byte picks the format and the rest is walked as consecutive compressed blocks. The
// generic kernels decode each block once; those pixels are the reference for each supported kernel
// set's decode and the input to its encode. Any mismatch traps, which ends the run as a crash.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1 << 16))
        return 0;
    const u32 format = GR_FORMAT_DXT1 + data[0] % 8;
    u32 alphaEnc, colorMode;
    if (!ImgDxtGetModes(format, &alphaEnc, &colorMode))
        __builtin_trap();
    const u32 blockBytes = ImgDxtBlockBytes(alphaEnc, colorMode);
    // A tail shorter than a block is skipped: with 8-byte blocks and size 20, blocks start at 1
    // and 9, and bytes 17 to 19 go unused.
    for (size_t at = 1; at + blockBytes <= size; at += blockBytes) {
        u8 block[16];
        std::memcpy(block, data + at, blockBytes);
        u32 pixels[16];
        DxtDecodeBlockIsa(DXT_ISA_GENERIC, pixels, block, alphaEnc, colorMode);
        u32 words[4], count = 0;
        for (u32 isa = 0; isa < DXT_ISAS; ++isa) {
            if (!DxtIsaSupported((DxtIsa)isa))
                continue;
            u32 other[16];
            DxtDecodeBlockIsa((DxtIsa)isa, other, block, alphaEnc, colorMode);
            if (std::memcmp(pixels, other, sizeof(other)))
                __builtin_trap();
            u32 work[16], out[4], outCount;
            // The encoder gets its own copy, so pixels stays intact as the reference for the next
            // kernel set.
            std::memcpy(work, pixels, sizeof(work));
            DxtEncodeBlockIsa((DxtIsa)isa, out, &outCount, work, alphaEnc, colorMode);
            if (outCount * 4 != blockBytes)
                __builtin_trap();
            if (isa == DXT_ISA_GENERIC) {
                // These words become the reference encoding; later sets are compared over count
                // words only, two for an 8-byte block.
                std::memcpy(words, out, sizeof(out));
                count = outCount;
            } else if (std::memcmp(words, out, count * 4)) {
                __builtin_trap();
            }
        }
        u32 again[16];
        ImgDxtDecodeBlock(again, words, alphaEnc, colorMode);
    }
    return 0;
}
