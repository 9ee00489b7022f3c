// The readers against Pillow: small files in every supported variant, made by Pillow itself or
// by ImageMagick, read to the pixels Pillow decodes from the same files (DXT within 1).
#include "ImgFileKit.h"

#include "Support/PythonOracle.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

namespace {

using namespace vytest;

// Has a Python script draw small pictures, save them in many file variants and dump the pixels
// Pillow decodes from them, then reads the same files with ImgFileReadAny and compares the two.
// For a picture the script leaves the image file and a .rgba dump in one directory and prints its
// name, file name, width and height. The test takes those lines one by one and looks the name up
// in Expected() for the reader, format, level count and tolerance. A picture added here therefore
// needs a table row of the same name, since the line count must equal the table size.
const char* const s_script = R"PY(
import os, subprocess, sys
from PIL import Image
OUT = "@OUT@"
os.makedirs(OUT, exist_ok=True)
W, H = 13, 7

def picture(mode, w=W, h=H):
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            if x < 5:  # runs for the run-length coders
                c = (200, 40 + 20 * y, 7, 255)
            else:
                c = ((x * 37 + y * 11) & 255, (x * 5 + y * 71) & 255, (x * y * 13) & 255, (x * 19 + y * 29) & 255)
            im.putpixel((x, y), c)
    if mode == "RGBA":
        return im
    if mode == "P":
        return im.convert("RGB").quantize(40)
    return im.convert(mode)

def done(name, path):
    im = Image.open(path)
    im.load()
    rgba = im.convert("RGBA")
    with open(os.path.join(OUT, name + ".rgba"), "wb") as f:
        f.write(rgba.tobytes())
    print(name, os.path.basename(path), rgba.size[0], rgba.size[1])

def pil(name, ext, mode, w=W, **kw):
    path = os.path.join(OUT, name + "." + ext)
    picture(mode, w).save(path, **kw)
    done(name, path)

def magick(name, ext, mode, *args, prefix="", size=(W, H)):
    src = os.path.join(OUT, name + ".src.png")
    picture(mode, *size).save(src)
    path = os.path.join(OUT, name + "." + ext)
    subprocess.run(["/usr/bin/convert", src, *args, prefix + path], check=True, stderr=subprocess.DEVNULL)
    done(name, path)


pil("bmp_p8", "bmp", "P")
pil("bmp_rgb24", "bmp", "RGB")
magick("bmp_rgb32", "bmp", "RGBA", "-alpha", "off", "-define", "bmp:format=bmp3", prefix="BMP3:")
magick("bmp_rgba32", "bmp", "RGBA", prefix="BMP3:")
magick("bmp_555", "bmp", "RGB", "-define", "bmp:subtype=RGB555")
magick("bmp_565", "bmp", "RGB", "-define", "bmp:subtype=RGB565")
magick("bmp_rle8", "bmp", "P", "-type", "Palette", "-compress", "RLE", prefix="BMP3:")
pil("tga_l", "tga", "L")
pil("tga_l_rle", "tga", "L", compression="tga_rle")
pil("tga_p", "tga", "P")
pil("tga_p_rle", "tga", "P", compression="tga_rle")
pil("tga_rgb", "tga", "RGB")
pil("tga_rgb_rle", "tga", "RGB", compression="tga_rle")
pil("tga_rgba", "tga", "RGBA")
pil("tga_rgba_rle", "tga", "RGBA", compression="tga_rle")
pil("tga_rgb_top", "tga", "RGB", orientation=1)
magick("tga_im_rgb", "tga", "RGB")
pil("pcx_p", "pcx", "P", 14)
pil("pcx_l", "pcx", "L", 14)
pil("pcx_rgb", "pcx", "RGB", 14)
magick("psd_rgb", "psd", "RGB", "-compress", "None")
magick("psd_rgb_rle", "psd", "RGB", "-compress", "RLE")
magick("psd_rgba", "psd", "RGBA")
magick("psd_grey", "psd", "L", "-type", "Grayscale")
magick("psd_p", "psd", "P", "-type", "Palette")
magick("dds_dxt1", "dds", "RGB", "-define", "dds:compression=dxt1", "-define", "dds:mipmaps=0")
magick("dds_dxt5", "dds", "RGBA", "-define", "dds:compression=dxt5", size=(16, 8))
magick("dds_argb", "dds", "RGBA", "-define", "dds:compression=none", size=(16, 8))
magick("dds_rgb24", "dds", "RGB", "-define", "dds:compression=none", "-define", "dds:mipmaps=0")

def dds_blocks(name, fourcc, block_bytes, w, h):
    # Random blocks behind a hand-made header: ImageMagick writes no DXT3, Pillow writes no DXT.
    import random, struct
    rnd = random.Random(fourcc)
    blocks = bytearray(rnd.getrandbits(8) for _ in range(((w + 3) // 4) * ((h + 3) // 4) * block_bytes))
    # Four-colour blocks only (colour 0 above colour 1): decoders differ on the other mode.
    for at in range(block_bytes - 8, len(blocks), block_bytes):
        c0, c1 = struct.unpack_from("<2H", blocks, at)
        c0, c1 = max(c0, c1), min(c0, c1)
        if c0 == c1:
            c0, c1 = (c0 | 0x8000, c1 & 0x7FFF) if c0 != 0x8000 else (0x8001, 0)
        struct.pack_into("<2H", blocks, at, c0, c1)
    blocks = bytes(blocks)
    header = struct.pack("<4s7I44x2I4s20x5I", b"DDS ", 124, 0x81007, h, w, len(blocks), 0, 1,
                         32, 4, fourcc, 0x1000, 0, 0, 0, 0)
    path = os.path.join(OUT, name + ".dds")
    with open(path, "wb") as f:
        f.write(header + blocks)
    done(name, path)

dds_blocks("dds_dxt3", b"DXT3", 16, 12, 8)
dds_blocks("dds_dxt1_random", b"DXT1", 8, 8, 8)
def dcx(name, mode):
    pages = []
    w, h = 8, 4
    n = 0
    while True:
        src = os.path.join(OUT, "%s.p%d.png" % (name, n))
        picture(mode).resize((w, h)).save(src)
        pages.append(src)
        if w == 1 and h == 1:
            break
        w, h, n = max(1, w // 2), max(1, h // 2), n + 1
    path = os.path.join(OUT, name + ".dcx")
    subprocess.run(["/usr/bin/convert", *pages, "-type", "TrueColor" if mode == "RGB" else "Palette", "DCX:" + path], check=True, stderr=subprocess.DEVNULL)
    im = Image.open(path)
    with open(os.path.join(OUT, name + ".rgba"), "wb") as f:
        for i in range(len(pages)):
            im.seek(i)
            f.write(im.convert("RGBA").tobytes())
    print(name, os.path.basename(path), 8, 4)

dcx("dcx_rgb", "RGB")
)PY";

// What ImgFileReadAny has to report for one picture. The reader is the name of the first probe
// that accepted the file, so a file claimed by an earlier probe in the order shows up here even if
// its pixels happen to be right.
struct Expect {
    const char* reader;
    u32 format;
    u32 levels;
    // The largest difference allowed, counted after the shift by StoredBits: for a 5-bit channel a
    // tolerance of 1 would mean one step of 31, not one of 255.
    u32 tolerance;  // per channel
};

// 5- and 6-bit fields widen differently in Pillow: compare the stored bits.
u32 StoredBits(u32 format, u32 channel) {
    // A 5-bit value of 16 becomes 132 when its top bits are repeated below it, but 131 when it is
    // scaled by 255 / 31 and truncated. Shifting both right by 8 - 5 = 3 gives 16 again, so the
    // two ways of widening compare equal.
    if (format == GR_FORMAT_X1R5G5B5)
        return 5;
    // Channels are numbered in the byte order of the dump, red, green, blue, alpha, so 1 is green,
    // the six-bit field of this format.
    if (format == GR_FORMAT_R5G6B5)
        return channel == 1 ? 6 : 5;
    return 8;
}

// Keyed by the name the script prints, and built once on the first call. The level counts follow
// from the sizes in the script: a 16 x 8 DDS with a full chain has 16 x 8, 8 x 4, 4 x 2, 2 x 1 and
// 1 x 1, which is 5, and the DCX starts at 8 x 4 and so has 4 pages. DXT rows allow 1 because
// decoders round the interpolated colours differently.
const std::map<std::string, Expect>& Expected() {
    static const std::map<std::string, Expect> table = {
        {"bmp_p8", {"bmp", GR_FORMAT_P8, 1, 0}},
        {"bmp_rgb24", {"bmp", GR_FORMAT_R8G8B8, 1, 0}},
        {"bmp_rgb32", {"bmp", GR_FORMAT_R8G8B8, 1, 0}},
        {"bmp_rgba32", {"bmp", GR_FORMAT_R8G8B8, 1, 0}},
        {"bmp_555", {"bmp", GR_FORMAT_X1R5G5B5, 1, 0}},
        {"bmp_565", {"bmp", GR_FORMAT_R5G6B5, 1, 0}},
        {"bmp_rle8", {"bmp", GR_FORMAT_P8, 1, 0}},
        {"tga_l", {"tga", GR_FORMAT_L8, 1, 0}},
        {"tga_l_rle", {"tga", GR_FORMAT_L8, 1, 0}},
        {"tga_p", {"tga", GR_FORMAT_P8, 1, 0}},
        {"tga_p_rle", {"tga", GR_FORMAT_P8, 1, 0}},
        {"tga_rgb", {"tga", GR_FORMAT_R8G8B8, 1, 0}},
        {"tga_rgb_rle", {"tga", GR_FORMAT_R8G8B8, 1, 0}},
        {"tga_rgba", {"tga", GR_FORMAT_A8R8G8B8, 1, 0}},
        {"tga_rgba_rle", {"tga", GR_FORMAT_A8R8G8B8, 1, 0}},
        {"tga_rgb_top", {"tga", GR_FORMAT_R8G8B8, 1, 0}},
        {"tga_im_rgb", {"tga", GR_FORMAT_R8G8B8, 1, 0}},
        {"pcx_p", {"pcx", GR_FORMAT_P8, 1, 0}},
        {"pcx_l", {"pcx", GR_FORMAT_P8, 1, 0}},  // Pillow writes a grey palette,
        {"pcx_rgb", {"pcx", GR_FORMAT_R8G8B8, 1, 0}},
        {"psd_rgb", {"psd", GR_FORMAT_R8G8B8, 1, 0}},
        {"psd_rgb_rle", {"psd", GR_FORMAT_R8G8B8, 1, 0}},
        {"psd_rgba", {"psd", GR_FORMAT_A8R8G8B8, 1, 0}},
        {"psd_grey", {"psd", GR_FORMAT_L8, 1, 0}},
        {"psd_p", {"psd", GR_FORMAT_P8, 1, 0}},
        {"dds_dxt1", {"dds", GR_FORMAT_DXT1, 1, 1}},
        {"dds_dxt5", {"dds", GR_FORMAT_DXT5, 5, 1}},
        {"dds_argb", {"dds", GR_FORMAT_A8R8G8B8, 5, 0}},
        {"dds_rgb24", {"dds", GR_FORMAT_R8G8B8, 1, 0}},
        {"dds_dxt3", {"dds", GR_FORMAT_DXT3, 1, 1}},
        {"dds_dxt1_random", {"dds", GR_FORMAT_DXT1, 1, 1}},
        {"dcx_rgb", {"dcx", GR_FORMAT_R8G8B8, 4, 0}},
    };
    return table;
}

TEST(ImgFileOracle, ReadersDecodeWhatPillowDecodes) {
    // The process id keeps test processes that run at the same time out of each other's files. The
    // directory is created by the script, not here.
    const std::string dir = testing::TempDir() + "imgfile_oracle_" + std::to_string(getpid());
    std::string script = s_script;
    // The 5 is the length of the placeholder, which the script holds once. If it were gone, find
    // would return npos and replace would throw.
    script.replace(script.find("@OUT@"), 5, dir);
    const std::vector<std::string> lines = PythonOracleRun(script, "/usr/bin/python3");
    // A convert call that fails raises in Python and ends the script, so the pictures after it
    // print no line and the count falls short here.
    ASSERT_EQ(lines.size(), Expected().size());
    for (const std::string& line : lines) {
        std::istringstream in(line);
        // The fields are split at white space, so neither the picture names nor the file names in
        // the script may contain a blank.
        std::string name, file;
        u32 width = 0, height = 0;
        in >> name >> file >> width >> height;
        SCOPED_TRACE(name);
        const auto expect = Expected().find(name);
        // Has to stop the test on an unknown name, because the iterator is dereferenced below.
        ASSERT_NE(expect, Expected().end());
        // Declared inside the loop so that the image block of one file is freed before the next is
        // read; ImgFileReadAny overwrites the bits pointer without freeing an older block.
        ImgFileRead read;
        ImgFileReadAny(LoadFile(dir + "/" + file), &read);
        // Stops here when no probe accepted the file: bits would still be null, and the reader
        // name is turned into a std::string further down.
        ASSERT_NE(read.reader, nullptr);
        EXPECT_STREQ(read.reader, expect->second.reader);
        EXPECT_EQ(read.format, expect->second.format);
        EXPECT_EQ(read.levels, expect->second.levels);
        EXPECT_TRUE(read.readOk);
        // Wrong dims would shift the pixels against the dump and make the comparison below
        // meaningless, so this ends the test instead of going on.
        ASSERT_EQ(read.dims.x, width);
        ASSERT_EQ(read.dims.y, height);

        // Pillow decodes level 0 of DDS files and every page of a DCX.
        const Bytes pillow = LoadFile(dir + "/" + name + ".rgba");
        const u32 compared = std::string(read.reader) == "dcx" ? read.levels : 1;
        // For a format without alpha the fourth byte is left out of the comparison, though it is
        // still stepped over in the dump.
        const bool alpha = ImgFmtClassify(read.format) & IMG_FMT_ALPHA;
        size_t at = 0;
        u32 worst = 0;
        for (u32 n = 0; n < compared; ++n) {
            for (u32 pixel : read.Argb(n)) {
                // Keeps the reads inside the dump when it holds fewer pixels than the levels being
                // compared.
                ASSERT_LE(at + 4, pillow.size());
                // Takes the packed pixel apart into the dump's byte order: 0x80FF4020 becomes FF,
                // 40, 20, 80.
                const u8 ours[4] = {(u8)(pixel >> 16), (u8)(pixel >> 8), (u8)pixel, (u8)(pixel >> 24)};
                for (u32 c = 0; c < (alpha ? 4u : 3u); ++c) {
                    const u32 shift = 8 - StoredBits(read.format, c);
                    const u32 diff = (u32)std::abs((int)(ours[c] >> shift) - (int)(pillow[at + c] >> shift));
                    // The worst difference of the whole file is kept and judged once after the
                    // loops, so a broken reader gives one failure per file and not one per pixel.
                    worst = diff > worst ? diff : worst;
                }
                at += 4;
            }
        }
        // The dump must be used up exactly, which catches pages that the reader did not report.
        // For the DCX that is 32 + 8 + 2 + 1 = 43 pixels, or 172 bytes.
        EXPECT_EQ(at, pillow.size());
        EXPECT_LE(worst, expect->second.tolerance);
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
