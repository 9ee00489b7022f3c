// JPEG writer (ImgFile.h) on libjpeg-turbo, linked at build time: X8R8G8B8 rows go in as the
// library's BGRX input colour space, so no conversion pass is needed.
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgFileBytes.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace {

constexpr int JPEG_QUALITY = 95;

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf   jump;
    unsigned char* target;  // the destination's buffer; the library moves it as it grows
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    std::longjmp(((JpegError*)info->err)->jump, 1);
}

void JpegNoMessage(j_common_ptr) {}

// Encodes into a buffer of the library's memory destination. Kept free of objects with
// destructors: an error leaves through longjmp. Returns the buffer (free()) and its size, or null.
unsigned char* JpegEncode(const u8* pixels, u32 width, u32 height, unsigned long* size) {
    jpeg_compress_struct cinfo;
    JpegError error;
    error.target = nullptr;
    *size = 0;
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegErrorExit;
    error.mgr.output_message = JpegNoMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(error.target);
        *size = 0;
        return nullptr;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &error.target, size);
    cinfo.image_width = width;
    cinfo.image_height = height;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, JPEG_QUALITY, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)(pixels + (u64)cinfo.next_scanline * width * 4);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return error.target;
}

}  // namespace

bool ImgJpegWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                  TArray<u8>* out) {
    (void)palette;
    if (format != GR_FORMAT_X8R8G8B8 || !dims->x || !dims->y || levels != 1)
        return false;
    if (dims->x > JPEG_MAX_DIMENSION || dims->y > JPEG_MAX_DIMENSION)
        return false;
    unsigned long size = 0;
    unsigned char* encoded = JpegEncode((const u8*)levelBits[0], dims->x, dims->y, &size);
    if (!encoded)
        return false;
    bool ok = size && size <= 0xFFFFFFFFul - out->Count();
    if (ok)
        out->Append(encoded, (u32)size, __FILE__, __LINE__);
    std::free(encoded);
    return ok;
}
