// Bloated sight data from arbitrary bytes: an imported layer answers thin and thick queries along
// segments taken from the input's last bytes, with key states switched between them.
#include "Engine/Map/Sight/Sight.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> copy(data, data + size);  // a read past the end is seen by the sanitizer
    Sight* sight = StDataImport((u32)copy.size(), copy.data());
    if (!sight)
        return 0;
    f32 coords[12] = {-100, -100, -10, 100, 100, 10, 5, -50, 0, 5, 50, -1};
    if (size >= sizeof(coords))
        std::memcpy(coords, data + size - sizeof(coords), sizeof(coords));
    for (u32 i = 0; i < 4; ++i) {
        const Vec3 a = {coords[(i * 3) % 12], coords[(i * 3 + 1) % 12], coords[(i * 3 + 2) % 12]};
        const Vec3 b = {coords[(i * 3 + 6) % 12], coords[(i * 3 + 7) % 12], coords[(i * 3 + 8) % 12]};
        f32        fraction = 2.0f;
        StQuery(sight, &a, &b, i, &fraction, i & 1 ? 0.0f : 2.5f);
        if (!(fraction <= 1.0f) && fraction == fraction)
            std::abort();
        StSetState(sight, i, i & 3);
    }
    StDestroy(sight);
    return 0;
}
