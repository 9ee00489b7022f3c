// DDS files (ImgFile.h): the magic "DDS ", a 124-byte header with its pixel format, then the
// levels of one face, or of six cube faces one chain after the other.
#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgFileBytes.h"

#include <cstring>

namespace {

// Reads and writes textures with their mip levels as DDS data. DdsParse does all the header
// checking and reduces a file to a DdsInfo; the probe and both readers start from it, so no state
// is kept between calls. The readers take the format, size and level count from the caller and go
// on only if DdsMatches finds them in the file. Levels lie tightly packed, largest first, and
// DdsCopyFace and ImgDdsWrite walk them in the same order.
constexpr u32 DDS_HEADER          = 128;  // magic and a 124-byte header
constexpr u32 DDSD_CAPS           = 0x1;
constexpr u32 DDSD_HEIGHT         = 0x2;
constexpr u32 DDSD_WIDTH          = 0x4;
constexpr u32 DDSD_PITCH          = 0x8;
constexpr u32 DDSD_PIXELFORMAT    = 0x1000;
constexpr u32 DDSD_MIPMAPCOUNT    = 0x20000;
constexpr u32 DDSD_LINEARSIZE     = 0x80000;
constexpr u32 DDPF_ALPHAPIXELS    = 0x1;
constexpr u32 DDPF_ALPHA          = 0x2;
constexpr u32 DDPF_FOURCC         = 0x4;
constexpr u32 DDPF_RGB            = 0x40;
constexpr u32 DDPF_LUMINANCE      = 0x20000;
constexpr u32 DDPF_BUMPDUDV       = 0x80000;
constexpr u32 DDSCAPS_COMPLEX     = 0x8;
constexpr u32 DDSCAPS_TEXTURE     = 0x1000;
constexpr u32 DDSCAPS_MIPMAP      = 0x400000;
constexpr u32 DDSCAPS2_CUBEMAP    = 0x200;
constexpr u32 DDSCAPS2_FACES      = 0xFC00;
constexpr u32 DDSCAPS2_VOLUME     = 0x200000;

// The order must follow the formats from GR_FORMAT_DXT1 on: the parser adds the index found here
// to that format, and the writer subtracts it again. Index 2, DXT3, stands for GR_FORMAT_DXT1 + 2.
constexpr char s_fourCcs[8][4] = {
    {'D', 'X', 'T', '1'}, {'D', 'X', 'T', '2'}, {'D', 'X', 'T', '3'}, {'D', 'X', 'T', '4'},
    {'D', 'X', 'T', '5'}, {'D', 'X', 'T', 'A'}, {'D', 'X', 'T', 'L'}, {'D', 'X', 'T', 'N'},
};

struct DdsInfo {
    u32     format;
    Coord2u dims;
    u32     levels;
    u32     kind;
    u32     dataStart;
};

u64 DdsChainBytes(u32 format, const Coord2u* dims, u32 levels) {
    u32 bitCount = ImgFmtGetBitCount(format);
    Coord2u block;
    ImgFmtGetBlockSize(&block, format);
    u64 total = 0;
    for (u32 n = 0; n < levels; ++n)
        total += ImgCalcLevelSize64(bitCount, &block, dims, n);
    return total;
}

// The first format of the masks whose pixels are as wide as the file's: masks alone take a
// 24-bit file for X8R8G8B8, whose rows it does not have.
u32 DdsFindByMasks(const ImgFmtMasks& masks, bool luminance, u32 bitCount) {
    const u32 wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    for (u32 format = 0; format < GR_FORMATS; ++format) {
        if (!(ImgFmtClassify(format) & wanted) || ImgFmtGetBitCount(format) != bitCount)
            continue;
        ImgFmtMasks candidate;
        ImgFmtGetMasks(&candidate, format);
        // All four masks must agree, so the caller first zeroes those that its kind of format does
        // not use.
        if (!std::memcmp(&candidate, &masks, sizeof(masks)))
            return format;
    }
    return GR_FORMATS;
}

bool DdsParse(const u8* file, u32 bytes, DdsInfo* info) {
    if (!file || bytes < DDS_HEADER || std::memcmp(file, "DDS ", 4))
        return false;
    const u32 size = ImgLoad32(file + 4);
    const u32 flags = ImgLoad32(file + 8);
    // The size field decides where the pixels start: 120 puts them at byte 124, and 124 at byte
    // 128. The fields read below end at byte 116, inside both.
    if ((size != 120 && size < 124) || (flags & (DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT)) !=
                                           (DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT))
        return false;
    const u32 mipCount = ImgLoad32(file + 28);
    // A count that is flagged as present but 0 would leave no level to read.
    if ((flags & DDSD_MIPMAPCOUNT) && !mipCount)
        return false;
    const u32 pfFlags = ImgLoad32(file + 80);
    const u32 fourCc = ImgLoad32(file + 84);
    // The two negations compare as truth values: the FOURCC flag and a nonzero code must come
    // together or both be missing.
    if (ImgLoad32(file + 76) != 32 || !(pfFlags & DDPF_FOURCC) != !fourCc)
        return false;

    const u32 caps2 = ImgLoad32(file + 112);
    u32 kind = IMG_DDS_PLAIN;
    if (caps2 & DDSCAPS2_CUBEMAP) {
        // A cube is taken only with all six face bits set, as ImgDdsReadCube steps over six equal
        // chains.
        if ((caps2 & DDSCAPS2_FACES) != DDSCAPS2_FACES)
            return false;
        kind = IMG_DDS_CUBE;
    } else if (caps2 & DDSCAPS2_VOLUME) {
        kind = IMG_DDS_VOLUME;
    }

    u32 format = GR_FORMATS;
    const u32 bitCount = ImgLoad32(file + 88);
    const u32 red = ImgLoad32(file + 92), green = ImgLoad32(file + 96), blue = ImgLoad32(file + 100);
    const u32 alpha = ImgLoad32(file + 104);
    if (pfFlags & DDPF_FOURCC) {
        for (u32 kindIndex = 0; kindIndex < 8; ++kindIndex)
            if (!std::memcmp(file + 84, s_fourCcs[kindIndex], 4))
                format = GR_FORMAT_DXT1 + kindIndex;
    } else if (pfFlags & DDPF_BUMPDUDV) {
        if (bitCount == 16 && red == 0xFF && green == 0xFF00)
            format = GR_FORMAT_V8U8;
    } else {
        // The alpha mask counts only when a flag announces alpha; otherwise its field is ignored.
        ImgFmtMasks masks{blue, green, red, (pfFlags & (DDPF_ALPHAPIXELS | DDPF_ALPHA)) ? alpha : 0};
        // Luminance formats keep their mask in red alone, and alpha-only formats have no colour
        // mask. A luminance file that repeats 0xFF in all three fields is thus looked up as red
        // 0xFF, green 0, blue 0.
        if (pfFlags & (DDPF_ALPHA | DDPF_LUMINANCE)) {
            masks.blue = masks.green = 0;
            masks.red = (pfFlags & DDPF_ALPHA) ? 0 : red;
        }
        format = DdsFindByMasks(masks, (pfFlags & DDPF_LUMINANCE) != 0, bitCount);
    }
    // GR_FORMATS still stands here when no branch above found a format.
    if (format == GR_FORMATS || !ImgFileFormatReadable(format))
        return false;

    const Coord2u dims{ImgLoad32(file + 16), ImgLoad32(file + 12)};
    if (!ImgFileDimsOk(dims.x, dims.y))
        return false;
    const u32 chain = ImgCalcLevelCount(&dims);
    u32 levels = (flags & DDSD_MIPMAPCOUNT) ? mipCount : 1;
    if (levels > chain)
        levels = chain;
    // Added in 64 bits: a size of 0xFFFFFFFF would wrap to 3 in 32 bits and pass the test below.
    // After that test the sum fits a u32 again.
    const u64 dataStart = (u64)size + 4;
    if (dataStart > bytes)
        return false;
    const u64 room = bytes - dataStart;
    if (kind == IMG_DDS_CUBE) {
        // Faces follow one another: every face must hold all its levels for the next to be found.
        if (6 * DdsChainBytes(format, &dims, levels) > room)
            return false;
    } else {
        // A file cut short loses its smallest levels instead of being refused. An 8x8 DXT1 file
        // with four levels needs 32 + 8 + 8 + 8 bytes; with room for 45, the loop stops at two
        // levels, 40 bytes.
        while (levels && DdsChainBytes(format, &dims, levels) > room)
            --levels;
        if (!levels)
            return false;
    }
    *info = {format, dims, levels, kind, (u32)dataStart};
    return true;
}

// Fewer levels than the file holds are accepted, more are not. That limit keeps DdsCopyFace, which
// checks no bounds itself, inside the data that DdsParse measured.
bool DdsMatches(const DdsInfo& info, u32 format, const Coord2u* dims, u32 levels) {
    return info.format == format && info.dims.x == dims->x && info.dims.y == dims->y && levels <= info.levels;
}

// Copies levels 0 .. levels - 1 of one face from offset on; returns the offset after them.
u64 DdsCopyFace(const u8* file, u64 offset, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits) {
    for (u32 n = 0; n < levels; ++n) {
        const u32 size = ImgCalcFormatLevelSize(format, dims, n);
        std::memcpy(levelBits[n], file + offset, size);
        offset += size;
    }
    return offset;
}

// Picks the flags by which DdsParse finds the format again. Alpha without colour or luminance gets
// DDPF_ALPHA, while alpha beside them gets DDPF_ALPHAPIXELS, so colour with alpha gives 0x40 | 0x1
// = 0x41.
u32 DdsWritePixelFlags(u32 format) {
    const u32 cls = ImgFmtClassify(format);
    if (cls & IMG_FMT_SIGNED)
        return DDPF_BUMPDUDV;
    if ((cls & IMG_FMT_ALPHA) && !(cls & (IMG_FMT_COLOR | IMG_FMT_LUMINANCE)))
        return DDPF_ALPHA;
    return ((cls & IMG_FMT_COLOR) ? DDPF_RGB : 0) | ((cls & IMG_FMT_ALPHA) ? DDPF_ALPHAPIXELS : 0) |
           ((cls & IMG_FMT_LUMINANCE) ? DDPF_LUMINANCE : 0);
}

}  // namespace

bool ImgDdsProbe(const void* data, u32 bytes, u32* format, Coord2u* dims, u32* levels, u32* kind) {
    DdsInfo info;
    if (!DdsParse((const u8*)data, bytes, &info) || !ImgFileBudgetOk("DDS", info.format, &info.dims))
        return false;
    *format = info.format;
    *dims = info.dims;
    *levels = info.levels;
    *kind = info.kind;
    return true;
}

// The kind is not compared, so a cube file yields the levels of its first face.
bool ImgDdsRead(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels, void* const* levelBits,
                u32* palette) {
    ASSERT(!palette);
    DdsInfo info;
    if (!DdsParse((const u8*)data, bytes, &info) || !DdsMatches(info, format, dims, levels))
        return false;
    DdsCopyFace((const u8*)data, info.dataStart, format, dims, levels, levelBits);
    return true;
}

bool ImgDdsReadCube(const void* data, u32 bytes, u32 format, const Coord2u* dims, u32 levels,
                    void* const* cubeBits) {
    DdsInfo info;
    if (!DdsParse((const u8*)data, bytes, &info) || info.kind != IMG_DDS_CUBE || !DdsMatches(info, format, dims, levels))
        return false;
    // A face holds all the file's levels, also when fewer are read.
    const u64 faceBytes = DdsChainBytes(format, dims, info.levels);
    // Each cubeBits[face] is itself an array of level pointers. With three 8x8 DXT1 levels in the
    // file, faceBytes is 48 and face 2 starts 96 bytes into the data, even if only the 32-byte top
    // level is read.
    for (u32 face = 0; face < 6; ++face)
        DdsCopyFace((const u8*)data, info.dataStart + face * faceBytes, format, dims, levels,
                    (void* const*)cubeBits[face]);
    return true;
}

bool ImgDdsWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                 TArray<u8>* out) {
    (void)palette;
    if (format >= GR_FORMATS || (ImgFmtClassify(format) & IMG_FMT_PALETTED) || !levels)
        return false;
    const u64 total = DDS_HEADER + DdsChainBytes(format, dims, levels);
    // The probe and the readers take the file's size as a u32, so a longer file could not be read
    // back.
    if (total > 0xFFFFFFFFull)
        return false;
    // Header fields not stored below must already be 0. DdsParse, for one, refuses a nonzero code
    // at byte 84 in a file without the FOURCC flag.
    u8* file = ImgFileOutStart(out, total);
    const bool dxt = (ImgFmtClassify(format) & IMG_FMT_COMPRESSED) != 0;
    u32 flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    u32 caps = DDSCAPS_TEXTURE;
    std::memcpy(file, "DDS ", 4);
    ImgStore32(file + 4, 124);
    // The field at byte 20 has two meanings: the bytes of the whole top level for compressed
    // formats, the bytes of one row for others. A row of 100 pixels at 32 bits gives 400.
    if (dxt) {
        flags |= DDSD_LINEARSIZE;
        ImgStore32(file + 20, ImgCalcFormatLevelSize(format, dims, 0));
    } else {
        flags |= DDSD_PITCH;
        ImgStore32(file + 20, (u32)((u64)dims->x * ImgFmtGetBitCount(format) / 8));
    }
    // A single level goes without flag and count, which DdsParse reads as one level.
    if (levels > 1) {
        flags |= DDSD_MIPMAPCOUNT;
        ImgStore32(file + 28, levels);
        caps |= DDSCAPS_COMPLEX | DDSCAPS_MIPMAP;
    }
    ImgStore32(file + 8, flags);
    ImgStore32(file + 12, dims->y);
    ImgStore32(file + 16, dims->x);
    ImgStore32(file + 76, 32);
    if (dxt) {
        if (format < GR_FORMAT_DXT1 || format > GR_FORMAT_DXTN)
            ErrAssert("No valid case for switch variable 'format'", __FILE__, __LINE__);
        ImgStore32(file + 80, DDPF_FOURCC);
        std::memcpy(file + 84, s_fourCcs[format - GR_FORMAT_DXT1], 4);
    } else {
        ImgFmtMasks masks;
        ImgFmtGetMasks(&masks, format);
        ImgStore32(file + 80, DdsWritePixelFlags(format));
        ImgStore32(file + 88, ImgFmtGetBitCount(format));
        // The file's order is red, green, blue, alpha, while ImgFmtMasks begins with blue, so the
        // masks are stored one by one.
        ImgStore32(file + 92, masks.red);
        ImgStore32(file + 96, masks.green);
        ImgStore32(file + 100, masks.blue);
        ImgStore32(file + 104, masks.alpha);
    }
    ImgStore32(file + 108, caps);
    u64 offset = DDS_HEADER;
    for (u32 n = 0; n < levels; ++n) {
        const u32 size = ImgCalcFormatLevelSize(format, dims, n);
        std::memcpy(file + offset, levelBits[n], size);
        offset += size;
    }
    return true;
}
