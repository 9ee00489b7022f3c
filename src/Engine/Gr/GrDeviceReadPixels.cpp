// Reading the back buffer: the back end hands its pixels to a completion callback during the
// flush, which converts them into the caller's buffer.
#include "Engine/Gr/GrDevicePriv.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <cstring>

namespace {

// Converts the rectangle both images cover, row by row, pixel by pixel.
void ConvertOverlap(u8* dest, u32 destFormat, u32 destPitch, const u8* source, u32 sourceFormat, u32 sourcePitch,
                    u32 width, u32 height) {
    const u32 destBytes   = ImgFmtGetBitCount(destFormat) / 8;
    const u32 sourceBytes = ImgFmtGetBitCount(sourceFormat) / 8;
    for (u32 y = 0; y < height; ++y) {
        const u8* in  = source + (size_t)y * sourcePitch;
        u8*       out = dest + (size_t)y * destPitch;
        if (destFormat == sourceFormat) {
            std::memcpy(out, in, (size_t)width * destBytes);
            continue;
        }
        for (u32 x = 0; x < width; ++x, in += sourceBytes, out += destBytes) {
            u32 value = 0;
            std::memcpy(&value, in, sourceBytes);
            value = ImgFmtConvertPixel(destFormat, sourceFormat, value);
            std::memcpy(out, &value, destBytes);
        }
    }
}

}  // namespace

// The back end's completion: no source clears the whole destination, else the overlap of the
// two images is converted into the destination's format.
void IGrReadPixelsComplete(void* dest, u32 destFormat, const u32* destDims, const void* sourceBits, u32 sourceFormat,
                           const u32* sourceDims, u32 sourcePitch) {
    const u32 destPitch = destDims[0] * ImgFmtGetBitCount(destFormat) / 8;
    if (!sourceBits) {
        std::memset(dest, 0, (size_t)destPitch * destDims[1]);
        return;
    }
    const u32 width  = destDims[0] < sourceDims[0] ? destDims[0] : sourceDims[0];
    const u32 height = destDims[1] < sourceDims[1] ? destDims[1] : sourceDims[1];
    if (width && height)
        ConvertOverlap((u8*)dest, destFormat, destPitch, (const u8*)sourceBits, sourceFormat, sourcePitch, width,
                       height);
}

void GrDeviceReadPixels(HGrDevice device, u32 format, const u32 dims[2], void* bits) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    const u32 flags = ImgFmtClassify(format);
    ASSERT(!(flags & IMG_FMT_COMPRESSED));
    if (ptr->InSubFrame())
        ptr->LeaveSubFrame();
    auto* cmd     = (DdiCmdReadPixels*)ptr->QueueAlloc(GR_QUEUE_DRAW, sizeof(DdiCmdReadPixels));
    cmd->hdr.type = DDI_CMD_READ_PIXELS;
    cmd->callback = IGrReadPixelsComplete;
    cmd->format   = format;
    cmd->width    = dims[0];
    cmd->height   = dims[1];
    cmd->bits     = bits;
    ptr->FlushQueues();
}
