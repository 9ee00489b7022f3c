// The writers against ImageMagick: what ImageMagick decodes from our files equals the source
// image (compare -metric AE gives 0 differing pixels against a PNG of the source made by
// Pillow), DXT files decode within 1 of our own decoder, and JPEG keeps at least 40 dB.
#include "ImgFileKit.h"

#include "Engine/Gr/Img/ImgDxt.h"
#include "Support/PythonOracle.h"
#include "Support/RunCommand.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace vytest;

// Encodes test pictures with the image writers and checks the files by letting ImageMagick, or
// Pillow for one of them, decode them again. Fill paints an ImgFileImage, WriteOurs encodes and
// saves it, and SourcePng turns the same image memory into the reference picture. SourcePng merely
// queues Python lines in m_script, so MakePngs has to run before a command opens a PNG. The DXT
// test needs no PNG: it compares ImageMagick's raw pixels with those of ImgFileReadAny. Save
// writes the bytes of both the encoded files and the raw pixels.
void Save(const std::string& path, const void* data, size_t bytes) {
    std::ofstream(path, std::ios::binary).write((const char*)data, (std::streamsize)bytes);
}

// A test picture: runs (for the run-length coders), gradients and alpha.
u32 Pixel(u32 x, u32 y, u32 seed) {
    // The first six pixels of a row are equal. Red grows by 16 a row, 0x50 at y = 2, and reaches
    // 0x100 at y = 13; the extra bit falls on the alpha byte, which is all ones already, so red
    // wraps to 0 and alpha stays 0xFF. The seed is not masked here and has to stay below 256 to
    // leave green alone.
    if (x < 6)
        return 0xFF000000u | (0x30 + 16 * y) << 16 | 0x80 << 8 | seed;
    return ((x * 19 + y * 29 + seed) & 255) << 24 | ((x * 37 + y * 11) & 255) << 16 | ((x * 5 + y * 71 + seed) & 255) << 8 |
           ((x * y * 13) & 255);
}

// Gives a test its own directory and the Python lines collected for it. The directory goes away in
// TearDown, which also runs after a failed ASSERT.
class ImgFileWriterOracle : public testing::Test {
protected:
    void SetUp() override {
        m_dir = testing::TempDir() + "imgfile_writers_" + std::to_string(getpid());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    // Image memory of format from the test picture (converted from A8R8G8B8; P8 gets a palette of
    // the picture's first 256 colours and indexes into it).
    void Fill(const ImgFileImage& image, u32 seed) {
        // Levels are painted afresh with seed + n and not scaled down from level 0, so a writer
        // that mixes up its pages produces visibly wrong pixels.
        for (u32 n = 0; n < image.levels; ++n) {
            // A side that has been shifted down to 0 counts as 1, as in a 16 x 8 chain, where
            // level 4 would otherwise be 1 x 0.
            const Coord2u d{image.dims.x >> n ? image.dims.x >> n : 1, image.dims.y >> n ? image.dims.y >> n : 1};
            std::vector<u32> argb((size_t)d.x * d.y);
            for (u32 y = 0; y < d.y; ++y)
                for (u32 x = 0; x < d.x; ++x)
                    argb[y * d.x + x] = Pixel(x, y, seed + n) | (image.format == GR_FORMAT_A8R8G8B8 ? 0 : 0xFF000000u);
            if (image.format == GR_FORMAT_P8) {
                // Entry 2 is 0xFF02060A. The lowest byte is 5 * i modulo 256, and as 5 is odd no
                // two entries share it, so a wrong index cannot hide behind an equal colour.
                for (u32 i = 0; i < 256; ++i)
                    image.palette[i] = 0xFF000000u | (i * 0x010305u & 0xFFFFFF);
                // Starts with a run of six equal indices for the run-length coders; after that the
                // index rises by 7 or 8 a pixel and wraps at 256.
                for (size_t i = 0; i < argb.size(); ++i)
                    image.Level(n)[i] = (u8)(i < 6 ? 7 : (i * 7 + (i >> 4)) & 255);
                // The indices are already in image memory, so the conversion from A8R8G8B8 below
                // is skipped and the argb picture goes unused for P8.
                continue;
            }
            void* dest[1] = {image.bits[n]};
            const void* source[1] = {argb.data()};
            ImgBltImage(dest, nullptr, image.format, nullptr, source, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &d, 1, 0,
                        nullptr);
        }
    }

    // Level n of image as A8R8G8B8 (our decoder) saved as a PNG by Pillow.
    std::string SourcePng(const ImgFileImage& image, u32 n, const std::string& name) {
        const Coord2u d{image.dims.x >> n ? image.dims.x >> n : 1, image.dims.y >> n ? image.dims.y >> n : 1};
        std::vector<u32> argb((size_t)d.x * d.y);
        void* dest[1] = {argb.data()};
        const void* source[1] = {image.bits[n]};
        ImgBltImage(dest, nullptr, GR_FORMAT_A8R8G8B8, nullptr, source, image.palette, image.format, nullptr, &d, 1, 0,
                    nullptr);
        // An A8R8G8B8 pixel lies in little-endian memory as blue, green, red, alpha, hence the raw
        // mode BGRA in the Python line.
        const std::string raw = m_dir + "/" + name + ".bgra";
        Save(raw, argb.data(), argb.size() * 4);
        // P8 counts as opaque whatever its classification says, because Fill gives its palette
        // entries an alpha of 0xFF.
        const bool alpha = ImgFmtClassify(image.format) & IMG_FMT_ALPHA && image.format != GR_FORMAT_P8;
        m_script += "im = Image.frombytes('RGBA', (" + std::to_string(d.x) + ", " + std::to_string(d.y) +
                    "), open('" + raw + "', 'rb').read(), 'raw', 'BGRA')\n";
        // Dropping the alpha channel makes the PNG match files that store none.
        m_script += std::string("im") + (alpha ? "" : ".convert('RGB')") + ".save('" + m_dir + "/" + name + ".png')\n";
        return m_dir + "/" + name + ".png";
    }

    // Returns the path even when the writer fails. EXPECT is used because a fatal ASSERT cannot
    // stand in a function that returns a value; the failure then shows up again when the file is
    // decoded.
    std::string WriteOurs(const ImgFileImage& image, ImgFileWriter writer, const std::string& name) {
        TArray<u8> out(65536);
        EXPECT_TRUE(writer(image.bits, image.palette, image.format, &image.dims, image.levels, &out)) << name;
        const std::string path = m_dir + "/" + name;
        Save(path, out.Ptr(), out.Count());
        return path;
    }

    // Runs the queued lines in one Python process. Clearing them keeps a later call from repeating
    // work whose input files may have changed.
    void MakePngs() {
        PythonOracleRun("from PIL import Image\n" + m_script, "/usr/bin/python3");
        m_script.clear();
    }

    std::string m_dir;
    std::string m_script;
};

TEST_F(ImgFileWriterOracle, ImageMagickReadsOurFilesAsTheSource) {
    struct Row {
        const char* name;  // the extension tells ImageMagick the format
        u32 format;
        u32 levels;
        ImgFileWriter writer;
        bool viaPillow;  // ImageMagick 6.9 reads no indexed PSD without layer data: Pillow decodes it
    };
    const Row rows[] = {
        {"plain24.bmp", GR_FORMAT_R8G8B8, 1, ImgBmpWritePlain, false},
        {"plain32.bmp", GR_FORMAT_X8R8G8B8, 1, ImgBmpWritePlain, false},
        {"plain8.bmp", GR_FORMAT_P8, 1, ImgBmpWritePlain, false},
        {"rle8.bmp", GR_FORMAT_P8, 1, ImgBmpWriteRle, false},
        {"rgb.tga", GR_FORMAT_R8G8B8, 1, ImgTgaWrite, false},
        {"argb.tga", GR_FORMAT_A8R8G8B8, 1, ImgTgaWrite, false},
        {"grey.tga", GR_FORMAT_L8, 1, ImgTgaWrite, false},
        {"mapped.tga", GR_FORMAT_P8, 1, ImgTgaWrite, false},
        {"rgb.pcx", GR_FORMAT_R8G8B8, 1, ImgPcxWrite, false},
        {"mapped.pcx", GR_FORMAT_P8, 1, ImgPcxWrite, false},
        {"argb.psd", GR_FORMAT_A8R8G8B8, 1, ImgPsdWrite, false},
        {"rgb.psd", GR_FORMAT_R8G8B8, 1, ImgPsdWrite, false},
        {"grey.psd", GR_FORMAT_L8, 1, ImgPsdWrite, false},
        {"mapped.psd", GR_FORMAT_P8, 1, ImgPsdWrite, true},
        {"argb.dds", GR_FORMAT_A8R8G8B8, 1, ImgDdsWrite, false},
        {"pages.dcx", GR_FORMAT_R8G8B8, 4, ImgDcxWrite, false},
    };
    struct Check {
        std::string what, ours, png;
    };
    std::vector<Check> checks;
    // ImgFileImage can be neither copied nor moved, so the vector holds pointers and may grow
    // freely.
    std::vector<std::unique_ptr<ImgFileImage>> images;
    for (const Row& row : rows) {
        // An odd width of 23 makes row padding matter: 23 * 3 = 69 bytes of a 24-bit BMP row are
        // padded to 72. The paged image is 16 x 8, whose four levels end at 2 x 1.
        const Coord2u dims = row.levels > 1 ? Coord2u{16, 8} : Coord2u{23, 9};
        images.push_back(std::make_unique<ImgFileImage>(row.format, dims, row.levels));
        ImgFileImage& image = *images.back();
        // The number of checks so far serves as the seed, so the pictures differ and a file
        // compared with the wrong PNG fails.
        Fill(image, (u32)checks.size());
        std::string ours = WriteOurs(image, row.writer, row.name);
        if (row.viaPillow) {
            // Queued before the reference PNGs and run by the same MakePngs call. From here on the
            // check compares Pillow's PNG in place of the PSD.
            m_script += "Image.open('" + ours + "').save('" + ours + ".png')\n";
            ours += ".png";
        }
        for (u32 n = 0; n < row.levels; ++n) {
            // ImageMagick picks one page of a file by an index in brackets after its name. Files
            // with a single level go without it.
            const std::string page = row.levels > 1 ? "[" + std::to_string(n) + "]" : "";
            checks.push_back({std::string(row.name) + page, ours + page, SourcePng(image, n, row.name + std::to_string(n))});
        }
    }
    MakePngs();
    for (const Check& check : checks) {
        // TGA rows run bottom-up: ImageMagick records that as the orientation and leaves them.
        const std::string result = RunCommand("/usr/bin/convert '" + check.ours +
                                              "' -auto-orient miff:- | /usr/bin/compare -metric AE - '" +
                                              check.png + "' null:");
        // The metric AE prints the number of differing pixels, so error text from either command
        // fails the comparison as well.
        EXPECT_EQ(result, "0") << check.what;
    }
}

TEST_F(ImgFileWriterOracle, DxtFilesDecodeAsOursAndJpegKeepsDetail) {
    for (u32 format : {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_DXT5}) {
        ImgFileImage argb(GR_FORMAT_A8R8G8B8, {32, 16}, 1);
        Fill(argb, format);
        ImgFileImage dxt(format, {32, 16}, 1);
        // Both images are 32 x 16, whole blocks in both directions, so one dims pointer serves
        // source and destination.
        ImgBltImage(dxt.bits, nullptr, format, nullptr, argb.bits, nullptr, GR_FORMAT_A8R8G8B8, nullptr, &dxt.dims, 1, 0,
                    nullptr);
        const std::string name = "dxt" + std::to_string(format) + ".dds";
        const std::string ours = WriteOurs(dxt, ImgDdsWrite, name);
        const std::string raw = m_dir + "/" + name + ".rgba";
        RunCommand("/usr/bin/convert '" + ours + "' -depth 8 'rgba:" + raw + "'");
        const Bytes magick = LoadFile(raw);
        ImgFileRead decoded;
        // Reads the written file back through the probes, so the header that ImgDdsWrite produced
        // is tested along with the blocks.
        ImgFileReadAny(LoadFile(ours), &decoded);
        const std::vector<u32> mine = decoded.Argb(0);
        ASSERT_EQ(magick.size(), mine.size() * 4) << name;
        u32 worst = 0;
        for (size_t i = 0; i < mine.size(); ++i) {
            const u8 channels[4] = {(u8)(mine[i] >> 16), (u8)(mine[i] >> 8), (u8)mine[i], (u8)(mine[i] >> 24)};
            // DXT1 transparent pixels have no colour to compare.
            for (u32 c = channels[3] ? 0 : 3; c < 4; ++c)
                worst = std::max(worst, (u32)std::abs((int)channels[c] - (int)magick[4 * i + c]));
        }
        EXPECT_LE(worst, 1u) << name;
    }

    // A smooth picture that JPEG can keep well: the channels peak at 63 * 4 = 252, 47 * 5 = 235
    // and (63 + 47) * 2 = 220, so none wraps and makes a hard edge.
    ImgFileImage shot(GR_FORMAT_X8R8G8B8, {64, 48}, 1);
    for (u32 y = 0; y < 48; ++y)
        for (u32 x = 0; x < 64; ++x)
            ((u32*)shot.Level(0))[y * 64 + x] = 0xFF000000u | (x * 4) << 16 | (y * 5) << 8 | ((x + y) * 2);
    const std::string jpg = WriteOurs(shot, ImgJpegWrite, "shot.jpg");
    const Bytes file = LoadFile(jpg);
    ASSERT_GE(file.size(), 3u);
    // FF D8 is the start-of-image marker that opens a JPEG file.
    EXPECT_EQ(file[0], 0xFF);
    EXPECT_EQ(file[1], 0xD8);
    const std::string png = SourcePng(shot, 0, "shot");
    MakePngs();
    const std::string psnr = RunCommand("/usr/bin/compare -metric PSNR '" + jpg + "' '" + png + "' null:");
    // A higher PSNR means a closer match. If the command prints something that is no number, atof
    // gives 0 and the check fails.
    EXPECT_GE(std::atof(psnr.c_str()), 40.0) << psnr;

    // Shared by the rejected calls below, so the final count of 0 shows that none of them left
    // bytes behind.
    TArray<u8> out(65536);
    for (u32 format : {GR_FORMAT_A8R8G8B8, GR_FORMAT_R8G8B8}) {
        ImgFileImage image(format, {8, 8}, 1);
        EXPECT_FALSE(ImgJpegWrite(image.bits, nullptr, format, &image.dims, 1, &out));
    }
    // The format is the one accepted above; the second level is what makes the writer refuse.
    ImgFileImage two(GR_FORMAT_X8R8G8B8, {8, 8}, 2);
    EXPECT_FALSE(ImgJpegWrite(two.bits, nullptr, GR_FORMAT_X8R8G8B8, &two.dims, 2, &out));
    EXPECT_EQ(out.Count(), 0u);
}

}  // namespace
