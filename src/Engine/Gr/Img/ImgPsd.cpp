// PSD files (ImgFile.h): the composite image of version 1 files of 8 bits a channel, and the
// raw writer. PSD numbers are big-endian.
#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgFileBytes.h"

#include <cstring>

namespace {

constexpr u32 PSD_FIXED_HEADER = 26;
constexpr u32 PSD_MODE_GREY    = 1;
constexpr u32 PSD_MODE_INDEXED = 2;
constexpr u32 PSD_MODE_RGB     = 3;
constexpr u32 PSD_COMP_RAW     = 0;
constexpr u32 PSD_COMP_RLE     = 1;
constexpr u32 PSD_PALETTE_BYTES = 768;
constexpr u32 PSD_MAX_CHANNELS_USED = 4;

// Filled by PsdParse once the header is accepted. channels is the count in the file and may exceed
// the four that are decoded.
struct PsdInfo {
    u32 format;
    u32 width;
    u32 height;
    u32 channels;
    u32 paletteStart;  // colour mode data
    u32 compression;
    // For PackBits data the table of row lengths starts here, for raw data the first plane.
    u64 dataStart;     // after the compression word
};

// Byte of a pixel that channel c fills.
u32 PsdChannelByte(u32 pixelBytes, u32 channel) {
    // Channels come as red, green, blue, alpha, while a pixel in memory holds blue, green, red,
    // alpha. The index must be below 4, which the callers ensure by capping the channel count.
    static constexpr u32 bytes[4] = {2, 1, 0, 3};
    return pixelBytes == 1 ? 0 : bytes[channel];
}

// Walks the PackBits rows of the used channels. With image null it only checks that every row
// lies inside the file and decodes to exactly width values.
bool PsdPackBits(const u8* file, u32 bytes, const PsdInfo& info, u8* image, u32 pixelBytes) {
    // The table has a 16-bit length for each row of every channel in the file, also of those
    // beyond the fourth, so its size uses info.channels and not the capped count.
    const u64 tableBytes = 2ull * info.channels * info.height;
    if (info.dataStart + tableBytes > bytes)
        return false;
    const u8* counts = file + info.dataStart;
    u64 at = info.dataStart + tableBytes;
    const u32 used = info.channels < PSD_MAX_CHANNELS_USED ? info.channels : PSD_MAX_CHANNELS_USED;
    for (u32 c = 0; c < used; ++c) {
        const u32 byte = PsdChannelByte(pixelBytes, c);
        for (u32 y = 0; y < info.height; ++y) {
            // Lengths are ordered by channel, then row: with height 10, row 3 of channel 2 is
            // number 23, at byte 46 of the table.
            const u64 rowEnd = at + ImgLoad16Be(counts + 2 * ((u64)c * info.height + y));
            if (rowEnd > bytes)
                return false;
            u8* dest = image ? image + (u64)y * info.width * pixelBytes + byte : nullptr;
            u32 x = 0;
            while (at < rowEnd) {
                const u32 control = file[at++];
                // Control 0 to 127 copies the next control + 1 bytes, so 2 copies three.
                if (control < 128) {
                    const u32 n = control + 1;
                    if (at + n > rowEnd || x + n > info.width)
                        return false;
                    if (dest)
                        for (u32 i = 0; i < n; ++i)
                            dest[(u64)(x + i) * pixelBytes] = file[at + i];
                    at += n;
                    x += n;
                } else if (control == 128 && at == rowEnd) {
                    // A closing 128 with nothing after it in the row is the no-op some writers
                    // end rows with; anywhere else 128 is a run of 129.
                } else {
                    // The next byte is repeated 257 - control times: 255 gives 2 and 129 gives
                    // 128.
                    const u32 n = 257 - control;
                    if (at + 1 > rowEnd || x + n > info.width)
                        return false;
                    if (dest)
                        for (u32 i = 0; i < n; ++i)
                            dest[(u64)(x + i) * pixelBytes] = file[at];
                    ++at;
                    x += n;
                }
            }
            // A row that decodes short, including one of length 0, fails the whole file. at now
            // equals rowEnd, the start of the next row.
            if (x != info.width)
                return false;
        }
    }
    return true;
}

// Accepts a file only if all the pixel data that will be used lies inside it, so ImgPsdRead can
// copy without further checks. For PackBits this means walking every used row. *info may be filled
// even when the result is false.
bool PsdParse(const u8* file, u32 bytes, PsdInfo* info) {
    if (!file || bytes < PSD_FIXED_HEADER + 4 || std::memcmp(file, "8BPS", 4) || ImgLoad16Be(file + 4) != 1)
        return false;
    const u32 channels = ImgLoad16Be(file + 12);
    const u32 height = ImgLoad32Be(file + 14);
    const u32 width = ImgLoad32Be(file + 18);
    const u32 mode = ImgLoad16Be(file + 24);
    if (ImgLoad16Be(file + 22) != 8 || !ImgFileDimsOk(width, height))
        return false;
    // Only these pairs of mode and channel count are taken. In RGB files the fourth channel
    // becomes alpha and later ones are ignored.
    u32 format;
    if (mode == PSD_MODE_GREY && channels == 1)
        format = GR_FORMAT_L8;
    else if (mode == PSD_MODE_INDEXED && channels == 1)
        format = GR_FORMAT_P8;
    else if (mode == PSD_MODE_RGB && channels == 3)
        format = GR_FORMAT_R8G8B8;
    else if (mode == PSD_MODE_RGB && channels >= 4)
        format = GR_FORMAT_A8R8G8B8;
    else
        return false;

    const u32 colorModeLength = ImgLoad32Be(file + 26);
    if (format == GR_FORMAT_P8 && colorModeLength != PSD_PALETTE_BYTES)
        return false;
    // The section lengths are unchecked 32-bit values, so the position is kept in 64 bits, where
    // their sum cannot wrap. The check at the head of the loop also proves that the palette lies
    // inside the file.
    u64 at = PSD_FIXED_HEADER + 4 + (u64)colorModeLength;
    for (u32 section = 0; section < 2; ++section) {  // image resources, then layer and mask information
        if (at + 4 > bytes)
            return false;
        at += 4 + (u64)ImgLoad32Be(file + at);
    }
    if (at + 2 > bytes)
        return false;
    const u32 compression = ImgLoad16Be(file + at);
    if (compression != PSD_COMP_RAW && compression != PSD_COMP_RLE)
        return false;
    const Coord2u dims{width, height};
    if (!ImgFileBudgetOk("PSD", format, &dims))
        return false;
    *info = {format, width, height, channels, PSD_FIXED_HEADER + 4, compression, at + 2};
    const u32 used = channels < PSD_MAX_CHANNELS_USED ? channels : PSD_MAX_CHANNELS_USED;
    // Planes after the fourth may be missing, as they are never read.
    if (compression == PSD_COMP_RAW)
        return info->dataStart + (u64)used * width * height <= bytes;
    // A dry run without an image: the same walk later writes the pixels, so both agree on what is
    // valid.
    return PsdPackBits(file, bytes, *info, nullptr, ImgPixelBytes(format));
}

}  // namespace

bool ImgPsdProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels) {
    PsdInfo info;
    if (!PsdParse((const u8*)data, bytes, &info))
        return false;
    *format = info.format;
    *dims = {info.width, info.height};
    *levels = 1;
    return true;
}

bool ImgPsdRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette) {
    ASSERT(levels == 1);
    const u8* file = (const u8*)data;
    PsdInfo info;
    // Parsing again repeats the full validation, and the comparison makes sure the file fits the
    // memory the caller laid out for format and dims.
    if (!PsdParse(file, bytes, &info) || info.format != format || info.width != dims->x || info.height != dims->y)
        return false;
    if (palette && format == GR_FORMAT_P8) {
        // The palette is stored as 256 reds, then 256 greens, then 256 blues; entry 5 takes bytes
        // 5, 261 and 517.
        const u8* map = file + info.paletteStart;
        for (u32 i = 0; i < 256; ++i)
            palette[i] = 0xFF000000u | (u32)map[i] << 16 | (u32)map[256 + i] << 8 | map[512 + i];
    }
    if (!levelBits)
        return true;
    u8* image = (u8*)levelBits[0];
    const u32 pixelBytes = ImgPixelBytes(format);
    if (info.compression == PSD_COMP_RLE)
        return PsdPackBits(file, bytes, info, image, pixelBytes);
    const u64 plane = (u64)info.width * info.height;
    const u32 used = info.channels < PSD_MAX_CHANNELS_USED ? info.channels : PSD_MAX_CHANNELS_USED;
    for (u32 c = 0; c < used; ++c) {
        // Raw data holds whole planes one after the other; each is spread over its byte of the
        // interleaved pixels.
        const u8* source = file + info.dataStart + c * plane;
        u8* dest = image + PsdChannelByte(pixelBytes, c);
        for (u64 i = 0; i < plane; ++i)
            dest[i * pixelBytes] = source[i];
    }
    return true;
}

bool ImgPsdWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out) {
    if (levels != 1)
        return false;
    u32 mode;
    // The pixel size is written as the channel count below, so these formats give 1, 3 or 4
    // channels, the pairs PsdParse accepts.
    switch (format) {
    case GR_FORMAT_A8R8G8B8:
    case GR_FORMAT_R8G8B8: mode = PSD_MODE_RGB; break;
    case GR_FORMAT_L8: mode = PSD_MODE_GREY; break;
    case GR_FORMAT_P8: mode = PSD_MODE_INDEXED; break;
    default: return false;
    }
    ASSERT(palette || format != GR_FORMAT_P8);
    const u32 pixelBytes = ImgPixelBytes(format);
    const u32 paletteBytes = format == GR_FORMAT_P8 ? PSD_PALETTE_BYTES : 0;
    const u64 plane = (u64)dims->x * dims->y;
    // 40 is the 26-byte header, three 4-byte section lengths and the 2-byte compression word. A
    // 100 x 50 P8 image takes 40 + 768 + 5000 = 5808 bytes.
    const u64 total = 40 + paletteBytes + plane * pixelBytes;
    if (total > 0xFFFFFFFFull)
        return false;
    u8* file = ImgFileOutStart(out, total);
    std::memcpy(file, "8BPS", 4);
    ImgStore16Be(file + 4, 1);
    ImgStore16Be(file + 12, pixelBytes);
    ImgStore32Be(file + 14, dims->y);
    ImgStore32Be(file + 18, dims->x);
    ImgStore16Be(file + 22, 8);
    ImgStore16Be(file + 24, mode);
    ImgStore32Be(file + 26, paletteBytes);
    u8* at = file + 30;
    // Runs 256 times for P8 and not at all for the other formats, whose palette may be null.
    for (u32 i = 0; i < paletteBytes / 3; ++i) {
        at[i] = (u8)(palette[i] >> 16);
        at[256 + i] = (u8)(palette[i] >> 8);
        at[512 + i] = (u8)palette[i];
    }
    // These ten bytes are stepped over, not written, so the buffer has to hold zeros here: two
    // section lengths of 0 and PSD_COMP_RAW.
    at += paletteBytes + 4 + 4 + 2;  // empty resources and layer sections, compression 0
    const u8* image = (const u8*)levelBits[0];
    for (u32 c = 0; c < pixelBytes; ++c) {
        const u8* source = image + PsdChannelByte(pixelBytes, c);
        for (u64 i = 0; i < plane; ++i)
            at[i] = source[i * pixelBytes];
        at += plane;
    }
    return true;
}

// Writes the pixel bytes of level 0 with no header. Paletted formats are refused, as the output
// has no place for their colours.
bool ImgRawWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out) {
    (void)palette;
    if (levels != 1 || format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED))
        return false;
    // Multiplying before dividing keeps formats below 8 bits a pixel exact: 6 x 6 at 4 bits is 18
    // bytes. The cap at the level's size keeps the copy from reading past the level.
    u64 bytes = (u64)dims->x * dims->y * ImgFmtGetBitCount(format) / 8;
    const u64 levelBytes = ImgCalcFormatLevelSize(format, dims, 0);
    if (bytes > levelBytes)
        bytes = levelBytes;
    ImgFileOutStart(out, bytes);
    if (bytes)
        std::memcpy(out->Ptr(), levelBits[0], (size_t)bytes);
    return true;
}
