// Sequences of the explored-map messages with arbitrary dims, sizes, data and cells: the grid
// always holds x * y / 32 words of its dims, and every write stays inside it.
#include "Char/Cli/ChCliChallenge.h"
#include "Char/Cli/ChCliContext.h"
#include "Char/Cli/ChCliTest.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Reader {
    const uint8_t* data;
    size_t         size;
    u32 U32() {
        u32 v = 0;
        const size_t n = size < 4 ? size : 4;
        std::memcpy(&v, data, n);
        data += n;
        size -= n;
        return v;
    }
    u8 U8() {
        if (!size)
            return 0;
        --size;
        return *data++;
    }
};

void Ignore(u32, const void*, const void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    ChCliSetBroadcastProcForTest(Ignore);
    Reader in{data, size};
    while (in.size) {
        switch (in.U8() % 4) {
            case 0: {  // 0x8b: dims by address and size; small values are the common case
                const u8 form = in.U8();
                u32 dims[2], bytes;
                if (form & 1) {
                    dims[0] = in.U32();
                    dims[1] = in.U32();
                    bytes = in.U32();
                } else {
                    dims[0] = 32 * (in.U8() % 8);
                    dims[1] = in.U8() % 80;
                    bytes = in.U8() | (u32)in.U8() << 8;
                }
                CharCliMapInitBegin(dims, bytes);
                break;
            }
            case 1: {  // 0x8a: count words (a copy of exactly their bytes)
                const u32 count = in.U8() % 64;
                std::vector<u32> words(count ? count : 1);
                for (u32 i = 0; i < count; ++i)
                    words[i] = in.U32();
                CharCliMapInitData(count, count ? words.data() : nullptr);
                break;
            }
            case 2: {  // 0x8c
                u32 cell[2];
                const u8 form = in.U8();
                cell[0] = form & 1 ? in.U32() : in.U8();
                cell[1] = form & 2 ? in.U32() : in.U8();
                CharCliMapExplore(cell);
                break;
            }
            default:
                CharCliContextReset();
                break;
        }
        const u32* dims = CharCliGetMapDims();
        if (CharCliGetExploredMap().Count() != (u32)((u64)dims[0] * dims[1] / 32))
            abort();
    }
    CharCliContextReset();
    return 0;
}
