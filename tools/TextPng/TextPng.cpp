// Renders lines of text in every effect through the fonts' band and page path and writes each as
// a PNG, for a person to look at (and for the text tests, which read the pixels back with PIL).
//
// Usage: textpng <out dir> [<range file> <first char> <end char>]...
// Lines use the built-in font; each range file given is added to it (a Latin-1 range adds the
// accented line). Writes text-<name>.png, A4R4G4B4 pixels widened to 8 bits (each nibble x 17).
#include "Engine/Gr/Font/GrFontPriv.h"

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/ImgFormat.h"

#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr u32 COLOUR = 0xFF3366CC;  // every channel a multiple of 17: exact in 4 bits

struct Line {
    const char*    name;
    std::u16string text;
    u32            flags;
};

std::u16string Wide(const std::string& s) {
    std::u16string out;
    for (char c : s)
        out += c == '/' ? u'\\' : (char16_t)(unsigned char)c;
    return out;
}

bool Write(CIGrFont* font, const Line& line, const std::string& dir) {
    const float height    = (float)font->m_size[1];
    const float origin[3] = {0, 0, 0};
    const float clip[4]   = {-1e6f, -1e6f, 1e6f, 1e6f};
    GrFontRender render;
    IGrFontRender(font, line.text.c_str(), (u32)line.text.size(), height, origin, clip, COLOUR, line.flags, &render);
    const u32 w = render.textSize[0] + 2, h = render.textSize[1];
    std::vector<u8> rgba((size_t)w * h * 4, 0);
    for (const GrFontDrawnBand& band : render.drawn) {
        const u16* page  = static_cast<const u16*>(static_cast<void**>(render.pages[band.page])[0]);
        const u32  pitch = render.pageDims[2 * band.page];
        for (i32 x = band.clip.left; x < band.clip.right; ++x) {
            if (x + 1 < 0 || (u32)(x + 1) >= w)
                continue;
            for (u32 y = 0; y < h && band.clip.top + y < (u32)band.clip.bottom; ++y) {
                const u16 p = page[(size_t)(band.offset[1] + y) * pitch + band.offset[0] + (u32)(x - band.clip.left)];
                u8* out     = &rgba[((size_t)(band.clip.top + y) * w + (u32)(x + 1)) * 4];
                out[0] = (u8)(((p >> 8) & 15) * 17);
                out[1] = (u8)(((p >> 4) & 15) * 17);
                out[2] = (u8)((p & 15) * 17);
                out[3] = (u8)((p >> 12) * 17);
            }
        }
    }
    const std::string path = dir + "/text-" + line.name + ".png";
    if (!stbi_write_png(path.c_str(), (int)w, (int)h, 4, rgba.data(), (int)w * 4)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || (argc - 2) % 3) {
        std::fprintf(stderr, "usage: textpng <out dir> [<range file> <first char> <end char>]...\n");
        return 2;
    }
    const std::string dir = argv[1];
    HGrFont font = GrFontCreateDefault();
    bool latin1 = false;
    for (int i = 2; i + 2 < argc; i += 3) {
        const u32 first = (u32)std::strtoul(argv[i + 1], nullptr, 0), end = (u32)std::strtoul(argv[i + 2], nullptr, 0);
        GrFontAddFileRange(font, first, end, Wide(argv[i]).c_str());
        latin1 |= first <= 0xE9 && 0xE9 < end;
    }
    const std::u16string hello = u"Hello, world";
    const Line lines[] = {
        {"plain", hello, 0},
        {"bold", hello, GR_FONT_BOLD},
        {"invert", hello, GR_FONT_INVERT},
        {"outline", hello, GR_FONT_OUTLINE},
        {"shadow", hello, GR_FONT_SHADOW},
        {"shadow-reverse", hello, GR_FONT_SHADOW_REVERSE},
        {"glow", hello, GR_FONT_GLOW},
        {"underline", hello, GR_FONT_UNDERLINE},
        {"strikeout", hello, GR_FONT_STRIKEOUT},
        {"mnemonic", u"_File  E_dit  __x", GR_FONT_MNEMONIC},
        {"long", u"The quick brown fox jumps over the lazy dog 0123456789 (!?) [{<>}] ~^`'\" #$%&*+-=/\\|@", 0},
    };
    bool ok = true;
    CIGrFont* object = IGrFontFromHandle(font);
    for (const Line& line : lines)
        ok &= Write(object, line, dir);
    if (latin1)
        ok &= Write(object, {"accents", u"\u00e0\u00e9\u00ee\u00f5\u00fc \u00c0\u00c9\u00ce\u00d5\u00dc \u00e7\u00f1 na\u00efve caf\u00e9", 0}, dir);
    HandleClose(font);
    return ok ? 0 : 1;
}
