// Cube-map chunks from arbitrary bytes: the import never asserts nor reads outside the data;
// what imports answers the nearest and global questions with its own samples' cubes.
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Handle.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CubeMap* map = CubeMapImport((u32)size, size ? data : nullptr);
    if (!map)
        return 0;
    const Vec3     origin  = {0, 0, 0};
    HGrTextureCube nearest = CubeMapGetNearest(map, &origin);
    bool           found   = !map->samples.Count() && nearest == map->defaultTexture;
    for (u32 i = 0; i < map->samples.Count(); ++i)
        found |= map->samples[i].texture == nearest && map->samples[i].texture;
    if (!nearest || !found)
        std::abort();
    if (HGrTextureCube global = CubeMapGetGlobal(map, 1))
        HandleClose(global);
    CubeMapDestroy(map);
    return 0;
}
