// JPEG writer (ImgFile.h) on libjpeg-turbo, linked at build time: X8R8G8B8 rows go in as the
// library's BGRX input colour space, so no conversion pass is needed. The library writes
// straight into the caller's array through a destination of our own, so no buffer of the
// library's ever changes hands.
#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"
#include "Engine/Gr/Img/ImgFileBytes.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>
#include <jerror.h>

namespace {

constexpr int JPEG_QUALITY = 95;
constexpr u32 JPEG_OUT_STEP = 4096;  // the least room the array gains each time the library fills it

struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf   jump;
};

[[noreturn]] void JpegErrorExit(j_common_ptr info) {
    std::longjmp(((JpegError*)info->err)->jump, 1);
}

void JpegNoMessage(j_common_ptr) {}

// The destination: the library fills the room past the array's bytes; the array grows by its
// own policy when the room is full, and keeps the bytes written when the image ends.
struct JpegDest {
    jpeg_destination_mgr pub;
    TArray<u8>*          out;
};

// Gives the library all the room the array has past its written bytes (at least JPEG_OUT_STEP).
void JpegDestRoom(j_compress_ptr cinfo) {
    JpegDest* dest = (JpegDest*)cinfo->dest;
    TArray<u8>* out = dest->out;
    const u32 written = out->Count();
    if (written > MAX_ALLOC - JPEG_OUT_STEP)
        ERREXIT(cinfo, JERR_BUFFER_SIZE);  // past the largest block the heap gives
    out->Resize(written + JPEG_OUT_STEP, written + JPEG_OUT_STEP, __FILE__, __LINE__);
    out->SetCount(out->Alloc(), __FILE__, __LINE__);
    dest->pub.next_output_byte = out->Ptr() + written;
    dest->pub.free_in_buffer = out->Count() - written;
}

void JpegDestInit(j_compress_ptr cinfo) {
    JpegDestRoom(cinfo);
}

// Called when the room is full: all of it was written.
boolean JpegDestEmpty(j_compress_ptr cinfo) {
    JpegDestRoom(cinfo);
    return TRUE;
}

void JpegDestTerm(j_compress_ptr cinfo) {
    JpegDest* dest = (JpegDest*)cinfo->dest;
    dest->out->SetCount(dest->out->Count() - (u32)dest->pub.free_in_buffer, __FILE__, __LINE__);
}

// Appends the encoded image to out. Kept free of objects with destructors: an error leaves
// through longjmp. On failure out holds what it held before.
bool JpegEncode(const u8* pixels, u32 width, u32 height, TArray<u8>* out) {
    jpeg_compress_struct cinfo;
    JpegError error;
    JpegDest dest;
    const u32 before = out->Count();
    cinfo.err = jpeg_std_error(&error.mgr);
    error.mgr.error_exit = JpegErrorExit;
    error.mgr.output_message = JpegNoMessage;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        out->SetCount(before, __FILE__, __LINE__);
        return false;
    }
    jpeg_create_compress(&cinfo);
    dest.pub.init_destination = JpegDestInit;
    dest.pub.empty_output_buffer = JpegDestEmpty;
    dest.pub.term_destination = JpegDestTerm;
    dest.pub.next_output_byte = nullptr;
    dest.pub.free_in_buffer = 0;
    dest.out = out;
    cinfo.dest = &dest.pub;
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
    return true;
}

}  // namespace

bool ImgJpegWrite(const void* const* levelBits, const u32* palette, u32 format, const Coord2u* dims, u32 levels,
                  TArray<u8>* out) {
    (void)palette;
    if (format != GR_FORMAT_X8R8G8B8 || !dims->x || !dims->y || levels != 1)
        return false;
    if (dims->x > JPEG_MAX_DIMENSION || dims->y > JPEG_MAX_DIMENSION)
        return false;
    return JpegEncode((const u8*)levelBits[0], dims->x, dims->y, out);
}
