// Terrain layers from arbitrary bytes, built and drawn: the layer is read as TrnDataFuzz reads it
// (TrnFuzzLayer.h: the first byte's bits 0-4), and an imported terrain is updated for cameras over it until its
// tasks are done (geometry, level of detail, light maps from its intensity and shadow data, the
// blend textures of its tile types and variants), drawn, and queried on its drawn mesh. Bits 5
// and 6 of the first byte choose the texture quality and the full-detail scale; the last 48
// bytes (which the layer's end record leaves unread) place the cameras and the queries.
#include "Engine/Map/Terrain/TrnBasic.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnGeo.h"
#include "Engine/Map/Terrain/TrnLine.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Record/GrRecord.h"
#include "Support/FuzzGrContext.h"
#include "TrnFuzzLayer.h"

#include <cstdlib>
#include <cstring>

namespace {

// Points from the input's last bytes: each a pair of u16 fractions of the rectangle, from a
// quarter before it to a quarter past it.
struct Places {
    const u8* at;
    const u8* end;
    const TrnRect* rect;
    float Next(bool alongX) {
        u16 v = 0x8000;
        if (end - at >= 2) {
            std::memcpy(&v, at, 2);
            at += 2;
        }
        const float f = (float)v / 65535.0f * 1.5f - 0.25f;
        return alongX ? rect->x0 + f * (rect->x1 - rect->x0) : rect->y0 + f * (rect->y1 - rect->y0);
    }
    float2 Point() {
        const float x = Next(true);
        return {x, Next(false)};
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size)
        return 0;
    PropContextSet(vyfuzz::RecordingDeviceContext());
    struct Leave {
        ~Leave() { PropContextSet(nullptr); }
    } leave;
    MsProgress   progress(nullptr, nullptr);
    TrnFuzzLayer layer;
    if (!layer.Read(data, size, &progress))
        return 0;
    const u8       mode = data[0];
    const TrnRect& rect = layer.rect;
    TrnPrefsSet(MAP_PREF_TEX_QUALITY, (mode & 32) ? 0 : 2);
    TrnSetDetailScale((mode & 64) ? 2 : 1);
    TrnTerrain* terrain = TrnImport(rect, layer.flags, layer.count, layer.bytes, u"shiny\0grass\0sand\0", &progress);
    if (!terrain)
        return 0;
    Places places{data + (size > 48 ? size - 48 : 0), data + size, &rect};
    for (u32 i = 0; i < 3; ++i) {
        const float2 eye = places.Point();
        TrnUpdate(terrain, {eye.x, eye.y, -300.0f}, nullptr, 1);
        if (i < 2)
            terrain->update.Flush(terrain);
        TArray<HGrModel> models;
        TrnGetRenderModels(terrain, 0, &models);
        TArray<Vec3>  line;
        const float2  from = places.Point(), to = places.Point();
        TrnQueryLine(terrain, from, to, &line);
        const float2 at = places.Point();
        float        altitude = 0;
        TrnQueryRenderedAltitude(terrain, {at.x, at.y, 200.0f * (float)i}, &altitude);
        HGrGeoset geoset = nullptr;
        u32       hash = 0, changed = 0;
        TrnQueryGeoCircle(terrain, {at.x, at.y, 150.0f + 400.0f * (float)i}, &geoset, &hash, &changed);
        const float2 quad[4] = {{at.x - 200, at.y + 300}, {at.x + 250, at.y + 280}, {at.x + 220, at.y - 310},
                                {at.x - 190, at.y - 260}};
        TrnQueryGeoQuad(terrain, quad, &geoset, &hash, &changed);
        if (geoset)
            HandleClose(geoset);
        const float point[2] = {at.x, at.y};
        TrnQueryTextureOpaque(terrain, point);
    }
    // Chunks released while their tasks are half done: a camera far off, then back for one run.
    TrnUpdate(terrain, {rect.x0 - 40000.0f, rect.y1 + 40000.0f, -300.0f}, nullptr, 1);
    TrnUpdate(terrain, {rect.x0 + 100.0f, rect.y1 - 100.0f, -300.0f}, nullptr, 1);
    TrnDestroy(terrain);
    return 0;
}
