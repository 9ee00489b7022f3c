// Map files and their chunk bodies from arbitrary bytes. The first byte picks the reader; the
// rest is its input, copied so that a read past the end is seen by the sanitizer:
//   0  MapDataLoad of a client map (the kinds whose modules are not built take fake handlers
//      that accept any chunk, so that the whole table is walked; the water has its own), then
//      MapDataDestroy
//   1  MapDataBloat of a client map from Stripped to Bloated; a result must load again
//   2  MapParamsLoad      3  MapMissionLoad    4  MapVisDataImport and a query of every chunk
//   5  MapLightImport     6  CollImport and CollExportEdges       7  MapPathRead
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPath.h"
#include "Engine/Map/MapTest.h"
#include "Engine/Map/MapWater.h"

#include <cstdlib>
#include <vector>

namespace {

// Touches every byte handed over, so that a wrong size is seen.
u32 Touch(u32 bytes, const void* data) {
    u32 sum = 0;
    for (u32 i = 0; i < bytes; ++i)
        sum += ((const u8*)data)[i];
    return sum;
}

volatile u32 s_sink;

template <void* MapContext::*FIELD>
struct Fake {
    static void Create(const float[2], u32, u32, MsProgress*, MapContext* map) {
        if (map->*FIELD)
            std::abort();
        map->*FIELD = new u8(0);
    }
    static void Destroy(u32, MapContext* map) {
        if (!(map->*FIELD))
            std::abort();
        delete (u8*)(map->*FIELD);
        map->*FIELD = nullptr;
    }
    static u32 Load(u32, const char16_t*, u32, u32, u32 bytes, const void* data, const char16_t* names, MsProgress*,
                    MapContext* map) {
        s_sink = Touch(bytes, data);
        for (const char16_t* n = names; n && *n; ++n)
            s_sink = s_sink + *n;
        Create(nullptr, 0, 0, nullptr, map);
        return 1;
    }
    static u32 Bloat(u32, u32, u32 bytes, const void* src, const char16_t*, MapBloatState*, MsProgress*, TArray<u8>*) {
        s_sink = Touch(bytes, src);
        return 1;  // copied unchanged
    }
    static void Install(u32 kind) {
        MapChunkInfo row = MapChunkInfoGet(kind);
        row.create       = Create;
        row.destroy      = Destroy;
        row.load         = Load;
        if (row.bloat)
            row.bloat = Bloat;
        MapTestSetChunkInfo(kind, &row);
    }
};

void InstallFakes() {
    Fake<&MapContext::terrain>::Install(MAP_CHUNK_TERRAIN);
    Fake<&MapContext::zones>::Install(MAP_CHUNK_ZONES);
    Fake<&MapContext::props>::Install(MAP_CHUNK_PROPS);
    MapWaterInstall();  // the water's own row: its chunk and its 32 names
    Fake<&MapContext::path>::Install(MAP_CHUNK_PATH);
    Fake<&MapContext::environment>::Install(MAP_CHUNK_ENVIRONMENT);
    Fake<&MapContext::locations>::Install(MAP_CHUNK_LOCATIONS);
    Fake<&MapContext::shore>::Install(MAP_CHUNK_SHORE);
    Fake<&MapContext::sight>::Install(MAP_CHUNK_SIGHT);
    Fake<&MapContext::sound>::Install(MAP_CHUNK_SOUND);
    Fake<&MapContext::cubeMap>::Install(MAP_CHUNK_CUBEMAP);
    Fake<&MapContext::occluders>::Install(MAP_CHUNK_OCCLUDERS);
    Fake<&MapContext::pathEngine>::Install(MAP_CHUNK_PATHENGINE);
}

void LoadOnce(const std::vector<u8>& bytes) {
    MsProgress  progress(nullptr, nullptr);
    MapContext* map = MapDataLoad(MAP_TYPE_CLIENT, u"fuzz.map", 0, (u32)bytes.size(), bytes.data(), &progress);
    if (progress.Depth() != 1)
        std::abort();
    if (map)
        MapDataDestroy(map);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool s_installed = (InstallFakes(), true);
    (void)s_installed;
    if (!size)
        return 0;
    const u32       which = data[0] % 8;
    std::vector<u8> body(data + 1, data + size);
    const u32       bytes = (u32)body.size();
    const u8*       p     = body.data();
    switch (which) {
        case 0:
            if (bytes)
                LoadOnce(body);
            break;
        case 1: {
            if (!bytes)
                break;
            MsProgress progress(nullptr, nullptr);
            TArray<u8> out;
            if (MapDataBloat(u"fuzz.map", bytes, p, MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &out, nullptr, nullptr)) {
                if (!out.Count())
                    std::abort();
                LoadOnce(std::vector<u8>(out.Ptr(), out.Ptr() + out.Count()));
            } else if (out.Count()) {
                std::abort();  // a failed conversion appends nothing
            }
            break;
        }
        case 2: {
            MapParams params{};
            if (MapParamsLoad(&params, u"fuzz.map", bytes, p) &&
                !(params.x0 < params.x1 && params.y0 < params.y1 && params.x1 - params.x0 <= (float)(MAP_PARAMS_MAX_CHUNKS * CHUNK_DIMS) &&
                  -MAP_PARAMS_MAX_COORD <= params.x0 && params.x1 <= MAP_PARAMS_MAX_COORD &&
                  -MAP_PARAMS_MAX_COORD <= params.y0 && params.y1 <= MAP_PARAMS_MAX_COORD))
                std::abort();
            break;
        }
        case 3: {
            MapMission mission;
            MapMissionLoad(&mission, bytes, p);
            break;
        }
        case 4: {
            // The rectangle comes from a checked parameter chunk: up to 3 x 3 chunks here.
            const MapParams params = {0, 0, 3072.0f * (1 + (bytes % 3)), 3072.0f * (1 + (bytes / 3 % 3)), 0, {}};
            if (MapVisData* vis = MapVisDataImport(&params, bytes, p)) {
                std::vector<MapVisCell> cells(MAP_VIS_CHUNK_CELLS, MapVisCell{0, 0});
                for (u32 y = 0; y <= vis->cy; ++y)
                    for (u32 x = 0; x <= vis->cx; ++x)
                        MapVisDataQuery(vis, x, y, cells.data());
                MapVisDataFree(vis);
            }
            break;
        }
        case 5: {
            MapLight* light = MapLightCreate();
            MapLightImport(light, bytes, p);
            MapLightFree(light);
            break;
        }
        case 6: {
            if (CollSet* set = CollImport(bytes, p, 1)) {
                TArray<CollEdge> edges;
                TArray<float2>   points;
                CollExportEdges(set, &edges, &points);
                CollFree(set);
            }
            break;
        }
        case 7: {
            TArray<char16_t> names;
            if (MapPathRead(bytes, p, &names)) {
                names.Add(0);
                TArray<u8> written;
                MapPathWrite(names.Ptr(), &written);
            }
            break;
        }
    }
    return 0;
}
