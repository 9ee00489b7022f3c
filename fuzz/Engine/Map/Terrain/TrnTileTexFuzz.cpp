// Tile texture files from arbitrary bytes through the record loader: prepared files are read,
// anything else is prepared first; the loader never asserts nor reads outside the bytes, a
// record always ends with both images (the file's or the white substitute), and bytes it
// prepared load again as they are, without another preparation.
#include "Engine/Map/Terrain/TrnTileTex.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20))
        return 0;
    CTrnTileTex record;
    TArray<u8>  rewritten(1024);
    const bool  ok = TrnTileTexLoadBytes(&record, u"fuzz.qttx", (u32)size, data, &rewritten);
    if (!record.loBits || !record.hiBits || (!ok && record.averageColor != 0xFFFF))
        std::abort();
    if (rewritten.Count()) {
        CTrnTileTex again;
        TArray<u8>  none(16);
        if (!ok || !TrnTileTexLoadBytes(&again, u"fuzz.qttx", rewritten.Count(), rewritten.Ptr(), &none) ||
            none.Count() || again.averageColor != record.averageColor ||
            std::memcmp(static_cast<void**>(again.loBits)[0], static_cast<void**>(record.loBits)[0], 32 * 32 * 16))
            std::abort();
    }
    return 0;
}
