// The image-block ownership tests on blocks whose table words come from the input. Byte 0
// picks the format, 1 and 2 the level-0 size, 3 the level count and the palette flag, 4 and 5
// the size in slots of a made-up block; then each 3-byte group sets one table word: a pointer
// into (or just past) the block, null, or raw bytes. The same words also overwrite the table
// of a genuine block. The tests must answer without asserting and without reading outside
// the block.
#include "Engine/Gr/Img/Img.h"

#include "Base/Os/Mem.h"

#include <cstdint>

namespace {

void* TableWord(const uint8_t* group, u8* block, u32 blockBytes) {
    const u32 value = (u32)group[1] | ((u32)group[2] << 8);
    switch (group[0] % 3) {
    case 0: return block + value % (blockBytes + 1);
    case 1: return nullptr;
    default: return reinterpret_cast<void*>((uintptr_t)value * 0x10001u);
    }
}

void CheckBoth(void** table, u32 format, const Coord2u& dims, u32 levels, bool hasPalette) {
    ImgMemCheck(table, format, &dims, levels, hasPalette);
    if (!(ImgFmtClassify(format) & IMG_FMT_PALETTED))
        ImgMemCheckCube(table, format, &dims, levels);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 6 || size > 4096)
        return 0;
    const u32 format = data[0] % GR_FORMATS;
    const Coord2u dims = {1u + data[1] % 64, 1u + data[2] % 64};
    const u32 levels = data[3] & 0x7F;
    const bool hasPalette = (data[3] & 0x80) != 0;
    const u32 slots = 1u + ((u32)data[4] | ((u32)data[5] << 8)) % 2048;

    const u32 blockBytes = slots * IMG_MEM_SLOT_BYTES;
    u8* block = static_cast<u8*>(MemAlloc(blockBytes, MEM_FLAG_ZERO, __FILE__, __LINE__));
    void** table = reinterpret_cast<void**>(block);
    for (size_t i = 6, slot = 0; i + 3 <= size && slot < slots; i += 3, ++slot)
        table[slot] = TableWord(data + i, block, blockBytes);
    CheckBoth(table, format, dims, levels, hasPalette);
    MemFree(block);

    void* palette = nullptr;
    void** real = ImgMemAlloc(format, &dims, levels, hasPalette ? &palette : nullptr);
    u32 n = 0;
    while (real[n])
        ++n;
    const u32 tableSlots = (u32)((static_cast<u8*>(real[n - 1]) - reinterpret_cast<u8*>(real)) / IMG_MEM_SLOT_BYTES);
    const u32 realBytes = MemSize(real);
    for (size_t i = 6, slot = 0; i + 3 <= size && slot < tableSlots; i += 3, ++slot) {
        if (data[i] & 0x80)  // leave some words as they were
            real[slot] = TableWord(data + i, reinterpret_cast<u8*>(real), realBytes);
    }
    CheckBoth(real, format, dims, levels, hasPalette);
    MemFree(real);
    return 0;
}
