// The textpng tool's pictures read back with PIL: with levels {0, 255, 255, 255} every fully
// covered pixel of plain text carries the requested colour to 4 bits, every effect writes a
// picture, an underline covers the text's width on the last row, and accented letters from a
// Latin-1 range drawn by the independent encoder show up.
#include "Support/PythonOracle.h"
#include "VyTestPaths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

TEST(GrFontPngTest, PicturesCarryTheColourAndEveryEffect) {
    const std::string dir = testing::TempDir() + "grfont_png_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    ASSERT_EQ(std::system(("/usr/bin/python3 -I '" VY_GR_TEST_DIR "/glyph_fixtures.py' --latin1 '" + dir + "'").c_str()), 0);
    ASSERT_EQ(std::system(("'" VY_TEXTPNG "' '" + dir + "' '" + dir + "/range-latin1.bin' 0xA1 0x100 > /dev/null").c_str()), 0);
    const std::string script = R"(
import os
from PIL import Image
d = ")" + dir + R"("
names = ["plain", "bold", "invert", "outline", "shadow", "shadow-reverse", "glow", "underline", "strikeout",
         "mnemonic", "long", "accents"]
for n in names:
    im = Image.open(os.path.join(d, "text-%s.png" % n)).convert("RGBA")
    print(n, im.width, im.height)
for n in ("plain", "accents", "long"):
    im = Image.open(os.path.join(d, "text-%s.png" % n)).convert("RGBA")
    full = [p for p in im.getdata() if p[3] == 255]
    wrong = [p for p in full if p[:3] != (0x33, 0x66, 0xCC)]
    print("full", n, len(full), len(wrong))
im = Image.open(os.path.join(d, "text-underline.png")).convert("RGBA")
last = [im.getpixel((x, im.height - 1))[3] for x in range(1, im.width - 1)]
print("underline", sum(1 for a in last if a == 255), len(last))
)";
    std::vector<std::string> lines = PythonOracleRun(script, "/usr/bin/python3");
    ASSERT_EQ(lines.size(), 16u);
    for (size_t i = 0; i < 12; ++i)
        EXPECT_NE(lines[i].find(" 21"), std::string::npos) << lines[i];  // 21 rows each
    for (size_t i = 12; i < 15; ++i) {
        char name[32];
        unsigned full = 0, wrong = 1;
        ASSERT_EQ(std::sscanf(lines[i].c_str(), "full %31s %u %u", name, &full, &wrong), 3) << lines[i];
        EXPECT_GT(full, 50u) << lines[i];
        EXPECT_EQ(wrong, 0u) << lines[i];
    }
    unsigned covered = 0, width = 0;
    ASSERT_EQ(std::sscanf(lines[15].c_str(), "underline %u %u", &covered, &width), 2);
    EXPECT_EQ(covered, width);
    std::filesystem::remove_all(dir);
}

}  // namespace
