// What one image file may claim (ImgFile.h, ImgFileBytes.h): the memory budget of an image, the
// most pixels run-length data can describe, and pixel formats the converters read.
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFileBytes.h"

// Sums level sizes in 64 bits from the format's bit count and block size; the budget check
// compares that sum with the limit. Oversized images and run-length data too short for the claimed
// pixels are logged and refused, while an unreadable format is refused without a log line.
u64 ImgFileChainBytes(u32 format, const Coord2u* dims) {
    Coord2u blockSize;
    ImgFmtGetBlockSize(&blockSize, format);
    const u32 bitCount = ImgFmtGetBitCount(format);
    const u32 levels = ImgCalcLevelCount(dims);
    u64 total = 0;
    for (u32 level = 0; level < levels; ++level)
        total += ImgCalcLevelSize64(bitCount, &blockSize, dims, level);
    return total;
}

bool ImgFileBudgetOk(const char* kind, u32 format, const Coord2u* dims) {
    // A 16384 x 16384 paletted image has 256 MiB of indices at level 0 but 1 GiB once expanded, so
    // it is refused although its indices alone would fit.
    const u32 counted = (ImgFmtClassify(format) & IMG_FMT_PALETTED) ? GR_FORMAT_A8R8G8B8 : format;
    const u64 bytes = ImgFileChainBytes(counted, dims);
    if (bytes <= IMG_FILE_MAX_IMAGE_BYTES)
        return true;
    LogMsg(LOG_ERROR, "%s image of %u x %u would take %llu bytes, more than the %llu an image file may take", kind,
           dims->x, dims->y, (unsigned long long)bytes, (unsigned long long)IMG_FILE_MAX_IMAGE_BYTES);
    return false;
}

bool ImgFileRunsCanCover(const char* kind, u64 pixels, u64 codedBytes, u32 packetBytes, u32 packetPixels) {
    // Rounds up so that a cut-off last packet counts whole: 5 bytes in packets of 2 make 3
    // packets.
    const u64 packets = (codedBytes + packetBytes - 1) / packetBytes;
    if (pixels <= packets * packetPixels)
        return true;
    LogMsg(LOG_ERROR, "%s image claims %llu pixels, more than its %llu bytes of run-length data can describe", kind,
           (unsigned long long)pixels, (unsigned long long)codedBytes);
    return false;
}

bool ImgFileFormatReadable(u32 format) {
    return format < GR_FORMATS && ImgBltFindConverter(GR_FORMAT_A8R8G8B8, format, 0) != nullptr;
}
