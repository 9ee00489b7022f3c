// Occluder chunks from arbitrary bytes: an imported set answers searches around a few eyes, each
// found occluder handing over its four corners.
#include "Engine/Map/Occluders/Occluders.h"

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> copy(data, data + size);  // a read past the end is seen by the sanitizer
    Occluders* occluders = OccludersImport((u32)copy.size(), copy.data());
    if (!occluders)
        return 0;
    const Vec3 eyes[3] = {{0, 0, 0}, {15000, -15000, 100}, {1e30f, 0, 0}};
    for (const Vec3& eye : eyes) {
        TArray<Vec3> points;
        u32          count = 0;
        OccludersFind(occluders, &eye, &points, &count);
        if (points.Count() != 4 * count || count > OccludersCount(occluders))
            std::abort();
    }
    OccludersDestroy(occluders);
    return 0;
}
