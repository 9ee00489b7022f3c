// A disc's "CDROM.ini" is outside data: arbitrary bytes through the profile reader and into the
// disc loop's numbers (which disc, where it starts in the series, the percentage shown while it
// copies). Nothing may assert or read outside the input, and the percentage stays within 0..100.
#include "Base/Os/Err.h"
#include "Download/DnPrivate.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    const DnCdromInfo info = DnCdromParse((const char*)data, (u32)size);
    // The loop's rule for a disc it may copy: the series has bytes and the disc starts inside it.
    u64 start = 0;
    for (u32 disc = 1; disc <= 4; ++disc) {
        const bool usable = info.seriesBytes && start < info.seriesBytes;
        if (usable) {
            for (u64 done : {(u64)0, (u64)1, (u64)info.discBytes / 2, (u64)info.discBytes}) {
                const u32 percent = DnDiscPercent(done, info.discBytes, start, info.discBytes, info.seriesBytes);
                ASSERT(percent <= 100);
            }
        }
        start += info.discBytes;
    }
    return 0;
}
