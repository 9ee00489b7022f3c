// The picture decoder: stb_image, kept private to this file, allocating through the program's
// allocator.
#include "Download/DnImage.h"

#include "Base/Os/Err.h"
#include "Base/Os/Mem.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
// stb_image wants malloc, realloc and free defined together. The pixels it returns come from
// MemAlloc too, so MemFree is their matching release.
#define STBI_MALLOC(bytes)         MemAlloc((u32)(bytes), 0, __FILE__, __LINE__)
#define STBI_REALLOC(block, bytes) MemRealloc((block), (u32)(bytes), 0, __FILE__, __LINE__)
#define STBI_FREE(block)           MemFree(block)
#define STBI_ASSERT(expr)          ASSERT(expr)
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

bool DnImageDecode(const u8* encoded, u32 bytes, DnDecodedImage* out) {
    *out = {};
    // The decoder takes its length as an int; a larger count would turn negative in the cast
    // below.
    if (!encoded || !bytes || bytes > 0x7FFFFFFF)
        return false;
    int w = 0, h = 0, channels = 0;
    // The 4 forces four bytes per texel whatever the file stores, so a 3 x 2 picture gives 24
    // bytes; channels only receives the file's own count.
    u8* rgba = stbi_load_from_memory(encoded, (int)bytes, &w, &h, &channels, 4);
    if (!rgba || w <= 0 || h <= 0) {
        MemFree(rgba);
        return false;
    }
    *out = {rgba, (u32)w, (u32)h};
    return true;
}

// Clearing the struct drops the dangling pointer, but copies of it still hold the old one.
void DnImageFree(DnDecodedImage* image) {
    MemFree(image->rgba);
    *image = {};
}
