// Stripped path data from arbitrary bytes through the conversion over fixed layers (a flat
// terrain, a props layer with a bridge plane and its portals, an empty zone layer, a collision
// box), and the import of whatever converts.
#include "Engine/Map/Path/PathBloat.h"

#include "Engine/Map/Path/Path.h"

#include "Engine/Map/Collision/CollApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Zones/Zones.h"

#include "Support/MapBytes.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace path_bloat_fuzz {

const f32 RECT[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};

using map_bytes::Put;
using map_bytes::Record;

// A corner or seed of the props' collision points: x, y, z, group, flags, pair, other.
void Point(std::vector<u8>* out, f32 x, f32 y, u32 group, u32 flags, u16 pair = 0, u16 other = 0) {
    Put(out, x);
    Put(out, y);
    Put(out, 0.0f);
    Put(out, group);
    Put(out, flags);
    Put(out, pair);
    Put(out, other);
}

// The bridge (group 1) over x 1200 to 1800, y 1400 to 1600, and its footprint on the ground,
// with portals at both ends.
void Box(std::vector<u8>* out, u32 group, u16 other) {
    Point(out, 1200, 1400, group, 0);
    Point(out, 1800, 1400, group, 0xC, 2, other);
    Point(out, 1800, 1600, group, 0);
    Point(out, 1200, 1600, group, 0xC, 1, other);
    Point(out, 1200, 1400, group, 2);
}

Props* MakeProps() {
    std::vector<u8> data, body;
    Put(&data, (u32)0x39583392);
    data.push_back(17);
    Put(&body, (u16)1);
    Put(&body, (u16)0);
    for (f32 v : {1500.0f, 1500.0f, -200.0f, 0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f})
        Put(&body, v);
    body.push_back(0);
    body.push_back(0);
    Record(&data, 0, body);
    body.clear();
    Put(&body, (u32)11);
    Box(&body, 1, 0);
    Point(&body, 1500, 1500, 1, 1);
    Box(&body, 0, 1);
    Record(&data, 1, body);
    body.clear();
    Put(&body, (u32)2);
    Put(&body, (u16)0);
    Put(&body, (u16)0);
    Record(&data, 2, body);
    body.clear();
    Put(&body, (u32)4);
    for (f32 v : {1800.0f, 1400.0f, 1800.0f, 1600.0f, 1200.0f, 1600.0f, 1200.0f, 1400.0f})
        Put(&body, v);
    Record(&data, 3, body);
    Record(&data, 4, {0, 0});
    Record(&data, 255, {});
    return PrDataImport(RECT, (u32)data.size(), data.data(), u"bridge\0", 1);
}

CollSet* MakeCollision() {
    std::vector<u8> data;
    Put(&data, COLL_MAGIC);
    data.push_back(COLL_VERSION);
    Put(&data, (u16)1);
    Put(&data, (u16)5);
    data.push_back(5);
    const i32 corners[5][2] = {{2600, 600}, {2800, 600}, {2800, 800}, {2600, 800}, {2600, 600}};
    for (const auto& c : corners) {
        Put(&data, c[0]);
        Put(&data, c[1]);
        data.push_back(0);
    }
    return CollImport((u32)data.size(), data.data(), 1);
}

struct Layers {
    TrnTerrain* terrain   = TrnCreate(TrnRect{RECT[0], RECT[1], RECT[2], RECT[3]}, 0);
    Props*      props     = MakeProps();
    Zones*      zones     = ZnCreate(RECT, 0x03000020);
    CollSet*    collision = MakeCollision();
};

}  // namespace path_bloat_fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static path_bloat_fuzz::Layers s_layers;
    if (!s_layers.terrain || !s_layers.props || !s_layers.zones || !s_layers.collision)
        std::abort();
    const std::vector<u8> copy(data, data + size);  // a read past the end is seen by the sanitizer
    TArray<u8>            out;
    MsProgress            progress(nullptr, nullptr);
    const u32 ok = PathBloat(3, path_bloat_fuzz::RECT, 0x03000020, (u32)copy.size(), copy.data(), s_layers.terrain,
                             s_layers.props, s_layers.zones, s_layers.collision, &progress, &out);
    if (!ok)
        return 0;
    const u32  guid[4] = {1, 2, 3, 4};
    PathState* path    = PathImport(guid, out.Ptr(), out.Count(), nullptr);
    // What the conversion writes always imports.
    if (!path)
        std::abort();
    PathDestroy(path);
    return 0;
}
