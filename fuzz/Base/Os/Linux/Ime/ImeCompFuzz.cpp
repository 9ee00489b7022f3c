// The composition steps over arbitrary editing text, cursors and selections: the record stays
// inside its text, the steps' lengths add up, and a block is either well formed or refused.
#include "Base/Os/Err.h"
#include "Base/Os/Ime.h"
#include "Base/Os/Mem.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

u32 Take32(const uint8_t*& data, size_t& size) {
    u32 v = 0;
    const size_t n = size < 4 ? size : 4;
    std::memcpy(&v, data, n);
    data += n;
    size -= n;
    return v;
}

void CheckBlock(const ImeComposition& comp) {
    u32   bytes = 0;
    void* block = ImeBuildCompositionBlock(&comp, &bytes);
    if (!block) {
        ASSERT(36 + (comp.text.size() + 1) * 2 > 0xFFFF);
        return;
    }
    u32 header[8];
    std::memcpy(header, block, sizeof(header));
    ASSERT(header[6] == (comp.text.size() + 1) * 2 && header[7] == 0 && bytes == 32 + header[6]);
    ASSERT(header[0] <= header[1] && header[1] <= comp.text.size());
    ASSERT(std::memcmp((const u8*)block + 32, comp.text.data(), header[6] - 2) == 0);
    MemFree(block);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ImeComposition comp{};
    // The mirror: up to 64 units from a small alphabet, then a selection that may be stale.
    const u32 mirror = size ? *data++ % 64 : 0;
    if (size)
        --size;
    for (u32 i = 0; i < mirror && size; ++i, ++data, --size)
        comp.text.push_back((char16_t)(u'a' + (*data & 15)));
    comp.start = Take32(data, size) % 80;
    comp.end   = Take32(data, size) % 80;
    // Steps: a kind byte, a cursor, a length byte, then that many bytes of UTF-8 (any bytes).
    while (size) {
        const u8  kind   = *data++;
        --size;
        const i32 cursor = (i32)Take32(data, size);
        u32       bytes  = size ? *data++ : 0;
        if (size)
            --size;
        if (bytes > size)
            bytes = (u32)size;
        const char* text = (const char*)data;
        data += bytes;
        size -= bytes;
        const u32 before = (u32)comp.text.size();
        switch (kind % 3) {
            case 0:
                ImeCompose(&comp, text, bytes, cursor, kind / 3 % 5);
                ASSERT(comp.composing == 1 && comp.start <= comp.caret && comp.caret <= comp.end);
                break;
            case 1: ImeResult(&comp, text, bytes); ASSERT(comp.start == comp.end); break;
            default: ImeEndComposition(&comp); ASSERT(comp.text.size() == before); break;
        }
        ASSERT(comp.start <= comp.end && comp.end <= comp.text.size());
        ASSERT(comp.text.size() <= before + bytes * 2);
        CheckBlock(comp);
    }
    return 0;
}
