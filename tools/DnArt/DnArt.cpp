// Makes the art of the downloader's windows at build time and writes it as a C++ source of
// constant arrays (Download/DnArt.h declares them): neutral gradients with the product's name
// drawn in DejaVu through FreeType.
//   background   JPEG, 2000 x 1322
//   title        PNG with alpha, 1024 x 512
//   bar          PNG with alpha, 1165 x 25
//   logo 460 x 136, large logo 512 x 360, emblem 80 x 64, folder icon 16 x 16: BC1 blocks packed
//   with the program's compressor (DnPackedImage)
//
// Usage: dnart <font.ttf> <out.cpp>
#include "Base/Compress/Compress.h"
#include "Engine/Gr/Img/ImgDxt.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Pixels lie row by row from the top. At checks no bounds, so callers must keep x and y inside the
// canvas.
struct Canvas {
    u32              width, height;
    std::vector<u32> argb;  // 0xAARRGGBB

    // The cast comes before the multiplication so that the product is formed in size_t and not in
    // 32 bits.
    Canvas(u32 w, u32 h, u32 fill) : width(w), height(h), argb((size_t)w * h, fill) {}
    u32& At(u32 x, u32 y) { return argb[(size_t)y * width + x]; }
};

// Blends each of the four bytes by itself, alpha included. t must lie within 0 to 1: outside it a
// channel could leave 0 to 255 and spill into its neighbours. Example: 0x40 and 0x6A at 0.5 give
// 64 + 21 = 85, 0x55.
u32 Mix(u32 a, u32 b, float t) {
    u32 out = 0;
    for (u32 shift = 0; shift < 32; shift += 8) {
        const float ca = (float)((a >> shift) & 0xFF), cb = (float)((b >> shift) & 0xFF);
        out |= (u32)std::lround(ca + (cb - ca) * t) << shift;
    }
    return out;
}

// Overwrites every pixel, so it has to run before any text is drawn. The result is 65 percent the
// top to bottom blend and 35 percent the left to right one: with blue 80 at the top and 94 at the
// left, the first pixel gets 80 + 14 * 0.35, rounded to 85. A side of one pixel uses t = 0, which
// avoids a division by zero.
void Gradient(Canvas& c, u32 top, u32 bottom, u32 left, u32 right) {
    for (u32 y = 0; y < c.height; ++y)
        for (u32 x = 0; x < c.width; ++x) {
            const u32 vertical = Mix(top, bottom, c.height > 1 ? (float)y / (float)(c.height - 1) : 0);
            const u32 across   = Mix(left, right, c.width > 1 ? (float)x / (float)(c.width - 1) : 0);
            c.At(x, y) = Mix(vertical, across, 0.35f);
        }
}

// The text centred in the canvas with its characters pixelHeight high, blended in colour.
bool Text(Canvas& c, FT_Face face, const char* text, u32 pixelHeight, u32 colour) {
    // A width of 0 tells FreeType to use the height for both. FreeType calls return nonzero on
    // failure.
    if (FT_Set_Pixel_Sizes(face, 0, pixelHeight))
        return false;
    // The first pass only adds up the advances, since the starting pen position depends on the
    // full width. Advances are in 64ths of a pixel, hence the shift by 6; the drawing pass must
    // step by the same rounded amounts to stay centred.
    long width = 0;
    for (const char* p = text; *p; ++p) {
        if (FT_Load_Char(face, (unsigned char)*p, FT_LOAD_DEFAULT))
            return false;
        width += face->glyph->advance.x >> 6;
    }
    // FreeType gives the descender as a negative number below the baseline; the sign is turned so
    // that ascent + descent is the line height. With 67 and 17 in a canvas 136 high, the baseline
    // is at (136 - 84) / 2 + 67 = 93.
    const long ascent = face->size->metrics.ascender >> 6, descent = -(face->size->metrics.descender >> 6);
    long pen = ((long)c.width - width) / 2;
    const long baseline = ((long)c.height - (ascent + descent)) / 2 + ascent;
    for (const char* p = text; *p; ++p) {
        if (FT_Load_Char(face, (unsigned char)*p, FT_LOAD_RENDER))
            return false;
        // The glyph slot is reused by the next FT_Load_Char, so the bitmap has to be blended
        // before the loop moves on.
        const FT_Bitmap& bm = face->glyph->bitmap;
        for (u32 row = 0; row < bm.rows; ++row)
            for (u32 col = 0; col < bm.width; ++col) {
                const long x = pen + face->glyph->bitmap_left + (long)col;
                // bitmap_top counts upwards from the baseline while canvas rows count downwards,
                // so it is subtracted.
                const long y = baseline - face->glyph->bitmap_top + (long)row;
                // Text wider than the canvas starts at a negative pen position. The coordinates
                // stay signed until this test, which clips such pixels before At is called.
                if (x < 0 || y < 0 || x >= (long)c.width || y >= (long)c.height)
                    continue;
                const u32 cover = bm.buffer[row * (u32)bm.pitch + col];
                u32& px = c.At((u32)x, (u32)y);
                // The larger of the old alpha and the coverage is kept: an opaque background stays
                // opaque, and on a transparent canvas the letter's soft edge becomes its alpha.
                // Mix would blend alpha too, so its top byte is masked off and replaced.
                const u32 alpha = std::max(px >> 24, cover);
                px = (Mix(px, colour, (float)cover / 255.f) & 0x00FFFFFF) | alpha << 24;
            }
        pen += face->glyph->advance.x >> 6;
    }
    return true;
}

// The stb writers may call this several times for one image, so it appends to the vector passed as
// context.
void WriteBytes(void* context, void* data, int size) {
    auto* out = (std::vector<u8>*)context;
    out->insert(out->end(), (u8*)data, (u8*)data + size);
}

// stb expects the bytes R, G, B, A in memory. Shifting them out makes the order independent of the
// machine: 0xF05A8AD0 becomes 5A 8A D0 F0.
std::vector<u8> Rgba(const Canvas& c) {
    std::vector<u8> out;
    out.reserve(c.argb.size() * 4);
    for (u32 v : c.argb) {
        out.push_back((u8)(v >> 16));
        out.push_back((u8)(v >> 8));
        out.push_back((u8)v);
        out.push_back((u8)(v >> 24));
    }
    return out;
}

// The temporary from Rgba lives until the end of the call, so its pointer stays valid while stb
// reads it. JPEG has no alpha; stb ignores the fourth byte.
std::vector<u8> Jpeg(const Canvas& c) {
    std::vector<u8> out;
    stbi_write_jpg_to_func(WriteBytes, &out, (int)c.width, (int)c.height, 4, Rgba(c).data(), 90);
    return out;
}

std::vector<u8> Png(const Canvas& c) {
    std::vector<u8> out;
    stbi_write_png_to_func(WriteBytes, &out, (int)c.width, (int)c.height, 4, Rgba(c).data(), (int)c.width * 4);
    return out;
}

// BC1 blocks (alpha below 128 transparent), packed.
std::vector<u8> Packed(const Canvas& c, u32* unpackedBytes) {
    std::vector<u8> blocks;
    // Only whole 4 x 4 blocks are visited, so both sides of the canvas must be multiples of 4. 460
    // x 136 gives 115 x 34 blocks.
    for (u32 by = 0; by < c.height / 4; ++by)
        for (u32 bx = 0; bx < c.width / 4; ++bx) {
            // Texels run row by row within the block: t = 6 is row 1, column 2.
            u32 pixels[16];
            for (u32 t = 0; t < 16; ++t)
                pixels[t] = c.argb[(size_t)(by * 4 + t / 4) * c.width + bx * 4 + t % 4];
            u32 words[4], count = 0;
            ImgDxtEncodeBlock(words, &count, pixels, DXT_ALPHA_ENC_1BIT, DXT_COLOR_STRAIGHT);
            for (u32 i = 0; i < count; ++i)
                for (u32 k = 0; k < 4; ++k)
                    blocks.push_back((u8)(words[i] >> (k * 8)));
        }
    *unpackedBytes = (u32)blocks.size();
    // The buffer starts as large as the input and is cut down to the byte count the compressor
    // reports.
    std::vector<u8> packed(blocks.size());
    u32 bytes = 0;
    CmpCompress(packed.data(), &bytes, blocks.data(), (u32)blocks.size(), nullptr, 0, 0);
    packed.resize(bytes);
    return packed;
}

void Emit(FILE* out, const char* name, const std::vector<u8>& bytes) {
    std::fprintf(out, "const u8 %s[%zu] = {", name, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        std::fprintf(out, "%s%u,", i % 32 ? "" : "\n", bytes[i]);
    std::fprintf(out, "\n};\nconst u32 %s_BYTES = %zu;\n\n", name, bytes.size());
}

// The data array is written first because the image's initializer names it. It is static, so only
// the image itself is visible outside the generated source.
void EmitPacked(FILE* out, const char* name, const Canvas& c) {
    u32 unpacked = 0;
    const std::vector<u8> packed = Packed(c, &unpacked);
    const std::string data = std::string(name) + "_DATA";
    std::fprintf(out, "static const u8 %s[%zu] = {", data.c_str(), packed.size());
    for (size_t i = 0; i < packed.size(); ++i)
        std::fprintf(out, "%s%u,", i % 32 ? "" : "\n", packed[i]);
    std::fprintf(out, "\n};\nconst DnPackedImage %s = {%u, %u, %zu, %s, %u, 0};\n\n", name, c.width, c.height,
                 packed.size(), data.c_str(), unpacked);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: dnart <font.ttf> <out.cpp>\n");
        return 2;
    }
    FT_Library library;
    FT_Face    face;
    if (FT_Init_FreeType(&library) || FT_New_Face(library, argv[1], 0, &face)) {
        std::fprintf(stderr, "dnart: cannot load %s\n", argv[1]);
        return 1;
    }
    const char* name = "Vyrelm";

    Canvas background(2000, 1322, 0);
    Gradient(background, 0xFF2B3550, 0xFF0E1220, 0xFF34405E, 0xFF1A2033);
    // Transparent, but white underneath: blending white letters into it leaves the colour white at
    // every coverage, so soft edges don't darken.
    Canvas title(1024, 512, 0x00FFFFFF);
    Canvas bar(1165, 25, 0);
    Gradient(bar, 0xF05A8AD0, 0xF02A4A90, 0xF0407CC8, 0xF070B0F0);
    Canvas logo(460, 136, 0);
    Gradient(logo, 0xFF56606E, 0xFF30363F, 0xFF4A525E, 0xFF3A4049);
    Canvas logoLarge(512, 360, 0);
    Gradient(logoLarge, 0xFF56606E, 0xFF30363F, 0xFF4A525E, 0xFF3A4049);
    Canvas emblem(80, 64, 0);
    for (u32 y = 0; y < 64; ++y)
        for (u32 x = 0; x < 80; ++x) {
            // The centre of an 80 x 64 grid falls between pixels, at 39.5 and 31.5. With a radius
            // of 30 the disc covers columns 10 to 69 and rows 2 to 61.
            const float dx = ((float)x - 39.5f) / 30.f, dy = ((float)y - 31.5f) / 30.f;
            const float d  = std::sqrt(dx * dx + dy * dy);
            // A grey disc within the shine's colour range (0x404040..0x6A6A6A), transparent outside.
            emblem.At(x, y) = d <= 1.f ? Mix(0xFF6A6A6A, 0xFF404040, d) : 0;
        }
    Canvas folder(16, 16, 0);
    // Rows 3 and 4 are filled only up to column 6, which makes the tab; rows 5 to 13 span columns
    // 1 to 14. The outermost rows and columns get the darker outline.
    for (u32 y = 3; y < 14; ++y)
        for (u32 x = 1; x < 15; ++x)
            if (y > 4 || x < 7)
                folder.At(x, y) = (y == 3 || y == 13 || x == 1 || x == 14) ? 0xFF8A6A10 : 0xFFE8C050;

    if (!Text(background, face, name, 160, 0xFF8090B0) || !Text(title, face, name, 150, 0xFFFFFFFF) ||
        !Text(logo, face, name, 72, 0xFFE0E0E0) || !Text(logoLarge, face, name, 96, 0xFFE0E0E0)) {
        std::fprintf(stderr, "dnart: cannot draw the name\n");
        return 1;
    }

    // Opened only after all the drawing has succeeded, so a font failure doesn't truncate an
    // existing output file.
    FILE* out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Made by tools/DnArt at build time; not edited by hand.\n#include \"Download/DnArt.h\"\n\n");
    Emit(out, "DN_ART_BACKGROUND", Jpeg(background));
    Emit(out, "DN_ART_TITLE", Png(title));
    Emit(out, "DN_ART_BAR", Png(bar));
    EmitPacked(out, "DN_ART_LOGO", logo);
    EmitPacked(out, "DN_ART_LOGO_LARGE", logoLarge);
    EmitPacked(out, "DN_ART_EMBLEM", emblem);
    EmitPacked(out, "DN_ART_FOLDER", folder);
    // fclose writes out what is still buffered, so a failure at that point also has to turn into a
    // nonzero exit status.
    const bool ok = std::fclose(out) == 0;
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok ? 0 : 1;
}
