#include "Base/Os/Path.h"
#include "Base/Os/PathFile.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using std::u16string;
using vytest::Wide;
namespace fs = std::filesystem;

class PathFullTest : public vytest::TempDirTest {};

struct FullRow {
    const char16_t* src;
    const char16_t* expected;  // after the current directory, or whole when it starts with '\'
};

const FullRow FULL_ROWS[] = {
    {u"a\\b.txt", u"\\a\\b.txt"},
    {u"a/b/", u"\\a\\b\\"},
    {u".\\a\\.\\b", u"\\a\\b"},
    {u"a\\..\\b", u"\\b"},
    {u"a\\\\b", u"\\a\\b"},
    {u".", u""},
    {u"\\x\\y\\..\\z", u"\\x\\z"},
    {u"/x//y/./", u"\\x\\y\\"},
    {u"\\..\\..\\x", u"\\x"},
    {u"\\", u"\\"},
};

}  // namespace

TEST_F(PathFullTest, FromStringResolvesAgainstTheCurrentDirectory) {
    fs::current_path(m_dir);
    u16string cwd = Wide(m_dir);
    for (const FullRow& row : FULL_ROWS) {
        SCOPED_TRACE(vytest::Narrow(row.src));
        char16_t dst[MAX_PATH];
        EXPECT_TRUE(PathFromString(dst, row.src, MAX_PATH));
        u16string expected = row.expected[0] == u'\\' && PathIsSlash(row.src[0]) ? row.expected : cwd + row.expected;
        EXPECT_EQ(u16string(dst), expected);
    }
    // ".." above the current directory: the parent, as the system sees it.
    char16_t dst[MAX_PATH];
    EXPECT_TRUE(PathFromString(dst, u"..", MAX_PATH));
    EXPECT_EQ(u16string(dst), Wide(m_dir.parent_path()));
}

TEST_F(PathFullTest, FromStringFailsEmptyOnEmptyOrTooLongResults) {
    char16_t dst[16];
    dst[0] = u'#';
    EXPECT_FALSE(PathFromString(dst, u"", 16));
    EXPECT_EQ(dst[0], 0);

    dst[0] = u'#';
    EXPECT_FALSE(PathFromString(dst, u"\\0123456789abcdef", 16));
    EXPECT_EQ(dst[0], 0);
    EXPECT_TRUE(PathFromString(dst, u"\\0123456789abcd", 16));
    // A path longer than dst on its way is fine when ".." brings it back.
    EXPECT_TRUE(PathFromString(dst, u"\\0123456789abcdefghijkl\\..\\x", 16));
    EXPECT_EQ(u16string(dst), u"\\x");
}

TEST_F(PathFullTest, FromStringMayWriteOverItsSource) {
    char16_t path[MAX_PATH] = u"/a/./b/../c";
    EXPECT_TRUE(PathFromString(path, path, MAX_PATH));
    EXPECT_EQ(u16string(path), u"\\a\\c");
}

TEST_F(PathFullTest, FromStringInDirResolvesInBaseAndRestoresTheCurrentDirectory) {
    fs::create_directories(Path("base/sub"));
    fs::current_path(m_dir);
    char16_t dst[MAX_PATH];
    EXPECT_TRUE(PathFromStringInDir(dst, u"sub\\..\\f.txt", MAX_PATH, u"base"));
    EXPECT_EQ(u16string(dst), WidePath("base/f.txt"));
    EXPECT_EQ(fs::current_path(), m_dir);

    // An absolute source ignores the base.
    EXPECT_TRUE(PathFromStringInDir(dst, u"\\x\\y", MAX_PATH, WidePath("base").c_str()));
    EXPECT_EQ(u16string(dst), u"\\x\\y");
    EXPECT_EQ(fs::current_path(), m_dir);

    // A base that cannot be entered yields nothing rather than a path in the wrong directory.
    dst[0] = u'#';
    EXPECT_FALSE(PathFromStringInDir(dst, u"f.txt", MAX_PATH, u"missing"));
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(fs::current_path(), m_dir);
    EXPECT_EXIT(PathFromStringInDir(dst, u"f", MAX_PATH, nullptr), testing::ExitedWithCode(1), "baseDir");
}

TEST_F(PathFullTest, OtherThreadsNeverSeeTheBorrowedDirectory) {
    fs::create_directories(Path("base"));
    fs::current_path(m_dir);
    u16string expected = WidePath("rel");
    std::atomic<bool> stop{false};
    std::thread changer([&] {
        char16_t dst[MAX_PATH];
        while (!stop)
            PathFromStringInDir(dst, u"x", MAX_PATH, u"base");
    });
    for (int i = 0; i < 2000; ++i) {
        char16_t dst[MAX_PATH];
        ASSERT_TRUE(PathFromString(dst, u"rel", MAX_PATH));
        ASSERT_EQ(u16string(dst), expected);
    }
    stop = true;
    changer.join();
}

TEST_F(PathFullTest, ProgramPathIsTheRunningExecutable) {
    u16string exe = Wide(fs::read_symlink("/proc/self/exe"));
    char16_t dst[MAX_PATH * 4];
    PathGetProgramPath(dst, ARRAY_COUNT(dst));
    EXPECT_EQ(u16string(dst), exe);
    PathGetOwnModulePath(dst, ARRAY_COUNT(dst));
    EXPECT_EQ(u16string(dst), exe);
    PathGetModulePath(nullptr, dst, ARRAY_COUNT(dst));
    EXPECT_EQ(u16string(dst), exe);

    // Too small a buffer leaves it empty: a cut path would name another file.
    char16_t small[4] = u"abc";
    PathGetProgramPath(small, ARRAY_COUNT(small));
    EXPECT_EQ(small[0], 0);
}

TEST_F(PathFullTest, ModulePathOfALoadedLibraryIsItsFile) {
    void* lib = dlopen("libz.so.1", RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    char16_t dst[MAX_PATH * 4];
    PathGetModulePath(lib, dst, ARRAY_COUNT(dst));
    fs::path file = vytest::Narrow(dst);
    EXPECT_TRUE(file.is_absolute());
    EXPECT_EQ(file.filename(), "libz.so.1");
    EXPECT_TRUE(fs::equivalent(file, fs::canonical(file)));
    // The same file the loader mapped for the library.
    void* symbol = dlsym(lib, "zlibVersion");
    Dl_info info;
    ASSERT_TRUE(dladdr(symbol, &info));
    EXPECT_TRUE(fs::equivalent(file, info.dli_fname));
    dlclose(lib);
}

// A '\' is a character of a name to the system and a separator to the program: a system path
// holding one is refused, never taken as the path of another file.
TEST_F(PathFullTest, SystemPathsHoldingABackslashAreRefused) {
    fs::create_directories(Path("a\\b"));
    char16_t dst[MAX_PATH];
    dst[0] = u'#';
    errno  = 0;
    EXPECT_FALSE(PathFromSys(dst, Path("a\\b").c_str(), MAX_PATH));
    EXPECT_EQ(dst[0], 0);
    EXPECT_EQ(errno, EINVAL);

    // The documents folder so named is not made as "a/b".
    setenv("XDG_DOCUMENTS_DIR", Path("a\\b/docs").c_str(), 1);
    GetPersonalDir(dst, MAX_PATH);
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(dst[0], 0);
    EXPECT_FALSE(fs::exists(Path("a")));

    // A library loaded from such a folder has no path, rather than one in "a/b".
    void* lib = dlopen("libz.so.1", RTLD_NOW);
    ASSERT_NE(lib, nullptr);
    Dl_info info;
    ASSERT_TRUE(dladdr(dlsym(lib, "zlibVersion"), &info));
    fs::copy_file(info.dli_fname, Path("a\\b/libzcopy.so"));
    dlclose(lib);
    void* copy = dlopen(Path("a\\b/libzcopy.so").c_str(), RTLD_NOW);
    ASSERT_NE(copy, nullptr);
    dst[0] = u'#';
    PathGetModulePath(copy, dst, ARRAY_COUNT(dst));
    EXPECT_EQ(dst[0], 0);
    dlclose(copy);
}

TEST_F(PathFullTest, SetCurrentDirToExeEntersTheProgramFolder) {
    fs::current_path(m_dir);
    PathSetCurrentDirToExe();
    EXPECT_EQ(fs::current_path(), fs::read_symlink("/proc/self/exe").parent_path());
}

TEST_F(PathFullTest, PersonalDirFollowsTheXdgRulesAndIsCreated) {
    char16_t dst[MAX_PATH];
    // The environment variable first.
    setenv("XDG_DOCUMENTS_DIR", Path("env/docs").c_str(), 1);
    GetPersonalDir(dst, MAX_PATH);
    EXPECT_EQ(u16string(dst), WidePath("env/docs"));
    EXPECT_TRUE(fs::is_directory(Path("env/docs")));
    unsetenv("XDG_DOCUMENTS_DIR");

    // Then the user-dirs file, with $HOME expanded.
    fs::create_directories(Path("home/.config"));
    setenv("HOME", Path("home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", Path("home/.config").c_str(), 1);
    std::ofstream(Path("home/.config/user-dirs.dirs"))
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Mine/Docs\"\n";
    GetPersonalDir(dst, MAX_PATH);
    EXPECT_EQ(u16string(dst), WidePath("home/Mine/Docs"));
    EXPECT_TRUE(fs::is_directory(Path("home/Mine/Docs")));

    // Else $HOME/Documents.
    fs::remove(Path("home/.config/user-dirs.dirs"));
    GetPersonalDir(dst, MAX_PATH);
    EXPECT_EQ(u16string(dst), WidePath("home/Documents"));
    EXPECT_TRUE(fs::is_directory(Path("home/Documents")));

    // A folder that cannot be made leaves dst empty.
    Touch(Path("file"));
    setenv("XDG_DOCUMENTS_DIR", Path("file/docs").c_str(), 1);
    GetPersonalDir(dst, MAX_PATH);
    EXPECT_EQ(dst[0], 0);
    unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EXIT(GetPersonalDir(dst, MAX_PATH - 1), testing::ExitedWithCode(1), "chars>=MAX_PATH");
}

TEST_F(PathFullTest, TempDirEndsInASeparator) {
    char16_t dst[MAX_PATH];
    setenv("TMPDIR", m_dir.c_str(), 1);
    PathGetTempDir(dst, MAX_PATH);
    EXPECT_EQ(u16string(dst), Wide(m_dir) + u"\\");
    setenv("TMPDIR", (m_dir.string() + "/").c_str(), 1);
    PathGetTempDir(dst, MAX_PATH);
    EXPECT_EQ(u16string(dst), Wide(m_dir) + u"\\");
    // Too long for dst: the fallback.
    char16_t small[8];
    PathGetTempDir(small, ARRAY_COUNT(small));
    EXPECT_EQ(u16string(small), u"\\tmp\\");
    unsetenv("TMPDIR");
    PathGetTempDir(dst, MAX_PATH);
    EXPECT_EQ(u16string(dst), u"\\tmp\\");
}
