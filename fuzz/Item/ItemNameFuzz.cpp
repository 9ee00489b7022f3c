// Item names from arbitrary modifier words: the first 24 bytes give the quantity, the item kind,
// the value, the name options, the item flags, the unit and extra values (little-endian), the rest
// are modifier words. Every text the builder returns must be a valid coded string.
#include "Item/ItemName.h"
#include "Item/ItemNameText.h"

#include "Const/ConstItem.h"

#include "Engine/Text/Text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

u32 Read32(const uint8_t* p) {
    u32 v;
    std::memcpy(&v, p, 4);
    return v;
}

void Check(const char16_t* coded) {
    if (coded && !TextValidateCoded(coded))
        abort();
}

struct Setup {
    Setup() {
        for (u32 i = 0; i < ITEM_ATTRIBUTES; ++i)
            attributes[i] = i % 3 ? 5000 + i : TEXTSTRS;
        for (u32 i = 0; i < ITEM_DESCRIPTIONS; ++i)
            descriptions[i] = 6000 + i;
        ItemNameSetTextsForTest(attributes, descriptions);
    }
    u32 attributes[ITEM_ATTRIBUTES];
    u32 descriptions[ITEM_DESCRIPTIONS];
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Setup s_setup;
    constexpr size_t HEADER = 24;
    if (size < HEADER || size > HEADER + 4 * 256)
        return 0;
    const u32 quantity    = Read32(data) & 0xFFFF;
    const u32 itemType    = data[4] % 50;  // a few kinds beyond the table too
    const u32 value       = data[5];
    const u32 nameOptions = data[6] | (data[7] << 8);
    const u32 itemFlags   = Read32(data + 8);
    const u32 unitValue   = Read32(data + 12);
    const u32 extraValue  = Read32(data + 16);
    const u32 base        = 100 + (Read32(data + 20) & 0xFFFF);
    std::vector<u32> mods((size - HEADER) / 4);
    for (size_t i = 0; i < mods.size(); ++i)
        mods[i] = Read32(data + HEADER + 4 * i);

    const char16_t* name        = nullptr;
    const char16_t* singular    = nullptr;
    const char16_t* description = nullptr;
    const char16_t* result = ItemNameBuild(TextEncodeId(base), quantity, itemType, value, nameOptions, itemFlags,
                                           unitValue, extraValue, (u32)mods.size(), mods.data(), &name, &singular,
                                           &description);
    Check(name);
    Check(singular);
    Check(description);
    if (result != description)
        abort();
    TextRecycleBuffers();
    return 0;
}
