// Reading the back buffer: the back end hands its pixels to a completion callback during the
// flush, which converts them into the caller's buffer.
#include "Engine/Gr/Device/GrDevicePriv.h"

#include "Base/Os/Err.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <cstring>

// The back end's completion: no source clears the whole destination (width x height x its bits
// per pixel / 8 bytes), else the overlap of the two images is converted into its format. A
// source with a negative pitch comes bottom-up (as the GL back end reads it): the conversion
// turns it the right way up in the same pass.
void IGrReadPixelsComplete(void* dest, u32 destFormat, const u32* destDims, const void* sourceBits, u32 sourceFormat,
                           const u32* sourceDims, i32 sourcePitch) {
    const u32 destPitch = destDims[0] * ImgFmtGetBitCount(destFormat) / 8;
    if (!sourceBits) {
        std::memset(dest, 0, (size_t)destPitch * destDims[1]);
        return;
    }
    const u32 width  = destDims[0] < sourceDims[0] ? destDims[0] : sourceDims[0];
    const u32 height = destDims[1] < sourceDims[1] ? destDims[1] : sourceDims[1];
    if (!width || !height)
        return;
    const Coord2u overlap = {width, height};
    ImgBltLevel(dest, nullptr, destFormat, (i32)destPitch, sourceBits, nullptr, sourceFormat, sourcePitch, &overlap, 0);
}

void GrDeviceReadPixels(HGrDevice device, u32 format, const u32 dims[2], void* bits) {
    CIGrDevice* ptr = IGrDeviceFromHandle(device);
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    const u32 flags = ImgFmtClassify(format);
    ASSERT(!(flags & IMG_FMT_COMPRESSED));
    if (ptr->InSubFrame())
        ptr->LeaveSubFrame();
    auto* cmd     = ptr->QueueRecord<DdiCmdReadPixels>(GR_QUEUE_DRAW);
    cmd->callback = IGrReadPixelsComplete;
    cmd->format   = format;
    cmd->width    = dims[0];
    cmd->height   = dims[1];
    cmd->bits     = bits;
    ptr->FlushQueues();
}
