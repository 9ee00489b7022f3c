// GL test layer 3, the scripted core: a graphics core of the tests' own that answers the OpenGL
// ES 3 back end's callbacks. One object of the process (the callbacks carry no pointer of their
// own) with three parts:
//   - the window side: the device window's mode, the metrics of each mode and the title; what the
//     back end reports back is applied to the metrics and kept in `reported`;
//   - the textures it offers (type, size, levels, flags, format candidates) and the pixels it
//     writes, with a log of what the back end asked of it;
//   - a draw part, the caller's own object (it may carry more): geosets, the textures of a
//     material, the frustum (identity submodel matrices) and the performance counters, with no
//     material constants -- what draw batches ask for.
// Callbacks() fills a table with the window side and the textures, Callbacks(&draw) adds the draw
// part. A test sets the rest of the table (dynamic geometry, group matrices) itself.
// Lower layers: Support/Gl/GlTestContext.h (1, a context) and Support/Gl/GlTestDevice.h (2, a
// device made on the entry with such a table).
#pragma once

#include "Base/Rtl/MathVec.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gr.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

// ---- The window side ------------------------------------------------------------------------------------
struct GlScriptedWindow {
    struct Reported {
        u32  mode, metric, value;
        bool pending;
    };
    u32                                  mode = GR_MODE_WINDOWED;
    std::map<std::pair<u32, u32>, u32>   metrics;  // (mode, metric) -> value
    std::vector<Reported>                reported;
    void                               (*onSetMode)() = nullptr;  // runs inside a settings update
    std::string                          title = "Vyrelm test";

    // The windowed client size and place the back end is told at its settings updates.
    void SetWindow(u32 width, u32 height, u32 x = 0, u32 y = 0) {
        metrics[{GR_MODE_WINDOWED, GR_METRIC_WIDTH}]    = width;
        metrics[{GR_MODE_WINDOWED, GR_METRIC_HEIGHT}]   = height;
        metrics[{GR_MODE_WINDOWED, GR_METRIC_WINDOW_X}] = x;
        metrics[{GR_MODE_WINDOWED, GR_METRIC_WINDOW_Y}] = y;
    }
    // The current mode's value of a metric, 0 when unset.
    u32 Metric(u32 metric) const {
        auto it = metrics.find({mode, metric});
        return it == metrics.end() ? 0 : it->second;
    }
};

// ---- The draw part --------------------------------------------------------------------------------------
struct GlScriptedGeoset {
    u32              fvf         = GR_FVF_POSITION;
    u32              vertexCount = 0;
    std::vector<u8>  vertices;
    std::vector<u16> indices;
};
struct GlScriptedMaterial {
    std::vector<u32> textures;
};
struct GlScriptedDraw {
    std::map<u32, GlScriptedGeoset>   geosets;
    std::map<u32, GlScriptedMaterial> materials;
    float                             view[16]{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float                             projection[16]{};
    Vec3                              eye{0, 0, -10};
    u32                               frustumLoads = 0;
    s32                               counters[GR_COUNTERS]{};
};

// ---- The textures ---------------------------------------------------------------------------------------
struct GlScriptedTexture {
    u32                              type   = DDI_TEXTURE_2D;
    u32                              width  = 4;
    u32                              height = 4;
    u32                              levels = 1;
    u32                              flags  = 0;
    std::vector<std::pair<u32, u32>> candidates = {{GR_FORMAT_A8B8G8R8, 32}};  // format, bits per pixel
    u32                              seed       = 0;  // changes every pixel the core writes
    // Not 0: a cheap 2D blit of a huge level, which writes only its first, 4097th and last rows,
    // row y all of fill + y, and leaves the other rows as they were.
    u32 fill = 0;
};

struct GlScriptedCall {
    std::string name;
    u32         id, a, b, c;  // TextureBlt: format, pitch, level; CubeBlt: face, format, level; IdRequest: kind
};

class GlScriptedCore {
public:
    static GlScriptedCore& Get() {
        static GlScriptedCore core;
        return core;
    }

    // The window side and the textures; with `draw`, its draw part too (it answers until the next
    // call that names one).
    DdiCoreCallbacks Callbacks(GlScriptedDraw* drawPart = nullptr) {
        DdiCoreCallbacks table{};
        table.DeviceGetMetric       = GetMetric;
        table.DeviceGetMode         = GetMode;
        table.DeviceGetParentWindow = GetParent;
        table.DeviceGetTitle        = GetTitle;
        table.DeviceSetMetric       = SetMetric;
        table.DeviceSetMode         = SetMode;
        table.IdRequest          = IdRequest;
        table.TextureGetDesc     = GetDesc;
        table.TextureGetType     = GetType;
        table.TextureEnumFormats = EnumFormats;
        table.TextureBlt         = Blt;
        table.TextureCubeBlt     = CubeBlt;
        table.TextureBltRect     = BltRect;
        table.TextureDiscardBits = Discard;
        if (drawPart) {
            draw                           = drawPart;
            table.PerfAddCounter           = AddCounter;
            table.GeosetGetIndices         = GetIndices;
            table.GeosetGetVertices        = GetVertices;
            table.ConvertFvf               = DdiConvertFvf;
            table.FvfCalcDistances         = DdiFvfCalcDistances;
            table.ModelGetSubmodelMatrix   = SubmodelMatrix;
            table.FrustumGetSubmodelMatrix = FrustumSubmodel;
            table.FrustumGetData           = FrustumData;
            table.MaterialGetTextures      = MaterialTextures;
            table.DeviceGetConstants       = NoConstants;
            table.MatConstGetName          = NoName;
        }
        return table;
    }
    // The window side and the textures as new, the log empty (the draw part is the caller's).
    void Reset() {
        window = GlScriptedWindow{};
        textures.clear();
        calls.clear();
    }
    u32 Count(const char* name) const {
        u32 n = 0;
        for (const GlScriptedCall& call : calls)
            n += call.name == name;
        return n;
    }

    // The A8B8G8R8 pixel the core writes at (x, y) of a level (and face) for a seed.
    static u32 Pixel(u32 seed, u32 x, u32 y, u32 level, u32 face = 0) {
        return 0xFF000000u | ((x * 37 + seed * 11 + face * 3) & 0xFF) | (((y * 53 + level * 29) & 0xFF) << 8) |
               (((x ^ y) * 7 + seed) & 0xFF) << 16;
    }
    static void Write(const GlScriptedTexture& t, u8* dest, u32 format, u32 pitch, u32 level, u32 face,
                      u32 x0, u32 y0, u32 x1, u32 y1) {
        const u32 bytes = format == GR_FORMAT_B8G8R8 ? 3 : 4;
        for (u32 y = y0; y < y1; ++y)
            for (u32 x = x0; x < x1; ++x) {
                const u32 p = Pixel(t.seed, x, y, level, face);
                std::memcpy(dest + (size_t)y * pitch + (size_t)x * bytes, &p, bytes);
            }
    }

    GlScriptedWindow                 window;
    std::map<u32, GlScriptedTexture> textures;
    std::vector<GlScriptedCall>      calls;
    GlScriptedDraw*                  draw = nullptr;

private:
    // The window side.
    static u32 GetMetric(u32, u32 metric, u32* value) {
        const GlScriptedWindow& w  = Get().window;
        auto                    it = w.metrics.find({w.mode, metric});
        if (it == w.metrics.end())
            return 0;
        *value = it->second;
        return 1;
    }
    static u32 GetMode(u32, u32* mode) {
        *mode = Get().window.mode;
        return 1;
    }
    static void*       GetParent(u32) { return nullptr; }
    static const char* GetTitle(u32) { return Get().window.title.c_str(); }
    static void        SetMetric(u32, u32 mode, u32 metric, u32 value, u32 pending) {
        Get().window.reported.push_back({mode, metric, value, pending != 0});
        Get().window.metrics[{mode, metric}] = value;
    }
    static void SetMode(u32, u32 mode, u32) {
        Get().window.mode = mode;
        if (Get().window.onSetMode)
            Get().window.onSetMode();
    }

    // The draw part.
    static GlScriptedDraw& D() { return *Get().draw; }
    static void AddCounter(u32 counter, s32 delta) { D().counters[counter] += delta; }
    static void GetIndices(u32 id, u32* count, const u16** indices, u32* vertexCount) {
        const GlScriptedGeoset& g = D().geosets.at(id);
        *count                    = (u32)g.indices.size();
        *indices                  = g.indices.data();
        *vertexCount              = g.vertexCount;
    }
    static void GetVertices(u32 id, u32* count, const void** vertices, u32* fvf) {
        const GlScriptedGeoset& g = D().geosets.at(id);
        *count                    = g.vertexCount;
        *vertices                 = g.vertices.data();
        *fvf                      = g.fvf;
    }
    alignas(16) static constexpr float IDENTITY[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // A submodel's transforms: an identity for every group a vertex can name (a byte).
    static void SubmodelMatrix(u32, u32, const GrMatrix** out) {
        static const auto s_palette = [] {
            std::array<GrMatrix, 256> palette;
            palette.fill(GrMatrix{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0});
            return palette;
        }();
        *out = s_palette.data();
    }
    static void FrustumSubmodel(u32, u32, u32, const float (**out)[4]) { *out = (const float(*)[4])IDENTITY; }
    static void FrustumData(u32, float view[16], float projection[16], Vec3* eye) {
        ++D().frustumLoads;
        std::memcpy(view, D().view, sizeof(D().view));
        std::memcpy(projection, D().projection, sizeof(D().projection));
        *eye = D().eye;
    }
    static void MaterialTextures(u32 id, u32* count, const u32** textures) {
        const GlScriptedMaterial& m = D().materials[id];
        *count                      = (u32)m.textures.size();
        *textures                   = m.textures.data();
    }
    static void NoConstants(u32, u32* count, const float (**values)[4]) {
        *count  = 0;
        *values = nullptr;
    }
    static const char* NoName(u32) { return nullptr; }

    // The textures.
    static GlScriptedTexture& T(u32 id) { return Get().textures.at(id); }
    static u32 Dim(u32 size, u32 level) { return size >> level ? size >> level : 1; }

    static void IdRequest(u32 device, u32 kind, u32 id) { Get().calls.push_back({"IdRequest", id, kind, device, 0}); }
    static void GetDesc(u32 id, u32 dims[2], u32* levels, u32* flags) {
        dims[0] = T(id).width;
        dims[1] = T(id).height;
        *levels = T(id).levels;
        *flags  = T(id).flags;
    }
    static u32 GetType(u32 id) { return T(id).type; }
    static u32 EnumFormats(u32 id, u32 index, u32* format, u32* bits) {
        if (index >= T(id).candidates.size())
            return 0;
        *format = T(id).candidates[index].first;
        *bits   = T(id).candidates[index].second;
        return 1;
    }
    static void Blt(u32 id, void* dest, u32 format, u32 pitch, u32 level) {
        Get().calls.push_back({"TextureBlt", id, format, pitch, level});
        const GlScriptedTexture& t = T(id);
        if (t.fill) {
            const u32 last = Dim(t.height, level) - 1;
            for (u32 y : {0u, std::min(4097u, last), last})
                std::fill_n((u32*)((u8*)dest + (size_t)y * pitch), Dim(t.width, level), t.fill + y);
            return;
        }
        Write(t, (u8*)dest, format, pitch, level, 0, 0, 0, Dim(t.width, level), Dim(t.height, level));
    }
    static void CubeBlt(u32 id, u32 face, void* dest, u32 format, u32 pitch, u32 level) {
        Get().calls.push_back({"TextureCubeBlt", id, face, format, level});
        const GlScriptedTexture& t = T(id);
        Write(t, (u8*)dest, format, pitch, level, face, 0, 0, Dim(t.width, level), Dim(t.height, level));
    }
    // The destination holds every level one after another, each with rows of its own width; the
    // rectangle of level l is every texel of it that covers a pixel of the level-0 rectangle, as
    // the image library's rectangle copy rebuilds them.
    static void BltRect(u32 id, void* dest, u32 format, const u32 position[2], const u32 size[2], u32 pitch,
                        const u32 rect[4], u32 levels) {
        Get().calls.push_back({"TextureBltRect", id, format, pitch, levels});
        const GlScriptedTexture& t     = T(id);
        const u32                bytes = format == GR_FORMAT_B8G8R8 ? 3 : 4;
        u8*                      level = (u8*)dest;
        for (u32 l = 0; l < levels; ++l) {
            const u32 w = Dim(size[0], l), h = Dim(size[1], l);
            const u32 x0 = rect[0] >> l, y0 = rect[1] >> l;
            const u32 x1 = std::min(w, ((rect[2] - 1) >> l) + 1), y1 = std::min(h, ((rect[3] - 1) >> l) + 1);
            Write(t, level, format, w * bytes, l, 0, x0, y0, x1, y1);
            level += (size_t)w * h * bytes;
        }
        (void)position;
        (void)pitch;
    }
    static void Discard(u32 id) { Get().calls.push_back({"TextureDiscardBits", id, 0, 0, 0}); }
};
