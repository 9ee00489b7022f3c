// PCX files (ImgFile.h): a 128-byte header, run-length coded scan lines of one or three 8-bit
// plane lines, and for paletted images a 769-byte palette block at the end.
#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgFileBytes.h"

#include <cstring>

namespace {

// A byte of 0xC0 or more announces a run and leaves six bits for the count, so 0xFF is the longest
// run, 63. The palette block is the mark byte and 256 x 3 colour bytes, 769 in all.
constexpr u32 PCX_HEADER        = 128;
constexpr u32 PCX_PALETTE_BLOCK = 769;
constexpr u8  PCX_MANUFACTURER  = 10;
constexpr u8  PCX_PALETTE_MARK  = 12;
constexpr u32 PCX_RUN_MAX       = 63;

struct PcxInfo {
    u32 format;
    u32 width;
    u32 height;
    u32 planes;
    // For P8 this is also the position of the palette mark; for the other formats it is the end of
    // the file.
    u32 dataEnd;  // where the run-length data ends
};

// Checks the header and sizes and fills *info only on success. The runs themselves are not
// decoded, so a file cut short inside its pixel data can still be accepted; ImgPcxRead copes with
// that.
bool PcxParse(const u8* file, u32 bytes, PcxInfo* info) {
    if (!file || bytes < PCX_HEADER)
        return false;
    if (file[0] != PCX_MANUFACTURER || file[1] < 5 || file[2] != 1 || file[3] != 8 || file[64] != 0)
        return false;
    const u32 xmin = ImgLoad16(file + 4), ymin = ImgLoad16(file + 6);
    const u32 xmax = ImgLoad16(file + 8), ymax = ImgLoad16(file + 10);
    if (xmin > xmax || ymin > ymax)
        return false;
    const u32 width = xmax - xmin + 1;
    const u32 height = ymax - ymin + 1;
    const u32 planes = file[65];
    const u32 paletteInfo = ImgLoad16(file + 68);
    // Bytes per plane line must equal the width, so files with padded lines are refused and the
    // decoder has no filler to skip. The field has 16 bits, so a width of 65536 fails here too.
    if ((planes != 1 && planes != 3) || ImgLoad16(file + 66) != width || (paletteInfo != 1 && paletteInfo != 2))
        return false;
    if (!ImgFileDimsOk(width, height))
        return false;
    // With one plane the palette field decides: 1 gives P8, 2 gives L8. Three planes give R8G8B8
    // with either value.
    u32 format = planes == 3 ? GR_FORMAT_R8G8B8 : paletteInfo == 1 ? GR_FORMAT_P8 : GR_FORMAT_L8;
    u64 minimum = PCX_HEADER + (u64)planes * height;
    u32 dataEnd = bytes;
    if (format == GR_FORMAT_P8) {
        // 897 is header plus palette block. Testing it first keeps the subtraction from wrapping
        // and the mark from being looked for inside the header.
        if (bytes < 897 || file[bytes - PCX_PALETTE_BLOCK] != PCX_PALETTE_MARK)
            return false;
        minimum += PCX_PALETTE_BLOCK;
        dataEnd = bytes - PCX_PALETTE_BLOCK;
    }
    if (bytes < minimum)
        return false;
    // A run of two bytes covers at most 63 bytes of one plane line.
    if (!ImgFileRunsCanCover("PCX", (u64)planes * width * height, dataEnd - PCX_HEADER, 2, PCX_RUN_MAX))
        return false;
    const Coord2u dims{width, height};
    if (!ImgFileBudgetOk("PCX", format, &dims))
        return false;
    *info = {format, width, height, planes, dataEnd};
    return true;
}

// Run-length coding of one plane line: a value with its repeats (up to 63 in all) as the byte
// 192 | count and the value when the count is above 1 or the value is 192 or more.
u8* PcxEncodeLine(u8* out, const u8* source, u32 count, u32 step) {
    // The values 5 5 5 200 become C3 05 C1 C8: a bare 200 would be read as a run byte, so it
    // carries a count of 1. Seventy equal values v become FF v C7 v, 63 and then 7. No value costs
    // more than two bytes, which ImgPcxWrite relies on for its buffer size.
    for (u32 x = 0; x < count;) {
        const u8 value = source[(u64)x * step];
        u32 run = 1;
        while (x + run < count && run < PCX_RUN_MAX && source[(u64)(x + run) * step] == value)
            ++run;
        if (run > 1 || value >= 0xC0)
            *out++ = (u8)(0xC0 | run);
        *out++ = value;
        x += run;
    }
    return out;
}

}  // namespace

bool ImgPcxProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels) {
    PcxInfo info;
    if (!PcxParse((const u8*)data, bytes, &info))
        return false;
    *format = info.format;
    *dims = {info.width, info.height};
    *levels = 1;
    return true;
}

bool ImgPcxRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette) {
    ASSERT(levels == 1);
    const u8* file = (const u8*)data;
    PcxInfo info;
    // The caller's image memory is laid out for format and dims, so a file that disagrees is
    // refused before anything is written.
    if (!PcxParse(file, bytes, &info) || info.format != format || info.width != dims->x || info.height != dims->y)
        return false;
    ASSERT(palette || format != GR_FORMAT_P8);
    if (format == GR_FORMAT_P8) {
        // The + 1 steps over the mark byte. File bytes 10 20 30 (hex) become the entry 0xFF102030.
        const u8* block = file + info.dataEnd + 1;
        for (u32 i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | (u32)block[3 * i] << 16 | (u32)block[3 * i + 1] << 8 | block[3 * i + 2];
    }
    // A null levelBits asks for the palette alone.
    if (!levelBits)
        return true;

    u8* image = (u8*)levelBits[0];
    const u32 pixelBytes = info.planes;
    u64 at = PCX_HEADER;
    for (u32 y = 0; y < info.height; ++y) {
        u8* row = image + (u64)y * info.width * pixelBytes;
        for (u32 plane = 0; plane < info.planes; ++plane) {
            // Plane 0 is red (byte 2 of an R8G8B8 pixel), plane 2 blue (byte 0).
            u8* dest = row + (info.planes == 3 ? 2 - plane : 0);
            // Past dataEnd every byte reads as 0, which is a single value of 0, so missing data
            // fills the rest with zeros and x still reaches the width. A count of 0 (byte 0xC0)
            // uses up two bytes and writes nothing.
            for (u32 x = 0; x < info.width;) {
                u32 value = at < info.dataEnd ? file[at] : 0;
                u32 run = 1;
                ++at;
                if (value >= 0xC0) {
                    run = value & 0x3F;
                    value = at < info.dataEnd ? file[at] : 0;
                    ++at;
                }
                // What a run has left at the end of the line is dropped; the next plane line
                // starts with the next file byte.
                for (; run && x < info.width; --run, ++x)
                    dest[(u64)x * pixelBytes] = (u8)value;
            }
        }
    }
    return true;
}

bool ImgPcxWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out) {
    if (levels != 1 || (format != GR_FORMAT_R8G8B8 && format != GR_FORMAT_L8 && format != GR_FORMAT_P8))
        return false;
    // The width is stored whole as bytes per line and so ends at 65535; the height is stored only
    // as the last row number, so 65536 fits as 65535.
    if (!dims->x || !dims->y || dims->x > 0xFFFF || dims->y > 0x10000)  // the header's 16-bit fields
        return false;
    ASSERT(palette || format != GR_FORMAT_P8);
    const u32 width = dims->x;
    const u32 height = dims->y;
    const u32 planes = format == GR_FORMAT_R8G8B8 ? 3 : 1;
    const bool eightBit = planes == 1;
    // Two bytes for every value is the most PcxEncodeLine can write, so the loops below need no
    // bounds checks. An image whose worst case passes 32 bits is refused even if it would code
    // smaller.
    const u64 worst = PCX_HEADER + 2ull * width * height * planes + (eightBit ? PCX_PALETTE_BLOCK : 0);
    if (worst > 0xFFFFFFFFull)
        return false;
    u8* file = ImgFileOutStart(out, worst);

    u32 paletteRgb[256];
    for (u32 i = 0; i < 256; ++i)
        paletteRgb[i] = format == GR_FORMAT_P8 ? palette[i] : i * 0x010101u;

    // Fields not stored here, such as xmin, ymin and byte 64, have to be 0 already in the buffer:
    // PcxParse refuses a file whose byte 64 is not 0.
    file[0] = PCX_MANUFACTURER;
    file[1] = 5;
    file[2] = 1;
    file[3] = 8;
    ImgStore16(file + 8, width - 1);
    ImgStore16(file + 10, height - 1);
    ImgStore16(file + 12, 72);
    ImgStore16(file + 14, 72);
    if (eightBit) {
        for (u32 i = 0; i < 16; ++i) {
            const u32 c = paletteRgb[240 + i];
            file[16 + 3 * i] = (u8)(c >> 16);
            file[17 + 3 * i] = (u8)(c >> 8);
            file[18 + 3 * i] = (u8)c;
        }
    }
    file[65] = (u8)planes;
    ImgStore16(file + 66, width);
    ImgStore16(file + 68, format == GR_FORMAT_L8 ? 2 : 1);

    const u8* image = (const u8*)levelBits[0];
    u8* at = file + PCX_HEADER;
    for (u32 y = 0; y < height; ++y) {
        const u8* row = image + (u64)y * width * planes;
        // Planes go out red, green, blue, the reverse of the bytes in an R8G8B8 pixel, matching
        // ImgPcxRead.
        for (u32 plane = 0; plane < planes; ++plane)
            at = PcxEncodeLine(at, row + (planes == 3 ? 2 - plane : 0), width, planes);
    }
    if (eightBit) {
        *at++ = PCX_PALETTE_MARK;
        for (u32 i = 0; i < 256; ++i) {
            *at++ = (u8)(paletteRgb[i] >> 16);
            *at++ = (u8)(paletteRgb[i] >> 8);
            *at++ = (u8)paletteRgb[i];
        }
    }
    // The buffer was sized for the worst case; cut it to the bytes really written.
    out->Trim((u32)(at - file));
    return true;
}
