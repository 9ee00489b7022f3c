// The JPEG writer against the library's own memory destination: the same settings give the same
// bytes, appended after what the array held, whatever number of times the array has to grow.
#include "ImgFileKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <jpeglib.h>

namespace {

using namespace vytest;

// The library's encoding of X8R8G8B8 rows at quality 95 into a buffer it allocates itself.
Bytes LibraryJpeg(const ImgFileImage& image) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = image.dims.x;
    cinfo.image_height = image.dims.y;
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 95, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = image.Level(0) + (size_t)cinfo.next_scanline * image.dims.x * 4;
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

// The size the library decodes from a file.
Coord2u DecodedDims(const u8* data, size_t bytes) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)bytes);
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    std::vector<u8> row((size_t)cinfo.output_width * cinfo.output_components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_read_scanlines(&cinfo, rows, 1);
    }
    const Coord2u dims{cinfo.output_width, cinfo.output_height};
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return dims;
}

TEST(ImgJpegTest, BytesAreTheLibrarysOwnAppendedAfterWhatTheArrayHeld) {
    struct Case {
        Coord2u dims;
        bool    noise;  // a noisy picture makes a file of hundreds of kilobytes
    };
    const Case cases[] = {{{1, 1}, false}, {{17, 3}, true}, {{64, 48}, false}, {{640, 480}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.dims.x) + " x " + std::to_string(c.dims.y));
        ImgFileImage image(GR_FORMAT_X8R8G8B8, c.dims, 1);
        u32* pixels = (u32*)image.Level(0);
        u32 seed = 12345;
        for (u32 y = 0; y < c.dims.y; ++y) {
            for (u32 x = 0; x < c.dims.x; ++x) {
                seed = seed * 1103515245u + 12345u;
                pixels[y * c.dims.x + x] = c.noise ? seed >> 8 : (x * 4) << 16 | (y * 5) << 8 | ((x + y) * 2);
            }
        }
        const Bytes wanted = LibraryJpeg(image);
        TArray<u8> out;
        const u8 prefix[3] = {'a', 'b', 'c'};
        out.Append(prefix, 3);
        ASSERT_TRUE(ImgJpegWrite(image.bits, nullptr, GR_FORMAT_X8R8G8B8, &image.dims, 1, &out));
        ASSERT_EQ(out.Count(), 3 + wanted.size());
        EXPECT_EQ(std::memcmp(out.Ptr(), prefix, 3), 0);
        EXPECT_EQ(std::memcmp(out.Ptr() + 3, wanted.data(), wanted.size()), 0);
        const Coord2u decoded = DecodedDims(out.Ptr() + 3, out.Count() - 3);
        EXPECT_EQ(decoded.x, c.dims.x);
        EXPECT_EQ(decoded.y, c.dims.y);
    }
}

}  // namespace
