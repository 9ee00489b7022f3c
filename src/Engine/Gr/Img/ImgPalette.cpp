#include "Engine/Gr/Img/ImgPalette.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#include <array>

namespace {

constexpr u32 GRID_CELLS_PER_AXIS = 15;
constexpr u32 GRID_CELLS          = GRID_CELLS_PER_AXIS * GRID_CELLS_PER_AXIS * GRID_CELLS_PER_AXIS;
constexpr u32 OPAQUE_ALPHA        = 128;  // entries below this never stand for a colour
// Each entry lands in at most 2 x 2 x 2 cells; every empty cell gets one more.
constexpr u32 MAX_CANDIDATES = IMG_PAL_ENTRIES * 8 + GRID_CELLS;

// Squares of the differences -255..255, so a distance is three look-ups and two adds.
constexpr std::array<u32, 511> s_squares = [] {
    std::array<u32, 511> squares{};
    for (int d = -255; d <= 255; ++d)
        squares[(size_t)(d + 255)] = (u32)(d * d);
    return squares;
}();

u32 Alpha(u32 argb) { return argb >> 24; }
u32 Red(u32 argb) { return (argb >> 16) & 0xFF; }
u32 Green(u32 argb) { return (argb >> 8) & 0xFF; }
u32 Blue(u32 argb) { return argb & 0xFF; }

u32 Distance(u32 argb, u32 r, u32 g, u32 b) {
    return s_squares[Red(argb) - r + 255] + s_squares[Green(argb) - g + 255] + s_squares[Blue(argb) - b + 255];
}

u32 CellIndex(u32 r, u32 g, u32 b) {
    return r * GRID_CELLS_PER_AXIS * GRID_CELLS_PER_AXIS + g * GRID_CELLS_PER_AXIS + b;
}

// The cell a widened 8-bit channel value is searched in.
u32 SearchCell(u32 v) {
    const int cell = (int)((v + 8) >> 4) - 1;
    return cell < 0 ? 0u : cell > 14 ? 14u : (u32)cell;
}

// Candidate lists of every cell, stored back to back: cell i's entries are
// entries[start[i] .. start[i + 1]), highest palette index first.
struct SearchGrid {
    u16  start[GRID_CELLS + 1];
    u8   entries[MAX_CANDIDATES];
    bool empty[GRID_CELLS];  // no entry lies near the cell; ImgPalFillEmptyCells supplies one
};

// The cells an axis value belongs to: h - 1 and h for h = value >> 4, within 0..14.
u32 AxisCells(u32 value, u32 cells[2]) {
    const u32 h = value >> 4;
    u32 count = 0;
    if (h > 0)
        cells[count++] = h - 1;
    if (h < GRID_CELLS_PER_AXIS)
        cells[count++] = h;
    return count;
}

template <typename Visit>
void ForEachCellOf(u32 argb, Visit visit) {
    u32 rc[2], gc[2], bc[2];
    const u32 rn = AxisCells(Red(argb), rc);
    const u32 gn = AxisCells(Green(argb), gc);
    const u32 bn = AxisCells(Blue(argb), bc);
    for (u32 i = 0; i < rn; ++i)
        for (u32 j = 0; j < gn; ++j)
            for (u32 k = 0; k < bn; ++k)
                visit(CellIndex(rc[i], gc[j], bc[k]));
}

// The opaque entry nearest to a colour; on equal distance the higher index wins. False (index
// untouched) when no entry is opaque enough.
bool NearestOpaque(const u32* palette, u32 r, u32 g, u32 b, u32* index) {
    bool found = false;
    u32 best = 0;
    for (u32 i = 0; i < IMG_PAL_ENTRIES; ++i) {
        if (Alpha(palette[i]) < OPAQUE_ALPHA)
            continue;
        const u32 d = Distance(palette[i], r, g, b);
        if (!found || d <= best) {
            best = d;
            *index = i;
            found = true;
        }
    }
    return found;
}

void ImgPalFillCells(SearchGrid* grid, const u32* palette) {
    u16 counts[GRID_CELLS] = {};
    for (u32 i = 0; i < IMG_PAL_ENTRIES; ++i) {
        if (Alpha(palette[i]) >= OPAQUE_ALPHA)
            ForEachCellOf(palette[i], [&](u32 cell) { ++counts[cell]; });
    }
    // An empty cell keeps room for the one candidate ImgPalFillEmptyCells gives it.
    u32 next = 0;
    for (u32 cell = 0; cell < GRID_CELLS; ++cell) {
        grid->start[cell] = (u16)next;
        next += counts[cell] ? counts[cell] : 1u;
    }
    grid->start[GRID_CELLS] = (u16)next;

    u16 fill[GRID_CELLS];
    for (u32 cell = 0; cell < GRID_CELLS; ++cell)
        fill[cell] = (u16)(grid->start[cell] + counts[cell]);
    for (u32 i = 0; i < IMG_PAL_ENTRIES; ++i) {
        if (Alpha(palette[i]) >= OPAQUE_ALPHA)
            ForEachCellOf(palette[i], [&](u32 cell) { grid->entries[--fill[cell]] = (u8)i; });
    }
    for (u32 cell = 0; cell < GRID_CELLS; ++cell)
        grid->empty[cell] = counts[cell] == 0;
}

void ImgPalFillEmptyCells(SearchGrid* grid, const u32* palette) {
    for (u32 r = 0; r < GRID_CELLS_PER_AXIS; ++r) {
        for (u32 g = 0; g < GRID_CELLS_PER_AXIS; ++g) {
            for (u32 b = 0; b < GRID_CELLS_PER_AXIS; ++b) {
                const u32 cell = CellIndex(r, g, b);
                if (!grid->empty[cell])
                    continue;
                u32 index = 0;
                NearestOpaque(palette, 16 * r + 16, 16 * g + 16, 16 * b + 16, &index);
                grid->entries[grid->start[cell]] = (u8)index;
            }
        }
    }
}

void ImgPalSearch(u8* inverse, const SearchGrid& grid, const u32* palette) {
    for (u32 r5 = 0; r5 < 32; ++r5) {
        const u32 r = (r5 << 3) | (r5 >> 2);
        const u32 rc = SearchCell(r);
        for (u32 g6 = 0; g6 < 64; ++g6) {
            const u32 g = (g6 << 2) | (g6 >> 4);
            const u32 gc = SearchCell(g);
            for (u32 b5 = 0; b5 < 32; ++b5) {
                const u32 b = (b5 << 3) | (b5 >> 2);
                const u32 cell = CellIndex(rc, gc, SearchCell(b));
                // Candidates run from the highest index down, so "<=" lets the lower index win ties.
                u32 best = ~0u;
                u8 chosen = 0;
                for (u32 c = grid.start[cell]; c < grid.start[cell + 1]; ++c) {
                    const u8 entry = grid.entries[c];
                    const u32 d = Distance(palette[entry], r, g, b);
                    if (d <= best) {
                        best = d;
                        chosen = entry;
                    }
                }
                inverse[(r5 << 11) | (g6 << 5) | b5] = chosen;
            }
        }
    }
}

}  // namespace

bool ImgPalHasAlpha(const u32* palette) {
    for (u32 i = 0; i < IMG_PAL_ENTRIES; ++i) {
        if (Alpha(palette[i]) != 255)
            return true;
    }
    return false;
}

u8* ImgPalCreateInverse(const u32* palette) {
    u8* inverse = static_cast<u8*>(MemAlloc(IMG_PAL_INVERSE_BYTES, 0, __FILE__, __LINE__));
    SearchGrid grid;
    ImgPalFillCells(&grid, palette);
    ImgPalFillEmptyCells(&grid, palette);
    ImgPalSearch(inverse, grid, palette);

    u32 transparent = 0;
    for (u32 i = 1; i < IMG_PAL_ENTRIES; ++i) {
        if (Alpha(palette[i]) < Alpha(palette[transparent]))
            transparent = i;
    }
    inverse[IMG_PAL_TRANSPARENT_INDEX] = (u8)transparent;
    return inverse;
}

void ImgPalFreeInverse(u8* inverse) {
    ASSERT(inverse);
    MemFree(inverse);
}
