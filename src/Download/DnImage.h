// Pictures of the downloader's windows: JPEG and PNG bytes decoded into 8-bit RGBA.
#pragma once

#include "Base/Os/Types.h"

struct DnDecodedImage {
    u8* rgba;  // red, green, blue, alpha per texel, rows top-down
    u32 width;
    u32 height;
};

// False (and an empty image) when the bytes are not a picture this decoder reads.
bool DnImageDecode(const u8* encoded, u32 bytes, DnDecodedImage* out);
void DnImageFree(DnDecodedImage* image);
