// Paths from outside (command line, files, the archive) through the split and join
// routines: none may assert, read or write out of bounds, and joining the split parts
// must give the path back with its separators written as '\'.
#include "Base/Os/Path.h"
#include "Base/Rtl/Path.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks a destination capacity; the rest is the path in UTF-16LE,
    // ending at its first zero unit.
    if (size < 1)
        return 0;
    u32 smallChars = 1 + data[0] % 40;
    std::u16string path;
    for (size_t i = 1; i + 1 < size; i += 2) {
        char16_t ch = (char16_t)(data[i] | data[i + 1] << 8);
        if (!ch)
            break;
        path.push_back(ch);
    }
    const char16_t* src = path.c_str();
    u32 chars = (u32)path.size() + 1;

    std::vector<char16_t> drive(chars), dir(chars), fname(chars), ext(chars);
    PathSplitEx(src, drive.data(), chars, dir.data(), chars, fname.data(), chars, ext.data(), chars);
    std::vector<char16_t> joined(chars + 2);
    PathMake(joined.data(), chars + 2, drive.data(), dir.data(), fname.data(), ext.data());
    std::u16string expected = path;
    for (char16_t& ch : expected)
        if (ch == u'/')
            ch = u'\\';
    Check(std::u16string(joined.data()) == expected);

    char16_t part[4][PATH_PART_CHARS];
    PathSplit(src, part[0], part[1], part[2], part[3]);
    PathMake(joined.data(), chars + 2, part[0], part[1], part[2], part[3]);

    const char16_t* name = PathGetFileName(src);
    const char16_t* extension = PathGetExtension(src);
    Check(name >= src && name <= src + path.size());
    Check(extension >= name && extension <= src + path.size());
    PathIsRelative(src);

    // Every routine into a small buffer, and in place in a buffer as long as the path.
    std::vector<char16_t> small(smallChars + 1, u'#');
    PathGetDir(small.data(), src, smallChars);
    PathGetNameExt(small.data(), src, smallChars);
    PathStripExt(small.data(), src, smallChars);
    PathSetExt(small.data(), src, u"ext", smallChars);
    PathMakeExt(small.data(), src, u"ext", smallChars);
    PathCombine(small.data(), src, src, smallChars);
    Check(small[smallChars] == u'#');

    std::vector<char16_t> inPlace(chars + 8);
    std::memcpy(inPlace.data(), src, chars * sizeof(char16_t));
    PathGetDir(inPlace.data(), inPlace.data(), chars + 8);
    std::memcpy(inPlace.data(), src, chars * sizeof(char16_t));
    PathCombine(inPlace.data(), inPlace.data(), PathGetFileName(inPlace.data()), chars + 8);
    return 0;
}
