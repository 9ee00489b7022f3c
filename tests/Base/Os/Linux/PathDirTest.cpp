/*
 * Checks creating and removing directories, deleting files and reading free disk space against
 * real entries in a temporary directory. The fixture lays out a directory, a file and two links
 * that cannot be followed; each test adds what else it needs, calls the path functions with
 * program-style paths, and checks the disk through std::filesystem. Creation is driven mainly by a
 * table of flags and result codes, whose rows share one directory and so depend on their order.
 * The denied case runs in a child process that reports by exit code.
 */
#include "Base/Os/OsError.h"
#include "Base/Os/PathFile.h"

#include "Support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using std::u16string;
namespace fs = std::filesystem;

class PathDirTest : public vytest::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        fs::create_directories(Path("dir"));
        Touch(Path("file"));
        // Nothing creates the target, so following this link fails with ENOENT; the next link
        // names itself, so following it fails with ELOOP.
        fs::create_symlink("dangling-target", Path("dangling"));
        fs::create_symlink("loop", Path("loop"));
    }
};

constexpr unsigned P = PATH_CREATE_PARENTS, F = PATH_CREATE_FAIL_EXISTING, S = PATH_CREATE_SYSTEM_ERRORS,
                   D = PATH_CREATE_DIR_OF_PATH;

struct CreateRow {
    const char* path;  // below the test directory
    unsigned    flags;
    unsigned    result;
    bool        isDirAfter;
};

// The rows run from top to bottom in the same directory. "a/b/c" must fail twice without P before
// the row with P makes it, and "a/b/d/" then finds its parent in place. S only changes which code
// reports a failure: "dir" with S alone still gives 0, because only F makes an existing directory
// a failure.
const CreateRow CREATE_ROWS[] = {
    {"new", 0, 0, true},
    {"new/", 0, 0, true},
    {"dir", 0, 0, true},
    {"dir", F, PATH_CREATE_EXISTED, true},
    {"dir", F | S, ERROR_ALREADY_EXISTS, true},
    {"dir", S, 0, true},
    {"file", 0, PATH_CREATE_NOT_DIR, false},
    {"file", S, ERROR_ALREADY_EXISTS, false},
    {"a/b/c", 0, PATH_CREATE_ERROR, false},
    {"a/b/c", S, ERROR_FILE_NOT_FOUND, false},
    {"a/b/c", P, 0, true},
    {"a/b/d/", P | F, 0, true},
    {"dir/x/y", P | S, 0, true},
    {"file/x", P, PATH_CREATE_ERROR, false},
    {"file/x", P | S, ENOTDIR, false},
    {"m/n/name.txt", P | D, 0, false},
    {"dangling", 0, PATH_CREATE_ERROR, false},  // exists, attributes unreadable
    {"loop", 0, PATH_CREATE_ERROR, false},
};

}  // namespace

TEST_F(PathDirTest, CreateDirectoryResultCodes) {
    for (const CreateRow& row : CREATE_ROWS) {
        SCOPED_TRACE(std::string(row.path) + " flags " + std::to_string(row.flags));
        EXPECT_EQ(PathCreateDirectory(WidePath(row.path).c_str(), row.flags), row.result);
        std::error_code unreadable;
        // The overload with an error code is needed for "loop": ELOOP would make the other
        // overload throw, while this one returns false.
        EXPECT_EQ(fs::is_directory(Path(row.path), unreadable), row.isDirAfter);
    }
    // The row with P | D made only the directory part of "m/n/name.txt", so the table expects no
    // directory at the full path and the parent is checked here.
    EXPECT_TRUE(fs::is_directory(Path("m/n")));
}

TEST_F(PathDirTest, CreateDirectoryOfAnExistingDirectoryWithParentsSucceeds) {
    EXPECT_EQ(PathCreateDirectory(WidePath("dir").c_str(), P), 0u);
    EXPECT_EQ(PathCreateDirectory(WidePath("dir").c_str(), P | F), PATH_CREATE_EXISTED);
    // A fresh directory with a trailing separator is created once: not reported as existing.
    EXPECT_EQ(PathCreateDirectory(WidePath("fresh\\").c_str(), P | F), 0u);
    // Two trailing separators must not count as a second, empty directory: that step would find
    // "fresh2" just made and, with F, report it as existing.
    EXPECT_EQ(PathCreateDirectory(WidePath("fresh2\\\\").c_str(), F), 0u);
}

TEST_F(PathDirTest, CreateDirectoryResolvesRelativePaths) {
    fs::current_path(m_dir);
    // The ".." is resolved in the text before anything is made, so "rel\one\..\two" becomes
    // "rel\two" and "one" never appears on the disk.
    EXPECT_EQ(PathCreateDirectory(u"rel\\one\\..\\two", P), 0u);
    EXPECT_TRUE(fs::is_directory(Path("rel/two")));
    EXPECT_FALSE(fs::exists(Path("rel/one")));
    EXPECT_EQ(PathCreateDirectory(u"plain.txt", D), 0u);  // the current directory exists
}

TEST_F(PathDirTest, CreateDirectoryWithoutRightsIsAccessDenied) {
    fs::create_directories(Path("locked"));
    // The owner may list and enter the directory but not write to it, and other users have no
    // rights at all, so creating "x" fails with EACCES for both.
    fs::permissions(Path("locked"), fs::perms::owner_read | fs::perms::owner_exec);
    // The superuser passes every permission check: test as an ordinary user in a child.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (!pid) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. Codes 10 and 11 mean that the child could not become an ordinary user; 1 and
        // 2 mean a wrong result code.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        if (geteuid() == 0)
            _exit(11);
        std::u16string target = WidePath("locked/x");
        if (PathCreateDirectory(target.c_str(), 0) != PATH_CREATE_DENIED)
            _exit(1);
        if (PathCreateDirectory(target.c_str(), S) != ERROR_ACCESS_DENIED)
            _exit(2);
        // _exit ends the child at once, so it neither returns into the test runner nor runs
        // TearDown on the directory the parent still uses.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A child killed by a signal has no exit code, so this is checked before the code is read.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(PathDirTest, RemoveDirectoryWithParentsStopsAtTheFirstThatStays) {
    fs::create_directories(Path("keep/a/b/c"));
    Touch(Path("keep/other"));
    // Removes "c", "b" and "a" in turn, then stops at "keep", which still holds "other".
    PathRemoveDirectory(WidePath("keep/a/b/c").c_str(), PATH_REMOVE_PARENTS);
    EXPECT_FALSE(fs::exists(Path("keep/a")));
    EXPECT_TRUE(fs::exists(Path("keep/other")));

    // Without the flag only the directory itself goes.
    fs::create_directories(Path("one/two"));
    PathRemoveDirectory(WidePath("one/two/").c_str(), 0);
    EXPECT_FALSE(fs::exists(Path("one/two")));
    EXPECT_TRUE(fs::exists(Path("one")));

    // From the directory part of a file's path.
    fs::create_directories(Path("p/q"));
    // "file.txt" need not exist: only the text before it counts. "q" goes, then "p", and the climb
    // ends at the test directory because it is not empty.
    PathRemoveDirectory(WidePath("p/q/file.txt").c_str(), PATH_REMOVE_DIR_OF_PATH | PATH_REMOVE_PARENTS);
    EXPECT_FALSE(fs::exists(Path("p")));
    EXPECT_TRUE(fs::exists(m_dir));  // holds "dir", "file" ...

    // A bare file name has no directory part: the current directory stays.
    fs::create_directories(Path("empty"));
    fs::current_path(Path("empty"));
    // "empty" could be removed, being empty, so it survives only if a missing directory part means
    // that nothing is done.
    PathRemoveDirectory(u"file.txt", PATH_REMOVE_DIR_OF_PATH | PATH_REMOVE_PARENTS);
    EXPECT_TRUE(fs::is_directory(Path("empty")));
}

TEST_F(PathDirTest, RemoveDirectoryLeavesLinksAndFullDirectories) {
    fs::create_directories(Path("target"));
    fs::create_directory_symlink(Path("target"), Path("link"));
    // "target" is empty at this point, so a removal that followed the link would succeed and show
    // up below. The call with a trailing separator matters because such a path normally names what
    // the link points to.
    PathRemoveDirectory(WidePath("link").c_str(), 0);
    PathRemoveDirectory(WidePath("link\\").c_str(), 0);
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_TRUE(fs::is_directory(Path("target")));

    // Removal through a link's child stops at the link.
    fs::create_directories(Path("target/inner"));
    PathRemoveDirectory(WidePath("link/inner").c_str(), PATH_REMOVE_PARENTS);
    EXPECT_FALSE(fs::exists(Path("target/inner")));
    EXPECT_TRUE(fs::is_symlink(Path("link")));

    PathRemoveDirectory(WidePath("dir").c_str(), PATH_REMOVE_PARENTS);
    EXPECT_FALSE(fs::exists(Path("dir")));
    EXPECT_TRUE(fs::exists(m_dir));
}

TEST_F(PathDirTest, IsFileAndDeleteFile) {
    EXPECT_TRUE(PathIsFile(WidePath("file").c_str()));
    EXPECT_FALSE(PathIsFile(WidePath("dir").c_str()));
    EXPECT_FALSE(PathIsFile(WidePath("missing").c_str()));
    EXPECT_FALSE(PathDeleteFile(WidePath("dir").c_str()));
    EXPECT_FALSE(PathDeleteFile(WidePath("missing").c_str()));
    // Reads the error of the call just above, so no other path call may come between them.
    EXPECT_EQ(OsGetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(PathDeleteFile(WidePath("file").c_str()));
    EXPECT_FALSE(fs::exists(Path("file")));
    EXPECT_TRUE(fs::is_directory(Path("dir")));
}

TEST_F(PathDirTest, DiskFreeBytesIsTheSmallerFreeFigure) {
    struct statvfs info;
    ASSERT_EQ(statvfs(m_dir.c_str(), &info), 0);
    // f_bfree also counts blocks reserved for the superuser, which f_bavail leaves out. Both count
    // units of f_frsize bytes, and the cast comes first so that the product is computed in 64
    // bits.
    unsigned long long expected = (unsigned long long)std::min(info.f_bavail, info.f_bfree) * info.f_frsize;
    unsigned long long got = OsGetDiskFreeBytes(vytest::Wide(m_dir).c_str());
    // Other programs write meanwhile: allow a few megabytes of drift.
    EXPECT_NEAR((double)got, (double)expected, 64.0 * 1024 * 1024);
    EXPECT_GT(got, 0u);
    EXPECT_EQ(OsGetDiskFreeBytes(WidePath("missing/x").c_str()), 0u);
}
