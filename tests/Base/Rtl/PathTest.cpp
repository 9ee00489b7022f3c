/*
 * Checks the path routines on UTF-16 text against fixed expected strings. One table of operations
 * is run twice, into a separate buffer and then in place, so both ways must give the same text.
 * Further tests narrow the capacity to find the exact size at which a result counts as cut, and
 * use parts longer than MAX_PATH. PathCombine gets its own cases for separators, cuts and
 * overlapping buffers. The last tests compare the program's folder with what the system reports
 * and expect broken preconditions to end the process.
 */
#include "Base/Rtl/Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using std::u16string;

using PathOp = bool (*)(char16_t* dst, const char16_t* src, u32 dstChars);

// One call and its expected text. The shared PathOp signature lets a single loop drive every
// routine, so a routine with an extra argument needs an adapter such as SetExtDat.
struct OpRow {
    const char*     op;
    PathOp          fn;
    const char16_t* src;
    const char16_t* expected;
};

// Passes the extension without its dot, while MakeExtTxt passes one with it; the expected rows
// hold a single dot in both cases.
bool SetExtDat(char16_t* dst, const char16_t* src, u32 dstChars) {
    return PathSetExt(dst, src, u"dat", dstChars);
}

bool MakeExtTxt(char16_t* dst, const char16_t* src, u32 dstChars) {
    return PathMakeExt(dst, src, u".txt", dstChars);
}

// Forward slashes come back as backslashes even where nothing else changes. A dot in a folder name
// starts no extension, so "a.d\b" gains one, and only the last dot of "a.b.c" counts. MakeExt
// keeps an extension that is already there, and the lone dot of "a/b." is enough for that.
const OpRow OP_ROWS[] = {
    {"GetDir", PathGetDir, u"C:\\a\\b.txt", u"C:\\a\\"},
    {"GetDir", PathGetDir, u"b.txt", u""},
    {"GetDir", PathGetDir, u"C:b.txt", u"C:"},
    {"GetDir", PathGetDir, u"a/b/c", u"a\\b\\"},
    {"GetDir", PathGetDir, u"\\\\srv\\share\\x", u"\\\\srv\\share\\"},
    {"GetNameExt", PathGetNameExt, u"C:\\a.d\\b.txt", u"b.txt"},
    {"GetNameExt", PathGetNameExt, u"C:\\a\\", u""},
    {"StripExt", PathStripExt, u"C:\\a.d\\b.txt", u"C:\\a.d\\b"},
    {"StripExt", PathStripExt, u"a.d/b", u"a.d\\b"},
    {"StripExt", PathStripExt, u"a.b.c", u"a.b"},
    {"SetExt", SetExtDat, u"a\\b.txt", u"a\\b.dat"},
    {"SetExt", SetExtDat, u"a\\b", u"a\\b.dat"},
    {"SetExt", SetExtDat, u"a.d\\b", u"a.d\\b.dat"},
    {"MakeExt", MakeExtTxt, u"a.d\\b", u"a.d\\b.txt"},
    {"MakeExt", MakeExtTxt, u"a\\b.log", u"a\\b.log"},
    {"MakeExt", MakeExtTxt, u"a/b.", u"a\\b."},
};

u16string Backslashed(std::string text) {
    // Each byte becomes one char16_t with no UTF-8 decoding, so the result is the same text for
    // ASCII paths.
    u16string wide(text.begin(), text.end());
    for (char16_t& ch : wide)
        if (ch == u'/')
            ch = u'\\';
    return wide;
}

}  // namespace

TEST(Path, OperationsOnSeparateBuffers) {
    for (const OpRow& row : OP_ROWS) {
        // Left uninitialised, so the comparison below also depends on the routine writing the
        // terminator itself.
        char16_t dst[MAX_PATH];
        EXPECT_TRUE(row.fn(dst, row.src, MAX_PATH)) << row.op;
        EXPECT_EQ(u16string(dst), row.expected) << row.op;
    }
}

TEST(Path, OperationsInPlace) {
    for (const OpRow& row : OP_ROWS) {
        char16_t buf[MAX_PATH];
        // The extra element is the terminator, which the routine needs to find the end of its
        // source.
        std::copy(row.src, row.src + u16string(row.src).size() + 1, buf);
        row.fn(buf, buf, MAX_PATH);
        EXPECT_EQ(u16string(buf), row.expected) << row.op;
    }
}

TEST(Path, ResultsAreCutToTheCapacity) {
    char16_t dst[8];
    std::fill(std::begin(dst), std::end(dst), u'#');
    // The folder "C:\abcdef\" has 10 characters. A capacity of 5 leaves room for 4 and the
    // terminator, hence "C:\a", and dst[5], the first element past the capacity, must keep its
    // filler.
    EXPECT_FALSE(PathGetDir(dst, u"C:\\abcdef\\x", 5));
    EXPECT_EQ(u16string(dst), u"C:\\a");
    EXPECT_EQ(dst[5], u'#');
}

// Each routine says when its result was cut, down to the last character (a separator or an
// extension's dot alone counts), and a result that fills the buffer exactly is whole.
TEST(Path, CutResultsAreReported) {
    struct Row {
        const char*     op;
        PathOp          fn;
        const char16_t* src;
        // Capacity in characters, terminator included. "C:\abc\" has 7 characters, so 8 is whole
        // and 7 is a cut; "a\b.dat" also needs 8, and 5 leaves just "a\b.".
        u32             chars;
        bool            whole;
    } rows[] = {
        {"GetDir", PathGetDir, u"C:\\abc\\x", 8, true},
        {"GetDir", PathGetDir, u"C:\\abc\\x", 7, false},  // the separator is lost
        {"GetNameExt", PathGetNameExt, u"a\\b.txt", 6, true},
        {"GetNameExt", PathGetNameExt, u"a\\b.txt", 5, false},
        {"StripExt", PathStripExt, u"a\\bc.txt", 5, true},
        {"StripExt", PathStripExt, u"a\\bc.txt", 4, false},
        {"SetExt", SetExtDat, u"a\\b.txt", 8, true},
        {"SetExt", SetExtDat, u"a\\b.txt", 7, false},
        {"SetExt", SetExtDat, u"a\\b.txt", 5, false},  // the dot alone
        {"MakeExt", MakeExtTxt, u"a\\b", 8, true},
        {"MakeExt", MakeExtTxt, u"a\\b", 7, false},
        {"MakeExt", MakeExtTxt, u"a\\b.log", 8, true},
    };
    for (const Row& row : rows) {
        char16_t dst[MAX_PATH];
        EXPECT_EQ(row.fn(dst, row.src, row.chars), row.whole) << row.op << " " << row.chars;
        // The length must stay below the capacity, which shows that a cut result is still
        // terminated inside it.
        EXPECT_LT(u16string(dst).size(), row.chars) << row.op;
    }
}

TEST(Path, PartsLongerThanASplitBufferAreKept) {
    // The folder has 304 characters and the name with its extension 284. Each is longer than
    // MAX_PATH (260), so an intermediate buffer of that size would cut them, while the 588
    // characters of the whole path fit the 1024 given.
    u16string dir = u"C:\\" + u16string(300, u'd') + u"\\";
    u16string name = u16string(280, u'n');
    u16string path = dir + name + u".ext";
    std::vector<char16_t> dst(1024);
    PathGetDir(dst.data(), path.c_str(), 1024);
    EXPECT_EQ(u16string(dst.data()), dir);
    PathGetNameExt(dst.data(), path.c_str(), 1024);
    EXPECT_EQ(u16string(dst.data()), name + u".ext");
    PathStripExt(dst.data(), path.c_str(), 1024);
    EXPECT_EQ(u16string(dst.data()), dir + name);
}

// A separator is added when the folder lacks one and not doubled when either side brings its own.
// An empty folder adds none, so "name" stays relative, but an empty name still leaves the folder
// ending in one.
TEST(PathCombine, JoinsWithOneSeparator) {
    struct Row {
        const char16_t *dir, *name, *expected;
    } rows[] = {
        {u"C:\\dir", u"file.txt", u"C:\\dir\\file.txt"},
        {u"C:\\dir\\", u"file", u"C:\\dir\\file"},
        {u"a/b", u"c/d.e", u"a\\b\\c\\d.e"},
        {u"dir", u"\\name", u"dir\\name"},
        {u"", u"name", u"name"},
        {u"dir", u"", u"dir\\"},
    };
    for (const Row& row : rows) {
        char16_t dst[MAX_PATH];
        EXPECT_TRUE(PathCombine(dst, row.dir, row.name, MAX_PATH));
        EXPECT_EQ(u16string(dst), row.expected);
    }
}

// A folder from outside (the environment, the program's place) can leave no room for the name:
// the cut is reported, in place too, whether the separator or part of the name is lost.
TEST(PathCombine, CutJoinIsReported) {
    const u16string dir = u"\\" + u16string(MAX_PATH - 8, u'd');  // 253 characters
    struct Row {
        // 253 characters, a separator and "abcde" make 259, which fill MAX_PATH with the
        // terminator. "abcdef" is one too many, and the empty name needs just the separator.
        const char16_t* name;
        bool            whole;
    } rows[] = {{u"abcde", true}, {u"abcdef", false}, {u"", true}};
    for (const Row& row : rows) {
        char16_t dst[MAX_PATH];
        EXPECT_EQ(PathCombine(dst, dir.c_str(), row.name, MAX_PATH), row.whole) << (&row - rows);
        char16_t buf[MAX_PATH];
        std::copy(dir.begin(), dir.end() + 1, buf);
        EXPECT_EQ(PathCombine(buf, buf, row.name, MAX_PATH), row.whole) << (&row - rows);
        // Joining in place must cut at the same character as joining into a separate buffer.
        EXPECT_EQ(u16string(buf), u16string(dst));
    }
    char16_t dst[MAX_PATH];
    // 259 characters and the terminator already fill the buffer, so the folder comes back
    // unchanged and the call still reports a cut.
    const u16string full(MAX_PATH - 1, u'f');
    EXPECT_FALSE(PathCombine(dst, full.c_str(), u"x", MAX_PATH));  // not even the separator fits
    EXPECT_EQ(u16string(dst), full);
}

TEST(PathCombine, DestinationMayBeEitherSource) {
    char16_t buf[MAX_PATH] = u"C:\\dir";
    PathCombine(buf, buf, u"name", MAX_PATH);
    EXPECT_EQ(u16string(buf), u"C:\\dir\\name");

    char16_t name[MAX_PATH] = u"file.txt";
    PathCombine(name, u"C:\\dir", name, MAX_PATH);
    EXPECT_EQ(u16string(name), u"C:\\dir\\file.txt");

    // The name lying inside the destination, behind its start.
    char16_t path[MAX_PATH] = u"old\\file.txt";
    // The name starts at index 4 of the destination, while the new folder "C:\new\" takes indexes
    // 0 to 6. Writing the folder first would destroy "fil" before it was read, so the source has
    // to be preserved before the destination changes.
    PathCombine(path, u"C:\\new", PathGetFileName(path), MAX_PATH);
    EXPECT_EQ(u16string(path), u"C:\\new\\file.txt");
}

TEST(PathCombine, AliasedSourceLongerThanMaxPathIsKept) {
    u16string dir = u"C:\\" + u16string(400, u'd');
    // The vector starts as zeros, which terminates the 403 characters copied in without their own
    // terminator.
    std::vector<char16_t> buf(1024);
    std::copy(dir.begin(), dir.end(), buf.begin());
    PathCombine(buf.data(), buf.data(), u"name", 1024);
    EXPECT_EQ(u16string(buf.data()), dir + u"\\name");
}

TEST(PathGetExeDir, NamesTheFolderOfTheRunningProgram) {
    // The link names the running executable, which gives an expected folder that doesn't come from
    // the routine under test.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    char16_t dir[MAX_PATH];
    EXPECT_TRUE(PathGetExeDir(dir, MAX_PATH));
    // parent_path drops the trailing separator, but the routine's folder ends with one, so it is
    // added back.
    EXPECT_EQ(u16string(dir), Backslashed(exe.parent_path().string() + "/"));
    char16_t file[MAX_PATH];
    EXPECT_TRUE(PathGetProductFile(file, MAX_PATH, u"dat"));
    EXPECT_EQ(u16string(file), u16string(dir) + u"Vy.dat");
    // A buffer without room for the folder and the name: cut, and said to be.
    const u32 exact = (u32)u16string(dir).size() + 7;
    EXPECT_TRUE(PathGetProductFile(file, exact, u"dat"));
    EXPECT_FALSE(PathGetProductFile(file, exact - 1, u"dat"));
    // A capacity equal to the text's length leaves no place for the terminator. The length is
    // taken before the call overwrites dir.
    EXPECT_FALSE(PathGetExeDir(dir, (u32)u16string(dir).size()));
    EXPECT_TRUE(std::filesystem::is_directory(exe.parent_path()));
}

// Each call runs in a child process that must exit with code 1 and print the failed condition. The
// extension may not share the destination buffer, unlike the source. The newline in the later
// patterns marks the end of the condition, so "dst" can't match a message about "dst != ext".
TEST(PathDeathTest, BrokenPreconditionsAssert) {
    char16_t buf[MAX_PATH] = u"a\\b";
    EXPECT_EXIT(PathSetExt(buf, u"x", buf, MAX_PATH), testing::ExitedWithCode(1), "dst != ext");
    EXPECT_EXIT(PathMakeExt(buf, u"x", buf, MAX_PATH), testing::ExitedWithCode(1), "dst != ext");
    EXPECT_EXIT(PathGetDir(nullptr, u"x", MAX_PATH), testing::ExitedWithCode(1), "failed: dst\n");
    EXPECT_EXIT(PathGetDir(buf, nullptr, MAX_PATH), testing::ExitedWithCode(1), "failed: src\n");
    EXPECT_EXIT(PathGetDir(buf, u"x", 0), testing::ExitedWithCode(1), "failed: dstChars\n");
}
