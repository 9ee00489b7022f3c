// The texture sheets' packer against stb_rect_pack's skyline packer: 10,000 glyph-sized
// rectangles arrive one at a time and go into 256 x 256 sheets, as the glyph cache places them:
// into the first open sheet that takes the rectangle, a new sheet when none does. Two streams: "fonts", glyphs of three font sizes (heights 12, 16 and
// 24, widths 3 up to the height), and "mixed", any height from 8 to 31 and width from 4 to 27.
// Counters: inserts per second; the check gives the sheets used and their occupancy.

#include "Engine/Gr/Texture/GrTextureSheetPriv.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include "BenchReport.h"

#include <benchmark/benchmark.h>
#include <stb/stb_rect_pack.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr u32 SHEET = 256;
constexpr u32 COUNT = 10000;

struct Size {
    u32 w, h;
};

const std::vector<Size>& Sizes(bool fonts) {
    static const auto make = [](bool glyphs) {
        std::mt19937      random(17);
        std::vector<Size> out(COUNT);
        constexpr u32     HEIGHTS[] = {12, 16, 24};
        for (Size& s : out) {
            if (glyphs) {
                const u32 h = HEIGHTS[random() % 3];
                s           = {3 + (u32)random() % (h - 2), h};
            } else {
                s = {4 + (u32)random() % 24, 8 + (u32)random() % 24};
            }
        }
        return out;
    };
    static const std::vector<Size> mixed = make(false), glyphs = make(true);
    return fonts ? glyphs : mixed;
}

double Area(bool fonts) {
    double area = 0;
    for (const Size& s : Sizes(fonts))
        area += (double)s.w * s.h;
    return area;
}

void Report(benchmark::State& state, u32 sheets) {
    char text[96];
    std::snprintf(text, sizeof(text), "%u sheets, %.1f%% occupied", sheets,
                  100.0 * Area(state.range(0) != 0) / ((double)sheets * SHEET * SHEET));
    BenchSetCheck(state, text);
    state.counters["inserts/s"] = benchmark::Counter(COUNT, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SheetPack_Ours(benchmark::State& state) {
    const u32 dims[2] = {SHEET, SHEET};
    u32       sheets  = 0;
    for (auto _ : state) {
        std::vector<CIGrRectangleSheet*> all;
        u32                              rect[4];
        for (const Size& s : Sizes(state.range(0) != 0)) {
            bool placed = false;
            for (CIGrRectangleSheet* sheet : all)
                if ((placed = sheet->Alloc(s.w, s.h, rect) != nullptr))
                    break;
            if (!placed) {
                all.push_back(IGrTextureSheetCreate(dims, GR_FORMAT_A8R8G8B8, 0));
                all.back()->Alloc(s.w, s.h, rect);
            }
            benchmark::DoNotOptimize(rect);
        }
        sheets = (u32)all.size();
        for (CIGrRectangleSheet* sheet : all)
            IGrTextureSheetDestroy(sheet);
    }
    Report(state, sheets);
}

void BM_SheetPack_Stb(benchmark::State& state) {
    struct Sheet {
        stbrp_context           context;
        std::vector<stbrp_node> nodes;
    };
    u32 sheets = 0;
    for (auto _ : state) {
        std::vector<Sheet*> all;
        for (const Size& s : Sizes(state.range(0) != 0)) {
            stbrp_rect rect{};
            rect.w      = (int)s.w;
            rect.h      = (int)s.h;
            bool placed = false;
            for (Sheet* sheet : all)
                if ((placed = stbrp_pack_rects(&sheet->context, &rect, 1) != 0))
                    break;
            if (!placed) {
                Sheet* sheet = new Sheet;
                sheet->nodes.resize(SHEET);
                stbrp_init_target(&sheet->context, SHEET, SHEET, sheet->nodes.data(), (int)sheet->nodes.size());
                all.push_back(sheet);
                stbrp_pack_rects(&sheet->context, &rect, 1);
            }
            benchmark::DoNotOptimize(rect);
        }
        sheets = (u32)all.size();
        for (Sheet* sheet : all)
            delete sheet;
    }
    Report(state, sheets);
}

}  // namespace

BENCHMARK(BM_SheetPack_Ours)->Name("GrTextureSheetPack/ours/fonts")->Arg(1);
BENCHMARK(BM_SheetPack_Stb)->Name("GrTextureSheetPack/stb_rect_pack/fonts")->Arg(1);
BENCHMARK(BM_SheetPack_Ours)->Name("GrTextureSheetPack/ours/mixed")->Arg(0);
BENCHMARK(BM_SheetPack_Stb)->Name("GrTextureSheetPack/stb_rect_pack/mixed")->Arg(0);
