// DCX files (ImgFile.h): the magic, up to 1024 page offsets ended by 0, and the pages, each a
// PCX file; page n holds mip level n.
#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgFileBytes.h"

namespace {

// Stores a mip chain as one PCX file per level behind a table of offsets, and reads it back.
// ImgDcxProbe checks the table and each page. ImgDcxRead runs that probe again before it uses an
// offset, then hands the wanted pages to the PCX reader. ImgDcxWrite builds the same layout,
// filling each table entry just before it appends the page.
constexpr u32 DCX_MAGIC     = 0x3ADE68B1;
constexpr u32 DCX_MAX_PAGES = 1024;

// Start and end of page n; the probe has checked the table.
void DcxPage(const u8* file, u32 bytes, u32 pages, u32 n, u32* start, u32* end) {
    *start = ImgLoad32(file + 4 + 4 * n);
    *end = n + 1 < pages ? ImgLoad32(file + 8 + 4 * n) : bytes;
}

}  // namespace

bool ImgDcxProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels) {
    const u8* file = (const u8*)data;
    if (!file || bytes < 12 || ImgLoad32(file) != DCX_MAGIC || !ImgLoad32(file + 4))
        return false;
    u32 pages = 0;
    u32 previous = 0;
    while (pages < DCX_MAX_PAGES) {
        const u64 at = 4 + 4ull * pages;
        if (at + 4 > bytes)
            return false;
        const u32 offset = ImgLoad32(file + at);
        if (!offset)
            break;
        // Offsets must rise strictly, because DcxPage takes the next page's start as the end of a
        // page.
        if (pages && offset <= previous)
            return false;
        previous = offset;
        ++pages;
    }
    // The ending 0 is not counted, as a table of 1024 pages has none.
    const u64 tableEnd = 4 + 4ull * pages;
    u32 pageFormat = GR_FORMATS;
    Coord2u pageDims{};
    u32 chain = 0;
    // Each page must be a one-level PCX of the first page's format and of its size halved n times,
    // at least 1. With a 64x16 first page, page 5 must be 2x1, since 16 >> 5 is 0.
    for (u32 n = 0; n < pages; ++n) {
        u32 start, end;
        DcxPage(file, bytes, pages, n, &start, &end);
        if (start < tableEnd || end > bytes || start >= end)
            return false;
        u32 f, l;
        Coord2u d;
        if (!ImgPcxProbe(file + start, end - start, &f, &d, &l) || l != 1)
            return false;
        if (n == 0) {
            pageFormat = f;
            pageDims = d;
            chain = ImgCalcLevelCount(&d);
            if (pages > chain)  // more pages than the levels of the first page's size
                return false;
        } else {
            const Coord2u want{pageDims.x >> n ? pageDims.x >> n : 1, pageDims.y >> n ? pageDims.y >> n : 1};
            if (f != pageFormat || d.x != want.x || d.y != want.y)
                return false;
        }
    }
    *format = pageFormat;
    *dims = pageDims;
    *levels = pages;
    return true;
}

bool ImgDcxRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette) {
    const u8* file = (const u8*)data;
    u32 probedFormat, probedLevels;
    Coord2u probedDims;
    if (!ImgDcxProbe(data, bytes, &probedFormat, &probedDims, &probedLevels) || probedFormat != format ||
        probedDims.x != dims->x || probedDims.y != dims->y || levels > probedLevels)
        return false;
    for (u32 n = 0; n < levels; ++n) {
        u32 start, end;
        // The end of a page comes from the next offset, so this takes the file's page count, not
        // the possibly smaller levels.
        DcxPage(file, bytes, probedLevels, n, &start, &end);
        if (!levelBits)  // the palette alone, from the first page
            return ImgPcxRead(file + start, end - start, format, dims, 1, nullptr, palette);
        const Coord2u level{dims->x >> n ? dims->x >> n : 1, dims->y >> n ? dims->y >> n : 1};
        if (!ImgPcxRead(file + start, end - start, format, &level, 1, levelBits + n, palette))
            return false;
    }
    return true;
}

bool ImgDcxWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out) {
    if (!levels || levels > DCX_MAX_PAGES)
        return false;
    // Three levels take 4 + 12 + 4 = 20 bytes, the last 4 for the ending 0. Nothing below stores
    // that 0, so ImgFileOutStart must hand out zeroed bytes.
    const u32 tableBytes = 4 * levels + (levels == DCX_MAX_PAGES ? 4 : 8);
    ImgFileOutStart(out, tableBytes);
    ImgStore32(out->Ptr(), DCX_MAGIC);
    TArray<u8> page(65536);
    for (u32 n = 0; n < levels; ++n) {
        const Coord2u level{dims->x >> n ? dims->x >> n : 1, dims->y >> n ? dims->y >> n : 1};
        page.Clear();
        if (!ImgPcxWrite(levelBits + n, palette, format, &level, 1, &page)) {
            out->Clear();
            return false;
        }
        // Count() is still the start of this page, which is appended next. Ptr() is fetched anew
        // because appending can move the array.
        ImgStore32(out->Ptr() + 4 + 4 * n, out->Count());
        out->Append(page.Ptr(), page.Count(), __FILE__, __LINE__);
    }
    return true;
}
