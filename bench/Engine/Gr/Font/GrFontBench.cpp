// Text rendering: 10,000 lines of 20 characters (printable ASCII and spaces) measured, drawn band
// by band and converted to A4R4G4B4 through a colour ramp by the fonts (the built-in font, 21-texel
// lines of DejaVu Sans rendered at 17 pixels), against FreeType's small-bitmap cache (FTC_SBitCache)
// serving DejaVu Sans at the same pixel size, its bitmaps laid out by their advances into an
// 8-bit line and converted through the same ramp. Both sides start warm (every glyph cached).
// Check: the texels of all lines' widths on each side.

#include "Engine/Gr/Font/GrFontPriv.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 LINES = 10000, CHARS = 20, PIXELS = 17, HEIGHT = 21;
constexpr u32 COLOUR = 0xFFE0C040;

const std::vector<std::u16string>& Lines() {
    static const std::vector<std::u16string> lines = [] {
        std::mt19937 random(5);
        std::vector<std::u16string> out(LINES);
        for (std::u16string& line : out)
            for (u32 i = 0; i < CHARS; ++i)
                line += random() % 6 ? (char16_t)(33 + random() % 94) : u' ';
        return out;
    }();
    return lines;
}

void BM_Text_Ours(benchmark::State& state) {
    HGrFont   font   = GrFontCreateDefault();
    CIGrFont* object = IGrFontFromHandle(font);
    const float origin[3] = {0, 0, 0};
    const float clip[4]   = {-1e6f, -1e6f, 1e6f, 1e6f};
    u64 texels = 0;
    for (auto _ : state) {
        texels = 0;
        for (const std::u16string& line : Lines()) {
            GrFontRender render;
            IGrFontRender(object, line.c_str(), CHARS, (float)HEIGHT, origin, clip, COLOUR, 0, &render);
            texels += render.textSize[0];
            benchmark::DoNotOptimize(render.pages.Ptr());
        }
    }
    BenchSetCheck(state, std::to_string(texels) + " texels wide in all");
    state.counters["lines/s"] = benchmark::Counter(LINES, benchmark::Counter::kIsIterationInvariantRate);
    HandleClose(font);
}

// FreeType's memory: the C heap, zeroed. FreeType 2.12's cache manager does not initialise its
// weight counter, so with a heap that held data before (as in this program) the counter starts
// above the limit, every new cache node flushes the cache and each lookup renders its glyph
// again: a hundred times the cost of a real cache hit. Zeroed blocks give the counter its 0.
void* PeerAlloc(FT_Memory, long bytes) {
    return std::calloc(1, (size_t)bytes);
}

void PeerFree(FT_Memory, void* block) {
    std::free(block);
}

void* PeerRealloc(FT_Memory, long, long bytes, void* block) {
    return std::realloc(block, (size_t)bytes);
}

FT_MemoryRec_ s_peerMemory = {nullptr, PeerAlloc, PeerFree, PeerRealloc};

FT_Error Requester(FTC_FaceID, FT_Library library, FT_Pointer, FT_Face* face) {
    return FT_New_Face(library, "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0, face);
}

void BM_Text_FreeType(benchmark::State& state) {
    FT_Library     library;
    FTC_Manager    manager;
    FTC_SBitCache  sbits;
    FTC_CMapCache  cmaps;
    FT_New_Library(&s_peerMemory, &library);  // FT_Init_FreeType with the memory above
    FT_Add_Default_Modules(library);
    FT_Set_Default_Properties(library);
    FTC_Manager_New(library, 0, 0, 0, Requester, nullptr, &manager);  // the default limits
    FTC_SBitCache_New(manager, &sbits);
    FTC_CMapCache_New(manager, &cmaps);
    FTC_ImageTypeRec type{};
    type.face_id = (FTC_FaceID)1;
    type.width   = 0;
    type.height  = PIXELS;
    type.flags   = FT_LOAD_DEFAULT | FT_LOAD_TARGET_LIGHT | FT_LOAD_RENDER;
    FTC_ScalerRec scaler{};
    scaler.face_id = type.face_id;
    scaler.height  = PIXELS;
    scaler.pixel   = 1;
    FT_Size size;
    FTC_Manager_LookupSize(manager, &scaler, &size);
    const int baseline = (int)((size->metrics.ascender + 63) >> 6);
    // The cache keeps no empty bitmap (it would render the space at every lookup): the space's
    // advance is looked up once.
    FTC_SBit spaceGlyph;
    FTC_SBitCache_Lookup(sbits, &type, FTC_CMapCache_Lookup(cmaps, type.face_id, -1, ' '), &spaceGlyph, nullptr);
    const u32 spaceAdvance = (u32)spaceGlyph->xadvance;
    FntRampSetPack(IGrFontPackColour);
    const FntRamp*  ramp = FntRampGet(GR_FORMAT_A4R4G4B4, COLOUR, 0 | 255 << 8, 255 | 255 << 8);
    std::vector<u8>  line;
    std::vector<u16> page;
    u64 texels = 0;
    for (auto _ : state) {
        texels = 0;
        for (const std::u16string& text : Lines()) {
            // Measure: the advances. A bitmap is valid only until the next lookup, so drawing
            // looks the glyphs up again (as the fonts do).
            u32     width = 0;
            FT_UInt index[CHARS];
            for (u32 i = 0; i < CHARS; ++i) {
                if (text[i] == u' ') {
                    width += spaceAdvance;
                    continue;
                }
                FTC_SBit g;
                index[i] = FTC_CMapCache_Lookup(cmaps, type.face_id, -1, text[i]);
                FTC_SBitCache_Lookup(sbits, &type, index[i], &g, nullptr);
                width += (u32)g->xadvance;
            }
            // Draw into an 8-bit line (its width a power of two, as a band is) and convert it.
            u32 pitch = 4;
            while (pitch < width + 2)
                pitch <<= 1;
            line.assign((size_t)pitch * 32, 0);
            i32 pen = 1;
            for (u32 i = 0; i < CHARS; ++i) {
                if (text[i] == u' ') {
                    pen += (i32)spaceAdvance;
                    continue;
                }
                FTC_SBit g;
                FTC_SBitCache_Lookup(sbits, &type, index[i], &g, nullptr);
                for (int y = 0; y < g->height; ++y) {
                    const int row = baseline - g->top + y;
                    if (row < 0 || row >= (int)HEIGHT)
                        continue;
                    u8* out = &line[(size_t)row * pitch + (size_t)(pen + g->left)];
                    const u8* in = g->buffer + y * g->pitch;
                    for (int x = 0; x < g->width; ++x)
                        out[x] = std::max(out[x], in[x]);
                }
                pen += g->xadvance;
            }
            page.resize((size_t)pitch * 32);
            const u32 dims[2] = {pitch, 32}, offset[2] = {0, 0};
            void*     dest[1] = {page.data()};
            const u8* src[1]  = {line.data()};
            FontConvert(dest, offset, pitch, src, dims, 1, 0, ramp, 2);
            texels += width;
            benchmark::DoNotOptimize(page.data());
        }
    }
    BenchSetCheck(state, std::to_string(texels) + " texels wide in all");
    state.counters["lines/s"] = benchmark::Counter(LINES, benchmark::Counter::kIsIterationInvariantRate);
    FTC_Manager_Done(manager);
    FT_Done_Library(library);
}

}  // namespace

BENCHMARK(BM_Text_Ours)->Name("GrFontText/ours/10000x20")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Text_FreeType)->Name("GrFontText/FTC_SBitCache/10000x20")->Unit(benchmark::kMillisecond);
