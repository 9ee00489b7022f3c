/*
 * Checks how UTF-16 paths with drive letters or network shares are split, joined and examined. One
 * table of paths serves two tests: the first compares the parts of each split, and the second
 * joins those parts and expects the path back with backslashes. The remaining tests cover the
 * limits, such as short buffers, outputs left null, results that are cut and preconditions that
 * end the program.
 */
#include "Base/Os/Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using std::u16string;

// Joining writes backslashes, so a path such as a/b.c/d.e comes back as a\b.c\d.e. The expected
// text goes through here first; it is passed by value, so the caller's string is unchanged.
u16string Backslashed(u16string text) {
    for (char16_t& ch : text)
        if (ch == u'/')
            ch = u'\\';
    return text;
}

// The four parts put end to end give the path again: dir keeps its separators and ext keeps its
// dot.
struct SplitRow {
    const char16_t* path;
    const char16_t* drive;
    const char16_t* dir;
    const char16_t* fname;
    const char16_t* ext;
};

// The last dot starts the extension unless a separator follows it, so C:\dir.d\file has none,
// while .profile is all extension. A colon makes a drive only as the second character, which
// leaves ab:c a plain name.
const SplitRow SPLIT_ROWS[] = {
    {u"\\\\srv\\share\\dir\\a.b.c", u"\\\\srv\\share", u"\\dir\\", u"a.b", u".c"},
    {u"name", u"", u"", u"name", u""},
    {u"", u"", u"", u"", u""},
    {u"C:\\dir.d\\file", u"C:", u"\\dir.d\\", u"file", u""},
    {u"C:x.txt", u"C:", u"", u"x", u".txt"},
    {u"ab:c", u"", u"", u"ab:c", u""},
    {u"a/b.c/d.e", u"", u"a/b.c/", u"d", u".e"},
    {u".profile", u"", u"", u"", u".profile"},
    {u"name.", u"", u"", u"name", u"."},
    {u"dir\\", u"", u"dir\\", u"", u""},
    {u"//srv/share/f", u"//srv/share", u"/", u"f", u""},
    {u"\\\\srv", u"\\\\srv", u"", u"", u""},
    // A drive never ends in a separator: what follows a missing server or share is directory.
    {u"\\\\", u"", u"\\\\", u"", u""},
    {u"\\\\srv\\", u"\\\\srv", u"\\", u"", u""},
    {u"\\\\srv\\\\x", u"\\\\srv", u"\\\\", u"x", u""},
    {u"\\\\\\share\\x", u"\\\\\\share", u"\\", u"x", u""},
};

}  // namespace

TEST(PathSplit, SplitsIntoDriveDirNameAndExtension) {
    for (const SplitRow& row : SPLIT_ROWS) {
        char16_t drive[PATH_PART_CHARS], dir[PATH_PART_CHARS], fname[PATH_PART_CHARS], ext[PATH_PART_CHARS];
        PathSplit(row.path, drive, dir, fname, ext);
        // Names the row in a failure message. Narrowing to char keeps the text because the rows
        // are ASCII.
        SCOPED_TRACE(std::string(row.path, row.path + u16string(row.path).size()));
        EXPECT_EQ(u16string(drive), row.drive);
        EXPECT_EQ(u16string(dir), row.dir);
        EXPECT_EQ(u16string(fname), row.fname);
        EXPECT_EQ(u16string(ext), row.ext);
    }
}

TEST(PathSplit, MakeOfTheSplitPartsGivesThePathBack) {
    for (const SplitRow& row : SPLIT_ROWS) {
        char16_t drive[PATH_PART_CHARS], dir[PATH_PART_CHARS], fname[PATH_PART_CHARS], ext[PATH_PART_CHARS];
        PathSplit(row.path, drive, dir, fname, ext);
        char16_t path[MAX_PATH];
        PathMake(path, MAX_PATH, drive, dir, fname, ext);
        EXPECT_EQ(u16string(path), Backslashed(row.path));
    }
}

TEST(PathSplit, OutputsAreOptional) {
    char16_t ext[PATH_PART_CHARS];
    PathSplit(u"C:\\a\\b.txt", nullptr, nullptr, nullptr, ext);
    EXPECT_EQ(u16string(ext), u".txt");
}

TEST(PathSplit, PartsAreCutAt255Characters) {
    u16string longName(300, u'n');
    char16_t dir[PATH_PART_CHARS], fname[PATH_PART_CHARS];
    PathSplit((u"d\\" + longName + u".e").c_str(), nullptr, dir, fname, nullptr);
    EXPECT_EQ(u16string(dir), u"d\\");
    // The part buffer holds 255 characters and a terminator, so the last 45 of the 300 are
    // dropped.
    EXPECT_EQ(u16string(fname), longName.substr(0, 255));

    // Cut just after the server's separator, the drive drops that separator too.
    u16string unc = u"\\\\" + u16string(252, u's') + u"\\share\\f";
    // Two separators and 252 letters make 254 characters, so the separator after the server is the
    // 255th and the last that fits. Without it 254 remain.
    char16_t drive[PATH_PART_CHARS];
    PathSplit(unc.c_str(), drive, nullptr, nullptr, nullptr);
    EXPECT_EQ(u16string(drive), unc.substr(0, 254));
}

TEST(PathSplit, ExHonoursEachCapacity) {
    char16_t drive[2], dir[4], fname[64], ext[3] = u"zz";
    // Capacities count characters with the terminator: 2 leaves room for C alone, and 4 for \ab. A
    // capacity of 0 means the output is not touched, so ext keeps its zz.
    PathSplitEx(u"C:\\abcdef\\name.txt", drive, sizeof(drive) / 2, dir, sizeof(dir) / 2, fname, 64, ext, 0);
    EXPECT_EQ(u16string(drive), u"C");
    EXPECT_EQ(u16string(dir), u"\\ab");
    EXPECT_EQ(u16string(fname), u"name");
    EXPECT_EQ(u16string(ext), u"zz");
}

TEST(PathMake, JoinsPartsWithBackslashes) {
    struct Row {
        const char16_t *drive, *dir, *fname, *ext, *expected;
    } rows[] = {
        {u"C:", u"a", u"b", u"txt", u"C:a\\b.txt"},
        {nullptr, u"a/b/", u"c", u".d", u"a\\b\\c.d"},
        {nullptr, u"dir\\", u"\\name", nullptr, u"dir\\name"},
        {nullptr, nullptr, u"\\", nullptr, u"\\"},
        {u"", u"", u"x", u"", u"x"},
        {u"\\\\srv\\share", u"\\d", u"f", u"e", u"\\\\srv\\share\\d\\f.e"},
        {nullptr, nullptr, nullptr, nullptr, u""},
    };
    for (const Row& row : rows) {
        char16_t path[MAX_PATH];
        EXPECT_TRUE(PathMake(path, MAX_PATH, row.drive, row.dir, row.fname, row.ext)) << (&row - rows);
        EXPECT_EQ(u16string(path), row.expected);
    }
}

// A cut result is reported: it would name another file.
TEST(PathMake, CutsAtTheCapacityAndSaysSo) {
    struct Row {
        // Capacity with the terminator counted, so the five characters of abc\d need 6.
        u32 chars;
        const char16_t *dir, *fname, *ext, *expected;
        bool whole;
    } rows[] = {
        {4, u"abc", u"d", nullptr, u"abc", false},   // no room for the separator
        {5, u"abc", u"d", nullptr, u"abc\\", false},
        {6, u"abc", u"d", nullptr, u"abc\\d", true},  // exactly full
        {6, nullptr, u"abcd", u"txt", u"abcd.", false},  // one character of room left: only the dot
        {7, nullptr, u"abcd", u"txt", u"abcd.t", false},
        {9, nullptr, u"abcd", u"txt", u"abcd.txt", true},
        {5, u"abc\\", nullptr, nullptr, u"abc\\", true},
        {4, u"abc\\", nullptr, nullptr, u"abc", false},
        {1, u"abc", u"d", u"e", u"", false},
        {1, nullptr, nullptr, nullptr, u"", true},
    };
    for (const Row& row : rows) {
        char16_t path[16];
        std::fill(std::begin(path), std::end(path), u'#');
        EXPECT_EQ(PathMake(path, row.chars, nullptr, row.dir, row.fname, row.ext), row.whole) << row.chars;
        EXPECT_EQ(u16string(path), row.expected) << row.chars;
        // The first character behind the capacity must still hold the filler. The largest capacity
        // here is 9, well inside the 16 of the buffer.
        EXPECT_EQ(path[row.chars], u'#') << "written past the capacity " << row.chars;
    }
    char16_t untouched[2] = {u'#', u'#'};
    // With capacity 0 there is no room even for a terminator, so nothing is written.
    EXPECT_FALSE(PathMake(untouched, 0, nullptr, u"a", u"b", u"c"));
    EXPECT_EQ(untouched[0], u'#');
}

TEST(PathName, FileNameAndExtension) {
    // A bare share is all drive and has no file name, and dots in server or share names do not
    // start an extension.
    struct Row {
        const char16_t *path, *name, *ext;
    } rows[] = {
        {u"C:\\dir\\file.txt", u"file.txt", u".txt"},
        {u"C:file", u"file", u""},
        {u"dir.d/name", u"name", u""},
        {u"a.b.c", u"a.b.c", u".c"},
        {u"\\\\srv\\share", u"", u""},
        {u"\\\\srv.x\\share.y\\f.z", u"f.z", u".z"},
        {u"", u"", u""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(u16string(PathGetFileName(row.path)), row.name);
        EXPECT_EQ(u16string(PathGetExtension(row.path)), row.ext);
    }
}

TEST(PathIsRelative, OnlyTheFirstTwoCharactersCount) {
    // The colon counts only in second place, so ab: is relative. C:x is not, even though no
    // separator follows its drive.
    struct Row {
        const char16_t* path;
        bool relative;
    } rows[] = {
        {u"", true}, {u"a", true}, {u"x\\y", true}, {u"ab:", true},
        {u"C:x", false}, {u"\\x", false}, {u"/x", false}, {u"\\\\srv\\share", false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(PathIsRelative(row.path), row.relative);
}

TEST(PathGetProgramPath, NamesTheRunningProgram) {
    // On Linux this link names the file of the running program.
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    u16string expected = Backslashed(u16string(exe.begin(), exe.end()));
    char16_t path[4096];
    PathGetProgramPath(path, 4096);
    EXPECT_EQ(u16string(path), expected);

    // A buffer that cannot hold the whole path gets none of it.
    PathGetProgramPath(path, (u32)expected.size());
    // The call before left the full path in the buffer, so an empty string shows that this one
    // wrote a terminator.
    EXPECT_EQ(u16string(path), u"");
    // One more character, for the terminator, is the smallest capacity that works.
    PathGetProgramPath(path, (u32)expected.size() + 1);
    EXPECT_EQ(u16string(path), expected);
}

TEST(PathSplitDeathTest, BrokenPreconditionsAssert) {
    char16_t buf[PATH_PART_CHARS] = u"a\\b";
    // An output may not share the buffer of the path.
    EXPECT_EXIT(PathSplit(buf, nullptr, buf, nullptr, nullptr), testing::ExitedWithCode(1), "path != dir");
    EXPECT_EXIT(PathSplit(nullptr, nullptr, nullptr, nullptr, nullptr), testing::ExitedWithCode(1), "failed: path\n");
    // The drive must come without a closing separator, as C: does; PathSplit never yields one that
    // has it.
    EXPECT_EXIT(PathMake(buf, MAX_PATH, u"C:\\", nullptr, u"x", nullptr), testing::ExitedWithCode(1),
                "!IsSlash\\(path\\[-1\\]\\)");
    EXPECT_EXIT(PathIsRelative(nullptr), testing::ExitedWithCode(1), "failed: src\n");
}
