/*
 * Pins down how an archive file id and stream number are packed into a short char16_t path, and
 * how such a path is told from a disk path. Paths come from MakeArchiveFilePath or
 * MakeArchiveStreamPath, and ExtractArchiveFileId has to give back the id and stream that went in,
 * or 0 for a path that holds no id. CFileLabel is then checked as the readable form of both kinds
 * of path.
 */
#include "Base/Rtl/Exe/File.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

namespace {

// The id less one is written in base 65280, low digit in c0 and high digit in c1, each digit
// raised by 0x100. For 0x12345 the digits of 0x12344 are 0x2444 and 1, giving 0x2544 and 0x101.
struct IdChars {
    u32      fileId;
    char16_t c0, c1;
};

// Known encodings: both character boundaries and the largest id a path can hold.
const IdChars kIdChars[] = {
    {1, 0x100, 0x100},
    {2, 0x101, 0x100},
    {65280, 0xFFFF, 0x100},
    {65281, 0x100, 0x101},
    {65280u * 2, 0xFFFF, 0x101},
    {0x12345, 0x100 + (0x12344 % 65280), 0x100 + 0x12344 / 65280},
    {65280u * 65280u, 0xFFFF, 0xFFFF},
};

TEST(FilePath, MakeArchiveFilePathWritesKnownCharactersAndExtractInvertsThem) {
    for (const IdChars& row : kIdChars) {
        // Filled with ones so that the zero expected in path[2] must come from the call.
        char16_t path[FILE_ID_PATH_CHARS] = {1, 1, 1};
        MakeArchiveFilePath(row.fileId, path);
        EXPECT_EQ(path[0], row.c0) << row.fileId;
        EXPECT_EQ(path[1], row.c1) << row.fileId;
        EXPECT_EQ(path[2], 0) << row.fileId;
        u32 stream = 99;
        EXPECT_EQ(ExtractArchiveFileId(path, &stream), row.fileId);
        EXPECT_EQ(stream, 0u);
    }
}

TEST(FilePath, StreamPathCarriesTheStreamOnlyWhenNotZero) {
    const struct {
        u32 stream;
        u32 chars;  // characters before the terminator
    } rows[] = {{0, 2}, {1, 3}, {3, 3}, {255, 3}};
    for (const auto& row : rows) {
        char16_t path[FILE_ID_MAX_PATH] = {1, 1, 1, 1};
        MakeArchiveStreamPath(70000, row.stream, path);
        EXPECT_EQ(std::u16string(path).size(), row.chars);
        if (row.stream) {
            // The stream is raised by 256 like the id digits, so stream 255 becomes 0x1FF and
            // cannot be taken for the terminator.
            EXPECT_EQ(path[2], 256 + row.stream);
        }
        u32 stream = 99;
        EXPECT_EQ(ExtractArchiveFileId(path, &stream), 70000u);
        EXPECT_EQ(stream, row.stream);
    }
}

TEST(FilePath, RandomIdsAndStreamsRoundTrip) {
    std::mt19937 rng(7);
    for (int i = 0; i < 20000; ++i) {
        // Ids start at 1 because 0 is what ExtractArchiveFileId returns for a miss.
        const u32 id     = 1 + rng() % FILE_ID_MAX;
        const u32 stream = rng() % 256;
        char16_t  path[FILE_ID_MAX_PATH];
        MakeArchiveStreamPath(id, stream, path);
        for (u32 c = 0; path[c]; ++c)
            ASSERT_GE(path[c], 256) << id;  // no disk path uses such characters
        u32 got = 0;
        ASSERT_EQ(ExtractArchiveFileId(path, &got), id);
        ASSERT_EQ(got, stream);
    }
}

TEST(FilePath, ExtractRejectsPathsThatAreNoFileIds) {
    // Literals such as u"\x100" u"a" are split because a hex escape would otherwise take the
    // letter a as a further digit.
    const std::u16string rows[] = {
        u"",
        u"ab",                                 // two ASCII letters
        std::u16string(u"\x100"),              // one character
        std::u16string(u"\x100\x100" u"a"),    // a third character below 256
        std::u16string(u"\x100\x100\x101\x101"),  // four characters
        std::u16string(u"\x100" u"a"),
        std::u16string(u"a\x100"),
        u"C:\\data\\Vy.dat",
    };
    for (const std::u16string& row : rows) {
        u32 stream = 77;
        EXPECT_EQ(ExtractArchiveFileId(row.c_str(), &stream), 0u) << row.size();
        EXPECT_EQ(stream, 77u);  // untouched on a miss
    }
    EXPECT_EQ(ExtractArchiveFileId(u"\x100\x100", nullptr), 1u);  // the stream output is optional
}

std::u16string Widen(const char* s) {
    return std::u16string(s, s + std::strlen(s));
}

TEST(FilePath, LabelPrintsIdsAsHexAndOtherPathsAsTheyAre) {
    const u32 ids[] = {1, 0x1234, 65281, 0x0FFFFFFF};
    for (u32 id : ids) {
        char16_t path[FILE_ID_MAX_PATH];
        MakeArchiveFilePath(id, path);
        char expect[32];
        // The width of 8 includes the 0x prefix: 1 prints as 0x000001, while 0x0FFFFFFF needs nine
        // characters and prints as 0xfffffff.
        std::snprintf(expect, sizeof(expect), "%#08x", id);
        EXPECT_EQ(std::u16string(CFileLabel(path).Str()), Widen(expect));
        MakeArchiveStreamPath(id, 3, path);
        std::snprintf(expect, sizeof(expect), "%#08x:3", id);
        EXPECT_EQ(std::u16string(CFileLabel(path)), Widen(expect));
    }
    EXPECT_EQ(std::u16string(CFileLabel(u"Data\\Chat.ini").Str()), u"Data\\Chat.ini");
    EXPECT_EQ(std::u16string(CFileLabel(nullptr).Str()), u"(null)");
}

}  // namespace
