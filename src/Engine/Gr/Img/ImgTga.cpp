// TGA files (ImgFile.h): an 18-byte header, the id field, the colour map, the pixels (raw or
// run-length coded, in either row order) and the version 2 footer.
#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgFileBytes.h"
#include "Engine/Gr/Img/ImgPalette.h"

#include <strings.h>

#include <cstring>
#include <initializer_list>

namespace {

// Reads and writes TGA images held in memory. Both ImgTgaProbe and ImgTgaRead start with TgaParse,
// which checks the header, colour map, footer offsets and size limits and yields a TgaInfo; the
// reader parses again instead of relying on an earlier probe, then passes the offsets to
// TgaReadColorMap and TgaReadPixels. In the other direction ImgTgaWrite lets ImgTgaEncodeRle code
// the pixels straight into the output and overwrites them with raw rows when that saves nothing.
constexpr u32 TGA_HEADER         = 18;
constexpr u32 TGA_FOOTER         = 26;
constexpr char TGA_SIGNATURE[]   = "TRUEVISION-XFILE.";  // 17 characters and the 0
constexpr u32 TGA_TYPE_MAPPED    = 1;
constexpr u32 TGA_TYPE_TRUECOLOR = 2;
constexpr u32 TGA_TYPE_GREY      = 3;
constexpr u32 TGA_TYPE_RLE       = 8;
constexpr u32 TGA_RIGHT_TO_LEFT  = 0x10;
constexpr u32 TGA_TOP_DOWN       = 0x20;

// Filled only when TgaParse accepts the file. Offsets count from the start of the file with
// mapStart <= pixelStart <= pixelEnd, and pixelEnd excludes the footer and any extension or
// developer area. The map fields are raw header values, range-checked only if the file has a map.
struct TgaInfo {
    u32 format;
    u32 width;
    u32 height;
    u32 pixelBytes;
    bool rle;
    u32 descriptor;
    u32 mapFirst;
    u32 mapLength;
    u32 mapEntryBits;
    u32 mapStart;
    u32 pixelStart;
    u32 pixelEnd;
};

// The signature and its terminating 0 are the last 18 bytes of the file; the size test comes first
// so that the comparison cannot start before the data.
bool TgaHasFooter(const u8* file, u32 bytes) {
    return bytes > TGA_FOOTER && !strncasecmp((const char*)file + bytes - 18, TGA_SIGNATURE, 17) &&
           file[bytes - 1] == 0;
}

// Leaves *info untouched on failure. The readers index the file without repeating these checks, so
// a test loosened here has to be made up for there.
bool TgaParse(const u8* file, u32 bytes, TgaInfo* info) {
    if (!file || bytes < TGA_HEADER)
        return false;
    const u32 idLength = file[0];
    const u32 mapType = file[1];
    // The low three bits give the kind and bit 3 the coding: type 10 is TGA_TYPE_RLE |
    // TGA_TYPE_TRUECOLOR.
    const u32 type = file[2] & 7;
    const bool rle = (file[2] & TGA_TYPE_RLE) != 0;
    const u32 depth = file[16];
    const u32 descriptor = file[17];
    const u32 alphaBits = descriptor & 15;
    if (type == TGA_TYPE_MAPPED) {
        if (!(mapType & 1) || depth != 8)
            return false;
    } else if (type == TGA_TYPE_TRUECOLOR) {
        if (depth != 8 && depth != 15 && depth != 16 && depth != 24 && depth != 32)
            return false;
    } else if (type == TGA_TYPE_GREY) {
        if (depth != 8)
            return false;
    } else {
        return false;
    }
    if (alphaBits > depth || alphaBits > 8 || ((depth == 15 || depth == 16 || depth == 24) && alphaBits > 1))
        return false;
    const u32 mapFirst = ImgLoad16(file + 3);
    const u32 mapLength = ImgLoad16(file + 5);
    const u32 mapEntryBits = file[7];
    u64 mapBytes = 0;
    // A truecolour or grey file may carry a map too; it is checked alike and its size counted,
    // since the pixels start after it. The limit of 256 on first + length keeps TgaReadColorMap
    // inside the palette.
    if (mapType & 1) {
        if (!mapLength || mapFirst + mapLength > 256 ||
            (mapEntryBits != 15 && mapEntryBits != 16 && mapEntryBits != 24 && mapEntryBits != 32))
            return false;
        mapBytes = (u64)mapLength * ((mapEntryBits + 7) / 8);
    }
    const u32 width = ImgLoad16(file + 12);
    const u32 height = ImgLoad16(file + 14);
    if (!ImgFileDimsOk(width, height))
        return false;
    const u32 pixelBytes = (depth + 7) / 8;
    const u64 pixelStart = TGA_HEADER + idLength + mapBytes;
    // The length of run-length data is unknown before decoding, so only raw files can be held to
    // their full pixel size here. The product needs 64 bits: 65535 * 65535 * 4 does not fit in 32.
    const u64 minimum = pixelStart + (rle ? 0 : (u64)width * height * pixelBytes);
    if (bytes < minimum)
        return false;
    u64 pixelEnd = bytes;
    if (TgaHasFooter(file, bytes)) {
        if (minimum + TGA_FOOTER > bytes)
            return false;
        pixelEnd = bytes - TGA_FOOTER;
        const u32 extension = ImgLoad32(file + bytes - TGA_FOOTER);
        const u32 developer = ImgLoad32(file + bytes - TGA_FOOTER + 4);
        for (u32 offset : {extension, developer}) {
            // An offset of 0 means the area is absent. Any other must lie behind the header, the
            // map and raw pixels, and the smaller one ends the pixel data.
            if (offset > bytes || (offset && offset < minimum))
                return false;
            if (offset && offset < pixelEnd)
                pixelEnd = offset;
        }
    }

    // A run-length packet of a header and one pixel covers at most 128 pixels.
    if (rle && !ImgFileRunsCanCover("TGA", (u64)width * height, pixelEnd - pixelStart, 1 + pixelBytes, 128))
        return false;

    u32 format;
    // Depth 8 outside mapped files becomes A8 only with exactly 8 alpha bits; 0 to 7 give L8.
    // Depth 15 ignores the alpha bit, while depth 16 uses it to choose between the two 5-bit
    // formats.
    if (type == TGA_TYPE_MAPPED)
        format = GR_FORMAT_P8;
    else if (depth == 8)
        format = alphaBits == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
    else if (depth == 15)
        format = GR_FORMAT_X1R5G5B5;
    else if (depth == 16)
        format = alphaBits ? GR_FORMAT_A1R5G5B5 : GR_FORMAT_X1R5G5B5;
    else if (depth == 24)
        format = GR_FORMAT_R8G8B8;
    else
        format = GR_FORMAT_A8R8G8B8;
    const Coord2u dims{width, height};
    if (!ImgFileBudgetOk("TGA", format, &dims))
        return false;
    *info = {format, width, height, pixelBytes, rle, descriptor, mapFirst, mapLength, mapEntryBits,
             (u32)(TGA_HEADER + idLength), (u32)pixelStart, (u32)pixelEnd};
    return true;
}


// Entries outside first .. first + length - 1 stay opaque black, so a pixel index the map does not
// cover still has a defined colour. The caller guarantees first + length <= 256.
void TgaReadColorMap(u32* palette, const u8* map, u32 first, u32 length, u32 entryBits) {
    for (u32 i = 0; i < 256; ++i)
        palette[i] = 0xFF000000u;
    const u32 entryBytes = (entryBits + 7) / 8;
    for (u32 i = 0; i < length; ++i) {
        const u8* e = map + i * entryBytes;
        u32 argb;
        switch (entryBits) {
        case 15:
        case 16: {
            const u32 v = ImgLoad16(e);
            // Only 16-bit entries take alpha from the top bit; 15-bit ones are opaque whatever
            // that bit holds.
            const u32 alpha = entryBits == 15 || (v & 0x8000) ? 0xFF000000u : 0;
            argb = alpha | ImgWiden5((v >> 10) & 31) << 16 | ImgWiden5((v >> 5) & 31) << 8 | ImgWiden5(v & 31);
            break;
        }
        case 24: argb = 0xFF000000u | (u32)e[2] << 16 | (u32)e[1] << 8 | e[0]; break;
        case 32: argb = (u32)e[3] << 24 | (u32)e[2] << 16 | (u32)e[1] << 8 | e[0]; break;
        default: ErrAssert("No valid case for switch variable 'depth'", __FILE__, __LINE__);
        }
        palette[first + i] = argb;
    }
}

// Copies the pixels of a parsed file into image (rows top-down, columns left to right) a run at
// a time: raw rows and raw packets as whole copies, repeat packets as fills. Data that ends
// early (run-length coded only) gives zero pixels.
template <u32 PB>
void TgaReadPixels(const u8* file, const TgaInfo& info, u8* image) {
    const u64 rowBytes = (u64)info.width * PB;
    const bool topDown = info.descriptor & TGA_TOP_DOWN;
    const bool rightToLeft = info.descriptor & TGA_RIGHT_TO_LEFT;
    // Read cursor shared by copyRun and the packet decoding below. It may run past end, so each
    // read is compared with end first.
    u64 at = info.pixelStart;
    const u64 end = info.pixelEnd;
    auto rowOf = [&](u32 y) { return image + (u64)(topDown ? y : info.height - 1 - y) * rowBytes; };
    // The pixel at column x (in file order) of row.
    auto pixelAt = [&](u8* row, u32 x) { return row + (u64)(rightToLeft ? info.width - 1 - x : x) * PB; };
    // n pixels of file data from `at` into row from column x on.
    auto copyRun = [&](u8* row, u32 x, u32 n) {
        const u64 bytes = (u64)n * PB;
        // A run that straddles end takes the bytewise path, which keeps the bytes that are present
        // and zeroes the rest.
        if (at + bytes <= end) {
            if (!rightToLeft) {
                std::memcpy(row + (u64)x * PB, file + at, (size_t)bytes);
            } else {
                for (u32 i = 0; i < n; ++i)
                    std::memcpy(pixelAt(row, x + i), file + at + (u64)i * PB, PB);
            }
        } else {
            for (u32 i = 0; i < n; ++i) {
                u8* out = pixelAt(row, x + i);
                for (u32 b = 0; b < PB; ++b) {
                    const u64 from = at + (u64)i * PB + b;
                    out[b] = from < end ? file[from] : 0;
                }
            }
        }
        at += bytes;
    };
    if (!info.rle) {
        for (u32 y = 0; y < info.height; ++y)
            copyRun(rowOf(y), 0, info.width);
        return;
    }
    // The packet state lives outside the row loop because a packet may cross rows: at width 100, a
    // packet of 128 pixels fills one row and leaves count = 28 for the next.
    u32 count = 0;
    bool repeat = false;
    u8 pixel[PB] = {};
    for (u32 y = 0; y < info.height; ++y) {
        u8* row = rowOf(y);
        for (u32 x = 0; x < info.width;) {
            if (!count) {
                // Past the end the header reads as 0, a raw packet of one pixel that copyRun
                // zero-fills, so the loops still finish the image. A header of 0x83 means one
                // pixel repeated (0x83 & 127) + 1 = 4 times.
                const u32 header = at < end ? file[at] : 0;
                ++at;
                count = (header & 127) + 1;
                repeat = header >= 128;
                if (repeat) {
                    for (u32 b = 0; b < PB; ++b, ++at)
                        pixel[b] = at < end ? file[at] : 0;
                }
            }
            const u32 n = count < info.width - x ? count : info.width - x;
            if (repeat) {
                if (!rightToLeft) {
                    u8* out = row + (u64)x * PB;
                    for (u32 i = 0; i < n; ++i)
                        std::memcpy(out + (u64)i * PB, pixel, PB);
                } else {
                    for (u32 i = 0; i < n; ++i)
                        std::memcpy(pixelAt(row, x + i), pixel, PB);
                }
            } else {
                copyRun(row, x, n);
            }
            x += n;
            count -= n;
        }
    }
}

}  // namespace

// The outputs are written only on success.
bool ImgTgaProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels) {
    TgaInfo info;
    if (!TgaParse((const u8*)data, bytes, &info))
        return false;
    *format = info.format;
    *dims = {info.width, info.height};
    *levels = 1;
    return true;
}

// Fails if the file no longer matches the format and dims the caller expects. A null levelBits
// reads just the palette; otherwise levelBits[0] must hold width * height * pixelBytes bytes, as
// rows are stored without padding.
bool ImgTgaRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette) {
    ASSERT(levels == 1);
    const u8* file = (const u8*)data;
    TgaInfo info;
    if (!TgaParse(file, bytes, &info) || info.format != format || info.width != dims->x || info.height != dims->y)
        return false;
    if (palette && format == GR_FORMAT_P8)
        TgaReadColorMap(palette, file + info.mapStart, info.mapFirst, info.mapLength, info.mapEntryBits);
    if (!levelBits)
        return true;

    switch (info.pixelBytes) {
    case 1: TgaReadPixels<1>(file, info, (u8*)levelBits[0]); break;
    case 2: TgaReadPixels<2>(file, info, (u8*)levelBits[0]); break;
    case 3: TgaReadPixels<3>(file, info, (u8*)levelBits[0]); break;
    case 4: TgaReadPixels<4>(file, info, (u8*)levelBits[0]); break;
    default: ErrAssert("No valid case for switch variable 'pixelBytes'", __FILE__, __LINE__);
    }
    return true;
}

// Returns the bytes written, or the whole capacity if the coded data does not fit, which the
// caller sees as no gain. Pixels are numbered through the entire image, so packets can cross rows,
// as TgaReadPixels allows.
u32 ImgTgaEncodeRle(u8* out, const u8* outEnd, const u8* image, u32 bytesPerPixel, const Coord2u* dims) {
    u8* at = out;
    bool full = false;
    // Once one request fails, full stays set, so a smaller later one cannot slip in after a gap.
    auto room = [&](u64 n) {
        if (full || (u64)(outEnd - at) < n)
            full = true;
        return !full;
    };
    const u64 rowBytes = (u64)dims->x * bytesPerPixel;
    const u64 total = (u64)dims->x * dims->y;
    auto pixelAt = [&](u64 i) {  // pixel i in file order: last image row first
        const u64 y = dims->y - 1 - i / dims->x;
        return image + y * rowBytes + (i % dims->x) * bytesPerPixel;
    };
    u8* rawHeader = nullptr;
    for (u64 i = 0; i < total && !full;) {
        const u8* p = pixelAt(i);
        u32 repeats = 0;
        // Counts the copies after the first pixel, which is what the header stores: A A A B gives
        // repeats = 2 and header 0x82. The cap of 127 keeps the count in seven bits.
        while (repeats < 127 && i + 1 + repeats < total && !std::memcmp(pixelAt(i + 1 + repeats), p, bytesPerPixel))
            ++repeats;
        if (repeats) {
            // Ends the open raw packet; its pixels must directly follow its header, so the next
            // single pixel needs a new one.
            rawHeader = nullptr;
            if (!room(1 + bytesPerPixel))
                break;
            *at++ = (u8)(128 | repeats);
            std::memcpy(at, p, bytesPerPixel);
            at += bytesPerPixel;
            i += repeats + 1;
            continue;
        }
        // The open packet's header holds its pixel count less one and is raised in place; at 127
        // it is full, and a further step would set the repeat bit.
        if (rawHeader && *rawHeader < 127) {
            if (!room(bytesPerPixel))
                break;
            ++*rawHeader;
        } else {
            if (!room(1 + bytesPerPixel))
                break;
            rawHeader = at;
            *at++ = 0;
        }
        std::memcpy(at, p, bytesPerPixel);
        at += bytesPerPixel;
        ++i;
    }
    // Cut-off output counts as the whole space: no saving.
    return (u32)(full ? outEnd - out : at - out);
}

// Sizes the output for raw pixels, the largest case, and trims it at the end. Returns false before
// touching out for more than one level, an unsupported format or dims the header cannot hold.
bool ImgTgaWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out) {
    if (levels != 1)
        return false;
    switch (format) {
    case GR_FORMAT_A8R8G8B8:
    case GR_FORMAT_A1R5G5B5:
    case GR_FORMAT_R8G8B8:
    case GR_FORMAT_X1R5G5B5:
    case GR_FORMAT_L8:
    case GR_FORMAT_A8:
    case GR_FORMAT_P8: break;
    default: return false;
    }
    if (!dims->x || !dims->y || dims->x > 0xFFFF || dims->y > 0xFFFF)  // the header's 16-bit fields
        return false;
    ASSERT(palette || format != GR_FORMAT_P8);
    const u32 bits = ImgFmtGetBitCount(format);
    const u32 pb = bits / 8;
    const bool mapped = format == GR_FORMAT_P8;
    const u32 entryBits = mapped ? (ImgPalHasAlpha(palette) ? 32 : 24) : 0;
    const u32 mapBytes = mapped ? 256 * entryBits / 8 : 0;
    const u64 pixelBytes = (u64)dims->x * dims->y * pb;
    const u64 total = TGA_HEADER + mapBytes + pixelBytes + TGA_FOOTER;
    if (total > 0xFFFFFFFFull)
        return false;
    // The header bytes not stored below, such as the id length and the first map index, keep what
    // ImgFileOutStart left there and have to be 0.
    u8* file = ImgFileOutStart(out, total);
    u32 type = mapped ? TGA_TYPE_MAPPED : bits <= 8 ? TGA_TYPE_GREY : TGA_TYPE_TRUECOLOR;
    if (mapped) {
        file[1] = 1;
        ImgStore16(file + 5, 256);
        file[7] = (u8)entryBits;
        // Eight alpha bits with both direction flags clear, matching the bottom row first order of
        // the pixels.
        file[17] = 8;
        u8* map = file + TGA_HEADER;
        for (u32 i = 0; i < 256; ++i) {
            // Low byte first gives blue, green, red; alpha follows only in 32-bit entries.
            for (u32 b = 0; b < entryBits / 8; ++b)
                *map++ = (u8)(palette[i] >> (8 * b));
        }
    } else {
        file[17] = (u8)ImgFmtGetAlphaBits(format);
    }
    ImgStore16(file + 12, dims->x);
    ImgStore16(file + 14, dims->y);
    file[16] = (u8)bits;

    u8* pixels = file + TGA_HEADER + mapBytes;
    const u8* image = (const u8*)levelBits[0];
    const u32 rle = ImgTgaEncodeRle(pixels, pixels + pixelBytes, image, pb, dims);
    u64 written = pixelBytes;
    // A tie counts as no gain, and the raw rows then replace whatever the encoder left in the
    // buffer.
    if (rle < pixelBytes) {
        type |= TGA_TYPE_RLE;
        written = rle;
    } else {
        const u64 rowBytes = (u64)dims->x * pb;
        for (u32 y = 0; y < dims->y; ++y)
            std::memcpy(pixels + y * rowBytes, image + (u64)(dims->y - 1 - y) * rowBytes, (size_t)rowBytes);
    }
    // Stored late because the coding flag is known only after the encoder has run.
    file[2] = (u8)type;
    u8* footer = pixels + written;
    // Zero extension and developer offsets mark both areas as absent; the 18 signature bytes
    // include the terminating 0 that TgaHasFooter checks.
    std::memset(footer, 0, 8);
    std::memcpy(footer + 8, TGA_SIGNATURE, 18);
    out->Trim((u32)(footer + TGA_FOOTER - file));
    return true;
}
