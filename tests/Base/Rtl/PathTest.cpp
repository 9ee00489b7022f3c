#include "Base/Rtl/Path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using std::u16string;

using PathOp = void (*)(char16_t* dst, const char16_t* src, u32 dstChars);

struct OpRow {
    const char*     op;
    PathOp          fn;
    const char16_t* src;
    const char16_t* expected;
};

void SetExtDat(char16_t* dst, const char16_t* src, u32 dstChars) {
    PathSetExt(dst, src, u"dat", dstChars);
}

void MakeExtTxt(char16_t* dst, const char16_t* src, u32 dstChars) {
    PathMakeExt(dst, src, u".txt", dstChars);
}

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
    u16string wide(text.begin(), text.end());
    for (char16_t& ch : wide)
        if (ch == u'/')
            ch = u'\\';
    return wide;
}

}  // namespace

TEST(Path, OperationsOnSeparateBuffers) {
    for (const OpRow& row : OP_ROWS) {
        char16_t dst[MAX_PATH];
        row.fn(dst, row.src, MAX_PATH);
        EXPECT_EQ(u16string(dst), row.expected) << row.op;
    }
}

TEST(Path, OperationsInPlace) {
    for (const OpRow& row : OP_ROWS) {
        char16_t buf[MAX_PATH];
        std::copy(row.src, row.src + u16string(row.src).size() + 1, buf);
        row.fn(buf, buf, MAX_PATH);
        EXPECT_EQ(u16string(buf), row.expected) << row.op;
    }
}

TEST(Path, ResultsAreCutToTheCapacity) {
    char16_t dst[8];
    std::fill(std::begin(dst), std::end(dst), u'#');
    PathGetDir(dst, u"C:\\abcdef\\x", 5);
    EXPECT_EQ(u16string(dst), u"C:\\a");
    EXPECT_EQ(dst[5], u'#');
}

TEST(Path, PartsLongerThanASplitBufferAreKept) {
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
        PathCombine(dst, row.dir, row.name, MAX_PATH);
        EXPECT_EQ(u16string(dst), row.expected);
    }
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
    PathCombine(path, u"C:\\new", PathGetFileName(path), MAX_PATH);
    EXPECT_EQ(u16string(path), u"C:\\new\\file.txt");
}

TEST(PathCombine, AliasedSourceLongerThanMaxPathIsKept) {
    u16string dir = u"C:\\" + u16string(400, u'd');
    std::vector<char16_t> buf(1024);
    std::copy(dir.begin(), dir.end(), buf.begin());
    PathCombine(buf.data(), buf.data(), u"name", 1024);
    EXPECT_EQ(u16string(buf.data()), dir + u"\\name");
}

TEST(PathGetExeDir, NamesTheFolderOfTheRunningProgram) {
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    char16_t dir[MAX_PATH];
    PathGetExeDir(dir, MAX_PATH);
    EXPECT_EQ(u16string(dir), Backslashed(exe.parent_path().string() + "/"));
    EXPECT_TRUE(std::filesystem::is_directory(exe.parent_path()));
}

TEST(PathDeathTest, BrokenPreconditionsAssert) {
    char16_t buf[MAX_PATH] = u"a\\b";
    EXPECT_EXIT(PathSetExt(buf, u"x", buf, MAX_PATH), testing::ExitedWithCode(1), "dst != ext");
    EXPECT_EXIT(PathMakeExt(buf, u"x", buf, MAX_PATH), testing::ExitedWithCode(1), "dst != ext");
    EXPECT_EXIT(PathGetDir(nullptr, u"x", MAX_PATH), testing::ExitedWithCode(1), "failed: dst\n");
    EXPECT_EXIT(PathGetDir(buf, nullptr, MAX_PATH), testing::ExitedWithCode(1), "failed: src\n");
    EXPECT_EXIT(PathGetDir(buf, u"x", 0), testing::ExitedWithCode(1), "failed: dstChars\n");
}
