// Arbitrary bytes as an MPEG audio stream: Mp3Open and Mp3DecodeFrame never fail a check or read
// outside the input, with destinations from a few bytes to a whole frame (the first input byte
// picks the size). Decoding goes on past frames that yield nothing, so that frames after a
// damaged or skipped one run with what it left in the reservoir and the filter bank.
#include "Engine/Sound/Mp3/Mp3Api.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = (Mp3Start(), true);
    (void)started;
    static const uint32_t sizes[8] = {0, 1, 1000, 1152, 2303, 2304, 4607, MP3_FRAME_PCM_BYTES};
    const uint32_t        dstBytes = size ? sizes[data[0] & 7] : MP3_FRAME_PCM_BYTES;
    auto                  mp       = std::make_unique<Mp3Decoder>();
    if (!Mp3Open(mp.get(), data, (uint32_t)size, nullptr))
        return 0;
    std::vector<uint8_t> out(MP3_FRAME_PCM_BYTES);
    for (uint32_t calls = 0; calls < 64; ++calls) {  // enough frames for every path; more repeat them
        void*          dst    = out.data();
        uint32_t       left   = dstBytes;
        const uint32_t before = mp->m_resume;
        const int      r      = Mp3DecodeFrame(mp.get(), &dst, &left);
        if (r == 0 && mp->m_resume == before)
            break;  // the end: nothing more was read
    }
    return 0;
}
