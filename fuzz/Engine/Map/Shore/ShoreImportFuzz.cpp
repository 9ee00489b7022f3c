// Shore chunks from arbitrary bytes: an imported shore is walked by a camera (positions from the
// input's last bytes, then a corner, a jump and a step of one cell), building and animating its
// cells, and renders with every cell marked visible.
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Shore/Shore.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

const f32      RECT[4]  = {-8 * SHR_CELL_DIMS, -8 * SHR_CELL_DIMS, 8 * SHR_CELL_DIMS, 8 * SHR_CELL_DIMS};
const char16_t NAMES[] = u"shore\\a.tga\0shore\\b.tga\0";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<u8> copy(data, data + size);  // a read past the end is seen by the sanitizer
    Shore* shore = ShrDataImport(RECT, (u32)copy.size(), copy.data(), NAMES);
    if (!shore)
        return 0;
    f32 walk[6] = {0, 0, 1000, 1000, -20000, 5000};
    if (size >= sizeof(walk))
        std::memcpy(walk, data + size - sizeof(walk), sizeof(walk));
    const Vec3 eyes[6] = {{walk[0], walk[1], 0},     {walk[2], walk[3], -100},
                          {walk[4], walk[5], 50},    {RECT[0], RECT[1], 0},
                          {RECT[2], RECT[3], 0},     {RECT[2] - SHR_CELL_DIMS, RECT[3], 0}};
    MapVisClearLevels();
    for (u32 i = 0; i < 6; ++i) {
        ShrUpdate(shore, 0.25f * (f32)i, i & 1 ? -30.0f : 10.0f, &eyes[i]);
        TArray<HGrModel> list(64);
        ShrRender(shore, &list);
        if (list.Count() > 2 * SHR_WINDOW_CELLS)
            std::abort();
    }
    ShrDestroy(shore);
    return 0;
}
