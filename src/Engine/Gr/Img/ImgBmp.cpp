// Windows bitmap files (ImgFile.h): BITMAPFILEHEADER, BITMAPINFOHEADER, optional masks and
// palette, bottom-up rows padded to 4 bytes; RLE8 for 8-bit images.
#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgFileBytes.h"

#include <cstring>

namespace {

// Reads and writes single-level Windows bitmaps. BmpParse does the checking for both ImgBmpProbe
// and ImgBmpRead; the reader parses the file again and refuses it if format or size differ from
// what the caller passes. Pixels are then copied with the row order flipped, or decoded by
// BmpRle8Decoder. ImgBmpWrite sizes the file for uncompressed rows first, tries BmpEncodeRle8
// inside that space when allowed, and keeps the codes only if the file gets smaller.
constexpr u32 BMP_FILE_HEADER  = 14;
constexpr u32 BMP_INFO_HEADER  = 40;
constexpr u32 BMP_MASKS_BYTES  = 12;
constexpr u32 BMP_PALETTE_BYTES = 1024;
constexpr u32 BI_RGB       = 0;
constexpr u32 BI_RLE8      = 1;
constexpr u32 BI_BITFIELDS = 3;
// Run-length codes begin directly behind the palette, while uncompressed rows start at the next
// multiple of 4, which is 1080.
constexpr u32 RLE_OFFSET   = BMP_FILE_HEADER + BMP_INFO_HEADER + BMP_PALETTE_BYTES;  // 1078

// What the probe learned, shared with the reader.
struct BmpInfo {
    u32  format;
    u32  width;
    u32  height;
    u32  bitCount;
    u32  compression;   // BI_RGB when the header has no such field
    u32  offBits;
    // Checked to lie at or before offBits only when the format is GR_FORMAT_P8.
    u32  paletteStart;
    u64  fileRowBytes;
};

// A field of the info header, or 0 when the header is too short to hold it.
u32 BmpField(const u8* file, u32 biSize, u32 offset) {
    // The offset counts from the start of the file, not of the info header. With biSize 16 the
    // header ends at byte 30, so a field at 46 reads as 0.
    return offset + 4 <= BMP_FILE_HEADER + biSize ? ImgLoad32(file + offset) : 0;
}

bool BmpParse(const u8* file, u32 bytes, BmpInfo* info) {
    if (!file || bytes < 30)
        return false;
    const u32 biSize = ImgLoad32(file + 14);
    // A header of 16 bytes ends at byte 30, just behind the bit count, so the fixed fields read
    // below are inside the file. The sum is taken in 64 bits so that a huge biSize cannot wrap.
    if (biSize < 16 || biSize > bytes || (u64)BMP_FILE_HEADER + biSize > bytes)
        return false;
    if (file[0] != 'B' || file[1] != 'M' || ImgLoad32(file + 2) != bytes || ImgLoad16(file + 6) ||
        ImgLoad16(file + 8))
        return false;
    const u32 offBits = ImgLoad32(file + 10);
    if (offBits < BMP_FILE_HEADER + biSize || ImgLoad16(file + 26) != 1)
        return false;
    const u32 bitCount = ImgLoad16(file + 28);
    if (bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        return false;
    // Bytes 30 to 33 belong to the header only from 40 bytes up, and the size check above has then
    // proved at least 54 bytes present.
    const u32 compression = biSize >= BMP_INFO_HEADER ? ImgLoad32(file + 30) : BI_RGB;
    if (compression != BI_RGB && compression != BI_BITFIELDS && !(compression == BI_RLE8 && bitCount == 8))
        return false;
    // Top-down files (a negative height) are not provided for.
    const u32 width = ImgLoad32(file + 18);
    const u32 height = ImgLoad32(file + 22);
    if (!ImgFileDimsOk(width, height))
        return false;
    const u32 clrUsed = BmpField(file, biSize, 46);

    u32 format;
    bool masksUsed = false;
    if (compression == BI_BITFIELDS && bytes >= 66) {
        masksUsed = true;
        // The initialiser runs blue, green, red, alpha, the reverse of the file, which stores red
        // at 54, green at 58 and blue at 62. The alpha mask is read only if the header is long
        // enough to contain it.
        ImgFmtMasks masks{ImgLoad32(file + 62), ImgLoad32(file + 58), ImgLoad32(file + 54),
                          biSize >= 56 ? ImgLoad32(file + 66) : 0};
        // An 8-bit file that declares palette colours but leaves all masks zero is taken as
        // paletted.
        if (bitCount == 8 && clrUsed && !masks.red && !masks.green && !masks.blue && !masks.alpha) {
            format = GR_FORMAT_P8;
        } else {
            format = ImgFmtFindByMasks(&masks, false);
            // GR_FORMATS means that no format matches. A format with more bits than the file's
            // pixels is refused as well, as the file could not supply them.
            if (format == GR_FORMATS || ImgFmtGetBitCount(format) > bitCount || !ImgFileFormatReadable(format))
                return false;
        }
    } else {
        format = bitCount == 8 ? GR_FORMAT_P8 : bitCount == 16 ? GR_FORMAT_X1R5G5B5 : GR_FORMAT_R8G8B8;
    }

    u64 paletteStart = BMP_FILE_HEADER + (u64)biSize;
    // Behind a 40-byte header the masks stand on their own at bytes 54 to 65, so the palette
    // starts at 66. For longer headers nothing is added.
    if (masksUsed && biSize == BMP_INFO_HEADER)
        paletteStart += BMP_MASKS_BYTES;
    if (format == GR_FORMAT_P8) {
        // The palette must end before the pixels begin. The reader counts its entries as (offBits
        // - paletteStart) / 4, which would wrap if the order were reversed.
        if (biSize < BMP_INFO_HEADER || offBits < paletteStart || paletteStart + 4ull * clrUsed > offBits)
            return false;
    }
    const u64 sizeImage = BmpField(file, biSize, 34);
    // Even with a size field of 0 this proves offBits <= bytes, which the subtraction bytes -
    // offBits depends on here and in the reader.
    if (offBits + sizeImage > bytes)
        return false;
    // Rounded up to a multiple of 4: three pixels of 24 bits take 9 bytes and occupy 12.
    const u64 fileRowBytes = (((u64)bitCount * width / 8) + 3) & ~3ull;
    if (compression != BI_RLE8) {
        // A size of 0 is accepted as not stated; any other value must cover all the rows.
        if (sizeImage && sizeImage < height * fileRowBytes)
            return false;
        // Every row the reader copies must lie inside the file.
        if (offBits + height * fileRowBytes > bytes)
            return false;
    } else if (!ImgFileRunsCanCover("BMP", (u64)width * height, bytes - offBits, 2, 255)) {
        // A run of two bytes covers at most 255 pixels.
        return false;
    }
    const Coord2u dims{width, height};
    if (!ImgFileBudgetOk("BMP", format, &dims))
        return false;
    *info = {format, width, height, bitCount, compression, offBits, (u32)paletteStart, fileRowBytes};
    return true;
}

// RLE8 into an image of one byte a pixel, rows top-down; file rows run bottom-up.
class BmpRle8Decoder {
public:
    BmpRle8Decoder(u8* image, u32 width, u32 height) : m_image(image), m_width(width), m_height(height) {}

    void Decode(const u8* data, u64 bytes) {
        std::memset(m_image, 0, (size_t)m_width * m_height);  // pixels no code reaches stay 0
        u64 at = 0;
        // Past the end of the data every byte reads as 0. The pair 0, 0 is an end of line, so a
        // truncated file still moves up one row per turn and the loop finishes.
        auto next = [&]() -> u32 { return at < bytes ? data[at++] : (at++, 0u); };
        while (m_row < m_height) {
            const u32 count = next();
            const u32 value = next();
            if (count) {
                for (u32 i = 0; i < count; ++i)
                    Put((u8)value);
                continue;
            }
            if (value == 0) {  // end of line
                // The unwritten rest of the row becomes 255. A row already full gives a count of 0
                // and Fill does nothing.
                if (m_open)
                    Fill(m_width - m_col, 255);
                ++m_row;
                m_col = 0;
                m_open = true;
            } else if (value == 1) {  // end of bitmap
                // Everything from the position to the end of the image. With 3 rows of 10 and the
                // position at row 1, column 4, that is 2 * 10 - 4 = 16 pixels.
                Fill((u64)(m_height - m_row) * m_width - m_col, 255);
                return;
            } else if (value == 2) {  // delta
                const u64 dx = next();
                const u64 dy = next();
                const u32 row = m_row;
                // The skip is expressed as a pixel count. At width 10 and column 3, a delta of 2,
                // 1 zeroes 12 pixels: 7 finish this row and 5 go into the next, leaving column 5 =
                // 3 + 2.
                Fill(dx + dy * m_width, 0);
                if (m_row != row)
                    m_open = false;
            } else {  // literal bytes, padded to a word
                // The values 0 to 2 are taken by the codes above, so a literal block has 3 to 255
                // bytes. An odd count is followed by one filler byte that has to be consumed.
                for (u32 i = 0; i < value; ++i)
                    Put((u8)next());
                if (value & 1)
                    next();
            }
        }
    }

private:
    void Put(u8 value) {
        // Pixels beyond the row's width are dropped rather than wrapped, so a run that is too long
        // cannot write outside its row.
        if (!m_open || m_col >= m_width || m_row >= m_height)
            return;
        Row()[m_col++] = value;
    }
    // Sets count pixels from the position on, moving across row ends; stops at the top row.
    void Fill(u64 count, u8 value) {
        while (count && m_row < m_height) {
            // Put can leave the column at the row's end, so the position first moves to the next
            // row without using up any of the count.
            if (m_col >= m_width) {
                ++m_row;
                m_col = 0;
                continue;
            }
            const u32 n = (u32)(count < m_width - m_col ? count : m_width - m_col);
            std::memset(Row() + m_col, value, n);
            m_col += n;
            count -= n;
            if (m_col == m_width && count) {
                ++m_row;
                m_col = 0;
            }
        }
    }
    // Valid only while m_row < m_height, which both callers check first.
    u8* Row() { return m_image + (u64)(m_height - 1 - m_row) * m_width; }

    u8*  m_image;
    u32  m_width;
    u32  m_height;
    u32  m_row = 0;   // file row: 0 is the image's last row
    u32  m_col = 0;
    // Cleared by a delta that changes rows and set by the next end of line. While it is false, Put
    // drops pixels and an end of line fills nothing.
    bool m_open = true;
};

// RLE8 codes of one image into [out, end); returns the bytes written, or end - out + 1 when the
// codes do not fit (the caller then sees no saving).
u64 BmpEncodeRle8(u8* out, const u8* end, const u8* image, u32 width, u32 height) {
    u8* at = out;
    bool overflow = false;
    // Nothing is written at or beyond end. Encoding carries on after the space runs out, but the
    // flag makes the result count as no saving.
    auto put = [&](u32 v) {
        if (at < end)
            *at++ = (u8)v;
        else
            overflow = true;
    };
    // Pixels waiting to go out as one literal block. The limit of 254 fits the count byte and,
    // being even, needs no filler.
    u8 pending[254];
    u32 pendingCount = 0;
    auto flush = [&]() {
        // A literal block cannot be shorter than 3, because counts 0 to 2 are the end-of-line,
        // end-of-bitmap and delta codes. One or two pixels go out as runs of length 1.
        if (pendingCount >= 3) {
            put(0);
            put(pendingCount);
            for (u32 i = 0; i < pendingCount; ++i)
                put(pending[i]);
            if (pendingCount & 1)
                put(0);
        } else {
            for (u32 i = 0; i < pendingCount; ++i) {
                put(1);
                put(pending[i]);
            }
        }
        pendingCount = 0;
    };
    for (u32 fileRow = 0; fileRow < height; ++fileRow) {
        const u8* row = image + (u64)(height - 1 - fileRow) * width;
        for (u32 x = 0; x < width;) {
            u32 run = 1;
            // The count is a single byte, so a run stops at 255; it also stops at the row's end.
            while (x + run < width && run < 255 && row[x + run] == row[x])
                ++run;
            // The waiting pixels come before the run in the row, so they must be written first. A
            // run costs two bytes; shorter repeats join the literals one pixel at a time.
            if (run >= 4) {
                flush();
                put(run);
                put(row[x]);
                x += run;
            } else {
                pending[pendingCount++] = row[x++];
                if (pendingCount == 254)
                    flush();
            }
        }
        // Literals must not cross into the next row, because the decoder drops pixels past the
        // width.
        flush();
        put(0);
        // The last row closes with 0, 1, the end of the bitmap, in place of an end of line. A row
        // 5 5 5 5 7 8 that is not the last becomes 4 5, 1 7, 1 8, 0 0.
        put(fileRow + 1 == height ? 1 : 0);
    }
    return overflow ? (u64)(end - out) + 1 : (u64)(at - out);
}

bool BmpWritable(u32 format) {
    const u32 cls = ImgFmtClassify(format);
    // Packed colour with alpha is refused: the header written here has masks for red, green and
    // blue only, so the alpha would have no description.
    return (cls & (IMG_FMT_PACKED_COLOR | IMG_FMT_PALETTED)) &&
           (cls & (IMG_FMT_PACKED_COLOR | IMG_FMT_ALPHA)) != (IMG_FMT_PACKED_COLOR | IMG_FMT_ALPHA);
}

}  // namespace

bool ImgBmpProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels) {
    BmpInfo info;
    if (!BmpParse((const u8*)data, bytes, &info))
        return false;
    *format = info.format;
    *dims = {info.width, info.height};
    *levels = 1;
    return true;
}

bool ImgBmpRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette) {
    ASSERT(levels == 1);
    const u8* file = (const u8*)data;
    BmpInfo info;
    // The caller sized its buffers by the format and dimensions it passes, so they must match what
    // the file says.
    if (!BmpParse(file, bytes, &info) || info.format != format || info.width != dims->x || info.height != dims->y)
        return false;
    if (palette) {
        // Counts what fits between the palette's start and the pixels, at most 256, rather than
        // trusting the header's colour count.
        u32 count = format == GR_FORMAT_P8 ? (info.offBits - info.paletteStart) / 4 : 0;
        if (count > 256)
            count = 256;
        for (u32 i = 0; i < 256; ++i) {
            const u8* entry = file + info.paletteStart + 4 * i;
            // File entries are blue, green, red and a fourth byte that is ignored: 10 20 30 00 in
            // hex becomes 0xFF302010. Slots beyond the file's entries become opaque black.
            palette[i] = i < count ? 0xFF000000u | (u32)entry[2] << 16 | (u32)entry[1] << 8 | entry[0] : 0xFF000000u;
        }
    }
    // A null levelBits asks for the palette alone.
    if (!levelBits)
        return true;
    u8* image = (u8*)levelBits[0];
    const u32 pixelBytes = ImgPixelBytes(format);
    if (info.compression == BI_RLE8) {
        if (pixelBytes != 1 || info.bitCount != 8)
            return false;
        BmpRle8Decoder(image, info.width, info.height).Decode(file + info.offBits, bytes - info.offBits);
        return true;
    }
    const u32 filePixelBytes = info.bitCount / 8;
    const u64 rowBytes = (u64)info.width * pixelBytes;
    for (u32 fileRow = 0; fileRow < info.height; ++fileRow) {
        const u8* source = file + info.offBits + fileRow * info.fileRowBytes;
        // File row 0 is the bottom of the image, so it lands in the last row of the destination.
        u8* dest = image + (u64)(info.height - 1 - fileRow) * rowBytes;
        if (filePixelBytes == pixelBytes) {
            std::memcpy(dest, source, (size_t)rowBytes);
            continue;
        }
        // Differing pixel sizes are copied by their leading bytes. With 4 bytes in the file and 3
        // in the image, the last byte of each pixel is skipped.
        const u32 take = pixelBytes < filePixelBytes ? pixelBytes : filePixelBytes;
        for (u32 x = 0; x < info.width; ++x) {
            std::memcpy(dest + (u64)x * pixelBytes, source + (u64)x * filePixelBytes, take);
            if (take < pixelBytes)
                std::memset(dest + (u64)x * pixelBytes + take, 0, pixelBytes - take);
        }
    }
    return true;
}

bool ImgBmpWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 bool allowRle, TArray<u8>* out) {
    if (levels != 1 || format >= GR_FORMATS || !BmpWritable(format))
        return false;
    ASSERT(palette || format != GR_FORMAT_P8);
    const u32 width = dims->x;
    const u32 height = dims->y;
    const u32 bitCount = ImgFmtGetBitCount(format);
    // These three formats are the ones BmpParse assumes for plain BI_RGB. Any other needs its
    // masks in the file to be recognised again.
    const bool masks = format != GR_FORMAT_P8 && format != GR_FORMAT_R8G8B8 && format != GR_FORMAT_X1R5G5B5;
    const bool paletted = format == GR_FORMAT_P8;
    const u32 headerBytes = BMP_FILE_HEADER + BMP_INFO_HEADER + (masks ? BMP_MASKS_BYTES : 0) +
                            (paletted ? BMP_PALETTE_BYTES : 0);
    // Without masks or palette the headers take 54 bytes and the rows start at 56; with masks it
    // is 66 and 68.
    const u32 dataStart = (headerBytes + 3) & ~3u;
    const u64 rowBytes = (u64)width * (bitCount / 8);
    const u64 fileRowBytes = (rowBytes + 3) & ~3ull;
    const u64 plainBytes = dataStart + fileRowBytes * height;
    // The file size and offsets are 32-bit fields, so a larger image cannot be described.
    if (plainBytes > 0xFFFFFFFFull)
        return false;

    u8* file = ImgFileOutStart(out, plainBytes);
    const u8* image = (const u8*)levelBits[0];
    u64 fileBytes = plainBytes;
    u32 compression = masks ? BI_BITFIELDS : BI_RGB;
    u32 offBits = dataStart;
    bool rleDone = false;
    if (allowRle && paletted) {
        // The codes may use only the space of the uncompressed file. If they overflow, the
        // returned length puts the total one byte above plainBytes and the test below fails.
        const u64 rle = BmpEncodeRle8(file + RLE_OFFSET, file + plainBytes, image, width, height);
        if (RLE_OFFSET + rle < plainBytes) {
            fileBytes = RLE_OFFSET + rle;
            compression = BI_RLE8;
            offBits = RLE_OFFSET;
            rleDone = true;
        }
    }
    if (!rleDone) {
        // Clears the gap before the rows and the padding behind each one, along with codes left by
        // a rejected RLE attempt.
        std::memset(file + headerBytes, 0, (size_t)(plainBytes - headerBytes));
        for (u32 fileRow = 0; fileRow < height; ++fileRow)
            std::memcpy(file + dataStart + fileRow * fileRowBytes, image + (u64)(height - 1 - fileRow) * rowBytes,
                        (size_t)rowBytes);
    }

    // Bytes 6 to 9 are not stored here, yet BmpParse accepts only zeros there, so the buffer has
    // to come from ImgFileOutStart with them cleared.
    file[0] = 'B';
    file[1] = 'M';
    ImgStore32(file + 2, (u32)fileBytes);
    ImgStore32(file + 10, offBits);
    ImgStore32(file + 14, BMP_INFO_HEADER);
    ImgStore32(file + 18, width);
    ImgStore32(file + 22, height);
    ImgStore16(file + 26, 1);
    ImgStore16(file + 28, bitCount);
    ImgStore32(file + 30, compression);
    // Covers everything from the pixel offset to the end of the file, so offBits plus this field
    // equals the file size in both layouts.
    ImgStore32(file + 34, (u32)(fileBytes - offBits));
    if (paletted) {
        ImgStore32(file + 46, 256);
        ImgStore32(file + 50, 256);
        // The reverse of the reader's palette step: blue, green, red, then 0. The alpha of the
        // entry is not kept.
        for (u32 i = 0; i < 256; ++i) {
            u8* entry = file + BMP_FILE_HEADER + BMP_INFO_HEADER + 4 * i;
            entry[0] = (u8)palette[i];
            entry[1] = (u8)(palette[i] >> 8);
            entry[2] = (u8)(palette[i] >> 16);
            entry[3] = 0;
        }
    }
    if (masks) {
        ImgFmtMasks m;
        ImgFmtGetMasks(&m, format);
        ImgStore32(file + 54, m.red);
        ImgStore32(file + 58, m.green);
        ImgStore32(file + 62, m.blue);
    }
    // The buffer was sized for uncompressed rows, so a shorter RLE file has to be cut to the
    // length stored in its header.
    out->Trim((u32)fileBytes);
    return true;
}

// Adapters that fix allowRle and give both kinds of writing the same parameter list.
bool ImgBmpWritePlain(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                      TArray<u8>* out) {
    return ImgBmpWrite(levelBits, palette, format, dims, levels, false, out);
}

bool ImgBmpWriteRle(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                    TArray<u8>* out) {
    return ImgBmpWrite(levelBits, palette, format, dims, levels, true, out);
}
